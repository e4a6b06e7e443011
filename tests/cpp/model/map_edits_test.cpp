/*
 * Exercises edits of the dart map made through a Model, and checks that what the model keeps
 * beside the map stays in step. Successful edits here run inside a transaction, and most tests end
 * by validating the whole model against expected cell counts. The dart index must survive refused
 * edits and be dropped by successful ones. Removing isolated darts closes the gaps in the
 * numbering, so records, pcurve keys, embedding entries and the list of retired darts must all
 * follow the new numbers.
 */
#include <gtest/gtest.h>

#include "model/fixtures.h"

namespace tolm {
namespace {

using namespace tolm::testing;

TEST(ModelMapEdits, RefusedEditsKeepTheCaches) {
    RegisteredPolyhedron square = registered_square();
    Model& model = square.model;
    // Built first, so that the check after the refused edits can tell whether one of them dropped
    // it.
    model.dart_index();
    // Dart 0 is linked under alpha0 already, and dart 3 is free under alpha2.
    EXPECT_EQ(model.link(Dim::Zero, Dart(0), Dart(5)), std::unexpected(EditError::DartNotFree{Dart(0), Dim::Zero}));
    EXPECT_EQ(model.unlink(Dim::Two, Dart(3)), std::unexpected(EditError::DartAlreadyFree{Dart(3), Dim::Two}));
    EXPECT_EQ(model.sew(Dim::Two, Dart(3), Dart(3)), std::unexpected(EditError::NotSewable{Dim::Two, Dart(3), Dart(3)}));
    EXPECT_EQ(model.link(Dim::Two, Dart(1), Dart(8)), std::unexpected(EditError::MissingDart{Dart(8)}));
    EXPECT_TRUE(model.dart_index_is_built());

    // The refusals above needed no transaction; the edits that change the map start here.
    model.begin_transaction();
    const Dart a = model.add_dart();
    EXPECT_FALSE(model.dart_index_is_built());
    // The index is rebuilt between edits so that each later check sees the effect of the edit just
    // before it, not of an earlier one.
    model.dart_index();
    const Dart b = model.add_dart();
    ASSERT_TRUE(model.link(Dim::Zero, a, b));
    model.dart_index();
    ASSERT_TRUE(model.unlink(Dim::Zero, b));
    EXPECT_FALSE(model.dart_index_is_built());
    model.dart_index();
    ASSERT_TRUE(model.sew(Dim::Two, a, b));
    EXPECT_FALSE(model.dart_index_is_built());
    // The square has 4 vertices, 4 edges, 1 face and 1 volume. After the unlink, a and b are
    // joined under alpha2 only, so they share one vertex, one edge and one volume but lie in two
    // faces: 5, 5, 3, 2.
    expect_valid_model(model, {5, 5, 3, 2});
}

TEST(ModelMapEdits, ACutBelongsToItsFace) {
    CutFace fixture = cut_face();
    // The same two loops without the cut, registered as one face.
    Polyhedron loops = build_polyhedron({{0, 1, 2, 3}, {4, 7, 6, 5}});
    Model model = model_with_map(std::move(loops.map));
    model.begin_transaction();
    // The outer loop of four sides takes darts 0 to 7, so the hole's loop starts at dart 8.
    const FaceKey face = model.add_face(FaceAttr::new_(Surface(), Dart(0), {Dart(8)}, {}), Lineage::fresh());
    const auto cut = model.insert_cut(face, fixture.outer[0].start, fixture.hole[0].start);
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, fixture.cut);
    // Compares the links dart by dart, so the cut must also number its new darts as the fixture
    // does.
    EXPECT_EQ(model.topology().alphas(), fixture.map.alphas());
    EXPECT_EQ(model.topology().alpha(Dim::Two, *cut), Dart(cut->index() + 3));
    EXPECT_EQ(model.embedding().find(Dim::One, *cut), CellOwner(face));
    // One entry covers the whole cut edge, although edge_is_cut must hold for each of its darts.
    EXPECT_EQ(model.embedding().size(), 1u);
    for (Dart d : model.topology().cell_darts(*cut, Dim::One)) EXPECT_TRUE(model.edge_is_cut(d));
    EXPECT_FALSE(model.edge_is_cut(Dart(0)));
    expect_valid_model(model, kCutFaceCells);

    // Of the outer corners only the one at the cut's start turns onto the cut.
    const std::vector<Dart> corners = {fixture.outer[1].start, fixture.outer[0].start};
    const auto turn = model.find_single_cut_turn(corners);
    ASSERT_TRUE(turn);
    // The pair holds a dart of the cut and its partner across the cut under alpha2.
    EXPECT_EQ(turn->second, model.topology().alpha(Dim::Two, turn->first));
    EXPECT_TRUE(model.edge_is_cut(turn->first));
    // Two corners that both turn onto cuts give nothing.
    const std::vector<Dart> both = {fixture.outer[0].start, fixture.hole[0].start};
    EXPECT_FALSE(model.find_single_cut_turn(both));
}

TEST(ModelMapEdits, ClearingAVertexDropsOnlyItsOwnEntries) {
    Model model = model_with_map(square_face().map);
    // Darts 0 and 7 belong to the same vertex and dart 1 to another. The entry for dimension one
    // sits on dart 0 as well, to show that only vertex entries are cleared.
    model.embedding_mut().insert(Dim::Zero, Dart(0), CellOwner(EdgeKey(1, 1)));
    model.embedding_mut().insert(Dim::Zero, Dart(7), CellOwner(FaceKey(1, 1)));
    model.embedding_mut().insert(Dim::Zero, Dart(1), CellOwner(FaceKey(1, 1)));
    model.embedding_mut().insert(Dim::One, Dart(0), CellOwner(FaceKey(1, 1)));
    model.clear_vertex_cell_owners(Dart(7));
    // Clearing through dart 7 also removed the entry keyed by dart 0, leaving dart 1's alone.
    EXPECT_EQ(model.embedding().cells_of(Dim::Zero).size(), 1u);
    EXPECT_EQ(model.embedding().find(Dim::Zero, Dart(1)), CellOwner(FaceKey(1, 1)));
    EXPECT_EQ(model.embedding().cells_of(Dim::One).size(), 1u);

    model.dart_index();
    // This vertex has no entries, so the two that remain stay, yet the index is dropped all the
    // same.
    model.clear_vertex_cell_owners(Dart(4));
    EXPECT_EQ(model.embedding().size(), 2u);
    EXPECT_FALSE(model.dart_index_is_built());
}

// The square face shifted up by one dart, with an isolated Dart(0) before it.
GMap square_after_a_lone_dart() {
    const GMap square = square_face().map;
    // Each of the four arrays starts with 0, which makes dart 0 its own image under each alpha,
    // and so isolated.
    std::vector<std::vector<std::uint64_t>> arrays(4, std::vector<std::uint64_t>{0});
    for (std::size_t i = 0; i < 4; ++i) {
        // Both the position and the stored image move up by one, so the links between the square's
        // darts are kept.
        for (Dart d : square.alphas()[i]) arrays[i].push_back(d.index() + 1);
    }
    return map_from(arrays);
}

TEST(ModelMapEdits, BulkRemovalRewritesEveryDartTheModelHolds) {
    Model model = model_with_map(square_after_a_lone_dart());
    model.begin_transaction();
    // The records below name darts above 0, so taking dart 0 away must lower each of them by one.
    // Between them they cover the places a dart is held: single darts, loop seeds, pcurve keys and
    // shell lists.
    const VertexKey v = model.add_vertex({Dart(1), {}, {}}, Lineage::fresh());
    const EdgeKey e = model.add_edge({Dart(2), line_between({0, 0, 0}, {1, 0, 0}), {}}, Lineage::fresh());
    const ProfileKey p = model.add_profile(Dart(3), Lineage::fresh());
    PcurveMap pcurves;
    pcurves.emplace(Dart(2), TrimmedCurve2{Line2{}, {0.0, 1.0}});
    pcurves.emplace(Dart(7), TrimmedCurve2{Line2{}, {1.0, 3.0}});
    const FaceKey f = model.add_face(FaceAttr::new_(Surface(), Dart(1), {Dart(5)}, pcurves), Lineage::fresh());
    const FaceKey closed = model.add_face(FaceAttr::closed(Surface(), Dart(6), {}), Lineage::fresh());
    const SheetKey s = model.add_sheet(Dart(8), Lineage::fresh());
    const SolidKey so = model.add_solid({{}, Dart(1), std::vector{Dart(4)}}, Lineage::fresh());
    model.embedding_mut().insert(Dim::One, Dart(3), CellOwner(f));
    model.embedding_mut().insert(Dim::Zero, Dart(0), CellOwner(e));

    const DartMap numbering = model.remove_isolated_darts(darts({0}));
    EXPECT_FALSE(numbering.is_identity());
    // With the lone dart gone, the map is the plain square again.
    EXPECT_EQ(model.topology().alphas(), square_face().map.alphas());
    EXPECT_EQ(model.vertices().get(v)->dart, Dart(0));
    EXPECT_EQ(model.edges().get(e)->dart, Dart(1));
    EXPECT_EQ(model.profiles().get(p)->dart, Dart(2));
    EXPECT_EQ(model.faces().get(f)->boundary, FaceAttr::new_(Surface(), Dart(0), {Dart(4)}, {}).boundary);
    const PcurveMap& moved = model.faces().get(f)->pcurves;
    ASSERT_EQ(moved.size(), 2u);
    // The intervals differ so that a pcurve moved to the wrong dart would be noticed: 2 becomes 1
    // and 7 becomes 6.
    EXPECT_EQ(moved.at(Dart(1)).interval, (Interval{0.0, 1.0}));
    EXPECT_EQ(moved.at(Dart(6)).interval, (Interval{1.0, 3.0}));
    EXPECT_EQ(model.faces().get(closed)->boundary, FaceAttr::closed(Surface(), Dart(5), {}).boundary);
    EXPECT_EQ(model.sheets().get(s)->root, Dart(7));
    EXPECT_EQ(model.solids().get(so)->outer_shell, Dart(0));
    EXPECT_EQ(model.solids().get(so)->inner_shells, std::vector{Dart(3)});
    // The entry on the removed dart is gone; the other follows its dart.
    EXPECT_EQ(model.embedding().size(), 1u);
    EXPECT_EQ(model.embedding().find(Dim::One, Dart(2)), CellOwner(f));
    expect_valid_model(model, kSquareCells);
}

TEST(ModelMapEdits, BulkRemovalThatMovesNoDartLeavesTheRecords) {
    Model model = model_with_map(square_face().map);
    model.begin_transaction();
    // Gets the highest number, 8, so removing it shifts no other dart.
    const Dart extra = model.add_dart();
    const VertexKey v = model.add_vertex({Dart(7), {}, {}}, Lineage::fresh());
    model.embedding_mut().insert(Dim::One, Dart(5), CellOwner(FaceKey(1, 1)));
    // A copy, not a reference, so it still shows the state before the removals.
    const Embedding embedding = model.embedding();

    EXPECT_TRUE(model.remove_isolated_darts({}).is_identity());
    EXPECT_EQ(model.topology().dart_count(), 9u);
    EXPECT_TRUE(model.remove_isolated_darts(std::vector{extra}).is_identity());
    EXPECT_EQ(model.topology().dart_count(), 8u);
    // The vertex was added through dart 7 and is held at dart 0, another dart of the same corner.
    EXPECT_EQ(model.vertices().get(v)->dart, Dart(0));
    EXPECT_EQ(model.embedding(), embedding);
    expect_valid_model(model, kSquareCells);

    // An entry keyed by one of the highest darts goes with it; the others stay.
    const Dart lone = model.add_dart();
    model.embedding_mut().insert(Dim::Two, lone, CellOwner(SolidKey(1, 1)));
    // Listing a dart twice is allowed and removes it once.
    model.remove_isolated_darts(std::vector{lone, lone});
    EXPECT_EQ(model.embedding(), embedding);
    EXPECT_EQ(model.embedding().size(), 1u);
    expect_valid_model(model, kSquareCells);

    // Dart 3 is linked within the square, so the request is a fault and not a returned error.
    EXPECT_EQ(fault_text([&] { model.remove_isolated_darts(std::vector{Dart(3)}); }),
              "bulk dart removal requires every removed dart to be isolated");
}

// A renumbering removal in an edit that has retired darts already: the
// retired list must follow the numbering, or the commit's removal would
// name a live dart (or one beyond the map).
TEST(ModelMapEdits, RetiredDartsFollowALaterRenumbering) {
    Model model = model_with_map(square_face().map);
    model.begin_transaction();
    // The two new darts are 8 and 9. Removing 8 turns the retired 9 into 8, the number that low
    // held. Had the list kept 9, it would point past the remaining darts 0 to 8.
    const Dart low = model.add_dart();
    const Dart retired = model.add_dart();
    model.retire_isolated_darts(std::vector{retired});
    model.remove_isolated_darts(std::vector{low});
    // Asserted so that the element access that follows has an element to read.
    ASSERT_EQ(model.retired_darts().size(), 1u);
    EXPECT_EQ(model.retired_darts()[0], low);
    model.remove_retired_darts();
    // Only the square's own 8 darts are left, so the retired dart was removed under its new
    // number.
    EXPECT_EQ(model.topology().dart_count(), 8u);
    expect_valid_model(model, kSquareCells);
}

}  // namespace
}  // namespace tolm
