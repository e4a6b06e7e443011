// The Python class NurbsCurve: a rational B-spline curve, made only by the
// system, showing its degree, domain, knots and weighted control points. The
// curve itself is the kernel's (geometry/dim3/nurbs/curve.h).
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/curves.h"
#include "tolm/bindings/python/geometry/members.h"
#include "tolm/bindings/python/geometry/values.h"
#include "tolm/text/number.h"

namespace tolm::python {
namespace {

Ref nurbs_curve_degree(const NurbsCurve& curve) { return new_unsigned(curve.degree); }
Ref nurbs_curve_domain(const NurbsCurve& curve) {
    const auto [lo, hi] = curve.domain();
    return new_domain(lo, hi);
}
Ref nurbs_curve_knots(const NurbsCurve& curve) { return new_float_list(curve.knots.values()); }
Ref nurbs_curve_control_points(const NurbsCurve& curve) {
    Ref list = api_object(PyList_New(0));
    for (const HomogeneousPoint& point : curve.control_points) {
        if (PyList_Append(list.get(), control_point_tuple(point).get()) != 0) api_object(nullptr);
    }
    return list;
}
// The parameter is clamped into the domain; NaN gives a NaN point.
Ref nurbs_curve_point_at(const NurbsCurve& curve, double u) { return point_into_python(curve.point_at(u)); }
std::string nurbs_curve_text(const NurbsCurve& curve) {
    return "NurbsCurve(degree=" + std::to_string(curve.degree) + ")";
}

constexpr const char* kU[] = {"u"};
constexpr ArgumentSpec kNurbsCurvePointAt{"NurbsCurve", "point_at", kU, 1};

PyMethodDef kNurbsCurveMethods[] = {
    method<&evaluation<nurbs_curve_class, kNurbsCurvePointAt, &nurbs_curve_point_at>>("point_at",
                                                                                      "point_at($self, u)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kNurbsCurveGetters[] = {
    getter<&attribute<nurbs_curve_class, &nurbs_curve_degree>>("degree"),
    getter<&attribute<nurbs_curve_class, &nurbs_curve_domain>>("domain"),
    getter<&attribute<nurbs_curve_class, &nurbs_curve_knots>>("knots"),
    getter<&attribute<nurbs_curve_class, &nurbs_curve_control_points>>("control_points"),
    kEndOfGetters,
};

const PyType_Slot kNurbsCurveSlots[] = {
    repr_slot<&representation<nurbs_curve_class, &nurbs_curve_text>>(),
};

}  // namespace

ValueClass<NurbsCurve> nurbs_curve_class({
    .name = "NurbsCurve",
    .module = "tolm",
    .slots = kNurbsCurveSlots,
    .methods = kNurbsCurveMethods,
    .getters = kNurbsCurveGetters,
});

}  // namespace tolm::python
