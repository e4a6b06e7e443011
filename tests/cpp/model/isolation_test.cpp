#include "tolm/model/isolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "model/fixtures.h"
#include "model/views/view_fixtures.h"
#include "tessellate/shapes.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/builders/profiles/operations.h"
#include "tolm/model/copy.h"
#include "tolm/model/json/model_json.h"
#include "tolm/model/sheet.h"
#include "tolm/model/transaction.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"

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


// A builder's isolation may skip the commit's checks, never its results: the
// model (darts, records with their data, keys, Embedding, revision) and the
// dart must be those of isolate_face, whether the face is committed (its
// records copied with their data) or made in the open edit (created from
// their sources), and whether the copy is accepted or falls back to a commit.
// Whether each record, store by store in slot order, carries attribute data.
std::vector<bool> data_presence(const Model& model) {
    std::vector<bool> present;
    auto each = [&](const auto& store) {
        for (const auto& [key, record] : store) present.push_back(record.data.has_value());
    };
    each(model.vertices());
    each(model.edges());
    each(model.profiles());
    each(model.faces());
    each(model.sheets());
    each(model.solids());
    return present;
}

void expect_builders_isolation_is_the_committed_one(const Model& model, std::span<const FaceKey> faces,
                                                    bool accepted) {
    for (FaceKey key : faces) {
        SCOPED_TRACE(key.describe());
        for (bool reversed : {false, true}) {
            const Face face{&model, key, reversed};
            const IsolatedCopy committed = isolate_face(face);
            const IsolatedCopy built = isolate_face_for_builder(face);
            EXPECT_EQ(built.dart, committed.dart);
            EXPECT_EQ(built.model.revision(), committed.model.revision());
            EXPECT_EQ(serialize_model(built.model), serialize_model(committed.model));
            // The stored form leaves attribute data out.
            EXPECT_EQ(data_presence(built.model), data_presence(committed.model));
            EXPECT_FALSE(built.model.transaction());
        }
        // The copy alone decides whether it is accepted.
        Model copy;
        copy.begin_transaction();
        copy_face_into(copy, Face{&model, key, false});
        EXPECT_EQ(copy.accept_copy_into_empty_model(), accepted);
    }
}

TEST(Isolation, ABuildersFaceIsolationIsTheCommittedOne) {
    struct Case {
        const char* what;
        testing::ShapeModel shape;
        bool accepted;
    };
    Case cases[] = {
        {"cube", testing::unit_cube(), true},
        {"plate with holes, joined by cuts", testing::plate_with_holes(3), true},
        {"cylinder's lateral band", testing::lateral_cylinder_shape(1.0, 2.0), true},
        // Its one face is its whole shell: the sheet and the solid come along.
        {"closed sphere", testing::closed_sphere_solid(1.0), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_builders_isolation_is_the_committed_one(c.shape.model, c.shape.faces, c.accepted);
    }
    // A face made in the open edit, as a block's base is: its records have no
    // data yet and are created in the copy from their sources.
    Model model;
    model.begin_transaction();
    auto profile = rectangle_profile(model, Frame::world(), 1.0, 2.0);
    ASSERT_TRUE(profile);
    auto face = face_from_profile(model, *profile);
    ASSERT_TRUE(face);
    SCOPED_TRACE("rectangle made in the open edit");
    const FaceKey faces[] = {*face};
    expect_builders_isolation_is_the_committed_one(model, faces, true);
}

// A source key that names nothing in the copy fails the copy's lineage check
// on both ways alike.
TEST(Isolation, ABuildersIsolationFailsWhereTheCommittedOneDoes) {
    testing::ShapeModel cube = testing::unit_cube();
    cube.model.begin_transaction();
    for (const EntityKey& key : cube.model.entity_keys()) *cube.model.attribute_data_mut(key) = std::nullopt;
    const Face face{&cube.model, cube.faces.back(), false};
    EXPECT_THROW(isolate_face(face), KernelFault);
    EXPECT_THROW(isolate_face_for_builder(face), KernelFault);
}

// Records a commit would delete or refuse leave the copy to the commit.
TEST(Isolation, ACopyACommitWouldChangeIsNotAccepted) {
    testing::ShapeModel cube = testing::unit_cube();
    Model copy;
    copy.begin_transaction();
    const Dart dart = copy_face_into(copy, Face{&cube.model, cube.faces.front(), false});
    // A second vertex on a copied vertex's cell: reconciliation would delete one.
    const Dart on_cell = (*copy.vertices().begin()).second.dart;
    copy.add_vertex({on_cell, {9, 9, 9}, std::nullopt}, Lineage::fresh());
    EXPECT_FALSE(copy.accept_copy_into_empty_model());
    ASSERT_TRUE(copy.transaction());
    EXPECT_TRUE(copy.commit());
    EXPECT_EQ(copy.face_key_at_dart(dart), (*copy.faces().begin()).first);

    // An edit that was not empty when it opened.
    Model grown;
    grown.begin_transaction();
    copy_face_into(grown, Face{&cube.model, cube.faces.front(), false});
    ASSERT_TRUE(grown.commit());
    grown.begin_transaction();
    copy_face_into(grown, Face{&cube.model, cube.faces.back(), false});
    EXPECT_FALSE(grown.accept_copy_into_empty_model());
    EXPECT_TRUE(grown.commit());
}

}  // namespace
}  // namespace tolm

namespace tolm::testing {
namespace {

struct IsolationCase {
    const char* name;
    std::function<IsolatedCopy()> isolate;
    Dart returned;
    CellCounts cells;
    std::size_t vertices, edges, profiles, faces, sheets, solids;
};

TEST(Isolation, EachEntityAloneInACommittedModel) {
    const RegisteredPolyhedron block = registered_block();
    const Model& b = block.model;
    const RegisteredPolyhedron grid = registered_grid_sheet(3, 3);
    const RegisteredPolyhedron hollow = hollow_block();
    const std::vector<IsolationCase> cases = {
        {"block edge", [&] { return isolate_edge(b, Dart(0)); }, Dart(0), {2, 1, 2, 1}, 2, 1, 0, 0, 0, 0},
        {"block face", [&] { return isolate_face(Face{&b, block.face_keys[3], false}); }, Dart(0), {4, 4, 1, 1},
         4, 4, 1, 1, 0, 0},
        {"block face reversed", [&] { return isolate_face(Face{&b, block.face_keys[3], true}); }, Dart(1),
         {4, 4, 1, 1}, 4, 4, 1, 1, 0, 0},
        {"block face copy", [&] { return Face{&b, block.face_keys[3], false}.isolated_copy(); }, Dart(0),
         {4, 4, 1, 1}, 4, 4, 1, 1, 0, 0},
        {"block solid", [&] { return isolate_solid(Solid{&b, block.solid}, Dart(0)); }, Dart(0), kBoxCells, 8, 12,
         6, 6, 1, 1},
        // The block's only shell lies wholly among the copied darts, so its
        // solid record comes along with the sheet.
        {"block sheet", [&] { return isolate_sheet(b, Dart(0)); }, Dart(0), kBoxCells, 8, 12, 6, 6, 1, 1},
        {"block vertex", [&] { return isolate_vertex(b, Dart(0)); }, Dart(0), {1, 3, 3, 1}, 1, 3, 0, 0, 0, 0},
        {"grid inner edge", [&] { return isolate_edge(grid.model, grid.faces[4][0].start); }, Dart(0), {2, 1, 2, 1},
         2, 1, 0, 0, 0, 0},
        {"grid middle face", [&] { return isolate_face(Face{&grid.model, grid.face_keys[4], false}); }, Dart(0),
         {4, 4, 1, 1}, 4, 4, 1, 1, 0, 0},
        {"hollow solid", [&] { return isolate_solid(Solid{&hollow.model, hollow.solid}, Dart(0)); }, Dart(0),
         kHollowCells, 16, 24, 12, 12, 2, 1},
    };
    for (const IsolationCase& c : cases) {
        SCOPED_TRACE(c.name);
        const IsolatedCopy copy = c.isolate();
        const Model& m = copy.model;
        EXPECT_EQ(copy.dart, c.returned);
        EXPECT_EQ(m.revision(), 1u);
        EXPECT_EQ(m.transaction(), nullptr);
        EXPECT_EQ(m.vertices().size(), c.vertices);
        EXPECT_EQ(m.edges().size(), c.edges);
        EXPECT_EQ(m.profiles().size(), c.profiles);
        EXPECT_EQ(m.faces().size(), c.faces);
        EXPECT_EQ(m.sheets().size(), c.sheets);
        EXPECT_EQ(m.solids().size(), c.solids);
        // Keys from 1v1 in source slot order, every record accepted.
        std::uint32_t expected_slot = 1;
        for (const auto& [key, vertex] : m.vertices()) {
            EXPECT_EQ(key, VertexKey(expected_slot++, 1));
            EXPECT_TRUE(vertex.data.has_value());
        }
        expect_valid_model(m, c.cells);
    }
}

TEST(Isolation, CallersFindTheEntityAtTheReturnedDart) {
    const RegisteredPolyhedron block = registered_block();
    const IsolatedCopy edge = isolate_edge(block.model, Dart(9));
    EXPECT_EQ(edge.model.edge_key_of_cell(edge.model.topology().cell_representative(edge.dart, Dim::One)),
              EdgeKey(1, 1));
    const IsolatedCopy face = isolate_face(Face{&block.model, block.face_keys[1], true});
    EXPECT_EQ(face.model.face_key_of_cell(face.model.topology().cell_representative(face.dart, Dim::Two)),
              FaceKey(1, 1));
    const IsolatedCopy solid = isolate_solid(Solid{&block.model, block.solid}, Dart(30));
    EXPECT_EQ(solid.model.solid_key_at_dart(solid.dart), SolidKey(1, 1));
    const RegisteredPolyhedron hollow = hollow_block();
    const IsolatedCopy holed = isolate_solid(Solid{&hollow.model, hollow.solid}, Dart(48));
    EXPECT_EQ(holed.model.solid_key_at_dart(holed.dart), SolidKey(1, 1));
    EXPECT_EQ(holed.model.solids().get(SolidKey(1, 1))->inner_shell_darts().size(), 1u);
}

TEST(Isolation, AReversedOpenProfileIsolatesWhole) {
    // Regression: from the alpha0 partner of an open profile's first dart the
    // boundary walk alone lists one edge, and the copy held no profile.
    const RegisteredWire wire = registered_wire({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}}, false);
    const Model& source = wire.model;
    const std::vector<Side>& sides = wire.sides;
    for (Dart start : {sides[0].start, sides[0].end, sides[1].start}) {
        SCOPED_TRACE(start.describe());
        const IsolatedCopy copy = isolate_profile(source, start);
        EXPECT_EQ(copy.dart, Dart(0));
        EXPECT_EQ(copy.model.edges().size(), 3u);
        EXPECT_EQ(copy.model.profile_key_at_dart(copy.dart), ProfileKey(1, 1));
        expect_valid_model(copy.model, {4, 3, 1, 1});
    }
}

TEST(Isolation, OneShellOfAHollowBlockIsolatesClosedWithItsSheet) {
    // Regression: a shell of a solid whose shells a connector joins was copied
    // open along the connector's edge and without its sheet.
    const RegisteredPolyhedron hollow = hollow_block();
    for (Dart shell : {Dart(0), Dart(48)}) {
        SCOPED_TRACE(shell.describe());
        const IsolatedCopy copy = isolate_sheet(hollow.model, shell);
        const Model& m = copy.model;
        EXPECT_EQ(copy.dart, Dart(0));
        EXPECT_EQ(m.sheet_key_of_dart(copy.dart), SheetKey(1, 1));
        EXPECT_TRUE(Sheet::is_closed(m, copy.dart));
        // The solid's volume was not copied whole: no solid, no connector.
        EXPECT_TRUE(m.solids().empty());
        EXPECT_TRUE(m.embedding().empty());
        EXPECT_EQ(m.faces().size(), 6u);
        expect_valid_model(m, kBoxCells);
    }
}

TEST(Isolation, TheSourceStaysAsItWasAndTwoIsolationsAreEqual) {
    const RegisteredPolyhedron block = registered_block();
    const Model before = block.model.snapshot();
    const Face face{&block.model, block.face_keys[4], false};
    const IsolatedCopy first = isolate_face(face);
    const IsolatedCopy second = isolate_face(face);
    const IsolatedCopy reversed = isolate_face(Face{&block.model, block.face_keys[4], true});
    isolate_solid(Solid{&block.model, block.solid}, Dart(0));
    expect_same_state(block.model, before);
    EXPECT_EQ(block.model.transaction(), nullptr);
    expect_same_state(first.model, second.model);
    expect_same_state(first.model, reversed.model);
    EXPECT_NE(&first.model.topology(), &second.model.topology());
}

// The unit cube and its copy two units along x, each with its own sheet and
// solid (keys 1v1 and 2v1).
RegisteredPolyhedron two_blocks() {
    std::vector<Point> points = kUnitCubePoints;
    for (const Point& p : kUnitCubePoints) points.push_back({p.x + 2.0, p.y, p.z});
    std::vector<std::vector<int>> cycles = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                            {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    for (std::size_t f = 0; f < 6; ++f) {
        std::vector<int> shifted;
        for (int v : cycles[f]) shifted.push_back(v + 8);
        cycles.push_back(shifted);
    }
    RegisteredPolyhedron pair = register_polyhedron(cycles, points, true);
    Model& m = pair.model;
    m.begin_transaction();
    m.add_sheet(pair.faces[6][0].start, Lineage::fresh());
    m.add_solid({{}, pair.faces[6][0].start, std::nullopt}, Lineage::fresh());
    must_commit(m);
    return pair;
}

// A solid copied whole out of a committed model skips its commit's checks:
// the result must be the state the full commit makes of the same copy, with
// the dart index that a build gives. A source that no commit has accepted
// takes the full commit, and its copy is the same too.
TEST(Isolation, AWholeSolidCopyIsTheStateItsFullCommitMakes) {
    const RegisteredPolyhedron block = registered_block();
    const RegisteredPolyhedron hollow = hollow_block();
    const ShapeModel sphere = closed_sphere_solid(2.0);
    const Model stored = Model::from_parts(
        block.model.topology(), block.model.vertices(), block.model.edges(), block.model.profiles(),
        block.model.faces(), block.model.sheets(), block.model.solids(), block.model.embedding(), 1);
    // A prism over a 40-gon: each cap is one cycle of 80 darts that the
    // copy's numbering scatters, its smallest copy found along the source.
    std::vector<Point2> ring;
    for (int k = 0; k < 40; ++k) ring.push_back({std::cos(0.15707963267948966 * k), std::sin(0.15707963267948966 * k)});
    const ShapeModel prism = testing::planar_prism(ring, 1.0);
    // Two unit cubes side by side in one model, each its own sheet and solid:
    // the second one's copy renumbers every dart, chain and sheet it carries
    // over from the source's index.
    RegisteredPolyhedron pair = two_blocks();
    struct Case {
        const char* name;
        const Model& source;
        SolidKey solid;
        Dart dart;
    };
    const Case cases[] = {
        {"block", block.model, block.solid, Dart(0)},
        {"block from another dart", block.model, block.solid, Dart(30)},
        {"hollow block with its connector", hollow.model, hollow.solid, Dart(48)},
        {"sphere without vertices", sphere.model, sphere.solid, sphere.model.solids().get(sphere.solid)->outer_shell},
        {"prism over a 40-gon", prism.model, prism.solid, prism.model.solids().get(prism.solid)->outer_shell},
        {"stored block, never committed", stored, block.solid, Dart(0)},
        {"first of two blocks", pair.model, pair.solid, Dart(0)},
        {"second of two blocks", pair.model, SolidKey(2, 1), pair.faces[6][0].start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IsolatedCopy copy = isolate_solid(Solid{&c.source, c.solid}, c.dart);
        Model full;
        full.begin_transaction();
        const Dart dart = copy_solid_into(full, Solid{&c.source, c.solid}, c.dart);
        ASSERT_TRUE(full.commit().has_value());
        EXPECT_EQ(copy.dart, dart);
        expect_same_state(copy.model, full);
        expect_caches_as_built(copy.model);
        EXPECT_EQ(copy.model.solid_key_at_dart(copy.dart), SolidKey(1, 1));
    }
}

TEST(Isolation, ACopyThatDoesNotCommitIsABrokenInvariant) {
    // A face without the profile of its loop: the copy holds the face alone
    // and the commit refuses it.
    FaceStore faces;
    faces.insert(FaceAttr::new_(Surface(), Dart(0), {}, {}));
    const Model source = Model::from_parts(square_face().map, {}, {}, {}, std::move(faces), {}, {}, {}, 0);
    EXPECT_EQ(fault_text([&] { isolate_face(Face{&source, FaceKey(1, 1), false}); }),
              "isolating valid topology should produce a valid model: "
              "MissingProfileRegistration { face: FaceKey(1v1), dart: Dart(0) }");
}


}  // namespace
}  // namespace tolm::testing
