// The functions of tolm.core.measurement: the length of an edge or a profile,
// the area of a face or a sheet and the volume of a solid, each with its
// centroid and inertia, as a MeasuredProperties. The handle's key must be live
// in its shared model before the kernel (measure/properties.h) sees it.
#include "tolm/measure/properties.h"

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/measure/measurement.h"
#include "tolm/bindings/python/topology/classes.h"

namespace tolm::python {
namespace {

constexpr const char* kValue[] = {"value"};

// One measuring function: the handle class of its argument, the store its key
// must be live in, the text of a stale key and the kernel measure.
template <class Handle>
struct MeasuredKind {
    using Key = decltype(Handle::key);

    ValueClass<Handle>& handle_class;
    ArgumentSpec spec;
    bool (*live)(const Model&, Key);
    const char* missing;
    MeasureResult<MeasuredProperties> (*measure)(const Model&, Key);
};

template <class Handle>
PyResult<Ref> measure_argument(const MeasuredKind<Handle>& kind, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kind.spec, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto handle = kind.handle_class.borrow_argument((*bound)[0], "value");
    if (!handle) return std::unexpected(std::move(handle.error()));
    // Our own reference keeps the model alive to the end of the call.
    const SharedModel shared = (*handle)->model;
    const auto key = (*handle)->key;
    if (!kind.live(shared.model(), key)) return value_error(kind.missing);
    auto measured = kind.measure(shared.model(), key);
    if (!measured) return value_error(measured.error().message());
    return measured_properties_class.into_python(*measured);
}

template <auto Store, class Key>
bool live_in(const Model& model, Key key) {
    return (model.*Store)().contains(key);
}

const MeasuredKind<EdgeHandle> kEdgeKind{edge_class, {nullptr, "edge_properties", kValue, 1},
                                         &live_in<&Model::edges, EdgeKey>, "missing edge", &tolm::edge_properties};
const MeasuredKind<ProfileHandle> kProfileKind{profile_class, {nullptr, "profile_properties", kValue, 1},
                                               &live_in<&Model::profiles, ProfileKey>, "missing profile",
                                               &tolm::profile_properties};
const MeasuredKind<FaceHandle> kFaceKind{face_class, {nullptr, "face_properties", kValue, 1},
                                         &live_in<&Model::faces, FaceKey>, "missing face", &tolm::face_properties};
const MeasuredKind<SheetHandle> kSheetKind{sheet_class, {nullptr, "sheet_properties", kValue, 1},
                                           &live_in<&Model::sheets, SheetKey>, "missing sheet",
                                           &tolm::sheet_properties};
const MeasuredKind<SolidHandle> kSolidKind{solid_class, {nullptr, "solid_properties", kValue, 1},
                                           &live_in<&Model::solids, SolidKey>, "missing solid",
                                           &tolm::solid_properties};

template <const auto& Kind>
PyResult<Ref> measure_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    return measure_argument(Kind, args, kwargs);
}

}  // namespace

PyMethodDef measurement_functions[5] = {
    method<&measure_entry<kEdgeKind>>("edge_properties", "edge_properties(value)\n--\n\n"),
    method<&measure_entry<kProfileKind>>("profile_properties", "profile_properties(value)\n--\n\n"),
    method<&measure_entry<kFaceKind>>("face_properties", "face_properties(value)\n--\n\n"),
    method<&measure_entry<kSheetKind>>("sheet_properties", "sheet_properties(value)\n--\n\n"),
    method<&measure_entry<kSolidKind>>("solid_properties", "solid_properties(value)\n--\n\n"),
};

}  // namespace tolm::python
