// JsonWriter: a compact JSON text built in one growing buffer, for writers that
// lay their records out member by member (the model JSON, model/json/, and the
// viewer JSON, exchange/viewer/tcv.h). Numbers take the json form of
// number.h; the reader is json_reader.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tolm::text {

// A JSON string: `text` between double quotes, the quote and the backslash
// escaped by a backslash, the control bytes 8, 9, 10, 12 and 13 as \b \t \n \f
// \r and every other byte below 32 as \u00XX (lowercase hex). Every other
// byte, 127 and UTF-8 sequences included, is copied as it is.
void append_json_string(std::string& out, std::string_view text);

class JsonWriter {
public:
    JsonWriter() { out_.reserve(kInitialCapacity); }

    // Text that needs no escaping: punctuation, member names, variant names.
    void raw(std::string_view text) { out_.append(text); }
    void raw(char c) { out_.push_back(c); }
    // Decimal digits, two at a time.
    void unsigned_integer(std::uint64_t value);
    // The json form; a NaN or an infinity is written null and remembered.
    void number(double value);
    // "name": between double quotes, then the colon.
    void member_name(std::string_view name);
    // A string value, escaped (append_json_string).
    void string(std::string_view text) { append_json_string(out_, text); }

    // Whether some number had no JSON form and was written null.
    bool wrote_non_finite() const { return non_finite_; }
    std::size_t size() const { return out_.size(); }
    const std::string& text() const { return out_; }
    std::string take() && { return std::move(out_); }

private:
    static constexpr std::size_t kInitialCapacity = 128;

    std::string out_;
    bool non_finite_ = false;
};

}  // namespace tolm::text
