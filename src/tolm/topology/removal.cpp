// Bulk removal of isolated darts: darts are never deleted one at a time; an edit
// isolates the darts it no longer needs and removes them together here, and the
// survivors are renumbered densely. The model rewrites its own darts (cell
// ownership entries, records) through the returned DartMap.
#include "tolm/base/fault.h"
#include "tolm/topology/gmap.h"

namespace tolm {
namespace {

constexpr const char* kRemovedDartReferenced = "retained topology must not reference a removed dart";

}  // namespace

DartMap DartMap::identity(std::size_t dart_count) {
    DartMap map;
    map.old_count_ = dart_count;
    map.retained_ = dart_count;
    map.identity_ = true;
    return map;
}

std::optional<Dart> DartMap::find(Dart old) const {
    if (old.index() >= old_count_) return std::nullopt;
    if (new_of_old_.empty()) return old;
    const std::uint64_t n = new_of_old_[old.index()];
    if (n == kRemoved) return std::nullopt;
    return Dart(n);
}

Dart DartMap::at(Dart old) const {
    const std::optional<Dart> n = find(old);
    if (!n) fault(kRemovedDartReferenced);
    return *n;
}

DartRemoval::DartRemoval(const GMap& map, std::span<const Dart> darts) {
    if (darts.empty()) return;
    removed_.assign(map.dart_count(), 0);
    for (Dart d : darts) {
        auto& flag = removed_[checked_index(removed_.size(), d.index())];
        if (!map.is_isolated(d)) fault("bulk dart removal requires every removed dart to be isolated");
        if (flag == 0) ++count_;
        flag = 1;
    }
}

bool DartRemoval::removes(Dart d) const { return d.index() < removed_.size() && removed_[d.index()] != 0; }

std::optional<Dart> DartRemoval::first_retained_in_cell(const GMap& map, Dart key, Dim dim) const {
    const auto involutions = GMap::cell_involutions(dim);
    Orbit walk = map.orbit(key, involutions);
    while (auto d = walk.next()) {
        if (!removes(*d)) return d;
    }
    return std::nullopt;
}

DartMap GMap::remove_isolated_darts(const DartRemoval& removal) {
    const std::size_t n = dart_count();
    if (removal.empty()) return DartMap::identity(n);
    // The removal was checked against the map when it was made; it must still
    // describe this map.
    expect(removal.dart_count() == n, "bulk dart removal was made for another map");
    for (std::uint64_t d = 0; d < n; ++d) {
        if (removal.removes(Dart(d)) && !is_isolated(Dart(d))) {
            fault("bulk dart removal requires every removed dart to be isolated");
        }
    }

    DartMap numbering;
    numbering.old_count_ = n;
    numbering.new_of_old_.assign(n, DartMap::kRemoved);
    std::uint64_t next = 0;
    for (std::uint64_t d = 0; d < n; ++d) {
        if (removal.removes(Dart(d))) continue;
        if (next != d) numbering.identity_ = false;
        numbering.new_of_old_[d] = next++;
    }
    numbering.retained_ = next;

    // The new arrays are complete before they replace the old ones, so a broken
    // link found on the way leaves the map as it was.
    Alphas renumbered;
    for (std::size_t k = 0; k < 4; ++k) {
        renumbered[k].reserve(next);
        for (std::uint64_t d = 0; d < n; ++d) {
            if (numbering.new_of_old_[d] == DartMap::kRemoved) continue;
            const std::uint64_t image = alphas_[k][d].index();
            if (image >= n || numbering.new_of_old_[image] == DartMap::kRemoved) fault(kRemovedDartReferenced);
            renumbered[k].push_back(Dart(numbering.new_of_old_[image]));
        }
    }
    alphas_ = std::move(renumbered);
    free_slots_.clear();
    if (numbering.identity_) {
        // Only the highest darts went: the survivors are exactly 0 to next - 1.
        numbering.new_of_old_.clear();
        numbering.old_count_ = next;
    }
    return numbering;
}

DartMap GMap::remove_isolated_darts(std::span<const Dart> darts) {
    return remove_isolated_darts(DartRemoval(*this, darts));
}

}  // namespace tolm
