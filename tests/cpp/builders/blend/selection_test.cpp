/*
 * Turns lists of blend targets into a selection and checks what ends up in it. Targets are
 * vertices, edges, profiles or faces; creases of solids land in the selected edges, corners of
 * wires and free faces in the corners, and chamfered vertices of solids in the corner cuts. The
 * tests go through one small helper that calls the resolver, then compare the sets in key order or
 * the refusal text word for word. A theme throughout is that a smooth joint is refused when named
 * directly but passed over when it comes in through a face or profile.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "builders/blend/planar_fixtures.h"
#include "tolm/builders/blend/sections.h"
#include "tolm/builders/blend/selection.h"
#include "tolm/model/views/edge.h"

namespace tolm {
namespace selection_tests {

using testing::edge_between;
using testing::entry_of;
using testing::refusal_text;
using testing::vertex_near;

// The entries are taken by value so that a test can pass a braced list. The kind matters for
// vertices of solids: a chamfer cuts them, a fillet refuses them.
BlendResult<BlendSelection> resolve(const Model& model, std::vector<BlendTargetEntry> entries,
                                    std::uint64_t kind = kFilletKind) {
    return resolve_blend_selection(model, entries, kind);
}

// Keeps the order in which the set is walked. Comparing the result with in_key_order therefore
// also checks that the selection is held in key order.
std::vector<EdgeKey> selected(const BlendSelection& s) { return {s.selected_edges.begin(), s.selected_edges.end()}; }
std::vector<VertexKey> corner_vertices(const BlendSelection& s) {
    std::vector<VertexKey> keys;
    for (const auto& [key, corner] : s.corners) keys.push_back(key);
    return keys;
}

std::vector<EdgeKey> in_key_order(std::vector<EdgeKey> keys) {
    std::sort(keys.begin(), keys.end(), KeyOrder{});
    return keys;
}

// The refusals of the target checks, each with the target's key.
TEST(BlendSelection, RefusedTargets) {
    struct Case {
        const char* name;
        // Runs later, inside the loop, so that a failure is reported under the name of its case.
        // The lambdas capture by reference, and the models they use are declared before the table
        // to outlive it.
        std::function<std::string()> run;
        std::string expected;
    };
    const auto block = testing::blend_block(2, 3, 4);
    const Model& b = block.model;
    const auto wire = testing::polyline_wire({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    const auto square = testing::unit_square_face();
    const auto rounded = testing::rounded_rectangle_extrusion();
    const VertexKey block_corner = vertex_near(b, {0, 0, 0});
    const VertexKey wire_end = vertex_near(wire.model, {0, 0, 0});
    const EdgeKey square_edge = edge_between(square.model, {0, 0, 0}, {1, 0, 0});
    // The vertical edge where the flat wall meets the round one.
    const EdgeKey tangent_seam = edge_between(rounded.model, {5, 0, 0}, {5, 0, 2});
    Model tangent_wire = testing::model_in_transaction();
    // The line reaches (1,0,0) heading along +x. The arc about (1,1,0) starts there at right
    // angles to its radius, so also along +x, and the joint is smooth.
    const std::vector<EdgeKey> tangent_edges = {
        testing::free_line(tangent_wire, {0, 0, 0}, {1, 0, 0}),
        testing::arc_edge(tangent_wire, {1, 1, 0}, 1, {1, 0, 0}, {2, 1, 0})};
    auto tangent_profile = profile_from_edges(tangent_wire, tangent_edges);
    ASSERT_TRUE(tangent_profile.has_value());
    testing::must_commit(tangent_wire);
    const VertexKey tangent_vertex = vertex_near(tangent_wire, {1, 0, 0});

    // Keys print as index, v, version. Index 500 is not in use in these small models, and version
    // 2 of index 0 fails although the index exists, so the version must be compared too. In the
    // last case both targets are dead, and the message names the edge because it stands first.
    const Case cases[] = {
        {"a block vertex, filleted", [&] { return refusal_text(resolve(b, {entry_of(block_corner)})); },
         "vertex " + block_corner.describe() + " bounds a solid; fillet its edges instead"},
        {"the free end of an open polyline",
         [&] { return refusal_text(resolve(wire.model, {entry_of(wire_end)})); },
         "vertex " + wire_end.describe() + " ends an open profile and is not a corner"},
        {"a vertex where a line runs into a tangent arc",
         [&] { return refusal_text(resolve(tangent_wire, {entry_of(tangent_vertex)})); },
         "vertex " + tangent_vertex.describe() + " is not a corner: its two edges continue each other"},
        {"an edge of a free face", [&] { return refusal_text(resolve(square.model, {entry_of(square_edge)})); },
         "edge " + square_edge.describe() + " bounds no solid; blend the corners at its ends instead"},
        {"the edge between a wall and a round wall tangent to it",
         [&] { return refusal_text(resolve(rounded.model, {entry_of(tangent_seam)})); },
         "edge " + tangent_seam.describe() + " is not a crease: its two faces continue each other"},
        {"a dead vertex", [&] { return refusal_text(resolve(b, {entry_of(VertexKey(500, 1))})); },
         "vertex VertexKey(500v1) does not exist"},
        {"a vertex key of an older version", [&] { return refusal_text(resolve(b, {entry_of(VertexKey(0, 2))})); },
         "vertex VertexKey(0v2) does not exist"},
        {"a dead edge", [&] { return refusal_text(resolve(b, {entry_of(EdgeKey(500, 1))})); },
         "edge EdgeKey(500v1) does not exist"},
        {"a dead profile", [&] { return refusal_text(resolve(b, {entry_of(ProfileKey(500, 1))})); },
         "profile ProfileKey(500v1) does not exist"},
        {"a dead face", [&] { return refusal_text(resolve(b, {entry_of(FaceKey(500, 1))})); },
         "face FaceKey(500v1) does not exist"},
        {"the first refusal ends the list",
         [&] { return refusal_text(resolve(b, {entry_of(EdgeKey(500, 1)), entry_of(FaceKey(500, 1))})); },
         "edge EdgeKey(500v1) does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), c.expected);
    }
}

TEST(BlendSelection, SolidTargetsSelectTheirCreases) {
    const auto block = testing::blend_block(2, 3, 4);
    const Model& b = block.model;
    const VertexKey corner = vertex_near(b, {0, 0, 0});

    // The same vertex that is refused for a fillet becomes a corner cut here. It brings in neither
    // the edges that meet at it nor a planar corner.
    auto chamfer = resolve(b, {entry_of(corner)}, kChamferKind);
    ASSERT_TRUE(chamfer.has_value()) << refusal_text(chamfer);
    EXPECT_EQ(std::vector<VertexKey>(chamfer->corner_cut_targets.begin(), chamfer->corner_cut_targets.end()),
              std::vector<VertexKey>{corner});
    EXPECT_TRUE(chamfer->selected_edges.empty());
    EXPECT_TRUE(chamfer->corners.empty());

    // The bottom face: its four edges, each once though named twice.
    const FaceKey bottom = testing::face_with_edges(b, edge_between(b, {0, 0, 0}, {2, 0, 0}),
                                                    edge_between(b, {0, 0, 0}, {0, 3, 0}));
    std::vector<EdgeKey> face_edges;
    for (const Edge& e : Face{&b, bottom, false}.edges()) face_edges.push_back(e.key);
    auto by_face = resolve(b, {entry_of(bottom), entry_of(bottom)});
    ASSERT_TRUE(by_face.has_value()) << refusal_text(by_face);
    EXPECT_EQ(selected(*by_face), in_key_order(face_edges));
    EXPECT_EQ(face_edges.size(), 4u);
}

// The rounded rectangle's rims are chains of tangent creases: one edge of a
// chain selects the chain; the walls are passed over where they meet
// tangentially.
TEST(BlendSelection, TangentCreasesExtendTheSelection) {
    const auto rounded = testing::rounded_rectangle_extrusion();
    const Model& m = rounded.model;
    std::vector<EdgeKey> top_rim;
    for (const auto& [key, record] : m.edges()) {
        const TrimmedCurve c = m.edge_trimmed_curve(key, record.dart);
        const Point a = c.curve.point_at(c.interval.start), z = c.curve.point_at(c.interval.end);
        // Both ends must be at height 2. The vertical edges have one end there and drop out, which
        // leaves four straight edges and four arcs.
        if (std::fabs(a.z - 2) < 1e-9 && std::fabs(z.z - 2) < 1e-9) top_rim.push_back(key);
    }
    ASSERT_EQ(top_rim.size(), 8u);
    // The rim is a closed chain, so starting from any of its eight edges must give the same whole
    // rim.
    for (const EdgeKey start : top_rim) {
        auto selection = resolve(m, {entry_of(start)});
        ASSERT_TRUE(selection.has_value()) << refusal_text(selection);
        EXPECT_EQ(selected(*selection), in_key_order(top_rim)) << start.describe();
    }
    // A flat wall: its top and bottom edges; its two sides meet round walls
    // tangentially and are passed over.
    const EdgeKey front_bottom = edge_between(m, {1, 0, 0}, {5, 0, 0});
    const EdgeKey front_top = edge_between(m, {1, 0, 2}, {5, 0, 2});
    const FaceKey front = testing::face_with_edges(m, front_bottom, front_top);
    auto wall = resolve(m, {entry_of(front)});
    ASSERT_TRUE(wall.has_value()) << refusal_text(wall);
    // Both rims come in whole through the chains.
    EXPECT_EQ(wall->selected_edges.size(), 16u);
    EXPECT_TRUE(wall->selected_edges.contains(front_bottom));
    EXPECT_FALSE(wall->selected_edges.contains(edge_between(m, {5, 0, 0}, {5, 0, 2})));
}

// The corners of wires and free faces; smooth ones are passed over when a
// profile or a face is named.
TEST(BlendSelection, PlanarTargetsNameTheirCorners) {
    // A zigzag of four points: two real corners inside and two free ends.
    const auto wire = testing::polyline_wire({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}});
    const VertexKey inner = vertex_near(wire.model, {1, 0, 0});
    auto one = resolve(wire.model, {entry_of(inner)});
    ASSERT_TRUE(one.has_value()) << refusal_text(one);
    ASSERT_EQ(one->corners.size(), 1u);
    const BoundaryCorner& c = one->corners.begin()->second;
    EXPECT_EQ(c.vertex, inner);
    // A wire bounds no face, so the corner carries a null face key. For the square below it is the
    // key of the face.
    EXPECT_TRUE(c.face.is_null());
    EXPECT_LT(c.incoming, c.outgoing);

    auto profile = resolve(wire.model, {entry_of(wire.profile)});
    ASSERT_TRUE(profile.has_value()) << refusal_text(profile);
    // Both free ends are skipped without a refusal, though a free end named on its own is refused.
    // The expected order relies on the corners being walked in key order.
    EXPECT_EQ(corner_vertices(*profile), (std::vector<VertexKey>{inner, vertex_near(wire.model, {1, 1, 0})}));

    const auto square = testing::unit_square_face();
    auto face = resolve(square.model, {entry_of(square.face)});
    ASSERT_TRUE(face.has_value()) << refusal_text(face);
    EXPECT_EQ(face->corners.size(), 4u);
    for (const auto& [key, corner] : face->corners) EXPECT_EQ(corner.face, square.face);
    // Its vertex alone names the same corner as the face does.
    const VertexKey v = vertex_near(square.model, {1, 1, 0});
    // Corners are held by vertex, so naming one alone and again through its face must leave a
    // single, identical entry, face key included.
    auto vertex = resolve(square.model, {entry_of(v), entry_of(square.face)});
    ASSERT_TRUE(vertex.has_value()) << refusal_text(vertex);
    EXPECT_EQ(vertex->corners.at(v), face->corners.at(v));

    // A free face with a tangent corner: it is passed over.
    Model tangent = testing::model_in_transaction();
    // The joint at (1,0,0) is smooth as in the wire above. At (2,1,0) the arc arrives along +y and
    // the line turns back towards the origin, so that vertex and the origin remain: two corners.
    const EdgeKey edges[] = {testing::free_line(tangent, {0, 0, 0}, {1, 0, 0}),
                             testing::arc_edge(tangent, {1, 1, 0}, 1, {1, 0, 0}, {2, 1, 0}),
                             testing::free_line(tangent, {2, 1, 0}, {0, 0, 0})};
    const FaceKey tangent_face = testing::face_of_edges(tangent, edges);
    testing::must_commit(tangent);
    auto passed = resolve(tangent, {entry_of(tangent_face)});
    ASSERT_TRUE(passed.has_value()) << refusal_text(passed);
    EXPECT_EQ(passed->corners.size(), 2u);
    EXPECT_FALSE(passed->corners.contains(vertex_near(tangent, {1, 0, 0})));
}

// Any order of the same targets gives the same selection.
TEST(BlendSelection, OrderOfTargetsDoesNotMatter) {
    const auto block = testing::blend_block(2, 3, 4);
    const Model& b = block.model;
    // The three edges share no vertex with each other, and the named vertex lies on none of them.
    // A chamfer is needed, because a fillet would refuse the vertex.
    std::vector<BlendTargetEntry> entries = {
        entry_of(edge_between(b, {0, 0, 0}, {2, 0, 0})), entry_of(edge_between(b, {0, 0, 4}, {0, 3, 4})),
        entry_of(edge_between(b, {2, 3, 0}, {2, 3, 4})), entry_of(vertex_near(b, {2, 0, 4}))};
    auto first = resolve(b, entries, kChamferKind);
    ASSERT_TRUE(first.has_value()) << refusal_text(first);
    // The loop must start from the first order under the same comparison that next_permutation
    // uses, here falling index. Otherwise it would stop early and skip the orders that come
    // before. Four entries give up to 4! = 24 orders.
    std::sort(entries.begin(), entries.end(),
              [](const BlendTargetEntry& x, const BlendTargetEntry& y) { return x.index > y.index; });
    do {
        auto again = resolve(b, entries, kChamferKind);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(selected(*again), selected(*first));
        EXPECT_EQ(again->corner_cut_targets, first->corner_cut_targets);
    } while (std::next_permutation(entries.begin(), entries.end(),
                                   [](const BlendTargetEntry& x, const BlendTargetEntry& y) {
                                       return x.index > y.index;
                                   }));
}

}  // namespace selection_tests
}  // namespace tolm
