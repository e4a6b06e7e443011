// The Hermite refinement of a traced branch: nodes with the intersection's
// tangent and the matching (u, v) derivatives, pieces checked at three
// fractions and halved at a midpoint corrected onto both surfaces, and the
// pieces joined into three cubic NURBS curves with one parameter.
#include "tolm/geometry/dim3/intersections/surface_surface/refinement.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "tolm/base/dense_lu.h"
#include "tolm/geometry/dim2/nurbs.h"
#include "tolm/geometry/dim3/intersections/surface_surface/nurbs_fit.h"
#include "tolm/geometry/dim3/intersections/surface_surface/unwrap.h"
#include "tolm/geometry/dim3/nurbs/curve.h"

namespace tolm {
namespace {

// A piece is checked at these fractions: a cubic Hermite piece's error peaks
// between them.
constexpr double kChecks[] = {0.25, 0.5, 0.75};
// Most pieces of one branch, and the finest piece as a fraction of the
// first pieces' chords.
constexpr std::size_t kMostPieces = 4096;
constexpr double kFinestPiece = 0x1p-20;
// Below this sine between the normals the tangent is not trusted.
constexpr double kLeastCrossing = 1e-3;
// Partials whose Gram determinant is at most this fraction of |Su|²·|Sv|²
// span no plane (a pole).
constexpr double kSingularGram = 1e-12;
// Newton steps of the midpoint correction, and the share of the target its
// residual must reach.
constexpr int kCorrectionSteps = 16;
constexpr double kCorrectionShare = 1e-2;

// A node: the point, the unit tangent, and per surface the (u, v) and its
// derivative with respect to length along the tangent.
struct Node {
    Point x;
    Vector t;
    Point2 uv1, uv2;
    Vector2 d1, d2;
};

// d(u, v) for a step of unit length along t, from the partials; none at a
// pole.
std::optional<Vector2> along(const SurfaceDerivatives& s, const Vector& t) {
    const double uu = s.du.dot(s.du), uv = s.du.dot(s.dv), vv = s.dv.dot(s.dv);
    const double det = uu * vv - uv * uv;
    if (!(det > kSingularGram * uu * vv)) return std::nullopt;
    const double tu = s.du.dot(t), tv = s.dv.dot(t);
    const Vector2 d{(vv * tu - uv * tv) / det, (uu * tv - uv * tu) / det};
    if (!std::isfinite(d.x) || !std::isfinite(d.y)) return std::nullopt;
    return d;
}

// The node at a point on both surfaces, its tangent turned along `heading`.
std::optional<Node> node_at(const Surface& s1, const Surface& s2, const Point& x, Point2 uv1, Point2 uv2,
                            const Vector& heading) {
    const SurfaceDerivatives a = s1.partial_derivatives(uv1.x, uv1.y);
    const SurfaceDerivatives b = s2.partial_derivatives(uv2.x, uv2.y);
    const Vector n1 = a.du.cross(a.dv), n2 = b.du.cross(b.dv);
    const double scale = n1.length() * n2.length();
    Vector t = n1.cross(n2);
    const double sine = t.length();
    if (!(scale > 0.0) || !(sine > kLeastCrossing * scale)) return std::nullopt;
    t = t / sine;
    if (t.dot(heading) < 0.0) t = -t;
    const auto d1 = along(a, t);
    const auto d2 = along(b, t);
    if (!d1 || !d2) return std::nullopt;
    return Node{x, t, uv1, uv2, *d1, *d2};
}

// The Bezier control points of a piece from p to q; h is the handle length
// (a third of the chord), in 3D and along each pcurve.
std::array<Point, 4> controls(const Node& p, const Node& q) {
    const double h = p.x.distance_to(q.x) / 3.0;
    return {p.x, p.x + p.t * h, q.x - q.t * h, q.x};
}
std::array<Point2, 4> controls(const Node& p, const Node& q, bool first) {
    const double h = p.x.distance_to(q.x) / 3.0;
    if (first) return {p.uv1, p.uv1 + p.d1 * h, q.uv1 - q.d1 * h, q.uv1};
    return {p.uv2, p.uv2 + p.d2 * h, q.uv2 - q.d2 * h, q.uv2};
}

std::array<double, 4> bernstein(double s) {
    const double r = 1.0 - s;
    return {r * r * r, 3 * r * r * s, 3 * r * s * s, s * s * s};
}
Point bezier_at(const std::array<Point, 4>& c, double s) {
    const auto b = bernstein(s);
    return to_point(c[0].to_vector() * b[0] + c[1].to_vector() * b[1] + c[2].to_vector() * b[2] +
                    c[3].to_vector() * b[3]);
}
Point2 bezier_at(const std::array<Point2, 4>& c, double s) {
    const auto b = bernstein(s);
    return {c[0].x * b[0] + c[1].x * b[1] + c[2].x * b[2] + c[3].x * b[3],
            c[0].y * b[0] + c[1].y * b[1] + c[2].y * b[2] + c[3].y * b[3]};
}

// The largest gap between the curve and the two pcurves' surface points at
// the check fractions of the piece; +∞ when one is not finite.
double piece_error(const Surface& s1, const Surface& s2, const Node& p, const Node& q) {
    const auto c = controls(p, q);
    const auto c1 = controls(p, q, true);
    const auto c2 = controls(p, q, false);
    double largest = 0.0;
    for (const double s : kChecks) {
        const Point x = bezier_at(c, s);
        const Point2 uv1 = bezier_at(c1, s), uv2 = bezier_at(c2, s);
        const Point a = s1.point_at(uv1.x, uv1.y), b = s2.point_at(uv2.x, uv2.y);
        const double e = std::fmax(a.distance_to(b), std::fmax(x.distance_to(a), x.distance_to(b)));
        if (!std::isfinite(e)) return std::numeric_limits<double>::infinity();
        largest = std::fmax(largest, e);
    }
    return largest;
}

// Newton on (S1 − S2, (S1 − m)·n) from the pieces' midpoint (u, v): the point
// of both surfaces on the plane through m normal to n.
std::optional<std::pair<Point2, Point2>> correct(const Surface& s1, const Surface& s2, Point2 uv1, Point2 uv2,
                                                 const Point& m, const Vector& n, double tolerance) {
    for (int step = 0; step < kCorrectionSteps; ++step) {
        const SurfaceDerivatives a = s1.partial_derivatives(uv1.x, uv1.y);
        const SurfaceDerivatives b = s2.partial_derivatives(uv2.x, uv2.y);
        const Vector gap = a.point - b.point;
        const double g = (a.point - m).dot(n);
        if (gap.length() <= tolerance && std::fabs(g) <= tolerance) return std::pair{uv1, uv2};
        const std::array<double, 16> jacobian{a.du.x,      a.dv.x,      -b.du.x, -b.dv.x,  //
                                              a.du.y,      a.dv.y,      -b.du.y, -b.dv.y,  //
                                              a.du.z,      a.dv.z,      -b.du.z, -b.dv.z,  //
                                              a.du.dot(n), a.dv.dot(n), 0.0,     0.0};
        const auto delta = solve_small_lu<4>(jacobian, {-gap.x, -gap.y, -gap.z, -g});
        if (!delta) return std::nullopt;
        uv1 = {uv1.x + (*delta)[0], uv1.y + (*delta)[1]};
        uv2 = {uv2.x + (*delta)[2], uv2.y + (*delta)[3]};
        if (!std::isfinite(uv1.x) || !std::isfinite(uv1.y) || !std::isfinite(uv2.x) || !std::isfinite(uv2.y))
            return std::nullopt;
    }
    const Point a = s1.point_at(uv1.x, uv1.y), b = s2.point_at(uv2.x, uv2.y);
    if (a.distance_to(b) <= tolerance && std::fabs((a - m).dot(n)) <= tolerance) return std::pair{uv1, uv2};
    return std::nullopt;
}

struct Run {
    const Surface& s1;
    const Surface& s2;
    double target;
    double finest;
    std::vector<Node> nodes;  // every node but the last
    std::vector<std::size_t> input;  // the index in `nodes` of each input point but the last
    double error = 0.0;
    bool failed = false;
};

void refine(Run& run, const Node& p, const Node& q) {
    if (run.failed) return;
    const double e = piece_error(run.s1, run.s2, p, q);
    const double chord = p.x.distance_to(q.x);
    if (e <= run.target || chord <= run.finest || run.nodes.size() + 1 >= kMostPieces) {
        run.nodes.push_back(p);
        run.error = std::fmax(run.error, e);
        return;
    }
    const auto c = controls(p, q);
    const Point m = bezier_at(c, 0.5);
    const Point2 uv1 = bezier_at(controls(p, q, true), 0.5), uv2 = bezier_at(controls(p, q, false), 0.5);
    const Vector n = (q.x - p.x) / chord;
    const auto on = correct(run.s1, run.s2, uv1, uv2, m, n, kCorrectionShare * run.target);
    if (!on) {
        run.failed = true;
        return;
    }
    const Point a = run.s1.point_at(on->first.x, on->first.y), b = run.s2.point_at(on->second.x, on->second.y);
    const auto mid = node_at(run.s1, run.s2, to_point((a.to_vector() + b.to_vector()) / 2.0), on->first, on->second,
                             p.t + q.t);
    if (!mid) {
        run.failed = true;
        return;
    }
    refine(run, p, *mid);
    refine(run, *mid, q);
}

}  // namespace

std::optional<RefinedBranch> refine_traced_branch(const Surface& surface1, const Surface& surface2,
                                                  std::span<const TracePoint> points, double target) {
    const std::size_t n = points.size();
    if (n < 2 || !(target > 0.0)) return std::nullopt;
    const bool closed = n > 3 && points.front().point.distance_to(points.back().point) <= target;
    std::vector<Node> given;
    given.reserve(n);
    double longest = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // The heading across the node: from its predecessor to its successor,
        // round the closure of a closed branch.
        const std::size_t before = i > 0 ? i - 1 : closed ? n - 2 : 0;
        const std::size_t after = i + 1 < n ? i + 1 : closed ? 1 : n - 1;
        const TracePoint& p = points[i];
        const Vector heading = points[after].point - points[before].point;
        const double length = heading.length();
        if (!(length > 0.0)) return std::nullopt;
        // The tracer stops its corrector at the distance tolerance; the node
        // is carried onto both surfaces well within the target.
        const auto on = correct(surface1, surface2, {p.u1, p.v1}, {p.u2, p.v2}, p.point, heading / length,
                                kCorrectionShare * target);
        if (!on) return std::nullopt;
        const Point a = surface1.point_at(on->first.x, on->first.y), b = surface2.point_at(on->second.x, on->second.y);
        auto node = node_at(surface1, surface2, to_point((a.to_vector() + b.to_vector()) / 2.0), on->first, on->second,
                            heading);
        if (!node) return std::nullopt;
        given.push_back(*node);
        if (i > 0) longest = std::fmax(longest, p.point.distance_to(points[i - 1].point));
    }
    // The two ends of a closed branch, corrected each on its own, settle a
    // share of the target apart: the last is the first again, whole periods
    // on, so that the refined curves close.
    if (closed) {
        Node last = given.front();
        last.uv1 = start_whole_periods_toward(given.front().uv1, given.back().uv1, surface1.periodicity());
        last.uv2 = start_whole_periods_toward(given.front().uv2, given.back().uv2, surface2.periodicity());
        given.back() = last;
    }

    Run run{surface1, surface2, target, kFinestPiece * longest, {}, {}, 0.0, false};
    for (std::size_t i = 0; i + 1 < n; ++i) {
        run.input.push_back(run.nodes.size());
        refine(run, given[i], given[i + 1]);
        if (run.failed) return std::nullopt;
    }
    run.nodes.push_back(given.back());
    const std::vector<Node>& nodes = run.nodes;
    const std::size_t pieces = nodes.size() - 1;

    std::vector<double> at(nodes.size(), 0.0);
    for (std::size_t k = 1; k < nodes.size(); ++k) at[k] = at[k - 1] + nodes[k].x.distance_to(nodes[k - 1].x);
    const double total = at.back();
    if (!(total > 0.0) || !std::isfinite(total)) return std::nullopt;
    for (double& a : at) a /= total;
    at.back() = 1.0;

    // Every handle is a third of its piece's chord and the knots follow the
    // chords, so the pieces meet with one derivative in the parameter. The 3D
    // curve holds them on double interior knots, so that no join reads as a
    // corner; each pcurve keeps every piece as a Bezier segment (triple
    // knots), so that splitting it into its segments, as each boundary
    // crossing search does, inserts no knot.
    std::vector<HomogeneousPoint> control;
    std::vector<HomogeneousPoint2> control1, control2;
    control.reserve(2 * pieces + 2);
    control1.reserve(3 * pieces + 1);
    control2.reserve(3 * pieces + 1);
    std::vector<double> knots(4, 0.0), knots2(4, 0.0);
    control.push_back(HomogeneousPoint::weighted(nodes.front().x, 1.0));
    control1.push_back(HomogeneousPoint2::weighted(nodes.front().uv1, 1.0));
    control2.push_back(HomogeneousPoint2::weighted(nodes.front().uv2, 1.0));
    for (std::size_t k = 0; k < pieces; ++k) {
        const auto c = controls(nodes[k], nodes[k + 1]);
        const auto c1 = controls(nodes[k], nodes[k + 1], true);
        const auto c2 = controls(nodes[k], nodes[k + 1], false);
        for (std::size_t j = 1; j < 3; ++j) control.push_back(HomogeneousPoint::weighted(c[j], 1.0));
        for (std::size_t j = 1; j < 4; ++j) {
            control1.push_back(HomogeneousPoint2::weighted(c1[j], 1.0));
            control2.push_back(HomogeneousPoint2::weighted(c2[j], 1.0));
        }
        if (k + 1 < pieces) {
            knots.insert(knots.end(), 2, at[k + 1]);
            knots2.insert(knots2.end(), 3, at[k + 1]);
        }
    }
    control.push_back(HomogeneousPoint::weighted(nodes.back().x, 1.0));
    knots.insert(knots.end(), 4, 1.0);
    knots2.insert(knots2.end(), 4, 1.0);
    auto vector = KnotVector::try_new(std::move(knots));
    auto vector2 = KnotVector::try_new(std::move(knots2));
    if (!vector || !vector2) return std::nullopt;
    auto curve = NurbsCurve::try_new(3, std::move(control), std::move(*vector));
    auto pcurve1 = NurbsCurve2::try_new(3, std::move(control1), *vector2);
    auto pcurve2 = NurbsCurve2::try_new(3, std::move(control2), std::move(*vector2));
    if (!curve || !pcurve1 || !pcurve2) return std::nullopt;

    RefinedBranch out{
        branch_curves_from_fit(std::move(*curve), Curve2(std::move(*pcurve1)), Curve2(std::move(*pcurve2))), {}, 0.0};
    out.parameters.reserve(n);
    for (const std::size_t k : run.input) out.parameters.push_back(at[k]);
    out.parameters.push_back(1.0);
    out.error = std::fmax(run.error, branch_fit_error(surface1, surface2, out.curves.curve, out.curves.pcurve1,
                                                      out.curves.pcurve2, points, out.parameters));
    return out;
}

}  // namespace tolm
