#include "tolm/topology/gmap.h"

#include <gtest/gtest.h>

#include "tolm/base/fault.h"
#include "topology/fixtures.h"

namespace tolm {
namespace {

using namespace tolm::testing;
using E = MapEditError;

TEST(Dart, PrintedForms) {
    EXPECT_EQ(Dart(12).describe(), "Dart(12)");
    EXPECT_EQ(Dart(0).describe(), "Dart(0)");
    EXPECT_EQ(describe(Dim::Zero), "Zero");
    EXPECT_EQ(describe(Dim::One), "One");
    EXPECT_EQ(describe(Dim::Two), "Two");
    EXPECT_EQ(describe(Dim::Three), "Three");
    static_assert(!std::is_convertible_v<std::uint64_t, Dart>, "a number never passes for a dart");
}

TEST(Dim, FromIndex) {
    for (std::uint64_t i = 0; i < 4; ++i) EXPECT_EQ(index_of(dim_from_index(i)), i);
    try {
        dim_from_index(4);
        FAIL() << "index 4 accepted";
    } catch (const KernelFault& f) {
        EXPECT_EQ(f.message(), "Dim::from_index: invalid index 4");
    }
}

TEST(MapEditError, MessagesAndDiagnosticForms) {
    struct Case {
        MapEditError error;
        const char* message;
        const char* diagnostic;
    };
    const Case cases[] = {
        {E::MissingDart{Dart(9)}, "dart Dart(9) does not exist", "MissingDart { dart: Dart(9) }"},
        {E::SameDart{Dart(3)}, "cannot link dart Dart(3) to itself", "SameDart { dart: Dart(3) }"},
        {E::DartNotFree{Dart(4), Dim::Two}, "dart Dart(4) is not free along Two",
         "DartNotFree { dart: Dart(4), dim: Two }"},
        {E::DartAlreadyFree{Dart(5), Dim::One}, "dart Dart(5) is already free along One",
         "DartAlreadyFree { dart: Dart(5), dim: One }"},
        // The message names the darts first, the diagnostic form the dimension.
        {E::NotSewable{Dim::Zero, Dart(1), Dart(6)}, "darts Dart(1) and Dart(6) are not sewable along Zero",
         "NotSewable { dim: Zero, first: Dart(1), second: Dart(6) }"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.message);
        EXPECT_EQ(c.error.diagnostic_text(), c.diagnostic);
    }
}

TEST(GMapAddDart, AppendsFreeDartsInOrder) {
    GMap map;
    EXPECT_EQ(map.dart_count(), 0u);
    for (std::uint64_t k = 0; k < 3; ++k) {
        const Dart d = map.add_dart();
        EXPECT_EQ(d, Dart(k));
        EXPECT_TRUE(map.is_isolated(d));
        for (Dim i : kAllDims) EXPECT_TRUE(map.is_free(i, d));
    }
    EXPECT_EQ(map.dart_count(), 3u);
    expect_valid_with(map, {3, 3, 3, 3});
}

TEST(GMapAddDart, ReusesStoredFreeSlotsFirstInFirstOut) {
    GMap map = map_from(identity_arrays(6), {Dart(5), Dart(2)});
    EXPECT_EQ(map.add_dart(), Dart(5));
    EXPECT_EQ(map.dart_count(), 6u);
    EXPECT_EQ(map.add_dart(), Dart(2));
    EXPECT_EQ(map.dart_count(), 6u);
    EXPECT_EQ(map.add_dart(), Dart(6));
    EXPECT_EQ(map.dart_count(), 7u);
    EXPECT_TRUE(map.free_slots().empty());
}

// A stored queue is outside data: a slot beyond the map, one naming a dart in use
// or a repeated slot would hand out a dart that is not fresh and join cells. The
// queue is kept as stored (it is written back so); add_dart passes over the bad
// entries when their turn comes.
TEST(GMapAddDart, NeverHandsOutABadFreeSlot) {
    // Darts 0 and 1 form an edge; 2 and 3 are isolated.
    auto arrays = identity_arrays(4);
    arrays[0] = {1, 0, 2, 3};

    struct Case {
        const char* name;
        FreeSlotQueue stored;
        std::vector<Dart> handed;  // the usable slots, in the order add_dart takes them
    };
    const Case cases[] = {
        {"beyond the map", {Dart(9), Dart(2)}, {Dart(2)}},
        {"linked dart", {Dart(0), Dart(3)}, {Dart(3)}},
        {"repeated slot", {Dart(2), Dart(2), Dart(3)}, {Dart(2), Dart(3)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GMap map = map_from(arrays, c.stored);
        EXPECT_EQ(map.free_slots(), c.stored);
        std::vector<Dart> handed;
        for (std::size_t k = 0; k < c.handed.size() + 1; ++k) handed.push_back(map.add_dart());
        for (std::size_t k = 0; k < c.handed.size(); ++k) EXPECT_EQ(handed[k], c.handed[k]);
        EXPECT_EQ(handed.back(), Dart(4));
        for (Dart d : handed) EXPECT_TRUE(map.is_isolated(d));
        EXPECT_EQ(map.alpha(Dim::Zero, Dart(0)), Dart(1));
        EXPECT_TRUE(map.free_slots().empty());
    }

    // A slot that a builder linked after loading is skipped when its turn comes.
    GMap map = map_from(identity_arrays(4), {Dart(2), Dart(3)});
    ASSERT_TRUE(map.link(Dim::Zero, Dart(2), Dart(0)));
    EXPECT_EQ(map.add_dart(), Dart(3));
    EXPECT_EQ(map.add_dart(), Dart(4));
    EXPECT_EQ(map.alpha(Dim::Zero, Dart(2)), Dart(0));
    expect_valid_with(map, {5, 4, 4, 4});
}

// A long queue lets go of the slots it has handed out while it still holds
// others: those left stay in their order, and are handed out in it.
TEST(GMapAddDart, ALongQueueKeepsItsOrderPastTheSlotsHandedOut) {
    constexpr std::uint64_t n = 200;
    FreeSlotQueue queue;
    for (std::uint64_t k = 0; k < n; ++k) queue.push_back(Dart(n - 1 - k));
    GMap map = map_from(identity_arrays(n), queue);
    for (std::uint64_t k = 0; k < 150; ++k) ASSERT_EQ(map.add_dart(), Dart(n - 1 - k));
    FreeSlotQueue left;
    for (std::uint64_t k = 150; k < n; ++k) left.push_back(Dart(n - 1 - k));
    EXPECT_EQ(map.free_slots(), left);
    for (std::uint64_t k = 150; k < n; ++k) ASSERT_EQ(map.add_dart(), Dart(n - 1 - k));
    EXPECT_TRUE(map.free_slots().empty());
    EXPECT_EQ(map.add_dart(), Dart(n));
}

// A queue that names one isolated dart twice hands it out once, even while the
// first caller has not linked it yet; a withheld slot (one a record names) is
// never handed out.
TEST(GMapAddDart, RepeatedAndWithheldSlotsAreHandedOutOnce) {
    GMap map = map_from(identity_arrays(6), {Dart(5), Dart(5), Dart(9), Dart(0), Dart(2)});
    map.withhold_free_slot(Dart(0));
    EXPECT_EQ(map.add_dart(), Dart(5));
    EXPECT_EQ(map.free_slots(), (FreeSlotQueue{Dart(5), Dart(9), Dart(0), Dart(2)}));
    EXPECT_EQ(map.add_dart(), Dart(2));
    EXPECT_TRUE(map.free_slots().empty());
    EXPECT_EQ(map.add_dart(), Dart(6));
    EXPECT_EQ(map.dart_count(), 7u);
}

TEST(GMap, FromPartsRefusesArraysOfDifferentLengths) {
    GMap::Alphas alphas;
    alphas[0] = {Dart(0), Dart(1)};
    alphas[1] = {Dart(0), Dart(1)};
    alphas[2] = {Dart(0)};
    alphas[3] = {Dart(0), Dart(1)};
    EXPECT_FALSE(GMap::from_parts(alphas, {}).has_value());
    alphas[2].push_back(Dart(1));
    EXPECT_TRUE(GMap::from_parts(alphas, {}).has_value());
}

TEST(GMapLink, RefusalsInCheckOrder) {
    // Darts 0 and 1 linked under alpha2; 2 and 3 free.
    auto arrays = identity_arrays(4);
    arrays[2] = {1, 0, 2, 3};
    struct Case {
        Dim dim;
        Dart a, b;
        MapEditError error;
    };
    const Case cases[] = {
        {Dim::Two, Dart(7), Dart(9), E::MissingDart{Dart(7)}},  // both beyond: the first is named
        {Dim::Two, Dart(2), Dart(9), E::MissingDart{Dart(9)}},
        {Dim::Two, Dart(2), Dart(2), E::SameDart{Dart(2)}},  // even though the dart is free
        {Dim::Two, Dart(0), Dart(0), E::SameDart{Dart(0)}},
        {Dim::Two, Dart(0), Dart(1), E::DartNotFree{Dart(0), Dim::Two}},  // both linked: the first
        {Dim::Two, Dart(2), Dart(1), E::DartNotFree{Dart(1), Dim::Two}},
    };
    for (const auto& c : cases) {
        GMap map = map_from(arrays);
        const auto before = map.alphas();
        const auto r = map.link(c.dim, c.a, c.b);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.error) << r.error().diagnostic_text();
        EXPECT_EQ(map.alphas(), before);
    }
}

TEST(GMapLink, LinkAndUnlinkRoundTrip) {
    GMap map = map_from(identity_arrays(2));
    ASSERT_TRUE(map.link(Dim::One, Dart(0), Dart(1)));
    EXPECT_EQ(map.alpha(Dim::One, Dart(0)), Dart(1));
    EXPECT_EQ(map.alpha(Dim::One, Dart(1)), Dart(0));
    expect_valid_with(map, {1, 2, 1, 1});

    ASSERT_TRUE(map.unlink(Dim::One, Dart(1)));
    EXPECT_TRUE(map.is_free(Dim::One, Dart(0)));
    EXPECT_TRUE(map.is_free(Dim::One, Dart(1)));
    expect_valid_with(map, {2, 2, 2, 2});

    for (Dart d : darts({0, 1})) {
        const auto r = map.unlink(Dim::One, d);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), (E::DartAlreadyFree{d, Dim::One}));
    }
    EXPECT_EQ(map.unlink(Dim::Zero, Dart(2)).error(), E::MissingDart{Dart(2)});
}

// A stored map is not validated on loading; unlinking a dart whose partner lies
// beyond the arrays must not write outside them.
TEST(GMapLink, UnlinkOfADanglingEntryFreesOnlyTheDart) {
    auto arrays = identity_arrays(2);
    arrays[2] = {7, 1};
    GMap map = map_from(arrays);
    ASSERT_TRUE(map.unlink(Dim::Two, Dart(0)));
    expect_valid_with(map, {2, 2, 2, 2});
}

TEST(GMapQueries, DartsBeyondTheMapAreFaults) {
    const Polyhedron square = square_face();
    const GMap& map = square.map;
    EXPECT_EQ(map.alpha1_of_alpha0(Dart(0)), Dart(2));
    EXPECT_THROW(map.alpha(Dim::Zero, Dart(8)), KernelFault);
    EXPECT_THROW(map.is_free(Dim::Three, Dart(8)), KernelFault);
    EXPECT_THROW(map.alpha1_of_alpha0(Dart(100)), KernelFault);
}

}  // namespace
}  // namespace tolm
