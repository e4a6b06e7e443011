// Faces as measuring domains (measure/domain.h): the spans of unwrapped loops,
// the rectangle of a face bounded by no loop of its own (its direction from
// the view or from the holes), and the faces whose boundary cannot be read.
#include "tolm/measure/domain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "measure/measure_fixtures.h"
#include "special_values.h"
#include "tolm/measure/mass.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

using Segment = BoundarySpan::Segment;

TEST(FaceMeasureDomain, AClosedSphereRunsAlongItsTwoMeridians) {
    const testing::ScaffoldSolid sphere = testing::sphere_solid(1.0);
    const double h = kPi / 2.0;
    for (const bool reversed : {false, true}) {
        const auto d = face_measure_domain(Face{&sphere.model, sphere.face, reversed});
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->face, sphere.face);
        EXPECT_EQ(d->domain.base_u, 0.0);
        EXPECT_EQ(d->domain.surface, &sphere.model.faces().get(sphere.face)->surface);
        // The bottom and top sides have constant v and are dropped.
        const std::vector<BoundarySpan> up_at_2pi = {Segment{{2 * kPi, -h}, {2 * kPi, h}}, Segment{{0, h}, {0, -h}}};
        const std::vector<BoundarySpan> down_at_2pi = {Segment{{2 * kPi, h}, {2 * kPi, -h}}, Segment{{0, -h}, {0, h}}};
        EXPECT_EQ(d->domain.spans, reversed ? down_at_2pi : up_at_2pi) << reversed;
    }
}

TEST(FaceMeasureDomain, TheRectangleRunsAgainstTheHoles) {
    const double h = kPi / 2.0;
    for (const bool counter_clockwise_hole : {false, true}) {
        const testing::HoledSphere sphere = testing::holed_sphere(counter_clockwise_hole);
        const Face face{&sphere.model, sphere.face, false};
        const auto d = face_measure_domain(face);
        ASSERT_TRUE(d.has_value());
        // The hole's two vertical sides, then the rectangle's two meridians.
        ASSERT_EQ(d->domain.spans.size(), 4u);
        EXPECT_TRUE(d->domain.spans[0].is<BoundarySpan::Pcurve>());
        const BoundarySpan meridian = counter_clockwise_hole ? BoundarySpan(Segment{{2 * kPi, h}, {2 * kPi, -h}})
                                                             : BoundarySpan(Segment{{2 * kPi, -h}, {2 * kPi, h}});
        EXPECT_EQ(d->domain.spans[2], meridian) << counter_clockwise_hole;
        // Either way the face is the sphere less the hole.
        const auto p = surface_properties(std::vector{face});
        ASSERT_TRUE(p.has_value());
        EXPECT_NEAR(p->amount, 4.0 * kPi - 2.0 * std::sin(0.5), 1e-9);
    }
}

TEST(FaceMeasureDomain, RefusesFacesWithoutAReadableBoundedDomain) {
    // A closed face on a plane: nothing bounds it.
    testing::ScaffoldSolid flat = testing::sphere_solid(1.0);
    flat.model.faces_mut().get(flat.face)->surface = Plane{Frame::world()};
    const auto unbounded = face_measure_domain(Face{&flat.model, flat.face, false});
    ASSERT_FALSE(unbounded.has_value());
    EXPECT_EQ(unbounded.error().message(),
              "face FaceKey(1v1) is bounded by no loop and its support's domain is unbounded");

    // A square one of whose sides has lost its pcurve.
    testing::RegisteredPolyhedron square = testing::planar_square();
    square.model.faces_mut().get(square.face_keys[0])->pcurves.erase(square.faces[0][2].start);
    const auto unreadable = face_measure_domain(Face{&square.model, square.face_keys[0], false});
    ASSERT_FALSE(unreadable.has_value());
    const EdgeKey edge = square.edges.at({2, 3});
    EXPECT_EQ(unreadable.error(),
              MeasureError(MeasureError::UnreadableBoundary{square.face_keys[0], MissingPcurve{square.face_keys[0], edge}}));
    EXPECT_EQ(unreadable.error().message(),
              "face FaceKey(1v1) has no readable parameter-space boundary: face FaceKey(1v1) has no pcurve for "
              "boundary edge " + edge.describe());
}

DomainPiece piece_between(Point2 a, Point2 b, std::vector<Point2> lead_in = {}) {
    return {TrimmedCurve{Line{Axis{{0, 0, 0}, {1, 0, 0}}, 1.0}, {0.0, 1.0}}, std::move(lead_in),
            testing::segment_pcurve(a, b), Dart(0), {0.0, 0.0}};
}

TEST(PushLoopSpans, JoinsEveryGapWithSegments) {
    struct Case {
        std::string name;
        DomainLoop loop;
        std::vector<BoundarySpan> expected;
    };
    // A closed quadratic B-spline triangle: its ends are its first and last
    // control points, equal bit for bit.
    const auto triangle = NurbsCurve2::try_new(
        2, {{0, 0, 1}, {2, 0, 1}, {1, 2, 1}, {0, 0, 1}}, *KnotVector::try_new({0, 0, 0, 0.5, 1, 1, 1}));
    ASSERT_TRUE(triangle.has_value());
    const TrimmedCurve2 circle{*triangle, {0.0, 1.0}};
    DomainPiece closed = piece_between({0, 0}, {1, 0});
    closed.pcurve = circle;
    closed.shift = {2.0, 0.0};
    const DomainPiece a = piece_between({0, 0}, {1, 0}), b = piece_between({1, 1}, {0, 1});
    const DomainPiece b_led = piece_between({1, 1}, {0, 1}, {{1, 0.5}});
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"one closed pcurve, shifted", {closed}, {BoundarySpan::Pcurve{circle, {2.0, 0.0}}}},
        {"two pieces that do not meet",
         {a, b},
         {Segment{{0, 1}, {0, 0}}, BoundarySpan::Pcurve{a.pcurve, {}}, Segment{{1, 0}, {1, 1}},
          BoundarySpan::Pcurve{b.pcurve, {}}}},
        {"a lead-in point",
         {a, b_led},
         {Segment{{0, 1}, {0, 0}}, BoundarySpan::Pcurve{a.pcurve, {}}, Segment{{1, 0}, {1, 0.5}},
          Segment{{1, 0.5}, {1, 1}}, BoundarySpan::Pcurve{b.pcurve, {}}}},
    };
    for (const Case& c : cases) {
        std::vector<BoundarySpan> spans;
        push_loop_spans(spans, c.loop);
        EXPECT_EQ(spans, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace tolm
