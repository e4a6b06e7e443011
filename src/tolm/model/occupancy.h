// The cell-occupancy check of a model's faces and solids over any source of
// each face's pcurve keys: a commit reads them from the faces' own maps
// (Model::check_cell_occupancy, model.cpp); a load reads them from the list
// its reader kept while each face was still in cache (json/load_checks.cpp),
// rather than from maps long out of cache. One body, so the two cannot differ.
#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tolm/model/embedding.h"
#include "tolm/model/model.h"
#include "tolm/topology/gmap.h"

namespace tolm {
namespace occupancy_detail {

// The first candidate dart that exists fixes the cell; every later existing
// candidate must lie in the same one. Each cell is walked once, however many
// candidates lie in it. No fault for none in the map: a face's pcurve keys may
// still fix its cell.
inline std::optional<OccupancyError> check_candidates_agree(const GMap& map, CellRepresentatives& cells,
                                                            const CellOwner& entity, std::span<const Dart> candidates) {
    std::optional<std::pair<Dart, Dart>> reference;  // (representative, first)
    for (Dart c : candidates) {
        if (!map.contains(c)) continue;
        const Dart representative = cells.of(c);
        if (!reference) {
            reference.emplace(representative, c);
        } else if (representative != reference->first) {
            return OccupancyError::SpansSeveralCells{entity, reference->second, c};
        }
    }
    return std::nullopt;
}

// The same, where some candidate must lie in the map.
inline std::optional<OccupancyError> check_one_cell(const GMap& map, CellRepresentatives& cells,
                                                    const CellOwner& entity, std::span<const Dart> candidates) {
    if (auto error = check_candidates_agree(map, cells, entity, candidates)) return error;
    if (std::none_of(candidates.begin(), candidates.end(), [&](Dart c) { return map.contains(c); })) {
        return OccupancyError::OccupiesNoCell{entity};
    }
    return std::nullopt;
}

}  // namespace occupancy_detail

// The keys of a face's own pcurve map, as a range of darts.
class PcurveMapKeys {
public:
    explicit PcurveMapKeys(const PcurveMap& map) : map_(&map) {}
    class Iterator {
    public:
        explicit Iterator(PcurveMap::const_iterator at) : at_(at) {}
        Dart operator*() const { return at_->first; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

    private:
        PcurveMap::const_iterator at_;
    };
    Iterator begin() const { return Iterator(map_->begin()); }
    Iterator end() const { return Iterator(map_->end()); }
    bool empty() const { return map_->empty(); }

private:
    const PcurveMap* map_;
};

// Model::check_cell_occupancy with the pcurve keys of the k-th live face (in
// store order, from 0) given by `keys_of(k, face)`: a range of darts with
// begin, end and empty, each key once, in any order.
template <typename KeysOf>
std::expected<void, OccupancyError> check_cell_occupancy_with(const Model& model, CellRepresentatives& faces,
                                                              CellRepresentatives& volumes, KeysOf&& keys_of) {
    using occupancy_detail::check_candidates_agree;
    using occupancy_detail::check_one_cell;
    const GMap& map = model.topology();
    std::vector<Dart> candidates;
    std::size_t ordinal = 0;
    for (const auto& [key, face] : model.faces()) {
        const auto keys = keys_of(ordinal++, face);
        candidates.clear();
        candidates.push_back(face.first_seed());
        if (const auto* loops = face.boundary.loops()) {
            const auto outer = std::find_if(loops->begin(), loops->end(), [](const auto& l) { return l.is_outer(); });
            if (outer != loops->end()) candidates.push_back(outer->seed);
            for (const LoopDefinition& loop : *loops) {
                if (!loop.is_outer()) candidates.push_back(loop.seed);
            }
        }
        // The pcurve keys come after the seeds as if in increasing order, so that
        // which of several strays is reported does not follow hash order: the
        // lowest existing key fixes the cell when no seed did, and the lowest
        // key outside the cell is the one reported. Found by scans, not a sort.
        // The seeds are checked first, by themselves: a mismatch among them
        // comes before any key's.
        if (auto error = keys.empty() ? check_one_cell(map, faces, CellOwner(key), candidates)
                                      : check_candidates_agree(map, faces, CellOwner(key), candidates)) {
            return std::unexpected(*error);
        }
        if (keys.empty()) continue;
        const auto seeded = std::find_if(candidates.begin(), candidates.end(), [&](Dart c) { return map.contains(c); });
        Dart first;
        if (seeded != candidates.end()) {
            first = *seeded;
        } else {
            // No seed lies in the map: the lowest existing key fixes the cell.
            std::optional<Dart> lowest;
            for (const Dart dart : keys) {
                if (map.contains(dart) && (!lowest || dart < *lowest)) lowest = dart;
            }
            if (!lowest) return std::unexpected(OccupancyError::OccupiesNoCell{CellOwner(key)});
            first = *lowest;
        }
        // With the cell fixed, one scan finds the lowest key outside it; the
        // lowest key of all, when outside, is that one too.
        const Dart cell = faces.of(first);
        std::optional<Dart> lowest_stray;
        for (const Dart dart : keys) {
            if (map.contains(dart) && (!lowest_stray || dart < *lowest_stray) && faces.of(dart) != cell) {
                lowest_stray = dart;
            }
        }
        if (lowest_stray) {
            return std::unexpected(OccupancyError::SpansSeveralCells{CellOwner(key), first, *lowest_stray});
        }
    }
    for (const auto& [key, solid] : model.solids()) {
        candidates.clear();
        candidates.push_back(solid.outer_shell);
        for (Dart d : solid.inner_shell_darts()) candidates.push_back(d);
        if (auto error = check_one_cell(map, volumes, CellOwner(key), candidates)) return std::unexpected(*error);
    }
    return {};
}

}  // namespace tolm
