/*
 * Checks bulk removal of isolated darts from a map: the survivors are renumbered without gaps in
 * their old order, and the returned numbering takes an old dart to its new one. Darts are given
 * either as a plain list or as a removal planned beforehand from the same map, and a dart must
 * have lost its links before it can go. The tests compare the involution arrays and cell counts
 * around the call, including calls that must fault and leave the arrays as they were.
 */
#include <gtest/gtest.h>

#include "tolm/base/fault.h"
#include "tolm/topology/gmap.h"
#include "topology/fixtures.h"

namespace tolm {
namespace {

using namespace tolm::testing;

// Turns a fault into its text so that it can be compared directly. Only KernelFault is caught; a
// call that returns normally yields "no fault", which matches none of the expected messages.
std::string fault_message(auto&& call) {
    try {
        call();
    } catch (const KernelFault& f) {
        return f.message();
    }
    return "no fault";
}

TEST(RemoveIsolatedDarts, NothingToRemove) {
    // Dart 3 is also stored as a free slot: an empty removal keeps that entry, whereas a removal
    // that renumbers clears the list.
    GMap map = map_from(identity_arrays(4), {Dart(3)});
    const auto before = map.alphas();
    const DartMap numbering = map.remove_isolated_darts(std::vector<Dart>{});
    EXPECT_TRUE(numbering.is_identity());
    EXPECT_EQ(numbering.size(), 4u);
    for (std::uint64_t d = 0; d < 4; ++d) EXPECT_EQ(numbering.find(Dart(d)), Dart(d));
    EXPECT_EQ(numbering.find(Dart(4)), std::nullopt);
    EXPECT_EQ(map.alphas(), before);
    EXPECT_EQ(map.free_slots().size(), 1u);
}

TEST(RemoveIsolatedDarts, TheHighestDartsKeepEveryOtherNumber) {
    Polyhedron square = square_face();
    GMap& map = square.map;
    map.add_dart();
    map.add_dart();
    const auto kept = map.alphas();
    // The two added darts are 8 and 9, listed here in descending order. Nothing lies above them,
    // so darts 0 to 7 keep their numbers, and the numbering's size counts the survivors, not the
    // ten darts before.
    const DartMap numbering = map.remove_isolated_darts(darts({9, 8}));
    EXPECT_TRUE(numbering.is_identity());
    EXPECT_EQ(numbering.size(), 8u);
    EXPECT_EQ(numbering.find(Dart(7)), Dart(7));
    EXPECT_EQ(numbering.find(Dart(8)), std::nullopt);
    EXPECT_EQ(map.dart_count(), 8u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(map.alphas()[i], std::vector<Dart>(kept[i].begin(), kept[i].begin() + 8));
    }
    expect_valid_with(map, kSquareCells);
}

TEST(RemoveIsolatedDarts, RenumbersDenselyAndEmptiesTheFreeSlots) {
    // Dart 0 isolated (and a stored free slot), 1 and 2 linked under alpha0.
    auto arrays = identity_arrays(3);
    arrays[0] = {0, 2, 1};
    GMap map = map_from(arrays, {Dart(0)});
    // A repeated dart is removed once.
    const DartMap numbering = map.remove_isolated_darts(darts({0, 0}));
    EXPECT_FALSE(numbering.is_identity());
    EXPECT_EQ(numbering.size(), 2u);
    EXPECT_EQ(numbering.find(Dart(0)), std::nullopt);
    EXPECT_EQ(numbering.at(Dart(1)), Dart(0));
    EXPECT_EQ(numbering.at(Dart(2)), Dart(1));
    EXPECT_EQ(map.dart_count(), 2u);
    EXPECT_EQ(map.alpha(Dim::Zero, Dart(0)), Dart(1));
    EXPECT_TRUE(map.free_slots().empty());
    // The surviving edge has two vertices, one at each dart, and both darts share its single edge,
    // face and volume.
    expect_valid_with(map, {2, 1, 1, 1});
    // For a removed dart, find gives an empty result while at faults.
    EXPECT_EQ(fault_message([&] { numbering.at(Dart(0)); }), "retained topology must not reference a removed dart");
}

// An open box: one face is unlinked from its neighbours and taken apart, then its
// darts are removed and every later dart moves down by eight.
TEST(RemoveIsolatedDarts, AFaceOfABox) {
    Polyhedron b = box();
    GMap& map = b.map;
    const auto face = b.faces[2];  // darts 16 to 23
    std::vector<Dart> removed;
    for (const Side& s : face) {
        for (Dart d : {s.start, s.end}) {
            if (!map.is_free(Dim::Two, d)) must(map.unlink(Dim::Two, d));
            removed.push_back(d);
        }
        // One unlink per side is enough here, since alpha0 pairs the side's start with its end.
        if (!map.is_free(Dim::Zero, s.start)) must(map.unlink(Dim::Zero, s.start));
    }
    for (const Side& s : face) {
        // Alpha1 pairs a side's end with the next side's start (17 with 18, 23 with 16), so going
        // through the ends frees all eight darts.
        if (!map.is_free(Dim::One, s.end)) must(map.unlink(Dim::One, s.end));
    }
    const DartRemoval removal(map, removed);
    EXPECT_EQ(removal.size(), 8u);
    // The cell of a removed isolated dart is gone; a vertex keyed by a dart
    // that survives keeps it.
    EXPECT_EQ(removal.first_retained_in_cell(map, Dart(16), Dim::Zero), std::nullopt);
    EXPECT_EQ(removal.first_retained_in_cell(map, Dart(0), Dim::Zero), Dart(0));

    // Read in the old numbering, so it has to pass through the returned map before it is compared
    // with the renumbered dart 16.
    const Dart neighbour = map.alpha(Dim::Two, Dart(24));
    const DartMap numbering = map.remove_isolated_darts(removal);
    EXPECT_EQ(map.dart_count(), 40u);
    EXPECT_EQ(numbering.at(Dart(15)), Dart(15));
    EXPECT_EQ(numbering.at(Dart(24)), Dart(16));
    EXPECT_EQ(numbering.at(Dart(47)), Dart(39));
    EXPECT_EQ(map.alpha(Dim::Two, Dart(16)), numbering.at(neighbour));
    // Only the face count drops, from six to five: the neighbouring faces still hold the removed
    // face's vertices and edges.
    expect_valid_with(map, {8, 12, 5, 1});
}

TEST(RemoveIsolatedDarts, BrokenPreconditionsStopBeforeAnyChange) {
    const GMap square = square_face().map;
    {
        GMap map = square;
        EXPECT_EQ(fault_message([&] { map.remove_isolated_darts(darts({3})); }),
                  "bulk dart removal requires every removed dart to be isolated");
        EXPECT_EQ(map.alphas(), square.alphas());
    }
    {
        GMap map = square;
        EXPECT_EQ(fault_message([&] { map.remove_isolated_darts(darts({8})); }),
                  "index out of bounds: the len is 8 but the index is 8");
    }
    {
        // Dart 2 isolated, yet dart 0 still names it under alpha3: a map broken
        // by its caller.
        auto arrays = identity_arrays(3);
        // Only one direction is written. Dart 2 still maps to itself everywhere and passes as
        // isolated, so the fault has to come from looking at the darts that stay.
        arrays[3][0] = Dart(2).index();
        GMap map = map_from(arrays);
        const auto before = map.alphas();
        EXPECT_EQ(fault_message([&] { map.remove_isolated_darts(darts({2})); }),
                  "retained topology must not reference a removed dart");
        EXPECT_EQ(map.alphas(), before);
    }
    {
        // A dart linked again after the removal was planned is still refused.
        GMap map = map_from(identity_arrays(3));
        const DartRemoval removal(map, darts({1}));
        must(map.link(Dim::Zero, Dart(1), Dart(2)));
        // Taken after the link, so the comparison covers the refused removal alone.
        const auto before = map.alphas();
        EXPECT_EQ(fault_message([&] { map.remove_isolated_darts(removal); }),
                  "bulk dart removal requires every removed dart to be isolated");
        EXPECT_EQ(map.alphas(), before);
    }
}

}  // namespace
}  // namespace tolm
