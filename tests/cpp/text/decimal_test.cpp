#include "tolm/text/decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <string>

namespace tolm::text {
namespace {

struct Expected {
    bool taken = false;
    double value = 0.0;
};

// What nearest_double should give for w × 10^q: from_chars's value of the
// same decimal, wherever that is a normal finite double.
Expected from_chars_of(std::uint64_t w, int q, bool negative) {
    const std::string text = (negative ? "-" : "") + std::to_string(w) + "e" + std::to_string(q);
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return {};
    if (!std::isnormal(value)) return {};
    return {true, value};
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Ties, which must go to the even neighbour; both sides of the limits of the
// normal doubles; the powers at the ends of the table; and significands of
// every size.
TEST(NearestDouble, HardCasesMatchFromChars) {
    const struct {
        std::uint64_t w;
        int q;
    } cases[] = {
        {9007199254740993, 0},       // 2^53 + 1: a tie, to 2^53
        {9007199254740995, 0},       // a tie, to 2^53 + 4
        {90071992547409930, -1},     // the same tie with a fraction
        {900719925474099300, -2},    //
        {9007199254740993, 5},       //
        {18014398509481987, 0},      // a tie beside the next binade
        {1, 0},
        {1, 22},
        {1, 23},                     // 10^23 lies between two doubles
        {1, -22},
        {1, 308},
        {17976931348623157, 292},    // the largest double
        {17976931348623159, 292},    // beyond it: declined
        {22250738585072014, -324},   // the smallest normal double
        {22250738585072011, -324},   // a subnormal: declined
        {49406564584124654, -340},   // the smallest subnormal: declined
        {1, -342},
        {1, -343},                   // below the table: declined
        {1, 309},                    // above the doubles: declined
        {9999999999999999999ull, 0},
        {9999999999999999999ull, -325},
        {9999999999999999999ull, 288},
        {12345678901234567, -20},
        {30000000000000004, -17},
        {7, -1},
        {123, -25},
    };
    for (const auto& c : cases) {
        for (const bool negative : {false, true}) {
            SCOPED_TRACE(std::to_string(c.w) + "e" + std::to_string(c.q) + (negative ? " negated" : ""));
            const Expected want = from_chars_of(c.w, c.q, negative);
            double got = 0.25;
            const bool taken = nearest_double(c.w, c.q, negative, got);
            // Only a result outside the normal doubles may be declined here:
            // none of these products lies close enough to a boundary.
            EXPECT_EQ(taken, want.taken);
            if (taken) {
                EXPECT_EQ(bits(got), bits(want.value));
            } else {
                EXPECT_EQ(got, 0.25) << "untouched when declined";
            }
        }
    }
    double unused = 0.0;
    EXPECT_FALSE(nearest_double(0, 0, false, unused)) << "zero is the caller's";
}

// Random significands of 1 to 19 digits over the whole exponent range, and
// the shortest digits of random doubles: every value taken is from_chars's,
// bit for bit, and every normal result is taken.
TEST(NearestDouble, RandomDecimalsMatchFromChars) {
    std::mt19937_64 rng(2024);
    std::size_t declined_normal = 0, mismatches = 0;
    std::string first_mismatch;
    for (int k = 0; k < 300'000; ++k) {
        const std::uint64_t digits = rng() % 19 + 1;
        std::uint64_t w = 0;
        for (std::uint64_t d = 0; d < digits; ++d) w = w * 10 + rng() % 10;
        if (w == 0) continue;
        const int q = static_cast<int>(rng() % 700) - 360;
        const Expected want = from_chars_of(w, q, false);
        double got = 0.0;
        const bool taken = nearest_double(w, q, false, got);
        if (!taken && want.taken) ++declined_normal;
        if (taken && (!want.taken || bits(got) != bits(want.value)) && mismatches++ == 0) {
            first_mismatch = std::to_string(w) + "e" + std::to_string(q);
        }
    }
    for (int k = 0; k < 300'000; ++k) {
        const double v = std::bit_cast<double>(rng());
        if (!std::isnormal(v)) continue;
        char buffer[64];
        const char* end = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(v), std::chars_format::scientific).ptr;
        std::uint64_t w = 0;
        int q = 0;
        bool fraction = false;
        const char* p = buffer;
        for (; *p != 'e'; ++p) {
            if (*p == '.') {
                fraction = true;
                continue;
            }
            w = w * 10 + static_cast<std::uint64_t>(*p - '0');
            if (fraction) --q;
        }
        int written = 0;
        std::from_chars(p + 1 + (p[1] == '+'), end, written);
        double got = 0.0;
        if (!nearest_double(w, q + written, v < 0, got)) {
            ++declined_normal;
        } else if (bits(got) != bits(v) && mismatches++ == 0) {
            first_mismatch = std::string(static_cast<const char*>(buffer), end);
        }
    }
    EXPECT_EQ(mismatches, 0u) << "first: " << first_mismatch;
    // Products too close to a boundary for the table are declined: so rare
    // that none of these should meet one.
    EXPECT_EQ(declined_normal, 0u);
}

}  // namespace
}  // namespace tolm::text
