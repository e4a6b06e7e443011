// The functions of tolm.core.modeling.sweep built so far: the extrusion of a
// copied face into a solid and of a copied profile into a sheet. No function
// changes a model Python holds. The kernel operations are
// builders/extrude/extrude.h.
#include <cmath>

#include "tolm/builders/extrude/extrude.h"

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/values.h"
#include "tolm/bindings/python/modeling/frame.h"
#include "tolm/bindings/python/modeling/modeling.h"

namespace tolm::python {
namespace {

// A NaN coordinate passes the builders' zero test and an infinite one
// overflows every wall: neither can sweep anything.
PyResult<void> check_finite_direction(const Vector& d) {
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z)) {
        return value_error("extrusion direction must contain three finite coordinates");
    }
    return {};
}

constexpr const char* kExtrudeProfileParameters[] = {"profile", "direction"};
constexpr ArgumentSpec kExtrudeProfile{nullptr, "extrude_profile", kExtrudeProfileParameters, 2};

// The profile is copied alone into a model of its own; the builder copies it
// once more into the working model, which keeps that copy beside the sheet.
PyResult<Ref> sweep_extrude_profile(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kExtrudeProfile, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto profile = profile_class.borrow_argument((*bound)[0], "profile");
    if (!profile) return std::unexpected(std::move(profile.error()));
    auto direction = extract_vector_argument((*bound)[1], "direction");
    if (!direction) return std::unexpected(std::move(direction.error()));
    auto copy = (*profile)->isolated_model();
    if (!copy) return value_error_from(copy.error());
    if (auto finite = check_finite_direction(*direction); !finite) return std::unexpected(std::move(finite.error()));
    auto sheet = extrude_profile_into_sheet(copy->model, copy->key, *direction);
    if (!sheet) return value_error_from(sheet.error());
    return built_into_python<SheetHandle>(std::move(sheet->model), sheet->sheet);
}

constexpr const char* kExtrudeFaceParameters[] = {"face", "direction"};
constexpr ArgumentSpec kExtrudeFace{nullptr, "extrude_face", kExtrudeFaceParameters, 2};

// The direction is the displacement itself, unlike `extruded` of solids.
PyResult<Ref> sweep_extrude_face(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kExtrudeFace, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto face = face_class.borrow_argument((*bound)[0], "face");
    if (!face) return std::unexpected(std::move(face.error()));
    auto direction = extract_vector_argument((*bound)[1], "direction");
    if (!direction) return std::unexpected(std::move(direction.error()));
    auto copy = (*face)->isolated_model();
    if (!copy) return value_error_from(copy.error());
    if (auto finite = check_finite_direction(*direction); !finite) return std::unexpected(std::move(finite.error()));
    auto extruded = extrude_in_transaction(copy->model, copy->key, *direction);
    if (!extruded) return value_error_from(extruded.error());
    return built_into_python<SolidHandle>(std::move(copy->model), extruded->extrusion.solid);
}

}  // namespace

PyMethodDef sweep_functions[2] = {
    method<&sweep_extrude_profile>(
        "extrude_profile",
        "extrude_profile(profile, direction)\n--\n\nExtrudes a profile by a displacement vector to make a sheet."),
    method<&sweep_extrude_face>(
        "extrude_face", "extrude_face(face, direction)\n--\n\nExtrudes a face by a displacement vector to make a solid."),
};

}  // namespace tolm::python
