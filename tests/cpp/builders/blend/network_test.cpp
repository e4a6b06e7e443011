/*
 * Builds blend networks on small models by passing build_blend_network a list of edge keys and a
 * list of corner-cut vertex keys, then checks the edges, vertices and rings that come back. The
 * accepted cases cover shared corners, stable numbering, closed circles, a face with a hole and a
 * corner of four faces. The refused cases run through one parameterised test that compares the
 * exact error text. One of them depends on the order in which a vertex is registered, so it calls
 * register_network_vertex twice itself, with the same index and vertex list for both calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builders/blend/blend_fixtures.h"
#include "special_values.h"
#include "tolm/builders/blend/network.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

using testing::edge_between;
using testing::vertex_near;

// Edge numbers in a network index the key list that was passed in, so the keys are put in KeyOrder
// before the build and the corner test looks numbers up in that same list.
std::vector<EdgeKey> sorted(std::vector<EdgeKey> keys) {
    std::sort(keys.begin(), keys.end(), KeyOrder{});
    return keys;
}

// Success gives the plain word "built", so a refusal case that unexpectedly builds fails with a
// readable mismatch.
std::string network_refusal(const BlendResult<BlendNetwork>& network) {
    return network ? "built" : network.error().message();
}

// Each entry's dart lies on its edge and face, its next dart on the same face
// and on the next entry's edge, and the next entry's dart is across alpha2.
void expect_ring_walks_round(const Model& model, const NetworkVertex& vertex) {
    const GMap& map = model.topology();
    const auto& ring = vertex.ring;
    // An empty ring passes this loop without a single check, which is why callers also compare the
    // ring's size.
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const RingEntry& e = ring[i];
        // The index wraps, so in a ring of three the last step compares entry 2 with entry 0 and
        // the ring has to close.
        const RingEntry& next = ring[(i + 1) % ring.size()];
        EXPECT_EQ(model.edge_key_of_cell(map.cell_representative(e.dart, Dim::One)), e.edge);
        EXPECT_EQ(model.face_key_of_cell(map.cell_representative(e.dart, Dim::Two)), e.face);
        EXPECT_EQ(model.face_key_of_cell(map.cell_representative(e.next_dart, Dim::Two)), e.face);
        EXPECT_EQ(model.edge_key_of_cell(map.cell_representative(e.next_dart, Dim::One)), next.edge);
        EXPECT_EQ(map.cell_representative(e.dart, Dim::Zero), map.cell_representative(next.dart, Dim::Zero));
        // The crossing to the next entry is seen by its effects: the same edge, the same vertex
        // cell and a different face. A ring of one entry would fail here, since its next entry is
        // itself.
        EXPECT_NE(e.face, next.face);
    }
}

TEST(BlendNetwork, TwoEdgesMeetingAtACornerShareOneVertex) {
    const auto block = testing::blend_block(2, 3, 4);
    const Model& m = block.model;
    const EdgeKey along_x = edge_between(m, {0, 0, 0}, {2, 0, 0});
    const EdgeKey along_y = edge_between(m, {0, 0, 0}, {0, 3, 0});
    const auto keys = sorted({along_x, along_y});
    auto network = build_blend_network(m, keys, {});
    ASSERT_TRUE(network.has_value()) << network_refusal(network);
    ASSERT_EQ(network->edges.size(), 2u);
    // Two edges have four ends; the two at the origin merge into one vertex, which leaves three.
    ASSERT_EQ(network->vertices.size(), 3u);
    const VertexKey corner = vertex_near(m, {0, 0, 0});
    // 99 is outside the vertex numbers 0 to 2, so it survives the loop when no vertex matches the
    // corner.
    std::size_t shared = 99;
    for (std::size_t v = 0; v < 3; ++v) {
        if (network->vertices[v].key == corner) shared = v;
    }
    ASSERT_NE(shared, 99u);
    for (const NetworkEdge& e : network->edges) {
        EXPECT_TRUE(e.has_ends);
        EXPECT_TRUE(e.start == shared || e.end == shared);
        EXPECT_NE(e.face0, e.face1);
        // The two darts of a network edge are tied together: dart0 is the one stored with the
        // edge, and dart1 is its alpha2 partner on the neighbouring face.
        EXPECT_EQ(e.dart1, m.topology().alpha(Dim::Two, e.dart0));
        EXPECT_EQ(e.dart0, m.edges().get(e.edge)->dart);
    }
    // Numbers follow first appearance: the first edge's start and end.
    EXPECT_EQ(network->edges[0].start, 0u);
    EXPECT_EQ(network->edges[0].end, 1u);
    for (const NetworkVertex& v : network->vertices) {
        // Three faces meet at a block corner, so the ring has three entries even at the far ends,
        // where just one edge is selected.
        ASSERT_EQ(v.ring.size(), 3u);
        expect_ring_walks_round(m, v);
    }
    const auto& ring = network->vertices[shared].ring;
    std::vector<std::size_t> numbers;
    for (const RingEntry& e : ring) {
        // The block's edge along z is in this ring too but was not selected, so it is passed over
        // before its edge_number is read.
        if (!e.selected) continue;
        numbers.push_back(e.edge_number);
        EXPECT_EQ(e.edge, keys[e.edge_number]);
    }
    // Sorting makes the check independent of where the ring starts; each selected edge must still
    // turn up exactly once.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(network->vertices[shared].point, (Point{0, 0, 0}));
}

TEST(BlendNetwork, NumberingDependsOnlyOnTheKeyOrder) {
    const auto block = testing::blend_block(1, 1, 1);
    std::vector<EdgeKey> all;
    for (const auto& [key, record] : block.model.edges()) all.push_back(key);
    all = sorted(all);
    auto first = build_blend_network(block.model, all, {});
    // The second build runs on a snapshot with the same keys, so a result that depended on the
    // identity of the model object would show up as a difference.
    const Model copy = block.model.snapshot();
    auto second = build_blend_network(copy, all, {});
    ASSERT_TRUE(first && second);
    // The twelve edges of the block have 24 ends, three at each corner, which merge into eight
    // vertices.
    ASSERT_EQ(first->vertices.size(), 8u);
    for (std::size_t v = 0; v < 8; ++v) {
        EXPECT_EQ(first->vertices[v].key, second->vertices[v].key);
        for (std::size_t i = 0; i < 3; ++i) {
            // Comparing darts index by index pins the ring's starting entry and its direction, not
            // just the set of edges in it.
            EXPECT_EQ(first->vertices[v].ring[i].dart, second->vertices[v].ring[i].dart);
            EXPECT_TRUE(first->vertices[v].ring[i].selected);
        }
    }
    for (std::size_t e = 0; e < all.size(); ++e) {
        EXPECT_EQ(first->edges[e].start, second->edges[e].start);
        EXPECT_EQ(first->edges[e].end, second->edges[e].end);
    }
}

TEST(BlendNetwork, AFullCircleHasNoEnds) {
    const auto cylinder = testing::blend_cylinder();
    const auto circles = testing::edges_of_kind<Circle>(cylinder.model);
    ASSERT_EQ(circles.size(), 2u);
    auto network = build_blend_network(cylinder.model, sorted(circles), {});
    ASSERT_TRUE(network.has_value()) << network_refusal(network);
    EXPECT_TRUE(network->vertices.empty());
    for (const NetworkEdge& e : network->edges) {
        EXPECT_FALSE(e.has_ends);
        // The curve may run either way round, so the length of the interval is compared without
        // its sign.
        EXPECT_NEAR(std::fabs(e.curve.interval.end - e.curve.interval.start), 2 * kPi, 1e-12);
    }
}

TEST(BlendNetwork, CutsInsideAFaceStayOutOfTheRings) {
    Model model = testing::model_in_transaction();
    const std::vector<Point> outer{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    // The hole is listed clockwise, against the counter-clockwise outer polygon.
    const std::vector<std::vector<Point>> holes{{{1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}}};
    auto face = polygon_with_holes_face(model, Frame::world(), outer, holes);
    ASSERT_TRUE(face.has_value());
    const auto solid = testing::extruded(std::move(model), *face, {0, 0, 1});
    std::vector<VertexKey> all;
    for (const auto& [key, record] : solid.model.vertices()) all.push_back(key);
    std::sort(all.begin(), all.end(), KeyOrder{});
    // Four outer and four hole corners, at the bottom and again at the top, make 16.
    ASSERT_EQ(all.size(), 16u);
    auto network = build_blend_network(solid.model, {}, all);
    ASSERT_TRUE(network.has_value()) << network_refusal(network);
    for (const NetworkVertex& v : network->vertices) {
        EXPECT_TRUE(v.corner_cut);
        // Each vertex touches one cap and two walls, so three entries are expected at the hole's
        // corners as well as at the outer ones.
        ASSERT_EQ(v.ring.size(), 3u) << v.key.describe();
        expect_ring_walks_round(solid.model, v);
    }
}

TEST(BlendNetwork, FourFacesMakeARingOfFour) {
    const auto pyramid = testing::four_face_pyramid();
    const EdgeKey rising = pyramid.edges.at({0, 4});
    auto network = build_blend_network(pyramid.model, std::vector<EdgeKey>{rising}, {});
    ASSERT_TRUE(network.has_value()) << network_refusal(network);
    const NetworkEdge& e = network->edges[0];
    const VertexKey apex = pyramid.vertices.at(4);
    // Which end of the edge is the start depends on the edge's direction, so the apex is picked by
    // its key.
    const auto& v = network->vertices[network->vertices[e.start].key == apex ? e.start : e.end];
    EXPECT_EQ(v.ring.size(), 4u);
    expect_ring_walks_round(pyramid.model, v);
}

// The build sits in a function so that it runs inside the test and not while the list of cases is
// being made.
struct RefusalCase {
    const char* name;
    std::function<std::string()> run;
    std::string text;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of the object's raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class BlendNetworkRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(BlendNetworkRefusals, GiveTheirTexts) { EXPECT_EQ(GetParam().run(), GetParam().text); }

std::string open_box_corner() {
    // The unit cube without its top, registered without a solid.
    const auto box = testing::register_polyhedron({{0, 3, 2, 1}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}},
                                                  testing::kUnitCubePoints, false);
    // Vertex 5 is on the open rim: it belongs to two of the side faces and to no third one, so a
    // walk around it cannot come back to its start.
    return network_refusal(build_blend_network(box.model, {}, std::vector<VertexKey>{box.vertices.at(5)}));
}

std::string open_box_rim_edge() {
    const auto box = testing::register_polyhedron({{0, 3, 2, 1}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}},
                                                  testing::kUnitCubePoints, false);
    // Edge 4–5 borders a single face here. There is no solid either, yet the expected text is
    // about sewing, so that check has to come before the one for a solid.
    return network_refusal(build_blend_network(box.model, std::vector<EdgeKey>{box.edges.at({4, 5})}, {}));
}

std::string sheet_edge_without_solid() {
    const auto box = testing::register_polyhedron({{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5},
                                                   {2, 3, 7, 6}, {3, 0, 4, 7}},
                                                  testing::kUnitCubePoints, false);
    // All six faces are present and edge 0–1 has two of them sewn along it, so the lack of a solid
    // is the one remaining reason to refuse.
    return network_refusal(build_blend_network(box.model, std::vector<EdgeKey>{box.edges.at({0, 1})}, {}));
}

std::string corner_cut_ending_selected_edge() {
    const auto block = testing::blend_block(1, 1, 1);
    const EdgeKey edge = edge_between(block.model, {0, 0, 0}, {1, 0, 0});
    return network_refusal(build_blend_network(block.model, std::vector<EdgeKey>{edge},
                                               std::vector<VertexKey>{vertex_near(block.model, {1, 0, 0})}));
}

// The other order: the vertex is registered as a corner cut before an edge
// ending there reaches it.
std::string corner_cut_registered_first() {
    const auto block = testing::blend_block(1, 1, 1);
    const VertexKey v = vertex_near(block.model, {1, 0, 0});
    NetworkVertexIndex vertex_index;
    NetworkEdgeIndex edge_index;
    std::vector<NetworkVertex> vertices;
    // The last argument marks a corner cut. The vertex is stored with that mark, and the second
    // call, which passes false as for the end of an edge, must run into it.
    auto cut = register_network_vertex(vertex_index, vertices, edge_index, block.model, v, true);
    if (!cut) return cut.error().message();
    auto end = register_network_vertex(vertex_index, vertices, edge_index, block.model, v, false);
    return end ? "registered" : end.error().message();
}

std::string closed_nurbs_edge_on_its_vertex() {
    Model model = testing::model_in_transaction();
    const Dart a = model.add_dart(), b = model.add_dart();
    // Linking the same two darts at dimensions zero and one gives an edge that closes on itself at
    // a single point.
    if (!model.link(Dim::Zero, a, b) || !model.link(Dim::One, a, b)) return "darts";
    const EdgeKey edge = model.add_edge(EdgeAttr{a, *Circle{Frame::world(), 1.0}.to_nurbs(), std::nullopt},
                                        Lineage::fresh());
    // The point where the loop closes is owned by the edge itself, as no vertex is added for it.
    model.embedding_mut().insert(Dim::Zero, a, CellOwner(edge));
    model.add_profile(a, Lineage::fresh());
    auto pcurves = profile_pcurves_in_plane(model, a, Frame::world());
    const FaceKey face =
        model.add_face(FaceAttr::new_(Plane{Frame::world()}, a, {}, std::move(*pcurves)), Lineage::fresh());
    const auto solid = testing::extruded(std::move(model), face, {0, 0, 1});
    std::vector<EdgeKey> loops = testing::edges_of_kind<NurbsCurve>(solid.model);
    return network_refusal(build_blend_network(solid.model, sorted(loops), {}));
}

// The texts spell out keys such as EdgeKey(6v1), so they depend on the order in which the fixtures
// add their entities. A fixture that adds them in another order needs new texts here.
std::vector<RefusalCase> refusal_cases() {
    return {
        {"stale_edge",
         [] {
             return network_refusal(
                 build_blend_network(testing::blend_block(1, 1, 1).model, std::vector{EdgeKey(99, 1)}, {}));
         },
         "edge EdgeKey(99v1) does not exist"},
        {"stale_vertex",
         [] {
             return network_refusal(
                 build_blend_network(testing::blend_block(1, 1, 1).model, {}, std::vector{VertexKey(99, 1)}));
         },
         "vertex VertexKey(99v1) does not exist"},
        {"open_box_corner", open_box_corner,
         "vertex VertexKey(5v1) is not supported: its faces do not close around it"},
        {"open_box_rim_edge", open_box_rim_edge,
         "edge EdgeKey(6v1) is not supported: its two faces are not sewn directly to each other"},
        {"sheet_edge_without_solid", sheet_edge_without_solid,
         "edge EdgeKey(4v1) is not supported: its faces bound no solid"},
        {"corner_cut_ending_selected_edge", corner_cut_ending_selected_edge,
         "vertex VertexKey(2v1) is a corner-cut target and also ends a selected edge"},
        {"corner_cut_registered_first", corner_cut_registered_first,
         "vertex VertexKey(2v1) is a corner-cut target and also ends a selected edge"},
        {"closed_nurbs_edge_on_its_vertex", closed_nurbs_edge_on_its_vertex,
         "edge EdgeKey(1v1) is not supported: it closes on a corner, where its blend would meet itself"},
    };
}

// GoogleTest builds test names from this string, so case names must be unique and use just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BlendNetworkRefusals, ::testing::ValuesIn(refusal_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolm
