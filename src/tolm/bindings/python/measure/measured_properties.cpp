// The Python class MeasuredProperties: the amount, centroid and inertia of one
// measurement, read-only. Instances come only from the measuring functions of
// measurement.cpp; the class has no constructor.
#include <vector>

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/values.h"
#include "tolm/bindings/python/measure/measurement.h"
#include "tolm/bindings/python/objects.h"

namespace tolm::python {
namespace {

PyResult<Ref> properties_amount(PyObject* self) {
    auto properties = measured_properties_class.borrow(self);
    if (!properties) return std::unexpected(std::move(properties.error()));
    return new_float((*properties)->amount);
}

// A new Point at each read, so a caller cannot share one result's centroid.
PyResult<Ref> properties_centroid(PyObject* self) {
    auto properties = measured_properties_class.borrow(self);
    if (!properties) return std::unexpected(std::move(properties.error()));
    return point_into_python((*properties)->centroid);
}

// A new list at each read: changing it leaves the record as it was.
PyResult<Ref> properties_inertia(PyObject* self) {
    auto properties = measured_properties_class.borrow(self);
    if (!properties) return std::unexpected(std::move(properties.error()));
    std::vector<Ref> entries;
    entries.reserve((*properties)->inertia.size());
    for (double entry : (*properties)->inertia) entries.push_back(new_float(entry));
    return new_list(std::move(entries));
}

PyGetSetDef kMeasuredPropertiesGetters[] = {
    getter<&properties_amount>("amount"),
    getter<&properties_centroid>("centroid"),
    getter<&properties_inertia>("inertia"),
    kEndOfGetters,
};

}  // namespace

ValueClass<MeasuredProperties> measured_properties_class({
    .name = "MeasuredProperties",
    .module = "tolm",
    .getters = kMeasuredPropertiesGetters,
});

}  // namespace tolm::python
