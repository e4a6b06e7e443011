// curve_to_python: a kernel curve into the Python object of its kind. The
// classes themselves are in line.cpp, circle.cpp, ellipse.cpp, helix.cpp and
// nurbs_curve.cpp.
#include "tolm/bindings/python/geometry/curves.h"

#include <variant>

#include "tolm/bindings/python/geometry/members.h"

namespace tolm::python {

PyResult<Ref> curve_to_python(Curve curve) {
    struct Visitor {
        PyResult<Ref> operator()(Line& c) { return new_instance(line_class, std::move(c)); }
        PyResult<Ref> operator()(Circle& c) { return new_instance(circle_class, std::move(c)); }
        PyResult<Ref> operator()(Ellipse& c) { return new_instance(ellipse_class, std::move(c)); }
        PyResult<Ref> operator()(Helix& c) { return new_instance(helix_class, std::move(c)); }
        PyResult<Ref> operator()(NurbsCurve& c) { return new_instance(nurbs_curve_class, std::move(c)); }
    };
    return std::visit(Visitor{}, curve.kind);
}

}  // namespace tolm::python
