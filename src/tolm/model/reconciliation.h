// The reconciliation a commit runs on an edited model: the declared merges, one
// identity per cell and kind (collision components), orphan profiles and the
// survivor check (reconciliation.cpp), and the assignment of attribute data
// along the lineage plan (attribute_data.cpp). The commit that calls them is in
// transaction.cpp.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tolm/model/dart_index.h"
#include "tolm/model/errors.h"
#include "tolm/model/events.h"
#include "tolm/model/keys.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

class Transaction;

using EntityKeySet = absl::flat_hash_set<EntityKey>;

// The position of the event that first created or copied each entity (which the
// transaction keeps as it records them), and the later ordinals of records no
// event announced.
class CreationOrder {
public:
    explicit CreationOrder(const Transaction& transaction) : transaction_(&transaction) {}

    std::optional<std::uint64_t> find(const EntityKey& key) const;
    bool contains(const EntityKey& key) const { return find(key).has_value(); }
    // Gives a record that no event announced the next ordinal after every event
    // and every earlier such record.
    void add_unannounced(const EntityKey& key);

private:
    const Transaction* transaction_;
    absl::flat_hash_map<EntityKey, std::uint64_t> unannounced_;
};

// removed → survivor, one entry per Replaced event (a later event for the same
// removed key replaces the entry). Entries keep the order they were first made
// in, so every walk over the map is the same from run to run.
class ReplacementMap {
public:
    void set(EntityKey removed, EntityKey survivor);

    bool empty() const { return entries_.empty(); }
    const EntityKey* survivor_of(const EntityKey& removed) const;
    // (removed, survivor) in first-entered order.
    std::span<const std::pair<EntityKey, EntityKey>> entries() const { return entries_; }

    // From `key`, while the current key is itself removed, its survivor. Merges
    // among entities that are gone by the commit are not checked, so they may
    // merge a key into itself or form a cycle: the walk keeps the keys it has
    // passed and stops at the first key met again.
    EntityKey final_survivor(EntityKey key) const;

private:
    std::vector<std::pair<EntityKey, EntityKey>> entries_;
    absl::flat_hash_map<EntityKey, std::size_t> position_;
    // Final survivors of walks that ended without a repeat; a walk into a cycle
    // ends at a key that depends on where it entered, so it is not remembered.
    mutable absl::flat_hash_map<EntityKey, EntityKey> settled_;
};

// Records of one kind linked by a shared cell dart: at least two members.
struct CollisionComponent {
    Dart representative;  // the smallest dart that two or more members list
    std::vector<EntityKey> keys;

    friend bool operator==(const CollisionComponent&, const CollisionComponent&) = default;
};

// One record's key and the cell darts it names (repeats kept). Most records
// name one dart, which stays inline.
struct RecordCells {
    EntityKey key;
    absl::InlinedVector<Dart, 1> darts;
};

// The groups of records that share a cell dart, in increasing representative
// order; records that share nothing are in no component.
std::vector<CollisionComponent> collision_components(std::span<const RecordCells> table);

// Carries out the declared merges, keeps one identity per cell and kind
// (the single pre-existing one, else the one created first), deletes profiles
// whose edge has no record, and checks that every declared merge's final
// survivor is still live or exempt. Returns the profiles deleted as orphans.
// `vertex_cells`, `face_cells` and `volume_cells` number the 0-, 2- and
// 3-cells of the edited map and are left filled for the commit, which reads
// the same cells after (reconciliation changes records, not the map).
EditResult<EntityKeySet> reconcile_identities(Model& edited, const Model& snapshot,
                                              std::span<const ModelEvent> events, const CreationOrder& order,
                                              const ReplacementMap& replacements, CellRepresentatives& vertex_cells,
                                              CellRepresentatives& face_cells, CellRepresentatives& volume_cells);

// The first cell that two records of one kind name, in the kind order and by
// the cells reconciliation reads, as the error a commit gives when all of them
// existed before its edit; nothing when every cell has at most one record of
// each kind. A stored model is checked with it, since no commit leaves two.
// Each profile chain and sheet is walked once, however many records name it.
std::optional<EditError> first_record_collision(const Model& model);

// The numberings a caller keeps for its own later checks, which the collision
// check reads instead of numbering the cells and walking the chains again.
struct CollisionNumberings {
    CellRepresentatives& vertex_cells;
    CellRepresentatives& edge_cells;
    CellRepresentatives& face_cells;
    CellRepresentatives& volume_cells;
    const ProfileChains& profile_chains;
};
std::optional<EditError> first_record_collision(const Model& model, CollisionNumberings numberings);

// Marks the attribute data of every entity the plan creates as present, after
// checking that every entity the plan reads carries its own. A violation is a
// broken invariant of the commit.
void commit_assign_attribute_data(Model& live, const Model& snapshot, std::vector<ModelEvent> plan);
// The same for one entry of the plan, for a commit that hands the entries over
// as it makes them; the caller drops the live model's caches first.
void assign_attribute_data(Model& live, const Model& snapshot, const ModelEvent& planned);

}  // namespace tolm
