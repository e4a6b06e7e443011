// Walked cycles: the boundary walk's error texts, restarting a cycle, its edges
// and vertices, and the Loop handle of the Python layer.
#include "tolm/model/views/loop.h"

#include <algorithm>

#include "tolm/base/fault.h"
#include "tolm/model/handles.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

std::string describe_optional(const std::optional<CellOwner>& owner) {
    return owner ? "Some(" + owner->describe() + ")" : "None";
}

}  // namespace

std::string BoundaryWalkError::to_string() const {
    // The last branch is a plain else, so it catches whatever the tests above do not name. A new
    // alternative of the variant with a dart and an owner would compile and silently get the "not
    // a logical edge" text unless it has its own branch.
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, WrongDimension>) {
                return "this boundary walk needs a " + std::string(describe(e.needed)) + "-dimensional region, not a " +
                       std::string(describe(e.found)) + " one";
            } else if constexpr (std::is_same_v<T, UnpairedCut>) {
                return e.owner.describe() + " owns the cut at " + e.dart.describe() + ", but nothing is paired across it";
            } else if constexpr (std::is_same_v<T, SeparatingCut>) {
                return e.owner.describe() + " owns the cut at " + e.dart.describe() + ", which separates it from " +
                       describe_optional(e.other);
            } else if constexpr (std::is_same_v<T, EndlessTurn>) {
                return "turning across cuts at " + e.dart.describe() + " never leaves " + e.owner.describe();
            } else if constexpr (std::is_same_v<T, UnclosedCycle>) {
                return "the boundary cycle of " + e.owner.describe() + " from " + e.dart.describe() + " does not close";
            } else if constexpr (std::is_same_v<T, OpenBoundary>) {
                return "the boundary of " + e.owner.describe() + " is open at " + e.dart.describe();
            } else {
                return "the boundary dart at " + e.dart.describe() + " is owned by " + describe_optional(e.owner) +
                       ", which is not a logical edge";
            }
        },
        value);
}

// With darts a, b, c, asking for b gives b, c, a. Asking for the alpha0 image of b gives the
// images of b, a, c. Model and role are carried over unchanged either way.
std::optional<BoundaryCycle> Loop::starting_at(const BoundaryCycle& cycle, Dart dart) {
    // Takes the darts by value because the rotation reorders them in place, and the given cycle
    // must stay as it is.
    auto rotated_to = [&](std::vector<Dart> darts) -> std::optional<BoundaryCycle> {
        const auto at = std::find(darts.begin(), darts.end(), dart);
        if (at == darts.end()) return std::nullopt;
        std::rotate(darts.begin(), at, darts.end());
        return BoundaryCycle{std::move(darts), cycle.model, cycle.role};
    };
    // The given sense is tried first, so a dart found in both senses keeps the direction of the
    // cycle.
    if (auto same = rotated_to(cycle.darts)) return same;
    // The same boundary walked the other way.
    std::vector<Dart> opposite;
    opposite.reserve(cycle.darts.size());
    // Both steps are needed: alpha0 moves each dart to the other end of its edge, and the reversed
    // order keeps those ends following one another.
    for (auto it = cycle.darts.rbegin(); it != cycle.darts.rend(); ++it) {
        opposite.push_back(cycle.model->topology().alpha(Dim::Zero, *it));
    }
    return rotated_to(std::move(opposite));
}

std::vector<Edge> Loop::edges(const BoundaryCycle& cycle) {
    const Model& model = *cycle.model;
    std::vector<Edge> edges;
    edges.reserve(cycle.darts.size());
    for (Dart x : cycle.darts) {
        const auto key = model.edge_key_of_cell(model.topology().cell_representative(x, Dim::One));
        if (!key) fault("a face's boundary dart names the edge it runs along");
        // The view keeps x rather than the cell's representative, so the sense of the walk is not
        // lost.
        edges.push_back(Edge::from_dart(model, *key, x));
    }
    return edges;
}

std::vector<Vertex> Loop::vertices(const BoundaryCycle& cycle) {
    const Model& model = *cycle.model;
    std::vector<Vertex> vertices;
    vertices.reserve(4);
    for (Dart x : cycle.darts) {
        const auto key = model.vertex_key_of_cell(model.topology().cell_representative(x, Dim::Zero));
        // A vertex without a key is skipped, not a fault as in edges(), so the result can be
        // shorter than the cycle and its indices need not match those of the edges.
        if (key) vertices.push_back(Vertex{&model, *key, x});
    }
    return vertices;
}

LoopHandle Loop::from_cycle(SharedModel shared, const BoundaryCycle& cycle) {
    if (cycle.darts.empty()) fault("a walked boundary cycle has at least one dart");
    return from_first_dart(std::move(shared), cycle.darts.front());
}

LoopHandle Loop::from_first_dart(SharedModel shared, Dart first) {
    // The key has to be read before the next line moves the shared model away.
    const ProfileKey key = shared->profile_key_at_dart(first).value_or(LoopHandle::kNoProfile);
    return LoopHandle{std::move(shared), key, first};
}

// Walks the face's loops again and compares first darts only. For a loop walked as 17, 20, 23,
// dart 17 finds it, while 20 gives "missing loop for 20" although it lies on the loop.
std::expected<BoundaryCycle, ModelQueryError> Loop::cycle(const SharedModel& shared, Dart dart) {
    const auto face = shared->face_at_dart(dart);
    if (!face) return std::unexpected(ModelQueryError::Missing{"loop face", std::to_string(dart.index())});
    for (BoundaryCycle& loop : face->loops()) {
        if (loop.darts.empty()) fault("a walked boundary cycle has at least one dart");
        // The loop variable is a reference, so without the move the darts would be copied.
        if (loop.darts.front() == dart) return std::move(loop);
    }
    return std::unexpected(ModelQueryError::Missing{"loop", std::to_string(dart.index())});
}

}  // namespace tolm
