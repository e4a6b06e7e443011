// The blend network: the selected solid edges of one fillet or chamfer, the
// vertices that end them or are cut, and the ring of edges and faces around
// each such vertex. Later stages address it by number: edge sections
// (sections.h) per network edge, vertex treatments (treatments.h) per network
// vertex.
#pragma once

#include <absl/container/btree_map.h>

#include <cstddef>
#include <span>
#include <vector>

#include "tolm/builders/blend/errors.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/trimmed_curve.h"
#include "tolm/model/keys.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

// One selected edge. Side 0 is (face0, dart0), side 1 (face1, dart1); every
// per-side pair later on is stored side 0 first.
struct NetworkEdge {
    // Two distinct end vertices; false for a closed edge without a vertex.
    bool has_ends = false;
    std::size_t start = 0;  // vertex numbers, meaningful only with has_ends
    std::size_t end = 0;
    TrimmedCurve curve;     // the edge's curve over its interval from dart0
    EdgeKey edge = EdgeKey::null();
    FaceKey face0 = FaceKey::null();
    Dart dart0;             // the edge's stored dart
    FaceKey face1 = FaceKey::null();
    Dart dart1;             // alpha2(dart0)
};

// One edge and the face after it around a vertex.
struct RingEntry {
    bool selected = false;
    std::size_t edge_number = 0;  // set only when selected
    EdgeKey edge = EdgeKey::null();
    FaceKey face = FaceKey::null();
    Dart dart;       // a dart of the vertex on that edge and that face
    Dart next_dart;  // the alpha1 step from dart, over edges inside the face
};

// The face of entry i lies between the edges of entries i and i + 1
// (cyclically); entry i + 1's dart is the alpha2 step from entry i's next_dart.
struct NetworkVertex {
    std::vector<RingEntry> ring;
    VertexKey key = VertexKey::null();
    Point point;
    bool corner_cut = false;
};

struct BlendNetwork {
    std::vector<NetworkEdge> edges;
    std::vector<NetworkVertex> vertices;
};

// Ordered by key (index, then version), so that numbering never depends on
// hash order.
using NetworkVertexIndex = absl::btree_map<VertexKey, std::size_t, KeyOrder>;
using NetworkEdgeIndex = absl::btree_map<EdgeKey, std::size_t, KeyOrder>;

// The network of the selected edges and corner-cut targets, each list free
// of repeats and in ascending key order. The model is only read.
BlendResult<BlendNetwork> build_blend_network(const Model& model, std::span<const EdgeKey> selected_edges,
                                              std::span<const VertexKey> corner_cuts);

// The vertex's number, registering it with its ring on first sight.
BlendResult<std::size_t> register_network_vertex(NetworkVertexIndex& vertex_index,
                                                 std::vector<NetworkVertex>& vertices,
                                                 const NetworkEdgeIndex& edge_index, const Model& model,
                                                 VertexKey vertex, bool corner_cut);

}  // namespace tolm
