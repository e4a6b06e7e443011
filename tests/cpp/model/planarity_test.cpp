#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/fixtures.h"
#include "special_values.h"
#include "tolm/model/planarity.h"
#include "tolm/model/views/edge.h"

namespace tolm::testing {
namespace {

TEST(PlanarityError, TextsAndDiagnosticForms) {
    using E = PlanarityError;
    const struct {
        PlanarityError error;
        const char* text;
        const char* diagnostic;
    } cases[] = {
        {E::MissingVertexPoint{Dart(3)}, "missing vertex point for dart Dart(3)", "MissingVertexPoint { dart: Dart(3) }"},
        {E::TooFewDistinctPoints{1}, "too few distinct points to infer a plane: 1", "TooFewDistinctPoints { count: 1 }"},
        {E::NonPlanarPoint{Dart(12), 0.5, 1e-9},
         "point at dart Dart(12) is not planar: distance 0.5 exceeds tolerance 0.000000001",
         "NonPlanarPoint { dart: Dart(12), distance: 0.5, tolerance: 1e-9 }"},
        {E::NonPlanarCurve{Dart(12), 0.5, 1e-9},
         "curve at dart Dart(12) is not planar: distance 0.5 exceeds tolerance 0.000000001",
         "NonPlanarCurve { dart: Dart(12), distance: 0.5, tolerance: 1e-9 }"},
        // Whole numbers without a point in the text; tiny ones with an exponent
        // in the diagnostic form.
        {E::NonPlanarCurve{Dart(0), 2.0, 1e-9}, "curve at dart Dart(0) is not planar: distance 2 exceeds tolerance 0.000000001",
         "NonPlanarCurve { dart: Dart(0), distance: 2.0, tolerance: 1e-9 }"},
        {E::NonPlanarPoint{Dart(7), 2.5e-5, 1e-9},
         "point at dart Dart(7) is not planar: distance 0.000025 exceeds tolerance 0.000000001",
         "NonPlanarPoint { dart: Dart(7), distance: 2.5e-5, tolerance: 1e-9 }"},
        {E::NonPlanarSurface{}, "surface is not planar", "NonPlanarSurface"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.text);
        EXPECT_EQ(c.error.diagnostic_text(), c.diagnostic);
    }
    EXPECT_EQ(PlanarityError(E::NonPlanarSurface{}).tag(), 4);
}

TEST(SampleCurveSpan, LinesTwoEndsOtherKindsThirtyThreePoints) {
    const Curve line = Line{Axis{{0, 0, 0}, {1, 0, 0}}, 1.0};
    EXPECT_EQ(sample_curve_span(line, 2.0, -1.0), (std::vector<Point>{{2, 0, 0}, {-1, 0, 0}}));
    const Curve circle = Circle{Frame::world(), 2.0};
    const std::vector<Point> points = sample_curve_span(circle, kPi, 0.0);
    ASSERT_EQ(points.size(), 33u);
    // From t0 towards t1, the last at t0 + (t1 - t0) exactly.
    EXPECT_EQ(points.front(), circle.point_at(kPi));
    EXPECT_EQ(points[8], circle.point_at(kPi + (8 * 0.03125) * -kPi));
    EXPECT_EQ(points.back(), circle.point_at(kPi + (0.0 - kPi)));
}

// A closed profile of one circle edge with one vertex at angle 0.
struct CircleLoop {
    Model model;
    Dart dart;
    EdgeKey edge = EdgeKey::null();
};

CircleLoop planarity_circle_loop(const Frame& frame, double radius) {
    GMap map;
    const Dart a = map.add_dart(), b = map.add_dart();
    must(map.link(Dim::Zero, a, b));
    must(map.link(Dim::One, b, a));
    CircleLoop r{model_with_map(std::move(map)), a, EdgeKey::null()};
    r.model.begin_transaction();
    r.model.add_vertex({a, frame.point_at(radius, 0, 0), {}}, Lineage::fresh());
    r.edge = r.model.add_edge({a, Circle{frame, radius}, {}}, Lineage::fresh());
    r.model.add_profile(a, Lineage::fresh());
    must_commit(r.model);
    return r;
}

TEST(CheckEdgeInPlane, EverySampleAgainstThePlane) {
    using E = PlanarityError;
    const RegisteredWire wire = registered_wire({{0, 0, 0}, {3, 0, 4e-9}}, false);
    const Edge line = Edge::from_dart(wire.model, wire.edges[0], wire.sides[0].start);
    const auto off = check_edge_in_plane(line, Frame::world());
    ASSERT_FALSE(off.has_value());
    const auto* end = off.error().get_if<E::NonPlanarCurve>();
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->dart, line.dart);
    EXPECT_NEAR(end->distance, 4e-9, 1e-22);
    EXPECT_EQ(end->tolerance, 1e-9);
    // Only the two ends of a line are read: a plane through both passes.
    EXPECT_TRUE(check_edge_in_plane(line, Frame::from_xz({0, 0, 0}, {3, 0, 4e-9}, {-4e-9, 0, 3})).has_value());

    const CircleLoop circle = planarity_circle_loop(Frame::world(), 1.0);
    const Edge round = Edge::from_dart(circle.model, circle.edge, circle.dart);
    EXPECT_TRUE(check_edge_in_plane(round, Frame::world()).has_value());
    // The plane through the x axis, upright: the circle starts on it and its
    // second sample, an arc of 1/32 turn on, is the first off it.
    const Frame upright = Frame::from_xz({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const auto refused = check_edge_in_plane(round, upright);
    ASSERT_FALSE(refused.has_value());
    const auto* curve = refused.error().get_if<E::NonPlanarCurve>();
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->dart, circle.dart);
    EXPECT_NEAR(curve->distance, std::sin(kFullTurn / 32), 1e-15);

    const Edge stale{EdgeEnds::NoVertex, &wire.model, EdgeKey(7, 1), wire.sides[0].start};
    EXPECT_EQ(fault_text([&] { (void)check_edge_in_plane(stale, Frame::world()); }), "edge key should be in map");
}

TEST(ProfilePlane, FramesAndRefusals) {
    using E = PlanarityError;
    const double a = std::sqrt(0.5);
    const struct {
        const char* name;
        std::vector<Point> points;
        bool closed;
        std::optional<Frame> frame;  // else the refusal below
        std::optional<PlanarityError> error;
    } cases[] = {
        {"points within the tolerance", {{0, 0, 0}, {0, 0, 5e-10}}, false, std::nullopt, E::TooFewDistinctPoints{1}},
        // One line: x along it, z = x × (x × (0, 0, 1)), so down for a level line.
        {"level edge", {{1, 2, 3}, {3, 2, 3}}, false, Frame{{1, 2, 3}, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, std::nullopt},
        {"upright edge", {{0, 0, 0}, {0, 0, 2}}, false, Frame{{0, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},
         std::nullopt},
        {"square", {{0, 0, 3}, {2, 0, 3}, {2, 2, 3}, {0, 2, 3}}, true,
         Frame{{0, 0, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, std::nullopt},
        // A fourth corner exactly 1e-9 off the plane of the first three passes.
        {"corner on the tolerance", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1e-9}}, true,
         Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, std::nullopt},
        // Two points 1000 apart and a third 2e-12 off their line: it clears
        // the cross-product test but is too close for a frame direction, so it
        // is passed over and the profile is read as one line.
        {"hair off the line", {{0, 0, 0}, {1000, 0, 0}, {500, 2e-12, 0}}, false,
         Frame{{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, std::nullopt},
        // Small squares are planes as their unit copy is, not lines: their
        // corners lie off the first side by far less than 1e-9 squared.
        {"square 1e-6 across", {{0, 0, 0}, {1e-6, 0, 0}, {1e-6, 1e-6, 0}, {0, 1e-6, 0}}, true,
         Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, std::nullopt},
        {"square 2e-8 across", {{0, 0, 0}, {2e-8, 0, 0}, {2e-8, 2e-8, 0}, {0, 2e-8, 0}}, true,
         Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, std::nullopt},
        // A line just over the tolerance long: its unit direction picks the
        // auxiliary axis.
        {"line just over the tolerance", {{0, 0, 0}, {0, 9e-10, 9e-10}}, false,
         Frame{{0, 0, 0}, {0, a, a}, {1, 0, 0}, {0, a, -a}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RegisteredWire wire = registered_wire(c.points, c.closed);
        const auto plane = wire.model.profile_plane(wire.sides[0].start);
        if (c.error) {
            EXPECT_TRUE(plane == std::unexpected(*c.error));
            continue;
        }
        ASSERT_TRUE(plane.has_value()) << plane.error().to_string();
        EXPECT_EQ(plane->origin, c.frame->origin);
        for (const auto& [got, want] : {std::pair{plane->x_dir, c.frame->x_dir}, std::pair{plane->y_dir, c.frame->y_dir},
                                        std::pair{plane->z_dir, c.frame->z_dir}}) {
            EXPECT_NEAR(got.x, want.x, 1e-15);
            EXPECT_NEAR(got.y, want.y, 1e-15);
            EXPECT_NEAR(got.z, want.z, 1e-15);
        }
    }
}

TEST(ProfilePlane, TheFirstPointOffThePlaneIsReported) {
    // The fourth corner 2e-9 above the plane of the first three, reported at
    // its vertex's dart.
    const RegisteredWire wire = registered_wire({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 2e-9}}, true);
    const auto plane = wire.model.profile_plane(wire.sides[0].start);
    ASSERT_FALSE(plane.has_value());
    const auto* point = plane.error().get_if<PlanarityError::NonPlanarPoint>();
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->dart, wire.sides[3].start);
    EXPECT_NEAR(point->distance, 2e-9, 1e-24);
    EXPECT_EQ(point->tolerance, 1e-9);
    EXPECT_TRUE(plane.error().to_string().ends_with("exceeds tolerance 0.000000001"));

    // Corners in z = 0 closed by a half circle below them: the curve's second
    // sample is the first point off the corners' plane, reported at the
    // arc's dart.
    RegisteredWire bent = registered_wire({{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}, true);
    bent.model.edge_attr_mut(bent.edges[2]).curve = Circle{Frame::from_xz({0, 0, 0}, {1, 0, 0}, {0, -1, 0}), 1.0};
    const auto arc = bent.model.profile_plane(bent.sides[0].start);
    ASSERT_FALSE(arc.has_value());
    const auto* sample = arc.error().get_if<PlanarityError::NonPlanarPoint>();
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->dart, bent.sides[2].start);
    EXPECT_NEAR(sample->distance, std::sin(kPi / 32), 1e-15);

    // A circle profile lies in its own plane, normal along the way it turns.
    const CircleLoop circle = planarity_circle_loop(Frame::world(), 1.0);
    const auto round = circle.model.profile_plane(circle.dart);
    ASSERT_TRUE(round.has_value());
    EXPECT_EQ(round->origin, (Point{1, 0, 0}));
    EXPECT_NEAR(round->z_dir.z, 1.0, 1e-15);
}

// The tolerance grows with a profile beyond 1e4 across: a tilted square 1e7
// across, whose corners were exact in its own frame, rounds some 2e-9 off its
// plane and was refused against the fixed 1e-9. At each size a corner lifted
// half the tolerance passes and one lifted twice it is refused, the text
// giving the tolerance used; smaller profiles keep 1e-9.
TEST(ProfilePlane, TheToleranceGrowsWithTheProfileBeyondUnitSize) {
    using E = PlanarityError;
    const Frame tilted = Frame::new_({-0.96, 0.96, -0.045}, {0.0, -0.6836967410823098, -0.7297662408151182},
                                     {0.9987568406521312, 0.03637702264747756, -0.034080573262169664});
    for (double s : {1e-3, 1.0, 1e4, 1e7}) {
        SCOPED_TRACE(s);
        const double side = 2.4 * s;
        const double tolerance = std::max(1e-9, 1e-13 * side * std::sqrt(2.0));
        auto square = [&](double lift) {
            const Point origin = Point{} + (tilted.origin - Point{}) * s;
            const Frame at{origin, tilted.x_dir, tilted.y_dir, tilted.z_dir};
            return registered_wire({at.point_at(0, 0, 0), at.point_at(side, 0, 0), at.point_at(side, side, 0),
                                    at.point_at(0, side, lift)},
                                   true);
        };
        const RegisteredWire exact = square(0.0);
        const auto plane = exact.model.profile_plane(exact.sides[0].start);
        ASSERT_TRUE(plane.has_value()) << plane.error().to_string();
        EXPECT_NEAR(std::fabs(plane->z_dir.dot(tilted.z_dir)), 1.0, 1e-12);
        const RegisteredWire near = square(0.5 * tolerance);
        EXPECT_TRUE(near.model.profile_plane(near.sides[0].start).has_value());
        const RegisteredWire off = square(2 * tolerance);
        const auto refused = off.model.profile_plane(off.sides[0].start);
        ASSERT_FALSE(refused.has_value());
        const auto* point = refused.error().get_if<E::NonPlanarPoint>();
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(point->dart, off.sides[3].start);
        EXPECT_NEAR(point->tolerance, tolerance, 1e-12 * tolerance);
        EXPECT_NEAR(point->distance, 2 * tolerance, 0.01 * tolerance);
        if (s <= 1e3) {
            EXPECT_TRUE(refused.error().to_string().ends_with("exceeds tolerance 0.000000001"));
        }

        // One edge against a plane measures in the edge's own extent.
        const Edge first = Edge::from_dart(exact.model, exact.edges[0], exact.sides[0].start);
        EXPECT_TRUE(check_edge_in_plane(first, *plane).has_value());
        const Frame shifted{plane->origin + plane->z_dir * (2 * std::max(1e-9, 1e-13 * side)), plane->x_dir,
                            plane->y_dir, plane->z_dir};
        const auto curve = check_edge_in_plane(first, shifted);
        ASSERT_FALSE(curve.has_value());
        EXPECT_NEAR(curve.error().get_if<E::NonPlanarCurve>()->tolerance, std::max(1e-9, 1e-13 * side), 1e-12 * tolerance);
    }
}

TEST(ProfilePlane, ThinObliqueTriangleGetsASquareFrame) {
    // Regression: 1000 long and 1e-6 high, one projection left the third
    // direction 2.7e-7 off square with the first, which the frame refuses.
    const Point p1{224.23052782558077, 523.2045649263551, 822.1786020271295};
    const Point p2{201.80747596216773, 470.8841080398003, 739.9607418244166};
    const RegisteredWire wire = registered_wire({{0, 0, 0}, p1, p2}, true);
    const auto plane = wire.model.profile_plane(wire.sides[0].start);
    ASSERT_TRUE(plane.has_value()) << plane.error().to_string();
    EXPECT_EQ(plane->origin, (Point{0, 0, 0}));
    EXPECT_LE(std::fabs(plane->x_dir.dot(plane->y_dir)), 1e-15);
    EXPECT_LE(std::fabs((p2 - plane->origin).dot(plane->z_dir)), 1e-9);
    // x still points from the first vertex to the second.
    EXPECT_NEAR(plane->x_dir.dot((p1 - Point{0, 0, 0}) / p1.to_vector().length()), 1.0, 1e-15);
}

// Profiles on which the three-point frame breaks down take their plane from
// Newell's sum on scaled offsets: a triangle whose squared sides overflow,
// and two long slivers whose third corner sits too close to the first side
// for the frame (these faulted with "frame directions are parallel" and "...
// are not perpendicular"). Each gives a square frame or a refusal.
TEST(ProfilePlane, ScaledOffsetsWhereThreePointsFail) {
    const RegisteredWire huge = registered_wire({{0, 0, 0}, {1e300, 0, 0}, {0, 1e300, 0}}, true);
    const auto plane = huge.model.profile_plane(huge.sides[0].start);
    ASSERT_TRUE(plane.has_value()) << plane.error().to_string();
    EXPECT_EQ(plane->origin, (Point{0, 0, 0}));
    EXPECT_EQ(plane->x_dir, (Vector{1, 0, 0}));
    EXPECT_EQ(plane->z_dir, (Vector{0, 0, 1}));

    // Turned as the first corners turn: clockwise corners face down.
    const RegisteredWire down = registered_wire({{0, 0, 0}, {0, 1e300, 0}, {1e300, 0, 0}}, true);
    const auto below = down.model.profile_plane(down.sides[0].start);
    ASSERT_TRUE(below.has_value()) << below.error().to_string();
    EXPECT_EQ(below->z_dir, (Vector{0, 0, -1}));

    for (const std::vector<Point>& sliver : {std::vector<Point>{{2.0, 1e16, -1.0}, {0.5, 2.0, 1.0}, {0.5, 1.0, 1.0}},
                                             std::vector<Point>{{0, 1, 0}, {1, 0, 1e160}, {2, 0, 0.5}}}) {
        const RegisteredWire wire = registered_wire(sliver, true);
        const auto found = wire.model.profile_plane(wire.sides[0].start);
        if (!found) continue;
        EXPECT_LE(std::fabs(found->x_dir.dot(found->y_dir)), 1e-15);
        EXPECT_NEAR(found->z_dir.length(), 1.0, 1e-15);
    }
}

}  // namespace
}  // namespace tolm::testing
