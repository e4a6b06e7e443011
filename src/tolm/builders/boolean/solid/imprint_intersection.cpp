#include "tolm/builders/boolean/solid/imprint_intersection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <absl/container/btree_map.h>
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/contacts/imprint_lists.h"
#include "tolm/builders/boolean/graph/graph.h"
#include "tolm/builders/boolean/operand.h"
#include "tolm/builders/boolean/solid/imprint_rounds.h"
#include "tolm/builders/edges/operations.h"
#include "tolm/builders/faces/boundary_split.h"
#include "tolm/builders/imprint/chord_layouts.h"
#include "tolm/builders/imprint/imprints.h"
#include "tolm/builders/imprint/known_loop.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm {

namespace {

bool is_periodic_curve(const Curve& c) { return c.is<Circle>() || c.is<Ellipse>(); }

// A circle's or ellipse's parameter moved by whole turns into [lo, hi]: up
// while below, then down while above.
double into_range(const Curve& c, double t, double lo, double hi) {
    if (!is_periodic_curve(c)) return t;
    while (lo > t) t += kFullTurn;
    while (t > hi) t -= kFullTurn;
    return t;
}

const EdgeAttr& live_edge(const Model& model, EdgeKey key) {
    const EdgeAttr* attr = model.edges().get(key);
    if (attr == nullptr) fault("edge should be in the model");
    return *attr;
}

// The points of the edge's end vertices: none, the single vertex twice, or both.
std::optional<std::pair<Point, Point>> end_points(const Model& model, const EdgeAttr& attr) {
    const std::vector<Vertex> ends = Edge::vertices(model, attr.dart);
    if (ends.empty()) return std::nullopt;
    auto point_of = [&](const Vertex& v) {
        const VertexAttr* va = model.vertices().get(v.key);
        if (va == nullptr) fault("vertex key should be in map");
        return va->point;
    };
    const Point a = point_of(ends.front());
    const Point b = ends.size() > 1 ? point_of(ends[1]) : a;
    return std::pair{a, b};
}

bool within(const Point& a, const Point& b, double tol) { return a.distance_squared_to(b) <= tol * tol; }

// Below this cosine between a face's normal and the way into a face of the
// other operand across the span, that face is taken to run along the face
// (a coincident contact), not to leave it on one side.
constexpr double kLeavesFaceCosine = 1e-6;

// How far across the span two tangent faces are compared: far enough that
// surfaces curving apart are more than the tolerance apart there (a share of
// the model's size, the linear tolerance over its relative base), and near
// enough, against the span's own length, that the step cannot pass over a
// small closed crossing (a thin cap cut off a sphere) to its far side.
constexpr double kAcrossPerLinear = 1e7;
constexpr double kAcrossPerSpanLength = 1e-3;
// The step shrinks by this factor until the offsets fall below the threshold:
// it ends, since the offsets of surfaces that meet along the span vanish with it.
constexpr double kAcrossRefinement = 0.25;
// An offset above this many tolerances on either side tells a crossing. A
// face that dips by d under the other leaves offsets of at most d on the far
// side; below the classifier's probe clearance (a hundred tolerances) the
// sliver between them could not be classified, and the faces touch.
constexpr double kCrossingOffsetPerLinear = 100.0;
// Points compared along a span that may hug an edge of its face: the sliver
// it cuts off is a lens between the edge and the span, widest inside.
constexpr int kHugSamples = 8;

// A span inside a face of each operand along which the faces touch without
// crossing (a cylinder lying on a block, a block's face against a cylinder's
// side): points of the second face a little way to either side of the span lie
// off the first face's surface on the same side. Faces that cross there leave
// them on opposite sides; faces that coincide leave them on the surface.
bool faces_touch_from_one_side(const Model& model, const IntersectionSpan& span, double tol, double line_length) {
    const SpanRealization::OnFace* on[2] = {nullptr, nullptr};
    for (const SpanRealization& r : span.realizations) {
        const auto* f = r.get_if<SpanRealization::OnFace>();
        if (f == nullptr || f->side > 1 || on[f->side] != nullptr) return false;
        on[f->side] = f;
    }
    if (on[0] == nullptr || on[1] == nullptr) return false;
    const FaceAttr* first = model.faces().get(on[0]->face);
    const FaceAttr* second = model.faces().get(on[1]->face);
    if (first == nullptr || second == nullptr) fault("face should be in the model");
    const double middle = 0.5 * (span.curve.interval.start + span.curve.interval.end);
    const Point at = span.curve.curve.point_at(middle);
    const Vector along = span.curve.curve.derivative(middle, 1);
    const auto uv = second->surface.parameters_of(at);
    if (!uv) return false;
    const Vector across = second->surface.normal_at(uv->x, uv->y).cross(along);
    const double length = across.length();
    if (!(length > 0.0)) return false;
    const double step = std::min(kAcrossPerLinear * tol, kAcrossPerSpanLength * line_length);
    if (!(step > 0.0)) return false;
    // The offsets of the second face's points `h` to either side of the span.
    auto offsets_at = [&](double h, double (&offsets)[2]) {
        for (std::size_t k = 0; k < 2; ++k) {
            const Point guess = at + across * ((k == 0 ? h : -h) / length);
            const auto on_second = second->surface.parameters_of(guess);
            if (!on_second) return false;
            const Point q = second->surface.point_at(on_second->x, on_second->y);
            const auto on_first = first->surface.parameters_of(q);
            if (!on_first) return false;
            const Vector n = first->surface.normal_at(on_first->x, on_first->y);
            offsets[k] = (q - first->surface.point_at(on_first->x, on_first->y)).dot(n);
        }
        return true;
    };
    double offsets[2] = {0.0, 0.0};
    if (!offsets_at(step, offsets)) return false;
    if (!(std::abs(offsets[0]) > tol) || !(std::abs(offsets[1]) > tol)) return false;
    if ((offsets[0] > 0.0) != (offsets[1] > 0.0)) return false;
    // Faces that cross at a small angle along the span (a cylinder lying a
    // little into a block cuts its top along two close lines) curve back to
    // one side within the step: nearer the span, where the crossing
    // outweighs the curvature, their offsets have opposite signs.
    for (double h = step * kAcrossRefinement; h > 0.0; h *= kAcrossRefinement) {
        if (!offsets_at(h, offsets)) return false;
        const double least = std::min(std::abs(offsets[0]), std::abs(offsets[1]));
        if (!(least > kCrossingOffsetPerLinear * tol)) break;
        if ((offsets[0] > 0.0) != (offsets[1] > 0.0)) return false;
    }
    return true;
}

// The edge of the face that both ends of the span lie on, for the span's
// side on that face, when the whole span stays within `reach` of the edge's
// curve: the span cuts from the face no more than a sliver along that edge.
bool hugs_face_edge(const Model& model, const PairGraph& graph, const IntersectionSpan& span, double reach) {
    auto edges_at = [&](std::uint64_t event, std::uint8_t side) {
        std::vector<EdgeKey> out;
        for (const ContactPosition& p : graph.events[event].positions)
            if (p.side == side && p.kind == ContactPosition::Kind::Edge)
                if (const EdgeKey* e = p.entity.get_if<EdgeKey>()) out.push_back(*e);
        return out;
    };
    const double t0 = span.curve.interval.start, t1 = span.curve.interval.end;
    for (const SpanRealization& r : span.realizations) {
        const auto* on = r.get_if<SpanRealization::OnFace>();
        if (on == nullptr) continue;
        const std::vector<EdgeKey> at_end = edges_at(span.end, on->side);
        for (const EdgeKey e : edges_at(span.start, on->side)) {
            if (std::find(at_end.begin(), at_end.end(), e) == at_end.end()) continue;
            if (!face_edge_set(model, on->face).contains(e)) continue;
            const Curve& curve = live_edge(model, e).curve;
            bool near = true;
            for (int k = 1; k < kHugSamples && near; ++k) {
                const Point p = span.curve.curve.point_at(t0 + (t1 - t0) * k / kHugSamples);
                near = within(p, curve.closest_point(p), reach);
            }
            if (near) return true;
        }
    }
    return false;
}

}  // namespace

// Along an edge inside a face: both faces at the edge lie on the same side of
// the face (a block resting its edge on another's top, or touching it from
// below), so the two sides of the span on the face meet the other operand
// alike and a cut that ends inside the face would be no cut at all. The
// imprints left out are those on the face and on the faces at the edge, which
// a large model's tolerances may also have the span run across.
bool touches_from_one_side(const Model& model, const IntersectionSpan& span, double tol,
                           std::optional<double> line_length) {
    if (faces_touch_from_one_side(model, span, tol, line_length.value_or(span.curve.length()))) return true;
    const SpanRealization::OnEdge* on_edge = nullptr;
    for (const SpanRealization& r : span.realizations)
        if (const auto* e = r.get_if<SpanRealization::OnEdge>()) {
            if (on_edge != nullptr && on_edge->side != e->side) return false;
            on_edge = e;
        }
    if (on_edge == nullptr) return false;
    const std::uint8_t edge_side = on_edge->side;
    const std::vector<Face> around = Edge::faces(model, live_edge(model, on_edge->edge).dart);
    if (around.size() != 2 || around[0].key == around[1].key) return false;
    const SpanRealization::OnFace* on_face = nullptr;
    IntersectionSpan along = span;
    along.realizations.clear();
    for (const SpanRealization& r : span.realizations) {
        const auto* f = r.get_if<SpanRealization::OnFace>();
        if (f == nullptr) {
            along.realizations.push_back(r);
        } else if (f->side != edge_side) {
            if (on_face != nullptr) return false;
            on_face = f;
        } else if (!(f->face == around[0].key) && !(f->face == around[1].key)) {
            return false;
        }
    }
    if (on_face == nullptr) return false;
    const FaceAttr* face = model.faces().get(on_face->face);
    if (face == nullptr) fault("face should be in the model");
    const double middle = 0.5 * (span.curve.interval.start + span.curve.interval.end);
    const auto uv = face->surface.parameters_of(span.curve.curve.point_at(middle));
    if (!uv) return false;
    const Vector normal = Face{&model, on_face->face, false}.normal_at(uv->x, uv->y);
    double sides[2] = {0.0, 0.0};
    for (std::size_t k = 0; k < 2; ++k) {
        LazyLoopDarts darts(model, around[k].key);
        const auto into = side_into_face(model, along, edge_side, around[k].key, darts, tol);
        if (!into) return false;
        const double length = into->length() * normal.length();
        if (!(length > 0.0)) return false;
        sides[k] = into->dot(normal) / length;
        if (!(std::abs(sides[k]) > kLeavesFaceCosine)) return false;
    }
    return (sides[0] > 0.0) == (sides[1] > 0.0);
}

namespace {

// The (side, face) pairs a span lies inside, in order.
std::vector<std::pair<std::uint8_t, FaceKey>> span_faces(const IntersectionSpan& span) {
    std::vector<std::pair<std::uint8_t, FaceKey>> out;
    for (const SpanRealization& r : span.realizations)
        if (const auto* on = r.get_if<SpanRealization::OnFace>()) out.push_back({on->side, on->face});
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : KeyOrder{}(a.second, b.second);
    });
    return out;
}

// Lists of (side, face) compared entry by entry, faces in KeyOrder.
struct FacesOrder {
    bool operator()(const std::vector<std::pair<std::uint8_t, FaceKey>>& a,
                    const std::vector<std::pair<std::uint8_t, FaceKey>>& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
            return x.first != y.first ? x.first < y.first : KeyOrder{}(x.second, y.second);
        });
    }
};

std::size_t piece_root(std::vector<std::size_t>& parent, std::size_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// For each span, the length of the line it is a piece of: face curves on the
// same faces that meet end to end at an event no other span reaches (where a
// seam of one surface cuts the line) are one line, and a short piece of it
// is judged across by the line's length, as the whole line would be.
std::vector<double> line_lengths(const PairGraph& graph) {
    const std::size_t n = graph.events.size();
    std::vector<std::vector<std::size_t>> at_event(n);
    for (std::size_t si = 0; si < graph.spans.size(); ++si) {
        const IntersectionSpan& s = graph.spans[si];
        if (s.start >= n || s.end >= n) index_out_of_bounds(n, std::max(s.start, s.end));
        at_event[s.start].push_back(si);
        if (s.end != s.start) at_event[s.end].push_back(si);
    }
    std::vector<std::size_t> parent(graph.spans.size());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    auto piece = [&](std::size_t si) {
        const IntersectionSpan& s = graph.spans[si];
        return s.origin == 0 && s.start != s.end;
    };
    for (std::size_t e = 0; e < n; ++e) {
        const auto& here = at_event[e];
        if (graph.events[e].flagged || here.size() != 2 || !piece(here[0]) || !piece(here[1])) continue;
        if (span_faces(graph.spans[here[0]]) != span_faces(graph.spans[here[1]])) continue;
        parent[piece_root(parent, here[0])] = piece_root(parent, here[1]);
    }
    std::vector<double> own(graph.spans.size()), total(graph.spans.size(), 0.0);
    for (std::size_t si = 0; si < graph.spans.size(); ++si) {
        own[si] = graph.spans[si].curve.length();
        total[piece_root(parent, si)] += own[si];
    }
    for (std::size_t si = 0; si < graph.spans.size(); ++si) own[si] = total[piece_root(parent, si)];
    // The lines of one pair of faces are pieces of one section, cut apart
    // where it leaves a face across the other's edges, and are judged across
    // by the longest: a torus sunk a hair into a block's top over two sides
    // leaves a short arc at the corner and a long one round it, and the short
    // arc, stepping no farther than the dip's band is wide, was taken to
    // cross where the long one, stepping over the band, touched.
    absl::btree_map<std::vector<std::pair<std::uint8_t, FaceKey>>, double, FacesOrder> longest;
    std::vector<std::vector<std::pair<std::uint8_t, FaceKey>>> faces(graph.spans.size());
    for (std::size_t si = 0; si < graph.spans.size(); ++si) {
        if (graph.spans[si].origin != 0) continue;
        faces[si] = span_faces(graph.spans[si]);
        if (faces[si].size() != 2) continue;
        double& most = longest[faces[si]];
        most = std::max(most, own[si]);
    }
    for (std::size_t si = 0; si < graph.spans.size(); ++si)
        if (faces[si].size() == 2) own[si] = longest[faces[si]];
    return own;
}

}  // namespace

std::vector<std::optional<bool>> one_sided_spans(const Model& model, const PairGraph& graph, double tol,
                                                 bool closed, std::vector<bool>* sliver) {
    const std::size_t n = graph.events.size();
    std::vector<std::optional<bool>> one_sided(graph.spans.size());
    if (sliver != nullptr) sliver->assign(graph.spans.size(), false);
    std::vector<std::uint64_t> degree(n, 0);
    std::vector<bool> excused(n, false);
    for (std::size_t ei = 0; ei < n; ++ei) excused[ei] = graph.events[ei].flagged;
    const std::vector<double> lengths = line_lengths(graph);
    for (std::size_t si = 0; si < graph.spans.size(); ++si) {
        const IntersectionSpan& s = graph.spans[si];
        if (s.origin == 0) {
            one_sided[si] = touches_from_one_side(model, s, tol, lengths[si]);
            if (*one_sided[si]) continue;
            degree[s.start] += 1;
            degree[s.end] += 1;
        } else if (s.origin != 1) {
            excused[s.start] = true;
            excused[s.end] = true;
        }
    }
    auto open_at = [&](std::uint64_t e) { return !excused[e] && degree[e] % 2 == 1; };
    if (!closed) return one_sided;
    // A face curve that ends on one edge of its face and stays within the
    // probe clearance of it, where nothing but spans that touch from one
    // side meets its ends, belongs to that touch: a torus dipping below that
    // clearance into a block's top crosses the block's sides in arcs that
    // cut off slivers no probe could classify. It is taken to touch and to
    // close no touching loop.
    std::vector<bool> touch_at(n, false);
    for (std::size_t si = 0; si < graph.spans.size(); ++si) {
        const IntersectionSpan& s = graph.spans[si];
        if (s.origin == 0 && *one_sided[si]) touch_at[s.start] = touch_at[s.end] = true;
    }
    std::vector<std::size_t> slivers;
    std::vector<bool> settled(graph.spans.size(), false);
    for (std::size_t si = 0; si < graph.spans.size(); ++si) {
        const IntersectionSpan& s = graph.spans[si];
        if (s.origin != 0 || *one_sided[si] || s.start == s.end) continue;
        if (excused[s.start] || excused[s.end] || degree[s.start] != 1 || degree[s.end] != 1) continue;
        if (!touch_at[s.start] || !touch_at[s.end]) continue;
        if (hugs_face_edge(model, graph, s, kCrossingOffsetPerLinear * tol)) slivers.push_back(si);
    }
    for (const std::size_t si : slivers) {
        one_sided[si] = true;
        settled[si] = true;
        degree[graph.spans[si].start] -= 1;
        degree[graph.spans[si].end] -= 1;
        if (sliver != nullptr) (*sliver)[si] = true;
    }
    // A face's seam or a parameter line cuts one close line into pieces that
    // meet at events no other span reaches: the pieces are turned together,
    // as a chain, when its two far ends are open. At a junction exactly two
    // one-sided pieces meet and nothing else; a chain that closes on itself
    // has no open end to close.
    auto turnable = [&](std::size_t si) {
        const IntersectionSpan& s = graph.spans[si];
        return s.origin == 0 && *one_sided[si] && s.start != s.end && !settled[si];
    };
    std::vector<std::vector<std::size_t>> at_event(n);
    for (std::size_t si = 0; si < graph.spans.size(); ++si)
        if (turnable(si)) {
            at_event[graph.spans[si].start].push_back(si);
            at_event[graph.spans[si].end].push_back(si);
        }
    auto junction = [&](std::uint64_t e) { return !excused[e] && degree[e] == 0 && at_event[e].size() == 2; };
    // The far event of the chain leaving `from` through span `si`, with the
    // chain's spans appended; nothing when the chain comes back to `stop`.
    auto walk = [&](std::size_t si, std::uint64_t from, std::uint64_t stop,
                    std::vector<std::size_t>& chain) -> std::optional<std::uint64_t> {
        for (;;) {
            chain.push_back(si);
            const IntersectionSpan& s = graph.spans[si];
            const std::uint64_t to = s.start == from ? s.end : s.start;
            if (to == stop) return std::nullopt;
            if (!junction(to)) return to;
            si = at_event[to][0] == si ? at_event[to][1] : at_event[to][0];
            from = to;
        }
    };
    // Each pass closes the ends of the chains it turns; a span is turned once.
    std::vector<std::size_t> chain;
    for (bool turned = true; turned;) {
        turned = false;
        for (std::size_t si = 0; si < graph.spans.size(); ++si) {
            if (!turnable(si)) continue;
            const IntersectionSpan& s = graph.spans[si];
            chain.clear();
            const auto back = walk(si, s.end, s.end, chain);
            if (!back) continue;
            chain.erase(chain.begin());
            const auto ahead = walk(si, s.start, *back, chain);
            if (!ahead) continue;
            // An excused end needs no partner: a chain from one that closes
            // an open end opens none. Two walls dipping a few dozen
            // tolerances into each other on one base plane cross along two
            // lines from the bases' shared rims to the lens of an arc on the
            // upper cap; taken for touches, they left the arc's ends open.
            const bool closes = (open_at(*back) && (open_at(*ahead) || excused[*ahead])) ||
                                (open_at(*ahead) && excused[*back]);
            if (!closes) continue;
            for (const std::size_t k : chain) {
                one_sided[k] = false;
                for (const std::uint64_t e : {graph.spans[k].start, graph.spans[k].end}) {
                    degree[e] += 1;
                    auto& list = at_event[e];
                    list.erase(std::remove(list.begin(), list.end(), k), list.end());
                }
            }
            turned = true;
        }
    }
    return one_sided;
}

namespace {

// Whether the span runs along an edge of the face on the face's own side: an
// imprint of it there would only retrace the face's boundary. The contact
// stage drops most such curves; far from the origin the plane of a large
// model's face may put one a little off its edge's pcurve, and it comes
// this far.
bool runs_along_own_edge(const IntersectionSpan& span, std::uint8_t side, const absl::flat_hash_set<EdgeKey>& edges) {
    return std::any_of(span.realizations.begin(), span.realizations.end(), [&](const SpanRealization& r) {
        const auto* e = r.get_if<SpanRealization::OnEdge>();
        return e != nullptr && e->side == side && edges.contains(e->edge);
    });
}

// Whether the span lies on a closed loop of spans that all touch from one
// side: the loop of a sphere sitting in a cylinder of its radius, whole or cut
// where it runs through a pole. Such a loop parts its faces, and the pieces
// on either side may belong to different results. The spans joined to it by
// their ends are gathered, and those with a loose end pruned until none is
// left; what stays is on a loop.
bool on_touching_loop(const std::vector<IntersectionSpan>& spans, IntersectionSpanId start,
                      const absl::flat_hash_map<std::uint64_t, std::vector<IntersectionSpanId>>& at_event,
                      const std::function<bool(IntersectionSpanId)>& touches) {
    if (spans[start].start == spans[start].end) return true;
    absl::flat_hash_set<IntersectionSpanId> group{start};
    std::vector<IntersectionSpanId> stack{start};
    while (!stack.empty()) {
        const IntersectionSpan& s = spans[stack.back()];
        stack.pop_back();
        for (const std::uint64_t event : {s.start, s.end}) {
            const auto found = at_event.find(event);
            if (found == at_event.end()) continue;
            for (const IntersectionSpanId next : found->second)
                if (!group.contains(next) && touches(next)) {
                    group.insert(next);
                    stack.push_back(next);
                }
        }
    }
    for (bool pruned = true; pruned && group.contains(start);) {
        pruned = false;
        absl::flat_hash_map<std::uint64_t, std::size_t> degree;
        for (const IntersectionSpanId id : group) {
            ++degree[spans[id].start];
            ++degree[spans[id].end];
        }
        for (auto it = group.begin(); it != group.end();) {
            const IntersectionSpan& s = spans[*it];
            if (degree[s.start] < 2 || degree[s.end] < 2) {
                group.erase(it++);
                pruned = true;
            } else {
                ++it;
            }
        }
    }
    return group.contains(start);
}

// Leaves out every face imprint all of whose pieces run along spans that
// touch their face from one side, off any loop of such spans, or retrace the
// face's own boundary.
void drop_redundant_imprints(const Model& model, PairIntersection& pair, double tol) {
    std::vector<bool> sliver;
    std::vector<std::optional<bool>> touching =
        one_sided_spans(model, pair.graph, tol, pair.first_operand.is<SolidKey>(), &sliver);
    // A sliver's span is left out, and closes no loop of touching spans.
    const std::function<bool(IntersectionSpanId)> touches = [&](IntersectionSpanId s) {
        if (sliver[s]) return false;
        if (!touching[s]) touching[s] = touches_from_one_side(model, pair.graph.spans[s], tol);
        return *touching[s];
    };
    std::optional<absl::flat_hash_map<std::uint64_t, std::vector<IntersectionSpanId>>> at_event;
    std::vector<std::optional<bool>> looped(pair.graph.spans.size());
    auto redundant_touch = [&](IntersectionSpanId s) {
        if (sliver[s]) return true;
        if (!touches(s)) return false;
        if (!looped[s]) {
            if (!at_event) {
                at_event.emplace();
                for (IntersectionSpanId k = 0; k < pair.graph.spans.size(); ++k) {
                    (*at_event)[pair.graph.spans[k].start].push_back(k);
                    if (pair.graph.spans[k].end != pair.graph.spans[k].start)
                        (*at_event)[pair.graph.spans[k].end].push_back(k);
                }
            }
            looped[s] = on_touching_loop(pair.graph.spans, s, *at_event, touches);
        }
        return !*looped[s];
    };
    for (auto it = pair.span_imprints.begin(); it != pair.span_imprints.end();) {
        std::optional<absl::flat_hash_set<EdgeKey>> edges;
        std::erase_if(it->second, [&](const SpanImprint& r) {
            return !r.pieces.empty() && std::all_of(r.pieces.begin(), r.pieces.end(), [&](const SpanPiece& p) {
                if (p.span >= pair.graph.spans.size()) return false;
                if (redundant_touch(p.span)) return true;
                const IntersectionSpan& span = pair.graph.spans[p.span];
                // The face's loops are walked only for a span along an edge
                // of its own side: a plate with many holes is not walked for
                // each pin's circle.
                const bool along_an_edge =
                    std::any_of(span.realizations.begin(), span.realizations.end(), [&](const SpanRealization& x) {
                        const auto* e = x.get_if<SpanRealization::OnEdge>();
                        return e != nullptr && e->side == r.side;
                    });
                if (!along_an_edge) return false;
                if (!edges) edges = face_edge_set(model, it->first);
                return runs_along_own_edge(span, r.side, *edges);
            });
        });
        if (it->second.empty()) pair.span_imprints.erase(it++);
        else ++it;
    }
}

// The new edge of a split, or nothing when the split only gave a closed edge
// its first vertex.
std::optional<EdgeKey> new_edge_of(const EdgeSplitOutcome& outcome) {
    if (const auto* s = outcome.get_if<EdgeSplitOutcome::Separated>()) return s->new_edge;
    return std::nullopt;
}

// The key of the first face Edge::faces lists for the dart, if any. The faces
// around an edge are met from the dart itself first, so when the dart's own
// 2-cell names a face that face is the first: one walk of the cell finds it,
// where listing every face with its orientation walks the cell of a large
// face several times over. A face the cuts met lately whose kept loop holds
// the dart names the cell without a walk of it.
std::optional<FaceKey> first_face_of_edge(const Model& model, Dart dart, ChordLayouts* layouts) {
    std::optional<FaceKey> key = kept_loop_face(layouts, model, dart);
#ifndef NDEBUG
    if (key && key != model.face_key_of_cell(model.topology().cell_representative(dart, Dim::Two))) {
        fault("a kept loop's face should be the one the dart's cell names");
    }
#endif
    if (!key) key = model.face_key_of_cell(model.topology().cell_representative(dart, Dim::Two));
    if (key) {
        note_cut_face(layouts, *key);
        if (!model.faces().contains(*key)) fault("face key should be in map");
    } else if (const std::vector<Face> faces = Edge::faces(model, dart); !faces.empty()) {
        key = faces.front().key;
    }
#ifndef NDEBUG
    const std::vector<Face> listed = Edge::faces(model, dart);
    if (listed.empty() ? key.has_value() : key != listed.front().key) {
        fault("an edge's first face should be the first Edge::faces lists");
    }
#endif
    return key;
}

// `lin` is the pair's distance tolerance: a section edge's curve and pcurves
// were fitted to it, each on its own, and part by that much.
std::expected<std::optional<EdgeKey>, BooleanError> split_on_first_face(Model& model, EdgeKey edge, double fraction,
                                                                         double lin, ChordLayouts* layouts) {
    const EdgeAttr& attr = live_edge(model, edge);
    const std::optional<FaceKey> face = first_face_of_edge(model, attr.dart, layouts);
    if (!face) fault("a section edge should bound a face");
    note_edge_cut(layouts, model, edge);
    auto split = split_face_boundary_edge(model, *face, edge, fraction, {}, std::nullopt, lin);
    if (!split) return std::unexpected(BooleanError{BooleanError::FaceBoundarySplitFailed{split.error()}});
    return new_edge_of(*split);
}

// Step 4: each operand edge cut at the kept event points that lie on it.
std::expected<std::vector<EdgeKey>, BooleanError> split_operand_edge(Model& model, EdgeKey e0,
                                                                     std::vector<Point> points, double lin,
                                                                     double par, ChordLayouts* layouts) {
    const EdgeAttr* first = model.edges().get(e0);
    if (first == nullptr)
        return std::unexpected(BooleanError{BooleanError::UnregisteredEntity{EntityKey(e0)}});
    std::vector<EdgeKey> pieces{e0};
    if (points.empty()) return pieces;
    {
        const Interval i = model.edge_interval(e0, first->dart);
        const double lo = std::min(i.start, i.end), hi = std::max(i.start, i.end);
        const Curve& c = first->curve;
        std::vector<std::pair<double, Point>> keyed;
        keyed.reserve(points.size());
        for (const Point& p : points) keyed.push_back({into_range(c, c.parameter_of(p), lo, hi), p});
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return std::strong_order(a.first, b.first) < 0;
        });
        points.clear();
        for (const auto& [t, p] : keyed)
            if (points.empty() || points.back().distance_squared_to(p) > lin * lin) points.push_back(p);
    }
    for (const Point& p : points) {
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const EdgeKey e = pieces[k];
            const EdgeAttr& attr = live_edge(model, e);
            const Interval i = model.edge_interval(e, attr.dart);
            const double lo = std::min(i.start, i.end), hi = std::max(i.start, i.end);
            const double t = into_range(attr.curve, attr.curve.parameter_of(p), lo, hi);
            if (t < lo - par || t > hi + par) continue;
            const Point q = attr.curve.point_at(t);
            bool on_vertex = false;
            for (const Vertex& v : Edge::vertices(model, attr.dart)) {
                const VertexAttr* va = model.vertices().get(v.key);
                if (va == nullptr) fault("vertex key should be in map");
                if (within(va->point, q, lin)) on_vertex = true;
            }
            if (on_vertex) continue;
            const double t0 = i.start, t1 = i.end;
            const double tp = into_range(attr.curve, attr.curve.parameter_of(p), std::min(t0, t1), std::max(t0, t1));
            const double f = t1 - t0 == 0.0 ? 0.0 : (tp - t0) / (t1 - t0);
            std::optional<EdgeKey> made;
            if (const std::optional<FaceKey> face = first_face_of_edge(model, attr.dart, layouts)) {
                // The face's kept loop names its use of an edge on its free
                // border, which the cut would otherwise find by walking the face.
                // Its chain's smallest dart gives the loop's profile without a
                // walk of the chain.
                std::optional<Dart> chain_key;
                const std::optional<Edge> use = kept_loop_use(layouts, model, *face, e, &chain_key);
                note_edge_cut(layouts, model, e);
                auto split = split_face_boundary_edge(model, *face, e, f,
                                                      use ? std::span<const Edge>(&*use, 1) : std::span<const Edge>(),
                                                      chain_key, lin);
                if (!split) return std::unexpected(BooleanError{BooleanError::FaceBoundarySplitFailed{split.error()}});
                made = new_edge_of(*split);
            } else {
                note_edge_cut(layouts, model, e);
                auto split = split_edge_at_fraction(model, e, f);
                if (!split) return std::unexpected(BooleanError{BooleanError::EdgeSplitFailed{split.error()}});
                made = new_edge_of(*split);
            }
            if (made) pieces.push_back(*made);
            break;
        }
    }
    return pieces;
}

struct SectionRecord {
    IntersectionSpanId span;
    double fraction;
    EdgeKey edge;
};

// The length of the polyline through nine points of the imprint's curve.
double imprint_length(const Imprint& imprint) {
    double length = 0.0;
    const double t0 = imprint.interval.start, t1 = imprint.interval.end;
    Point last = imprint.curve.point_at(t0);
    for (int k = 1; k <= 8; ++k) {
        const Point next = imprint.curve.point_at(t0 + k * 0.125 * (t1 - t0));
        length += last.distance_to(next);
        last = next;
    }
    return std::isfinite(length) ? length : 0.0;
}

// Step 7.3: one section of an imprinted face cut at the canonical spans'
// junctions, each sub-range attributed to the piece it lies in.
std::expected<std::vector<SectionRecord>, BooleanError> split_section(Model& model, const SpanImprint& record,
                                                                      const ImprintedEdge& section, double lin,
                                                                      double par, ChordLayouts* layouts) {
    const double a = section.from, b = section.to;
    // The fractions compared here are of the imprint's length: its ends and
    // the canonical span's, which merged events may have moved by up to the
    // linear tolerance, differ by that much of the length. A short imprint
    // of a large model (a corner's sliver at 1e4) differs by far more than
    // the parameter tolerance, and its ends would be cut off as pieces of
    // no span.
    par = std::max(par, lin / std::max(imprint_length(record.imprint), lin));
    const double lo = std::min(a, b), hi = std::max(a, b);
    std::vector<double> xs{a, b};
    for (const SpanPiece& p : record.pieces)
        for (double x : {p.start, p.end})
            if (x > lo + par && x < hi - par) xs.push_back(x);
    std::sort(xs.begin(), xs.end(), [](double x, double y) { return std::strong_order(x, y) < 0; });
    std::vector<double> kept;
    for (double x : xs)
        if (kept.empty() || !(std::abs(x - kept.back()) <= par)) kept.push_back(x);
    if (a > b) std::reverse(kept.begin(), kept.end());

    std::vector<SectionRecord> out;
    EdgeKey c = section.edge;
    const Imprint& im = record.imprint;
    for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
        EdgeKey next = c;
        if (k + 2 < kept.size()) {
            const Point q = im.curve.point_at(im.interval.start + kept[k + 1] * (im.interval.end - im.interval.start));
            const EdgeAttr& attr = live_edge(model, c);
            const TrimmedCurve tc = model.edge_trimmed_curve(c, attr.dart);
            const double c0 = tc.interval.start, d = tc.interval.end - tc.interval.start;
            const double t = tc.curve.parameter_of(q);
            double fraction = 0.0;
            if (d != 0.0) {
                if (is_periodic_curve(tc.curve)) {
                    const double n = std::round((c0 + d * 0.5 - t) / kFullTurn);
                    fraction = (t + kFullTurn * n - c0) / d;
                } else {
                    fraction = (t - c0) / d;
                }
            }
            auto made = split_on_first_face(model, c, fraction, lin, layouts);
            if (!made) return std::unexpected(made.error());
            if (*made) next = **made;
        }
        const double mid = kept[k] + (kept[k + 1] - kept[k]) * 0.5;
        const SpanPiece* piece = nullptr;
        for (const SpanPiece& p : record.pieces)
            if (std::min(p.start, p.end) - par <= mid && mid <= std::max(p.start, p.end) + par) {
                piece = &p;
                break;
            }
        if (piece == nullptr)
            return std::unexpected(BooleanError{BooleanError::UnattributedImprintSection{record.span}});
        const double width = piece->end - piece->start;
        double u = width == 0.0 ? 0.0 : (kept[k] - piece->start) / width;
        double v = width == 0.0 ? 0.0 : (kept[k + 1] - piece->start) / width;
        if (piece->reversed) {
            u = 1.0 - u;
            v = 1.0 - v;
        }
        out.push_back({piece->span, std::isnan(v) ? u : std::min(u, v), c});
        c = next;
    }
    return out;
}

template <typename K>
std::vector<K> sorted_unique(std::vector<K> keys, auto order) {
    std::sort(keys.begin(), keys.end(), order);
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

std::vector<std::pair<double, EdgeKey>>& side_list(RawSpanEdges& raw, IntersectionSpanId span, std::uint8_t side) {
    auto& entry = raw[span];
    return side == 0 ? entry.first : entry.second;
}

}  // namespace

std::expected<void, BooleanError> check_operand_current(const Model& model, const EntityKey& operand) {
    // The rebuild fails only on an unregistered reference: asking that alone
    // spares a walk of the whole operand on every pair.
    if (boolean_operand_is_registered(model, operand)) return {};
    return std::unexpected(BooleanError{BooleanError::StaleSplitPlan{operand}});
}

SpanEdgeMap sort_span_edge_lists(RawSpanEdges raw) {
    SpanEdgeMap out;
    out.reserve(raw.size());
    auto finish = [](std::vector<std::pair<double, EdgeKey>>& list) {
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            if (auto c = std::strong_order(a.first, b.first); c != 0) return c < 0;
            return PackedKeyOrder{}(a.second, b.second);
        });
        std::vector<EdgeKey> edges;
        edges.reserve(list.size());
        for (const auto& [f, e] : list)
            if (edges.empty() || edges.back() != e) edges.push_back(e);
        return edges;
    };
    for (auto& [span, lists] : raw) out.emplace(span, std::pair{finish(lists.first), finish(lists.second)});
    return out;
}

namespace {

// The imprint of one pair. With `whole` plans every key of both operands is
// in them, as the stage hands them back; without, only the edges and faces
// the pair split or cut (each with its pieces, the key itself first kept):
// an arrangement that refines its stored plans pair after pair needs no more,
// and a pair that touches a few faces of a large operand then costs what it
// changes.
std::expected<ImprintOutcome, BooleanError> imprint_pair(Model& model, PairIntersection pair, bool whole,
                                                          ChordLayouts* layouts = nullptr) {
    if (auto ok = check_operand_current(model, pair.first_operand); !ok) return std::unexpected(ok.error());
    if (auto ok = check_operand_current(model, pair.second_operand); !ok) return std::unexpected(ok.error());

    const double lin = pair.settings.intersection.distance_tolerance;
    const double par = pair.settings.intersection.parameter_tolerance;
    const PairGraph& graph = pair.graph;
    drop_redundant_imprints(model, pair, lin);

    // Event points per operand edge: kept for an unflagged event, or where a
    // span that is no marked face curve ends on the event along this edge.
    absl::flat_hash_map<EdgeKey, std::vector<Point>> event_points;
    for (std::size_t ei = 0; ei < graph.events.size(); ++ei) {
        const IntersectionEvent& event = graph.events[ei];
        for (const ContactPosition& pos : event.positions) {
            const EdgeKey* edge = pos.entity.get_if<EdgeKey>();
            if (edge == nullptr) continue;
            bool keep = !event.flagged;
            for (std::size_t si = 0; !keep && si < graph.spans.size(); ++si) {
                const IntersectionSpan& s = graph.spans[si];
                if (s.origin == 1 || (s.start != ei && s.end != ei)) continue;
                for (const SpanRealization& r : s.realizations)
                    if (const auto* on = r.get_if<SpanRealization::OnEdge>(); on && on->edge == *edge) keep = true;
            }
            if (keep) event_points[*edge].push_back(event.point);
        }
    }

    // Which operands list the keys the changes-only imprint asks about (the
    // edges with event points or spans along them, the faces with imprints):
    // an edge or face that neither operand lists is never split or cut, as in
    // the whole one. Only those keys are held, so that a pair costs what it
    // touches rather than the size of a large operand's lists.
    constexpr std::uint8_t kFirst = 1, kSecond = 2;
    absl::flat_hash_map<EdgeKey, std::uint8_t> edge_lists;
    absl::flat_hash_map<FaceKey, std::uint8_t> face_lists;
    std::vector<EdgeKey> dead_edges;
    if (!whole) {
        for (const auto& [e, points] : event_points) edge_lists.try_emplace(e, 0);
        for (const IntersectionSpan& s : graph.spans)
            for (const SpanRealization& r : s.realizations)
                if (const auto* on = r.get_if<SpanRealization::OnEdge>()) edge_lists.try_emplace(on->edge, 0);
        for (const auto& [f, list] : pair.span_imprints)
            if (!list.empty()) face_lists.try_emplace(f, 0);
        const auto mark = [](auto& lists, const auto& keys, std::uint8_t bit) {
            if (lists.empty()) return;
            for (const auto& k : keys)
                if (const auto it = lists.find(k); it != lists.end()) it->second |= bit;
        };
        for (const auto& [listed, bit] : {std::pair{&pair.first_entities.edges, kFirst},
                                          std::pair{&pair.second_entities.edges, kSecond}}) {
            mark(edge_lists, *listed, bit);
            // A listed edge that is not live fails below as in the whole imprint.
            for (EdgeKey e : *listed) {
                if (model.edges().contains(e)) continue;
                dead_edges.push_back(e);
                edge_lists[e] |= bit;
            }
        }
        mark(face_lists, pair.first_entities.faces, kFirst);
        mark(face_lists, pair.second_entities.faces, kSecond);
    }
    const auto lists_of = [](const auto& lists, const auto& key) -> std::uint8_t {
        const auto it = lists.find(key);
        return it == lists.end() ? 0 : it->second;
    };
    auto listed_edge = [&](EdgeKey e) { return lists_of(edge_lists, e) != 0; };
    auto listed_face = [&](FaceKey f) { return lists_of(face_lists, f) != 0; };

    EdgeSplits edge_splits;
    {
        // An edge with no event point on it comes back whole: only the whole
        // plans list it. The edges are split in key order either way, so the
        // new edges take the same keys.
        std::vector<EdgeKey> edges;
        if (whole) {
            edges = pair.first_entities.edges;
            edges.insert(edges.end(), pair.second_entities.edges.begin(), pair.second_entities.edges.end());
        } else {
            edges.reserve(event_points.size());
            for (const auto& [e, points] : event_points)
                if (listed_edge(e)) edges.push_back(e);
            edges.insert(edges.end(), dead_edges.begin(), dead_edges.end());
        }
        for (EdgeKey e0 : sorted_unique(std::move(edges), KeyOrder{})) {
            std::vector<Point> points;
            if (auto it = event_points.find(e0); it != event_points.end()) points = std::move(it->second);
            auto pieces = split_operand_edge(model, e0, std::move(points), lin, par, layouts);
            if (!pieces) return std::unexpected(pieces.error());
            edge_splits.insert_or_assign(e0, std::move(*pieces));
        }
    }

    RawSpanEdges raw;
    {
        std::vector<std::tuple<IntersectionSpanId, std::uint8_t, EdgeKey>> along;
        for (std::size_t si = 0; si < graph.spans.size(); ++si) {
            const IntersectionSpan& s = graph.spans[si];
            const Point start = s.curve.curve.point_at(s.curve.interval.start);
            const Point end = s.curve.curve.point_at(s.curve.interval.end);
            for (const SpanRealization& r : s.realizations) {
                const auto* on = r.get_if<SpanRealization::OnEdge>();
                if (on == nullptr) continue;
                std::span<const EdgeKey> pieces;
                if (auto it = edge_splits.find(on->edge); it != edge_splits.end()) {
                    pieces = it->second;
                } else if (!whole && listed_edge(on->edge)) {
                    // An edge the changes-only imprint did not split.
                    pieces = std::span<const EdgeKey>(&on->edge, 1);
                } else {
                    continue;
                }
                // Pieces of one closed edge may share both ends (a circle cut
                // at two points): the span runs along the one that holds its
                // middle as well. The first piece with its ends is taken when
                // no such piece is found.
                const Point middle = s.curve.curve.point_at(0.5 * (s.curve.interval.start + s.curve.interval.end));
                std::optional<EdgeKey> found, first_by_ends;
                for (EdgeKey piece : pieces) {
                    const EdgeAttr& attr = live_edge(model, piece);
                    const auto ends = end_points(model, attr);
                    if (!ends) continue;
                    const auto& [a, b] = *ends;
                    if (!((within(a, start, lin) && within(b, end, lin)) ||
                          (within(a, end, lin) && within(b, start, lin))))
                        continue;
                    if (!first_by_ends) first_by_ends = piece;
                    if (model.edge_trimmed_curve(piece, attr.dart).contains_point(middle, lin)) {
                        found = piece;
                        break;
                    }
                }
                if (!found) found = first_by_ends;
                if (found) along.emplace_back(si, on->side, *found);
            }
        }
        for (const auto& [span, side, piece] : along) side_list(raw, span, side).emplace_back(0.0, piece);
    }

    FaceSplits face_splits;
    {
        std::vector<FaceKey> faces;
        if (whole) {
            faces = pair.first_entities.faces;
            faces.insert(faces.end(), pair.second_entities.faces.begin(), pair.second_entities.faces.end());
        } else {
            faces.reserve(pair.span_imprints.size());
            for (const auto& [f, list] : pair.span_imprints)
                if (!list.empty() && listed_face(f)) faces.push_back(f);
        }
        for (FaceKey f : sorted_unique(std::move(faces), KeyOrder{})) {
            std::vector<FaceKey> pieces{f};
            auto listed = pair.span_imprints.find(f);
            // A face with nothing to imprint comes back as it is: skip the walk.
            if (listed == pair.span_imprints.end() || listed->second.empty()) {
                face_splits.insert_or_assign(f, std::move(pieces));
                continue;
            }
            std::vector<SpanImprint> records;
            records.reserve(listed->second.size());
            std::vector<Imprint> imprints;
            imprints.reserve(listed->second.size());
            for (const SpanImprint& r : listed->second) {
                records.push_back({r.imprint.to_owned(), r.pieces, r.span, r.side, r.reversed});
                imprints.push_back(records.back().imprint.to_owned());
            }
            if (!model.faces().contains(f)) fault("face should be in the model");
            land_ends_on_corners(Face{&model, f, false}, imprints, lin);
            auto placed = imprint_face_in_rounds(model, f, imprints, layouts, lin, par);
            if (!placed) return std::unexpected(BooleanError{BooleanError::FaceImprintFailed{placed.error()}});
            for (const PlacedSection& section : *placed) {
                for (const ImprintedEdge& e : section.edges) {
                    if (e.imprint >= records.size()) index_out_of_bounds(records.size(), e.imprint);
                    const SpanImprint& r = records[e.imprint];
                    auto recs = split_section(model, r, e, lin, par, layouts);
                    if (!recs) return std::unexpected(recs.error());
                    for (const SectionRecord& rec : *recs)
                        side_list(raw, rec.span, r.side).emplace_back(rec.fraction, rec.edge);
                }
                if (!section.face.is_null()) pieces.push_back(section.face);
                if (!section.new_face.is_null()) pieces.push_back(section.new_face);
            }
            std::sort(pieces.begin(), pieces.end(), [](FaceKey a, FaceKey b) {
                if (a.version() != b.version()) return a.version() < b.version();
                return a.index() < b.index();
            });
            pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
            face_splits.insert_or_assign(f, std::move(pieces));
        }
    }

    ImprintOutcome out{std::move(pair.graph), std::move(pair.report), {}, {}, {}, pair.first_operand,
                       pair.second_operand};
    if (whole) {
        out.first_plan = build_split_plan(pair.first_entities, edge_splits, face_splits);
        out.second_plan = build_split_plan(pair.second_entities, edge_splits, face_splits);
    } else {
        for (auto& [e, pieces] : edge_splits) {
            const std::uint8_t lists = lists_of(edge_lists, e);
            if (lists & kFirst) out.first_plan.edges.insert_or_assign(e, pieces);
            if (lists & kSecond) out.second_plan.edges.insert_or_assign(e, pieces);
        }
        for (auto& [f, pieces] : face_splits) {
            const std::uint8_t lists = lists_of(face_lists, f);
            if (lists & kFirst) out.first_plan.faces.insert_or_assign(f, pieces);
            if (lists & kSecond) out.second_plan.faces.insert_or_assign(f, pieces);
        }
    }
    out.span_edges = sort_span_edge_lists(std::move(raw));
    return out;
}

}  // namespace

std::expected<ImprintOutcome, BooleanError> imprint_intersection(Model& model, PairIntersection pair) {
    return imprint_pair(model, std::move(pair), true);
}

std::expected<ImprintOutcome, BooleanError> imprint_intersection_changes(Model& model, PairIntersection pair,
                                                                         ChordLayouts* layouts) {
    // The arrangement edits its operands only through the imprints of its
    // pairs, each cut of which is told to the layouts.
    if (layouts != nullptr) layouts->keep_whole_loops();
    return imprint_pair(model, std::move(pair), false, layouts);
}

}  // namespace tolm
