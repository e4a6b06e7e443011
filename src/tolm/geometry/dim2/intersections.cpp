// 2D curve-curve intersection: Bezier subdivision of two trimmed pcurves under
// a fixed work budget, a closed form for straight pieces, coincidence tests,
// Newton refinement, the pairs of a circle's arcs answered from the circle's
// equation (circle_crossings.h), and the merging of raw hits into fractions.
#include "tolm/geometry/dim2/intersections.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>

#include "tolm/base/dense_lu.h"
#include "tolm/base/fault.h"
#include "tolm/geometry/dim2/circle_crossings.h"
#include "tolm/geometry/dim2/point_projection.h"
#include "tolm/geometry/nurbs/curve_algorithms.h"

namespace tolm {
namespace {

using Hit = CurveCurveHit2;

// A piece no longer than this in parameter cannot be halved.
constexpr double kMinPieceLength = 1e-9;
// Pieces with a smaller product of tangent lengths have no direction to compare.
constexpr double kMinTangentProduct = 1e-9;
// The cosine of the angle under which tangents count as parallel.
constexpr double kParallelCosine = 0.999999;
// Past this many halvings of the two pieces together, refinement is tried
// before halving again.
constexpr std::size_t kRefineDepth = 7;
constexpr double kCoincidenceFractions[] = {0.0, 0.25, 0.5, 0.75, 1.0};

bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

void add_hit(IntersectionState2& state, Hit hit) { state.hits.push_back(hit); }

// Both projections within the tolerance give the two parameters.
template <typename Piece>
std::optional<std::pair<double, double>> project_on_both(const Piece& p, const Piece& q, Point2 point,
                                                         double tolerance) {
    const Projection2 on_p = p.project_point(point, tolerance);
    const Projection2 on_q = q.project_point(point, tolerance);
    if (!on_p.within_tolerance || !on_q.within_tolerance) return std::nullopt;
    return std::pair{on_p.t, on_q.t};
}

// Two straight pieces: a crossing of the two lines, or for parallel lines the
// shared stretch (one point when it is no longer than the tolerance). A
// template over the piece, a Bezier piece or a line's form on the stack.
template <typename Piece>
std::optional<Hit> intersect_straight_pieces(const IntersectionOptions2& options, const Piece& p, const Piece& q) {
    const double w = options.tolerance;
    const double f = options.parameter_tolerance;
    const Point2 a0 = p.point_at(p.start);
    const Point2 a1 = p.point_at(p.end);
    const Point2 b0 = q.point_at(q.start);
    const Point2 b1 = q.point_at(q.end);
    const Vector2 d1 = a1 - a0;
    const Vector2 d2 = b1 - b0;
    const Vector2 o = b0 - a0;
    const double k = d1.cross(d2);

    if (std::fabs(k) > d2.length() * (w * d1.length())) {
        double s = o.cross(d2) / k;
        const double t = o.cross(d1) / k;
        if (!(-f <= s && s <= 1.0 + f && -f <= t && t <= 1.0 + f)) return std::nullopt;
        s = std::clamp(s, 0.0, 1.0);
        const Point2 u = a0 + s * d1;
        if (const auto params = project_on_both(p, q, u, w)) return Hit{Hit::Point{params->first, params->second, u.x, u.y}};
        return std::nullopt;
    }

    const double length = d1.length();
    if (std::fabs(o.cross(d1)) > std::max(length, 1.0) * w || length <= w) return std::nullopt;
    const Vector2 dir = d1 / length;
    const double e0 = (b0 - a0).dot(dir);
    const double e1 = (b1 - a0).dot(dir);
    const double lo = std::max(0.0, std::min(e0, e1));
    const double hi = std::min(length, std::max(e0, e1));
    if (lo > hi + w) return std::nullopt;
    const Point2 u = a0 + lo * dir;
    if (hi - lo <= w) {
        if (const auto params = project_on_both(p, q, u, w)) return Hit{Hit::Point{params->first, params->second, u.x, u.y}};
        return std::nullopt;
    }
    const Point2 e = a0 + hi * dir;
    const Projection2 s0 = p.project_point(u, w);
    const Projection2 s1 = p.project_point(e, w);
    const Projection2 t0 = q.project_point(u, w);
    const Projection2 t1 = q.project_point(e, w);
    if (s0.within_tolerance && s1.within_tolerance && t0.within_tolerance && t1.within_tolerance)
        return Hit{Hit::Overlap{s0.t, s1.t, t0.t, t1.t}};
    return std::nullopt;
}

// A Line2 pcurve's NURBS form (its two end points, weight 1, knots 0, 0, 1,
// 1), which is also its one Bezier piece, held on the stack: evaluated and
// projected by the same algorithms as the built form, so bit for bit alike.
struct StraightForm {
    struct Knots {
        std::array<double, 4> u{0.0, 0.0, 1.0, 1.0};
        std::span<const double> values() const { return u; }
    };

    std::size_t degree = 1;
    std::array<HomogeneousPoint2, 2> control_points;
    Knots knots;
    double start = 0.0, end = 1.0;

    std::pair<double, double> domain() const { return {0.0, 1.0}; }
    Point2 point_at(double t) const { return curve_algorithms::point_at(*this, t); }
    Projection2 project_point(Point2 point, double tolerance) const {
        return point_projection2::project_point(*this, point, tolerance);
    }

    // The form Curve2::to_nurbs_between builds, when it builds one with finite
    // points.
    static std::optional<StraightForm> of(const TrimmedCurve2& curve) {
        const auto* line = curve.curve.get_if<Line2>();
        const double a = curve.interval.start, b = curve.interval.end;
        if (line == nullptr || !std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
        StraightForm form;
        form.control_points = {HomogeneousPoint2::weighted(line->origin + (line->scale * a) * line->direction, 1.0),
                               HomogeneousPoint2::weighted(line->origin + (line->scale * b) * line->direction, 1.0)};
        for (const HomogeneousPoint2& h : form.control_points) {
            if (!std::isfinite(h.x) || !std::isfinite(h.y)) return std::nullopt;
        }
        return form;
    }
};

// Two Line2 pcurves in closed form: what subdivision does with their one
// piece each (the box test, then the straight pair), without building the
// forms, the pieces or the working lists. Nothing when either is not a line
// with a finite form (the general path then reports the error).
std::optional<CurveIntersection2> straight_pair(const TrimmedCurve2& first, const TrimmedCurve2& second,
                                                const IntersectionOptions2& options) {
    const auto p = StraightForm::of(first);
    if (!p) return std::nullopt;
    const auto q = StraightForm::of(second);
    if (!q) return std::nullopt;
    const auto box = [](const StraightForm& form) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        Point2 lo{inf, inf}, hi{-inf, -inf};
        for (const auto& c : form.control_points) {
            const Point2 x = c.projected();
            lo = {std::fmin(lo.x, x.x), std::fmin(lo.y, x.y)};
            hi = {std::fmax(hi.x, x.x), std::fmax(hi.y, x.y)};
        }
        return std::pair{lo, hi};
    };
    const auto [p_min, p_max] = box(*p);
    const auto [q_min, q_max] = box(*q);
    const double margin = options.box_margin;
    CurveIntersection2 result;
    if (!(q_min.x <= p_max.x + margin && p_min.x <= q_max.x + margin && q_min.y <= p_max.y + margin &&
          p_min.y <= q_max.y + margin))
        return result;
    auto hit = intersect_straight_pieces(options, *p, *q);
    if (!hit) return result;
    // Fractions are the forms' parameters over their domain [0, 1].
    const auto fraction = [](double u) { return (u - 0.0) / 1.0; };
    if (auto* point = std::get_if<Hit::Point>(&hit->value)) {
        point->s = fraction(point->s);
        point->t = fraction(point->t);
    } else {
        auto& overlap = std::get<Hit::Overlap>(hit->value);
        overlap = {fraction(overlap.s0), fraction(overlap.s1), fraction(overlap.t0), fraction(overlap.t1)};
    }
    result.hits.push_back(*hit);
    return result;
}

// Raw hits in discovery order, merged: overlaps within the parameter tolerance
// in all four values are one; points within the merge distances become their
// running mean.
std::vector<Hit> merged_hits(const std::vector<Hit>& raw, const IntersectionOptions2& options) {
    const double root = std::sqrt(options.tolerance);
    const double point_distance = std::max(root, 10.0 * options.tolerance);
    const double parameter_distance = std::max(root, 10.0 * options.parameter_tolerance);
    const double f = options.parameter_tolerance;
    std::vector<Hit> merged;
    std::vector<double> counts;
    for (const Hit& hit : raw) {
        bool joined = false;
        if (const auto* overlap = std::get_if<Hit::Overlap>(&hit.value)) {
            for (std::size_t i = 0; i < merged.size() && !joined; ++i) {
                const auto* m = std::get_if<Hit::Overlap>(&merged[i].value);
                if (m && std::fabs(m->s0 - overlap->s0) <= f && std::fabs(m->s1 - overlap->s1) <= f &&
                    std::fabs(m->t0 - overlap->t0) <= f && std::fabs(m->t1 - overlap->t1) <= f) {
                    counts[i] += 1.0;
                    joined = true;
                }
            }
        } else {
            const auto& point = std::get<Hit::Point>(hit.value);
            for (std::size_t i = 0; i < merged.size() && !joined; ++i) {
                auto* m = std::get_if<Hit::Point>(&merged[i].value);
                if (!m) continue;
                const double distance = Point2{m->x, m->y}.distance_to({point.x, point.y});
                if (distance <= point_distance && std::fabs(m->s - point.s) <= parameter_distance &&
                    std::fabs(m->t - point.t) <= parameter_distance) {
                    const double c = counts[i];
                    m->s = (m->s * c + point.s) / (c + 1.0);
                    m->t = (m->t * c + point.t) / (c + 1.0);
                    m->x = (m->x * c + point.x) / (c + 1.0);
                    m->y = (m->y * c + point.y) / (c + 1.0);
                    counts[i] = c + 1.0;
                    joined = true;
                }
            }
        }
        if (!joined) {
            merged.push_back(hit);
            counts.push_back(1.0);
        }
    }
    return merged;
}

bool is_conic(const TrimmedCurve2& curve) { return curve.curve.is<Circle2>() || curve.curve.is<Ellipse2>(); }

// The fraction of a point on a trimmed circle or ellipse, from its angle: the
// rational parameter of an arc's NURBS form does not run in step with the angle.
double conic_fraction(const TrimmedCurve2& curve, Point2 point) {
    const double span = curve.interval.end - curve.interval.start;
    if (span == 0.0) return 0.0;
    return std::clamp((curve.parameter_of(point) - curve.interval.start) / span, 0.0, 1.0);
}

// Maps the parameters of the NURBS forms onto fractions of the trimmed curves.
class FractionMap {
public:
    FractionMap(const TrimmedCurve2& curve, const NurbsCurve2& form) : curve_(curve), form_(form) {
        std::tie(lo_, hi_) = form.domain();
    }

    double of_parameter(double u) const {
        const double span = hi_ - lo_;
        return span == 0.0 ? 0.0 : (u - lo_) / span;
    }
    double of_point(double u, Point2 point) const {
        return is_conic(curve_) ? conic_fraction(curve_, point) : of_parameter(u);
    }
    double of_overlap_end(double u) const {
        const double f = of_parameter(u);
        if (!is_conic(curve_)) return f;
        return conic_fraction(curve_, form_.point_at(lo_ + std::clamp(f, 0.0, 1.0) * (hi_ - lo_)));
    }

private:
    const TrimmedCurve2& curve_;
    const NurbsCurve2& form_;
    double lo_ = 0.0, hi_ = 0.0;
};

std::expected<std::vector<BoxedBezier2>, IntersectionError> boxed_pieces(const NurbsCurve2& form) {
    auto pieces = form.to_bezier_segments();
    if (!pieces) return std::unexpected(IntersectionError{IntersectionError::Nurbs{pieces.error()}});
    std::vector<BoxedBezier2> out;
    out.reserve(pieces->size());
    for (auto& piece : *pieces) {
        expect(!piece.control_points.empty(), "Bezier control polygons are non-empty");
        out.push_back(BoxedBezier2::boxed(std::move(piece), 0));
    }
    return out;
}

// Axes within this of unit length and perpendicularity make a circle's frame
// orthonormal: only then is it the circle of its radius, and its angles those
// of the plane turned.
constexpr double kOrthonormal = 1e-9;

bool orthonormal(const Circle2& c) {
    return std::fabs(c.x_dir.length() - 1.0) <= kOrthonormal && std::fabs(c.y_dir.length() - 1.0) <= kOrthonormal &&
           std::fabs(c.x_dir.dot(c.y_dir)) <= kOrthonormal;
}

bool finite_arc(const Interval& i) {
    const double sweep = std::fabs(i.end - i.start);
    return std::isfinite(i.start) && std::isfinite(i.end) && sweep > kMinPieceLength && sweep <= kMaxArcSweep;
}

// Two trimmed arcs of one circle (same centre and radius within the
// tolerance, orthonormal frames in any phase and either sense): the arcs they
// share, in closed form, instead of subdivision, which only finds scattered
// points on pieces whose parameters do not run in step. Each shared arc is one
// overlap, first fractions ascending; where it crosses the second arc's seam
// (a full turn that starts elsewhere) it is split there, so that every
// fraction stays in [0, 1]. Arcs that only touch give a point. Nothing when
// the pair is not such a pair of arcs.
std::optional<CurveIntersection2> coincident_arcs(const TrimmedCurve2& first, const TrimmedCurve2& second,
                                                  const IntersectionOptions2& options) {
    const auto* a = std::get_if<Circle2>(&first.curve.value);
    const auto* b = std::get_if<Circle2>(&second.curve.value);
    const double w = options.tolerance;
    if (!a || !b || !orthonormal(*a) || !orthonormal(*b) || !(a->center.distance_to(b->center) <= w) ||
        !(std::fabs(a->radius - b->radius) <= w) || !(a->radius > w) || !finite_arc(first.interval) ||
        !finite_arc(second.interval))
        return std::nullopt;
    // The point at angle θ of the first circle is at angle φ + σ·θ on the second.
    const double sigma = (a->x_dir.cross(a->y_dir) > 0.0) == (b->x_dir.cross(b->y_dir) > 0.0) ? 1.0 : -1.0;
    const double phi = std::atan2(a->x_dir.dot(b->y_dir), a->x_dir.dot(b->x_dir));
    const Interval& ia = first.interval;
    const Interval& ib = second.interval;
    const double lo_a = std::min(ia.start, ia.end), hi_a = std::max(ia.start, ia.end);
    const double lo_b = std::min(ib.start, ib.end), hi_b = std::max(ib.start, ib.end);
    // The second arc in angles of the first, and its copies a turn apart.
    const double c0 = sigma > 0 ? lo_b - phi : phi - hi_b;
    const double c1 = sigma > 0 ? hi_b - phi : phi - lo_b;
    const double turn = 2.0 * std::numbers::pi;
    const auto first_turn = static_cast<long>(std::ceil((lo_a - c1) / turn)) - 1;
    const auto last_turn = static_cast<long>(std::floor((hi_a - c0) / turn)) + 1;

    struct Shared {
        double theta0, theta1;  // on the first circle, ascending
        long turns;             // the copy of the second arc
    };
    std::vector<Shared> arcs, touches;
    for (long k = first_turn; k <= last_turn; ++k) {
        const double shift = static_cast<double>(k) * turn;
        const double t0 = std::max(lo_a, c0 + shift), t1 = std::min(hi_a, c1 + shift);
        if (t1 - t0 < -w / a->radius) continue;
        ((t1 - t0) * a->radius > w ? arcs : touches).push_back({t0, std::max(t0, t1), k});
    }
    const auto s_of = [&](double theta) { return std::clamp((theta - ia.start) / (ia.end - ia.start), 0.0, 1.0); };
    const auto t_of = [&](double theta, long k) {
        const double tau = phi + sigma * (theta - static_cast<double>(k) * turn);
        return std::clamp((tau - ib.start) / (ib.end - ib.start), 0.0, 1.0);
    };
    CurveIntersection2 out;
    for (const Shared& arc : arcs) {
        // Ends where the first runs backwards are swapped, so s0 < s1.
        double e0 = arc.theta0, e1 = arc.theta1;
        if (ia.end < ia.start) std::swap(e0, e1);
        out.hits.push_back({Hit::Overlap{s_of(e0), s_of(e1), t_of(e0, arc.turns), t_of(e1, arc.turns)}});
    }
    // A touch at the end of a shared arc belongs to it.
    const auto near_an_arc = [&](double theta) {
        return std::ranges::any_of(arcs, [&](const Shared& arc) {
            return std::fabs(theta - arc.theta0) * a->radius <= w || std::fabs(theta - arc.theta1) * a->radius <= w;
        });
    };
    for (const Shared& touch : touches) {
        if (near_an_arc(touch.theta0)) continue;
        const Point2 p = a->point_at(touch.theta0);
        out.hits.push_back({Hit::Point{s_of(touch.theta0), t_of(touch.theta0, touch.turns), p.x, p.y}});
    }
    const auto first_fraction = [](const Hit& h) {
        if (const auto* o = std::get_if<Hit::Overlap>(&h.value)) return o->s0;
        return std::get<Hit::Point>(h.value).s;
    };
    std::ranges::stable_sort(out.hits, [&](const Hit& l, const Hit& r) { return first_fraction(l) < first_fraction(r); });
    return out;
}

// Crossings this many tolerances clear of every place where subdivision could
// find more, fewer or merged hits are answered in closed form.
constexpr double kClearance = 1e3;

// The distance under which merged_hits joins two points.
double merge_distance(const IntersectionOptions2& options) {
    return std::max(std::sqrt(options.tolerance), 10.0 * options.tolerance);
}

// Where a point of a circle lies on a trimmed arc of it.
struct ArcPlace {
    bool inside = false;
    // Farther than the margin (an arc length) from the arc's ends and from
    // the joints of its NURBS pieces.
    bool clear = false;
    std::size_t piece = 0;
};

// A trimmed arc of an exact circle, of at most one turn, cut into the pieces
// of its NURBS form (equal sweeps of at most a quarter turn, in the trimmed
// direction).
struct ExactArc {
    const Circle2* circle = nullptr;
    ExactCircle2 exact;
    Interval interval;
    double lo = 0.0, hi = 0.0;
    std::size_t pieces = 1;

    static std::optional<ExactArc> of(const TrimmedCurve2& curve, const IntersectionOptions2& options) {
        const auto* circle = curve.curve.get_if<Circle2>();
        const auto exact = exact_circle(curve.curve);
        if (circle == nullptr || !exact || !(exact->radius > 4.0 * options.tolerance)) return std::nullopt;
        const Interval& i = curve.interval;
        const double sweep = std::fabs(i.end - i.start);
        const double turn = 2.0 * std::numbers::pi;
        if (!std::isfinite(i.start) || !std::isfinite(i.end) || !(sweep > kMinPieceLength) || sweep > turn)
            return std::nullopt;
        ExactArc arc{circle, *exact, i, std::min(i.start, i.end), std::max(i.start, i.end), 1};
        arc.pieces = std::max<std::size_t>(static_cast<std::size_t>(std::ceil(sweep / (std::numbers::pi / 2.0))), 1);
        return arc;
    }

    ArcPlace place(Point2 x, double margin) const {
        const double turn = 2.0 * std::numbers::pi;
        const Vector2 v = x - circle->center;
        double theta = std::atan2(v.dot(circle->y_dir), v.dot(circle->x_dir));
        theta -= turn * std::floor((theta - lo) / turn);
        ArcPlace out;
        out.inside = theta <= hi;
        const double to_end = out.inside ? std::min(theta - lo, hi - theta) : std::min(theta - hi, lo + turn - theta);
        out.clear = to_end * exact.radius > margin;
        if (!out.inside || !out.clear) return out;
        const double n = static_cast<double>(pieces);
        const double along = (theta - interval.start) / (interval.end - interval.start) * n;
        const double joint = std::round(along);
        if (joint > 0.0 && joint < n && std::fabs(along - joint) * (hi - lo) / n * exact.radius <= margin) {
            out.clear = false;
        }
        out.piece = std::min(static_cast<std::size_t>(std::max(std::floor(along), 0.0)), pieces - 1);
        return out;
    }
};

// A line and a circle that cross at clear angles, away from the ends and the
// arc's piece joints: the roots of the line put into the circle's equation,
// in the order subdivision gives them (arc piece by arc piece, along the line
// within one), each with the fractions subdivision would report. A line that
// passes more than the tolerance outside the circle meets nothing. Nothing
// for any other pair, which subdivision then answers.
std::optional<CurveIntersection2> line_and_circle(const TrimmedCurve2& first, const TrimmedCurve2& second,
                                                  const IntersectionOptions2& options) {
    const bool line_first = first.curve.is<Line2>();
    const TrimmedCurve2& line = line_first ? first : second;
    const TrimmedCurve2& round = line_first ? second : first;
    if (!line.curve.is<Line2>() || !round.curve.is<Circle2>()) return std::nullopt;
    const auto form = StraightForm::of(line);
    if (!form) return std::nullopt;
    const auto arc = ExactArc::of(round, options);
    if (!arc) return std::nullopt;
    const double w = options.tolerance;
    const Point2 p0 = form->control_points[0].projected();
    const Point2 p1 = form->control_points[1].projected();
    const Vector2 d = p1 - p0;
    const double length2 = d.dot(d);
    const double length = std::sqrt(length2);
    if (!(length > kClearance * w) || !std::isfinite(length)) return std::nullopt;
    const double r = arc->exact.radius;
    const Vector2 m = p0 - arc->exact.center;
    const double h = std::fabs(m.cross(d)) / length;
    if (!std::isfinite(h)) return std::nullopt;
    CurveIntersection2 out;
    // Every point of the line lies more than the tolerance off the circle.
    if (h > r + 16.0 * w) return out;
    const double half = std::sqrt(std::max((r - h) * (r + h), 0.0));
    if (!(half > 4.0 * merge_distance(options))) return std::nullopt;
    // A crossing's distance along either curve to a place where subdivision
    // decides differently, times the sine of the crossing angle, is the gap
    // there between the curves: clear when it is many tolerances.
    const double margin = kClearance * w * r / half;
    const double foot = -m.dot(d) / length2;
    struct Found {
        double s;
        Point2 x;
        std::size_t piece;
    };
    std::array<Found, 2> found;
    std::size_t count = 0;
    for (double side : {-1.0, 1.0}) {
        const double s = foot + side * half / length;
        if (!(std::min(std::fabs(s), std::fabs(1.0 - s)) * length > margin)) return std::nullopt;
        if (s < 0.0 || s > 1.0) continue;
        const Point2 x = p0 + s * d;
        const ArcPlace place = arc->place(x, margin);
        if (!place.clear) return std::nullopt;
        if (place.inside) found[count++] = {s, x, place.piece};
    }
    if (count == 2 && found[1].piece < found[0].piece) std::swap(found[0], found[1]);
    for (std::size_t k = 0; k < count; ++k) {
        const double t = conic_fraction(round, found[k].x);
        const double s = found[k].s;
        out.hits.push_back({Hit::Point{line_first ? s : t, line_first ? t : s, found[k].x.x, found[k].x.y}});
    }
    return out;
}

// Two circles of different centres that cross at clear angles, away from the
// arcs' ends and piece joints: their two common points, in the order
// subdivision gives them (by the first arc's piece, then the second's, then
// along the second). Circles apart, or one inside the other, by more than the
// tolerance meet nothing. Nothing for any other pair.
std::optional<CurveIntersection2> circle_and_circle(const TrimmedCurve2& first, const TrimmedCurve2& second,
                                                    const IntersectionOptions2& options) {
    const auto a = ExactArc::of(first, options);
    if (!a) return std::nullopt;
    const auto b = ExactArc::of(second, options);
    if (!b) return std::nullopt;
    const double w = options.tolerance;
    const double r1 = a->exact.radius, r2 = b->exact.radius;
    const Vector2 e = b->exact.center - a->exact.center;
    const double distance = e.length();
    if (!std::isfinite(distance)) return std::nullopt;
    CurveIntersection2 out;
    if (distance > r1 + r2 + 16.0 * w || distance < std::fabs(r1 - r2) - 16.0 * w) return out;
    if (!(distance > kClearance * w)) return std::nullopt;
    const double along = (distance * distance + r1 * r1 - r2 * r2) / (2.0 * distance);
    const double h = std::sqrt(std::max((r1 - along) * (r1 + along), 0.0));
    if (!(h > 4.0 * merge_distance(options))) return std::nullopt;
    // The sine of the crossing angle is distance · h / (r1 · r2).
    const double margin = kClearance * w * r1 * r2 / (distance * h);
    const Vector2 u = e / distance;
    const Vector2 across{-u.y, u.x};
    struct Found {
        Point2 x;
        std::size_t piece_a, piece_b;
        double t;
    };
    std::array<Found, 2> found;
    std::size_t count = 0;
    for (double side : {-1.0, 1.0}) {
        const Point2 x = a->exact.center + along * u + (side * h) * across;
        const ArcPlace on_a = a->place(x, margin);
        const ArcPlace on_b = b->place(x, margin);
        if (!on_a.clear || !on_b.clear) return std::nullopt;
        if (on_a.inside && on_b.inside) found[count++] = {x, on_a.piece, on_b.piece, conic_fraction(second, x)};
    }
    if (count == 2 && std::tie(found[1].piece_a, found[1].piece_b, found[1].t) <
                          std::tie(found[0].piece_a, found[0].piece_b, found[0].t))
        std::swap(found[0], found[1]);
    for (std::size_t k = 0; k < count; ++k) {
        out.hits.push_back({Hit::Point{conic_fraction(first, found[k].x), found[k].t, found[k].x.x, found[k].x.y}});
    }
    return out;
}

}  // namespace

bool IntersectionOptions2::is_valid() const {
    return positive_finite(tolerance) && positive_finite(parameter_tolerance) && std::isfinite(box_margin) &&
           box_margin >= 0.0 && max_depth != 0 && positive_finite(min_box_size) && max_iterations != 0;
}

BoxedBezier2 BoxedBezier2::boxed(BezierCurve2 piece, std::size_t depth) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Point2 lo{inf, inf}, hi{-inf, -inf};
    for (const auto& c : piece.control_points) {
        const Point2 p = c.projected();
        // fmin and fmax pass over NaN.
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y)};
    }
    return {std::move(piece), lo, hi, depth};
}

std::optional<std::pair<BoxedBezier2, BoxedBezier2>> BoxedBezier2::split_half() const {
    const double a = piece.start;
    const double b = piece.end;
    if (std::fabs(b - a) <= kMinPieceLength) return std::nullopt;
    const double m = (a + b) / 2.0;
    // The refusals of splitting the piece's NURBS form at m (its checks and
    // those of the halves), without building it.
    const std::size_t p = piece.degree;
    const auto& points = piece.control_points;
    const auto finite = [](const HomogeneousPoint2& h) {
        return std::isfinite(h.x) && std::isfinite(h.y) && std::isfinite(h.w);
    };
    if (!(a <= b) || !std::isfinite(a) || !std::isfinite(b) || points.size() != p + 1 ||
        !std::ranges::all_of(points, finite))
        return std::nullopt;
    if (m <= a + curve_algorithms::kParameterTolerance || m >= b - curve_algorithms::kParameterTolerance)
        return std::nullopt;
    if (!(m - a > kMinPieceLength) || !(b - m > kMinPieceLength)) return std::nullopt;
    // Inserting m p times into the form, done as de Casteljau's triangle:
    // the same points, bit for bit.
    const double alpha = (m - a) / (b - a);
    std::vector<HomogeneousPoint2> lower(p + 1), upper(p + 1);
    curve_algorithms::bezier_halves<HomogeneousPoint2>(points, alpha, lower, upper);
    if (!std::ranges::all_of(lower, finite) || !std::ranges::all_of(upper, finite)) return std::nullopt;
    return std::pair{boxed({std::move(lower), p, a, m}, depth + 1), boxed({std::move(upper), p, m, b}, depth + 1)};
}

bool bezier_segments_coincide2(const BoxedBezier2& p, const BoxedBezier2& q, bool reversed, double tolerance) {
    const auto& a = p.piece;
    const auto& b = q.piece;
    for (double f : kCoincidenceFractions) {
        const double g = reversed ? 1.0 - f : f;
        const double ta = a.start + f * (a.end - a.start);
        const double tb = b.start + g * (b.end - b.start);
        if (a.point_at(ta).distance_to(b.point_at(tb)) > tolerance) return false;
        const Vector2 da = a.derivative(ta);
        const Vector2 db = b.derivative(tb);
        const double lengths = da.length() * db.length();
        if (lengths <= kMinTangentProduct) return false;
        const double c = da.dot(db) / lengths;
        if (!(reversed ? c <= -kParallelCosine : c >= kParallelCosine)) return false;
    }
    return true;
}

namespace {

// The 2 × 2 system [a00 a01; a10 a11]·x = (r0, r1) solved as LuFactors
// solves it (the larger pivot of the first column, the first row on a tie;
// nothing on an exactly zero pivot), step for step and so bit for bit,
// without its lists.
std::optional<std::pair<double, double>> solve2(double a00, double a01, double a10, double a11, double r0,
                                                double r1) {
    if (std::fabs(a10) > std::fabs(a00)) {
        std::swap(a00, a10);
        std::swap(a01, a11);
        std::swap(r0, r1);
    }
    double l = a10;
    if (a00 != 0.0) {
        l = a10 / a00;
        if (l != 0.0) a11 -= l * a01;
    }
    double x1 = r1;
    x1 -= l * r0;
    if (a11 == 0.0) return std::nullopt;
    x1 /= a11;
    double x0 = r0;
    x0 -= a01 * x1;
    if (a00 == 0.0) return std::nullopt;
    x0 /= a00;
    return std::pair{x0, x1};
}

// Newton's method on P(e) = Q(f) from (e, f), each step clamped into the
// pieces; a Point hit when the two points end within the tolerance.
std::optional<CurveCurveHit2> newton_point(const BoxedBezier2& p, const BoxedBezier2& q, double e, double f,
                                           const IntersectionOptions2& options) {
    const auto& a = p.piece;
    const auto& b = q.piece;
    for (std::uint64_t i = 0; i < options.max_iterations; ++i) {
        const auto [pa, da] = a.point_and_derivative(e);
        const auto [pb, db] = b.point_and_derivative(f);
        const Vector2 d = pa - pb;
        const auto step = solve2(da.x, -db.x, da.y, -db.y, d.x, d.y);
        if (!step) break;
        const double last_e = e, last_f = f;
        e = std::clamp(e - step->first, a.start, a.end);
        f = std::clamp(f - step->second, b.start, b.end);
        if (Vector2{step->first, step->second}.length() <= options.parameter_tolerance) break;
        // A step that the clamps undo entirely repeats itself: the remaining
        // iterations would end where this one did.
        if (e == last_e && f == last_f) break;
    }
    const Point2 pa = a.point_at(e);
    const Point2 pb = b.point_at(f);
    if (!(pa.distance_squared_to(pb) <= options.tolerance * options.tolerance)) return std::nullopt;
    return Hit{Hit::Point{e, f, (pa.x + pb.x) / 2.0, (pa.y + pb.y) / 2.0}};
}

// Whether contacts can be placed on an arc piece: a rational quadratic
// whose control triangle is not too flat. The turn of the arc's
// tangent over the piece is the angle between the triangle's two legs; below
// about 1e-3 rad the barycentric coordinates lose too many digits.
bool placeable_arc(const BezierCurve2& arc) {
    const auto& c = arc.control_points;
    if (arc.degree != 2 || c.size() != 3) return false;
    const Point2 p0 = c[0].projected(), p1 = c[1].projected(), p2 = c[2].projected();
    const Vector2 a = p1 - p0, b = p2 - p1;
    return std::fabs(a.cross(p2 - p0)) > 1e-3 * a.length() * b.length();
}

// The parameter on a rational quadratic piece (a conic arc) of a point on its
// conic. With λ0, λ1, λ2 the point's barycentric coordinates in the control
// triangle, λ1/λ0 = 2·w1·u/(w0·(1 − u)) and λ1/λ2 = 2·w1·(1 − u)/(w2·u): the
// first ratio places points in the first half of the arc, the second those in
// the other, each free of the cancellation the other has near its end. A point
// on the rest of the conic (λ1 < 0) takes the nearer end.
std::optional<double> arc_parameter(const BezierCurve2& arc, Point2 x) {
    if (!placeable_arc(arc)) return std::nullopt;
    const auto& c = arc.control_points;
    const Point2 p0 = c[0].projected(), p1 = c[1].projected(), p2 = c[2].projected();
    const Vector2 a = p1 - p0, b = p2 - p1;
    const double area = a.cross(p2 - p0);
    const double l0 = b.cross(x - p1) / area;
    const double l1 = (x - p0).cross(p2 - p0) / area;
    const double l2 = a.cross(x - p0) / area;
    double u = 0.0;
    if (l1 < 0.0) {
        u = x.distance_squared_to(p0) <= x.distance_squared_to(p2) ? 0.0 : 1.0;
    } else if (l0 >= l2) {
        const double k = l1 * c[0].w;
        u = k / (k + 2.0 * std::max(l0, 0.0) * c[1].w);
    } else {
        const double k = 2.0 * std::max(l2, 0.0) * c[1].w;
        u = k / (l1 * c[2].w + k);
    }
    if (!std::isfinite(u)) return std::nullopt;
    if (u <= 0.0) return arc.start;
    if (u >= 1.0) return arc.end;
    return std::clamp(arc.start + u * (arc.end - arc.start), arc.start, arc.end);
}

// One contact of the other piece with the circle, on the circle's arc
// piece: the point of the contact placed on the arc, refined by Newton's
// method from there when it is a crossing, kept when it ends within the
// tolerance.
void add_circle_contact(IntersectionState2& state, const BoxedBezier2& p, const BoxedBezier2& q, bool circle_first,
                        const CircleContact2& contact) {
    const IntersectionOptions2& options = state.options;
    const BoxedBezier2& arc = circle_first ? p : q;
    const BoxedBezier2& other = circle_first ? q : p;
    const Point2 x = other.piece.point_at(contact.t);
    const auto placed = arc_parameter(arc.piece, x);
    if (!placed) return;
    double on_arc = *placed;
    Point2 y = arc.piece.point_at(on_arc);
    const double w = options.tolerance;
    // A contact far off this arc belongs to another arc of the circle.
    if (!(y.distance_squared_to(x) <= 1e4 * w * w)) return;
    // The barycentric placing is exact for points on the circle; a touch
    // within the tolerance lies off it, and two projection steps take its
    // nearest point on the arc.
    for (int i = 0; i < 2 && !contact.crossing; ++i) {
        const auto [at, tangent] = arc.piece.point_and_derivative(on_arc);
        const double speed = tangent.length_squared();
        if (!(speed > 0.0)) break;
        on_arc = std::clamp(on_arc - (at - x).dot(tangent) / speed, arc.piece.start, arc.piece.end);
        y = arc.piece.point_at(on_arc);
    }
    const double gap = y.distance_squared_to(x);
    const double e = circle_first ? on_arc : contact.t;
    const double f = circle_first ? contact.t : on_arc;
    if (contact.crossing) {
        if (auto hit = newton_point(p, q, e, f, options)) {
            add_hit(state, *hit);
            return;
        }
    }
    if (!(gap <= w * w)) return;
    const Point2 first = circle_first ? y : x;
    const Point2 second = circle_first ? x : y;
    add_hit(state, {Hit::Point{e, f, (first.x + second.x) / 2.0, (first.y + second.y) / 2.0}});
}

// Every pair of pieces in the order of the general loop, the pairs of the
// circle's arcs with the other curve's pieces answered from the contacts of
// each such piece with the whole circle, found once per piece; within a pair
// the hits come in order along the other piece. A pair the contacts cannot
// answer (an arc too short to place points on, a piece of a degree above 7 or
// with weights that are not positive) is subdivided.
void intersect_with_circle(IntersectionState2& state, const std::vector<BoxedBezier2>& pieces_a,
                           const std::vector<BoxedBezier2>& pieces_b, const ExactCircle2& circle, bool circle_first) {
    const auto& others = circle_first ? pieces_b : pieces_a;
    std::vector<std::optional<std::optional<CircleContacts2>>> found(others.size());
    const auto contacts_of = [&](std::size_t i) -> const std::optional<CircleContacts2>& {
        if (!found[i]) {
            found[i] = circle_contacts(circle, others[i].piece, state.options.tolerance);
            if (*found[i] && (*found[i])->work_limit) push_issue(state.issues, IntersectionIssue::WorkLimit);
        }
        return *found[i];
    };
    const double margin = state.options.box_margin;
    for (std::size_t i = 0; i < pieces_a.size(); ++i) {
        for (std::size_t j = 0; j < pieces_b.size(); ++j) {
            const BoxedBezier2& p = pieces_a[i];
            const BoxedBezier2& q = pieces_b[j];
            const BoxedBezier2& arc = circle_first ? p : q;
            if (!placeable_arc(arc.piece)) {
                intersect_bezier_segments2(state, p, q);
                continue;
            }
            const std::size_t other = circle_first ? j : i;
            if (!circle_solvable(others[other].piece)) {
                intersect_bezier_segments2(state, p, q);
                continue;
            }
            // The box test and the budget as for a subdivided pair.
            if (!(q.box_min.x <= p.box_max.x + margin && p.box_min.x <= q.box_max.x + margin &&
                  q.box_min.y <= p.box_max.y + margin && p.box_min.y <= q.box_max.y + margin))
                continue;
            if (state.budget == 0) {
                push_issue(state.issues, IntersectionIssue::WorkLimit);
                continue;
            }
            --state.budget;
            const auto& contacts = contacts_of(other);
            if (!contacts) {
                intersect_bezier_segments2(state, p, q);
                continue;
            }
            for (const CircleContact2& contact : contacts->contacts)
                add_circle_contact(state, p, q, circle_first, contact);
        }
    }
}

}  // namespace

std::optional<CurveCurveHit2> refine_curve_curve_point2(const BoxedBezier2& p, const BoxedBezier2& q,
                                                        const IntersectionOptions2& options) {
    return newton_point(p, q, (p.piece.start + p.piece.end) / 2.0, (q.piece.start + q.piece.end) / 2.0, options);
}

void intersect_bezier_segments2(IntersectionState2& state, const BoxedBezier2& p, const BoxedBezier2& q) {
    const IntersectionOptions2& options = state.options;
    const double margin = options.box_margin;
    // A pair whose boxes miss each other costs one comparison and takes
    // nothing from the budget: two long curves (a traced section and a hole
    // fitted through hundreds of points) have more pairs of pieces than the
    // budget, nearly all of them apart, and once it was spent on those the
    // pairs that do cross, later in the loop, were passed over unseen.
    if (!(q.box_min.x <= p.box_max.x + margin && p.box_min.x <= q.box_max.x + margin &&
          q.box_min.y <= p.box_max.y + margin && p.box_min.y <= q.box_max.y + margin))
        return;
    if (state.budget == 0) {
        push_issue(state.issues, IntersectionIssue::WorkLimit);
        return;
    }
    --state.budget;

    if (p.piece.degree == 1 && q.piece.degree == 1) {
        if (auto hit = intersect_straight_pieces(options, p.piece, q.piece)) add_hit(state, *hit);
        return;
    }
    if (p.piece.degree == q.piece.degree) {
        if (bezier_segments_coincide2(p, q, false, options.tolerance)) {
            add_hit(state, {Hit::Overlap{p.piece.start, p.piece.end, q.piece.start, q.piece.end}});
            return;
        }
        if (bezier_segments_coincide2(p, q, true, options.tolerance)) {
            add_hit(state, {Hit::Overlap{p.piece.start, p.piece.end, q.piece.end, q.piece.start}});
            return;
        }
    }
    if (p.depth + q.depth > kRefineDepth) {
        if (auto hit = refine_curve_curve_point2(p, q, options)) {
            add_hit(state, *hit);
            return;
        }
    }

    const double dp = p.box_diagonal();
    const double dq = q.box_diagonal();
    const bool p_large = dp > options.min_box_size;
    const bool q_large = dq > options.min_box_size;
    if (p.depth < options.max_depth && p_large && (dp >= dq || !q_large)) {
        if (auto halves = p.split_half()) {
            intersect_bezier_segments2(state, halves->first, q);
            intersect_bezier_segments2(state, halves->second, q);
            return;
        }
    }
    // When q is the larger piece but may not be halved any more, p is not
    // halved either: the pair goes to refinement.
    if (q.depth < options.max_depth && q_large) {
        if (auto halves = q.split_half()) {
            intersect_bezier_segments2(state, p, halves->first);
            intersect_bezier_segments2(state, p, halves->second);
            return;
        }
    }
    if (auto hit = refine_curve_curve_point2(p, q, options)) add_hit(state, *hit);
}

const std::expected<NurbsCurve2, IntersectionError>& HeldCurve2::form() const {
    if (!form_) {
        auto form = curve_.to_nurbs();
        if (form)
            form_.emplace(std::move(*form));
        else
            form_.emplace(std::unexpected(IntersectionError{IntersectionError::Nurbs{form.error()}}));
    }
    return *form_;
}

const std::expected<std::vector<BoxedBezier2>, IntersectionError>& HeldCurve2::pieces() const {
    expect(form().has_value(), "a held curve is cut into pieces only once it has a form");
    if (!pieces_) pieces_.emplace(boxed_pieces(*form()));
    return *pieces_;
}

std::expected<CurveIntersection2, IntersectionError> intersect_trimmed_curves2(const TrimmedCurve2& first,
                                                                               const TrimmedCurve2& second,
                                                                               const IntersectionOptions2& options) {
    return intersect_trimmed_curves2(HeldCurve2(first), second, options);
}

std::expected<CurveIntersection2, IntersectionError> intersect_trimmed_curves2(const HeldCurve2& held,
                                                                               const TrimmedCurve2& second,
                                                                               const IntersectionOptions2& options) {
    const TrimmedCurve2& first = held.curve();
    if (!options.is_valid()) return std::unexpected(IntersectionError{IntersectionError::InvalidOptions{}});
    if (auto shared = coincident_arcs(first, second, options)) return std::move(*shared);
    if (auto straight = straight_pair(first, second, options)) return std::move(*straight);
    if (auto crossed = line_and_circle(first, second, options)) return std::move(*crossed);
    if (auto crossed = circle_and_circle(first, second, options)) return std::move(*crossed);
    const auto& form_a = held.form();
    if (!form_a) return std::unexpected(form_a.error());
    auto form_b = second.to_nurbs();
    if (!form_b) return std::unexpected(IntersectionError{IntersectionError::Nurbs{form_b.error()}});
    const auto& pieces_a = held.pieces();
    if (!pieces_a) return std::unexpected(pieces_a.error());
    auto pieces_b = boxed_pieces(*form_b);
    if (!pieces_b) return std::unexpected(pieces_b.error());

    IntersectionState2 state{{}, {}, options, IntersectionState2::kBudget};
    // A circle against any other curve: its contacts with each piece are
    // solved algebraically instead of by subdivision. A circle of a radius
    // near the tolerance is a point, left to subdivision.
    const auto usable = [&](std::optional<ExactCircle2> c) {
        return c && c->radius > 4.0 * options.tolerance ? c : std::nullopt;
    };
    const auto circle_a = usable(exact_circle(first.curve));
    const auto circle_b = circle_a ? std::nullopt : usable(exact_circle(second.curve));
    if (circle_a || circle_b) {
        intersect_with_circle(state, *pieces_a, *pieces_b, circle_a ? *circle_a : *circle_b, circle_a.has_value());
    } else {
        for (const auto& p : *pieces_a)
            for (const auto& q : *pieces_b) intersect_bezier_segments2(state, p, q);
    }

    const FractionMap map_a(first, *form_a);
    const FractionMap map_b(second, *form_b);
    CurveIntersection2 result;
    for (Hit hit : merged_hits(state.hits, options)) {
        if (auto* point = std::get_if<Hit::Point>(&hit.value)) {
            const Point2 at{point->x, point->y};
            point->s = map_a.of_point(point->s, at);
            point->t = map_b.of_point(point->t, at);
        } else {
            auto& overlap = std::get<Hit::Overlap>(hit.value);
            overlap = {map_a.of_overlap_end(overlap.s0), map_a.of_overlap_end(overlap.s1),
                       map_b.of_overlap_end(overlap.t0), map_b.of_overlap_end(overlap.t1)};
        }
        result.hits.push_back(hit);
    }
    result.issues = issues_if_any(std::move(state.issues));
    return result;
}

}  // namespace tolm
