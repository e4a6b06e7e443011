// The blend surgery: the plan carried out on the model.
#include "tolm/builders/blend/surgery.h"

#include "tolm/model/model.h"

namespace tolm {

BlendResult<SurgeryOutcome> execute_blend_surgery(Model&, const BlendPlan&) {
    return inconsistent_surgery("not built yet");
}

}  // namespace tolm
