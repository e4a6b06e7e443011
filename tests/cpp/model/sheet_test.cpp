#include "tolm/model/sheet.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "model/fixtures.h"
#include "model/views/view_fixtures.h"

namespace tolm {
namespace {

using namespace tolm::testing;

std::vector<Dart> sorted(std::vector<Dart> darts) {
    std::sort(darts.begin(), darts.end());
    return darts;
}

std::vector<Dart> all_darts(std::uint64_t n) {
    std::vector<Dart> out;
    for (std::uint64_t d = 0; d < n; ++d) out.push_back(Dart(d));
    return out;
}

TEST(Sheet, TheShellOfABlock) {
    RegisteredPolyhedron block = registered_block();
    const Model& model = block.model;
    for (Dart d : {Dart(0), Dart(17), Dart(47)}) {
        const std::vector<Dart> shell = Sheet::darts(model, d);
        EXPECT_EQ(shell.front(), d);
        EXPECT_EQ(sorted(shell), all_darts(48));
        // With no cell owned by the solid between them, the shell's walk
        // meets its darts in the volume orbit's breadth-first order: copies
        // number their darts by it.
        EXPECT_EQ(shell, model.topology().cell_darts(d, Dim::Three));
    }
    EXPECT_TRUE(Sheet::is_closed(model, Dart(5)));
    expect_valid_model(model, kBoxCells);
}

TEST(Sheet, AnOpenSheetIsItsVolumeOrbit) {
    // Two squares sharing one edge, in no solid.
    RegisteredPolyhedron sheet =
        register_polyhedron({{0, 1, 2, 3}, {1, 0, 4, 5}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, -1, 0}, {1, -1, 0}},
                            false);
    const Model& model = sheet.model;
    EXPECT_EQ(Sheet::darts(model, Dart(3)), model.topology().cell_darts(Dart(3), Dim::Three));
    EXPECT_EQ(Sheet::darts(model, Dart(3)).size(), 16u);
    EXPECT_FALSE(Sheet::is_closed(model, Dart(3)));
    expect_valid_model(model, {6, 7, 2, 1});
}

TEST(Sheet, AnEmbeddingUnderEditFallsBackToTheVolumeOrbit) {
    RegisteredPolyhedron block = registered_block();
    Model& model = block.model;
    // A face claiming a registered edge leaves no labelling to read.
    model.embedding_mut().insert(Dim::One, Dart(0), CellOwner(block.face_keys[1]));
    ASSERT_EQ(model.try_labelling(), nullptr);
    EXPECT_EQ(sorted(Sheet::darts(model, Dart(9))), all_darts(48));
    EXPECT_TRUE(Sheet::is_closed(model, Dart(9)));
}

TEST(Sheet, WalksSharedByTheShellsOfOneSolidAnswerAsAWalkOfEachDartAlone) {
    // The hollow block's two shells and the wall between them, asked in an
    // order that reads the solid's cell from one shell and then answers for
    // the other, for darts of either sense, and for a dart of the wall.
    const RegisteredPolyhedron hollow = hollow_block();
    const Model& model = hollow.model;
    const GMap& map = model.topology();
    const Dart wall = Dart(96);
    ASSERT_EQ(model.labelling().owner_of(Dim::Two, wall), CellOwner(hollow.solid));
    SheetWalks walks(model);
    for (Dart d : {Dart(48), Dart(0), map.alpha(Dim::Zero, Dart(0)), Dart(61), wall, Dart(5), Dart(48)}) {
        SCOPED_TRACE(d.describe());
        const Sheet::Walk shared = walks.walk(d);
        const Sheet::Walk alone = Sheet::walk(model, d);
        EXPECT_EQ(shared.darts, alone.darts);
        EXPECT_EQ(shared.against, alone.against);
        EXPECT_EQ(walks.smallest_dart(d), Sheet::smallest_dart(model, d));
        ASSERT_FALSE(shared.darts.empty());
        EXPECT_EQ(shared.darts.front(), d);
        if (d == wall) {
            // A wall dart is on no shell: its sheet is its volume orbit.
            EXPECT_EQ(shared.darts, map.cell_darts(d, Dim::Three));
            EXPECT_EQ(shared.against, std::nullopt);
            continue;
        }
        EXPECT_EQ(shared.darts.size(), 48u);
        ASSERT_TRUE(shared.against.has_value());
        ASSERT_EQ(shared.against->size(), shared.darts.size());
        // Each flag is the sense of its dart against the walk's own dart.
        for (std::size_t k = 0; k < shared.darts.size(); ++k) {
            EXPECT_EQ((*shared.against)[k], map.relative_orientation(d, shared.darts[k], Dim::Three));
        }
    }
}


// The darts alone, asked without the walk, are the walk's darts in its order:
// in a solid whose cell holds no wall (read without the labelling), in one
// with a wall, in an open sheet, and while the Embedding leaves no labelling.
TEST(Sheet, TheDartsAloneAreTheWalksDarts) {
    struct Case {
        const char* what;
        RegisteredPolyhedron shape;
        bool break_embedding;
    };
    Case cases[] = {
        {"block", registered_block(), false},
        {"hollow block, with a wall", hollow_block(), false},
        {"two squares in no solid",
         register_polyhedron({{0, 1, 2, 3}, {1, 0, 4, 5}},
                             {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, -1, 0}, {1, -1, 0}}, false),
         false},
        {"block whose Embedding is under edit", registered_block(), true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model& model = c.shape.model;
        if (c.break_embedding) model.embedding_mut().insert(Dim::One, Dart(0), CellOwner(c.shape.face_keys[1]));
        SheetWalks walks(model);
        for (std::uint64_t i = 0; i < model.topology().dart_count(); ++i) {
            const Dart d(i);
            const std::vector<Dart> darts = walks.darts(d);
            ASSERT_EQ(darts, Sheet::walk(model, d).darts) << d.describe();
            EXPECT_EQ(Sheet::darts(model, d), darts);
        }
    }
}

}  // namespace
}  // namespace tolm
