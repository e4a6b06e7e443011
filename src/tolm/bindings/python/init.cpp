// The import of tolm.core: the module definition, the one table of everything
// the module registers, in the order of addition, and PyInit_core, the only
// symbol the extension exports. The machinery the table drives: module_tree.h.
#include <atomic>
#include <cstdint>

#include "tolm/bindings/python/error.h"
#include "tolm/bindings/python/exchange/step.h"
#include "tolm/bindings/python/exchange/tcv.h"
#include "tolm/bindings/python/geometry/curves.h"
#include "tolm/bindings/python/geometry/surfaces.h"
#include "tolm/bindings/python/geometry/values.h"
#include "tolm/bindings/python/measure/measurement.h"
#include "tolm/bindings/python/modeling/blend.h"
#include "tolm/bindings/python/modeling/modeling.h"
#include "tolm/bindings/python/module_tree.h"
#include "tolm/bindings/python/tessellation/tessellation.h"
#include "tolm/bindings/python/topology/classes.h"

namespace tolm::python {
namespace {

// A row goes into the table once its body is built; the comments hold the
// places of the rows still to come, in order. A submodule appears in the
// module tree (and in sys.modules) once it has contents.

constexpr ModuleItem kMeasurementItems[] = {
    class_item(measured_properties_class),
    function_item(measurement_functions[0]),  // edge_properties
    function_item(measurement_functions[1]),  // profile_properties
    function_item(measurement_functions[2]),  // face_properties
    function_item(measurement_functions[3]),  // sheet_properties
    function_item(measurement_functions[4]),  // solid_properties
};
constexpr SubmoduleDef kMeasurement{"measurement", "tolm.core", kMeasurementItems};

// The children of tolm.core.modeling, in the order of creation.
constexpr ModuleItem kBooleansItems[] = {
    function_item(solid_boolean_functions[0]),  // fuse
    function_item(solid_boolean_functions[1]),  // cut
    function_item(solid_boolean_functions[2]),  // intersect
    class_item(face_boolean_result_class),
    function_item(face_boolean_functions[0]),  // fuse_faces
    function_item(face_boolean_functions[1]),  // cut_faces
    function_item(face_boolean_functions[2]),  // intersect_faces
};
constexpr SubmoduleDef kBooleans{"booleans", "tolm.core.modeling", kBooleansItems};
constexpr ModuleItem kBlendItems[] = {
    class_item(blend_target_class),
    function_item(blend_functions[0]),  // filleted_profile
    function_item(blend_functions[1]),  // filleted_face
    function_item(blend_functions[2]),  // filleted_solid
    function_item(blend_functions[3]),  // chamfered_profile
    function_item(blend_functions[4]),  // chamfered_face
    function_item(blend_functions[5]),  // chamfered_solid
};
constexpr SubmoduleDef kBlend{"blend", "tolm.core.modeling", kBlendItems};
constexpr ModuleItem kEdgesItems[] = {
    function_item(edges_functions[0]),  // line
    function_item(edges_functions[1]),  // arc
    function_item(edges_functions[2]),  // helix
    function_item(edges_functions[3]),  // circle
    class_item(edge_split_result_class),
    function_item(edges_functions[4]),  // split
};
constexpr SubmoduleDef kEdges{"edges", "tolm.core.modeling", kEdgesItems};
constexpr ModuleItem kProfilesItems[] = {
    function_item(profiles_functions[0]),  // rectangle
    function_item(profiles_functions[1]),  // square
    function_item(profiles_functions[2]),  // polyline
    function_item(profiles_functions[3]),  // polygon
    function_item(profiles_functions[4]),  // arc
    function_item(profiles_functions[5]),  // from_edges
    function_item(profiles_functions[6]),  // from_edge
    function_item(profiles_functions[7]),  // appended
};
constexpr SubmoduleDef kProfiles{"profiles", "tolm.core.modeling", kProfilesItems};
constexpr ModuleItem kRevolveItems[] = {
    function_item(revolve_functions[0]),  // edge
    function_item(revolve_functions[1]),  // profile
    function_item(revolve_functions[2]),  // face
};
constexpr SubmoduleDef kRevolve{"revolve", "tolm.core.modeling", kRevolveItems};
constexpr ModuleItem kSweepItems[] = {
    class_item(sweep_options_class),
    function_item(sweep_functions[0]),  // extrude_profile
    function_item(sweep_functions[1]),  // extrude_face
    function_item(sweep_functions[2]),  // face_along_edge
    function_item(sweep_functions[3]),  // face_along_profile
};
constexpr SubmoduleDef kSweep{"sweep", "tolm.core.modeling", kSweepItems};
constexpr ModuleItem kTransformItems[] = {
    function_item(transform_functions[0]),  // moved_edge
    function_item(transform_functions[1]),  // moved_profile
    function_item(transform_functions[2]),  // moved_face
    function_item(transform_functions[3]),  // moved_sheet
    function_item(transform_functions[4]),  // moved_solid
};
constexpr SubmoduleDef kTransform{"transform", "tolm.core.modeling", kTransformItems};
constexpr ModuleItem kFacesItems[] = {
    function_item(faces_functions[0]),  // rectangle
    function_item(faces_functions[1]),  // square
    function_item(faces_functions[2]),  // polygon
    function_item(faces_functions[3]),  // polygon_with_holes
    function_item(faces_functions[4]),  // circle
    function_item(faces_functions[5]),  // annulus
    function_item(faces_functions[6]),  // from_profile
    function_item(faces_functions[7]),  // split_boundary_edge
};
constexpr SubmoduleDef kFaces{"faces", "tolm.core.modeling", kFacesItems};
constexpr ModuleItem kHealItems[] = {
    class_item(healing_options_class),
    class_item(healing_report_class),
    class_item(healing_result_class),
    function_item(heal_functions[0]),  // solid
};
constexpr SubmoduleDef kHeal{"heal", "tolm.core.modeling", kHealItems};
constexpr ModuleItem kLoftItems[] = {
    function_item(loft_functions[0]),  // profiles
    function_item(loft_functions[1]),  // faces
};
constexpr SubmoduleDef kLoft{"loft", "tolm.core.modeling", kLoftItems};
constexpr ModuleItem kSolidsItems[] = {
    function_item(solids_functions[0]),  // block
    function_item(solids_functions[1]),  // cylinder
    function_item(solids_functions[2]),  // sphere
    function_item(solids_functions[3]),  // torus
    function_item(solids_functions[4]),  // extruded
};
constexpr SubmoduleDef kSolids{"solids", "tolm.core.modeling", kSolidsItems};

// modeling is added to core only once all its children are filled.
constexpr ModuleItem kModelingItems[] = {
    submodule_item(kBooleans), submodule_item(kBlend), submodule_item(kEdges),     submodule_item(kProfiles),
    submodule_item(kRevolve),  submodule_item(kSweep), submodule_item(kTransform), submodule_item(kFaces),
    submodule_item(kHeal),     submodule_item(kLoft),  submodule_item(kSolids),
};
constexpr SubmoduleDef kModeling{"modeling", "tolm.core", kModelingItems};

constexpr ModuleItem kTessellationItems[] = {
    class_item(range_class),
    class_item(tessellation_class),
    function_item(tessellate_function),
};
constexpr SubmoduleDef kTessellation{"tessellation", "tolm.core", kTessellationItems};

constexpr ModuleItem kCoreItems[] = {
    function_item(step_functions[0]),  // write_step
    function_item(step_functions[1]),  // step_to_string
    function_item(step_functions[2]),  // read_step
    function_item(step_functions[3]),  // step_from_string
    class_item(step_import_class),
    class_item(point2_class),
    class_item(vector2_class),
    class_item(point_class),
    class_item(vector_class),
    class_item(axis_class),
    class_item(frame_class),
    class_item(rigid_class),
    class_item(line_class),
    class_item(circle_class),
    class_item(ellipse_class),
    class_item(helix_class),
    class_item(nurbs_curve_class),
    class_item(plane_class),
    class_item(cylinder_class),
    class_item(sphere_class),
    class_item(cone_class),
    class_item(torus_class),
    class_item(ruled_surface_class),
    class_item(surface_of_revolution_class),
    class_item(nurbs_surface_class),
    submodule_item(kMeasurement),
    submodule_item(kModeling),
    submodule_item(kTessellation),
    class_item(model_class),
    class_item(solid_class),
    class_item(shell_class),
    class_item(sheet_class),
    class_item(profile_class),
    class_item(face_class),
    class_item(loop_class),
    class_item(edge_class),
    class_item(vertex_class),
    function_item(to_tcv_json_function),
};

// Single-phase initialisation: no per-module state, no function table (the
// table above adds everything), API version 3 of the stable ABI.
PyModuleDef core_definition = {
    PyModuleDef_HEAD_INIT, "core", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The interpreter that first tried to import the module; -1 until then. The
// kernel's process-wide state (class objects, the module itself) cannot be
// shared between interpreters, so every other one is refused.
std::atomic<std::int64_t> owner_interpreter{-1};
// The built module, kept for the life of the process: a repeated import gets
// the same object and nothing is added twice.
PyObject* module_cell = nullptr;

PyResult<Ref> init_core() {
    const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id == -1) return fetched_error();
    std::int64_t owner = -1;
    if (!owner_interpreter.compare_exchange_strong(owner, id) && owner != id) {
        return std::unexpected(PendingError::of_type(
            PyExc_ImportError,
            "tolm.core cannot be imported into a sub-interpreter: it belongs to the interpreter that imported it first"));
    }
    if (module_cell != nullptr) return Ref::borrow(module_cell);

    Ref core = Ref::steal(PyModule_Create2(&core_definition, PYTHON_ABI_VERSION));
    if (!core) return fetched_error();
    auto built = build_module(core.get(), kCoreItems);
    if (!built) return std::unexpected(std::move(built.error()));
    // An import nested in the build may have finished first; its module wins.
    if (module_cell == nullptr) module_cell = core.release();
    return Ref::borrow(module_cell);
}

}  // namespace
}  // namespace tolm::python

PyMODINIT_FUNC PyInit_core() { return tolm::python::guard_object(tolm::python::init_core); }
