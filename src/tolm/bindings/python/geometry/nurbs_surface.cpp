// The Python class NurbsSurface: a rational B-spline surface, made only by the
// system, showing its degrees, domains, knots and weighted control net. The
// surface itself is the kernel's (geometry/dim3/nurbs/surface.h).
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/members.h"
#include "tolm/bindings/python/geometry/surfaces.h"

namespace tolm::python {
namespace {

Ref nurbs_degree_u(const NurbsSurface& surface) { return new_unsigned(surface.degree_u); }
Ref nurbs_degree_v(const NurbsSurface& surface) { return new_unsigned(surface.degree_v); }
Ref nurbs_domain_u(const NurbsSurface& surface) {
    const auto [lo, hi] = surface.u_domain();
    return new_domain(lo, hi);
}
Ref nurbs_domain_v(const NurbsSurface& surface) {
    const auto [lo, hi] = surface.v_domain();
    return new_domain(lo, hi);
}
Ref nurbs_knots_u(const NurbsSurface& surface) { return new_float_list(surface.knots_u.values()); }
Ref nurbs_knots_v(const NurbsSurface& surface) { return new_float_list(surface.knots_v.values()); }

// One list per v index, each holding the nu points of that row.
Ref nurbs_control_points(const NurbsSurface& surface) {
    const ControlNet& net = surface.control_points;
    Ref rows = api_object(PyList_New(0));
    for (std::size_t j = 0; j < net.nv; ++j) {
        Ref row = api_object(PyList_New(0));
        for (std::size_t i = 0; i < net.nu; ++i) {
            if (PyList_Append(row.get(), control_point_tuple(net.point(i, j)).get()) != 0) api_object(nullptr);
        }
        if (PyList_Append(rows.get(), row.get()) != 0) api_object(nullptr);
    }
    return rows;
}

// Each parameter is clamped into its domain; NaN gives a NaN point.
Ref nurbs_point_at(const NurbsSurface& surface, double u, double v) {
    return point_into_python(surface.point_at(u, v));
}
// S_u × S_v divided by its length, with no guard: where the partials are
// parallel or vanish (a collapsed edge of the net) the components are not
// finite.
Ref nurbs_normal_at(const NurbsSurface& surface, double u, double v) {
    const SurfaceDerivatives d = surface.derivatives(u, v);
    const Vector n = d.du.cross(d.dv);
    return vector_into_python(n / n.length());
}
std::string nurbs_text(const NurbsSurface& surface) {
    return "NurbsSurface(degree_u=" + std::to_string(surface.degree_u) +
           ", degree_v=" + std::to_string(surface.degree_v) + ")";
}

constexpr const char* kNurbsSurfaceUV[] = {"u", "v"};
constexpr ArgumentSpec kNurbsSurfacePointAt{"NurbsSurface", "point_at", kNurbsSurfaceUV, 2};
constexpr ArgumentSpec kNurbsSurfaceNormalAt{"NurbsSurface", "normal_at", kNurbsSurfaceUV, 2};

PyMethodDef kNurbsSurfaceMethods[] = {
    method<&evaluation<nurbs_surface_class, kNurbsSurfacePointAt, &nurbs_point_at>>("point_at",
                                                                                    "point_at($self, u, v)\n--\n\n"),
    method<&evaluation<nurbs_surface_class, kNurbsSurfaceNormalAt, &nurbs_normal_at>>("normal_at",
                                                                                      "normal_at($self, u, v)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kNurbsSurfaceGetters[] = {
    getter<&attribute<nurbs_surface_class, &nurbs_degree_u>>("degree_u"),
    getter<&attribute<nurbs_surface_class, &nurbs_degree_v>>("degree_v"),
    getter<&attribute<nurbs_surface_class, &nurbs_domain_u>>("domain_u"),
    getter<&attribute<nurbs_surface_class, &nurbs_domain_v>>("domain_v"),
    getter<&attribute<nurbs_surface_class, &nurbs_knots_u>>("knots_u"),
    getter<&attribute<nurbs_surface_class, &nurbs_knots_v>>("knots_v"),
    getter<&attribute<nurbs_surface_class, &nurbs_control_points>>("control_points"),
    kEndOfGetters,
};

const PyType_Slot kNurbsSurfaceSlots[] = {
    repr_slot<&representation<nurbs_surface_class, &nurbs_text>>(),
};

}  // namespace

ValueClass<NurbsSurface> nurbs_surface_class({
    .name = "NurbsSurface",
    .module = "tolm",
    .slots = kNurbsSurfaceSlots,
    .methods = kNurbsSurfaceMethods,
    .getters = kNurbsSurfaceGetters,
});

}  // namespace tolm::python
