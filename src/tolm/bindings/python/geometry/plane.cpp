// The Python class Plane: a frame seen as a surface, (u, v) along its x and y
// directions; the one surface class Python can construct. extract_plane_argument
// and plane_into_python are in surfaces.h; the frame checks are the kernel's.
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/members.h"
#include "tolm/bindings/python/geometry/surfaces.h"
#include "tolm/bindings/python/geometry/values.h"

namespace tolm::python {
namespace {

constexpr const char* kOriginXNormal[] = {"origin", "x_dir", "normal"};
constexpr ArgumentSpec kPlaneNew{"Plane", "__new__", kOriginXNormal, 3};

PyResult<Ref> plane_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kPlaneNew, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto origin = extract_point_argument((*bound)[0], "origin");
    if (!origin) return std::unexpected(std::move(origin.error()));
    auto x_dir = extract_vector_argument((*bound)[1], "x_dir");
    if (!x_dir) return std::unexpected(std::move(x_dir.error()));
    auto normal = extract_vector_argument((*bound)[2], "normal");
    if (!normal) return std::unexpected(std::move(normal.error()));
    auto frame = Frame::try_from_xz(*origin, *x_dir, *normal);
    if (!frame) return value_error_from(frame.error());
    return plane_class.allocate(type, Plane{*frame});
}

// The planes of the world axes through the origin; each normal is x × y.
PyResult<Ref> plane_xy(PyObject*) { return plane_into_python(Frame::new_(Point{}, {1, 0, 0}, {0, 1, 0})); }
PyResult<Ref> plane_xz(PyObject*) { return plane_into_python(Frame::new_(Point{}, {1, 0, 0}, {0, 0, 1})); }
PyResult<Ref> plane_yz(PyObject*) { return plane_into_python(Frame::new_(Point{}, {0, 1, 0}, {0, 0, 1})); }

Ref plane_origin(const Plane& plane) { return point_into_python(plane.frame.origin); }
Ref plane_x_dir(const Plane& plane) { return vector_into_python(plane.frame.x_dir); }
Ref plane_y_dir(const Plane& plane) { return vector_into_python(plane.frame.y_dir); }
Ref plane_normal(const Plane& plane) { return vector_into_python(plane.frame.z_dir); }
// o + u·X + v·Y.
Ref plane_point_at(const Plane& plane, double u, double v) { return point_into_python(plane.point_at(u, v)); }
// The parameters must convert to floats but do not change the answer.
Ref plane_normal_at(const Plane& plane, double, double) { return vector_into_python(plane.normal_at()); }

constexpr const char* kPlaneUV[] = {"u", "v"};
constexpr const char* kUnusedUV[] = {"_u", "_v"};
constexpr ArgumentSpec kPlanePointAt{"Plane", "point_at", kPlaneUV, 2};
constexpr ArgumentSpec kPlaneNormalAt{"Plane", "normal_at", kUnusedUV, 2};

PyMethodDef kPlaneMethods[] = {
    static_noargs_method<&plane_xy>("xy", "xy()\n--\n\n"),
    static_noargs_method<&plane_xz>("xz", "xz()\n--\n\n"),
    static_noargs_method<&plane_yz>("yz", "yz()\n--\n\n"),
    method<&evaluation<plane_class, kPlanePointAt, &plane_point_at>>("point_at", "point_at($self, u, v)\n--\n\n"),
    method<&evaluation<plane_class, kPlaneNormalAt, &plane_normal_at>>("normal_at", "normal_at($self, _u, _v)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kPlaneGetters[] = {
    getter<&attribute<plane_class, &plane_origin>>("origin"),
    getter<&attribute<plane_class, &plane_x_dir>>("x_dir"),
    getter<&attribute<plane_class, &plane_y_dir>>("y_dir"),
    getter<&attribute<plane_class, &plane_normal>>("normal"),
    kEndOfGetters,
};

const PyType_Slot kPlaneSlots[] = {
    new_slot<&plane_new>(),
    repr_slot<&fixed_representation<plane_class>>(),
};

}  // namespace

ValueClass<Plane> plane_class({
    .name = "Plane",
    .module = "tolm",
    .signature = "(origin, x_dir, normal)",
    .slots = kPlaneSlots,
    .methods = kPlaneMethods,
    .getters = kPlaneGetters,
});

}  // namespace tolm::python
