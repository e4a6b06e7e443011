// Exact plane pcurves, the shift of a pcurve into the principal period, the
// sampling of a curve on a surface with its seam unwrapping, and the fits of
// sub-ranges: reused candidate, exact plane pcurve, straight line, NURBS rounds.
#include "tolm/geometry/dim3/intersections/pcurve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/base/numeric.h"

namespace tolm {
namespace {

// Chords at most this long have no direction: the line gets (1, 0) and scale 0.
constexpr double kDegenerateChord = 1e-9;
// Fractions closer than this are one fraction in the sample interpolation.
constexpr double kFractionEpsilon = 2.220446049250313e-16;
// Points compared by a deviation: 132 fractions k/132 and the end.
constexpr std::size_t kDeviationSamples = 132;
// Points compared by the exact plane check: 16 fractions k/16 and the end.
constexpr std::size_t kPlaneCheckSamples = 16;
constexpr std::size_t kFirstRoundSamples = 33;
// Half the step of the central difference that measures the u speed.
constexpr double kSpeedStep = 1e-6;
// A u speed at most this fraction of the largest along the curve is a pole.
constexpr double kRelativePoleSpeed = 1e-9;
// The steps, as fractions of a piece, of the samples whose u is carried into
// a pole: far enough from it for the inversion's u to be well conditioned,
// near enough for the straight extrapolation to be exact to rounding.
constexpr double kPoleLimitStep = 1e-6;

Point2 project(const Frame& plane, const Point& p) {
    const Vector d = p - plane.origin;
    return {d.dot(plane.x_dir), d.dot(plane.y_dir)};
}

// origin a, towards b, with the chord's length as its scale.
Line2 chord_line(Point2 a, Point2 b) {
    const Vector2 chord = b - a;
    const double length = chord.length();
    if (length > kDegenerateChord) return Line2{a, chord / length, length};
    return Line2{a, {1.0, 0.0}, 0.0};
}

// The conic's start direction and the sense of its interval: x toward the
// projected start, y a quarter turn on, the interval reversed when the
// curve's normal is against the plane's.
struct ConicAxes {
    Point2 centre;
    Vector2 x_dir;
    Vector2 y_dir;
    Interval interval;
};

ConicAxes conic_axes(const Frame& plane, const Frame& conic, const Point& start, double t0, double t1) {
    const Point2 c = project(plane, conic.origin);
    const Vector2 to_start = project(plane, start) - c;
    const Vector2 x = to_start / to_start.length();
    const Vector2 y{-x.y, x.x};
    const double sweep = t1 - t0;
    return {c, x, y, conic.z_dir.dot(plane.z_dir) >= 0.0 ? Interval{0.0, sweep} : Interval{0.0, -sweep}};
}

// The 17 checked points of an exact plane pcurve. A NaN distance (a circle
// of radius 0 has no start direction) means the pcurve cannot be trusted.
bool lies_on_curve(const TrimmedCurve2& pcurve, const Frame& plane, const Curve& curve, double t0, double t1,
                   double tolerance) {
    const auto gap = [&](double s, double t) {
        const Point2 uv = pcurve.point_at_fraction(s);
        return plane.point_at(uv.x, uv.y, 0.0).distance_to(curve.point_at(t));
    };
    for (std::size_t k = 0; k < kPlaneCheckSamples; ++k) {
        const double s = static_cast<double>(k) / static_cast<double>(kPlaneCheckSamples);
        if (!(gap(s, t0 + (t1 - t0) * s) <= tolerance)) return false;
    }
    return gap(1.0, t1) <= tolerance;
}

// A bound on how far a circle lies from a cylinder of which it is nearly a
// cross-section (its axis within kCrossSectionSine of the cylinder's, so that
// its angle and the cylinder's u turn together), and so on how far the line
// through its first and last samples lies from it: the radius and centre
// offsets, the axial swing of the tilt, and a rounding allowance far above
// that of a few evaluations at the size of the coordinates. Nothing when the
// axes are further apart, or the circle turns so far that 32 samples cannot
// unwrap it.
constexpr double kCrossSectionSine = 1e-12;
constexpr double kCrossSectionRounding = 1e-13;

std::optional<double> cross_section_gap(const Cylinder& cylinder, const Circle& circle, double t0, double t1) {
    const Vector& axis = cylinder.frame.z_dir;
    const double sine = axis.cross(circle.plane.z_dir).length();
    if (!(sine <= kCrossSectionSine) || !(std::fabs(t1 - t0) < 16.0 * kFullTurn)) return std::nullopt;
    const Vector offset = circle.plane.origin - cylinder.frame.origin;
    const double along = offset.dot(axis);
    const double off_axis = (offset - axis * along).length();
    const auto size = [](const Point& p) { return std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z))); };
    const double magnitude = size(cylinder.frame.origin) + size(circle.plane.origin) + circle.radius + std::fabs(along);
    const double gap = std::fabs(circle.radius - cylinder.radius) + off_axis + 4.0 * circle.radius * sine +
                       kCrossSectionRounding * magnitude;
    if (!std::isfinite(gap)) return std::nullopt;
    return gap;
}

void unwrap_samples(CurveOnSurfaceSamples& record) {
    double shift = 0.0;
    for (std::size_t j = 1; j < record.samples.size(); ++j) {
        const double start = record.samples[j].x + shift;
        const double unwrapped = unwrap_toward(start, record.samples[j - 1].x, record.u_period);
        if (unwrapped != start) shift += unwrapped - start;
        record.samples[j].x = unwrapped;
    }
}

// The reference u at fraction x, interpolated from the unwrapped samples.
double reference_u(const CurveOnSurfaceSamples& record, double x) {
    const auto& f = record.fractions;
    const auto& s = record.samples;
    const auto it = std::lower_bound(f.begin(), f.end(), x, [](double a, double b) { return total_order_less(a, b); });
    const std::size_t i = static_cast<std::size_t>(it - f.begin());
    if (i == f.size()) return s.back().x;
    if (!total_order_less(x, f[i]) && !total_order_less(f[i], x)) return s[i].x;
    if (i == 0) return s.front().x;
    const double span = f[i] - f[i - 1];
    const double lambda = std::fabs(span) <= kFractionEpsilon ? 0.0 : (x - f[i - 1]) / span;
    return s[i - 1].x + (s[i].x - s[i - 1].x) * lambda;
}

PcurveFit exact(TrimmedCurve2 pcurve, const CurveOnSurfaceSamples& record) {
    return {shift_pcurve_into_period(std::move(pcurve), record.u_periodic, record.u_period), std::nullopt, 0};
}

// Rounds of interpolation through 33, 65, 129 inverted points, three at
// most; the best round wins, a later one only when strictly better.
NurbsResult<PcurveFit> fit_nurbs_rounds(const CurveOnSurfaceSamples& record, double a, double b,
                                        const IntersectionOptions& options) {
    std::optional<PcurveFit> best;
    std::size_t n = kFirstRoundSamples;
    std::vector<Point2> points;
    std::vector<double> parameters;
    const double stop = options.fit_tolerance;
    const std::size_t limit = kPcurveFitRounds;
    for (std::size_t round = 1; round <= limit; ++round, n = 2 * n - 1) {
        points.clear();
        parameters.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const double w = static_cast<double>(i) / static_cast<double>(n - 1);
            auto uv = record.uv_at(a + (b - a) * w);
            if (!uv) return std::unexpected(uv.error());
            // A piece may end at a pole, never pass one.
            if ((i == 0 || i + 1 == n) && record.is_pole(*uv)) {
                uv = record.uv_at_pole(a + (b - a) * w, i == 0 ? 1.0 : -1.0, b - a);
                if (!uv) return std::unexpected(uv.error());
            }
            points.push_back(*uv);
            parameters.push_back(w);
        }
        auto nurbs = NurbsCurve2::interpolate(points, parameters);
        if (!nurbs) return std::unexpected(nurbs.error());
        TrimmedCurve2 pcurve = TrimmedCurve2::from_curve(std::move(*nurbs));
        const double error = record.deviation(pcurve, a, b);
        if (!best || error < *best->error) best = PcurveFit{std::move(pcurve), error, 0};
        best->rounds = round;
        if (error <= stop) break;
    }
    expect(best.has_value(), "at least one fit is attempted");
    best->pcurve = shift_pcurve_into_period(std::move(best->pcurve), record.u_periodic, record.u_period);
    return std::move(*best);
}

// The adaptive Hermite fit: the first even split of the range, the finest
// piece as a fraction of it, and the most pieces of one fit.
constexpr std::size_t kHermiteFirstPieces = 8;
constexpr double kHermiteFinestPiece = 0x1p-24;
constexpr std::size_t kHermiteMostPieces = 4096;
// The degree of the pieces: quintic Hermite pieces matching the value and two
// derivatives at both ends.
constexpr std::size_t kHermiteDegree = 5;
// A piece is checked against the curve at these fractions of it, between
// which its error peaks.
constexpr double kHermiteChecks[] = {0.2, 0.5, 0.8};
// Partials whose Gram determinant is at most this fraction of |Su|²·|Sv|²
// span no plane (a pole): the derivative comes from a difference instead.
constexpr double kSingularGram = 1e-12;
// The steps of those differences, as fractions of the range: of (u, v) for a
// first derivative, of the first derivative for the second.
constexpr double kDifferenceStep = 1e-7;
constexpr double kSecondDifferenceStep = 1e-5;

// A node of the Hermite fit: the fraction, the (u, v) there and its first
// and second derivatives with respect to the fraction.
struct HermiteNode {
    double x = 0.0;
    Point2 uv;
    Vector2 d;
    Vector2 dd;
};

// The (u, v) of the curve at fraction x of [a, b], a pole end carried to its
// limit along the piece, u moved by whole periods next to `near`.
NurbsResult<Point2> node_uv(const CurveOnSurfaceSamples& r, double x, double a, double b,
                            std::optional<double> near) {
    auto uv = r.uv_at(x);
    if (!uv) return uv;
    if ((x == a || x == b) && r.is_pole(*uv)) {
        uv = r.uv_at_pole(x, x == a ? 1.0 : -1.0, b - a);
        if (!uv) return uv;
    }
    if (near && r.u_periodic) uv->x = unwrap_toward(uv->x, *near, r.u_period);
    return uv;
}

// d(u, v)/dx from the curve's tangent and the surface's partials; at a pole,
// where the partials do not determine it, a one-sided difference into [a, b].
NurbsResult<Vector2> node_derivative(const CurveOnSurfaceSamples& r, double x, Point2 uv, double a, double b) {
    const Vector tangent = r.curve.derivative(r.t0 + (r.t1 - r.t0) * x, 1) * (r.t1 - r.t0);
    const SurfaceDerivatives s = r.surface.partial_derivatives(uv.x, uv.y);
    const double uu = s.du.dot(s.du), uv_ = s.du.dot(s.dv), vv = s.dv.dot(s.dv);
    const double det = uu * vv - uv_ * uv_;
    if (det > kSingularGram * uu * vv) {
        const double tu = s.du.dot(tangent), tv = s.dv.dot(tangent);
        const Vector2 d{(vv * tu - uv_ * tv) / det, (uu * tv - uv_ * tu) / det};
        if (std::isfinite(d.x) && std::isfinite(d.y)) return d;
    }
    const double h = kDifferenceStep * (b - a) * (x + kDifferenceStep * (b - a) <= b ? 1.0 : -1.0);
    auto other = node_uv(r, x + h, a, b, uv.x);
    if (!other) return std::unexpected(other.error());
    return (*other - uv) / h;
}

// Steps of the walk that carries u from a node to the next where u turns
// fast, and the halvings each step may take.
constexpr int kCarrySteps = 16;
constexpr int kCarryHalvings = 20;
// A bound on the inversions of one walk.
constexpr int kCarryMostSteps = 1024;

// The u at fraction `to`, carried from `from_u` at fraction `from` along the
// curve. Near a pole u turns by up to a whole period over a short run: a
// node unwrapped to within half a period of its neighbour took the wrong turn
// there, and the piece between, left to make up a whole period, was halved to
// the finest pieces without meeting the curve. Where u moves by less than a
// quarter period from `from` the unwrapping is the plain one; otherwise u is
// walked across in steps that each move it less than that.
double carried_u(const CurveOnSurfaceSamples& r, double from, double from_u, double to) {
    auto direct = r.uv_at(to);
    if (!direct || !r.u_periodic) return from_u;
    const double quarter = r.u_period / 4.0;
    const double plain = unwrap_toward(direct->x, from_u, r.u_period);
    if (std::fabs(plain - from_u) <= quarter || r.is_pole(*direct)) return plain;
    const double h = (to - from) / kCarrySteps;
    double x = from, u = from_u, step = h;
    int halvings = 0;
    for (int walked = 0; walked < kCarryMostSteps && x != to; ++walked) {
        double next = x + step;
        if ((h > 0.0 && next >= to) || (h < 0.0 && next <= to)) next = to;
        const auto uv = r.uv_at(next);
        if (!uv) return plain;
        const bool pole = r.is_pole(*uv);
        const double carried = unwrap_toward(uv->x, u, r.u_period);
        if (!pole && std::fabs(carried - u) > quarter && halvings < kCarryHalvings) {
            step /= 2.0;
            ++halvings;
            continue;
        }
        // A pole's u is arbitrary: the walk passes it with the u it had.
        if (!pole) u = carried;
        x = next;
        step = h;
        halvings = 0;
    }
    return u;
}

// The first derivative at x, its (u, v) moved next to `uv`.
NurbsResult<Vector2> derivative_near(const CurveOnSurfaceSamples& r, double x, Point2 uv, double a, double b) {
    auto at = node_uv(r, x, a, b, uv.x);
    if (!at) return std::unexpected(at.error());
    return node_derivative(r, x, *at, a, b);
}

NurbsResult<HermiteNode> hermite_node(const CurveOnSurfaceSamples& r, double x, double a, double b,
                                      std::optional<double> near) {
    auto uv = node_uv(r, x, a, b, near);
    if (!uv) return std::unexpected(uv.error());
    auto d = node_derivative(r, x, *uv, a, b);
    if (!d) return std::unexpected(d.error());
    // The second derivative by differences of the first: central inside the
    // range, one-sided of second order at its ends.
    const double h = kSecondDifferenceStep * (b - a);
    Vector2 dd;
    if (x - h >= a && x + h <= b) {
        auto ahead = derivative_near(r, x + h, *uv, a, b);
        if (!ahead) return std::unexpected(ahead.error());
        auto behind = derivative_near(r, x - h, *uv, a, b);
        if (!behind) return std::unexpected(behind.error());
        dd = (*ahead - *behind) / (2.0 * h);
    } else {
        const double step = x + 2.0 * h <= b ? h : -h;
        auto one = derivative_near(r, x + step, *uv, a, b);
        if (!one) return std::unexpected(one.error());
        auto two = derivative_near(r, x + 2.0 * step, *uv, a, b);
        if (!two) return std::unexpected(two.error());
        dd = (*one * 4.0 - *d * 3.0 - *two) / (2.0 * step);
    }
    return HermiteNode{x, *uv, *d, dd};
}

// The Bezier control points of the quintic piece from p to q.
std::array<Point2, kHermiteDegree + 1> hermite_controls(const HermiteNode& p, const HermiteNode& q) {
    const double h = q.x - p.x;
    return {p.uv,
            p.uv + p.d * (h / 5.0),
            p.uv + p.d * (2.0 * h / 5.0) + p.dd * (h * h / 20.0),
            q.uv - q.d * (2.0 * h / 5.0) + q.dd * (h * h / 20.0),
            q.uv - q.d * (h / 5.0),
            q.uv};
}

Point2 hermite_at(const HermiteNode& p, const HermiteNode& q, double s) {
    const auto c = hermite_controls(p, q);
    const double r = 1.0 - s;
    const double b[] = {r * r * r * r * r, 5 * s * r * r * r * r, 10 * s * s * r * r * r,
                        10 * s * s * s * r * r, 5 * s * s * s * s * r, s * s * s * s * s};
    Point2 out{0.0, 0.0};
    for (std::size_t k = 0; k <= kHermiteDegree; ++k) out = {out.x + b[k] * c[k].x, out.y + b[k] * c[k].y};
    return out;
}

// The largest distance between the piece's surface points and the curve at
// the check fractions; +∞ when one is not finite.
double piece_error(const CurveOnSurfaceSamples& r, const HermiteNode& p, const HermiteNode& q) {
    double largest = 0.0;
    for (const double s : kHermiteChecks) {
        const Point2 uv = hermite_at(p, q, s);
        const double d = r.surface.point_at(uv.x, uv.y).distance_to(r.curve_point_at(p.x + (q.x - p.x) * s));
        if (!std::isfinite(d)) return std::numeric_limits<double>::infinity();
        largest = std::fmax(largest, d);
    }
    return largest;
}

struct HermiteRun {
    const CurveOnSurfaceSamples& record;
    double a, b, target;
    std::vector<HermiteNode> nodes;  // all but the last
    double error = 0.0;
};

// Appends p and the nodes that split [p, q] until every piece is within the
// target, is as fine as allowed, or the fit holds the most pieces.
NurbsResult<void> refine_piece(HermiteRun& run, const HermiteNode& p, const HermiteNode& q) {
    const double e = piece_error(run.record, p, q);
    const bool fine = q.x - p.x <= kHermiteFinestPiece * (run.b - run.a);
    if (e <= run.target || fine || run.nodes.size() + 1 >= kHermiteMostPieces) {
        run.nodes.push_back(p);
        run.error = std::fmax(run.error, e);
        return {};
    }
    const double x = p.x + (q.x - p.x) * 0.5;
    auto m = hermite_node(run.record, x, run.a, run.b, carried_u(run.record, p.x, p.uv.x, x));
    if (!m) return std::unexpected(m.error());
    if (auto r = refine_piece(run, p, *m); !r) return r;
    return refine_piece(run, *m, q);
}

// The pcurve of [a, b] as quintic Hermite pieces through exact (u, v) with
// their first and second derivatives, each piece halved until it lies within
// the target of the curve: the error stays local, so a curve that passes
// close to a pole is refined only there. The pieces are the Bezier segments
// of one NURBS curve whose fraction s is the curve's fraction a + (b − a)·s;
// whole segments, so that every later split of the pcurve into its segments,
// as each boundary crossing search makes, inserts no knot.
NurbsResult<PcurveFit> fit_hermite_pcurve(const CurveOnSurfaceSamples& record, double a, double b, double target) {
    HermiteRun run{record, a, b, target, {}, 0.0};
    std::vector<HermiteNode> first;
    for (std::size_t k = 0; k <= kHermiteFirstPieces; ++k) {
        const double x = k == kHermiteFirstPieces ? b : a + (b - a) * static_cast<double>(k) / kHermiteFirstPieces;
        std::optional<double> near;
        if (!first.empty()) near = carried_u(record, first.back().x, first.back().uv.x, x);
        auto node = hermite_node(record, x, a, b, near);
        if (!node) return std::unexpected(node.error());
        first.push_back(*node);
    }
    for (std::size_t k = 0; k + 1 < first.size(); ++k)
        if (auto r = refine_piece(run, first[k], first[k + 1]); !r) return std::unexpected(r.error());
    run.nodes.push_back(first.back());

    const std::size_t pieces = run.nodes.size() - 1;
    std::vector<HomogeneousPoint2> control;
    control.reserve(kHermiteDegree * pieces + 1);
    std::vector<double> knots(kHermiteDegree + 1, 0.0);
    control.push_back(HomogeneousPoint2::weighted(run.nodes.front().uv, 1.0));
    for (std::size_t k = 0; k < pieces; ++k) {
        const auto c = hermite_controls(run.nodes[k], run.nodes[k + 1]);
        for (std::size_t j = 1; j <= kHermiteDegree; ++j) control.push_back(HomogeneousPoint2::weighted(c[j], 1.0));
        if (k + 1 < pieces) knots.insert(knots.end(), kHermiteDegree, (run.nodes[k + 1].x - a) / (b - a));
    }
    knots.insert(knots.end(), kHermiteDegree + 1, 1.0);
    auto vector = KnotVector::try_new(std::move(knots));
    if (!vector) return std::unexpected(vector.error());
    auto nurbs = NurbsCurve2::try_new(kHermiteDegree, std::move(control), std::move(*vector));
    if (!nurbs) return std::unexpected(nurbs.error());
    TrimmedCurve2 pcurve = TrimmedCurve2::from_curve(std::move(*nurbs));
    const double error = std::fmax(run.error, record.deviation(pcurve, a, b));
    return PcurveFit{shift_pcurve_into_period(std::move(pcurve), record.u_periodic, record.u_period), error, 1};
}

}  // namespace

double unwrap_toward(double value, double previous, double period) {
    if (!std::isfinite(value) || !std::isfinite(previous) || !std::isfinite(period) || !(period > 0.0)) return value;
    const double half = period / 2.0;
    const double d = value - previous;
    if (!(d > half) && !(d < -half)) return value;
    // One crossing: the single step a loop of one period at a time makes.
    const double once = d > half ? value - period : value + period;
    const double d1 = once - previous;
    if (!(d1 > half) && !(d1 < -half)) return once;
    // More: all at once from the remainder, which fmod gives exactly.
    double r = std::fmod(d, period);
    if (d > half && r > half) r -= period;
    if (d < -half && r < -half) r += period;
    const double moved = previous + r;
    return std::isfinite(moved) ? moved : value;
}

std::optional<TrimmedCurve2> exact_plane_pcurve(const Frame& plane, const Curve& curve, double t0, double t1,
                                                double tolerance) {
    std::optional<TrimmedCurve2> pcurve;
    if (curve.is<Line>()) {
        pcurve = TrimmedCurve2{chord_line(project(plane, curve.point_at(t0)), project(plane, curve.point_at(t1))),
                               Interval{0.0, 1.0}};
    } else if (const Circle* circle = curve.get_if<Circle>()) {
        const ConicAxes axes = conic_axes(plane, circle->plane, curve.point_at(t0), t0, t1);
        pcurve = TrimmedCurve2{Circle2{axes.centre, axes.x_dir, axes.y_dir, circle->radius}, axes.interval};
    } else if (const Ellipse* ellipse = curve.get_if<Ellipse>()) {
        const ConicAxes axes = conic_axes(plane, ellipse->frame, curve.point_at(t0), t0, t1);
        pcurve = TrimmedCurve2{
            Ellipse2{axes.centre, axes.x_dir, axes.y_dir, ellipse->major_radius, ellipse->minor_radius},
            axes.interval};
    }
    if (!pcurve || !lies_on_curve(*pcurve, plane, curve, t0, t1, tolerance)) return std::nullopt;
    return pcurve;
}

TrimmedCurve2 shift_pcurve_into_period(TrimmedCurve2 pcurve, bool u_periodic, double u_period) {
    if (!u_periodic) return pcurve;
    const double middle = pcurve.point_at_fraction(0.5).x;
    const double shift = -std::floor(middle / u_period) * u_period;
    // A NaN or infinite shift (period 0, a middle at infinity) would make every
    // point of the pcurve NaN.
    if (shift == 0.0 || !std::isfinite(shift)) return pcurve;
    auto moved = pcurve.translated({shift, 0.0});
    if (!moved) return pcurve;
    return std::move(*moved);
}

double u_speed(const Surface& surface, Point2 uv) {
    const Point ahead = surface.point_at(uv.x + kSpeedStep, uv.y);
    const Point behind = surface.point_at(uv.x - kSpeedStep, uv.y);
    const double speed = ahead.distance_to(behind) / (2.0 * kSpeedStep);
    return std::isfinite(speed) ? speed : std::numeric_limits<double>::infinity();
}

bool CurveOnSurfaceSamples::is_pole(Point2 uv) const {
    if (surface.is_pole(uv.x, uv.y)) return true;
    return u_periodic && largest_u_speed > 0.0 && u_speed(surface, uv) <= kRelativePoleSpeed * largest_u_speed;
}

NurbsResult<Point2> CurveOnSurfaceSamples::uv_at_pole(double x, double toward, double span) const {
    auto at = uv_at(x);
    if (!at) return at;
    const double h = kPoleLimitStep * std::fabs(span) * toward;
    auto near = uv_at(x + h);
    if (!near) return near;
    auto far = uv_at(x + 2.0 * h);
    if (!far) return far;
    const double far_u = u_periodic ? unwrap_toward(far->x, near->x, u_period) : far->x;
    at->x = 2.0 * near->x - far_u;
    return at;
}

NurbsResult<Point2> CurveOnSurfaceSamples::uv_at(double x) const {
    auto uv = surface.parameters_of(curve_point_at(x));
    if (!uv || !u_periodic) return uv;
    const double shift = std::round((reference_u(*this, x) - uv->x) / u_period) * u_period;
    if (std::isfinite(shift)) uv->x += shift;
    return uv;
}

double CurveOnSurfaceSamples::deviation(const TrimmedCurve2& pcurve, double a, double b) const {
    const auto gap = [&](double s, double x) {
        const Point2 uv = pcurve.point_at_fraction(s);
        return surface.point_at(uv.x, uv.y).distance_to(curve_point_at(x));
    };
    double largest = 0.0;
    for (std::size_t k = 0; k <= kDeviationSamples; ++k) {
        const bool last = k == kDeviationSamples;
        const double s = last ? 1.0 : static_cast<double>(k) / static_cast<double>(kDeviationSamples);
        const double d = gap(s, last ? a + (b - a) : a + (b - a) * s);
        if (!std::isfinite(d)) return std::numeric_limits<double>::infinity();
        largest = std::fmax(largest, d);
    }
    return largest;
}

NurbsResult<CurveOnSurfaceSamples> sample_curve_on_surface(const Curve& curve, double t0, double t1,
                                                           const Surface& surface, double tolerance) {
    CurveOnSurfaceSamples record{.curve = clone_curve(curve), .t0 = t0, .t1 = t1, .surface = surface.clone()};
    if (const auto period = surface.periodicity().u_period()) {
        record.u_periodic = true;
        record.u_period = *period;
    }
    const std::size_t last = kCurveOnSurfaceSampleCount - 1;
    for (std::size_t k = 0; k <= last; ++k) {
        const double f = static_cast<double>(k) / static_cast<double>(last);
        auto uv = surface.parameters_of(curve.point_at(f * (t1 - t0) + t0));
        if (!uv) return std::unexpected(uv.error());
        record.fractions[k] = f;
        record.samples[k] = *uv;
    }
    if (record.u_periodic) {
        // A cylinder's u speed is its radius everywhere; the differences
        // would give the same to a few parts in 10^10, far below what a pole
        // is judged against.
        if (const Cylinder* cylinder = surface.get_if<Cylinder>())
            record.largest_u_speed = std::fabs(cylinder->radius);
        else
            for (const Point2& uv : record.samples)
                record.largest_u_speed = std::fmax(record.largest_u_speed, u_speed(surface, uv));
        if (!std::isfinite(record.largest_u_speed)) record.largest_u_speed = 0.0;
        // An end at a pole takes its u from the samples next to it, so that
        // the reference of the later inversions does not jump there.
        const std::size_t n = record.samples.size();
        if (record.is_pole(record.samples[0]))
            record.samples[0].x = 2.0 * record.samples[1].x -
                                  unwrap_toward(record.samples[2].x, record.samples[1].x, record.u_period);
        if (record.is_pole(record.samples[n - 1]))
            record.samples[n - 1].x = 2.0 * record.samples[n - 2].x -
                                      unwrap_toward(record.samples[n - 3].x, record.samples[n - 2].x, record.u_period);
        unwrap_samples(record);
    }

    if (const Plane* plane = surface.get_if<Plane>()) {
        record.candidate = exact_plane_pcurve(plane->frame, curve, t0, t1, tolerance);
    } else {
        TrimmedCurve2 line{chord_line(record.samples.front(), record.samples.back()), Interval{0.0, 1.0}};
        // A cross-section of a cylinder is known to fit well within the
        // tolerance, and is not measured point by point.
        std::optional<double> known;
        if (const Cylinder* cylinder = surface.get_if<Cylinder>())
            if (const Circle* circle = curve.get_if<Circle>()) known = cross_section_gap(*cylinder, *circle, t0, t1);
        if ((known && *known <= tolerance / 2.0) || record.deviation(line, 0.0, 1.0) <= tolerance)
            record.candidate = std::move(line);
    }
    return record;
}

NurbsResult<PcurveFit> fit_pcurve_to_samples(const CurveOnSurfaceSamples& samples, double a, double b,
                                             const IntersectionOptions& options, const PcurveRefinement& refine) {
    const double ptol = options.parameter_tolerance;
    if (samples.candidate) {
        if (a <= ptol && b >= 1.0 - ptol) return exact(*samples.candidate, samples);
        TrimmedCurve2 part = *samples.candidate;
        const Interval whole = part.interval;
        part.interval = {whole.start + a * (whole.end - whole.start), whole.start + b * (whole.end - whole.start)};
        return exact(std::move(part), samples);
    }
    const double t0 = samples.t0 + a * (samples.t1 - samples.t0);
    const double t1 = samples.t0 + b * (samples.t1 - samples.t0);
    if (const Plane* plane = samples.surface.get_if<Plane>()) {
        if (auto pcurve = exact_plane_pcurve(plane->frame, samples.curve, t0, t1, options.distance_tolerance))
            return exact(std::move(*pcurve), samples);
        if (refine.target > 0.0) return fit_hermite_pcurve(samples, a, b, refine.target);
        return fit_nurbs_rounds(samples, a, b, options);
    }
    const auto q1 = samples.uv_at(a + 0.25 * (b - a));
    const auto q3 = samples.uv_at(a + 0.75 * (b - a));
    if (q1 && q3) {
        const Vector2 half = (*q3 - *q1) / 2.0;
        TrimmedCurve2 line{chord_line(*q1 - half, *q3 + half), Interval{0.0, 1.0}};
        if (samples.deviation(line, a, b) <= options.distance_tolerance) return exact(std::move(line), samples);
    }
    if (refine.target > 0.0) return fit_hermite_pcurve(samples, a, b, refine.target);
    return fit_nurbs_rounds(samples, a, b, options);
}

}  // namespace tolm
