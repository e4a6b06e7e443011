// Sewing the kept face pieces of two operands along their intersection spans:
// each loose edge of one side paired with the coincident edge of the other,
// the two sewn, the second merged into the first and their ends merged; the
// rewriting of key lists after merges, and the healing of a result solid with
// the split plans and span edges brought up to date.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "tolm/builders/boolean/errors.h"
#include "tolm/builders/boolean/solid/arrangement.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/model/keys.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

struct SewingPair {
    EdgeKey first_edge = EdgeKey::null();
    FaceKey first_face = FaceKey::null();
    IntersectionSpanId span = 0;
    EdgeKey second_edge = EdgeKey::null();
    FaceKey second_face = FaceKey::null();
};

// How an edge sits in one face: its end vertices (null where it has none),
// the face's dart on it and its points at fractions 0, 1 and 1/4.
struct EdgeSample {
    VertexKey start_vertex = VertexKey::null();
    VertexKey end_vertex = VertexKey::null();
    Dart dart;
    Point start;
    Point end;
    Point quarter;
};

using EdgeMerges = absl::flat_hash_map<EdgeKey, EdgeKey>;
using VertexMerges = absl::flat_hash_map<VertexKey, VertexKey>;

class FacesAroundCells;

// The side's edges, not yet consumed, that bound exactly one kept face, with
// that face. `around`, when given, finds the faces of each edge for a caller
// that asks about many edges of an unchanging model.
std::vector<std::pair<EdgeKey, FaceKey>> kept_boundary_edges(const Model& model, std::span<const EdgeKey> side,
                                                             const absl::flat_hash_set<FaceKey>& kept,
                                                             const absl::flat_hash_set<EdgeKey>& consumed,
                                                             FacesAroundCells* around = nullptr);

// The candidate whose ends meet the edge's (any closed candidate for a closed
// edge); among several, the only one through the edge's midpoint.
std::optional<std::size_t> find_partner_edge(const Model& model, EdgeKey edge,
                                             std::span<const std::pair<EdgeKey, FaceKey>> candidates, double tol);

std::optional<EdgeSample> sample_edge_in_face(const Model& model, EdgeKey edge, FaceKey face);

// The loose edges of both sides of one span paired up, each pair's edges
// added to the consumed set.
std::expected<std::vector<SewingPair>, BooleanError> pair_span_edges(const Model& model, const SpanEdges& record,
                                                                     const absl::flat_hash_set<FaceKey>& kept,
                                                                     absl::flat_hash_set<EdgeKey>& consumed,
                                                                     double tol, FacesAroundCells* around = nullptr);

std::expected<void, BooleanError> sew_edge_pair(Model& model, IntersectionSpanId span,
                                                std::pair<EdgeKey, FaceKey> first,
                                                std::pair<EdgeKey, FaceKey> second, double tol,
                                                EdgeMerges& edge_merges, VertexMerges& vertex_merges);

// The pairs sewn as by sew_edge_pair one after the other, but with every
// partner split first and every sample taken before the first pair is sewn.
// Sewing one pair leaves the darts and ends of the others as they were, so
// the outcome is that of the sequence, and so is the error: that of the first
// pair whose split, sample or sewing fails, with the pairs before it sewn.
std::expected<void, BooleanError> sew_edge_pairs(Model& model, std::span<const SewingPair> pairs, double tol,
                                                 EdgeMerges& edge_merges, VertexMerges& vertex_merges);

// Each key followed through the map to its last replacement; a list of more
// than one key sorted (slot index, then version) without repeats.
template <typename K>
void canonicalize_key_list(std::vector<K>& keys, const absl::flat_hash_map<K, K>& replacements) {
    if (keys.empty()) return;
    if (!replacements.empty())
        for (K& key : keys)
            for (auto it = replacements.find(key); it != replacements.end(); it = replacements.find(key))
                key = it->second;
    if (keys.size() > 1) {
        std::sort(keys.begin(), keys.end(), KeyOrder{});
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }
}

// The result solid healed (redundant vertices and edges, seams, filled inner
// loops), then the plans and span edges rewritten through its merges and the
// solid validated again; nothing to do when healing changed nothing.
std::expected<void, BooleanError> heal_boolean_result(Model& model, double linear, double angular, SolidKey solid,
                                                      Arrangement& arrangement);

}  // namespace tolm
