/*
 * Lays doubles out as decimal text in several notations, all starting from the shortest round-trip
 * digits that std::to_chars gives in scientific form. The plain and debug forms pass through a
 * Digits value and temporary strings, while append_step and append_json take the digits apart in
 * stack buffers. The size of the value decides between positional and exponent layout where a form
 * has both, and the point is placed by comparing its position with the digit count. Non-finite
 * values are turned away first, because the parsing expects digits and an exponent.
 */
#include "tolm/text/number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace tolm::text {
namespace {

// Shortest round-trip digits of a finite value: digits without leading zeros
// (one "0" for zero) and the position of the decimal point, so that the value
// is 0.DIGITS × 10^point.
struct Digits {
    bool negative = false;
    std::string digits;
    int point = 0;
};

// Splits the scientific text into its parts. For -0.25 the text is -2.5e-01, which gives negative,
// digits 25 and exponent -1, hence point 0.
Digits shortest_digits(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                   std::chars_format::scientific);
    (void)ec;  // 64 bytes hold every double in scientific form
    Digits out;
    const char* p = buffer;
    if (*p == '-') {
        out.negative = true;
        ++p;
    }
    while (p != end && *p != 'e') {
        if (*p != '.') out.digits.push_back(*p);
        ++p;
    }
    int exponent = 0;
    // std::from_chars takes a minus but rejects a plus, so a plus is stepped over first; otherwise
    // 1e+23 would keep exponent 0.
    if (p != end) std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    out.point = exponent + 1;
    return out;
}

std::string special(double value) {
    // NaN has to be tested first: it compares false with 0 and would otherwise come out as inf.
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-inf" : "inf";
}

// Three layouts, by where the point falls. Digits 25 with point -3 give 0.00025, digits 125 with
// point 2 give 12.5, and digits 12 with point 4 give 1200. Zero has the digit 0 and point 1, so it
// takes the last one.
std::string positional(const Digits& d) {
    std::string out = d.negative ? "-" : "";
    const int count = static_cast<int>(d.digits.size());
    if (d.point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.point), '0');
        out += d.digits;
    } else if (d.point < count) {
        out.append(d.digits, 0, static_cast<std::size_t>(d.point));
        out += '.';
        out.append(d.digits, static_cast<std::size_t>(d.point));
    } else {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.point - count), '0');
    }
    return out;
}

}  // namespace

std::string plain(double value) {
    if (!std::isfinite(value)) return special(value);
    return positional(shortest_digits(value));
}

std::string debug(double value) {
    if (!std::isfinite(value)) return special(value);
    const Digits d = shortest_digits(value);
    const double magnitude = std::fabs(value);
    // Zero is below 1e-4 too, so it is excluded by name to stay 0.0 rather than 0e0.
    if (magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
        std::string out = d.negative ? "-" : "";
        out += d.digits[0];
        if (d.digits.size() > 1) {
            out += '.';
            out.append(d.digits, 1);
        }
        out += 'e';
        // The point counts from before the first digit, while the exponent form puts it after that
        // digit, hence one less.
        out += std::to_string(d.point - 1);
        return out;
    }
    std::string out = positional(d);
    // Whole values come back from positional without a point.
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

std::string debug_list(std::span<const double> values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) out += ", ";
        out += debug(values[i]);
    }
    out += ']';
    return out;
}

void append_step(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += special(value);
        return;
    }
    // Shortest digits in scientific form, read in place: no heap text.
    char buffer[64];
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    const char* p = buffer;
    if (*p == '-') out += *p++;
    char digits[32];
    int count = 0;
    while (p != end && *p != 'e') {
        if (*p != '.') digits[count++] = *p;
        ++p;
    }
    int exponent = 0;
    if (p != end) std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    const double magnitude = std::fabs(value);
    // The same bounds as in debug, so both forms change layout at the same values.
    if (magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
        out += digits[0];
        out += '.';
        // With a single digit this appends nothing, but the point is already written: 1e16 becomes
        // 1.E16.
        out.append(digits + 1, static_cast<std::size_t>(count - 1));
        out += 'E';
        char exp_text[8];
        out.append(exp_text, std::to_chars(exp_text, exp_text + sizeof exp_text, exponent).ptr);
        return;
    }
    const int point = exponent + 1;  // value = 0.DIGITS × 10^point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out.append(digits, static_cast<std::size_t>(count));
    } else if (point < count) {
        out.append(digits, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits + point, static_cast<std::size_t>(count - point));
    } else {
        out.append(digits, static_cast<std::size_t>(count));
        out.append(static_cast<std::size_t>(point - count), '0');
        out += ".0";
    }
}

std::string step(double value) {
    std::string out;
    append_step(out, value);
    return out;
}

void append_json(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The shortest digits in scientific form, d.ddde±XX, laid out in a stack
    // buffer and appended once: model texts hold millions of numbers.
    char scientific[32];
    // The longest result has 24 characters: a sign, 17 digits, a point and an exponent such as
    // e-308.
    const char* const end =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
    char text[40];
    int n = 0;
    const char* p = scientific;
    if (*p == '-') text[n++] = *p++;
    char digits[20];
    int count = 0;
    while (*p != 'e') {
        if (*p != '.') digits[count++] = *p;
        ++p;
    }
    ++p;  // 'e'
    // The scientific form always has a sign after the e, so exactly one character is consumed
    // here, plus or minus.
    const bool negative_exponent = *p++ == '-';
    int exponent = 0;
    while (p != end) exponent = exponent * 10 + (*p++ - '0');
    if (negative_exponent) exponent = -exponent;

    auto put = [&](const char* from, int length) {
        for (int i = 0; i < length; ++i) text[n++] = from[i];
    };
    // The test is on the decimal exponent of the printed digits, not on the value. Zero has
    // exponent 0 and so needs no case of its own. At the lower end 1e-5 has point -4 and gets four
    // zeros after the point: 0.00001.
    if (exponent >= -5 && exponent <= 15) {
        const int point = exponent + 1;  // value = 0.DIGITS × 10^point
        if (point <= 0) {
            text[n++] = '0';
            text[n++] = '.';
            for (int i = 0; i < -point; ++i) text[n++] = '0';
            put(digits, count);
        } else if (point < count) {
            put(digits, point);
            text[n++] = '.';
            put(digits + point, count - point);
        } else {
            put(digits, count);
            // Zeros fill the places between the last digit and the point: 1200 has two digits and
            // point 4, so two zeros are added before the closing .0.
            for (int i = count; i < point; ++i) text[n++] = '0';
            text[n++] = '.';
            text[n++] = '0';
        }
    } else {
        text[n++] = digits[0];
        if (count > 1) {
            text[n++] = '.';
            put(digits + 1, count - 1);
        }
        text[n++] = 'e';
        text[n++] = negative_exponent ? '-' : '+';
        char exponent_text[8];
        // The sign is already written, so only the magnitude is converted. This also drops the
        // padding of the scientific form: 1e-06 becomes 1e-6.
        const char* exponent_end = std::to_chars(exponent_text, exponent_text + sizeof exponent_text, exponent < 0 ? -exponent : exponent).ptr;
        put(exponent_text, static_cast<int>(exponent_end - exponent_text));
    }
    out.append(text, static_cast<std::size_t>(n));
}

std::string json(double value) {
    std::string out;
    append_json(out, value);
    return out;
}

}  // namespace tolm::text
