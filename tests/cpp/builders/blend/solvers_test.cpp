/*
 * Exercises the solvers that compute a blend's cross-sections along one edge: the moving frame,
 * the ball of a fillet, the contacts of a chamfer, and the swept surface fitted through sampled
 * sections. A shared helper turns an edge of a model into the context the solvers read, while a
 * few tests write that context by hand to reach shapes a block or cylinder does not offer. From
 * the context a frame is taken at a fraction of the edge, contacts are solved in that frame, and a
 * sampler wraps this for the fit. Expected values come from plane and cylinder geometry, and
 * several comparisons are exact on purpose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "builders/blend/blend_fixtures.h"
#include "special_values.h"
#include "tolm/builders/blend/sections.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

using testing::edge_between;
using testing::network_edge_of;

// The solvers' context of a network edge, its normal signs read at the
// edge's middle as the edge sections read them.
struct EdgeContext {
    NetworkEdge edge;
    SectionContext context;
};

// The surfaces in the result are pointers into the model's face records, so the model has to
// outlive the context and keep those faces.
EdgeContext context_of(const Model& model, EdgeKey key) {
    EdgeContext c{network_edge_of(model, key), {}};
    const NetworkEdge& e = c.edge;
    // Each of the last two signs is 1 when the face's own loops run through the edge's dart on
    // that side, and -1 when they do not. The normal signs are placeholders here and are
    // overwritten below.
    c.context = SectionContext{key, &c.edge.curve,
                               {&model.faces().get(e.face0)->surface, &model.faces().get(e.face1)->surface},
                               {1.0, 1.0},
                               {face_loops_contain_dart(model, e.face0, e.dart0) ? 1.0 : -1.0,
                                face_loops_contain_dart(model, e.face1, e.dart1) ? 1.0 : -1.0}};
    const TrimmedCurve& curve = c.edge.curve;
    const Point mid = curve.curve.point_at((curve.interval.start + curve.interval.end) / 2);
    for (std::size_t side = 0; side < 2; ++side) {
        const Surface& s = *c.context.surfaces[side];
        // The result is dereferenced unchecked, so the edge's middle must have parameters on both
        // neighbouring surfaces.
        const Point2 uv = *s.parameters_of(mid);
        const Face face{&model, side == 0 ? e.face0 : e.face1, false};
        // The face's normal is compared with its surface's at the same parameters; opposite
        // directions give -1, so sign times surface normal is the face's side.
        c.context.normal_signs[side] = face.normal_at(uv.x, uv.y).dot(s.normal_at(uv.x, uv.y)) < 0 ? -1.0 : 1.0;
    }
    return c;
}

TEST(CurveIsStraight, ByItsKindAndNineSamples) {
    struct Case {
        const char* name;
        TrimmedCurve curve;
        bool straight;
    };
    // The knot 3/8 matches x = 3 out of 8, so the curve runs evenly along its chord and the full
    // offset is reached exactly at the fourth of nine even samples, 3/8. At the middle, 2e-9 has
    // already dropped to 1.6e-9.
    const auto polyline = [](double off) {
        return testing::nurbs_through(1, {{0, 0, 0}, {3, off, 0}, {8, 0, 0}}, {0, 0, 3.0 / 8.0, 1, 1});
    };
    // The full circle starts and ends at one point and so has no chord to measure from, while the
    // half circle has one. The two polylines bracket the tolerance between 0.5 and 2 nanometres.
    const std::vector<Case> cases = {
        {"line", {Line{Axis{{0, 0, 0}, {1, 0, 0}}, 1.0}, {0, 0}}, true},
        {"collinear_nurbs",
         {testing::nurbs_through(2, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {0, 0, 0, 1, 1, 1}), {0, 1}}, true},
        {"reversed_collinear_nurbs",
         {testing::nurbs_through(2, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {0, 0, 0, 1, 1, 1}), {1, 0}}, true},
        {"full_circle", {Circle{Frame::world(), 1.0}, {0, 2 * kPi}}, false},
        {"half_circle", {Circle{Frame::world(), 1.0}, {0, kPi}}, false},
        {"two_nanometres_off_at_three_eighths", {polyline(2e-9), {0, 1}}, false},
        {"half_a_nanometre_off", {polyline(5e-10), {0, 1}}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(curve_is_straight(c.curve), c.straight) << c.name;
}

TEST(SectionFrames, NoFrameWhereTheCurveStops) {
    // A degree-1 edge whose middle span repeats one point: no tangent there.
    const TrimmedCurve stalled{testing::nurbs_through(1, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}},
                                                      {0, 0, 1.0 / 3, 2.0 / 3, 1, 1}),
                               {0, 1}};
    const Surface bottom = Plane{Frame::world()};
    const Surface front = Plane{Frame::from_xz({0, 0, 0}, {1, 0, 0}, {0, -1, 0})};
    // The sign -1 turns the bottom plane's +z normal to -z, so both sides face out of a solid
    // lying in y > 0, z > 0. Only the curve can then be the cause of a missing frame.
    const SectionContext context{EdgeKey(0, 1), &stalled, {&bottom, &front}, {-1, 1}, {1, 1}};
    // 0.5 falls in the span from 1/3 to 2/3, which stays at (1, 0, 0); 0.1 falls in the first
    // span, which moves along x.
    EXPECT_FALSE(section_frame_at(context, 0.5).has_value());
    EXPECT_TRUE(section_frame_at(context, 0.1).has_value());
}

TEST(RoundSections, BetweenTwoPlanesTheStartIsTheSolution) {
    // Lengths and tolerances grow with the scale, so a fixed absolute tolerance inside the solver
    // would show at one of the ends.
    for (const double scale : {1e-3, 1.0, 1e4}) {
        const auto block = testing::blend_block(scale, scale, scale);
        const auto c = context_of(block.model, edge_between(block.model, {0, 0, 0}, {scale, 0, 0}, 1e-9 * scale));
        const double r = 0.2 * scale;
        const auto frame = section_frame_at(c.context, 0.5);
        ASSERT_TRUE(frame.has_value());
        const Vector n0 = frame->sides[0].normal, n1 = frame->sides[1].normal;
        // Moving back along n0 + n1 by r / (n0·n1 + 1) puts the centre at depth r under both
        // planes. At scale 1 the normals are square, r is 0.2, and the centre is (0.5, 0.2, 0.2).
        // The expression is compared bit for bit below, so reordering its terms can break the
        // test.
        const Point start = frame->point - (n0 + n1) * (r / (n0.dot(n1) + 1.0));
        const auto ball = solve_round_section(c.context, 0.5, r, true, nullptr);
        ASSERT_TRUE(ball.has_value());
        // No Newton step was taken.
        EXPECT_EQ(ball->centre, start);
        for (const SideContact& side : ball->sides) {
            EXPECT_NEAR(side.point.distance_to(frame->point), r, 1e-12 * scale);
            EXPECT_NEAR(side.point.distance_to(ball->centre), r, 1e-12 * scale);
        }
        // Taken for concave, the ball would touch both faces behind the edge.
        EXPECT_FALSE(solve_round_section(c.context, 0.5, r, false, nullptr).has_value());
    }
}

TEST(RoundSections, AnArcOfNearlyHalfATurnIsRefused) {
    // A wedge of 1e-5 rad: a round touching both faces turns through nearly π.
    const double alpha = 1e-5;
    const TrimmedCurve edge{Line{Axis{{0, 0, 0}, {0, 0, 1}}, 1.0}, {0, 1}};
    const Surface lower = Plane{Frame::from_xz({0, 0, 0}, {1, 0, 0}, {0, -1, 0})};
    const Surface upper =
        Plane{Frame::from_xz({0, 0, 0}, {std::cos(alpha), std::sin(alpha), 0}, {-std::sin(alpha), std::cos(alpha), 0})};
    const SectionContext context{EdgeKey(3, 1), &edge, {&lower, &upper}, {1, 1}, {-1, 1}};
    const auto frame = section_frame_at(context, 0.5);
    ASSERT_TRUE(frame.has_value());
    // Confirms that side 0 runs along +x, into the wedge's narrow opening; with the signs the
    // other way the test would measure a different corner.
    ASSERT_GT(frame->across[0].x, 0.99);
    const SectionSampler sampler{kFilletKind, 1e-3, &context, true, false};
    // Without a start the two faces already fold back too far.
    EXPECT_TRUE(section_at(sampler, 0.5, nullptr).refused());
    // From a start on the bisector the ball is found, and its arc refused.
    const double d = 1e-3 / std::sin(alpha / 2);
    const Point centre{d * std::cos(alpha / 2), d * std::sin(alpha / 2), 0.5};
    const SectionSample start = RoundSample{{frame->sides[0], frame->sides[1]}, centre, {}};
    const BallContact warm{{frame->sides[0], frame->sides[1]}, centre};
    // The solver itself must succeed from this start, so that the refusal below comes from the
    // arc's turn and not from a failed solve.
    ASSERT_TRUE(solve_round_section(context, 0.5, 1e-3, true, &warm).has_value());
    const SectionSample sample = section_at(sampler, 0.5, &start);
    ASSERT_TRUE(sample.refused());
    EXPECT_EQ(sample.get_if<BlendError>()->message(),
              "the blend does not fit along edge EdgeKey(3v1): no blend touches both of its faces all along it");
}

TEST(SectionSamples, AClosedEdgeWrapsItsFractions) {
    const auto cylinder = testing::blend_cylinder();
    EdgeKey rim = EdgeKey::null();
    for (const EdgeKey key : testing::edges_of_kind<Circle>(cylinder.model)) {
        // Both end circles are of the same kind, so the height picks out the top one.
        if (cylinder.model.edges().get(key)->curve.get_if<Circle>()->plane.origin.z == 10) rim = key;
    }
    const auto c = context_of(cylinder.model, rim);
    for (const std::uint64_t kind : {kFilletKind, kChamferKind}) {
        // The last flag marks the edge as closed; it is what lets a fraction below 0 stand for one
        // a full turn on, -0.002 for 0.998.
        const SectionSampler sampler{kind, 1.0, &c.context, true, true};
        const SectionSample before = section_at(sampler, -0.002, nullptr);
        ASSERT_FALSE(before.refused());
        EXPECT_EQ(before, section_at(sampler, 0.998, nullptr));
    }
}

TEST(BevelContacts, OnACylinderInTheNormalPlaneAtTheDistance) {
    const auto cylinder = testing::blend_cylinder();
    EdgeKey rim = EdgeKey::null();
    for (const EdgeKey key : testing::edges_of_kind<Circle>(cylinder.model)) {
        if (cylinder.model.edges().get(key)->curve.get_if<Circle>()->plane.origin.z == 10) rim = key;
    }
    const auto c = context_of(cylinder.model, rim);
    for (const double f : {0.0, 0.3, 0.9}) {
        const auto frame = section_frame_at(c.context, f);
        ASSERT_TRUE(frame.has_value());
        // Which side holds the wall depends on the order of the edge's faces, so it is looked up.
        const std::size_t wall = c.context.surfaces[0]->is<Cylinder>() ? 0 : 1;
        const auto contact = solve_bevel_contact(c.context, *frame, wall, 0.5, nullptr);
        ASSERT_TRUE(contact.has_value());
        // The plane square to the rim contains the cylinder's axis and cuts the wall in a vertical
        // line. A distance of 0.5 from the rim at z = 10 therefore ends at z = 9.5, still at
        // radius 5.
        EXPECT_NEAR(contact->point.distance_to(frame->point), 0.5, 1e-10);
        EXPECT_NEAR((contact->point - frame->point).dot(frame->tangent), 0.0, 1e-10);
        EXPECT_NEAR(contact->point.z, 9.5, 1e-10);
        EXPECT_NEAR(std::hypot(contact->point.x, contact->point.y), 5.0, 1e-10);
    }
}

TEST(LoopDartSets, HoldExactlyTheLoopsDarts) {
    const auto block = testing::blend_block(1, 1, 1);
    const Model& m = block.model;
    for (const auto& [key, record] : m.faces()) {
        const auto set = loop_dart_set(m, key);
        std::size_t listed = 0;
        for (const BoundaryCycle& cycle : Face{&m, key, false}.loops()) {
            for (const Dart d : cycle.darts) {
                EXPECT_TRUE(face_loops_contain_dart(m, key, d));
                ++listed;
            }
        }
        // Equal counts mean that no dart is listed twice in the loops.
        EXPECT_EQ(set.size(), listed);
        // A loop holds one dart of each edge, so the dart at the other end of that edge must be
        // absent.
        EXPECT_FALSE(face_loops_contain_dart(m, key, m.topology().alpha(Dim::Zero, *set.begin())));
    }
    EXPECT_EQ(testing::fault_text([&] { loop_dart_set(m, FaceKey(99, 1)); }), "face should be in the model");
}

TEST(SweptSections, ReproducedSectionsFitAtFourIntervals) {
    const auto block = testing::blend_block(1, 1, 1);
    const auto c = context_of(block.model, edge_between(block.model, {0, 0, 0}, {1, 0, 0}));
    auto fillet = fit_swept_section(c.context, kFilletKind, 0.2, true);
    ASSERT_TRUE(fillet.has_value()) << fillet.error().message();
    EXPECT_EQ(fillet->intervals, 4u);
    // Four quintic intervals sharing their end columns give 4 * 5 + 1 = 21 columns, and 21 + 5 + 1
    // = 27 knots. The three rows carry the degree 2 arc; the chamfer below is straight across and
    // needs two.
    EXPECT_EQ(fillet->surface.control_points.nu, 21u);
    EXPECT_EQ(fillet->surface.control_points.nv, 3u);
    EXPECT_EQ(fillet->surface.knots_u.size(), 27u);
    EXPECT_EQ(fillet->surface.degree_u, 5u);
    EXPECT_EQ(fillet->surface.degree_v, 2u);
    EXPECT_EQ(fillet->shape, SectionShape(SectionShape::Swept{0, 0.2}));
    // The rails start and end at the contacts of the end sections.
    const SectionSampler sampler{kFilletKind, 0.2, &c.context, true, false};
    for (const double f : {0.0, 1.0}) {
        const SectionSample exact = section_at(sampler, f, nullptr);
        for (std::size_t side = 0; side < 2; ++side) {
            EXPECT_LT(fillet->rails[side].point_at(f).distance_to(exact.sides()[side].point), 1e-12);
        }
    }
    auto chamfer = fit_swept_section(c.context, kChamferKind, 0.2, true);
    ASSERT_TRUE(chamfer.has_value()) << chamfer.error().message();
    EXPECT_EQ(chamfer->surface.degree_v, 1u);
    EXPECT_EQ(chamfer->surface.control_points.nv, 2u);
    EXPECT_EQ(chamfer->shape, SectionShape(SectionShape::Swept{1, 0.2}));
}

TEST(SweptSections, AClosedEdgeClosesEveryRow) {
    const auto cylinder = testing::blend_cylinder();
    EdgeKey rim = EdgeKey::null();
    for (const EdgeKey key : testing::edges_of_kind<Circle>(cylinder.model)) {
        if (cylinder.model.edges().get(key)->curve.get_if<Circle>()->plane.origin.z == 10) rim = key;
    }
    const auto c = context_of(cylinder.model, rim);
    auto fillet = fit_swept_section(c.context, kFilletKind, 1.0, true);
    ASSERT_TRUE(fillet.has_value()) << fillet.error().message();
    const ControlNet& net = fillet->surface.control_points;
    for (std::size_t row = 0; row < net.nv; ++row) EXPECT_EQ(net.point(0, row), net.point(net.nu - 1, row));
    // With only the starting four intervals nothing would have been carried over, and the loop
    // below would prove nothing about it.
    ASSERT_GT(fillet->intervals, 4u);
    // Samples carried over from coarser counts are the exact sections at their
    // fractions, bit for bit.
    const SectionSampler sampler{kFilletKind, 1.0, &c.context, true, true};
    const std::size_t n = fillet->intervals;
    for (std::size_t j = 0; j < n; ++j) {
        // Column 5 * j is where interval j begins, and the surface passes through its section
        // there. With n = 8, column 10 is compared with the section at 2/8.
        const SectionPoints exact = section_control_points(section_at(sampler, double(j) / double(n), nullptr));
        for (std::size_t row = 0; row < 3; ++row) EXPECT_EQ(net.point(5 * j, row), exact.points[row]) << j;
    }
}

TEST(SweptSections, AKinkedEdgeBendsTooSharply) {
    Model model = testing::model_in_transaction();
    // The direction jumps from (1, 1, 0) to (2, -1, 0) at the middle point, a corner that a smooth
    // sweep cannot follow.
    auto kinked = edge_from_curve(model, {0, 0, 0}, {3, 0, 0},
                                  testing::nurbs_through(1, {{0, 0, 0}, {1, 1, 0}, {3, 0, 0}}, {0, 0, 1.0 / 3, 1, 1}));
    ASSERT_TRUE(kinked.has_value());
    const EdgeKey edges[] = {*kinked, testing::free_line(model, {3, 0, 0}, {0, 0, 0})};
    const FaceKey face = testing::face_of_edges(model, edges);
    const auto solid = testing::extruded(std::move(model), face, {0, 0, 1});
    EdgeKey top = EdgeKey::null();
    for (const EdgeKey key : testing::edges_of_kind<NurbsCurve>(solid.model)) {
        // The extrusion has the kinked curve at z = 0 and again at z = 1; the height at its middle
        // selects the upper copy.
        if (solid.model.edges().get(key)->curve.point_at(0.5).z > 0.5) top = key;
    }
    auto fillet = plan_edge_sections(solid.model, network_edge_of(solid.model, top), kFilletKind, 0.1);
    ASSERT_FALSE(fillet.has_value());
    EXPECT_EQ(fillet.error().message(),
              "the blend does not fit along edge " + top.describe() + ": its blend bends too sharply to follow");
}

}  // namespace
}  // namespace tolm
