// The Python class Rigid: rigid motions made by static factories, combined
// and applied to points and vectors; the arithmetic is the kernel's
// (geometry/dim3/frame.h). No constructor, attributes or repr of its own.
#include "tolm/bindings/python/arguments.h"
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/values.h"

namespace tolm::python {
namespace {

// Lets Python build rigid motions, chain or invert them, and move points and vectors with them.
// Calls that take arguments go through bind_arguments first, then borrow or convert the bound
// objects, run one kernel operation and wrap its result; the first step that fails returns its
// error and the rest are skipped. The factories ignore their first parameter, while the other
// methods borrow the motion from self. Method table and class object at the end tie the functions
// to their Python names.
PyResult<Ref> rigid_identity(PyObject*) { return rigid_into_python(Rigid::identity()); }

constexpr const char* kOffset[] = {"offset"};
constexpr ArgumentSpec kTranslation{"Rigid", "translation", kOffset, 1};

// The bound arguments are indexed in the order of the spec's name array, so reordering kOffset or
// its like also means changing the indices used here.
PyResult<Ref> rigid_translation(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kTranslation, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto offset = extract_vector_argument((*bound)[0], "offset");
    if (!offset) return std::unexpected(std::move(offset.error()));
    return rigid_into_python(Rigid::translation_by(*offset));
}

constexpr const char* kAxisAngle[] = {"axis", "angle"};
constexpr ArgumentSpec kRotation{"Rigid", "rotation", kAxisAngle, 2};

// The axis is converted before the angle, so when both are bad the caller sees the axis error.
PyResult<Ref> rigid_rotation(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kRotation, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto axis = extract_axis_argument((*bound)[0]);
    if (!axis) return std::unexpected(std::move(axis.error()));
    auto angle = extract_float((*bound)[1], "angle");
    if (!angle) return std::unexpected(std::move(angle.error()));
    return rigid_into_python(Rigid::rotation_about(*axis, *angle));
}

// `from` is a reserved word in Python, so a call cannot spell it as from=...; passing it by
// position is the plain way.
constexpr const char* kFromTo[] = {"from", "to"};
constexpr ArgumentSpec kBetweenFrames{"Rigid", "between_frames", kFromTo, 2};

// Both frames stay borrowed until the motion is computed. Passing one frame object twice therefore
// holds two borrows of it at once, which works only while borrows are shared.
PyResult<Ref> rigid_between_frames(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kBetweenFrames, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto from = frame_class.borrow_argument((*bound)[0], "from");
    if (!from) return std::unexpected(std::move(from.error()));
    auto to = frame_class.borrow_argument((*bound)[1], "to");
    if (!to) return std::unexpected(std::move(to.error()));
    return rigid_into_python(Rigid::between_frames(**from, **to));
}

constexpr const char* kOther[] = {"other"};
constexpr ArgumentSpec kCompose{"Rigid", "compose", kOther, 1};

// Self acts first: with self a translation by (1, 0, 0) and other a half turn about the Z axis
// through the origin, the point (0, 0, 0) goes to (1, 0, 0) and then to (-1, 0, 0). Swapping the
// two gives (1, 0, 0). As m.compose(m) is possible, both borrows may be of the same object.
PyResult<Ref> rigid_compose(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kCompose, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto first = rigid_class.borrow(self);
    if (!first) return std::unexpected(std::move(first.error()));
    auto second = rigid_class.borrow_argument((*bound)[0], "other");
    if (!second) return std::unexpected(std::move(second.error()));
    return rigid_into_python((*first)->compose(**second));
}

// Takes no arguments, hence no spec and no binding step.
PyResult<Ref> rigid_inverse(PyObject* self) {
    auto motion = rigid_class.borrow(self);
    if (!motion) return std::unexpected(std::move(motion.error()));
    return rigid_into_python((*motion)->inverse());
}

constexpr const char* kValue[] = {"value"};
constexpr ArgumentSpec kApply{"Rigid", "apply", kValue, 1};
constexpr ArgumentSpec kApplyVector{"Rigid", "apply_vector", kValue, 1};

// The caller picks point or vector treatment by the method name; the type of `value` is not used
// to choose between them.
PyResult<Ref> rigid_apply(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kApply, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto motion = rigid_class.borrow(self);
    if (!motion) return std::unexpected(std::move(motion.error()));
    auto point = extract_point_argument((*bound)[0], "value");
    if (!point) return std::unexpected(std::move(point.error()));
    return point_into_python((*motion)->apply(*point));
}

PyResult<Ref> rigid_apply_vector(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kApplyVector, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto motion = rigid_class.borrow(self);
    if (!motion) return std::unexpected(std::move(motion.error()));
    auto vector = extract_vector_argument((*bound)[0], "value");
    if (!vector) return std::unexpected(std::move(vector.error()));
    return vector_into_python((*motion)->apply_vector(*vector));
}

// CPython reads the text before the "--" line as the signature and leaves only what follows as the
// docstring, so compose alone has one. $self marks the bound argument, which the static entries
// lack. The closing entry ends the table and must stay last.
PyMethodDef kRigidMethods[] = {
    static_noargs_method<&rigid_identity>("identity", "identity()\n--\n\n"),
    static_method<&rigid_translation>("translation", "translation(offset)\n--\n\n"),
    static_method<&rigid_rotation>("rotation", "rotation(axis, angle)\n--\n\n"),
    static_method<&rigid_between_frames>("between_frames", "between_frames(from, to)\n--\n\n"),
    method<&rigid_compose>("compose", "compose($self, other)\n--\n\nApplies this motion first and `other` second."),
    noargs_method<&rigid_inverse>("inverse", "inverse($self)\n--\n\n"),
    method<&rigid_apply>("apply", "apply($self, value)\n--\n\n"),
    method<&rigid_apply_vector>("apply_vector", "apply_vector($self, value)\n--\n\n"),
    kEndOfMethods,
};

}  // namespace

// Defined outside the unnamed namespace so that other files can link to it.
ValueClass<Rigid> rigid_class({
    .name = "Rigid",
    .module = "tolm.geometry",
    .doc = "A rigid motion that preserves distances and orientation.",
    .methods = kRigidMethods,
});

}  // namespace tolm::python
