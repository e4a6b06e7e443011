// JsonReader: a pull reader over the UTF-8 text of a JSON document. It builds no
// tree: callers ask for the value they expect next (a number, a string, an
// array element, an object member, a record, a tagged value) and skip what they
// do not know, so each byte is read once. Texts laid out as the writer lays
// them out are read by quick reads of that layout, which give what the general
// steps give. Its messages and positions are those users see in the model JSON
// (model/json/); the writer is json_writer.h.
#pragma once

#include <absl/functional/function_ref.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace tolm::text {

// Why reading stopped, and where: `offset` counts the bytes of the text up to
// and including the one at which the reader stopped (0 when it stopped before
// the first byte).
struct JsonError {
    std::string message;
    std::size_t offset = 0;

    friend bool operator==(const JsonError&, const JsonError&) = default;
};

// Line (from 1) and column (the bytes of that line up to `offset`) of an error.
// Worked out from the text only when an error is reported.
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 0;

    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};
TextPosition position_at(std::string_view text, std::size_t offset);

// `A`; `A` or `B`; one of `A`, `B`, `C`: the names an enumeration accepts.
std::string variant_list(std::span<const std::string_view> names);

// A record read in object form ({"name": value, ...}, members in any order,
// unknown ones skipped) or in array form ([value, ...], every member in the
// order of `members`).
struct RecordShape {
    std::string_view type;        // "struct Frame": where some other value stands
    std::string_view sized_type;  // "struct Frame with 4 elements": a short array form
    std::span<const std::string_view> members;
    std::uint64_t required = 0;  // bit i: member i must be present in the object form
};

// What the value of a tagged value ({"Tag": value}) holds.
enum class TagCarries : std::uint8_t {
    Value,    // a value: a bare "Tag" is refused
    Record,   // a record: a bare "Tag" is refused
    Nothing,  // nothing: "Tag" alone, or {"Tag": null}
};

class JsonReader {
public:
    // Arrays and objects may nest this deep; the bracket past it is refused.
    static constexpr std::size_t kMaxDepth = 128;

    // Whether the quick reads of the writer's own form below are taken; tests
    // turn them off to compare the two ways.
    enum class Steps : std::uint8_t { Quick, GeneralOnly };

    explicit JsonReader(std::string_view text, Steps steps = Steps::Quick)
        : text_(text), quick_(steps == Steps::Quick) {}

    // What the next value starts with, after any blanks.
    enum class Token : std::uint8_t { End, Null, True, False, Number, String, Array, Object, Other };
    Token peek();

    // Every read returns false once reading has failed; error() says why.
    bool failed() const { return failed_; }
    const JsonError& error() const { return error_; }
    std::string_view text() const { return text_; }

    // Fails with `message` at the last byte read.
    bool fail(std::string message);
    // Fails with "invalid type: {found}, expected {expected}", reading the value
    // found to name it (an array or object is named by its opening bracket).
    bool invalid_type(std::string_view expected);

    // --- Scalars; `expected` names the member's kind in messages. ---

    // A JSON integer within the kind: a negative one is an invalid value, one
    // with a fraction or an exponent (or above 2^64 - 1) an invalid type.
    bool read_u64(std::uint64_t& out, std::string_view expected);
    // The same, and above 2^32 - 1 an invalid value.
    bool read_u32(std::uint32_t& out, std::string_view expected);
    // Any JSON number, to the nearest double; beyond the doubles "number out of
    // range", below them zero.
    bool read_f64(double& out, std::string_view expected);
    // null, else the invalid type of what stands there.
    bool read_null(std::string_view expected);
    // A string's text with its escapes resolved; it stays valid until the next read.
    bool read_string(std::string_view& out);
    // Reads one well-formed value of any kind and keeps nothing of it.
    bool skip_value();

    // --- Arrays and objects. ---

    // The state of one open array or object.
    struct Nest {
        bool first = true;
    };
    // Opens the array or object that peek() announced.
    bool begin_array();
    bool begin_object();
    // Steps to the next element: `more` is false once the closing bracket is read.
    bool next_element(Nest& nest, bool& more);
    // After the elements a fixed-length array holds: its closing bracket.
    bool end_fixed_array(Nest& nest);
    // Steps to the next member and reads its name; `more` is false once the
    // closing brace is read. The colon is left for read_colon.
    bool next_member(Nest& nest, bool& more, std::string_view& name);
    bool read_colon();
    // The same for a member whose name is an unsigned decimal number in quotes
    // (a dart of a map keyed by dart).
    bool next_numeric_member(Nest& nest, bool& more, std::uint64_t& key, std::string_view expected);
    // After the document: only blanks may follow.
    bool finish();

    // --- Shapes built from the above. ---

    // An array of any length; `element` reads each element.
    bool read_sequence(std::string_view expected, absl::FunctionRef<bool()> element);
    // An array of any length of unsigned integers, each read as read_u64
    // reads it with `element` and handed to `take` in order, in runs of one
    // or more.
    bool read_unsigned_sequence(std::string_view expected, std::string_view element,
                                absl::FunctionRef<void(std::span<const std::uint64_t>)> take);
    // An array of exactly `values.size()` numbers, each read as `element`; a
    // further element is read as a number and then refused with the count
    // before it.
    bool read_numbers(std::span<double> values, std::string_view expected, std::string_view element);
    // A record in object or array form; `member` reads the value of member i.
    // Repeated members, missing required ones and short or long arrays fail.
    bool read_record(const RecordShape& shape, absl::FunctionRef<bool(std::size_t)> member);
    // The start of a tagged value: `index` is the tag's place in `tags`. When
    // `bare` is set the tag stood alone ("Tag", only for TagCarries::Nothing);
    // otherwise the reader stands at the tag's value, which the caller reads
    // before end_tagged.
    bool begin_tagged(std::span<const std::string_view> tags, TagCarries carries, std::size_t& index, bool& bare);
    bool end_tagged();

    // --- The writer's own form, read without the general steps. ---
    // A text laid out as the writer lays it out is read by matching its fixed
    // parts and reading its numbers in place. Each of these either reads what
    // it asks for and steps past it, or reads nothing and returns false. A
    // caller that meets a false goes back to where its value began and reads
    // it by the general steps, which then find the same values or give their
    // messages; so a caller keeps what it read in its own variables until the
    // whole value has been read.

    std::size_t position() const { return pos_; }
    void rewind(std::size_t position) { pos_ = position; }
    // Whether `levels` more brackets may open here: a quick read of a value
    // that nests that deep is only taken where the general steps would take it.
    bool room_for(std::size_t levels) const { return quick_ && !failed_ && depth_ + levels <= kMaxDepth; }
    // The text `fixed` (a literal), byte for byte; its length is known where
    // it is called, so the comparison is made in place: a text of four bytes
    // or more word by word, the last word overlapping the one before, which
    // the compiler would otherwise leave to a call of memcmp.
    template <std::size_t N>
    [[gnu::always_inline]] bool quick_text(const char (&fixed)[N]) {
        constexpr std::size_t length = N - 1;
        if (text_.size() - pos_ < length) return false;
        const char* const at = text_.data() + pos_;
        if constexpr (length >= 8) {
            for (std::size_t i = 0; i + 8 <= length; i += 8) {
                if (word_at(at + i) != word_at(fixed + i)) return false;
            }
            if constexpr (length % 8 != 0) {
                if (word_at(at + length - 8) != word_at(fixed + length - 8)) return false;
            }
        } else if constexpr (length >= 4) {
            // Two four-byte halves, overlapping where the text is shorter than eight.
            if (half_at(at) != half_at(fixed) || half_at(at + length - 4) != half_at(fixed + length - 4)) return false;
        } else if (std::memcmp(at, fixed, length) != 0) {
            return false;
        }
        pos_ += length;
        return true;
    }
    // The same for a text chosen at run time.
    bool quick_text(std::string_view fixed) {
        if (text_.size() - pos_ < fixed.size() || text_.compare(pos_, fixed.size(), fixed) != 0) return false;
        pos_ += fixed.size();
        return true;
    }
    // An unsigned integer of 32 bits, as read_u32 reads it.
    [[gnu::always_inline]] bool quick_u32(std::uint32_t& out) {
        const std::size_t start = pos_;
        std::uint64_t value = 0;
        if (!quick_u64(value)) return false;
        if (value > 0xFFFFFFFF) {
            pos_ = start;
            return false;
        }
        out = static_cast<std::uint32_t>(value);
        return true;
    }
    // A number, as read_f64 reads it. A digit, a point and a digit ("0.0",
    // "1.0"), the commonest number of the writer's text, is read at the call:
    // each place's own branch then learns how often it holds one, where one
    // shared test would mispredict from place to place. Any other number is
    // read out of line.
    [[gnu::always_inline]] bool quick_f64(double& out) {
        const char* const p = text_.data() + pos_;
        if (text_.size() - pos_ >= 4 && !ascii_digit(p[3]) && p[1] == '.' && ascii_digit(p[0]) && ascii_digit(p[2]) &&
            (p[3] | 0x20) != 'e') {
            out = static_cast<double>((p[0] - '0') * 10 + (p[2] - '0')) / 10.0;
            pos_ += 3;
            return true;
        }
        return quick_f64_apart(out);
    }
    // An unsigned integer, as read_u64 reads it. One digit (a slot's version)
    // is read at the call, as quick_f64 reads its commonest numbers.
    [[gnu::always_inline]] bool quick_u64(std::uint64_t& out) {
        const char* const p = text_.data() + pos_;
        if (text_.size() - pos_ >= 2 && ascii_digit(p[0]) && !ascii_digit(p[1]) && p[1] != '.' && (p[1] | 0x20) != 'e') {
            out = static_cast<std::uint64_t>(p[0] - '0');
            ++pos_;
            return true;
        }
        return quick_u64_apart(out);
    }
    // [x,y] or [x,y,z], exactly `N` numbers and no blank, as read_numbers
    // reads it (made for pairs and triples).
    template <std::size_t N>
    bool quick_numbers(std::span<double, N> values);

private:
    static constexpr bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
    // quick_f64 and quick_u64 past their commonest numbers.
    bool quick_f64_apart(double& out);
    bool quick_u64_apart(std::uint64_t& out);
    static std::uint64_t word_at(const char* p) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    }
    static std::uint32_t half_at(const char* p) {
        std::uint32_t half;
        std::memcpy(&half, p, sizeof half);
        return half;
    }
    // A scanned number: an integer kept exactly while it fits, else its text.
    struct Number {
        enum class Kind : std::uint8_t { Unsigned, Signed, Float } kind = Kind::Unsigned;
        std::uint64_t magnitude = 0;
        std::int64_t signed_value = 0;
        double float_value = 0.0;
    };

    void skip_blanks() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
            ++pos_;
        }
    }
    // Fails with the byte at the position counted in (the one that was looked at).
    bool fail_peeked(std::string message);
    bool fail_at(std::size_t offset, std::string message);

    bool read_ident(std::string_view rest);
    bool scan_number(Number& out, bool convert);
    bool quick_number(Number& out, bool convert);
    // A scanned number as the nearest double.
    static double value_of(const Number& n);
    bool float_of(std::size_t start, std::size_t end, double& out);
    bool scan_string(std::string_view* decoded);
    bool read_escape(std::string* decoded);
    bool read_hex4(std::uint32_t& unit);
    bool open(char bracket);
    // Steps past blanks and a comma to the opening quote of the next member's
    // name, or reads the closing brace (`more` false).
    bool step_to_member(Nest& nest, bool& more);
    // When the next member is `name` as written, with no blank around its
    // comma, name or colon: steps past its name's closing quote, to the colon.
    // Otherwise reads nothing; the general steps then read the member as they
    // would have.
    bool at_member(Nest& nest, std::string_view name);
    bool close_nest();
    bool found_text(std::string& found);

    std::string_view text_;
    bool quick_ = true;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    bool failed_ = false;
    JsonError error_;
    std::string scratch_;  // decoded strings that hold escapes
};

}  // namespace tolm::text
