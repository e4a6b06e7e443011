#include <gtest/gtest.h>

#include <vector>

#include "model/fixtures.h"
#include "model/views/view_fixtures.h"

namespace tolm::testing {
namespace {

std::vector<ModelEvent> removal_events(const Model& model) {
    const auto events = model.transaction()->events();
    return {events.begin(), events.end()};
}

ModelEvent removed_event(EntityKey key) { return ModelEvent::Removed{key}; }

TEST(RemoveFaces, RefusalsLeaveTheModelAsItWas) {
    RegisteredPolyhedron block = registered_block();
    ClosedSphere sphere = closed_sphere();
    // The sphere as a solid: its one face's darts are the sheet's and the
    // solid's too.
    sphere.model.begin_transaction();
    sphere.model.add_sheet(Dart(2), Lineage::fresh());
    sphere.model.add_solid({{}, Dart(1), std::nullopt}, Lineage::fresh());
    must_commit(sphere.model);
    const struct {
        const char* name;
        Model* model;
        std::vector<FaceKey> keys;
        EditError error;
    } cases[] = {
        {"stale key after a live one", &block.model, {block.face_keys[3], FaceKey(9, 1)},
         EditError::MissingLineageAttribute{EntityKey(FaceKey(9, 1))}},
        {"sheet root", &block.model, {block.face_keys[1], block.face_keys[0]}, EditError::ReferencedDartDeletion{Dart(0)}},
        {"Closed face of a solid", &sphere.model, {sphere.face}, EditError::ReferencedDartDeletion{Dart(2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model& model = *c.model;
        const Model before = model.snapshot();
        model.begin_transaction();
        EXPECT_EQ(model.remove_faces(c.keys), std::unexpected(c.error));
        expect_same_state(model, before);
        EXPECT_TRUE(removal_events(model).empty());
        model.rollback();
    }
}

TEST(RemoveFaces, AnEmptyListChangesNothing) {
    RegisteredPolyhedron block = registered_block();
    Model& model = block.model;
    const Model before = model.snapshot();
    model.begin_transaction();
    EXPECT_TRUE(model.remove_faces({}).has_value());
    EXPECT_TRUE(removal_events(model).empty());
    expect_same_state(model, before);
    must_commit(model);
    expect_valid_model(model, kBoxCells);
}

TEST(RemoveFaces, ASharedEdgeStaysReseededOnTheOtherFace) {
    // Two squares sharing the edge 0-1; the edge's record is moved onto the
    // side of the face that goes, at vertex 1.
    RegisteredPolyhedron pair = register_polyhedron(
        {{0, 1, 2, 3}, {1, 0, 4, 5}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, -1, 0}, {1, -1, 0}}, false);
    Model& model = pair.model;
    const EdgeKey shared = pair.edges.at({0, 1});
    model.begin_transaction();
    model.edge_attr_mut(shared).dart = pair.faces[1][0].start;
    must_commit(model);
    model.begin_transaction();
    ASSERT_TRUE(model.remove_faces(std::vector{pair.face_keys[1], pair.face_keys[1]}).has_value());
    // Once each, though the key came twice; the edges 0-4, 4-5, 5-1 and the
    // vertices 4 and 5 were the removed face's alone.
    EXPECT_EQ(removal_events(model),
              (std::vector{removed_event(EntityKey(pair.face_keys[1])), removed_event(EntityKey(pair.profiles[1])),
                           removed_event(EntityKey(pair.edges.at({0, 4}))),
                           removed_event(EntityKey(pair.edges.at({4, 5}))),
                           removed_event(EntityKey(pair.edges.at({1, 5}))),
                           removed_event(EntityKey(pair.vertices.at(4))),
                           removed_event(EntityKey(pair.vertices.at(5)))}));
    // The other face's side of the shared edge at the same vertex (1).
    EXPECT_EQ(model.edges().get(shared)->dart, pair.faces[0][0].end);
    EXPECT_EQ(model.topology().dart_count(), 8u);
    EXPECT_EQ(model.edges().size(), 4u);
    EXPECT_EQ(model.vertices().size(), 4u);
    EXPECT_TRUE(model.profiles().contains(pair.profiles[0]));
    must_commit(model);
    expect_valid_model(model, kSquareCells);
}

TEST(RemoveFaces, TheMiddleFaceOfAFanSplitsItsVertex) {
    // Three triangles round vertex 0, each sharing an edge with the next.
    RegisteredPolyhedron fan = register_polyhedron(
        {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}}, false);
    Model& model = fan.model;
    const VertexKey centre = fan.vertices.at(0);
    const EdgeKey across = fan.edges.at({0, 3});  // registered on the middle face, at vertex 3
    model.begin_transaction();
    ASSERT_TRUE(model.remove_faces(std::vector{fan.face_keys[1]}).has_value());
    const VertexKey split(6, 1);
    EXPECT_EQ(removal_events(model),
              (std::vector<ModelEvent>{removed_event(EntityKey(fan.face_keys[1])),
                                       removed_event(EntityKey(fan.profiles[1])),
                                       removed_event(EntityKey(fan.edges.at({2, 3}))),
                                       ModelEvent::Created{Lineage::from(EntityKey(centre)), EntityKey(split)}}));
    // The piece with the smallest dart keeps the key; the new vertex stands at
    // the same point. Darts 6 to 11 were the middle face's, so the last face's
    // darts are numbered from 6 now.
    EXPECT_EQ(model.vertices().get(centre)->dart, Dart(0));
    EXPECT_EQ(model.vertices().get(split)->point, (Point{0, 0, 0}));
    EXPECT_EQ(model.vertices().get(split)->dart, Dart(6));
    const EdgeAttr* reseeded = model.edges().get(across);
    ASSERT_NE(reseeded, nullptr);
    EXPECT_EQ(model.vertex_key_of_cell(model.topology().cell_representative(reseeded->dart, Dim::Zero)),
              fan.vertices.at(3));
    must_commit(model);
    expect_valid_model(model, {6, 6, 2, 2});
    EXPECT_EQ(model.vertices().size(), 6u);
    EXPECT_EQ(model.edges().size(), 6u);
    EXPECT_EQ(model.profiles().size(), 2u);
}

TEST(RemoveFaces, AClosedFaceTakesItsWholeCell) {
    ClosedSphere sphere = closed_sphere();
    Model& model = sphere.model;
    model.begin_transaction();
    ASSERT_TRUE(model.remove_faces(std::vector{sphere.face}).has_value());
    EXPECT_EQ(removal_events(model),
              (std::vector{removed_event(EntityKey(sphere.face)), removed_event(EntityKey(VertexKey(1, 1))),
                           removed_event(EntityKey(VertexKey(2, 1)))}));
    EXPECT_EQ(model.topology().dart_count(), 0u);
    EXPECT_TRUE(model.embedding().empty());
    must_commit(model);
    expect_valid_model(model, {0, 0, 0, 0});
}

}  // namespace
}  // namespace tolm::testing
