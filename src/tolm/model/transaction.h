// Transaction: the open edit of a model, its snapshot and the events recorded
// since, with the replacement walks over them. Opening, commit and rollback are
// Model methods (transaction.cpp); the reconciliation the commit runs is in
// reconciliation.h.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "tolm/model/events.h"
#include "tolm/model/model.h"
#include "tolm/model/shared_model.h"

namespace tolm {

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

    // The survivor of the first Replaced event that removes `removed`.
    std::optional<EntityKey> first_survivor_of(const EntityKey& removed) const;
    // The position of the first Created or Copied event naming the entity.
    std::optional<std::size_t> creation_position(const EntityKey& entity) const;

    // Follows the first replacement of each key to its survivor until none
    // applies; a cycle ends at the first key met twice.
    EntityKey final_survivor(EntityKey key) const;
    // The same walk, except that a cycle ends at the last key before it closes.
    EntityKey resolve_replacement(EntityKey key) const;

private:
    friend class Model;

    // The state to put back, taken by value: a shared snapshot is copied then.
    Model take_snapshot();

    std::variant<Model, SharedModel> snapshot_;
    std::vector<ModelEvent> events_;
    // Positions of the first events of interest, so that the walks above cost
    // one probe per step however long the edit.
    absl::flat_hash_map<EntityKey, std::size_t> first_replacement_;
    absl::flat_hash_map<EntityKey, std::size_t> first_creation_;
    std::vector<Dart> retired_darts_;
};

// The commit's registration check, shared with the loading of stored models:
// every face loop's seed has a registered profile and every solid shell a
// registered sheet. A seed beyond the map has neither.
EditResult<void> check_registrations(const Model& model);
// The same, reading the profile chains the caller has walked already.
EditResult<void> check_registrations(const Model& model, const ProfileChains& chains);

}  // namespace tolm
