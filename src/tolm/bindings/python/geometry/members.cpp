// The result objects of members.h: integers, float lists, domains and control
// point tuples.
#include "tolm/bindings/python/geometry/members.h"

#include "tolm/bindings/python/geometry/values.h"

namespace tolm::python {
namespace {

// PyTuple_SetItem and PyList_SetItem steal the item, also when they fail.
void set_tuple_item(PyObject* tuple, Py_ssize_t index, Ref item) {
    if (PyTuple_SetItem(tuple, index, item.release()) != 0) api_object(nullptr);
}

}  // namespace

Ref new_unsigned(std::size_t value) { return api_object(PyLong_FromSize_t(value)); }

Ref new_float_list(std::span<const double> values) {
    Ref list = api_object(PyList_New(static_cast<Py_ssize_t>(values.size())));
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), new_float(values[i]).release()) != 0) {
            api_object(nullptr);
        }
    }
    return list;
}

Ref new_domain(double a, double b) {
    const double ends[] = {a, b};
    return new_float_tuple(ends);
}

Ref control_point_tuple(const HomogeneousPoint& point) {
    Ref tuple = api_object(PyTuple_New(2));
    set_tuple_item(tuple.get(), 0, point_into_python(point.projected()));
    set_tuple_item(tuple.get(), 1, new_float(point.w));
    return tuple;
}

}  // namespace tolm::python
