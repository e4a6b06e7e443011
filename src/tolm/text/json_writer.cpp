/*
 * Appends JSON strings, unsigned integers, doubles and member names to a growing string. Strings
 * are copied in plain runs between escapes, integers are built backwards in a stack buffer, and
 * doubles go to append_json. Nothing here adds commas or brackets or checks nesting, so the caller
 * must issue the pieces in document order.
 */
#include "tolm/text/json_writer.h"

#include <cmath>

#include "tolm/text/number.h"

namespace tolm::text {
namespace {

// "00" to "99": integers are laid out two digits per step.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr char kHexDigits[] = "0123456789abcdef";

// The escape of a byte that cannot stand in a JSON string as it is, or 0.
constexpr char short_escape(unsigned char c) {
    switch (c) {
        case '"': return '"';
        case '\\': return '\\';
        case '\b': return 'b';
        case '\t': return 't';
        case '\n': return 'n';
        case '\f': return 'f';
        case '\r': return 'r';
        default: return 0;
    }
}

constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    // Names and colours rarely hold anything to escape: copy the plain runs
    // whole.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!needs_escape(c)) continue;
        out.append(text.data() + run, i - run);
        // The escaped byte belongs to neither run, so two escapes in a row just append an empty
        // run between them.
        run = i + 1;
        if (const char e = short_escape(c)) {
            out.push_back('\\');
            out.push_back(e);
        } else {
            // Only control bytes without a short form get here, all below 0x20, so the first two
            // hex digits are fixed: byte 0x1f ends in 1f.
            const char escaped[] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xf]};
            out.append(escaped, sizeof escaped);
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
    char buffer[20];  // 2^64 - 1 has 20 digits
    char* p = buffer + sizeof buffer;
    // Digits come out lowest first, so the buffer fills from its end: 12345 stores 45, then 23,
    // and leaves 1.
    while (value >= 100) {
        const auto pair = static_cast<std::size_t>(value % 100) * 2;
        value /= 100;
        *--p = kDigitPairs[pair + 1];
        *--p = kDigitPairs[pair];
    }
    // A lone digit bypasses the table, which would put a zero before it; this also writes the
    // value 0 as one digit.
    if (value >= 10) {
        const auto pair = static_cast<std::size_t>(value) * 2;
        *--p = kDigitPairs[pair + 1];
        *--p = kDigitPairs[pair];
    } else {
        *--p = static_cast<char>('0' + value);
    }
    out_.append(p, static_cast<std::size_t>(buffer + sizeof buffer - p));
}

void JsonWriter::number(double value) {
    // The flag is never cleared here, so one such number marks the whole text.
    if (!std::isfinite(value)) non_finite_ = true;
    append_json(out_, value);
}

void JsonWriter::member_name(std::string_view name) {
    out_.push_back('"');
    out_.append(name);
    out_.append("\":", 2);
}

}  // namespace tolm::text
