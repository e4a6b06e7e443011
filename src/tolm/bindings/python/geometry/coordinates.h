// The bodies shared by the four coordinate classes (Point2, Vector2, Point,
// Vector): construction from x, y(, z), one getter per coordinate, as_tuple
// and the repr. Each class's own table is in its file (point.cpp, ...).
#pragma once

#include <array>
#include <string>

#include "tolm/bindings/python/arguments.h"
#include "tolm/bindings/python/class_object.h"
#include "tolm/bindings/python/objects.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/text/number.h"

namespace tolm::python {

// These overloads fix the order x, y, z that the names, the getters, the tuple and the repr rely
// on.
constexpr std::array<double, 2> coordinates(const Point2& p) { return {p.x, p.y}; }
constexpr std::array<double, 2> coordinates(const Vector2& v) { return {v.x, v.y}; }
constexpr std::array<double, 3> coordinates(const Point& p) { return {p.x, p.y, p.z}; }
constexpr std::array<double, 3> coordinates(const Vector& v) { return {v.x, v.y, v.z}; }

// Taken from the array the matching overload returns, so Point2 gives 2 and Vector gives 3 with no
// separate table to maintain.
template <class Value>
inline constexpr std::size_t kDimension = coordinates(Value{}).size();

// Two-dimensional classes use only the first two names.
inline constexpr const char* kCoordinateNames[] = {"x", "y", "z"};

// For an auto& parameter decltype yields a reference type, which has to be stripped before
// value_type can be named.
template <auto& Class>
using ValueOf = typename std::remove_reference_t<decltype(Class)>::value_type;

template <auto& Class>
PyResult<Ref> coordinates_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    using Value = ValueOf<Class>;
    constexpr std::size_t n = kDimension<Value>;
    // Passing n twice makes every coordinate required: Point2 takes x and y, Point takes x, y and
    // z.
    const ArgumentSpec spec{Class.name(), "__new__", std::span(kCoordinateNames, n), n};
    auto bound = bind_arguments(spec, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    // Left uninitialised because the loop either fills every slot or returns before any is read.
    std::array<double, n> xyz;
    for (std::size_t i = 0; i < n; ++i) {
        auto value = extract_float((*bound)[i], kCoordinateNames[i]);
        if (!value) return std::unexpected(std::move(value.error()));
        xyz[i] = *value;
    }
    Value value;
    // The choice has to be made at compile time, since xyz has no third element when n is 2.
    if constexpr (n == 2) {
        value = Value{xyz[0], xyz[1]};
    } else {
        value = Value{xyz[0], xyz[1], xyz[2]};
    }
    // type is the class Python was asked to construct, which can be a subclass, so it is handed
    // on.
    return Class.allocate(type, value);
}

// Index must be below the dimension, as the array access is not range checked; 2 is valid for
// Point but not for Point2.
template <auto& Class, std::size_t Index>
PyResult<Ref> coordinate(PyObject* self) {
    auto value = Class.borrow(self);
    if (!value) return std::unexpected(std::move(value.error()));
    return new_float(coordinates(**value)[Index]);
}

template <auto& Class>
PyResult<Ref> coordinates_as_tuple(PyObject* self) {
    auto value = Class.borrow(self);
    if (!value) return std::unexpected(std::move(value.error()));
    return new_float_tuple(coordinates(**value));
}

// "Point(1, 2.5, -0)": the class name and the coordinates in the plain form.
template <auto& Class>
PyResult<Ref> coordinates_repr(PyObject* self) {
    // The printed name comes from the class object, so an instance of a Python subclass still
    // shows the base name.
    auto value = Class.borrow(self);
    if (!value) return std::unexpected(std::move(value.error()));
    std::string text = Class.name();
    text += '(';
    const auto xyz = coordinates(**value);
    for (std::size_t i = 0; i < xyz.size(); ++i) {
        if (i > 0) text += ", ";
        text += text::plain(xyz[i]);
    }
    text += ')';
    return new_text(text);
}

}  // namespace tolm::python
