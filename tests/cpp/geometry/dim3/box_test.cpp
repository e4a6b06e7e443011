/*
 * Checks how oriented boxes are fitted to points, tested against each other and read back as
 * corners. The fitting tests build points from a known frame and side lengths, fit a box, and
 * compare it with what went in. Two kinds of "no box" are kept apart: an empty control net
 * succeeds and holds an absent box, while a net that cannot be bounded gives an error. The
 * intersection tests mostly build boxes directly, so their expected answers do not depend on the
 * fitting.
 */
#include "tolm/geometry/dim3/box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tolm/base/fault.h"
#include "special_values.h"
#include "geometry/dim3/curve_fixtures.h"

namespace tolm {
namespace {

using testing::expect_near;

// The result is dereferenced unchecked, so `p` must be finite; a non-finite point has no box.
OrientedBox point_box(Point p) { return *OrientedBox::from_points(std::vector<Point>{p}); }

// Sides are full lengths and the frame origin is the middle: centre (1, 2, 3) with sides 2, 4, 6
// spans 0 to 2, 0 to 4 and 0 to 6.
OrientedBox axis_box(Point centre, double sx, double sy, double sz) {
    return OrientedBox{{sx, sy, sz}, Frame{centre, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

// The eight corners of a box with sides (a, b, c) placed by `frame`.
std::vector<Point> box_corners(const Frame& frame, double a, double b, double c) {
    std::vector<Point> out;
    for (double x : {-a / 2, a / 2})
        for (double y : {-b / 2, b / 2})
            for (double z : {-c / 2, c / 2}) out.push_back(frame.point_at(x, y, z));
    return out;
}

TEST(OrientedBox, FromPointsEmptyAndSingle) {
    EXPECT_FALSE(OrientedBox::from_points({}).has_value());
    const OrientedBox one = point_box({1, 2, 3});
    EXPECT_EQ(one.side_lengths, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(one.frame, (Frame{{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
}

TEST(OrientedBox, FromPointsRecoversABoxInAnyOrientation) {
    const Frame placements[] = {
        Frame::world(),
        Frame::new_({1, -2, 3}, Vector{1, 1, 0}, Vector{-1, 1, 1}),
        Frame::new_({-5, 0.5, 2}, Vector{0.2, -0.3, 0.9}, Vector{0.9, 0.6, 0.0}),
    };
    for (const Frame& f : placements) {
        SCOPED_TRACE(debug_text(f.origin));
        const auto box = OrientedBox::from_points(box_corners(f, 6.0, 3.0, 1.0));
        ASSERT_TRUE(box.has_value());
        EXPECT_NEAR(box->side_lengths[0], 6.0, 1e-9);
        EXPECT_NEAR(box->side_lengths[1], 3.0, 1e-9);
        EXPECT_NEAR(box->side_lengths[2], 1.0, 1e-9);
        expect_near(box->frame.origin, f.origin, 1e-9);
        // The largest spread lies along the box's x axis.
        EXPECT_NEAR(std::fabs(box->frame.x_dir.dot(f.x_dir)), 1.0, 1e-9);
    }
}

// The side lengths are not compared with 2, because they depend on the axes chosen. Each corner is
// instead projected on the box's own axes and must lie within half a side, plus rounding.
TEST(OrientedBox, CubeKeepsWhateverAxesTheSolverGives) {
    const auto box = OrientedBox::from_points(box_corners(Frame::world(), 2.0, 2.0, 2.0));
    ASSERT_TRUE(box.has_value());
    // A triple eigenvalue: any orthonormal axes; the box still holds every corner.
    const auto corners = OrientedBox::corners(box);
    for (const Point& c : box_corners(Frame::world(), 2.0, 2.0, 2.0)) {
        const Vector d = c - box->frame.origin;
        EXPECT_LE(std::fabs(d.dot(box->frame.x_dir)), box->side_lengths[0] / 2 + 1e-9);
        EXPECT_LE(std::fabs(d.dot(box->frame.y_dir)), box->side_lengths[1] / 2 + 1e-9);
        EXPECT_LE(std::fabs(d.dot(box->frame.z_dir)), box->side_lengths[2] / 2 + 1e-9);
    }
    EXPECT_TRUE(corners.has_value());
}

// A zero weight or any non-finite coordinate used to reach the frame check of
// the principal axes and stop the process; such a set has no box.
TEST(OrientedBox, NonFiniteCoordinatesGiveNoBox) {
    const std::vector<std::vector<Point>> sets = {
        {{0, 0, 0}, {1, kNaN, 0}},
        {{0, 0, 0}, {kInf, 0, 0}, {1, 1, 1}},
        {{-kInf, 0, 0}},
        {{kNaN, kNaN, kNaN}},
    };
    for (const auto& points : sets) EXPECT_FALSE(OrientedBox::from_points(points).has_value());

    const std::vector<HomogeneousPoint> zero_weight = {{0, 0, 0, 1}, {1, 1, 1, 0}, {2, 0, 1, 1}};
    EXPECT_FALSE(OrientedBox::from_homogeneous_points(zero_weight).has_value());
    // The whole result is compared, so an absent box, which is the answer for an empty net, would
    // not pass here.
    EXPECT_EQ(control_points_box(zero_weight), BoundingBox(std::unexpected(CannotBound{})));
}

// Squaring 1e300 exceeds the largest double, about 1.8e308, but the extent 1e300 - (-1e300) =
// 2e300 is still finite.
TEST(OrientedBox, HugeCoordinatesStillGetABox) {
    // The covariance of these overflows; the world axes bound them instead.
    const std::vector<Point> points = {{-1e300, 0, 0}, {1e300, 1, 0}, {0, 0, 1e300}};
    const auto box = OrientedBox::from_points(points);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->frame.x_dir, (Vector{1, 0, 0}));
    EXPECT_EQ(box->side_lengths[0], 2e300);
}

TEST(OrientedBox, FitInFrameIgnoresNaNAndKeepsTheAxes) {
    const Frame f = Frame::new_({1, 1, 1}, Vector{0, 1, 0}, Vector{0, 0, 1});
    // The NaN makes every local coordinate of the third point NaN (NaN·0 is NaN).
    const std::vector<Point> points = {{1, 0, 0}, {3, 4, 2}, {kNaN, 10, 0}};
    // The first two points have local coordinates (-1, -1, 0) and (3, 1, 2), so the sides are 4,
    // 2, 2. The local middle (1, 0, 1) maps to (2, 2, 1) in the world: the box's origin moves
    // while its axes stay. Had the third point's y of 10 counted, the first side would be longer.
    const OrientedBox box = OrientedBox::fit_in_frame(points, f);
    // Local coordinates along (y, z, x) of the frame.
    EXPECT_EQ(box.side_lengths, (std::array<double, 3>{4, 2, 2}));
    EXPECT_EQ(box.frame.x_dir, f.x_dir);
    EXPECT_EQ(box.frame.y_dir, f.y_dir);
    expect_near(box.frame.origin, {2, 2, 1}, 1e-15);

    // The x and y directions coincide. The `try_` form returns this as an error, the plain form
    // throws it as a fault.
    const Frame broken{{}, {1, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    EXPECT_EQ(OrientedBox::try_fit_in_frame(points, broken).error(), FrameError::ParallelDirections);
    EXPECT_THROW(OrientedBox::fit_in_frame(points, broken), KernelFault);
}

TEST(OrientedBox, Intersects) {
    struct Case {
        const char* name;
        std::optional<OrientedBox> a, b;
        double margin;
        bool expected;
    };
    const OrientedBox unit = axis_box({0, 0, 0}, 1, 1, 1);
    // The centres are √2 ≈ 1.414 apart along the diagonal, where the unit cube reaches 0.707. A
    // turned box of side 1 adds 0.5, giving 1.207 and a gap; side 2 adds 1, giving 1.707 and an
    // overlap. On the world x and y axes even the smaller one overlaps the cube.
    const Frame turned = Frame::new_({1, 1, 0}, Vector{1, 1, 0}, Vector{-1, 1, 0});
    const Case cases[] = {
        {"absent first", std::nullopt, unit, 1.0, false},
        {"absent second", unit, std::nullopt, 1.0, false},
        {"equal single points", point_box({1, 1, 1}), point_box({1, 1, 1}), 0.0, true},
        {"points 0.9 apart, margin 0.5", point_box({0, 0, 0}), point_box({0.9, 0, 0}), 0.5, true},
        {"points 1.1 apart, margin 0.5", point_box({0, 0, 0}), point_box({1.1, 0, 0}), 0.5, false},
        {"negative margin counts as 0", point_box({0, 0, 0}), point_box({0, 0, 0}), -1.0, true},
        {"negative margin never shrinks", unit, axis_box({1, 0, 0}, 1, 1, 1), -0.5, true},
        {"NaN margin counts as 0", unit, axis_box({1.5, 0, 0}, 1, 1, 1), kNaN, false},
        {"cubes touching on a face", unit, axis_box({1, 0, 0}, 1, 1, 1), 0.0, true},
        {"cubes 1e-12 apart", unit, axis_box({1 + 1e-12, 0, 0}, 1, 1, 1), 0.0, false},
        {"turned box apart across a diagonal", unit, OrientedBox{{1, 1, 1}, turned}, 0.0, false},
        {"turned box overlapping", unit, OrientedBox{{2, 1, 1}, turned}, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OrientedBox::intersects(c.a, c.b, c.margin), c.expected);
        // Swapping the boxes must not change the answer.
        EXPECT_EQ(OrientedBox::intersects(c.b, c.a, c.margin), c.expected);
    }
}

TEST(OrientedBox, EdgeEdgeSeparationNeedsTheCrossAxes) {
    // Two long thin boxes crossing over each other at right angles, one above
    // the other: only an edge-cross-edge axis separates them once both are
    // tilted so that no face axis does.
    const Frame a = Frame::new_({0, 0, 0}, Vector{1, 0, 1}, Vector{0, 1, 0});
    const Frame b = Frame::new_({0, 0, 1.2}, Vector{0, 1, 1}, Vector{1, 0, 0});
    const OrientedBox box_a{{4, 0.2, 0.2}, a};
    const OrientedBox box_b{{4, 0.2, 0.2}, b};
    // Along the cross product of the two long axes, (-1, -1, 1)/√3, the centres are 1.2/√3 ≈ 0.69
    // apart and the boxes reach about 0.14 each. The gap of about 0.41 is closed by the margin of
    // 0.6 below.
    EXPECT_FALSE(OrientedBox::intersects(box_a, box_b, 0.0));
    EXPECT_TRUE(OrientedBox::intersects(box_a, box_b, 0.6));
}

// The index works as three bits: 4 selects the high x side, 2 the high y side and 1 the high z
// side, so z changes fastest.
TEST(OrientedBox, CornersInTheirOrder) {
    EXPECT_FALSE(OrientedBox::corners(std::nullopt).has_value());
    const auto corners = OrientedBox::corners(axis_box({1, 2, 3}, 2, 4, 6));
    ASSERT_TRUE(corners.has_value());
    EXPECT_EQ((*corners)[0], (Point{0, 0, 0}));
    EXPECT_EQ((*corners)[1], (Point{0, 0, 6}));
    EXPECT_EQ((*corners)[2], (Point{0, 4, 0}));
    EXPECT_EQ((*corners)[4], (Point{2, 0, 0}));
    EXPECT_EQ((*corners)[7], (Point{2, 4, 6}));
}

TEST(ControlPointsBox, WeightsAndEmptyNets) {
    EXPECT_EQ(control_points_box({}), BoundingBox(std::optional<OrientedBox>{}));
    struct Case {
        const char* name;
        double weight;
    };
    // A negative weight is refused although it is finite: with mixed signs a rational curve can
    // leave the hull of its control points, so a box around them would not bound it.
    for (const Case c : {Case{"zero", 0.0}, Case{"negative", -1.0}, Case{"infinite", kInf}, Case{"NaN", kNaN}}) {
        SCOPED_TRACE(c.name);
        const std::vector<HomogeneousPoint> points = {{0, 0, 0, 1}, {1, 0, 0, c.weight}};
        EXPECT_FALSE(control_points_box(points).has_value());
    }
    // A finite weight with an infinite homogeneous coordinate.
    const std::vector<HomogeneousPoint> overflowing = {{0, 0, 0, 1}, {kInf, 0, 0, 2}};
    EXPECT_FALSE(control_points_box(overflowing).has_value());

    // Weighted points are divided out before bounding.
    const std::vector<HomogeneousPoint> weighted = {{0, 0, 0, 2}, {4, 0, 0, 2}};
    const auto box = control_points_box(weighted);
    // The outer check is for an error, the inner one for an absent box; both must pass before the
    // double dereference below.
    ASSERT_TRUE(box.has_value() && box->has_value());
    // The second point is (4, 0, 0)/2 = (2, 0, 0); without the division the side would be 4.
    EXPECT_NEAR((*box)->side_lengths[0], 2.0, 1e-12);
    expect_near((*box)->frame.origin, {1, 0, 0}, 1e-12);
}

}  // namespace
}  // namespace tolm
