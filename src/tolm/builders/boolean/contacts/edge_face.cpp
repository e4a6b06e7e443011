#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/contacts/caches.h"
#include "tolm/builders/boolean/contacts/clipping.h"
#include "tolm/builders/boolean/contacts/entity_pairs.h"
#include "tolm/builders/boolean/contacts/imprint_lists.h"
#include "tolm/builders/boolean/contacts/line_spans.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/geometry/dim3/intersections/analytic/curve_surface.h"
#include "tolm/geometry/dim3/nurbs/curve.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm {

namespace {

BooleanError intersection_failed(const NurbsError& e) {
    return BooleanError::IntersectionFailed{IntersectionError::Nurbs{e}};
}

// The part of a NURBS form between a and b with its knots rescaled to [0, 1].
NurbsResult<NurbsCurve> unit_piece(const NurbsCurve& nurbs, double a, double b) {
    auto piece = nurbs.segment(a, b);
    if (!piece) return std::unexpected(piece.error());
    const std::size_t p = piece->degree;
    std::vector<double> knots = piece->knots.as_vector();
    const std::size_t n = knots.size() - 1;
    if (n < 2 * p) return std::unexpected(NurbsError::DegenerateInterval{a, b});
    const double k0 = knots[p], k1 = knots[n - p];
    if (!(k1 > k0)) return std::unexpected(NurbsError::DegenerateInterval{k0, k1});
    for (double& k : knots) k = (k - k0) / (k1 - k0);
    auto vector = KnotVector::try_new(std::move(knots));
    if (!vector) return std::unexpected(vector.error());
    return NurbsCurve::try_new(p, piece->control_points, std::move(*vector));
}

// The contact curve K over [k0, k1] lying on the face, with its pcurve; none
// when a sample has no projection.
std::expected<std::optional<Imprint>, BooleanError> contact_curve_on(const Surface& surface, const Curve& k, double k0,
                                                                     double k1, double ptol) {
    auto failed = [](const NurbsError& e) { return std::unexpected(BooleanError::ContactCurveFailed{e}); };
    if (const Plane* plane = surface.get_if<Plane>()) {
        auto pcurve = TrimmedCurve{k, {k0, k1}}.to_plane_curve(plane->frame);
        if (!pcurve) return failed(pcurve.error());
        return Imprint{k, {k0, k1}, std::move(*pcurve)};
    }
    auto m = k.to_nurbs_between(k0, k1);
    if (!m) return failed(m.error());
    std::vector<Point> points;
    std::vector<Point2> uv;
    // A periodic surface gives each sample's parameters within one period:
    // a circle round a cylinder's wall would jump back across the seam and
    // close on itself in (u, v), where it runs once round the period. Each
    // sample is moved by whole periods to lie next to the one before.
    const Periodicity periodicity = surface.periodicity();
    const std::optional<double> pu = periodicity.u_period(), pv = periodicity.v_period();
    const auto next_to = [](double x, double previous, const std::optional<double>& period) {
        if (!period || !(*period > 0.0)) return x;
        return x + *period * std::round((previous - x) / *period);
    };
    for (int j = 0; j <= 32; ++j) {
        const Point p = m->point_at(j / 32.0);
        auto q = surface.parameters_of(p);
        if (!q) return std::optional<Imprint>{};
        if (!uv.empty()) *q = Point2{next_to(q->x, uv.back().x, pu), next_to(q->y, uv.back().y, pv)};
        points.push_back(p);
        uv.push_back(*q);
    }
    const Vector2 chord = uv.back() - uv.front();
    const double length = chord.length();
    bool straight = length > ptol;
    for (const Point2& q : uv) straight = straight && std::abs((q - uv.front()).cross(chord)) <= ptol * length;
    if (straight) return imprint_over_curve_domain(Curve(std::move(*m)), uv_segment(uv.front(), uv.back()));
    auto poly = polyline_imprint(points, uv);
    if (!poly) return failed(poly.error());
    return std::optional<Imprint>(std::move(*poly));
}

// The part of [0, 1] over which a + t·d lies in the convex set given by
// `inside_at` (the roots of a quadratic or the clip of a box), or nothing.
using Stretch = std::optional<std::pair<double, double>>;

// The parameters of a + t·d, t in [0, 1], inside the box [lo, hi].
Stretch clip_to_box(Point2 a, Vector2 d, Point2 lo, Point2 hi) {
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-d.x, d.x, -d.y, d.y};
    const double q[4] = {a.x - lo.x, hi.x - a.x, a.y - lo.y, hi.y - a.y};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0.0) {
            if (q[k] < 0.0) return std::nullopt;
            continue;
        }
        const double r = q[k] / p[k];
        if (p[k] < 0.0) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
    }
    if (!(t0 <= t1)) return std::nullopt;
    return std::pair{t0, t1};
}

// The parameters of a + t·d, t in [0, 1], within g of the point c.
Stretch clip_to_disc(Point2 a, Vector2 d, Point2 c, double g) {
    const Vector2 w = a - c;
    const double qa = d.dot(d), qb = 2.0 * d.dot(w), qc = w.dot(w) - g * g;
    if (qa == 0.0) return qc <= 0.0 ? Stretch(std::pair{0.0, 1.0}) : std::nullopt;
    const double disc = qb * qb - 4.0 * qa * qc;
    if (!(disc >= 0.0)) return std::nullopt;
    const double root = std::sqrt(disc);
    const double t0 = std::max(0.0, (-qb - root) / (2.0 * qa)), t1 = std::min(1.0, (-qb + root) / (2.0 * qa));
    if (!(t0 <= t1)) return std::nullopt;
    return std::pair{t0, t1};
}

// The stretches the subdivision search records for a line over a flat patch,
// given the stretch [c0, c1] of the line that lies on the patch: the search
// halves the line, depth first, and takes a piece whole once its samples (its
// ends among them, which bound the rest) all lie on the patch; a piece that
// does not is halved again until it is no longer than the tolerance or the
// depth runs out. The pieces taken lie on the same grid of halves as the
// search's and merge as its own do.
void take_halves(double a, double b, std::uint64_t depth, double c0, double c1, double length,
                 const IntersectionOptions& options, std::vector<Interval>& taken) {
    if (c0 <= a && b <= c1) {
        taken.push_back({a, b});
        return;
    }
    if (b < c0 || a > c1) return;
    if ((b - a) * length <= options.distance_tolerance || depth >= options.max_depth) return;
    const double m = (a + b) / 2.0;
    take_halves(a, m, depth + 1, c0, c1, length, options, taken);
    take_halves(m, b, depth + 1, c0, c1, length, options, taken);
}

// A line lying in a planar face's plane, against the face's patch: the
// subdivision search would project 17 samples of every piece of its
// bisection onto the patch to find where the line lies within
// on_surface_tolerance of the bounded patch. In the plane that is where the
// line's (u, v) run meets the patch's rectangle grown by the tolerance (the
// sides pushed out, the corners rounded), in closed form; the bisection is
// then replayed on it alone, so that the stretches end where the search's
// would, in the parameter of the line's NURBS form [0, 1]. Nothing when the
// line is not clearly in the plane or the numbers are not finite: the search
// then decides.
std::optional<CurveSurfaceIntersection> line_over_planar_patch(const Line& line, const Plane& plane,
                                                               const std::array<double, 4>& bounds,
                                                               const IntersectionOptions& options) {
    const double on_tol = options.on_surface_tolerance;
    const double limit = 0.5 * std::min(options.distance_tolerance, on_tol);
    const Point p0 = line.point_at(0.0), p1 = line.point_at(1.0);
    const Vector n = plane.frame.z_dir;
    const double h0 = n.dot(p0 - plane.frame.origin), h1 = n.dot(p1 - plane.frame.origin);
    if (!(std::abs(h0) <= limit && std::abs(h1) <= limit)) return std::nullopt;
    const auto [u0, u1, v0, v1] = bounds;
    if (!(std::isfinite(u0) && std::isfinite(u1) && std::isfinite(v0) && std::isfinite(v1) && u0 <= u1 && v0 <= v1))
        return std::nullopt;
    const Point2 a = plane.parameters_of(p0);
    const Vector2 d = plane.parameters_of(p1) - a;
    const double length = p0.distance_to(p1);
    if (!(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(d.x) && std::isfinite(d.y) &&
          std::isfinite(length)))
        return std::nullopt;
    // What the height leaves of the tolerance in the plane.
    const double g = std::sqrt(on_tol * on_tol - std::max(h0 * h0, h1 * h1));
    const Stretch parts[6] = {
        clip_to_box(a, d, {u0 - g, v0}, {u1 + g, v1}), clip_to_box(a, d, {u0, v0 - g}, {u1, v1 + g}),
        clip_to_disc(a, d, {u0, v0}, g),               clip_to_disc(a, d, {u1, v0}, g),
        clip_to_disc(a, d, {u0, v1}, g),               clip_to_disc(a, d, {u1, v1}, g)};
    // The grown rectangle is convex: the parts are one stretch.
    Stretch all;
    for (const Stretch& part : parts)
        if (part) all = all ? std::pair{std::min(all->first, part->first), std::max(all->second, part->second)} : *part;
    CurveSurfaceIntersection out;
    if (!all) return out;
    std::vector<Interval> taken;
    take_halves(0.0, 1.0, 0, all->first, all->second, length, options, taken);
    const double ptol = options.parameter_tolerance;
    std::vector<Interval> merged;
    for (const Interval& i : taken) {
        if (!merged.empty() && i.start <= merged.back().end + ptol) merged.back().end = std::max(merged.back().end, i.end);
        else merged.push_back(i);
    }
    for (const Interval& i : merged) out.hits.push_back(CurveSurfaceHit::OnSurface{i.start, i.end});
    return out;
}

}  // namespace

std::expected<EntityPairContacts, BooleanError> edge_face_contacts(const Model& model, PairNurbsCache& nurbs_cache,
                                                                   PairPolygonCache& polygon_cache, EdgeKey edge_key,
                                                                   FaceKey face_key, double snap_radius,
                                                                   const BooleanSettings& settings) {
    const IntersectionOptions& options = settings.intersection;
    const double tol = options.distance_tolerance, ptol = options.parameter_tolerance, atol = options.angle_tolerance;
    const EdgeAttr* edge = model.edges().get(edge_key);
    if (!edge) fault("edge should be in the model");
    if (!model.faces().contains(face_key)) fault("face should be in the model");
    const Curve& c = edge->curve;
    const Interval interval = model.edge_interval(edge_key, edge->dart);
    const double t0 = interval.start, t1 = interval.end;
    const double lo = std::min(t0, t1), hi = std::max(t0, t1), mid = t0 + (t1 - t0) / 2;
    const Surface& s = model.faces().get(face_key)->surface;
    auto polygon = face_polygon_cached(polygon_cache, model, face_key, ptol);
    if (!polygon) return std::unexpected(polygon.error());
    const TrimmedCurve trimmed{c, interval};
    std::vector<Point> ends;
    for (const Vertex& v : Edge::vertices(model, edge->dart)) {
        const VertexAttr* attr = model.vertices().get(v.key);
        if (!attr) fault("vertex key should be in map");
        ends.push_back(attr->point);
    }
    const std::optional<EdgeLine> line = rescaled_edge_line(c, lo, hi, tol);
    const Curve& searched = line ? line->curve : c;

    EntityPairContacts out;
    std::optional<CurveSurfaceIntersection> found;
    bool closed_form = false;
    if (searched.is<Line>() || searched.is<Circle>()) {
        auto analytic = intersect_curve_surface_analytic(searched, s, options);
        if (!analytic) return std::unexpected(BooleanError::IntersectionFailed{analytic.error()});
        if (*analytic) {
            found = std::move(**analytic);
            closed_form = true;
        }
    }
    if (!found)
        if (const Line* in_plane = searched.get_if<Line>())
            if (const Plane* plane = s.get_if<Plane>()) {
                const auto& bounds = face_patch_bounds_cached(nurbs_cache, polygon_cache, model, face_key, tol);
                if (bounds) found = line_over_planar_patch(*in_plane, *plane, *bounds, options);
            }
    std::shared_ptr<const CurveBezierForm> segments;
    if (!found) {
        if (auto hit = nurbs_cache.edge_segments.find(edge_key); hit != nurbs_cache.edge_segments.end()) {
            segments = hit->second;
        } else {
            auto form = CurveBezierForm::from_curve(searched);
            if (!form) return std::unexpected(intersection_failed(form.error()));
            segments = std::make_shared<const CurveBezierForm>(std::move(*form));
            nurbs_cache.edge_segments.emplace(edge_key, segments);
        }
        auto patches = face_patches_cached(nurbs_cache, model, face_key, tol);
        if (!patches) return std::unexpected(patches.error());
        auto searched_hits = intersect_curve_surface(*segments, **patches, options);
        if (!searched_hits) return std::unexpected(BooleanError::IntersectionFailed{searched_hits.error()});
        found = std::move(*searched_hits);
    }
    if (found->issues)
        for (IntersectionIssue issue : *found->issues) push_issue(out.issues, issue);

    const bool arc = c.is<Circle>() || c.is<Ellipse>();
    for (const CurveSurfaceHit& hit : found->hits) {
        if (const auto* p = hit.get_if<CurveSurfaceHit::Point>()) {
            double t;
            if (closed_form) {
                t = line ? line->to_edge(p->t) : nearest_turn(c, p->t, mid);
                if (!(lo - ptol <= t && t <= hi + ptol)) continue;
            } else {
                if (!trimmed.contains_point(p->point, tol)) continue;
                // The hit's parameter belongs to the NURBS form; the tangent
                // is read at the curve's own parameter of the point.
                t = line ? line->to_edge(p->t) : c.parameter_of(p->point);
            }
            if (!uv_point_is_inside_cached(polygon_cache, face_key, *polygon, {p->u, p->v})) continue;
            const Point x = snap_vertex_on_face(ends, p->point, tol, snap_radius, s).value_or(p->point);
            const Vector tangent = c.derivative(t, 1);
            const Vector normal = s.normal_at(p->u, p->v);
            const bool tangential = std::abs(tangent.dot(normal)) <= atol * tangent.length() * normal.length();
            out.contacts.push_back(FoundContact::EdgePoint{x, ContactSlot::Edge});
            out.contacts.push_back(FoundContact::Point{x, static_cast<std::uint8_t>(tangential)});
            continue;
        }
        const auto& overlap = *hit.get_if<CurveSurfaceHit::OnSurface>();
        if (closed_form) {
            auto curve = contact_curve_on(s, c, t0, t1, ptol);
            if (!curve) return std::unexpected(curve.error());
            if (*curve) out.curves.push_back(PendingCurve::Overlap{std::move(**curve)});
            continue;
        }
        auto nurbs = searched.to_nurbs();
        if (!nurbs) return std::unexpected(BooleanError::ContactCurveFailed{nurbs.error()});
        const auto [kmin, kmax] = nurbs->domain();
        // The edge's ranges in the NURBS form's parameter. An arc's interval is
        // first moved by whole turns to start in [0, 2π); a part beyond 2π is
        // a range of its own.
        std::vector<std::pair<double, double>> ranges;
        if (line) {
            ranges.push_back({line->from_edge(lo), line->from_edge(hi)});
        } else if (arc) {
            const double shift = kFullTurn * std::floor(lo / kFullTurn);
            const double a = lo - shift, b = hi - shift;
            const ArcParameterMap map = ArcParameterMap::quarter_arcs(true);
            ranges.push_back({map.map(a), map.map(std::min(b, kFullTurn))});
            if (b > kFullTurn) ranges.push_back({map.map(0.0), map.map(std::min(b - kFullTurn, kFullTurn))});
        } else {
            ranges.push_back({lo, hi});
        }
        for (const auto& [ea, eb] : ranges) {
            const double lo2 = std::max(kmin, std::min(ea, eb)), hi2 = std::min(kmax, std::max(ea, eb));
            // Record data (an interval outside its curve's domain) reaches this.
            if (!(lo2 <= hi2)) return std::unexpected(BooleanError::ContactCurveFailed{NurbsError::DegenerateInterval{lo2, hi2}});
            const double a = std::min(std::max(overlap.t0, lo2), hi2);
            const double b = std::min(std::max(overlap.t1, lo2), hi2);
            if (!(std::abs(b - a) > ptol)) continue;
            auto piece = unit_piece(*nurbs, a, b);
            if (!piece) return std::unexpected(BooleanError::ContactCurveFailed{piece.error()});
            auto curve = contact_curve_on(s, Curve(std::move(*piece)), 0.0, 1.0, ptol);
            if (!curve) return std::unexpected(curve.error());
            if (*curve) out.curves.push_back(PendingCurve::Overlap{std::move(**curve)});
        }
    }
    return out;
}

}  // namespace tolm
