// The contact stage of the pair intersection: the settings check, the pair's
// scale and budgets, every entity pair that may touch (vertex and edge pairs
// whose grown boxes meet, edge-face and face-face pairs through box trees),
// the finders, the clipping of the curves found, the boundary-coincidence
// filter and the per-face imprint lists. The graph is built in pair_graph.cpp.
#include "tolm/builders/boolean/contacts/contact_stage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>

#include <absl/container/flat_hash_set.h>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/contacts/caches.h"
#include "tolm/builders/boolean/contacts/clipping.h"
#include "tolm/builders/boolean/contacts/entity_pairs.h"
#include "tolm/builders/boolean/contacts/face_boxes.h"
#include "tolm/builders/boolean/contacts/imprint_lists.h"
#include "tolm/builders/boolean/contacts/kept_extents.h"
#include "tolm/builders/boolean/contacts/tolerances.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/model/model.h"
#include "tolm/model/realization.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

namespace tolm {

namespace {

const FaceAttr& face_record(const Model& model, FaceKey face) {
    const FaceAttr* attr = model.faces().get(face);
    if (attr == nullptr) fault("face should be in the model");
    return *attr;
}

const EdgeAttr& edge_record(const Model& model, EdgeKey edge) {
    const EdgeAttr* attr = model.edges().get(edge);
    if (attr == nullptr) fault("edge should be in the model");
    return *attr;
}

PaddedBox grown(const PaddedBox& box, double by) {
    return {{box.min.x - by, box.min.y - by, box.min.z - by}, {box.max.x + by, box.max.y + by, box.max.z + by}};
}

bool boxes_may_meet(const std::optional<PaddedBox>& a, const std::optional<PaddedBox>& b) {
    return !a || !b || a->meets(*b);
}

// The extent of the control points of the edge's curve's NURBS form; nothing
// when a weight is not positive and finite or a point not finite. A line's
// NURBS form covers only its parameters [0, 1], so a line edge is boxed over
// its own interval.
std::optional<PointExtent> edge_extent(const Model& model, EdgeKey key) {
    const EdgeAttr& attr = edge_record(model, key);
    NurbsResult<NurbsCurve> nurbs = [&] {
        if (!attr.curve.is<Line>()) return attr.curve.to_nurbs();
        const Interval i = model.edge_interval(key, attr.dart);
        return attr.curve.to_nurbs_between(std::fmin(i.start, i.end), std::fmax(i.start, i.end));
    }();
    if (!nurbs || nurbs->control_points.empty()) return std::nullopt;
    std::vector<Point> points;
    points.reserve(nurbs->control_points.size());
    for (const HomogeneousPoint& h : nurbs->control_points) {
        if (!(h.w > 0.0) || !std::isfinite(h.w)) return std::nullopt;
        const Point p = h.projected();
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
        points.push_back(p);
    }
    return extent_of_points(points);
}

// Two key lists alike, compared as bytes: a key is its index and version,
// equal exactly where their bytes are, and a plate's lists are long.
template <typename K>
bool same_keys(const std::vector<K>& a, const std::vector<K>& b) {
    static_assert(std::has_unique_object_representations_v<K>);
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(K)) == 0);
}

// The span of some keys' packed values: a key outside it is none of them,
// which passes over most of a plate's keys with one test.
template <typename K>
class PackedSpan {
public:
    explicit PackedSpan(std::span<const K> keys) {
        for (const K& key : keys) {
            lowest_ = std::min(lowest_, key.packed());
            highest_ = std::max(highest_, key.packed());
        }
    }
    bool holds(const K& key) const { return key.packed() >= lowest_ && key.packed() <= highest_; }

private:
    std::uint64_t lowest_ = std::numeric_limits<std::uint64_t>::max(), highest_ = 0;
};

std::optional<PaddedBox> padded(const std::optional<PointExtent>& extent, double pad) {
    if (!extent) return std::nullopt;
    return padded_extent(*extent, pad);
}

// The padded boxes of the pair's faces and edges, each made once per pair:
// the broad-phase runs and the pre-test of vertex and edge pairs share them.
// Their extents come from the driver's kept ones where it keeps them.
class PairBoxes {
public:
    PairBoxes(const Model& model, double pad, KeptExtents* kept, PairPolygonCache& polygons)
        : model_(model), pad_(pad), kept_(kept), polygons_(polygons) {}

    // The padded box of each face of the list, in its order. Each operand's
    // list is boxed once per pair, for every pairing that asks; the boxes
    // stay while the pair's boxes do.
    const std::vector<std::optional<PaddedBox>>& faces(const std::vector<FaceKey>& list) {
        const auto box_of = [&](FaceKey f) { return padded(face_extent(f), pad_); };
        if (kept_ != nullptr) return listed(kept_->face_lists, kept_->dropped_faces, list, box_of);
        std::vector<std::optional<PaddedBox>>& boxes = owned_.emplace_back();
        boxes.reserve(list.size());
        for (FaceKey f : list) boxes.push_back(box_of(f));
        return boxes;
    }
    // The face's loops as Face::loops gives them.
    const std::vector<BoundaryCycle>& loops(FaceKey f) {
        face_record(model_, f);
        return face_loops_cached(polygons_, model_, f);
    }
    // Their pcurves, one list per loop.
    const std::vector<LoopPcurves>& pcurves(FaceKey f) {
        face_record(model_, f);
        return face_pcurves_cached(polygons_, model_, f);
    }
    // The face's polygon where the pair has laid it out already (at any
    // tolerance), else nothing: its loops' whole boxes do not depend on it.
    const DomainPolygon* laid_out_polygon(FaceKey f) const {
        const auto at = polygons_.polygons.find(f);
        return at == polygons_.polygons.end() ? nullptr : at->second.get();
    }
    // The boxes of the pieces of that polygon (polygon_piece_boxes), in its
    // loops' order; nothing where the pair keeps none.
    std::span<const std::optional<PcurveBox>> laid_out_piece_boxes(FaceKey f) {
        const auto at = polygons_.polygons.find(f);
        if (at == polygons_.polygons.end()) return {};
        const std::shared_ptr<const DomainPolygon> polygon = at->second;
        return polygon_piece_boxes(polygons_, f, polygon);
    }
    // The runs of that polygon where the pair has made them already
    // (polygon_inside_runs), else nothing: they are not made here.
    const PolygonRuns* laid_out_runs(FaceKey f) const {
        const auto at = polygons_.polygons.find(f);
        if (at == polygons_.polygons.end()) return nullptr;
        const auto runs = polygons_.inside_runs.find(f);
        if (runs == polygons_.inside_runs.end() || runs->second.first != at->second || runs->second.second->empty())
            return nullptr;
        return runs->second.second.get();
    }
    // Which loops of that polygon are holes taken whole from the face's
    // earlier one (PairPolygonCache::holes_taken_whole), if known.
    const std::vector<bool>* holes_taken_whole(FaceKey f) const {
        const auto at = polygons_.holes_taken_whole.find(f);
        return at == polygons_.holes_taken_whole.end() ? nullptr : &at->second;
    }
    // The padded box of each edge of the list, in its order, as with faces.
    const std::vector<std::optional<PaddedBox>>& edges(const std::vector<EdgeKey>& list) {
        if (kept_ != nullptr)
            return listed(kept_->edge_lists, kept_->dropped_edges, list, [&](EdgeKey e) { return kept_edge_box(e); });
        std::vector<std::optional<PaddedBox>>& boxes = owned_.emplace_back();
        boxes.reserve(list.size());
        for (EdgeKey e : list) boxes.push_back(padded(edge_extent(model_, e), pad_));
        return boxes;
    }

private:
    std::optional<PaddedBox> kept_edge_box(EdgeKey e) {
        auto [at, missing] = kept_->edges.try_emplace(e);
        KeptEdgeExtent& entry = at->second;
        if (missing) entry.extent = edge_extent(model_, e);
        if (missing || !(entry.pad == pad_)) {
            entry.padded = padded(entry.extent, pad_);
            entry.pad = pad_;
        }
#ifndef NDEBUG
        else if (entry.padded != padded(entry.extent, pad_)) {
            fault("a kept padded edge box should be its extent padded");
        }
#endif
        return entry.padded;
    }

    // The boxes of the list through the driver's kept lists: an entry of a
    // kept list at the same pad holds its box while it has not been dropped
    // since (the log from the list's `dropped_seen` on). The same list again
    // boxes only its dropped entries; a list that starts as a kept one, with
    // keys inserted and a few removed (a target that gained pieces), takes
    // each entry found in step with the kept one; every other entry is boxed
    // through box_of, in the list's order, as without the lists. Either
    // replaces the kept list it started from, else the one used longest ago
    // (never the one used last: a pair holds both operands' lists at once).
    template <typename K, typename BoxOf>
    const std::vector<std::optional<PaddedBox>>& listed(std::array<KeptExtents::BoxList<K>, KeptExtents::kBoxLists>& lists,
                                                        const std::vector<K>& dropped, const std::vector<K>& keys,
                                                        BoxOf box_of) {
        KeptExtents::BoxList<K>* hit = nullptr;
        for (KeptExtents::BoxList<K>& l : lists) {
            if (!(l.pad == pad_) || (l.keys.empty() ? !keys.empty() : keys.empty() || !(l.keys.front() == keys.front())))
                continue;
            // The list used last is the other operand's, whose boxes the pair
            // holds: it is not made over into this one (two operands may
            // share entities).
            if (l.used != 0 && l.used == kept_->list_uses && !same_keys(l.keys, keys)) continue;
            hit = &l;
            break;
        }
        const std::span<const K> fresh =
            hit != nullptr ? std::span<const K>(dropped).subspan(hit->dropped_seen) : std::span<const K>();
        // Few entries are dropped between pairs as a rule: each key is
        // compared with them, where many go through a set.
        constexpr std::size_t kFewDropped = 4;
        absl::flat_hash_set<K> gone;
        if (fresh.size() > kFewDropped) gone.insert(fresh.begin(), fresh.end());
        const PackedSpan<K> span_of_fresh(fresh);
        const auto dropped_since = [&](const K& key) {
            if (!span_of_fresh.holds(key)) return false;
            return fresh.size() > kFewDropped ? gone.contains(key)
                                              : std::find(fresh.begin(), fresh.end(), key) != fresh.end();
        };
        if (hit != nullptr && same_keys(hit->keys, keys)) {
            if (!fresh.empty())
                for (std::size_t k = 0; k < keys.size(); ++k)
                    if (dropped_since(keys[k])) hit->boxes[k] = box_of(keys[k]);
        } else {
            // How far past a key out of step the kept list is searched for
            // it: a few removed entries in a row.
            constexpr std::size_t kAhead = 4;
            const std::vector<K> none;
            const std::vector<K>& before = hit != nullptr ? hit->keys : none;
            // The entries the kept list starts with stay where they are (a
            // target that gained pieces at its end keeps all of its list):
            // only those dropped since are boxed again, and the rest of the
            // list is made past them.
            std::size_t prefix = 0;
            const std::size_t common = std::min(before.size(), keys.size());
            while (prefix < common && before[prefix] == keys[prefix]) ++prefix;
            if (!fresh.empty())
                for (std::size_t k = 0; k < prefix; ++k)
                    if (dropped_since(keys[k])) hit->boxes[k] = box_of(keys[k]);
            std::vector<std::optional<PaddedBox>> boxes;
            boxes.reserve(keys.size() - prefix);
            std::size_t next = prefix;
            for (std::size_t k = prefix; k < keys.size(); ++k) {
                const K& key = keys[k];
                std::size_t at = next;
                while (at < before.size() && at < next + kAhead && !(before[at] == key)) ++at;
                if (at < before.size() && before[at] == key) {
                    next = at + 1;
                    if (!dropped_since(key)) {
                        boxes.push_back(hit->boxes[at]);
                        continue;
                    }
                }
                boxes.push_back(box_of(key));
            }
            if (hit == nullptr) {
                hit = &*std::min_element(lists.begin(), lists.end(),
                                         [](const auto& x, const auto& y) { return x.used < y.used; });
                hit->keys.clear();
                hit->boxes.clear();
            }
            hit->keys.erase(hit->keys.begin() + static_cast<std::ptrdiff_t>(prefix), hit->keys.end());
            hit->keys.insert(hit->keys.end(), keys.begin() + static_cast<std::ptrdiff_t>(prefix), keys.end());
            hit->pad = pad_;
            hit->boxes.erase(hit->boxes.begin() + static_cast<std::ptrdiff_t>(prefix), hit->boxes.end());
            hit->boxes.insert(hit->boxes.end(), std::make_move_iterator(boxes.begin()),
                              std::make_move_iterator(boxes.end()));
        }
#ifndef NDEBUG
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (hit->boxes[k] != box_of(keys[k])) fault("a kept list's box should be its entity's kept box");
#endif
        hit->dropped_seen = dropped.size();
        hit->used = ++kept_->list_uses;
        return hit->boxes;
    }

    // A face with many holes is costly to walk: its loops serve its box and
    // the boundary filter. Where the driver keeps its loops' rectangles, only
    // the loops that changed since are walked, and the face is not.
    std::optional<PointExtent> face_extent(FaceKey f) {
        if (kept_ != nullptr)
            if (auto at = kept_->faces.find(f); at != kept_->faces.end()) return at->second;
        if (kept_ == nullptr) return trimmed_face_extent(Face{&model_, f, false}, loops(f), nullptr, pcurves(f));
        std::optional<LoopUvRect> rect;
        std::optional<std::optional<PointExtent>> extent = kept_loop_extent(model_, f, *kept_, &rect);
        // The face's patch bounds take the union of its loops' rectangles
        // from here where the box did not walk its loops.
        if (extent && rect) polygons_.face_rects.insert_or_assign(f, *rect);
        if (!extent) {
            extent = trimmed_face_extent_cached(polygons_, model_, f, &kept_->pcurve_boxes);
            keep_loop_rects(polygons_, model_, f, *kept_);
        }
        kept_->faces.emplace(f, *extent);
        return *extent;
    }

    const Model& model_;
    double pad_;
    KeptExtents* kept_;
    // The boxes made without a driver's kept lists.
    std::deque<std::vector<std::optional<PaddedBox>>> owned_;
    // Shared with the pair's polygons, which are laid out from the same loops
    // and pcurves.
    PairPolygonCache& polygons_;
};

template <typename A, typename B>
void sort_unique(std::vector<std::pair<A, B>>& pairs) {
    std::sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) {
        return std::pair(x.first.packed(), x.second.packed()) < std::pair(y.first.packed(), y.second.packed());
    });
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
}

// The union of the boxes given, if any is.
std::optional<PaddedBox> union_of(std::span<const std::optional<PaddedBox>> boxes) {
    std::optional<PaddedBox> out;
    for (const auto& box : boxes)
        if (box) out = out ? out->united(*box) : *box;
    return out;
}

// The boxed faces met by some query box, for a query of each: a tree over the
// faces that meet the union of the query boxes answers every boxed query as
// a tree over all of them would (the union holds each query box), and a
// query without a box meets every boxed face. The operand with many faces
// then builds its tree over the few near the other one, picked from the
// face list straight away: a plate's faces are not all copied first.
class FaceQueries {
public:
    FaceQueries(const std::vector<FaceKey>& faces, std::span<const std::optional<PaddedBox>> boxes,
                std::span<const std::optional<PaddedBox>> queries) {
        const std::size_t boxed = static_cast<std::size_t>(
            std::count_if(boxes.begin(), boxes.end(), [](const auto& b) { return b.has_value(); }));
        // A few faces are not worth a union over many queries (a pin's faces
        // against a plate's edges): their tree answers alike, and the callers
        // sort what it gives.
        const bool few = boxed <= kFewFaces;
        // Only a query without a box asks for every boxed face.
        if (few || std::any_of(queries.begin(), queries.end(), [](const auto& q) { return !q.has_value(); }))
            for (std::size_t k = 0; k < faces.size(); ++k)
                if (boxes[k]) all_.push_back(faces[k]);
        std::vector<FaceBox> near;
        if (few) {
            if (std::any_of(queries.begin(), queries.end(), [](const auto& q) { return q.has_value(); }))
                for (std::size_t k = 0; k < faces.size(); ++k)
                    if (const auto& box = boxes[k]) near.push_back({faces[k], box->min, box->max});
        } else if (const std::optional<PaddedBox> reach = union_of(queries)) {
            for (std::size_t k = 0; k < faces.size(); ++k)
                if (const auto& box = boxes[k]; box && box->meets(*reach))
                    near.push_back({faces[k], box->min, box->max});
        }
        has_tree_ = !near.empty();
        for (const FaceBox& b : near) near_union_ = near_union_ ? near_union_->united(b.box()) : b.box();
        tree_ = FaceBoxTree::build(std::move(near));
    }
    std::vector<FaceKey> query(const std::optional<PaddedBox>& box) const {
        if (!box) return all_;
        // A box that misses the union of the tree's boxes meets none of them:
        // most of a plate's edges are far from a pin's faces.
        if (!has_tree_ || !box->meets(*near_union_)) return {};
        return tree_.query(box);
    }

private:
    static constexpr std::size_t kFewFaces = 16;
    std::vector<FaceKey> all_;
    FaceBoxTree tree_;
    std::optional<PaddedBox> near_union_;
    bool has_tree_ = false;
};

// The faces of the list without a box, in its order: they may meet anything.
std::vector<FaceKey> unboxed_faces(const std::vector<FaceKey>& faces, std::span<const std::optional<PaddedBox>> boxes) {
    std::vector<FaceKey> out;
    for (std::size_t k = 0; k < faces.size(); ++k)
        if (!boxes[k]) out.push_back(faces[k]);
    return out;
}

// The positions, ascending, of the edges of one operand that may meet a face
// of the other, where the vertex and edge pairs have found them; nothing
// where every edge may.
using NearEdges = std::optional<std::vector<std::size_t>>;

// The edge-face candidates of one run, sorted by (edge, face) in packed order.
// Only the edges of `near` are queried: another edge meets no face's box.
std::vector<std::pair<EdgeKey, FaceKey>> edge_face_candidates(const std::vector<EdgeKey>& edges,
                                                              std::span<const std::optional<PaddedBox>> queries,
                                                              const std::vector<FaceKey>& faces,
                                                              std::span<const std::optional<PaddedBox>> face_boxes,
                                                              const NearEdges& near, PairStatistics& stats) {
    const std::vector<FaceKey> unboxed = unboxed_faces(faces, face_boxes);
    const FaceQueries tree(faces, face_boxes, queries);
    std::vector<std::pair<EdgeKey, FaceKey>> candidates;
    const auto add = [&](std::size_t k) {
        const EdgeKey e = edges[k];
        for (FaceKey f : unboxed) candidates.emplace_back(e, f);
        for (FaceKey f : tree.query(queries[k])) candidates.emplace_back(e, f);
    };
    if (near) {
#ifndef NDEBUG
        std::size_t next = 0;
        for (std::size_t k = 0; k < edges.size(); ++k) {
            if (next < near->size() && (*near)[next] == k) {
                ++next;
                continue;
            }
            if (!unboxed.empty() || !tree.query(queries[k]).empty())
                fault("an edge passed over should meet no face");
        }
#endif
        for (std::size_t k : *near) add(k);
    } else {
        for (std::size_t k = 0; k < edges.size(); ++k) add(k);
    }
    sort_unique(candidates);
    stats.edge_face_pairs_tested += candidates.size();
    stats.edge_face_pairs_culled += edges.size() * faces.size() - candidates.size();
    return candidates;
}

std::vector<std::pair<FaceKey, FaceKey>> face_face_candidates(const std::vector<FaceKey>& a,
                                                              std::span<const std::optional<PaddedBox>> queries,
                                                              const std::vector<FaceKey>& b,
                                                              std::span<const std::optional<PaddedBox>> b_boxes,
                                                              PairStatistics& stats) {
    const std::vector<FaceKey> unboxed = unboxed_faces(b, b_boxes);
    const FaceQueries tree(b, b_boxes, queries);
    std::vector<std::pair<FaceKey, FaceKey>> candidates;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const FaceKey fa = a[k];
        for (FaceKey fb : unboxed)
            if (!(fb == fa)) candidates.emplace_back(fa, fb);
        for (FaceKey fb : tree.query(queries[k]))
            if (!(fb == fa)) candidates.emplace_back(fa, fb);
    }
    sort_unique(candidates);
    // The faces the lists share, counted by a set over b unless b is short
    // (a pin's few faces against a plate's many). A face of a outside the
    // span of b's packed keys is in neither: two operands' faces mostly lie
    // apart in key order (a pin made after the plate), and most of a
    // plate's faces are passed over by that one test.
    constexpr std::size_t kFewShared = 8;
    std::uint64_t shared = 0;
    const PackedSpan<FaceKey> span_of_b(b);
    if (b.size() <= kFewShared) {
        for (FaceKey fa : a) shared += span_of_b.holds(fa) && std::find(b.begin(), b.end(), fa) != b.end() ? 1 : 0;
    } else {
        const absl::flat_hash_set<FaceKey> in_b(b.begin(), b.end());
        for (FaceKey fa : a) shared += span_of_b.holds(fa) && in_b.contains(fa) ? 1 : 0;
    }
    stats.face_pairs_tested = candidates.size();
    stats.face_pairs_culled = a.size() * b.size() - shared - candidates.size();
    return candidates;
}

class ContactRun {
public:
    ContactRun(const Model& model, PairStage& stage, const BooleanSettings& pair_settings, PairWork* work)
        : model_(model), stage_(stage), settings_(pair_settings), work_(work) {}

    std::expected<void, BooleanError> find(const ContactKind& kind) {
        if (work_) ++work_->finder_calls;
        auto found = find_entity_pair_contacts(model_, nurbs_, polygons_, kind, stage_.report.tolerances.contact,
                                               settings_);
        if (!found) return std::unexpected(std::move(found.error()));
        if (work_ && kind.tag() < ContactKind::EdgeFace::kTag &&
            (!found->contacts.empty() || !found->issues.empty() || !found->curves.empty()))
            work_->listed_order_finds.push_back(kind);
        for (IntersectionIssue issue : found->issues) push_issue(stage_.report.issues, issue);
        stage_.report.statistics.unaccepted_branches += found->unaccepted_branches;
        if (const auto* ff = std::get_if<ContactKind::FaceFace>(&kind.value))
            for (std::uint64_t n = 0; n < found->coincidences; ++n)
                stage_.report.coincident_face_pairs.emplace_back(ff->first, ff->second);
        for (PendingCurve& curve : found->curves) pending_.emplace_back(kind, std::move(curve));
        stage_.store.absorb(kind, std::move(found->contacts));
        return {};
    }

    PairPolygonCache& polygons() { return polygons_; }

    std::expected<void, BooleanError> clip() {
        const std::vector<Point> points = stage_.store.point_contacts();
        for (const auto& [kind, curve] : pending_) {
            auto clipped = clip_edges_against_faces(model_, polygons_, kind, curve, points,
                                                    stage_.report.tolerances.contact, settings_);
            if (!clipped) return std::unexpected(std::move(clipped.error()));
            stage_.store.absorb(kind, std::move(*clipped));
        }
        pending_.clear();
        return {};
    }

private:
    const Model& model_;
    PairStage& stage_;
    const BooleanSettings& settings_;
    PairWork* work_;
    PairNurbsCache nurbs_;
    PairPolygonCache polygons_;
    std::vector<std::pair<ContactKind, PendingCurve>> pending_;
};

using BoxList = std::vector<std::optional<PaddedBox>>;

// Some of one operand's vertices, edges or faces: their positions in its
// lists, ascending, with their grown boxes.
struct NearEntries {
    std::vector<std::size_t> at;
    BoxList boxes;

    void add(std::size_t position, const std::optional<PaddedBox>& box) {
        at.push_back(position);
        boxes.push_back(box);
    }
};

// What the other operand may reach: the union of its boxes, or everything
// when one of them is missing (an entity without a box may meet any).
struct Reach {
    std::optional<PaddedBox> box;
    bool everything = false;

    void add(const std::optional<PaddedBox>& b) {
        if (!b) everything = true;
        else box = box ? box->united(*b) : *b;
    }
    void add(const NearEntries& entries) {
        for (const auto& b : entries.boxes) add(b);
    }
    // Whether an entity of that box may meet one of the boxes reached: a box
    // that misses their union misses each of them.
    bool may_meet(const std::optional<PaddedBox>& b) const { return everything || !b || (box && b->meets(*box)); }
};

// The entries, of those given, that may meet what is reached.
NearEntries reached(const NearEntries& entries, const Reach& reach) {
    if (reach.everything) return entries;
    NearEntries out;
    for (std::size_t k = 0; k < entries.at.size(); ++k)
        if (reach.may_meet(entries.boxes[k])) out.add(entries.at[k], entries.boxes[k]);
    return out;
}

#define TRY(expr)                                                  \
    do {                                                           \
        if (auto tried = (expr); !tried) return std::unexpected(std::move(tried.error())); \
    } while (false)

// Vertex and edge pairs (with their vertex-face pairs) in the specified
// order, skipping those whose boxes, grown by the contact budget, cannot
// meet: the finders find nothing there, and a plate with many holes would
// otherwise pair every hole's vertices and edges with every other entity.
std::expected<void, BooleanError> vertex_and_edge_pairs(const Model& model, const BooleanOperand& a,
                                                        const BooleanOperand& b, const BooleanTolerances& t,
                                                        std::span<const std::optional<PaddedBox>> a_edges,
                                                        std::span<const std::optional<PaddedBox>> b_edges,
                                                        std::span<const std::optional<PaddedBox>> a_faces,
                                                        std::span<const std::optional<PaddedBox>> b_faces,
                                                        ContactRun& run, KeptExtents* kept,
                                                        std::array<NearEdges, 2>& near_edges) {
    const auto vertex_box = [&](VertexKey v) -> std::optional<PaddedBox> {
        const VertexAttr* attr = model.vertices().get(v);
        if (attr == nullptr) fault("vertex should be in the model");
        // One point's extent padded, as padded_box_of_points gives it,
        // without a list per vertex.
        const auto extent = extent_of_points(std::span<const Point>(&attr->point, 1));
        auto box = extent ? padded_extent(*extent, t.box_pad) : std::nullopt;
        return box ? std::optional(grown(*box, t.contact)) : std::nullopt;
    };
    if (kept != nullptr && kept->vertex_pad_and_growth != std::pair{t.box_pad, t.contact}) {
        kept->grown_vertices.clear();
        kept->vertex_pad_and_growth = std::pair{t.box_pad, t.contact};
    }
    const auto vertex_boxes = [&](const std::vector<VertexKey>& vertices) {
        std::vector<std::optional<PaddedBox>> boxes;
        boxes.reserve(vertices.size());
        for (VertexKey v : vertices) {
            if (kept == nullptr) {
                boxes.push_back(vertex_box(v));
                continue;
            }
            auto [at, missing] = kept->grown_vertices.try_emplace(v);
            if (missing) at->second = vertex_box(v);
#ifndef NDEBUG
            else if (at->second != vertex_box(v)) fault("a kept vertex box should be the one its vertex gives");
#endif
            boxes.push_back(at->second);
        }
        return boxes;
    };
    // An entity passed over meets no entity of the other operand: its box
    // misses a union that holds every box it could meet. The operand with
    // more entities (a plate with many holes) is run over once against the
    // other's union, and only its entities near that one are boxed as
    // vertices or grown; the other is then cut down to what those reach.
    // Each run over the pairs below tries, in the order a run over all pairs
    // would, the pairs whose boxes meet.
    const auto all_entries = [&](const std::vector<VertexKey>& vertices, std::span<const std::optional<PaddedBox>> edges,
                                 std::span<const std::optional<PaddedBox>> faces) {
        std::array<NearEntries, 3> out;
        const BoxList vertex_list = vertex_boxes(vertices);
        for (std::size_t k = 0; k < vertex_list.size(); ++k) out[0].add(k, vertex_list[k]);
        for (std::size_t k = 0; k < edges.size(); ++k) out[1].add(k, edges[k] ? std::optional(grown(*edges[k], t.contact)) : std::nullopt);
        for (std::size_t k = 0; k < faces.size(); ++k) out[2].add(k, faces[k] ? std::optional(grown(*faces[k], t.contact)) : std::nullopt);
        return out;
    };
    // A vertex's grown box lies within its pad, its growth and its padding's
    // rounding allowance of its point, and is built (its kept box looked up)
    // only where the point is that near what is reached.
    const auto near_entries = [&](const std::vector<VertexKey>& vertices, std::span<const std::optional<PaddedBox>> edges,
                                  std::span<const std::optional<PaddedBox>> faces, const Reach& reach) {
        std::array<NearEntries, 3> out;
        if (reach.everything) return all_entries(vertices, edges, faces);
        if (!reach.box) return out;
        const PaddedBox& r = *reach.box;
        const double pad_and_growth = std::fabs(t.box_pad) + std::fabs(t.contact);
        for (std::size_t k = 0; k < vertices.size(); ++k) {
            const VertexAttr* attr = model.vertices().get(vertices[k]);
            if (attr == nullptr) fault("vertex should be in the model");
            const Point& p = attr->point;
            // The largest of 1 and the magnitudes, each taken over the one
            // before only where larger, as std::max of a list takes them.
            double size = 1.0;
            size = std::max(size, std::fabs(p.x));
            size = std::max(size, std::fabs(p.y));
            size = std::max(size, std::fabs(p.z));
            const double m = 2.0 * (pad_and_growth + 0x1p-40 * size);
            // A point that is not finite has no box, which meets everything.
            if (std::isfinite(m) && (p.x + m < r.min.x || p.x - m > r.max.x || p.y + m < r.min.y ||
                                     p.y - m > r.max.y || p.z + m < r.min.z || p.z - m > r.max.z))
                continue;
            std::optional<PaddedBox> box;
            if (kept == nullptr) {
                box = vertex_box(vertices[k]);
            } else {
                auto [at, missing] = kept->grown_vertices.try_emplace(vertices[k]);
                if (missing) at->second = vertex_box(vertices[k]);
#ifndef NDEBUG
                else if (at->second != vertex_box(vertices[k])) fault("a kept vertex box should be the one its vertex gives");
#endif
                box = at->second;
            }
            if (reach.may_meet(box)) out[0].add(k, box);
        }
        // A box grown by the budget meets the reach only where the box itself
        // meets the reach grown by twice the budget and a rounding allowance
        // of the reach's coordinates: most of a plate's edges and faces are
        // passed over by that one test, without a grown box each.
        const double size = std::max({1.0, std::fabs(r.min.x), std::fabs(r.min.y), std::fabs(r.min.z),
                                      std::fabs(r.max.x), std::fabs(r.max.y), std::fabs(r.max.z)});
        const double m = 2.0 * (std::fabs(t.contact) + 0x1p-40 * size);
        const std::optional<PaddedBox> wider = std::isfinite(m) ? std::optional(grown(r, m)) : std::nullopt;
        const auto far = [&](const std::optional<PaddedBox>& box) {
            const bool passed = wider && box && !box->meets(*wider);
#ifndef NDEBUG
            if (passed && reach.may_meet(grown(*box, t.contact))) fault("a box passed over should miss the reach grown");
#endif
            return passed;
        };
        for (std::size_t k = 0; k < edges.size(); ++k) {
            if (far(edges[k])) continue;
            const auto box = edges[k] ? std::optional(grown(*edges[k], t.contact)) : std::nullopt;
            if (reach.may_meet(box)) out[1].add(k, box);
        }
        for (std::size_t k = 0; k < faces.size(); ++k) {
            if (far(faces[k])) continue;
            const auto box = faces[k] ? std::optional(grown(*faces[k], t.contact)) : std::nullopt;
            if (reach.may_meet(box)) out[2].add(k, box);
        }
        return out;
    };
    const bool a_longer = a.vertices.size() + a.edges.size() + a.faces.size() >=
                          b.vertices.size() + b.edges.size() + b.faces.size();
    std::array<NearEntries, 3> near_a, near_b;
    {
        std::array<NearEntries, 3>& shorter = a_longer ? near_b : near_a;
        std::array<NearEntries, 3>& longer = a_longer ? near_a : near_b;
        shorter = a_longer ? all_entries(b.vertices, b_edges, b_faces) : all_entries(a.vertices, a_edges, a_faces);
        Reach of_shorter;
        for (const NearEntries& entries : shorter) of_shorter.add(entries);
        longer = a_longer ? near_entries(a.vertices, a_edges, a_faces, of_shorter)
                          : near_entries(b.vertices, b_edges, b_faces, of_shorter);
        Reach of_longer;
        for (const NearEntries& entries : longer) of_longer.add(entries);
        for (NearEntries& entries : shorter) entries = reached(entries, of_longer);
        // An edge of the longer operand whose grown box misses the union of
        // the other's grown boxes misses every face box of the other: each
        // holds its padded box where the growth is not negative, and a box
        // is missing only where the union reaches everything.
        if (t.contact >= 0.0) near_edges[a_longer ? 0 : 1] = longer[1].at;
    }
    const NearEntries &va = near_a[0], &ea = near_a[1], &fa = near_a[2];
    const NearEntries &vb = near_b[0], &eb = near_b[1], &fb = near_b[2];
    for (std::size_t i = 0; i < va.at.size(); ++i)
        for (std::size_t j = 0; j < vb.at.size(); ++j)
            if (!(a.vertices[va.at[i]] == b.vertices[vb.at[j]]) && boxes_may_meet(va.boxes[i], vb.boxes[j]))
                TRY(run.find(ContactKind::VertexVertex{a.vertices[va.at[i]], b.vertices[vb.at[j]]}));
    for (std::size_t i = 0; i < va.at.size(); ++i)
        for (std::size_t j = 0; j < eb.at.size(); ++j)
            if (boxes_may_meet(va.boxes[i], eb.boxes[j]))
                TRY(run.find(ContactKind::VertexEdge{a.vertices[va.at[i]], b.edges[eb.at[j]]}));
    for (std::size_t i = 0; i < ea.at.size(); ++i)
        for (std::size_t j = 0; j < vb.at.size(); ++j)
            if (boxes_may_meet(ea.boxes[i], vb.boxes[j]))
                TRY(run.find(ContactKind::EdgeVertex{a.edges[ea.at[i]], b.vertices[vb.at[j]]}));
    for (std::size_t j = 0; j < fb.at.size(); ++j)
        for (std::size_t i = 0; i < va.at.size(); ++i)
            if (boxes_may_meet(va.boxes[i], fb.boxes[j]))
                TRY(run.find(ContactKind::VertexFace{a.vertices[va.at[i]], b.faces[fb.at[j]]}));
    for (std::size_t i = 0; i < fa.at.size(); ++i)
        for (std::size_t j = 0; j < vb.at.size(); ++j)
            if (boxes_may_meet(fa.boxes[i], vb.boxes[j]))
                TRY(run.find(ContactKind::FaceVertex{a.faces[fa.at[i]], b.vertices[vb.at[j]]}));
    for (std::size_t i = 0; i < ea.at.size(); ++i)
        for (std::size_t j = 0; j < eb.at.size(); ++j)
            if (!(a.edges[ea.at[i]] == b.edges[eb.at[j]]) && boxes_may_meet(ea.boxes[i], eb.boxes[j]))
                TRY(run.find(ContactKind::EdgeEdge{a.edges[ea.at[i]], b.edges[eb.at[j]]}));
    return {};
}

// The box grown by `by` (and a little more for rounding): a point the
// pcurve holds within `by` lies in it. Nothing where the growth is not
// finite: every point may lie there.
std::optional<PcurveBox> holding_box(const PcurveBox& box, double by) {
    const double size = std::max({std::fabs(box.min.x), std::fabs(box.min.y), std::fabs(box.max.x), std::fabs(box.max.y)});
    const double grow = by + 1e-9 * (1.0 + size);
    if (!std::isfinite(grow)) return std::nullopt;
    return PcurveBox{{box.min.x - grow, box.min.y - grow}, {box.max.x + grow, box.max.y + grow}};
}

// A curve's samples as the boundary pieces are tested against them: the
// samples, and their box where every coordinate is finite.
struct CurveSamples {
    Point2 points[5];
    std::optional<PcurveBox> box;

    // Whether every sample lies in the box.
    bool inside(const PcurveBox& held) const {
        if (box)
            return !(box->min.x < held.min.x || box->max.x > held.max.x || box->min.y < held.min.y ||
                     box->max.y > held.max.y);
        for (const Point2& p : points)
            if (p.x < held.min.x || p.x > held.max.x || p.y < held.min.y || p.y > held.max.y) return false;
        return true;
    }
};

// Face curves that only retrace a boundary edge of their face become edge
// contacts of that edge.
void filter_boundary_curves(const Model& model, PairStage& stage, PairBoxes& boxes) {
    FaceCurveMap& curves = stage.store.face_curves[0];
    std::vector<FaceKey> faces = collect_key_set(curves);
    std::sort(faces.begin(), faces.end(), PackedKeyOrder{});
    // Few faces carry curves as a rule: each is looked for in the first
    // operand's list (long for a plate with many holes) rather than in a set
    // made of the whole list at every pair.
    constexpr std::size_t kFewFaces = 8;
    absl::flat_hash_set<FaceKey> first;
    if (faces.size() > kFewFaces) first.insert(stage.first.faces.begin(), stage.first.faces.end());
    const auto in_first = [&](FaceKey f) {
        if (faces.size() > kFewFaces) return first.contains(f);
        return std::find(stage.first.faces.begin(), stage.first.faces.end(), f) != stage.first.faces.end();
    };
    const double tol = stage.report.tolerances.parametric;
    for (FaceKey f : faces) {
        const ContactSide side = in_first(f) ? ContactSide::First : ContactSide::Second;
        face_record(model, f);
        auto node = curves.extract(f);
        std::vector<Imprint> list = std::move(node.mapped());
        std::vector<CurveSamples> sampled(list.size());
        for (std::size_t n = 0; n < list.size(); ++n) {
            CurveSamples& samples = sampled[n];
            for (int k = 0; k < 5; ++k) samples.points[k] = list[n].pcurve.point_at_fraction(0.25 * k);
            if (std::all_of(std::begin(samples.points), std::end(samples.points),
                            [](const Point2& p) { return std::isfinite(p.x) && std::isfinite(p.y); })) {
                PcurveBox box{samples.points[0], samples.points[0]};
                for (const Point2& p : samples.points) {
                    box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y)};
                    box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y)};
                }
                samples.box = box;
            }
        }
        // The boundary darts and their pcurves, in loop order, that may hold
        // the samples of some curve: a piece without a pcurve holds none, and
        // one whose box holds no curve's samples is passed over by each. An
        // edge's key is looked up only for a piece that holds every sample of
        // a curve (a face with many holes has few edges near any one curve).
        struct BoundaryPiece {
            Dart dart;
            const TrimmedCurve2* pcurve;
            std::optional<PcurveBox> box;  // its holding_box at the parametric tolerance
        };
        std::vector<BoundaryPiece> boundary;
        const std::vector<BoundaryCycle>& loops = boxes.loops(f);
        const std::vector<LoopPcurves>& pcurves = boxes.pcurves(f);
        // A hole whose whole box, grown as a piece's is, holds no curve's
        // samples has no piece that holds them (each piece's curve lies in
        // that box): a face with many holes passes the far ones over whole,
        // from the boxes its polygon keeps, without boxing their pieces.
        const DomainPolygon* polygon = boxes.laid_out_polygon(f);
        const std::size_t holes = static_cast<std::size_t>(std::count_if(
            loops.begin(), loops.end(), [](const BoundaryCycle& l) { return l.role.is(LoopRole::Kind::Inner); }));
        if (polygon != nullptr &&
            (polygon->domain.loops.size() != holes + 1 || polygon->loop_bounds.size() != holes + 1))
            polygon = nullptr;
        const std::vector<bool>* const taken_whole = polygon != nullptr ? boxes.holes_taken_whole(f) : nullptr;
        std::size_t hole = 0;
        const auto far_hole = [&](const BoundaryCycle& loop, const LoopPcurves& read) {
            if (polygon == nullptr || !loop.role.is(LoopRole::Kind::Inner)) return false;
            const std::size_t at = ++hole;
            const DomainLoop& laid = polygon->domain.loops[at];
            const std::optional<std::pair<Point2, Point2>>& bound = polygon->loop_bounds[at];
            if (!bound || laid.size() != loop.darts.size()) return false;
            // The polygon was laid out from these very loops and pcurves: a
            // hole is its loop's darts in order, each over the pcurve read
            // for it, unless the layout moved it by whole periods. A hole
            // taken whole from the earlier polygon was found so already.
            const bool whole = taken_whole != nullptr && at < taken_whole->size() && (*taken_whole)[at];
            for (std::size_t j = 0; j < laid.size(); ++j) {
#ifdef NDEBUG
                if (whole) break;
#endif
                if (laid[j].dart != loop.darts[j] || !read[j] || laid[j].shift != Vector2{0.0, 0.0}) {
                    if (whole) fault("a hole taken whole should be its loop's darts over their pcurves");
                    return false;
                }
#ifndef NDEBUG
                if (!(laid[j].pcurve == *read[j])) fault("a laid-out hole's pcurves should be the ones read for it");
#endif
            }
            const std::optional<PcurveBox> held = holding_box(PcurveBox{bound->first, bound->second}, tol);
            return held && std::none_of(sampled.begin(), sampled.end(),
                                        [&](const CurveSamples& samples) { return samples.inside(*held); });
        };
        // The face's outer loop laid out as its polygon's enclosing loop,
        // piece for piece over the same darts and pcurves, takes its pieces'
        // boxes from the pair's boxes of that polygon: a target whose
        // outline every tool notches is not boxed again piece by piece at
        // every pair.
        std::span<const std::optional<PcurveBox>> outer_boxes;
        const std::vector<PolygonRuns::Box>* outer_runs = nullptr;
        std::optional<std::size_t> outer;
        // (A face without holes has no loop bounds: its polygon is taken
        // here whether or not the holes' test above takes it.)
        const DomainPolygon* const laid_out = boxes.laid_out_polygon(f);
        if (laid_out != nullptr && !laid_out->domain.loops.empty()) {
            for (std::size_t i = 0; i < loops.size(); ++i) {
                if (loops[i].role.is(LoopRole::Kind::Inner)) continue;
                outer = outer ? std::nullopt : std::optional(i);
                if (!outer) break;
            }
            const DomainLoop& enclosing = laid_out->domain.loops.front();
            if (outer && enclosing.size() == loops[*outer].darts.size() && pcurves[*outer].size() == enclosing.size()) {
                // Laid out from these very loops and pcurves, as the holes
                // above are: the enclosing loop is the outer loop's darts in
                // order, each over the pcurve read for it, unless the layout
                // moved it by whole periods.
                for (std::size_t k = 0; k < enclosing.size() && outer; ++k) {
                    if (enclosing[k].dart != loops[*outer].darts[k] || !pcurves[*outer][k] ||
                        enclosing[k].shift != Vector2{0.0, 0.0}) {
                        outer.reset();
                        break;
                    }
#ifndef NDEBUG
                    if (!(enclosing[k].pcurve == *pcurves[*outer][k]))
                        fault("a laid-out enclosing loop's pcurves should be the ones read for it");
#endif
                }
            } else {
                outer.reset();
            }
            if (outer) {
                outer_boxes = boxes.laid_out_piece_boxes(f);
                if (outer_boxes.size() < loops[*outer].darts.size()) outer_boxes = {};
            }
            // The runs of those boxes, made of the same boxes for the inside
            // tests: a run whose box, grown as a piece's is, holds no curve's
            // samples has no piece that holds them (a piece's box lies in its
            // run's, and growing keeps that order), and the long outline of
            // a notched target is passed over run by run.
            if (!outer_boxes.empty())
                if (const PolygonRuns* runs = boxes.laid_out_runs(f);
                    runs != nullptr && !runs->piece_runs.empty() && !runs->piece_runs.front().empty() &&
                    runs->piece_runs.front().size() ==
                        (enclosing.size() + PolygonRuns::kRun - 1) / PolygonRuns::kRun)
                    outer_runs = &runs->piece_runs.front();
        }
        // Runs of holes passed over whole: a run of the polygon's runs of
        // loops (PolygonRuns) whose box, grown as a piece's is, holds no
        // curve's samples has no hole that does (each hole's whole box lies
        // in it, and growing keeps that order), where every hole of the run
        // was taken whole (its loop's darts over the pcurves read for them).
        // A plate with many holes passes them over a run at a time.
        const PolygonRuns* hole_runs = taken_whole != nullptr ? boxes.laid_out_runs(f) : nullptr;
        if (hole_runs != nullptr &&
            (taken_whole->size() != polygon->domain.loops.size() ||
             hole_runs->loop_runs.size() != (polygon->domain.loops.size() + PolygonRuns::kRun - 1) / PolygonRuns::kRun))
            hole_runs = nullptr;
        // How many holes from the i-th loop on the run starting there passes
        // over, if one starts there.
        const auto far_run = [&](std::size_t i) -> std::size_t {
            if (hole_runs == nullptr || !loops[i].role.is(LoopRole::Kind::Inner)) return 0;
            const std::size_t at = hole + 1;
            if (at % PolygonRuns::kRun != 0) return 0;
            const std::size_t end = std::min(at + PolygonRuns::kRun, polygon->domain.loops.size());
            const PolygonRuns::Box& run = hole_runs->loop_runs[at / PolygonRuns::kRun];
            if (!run || i + (end - at) > loops.size()) return 0;
            for (std::size_t k = 0; k < end - at; ++k)
                if (!loops[i + k].role.is(LoopRole::Kind::Inner) || !(*taken_whole)[at + k] ||
                    polygon->domain.loops[at + k].size() != loops[i + k].darts.size())
                    return 0;
            const std::optional<PcurveBox> held = holding_box(PcurveBox{run->first, run->second}, tol);
            if (!held || std::any_of(sampled.begin(), sampled.end(),
                                     [&](const CurveSamples& samples) { return samples.inside(*held); }))
                return 0;
            return end - at;
        };
        for (std::size_t i = 0; i < loops.size(); ++i) {
            if (const std::size_t passed = far_run(i); passed > 0) {
#ifndef NDEBUG
                for (std::size_t k = i; k < i + passed; ++k)
                    if (!far_hole(loops[k], pcurves[k])) fault("a hole of a run passed over should be passed over");
                hole -= passed;
#endif
                hole += passed;
                i += passed - 1;
                continue;
            }
            if (far_hole(loops[i], pcurves[i])) {
#ifndef NDEBUG
                for (const std::optional<TrimmedCurve2>& pcurve : pcurves[i]) {
                    const std::optional<PcurveBox> bounds = pcurve ? pcurve_bounds(*pcurve) : std::nullopt;
                    const std::optional<PcurveBox> box = bounds ? holding_box(*bounds, tol) : std::nullopt;
                    if (box && std::any_of(sampled.begin(), sampled.end(),
                                           [&](const CurveSamples& samples) { return samples.inside(*box); }))
                        fault("a hole passed over should have no piece that holds a curve's samples");
                }
#endif
                continue;
            }
            const bool kept_boxes = outer && i == *outer && !outer_boxes.empty();
            for (std::size_t j = 0; j < loops[i].darts.size(); ++j) {
                if (kept_boxes && outer_runs != nullptr && j % PolygonRuns::kRun == 0)
                    if (const PolygonRuns::Box& run = (*outer_runs)[j / PolygonRuns::kRun]) {
                        const std::optional<PcurveBox> held = holding_box(PcurveBox{run->first, run->second}, tol);
                        if (held && std::none_of(sampled.begin(), sampled.end(),
                                                 [&](const CurveSamples& samples) { return samples.inside(*held); })) {
                            const std::size_t last = std::min(j + PolygonRuns::kRun, loops[i].darts.size());
#ifndef NDEBUG
                            for (std::size_t k = j; k < last; ++k) {
                                if (!pcurves[i][k]) continue;
                                const std::optional<PcurveBox> box =
                                    outer_boxes[k] ? holding_box(*outer_boxes[k], tol) : std::nullopt;
                                if (!box || std::any_of(sampled.begin(), sampled.end(), [&](const CurveSamples& samples) {
                                        return samples.inside(*box);
                                    }))
                                    fault("a run passed over should have no piece that holds a curve's samples");
                            }
#endif
                            j = last - 1;
                            continue;
                        }
                    }
                const std::optional<TrimmedCurve2>& pcurve = pcurves[i][j];
                if (!pcurve) continue;
                const bool kept_box = kept_boxes;
                const std::optional<PcurveBox> bounds = kept_box ? outer_boxes[j] : pcurve_bounds(*pcurve);
#ifndef NDEBUG
                if (kept_box) {
                    const std::optional<PcurveBox> fresh = pcurve_bounds(*pcurve);
                    if (fresh.has_value() != bounds.has_value() ||
                        (fresh && !(fresh->min == bounds->min && fresh->max == bounds->max)))
                        fault("an outer loop's piece box from its polygon should be the one its pcurve gives");
                }
#endif
                const std::optional<PcurveBox> box = bounds ? holding_box(*bounds, tol) : std::nullopt;
                if (box && std::none_of(sampled.begin(), sampled.end(),
                                        [&](const CurveSamples& samples) { return samples.inside(*box); }))
                    continue;
                boundary.push_back({loops[i].darts[j], &*pcurve, box});
            }
        }
        std::vector<Imprint> kept;
        for (std::size_t n = 0; n < list.size(); ++n) {
            Imprint& c = list[n];
            const CurveSamples& samples = sampled[n];
            std::optional<EdgeKey> match;
            for (std::size_t k = 0; k < boundary.size() && !match; ++k) {
                const BoundaryPiece& piece = boundary[k];
                if (piece.box && !samples.inside(*piece.box)) continue;
                bool all = true;
                for (const Point2& s : samples.points)
                    if (!piece.pcurve->contains_point(s, tol)) {
                        all = false;
                        break;
                    }
                if (!all) continue;
                const auto key = model.edge_key_of_cell(model.topology().cell_representative(piece.dart, Dim::One));
                if (!key) fault("a face's boundary dart names the edge it runs along");
                if (!key->is_null()) match = *key;
            }
            if (match)
                stage.store.records.push_back(
                    RecordedContact::EdgeSpan{TrimmedCurve{c.curve, c.interval}, *match, side});
            else
                kept.push_back(std::move(c));
        }
        if (!kept.empty()) curves.insert_or_assign(f, std::move(kept));
    }
}

// The realisations of the faces of coincident regions, from the polygons the
// pair laid out for them: the graph stage asks each such face for its normal,
// which would otherwise lay out the whole face once more (a plate of many
// holes, at every pair). A polygon's domain is the one the face lays out, so
// the realisation is the one the face would make of it.
void keep_region_realizations(const Model& model, const PairStage& stage, const PairPolygonCache& polygons,
                              KeptPieceSamples* samples) {
    const RealizationCache* cache = nullptr;
    for (const RecordedContact& record : stage.store.records) {
        const auto* region = record.get_if<RecordedContact::Region>();
        if (region == nullptr) continue;
        if (cache == nullptr) cache = &model.realizations();
        for (FaceKey f : {region->first, region->second}) {
            const auto at = polygons.polygons.find(f);
            if (at == polygons.polygons.end()) continue;
            const RealizationKey key{model.revision(), f, false};
            if (cache->find(key)) continue;
            cache->insert(key, std::make_shared<const FaceRealization>(FaceRealization::of(at->second->domain, samples)));
        }
    }
}

}  // namespace

std::expected<PairStage, BooleanError> pair_contact_stage(const Model& model, BooleanOperand first,
                                                          BooleanOperand second, const BooleanSettings& settings,
                                                          PairWork* work, KeptExtents* kept, FaceLoops* walked) {
    if (!settings.intersection.validate())
        return std::unexpected(BooleanError(BooleanError::IntersectionFailed{IntersectionError::InvalidOptions{}}));
    // Moved, not copied: a plate of many holes lists many keys.
    std::array<BooleanOperand, 2> both{std::move(first), std::move(second)};
    if (kept != nullptr) kept->forget_changes(model);
    auto scale = operands_scale(model, both, kept);
    if (!scale) return std::unexpected(std::move(scale.error()));
    auto tolerances = BooleanTolerances::from_policy(settings.tolerance_policy, *scale);
    if (!tolerances) return std::unexpected(std::move(tolerances.error()));

    PairStage stage;
    stage.settings = settings.with_pair_budgets(*tolerances);
    stage.report.tolerances = *tolerances;
    stage.first = std::move(both[0]);
    stage.second = std::move(both[1]);
    const BooleanOperand& a = stage.first;
    const BooleanOperand& b = stage.second;
    const BooleanTolerances& t = stage.report.tolerances;

    ContactRun run(model, stage, stage.settings, work);
    if (kept != nullptr) {
        run.polygons().earlier = &kept->polygons;
        run.polygons().changes = &kept->darts;
        run.polygons().earlier_rounds = &kept->polygon_rounds;
        run.polygons().walks = &kept->face_walks;
        run.polygons().samples = &kept->pcurve_samples;
        run.polygons().earlier_rects = &kept->polygon_rects;
        run.polygons().earlier_pieces = &kept->polygon_pieces;
    }
    // Loops the driver walked for the operands' lists in this very state: a
    // plate's large faces are not walked again for their boxes and polygons.
    if (walked != nullptr) {
        for (auto& [face, loops] : *walked) run.polygons().loops.insert_or_assign(face, std::move(loops));
        walked->clear();
    }
    PairBoxes boxes(model, t.box_pad, kept, run.polygons());
    const std::vector<std::optional<PaddedBox>>& a_edges = boxes.edges(a.edges);
    const std::vector<std::optional<PaddedBox>>& b_edges = boxes.edges(b.edges);
    const std::vector<std::optional<PaddedBox>>& a_faces = boxes.faces(a.faces);
    const std::vector<std::optional<PaddedBox>>& b_faces = boxes.faces(b.faces);
    std::array<NearEdges, 2> near_edges;
    TRY(vertex_and_edge_pairs(model, a, b, t, a_edges, b_edges, a_faces, b_faces, run, kept, near_edges));
    for (const auto& [e, f] :
         edge_face_candidates(a.edges, a_edges, b.faces, b_faces, near_edges[0], stage.report.statistics))
        TRY(run.find(ContactKind::EdgeFace{e, f}));
    for (const auto& [e, f] :
         edge_face_candidates(b.edges, b_edges, a.faces, a_faces, near_edges[1], stage.report.statistics))
        TRY(run.find(ContactKind::FaceEdge{f, e}));
    for (const auto& [fa, fb] :
         face_face_candidates(a.faces, a_faces, b.faces, b_faces, stage.report.statistics))
        TRY(run.find(ContactKind::FaceFace{fa, fb}));
    TRY(run.clip());

    filter_boundary_curves(model, stage, boxes);
    TRY(stage.store.imprints_per_face(model, t.parametric, t.linear));
    keep_region_realizations(model, stage, run.polygons(), kept != nullptr ? &kept->piece_samples : nullptr);
    return stage;
}

#undef TRY

}  // namespace tolm
