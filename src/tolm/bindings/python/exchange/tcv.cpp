/*
 * Turns one Python topology object into viewer JSON held in a Python str. to_tcv_json binds the
 * arguments, converts the settings, then picks a tessellation by the object's class, and the
 * branches meet again in tcv_text, which writes the JSON or turns a failed tessellation into a
 * ValueError. Errors travel as the unexpected side of PyResult, and a step that meets one returns
 * at once. Settings are converted first, so a bad color is reported even when obj is of an
 * unsupported class.
 */
#include "tolm/bindings/python/exchange/tcv.h"

#include <string>
#include <utility>

#include "tolm/base/fault.h"
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/topology/classes.h"
#include "tolm/exchange/viewer/tcv.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"

namespace tolm::python {
namespace {

// The order is fixed: tcv_settings and to_tcv_json read the bound arguments by position, obj at 0
// up to alpha at 3.
constexpr const char* kTcvParameters[] = {"obj", "name", "color", "alpha"};
// Only obj is required, and the class name is null because this is a module-level function.
constexpr ArgumentSpec kTcvSpec{nullptr, "_to_tcv_json", kTcvParameters, 1};

constexpr const char* kDefaultTcvName = "shape";
constexpr const char* kDefaultTcvColor = "#e8b024";

// The arguments other than the shape, converted in parameter order before the
// shape's class is looked at.
PyResult<TcvSettings> tcv_settings(const BoundArguments& bound) {
    // alpha is assigned only when passed, so the initial value in TcvSettings has to agree with
    // the 1.0 in the signature text below.
    TcvSettings settings;
    settings.name = kDefaultTcvName;
    // None is the documented default of name, hence is_absent; color and alpha are tested for null
    // alone, so a None given for them goes to the extractor as a value.
    if (!is_absent(bound[1])) {
        auto name = extract_str(bound[1], "name");
        if (!name) return std::unexpected(std::move(name.error()));
        settings.name = std::move(*name);
    }
    settings.color = kDefaultTcvColor;
    if (bound[2] != nullptr) {
        auto color = extract_str(bound[2], "color");
        if (!color) return std::unexpected(std::move(color.error()));
        settings.color = std::move(*color);
    }
    if (bound[3] != nullptr) {
        auto alpha = extract_float(bound[3], "alpha");
        if (!alpha) return std::unexpected(std::move(alpha.error()));
        settings.alpha = *alpha;
    }
    return settings;
}

PyResult<Ref> tcv_text(const TcvSettings& settings, TcvShapeKind kind, TessellationResult tessellated) {
    if (!tessellated) {
        return value_error(tessellated.error().cell() + " could not be tessellated: " + message(tessellated.error().error));
    }
    const std::string text = tcv_json(settings, kind, std::move(*tessellated));
    // The explicit length keeps the text whole whatever bytes it holds. CPython decodes it as
    // UTF-8 and returns null with an exception set on failure, which fetched_error picks up.
    Ref str = Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    if (!str) return fetched_error();
    return str;
}

// A solid is meshed on a private copy of the handle's model, whose
// realisation cache is the call's own; faces, edges and profiles copy less
// where they can without building anything in the shared model (tcv.h).
PyResult<Ref> tcv_of_solid(const TcvSettings& settings, const SolidHandle& handle) {
    // The Solid view below points at this copy, so it has to stay alive until the tessellation is
    // done.
    const Model copy = handle.model->snapshot();
    if (copy.solids().get(handle.key) == nullptr) fault("solid should be in the model");
    return tcv_text(settings, TcvShapeKind::Solid, tessellate_solid(Solid{&copy, handle.key}, settings.options));
}

PyResult<Ref> to_tcv_json(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kTcvSpec, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto settings = tcv_settings(*bound);
    if (!settings) return std::unexpected(std::move(settings.error()));

    PyObject* obj = (*bound)[0];
    // The first class that matches decides: Edge, Profile, Face, Solid.
    if (is_instance_of(obj, edge_class.type_object_or_fault())) {
        auto edge = edge_class.borrow(obj);
        if (!edge) return std::unexpected(std::move(edge.error()));
        // Edges and profiles share the kind Edges and need only the segments per turn, while faces
        // and solids take the full options.
        return tcv_text(*settings, TcvShapeKind::Edges,
                        tcv_edge_tessellation((*edge)->model.model(), (*edge)->key, settings->options.segments_per_turn));
    }
    if (is_instance_of(obj, profile_class.type_object_or_fault())) {
        auto profile = profile_class.borrow(obj);
        if (!profile) return std::unexpected(std::move(profile.error()));
        return tcv_text(*settings, TcvShapeKind::Edges,
                        tcv_profile_tessellation((*profile)->model.model(), (*profile)->key,
                                                 settings->options.segments_per_turn));
    }
    if (is_instance_of(obj, face_class.type_object_or_fault())) {
        auto face = face_class.borrow(obj);
        if (!face) return std::unexpected(std::move(face.error()));
        return tcv_text(*settings, TcvShapeKind::Face,
                        tcv_face_tessellation((*face)->model.model(), (*face)->key, settings->options));
    }
    if (is_instance_of(obj, solid_class.type_object_or_fault())) {
        auto solid = solid_class.borrow(obj);
        if (!solid) return std::unexpected(std::move(solid.error()));
        return tcv_of_solid(*settings, **solid);
    }
    return type_error("tolm.to_tcv supports Edge, Profile, Face, and Solid objects");
}

}  // namespace

// CPython splits the text at the "--" line and shows what precedes it as the signature.
PyMethodDef to_tcv_json_function =
    method<&to_tcv_json>("_to_tcv_json", "_to_tcv_json(obj, name=None, color=\"#e8b024\", alpha=1.0)\n--\n\n");

}  // namespace tolm::python
