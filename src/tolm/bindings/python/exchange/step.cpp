#include "tolm/bindings/python/exchange/step.h"

#include <string>

#include "tolm/exchange/step/export/output_file.h"

namespace tolm::python {
namespace {

// A str of bytes in the file-system encoding: a path's undecodable bytes come
// back as the surrogates os.fsdecode would give them.
PyResult<Ref> decoded_path_text(const std::string& bytes) {
    Ref text = Ref::steal(PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
    if (!text) return fetched_error();
    return text;
}

}  // namespace

PendingError step_error_to_python(const StepError& error) {
    if (!error.is<StepError::Io>()) return PendingError::of_type(PyExc_ValueError, error.message());
    // The message holds the path's own bytes.
    auto message = decoded_path_text(error.message());
    if (!message) return std::move(message.error());
    Ref exception = Ref::steal(PyObject_CallFunctionObjArgs(PyExc_OSError, message->get(), nullptr));
    if (!exception) return PendingError::fetch();
    return PendingError::of_object(std::move(exception));
}

PyResult<Ref> write_step_text(std::string_view text, const PathArgument* path) {
    if (path != nullptr) {
        auto written = write_step_file(path->native, text);
        if (!written) return std::unexpected(step_error_to_python(StepError(std::move(written.error()))));
        return Ref::borrow(path->text.get());
    }
    auto written = write_default_step_file(text);
    if (!written) return std::unexpected(step_error_to_python(StepError(std::move(written.error()))));
    return decoded_path_text(written->native());
}

}  // namespace tolm::python
