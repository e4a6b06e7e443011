// The topology of a solid's shells as STEP records: one CLOSED_SHELL per
// shell, one ADVANCED_FACE per face with its bounds, edge loops, oriented
// edges, edge curves and vertex points, each model vertex and edge written
// once per solid. Faces are first turned into rings (rings.h); their synthetic
// stretches become seam edges (seams.h); geometry records are geometry.h's;
// the document around the shells is document.h.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <expected>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/geometry/dim3/point.h"

#include "tolm/exchange/step/builder.h"
#include "tolm/exchange/step/export/document.h"
#include "tolm/exchange/step/export/pcurves.h"
#include "tolm/exchange/step/file/errors.h"
#include "tolm/model/keys.h"
#include "tolm/model/views/face.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

// The ids already written for one solid, shared by all its shells.
struct StepExportState {
    absl::flat_hash_map<VertexKey, EntityId> vertex_points;
    // Edges without a vertex: the VERTEX_POINT at the start of the curve, or
    // where a face's cut meets the edge (below).
    absl::flat_hash_map<EdgeKey, EntityId> edge_vertex_points;
    // Edges without a vertex that a face's cut reaches away from the curve's
    // start: the point the cut needs the edge's VERTEX_POINT at.
    absl::flat_hash_map<EdgeKey, Point> edge_cut_points;
    absl::flat_hash_map<EdgeKey, EntityId> edge_curves;
    // Closed edges written as several EDGE_CURVEs over their one curve: where
    // a face's cut runs from a vertex of one boundary to a point on another
    // that has none, that point becomes a vertex of the written edge (never
    // of the model), so that the cut can run along a parameter line.
    struct SplitEdge {
        // Along the edge's own dart, ascending in (0, 1), and their points.
        std::vector<double> fractions;
        std::vector<Point> points;
        // Written on first use: the VERTEX_POINT of each split, and the
        // EDGE_CURVE of each piece (piece k ends at split k, the last at the
        // edge's own vertex).
        std::vector<EntityId> vertices;
        std::vector<EntityId> pieces;
    };
    absl::flat_hash_map<EdgeKey, SplitEdge> split_edges;
    // The uses of each fitted edge by the faces of the shell, noted from
    // their rings before any is written: the edge's curve is written once,
    // with the pcurves of every face.
    absl::flat_hash_map<EdgeKey, std::vector<FacePcurve>> edge_pcurves;
    SurfaceCurveRecords surface_curves;
    // The uncertainty the document states, in model length units.
    double precision = 0.0;
};

// A vertex as the face export sees it: a model vertex, or the start of an
// edge that has no vertex at all (a full circle).
struct VertexRef {
    struct ModelVertex {
        VertexKey key;
        friend bool operator==(const ModelVertex&, const ModelVertex&) = default;
    };
    struct EdgeStart {
        EdgeKey key;
        friend bool operator==(const EdgeStart&, const EdgeStart&) = default;
    };
    std::variant<ModelVertex, EdgeStart> value;

    friend bool operator==(const VertexRef&, const VertexRef&) = default;
};

// The CLOSED_SHELL of the shell through `shell`, its faces in the order the
// sheet's walk meets them; the first error otherwise.
std::expected<EntityId, StepError> export_shell(Part21Builder& builder, const Model& model, Dart shell,
                                                StepExportState& state);

// The ADVANCED_FACE of the face view. Ring failures come before any record of
// the face is added.
std::expected<EntityId, StepError> export_face(Part21Builder& builder, const Face& face, StepExportState& state);

// The start and end of the edge the dart runs along, in the dart's direction.
std::expected<std::pair<VertexRef, VertexRef>, StepTopologyError> edge_use_ends(const Model& model, Dart dart);

// The VERTEX_POINT of the vertex, written on first use.
std::expected<EntityId, StepTopologyError> vertex_point_id(Part21Builder& builder, const Model& model,
                                                           const VertexRef& vertex, StepExportState& state);

// The document of the solid with its shells written by export_shell.
std::expected<Part21Document, StepError> build_step_document(const Model& model, SolidKey solid,
                                                             const StepWriteOptions& options);

}  // namespace tolm
