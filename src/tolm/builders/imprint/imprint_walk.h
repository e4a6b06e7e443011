// The face-imprint walk for a caller that has read the face's support
// already: the walk reads the corners only to pass over cycles through one,
// and a face cut again and again would have its loops walked once more on
// every call.
#pragma once

#include <span>
#include <vector>

#include "tolm/builders/imprint/imprints.h"

namespace tolm {

// As imprint_walk, with `support` the face's surface and corners as
// FaceSupport::new_ gives them now.
ImprintResult<std::vector<PlacedSection>> imprint_walk(Model& model, FaceKey face, const FaceSupport& support,
                                                       const ImprintGraph& graph, std::span<const Imprint> open);

}  // namespace tolm
