// Every shape the tessellation tests make from tessellate/shapes.h passes the
// shape check as it is committed.
#include "shape_check.h"
#include "tessellate/shapes.h"

namespace tolm::testing {
namespace {

[[maybe_unused]] const bool kShapeCheckHooked = [] {
    shape_committed_hook = [](const Model& model) { check_shape(model); };
    return true;
}();

}  // namespace
}  // namespace tolm::testing
