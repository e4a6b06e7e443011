/*
 * Checks how darts are mapped to the owners of the cells they lie in, from single records up to a
 * whole model. The first tests edit an Embedding and read it back by lookup, by ordered walk and
 * by equality. Labelling tests then combine registered seeds with embedding entries over a small
 * map and compare the resulting labels or the exact refusal. The last parts compare the printed
 * forms of the errors, and check that the records of a face or solid stay within one cell of the
 * map.
 */
#include "tolm/model/embedding.h"

#include <gtest/gtest.h>

#include "model/fixtures.h"

namespace tolm {
namespace {

using namespace tolm::testing;
using EE = EmbeddingError;

// Vertex 1, edge 1, face 1 and solid 1 share the key numbers (1, 1), so they differ in kind alone.
// An owner comparison that looked just at the numbers would miss the conflict between face 1 and
// solid 1 in the Labelling cases.
const CellOwner kVertex1(VertexKey(1, 1)), kVertex2(VertexKey(2, 1));
const CellOwner kEdgeOwner1(EdgeKey(1, 1));
const CellOwner kFace1(FaceKey(1, 1)), kFace2(FaceKey(2, 1));
const CellOwner kSolid1(SolidKey(1, 1));

TEST(Embedding, EditsAndEntryOrder) {
    // Insert takes dimension, dart, owner, while an EmbeddingEntry is written dart, owner,
    // dimension; keep the two orders apart when adding rows.
    Embedding e;
    e.insert(Dim::Two, Dart(5), kSolid1);
    e.insert(Dim::One, Dart(9), kFace1);
    e.insert(Dim::One, Dart(2), kFace1);
    e.insert(Dim::Zero, Dart(7), kEdgeOwner1);
    // Inserting for the same dart replaces.
    e.insert(Dim::One, Dart(9), kFace2);
    // Five inserts leave four entries, because the second one for dart 9 along One overwrote the
    // first.
    EXPECT_EQ(e.size(), 4u);
    EXPECT_EQ(e.find(Dim::One, Dart(9)), kFace2);
    // Dart 9 has an entry along One but none along Zero: a lookup needs both the dimension and the
    // dart to match.
    EXPECT_EQ(e.find(Dim::Zero, Dart(9)), std::nullopt);

    std::vector<EmbeddingEntry> seen;
    // The walk keeps its position inside this object, so it is held in a variable; calling
    // entries() afresh in the loop condition would start over and never end.
    EmbeddingEntries entries = e.entries();
    while (auto entry = entries.next()) seen.push_back(*entry);
    // Order is by dimension, then by dart, not by insertion: dart 7 comes first as the sole Zero
    // entry, and dart 2 precedes dart 9 though 9 was inserted earlier.
    const std::vector<EmbeddingEntry> expected = {{Dart(7), kEdgeOwner1, Dim::Zero},
                                                  {Dart(2), kFace1, Dim::One},
                                                  {Dart(9), kFace2, Dim::One},
                                                  {Dart(5), kSolid1, Dim::Two}};
    EXPECT_EQ(seen, expected);

    e.replace_owner(kFace1, kFace2);
    EXPECT_EQ(e.find(Dim::One, Dart(2)), kFace2);
    // Face 2 now holds darts 2 and 9 along One, its own and the one handed over, so its removal
    // takes the count from 4 to 2.
    e.remove_owner(kFace2);
    EXPECT_EQ(e.size(), 2u);
    e.erase(Dim::Zero, Dart(7));
    // Erasing an absent entry is allowed and changes nothing, so the two calls together lower the
    // count by one.
    e.erase(Dim::Zero, Dart(7));
    EXPECT_EQ(e.size(), 1u);
    EXPECT_FALSE(Embedding().entries().next());
}

// The owner index beside the maps: an entry moves with every overwrite, hand
// over and removal, so that removing an owner takes exactly what it holds.
TEST(Embedding, EachEntryBelongsToItsCurrentOwner) {
    // Dart 3 gets an entry along One and another along Zero, which change owner independently.
    Embedding e;
    e.insert(Dim::One, Dart(3), kFace1);
    e.insert(Dim::One, Dart(3), kFace2);  // overwritten: now Face 2's
    e.insert(Dim::Zero, Dart(3), kFace1);
    // Face 1 holds just the Zero entry by now. If the overwrite had left the One entry listed
    // under face 1 as well, this call would wrongly take that one too.
    e.remove_owner(kFace1);
    EXPECT_EQ(e.find(Dim::One, Dart(3)), kFace2);
    EXPECT_EQ(e.find(Dim::Zero, Dart(3)), std::nullopt);

    e.insert(Dim::Two, Dart(8), kSolid1);
    // Solid 1 already holds dart 8 along Two, so the entry handed over must join what it has, not
    // displace it.
    e.replace_owner(kFace2, kSolid1);
    // Handing an owner's entries to itself must keep them; moving the list and then clearing the
    // old owner would lose both, and the count of 2 below would fail.
    e.replace_owner(kSolid1, kSolid1);
    e.remove_owner(kFace2);  // holds nothing any more
    EXPECT_EQ(e.size(), 2u);
    EXPECT_EQ(e.find(Dim::One, Dart(3)), kSolid1);

    // The erased entry must also leave solid 1's list, so that the removal that follows deals with
    // dart 3 alone and leaves nothing behind.
    e.erase(Dim::Two, Dart(8));
    e.remove_owner(kSolid1);
    EXPECT_TRUE(e.empty());
    EXPECT_FALSE(e.entries().next());

    // Equal contents are equal whatever edits led to them.
    Embedding direct, roundabout;
    // Both sides end with the single entry dart 1 along One, owned by face 1. The second gets
    // there through face 2 and a temporary entry, so anything still kept for face 2 must not count
    // in the comparison.
    direct.insert(Dim::One, Dart(1), kFace1);
    roundabout.insert(Dim::One, Dart(1), kFace2);
    roundabout.insert(Dim::Zero, Dart(4), kFace2);
    roundabout.erase(Dim::Zero, Dart(4));
    roundabout.replace_owner(kFace2, kFace1);
    EXPECT_EQ(direct, roundabout);
}

// One row of the build test: the registered owners with their darts, the embedding entries, and
// the refusal expected. An empty error means that the build must succeed.
struct LabellingCase {
    const char* name;
    std::vector<SeededOwner> seeds;
    std::vector<EmbeddingEntry> entries;
    std::optional<EmbeddingError> error;
};

TEST(Labelling, BuildAndItsRefusals) {
    // On the square face: darts 0 and 1 are the edge of side 0; darts 0 and 7
    // meet at vertex 0.
    const GMap map = square_face().map;
    // An entry's owner must have a higher dimension than the cell: a face may own a 1-cell, an
    // edge may not. The map has darts 0 to 7, so dart 8 dangles. In a conflict the seed is the
    // holder and the entry the claimant, and the dart named is the claimant's: vertex 1 seeded at
    // dart 7 and face 1 entered at dart 0 meet in one 0-cell, reported at dart 0. Repeating the
    // same owner on a cell, or seeding two vertices there, is no conflict.
    const LabellingCase cases[] = {
        {"a vertex owns no embedded cell", {}, {{Dart(0), kVertex1, Dim::Zero}},
         EE::OwnerNotAboveCell{Dim::Zero, Dart(0), kVertex1}},
        {"an edge owns no 1-cell", {}, {{Dart(0), kEdgeOwner1, Dim::One}}, EE::OwnerNotAboveCell{Dim::One, Dart(0), kEdgeOwner1}},
        {"a face owns its cut", {}, {{Dart(1), kFace1, Dim::One}}, std::nullopt},
        {"a solid owns a wall", {}, {{Dart(3), kSolid1, Dim::Two}}, std::nullopt},
        {"an entry beyond the map", {}, {{Dart(8), kFace1, Dim::One}}, EE::DanglingRecord{Dim::One, Dart(8)}},
        {"a seed beyond the map", {{Dart(8), kVertex1}}, {}, EE::DanglingRecord{Dim::Zero, Dart(8)}},
        {"a face claims a registered vertex", {{Dart(7), kVertex1}}, {{Dart(0), kFace1, Dim::Zero}},
         EE::ConflictingOwnership{Dim::Zero, Dart(0), kVertex1, kFace1}},
        {"a face claims a registered edge", {{Dart(0), kEdgeOwner1}}, {{Dart(1), kFace1, Dim::One}},
         EE::ConflictingOwnership{Dim::One, Dart(1), kEdgeOwner1, kFace1}},
        {"two vertices on one cell", {{Dart(0), kVertex1}, {Dart(7), kVertex2}}, {}, std::nullopt},
        {"one cell listed by every dart",
         {},
         {{Dart(0), kSolid1, Dim::Two}, {Dart(1), kSolid1, Dim::Two}, {Dart(4), kSolid1, Dim::Two},
          {Dart(7), kSolid1, Dim::Two}},
         std::nullopt},
        {"two entries of different owners on one cell",
         {},
         {{Dart(0), kFace1, Dim::One}, {Dart(1), kSolid1, Dim::One}},
         EE::ConflictingOwnership{Dim::One, Dart(1), kFace1, kSolid1}},
    };
    for (const LabellingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Embedding embedding;
        for (const EmbeddingEntry& entry : c.entries) embedding.insert(entry.dim, entry.dart, entry.owner);
        // The result of this plain build is the reference that both build_from runs below are
        // compared with.
        const auto built = Labelling::build(map, c.seeds, embedding);
        // Over numbered cells, fresh or all walked already (numbered from the
        // last dart down), the build gives the same labelling or refusal.
        for (const bool walked : {false, true}) {
            // Declared inside the loop so that the second pass starts from new numberings, not
            // from those the first build has already used.
            std::array<CellRepresentatives, 4> numberings{
                CellRepresentatives(map, Dim::Zero), CellRepresentatives(map, Dim::One),
                CellRepresentatives(map, Dim::Two), CellRepresentatives(map, Dim::Three)};
            // The test on walked sits in the loop condition, so the fresh pass skips the walk
            // altogether.
            for (std::size_t k = 0; walked && k < 4; ++k) {
                // The decrement happens within the comparison because d is unsigned: with 8 darts
                // the body sees 7 down to 0 and then stops, where a test for d >= 0 would never
                // fail.
                for (std::size_t d = map.dart_count(); d-- > 0;) numberings[k].of(Dart(d));
            }
            // These are pointers in dimension order, 0 to 3, into numberings, which must therefore
            // outlive the build_from call.
            const std::array<CellRepresentatives*, 4> cells{&numberings[0], &numberings[1], &numberings[2],
                                                            &numberings[3]};
            // Here the seeds are not passed as a list: the build hands over a callback, and the
            // lambda feeds it the seeds in the row's order.
            const auto over_cells = Labelling::build_from(
                map,
                [&](absl::FunctionRef<void(const SeededOwner&)> take) {
                    for (const SeededOwner& seed : c.seeds) take(seed);
                },
                embedding, cells);
            EXPECT_EQ(over_cells, built) << (walked ? "cells walked before" : "fresh cells");
        }
        if (c.error) {
            // Asserted, not merely expected, because reading error() from a result that holds a
            // value is undefined.
            ASSERT_FALSE(built.has_value());
            EXPECT_EQ(built.error(), *c.error);
        } else {
            EXPECT_TRUE(built.has_value()) << built.error().diagnostic_text();
        }
    }
}

TEST(Labelling, LabelsWholeCellsAndTheFirstSeedKeepsASharedOne) {
    const GMap map = square_face().map;
    Embedding embedding;
    embedding.insert(Dim::One, Dart(1), kFace1);
    // Darts 7 and 0 lie in the same 0-cell, so vertex 2, listed first, must keep it although
    // vertex 1 has the lower dart. Swapping these seeds would change the expected owner.
    const std::vector<SeededOwner> seeds = {{Dart(7), kVertex2}, {Dart(0), kVertex1}, {Dart(2), kFace2}};
    const auto labelling = Labelling::build(map, seeds, embedding);
    ASSERT_TRUE(labelling);
    EXPECT_EQ(labelling->owner_of(Dim::Zero, Dart(0)), kVertex2);
    EXPECT_EQ(labelling->owner_of(Dim::Zero, Dart(7)), kVertex2);
    EXPECT_EQ(labelling->owner_of(Dim::Zero, Dart(1)), std::nullopt);
    EXPECT_EQ(labelling->owner_of(Dim::One, Dart(0)), kFace1);
    // The count is of darts, not cells: the entry at dart 1 labels the edge made of darts 0 and 1,
    // giving 2, and the face seed at dart 2 labels all 8 darts of the square.
    EXPECT_EQ(labelling->labelled_count(Dim::One), 2u);
    EXPECT_EQ(labelling->labelled_count(Dim::Two), 8u);
}

TEST(EmbeddingError, DiagnosticForms) {
    using O = OccupancyError;
    struct Case {
        std::string one_line, multiline;
        std::string expected_one_line, expected_multiline;
    };
    // Takes the error by a generic parameter so that EmbeddingError and OccupancyError, which are
    // unrelated types here, can share one table once turned into text.
    auto c = [](const auto& error, std::string one_line, std::string multiline) {
        return Case{error.diagnostic_text(), error.diagnostic_text_multiline(), std::move(one_line),
                    std::move(multiline)};
    };
    // In the multi-line form nested values open up too: Dart(4) takes three lines, each level
    // indents by four spaces, and each field or inner value ends with a comma.
    const Case cases[] = {
        c(EmbeddingError(EE::DanglingRecord{Dim::Three, Dart(4)}),
          "DanglingRecord { dimension: Three, representative: Dart(4) }",
          "DanglingRecord {\n"
          "    dimension: Three,\n"
          "    representative: Dart(\n"
          "        4,\n"
          "    ),\n"
          "}"),
        c(EmbeddingError(EE::OwnerNotAboveCell{Dim::One, Dart(0), kEdgeOwner1}),
          "OwnerNotAboveCell { dimension: One, representative: Dart(0), owner: Edge(EdgeKey(1v1)) }",
          "OwnerNotAboveCell {\n"
          "    dimension: One,\n"
          "    representative: Dart(\n"
          "        0,\n"
          "    ),\n"
          "    owner: Edge(\n"
          "        EdgeKey(\n"
          "            1v1,\n"
          "        ),\n"
          "    ),\n"
          "}"),
        c(EmbeddingError(EE::ConflictingOwnership{Dim::Zero, Dart(12), kVertex2, kSolid1}),
          "ConflictingOwnership { dimension: Zero, dart: Dart(12), held: Vertex(VertexKey(2v1)), "
          "claimed: Solid(SolidKey(1v1)) }",
          "ConflictingOwnership {\n"
          "    dimension: Zero,\n"
          "    dart: Dart(\n"
          "        12,\n"
          "    ),\n"
          "    held: Vertex(\n"
          "        VertexKey(\n"
          "            2v1,\n"
          "        ),\n"
          "    ),\n"
          "    claimed: Solid(\n"
          "        SolidKey(\n"
          "            1v1,\n"
          "        ),\n"
          "    ),\n"
          "}"),
        c(O(O::SpansSeveralCells{kFace2, Dart(3), Dart(40)}),
          "SpansSeveralCells { entity: Face(FaceKey(2v1)), first: Dart(3), second: Dart(40) }",
          "SpansSeveralCells {\n"
          "    entity: Face(\n"
          "        FaceKey(\n"
          "            2v1,\n"
          "        ),\n"
          "    ),\n"
          "    first: Dart(\n"
          "        3,\n"
          "    ),\n"
          "    second: Dart(\n"
          "        40,\n"
          "    ),\n"
          "}"),
        c(O(O::OccupiesNoCell{kFace1}), "OccupiesNoCell { entity: Face(FaceKey(1v1)) }",
          "OccupiesNoCell {\n"
          "    entity: Face(\n"
          "        FaceKey(\n"
          "            1v1,\n"
          "        ),\n"
          "    ),\n"
          "}"),
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.one_line, k.expected_one_line);
        EXPECT_EQ(k.multiline, k.expected_multiline);
    }
}

// A face record whose pcurves are keyed by the given darts.
FaceAttr with_pcurves(FaceAttr face, std::vector<std::uint64_t> keys) {
    // Just the keys matter to the occupancy check, so one placeholder line serves for them all.
    for (auto k : keys) face.pcurves.emplace(Dart(k), TrimmedCurve2{Line2{}, {0.0, 1.0}});
    return face;
}

// Two unsewn squares: darts 0-7 in one face and volume, 8-15 in the other.
Model two_square_faces() { return model_with_map(build_polyhedron({{0, 1, 2, 3}, {4, 5, 6, 7}}).map); }

// The polyhedron's two faces share no edge, so a record naming darts from both 0-7 and 8-15 spans
// two cells. The first dart found in the map fixes the cell, and the error names it together with
// the first dart that disagrees.
TEST(CellOccupancy, FacesAndSolidsEachInOneCell) {
    using O = OccupancyError;
    struct Case {
        const char* name;
        std::vector<FaceAttr> faces;
        std::vector<SolidAttr> solids;
        std::optional<OccupancyError> error;
    };
    // In the last row face 2 and the solid both lie wholly outside the map, at darts 50 and 60;
    // the expected error names the face.
    const Case cases[] = {
        {"a closed face on an existing dart", {FaceAttr::closed(Surface(), Dart(3), {})}, {}, std::nullopt},
        {"a loop on another face's cell",
         {FaceAttr::new_(Surface(), Dart(0), {Dart(2), Dart(9)}, {})},
         {},
         O::SpansSeveralCells{kFace1, Dart(0), Dart(9)}},
        // The first seed is an Inner loop; the Outer seed is checked against it.
        {"the first seed fixes the cell",
         {FaceAttr::from_loops(Surface(), {LoopDefinition::inner(Dart(12)), LoopDefinition::outer(Dart(1))}, {})},
         {},
         O::SpansSeveralCells{kFace1, Dart(12), Dart(1)}},
        {"pcurves on the face's own cell", {with_pcurves(FaceAttr::new_(Surface(), Dart(0), {}, {}), {1, 6})}, {},
         std::nullopt},
        // Of two stray pcurve keys the lower is reported, whatever the hash order.
        {"a pcurve on another face's cell",
         {with_pcurves(FaceAttr::new_(Surface(), Dart(2), {}, {}), {14, 9, 3})},
         {},
         O::SpansSeveralCells{kFace1, Dart(2), Dart(9)}},
        {"a closed face's pcurves", {with_pcurves(FaceAttr::closed(Surface(), Dart(40), {}), {41, 12})}, {}, std::nullopt},
        {"seeds beyond the map are skipped",
         {FaceAttr::new_(Surface(), Dart(40), {Dart(3)}, {})},
         {},
         std::nullopt},
        {"no seed in the map", {with_pcurves(FaceAttr::new_(Surface(), Dart(40), {Dart(41)}, {}), {42})}, {},
         O::OccupiesNoCell{kFace1}},
        {"an inner shell in the outer shell's cell", {}, {{{}, Dart(0), std::vector{Dart(5)}}}, std::nullopt},
        {"an inner shell in another cell",
         {},
         {{{}, Dart(0), std::vector{Dart(5), Dart(8)}}},
         O::SpansSeveralCells{kSolid1, Dart(0), Dart(8)}},
        {"faces are checked before solids",
         {FaceAttr::closed(Surface(), Dart(0), {}), FaceAttr::new_(Surface(), Dart(50), {}, {})},
         {{{}, Dart(60), std::nullopt}},
         O::OccupiesNoCell{kFace2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each row makes the inserted keys start at 1v1 again, which the expected
        // kFace1, kFace2 and kSolid1 rely on.
        Model model = two_square_faces();
        for (const FaceAttr& f : c.faces) model.faces_mut().insert(f);
        for (const SolidAttr& s : c.solids) model.solids_mut().insert(s);
        const auto checked = model.check_cell_occupancy();
        if (c.error) {
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error(), *c.error);
        } else {
            EXPECT_TRUE(checked.has_value()) << checked.error().diagnostic_text();
        }
    }
}

}  // namespace
}  // namespace tolm
