/*
 * Exercises a model's add, remove, merge and copy edits through what they leave behind: the stored
 * records, the owners in the embedding and the events of the open transaction. Most tests open a
 * transaction, make a few edits and compare the events with an exact list, so the order of the
 * calls matters. Merges link a replaced key to its survivor, and later lookups walk those links,
 * even when they form a cycle. The last two tests work without opening a transaction, to show
 * which calls depend on one.
 */
#include <optional>

#include <gtest/gtest.h>

#include "model/fixtures.h"

namespace tolm {
namespace {

using namespace tolm::testing;
using Ev = ModelEvent;

// Reads through the model's current transaction, so one must be open. The events are copied into a
// vector, which lets a test compare them with a braced list in one step.
std::vector<ModelEvent> events_of(const Model& model) {
    const auto events = model.transaction()->events();
    return {events.begin(), events.end()};
}

TEST(ModelEdits, AddsStoreTheirRecordsAndRecordCreation) {
    Model model = model_with_map(square_face().map);
    model.begin_transaction();
    // Dart 7 shares its 0-cell with dart 0: the vertex keeps the smaller.
    const VertexKey v = model.add_vertex({Dart(7), {1, 2, 3}, {}}, Lineage::fresh());
    EXPECT_EQ(model.vertices().get(v)->dart, Dart(0));
    const EdgeKey e = model.add_edge({Dart(1), line_between({0, 0, 0}, {1, 0, 0}), AttributeData{}},
                                     Lineage::from(EntityKey(v)));
    // Unlike the vertex above, the edge was given a dart that is already the smallest of its cell,
    // so it comes back unchanged.
    EXPECT_EQ(model.edges().get(e)->dart, Dart(1));
    // The caller's data byte is kept; profiles and sheets always start without.
    EXPECT_TRUE(model.edges().get(e)->data);
    const ProfileKey p = model.add_profile(Dart(3), Lineage::fresh());
    const SheetKey s = model.add_sheet(Dart(4), Lineage::merged({EntityKey(p), EntityKey(e)}));
    EXPECT_FALSE(model.profiles().get(p)->data);
    EXPECT_FALSE(model.sheets().get(s)->data);
    EXPECT_EQ(model.sheets().get(s)->root, Dart(4));
    const FaceKey f = model.add_face(FaceAttr::new_(Surface(), Dart(0), {}, {}), Lineage::fresh());
    const SolidKey so = model.add_solid({{}, Dart(0), std::nullopt}, Lineage::fresh());

    // Each add gives one event, in call order, carrying the lineage the caller passed in.
    // Reordering the adds above means reordering this list.
    const std::vector<ModelEvent> expected = {
        Ev::Created{Lineage::fresh(), EntityKey(v)},
        Ev::Created{Lineage::from(EntityKey(v)), EntityKey(e)},
        Ev::Created{Lineage::fresh(), EntityKey(p)},
        Ev::Created{Lineage::merged({EntityKey(p), EntityKey(e)}), EntityKey(s)},
        Ev::Created{Lineage::fresh(), EntityKey(f)},
        Ev::Created{Lineage::fresh(), EntityKey(so)},
    };
    EXPECT_EQ(events_of(model), expected);
}

TEST(ModelEdits, RemovesTakeTheRecordAndItsOwnedCells) {
    RegisteredPolyhedron square = registered_square();
    Model& model = square.model;
    const FaceKey face = square.face_keys[0];
    const EdgeKey edge = square.edges.at({0, 1});
    model.begin_transaction();
    // A cut across the face and a vertex cell given to the edge.
    ASSERT_TRUE(model.insert_cut(face, Dart(0), Dart(4)));
    model.embedding_mut().insert(Dim::Zero, Dart(2), CellOwner(edge));
    // Counted after both the cut and the hand-made entry, so the checks below can tell which
    // removal takes which cells: the profile none, the edge one, the face the rest.
    const std::size_t entries = model.embedding().size();

    model.remove_profile(square.profiles[0]);
    EXPECT_EQ(model.embedding().size(), entries);
    EXPECT_TRUE(model.remove_edge(edge).has_value());
    EXPECT_EQ(model.embedding().size(), entries - 1);
    EXPECT_EQ(model.embedding().find(Dim::Zero, Dart(2)), std::nullopt);

    const auto removed = model.remove_face(face);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->first_seed(), Dart(0));
    EXPECT_TRUE(model.embedding().empty());
    // A second removal finds nothing and records nothing.
    EXPECT_FALSE(model.remove_face(face));
    model.remove_profile(square.profiles[0]);
    EXPECT_FALSE(model.remove_vertex(VertexKey(9, 1)));

    // Three events for six removal calls: the repeated face and profile and the unknown vertex add
    // nothing. The cut and the direct embedding insert leave no event either.
    const std::vector<ModelEvent> expected = {Ev::Removed{EntityKey(square.profiles[0])}, Ev::Removed{EntityKey(edge)},
                                              Ev::Removed{EntityKey(face)}};
    EXPECT_EQ(events_of(model), expected);
    // Removing records does not take the topology apart: the square with its cut still counts 4
    // corners, 5 edges (4 sides and the cut) and 2 faces.
    expect_valid_model(model, {4, 5, 2, 1});
}

TEST(ModelEdits, MergesMoveOwnershipAndResolveAlongTheirChain) {
    Model model = model_with_map(square_face().map);
    model.begin_transaction();
    const EdgeKey a(1, 1), b(2, 1), c(3, 1);
    // The cell starts out owned by b, the key about to be replaced, so the merge has something to
    // hand over.
    model.embedding_mut().insert(Dim::Zero, Dart(2), CellOwner(b));
    // Neither key is live: the merge is recorded all the same.
    model.merge_edges(a, b);
    EXPECT_EQ(model.embedding().find(Dim::Zero, Dart(2)), CellOwner(a));
    EXPECT_EQ(model.resolve_replacement(EntityKey(b)), EntityKey(a));
    // The survivor is the first argument. With b leading to a and now a to c, resolving b takes
    // two steps and ends at c, while c, replaced by nothing, resolves to itself.
    model.merge_edges(c, a);
    EXPECT_EQ(model.resolve_replacement(EntityKey(b)), EntityKey(c));
    EXPECT_EQ(model.resolve_replacement(EntityKey(c)), EntityKey(c));
    EXPECT_EQ(events_of(model), (std::vector<ModelEvent>{Ev::Replaced{EntityKey(a), EntityKey(b)},
                                                         Ev::Replaced{EntityKey(c), EntityKey(a)}}));

    // Merging a key into itself must not trap the lookup: the key stays its own current key.
    model.merge_faces(FaceKey(4, 1), FaceKey(4, 1));
    EXPECT_EQ(model.current_face_key(FaceKey(4, 1)), FaceKey(4, 1));
    model.merge_faces(FaceKey(5, 1), FaceKey(6, 1));
    EXPECT_EQ(model.current_face_key(FaceKey(6, 1)), FaceKey(5, 1));
}

TEST(ModelEdits, ACycleOfMergesStopsItsWalks) {
    Model model;
    model.begin_transaction();
    const VertexKey a(1, 1), b(2, 1);
    // After both merges b leads to a and a back to b. From b, resolving steps to a and stops
    // there, since the next key would be b again; the survivor walk takes that step and returns b.
    model.merge_vertices(a, b);
    model.merge_vertices(b, a);
    // Resolving stops at the last key before the cycle closes; the final
    // survivor walk at the first key met twice.
    EXPECT_EQ(model.resolve_replacement(EntityKey(b)), EntityKey(a));
    EXPECT_EQ(model.resolve_replacement(EntityKey(a)), EntityKey(b));
    EXPECT_EQ(model.transaction()->final_survivor(EntityKey(b)), EntityKey(b));
    EXPECT_EQ(model.transaction()->final_survivor(EntityKey(a)), EntityKey(a));
}

// Long chains, as a fuse joining many pieces into one face makes: the walks
// follow them to their end, and find a cycle entered far from the start.
TEST(ModelEdits, LongChainsOfMergesAndACycleAtTheirEnd) {
    struct Case {
        const char* name;
        std::uint32_t links;
        std::optional<std::uint32_t> back_to;  // the last key is merged into this one
        // Both are indices for the key helper below, for a walk that starts at key 0.
        std::uint32_t resolved, survivor;
    };
    const Case cases[] = {
        {"a chain of 100 links", 100, std::nullopt, 100, 100},
        {"a chain of 40 links closing on its 31st key", 40, 30, 40, 30},
        {"a chain of 5 links closing on its first key", 5, 0, 5, 0},
        {"a key merged into itself after 3 links", 3, 3, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model;
        model.begin_transaction();
        const auto key = [](std::uint32_t i) { return VertexKey(i + 1, 1); };
        // Key i is replaced by key i + 1, so n links join n + 1 keys and the walk from key 0
        // climbs to key n.
        for (std::uint32_t i = 0; i < c.links; ++i) model.merge_vertices(key(i + 1), key(i));
        // Closes the cycle. With 40 links and a way back to 30, the walk reaches 40 and is sent to
        // 30, already met: resolving answers 40, the survivor walk 30.
        if (c.back_to) model.merge_vertices(key(*c.back_to), key(c.links));
        EXPECT_EQ(model.resolve_replacement(EntityKey(key(0))), EntityKey(key(c.resolved)));
        EXPECT_EQ(model.transaction()->final_survivor(EntityKey(key(0))), EntityKey(key(c.survivor)));
    }
}

TEST(ModelEdits, CurrentProfiles) {
    Model model;
    model.begin_transaction();
    const ProfileKey p(1, 1), q(2, 1), r(3, 1);
    // The events are recorded directly and no profile is ever added, so the answers below come
    // from the events, not from stored records.
    model.record_event(Ev::Replaced{EntityKey(p), EntityKey(q)});
    // A profile replaced by an entity of another kind still counts as current.
    model.record_event(Ev::Replaced{EntityKey(FaceKey(1, 1)), EntityKey(r)});
    EXPECT_TRUE(model.profile_key_is_current(p));
    EXPECT_FALSE(model.profile_key_is_current(q));
    EXPECT_TRUE(model.profile_key_is_current(r));
    EXPECT_EQ(model.current_profile_key(q), p);
    EXPECT_EQ(model.current_profile_key(r), r);
    const std::vector<ProfileKey> set = {r, p};
    // The answer is a position in the set: q resolves to p, which sits at index 1. A key that was
    // never replaced stands for itself, and 7 is not in the set.
    EXPECT_EQ(model.profile_key_set_contains_current(set, q), 1u);
    EXPECT_EQ(model.profile_key_set_contains_current(set, ProfileKey(7, 1)), std::nullopt);
}

TEST(ModelEdits, CopiedRecords) {
    Model model;
    model.begin_transaction();
    // The flag picks the event. With true, it names just the first key; with false, the first key
    // counts as created and the second becomes its lineage.
    model.record_copied_entity(EntityKey(FaceKey(1, 1)), EntityKey(FaceKey(7, 3)), true);
    model.record_copied_entity(EntityKey(FaceKey(2, 1)), EntityKey(FaceKey(8, 1)), false);
    EXPECT_EQ(events_of(model),
              (std::vector<ModelEvent>{Ev::Copied{EntityKey(FaceKey(1, 1))},
                                       Ev::Created{Lineage::merged({EntityKey(FaceKey(8, 1))}), EntityKey(FaceKey(2, 1))}}));
}

TEST(ModelEdits, EditsNeedAnOpenTransaction) {
    constexpr const char* kMessage = "model events require an active transaction";
    // The fixture returns its model with no transaction open, which is what makes the edits below
    // fault.
    RegisteredPolyhedron square = registered_square();
    Model& model = square.model;
    // The change is made before the check and stays.
    EXPECT_EQ(fault_text([&] { model.add_profile(Dart(0), Lineage::fresh()); }), kMessage);
    // The square already holds one profile, so the new one gets index 2. Whoever catches this
    // fault is left with a changed model.
    EXPECT_TRUE(model.profiles().contains(ProfileKey(2, 1)));
    EXPECT_EQ(fault_text([&] { model.remove_face(square.face_keys[0]); }), kMessage);
    EXPECT_FALSE(model.faces().contains(square.face_keys[0]));
    EXPECT_EQ(fault_text([&] { model.merge_vertices(VertexKey(1, 1), VertexKey(2, 1)); }), kMessage);
    EXPECT_EQ(fault_text([&] { model.record_copied_entity(EntityKey(FaceKey(1, 1)), EntityKey(FaceKey(1, 1)), true); }),
              kMessage);
    EXPECT_EQ(fault_text([&] { model.record_event(Ev::Removed{EntityKey(FaceKey(1, 1))}); }), kMessage);
    // A stale key is no failure.
    EXPECT_EQ(fault_text([&] { model.remove_face(square.face_keys[0]); }), "no fault");
}

TEST(ModelEdits, WritableEdgeRecords) {
    RegisteredPolyhedron square = registered_square();
    Model& model = square.model;
    const EdgeKey edge = square.edges.at({1, 2});
    // Builds the index first; otherwise the check that writing drops it would pass without proving
    // anything.
    model.dart_index();
    model.edge_attr_mut(edge).curve = line_between({5, 0, 0}, {6, 0, 0});
    EXPECT_FALSE(model.dart_index_is_built());
    EXPECT_EQ(model.edges().get(edge)->curve, line_between({5, 0, 0}, {6, 0, 0}));
    // An unknown key faults here, whereas the remove calls answer it with an empty result.
    EXPECT_EQ(fault_text([&] { model.edge_attr_mut(EdgeKey(9, 1)); }), "edge attribute should be in the map");
}

}  // namespace
}  // namespace tolm
