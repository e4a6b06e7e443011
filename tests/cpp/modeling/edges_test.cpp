/*
 * Checks the building of line, arc, helix and circle edges, each in a new model, and the splitting
 * of an edge in a model the caller owns. Accepted edges are read back through their end vertices,
 * their parameter interval and their trimmed curve, which must agree on where the edge starts,
 * which way it runs and how long it is. Refusals are compared by their exact text. The split test
 * goes on from a built line and follows the revision through a refused and then an accepted split.
 */
#include "tolm/modeling/edges.h"

#include <gtest/gtest.h>

#include <cmath>

#include "builders/fixtures.h"
#include "special_values.h"

namespace tolm {
namespace {

// Cell counts by dimension for an edge on its own: two end vertices, one edge, and one cell each
// of dimensions 2 and 3.
constexpr testing::CellCounts kOneFreeEdge{2, 1, 1, 1};

struct EdgeEndPoints {
    Point start, end;
};

// Takes the edge's stored dart as its start and crosses to the other end with alpha 0. Reversing
// that dart would swap the two points, which is how the tests notice a wrong direction. Both ends
// must have a vertex with a point.
EdgeEndPoints ends_of(const BuiltEdge& built) {
    const Model& m = built.model;
    const Dart d = m.edges().get(built.edge)->dart;
    auto point_at = [&](Dart x) {
        // The point is looked up under the representative dart of the vertex cell, so any dart of
        // the vertex leads to the same attribute.
        return m.vertex_attr_of_cell(m.topology().cell_representative(x, Dim::Zero))->point;
    };
    return {point_at(d), point_at(m.topology().alpha(Dim::Zero, d))};
}

// The tolerance is absolute and meant for points of about unit size. A NaN distance fails as well,
// since no comparison with NaN is true.
void expect_near(const Point& p, const Point& q) {
    EXPECT_LT(p.distance_to(q), 1e-12) << debug_text(p) << " " << debug_text(q);
}

TEST(LineEdgeInNewModel, RunsFromStartAtZeroToEndAtOne) {
    auto built = line_edge_in_new_model({1, 2, 3}, {4, 6, 3});
    ASSERT_TRUE(built.has_value());
    testing::expect_valid_model(built->model, kOneFreeEdge);
    EXPECT_EQ(built->model.revision(), 1u);
    // No transaction may stay open once the build has returned.
    EXPECT_EQ(built->model.transaction(), nullptr);
    // The inner parentheses keep the comma between the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(built->model.edge_interval(built->edge, Dart(0)), (Interval{0, 1}));
    // The ends differ by (3, 4, 0), so the length is exactly 5.
    EXPECT_EQ(built->model.edge_trimmed_curve(built->edge, Dart(0)).length(), 5.0);
}

TEST(ArcEdgeInNewModel, TurnsWithTheOrderOfItsAngles) {
    struct Case {
        double start_angle, end_angle;
        Point start, end;
        double length;
    };
    // The second row swaps the angles of the first: same points, same length, opposite direction.
    // The third turns 270 degrees from (1, 0, 0) to (0, -1, 0), so a build that took the shorter
    // way would give a length of π/2 instead of 3π/2.
    const Case cases[] = {
        {0, kPi / 2, {1, 0, 0}, {0, 1, 0}, kPi / 2},
        {kPi / 2, 0, {0, 1, 0}, {1, 0, 0}, kPi / 2},
        {0, 3 * kPi / 2, {1, 0, 0}, {0, -1, 0}, 3 * kPi / 2},
    };
    for (const Case& c : cases) {
        auto built = arc_edge_in_new_model(Frame::world(), 1.0, c.start_angle, c.end_angle);
        ASSERT_TRUE(built.has_value());
        testing::expect_valid_model(built->model, kOneFreeEdge);
        const EdgeEndPoints ends = ends_of(*built);
        expect_near(ends.start, c.start);
        expect_near(ends.end, c.end);
        const TrimmedCurve trimmed = built->model.edge_trimmed_curve(built->edge, Dart(0));
        EXPECT_NEAR(trimmed.length(), c.length, 1e-12);
        // Halfway along, the arc passes the angle halfway between its ends: it
        // runs from π/2 back to 0 through the first quadrant, not the long way.
        const Point middle = trimmed.curve.point_at((trimmed.interval.start + trimmed.interval.end) / 2);
        // The middle angles are π/4, π/4 and 3π/4. They lie within the range of atan2, from -π to
        // π, so they can be compared without unwrapping.
        EXPECT_NEAR(std::atan2(middle.y, middle.x), (c.start_angle + c.end_angle) / 2, 1e-12);
    }
}

TEST(EdgeInNewModel, RefusalsOfTheFourEdgeKinds) {
    // A frame and axes may hold NaN without being refused when they are made; the edge builders
    // have to catch it.
    const Frame far = Frame::new_({kNaN, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const Axis z_axis{{0, 0, 0}, {0, 0, 1}};
    const Axis no_direction{{0, 0, 0}, {kNaN, kNaN, kNaN}};
    // Holds the finished result, so the builds run while the table is filled and the loop only
    // reads their errors.
    struct Case {
        const char* message;
        EdgeBuildResult<BuiltEdge> result;
    };
    // Some rows fix the order of checks: a helix with radius 0 and a NaN start angle is refused
    // for its radius. The full turn ends about 2.4e-16 away from its start, so coincidence has to
    // be judged with a tolerance, not by equality. In the length rows the line would measure
    // 2e308, the half turn about 3.1e308 and the circle about 6.3e308, all above the largest
    // double near 1.8e308.
    const Case cases[] = {
        {"start and end points are coincident: [0.0, 0.0, 0.0] and [0.0, 0.0, 0.0]",
         line_edge_in_new_model({0, 0, 0}, {0, 0, 0})},
        {"point [NaN, 0.0, 0.0] is not finite", line_edge_in_new_model({kNaN, 0, 0}, {1, 0, 0})},
        {"point [1.0, 0.0, inf] is not finite", line_edge_in_new_model({0, 0, 0}, {1, 0, kInf})},
        {"Invalid radius: 0", arc_edge_in_new_model(Frame::world(), 0.0, 0, 1)},
        {"Invalid radius: -0", arc_edge_in_new_model(Frame::world(), -0.0, 0, 1)},
        {"Invalid radius: NaN", arc_edge_in_new_model(Frame::world(), kNaN, 0, 1)},
        // A full turn or equal angles put both ends on one point.
        {"start and end points are coincident: [1.0, 0.0, 0.0] and [1.0, 0.0, 0.0]",
         arc_edge_in_new_model(Frame::world(), 1.0, 0, 0)},
        {"start and end points are coincident: [1.0, 0.0, 0.0] and [1.0, -2.4492935982947064e-16, 0.0]",
         arc_edge_in_new_model(Frame::world(), 1.0, 0, kFullTurn)},
        {"Invalid start angle: NaN", arc_edge_in_new_model(Frame::world(), 1.0, kNaN, 1)},
        {"Invalid end angle: -inf", arc_edge_in_new_model(Frame::world(), 1.0, 0, -kInf)},
        {"point [NaN, 0.0, 0.0] is not finite", arc_edge_in_new_model(far, 1.0, 0, 1)},
        {"Invalid pitch: 0.000000001", helix_edge_in_new_model(z_axis, 1.0, 1e-9, 0, 1)},
        {"Invalid pitch: -inf", helix_edge_in_new_model(z_axis, 1.0, -kInf, 0, 1)},
        {"Invalid radius: 0", helix_edge_in_new_model(z_axis, 0.0, 1.0, kNaN, 1)},
        {"Invalid start angle: NaN", helix_edge_in_new_model(z_axis, 1.0, 1.0, kNaN, 1)},
        {"Invalid end angle: inf", helix_edge_in_new_model(z_axis, 1.0, 1.0, 0, kInf)},
        {"point [0.0, inf, 0.0] is not finite", helix_edge_in_new_model({{0, kInf, 0}, {0, 0, 1}}, 1.0, 1.0, 0, 1)},
        // An axis without a direction (its components NaN) gives no points,
        // either way round; it must not reach the frame checks.
        {"point [NaN, NaN, NaN] is not finite", helix_edge_in_new_model(no_direction, 1.0, 1.0, 0, 1)},
        {"point [NaN, NaN, NaN] is not finite", helix_edge_in_new_model(no_direction, 1.0, 1.0, 1, 0)},
        {"Invalid radius: inf", circle_edge_in_new_model(Frame::world(), kInf)},
        {"point [NaN, 0.0, 0.0] is not finite", circle_edge_in_new_model(far, 1.0)},
        // A radius that carries the points beyond the largest double.
        {"point [inf, 0.0, 0.0] is not finite",
         arc_edge_in_new_model(Frame::new_({1e308, 0, 0}, {1, 0, 0}, {0, 1, 0}), 1e308, 0, 1)},
        // Finite ends of an edge longer than the largest double.
        {"the edge from [-1e308, 0.0, 0.0] to [1e308, 0.0, 0.0] has a length that is not finite",
         line_edge_in_new_model({-1e308, 0, 0}, {1e308, 0, 0})},
        {"the edge from [1e308, 0.0, 0.0] to [-1e308, 1.2246467991473532e292, 0.0] has a length that is not finite",
         arc_edge_in_new_model(Frame::world(), 1e308, 0, kPi)},
        {"the edge from [1e308, 0.0, 0.0] to [1e308, 0.0, 0.0] has a length that is not finite",
         circle_edge_in_new_model(Frame::world(), 1e308)},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result.has_value()) << c.message;
        EXPECT_EQ(c.result.error().to_string(), c.message);
    }
}

// Lengths whose squares overflow: before they were scaled these edges had
// length NaN or inf and NaN points along them.
TEST(EdgeInNewModel, FarReachingEdgesKeepTheirLengths) {
    struct Case {
        const char* name;
        EdgeBuildResult<BuiltEdge> built;
        double length;
    };
    // Squaring 1e155 already gives 1e310, which overflows, yet the lengths themselves fit. The
    // line across two axes is a 3-4-5 triangle scaled by 1e200. In the helix the circular part,
    // about 6.28, vanishes beside the pitch, so one turn is as long as the pitch.
    const Case cases[] = {
        {"line of 1e155", line_edge_in_new_model({0, 0, 0}, {0, 0, 1e155}), 1e155},
        {"line of 5e200 across two axes", line_edge_in_new_model({0, 0, 0}, {3e200, 4e200, 0}), 5e200},
        {"line of 1.7e308", line_edge_in_new_model({-0.85e308, 0, 0}, {0.85e308, 0, 0}), 1.7e308},
        {"arc of radius 1e300", arc_edge_in_new_model(Frame::world(), 1e300, 0, 1), 1e300},
        {"helix of pitch 3.18e162", helix_edge_in_new_model({{0, 0, 0}, {0, 0, 1}}, 1, 3.18e162, 0, kFullTurn),
         3.18e162},
        {"circle of radius 1e307", circle_edge_in_new_model(Frame::world(), 1e307), kFullTurn * 1e307},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.built.has_value()) << c.built.error().to_string();
        const TrimmedCurve trimmed = c.built->model.edge_trimmed_curve(c.built->edge, Dart(0));
        // The tolerance scales with the length, because at these sizes neighbouring doubles lie
        // far more than any fixed small tolerance apart.
        EXPECT_NEAR(trimmed.length(), c.length, 1e-14 * c.length);
        const Point middle = trimmed.curve.point_at((trimmed.interval.start + trimmed.interval.end) / 2);
        EXPECT_TRUE(std::isfinite(middle.x) && std::isfinite(middle.y) && std::isfinite(middle.z))
            << debug_text(middle);
    }
    // A helix whose ends are finite but whose run is longer than any double.
    auto long_helix = helix_edge_in_new_model({{0, 0, 0}, {0, 0, 1}}, 1e308, 1, 0, 2);
    // Two radians at radius 1e308 run for about 2e308, past the largest double.
    ASSERT_FALSE(long_helix.has_value());
    EXPECT_TRUE(long_helix.error().is<EdgeBuildError::NonFiniteLength>()) << long_helix.error().diagnostic_text();
}

TEST(HelixEdgeInNewModel, OneTurnRisesOnePitchInEitherDirection) {
    const Axis axis{{1, 2, 3}, {0, 1, 0}};
    struct Case {
        double pitch, start_angle, end_angle;
    };
    // The rises are 2, -2 and -2: a negative pitch and a reversed pair of angles both send the
    // edge against the axis.
    const Case cases[] = {{2.0, 0, kFullTurn}, {-2.0, 0, kFullTurn}, {2.0, kFullTurn, 0}};
    for (const Case& c : cases) {
        auto built = helix_edge_in_new_model(axis, 0.5, c.pitch, c.start_angle, c.end_angle);
        ASSERT_TRUE(built.has_value());
        testing::expect_valid_model(built->model, kOneFreeEdge);
        const EdgeEndPoints ends = ends_of(*built);
        // Signed turns times pitch. Comparing the end with the start moved along the axis works
        // only because each case makes one whole turn, which brings the edge back to the same
        // angle.
        const double rise = (c.end_angle - c.start_angle) / kFullTurn * c.pitch;
        expect_near(ends.end, ends.start + axis.direction * rise);
        // The edge runs along its curve with increasing parameter.
        const Interval interval = built->model.edge_interval(built->edge, Dart(0));
        // This holds for the row with descending angles too, so the reversal must be in the curve
        // and not in the interval.
        EXPECT_LT(interval.start, interval.end);
        expect_near(built->model.edges().get(built->edge)->curve.point_at(interval.end), ends.end);
    }
}

TEST(SplitEdgeInOwnModel, CommitsTheSplitOrLeavesTheModelAsItWas) {
    auto built = line_edge_in_new_model({0, 0, 0}, {2, 0, 0});
    ASSERT_TRUE(built.has_value());
    Model& model = built->model;
    // Parameter 1 is the end of the line's interval from 0 to 1, so the split would leave a piece
    // of no length. The revision, the closed transaction and the cell counts below show that the
    // refusal changed nothing.
    EXPECT_EQ(split_edge_in_own_model(model, built->edge, 1.0).error().to_string(),
              "split parameter 1 is too close to an edge boundary");
    EXPECT_EQ(model.revision(), 1u);
    EXPECT_EQ(model.transaction(), nullptr);
    testing::expect_valid_model(model, kOneFreeEdge);
    // The same key is used again, which relies on the refused split having kept the edge. The
    // accepted split is one more commit and adds one vertex and one edge.
    auto outcome = split_edge_in_own_model(model, built->edge, 0.5);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(model.revision(), 2u);
    testing::expect_valid_model(model, {3, 2, 1, 1});
}

}  // namespace
}  // namespace tolm
