/*
 * Takes chosen edges and corners of a solid through the whole blend pipeline and compares the
 * result with closed-form face counts and volumes. stage() runs the planning steps on an unchanged
 * model, operate() carries the plan out inside a transaction, and expect_sound() commits that
 * transaction and validates the solid. The three must run in this order, because the plan refers
 * to the model's keys as they were before the surgery and operate() leaves its transaction open
 * when it succeeds. The block cases run at three sizes, so that tolerances are tried on small and
 * large models.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "builders/blend/blend_fixtures.h"
#include "shape_check.h"
#include "tolm/builders/blend/checks.h"
#include "tolm/builders/blend/plan.h"
#include "tolm/builders/blend/surgery.h"
#include "tolm/builders/blend/treatments.h"
#include "tolm/measure/properties.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/edge.h"

namespace tolm {
namespace surgery_test {

using testing::edge_between;
using testing::vertex_near;

// The stages before the surgery, for the edges (by end points) and corner
// cuts given; the plan is what the surgery gets.
struct Staged {
    BlendNetwork network;
    // Entry i belongs to network.edges[i], as stage() appends one section for each edge in that
    // order; treatments follow network.vertices in the same way.
    std::vector<EdgeSection> sections;
    std::vector<VertexTreatment> treatments;
    BlendPlan plan;
};

// The keys are sorted with KeyOrder before the network is built, so the order in which a case
// lists its points does not matter. The first step that refuses ends the run, and its own error is
// returned for the caller's assertion to print.
BlendResult<Staged> stage(const Model& model, const std::vector<std::pair<Point, Point>>& edges,
                          const std::vector<Point>& cuts, std::uint64_t kind, double amount) {
    std::vector<EdgeKey> keys;
    for (const auto& [p, q] : edges) keys.push_back(edge_between(model, p, q));
    std::sort(keys.begin(), keys.end(), KeyOrder{});
    std::vector<VertexKey> cut_keys;
    for (const Point& p : cuts) cut_keys.push_back(vertex_near(model, p));
    std::sort(cut_keys.begin(), cut_keys.end(), KeyOrder{});
    Staged staged;
    auto network = build_blend_network(model, keys, cut_keys);
    if (!network) return std::unexpected(network.error());
    staged.network = std::move(*network);
    for (const NetworkEdge& edge : staged.network.edges) {
        auto section = plan_edge_sections(model, edge, kind, amount);
        if (!section) return std::unexpected(section.error());
        staged.sections.push_back(std::move(*section));
    }
    // Each treatment reads the full list of sections, so this loop can start only when the loop
    // over the edges is complete.
    for (std::size_t v = 0; v < staged.network.vertices.size(); ++v) {
        auto treatment = treat_blend_vertex(model, staged.network, v, staged.sections, kind, amount);
        if (!treatment) return std::unexpected(treatment.error());
        staged.treatments.push_back(std::move(*treatment));
    }
    // The plan is written into staged.plan; the returned value tells only success or the error.
    auto planned = plan_blend_faces(model, staged.network, staged.sections, staged.treatments, staged.plan);
    if (!planned) return std::unexpected(planned.error());
    return staged;
}

// The areas of the faces of the rails and the treated vertices.
FaceAreas areas_of(const Model& model, const BlendPlan& plan) {
    FaceAreas areas;
    const auto add = [&](FaceKey face) {
        // Several rails and vertices can share a face, so each face is measured once. A face whose
        // area cannot be computed gets no entry.
        if (areas.contains(face)) return;
        if (auto a = Face{&model, face, false}.realized_domain_area()) areas[face] = *a;
    };
    for (const RailPair& pair : plan.rail_pairs) {
        for (const Rail& rail : pair.rails) add(rail.face);
    }
    // The rails do not reach every face that changes: a run-out trims the face across the end of
    // the edge, which carries no rail. The faces around the treated vertices are therefore added
    // too.
    for (VertexKey key : plan.treated_vertices) {
        const VertexAttr* vertex = model.vertices().get(key);
        if (vertex == nullptr) continue;
        for (const Face& face : Vertex::faces(model, vertex->dart)) add(face.key);
    }
    return areas;
}

// Surgery and checks in a transaction on the model, committed on success.
BlendResult<SurgeryOutcome> operate(Model& model, const BlendPlan& plan) {
    // The areas must be taken before the surgery, since check_blended_faces compares the changed
    // model with them.
    const FaceAreas areas = areas_of(model, plan);
    model.begin_transaction();
    auto outcome = execute_blend_surgery(model, plan);
    if (!outcome) {
        model.rollback();
        return outcome;
    }
    if (auto checked = check_blended_faces(model, *outcome, areas); !checked) {
        model.rollback();
        return std::unexpected(checked.error());
    }
    // On success the transaction is still open and expect_sound() commits it. Both failure paths
    // above roll back first, which leaves the model as it was.
    return outcome;
}

double volume_of(const Model& model, SolidKey solid) {
    auto properties = solid_properties(model, solid);
    // NaN fails EXPECT_NEAR whatever the tolerance, so a solid that cannot be measured fails the
    // test without an assertion here.
    if (!properties) return std::nan("");
    return properties->amount;
}

// The blended solid committed, valid and sound.
void expect_sound(Model& model, SolidKey solid) {
    // The topology is validated while the transaction is open, the solid after the commit. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    EXPECT_TRUE(model.topology().validate().has_value());
    auto committed = model.commit();
    ASSERT_TRUE(committed.has_value()) << committed.error().diagnostic_text();
    EXPECT_TRUE(validate_solid_topology(model, solid).has_value());
    EXPECT_TRUE(validate_solid(model, solid).has_value());
    testing::check_shape(model);
}

TEST(BlendSurgery, OneChamferedBlockEdge) {
    for (const double scale : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(scale);
        auto block = testing::blend_block(10 * scale, 8 * scale, 6 * scale);
        auto staged = stage(block.model, {{{0, 0, 0}, {10 * scale, 0, 0}}}, {}, kChamferKind, scale);
        ASSERT_TRUE(staged.has_value()) << staged.error().message();
        auto outcome = operate(block.model, staged->plan);
        ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
        EXPECT_EQ(outcome->new_faces.size(), 1u);
        expect_sound(block.model, block.solid);
        // The chamfer removes a wedge of section 1/2 over the length 10, so 480 - 5 = 475, times
        // the cube of the scale.
        EXPECT_NEAR(volume_of(block.model, block.solid), 475 * scale * scale * scale, 1e-9 * 480 * std::pow(scale, 3));
        EXPECT_EQ(block.model.faces().size(), 7u);
    }
}

struct SolidCase {
    const char* name;
    std::vector<std::pair<Point, Point>> edges;
    std::vector<Point> cuts;
    std::uint64_t kind;
    // Face count and volume are those of the 10 × 8 × 6 block at scale 1; the test scales the
    // volume, while the count stays the same.
    std::size_t faces;
    double volume;
};

// The blends of a 10 × 8 × 6 block by 1 that the stages before the surgery
// can plan, carried out and measured, at three sizes.
TEST(BlendSurgery, BlockBlends) {
    const double pi = std::numbers::pi;
    const Point o{0, 0, 0}, x{10, 0, 0}, y{0, 8, 0}, z{0, 0, 6};
    std::vector<std::pair<Point, Point>> all;
    for (const Point& a : {Point{0, 0, 0}, Point{10, 0, 0}, Point{0, 8, 0}, Point{10, 8, 0}}) {
        all.push_back({a, a + Vector{0, 0, 6}});
    }
    for (double h : {0.0, 6.0}) {
        all.push_back({{0, 0, h}, {10, 0, h}});
        all.push_back({{0, 8, h}, {10, 8, h}});
        all.push_back({{0, 0, h}, {0, 8, h}});
        all.push_back({{10, 0, h}, {10, 8, h}});
    }
    // Removed volumes overlap at corners and must be counted once. Two chamfers remove (10 + 8) /
    // 2 = 9 less a shared 1/3, leaving 471 + 1/3. Three remove 12 - 3 · 1/3 + 1/4 = 11.25, leaving
    // 468.75. With all edges filleted, the core and its slabs give 192 + 208 = 400, the quarter
    // cylinders 18π and the eight ball octants 4π/3, together 400 + 58π/3; the faces are 6 + 12 +
    // 8 = 26.
    const std::vector<SolidCase> cases{
        {"one fillet", {{o, x}}, {}, kFilletKind, 7, 470 + 2.5 * pi},
        {"mitred chamfers", {{o, x}, {o, y}}, {}, kChamferKind, 8, 471 + 1.0 / 3},
        {"mitred fillets", {{o, x}, {o, y}}, {}, kFilletKind, 8, 463 + 2.0 / 3 + 4 * pi},
        {"three chamfers at a corner", {{o, x}, {o, y}, {o, z}}, {}, kChamferKind, 9, 468.75},
        {"three fillets at a corner", {{o, x}, {o, y}, {o, z}}, {}, kFilletKind, 10, 458 + 65 * pi / 12},
        {"all edges chamfered", all, {}, kChamferKind, 18, 438},
        {"all edges filleted", all, {}, kFilletKind, 26, 400 + 58 * pi / 3},
        {"a corner cut", {}, {o}, kChamferKind, 7, 480 - 1.0 / 6},
    };
    const auto scaled = [](Point p, double s) { return Point{p.x * s, p.y * s, p.z * s}; };
    for (const double scale : {1e-3, 1.0, 1e4}) {
        for (const SolidCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
            // The surgery changes the model, so each case starts from a fresh block.
            auto block = testing::blend_block(10 * scale, 8 * scale, 6 * scale);
            std::vector<std::pair<Point, Point>> edges;
            for (const auto& [p, q] : c.edges) edges.push_back({scaled(p, scale), scaled(q, scale)});
            std::vector<Point> cuts;
            for (const Point& p : c.cuts) cuts.push_back(scaled(p, scale));
            auto staged = stage(block.model, edges, cuts, c.kind, scale);
            ASSERT_TRUE(staged.has_value()) << staged.error().message();
            auto outcome = operate(block.model, staged->plan);
            ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
            expect_sound(block.model, block.solid);
            EXPECT_EQ(block.model.faces().size(), c.faces);
            const double cube = scale * scale * scale;
            EXPECT_NEAR(volume_of(block.model, block.solid), c.volume * cube, 1e-8 * c.volume * cube);
        }
    }
}

// The top rim of a cylinder: a closed edge whose blend is a band between
// two closed rails.
TEST(BlendSurgery, CylinderRim) {
    const double pi = std::numbers::pi;
    // The uncut volume is 250π. The chamfer's triangle has area 1/2 and its centroid at radius 5 -
    // 1/3 = 14/3, so by Pappus it removes 2π · 14/3 · 1/2 = 14π/3, leaving 736π/3.
    for (const auto& [kind, volume] : {std::pair{kFilletKind, 250 * pi - 2 * pi * (25.0 / 6 - pi)},
                                       std::pair{kChamferKind, 736 * pi / 3}}) {
        SCOPED_TRACE(kind);
        auto cylinder = testing::blend_cylinder();
        const std::vector<EdgeKey> circles = testing::edges_of_kind<Circle>(cylinder.model);
        EdgeKey rim = EdgeKey::null();
        for (EdgeKey key : circles) {
            const Circle* c = cylinder.model.edges().get(key)->curve.get_if<Circle>();
            // Of the two circles, the one above z = 5 is the top rim.
            if (c->plane.origin.z > 5) rim = key;
        }
        ASSERT_FALSE(rim.is_null());
        Staged staged;
        const EdgeKey keys[] = {rim};
        auto network = build_blend_network(cylinder.model, keys, {});
        ASSERT_TRUE(network.has_value()) << network.error().message();
        staged.network = *network;
        auto section = plan_edge_sections(cylinder.model, staged.network.edges[0], kind, 1);
        ASSERT_TRUE(section.has_value()) << section.error().message();
        staged.sections.push_back(*section);
        // A closed edge has no end to treat, so the list of treatments is empty and no vertices
        // are planned.
        ASSERT_TRUE(plan_blend_faces(cylinder.model, staged.network, staged.sections, {}, staged.plan).has_value());
        ASSERT_TRUE(staged.plan.planned_faces[0].boundary.is<FaceBoundaryPlan::Rings>());
        EXPECT_TRUE(staged.plan.planned_vertices.empty());
        ASSERT_EQ(staged.plan.rail_pairs.size(), 1u);
        for (const Rail& rail : staged.plan.rail_pairs[0].rails) {
            EXPECT_TRUE(rail.ends.is<RailEnds::Closed>());
            EXPECT_EQ(rail.curve.interval, (Interval{0, 2 * pi}));
        }
        // Counted before the surgery, so that the two profiles added for the rails can be told
        // from those already there.
        const std::size_t profiles = cylinder.model.profiles().size();
        auto outcome = operate(cylinder.model, staged.plan);
        ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
        // A band of two wrapping loops with a seam cut between them; each
        // closed rail owns its vertex cell.
        const FaceAttr* band = cylinder.model.faces().get(outcome->new_faces[0]);
        ASSERT_EQ(band->boundary.loops()->size(), 2u);
        for (const LoopDefinition& loop : *band->boundary.loops()) {
            EXPECT_EQ(loop.role, LoopDefinition::Role::Wrapping);
        }
        EXPECT_EQ(cylinder.model.profiles().size(), profiles + 2);
        EXPECT_EQ(band->pcurves.size(), 2u);  // the rails; the seam is the face's own cut
        std::size_t owned = 0;
        for (const auto& [dart, owner] : cylinder.model.embedding().cells_of(Dim::Zero)) {
            if (owner.is<EdgeKey>()) ++owned;
        }
        EXPECT_EQ(owned, 2u + 1u);  // the two rails and the untouched bottom rim
        expect_sound(cylinder.model, cylinder.solid);
        // The top, the bottom, the wall and the new band.
        EXPECT_EQ(cylinder.model.faces().size(), 4u);
        EXPECT_NEAR(volume_of(cylinder.model, cylinder.solid), volume, 1e-6);
    }
}

}  // namespace surgery_test
}  // namespace tolm
