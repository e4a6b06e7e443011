// JsonWriter: a compact JSON text built in one growing buffer, for writers that
// lay their records out member by member (the model JSON, model/json/). Numbers
// take the json form of number.h; the reader is json_reader.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tolm::text {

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
