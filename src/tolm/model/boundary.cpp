// Turns across cuts, crossings of cells owned from above, regions of owned
// cells and the boundary walk. Visited sets start small and inline: a turn
// around a vertex meets a handful of darts, never the whole map.
#include "tolm/model/boundary.h"

#include <absl/container/inlined_vector.h>

#include "tolm/base/fault.h"
#include "tolm/model/model.h"

namespace tolm {

std::optional<Dart> next_boundary_dart(const Model& model, Dart d) {
    const GMap& map = model.topology();
    // Most turns meet no cut: the first step decides them, before any dart
    // need be remembered.
    {
        const Dart x = map.alpha(Dim::One, d);
        if (x == d) return std::nullopt;
        if (!model.edge_is_cut(x)) return x;
    }
    // Each step is decided by its dart alone, so a walk that meets a dart
    // again goes round the same darts for ever: once it has taken more steps
    // than the map has darts it has found no way on. No set need remember the
    // darts, which around a vertex where many cuts meet would be one per cut.
    const std::uint64_t limit = map.dart_count();
    for (std::uint64_t steps = 0; steps <= limit; ++steps) {
        const Dart x = map.alpha(Dim::One, d);
        if (x == d) return std::nullopt;
        if (!model.edge_is_cut(x)) return x;
        const Dart y = map.alpha(Dim::Two, x);
        if (y == x) return std::nullopt;
        d = y;
    }
    return std::nullopt;
}

std::optional<Dart> step_over_owned_cells(const GMap& map, const Labelling& labelling, Dim d, Dart dart) {
    if (d == Dim::Three) fault("step_over_owned_cells crosses cells below dimension three");
    const Dim above = dim_from_index(index_of(d) + 1);
    DartSet visited;
    while (visited.insert(dart)) {
        const Dart y = map.alpha(d, dart);
        if (y == dart) return std::nullopt;
        const auto owner = labelling.owner_of(d, y);
        const bool owned_from_above =
            owner && ((owner->is<FaceKey>() && index_of(d) < 2) || owner->is<SolidKey>());
        if (!owned_from_above) return y;
        const Dart z = map.alpha(above, y);
        if (z == y) return std::nullopt;
        dart = z;
    }
    return std::nullopt;
}

std::string RegionError::to_string() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, NotOwned>) {
                return e.owner.describe() + " does not own the cell at " + e.dart.describe() +
                       ", so no region starts there";
            } else {
                return e.owner.describe() + " reaches " + e.dart.describe() +
                       " both ways round, so it has no consistent sense";
            }
        },
        value);
}

std::optional<bool> RegionSenses::find(Dart d) const {
    if (with_start_.contains(d)) return true;
    if (against_start_.contains(d)) return false;
    return std::nullopt;
}

bool RegionSenses::at(Dart d) const {
    const auto sense = find(d);
    if (!sense) fault("a region's sense is asked only of its own darts");
    return *sense;
}

bool RegionSenses::insert(Dart d, bool sense) {
    if (find(d)) return false;
    return (sense ? with_start_ : against_start_).insert(d);
}

std::expected<Region, RegionError> Region::starting_at(const GMap& map, const Labelling& labelling, CellOwner owner,
                                                      Dart dart) {
    const Dim c = owner_dimension(owner);
    const auto labelled = labelling.owner_of(c, dart);
    if (!labelled || *labelled != owner) return std::unexpected(RegionError::NotOwned{owner, dart});

    const auto involutions = GMap::cell_involutions(c);
    Region region{{}, RegionSenses(map.dart_count()), owner};
    // A face of a few edges queues a few dozen darts: held inline, they cost
    // no allocation, and a face is walked several times in every build.
    absl::InlinedVector<std::pair<Dart, bool>, 32> queue{{dart, true}};
    region.darts.reserve(8);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const auto [x, sense] = queue[head];
        if (const auto held = region.senses.find(x)) {
            if (*held == sense) continue;
            return std::unexpected(RegionError::NoConsistentSense{owner, x});
        }
        region.senses.insert_new(x, sense);
        region.darts.push_back(x);
        for (Dim i : involutions) {
            const Dart y = map.alpha(i, x);
            if (y != x) queue.emplace_back(y, !sense);
        }
    }
    return region;
}

std::vector<Dart> Region::boundary_darts(const Labelling& labelling) const {
    if (owner.is<VertexKey>()) return {};
    const Dim below = dim_from_index(index_of(owner_dimension(owner)) - 1);
    std::vector<Dart> boundary;
    boundary.reserve(darts.size());
    for (Dart d : darts) {
        const auto labelled = labelling.owner_of(below, d);
        if (!labelled || *labelled != owner) boundary.push_back(d);
    }
    return boundary;
}

BoundaryWalk::BoundaryWalk(const Model& model, Dart start)
    : model_(&model), start_(start), current_(start), visited_(model.topology().dart_count()) {
    checked_index(model.topology().dart_count(), start.index());
}

std::optional<Dart> BoundaryWalk::next() {
    Dart candidate = start_;
    if (started_) {
        const GMap& map = model_->topology();
        if (alpha0_step_) {
            candidate = map.alpha(Dim::Zero, current_);
            if (candidate == current_) return std::nullopt;
        } else {
            const auto turned = next_boundary_dart(*model_, current_);
            if (!turned) return std::nullopt;
            candidate = *turned;
        }
        alpha0_step_ = !alpha0_step_;
    }
    if (!visited_.insert(candidate)) return std::nullopt;
    current_ = candidate;
    started_ = true;
    return candidate;
}

std::optional<Dart> BoundaryWalk::nth(std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        if (!next()) return std::nullopt;
    }
    return next();
}

std::vector<Dart> BoundaryWalk::collect_darts() {
    std::vector<Dart> darts;
    darts.reserve(4);
    while (auto d = next()) darts.push_back(*d);
    return darts;
}

bool BoundaryWalk::is_closed(const Model& model, Dart dart) {
    const GMap& map = model.topology();
    BoundaryWalk walk(model, dart);
    while (auto d = walk.next()) {
        if (map.is_free(Dim::Zero, *d) || !next_boundary_dart(model, *d)) return false;
    }
    return true;
}

}  // namespace tolm
