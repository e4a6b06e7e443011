// Intersection of two trimmed pcurves in one (u, v) plane: both are turned into
// NURBS and cut into Bezier pieces (curve_nurbs.cpp, nurbs_edit.cpp), piece pairs
// are subdivided under one budget of 4096 steps, of which a pair whose boxes
// miss each other takes none (those of a circle's arcs with the other curve's
// pieces solved from the circle's equation instead, circle_crossings.h), and
// the merged hits are
// reported as fractions of the two trimmed intervals (curve.h). The error and
// issue codes are those of every intersector (dim3/intersections/options.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/geometry/dim2/bezier.h"
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/intersections/options.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

// Tolerances and limits; the defaults are those face imprinting passes.
struct IntersectionOptions2 {
    double tolerance = 1e-9;             // distance under which points are one
    double parameter_tolerance = 1e-10;  // closed-form widening, Newton convergence, merging
    double box_margin = 1e-9;            // margin of the box overlap test
    std::uint64_t max_depth = 32;        // halvings of one piece
    double min_box_size = 1e-8;          // a piece with a smaller box diagonal is not halved
    std::uint64_t max_iterations = 48;   // Newton steps per refinement

    // Tolerances positive and finite, the margin finite and not negative, the
    // two counts not zero.
    bool is_valid() const;
};

struct CurveCurveHit2 {
    // A crossing or touch: fractions (or, before conversion, parameters) on
    // both curves and the point.
    struct Point {
        double s, t, x, y;
        friend constexpr bool operator==(const Point&, const Point&) = default;
    };
    // A shared stretch; t0 belongs to s0 and t1 to s1, so t0 > t1 when the
    // curves run against each other.
    struct Overlap {
        double s0, s1, t0, t1;
        friend constexpr bool operator==(const Overlap&, const Overlap&) = default;
    };
    std::variant<Point, Overlap> value;

    friend constexpr bool operator==(const CurveCurveHit2&, const CurveCurveHit2&) = default;
};

struct CurveIntersection2 {
    std::vector<CurveCurveHit2> hits;  // in the order of first discovery
    std::optional<IssueList> issues;   // absent when nothing was given up (only WorkLimit is noted)
};

// A Bezier piece under subdivision with the box of its Cartesian control
// points (NaN coordinates passed over) and the number of halvings that made it.
struct BoxedBezier2 {
    BezierCurve2 piece;
    Point2 box_min, box_max;
    std::size_t depth = 0;

    static BoxedBezier2 boxed(BezierCurve2 piece, std::size_t depth);
    double box_diagonal() const { return (box_max - box_min).length(); }
    // The halves at the middle parameter; none for a piece too short to halve.
    std::optional<std::pair<BoxedBezier2, BoxedBezier2>> split_half() const;
};

// The working state of one intersection call; the budget is shared by all
// piece pairs.
struct IntersectionState2 {
    static constexpr std::uint64_t kBudget = 4096;

    std::vector<CurveCurveHit2> hits;  // raw hits in the parameters of the NURBS forms
    IssueList issues;
    IntersectionOptions2 options;
    std::uint64_t budget = kBudget;
};

// Two arcs of one circle (Circle2 pcurves with the same centre and radius
// within the tolerance and orthonormal axes, in any phase and either sense)
// are answered in closed form: one overlap per shared arc, split where it
// crosses the seam of an arc of a full turn so that fractions stay in [0, 1],
// and a point where arcs only touch. Two lines are answered from their one
// straight piece each, held on the stack, with what subdivision would find.
std::expected<CurveIntersection2, IntersectionError> intersect_trimmed_curves2(const TrimmedCurve2& first,
                                                                               const TrimmedCurve2& second,
                                                                               const IntersectionOptions2& options);

// A trimmed pcurve intersected again and again as the first curve (a section
// against each piece of a face's boundary): its NURBS form and boxed Bezier
// pieces are built by the first intersection that needs them and kept, so a
// long curve is not converted and cut once per partner. The curve must
// outlive the holder and stay as it is.
class HeldCurve2 {
public:
    explicit HeldCurve2(const TrimmedCurve2& curve) : curve_(curve) {}

    const TrimmedCurve2& curve() const { return curve_; }
    const std::expected<NurbsCurve2, IntersectionError>& form() const;
    // Valid only when the form is.
    const std::expected<std::vector<BoxedBezier2>, IntersectionError>& pieces() const;

private:
    const TrimmedCurve2& curve_;
    mutable std::optional<std::expected<NurbsCurve2, IntersectionError>> form_;
    mutable std::optional<std::expected<std::vector<BoxedBezier2>, IntersectionError>> pieces_;
};

// The same hits as intersect_trimmed_curves2(first.curve(), second, options),
// bit for bit.
std::expected<CurveIntersection2, IntersectionError> intersect_trimmed_curves2(const HeldCurve2& first,
                                                                               const TrimmedCurve2& second,
                                                                               const IntersectionOptions2& options);

// One pair of pieces: box test, closed form for two straight pieces, coincidence
// of pieces of equal degree, then halving or Newton refinement.
void intersect_bezier_segments2(IntersectionState2& state, const BoxedBezier2& p, const BoxedBezier2& q);

// Newton from the middles of both pieces; a Point hit when the two points end
// within the tolerance.
std::optional<CurveCurveHit2> refine_curve_curve_point2(const BoxedBezier2& p, const BoxedBezier2& q,
                                                        const IntersectionOptions2& options);

// Whether the pieces agree in point and tangent direction at five fractions,
// `reversed` pairing fraction f of p with 1 − f of q.
bool bezier_segments_coincide2(const BoxedBezier2& p, const BoxedBezier2& q, bool reversed, double tolerance);

}  // namespace tolm
