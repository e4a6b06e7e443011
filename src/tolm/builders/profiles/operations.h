// The profile builders: polylines and rectangles of straight edges, one edge
// appended to an open profile, and a profile chained from free edges given in
// any order and orientation, with their error family ProfileBuildError. Each
// runs inside the caller's open edit transaction. The transaction-wrapped forms
// the Python functions call are in modeling/profiles.h; the edge builders in
// builders/edges/operations.h.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/builders/edges/operations.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/nurbs/error.h"
#include "tolm/model/errors.h"
#include "tolm/model/keys.h"
#include "tolm/model/planarity.h"
#include "tolm/topology/gmap.h"

namespace tolm {

struct Edge;

class Model;

struct ProfileBuildError : VariantQueries<ProfileBuildError> {
    struct EmptyPolyline {
        friend bool operator==(const EmptyPolyline&, const EmptyPolyline&) = default;
    };
    struct DisconnectedEdges {
        friend bool operator==(const DisconnectedEdges&, const DisconnectedEdges&) = default;
    };
    struct NonManifoldEdgeConnection {
        Point point;
        friend bool operator==(const NonManifoldEdgeConnection&, const NonManifoldEdgeConnection&) = default;
    };
    struct InvalidPolygon {
        std::uint64_t point_count;
        friend bool operator==(const InvalidPolygon&, const InvalidPolygon&) = default;
    };
    struct ClosedProfile {
        Dart dart;
        friend bool operator==(const ClosedProfile&, const ClosedProfile&) = default;
    };
    struct MissingProfile {
        ProfileKey profile;
        friend bool operator==(const MissingProfile&, const MissingProfile&) = default;
    };
    struct MissingEdge {
        EdgeKey edge;
        friend bool operator==(const MissingEdge&, const MissingEdge&) = default;
    };
    struct NonContiguousEdge {
        Point profile_end;
        Point edge_start;
        friend bool operator==(const NonContiguousEdge&, const NonContiguousEdge&) = default;
    };
    struct OpenProfile {
        Dart dart;
        friend bool operator==(const OpenProfile&, const OpenProfile&) = default;
    };
    struct NonPlanarProfile {
        PlanarityError error;
        friend bool operator==(const NonPlanarProfile&, const NonPlanarProfile&) = default;
    };
    struct MissingVertexPoint {
        Dart dart;
        friend bool operator==(const MissingVertexPoint&, const MissingVertexPoint&) = default;
    };
    struct MissingEdgeCurve {
        Dart dart;
        friend bool operator==(const MissingEdgeCurve&, const MissingEdgeCurve&) = default;
    };
    // `axis` is "x" or "y".
    struct InvalidRectangleSize {
        std::string_view axis;
        double value;
        friend bool operator==(const InvalidRectangleSize&, const InvalidRectangleSize&) = default;
    };
    struct SewFailed {
        Dart first;
        Dart second;
        std::uint8_t dim;
        friend bool operator==(const SewFailed&, const SewFailed&) = default;
    };
    struct ModelEditFailed {
        ModelEditFailure failure;
        friend bool operator==(const ModelEditFailed&, const ModelEditFailed&) = default;
    };
    struct EdgeCreationFailed {
        EdgeBuildError error;
        friend bool operator==(const EdgeCreationFailed&, const EdgeCreationFailed&) = default;
    };
    struct Nurbs {
        NurbsError error;
        friend bool operator==(const Nurbs&, const Nurbs&) = default;
    };
    // Two consecutive polyline points within 1e-9 of each other: the segment
    // between them would have no direction.
    struct CoincidentPoints {
        Point start, end;
        friend bool operator==(const CoincidentPoints&, const CoincidentPoints&) = default;
    };
    // A polyline point, given or computed (a rectangle's corner), with a NaN
    // or infinite coordinate.
    struct NonFinitePoint {
        Point point;
        friend bool operator==(const NonFinitePoint&, const NonFinitePoint&) = default;
    };
    // Two sides (0-based, first < second) of a closed polyline that cross or
    // touch, or two neighbours of which one folds back onto the other.
    struct CrossingEdges {
        std::uint64_t first;
        std::uint64_t second;
        friend bool operator==(const CrossingEdges&, const CrossingEdges&) = default;
    };
    // A closed polyline whose corners are collinear, or whose lobes cancel,
    // within the tolerance of its size.
    struct NoEnclosedArea {
        friend bool operator==(const NoEnclosedArea&, const NoEnclosedArea&) = default;
    };
    // Two consecutive polyline points farther apart than a double holds.
    struct NonFiniteLength {
        Point start, end;
        friend bool operator==(const NonFiniteLength&, const NonFiniteLength&) = default;
    };

    // A polyline or rectangle (`word`) with a size that doubles cannot carry
    // where it lies (uncarried_shape_size, uncarried_chain_side).
    struct Uncarried {
        const char* word;
        UncarriedShapeSize size;
        friend bool operator==(const Uncarried&, const Uncarried&) = default;
    };

    // The order is the variant's tag.
    using Variant =
        std::variant<EmptyPolyline, DisconnectedEdges, NonManifoldEdgeConnection, InvalidPolygon, ClosedProfile,
                     MissingProfile, MissingEdge, NonContiguousEdge, OpenProfile, NonPlanarProfile,
                     MissingVertexPoint, MissingEdgeCurve, InvalidRectangleSize, SewFailed, ModelEditFailed,
                     EdgeCreationFailed, Nurbs, CoincidentPoints, NonFinitePoint, CrossingEdges, NoEnclosedArea,
                     NonFiniteLength, Uncarried>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    ProfileBuildError(V v) : value(std::move(v)) {}

    // A failed map edit or commit: NotSewable becomes SewFailed with its darts
    // and dimension, every other edit error ModelEditFailed.
    static ProfileBuildError from_edit_error(EditError error);

    friend bool operator==(const ProfileBuildError&, const ProfileBuildError&) = default;

    // "darts Dart(3) and Dart(4) are not sewable in dimension 1"
    std::string to_string() const;
    // SewFailed { first: Dart(3), second: Dart(4), dim: 1 }
    std::string diagnostic_text() const;
};

template <typename T>
using ProfileBuildResult = std::expected<T, ProfileBuildError>;

// An open profile of straight edges through the points, closed (no vertex of
// its own for the last point) when the last point lies within 1e-9 of the
// first. Fewer than two points, a non-finite point or two consecutive points
// within 1e-9 of each other are refused before the model is touched; so is a
// closed polyline that encloses no area, or one lying in a plane whose sides
// cross (ring.h).
ProfileBuildResult<ProfileKey> polyline_profile(Model& model, std::span<const Point> points);

// The closed rectangle with one corner at the frame origin, first edge along
// its x axis, running counter-clockwise about its z axis.
ProfileBuildResult<ProfileKey> rectangle_profile(Model& model, const Frame& frame, double x_size, double y_size);

// Joins the edge at the open end of the profile, in whichever direction meets
// it, and closes the profile when the edge's far end meets its start; a loop
// of lines so closed must enclose some area and, on one plane, have no sides
// that cross. The profile and the edge keep their keys.
ProfileBuildResult<ProfileKey> append_edge_to_profile(Model& model, ProfileKey profile, EdgeKey edge);

// The corners of the loop through `dart` when every edge of it is a line, in
// walk order: the start of each edge as the walk enters it, so that side k
// is the loop's k-th edge. None when some edge is not a line or lacks a
// point: such a loop is no polygon to test as a ring (ring.h).
std::optional<std::vector<Point>> line_loop_corners(const Model& model, Dart dart);
// The same from the loop's edges as Profile::edges lists them, for a caller
// that walks them for more than the corners.
std::optional<std::vector<Point>> line_loop_corners(const Model& model, std::span<const Edge> edges);

// One new profile joining free edges given in any order and orientation: the
// chain starts at its first open end in the order of the edges' end points
// (start of the first edge when the chain closes) and every further edge is
// appended in chain order; a closed chain of lines is tested as a ring once,
// at the end. Costs what the edges hold, whatever their order.
ProfileBuildResult<ProfileKey> profile_from_edges(Model& model, std::span<const EdgeKey> edges);

}  // namespace tolm
