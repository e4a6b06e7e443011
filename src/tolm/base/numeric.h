// Small numeric helpers every subsystem shares: IEEE totalOrder, equality
// with NaN counted equal to NaN, and the one saturating float-to-integer
// conversion.
#pragma once

#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace tolm {

// IEEE 754 totalOrder: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
// The sign-magnitude bit pattern becomes a two's-complement key by flipping the
// magnitude bits of negative values.
inline std::int64_t total_order_key(double value) noexcept {
    auto bits = std::bit_cast<std::int64_t>(value);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

inline bool total_order_less(double a, double b) noexcept {
    return total_order_key(a) < total_order_key(b);
}

// Equal values, a NaN counted equal to a NaN: how a kept value is compared
// with a fresh computation of it, since a NaN is unequal even to itself.
inline bool equal_or_both_nan(double a, double b) noexcept {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Truncates toward zero and saturates at the target's range; NaN gives 0.
// Every conversion of a computed float into a count or index goes through here,
// so an infinite or NaN value can never be undefined behaviour.
template <std::integral Int>
Int saturating_cast(double value) noexcept {
    if (std::isnan(value)) return 0;
    constexpr auto lo = std::numeric_limits<Int>::min();
    constexpr auto hi = std::numeric_limits<Int>::max();
    // Compare against the bounds as doubles: hi may not be representable, but
    // 2^k (its successor) is, so `>=` on the successor is exact.
    constexpr double hi_successor = static_cast<double>(hi / 2 + 1) * 2.0;
    if (value <= static_cast<double>(lo)) return lo;
    if (value >= hi_successor) return hi;
    return static_cast<Int>(value);
}

}  // namespace tolm
