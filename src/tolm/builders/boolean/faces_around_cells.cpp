#include "tolm/builders/boolean/faces_around_cells.h"

#include <algorithm>

#include "tolm/model/model.h"

namespace tolm {

std::vector<FaceKey> FacesAroundCells::around(Dart dart, Dim container) {
    const GMap& map = model_.topology();
    std::vector<FaceKey> keys;
    // Every dart of the (small) container cell in orbit order, each 2-cell
    // first met where the orbit first enters it, as GMap::incident_cells
    // meets them; only a 2-cell not met before is walked, for its leading
    // dart.
    for (Dart x : map.cell_darts(dart, container)) {
        auto known = face_of_.find(x);
        if (known == face_of_.end()) {
            const std::vector<Dart> cell = map.cell_darts(x, Dim::Two);
            const Dart leading = *std::min_element(cell.begin(), cell.end());
            const std::optional<FaceKey> key = model_.face_key_of_cell(leading);
            for (Dart d : cell) face_of_.insert_or_assign(d, key);
            known = face_of_.find(x);
        }
        if (known->second && std::find(keys.begin(), keys.end(), *known->second) == keys.end())
            keys.push_back(*known->second);
    }
    return keys;
}

}  // namespace tolm
