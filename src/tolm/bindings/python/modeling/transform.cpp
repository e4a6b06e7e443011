// The functions of tolm.core.modeling.transform: moved_edge, moved_profile,
// moved_face, moved_sheet and moved_solid (shape, motion). Each copies its
// shape alone into a fresh model, moves that model whole and returns the
// moved copy; the shape and its model are untouched. The kernel side is
// modeling/transform.h.
#include "tolm/modeling/transform.h"

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/values.h"
#include "tolm/bindings/python/modeling/frame.h"
#include "tolm/bindings/python/modeling/modeling.h"
#include "tolm/bindings/python/topology/members.h"
#include "tolm/model/isolation.h"

namespace tolm::python {
namespace {

// Sheets have no isolation that names the copy's key: the copied dart is
// looked up in the new model's sheet index.
Resolution<IsolatedModel<SheetKey>> isolated_sheet_model(const SheetHandle& handle) {
    auto resolved = handle.resolve();
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    IsolatedCopy copy = isolate_sheet(*resolved->model, resolved->dart);
    const auto key = copy.model.sheet_key_of_dart(copy.dart);
    if (!key) return std::unexpected(ModelQueryError(ModelQueryError::Missing{"sheet", std::to_string(copy.dart.index())}));
    const SheetKey copied = *key;
    return IsolatedModel<SheetKey>{std::move(copy.model), copied};
}

template <auto& Class>
auto isolated_model_of(const HandleOf<Class>& handle) {
    if constexpr (std::is_same_v<HandleOf<Class>, SheetHandle>) {
        return isolated_sheet_model(handle);
    } else {
        return handle.isolated_model();
    }
}

constexpr const char* kMoveParameters[] = {"shape", "motion"};

template <auto& Class, const ArgumentSpec& Spec>
PyResult<Ref> moved(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(Spec, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto shape = Class.borrow_argument((*bound)[0], "shape");
    if (!shape) return std::unexpected(std::move(shape.error()));
    auto motion = rigid_class.extract((*bound)[1], "motion");
    if (!motion) return std::unexpected(std::move(motion.error()));
    if (auto checked = check_motion(*motion); !checked) return value_error_from(checked.error());
    auto copy = isolated_model_of<Class>(**shape);
    if (!copy) return value_error_from(copy.error());
    if (auto done = move_isolated_model(copy->model, *motion); !done) return value_error_from(done.error());
    return built_into_python<HandleOf<Class>>(std::move(copy->model), copy->key);
}

constexpr ArgumentSpec kMovedEdge{nullptr, "moved_edge", kMoveParameters, 2};
constexpr ArgumentSpec kMovedProfile{nullptr, "moved_profile", kMoveParameters, 2};
constexpr ArgumentSpec kMovedFace{nullptr, "moved_face", kMoveParameters, 2};
constexpr ArgumentSpec kMovedSheet{nullptr, "moved_sheet", kMoveParameters, 2};
constexpr ArgumentSpec kMovedSolid{nullptr, "moved_solid", kMoveParameters, 2};

}  // namespace

PyMethodDef transform_functions[5] = {
    method<&moved<edge_class, kMovedEdge>>("moved_edge", "moved_edge(shape, motion)\n--\n\n"),
    method<&moved<profile_class, kMovedProfile>>("moved_profile", "moved_profile(shape, motion)\n--\n\n"),
    method<&moved<face_class, kMovedFace>>("moved_face", "moved_face(shape, motion)\n--\n\n"),
    method<&moved<sheet_class, kMovedSheet>>("moved_sheet", "moved_sheet(shape, motion)\n--\n\n"),
    method<&moved<solid_class, kMovedSolid>>("moved_solid", "moved_solid(shape, motion)\n--\n\n"),
};

}  // namespace tolm::python
