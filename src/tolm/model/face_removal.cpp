// Removing faces with the topology only they use. Everything is planned on the
// untouched model (the darts to delete, the new seed of every edge, the pieces
// of every vertex), refusals come before any change, and the darts go in one
// bulk removal at the end.
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

using DoomedDarts = absl::flat_hash_set<Dart>;

struct EdgePlan {
    EdgeKey key;
    std::optional<Dart> seed;  // nothing: the edge goes
};

struct VertexPlan {
    VertexKey key;
    Point point;
    std::vector<Dart> pieces;  // each piece's smallest dart, increasing; none: the vertex goes
};

// The darts of the 0-cell left after the removal, fallen into connected pieces
// (through alpha1, alpha2 and alpha3 among the darts left), each named by its
// smallest dart.
std::vector<Dart> surviving_pieces(const GMap& map, Dart dart, const DoomedDarts& doomed) {
    std::vector<Dart> left;
    for (Dart d : map.cell_darts(dart, Dim::Zero)) {
        if (!doomed.contains(d)) left.push_back(d);
    }
    std::sort(left.begin(), left.end());
    absl::flat_hash_set<Dart> unvisited(left.begin(), left.end());
    std::vector<Dart> pieces, stack;
    const auto involutions = GMap::cell_involutions(Dim::Zero);
    for (Dart start : left) {
        if (unvisited.erase(start) == 0) continue;
        pieces.push_back(start);
        stack.assign(1, start);
        while (!stack.empty()) {
            const Dart d = stack.back();
            stack.pop_back();
            for (Dim i : involutions) {
                const Dart e = map.alpha(i, d);
                if (unvisited.erase(e) > 0) stack.push_back(e);
            }
        }
    }
    return pieces;
}

}  // namespace

EditResult<void> Model::remove_faces(std::span<const FaceKey> keys) {
    const GMap& map = state_.topology;
    DoomedDarts doomed;
    for (FaceKey key : keys) {
        if (!state_.faces.contains(key)) return std::unexpected(EditError::MissingLineageAttribute{EntityKey(key)});
        for (Dart d : Face{this, key, false}.darts()) doomed.insert(d);
    }
    for (const auto& [key, sheet] : state_.sheets) {
        if (doomed.contains(sheet.root)) return std::unexpected(EditError::ReferencedDartDeletion{sheet.root});
    }
    for (const auto& [key, solid] : state_.solids) {
        if (doomed.contains(solid.outer_shell)) {
            return std::unexpected(EditError::ReferencedDartDeletion{solid.outer_shell});
        }
        for (Dart shell : solid.inner_shell_darts()) {
            if (doomed.contains(shell)) return std::unexpected(EditError::ReferencedDartDeletion{shell});
        }
    }

    // An edge keeps a dart outside the faces that starts at its own start
    // vertex (or, with none there, at no vertex either).
    std::vector<EdgePlan> edge_plan;
    edge_plan.reserve(state_.edges.size());
    auto vertex_at = [&](Dart d) { return vertex_key_of_cell(map.cell_representative(d, Dim::Zero)); };
    for (const auto& [key, edge] : state_.edges) {
        // Untouched, the edge's own dart comes first and starts where it did.
        if (!doomed.contains(edge.dart)) {
            edge_plan.push_back({key, edge.dart});
            continue;
        }
        const auto start = vertex_at(edge.dart);
        std::optional<Dart> seed;
        Orbit walk = map.orbit(edge.dart, GMap::cell_involutions(Dim::One));
        while (const auto d = walk.next()) {
            if (!doomed.contains(*d) && vertex_at(*d) == start) {
                seed = *d;
                break;
            }
        }
        edge_plan.push_back({key, seed});
    }
    std::vector<VertexPlan> vertex_plan;
    vertex_plan.reserve(state_.vertices.size());
    for (const auto& [key, vertex] : state_.vertices) {
        vertex_plan.push_back({key, vertex.point, surviving_pieces(map, vertex.dart, doomed)});
    }
    std::vector<ProfileKey> profiles;
    for (const auto& [key, profile] : state_.profiles) {
        if (doomed.contains(profile.dart)) profiles.push_back(key);
    }

    for (FaceKey key : keys) remove_face(key);
    for (ProfileKey key : profiles) remove_profile(key);
    for (const EdgePlan& plan : edge_plan) {
        if (plan.seed) {
            edge_attr_mut(plan.key).dart = *plan.seed;
        } else {
            remove_edge(plan.key);
        }
    }
    struct SplitPiece {
        VertexKey from;
        Dart dart;
        Point point;
    };
    std::vector<SplitPiece> split;
    for (const VertexPlan& plan : vertex_plan) {
        if (plan.pieces.empty()) {
            remove_vertex(plan.key);
            continue;
        }
        invalidate_caches();
        VertexAttr* vertex = state_.vertices.get(plan.key);
        if (vertex == nullptr) fault("vertex attribute should be in the map");
        vertex->dart = plan.pieces.front();
        for (std::size_t k = 1; k < plan.pieces.size(); ++k) split.push_back({plan.key, plan.pieces[k], plan.point});
    }

    std::vector<Dart> removed(doomed.begin(), doomed.end());
    std::sort(removed.begin(), removed.end());
    for (Dart d : removed) {
        for (Dim i : kAllDims) {
            if (state_.topology.is_free(i, d)) continue;
            invalidate_caches();
            // Linked darts are free of each other afterwards, whatever the map.
            (void)state_.topology.unlink(i, d);
        }
    }
    for (const SplitPiece& piece : split) {
        add_vertex(VertexAttr{piece.dart, piece.point, std::nullopt}, Lineage::from(EntityKey(piece.from)));
    }
    remove_isolated_darts(removed);
    return {};
}

}  // namespace tolm
