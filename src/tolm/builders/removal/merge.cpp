// The merge that ends a removal: the registrations of the cells on either
// side of the removed cell are merged or rebuilt, and the transaction learns
// which identity survives. No geometry is computed here.
#include <array>
#include <optional>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/builders/removal/removal.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

using M = RemovalMerge;
using O = RemovalOutcome;

FaceAttr& face_record(Model& model, FaceKey key) {
    if (!model.faces().contains(key)) fault("face key should be in map");
    FaceAttr* face = model.faces_mut().get(key);
    if (face == nullptr) fault("face attribute should be in the map");
    return *face;
}

const FaceAttr& face_record_read(const Model& model, FaceKey key) {
    const FaceAttr* face = model.faces().get(key);
    if (face == nullptr) fault("face key should be in map");
    return *face;
}

void set_profile_dart(Model& model, ProfileKey key, Dart dart) {
    if (!model.profiles().contains(key)) fault("profile attribute should be in the map");
    model.profiles_mut().get(key)->dart = dart;
}

// The orientation GMap::relative_orientation gives `to` against `from` in
// their 2-cell, for a cell that alpha3 leaves free: a path or cycle of alpha0
// and alpha1, each step of which turns the orientation over. It is walked
// both ways at once, so that two darts near each other on a long outline (a
// face just joined to one that many merges have grown) meet at the cost of
// the darts between them: the first dart met at each distance is the one the
// general search meets then, and a cycle's two ways have the same parity.
// The outer nothing when a dart met is linked by alpha3 or a link is broken,
// which the general search settles; the inner one when `to` is not in the cell.
std::optional<std::optional<bool>> orientation_along_face(const GMap& map, Dart from, Dart to) {
    const std::size_t n = map.dart_count();
    const GMap::Alphas& alphas = map.alphas();
    const std::vector<Dart>& zero = alphas[index_of(Dim::Zero)];
    const std::vector<Dart>& one = alphas[index_of(Dim::One)];
    const std::vector<Dart>& three = alphas[index_of(Dim::Three)];
    if (zero.size() != n || one.size() != n || three.size() != n) return std::nullopt;
    if (from.index() >= n || three[from.index()] != from) return std::nullopt;
    if (from == to) return std::optional<bool>(false);
    std::array<Dart, 2> at{from, from};
    std::array<bool, 2> by_zero{true, false};
    std::array<bool, 2> open{true, true};
    for (std::size_t steps = 1; open[0] || open[1]; ++steps) {
        if (steps > n) return std::nullopt;
        for (std::size_t k = 0; k < 2; ++k) {
            if (!open[k]) continue;
            const std::vector<Dart>& step = by_zero[k] ? zero : one;
            const Dart next = step[at[k].index()];
            if (next == at[k]) {
                open[k] = false;
                continue;
            }
            if (next.index() >= n || step[next.index()] != at[k] || three[next.index()] != next) return std::nullopt;
            if (next == to) return std::optional<bool>(steps % 2 == 1);
            // Round the whole cycle without meeting `to`.
            if (next == from || next == at[1 - k]) return std::optional<std::optional<bool>>(std::nullopt);
            at[k] = next;
            by_zero[k] = !by_zero[k];
        }
    }
    return std::optional<std::optional<bool>>(std::nullopt);
}

// Whether the two darts run opposite ways through their (now one) face; two
// darts of different faces count as aligned.
bool opposite(const GMap& map, Dart a, Dart b) {
    if (const auto along = orientation_along_face(map, a, b)) {
#ifndef NDEBUG
        if (*along != map.relative_orientation(a, b, Dim::Two))
            fault("the walk along a face should orient its darts as the cell's search does");
#endif
        return along->value_or(false);
    }
    return map.relative_orientation(a, b, Dim::Two).value_or(false);
}

void seed_loops(FaceAttr& face, const std::vector<Dart>& seeds) {
    face.set_outer_seed(seeds.front());
    face.replace_inner_loops(std::vector<Dart>(seeds.begin() + 1, seeds.end()));
}

struct MergeAction {
    Model& model;
    const RemovalPlan& plan;
    absl::FunctionRef<const RecordHolders*()> holders;
    absl::FunctionRef<bool(ProfileKey)> merge_profiles;

    O operator()(const M::JoinEdges& m) const {
        model.merge_edges(m.survivor, m.removed);
        return O::EdgesJoined{m.survivor, m.removed};
    }

    O operator()(const M::JoinFaces& m) const {
        const Dart survivor_seed = face_record_read(model, m.survivor).outer_seed();
        const Dart removed_seed = face_record_read(model, m.removed).outer_seed();
        const bool flipped = opposite(model.topology(), survivor_seed, removed_seed);
        std::vector<Dart> moved = m.removed_loops;
        if (flipped) {
            for (Dart& d : moved) d = model.topology().alpha(Dim::Zero, d);
        }
        face_record(model, m.survivor).add_inner_loops(std::move(moved));
        model.record_event(ModelEvent::Replaced{EntityKey(m.survivor_loop), EntityKey(m.removed_loop)});
        model.merge_faces(m.survivor, m.removed);
        return O::FacesJoined{m.survivor, m.removed, m.survivor_loop, m.removed_loop, flipped};
    }

    O operator()(const M::FillHole& m) const {
        const Dart removed_seed = face_record_read(model, m.removed).outer_seed();
        const bool flipped = opposite(model.topology(), m.survivor_outer_seed, removed_seed);
        std::vector<Dart> inner = m.survivor_inner_loops;
        for (Dart d : m.removed_loops) inner.push_back(flipped ? model.topology().alpha(Dim::Zero, d) : d);
        {
            FaceAttr& survivor = face_record(model, m.survivor);
            survivor.set_outer_seed(m.survivor_outer_seed);
            survivor.replace_inner_loops(std::move(inner));
        }
        {
            // Left until the commit, it now describes the survivor's outer
            // boundary alone.
            for (const FaceKey key : m.reseeded_faces) {
                FaceAttr& stand_in = face_record(model, key);
                stand_in.set_outer_seed(m.survivor_outer_seed);
                stand_in.replace_inner_loops({});
                stand_in.pcurves.clear();
            }
            FaceAttr& removed = face_record(model, m.removed);
            removed.set_outer_seed(m.survivor_outer_seed);
            removed.replace_inner_loops({});
            removed.pcurves.clear();
        }
        model.remove_profile(m.survivor_loop);
        model.remove_profile(m.removed_loop);
        model.merge_faces(m.survivor, m.removed);
        return O::FacesJoined{m.survivor, m.removed, m.survivor_loop, m.removed_loop, flipped};
    }

    O operator()(const M::MergeLoops& m) const {
        set_profile_dart(model, m.loop, m.seed);
        if (m.absorbed_loop) set_profile_dart(model, *m.absorbed_loop, m.seed);
        if (!merge_profiles(m.loop)) model.merge_profiles_on_component(m.loop, holders());
        seed_loops(face_record(model, m.face), m.loop_seeds);
        for (const auto& [key, orientation] : m.reseeded_faces) {
            std::vector<Dart> seeds = m.loop_seeds;
            if (orientation == 1) {
                for (Dart& d : seeds) d = model.topology().alpha(Dim::Zero, d);
            }
            FaceAttr& face = face_record(model, key);
            seed_loops(face, seeds);
            face.pcurves.clear();
        }
        return O::LoopsMerged{m.face, m.loop, m.absorbed_loop};
    }

    O operator()(const M::DropLoop& m) const {
        for (ProfileKey key : m.removed_profiles) model.remove_profile(key);
        seed_loops(face_record(model, m.face), m.remaining_loops);
        for (FaceKey key : m.reseeded_faces) {
            if (key == m.face) continue;
            FaceAttr& face = face_record(model, key);
            face.set_outer_seed(m.remaining_loops.front());
            face.replace_inner_loops({});
            face.pcurves.clear();
        }
        return O::LoopDropped{m.face, m.removed_profiles.front()};
    }

    O operator()(const M::CloseFace& m) const {
        for (ProfileKey key : m.removed_profiles) model.remove_profile(key);
        std::vector<FaceKey> closed{m.face};
        closed.insert(closed.end(), m.reseeded_faces.begin(), m.reseeded_faces.end());
        for (FaceKey key : closed) {
            FaceAttr& face = face_record(model, key);
            face.boundary.value = FaceBoundary::Closed{m.seed};
            face.pcurves.clear();
        }
        // The edge stays in the map as a cut of the face, with its vertices.
        if (!plan.darts.empty()) {
            model.embedding_mut().insert(Dim::One, plan.darts.front(), CellOwner(m.face));
            std::vector<std::pair<VertexKey, Dart>> vertices;
            for (Dart d : plan.darts) {
                const Dart cell = model.topology().cell_representative(d, Dim::Zero);
                if (const auto key = model.vertex_key_of_cell(cell)) vertices.emplace_back(*key, d);
            }
            for (const auto& [key, d] : vertices) {
                model.remove_vertex(key);
                model.embedding_mut().insert(Dim::Zero, d, CellOwner(m.face));
            }
        }
        return O::FaceClosed{m.face, m.removed_profiles.front()};
    }

    O operator()(const M::CapLoop& m) const {
        set_profile_dart(model, m.loop, m.seed);
        std::vector<LoopDefinition> loops{LoopDefinition::capping(
            m.seed, m.axis == 0 ? ParameterAxis::U : ParameterAxis::V,
            m.ascending ? ParameterSide::High : ParameterSide::Low)};
        loops.insert(loops.end(), m.kept_loops.begin(), m.kept_loops.end());
        face_record(model, m.face).boundary.value = FaceBoundary::Loops{std::move(loops)};
        return O::LoopCapped{m.face, m.loop};
    }

    O operator()(const M::WrapLoops& m) const {
        set_profile_dart(model, m.loop, m.first_seed);
        const ProfileKey new_loop = model.add_profile(m.second_seed, Lineage::from(EntityKey(m.loop)));
        const ParameterAxis axis = m.axis == 0 ? ParameterAxis::U : ParameterAxis::V;
        std::vector<LoopDefinition> loops{LoopDefinition::wrapping(m.first_seed, axis),
                                          LoopDefinition::wrapping(m.second_seed, axis)};
        loops.insert(loops.end(), m.kept_loops.begin(), m.kept_loops.end());
        face_record(model, m.face).boundary.value = FaceBoundary::Loops{std::move(loops)};
        if (!model.insert_cut(m.face, m.first_seed, m.second_seed)) fault("a ring's two halves are joinable by a cut");
        return O::LoopsWrapped{m.face, m.loop, new_loop};
    }
};

}  // namespace

RemovalOutcome apply_removal_merge(Model& model, const RemovalPlan& plan) {
    return apply_removal_merge(model, plan, []() -> const RecordHolders* { return nullptr; });
}

RemovalOutcome apply_removal_merge(Model& model, const RemovalPlan& plan,
                                   absl::FunctionRef<const RecordHolders*()> holders) {
    return apply_removal_merge(model, plan, holders, [](ProfileKey) { return false; });
}

RemovalOutcome apply_removal_merge(Model& model, const RemovalPlan& plan,
                                   absl::FunctionRef<const RecordHolders*()> holders,
                                   absl::FunctionRef<bool(ProfileKey)> merge_profiles) {
    return std::visit(MergeAction{model, plan, holders, merge_profiles}, plan.merge.value);
}

}  // namespace tolm
