/*
 * Checks how a blend of one planar corner is planned and how corners are collected from a loop.
 * The planning tests build two edges or a face, obtain a BoundaryCorner, and compare the plan's
 * two trims and its connecting curve with values worked out by hand. The refusal table runs
 * corners that cannot be blended and compares the end of the error text. The last test checks the
 * dart pairing that defines a corner, for a whole loop and for a window of it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "builders/blend/planar_fixtures.h"
#include "tolm/builders/blend/corners.h"
#include "tolm/builders/blend/sections.h"

namespace tolm {
namespace corner_tests {

using testing::corner_between;
using testing::face_corner_at;
using testing::free_line;
using testing::refusal_text;

Point trimmed_start(const TrimmedCurve& c) { return c.curve.point_at(c.interval.start); }
Point trimmed_end(const TrimmedCurve& c) { return c.curve.point_at(c.interval.end); }

// A trim's point lies on its edge at its fraction in the edge's own
// direction, `distance` along the edge from the corner p, and corner_at_end
// says which end of the edge p is.
void expect_trim(const Model& model, const EdgeTrim& trim, const Point& p, double distance) {
    // Looks the edge up again because the trim is checked against the edge's own curve, taken from
    // its recorded dart, and not against the direction of the boundary.
    const EdgeAttr* record = model.edges().get(trim.edge);
    // In a helper, ASSERT returns from the helper alone; the calling test carries on.
    ASSERT_NE(record, nullptr);
    const TrimmedCurve own = model.edge_trimmed_curve(trim.edge, record->dart);
    // The fraction is a share of the parameter interval: 0 is the edge's start and 1 its end.
    const double t = own.interval.start + trim.fraction * (own.interval.end - own.interval.start);
    EXPECT_LT(own.curve.point_at(t).distance_to(trim.point), 1e-12);
    // Expects p to be one of the edge's two ends; any point away from the end counts as the start.
    EXPECT_EQ(trim.corner_at_end, trimmed_end(own).distance_to(p) < 1e-12);
    // The share of the edge between the corner and the trim point. With the corner at the end and
    // fraction 0.8 it is 0.2, which on an edge of length 1 gives the distance 0.2. Equating a
    // parameter share with a length holds for lines, whose speed is constant.
    const double kept = trim.corner_at_end ? 1.0 - trim.fraction : trim.fraction;
    EXPECT_NEAR(kept * own.length(), distance, 1e-12);
}

// The corner at (1, 0) of a unit square, the edges in boundary order or one
// of them against it, filleted and chamfered at 0.2.
TEST(PlanarCornerBlend, SquareCornerCutsBothEdgesAtTheAmount) {
    struct Case {
        const char* name;
        bool reversed_edge;
        std::uint64_t kind;
    };
    const Case cases[] = {
        {"fillet, boundary order", false, kFilletKind},
        {"chamfer, boundary order", false, kChamferKind},
        {"fillet, an edge against the boundary", true, kFilletKind},
        {"chamfer, an edge against the boundary", true, kChamferKind},
    };
    const Point p{1, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = testing::model_in_transaction();
        const EdgeKey in = free_line(model, {0, 0, 0}, p);
        // The reversed edge has the same end points but runs towards p, so its corner lies at its
        // end and the expected fraction becomes 0.8 instead of 0.2.
        const EdgeKey out = c.reversed_edge ? free_line(model, {1, 1, 0}, p) : free_line(model, p, {1, 1, 0});
        const BoundaryCorner corner = corner_between(model, in, out, p);
        auto plan = plan_planar_corner_blend(model, corner, c.kind, 0.2);
        ASSERT_TRUE(plan.has_value()) << refusal_text(plan);
        EXPECT_EQ(plan->corner, corner);
        EXPECT_EQ(plan->incoming.edge, in);
        EXPECT_EQ(plan->outgoing.edge, out);
        expect_trim(model, plan->incoming, p, 0.2);
        expect_trim(model, plan->outgoing, p, 0.2);
        // Incoming in boundary order: corner at its end, keeping 0.8 of it.
        EXPECT_TRUE(plan->incoming.corner_at_end);
        EXPECT_NEAR(plan->incoming.fraction, 0.8, 1e-12);
        EXPECT_EQ(plan->outgoing.corner_at_end, c.reversed_edge);
        EXPECT_NEAR(plan->outgoing.fraction, c.reversed_edge ? 0.8 : 0.2, 1e-12);
        // The curve runs from the incoming trim to the outgoing one, whichever way the edges
        // themselves run. At a right angle a circle of radius r touches both edges at distance r
        // from the corner, so fillet and chamfer share these end points.
        EXPECT_LT(trimmed_start(plan->curve).distance_to({0.8, 0, 0}), 1e-12);
        EXPECT_LT(trimmed_end(plan->curve).distance_to({1, 0.2, 0}), 1e-12);
        if (c.kind == kChamferKind) {
            const Line* line = plan->curve.curve.get_if<Line>();
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(plan->curve.interval, (Interval{0.0, 1.0}));
            // With the interval 0 to 1 the scale is the chord's length: sqrt(0.2² + 0.2²), about
            // 0.283.
            EXPECT_NEAR(line->scale, 0.2 * std::numbers::sqrt2, 1e-15);
        } else {
            const Circle* arc = plan->curve.curve.get_if<Circle>();
            ASSERT_NE(arc, nullptr);
            EXPECT_EQ(arc->radius, 0.2);
            // The centre lies 0.2 from both edges, y = 0 and x = 1.
            EXPECT_LT(arc->plane.origin.distance_to({0.8, 0.2, 0}), 1e-12);
            EXPECT_EQ(plan->curve.interval.start, 0.0);
            // The boundary turns by 90 degrees at the corner, and the arc turns by the same angle.
            EXPECT_NEAR(plan->curve.interval.end, std::numbers::pi / 2, 1e-12);
            // The arc turns from the incoming edge into the outgoing one.
            EXPECT_NEAR(arc->plane.z_dir.z, 1.0, 1e-15);
        }
    }
}

// A corner of a face loop: the face's plane gives the normal.
TEST(PlanarCornerBlend, FaceCornerTakesItsPlane) {
    auto face = testing::unit_square_face();
    const BoundaryCorner corner = face_corner_at(face.model, face.face, {1, 1, 0});
    EXPECT_EQ(corner.face, face.face);
    // The corner is square, so both kinds must trim each edge at exactly the amount.
    for (const std::uint64_t kind : {kFilletKind, kChamferKind}) {
        auto plan = plan_planar_corner_blend(face.model, corner, kind, 0.25);
        ASSERT_TRUE(plan.has_value()) << refusal_text(plan);
        expect_trim(face.model, plan->incoming, {1, 1, 0}, 0.25);
        expect_trim(face.model, plan->outgoing, {1, 1, 0}, 0.25);
    }
}

// A line into an arc that leaves it square: the fillet circle is tangent to
// the line and to the arc from inside or outside.
TEST(PlanarCornerBlend, LineIntoArcAtAnAngle) {
    Model model = testing::model_in_transaction();
    const EdgeKey in = free_line(model, {-1, 0, 0}, {0, 0, 0});
    // The circle about (1, 0) through the origin, leaving it along +y.
    const Frame frame = Frame::from_xz({1, 0, 0}, {-1, 0, 0}, {0, 0, -1});
    // The frame's x axis points from the centre (1, 0) to the origin and its y axis, z cross x, is
    // +y. The circle therefore starts at the origin and reaches (1, 1) after a quarter turn.
    auto out = edge_from_curve(model, {0, 0, 0}, {1, 1, 0}, Circle{frame, 1.0});
    ASSERT_TRUE(out.has_value());
    const BoundaryCorner corner = corner_between(model, in, *out, {0, 0, 0});
    auto plan = plan_planar_corner_blend(model, corner, kFilletKind, 0.1);
    ASSERT_TRUE(plan.has_value()) << refusal_text(plan);
    const Circle* arc = plan->curve.curve.get_if<Circle>();
    ASSERT_NE(arc, nullptr);
    const Point c = arc->plane.origin;
    EXPECT_NEAR(c.y, 0.1, 1e-9);  // 0.1 from the line, on the arc's side
    const double from_arc_centre = c.distance_to({1, 0, 0});
    // Touching a circle of radius 1 from inside puts the centre at 1 - 0.1, from outside at 1 +
    // 0.1. The outside solution has x = 1 - sqrt(1.21 - 0.01), about -0.095, which lies over the
    // incoming line.
    EXPECT_TRUE(std::fabs(from_arc_centre - 0.9) < 1e-9 || std::fabs(from_arc_centre - 1.1) < 1e-9);
    EXPECT_LT(trimmed_start(plan->curve).distance_to(plan->incoming.point), 1e-9);
    EXPECT_LT(trimmed_end(plan->curve).distance_to(plan->outgoing.point), 1e-9);
    EXPECT_GT(plan->curve.interval.end, 0.0);
    // Less than a half turn, which rules out the long way round the fillet circle.
    EXPECT_LT(plan->curve.interval.end, std::numbers::pi);
}

TEST(PlanarCornerBlend, Refusals) {
    struct Case {
        const char* name;
        // Builds its own model and returns the refusal as text, so the cases share no state.
        std::function<std::string()> run;
        const char* reason;
    };
    const auto square_corner = [](std::uint64_t kind, double amount) {
        Model model = testing::model_in_transaction();
        const EdgeKey in = free_line(model, {0, 0, 0}, {1, 0, 0});
        const EdgeKey out = free_line(model, {1, 0, 0}, {1, 1, 0});
        return refusal_text(
            plan_planar_corner_blend(model, corner_between(model, in, out, {1, 0, 0}), kind, amount));
    };
    // An amount of 1.0 on edges of length 1 is already refused, so a chamfer may not use up a
    // whole edge. The 1.5 fillet would touch the edges 1.5 from the corner, past their ends.
    const Case cases[] = {
        {"chamfer as long as an edge", [&] { return square_corner(kChamferKind, 1.0); },
         "the distance reaches past the end of an edge"},
        {"chamfer longer than an edge", [&] { return square_corner(kChamferKind, 3.0); },
         "the distance reaches past the end of an edge"},
        {"fillet whose tangent points fall past the edges", [&] { return square_corner(kFilletKind, 1.5); },
         "no circle of this radius fits in the corner"},
        {"a spike of two lines", [] {
             Model model = testing::model_in_transaction();
             const EdgeKey in = free_line(model, {0, 0, 0}, {1, 0, 0});
             // Runs straight back over the incoming edge, so the two directions at the corner are
             // opposite and leave no angle to round.
             const EdgeKey out = free_line(model, {1, 0, 0}, {0.5, 0, 0});
             return refusal_text(plan_planar_corner_blend(model, corner_between(model, in, out, {1, 0, 0}),
                                                          kFilletKind, 0.1));
         },
         "its edges double back on each other"},
        {"a line into an ellipse", [] {
             Model model = testing::model_in_transaction();
             const EdgeKey in = free_line(model, {-1, 0, 0}, {0, 0, 0});
             // Leaving the origin along +y.
             const Frame frame = Frame::from_xz({1, 0, 0}, {-1, 0, 0}, {0, 0, -1});
             auto out = edge_from_curve(model, {0, 0, 0}, {1, 2, 0}, Ellipse{frame, 1.0, 2.0});
             // ASSERT cannot be used in a lambda that returns a string. This text matches neither
             // expected opening, so a failed setup still fails the test.
             if (!out) return std::string("no ellipse");
             return refusal_text(plan_planar_corner_blend(model, corner_between(model, in, *out, {0, 0, 0}),
                                                          kChamferKind, 0.1));
         },
         "its edges are neither lines nor arcs"},
        {"an arc into a line square to its plane", [] {
             Model model = testing::model_in_transaction();
             const EdgeKey in = testing::arc_edge(model, {0, 1, 0}, 1, {-1, 1, 0}, {0, 0, 0});
             // The arc lies in z = 0 and arrives along the x axis, while this line leaves along
             // that plane's normal.
             const EdgeKey out = free_line(model, {0, 0, 0}, {0, 0, 1});
             return refusal_text(plan_planar_corner_blend(model, corner_between(model, in, out, {0, 0, 0}),
                                                          kFilletKind, 0.1));
         },
         "its outgoing edge leaves the corner's plane"},
        {"an arc into a line rising out of its plane", [] {
             Model model = testing::model_in_transaction();
             const EdgeKey in = testing::arc_edge(model, {0, 1, 0}, 1, {-1, 1, 0}, {0, 0, 0});
             // This line also has a part along the arc's tangent, and the expected reason differs
             // from that of the square case above.
             const EdgeKey out = free_line(model, {0, 0, 0}, {1, 0, 1});
             return refusal_text(plan_planar_corner_blend(model, corner_between(model, in, out, {0, 0, 0}),
                                                          kFilletKind, 0.1));
         },
         "its edges do not lie in one plane"},
        {"a corner of a face on a cylinder", [] {
             auto face = testing::unit_square_face();
             // Only the surface is replaced; the boundary edges stay as they were, so the refusal
             // has to come from the face's surface.
             testing::replace_surfaces(face.model, face.face, Cylinder{Frame::world(), 1.0});
             const BoundaryCorner corner = face_corner_at(face.model, face.face, {1, 0, 0});
             return refusal_text(plan_planar_corner_blend(face.model, corner, kChamferKind, 0.1));
         },
         "its face is not planar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.run();
        const std::string reason = c.reason;
        // The corner's vertex, then the reason.
        EXPECT_TRUE(text.starts_with("the blend does not fit at vertex VertexKey(") ||
                    text.starts_with("the corner at vertex VertexKey("))
            << text;
        // The two openings and the two joining phrases are checked separately, and the vertex
        // key's number is left open. The reason must be the very end of the text.
        EXPECT_TRUE(text.ends_with("): " + reason) || text.ends_with(") is not supported: " + reason)) << text;
    }
}

// The corners of a loop: one per dart with a vertex, the incoming dart the
// partner of the previous position's dart, wrapping at the first.
TEST(BoundaryCorners, OnePerVertexOfTheCycle) {
    auto face = testing::unit_square_face();
    const auto loops = Face{&face.model, face.face, false}.loops();
    ASSERT_EQ(loops.size(), 1u);
    const std::vector<Dart>& darts = loops[0].darts;
    const auto corners = collect_boundary_corners(face.model, darts, face.face);
    ASSERT_EQ(corners.size(), darts.size());
    const GMap& map = face.model.topology();
    for (std::size_t i = 0; i < darts.size(); ++i) {
        EXPECT_EQ(corners[i].outgoing, darts[i]);
        // Adding the size before subtracting 1 keeps the unsigned index from going below zero:
        // with four darts, position 0 takes dart 3. Alpha zero steps to the other end of that
        // edge, which puts the incoming dart at the same vertex as the outgoing one.
        EXPECT_EQ(corners[i].incoming, map.alpha(Dim::Zero, darts[(i + darts.size() - 1) % darts.size()]));
        EXPECT_EQ(corners[i].face, face.face);
        EXPECT_EQ(map.cell_representative(corners[i].incoming, Dim::Zero),
                  map.cell_representative(corners[i].outgoing, Dim::Zero));
    }
    // A window of the cycle yields only its own positions.
    BoundaryCornerIter window(face.model, darts, face.face, 1, 3);
    // The window 1 to 3 is half open, so it yields positions 1 and 2 and then ends. Corner 1 still
    // takes its incoming dart from position 0, outside the window.
    EXPECT_EQ(window.next(), corners[1]);
    EXPECT_EQ(window.next(), corners[2]);
    EXPECT_EQ(window.next(), std::nullopt);
}

}  // namespace corner_tests
}  // namespace tolm
