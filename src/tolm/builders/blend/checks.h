// The face checks after a blend's surgery: an old face whose (u, v) boundary
// turned inside out or collapsed, or any changed or new face whose boundary
// loops cross in (u, v), refuses the blend. Reads the model only.
#pragma once

#include <absl/container/flat_hash_map.h>

#include "tolm/builders/blend/errors.h"
#include "tolm/builders/blend/surgery.h"
#include "tolm/model/keys.h"

namespace tolm {

class Model;

// The signed realised (u, v) area of each face before the surgery.
using FaceAreas = absl::flat_hash_map<FaceKey, double>;

// Nothing when every changed and new face passes, else FaceBoundariesCross
// for the first that fails (changed faces first, then new faces).
BlendResult<void> check_blended_faces(const Model& model, const SurgeryOutcome& outcome,
                                      const FaceAreas& areas_before);

}  // namespace tolm
