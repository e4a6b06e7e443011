// Sheet components. A solid's boundary darts fall into connected pieces (joined
// by alpha0, alpha1 and by crossings through the faces, past inner walls), one
// per shell; every difficulty falls back to the dart's 3-cell orbit.
#include "tolm/model/sheet.h"

#include <algorithm>
#include <optional>

#include "tolm/model/model.h"
#include "tolm/model/boundary.h"

namespace tolm {
namespace {

std::vector<Dart> volume_orbit(const GMap& map, Dart dart) { return map.cell_darts(dart, Dim::Three); }

// The darts of the solid's 3-cell at `dart` whose face is not the solid's
// own, in breadth-first order, as Region::starting_at and
// Region::boundary_darts give them; nothing when the cell has no consistent
// sense. The two senses are kept in dart sets, which turn into bits on a large
// solid, where a hash map of every dart's sense is several times slower.
struct SolidBoundary {
    std::vector<Dart> darts;
    DartSet against;  // the darts of the 3-cell whose sense is not the start dart's
};

std::optional<SolidBoundary> solid_boundary_darts(const GMap& map, const Labelling& labelling, SolidKey solid,
                                                  Dart dart) {
    const CellOwner owner(solid);
    DartSet sense_of[2] = {DartSet(map.dart_count()), DartSet(map.dart_count())};
    std::vector<Dart> boundary;
    // Each dart is marked when first queued, so it is queued once; a neighbour
    // already marked with the dart's own sense means no consistent sense.
    std::vector<std::pair<Dart, bool>> queue{{dart, true}};
    sense_of[true].insert(dart);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const auto [x, sense] = queue[head];
        const auto labelled = labelling.owner_of(Dim::Two, x);
        if (!labelled || *labelled != owner) boundary.push_back(x);
        for (Dim i : GMap::cell_involutions(Dim::Three)) {
            const Dart y = map.alpha(i, x);
            if (y == x) continue;
            if (sense_of[sense].contains(y)) return std::nullopt;
            if (sense_of[!sense].insert(y)) queue.emplace_back(y, !sense);
        }
    }
    return SolidBoundary{std::move(boundary), std::move(sense_of[false])};
}

// The boundary components of the solid's region at `dart`, or nothing when a
// crossing runs onto a free dart.
std::optional<std::vector<std::vector<Dart>>> boundary_components(const GMap& map, const Labelling& labelling,
                                                                  const std::vector<Dart>& candidates) {
    // A solid's boundary is most of its darts: sets told the dart count turn
    // into bits, which a large solid walks several times faster than hashes.
    DartSet is_candidate(map.dart_count());
    for (Dart d : candidates) is_candidate.insert(d);
    DartSet visited(map.dart_count());
    std::vector<std::vector<Dart>> components;
    for (Dart start : candidates) {
        if (!visited.insert(start)) continue;
        // The component is its own breadth-first queue: each dart is visited
        // when first queued, so the queue holds it once, in walk order.
        std::vector<Dart>& component = components.emplace_back(1, start);
        for (std::size_t head = 0; head < component.size(); ++head) {
            const Dart d = component[head];
            const auto across = step_over_owned_cells(map, labelling, Dim::Two, d);
            if (!across) return std::nullopt;
            for (Dart next : {map.alpha(Dim::Zero, d), map.alpha(Dim::One, d), *across}) {
                if (is_candidate.contains(next) && visited.insert(next)) component.push_back(next);
            }
        }
    }
    return components;
}

// The boundary component of the solid that holds the dart, with the senses of
// the solid's 3-cell, or nothing when the sheet is the dart's 3-cell orbit.
std::optional<Sheet::Walk> solid_component(const Model& model, Dart dart) {
    const GMap& map = model.topology();
    // Only a registered solid owns a 3-cell: without one there is no labelling
    // to build for this.
    if (model.solids().empty()) return std::nullopt;
    // While an edit leaves the Embedding inconsistent there is no labelling to
    // read; the volume orbit still describes the sheet.
    const Labelling* labelling = model.try_labelling();
    if (labelling == nullptr) return std::nullopt;
    const auto owner = labelling->owner_of(Dim::Three, dart);
    if (!owner || !owner->is<SolidKey>()) return std::nullopt;
    auto candidates = solid_boundary_darts(map, *labelling, *owner->get_if<SolidKey>(), dart);
    if (!candidates) return std::nullopt;
    auto components = boundary_components(map, *labelling, candidates->darts);
    if (!components) return std::nullopt;
    for (auto& component : *components) {
        if (std::find(component.begin(), component.end(), dart) != component.end()) {
            return Sheet::Walk{std::move(component), std::move(candidates->against)};
        }
    }
    // A dart on an inner wall of the solid lies in no component.
    return std::nullopt;
}

}  // namespace

std::vector<Dart> Sheet::darts(const Model& model, Dart dart) { return walk(model, dart).darts; }

Sheet::Walk Sheet::walk(const Model& model, Dart dart) {
    if (auto component = solid_component(model, dart)) return *std::move(component);
    return Walk{volume_orbit(model.topology(), dart), std::nullopt};
}

Dart Sheet::smallest_dart(const Model& model, Dart dart) {
    if (auto component = solid_component(model, dart)) {
        return *std::min_element(component->darts.begin(), component->darts.end());
    }
    return model.topology().cell_representative(dart, Dim::Three);
}

bool Sheet::is_closed(const Model& model, Dart dart) {
    const GMap& map = model.topology();
    for (Dart d : darts(model, dart)) {
        for (Dim i : {Dim::Zero, Dim::One, Dim::Two}) {
            if (map.is_free(i, d)) return false;
        }
    }
    return true;
}

}  // namespace tolm
