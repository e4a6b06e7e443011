// The planar face Boolean behind fuse_faces, cut_faces and intersect_faces of
// tolm.core.modeling.booleans: the target's whole model is copied once, tool
// faces of other models are copied into that copy in one import transaction,
// the operands are checked to lie in the target's plane, and the face driver
// (builders/boolean/faces/face_boolean.h) runs in a transaction of its own. The
// models of the target and the tools are never changed.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "tolm/builders/boolean/settings.h"
#include "tolm/model/handles.h"
#include "tolm/model/keys.h"
#include "tolm/model/shared_model.h"
#include "tolm/modeling/tools.h"

namespace tolm {

struct FaceBooleanFaces {
    std::vector<FaceKey> faces;  // in the driver's order; possibly none
    SharedModel model;
};

// The result faces on a new shared model, or the text of the failure. A face
// that belongs to a sheet or a solid is worked on as a free copy in the
// working model, so that no shell loses a face; the result then carries the
// copy's keys. A free face of the target's model keeps its own key, and a
// tool given twice is copied once.
//
// The working model's revision is the target model's + 1 after the import,
// and + 2 when a Boolean ran (or a cut by the target itself removed the
// operands); a call with a single distinct operand returns the target at + 1.
std::expected<FaceBooleanFaces, std::string> boolean_of_face_handles(const FaceHandle& target,
                                                                     Tools<FaceHandle> tools, BooleanOp op);

}  // namespace tolm
