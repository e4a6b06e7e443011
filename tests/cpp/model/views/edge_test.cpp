/*
 * Checks what a dart sees of its surroundings: which ends of its edge carry vertices, and which
 * edges, faces, vertices and sheets meet there. The expected lists are compared in order, so the
 * tests pin the walk order as well as the contents. Most models come ready from fixtures, while
 * square_with_vertices commits one with chosen vertices left out. The last test edits a block
 * inside an open transaction and rolls it back, because merges must show in some queries before
 * any commit.
 */
#include "tolm/model/views/edge.h"

#include <gtest/gtest.h>

#include "model/views/view_fixtures.h"
#include "tolm/model/sheet.h"

namespace tolm::testing {
namespace {

// The unit square's map with line edges on every side and vertices only at
// the listed vertex numbers (vertex k at dart 2k).
Model square_with_vertices(std::initializer_list<int> vertices) {
    Model model = model_with_map(square_face().map);
    model.begin_transaction();
    // An empty list is allowed and leaves edges with no vertex at either end; {1} puts a single
    // vertex at dart 2.
    for (int k : vertices) model.add_vertex({Dart(2 * k), kUnitSquarePoints[k], {}}, Lineage::fresh());
    for (int k = 0; k < 4; ++k) {
        // The remainder closes the square: for k = 3 the line runs from point 3 back to point 0.
        model.add_edge({Dart(2 * k), line_between(kUnitSquarePoints[k], kUnitSquarePoints[(k + 1) % 4]), {}},
                       Lineage::fresh());
    }
    must_commit(model);
    return model;
}

TEST(EdgeView, EndsAreSeenFromTheDart) {
    const RegisteredPolyhedron square = registered_square();
    const Cap cap = spherical_cap();
    const Model bare = square_with_vertices({});
    const Model far_only = square_with_vertices({1});
    struct Case {
        const char* name;
        // Held by reference, so the models above must outlive the table.
        const Model& model;
        Dart dart;
        EdgeEnds ends;
    };
    const Case cases[] = {
        {"two vertices", square.model, Dart(0), EdgeEnds::Bounded},
        {"a closed circle from its dart", cap.model, cap.rim.start, EdgeEnds::OneVertex},
        {"a closed circle from the far end", cap.model, cap.rim.end, EdgeEnds::OneVertex},
        {"no vertex", bare, Dart(0), EdgeEnds::NoVertex},
        {"a vertex only at the far end", far_only, Dart(0), EdgeEnds::NoVertex},
        {"the same edge from that end", far_only, Dart(1), EdgeEnds::OneVertex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Darts 0 and 1 lie on one edge, so going through the cell's representative gives both the
        // same key.
        const EdgeKey key = *c.model.edge_key_of_cell(c.model.topology().cell_representative(c.dart, Dim::One));
        const Edge edge = Edge::from_dart(c.model, key, c.dart);
        EXPECT_EQ(edge.ends, c.ends);
        EXPECT_EQ(edge.key, key);
        // The view keeps the dart it was asked for, not the representative; the last two cases
        // differ in nothing else.
        EXPECT_EQ(edge.dart, c.dart);
    }
    // The counts are of the map's cells, not of records, so a square without vertex records still
    // matches the full square's.
    expect_valid_model(bare, kSquareCells);
    expect_valid_model(far_only, kSquareCells);
    expect_valid_model(cap.model, {1, 1, 1, 1});
}

TEST(EdgeView, EndVerticesOfABoundedEdge) {
    const RegisteredPolyhedron square = registered_square();
    const auto [start, end] = Edge::end_vertices(square.model, Dart(3));
    // Dart 3 runs side 1 from vertex 2 back to vertex 1.
    EXPECT_EQ(start, (Vertex{&square.model, square.vertices.at(2), Dart(3)}));
    // Each end carries its own dart: 3 at vertex 2, 2 at vertex 1.
    EXPECT_EQ(end, (Vertex{&square.model, square.vertices.at(1), Dart(2)}));

    const Cap cap = spherical_cap();
    // The circle has a vertex, but both its ends are that same one.
    EXPECT_EQ(fault_text([&] { Edge::end_vertices(cap.model, cap.rim.start); }), "a bounded edge has two distinct ends");
    const Model far_only = square_with_vertices({1});
    // Here only one end has a vertex; it is refused with the same text.
    EXPECT_EQ(fault_text([&] { Edge::end_vertices(far_only, Dart(0)); }), "a bounded edge has two distinct ends");
}

TEST(EdgeView, NeighbourhoodsOfABlockCorner) {
    const RegisteredPolyhedron block = registered_block();
    const Model& model = block.model;
    // Vertex 0 is where faces 0, 2 and 5 meet.
    const std::vector<Edge> edges = Vertex::edges(model, Dart(0));
    ASSERT_EQ(edges.size(), 3u);
    std::vector<EdgeKey> keys;
    for (const Edge& e : edges) {
        keys.push_back(e.key);
        EXPECT_EQ(e.ends, EdgeEnds::Bounded);
        // Each edge is handed back with a dart at the corner itself, so its ends are seen from
        // vertex 0.
        EXPECT_EQ(model.topology().cell_representative(e.dart, Dim::Zero),
                  model.topology().cell_representative(Dart(0), Dim::Zero));
    }
    EXPECT_EQ(keys, (std::vector{block.edges.at({0, 3}), block.edges.at({0, 1}), block.edges.at({0, 4})}));

    std::vector<FaceKey> faces;
    for (const Face& f : Vertex::faces(model, Dart(0))) faces.push_back(f.key);
    EXPECT_EQ(faces, (std::vector{block.face_keys[0], block.face_keys[5], block.face_keys[2]}));

    // The edge between faces 0 and 2 has both; its ends are vertices 0 and 1.
    std::vector<FaceKey> sides;
    for (const Face& f : Edge::faces(model, Dart(6))) sides.push_back(f.key);
    EXPECT_EQ(sides, (std::vector{block.face_keys[0], block.face_keys[2]}));
    std::vector<VertexKey> ends;
    for (const Vertex& v : Edge::vertices(model, Dart(6))) ends.push_back(v.key);
    // Vertex 1 comes first because dart 6 sits at that end of the edge.
    EXPECT_EQ(ends, (std::vector{block.vertices.at(1), block.vertices.at(0)}));

    const std::vector<Sheet> at_vertex = Vertex::sheets(model, Dart(0));
    // Three faces of the sheet meet here, yet it is listed once.
    ASSERT_EQ(at_vertex.size(), 1u);
    EXPECT_EQ(at_vertex[0].key, block.sheet);
    EXPECT_EQ(Edge::sheets(model, Dart(6)).size(), 1u);
    expect_valid_model(model, kBoxCells);
}

TEST(EdgeView, FacesSeenFromTheDartThatReachesThem) {
    // Two squares sharing one edge, in no solid.
    const RegisteredPolyhedron sheet = register_polyhedron(
        {{0, 1, 2, 3}, {1, 0, 4, 5}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, -1, 0}, {1, -1, 0}}, false);
    const Model& model = sheet.model;
    const std::vector<Face> shared = Edge::faces(model, Dart(0));
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[0], (Face{&model, sheet.face_keys[0], false}));
    // The second square is reached through its dart at vertex 0, the far end
    // of its own first side: the other side of that face.
    EXPECT_EQ(shared[1], (Face{&model, sheet.face_keys[1], true}));
    // Dart 2 is on a side with no second square, so one face is listed.
    const std::vector<Face> border = Edge::faces(model, Dart(2));
    EXPECT_EQ(border, (std::vector{Face{&model, sheet.face_keys[0], false}}));

    // A seam has the same face on both sides: listed once.
    const Band band = cylinder_band(1, std::nullopt, true);
    EXPECT_EQ(Edge::faces(band.model, band.seam_up.start), (std::vector{Face{&band.model, band.face, false}}));
    // Two squares of four sides sharing one give 4 + 4 - 1 = 7 edges.
    expect_valid_model(model, {6, 7, 2, 1});
    expect_valid_model(band.model, {2, 3, 1, 1});
}

TEST(EdgeView, FacesAroundAnEdgeFollowMerges) {
    RegisteredPolyhedron block = registered_block();
    Model& model = block.model;
    EXPECT_EQ(model.faces_around_edge(Dart(6)), (std::vector{block.face_keys[0], block.face_keys[2]}));
    EXPECT_EQ(model.edge_dart_on_face(Dart(6), block.face_keys[2]), Dart(17));
    // Face 3 does not touch this edge, which gives an empty result, not a fault.
    EXPECT_EQ(model.edge_dart_on_face(Dart(6), block.face_keys[3]), std::nullopt);

    model.begin_transaction();
    model.merge_faces(block.face_keys[0], block.face_keys[2]);
    // Face 0 survives the merge, so both sides now resolve to it and it is listed once, although
    // nothing is committed.
    EXPECT_EQ(model.faces_around_edge(Dart(6)), (std::vector{block.face_keys[0]}));
    // The dart lookup takes keys as registered: no merge is followed.
    EXPECT_EQ(model.edge_dart_on_face(Dart(17), block.face_keys[0]), Dart(6));
    model.rollback();
    expect_valid_model(model, kBoxCells);
}

}  // namespace
}  // namespace tolm::testing
