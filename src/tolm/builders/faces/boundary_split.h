// The cut of an edge that bounds faces (split_face_boundary_edge), with the
// pcurve of every face along the edge brought up to date, its error family
// FaceEdgeSplitError, and the small operations it shares with the imprinting
// of faces: the boundary darts of a face, the uses of an edge by faces, the
// curve of a trimmed span, and a face's loops without its holes. The cut
// itself is split_edge_at_parameter (builders/edges/operations.h).
#pragma once

#include <concepts>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/builders/edges/operations.h"
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim3/trimmed_curve.h"
#include "tolm/geometry/nurbs/error.h"
#include "tolm/model/errors.h"
#include "tolm/model/keys.h"
#include "tolm/model/views/edge.h"
#include "tolm/topology/attributes.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

struct FaceEdgeSplitError : VariantQueries<FaceEdgeSplitError> {
    struct MissingFace {
        FaceKey face;
        friend bool operator==(const MissingFace&, const MissingFace&) = default;
    };
    struct EdgeNotOnFace {
        FaceKey face;
        EdgeKey edge;
        friend bool operator==(const EdgeNotOnFace&, const EdgeNotOnFace&) = default;
    };
    struct NoPcurveForDart {
        FaceKey face;
        Dart dart;
        friend bool operator==(const NoPcurveForDart&, const NoPcurveForDart&) = default;
    };
    struct EdgeSplitFailed {
        EdgeSplitError error;
        friend bool operator==(const EdgeSplitFailed&, const EdgeSplitFailed&) = default;
    };
    struct MissingEndpointGeometry {
        Dart dart;
        friend bool operator==(const MissingEndpointGeometry&, const MissingEndpointGeometry&) = default;
    };
    struct NoAttachedCurve {
        Dart dart;
        friend bool operator==(const NoAttachedCurve&, const NoAttachedCurve&) = default;
    };
    struct ParameterNearBoundary {
        double parameter;
        friend bool operator==(const ParameterNearBoundary&, const ParameterNearBoundary&) = default;
    };
    struct SplitPointOffPcurve {
        FaceKey face;
        Dart dart;
        friend bool operator==(const SplitPointOffPcurve&, const SplitPointOffPcurve&) = default;
    };
    struct PcurveSplitFailed {
        NurbsError error;
        friend bool operator==(const PcurveSplitFailed&, const PcurveSplitFailed&) = default;
    };
    struct ModelEditFailed {
        ModelEditFailure failure;
        friend bool operator==(const ModelEditFailed&, const ModelEditFailed&) = default;
    };
    // A loop of the face whose seed no registered profile holds: its edges
    // cannot be told apart from those of a stray chain.
    struct LoopWithoutProfile {
        FaceKey face;
        Dart dart;
        friend bool operator==(const LoopWithoutProfile&, const LoopWithoutProfile&) = default;
    };

    // The order is the variant's tag.
    using Variant = std::variant<MissingFace, EdgeNotOnFace, NoPcurveForDart, EdgeSplitFailed, MissingEndpointGeometry,
                                 NoAttachedCurve, ParameterNearBoundary, SplitPointOffPcurve, PcurveSplitFailed,
                                 ModelEditFailed, LoopWithoutProfile>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    FaceEdgeSplitError(V v) : value(std::move(v)) {}

    friend bool operator==(const FaceEdgeSplitError&, const FaceEdgeSplitError&) = default;

    // "edge EdgeKey(3v1) is not on face FaceKey(1v1)"
    std::string to_string() const;
    // EdgeNotOnFace { face: FaceKey(1v1), edge: EdgeKey(3v1) }
    std::string diagnostic_text() const;
};

template <typename T>
using FaceEdgeSplitResult = std::expected<T, FaceEdgeSplitError>;

// Cuts the edge at the fraction of its interval (seen from its own dart) and
// keeps every face's pcurve along it in step: a cut pcurve is split at the
// cut, a closed pcurve without vertices is turned to start there. The
// fraction must be finite and its parameter inside the interval, within 1e-9.
// A caller that holds the face's edges as Face::edges gives them in the model
// as it stands passes them on, so that they are not walked again. A caller
// that knows the smallest dart of the chain of a face of one outer loop (the
// walk from its seed, each entry with its far dart) passes it too, so that
// the loop's profile is found without a walk of the chain. The cut point must
// lie on every face's pcurve along the edge: within 1e-9 of its own size, or
// within `reach` in space where the caller holds points that close to be one
// (a section edge's curve and pcurves, fitted each on its own, part by up to
// the distance tolerance they were fitted to).
FaceEdgeSplitResult<EdgeSplitOutcome> split_face_boundary_edge(Model& model, FaceKey face, EdgeKey edge,
                                                               double fraction,
                                                               std::span<const Edge> face_edges = {},
                                                               std::optional<Dart> outer_chain_key = std::nullopt,
                                                               double reach = 0.0);

// The darts at which the walks of the face's loops enter their edges: the
// first Outer loop, then every loop that is not Outer, in their order. A face
// without loops has none; a loop without a registered profile is refused.
FaceEdgeSplitResult<std::vector<Dart>> face_boundary_darts(const Model& model, FaceKey face);

// The point of the edge's curve at the fraction of its interval.
EdgeSplitResult<Point> edge_point_at_fraction(const Model& model, EdgeKey edge, double fraction);

// One use of an edge by a face: the face and the dart at which its loop walk
// enters the edge.
struct FaceEdgeUse {
    FaceKey face;
    Dart dart;

    friend bool operator==(const FaceEdgeUse&, const FaceEdgeUse&) = default;
};

// Every use of the edge by the faces around it, ordered by face key (slot,
// then version) and dart, so that whatever fails first is always the same.
// `known_edges`, when not empty, are those of the face `known` as Face::edges
// gives them now.
EdgeSplitResult<std::vector<FaceEdgeUse>> face_uses_of_edge(const Model& model, EdgeKey edge,
                                                            FaceKey known = FaceKey::null(),
                                                            std::span<const Edge> known_edges = {});

// What a face's pcurve along an edge becomes once the edge is cut. A cut
// update splits the pcurve at the fraction `at` of its interval; a rotation
// stores `pcurve` (the same closed curve, started at the cut) under `dart`.
struct PcurveCutUpdate {
    FaceKey face;
    Dart dart;
    TrimmedCurve2 pcurve;
    double at;
};
struct PcurveRotation {
    FaceKey face;
    Dart dart;
    TrimmedCurve2 pcurve;
};

// The cut updates of every use, for an edge with a vertex; the first failure
// ends the collection. `reach` is split_face_boundary_edge's.
FaceEdgeSplitResult<std::vector<PcurveCutUpdate>> face_split_points_next(const Model& model,
                                                                         const std::vector<FaceEdgeUse>& uses,
                                                                         const Point& split_point, double reach = 0.0);
// The rotations of every use whose pcurve closes in (u, v) or spans one period,
// for an edge without vertices; other uses keep their pcurves.
FaceEdgeSplitResult<std::vector<PcurveRotation>> face_split_parameters_next(const Model& model,
                                                                            const std::vector<FaceEdgeUse>& uses,
                                                                            const Point& split_point,
                                                                            double reach = 0.0);

// The curve of the span, run the way the span runs: reversed when its
// interval runs backwards, else a copy.
Curve curve_along_span(const TrimmedCurve& span);

// The face's loop definitions in order without the Inner ones: the loops a
// face keeps when its holes are filled or cut away.
std::vector<LoopDefinition> filter_scaffold_cells(const FaceBoundary& boundary);

}  // namespace tolm
