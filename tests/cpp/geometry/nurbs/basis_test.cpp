/*
 * Checks knot vectors, span search and B-spline basis functions against hand-worked values and
 * slower independent computations. A knot vector and a degree p fix n, the index of the last
 * control point, as the knot count less p + 2. find_knot_span turns a parameter into a span, and
 * the basis routines take that same span and return rows of p + 1 entries, where entry j belongs
 * to function span - p + j. The loops therefore look up the span before they evaluate.
 */
#include "tolm/geometry/nurbs/basis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "geometry/nurbs/evaluation_reference.h"
#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/nurbs/knots.h"

namespace tolm {
namespace {

using E = NurbsError;

TEST(KnotVector, Validation) {
    struct Case {
        std::vector<double> knots;
        std::optional<NurbsError> error;
    };
    // NaN and infinity need a check of their own: {0, 1, INFINITY} is sorted, and NaN compares
    // false with both neighbours, so a search for a decreasing pair would reject neither.
    const Case cases[] = {
        {{}, E::EmptyKnotVector{}},
        {{0, 0, 1, 0.5}, E::UnsortedKnots{}},
        {{0, 0, 0, 1, 1, 1}, std::nullopt},
        {{0, std::nan(""), 1}, E::NonFiniteData{"knots"}},
        {{0, 1, INFINITY}, E::NonFiniteData{"knots"}},
        {{-INFINITY, 0, 1}, E::NonFiniteData{"knots"}},
    };
    for (const auto& c : cases) {
        auto got = KnotVector::try_new(c.knots);
        if (c.error) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), *c.error);
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->as_vector(), c.knots);
        }
    }
}

TEST(KnotVector, Averaged) {
    const std::vector<double> params{0, 0.25, 0.5, 1};
    // An interior knot is the mean of p consecutive parameters, starting after the first: (0.25 +
    // 0.5) / 2 = 0.375. The end parameters are repeated p + 1 = 3 times, which gives 4 + 2 + 1 = 7
    // knots.
    auto knots = KnotVector::averaged(params, 2);
    ASSERT_TRUE(knots.has_value());
    EXPECT_EQ(knots->as_vector(), (std::vector<double>{0, 0, 0, 0.375, 1, 1, 1}));

    const std::vector<double> three{0, 0.5, 1};
    EXPECT_EQ(KnotVector::averaged(three, 4).error(), NurbsError(E::InsufficientInterpolationPoints{5, 3}));
    const std::vector<double> descending{1, 0.5, 0};
    EXPECT_EQ(KnotVector::averaged(descending, 1).error(), NurbsError(E::UnsortedKnots{}));
    const std::vector<double> with_nan{0, std::nan(""), 1};
    EXPECT_EQ(KnotVector::averaged(with_nan, 1).error(), NurbsError(E::NonFiniteData{"knots"}));
}

TEST(KnotVector, DomainOfTooShortAVectorIsAnInvariantStop) {
    const auto knots = *KnotVector::try_new({0, 1});
    // The domain runs from knot p to the knot p places before the last. With two knots, degree 0
    // gives [0, 1], while degree 2 would need a knot at index 2, past the end of the vector, so
    // the call throws.
    EXPECT_EQ(knots.domain(0), (std::pair<double, double>{0, 1}));
    EXPECT_THROW(knots.domain(2), KernelFault);
}

TEST(FindKnotSpan, EndRulesAndMultipleKnots) {
    struct Case {
        std::vector<double> knots;
        std::size_t n, p;
        double u;
        std::size_t span;
    };
    // The span is the index i with U[i] <= u < U[i + 1], held between p and n. At the end u = 2 no
    // half-open span contains u, so the last non-empty one, 3, is taken; u = 1 on the double knot
    // gives 4, past both copies; 5 and -1 count as the nearer domain end.
    const Case cases[] = {
        {{0, 0, 0, 1, 2, 2, 2}, 3, 2, 2.0, 3},
        {{0, 0, 0, 1, 2, 2, 2}, 3, 2, 5.0, 3},
        {{0, 0, 0, 1, 2, 2, 2}, 3, 2, -1.0, 2},
        {{0, 0, 0, 1, 2, 2, 2}, 3, 2, 1.0, 3},
        {{0, 0, 0, 1, 2, 2, 2}, 3, 2, 0.999, 2},
        {{0, 0, 0, 1, 1, 2, 2, 2}, 4, 2, 1.0, 4},
        {{0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4}, 6, 3, 2.5, 5},
        // A domain end on a repeated knot takes the nearest non-empty span.
        {{0, 1, 1, 1, 2, 3, 4}, 3, 2, 1.0, 3},
        {{0, 1, 1, 1, 2, 3, 4}, 3, 2, 0.5, 3},
        {{0, 1, 2, 3, 3, 3, 4}, 3, 2, 3.0, 2},
        {{0, 1, 2, 3, 3, 3, 4}, 3, 2, 3.5, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_knot_span(c.knots, c.n, c.p, c.u), c.span) << c.u;
    }
}

// Cox–de Boor recursion, the textbook definition, for checking the fast path.
double reference_basis(const std::vector<double>& U, std::size_t i, std::size_t p, double u) {
    // The intervals are half-open, so at the last knot every degree-0 function is 0 and the
    // recursion gives 0 there. It can stand as a reference only for parameters below the domain
    // end.
    if (p == 0) return (U[i] <= u && u < U[i + 1]) ? 1.0 : 0.0;
    double value = 0.0;
    // Repeated knots can make a denominator 0; the term is then left out, the usual 0/0 = 0 rule.
    if (U[i + p] != U[i]) value += (u - U[i]) / (U[i + p] - U[i]) * reference_basis(U, i, p - 1, u);
    if (U[i + p + 1] != U[i + 1])
        value += (U[i + p + 1] - u) / (U[i + p + 1] - U[i + 1]) * reference_basis(U, i + 1, p - 1, u);
    return value;
}

TEST(BasisFunctions, PartitionOfUnityAndAgreementWithTheRecursion) {
    const std::vector<std::vector<double>> vectors{
        {0, 0, 0, 1, 2, 2, 2},
        {0, 0, 0, 0, 0.3, 0.3, 0.7, 1, 1, 1, 1},
        // Degree 9: the buffers outgrow their inline room.
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    };
    const std::size_t degrees[] = {2, 3, 9};
    for (std::size_t v = 0; v < vectors.size(); ++v) {
        const auto& U = vectors[v];
        const std::size_t p = degrees[v];
        const std::size_t n = U.size() - p - 2;
        for (double u : {U[p], U[p] + 0.013, 0.29, 0.3, 0.61, 0.999}) {
            if (u > U[n + 1]) continue;
            const std::size_t span = find_knot_span(U, n, p, u);
            const auto values = basis_functions(span, u, p, U);
            ASSERT_EQ(values.size(), p + 1);
            double sum = 0.0;
            for (std::size_t j = 0; j <= p; ++j) {
                EXPECT_GE(values[j], 0.0);
                // Only functions span - p to span can be non-zero at u. In the first vector u =
                // 0.29 has span 2, and functions 0, 1 and 2 give 0.5041, 0.45385 and 0.04205,
                // which sum to 1.
                EXPECT_NEAR(values[j], reference_basis(U, span - p + j, p, u), 1e-12);
                sum += values[j];
            }
            EXPECT_NEAR(sum, 1.0, 1e-14);
        }
    }
    const std::vector<double> clamped{0, 0, 0, 1, 2, 2, 2};
    const auto at_start = basis_functions(2, 0.0, 2, clamped);
    EXPECT_EQ(std::vector<double>(at_start.begin(), at_start.end()), (std::vector<double>{1, 0, 0}));
}

TEST(BasisFunctionDerivatives, MatchFiniteDifferencesAndRowZero) {
    const std::vector<double> U{0, 0, 0, 0, 0.3, 0.7, 1, 1, 1, 1};
    const std::size_t p = 3, n = 5;
    // Each u lies well inside its span (3, 4 and 5), much further than h from a knot, so the span
    // found for u also holds for u + h and u - h.
    for (double u : {0.1, 0.45, 0.8}) {
        const std::size_t span = find_knot_span(U, n, p, u);
        const auto ders = basis_function_derivatives(span, u, p, U, 2);
        ASSERT_EQ(ders.size(), 3u);
        const auto values = basis_functions(span, u, p, U);
        const double h = 1e-6;
        const auto plus = basis_functions(span, u + h, p, U);
        const auto minus = basis_functions(span, u - h, p, U);
        double first_sum = 0.0;
        for (std::size_t j = 0; j <= p; ++j) {
            EXPECT_NEAR(ders[0][j], values[j], 1e-15);
            EXPECT_NEAR(ders[1][j], (plus[j] - minus[j]) / (2 * h), 1e-6);
            // Dividing by h * h = 1e-12 magnifies rounding of about 1e-16 to about 1e-4, so this
            // tolerance has to be looser than the one for the first derivative.
            EXPECT_NEAR(ders[2][j], (plus[j] - 2 * values[j] + minus[j]) / (h * h), 1e-3);
            first_sum += ders[1][j];
        }
        EXPECT_NEAR(first_sum, 0.0, 1e-12);
    }
}

// The table lives inline instead of in one list per row; every value must
// come out as the nested lists gave it, including degree 9 (on the heap).
TEST(BasisFunctionDerivatives, InlineTableMatchesTheNestedListsBitForBit) {
    auto cases = testing::knot_table();
    cases.push_back({"degree 9", 9, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}});
    for (const testing::KnotCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t p = c.degree;
        const std::size_t n = c.knots.size() - p - 2;
        const NurbsCurve curve = testing::table_curve(c, false);
        for (double u : testing::table_parameters(curve)) {
            const std::size_t span = find_knot_span(c.knots, n, p, u);
            for (std::size_t order = 0; order <= std::min<std::size_t>(p, 2); ++order) {
                const BasisDerivatives ders = basis_function_derivatives(span, u, p, c.knots, order);
                const auto expected = testing::reference_basis_derivatives(span, u, p, c.knots, order);
                ASSERT_EQ(ders.size(), order + 1);
                for (std::size_t k = 0; k <= order; ++k) {
                    ASSERT_EQ(ders[k].size(), p + 1);
                    // Comparing bit patterns is stricter than ==: 0.0 and -0.0 count as different,
                    // and NaNs match only if their bits do.
                    for (std::size_t j = 0; j <= p; ++j)
                        EXPECT_EQ(testing::bits(ders[k][j]), testing::bits(expected[k][j])) << u << " " << k << " " << j;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tolm
