// The contents of tolm.core.measurement, in the order of registration, for the
// module table of init.cpp: the MeasuredProperties class (measured_properties.cpp)
// and the five measuring functions (measurement.cpp). The measuring itself is
// src/tolm/measure/.
#pragma once

#include "tolm/bindings/python/class_object.h"
#include "tolm/measure/records.h"

namespace tolm::python {

extern ValueClass<MeasuredProperties> measured_properties_class;

// edge_properties, profile_properties, face_properties, sheet_properties,
// solid_properties.
extern PyMethodDef measurement_functions[5];

}  // namespace tolm::python
