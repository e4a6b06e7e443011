// The Python class Frame: an orthonormal placement built only through the
// kernel's checking constructors (geometry/dim3/frame.h), placing and locating
// points. Axes are in axis.cpp, rigid motions in rigid.cpp.
#include "tolm/bindings/python/arguments.h"
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/values.h"

namespace tolm::python {
namespace {

using CheckedConstructor = std::expected<Frame, FrameError> (*)(Point, Vector, Vector);

// The body of every constructor from an origin and two directions: binds the
// three parameters, copies them and turns a FrameError into its ValueError.
PyResult<Frame> checked_frame(const ArgumentSpec& spec, CheckedConstructor construct, PyObject* args,
                              PyObject* kwargs) {
    auto bound = bind_arguments(spec, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    // Parameter names come from the spec, so an error in from_xz can name z_dir where from_xy
    // would name y_dir. Conversion stops at the first bad argument, in parameter order.
    auto origin = extract_point_argument((*bound)[0], spec.parameters[0]);
    if (!origin) return std::unexpected(std::move(origin.error()));
    auto first = extract_vector_argument((*bound)[1], spec.parameters[1]);
    if (!first) return std::unexpected(std::move(first.error()));
    auto second = extract_vector_argument((*bound)[2], spec.parameters[2]);
    if (!second) return std::unexpected(std::move(second.error()));
    // What the two directions mean depends on the constructor passed in: x and y for try_new, x
    // and z for try_from_xz, y and z for try_from_yz. The spec has to list its names in that same
    // order.
    auto frame = construct(*origin, *first, *second);
    if (!frame) return value_error_from(frame.error());
    return *frame;
}

constexpr const char* kXy[] = {"origin", "x_dir", "y_dir"};
constexpr const char* kXz[] = {"origin", "x_dir", "z_dir"};
constexpr const char* kYz[] = {"origin", "y_dir", "z_dir"};
// The constructor and from_xy share their parameters and kernel function; separate specs let each
// carry its own method name.
constexpr ArgumentSpec kFrameNew{"Frame", "__new__", kXy, 3};
constexpr ArgumentSpec kFromXy{"Frame", "from_xy", kXy, 3};
constexpr ArgumentSpec kFromXz{"Frame", "from_xz", kXz, 3};
constexpr ArgumentSpec kFromYz{"Frame", "from_yz", kYz, 3};

PyResult<Ref> frame_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    auto frame = checked_frame(kFrameNew, &Frame::try_new, args, kwargs);
    if (!frame) return std::unexpected(std::move(frame.error()));
    // Allocating with the requested type lets a Python subclass of Frame get an instance of its
    // own class.
    return frame_class.allocate(type, *frame);
}

// Spec and Construct are template arguments because a Python method table holds plain function
// pointers with no room for extra data. Each pair produces its own function, and the two must
// belong together: kFromXz with try_from_xz, for example.
template <const ArgumentSpec& Spec, CheckedConstructor Construct>
PyResult<Ref> frame_from(PyObject*, PyObject* args, PyObject* kwargs) {
    auto frame = checked_frame(Spec, Construct, args, kwargs);
    if (!frame) return std::unexpected(std::move(frame.error()));
    // Static methods receive no class, so a call made through a subclass has no way to produce
    // that subclass here.
    return frame_into_python(*frame);
}

// Takes no input that could fail a check, so it skips checked_frame.
PyResult<Ref> frame_xyz(PyObject*) { return frame_into_python(Frame::world()); }

constexpr const char* kCoordinates[] = {"coordinates"};
constexpr ArgumentSpec kFramePointAt{"Frame", "point_at", kCoordinates, 1};

// The three numbers are lengths along the frame's own directions, so they are read as a Vector
// rather than as a Point in world space. frame_coordinates_of answers the opposite question.
PyResult<Ref> frame_point_at(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kFramePointAt, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto frame = frame_class.borrow(self);
    if (!frame) return std::unexpected(std::move(frame.error()));
    auto c = extract_vector_argument((*bound)[0], "coordinates");
    if (!c) return std::unexpected(std::move(c.error()));
    return point_into_python((*frame)->point_at(c->x, c->y, c->z));
}

constexpr const char* kPointToLocate[] = {"point_to_locate"};
constexpr ArgumentSpec kCoordinatesOf{"Frame", "coordinates_of", kPointToLocate, 1};

PyResult<Ref> frame_coordinates_of(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kCoordinatesOf, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto frame = frame_class.borrow(self);
    if (!frame) return std::unexpected(std::move(frame.error()));
    auto point = extract_point_argument((*bound)[0], "point_to_locate");
    if (!point) return std::unexpected(std::move(point.error()));
    // Working from the origin makes the result relative to the frame; the origin itself gives (0,
    // 0, 0).
    const Vector h = *point - (*frame)->origin;
    // Plain dot products give the coordinates only because the directions are unit length and
    // mutually perpendicular; an x_dir of length 2 would double the first one. With origin (1, 0,
    // 0), x_dir (0, 1, 0), y_dir (-1, 0, 0) and z_dir (0, 0, 1), the point (1, 5, 2) has h = (0,
    // 5, 2) and gives (5, 0, 2).
    return vector_into_python(Vector{h.dot((*frame)->x_dir), h.dot((*frame)->y_dir), h.dot((*frame)->z_dir)});
}

PyResult<Ref> frame_origin_point(PyObject* self) {
    auto frame = frame_class.borrow(self);
    if (!frame) return std::unexpected(std::move(frame.error()));
    return point_into_python((*frame)->origin);
}

// The member pointer is chosen at compile time, so one body serves the x_dir, y_dir and z_dir
// getters.
template <Vector Frame::*Direction>
PyResult<Ref> frame_direction(PyObject* self) {
    auto frame = frame_class.borrow(self);
    if (!frame) return std::unexpected(std::move(frame.error()));
    return vector_into_python((**frame).*Direction);
}

// The axis through the origin along one of the frame's directions, as stored.
template <Vector Frame::*Direction>
PyResult<Ref> frame_axis_along(PyObject* self) {
    auto frame = frame_class.borrow(self);
    if (!frame) return std::unexpected(std::move(frame.error()));
    // Filled in directly, without the scaling the Python Axis constructor applies, because a
    // frame's directions are already unit length.
    return axis_into_python(Axis{(*frame)->origin, (**frame).*Direction});
}

// CPython reads this table up to the end marker, so new entries go above it.
PyMethodDef kFrameMethods[] = {
    static_noargs_method<&frame_xyz>("xyz", "xyz()\n--\n\n"),
    static_method<&frame_from<kFromXy, &Frame::try_new>>("from_xy", "from_xy(origin, x_dir, y_dir)\n--\n\n"),
    static_method<&frame_from<kFromXz, &Frame::try_from_xz>>("from_xz", "from_xz(origin, x_dir, z_dir)\n--\n\n"),
    static_method<&frame_from<kFromYz, &Frame::try_from_yz>>("from_yz", "from_yz(origin, y_dir, z_dir)\n--\n\n"),
    method<&frame_point_at>("point_at", "point_at($self, coordinates)\n--\n\n"),
    method<&frame_coordinates_of>("coordinates_of", "coordinates_of($self, point_to_locate)\n--\n\n"),
    kEndOfMethods,
};

// The _dir getters return a bare Vector, while the _axis getters return an Axis that also carries
// the frame's origin.
PyGetSetDef kFrameGetters[] = {
    getter<&frame_origin_point>("origin"),
    getter<&frame_direction<&Frame::x_dir>>("x_dir"),
    getter<&frame_direction<&Frame::y_dir>>("y_dir"),
    getter<&frame_direction<&Frame::z_dir>>("z_dir"),
    getter<&frame_axis_along<&Frame::x_dir>>("x_axis"),
    getter<&frame_axis_along<&Frame::y_dir>>("y_axis"),
    getter<&frame_axis_along<&Frame::z_dir>>("z_axis"),
    kEndOfGetters,
};

// Unlike the two tables above, this one has no end marker.
const PyType_Slot kFrameSlots[] = {
    new_slot<&frame_new>(),
};

}  // namespace

// The signature here is display text; binding uses the names in kXy, so the two have to be changed
// together.
ValueClass<Frame> frame_class({
    .name = "Frame",
    .module = "tolm.geometry",
    .signature = "(origin, x_dir, y_dir)",
    .doc = "An orthonormal three-dimensional placement frame.",
    .slots = kFrameSlots,
    .methods = kFrameMethods,
    .getters = kFrameGetters,
});

}  // namespace tolm::python
