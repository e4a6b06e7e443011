// The Python class Axis: a directed line (origin, unit direction) that places
// revolutions, helices and rotations. Frames are in frame.cpp, the point and
// vector classes it hands out in point.cpp and vector.cpp.
#include "tolm/bindings/python/arguments.h"
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/values.h"

namespace tolm::python {
namespace {

// Below this squared length a direction gives no line to project on.
constexpr double kNoLineLengthSquared = 1e-18;

// Every constructor divides by the length without a test: a zero direction
// is not refused and gives NaN components, which the operations that take
// the axis deal with.
// Very long or very short directions are scaled first, so they stay unit.
Axis normalised_axis(Point origin, Vector direction) { return Axis{origin, unit_vector(direction)}; }

constexpr const char* kOriginDirection[] = {"origin", "direction"};
constexpr ArgumentSpec kAxisNew{"Axis", "__new__", kOriginDirection, 2};

PyResult<Ref> axis_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kAxisNew, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto origin = extract_point_argument((*bound)[0], "origin");
    if (!origin) return std::unexpected(std::move(origin.error()));
    auto direction = extract_vector_argument((*bound)[1], "direction");
    if (!direction) return std::unexpected(std::move(direction.error()));
    return axis_class.allocate(type, normalised_axis(*origin, *direction));
}

constexpr const char* kStartEnd[] = {"start", "end"};
constexpr ArgumentSpec kFromPoints{"Axis", "from_points", kStartEnd, 2};

PyResult<Ref> axis_from_points(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kFromPoints, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto start = extract_point_argument((*bound)[0], "start");
    if (!start) return std::unexpected(std::move(start.error()));
    auto end = extract_point_argument((*bound)[1], "end");
    if (!end) return std::unexpected(std::move(end.error()));
    return axis_into_python(normalised_axis(*start, *end - *start));
}

constexpr const char* kPointToProject[] = {"point_to_project"};
constexpr ArgumentSpec kProject{"Axis", "project", kPointToProject, 1};

PyResult<Ref> axis_project(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kProject, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto axis = axis_class.borrow(self);
    if (!axis) return std::unexpected(std::move(axis.error()));
    auto point = extract_point_argument((*bound)[0], "point_to_project");
    if (!point) return std::unexpected(std::move(point.error()));

    const Point o = (*axis)->origin;
    const Vector d = (*axis)->direction;
    const double length_squared = d.length_squared();
    if (length_squared < kNoLineLengthSquared) return point_into_python(o);
    // Dividing by |d|² keeps the foot right for a direction of any length.
    const double t = (*point - o).dot(d) / length_squared;
    return point_into_python(o + d * t);
}

PyResult<Ref> axis_origin(PyObject* self) {
    auto axis = axis_class.borrow(self);
    if (!axis) return std::unexpected(std::move(axis.error()));
    return point_into_python((*axis)->origin);
}

PyResult<Ref> axis_direction(PyObject* self) {
    auto axis = axis_class.borrow(self);
    if (!axis) return std::unexpected(std::move(axis.error()));
    return vector_into_python((*axis)->direction);
}

PyMethodDef kAxisMethods[] = {
    static_method<&axis_from_points>("from_points", "from_points(start, end)\n--\n\n"),
    method<&axis_project>("project", "project($self, point_to_project)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kAxisGetters[] = {
    getter<&axis_origin>("origin"),
    getter<&axis_direction>("direction"),
    kEndOfGetters,
};

const PyType_Slot kAxisSlots[] = {
    new_slot<&axis_new>(),
};

}  // namespace

ValueClass<Axis> axis_class({
    .name = "Axis",
    .module = "tolm.geometry",
    .signature = "(origin, direction)",
    .doc = "A directed three-dimensional line used to place and orient geometry.",
    .slots = kAxisSlots,
    .methods = kAxisMethods,
    .getters = kAxisGetters,
});

}  // namespace tolm::python
