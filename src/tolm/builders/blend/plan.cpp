// The blend faces of solid edges: rails, joints, blend faces and patches
// planned from the network, the edge sections and the vertex treatments.
#include "tolm/builders/blend/plan.h"

#include "tolm/model/model.h"

namespace tolm {

const std::vector<BoundaryUse>& FaceBoundaryPlan::uses() const {
    return std::visit([](const auto& b) -> const std::vector<BoundaryUse>& { return b.uses; }, value);
}

BlendResult<void> plan_blend_faces(const Model&, const BlendNetwork&, std::span<const EdgeSection>,
                                   std::span<const VertexTreatment>, BlendPlan&) {
    return inconsistent_surgery("not built yet");
}

}  // namespace tolm
