// The imprint of one operand face along its section curves, in rounds where
// one call cannot place them all: the curves that run once round a period of
// the face first, the rest after on the pieces that hold them. The sections'
// bookkeeping around it is in imprint_intersection.cpp; the imprint itself is
// builders/imprint.
#pragma once

#include <span>
#include <vector>

#include "tolm/builders/imprint/imprints.h"
#include "tolm/model/keys.h"

namespace tolm {

class Model;

// imprint_face of the imprints, each ImprintedEdge numbered in `imprints`.
// `linear` is the distance within which two imprints' ends meet, `parametric`
// the tolerance the pieces' domains are laid out at.
ImprintResult<std::vector<PlacedSection>> imprint_face_in_rounds(Model& model, FaceKey face,
                                                                 std::span<const Imprint> imprints,
                                                                 ChordLayouts* layouts, double linear,
                                                                 double parametric);

}  // namespace tolm
