// Small evaluations that the intersection loops apply inside their loops: the
// winding of a fitted circle, the flatness of a control net, the pairwise
// comparison of two control nets, the
// closure of a NURBS surface in one direction, the on-surface test of a Bezier
// segment's samples, the curves of a fitted branch and the size of a Bezier
// segment's box. The loops, early exits and caches belong to the callers
// (curve_surface.h, the tracer and the fitter).
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/box.h"
#include "tolm/geometry/dim3/nurbs/bezier.h"
#include "tolm/geometry/dim3/nurbs/curve.h"
#include "tolm/geometry/dim3/nurbs/points.h"
#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/trimmed_curve.h"

namespace tolm {

// Over the points from index `start` on, d(P) = N·(R × (P − C)) of greatest
// magnitude, with its sign; a NaN magnitude counts as the largest, and on equal
// magnitudes the later point wins. Nothing when no point is at or after
// `start`. A negative value tells the circle fitter to flip its normal.
std::optional<double> dominant_triple_product(std::span<const Point> points, std::size_t start, const Vector& r,
                                              const Point& centre, const Vector& axis);

struct PairedPointsDiffer {
    bool differ = false;
    std::size_t next = 0;  // just after the differing pair, or `end`
};

// Walks the pairs (first[i], second[i]) for i in [current, end) (end cut to the
// shorter list) and stops at the first pair whose four stored numbers lie
// farther apart than tolerance·max(1, |w₁|, |w₂|) (a NaN distance differs).
PairedPointsDiffer paired_points_differ(std::span<const HomogeneousPoint> first,
                                        std::span<const HomogeneousPoint> second, std::size_t current,
                                        std::size_t end, double tolerance);

// Sample i (0 … 5) of the closure test of a surface in one direction: the
// surface points at the domain start c and end e of the tested direction (u
// when `tested_u`, else v), the other parameter at s0 + (s1 − s0)·i/5, lie
// farther apart than the tolerance (or at a NaN distance).
bool surface_ends_differ_at(const NurbsSurface& surface, bool tested_u, double c, double e, double s0, double s1,
                            double tolerance, std::size_t i);

// The last projection of a walk along a segment, from which the next sample's
// Newton refinement starts.
struct ProjectionState {
    bool present = false;
    Point2 uv;
};

// Sample k (0 … 16) of the on-surface test of a Bezier segment: the point at
// t0 + (t1 − t0)·k/16 is projected onto the surface from the state's (u, v) by
// Newton (global projection when there is none, or when Newton lands farther
// than the tolerance); the state takes the projection. True when the sample
// lies farther than the tolerance from its projection (or at a NaN distance).
bool bezier_sample_off_surface(const BezierCurve& segment, double t0, double t1, const NurbsSurface& surface,
                               double tolerance, ProjectionState& state, std::size_t k);
// The same on the segment's NURBS form (BezierCurve::to_nurbs), for callers
// that test all 17 samples of one segment and build the form once.
bool bezier_sample_off_surface(const NurbsCurve& segment_form, double t0, double t1, const NurbsSurface& surface,
                               double tolerance, ProjectionState& state, std::size_t k);

// The three curves of a fitted branch.
struct BranchCurves {
    TrimmedCurve curve;
    TrimmedCurve2 pcurve1;
    TrimmedCurve2 pcurve2;
};

// The fitted 3D curve over [0, 1] whatever its knots, and each pcurve over its
// natural interval (a NURBS pcurve over its knot domain).
BranchCurves branch_curves_from_fit(NurbsCurve curve, Curve2 pcurve1, Curve2 pcurve2);

// The plane of a flat control net: its first Cartesian control point and a
// unit normal.
struct ControlNetPlane {
    Point origin;
    Vector normal;

    friend constexpr bool operator==(const ControlNetPlane&, const ControlNetPlane&) = default;
};

// The plane through the first control point spanned by the first pair
// (i < j, in net order) whose cross product (Pi − P0) × (Pj − P0) is longer
// than the tolerance (an area, compared with a distance), when every control
// point lies within the tolerance of it. None for fewer than two points, a
// collinear net or a net that is not flat.
std::optional<ControlNetPlane> control_net_plane(std::span<const HomogeneousPoint> points, double tolerance);

// A weight the rational forms can divide by (positive and finite) and a
// Cartesian point that exists: a tiny weight makes x·w / w overflow. Input
// with any other control point gives no intersection and InvalidWeight.
bool control_point_usable(const HomogeneousPoint& p);
bool control_points_usable(std::span<const HomogeneousPoint> points);

// The diagonal of the oriented box of the Cartesian control points, 0 for no
// box (no points, or points that are not finite).
double segment_box_diagonal(std::span<const HomogeneousPoint> control_points);
// The same of a box already made: √(sx² + sy² + sz²), 0 for none.
double box_diagonal(const std::optional<OrientedBox>& box);

}  // namespace tolm
