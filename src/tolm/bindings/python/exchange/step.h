// STEP exchange on the Python side: the exception a STEP error raises, and the
// writing of exported text to a path the caller gives or to a new default file.
// The document is built in exchange/step/export/, the files are made by
// exchange/step/export/output_file.h.
#pragma once

#include <string_view>

#include "tolm/bindings/python/arguments.h"
#include "tolm/bindings/python/error.h"
#include "tolm/exchange/step/part21/errors.h"

namespace tolm::python {

// OSError for a file error, ValueError for every other family; the message is
// the error's whole text, family prefix included. Either exception is made
// with its one message argument, so that str() of it is that text exactly.
PendingError step_error_to_python(const StepError& error);

// Writes the text to `path` (created or truncated), or, when there is none, to
// a new default file in the temporary directory; returns the path written as a
// str: a given path as it was given, not made absolute.
PyResult<Ref> write_step_text(std::string_view text, const PathArgument* path);

}  // namespace tolm::python
