// The grammar, token by token (blanks and comments, keywords, instance names,
// records, parameter lists, parameters, numbers, strings) and the sections
// built from them. Failures are soft (the caller may try something else, end a
// repetition or skip an optional part, after moving back) or hard (reading
// stops). Alternatives are told apart by their first byte, so nothing is read
// twice; parameter lists gather their values on one shared stack and move them
// into a list of exactly their size.
#include "tolm/exchange/step/file/parse.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "tolm/exchange/step/file/utf8.h"

namespace tolm {
namespace {

// What a failure says was expected. A failure passes through labelled readers
// from the inside out, and its message names the innermost label, so a
// failure keeps only the first label it receives.
enum class Label : std::uint8_t {
    None,
    StartTag,
    HeaderSection,
    Endsec,
    DataSection,
    EndTag,
    EntityRecord,
    CloseInstance,
    CloseList,
    ClosingQuote,
    Parameter,
};

const char* label_text(Label label) {
    switch (label) {
        case Label::StartTag: return "the ISO-10303-21 start tag";
        case Label::HeaderSection: return "a HEADER section";
        case Label::Endsec: return "ENDSEC to close the section";
        case Label::DataSection: return "a DATA section";
        case Label::EndTag: return "the END-ISO-10303-21 end tag";
        case Label::EntityRecord: return "an entity record after '='";
        case Label::CloseInstance: return "';' to close the instance";
        case Label::CloseList: return "')' to close the parameter list";
        case Label::ClosingQuote: return "a closing quote";
        case Label::Parameter: return "a Part 21 parameter";
        case Label::None: break;
    }
    return "";
}

struct Failure {
    std::size_t offset = 0;  // where the position stood
    bool hard = false;
    Label label = Label::None;
};

Failure labelled(Failure failure, Label label) {
    if (failure.label == Label::None) failure.label = label;
    return failure;
}

// Of two alternatives that both failed, the later one's failure is kept unless
// the earlier one was hard (then the later one was never tried).
Failure merge_parse_errors(const Failure& earlier, const Failure& later) { return earlier.hard ? earlier : later; }

template <typename T>
using Parsed = std::expected<T, Failure>;

constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_name_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
constexpr char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// `digits` hexadecimal digits at `at`, or nothing when the text is shorter or
// one of them is not a digit.
std::optional<std::uint32_t> hex_group(std::string_view raw, std::size_t at, std::size_t digits) {
    if (raw.size() - at < digits || at > raw.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int h = hex_value(raw[at + i]);
        if (h < 0) return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(h);
    }
    return value;
}

bool is_terminator(std::string_view raw, std::size_t at) {
    return raw.size() >= at + 4 && raw[at] == '\\' && (raw[at + 1] == 'X' || raw[at + 1] == 'x') &&
           raw[at + 2] == '0' && raw[at + 3] == '\\';
}

// \X2\ groups of four digits (UTF-16 units) \X0\, at `at` just past the
// introducer. Appends the text and gives the index past the terminator, or
// nothing (and appends nothing) when the escape does not complete.
std::optional<std::size_t> decode_hex_escape(std::string_view raw, std::size_t at, std::string& out) {
    const std::size_t mark = out.size();
    std::optional<std::uint32_t> high;  // a high surrogate waiting for its low one
    bool paired = true;                 // no unit so far breaks the UTF-16 pairing
    while (paired && !is_terminator(raw, at)) {
        const std::optional<std::uint32_t> unit = hex_group(raw, at, 4);
        if (!unit) break;
        at += 4;
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            paired = !high;
            high = *unit;
        } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
            paired = high.has_value();
            if (paired) part21::append_utf8(out, 0x10000 + ((*high - 0xD800) << 10) + (*unit - 0xDC00));
            high.reset();
        } else {
            paired = !high;
            part21::append_utf8(out, *unit);
        }
    }
    if (!paired || high || !is_terminator(raw, at)) {
        out.resize(mark);
        return std::nullopt;
    }
    return at + 4;
}

// \X4\ groups of eight digits (code points) \X0\, likewise.
std::optional<std::size_t> decode_code_point_escape(std::string_view raw, std::size_t at, std::string& out) {
    const std::size_t mark = out.size();
    while (!is_terminator(raw, at)) {
        const std::optional<std::uint32_t> code = hex_group(raw, at, 8);
        if (!code || !part21::is_scalar_value(*code)) break;
        part21::append_utf8(out, *code);
        at += 8;
    }
    if (!is_terminator(raw, at)) {
        out.resize(mark);
        return std::nullopt;
    }
    return at + 4;
}

// The escape whose backslash stands at `at`: appends what it decodes to and
// gives the index after it, or nothing when no escape completes there.
std::optional<std::size_t> decode_escape(std::string_view raw, std::size_t at, std::string& out) {
    const auto char_at = [&](std::size_t i) { return i < raw.size() ? raw[i] : '\0'; };
    const char kind = char_at(at + 1);
    if (kind == '\\') {
        out += '\\';
        return at + 2;
    }
    if (kind == 'S' && char_at(at + 2) == '\\') {
        const part21::DecodedChar c = part21::decode_utf8(raw, at + 3);
        if (c.length == 0 || !part21::is_scalar_value(c.code + 128)) return std::nullopt;
        part21::append_utf8(out, c.code + 128);
        return at + 3 + c.length;
    }
    if (kind != 'X') return std::nullopt;
    const char form = char_at(at + 2);
    if (form == '\\') {
        const std::optional<std::uint32_t> code = hex_group(raw, at + 3, 2);
        if (!code) return std::nullopt;
        part21::append_utf8(out, *code);
        return at + 5;
    }
    if ((form == '2' || form == '4') && char_at(at + 3) == '\\') {
        return form == '2' ? decode_hex_escape(raw, at + 4, out) : decode_code_point_escape(raw, at + 4, out);
    }
    return std::nullopt;
}

// The text of a string's raw characters (embedded apostrophes still doubled).
// Decoding never fails: an escape that does not complete leaves its backslash
// as an ordinary character.
std::string decode_string(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        const std::size_t special = raw.find_first_of("'\\", i);
        if (special == std::string_view::npos) {
            out.append(raw.substr(i));
            break;
        }
        out.append(raw.substr(i, special - i));
        i = special;
        if (raw[i] == '\'') {
            out += '\'';
            i += (i + 1 < raw.size() && raw[i + 1] == '\'') ? 2 : 1;
        } else if (const std::optional<std::size_t> next = decode_escape(raw, i, out)) {
            i = *next;
        } else {
            out += '\\';
            ++i;
        }
    }
    return out;
}

// The decimal exponent of the leading significant digit of a number literal
// (1 for 1.5, 401 for 1E400, -399 for 1e-400), saturated far beyond the range
// of doubles. Only read for literals that std::from_chars found out of range,
// which have a non-zero digit.
long long leading_exponent(std::string_view token) {
    std::size_t i = token.empty() || is_digit(token[0]) ? 0 : 1;
    long long magnitude = 0;
    bool significant = false;
    for (; i < token.size() && is_digit(token[i]); ++i) {
        if (token[i] != '0') significant = true;
        if (significant) ++magnitude;
    }
    if (i < token.size() && token[i] == '.') {
        for (++i; i < token.size() && is_digit(token[i]); ++i) {
            if (significant) continue;
            if (token[i] != '0') {
                significant = true;
            } else {
                --magnitude;
            }
        }
    }
    long long exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        const bool negative = i < token.size() && token[i] == '-';
        if (i < token.size() && (token[i] == '-' || token[i] == '+')) ++i;
        for (; i < token.size(); ++i) exponent = std::min(exponent * 10 + (token[i] - '0'), 1'000'000'000LL);
        if (negative) exponent = -exponent;
    }
    return magnitude + exponent;
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::expected<Part21Document, StepError> read();

private:
    static constexpr std::size_t kNoOffset = std::numeric_limits<std::size_t>::max();

    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    char peek_at(std::size_t at) const { return at < text_.size() ? text_[at] : '\0'; }
    Failure soft() const { return Failure{pos_, false, Label::None}; }
    Failure hard(Label label) const { return Failure{pos_, true, label}; }

    // Most tokens are followed by nothing to skip, or by one blank.
    void skip_whitespace_and_comments() {
        while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '/') skip_comments();
    }
    void skip_comments();
    Parsed<void> expect_keyword(std::string_view keyword);
    Parsed<void> expect_labelled_keyword(std::string_view keyword, Label label);
    Parsed<void> expect_char(char c);
    Parsed<EntityId> parse_instance_name();
    Parsed<Part21Record> parse_record(bool as_parameter);
    Parsed<std::vector<Part21Value>> parse_parameter_list();
    // Appends the parameter to `pending_`; appends nothing when it fails.
    Parsed<void> parse_parameter();
    // These three append their value to `pending_` as parse_parameter does.
    Parsed<void> parse_number();
    Parsed<void> parse_string();
    Parsed<void> parse_enumeration();

    Parsed<void> parse_header_records();
    Parsed<void> parse_data_sections();
    Parsed<void> parse_data_section();
    Parsed<void> parse_instance();
    Parsed<void> parse_entity_records(Part21Records& records);

    std::string_view text_;
    std::size_t pos_ = 0;
    // Lists and typed values open around the position.
    std::size_t depth_ = 0;
    // No comment opened at or after this offset is closed: the search for "*/"
    // ran to the end once, and is not run again.
    std::size_t unclosed_comment_from_ = kNoOffset;
    // Values of the parameter lists being read, innermost last.
    std::vector<Part21Value> pending_;
    std::vector<Part21Record> header_;
    std::vector<Part21Instance> instances_;
    // The byte offset of each instance's "#", in the order of instances_.
    std::vector<std::size_t> offsets_;
};

void Reader::skip_comments() {
    for (;;) {
        while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
        if (peek() != '/' || peek_at(pos_ + 1) != '*' || pos_ >= unclosed_comment_from_) return;
        const std::size_t close = text_.find("*/", pos_ + 2);
        if (close == std::string_view::npos) {
            // Not skipped: whatever is read next fails at its "/".
            unclosed_comment_from_ = pos_;
            return;
        }
        pos_ = close + 2;
    }
}

Parsed<void> Reader::expect_keyword(std::string_view keyword) {
    if (text_.size() - pos_ < keyword.size()) return std::unexpected(soft());
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        if (fold(text_[pos_ + i]) != fold(keyword[i])) return std::unexpected(soft());
    }
    pos_ += keyword.size();
    skip_whitespace_and_comments();
    return {};
}

Parsed<void> Reader::expect_labelled_keyword(std::string_view keyword, Label label) {
    Parsed<void> r = expect_keyword(keyword);
    if (!r) return std::unexpected(labelled(r.error(), label));
    return r;
}

Parsed<void> Reader::expect_char(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return std::unexpected(soft());
    ++pos_;
    skip_whitespace_and_comments();
    return {};
}

Parsed<EntityId> Reader::parse_instance_name() {
    if (peek() != '#' || !is_digit(peek_at(pos_ + 1))) return std::unexpected(soft());
    std::size_t end = pos_ + 1;
    std::uint64_t number = 0;
    bool overflow = false;
    for (; end < text_.size() && is_digit(text_[end]); ++end) {
        const auto digit = static_cast<std::uint64_t>(text_[end] - '0');
        if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
        number = number * 10 + digit;
    }
    if (overflow) return std::unexpected(soft());  // at the "#"
    pos_ = end;
    skip_whitespace_and_comments();
    return EntityId(number);
}

Parsed<Part21Record> Reader::parse_record(bool as_parameter) {
    const std::size_t start = pos_;
    if (peek() == '!') ++pos_;
    if (!is_letter(peek()) && peek() != '_') return std::unexpected(soft());
    while (pos_ < text_.size() && is_name_char(text_[pos_])) ++pos_;
    Part21Record record{std::string(text_.substr(start, pos_ - start)), {}};
    skip_whitespace_and_comments();
    if (peek() != '(') return std::unexpected(soft());
    if (as_parameter) {
        if (depth_ >= kMaxPart21Nesting) return std::unexpected(Failure{start, true, Label::None});
        ++depth_;
    }
    Parsed<std::vector<Part21Value>> parameters = parse_parameter_list();
    if (as_parameter) --depth_;
    if (!parameters) return std::unexpected(parameters.error());
    record.parameters = std::move(*parameters);
    return record;
}

Parsed<std::vector<Part21Value>> Reader::parse_parameter_list() {
    if (peek() != '(') return std::unexpected(soft());
    ++pos_;
    skip_whitespace_and_comments();
    const std::size_t base = pending_.size();
    const std::size_t after_open = pos_;
    Parsed<void> first = parse_parameter();
    if (!first) {
        if (first.error().hard) return std::unexpected(first.error());
        pos_ = after_open;
    } else {
        while (peek() == ',') {
            const std::size_t comma = pos_;
            ++pos_;
            skip_whitespace_and_comments();
            Parsed<void> next = parse_parameter();
            if (!next) {
                if (next.error().hard) return std::unexpected(next.error());
                pos_ = comma;
                break;
            }
        }
    }
    if (peek() != ')') return std::unexpected(hard(Label::CloseList));
    ++pos_;
    skip_whitespace_and_comments();
    std::vector<Part21Value> values(std::make_move_iterator(pending_.begin() + static_cast<std::ptrdiff_t>(base)),
                                    std::make_move_iterator(pending_.end()));
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(base), pending_.end());
    return values;
}

Parsed<void> Reader::parse_parameter() {
    const std::size_t start = pos_;
    // When every form fails softly, the record form's failure is kept; none of
    // the other forms starts with a byte that a record can start with, so that
    // failure stands at the start.
    const auto no_parameter = [&] { return std::unexpected(Failure{start, false, Label::Parameter}); };
    const char c = peek();
    switch (c) {
        case '$':
            ++pos_;
            skip_whitespace_and_comments();
            pending_.emplace_back(Part21Value::Unset{});
            return {};
        case '*':
            ++pos_;
            skip_whitespace_and_comments();
            pending_.emplace_back(Part21Value::Derived{});
            return {};
        case '#': {
            Parsed<EntityId> id = parse_instance_name();
            if (!id) return no_parameter();
            pending_.emplace_back(Part21Value::Reference{*id});
            return {};
        }
        case '\'': {
            Parsed<void> s = parse_string();
            if (!s) return std::unexpected(labelled(s.error(), Label::Parameter));
            return {};
        }
        case '.': {
            Parsed<void> e = parse_enumeration();
            if (!e) return no_parameter();
            return {};
        }
        case '(': {
            if (depth_ >= kMaxPart21Nesting) return std::unexpected(Failure{start, true, Label::Parameter});
            ++depth_;
            Parsed<std::vector<Part21Value>> list = parse_parameter_list();
            --depth_;
            if (!list) return std::unexpected(labelled(list.error(), Label::Parameter));
            pending_.emplace_back(Part21Value::List{std::move(*list)});
            return {};
        }
        default: break;
    }
    if (c == '+' || c == '-' || is_digit(c)) {
        Parsed<void> n = parse_number();
        if (!n) return no_parameter();
        return {};
    }
    if (c == '!' || c == '_' || is_letter(c)) {
        Parsed<Part21Record> record = parse_record(true);
        if (!record) return std::unexpected(labelled(record.error(), Label::Parameter));
        pending_.push_back(Part21Value::typed(std::move(*record)));
        return {};
    }
    return no_parameter();
}

Parsed<void> Reader::parse_enumeration() {
    const std::size_t name_start = pos_ + 1;
    std::size_t end = name_start;
    while (end < text_.size() && is_name_char(text_[end])) ++end;
    if (end == name_start || peek_at(end) != '.') return std::unexpected(soft());
    pending_.emplace_back(Part21Value::Enumeration{std::string(text_.substr(name_start, end - name_start))});
    pos_ = end + 1;
    skip_whitespace_and_comments();
    return {};
}

Parsed<void> Reader::parse_number() {
    const std::size_t start = pos_;
    std::size_t end = pos_;
    if (peek_at(end) == '+' || peek_at(end) == '-') ++end;
    if (!is_digit(peek_at(end))) return std::unexpected(soft());
    while (is_digit(peek_at(end))) ++end;
    bool is_real = false;
    if (peek_at(end) == '.') {
        is_real = true;
        ++end;
        while (is_digit(peek_at(end))) ++end;
    }
    if (peek_at(end) == 'e' || peek_at(end) == 'E') {
        std::size_t exponent = end + 1;
        if (peek_at(exponent) == '+' || peek_at(exponent) == '-') ++exponent;
        if (is_digit(peek_at(exponent))) {
            is_real = true;
            end = exponent;
            while (is_digit(peek_at(end))) ++end;
        }
    }
    // std::from_chars takes no leading "+".
    std::string_view token = text_.substr(start, end - start);
    if (token[0] == '+') token.remove_prefix(1);
    const char* first = token.data();
    const char* last = token.data() + token.size();
    if (is_real) {
        double value = 0.0;
        const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
        if (ec == std::errc::result_out_of_range) {
            // Too large is a failure; too small reads as the nearest value, a zero.
            if (leading_exponent(token) > 0) return std::unexpected(soft());
            value = token[0] == '-' ? -0.0 : 0.0;
        } else if (ec != std::errc() || ptr != last) {
            return std::unexpected(soft());
        }
        pos_ = end;
        skip_whitespace_and_comments();
        pending_.emplace_back(Part21Value::Real{value});
        return {};
    }
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last) return std::unexpected(soft());
    pos_ = end;
    skip_whitespace_and_comments();
    pending_.emplace_back(Part21Value::Integer{value});
    return {};
}

Parsed<void> Reader::parse_string() {
    ++pos_;  // the opening apostrophe
    const std::size_t raw_start = pos_;
    for (;;) {
        const void* quote = std::memchr(text_.data() + pos_, '\'', text_.size() - pos_);
        if (quote == nullptr) {
            pos_ = text_.size();
            return std::unexpected(hard(Label::ClosingQuote));
        }
        pos_ = static_cast<std::size_t>(static_cast<const char*>(quote) - text_.data()) + 1;
        if (peek() != '\'') break;
        ++pos_;  // a doubled apostrophe stays in the raw text
    }
    const std::string_view raw = text_.substr(raw_start, pos_ - 1 - raw_start);
    skip_whitespace_and_comments();
    if (raw.find_first_of("'\\") == std::string_view::npos) {
        pending_.emplace_back(Part21Value::String{std::string(raw)});
    } else {
        pending_.emplace_back(Part21Value::String{decode_string(raw)});
    }
    return {};
}

Parsed<void> Reader::parse_header_records() {
    for (;;) {
        const std::size_t start = pos_;
        Parsed<Part21Record> record = parse_record(false);
        if (!record) {
            if (record.error().hard) return std::unexpected(record.error());
            pos_ = start;
            return {};
        }
        if (!expect_char(';')) {
            pos_ = start;
            return {};
        }
        header_.push_back(std::move(*record));
    }
}

Parsed<void> Reader::parse_entity_records(Part21Records& records) {
    const std::size_t start = pos_;
    // Two alternatives: complex, "(" records ")", and simple, one record. Each
    // fails at once on the other's first byte, so only one is really read.
    Failure failure;
    if (peek() == '(') {
        ++pos_;
        skip_whitespace_and_comments();
        for (;;) {
            const std::size_t record_start = pos_;
            Parsed<Part21Record> record = parse_record(false);
            if (!record) {
                if (record.error().hard) return std::unexpected(labelled(record.error(), Label::EntityRecord));
                pos_ = record_start;
                break;
            }
            records.push_back(std::move(*record));
        }
        const Parsed<void> close = records.empty() ? std::unexpected(soft()) : expect_char(')');
        if (close) return {};
        records.clear();
        pos_ = start;
        // The simple alternative fails where the "(" stands.
        failure = merge_parse_errors(close.error(), Failure{start, false, Label::None});
    } else {
        Parsed<Part21Record> record = parse_record(false);
        if (record) {
            records.push_back(std::move(*record));
            return {};
        }
        failure = record.error();
    }
    failure = labelled(failure, Label::EntityRecord);
    failure.hard = true;
    return std::unexpected(failure);
}

Parsed<void> Reader::parse_instance() {
    const std::size_t offset = pos_;
    Parsed<EntityId> id = parse_instance_name();
    if (!id) return std::unexpected(id.error());
    if (Parsed<void> eq = expect_char('='); !eq) return eq;
    Part21Records records;
    if (Parsed<void> r = parse_entity_records(records); !r) return r;
    if (!expect_char(';')) return std::unexpected(hard(Label::CloseInstance));
    instances_.push_back(Part21Instance{std::move(records), *id, 0});
    offsets_.push_back(offset);
    return {};
}

Parsed<void> Reader::parse_data_section() {
    if (Parsed<void> r = expect_keyword("DATA"); !r) return r;
    if (peek() == '(') {
        // The section's parameters are read and dropped.
        if (Parsed<std::vector<Part21Value>> list = parse_parameter_list(); !list) return std::unexpected(list.error());
    }
    if (Parsed<void> r = expect_char(';'); !r) return r;
    for (;;) {
        const std::size_t start = pos_;
        Parsed<void> instance = parse_instance();
        if (!instance) {
            if (instance.error().hard) return instance;
            pos_ = start;
            break;
        }
    }
    if (Parsed<void> r = expect_labelled_keyword("ENDSEC", Label::Endsec); !r) return r;
    return expect_char(';');
}

Parsed<void> Reader::parse_data_sections() {
    if (Parsed<void> first = parse_data_section(); !first) {
        return std::unexpected(labelled(first.error(), Label::DataSection));
    }
    for (;;) {
        const std::size_t start = pos_;
        const std::size_t read = instances_.size();
        Parsed<void> next = parse_data_section();
        if (!next) {
            if (next.error().hard) return std::unexpected(labelled(next.error(), Label::DataSection));
            pos_ = start;
            instances_.resize(read);
            offsets_.resize(read);
            return {};
        }
    }
}

// 1 + a count, as lines and columns are held: in 32 bits, saturated.
std::uint32_t one_based(std::uint64_t count) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(count >= kMax ? kMax : count + 1);
}

std::expected<Part21Document, StepError> Reader::read() {
    // Every instance ends in a ';': room for one per ';' spares the growing
    // array its moves of every instance read so far (an instance holds its
    // first record), and holds no more than the text can fill.
    std::size_t semicolons = 0;
    const char* const end = text_.data() + text_.size();
    for (const char* p = text_.data(); p != end; ++p) {
        p = static_cast<const char*>(std::memchr(p, ';', static_cast<std::size_t>(end - p)));
        if (p == nullptr) break;
        ++semicolons;
    }
    instances_.reserve(semicolons);
    offsets_.reserve(semicolons);
    const auto steps = [&]() -> Parsed<void> {
        skip_whitespace_and_comments();
        if (Parsed<void> r = expect_labelled_keyword("ISO-10303-21", Label::StartTag); !r) return r;
        if (Parsed<void> r = expect_char(';'); !r) return r;
        if (Parsed<void> r = expect_labelled_keyword("HEADER", Label::HeaderSection); !r) return r;
        if (Parsed<void> r = expect_char(';'); !r) return r;
        if (Parsed<void> r = parse_header_records(); !r) return r;
        if (Parsed<void> r = expect_labelled_keyword("ENDSEC", Label::Endsec); !r) return r;
        if (Parsed<void> r = expect_char(';'); !r) return r;
        if (Parsed<void> r = parse_data_sections(); !r) return r;
        if (Parsed<void> r = expect_labelled_keyword("END-ISO-10303-21", Label::EndTag); !r) return r;
        if (Parsed<void> r = expect_char(';'); !r) return r;
        if (pos_ < text_.size()) return std::unexpected(soft());  // only blanks and comments may follow
        return {};
    };
    if (Parsed<void> r = steps(); !r) {
        const TextPosition at = text_position(text_, r.error().offset);
        const Label label = r.error().label;
        std::string message = label == Label::None ? "not a well-formed Part 21 exchange structure"
                                                   : std::string("expected ") + label_text(label);
        return std::unexpected(StepError(StepSyntaxError::Malformed{at.line, at.column, std::move(message)}));
    }
    // One pass over the increasing offsets gives every instance its line.
    std::uint64_t line_feeds = 0;
    std::size_t counted_to = 0;
    for (std::size_t i = 0; i < instances_.size(); ++i) {
        const std::size_t offset = offsets_[i];
        line_feeds += static_cast<std::uint64_t>(
            std::count(text_.begin() + static_cast<std::ptrdiff_t>(counted_to),
                       text_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
        counted_to = offset;
        instances_[i].line = one_based(line_feeds);
    }
    std::expected<Part21Document, DuplicateEntityId> doc = Part21Document::new_(std::move(header_), std::move(instances_));
    if (!doc) return std::unexpected(StepError(StepSyntaxError(doc.error())));
    return std::move(*doc);
}

}  // namespace

std::expected<Part21Document, StepError> read_part21_document(std::string_view text) {
    return Reader(text).read();
}

TextPosition text_position(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const auto line_feeds = static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last = before.rfind('\n');
    const std::uint64_t line_start = last == std::string_view::npos ? 0 : last + 1;
    return position_after(line_feeds, offset - line_start);
}

TextPosition position_after(std::uint64_t line_feeds, std::uint64_t line_bytes) {
    return TextPosition{one_based(line_feeds), one_based(line_bytes)};
}

}  // namespace tolm
