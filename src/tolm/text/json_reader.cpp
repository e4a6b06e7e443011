// The pull reader: blanks, literals, numbers (digits read eight or sixteen at
// a time; correctly rounded: by one exact operation where the digits allow, by
// the tabled product of decimal.h for up to 19 digits, else by from_chars),
// strings with their escapes, the iterative skip of unknown
// values, arrays, objects, records and tagged values, the quick reads of the
// writer's own layout, and the texts of what was found where something else
// was expected.
#include "tolm/text/json_reader.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "tolm/text/decimal.h"
#include "tolm/text/number.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolm::text {
namespace {

constexpr std::uint64_t kMaxUnsigned = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kSignedMagnitudeLimit = std::uint64_t{1} << 63;

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Runs of digits are read eight bytes at a time where the text has eight more
// bytes: a word holds them first byte lowest, so this needs a little-endian
// machine; elsewhere the bytes are read one by one.
constexpr bool kWordDigits = std::endian::native == std::endian::little;

std::uint64_t load_word(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// How many of the eight bytes of `word`, from the first, are digits: a digit's
// high nibble is 3, and stays 3 when 6 is added. A carry out of a byte above
// 0xF9 can only spoil the test of bytes after it, which are past the first
// non-digit anyway.
int leading_digits(std::uint64_t word) {
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0;
    const std::uint64_t tested = (word & kHigh) | (((word + 0x0606060606060606) & kHigh) >> 4);
    const std::uint64_t off = tested ^ 0x3333333333333333;
    return off == 0 ? 8 : std::countr_zero(off) >> 3;
}

// The value of the first `count` (1 to 8) bytes of `word`, all digits: shifted
// so that they are the last digits of eight, the bytes before them zeros,
// then combined in pairs, fours and the eight.
std::uint64_t digits_value(std::uint64_t word, int count) {
    word -= 0x3030303030303030;
    word <<= 8 * (8 - count);
    word = word * 10 + (word >> 8);
    constexpr std::uint64_t kPairs = 0x000000FF000000FF;
    constexpr std::uint64_t kHundredsAndMillions = 100 + (std::uint64_t{1000000} << 32);
    constexpr std::uint64_t kOnesAndTenThousands = 1 + (std::uint64_t{10000} << 32);
    return (((word & kPairs) * kHundredsAndMillions) + (((word >> 16) & kPairs) * kOnesAndTenThousands)) >> 32;
}

#if defined(__SSE2__)
// Sixteen bytes at once, where the machine has the 128-bit integer lanes that
// every x86-64 has: how many of them, from the first, are digits, and the value
// of sixteen digits. The digits of a coordinate's fraction are usually sixteen
// or seventeen.
[[gnu::always_inline]] inline int leading_digits16(__m128i bytes) {
    // '0' to '9' become -128 to -119, every other byte something greater.
    const __m128i shifted = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - '0')));
    const __m128i digit = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-118)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(digit));
    return std::countr_zero(~mask);
}

// The value of sixteen digits, the first the most significant: pairs, fours
// and eights are combined by multiply-adds on 16-bit lanes.
// `text` is false where the bytes are the digits' values already.
[[gnu::always_inline]] inline std::uint64_t digits_value16(__m128i bytes, bool text = true) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i digits = text ? _mm_sub_epi8(bytes, _mm_set1_epi8('0')) : bytes;
    const __m128i tens = _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10);
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), tens),
                                          _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), tens));
    const __m128i hundreds = _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100);
    const __m128i fours = _mm_madd_epi16(pairs, hundreds);
    const __m128i packed = _mm_packs_epi32(fours, fours);
    const __m128i ten_thousands = _mm_set_epi16(1, 10000, 1, 10000, 1, 10000, 1, 10000);
    const __m128i eights = _mm_madd_epi16(packed, ten_thousands);
    const auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights));
    const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
    return std::uint64_t{high} * 100000000 + low;
}
#endif

// Reads the run of digits from `p` on, appending each to `value` (which wraps
// past 2^64 - 1: callers count the digits), and returns the end of the run.
[[gnu::always_inline]] inline const char* read_digit_run(const char* p, const char* end, std::uint64_t& value) {
    static constexpr std::uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
#if defined(__SSE2__)
    // Where sixteen bytes remain, one test counts the digits of the run among
    // them; the words below then convert them without testing again.
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        int count = leading_digits16(bytes);
        if (count == 16) {
            value = value * 10000000000000000 + digits_value16(bytes);
            p += 16;
            // A fraction of sixteen digits, the commonest: its end needs one
            // byte's test, not another sixteen bytes'.
            if (p == end || !is_digit(*p)) return p;
            continue;
        }
        if (count >= 8) {
            value = value * kScale[8] + digits_value(load_word(p), 8);
            p += 8;
            count -= 8;
        }
        if (count != 0) {
            value = value * kScale[count] + digits_value(load_word(p), count);
            p += count;
        }
        return p;
    }
#endif
    if constexpr (kWordDigits) {
        while (end - p >= 8) {
            const std::uint64_t word = load_word(p);
            const int count = leading_digits(word);
            if (count == 0) return p;
            value = value * kScale[count] + digits_value(word, count);
            p += count;
            if (count < 8) return p;
        }
    }
    while (p != end && is_digit(*p)) {
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
    }
    return p;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// A float as a found value: its plain digits, with ".0" when they have no point.
std::string float_text(double value) {
    std::string text = plain(value);
    if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
    return text;
}

// A string as a found value: between double quotes, with quotes, backslashes
// and control characters escaped so that the message stays on one line.
std::string string_text(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u{";
                    if (c >= 0x10) out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                    out += '}';
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// Whether a number text that no double holds lies below the doubles rather
// than above them: the decimal exponent of its first significant digit is
// negative. The text is a well-formed JSON number with a non-zero digit.
bool below_the_doubles(std::string_view number) {
    std::size_t i = number[0] == '-' ? 1 : 0;
    std::int64_t first = 0;
    if (number[i] == '0') {
        ++i;
        std::int64_t zeros = 0;
        if (i < number.size() && number[i] == '.') {
            ++i;
            while (i < number.size() && number[i] == '0') {
                ++zeros;
                ++i;
            }
        }
        first = -(zeros + 1);
    } else {
        const std::size_t start = i;
        while (i < number.size() && is_digit(number[i])) ++i;
        first = static_cast<std::int64_t>(i - start) - 1;
    }
    while (i < number.size() && number[i] != 'e' && number[i] != 'E') ++i;
    std::int64_t exponent = 0;
    if (i < number.size()) {
        ++i;
        const bool negative = number[i] == '-';
        if (number[i] == '-' || number[i] == '+') ++i;
        // Saturated: the sign is all that matters once it is far beyond 400.
        for (; i < number.size(); ++i) exponent = std::min<std::int64_t>(exponent * 10 + (number[i] - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    return first + exponent < 0;
}

// The powers of ten that are exact doubles.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The significant digits and decimal exponent of a number, gathered while it
// is scanned. When they make an integer m of at most 2^53 and the exponent e
// lies within ±22, m and 10^|e| are exact doubles and one multiplication or
// division rounds m·10^e correctly, as from_chars would; other numbers of up
// to 19 digits go to nearest_double, and what it declines to from_chars.
struct DecimalDigits {
    static constexpr int kMaxDigits = 19;  // 10^19 - 1 still fits 64 bits

    std::uint64_t significand = 0;
    int digits = 0;    // from the first non-zero one; past kMaxDigits only counted
    int exponent = 0;  // of the last digit taken
    int written = 0;   // the exponent part, saturated past 1000
    bool written_below = false;

    void take(char c) {
        if (significand == 0 && c == '0') return;
        if (++digits > kMaxDigits) return;
        significand = significand * 10 + static_cast<std::uint64_t>(c - '0');
    }
    void take_written(char c) {
        if (written <= 1000) written = written * 10 + (c - '0');
    }

    bool exact(bool negative, double& out) const {
        constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
        if (digits > kMaxDigits || written > 1000) return false;
        const int e = exponent + (written_below ? -written : written);
        if (e < -22 || e > 22 || significand > kExactLimit) return nearest_double(significand, e, negative, out);
        double value = static_cast<double>(significand);
        value = e < 0 ? value / kPowersOfTen[-e] : value * kPowersOfTen[e];
        out = negative ? -value : value;
        return true;
    }
};

}  // namespace

TextPosition position_at(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    TextPosition position;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++position.line;
            line_start = i + 1;
        }
    }
    position.column = offset - line_start;
    return position;
}

std::string variant_list(std::span<const std::string_view> names) {
    std::string list;
    auto quoted = [&](std::string_view name) {
        list += '`';
        list.append(name);
        list += '`';
    };
    if (names.empty()) return "no variant";
    if (names.size() == 1) {
        quoted(names[0]);
    } else if (names.size() == 2) {
        quoted(names[0]);
        list += " or ";
        quoted(names[1]);
    } else {
        list = "one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i != 0) list += ", ";
            quoted(names[i]);
        }
    }
    return list;
}

JsonReader::Token JsonReader::peek() {
    skip_blanks();
    if (pos_ >= text_.size()) return Token::End;
    switch (text_[pos_]) {
        case 'n': return Token::Null;
        case 't': return Token::True;
        case 'f': return Token::False;
        case '"': return Token::String;
        case '[': return Token::Array;
        case '{': return Token::Object;
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': return Token::Number;
        default: return Token::Other;
    }
}

bool JsonReader::fail_at(std::size_t offset, std::string message) {
    if (!failed_) {
        failed_ = true;
        error_ = JsonError{std::move(message), std::min(offset, text_.size())};
    }
    return false;
}

bool JsonReader::fail(std::string message) { return fail_at(pos_, std::move(message)); }

bool JsonReader::fail_peeked(std::string message) { return fail_at(pos_ + 1, std::move(message)); }

bool JsonReader::read_ident(std::string_view word) {
    ++pos_;  // the first letter, which peek() saw
    for (const char expected : word.substr(1)) {
        if (pos_ >= text_.size()) return fail("EOF while parsing a value");
        if (text_[pos_++] != expected) return fail("expected ident");
    }
    return true;
}

namespace {

// The usual numbers, read in one pass: an optional minus, the whole digits, a
// fraction and an exponent of at most four digits, with at most 19 significant
// digits in all. Anything else, malformed numbers included, is left to the
// general scan, which gives its messages.
struct QuickDecimal {
    std::uint64_t significand = 0;
    std::ptrdiff_t exponent = 0;  // of the last digit
    bool negative = false;
    bool integral = true;
};

// The end of the number at `p` (which holds a minus or a digit), or null.
[[gnu::always_inline]] inline const char* scan_quick(const char* p, const char* end, QuickDecimal& out) {
    out.negative = *p == '-';
    if (out.negative) ++p;
    if (p == end || !is_digit(*p)) return nullptr;
    std::uint64_t significand = 0;
    std::ptrdiff_t digits = 0;  // from the first non-zero one
    if (*p == '0') {
        ++p;
        if (p != end && is_digit(*p)) return nullptr;
    } else {
        const char* const run = p;
        p = read_digit_run(p, end, significand);
        digits = p - run;
    }
    if (p != end && *p == '.') {
        out.integral = false;
        ++p;
        const char* const run = p;
        // Zeros before the first significant digit only move the exponent.
        if (significand == 0) {
            while (p != end && *p == '0') ++p;
        }
        const char* const significant = p;
        p = read_digit_run(p, end, significand);
        if (p == run) return nullptr;
        digits += p - significant;
        out.exponent = -(p - run);
    }
    if (digits > DecimalDigits::kMaxDigits) return nullptr;
    if (p != end && (*p == 'e' || *p == 'E')) {
        out.integral = false;
        ++p;
        bool below = false;
        if (p != end && (*p == '+' || *p == '-')) {
            below = *p == '-';
            ++p;
        }
        const char* const run = p;
        std::ptrdiff_t written = 0;
        while (p != end && is_digit(*p) && p - run < 4) {
            written = written * 10 + (*p - '0');
            ++p;
        }
        if (p == run || (p != end && is_digit(*p))) return nullptr;
        out.exponent += below ? -written : written;
    }
    out.significand = significand;
    return p;
}

// The value of a scanned float (not integral): by one exact operation where
// the significand and the power of ten are both exact doubles, else by the
// tabled product of nearest_double, else (a result beyond the normal doubles,
// or a product too close to a rounding boundary) as from_chars rounds the text
// from `begin` to `end`. False when from_chars does not take the text (too
// large or too small a value).
[[gnu::always_inline]] inline bool quick_float(const QuickDecimal& d, const char* begin, const char* end, double& out) {
    constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
    if (d.exponent >= -22 && d.exponent <= 22 && d.significand <= kExactLimit) {
        const auto value = static_cast<double>(d.significand);
        const double scaled = d.exponent < 0 ? value / kPowersOfTen[-d.exponent] : value * kPowersOfTen[d.exponent];
        out = d.negative ? -scaled : scaled;
        return true;
    }
    // The exponent has at most four digits and the fraction at most 19.
    if (nearest_double(d.significand, static_cast<int>(d.exponent), d.negative, out)) return true;
    const auto [ptr, ec] = std::from_chars(begin, end, out);
    return ec == std::errc() && ptr == end;
}

}  // namespace

bool JsonReader::quick_number(Number& out, bool convert) {
    const char* const begin = text_.data() + pos_;
    QuickDecimal d;
    const char* const p = scan_quick(begin, text_.data() + text_.size(), d);
    if (p == nullptr) return false;
    if (d.integral) {
        if (!d.negative) {
            out.kind = Number::Kind::Unsigned;
            out.magnitude = d.significand;
            pos_ = static_cast<std::size_t>(p - text_.data());
            return true;
        }
        if (d.significand > kSignedMagnitudeLimit) return false;
        // -0 is a float, read below.
        if (d.significand != 0) {
            out.kind = Number::Kind::Signed;
            out.signed_value = d.significand == kSignedMagnitudeLimit ? std::numeric_limits<std::int64_t>::min()
                                                                      : -static_cast<std::int64_t>(d.significand);
            pos_ = static_cast<std::size_t>(p - text_.data());
            return true;
        }
    }
    out.kind = Number::Kind::Float;
    if (convert && !quick_float(d, begin, p, out.float_value)) return false;
    pos_ = static_cast<std::size_t>(p - text_.data());
    return true;
}

namespace {

// A digit, a point and a digit ("0.0", "1.0") is the commonest number the
// writer puts out: a coordinate on a unit axis or a plane, a parameter's end.
// Its value is that of the two digits over ten, rounded once. The end of its
// text, or null for any other number.
[[gnu::always_inline]] inline const char* quick_tenths(const char* p, const char* end, double& out) {
    // The fourth byte first: it settles the longer fractions, the other
    // numbers of the writer's text.
    if (end - p >= 4 && !is_digit(p[3]) && p[1] == '.' && is_digit(p[0]) && is_digit(p[2]) && (p[3] | 0x20) != 'e') {
        out = static_cast<double>((p[0] - '0') * 10 + (p[2] - '0')) / 10.0;
        return p + 3;
    }
    return nullptr;
}

// The number at `p` as read_f64 reads it, by the steps of scan_quick and
// quick_float: the end of its text, or null for one the general scan must
// read. Out of line: the shapes the writer seldom puts out come here, and the
// registers their steps need are saved only when they are taken.
[[gnu::noinline]] const char* scanned_double(const char* p, const char* end, double& out) {
    if (p == end || (*p != '-' && !is_digit(*p))) return nullptr;
    QuickDecimal d;
    const char* const after = scan_quick(p, end, d);
    if (after == nullptr) return nullptr;
    // An integer becomes the nearest double, as the general steps convert it;
    // -0 is a float.
    if (d.integral && !(d.negative && d.significand == 0)) {
        if (d.negative && d.significand > kSignedMagnitudeLimit) return nullptr;
        const auto value = static_cast<double>(d.significand);
        out = d.negative ? -value : value;
        return after;
    }
    return quick_float(d, p, after, out) ? after : nullptr;
}

#if defined(__SSE2__)
// The bytes of the text from `p` on that may be looked at by long_fraction:
// the classified window and the words read past a digit run inside it; and
// those before `p`, which the sixteen bytes that end with a short fraction
// reach back to.
constexpr std::ptrdiff_t kLongFractionReach = 48;
constexpr std::ptrdiff_t kLongFractionReachBack = 16;

// One bit per byte of the 32 from `p` on, from the lowest: a digit.
[[gnu::always_inline]] inline std::uint64_t digit_bits32(const char* p) {
    const __m128i offset = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
    const __m128i limit = _mm_set1_epi8(-118);
    const __m128i low = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), offset);
    const __m128i high = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), offset);
    const auto low_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(low, limit)));
    const auto high_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(high, limit)));
    return low_bits | (std::uint64_t{high_bits} << 16);
}

// Sixteen bytes of zeros, then sixteen of ones: the sixteen from `16 - n` on
// keep the last `n` lanes of a load.
alignas(16) constexpr std::uint8_t kKeepLast[32] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                                    0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The value of the `count` (1 to 16) digits that end at `stop`: the sixteen
// bytes before it are read, and those before the digits count as zeros.
[[gnu::always_inline]] inline std::uint64_t digits_before(const char* stop, int count) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stop - 16));
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepLast + count));
    return digits_value16(_mm_and_si128(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), keep), false);
}

constexpr std::uint64_t kPowersOfTenU64[] = {1,
                                             10,
                                             100,
                                             1000,
                                             10000,
                                             100000,
                                             1000000,
                                             10000000,
                                             100000000,
                                             1000000000,
                                             10000000000,
                                             100000000000,
                                             1000000000000,
                                             10000000000000,
                                             100000000000000,
                                             1000000000000000,
                                             10000000000000000,
                                             100000000000000000,
                                             1000000000000000000,
                                             10000000000000000000u};

// The writer's long numbers, a coordinate's "-0.7071067811865476" or
// "1.2246467991473532e-16": a sign, one to eight whole digits, a point, one to
// nineteen digits of fraction, nineteen digits in all from the first whole
// one that is not zero, and an exponent of one to three digits. One test of
// 32 bytes finds where the digit runs end; the sixteen bytes that end with
// the fraction give its value, with a word for digits before those sixteen.
// The value is that of scan_quick and quick_float, which read the
// same significand and exponent: the exact operation or nearest_double, both
// correctly rounded. Null for any other text, and where the product cannot
// tell the rounding: those take scanned_double. The text must hold more than
// kLongFractionReach bytes from `p` on and kLongFractionReachBack before it.
[[gnu::always_inline]] inline const char* long_fraction(const char* p, double& out) {
    const bool negative = *p == '-';
    p += negative;
    // Bits above the 32 bytes read as no digit.
    const std::uint64_t breaks = ~digit_bits32(p);
    const int whole = std::countr_zero(breaks);
    if (whole == 0 || whole > 8 || p[whole] != '.' || (p[0] == '0' && whole > 1)) return nullptr;
    const char* const fraction_at = p + whole + 1;
    const int fraction = std::countr_zero(breaks >> (whole + 1));
    std::uint64_t significand = static_cast<std::uint64_t>(p[0] - '0');
    if (whole > 1) significand = digits_value(load_word(p), whole);
    // Zeros before the first significant digit are counted here: a fraction
    // that needs them past nineteen digits is left to scan_quick.
    if (fraction == 0 || fraction > DecimalDigits::kMaxDigits ||
        (significand != 0 && whole + fraction > DecimalDigits::kMaxDigits)) {
        return nullptr;
    }
    const char* after = fraction_at + fraction;
    std::uint64_t part = digits_before(after, std::min(fraction, 16));
    if (fraction > 16) part += digits_value(load_word(fraction_at), fraction - 16) * 10000000000000000;
    significand = significand * kPowersOfTenU64[fraction] + part;
    int exponent = -fraction;
    if ((*after | 0x20) == 'e') {
        const char* e = after + 1;
        const bool below = *e == '-';
        e += below || *e == '+';
        int written = 0;
        const char* const first = e;
        while (e - first < 3 && is_digit(*e)) written = written * 10 + (*e++ - '0');
        if (e == first || is_digit(*e)) return nullptr;
        exponent += below ? -written : written;
        after = e;
    }
    constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
    if (exponent >= -22 && exponent <= 22 && significand <= kExactLimit) {
        const auto value = static_cast<double>(significand);
        const double scaled = exponent < 0 ? value / kPowersOfTen[-exponent] : value * kPowersOfTen[exponent];
        out = negative ? -scaled : scaled;
        return after;
    }
    return nearest_double(significand, exponent, negative, out) ? after : nullptr;
}
#endif

// quick_double past the tenths. `begin` is the start of the text.
[[gnu::always_inline]] inline const char* quick_double_past_tenths(const char* begin, const char* p, const char* end,
                                                                   double& out) {
#if defined(__SSE2__)
    if constexpr (kWordDigits) {
        if (end - p > kLongFractionReach && p - begin >= kLongFractionReachBack) {
            if (const char* const after = long_fraction(p, out)) return after;
        }
    }
#endif
    return scanned_double(p, end, out);
}

// The number at `p` as read_f64 reads it: the end of its text, or null for one
// the general scan must read. The writer's two commonest shapes are read at
// the call, the others out of line.
[[gnu::always_inline]] inline const char* quick_double(const char* begin, const char* p, const char* end,
                                                       double& out) {
    if (const char* const after = quick_tenths(p, end, out)) return after;
    return quick_double_past_tenths(begin, p, end, out);
}

}  // namespace

bool JsonReader::quick_f64_apart(double& out) {
    const char* const begin = text_.data() + pos_;
    const char* const end = text_.data() + text_.size();
    // The call has tried the tenths already.
    const char* const p = quick_double_past_tenths(text_.data(), begin, end, out);
    if (p == nullptr) return false;
    pos_ = static_cast<std::size_t>(p - text_.data());
    return true;
}

bool JsonReader::quick_u64_apart(std::uint64_t& out) {
    // A lone 0 or up to 19 digits without a leading zero, followed by neither
    // a digit, a fraction nor an exponent: the integer scan_quick would find.
    // Anything else is left to it.
    const char* const begin = text_.data() + pos_;
    const char* const end = text_.data() + text_.size();
    // The integers of a record (darts, versions) are short: where eight bytes
    // remain and the digits end within them, one word gives the value and the
    // byte after it. The call has tried a single digit already.
    if constexpr (kWordDigits) {
        if (end - begin >= 8) {
            const std::uint64_t word = load_word(begin);
            const int count = leading_digits(word);
            if (count < 8) {
                const auto after = static_cast<char>(word >> (8 * count));
                if (count == 0 || (count > 1 && *begin == '0') || after == '.' || (after | 0x20) == 'e') return false;
                out = digits_value(word, count);
                pos_ += static_cast<std::size_t>(count);
                return true;
            }
        }
    }
    if (begin == end || !is_digit(*begin)) return false;
    // Digit by digit.
    std::uint64_t value = static_cast<std::uint64_t>(*begin - '0');
    const char* p = begin + 1;
    if (value != 0) {
        while (p != end && is_digit(*p)) {
            if (p - begin == DecimalDigits::kMaxDigits) return false;
            value = value * 10 + static_cast<std::uint64_t>(*p - '0');
            ++p;
        }
    }
    if (p != end && (is_digit(*p) || *p == '.' || (*p | 0x20) == 'e')) return false;
    out = value;
    pos_ = static_cast<std::size_t>(p - text_.data());
    return true;
}

template <std::size_t N>
bool JsonReader::quick_numbers(std::span<double, N> values) {
    const char* p = text_.data() + pos_;
    const char* const end = text_.data() + text_.size();
    // Unrolled: each place of the pair or triple has its own steps, so that
    // the branches of one (a z that is mostly 0.0) are told apart from
    // another's, and the end of the list is no branch at all.
#pragma GCC unroll 3
    for (std::size_t i = 0; i < N; ++i) {
        if (p == end || *p != (i == 0 ? '[' : ',')) return false;
        p = quick_double(text_.data(), p + 1, end, values[i]);
        if (p == nullptr) return false;
    }
    if (p == end || *p != ']') return false;
    pos_ = static_cast<std::size_t>(p + 1 - text_.data());
    return true;
}

template bool JsonReader::quick_numbers(std::span<double, 2> values);
template bool JsonReader::quick_numbers(std::span<double, 3> values);

bool JsonReader::scan_number(Number& out, bool convert) {
    if (quick_number(out, convert)) return true;
    const std::size_t start = pos_;
    const std::size_t size = text_.size();
    const char* text = text_.data();
    const bool negative = text[pos_] == '-';
    if (negative) ++pos_;
    if (pos_ >= size) return fail("EOF while parsing a value");
    std::uint64_t magnitude = 0;
    bool overflow = false;
    bool integral = true;
    DecimalDigits decimal;
    const char lead = text[pos_];
    if (lead == '0') {
        ++pos_;
        // Only one leading zero.
        if (pos_ < size && is_digit(text[pos_])) return fail_peeked("invalid number");
    } else if (is_digit(lead)) {
        // Nineteen digits always fit 64 bits; only a longer run is checked
        // for overflow, digit by digit.
        const std::size_t run_start = pos_;
        while (pos_ < size && is_digit(text[pos_]) && pos_ - run_start < DecimalDigits::kMaxDigits) {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[pos_] - '0');
            ++pos_;
        }
        decimal.significand = magnitude;
        decimal.digits = static_cast<int>(pos_ - run_start);
        while (pos_ < size && is_digit(text[pos_])) {
            const auto digit = static_cast<std::uint64_t>(text[pos_] - '0');
            if (!overflow) {
                if (magnitude > (kMaxUnsigned - digit) / 10) {
                    overflow = true;
                } else {
                    magnitude = magnitude * 10 + digit;
                }
            }
            decimal.take(text[pos_]);
            ++pos_;
        }
    } else {
        ++pos_;
        return fail("invalid number");
    }
    if (pos_ < size && text[pos_] == '.') {
        integral = false;
        ++pos_;
        if (pos_ >= size) return fail_peeked("EOF while parsing a value");
        if (!is_digit(text[pos_])) return fail_peeked("invalid number");
        const std::size_t run_start = pos_;
        // Zeros before the first significant digit only move the exponent.
        if (decimal.significand == 0) {
            while (pos_ < size && text[pos_] == '0') ++pos_;
        }
        // Then the digits while the significand takes them, then the rest.
        std::uint64_t significand = decimal.significand;
        int digits = decimal.digits;
        while (pos_ < size && is_digit(text[pos_]) && digits < DecimalDigits::kMaxDigits) {
            significand = significand * 10 + static_cast<std::uint64_t>(text[pos_] - '0');
            ++digits;
            ++pos_;
        }
        decimal.significand = significand;
        decimal.digits = digits;
        while (pos_ < size && is_digit(text[pos_])) {
            decimal.take(text[pos_]);
            ++pos_;
        }
        decimal.exponent -= static_cast<int>(pos_ - run_start);
    }
    if (pos_ < size && (text[pos_] == 'e' || text[pos_] == 'E')) {
        integral = false;
        ++pos_;
        if (pos_ < size && (text[pos_] == '+' || text[pos_] == '-')) {
            decimal.written_below = text[pos_] == '-';
            ++pos_;
        }
        if (pos_ >= size) return fail("EOF while parsing a value");
        if (!is_digit(text[pos_])) {
            ++pos_;
            return fail("invalid number");
        }
        while (pos_ < size && is_digit(text[pos_])) decimal.take_written(text[pos_++]);
    }
    if (integral && !overflow) {
        if (!negative) {
            out.kind = Number::Kind::Unsigned;
            out.magnitude = magnitude;
            return true;
        }
        // -0 and integers below the signed range are floats.
        if (magnitude != 0 && magnitude <= kSignedMagnitudeLimit) {
            out.kind = Number::Kind::Signed;
            out.signed_value = magnitude == kSignedMagnitudeLimit ? std::numeric_limits<std::int64_t>::min()
                                                                  : -static_cast<std::int64_t>(magnitude);
            return true;
        }
    }
    out.kind = Number::Kind::Float;
    if (!convert) return true;
    if (decimal.exact(negative, out.float_value)) return true;
    return float_of(start, pos_, out.float_value);
}

bool JsonReader::float_of(std::size_t start, std::size_t end, double& out) {
    const char* first = text_.data() + start;
    const auto [ptr, ec] = std::from_chars(first, text_.data() + end, out);
    if (ec == std::errc() && ptr == text_.data() + end) return true;
    if (ec == std::errc::result_out_of_range) {
        // Too small for any double is zero; too large has no value.
        if (below_the_doubles(text_.substr(start, end - start))) {
            out = *first == '-' ? -0.0 : 0.0;
            return true;
        }
        return fail_at(end, "number out of range");
    }
    return fail_at(end, "invalid number");
}

bool JsonReader::read_hex4(std::uint32_t& unit) {
    unit = 0;
    for (int k = 0; k < 4; ++k) {
        if (pos_ >= text_.size()) return fail("EOF while parsing a string");
        const int h = hex_value(text_[pos_]);
        if (h < 0) return fail_peeked("unexpected end of hex escape");
        unit = (unit << 4) | static_cast<std::uint32_t>(h);
        ++pos_;
    }
    return true;
}

bool JsonReader::read_escape(std::string* decoded) {
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    const char c = text_[pos_++];
    char simple = 0;
    switch (c) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': break;
        default: return fail("invalid escape");
    }
    if (simple != 0) {
        if (decoded) decoded->push_back(simple);
        return true;
    }
    std::uint32_t unit = 0;
    if (!read_hex4(unit)) return false;
    std::uint32_t code_point = unit;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("invalid unicode code point");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A high surrogate names a character only with the low one after it.
        if (pos_ >= text_.size() || (text_[pos_] == '\\' && pos_ + 1 >= text_.size())) {
            pos_ = text_.size();
            return fail("EOF while parsing a string");
        }
        if (text_[pos_] != '\\' || text_[pos_ + 1] != 'u') return fail("lone leading surrogate in hex escape");
        pos_ += 2;
        std::uint32_t low = 0;
        if (!read_hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
        code_point = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    if (decoded) append_utf8(*decoded, code_point);
    return true;
}

bool JsonReader::scan_string(std::string_view* decoded) {
    static constexpr const char* kControl = "control character (\\u0000-\\u001F) found while parsing a string";
    const std::size_t size = text_.size();
    ++pos_;  // the opening quote
    const std::size_t start = pos_;
    // Most strings hold no escape: their text is a view of the input.
    while (pos_ < size) {
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            if (decoded) *decoded = text_.substr(start, pos_ - start);
            ++pos_;
            return true;
        }
        if (c == '\\') break;
        ++pos_;
        if (c < 0x20) return fail(kControl);
    }
    std::string* out = decoded ? &scratch_ : nullptr;
    if (out) out->assign(text_.data() + start, pos_ - start);
    while (true) {
        if (pos_ >= size) return fail("EOF while parsing a string");
        const auto c = static_cast<unsigned char>(text_[pos_]);
        ++pos_;
        if (c == '"') {
            if (decoded) *decoded = scratch_;
            return true;
        }
        if (c == '\\') {
            if (!read_escape(out)) return false;
        } else if (c < 0x20) {
            return fail(kControl);
        } else if (out) {
            out->push_back(static_cast<char>(c));
        }
    }
}

bool JsonReader::found_text(std::string& found) {
    switch (peek()) {
        case Token::End: return fail_peeked("EOF while parsing a value");
        case Token::Null:
            found = "null";
            return read_ident("null");
        case Token::True:
            found = "boolean `true`";
            return read_ident("true");
        case Token::False:
            found = "boolean `false`";
            return read_ident("false");
        case Token::Number: {
            Number n;
            if (!scan_number(n, true)) return false;
            switch (n.kind) {
                case Number::Kind::Unsigned: found = "integer `" + std::to_string(n.magnitude) + "`"; break;
                case Number::Kind::Signed: found = "integer `" + std::to_string(n.signed_value) + "`"; break;
                case Number::Kind::Float: found = "floating point `" + float_text(n.float_value) + "`"; break;
            }
            return true;
        }
        case Token::String: {
            std::string_view s;
            if (!scan_string(&s)) return false;
            found = "string " + string_text(s);
            return true;
        }
        case Token::Array: found = "sequence"; return true;
        case Token::Object: found = "map"; return true;
        case Token::Other: break;
    }
    return fail_peeked("expected value");
}

bool JsonReader::invalid_type(std::string_view expected) {
    if (failed_) return false;
    const Token token = peek();
    std::string found;
    if (!found_text(found)) return false;
    std::string message = "invalid type: " + found + ", expected " + std::string(expected);
    // An array or an object is named by its opening bracket, which is not read.
    if (token == Token::Array || token == Token::Object) return fail_peeked(std::move(message));
    return fail(std::move(message));
}

bool JsonReader::read_u64(std::uint64_t& out, std::string_view expected) {
    if (peek() != Token::Number) return invalid_type(expected);
    Number n;
    if (!scan_number(n, true)) return false;
    switch (n.kind) {
        case Number::Kind::Unsigned: out = n.magnitude; return true;
        case Number::Kind::Signed:
            return fail("invalid value: integer `" + std::to_string(n.signed_value) + "`, expected " +
                        std::string(expected));
        case Number::Kind::Float: break;
    }
    return fail("invalid type: floating point `" + float_text(n.float_value) + "`, expected " + std::string(expected));
}

bool JsonReader::read_u32(std::uint32_t& out, std::string_view expected) {
    std::uint64_t value = 0;
    if (!read_u64(value, expected)) return false;
    if (value > kMaxU32) {
        return fail("invalid value: integer `" + std::to_string(value) + "`, expected " + std::string(expected));
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

double JsonReader::value_of(const Number& n) {
    switch (n.kind) {
        // Both conversions round to nearest, as reading the digits would.
        case Number::Kind::Unsigned: return static_cast<double>(n.magnitude);
        case Number::Kind::Signed: return static_cast<double>(n.signed_value);
        case Number::Kind::Float: break;
    }
    return n.float_value;
}

bool JsonReader::read_f64(double& out, std::string_view expected) {
    if (peek() != Token::Number) return invalid_type(expected);
    Number n;
    if (!scan_number(n, true)) return false;
    out = value_of(n);
    return true;
}

bool JsonReader::read_null(std::string_view expected) {
    if (peek() != Token::Null) return invalid_type(expected);
    return read_ident("null");
}

bool JsonReader::read_string(std::string_view& out) {
    if (peek() != Token::String) return invalid_type("a string");
    return scan_string(&out);
}

bool JsonReader::open(char bracket) {
    if (peek() == Token::End || text_[pos_] != bracket) return invalid_type(bracket == '[' ? "a sequence" : "a map");
    if (depth_ >= kMaxDepth) return fail_peeked("nesting deeper than 128 levels");
    ++depth_;
    ++pos_;
    return true;
}

bool JsonReader::close_nest() {
    --depth_;
    ++pos_;
    return true;
}

bool JsonReader::begin_array() { return !failed_ && open('['); }

bool JsonReader::begin_object() { return !failed_ && open('{'); }

bool JsonReader::next_element(Nest& nest, bool& more) {
    if (failed_) return false;
    skip_blanks();
    if (pos_ >= text_.size()) return fail_peeked("EOF while parsing a list");
    const char c = text_[pos_];
    if (c == ']') {
        more = false;
        return close_nest();
    }
    if (!nest.first) {
        if (c != ',') return fail_peeked("expected `,` or `]`");
        ++pos_;
        skip_blanks();
        if (pos_ >= text_.size()) return fail_peeked("EOF while parsing a value");
        if (text_[pos_] == ']') return fail_peeked("trailing comma");
    }
    nest.first = false;
    more = true;
    return true;
}

bool JsonReader::end_fixed_array(Nest&) {
    if (failed_) return false;
    skip_blanks();
    if (pos_ >= text_.size()) return fail_peeked("EOF while parsing a list");
    const char c = text_[pos_];
    if (c == ']') return close_nest();
    if (c == ',') {
        ++pos_;
        skip_blanks();
        if (pos_ < text_.size() && text_[pos_] == ']') return fail_peeked("trailing comma");
    }
    return fail_peeked("trailing characters");
}

bool JsonReader::step_to_member(Nest& nest, bool& more) {
    if (failed_) return false;
    skip_blanks();
    if (pos_ >= text_.size()) return fail_peeked("EOF while parsing an object");
    char c = text_[pos_];
    if (c == '}') {
        more = false;
        return close_nest();
    }
    if (!nest.first) {
        if (c != ',') return fail_peeked("expected `,` or `}`");
        ++pos_;
        skip_blanks();
        if (pos_ >= text_.size()) return fail_peeked("EOF while parsing a value");
        c = text_[pos_];
        if (c == '}') return fail_peeked("trailing comma");
    }
    nest.first = false;
    if (c != '"') return fail_peeked("key must be a string");
    more = true;
    return true;
}

bool JsonReader::next_member(Nest& nest, bool& more, std::string_view& name) {
    if (!step_to_member(nest, more)) return false;
    return !more || scan_string(&name);
}

bool JsonReader::at_member(Nest& nest, std::string_view name) {
    const std::size_t size = text_.size();
    std::size_t p = pos_;
    if (!nest.first) {
        if (p >= size || text_[p] != ',') return false;
        ++p;
    }
    if (size - p < name.size() + 3 || text_[p] != '"') return false;
    if (text_.compare(p + 1, name.size(), name) != 0) return false;
    if (text_[p + 1 + name.size()] != '"' || text_[p + 2 + name.size()] != ':') return false;
    pos_ = p + 2 + name.size();
    nest.first = false;
    return true;
}

bool JsonReader::read_colon() {
    if (failed_) return false;
    skip_blanks();
    if (pos_ >= text_.size()) return fail_peeked("EOF while parsing an object");
    if (text_[pos_] != ':') return fail_peeked("expected `:`");
    ++pos_;
    return true;
}

bool JsonReader::next_numeric_member(Nest& nest, bool& more, std::uint64_t& key, std::string_view expected) {
    if (!step_to_member(nest, more)) return false;
    if (!more) return true;
    ++pos_;  // the opening quote
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    // The number must fill the quotes: no blank, sign or other text around it.
    if (!is_digit(text_[pos_]) && text_[pos_] != '-') {
        return fail_peeked("invalid value: expected key to be a number in quotes");
    }
    if (!read_u64(key, expected)) return false;
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    if (text_[pos_] != '"') return fail_peeked("expected `\"`");
    ++pos_;
    return true;
}

bool JsonReader::finish() {
    if (failed_) return false;
    skip_blanks();
    if (pos_ < text_.size()) return fail_peeked("trailing characters");
    return true;
}

bool JsonReader::skip_value() {
    if (failed_) return false;
    const std::size_t base = depth_;
    std::bitset<kMaxDepth + 1> is_object;  // per open level: an object, else an array
    auto member_name = [&] {
        skip_blanks();
        if (pos_ >= text_.size()) return fail_peeked("EOF while parsing an object");
        if (text_[pos_] != '"') return fail_peeked("key must be a string");
        return scan_string(nullptr) && read_colon();
    };
    while (true) {
        // One value; an array or object opens a level and goes on with its first
        // element or member.
        switch (peek()) {
            case Token::End: return fail_peeked("EOF while parsing a value");
            case Token::Null:
                if (!read_ident("null")) return false;
                break;
            case Token::True:
                if (!read_ident("true")) return false;
                break;
            case Token::False:
                if (!read_ident("false")) return false;
                break;
            case Token::Number: {
                Number n;
                if (!scan_number(n, false)) return false;
                break;
            }
            case Token::String:
                if (!scan_string(nullptr)) return false;
                break;
            case Token::Array:
            case Token::Object: {
                const bool object = text_[pos_] == '{';
                if (!open(text_[pos_])) return false;
                is_object[depth_] = object;
                skip_blanks();
                if (pos_ < text_.size() && text_[pos_] == (object ? '}' : ']')) {
                    close_nest();
                    break;
                }
                if (object && !member_name()) return false;
                continue;
            }
            case Token::Other: return fail_peeked("expected value");
        }
        // After a value: close the levels that end here, then step to the next
        // element or member of the innermost open one.
        while (true) {
            if (depth_ == base) return true;
            skip_blanks();
            const bool object = is_object[depth_];
            if (pos_ >= text_.size()) return fail_peeked(object ? "EOF while parsing an object" : "EOF while parsing a list");
            const char c = text_[pos_];
            if (c == (object ? '}' : ']')) {
                close_nest();
                continue;
            }
            if (c != ',') return fail_peeked(object ? "expected `,` or `}`" : "expected `,` or `]`");
            ++pos_;
            skip_blanks();
            if (pos_ >= text_.size()) return fail_peeked("EOF while parsing a value");
            if (text_[pos_] == (object ? '}' : ']')) return fail_peeked("trailing comma");
            if (object && !member_name()) return false;
            break;
        }
    }
}

bool JsonReader::read_sequence(std::string_view expected, absl::FunctionRef<bool()> element) {
    if (failed_) return false;
    if (peek() != Token::Array) return invalid_type(expected);
    if (!begin_array()) return false;
    Nest nest;
    bool more = false;
    while (true) {
        if (!next_element(nest, more)) return false;
        if (!more) return true;
        if (!element()) return false;
    }
}

bool JsonReader::read_unsigned_sequence(std::string_view expected, std::string_view element,
                                        absl::FunctionRef<void(std::span<const std::uint64_t>)> take) {
    if (failed_) return false;
    if (peek() != Token::Array) return invalid_type(expected);
    if (!begin_array()) return false;
    Nest nest;
    bool more = false;
    const std::size_t size = text_.size();
    const char* const data = text_.data();
    // Values are handed over in runs; all that were read are handed over
    // before any general step, so a failure leaves none behind.
    std::uint64_t run[256];
    std::size_t count = 0;
    auto hand_over = [&] {
        if (count != 0) take(std::span<const std::uint64_t>(run, count));
        count = 0;
    };
    const char* const end = data + size;
    while (true) {
        // As written, an integer follows the bracket or the comma directly and
        // ends at the next comma or the closing bracket: its digits are then
        // its value, as next_element and read_u64 would find it. Such elements
        // are read one after another here; anything else takes those steps.
        const char* p = data + pos_;
        if (nest.first || (p != end && *p == ',')) {
            if (!nest.first) ++p;
            // The end of the last element taken: where the general steps go on.
            const char* taken = nullptr;
            bool closed = false;
#if defined(__SSE2__)
            if constexpr (kWordDigits) {
                // Sixteen bytes at once where they remain: the darts of one
                // to seven digits, each followed by its comma, that begin
                // among them, the second as well as the first (seven bytes
                // hold a dart below a million and its comma). A dart followed
                // by the bracket, or any other element, is left to the loops
                // below, which read it as they would have.
                while (end - p >= 16) {
                    if (count + 2 > std::size(run)) hand_over();
                    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                    const __m128i shifted = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - '0')));
                    // Bits above the sixteen bytes read as no digit, no comma.
                    const unsigned not_digit =
                        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(shifted, _mm_set1_epi8(-118))));
                    const auto comma =
                        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(','))));
                    const int first = std::countr_zero(not_digit);
                    if (first == 0 || first > 7 || (p[0] == '0' && first > 1) || ((comma >> first) & 1) == 0) break;
                    run[count++] = digits_value(load_word(p), first);
                    taken = p + first;
                    p += first + 1;
                    // The second begins at most eight bytes in, so its word
                    // lies within the sixteen.
                    const int second = std::countr_zero(not_digit >> (first + 1));
                    if (second == 0 || second > 7 || (p[0] == '0' && second > 1) ||
                        ((comma >> (first + 1 + second)) & 1) == 0) {
                        continue;
                    }
                    run[count++] = digits_value(load_word(p), second);
                    taken = p + second;
                    p += second + 1;
                }
                // The steps below keep a dart before they hand a full run over.
                if (count == std::size(run)) hand_over();
            }
#endif
            if constexpr (kWordDigits) {
                // A dart of one to seven digits within a word of the text, its
                // comma or bracket in the same word: the word gives both. Any
                // other element is left to the loop below.
                while (end - p >= 8) {
                    const std::uint64_t word = load_word(p);
                    const int digits = leading_digits(word);
                    if (digits == 0 || digits == 8 || (*p == '0' && digits > 1)) break;
                    const char after = p[digits];
                    if (after != ',' && after != ']') break;
                    run[count++] = digits_value(word, digits);
                    p += digits;
                    taken = p;
                    if (count == std::size(run)) hand_over();
                    if (after == ']') {
                        closed = true;
                        break;
                    }
                    ++p;
                }
            }
            while (!closed && p != end && is_digit(*p)) {
                const char* const first = p;
                std::uint64_t value = 0;
                int short_run = 0;
                if constexpr (kWordDigits) {
                    // Darts are short: where eight bytes remain and the run
                    // ends within them, one word gives its value.
                    if (end - p >= 8) {
                        const std::uint64_t word = load_word(p);
                        short_run = leading_digits(word);
                        if (short_run == 8) {
                            short_run = 0;
                        } else if (*p != '0') {
                            value = digits_value(word, short_run);
                            p += short_run;
                        }
                    }
                }
                if (*first == '0') {
                    p = first + 1;
                } else if (short_run == 0) {
                    p = read_digit_run(p, end, value);
                    // Nineteen digits always fit; a longer run is read the long way.
                    if (p - first > 19) break;
                }
                if (p == end || (*p != ',' && *p != ']')) break;
                taken = p;
                run[count++] = value;
                if (count == std::size(run)) hand_over();
                if (*p == ']') break;
                ++p;
            }
            if (taken != nullptr) {
                pos_ = static_cast<std::size_t>(taken - data);
                nest.first = false;
            }
        }
        hand_over();
        if (!next_element(nest, more)) return false;
        if (!more) return true;
        std::uint64_t value = 0;
        if (!read_u64(value, element)) return false;
        take(std::span<const std::uint64_t>(&value, 1));
    }
}

bool JsonReader::read_numbers(std::span<double> values, std::string_view expected, std::string_view element) {
    if (failed_) return false;
    if (peek() != Token::Array) return invalid_type(expected);
    if (!begin_array()) return false;
    Nest nest;
    bool more = false;
    const std::size_t size = text_.size();
    auto starts_number = [](char c) { return c == '-' || is_digit(c); };
    for (std::size_t i = 0; i < values.size(); ++i) {
        // As written, a number follows the bracket or the comma directly: the
        // steps of next_element and read_f64 then come down to this.
        if (nest.first && pos_ < size && starts_number(text_[pos_])) {
            nest.first = false;
        } else if (!nest.first && pos_ + 1 < size && text_[pos_] == ',' && starts_number(text_[pos_ + 1])) {
            ++pos_;
        } else {
            if (!next_element(nest, more)) return false;
            if (!more) return fail("invalid length " + std::to_string(i) + ", expected " + std::string(expected));
            if (!read_f64(values[i], element)) return false;
            continue;
        }
        Number n;
        if (!scan_number(n, true)) return false;
        values[i] = value_of(n);
    }
    if (!next_element(nest, more)) return false;
    if (!more) return true;
    double extra = 0.0;
    if (!read_f64(extra, element)) return false;
    return fail("invalid length " + std::to_string(values.size()) + ", expected " + std::string(expected));
}

bool JsonReader::read_record(const RecordShape& shape, absl::FunctionRef<bool(std::size_t)> member) {
    if (failed_) return false;
    const std::size_t count = shape.members.size();
    switch (peek()) {
        case Token::Object: {
            if (!begin_object()) return false;
            Nest nest;
            std::uint64_t seen = 0;
            std::size_t expected = 0;  // members mostly come in their order: tried first
            while (true) {
                std::size_t i = expected;
                if (i < count && at_member(nest, shape.members[i])) {
                    expected = i + 1;
                    if (seen & (std::uint64_t{1} << i)) {
                        return fail("duplicate field `" + std::string(shape.members[i]) + "`");
                    }
                    seen |= std::uint64_t{1} << i;
                    ++pos_;  // the colon at_member saw
                    if (!member(i)) return false;
                    continue;
                }
                bool more = false;
                std::string_view name;
                if (!next_member(nest, more, name)) return false;
                if (!more) break;
                if (i >= count || shape.members[i] != name) {
                    const auto it = std::find(shape.members.begin(), shape.members.end(), name);
                    if (it == shape.members.end()) {
                        if (!read_colon() || !skip_value()) return false;
                        continue;
                    }
                    i = static_cast<std::size_t>(it - shape.members.begin());
                }
                expected = i + 1;
                if (seen & (std::uint64_t{1} << i)) return fail("duplicate field `" + std::string(name) + "`");
                seen |= std::uint64_t{1} << i;
                if (!read_colon() || !member(i)) return false;
            }
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint64_t bit = std::uint64_t{1} << i;
                if ((shape.required & bit) && !(seen & bit)) {
                    return fail("missing field `" + std::string(shape.members[i]) + "`");
                }
            }
            return true;
        }
        case Token::Array: {
            if (!begin_array()) return false;
            Nest nest;
            for (std::size_t i = 0; i < count; ++i) {
                bool more = false;
                if (!next_element(nest, more)) return false;
                if (!more) {
                    return fail("invalid length " + std::to_string(i) + ", expected " + std::string(shape.sized_type));
                }
                if (!member(i)) return false;
            }
            return end_fixed_array(nest);
        }
        default: return invalid_type(shape.type);
    }
}

bool JsonReader::begin_tagged(std::span<const std::string_view> tags, TagCarries carries, std::size_t& index,
                              bool& bare) {
    if (failed_) return false;
    auto find = [&](std::string_view name) -> bool {
        const auto it = std::find(tags.begin(), tags.end(), name);
        if (it == tags.end()) return fail("unknown variant `" + std::string(name) + "`, expected " + variant_list(tags));
        index = static_cast<std::size_t>(it - tags.begin());
        return true;
    };
    std::string_view name;
    switch (peek()) {
        case Token::String:
            if (!scan_string(&name) || !find(name)) return false;
            if (carries != TagCarries::Nothing) {
                return fail(std::string("invalid type: unit variant, expected ") +
                            (carries == TagCarries::Value ? "newtype variant" : "struct variant"));
            }
            bare = true;
            return true;
        case Token::Object:
            if (!begin_object()) return false;
            skip_blanks();
            if (pos_ >= text_.size()) return fail_peeked("EOF while parsing a value");
            if (text_[pos_] == '}') return fail_peeked("expected value");
            if (text_[pos_] != '"') return fail_peeked("key must be a string");
            if (!scan_string(&name) || !find(name)) return false;
            bare = false;
            return read_colon();
        case Token::End: return fail_peeked("EOF while parsing a value");
        default: return fail_peeked("expected value");
    }
}

bool JsonReader::end_tagged() {
    if (failed_) return false;
    skip_blanks();
    if (pos_ >= text_.size()) return fail_peeked("EOF while parsing an object");
    if (text_[pos_] != '}') return fail_peeked("expected value");
    return close_nest();
}

}  // namespace tolm::text
