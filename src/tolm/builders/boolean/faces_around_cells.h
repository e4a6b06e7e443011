// The faces around the cells of a model that does not change meanwhile, for
// the stages that look them up cell after cell (assembly, sewing, the planar
// face Booleans).
#pragma once

#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "tolm/model/keys.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

// The faces around cells of a model that does not change meanwhile, each
// key once in the order Edge::faces (container One) and Vertex::faces
// (container Zero) give them. Each face's 2-cell is walked once for all the
// cells: a large face (a plate with many holes) meets many of the cells asked
// about, and each view would walk its whole cell again.
class FacesAroundCells {
public:
    explicit FacesAroundCells(const Model& model) : model_(model) {}
    std::vector<FaceKey> around(Dart dart, Dim container);

private:
    const Model& model_;
    absl::flat_hash_map<Dart, std::optional<FaceKey>> face_of_;
};

}  // namespace tolm
