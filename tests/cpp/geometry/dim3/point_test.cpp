#include "tolm/geometry/dim3/point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "special_values.h"

namespace tolm {
namespace {

constexpr double kLargestDouble = std::numeric_limits<double>::max();

// Lengths whose squares leave the normal doubles: the plain root would give
// inf above about 1.3e154 and 0 below about 1.5e-154.
TEST(VectorLength, KeepsLengthsWhoseSquaresOverflowOrUnderflow) {
    struct Case {
        const char* name;
        Vector v;
        double length;
    };
    const Case cases[] = {
        {"ordinary", {3, 4, 0}, 5},
        {"beyond 1e154", {3e200, 0, 4e200}, 5e200},
        {"one large coordinate", {0, 0, 1e155}, 1e155},
        {"below 1e-154", {0, 3e-200, 4e-200}, 5e-200},
        {"subnormal", {5e-324, 0, 0}, 5e-324},
        {"zero", {0, -0.0, 0}, 0},
        {"largest double", {kLargestDouble, 0, 0}, kLargestDouble},
        // Lengths beyond the doubles stay infinite: there is nothing to keep.
        {"beyond the largest double", {kLargestDouble, kLargestDouble, 0}, kInf},
        {"infinite", {1, -kInf, 0}, kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double length = c.v.length();
        if (std::isinf(c.length)) {
            EXPECT_EQ(length, c.length);
        } else {
            EXPECT_NEAR(length, c.length, 4e-16 * c.length);
        }
        // The distance between points is the same length.
        EXPECT_EQ(Point{}.distance_to(to_point(c.v)), length);
    }
    EXPECT_TRUE(std::isnan((Vector{kNaN, 1e200, 0}).length()));
    EXPECT_TRUE(std::isnan((Vector{kNaN, kInf, 0}).length()));
    // Ordinary lengths are the plain root, bit for bit.
    const Vector v{0.1, 0.2, 0.3};
    EXPECT_EQ(v.length(), std::sqrt(0.1 * 0.1 + 0.2 * 0.2 + 0.3 * 0.3));
}

TEST(UnitVector, OfLengthsBeyondTheSquares) {
    for (const Vector& v : {Vector{3e200, 0, 4e200}, Vector{0, 3e-200, 4e-200}, Vector{1e300, 1e300, 1e300}}) {
        const Vector u = unit_vector(v);
        EXPECT_NEAR(u.length(), 1.0, 1e-15) << debug_text(v);
        EXPECT_NEAR(u.dot(unit_vector(v / 1e100)), 1.0, 1e-15) << debug_text(v);
    }
}

}  // namespace
}  // namespace tolm
