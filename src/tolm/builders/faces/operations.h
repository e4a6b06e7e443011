// The planar face builders: a face on a closed profile's own plane, closed
// polygons of fresh line edges, discs, rings between two circles and polygons
// with holes, the pcurves of a loop in a plane frame, and their error family
// FaceBuildError. Each runs inside the caller's open edit transaction and
// leaves partial edits for the caller's rollback. The split of a face's
// boundary edge is in boundary_split.h; the transaction-wrapped forms the
// Python functions call are in modeling/faces.h.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/builders/edges/operations.h"
#include "tolm/builders/profiles/operations.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/model/errors.h"
#include "tolm/model/keys.h"
#include "tolm/model/planarity.h"
#include "tolm/topology/attributes.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

struct FaceBuildError : VariantQueries<FaceBuildError> {
    struct InvalidPolygon {
        std::uint64_t point_count;
        friend bool operator==(const InvalidPolygon&, const InvalidPolygon&) = default;
    };
    struct OpenProfile {
        Dart dart;
        friend bool operator==(const OpenProfile&, const OpenProfile&) = default;
    };
    struct NonPlanarProfile {
        PlanarityError error;
        friend bool operator==(const NonPlanarProfile&, const NonPlanarProfile&) = default;
    };
    struct ProfileCreationFailed {
        ProfileBuildError error;
        friend bool operator==(const ProfileCreationFailed&, const ProfileCreationFailed&) = default;
    };
    struct EdgeCreationFailed {
        EdgeBuildError error;
        friend bool operator==(const EdgeCreationFailed&, const EdgeCreationFailed&) = default;
    };
    struct InvalidAnnulusRadii {
        double outer;
        double inner;
        friend bool operator==(const InvalidAnnulusRadii&, const InvalidAnnulusRadii&) = default;
    };
    struct ModelEditFailed {
        ModelEditFailure failure;
        friend bool operator==(const ModelEditFailed&, const ModelEditFailed&) = default;
    };
    // One annulus radius that is zero, negative, NaN or infinite: the ring
    // would be degenerate or not finite. `which` is "outer" or "inner".
    struct InvalidAnnulusRadius {
        std::string_view which;
        double radius;
        friend bool operator==(const InvalidAnnulusRadius&, const InvalidAnnulusRadius&) = default;
    };
    // A hole (0-based, in the order given) that crosses or touches the outer
    // polygon or lies outside it.
    struct HoleOutsideOuter {
        std::uint64_t hole;
        friend bool operator==(const HoleOutsideOuter&, const HoleOutsideOuter&) = default;
    };
    // Two holes (0-based, first < second) that cross, touch or nest.
    struct OverlappingHoles {
        std::uint64_t first;
        std::uint64_t second;
        friend bool operator==(const OverlappingHoles&, const OverlappingHoles&) = default;
    };
    // Two consecutive polygon corners (the last and the first included) within
    // 1e-9 of each other: the side between them would have no direction.
    struct CoincidentPoints {
        Point start, end;
        friend bool operator==(const CoincidentPoints&, const CoincidentPoints&) = default;
    };
    // A corner or a plane origin with a NaN or infinite coordinate.
    struct NonFinitePoint {
        Point point;
        friend bool operator==(const NonFinitePoint&, const NonFinitePoint&) = default;
    };
    // Two consecutive corners farther apart than a double holds.
    struct NonFiniteLength {
        Point start, end;
        friend bool operator==(const NonFiniteLength&, const NonFiniteLength&) = default;
    };

    // Two sides (0-based, first < second) of one ring that cross or touch, or
    // two neighbours of which one folds back onto the other. `ring` is 0 for
    // the outline and h + 1 for hole h.
    struct CrossingEdges {
        std::uint64_t ring;
        std::uint64_t first;
        std::uint64_t second;
        friend bool operator==(const CrossingEdges&, const CrossingEdges&) = default;
    };
    // A ring whose corners are collinear, or whose lobes cancel, within the
    // tolerance of its size; `ring` as above.
    struct NoEnclosedArea {
        std::uint64_t ring;
        friend bool operator==(const NoEnclosedArea&, const NoEnclosedArea&) = default;
    };

    // A face (`word`: "polygon", "circle", "annulus", "face") with a size or
    // an area that doubles cannot carry where it lies (uncarried_shape_size).
    struct Uncarried {
        const char* word;
        UncarriedShapeSize size;
        friend bool operator==(const Uncarried&, const Uncarried&) = default;
    };

    // The order is the variant's tag.
    using Variant = std::variant<InvalidPolygon, OpenProfile, NonPlanarProfile, ProfileCreationFailed, EdgeCreationFailed,
                                 InvalidAnnulusRadii, ModelEditFailed, InvalidAnnulusRadius, HoleOutsideOuter,
                                 OverlappingHoles, CoincidentPoints, NonFinitePoint, CrossingEdges, NoEnclosedArea,
                                 NonFiniteLength, Uncarried>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    FaceBuildError(V v) : value(std::move(v)) {}

    friend bool operator==(const FaceBuildError&, const FaceBuildError&) = default;

    // "profile bounding face is open at dart 0"
    std::string to_string() const;
    // OpenProfile { dart: Dart(0) }
    std::string diagnostic_text() const;
};

template <typename T>
using FaceBuildResult = std::expected<T, FaceBuildError>;

// A face on the closed profile's own plane, bounded by the profile's loop,
// which stays registered under its key. A loop of line edges must enclose
// some area and no two of its sides may cross. Nothing changes when it fails.
FaceBuildResult<FaceKey> face_from_profile(Model& model, ProfileKey profile);

// A closed polygon of fresh line edges through the corners, in their order:
// 2n darts, side k on darts 2k and 2k + 1, a vertex per corner, and the
// profile on dart 0 of the polygon. Fewer than three corners is a broken
// invariant; the corners are used as given (callers test them first).
ProfileKey add_polygon(Model& model, std::span<const Point> corners);

// A disc in the frame's plane, centred at its origin, bounded by one circle
// edge without vertices that runs counter-clockwise about the frame's z axis.
FaceBuildResult<FaceKey> circle_face(Model& model, const Frame& frame, double radius);

// The pcurve of every edge of the loop through `dart`, in the frame's (x, y),
// under the dart at which the loop's walk enters the edge.
ProfileBuildResult<PcurveMap> profile_pcurves_in_plane(const Model& model, Dart dart, const Frame& frame);

// The ring between two concentric circles about the frame's origin: the outer
// circle counter-clockwise, the inner one clockwise about the frame's z axis,
// joined by a seam the face owns. Eight darts, two edges, two profiles.
FaceBuildResult<FaceKey> annulus_face(Model& model, const Frame& frame, double outer_radius, double inner_radius);

// A face on the frame's plane bounded by the outer polygon, with one inner
// loop per hole, each turned against the outer boundary and joined to it by a
// cut the face owns. Every corner must lie on the plane; every ring must
// enclose some area with no two of its sides crossing; every hole must lie
// strictly inside the outer polygon and apart from every other hole.
FaceBuildResult<FaceKey> polygon_with_holes_face(Model& model, const Frame& frame, std::span<const Point> outer,
                                                 std::span<const std::vector<Point>> holes);

// The signed area of the points projected into the frame's (x, y): positive
// when they turn counter-clockwise about its z axis; 0 below three points.
double polygon_area_in_frame(const Frame& frame, std::span<const Point> points);

// The corners of a closed polygon: every coordinate finite, then no corner
// within 1e-9 of the next (the last one's next is the first), then every side
// carried from the nearest corner (uncarried_chain_side; `word` names the
// ring in the refusal).
FaceBuildResult<void> check_polygon_corners(std::span<const Point> corners, const char* word = "polygon");

// Uncarried when the area of the polygon, in the frame's (x, y), lies outside
// the normal doubles; computed on corners scaled to unit size, so that it
// neither under- nor overflows on the way.
FaceBuildResult<void> check_polygon_area(std::span<const Point> corners, const Frame& frame);

// Whether ring `ring` (0 the outline, h + 1 hole h) bounds a region in the
// plane: it encloses some area and no two of its sides cross (ring.h in the
// profile builders).
FaceBuildResult<void> check_ring_area(std::span<const Point> corners, std::uint64_t ring);
FaceBuildResult<void> check_ring_sides(std::span<const Point> corners, const Frame& plane, std::uint64_t ring);

}  // namespace tolm
