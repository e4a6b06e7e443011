// The functions of tolm.core.modeling.blend: the class BlendTarget, which
// collects a selection from one model, and the fillets and chamfers of a
// profile, a face or a solid, each blending a copy of the shape's whole model
// and returning the shape's own entity from it. No function changes a model
// Python holds. The kernel operations are modeling/blend.h.
#include "tolm/bindings/python/modeling/blend.h"

#include <utility>

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/modeling/frame.h"
#include "tolm/bindings/python/topology/classes.h"
#include "tolm/builders/blend/sections.h"
#include "tolm/modeling/blend.h"

namespace tolm::python {
namespace {

// The count of zero goes with an empty parameter list: BlendTarget() is called without arguments,
// and its content comes from the add methods.
constexpr ArgumentSpec kBlendTargetNew{"BlendTarget", "__new__", {}, 0};

// Allocates through the type Python passes in rather than a fixed class object, and starts from a
// value-initialised BlendTargetValue, which add_entry then fills.
PyResult<Ref> blend_target_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kBlendTargetNew, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    return blend_target_class.allocate(type, BlendTargetValue{});
}

const PyType_Slot kBlendTargetSlots[] = {
    new_slot<&blend_target_new>(),
};

// The same-model rule of every add: the first add binds the target to its
// item's model; an item of any other model leaves the target as it was.
PyResult<void> add_entry(BlendTargetValue& target, const SharedModel& model, BlendTargetEntry entry) {
    // The test comes before both writes, so a refused item changes neither model nor entries. With
    // a target bound to model A, adding an edge of model B raises ValueError and the earlier
    // selection stays usable.
    if (target.model && !(*target.model == model)) {
        return value_error("blend selections must belong to the same model");
    }
    // Takes effect on the first add; on later ones the test above has already established that the
    // two models are equal.
    target.model = model;
    // Entries keep the order of the calls and are not compared with each other, so adding the same
    // edge twice stores two entries.
    target.entries.push_back(entry);
    return {};
}

// One body serves the four add methods: Class decides which handle type is accepted, Kind tags the
// stored entry, and Spec supplies the names for binding and errors. Class and Kind must agree,
// because after this call the tag alone tells what sort of entity the key belongs to.
template <auto& Class, std::uint32_t Kind, const ArgumentSpec& Spec>
PyResult<Ref> blend_target_add(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(Spec, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto target = blend_target_class.borrow_mut(self);
    if (!target) return std::unexpected(std::move(target.error()));
    // The name is read from Spec, so add_edge reports a bad argument as "edge" and add_face as
    // "face".
    auto item = Class.borrow_argument((*bound)[0], Spec.parameters[0]);
    if (!item) return std::unexpected(std::move(item.error()));
    // Each handle class has its own key type; splitting the key into version and index lets one
    // entry type hold them all in a single list.
    const auto key = (*item)->key;
    if (auto added = add_entry(**target, (*item)->model, BlendTargetEntry{Kind, key.version(), key.index()});
        !added) {
        return std::unexpected(std::move(added.error()));
    }
    return Ref::borrow(Py_None);
}

// Each name is both the keyword accepted from Python and the parameter named in errors, through
// Spec.parameters[0].
constexpr const char* kVertexParameter[] = {"vertex"};
constexpr const char* kEdgeParameter[] = {"edge"};
constexpr const char* kProfileParameter[] = {"profile"};
constexpr const char* kFaceParameter[] = {"face"};
// These specs are template arguments by reference, so they need static storage and cannot become
// locals.
constexpr ArgumentSpec kAddVertex{"BlendTarget", "add_vertex", kVertexParameter, 1};
constexpr ArgumentSpec kAddEdge{"BlendTarget", "add_edge", kEdgeParameter, 1};
constexpr ArgumentSpec kAddProfile{"BlendTarget", "add_profile", kProfileParameter, 1};
constexpr ArgumentSpec kAddFace{"BlendTarget", "add_face", kFaceParameter, 1};

PyMethodDef kBlendTargetMethods[] = {
    method<&blend_target_add<vertex_class, kBlendVertexEntry, kAddVertex>>("add_vertex",
                                                                           "add_vertex($self, vertex)\n--\n\n"),
    method<&blend_target_add<edge_class, kBlendEdgeEntry, kAddEdge>>("add_edge", "add_edge($self, edge)\n--\n\n"),
    method<&blend_target_add<profile_class, kBlendProfileEntry, kAddProfile>>("add_profile",
                                                                              "add_profile($self, profile)\n--\n\n"),
    method<&blend_target_add<face_class, kBlendFaceEntry, kAddFace>>("add_face", "add_face($self, face)\n--\n\n"),
    kEndOfMethods,
};

// blend_shape reads the bound arguments by position, 0 for shape, 1 for target and 2 for amount,
// so this order must change together with it.
constexpr const char* kBlendParameters[] = {"shape", "target", "amount"};
// The class name is null because these are module functions, not methods.
constexpr ArgumentSpec kFilletedProfile{nullptr, "filleted_profile", kBlendParameters, 3};
constexpr ArgumentSpec kFilletedFace{nullptr, "filleted_face", kBlendParameters, 3};
constexpr ArgumentSpec kFilletedSolid{nullptr, "filleted_solid", kBlendParameters, 3};
constexpr ArgumentSpec kChamferedProfile{nullptr, "chamfered_profile", kBlendParameters, 3};
constexpr ArgumentSpec kChamferedFace{nullptr, "chamfered_face", kBlendParameters, 3};
constexpr ArgumentSpec kChamferedSolid{nullptr, "chamfered_solid", kBlendParameters, 3};

// The shape only names the model to copy and the entity to hand back; the
// selection alone says what is blended. The target is read, never changed.
template <auto& Class, std::uint64_t Kind, const ArgumentSpec& Spec>
PyResult<Ref> blend_shape(PyObject*, PyObject* args, PyObject* kwargs) {
    using Handle = typename std::remove_reference_t<decltype(Class)>::value_type;
    auto bound = bind_arguments(Spec, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto shape = Class.borrow_argument((*bound)[0], "shape");
    if (!shape) return std::unexpected(std::move(shape.error()));
    auto target = blend_target_class.borrow_argument((*bound)[1], "target");
    if (!target) return std::unexpected(std::move(target.error()));
    auto amount = extract_float((*bound)[2], "amount");
    if (!amount) return std::unexpected(std::move(amount.error()));
    const SharedModel& shared = (*shape)->model;
    // A target that has had nothing added has no model, so it passes this test with any shape and
    // reaches the kernel with an empty list of entries.
    if ((*target)->model && !(*(*target)->model == shared)) {
        return value_error("blend selections must belong to the same model");
    }
    // Kind chooses fillet or chamfer. The amount is not range-checked here; whatever the kernel
    // refuses comes back as a ValueError with its message.
    auto blended = blended_copy(shared, (*target)->entries, Kind, *amount);
    if (!blended) return value_error(blended.error().message());
    // The key was taken from the original model but is used on the blended copy, which relies on
    // the shape keeping its key through copy and blend.
    return built_into_python<Handle>(std::move(*blended), (*shape)->key);
}

}  // namespace

ValueClass<BlendTargetValue> blend_target_class({
    .name = "BlendTarget",
    .module = "tolm.modeling.blend",
    .signature = "()",
    .doc = "A mixed selection of vertices, edges, profiles, and faces from one model.",
    .slots = kBlendTargetSlots,
    .methods = kBlendTargetMethods,
});

// init.cpp picks these rows by index, so the order must match its table and a new function needs a
// row there too; no end marker is needed. Each name also appears in the matching ArgumentSpec, and
// the two should stay the same.
PyMethodDef blend_functions[6] = {
    method<&blend_shape<profile_class, kFilletKind, kFilletedProfile>>(
        "filleted_profile", "filleted_profile(shape, target, amount)\n--\n\n"),
    method<&blend_shape<face_class, kFilletKind, kFilletedFace>>("filleted_face",
                                                                 "filleted_face(shape, target, amount)\n--\n\n"),
    method<&blend_shape<solid_class, kFilletKind, kFilletedSolid>>("filleted_solid",
                                                                   "filleted_solid(shape, target, amount)\n--\n\n"),
    method<&blend_shape<profile_class, kChamferKind, kChamferedProfile>>(
        "chamfered_profile", "chamfered_profile(shape, target, amount)\n--\n\n"),
    method<&blend_shape<face_class, kChamferKind, kChamferedFace>>("chamfered_face",
                                                                   "chamfered_face(shape, target, amount)\n--\n\n"),
    method<&blend_shape<solid_class, kChamferKind, kChamferedSolid>>(
        "chamfered_solid", "chamfered_solid(shape, target, amount)\n--\n\n"),
};

}  // namespace tolm::python
