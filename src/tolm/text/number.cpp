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
    if (p != end) std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    out.point = exponent + 1;
    return out;
}

std::string special(double value) {
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-inf" : "inf";
}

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
    if (magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
        std::string out = d.negative ? "-" : "";
        out += d.digits[0];
        if (d.digits.size() > 1) {
            out += '.';
            out.append(d.digits, 1);
        }
        out += 'e';
        out += std::to_string(d.point - 1);
        return out;
    }
    std::string out = positional(d);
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

}  // namespace tolm::text
