// Shape tessellation: the faces, edges and vertices of a solid, sheet, face,
// profile or edge gathered into one TessellationData, each face meshed on its
// own (face.h), each edge sampled into a polyline (curves.h), each vertex its
// point, and every run of data keyed by the cell that owns it. Nothing is
// welded between cells. The Python module converts the result.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tolm/geometry/dim3/point.h"
#include "tolm/model/keys.h"
#include "tolm/tessellate/records.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;
struct Edge;
struct Face;
struct Solid;
struct Vertex;

// The run of a list one cell owns: for a face, entries of `indices` (three a
// triangle); for an edge, points of `edge_points`.
template <typename Key>
struct CellRange {
    Key key;
    std::uint64_t start = 0;
    std::uint64_t count = 0;

    friend bool operator==(const CellRange&, const CellRange&) = default;
};

struct TessellationData {
    // Every face's mesh points, face after face, with a normal each.
    std::vector<Point> points;
    std::vector<Vector> normals;
    // Three a triangle, each an index into `points`.
    std::vector<std::uint32_t> indices;
    std::vector<CellRange<FaceKey>> faces;
    std::vector<Point> edge_points;
    std::vector<CellRange<EdgeKey>> edges;
    std::vector<std::pair<VertexKey, Point>> vertices;

    friend bool operator==(const TessellationData&, const TessellationData&) = default;
};

// The first face that could not be meshed, or whose mesh would take the
// points past what 32-bit indices name (TooManyPoints); or, with `edge` set,
// the first edge whose polyline would take more than kMaxCurveSegments
// segments (TooManyPoints, `face` the null key).
struct TessellationFailure {
    FaceKey face;
    FaceTessellationError error;
    std::optional<EdgeKey> edge = std::nullopt;

    // "face F" or "edge E", the cell that was refused.
    std::string cell() const { return edge ? "edge " + edge->describe() : "face " + face.describe(); }

    friend bool operator==(const TessellationFailure&, const TessellationFailure&) = default;
};

using TessellationResult = std::expected<TessellationData, TessellationFailure>;

// Faces, then edges, then vertices, each cell once (its first listing
// decides, a face's orientation included), in list order.
TessellationResult tessellate_cells(std::vector<Face> faces, std::vector<Edge> edges, std::vector<Vertex> vertices,
                                    const TessellationOptions& options);

// Solid::faces, Solid::edges and Solid::vertices of the solid.
TessellationResult tessellate_solid(const Solid& solid, const TessellationOptions& options);
// The face as the view sees it, with Face::edges and Face::vertices.
TessellationResult tessellate_face(const Face& face, const TessellationOptions& options);
// The edges and vertices of the profile through the dart.
TessellationResult tessellate_profile(const Model& model, Dart dart, std::uint64_t segments_per_turn);
// The edge and its end vertices.
TessellationResult tessellate_edge(const Edge& edge, std::uint64_t segments_per_turn);

}  // namespace tolm
