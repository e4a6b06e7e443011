// The face pcurve map's shared tables: reads through a renumbering, and the
// copy a write makes first (the class is in attributes.h).
#include "tolm/base/fault.h"
#include "tolm/topology/attributes.h"

namespace tolm {

// Shares the source's table instead of copying it; lookups translate each dart to the source's
// number. An empty source gives a map with neither table nor renumbering, so a map that holds a
// renumbering also holds a table.
PcurveMap PcurveMap::renumbered(const PcurveMap& source, std::shared_ptr<const Renumbering> renumbering) {
    PcurveMap map;
    if (source.empty()) return map;
    // Lookups translate through one renumbering only, so a second one laid over the first would
    // lose the first.
    if (source.renumbering_ != nullptr) fault("a renumbered pcurve map reads an ordinary one");
    map.table_ = source.table_;
    map.renumbering_ = std::move(renumbering);
#ifndef NDEBUG
    for (const auto& [dart, pcurve] : *map.table_) {
        const std::uint64_t i = dart.index();
        if (i >= map.renumbering_->copy_of.size() || map.renumbering_->copy_of[i] >= map.renumbering_->source_of.size() ||
            map.renumbering_->source_of[map.renumbering_->copy_of[i]] != dart) {
            fault("every key of a renumbered pcurve map should have an image");
        }
    }
#endif
    return map;
}

const PcurveMap::Table& PcurveMap::table() const {
    static const Table kEmpty;
    return table_ ? *table_ : kEmpty;
}

PcurveMap::const_iterator PcurveMap::find(Dart dart) const {
    if (!table_) return end();
    if (renumbering_ == nullptr) return {table_->find(dart), nullptr};
    // A dart past the end of source_of has no source, so it is absent; the test must come before
    // the index below.
    if (dart.index() >= renumbering_->source_of.size()) return end();
    // If source_of[2] is Dart(5), finding Dart(2) looks up key 5 in the shared table.
    return {table_->find(renumbering_->source_of[dart.index()]), renumbering_.get()};
}

const TrimmedCurve2& PcurveMap::at(Dart dart) const {
    if (renumbering_ == nullptr) return table().at(dart);
    const auto it = find(dart);
    if (it == end()) return table().at(Dart(~std::uint64_t{0}));  // the table's own out-of-range error
    return it->second;
}

// Returns a table that this map may write to: a new one, one rebuilt under the new numbers, or a
// copy if another map shares it.
PcurveMap::Table& PcurveMap::own() {
    if (!table_) {
        table_ = std::make_shared<Table>();
        return *table_;
    }
    if (renumbering_ != nullptr) {
        // Laid out as a copy that inserts the source's entries in its order
        // would lay them out.
        auto fresh = std::make_shared<Table>();
        fresh->reserve(table_->size());
        for (const auto& [dart, pcurve] : *table_) fresh->emplace(Dart(renumbering_->copy_of[dart.index()]), pcurve);
        table_ = std::move(fresh);
        // The keys now carry the new numbers, so keeping the renumbering would translate them
        // twice.
        renumbering_.reset();
    } else if (table_.use_count() > 1) {
        table_ = std::make_shared<Table>(*table_);
    }
    return *table_;
}

bool operator==(const PcurveMap& a, const PcurveMap& b) {
    if (a.size() != b.size()) return false;
    if (a.table_ == b.table_ && a.renumbering_ == b.renumbering_) return true;
    // Keys are unique, so with equal sizes, finding each entry of one map in the other is enough.
    for (const auto& [dart, pcurve] : a) {
        const auto it = b.find(dart);
        if (it == b.end() || !(it->second == pcurve)) return false;
    }
    return true;
}

}  // namespace tolm
