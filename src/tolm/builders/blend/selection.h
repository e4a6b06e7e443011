// The blend selection: a user's mixed list of vertices, edges, profiles and
// faces resolved into the corners blended in their plane, the solid edges
// blended along their length (extended along chains of tangent creases) and
// the solid vertices cut off. Each entity takes the path that what lies around
// it calls for. The model is only read.
#pragma once

#include <absl/container/btree_map.h>
#include <absl/container/btree_set.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tolm/builders/blend/corners.h"
#include "tolm/builders/blend/errors.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/model/keys.h"
#include "tolm/model/views/edge.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

// One selected item as the operations hand it down: its kind (0 vertex,
// 1 edge, 2 profile, 3 face) and the key of that kind.
struct BlendTargetEntry {
    std::uint32_t kind = 0;
    std::uint32_t version = 0;
    std::uint32_t index = 0;

    friend bool operator==(const BlendTargetEntry&, const BlendTargetEntry&) = default;
};

inline constexpr std::uint32_t kBlendVertexEntry = 0;
inline constexpr std::uint32_t kBlendEdgeEntry = 1;
inline constexpr std::uint32_t kBlendProfileEntry = 2;
inline constexpr std::uint32_t kBlendFaceEntry = 3;

// Everything in ascending key order, each key once, so that the plan never
// depends on the order of the selection.
struct BlendSelection {
    absl::btree_map<VertexKey, BoundaryCorner, KeyOrder> corners;
    absl::btree_set<EdgeKey, KeyOrder> selected_edges;
    absl::btree_set<VertexKey, KeyOrder> corner_cut_targets;
};

// Every target in list order, the first refusal ending it, then the tangent
// chains of the selected edges. `kind` is the blend kind of sections.h.
BlendResult<BlendSelection> resolve_blend_selection(const Model& model, std::span<const BlendTargetEntry> targets,
                                                    std::uint64_t kind);

// The corner of a wire vertex with exactly two darts, the smaller incoming.
BlendResult<BoundaryCorner> wire_corner_at_vertex(const Model& model, VertexKey vertex);

// The edge has exactly two faces whose own normals agree at three samples
// along it: it is no crease.
bool faces_continue_across_edge(const Model& model, const Edge& edge);

// The edge into the corner and the one out of it continue each other's
// tangent: the vertex is no real corner.
bool edges_continue_at_corner(const Model& model, Dart incoming, Dart outgoing);

// The creases among the edges into the selection; an edge with fewer or more
// than two faces is refused.
BlendResult<void> select_crease_edges(const Model& model, std::span<const Edge> edges, BlendSelection& selection);

// The real corners of one loop of a free face into the selection; the same
// vertex reached as another corner is refused.
BlendResult<void> add_cycle_corners(const Model& model, FaceKey face, std::span<const Dart> cycle,
                                    BlendSelection& selection);

// The edge's unit tangent at the vertex, pointing along the edge away from
// it; nothing for an edge without two distinct ends or a zero tangent.
std::optional<Vector> edge_tangent_at_end(const Model& model, EdgeKey edge, VertexKey vertex);

// Adds to the selected edges every crease that continues one of them, at a
// vertex where it is the only edge that does.
void extend_along_tangent_creases(const Model& model, BlendSelection& selection);

}  // namespace tolm
