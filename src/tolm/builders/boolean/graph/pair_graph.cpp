// The graph stage of the pair intersection: events and spans from the
// contact records and the face curves, the first validation, the span
// imprints, noding, finishing and the pieces of every span imprint.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <absl/container/flat_hash_set.h>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/contacts/contact_stage.h"
#include "tolm/builders/boolean/graph/pair_intersection.h"
#include "tolm/builders/boolean/graph/small_loops.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"

namespace tolm {

namespace {

// The extent, in probe clearances, below which a loop of face curves is a
// point contact: its faces would be at most a few clearances across.
constexpr double kSmallLoopPerClearance = 10.0;

// Goes through the Edge view and reads the record under the view's key. A missing edge is a broken
// invariant and faults instead of returning an error. The reference points into the model's own
// record, so it must not outlive it.
const Curve& edge_curve(const Model& model, EdgeKey key) {
    const EdgeAttr* attr = model.edges().get(key);
    if (attr == nullptr) fault("edge should be in the model");
    const Edge view = Edge::from_dart(model, key, attr->dart);
    const EdgeAttr* record = model.edges().get(view.key);
    if (record == nullptr) fault("edge key should be in map");
    return record->curve;
}

// d brought into (−π, π].
double turn_step(double d) {
    // fmod keeps the sign of d, so a negative remainder is lifted by a turn before the upper half
    // is folded down: −3.5 becomes about 2.78, and 4 becomes about −2.28.
    d = std::fmod(d, kFullTurn);
    if (d < 0.0) d += kFullTurn;
    if (d > std::numbers::pi) d -= kFullTurn;
    return d;
}

// Both positions are found before the event is added, so a failed inversion on either operand
// leaves the graph as it was. A nonzero tangential mark becomes the event's flag.
std::expected<void, BooleanError> enter_point(IntersectionGraph& g, const Model& model,
                                              const RecordedContact::Point& c) {
    auto first = contact_position(model, 0, c.first, c.point);
    if (!first) return std::unexpected(std::move(first.error()));
    auto second = contact_position(model, 1, c.second, c.point);
    if (!second) return std::unexpected(std::move(second.error()));
    g.add_event_with_positions(c.point, c.tangential != 0, *first, *second);
    return {};
}

// The overlap runs along the first edge's own curve; one whose ends meet is a
// closed span when its middle lies elsewhere (two coincident full circles).
void enter_overlap(IntersectionGraph& g, const Model& model, const RecordedContact::EdgeOverlap& c) {
    const Curve& curve = edge_curve(model, c.first);
    const Point p0 = curve.point_at(c.t0), p1 = curve.point_at(c.t1);
    const ContactEntity first(c.first), second(c.second);
    // Each end pairs the parameters of both edges at one point: t0 with u0, t1 with u1.
    const ContactPosition start[2] = {ContactPosition::edge(c.t0, first, 0), ContactPosition::edge(c.u0, second, 1)};
    const ContactPosition end[2] = {ContactPosition::edge(c.t1, first, 0), ContactPosition::edge(c.u1, second, 1)};
    std::uint64_t s, e;
    if (g.within(p1, p0)) {
        // When the middle meets the ends too, the overlap is no longer than a point and is
        // dropped. A full circle passes, its middle lying a diameter away.
        if (g.within(curve.point_at(c.t0 + 0.5 * (c.t1 - c.t0)), p0)) return;
        // The one event of a closed overlap takes the positions of both ends; parameters a full
        // turn apart on a circular edge count as the same and are not repeated.
        std::vector<ContactPosition> positions(std::begin(start), std::end(start));
        for (const ContactPosition& p : end)
            if (std::none_of(positions.begin(), positions.end(), [&](const ContactPosition& q) {
                    return same_position(model, q, p, g.tolerance);
                }))
                positions.push_back(p);
        s = e = g.add_event(p0, false, positions);
    } else {
        s = g.add_event_with_positions(p0, false, start[0], start[1]);
        e = g.add_event_with_positions(p1, false, end[0], end[1]);
    }
    std::vector<SpanRealization> realizations;
    // Both ranges follow the span's direction, so a second edge that runs against the first has u0
    // greater than u1; an edge realization has no separate flag for it.
    realizations.push_back(SpanRealization::OnEdge{0, c.t0, c.t1, c.first});
    realizations.push_back(SpanRealization::OnEdge{1, c.u0, c.u1, c.second});
    g.enter_span(TrimmedCurve{curve, {c.t0, c.t1}}, 2, s, e, std::move(realizations));
}

// The span may lie on a curve with a parameter of its own, so its ends are first converted to
// parameters on the edge's curve. Merging, closing and dropping are left to add_span.
void enter_edge_curve(IntersectionGraph& g, const Model& model, const RecordedContact::EdgeSpan& c) {
    const auto [ts, te] = edge_curve_range(edge_curve(model, c.edge), c.span);
    const ContactEntity edge(c.edge);
    const std::uint8_t side = static_cast<std::uint8_t>(c.side);
    g.add_span(c.span, 2, ContactPosition::edge(ts, edge, side), ContactPosition::edge(te, edge, side),
               SpanRealization::OnEdge{side, ts, te, c.edge});
}

void enter_face_curves(IntersectionGraph& g, const FaceCurveMap& map, std::uint8_t origin,
                       const absl::flat_hash_set<FaceKey>& first_faces) {
    std::vector<FaceKey> faces;
    faces.reserve(map.size());
    for (const auto& entry : map) faces.push_back(entry.first);
    // A hash map has no stable iteration order, and merging lets the first match win, so the faces
    // are sorted to make the graph's indices repeatable.
    std::sort(faces.begin(), faces.end(), PackedKeyOrder{});
    for (FaceKey f : faces) {
        // Any face outside the first operand's set is taken to belong to the second.
        const std::uint8_t side = first_faces.contains(f) ? 0 : 1;
        const ContactEntity face(f);
        for (const Imprint& imprint : map.at(f)) {
            const ContactPosition start = ContactPosition::face(imprint.pcurve.point_at_fraction(0.0), face, side);
            const ContactPosition end = ContactPosition::face(imprint.pcurve.point_at_fraction(1.0), face, side);
            // The pcurve runs the same way as the imprint's curve, so the realization starts out
            // unreversed.
            g.add_span(TrimmedCurve{imprint.curve, imprint.interval}, origin, start, end,
                       SpanRealization::OnFace{side, false, f, imprint.pcurve});
        }
    }
}

}  // namespace

// Gives the span's start and end as parameters on k, in the span's direction; on a circle or
// ellipse the end may lie beyond one turn or below zero so that the range stays continuous.
std::pair<double, double> edge_curve_range(const Curve& k, const TrimmedCurve& span) {
    const double c0 = span.interval.start, c1 = span.interval.end;
    const double ts = k.parameter_of(span.curve.point_at(c0));
    if (!k.is<Circle>() && !k.is<Ellipse>()) return {ts, k.parameter_of(span.curve.point_at(c1))};
    // Two ends on a circle do not tell which arc is meant, so the middle is used as a stepping
    // stone, each half being taken as the shorter way round. From 3π/2 through 0 to π/2, ts is
    // 4.71, tm becomes 6.28 and the end 7.85, not 1.57.
    const double m = k.parameter_of(span.curve.point_at(c0 + (c1 - c0) / 2.0));
    const double tm = ts + turn_step(m - ts);
    const double e = k.parameter_of(span.curve.point_at(c1));
    return {ts, tm + turn_step(e - tm)};
}

// Gives every span imprint the pieces of its span. It relies on the imprint's span index counting
// the spans that were passed to noding, as the piece map does.
void attach_span_pieces(absl::flat_hash_map<FaceKey, std::vector<SpanImprint>>& span_imprints,
                        const std::vector<std::vector<SpanPiece>>& piece_map) {
    for (auto& [face, list] : span_imprints) {
        for (SpanImprint& si : list) {
            expect(si.span < piece_map.size(), "span imprint should name a span of the piece map");
            si.pieces = piece_map[si.span];
            // A reversed imprint measures fractions from the span's other end, so piece [0.2, 0.5]
            // becomes [0.5, 0.8] and its direction flag flips.
            if (si.reversed)
                for (SpanPiece& p : si.pieces) p = {p.span, 1.0 - p.end, 1.0 - p.start, !p.reversed};
        }
    }
}

// Locates the point on the entity: a vertex needs no parameter, an edge gets the parameter on its
// curve, a face its (u, v). Only the face case can return an error; an edge or face absent from
// the model faults.
std::expected<ContactPosition, BooleanError> contact_position(const Model& model, std::uint8_t side,
                                                              const ContactEntity& entity, const Point& point) {
    if (entity.is<VertexKey>()) return ContactPosition::vertex(entity, side);
    if (const auto* e = entity.get_if<EdgeKey>())
        return ContactPosition::edge(edge_curve(model, *e).parameter_of(point), entity, side);
    const FaceAttr* face = model.faces().get(*entity.get_if<FaceKey>());
    if (face == nullptr) fault("face should be in the model");
    // Ruled, revolved and NURBS surfaces invert iteratively and may fail on a
    // valid point: that is a failed contact curve, not a broken invariant.
    auto uv = face->surface.parameters_of(point);
    if (!uv) return std::unexpected(BooleanError(BooleanError::ContactCurveFailed{uv.error()}));
    return ContactPosition::face(*uv, entity, side);
}

std::expected<PairIntersection, BooleanError> intersect_operand_pair(const Model& model, const EntityKey& first_operand,
                                                                     const EntityKey& second_operand,
                                                                     BooleanOperand first, BooleanOperand second,
                                                                     const BooleanSettings& settings,
                                                                     PairWork* work, KeptExtents* kept,
                                                                     FaceLoops* walked) {
    // The operands are moved into the stage, so from here on they are reached through stage.first
    // and stage.second.
    auto staged = pair_contact_stage(model, std::move(first), std::move(second), settings, work, kept, walked);
    if (!staged) return std::unexpected(std::move(staged.error()));
    PairStage& stage = *staged;

    IntersectionGraph g = IntersectionGraph::new_(model, stage.report.tolerances.linear);
    // Contact records go in before the face curves, so a face curve that matches an edge span
    // joins it and adds its face realization there.
    for (const RecordedContact& record : stage.store.records) {
        if (const auto* p = record.get_if<RecordedContact::Point>()) {
            if (auto entered = enter_point(g, model, *p); !entered) return std::unexpected(std::move(entered.error()));
        } else if (const auto* o = record.get_if<RecordedContact::EdgeOverlap>()) {
            enter_overlap(g, model, *o);
        } else if (const auto* r = record.get_if<RecordedContact::Region>()) {
            const bool known = std::any_of(g.regions.begin(), g.regions.end(), [&](const CoincidentRegion& q) {
                return q.first_face == r->first && q.second_face == r->second;
            });
            // A face pair is entered once, with an empty boundary that finish_intersection_graph
            // fills after noding.
            if (!known) g.regions.push_back({{}, r->first, r->second, false, {}});
        } else {
            enter_edge_curve(g, model, *record.get_if<RecordedContact::EdgeSpan>());
        }
    }
    const absl::flat_hash_set<FaceKey> first_faces(stage.first.faces.begin(), stage.first.faces.end());
    enter_face_curves(g, stage.store.face_curves[0], 0, first_faces);
    enter_face_curves(g, stage.store.face_curves[1], 1, first_faces);

    // A loop a few probe clearances across cuts faces too small to classify.
    drop_small_loops(g, kSmallLoopPerClearance * stage.report.tolerances.probe_clearance);

    // Checked here so that noding starts from a consistent graph; noding validates its own result
    // again.
    auto validated = std::move(g).validate();
    if (!validated) return std::unexpected(BooleanError(BooleanError::InconsistentNetwork{validated.error()}));

    absl::flat_hash_map<FaceKey, std::vector<SpanImprint>> span_imprints;
    // Imprints are gathered from the spans before noding, because k must be the index by which the
    // piece map lists them. Spans of origin 1, the marked face curves, yield none.
    for (std::size_t k = 0; k < validated->spans.size(); ++k) {
        const IntersectionSpan& s = validated->spans[k];
        if (s.origin == 1) continue;
        for (const SpanRealization& r : s.realizations) {
            const auto* on = r.get_if<SpanRealization::OnFace>();
            if (on == nullptr) continue;
            Imprint imprint{s.curve.curve, s.curve.interval, on->pcurve};
            // Both intervals are swapped together so that curve and pcurve still agree at each
            // fraction: [2, 6] becomes [6, 2], and fraction 0.25 of the imprint is 0.75 of the
            // span.
            if (on->reversed) {
                std::swap(imprint.interval.start, imprint.interval.end);
                std::swap(imprint.pcurve.interval.start, imprint.pcurve.interval.end);
            }
            // The piece list stays empty until attach_span_pieces fills it after noding.
            span_imprints[on->face].push_back({std::move(imprint), {}, k, on->side, on->reversed});
        }
    }

    auto noded = node_intersection_graph(*validated);
    if (!noded) return std::unexpected(std::move(noded.error()));
    if (work) work->noding_passes = noded->passes;
    // Finishing works on the noded graph in place, since region loops are chained from its cut
    // spans and not from the spans that went in.
    if (auto finished = finish_intersection_graph(noded->graph, model); !finished)
        return std::unexpected(std::move(finished.error()));

    attach_span_pieces(span_imprints, noded->piece_map);

    // The noded events, spans and regions are moved out, while the imprints keep the uncut curves
    // with their pieces beside them.
    return PairIntersection{std::move(stage.settings),
                            {std::move(noded->graph.events), std::move(noded->graph.spans),
                             std::move(noded->graph.regions)},
                            std::move(stage.report),
                            std::move(stage.first),
                            std::move(stage.second),
                            std::move(span_imprints),
                            first_operand,
                            second_operand};
}

}  // namespace tolm
