// The surface classes of tolm (Plane, Cylinder, Sphere, Cone, Torus,
// RuledSurface, SurfaceOfRevolution, NurbsSurface): their class objects,
// surface_to_python, and the Plane conversions the face and profile builders
// use. Each class's table is in its own file beside this one; the curve
// classes are in curves.h.
#pragma once

#include "tolm/bindings/python/class_object.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm::python {

extern ValueClass<Plane> plane_class;
extern ValueClass<Cylinder> cylinder_class;
extern ValueClass<Sphere> sphere_class;
extern ValueClass<Cone> cone_class;
extern ValueClass<Torus> torus_class;
extern ValueClass<RuledSurface> ruled_surface_class;
extern ValueClass<SurfaceOfRevolution> surface_of_revolution_class;
extern ValueClass<NurbsSurface> nurbs_surface_class;

// A new Plane holding the frame; failing to allocate is a fault.
inline Ref plane_into_python(const Frame& frame) { return plane_class.into_python(Plane{frame}); }

// The frame of a Plane argument; errors name the parameter "plane".
inline PyResult<Frame> extract_plane_argument(PyObject* object) {
    auto plane = plane_class.extract(object, "plane");
    if (!plane) return std::unexpected(std::move(plane.error()));
    return plane->frame;
}

// A new object of the surface's kind owning the value, as curve_to_python
// does for curves.
PyResult<Ref> surface_to_python(Surface surface);

}  // namespace tolm::python
