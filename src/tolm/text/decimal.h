// Decimal to double for the readers of numbers in text: the nearest double to
// w × 10^q for a significand w of up to 19 digits, by one 64 × 128-bit
// product with a tabled power of five (the table is built at compile time in
// decimal.cpp). Used by json_reader.cpp; results are those of a correctly
// rounded conversion such as std::from_chars.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace tolm::text {

namespace decimal_detail {

// 5^q for q from kLowestPower to kHighestPower, scaled by a power of two so
// that its highest bit is bit 127 of the pair (high, low); below 5^0 the
// reciprocal's first 128 bits, rounded up where only 128 bits are kept
// exactly, so that every product below errs on one known side.
inline constexpr int kLowestPower = -342;
inline constexpr int kHighestPower = 308;
struct Wide {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
};
extern const std::array<Wide, kHighestPower - kLowestPower + 1> kPowersOfFive;

[[gnu::always_inline]] inline Wide product(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
}

}  // namespace decimal_detail

// The double nearest to w × 10^q (ties to even), negated when `negative`, for
// w from 1 to 10^19 - 1. False, with `out` untouched, where the result is not a
// normal finite double (it underflows or overflows) or where the 192-bit
// product cannot tell the rounding: callers then take their general
// conversion, which decides those rare cases and the range errors.
[[gnu::always_inline]] inline bool nearest_double(std::uint64_t w, int q, bool negative, double& out) {
    using namespace decimal_detail;
    if (w == 0 || q < kLowestPower || q > kHighestPower) return false;
    const int zeros = std::countl_zero(w);
    w <<= zeros;
    const Wide& power = kPowersOfFive[static_cast<std::size_t>(q - kLowestPower)];
    Wide first = product(w, power.high);
    // The 55 bits kept (a mantissa, its rounding bit and one to spare) are
    // certain unless the bits below them are all ones, where a carry from
    // the low half of the power could still reach them.
    constexpr std::uint64_t kBelowKept = ~std::uint64_t{0} >> 55;
    if ((first.high & kBelowKept) == kBelowKept) {
        const Wide second = product(w, power.low);
        first.low += second.high;
        if (second.high > first.low) ++first.high;
        // Still all ones: the product may be a hair below a rounding boundary
        // that the truncated table cannot resolve, except where 5^q (or 5^-q,
        // with the table's exact reciprocal bits) fits the 128 bits.
        if (first.low == ~std::uint64_t{0} && (q < -27 || q > 55)) return false;
    }
    const int upper = static_cast<int>(first.high >> 63);
    const int shift = upper + 64 - 52 - 3;
    std::uint64_t mantissa = first.high >> shift;
    // floor(q · log2(10)) + 63, exactly for |q| ≤ 1650: the binary exponent of
    // the tabled power.
    const int binary_exponent = (((152170 + 65536) * q) >> 16) + 63;
    int biased = binary_exponent + upper - zeros + 1023;
    if (biased <= 0) return false;  // subnormal or zero: the general conversion decides
    // A product exactly halfway between two doubles rounds to the even one;
    // such ties can only arise where 5^|q| is small enough to be held exactly.
    if (first.low <= 1 && q >= -4 && q <= 23 && (mantissa & 3) == 1 && (mantissa << shift) == first.high) {
        mantissa &= ~std::uint64_t{1};
    }
    mantissa += mantissa & 1;
    mantissa >>= 1;
    if (mantissa >= (std::uint64_t{2} << 52)) {
        mantissa = std::uint64_t{1} << 52;
        ++biased;
    }
    if (biased >= 0x7FF) return false;  // beyond the doubles
    const std::uint64_t bits = (static_cast<std::uint64_t>(negative) << 63) |
                               (static_cast<std::uint64_t>(biased) << 52) | (mantissa & ((std::uint64_t{1} << 52) - 1));
    out = std::bit_cast<double>(bits);
    return true;
}

}  // namespace tolm::text
