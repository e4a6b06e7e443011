#include "tolm/builders/boolean/solid/arrangement.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "tolm/base/fault.h"
#include "tolm/builders/boolean/contacts/face_boxes.h"
#include "tolm/builders/boolean/contacts/kept_extents.h"
#include "tolm/builders/boolean/solid/imprint_intersection.h"
#include "tolm/builders/imprint/chord_layouts.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"

namespace tolm {

namespace {

constexpr std::uint8_t kFaceKind = 3;
constexpr std::uint8_t kSolidKind = 5;

std::optional<PaddedBox> grown(std::optional<PaddedBox> box, double by) {
    if (!box) return box;
    return PaddedBox{{box->min.x - by, box->min.y - by, box->min.z - by},
                     {box->max.x + by, box->max.y + by, box->max.z + by}};
}

// Closed intervals on each axis; a NaN coordinate never overlaps.
bool boxes_overlap(const PaddedBox& a, const PaddedBox& b) {
    auto axis = [](double amin, double amax, double bmin, double bmax) { return amin <= bmax && bmin <= amax; };
    return axis(a.min.x, a.max.x, b.min.x, b.max.x) && axis(a.min.y, a.max.y, b.min.y, b.max.y) &&
           axis(a.min.z, a.max.z, b.min.z, b.max.z);
}

std::vector<EdgeKey> refined_edges(const std::vector<EdgeKey>& list, const EdgeSplits& fresh) {
    std::vector<EdgeKey> out;
    out.reserve(list.size());
    for (EdgeKey e : list) {
        if (auto it = fresh.find(e); it != fresh.end())
            out.insert(out.end(), it->second.begin(), it->second.end());
        else
            out.push_back(e);
    }
    return out;
}

// Which sides of the stored span records list each edge, so that a pair that
// splits edges refines only the sides listing one of them, not every side of
// every record the earlier pairs left (which grow with the pairs).
class SpanSides {
public:
    struct Side {
        std::uint32_t record;
        std::uint8_t second;  // 0 for first_side, 1 for second_side
        friend bool operator==(const Side&, const Side&) = default;
        friend bool operator<(const Side& a, const Side& b) {
            return a.record != b.record ? a.record < b.record : a.second < b.second;
        }
    };

    // The records appended since the last catch-up entered: a row of pairs
    // that never split an edge (holes cut inside a plate) never builds the
    // index at all.
    void catch_up(const std::vector<SpanEdges>& records) {
        for (; entered_ < records.size(); ++entered_) {
            const auto record = static_cast<std::uint32_t>(entered_);
            enter({record, 0}, records[entered_].first_side);
            enter({record, 1}, records[entered_].second_side);
        }
    }
    void enter(Side side, const std::vector<EdgeKey>& edges) {
        for (EdgeKey e : edges) {
            std::vector<Side>& listed = sides_[e];
            if (std::find(listed.begin(), listed.end(), side) == listed.end()) listed.push_back(side);
        }
    }
    void erase(Side side, const std::vector<EdgeKey>& edges) {
        for (EdgeKey e : edges) {
            const auto at = sides_.find(e);
            if (at == sides_.end()) continue;
            std::vector<Side>& listed = at->second;
            listed.erase(std::remove(listed.begin(), listed.end(), side), listed.end());
            if (listed.empty()) sides_.erase(at);
        }
    }
    // The sides listing some edge the fresh plan splits, once each, whose
    // operand the visit picks.
    template <typename Pick>
    void append_splitting(const EdgeSplits& fresh, Pick pick, std::vector<Side>& out) const {
        for (const auto& [e, pieces] : fresh) {
            if (pieces.size() == 1 && pieces.front() == e) continue;
            const auto at = sides_.find(e);
            if (at == sides_.end()) continue;
            for (Side side : at->second)
                if (pick(side)) out.push_back(side);
        }
    }

private:
    absl::flat_hash_map<EdgeKey, std::vector<Side>> sides_;
    std::size_t entered_ = 0;
};

// Each side of the earlier records that lists an edge a pair split lists its
// pieces instead, as refining every side would leave them.
void refine_span_sides(std::vector<SpanEdges>& records, SpanSides& sides, const OperandId& first,
                       const EdgeSplits& first_splits, const OperandId& second, const EdgeSplits& second_splits) {
#ifndef NDEBUG
    std::vector<SpanEdges> every = records;
    for (SpanEdges& record : every) {
        auto refine_side = [&](const OperandId& id, std::vector<EdgeKey>& side) {
            if (id == first)
                side = refined_edges(side, first_splits);
            else if (id == second)
                side = refined_edges(side, second_splits);
        };
        refine_side(record.first_operand, record.first_side);
        refine_side(record.second_operand, record.second_side);
    }
#endif
    sides.catch_up(records);
    const auto operand_of = [&](SpanSides::Side side) -> const OperandId& {
        const SpanEdges& record = records[side.record];
        return side.second != 0 ? record.second_operand : record.first_operand;
    };
    std::vector<SpanSides::Side> touched;
    sides.append_splitting(first_splits, [&](SpanSides::Side s) { return operand_of(s) == first; }, touched);
    sides.append_splitting(
        second_splits, [&](SpanSides::Side s) { return !(operand_of(s) == first) && operand_of(s) == second; },
        touched);
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (SpanSides::Side side : touched) {
        SpanEdges& record = records[side.record];
        std::vector<EdgeKey>& list = side.second != 0 ? record.second_side : record.first_side;
        const bool by_first = operand_of(side) == first;
        std::vector<EdgeKey> refined = refined_edges(list, by_first ? first_splits : second_splits);
        sides.erase(side, list);
        sides.enter(side, refined);
        list = std::move(refined);
    }
#ifndef NDEBUG
    for (std::size_t k = 0; k < records.size(); ++k)
        if (records[k].first_side != every[k].first_side || records[k].second_side != every[k].second_side)
            fault("span records refined where they list a split edge should be those refined whole");
#endif
}

// Which stored list holds each piece that is not its list's own key: a
// piece split or cut again is found without a pass over the whole plan.
struct PieceOwners {
    absl::flat_hash_map<EdgeKey, EdgeKey> edges;
    absl::flat_hash_map<FaceKey, FaceKey> faces;
};

// Each piece the fresh changes name replaced, in its stored list, by its
// pieces: what SplitPlan::refine does with a fresh plan of every key, since
// a key the changes leave out stands for itself alone. A list refined is
// sorted as the plans keep their face lists; an original key stays in its
// own list, its pieces being added beside it.
template <typename K>
void refine_changed(absl::flat_hash_map<K, std::vector<K>>& stored,
                    const absl::flat_hash_map<K, std::vector<K>>& fresh, absl::flat_hash_map<K, K>& owners,
                    bool sort) {
    for (const auto& [piece, pieces] : fresh) {
        if (pieces.size() == 1 && pieces.front() == piece) continue;
        const auto owned = owners.find(piece);
        const K owner = owned == owners.end() ? piece : owned->second;
        const auto at = stored.find(owner);
        if (at == stored.end()) continue;
        std::vector<K>& list = at->second;
        const auto place = std::find(list.begin(), list.end(), piece);
        if (place == list.end()) continue;
        std::vector<K> refined;
        refined.reserve(list.size() + pieces.size() - 1);
        refined.insert(refined.end(), list.begin(), place);
        refined.insert(refined.end(), pieces.begin(), pieces.end());
        refined.insert(refined.end(), place + 1, list.end());
        if (sort) std::sort(refined.begin(), refined.end(), PackedKeyOrder{});
        list = std::move(refined);
        for (K k : pieces)
            if (k != owner) owners.insert_or_assign(k, owner);
    }
}

void refine_stored(SplitPlan& stored, const SplitPlan& fresh, PieceOwners& owners) {
    refine_changed(stored.edges, fresh.edges, owners.edges, false);
    refine_changed(stored.faces, fresh.faces, owners.faces, true);
}

bool splits_edges(const SplitPlan& fresh) {
    return std::any_of(fresh.edges.begin(), fresh.edges.end(), [](const auto& entry) {
        return !(entry.second.size() == 1 && entry.second.front() == entry.first);
    });
}

void absorb(PairReport& into, const PairReport& from) {
    into.coincident_face_pairs.insert(into.coincident_face_pairs.end(), from.coincident_face_pairs.begin(),
                                      from.coincident_face_pairs.end());
    into.issues.insert(into.issues.end(), from.issues.begin(), from.issues.end());
    into.statistics.face_pairs_tested += from.statistics.face_pairs_tested;
    into.statistics.face_pairs_culled += from.statistics.face_pairs_culled;
    into.statistics.edge_face_pairs_tested += from.statistics.edge_face_pairs_tested;
    into.statistics.edge_face_pairs_culled += from.statistics.edge_face_pairs_culled;
    into.statistics.unaccepted_branches += from.statistics.unaccepted_branches;
}

// The operands with their current pieces, kept from one pair to the next: a
// record is walked afresh only when it cannot be brought up to date from
// what the pairs changed. A pair whose graph is empty splits no edge and
// imprints no face, so the operands it met are as they were.
class CurrentOperands {
public:
    CurrentOperands(const Model& model, std::span<const OperandRef> operands)
        : model_(model), operands_(operands), records_(operands.size()) {}

    std::expected<BooleanOperand, BooleanError> get(std::size_t index, const SplitPlan& plan) {
        std::optional<KeptOperand>& record = records_[index];
        if (record && record->stale() && !record->update(model_)) record.reset();
        if (!record) {
            auto built = walked(index, plan);
            if (!built) return std::unexpected(std::move(built.error()));
            seed(index, *built);
        }
#ifndef NDEBUG
        // The record holds the keys a fresh walk lists, each once; in the
        // walk's own order while it is the walk.
        const auto fresh = current_operand(model_, operands_[index].entity, plan);
        if (!fresh) fault("an operand's kept keys should be those of a live solid");
        const BooleanOperand kept = record->operand();
        if (record->walk_ordered() ? kept != *fresh : !same_keys(kept, *fresh))
            fault("an operand's kept keys should be those of a fresh walk");
#endif
        return record->operand();
    }
    // Whether get gives the keys in the order of a fresh walk of the operand.
    bool walk_ordered(std::size_t index) const { return !records_[index] || records_[index]->walk_ordered(); }
    // The operand's keys in the order of a fresh walk, for a pair whose
    // result the order of its lists decides; the record takes them.
    std::expected<BooleanOperand, BooleanError> get_walked(std::size_t index, const SplitPlan& plan) {
        if (walk_ordered(index)) return get(index, plan);
        auto built = walked(index, plan);
        if (!built) return std::unexpected(std::move(built.error()));
        seed(index, *built);
        return built;
    }
    // A pair is about to change the operand (changed), and has cut its faces
    // into the pieces of the pair's plan (cut_into).
    void changed(std::size_t index) {
        if (records_[index]) records_[index]->mark_stale();
    }
    void cut_into(std::size_t index, const SplitPlan& fresh) {
        if (records_[index]) records_[index]->cut_into(fresh);
    }
    // The operand as built before any pair: a solid's walk, or a face's own
    // lists, which its identity plan gathers alike.
    void seed(std::size_t index, const BooleanOperand& built) {
        KeptOperand record(model_, built);
        records_[index] = std::move(record);
    }
    // The face and edge boxes the pairs share, for the entities no pair has
    // changed since they were boxed.
    KeptExtents& kept_extents() { return kept_; }
    // The loops the walks since the last pair read, for that pair to take.
    FaceLoops& walked_loops() { return walked_; }
    // The layouts of the faces the pairs imprint, for the next pair on the face.
    ChordLayouts& chord_layouts() { return layouts_; }

private:
    std::expected<BooleanOperand, BooleanError> walked(std::size_t index, const SplitPlan& plan) {
        kept_.forget_changes(model_);
        return current_operand(model_, operands_[index].entity, plan, &kept_, &walked_);
    }
#ifndef NDEBUG
    static bool same_keys(const BooleanOperand& a, const BooleanOperand& b) {
        const auto same = [](auto x, auto y) {
            std::sort(x.begin(), x.end(), PackedKeyOrder{});
            std::sort(y.begin(), y.end(), PackedKeyOrder{});
            return x == y;
        };
        return same(a.vertices, b.vertices) && same(a.edges, b.edges) && same(a.faces, b.faces);
    }
#endif

    KeptExtents kept_;
    ChordLayouts layouts_;
    FaceLoops walked_;
    const Model& model_;
    std::span<const OperandRef> operands_;
    std::vector<std::optional<KeptOperand>> records_;
};

// A boundary dart of a face on a closed surface that names no edge: the cut
// of a face with no boundary of its own (a whole torus) may keep the bare
// loops that stood for its missing boundary, which no later stage can read.
std::optional<Dart> bare_dart_on_closed_face(const Model& model, FaceKey face) {
    const FaceAttr* attr = model.faces().get(face);
    if (attr == nullptr || !(attr->surface.is<Torus>() || attr->surface.is<Sphere>())) return std::nullopt;
    for (const BoundaryCycle& loop : Face::from_key(model, face).loops())
        for (Dart dart : loop.darts)
            if (!model.edge_key_of_cell(model.topology().cell_representative(dart, Dim::One))) return dart;
    return std::nullopt;
}

std::expected<void, BooleanError> no_bare_closed_faces(const Model& model, std::span<const FaceKey> faces) {
    for (FaceKey face : faces)
        if (const auto bare = bare_dart_on_closed_face(model, face))
            return std::unexpected(BooleanError{BooleanError::FaceImprintFailed{ImprintError::MissingEdge{*bare}}});
    return {};
}

bool changes_nothing(const PairGraph& graph) {
    return graph.events.empty() && graph.spans.empty() && graph.regions.empty();
}

// One pair: the intersection, its checks and the imprint.
std::expected<ImprintOutcome, BooleanError> intersect_and_imprint(Model& model, CurrentOperands& current,
                                                                  std::size_t first_index, const OperandRef& first,
                                                                  const SplitPlan& first_plan,
                                                                  std::size_t second_index, const OperandRef& second,
                                                                  const SplitPlan& second_plan,
                                                                  const BooleanSettings& pair_settings,
                                                                  const BooleanTolerances& tolerances) {
    auto a = current.get(first_index, first_plan);
    if (!a) return std::unexpected(a.error());
    auto b = current.get(second_index, second_plan);
    if (!b) return std::unexpected(b.error());
    // A face an earlier pair left so is refused before this pair reads it.
    if (auto ok = no_bare_closed_faces(model, a->faces); !ok) return std::unexpected(ok.error());
    if (auto ok = no_bare_closed_faces(model, b->faces); !ok) return std::unexpected(ok.error());
    PairWork work;
    auto pair = intersect_operand_pair(model, first.entity, second.entity, std::move(*a), std::move(*b),
                                       pair_settings, &work, &current.kept_extents(), &current.walked_loops());
    const bool first_walked = current.walk_ordered(first_index), second_walked = current.walk_ordered(second_index);
    // The intersection reads the model and changes nothing: where a kept
    // list's order may have decided its result, or which failure came first,
    // it is run again on the lists in walk order, so the result is the one
    // the walks give.
    if ((!first_walked || !second_walked) &&
        (!pair || hangs_on_list_order(work.listed_order_finds, first_walked, second_walked))) {
        a = current.get_walked(first_index, first_plan);
        if (!a) return std::unexpected(a.error());
        b = current.get_walked(second_index, second_plan);
        if (!b) return std::unexpected(b.error());
        pair = intersect_operand_pair(model, first.entity, second.entity, std::move(*a), std::move(*b),
                                      pair_settings, nullptr, &current.kept_extents(), &current.walked_loops());
    }
    if (!pair) return std::unexpected(pair.error());
    const PairReport& report = pair->report;
    if (!report.coincident_face_pairs.empty() || !report.issues.empty() ||
        report.statistics.unaccepted_branches != 0)
        return std::unexpected(BooleanError{BooleanError::IncompleteCoverage{report}});
    if (first.entity.tag() == kSolidKind)
        if (auto ok = check_pair_graph(model, pair->graph, tolerances); !ok) return std::unexpected(ok.error());
    const bool changes = !changes_nothing(pair->graph);
    if (changes) {
        current.changed(first_index);
        current.changed(second_index);
    }
    auto outcome = imprint_intersection_changes(model, std::move(*pair), &current.chord_layouts());
    if (outcome && changes) {
        current.cut_into(first_index, outcome->first_plan);
        current.cut_into(second_index, outcome->second_plan);
    }
    return outcome;
}

}  // namespace

std::expected<BooleanOperand, BooleanError> current_operand(const Model& model, const EntityKey& entity,
                                                            const SplitPlan& plan, KeptExtents* kept,
                                                            FaceLoops* walked) {
    if (entity.tag() != kFaceKind)
        return build_boolean_operand(model, entity, kept != nullptr ? &kept->solid_faces : nullptr, walked);
    BooleanOperand out;
    absl::flat_hash_set<EdgeKey> edges;
    absl::flat_hash_set<VertexKey> vertices;
    BooleanOperand scratch;
    // A piece no pair has changed since it was walked lists what it listed:
    // a target cut by many tools is not walked whole for every pair.
    auto piece_operand = [&](FaceKey piece) -> std::expected<const BooleanOperand*, BooleanError> {
        if (kept != nullptr)
            if (auto at = kept->face_operands.find(piece); at != kept->face_operands.end()) return &at->second;
        auto built = build_boolean_operand(model, EntityKey(piece), nullptr, walked);
        if (!built) return std::unexpected(built.error());
        if (kept == nullptr) {
            scratch = std::move(*built);
            return &scratch;
        }
        return &kept->face_operands.insert_or_assign(piece, std::move(*built)).first->second;
    };
    for (const auto& [face, pieces] : plan.faces) {
        for (FaceKey piece : pieces) {
            auto built = piece_operand(piece);
            if (!built) return std::unexpected(built.error());
            out.faces.push_back(piece);
            for (EdgeKey e : (*built)->edges)
                if (edges.insert(e).second) out.edges.push_back(e);
            for (VertexKey v : (*built)->vertices)
                if (vertices.insert(v).second) out.vertices.push_back(v);
        }
    }
    return out;
}

bool hangs_on_list_order(std::span<const ContactKind> finds, bool first_walk_ordered, bool second_walk_ordered) {
    if (first_walk_ordered && second_walk_ordered) return false;
    for (std::size_t i = 0; i < finds.size(); ++i)
        for (std::size_t j = i + 1; j < finds.size(); ++j) {
            if (finds[i].tag() != finds[j].tag()) continue;
            if (!first_walk_ordered && !(finds[i].first() == finds[j].first())) return true;
            if (!second_walk_ordered && !(finds[i].second() == finds[j].second())) return true;
        }
    return false;
}

std::expected<void, BooleanError> check_pair_graph(const Model& model, const PairGraph& graph,
                                                   const BooleanTolerances& tolerances) {
    std::vector<std::uint64_t> degree(graph.events.size(), 0);
    std::vector<bool> touched(graph.events.size(), false);
    for (std::size_t si = 0; si < graph.spans.size(); ++si) {
        const IntersectionSpan& s = graph.spans[si];
        bool first_side = false, second_side = false;
        for (const SpanRealization& r : s.realizations) (r.side() == 0 ? first_side : second_side) = true;
        if (!first_side || !second_side) return std::unexpected(BooleanError{BooleanError::OneSidedSpan{si}});
        const double t0 = s.curve.interval.start, t1 = s.curve.interval.end;
        for (const SpanRealization& r : s.realizations) {
            const auto* on = r.get_if<SpanRealization::OnFace>();
            if (on == nullptr) continue;
            const FaceAttr* face = model.faces().get(on->face);
            if (face == nullptr) fault("face should be in the model");
            for (int j = 0; j <= 8; ++j) {
                const double f = j * 0.125;
                const Point2 uv = on->pcurve.point_at_fraction(f);
                const Point on_surface = face->surface.point_at(uv.x, uv.y);
                const Point on_curve = s.curve.curve.point_at(t0 + f * (t1 - t0));
                const double d = std::sqrt(on_surface.distance_squared_to(on_curve));
                if (d > tolerances.coarse_linear)
                    return std::unexpected(BooleanError{BooleanError::SpanPcurveMismatch{si, d}});
            }
        }
        if (s.start >= graph.events.size() || s.end >= graph.events.size())
            index_out_of_bounds(graph.events.size(), std::max(s.start, s.end));
        if (s.origin != 0 && s.origin != 1) {
            touched[s.start] = true;
            touched[s.end] = true;
        }
    }
    // A span that only touches a face from one side cuts no face: its ends
    // need no other span to close a loop.
    const std::vector<std::optional<bool>> one_sided = one_sided_spans(model, graph, tolerances.linear, true);
    for (std::size_t si = 0; si < graph.spans.size(); ++si) {
        const IntersectionSpan& s = graph.spans[si];
        if (s.origin != 0 || *one_sided[si]) continue;
        degree[s.start] += 1;
        degree[s.end] += 1;
    }
    for (std::size_t ei = 0; ei < graph.events.size(); ++ei) {
        const IntersectionEvent& e = graph.events[ei];
        if (!e.flagged && !touched[ei] && degree[ei] % 2 == 1)
            return std::unexpected(BooleanError{BooleanError::OpenIntersectionLoop{ei, e.point}});
    }
    for (const CoincidentRegion& region : graph.regions)
        if (region.boundary.empty())
            return std::unexpected(
                BooleanError{BooleanError::UnboundedCoincidence{region.first_face, region.second_face}});
    return {};
}

std::expected<Arrangement, BooleanError> arrange_operands(Model& model, std::span<const OperandRef> operands,
                                                          const BooleanSettings& pair_settings,
                                                          const BooleanTolerances& tolerances) {
    const double margin =
        std::isnan(tolerances.linear) ? tolerances.box_pad : std::max(tolerances.linear, tolerances.box_pad);
    Arrangement out;
    out.report.tolerances = tolerances;
    std::vector<std::optional<PaddedBox>> boxes;
    boxes.reserve(operands.size());
    out.split_plans.reserve(operands.size());
    CurrentOperands current(model, operands);
    std::vector<PieceOwners> owners(operands.size());
    SpanSides span_sides;
    for (std::size_t k = 0; k < operands.size(); ++k) {
        auto built = build_boolean_operand(model, operands[k].entity);
        if (!built) return std::unexpected(built.error());
        boxes.push_back(grown(faces_union_box(model, built->faces, tolerances.linear), margin));
        out.split_plans.push_back(build_split_plan(*built, {}, {}));
        current.seed(k, *built);
    }

    for (std::size_t t = 0; t < operands.size(); ++t) {
        for (std::size_t i = t + 1; i < operands.size(); ++i) {
            if (boxes[t] && boxes[i] && !boxes_overlap(*boxes[t], *boxes[i])) continue;
            auto outcome = intersect_and_imprint(model, current, t, operands[t], out.split_plans[t], i, operands[i],
                                                 out.split_plans[i], pair_settings, tolerances);
            if (!outcome)
                return std::unexpected(BooleanError{BooleanError::ImprintFailed{
                    operands[t].id, operands[i].id, std::make_shared<const BooleanError>(std::move(outcome.error()))}});
            refine_stored(out.split_plans[t], outcome->first_plan, owners[t]);
            refine_stored(out.split_plans[i], outcome->second_plan, owners[i]);
            if (splits_edges(outcome->first_plan) || splits_edges(outcome->second_plan))
                refine_span_sides(out.span_edges, span_sides, operands[t].id, outcome->first_plan.edges,
                                  operands[i].id, outcome->second_plan.edges);
            std::vector<SpanEdges> fresh;
            fresh.reserve(outcome->span_edges.size());
            for (auto& [span, sides] : outcome->span_edges)
                fresh.push_back({operands[t].id, operands[i].id, std::move(sides.first), std::move(sides.second), span});
            std::sort(fresh.begin(), fresh.end(), [](const SpanEdges& a, const SpanEdges& b) { return a.span < b.span; });
            out.span_edges.insert(out.span_edges.end(), std::make_move_iterator(fresh.begin()),
                                  std::make_move_iterator(fresh.end()));
            absorb(out.report, outcome->report);
        }
    }
    return out;
}

}  // namespace tolm
