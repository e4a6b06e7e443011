// The solid Boolean behind fuse, cut and intersect of tolm.core.modeling.booleans:
// the target's whole model is copied once, tools of other models are copied
// into that copy in one import transaction, and the Boolean driver
// (builders/boolean/solid/driver.h) runs on it in a transaction of its own. The
// models of the target and the tools are never changed.
#pragma once

#include <expected>
#include <string>

#include "tolm/builders/boolean/settings.h"
#include "tolm/model/handles.h"
#include "tolm/modeling/tools.h"

namespace tolm {

// The settings both Boolean entries hand to their driver, the same on every
// call.
BooleanSettings modeling_boolean_settings();

// The result solid on a new shared model, or the text of the failure: a stale
// target or tool ("missing solid for ..."), a refused import commit, the
// driver's error. Every key of the target's model names the same entity in
// the result's model. A tool given twice (the same shared model and key) is
// copied once; a tool of the target's own model is not copied at all.
//
// The working model's revision is the target model's + 1 after the import,
// and + 2 when the driver ran a Boolean; a call with a single distinct
// operand returns the target's own key at + 1.
std::expected<SolidHandle, std::string> boolean_of_solid_handles(const SolidHandle& target, Tools<SolidHandle> tools,
                                                                 BooleanOp op);

}  // namespace tolm
