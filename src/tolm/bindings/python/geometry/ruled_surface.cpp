// The Python class RuledSurface: a curve moved along a direction, u the
// curve's parameter and v the fraction of the direction; made only by the
// system. Points and normals are the kernel's (geometry/dim3/surface_swept.h).
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/curves.h"
#include "tolm/bindings/python/geometry/members.h"
#include "tolm/bindings/python/geometry/surfaces.h"

namespace tolm::python {
namespace {

PyResult<Ref> ruled_curve(const RuledSurface& surface) { return curve_to_python(surface.curve); }
Ref ruled_direction(const RuledSurface& surface) { return vector_into_python(surface.direction); }
// C(u) + v·D.
Ref ruled_point_at(const RuledSurface& surface, double u, double v) {
    return point_into_python(surface.point_at(u, v));
}
// normalise(C′(u) × D), or (0, 0, 1) where that product vanishes; the same
// for every v.
Ref ruled_normal_at(const RuledSurface& surface, double u, double v) {
    return vector_into_python(surface.normal_at(u, v));
}

constexpr const char* kRuledSurfaceUV[] = {"u", "v"};
constexpr ArgumentSpec kRuledSurfacePointAt{"RuledSurface", "point_at", kRuledSurfaceUV, 2};
constexpr ArgumentSpec kRuledSurfaceNormalAt{"RuledSurface", "normal_at", kRuledSurfaceUV, 2};

PyMethodDef kRuledSurfaceMethods[] = {
    method<&evaluation<ruled_surface_class, kRuledSurfacePointAt, &ruled_point_at>>("point_at",
                                                                                    "point_at($self, u, v)\n--\n\n"),
    method<&evaluation<ruled_surface_class, kRuledSurfaceNormalAt, &ruled_normal_at>>("normal_at",
                                                                                      "normal_at($self, u, v)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kRuledSurfaceGetters[] = {
    getter<&attribute<ruled_surface_class, &ruled_curve>>("curve"),
    getter<&attribute<ruled_surface_class, &ruled_direction>>("direction"),
    kEndOfGetters,
};

const PyType_Slot kRuledSurfaceSlots[] = {
    repr_slot<&fixed_representation<ruled_surface_class>>(),
};

}  // namespace

ValueClass<RuledSurface> ruled_surface_class({
    .name = "RuledSurface",
    .module = "tolm",
    .slots = kRuledSurfaceSlots,
    .methods = kRuledSurfaceMethods,
    .getters = kRuledSurfaceGetters,
});

}  // namespace tolm::python
