// The cell dimension of a cell owner; the key types themselves are header-only
// (keys.h).
#include "tolm/model/keys.h"

#include "tolm/topology/gmap.h"

namespace tolm {

Dim owner_dimension(const CellOwner& owner) {
    // Vertex, Edge, Face, Solid: the tags are the dimensions.
    return dim_from_index(owner.tag());
}

}  // namespace tolm
