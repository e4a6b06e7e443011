/*
 * Checks the numeric helpers at their edge values, then the LU solvers against known answers and
 * against each other. The dense heap solver is first tried on small systems worked by hand and
 * then serves as the reference for the stack and band solvers. Those comparisons run over
 * pseudo-random matrices from fixed seeds, so a failing trial number can be reproduced. A solve
 * yields an optional, and the solvers must agree on which systems are singular as well as on the
 * solutions.
 */
#include "tolm/base/numeric.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "tolm/base/dense_lu.h"
#include "tolm/base/fault.h"

namespace tolm {
namespace {

const double kInf = std::numeric_limits<double>::infinity();

TEST(TotalOrder, RanksEveryClassOfValue) {
    const double ascending[] = {-std::nan(""), -kInf, -1e300, -1.0, -5e-324, -0.0, 0.0, 5e-324, 1.0, kInf,
                                std::nan("")};
    for (std::size_t i = 0; i < std::size(ascending); ++i) {
        for (std::size_t j = 0; j < std::size(ascending); ++j) {
            EXPECT_EQ(total_order_less(ascending[i], ascending[j]), i < j) << i << " " << j;
        }
    }
}

TEST(SaturatingCast, ClampsTruncatesAndZeroesNaN) {
    struct Case {
        double value;
        std::int64_t as_i64;
        std::uint64_t as_u64;
        std::int32_t as_i32;
    };
    // The large values separate the limits of the types. 9.3e18 is above the signed 64-bit
    // maximum, about 9.22e18, but below the unsigned one, about 1.84e19, so only the signed casts
    // clamp; 1.9e19 clamps all three. -3e9 fits 64 signed bits but not 32.
    const Case cases[] = {
        {2.9, 2, 2, 2},
        {-2.9, -2, 0, -2},
        {std::nan(""), 0, 0, 0},
        {kInf, INT64_MAX, UINT64_MAX, INT32_MAX},
        {-kInf, INT64_MIN, 0, INT32_MIN},
        {9.3e18, INT64_MAX, 9300000000000000000ull, INT32_MAX},
        {1.9e19, INT64_MAX, UINT64_MAX, INT32_MAX},
        {-3e9, -3000000000, 0, INT32_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(saturating_cast<std::int64_t>(c.value), c.as_i64);
        EXPECT_EQ(saturating_cast<std::uint64_t>(c.value), c.as_u64);
        EXPECT_EQ(saturating_cast<std::int32_t>(c.value), c.as_i32);
    }
}

TEST(CheckedIndex, StopsWithTheFixedText) {
    // For length 3, index 2 is the last valid one and is returned unchanged; index 3 is the first
    // to be refused.
    EXPECT_EQ(checked_index(3, 2), 2u);
    try {
        checked_index(3, 3);
        FAIL();
    } catch (const KernelFault& f) {
        EXPECT_STREQ(f.what(), "index out of bounds: the len is 3 but the index is 3");
    }
}

TEST(DenseLu, SolvesWithPartialPivoting) {
    // The zero in the top-left corner needs a row exchange.
    const auto lu = LuFactors::factor({0, 2, 1, 1, 1, 1, 2, 1, 3}, 3);
    // The rows are (0, 2, 1), (1, 1, 1) and (2, 1, 3), so x = (1, 1, 3) gives 2 + 3 = 5, 1 + 1 + 3
    // = 5 and 2 + 1 + 9 = 12.
    const auto x = lu.solve(std::vector<double>{5, 5, 12});
    ASSERT_TRUE(x.has_value());
    EXPECT_NEAR((*x)[0], 1.0, 1e-14);
    EXPECT_NEAR((*x)[1], 1.0, 1e-14);
    EXPECT_NEAR((*x)[2], 3.0, 1e-14);
}

TEST(DenseLu, FailsOnlyOnAnExactlyZeroPivot) {
    // The second row is twice the first. With 2 as pivot the multiplier is 0.5, and 2 - 0.5 * 4
    // leaves exactly zero.
    EXPECT_FALSE(LuFactors::factor({1, 2, 2, 4}, 2).solve(std::vector<double>{1, 2}).has_value());
    // The first column is all zeros, so no row exchange can supply a pivot.
    EXPECT_FALSE(LuFactors::factor({0, 0, 0, 1}, 2).solve(std::vector<double>{1, 2}).has_value());
    // Nearly singular is still solved: there is no condition test.
    EXPECT_TRUE(LuFactors::factor({1, 2, 2, 4 + 1e-15}, 2).solve(std::vector<double>{1, 2}).has_value());
}

// The stack solve must give LuFactors' bits, singular systems included, since
// callers switch between the two without changing their results.
template <std::size_t N>
void expect_small_lu_matches_dense(std::uint64_t seed) {
    std::uint64_t state = seed;
    // Each draw is an integer from -3 to 3, either kept or scaled by 0.37. The scaled values bring
    // in rounding, so a change in the order of operations can show in the last bits.
    auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Small integers make exact ties and zero pivots common.
        return static_cast<double>(static_cast<int>((state >> 33) % 7) - 3) * ((state >> 20) % 2 ? 1.0 : 0.37);
    };
    for (int trial = 0; trial < 2000; ++trial) {
        std::array<double, N * N> a{};
        std::array<double, N> b{};
        for (double& v : a) v = next();
        for (double& v : b) v = next();
        const auto dense = LuFactors::factor(std::vector<double>(a.begin(), a.end()), N).solve(b);
        const auto small = solve_small_lu<N>(a, b);
        // An assertion rather than an expectation, because the code below dereferences both
        // results once the dense one is known to exist.
        ASSERT_EQ(dense.has_value(), small.has_value()) << "trial " << trial;
        if (!dense) continue;
        // Comparing bit patterns also tells -0.0 from 0.0, which == would not.
        for (std::size_t i = 0; i < N; ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>((*dense)[i]), std::bit_cast<std::uint64_t>((*small)[i]));
    }
}

TEST(DenseLu, StackSolveGivesTheSameBitsAsTheHeapSolve) {
    expect_small_lu_matches_dense<2>(1);
    expect_small_lu_matches_dense<3>(2);
    expect_small_lu_matches_dense<4>(3);
}

// The band solve must give LuFactors' values on the same matrix: the pivot
// search sees the same columns, and nothing outside the widened band
// changes a value. Only the sign of a zero result may differ.
TEST(DenseLu, BandSolveGivesTheDenseSolvesValues) {
    std::uint64_t state = 7;
    auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(static_cast<int>((state >> 33) % 7) - 3) * ((state >> 20) % 2 ? 1.0 : 0.37);
    };
    int solved = 0, singular = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        // The size cycles fastest, then the lower width, then the upper, so 192 trials cover each
        // combination of sizes 1 to 12 and widths 0 to 3. Trial 61, for example, has n = 2, lower
        // = 1 and upper = 1. Widths may exceed what a small matrix can hold.
        const std::size_t n = 1 + static_cast<std::size_t>(trial % 12);
        const std::size_t lower = static_cast<std::size_t>(trial / 12 % 4), upper = static_cast<std::size_t>(trial / 48 % 4);
        std::vector<double> dense(n * n, 0.0);
        BandedLuFactors::Matrix band(n, lower, upper);
        // Fills only the band and leaves the rest of the dense copy zero. With n = 12, lower = 1
        // and upper = 2, row 3 gets columns 2 to 5. The start is tested before subtracting because
        // an unsigned i - lower would wrap in the first rows.
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i >= lower ? i - lower : 0; j < n && j <= i + upper; ++j) {
                const double v = next();
                dense[i * n + j] = v;
                band.set(i, j, v);
            }
        std::vector<double> b(n);
        for (double& v : b) v = next();
        const auto expected = LuFactors::factor(dense, n).solve(b);
        const auto got = BandedLuFactors::factor(std::move(band)).solve(b);
        ASSERT_EQ(expected.has_value(), got.has_value()) << "trial " << trial;
        if (!expected) {
            ++singular;
            continue;
        }
        ++solved;
        for (std::size_t i = 0; i < n; ++i) {
            const double e = (*expected)[i], g = (*got)[i];
            // Equal bits pass, and so do two zeros of different sign; other differences fail, even
            // in the last bit.
            EXPECT_TRUE(std::bit_cast<std::uint64_t>(e) == std::bit_cast<std::uint64_t>(g) || (e == 0.0 && g == 0.0))
                << "trial " << trial << ", " << e << " against " << g;
        }
    }
    // Both kinds occur often enough to matter.
    EXPECT_GT(solved, 1000);
    EXPECT_GT(singular, 100);
}

}  // namespace
}  // namespace tolm
