// _to_tcv_json of tolm.core: one edge, profile, face or solid as viewer JSON.
// The records and their writer are exchange/viewer/tcv.h; this is the Python
// entry alone.
#pragma once

#include "tolm/bindings/python/python.h"

namespace tolm::python {

extern PyMethodDef to_tcv_json_function;

}  // namespace tolm::python
