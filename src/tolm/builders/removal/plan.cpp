// Planning a removal without changing the model: the re-linking of the
// neighbours of the deleted darts (with cut edges folded in or crossed), the
// survivor of the two cells on either side, and the loops of the faces
// involved. An edge with one face on both sides is planned in single_face.cpp.
#include <algorithm>

#include "tolm/base/fault.h"
#include "tolm/builders/removal/removal.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

using NoPlan = CellRemovalError;

// Puts the smaller dart first, the form in which plan_relinks stores its links, so that a link can
// be found by value from either end: ordered(9, 4) gives {4, 9}.
std::pair<Dart, Dart> ordered(Dart a, Dart b) { return a < b ? std::pair{a, b} : std::pair{b, a}; }

Dim above(Dim d) { return dim_from_index(index_of(d) + 1); }

// The registered face of the 2-cell holding the dart.
std::optional<FaceKey> face_of_dart(const Model& model, Dart d) {
    // The key is looked up by the cell's representative, so every dart of one face gets the same
    // answer. Finding it means walking the cell, a cost a caller can spare by passing its own
    // FaceOfDart.
    return model.face_key_of_cell(model.topology().cell_representative(d, Dim::Two));
}

// The first dart of the list that lies in the face and on a registered
// profile, with that profile.
std::optional<std::pair<Dart, ProfileKey>> first_dart_on_face_profile(const Model& model,
                                                                     const std::vector<Dart>& darts, FaceKey face,
                                                                     FaceOfDart face_of) {
    // List order decides between several matches, and a dart of the face without a registered
    // profile is passed over instead of ending the search.
    for (Dart d : darts) {
        if (face_of(d) != face) continue;
        if (const auto profile = model.profile_key_at_dart(d)) return std::pair{d, *profile};
    }
    return std::nullopt;
}

// The pointer refers into the face's own loop list, so it holds only while that record stays
// unchanged. Null covers both a boundary without a loop list and a list without an Outer loop.
const LoopDefinition* first_outer_loop(const FaceAttr& face) {
    const auto* loops = face.boundary.loops();
    if (loops == nullptr) return nullptr;
    const auto it = std::find_if(loops->begin(), loops->end(), [](const LoopDefinition& l) { return l.is_outer(); });
    return it == loops->end() ? nullptr : &*it;
}

// Whether the loop's profile is not `profile` (an unregistered loop counts as
// another one).
bool other_profile(const Model& model, Dart seed, ProfileKey profile) {
    const auto at = model.profile_key_at_dart(seed);
    return !at || *at != profile;
}

// True when the loop consists of darts of the set alone, so that deleting the set leaves nothing
// of it. A key without a record is a fault, not a false.
bool component_within(const Model& model, ProfileKey key, const absl::flat_hash_set<Dart>& set) {
    const ProfileAttr* record = model.profiles().get(key);
    if (record == nullptr) fault("profile key should be in map");
    const std::vector<Dart> component = model.profile_component(record->dart);
    return std::all_of(component.begin(), component.end(), [&](Dart d) { return set.contains(d); });
}

// Compares the profile the edge lies on with the one at the face's outer seed. Nothing means the
// question could not be asked; an outer seed without a registered profile gives false instead.
std::optional<bool> loop_is_outer(const Model& model, const std::vector<Dart>& darts, FaceKey face,
                                  FaceOfDart face_of) {
    const auto found = first_dart_on_face_profile(model, darts, face, face_of);
    if (!found) return std::nullopt;
    const FaceAttr* record = model.faces().get(face);
    if (record == nullptr) return std::nullopt;
    return model.profile_key_at_dart(record->outer_seed()) == found->second;
}

RemovalResult<RemovalMerge> plan_two_faces(const Model& model, Dart d0, const std::vector<Dart>& l0,
                                           const absl::flat_hash_set<Dart>& s0, FaceKey a, FaceKey b,
                                           FaceOfDart face_of) {
    // Both merges read each face's first Outer loop. A face bounded by
    // wrapping or capping loops alone (two bands of one cylinder sewn along a
    // circle) has none: such an edge is refused here, before anything reads
    // one, and left to the healing classifier.
    // Only a face that the outer-loop test reads (one the edge's darts reach
    // on a registered profile) is asked for one.
    for (FaceKey key : {a, b}) {
        const FaceAttr* face = model.faces().get(key);
        if (face != nullptr && first_outer_loop(*face) == nullptr &&
            first_dart_on_face_profile(model, l0, key, face_of)) {
            return std::unexpected(NoPlan::NotRemovable{Dim::One, d0});
        }
    }
    const auto on_outer_a = loop_is_outer(model, l0, a, face_of);
    const auto on_outer_b = loop_is_outer(model, l0, b, face_of);
    // The smaller key survives unless the edge is on the outer loop of just one face. That face
    // then goes, since it lies in a hole of the other: for a disc plugging a hole in a plate, the
    // plate survives even when its key is larger.
    FaceKey survivor = KeyOrder{}(b, a) ? b : a;
    if (on_outer_a && on_outer_b && *on_outer_a != *on_outer_b) survivor = *on_outer_a ? b : a;
    const FaceKey removed = survivor == a ? b : a;

    const auto survivor_found = first_dart_on_face_profile(model, l0, survivor, face_of);
    const auto removed_found = first_dart_on_face_profile(model, l0, removed, face_of);
    if (!survivor_found || !removed_found) return std::unexpected(NoPlan::MissingIncidentIdentity{Dim::One, d0});
    const ProfileKey survivor_loop = survivor_found->second;
    const ProfileKey removed_loop = removed_found->second;
    // The merges below keep one loop and retire the other, so they need two distinct profiles.
    if (survivor_loop == removed_loop) return std::unexpected(NoPlan::SameCellOnBothSides{Dim::One, d0});
    const FaceAttr* survivor_face = model.faces().get(survivor);
    const FaceAttr* removed_face = model.faces().get(removed);
    if (survivor_face == nullptr || removed_face == nullptr) {
        return std::unexpected(NoPlan::MissingIncidentIdentity{Dim::One, d0});
    }

    const LoopDefinition* removed_outer = first_outer_loop(*removed_face);
    const LoopDefinition* survivor_outer = first_outer_loop(*survivor_face);
    // Seeds of the removed face's loops that the edge does not touch, with the outer one first and
    // the others in list order. With outer loop P1, hole P2 and the edge on P1, only the seed of
    // P2 is collected.
    std::vector<Dart> removed_loops;
    if (removed_outer != nullptr && other_profile(model, removed_outer->seed, removed_loop)) {
        removed_loops.push_back(removed_outer->seed);
    }
    if (const auto* loops = removed_face->boundary.loops()) {
        for (const LoopDefinition& loop : *loops) {
            if (!loop.is_outer() && other_profile(model, loop.seed, removed_loop)) removed_loops.push_back(loop.seed);
        }
    }

    bool survivor_holed = false;
    if (const auto* loops = survivor_face->boundary.loops()) {
        survivor_holed = std::any_of(loops->begin(), loops->end(), [&](const LoopDefinition& l) {
            return l.role == LoopDefinition::Role::Inner && model.profile_key_at_dart(l.seed) == survivor_loop;
        });
    }
    // The refusal at the top has already turned away a face with no Outer loop whose profile the
    // edge reaches, so a null here is a broken invariant and not an input to report.
    if (removed_outer == nullptr) fault("face should have an outer loop");
    const bool fills_hole = survivor_holed && model.profile_key_at_dart(removed_outer->seed) == removed_loop;
    // Both loops must consist of the edge's own darts, as when one closed edge bounds the hole. If
    // the hole has four edges, its profile has darts outside s0, and removing one edge joins the
    // faces instead.
    if (fills_hole && component_within(model, survivor_loop, s0) && component_within(model, removed_loop, s0)) {
        std::vector<Dart> survivor_inner;
        for (const LoopDefinition& loop : *survivor_face->boundary.loops()) {
            if (loop.role == LoopDefinition::Role::Inner && other_profile(model, loop.seed, survivor_loop)) {
                survivor_inner.push_back(loop.seed);
            }
        }
        if (survivor_outer == nullptr) fault("face should have an outer loop");
        // These faces have seeds among the darts about to go and need new ones. The survivor and
        // the removed face are left out because the plan already names them.
        std::vector<FaceKey> reseeded = faces_seeded_in(model, s0);
        std::erase_if(reseeded, [&](FaceKey k) { return k == survivor || k == removed; });
        return RemovalMerge::FillHole{std::move(survivor_inner), std::move(removed_loops), survivor,
                                      removed,                   survivor_loop,            removed_loop,
                                      survivor_outer->seed,      std::move(reseeded)};
    }
    return RemovalMerge::JoinFaces{std::move(removed_loops), survivor, removed, survivor_loop, removed_loop};
}

// The distinct registered keys of the cells of `target` dimension around the
// cell, in incidence order; nothing when one of them is unregistered.
template <typename K, typename Lookup>
std::optional<std::vector<K>> incident_keys(const GMap& map, Dart d0, Dim cell, Dim target, Lookup lookup) {
    // Repeated keys collapse, so a vertex with the same edge on both sides yields one key. An
    // unregistered cell voids the whole answer, which lets the caller tell a missing identity from
    // a wrong count.
    std::vector<K> keys;
    for (Dart x : map.incident_cells(d0, cell, target)) {
        const std::optional<K> key = lookup(map.cell_representative(x, target));
        if (!key) return std::nullopt;
        if (std::find(keys.begin(), keys.end(), *key) == keys.end()) keys.push_back(*key);
    }
    return keys;
}

}  // namespace

std::optional<Dart> first_dart_outside(const GMap& map, const absl::flat_hash_set<Dart>& set, Dim dimension,
                                       Dart dart) {
    const Dim next = above(dimension);
    Dart x = dart;
    // The start dart itself is not tested, only those reached from it. A walk that stays in the
    // set must repeat after at most set.size() darts, so one step more settles it: a set of 4
    // darts needs at most 5 steps.
    for (std::size_t step = 0; step <= set.size(); ++step) {
        x = map.alpha(dimension, map.alpha(next, x));
        if (!set.contains(x)) return x;
    }
    return std::nullopt;
}

std::optional<Relinks> plan_relinks(const Model& model, const std::vector<Dart>& darts,
                                    const absl::flat_hash_set<Dart>& set, Dim dimension) {
    const GMap& map = model.topology();
    // d -> (o, c): the partner it leaves and the dart its walk comes out at.
    absl::flat_hash_map<Dart, std::pair<Dart, Dart>> entries;
    std::vector<Dart> entered;
    for (Dart d : darts) {
        const Dart o = map.alpha(dimension, d);
        // The partner goes as well, so there is no neighbour to link again. A dart that is its own
        // partner also ends here.
        if (set.contains(o)) continue;
        const auto c = first_dart_outside(map, set, dimension, d);
        if (!c) return std::nullopt;
        // The separate list keeps the order of `darts`, so the links do not depend on the hash
        // map's iteration order.
        if (entries.try_emplace(d, o, *c).second) entered.push_back(d);
    }
    Relinks result;
    for (Dart d : entered) {
        const auto [o, c] = entries.at(d);
        // Each link turns up from both ends, once as (o, c) and once as (c, o), and the comparison
        // keeps one of them: of (3, 8) and (8, 3), only (3, 8) stays. When o equals c, no link is
        // made.
        if (o < c) result.links.emplace_back(o, c);
    }
    if (dimension != Dim::One) return result;

    // True for a link that would close the end of a cut edge onto itself, joining its two sides.
    auto folds_back = [&](Dart o, Dart c) { return c == map.alpha(Dim::Two, o) && model.edge_is_cut(o); };
    // When the link at one end of the edge folds a cut and the link at the other end does not, the
    // two are exchanged for links along each side of the edge. With (o, c) = (3, 8) and (o2, c2) =
    // (6, 5), links (3, 8) and (5, 6) become (3, 6) and (5, 8).
    for (Dart d : entered) {
        const auto it = entries.find(map.alpha(Dim::Zero, d));
        if (it == entries.end()) continue;
        const auto [o, c] = entries.at(d);
        const auto [o2, c2] = it->second;
        if (!folds_back(o, c) || folds_back(o2, c2)) continue;
        auto& links = result.links;
        const auto first = std::find(links.begin(), links.end(), ordered(o, c));
        const auto second = std::find(links.begin(), links.end(), ordered(o2, c2));
        // The dart across the edge leads to the same two links. Once they have been crossed they
        // are no longer in the list, so the exchange is not made twice.
        if (first == links.end() || second == links.end()) continue;
        // Erase the later one first so that the earlier position stays valid.
        if (first < second) {
            links.erase(second);
            links.erase(first);
        } else {
            links.erase(first);
            links.erase(second);
        }
        links.push_back(ordered(o, o2));
        links.push_back(ordered(c, c2));
        result.crossed.push_back(d);
    }
    return result;
}

std::optional<bool> edge_loop_is_outer(const Model& model, const std::vector<Dart>& darts, FaceKey face) {
    return loop_is_outer(model, darts, face, [&](Dart d) { return face_of_dart(model, d); });
}

std::optional<Dart> surviving_dart(const Model& model, const absl::flat_hash_set<Dart>& removed,
                                   const absl::flat_hash_map<Dart, std::optional<Dart>>& exits, Dart dart) {
    // `exits` has an entry for each planned dart, so a dart without one stays and stands for
    // itself. Otherwise the end of its re-linking walk is preferred, unless that lies on a cut
    // edge; then the first dart of the volume that is neither removed nor on a cut edge serves.
    const auto it = exits.find(dart);
    if (it == exits.end()) return dart;
    if (it->second && !model.edge_is_cut(*it->second)) return *it->second;
    static constexpr std::array<Dim, 3> kVolume = {Dim::Zero, Dim::One, Dim::Two};
    Orbit walk = model.topology().orbit(dart, kVolume);
    while (const auto x = walk.next()) {
        if (!removed.contains(*x) && !model.edge_is_cut(*x)) return *x;
    }
    return std::nullopt;
}

RemovalResult<RemovalPlan> plan_cell_removal(const Model& model, Dart d0, Dim dimension) {
    // FaceOfDart only refers to the lambda, which lives until this call returns; the planner must
    // not keep it any longer.
    return plan_cell_removal(model, d0, dimension, [&](Dart d) { return face_of_dart(model, d); });
}

RemovalResult<RemovalPlan> plan_cell_removal(const Model& model, Dart d0, Dim dimension, FaceOfDart face_of) {
    const GMap& map = model.topology();
    // This call also guards the dimension: anything but Zero or One is a fault there and does not
    // come back as an error.
    if (!cell_is_removable(map, d0, dimension)) return std::unexpected(NoPlan::NotRemovable{dimension, d0});

    // RemovalMerge has no default constructor, so null keys hold the place. Each path that returns
    // the plan assigns the real merge first.
    RemovalPlan plan{{}, {}, {}, RemovalMerge::JoinEdges{EdgeKey::null(), EdgeKey::null()}, {}, {}};
    plan.darts = map.cell_darts(d0, dimension);
    plan.removed_darts.insert(plan.darts.begin(), plan.darts.end());
    // Copies of the cell's own darts, taken before the sweep below can add cut edges to the plan.
    // The merge is decided from these alone, so faces met only by a swept cut do not count.
    const std::vector<Dart> l0 = plan.darts;
    const absl::flat_hash_set<Dart> s0 = plan.removed_darts;

    auto relinks = plan_relinks(model, plan.darts, plan.removed_darts, dimension);
    if (!relinks) return std::unexpected(NoPlan::NotRemovable{dimension, d0});

    // A relink that would join the two sides of a cut edge takes the whole cut
    // along instead; the sweep is made once.
    std::vector<Dart> folding;
    for (const auto& [a, b] : relinks->links) {
        if (b == map.alpha(Dim::Two, a) && model.edge_is_cut(a)) folding.push_back(a);
    }
    if (!folding.empty()) {
        for (Dart a : folding) {
            for (Dart x : map.cell_darts(a, Dim::One)) {
                // The insert test keeps the list free of repeats when two folding links lead to
                // the same cut edge.
                if (plan.removed_darts.insert(x).second) plan.darts.push_back(x);
            }
        }
        // The set has grown, so walks that came out on the cut now pass through it, and the
        // earlier links may name darts that are going.
        relinks = plan_relinks(model, plan.darts, plan.removed_darts, dimension);
        if (!relinks) return std::unexpected(NoPlan::NotRemovable{dimension, d0});
    }
    plan.relinks = std::move(relinks->links);

    for (Dart d : relinks->crossed) {
        if (const auto key = model.vertex_key_of_cell(map.cell_representative(d, Dim::Zero))) {
            plan.crossed_vertices.push_back(*key);
        }
    }
    // Sorting brings equal keys together for std::unique and makes the order independent of the
    // walk. A crossed vertex without a registered key was skipped above, not refused.
    std::sort(plan.crossed_vertices.begin(), plan.crossed_vertices.end(), KeyOrder{});
    plan.crossed_vertices.erase(std::unique(plan.crossed_vertices.begin(), plan.crossed_vertices.end()),
                                plan.crossed_vertices.end());

    plan.exits.reserve(plan.darts.size());
    // Computed after the sweep, against the final set, and for every planned dart, including those
    // whose partner is also removed and which plan_relinks passes over. A walk that never leaves
    // is stored as nothing.
    for (Dart d : plan.darts) plan.exits.emplace(d, first_dart_outside(map, plan.removed_darts, dimension, d));

    if (dimension == Dim::One) {
        // One key per face cell around the edge, in the orbit's order: a
        // cell has one registered face at most, so distinct keys stand for
        // distinct cells.
        std::optional<std::vector<FaceKey>> faces(std::in_place);
        for (Dart x : l0) {
            const std::optional<FaceKey> key = face_of(x);
            if (!key) {
                faces.reset();
                break;
            }
            if (std::find(faces->begin(), faces->end(), *key) == faces->end()) faces->push_back(*key);
        }
        if (!faces) return std::unexpected(NoPlan::MissingIncidentIdentity{dimension, d0});
        if (faces->size() == 2) {
            auto merge = plan_two_faces(model, d0, l0, s0, (*faces)[0], (*faces)[1], face_of);
            if (!merge) return std::unexpected(merge.error());
            plan.merge = std::move(*merge);
        } else if (faces->size() == 1) {
            // The loops are traced through plan.relinks, so the sweep and the crossings must be
            // settled before this call.
            auto merge = plan_single_face_edge_removal(model, d0, l0, s0, plan.relinks,
                                                       model.current_face_key(faces->front()));
            if (!merge) return std::unexpected(merge.error());
            plan.merge = std::move(*merge);
        } else {
            return std::unexpected(NoPlan::NotRemovable{dimension, d0});
        }
    } else {
        const auto edges = incident_keys<EdgeKey>(map, d0, Dim::Zero, Dim::One,
                                                  [&](Dart r) { return model.edge_key_of_cell(r); });
        if (!edges) return std::unexpected(NoPlan::MissingIncidentIdentity{dimension, d0});
        // A closed edge through its only vertex ends up here: there is no second edge to merge
        // with.
        if (edges->size() == 1) return std::unexpected(NoPlan::SameCellOnBothSides{dimension, d0});
        if (edges->size() != 2) return std::unexpected(NoPlan::NotRemovable{dimension, d0});
        const EdgeKey first = (*edges)[0], second = (*edges)[1];
        // The smaller key survives, whichever dart of the vertex the caller passed.
        plan.merge = KeyOrder{}(second, first) ? RemovalMerge::JoinEdges{second, first}
                                               : RemovalMerge::JoinEdges{first, second};
    }

    // The count includes swept cut edges. CloseFace is exempt because closing a face deletes no
    // dart.
    if (plan.removed_darts.size() == model.live_dart_count() && !plan.merge.is<RemovalMerge::CloseFace>()) {
        return std::unexpected(NoPlan::MapWouldBeEmpty{dimension, d0});
    }
    return plan;
}

}  // namespace tolm
