// Transaction: the open edit of a model, its snapshot and the events recorded
// since, with the replacement walks over them. Opening, commit and rollback are
// Model methods (transaction.cpp); the reconciliation the commit runs is in
// reconciliation.h.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "tolm/model/events.h"
#include "tolm/model/model.h"
#include "tolm/model/shared_model.h"

namespace tolm {

// The position of the first Created or Copied event of each entity. A copy or
// a build numbers the keys of each kind from its store's start, so most keys
// sit in one array per kind, indexed by the key's slot: one read, where a hash
// table would miss the cache once its entries outgrow it. A key far beyond the
// others of its kind (an edit of a large model), or a second version of a
// slot, goes to the table, so memory stays in proportion to the entries.
class CreationPositions {
public:
    // Keeps the first position given for a key.
    void try_emplace(const EntityKey& key, std::size_t position);
    std::optional<std::size_t> find(const EntityKey& key) const;

private:
    struct Slot {
        std::uint32_t version = 0;
        std::uint32_t position = kNone;
    };
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    static constexpr std::size_t kKinds = 6;

    std::array<std::vector<Slot>, kKinds> by_slot_;
    std::array<std::size_t, kKinds> held_{};  // entries in each array
    absl::flat_hash_map<EntityKey, std::size_t> others_;
};

class Transaction {
public:
    explicit Transaction(Model snapshot) : snapshot_(std::move(snapshot)) {}
    // A snapshot that a shared model already holds: the edited model was
    // copied from it, and nothing is copied again.
    explicit Transaction(SharedModel snapshot) : snapshot_(std::move(snapshot)) {}

    const Model& snapshot() const;
    std::span<const ModelEvent> events() const { return events_; }
    // Isolated darts the edit has deleted but not yet removed from the map
    // (Model::retire_isolated_darts); the commit removes them first.
    std::span<const Dart> retired_darts() const { return retired_darts_; }

    void record(ModelEvent event);
    // Room for `count` more events.
    void reserve(std::size_t count);

    // The survivor of the first Replaced event that removes `removed`.
    std::optional<EntityKey> first_survivor_of(const EntityKey& removed) const;
    // Whether some Replaced event removes an entity, and whether one removes
    // this one.
    bool replaces_any() const { return !first_replacement_.empty(); }
    bool replaces(const EntityKey& removed) const { return first_replacement_.contains(removed); }
    // The position of the first Created or Copied event naming the entity.
    std::optional<std::size_t> creation_position(const EntityKey& entity) const;

    // Follows the first replacement of each key to its survivor until none
    // applies; a cycle ends at the first key met twice.
    EntityKey final_survivor(EntityKey key) const;
    // The same walk, except that a cycle ends at the last key before it closes.
    EntityKey resolve_replacement(EntityKey key) const;

    // Whether the model has no open transaction and a state a commit accepted,
    // at most its geometry rewritten since through vertex_point_mut,
    // edge_curve_mut and face_surface_mut (no check of a commit reads
    // geometry): a commit would then find nothing to check or change.
    static bool holds_accepted_state(const Model& model);
    // What Model::begin_transaction() and commit() do for such a state, with
    // no transaction and so no snapshot, which no check would read and no
    // failure restore: the revision moves on and the dart index is built. Any
    // other state is a broken invariant ("only an accepted state commits
    // without a transaction").
    static void commit_accepted_state(Model& model);

private:
    friend class Model;

    // The state to put back, taken by value: a shared snapshot is copied then.
    Model take_snapshot();

    std::variant<Model, SharedModel> snapshot_;
    std::vector<ModelEvent> events_;
    // Positions of the first events of interest, so that the walks above cost
    // one probe per step however long the edit.
    absl::flat_hash_map<EntityKey, std::size_t> first_replacement_;
    CreationPositions first_creation_;
    std::vector<Dart> retired_darts_;
};

// The commit's registration check, shared with the loading of stored models:
// every face loop's seed has a registered profile and every solid shell a
// registered sheet. A seed beyond the map has neither.
EditResult<void> check_registrations(const Model& model);
// The same, reading the profile chains the caller has walked already.
EditResult<void> check_registrations(const Model& model, const ProfileChains& chains);

}  // namespace tolm
