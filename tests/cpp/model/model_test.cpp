/*
 * Checks a Model from the outside: an empty one, the committed square and block fixtures, a
 * snapshot, dropped caches, an embedding that contradicts the map, and the face lookup by dart.
 * Records are added and removed inside a transaction, while the dart index and the labelling are
 * built on demand and can be dropped without losing state. Broken invariants surface as faults,
 * whose text fault_text captures.
 */
#include "tolm/model/model.h"

#include <gtest/gtest.h>

#include "model/fixtures.h"

namespace tolm {
namespace {

using namespace tolm::testing;

TEST(Model, ANewModelIsEmpty) {
    Model model;
    EXPECT_EQ(model.topology().dart_count(), 0u);
    EXPECT_TRUE(model.entity_keys().empty());
    EXPECT_TRUE(model.embedding().empty());
    EXPECT_EQ(model.revision(), 0u);
    EXPECT_EQ(model.transaction(), nullptr);
    EXPECT_FALSE(model.contains_entity(EntityKey(VertexKey(1, 1))));
    // Read after the queries above, so this also shows that none of them builds the index or the
    // labelling.
    EXPECT_FALSE(model.dart_index_is_built());
    EXPECT_FALSE(model.labelling_is_built());

    model.begin_transaction();
    const Dart d = model.add_dart();
    EXPECT_EQ(model.add_vertex({d, {}, {}}, Lineage::fresh()), VertexKey(1, 1));
    EXPECT_EQ(model.add_sheet(d, Lineage::fresh()), SheetKey(1, 1));
}

TEST(Model, TheRegisteredFixturesCommit) {
    const RegisteredPolyhedron square = registered_square();
    EXPECT_EQ(square.model.revision(), 1u);
    EXPECT_EQ(square.model.transaction(), nullptr);
    EXPECT_EQ(square.model.entity_keys().size(), 4u + 4u + 1u + 1u + 1u);
    expect_valid_model(square.model, kSquareCells);

    const RegisteredPolyhedron block = registered_block();
    EXPECT_EQ(block.model.entity_keys().size(), 8u + 12u + 6u + 6u + 1u + 1u);
    expect_valid_model(block.model, kBoxCells);
    // Every record of a committed model carries its attribute data.
    for (const auto& [key, face] : block.model.faces()) EXPECT_TRUE(face.data);
    for (const auto& [key, solid] : block.model.solids()) EXPECT_TRUE(solid.data);
}

TEST(Model, ASnapshotIsTheSameStateWithNoCaches) {
    RegisteredPolyhedron square = registered_square();
    Model& model = square.model;
    model.begin_transaction();
    // The removal leaves a vacancy. Without it the insertions at the end would have nothing to
    // reuse and could not show that the snapshot kept the vacant list.
    model.remove_vertex(square.vertices.at(1));
    ASSERT_TRUE(model.commit());
    // The source needs a built labelling here, or the copy's unbuilt flags would prove nothing.
    model.labelling();
    ASSERT_TRUE(model.dart_index_is_built());

    Model copy = model.snapshot();
    EXPECT_FALSE(copy.dart_index_is_built());
    EXPECT_FALSE(copy.labelling_is_built());
    EXPECT_EQ(copy.transaction(), nullptr);
    EXPECT_EQ(copy.revision(), model.revision());
    EXPECT_EQ(copy.entity_keys(), model.entity_keys());
    EXPECT_EQ(copy.topology().alphas(), model.topology().alphas());
    EXPECT_EQ(copy.embedding(), model.embedding());
    // The vacant list is copied too: the next insertion gets the same key in both.
    copy.begin_transaction();
    model.begin_transaction();
    EXPECT_EQ(copy.add_vertex({Dart(2), {}, {}}, Lineage::fresh()), VertexKey(2, 3));
    EXPECT_EQ(model.add_vertex({Dart(2), {}, {}}, Lineage::fresh()), VertexKey(2, 3));
}

TEST(Model, InvalidatingDropsOnlyTheCaches) {
    RegisteredPolyhedron square = registered_square();
    Model& model = square.model;
    const auto keys = model.entity_keys();
    const auto alphas = model.topology().alphas();
    model.invalidate_caches();
    EXPECT_FALSE(model.dart_index_is_built());
    EXPECT_FALSE(model.labelling_is_built());
    // Dropping caches that are already gone is allowed and changes nothing.
    model.invalidate_caches();
    EXPECT_FALSE(model.dart_index_is_built());
    EXPECT_EQ(model.entity_keys(), keys);
    EXPECT_EQ(model.topology().alphas(), alphas);
    // Invalidating is not an edit: the revision stays at 1, where the fixture's commit left it.
    EXPECT_EQ(model.revision(), 1u);

    // A lookup builds the index from the state as it is now.
    EXPECT_EQ(model.vertex_key_of_cell(Dart(0)), square.vertices.at(0));
    EXPECT_TRUE(model.dart_index_is_built());
}

TEST(Model, ALabellingThatDoesNotDescribeTheMapIsABrokenInvariant) {
    RegisteredPolyhedron square = registered_square();
    Model& model = square.model;
    // The 1-cell of dart 0 is the edge's own; a face cannot claim it as well.
    model.embedding_mut().insert(Dim::One, Dart(0), CellOwner(square.face_keys[0]));
    // One conflict, two ways to learn of it: try_labelling answers with a null pointer, while
    // labelling faults and names the owner held and the one claimed.
    EXPECT_EQ(model.try_labelling(), nullptr);
    EXPECT_EQ(fault_text([&] { model.labelling(); }),
              "a committed model's labelling should describe its own map: ConflictingOwnership { dimension: One, "
              "dart: Dart(0), held: Edge(EdgeKey(1v1)), claimed: Face(FaceKey(1v1)) }");
    EXPECT_FALSE(model.check_embedding().has_value());
}

TEST(Model, FaceKeyAtDart) {
    RegisteredPolyhedron square = registered_square();
    // The eight darts lie on both sides of the face and give the same key; the side is not part of
    // the answer.
    for (std::uint64_t d = 0; d < 8; ++d) EXPECT_EQ(square.model.face_key_at_dart(Dart(d)), square.face_keys[0]);
    // The map has the face's darts but no face record, so the lookup faults instead of returning
    // an empty result.
    Model bare = model_with_map(square_face().map);
    EXPECT_EQ(fault_text([&] { bare.face_key_at_dart(Dart(3)); }), "attribute should be in the model");
}

}  // namespace
}  // namespace tolm
