/*
 * Plans the blend of one edge at a time and checks the result: the kind of section, the surface,
 * the two rails and the convexity, or the exact text of a refusal. A test builds a model, finds an
 * edge by its end points or curve, turns its key into a NetworkEdge and hands that to the planner
 * with a kind and an amount. Where a test swaps a curve or surface, the change is committed first
 * and the NetworkEdge is taken afterwards, so that it describes the changed model. Expected
 * numbers follow from the sizes of the fixtures, and tolerances grow with the model where several
 * scales are run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "builders/blend/blend_fixtures.h"
#include "special_values.h"
#include "tolm/builders/blend/sections.h"
#include "tolm/builders/revolve/revolve.h"

namespace tolm {
namespace {

using testing::edge_between;
using testing::network_edge_of;

// Success maps to the fixed word "planned", so one string comparison can demand either a given
// refusal or, as the wedge test does, that there is none.
std::string section_refusal(const BlendResult<EdgeSection>& section) {
    return section ? "planned" : section.error().message();
}

// The surface must hold a Plane, since the pointer is used unchecked. The distance has no sign: a
// point is equally far on either side of the face.
double plane_distance(const Surface& surface, const Point& p) {
    const Plane* plane = surface.get_if<Plane>();
    return std::fabs((p - plane->frame.origin).dot(plane->frame.z_dir));
}

// An L-shaped prism whose inner rising edge at (s, s) is concave.
testing::BlendSolid l_prism(double s) {
    Model model = testing::model_in_transaction();
    // With s = 1 the outline is (0,0), (2,0), (2,1), (1,1), (1,2), (0,2), counter-clockwise. It
    // turns left at five corners and right at (1,1), which makes the edge rising there the one
    // concave vertical edge.
    const std::vector<Point> corners{{0, 0, 0}, {2 * s, 0, 0}, {2 * s, s, 0}, {s, s, 0}, {s, 2 * s, 0}, {0, 2 * s, 0}};
    auto face = face_from_profile(model, add_polygon(model, corners));
    // A gtest ASSERT returns void and cannot be used in a function that returns a value, so a
    // failed profile throws instead.
    if (!face) throw std::runtime_error(face.error().diagnostic_text());
    return testing::extruded(std::move(model), *face, {0, 0, s});
}

// The scale is the length s that sizes the solid, the amount and the tolerances; concave picks the
// L prism over the block.
struct CreaseCase {
    const char* name;
    double scale;
    bool concave;
};

class CreaseSections : public ::testing::TestWithParam<CreaseCase> {};

TEST_P(CreaseSections, PutTheAxisAndTheContactsAtTheAmountFromBothFaces) {
    const CreaseCase& c = GetParam();
    const double s = c.scale;
    const auto solid = c.concave ? l_prism(s) : testing::blend_block(2 * s, 2 * s, 2 * s);
    const Model& m = solid.model;
    // In the L the edge rises from the inner corner to height s, in the block from the origin to
    // 2s. The last argument shrinks and grows with s like the other lengths, since a fixed one
    // would mean something different at 1e-3 and at 1e4.
    const EdgeKey key = c.concave ? edge_between(m, {s, s, 0}, {s, s, s}, 1e-9 * s)
                                  : edge_between(m, {0, 0, 0}, {0, 0, 2 * s}, 1e-9 * s);
    const NetworkEdge edge = network_edge_of(m, key);
    const double r = 0.25 * s;
    const Surface& s0 = m.faces().get(edge.face0)->surface;
    const Surface& s1 = m.faces().get(edge.face1)->surface;
    // A point inside the solid, used below to tell on which side of the edge the axis lies. In the
    // L it is the middle of the square where the two arms meet; in the block it is the centre.
    const Point material = c.concave ? Point{0.5 * s, 0.5 * s, 0.5 * s} : Point{s, s, s};

    auto fillet = plan_edge_sections(m, edge, kFilletKind, r);
    ASSERT_TRUE(fillet.has_value()) << section_refusal(fillet);
    EXPECT_EQ(fillet->convex, !c.concave);
    const auto* round = fillet->shape.get_if<SectionShape::CreaseRound>();
    ASSERT_NE(round, nullptr);
    // The radius must come through unchanged and is compared exactly, while positions derived from
    // it get a tolerance relative to s.
    EXPECT_EQ(round->radius, r);
    EXPECT_NEAR(plane_distance(s0, round->center), r, 1e-12 * s);
    EXPECT_NEAR(plane_distance(s1, round->center), r, 1e-12 * s);
    // Convex: the axis runs inside the material, towards the middle of the
    // block; concave: outside it, away from the L's arms.
    const Point edge_start = edge.curve.curve.point_at(edge.curve.interval.start);
    // With s = 1 the block gives (0.25, 0.25) from edge to axis against (1, 1) towards the
    // material, a product of 0.5. The L gives (0.25, 0.25) against (-0.5, -0.5), hence -0.25. The
    // part along the edge adds nothing, as the centre lies in the section through the edge's
    // start.
    const double towards = (round->center - edge_start).dot(material - edge_start);
    EXPECT_EQ(towards > 0, !c.concave);
    const auto* cylinder = fillet->surface.get_if<Cylinder>();
    ASSERT_NE(cylinder, nullptr);
    EXPECT_EQ(cylinder->radius, r);
    // Rail 0 belongs to face0 and rail 1 to face1. A contact lies r / tan(half the angle between
    // the faces) from the edge, which equals r here because the faces are square to each other.
    // With s = 1 the centre is at (0.25, 0.25) and one contact at (0.25, 0), 0.25 from both centre
    // and edge.
    for (std::size_t side = 0; side < 2; ++side) {
        const Line* rail = fillet->rails[side].get_if<Line>();
        ASSERT_NE(rail, nullptr);
        EXPECT_NEAR(plane_distance(side == 0 ? s0 : s1, rail->axis.origin), 0.0, 1e-12 * s);
        EXPECT_NEAR(rail->axis.origin.distance_to(round->center), r, 1e-12 * s);
        EXPECT_NEAR(rail->axis.origin.distance_to(edge_start), r, 1e-12 * s);
    }

    // For a chamfer the amount is the setback along each face, so the rails lie at r from the edge
    // by definition and not through a tangency.
    auto chamfer = plan_edge_sections(m, edge, kChamferKind, r);
    ASSERT_TRUE(chamfer.has_value()) << section_refusal(chamfer);
    EXPECT_TRUE(chamfer->shape.is<SectionShape::CreaseBevel>());
    EXPECT_TRUE(chamfer->surface.is<Plane>());
    for (std::size_t side = 0; side < 2; ++side) {
        const Line* rail = chamfer->rails[side].get_if<Line>();
        ASSERT_NE(rail, nullptr);
        EXPECT_NEAR(plane_distance(side == 0 ? s0 : s1, rail->axis.origin), 0.0, 1e-12 * s);
        EXPECT_NEAR(rail->axis.origin.distance_to(edge_start), r, 1e-12 * s);
    }
}

// Small, unit and large solids run in both convexities, to catch a fixed tolerance hidden in the
// planner. The names become part of the test names, so they must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scales, CreaseSections,
                         ::testing::Values(CreaseCase{"convex_small", 1e-3, false}, CreaseCase{"convex", 1, false},
                                           CreaseCase{"convex_large", 1e4, false},
                                           CreaseCase{"concave_small", 1e-3, true}, CreaseCase{"concave", 1, true},
                                           CreaseCase{"concave_large", 1e4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EdgeSections, AStraightNurbsEdgeBetweenPlanesIsACrease) {
    auto block = testing::blend_block(1, 1, 1);
    const EdgeKey key = edge_between(block.model, {0, 0, 0}, {0, 0, 1});
    block.model.begin_transaction();
    // The three points lie on one line, so the edge keeps its shape and only the type of its curve
    // changes. The planner has to go by the geometry to still find a crease.
    block.model.edge_attr_mut(key).curve =
        testing::nurbs_through(2, {{0, 0, 0}, {0, 0, 0.5}, {0, 0, 1}}, {0, 0, 0, 1, 1, 1});
    testing::must_commit(block.model);
    auto section = plan_edge_sections(block.model, network_edge_of(block.model, key), kFilletKind, 0.1);
    ASSERT_TRUE(section.has_value()) << section_refusal(section);
    EXPECT_TRUE(section->shape.is<SectionShape::CreaseRound>());
}

TEST(EdgeSections, FacesFoldingBackRefuseAFilletButNotAChamfer) {
    Model model = testing::model_in_transaction();
    // The corner at (1, 0) opens by about 0.001 radians. A fillet of 1e-5 would touch the faces
    // about 1e-5 / 0.0005 = 0.02 from the edge, well within their length of 1, so the refusal
    // comes from the angle and not from a lack of room.
    auto face = face_from_profile(model, add_polygon(model, std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {0, 1e-3, 0}}));
    ASSERT_TRUE(face.has_value());
    const auto wedge = testing::extruded(std::move(model), *face, {0, 0, 1});
    const NetworkEdge edge = network_edge_of(wedge.model, edge_between(wedge.model, {1, 0, 0}, {1, 0, 1}));
    const std::string key = edge.edge.describe();
    EXPECT_EQ(section_refusal(plan_edge_sections(wedge.model, edge, kFilletKind, 1e-5)),
              "edge " + key + " is not supported: its faces fold back onto each other");
    EXPECT_EQ(section_refusal(plan_edge_sections(wedge.model, edge, kChamferKind, 1e-5)), "planned");
}

// The unit cube of polyhedron faces whose bottom face is the plane z = 0
// facing down, and whose front face along the x axis is replaced by `front`.
struct RetrofittedCube {
    testing::RegisteredPolyhedron cube;
    NetworkEdge edge;
};

RetrofittedCube retrofitted_cube(Surface front) {
    RetrofittedCube r{testing::registered_block(), {}};
    Model& m = r.cube.model;
    const FaceKey bottom = r.cube.face_keys[0], front_key = r.cube.face_keys[2];
    testing::replace_surfaces(m, bottom, Plane{Frame::from_xz({0, 0, 0}, {1, 0, 0}, {0, 0, -1})});
    testing::replace_surfaces(m, front_key, std::move(front));
    // Taken last, once both surfaces are in place. The new front must still contain the x axis,
    // because the edge's own curve is left as it was.
    r.edge = network_edge_of(m, r.cube.edges.at({0, 1}));
    return r;
}

// S(u, v) = (u, v cos φ(u), v sin φ(u)) over the unit square, φ running
// linearly from φ0 to φ1 (quadratic in u, so only nearly a helicoid).
Surface twisted_front(double phi0, double phi1) {
    std::vector<HomogeneousPoint> net;
    // The u index runs fastest, matching the 3 by 2 shape given to the net. Row j = 0 multiplies
    // the sines and cosines by zero and gives (0,0,0), (0.5,0,0), (1,0,0), so the side v = 0 stays
    // on the x axis whatever the angles are.
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 3; ++i) {
            const double u = i / 2.0;
            const double phi = phi0 + (phi1 - phi0) * u;
            net.push_back(HomogeneousPoint::weighted({u, j * std::cos(phi), j * std::sin(phi)}, 1.0));
        }
    }
    // Degree 2 with three points needs six knots in u, and degree 1 with two points needs four in
    // v.
    auto surface = NurbsSurface::try_new(2, 1, *ControlNet::try_new(std::move(net), 3, 2),
                                         *KnotVector::try_new({0, 0, 0, 1, 1, 1}), *KnotVector::try_new({0, 0, 1, 1}));
    return *surface;
}

TEST(EdgeSections, TheConvexityMustKeepItsSignAlongTheEdge) {
    // At an angle of π the front points along -y and continues the bottom face flat; below π it
    // rises, above π it drops. From π - 0.25 to π + 0.35 it passes through flat away from the
    // middle, and the two ends have opposite signs.
    const auto turning = retrofitted_cube(twisted_front(kPi - 0.25, kPi + 0.35));
    // Also used for the second cube, whose edge has the same key because both cubes are built by
    // the same steps.
    const std::string key = turning.edge.edge.describe();
    EXPECT_EQ(section_refusal(plan_edge_sections(turning.cube.model, turning.edge, kFilletKind, 0.1)),
              "edge " + key + " is not supported: it turns from convex to concave along its length");
    // Continuing the bottom face at the middle: no crease there.
    const auto flat = retrofitted_cube(twisted_front(kPi - 0.3, kPi + 0.3));
    EXPECT_EQ(section_refusal(plan_edge_sections(flat.cube.model, flat.edge, kFilletKind, 0.1)),
              "edge " + key + " is not a crease: its two faces continue each other");
}

// The front face as a ruled wall rising from the x axis, its rulings leaning
// by `lean` along the edge.
Surface leaning_wall(double lean) {
    // The direction has unit length, so moving 0.1 up a ruling raises z by 0.1 cos(lean) and
    // shifts x by 0.1 sin(lean).
    return RuledSurface{testing::nurbs_through(1, {{0, 0, 0}, {1, 0, 0}}, {0, 0, 1, 1}),
                        Vector{std::sin(lean), 0, std::cos(lean)}};
}

TEST(EdgeSections, AWallBevelNeedsRulingsSquareToTheEdge) {
    // The angles are in radians. The planner accepts 0.005 and refuses 0.01, so its limit for
    // "square" lies between the two.
    for (const auto& [lean, planned] : std::vector<std::pair<double, bool>>{{0.0, true}, {0.005, true}, {0.01, false}}) {
        auto r = retrofitted_cube(leaning_wall(lean));
        Model& m = r.cube.model;
        m.begin_transaction();
        // The edge gets the same degree 1 curve as the foot of the wall, so both run over the same
        // parameter range. The NetworkEdge made before this still describes the old curve and is
        // taken anew below.
        m.edge_attr_mut(r.edge.edge).curve = testing::nurbs_through(1, {{0, 0, 0}, {1, 0, 0}}, {0, 0, 1, 1});
        testing::must_commit(m);
        r.edge = network_edge_of(m, r.edge.edge);
        auto chamfer = plan_edge_sections(m, r.edge, kChamferKind, 0.1);
        if (!planned) {
            EXPECT_EQ(section_refusal(chamfer),
                      "edge " + r.edge.edge.describe() + " is not supported: its wall's rulings are not square to it");
            continue;
        }
        ASSERT_TRUE(chamfer.has_value()) << section_refusal(chamfer);
        const auto* wall = chamfer->shape.get_if<SectionShape::WallBevel>();
        ASSERT_NE(wall, nullptr);
        EXPECT_TRUE(chamfer->surface.is<RuledSurface>());
        EXPECT_TRUE(chamfer->convex);
        // The plane side moves into the bottom face, the wall side up the wall.
        const std::size_t plane_side = m.faces().get(r.edge.face0)->surface.is<Plane>() ? 0 : 1;
        EXPECT_NEAR(wall->offsets[plane_side].y, 0.1, 1e-15);
        EXPECT_NEAR(wall->offsets[1 - plane_side].z, 0.1 * std::cos(lean), 1e-15);
        // A fillet between the same faces is swept (a leaning wall ends
        // short of the section planes at the edge's ends).
        if (lean != 0.0) continue;
        auto fillet = plan_edge_sections(m, r.edge, kFilletKind, 0.1);
        ASSERT_TRUE(fillet.has_value()) << section_refusal(fillet);
        EXPECT_TRUE(fillet->shape.is<SectionShape::Swept>());
    }
}

TEST(EdgeSections, TheRimOfACylinderIsRevolved) {
    // The second round replaces the circle by its exact NURBS form. The same torus and cone must
    // come out, so the planner has to recognise the circle behind the NURBS.
    for (const bool as_nurbs : {false, true}) {
        auto cylinder = testing::blend_cylinder();
        Model& m = cylinder.model;
        EdgeKey rim = EdgeKey::null();
        for (const EdgeKey key : testing::edges_of_kind<Circle>(m)) {
            // The top rim is the circle at height 10.
            if (m.edges().get(key)->curve.get_if<Circle>()->plane.origin.z == 10) rim = key;
        }
        if (as_nurbs) {
            m.begin_transaction();
            Curve nurbs = *m.edges().get(rim)->curve.get_if<Circle>()->to_nurbs();
            m.edge_attr_mut(rim).curve = std::move(nurbs);
            testing::must_commit(m);
        }
        const NetworkEdge edge = network_edge_of(m, rim);
        auto fillet = plan_edge_sections(m, edge, kFilletKind, 1);
        ASSERT_TRUE(fillet.has_value()) << section_refusal(fillet);
        const auto* torus = fillet->surface.get_if<Torus>();
        ASSERT_NE(torus, nullptr);
        // The rim has radius 5 and height 10. A round of radius 1 lying inside both faces has its
        // centre circle at radius 5 - 1 = 4 and height 10 - 1 = 9.
        EXPECT_NEAR(torus->major_radius, 4, 1e-9);
        EXPECT_EQ(torus->minor_radius, 1);
        EXPECT_NEAR(torus->frame.origin.z, 9, 1e-9);
        const auto* revolved = fillet->shape.get_if<SectionShape::Revolved>();
        ASSERT_NE(revolved, nullptr);
        // The wall and the top are square to each other, so the section is a quarter turn. The
        // direction of v is left open, hence the absolute value.
        EXPECT_NEAR(std::fabs(revolved->v_end - revolved->v_start), kPi / 2, 1e-9);
        for (const Curve& rail : fillet->rails) EXPECT_TRUE(rail.is<Circle>());

        auto chamfer = plan_edge_sections(m, edge, kChamferKind, 1);
        ASSERT_TRUE(chamfer.has_value()) << section_refusal(chamfer);
        const auto* cone = chamfer->surface.get_if<Cone>();
        ASSERT_NE(cone, nullptr);
        const auto* bevel = chamfer->shape.get_if<SectionShape::Revolved>();
        EXPECT_EQ(bevel->chamfer, 1u);
        // The bevel joins radius 4 at height 10 to radius 5 at height 9: a length of √2 at 45
        // degrees to the axis.
        EXPECT_NEAR(std::fabs(bevel->v_end), std::sqrt(2.0), 1e-9);
        EXPECT_NEAR(std::fabs(cone->half_angle), kPi / 4, 1e-9);

        // An amount of 3 would put the centre circle at radius 5 - 3 = 2, less than the round's
        // own radius.
        EXPECT_EQ(section_refusal(plan_edge_sections(m, edge, kFilletKind, 3)),
                  "the blend does not fit along edge " + rim.describe() +
                      ": the round is wider than the circle it runs round");
    }
}

TEST(EdgeSections, AChamferBetweenMirroredConesIsACylinder) {
    Model model = testing::model_in_transaction();
    // Revolved about z, the triangle gives two 45 degree cones that meet at radius 3, closed by a
    // cylinder at radius 2. It stays clear of the axis.
    auto face = face_from_profile(model, add_polygon(model, std::vector<Point>{{2, 0, -1}, {3, 0, 0}, {2, 0, 1}}));
    ASSERT_TRUE(face.has_value());
    testing::must_commit(model);
    model.begin_transaction();
    auto solid = revolve_face_in_model(model, *face, Axis{{0, 0, 0}, {0, 0, 1}}, 2 * kPi);
    ASSERT_TRUE(solid.has_value()) << solid.error().to_string();
    EdgeKey equator = EdgeKey::null();
    for (const EdgeKey key : testing::edges_of_kind<Circle>(model)) {
        const Circle* c = model.edges().get(key)->curve.get_if<Circle>();
        // The other circles have radius 2, so the radius alone singles out the equator.
        if (std::fabs(c->radius - 3) < 1e-9) equator = key;
    }
    ASSERT_FALSE(equator.is_null());
    auto chamfer = plan_edge_sections(model, network_edge_of(model, equator), kChamferKind, 0.5);
    ASSERT_TRUE(chamfer.has_value()) << section_refusal(chamfer);
    const auto* cylinder = chamfer->surface.get_if<Cylinder>();
    ASSERT_NE(cylinder, nullptr);
    // A setback of 0.5 down either cone reaches radius 3 - 0.354 = 2.646 at heights of 0.354 and
    // -0.354. Equal radii make the bevel a cylinder, and its height is 0.707, the square root of
    // 0.5.
    EXPECT_NEAR(cylinder->radius, 3 - 0.5 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(std::fabs(chamfer->shape.get_if<SectionShape::Revolved>()->v_end), std::sqrt(0.5), 1e-9);
}

TEST(EdgeSections, TheTopOfANurbsExtrusionIsAWallBevelOrSwept) {
    for (const double scale : {1e-3, 1.0, 1e4}) {
        const auto solid = testing::nurbs_extrusion(scale);
        const Model& m = solid.model;
        EdgeKey top = EdgeKey::null();
        for (const EdgeKey key : testing::edges_of_kind<NurbsCurve>(m)) {
            const auto& record = *m.edges().get(key);
            // The height at the middle parameter tells the top curve from the bottom one.
            if (record.curve.point_at(0.5).z > scale) top = key;
        }
        ASSERT_FALSE(top.is_null());
        const NetworkEdge edge = network_edge_of(m, top);
        const double r = 0.2 * scale;
        auto chamfer = plan_edge_sections(m, edge, kChamferKind, r);
        ASSERT_TRUE(chamfer.has_value()) << section_refusal(chamfer);
        ASSERT_TRUE(chamfer->shape.is<SectionShape::WallBevel>());
        EXPECT_TRUE(chamfer->convex);
        for (const Curve& rail : chamfer->rails) {
            const Point mid = rail.point_at(0.5);
            // The rails must share the edge's parameter: at 0.5 each is exactly the setback away
            // from the edge's own point at 0.5.
            EXPECT_NEAR(mid.distance_to(edge.curve.curve.point_at(0.5)), r, 1e-9 * scale);
        }
        auto fillet = plan_edge_sections(m, edge, kFilletKind, r);
        ASSERT_TRUE(fillet.has_value()) << section_refusal(fillet);
        ASSERT_TRUE(fillet->shape.is<SectionShape::Swept>());
        EXPECT_TRUE(fillet->surface.is<NurbsSurface>());
        EXPECT_TRUE(fillet->convex);
    }
}

// The closed NURBS loop of a disc's edge, raised into a prism: its top edge
// is closed on one vertex, between the top plane and the ruled wall.
TEST(EdgeSections, AClosedNurbsEdgeIsRefusedAWallBevel) {
    Model model = testing::model_in_transaction();
    const Dart a = model.add_dart(), b = model.add_dart();
    // The first link makes the two darts the ends of one edge, and the second joins these ends in
    // one vertex, which closes the edge on itself.
    ASSERT_TRUE(model.link(Dim::Zero, a, b) && model.link(Dim::One, a, b));
    const EdgeKey loop =
        model.add_edge(EdgeAttr{a, *Circle{Frame::world(), 1.0}.to_nurbs(), std::nullopt}, Lineage::fresh());
    // No separate vertex is added; the loop edge is entered as the owner of its single vertex.
    model.embedding_mut().insert(Dim::Zero, a, CellOwner(loop));
    model.add_profile(a, Lineage::fresh());
    auto pcurves = profile_pcurves_in_plane(model, a, Frame::world());
    const FaceKey face = model.add_face(FaceAttr::new_(Plane{Frame::world()}, a, {}, std::move(*pcurves)), Lineage::fresh());
    const auto solid = testing::extruded(std::move(model), face, {0, 0, 1});
    EdgeKey top = EdgeKey::null();
    for (const EdgeKey key : testing::edges_of_kind<NurbsCurve>(solid.model)) {
        // The prism has height 1, so 0.5 separates the top loop from the bottom one. Its rulings
        // are square to the edge, which leaves the closed loop as the reason for the refusal.
        if (solid.model.edges().get(key)->curve.point_at(0.5).z > 0.5) top = key;
    }
    ASSERT_FALSE(top.is_null());
    EXPECT_EQ(section_refusal(plan_edge_sections(solid.model, network_edge_of(solid.model, top), kChamferKind, 0.1)),
              "edge " + top.describe() + " is not supported: it is closed");
}

}  // namespace
}  // namespace tolm
