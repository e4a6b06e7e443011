/*
 * Checks a slot map keyed by an index and a version, through its public calls and its raw slots.
 * Inserting into a vacant slot and removing from a live one each raise that slot's version by one,
 * so an odd version marks a record and an even one a vacancy. Slot 0 is a sentinel that never
 * holds a record. The expected keys are exact numbers, so they depend on the order of inserts and
 * removals in each test.
 */
#include "tolm/model/slot_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tolm/model/keys.h"

namespace tolm {
namespace {

using Store = SlotMap<EdgeKey, std::string>;
using Slot = Store::Slot;

// Copies the live records out in iteration order, so that comparing two results checks order as
// well as content.
std::vector<std::pair<EdgeKey, std::string>> entries(const Store& store) {
    std::vector<std::pair<EdgeKey, std::string>> out;
    for (const auto& [key, value] : store) out.emplace_back(key, value);
    return out;
}

TEST(SlotMap, ANewStoreHoldsOnlyItsSentinel) {
    Store store;
    ASSERT_EQ(store.slots().size(), 1u);
    EXPECT_EQ(store.slots()[0].version, 0u);
    EXPECT_FALSE(store.slots()[0].occupied());
    // With nothing vacant the head equals the slot count, so the next insert appends at index 1.
    EXPECT_EQ(store.vacant_head(), 1u);
    EXPECT_TRUE(store.vacant_slots().empty());
    EXPECT_EQ(store.size(), 0u);
    for (EdgeKey k : {EdgeKey(0, 0), EdgeKey(1, 1), EdgeKey::null()}) {
        EXPECT_FALSE(store.contains(k));
        EXPECT_EQ(store.get(k), nullptr);
    }
    EXPECT_TRUE(entries(store).empty());
    EXPECT_EQ(store.insert("a"), EdgeKey(1, 1));
}

TEST(SlotMap, RemovedSlotsAreReusedLastInFirstOutWithNewVersions) {
    Store store;
    const EdgeKey a = store.insert("a"), b = store.insert("b"), c = store.insert("c");
    EXPECT_EQ(c, EdgeKey(3, 1));
    EXPECT_EQ(store.remove(a), "a");
    EXPECT_EQ(store.remove(c), "c");
    EXPECT_EQ(store.slots()[1].version, 2u);
    // The slot vacated last comes first: c's slot 3, then a's slot 1.
    EXPECT_EQ(store.vacant_slots(), (std::vector<std::uint32_t>{3, 1}));
    EXPECT_EQ(store.size(), 1u);
    // The key of a removed record never matches again.
    EXPECT_FALSE(store.contains(a));
    EXPECT_EQ(store.remove(a), std::nullopt);

    // Slot 3 went from version 1 to 2 on removal and to 3 here, so the old key (3, 1) stays dead.
    // Once both vacancies are used, "f" appends slot 4 at version 1.
    EXPECT_EQ(store.insert("d"), EdgeKey(3, 3));
    EXPECT_EQ(store.insert("e"), EdgeKey(1, 3));
    EXPECT_EQ(store.insert("f"), EdgeKey(4, 1));
    // Iteration follows the slot index, not the order of insertion: "e" went in after "d" but sits
    // in slot 1.
    EXPECT_EQ(entries(store), (std::vector<std::pair<EdgeKey, std::string>>{
                                  {EdgeKey(1, 3), "e"}, {b, "b"}, {EdgeKey(3, 3), "d"}, {EdgeKey(4, 1), "f"}}));
}

TEST(SlotMap, KeysThatAreNotLiveChangeNothing) {
    Store store;
    const EdgeKey a = store.insert("a");
    store.remove(store.insert("b"));
    const auto before = store.slots();
    // In turn: a live slot with the wrong version, a removed key, a vacant slot's own even
    // version, the sentinel, an index past the end, and the null key.
    for (EdgeKey k : {EdgeKey(1, 3), EdgeKey(2, 1), EdgeKey(2, 2), EdgeKey(0, 0), EdgeKey(9, 1), EdgeKey::null()}) {
        EXPECT_EQ(store.remove(k), std::nullopt);
        EXPECT_EQ(store.get(k), nullptr);
    }
    EXPECT_EQ(store.slots().size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(store.slots()[i].version, before[i].version);
    // Slot 2 still heads the vacancies, so no failed removal put another slot on the list.
    EXPECT_EQ(store.vacant_head(), 2u);
    *store.get(a) = "changed";
    EXPECT_EQ(*std::as_const(store).get(a), "changed");
}

TEST(SlotMap, ACopyAnswersAlikeAndHandsOutTheSameKeys) {
    Store source;
    const EdgeKey a = source.insert("a");
    source.insert("b");
    source.remove(a);
    Store copy = source;
    EXPECT_EQ(entries(copy), entries(source));
    EXPECT_EQ(copy.vacant_slots(), source.vacant_slots());
    // Both stores reuse slot 1 as (1, 3), then both append (3, 1).
    EXPECT_EQ(copy.insert("x"), source.insert("x"));
    EXPECT_EQ(copy.insert("y"), source.insert("y"));
}

TEST(SlotMap, RebuiltFromStoredSlots) {
    // Slots 0 to 6 with 2 and 5 vacant; the sentinel's stored version is dropped.
    std::vector<Slot> slots = {
        {6, std::nullopt, 0}, {1, "p", 0}, {4, std::nullopt, 0}, {3, "q", 0},
        {1, "r", 0},          {8, std::nullopt, 0}, {5, "s", 0},
    };
    auto store = Store::from_slots(slots);
    ASSERT_TRUE(store.has_value());
    EXPECT_EQ(store->slots()[0].version, 0u);
    EXPECT_EQ(store->size(), 4u);
    EXPECT_EQ(store->vacant_slots(), (std::vector<std::uint32_t>{5, 2}));
    EXPECT_EQ(*store->get(EdgeKey(3, 3)), "q");
    // Slot 5 resumes from its stored version 8 and slot 2 from 4; only then does the store grow to
    // slot 7.
    EXPECT_EQ(store->insert("t"), EdgeKey(5, 9));
    EXPECT_EQ(store->insert("u"), EdgeKey(2, 5));
    EXPECT_EQ(store->insert("v"), EdgeKey(7, 1));

    auto empty = Store::from_slots({{0, std::nullopt, 0}});
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->insert("a"), EdgeKey(1, 1));
}

TEST(SlotMap, StoredSlotsThatCannotBeAStore) {
    struct Case {
        const char* name;
        std::vector<Slot> slots;
        SlotMapError error;
        const char* message;
    };
    // The two occupied sentinels differ only in version parity: version 1 is consistent and fails
    // as a non-empty first slot, while version 2 is reported as inconsistent first.
    const Case cases[] = {
        {"no slots", {}, SlotMapError::FirstSlotNotEmpty, "first slot not empty"},
        {"occupied sentinel", {{1, "a", 0}}, SlotMapError::FirstSlotNotEmpty, "first slot not empty"},
        {"odd version without a record", {{0, std::nullopt, 0}, {3, std::nullopt, 0}},
         SlotMapError::InconsistentOccupation, "inconsistent occupation in Slot"},
        {"record with an even version", {{0, std::nullopt, 0}, {2, "a", 0}}, SlotMapError::InconsistentOccupation,
         "inconsistent occupation in Slot"},
        {"sentinel record with an even version", {{2, "a", 0}}, SlotMapError::InconsistentOccupation,
         "inconsistent occupation in Slot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto store = Store::from_slots(c.slots);
        ASSERT_FALSE(store.has_value());
        EXPECT_EQ(store.error(), c.error);
        EXPECT_EQ(to_string(store.error()), c.message);
    }
    // No case above produces this error, so only its text is checked.
    EXPECT_EQ(to_string(SlotMapError::TooManySlots), "too many slots");
}

}  // namespace
}  // namespace tolm
