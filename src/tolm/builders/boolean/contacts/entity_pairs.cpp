/*
 * Finds where two entities touch and reports it as points, points on an edge and overlaps of
 * edges. The call enters through find_entity_pair_contacts, which picks a routine by the kind of
 * pair and swaps mirrored pairs, so each routine has one argument order. Vertex routines project
 * the point and compare distances. The edge-edge routine hands the intersector padded, rescaled
 * lines, so its hits must be converted back to the edges' own parameters before they are clipped
 * or stored. A missing key faults, a failed computation returns a BooleanError, and an empty
 * result means no contact.
 */
#include "tolm/builders/boolean/contacts/entity_pairs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/contacts/clipping.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/geometry/dim3/intersections/curve_curve.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm {

namespace {

const VertexAttr& vertex_record(const Model& model, VertexKey key) {
    const VertexAttr* v = model.vertices().get(key);
    if (!v) fault("vertex should be in the model");
    return *v;
}

const EdgeAttr& edge_attr(const Model& model, EdgeKey key) {
    const EdgeAttr* e = model.edges().get(key);
    if (!e) fault("edge should be in the model");
    return *e;
}

// Curves whose parameter is an angle, so that values a full turn apart name the same point.
bool is_arc(const Curve& c) { return c.is<Circle>() || c.is<Ellipse>(); }

// The distance test includes tol itself, and the contact takes the first vertex's position, not a
// mean of the two.
std::expected<EntityPairContacts, BooleanError> vertex_vertex(const Model& model, VertexKey a, VertexKey b,
                                                              const BooleanSettings& settings) {
    const double tol = settings.intersection.distance_tolerance;
    const Point p = vertex_record(model, a).point, q = vertex_record(model, b).point;
    if (p.distance_squared_to(q) <= tol * tol) return EntityPairContacts::from_contacts({FoundContact::Point{p, 0}});
    return EntityPairContacts{};
}

// Projects the vertex onto the edge's curve, then tests distance and interval in turn. The contact
// keeps the vertex's own position rather than its projection, and the edge's slot is the same
// whichever operand the edge came from.
std::expected<EntityPairContacts, BooleanError> vertex_edge(const Model& model, VertexKey vertex, EdgeKey edge,
                                                            const BooleanSettings& settings) {
    const double tol = settings.intersection.distance_tolerance;
    const Point p = vertex_record(model, vertex).point;
    const EdgeAttr& e = edge_attr(model, edge);
    double t = e.curve.parameter_of(p);
    if (e.curve.point_at(t).distance_squared_to(p) > tol * tol) return EntityPairContacts{};
    const Interval i = model.edge_interval(edge, e.dart);
    // The interval may run downwards, so its ends are sorted before the range test.
    const double lo = std::min(i.start, i.end), hi = std::max(i.start, i.end);
    t = nearest_turn(e.curve, t, i.start + (i.end - i.start) / 2);
    if (lo - tol <= t && t <= hi + tol)
        return EntityPairContacts::from_contacts(
            {FoundContact::EdgePoint{p, ContactSlot::Edge}, FoundContact::Point{p, 0}});
    return EntityPairContacts{};
}

// The tests run from cheap to dear: a vertex without surface parameters, or farther than tol from
// the surface, is dropped before the face's polygon is asked for. Only a failure to get that
// polygon is an error.
std::expected<EntityPairContacts, BooleanError> vertex_face(const Model& model, PairPolygonCache& polygons,
                                                            VertexKey vertex, FaceKey face,
                                                            const BooleanSettings& settings) {
    const double tol = settings.intersection.distance_tolerance;
    const Point p = vertex_record(model, vertex).point;
    if (!model.faces().contains(face)) fault("face should be in the model");
    const Surface& surface = model.faces().get(face)->surface;
    const auto uv = surface.parameters_of(p);
    if (!uv) return EntityPairContacts{};
    if (surface.point_at(uv->x, uv->y).distance_squared_to(p) > tol * tol) return EntityPairContacts{};
    auto polygon = face_polygon_cached(polygons, model, face, settings.intersection.parameter_tolerance);
    if (!polygon) return std::unexpected(polygon.error());
    if (!uv_point_is_inside_cached(polygons, face, *polygon, *uv)) return EntityPairContacts{};
    return EntityPairContacts::from_contacts({FoundContact::Point{p, 0}});
}

// The curve the curve intersector is given for an edge, and the map of its
// parameters back to the edge curve's own.
struct IntersectedCurve {
    Curve curve;
    // Empty when the curve was handed over unchanged, in which case to_edge returns its argument
    // as it is.
    std::optional<EdgeLine> line;
    double to_edge(double s) const { return line ? line->to_edge(s) : s; }
};

// The ends are passed in ascending order because rescaled_edge_line measures its span as hi − lo.
// A line it declines is intersected as it stands.
IntersectedCurve intersected(const Curve& curve, const Interval& i, double tol) {
    auto line = rescaled_edge_line(curve, std::min(i.start, i.end), std::max(i.start, i.end), tol);
    if (line) return {line->curve, line};
    return {curve, std::nullopt};
}

// A line edge is intersected with a pad of tol beyond each end, so that a
// touch at an end is seen at all; a hit on the pad is that end. Left where
// it is, the hit of two collinear edges meeting end to end lies a whole tol
// from their common vertex, and its event, placed by the edge's parameter,
// may fail to join the vertex's (a parameter tol away on an edge whose speed
// is below 1). Nothing for a hit on the edge itself or on another curve.
std::optional<Point> onto_line_end(const IntersectedCurve& k, const Curve& curve, const Interval& i, double s) {
    if (!k.line) return std::nullopt;
    // With an edge over [0, 10], scale 1 and tol 0.01, s = 0 gives t = −0.01 and the hit moves to
    // the point at 0; s = 1 gives 10.01 and it moves to the point at 10.
    const double t = k.to_edge(s), lo = std::min(i.start, i.end), hi = std::max(i.start, i.end);
    if (t < lo) return curve.point_at(lo);
    if (t > hi) return curve.point_at(hi);
    return std::nullopt;
}

// Whether the intersector answers the pair in closed form, where circle
// parameters are angles; on its subdivision path they belong to the NURBS form.
bool closed_form_pair(const Curve& a, const Curve& b) {
    auto simple = [](const Curve& c) { return c.is<Line>() || c.is<Circle>(); };
    // An ellipse is not in the list, so a circle paired with an ellipse also has its overlap
    // parameters converted from the NURBS form.
    return simple(a) && simple(b);
}

// The record points into the model, so this must not outlive it or a change to its edges.
struct EdgeData {
    const EdgeAttr* record;
    TrimmedCurve trimmed;
    std::vector<Point> ends;
};

EdgeData edge_data(const Model& model, EdgeKey key) {
    const EdgeAttr& e = edge_attr(model, key);
    EdgeData d{&e, model.edge_trimmed_curve(key, e.dart), {}};
    for (const Vertex& v : Edge::vertices(model, e.dart)) {
        const VertexAttr* attr = model.vertices().get(v.key);
        if (!attr) fault("vertex key should be in map");
        d.ends.push_back(attr->point);
    }
    return d;
}

// Whether the point lies on the edge's curve within tol and inside its interval, with a margin at
// both ends.
bool vertex_within_edge(const EdgeData& edge, const Point& v, double tol) {
    const Curve& c = edge.record->curve;
    const Interval& i = edge.trimmed.interval;
    double s = c.parameter_of(v);
    if (c.point_at(s).distance_squared_to(v) > tol * tol) return false;
    const double m = i.start + (i.end - i.start) / 2;
    s = nearest_turn(c, s, m);
    const double w = c.derivative(m, 1).length();
    // Turns the distance tol into a parameter margin through the curve's speed at the middle: at
    // speed 5, a tol of 0.01 becomes 0.002. Where the speed is almost zero the division would blow
    // up, so tol is used as it is.
    const double margin = w > 1e-9 ? tol / w : tol;
    return std::min(i.start, i.end) - margin <= s && s <= std::max(i.start, i.end) + margin;
}

// Point hits are moved to line ends or nearby vertices and then checked against both edges;
// overlap hits are cut down to the stretch both edges cover.
std::expected<EntityPairContacts, BooleanError> edge_edge(const Model& model, EdgeKey first, EdgeKey second,
                                                          double snap_radius, const BooleanSettings& settings) {
    const double tol = settings.intersection.distance_tolerance;
    const EdgeData e1 = edge_data(model, first), e2 = edge_data(model, second);
    const Curve& c1 = e1.record->curve;
    const Curve& c2 = e2.record->curve;
    const IntersectedCurve k1 = intersected(c1, e1.trimmed.interval, tol);
    const IntersectedCurve k2 = intersected(c2, e2.trimmed.interval, tol);
    auto found = intersect_curves(k1.curve, k2.curve, settings.intersection);
    if (!found) return std::unexpected(BooleanError::IntersectionFailed{found.error()});
    EntityPairContacts out;
    // Issues can accompany a successful result, so they are passed on beside the contacts.
    if (found->issues)
        for (IntersectionIssue issue : *found->issues) push_issue(out.issues, issue);
    const bool angles = closed_form_pair(c1, c2);
    const ArcParameterMap arcs = ArcParameterMap::quarter_arcs(true);
    for (const CurveCurveHit& hit : found->hits) {
        if (const auto* p = hit.get_if<CurveCurveHit::Point>()) {
            Point x = p->point;
            // The first edge's end has precedence when the hit lies on the pads of both lines.
            if (const auto end = onto_line_end(k1, c1, e1.trimmed.interval, p->s)) x = *end;
            else if (const auto other = onto_line_end(k2, c2, e2.trimmed.interval, p->t)) x = *other;
            std::vector<Point> candidates = e1.ends;
            candidates.insert(candidates.end(), e2.ends.begin(), e2.ends.end());
            // The first suitable vertex wins, not the nearest, and the first edge's ends are tried
            // before the second's. The loop must stop there, as x has moved and later distances
            // would be measured from the new place.
            for (const Point& v : candidates) {
                const double d = v.distance_to(x);
                // A vertex within tol already coincides with the hit and needs no move. The
                // negated test also skips a distance that is NaN.
                if (!(tol < d && d <= snap_radius)) continue;
                if (vertex_within_edge(e1, v, tol) && vertex_within_edge(e2, v, tol)) {
                    x = v;
                    break;
                }
            }
            // Checked after the moves, on the final position: a hit on the extended line or
            // untrimmed curve that neither move brought onto both edges is dropped here.
            if (e1.trimmed.contains_point(x, tol) && e2.trimmed.contains_point(x, tol)) {
                out.contacts.push_back(FoundContact::EdgePoint{x, ContactSlot::First});
                out.contacts.push_back(FoundContact::EdgePoint{x, ContactSlot::Second});
                out.contacts.push_back(FoundContact::Point{x, 0});
            }
            continue;
        }
        const auto& o = *hit.get_if<CurveCurveHit::Overlap>();
        // Brings a hit's parameter to the edge curve's own: an arc's NURBS parameter becomes an
        // angle, a rescaled line's goes through its offset and span, and others stay.
        auto own = [&](const Curve& c, const IntersectedCurve& k, double x) {
            if (is_arc(c) && !angles) return arcs.unmap(x);
            return k.to_edge(x);
        };
        double s0 = own(c1, k1, o.s.start), s1 = own(c1, k1, o.s.end);
        double r0 = own(c2, k2, o.t.start), r1 = own(c2, k2, o.t.end);
        // Moves both ends by the same number of whole turns, so the overlap's middle comes nearest
        // the edge's. For an edge over [6.0, 6.6] and an overlap over [0, 0.3], (6.3 − 0.15) / 2π
        // rounds to 1 and the overlap becomes about [6.283, 6.583]. Without this the ranges would
        // seem not to meet.
        auto shift = [](const Curve& c, const Interval& i, double& a, double& b) {
            if (!is_arc(c)) return;
            const double m = i.start + (i.end - i.start) / 2;
            const double k = std::round((m - (a + b) / 2) / kFullTurn);
            a += kFullTurn * k;
            b += kFullTurn * k;
        };
        shift(c1, e1.trimmed.interval, s0, s1);
        shift(c2, e2.trimmed.interval, r0, r1);
        const double ds = s1 - s0, dr = r1 - r0;
        // Both differences are divisors below, and the negated tests also turn away NaN.
        if (!(std::abs(ds) > 0x1p-52) || !(std::abs(dr) > 0x1p-52)) continue;
        // The part of the hit that an edge covers, as fractions of the hit. A hit from 2 to 6 on
        // an edge over [3, 10] gives 0.25 and 2, cut to [0.25, 1]. For an edge over [8, 10] the
        // result is 1.5 and 1, and this reversed pair is what the caller rejects.
        auto range = [](const Interval& i, double start, double d) {
            const double fa = (std::min(i.start, i.end) - start) / d, fb = (std::max(i.start, i.end) - start) / d;
            const double lower = std::max(std::min(fa, fb), 0.0), upper = std::min(std::max(fa, fb), 1.0);
            // An edge that misses the hit's interval covers none of it; put
            // in ascending order instead, the range would become a bogus
            // stretch beyond the hit.
            return std::pair{lower, upper};
        };
        const auto [l1, u1] = range(e1.trimmed.interval, s0, ds);
        const auto [l2, u2] = range(e2.trimmed.interval, r0, dr);
        // Fractions are comparable between the edges although their parameters are not: the same
        // fraction is taken as the same place on both.
        const double lo = std::max(l1, l2), hi = std::min(u1, u2);
        if (!(l1 <= u1) || !(l2 <= u2) || !(lo <= hi)) continue;
        const double t0 = s0 + lo * ds, t1 = s0 + hi * ds;
        // Measured as a length in space, so a stretch that is only a touch, or no longer than tol,
        // makes no overlap.
        if (!(TrimmedCurve{c1, {t0, t1}}.length() > tol)) continue;
        // When the edges run opposite ways dr and ds differ in sign. The ends are left unsorted so
        // that t0 still pairs with u0 and t1 with u1v.
        const double u0 = r0 + lo * dr, u1v = r0 + hi * dr;
        out.contacts.push_back(FoundContact::EdgePoint{c1.point_at(t0), ContactSlot::First});
        out.contacts.push_back(FoundContact::EdgePoint{c1.point_at(t1), ContactSlot::First});
        out.contacts.push_back(FoundContact::EdgePoint{c2.point_at(u0), ContactSlot::Second});
        out.contacts.push_back(FoundContact::EdgePoint{c2.point_at(u1v), ContactSlot::Second});
        out.contacts.push_back(FoundContact::EdgeOverlap{t0, t1, u0, u1v});
    }
    return out;
}

}  // namespace

// For scale 2, the interval [1, 4] and tol 0.01, m is 0.005 and the span 3.01: the new line starts
// at parameter 0.995, has scale 6.02 and reaches 4.005 at s = 1.
std::optional<EdgeLine> rescaled_edge_line(const Curve& curve, double lo, double hi, double tol) {
    const Line* line = curve.get_if<Line>();
    if (!line) return std::nullopt;
    if (line->scale == 0.0 || !std::isfinite(line->scale) || !std::isfinite(lo) || !std::isfinite(hi))
        return std::nullopt;
    const double m = tol / std::abs(line->scale);
    const double span = hi - lo + 2 * m;
    if (!std::isfinite(m) || !(span > 0.0) || !std::isfinite(span)) return std::nullopt;
    Line rescaled = *line;
    rescaled.axis.origin = line->point_at(lo - m);
    // The sign of the scale is kept, so s rises along with the edge's parameter even on a line of
    // negative scale.
    rescaled.scale = span * line->scale;
    // Two finite factors can still overflow when multiplied.
    if (!std::isfinite(rescaled.scale)) return std::nullopt;
    return EdgeLine{Curve(rescaled), lo - m, span};
}

// Source and angles are the same full turn, so the ends of the quarters map to themselves and only
// values inside a quarter shift.
ArcParameterMap ArcParameterMap::quarter_arcs(bool active) {
    return {active, std::numbers::pi / 2, {0.0, kFullTurn}, {0.0, kFullTurn}};
}

// Finds the arc that holds the angle, turns the angle within it into that arc's rational
// parameter, and spreads this evenly over the arc's width.
double ArcParameterMap::map(double x) const {
    if (!active) return x;
    const double sa = source.start, sb = source.end, a = angles.start, b = angles.end;
    const double c = std::min(a, b);
    const double span = std::abs(std::max(a, b) - c);
    // Rounding up keeps each arc within max_arc_angle; a full turn in quarters gives n = 4.
    const double n = std::max(1.0, std::ceil(span / max_arc_angle));
    const double d = span / n;
    if (std::isnan(d)) fault("an arc angle should be a number");
    const double f = sb - sa == 0.0 ? 0.0 : (x - sa) / (sb - sa);
    const double o = a + (b - a) * f;
    // The far end of the range would give k = n, so it is put in the last arc. Angles outside the
    // range fall to the first or last arc, and the clamp of phi then holds them at its end.
    const double k = std::min(n - 1, std::floor(std::min(n, std::max(0.0, (o - c) / d))));
    const double s = c + k * d;
    const double phi = std::clamp(o - s, 0.0, d);
    const double tau = std::tan(phi / 2);
    const double big_a = tau / ((1 - std::cos(d / 2)) * tau + std::tan(d / 2) * std::cos(d / 2));
    const double y = s + big_a * d;
    return b < a ? a + b - y : y;
}

// Undoes map step by step, so the choice of arc and the mirroring for descending angles must stay
// the same in both. In quarters, y = π/8 gives big_a = 0.25, tau ≈ 0.1907 and an angle of about
// 0.3770, not 0.3927.
double ArcParameterMap::unmap(double y) const {
    if (!active) return y;
    const double sa = source.start, sb = source.end, a = angles.start, b = angles.end;
    const double c = std::min(a, b);
    const double span = std::abs(std::max(a, b) - c);
    const double n = std::max(1.0, std::ceil(span / max_arc_angle));
    const double d = span / n;
    // An arc of no width has nothing to invert, and dividing by d would fail, so y is returned
    // unchanged.
    if (std::isnan(d) || !(d > 0.0)) return y;
    const double yy = b < a ? a + b - y : y;
    const double k = std::min(n - 1, std::floor(std::min(n, std::max(0.0, (yy - c) / d))));
    const double s = c + k * d;
    const double big_a = std::clamp((yy - s) / d, 0.0, 1.0);
    // Inverse of A = τ / ((1 − cos(d/2))·τ + tan(d/2)·cos(d/2)).
    const double tau = big_a * std::tan(d / 2) * std::cos(d / 2) / (1 - big_a * (1 - std::cos(d / 2)));
    const double o = s + 2 * std::atan(tau);
    const double f = b == a ? 0.0 : (o - a) / (b - a);
    return sa + (sb - sa) * f;
}

// Candidates are tried in the order given, so that order decides between several that fit. Only
// the surface is tested, not the face's boundary.
std::optional<Point> snap_vertex_on_face(std::span<const Point> candidates, const Point& x, double tol,
                                         double snap_radius, const Surface& surface) {
    for (const Point& v : candidates) {
        const double d2 = v.distance_squared_to(x);
        if (!(tol * tol < d2 && v.distance_to(x) <= snap_radius)) continue;
        const auto uv = surface.parameters_of(v);
        if (!uv) continue;
        if (surface.point_at(uv->x, uv->y).distance_squared_to(v) <= tol * tol) return v;
    }
    return std::nullopt;
}

Imprint imprint_over_curve_domain(Curve curve, TrimmedCurve2 pcurve) {
    // The default serves lines, which the intersectors see over [0, 1]; the cases below replace it
    // for other curves.
    Interval domain{0.0, 1.0};
    if (is_arc(curve)) domain = {0.0, kFullTurn};
    if (curve.is<Helix>())
        domain = {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    if (const auto* n = curve.get_if<NurbsCurve>()) {
        const auto [a, b] = n->domain();
        domain = {a, b};
    }
    // The domain has to be read before this point, because the curve is moved away here.
    return Imprint{std::move(curve), domain, std::move(pcurve)};
}

// The snap radius matters only to pairs with an edge and no vertex; the caches serve only pairs
// with a face.
std::expected<EntityPairContacts, BooleanError> find_entity_pair_contacts(const Model& model,
                                                                          PairNurbsCache& nurbs_cache,
                                                                          PairPolygonCache& polygon_cache,
                                                                          const ContactKind& kind, double snap_radius,
                                                                          const BooleanSettings& settings) {
    return std::visit(
        [&](const auto& p) -> std::expected<EntityPairContacts, BooleanError> {
            using P = std::decay_t<decltype(p)>;
            // The kinds are told apart at compile time. The last branch takes whatever is not
            // named before it, so a new kind needs its own branch ahead of it.
            if constexpr (std::is_same_v<P, ContactKind::VertexVertex>)
                return vertex_vertex(model, p.first, p.second, settings);
            else if constexpr (std::is_same_v<P, ContactKind::VertexEdge>)
                return vertex_edge(model, p.first, p.second, settings);
            else if constexpr (std::is_same_v<P, ContactKind::EdgeVertex>)
                return vertex_edge(model, p.second, p.first, settings);
            else if constexpr (std::is_same_v<P, ContactKind::VertexFace>)
                return vertex_face(model, polygon_cache, p.first, p.second, settings);
            else if constexpr (std::is_same_v<P, ContactKind::FaceVertex>)
                return vertex_face(model, polygon_cache, p.second, p.first, settings);
            else if constexpr (std::is_same_v<P, ContactKind::EdgeEdge>)
                return edge_edge(model, p.first, p.second, snap_radius, settings);
            else if constexpr (std::is_same_v<P, ContactKind::EdgeFace>)
                return edge_face_contacts(model, nurbs_cache, polygon_cache, p.first, p.second, snap_radius, settings);
            else if constexpr (std::is_same_v<P, ContactKind::FaceEdge>)
                return edge_face_contacts(model, nurbs_cache, polygon_cache, p.second, p.first, snap_radius, settings);
            else
                return planar_face_contacts(model, nurbs_cache, polygon_cache, p.first, p.second, settings);
        },
        kind.value);
}

}  // namespace tolm
