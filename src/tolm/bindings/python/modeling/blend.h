// The contents of tolm.core.modeling.blend, for the module table of init.cpp:
// the selection class BlendTarget and the six fillet and chamfer functions.
#pragma once

#include <optional>
#include <vector>

#include "tolm/bindings/python/class_object.h"
#include "tolm/builders/blend/selection.h"
#include "tolm/model/shared_model.h"

namespace tolm::python {

// What a BlendTarget holds: the items in the order they were added, and the
// one model they all belong to, from the first add on.
struct BlendTargetValue {
    std::vector<BlendTargetEntry> entries;
    std::optional<SharedModel> model;
};

extern ValueClass<BlendTargetValue> blend_target_class;
// filleted_profile, filleted_face, filleted_solid, chamfered_profile,
// chamfered_face, chamfered_solid.
extern PyMethodDef blend_functions[6];

}  // namespace tolm::python
