// The walk of a face's boundary loops: the face's region, its boundary darts
// of one sense, the cycles through them (turning across the face's own cuts),
// the roles taken from the loop definitions, and the order of the result.
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <span>
#include <utility>

#include "tolm/base/fault.h"
#include "tolm/model/boundary.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

// Whether `owner` labels the d-cell of the dart: the label read as a number,
// the owner compared only when there is one.
[[gnu::always_inline]] inline bool labelled_for(const Labelling& labelling, Dim d, Dart dart, const CellOwner& owner) {
    const std::uint32_t label = labelling.label_of(d, dart);
    return label != 0 && labelling.owner_at(label) == owner;
}

// The same for a face's own key, the question the boundary walks ask of every
// dart they meet: the owner's kind and key compared directly, with no visit of
// the two owners.
[[gnu::always_inline]] inline bool labelled_for(const Labelling& labelling, Dim d, Dart dart, FaceKey face) {
    const std::uint32_t label = labelling.label_of(d, dart);
    if (label == 0) return false;
    const FaceKey* held = labelling.owner_at(label).get_if<FaceKey>();
    return held != nullptr && *held == face;
}

// step_over_owned_cells across the 2-cells at a cut: most cuts have the
// face's own cell beyond them, which one step settles; a cell a solid owns is
// crossed by the general step.
std::optional<Dart> step_over_face_cut(const GMap& map, const Labelling& labelling, Dart x) {
    const Dart y = map.alpha(Dim::Two, x);
    if (y == x) return std::nullopt;
    const std::uint32_t label = labelling.label_of(Dim::Two, y);
    if (label == 0 || !labelling.owner_at(label).is<SolidKey>()) return y;
    return step_over_owned_cells(map, labelling, Dim::Two, x);
}

// turn, with every dart turned at remembered: the first met again names
// the endless turn.
std::expected<Dart, BoundaryWalkError> turn_remembering(const GMap& map, const Labelling& labelling,
                                                        const CellOwner& owner, Dart b) {
    DartSet turning;
    while (true) {
        const Dart x = map.alpha(Dim::One, b);
        if (!labelled_for(labelling, Dim::One, x, owner)) return x;
        if (!turning.insert(x)) return std::unexpected(BoundaryWalkError::EndlessTurn{owner, x});
        const auto y = step_over_face_cut(map, labelling, x);
        if (!y) return std::unexpected(BoundaryWalkError::UnpairedCut{owner, x});
        if (!labelled_for(labelling, Dim::Two, *y, owner)) {
            return std::unexpected(BoundaryWalkError::SeparatingCut{labelling.owner_of(Dim::Two, *y), owner, *y});
        }
        b = *y;
    }
}

// The next boundary dart after the one whose far end is `b`: alpha1 of it,
// crossing every cut of this face to the face's own dart on the other side.
// Nothing beyond a failure: a committed model's faces always walk.
std::expected<Dart, BoundaryWalkError> turn(const GMap& map, const Labelling& labelling, const CellOwner& owner,
                                           Dart b) {
    // Most turns cross no cut of the face: the first step decides them.
    // The others step from cut to cut without remembering them (at the
    // corner a plate's holes all hang from, a turn crosses every hole's
    // cut): no dart is turned at twice before a turn ends, unless it turns
    // for ever, which past as many steps as there are darts it does. That
    // turn is made again remembering its darts, to name the one met again.
    const Dart from = b;
    const std::size_t limit = map.dart_count();
    for (std::size_t steps = 0; steps <= limit; ++steps) {
        const Dart x = map.alpha(Dim::One, b);
        if (!labelled_for(labelling, Dim::One, x, owner)) {
#ifndef NDEBUG
            if (steps > 0 && turn_remembering(map, labelling, owner, from) != x)
                fault("a turn should end where the turn remembering its darts ends");
#endif
            return x;
        }
        const auto y = step_over_face_cut(map, labelling, x);
        if (!y) return std::unexpected(BoundaryWalkError::UnpairedCut{owner, x});
        if (!labelled_for(labelling, Dim::Two, *y, owner)) {
            return std::unexpected(BoundaryWalkError::SeparatingCut{labelling.owner_of(Dim::Two, *y), owner, *y});
        }
        b = *y;
    }
    return turn_remembering(map, labelling, owner, from);
}

std::expected<std::vector<std::vector<Dart>>, BoundaryWalkError> walk_cycles(const GMap& map,
                                                                            const Labelling& labelling,
                                                                            const Region& region) {
    const CellOwner& owner = region.owner;
    if (owner_dimension(owner) != Dim::Two) {
        return std::unexpected(BoundaryWalkError::WrongDimension{Dim::Two, owner_dimension(owner)});
    }
    const std::vector<Dart> boundary = region.boundary_darts(labelling);
    std::vector<Dart> candidates;
    candidates.reserve(boundary.size());
    for (Dart d : boundary) {
        if (region.senses.at(d)) candidates.push_back(d);
    }
    const std::size_t n = candidates.size();
    std::vector<std::vector<Dart>> cycles;
    DartSet visited(map.dart_count());
    for (Dart start : candidates) {
        if (visited.contains(start)) continue;
        // Room for a loop of a few edges at once; a longer one grows as usual,
        // and a face of many small loops does not hold room for all of them
        // in each.
        std::vector<Dart> cycle;
        cycle.reserve(std::min<std::size_t>(n, 16));
        Dart current = start;
        while (true) {
            visited.insert(current);
            cycle.push_back(current);
            const auto next = turn(map, labelling, owner, map.alpha(Dim::Zero, current));
            if (!next) return std::unexpected(next.error());
            if (*next == start) break;
            // A broken map could lead the walk round forever; no loop has more
            // darts than there are candidates.
            if (cycle.size() > n) return std::unexpected(BoundaryWalkError::UnclosedCycle{owner, start});
            current = *next;
        }
        cycles.push_back(std::move(cycle));
    }
    return cycles;
}

// Per-thread marks for the walks of Face::loops: each walk stamps the darts it
// reaches with a number of its own, so a face costs its own darts, not the
// map's size, and no set is built or cleared per face. Beside each mark a
// value the walk that set it may keep there. The buffers grow to the largest
// map walked on the thread and are kept for the next walk.
class WalkMarks {
public:
    // A fresh stamp over darts 0 to dart_count - 1: no dart holds it, nor
    // twice it or twice it plus one.
    std::uint32_t restart(std::size_t dart_count) {
        if (marks_.size() < dart_count) {
            marks_.resize(dart_count, 0);
            values_.resize(dart_count, 0);
        }
        if (stamp_ >= kLast) {
            std::fill(marks_.begin(), marks_.end(), 0);
            stamp_ = 0;
        }
        return ++stamp_;
    }
    std::uint32_t* marks() { return marks_.data(); }
    std::size_t* values() { return values_.data(); }
    // Room for a walk's queue and candidates, emptied; kept between walks so
    // that a large face grows them once.
    std::vector<Dart>& queue() {
        queue_.clear();
        return queue_;
    }
    std::vector<Dart>& candidates() {
        candidates_.clear();
        return candidates_;
    }

    // Out of line: a walk then holds the thread's marks by reference, and
    // does not look the thread's storage up again after every call it makes.
    [[gnu::noinline]] static WalkMarks& of_thread() {
        thread_local WalkMarks marks;
        return marks;
    }

private:
    static constexpr std::uint32_t kLast = std::numeric_limits<std::uint32_t>::max() / 2 - 1;
    std::vector<std::uint32_t> marks_;
    std::vector<std::size_t> values_;
    std::vector<Dart> queue_, candidates_;
    std::uint32_t stamp_ = 0;
};

// The cycles through the candidates, in their order, as walk_cycles walks
// them; nothing when the boundary is broken anywhere. `mark` holds no dart
// at `visited` on entry.
std::optional<std::vector<std::vector<Dart>>> cycles_through(const GMap& map, const Labelling& labelling,
                                                             const CellOwner& owner, std::span<const Dart> candidates,
                                                             std::uint32_t* mark, std::uint32_t visited) {
    const std::size_t n = candidates.size();
    std::vector<std::vector<Dart>> cycles;
    for (Dart first : candidates) {
        if (mark[first.index()] == visited) continue;
        // Room for a loop of a few edges at once, as walk_cycles holds it.
        std::vector<Dart> cycle;
        cycle.reserve(std::min<std::size_t>(n, 16));
        Dart current = first;
        while (true) {
            mark[current.index()] = visited;
            cycle.push_back(current);
            const auto next = turn(map, labelling, owner, map.alpha(Dim::Zero, current));
            if (!next) return std::nullopt;
            if (*next == first) break;
            if (cycle.size() > n) return std::nullopt;
            current = *next;
        }
        cycles.push_back(std::move(cycle));
    }
    return cycles;
}

// The candidates of the face's region at `start` when the region is one
// polygon of the map: alpha0 and alpha1 alternate round it from the start
// back to the start, and no dart of it has an alpha3 beyond itself (the face
// of a single volume). Breadth first from the start, the region then reaches
// the darts at each distance round the polygon forwards before backwards, and
// every second dart has the start's sense, so the candidates come in that
// order without a queue or a mark. False, with nothing promised of
// `candidates`, for any other region: the breadth-first walk takes it.
bool polygon_candidates(const Dart* const (&involutions)[3], std::size_t dart_count, const Labelling& labelling,
                        const CellOwner& owner, Dart start, std::vector<Dart>& ring, std::vector<Dart>& candidates) {
    const Dart* const a0 = involutions[0];
    const Dart* const a1 = involutions[1];
    const Dart* const a3 = involutions[2];
    // The darts at even places round the polygon; those at odd places are
    // their alpha0 images.
    ring.clear();
    const Dart after_start = a0[start.index()];
    Dart x = start;
    while (true) {
        const Dart y = a0[x.index()];
        if (y == x || y.index() >= dart_count || a3[x.index()] != x) return false;
        ring.push_back(x);
        const Dart z = a1[y.index()];
        if (z == y || z.index() >= dart_count || a3[y.index()] != y) return false;
        if (z == start) break;
        // When the start's alpha0 image comes round at an even place, the
        // darts at odd places are those at even ones: the region has no
        // consistent sense.
        if (z == after_start) return false;
        if (2 * ring.size() >= dart_count) return false;
        x = z;
    }
    // Place d round the polygon is ring[d / 2]; the region reaches the even
    // places 0, 2, L - 2, 4, L - 4, ... in this order, L = 2m.
    const std::size_t m = ring.size();
    auto take = [&](Dart d) {
        if (!labelled_for(labelling, Dim::One, d, owner)) candidates.push_back(d);
    };
    take(ring[0]);
    for (std::size_t k = 1; 2 * k <= m; ++k) {
        take(ring[k]);
        if (2 * k != m) take(ring[m - k]);
    }
    return true;
}

std::optional<std::vector<std::vector<Dart>>> walk_face_cycles_breadth_first(const GMap& map,
                                                                             const Labelling& labelling,
                                                                             const CellOwner& owner, Dart start,
                                                                             const Dart* const (&involutions)[3],
                                                                             WalkMarks& walk_marks);

// Whether a walk of the face `owner` can start at `start` (a dart of the map
// labelled with that face, in a map whose 2-cell involutions are whole), with
// those involutions' arrays in `involutions`.
bool face_walk_start(const GMap& map, const Labelling& labelling, const CellOwner& owner, Dart start,
                     const Dart* (&involutions)[3]) {
    const std::size_t dart_count = map.dart_count();
    if (start.index() >= dart_count) return false;
    const auto labelled = labelling.owner_of(Dim::Two, start);
    if (!labelled || *labelled != owner) return false;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::vector<Dart>& array = map.alphas()[index_of(GMap::cell_involutions(Dim::Two)[k])];
        if (array.size() != dart_count) return false;
        involutions[k] = array.data();
    }
    return true;
}

// The cycles walk_cycles finds from the face's region at `start`, in its order,
// in one pass: round the region's polygon where it is one, else the region
// breadth first with each dart marked with its sense when first queued (which
// is when Region::starting_at first takes it), and the candidates picked as
// the region reaches them. Nothing when the region or its boundary is broken
// anywhere: the full walk then says why.
std::optional<std::vector<std::vector<Dart>>> walk_face_cycles(const GMap& map, const Labelling& labelling,
                                                               const CellOwner& owner, Dart start,
                                                               WalkMarks& walk_marks) {
    const std::size_t dart_count = map.dart_count();
    const Dart* involutions[3];
    if (!face_walk_start(map, labelling, owner, start, involutions)) return std::nullopt;
    std::vector<Dart>& queue = walk_marks.queue();
    std::vector<Dart>& candidates = walk_marks.candidates();
    if (polygon_candidates(involutions, dart_count, labelling, owner, start, queue, candidates)) {
        const std::uint32_t visited = 2 * walk_marks.restart(dart_count);
        auto cycles = cycles_through(map, labelling, owner, candidates, walk_marks.marks(), visited);
#ifndef NDEBUG
        if (cycles != walk_face_cycles_breadth_first(map, labelling, owner, start, involutions, walk_marks))
            fault("the walk round a face's polygon should find the cycles of the breadth-first walk");
#endif
        return cycles;
    }
    candidates.clear();
    return walk_face_cycles_breadth_first(map, labelling, owner, start, involutions, walk_marks);
}

// walk_face_cycles over any region: breadth first from the start.
std::optional<std::vector<std::vector<Dart>>> walk_face_cycles_breadth_first(const GMap& map,
                                                                             const Labelling& labelling,
                                                                             const CellOwner& owner, Dart start,
                                                                             const Dart* const (&involutions)[3],
                                                                             WalkMarks& walk_marks) {
    const std::size_t dart_count = map.dart_count();
    const std::uint32_t stamp = walk_marks.restart(dart_count);
    std::uint32_t* const mark = walk_marks.marks();
    const std::uint32_t with_start = 2 * stamp + 1, against_start = 2 * stamp;
    std::vector<Dart>& queue = walk_marks.queue();
    queue.push_back(start);
    mark[start.index()] = with_start;
    std::vector<Dart>& candidates = walk_marks.candidates();
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const Dart x = queue[head];
        const bool sense = mark[x.index()] == with_start;
        if (sense && !labelled_for(labelling, Dim::One, x, owner)) candidates.push_back(x);
        for (const Dart* alpha : involutions) {
            const Dart y = alpha[x.index()];
            if (y == x) continue;
            if (y.index() >= dart_count) return std::nullopt;
            std::uint32_t& held = mark[y.index()];
            if (held >> 1 == stamp) {
                // Reached before: with the other sense the region has none.
                if ((held == with_start) == sense) return std::nullopt;
                continue;
            }
            held = sense ? against_start : with_start;
            queue.push_back(y);
        }
    }

    const std::uint32_t visited = 2 * walk_marks.restart(dart_count);
    return cycles_through(map, labelling, owner, candidates, mark, visited);
}

// Per-thread marks for the walks that take kept cycles again, stamped per
// walk as WalkMarks are: the darts changed since the cycles were kept, the
// darts a cycle takes (with the kept cycle's number and the dart's place in
// it), and room for the walk's lists, kept between walks.
class KeptWalkMarks {
public:
    // A dart a kept cycle takes: the walk's stamp, the cycle's number and
    // the dart's place among the kept darts, side by side so that one write
    // marks it and one read in the walk round the polygon finds it.
    struct Taken {
        std::uint32_t stamp = 0;
        std::uint32_t cycle = 0;
        std::size_t at = 0;
    };
    std::uint32_t restart(std::size_t dart_count) {
        if (taken_.size() < dart_count) taken_.resize(dart_count);
        if (stamp_ == std::numeric_limits<std::uint32_t>::max()) {
            std::fill(taken_.begin(), taken_.end(), Taken{});
            stamp_ = 0;
        }
        return ++stamp_;
    }
    Taken* taken() { return taken_.data(); }

    // Per kept cycle: how many of its darts the walk round the polygon met
    // as candidates, and the first and last of them in the polygon's order.
    struct Met {
        std::size_t count = 0;
        std::size_t first_place = 0, last_place = 0;
        std::size_t first_at = 0, last_at = 0;
        bool usable = false;
    };
    std::vector<Met>& met() { return met_; }
    // The candidates no kept cycle takes, with their places round the polygon.
    std::vector<std::pair<std::size_t, Dart>>& loose() {
        loose_.clear();
        return loose_;
    }
    // The kept cycles taken again, by the rank of their first dart met.
    std::vector<std::pair<std::size_t, std::size_t>>& order() {
        order_.clear();
        return order_;
    }
    // The walk written one cycle after another, swapped into the kept one.
    FaceWalk& out() { return out_; }
    // Room for definitions_of_cycles: each (cycle, definition) met, the
    // same by cycle, where each cycle's begin, and the definitions taken.
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& met_seeds() { return met_seeds_; }
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& by_cycle() { return by_cycle_; }
    std::vector<std::size_t>& cycle_begins() { return cycle_begins_; }
    std::vector<std::uint8_t>& definitions_taken() { return definitions_taken_; }
    // The definition each cycle takes.
    std::vector<std::size_t>& chosen() { return chosen_; }
    // After a walk keeping cycles: its stamp, which every dart of the walk
    // holds, and the place in the walk of each cycle a Taken names (the
    // kept cycles by their numbers, then those walked now in turn).
    std::uint32_t walk_stamp = 0;
    std::vector<std::size_t> place_of;

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    [[gnu::noinline]] static KeptWalkMarks& of_thread() {
        thread_local KeptWalkMarks marks;
        return marks;
    }

private:
    std::vector<Taken> taken_;
    std::vector<Met> met_;
    std::vector<std::pair<std::size_t, Dart>> loose_;
    std::vector<std::pair<std::size_t, std::size_t>> order_;
    FaceWalk out_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> met_seeds_, by_cycle_;
    std::vector<std::size_t> cycle_begins_, chosen_;
    std::vector<std::uint8_t> definitions_taken_;
    std::uint32_t stamp_ = 0;
};

// walk_face_cycles where the face's region is one polygon of the map, taking
// the cycles `kept` holds again where every dart of one is a candidate of
// this walk and none is among `changed`, written one after another into
// `out`. The walk meets the candidates in one order (polygon_candidates),
// and each cycle is walked from the first of its darts met, so the cycles
// come in the order of their first darts, each beginning there: a kept
// cycle is that cycle again, begun at its dart met first and placed by it.
// Round a polygon of m even places the walk meets place i at rank
// 2i - 1 while 2i <= m and at 2(m - i) after, so of a cycle's darts the
// first met is its first or its last round the polygon: one pass round it
// places every kept cycle, with no list of the candidates. The candidates
// no kept cycle takes are walked as cycles_through walks them. False where
// the region is no polygon, a kept cycle is not whole among the candidates
// or a walked cycle runs into a dart taken already (a kept cycle that is no
// longer one of the face's): the full walk then decides.
bool walk_face_cycles_keeping(const GMap& map, const Labelling& labelling, const CellOwner& owner, Dart start,
                              const FaceWalk& kept, std::span<const Dart> changed, KeptWalkMarks& marks,
                              FaceWalk& out) {
    const std::size_t dart_count = map.dart_count();
    const Dart* involutions[3];
    if (!face_walk_start(map, labelling, owner, start, involutions)) return false;
    const FaceKey* const face_key = owner.get_if<FaceKey>();
    if (face_key == nullptr) return false;
    const FaceKey face = *face_key;
    const std::uint32_t stamp = marks.restart(dart_count);
    KeptWalkMarks::Taken* const taken = marks.taken();
    // Every kept cycle's darts marked, then the cycles through a changed
    // dart unmarked: the few changed darts are looked at, not every kept one.
    std::vector<KeptWalkMarks::Met>& met = marks.met();
    met.assign(kept.ends.size(), {});
    if (kept.ends.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
    std::size_t from = 0;
    for (std::size_t c = 0; c < kept.ends.size(); ++c) {
        const std::size_t to = kept.ends[c];
        if (to < from || to > kept.darts.size()) return false;
        met[c].usable = to > from;
        for (std::size_t j = from; j < to; ++j) {
            const std::size_t x = kept.darts[j].index();
            if (x >= dart_count) {
                met[c].usable = false;
                continue;
            }
            // A dart kept on two cycles: the kept walk is no walk.
            if (taken[x].stamp == stamp) return false;
            taken[x] = {stamp, static_cast<std::uint32_t>(c), j};
        }
        from = to;
    }
    for (Dart d : changed) {
        const std::size_t x = d.index();
        if (x < dart_count && taken[x].stamp == stamp) met[taken[x].cycle].usable = false;
    }
    from = 0;
    for (std::size_t c = 0; c < kept.ends.size(); ++c) {
        const std::size_t to = kept.ends[c];
        if (!met[c].usable) {
            for (std::size_t j = from; j < to; ++j) {
                const std::size_t x = kept.darts[j].index();
                if (x < dart_count) taken[x].stamp = 0;
            }
        }
        from = to;
    }

    // Round the polygon as polygon_candidates goes, the candidates at even
    // places met in turn.
    const Dart* const a0 = involutions[0];
    const Dart* const a1 = involutions[1];
    const Dart* const a3 = involutions[2];
    std::vector<std::pair<std::size_t, Dart>>& loose = marks.loose();
    const Dart after_start = a0[start.index()];
    std::size_t m = 0;
    Dart x = start;
    while (true) {
        const Dart y = a0[x.index()];
        if (y == x || y.index() >= dart_count || a3[x.index()] != x) return false;
        if (!labelled_for(labelling, Dim::One, x, face)) {
            const KeptWalkMarks::Taken& mark = taken[x.index()];
            if (mark.stamp == stamp) {
                KeptWalkMarks::Met& cycle = met[mark.cycle];
                if (cycle.count++ == 0) {
                    cycle.first_place = m;
                    cycle.first_at = mark.at;
                }
                cycle.last_place = m;
                cycle.last_at = mark.at;
            } else {
                loose.emplace_back(m, x);
            }
        }
        ++m;
        const Dart z = a1[y.index()];
        if (z == y || z.index() >= dart_count || a3[y.index()] != y) return false;
        if (z == start) break;
        if (z == after_start) return false;
        if (2 * m >= dart_count) return false;
        x = z;
    }
    const auto rank = [m](std::size_t place) -> std::size_t {
        if (place == 0) return 0;
        return 2 * place <= m ? 2 * place - 1 : 2 * (m - place);
    };

    // The kept cycles by the rank of their first dart met, each with where
    // in it that dart lies.
    std::vector<std::pair<std::size_t, std::size_t>>& order = marks.order();
    from = 0;
    for (std::size_t c = 0; c < met.size(); ++c) {
        const std::size_t to = kept.ends[c];
        KeptWalkMarks::Met& cycle = met[c];
        if (cycle.usable) {
            // A kept cycle some of whose darts the face's polygon no longer
            // holds as candidates.
            if (cycle.count != to - from) return false;
            const std::size_t first = rank(cycle.first_place), last = rank(cycle.last_place);
            if (last < first) cycle.first_at = cycle.last_at;
            order.emplace_back(std::min(first, last), c);
        }
        from = to;
    }
    // Mostly in the kept walk's order already: an insertion sort moves the
    // few a new cycle's darts placed otherwise.
    for (std::size_t i = 1; i < order.size(); ++i) {
        const auto entry = order[i];
        std::size_t j = i;
        for (; j > 0 && entry.first < order[j - 1].first; --j) order[j] = order[j - 1];
        order[j] = entry;
    }
    // No cycle has more darts than there are candidates.
    std::size_t n = loose.size();
    for (const KeptWalkMarks::Met& cycle : met) n += cycle.count;
    // The loose candidates by rank: those of the polygon's first half come
    // in rank order, those of its second half in reverse.
    const std::size_t half =
        static_cast<std::size_t>(std::partition_point(loose.begin(), loose.end(),
                                                      [m](const auto& e) { return 2 * e.first <= m; }) -
                                 loose.begin());

    // Each cycle's place in the walk, by the number its darts hold.
    std::vector<std::size_t>& place_of = marks.place_of;
    place_of.assign(kept.ends.size(), KeptWalkMarks::kNone);
    marks.walk_stamp = 0;
    out.darts.clear();
    out.ends.clear();
    out.darts.reserve(kept.darts.size() + 2 * loose.size());
    out.ends.reserve(order.size() + loose.size());
    std::size_t next_kept = 0, next_front = 0, next_back = loose.size();
    while (true) {
        const std::size_t kept_rank = next_kept < order.size() ? order[next_kept].first : KeptWalkMarks::kNone;
        const std::size_t front_rank = next_front < half ? rank(loose[next_front].first) : KeptWalkMarks::kNone;
        const std::size_t back_rank = next_back > half ? rank(loose[next_back - 1].first) : KeptWalkMarks::kNone;
        const std::size_t least = std::min({kept_rank, front_rank, back_rank});
        if (least == KeptWalkMarks::kNone) break;
        if (least == kept_rank) {
            const std::size_t c = order[next_kept++].second;
            place_of[c] = out.ends.size();
            const std::size_t begin = c == 0 ? 0 : kept.ends[c - 1], end = kept.ends[c];
            const std::size_t first = met[c].first_at;
            // Room was made for every kept dart: the copy grows nothing.
            const std::size_t at = out.darts.size();
            out.darts.resize(at + (end - begin));
            Dart* const to = out.darts.data() + at;
            const Dart* const held = kept.darts.data();
            std::copy(held + first, held + end, to);
            std::copy(held + begin, held + first, to + (end - first));
            out.ends.push_back(out.darts.size());
            continue;
        }
        const Dart first = least == front_rank ? loose[next_front++].second : loose[--next_back].second;
        if (taken[first.index()].stamp == stamp) continue;
        // The first candidate of a cycle not taken is the first of its darts
        // met, the earlier ones being taken.
        const std::size_t begin = out.darts.size();
        if (place_of.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
        const auto number = static_cast<std::uint32_t>(place_of.size());
        place_of.push_back(out.ends.size());
        Dart current = first;
        while (true) {
            if (taken[current.index()].stamp == stamp) return false;
            taken[current.index()].stamp = stamp;
            taken[current.index()].cycle = number;
            out.darts.push_back(current);
            const auto next = turn(map, labelling, owner, map.alpha(Dim::Zero, current));
            if (!next) return false;
            if (*next == first) break;
            if (out.darts.size() - begin > n || next->index() >= dart_count) return false;
            current = *next;
        }
        out.ends.push_back(out.darts.size());
    }
    marks.walk_stamp = stamp;
    return true;
}

// The 1-cells of a face's loop seeds: for each dart of such a cell the first
// definition seeded in that cell, and the definitions of each cell chained in
// increasing order. Matching a cycle to its definition then reads each dart
// of the cycle once, instead of walking every seed's cell for every cycle.
class SeedCells {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    SeedCells() = default;
    SeedCells(const GMap& map, const std::vector<LoopDefinition>& definitions) : next_(definitions.size(), kNone) {
        for (std::size_t k = 0; k < definitions.size(); ++k) {
            map.any_in_cell(definitions[k].seed, Dim::One, [&](Dart e) {
                darts_.emplace_back(e, k);
                return false;
            });
        }
        // Two definitions seeded in one cell list the same darts; the first
        // definition stands for the cell. A short list is scanned in this
        // order, where the first entry of a dart is that definition's.
        if (darts_.size() > kScanned) {
            sorted_ = true;
            std::sort(darts_.begin(), darts_.end());
            darts_.erase(std::unique(darts_.begin(), darts_.end(),
                                     [](const auto& a, const auto& b) { return a.first == b.first; }),
                         darts_.end());
        }
        chain(definitions);
    }
    // The same held in the thread's walk marks, which nothing else may use
    // while this lives: each dart of a seed's cell marked with the first
    // definition seeded there. A face of many holes then costs the darts of
    // its seeds' cells, without a set or a sort for each cell. Every seed
    // must be a dart of the map.
    SeedCells(const GMap& map, const std::vector<LoopDefinition>& definitions, WalkMarks& walk_marks)
        : next_(definitions.size(), kNone) {
        const std::size_t dart_count = map.dart_count();
        listed_ = 2 * walk_marks.restart(dart_count);
        std::uint32_t* const mark = walk_marks.marks();
        std::size_t* const value = walk_marks.values();
        mark_ = mark;
        value_ = value;
        dart_count_ = dart_count;
        const auto involutions = GMap::cell_involutions(Dim::One);
        // The involutions read straight from their arrays where each holds
        // every dart (a face of many holes lists a cell per hole).
        const Dart* alphas[3];
        bool whole = true;
        for (std::size_t j = 0; j < 3; ++j) {
            const std::vector<Dart>& array = map.alphas()[index_of(involutions[j])];
            whole = whole && array.size() == dart_count;
            alphas[j] = array.data();
        }
        absl::InlinedVector<Dart, 16> queue;
        for (std::size_t k = 0; k < definitions.size(); ++k) {
            const Dart seed = definitions[k].seed;
            // Cells are disjoint: a seed listed already lies in the cell of
            // an earlier definition, which stands for it.
            if (mark[seed.index()] == listed_) continue;
            mark[seed.index()] = listed_;
            value[seed.index()] = k;
            // Most cells are an edge's four darts, closed under alpha0 and
            // alpha2 with no alpha3 beyond them: those are listed at once.
            if (whole) {
                const Dart a = alphas[0][seed.index()], b = alphas[1][seed.index()], c = alphas[0][b.index()];
                if (alphas[1][a.index()] == c && alphas[1][c.index()] == a && alphas[2][seed.index()] == seed &&
                    alphas[2][a.index()] == a && alphas[2][b.index()] == b && alphas[2][c.index()] == c) {
                    for (Dart y : {a, b, c}) {
                        mark[y.index()] = listed_;
                        value[y.index()] = k;
                    }
#ifndef NDEBUG
                    for (Dart y : map.cell_darts(seed, Dim::One))
                        if (y != seed && y != a && y != b && y != c)
                            fault("an edge's cell should be its four darts where alpha0 and alpha2 close on them");
#endif
                    continue;
                }
            }
            queue.clear();
            queue.push_back(seed);
            for (std::size_t head = 0; head < queue.size(); ++head) {
                const Dart x = queue[head];
                for (std::size_t j = 0; j < 3; ++j) {
                    const Dart y = whole ? alphas[j][x.index()] : map.alpha(involutions[j], x);
                    if (mark[y.index()] == listed_) continue;
                    mark[y.index()] = listed_;
                    value[y.index()] = k;
                    queue.push_back(y);
                }
            }
        }
        chain(definitions);
    }

    // The first definition seeded in the cell of the dart, or kNone when the
    // dart lies in no seed's cell.
    std::size_t first_in_cell(Dart d) const {
        if (mark_ != nullptr)
            return d.index() < dart_count_ && mark_[d.index()] == listed_ ? value_[d.index()] : kNone;
        if (!sorted_) {
            for (const auto& [e, k] : darts_) {
                if (e == d) return k;
            }
            return kNone;
        }
        const auto it = std::lower_bound(darts_.begin(), darts_.end(), d,
                                         [](const std::pair<Dart, std::size_t>& e, Dart x) { return e.first < x; });
        return it != darts_.end() && it->first == d ? it->second : kNone;
    }
    // The definition after k seeded in k's cell, or kNone.
    std::size_t next_in_cell(std::size_t k) const { return next_[k]; }
    std::size_t size() const { return next_.size(); }

private:
    // A face of a few loops lists a few darts, where a scan is quickest.
    static constexpr std::size_t kScanned = 16;

    void chain(const std::vector<LoopDefinition>& definitions) {
        absl::InlinedVector<std::size_t, 4> last(definitions.size(), kNone);
        for (std::size_t k = 0; k < definitions.size(); ++k) {
            const std::size_t cell = first_in_cell(definitions[k].seed);
            if (last[cell] != kNone) next_[last[cell]] = k;
            last[cell] = k;
        }
    }

    absl::InlinedVector<std::pair<Dart, std::size_t>, kScanned> darts_;  // by dart once sorted
    bool sorted_ = false;
    absl::InlinedVector<std::size_t, 4> next_;
    // In the walk marks: the mark of a listed dart, and the buffers.
    std::uint32_t listed_ = 0;
    const std::uint32_t* mark_ = nullptr;
    const std::size_t* value_ = nullptr;
    std::size_t dart_count_ = 0;
};

}  // namespace

namespace {

// The definition each cycle of `walk` takes, as the match through SeedCells
// makes it (each cycle in turn takes the first definition not yet taken
// whose seed cell holds a dart of it), read the other way round: each
// seed's cell looked at for the cycles it meets, which the marks of the
// walk keeping cycles that made `walk` (walk_face_cycles_keeping, the last
// use of `marks`) name. A face of many holes then reads four darts a
// definition, where the match through SeedCells marks those and looks up
// every dart of the face. Per cycle its definition or SeedCells::kNone in
// `chosen`. False, with nothing promised of `chosen`, where a seed lies
// outside the map or its cell is not an edge's four darts: SeedCells then
// decides.
bool definitions_of_cycles(const GMap& map, const FaceWalk& walk, const std::vector<LoopDefinition>& definitions,
                           KeptWalkMarks& marks, std::vector<std::size_t>& chosen) {
    const std::size_t dart_count = map.dart_count();
    const std::size_t cycle_count = walk.ends.size();
    if (definitions.size() >= std::numeric_limits<std::uint32_t>::max() ||
        cycle_count >= std::numeric_limits<std::uint32_t>::max())
        return false;
    const auto involutions = GMap::cell_involutions(Dim::One);
    const Dart* alphas[3];
    for (std::size_t j = 0; j < 3; ++j) {
        const std::vector<Dart>& array = map.alphas()[index_of(involutions[j])];
        if (array.size() != dart_count) return false;
        alphas[j] = array.data();
    }
    // The walk's darts hold its stamp and their cycles' numbers still.
    const std::uint32_t stamp = marks.walk_stamp;
    if (stamp == 0) return false;
    const KeptWalkMarks::Taken* const taken = marks.taken();
    const std::vector<std::size_t>& place_of = marks.place_of;
    // The four darts of the seed's cell, or nothing where the cell is not
    // an edge's four darts.
    const auto seed_cell = [&](Dart seed) -> std::optional<std::array<Dart, 4>> {
        if (seed.index() >= dart_count) return std::nullopt;
        const Dart a = alphas[0][seed.index()], b = alphas[1][seed.index()], c = alphas[0][b.index()];
        if (alphas[1][a.index()] != c || alphas[1][c.index()] != a || alphas[2][seed.index()] != seed ||
            alphas[2][a.index()] != a || alphas[2][b.index()] != b || alphas[2][c.index()] != c)
            return std::nullopt;
        return std::array<Dart, 4>{seed, a, b, c};
    };
    // Mostly no cycle meets two definitions' cells: each cycle then takes
    // the one definition it meets unless a cycle before took it, and the
    // first definition met is all a cycle needs to know.
    chosen.assign(cycle_count, SeedCells::kNone);
    bool twice = false;
    for (std::size_t k = 0; k < definitions.size() && !twice; ++k) {
        const auto cell = seed_cell(definitions[k].seed);
        if (!cell) return false;
        for (Dart y : *cell) {
            const KeptWalkMarks::Taken& mark = taken[y.index()];
            if (mark.stamp != stamp) continue;
            std::size_t& first = chosen[place_of[mark.cycle]];
            if (first == SeedCells::kNone)
                first = k;
            else if (first != k)
                twice = true;
        }
    }
    std::vector<std::uint8_t>& definition_taken = marks.definitions_taken();
    definition_taken.assign(definitions.size(), 0);
    if (!twice) {
        for (std::size_t c = 0; c < cycle_count; ++c) {
            const std::size_t k = chosen[c];
            if (k == SeedCells::kNone) continue;
            if (definition_taken[k] != 0)
                chosen[c] = SeedCells::kNone;
            else
                definition_taken[k] = 1;
        }
        return true;
    }

    // Each definition with the cycles its seed's cell meets, in the
    // definitions' order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& met = marks.met_seeds();
    met.clear();
    for (std::size_t k = 0; k < definitions.size(); ++k) {
        const auto cell = seed_cell(definitions[k].seed);
        if (!cell) return false;
        const std::size_t listed = met.size();
        for (Dart y : *cell) {
            const KeptWalkMarks::Taken& mark = taken[y.index()];
            if (mark.stamp != stamp) continue;
            const auto cycle = static_cast<std::uint32_t>(place_of[mark.cycle]);
            bool again = false;
            for (std::size_t i = listed; i < met.size() && !again; ++i) again = met[i].first == cycle;
            if (!again) met.emplace_back(cycle, static_cast<std::uint32_t>(k));
        }
    }
    // The same by cycle, each cycle's definitions still in order.
    std::vector<std::size_t>& begins = marks.cycle_begins();
    begins.assign(cycle_count + 1, 0);
    for (const auto& [cycle, k] : met) ++begins[cycle + 1];
    for (std::size_t c = 0; c < cycle_count; ++c) begins[c + 1] += begins[c];
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& by_cycle = marks.by_cycle();
    by_cycle.resize(met.size());
    {
        std::vector<std::size_t>& next = chosen;  // each cycle's next free place, for now
        next.assign(begins.begin(), begins.end() - 1);
        for (const auto& entry : met) by_cycle[next[entry.first]++] = entry;
    }
    chosen.assign(cycle_count, SeedCells::kNone);
    for (std::size_t c = 0; c < cycle_count; ++c) {
        for (std::size_t i = begins[c]; i < begins[c + 1]; ++i) {
            const std::uint32_t k = by_cycle[i].second;
            if (definition_taken[k] != 0) continue;
            definition_taken[k] = 1;
            chosen[c] = k;
            break;
        }
    }
    return true;
}

// Face::loops, taking the cycles `kept` holds where given (loops_keeping).
std::vector<BoundaryCycle> walked_loops(const Face& face, FaceWalk* kept, std::span<const Dart> changed) {
    const FaceAttr& record = face.attr();
    const Model* const model = face.model;
    const FaceKey key = face.key;
    const bool reversed = face.reversed;
    const GMap& map = model->topology();

    Dart start;
    const std::vector<LoopDefinition>* definitions = record.boundary.loops();
    if (definitions != nullptr) {
        start = (*definitions)[checked_index(definitions->size(), 0)].seed;
    } else {
        start = *record.boundary.closed_dart();
    }

    const Labelling& labelling = model->labelling();
    const CellOwner owner(key);
    WalkMarks& marks = WalkMarks::of_thread();
    // The cycles either as walked, one vector each, or, taken from the kept
    // walk, one after another in *kept.
    std::optional<std::vector<std::vector<Dart>>> walked;
    bool in_kept = false;
    if (kept != nullptr && !kept->ends.empty()) {
        KeptWalkMarks& kept_marks = KeptWalkMarks::of_thread();
        FaceWalk& out = kept_marks.out();
        if (walk_face_cycles_keeping(map, labelling, owner, start, *kept, changed, kept_marks, out)) {
            std::swap(*kept, out);
            in_kept = true;
#ifndef NDEBUG
            const auto fresh = walk_face_cycles(map, labelling, owner, start, marks);
            bool same = fresh && fresh->size() == kept->ends.size();
            for (std::size_t c = 0; same && c < fresh->size(); ++c) {
                const std::size_t from = c == 0 ? 0 : kept->ends[c - 1];
                same = std::equal((*fresh)[c].begin(), (*fresh)[c].end(),
                                  kept->darts.begin() + static_cast<std::ptrdiff_t>(from),
                                  kept->darts.begin() + static_cast<std::ptrdiff_t>(kept->ends[c]));
            }
            if (!same) fault("a face's cycles taken from its earlier walk should be those its walk finds");
#endif
        }
    }
    if (!in_kept) {
        walked = walk_face_cycles(map, labelling, owner, start, marks);
        if (!walked) {
            // A broken face: the full walk finds what is broken, for the fault.
            const auto region = Region::starting_at(map, labelling, owner, start);
            if (!region)
                fault("face " + key.describe() + " covers no recoverable region: " + region.error().to_string());
            auto full = walk_cycles(map, labelling, *region);
            if (!full) fault("face " + key.describe() + " has no walkable boundary: " + full.error().to_string());
            walked = std::move(*full);
        }
        if (kept != nullptr) {
            kept->darts.clear();
            kept->ends.clear();
            kept->ends.reserve(walked->size());
            for (const std::vector<Dart>& cycle : *walked) {
                kept->darts.insert(kept->darts.end(), cycle.begin(), cycle.end());
                kept->ends.push_back(kept->darts.size());
            }
        }
    }
    const std::size_t count = in_kept ? kept->ends.size() : walked->size();
    const auto cycle_darts = [&](std::size_t c) -> std::span<const Dart> {
        if (!in_kept) return (*walked)[c];
        const std::size_t from = c == 0 ? 0 : kept->ends[c - 1];
        return std::span<const Dart>(kept->darts.data() + from, kept->ends[c] - from);
    };

    // Taken from the kept walk, the loops are written into those the walk
    // gave before, handed back (FaceWalk::spare): a face of many holes then
    // allocates nothing per hole.
    std::vector<BoundaryCycle> cycles;
    if (in_kept) {
        cycles = std::move(kept->spare);
        kept->spare.clear();
        if (cycles.size() > count) cycles.resize(count);
    }
    cycles.reserve(count);
    // Taken from the kept walk, the cycles of a face of many holes are
    // matched to their definitions from the seeds' side.
    KeptWalkMarks& seed_marks = KeptWalkMarks::of_thread();
    std::vector<std::size_t>& chosen = seed_marks.chosen();
    const bool by_seeds =
        in_kept && definitions != nullptr && definitions_of_cycles(map, *kept, *definitions, seed_marks, chosen);
    const bool seeds_in_map =
        !by_seeds && definitions != nullptr &&
        std::all_of(definitions->begin(), definitions->end(),
                    [&](const LoopDefinition& d) { return d.seed.index() < map.dart_count(); });
    const SeedCells seeds = definitions == nullptr || by_seeds ? SeedCells()
                            : seeds_in_map                     ? SeedCells(map, *definitions, marks)
                                                               : SeedCells(map, *definitions);
    // For each cell, by its first definition, the first definition of the
    // cell that no cycle has taken yet.
    absl::InlinedVector<std::size_t, 4> untaken(seeds.size());
    for (std::size_t k = 0; k < untaken.size(); ++k) untaken[k] = k;
    // The first definition of all that no cycle has taken: no cycle can do
    // better, so its search stops there.
    absl::InlinedVector<bool, 4> taken(seeds.size(), false);
    std::size_t first_open = 0;
    for (std::size_t c = 0; c < count; ++c) {
        const std::span<const Dart> darts = cycle_darts(c);
        LoopRole role = LoopRole::outer();
        if (by_seeds) {
            if (chosen[c] != SeedCells::kNone) role = LoopRole::of((*definitions)[chosen[c]]);
        } else if (definitions != nullptr) {
            // The first definition not yet taken whose seed edge the cycle
            // runs along: a dart of the cycle lies in the seed's 1-cell.
            std::size_t best = SeedCells::kNone;
            std::size_t best_cell = 0;
            for (Dart d : darts) {
                const std::size_t cell = seeds.first_in_cell(d);
                if (cell == SeedCells::kNone || untaken[cell] >= best) continue;
                best = untaken[cell];
                best_cell = cell;
                if (best == first_open) break;
            }
            if (best != SeedCells::kNone) {
                untaken[best_cell] = seeds.next_in_cell(best);
                taken[best] = true;
                while (first_open < taken.size() && taken[first_open]) ++first_open;
                role = LoopRole::of((*definitions)[best]);
            }
        }
        if (c < cycles.size()) {
            cycles[c].darts.assign(darts.begin(), darts.end());
            cycles[c].model = model;
            cycles[c].role = role;
        } else if (in_kept) {
            cycles.push_back(BoundaryCycle{std::vector<Dart>(darts.begin(), darts.end()), model, role});
        } else {
            cycles.push_back(BoundaryCycle{std::move((*walked)[c]), model, role});
        }
        if (reversed) {
            std::vector<Dart>& own = cycles[c].darts;
            std::reverse(own.begin(), own.end());
            for (Dart& d : own) d = map.alpha(Dim::Zero, d);
        }
    }
    // Mostly the walk meets the outer loop first: a face of many holes is
    // then not moved through a buffer and back.
    const auto outer = [](const BoundaryCycle& c) { return c.role.is(LoopRole::Kind::Outer); };
    if (!std::is_partitioned(cycles.begin(), cycles.end(), outer))
        std::stable_partition(cycles.begin(), cycles.end(), outer);
    return cycles;
}

}  // namespace

std::vector<BoundaryCycle> Face::loops() const { return walked_loops(*this, nullptr, {}); }

std::vector<BoundaryCycle> Face::loops_keeping(FaceWalk& kept, std::span<const Dart> changed) const {
    return walked_loops(*this, &kept, changed);
}

std::optional<BoundaryCycle> Face::outer_loop() const {
    for (BoundaryCycle& loop : loops()) {
        if (loop.role.is(LoopRole::Kind::Outer)) return std::move(loop);
    }
    return std::nullopt;
}

std::optional<Dart> Face::outer_loop_start() const {
    const FaceAttr& record = attr();
    const std::vector<LoopDefinition>* definitions = record.boundary.loops();
    if (definitions != nullptr && !definitions->empty() && definitions->front().is_outer()) {
        const Dart seed = definitions->front().seed;
        const GMap& map = model->topology();
        const Labelling& labelling = model->labelling();
        const CellOwner owner(key);
        const auto edge_owner = map.contains(seed) ? labelling.owner_of(Dim::One, seed) : std::nullopt;
        if (map.contains(seed) && (!edge_owner || *edge_owner != owner)) {
            if (!reversed) return seed;
            // The turn is its own inverse: from the first dart it reaches the
            // far end of the cycle's last edge, where the walk the other way
            // begins.
            if (const auto back = turn(map, labelling, owner, seed)) return *back;
        }
    }
    const auto loop = outer_loop();
    if (!loop) return std::nullopt;
    return loop->darts.front();
}

BoundaryCycle Face::loop_through_edge(Dart dart) const {
    const GMap& map = model->topology();
    const Dart edge = map.cell_representative(dart, Dim::One);
    for (BoundaryCycle& loop : loops()) {
        for (Dart d : loop.darts) {
            if (map.cell_representative(d, Dim::One) == edge) return std::move(loop);
        }
    }
    fault("face loop seed must lie on a boundary of its face");
}

namespace {

// Whether the labels of dart d settle it at a glance: most darts lie on a
// vertex's, an edge's and a face's own cells, which the owners' kinds settle.
[[gnu::always_inline]] inline bool settled_at_a_glance(const Labelling& labelling, Dart d) {
    const std::array<std::uint32_t, 3> labels = {labelling.label_of(Dim::Zero, d), labelling.label_of(Dim::One, d),
                                                 labelling.label_of(Dim::Two, d)};
    auto is_entity_cell = [&](std::uint32_t label) {
        if (label == 0) return true;
        const CellOwner& owner = labelling.owner_at(label);
        return owner.is<VertexKey>() || owner.is<EdgeKey>();
    };
    if (!is_entity_cell(labels[0]) || !is_entity_cell(labels[1])) return false;
    if (labels[2] == 0) return true;
    const CellOwner& face = labelling.owner_at(labels[2]);
    // The face's own cell: every face dart must run along an edge.
    if (face.is<FaceKey>()) return labels[1] != 0 && labelling.owner_at(labels[1]).is<EdgeKey>();
    // A 2-cell a solid owns is checked with the others.
    return face.is<VertexKey>() || face.is<EdgeKey>();
}

// The first dart from `from` on that the glance does not settle, or `count`.
// The scan reads and never writes, so the label tables' places are read once
// for it rather than once a dart.
std::uint64_t first_unsettled(const Labelling& labelling, std::uint64_t from, std::uint64_t count) {
    std::uint64_t i = from;
    while (i < count && settled_at_a_glance(labelling, Dart(i))) ++i;
    return i;
}

// One pass over the darts: every cell a face or solid owns lies inside the
// owner's cell, and every dart on a face's boundary runs along an edge. The
// labelling names the edge of each 1-cell an edge record names.
std::optional<EditError> first_boundary_dart_without_edge(const Model& model) {
    const GMap& map = model.topology();
    const Labelling& labelling = model.labelling();
    const std::uint64_t count = map.dart_count();
    for (std::uint64_t i = first_unsettled(labelling, 0, count); i < count;
         i = first_unsettled(labelling, i + 1, count)) {
        const Dart d(i);
        const std::array<std::optional<CellOwner>, 3> owners = {
            labelling.owner_of(Dim::Zero, d), labelling.owner_of(Dim::One, d), labelling.owner_of(Dim::Two, d)};
        const std::optional<CellOwner>& face = owners[2];
        // A cell a face or solid owns lies inside the owner's own cell.
        for (Dim below : {Dim::Zero, Dim::One, Dim::Two}) {
            const std::optional<CellOwner>& owner = owners[index_of(below)];
            if (!owner || owner->is<VertexKey>() || owner->is<EdgeKey>()) continue;
            const Dim own = owner_dimension(*owner);
            if (index_of(own) <= index_of(below)) continue;
            if ((own == Dim::Three ? labelling.owner_of(Dim::Three, d) : owners[index_of(own)]) == owner) continue;
            // A face's own edge or vertex is also where the two-sided face a
            // solid owns to join its shells hangs, when the face has no real
            // edge there (a torus swept by a loop of one circle).
            const bool on_join = owner->is<FaceKey>() && face && face->is<SolidKey>() &&
                                 labelling.owner_of(Dim::Three, d) == face;
            if (!on_join) return EditError::CellOutsideOwner{*owner, below, d};
        }
        if (!face) continue;
        const auto* face_key = face->get_if<FaceKey>();
        if (face_key == nullptr) continue;
        const std::optional<CellOwner>& edge = owners[1];
        if (edge == face || (edge && edge->is<EdgeKey>())) continue;
        return EditError::BoundaryDartWithoutEdge{*face_key, d};
    }
    return std::nullopt;
}

std::optional<EditError> first_profile_dart_on_cut(const Model& model) {
    const Labelling& labelling = model.labelling();
    for (const auto& [key, profile] : model.profiles()) {
        if (!model.topology().contains(profile.dart)) continue;
        const auto owner = labelling.owner_of(Dim::One, profile.dart);
        if (owner && (owner->is<FaceKey>() || owner->is<SolidKey>())) {
            return EditError::ProfileDartOnCut{key, profile.dart};
        }
    }
    return std::nullopt;
}

// The walk of Face::loops without its faults: the region from the first seed,
// the cycles, each seed on one of them, and each of them named by a seed.
// Every face is walked with the same per-dart tables, stamped with the face's
// turn, so a face costs its own darts: no table is cleared or allocated per
// face. The region, its candidates and cycles come in the order
// Region::starting_at and walk_cycles give them, and so do their errors.
std::optional<EditError> first_unwalkable_face(const Model& model) {
    const GMap& map = model.topology();
    const Labelling& labelling = model.labelling();
    if (model.faces().empty()) return std::nullopt;
    const std::size_t dart_count = map.dart_count();
    // Per dart: the region stamp of the face that last reached it, times two,
    // plus one for the start dart's sense; and the stamp of the face whose
    // cycles last took it.
    std::vector<std::uint32_t> region_mark(dart_count, 0);
    std::vector<std::uint32_t> cycle_mark(dart_count, 0);
    // Made on the first face of several cycles: most faces have one.
    std::vector<std::uint64_t> cycle_of;
    // The region's queue: a face's region holds each dart once at most, so
    // room for every dart of the map is made once, and no dart's sense is
    // queued beside it (its mark holds it).
    const auto queue = std::make_unique_for_overwrite<Dart[]>(dart_count);
    std::vector<Dart> candidates;
    std::vector<Dart> cycle_darts;        // every cycle of the face, one after another
    std::vector<std::size_t> cycle_ends;  // where each cycle ends in cycle_darts
    // Per cycle, in the numbering across faces: whether a definition names it.
    std::vector<std::uint8_t> named;
    // Room for a face of a few sides at once: the tables then grow only for
    // larger faces, and a model of small faces allocates nothing per face.
    candidates.reserve(16);
    cycle_darts.reserve(16);
    cycle_ends.reserve(4);
    // The region walk reads the face's involutions (0, 1, 3) straight from
    // their arrays, each of which holds every dart.
    const Dart* face_involutions[3];
    for (std::size_t k = 0; k < 3; ++k) {
        const std::vector<Dart>& array = map.alphas()[index_of(GMap::cell_involutions(Dim::Two)[k])];
        if (array.size() != dart_count) fault("a map's involutions must all hold every dart");
        face_involutions[k] = array.data();
    }
    const Dart* const alpha0 = face_involutions[0];
    const Dart* const alpha1 = face_involutions[1];
    std::uint64_t next_cycle = 0;
    std::uint32_t stamp = 0;
    for (const auto& [key, record] : model.faces()) {
        const std::vector<LoopDefinition>* definitions = record.boundary.loops();
        if (definitions != nullptr && definitions->empty()) {
            return EditError::UnwalkableBoundary{key, "the face has no loop definition"};
        }
        const Dart start = definitions != nullptr ? definitions->front().seed : *record.boundary.closed_dart();
        if (!map.contains(start)) return EditError::SeedOffLoop{key, start};
        const CellOwner owner(key);
        if (stamp == std::numeric_limits<std::uint32_t>::max() / 2) {
            std::fill(region_mark.begin(), region_mark.end(), 0);
            std::fill(cycle_mark.begin(), cycle_mark.end(), 0);
            stamp = 0;
        }
        ++stamp;
        const std::uint32_t with_start = 2 * stamp + 1, against_start = 2 * stamp;

        // The region: breadth first over the face's involutions, each dart with
        // its sense, as Region::starting_at walks it.
        if (!labelled_for(labelling, Dim::Two, start, key)) {
            return EditError::UnwalkableBoundary{key, RegionError(RegionError::NotOwned{owner, start}).to_string()};
        }
        // The candidates of the cycle walk: the region's darts, in region
        // order, of the start's sense whose 1-cell is not the face's own.
        // A dart is marked with its sense when it is first queued, which is
        // when the walk would first take it. Reaching it again with the same
        // sense adds nothing the walk would not pass over. Reaching it with
        // the other sense is where the walk would queue it once more and fail
        // when it came to it; the region's steps can fail in no other way, so
        // the first such dart is the one the walk would name.
        candidates.clear();
        region_mark[start.index()] = with_start;
        queue[0] = start;
        std::size_t tail = 1;
        for (std::size_t head = 0; head < tail; ++head) {
            const Dart x = queue[head];
            const bool sense = region_mark[x.index()] == with_start;
            if (sense && !labelled_for(labelling, Dim::One, x, key)) candidates.push_back(x);
            const std::uint32_t image_mark = sense ? against_start : with_start;
            for (const Dart* alpha : face_involutions) {
                const Dart y = alpha[x.index()];
                checked_index(dart_count, y.index());
                if (y == x) continue;
                std::uint32_t& held = region_mark[y.index()];
                if (held >> 1 == stamp) {
                    if (held != image_mark) {
                        return EditError::UnwalkableBoundary{
                            key, RegionError(RegionError::NoConsistentSense{owner, y}).to_string()};
                    }
                    continue;
                }
                held = image_mark;
                queue[tail++] = y;
            }
        }

        // The cycles through the candidates, as walk_cycles finds them.
        const std::size_t n = candidates.size();
        cycle_darts.clear();
        cycle_ends.clear();
        for (Dart first_dart : candidates) {
            if (cycle_mark[first_dart.index()] == stamp) continue;
            const std::size_t begin = cycle_darts.size();
            Dart current = first_dart;
            while (true) {
                cycle_mark[current.index()] = stamp;
                cycle_darts.push_back(current);
                // Most turns cross no cut of the face: alpha1 of the far end
                // settles them without the general turn.
                const Dart far = alpha0[current.index()];
                Dart next = alpha1[checked_index(dart_count, far.index())];
                checked_index(dart_count, next.index());
                if (labelled_for(labelling, Dim::One, next, key)) {
                    const auto turned = turn(map, labelling, owner, far);
                    if (!turned) return EditError::UnwalkableBoundary{key, turned.error().to_string()};
                    next = *turned;
                }
                if (next == first_dart) break;
                // A broken map could lead the walk round forever; no loop has
                // more darts than there are candidates.
                if (cycle_darts.size() - begin > n) {
                    return EditError::UnwalkableBoundary{
                        key, BoundaryWalkError(BoundaryWalkError::UnclosedCycle{owner, first_dart}).to_string()};
                }
                current = next;
            }
            cycle_ends.push_back(cycle_darts.size());
        }
        if (definitions == nullptr) continue;

        // One cycle, the commonest boundary: a seed lies on it when the cycle
        // walk took it or its alpha0 partner (the map is valid here, both
        // callers having checked it, so alpha0 pairs darts), and the first
        // definition names it. The darts keep their cycle numbers from faces
        // before, all below those of the faces after.
        if (cycle_ends.size() == 1) {
            for (const LoopDefinition& definition : *definitions) {
                const Dart seed = definition.seed;
                const bool on_cycle = map.contains(seed) &&
                                      (cycle_mark[seed.index()] == stamp ||
                                       cycle_mark[checked_index(dart_count, alpha0[seed.index()].index())] == stamp);
                if (!on_cycle || !labelled_for(labelling, Dim::Two, seed, key)) {
                    return EditError::SeedOffLoop{key, seed};
                }
            }
            continue;
        }

        // The cycle each dart of either sense lies on, numbered across all
        // faces so that the one table serves every face without clearing.
        if (cycle_of.empty()) cycle_of.assign(dart_count, 0);
        const std::uint64_t first = next_cycle;
        std::size_t begin = 0;
        for (std::size_t end : cycle_ends) {
            ++next_cycle;
            for (std::size_t k = begin; k < end; ++k) {
                const Dart d = cycle_darts[k];
                for (Dart e : {d, alpha0[d.index()]}) {
                    checked_index(dart_count, e.index());
                    if (cycle_of[e.index()] <= first) cycle_of[e.index()] = next_cycle;
                }
            }
            begin = end;
        }
        while (named.size() < next_cycle) named.push_back(0);
        for (const LoopDefinition& definition : *definitions) {
            const Dart seed = definition.seed;
            const bool in_map = map.contains(seed);
            const std::uint64_t cycle = in_map ? cycle_of[seed.index()] : 0;
            if (cycle <= first || !in_map || !labelled_for(labelling, Dim::Two, seed, key)) {
                return EditError::SeedOffLoop{key, seed};
            }
            // Two definitions may name one cycle: a seam that is an edge joins
            // the two wrapping loops of a band into one walk.
            named[cycle - 1] = 1;
        }
        for (std::size_t c = 0; c < cycle_ends.size(); ++c) {
            if (named[first + c] == 0) return EditError::SeedOffLoop{key, cycle_darts[c == 0 ? 0 : cycle_ends[c - 1]]};
        }
    }
    return std::nullopt;
}

}  // namespace

EditResult<void> check_face_boundaries(const Model& model) {
    if (!model.faces().empty() || !model.solids().empty()) {
        if (auto e = first_boundary_dart_without_edge(model)) return std::unexpected(*e);
    }
    if (!model.profiles().empty()) {
        if (auto e = first_profile_dart_on_cut(model)) return std::unexpected(*e);
    }
    if (auto e = first_unwalkable_face(model)) return std::unexpected(*e);
    return {};
}

}  // namespace tolm
