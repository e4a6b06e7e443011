#include "tolm/model/isolation.h"

#include <gtest/gtest.h>

#include "model/fixtures.h"
#include "tolm/model/transaction.h"

namespace tolm {
namespace {

// Two unit squares sharing the edge from vertex 0 to vertex 1.
testing::RegisteredPolyhedron squares_sharing_an_edge() {
    const std::vector<Point> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, -1, 0}, {1, -1, 0}};
    return testing::register_polyhedron({{0, 1, 2, 3}, {1, 0, 4, 5}}, points, false);
}

Point isolated_point_at(const Model& model, Dart d) {
    return model.vertex_attr_of_cell(model.topology().cell_representative(d, Dim::Zero))->point;
}

struct IsolatedStoreSizes {
    std::size_t vertices, edges, profiles, faces, sheets;
    friend bool operator==(const IsolatedStoreSizes&, const IsolatedStoreSizes&) = default;
};

IsolatedStoreSizes isolated_store_sizes(const Model& m) {
    return {m.vertices().size(), m.edges().size(), m.profiles().size(), m.faces().size(), m.sheets().size()};
}

TEST(Isolation, AFreeCopyOfAnEdgeBetweenTwoFacesHoldsItsTwoDartsAndVertices) {
    const testing::RegisteredPolyhedron source = squares_sharing_an_edge();
    const EdgeKey shared = source.edges.at({0, 1});
    const Dart record = source.model.edges().get(shared)->dart;
    IsolatedCopy copy = isolate_free_edge(source.model, shared);
    testing::expect_valid_model(copy.model, {2, 1, 1, 1});
    EXPECT_EQ(copy.dart, Dart(0));
    EXPECT_EQ(isolated_store_sizes(copy.model), (IsolatedStoreSizes{2, 1, 0, 0, 0}));
    const EdgeKey edge = copy.model.edge_key_of_cell(Dart(0)).value();
    EXPECT_EQ(copy.model.edges().get(edge)->curve, source.model.edges().get(shared)->curve);
    EXPECT_EQ(isolated_point_at(copy.model, Dart(0)), isolated_point_at(source.model, record));
    EXPECT_EQ(isolated_point_at(copy.model, Dart(1)), isolated_point_at(source.model, source.model.topology().alpha(Dim::Zero, record)));
    EXPECT_EQ(copy.model.edge_interval(edge, Dart(0)), source.model.edge_interval(shared, record));
    EXPECT_EQ(copy.model.revision(), 1u);
}

TEST(Isolation, AnEdgeCellKeepsEverySideAndItsLinks) {
    const testing::RegisteredPolyhedron source = squares_sharing_an_edge();
    const Dart record = source.model.edges().get(source.edges.at({0, 1}))->dart;
    IsolatedCopy copy = isolate_edge(source.model, record);
    // Four darts: two sides joined under alpha2, no face around them.
    EXPECT_EQ(copy.model.topology().dart_count(), 4u);
    testing::expect_valid_model(copy.model, {2, 1, 2, 1});
    EXPECT_EQ(isolated_store_sizes(copy.model), (IsolatedStoreSizes{2, 1, 0, 0, 0}));
    EXPECT_FALSE(copy.model.topology().is_free(Dim::Two, copy.dart));
}

TEST(Isolation, AVertexTakesTheEdgesThatEndThere) {
    const testing::RegisteredPolyhedron square = testing::registered_square();
    // Vertex 1 of the square: the end of side 0 and the start of side 1.
    IsolatedCopy copy = isolate_vertex(square.model, Dart(2));
    EXPECT_EQ(copy.dart, Dart(0));
    EXPECT_EQ(isolated_store_sizes(copy.model), (IsolatedStoreSizes{1, 2, 0, 0, 0}));
    testing::expect_valid_model(copy.model, {1, 2, 1, 1});
    EXPECT_EQ(isolated_point_at(copy.model, Dart(0)), (Point{1, 0, 0}));
    for (const auto& [key, edge] : copy.model.edges()) {
        // Each edge keeps only its dart at this vertex.
        EXPECT_TRUE(copy.model.topology().is_free(Dim::Zero, edge.dart));
    }
}

TEST(Isolation, AProfileFromAnyOfItsDartsTakesTheWholeChainAndItsRecord) {
    testing::RegisteredPolyhedron square = testing::registered_square();
    // The square's loop profile, copied from a dart on its third side.
    IsolatedCopy copy = isolate_profile(square.model, Dart(4));
    // The chain is the square's whole boundary: its face and its sheet lie
    // wholly inside the copy and come along, their darts remapped.
    EXPECT_EQ(isolated_store_sizes(copy.model), (IsolatedStoreSizes{4, 4, 1, 1, 1}));
    testing::expect_valid_model(copy.model, testing::kSquareCells);
    ASSERT_TRUE(copy.model.profile_key_at_dart(copy.dart).has_value());
    const auto [key, face] = *copy.model.faces().begin();
    EXPECT_EQ(copy.model.face_key_of_cell(copy.model.topology().cell_representative(face.first_seed(), Dim::Two)),
              key);
}

TEST(Isolation, ACircleEdgeKeepsItsOwnedVertexCell) {
    Model source;
    source.begin_transaction();
    const Dart a = source.add_dart(), b = source.add_dart();
    ASSERT_TRUE(source.link(Dim::Zero, a, b).has_value());
    ASSERT_TRUE(source.link(Dim::One, a, b).has_value());
    const EdgeKey circle = source.add_edge({a, Circle{Frame::world(), 2.0}, {}}, Lineage::fresh());
    source.embedding_mut().insert(Dim::Zero, a, CellOwner(circle));
    testing::must_commit(source);
    IsolatedCopy copy = isolate_free_edge(source, circle);
    const EdgeKey edge = copy.model.edge_key_of_cell(Dart(0)).value();
    EXPECT_EQ(copy.model.embedding().find(Dim::Zero, Dart(0)), CellOwner(edge));
    testing::expect_valid_model(copy.model, {1, 1, 1, 1});
}

TEST(Isolation, FreeEdgesCopiedIntoOneModelStayApart) {
    const testing::RegisteredPolyhedron square = testing::registered_square();
    Model target;
    target.begin_transaction();
    const Dart first = copy_free_edge_into(target, square.model, square.edges.at({0, 1}));
    const Dart second = copy_free_edge_into(target, square.model, square.edges.at({1, 2}));
    EXPECT_EQ(first, Dart(0));
    EXPECT_EQ(second, Dart(2));
    ASSERT_EQ(target.transaction()->events().size(), 6u);
    testing::must_commit(target);
    // The shared corner is now two coincident vertices.
    EXPECT_EQ(isolated_store_sizes(target), (IsolatedStoreSizes{4, 2, 0, 0, 0}));
    testing::expect_valid_model(target, {4, 2, 2, 2});
    EXPECT_EQ(isolated_point_at(target, Dart(1)), isolated_point_at(target, Dart(2)));
}

}  // namespace
}  // namespace tolm
