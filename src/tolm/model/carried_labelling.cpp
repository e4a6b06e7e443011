#include "tolm/model/carried_labelling.h"

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/model/embedding.h"
#include "tolm/model/model.h"
#include "tolm/model/transaction.h"

namespace tolm {
namespace {

// The owner a created vertex, edge or face is of its own cell.
std::optional<CellOwner> record_owner(const EntityKey& key) {
    if (const auto* v = key.get_if<VertexKey>()) return CellOwner(*v);
    if (const auto* e = key.get_if<EdgeKey>()) return CellOwner(*e);
    if (const auto* f = key.get_if<FaceKey>()) return CellOwner(*f);
    return std::nullopt;
}

// The seed a build labels the owner's own cell from, when the owner is a
// vertex, edge or face record.
std::optional<Dart> own_seed(const Model& model, const CellOwner& owner) {
    if (const auto* v = owner.get_if<VertexKey>()) {
        const VertexAttr* record = model.vertices().get(*v);
        return record != nullptr ? std::optional<Dart>(record->dart) : std::nullopt;
    }
    if (const auto* e = owner.get_if<EdgeKey>()) {
        const EdgeAttr* record = model.edges().get(*e);
        return record != nullptr ? std::optional<Dart>(record->dart) : std::nullopt;
    }
    if (const auto* f = owner.get_if<FaceKey>()) {
        const FaceAttr* record = model.faces().get(*f);
        return record != nullptr ? std::optional<Dart>(record->first_seed()) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

CarriedLabelling::CarriedLabelling(Model& model) {
    // An edit that looks records up before it changes the map reads the dart
    // index, whose build reads the labelling: with no index built the
    // labelling is left where that build finds it.
    const bool carried = model.transaction() != nullptr && model.labelling_is_built() && model.dart_index_is_built() &&
                         model.topology().free_slots().empty();
    if (!carried) return;
    events_before_ = model.transaction()->events().size();
    darts_before_ = model.topology().dart_count();
    embedding_changes_ = model.embedding().change_count();
    for (Dim d : kAllDims) entries_before_[index_of(d)] = model.embedding().cells_of(d).size();
    labelling_ = model.take_labelling();
    if (labelling_) {
        model.open_vertex_cell_journal();
        journal_ = &model;
    }
}

CarriedLabelling::~CarriedLabelling() {
    if (journal_ != nullptr) static_cast<void>(journal_->close_vertex_cell_journal());
}

void CarriedLabelling::finish(Model& model) {
    if (!labelling_) return;
    std::unique_ptr<Labelling> labelling = std::move(labelling_);
    journal_ = nullptr;
    const std::vector<Dart> cleared = model.close_vertex_cell_journal();
    const GMap& map = model.topology();
    const Transaction* transaction = model.transaction();
    const bool grown = transaction != nullptr && transaction->events().size() >= events_before_ &&
                       map.dart_count() >= darts_before_ && map.free_slots().empty();
    if (!grown) return;
    // Every change of the Embedding must be an entry on a new dart, each of
    // which took one: an edit that handed old cells to other owners is not
    // followed, the labels of their old darts staying the old owners'.
    std::uint64_t fresh_entries = 0;
    std::vector<SeededOwner> seeds;
    std::vector<Labelling::ReopenedCell> reopened;
    for (Dim d : kAllDims) {
        const Embedding::CellMap& cells = model.embedding().cells_of(d);
        std::size_t fresh_here = 0;
        for (auto it = cells.lower_bound(Dart(darts_before_)); it != cells.end(); ++it) {
            ++fresh_entries;
            ++fresh_here;
            // A cell the Embedding gives away from a new dart (the vertex cell
            // of a closed edge with no vertex) may have taken old darts from
            // another such cell: a ring's cell takes the end of the cut it is
            // moved to. It is labelled afresh, as a created record's cell is.
            reopened.push_back({d, it->first});
        }
        // Besides the new entries, only the cleared vertex entries may have
        // gone: with the change count below, no old entry was replaced or
        // handed over.
        const std::size_t cleared_here = d == Dim::Zero ? cleared.size() : 0;
        if (cells.size() + cleared_here != entries_before_[index_of(d)] + fresh_here) return;
    }
    if (model.embedding().change_count() - embedding_changes_ != fresh_entries + cleared.size()) return;
    // A cleared vertex cell is labelled afresh: its darts no longer belong to
    // the edge or face whose entry named them.
    for (Dart x : cleared) {
        if (x.index() >= darts_before_ || !map.contains(x)) return;
        reopened.push_back({Dim::Zero, x});
    }
    for (const ModelEvent& event : transaction->events().subspan(events_before_)) {
        const auto* created = event.get_if<ModelEvent::Created>();
        if (created == nullptr) return;
        // Profiles own no cell; a created sheet or solid is no cut's.
        if (created->entity.is<ProfileKey>()) continue;
        const std::optional<CellOwner> owner = record_owner(created->entity);
        const std::optional<Dart> seed = owner ? own_seed(model, *owner) : std::nullopt;
        if (!seed || !map.contains(*seed)) return;
        seeds.push_back({*seed, *owner});
        reopened.push_back({owner_dimension(*owner), *seed});
    }
    // A reopened cell is labelled from the created records and the new
    // entries alone: an old record whose seed it holds, or an old entry on
    // one of its darts, would claim it in a build.
    for (const Labelling::ReopenedCell& cell : reopened) {
        const std::vector<Dart> darts = map.cell_darts(cell.dart, cell.dim);
        const Embedding::CellMap& entries = model.embedding().cells_of(cell.dim);
        absl::InlinedVector<CellOwner, 2> owners;
        for (Dart x : darts) {
            if (x.index() >= darts_before_) continue;
            if (entries.contains(x)) return;
            const std::optional<CellOwner> owner = labelling->owner_of(cell.dim, x);
            if (!owner || owner_dimension(*owner) != cell.dim) continue;
            if (std::find(owners.begin(), owners.end(), *owner) == owners.end()) owners.push_back(*owner);
        }
        for (const CellOwner& owner : owners) {
            const std::optional<Dart> seed = own_seed(model, owner);
            if (!seed || std::find(darts.begin(), darts.end(), *seed) != darts.end()) return;
        }
    }
    if (!labelling->patch_grown(map, darts_before_, seeds, model.embedding(), reopened)) return;
#ifndef NDEBUG
    const auto fresh = Labelling::build_from(
        map, [&](auto visit) { model.for_each_registered_seed(visit); }, model.embedding());
    if (!fresh) fault("a carried labelling should stand for a model whose labelling builds");
    for (Dim d : kAllDims) {
        for (std::uint64_t i = 0; i < map.dart_count(); ++i) {
            if (labelling->owner_of(d, Dart(i)) != fresh->owner_of(d, Dart(i)))
                fault("a carried labelling should give every dart the owners a build gives");
        }
    }
#endif
    model.put_labelling(std::move(labelling));
}

}  // namespace tolm
