/*
 * Finds where one edge meets one face: isolated points inside the face, and stretches of the edge
 * lying on the face's surface. edge_face_contacts tries a closed form for lines and circles, and
 * otherwise intersects Bezier forms held in the pair caches. Point hits are tested against the
 * edge's interval and the face's uv polygon. Overlaps go through contact_curve_on, which pairs a
 * 3D curve with its pcurve; without a closed form, unit_piece first cuts the stretch out of the
 * NURBS form. Edge, rescaled line and NURBS parameters differ, so each value is converted before
 * it is compared.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/clipping.h"
#include "tolm/builders/boolean/entity_pairs.h"
#include "tolm/builders/boolean/imprint_lists.h"
#include "tolm/builders/faces/support.h"
#include "tolm/geometry/dim3/intersections/analytic/curve_surface.h"
#include "tolm/geometry/dim3/nurbs/curve.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm {

namespace {

constexpr double kTurn = 2 * std::numbers::pi;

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
    // A spline of degree p is defined from knots[p] to knots[n - p]. With n below 2p these two
    // would cross, or n - p would wrap around as an unsigned number.
    if (n < 2 * p) return std::unexpected(NurbsError::DegenerateInterval{a, b});
    const double k0 = knots[p], k1 = knots[n - p];
    if (!(k1 > k0)) return std::unexpected(NurbsError::DegenerateInterval{k0, k1});
    // An affine change of knots leaves the shape alone, so the control points are reused as they
    // are. Cubic knots 2, 2, 2, 2, 5, 5, 5, 5 have k0 = 2 and k1 = 5 and become four zeros and
    // four ones.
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
    // On a plane the pcurve is the curve itself expressed in the plane's frame, so no sampling is
    // needed and the curve keeps its own range.
    if (const Plane* plane = surface.get_if<Plane>()) {
        auto pcurve = TrimmedCurve{k, {k0, k1}}.to_plane_curve(plane->frame);
        if (!pcurve) return failed(pcurve.error());
        return Imprint{k, {k0, k1}, std::move(*pcurve)};
    }
    auto m = k.to_nurbs_between(k0, k1);
    if (!m) return failed(m.error());
    std::vector<Point> points;
    std::vector<Point2> uv;
    for (int j = 0; j <= 32; ++j) {
        const Point p = m->point_at(j / 32.0);
        const auto q = surface.parameters_of(p);
        if (!q) return std::optional<Imprint>{};
        points.push_back(p);
        uv.push_back(*q);
    }
    const Vector2 chord = uv.back() - uv.front();
    const double length = chord.length();
    // A closed uv path has a chord near zero, and with a zero chord the cross product test below
    // would pass for every sample, so such a path goes to the polyline instead.
    bool straight = length > ptol;
    // The cross product is the sample's distance from the chord times the chord's length. With a
    // chord (2, 0), an offset (1, 0.0005) and ptol 0.001, it is 0.001 against a limit of 0.002, so
    // the sample counts as on the line.
    for (const Point2& q : uv) straight = straight && std::abs((q - uv.front()).cross(chord)) <= ptol * length;
    if (straight) return imprint_over_curve_domain(Curve(std::move(*m)), uv_segment(uv.front(), uv.back()));
    auto poly = polyline_imprint(points, uv);
    if (!poly) return failed(poly.error());
    return std::optional<Imprint>(std::move(*poly));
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
    // The interval may run backwards, so range tests use lo and hi, while t0 and t1 keep the
    // edge's direction.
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
        // An empty result without an error means there is no closed form for this pair, and the
        // NURBS search below takes over.
        if (*analytic) {
            found = std::move(**analytic);
            closed_form = true;
        }
    }
    std::shared_ptr<const CurveBezierForm> segments;
    if (!found) {
        // The key is the edge alone, yet the form is built from the curve rescaled with the edge's
        // interval and tol. An entry therefore holds only while these stay the same.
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
                // The closed form works on the whole line or circle, so its hits still have to be
                // cut to the edge. A circle's hit may also come a turn away: for an edge over
                // [5.5, 7.0], a hit at 0.2 is the point at 0.2 + 2π, about 6.48.
                t = line ? line->to_edge(p->t) : nearest_turn(c, p->t, mid);
                if (!(lo - ptol <= t && t <= hi + ptol)) continue;
            } else {
                if (!trimmed.contains_point(p->point, tol)) continue;
                // The hit's parameter belongs to the NURBS form; the tangent
                // is read at the curve's own parameter of the point.
                t = line ? line->to_edge(p->t) : c.parameter_of(p->point);
            }
            if (!classify_uv_point(**polygon, {p->u, p->v}).is<UvPointClass::Inside>()) continue;
            // Both contacts below carry the same x, so edge and face receive one identical point,
            // taken from an end of the edge when the hit snaps to it. Tangent and normal are still
            // read at the hit itself.
            const Point x = snap_vertex_on_face(ends, p->point, tol, snap_radius, s).value_or(p->point);
            const Vector tangent = c.derivative(t, 1);
            const Vector normal = s.normal_at(p->u, p->v);
            // Dividing by both lengths gives the sine of the angle between edge and surface, so
            // atol bounds that angle whatever the curve's speed. A zero tangent or normal counts
            // as tangential.
            const bool tangential = std::abs(tangent.dot(normal)) <= atol * tangent.length() * normal.length();
            out.contacts.push_back(FoundContact::EdgePoint{x, ContactSlot::Edge});
            out.contacts.push_back(FoundContact::Point{x, static_cast<std::uint8_t>(tangential)});
            continue;
        }
        const auto& overlap = *hit.get_if<CurveSurfaceHit::OnSurface>();
        if (closed_form) {
            // The whole edge is handed on, in its own parameter and direction. It is not cut to
            // the face's polygon here, nor are the pieces below.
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
            // An arc from -1 to 2 has a shift of -2π, giving a = 5.283 and b = 8.283. It becomes
            // two ranges, 5.283 to 2π and 0 to 2.
            const double shift = kTurn * std::floor(lo / kTurn);
            const double a = lo - shift, b = hi - shift;
            const ArcParameterMap map = ArcParameterMap::quarter_arcs(true);
            ranges.push_back({map.map(a), map.map(std::min(b, kTurn))});
            if (b > kTurn) ranges.push_back({map.map(0.0), map.map(std::min(b - kTurn, kTurn))});
        } else {
            ranges.push_back({lo, hi});
        }
        for (const auto& [ea, eb] : ranges) {
            const double lo2 = std::max(kmin, std::min(ea, eb)), hi2 = std::min(kmax, std::max(ea, eb));
            // Record data (an interval outside its curve's domain) reaches this.
            if (!(lo2 <= hi2)) return std::unexpected(BooleanError::ContactCurveFailed{NurbsError::DegenerateInterval{lo2, hi2}});
            // Clamping keeps the overlap's direction and collapses one that misses the range. For
            // a range [0.25, 0.75], an overlap [0.5, 1] becomes [0.5, 0.75], while [0.8, 1]
            // becomes 0.75 twice and is dropped by the length test.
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
