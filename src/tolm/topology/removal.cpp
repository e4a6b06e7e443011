// Bulk removal of isolated darts: darts are never deleted one at a time; an edit
// isolates the darts it no longer needs and removes them together here, and the
// survivors are renumbered densely. The model rewrites its own darts (cell
// ownership entries, records) through the returned DartMap.
#include <algorithm>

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

DartMap DartMap::identity_without(std::size_t dart_count, std::span<const Dart> removed) {
    DartMap map = identity(dart_count);
    map.without_.assign(removed.begin(), removed.end());
    std::sort(map.without_.begin(), map.without_.end());
    map.without_.erase(std::unique(map.without_.begin(), map.without_.end()), map.without_.end());
    map.retained_ = dart_count - map.without_.size();
    return map;
}

std::optional<Dart> DartMap::find(Dart old) const {
    if (old.index() >= old_count_) return std::nullopt;
    if (new_of_old_.empty()) {
        if (std::binary_search(without_.begin(), without_.end(), old)) return std::nullopt;
        return old;
    }
    const std::uint64_t n = new_of_old_[old.index()];
    if (n == kRemoved) return std::nullopt;
    return Dart(n);
}

Dart DartMap::at(Dart old) const {
    const std::optional<Dart> n = find(old);
    if (!n) fault(kRemovedDartReferenced);
    return *n;
}

DartRemoval::DartRemoval(const GMap& map, std::span<const Dart> darts) : dart_count_(map.dart_count()) {
    for (Dart d : darts) {
        checked_index(dart_count_, d.index());
        if (!map.is_isolated(d)) fault("bulk dart removal requires every removed dart to be isolated");
    }
    removed_.assign(darts.begin(), darts.end());
    std::sort(removed_.begin(), removed_.end());
    removed_.erase(std::unique(removed_.begin(), removed_.end()), removed_.end());
}

bool DartRemoval::removes(Dart d) const { return std::binary_search(removed_.begin(), removed_.end(), d); }

std::optional<Dart> DartRemoval::first_retained_in_cell(const GMap& map, Dart key, Dim dim) const {
    // The walk of the cell starts at `key`. A removed dart is isolated, so its
    // cell is itself alone and the walk ends there; a retained key is the first
    // retained dart. No walk is needed either way.
    checked_index(map.dart_count(), key.index());
    dim_from_index(index_of(dim));
    if (removes(key)) return std::nullopt;
    return key;
}

DartMap GMap::remove_isolated_darts(const DartRemoval& removal) {
    const std::size_t n = dart_count();
    if (removal.empty()) return DartMap::identity(n);
    // The removal was checked against the map when it was made; it must still
    // describe this map.
    expect(removal.dart_count() == n, "bulk dart removal was made for another map");
    for (Dart d : removal.darts()) {
        if (!is_isolated(d)) fault("bulk dart removal requires every removed dart to be isolated");
    }

    // Renumbering moves every dart above the lowest removed one, so the map is
    // rebuilt whole; the removed darts are met in order alongside.
    DartMap numbering;
    numbering.old_count_ = n;
    numbering.new_of_old_.assign(n, DartMap::kRemoved);
    const std::span<const Dart> removed = removal.darts();
    std::size_t at = 0;
    std::uint64_t next = 0;
    for (std::uint64_t d = 0; d < n; ++d) {
        if (at < removed.size() && removed[at].index() == d) {
            ++at;
            continue;
        }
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
    spent_slots_.clear();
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
