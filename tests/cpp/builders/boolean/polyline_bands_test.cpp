// The bands over a face's (u, v) polygon: a polyline's even-odd test read
// through them answers as the whole polyline does.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "tolm/builders/boolean/polyline_bands.h"
#include "tolm/builders/faces/support.h"

namespace tolm::polyline_bands_test {
namespace {

// A comb: teeth along the top whose tips and roots share their v with many
// other vertices (the half-open rule decides each tie), a flat run along the
// bottom and one spike that rises above every tooth.
std::vector<Point2> comb(int teeth) {
    std::vector<Point2> points{{0, 0}, {2.0 * teeth, 0}, {2.0 * teeth, 1}};
    for (int i = teeth - 1; i >= 0; --i) {
        points.push_back({2.0 * i + 1.5, 1});
        points.push_back({2.0 * i + 1.5, i == teeth / 2 ? 5.0 : 2.0});
        points.push_back({2.0 * i + 0.5, 2});
        points.push_back({2.0 * i + 0.5, 1});
    }
    points.push_back({0, 1});
    return points;
}

TEST(PolylineBandsTest, ACombsBandsCountCrossingsAsItsWholePolyline) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::vector<Point2> polyline = comb(20);
    const auto bands = PolylineBands::of(polyline);
    ASSERT_TRUE(bands.has_value());
    std::size_t inside = 0;
    for (int i = -4; i <= 170; ++i) {
        for (const double v : {-1.0, 0.0, 0.5, 1.0, 1.5, 2.0, 2.0 + 1e-12, 3.0, 5.0, 6.0, nan, inf, -inf}) {
            const Point2 p{0.25 * i, v};
            EXPECT_EQ(bands->inside(polyline, p), inside_polyline(polyline, p)) << p.x << ", " << p.y;
            inside += inside_polyline(polyline, p) ? 1 : 0;
        }
    }
    EXPECT_GT(inside, 50u);

    // A short polyline is read whole, and so is one whose every segment
    // runs at one v.
    EXPECT_FALSE(PolylineBands::of(comb(1)).has_value());
    std::vector<Point2> flat;
    for (int i = 0; i < 40; ++i) flat.push_back({static_cast<double>(i), 3.0});
    EXPECT_FALSE(PolylineBands::of(flat).has_value());

    // A point that is not a number gives any segment's test its answer.
    std::vector<Point2> broken = polyline;
    broken[5] = {nan, nan};
    const auto broken_bands = PolylineBands::of(broken);
    ASSERT_TRUE(broken_bands.has_value());
    for (int i = -4; i <= 170; ++i)
        for (const double v : {0.5, 1.5, 1.75, 3.0}) {
            const Point2 p{0.25 * i, v};
            EXPECT_EQ(broken_bands->inside(broken, p), inside_polyline(broken, p)) << p.x << ", " << p.y;
        }
}

}  // namespace
}  // namespace tolm::polyline_bands_test
