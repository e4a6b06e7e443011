// The curve classes of tolm (Line, Circle, Ellipse, Helix, NurbsCurve): their
// class objects and curve_to_python, which hands a kernel curve to Python as an
// object of its kind. Each class's table is in its own file beside this one;
// the surface classes are in surfaces.h.
#pragma once

#include "tolm/bindings/python/class_object.h"
#include "tolm/geometry/dim3/curve.h"

namespace tolm::python {

extern ValueClass<Line> line_class;
extern ValueClass<Circle> circle_class;
extern ValueClass<Ellipse> ellipse_class;
extern ValueClass<Helix> helix_class;
extern ValueClass<NurbsCurve> nurbs_curve_class;

// A new object of the curve's kind owning the value. A class object that
// cannot be made is a fault; an allocation that fails is the error it left.
PyResult<Ref> curve_to_python(Curve curve);

}  // namespace tolm::python
