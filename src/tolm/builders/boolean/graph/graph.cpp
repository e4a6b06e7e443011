#include "tolm/builders/boolean/graph/graph.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <absl/container/flat_hash_map.h>
#include <absl/container/node_hash_map.h>

#include "tolm/base/fault.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm {

namespace {

double squared_distance(const Point& a, const Point& b) { return (a - b).length_squared(); }

Point point_at_fraction(const TrimmedCurve& c, double f) {
    return c.curve.point_at(c.interval.start + f * (c.interval.end - c.interval.start));
}

TrimmedCurve2 pcurve_between(const TrimmedCurve2& pcurve, double f0, double f1) {
    const double a = pcurve.interval.start, b = pcurve.interval.end;
    return {pcurve.curve, {a + f0 * (b - a), a + f1 * (b - a)}};
}

}  // namespace

// --- Realizations. ---

std::uint8_t SpanRealization::side() const {
    return std::visit([](const auto& r) { return r.side; }, value);
}

bool SpanRealization::same_realization(const SpanRealization& other) const {
    if (tag() != other.tag() || side() != other.side()) return false;
    if (const auto* e = get_if<OnEdge>()) return e->edge == other.get_if<OnEdge>()->edge;
    return get_if<OnFace>()->face == other.get_if<OnFace>()->face;
}

SpanRealization SpanRealization::reversed() && {
    if (auto* e = std::get_if<OnEdge>(&value)) {
        std::swap(e->start, e->end);
    } else {
        auto& f = std::get<OnFace>(value);
        std::swap(f.pcurve.interval.start, f.pcurve.interval.end);
    }
    return std::move(*this);
}

std::vector<SpanRealization> restricted_realizations(std::span<const SpanRealization> realizations, double f0,
                                                     double f1) {
    std::vector<SpanRealization> out;
    out.reserve(realizations.size());
    for (const SpanRealization& r : realizations) {
        if (const auto* e = r.get_if<SpanRealization::OnEdge>()) {
            const double a = e->start, b = e->end;
            out.push_back(SpanRealization::OnEdge{e->side, a + f0 * (b - a), a + f1 * (b - a), e->edge});
        } else {
            const auto& f = *r.get_if<SpanRealization::OnFace>();
            out.push_back(SpanRealization::OnFace{f.side, f.reversed, f.face, pcurve_between(f.pcurve, f0, f1)});
        }
    }
    return out;
}

bool trimmed_curves_match(const TrimmedCurve& a, const TrimmedCurve& b, bool reversed, double tol) {
    static constexpr double kFractions[3] = {0.25, 0.5, 0.75};
    for (int k = 0; k < 3; ++k) {
        const double g = reversed ? kFractions[2 - k] : kFractions[k];
        if (squared_distance(point_at_fraction(a, kFractions[k]), point_at_fraction(b, g)) > tol * tol) return false;
    }
    return true;
}

// --- Positions. ---

bool edge_is_periodic(const Model& model, const ContactEntity& entity) {
    const EdgeKey* key = entity.get_if<EdgeKey>();
    if (key == nullptr) return false;
    const EdgeAttr* attr = model.edges().get(*key);
    if (attr == nullptr) return false;
    const Edge view = Edge::from_dart(model, *key, attr->dart);
    const EdgeAttr* record = model.edges().get(view.key);
    if (record == nullptr) fault("edge key should be in map");
    return record->curve.is<Circle>() || record->curve.is<Ellipse>();
}

double edge_parameter_distance(const Model& model, const ContactEntity& edge, double a, double b) {
    const double d = std::fabs(a - b);
    if (!edge_is_periodic(model, edge)) return d;
    const double m = std::fmod(d, kFullTurn);
    const double other = kFullTurn - m;
    return std::isnan(other) ? m : std::fmin(m, other);
}

bool edge_parameters_within(const Model& model, const ContactEntity& edge, double a, double b, double tol) {
    const double d = edge_parameter_distance(model, edge, a, b);
    // The tolerance is a length, and an edge's parameter runs at its curve's
    // speed: on an edge 2e-3 long over [0, 1] two parameters 2e-10 apart are
    // 4e-13 apart on the curve. Where the edge is not live its speed is
    // unknown and the parameters are compared as they are.
    const EdgeKey* key = edge.get_if<EdgeKey>();
    const EdgeAttr* attr = key == nullptr ? nullptr : model.edges().get(*key);
    if (attr == nullptr) return d <= tol;
    const double speed = std::fmax(attr->curve.derivative(a, 1).length(), attr->curve.derivative(b, 1).length());
    if (!(std::isfinite(speed) && speed > 0.0)) return d <= tol;
    return d * speed <= tol;
}

bool same_position(const Model& model, const ContactPosition& a, const ContactPosition& b, double tol) {
    if (a.side != b.side || a.kind != b.kind || !(a.entity == b.entity)) return false;
    switch (a.kind) {
        case ContactPosition::Kind::Vertex: return true;
        case ContactPosition::Kind::Edge: return edge_parameters_within(model, a.entity, a.t, b.t, tol);
        case ContactPosition::Kind::Face: return std::hypot(a.uv.x - b.uv.x, a.uv.y - b.uv.y) <= tol;
    }
    return false;
}

bool positions_compatible(const Model& model, std::span<const ContactPosition> existing,
                          std::span<const ContactPosition> fresh, double tol) {
    using K = ContactPosition::Kind;
    for (const ContactPosition& p : existing) {
        for (const ContactPosition& r : fresh) {
            if (p.side != r.side || !(p.entity == r.entity)) continue;
            if (p.kind == K::Face && r.kind == K::Face) continue;
            if (p.kind == K::Vertex) {
                if (r.kind != K::Vertex) return false;
            } else if (p.kind == K::Edge) {
                if (r.kind != K::Edge || !edge_parameters_within(model, p.entity, p.t, r.t, tol)) return false;
            } else {
                return false;  // a face position against any other kind
            }
        }
    }
    return true;
}

absl::flat_hash_set<EdgeKey> face_edge_set(const Model& model, FaceKey face) {
    if (model.faces().get(face) == nullptr) fault("face should be in the model");
    // The keys Face::edges lists, without the ends of each edge, which a set
    // of keys does not need: a face cut by many tools is read for every pair.
    absl::flat_hash_set<EdgeKey> edges;
    const GMap& map = model.topology();
    for (const BoundaryCycle& loop : Face{&model, face, false}.loops()) {
        for (Dart x : loop.darts) {
            const auto key = model.edge_key_of_cell(map.cell_representative(x, Dim::One));
            if (!key) fault("a face's boundary dart names the edge it runs along");
            edges.insert(*key);
        }
    }
#ifndef NDEBUG
    absl::flat_hash_set<EdgeKey> listed;
    for (const Edge& e : Face{&model, face, false}.edges())
        if (!e.key.is_null()) listed.insert(e.key);
    if (listed != edges) fault("a face's edge set should be the keys Face::edges lists");
#endif
    return edges;
}

// --- Insertion. ---

bool IntersectionGraph::within(const Point& a, const Point& b) const {
    return squared_distance(a, b) <= tolerance * tolerance;
}

std::uint64_t IntersectionGraph::add_event(const Point& point, bool flagged,
                                           std::span<const ContactPosition> positions) {
    for (std::size_t k = 0; k < events.size(); ++k) {
        IntersectionEvent& e = events[k];
        if (!within(e.point, point) || !positions_compatible(*model, e.positions, positions, tolerance)) continue;
        for (const ContactPosition& p : positions) {
            bool known = false;
            for (const ContactPosition& q : e.positions)
                if (same_position(*model, q, p, tolerance)) {
                    known = true;
                    break;
                }
            if (!known) e.positions.push_back(p);
        }
        if (flagged) e.flagged = true;
        return k;
    }
    events.push_back({std::vector<ContactPosition>(positions.begin(), positions.end()), point, flagged});
    return events.size() - 1;
}

std::uint64_t IntersectionGraph::add_event_with_position(const Point& point, bool flagged,
                                                         const ContactPosition& position) {
    return add_event(point, flagged, std::span<const ContactPosition>(&position, 1));
}

std::uint64_t IntersectionGraph::add_event_with_positions(const Point& point, bool flagged,
                                                          const ContactPosition& first,
                                                          const ContactPosition& second) {
    const ContactPosition both[2] = {first, second};
    return add_event(point, flagged, both);
}

std::pair<std::uint64_t, bool> IntersectionGraph::enter_span(TrimmedCurve curve, std::uint8_t origin,
                                                             std::uint64_t start, std::uint64_t end,
                                                             std::vector<SpanRealization> realizations) {
    for (std::size_t k = 0; k < spans.size(); ++k) {
        IntersectionSpan& s = spans[k];
        bool reversed;
        if (s.start == start && s.end == end && trimmed_curves_match(s.curve, curve, false, tolerance))
            reversed = false;
        else if (s.start == end && s.end == start && trimmed_curves_match(s.curve, curve, true, tolerance))
            reversed = true;
        else
            continue;
        for (SpanRealization& r : realizations) {
            SpanRealization entered = reversed ? std::move(r).reversed() : std::move(r);
            bool known = false;
            for (const SpanRealization& q : s.realizations)
                if (q.same_realization(entered)) {
                    known = true;
                    break;
                }
            if (!known) s.realizations.push_back(std::move(entered));
        }
        return {k, reversed};
    }
    spans.push_back({std::move(realizations), std::move(curve), start, end, origin});
    return {spans.size() - 1, false};
}

void IntersectionGraph::add_span(TrimmedCurve curve, std::uint8_t origin, const ContactPosition& start_position,
                                 const ContactPosition& end_position, SpanRealization realization) {
    const Point p0 = curve.curve.point_at(curve.interval.start);
    const Point p1 = curve.curve.point_at(curve.interval.end);
    const bool flagged = origin == 1;
    std::uint64_t start, end;
    if (within(p1, p0)) {
        const Point mid = curve.curve.point_at(curve.interval.start + 0.5 * (curve.interval.end - curve.interval.start));
        if (within(mid, p0)) return;  // degenerate: nothing is added
        std::vector<ContactPosition> positions = {start_position};
        if (!same_position(*model, end_position, start_position, tolerance)) positions.push_back(end_position);
        start = end = add_event(p0, flagged, positions);
    } else {
        start = add_event_with_position(p0, flagged, start_position);
        end = add_event_with_position(p1, flagged, end_position);
    }
    std::vector<SpanRealization> realizations;
    realizations.push_back(std::move(realization));
    enter_span(std::move(curve), origin, start, end, std::move(realizations));
}

std::expected<IntersectionGraph, GraphDefect> IntersectionGraph::validate() && {
    using K = GraphDefect::Kind;
    for (std::size_t k = 0; k < events.size(); ++k)
        if (events[k].positions.empty()) return std::unexpected(GraphDefect{K::EventWithoutPosition, k});
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const IntersectionSpan& s = spans[k];
        if (s.start >= events.size() || s.end >= events.size())
            return std::unexpected(GraphDefect{K::SpanEventOutOfRange, k});
        if (s.realizations.empty()) return std::unexpected(GraphDefect{K::SpanWithoutRealization, k});
        if (!within(s.curve.curve.point_at(s.curve.interval.start), events[s.start].point) ||
            !within(s.curve.curve.point_at(s.curve.interval.end), events[s.end].point))
            return std::unexpected(GraphDefect{K::SpanEndsOffEvents, k});
    }
    return std::move(*this);
}

// --- Finishing. ---

namespace {

// Whether an edge bounds a face, asked of the edge rather than of the face:
// the edge's few darts say which faces they lie in, where the face's edge set
// would walk its whole boundary (a target cut by many tools, at every pair).
// An edge lies in the face's loops exactly where a dart of its 1-cell lies in
// the face's 2-cell, which the labelling names.
class FaceEdges {
public:
    FaceEdges(const Model& model, FaceKey face) : model_(model), face_(face) {}
    bool contains(EdgeKey edge) {
        const EdgeAttr* attr = model_.edges().get(edge);
        bool found = false;
        if (attr != nullptr) {
            const Labelling& labelling = model_.labelling();
            found = model_.topology().any_in_cell(attr->dart, Dim::One, [&](Dart d) {
                const std::optional<CellOwner> owner = labelling.owner_of(Dim::Two, d);
                if (!owner) return false;
                const FaceKey* f = owner->get_if<FaceKey>();
                return f != nullptr && *f == face_;
            });
        }
#ifndef NDEBUG
        if (!walked_) walked_ = face_edge_set(model_, face_);
        if (found != (!walked_->empty() && walked_->contains(edge)))
            fault("an edge should bound a face exactly where the face's edge set holds it");
#endif
        return found;
    }

private:
    const Model& model_;
    FaceKey face_;
#ifndef NDEBUG
    std::optional<absl::flat_hash_set<EdgeKey>> walked_;
#endif
};

bool touches(const SpanRealization& r, std::uint8_t side, FaceKey face, FaceEdges& edges) {
    if (r.side() != side) return false;
    if (const auto* f = r.get_if<SpanRealization::OnFace>()) return f->face == face;
    return edges.contains(r.get_if<SpanRealization::OnEdge>()->edge);
}

const FaceAttr& live_face(const Model& model, FaceKey face) {
    const FaceAttr* attr = model.faces().get(face);
    if (attr == nullptr) fault("face should be in the model");
    return *attr;
}

using RegionLoop = std::vector<std::pair<std::uint64_t, bool>>;

// Reversed order, each span's direction toggled.
void turn_around(RegionLoop& loop) {
    std::reverse(loop.begin(), loop.end());
    for (auto& element : loop) element.second = !element.second;
}

// Points along the loop's spans in traversal order, in the surface's (u, v);
// enough of them per span that a circle's polygon keeps within half a
// percent of its radius.
constexpr int kSamplesPerSpan = 32;

NurbsResult<std::vector<Point2>> sampled_outline(const IntersectionGraph& graph, const RegionLoop& loop,
                                                 const Surface& surface) {
    std::vector<Point2> out;
    out.reserve(loop.size() * kSamplesPerSpan);
    for (const auto& [span, reversed] : loop) {
        const TrimmedCurve& curve = graph.spans[span].curve;
        for (int k = 0; k < kSamplesPerSpan; ++k) {
            const double f = static_cast<double>(k) / kSamplesPerSpan;
            auto uv = surface.parameters_of(point_at_fraction(curve, reversed ? 1.0 - f : f));
            if (!uv) return std::unexpected(uv.error());
            out.push_back(*uv);
        }
    }
    return out;
}

double signed_area(std::span<const Point2> outline) {
    double sum = 0.0;
    for (std::size_t k = 0; k < outline.size(); ++k) {
        const Point2& a = outline[k];
        const Point2& b = outline[(k + 1) % outline.size()];
        sum += a.x * b.y - a.y * b.x;
    }
    return 0.5 * sum;
}

// Even-odd crossing test of the point against the closed polygon.
bool encloses(std::span<const Point2> outline, const Point2& p) {
    bool inside = false;
    for (std::size_t k = 0, j = outline.size() - 1; k < outline.size(); j = k++) {
        const Point2& a = outline[k];
        const Point2& b = outline[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
    }
    return inside;
}

std::pair<std::uint64_t, std::uint64_t> traversal(const IntersectionGraph& graph,
                                                 const std::pair<std::uint64_t, bool>& element) {
    const IntersectionSpan& s = graph.spans[element.first];
    return element.second ? std::pair{s.end, s.start} : std::pair{s.start, s.end};
}

// The candidates chained into closed loops (steps as documented at
// finish_intersection_graph): the boundary, counterclockwise in the first
// face's (u, v), and its holes, clockwise. Nothing when the candidates do not
// close into one loop with holes inside it; with `apart`, loops that lie
// apart, each with its holes, are components of the overlap too (a tool
// across a hole of the target overlaps it on either side of the hole), the
// largest first.
using RegionComponent = std::pair<RegionLoop, std::vector<RegionLoop>>;
using OutlinedRegion = std::optional<std::vector<RegionComponent>>;
std::expected<OutlinedRegion, BooleanError> region_loops(const IntersectionGraph& graph, const Model& model,
                                                         const CoincidentRegion& region,
                                                         std::span<const std::uint64_t> candidates,
                                                         bool apart = false) {
    std::vector<RegionLoop> loops;
    std::vector<bool> used(candidates.size(), false);
    for (std::size_t first = 0; first < candidates.size(); ++first) {
        if (used[first]) continue;
        used[first] = true;
        RegionLoop loop = {{candidates[first], false}};
        const std::uint64_t loop_start = graph.spans[candidates[first]].start;
        std::uint64_t current = graph.spans[candidates[first]].end;
        while (current != loop_start) {
            std::size_t next = candidates.size();
            for (std::size_t c = 0; c < candidates.size(); ++c) {
                const IntersectionSpan& s = graph.spans[candidates[c]];
                if (!used[c] && (s.start == current || s.end == current)) {
                    next = c;
                    break;
                }
            }
            if (next == candidates.size()) return OutlinedRegion{};
            used[next] = true;
            const IntersectionSpan& s = graph.spans[candidates[next]];
            const bool reversed = s.start != current;
            loop.push_back({candidates[next], reversed});
            current = reversed ? s.start : s.end;
        }
        loops.push_back(std::move(loop));
    }

    const Surface& first_surface = live_face(model, region.first_face).surface;
    std::vector<RegionLoop> holes;
    if (loops.size() == 1) {
        double sum = 0.0;
        for (const auto& element : loops[0]) {
            const auto [ea, eb] = traversal(graph, element);
            auto pa = first_surface.parameters_of(graph.events[ea].point);
            if (!pa) return std::unexpected(BooleanError(BooleanError::ContactCurveFailed{pa.error()}));
            auto pb = first_surface.parameters_of(graph.events[eb].point);
            if (!pb) return std::unexpected(BooleanError(BooleanError::ContactCurveFailed{pb.error()}));
            sum += pa->x * pb->y - pa->y * pb->x;
        }
        if (sum < 0.0) turn_around(loops[0]);
    } else {
        // A loop may be one closed span, whose events say nothing of its
        // extent: compare the loops by points sampled along their curves.
        std::vector<std::vector<Point2>> outlines;
        std::vector<double> areas;
        std::size_t outer = 0;
        for (const RegionLoop& loop : loops) {
            auto outline = sampled_outline(graph, loop, first_surface);
            if (!outline) return std::unexpected(BooleanError(BooleanError::ContactCurveFailed{outline.error()}));
            areas.push_back(signed_area(*outline));
            outlines.push_back(std::move(*outline));
            if (std::fabs(areas.back()) > std::fabs(areas[outer])) outer = areas.size() - 1;
        }
        if (apart) {
            // A loop inside an even number of others bounds a component, one
            // inside an odd number a hole of the innermost component around it.
            std::vector<std::size_t> depth(loops.size(), 0);
            for (std::size_t k = 0; k < loops.size(); ++k)
                for (std::size_t j = 0; j < loops.size(); ++j)
                    if (j != k && encloses(outlines[j], outlines[k].front())) ++depth[k];
            std::vector<std::size_t> outers;
            for (std::size_t k = 0; k < loops.size(); ++k)
                if (depth[k] % 2 == 0) outers.push_back(k);
            std::stable_sort(outers.begin(), outers.end(),
                             [&](std::size_t a, std::size_t b) { return std::fabs(areas[a]) > std::fabs(areas[b]); });
            std::vector<RegionComponent> components;
            std::vector<bool> placed(loops.size(), false);
            for (std::size_t o : outers) {
                placed[o] = true;
                std::vector<RegionLoop> inner;
                for (std::size_t k = 0; k < loops.size(); ++k) {
                    if (depth[k] != depth[o] + 1 || !encloses(outlines[o], outlines[k].front())) continue;
                    if (placed[k]) return OutlinedRegion{};
                    placed[k] = true;
                    if (areas[k] > 0.0) turn_around(loops[k]);
                    inner.push_back(std::move(loops[k]));
                }
                if (areas[o] < 0.0) turn_around(loops[o]);
                components.emplace_back(std::move(loops[o]), std::move(inner));
            }
            if (std::find(placed.begin(), placed.end(), false) != placed.end()) return OutlinedRegion{};
            return OutlinedRegion{std::move(components)};
        }
        for (std::size_t k = 0; k < loops.size(); ++k) {
            if (k == outer) continue;
            if (!encloses(outlines[outer], outlines[k].front())) return OutlinedRegion{};
            for (std::size_t j = 0; j < loops.size(); ++j)
                if (j != outer && j != k && encloses(outlines[j], outlines[k].front())) return OutlinedRegion{};
            if (areas[k] > 0.0) turn_around(loops[k]);
        }
        if (areas[outer] < 0.0) turn_around(loops[outer]);
        for (std::size_t k = 0; k < loops.size(); ++k)
            if (k != outer) holes.push_back(std::move(loops[k]));
        if (outer != 0) std::swap(loops[0], loops[outer]);
    }
    std::vector<RegionComponent> one;
    one.emplace_back(std::move(loops[0]), std::move(holes));
    return OutlinedRegion{std::move(one)};
}

}  // namespace

std::optional<Dart> LazyLoopDarts::dart_of(EdgeKey edge) {
    if (!darts_) {
        darts_.emplace();
        for (const Edge& e : Face{&model_, face_, false}.edges()) {
            if (e.key.is_null()) continue;
            const auto [at, fresh] = darts_->try_emplace(e.key, e.dart);
            if (!fresh) at->second = std::nullopt;
        }
    }
    const auto at = darts_->find(edge);
    return at == darts_->end() ? std::nullopt : at->second;
}

std::optional<Vector> side_into_face(const Model& model, const IntersectionSpan& span, std::uint8_t side,
                                     FaceKey face, LazyLoopDarts& darts, double tol) {
    const double middle = 0.5 * (span.curve.interval.start + span.curve.interval.end);
    const Point at = span.curve.curve.point_at(middle);
    std::optional<Vector> walk;
    for (const SpanRealization& x : span.realizations) {
        if (x.side() != side) continue;
        if (const auto* f = x.get_if<SpanRealization::OnFace>()) {
            if (f->face == face) return std::nullopt;
            continue;
        }
        const auto* e = x.get_if<SpanRealization::OnEdge>();
        const auto dart = walk ? std::nullopt : darts.dart_of(e->edge);
        if (!dart) continue;
        const EdgeAttr* edge = model.edges().get(e->edge);
        if (edge == nullptr) fault("edge key should be in map");
        // Halfway between the span's ends on a periodic edge may be the
        // other way round: the direction is read only at the span's middle.
        const double t = 0.5 * (e->start + e->end);
        if (!(edge->curve.point_at(t).distance_to(at) <= tol)) return std::nullopt;
        const Interval range = model.edge_interval(e->edge, *dart);
        walk = edge->curve.derivative(t, 1) * (range.end < range.start ? -1.0 : 1.0);
    }
    if (!walk) return std::nullopt;
    const auto uv = live_face(model, face).surface.parameters_of(at);
    if (!uv) return std::nullopt;
    return Face{&model, face, false}.normal_at(uv->x, uv->y).cross(*walk);
}

namespace {

// Whether the region's two faces both touch the span along an edge of theirs
// and lie on its two sides.
bool back_to_back(const Model& model, const IntersectionSpan& span, const CoincidentRegion& region,
                  LazyLoopDarts& first, LazyLoopDarts& second, double tol) {
    const auto into_first = side_into_face(model, span, 0, region.first_face, first, tol);
    if (!into_first) return false;
    const auto into_second = side_into_face(model, span, 1, region.second_face, second, tol);
    return into_second && into_first->dot(*into_second) < 0.0;
}

}  // namespace

std::expected<void, BooleanError> finish_intersection_graph(IntersectionGraph& graph, const Model& model) {
    const auto inconsistent = [](std::size_t region) {
        return std::unexpected(
            BooleanError(BooleanError::InconsistentNetwork{GraphDefect{GraphDefect::Kind::RegionNotOneLoop, region}}));
    };
    // The model stays as it is while the regions are finished: a face's
    // loop darts, walked for one region, serve every other region on that
    // face (a face met by many tools is walked once, not once per tool).
    // Nodes keep their place as faces are added.
    absl::node_hash_map<FaceKey, FaceEdges> edge_sets;
    absl::node_hash_map<FaceKey, LazyLoopDarts> loop_darts;
    // The regions found; those a region's further components add come after
    // them, finished already.
    const std::size_t found = graph.regions.size();
    for (std::size_t r = 0; r < found; ++r) {
        CoincidentRegion& region = graph.regions[r];
        FaceEdges& a = edge_sets.try_emplace(region.first_face, model, region.first_face).first->second;
        FaceEdges& b = edge_sets.try_emplace(region.second_face, model, region.second_face).first->second;
        std::vector<std::uint64_t> candidates;
        for (std::size_t k = 0; k < graph.spans.size(); ++k) {
            bool first = false, second = false;
            for (const SpanRealization& x : graph.spans[k].realizations) {
                first = first || touches(x, 0, region.first_face, a);
                second = second || touches(x, 1, region.second_face, b);
            }
            if (first && second) candidates.push_back(k);
        }
        if (candidates.empty()) return inconsistent(r);

        auto outlined = region_loops(graph, model, region, candidates);
        if (!outlined) return std::unexpected(std::move(outlined.error()));
        if (!*outlined) {
            // A span along which the two faces lie back to back bounds no
            // overlap: it is where an earlier operand's imprint on one face
            // runs along the other face's edge from outside (two tools
            // overlapping across the target's side). It may leave the chain
            // open, or close a loop of its own, so the chain is made again
            // without such spans.
            LazyLoopDarts& first_darts =
                loop_darts.try_emplace(region.first_face, model, region.first_face).first->second;
            LazyLoopDarts& second_darts =
                loop_darts.try_emplace(region.second_face, model, region.second_face).first->second;
            const std::size_t before = candidates.size();
            std::erase_if(candidates, [&](std::uint64_t k) {
                return back_to_back(model, graph.spans[k], region, first_darts, second_darts, graph.tolerance);
            });
            if (candidates.size() != before && !candidates.empty()) {
                outlined = region_loops(graph, model, region, candidates);
                if (!outlined) return std::unexpected(std::move(outlined.error()));
            }
        }
        // Only once the chain closes into no single overlap are loops lying
        // apart read as several: back-to-back spans may close a loop of
        // their own, which the retry above drops.
        if (!*outlined) {
            outlined = region_loops(graph, model, region, candidates, true);
            if (!outlined) return std::unexpected(std::move(outlined.error()));
        }
        if (!*outlined || (*outlined)->empty()) return inconsistent(r);
        std::vector<RegionComponent> components = std::move(**outlined);

        const FaceKey first_face = region.first_face, second_face = region.second_face;
        const Surface& first_surface = live_face(model, first_face).surface;
        const Surface& second_surface = live_face(model, second_face).surface;
        for (std::size_t c = 0; c < components.size(); ++c) {
            auto& [loop, holes] = components[c];
            Vector total;
            for (const auto& element : loop)
                total += graph.events[traversal(graph, element).first].point - Point{0, 0, 0};
            const Point centroid = Point{0, 0, 0} + total / static_cast<double>(loop.size());
            auto uv1 = first_surface.parameters_of(centroid);
            if (!uv1) return std::unexpected(BooleanError(BooleanError::ContactCurveFailed{uv1.error()}));
            auto uv2 = second_surface.parameters_of(centroid);
            if (!uv2) return std::unexpected(BooleanError(BooleanError::ContactCurveFailed{uv2.error()}));
            const Vector n1 = Face{&model, first_face, false}.normal_at(uv1->x, uv1->y);
            const Vector n2 = Face{&model, second_face, false}.normal_at(uv2->x, uv2->y);
            // Each further component of the overlap is a region of its own,
            // after the ones the loop has still to finish.
            if (c > 0) graph.regions.push_back({{}, first_face, second_face, false, {}});
            CoincidentRegion& finished = c == 0 ? graph.regions[r] : graph.regions.back();
            finished.boundary = std::move(loop);
            finished.holes = std::move(holes);
            finished.same_orientation = n1.dot(n2) > 0.0;
        }
    }
    return {};
}

}  // namespace tolm
