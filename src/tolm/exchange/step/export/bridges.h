// Bridges in a face's rings: an edge that one loop of the face runs along once
// each way, on the same track of the (u, v) plane, joining two of the face's
// rings (healing leaves such an edge where taking it out would split the
// loop). A reader takes no bound that runs over itself, so the ring is split
// there into the rings it joins and the bridge is not written. The rings
// themselves are made in rings.h.
#pragma once

#include <vector>

#include "tolm/exchange/step/export/rings.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/face_domain.h"

namespace tolm {

// Splits each ring of edge uses alone at every bridge of its face; the part of
// the enclosing ring that encloses the most area stays first and outer, the
// others follow as holes. Parts left without a stretch (an edge that only
// sticks into the face) are dropped. A seam edge, run once each way a period
// apart, is no bridge.
void split_rings_at_bridges(const Face& face, const UnwrappedFaceDomain& domain, std::vector<Ring>& rings);

}  // namespace tolm
