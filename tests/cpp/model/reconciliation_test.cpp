#include "tolm/model/reconciliation.h"

#include <gtest/gtest.h>

#include "model/fixtures.h"

namespace tolm {
namespace {

using namespace tolm::testing;

const EntityKey kA(VertexKey(1, 1)), kB(VertexKey(2, 1)), kC(VertexKey(3, 1)), kD(VertexKey(4, 1));

TEST(ReplacementMap, FinalSurvivors) {
    ReplacementMap map;
    map.set(kA, kB);
    map.set(kB, kC);
    EXPECT_EQ(map.final_survivor(kA), kC);
    EXPECT_EQ(map.final_survivor(kB), kC);
    EXPECT_EQ(map.final_survivor(kD), kD);
    // A later entry for the same removed key replaces the earlier one.
    map.set(kB, kD);
    EXPECT_EQ(map.final_survivor(kA), kD);
    EXPECT_EQ(map.entries().size(), 2u);

    // Walks through a self-merge or a cycle stop at the first key met again.
    ReplacementMap looping;
    looping.set(kA, kA);
    looping.set(kB, kC);
    looping.set(kC, kD);
    looping.set(kD, kB);
    EXPECT_EQ(looping.final_survivor(kA), kA);
    EXPECT_EQ(looping.final_survivor(kB), kB);
    EXPECT_EQ(looping.final_survivor(kC), kC);
    EXPECT_EQ(looping.final_survivor(kD), kD);
}

// A row of a record table: the key and its cell darts.
RecordCells row(EntityKey key, std::initializer_list<std::uint64_t> indices) {
    RecordCells r{key, {}};
    for (auto i : indices) r.darts.push_back(Dart(i));
    return r;
}

TEST(CollisionComponents, RecordsSharingACellDart) {
    const std::vector<RecordCells> table = {
        row(kA, {9}),  row(kB, {4, 9}), row(kC, {2}),
        row(kD, {4}),  row(EntityKey(VertexKey(5, 1)), {3, 3}),
        row(EntityKey(VertexKey(6, 1)), {}),       row(EntityKey(VertexKey(7, 1)), {2, 7}),
    };
    const std::vector<CollisionComponent> components = collision_components(table);
    // A record that lists one dart twice collides with nothing but itself.
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(components[0], (CollisionComponent{Dart(2), {kC, EntityKey(VertexKey(7, 1))}}));
    EXPECT_EQ(components[1].representative, Dart(4));
    EXPECT_EQ(components[1].keys.size(), 3u);
}

// Two separate squares, registered: vertices 0-3 on darts 0-7 and 4-7 on
// darts 8-15. Sewing dart 0 to dart 9 by alpha2 puts vertex 0 and vertex 5 on
// one 0-cell, vertex 1 and vertex 4 on another, and edge (0, 1) and edge (4, 5)
// on one 1-cell.
RegisteredPolyhedron two_squares() {
    return register_polyhedron({{0, 1, 2, 3}, {4, 5, 6, 7}},
                               {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, -1, 0}, {1, -1, 0}},
                               false);
}

void sew_squares(RegisteredPolyhedron& r) { ASSERT_TRUE(r.model.sew(Dim::Two, Dart(0), Dart(9))); }

const CellCounts kSewnSquares{6, 7, 2, 1};

TEST(Reconciliation, PreExistingIdentitiesOnOneCellMustBeMerged) {
    RegisteredPolyhedron r = two_squares();
    Model& model = r.model;
    model.begin_transaction();
    sew_squares(r);
    const auto failed = model.commit();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), EditError(EditError::UnresolvedPreExistingCollision{
                                  "vertex", Dart(0), {EntityKey(r.vertices.at(0)), EntityKey(r.vertices.at(5))}}));
    EXPECT_EQ(failed.error().to_string(),
              "vertex cell Dart(0) retains multiple pre-existing identities [Vertex(VertexKey(1v1)), "
              "Vertex(VertexKey(6v1))]");

    model.begin_transaction();
    sew_squares(r);
    model.merge_vertices(r.vertices.at(0), r.vertices.at(5));
    model.merge_vertices(r.vertices.at(1), r.vertices.at(4));
    // The edges collide too; the error names them once the vertices are merged.
    const auto edges = model.commit();
    ASSERT_FALSE(edges);
    EXPECT_EQ(edges.error(), EditError(EditError::UnresolvedPreExistingCollision{
                                 "edge", Dart(0), {EntityKey(r.edges.at({0, 1})), EntityKey(r.edges.at({4, 5}))}}));

    model.begin_transaction();
    sew_squares(r);
    model.merge_vertices(r.vertices.at(0), r.vertices.at(5));
    model.merge_vertices(r.vertices.at(1), r.vertices.at(4));
    model.merge_edges(r.edges.at({0, 1}), r.edges.at({4, 5}));
    const auto merged = model.commit();
    ASSERT_TRUE(merged) << merged.error().diagnostic_text();
    EXPECT_TRUE(model.vertices().contains(r.vertices.at(0)));
    EXPECT_FALSE(model.vertices().contains(r.vertices.at(5)));
    EXPECT_FALSE(model.edges().contains(r.edges.at({4, 5})));
    EXPECT_EQ(model.vertices().size(), 6u);
    expect_valid_model(model, kSewnSquares);
}

TEST(Reconciliation, OneIdentityPerCell) {
    RegisteredPolyhedron r = two_squares();
    Model& model = r.model;
    model.begin_transaction();
    sew_squares(r);
    model.merge_vertices(r.vertices.at(0), r.vertices.at(5));
    model.merge_edges(r.edges.at({0, 1}), r.edges.at({4, 5}));
    // Vertex 1's cell: a new record first, the pre-existing vertex 1 keeps the
    // cell all the same. Two new records on vertex 2's cell: the first created stays.
    const VertexKey early = model.add_vertex({Dart(1), {}, {}}, Lineage::fresh());
    model.merge_vertices(r.vertices.at(1), r.vertices.at(4));
    const VertexKey first = model.add_vertex({Dart(3), {}, {}}, Lineage::fresh());
    const VertexKey second = model.add_vertex({Dart(4), {}, {}}, Lineage::fresh());
    model.remove_vertex(r.vertices.at(2));
    const auto result = model.commit();
    ASSERT_TRUE(result) << result.error().diagnostic_text();
    EXPECT_FALSE(model.vertices().contains(early));
    EXPECT_TRUE(model.vertices().contains(r.vertices.at(1)));
    EXPECT_TRUE(model.vertices().contains(first));
    EXPECT_FALSE(model.vertices().contains(second));
    expect_valid_model(model, kSewnSquares);
}

TEST(Reconciliation, ClosedFacesOnACellTheyDoNotOwnAreRefused) {
    // Two Closed faces on a square's 2-cell are in no component, so
    // reconciliation keeps both; but the cell is the square's, and a walk of
    // either would start on a cell its face does not own.
    RegisteredPolyhedron r = two_squares();
    Model& model = r.model;
    model.begin_transaction();
    sew_squares(r);
    model.merge_vertices(r.vertices.at(0), r.vertices.at(5));
    model.merge_vertices(r.vertices.at(1), r.vertices.at(4));
    model.merge_edges(r.edges.at({0, 1}), r.edges.at({4, 5}));
    const FaceKey closed_a = model.add_face(FaceAttr::closed(Surface(), Dart(2), {}), Lineage::fresh());
    model.add_face(FaceAttr::closed(Surface(), Dart(5), {}), Lineage::fresh());
    const auto result = model.commit();
    ASSERT_FALSE(result);
    const auto* unwalkable = result.error().get_if<EditError::UnwalkableBoundary>();
    ASSERT_NE(unwalkable, nullptr) << result.error().diagnostic_text();
    EXPECT_EQ(unwalkable->face, closed_a);
}

TEST(Reconciliation, ASurvivorThatLosesItsCellFailsTheMerge) {
    RegisteredPolyhedron r = two_squares();
    Model& model = r.model;
    model.begin_transaction();
    sew_squares(r);
    model.merge_vertices(r.vertices.at(1), r.vertices.at(4));
    model.merge_edges(r.edges.at({0, 1}), r.edges.at({4, 5}));
    // Vertex 5 is merged into a new record on vertex 0's cell, which the
    // pre-existing vertex 0 keeps.
    const VertexKey fresh = model.add_vertex({Dart(0), {}, {}}, Lineage::fresh());
    model.merge_vertices(fresh, r.vertices.at(5));
    const auto result = model.commit();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), EditError(EditError::InvalidLineageSurvivor{EntityKey(fresh)}));
    EXPECT_EQ(model.revision(), 1u);
    expect_valid_model(model, {8, 8, 2, 2});
}

TEST(Reconciliation, FacesCollideThroughAnyOfTheirLoops) {
    CutFace fixture = cut_face();
    Model model = model_with_map(std::move(fixture.map));
    model.begin_transaction();
    model.add_profile(Dart(0), Lineage::fresh());
    model.add_profile(Dart(8), Lineage::fresh());
    // An edge along every side of both loops; the cut is the face's own.
    for (const auto* loop : {&fixture.outer, &fixture.hole}) {
        for (const Side& side : *loop) {
            model.add_edge({side.start, line_between({0, 0, 0}, {1, 0, 0}), {}}, Lineage::fresh());
        }
    }
    const FaceKey with_hole = model.add_face(FaceAttr::new_(Surface(), Dart(0), {Dart(8)}, {}), Lineage::fresh());
    // Its hole's 2-cell is its outer loop's too: the cut made them one cell.
    const FaceKey on_hole = model.add_face(FaceAttr::new_(Surface(), Dart(11), {}, {}), Lineage::fresh());
    model.embedding_mut().insert(Dim::One, fixture.cut, CellOwner(with_hole));
    const auto result = model.commit();
    ASSERT_TRUE(result) << result.error().diagnostic_text();
    EXPECT_TRUE(model.faces().contains(with_hole));
    EXPECT_FALSE(model.faces().contains(on_hole));
    expect_valid_model(model, kCutFaceCells);
}

TEST(Reconciliation, KindsAreReconciledInOrder) {
    RegisteredPolyhedron r = two_squares();
    Model& model = r.model;
    model.begin_transaction();
    sew_squares(r);
    // A face collision (both pre-existing) as well: the vertex error comes first.
    model.faces_mut().get(r.face_keys[1])->boundary = FaceAttr::new_(Surface(), Dart(3), {}, {}).boundary;
    const auto result = model.commit();
    ASSERT_FALSE(result);
    const auto* collision = result.error().get_if<EditError::UnresolvedPreExistingCollision>();
    ASSERT_NE(collision, nullptr);
    EXPECT_EQ(collision->entity, "vertex");
}

TEST(Reconciliation, ProfilesWhoseEdgeIsGoneAreConsumed) {
    RegisteredPolyhedron square = registered_square();
    Model& model = square.model;
    model.begin_transaction();
    // The profile lies on the edge (0, 1), which is merged away; its record is
    // deleted by the commit itself. (The dart index built for the commit's
    // registration checks still listed that edge, and the profile survived with
    // no edge under it.)
    model.merge_edges(square.edges.at({1, 2}), square.edges.at({0, 1}));
    // The square's face goes too: a face on a 1-cell that no edge names would
    // be refused.
    model.remove_face(square.face_keys[0]);
    const ProfileKey on_a_live_edge = model.add_profile(Dart(2), Lineage::fresh());
    const auto result = model.commit();
    ASSERT_TRUE(result) << result.error().diagnostic_text();
    EXPECT_FALSE(model.edges().contains(square.edges.at({0, 1})));
    EXPECT_FALSE(model.profiles().contains(square.profiles[0]));
    // The new profile on the same loop keeps it, with no older rival left.
    EXPECT_TRUE(model.profiles().contains(on_a_live_edge));
    expect_valid_model(model, kSquareCells);
}

TEST(Reconciliation, AProfileOnASurvivingEdgeStays) {
    RegisteredPolyhedron square = registered_square();
    Model& model = square.model;
    model.begin_transaction();
    // A second edge record on the 1-cell of dart 0 loses to the pre-existing one;
    // the profile on that cell keeps its edge.
    const EdgeKey duplicate = model.add_edge({Dart(1), line_between({1, 0, 0}, {0, 0, 0}), {}}, Lineage::fresh());
    const auto result = model.commit();
    ASSERT_TRUE(result) << result.error().diagnostic_text();
    EXPECT_FALSE(model.edges().contains(duplicate));
    EXPECT_TRUE(model.profiles().contains(square.profiles[0]));
}

}  // namespace
}  // namespace tolm
