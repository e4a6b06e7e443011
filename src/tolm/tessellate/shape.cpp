// The three passes of shape tessellation and the lists each entry point
// feeds them.
#include "tolm/tessellate/shape.h"

#include <absl/container/flat_hash_set.h>

#include "tolm/base/fault.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/profile.h"
#include "tolm/model/views/solid.h"
#include "tolm/tessellate/curves.h"
#include "tolm/tessellate/face.h"

namespace tolm {
namespace {

// The first edge whose polyline is refused, if any.
std::optional<EdgeKey> add_edges(TessellationData& data, const std::vector<Edge>& edges,
                                 std::uint64_t segments_per_turn) {
    absl::flat_hash_set<EdgeKey> seen;
    for (const Edge& edge : edges) {
        // A repeated key is skipped before its curve is sampled, so the first listing's dart
        // decides which way the polyline is taken.
        if (!seen.insert(edge.key).second) continue;
        const std::optional<std::vector<Point>> polyline =
            curve_polyline(edge.model->edge_trimmed_curve(edge.key, edge.dart), segments_per_turn);
        // Ranges of earlier edges stay in `data`; the callers return a failure in its place, so no
        // partial result gets out.
        if (!polyline) return edge.key;
        // The range is recorded before the points go in, because its start is the list's size at
        // that moment: polylines of 3 and 5 points get (0, 3) and (3, 5).
        data.edges.push_back({edge.key, data.edge_points.size(), polyline->size()});
        data.edge_points.insert(data.edge_points.end(), polyline->begin(), polyline->end());
    }
    return std::nullopt;
}

// The edge key is what makes cell() name the edge; the null face key only fills its field.
TessellationFailure refused_edge(EdgeKey key) { return {FaceKey::null(), FaceTessellationError::TooManyPoints, key}; }

void add_vertices(TessellationData& data, const std::vector<Vertex>& vertices) {
    absl::flat_hash_set<VertexKey> seen;
    for (const Vertex& vertex : vertices) {
        if (!seen.insert(vertex.key).second) continue;
        const VertexAttr* record = vertex.model->vertices().get(vertex.key);
        // A key without a record means the model itself is inconsistent, so this goes to fault
        // instead of becoming a TessellationFailure.
        if (record == nullptr) fault("vertex key should be in map");
        data.vertices.emplace_back(vertex.key, record->point);
    }
}

}  // namespace

TessellationResult tessellate_cells(std::vector<Face> faces, std::vector<Edge> edges, std::vector<Vertex> vertices,
                                    const TessellationOptions& options) {
    TessellationData data;
    absl::flat_hash_set<FaceKey> seen;
    for (const Face& face : faces) {
        if (!seen.insert(face.key).second) continue;
        auto mesh = mesh_face(face, options);
        // The first face that fails ends the whole call, and the meshes gathered so far are
        // dropped with `data`.
        if (!mesh) return std::unexpected(TessellationFailure{face.key, mesh.error()});
        // Checked before anything is added: past 2^32 points an index would
        // silently name another point.
        if (!point_count_fits(data.points.size(), mesh->points.size())) {
            return std::unexpected(TessellationFailure{face.key, FaceTessellationError::TooManyPoints});
        }
        // Read before this face's points are appended, so that it equals the position of the
        // face's first point; the check above keeps the cast from losing bits.
        const auto offset = static_cast<std::uint32_t>(data.points.size());
        // Start and count are in index entries, not triangles: a face of two triangles has a count
        // of 6.
        data.faces.push_back({face.key, data.indices.size(), mesh->indices.size()});
        data.points.insert(data.points.end(), mesh->points.begin(), mesh->points.end());
        // Normals grow in step with points, so one shifted index serves both lists.
        data.normals.insert(data.normals.end(), mesh->normals.begin(), mesh->normals.end());
        data.indices.reserve(data.indices.size() + mesh->indices.size());
        // Mesh indices start at 0 for each face: after a first face of 4 points, the next face's
        // triangle 0, 1, 2 is stored as 4, 5, 6.
        for (std::uint32_t index : mesh->indices) data.indices.push_back(index + offset);
    }
    // Edges come after all faces, so a face's failure is reported ahead of any edge's.
    if (const auto refused = add_edges(data, edges, options.segments_per_turn)) {
        return std::unexpected(refused_edge(*refused));
    }
    add_vertices(data, vertices);
    return data;
}

TessellationResult tessellate_solid(const Solid& solid, const TessellationOptions& options) {
    return tessellate_cells(solid.faces(), solid.edges(), solid.vertices(), options);
}

TessellationResult tessellate_face(const Face& face, const TessellationOptions& options) {
    return tessellate_cells({face}, face.edges(), face.vertices(), options);
}

TessellationResult tessellate_profile(const Model& model, Dart dart, std::uint64_t segments_per_turn) {
    TessellationData data;
    // With no face pass, points, normals, indices and faces stay empty, and the edge ranges refer
    // to edge_points alone.
    if (const auto refused = add_edges(data, Profile::edges(model, dart), segments_per_turn)) {
        return std::unexpected(refused_edge(*refused));
    }
    add_vertices(data, Profile::vertices(model, dart));
    return data;
}

TessellationResult tessellate_edge(const Edge& edge, std::uint64_t segments_per_turn) {
    TessellationData data;
    if (const auto refused = add_edges(data, {edge}, segments_per_turn)) return std::unexpected(refused_edge(*refused));
    // If both ends carry the same vertex key, add_vertices keeps a single entry.
    add_vertices(data, Edge::vertices(*edge.model, edge.dart));
    return data;
}

}  // namespace tolm
