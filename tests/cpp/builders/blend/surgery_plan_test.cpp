// A plan made by hand for one chamfered edge of a unit block, carried out as
// it is and with one claim of it broken at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "builders/blend/blend_fixtures.h"
#include "shape_check.h"
#include "tolm/builders/blend/checks.h"
#include "tolm/builders/blend/plan.h"
#include "tolm/builders/blend/surgery.h"
#include "tolm/builders/profiles/operations.h"
#include "tolm/measure/properties.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace surgery_plan_test {

using testing::edge_between;
using testing::line_between;
using testing::vertex_near;

// The face of the block whose plane passes through `point` square to `normal`.
FaceKey plane_face(const Model& model, Vector normal, Point point) {
    for (const auto& [key, face] : model.faces()) {
        const Plane* plane = face.surface.get_if<Plane>();
        if (plane == nullptr) continue;
        const Vector z = plane->frame.z_dir;
        if (std::abs(std::abs(z.dot(normal)) - 1) < 1e-9 && std::abs((point - plane->frame.origin).dot(z)) < 1e-9) {
            return key;
        }
    }
    throw std::runtime_error("no such face");
}

// The dart of the face at the vertex on the edge.
Dart corner_dart(const Model& model, Point at, FaceKey face, EdgeKey edge) {
    const GMap& map = model.topology();
    for (Dart d : map.cell_darts(model.vertices().get(vertex_near(model, at))->dart, Dim::Zero)) {
        if (model.face_key_at_dart(d) == face && model.edge_key_of_cell(map.cell_representative(d, Dim::One)) == edge) {
            return d;
        }
    }
    throw std::runtime_error("no such corner");
}

TrimmedCurve2 unset() { return {Line2{}, {0.0, 1.0}}; }

TrimmedCurve segment(Point p, Point q) { return {line_between(p, q), {0.0, p.distance_to(q)}}; }

BoundaryUse use_of(UsedEdge edge, const Surface& surface, const TrimmedCurve& curve, bool reversed) {
    TrimmedCurve2 pcurve = *fit_blend_pcurve(surface, curve);
    return {edge, reversed ? pcurve.reversed() : pcurve, reversed};
}

// The block edge from (0, 0, 0) to (1, 0, 0) chamfered by d: four planned
// corners, two rails, a joint across each end face and the bevel face.
struct HandPlan {
    testing::BlendSolid block = testing::blend_block(1, 1, 1);
    EdgeKey edge = EdgeKey::null();
    std::array<FaceKey, 2> faces{FaceKey::null(), FaceKey::null()};
    std::array<FaceKey, 2> end_faces{FaceKey::null(), FaceKey::null()};
    BlendPlan plan;
};

HandPlan hand_plan(double d) {
    HandPlan h;
    const Model& model = h.block.model;
    h.edge = edge_between(model, {0, 0, 0}, {1, 0, 0});
    const NetworkEdge e = testing::network_edge_of(model, h.edge);
    const Point a = e.curve.curve.point_at(e.curve.interval.start), b = e.curve.curve.point_at(e.curve.interval.end);
    h.faces = {e.face0, e.face1};
    // Into each face, square to the edge.
    std::array<Vector, 2> into;
    for (std::size_t s = 0; s < 2; ++s) {
        const Vector z = model.faces().get(h.faces[s])->surface.get_if<Plane>()->frame.z_dir;
        into[s] = std::abs(z.z) > 0.5 ? Vector{0, 1, 0} : Vector{0, 0, 1};
    }
    const std::array<Point, 2> ends{a, b};
    for (std::size_t k = 0; k < 2; ++k) {
        h.end_faces[k] = plane_face(model, {1, 0, 0}, ends[k]);
        for (std::size_t s = 0; s < 2; ++s) {
            h.plan.planned_vertices.push_back({{EntityKey(vertex_near(model, ends[k]))}, ends[k] + into[s] * d});
        }
        h.plan.treated_vertices.push_back(vertex_near(model, ends[k]));
    }
    const auto& v = h.plan.planned_vertices;
    for (std::size_t k = 0; k < 2; ++k) {
        // The joint starts on the side 0 rail: its corner dart lies on the
        // edge that the end face shares with side 0's face.
        const EdgeKey along0 = edge_between(model, ends[k], ends[k] + into[0]);
        const Dart corner = corner_dart(model, ends[k], h.end_faces[k], along0);
        const TrimmedCurve curve = segment(v[2 * k].point, v[2 * k + 1].point);
        const Surface& surface = model.faces().get(h.end_faces[k])->surface;
        const EdgeInsertion insertion{corner, h.end_faces[k], *fit_blend_pcurve(surface, curve)};
        h.plan.planned_edges.push_back(
            PlannedEdge{curve, {EntityKey(vertex_near(model, ends[k]))}, insertion, 2 * k, 2 * k + 1});
    }
    RailPair pair{{Rail{RailEnds::Between{0, 2}, segment(v[0].point, v[2].point), unset(), e.face0, e.dart0},
                   Rail{RailEnds::Between{1, 3}, segment(v[1].point, v[3].point), unset(), e.face1, e.dart1}},
                  h.edge};
    for (std::size_t s = 0; s < 2; ++s) {
        Rail& rail = pair.rails[s];
        rail.pcurve = *fit_blend_pcurve(model.faces().get(rail.face)->surface, rail.curve);
    }
    h.plan.rail_pairs.push_back(pair);
    const Surface bevel = Plane{Frame::from_xz(v[0].point, b - a, (b - a).cross(v[1].point - v[0].point))};
    const auto& edges = h.plan.planned_edges;
    h.plan.planned_faces.push_back(PlannedBlendFace{
        bevel,
        {EntityKey(h.edge)},
        FaceBoundaryPlan::Cycle{{use_of(UsedEdge::RailSide{0, 0}, bevel, pair.rails[0].curve, false),
                                 use_of(UsedEdge::Planned{1}, bevel, edges[1].curve, false),
                                 use_of(UsedEdge::RailSide{0, 1}, bevel, pair.rails[1].curve, true),
                                 use_of(UsedEdge::Planned{0}, bevel, edges[0].curve, true)}}});
    return h;
}

BlendResult<SurgeryOutcome> run(Model& model, const BlendPlan& plan) {
    model.begin_transaction();
    return execute_blend_surgery(model, plan);
}

TEST(BlendSurgeryPlan, TheHandPlanBevelsTheEdge) {
    const double d = 0.25;
    HandPlan h = hand_plan(d);
    Model& model = h.block.model;
    auto outcome = run(model, h.plan);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    ASSERT_EQ(outcome->new_faces.size(), 1u);
    std::vector<FaceKey> changed{h.faces[0], h.faces[1], h.end_faces[0], h.end_faces[1]};
    std::sort(changed.begin(), changed.end(), KeyOrder{});
    EXPECT_EQ(outcome->changed_faces, changed);
    EXPECT_EQ(outcome->changed_solids, std::vector<SolidKey>{h.block.solid});
    EXPECT_TRUE(check_blended_faces(model, *outcome, {}).has_value());
    EXPECT_FALSE(model.edges().contains(h.edge));
    EXPECT_EQ(model.vertices().size(), 10u);
    EXPECT_EQ(model.edges().size(), 15u);

    // The bevel faces out of the solid, whichever way its plane was given.
    const FaceKey bevel = outcome->new_faces[0];
    const FaceAttr* record = model.faces().get(bevel);
    const Vector normal = Face{&model, bevel, false}.normal_at(0.5, 0.1);
    EXPECT_NEAR(normal.dot(Vector{0, -1, -1} / std::sqrt(2.0)), 1.0, 1e-9);
    EXPECT_EQ(record->pcurves.size(), 4u);

    // Each rail's pcurve is written under the dart of its face's loop: for
    // the face across the edge that is the partner of the rail's dart, and
    // the pcurve runs the other way.
    for (const Rail& rail : h.plan.rail_pairs[0].rails) {
        const FaceAttr* face = model.faces().get(rail.face);
        const Dart partner = model.topology().alpha(Dim::Zero, rail.dart);
        const bool own = face->pcurves.contains(rail.dart);
        EXPECT_NE(own, face->pcurves.contains(partner));
        const TrimmedCurve2& pcurve = face->pcurves.at(own ? rail.dart : partner);
        const Point2 uv = pcurve.point_at_fraction(0);
        const Point start = rail.curve.curve.point_at(own ? rail.curve.interval.start : rail.curve.interval.end);
        EXPECT_LT(face->surface.point_at(uv.x, uv.y).distance_to(start), 1e-12);
    }

    ASSERT_TRUE(model.commit().has_value());
    EXPECT_TRUE(validate_solid_topology(model, h.block.solid).has_value());
    EXPECT_TRUE(validate_solid(model, h.block.solid).has_value());
    EXPECT_NEAR(solid_properties(model, h.block.solid)->amount, 1 - d * d / 2, 1e-12);
    testing::check_shape(model);
}

// The bevel's plane turned over: the face's side comes from the map, not
// from the surface, so it still faces out.
TEST(BlendSurgeryPlan, TheBevelFacesOutWhicheverWayItsPlaneRuns) {
    HandPlan h = hand_plan(0.25);
    Plane& plane = std::get<Plane>(h.plan.planned_faces[0].surface.kind);
    plane.frame = Frame::from_xz(plane.frame.origin, plane.frame.x_dir, -plane.frame.z_dir);
    for (BoundaryUse& use : std::get<FaceBoundaryPlan::Cycle>(h.plan.planned_faces[0].boundary.value).uses) {
        const Point2 a = use.pcurve.point_at_fraction(0), b = use.pcurve.point_at_fraction(1);
        use.pcurve = TrimmedCurve2{Line2{{a.x, -a.y}, {b.x - a.x, a.y - b.y}, 1.0}, {0, 1}};
    }
    Model& model = h.block.model;
    auto outcome = run(model, h.plan);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    const Vector normal = Face{&model, outcome->new_faces[0], false}.normal_at(0.5, -0.1);
    EXPECT_NEAR(normal.dot(Vector{0, -1, -1} / std::sqrt(2.0)), 1.0, 1e-9);
    ASSERT_TRUE(model.commit().has_value());
    EXPECT_NEAR(solid_properties(model, h.block.solid)->amount, 1 - 0.25 * 0.25 / 2, 1e-12);
    testing::check_shape(model);
}

struct BrokenClaim {
    const char* reason;
    std::function<void(HandPlan&)> brake;
};

// Each claim of the plan broken on its own gives its reason, and the edit
// rolls back to the block as it was.
TEST(BlendSurgeryPlan, EachBrokenClaimGivesItsReason) {
    const auto top = [](HandPlan& h) { return plane_face(h.block.model, {0, 0, 1}, {0, 0, 1}); };
    const std::vector<BrokenClaim> cases{
        {"a cut side is not on its face's boundary",
         [&](HandPlan& h) { h.plan.rail_pairs[0].rails[0].face = top(h); }},
        {"an insertion's corner is not on its face's boundary",
         [&](HandPlan& h) { h.plan.planned_edges[1].on_face->face = top(h); }},
        {"a cut's two sides are not sewn to each other",
         [](HandPlan& h) {
             Rail& rail = h.plan.rail_pairs[0].rails[1];
             rail.dart = h.block.model.topology().alpha(Dim::One, rail.dart);
         }},
        {"an insertion names a corner that is not closed",
         [](HandPlan& h) {
             // A wire corner on a dart of nothing.
             h.block.model.begin_transaction();
             const Dart loose = h.block.model.add_dart();
             PlannedEdge edge = h.plan.planned_edges[0];
             edge.on_face = EdgeInsertion{loose, std::nullopt, std::nullopt};
             h.plan.planned_edges.push_back(edge);
         }},
        {"a joint is not bounded by one or two faces",
         [](HandPlan& h) {
             PlannedEdge edge = h.plan.planned_edges[0];
             edge.on_face.reset();
             h.plan.planned_edges.push_back(edge);
         }},
        {"a joint is not bounded by one or two faces",
         [](HandPlan& h) {
             // Used by the bevel and inserted at a corner too: three sides.
             auto& uses = std::get<FaceBoundaryPlan::Cycle>(h.plan.planned_faces[0].boundary.value).uses;
             h.plan.planned_faces.push_back(
                 PlannedBlendFace{h.plan.planned_faces[0].surface, {}, FaceBoundaryPlan::Cycle{{uses[1]}}});
         }},
        {"a new face cannot agree with all of its neighbours",
         [](HandPlan& h) {
             auto& uses = std::get<FaceBoundaryPlan::Cycle>(h.plan.planned_faces[0].boundary.value).uses;
             uses[1].reversed = !uses[1].reversed;
         }},
        {"a new face borders nothing already oriented",
         [](HandPlan& h) {
             // A pillow of two faces on two new edges, touching nothing.
             BlendPlan& plan = h.plan;
             const std::uint64_t q = plan.planned_vertices.size();
             plan.planned_vertices.push_back({{}, {0.5, 0.5, 2}});
             plan.planned_vertices.push_back({{}, {0.5, 0.6, 2}});
             const std::uint64_t m = plan.planned_edges.size();
             plan.planned_edges.push_back({segment({0.5, 0.5, 2}, {0.5, 0.6, 2}), {}, std::nullopt, q, q + 1});
             plan.planned_edges.push_back({segment({0.5, 0.6, 2}, {0.5, 0.5, 2}), {}, std::nullopt, q + 1, q});
             const BoundaryUse u0{UsedEdge::Planned{m}, unset(), false}, u1{UsedEdge::Planned{m + 1}, unset(), false};
             BoundaryUse r0 = u0, r1 = u1;
             r0.reversed = r1.reversed = true;
             plan.planned_faces.push_back({Plane{}, {}, FaceBoundaryPlan::Cycle{{u0, u1}}});
             plan.planned_faces.push_back({Plane{}, {}, FaceBoundaryPlan::Cycle{{r1, r0}}});
         }},
        {"a planned corner is named by nothing",
         [](HandPlan& h) { h.plan.planned_vertices.push_back({{}, {0.5, 0.5, 0.5}}); }},
        {"a planned corner spans several vertices",
         [](HandPlan& h) { h.plan.rail_pairs[0].rails[1].ends = RailEnds::Between{1, 2}; }},
        {"two planned corners landed on one vertex",
         [](HandPlan& h) {
             // The far joint starts at a planned corner of its own, which
             // lands on the cell of the side 0 rail's end.
             h.plan.planned_vertices.push_back(h.plan.planned_vertices[2]);
             h.plan.planned_edges[1].start = 4;
         }},
        {"a piece of a consumed vertex was left without a corner",
         [](HandPlan& h) { h.plan.treated_vertices.push_back(vertex_near(h.block.model, {1, 1, 1})); }},
    };
    for (const BrokenClaim& c : cases) {
        SCOPED_TRACE(c.reason);
        HandPlan h = hand_plan(0.25);
        const Model before = h.block.model.snapshot();
        c.brake(h);
        Model& model = h.block.model;
        if (!model.transaction()) model.begin_transaction();
        auto outcome = execute_blend_surgery(model, h.plan);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().message(), std::string("the blend planned an inconsistent surgery: ") + c.reason);
        model.rollback();
        testing::expect_same_state(model, before);
        EXPECT_TRUE(model.topology().validate().has_value());
    }
}

// A stale edge or vertex key among the removals is passed over, and a
// stale face key drops its pcurve without a word.
TEST(BlendSurgeryPlan, StaleKeysArePassedOver) {
    HandPlan h = hand_plan(0.25);
    h.plan.treated_vertices.push_back(VertexKey(999, 1));
    h.plan.planned_faces[0].sources.push_back(EntityKey(h.edge));
    Model& model = h.block.model;
    auto outcome = run(model, h.plan);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    model.set_face_pcurve(FaceKey(999, 1), Dart(0), TrimmedCurve2{Line2{}, {0, 1}});
    ASSERT_TRUE(model.commit().has_value());
    testing::check_shape(model);
}

// The corner of an L-shaped wire cut by a bevel: the planned edge goes into
// the corner with no face, its one side is enough, and the two old edges end
// at the bevel's corners without any pcurve to re-trim.
TEST(BlendSurgeryPlan, AWireCornerTakesItsBevel) {
    Model model = testing::model_in_transaction();
    const Point a{0, 1, 0}, b{0, 0, 0}, c{1, 0, 0};
    const EdgeKey edges[] = {testing::free_line(model, a, b), testing::free_line(model, b, c)};
    auto profile = profile_from_edges(model, edges);
    ASSERT_TRUE(profile.has_value());
    testing::must_commit(model);

    // The dart of the first edge at the corner: its alpha1 partner lies on the
    // second edge.
    const GMap& map = model.topology();
    const VertexKey corner = vertex_near(model, b);
    Dart incoming;
    for (Dart d : map.cell_darts(model.vertices().get(corner)->dart, Dim::Zero)) {
        if (model.edge_key_of_cell(map.cell_representative(d, Dim::One)) == edges[0]) incoming = d;
    }
    const Point p{0, 0.2, 0}, q{0.2, 0, 0};
    BlendPlan plan;
    plan.planned_vertices = {{{EntityKey(corner)}, p}, {{EntityKey(corner)}, q}};
    plan.treated_vertices = {corner};
    plan.planned_edges.push_back(
        PlannedEdge{segment(p, q), {EntityKey(corner)}, EdgeInsertion{incoming, std::nullopt, std::nullopt}, 0, 1});
    model.begin_transaction();
    auto outcome = execute_blend_surgery(model, plan);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    EXPECT_TRUE(outcome->new_faces.empty());
    EXPECT_TRUE(outcome->changed_faces.empty());
    EXPECT_TRUE(outcome->changed_solids.empty());
    ASSERT_TRUE(model.commit().has_value());
    EXPECT_EQ(model.vertices().size(), 4u);
    EXPECT_EQ(model.edges().size(), 3u);
    EXPECT_NEAR(profile_properties(model, *profile)->amount, 1.6 + 0.2 * std::sqrt(2.0), 1e-12);
    testing::check_shape(model);
}

}  // namespace surgery_plan_test
}  // namespace tolm
