// The curve-curve intersector: closed forms for lines and circles, Bezier
// subdivision on oriented boxes for every other pair, Newton refinement at the
// leaves, coincident pieces as overlaps, and the merge of near-duplicate hits.
#include "tolm/geometry/dim3/intersections/curve_curve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "tolm/base/dense_lu.h"
#include "tolm/base/fault.h"
#include "tolm/base/numeric.h"
#include "tolm/geometry/dim3/box.h"

namespace tolm {
namespace {

// The smallest normal double: scales at or below it carry no equation.
constexpr double kMinNormal = 2.2250738585072014e-308;
constexpr double kMachineEpsilon = 2.220446049250313e-16;
// Segments whose parameter interval is this short are not split.
constexpr double kMinSplitInterval = 1e-9;
// A split parameter this close to a piece's end is refused, as a Bezier
// piece's own split refuses it.
constexpr double kPieceEndTolerance = 1e-9;
// Past this many halvings in total, a pair tries Newton before splitting again.
constexpr std::uint64_t kEarlyNewtonDepth = 7;
// Cosine bound of "the same direction" in the coincidence test.
constexpr double kCoincidentCosine = 0.999999;
constexpr double kCoincidenceSamples[] = {0.0, 0.25, 0.5, 0.75, 1.0};

using HitPoint = CurveCurveHit::Point;
using HitOverlap = CurveCurveHit::Overlap;

Point midpoint(const Point& a, const Point& b) {
    return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0, (a.z + b.z) / 2.0};
}

double angle_on(const Circle& circle, const Point& p) {
    const Vector v = p - circle.plane.origin;
    return wrap_angle(std::atan2(v.dot(circle.plane.y_dir), v.dot(circle.plane.x_dir)));
}

double clamped(double value, double lo, double hi) {
    if (value < lo) return lo;
    if (value > hi) return hi;
    return value;
}

double diagonal(const std::optional<OrientedBox>& box) {
    if (!box) return 0.0;
    const auto& s = box->side_lengths;
    return std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
}

// A Bezier segment under subdivision, with what every visit reads of it made
// once, when the segment is made: its oriented box and whether its NURBS form
// can be built. Its points are held inline up to degree 7, and it is
// evaluated and halved in place, on the knots of its NURBS form (degree + 1
// copies of start, then of end), with the same arithmetic as that form: so
// no visit allocates, and every result is bit for bit that of the form.
struct Piece {
    absl::InlinedVector<HomogeneousPoint, 8> points;
    std::size_t degree = 0;
    double start = 0.0;
    double end = 0.0;
    std::uint64_t depth = 0;
    std::optional<OrientedBox> box;  // of the Cartesian control points
    // The form's checks pass (finite data, start ≤ end, a span that can be
    // evaluated); a segment without a form is dropped at its first visit.
    bool has_form = false;

    static Piece of(std::span<const HomogeneousPoint> points, std::size_t degree, double start, double end,
                    std::uint64_t depth) {
        Piece piece{{points.begin(), points.end()}, degree, start, end, depth, std::nullopt, false};
        piece.box = OrientedBox::from_homogeneous_points(points);
        const auto knots = piece.knots();
        piece.has_form = std::isfinite(start) && std::isfinite(end) && start <= end &&
                         NurbsCurve::validate(degree, points, knots).has_value();
        return piece;
    }
    static Piece of(const SubdivisionSegment& segment) {
        const BezierCurve& c = segment.curve;
        return of(c.control_points, c.degree, c.start, c.end, segment.depth);
    }

    absl::InlinedVector<double, 16> knots() const {
        absl::InlinedVector<double, 16> knots(degree + 1, start);
        knots.insert(knots.end(), degree + 1, end);
        return knots;
    }
    // The span of the one Bezier span: degree + 1 copies of each end make it
    // the span search's answer for every parameter.
    std::size_t span() const { return degree; }

    Point point_at(double t) const {
        t = clamp_to_domain(t, start, end);
        return curve_algorithms::span_point(points.data(), degree, knots(), span(), t);
    }
    // CK[0 … order]: the point, then the derivatives, each with the quotient
    // rule whatever the weights, as the intersector has always evaluated.
    std::array<Vector, 3> derivatives(double t, std::size_t order) const {
        t = clamp_to_domain(t, start, end);
        return curve_algorithms::span_derivatives(points.data(), degree, knots(), span(), t, order,
                                                  curve_algorithms::QuotientRule::always);
    }
};

// Two straight pieces along one line within tol: the shared stretch as an
// overlap, or as a point when it is no longer than tol. Nothing when the
// pieces are not collinear or do not meet.
std::optional<CurveCurveHit> collinear_contact(const Piece& A, const Piece& B, double tol) {
    const Point p0 = A.point_at(A.start), p1 = A.point_at(A.end);
    const Point q0 = B.point_at(B.start), q1 = B.point_at(B.end);
    const Vector da = p1 - p0, db = q1 - q0;
    const double la = da.length(), lb = db.length();
    if (!(la > tol && lb > tol && da.cross(db).length() <= tol * la * lb && da.cross(q0 - p0).length() <= tol * la))
        return std::nullopt;
    const Vector axis = da / la;
    const double v = axis.dot(q0 - p0);
    const double u = axis.dot(q1 - p0);
    // std::min and std::max return their first argument when u is NaN.
    const double lo = std::max(std::min(v, u), 0.0);
    const double hi = std::min(std::max(v, u), la);
    if (!(lo <= hi + tol)) return std::nullopt;
    const bool b_still = std::fabs(u - v) <= kMachineEpsilon;
    const auto on_b = [&](double along) { return b_still ? B.start : B.start + ((along - v) / (u - v)) * (B.end - B.start); };
    if (std::fabs(hi - lo) <= tol) return HitPoint{p0 + axis * lo, A.start + (lo / la) * (A.end - A.start), on_b(lo)};
    return HitOverlap{{A.start + (A.end - A.start) * (lo / la), A.start + (A.end - A.start) * (hi / la)},
                      b_still ? Interval{B.start, B.start} : Interval{on_b(lo), on_b(hi)}};
}

std::optional<CurveCurveHit> refine_point(const Piece& A, const Piece& B, const IntersectionOptions& options) {
    const double a0 = A.start, a1 = A.end, b0 = B.start, b1 = B.end;
    double s = (a0 + a1) / 2.0;
    double t = (b0 + b1) / 2.0;
    for (std::uint64_t step = 0; step < options.newton_iterations; ++step) {
        // One evaluation gives the point and both derivatives: the first
        // derivative of an order-2 evaluation is bit for bit that of order 1.
        const std::array<Vector, 3> ca = A.derivatives(s, 2), cb = B.derivatives(t, 2);
        const Vector d = to_point(ca[0]) - to_point(cb[0]);
        const Vector &da = ca[1], &dda = ca[2];
        const Vector &db = cb[1], &ddb = cb[2];
        // Newton on the gradient of half the squared distance.
        const auto step_st = solve_small_lu<2>({da.dot(da) + d.dot(dda), -da.dot(db), da.dot(db), d.dot(ddb) - db.dot(db)},
                                               {d.dot(da), d.dot(db)});
        if (!step_st) break;
        const double ds = (*step_st)[0], dt = (*step_st)[1];
        s = clamped(s - ds, a0, a1);
        t = clamped(t - dt, b0, b1);
        if (std::sqrt(ds * ds + dt * dt) <= options.parameter_tolerance) break;
    }
    const Point p = A.point_at(s), q = B.point_at(t);
    const double tol = options.distance_tolerance;
    if (!(p.distance_squared_to(q) <= tol * tol)) return std::nullopt;
    return HitPoint{midpoint(p, q), s, t};
}

bool coincide(const Piece& A, const Piece& B, bool reversed, double tol) {
    for (double f : kCoincidenceSamples) {
        const double g = reversed ? 1.0 - f : f;
        const double s = A.start + f * (A.end - A.start);
        const double t = B.start + g * (B.end - B.start);
        const std::array<Vector, 3> ca = A.derivatives(s, 1), cb = B.derivatives(t, 1);
        if (to_point(ca[0]).distance_squared_to(to_point(cb[0])) > tol * tol) return false;
        const Vector &da = ca[1], &db = cb[1];
        const double lengths = da.length() * db.length();
        if (lengths <= 1e-9) return false;
        const double cosine = da.dot(db) / lengths;
        // Negated comparisons: a NaN cosine fails as well.
        if (reversed ? !(cosine <= -kCoincidentCosine) : !(cosine >= kCoincidentCosine)) return false;
    }
    return true;
}

// The halves of a piece, each one halving deeper; nothing when its interval
// is too short or the split is refused. The split is de Casteljau's at the
// middle, which computes what inserting the middle degree times into the
// piece's NURBS form does, step for step.
std::optional<std::pair<Piece, Piece>> halves(const Piece& piece) {
    if (!(std::fabs(piece.end - piece.start) > kMinSplitInterval)) return std::nullopt;
    const double t = (piece.start + piece.end) / 2.0;
    // The refusals of BezierCurve::split_at.
    if (std::isnan(t) || t < std::min(piece.start, piece.end) - kPieceEndTolerance ||
        t > std::max(piece.start, piece.end) + kPieceEndTolerance)
        return std::nullopt;
    if (t <= piece.start + kPieceEndTolerance || t >= piece.end - kPieceEndTolerance) return std::nullopt;
    if (!piece.has_form) return std::nullopt;
    const std::size_t p = piece.degree;
    const double denominator = piece.end - piece.start;
    const double alpha = denominator == 0.0 ? 0.0 : (t - piece.start) / denominator;
    absl::InlinedVector<HomogeneousPoint, 8> lower(p + 1), upper(p + 1);
    curve_algorithms::bezier_halves<HomogeneousPoint>(piece.points, alpha, lower, upper);
    return std::pair{Piece::of(lower, p, piece.start, t, piece.depth + 1),
                     Piece::of(upper, p, t, piece.end, piece.depth + 1)};
}

struct PendingPair {
    Piece a, b;
};

// Visits the pair at the back of `pending`, the next one due. A split leaves
// its second half's pair in that place and pushes the first half's after it,
// so that the first half is visited first, as a recursion would; a pair that
// is done is popped. The pieces stay where they are: a visit copies only the
// piece that goes with both halves.
void visit_last_pair(CurveCurveSearch& search, std::vector<PendingPair>& pending) {
    Piece& a = pending.back().a;
    Piece& b = pending.back().b;
    const auto done = [&] { pending.pop_back(); };
    if (search.budget == 0) {
        push_issue(search.issues, IntersectionIssue::WorkLimit);
        return done();
    }
    --search.budget;
    const IntersectionOptions& o = search.options;
    const double tol = o.distance_tolerance;
    const double grow = std::max(o.box_margin, 0.0);

    // The first box is grown by the margin here and again by the overlap test.
    std::optional<OrientedBox> box_a = a.box;
    if (box_a)
        for (double& side : box_a->side_lengths) side += 2.0 * grow;
    if (!OrientedBox::intersects(box_a, b.box, o.box_margin)) return done();

    // A form that cannot be built (coordinates overflowing in a split) has
    // no usable geometry: the pair is dropped.
    if (!a.has_form || !b.has_form) return done();

    if (a.degree == 1 && b.degree == 1) {
        if (auto hit = collinear_contact(a, b, tol)) {
            search.hits.push_back(std::move(*hit));
            return done();
        }
    }

    if (a.degree == b.degree) {
        if (coincide(a, b, false, tol)) {
            search.hits.push_back(HitOverlap{{a.start, a.end}, {b.start, b.end}});
            return done();
        }
        // Running against each other: the start of a lies on the end of b.
        if (coincide(a, b, true, tol)) {
            search.hits.push_back(HitOverlap{{a.start, a.end}, {b.end, b.start}});
            return done();
        }
    }

    if (a.depth + b.depth > kEarlyNewtonDepth) {
        if (auto hit = refine_point(a, b, o)) {
            search.hits.push_back(std::move(*hit));
            return done();
        }
    }

    const double diag_a = diagonal(box_a), diag_b = diagonal(b.box);
    const bool small_a = diag_a <= o.min_piece_size;
    const bool small_b = diag_b <= o.min_piece_size;
    const bool b_may_split = b.depth < o.max_depth && !small_b && std::fabs(b.end - b.start) > kMinSplitInterval;

    if (a.depth < o.max_depth && !small_a && (small_b || diag_a >= diag_b)) {
        if (auto split = halves(a)) {
            a = std::move(split->second);
            // Built before the push: growing the stack may move `b`.
            PendingPair first{std::move(split->first), b};
            pending.push_back(std::move(first));
            return;
        }
    }
    if (b_may_split) {
        if (auto split = halves(b)) {
            b = std::move(split->second);
            PendingPair first{a, std::move(split->first)};
            pending.push_back(std::move(first));
            return;
        }
    }
    if (auto hit = refine_point(a, b, o)) search.hits.push_back(std::move(*hit));
    done();
}

// Depth first with an explicit stack (`pending`, empty on entry and on
// return): the visiting order of a recursion, without a call frame per
// halving.
void subdivide(CurveCurveSearch& search, const Piece& a, const Piece& b, std::vector<PendingPair>& pending) {
    pending.push_back({a, b});
    while (!pending.empty()) visit_last_pair(search, pending);
}

// Room for the pairs waiting in one descent: two per level of both pieces.
std::size_t pending_room(const IntersectionOptions& options) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(options.max_depth, 64)) * 2 + 2;
}

// A NURBS form whose ends meet within the merge radius is closed: its
// parameters wrap at the ends of its domain.
std::optional<PeriodicRange> period_of(const NurbsCurve& form, double radius) {
    const auto [lo, hi] = form.domain();
    if (!(form.point_at(lo).distance_squared_to(form.point_at(hi)) <= radius * radius) || !(hi > lo))
        return std::nullopt;
    return PeriodicRange{lo, hi - lo};
}

double merge_radius(double tol) { return std::max(10.0 * std::sqrt(tol), tol); }

// Two circles that lie on each other (same centre, radius and plane, found
// so by intersect_circles): one overlap, the first circle's whole turn
// [0, 2π] against the angles of the same points on the second, from the
// angle φ of the first circle's start: up to φ + 2π, or down to φ − 2π where
// the normals are opposite and the circles run against each other. The
// second interval is a periodic continuation: it may run past 2π or below 0.
CurveCurveIntersection coincident_circles(const Circle& first, const Circle& second) {
    const double phase = angle_on(second, first.point_at(0.0));
    const bool opposite = first.plane.z_dir.dot(second.plane.z_dir) < 0.0;
    const double end = opposite ? phase - kFullTurn : phase + kFullTurn;
    CurveCurveIntersection out;
    out.hits.push_back(HitOverlap{{0.0, kFullTurn}, {phase, end}});
    return out;
}

// The running mean of `mean` (over `count` hits) and `value`; on a closed
// curve `value` is first moved by whole periods next to the mean, and the
// mean is brought back into the range.
double running_mean(double mean, double value, double count, const std::optional<PeriodicRange>& period) {
    if (!period) return (mean * count + value) / (count + 1.0);
    const double p = period->period;
    const double near = value - p * std::round((value - mean) / p);
    double out = (mean * count + near) / (count + 1.0);
    if (out < period->start) out += p;
    if (out > period->start + p) out -= p;
    return out;
}

bool same_interval(const Interval& a, const Interval& b, double ptol) {
    return std::fabs(std::min(a.start, a.end) - std::min(b.start, b.end)) <= ptol &&
           std::fabs(std::max(a.start, a.end) - std::max(b.start, b.end)) <= ptol;
}

}  // namespace

TrigSolutions solve_trig_equation(double a, double b, double c, double eps) {
    TrigSolutions out;
    const double h = std::hypot(a, b);
    const double m = std::fmax(h, std::fabs(c));
    if (m <= kMinNormal || h <= eps * m) {
        out.degenerate = true;
        return out;
    }
    const double phi = std::atan2(b, a);
    double k = c / h;
    if (k > 1.0 + eps || k < -1.0 - eps) return out;
    k = std::clamp(k, -1.0, 1.0);
    if (std::fabs(std::fabs(k) - 1.0) <= eps) {
        out.angles.push_back(k > 0.0 ? wrap_angle(phi) : wrap_angle(phi + kHalfTurn));
        return out;
    }
    const double alpha = std::acos(k);
    double first = wrap_angle(phi - alpha), second = wrap_angle(phi + alpha);
    if (total_order_less(second, first)) std::swap(first, second);
    out.angles = {first, second};
    return out;
}

absl::InlinedVector<double, 2> solve_quadratic(double a, double b, double c, double eps) {
    const double f = std::fmax(std::fmax(std::fabs(a), std::fabs(b)), std::fabs(c));
    // All-NaN coefficients leave no scale either: no roots.
    if (!(f > kMinNormal)) return {};
    if (std::fabs(a) <= eps * f) {
        if (std::fabs(b) <= eps * f) return {};
        return {-c / b};
    }
    const double r = b * b - 4.0 * a * c;
    if (r < -eps * f * f) return {};
    if (r <= eps * f * f) return {-b / (2.0 * a)};
    const double sign = std::signbit(b) ? -1.0 : 1.0;
    const double q = -(b + sign * std::sqrt(r)) / 2.0;
    double first = c / q, second = q / a;
    if (total_order_less(second, first)) std::swap(first, second);
    return {first, second};
}

ParameterSolutions intersect_lines(const Line& first, const Line& second, double tol, double eps) {
    const Vector d1 = first.derivative_vector(), d2 = second.derivative_vector();
    const Vector n = d1.cross(d2);
    const Vector w = second.axis.origin - first.axis.origin;
    const double n2 = n.length_squared();
    if (n2 <= eps * eps * d1.length_squared() * d2.length_squared()) {
        return ParameterSolutions{d1.cross(w).length() <= tol, {}};
    }
    const double s = w.cross(d2).dot(n) / n2;
    const double t = w.cross(d1).dot(n) / n2;
    if (first.point_at(s).distance_to(second.point_at(t)) <= tol) return ParameterSolutions{false, {{s, t}}};
    return {};
}

std::vector<ParameterPair> intersect_line_circle(const Line& line, const Circle& circle, double tol, double eps) {
    const Vector d = line.derivative_vector();
    const Vector n = circle.plane.z_dir;
    const Point centre = circle.plane.origin;
    const Vector delta = line.axis.origin - centre;
    absl::InlinedVector<double, 2> candidates;
    if (std::fabs(n.dot(d)) <= eps * d.length()) {
        // Along the circle's plane: in it, the quadratic of |P − centre| = r.
        if (std::fabs(n.dot(delta)) > tol) return {};
        candidates = solve_quadratic(d.length_squared(), 2.0 * d.dot(delta),
                                     delta.length_squared() - circle.radius * circle.radius, eps);
    } else {
        candidates.push_back(-n.dot(delta) / n.dot(d));
    }
    std::vector<ParameterPair> out;
    for (double s : candidates) {
        const Point p = line.point_at(s);
        if (std::fabs(p.distance_to(centre) - circle.radius) <= tol) out.push_back({s, angle_on(circle, p)});
    }
    return out;
}

ParameterSolutions intersect_circles(const Circle& first, const Circle& second, double tol, double eps) {
    const Point c1 = first.plane.origin, c2 = second.plane.origin;
    const Vector n1 = first.plane.z_dir, n2 = second.plane.z_dir;
    const double r1 = first.radius, r2 = second.radius;
    if (n1.cross(n2).length() <= eps && c1.distance_to(c2) <= tol) {
        return ParameterSolutions{std::fabs(r1 - r2) <= tol, {}};
    }
    const double offset = (c1 - c2).dot(n2);
    const TrigSolutions crossing =
        solve_trig_equation(r1 * first.plane.x_dir.dot(n2), r1 * first.plane.y_dir.dot(n2), -offset, eps);
    ParameterSolutions out;
    if (crossing.degenerate) {
        // Parallel planes: nothing unless they are one plane, then the two
        // circles of one plane meet where their radii allow.
        if (std::fabs(offset) > tol) return out;
        const double d = c1.distance_to(c2);
        if (d <= tol) return out;
        const Vector u = (c2 - c1) / d;
        const double e = (d * d + r1 * r1 - r2 * r2) / (2.0 * d);
        const double h2 = r1 * r1 - e * e;
        if (h2 < -tol * r1) return out;
        const double h = std::sqrt(std::max(h2, 0.0));
        const Vector across = n1.cross(u);
        const absl::InlinedVector<double, 2> offsets = h > tol ? absl::InlinedVector<double, 2>{h, -h}
                                                               : absl::InlinedVector<double, 2>{0.0};
        for (double o : offsets) {
            const Point p = c1 + u * e + across * o;
            out.pairs.push_back({angle_on(first, p), angle_on(second, p)});
        }
        return out;
    }
    for (double theta : crossing.angles) {
        const Point p = first.point_at(theta);
        if (std::fabs(p.distance_to(c2) - r2) <= tol) out.pairs.push_back({wrap_angle(theta), angle_on(second, p)});
    }
    return out;
}

CurveCurveIntersection curve_solutions_to_hits(std::span<const ParameterPair> pairs, const Curve& first,
                                               const Curve& second, double tol) {
    CurveCurveIntersection out;
    for (ParameterPair pair : pairs) {
        if (first.is<Circle>()) pair.first = wrap_angle(pair.first);
        if (second.is<Circle>()) pair.second = wrap_angle(pair.second);
        const Point p = first.point_at(pair.first);
        const Point q = second.point_at(pair.second);
        if (p.distance_to(q) <= tol) out.hits.push_back(HitPoint{midpoint(p, q), pair.first, pair.second});
    }
    return out;
}

std::optional<CurveCurveHit> refine_curve_curve_point(const SubdivisionSegment& a, const SubdivisionSegment& b,
                                                      const IntersectionOptions& options) {
    const Piece pa = Piece::of(a), pb = Piece::of(b);
    if (!pa.has_form || !pb.has_form) fault("valid Bezier data must build a NURBS curve");
    return refine_point(pa, pb, options);
}

bool bezier_segments_coincide(const SubdivisionSegment& a, const SubdivisionSegment& b, bool reversed, double tol) {
    const Piece pa = Piece::of(a), pb = Piece::of(b);
    if (!pa.has_form || !pb.has_form) fault("valid Bezier data must build a NURBS curve");
    return coincide(pa, pb, reversed, tol);
}

std::uint64_t curve_curve_work_budget(std::uint64_t input_pairs) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max() / kCurveCurveVisitsPerPair;
    return std::max(kCurveCurveWorkBudget, std::min(input_pairs, most) * kCurveCurveVisitsPerPair);
}

void intersect_bezier_segments(CurveCurveSearch& search, SubdivisionSegment a, SubdivisionSegment b) {
    std::vector<PendingPair> pending;
    pending.reserve(pending_room(search.options));
    subdivide(search, Piece::of(a), Piece::of(b), pending);
}

std::vector<CurveCurveHit> merge_curve_curve_hits(std::span<const CurveCurveHit> hits, double tol, double ptol,
                                                  const HitPeriods& periods) {
    const double radius = merge_radius(tol);
    std::vector<CurveCurveHit> merged;
    std::vector<double> counts;
    for (const CurveCurveHit& hit : hits) {
        bool joined = false;
        if (const HitPoint* p = hit.get_if<HitPoint>()) {
            for (std::size_t i = 0; i < merged.size() && !joined; ++i) {
                auto* m = std::get_if<HitPoint>(&merged[i].value);
                if (m == nullptr || !(m->point.distance_squared_to(p->point) <= radius * radius)) continue;
                const double n = counts[i];
                m->point = Point{(m->point.x * n + p->point.x) / (n + 1.0), (m->point.y * n + p->point.y) / (n + 1.0),
                                 (m->point.z * n + p->point.z) / (n + 1.0)};
                m->s = running_mean(m->s, p->s, n, periods.first);
                m->t = running_mean(m->t, p->t, n, periods.second);
                counts[i] += 1.0;
                joined = true;
            }
        } else {
            const HitOverlap& o = std::get<HitOverlap>(hit.value);
            for (std::size_t i = 0; i < merged.size() && !joined; ++i) {
                const auto* m = std::get_if<HitOverlap>(&merged[i].value);
                if (m == nullptr || !same_interval(m->s, o.s, ptol) || !same_interval(m->t, o.t, ptol)) continue;
                counts[i] += 1.0;
                joined = true;
            }
        }
        if (!joined) {
            merged.push_back(hit);
            counts.push_back(1.0);
        }
    }
    return merged;
}

std::expected<CurveCurveIntersection, IntersectionError> intersect_curves(const Curve& first, const Curve& second,
                                                                          const IntersectionOptions& options) {
    if (!options.validate()) return std::unexpected(IntersectionError::InvalidOptions{});
    const double tol = options.distance_tolerance;
    const double eps = options.angle_tolerance;

    // Closed forms; a coincident pair goes on to the subdivision for overlaps.
    const Line* l1 = first.get_if<Line>();
    const Line* l2 = second.get_if<Line>();
    const Circle* c1 = first.get_if<Circle>();
    const Circle* c2 = second.get_if<Circle>();
    if ((l1 || c1) && (l2 || c2)) {
        ParameterSolutions solutions;
        if (l1 && l2) {
            solutions = intersect_lines(*l1, *l2, tol, eps);
        } else if (l1) {
            solutions.pairs = intersect_line_circle(*l1, *c2, tol, eps);
        } else if (l2) {
            solutions.pairs = intersect_line_circle(*l2, *c1, tol, eps);
            for (ParameterPair& pair : solutions.pairs) std::swap(pair.first, pair.second);
        } else {
            solutions = intersect_circles(*c1, *c2, tol, eps);
        }
        if (!solutions.coincident) return curve_solutions_to_hits(solutions.pairs, first, second, tol);
        if (c1 && c2) return coincident_circles(*c1, *c2);
    }

    // Bezier segments of both NURBS forms; their parameters are the hits'.
    struct Form {
        NurbsCurve curve;
        std::vector<BezierCurve> segments;
    };
    const auto form_and_segments = [](const Curve& curve) -> std::expected<Form, IntersectionError> {
        auto nurbs = curve.to_nurbs();
        if (!nurbs) return std::unexpected(IntersectionError::Nurbs{nurbs.error()});
        auto segments = nurbs->to_bezier_segments();
        if (!segments) return std::unexpected(IntersectionError::Nurbs{segments.error()});
        return Form{std::move(*nurbs), std::move(*segments)};
    };
    auto form1 = form_and_segments(first);
    if (!form1) return std::unexpected(form1.error());
    auto form2 = form_and_segments(second);
    if (!form2) return std::unexpected(form2.error());
    // A weight that is not a positive finite number leaves a piece without a
    // box (a zero weight puts a control point at infinity) or with one that
    // does not bound it: the search would drop the pair and report neither a
    // hit nor an issue.
    const auto positive_weights = [](const NurbsCurve& curve) {
        return std::ranges::all_of(curve.control_points,
                                   [](const HomogeneousPoint& p) { return p.w > 0.0 && std::isfinite(p.w); });
    };
    if (!positive_weights(form1->curve) || !positive_weights(form2->curve))
        return CurveCurveIntersection{{}, IssueList{IntersectionIssue::InvalidWeight}};

    // Each segment is boxed once; every pair gets copies of both.
    const auto pieces_of = [](const std::vector<BezierCurve>& segments) {
        std::vector<Piece> pieces;
        pieces.reserve(segments.size());
        for (const BezierCurve& c : segments) pieces.push_back(Piece::of(c.control_points, c.degree, c.start, c.end, 0));
        return pieces;
    };
    const std::vector<Piece> pieces1 = pieces_of(form1->segments);
    const std::vector<Piece> pieces2 = pieces_of(form2->segments);
    // Only the pairs whose control points come within reach of each other
    // are searched: two curves fitted along intersections bring hundreds of
    // segments each, and the pairs that cannot meet would otherwise each cost
    // a visit and crowd out the subdivision of the rest. The gap covers the
    // box margin and the tolerance of a hit.
    const double gap = std::max(options.box_margin, 0.0) + tol;
    const auto bounds_of = [](const std::vector<BezierCurve>& segments) {
        std::vector<std::optional<AxisBounds>> bounds;
        bounds.reserve(segments.size());
        for (const BezierCurve& c : segments) bounds.push_back(control_points_bounds(c.control_points));
        return bounds;
    };
    const auto bounds1 = bounds_of(form1->segments), bounds2 = bounds_of(form2->segments);
    std::vector<std::pair<std::size_t, std::size_t>> input_pairs;
    for (std::size_t i = 0; i < bounds1.size(); ++i)
        for (std::size_t j = 0; j < bounds2.size(); ++j)
            if (bounds1[i] && bounds2[j] && !bounds1[i]->apart_from(*bounds2[j], gap)) input_pairs.emplace_back(i, j);
    CurveCurveSearch search;
    search.options = options;
    search.budget = curve_curve_work_budget(input_pairs.size());
    std::vector<PendingPair> pending;
    pending.reserve(pending_room(options));
    for (const auto& [i, j] : input_pairs) subdivide(search, pieces1[i], pieces2[j], pending);

    const double radius = merge_radius(tol);
    const HitPeriods periods{period_of(form1->curve, radius), period_of(form2->curve, radius)};
    CurveCurveIntersection out;
    out.hits = merge_curve_curve_hits(search.hits, tol, options.parameter_tolerance, periods);
    out.issues = issues_if_any(std::move(search.issues));
    return out;
}

}  // namespace tolm
