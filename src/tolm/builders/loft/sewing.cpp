// The loft's instance of edge-pair sewing (builders/sewing/edge_pair.h).
#include "tolm/builders/loft/loft.h"

namespace tolm {

LoftResult<void> loft_sew_edge_pair(Model& model, Dart first, Dart second) {
    return sew_edge_pair<LoftError>(model, first, second);
}

LoftResult<void> loft_sew_edge_pair(Model& model, const EdgePairSide& first, const EdgePairSide& second) {
    return sew_edge_pair<LoftError>(model, first, second);
}

}  // namespace tolm
