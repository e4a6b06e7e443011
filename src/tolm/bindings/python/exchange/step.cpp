#include "tolm/bindings/python/exchange/step.h"

#include <string>

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/objects.h"
#include "tolm/bindings/python/topology/classes.h"
#include "tolm/exchange/step/export/faces.h"
#include "tolm/exchange/step/export/output_file.h"
#include "tolm/exchange/step/part21/write.h"

namespace tolm::python {
namespace {

// A str of bytes in the file-system encoding: a path's undecodable bytes come
// back as the surrogates os.fsdecode would give them.
PyResult<Ref> decoded_path_text(const std::string& bytes) {
    Ref text = Ref::steal(PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
    if (!text) return fetched_error();
    return text;
}

PyResult<std::optional<std::string>> extract_optional_name(PyObject* object) {
    if (is_absent(object)) return std::optional<std::string>();
    auto name = extract_str(object, "name");
    if (!name) return std::unexpected(std::move(name.error()));
    return std::optional<std::string>(std::move(*name));
}

constexpr const char* kWriteStepParameters[] = {"solid", "path", "name"};
constexpr ArgumentSpec kWriteStep{nullptr, "write_step", kWriteStepParameters, 1};

// The text is built before any file is touched or any default number drawn,
// so a refused export leaves the disk and the counter as they were.
PyResult<Ref> write_step(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kWriteStep, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto solid = solid_class.borrow_argument((*bound)[0], "solid");
    if (!solid) return std::unexpected(std::move(solid.error()));
    std::optional<PathArgument> path;
    if (!is_absent((*bound)[1])) {
        auto given = extract_path((*bound)[1], "path");
        if (!given) return std::unexpected(std::move(given.error()));
        path.emplace(std::move(*given));
    }
    auto name = extract_optional_name((*bound)[2]);
    if (!name) return std::unexpected(std::move(name.error()));
    auto text = step_text_for_solid(**solid, *name);
    if (!text) return std::unexpected(std::move(text.error()));
    return write_step_text(*text, path ? &*path : nullptr);
}

constexpr const char* kStepToStringParameters[] = {"solid", "name"};
constexpr ArgumentSpec kStepToString{nullptr, "step_to_string", kStepToStringParameters, 1};

PyResult<Ref> step_to_string(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kStepToString, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto solid = solid_class.borrow_argument((*bound)[0], "solid");
    if (!solid) return std::unexpected(std::move(solid.error()));
    auto name = extract_optional_name((*bound)[1]);
    if (!name) return std::unexpected(std::move(name.error()));
    auto text = step_text_for_solid(**solid, *name);
    if (!text) return std::unexpected(std::move(text.error()));
    return new_text(*text);
}

}  // namespace

PyMethodDef step_functions[4] = {
    method<&write_step>("write_step",
                        "write_step(solid, path=None, name=None)\n--\n\nWrites a solid to a STEP file and returns the "
                        "path it was written to."),
    method<&step_to_string>("step_to_string",
                            "step_to_string(solid, name=None)\n--\n\nWrites a solid as STEP text, without touching "
                            "the filesystem."),
    {},  // read_step, with the import
    {},  // step_from_string, with the import
};

PyResult<std::string> step_text_for_solid(const SolidHandle& solid, const std::optional<std::string>& name) {
    StepWriteOptions options = StepWriteOptions::default_();
    if (name) options.name = *name;
    auto document = build_step_document(solid.model.model(), solid.key, options);
    if (!document) return std::unexpected(step_error_to_python(document.error()));
    auto text = write_part21(*document);
    // The writer's own text, without the family prefix.
    if (!text) return value_error(text.error().message());
    return std::move(*text);
}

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
