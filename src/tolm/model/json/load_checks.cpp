// The checks of a stored model and the free slots it withholds. Each check reads
// every record once; the cells are numbered once per dimension, the profile
// chains walked once and the labelling built once (by the embedding check,
// which leaves it to the model).
#include "tolm/model/json/load_checks.h"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <optional>

#include "tolm/base/fault.h"
#include "tolm/model/occupancy.h"
#include "tolm/model/reconciliation.h"
#include "tolm/model/transaction.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

using E = StoredModelError;

struct Diagnostic {
    std::string operator()(const E::AlphaLengthsDiffer& e) const {
        std::string text = "AlphaLengthsDiffer { lengths: [";
        for (std::size_t i = 0; i < 4; ++i) {
            if (i != 0) text += ", ";
            text += std::to_string(e.lengths[i]);
        }
        return text + "] }";
    }
    std::string operator()(const E::RecordDartBeyondMap& e) const {
        return "RecordDartBeyondMap { entity: " + e.entity.describe() + ", dart: " + e.dart.describe() +
               ", dart_count: " + std::to_string(e.dart_count) + " }";
    }
    std::string operator()(const E::EmbeddingDartBeyondMap& e) const {
        return "EmbeddingDartBeyondMap { dimension: " + std::string(describe(e.dimension)) +
               ", dart: " + e.dart.describe() + ", dart_count: " + std::to_string(e.dart_count) + " }";
    }
    std::string operator()(const E::VertexDartNotSmallest& e) const {
        return "VertexDartNotSmallest { vertex: " + e.vertex.describe() + ", dart: " + e.dart.describe() +
               ", smallest: " + e.smallest.describe() + " }";
    }
    std::string operator()(const E::OwnerNotLive& e) const {
        return "OwnerNotLive { dimension: " + std::string(describe(e.dimension)) + ", dart: " + e.dart.describe() +
               ", owner: " + e.owner.describe() + " }";
    }
    std::string operator()(const E::InvalidTopology& e) const { return e.error.diagnostic_text(); }
    std::string operator()(const E::MissingRegistration& e) const { return e.error.diagnostic_text(); }
    std::string operator()(const E::InvalidEmbedding& e) const { return e.error.diagnostic_text(); }
    std::string operator()(const E::InvalidCellOccupancy& e) const { return e.error.diagnostic_text(); }
    std::string operator()(const E::RecordCollision& e) const { return e.error.diagnostic_text(); }
    std::string operator()(const E::InvalidBoundary& e) const { return e.error.diagnostic_text(); }
};

// The first record dart beyond the map: stores in model order, slots in
// order, each record's darts in field order. Of a face's pcurve keys the
// lowest beyond the map is named, so that the report does not follow hash order.
std::optional<E> first_dart_beyond_in_records(const Model& model) {
    const std::uint64_t n = model.topology().dart_count();
    auto beyond = [&](Dart d) { return d.index() >= n; };
    auto refuse = [&](EntityKey key, Dart d) { return E::RecordDartBeyondMap{key, d, n}; };
    for (const auto& [key, vertex] : model.vertices()) {
        if (beyond(vertex.dart)) return refuse(EntityKey(key), vertex.dart);
    }
    for (const auto& [key, edge] : model.edges()) {
        if (beyond(edge.dart)) return refuse(EntityKey(key), edge.dart);
    }
    for (const auto& [key, profile] : model.profiles()) {
        if (beyond(profile.dart)) return refuse(EntityKey(key), profile.dart);
    }
    for (const auto& [key, face] : model.faces()) {
        if (const Dart* dart = face.boundary.closed_dart(); dart && beyond(*dart)) return refuse(EntityKey(key), *dart);
        if (const auto* loops = face.boundary.loops()) {
            for (const LoopDefinition& loop : *loops) {
                if (beyond(loop.seed)) return refuse(EntityKey(key), loop.seed);
            }
        }
        std::optional<Dart> lowest;
        for (const auto& [dart, pcurve] : face.pcurves) {
            if (beyond(dart) && (!lowest || dart < *lowest)) lowest = dart;
        }
        if (lowest) return refuse(EntityKey(key), *lowest);
    }
    for (const auto& [key, sheet] : model.sheets()) {
        if (beyond(sheet.root)) return refuse(EntityKey(key), sheet.root);
    }
    for (const auto& [key, solid] : model.solids()) {
        if (beyond(solid.outer_shell)) return refuse(EntityKey(key), solid.outer_shell);
        for (Dart shell : solid.inner_shell_darts()) {
            if (beyond(shell)) return refuse(EntityKey(key), shell);
        }
    }
    return std::nullopt;
}

// The same, then the first Embedding dart beyond the map. The records are read
// again only when the reader saw a dart beyond it: a second pass over every
// face's pcurve keys is a walk through memory long out of cache.
std::optional<E> first_dart_beyond_map(const Model& model, std::uint64_t record_darts_below) {
    const std::uint64_t n = model.topology().dart_count();
    if (record_darts_below > n) {
        if (auto e = first_dart_beyond_in_records(model)) return e;
    }
    for (Dim d : kAllDims) {
        // The entries are in increasing dart order: the first at or past the
        // dart count is the lowest beyond the map.
        const Embedding::CellMap& cells = model.embedding().cells_of(d);
        const auto it = cells.lower_bound(Dart(n));
        if (it != cells.end()) return E::EmbeddingDartBeyondMap{d, it->first, n};
    }
    return std::nullopt;
}

std::optional<E> first_vertex_not_smallest(const Model& model, CellRepresentatives& vertex_cells) {
    for (const auto& [key, vertex] : model.vertices()) {
        const Dart smallest = vertex_cells.of(vertex.dart);
        if (smallest != vertex.dart) return E::VertexDartNotSmallest{key, vertex.dart, smallest};
    }
    return std::nullopt;
}

bool owner_is_live(const Model& model, const CellOwner& owner) {
    if (const auto* k = owner.get_if<VertexKey>()) return model.vertices().contains(*k);
    if (const auto* k = owner.get_if<EdgeKey>()) return model.edges().contains(*k);
    if (const auto* k = owner.get_if<FaceKey>()) return model.faces().contains(*k);
    return model.solids().contains(*owner.get_if<SolidKey>());
}

std::optional<E> first_owner_not_live(const Model& model) {
    EmbeddingEntries entries = model.embedding().entries();
    while (auto entry = entries.next()) {
        if (!owner_is_live(model, entry->owner)) return E::OwnerNotLive{entry->dim, entry->dart, entry->owner};
    }
    return std::nullopt;
}

}  // namespace

std::string StoredModelError::diagnostic_text() const { return std::visit(Diagnostic{}, value); }

std::expected<void, StoredModelError> check_alpha_lengths(const GMap::Alphas& alphas) {
    std::array<std::uint64_t, 4> lengths{};
    for (std::size_t i = 0; i < 4; ++i) lengths[i] = alphas[i].size();
    for (std::uint64_t length : lengths) {
        if (length != lengths[0]) return std::unexpected(E::AlphaLengthsDiffer{lengths});
    }
    return {};
}

std::expected<void, StoredModelError> check_stored_model(const Model& model, std::uint64_t record_darts_below,
                                                         const KeptPcurveKeys& pcurve_keys) {
    if (auto valid = model.topology().validate(); !valid) return std::unexpected(E::InvalidTopology{valid.error()});
    if (auto e = first_dart_beyond_map(model, record_darts_below)) return std::unexpected(*e);
    // Each dimension's cells are numbered once for every check that reads them.
    const GMap& map = model.topology();
    CellRepresentatives vertex_cells(map, Dim::Zero), edge_cells(map, Dim::One), face_cells(map, Dim::Two),
        volume_cells(map, Dim::Three);
    if (auto e = first_vertex_not_smallest(model, vertex_cells)) return std::unexpected(*e);
    if (auto e = first_owner_not_live(model)) return std::unexpected(*e);
    // The profile chains are walked once, for the collisions and the
    // registrations; a single profile has nothing to collide with, and the
    // registrations walk it only when a seed asks.
    std::optional<ProfileChains> chains;
    if (model.profiles().size() >= 2) chains = ProfileChains::build(model, face_cells);
    const ProfileChains no_chains;
    if (auto e = first_record_collision(
            model, {vertex_cells, edge_cells, face_cells, volume_cells, chains ? *chains : no_chains})) {
        return std::unexpected(E::RecordCollision{*std::move(e)});
    }
    if (auto r = chains ? check_registrations(model, *chains) : check_registrations(model); !r) {
        return std::unexpected(E::MissingRegistration{r.error()});
    }
    // The labelling labels the cells the checks above have numbered, without
    // walking them again.
    const std::array<CellRepresentatives*, 4> cells{&vertex_cells, &edge_cells, &face_cells, &volume_cells};
    // Every record's darts are in the map by now, those the labelling does not
    // read (profiles, pcurve keys, sheets) included.
    if (auto r = model.check_embedding(cells); !r) return std::unexpected(E::InvalidEmbedding{r.error()});
    if (pcurve_keys.ends.size() != model.faces().size()) fault("the kept pcurve keys must list every live face");
    const auto occupancy = check_cell_occupancy_with(
        model, face_cells, volume_cells, [&](std::size_t k, const FaceAttr&) { return pcurve_keys.of(k); });
#ifndef NDEBUG
    // The kept keys are each face's map's keys, and so the check finds what
    // the commit's check, reading the maps, finds.
    std::size_t k = 0;
    for (const auto& [key, face] : model.faces()) {
        const std::span<const Dart> kept = pcurve_keys.of(k++);
        if (kept.size() != face.pcurves.size() ||
            !std::all_of(kept.begin(), kept.end(), [&](Dart d) { return face.pcurves.contains(d); })) {
            fault("the kept pcurve keys of a loaded face must be its map's");
        }
    }
    if (occupancy != model.check_cell_occupancy(face_cells, volume_cells)) {
        fault("the occupancy check over the kept pcurve keys must agree with the one over the maps");
    }
#endif
    if (!occupancy) return std::unexpected(E::InvalidCellOccupancy{occupancy.error()});
    if (auto r = check_face_boundaries(model); !r) return std::unexpected(E::InvalidBoundary{r.error()});
    return {};
}

void withhold_named_free_slots(GMap& map, const VertexStore& vertices, const EdgeStore& edges,
                               const ProfileStore& profiles, const FaceStore& faces, const SheetStore& sheets,
                               const SolidStore& solids, const Embedding& embedding) {
    if (map.free_slots().empty()) return;
    const absl::flat_hash_set<Dart> queued(map.free_slots().begin(), map.free_slots().end());
    auto note = [&](Dart d) {
        if (queued.contains(d)) map.withhold_free_slot(d);
    };
    for (const auto& [key, vertex] : vertices) note(vertex.dart);
    for (const auto& [key, edge] : edges) note(edge.dart);
    for (const auto& [key, profile] : profiles) note(profile.dart);
    for (const auto& [key, face] : faces) {
        if (const Dart* dart = face.boundary.closed_dart()) note(*dart);
        if (const auto* loops = face.boundary.loops()) {
            for (const LoopDefinition& loop : *loops) note(loop.seed);
        }
        for (const auto& [dart, pcurve] : face.pcurves) note(dart);
    }
    for (const auto& [key, sheet] : sheets) note(sheet.root);
    for (const auto& [key, solid] : solids) {
        note(solid.outer_shell);
        for (Dart shell : solid.inner_shell_darts()) note(shell);
    }
    for (Dim d : kAllDims) {
        for (const auto& [dart, owner] : embedding.cells_of(d)) note(dart);
    }
}

}  // namespace tolm
