#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/fixtures.h"
#include "model/views/view_fixtures.h"
#include "tolm/model/isolation.h"
#include "tolm/model/sheet.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"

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
