// The orientation of new blend faces, the placing of planned corners and the
// re-trimmed pcurves of edges whose ends moved.
#include "tolm/builders/blend/surgery.h"

#include "tolm/model/model.h"

namespace tolm {

BlendResult<std::vector<std::uint8_t>> orient_new_faces(const Model&, const BlendPlan&, const FaceDartPairs&,
                                                        const ResolvedRailDarts&, const FaceSideDarts&) {
    return inconsistent_surgery("not built yet");
}

BlendResult<PlacedCorners> place_planned_corners(Model&, std::span<const PlannedVertex>, const CornerDartLists&) {
    return inconsistent_surgery("not built yet");
}

BlendResult<TrimmedCurve2> move_edge_ends(const Model&, EdgeKey, FaceKey, Dart) {
    return std::unexpected(BlendError(BlendError::PcurveNotWritten{}));
}

BlendResult<double> refit_moved_end(const FaceAttr&, const TrimmedCurve2&, EdgeKey, const Point&) {
    return std::unexpected(BlendError(BlendError::PcurveNotWritten{}));
}

std::vector<std::pair<FaceKey, Dart>> edge_pcurve_uses(const Model&, EdgeKey) { return {}; }

}  // namespace tolm
