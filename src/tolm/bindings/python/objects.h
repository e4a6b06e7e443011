// New basic Python objects (floats, strings, tuples) for results. The
// interpreter fails to make one only when it is out of memory; that is not a
// user error, so the failure is printed and stops the call as a KernelFault.
#pragma once

#include <span>
#include <string_view>

#include "tolm/bindings/python/ref.h"

namespace tolm::python {

// Takes over a new reference from a C API call that must not fail.
Ref api_object(PyObject* new_reference);

Ref new_float(double value);
Ref new_text(std::string_view text);
// A tuple of floats, in order.
Ref new_float_tuple(std::span<const double> values);

}  // namespace tolm::python
