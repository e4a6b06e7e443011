// New basic Python objects (floats, strings, tuples) for results. The
// interpreter fails to make one only when it is out of memory; that is not a
// user error, so the failure is printed and stops the call as a KernelFault.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tolm/bindings/python/ref.h"

namespace tolm::python {

// Takes over a new reference from a C API call that must not fail.
Ref api_object(PyObject* new_reference);

Ref new_float(double value);
Ref new_text(std::string_view text);
// A tuple of floats, in order.
Ref new_float_tuple(std::span<const double> values);
Ref new_unsigned_int(std::uint64_t value);
Ref new_bool(bool value);
// A list holding the objects, in order.
Ref new_list(std::vector<Ref> items);

}  // namespace tolm::python
