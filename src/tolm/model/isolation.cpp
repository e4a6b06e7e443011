// The isolation sequence shared by every entity kind: an empty model, an open
// transaction, the copy, the commit.
#include "tolm/model/isolation.h"

#include <absl/container/flat_hash_set.h>

#include <span>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/model/copy.h"
#include "tolm/model/sheet.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace {

template <typename Copy>
IsolatedCopy isolate(Copy copy) {
    Model model;
    model.begin_transaction();
    const Dart dart = copy(model);
    if (auto committed = model.commit(); !committed) {
        model.rollback();
        fault("isolating valid topology should produce a valid model: " + committed.error().diagnostic_text());
    }
    return IsolatedCopy{std::move(model), dart};
}

// The record's dart and, when the edge has another end, its alpha0 partner.
std::vector<Dart> free_edge_darts(const Model& source, EdgeKey edge) {
    const EdgeAttr* record = source.edges().get(edge);
    if (record == nullptr) fault("edge key should be in map");
    const Dart partner = source.topology().alpha(Dim::Zero, record->dart);
    if (partner == record->dart) return {record->dart};
    return {record->dart, partner};
}

}  // namespace

bool holds_one_record_per_cell(const Model& model) {
    if (!model.sheets().empty() || !model.solids().empty() || model.faces().size() > 1) return false;
    const GMap& map = model.topology();
    {
        CellRepresentatives vertex_cells(map, Dim::Zero);
        absl::flat_hash_set<Dart> held;
        for (const auto& [key, vertex] : model.vertices()) {
            if (!map.contains(vertex.dart) || !held.insert(vertex_cells.of(vertex.dart)).second) return false;
        }
    }
    CellRepresentatives edge_cells(map, Dim::One);
    absl::flat_hash_set<Dart> edges;
    for (const auto& [key, edge] : model.edges()) {
        if (!map.contains(edge.dart) || !edges.insert(edge_cells.of(edge.dart)).second) return false;
    }
    if (!model.profiles().empty()) {
        DartSet on_chains(map.dart_count());
        for (const auto& [key, profile] : model.profiles()) {
            if (!map.contains(profile.dart) || !edges.contains(edge_cells.of(profile.dart))) return false;
            for (Dart d : model.profile_component(profile.dart)) {
                if (!on_chains.insert(d)) return false;
            }
        }
    }
    return true;
}

IsolatedCopy isolate_edge(const Model& source, Dart dart) {
    return isolate([&](Model& target) { return copy_edge_into(target, source, dart); });
}

IsolatedCopy isolate_face(const Face& face) {
    return isolate([&](Model& target) { return copy_face_into(target, face); });
}

IsolatedCopy Face::isolated_copy() const { return isolate_face(*this); }

IsolatedCopy isolate_face_for_builder(const Face& face) {
    Model model;
    model.begin_transaction();
    const Dart dart = copy_face_into(model, face);
    if (model.accept_copy_into_empty_model()) return IsolatedCopy{std::move(model), dart};
    if (auto committed = model.commit(); !committed) {
        model.rollback();
        fault("isolating valid topology should produce a valid model: " + committed.error().diagnostic_text());
    }
    return IsolatedCopy{std::move(model), dart};
}

IsolatedCopy isolate_solid(const Solid& solid, Dart dart) {
    return isolate([&](Model& target) { return copy_solid_into(target, solid, dart); });
}

IsolatedCopy isolate_profile(const Model& source, Dart dart) {
    return isolate([&](Model& target) { return copy_profile_into(target, source, dart); });
}

IsolatedCopy isolate_sheet(const Model& source, Dart dart) {
    return isolate([&](Model& target) { return copy_darts_into(target, source, Sheet::darts(source, dart), dart); });
}

IsolatedCopy isolate_vertex(const Model& source, Dart dart) {
    return isolate([&](Model& target) {
        return copy_darts_into(target, source, source.topology().cell_darts(dart, Dim::Zero), dart);
    });
}

IsolatedCopy isolate_free_edge(const Model& source, EdgeKey edge) {
    return isolate([&](Model& target) { return copy_free_edge_into(target, source, edge); });
}

Dart copy_free_edge_into(Model& target, const Model& source, EdgeKey edge) {
    const std::vector<Dart> darts = free_edge_darts(source, edge);
    return copy_darts_into(target, source, darts, darts.front());
}

}  // namespace tolm
