// The functions of tolm.core.modeling.revolve: an edge into one face, a
// profile into a sheet and a face into a solid, each turned about an axis.
// Each copies its input alone into a fresh model and builds there; the input
// and its model are untouched. The kernel side is builders/revolve/revolve.h.
#include "tolm/builders/revolve/revolve.h"

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/values.h"
#include "tolm/bindings/python/modeling/frame.h"
#include "tolm/bindings/python/modeling/modeling.h"

namespace tolm::python {
namespace {

// Parses (shape, axis, angle), copies the shape alone and runs `Build` on the
// copy, whose committed model the result's handle then holds.
template <auto& Class, typename ResultHandle, auto Build>
PyResult<Ref> revolved(const ArgumentSpec& spec, const char* name, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(spec, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto shape = Class.borrow_argument((*bound)[0], name);
    if (!shape) return std::unexpected(std::move(shape.error()));
    auto axis = extract_axis_argument((*bound)[1]);
    if (!axis) return std::unexpected(std::move(axis.error()));
    auto angle = extract_float((*bound)[2], "angle");
    if (!angle) return std::unexpected(std::move(angle.error()));
    auto copy = (*shape)->isolated_model();
    if (!copy) return value_error_from(copy.error());
    auto built = Build(copy->model, copy->key, *axis, *angle);
    if (!built) return value_error_from(built.error());
    return built_into_python<ResultHandle>(std::move(copy->model), *built);
}

constexpr const char* kRevolveEdgeParameters[] = {"edge", "axis", "angle"};
constexpr ArgumentSpec kRevolveEdge{nullptr, "edge", kRevolveEdgeParameters, 3};
constexpr const char* kRevolveProfileParameters[] = {"profile", "axis", "angle"};
constexpr ArgumentSpec kRevolveProfile{nullptr, "profile", kRevolveProfileParameters, 3};
constexpr const char* kRevolveFaceParameters[] = {"face", "axis", "angle"};
constexpr ArgumentSpec kRevolveFace{nullptr, "face", kRevolveFaceParameters, 3};

PyResult<Ref> revolve_edge(PyObject*, PyObject* args, PyObject* kwargs) {
    return revolved<edge_class, FaceHandle, &revolve_edge_in_model>(kRevolveEdge, "edge", args, kwargs);
}

PyResult<Ref> revolve_profile(PyObject*, PyObject* args, PyObject* kwargs) {
    return revolved<profile_class, SheetHandle, &revolve_profile_in_model>(kRevolveProfile, "profile", args, kwargs);
}

PyResult<Ref> revolve_face(PyObject*, PyObject* args, PyObject* kwargs) {
    return revolved<face_class, SolidHandle, &revolve_face_in_model>(kRevolveFace, "face", args, kwargs);
}

}  // namespace

PyMethodDef revolve_functions[3] = {
    method<&revolve_edge>("edge",
                          "edge(edge, axis, angle)\n--\n\nRevolves an edge around an axis to make one face."),
    method<&revolve_profile>("profile",
                             "profile(profile, axis, angle)\n--\n\nRevolves a profile around an axis to make a sheet."),
    method<&revolve_face>("face", "face(face, axis, angle)\n--\n\nRevolves a face around an axis to make a solid."),
};

}  // namespace tolm::python
