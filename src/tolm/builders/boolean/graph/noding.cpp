// Noding an operand pair's intersection graph: every span cut at every event
// that lies inside it, pass after pass over the same input spans, until a
// pass makes no new event.
#include <algorithm>
#include <cmath>
#include <optional>

#include "tolm/builders/boolean/graph/pair_intersection.h"
#include "tolm/geometry/dim3/curve.h"

namespace tolm {

namespace {

// Cuts intersection spans at the events found on them and rebuilds the graph from the pieces. Each
// pass starts an empty graph, enters the seed events, finds the cut fractions of every input span
// against those seeds, and enters the pieces, whose ends may join a seed or add an event. Added
// events become seeds of the next pass. The pieces are listed per input span, in input order, so a
// caller can go from an old span index to the new spans.
constexpr double kEndFraction = 1e-8;
constexpr double kLastFraction = 0.99999999;
// A pass that still adds events is followed by another only while its number is below 8; an eighth
// such pass ends in an error.
constexpr std::uint64_t kMaxPasses = 8;

// A box holding every point of the span's curve, grown by the tolerance and
// a little for rounding; nothing for a curve without a NURBS form. An event
// outside it lies farther than the tolerance from the span, so it cannot cut
// the span, and is rejected before it is inverted on the curve.
struct SpanBox {
    Point lo, hi;

    bool holds(const Point& p) const {
        return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
    }
};

// Lines are bounded by their two end points, other curves by the control points of their whole
// NURBS form whatever the interval, so the box may be much larger than the span. An empty result
// costs time, not cuts: cut_fractions then inverts every seed.
std::optional<SpanBox> span_box(const TrimmedCurve& c, double tol) {
    std::vector<Point> points;
    if (c.curve.is<Line>()) {
        points = {c.curve.point_at(c.interval.start), c.curve.point_at(c.interval.end)};
    } else {
        // Circles, ellipses and NURBS curves: the hull of the whole curve.
        auto nurbs = c.curve.to_nurbs();
        if (!nurbs) return std::nullopt;
        for (const HomogeneousPoint& h : nurbs->control_points) {
            // A rational curve is sure to stay inside the hull of its control points only when the
            // weights are positive, so one bad weight gives up the box.
            if (!(h.w > 0.0) || !std::isfinite(h.w)) return std::nullopt;
            points.push_back(h.projected());
        }
    }
    if (points.empty()) return std::nullopt;
    SpanBox box{points[0], points[0]};
    for (const Point& p : points) {
        // fmin and fmax pass over a NaN argument, so without this test a bad coordinate could
        // vanish and leave a box that is too small.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
        box.lo = {std::fmin(box.lo.x, p.x), std::fmin(box.lo.y, p.y), std::fmin(box.lo.z, p.z)};
        box.hi = {std::fmax(box.hi.x, p.x), std::fmax(box.hi.y, p.y), std::fmax(box.hi.z, p.z)};
    }
    const double size = std::fmax(1.0, std::fmax(std::fmax(std::fabs(box.lo.x), std::fabs(box.hi.x)),
                                                 std::fmax(std::fmax(std::fabs(box.lo.y), std::fabs(box.hi.y)),
                                                           std::fmax(std::fabs(box.lo.z), std::fabs(box.hi.z)))));
    // The rounding allowance scales with the largest coordinate, taken as at least 1: with tol
    // 1e-6 and coordinates up to 100 the box grows by 1e-6 plus about 9.1e-11.
    const double grow = tol + size * 0x1p-40;
    box.lo = {box.lo.x - grow, box.lo.y - grow, box.lo.z - grow};
    box.hi = {box.hi.x + grow, box.hi.y + grow, box.hi.z + grow};
    return box;
}

Point piece_point(const TrimmedCurve& c, double f) {
    return c.curve.point_at(c.interval.start + f * (c.interval.end - c.interval.start));
}

// The cut fractions of one span against the seeds, sorted and thinned.
std::vector<double> cut_fractions(const IntersectionSpan& s, const std::optional<SpanBox>& box,
                                  std::span<const IntersectionEvent> seeds, const IntersectionGraph& g) {
    const double t0 = s.curve.interval.start, delta = s.curve.interval.end - t0;
    std::vector<double> cuts = {0.0, 1.0};
    for (const IntersectionEvent& e : seeds) {
        if (box && !box->holds(e.point)) continue;
        const double t = span_parameter_of_point(s.curve, e.point);
        // On the interval [2, 6], t = 3 gives 0.25. A zero-length interval gives 0, which the next
        // test discards.
        const double f = delta == 0.0 ? 0.0 : (t - t0) / delta;
        // The ends are cuts already, and keeping clear of them lets both 0 and 1 survive the
        // thinning below.
        if (f <= kEndFraction || f >= kLastFraction) continue;
        if (!g.within(s.curve.curve.point_at(t0 + f * delta), e.point)) continue;
        const std::vector<ContactPosition> at = span_positions_at(s, f);
        // Nearness in space is not enough: an event at a distant parameter of an edge the span
        // runs along contradicts the span's own position there and must not cut it.
        if (!positions_compatible(*g.model, e.positions, at, g.tolerance)) continue;
        cuts.push_back(f);
    }
    std::sort(cuts.begin(), cuts.end());
    // Each cut is compared with the last one kept, so 0.3 and 0.300000005 leave one cut and no
    // sliver between them.
    std::vector<double> kept;
    for (double f : cuts)
        if (kept.empty() || f - kept.back() > kEndFraction) kept.push_back(f);
    return kept;
}

// Neighbouring cuts bound one piece: 0, 0.25, 1 on [2, 6] give [2, 3] and [3, 6]. A piece records
// its fractions of the input span and the index of the graph span that holds it, which may have
// been entered earlier.
std::vector<SpanPiece> cut_and_enter(const IntersectionSpan& s, std::span<const double> cuts, IntersectionGraph& g) {
    const double t0 = s.curve.interval.start, delta = s.curve.interval.end - t0;
    const bool flagged = s.origin == 1;
    std::vector<SpanPiece> pieces;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const double a = cuts[k], b = cuts[k + 1];
        TrimmedCurve curve{s.curve.curve, {t0 + a * delta, t0 + b * delta}};
        std::vector<SpanRealization> realizations = restricted_realizations(s.realizations, a, b);
        std::vector<ContactPosition> start_positions = span_positions_at(s, a);
        const std::vector<ContactPosition> end_positions = span_positions_at(s, b);
        const Point p0 = piece_point(curve, 0.0), p1 = piece_point(curve, 1.0);
        std::uint64_t start, end;
        // Ends that meet mean a closed piece or one shrunk to a point; the middle tells them
        // apart. A shrunk piece is left out, so the fractions listed for a span can have a gap.
        if (g.within(p1, p0)) {
            if (g.within(piece_point(curve, 0.5), p0)) continue;  // collapsed: no record
            // A closed piece has a single event carrying the positions of both ends; those that
            // agree within tolerance, such as parameters a full turn apart on a circular edge, are
            // entered once.
            for (const ContactPosition& p : end_positions) {
                bool known = false;
                for (const ContactPosition& q : start_positions)
                    if (same_position(*g.model, q, p, g.tolerance)) {
                        known = true;
                        break;
                    }
                if (!known) start_positions.push_back(p);
            }
            start = end = g.add_event(p0, flagged, start_positions);
        } else {
            start = g.add_event(p0, flagged, start_positions);
            end = g.add_event(p1, flagged, end_positions);
        }
        const auto [id, matched_reversed] = g.enter_span(std::move(curve), s.origin, start, end, std::move(realizations));
        (void)matched_reversed;
        const bool reversed = !g.within(p0, g.events[g.spans[id].start].point);
        pieces.push_back({id, a, b, reversed});
    }
    return pieces;
}

}  // namespace

// On a circle or ellipse the parameter is shifted by whole turns to lie nearest the middle of the
// interval, since the interval may lie outside the range the inversion returns. For [6, 8] and t =
// 1 the middle is 7, n rounds 0.95 to 1, and the result is about 7.28.
double span_parameter_of_point(const TrimmedCurve& c, const Point& p) {
    const double t = c.curve.parameter_of(p);
    if (!c.curve.is<Circle>() && !c.curve.is<Ellipse>()) return t;
    const double t0 = c.interval.start, delta = c.interval.end - t0;
    const double n = std::round((delta / 2.0 + t0 - t) / kFullTurn);
    return t + kFullTurn * n;
}

// One position per realization, in the same order. The same fraction serves the curve, the edge
// range and the pcurve because all of them run from the span's start to its end.
std::vector<ContactPosition> span_positions_at(const IntersectionSpan& span, double f) {
    std::vector<ContactPosition> positions;
    positions.reserve(span.realizations.size());
    for (const SpanRealization& r : span.realizations) {
        if (const auto* e = r.get_if<SpanRealization::OnEdge>())
            positions.push_back(ContactPosition::edge(e->start + f * (e->end - e->start), ContactEntity(e->edge), e->side));
        else {
            const auto& on = *r.get_if<SpanRealization::OnFace>();
            positions.push_back(ContactPosition::face(on.pcurve.point_at_fraction(f), ContactEntity(on.face), on.side));
        }
    }
    return positions;
}

std::expected<NodedGraph, BooleanError> node_intersection_graph(const IntersectionGraph& v) {
    // The input spans never change: their boxes serve every pass.
    std::vector<std::optional<SpanBox>> boxes;
    boxes.reserve(v.spans.size());
    for (const IntersectionSpan& s : v.spans) boxes.push_back(span_box(s.curve, v.tolerance));

    std::vector<IntersectionEvent> seeds = v.events;
    for (std::uint64_t pass = 1;; ++pass) {
        IntersectionGraph g = IntersectionGraph::new_(*v.model, v.tolerance);
        // Seeds go in before any span so that piece ends join them, as a lookup takes the first
        // matching event.
        for (const IntersectionEvent& seed : seeds) g.add_event(seed.point, seed.flagged, seed.positions);
        std::vector<std::vector<SpanPiece>> piece_map;
        piece_map.reserve(v.spans.size());
        for (std::size_t k = 0; k < v.spans.size(); ++k) {
            // Cuts are sought among the seeds, not the events this pass adds, so an event made by
            // one span can cut the others only in the next pass.
            const std::vector<double> cuts = cut_fractions(v.spans[k], boxes[k], seeds, g);
            piece_map.push_back(cut_and_enter(v.spans[k], cuts, g));
        }
        // Only the face pairs carry over; boundaries name spans by index and are filled in once
        // the final spans exist.
        for (const CoincidentRegion& r : v.regions) {
            const bool known = std::any_of(g.regions.begin(), g.regions.end(), [&](const CoincidentRegion& q) {
                return q.first_face == r.first_face && q.second_face == r.second_face;
            });
            if (!known) g.regions.push_back({{}, r.first_face, r.second_face, false, {}});
        }
        // More events than seeds means some may still lie inside a span: 5 seeds that grow to 7
        // events start another pass with those 7.
        if (g.events.size() > seeds.size()) {
            if (pass < kMaxPasses) {
                seeds = g.events;
                continue;
            }
            return std::unexpected(BooleanError(BooleanError::NodingNotConverged{kMaxPasses}));
        }
        auto valid = std::move(g).validate();
        if (!valid) return std::unexpected(BooleanError(BooleanError::InconsistentNetwork{valid.error()}));
        return NodedGraph{std::move(*valid), std::move(piece_map), pass};
    }
}

}  // namespace tolm
