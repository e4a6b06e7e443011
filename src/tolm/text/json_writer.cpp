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

}  // namespace

void JsonWriter::unsigned_integer(std::uint64_t value) {
    char buffer[20];  // 2^64 - 1 has 20 digits
    char* p = buffer + sizeof buffer;
    while (value >= 100) {
        const auto pair = static_cast<std::size_t>(value % 100) * 2;
        value /= 100;
        *--p = kDigitPairs[pair + 1];
        *--p = kDigitPairs[pair];
    }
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
    if (!std::isfinite(value)) non_finite_ = true;
    append_json(out_, value);
}

void JsonWriter::member_name(std::string_view name) {
    out_.push_back('"');
    out_.append(name);
    out_.append("\":", 2);
}

}  // namespace tolm::text
