// The face Booleans of tolm.core.modeling.booleans: fuse_faces, cut_faces and
// intersect_faces of a planar target Face with Faces in its plane, each on a
// copy of the target's whole model, and FaceBooleanResult, the result faces
// (none, one or several) on that model. No function changes a model Python
// holds. The kernel operation is modeling/face_booleans.h; the reading of
// `tools` is tools.h.
#include <utility>

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/modeling/modeling.h"
#include "tolm/bindings/python/modeling/tools.h"
#include "tolm/bindings/python/objects.h"
#include "tolm/bindings/python/topology/classes.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"
#include "tolm/modeling/face_booleans.h"

namespace tolm::python {
namespace {

PyResult<Ref> result_model(PyObject* self) {
    auto result = face_boolean_result_class.borrow(self);
    if (!result) return std::unexpected(std::move(result.error()));
    return into_python((*result)->model);
}

// Every key is checked before any object is made: a list comes whole or not
// at all.
PyResult<Ref> result_faces(PyObject* self) {
    auto result = face_boolean_result_class.borrow(self);
    if (!result) return std::unexpected(std::move(result.error()));
    const SharedModel& shared = (*result)->model;
    std::vector<FaceHandle> handles;
    handles.reserve((*result)->faces.size());
    for (FaceKey key : (*result)->faces) {
        if (!shared->faces().contains(key)) return value_error("missing face " + key.describe());
        handles.push_back(Face::from_key(shared.model(), key).into_handle(shared));
    }
    std::vector<Ref> items;
    items.reserve(handles.size());
    for (FaceHandle& handle : handles) items.push_back(into_python(std::move(handle)));
    return new_list(std::move(items));
}

PyMethodDef kFaceBooleanResultMethods[] = {
    noargs_method<&result_faces>("faces", "faces($self)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kFaceBooleanResultGetters[] = {
    getter<&result_model>("model"),
    kEndOfGetters,
};

constexpr const char* kFaceBooleanParameters[] = {"target", "tools"};
constexpr ArgumentSpec kFuseFaces{nullptr, "fuse_faces", kFaceBooleanParameters, 2};
constexpr ArgumentSpec kCutFaces{nullptr, "cut_faces", kFaceBooleanParameters, 2};
constexpr ArgumentSpec kIntersectFaces{nullptr, "intersect_faces", kFaceBooleanParameters, 2};

// The target stays borrowed for the whole call; the tools are copies of
// their handles, so their objects are free as soon as they are read.
template <BooleanOp Op, const ArgumentSpec& Spec>
PyResult<Ref> face_boolean(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(Spec, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto target = face_class.borrow_argument((*bound)[0], "target");
    if (!target) return std::unexpected(std::move(target.error()));
    auto tools = extract_face_tools((*bound)[1]);
    if (!tools) return std::unexpected(std::move(tools.error()));
    auto result = boolean_of_face_handles(**target, std::move(*tools), Op);
    if (!result) return value_error(std::move(result.error()));
    return face_boolean_result_class.into_python(FaceBooleanRecord{std::move(result->model), std::move(result->faces)});
}

}  // namespace

ValueClass<FaceBooleanRecord> face_boolean_result_class({
    .name = "FaceBooleanResult",
    .module = "tolm",
    .doc = "A face Boolean result whose handles share one model.",
    .methods = kFaceBooleanResultMethods,
    .getters = kFaceBooleanResultGetters,
});

PyMethodDef face_boolean_functions[3] = {
    method<&face_boolean<BooleanOp::Fuse, kFuseFaces>>("fuse_faces", "fuse_faces(target, tools)\n--\n\n"),
    method<&face_boolean<BooleanOp::Cut, kCutFaces>>("cut_faces", "cut_faces(target, tools)\n--\n\n"),
    method<&face_boolean<BooleanOp::Intersect, kIntersectFaces>>("intersect_faces",
                                                                 "intersect_faces(target, tools)\n--\n\n"),
};

}  // namespace tolm::python
