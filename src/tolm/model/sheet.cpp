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
std::optional<std::vector<Dart>> solid_boundary_darts(const GMap& map, const Labelling& labelling, SolidKey solid,
                                                      Dart dart) {
    const CellOwner owner(solid);
    DartSet sense_of[2] = {DartSet(map.dart_count()), DartSet(map.dart_count())};
    std::vector<Dart> boundary;
    std::vector<std::pair<Dart, bool>> queue{{dart, true}};
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const auto [x, sense] = queue[head];
        if (!sense_of[sense].insert(x)) continue;
        if (sense_of[!sense].contains(x)) return std::nullopt;
        const auto labelled = labelling.owner_of(Dim::Two, x);
        if (!labelled || *labelled != owner) boundary.push_back(x);
        for (Dim i : GMap::cell_involutions(Dim::Three)) {
            const Dart y = map.alpha(i, x);
            if (y != x) queue.emplace_back(y, !sense);
        }
    }
    return boundary;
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
    std::vector<Dart> queue;
    for (Dart start : candidates) {
        if (visited.contains(start)) continue;
        std::vector<Dart>& component = components.emplace_back();
        queue.assign(1, start);
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const Dart d = queue[head];
            if (!visited.insert(d)) continue;
            component.push_back(d);
            const auto across = step_over_owned_cells(map, labelling, Dim::Two, d);
            if (!across) return std::nullopt;
            for (Dart next : {map.alpha(Dim::Zero, d), map.alpha(Dim::One, d), *across}) {
                if (is_candidate.contains(next)) queue.push_back(next);
            }
        }
    }
    return components;
}

// The boundary component of the solid that holds the dart, or nothing when the
// sheet is the dart's 3-cell orbit.
std::optional<std::vector<Dart>> solid_component(const Model& model, Dart dart) {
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
    const auto candidates = solid_boundary_darts(map, *labelling, *owner->get_if<SolidKey>(), dart);
    if (!candidates) return std::nullopt;
    auto components = boundary_components(map, *labelling, *candidates);
    if (!components) return std::nullopt;
    for (auto& component : *components) {
        if (std::find(component.begin(), component.end(), dart) != component.end()) return std::move(component);
    }
    // A dart on an inner wall of the solid lies in no component.
    return std::nullopt;
}

}  // namespace

std::vector<Dart> Sheet::darts(const Model& model, Dart dart) {
    if (auto component = solid_component(model, dart)) return *std::move(component);
    return volume_orbit(model.topology(), dart);
}

Dart Sheet::smallest_dart(const Model& model, Dart dart) {
    if (auto component = solid_component(model, dart)) return *std::min_element(component->begin(), component->end());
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
