// The value classes of tolm.geometry (Point2, Vector2, Point, Vector, Axis,
// Frame, Rigid): their class objects, the conversions of kernel values into
// them and the by-value extraction of arguments. Each class's table is in its
// own file beside this one.
#pragma once

#include "tolm/bindings/python/class_object.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/point.h"

namespace tolm::python {

extern ValueClass<Point2> point2_class;
extern ValueClass<Vector2> vector2_class;
extern ValueClass<Point> point_class;
extern ValueClass<Vector> vector_class;
extern ValueClass<Axis> axis_class;
extern ValueClass<Frame> frame_class;
extern ValueClass<Rigid> rigid_class;

inline Ref point_into_python(const Point& point) { return point_class.into_python(point); }
inline Ref vector_into_python(const Vector& vector) { return vector_class.into_python(vector); }
inline Ref axis_into_python(const Axis& axis) { return axis_class.into_python(axis); }
inline Ref frame_into_python(const Frame& frame) { return frame_class.into_python(frame); }
inline Ref rigid_into_python(const Rigid& motion) { return rigid_class.into_python(motion); }

// Copies of Point, Vector and Axis arguments; errors name the parameter.
inline PyResult<Point> extract_point_argument(PyObject* object, const char* parameter) {
    return point_class.extract(object, parameter);
}
inline PyResult<Vector> extract_vector_argument(PyObject* object, const char* parameter) {
    return vector_class.extract(object, parameter);
}
inline PyResult<Axis> extract_axis_argument(PyObject* object) { return axis_class.extract(object, "axis"); }

}  // namespace tolm::python
