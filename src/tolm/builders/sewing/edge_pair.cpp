// The steps of edge-pair sewing (edge_pair.h): the sides' records, the vertex
// pairs and the vertex cells an edge owns are read first, so that a refused
// sew leaves the model as it was; then the sew and the merges.
#include "tolm/builders/sewing/edge_pair.h"

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <vector>

#include "tolm/model/model.h"

namespace tolm {
namespace {

// Whether a dart of the vertex cell of `dart` is entered in the Embedding as
// owned by an edge: the cell of a closed edge without vertices.
bool vertex_cell_owned_by_edge(const Model& model, Dart dart) {
    const auto& cells = model.embedding().cells_of(Dim::Zero);
    if (cells.empty()) return false;
    const auto involutions = GMap::cell_involutions(Dim::Zero);
    auto orbit = model.topology().orbit(dart, involutions);
    while (const auto d = orbit.next()) {
        const auto it = cells.find(*d);
        if (it != cells.end() && it->second.get_if<EdgeKey>() != nullptr) return true;
    }
    return false;
}

// Drops the Embedding entries of the vertex cell of `dart` that give it to an
// edge; entries of other owners stay.
void clear_edge_owners_of_vertex_cell(Model& model, Dart dart) {
    const auto& cells = model.embedding().cells_of(Dim::Zero);
    absl::InlinedVector<Dart, 8> owned;
    const auto involutions = GMap::cell_involutions(Dim::Zero);
    auto orbit = model.topology().orbit(dart, involutions);
    while (const auto d = orbit.next()) {
        const auto it = cells.find(*d);
        if (it != cells.end() && it->second.get_if<EdgeKey>() != nullptr) owned.push_back(*d);
    }
    if (owned.empty()) return;
    Embedding& embedding = model.embedding_mut();
    for (Dart d : owned) embedding.erase(Dim::Zero, d);
}

VertexKey current_vertex(const Model& model, VertexKey key) {
    const EntityKey current = model.resolve_replacement(EntityKey(key));
    const VertexKey* vertex = current.get_if<VertexKey>();
    return vertex ? *vertex : key;
}

EdgeKey current_edge(const Model& model, EdgeKey key) {
    const EntityKey current = model.resolve_replacement(EntityKey(key));
    const EdgeKey* edge = current.get_if<EdgeKey>();
    return edge ? *edge : key;
}

std::optional<VertexKey> current_vertex(const Model& model, const std::optional<VertexKey>& key) {
    if (!key) return std::nullopt;
    return current_vertex(model, *key);
}

}  // namespace

std::optional<EdgePairSide> edge_pair_side_at(const Model& model, Dart dart) {
    const GMap& map = model.topology();
    const auto edge = model.edge_key_of_cell(map.cell_representative(dart, Dim::One));
    if (!edge) return std::nullopt;
    return EdgePairSide{dart, *edge, model.vertex_key_of_cell(map.cell_representative(dart, Dim::Zero)),
                        model.vertex_key_of_cell(map.cell_representative(map.alpha(Dim::Zero, dart), Dim::Zero))};
}

std::expected<void, EdgePairSewFailure> sew_edge_pair_sides(Model& model, const EdgePairSide& first_side,
                                                            const EdgePairSide& second_side) {
    const Dart first = first_side.dart;
    const Dart second = second_side.dart;
    const EdgeKey first_edge = current_edge(model, first_side.edge);
    const EdgeKey second_edge = current_edge(model, second_side.edge);
    const auto first_start = current_vertex(model, first_side.start);
    const auto second_start = current_vertex(model, second_side.start);
    const auto first_end = current_vertex(model, first_side.end);
    const auto second_end = current_vertex(model, second_side.end);

    absl::InlinedVector<std::pair<VertexKey, VertexKey>, 2> pairs;
    if (first_start && second_start) pairs.emplace_back(*first_start, *second_start);
    if (first_end && second_end) pairs.emplace_back(*first_end, *second_end);

    // A vertex cell that a vertex-less closed edge owns. When neither side
    // has a vertex the merged cell goes to the surviving edge; when one has,
    // its vertex owns the merged cell, and an edge entry left in it would
    // claim the vertex's cell twice.
    const bool first_edge_owned = !first_start && vertex_cell_owned_by_edge(model, first);
    const bool second_edge_owned = !second_start && vertex_cell_owned_by_edge(model, second);
    const bool edge_keeps_cell = !first_start && !second_start && (first_edge_owned || second_edge_owned);
    const bool vertex_takes_cell = (first_start || second_start) && (first_edge_owned || second_edge_owned);

    if (!model.sew(Dim::Two, first, second)) {
        return std::unexpected(EdgePairSewFailure{EdgePairSewFailure::SewFailed{first, second}});
    }
    if (first_edge != second_edge) {
        model.merge_edges(first_edge, second_edge);
        if (edge_keeps_cell) {
            model.clear_vertex_cell_owners(first);
            model.invalidate_caches();
            model.embedding_mut().insert(Dim::Zero, first, CellOwner(first_edge));
        }
    }
    if (vertex_takes_cell) clear_edge_owners_of_vertex_cell(model, first);

    absl::InlinedVector<VertexKey, 2> removed;
    for (const auto& [survivor, gone] : pairs) {
        if (survivor == gone) continue;
        if (std::find(removed.begin(), removed.end(), gone) != removed.end()) continue;
        removed.push_back(gone);
        model.merge_vertices(survivor, gone);
    }
    return {};
}

std::expected<void, EdgePairSewFailure> sew_edge_pair_darts(Model& model, Dart first, Dart second) {
    const auto first_side = edge_pair_side_at(model, first);
    if (!first_side) return std::unexpected(EdgePairSewFailure{EdgePairSewFailure::DartWithoutEdge{first}});
    const auto second_side = edge_pair_side_at(model, second);
    if (!second_side) return std::unexpected(EdgePairSewFailure{EdgePairSewFailure::DartWithoutEdge{second}});
    return sew_edge_pair_sides(model, *first_side, *second_side);
}

}  // namespace tolm
