// The outer loop of a face as imprint_face read it for the imprints' ends,
// handed to the chord placement of the same face while nothing has changed
// the face since: the walk from the loop's seed and the corner each dart of
// it leaves, which the placement would otherwise walk and find again.
#pragma once

#include <span>
#include <vector>

#include "tolm/builders/faces/imprints.h"
#include "tolm/topology/gmap.h"

namespace tolm {

struct KnownLoop {
    std::vector<Dart> walk;
    std::vector<SupportCorner> corners;
};

// place_chord_imprint, with the first face's loop known (it may be null); the
// loop serves the first face's first layout only, and only when its walk
// starts at that face's one loop's seed.
ImprintResult<std::vector<PlacedSection>> place_chord_imprint(Model& model, std::vector<FaceKey> work,
                                                              std::span<const Imprint> imprints,
                                                              std::span<const ImprintEnds> ends, ChordLayouts* layouts,
                                                              KnownLoop* known);

}  // namespace tolm
