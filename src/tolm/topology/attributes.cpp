// The constructors and small editors of face records, and the words of the
// parameter axis and side. The records themselves are plain values
// (attributes.h).
#include "tolm/topology/attributes.h"

#include <algorithm>

#include "tolm/base/fault.h"

namespace tolm {

std::string_view describe(ParameterAxis axis) { return axis == ParameterAxis::U ? "U" : "V"; }

std::string_view describe(ParameterSide side) { return side == ParameterSide::Low ? "Low" : "High"; }

namespace {

// The three editors take the boundary apart, edit the loop list and put it back:
// a Closed face starts from an empty list and remembers its dart, a list of
// loops remembers its first seed, and an empty list becomes Closed again on the
// remembered dart.
template <typename Edit>
void edit_loops(FaceBoundary& boundary, Edit edit) {
    std::vector<LoopDefinition> loops;
    Dart remembered;
    if (const Dart* d = boundary.closed_dart()) {
        remembered = *d;
    } else {
        loops = std::move(*boundary.loops());
        // Read before edit runs, because edit may erase the first loop and the seed would be lost
        // with it.
        remembered = loops[checked_index(loops.size(), 0)].seed;
    }
    edit(loops);
    if (loops.empty()) {
        boundary.value = FaceBoundary::Closed{remembered};
    } else {
        boundary.value = FaceBoundary::Loops{std::move(loops)};
    }
}

}  // namespace

FaceAttr FaceAttr::new_(Surface surface, Dart outer_seed, std::vector<Dart> inner_seeds, PcurveMap pcurves) {
    std::vector<LoopDefinition> loops;
    loops.reserve(1 + inner_seeds.size());
    // The outer loop goes in first, so first_seed and outer_seed return the same dart on a face
    // built here.
    loops.push_back(LoopDefinition::outer(outer_seed));
    for (Dart seed : inner_seeds) loops.push_back(LoopDefinition::inner(seed));
    return FaceAttr{std::move(surface), FaceBoundary{FaceBoundary::Loops{std::move(loops)}}, std::move(pcurves),
                    std::nullopt};
}

FaceAttr FaceAttr::from_loops(Surface surface, std::vector<LoopDefinition> loops, PcurveMap pcurves) {
    // An empty list would leave the face with no dart at all, and first_seed would have nothing to
    // return.
    if (loops.empty()) fault("a face with no loop is built with FaceAttr::closed");
    return FaceAttr{std::move(surface), FaceBoundary{FaceBoundary::Loops{std::move(loops)}}, std::move(pcurves),
                    std::nullopt};
}

FaceAttr FaceAttr::closed(Surface surface, Dart dart, PcurveMap pcurves) {
    return FaceAttr{std::move(surface), FaceBoundary{FaceBoundary::Closed{dart}}, std::move(pcurves), std::nullopt};
}

// A Closed face, or one with only inner, wrapping or capping loops, ends in the fault; first_seed
// also serves those.
Dart FaceAttr::outer_seed() const {
    if (const auto* loops = boundary.loops()) {
        for (const LoopDefinition& loop : *loops) {
            if (loop.is_outer()) return loop.seed;
        }
    }
    fault("face should have an outer loop");
}

Dart FaceAttr::first_seed() const {
    if (const Dart* d = boundary.closed_dart()) return *d;
    const auto& loops = *boundary.loops();
    return loops[checked_index(loops.size(), 0)].seed;
}

// With no seeds a Closed face stays Closed on its dart. With seed 3, a face Closed on dart 7
// becomes a list of one Inner loop at 3, and dart 7 is no longer held.
void FaceAttr::add_inner_loops(std::vector<Dart> seeds) {
    edit_loops(boundary, [&](std::vector<LoopDefinition>& loops) {
        for (Dart seed : seeds) loops.push_back(LoopDefinition::inner(seed));
    });
}

void FaceAttr::replace_inner_loops(std::vector<Dart> seeds) {
    edit_loops(boundary, [&](std::vector<LoopDefinition>& loops) {
        // Wrapping and Capping loops survive along with the Outer one. Given Outer 2 and Inner 4,
        // the new seed 9 leaves Outer 2, Inner 9; given Inner 4 alone and no new seeds, the face
        // becomes Closed on 4.
        std::erase_if(loops, [](const LoopDefinition& loop) { return loop.role == LoopDefinition::Role::Inner; });
        for (Dart seed : seeds) loops.push_back(LoopDefinition::inner(seed));
    });
}

// The old boundary is not consulted here, so the caller has to supply the dart that an empty list
// falls back to.
void FaceAttr::set_loops(std::vector<LoopDefinition> loops, Dart fallback) {
    if (loops.empty()) {
        boundary = FaceBoundary{FaceBoundary::Closed{fallback}};
    } else {
        boundary = FaceBoundary{FaceBoundary::Loops{std::move(loops)}};
    }
}

void FaceAttr::set_outer_seed(Dart seed) {
    edit_loops(boundary, [&](std::vector<LoopDefinition>& loops) {
        const auto outer = std::find_if(loops.begin(), loops.end(), [](const LoopDefinition& l) { return l.is_outer(); });
        if (outer != loops.end()) {
            outer->seed = seed;
        } else {
            // Placed at the front, the new loop's seed also becomes the face's first_seed, and any
            // existing loops follow in their old order.
            loops.insert(loops.begin(), LoopDefinition::outer(seed));
        }
    });
}

void FaceAttr::remap_seed_darts(absl::FunctionRef<std::optional<Dart>(Dart)> image) {
    if (auto* loops = boundary.loops()) {
        std::vector<LoopDefinition> kept;
        kept.reserve(loops->size());
        // Each loop is taken by value, so role, axis and side carry over and the stored list stays
        // intact until every image has been asked for.
        for (LoopDefinition loop : *loops) {
            const auto moved = image(loop.seed);
            if (!moved) continue;
            loop.seed = *moved;
            kept.push_back(loop);
        }
        *loops = std::move(kept);
        return;
    }
    // A boundary without a loop list is Closed, so the pointer is not null. Its dart is the only
    // one the boundary holds, which is why it cannot simply be dropped as a loop is.
    const auto moved = image(*boundary.closed_dart());
    if (!moved) fault("merged dart reference must have a remapped dart");
    boundary.value = FaceBoundary::Closed{*moved};
}

}  // namespace tolm
