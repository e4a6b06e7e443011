// The `tools` argument of the Booleans of tolm.core.modeling.booleans: one
// Solid (or Face), or a sequence of them, read into a Tools value
// (modeling/tools.h). Both readers try the single object first, then the
// sequence; when both fail, the TypeError names the argument and carries the
// failure of each attempt in one text:
//
//   argument 'tools': failed to extract enum Tools ('One | Many')
//   - variant One (One): TypeError: failed to extract field Tools::One.0, caused by TypeError: 'int' object ...
//   - variant Many (Many): TypeError: failed to extract field Tools::Many.0, caused by TypeError: ...
//
// The length a sequence reports only sizes the first buffer, and then no more
// than kMaxReservedTools: a __len__ that lies, or raises, changes nothing but
// that buffer; the items are whatever iterating the object gives.
#pragma once

#include <cstddef>

#include "tolm/bindings/python/error.h"
#include "tolm/model/handles.h"
#include "tolm/modeling/tools.h"

namespace tolm::python {

inline constexpr std::size_t kMaxReservedTools = 1024;

// For fuse, cut and intersect: Solid objects. The handles are copies (each a
// new reference to its shared model); the objects are not kept borrowed.
PyResult<Tools<SolidHandle>> extract_solid_tools(PyObject* value);
// For the face Booleans: Face objects, in the same way.
PyResult<Tools<FaceHandle>> extract_face_tools(PyObject* value);

// The TypeError raised when both attempts failed, without the argument
// prefix: `one` and `many` are the errors of the two attempts (each the
// "failed to extract field" error with its cause), which become its text.
PendingError tools_extraction_error(PendingError one, PendingError many);

}  // namespace tolm::python
