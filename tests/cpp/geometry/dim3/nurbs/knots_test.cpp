/*
 * Builds the knot vector of a single Bezier segment over [a, b] from a table whose rows hold
 * either the expected knots or the expected error.
 */
#include "tolm/geometry/dim3/nurbs/knots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace tolm {
namespace {

using E = NurbsError;

TEST(KnotVector, Bezier) {
    struct Case {
        std::size_t degree;
        double a, b;
        std::optional<std::vector<double>> knots;
        std::optional<NurbsError> error;
    };
    // Each end is repeated degree + 1 times, so degree 3 gives eight knots. Equal ends are
    // accepted, as with 4 and 4, while b below a is refused.
    const Case cases[] = {
        {1, 0, 1, std::vector<double>{0, 0, 1, 1}, std::nullopt},
        {3, -2, 0.5, std::vector<double>{-2, -2, -2, -2, 0.5, 0.5, 0.5, 0.5}, std::nullopt},
        {0, 4, 4, std::vector<double>{4, 4}, std::nullopt},
        {2, 1, 0, std::nullopt, E::UnsortedKnots{}},
        {1, 0, std::nan(""), std::nullopt, E::NonFiniteData{"knots"}},
    };
    for (const auto& c : cases) {
        const auto got = KnotVector::bezier(c.degree, c.a, c.b);
        if (c.error) {
            EXPECT_EQ(got.error(), *c.error);
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->as_vector(), *c.knots);
        }
    }
}

}  // namespace
}  // namespace tolm
