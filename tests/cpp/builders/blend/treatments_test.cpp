/*
 * Checks how the blend planner closes its blends at a vertex: run-outs, mitres, smooth joins,
 * three-edge corners and corner cuts, together with the geometric helpers beneath them. plan_at()
 * builds the network and all the edge sections, then treats the one vertex a test asks about, and
 * nothing here alters the solid. Expected points, curves and radii come from simple solids where
 * they can be worked out directly. expect_consistent() then tests what the treatments have in
 * common, namely that the curves end on the points they name and that each blend end leads from
 * one rail to the other. Refusals are compared by their message text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "builders/blend/blend_fixtures.h"
#include "special_values.h"
#include "tolm/builders/blend/treatments.h"

namespace tolm {
namespace {

using testing::edge_between;
using testing::vertex_near;

// The network, sections and the treatment of one vertex of a blend of the
// given edges (by end points) and corner cuts.
struct Planned {
    BlendNetwork network;
    std::vector<EdgeSection> sections;
    // Starts as an error, so a test that asks for a point which is no vertex of the network sees a
    // refusal and not an empty treatment.
    BlendResult<VertexTreatment> treatment = inconsistent_surgery("not treated");
};

// A failure before the treatment throws and so fails the test, whereas a refusal of the treatment
// itself is kept in the result, where tests can examine it.
Planned plan_at(const Model& model, const std::vector<std::pair<Point, Point>>& edges,
                const std::vector<Point>& cuts, Point at, std::uint64_t kind, double amount) {
    std::vector<EdgeKey> keys;
    for (const auto& [p, q] : edges) keys.push_back(edge_between(model, p, q));
    std::sort(keys.begin(), keys.end(), KeyOrder{});
    std::vector<VertexKey> cut_keys;
    for (const Point& p : cuts) cut_keys.push_back(vertex_near(model, p));
    std::sort(cut_keys.begin(), cut_keys.end(), KeyOrder{});
    Planned planned;
    auto network = build_blend_network(model, keys, cut_keys);
    if (!network) throw std::runtime_error(network.error().message());
    planned.network = std::move(*network);
    // All sections are planned before the vertex is treated, because a treatment may need every
    // blend that meets there. They keep the order of network.edges.
    for (const NetworkEdge& edge : planned.network.edges) {
        auto section = plan_edge_sections(model, edge, kind, amount);
        if (!section) throw std::runtime_error(section.error().message());
        planned.sections.push_back(std::move(*section));
    }
    const VertexKey vertex = vertex_near(model, at);
    for (std::size_t v = 0; v < planned.network.vertices.size(); ++v) {
        // Only the requested vertex is treated, so a refusal at the other end of an edge cannot
        // disturb the test.
        if (planned.network.vertices[v].key == vertex) {
            planned.treatment = treat_blend_vertex(model, planned.network, v, planned.sections, kind, amount);
        }
    }
    return planned;
}

std::string treatment_refusal(const Planned& planned) {
    // A treatment that succeeds yields a text containing none of the expected reasons, so a
    // refusal test fails on it and prints "treated".
    return planned.treatment ? "treated" : planned.treatment.error().message();
}

Point start_of(const TrimmedCurve& c) { return c.curve.point_at(c.interval.start); }
Point end_of(const TrimmedCurve& c) { return c.curve.point_at(c.interval.end); }
// The middle is taken in the parameter. The tests use it to see which of the two arcs between the
// same end points was chosen.
Point middle_of(const TrimmedCurve& c) { return c.curve.point_at((c.interval.start + c.interval.end) / 2); }

// Every joint runs from its `from` point to its `to` point (within the
// tolerance); every blend end chains from its side 0 rail point to its side 1
// rail point.
void expect_consistent(const VertexTreatment& t, double tolerance = 1e-9) {
    // from and to are indices into t.points. The tolerance is an absolute distance, so a caller
    // working at another scale may have to scale it.
    for (const Joint& j : t.joints) {
        EXPECT_LT(start_of(j.curve).distance_to(t.points[j.from]), tolerance);
        EXPECT_LT(end_of(j.curve).distance_to(t.points[j.to]), tolerance);
    }
    for (const BlendEnd& end : t.blend_ends) {
        ASSERT_FALSE(end.chain.empty());
        const Joint& first = t.joints[end.chain.front().joint];
        // A reversed step walks its joint from `to` to `from`, so the chain's first point is then
        // the joint's `to`. Only the outer ends of the chain are compared here, not the links
        // between its steps.
        EXPECT_EQ(end.chain.front().reversed ? first.to : first.from, end.rail_points[0]);
        const Joint& last = t.joints[end.chain.back().joint];
        EXPECT_EQ(end.chain.back().reversed ? last.from : last.to, end.rail_points[1]);
    }
}

TEST(RunOuts, ABlockEdgeRunsOutOnTheFaceOpposite) {
    for (const double scale : {1e-3, 1.0, 1e4}) {
        const auto block = testing::blend_block(2 * scale, 2 * scale, 2 * scale);
        const Point v{0, 0, 0}, w{2 * scale, 0, 0};
        const double r = 0.5 * scale;
        const auto fillet = plan_at(block.model, {{v, w}}, {}, v, kFilletKind, r);
        ASSERT_TRUE(fillet.treatment.has_value()) << treatment_refusal(fillet);
        const VertexTreatment& t = *fillet.treatment;
        ASSERT_EQ(t.points.size(), 2u);
        ASSERT_EQ(t.joints.size(), 1u);
        // Three edges meet at the corner and one is blended, so the other two are shortened, each
        // to one of the two points.
        ASSERT_EQ(t.edge_cuts.size(), 2u);
        EXPECT_TRUE(t.patches.empty());
        ASSERT_EQ(t.blend_ends.size(), 1u);
        EXPECT_FALSE(t.blend_ends[0].at_end);
        expect_consistent(t);
        const Joint& arc = t.joints[0];
        ASSERT_TRUE(arc.curve.curve.is<Circle>());
        // At scale 1 the centre is (0, 0.5, 0.5), about 0.707 from the vertex, and the middle of
        // the right arc is about 0.207 from it. The complementary arc would pass farther away than
        // the centre, so the comparison tells the two apart.
        const Circle& circle = *arc.curve.curve.get_if<Circle>();
        EXPECT_NEAR(circle.radius, r, 1e-12 * scale);
        EXPECT_NEAR(std::fabs(arc.curve.interval.end - arc.curve.interval.start), kPi / 2, 1e-9);
        // The arc passes on the side of the vertex.
        EXPECT_LT(middle_of(arc.curve).distance_to(v), circle.plane.origin.distance_to(v));
        // The arc lies in the block's face across the end of the edge, so the joint names that
        // face.
        EXPECT_TRUE(arc.face.has_value());
        for (const Point& p : t.points) EXPECT_NEAR(p.distance_to(v), r, 1e-12 * scale);

        const auto chamfer = plan_at(block.model, {{v, w}}, {}, w, kChamferKind, r);
        ASSERT_TRUE(chamfer.treatment.has_value()) << treatment_refusal(chamfer);
        EXPECT_TRUE(chamfer.treatment->joints[0].curve.curve.is<Line>());
        // The chamfer is treated at w, the far end of the edge, so at_end is set here while it was
        // clear at v.
        EXPECT_TRUE(chamfer.treatment->blend_ends[0].at_end);
        expect_consistent(*chamfer.treatment);
    }
}

// A prism on the quadrilateral (0, 0), (2, 0), (2 + lean, 1), (0, 1), scaled:
// the face at the far end of its front bottom edge is tilted by about `lean`
// rad.
testing::BlendSolid leaning_prism(double lean, double scale = 1.0) {
    // The tilted side runs from (2, 0) along (lean, 1), so its normal is along (1, -lean, 0) and
    // its exact tilt is atan(lean). For small values that is nearly `lean` itself.
    Model model = testing::model_in_transaction();
    const std::vector<Point> corners{{0, 0, 0}, {0, scale, 0}, {(2 + lean) * scale, scale, 0}, {2 * scale, 0, 0}};
    auto face = face_from_profile(model, add_polygon(model, corners));
    if (!face) throw std::runtime_error(face.error().diagnostic_text());
    return testing::extruded(std::move(model), *face, {0, 0, scale});
}

TEST(RunOuts, ATiltedFaceCutsTheRoundInAnEllipse) {
    const auto prism = leaning_prism(0.5);
    const Point v{2, 0, 0};
    const double r = 0.25;
    const auto fillet = plan_at(prism.model, {{{0, 0, 0}, v}}, {}, v, kFilletKind, r);
    ASSERT_TRUE(fillet.treatment.has_value()) << treatment_refusal(fillet);
    const Ellipse* ellipse = fillet.treatment->joints[0].curve.curve.get_if<Ellipse>();
    ASSERT_NE(ellipse, nullptr);
    // The plane stretches the section by 1/c along the tilt only. Here c is about 0.894, so the
    // major radius is 0.25 / 0.894, about 0.280, while the minor one stays r.
    const double c = 1.0 / std::hypot(1.0, 0.5);  // the cosine between the axis and the face normal
    EXPECT_NEAR(ellipse->major_radius, r / c, 1e-12);
    EXPECT_NEAR(ellipse->minor_radius, r, 1e-15);
    expect_consistent(*fillet.treatment);
}

// A face tilted from square to the round's axis by 1e-5 rad: the section is
// a circle within 1e-9 of the radius, and it must lie in the tilted face, so
// that the cut ends on the rail points where the face's edges are met (a
// circle square to the axis misses them by r·1e-5, and at 1e4 misses the
// face altogether).
TEST(RunOuts, AFaceNearlySquareToTheAxisCutsACircle) {
    for (const double scale : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(scale);
        // 1 - cos(1e-5) is about 5e-11, which is within the 1e-9 allowed for a circle, yet the
        // tilt itself is large enough to matter for the end points.
        const auto prism = leaning_prism(1e-5, scale);
        const Point v{2 * scale, 0, 0};
        const double r = 0.25 * scale;
        const auto fillet = plan_at(prism.model, {{{0, 0, 0}, v}}, {}, v, kFilletKind, r);
        ASSERT_TRUE(fillet.treatment.has_value()) << treatment_refusal(fillet);
        const Circle* circle = fillet.treatment->joints[0].curve.curve.get_if<Circle>();
        ASSERT_NE(circle, nullptr);
        EXPECT_NEAR(circle->radius, r, 1e-15 * scale);
        // A circle square to the axis would miss by r · 1e-5, which is 2.5e-6 at scale 1. The
        // tolerance grows with the scale, so such a miss stays 2500 times too large at all three
        // sizes.
        expect_consistent(*fillet.treatment, 1e-9 * scale);
        // In the tilted face, whose normal is along (1, −1e-5, 0).
        const Vector normal = unit_vector(Vector{1.0, -1e-5, 0.0});
        EXPECT_NEAR(std::fabs(circle->plane.z_dir.dot(normal)), 1.0, 1e-15);
        // v lies in the tilted face, so the offset from v to the centre must have no part along
        // the normal. Together with the check of the direction this places the whole circle in the
        // face.
        EXPECT_NEAR((circle->plane.origin - v).dot(normal), 0.0, 1e-12 * scale);
    }
}

TEST(RoundCuts, ByPlanesAtEveryAngle) {
    const Point a0{0, 0, 0};
    const Vector d{0, 0, 1};
    const double r = 1;
    // Square: a circle with parameter 0 at P1.
    auto square = round_cut_by_plane(a0, d, r, {0, 0, 2}, {0, 0, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 2});
    ASSERT_TRUE(square.has_value());
    const Circle* circle = square->curve.get_if<Circle>();
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(square->interval.start, 0.0);
    EXPECT_NEAR(square->interval.end, kPi / 2, 1e-12);
    // The other way round when the reference lies across.
    auto across = round_cut_by_plane(a0, d, r, {0, 0, 2}, {0, 0, 1}, {1, 0, 2}, {0, 1, 2}, {-1, -1, 2});
    ASSERT_TRUE(across.has_value());
    // The ends are the same as before, but the reference lies opposite the quarter between them,
    // so the arc covers the remaining three quarters, 270 degrees. The direction of the parameter
    // is left open by the fabs.
    EXPECT_NEAR(std::fabs(across->interval.end - across->interval.start), 3 * kPi / 2, 1e-12);
    // Nearly square (1 − |c| ≤ 1e-9, not exact): still a circle, in the
    // plane, through P1 and P2.
    const double tilt = 1e-5;
    const Vector n{std::sin(tilt), 0, std::cos(tilt)};
    const Point centre{0, 0, 2};
    // This point is exactly in the tilted plane, as cos · sin - sin · cos = 0, and at distance 1
    // from the centre. Seen from the axis it is only cos(1e-5) away, about 5e-11 short of the
    // radius.
    const Point p1 = centre + Vector{std::cos(tilt), 0, -std::sin(tilt)};
    const Point p2 = centre + Vector{0, 1, 0};
    auto near = round_cut_by_plane(a0, d, r, centre, n, p1, p2, {1, 1, 2});
    ASSERT_TRUE(near.has_value());
    ASSERT_TRUE(near->curve.is<Circle>());
    EXPECT_LT(start_of(*near).distance_to(p1), 1e-12);
    EXPECT_NEAR(std::fabs((middle_of(*near) - centre).dot(n)), 0.0, 1e-12);
    EXPECT_LT(end_of(*near).distance_to(p2), 1e-12);
    // At an angle: an ellipse of semi-axes r / |c| and r.
    const Vector tilted = unit_vector(Vector{1, 0, 1});
    // The first end works out to (1, 0, -1), which is in the plane x + z = 0 and √2 from the
    // centre, so it is a tip of the major axis: r / |c| = 1 / √0.5.
    auto oblique = round_cut_by_plane(a0, d, r, {0, 0, 0}, tilted, {std::sqrt(0.5) * 2 / std::sqrt(2.0), 0, -1},
                                      {0, 1, 0}, {1, 1, 0});
    ASSERT_TRUE(oblique.has_value());
    const Ellipse* ellipse = oblique->curve.get_if<Ellipse>();
    ASSERT_NE(ellipse, nullptr);
    EXPECT_NEAR(ellipse->major_radius, std::sqrt(2.0), 1e-12);
    // Along the plane: nothing.
    EXPECT_FALSE(round_cut_by_plane(a0, d, r, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 0}).has_value());
    // A point off the cut: nothing.
    EXPECT_FALSE(round_cut_by_plane(a0, d, r, {0, 0, 2}, {0, 0, 1}, {2, 0, 2}, {0, 1, 2}, {1, 1, 2}).has_value());
}

TEST(LinesMeeting, OnlyWhereTheyCross) {
    // The second direction has length 3, so directions need not be unit vectors: the point is (2,
    // -1, 0) plus a third of it.
    EXPECT_EQ(lines_meeting_point({0, 0, 0}, {1, 0, 0}, {2, -1, 0}, {0, 3, 0}), (Point{2, 0, 0}));
    // These lines would cross about 1e6 away at x = -1e6; directions this close count as parallel.
    EXPECT_FALSE(lines_meeting_point({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1e-6, 0}).has_value());
    // The lines pass each other with a gap of 1e-4 in z, which is too much to count as a meeting.
    // The next case has a direction of zero length and gives no point either.
    EXPECT_FALSE(lines_meeting_point({0, 0, 0}, {1, 0, 0}, {2, -1, 1e-4}, {0, 1, 0}).has_value());
    EXPECT_FALSE(lines_meeting_point({0, 0, 0}, {0, 0, 0}, {2, -1, 0}, {0, 1, 0}).has_value());
}

TEST(ChainJoints, InAnyOrderAndDirection) {
    std::vector<Joint> joints(3);
    // The joints link 0 to 1, 2 to 1 and 2 to 3. Walking from point 0 to point 3 therefore takes
    // joint 1 backwards, from 1 to 2, which is the `true` in the expected chain.
    joints[0].from = 0, joints[0].to = 1;
    joints[1].from = 2, joints[1].to = 1;
    joints[2].from = 2, joints[2].to = 3;
    const std::size_t given[] = {2, 0, 1};
    auto chain = chain_joints(joints, 0, 3, given);
    ASSERT_TRUE(chain.has_value());
    EXPECT_EQ(*chain, (std::vector<ChainStep>{{0, false}, {1, true}, {2, false}}));
    // Joint 0 arrives at point 1 and joint 2 touches only 2 and 3, so the walk has a joint left
    // over that it cannot attach.
    const std::size_t apart[] = {0, 2};
    EXPECT_EQ(chain_joints(joints, 0, 3, apart).error().message(),
              "the blend planned an inconsistent surgery: a treatment's joints do not chain");
    // The only joint is used up at point 1, so every link holds but the target, point 3, is not
    // reached. This gives a different message from a broken link.
    const std::size_t short_of[] = {0};
    EXPECT_EQ(chain_joints(joints, 0, 3, short_of).error().message(),
              "the blend planned an inconsistent surgery: a treatment's joints do not reach the rail they close");
}

TEST(Mitres, TwoTopEdgesOfABlockMeetInTheBisectingPlane) {
    const auto block = testing::blend_block(2, 2, 2);
    const Point v{2, 2, 2};
    const std::vector<std::pair<Point, Point>> edges{{{0, 2, 2}, v}, {{2, 0, 2}, v}};
    const auto fillet = plan_at(block.model, edges, {}, v, kFilletKind, 0.5);
    ASSERT_TRUE(fillet.treatment.has_value()) << treatment_refusal(fillet);
    const VertexTreatment& t = *fillet.treatment;
    ASSERT_EQ(t.joints.size(), 1u);
    ASSERT_EQ(t.blend_ends.size(), 2u);
    // Of the three edges at the corner only the vertical one is not blended, so it alone is
    // shortened.
    ASSERT_EQ(t.edge_cuts.size(), 1u);
    EXPECT_EQ(t.edge_cuts[0].edge, edge_between(block.model, {2, 2, 0}, v));
    const Ellipse* ellipse = t.joints[0].curve.curve.get_if<Ellipse>();
    ASSERT_NE(ellipse, nullptr);
    // The bisecting plane x = y meets each round's axis at 45 degrees, so the section is stretched
    // by √2.
    EXPECT_NEAR(ellipse->major_radius, 0.5 * std::sqrt(2.0), 1e-12);
    // The rails meet on the top face; the outer ones on the vertical edge.
    EXPECT_LT(t.points[0].distance_to({1.5, 1.5, 2}), 1e-12);
    EXPECT_LT(t.points[1].distance_to({2, 2, 1.5}), 1e-12);
    // The axes of both rounds pass through (1.5, 1.5, 1.5). An arc on the vertex's side of that
    // point has its middle nearer to the vertex.
    EXPECT_LT(middle_of(t.joints[0].curve).distance_to(v), (Point{1.5, 1.5, 1.5}.distance_to(v)));
    expect_consistent(t);

    const auto chamfer = plan_at(block.model, edges, {}, v, kChamferKind, 0.5);
    ASSERT_TRUE(chamfer.treatment.has_value()) << treatment_refusal(chamfer);
    EXPECT_TRUE(chamfer.treatment->joints[0].curve.curve.is<Line>());
    expect_consistent(*chamfer.treatment);
}

TEST(SmoothJoins, TwoHalvesOfAStraightEdgeShareOneSection) {
    const auto block = testing::split_front_block();
    const Point v{1, 0, 0};
    // Both edges lie on one line, so the two rounds have the same section at v and a single
    // circular arc can close both.
    const std::vector<std::pair<Point, Point>> edges{{{0, 0, 0}, v}, {v, {2, 0, 0}}};
    const auto fillet = plan_at(block.model, edges, {}, v, kFilletKind, 0.25);
    ASSERT_TRUE(fillet.treatment.has_value()) << treatment_refusal(fillet);
    const VertexTreatment& t = *fillet.treatment;
    ASSERT_EQ(t.joints.size(), 1u);
    const Circle* arc = t.joints[0].curve.curve.get_if<Circle>();
    ASSERT_NE(arc, nullptr);
    EXPECT_NEAR(arc->radius, 0.25, 1e-12);
    // No fabs here: the interval must also run forwards, from the point on the bottom face to the
    // one on the dividing edge.
    EXPECT_NEAR(t.joints[0].curve.interval.end - t.joints[0].curve.interval.start, kPi / 2, 1e-12);
    // X on the undivided bottom face, Z on the dividing edge.
    EXPECT_LT(t.points[0].distance_to({1, 0.25, 0}), 1e-12);
    EXPECT_LT(t.points[1].distance_to({1, 0, 0.25}), 1e-12);
    ASSERT_EQ(t.edge_cuts.size(), 1u);
    EXPECT_EQ(t.edge_cuts[0].edge, edge_between(block.model, v, {1, 0, 1}));
    expect_consistent(t);

    const auto chamfer = plan_at(block.model, edges, {}, v, kChamferKind, 0.25);
    ASSERT_TRUE(chamfer.treatment.has_value()) << treatment_refusal(chamfer);
    EXPECT_TRUE(chamfer.treatment->joints[0].curve.curve.is<Line>());
}

TEST(TrihedralCorners, ThreeRoundsMeetOnABallAndThreeBevelsAtAnApex) {
    for (const double scale : {1e-3, 1.0, 1e4}) {
        const auto block = testing::blend_block(2 * scale, 2 * scale, 2 * scale);
        const Point v{0, 0, 0};
        const std::vector<std::pair<Point, Point>> edges{
            {v, {2 * scale, 0, 0}}, {v, {0, 2 * scale, 0}}, {v, {0, 0, 2 * scale}}};
        const double r = 0.5 * scale;
        const auto fillet = plan_at(block.model, edges, {}, v, kFilletKind, r);
        ASSERT_TRUE(fillet.treatment.has_value()) << treatment_refusal(fillet);
        const VertexTreatment& t = *fillet.treatment;
        ASSERT_EQ(t.points.size(), 3u);
        ASSERT_EQ(t.joints.size(), 3u);
        ASSERT_EQ(t.blend_ends.size(), 3u);
        ASSERT_EQ(t.patches.size(), 1u);
        // All three edges at the corner are blended, so none is left to be shortened.
        EXPECT_TRUE(t.edge_cuts.empty());
        const Sphere* sphere = t.patches[0].surface.get_if<Sphere>();
        ASSERT_NE(sphere, nullptr);
        EXPECT_EQ(sphere->radius, r);
        // A ball of radius r that touches the three faces x = 0, y = 0 and z = 0 from inside has
        // its centre at (r, r, r).
        EXPECT_LT(sphere->frame.origin.distance_to({r, r, r}), 1e-12 * scale);
        // x points away from the corner's outward direction: into the octant.
        EXPECT_NEAR(sphere->frame.x_dir.dot(unit_vector(Vector{1, 1, 1})), 1.0, 1e-12);
        // The seam and the poles lie away from the patch: z square to the corner.
        EXPECT_NEAR(sphere->frame.z_dir.dot(Vector{1, 1, 1}), 0.0, 1e-12);
        for (const Joint& arc : t.joints) {
            const Circle* c = arc.curve.curve.get_if<Circle>();
            ASSERT_NE(c, nullptr);
            EXPECT_NEAR(c->radius, r, 1e-12 * scale);
            EXPECT_NEAR(std::fabs(arc.curve.interval.end - arc.curve.interval.start), kPi / 2, 1e-9);
            // These arcs separate the rounds from the ball and lie in none of the block's own
            // faces, so they name no face.
            EXPECT_FALSE(arc.face.has_value());
        }
        EXPECT_EQ(t.patches[0].boundary.size(), 3u);
        expect_consistent(t);

        const auto chamfer = plan_at(block.model, edges, {}, v, kChamferKind, r);
        ASSERT_TRUE(chamfer.treatment.has_value()) << treatment_refusal(chamfer);
        const VertexTreatment& b = *chamfer.treatment;
        ASSERT_EQ(b.points.size(), 4u);
        // The bevels lie in the planes x + y = r, y + z = r and x + z = r, which meet where all
        // three coordinates are r / 2. At scale 1, with r = 0.5, that is (0.25, 0.25, 0.25).
        EXPECT_LT(b.points[3].distance_to({r / 2, r / 2, r / 2}), 1e-12 * scale);
        EXPECT_EQ(b.joints.size(), 3u);
        EXPECT_TRUE(b.patches.empty());
        // Each bevel ends in two lines, from one rail point to the apex and on to the other rail
        // point. The three lines to the apex are shared between neighbours, hence three joints and
        // no patch.
        for (const BlendEnd& end : b.blend_ends) EXPECT_EQ(end.chain.size(), 2u);
        expect_consistent(b);
    }
}

TEST(CornerCuts, ThreeLinesAndATriangle) {
    const auto block = testing::blend_block(2, 2, 2);
    const Point v{2, 2, 2};
    const auto cut = plan_at(block.model, {}, {v}, v, kChamferKind, 0.5);
    ASSERT_TRUE(cut.treatment.has_value()) << treatment_refusal(cut);
    const VertexTreatment& t = *cut.treatment;
    ASSERT_EQ(t.points.size(), 3u);
    ASSERT_EQ(t.edge_cuts.size(), 3u);
    ASSERT_EQ(t.joints.size(), 3u);
    ASSERT_EQ(t.patches.size(), 1u);
    EXPECT_TRUE(t.blend_ends.empty());
    // The amount is measured along each edge from the corner, so the three points are 0.5 from it
    // and the cut is an equilateral triangle.
    for (const Point& p : t.points) EXPECT_NEAR(p.distance_to(v), 0.5, 1e-15);
    for (const Joint& j : t.joints) {
        EXPECT_TRUE(j.curve.curve.is<Line>());
        // Each side of the triangle lies in one of the block's faces, which it trims, so here the
        // joints do name a face.
        ASSERT_TRUE(j.face.has_value());
    }
    const Plane* plane = t.patches[0].surface.get_if<Plane>();
    ASSERT_NE(plane, nullptr);
    EXPECT_NEAR(std::fabs(plane->frame.z_dir.dot(unit_vector(Vector{1, 1, 1}))), 1.0, 1e-12);
    expect_consistent(t);
    // An amount of 2 is the full length of the edges, so the cut would reach their far ends, which
    // leaves nothing of them.
    EXPECT_EQ(treatment_refusal(plan_at(block.model, {}, {v}, v, kChamferKind, 2)),
              "the blend does not fit at vertex " + vertex_near(block.model, v).describe() +
                  ": a rail runs off the edge beside it");
}

// A prism on the D of a half disc and its chord (0.5 below the centre): the
// arc's ends are vertices where a cylinder wall meets a planar one.
testing::BlendSolid d_prism() {
    // The two lines meet at (0, -0.5), so the solid also has vertices with planar faces only,
    // besides those at the arc's ends.
    Model model = testing::model_in_transaction();
    const EdgeKey first = testing::free_line(model, {1, 0, 0}, {0, -0.5, 0});
    const EdgeKey second = testing::free_line(model, {0, -0.5, 0}, {-1, 0, 0});
    auto arc = edge_from_curve(model, {1, 0, 0}, {-1, 0, 0}, Circle{Frame::world(), 1.0});
    const EdgeKey edges[] = {first, second, *arc};
    return testing::extruded(std::move(model), testing::face_of_edges(model, edges), {0, 0, 2});
}

struct TreatmentRefusalCase {
    const char* name;
    // The solid is built when the test runs and not when the list of cases is made, so an
    // exception thrown on the way fails that one case.
    std::function<std::string()> run;
    std::string reason;  // after the vertex's key
};

// GoogleTest finds this overload by the argument's type and prints the case name in place of the
// object's raw bytes.
void PrintTo(const TreatmentRefusalCase& c, std::ostream* os) { *os << c.name; }

class TreatmentRefusals : public ::testing::TestWithParam<TreatmentRefusalCase> {};

TEST_P(TreatmentRefusals, GiveTheirTexts) {
    const std::string text = GetParam().run();
    // The vertex's key comes before the reason in the message, so only the part after it is
    // searched for.
    EXPECT_NE(text.find(GetParam().reason), std::string::npos) << text;
}

std::vector<TreatmentRefusalCase> treatment_refusal_cases() {
    return {
        {"fillet_of_a_corner_cut",
         [] {
             const auto block = testing::blend_block(1, 1, 1);
             return treatment_refusal(plan_at(block.model, {}, {{1, 1, 1}}, {1, 1, 1}, kFilletKind, 0.1));
         },
         "bounds a solid; fillet its edges instead"},
        {"four_faces",
         [] {
             // Four side faces meet at the apex (0.5, 0.5, 1). The next case cuts the same vertex
             // as a corner, which is refused with a text of its own.
             const auto pyramid = testing::four_face_pyramid();
             return treatment_refusal(
                 plan_at(pyramid.model, {{{0, 0, 0}, {0.5, 0.5, 1}}}, {}, {0.5, 0.5, 1}, kFilletKind, 0.05));
         },
         "is not supported: only vertices where three faces meet are blended"},
        {"corner_cut_of_four_faces",
         [] {
             const auto pyramid = testing::four_face_pyramid();
             return treatment_refusal(plan_at(pyramid.model, {}, {{0.5, 0.5, 1}}, {0.5, 0.5, 1}, kChamferKind, 0.05));
         },
         "is not supported: only a corner where three faces meet is cut"},
        {"rail_past_the_neighbour",
         [] {
             // The radius equals the length of the edges, so the rail would meet the neighbouring
             // edge at its far end.
             const auto block = testing::blend_block(1, 1, 1);
             return treatment_refusal(plan_at(block.model, {{{0, 0, 0}, {1, 0, 0}}}, {}, {0, 0, 0}, kFilletKind, 1));
         },
         ": a rail runs off the edge beside it"},
        {"run_out_on_a_cylinder",
         [] {
             const auto d = d_prism();
             return treatment_refusal(plan_at(d.model, {{{1, 0, 2}, {0, -0.5, 2}}}, {}, {1, 0, 2}, kFilletKind, 0.05));
         },
         "is not supported: a face around it is not planar"},
        {"curved_neighbour",
         [] {
             const auto d = d_prism();
             const auto planned = plan_at(d.model, {{{1, 0, 2}, {0, -0.5, 2}}}, {}, {0, -0.5, 2}, kFilletKind, 0.05);
             // The vertex itself has planar faces, so the curved edge is handed straight to
             // straight_edge_from_vertex to reach this refusal.
             const EdgeKey arc = testing::edges_of_kind<Circle>(d.model)[0];
             auto straight = straight_edge_from_vertex(d.model, planned.network.vertices[0], arc);
             return straight ? std::string("straight") : straight.error().message();
         },
         "is not supported: an edge around it is not straight"},
        {"convex_meets_concave",
         [] {
             Model model = testing::model_in_transaction();
             // The L has its inner corner at (1, 1). The vertical edge there is concave and the
             // bottom edge leading to it is convex, so the two blends would lie on opposite sides
             // of the material.
             const std::vector<Point> corners{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
             auto face = face_from_profile(model, add_polygon(model, corners));
             const auto l = testing::extruded(std::move(model), *face, {0, 0, 1});
             return treatment_refusal(plan_at(l.model, {{{1, 1, 0}, {1, 1, 1}}, {{2, 1, 0}, {1, 1, 0}}}, {}, {1, 1, 0},
                                              kChamferKind, 0.1));
         },
         "is not supported: a convex and a concave blend meet here"},
        {"no_closed_form_run_out",
         [] {
             const auto block = testing::blend_block(1, 1, 1);
             const auto planned = plan_at(block.model, {{{0, 0, 0}, {1, 0, 0}}}, {}, {0, 0, 0}, kFilletKind, 0.1);
             VertexTreatment t = *planned.treatment;
             EdgeSection revolved = planned.sections[0];
             // The edge is planned as usual and only then is its section replaced by a revolved
             // one. Calling plan_run_out directly with it reaches the refusal without a solid that
             // has such an edge at a planar run-out.
             revolved.shape = SectionShape::Revolved{0, 1, 0, 0.1};
             const NetworkVertex& v = planned.network.vertices[0];
             auto j = plan_run_out(t, block.model, v.ring[1], {0, 1}, revolved, Frame::world(), v.point);
             return j ? std::string("planned") : j.error().message();
         },
         "is not supported: its blend has no closed-form run-out"},
    };
}

// GoogleTest allows only letters, digits and underscores in these names and needs them to be
// unique, so a new case must be named accordingly.
INSTANTIATE_TEST_SUITE_P(Cases, TreatmentRefusals, ::testing::ValuesIn(treatment_refusal_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolm

namespace tolm {
namespace {

// Two front edges bent at (1, -e, 0) by an angle that puts their tangents'
// dot product either side of −(1 − √1e-9): so little bent, the smooth join's
// rails still meet within the tolerance.
TEST(JoinOrMitre, TheTangentsChooseByTheirDotProduct) {
    // The directions away from the vertex have the dot product -(1 - e²) / (1 + e²), nearly -(1 -
    // 2e²). For 3.9e-3 the term 2e² is 3.04e-5, below √1e-9 = 3.16e-5, which gives a smooth join;
    // for 4.05e-3 it is 3.28e-5, which gives a mitre.
    for (const auto& [e, smooth] : std::vector<std::pair<double, bool>>{{3.9e-3, true}, {4.05e-3, false}}) {
        Model model = testing::model_in_transaction();
        const std::vector<Point> corners{{0, 0, 0}, {0, 1, 0}, {2, 1, 0}, {2, 0, 0}, {1, -e, 0}};
        auto face = face_from_profile(model, add_polygon(model, corners));
        ASSERT_TRUE(face.has_value());
        const auto prism = testing::extruded(std::move(model), *face, {0, 0, 1});
        const Point v{1, -e, 0};
        const auto fillet = plan_at(prism.model, {{{0, 0, 0}, v}, {v, {2, 0, 0}}}, {}, v, kFilletKind, 0.25);
        ASSERT_TRUE(fillet.treatment.has_value()) << treatment_refusal(fillet);
        // The smooth join's joint is the section circle, the mitre's an ellipse.
        EXPECT_EQ(fillet.treatment->joints[0].curve.curve.is<Circle>(), smooth);
        EXPECT_EQ(fillet.treatment->joints[0].curve.curve.is<Ellipse>(), !smooth);
        // The edges of the smooth join are still slightly bent, so its ends match only within the
        // blend tolerance. A mitre is cut in the bisecting plane and must be as exact as
        // elsewhere.
        expect_consistent(*fillet.treatment, smooth ? kBlendTolerance : 1e-9);
    }
}

TEST(TreatmentBlocks, PlanesRailsAndEdgeEnds) {
    // Three planes through one point; parallel ones meet nowhere.
    const std::array<Vector, 3> axes{Vector{1, 0, 0}, Vector{0, 1, 0}, Vector{0, 0, 1}};
    EXPECT_EQ(intersect_three_planes(axes, {1, 2, 3}), (Point{1, 2, 3}));
    // The second normal is twice the first, so the three do not span space and fix no single
    // point.
    EXPECT_FALSE(intersect_three_planes({Vector{1, 0, 0}, Vector{2, 0, 0}, Vector{0, 0, 1}}, {1, 2, 3}).has_value());
    // The directions include one close to an axis and one of length 13, so the result must be of
    // unit length whatever the length of the input.
    for (const Vector& w : {Vector{1, 0, 0}, Vector{0.1, 1, 0}, Vector{-3, 4, 12}}) {
        const Vector p = perpendicular_unit(w);
        EXPECT_NEAR(p.length(), 1.0, 1e-15);
        EXPECT_NEAR(p.dot(w), 0.0, 1e-15);
    }
    // A rail parallel to the end plane never crosses it.
    const Curve along = Line{Axis{{0, 0, 1}, {1, 0, 0}}, 1.0};
    EXPECT_FALSE(curve_plane_crossing(along, {0, 0, 0}, {0, 0, 1}).has_value());
    // The plane is x = 0.5, and its given point is well away from the line. The crossing must come
    // out on the line, at y = 0 and z = 1, and not at that point.
    EXPECT_EQ(curve_plane_crossing(along, {0.5, 7, 7}, {1, 0, 0}), (Point{0.5, 0, 1}));

    const auto block = testing::blend_block(1, 1, 1);
    const auto planned = plan_at(block.model, {{{0, 0, 0}, {1, 0, 0}}}, {}, {0, 0, 0}, kFilletKind, 0.1);
    const NetworkVertex& v = planned.network.vertices[0];
    const EdgeKey rising = edge_between(block.model, {0, 0, 0}, {0, 0, 1});
    EXPECT_TRUE(check_point_inside_edge(block.model, v, rising, {0, 0, 0.5}).has_value());
    // The point is on the edge but only 1e-5 from the vertex, which is too close to its end to
    // count as inside, so it gets the same refusal as a rail that runs off.
    EXPECT_EQ(check_point_inside_edge(block.model, v, rising, {0, 0, 1e-5}).error().message(),
              "the blend does not fit at vertex " + v.key.describe() + ": a rail runs off the edge beside it");
    // Here the height is fine but the point is 0.1 to the side of the edge, so the rail does not
    // meet it at all, and that has its own message.
    EXPECT_EQ(check_point_inside_edge(block.model, v, rising, {0.1, 0, 0.5}).error().message(),
              "vertex " + v.key.describe() + " is not supported: a rail does not meet the edge beside it");
    auto straight = straight_edge_from_vertex(block.model, v, rising);
    ASSERT_TRUE(straight.has_value());
    // The direction points from the given vertex along the edge, and the length is that of the
    // whole edge.
    EXPECT_EQ(straight->direction, (Vector{0, 0, 1}));
    EXPECT_EQ(straight->length, 1.0);
}

}  // namespace
}  // namespace tolm
