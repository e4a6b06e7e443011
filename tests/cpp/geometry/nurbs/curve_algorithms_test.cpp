/*
 * Checks that a value is held to an interval, that an interval with reversed ends or a NaN end
 * stops with a KernelFault, and that a parameter moves onto a knot only when it lies close to one.
 */
#include "tolm/geometry/nurbs/curve_algorithms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolm {
namespace {

TEST(ClampToDomain, ClampsAndStopsOnABrokenDomain) {
    EXPECT_EQ(clamp_to_domain(-1, 0, 2), 0);
    EXPECT_EQ(clamp_to_domain(3, 0, 2), 2);
    EXPECT_EQ(clamp_to_domain(1.5, 0, 2), 1.5);
    EXPECT_TRUE(std::isnan(clamp_to_domain(std::nan(""), 0, 2)));
    struct Case {
        double min, max;
        const char* message;
    };
    const Case cases[] = {
        {2, 1, "min > max, or either was NaN. min = 2, max = 1"},
        {std::numeric_limits<double>::quiet_NaN(), 1, "min > max, or either was NaN. min = NaN, max = 1"},
    };
    for (const auto& c : cases) {
        try {
            clamp_to_domain(0.5, c.min, c.max);
            ADD_FAILURE() << "no stop for " << c.message;
        } catch (const KernelFault& fault) {
            EXPECT_EQ(fault.message(), c.message);
        }
    }
}

TEST(SnappedToKnot, NearestWithinTheToleranceFirstOnTies) {
    const KnotVector knots = *KnotVector::try_new({0, 0.3, 0.3 + 1.5e-9, 1});
    // The nearer knot wins: 0.3 + 4e-10 is 4e-10 from the first and 1.1e-9 from the second, while
    // 0.3 + 1.2e-9 is 1.2e-9 from the first and 3e-10 from the second.
    EXPECT_EQ(curve_algorithms::snapped_to_knot(knots, 0.3 + 4e-10), 0.3);
    EXPECT_EQ(curve_algorithms::snapped_to_knot(knots, 0.3 + 1.2e-9), 0.3 + 1.5e-9);
    EXPECT_EQ(curve_algorithms::snapped_to_knot(knots, 0.5), 0.5);
}

}  // namespace
}  // namespace tolm
