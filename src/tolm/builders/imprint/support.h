// Classification of (u, v) points against a face's laid-out boundary (its
// DomainPolygon): inside, outside or on a boundary piece, the distance to the
// boundary, where a parameter-space curve crosses the boundary, and a cheap
// (u, v) box of a face. Periodic surfaces are handled by testing the point
// together with copies shifted by whole periods. All of it only reads.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/intersections.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/model/views/face_domain.h"

namespace tolm {

struct UvPointClass : VariantQueries<UvPointClass> {
    struct Inside {
        double distance;
        friend constexpr bool operator==(const Inside&, const Inside&) = default;
    };
    struct Outside {
        double distance;
        friend constexpr bool operator==(const Outside&, const Outside&) = default;
    };
    // On the pcurve of a piece of loop `loop`, at `fraction` of that piece's
    // interval.
    struct OnBoundary {
        std::uint64_t loop;
        double fraction;
        friend constexpr bool operator==(const OnBoundary&, const OnBoundary&) = default;
    };

    // The order is the variant's tag.
    using Variant = std::variant<Inside, Outside, OnBoundary>;
    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    UvPointClass(V v) : value(std::move(v)) {}

    friend constexpr bool operator==(const UvPointClass&, const UvPointClass&) = default;
};

// The surface's periods in u and v, 0 along a parameter that has none.
Point2 surface_periods(const Surface& surface);

// The point, then its copies shifted by whole periods: in u by k·P for the k
// that can bring it within a period of the domain's bounds (and always ±1),
// then each of those shifted in v the same way. The shifts per direction are
// capped at 2^16, so a point far from the bounds costs no more than one near.
std::vector<Point2> periodic_copies_of_uv_point(const DomainPolygon& polygon, Point2 point);

// The smallest distance from the point or a copy of it to the polylines; +∞
// without polylines. NaN distances are passed over.
double uv_boundary_distance(const DomainPolygon& polygon, Point2 point);
// The same distance where it is at most `reach`, and otherwise some value
// above `reach`: a comparison of the distance with `reach` answers as with
// uv_boundary_distance. Without periods, the loops whose whole boxes the
// point is clear of by more than `reach` are passed over, so that a test near
// one hole of a face with many does not measure every hole.
double uv_boundary_distance(const DomainPolygon& polygon, Point2 point, double reach);

// The corners of a box that holds the trimmed curve (a line's two ends, a
// whole circle or ellipse, a NURBS curve's control points), found without
// allocating; nothing when the curve gives no finite one.
struct PcurveBox {
    Point2 min, max;
};
std::optional<PcurveBox> pcurve_bounds(const TrimmedCurve2& c);

// The distance from p to the segment from a to b.
double segment_distance(Point2 p, Point2 a, Point2 b);

// The even-odd rule on a ray from p towards +u, half-open in v, over the
// closed polyline.
bool inside_polyline(std::span<const Point2> polyline, Point2 p);

// The rounding allowance of a test against a loop's whole (u, v) box: points
// computed on its pieces may stray past it by a few ulps. A box holding
// others has at least their allowance.
// Inline: the inside tests make one per box, for every point.
inline double uv_bound_slack(const std::pair<Point2, Point2>& box, Point2 p) {
    const double size = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(box.first.x), std::fabs(box.first.y),
                                  std::fabs(box.second.x), std::fabs(box.second.y)});
    return 1e-9 * (1.0 + (std::isfinite(size) ? size : 0.0));
}
// Whether p lies farther than `grow` outside the box.
inline bool clear_of_uv_bound(const std::pair<Point2, Point2>& box, Point2 p, double grow) {
    return p.x < box.first.x - grow || p.x > box.second.x + grow || p.y < box.first.y - grow ||
           p.y > box.second.y + grow;
}

// On a boundary piece (within the polygon's requested tolerance, exact
// pcurves) or else inside or outside by the even-odd rule on the polylines.
UvPointClass classify_uv_point(const DomainPolygon& polygon, Point2 point);
// Whether classify_uv_point gives Inside, without the distance it carries
// (which reads every polyline of a face with many holes).
bool uv_point_is_inside(const DomainPolygon& polygon, Point2 point);
// The same, given each piece's box (pcurve_bounds) in the order of the
// polygon's loops and their pieces, for a caller that asks about many points
// of one polygon: a piece the point is clear of by more than twice the
// tolerance holds none of it and is passed over. Boxes of another count are
// not used.
bool uv_point_is_inside(const DomainPolygon& polygon, Point2 point,
                        std::span<const std::optional<PcurveBox>> piece_boxes);

// classify_uv_point's class of a point on no boundary piece; nothing for a
// point on one, whichever piece holds it. The pieces are tried from the last:
// a face cut along chord after chord carries its newest section edges there,
// and the samples of an imprint already cut along lie on them.
std::optional<UvPointClass> classify_uv_point_off_boundary(const DomainPolygon& polygon, Point2 point);

// Where a point lies by classify_uv_point_off_boundary when only a clear
// answer counts: Inside or Outside at a distance above `clearance`, else
// Unsettled (on a piece, or within the clearance of the polylines).
enum class ClearSide : std::uint8_t { Unsettled, Inside, Outside };

// The same answer read through a box per piece (the loops' pieces in order,
// each box holding its piece's pcurve before the piece's shift; an infinite
// box where a piece has none): a piece or segment whose box, grown beyond any
// test's reach, misses the point is passed over, so that a point inside a
// long loop costs a comparison per piece instead of a foot-point search.
// Without as many boxes as pieces, or with periods, every piece is tested.
ClearSide uv_point_clear_side(const DomainPolygon& polygon, Point2 point, double clearance,
                              std::span<const PcurveBox> boxes);

// The side of a point within `clearance` of the polylines, where every
// boundary piece that comes that near is straight: a straight piece is its
// own polyline, so the even-odd rule holds up to the requested tolerance
// beside it, and a curved piece farther than `clearance` (at least the
// polygon's tolerance) cannot put its polyline across the point. Unsettled
// on a piece, near a curved one, with periods, or with a loop not flattened.
ClearSide uv_point_side_beside_lines(const DomainPolygon& polygon, Point2 point, double clearance);

// Whether classify_uv_point would give Outside at a distance above the
// tolerance, found without the boundary search or the distance for a point
// the polylines hold.
bool uv_point_clearly_outside(const DomainPolygon& polygon, Point2 point, double tolerance);

// Appends the fractions along `curve` where it meets the pieces of the loops,
// each clamped to [0, 1], unsorted; an overlap gives both its ends. Pieces
// whose box, grown by the tolerance, misses the curve's are not intersected.
std::expected<void, IntersectionError> uv_boundary_crossings(std::span<const DomainLoop> loops,
                                                             const TrimmedCurve2& curve,
                                                             const IntersectionOptions2& options,
                                                             std::vector<double>& fractions);
// The same over the polygon's loops, passing over whole each loop whose
// whole box (DomainPolygon::loop_bounds), grown by the tolerance, misses the
// curve's: the fractions and their order are those of the loops' search. On
// a periodic surface the loops' copies moved by whole periods over the
// stretch where the curve's box leaves the domain's are searched after them
// (a curve that runs past the seam of a wrapping face leaves the face on such
// a copy).
std::expected<void, IntersectionError> uv_boundary_crossings(const DomainPolygon& polygon, const TrimmedCurve2& curve,
                                                             const IntersectionOptions2& options,
                                                             std::vector<double>& fractions);
// The same, given each piece's box (pcurve_bounds) in the order of the
// polygon's loops and their pieces, for a caller that searches one polygon
// again and again: the same fractions in the same order. Boxes of another
// count are not used.
std::expected<void, IntersectionError> uv_boundary_crossings(const DomainPolygon& polygon, const TrimmedCurve2& curve,
                                                             const IntersectionOptions2& options,
                                                             std::vector<double>& fractions,
                                                             std::span<const std::optional<PcurveBox>> piece_boxes);

// Whether the boxes of the two curves, grown by the options' tolerance and
// margin, are apart: then no intersection can find a hit between them.
bool pcurves_apart(const TrimmedCurve2& a, const TrimmedCurve2& b, const IntersectionOptions2& options);

// Whether some point comes within `distance` of the box that holds the
// loop's polyline (its pieces' pcurve boxes, shifted, and their lead-in
// points), widened a little for rounding; true when a piece gives no box.
// A loop no point comes near neither holds them nor lies within `distance`.
bool loop_may_reach(const DomainLoop& loop, std::span<const Point2> points, double distance);

// The signed area Face::realized_domain_area gives the face, read from the
// domain of the face's polygon (the domain that area is taken from) instead
// of laying the face out again; the polygon must describe the model as it is.
std::optional<double> realized_polygon_area(const DomainPolygon& polygon);

// The signed area below which a face's domain has no orientation to follow:
// 1e-9 of the squared diagonal of the domain's box, and 1e-9 for domains of
// unit size and above. A plane face 1e-6 across has an area of 1e-12.
double orientation_area_floor(const DomainPolygon& polygon);

// (u_min, u_max, v_min, v_max): the box of the control points of every pcurve
// of a face with an enclosing loop, else of its surface's natural domain when
// finite; nothing when a pcurve is missing or unusable.
using FaceUvBounds = std::array<double, 4>;
std::optional<FaceUvBounds> face_uv_bounds(const Face& face);
// The same from the face's loops as Face::loops gives them, for a caller
// that has walked them already.
std::optional<FaceUvBounds> face_uv_bounds(const Face& face, std::span<const BoundaryCycle> loops);

// (u_min, u_max, v_min, v_max) of a box that holds the trimmed curve, from its
// closed form or its control points; nothing when it gives no finite one.
std::optional<FaceUvBounds> pcurve_uv_box(const TrimmedCurve2& curve);

}  // namespace tolm
