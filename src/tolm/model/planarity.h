// Planes of profiles and the planarity checks of edges: PlanarityError with its
// texts, the curve samples both checks take, the test of one edge against a
// plane, and Model::profile_plane (declared with the model). Every distance is
// compared with the linear tolerance 1e-9, grown in proportion to the extent of
// what is tested beyond 1e4 across (planarity_tolerance).
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <expected>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/topology/gmap.h"

namespace tolm {

struct Edge;

// Why a profile or face has no plane. The order is the variant's tag.
struct PlanarityError : VariantQueries<PlanarityError> {
    // A vertex without a point (registered vertices always have one).
    struct MissingVertexPoint {
        Dart dart;
        friend bool operator==(const MissingVertexPoint&, const MissingVertexPoint&) = default;
    };
    // Fewer than two points more than the tolerance apart; `count` is 0 or 1.
    struct TooFewDistinctPoints {
        std::uint64_t count;
        friend bool operator==(const TooFewDistinctPoints&, const TooFewDistinctPoints&) = default;
    };
    // A vertex point or curve sample farther than `tolerance` from the plane
    // inferred from the profile; `dart` says where it came from.
    struct NonPlanarPoint {
        Dart dart;
        double distance;
        double tolerance;
        friend bool operator==(const NonPlanarPoint&, const NonPlanarPoint&) = default;
    };
    // A sample of an edge's curve farther than `tolerance` from a given plane.
    struct NonPlanarCurve {
        Dart dart;
        double distance;
        double tolerance;
        friend bool operator==(const NonPlanarCurve&, const NonPlanarCurve&) = default;
    };
    // A face whose surface is not a plane.
    struct NonPlanarSurface {
        friend bool operator==(const NonPlanarSurface&, const NonPlanarSurface&) = default;
    };

    using Variant =
        std::variant<MissingVertexPoint, TooFewDistinctPoints, NonPlanarPoint, NonPlanarCurve, NonPlanarSurface>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    PlanarityError(V v) : value(std::move(v)) {}

    friend bool operator==(const PlanarityError&, const PlanarityError&) = default;

    // "point at dart Dart(12) is not planar: distance 0.5 exceeds tolerance 0.000000001"
    std::string to_string() const;
    // NonPlanarCurve { dart: Dart(12), distance: 0.5, tolerance: 1e-9 }
    std::string diagnostic_text() const;
};

// The points a planarity check takes along a curve from t0 towards t1: the two
// ends of a line, 33 evenly spaced points of any other kind, the last exactly
// at t1's offset from t0.
std::vector<Point> sample_curve_span(const Curve& curve, double t0, double t1);

// The tolerance a planarity test of something `extent` across uses: 1e-9, or
// 1e-13 of the extent when that is larger (beyond 1e4). Coordinates round in
// proportion to their size, so a fixed bound refuses large tilted faces whose
// corners were exact; models up to 1e4 across keep 1e-9.
double planarity_tolerance(double extent);

// The largest distance of a finite point from the first finite one (0 for
// none): the extent planarity_tolerance takes.
double planarity_extent(std::span<const Point> points);

// Whether every sample of the edge's curve over its interval lies within the
// planarity tolerance of the samples' extent of the plane through the frame's
// origin normal to its z direction; the first sample beyond is reported with
// the view's dart. A key that is not live is a broken invariant ("edge key
// should be in map"). The second form takes the tolerance, that of a face the
// edge bounds, say.
std::expected<void, PlanarityError> check_edge_in_plane(const Edge& edge, const Frame& plane);
std::expected<void, PlanarityError> check_edge_in_plane(const Edge& edge, const Frame& plane, double tolerance);

}  // namespace tolm
