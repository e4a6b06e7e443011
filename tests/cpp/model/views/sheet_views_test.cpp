/*
 * Checks what the sheet, solid and profile views list from a model: which darts, faces, edges and
 * vertices, in what order and from which side. The tests build small models with the fixtures, ask
 * the views from a start dart or a solid key, and compare the answers with counts and keys worked
 * out by hand, or with a list rebuilt from the map's own orbits. Broken records are covered too,
 * by the text of the fault they raise. Every test builds its own model, so editing a record in one
 * does not reach another.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "builders/boolean/plate_fixture.h"
#include "model/views/view_fixtures.h"
#include "tolm/model/model.h"
#include "tolm/model/sheet.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/profile.h"
#include "tolm/model/views/solid.h"

namespace tolm::testing {
namespace {

// Keeps the views' order and any repeats, so the result can be compared as a sequence or passed to
// distinct_count to look for repeats.
template <typename View>
std::vector<decltype(View::key)> keys_of(const std::vector<View>& views) {
    std::vector<decltype(View::key)> keys;
    for (const View& v : views) keys.push_back(v.key);
    return keys;
}

// Takes its own copy, so the caller's order is not disturbed. The sort has to come first because
// std::unique drops only equal neighbours: keys A, B, A would count as 3 unsorted and count as 2
// once sorted.
template <typename Key>
std::size_t distinct_count(std::vector<Key> keys) {
    std::sort(keys.begin(), keys.end(), KeyOrder{});
    return static_cast<std::size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

TEST(SheetViews, TheFacesOfABlockSeenFromOneSide) {
    const RegisteredPolyhedron block = planar_block();
    const Model& model = block.model;
    // Dart 0 lies on face 0's own side, dart 1 on its other side, dart 17 on
    // the other side of face 2; each face follows the given dart's side.
    for (const auto& [dart, reversed] : {std::pair{Dart(0), false}, std::pair{Dart(1), true}, std::pair{Dart(17), true}}) {
        SCOPED_TRACE(dart.describe());
        const std::vector<Face> faces = Sheet::faces(model, dart);
        ASSERT_EQ(faces.size(), 6u);
        // Size and distinct count work together: 6 entries with 6 distinct keys leave no room for
        // one face listed twice in place of another.
        EXPECT_EQ(distinct_count(keys_of(faces)), 6u);
        for (const Face& face : faces) EXPECT_EQ(face.reversed, reversed);
    }
    EXPECT_EQ(keys_of(Sheet::faces(model, Dart(0))).front(), block.face_keys[0]);
    const std::vector<Edge> edges = Sheet::edges(model, Dart(0));
    // Six faces of four sides give 24 sides, and two sides meet at each edge, hence 12. A view
    // that listed sides instead of edges would return 24.
    EXPECT_EQ(edges.size(), 12u);
    EXPECT_EQ(distinct_count(keys_of(edges)), 12u);
    EXPECT_EQ(keys_of(Sheet::vertices(model, Dart(0))).size(), 8u);
    expect_valid_model(model, kBoxCells);
}

// Each solid of a plate with holes and a pin beside it, the plate most of
// the model and the pin a small part of it: the shell's darts in the order
// of the volume orbit, and each registered face once, where the orbit first
// enters the face's 2-cell. The plate's holed faces are one 2-cell each,
// joined to their holes by cut edges.
TEST(SheetViews, AShellsDartsAndFacesFollowItsVolumeOrbit) {
    for (int holes : {0, 3, 40}) {
        SCOPED_TRACE(::testing::Message() << holes << " holes");
        const OperandPair pair = plate_with_holes_and_pin(holes);
        const Model& model = pair.model;
        const GMap& map = model.topology();
        std::size_t faces_seen = 0;
        for (const auto& [key, record] : model.solids()) {
            const Dart root = record.outer_shell;
            // Taken from the map alone, so the expected lists do not lean on the views under test.
            const std::vector<Dart> orbit = map.cell_darts(root, Dim::Three);
            // Vector equality compares order as well as content, so a walk that found the same
            // darts in another order would fail here.
            EXPECT_EQ(Sheet::darts(model, root), orbit);
            std::vector<FaceKey> expected;
            std::vector<Dart> cells;
            for (Dart d : orbit) {
                // All darts of one 2-cell yield the same representative, so only the first dart
                // met in a cell gets past the search. Plain vectors keep the order of first
                // meeting, which a sorted set would lose.
                const Dart cell = map.cell_representative(d, Dim::Two);
                if (std::find(cells.begin(), cells.end(), cell) != cells.end()) continue;
                cells.push_back(cell);
                const auto face = model.face_key_of_cell(cell);
                // A 2-cell with no registered face is passed over, and a key already listed is not
                // added again, even if a second cell leads to it.
                if (face && std::find(expected.begin(), expected.end(), *face) == expected.end())
                    expected.push_back(*face);
            }
            const std::vector<Face> faces = Sheet::faces(model, root);
            EXPECT_EQ(keys_of(faces), expected);
            faces_seen += faces.size();
        }
        EXPECT_EQ(faces_seen, model.faces().size()) << "each face lies on one of the two shells";
    }
}

// Two unit squares hinged on edge 0-1, which the first cycle runs from 0 to 1 and the second from
// 1 to 0. The 4 + 4 sides share one edge and two corners, which leaves 7 edges and 6 vertices.
TEST(SheetViews, AnOpenSheetListsASharedEdgeOnce) {
    const RegisteredPolyhedron sheet = register_polyhedron(
        {{0, 1, 2, 3}, {1, 0, 4, 5}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, -1, 0}, {1, -1, 0}}, false);
    const std::vector<Face> faces = Sheet::faces(sheet.model, Dart(0));
    EXPECT_EQ(faces, (std::vector{Face{&sheet.model, sheet.face_keys[0], false}, Face{&sheet.model, sheet.face_keys[1], false}}));
    const std::vector<Edge> edges = Sheet::edges(sheet.model, Dart(0));
    EXPECT_EQ(edges.size(), 7u);
    // Counting this one key catches a shared edge listed from both faces even if another edge were
    // lost and the total stayed at 7.
    EXPECT_EQ(std::count_if(edges.begin(), edges.end(), [&](const Edge& e) { return e.key == sheet.edges.at({0, 1}); }), 1);
    EXPECT_EQ(Sheet::vertices(sheet.model, Dart(0)).size(), 6u);
    expect_valid_model(sheet.model, {6, 7, 2, 1});
}

TEST(SolidViews, ShellsOfSolidAndHollowBlocks) {
    const RegisteredPolyhedron block = planar_block();
    const Solid solid{&block.model, block.solid};
    EXPECT_EQ(solid.shells(), (std::vector{Shell{&block.model, block.sheet, Dart(0)}}));
    // The answer for a solid with no inner shells is nullopt, which is not the same as an empty
    // list; the next test covers the other case.
    EXPECT_EQ(solid.inner_shells(), std::nullopt);
    EXPECT_EQ(solid.faces().size(), 6u);
    EXPECT_EQ(solid.edges().size(), 12u);
    EXPECT_EQ(solid.vertices().size(), 8u);

    const RegisteredPolyhedron hollow = hollow_block();
    const Model& model = hollow.model;
    const Solid holed{&model, hollow.solid};
    const std::vector<Shell> shells = holed.shells();
    ASSERT_EQ(shells.size(), 2u);
    EXPECT_EQ(shells[0], (Shell{&model, SheetKey(1, 1), Dart(0)}));
    // The outer box takes 6 faces of 4 sides with 2 darts each, so the void's first dart is 6 x 4
    // x 2 = 48. The sheet keys follow the order of the roots given to register_built, outer shell
    // first.
    EXPECT_EQ(shells[1], (Shell{&model, SheetKey(2, 1), Dart(48)}));
    EXPECT_EQ(holed.inner_shells(), (std::vector{shells[1]}));
    // Each shell is its own sheet: the wall between them belongs to neither.
    EXPECT_EQ(Sheet::darts(model, Dart(0)).size(), 48u);
    // The wall has 16 darts of its own, which would raise these counts if the walk crossed onto
    // it.
    EXPECT_EQ(Sheet::darts(model, Dart(48)).size(), 48u);
    const std::vector<Face> faces = holed.faces();
    ASSERT_EQ(faces.size(), 12u);
    EXPECT_EQ(faces[0].key, hollow.face_keys[0]);
    // Faces come shell by shell, so index 6 is the first face of the void.
    EXPECT_EQ(faces[6].key, hollow.face_keys[6]);
    // Twelve edges from each box. The model has 26 edges in all, but the wall's two free edges run
    // between the boxes and lie on neither shell.
    EXPECT_EQ(distinct_count(keys_of(holed.edges())), 24u);
    EXPECT_EQ(holed.edges().size(), 24u);
    EXPECT_EQ(holed.vertices().size(), 16u);
    expect_valid_model(model, kHollowCells);
}

TEST(SolidViews, RecordsThatNameNoShell) {
    RegisteredPolyhedron block = planar_block();
    Model& model = block.model;
    // A list that is present but empty must stay apart from an absent one: shells() still gives
    // just the outer shell, and inner_shells() gives an empty list, not nullopt.
    model.solids_mut().get(block.solid)->inner_shells = std::vector<Dart>{};
    const Solid solid{&model, block.solid};
    EXPECT_EQ(solid.shells().size(), 1u);
    EXPECT_EQ(solid.inner_shells(), std::vector<Shell>{});
    EXPECT_EQ(fault_text([&] { Solid{&model, SolidKey(4, 1)}.shells(); }), "solid key should be in map");
    EXPECT_EQ(fault_text([&] { Solid{&model, SolidKey(4, 1)}.inner_shells(); }), "solid key should be in map");

    // Shell darts that no sheet holds: the inner one is a lone dart.
    GMap map = box().map;
    const Dart stray = map.add_dart();
    Model lone = model_with_map(std::move(map));
    // Inserted straight into the store, so the solid exists with no sheet behind either of its
    // shells.
    const SolidKey bare = lone.solids_mut().insert({{}, Dart(0), std::vector<Dart>{stray}});
    EXPECT_EQ(fault_text([&] { Solid{&lone, bare}.shells(); }), "solid outer shell must have a sheet");
    // Giving the outer dart a sheet moves the fault on to the inner one, which shows that the
    // outer shell is looked up first.
    lone.sheets_mut().insert({Dart(0), {}});
    EXPECT_EQ(fault_text([&] { Solid{&lone, bare}.shells(); }), "solid inner shell must have a sheet");
}

// A chain of `edges` unit line edges along x, vertices at every end: darts 2k
// and 2k + 1 are edge k; closed into a loop (of unit-square sides) when asked.
Model registered_chain(std::size_t edges, bool closed) {
    GMap map;
    std::vector<Side> sides;
    for (std::size_t k = 0; k < edges; ++k) sides.push_back(add_side(map));
    // Joins dart 2k + 1 to dart 2k + 2, so three edges link 1 to 2 and 3 to 4, and a single edge
    // links nothing. The chain's two end darts stay free unless it is closed below.
    for (std::size_t k = 0; k + 1 < edges; ++k) must(map.link(Dim::One, sides[k].end, sides[k + 1].start));
    if (closed) must(map.link(Dim::One, sides.back().end, sides.front().start));
    Model model = model_with_map(std::move(map));
    model.begin_transaction();
    // In a loop the index wraps round the square, so corner(4) is corner(0) and the last line ends
    // where the first begins. That needs an edge count that is a multiple of four.
    auto corner = [&](std::size_t k) {
        return closed ? kUnitSquarePoints[k % 4] : Point{static_cast<double>(k), 0.0, 0.0};
    };
    for (std::size_t k = 0; k < edges; ++k) {
        model.add_vertex({sides[k].start, corner(k), {}}, Lineage::fresh());
        model.add_edge({sides[k].start, line_between(corner(k), corner(k + 1)), {}}, Lineage::fresh());
    }
    // The loop above places a vertex only at each edge's start, and the far end of an open chain
    // starts no edge: three edges get three vertices there and the fourth here. In a closed chain
    // that end already meets the vertex at dart 0.
    if (!closed) model.add_vertex({sides.back().end, corner(edges), {}}, Lineage::fresh());
    model.add_profile(Dart(0), Lineage::fresh());
    must_commit(model);
    return model;
}

TEST(ProfileViews, OpenAndClosedChains) {
    struct Case {
        const char* name;
        std::size_t edges;
        bool closed;
        // Where the walk begins. The lists below hold the dart through which each edge or vertex
        // is reached, in walking order, so they pin direction as well as content.
        Dart from;
        std::vector<Dart> edge_darts, vertex_darts;
    };
    // From dart 5 the walk crosses its edge to 4, passes to 3, crosses to 2, passes to 1 and ends
    // at 0, giving edges 5, 3, 1 and vertices 5, 3, 1, 0. An open chain has one vertex more than
    // it has edges; a loop comes back to its first vertex and lists it once, so from dart 4 it
    // gives 4, 6, 0, 2.
    const Case cases[] = {
        {"closed, from its first dart", 4, true, Dart(0), darts({0, 2, 4, 6}), darts({0, 2, 4, 6})},
        {"closed, from a later dart", 4, true, Dart(4), darts({4, 6, 0, 2}), darts({4, 6, 0, 2})},
        {"open", 3, false, Dart(0), darts({0, 2, 4}), darts({0, 2, 4, 5})},
        {"open, walked from its far end", 3, false, Dart(5), darts({5, 3, 1}), darts({5, 3, 1, 0})},
        {"one open edge", 1, false, Dart(0), darts({0}), darts({0, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Model model = registered_chain(c.edges, c.closed);
        std::vector<Dart> edge_darts, vertex_darts;
        for (const Edge& e : Profile::edges(model, c.from)) {
            edge_darts.push_back(e.dart);
            EXPECT_EQ(e.ends, EdgeEnds::Bounded);
        }
        for (const Vertex& v : Profile::vertices(model, c.from)) vertex_darts.push_back(v.dart);
        EXPECT_EQ(edge_darts, c.edge_darts);
        EXPECT_EQ(vertex_darts, c.vertex_darts);
    }
}

}  // namespace
}  // namespace tolm::testing
