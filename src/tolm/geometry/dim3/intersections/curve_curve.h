// Curve-curve intersection: `intersect_curves`, the one intersector of two 3D
// curves. Lines and circles are solved in closed form; every other pair is cut
// into Bezier segments whose pairs in reach of each other are subdivided on
// oriented boxes (box.h) under a work budget scaled by their number, refined
// by Newton, with coincident pieces reported as overlaps.
// The options record and the issue codes are options.h.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/interval.h"
#include "tolm/geometry/dim3/intersections/options.h"
#include "tolm/geometry/dim3/nurbs/bezier.h"
#include "tolm/base/variant_value.h"

namespace tolm {

// One result of a curve-curve intersection. A point hit carries the parameter
// on each curve; an overlap an interval on each curve whose ends correspond,
// so the second interval runs downwards when the curves run against each other.
struct CurveCurveHit : VariantQueries<CurveCurveHit> {
    struct Point {
        tolm::Point point;
        double s = 0.0;  // on the first curve
        double t = 0.0;  // on the second curve
        friend bool operator==(const Point&, const Point&) = default;
    };
    struct Overlap {
        Interval s;
        Interval t;
        friend bool operator==(const Overlap&, const Overlap&) = default;
    };

    using Variant = std::variant<Point, Overlap>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    CurveCurveHit(V v) : value(std::move(v)) {}

    friend bool operator==(const CurveCurveHit&, const CurveCurveHit&) = default;

};

// Hits in order of discovery (merged), and the issues met on the way; no list
// when there were none.
struct CurveCurveIntersection {
    std::vector<CurveCurveHit> hits;
    std::optional<IssueList> issues;
};

// ---- closed forms: lines and circles ----

// A parameter on the first curve and one on the second. Circle parameters
// are angles in [0, 2π).
struct ParameterPair {
    double first = 0.0;
    double second = 0.0;
    friend bool operator==(const ParameterPair&, const ParameterPair&) = default;
};

struct ParameterSolutions {
    // The curves lie on each other within tolerance: no isolated pairs.
    bool coincident = false;
    std::vector<ParameterPair> pairs;
};

// The angles in [0, 2π), ascending, where a·cos θ + b·sin θ = c; degenerate when
// the left side does not depend on θ (relative tolerance eps).
struct TrigSolutions {
    bool degenerate = false;
    absl::InlinedVector<double, 2> angles;
};
TrigSolutions solve_trig_equation(double a, double b, double c, double eps);

// The real roots of a·x² + b·x + c = 0 with relative tolerance eps, ascending
// (IEEE total order); a nearly zero leading coefficient makes it linear.
absl::InlinedVector<double, 2> solve_quadratic(double a, double b, double c, double eps);

ParameterSolutions intersect_lines(const Line& first, const Line& second, double tol, double eps);
// (line parameter, circle angle) pairs; never coincident.
std::vector<ParameterPair> intersect_line_circle(const Line& line, const Circle& circle, double tol, double eps);
ParameterSolutions intersect_circles(const Circle& first, const Circle& second, double tol, double eps);

// Each pair whose two curve points lie within tol becomes a point hit at their
// middle; the others are dropped.
CurveCurveIntersection curve_solutions_to_hits(std::span<const ParameterPair> pairs, const Curve& first,
                                               const Curve& second, double tol);

// ---- the driver and its subdivision ----

// Either the options' rejection or a curve without a NURBS form (a helix).
//
// Lines and circles meet in closed form, with a circle's parameter its angle
// and a line infinite. Two circles that lie on each other (same centre,
// radius and plane, in any phase, normals alike or opposite) give one
// overlap: the first circle's [0, 2π] against the second's angles of the same
// points, from the angle φ of the first circle's start to φ + 2π, or down to
// φ − 2π when the normals are opposite; that interval may run past 2π or
// below 0, as a periodic parameter does.
//
// Every other pair is subdivided on the curves' NURBS forms (Curve::to_nurbs),
// and the hits' s and t are parameters of those forms:
// - for a circle or an ellipse they are not its angle (the form is rational
//   and does not run in step with it: a crossing at angle 0.5236 reports
//   s = 0.5358); Curve::parameter_of of the hit's point gives the angle;
// - a Line's form is the segment from its point at 0 to its point at 1, so
//   the subdivision sees a line over [0, 1] only, where the closed forms take
//   it as infinite; to meet a longer stretch, give the line a scale that
//   covers it.
// A weight of either form that is not a positive finite number gives no hits
// and the issue InvalidWeight.
std::expected<CurveCurveIntersection, IntersectionError> intersect_curves(const Curve& first, const Curve& second,
                                                                          const IntersectionOptions& options);

// Pair visits one call of `intersect_curves` may make when few segment pairs
// are in reach of each other (their control points' bounds within the box
// margin and the distance tolerance); a call with more may make
// kCurveCurveVisitsPerPair for each of them. The bound guards against a
// runaway split (a tangency that Newton does not settle), never against the
// size of the input: a crossing costs some tens of visits, and a curve
// fitted along an intersection brings hundreds of segments.
inline constexpr std::uint64_t kCurveCurveWorkBudget = 4096;
inline constexpr std::uint64_t kCurveCurveVisitsPerPair = 64;

// The visits of a call whose segments make `input_pairs` pairs in reach.
std::uint64_t curve_curve_work_budget(std::uint64_t input_pairs);

// A Bezier segment of a curve's NURBS form and the number of halvings that
// made it (0 for the segments of the input curves).
struct SubdivisionSegment {
    BezierCurve curve;
    std::uint64_t depth = 0;
};

// The working state of one call: hits in order of discovery, issues, the
// options and the work budget left, shared by every pair of the call.
struct CurveCurveSearch {
    std::vector<CurveCurveHit> hits;
    IssueList issues;
    IntersectionOptions options;
    std::uint64_t budget = kCurveCurveWorkBudget;
};

// Subdivides the pair (and every pair split from it) depth first, the first
// segment's halves before the second's, appending hits and issues.
void intersect_bezier_segments(CurveCurveSearch& search, SubdivisionSegment a, SubdivisionSegment b);

// Newton from the middles of both segments; a point hit when the curves come
// within the distance tolerance there.
std::optional<CurveCurveHit> refine_curve_curve_point(const SubdivisionSegment& a, const SubdivisionSegment& b,
                                                      const IntersectionOptions& options);

// True when the segments agree in position and direction (or in position and
// opposite direction, when `reversed`) at five matching fractions.
bool bezier_segments_coincide(const SubdivisionSegment& a, const SubdivisionSegment& b, bool reversed, double tol);

// The parameter range of a closed curve: parameters that differ by whole
// periods name the same point.
struct PeriodicRange {
    double start = 0.0;
    double period = 0.0;
};
struct HitPeriods {
    std::optional<PeriodicRange> first;
    std::optional<PeriodicRange> second;
};

// Joins point hits within max(10·√tol, tol) of each other into their mean, and
// overlaps whose intervals match within ptol into the first of them. On a
// closed curve the parameters are averaged across the closure, not through
// the middle of the range.
std::vector<CurveCurveHit> merge_curve_curve_hits(std::span<const CurveCurveHit> hits, double tol, double ptol,
                                                  const HitPeriods& periods = {});

}  // namespace tolm
