// The functions of tolm.core.modeling.solids: the sphere and the torus, each
// built in a fresh model of its own. No function changes a model Python
// holds. The kernel operations are modeling/closed_solids.h.
#include "tolm/modeling/closed_solids.h"

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/values.h"
#include "tolm/bindings/python/modeling/frame.h"
#include "tolm/bindings/python/modeling/modeling.h"

namespace tolm::python {

namespace {

template <typename Error>
PyResult<Ref> solid_into_python(std::expected<BuiltSolid, Error> built) {
    if (!built) return value_error_from(built.error());
    return built_into_python<SolidHandle>(std::move(built->model), built->solid);
}

constexpr const char* kSphereParameters[] = {"radius", "frame"};
constexpr ArgumentSpec kSphere{nullptr, "sphere", kSphereParameters, 1};

PyResult<Ref> solids_sphere(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kSphere, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto radius = extract_float((*bound)[0], "radius");
    if (!radius) return std::unexpected(std::move(radius.error()));
    auto frame = extract_optional_frame((*bound)[1]);
    if (!frame) return std::unexpected(std::move(frame.error()));
    return solid_into_python(sphere_in_new_model(*frame, *radius));
}

constexpr const char* kTorusParameters[] = {"major", "minor", "frame"};
constexpr ArgumentSpec kTorus{nullptr, "torus", kTorusParameters, 2};

PyResult<Ref> solids_torus(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kTorus, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto major = extract_float((*bound)[0], "major");
    if (!major) return std::unexpected(std::move(major.error()));
    auto minor = extract_float((*bound)[1], "minor");
    if (!minor) return std::unexpected(std::move(minor.error()));
    auto frame = extract_optional_frame((*bound)[2]);
    if (!frame) return std::unexpected(std::move(frame.error()));
    return solid_into_python(torus_in_new_model(*frame, *major, *minor));
}

}  // namespace

PyMethodDef solids_functions[5] = {
    {},  // block, with the extrusion of a rectangle
    {},  // cylinder, with the extrusion of a disc
    method<&solids_sphere>("sphere", "sphere(radius, frame=None)\n--\n\n"),
    method<&solids_torus>("torus", "torus(major, minor, frame=None)\n--\n\n"),
    {},  // extruded, with the extrusion of a copied face
};

}  // namespace tolm::python
