// The map's edits as the model makes them: each drops the derived caches, and
// the edits that touch cell ownership (a cut, clearing a vertex's owners, bulk
// removal) keep the Embedding and the records in step with the map. The map's
// own edits are in topology/gmap.h.
#include "tolm/base/fault.h"
#include "tolm/model/model.h"
#include "tolm/model/transaction.h"

#include <algorithm>

namespace tolm {
namespace {

EditResult<void> as_edit_result(MapEditResult<void> result) {
    if (!result) return std::unexpected(EditError(result.error()));
    return {};
}

}  // namespace

Dart Model::add_dart() {
    invalidate_caches();
    return state_.topology.add_dart();
}

Dart Model::append_darts(std::size_t count) {
    invalidate_caches();
    return state_.topology.append_darts(count);
}

// Link, unlink and sew change nothing when they fail, so the caches survive a
// refused edit.
EditResult<void> Model::link(Dim i, Dart a, Dart b) {
    auto result = state_.topology.link(i, a, b);
    if (result) invalidate_caches();
    return as_edit_result(result);
}

EditResult<void> Model::unlink(Dim i, Dart d) {
    auto result = state_.topology.unlink(i, d);
    if (result) invalidate_caches();
    return as_edit_result(result);
}

EditResult<void> Model::sew(Dim i, Dart first, Dart second) {
    auto result = state_.topology.sew(i, first, second);
    if (result) invalidate_caches();
    return as_edit_result(result);
}

// The splice and the cut keep the steps they made before a failure, so the
// caches go whatever the outcome.
EditResult<void> Model::splice_alpha1(Dart a, Dart b, Dart c) {
    invalidate_caches();
    return as_edit_result(state_.topology.splice_alpha1(a, b, c));
}

EditResult<Dart> Model::insert_cut(FaceKey face, Dart p, Dart q) {
    invalidate_caches();
    auto first = state_.topology.insert_cut(p, q);
    if (!first) return std::unexpected(EditError(first.error()));
    // The new 1-cell lies inside the face, which keeps walking its boundary
    // across it as one loop.
    state_.embedding.insert(Dim::One, *first, CellOwner(face));
    return *first;
}

void Model::clear_vertex_cell_owners(Dart d) {
    invalidate_caches();
    if (state_.embedding.cells_of(Dim::Zero).empty()) return;
    const auto involutions = GMap::cell_involutions(Dim::Zero);
    Orbit walk = state_.topology.orbit(d, involutions);
    const Embedding::CellMap& entries = state_.embedding.cells_of(Dim::Zero);
    while (auto x = walk.next()) {
        if (cleared_vertex_darts_ && entries.contains(*x)) cleared_vertex_darts_->push_back(*x);
        state_.embedding.erase(Dim::Zero, *x);
    }
}

void Model::open_vertex_cell_journal() { cleared_vertex_darts_.emplace(); }

std::vector<Dart> Model::close_vertex_cell_journal() {
    std::vector<Dart> cleared = std::move(cleared_vertex_darts_).value_or(std::vector<Dart>{});
    cleared_vertex_darts_.reset();
    return cleared;
}

void Model::overwrite_alphas(std::span<const AlphaImages> entries) {
    invalidate_caches();
    state_.topology.overwrite_alphas(entries);
}

bool Model::edge_is_cut(Dart d) const {
    const Embedding::CellMap& owners = state_.embedding.cells_of(Dim::One);
    // Most maps have no cut at all; the edge's orbit need not be walked then.
    if (owners.empty()) return false;
    // A labelling that holds gives every dart of a cut its Face or Solid owner in
    // dimension One (only Embedding entries label 1-cells for those owners, and
    // a cell claimed twice would have failed the build): one array read instead
    // of a search per dart of the edge.
    // The label is read as a number, the owner only for a labelled dart:
    // walks round a vertex that many cuts leave ask this at every step.
    if (const auto* built = labelling_.peek(); built != nullptr && built->has_value()) {
        checked_index(state_.topology.dart_count(), d.index());
        const Labelling& labelling = **built;
        const std::uint32_t label = labelling.label_of(Dim::One, d);
        if (label == 0) return false;
        const CellOwner& owner = labelling.owner_at(label);
        return owner.is<FaceKey>() || owner.is<SolidKey>();
    }
    const auto cut_entry = [&](Dart x) {
        const auto it = owners.find(x);
        return it != owners.end() && (it->second.is<FaceKey>() || it->second.is<SolidKey>());
    };
    // An edge that no volume link touches has a cell of the dart, its alpha0
    // and alpha2 images and the image of both: read without a walk or a set,
    // once the four are seen to close up (an edit in progress may leave them
    // open, and the walk decides then).
    const GMap& map = state_.topology;
    checked_index(map.dart_count(), d.index());
    const Dart a = map.alpha(Dim::Zero, d), b = map.alpha(Dim::Two, d), c = map.alpha(Dim::Two, a);
    if (map.alpha(Dim::Zero, b) == c && map.alpha(Dim::Three, d) == d && map.alpha(Dim::Three, a) == a &&
        map.alpha(Dim::Three, b) == b && map.alpha(Dim::Three, c) == c) {
        return cut_entry(d) || cut_entry(a) || cut_entry(b) || cut_entry(c);
    }
    return map.any_in_cell(d, Dim::One, cut_entry);
}

std::optional<std::pair<Dart, Dart>> Model::find_single_cut_turn(std::span<const Dart> corners) const {
    return tolm::find_single_cut_turn(state_.topology, corners, [this](Dart t) { return edge_is_cut(t); });
}

namespace {

void rewrite(Dart& dart, const DartMap& numbering) { dart = numbering.at(dart); }

}  // namespace

DartMap Model::remove_isolated_darts(std::span<const Dart> darts) {
    invalidate_caches();
    GMap& map = state_.topology;
    const DartRemoval removal(map, darts);
    // With nothing removed every dart, entry and record stays as it is.
    if (removal.empty()) return map.remove_isolated_darts(removal);

    // When only the highest darts go, no dart is renumbered: the entries keyed
    // by removed darts go with them and nothing else is touched.
    const std::span<const Dart> removed = removal.darts();
    if (removed.front().index() + removed.size() == map.dart_count()) {
        const DartMap numbering = map.remove_isolated_darts(removal);
        for (Dart r : removed) {
            for (Dim d : kAllDims) state_.embedding.erase(d, r);
        }
        return numbering;
    }

    // Which ownership entries survive is decided on the map as it is, before any
    // dart moves: an entry keeps the first surviving dart of its cell. An entry
    // keyed beyond the map is kept as it is, for the commit to report.
    std::vector<EmbeddingEntry> retained;
    retained.reserve(state_.embedding.size());
    EmbeddingEntries entries = state_.embedding.entries();
    while (auto entry = entries.next()) {
        if (!map.contains(entry->dart)) {
            retained.push_back(*entry);
        } else if (auto kept = removal.first_retained_in_cell(map, entry->dart, entry->dim)) {
            retained.push_back({*kept, entry->owner, entry->dim});
        }
    }

    const DartMap numbering = map.remove_isolated_darts(removal);

    Embedding embedding;
    for (const EmbeddingEntry& entry : retained) {
        embedding.insert(entry.dim, numbering.find(entry.dart).value_or(entry.dart), entry.owner);
    }
    state_.embedding = std::move(embedding);

    if (numbering.is_identity()) return numbering;
    // Darts retired earlier in the edit stay in the map until the commit,
    // which must find them under their new numbers.
    if (transaction_) {
        for (Dart& d : transaction_->retired_darts_) rewrite(d, numbering);
    }
    for (auto [key, vertex] : state_.vertices) rewrite(vertex.dart, numbering);
    for (auto [key, edge] : state_.edges) rewrite(edge.dart, numbering);
    for (auto [key, profile] : state_.profiles) rewrite(profile.dart, numbering);
    for (auto [key, face] : state_.faces) {
        if (auto* loops = face.boundary.loops()) {
            if (loops->empty()) fault("a face boundary of loops holds at least one loop");
            for (LoopDefinition& loop : *loops) rewrite(loop.seed, numbering);
        } else {
            face.boundary.value = FaceBoundary::Closed{numbering.at(*face.boundary.closed_dart())};
        }
        PcurveMap pcurves;
        pcurves.reserve(face.pcurves.size());
        for (auto& [dart, pcurve] : face.pcurves) pcurves.emplace(numbering.at(dart), std::move(pcurve));
        face.pcurves = std::move(pcurves);
    }
    for (auto [key, sheet] : state_.sheets) rewrite(sheet.root, numbering);
    for (auto [key, solid] : state_.solids) {
        rewrite(solid.outer_shell, numbering);
        if (solid.inner_shells) {
            for (Dart& d : *solid.inner_shells) rewrite(d, numbering);
        }
    }
    return numbering;
}

}  // namespace tolm

namespace tolm {

DartMap Model::retire_isolated_darts(std::span<const Dart> darts) {
    Transaction& transaction = open_transaction("retiring darts requires an active transaction");
    const std::size_t count = state_.topology.dart_count();
    if (darts.empty()) return DartMap::identity(count);
    // The same checks as a bulk removal, before anything changes.
    const DartRemoval removal(state_.topology, darts);
    invalidate_caches();
    for (Dart r : removal.darts()) {
        for (Dim d : kAllDims) state_.embedding.erase(d, r);
    }
    state_.topology.clear_free_slots();
    transaction.retired_darts_.insert(transaction.retired_darts_.end(), removal.darts().begin(), removal.darts().end());
    return DartMap::identity_without(count, removal.darts());
}

std::span<const Dart> Model::retired_darts() const {
    if (!transaction_) return {};
    return transaction_->retired_darts();
}

std::size_t Model::live_dart_count() const { return state_.topology.dart_count() - retired_darts().size(); }

DartMap Model::remove_retired_darts() {
    if (!transaction_ || transaction_->retired_darts_.empty()) return remove_isolated_darts({});
    std::vector<Dart> retired = std::move(transaction_->retired_darts_);
    transaction_->retired_darts_.clear();
    std::sort(retired.begin(), retired.end());
    return remove_isolated_darts(retired);
}

}  // namespace tolm
