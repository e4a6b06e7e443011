// STEP exchange on the Python side: the exception a STEP error raises, and the
// writing of exported text to a path the caller gives or to a new default file.
// The document is built in exchange/step/export/, the files are made by
// exchange/step/export/output_file.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tolm/bindings/python/arguments.h"
#include "tolm/bindings/python/class_object.h"
#include "tolm/bindings/python/error.h"
#include "tolm/exchange/step/import/driver.h"
#include "tolm/exchange/step/file/errors.h"
#include "tolm/model/handles.h"

namespace tolm::python {

// OSError for a file error, ValueError for every other family; the message is
// the error's whole text, family prefix included. Either exception is made
// with its one message argument, so that str() of it is that text exactly.
PendingError step_error_to_python(const StepError& error);

// Writes the text to `path` (created or truncated), or, when there is none, to
// a new default file in the temporary directory; returns the path written as a
// str: a given path as it was given, not made absolute.
PyResult<Ref> write_step_text(std::string_view text, const PathArgument* path);

// The STEP text of the one solid, its product named `name` when given. A
// refused export raises ValueError with the STEP error's text; a refusal of
// the writer raises ValueError with the writer's own text.
PyResult<std::string> step_text_for_solid(const SolidHandle& solid, const std::optional<std::string>& name);

// write_step, step_to_string, read_step, step_from_string, in the order the
// core module adds them.
extern PyMethodDef step_functions[4];

// What one read produced: its solids and its skipped lines, fixed once made;
// no constructor.
extern ValueClass<StepImportResult> step_import_class;

}  // namespace tolm::python
