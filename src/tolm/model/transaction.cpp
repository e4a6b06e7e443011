// Edit transactions: opening one on a snapshot, the commit (map validation,
// registrations, lineage and merge checks, reconciliation, explained removals,
// embedding and occupancy checks, attribute data, new revision) and rollback.
// Reconciliation and attribute assignment are in reconciliation.h.
#include "tolm/model/transaction.h"

#include "tolm/model/views/face.h"

#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "tolm/base/fault.h"
#include "tolm/model/isolation.h"
#include "tolm/model/realization.h"
#include "tolm/model/reconciliation.h"

namespace tolm {

void Model::begin_transaction() {
    // An open transaction is dropped with its snapshot; its changes stay in the
    // model and so in the new snapshot.
    transaction_ = std::make_unique<Transaction>(snapshot());
}

void Model::begin_transaction_on_copy_of(const SharedModel& original) {
    const Model& source = original.model();
    // A cheap guard against a snapshot that is not this model's state: the
    // caller copied this model from it just before.
    if (source.revision() != revision() || source.topology().dart_count() != topology().dart_count() ||
        source.faces().size() != faces().size() || source.edges().size() != edges().size()) {
        fault("a shared snapshot must be the state the model was copied from");
    }
    transaction_ = std::make_unique<Transaction>(original);
}

const Model& Transaction::snapshot() const {
    if (const Model* owned = std::get_if<Model>(&snapshot_)) return *owned;
    return std::get<SharedModel>(snapshot_).model();
}

Model Transaction::take_snapshot() {
    if (Model* owned = std::get_if<Model>(&snapshot_)) return std::move(*owned);
    return std::get<SharedModel>(snapshot_).model().snapshot();
}

void Model::restore(Model snapshot) {
    state_ = std::move(snapshot.state_);
    invalidate_caches();
}

void Model::rollback() {
    if (!transaction_) return;
    std::unique_ptr<Transaction> transaction = std::move(transaction_);
    restore(transaction->take_snapshot());
}

bool Transaction::holds_accepted_state(const Model& model) {
    return model.transaction_ == nullptr && model.state_as_committed_;
}

void Transaction::commit_accepted_state(Model& model) {
    if (!holds_accepted_state(model)) fault("only an accepted state commits without a transaction");
#ifndef NDEBUG
    // The commit this stands for must accept the state as it stands: a full
    // one, over a copy, finds nothing to refuse and moves no vertex dart.
    {
        Model checked = model.snapshot();
        checked.state_as_committed_ = false;
        checked.begin_transaction();
        if (auto committed = checked.commit(); !committed) {
            fault("an accepted state should pass a full commit: " + committed.error().diagnostic_text());
        }
        for (const auto& [key, vertex] : model.vertices()) {
            const VertexAttr* after = checked.vertices().get(key);
            if (after == nullptr || after->dart != vertex.dart) {
                fault("a full commit of an accepted state should keep vertex " + key.describe() + " as it is");
            }
        }
    }
#endif
    // As Model::commit_checked and the commit's path for an unchanged state.
    model.record_holders_.reset();
    model.dart_index();
    model.state_.revision += 1;
    model.realization_cache_.reset();
}

EditResult<void> Model::commit() { return commit_checked(true); }

EditResult<void> Model::commit_fresh_build() {
    if (!transaction_) fault("an active transaction must exist while committing");
    const State& before = transaction_->snapshot().state_;
    const bool fresh = before.topology.dart_count() == 0 && before.vertices.empty() && before.edges.empty() &&
                       before.profiles.empty() && before.faces.empty() && before.sheets.empty() &&
                       before.solids.empty() && before.embedding.empty();
    return commit_checked(!fresh);
}

EditResult<void> Model::commit_checked(bool checks) {
    if (!transaction_) fault("an active transaction must exist while committing");
    // The commit writes records in place (vertex darts, renumbered darts).
    record_holders_.reset();
    // Darts an edit retired are removed before anything is checked, so that
    // the committed numbering is that of removing them edit by edit.
    if (!transaction_->retired_darts().empty()) {
        try {
            remove_retired_darts();
        } catch (...) {
            std::unique_ptr<Transaction> failed = std::move(transaction_);
            restore(failed->take_snapshot());
            throw;
        }
    }
    std::unique_ptr<Transaction> transaction = std::move(transaction_);
    // An index that settled ties by the transaction's events is not the
    // committed model's; one that met no tie, built before the transaction
    // opened or during it with nothing changed since, is.
    if (const DartIndex* index = dart_index_.peek(); index != nullptr && index->settled_by_transaction()) {
        dart_index_.reset();
    }
    // Every commit is all or nothing: a failed check, and equally a broken
    // invariant met after the commit has begun changing the model in place,
    // leave exactly the model the transaction opened on.
    try {
        auto result = commit_open(*transaction, checks);
        if (!result) restore(transaction->take_snapshot());
        return result;
    } catch (...) {
        restore(transaction->take_snapshot());
        throw;
    }
}

bool Model::accept_copy_into_empty_model() {
    if (!transaction_) fault("an active transaction must exist while committing");
    const Transaction& transaction = *transaction_;
    const Model& snapshot = transaction.snapshot();
    const State& before = snapshot.state_;
    if (before.topology.dart_count() != 0 || !before.vertices.empty() || !before.edges.empty() ||
        !before.profiles.empty() || !before.faces.empty() || !before.sheets.empty() || !before.solids.empty() ||
        !before.embedding.empty() || !transaction.retired_darts().empty()) {
        return false;
    }
    // Only copies, whose lineage names their sources, each of which must exist
    // as the commit's lineage check asks: live here, or created in the edit
    // (the snapshot is empty).
    const std::span<const ModelEvent> events = transaction.events();
    std::optional<absl::flat_hash_set<EntityKey>> created;
    for (const ModelEvent& event : events) {
        if (event.is<ModelEvent::Copied>()) continue;
        const auto* c = event.get_if<ModelEvent::Created>();
        if (c == nullptr) return false;
        const auto* merged = c->lineage.get_if<Lineage::Merged>();
        if (merged == nullptr) return false;
        for (const EntityKey& source : merged->sources) {
            if (contains_entity(source)) continue;
            if (!created) {
                created.emplace();
                for (const ModelEvent& e : events) {
                    if (const auto* made = e.get_if<ModelEvent::Created>()) created->insert(made->entity);
                }
            }
            if (!created->contains(source)) return false;
        }
    }

    // Nothing for reconciliation to delete or walk.
    if (!holds_one_record_per_cell(*this)) return false;
    const GMap& map = state_.topology;

    // What the commit then does: every vertex on the smallest dart of its
    // 0-cell, the created records given their data, the revision moved on.
    std::unique_ptr<Transaction> closed = std::move(transaction_);
    {
        CellRepresentatives vertex_cells(map, Dim::Zero);
        for (auto [key, vertex] : state_.vertices) vertex.dart = vertex_cells.of(vertex.dart);
    }
    for (const ModelEvent& event : closed->events()) {
        const auto* c = event.get_if<ModelEvent::Created>();
        if (c == nullptr) continue;
        const EntityKey& entity = c->entity;
        auto assign = [](auto& store, auto key) {
            if (auto* record = store.get(key)) record->data = AttributeData{};
        };
        if (const auto* k = entity.get_if<VertexKey>()) assign(state_.vertices, *k);
        if (const auto* k = entity.get_if<EdgeKey>()) assign(state_.edges, *k);
        if (const auto* k = entity.get_if<ProfileKey>()) assign(state_.profiles, *k);
        if (const auto* k = entity.get_if<FaceKey>()) assign(state_.faces, *k);
    }
    invalidate_caches();
    state_.revision = closed->snapshot().revision() + 1;
    state_as_committed_ = true;
    return true;
}

void Model::adopt_exact_copy(DartIndex index) {
    if (!transaction_ || !transaction_->events().empty() || !transaction_->retired_darts().empty()) {
        fault("an exact copy is adopted in a transaction that recorded nothing");
    }
    const State& before = transaction_->snapshot().state_;
    if (before.topology.dart_count() != 0 || !before.vertices.empty() || !before.edges.empty() ||
        !before.profiles.empty() || !before.faces.empty() || !before.sheets.empty() || !before.solids.empty() ||
        !before.embedding.empty()) {
        fault("an exact copy is adopted by a model that was empty");
    }
    invalidate_caches();
    dart_index_.put(std::make_unique<const DartIndex>(std::move(index)));
    state_as_committed_ = true;
}

namespace {

// For each entity created in the edit, the single source it was last made
// `From`. Entities made from nothing, from a merge or by copying have no source,
// which is what an absent entry says, so they get none.
using LineageSources = absl::flat_hash_map<EntityKey, EntityKey>;

// The pre-existing entity (live in the snapshot) that `key` descends from along
// single-source lineages, or nothing.
std::optional<EntityKey> pre_existing_ancestor(const Model& snapshot, const LineageSources& sources, EntityKey key) {
    // Most keys end the walk at once: pre-existing, or made from no single
    // source. Only a longer walk needs the keys it has passed.
    if (snapshot.contains_entity(key)) return key;
    const auto first = sources.find(key);
    if (first == sources.end()) return std::nullopt;
    absl::flat_hash_set<EntityKey> visited{key};
    key = first->second;
    while (true) {
        if (snapshot.contains_entity(key)) return key;
        if (!visited.insert(key).second) return std::nullopt;
        const auto it = sources.find(key);
        if (it == sources.end()) return std::nullopt;
        key = it->second;
    }
}

// One event rewritten in terms of the snapshot's entities, for the
// attribute-data pass: its entry in the lineage plan, or nothing.
std::optional<ModelEvent> lineage_plan_entry(const Model& edited, const Model& snapshot, const ModelEvent& event,
                                             const LineageSources& sources, const ReplacementMap& replacements) {
    if (const auto* created = event.get_if<ModelEvent::Created>()) {
        if (!edited.contains_entity(created->entity)) return std::nullopt;
        Lineage lineage = Lineage::fresh();
        if (const auto* from = created->lineage.get_if<Lineage::From>()) {
            if (auto ancestor = pre_existing_ancestor(snapshot, sources, from->source)) {
                lineage = Lineage::from(*ancestor);
            }
        } else if (const auto* merged = created->lineage.get_if<Lineage::Merged>()) {
            std::vector<EntityKey> ancestors;
            for (const EntityKey& source : merged->sources) {
                if (auto ancestor = pre_existing_ancestor(snapshot, sources, source)) ancestors.push_back(*ancestor);
            }
            if (!ancestors.empty()) lineage = Lineage::merged(std::move(ancestors));
        }
        return ModelEvent::Created{std::move(lineage), created->entity};
    }
    if (const auto* merge = event.get_if<ModelEvent::Replaced>()) {
        const EntityKey last = replacements.final_survivor(merge->survivor);
        if (snapshot.contains_entity(merge->removed) && edited.contains_entity(last)) {
            return ModelEvent::Replaced{last, merge->removed};
        }
        return std::nullopt;
    }
    if (const auto* removed = event.get_if<ModelEvent::Removed>()) {
        if (snapshot.contains_entity(removed->entity)) return event;
    }
    return std::nullopt;
}

// Lineage sources must exist somewhere; merges that still name a live entity
// must name two live, different entities, and remove each entity once.
EditResult<std::vector<std::pair<EntityKey, EntityKey>>> check_lineage(const Model& edited, const Model& snapshot,
                                                                      std::span<const ModelEvent> events) {
    // The entities of Created events, gathered only when a source is live in
    // neither model, which few edits have.
    std::optional<EntityKeySet> created;
    auto source_exists = [&](const EntityKey& k) {
        if (edited.contains_entity(k) || snapshot.contains_entity(k)) return true;
        if (!created) {
            created.emplace();
            for (const ModelEvent& event : events) {
                if (const auto* c = event.get_if<ModelEvent::Created>()) created->insert(c->entity);
            }
        }
        return created->contains(k);
    };
    std::vector<std::pair<EntityKey, EntityKey>> merges;  // (removed, survivor) in event order
    EntityKeySet merged_away;
    for (const ModelEvent& event : events) {
        if (const auto* c = event.get_if<ModelEvent::Created>()) {
            if (const auto* from = c->lineage.get_if<Lineage::From>()) {
                if (!source_exists(from->source)) {
                    return std::unexpected(EditError::MissingLineageAttribute{from->source});
                }
            } else if (const auto* merged = c->lineage.get_if<Lineage::Merged>()) {
                for (const EntityKey& k : merged->sources) {
                    if (!source_exists(k)) return std::unexpected(EditError::MissingLineageAttribute{k});
                }
            }
        } else if (const auto* r = event.get_if<ModelEvent::Replaced>()) {
            const bool survivor_live = edited.contains_entity(r->survivor);
            const bool removed_live = edited.contains_entity(r->removed);
            if (!survivor_live && !removed_live) continue;
            if (!survivor_live) return std::unexpected(EditError::MissingLineageAttribute{r->survivor});
            if (!removed_live) return std::unexpected(EditError::MissingLineageAttribute{r->removed});
            if (r->survivor == r->removed) return std::unexpected(EditError::InvalidMerge{r->survivor, r->removed});
            if (!merged_away.insert(r->removed).second) return std::unexpected(EditError::RepeatedMerge{r->removed});
            merges.emplace_back(r->removed, r->survivor);
        }
    }
    return merges;
}

// Following the accepted merges from any removed entity must never come back to
// a key already passed. Walks that ended cleanly are remembered: a later walk
// that reaches one of their keys cannot close a cycle.
EditResult<void> check_merge_cycles(std::span<const std::pair<EntityKey, EntityKey>> merges) {
    absl::flat_hash_map<EntityKey, EntityKey> survivor_of;
    for (const auto& [removed, survivor] : merges) survivor_of.emplace(removed, survivor);
    EntityKeySet cleared;
    for (const auto& [removed, survivor] : merges) {
        EntityKeySet passed;
        EntityKey current = removed;
        while (!cleared.contains(current)) {
            const auto it = survivor_of.find(current);
            if (it == survivor_of.end()) break;
            if (!passed.insert(current).second) return std::unexpected(EditError::MergeCycle{current});
            current = it->second;
        }
        cleared.insert(passed.begin(), passed.end());
    }
    return {};
}

}  // namespace

namespace {

// `given` is the caller's profile chains, or nothing.
EditResult<void> check_registrations_with(const Model& model, const ProfileChains* given) {
    const GMap& map = model.topology();
    // A seed that is itself a profile's dart, or a shell dart that is itself a
    // sheet's root, is registered without building the dart index: a profile's
    // component and a sheet's darts always hold the dart they were found from.
    absl::flat_hash_set<Dart> profile_darts, sheet_roots;
    if (!model.faces().empty()) {
        profile_darts.reserve(model.profiles().size());
        for (const auto& [key, profile] : model.profiles()) profile_darts.insert(profile.dart);
    }
    if (!model.solids().empty()) {
        for (const auto& [key, sheet] : model.sheets()) sheet_roots.insert(sheet.root);
    }
    // Any other seed asks the dart index. The commit builds the index at its
    // end in any case, and keeps one built here unless reconciliation deletes
    // a record: building it now costs one build, where the profile part alone
    // would be built twice.
    auto registered = [&](Dart seed) {
        if (profile_darts.contains(seed)) return true;
        if (given != nullptr) return given->profile_at_dart(model, seed).has_value();
        return model.profile_key_at_dart(seed).has_value();
    };
    for (const auto& [key, face] : model.faces()) {
        const auto* loops = face.boundary.loops();
        if (loops == nullptr) continue;
        auto check = [&](Dart seed) -> EditResult<void> {
            if (!map.contains(seed) || !registered(seed)) {
                return std::unexpected(EditError::MissingProfileRegistration{key, seed});
            }
            return {};
        };
        // The first Outer loop, then every loop that is not Outer.
        const auto outer = std::find_if(loops->begin(), loops->end(), [](const auto& l) { return l.is_outer(); });
        if (outer != loops->end()) {
            if (auto r = check(outer->seed); !r) return r;
        }
        for (const LoopDefinition& loop : *loops) {
            if (loop.is_outer()) continue;
            if (auto r = check(loop.seed); !r) return r;
        }
    }
    for (const auto& [key, solid] : model.solids()) {
        auto check = [&](Dart shell) -> EditResult<void> {
            if (!map.contains(shell) || (!sheet_roots.contains(shell) && !model.sheet_key_of_dart(shell))) {
                return std::unexpected(EditError::MissingSheetRegistration{key, shell});
            }
            return {};
        };
        if (auto r = check(solid.outer_shell); !r) return r;
        for (Dart shell : solid.inner_shell_darts()) {
            if (auto r = check(shell); !r) return r;
        }
    }
    return {};
}

}  // namespace

EditResult<void> check_registrations(const Model& model) { return check_registrations_with(model, nullptr); }

EditResult<void> check_registrations(const Model& model, const ProfileChains& chains) {
    return check_registrations_with(model, &chains);
}

EditResult<void> Model::commit_open(Transaction& transaction, bool checks) {
    const Model& snapshot = transaction.snapshot();
    const std::span<const ModelEvent> events = transaction.events_;

    // Nothing changed since a commit accepted this very state, and no event
    // asks for anything: every check would pass as it did then (that commit
    // left each cell with one record of a kind, every vertex on its smallest
    // dart and every record's data assigned), and nothing would be touched.
    if (state_as_committed_ && events.empty()) {
        dart_index();
        state_.revision = snapshot.revision() + 1;
        realization_cache_.reset();
        return {};
    }

    if (checks) {
        if (auto valid = state_.topology.validate(); !valid) {
            return std::unexpected(EditError::InvalidTopology{valid.error()});
        }
        if (auto r = check_registrations(*this); !r) return r;
        auto merges = check_lineage(*this, snapshot, events);
        if (!merges) return std::unexpected(merges.error());
        if (auto r = check_merge_cycles(*merges); !r) return r;
    }

    // The creation order is the transaction's own record of where each entity
    // was first created or copied.
    LineageSources sources;
    CreationOrder order(transaction);
    ReplacementMap replacements;
    for (const ModelEvent& event : events) {
        if (const auto* c = event.get_if<ModelEvent::Created>()) {
            if (const auto* from = c->lineage.get_if<Lineage::From>()) sources.insert_or_assign(c->entity, from->source);
        } else if (const auto* r = event.get_if<ModelEvent::Replaced>()) {
            replacements.set(r->removed, r->survivor);
        }
    }
    // A fresh build declares no merge or removal and makes its records one to
    // a cell: reconciliation would find nothing to merge, delete or order.
    const bool reconcile = checks || std::any_of(events.begin(), events.end(), [](const ModelEvent& event) {
                               return event.is<ModelEvent::Replaced>() || event.is<ModelEvent::Removed>();
                           });
    // Records no event announced count as created after every event, with no
    // lineage source.
    if (reconcile) {
        for_each_entity_key([&](const EntityKey& key) {
            if (!snapshot.contains_entity(key) && !order.contains(key)) order.add_unannounced(key);
        });
    }

    // The vertex 0-cells that reconciliation numbers serve the vertex darts below.
    CellRepresentatives vertex_cells(state_.topology, Dim::Zero);
    // The 2- and 3-cells it numbers serve the occupancy check below: the map
    // does not change in between.
    CellRepresentatives face_cells(state_.topology, Dim::Two), volume_cells(state_.topology, Dim::Three);
    auto consumed = reconcile ? reconcile_identities(*this, snapshot, events, order, replacements, vertex_cells,
                                                     face_cells, volume_cells)
                              : EditResult<EntityKeySet>();
    if (!consumed) return std::unexpected(consumed.error());

    // From here on nothing changes what the dart index reads: a vertex dart moves
    // within its own 0-cell and attribute data is no part of the index. An index
    // still built now describes the committed model and is kept, not rebuilt.
    std::unique_ptr<const DartIndex> index = dart_index_.take();

    // Every vertex names the smallest dart of its 0-cell; a dart beyond the map
    // is left for the embedding check to report.
    {
        std::vector<std::pair<VertexKey, Dart>> representatives;
        representatives.reserve(state_.vertices.size());
        // Without reconciliation nothing else asks for the 0-cells' numbers:
        // a fresh build's vertices each walk their own small cell instead of
        // the map being numbered for them.
        for (const auto& [key, vertex] : state_.vertices) {
            if (state_.topology.contains(vertex.dart)) {
                representatives.emplace_back(key, reconcile ? vertex_cells.of(vertex.dart)
                                                            : state_.topology.cell_representative(vertex.dart, Dim::Zero));
            }
        }
        // The numbering is not needed again; its memory is, by the checks below.
        vertex_cells = CellRepresentatives(state_.topology, Dim::Zero);
        // The labelling stays: a vertex seeds the 0-cell it names, and its new
        // dart lies in the same cell, so every label stays as it was. The
        // embedding check below reads it, and the index build after it.
        realization_cache_.reset();
        for (const auto& [key, dart] : representatives) {
            VertexAttr* vertex = state_.vertices.get(key);
            if (vertex == nullptr) fault("vertex key should be in map");
            vertex->dart = dart;
        }
    }

    EntityKeySet declared;
    for (const ModelEvent& event : events) {
        if (const auto* r = event.get_if<ModelEvent::Replaced>()) declared.insert(r->removed);
        if (const auto* r = event.get_if<ModelEvent::Removed>()) declared.insert(r->entity);
    }
    std::optional<EntityKey> unexplained;  // the first, in kind then slot order
    snapshot.for_each_entity_key([&](const EntityKey& key) {
        if (!unexplained && !contains_entity(key) && !declared.contains(key) && !consumed->contains(key)) {
            unexplained = key;
        }
    });
    if (unexplained) return std::unexpected(EditError::UnexplainedRemoval{*unexplained});

    // A patched labelling serves the edits; the check builds its own.
    if (labelling_patched_) {
        labelling_.reset();
        labelling_patched_ = false;
    }
    if (checks) {
        if (auto r = check_embedding(); !r) return std::unexpected(EditError::InvalidEmbedding{r.error()});
        if (auto r = check_cell_occupancy(face_cells, volume_cells); !r) {
            return std::unexpected(EditError::InvalidCellOccupancy{r.error()});
        }
        // What a model load refuses, a commit refuses too: every face walks, every
        // boundary dart runs along an edge, every seed is on its own loop.
        if (auto r = check_face_boundaries(*this); !r) return r;
    }

    // The lineage plan goes to the attribute pass entry by entry, in event order,
    // as it is made: the pass changes only attribute data, which no entry reads,
    // and neither the labelling nor the dart index does.
    realization_cache_.reset();
    for (const ModelEvent& event : events) {
        if (auto planned = lineage_plan_entry(*this, snapshot, event, sources, replacements)) {
            assign_attribute_data(*this, snapshot, *planned);
        }
    }
    if (index) {
        dart_index_.put(std::move(index));
    } else {
        dart_index();
    }
    state_.revision = snapshot.revision() + 1;
    realization_cache_.reset();
    state_as_committed_ = true;
    return {};
}

}  // namespace tolm
