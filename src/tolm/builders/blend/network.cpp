// Building the blend network: the per-edge checks of the selected edges, and
// the ring walk around every vertex that ends one or is a corner-cut target.
#include "tolm/builders/blend/network.h"

#include <absl/container/flat_hash_set.h>

#include "tolm/base/fault.h"
#include "tolm/model/boundary.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"

namespace tolm {
namespace {

// Shared by every way the ring walk can fail to close, so those cases read alike to the caller. It
// follows "vertex ... is not supported: ".
constexpr const char* kNotClosedAround = "its faces do not close around it";

// Goes through the cell's representative, so each dart of one edge gives the same answer. Empty
// when the edge's cell has no key.
std::optional<EdgeKey> edge_of(const Model& model, Dart d) {
    return model.edge_key_of_cell(model.topology().cell_representative(d, Dim::One));
}
std::optional<FaceKey> face_of(const Model& model, Dart d) {
    return model.face_key_of_cell(model.topology().cell_representative(d, Dim::Two));
}

// The first dart of the vertex's cell, breadth-first, on a registered edge
// that is not a cut inside a face.
std::optional<Dart> ring_start_dart(const Model& model, const Labelling& labelling, Dart stored) {
    const GMap& map = model.topology();
    // Without any labelled edge the owner lookup is skipped for the whole orbit.
    const bool any_labels = labelling.labelled_count(Dim::One) > 0;
    const auto involutions = GMap::cell_involutions(Dim::Zero);
    Orbit orbit = map.orbit(stored, involutions);
    while (const auto d = orbit.next()) {
        if (!edge_of(model, *d)) continue;
        if (any_labels) {
            const auto owner = labelling.owner_of(Dim::One, *d);
            // An edge owned by a solid is passed over just like one owned by a face. An edge with
            // no owner is accepted.
            if (owner && (owner->is<FaceKey>() || owner->is<SolidKey>())) continue;
        }
        return *d;
    }
    return std::nullopt;
}

}  // namespace

// Returns the vertex's position in vertices, walking its ring on first use. The entry and its
// index are added only after the walk has closed, so a refusal leaves both containers as they
// were.
BlendResult<std::size_t> register_network_vertex(NetworkVertexIndex& vertex_index,
                                                 std::vector<NetworkVertex>& vertices,
                                                 const NetworkEdgeIndex& edge_index, const Model& model,
                                                 VertexKey vertex, bool corner_cut) {
    // Two selected edges that meet at a vertex share one entry. The entry is reused only if
    // neither this call nor the earlier one is a corner cut.
    if (const auto found = vertex_index.find(vertex); found != vertex_index.end()) {
        if (corner_cut || vertices[found->second].corner_cut) {
            return std::unexpected(BlendError(BlendError::CornerCutEndsSelectedEdge{vertex}));
        }
        return found->second;
    }
    const VertexAttr* record = model.vertices().get(vertex);
    if (record == nullptr || !model.topology().contains(record->dart)) {
        return std::unexpected(BlendError(BlendError::MissingVertex{vertex}));
    }
    const GMap& map = model.topology();
    const Labelling& labelling = model.labelling();
    const auto start = ring_start_dart(model, labelling, record->dart);
    if (!start) return vertex_unsupported(vertex, kNotClosedAround);

    NetworkVertex entry{{}, vertex, record->point, corner_cut};
    // Guards the loop: a walk that runs into a cycle which misses the start dart would otherwise
    // never end.
    absl::flat_hash_set<Dart> visited;
    Dart u = *start;
    while (true) {
        if (!visited.insert(u).second) return vertex_unsupported(vertex, kNotClosedAround);
        // Steps to the other edge of the same face at this vertex. The step over dimension two
        // further down then crosses that edge into the next face.
        const auto next_dart = step_over_owned_cells(map, labelling, Dim::One, u);
        if (!next_dart) return vertex_unsupported(vertex, kNotClosedAround);
        const auto edge = edge_of(model, u);
        const auto face = face_of(model, u);
        if (!face || !edge) return vertex_unsupported(vertex, "a face or edge around it is not registered");
        // The edge number 0 is a placeholder and also a real number, so it means something only
        // when selected is true.
        RingEntry ring_entry{false, 0, *edge, *face, u, *next_dart};
        if (const auto number = edge_index.find(*edge); number != edge_index.end()) {
            ring_entry.selected = true;
            ring_entry.edge_number = number->second;
        }
        entry.ring.push_back(ring_entry);
        const auto next = step_over_owned_cells(map, labelling, Dim::Two, *next_dart);
        if (!next) return vertex_unsupported(vertex, kNotClosedAround);
        // Tested before u moves on, because the start is already in visited and would be refused
        // as a repeat. At a cube corner the walk records three entries, and the third crossing
        // lands on the start.
        if (*next == *start) break;
        u = *next;
    }
    vertices.push_back(std::move(entry));
    vertex_index.emplace(vertex, vertices.size() - 1);
    return vertices.size() - 1;
}

// Each selected edge either adds one entry or ends the build, so network.edges[i] belongs to
// selected_edges[i], the same number the rings store.
BlendResult<BlendNetwork> build_blend_network(const Model& model, std::span<const EdgeKey> selected_edges,
                                              std::span<const VertexKey> corner_cuts) {
    NetworkEdgeIndex edge_index;
    // Numbered before any edge is examined, since a ring walk must recognise selected edges that
    // come later. With A and B meeting at a vertex, the walk made for A already marks B as number
    // 1.
    for (std::size_t i = 0; i < selected_edges.size(); ++i) edge_index.emplace(selected_edges[i], i);
    NetworkVertexIndex vertex_index;
    BlendNetwork network;
    const GMap& map = model.topology();

    for (const EdgeKey key : selected_edges) {
        const EdgeAttr* record = model.edges().get(key);
        if (record == nullptr || !map.contains(record->dart)) {
            return std::unexpected(BlendError(BlendError::MissingEdge{key}));
        }
        const Dart dart0 = record->dart;
        const Edge view = Edge::from_dart(model, key, dart0);
        // Bounded edges and those without end vertices go on; the latter get no vertex entries.
        if (view.ends == EdgeEnds::OneVertex) {
            return edge_unsupported(key, "it closes on a corner, where its blend would meet itself");
        }
        const Dart dart1 = map.alpha(Dim::Two, dart0);
        const auto crossed = step_over_owned_cells(map, model.labelling(), Dim::Two, dart0);
        // Equal darts mean nothing is sewn across the edge. A crossing that lands elsewhere than
        // the direct neighbour means that owned cells lie between the two faces.
        if (dart1 == dart0 || !crossed || *crossed != dart1) {
            return edge_unsupported(key, "its two faces are not sewn directly to each other");
        }
        const auto face0 = face_of(model, dart0);
        const auto face1 = face_of(model, dart1);
        if (!face0 || !face1) return std::unexpected(BlendError(BlendError::EdgeBoundsNoSolid{key}));
        if (*face0 == *face1) return edge_unsupported(key, "one face runs along both of its sides");
        // Catches two registered faces that are sewn together but belong to an open sheet.
        if (!model.solid_key_at_dart(dart0)) return edge_unsupported(key, "its faces bound no solid");

        NetworkEdge edge;
        if (view.ends == EdgeEnds::Bounded) {
            const auto [start, end] = Edge::end_vertices(model, dart0);
            auto start_number =
                register_network_vertex(vertex_index, network.vertices, edge_index, model, start.key, false);
            if (!start_number) return std::unexpected(std::move(start_number.error()));
            auto end_number =
                register_network_vertex(vertex_index, network.vertices, edge_index, model, end.key, false);
            if (!end_number) return std::unexpected(std::move(end_number.error()));
            // Set together with start and end, which count only when it is true.
            edge.has_ends = true;
            edge.start = *start_number;
            edge.end = *end_number;
        }
        const auto named = edge_of(model, dart0);
        // A mismatch here is a broken model, not a refusal to report, so it goes to fault. The
        // next line dereferences named and relies on fault not returning.
        if (!named || model.edges().get(*named) == nullptr) fault("a selected edge's stored dart names it");
        edge.curve = model.edge_trimmed_curve(*named, dart0);
        edge.edge = key;
        edge.face0 = *face0;
        // Face and dart of the same number describe one side of the edge; swapping one without the
        // other would break the pairing.
        edge.dart0 = dart0;
        edge.face1 = *face1;
        edge.dart1 = dart1;
        network.edges.push_back(std::move(edge));
    }
    // Runs after the edges, so a target that also ends a selected edge is already registered and
    // gets refused.
    for (const VertexKey key : corner_cuts) {
        auto number = register_network_vertex(vertex_index, network.vertices, edge_index, model, key, true);
        if (!number) return std::unexpected(std::move(number.error()));
    }
    return network;
}

}  // namespace tolm
