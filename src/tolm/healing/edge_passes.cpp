// The seam pass and the redundant-edge pass: one classifier decides whether an
// edge may go and, by planning its removal, which merge it would be; each
// pass removes the edges of its own merges and repairs the pcurves of the face
// that remains.
#include <algorithm>
#include <array>
#include <type_traits>

#include "tolm/base/fault.h"
#include "tolm/healing/passes.h"
#include "tolm/model/model.h"
#include "tolm/model/boundary.h"
#include "tolm/model/dart_index.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

namespace tolm {
namespace {

constexpr std::array<Dim, 3> kEdgeInvolutions = {Dim::Zero, Dim::Two, Dim::Three};

using Refusal = RemovalRefusal;
using Classified = std::variant<RemovalCandidate, RemovalRefusal>;

// The profile of the face's first Outer loop, if it has one.
std::optional<ProfileKey> first_outer_profile(const Model& model, const FaceAttr& face) {
    const auto* loops = face.boundary.loops();
    if (loops == nullptr) return std::nullopt;
    for (const LoopDefinition& loop : *loops) {
        if (loop.is_outer()) return model.profile_key_at_dart(loop.seed);
    }
    return std::nullopt;
}

bool has_outer_loop(const FaceAttr& face) {
    const auto* loops = face.boundary.loops();
    return loops != nullptr && std::any_of(loops->begin(), loops->end(), [](const auto& l) { return l.is_outer(); });
}

bool on_first_outer_loop(const Model& model, const EdgeSides& sides, FaceKey key) {
    const FaceAttr* face = model.faces().get(key);
    if (face == nullptr) return false;
    const auto edge_loop = sides.loop_profile(key);
    if (!edge_loop) return false;
    const auto outer = first_outer_profile(model, *face);
    return outer && *outer == *edge_loop;
}

bool edge_touches_free_side(const GMap& map, Dart dart) {
    return map.any_in_cell(dart, Dim::One, [&](Dart d) { return map.is_free(Dim::Two, d); });
}

// The walked Inner loop of the face whose profile is `profile`.
std::optional<BoundaryCycle> inner_loop_with_profile(const Model& model, FaceKey face, ProfileKey profile) {
    for (BoundaryCycle& cycle : Face{&model, face, false}.loops()) {
        if (!cycle.role.is(LoopRole::Kind::Inner)) continue;
        if (cycle.darts.empty()) fault("a walked boundary cycle has at least one dart");
        if (model.profile_key_at_dart(cycle.darts.front()) == profile) return std::move(cycle);
    }
    return std::nullopt;
}

std::vector<EdgeKey> sorted_unique(std::vector<EdgeKey> keys) {
    std::sort(keys.begin(), keys.end(), KeyOrder{});
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

std::pair<FaceKey, FaceKey> sorted_pair(FaceKey a, FaceKey b) {
    if (KeyOrder{}(b, a)) std::swap(a, b);
    return {a, b};
}

// The tag a plan's merge has for that alternative.
template <typename Alternative, std::size_t I = 0>
constexpr std::uint8_t merge_tag() {
    if constexpr (std::is_same_v<std::variant_alternative_t<I, RemovalMerge::Variant>, Alternative>) {
        return static_cast<std::uint8_t>(I);
    } else {
        return merge_tag<Alternative, I + 1>();
    }
}

}  // namespace

std::vector<Dart> loop_darts_from_seed(const Model& model, Dart seed) {
    std::vector<Dart> darts;
    BoundaryWalk walk(model, seed);
    // The walk gives each edge's two darts in turn: the loop's own come first.
    for (std::size_t k = 0; const auto d = walk.next(); ++k) {
        if (k % 2 == 0) darts.push_back(*d);
    }
    return darts;
}

std::optional<FaceKey> FaceCells::face_of(const Model& model, Dart dart) {
    const GMap& map = model.topology();
    if (state_.size() < map.dart_count()) {
        state_.resize(map.dart_count(), 0);
        keys_.resize(map.dart_count(), FaceKey::null());
    }
    const std::size_t at = dart.index();
    if (state_[at] == 0) {
        const std::vector<Dart> darts = map.cell_darts(dart, Dim::Two);
        const auto key = model.face_key_of_cell(*std::min_element(darts.begin(), darts.end()));
        for (Dart d : darts) {
            state_[d.index()] = key ? 2 : 1;
            keys_[d.index()] = key.value_or(FaceKey::null());
        }
    }
    if (state_[at] != 2) return std::nullopt;
    return model.current_face_key(keys_[at]);
}

EdgeSides::EdgeSides(const Model& model, Dart dart, FaceCells& cells) : model_(&model) {
    Orbit walk = model.topology().orbit(dart, kEdgeInvolutions);
    while (const auto d = walk.next()) {
        const auto key = cells.face_of(model, *d);
        if (!key) continue;
        if (std::none_of(on_face_.begin(), on_face_.end(), [&](const auto& f) { return f.first == *key; })) {
            on_face_.emplace_back(*key, *d);
            faces_.push_back(*key);
        }
    }
}

std::optional<Dart> EdgeSides::dart_on(FaceKey face) const {
    for (const auto& [key, dart] : on_face_) {
        if (key == face) return dart;
    }
    return std::nullopt;
}

std::optional<ProfileKey> EdgeSides::loop_profile(FaceKey face) const {
    const auto on_face = dart_on(face);
    if (!on_face) return std::nullopt;
    return model_->profile_key_at_dart(*on_face);
}

bool is_seam_merge(std::uint8_t merge_kind) {
    return merge_kind == merge_tag<RemovalMerge::CloseFace>() || merge_kind == merge_tag<RemovalMerge::CapLoop>() ||
           merge_kind == merge_tag<RemovalMerge::WrapLoops>();
}
bool is_current_edge(const Model& model, EdgeKey key) {
    return model.edges().contains(key) && model.resolve_replacement(EntityKey(key)) == EntityKey(key);
}

bool is_current_vertex(const Model& model, VertexKey key) {
    return model.vertices().contains(key) && model.resolve_replacement(EntityKey(key)) == EntityKey(key);
}

namespace {

bool on_non_inner_loop(const Model& model, const EdgeSides& sides, FaceKey key) {
    if (!sides.dart_on(key)) return false;
    const FaceAttr* face = model.faces().get(key);
    if (face == nullptr) return false;
    const auto profile = sides.loop_profile(key);
    if (!profile) return false;
    // Every dart of a loop has the loop's profile, so the seeds stand for
    // the walked loops.
    const auto* loops = face->boundary.loops();
    if (loops == nullptr) return false;
    for (const LoopDefinition& loop : *loops) {
        if (loop.role == LoopDefinition::Role::Inner) continue;
        if (model.profile_key_at_dart(loop.seed) == profile) return true;
    }
    return false;
}

// Whether each edge lies between exactly the two faces, as
// edges_share_face_pair says, with the faces of cells walked once per run.
bool edges_between(const Model& model, std::span<const Edge> edges, FaceKey a, FaceKey b, FaceCells& cells) {
    const auto pair = sorted_pair(a, b);
    for (const Edge& edge : edges) {
        const EdgeSides sides(model, edge.dart, cells);
        const std::vector<FaceKey>& faces = sides.faces();
        if (faces.size() != 2 || sorted_pair(faces[0], faces[1]) != pair) return false;
    }
    return true;
}

bool fills_inner_loop(const Model& model, const EdgeSides& sides, FaceKey holed, FaceKey filling,
                      FaceCells& cells) {
    if (on_non_inner_loop(model, sides, holed)) return false;
    if (!on_non_inner_loop(model, sides, filling)) return false;
    if (!model.faces().contains(holed)) return false;
    const auto profile = sides.loop_profile(holed);
    if (!profile) return false;
    if (!model.faces().contains(filling)) return false;
    // A filling face has only the loop's edges, each between the two faces:
    // checked on the filling face first, the holed face's loops (a plate's
    // hundred holes) are walked only for a face that may fill one.
    const std::vector<Edge> filling_edges = Face{&model, filling, false}.edges();
    if (!edges_between(model, filling_edges, holed, filling, cells)) return false;
    const auto loop = inner_loop_with_profile(model, holed, *profile);
    if (!loop) return false;
    const std::vector<Edge> loop_edges = Loop::edges(*loop);
    const std::vector<EdgeKey> inner = sorted_unique(collect_record_keys(loop_edges));
    const std::vector<EdgeKey> all = sorted_unique(collect_record_keys(filling_edges));
    if (inner != all) return false;
    return edges_share_face_pair(loop_edges, model, holed, filling);
}

}  // namespace

bool edge_on_non_inner_loop(const Model& model, Dart edge_dart, FaceKey key) {
    FaceCells cells;
    return on_non_inner_loop(model, EdgeSides(model, edge_dart, cells), key);
}

bool face_fills_inner_loop(const Model& model, Dart edge_dart, FaceKey holed, FaceKey filling) {
    FaceCells cells;
    return fills_inner_loop(model, EdgeSides(model, edge_dart, cells), holed, filling, cells);
}

bool edges_share_face_pair(std::span<const Edge> edges, const Model& model, FaceKey a, FaceKey b) {
    const auto pair = sorted_pair(a, b);
    for (const Edge& edge : edges) {
        const std::vector<FaceKey> faces = model.faces_around_edge(edge.dart);
        if (faces.size() != 2 || sorted_pair(faces[0], faces[1]) != pair) return false;
    }
    return true;
}

std::vector<EdgeKey> collect_record_keys(std::span<const Edge> edges) {
    std::vector<EdgeKey> keys;
    keys.reserve(edges.size());
    for (const Edge& edge : edges) keys.push_back(edge.key);
    return keys;
}

Classified classify_removal_candidate(const Model& model, EdgeKey key, const HealingOptions& options) {
    FaceCells cells;
    return classify_removal_candidate(model, key, options, cells);
}

Classified classify_removal_candidate(const Model& model, EdgeKey key, const HealingOptions& options,
                                      FaceCells& cells) {
    const EdgeAttr* record = model.edges().get(key);
    if (record == nullptr || !is_current_edge(model, key)) return Refusal::Unregistered;
    const Dart d = record->dart;
    const GMap& map = model.topology();
    if (!map.contains(d) || !cell_is_removable(map, d, Dim::One)) return Refusal::NotRemovable;

    RemovalCandidate candidate;
    candidate.edge = key;
    candidate.dart = d;
    const EdgeSides sides(model, d, cells);
    const std::vector<FaceKey>& faces = sides.faces();
    if (faces.size() == 2) {
        const FaceKey a = faces[0], b = faces[1];
        bool filled = false;
        if (options.remove_filled_inner_loops && fills_inner_loop(model, sides, a, b, cells)) {
            candidate.first_face = a;
            candidate.second_face = b;
            filled = true;
        } else if (options.remove_filled_inner_loops && fills_inner_loop(model, sides, b, a, cells)) {
            candidate.first_face = b;
            candidate.second_face = a;
            filled = true;
        } else {
            const bool a_first = !KeyOrder{}(b, a);
            candidate.first_face = a_first ? a : b;
            candidate.second_face = a_first ? b : a;
        }
        const FaceKey first = candidate.first_face, second = *candidate.second_face;
        const FaceAttr* first_record = model.faces().get(first);
        if (first_record == nullptr) return Refusal::Unregistered;

        const bool first_outer = on_non_inner_loop(model, sides, first);
        const bool second_outer = on_non_inner_loop(model, sides, second);
        bool on_outer = first_outer && second_outer;
        if (options.remove_filled_inner_loops && !on_outer)
            on_outer = fills_inner_loop(model, sides, first, second, cells);
        // One face's outer loop along the other's hole, in one plane.
        const bool across_hole = options.join_across_inner_loops && !on_outer && (first_outer || second_outer) &&
                                 first_record->surface.is<Plane>();
        if (!on_outer && !across_hole) return Refusal::NotOuterLoop;
        const FaceAttr* second_record = model.faces().get(second);
        if (second_record == nullptr) return Refusal::Unregistered;

        candidate.coincidence = surfaces_coincide(first_record->surface, second_record->surface,
                                                  options.linear_tolerance, options.angular_tolerance);
        if (candidate.coincidence == SurfaceCoincidence::Different) return Refusal::SurfacesNotJoinable;
        if (const auto* plane = first_record->surface.get_if<Plane>()) {
            candidate.plane = *plane;
            if (!model.faces().contains(first) || !model.faces().contains(second)) return Refusal::MissingGeometry;
            candidate.planar = true;
        } else if (candidate.coincidence != SurfaceCoincidence::Same) {
            return Refusal::SurfacesNotJoinable;
        }
        // Joining two faces or filling a hole starts from the faces' outer
        // loops: a face bounded by wrapping or capping loops alone has none,
        // and a loop other than the first outer one is not what the merge
        // keeps.
        const bool joins_outer = on_first_outer_loop(model, sides, first) && on_first_outer_loop(model, sides, second);
        const bool fills_hole = filled && has_outer_loop(*first_record) && on_first_outer_loop(model, sides, second);
        // The face whose outer loop runs along the hole joins the holed one,
        // which keeps its own outer loop.
        const bool joins_hole = across_hole && has_outer_loop(*first_record) &&
                                has_outer_loop(*second_record) &&
                                (first_outer ? on_first_outer_loop(model, sides, first)
                                             : on_first_outer_loop(model, sides, second));
        if (!joins_outer && !fills_hole && !joins_hole) return Refusal::NotOuterLoop;
    } else if (faces.size() == 1) {
        if (edge_touches_free_side(map, d)) return Refusal::NotBetweenTwoCells;
        candidate.first_face = faces[0];
        const FaceAttr* face = model.faces().get(faces[0]);
        if (face == nullptr) return Refusal::Unregistered;
        if (const auto* plane = face->surface.get_if<Plane>()) {
            candidate.plane = *plane;
            if (!model.faces().contains(faces[0])) return Refusal::MissingGeometry;
            candidate.planar = true;
        }
        candidate.coincidence = SurfaceCoincidence::Same;
    } else {
        return Refusal::NotBetweenTwoCells;
    }

    // The faces of the edge's darts as the run has walked their cells: the
    // model's own lookup walks a cell for its smallest dart at every call.
    auto plan = plan_cell_removal(model, d, Dim::One, [&](Dart x) { return cells.face_of(model, x); });
    if (!plan) return refusal_for(plan.error());
    candidate.merge_kind = plan->merge.tag();
    candidate.plan = std::make_shared<const RemovalPlan>(std::move(*plan));
    return candidate;
}

std::optional<TrimmedCurve2> PlanePcurves::of(const Model& model, EdgeKey edge, Dart dart, const Frame& frame) {
    const EdgeAttr* record = model.edges().get(edge);
    if (record == nullptr) fault("edge key should be in map");
    // An analytic curve gives its end parameters in closed form, quicker
    // than a look-up would.
    if (!record->curve.is<NurbsCurve>()) {
        auto pcurve = model.edge_trimmed_curve(edge, dart).to_plane_curve(frame);
        if (!pcurve) return std::nullopt;
        return std::move(*pcurve);
    }
    const GMap& map = model.topology();
    const auto reversed = map.relative_orientation(record->dart, dart, Dim::One);
    if (!reversed) fault("edge orientation requires dart to belong to edge");
    // What the edge's interval is found from.
    const auto start = model.vertex_key_of_cell(map.cell_representative(record->dart, Dim::Zero));
    const auto end = model.vertex_key_of_cell(map.cell_representative(map.alpha(Dim::Zero, record->dart), Dim::Zero));
    const auto point = [&](const std::optional<VertexKey>& key) {
        const VertexAttr* vertex = key ? model.vertices().get(*key) : nullptr;
        return vertex != nullptr ? vertex->point : Point{};
    };
    const Point first = point(start), last = point(end);
    const auto found = entries_.find(std::pair{edge, *reversed});
    if (found != entries_.end()) {
        const Entry& e = found->second;
        if (e.start == start && e.end == end && e.first == first && e.last == last && e.frame == frame &&
            e.curve == record->curve)
            return e.pcurve;
    }
    auto pcurve = model.edge_trimmed_curve(edge, dart).to_plane_curve(frame);
    if (!pcurve) return std::nullopt;
    entries_.insert_or_assign(std::pair{edge, *reversed}, Entry{record->curve, start, end, first, last, frame, *pcurve});
    return std::move(*pcurve);
}

namespace {

// A removal into a face whose pcurves the pass has built whole in the
// candidate's plane: the survivor, and the darts of the face it absorbs,
// walked before the removal. A removal that takes vertices off other edges
// (crossed relinks) or whose merge is none of these is not one.
struct MergeIntoRebuilt {
    std::optional<FaceKey> survivor;
    std::vector<Dart> incoming;
};

MergeIntoRebuilt merge_into_rebuilt(const Model& model, const RemovalCandidate& candidate,
                                    const PlanePcurves& planes) {
    MergeIntoRebuilt out;
    if (!candidate.planar || !candidate.plan || !candidate.plan->crossed_vertices.empty()) return out;
    using M = RemovalMerge;
    const RemovalMerge& merge = candidate.plan->merge;
    // A join or a filled hole brings the absorbed face's darts in; merged or
    // dropped loops keep the face's own.
    std::optional<std::pair<FaceKey, std::optional<FaceKey>>> merged;
    if (const auto* j = merge.get_if<M::JoinFaces>()) merged.emplace(j->survivor, j->removed);
    if (const auto* f = merge.get_if<M::FillHole>()) merged.emplace(f->survivor, f->removed);
    if (const auto* m = merge.get_if<M::MergeLoops>()) merged.emplace(m->face, std::nullopt);
    if (const auto* d = merge.get_if<M::DropLoop>()) merged.emplace(d->face, std::nullopt);
    if (!merged) return out;
    const auto [survivor, absorbed] = *merged;
    const Frame* built = planes.rebuilt_in(model.current_face_key(survivor));
    if (built == nullptr || !(*built == candidate.plane->frame)) return out;
    if (absorbed) {
        const FaceAttr* record = model.faces().get(*absorbed);
        if (record == nullptr) return out;
        if (const auto* loops = record->boundary.loops()) {
            for (const LoopDefinition& loop : *loops) {
                const std::vector<Dart> darts = loop_darts_from_seed(model, loop.seed);
                out.incoming.insert(out.incoming.end(), darts.begin(), darts.end());
            }
        }
    }
    out.survivor = survivor;
    return out;
}

}  // namespace

HealResult<void> remove_redundant_cell(Model& model, const RemovalCandidate& candidate, HealingReport& report,
                                       PlanePcurves& planes) {
    // The pcurves the second face brings along; a planar face gets all of its
    // pcurves built anew instead.
    std::vector<std::pair<Dart, TrimmedCurve2>> carried;
    if (candidate.second_face && candidate.coincidence == SurfaceCoincidence::Same && !candidate.planar) {
        const FaceAttr* second = model.faces().get(*candidate.second_face);
        if (second == nullptr) fault("face key should be in map");
        carried.assign(second->pcurves.begin(), second->pcurves.end());
    }

    const MergeIntoRebuilt into = merge_into_rebuilt(model, candidate, planes);

    auto removal = candidate.plan ? remove_cell(model, *candidate.plan, candidate.dart, Dim::One)
                                  : remove_cell(model, candidate.dart, Dim::One);
    if (!removal) return std::unexpected(HealError::Removal{std::move(removal.error())});

    using O = RemovalOutcome;
    FaceKey face = FaceKey::null();
    std::optional<FaceKey> partner;
    bool flipped = false;
    const O& outcome = removal->outcome;
    if (outcome.is<O::EdgesJoined>()) {
        return std::unexpected(
            HealError::Edit{EditError::MissingLineageAttribute{EntityKey(candidate.first_face)}});
    } else if (const auto* m = outcome.get_if<O::LoopsMerged>()) {
        face = m->face;
    } else if (const auto* j = outcome.get_if<O::FacesJoined>()) {
        face = j->survivor;
        partner = j->removed;
        flipped = j->flipped;
    } else if (const auto* w = outcome.get_if<O::LoopsWrapped>()) {
        face = w->face;
    } else if (const auto* c = outcome.get_if<O::LoopCapped>()) {
        face = c->face;
    } else if (const auto* f = outcome.get_if<O::FaceClosed>()) {
        face = f->face;
    } else {
        face = outcome.get_if<O::LoopDropped>()->face;
    }

    const FaceAttr* record = model.faces().get(face);
    if (record == nullptr) fault("face key should be in map");
    const Dart seed = record->first_seed();
    // A face the dart index gives a cell to holds the cell of its first seed,
    // which then resolves to the face itself: only a face without a cell of
    // its own walks the cell (all of a merged outline) to learn whose it is.
    if (!model.dart_index().face_cell(face)) {
        if (const auto resolved = model.face_key_of_cell(model.topology().cell_representative(seed, Dim::Two))) {
            face = *resolved;
        }
    }
#ifndef NDEBUG
    else if (model.face_key_of_cell(model.topology().cell_representative(seed, Dim::Two)) != face) {
        fault("a face with a cell in the dart index should hold the cell of its first seed");
    }
#endif

    if (candidate.planar) {
        if (!model.faces().contains(face)) return std::unexpected(HealError::PcurveRebuild{face});
        const Frame& frame = candidate.plane->frame;
        const GMap& map = model.topology();
        const auto pcurve_at = [&](Dart d) -> std::optional<TrimmedCurve2> {
            const auto edge = model.edge_key_of_cell(map.cell_representative(d, Dim::One));
            if (!edge || !model.edges().contains(*edge)) return std::nullopt;
            return planes.of(model, *edge, d, frame);
        };
        if (into.survivor && model.current_face_key(*into.survivor) == face) {
            // The absorbed face's darts that stay, seen the survivor's way.
            for (Dart d : into.incoming) {
                if (!removal->renumbering.find(d)) continue;
                const Dart own = flipped ? map.alpha(Dim::Zero, d) : d;
                auto pcurve = pcurve_at(own);
                if (!pcurve) return std::unexpected(HealError::PcurveRebuild{face});
                model.set_face_pcurve(face, own, std::move(*pcurve));
            }
        } else {
            // Each loop walked from its seed: a face view's loops would need
            // the labelling, which the removal dropped.
            PcurveMap rebuilt;
            const auto* loops = model.faces().get(face)->boundary.loops();
            for (const LoopDefinition& loop : loops ? *loops : std::vector<LoopDefinition>{}) {
                for (Dart d : loop_darts_from_seed(model, loop.seed)) {
                    auto pcurve = pcurve_at(d);
                    if (!pcurve) return std::unexpected(HealError::PcurveRebuild{face});
                    rebuilt.insert_or_assign(d, std::move(*pcurve));
                }
            }
            if (!model.replace_face_pcurves(face, std::move(rebuilt))) fault("face attribute should be in the map");
        }
        planes.set_rebuilt(face, frame);
    } else if (!carried.empty()) {
        if (!model.faces().contains(face)) fault("face attribute should be in the map");
        const GMap& map = model.topology();
        for (auto& [dart, pcurve] : carried) {
            const auto renumbered = removal->renumbering.find(dart);
            if (!renumbered) continue;
            if (flipped) {
                model.set_face_pcurve(face, map.alpha(Dim::Zero, *renumbered), pcurve.reversed());
            } else {
                model.set_face_pcurve(face, *renumbered, std::move(pcurve));
            }
        }
    }

    if (partner) planes.forget(*partner);
    if (is_seam_merge(candidate.merge_kind)) {
        report.removed_seams.push_back(candidate.edge);
    } else {
        report.removed_edges.push_back(candidate.edge);
    }
    if (partner) {
        report.joined_faces.emplace_back(face, *partner);
    } else {
        report.reshaped_faces.push_back(face);
    }
    return {};
}

namespace {

HealResult<void> run_edge_pass(Model& model, const HealingOptions& options, std::span<const EdgeKey> edges,
                               HealingReport& report, SkippedCells& skipped, FaceCells& cells, PlanePcurves& planes,
                               bool seams) {
    planes.forget_faces();
    for (EdgeKey key : edges) {
        if (!is_current_edge(model, key)) continue;
        auto classified = classify_removal_candidate(model, key, options, cells);
        if (const auto* refusal = std::get_if<RemovalRefusal>(&classified)) {
            skipped.record(HealSkippedCell(key), *refusal);
            continue;
        }
        const auto& candidate = std::get<RemovalCandidate>(classified);
        if (is_seam_merge(candidate.merge_kind) != seams) continue;
        if (auto removed = remove_redundant_cell(model, candidate, report, planes); !removed) return removed;
    }
    return {};
}

}  // namespace

HealResult<void> run_seam_pass(Model& model, const HealingOptions& options, std::span<const EdgeKey> edges,
                               HealingReport& report, SkippedCells& skipped, FaceCells& cells, PlanePcurves& planes) {
    return run_edge_pass(model, options, edges, report, skipped, cells, planes, true);
}

HealResult<void> run_redundant_edge_pass(Model& model, const HealingOptions& options, std::span<const EdgeKey> edges,
                                         HealingReport& report, SkippedCells& skipped, FaceCells& cells,
                                         PlanePcurves& planes) {
    return run_edge_pass(model, options, edges, report, skipped, cells, planes, false);
}

}  // namespace tolm
