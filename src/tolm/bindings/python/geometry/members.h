// The body shapes shared by the curve and surface classes: a read-only
// attribute, an evaluation at one or two float parameters and a repr, each
// under a shared borrow of self, plus the result objects they hand out. The
// classes' tables are in their own files (line.cpp, plane.cpp, ...).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "tolm/bindings/python/arguments.h"
#include "tolm/bindings/python/class_object.h"
#include "tolm/bindings/python/geometry/values.h"
#include "tolm/bindings/python/objects.h"
#include "tolm/geometry/dim3/nurbs/points.h"

namespace tolm::python {

// A result that cannot fail (a point, a float) or one that can (a curve).
inline PyResult<Ref> as_result(Ref object) { return object; }
inline PyResult<Ref> as_result(PyResult<Ref> object) { return object; }

// An attribute: `Read` turns the borrowed value into the new object.
template <auto& Class, auto Read>
PyResult<Ref> attribute(PyObject* self) {
    auto value = Class.borrow(self);
    if (!value) return std::unexpected(std::move(value.error()));
    return as_result(Read(**value));
}

// A method of float parameters only (point_at, normal_at): binds them, borrows
// self, converts each parameter in order and hands the floats to `Evaluate`.
template <auto& Class, const ArgumentSpec& Spec, auto Evaluate>
PyResult<Ref> evaluation(PyObject* self, PyObject* args, PyObject* kwargs) {
    constexpr std::size_t n = Spec.parameters.size();
    auto bound = bind_arguments(Spec, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto value = Class.borrow(self);
    if (!value) return std::unexpected(std::move(value.error()));
    std::array<double, n> parameters;
    for (std::size_t i = 0; i < n; ++i) {
        auto parameter = extract_float((*bound)[i], Spec.parameters[i]);
        if (!parameter) return std::unexpected(std::move(parameter.error()));
        parameters[i] = *parameter;
    }
    if constexpr (n == 1) {
        return as_result(Evaluate(**value, parameters[0]));
    } else {
        return as_result(Evaluate(**value, parameters[0], parameters[1]));
    }
}

// The repr: `Text` writes the borrowed value.
template <auto& Class, auto Text>
PyResult<Ref> representation(PyObject* self) {
    auto value = Class.borrow(self);
    if (!value) return std::unexpected(std::move(value.error()));
    return new_text(Text(**value));
}

// A repr without values: "Line()".
template <auto& Class>
PyResult<Ref> fixed_representation(PyObject* self) {
    auto value = Class.borrow(self);
    if (!value) return std::unexpected(std::move(value.error()));
    return new_text(std::string(Class.name()) + "()");
}

// The attributes of the surfaces placed by a frame with Z along their axis
// (Cylinder, Sphere, Cone, Torus): origin, x_dir and axis; they show no y_dir.
template <class Value>
Ref frame_origin(const Value& surface) {
    return point_into_python(surface.frame.origin);
}
template <class Value>
Ref frame_x_dir(const Value& surface) {
    return vector_into_python(surface.frame.x_dir);
}
template <class Value>
Ref frame_axis(const Value& surface) {
    return vector_into_python(surface.frame.z_dir);
}

// ---- result objects ----------------------------------------------------------

// A new instance of the class holding a kernel value handed to Python: a class
// object that cannot be made is a fault, a failed allocation the error it left.
template <class Value>
PyResult<Ref> new_instance(ValueClass<Value>& cls, Value value) {
    return cls.allocate(cls.type_object_or_fault(), std::move(value));
}

Ref new_unsigned(std::size_t value);
// A new list of floats, in order.
Ref new_float_list(std::span<const double> values);
// (a, b) as a tuple of two floats: a parameter domain.
Ref new_domain(double a, double b);
// (Point(x·w / w, y·w / w, z·w / w), w): a control point and its weight.
Ref control_point_tuple(const HomogeneousPoint& point);

}  // namespace tolm::python
