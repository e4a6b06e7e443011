// The solid Booleans of tolm.core.modeling.booleans: fuse, cut and intersect
// of a target Solid with a Solid or a sequence of Solids, each on a copy of
// the target's whole model. No function changes a model Python holds. The
// kernel operation is modeling/booleans.h; the reading of `tools` is tools.h.
#include <utility>

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/modeling/modeling.h"
#include "tolm/bindings/python/modeling/tools.h"
#include "tolm/bindings/python/topology/classes.h"
#include "tolm/modeling/booleans.h"

namespace tolm::python {
namespace {

constexpr const char* kBooleanParameters[] = {"target", "tools"};
constexpr ArgumentSpec kFuse{nullptr, "fuse", kBooleanParameters, 2};
constexpr ArgumentSpec kCut{nullptr, "cut", kBooleanParameters, 2};
constexpr ArgumentSpec kIntersect{nullptr, "intersect", kBooleanParameters, 2};

// The target stays borrowed for the whole call; the tools are copies of
// their handles, so their objects are free as soon as they are read.
template <BooleanOp Op, const ArgumentSpec& Spec>
PyResult<Ref> solid_boolean(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(Spec, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto target = solid_class.borrow_argument((*bound)[0], "target");
    if (!target) return std::unexpected(std::move(target.error()));
    auto tools = extract_solid_tools((*bound)[1]);
    if (!tools) return std::unexpected(std::move(tools.error()));
    auto result = boolean_of_solid_handles(**target, std::move(*tools), Op);
    if (!result) return value_error(std::move(result.error()));
    return into_python(std::move(*result));
}

}  // namespace

PyMethodDef solid_boolean_functions[3] = {
    method<&solid_boolean<BooleanOp::Fuse, kFuse>>("fuse", "fuse(target, tools)\n--\n\n"),
    method<&solid_boolean<BooleanOp::Cut, kCut>>("cut", "cut(target, tools)\n--\n\n"),
    method<&solid_boolean<BooleanOp::Intersect, kIntersect>>("intersect", "intersect(target, tools)\n--\n\n"),
};

}  // namespace tolm::python
