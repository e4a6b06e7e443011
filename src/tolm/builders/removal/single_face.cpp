// Planning the removal of an edge that has the same face on both sides (a
// seam on a periodic surface, a cut inside the face, a slit ending inside it):
// which loops of the face it touches, what remains of them once the edge is
// gone, and whether the remaining loop wraps, caps at a pole or closes the
// face.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/builders/removal/removal.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/dart_index.h"
#include "tolm/model/model.h"
#include "tolm/model/record_holders.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

using Refused = CellRemovalError;

constexpr double kWrapTolerance = 1e-9;

// The face's loops in its loop order: the first Outer loop, then every loop
// that is not Outer, in stored order.
std::vector<const LoopDefinition*> loop_order(const FaceAttr& face) {
    std::vector<const LoopDefinition*> order;
    const auto* loops = face.boundary.loops();
    if (loops == nullptr) return order;
    const auto outer = std::find_if(loops->begin(), loops->end(), [](const LoopDefinition& l) { return l.is_outer(); });
    if (outer != loops->end()) order.push_back(&*outer);
    for (const LoopDefinition& loop : *loops) {
        if (!loop.is_outer()) order.push_back(&loop);
    }
    return order;
}

// Whether x runs the same way as the reference through the face orbit.
bool aligned(const GMap& map, Dart reference, Dart x) {
    const auto reversed = map.relative_orientation(reference, x, Dim::Two);
    return reversed.has_value() && !*reversed;
}

std::optional<Dart> smallest_aligned(const GMap& map, Dart reference, const std::vector<Dart>& sorted) {
    for (Dart x : sorted) {
        if (aligned(map, reference, x)) return x;
    }
    return std::nullopt;
}

// The same for darts in any order: the smallest not yet tried, until one is
// aligned. Half the darts of a loop run each way, so few are tried; past a
// handful the darts are sorted once instead.
std::optional<Dart> smallest_aligned_unsorted(const GMap& map, Dart reference, const std::vector<Dart>& darts) {
    constexpr int kTries = 8;
    std::optional<Dart> tried;
    for (int k = 0; k < kTries; ++k) {
        std::optional<Dart> next;
        for (Dart x : darts) {
            if ((!tried || *tried < x) && (!next || x < *next)) next = x;
        }
        if (!next) return std::nullopt;
        if (aligned(map, reference, *next)) return next;
        tried = next;
    }
    std::vector<Dart> sorted = darts;
    std::sort(sorted.begin(), sorted.end());
    return smallest_aligned(map, reference, sorted);
}

// The parameter (0 = u, 1 = v) in which the darts wrap once, u first.
std::optional<std::uint8_t> wrap_axis(const FaceAttr& face, const Periodicity& periodicity,
                                      const std::vector<Dart>& darts) {
    const auto wraps = [&](std::optional<double> period, std::uint8_t axis) {
        return period && std::abs(std::abs(loop_parameter_advance(face, darts, axis)) - *period) <= kWrapTolerance;
    };
    if (wraps(periodicity.u_period(), 0)) return std::uint8_t{0};
    if (wraps(periodicity.v_period(), 1)) return std::uint8_t{1};
    return std::nullopt;
}

// Every registered profile whose record's dart lies on the edge (slot order),
// then every other one that has become the same profile in this edit.
std::vector<ProfileKey> removed_profiles_of(const Model& model, const absl::flat_hash_set<Dart>& set) {
    std::vector<ProfileKey> on_edge;
    for (const auto& [key, profile] : model.profiles()) {
        if (set.contains(profile.dart)) on_edge.push_back(key);
    }
    if (on_edge.empty()) return on_edge;
    std::vector<ProfileKey> survivors;
    for (ProfileKey key : on_edge) survivors.push_back(model.current_profile_key(key));
    std::vector<ProfileKey> removed = on_edge;
    for (const auto& [key, profile] : model.profiles()) {
        if (std::find(on_edge.begin(), on_edge.end(), key) != on_edge.end()) continue;
        const ProfileKey current = model.current_profile_key(key);
        if (std::find(survivors.begin(), survivors.end(), current) != survivors.end()) removed.push_back(key);
    }
    return removed;
}

// The seed the face's walks find first for a face seeded in the set: its
// first Outer loop's, else the first non-outer one's.
std::optional<Dart> seed_in(const FaceAttr& face, const absl::flat_hash_set<Dart>& set) {
    for (const LoopDefinition* loop : loop_order(face)) {
        if (set.contains(loop->seed)) return loop->seed;
    }
    return std::nullopt;
}

}  // namespace

double loop_parameter_advance(const FaceAttr& face, const std::vector<Dart>& darts, std::uint8_t axis) {
    double advance = 0.0;
    for (Dart d : darts) {
        const auto it = face.pcurves.find(d);
        if (it == face.pcurves.end()) continue;
        const Point2 end = it->second.point_at_fraction(1.0);
        const Point2 start = it->second.point_at_fraction(0.0);
        advance += axis == 0 ? end.x - start.x : end.y - start.y;
    }
    return advance;
}

Dart surface_aligned_dart(const Model& model, FaceKey key, const FaceAttr& face) {
    if (!model.faces().contains(key)) fault("face should be in the model");
    const auto* loops = face.boundary.loops();
    if (loops != nullptr && loops->empty()) fault("a face boundary of loops holds at least one loop");
    const Dart first = face.first_seed();
    const SurfaceDomain domain = face.surface.domain();
    const double u = domain.u_min + (domain.u_max - domain.u_min) * 0.5;
    const double v = domain.v_min + (domain.v_max - domain.v_min) * 0.5;
    const Vector own = Face{&model, key, false}.normal_at(u, v);
    const double dot = own.dot(face.surface.normal_at(u, v));
    if (std::isfinite(dot) && dot < 0.0) return model.topology().alpha(Dim::Zero, first);
    return first;
}

std::optional<ProfileKey> loop_profile_at(const Model& model, const std::vector<Dart>& seeds, std::size_t index) {
    if (index >= seeds.size()) return std::nullopt;
    return model.profile_key_at_dart(seeds[index]);
}

namespace {

// The faces that may hold a seed in the set, in slot order: those the kept
// record holders list at its darts, else every face of the store.
std::vector<FaceKey> faces_holding(const Model& model, const absl::flat_hash_set<Dart>& set) {
    std::vector<FaceKey> faces;
    if (const RecordHolders* holders = model.kept_record_holders()) {
        std::vector<EntityKey> found;
        for (Dart d : set) holders->append_holders(d, found);
        for (const EntityKey& key : found) {
            if (const FaceKey* face = key.get_if<FaceKey>()) faces.push_back(*face);
        }
        std::sort(faces.begin(), faces.end(), KeyOrder{});
        faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    } else {
        for (const auto& [key, face] : model.faces()) faces.push_back(key);
    }
    return faces;
}

}  // namespace

std::vector<FaceKey> faces_seeded_in(const Model& model, const absl::flat_hash_set<Dart>& set) {
    std::vector<FaceKey> faces;
    for (FaceKey key : faces_holding(model, set)) {
        const FaceAttr* face = model.faces().get(key);
        if (face != nullptr && seed_in(*face, set)) faces.push_back(key);
    }
    return faces;
}

std::vector<std::pair<FaceKey, std::uint8_t>> other_faces_seeded_in(const Model& model, FaceKey face,
                                                                    const absl::flat_hash_set<Dart>& set,
                                                                    Dart reference) {
    std::vector<std::pair<FaceKey, std::uint8_t>> faces;
    for (FaceKey key : faces_holding(model, set)) {
        const FaceAttr* found = model.faces().get(key);
        if (key == face || found == nullptr) continue;
        const FaceAttr& record = *found;
        const auto seed = seed_in(record, set);
        if (!seed) continue;
        const auto reversed = model.topology().relative_orientation(reference, *seed, Dim::Two);
        faces.emplace_back(key, reversed.value_or(false) ? 1 : 0);
    }
    return faces;
}

std::vector<LoopDefinition> kept_loop_definitions(const FaceAttr& face, const std::vector<Dart>& seeds,
                                                  Dart reference) {
    std::vector<LoopDefinition> kept;
    const auto* loops = face.boundary.loops();
    if (loops == nullptr) return kept;
    for (Dart seed : seeds) {
        if (seed == reference) continue;
        const auto it = std::find_if(loops->begin(), loops->end(), [&](const LoopDefinition& l) { return l.seed == seed; });
        if (it != loops->end()) kept.push_back(*it);
    }
    return kept;
}

namespace {

// Whether taking the edge off a loop of a face without cuts leaves that loop
// whole with the same seed, known without a walk of the loop (a long outline,
// walked for every spike the healing takes off it). The edge has one dart
// pair on each side, both on the loop and joined at one end by alpha1 (a
// spike: its tip is a vertex of no other edge), so its darts are one run of
// the loop, and the relinks join the two darts beside that run: the loop
// less the run stays one path or cycle of alpha0 and alpha1. The loop's seed
// is its chain's smallest dart in the dart index and is not on the edge: it
// stays the smallest dart of the loop, and runs its own way.
bool spike_keeps_seed(const Model& model, const std::vector<Dart>& darts, const absl::flat_hash_set<Dart>& set,
                      const std::vector<std::pair<Dart, Dart>>& relinks, Dart seed) {
    if (darts.size() != 4 || set.size() != 4 || set.contains(seed) || !model.dart_index_is_built()) return false;
    if (!model.embedding().cells_of(Dim::One).empty()) return false;
    const DartIndex& index = model.dart_index();
    if (index.chain_component_key(seed) != seed) return false;
    const GMap& map = model.topology();
    std::size_t inward = 0;  // darts whose alpha1 stays on the edge
    std::array<Dart, 2> beside{};
    std::size_t outward = 0;
    for (Dart d : darts) {
        if (index.chain_component_key(d) != seed) return false;
        const Dart turn = map.alpha(Dim::One, d);
        if (turn == d) return false;
        if (set.contains(turn)) {
            ++inward;
        } else {
            if (outward == 2) return false;
            beside[outward++] = turn;
        }
    }
    if (inward != 2 || outward != 2) return false;
    const auto pair = std::minmax(beside[0], beside[1]);
    return std::any_of(relinks.begin(), relinks.end(),
                       [&](const auto& link) { return std::minmax(link.first, link.second) == pair; });
}

RemovalResult<RemovalMerge> plan_walked(const Model& model, Dart dart, const std::vector<Dart>& darts,
                                        const absl::flat_hash_set<Dart>& set,
                                        const std::vector<std::pair<Dart, Dart>>& relinks, FaceKey key,
                                        bool spike_allowed);

}  // namespace

RemovalResult<RemovalMerge> plan_single_face_edge_removal(const Model& model, Dart dart,
                                                          const std::vector<Dart>& darts,
                                                          const absl::flat_hash_set<Dart>& set,
                                                          const std::vector<std::pair<Dart, Dart>>& relinks,
                                                          FaceKey key) {
    auto planned = plan_walked(model, dart, darts, set, relinks, key, true);
#ifndef NDEBUG
    if (planned != plan_walked(model, dart, darts, set, relinks, key, false))
        fault("a spike taken off a loop should plan as the walk of the loop plans it");
#endif
    return planned;
}

namespace {

RemovalResult<RemovalMerge> plan_walked(const Model& model, Dart dart, const std::vector<Dart>& darts,
                                        const absl::flat_hash_set<Dart>& set,
                                        const std::vector<std::pair<Dart, Dart>>& relinks, FaceKey key,
                                        bool spike_allowed) {
    const GMap& map = model.topology();
    const FaceAttr* face = model.faces().get(key);
    if (face == nullptr) return std::unexpected(Refused::MissingIncidentIdentity{Dim::One, dart});

    std::vector<ProfileKey> edge_profiles;
    for (Dart d : darts) {
        const auto profile = model.profile_key_at_dart(d);
        if (profile && std::find(edge_profiles.begin(), edge_profiles.end(), *profile) == edge_profiles.end()) {
            edge_profiles.push_back(*profile);
        }
    }
    const std::vector<const LoopDefinition*> order = loop_order(*face);
    std::vector<Dart> seeds;  // every loop's seed, in loop order
    std::vector<bool> touched;
    for (const LoopDefinition* loop : order) {
        seeds.push_back(loop->seed);
        const auto profile = model.profile_key_at_dart(loop->seed);
        touched.push_back(profile &&
                          std::find(edge_profiles.begin(), edge_profiles.end(), *profile) != edge_profiles.end());
    }
    std::vector<std::size_t> touched_at;
    for (std::size_t k = 0; k < touched.size(); ++k) {
        if (touched[k]) touched_at.push_back(k);
    }
    if (touched_at.empty()) return std::unexpected(Refused::MissingIncidentIdentity{Dim::One, dart});
    const std::size_t t = touched_at.size();
    const Dart reference = seeds[touched_at.front()];
    // The loop's merge once its seed is known: the seed of the one loop
    // that remains, the other loops' seeds kept.
    const auto merged_loops = [&](Dart seed) -> RemovalResult<RemovalMerge> {
        const auto loop = model.profile_key_at_dart(reference);
        if (!loop) return std::unexpected(Refused::MissingIncidentIdentity{Dim::One, dart});
        std::optional<ProfileKey> absorbed;
        if (t == 2) {
            const auto second = loop_profile_at(model, seeds, touched_at[1]);
            if (second && *second != *loop) absorbed = second;
        }
        std::vector<Dart> loop_seeds;
        for (std::size_t k = 0; k < seeds.size(); ++k) {
            if (k == touched_at.front()) {
                loop_seeds.push_back(seed);
            } else if (!touched[k]) {
                loop_seeds.push_back(seeds[k]);
            }
        }
        return RemovalMerge::MergeLoops{std::move(loop_seeds), other_faces_seeded_in(model, key, set, reference), key,
                                        *loop, absorbed, seed};
    };
    if (spike_allowed && t == 1 && face->surface.periodicity().is<Periodicity::None>() &&
        spike_keeps_seed(model, darts, set, relinks, reference))
        return merged_loops(reference);

    // The darts of the touched loops that stay, marked by dart: a loop of a
    // face cut by many tools is walked here for every edge the healing takes
    // off it, and a mark is cheaper to set and test than a hash entry.
    // 0: not a remaining dart, 1: remaining, 2: remaining and reached, 3: a
    // dart of the edge (read by mark rather than by the set's hash).
    constexpr std::uint8_t kOnEdge = 3;
    std::vector<std::uint8_t> mark(map.dart_count(), 0);
    for (Dart d : set) {
        if (d.index() < mark.size()) mark[d.index()] = kOnEdge;
    }
    const auto on_edge = [&](Dart d) { return d.index() < mark.size() ? mark[d.index()] == kOnEdge : set.contains(d); };
    std::vector<Dart> remaining;
    if (t == 1) {
        // One loop: its walk, less the edge's darts, kept in place.
        remaining = model.profile_component(seeds[touched_at.front()]);
        std::size_t kept = 0;
        for (const Dart d : remaining) {
            if (on_edge(d) || mark[d.index()] != 0) continue;
            mark[d.index()] = 1;
            remaining[kept++] = d;
        }
        remaining.resize(kept);
    } else {
        for (std::size_t k : touched_at) {
            const std::vector<Dart> walk = model.profile_component(seeds[k]);
            remaining.reserve(remaining.size() + walk.size());
            for (Dart d : walk) {
                if (on_edge(d) || mark[d.index()] != 0) continue;
                mark[d.index()] = 1;
                remaining.push_back(d);
            }
        }
    }

    if (remaining.empty()) {
        std::vector<ProfileKey> removed_profiles = removed_profiles_of(model, set);
        if (removed_profiles.empty()) return std::unexpected(Refused::MissingIncidentIdentity{Dim::One, dart});
        std::vector<FaceKey> reseeded = faces_seeded_in(model, set);
        if (t == order.size()) {
            if (!face->surface.is_closed()) return std::unexpected(Refused::FaceWouldBeUnbounded{dart});
            return RemovalMerge::CloseFace{std::move(removed_profiles), std::move(reseeded), key,
                                           surface_aligned_dart(model, key, *face)};
        }
        if (t == 1 && touched_at.front() != 0) {
            std::vector<Dart> remaining_loops;
            for (std::size_t k = 0; k < seeds.size(); ++k) {
                if (!touched[k]) remaining_loops.push_back(seeds[k]);
            }
            return RemovalMerge::DropLoop{std::move(removed_profiles), std::move(reseeded), std::move(remaining_loops),
                                          key};
        }
        // The outer loop, or two loops, vanished: no component remains.
        return std::unexpected(Refused::BoundaryWouldSplit{dart, 0});
    }

    // The loops that remain, each grown along alpha0 and the alpha1 links the
    // map will have once the edge is gone.
    absl::flat_hash_map<Dart, Dart> partner;
    for (const auto& [a, b] : relinks) {
        partner.emplace(a, b);
        partner.emplace(b, a);
    }
    const auto take = [&](Dart d) {
        if (d.index() >= mark.size() || mark[d.index()] != 1) return false;
        mark[d.index()] = 2;
        return true;
    };
    const auto turn_of = [&](Dart x) {
        const Dart turn = map.alpha(Dim::One, x);
        if (!on_edge(turn)) return turn;
        const auto it = partner.find(x);
        return it == partner.end() ? x : it->second;
    };
    std::vector<std::vector<Dart>> components;
    // Each remaining dart steps to at most two others, its alpha0 partner and
    // its turn, so a loop that stays whole is one path or cycle through them:
    // walked both ways from the first remaining dart, it reaches every one
    // without the search below, which a removal from a long loop would
    // otherwise run over all of it. Any step the walk takes the search takes
    // too, so a walk that reaches every remaining dart has found the one
    // component, the remaining darts themselves; one that does not gives the
    // marks back to the search. What follows reads the darts of a lone
    // component in sorted order, or (on a face without periods) only the
    // smallest aligned one, so their order here does not count.
    {
        std::size_t walked = 0;
        const Dart start = remaining.front();
        if (take(start)) ++walked;
        for (const bool zero_first : {true, false}) {
            Dart x = start;
            for (bool by_zero = zero_first;; by_zero = !by_zero) {
                const Dart next = by_zero ? map.alpha(Dim::Zero, x) : turn_of(x);
                if (!take(next)) break;
                ++walked;
                x = next;
            }
        }
        if (walked == remaining.size()) {
            components.push_back(std::move(remaining));
        } else {
            for (Dart d : remaining) {
                if (mark[d.index()] == 2) mark[d.index()] = 1;
            }
        }
    }
    for (Dart start : components.empty() ? std::span<const Dart>(remaining) : std::span<const Dart>()) {
        if (!take(start)) continue;
        std::vector<Dart> component;
        // Most often one component holds every remaining dart.
        if (components.empty()) component.reserve(remaining.size());
        std::vector<Dart> stack{start};
        while (!stack.empty()) {
            const Dart x = stack.back();
            stack.pop_back();
            component.push_back(x);
            Dart turn = map.alpha(Dim::One, x);
            if (on_edge(turn)) {
                const auto it = partner.find(x);
                turn = it == partner.end() ? x : it->second;
            }
            for (Dart y : {map.alpha(Dim::Zero, x), turn}) {
                if (take(y)) stack.push_back(y);
            }
        }
        components.push_back(std::move(component));
    }
    const std::size_t m = components.size();
    const Periodicity periodicity = face->surface.periodicity();
    // One component on a face without periods (a slit or a cut taken out of a
    // plane) needs only its smallest aligned dart, found without sorting it:
    // no sum over its darts follows, whose order would count.
    const bool unsorted = m == 1 && periodicity.is<Periodicity::None>();
    if (!unsorted) {
        for (std::vector<Dart>& component : components) std::sort(component.begin(), component.end());
        // Each component in order of its smallest dart, as walks started from
        // the remaining darts in ascending order would find them: the one
        // sort of each component is all the order costs.
        std::sort(components.begin(), components.end(),
                  [](const std::vector<Dart>& a, const std::vector<Dart>& b) { return a.front() < b.front(); });
    }

    if (m == 1) {
        const std::vector<Dart>& component = components.front();
        const auto axis = wrap_axis(*face, periodicity, component);
        if (!axis) {
            // The one component holds every remaining dart.
            const auto seed = unsorted ? smallest_aligned_unsorted(map, reference, component)
                                       : smallest_aligned(map, reference, component);
#ifndef NDEBUG
            if (unsorted) {
                std::vector<Dart> sorted = component;
                std::sort(sorted.begin(), sorted.end());
                if (seed != smallest_aligned(map, reference, sorted))
                    fault("the smallest aligned dart should not depend on the darts' order");
            }
#endif
            if (!seed) return std::unexpected(Refused::MissingIncidentIdentity{Dim::One, dart});
            return merged_loops(*seed);
        }
        if (t > 1) return std::unexpected(Refused::LoneWrappingLoop{dart});
        bool ascending = loop_parameter_advance(*face, component, *axis) > 0.0;
        // The loop's advance gives the pole's side only on a face that runs
        // with its surface; on a face turned against it (a concave cap) the
        // loop runs the other way round the same pole. The seam itself ends at
        // the pole it closes, so where its pcurve reaches one decides.
        for (const Dart d : set) {
            const auto it = face->pcurves.find(d);
            if (it == face->pcurves.end()) continue;
            const Point2 a = it->second.point_at_fraction(0.0);
            const Point2 b = it->second.point_at_fraction(1.0);
            const bool a_pole = face->surface.is_pole(a.x, a.y), b_pole = face->surface.is_pole(b.x, b.y);
            if (a_pole == b_pole) continue;
            const Point2 pole = a_pole ? a : b, regular = a_pole ? b : a;
            const double towards = *axis == 0 ? pole.y - regular.y : pole.x - regular.x;
            if (towards != 0.0) ascending = towards > 0.0;
            break;
        }
        const auto with_pcurve =
            std::find_if(component.begin(), component.end(), [&](Dart d) { return face->pcurves.contains(d); });
        if (with_pcurve == component.end()) return std::unexpected(Refused::LoneWrappingLoop{dart});
        const Point2 start = face->pcurves.at(*with_pcurve).point_at_fraction(0.0);
        const double other = *axis == 0 ? start.y : start.x;
        const std::vector<double> poles = face->surface.singular_parameters(*axis == 0);
        const bool closes = std::any_of(poles.begin(), poles.end(),
                                        [&](double p) { return ascending ? p > other : p < other; });
        if (!closes) return std::unexpected(Refused::LoneWrappingLoop{dart});
        const auto seed = smallest_aligned(map, reference, component);
        if (!seed) return std::unexpected(Refused::LoneWrappingLoop{dart});
        const auto loop = model.profile_key_at_dart(reference);
        if (!loop) return std::unexpected(Refused::MissingIncidentIdentity{Dim::One, reference});
        return RemovalMerge::CapLoop{kept_loop_definitions(*face, seeds, reference), key, *loop, *seed, *axis,
                                     ascending};
    }

    if (m == 2 && t == 1) {
        if (periodicity.is<Periodicity::None>()) return std::unexpected(Refused::BoundaryWouldSplit{dart, 2});
        const auto first_axis = wrap_axis(*face, periodicity, components[0]);
        const auto second_axis = wrap_axis(*face, periodicity, components[1]);
        if (!first_axis || second_axis != first_axis) return std::unexpected(Refused::BoundaryWouldSplit{dart, 2});
        const auto first_seed = smallest_aligned(map, reference, components[0]);
        const auto second_seed = smallest_aligned(map, reference, components[1]);
        if (!first_seed || !second_seed) return std::unexpected(Refused::BoundaryWouldSplit{dart, 2});
        const auto loop = model.profile_key_at_dart(reference);
        if (!loop) return std::unexpected(Refused::MissingIncidentIdentity{Dim::One, reference});
        return RemovalMerge::WrapLoops{kept_loop_definitions(*face, seeds, reference), key, *loop, *first_seed,
                                       *second_seed, *first_axis};
    }
    return std::unexpected(Refused::BoundaryWouldSplit{dart, m});
}

}  // namespace

}  // namespace tolm
