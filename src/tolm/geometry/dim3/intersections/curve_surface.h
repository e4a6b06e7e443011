// Curve-surface intersection by subdivision: `intersect_curve_surface` cuts
// nothing itself; it takes a NURBS curve with its Bezier segments and a
// surface's Bezier form, subdivides the segment-patch pairs in reach of each
// other on oriented boxes under a work budget scaled by their number, reports
// pieces lying on the surface as parameter intervals and refines the other
// hits by Newton on the whole curve and surface. The working state and its
// steps are curve_surface_search.h; the closed forms of line and circle pairs
// are analytic/curve_surface.h.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/intersections/options.h"
#include "tolm/geometry/dim3/nurbs/bezier.h"
#include "tolm/geometry/dim3/nurbs/curve.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/surface_nurbs.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

// A NURBS curve with its Bezier segments in curve order.
struct CurveBezierForm {
    NurbsCurve curve;
    std::vector<BezierCurve> segments;

    friend bool operator==(const CurveBezierForm&, const CurveBezierForm&) = default;

    static NurbsResult<CurveBezierForm> from_nurbs(NurbsCurve curve);
    // The curve's NURBS form (Curve::to_nurbs) and its segments; a helix has
    // none.
    static NurbsResult<CurveBezierForm> from_curve(const Curve& curve);
};

// One result: the curve meets the surface at a point, or lies on it over a
// parameter interval (t0 ≤ t1). Parameters are those of the NURBS forms.
struct CurveSurfaceHit : VariantQueries<CurveSurfaceHit> {
    struct Point {
        tolm::Point point;
        double t = 0.0;
        double u = 0.0;
        double v = 0.0;
        friend constexpr bool operator==(const Point&, const Point&) = default;
    };
    struct OnSurface {
        double t0 = 0.0;
        double t1 = 0.0;
        friend constexpr bool operator==(const OnSurface&, const OnSurface&) = default;
    };

    using Variant = std::variant<Point, OnSurface>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    CurveSurfaceHit(V v) : value(std::move(v)) {}

    friend bool operator==(const CurveSurfaceHit&, const CurveSurfaceHit&) = default;
};

// The point hits first, then the merged on-surface intervals; the issues met,
// no list when there were none.
struct CurveSurfaceIntersection {
    std::vector<CurveSurfaceHit> hits;
    std::optional<IssueList> issues;

    friend bool operator==(const CurveSurfaceIntersection&, const CurveSurfaceIntersection&) = default;
};

// Segment-patch pair visits one call may make when few input pairs are in
// reach of each other; a call with more may make kCurveSurfaceVisitsPerPair
// for each of them. The bound guards against a runaway split (a tangency
// that Newton does not settle), never against the size of the input: a
// transversal hit costs some tens of visits, and a curve fitted along an
// intersection brings hundreds of segments.
inline constexpr std::uint64_t kCurveSurfaceWorkBudget = 4096;
inline constexpr std::uint64_t kCurveSurfaceVisitsPerPair = 64;

// The visits of a call whose segments and patches make `input_pairs` pairs
// in reach of each other (their control points' bounds within the box
// margin and the tolerances).
std::uint64_t curve_surface_work_budget(std::uint64_t input_pairs);

// Fails only on invalid options. A weight of the curve or the surface that is
// not a positive finite number, or a control point whose Cartesian form is not
// finite, gives no hits and the issue InvalidWeight.
std::expected<CurveSurfaceIntersection, IntersectionError> intersect_curve_surface(
    const CurveBezierForm& curve, const SurfaceBezierForm& surface, const IntersectionOptions& options);

// The same for a search nested in a larger one: it may spend at most
// `budget` pair visits (and no more than a call of its own), and leaves in
// `budget` what it did not spend, so that the nested searches of one caller
// share one budget.
std::expected<CurveSurfaceIntersection, IntersectionError> intersect_curve_surface(
    const CurveBezierForm& curve, const SurfaceBezierForm& surface, const IntersectionOptions& options,
    std::uint64_t& budget);

}  // namespace tolm
