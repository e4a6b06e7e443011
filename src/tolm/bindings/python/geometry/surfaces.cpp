// surface_to_python: a kernel surface into the Python object of its kind. The
// classes themselves are in plane.cpp, cylinder.cpp, sphere.cpp, cone.cpp,
// torus.cpp, ruled_surface.cpp, surface_of_revolution.cpp and nurbs_surface.cpp.
#include "tolm/bindings/python/geometry/surfaces.h"

#include <variant>

#include "tolm/bindings/python/geometry/members.h"

namespace tolm::python {

PyResult<Ref> surface_to_python(Surface surface) {
    struct Visitor {
        PyResult<Ref> operator()(Plane& s) { return new_instance(plane_class, std::move(s)); }
        PyResult<Ref> operator()(Cylinder& s) { return new_instance(cylinder_class, std::move(s)); }
        PyResult<Ref> operator()(Sphere& s) { return new_instance(sphere_class, std::move(s)); }
        PyResult<Ref> operator()(Cone& s) { return new_instance(cone_class, std::move(s)); }
        PyResult<Ref> operator()(Torus& s) { return new_instance(torus_class, std::move(s)); }
        PyResult<Ref> operator()(RuledSurface& s) { return new_instance(ruled_surface_class, std::move(s)); }
        PyResult<Ref> operator()(SurfaceOfRevolution& s) {
            return new_instance(surface_of_revolution_class, std::move(s));
        }
        PyResult<Ref> operator()(NurbsSurface& s) { return new_instance(nurbs_surface_class, std::move(s)); }
    };
    return std::visit(Visitor{}, surface.kind);
}

}  // namespace tolm::python
