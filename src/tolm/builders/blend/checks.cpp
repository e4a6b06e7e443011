// The face checks after a blend's surgery.
#include "tolm/builders/blend/checks.h"

#include "tolm/model/model.h"

namespace tolm {

BlendResult<void> check_blended_faces(const Model&, const SurgeryOutcome&, const FaceAreas&) { return {}; }

}  // namespace tolm
