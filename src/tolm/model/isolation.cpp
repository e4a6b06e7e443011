// The isolation sequence shared by every entity kind: an empty model, an open
// transaction, the copy, the commit.
#include "tolm/model/isolation.h"

#include <cstdint>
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

#ifndef NDEBUG
// A commit that skipped its checks stands for the full one: over a copy of
// the state, the full commit must accept it and leave every vertex where it
// is.
void expect_full_commit_keeps(const Model& model) {
    Model checked = model.snapshot();
    checked.begin_transaction();
    // Any bulk access drops the accepted mark, so that every check runs.
    checked.edges_mut();
    if (auto committed = checked.commit(); !committed) {
        fault("an exact copy should pass a full commit: " + committed.error().diagnostic_text());
    }
    if (checked.vertices().size() != model.vertices().size() || checked.edges().size() != model.edges().size() ||
        checked.profiles().size() != model.profiles().size() || checked.faces().size() != model.faces().size() ||
        checked.sheets().size() != model.sheets().size() || checked.solids().size() != model.solids().size()) {
        fault("a full commit of an exact copy should keep every record");
    }
    for (const auto& [key, vertex] : model.vertices()) {
        const VertexAttr* after = checked.vertices().get(key);
        if (after == nullptr || after->dart != vertex.dart || after->data != vertex.data) {
            fault("a full commit of an exact copy should keep vertex " + key.describe() + " as it is");
        }
    }
}
#endif

}  // namespace

bool holds_one_record_per_cell(const Model& model) {
    if (!model.sheets().empty() || !model.solids().empty() || model.faces().size() > 1) return false;
    const GMap& map = model.topology();
    // Per cell, by the number the walk gave it: whether a record holds it.
    const auto claim = [](std::vector<char>& held, std::uint32_t cell) {
        if (cell >= held.size()) held.resize(cell + 1, 0);
        if (held[cell] != 0) return false;
        held[cell] = 1;
        return true;
    };
    {
        CellRepresentatives vertex_cells(map, Dim::Zero);
        std::vector<char> held;
        held.reserve(model.vertices().size());
        for (const auto& [key, vertex] : model.vertices()) {
            if (!map.contains(vertex.dart) || !claim(held, vertex_cells.number_of(vertex.dart))) return false;
        }
    }
    CellRepresentatives edge_cells(map, Dim::One);
    std::vector<char> edges;
    edges.reserve(model.edges().size());
    for (const auto& [key, edge] : model.edges()) {
        if (!map.contains(edge.dart) || !claim(edges, edge_cells.number_of(edge.dart))) return false;
    }
    if (!model.profiles().empty()) {
        DartSet on_chains(map.dart_count());
        for (const auto& [key, profile] : model.profiles()) {
            if (!map.contains(profile.dart)) return false;
            const std::uint32_t cell = edge_cells.number_of(profile.dart);
            if (cell >= edges.size() || edges[cell] == 0) return false;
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
    Model model;
    model.begin_transaction();
    bool exact = false;
    const Dart copied = copy_solid_into(model, solid, dart, exact);
    // An exact copy is a committed state renumbered: every check of its commit
    // would pass and reconciliation would find nothing, so it is committed as
    // a fresh build is, without them (nor the labelling their embedding check
    // builds, which a reader builds when it first asks).
    if (!exact) {
        if (auto committed = model.commit(); !committed) {
            model.rollback();
            fault("isolating valid topology should produce a valid model: " + committed.error().diagnostic_text());
        }
        return IsolatedCopy{std::move(model), copied};
    }
    if (auto committed = model.commit_fresh_build(); !committed) {
        model.rollback();
        fault("isolating valid topology should produce a valid model: " + committed.error().diagnostic_text());
    }
#ifndef NDEBUG
    expect_full_commit_keeps(model);
#endif
    return IsolatedCopy{std::move(model), copied};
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
