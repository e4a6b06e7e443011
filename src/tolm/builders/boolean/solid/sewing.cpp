/*
 * Joins the kept face pieces of a boolean along the spans where the operands cross, then heals the
 * joined solid. For a span, the edges with one kept face are collected on both sides, paired by
 * their geometry, and marked consumed so that a later span passes over them. Sewing takes the
 * pairs in three steps: split closed edges that lack a vertex, sample both edges and work out how
 * they line up, then change the topology and merge the edge and vertex records. Sampling must
 * follow the splits and precede the first sewing. The merge maps lead from a removed key to its
 * survivor, and healing afterwards brings the arrangement's key lists in line with the model.
 */
#include "tolm/builders/boolean/solid/sewing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/faces_around_cells.h"
#include "tolm/builders/boolean/slits.h"
#include "tolm/builders/edges/operations.h"
#include "tolm/healing/healing.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/model/dart_index.h"
#include "tolm/model/model.h"
#include "tolm/model/transaction.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

namespace tolm {

namespace {

const EdgeAttr& edge_record(const Model& model, EdgeKey key) {
    const EdgeAttr* attr = model.edges().get(key);
    if (attr == nullptr) fault("edge should be in the model");
    return *attr;
}

// Compares squares, so no root is taken; the bound is inclusive, and equal points are near even at
// a tolerance of zero.
bool near(const Point& a, const Point& b, double tol) { return a.distance_squared_to(b) <= tol * tol; }

// The ends come from the curve and its interval rather than from vertices, so a closed edge
// without a vertex has them too: two points that coincide.
std::pair<Point, Point> trimmed_ends(const Model& model, EdgeKey key) {
    const TrimmedCurve tc = model.edge_trimmed_curve(key, edge_record(model, key).dart);
    return {tc.curve.point_at(tc.interval.start), tc.curve.point_at(tc.interval.end)};
}

// The vertex the dart index registers for the dart's vertex cell.
VertexKey registered_vertex(const Model& model, Dart dart) {
    // The lookup goes through the representative of the dart's vertex cell, so whichever dart of
    // the corner is given, the same key comes back.
    const auto key = model.dart_index().vertex(model.topology().cell_representative(dart, Dim::Zero));
    if (!key) fault("a marked edge has a corner");
    return *key;
}

// Follows removed keys to the last survivor: with c to b and b to a in the map, c gives a, and a
// key the map lacks gives itself. The walk ends only if the map has no cycle, which apply_sewing
// keeps by linking two different chain ends.
template <typename K>
K chain_end(const absl::flat_hash_map<K, K>& merges, K key) {
    for (auto it = merges.find(key); it != merges.end(); it = merges.find(key)) key = it->second;
    return key;
}

bool live_edge_view(const Model& model, EdgeKey e) { return model.edges().get(e) != nullptr; }

}  // namespace

// The edges of one side that still border exactly one kept face, each with that face. An edge
// between two kept pieces is already joined, and one with no kept face has nothing to sew; both
// are left out, as are consumed edges and keys no longer in the model. The order of `side` is
// kept.
std::vector<std::pair<EdgeKey, FaceKey>> kept_boundary_edges(const Model& model, std::span<const EdgeKey> side,
                                                             const absl::flat_hash_set<FaceKey>& kept,
                                                             const absl::flat_hash_set<EdgeKey>& consumed,
                                                             FacesAroundCells* around) {
    std::vector<std::pair<EdgeKey, FaceKey>> out;
    for (EdgeKey e : side) {
        if (consumed.contains(e)) continue;
        const EdgeAttr* attr = model.edges().get(e);
        if (attr == nullptr) continue;
        std::optional<FaceKey> face;
        bool twice = false;
        std::vector<FaceKey> faces;
        // The caller's `around` answers when there is one; otherwise the faces are walked from the
        // edge's dart. The test below is the same for both.
        if (around != nullptr) {
            faces = around->around(attr->dart, Dim::One);
        } else {
            for (const Face& f : Edge::faces(model, attr->dart)) faces.push_back(f.key);
        }
        for (FaceKey f : faces) {
            if (!kept.contains(f)) continue;
            // A second kept entry rules the edge out even if it repeats the same face, since the
            // keys are not compared.
            if (face) twice = true;
            else face = f;
        }
        if (face && !twice) out.push_back({e, *face});
    }
    return out;
}

// Gives an index into `candidates`, not a key, so that the caller can take the partner out of its
// list. Nothing is returned when no candidate fits, or when several fit and the midpoint does not
// single one out.
std::optional<std::size_t> find_partner_edge(const Model& model, EdgeKey edge,
                                             std::span<const std::pair<EdgeKey, FaceKey>> candidates, double tol) {
    const TrimmedCurve tc = model.edge_trimmed_curve(edge, edge_record(model, edge).dart);
    const Point s = tc.curve.point_at(tc.interval.start);
    const Point e = tc.curve.point_at(tc.interval.end);
    const bool closed = near(s, e, tol);
    std::vector<std::size_t> retained;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const auto [c0, c1] = trimmed_ends(model, candidates[k].first);
        // An open edge may match either way round, as the two sides can run in opposite
        // directions. For a closed edge this step asks only that the candidate be closed too;
        // where the two start is compared in prepare_sewing.
        const bool keep = closed ? near(c0, c1, tol)
                                 : ((near(c0, s, tol) && near(c1, e, tol)) || (near(c0, e, tol) && near(c1, s, tol)));
        if (keep) retained.push_back(k);
    }
    if (retained.empty()) return std::nullopt;
    if (retained.size() == 1) return retained.front();
    // Shared ends do not settle it when several candidates have them: two half circles on one
    // diameter have the same ends, and only the one on this edge's side passes through its
    // midpoint.
    const Point mid = tc.curve.point_at(tc.interval.start + 0.5 * (tc.interval.end - tc.interval.start));
    std::optional<std::size_t> found;
    for (std::size_t k : retained) {
        const EdgeKey c = candidates[k].first;
        if (!model.edge_trimmed_curve(c, edge_record(model, c).dart).contains_point(mid, tol)) continue;
        // Two candidates through the midpoint leave the choice open, so neither is taken.
        if (found) return std::nullopt;
        found = k;
    }
    return found;
}

namespace {

// The first view of each edge in the face's loops, in loop order: one walk
// of a face's loops serves the samples of all its edges (a plate with many
// holes has an edge to sew on every one).
using FirstEdgeViews = absl::flat_hash_map<EdgeKey, Edge>;

FirstEdgeViews first_edge_views(const Model& model, FaceKey face_key) {
    if (model.faces().get(face_key) == nullptr) fault("face should be in the model");
    const Face face = Face::from_key(model, face_key);
    FirstEdgeViews views;
    for (const BoundaryCycle& cycle : face.loops())
        for (const Edge& view : Loop::edges(cycle)) views.try_emplace(view.key, view);
    return views;
}

// Reads the edge as this face sees it: the curve is taken for the view's dart, and the points and
// vertices are all read from that same dart. Nothing is returned when the edge is not in the
// face's loops.
std::optional<EdgeSample> sample_edge_view(const Model& model, EdgeKey edge, const FirstEdgeViews& views) {
    const auto found = views.find(edge);
    if (found == views.end()) return std::nullopt;
    const Edge& view = found->second;
    EdgeSample s;
    s.dart = view.dart;
    const TrimmedCurve tc = model.edge_trimmed_curve(edge, view.dart);
    const double t0 = tc.interval.start, t1 = tc.interval.end;
    s.start = tc.curve.point_at(t0);
    s.end = tc.curve.point_at(t1);
    // The quarter point tells the direction of a closed curve where the midpoint could not: on a
    // circle run both ways from one start, the quarter points lie at 90 and 270 degrees, but both
    // midpoints at 180.
    s.quarter = tc.curve.point_at(t0 + 0.25 * (t1 - t0));
    switch (view.ends) {
        case EdgeEnds::Bounded: {
            const auto [a, b] = Edge::end_vertices(model, view.dart);
            s.start_vertex = a.key;
            s.end_vertex = b.key;
            break;
        }
        case EdgeEnds::OneVertex:
            // Both ends name the one vertex, so apply_sewing meets the same pair of vertices twice
            // and skips the second.
            s.start_vertex = s.end_vertex = registered_vertex(model, view.dart);
            break;
        case EdgeEnds::NoVertex: break;
    }
    return s;
}

// The faces' first edge views, each face walked once while the model stays
// as it is.
class FaceEdgeViews {
public:
    // Keeps a reference to the model and never refreshes a walked face, so an object must be made
    // after the last split and dropped once the model changes.
    explicit FaceEdgeViews(const Model& model) : model_(model) {}
    std::optional<EdgeSample> sample(EdgeKey edge, FaceKey face) {
        auto [at, fresh] = faces_.try_emplace(face);
        if (fresh) at->second = first_edge_views(model_, face);
        return sample_edge_view(model_, edge, at->second);
    }

private:
    const Model& model_;
    absl::flat_hash_map<FaceKey, FirstEdgeViews> faces_;
};

}  // namespace

// Walks the whole face for a single edge; FaceEdgeViews spares that walk when several edges of one
// face are sampled.
std::optional<EdgeSample> sample_edge_in_face(const Model& model, EdgeKey edge, FaceKey face_key) {
    return sample_edge_view(model, edge, first_edge_views(model, face_key));
}

// Pairs the free edges of a span's two sides one to one. `consumed` grows as the pairs are found,
// so after an error it still holds the edges paired before it.
std::expected<std::vector<SewingPair>, BooleanError> pair_span_edges(const Model& model, const SpanEdges& record,
                                                                     const absl::flat_hash_set<FaceKey>& kept,
                                                                     absl::flat_hash_set<EdgeKey>& consumed,
                                                                     double tol, FacesAroundCells* around) {
    const auto first = kept_boundary_edges(model, record.first_side, kept, consumed, around);
    std::vector<std::pair<EdgeKey, FaceKey>> candidates =
        kept_boundary_edges(model, record.second_side, kept, consumed, around);
    // Unequal counts cannot pair off completely, so this fails before anything is marked consumed.
    if (first.size() != candidates.size())
        return std::unexpected(BooleanError{BooleanError::SpanEdgeCountMismatch{record.span, first.size(), candidates.size()}});
    std::vector<SewingPair> pairs;
    pairs.reserve(first.size());
    for (const auto& [edge, face] : first) {
        const std::optional<std::size_t> i = find_partner_edge(model, edge, candidates, tol);
        // The same error with two equal counts means that the numbers agreed but an edge found no
        // single partner.
        if (!i)
            return std::unexpected(BooleanError{BooleanError::SpanEdgeCountMismatch{record.span, first.size(), first.size()}});
        const auto partner = candidates[*i];
        // The last candidate fills the gap, which changes the order but avoids shifting the list.
        // With the partner gone, it cannot be given out twice, and later edges have fewer
        // candidates to tell apart.
        candidates[*i] = candidates.back();
        candidates.pop_back();
        consumed.insert(edge);
        consumed.insert(partner.first);
        pairs.push_back({edge, face, record.span, partner.first, partner.second});
    }
    return pairs;
}

namespace {

// A closed edge with one vertex and a closed partner without any: the partner
// is split where the vertex lies, so that both carry one.
std::expected<void, BooleanError> presplit_closed_partners(Model& model, EdgeKey e1, EdgeKey e2) {
    // Both orders are tried, because either edge may be the one with the vertex. After a split in
    // the first round, the second finds a vertex on its `other` edge and does nothing.
    for (const auto& [self, other] : {std::pair{e1, e2}, std::pair{e2, e1}}) {
        const EdgeAttr& a = edge_record(model, self);
        const EdgeAttr& b = edge_record(model, other);
        if (Edge::vertices(model, a.dart).size() != 1 || !Edge::vertices(model, b.dart).empty()) continue;
        const VertexAttr* v = model.vertices().get(registered_vertex(model, a.dart));
        if (v == nullptr) fault("vertex key should be in map");
        const TrimmedCurve tc = model.edge_trimmed_curve(other, b.dart);
        // `u` is the vertex's place as a fraction of the edge's interval, with 0 at its start and
        // 1 at its end. An interval of no length keeps u at 0 rather than dividing by zero.
        const double lo = tc.interval.start, q = tc.interval.end - tc.interval.start;
        const double t = tc.curve.parameter_of(v->point);
        double u = 0.0;
        if (q != 0.0) {
            if (tc.curve.is<Circle>() || tc.curve.is<Ellipse>()) {
                // A circle's parameter repeats each turn and may fall outside the interval, so it
                // is moved by whole turns to the value nearest the interval's middle. With lo at
                // 0.25 turn, q one turn and t at 0.1 turn, k = round(0.5 + 0.25 - 0.1) = 1 and u =
                // 0.1 + 1 - 0.25 = 0.85.
                const double k = std::round((q / 2 + lo - t) / kFullTurn);
                u = (t + kFullTurn * k - lo) / q;
            } else {
                u = (t - lo) / q;
            }
        }
        auto split = split_edge_at_parameter(model, other, u, false);
        if (!split) return std::unexpected(BooleanError{BooleanError::EdgeSplitFailed{split.error()}});
    }
    return {};
}

// What sewing one pair needs, read before any pair is sewn: the two darts to
// join and the vertices each end merges.
struct PreparedSewing {
    EdgeKey first = EdgeKey::null();
    EdgeKey second = EdgeKey::null();
    IntersectionSpanId span = 0;
    // The darts at matching ends of the two edges, d2 already turned if the edges run in opposite
    // directions.
    Dart d1, d2;
    // `own` and `partners` are in matching order: the first of one merges with the first of the
    // other. Null stands for an end without a vertex.
    std::pair<VertexKey, VertexKey> own{VertexKey::null(), VertexKey::null()};
    std::pair<VertexKey, VertexKey> partners{VertexKey::null(), VertexKey::null()};
};

// Checks that two edges coincide end to end and decides whether they run the same way. It only
// reads the model, so a mismatch found here leaves nothing half sewn for this pair.
std::expected<PreparedSewing, BooleanError> prepare_sewing(const Model& model, FaceEdgeViews& views,
                                                           IntersectionSpanId span, std::pair<EdgeKey, FaceKey> first,
                                                           std::pair<EdgeKey, FaceKey> second, double tol) {
    const auto [e1, f1] = first;
    const auto [e2, f2] = second;
    const BooleanError disagree = BooleanError::SewingEndpointMismatch{span};
    const std::optional<EdgeSample> s1 = views.sample(e1, f1);
    const std::optional<EdgeSample> s2 = views.sample(e2, f2);
    if (!s1 || !s2) return std::unexpected(disagree);
    bool same = false;
    if (near(s1->start, s1->end, tol)) {
        // Two closed edges: with vertices at both their starts must meet, for
        // those vertices are merged; without, the quarter point may stand in.
        const bool vertices = !s1->start_vertex.is_null() && !s2->start_vertex.is_null();
        const bool meet = vertices ? near(s2->start, s1->start, tol)
                                   : (near(s1->quarter, s2->start, tol) || near(s2->start, s1->start, tol));
        if (!meet) return std::unexpected(disagree);
        // The ends of a closed edge say nothing of its direction, so the quarter points decide it.
        same = near(s1->quarter, s2->quarter, tol);
    } else if (near(s1->start, s2->end, tol) && near(s1->end, s2->start, tol)) {
        same = false;
    } else if (near(s1->start, s2->start, tol) && near(s1->end, s2->end, tol)) {
        same = true;
    } else {
        return std::unexpected(disagree);
    }
    PreparedSewing out;
    out.first = e1;
    out.second = e2;
    out.span = span;
    out.d1 = s1->dart;
    // The sampled dart sits at the partner's start. When the partner runs the other way, its end
    // is what meets the first edge's start, and alpha 0 steps to the dart there.
    out.d2 = same ? s2->dart : model.topology().alpha(Dim::Zero, s2->dart);
    out.own = {s1->start_vertex, s1->end_vertex};
    out.partners = same ? std::pair{s2->start_vertex, s2->end_vertex} : std::pair{s2->end_vertex, s2->start_vertex};
    return out;
}

bool made_in_this_edit(const Model& model, VertexKey key) {
    // Outside a transaction there is no snapshot to compare with, so a vertex then counts as
    // found, not made, and takes the merging branch below.
    const Transaction* transaction = model.transaction();
    return transaction != nullptr && !transaction->snapshot().contains_entity(EntityKey(key));
}

// The two records of one sewn vertex become one. A merged-away record stays
// in its store, on a dart of the joined cell, until the commit; healing runs
// before that, and when it removes the survivor (an edge of the coplanar
// region taken out, the cut of a hole carried to the next corner) the record
// left behind still names the cell, wins it in the dart index as the newer
// key, and is carried to a vertex it does not lie on. A record made in this
// edit has no lineage to hand on, so it is removed outright; only two records
// that the edit found are merged.
void join_vertex_records(Model& model, VertexKey v, VertexKey w, VertexMerges& vertex_merges) {
    // `w` is tested first, so `v` survives when both were made in this edit. The two keys must be
    // different chain ends: the link added from the removed key to the survivor then cannot close
    // a cycle.
    if (made_in_this_edit(model, w)) {
        model.remove_vertex(w);
        vertex_merges.insert_or_assign(w, v);
    } else if (made_in_this_edit(model, v)) {
        model.remove_vertex(v);
        vertex_merges.insert_or_assign(v, w);
    } else {
        model.merge_vertices(v, w);
        vertex_merges.insert_or_assign(w, v);
    }
}

std::expected<void, BooleanError> apply_sewing(Model& model, const PreparedSewing& p, EdgeMerges& edge_merges,
                                               VertexMerges& vertex_merges) {
    // Both darts must still be free across the edge at this moment; an earlier pair may have been
    // sewn since the samples were taken.
    if (!model.topology().is_free(Dim::Two, p.d1) || !model.topology().is_free(Dim::Two, p.d2))
        return std::unexpected(BooleanError{BooleanError::SewingEndpointMismatch{p.span}});
    if (auto sewn = model.sew(Dim::Two, p.d1, p.d2); !sewn)
        return std::unexpected(BooleanError{BooleanError::TransactionFailed{sewn.error()}});
    model.merge_edges(p.first, p.second);
    // The first edge survives, and its partner's key leads to it.
    edge_merges.insert_or_assign(p.second, p.first);
    for (const auto& [v0, w0] :
         {std::pair{p.own.first, p.partners.first}, std::pair{p.own.second, p.partners.second}}) {
        if (v0.is_null() || w0.is_null()) continue;
        // The keys were read before any pair was sewn, so earlier pairs may have merged them away.
        // If pair 0 merged w into v, a later pair that still names w must go on with v.
        const VertexKey v = chain_end(vertex_merges, v0);
        const VertexKey w = chain_end(vertex_merges, w0);
        // Neighbouring edges share corners, so the two ends may already be one vertex.
        if (v == w) continue;
        join_vertex_records(model, v, w, vertex_merges);
    }
    return {};
}

}  // namespace

std::expected<void, BooleanError> sew_edge_pair(Model& model, IntersectionSpanId span,
                                                std::pair<EdgeKey, FaceKey> first,
                                                std::pair<EdgeKey, FaceKey> second, double tol,
                                                EdgeMerges& edge_merges, VertexMerges& vertex_merges) {
    // The split comes before the views are made, since it changes the loops they are read from.
    if (auto split = presplit_closed_partners(model, first.first, second.first); !split) return split;
    FaceEdgeViews views(model);
    auto prepared = prepare_sewing(model, views, span, first, second, tol);
    if (!prepared) return std::unexpected(prepared.error());
    return apply_sewing(model, *prepared, edge_merges, vertex_merges);
}

std::expected<void, BooleanError> sew_edge_pairs(Model& model, std::span<const SewingPair> pairs, double tol,
                                                 EdgeMerges& edge_merges, VertexMerges& vertex_merges) {
    // A failure of pair k leaves only the pairs before it to sew, so that the
    // error is the one sewing pair after pair would meet first.
    std::size_t limit = pairs.size();
    std::optional<BooleanError> failed;
    // All splits are done before the first sample, for the same reason as in sew_edge_pair.
    // Setting `limit` to k also ends this loop.
    for (std::size_t k = 0; k < limit; ++k) {
        if (auto split = presplit_closed_partners(model, pairs[k].first_edge, pairs[k].second_edge); !split) {
            failed = std::move(split.error());
            limit = k;
        }
    }
    // Every sewing drops the model's dart index, which each sample reads: all
    // samples are taken first, on one index, and the pairs then sewn.
    std::vector<PreparedSewing> prepared;
    prepared.reserve(limit);
    FaceEdgeViews views(model);
    for (std::size_t k = 0; k < limit; ++k) {
        const SewingPair& pair = pairs[k];
        auto p = prepare_sewing(model, views, pair.span, {pair.first_edge, pair.first_face},
                                {pair.second_edge, pair.second_face}, tol);
        if (!p) {
            // This loop stays below `limit`, so a failure here belongs to an earlier pair and
            // replaces one from the splits. If pair 5 fails to split and pair 2 to prepare, pairs
            // 0 and 1 are sewn and the error of pair 2 is returned.
            failed = std::move(p.error());
            limit = k;
            break;
        }
        prepared.push_back(*p);
    }
    // An error from the sewing itself comes from an earlier pair still, so it is returned ahead of
    // `failed`. Pairs sewn before it stay sewn in the model.
    for (const PreparedSewing& p : prepared)
        if (auto sewn = apply_sewing(model, p, edge_merges, vertex_merges); !sewn) return sewn;
    if (failed) return std::unexpected(std::move(*failed));
    return {};
}

// Heals the one solid, opens slits left in joined planar faces, then rewrites the arrangement's
// key lists and validates the result. When healing reports no change, it returns before the last
// three steps, and the lists stand as they were.
std::expected<void, BooleanError> heal_boolean_result(Model& model, double linear, double angular, SolidKey solid,
                                                      Arrangement& arrangement) {
    HealingOptions options;
    options.scope = HealingScope::Solid{solid};
    options.linear_tolerance = linear;
    options.angular_tolerance = angular;
    options.max_iterations = 16;
    options.remove_redundant_vertices = options.remove_redundant_edges = options.remove_seams =
        options.remove_filled_inner_loops = true;
    auto healed = run_healing(model, options);
    if (!healed) return std::unexpected(BooleanError{BooleanError::HealingFailed{healed.error().to_string()}});
    const HealingReport& report = *healed;
    if (report.removed_vertices.empty() && report.joined_edges.empty() && report.removed_edges.empty() &&
        report.removed_seams.empty() && report.joined_faces.empty() && report.reshaped_faces.empty())
        return {};
    // Coplanar faces joined across the spans they share keep a span whose
    // both sides became one face, where dropping it would split a loop: a
    // block's side crossing a ring's hole. Opened, the hole is a loop of its
    // own, as a reader of the result expects it.
    {
        std::vector<EdgeKey> candidates;
        for (const auto& [survivor, removed] : report.joined_faces) {
            // A face that survived one join may have been replaced in a later one, so the key is
            // resolved before the face is looked up.
            const EntityKey resolved = model.resolve_replacement(EntityKey(survivor));
            const FaceKey* face = resolved.get_if<FaceKey>();
            const FaceAttr* attr = face != nullptr ? model.faces().get(*face) : nullptr;
            if (attr == nullptr || !attr->surface.is<Plane>()) continue;
            const auto* loops = attr->boundary.loops();
            if (loops == nullptr || loops->empty()) continue;
            const std::optional<Face> view = model.face_at_dart(loops->front().seed);
            if (!view) continue;
            for (const Edge& e : view->edges())
                if (!e.key.is_null()) candidates.push_back(e.key);
        }
        // Two joined faces may list the same edge; sorting brings equal keys together for unique
        // and fixes the order in which the slits are tried.
        std::sort(candidates.begin(), candidates.end(), KeyOrder{});
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        for (EdgeKey e : candidates) open_slit(model, e);
    }

    absl::flat_hash_map<FaceKey, FaceKey> faces;
    // The report pairs survivor with removed; the maps are turned round, because a list holding a
    // removed key has to find its survivor.
    for (const auto& [survivor, removed] : report.joined_faces) faces.insert_or_assign(removed, survivor);
    absl::flat_hash_map<EdgeKey, EdgeKey> edges;
    for (const auto& [survivor, removed] : report.joined_edges) edges.insert_or_assign(removed, survivor);
    // Asks the model rather than the report, and after the slits were tried, so an edge that went
    // without a survivor is dropped too.
    auto drop_dead_edges = [&](std::vector<EdgeKey>& list) {
        std::erase_if(list, [&](EdgeKey e) { return !live_edge_view(model, e); });
    };
    for (SplitPlan& plan : arrangement.split_plans) {
        for (auto& [key, list] : plan.faces) {
            // Renaming comes first: dropping dead keys before it would lose the removed ones whose
            // survivor is still in the model.
            canonicalize_key_list(list, faces);
            std::erase_if(list, [&](FaceKey f) { return model.faces().get(f) == nullptr; });
        }
        for (auto& [key, list] : plan.edges) {
            canonicalize_key_list(list, edges);
            drop_dead_edges(list);
        }
        // Vertices are not renamed to a survivor here; those gone from the model are simply
        // dropped.
        for (auto& [key, list] : plan.vertices)
            std::erase_if(list, [&](VertexKey v) { return model.vertices().get(v) == nullptr; });
    }
    for (SpanEdges& record : arrangement.span_edges) {
        canonicalize_key_list(record.first_side, edges);
        drop_dead_edges(record.first_side);
        canonicalize_key_list(record.second_side, edges);
        drop_dead_edges(record.second_side);
    }
    // The map is checked before the solid, whose check takes a valid map for granted.
    if (auto ok = model.topology().validate(); !ok)
        return std::unexpected(BooleanError{BooleanError::InvalidResult{SolidValidationError::InvalidMap{ok.error()}}});
    if (auto ok = validate_solid_in_valid_map(model, solid); !ok)
        return std::unexpected(BooleanError{BooleanError::InvalidResult{ok.error()}});
    return {};
}

}  // namespace tolm
