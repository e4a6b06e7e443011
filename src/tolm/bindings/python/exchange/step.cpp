/*
 * Binds STEP export and import to Python. Exports turn a borrowed solid into text through
 * `step_text_for_solid`, which then goes to a file or straight back as a str. Imports get their
 * text from a file or an argument and meet in `import_into_python`, which wraps the result in a
 * StepImport instance. That instance is read through getters, repr and length, each under a shared
 * borrow. Errors travel as PendingError values, with STEP errors translated by
 * `step_error_to_python`.
 */
#include "tolm/bindings/python/exchange/step.h"

#include <string>

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/objects.h"
#include "tolm/bindings/python/topology/classes.h"
#include "tolm/exchange/step/export/faces.h"
#include "tolm/exchange/step/export/output_file.h"
#include "tolm/exchange/step/import/input_file.h"
#include "tolm/exchange/step/import/solids.h"
#include "tolm/exchange/step/file/write.h"

namespace tolm::python {
namespace {

// A str of bytes in the file-system encoding: a path's undecodable bytes come
// back as the surrogates os.fsdecode would give them.
PyResult<Ref> decoded_path_text(const std::string& bytes) {
    Ref text = Ref::steal(PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
    if (!text) return fetched_error();
    return text;
}

// An absent name gives an empty optional, which is a success and not an error;
// `step_text_for_solid` then leaves the default name in its options untouched.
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
    // The bound values are indexed in the order of `kWriteStepParameters`: 0 is solid, 1 is path,
    // 2 is name. Reordering that table means changing the indexes below.
    auto bound = bind_arguments(kWriteStep, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    // The shared borrow lasts until the function returns, file writing included, so an exclusive
    // borrow of the same solid is refused with "Already borrowed" in the meantime.
    auto solid = solid_class.borrow_argument((*bound)[0], "solid");
    if (!solid) return std::unexpected(std::move(solid.error()));
    // Declared at function level because `write_step_text` receives a pointer to the value inside;
    // a null pointer there selects the default file.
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

// Uses the same `step_text_for_solid` as `write_step`, so a solid refused by one is refused by the
// other with the same error.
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

// The shared end of both readers. The import's error is a variant: a StepError is translated by
// its family, while a MissingBuiltEntity becomes a ValueError with its own text. On success the
// result is moved into a new StepImport, so its solids and skipped lines are not copied.
PyResult<Ref> import_into_python(std::string text, bool strict) {
    auto result = import_step_text(std::move(text), strict);
    if (!result) {
        if (const auto* step = std::get_if<StepError>(&result.error())) return std::unexpected(step_error_to_python(*step));
        return value_error(std::get<MissingBuiltEntity>(result.error()).to_string());
    }
    return step_import_class.into_python(std::move(*result));
}

// Only a null pointer stands for the default of false. An explicit None is not treated as left
// out, unlike with `name` and `path`, which go through `is_absent`; it is handed to
// `extract_bool`.
PyResult<bool> extract_strict(PyObject* object) {
    if (object == nullptr) return false;
    return extract_bool(object, "strict");
}

constexpr const char* kReadStepParameters[] = {"path", "strict"};
constexpr ArgumentSpec kReadStep{nullptr, "read_step", kReadStepParameters, 1};

PyResult<Ref> read_step(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kReadStep, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto path = extract_path((*bound)[0], "path");
    if (!path) return std::unexpected(std::move(path.error()));
    // Converted before the file is read, so a bad `strict` is reported without any disk access,
    // even when the path does not exist either.
    auto strict = extract_strict((*bound)[1]);
    if (!strict) return std::unexpected(std::move(strict.error()));
    auto text = read_step_file(path->native);
    // The file error is wrapped in a StepError so that one function decides the Python class:
    // OSError for the Io family, ValueError otherwise.
    if (!text) return std::unexpected(step_error_to_python(StepError(std::move(text.error()))));
    return import_into_python(std::move(*text), *strict);
}

constexpr const char* kStepFromStringParameters[] = {"text", "strict"};
constexpr ArgumentSpec kStepFromString{nullptr, "step_from_string", kStepFromStringParameters, 1};

PyResult<Ref> step_from_string(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kStepFromString, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto text = extract_str((*bound)[0], "text");
    if (!text) return std::unexpected(std::move(text.error()));
    auto strict = extract_strict((*bound)[1]);
    if (!strict) return std::unexpected(std::move(strict.error()));
    return import_into_python(std::move(*text), *strict);
}

// Each access builds a new list, so a caller that changes the list does not change the stored
// result.
PyResult<Ref> step_import_solids(PyObject* self) {
    std::vector<SolidHandle> handles;
    {
        auto borrowed = step_import_class.borrow(self);
        if (!borrowed) return std::unexpected(std::move(borrowed.error()));
        // Copies the handles and ends the borrow with this scope, so that no borrow is held while
        // Python objects are created below. The copies belong to this call, which is why the loop
        // may move from them.
        handles = (*borrowed)->solids;
    }
    std::vector<Ref> items;
    items.reserve(handles.size());
    for (SolidHandle& handle : handles) items.push_back(into_python(std::move(handle)));
    return new_list(std::move(items));
}

PyResult<Ref> step_import_skipped(PyObject* self) {
    // Unlike in `step_import_solids`, the borrow stays until the list is made, because the loop
    // reads the lines directly from the instance.
    auto borrowed = step_import_class.borrow(self);
    if (!borrowed) return std::unexpected(std::move(borrowed.error()));
    std::vector<Ref> items;
    items.reserve((*borrowed)->skipped.size());
    for (const std::string& line : (*borrowed)->skipped) items.push_back(new_text(line));
    return new_list(std::move(items));
}

PyResult<Ref> step_import_repr(PyObject* self) {
    auto borrowed = step_import_class.borrow(self);
    if (!borrowed) return std::unexpected(std::move(borrowed.error()));
    // Gives counts only: two solids and one skipped line read as "StepImport(solids=2,
    // skipped=1)".
    return new_text("StepImport(solids=" + std::to_string((*borrowed)->solids.size()) +
                    ", skipped=" + std::to_string((*borrowed)->skipped.size()) + ")");
}

// Calls `guard_int` itself because entry.h has no adapter for the length shape; a failure returns
// -1 with the exception set. Python also uses the length for truth tests, so a result with no
// solids counts as false even when it has skipped lines.
Py_ssize_t step_import_length(PyObject* self) noexcept {
    return guard_int<Py_ssize_t>([&]() -> PyResult<Py_ssize_t> {
        auto borrowed = step_import_class.borrow(self);
        if (!borrowed) return std::unexpected(std::move(borrowed.error()));
        return static_cast<Py_ssize_t>((*borrowed)->solids.size());
    });
}

PyGetSetDef kStepImportGetters[] = {
    getter<&step_import_solids>("solids", "The solids the file yielded, in the order it named them."),
    getter<&step_import_skipped>("skipped", "One line per thing that could not be carried across faithfully."),
    kEndOfGetters,
};

// Needs no closing entry, unlike the getters above, because ClassSpec takes the slots as a span
// that knows its length.
const PyType_Slot kStepImportSlots[] = {
    repr_slot<&step_import_repr>(),
    {Py_mp_length, reinterpret_cast<void*>(&step_import_length)},
};

}  // namespace

// Stores pointers to the tables above, which must therefore live as long as the class. The Python
// class object itself is not made here but on first use. No constructor slot is given, so Python
// code cannot create instances; they come from `import_into_python`.
ValueClass<StepImportResult> step_import_class({
    .name = "StepImport",
    .module = "tolm",
    .doc = "What one [`read_step`] produced.\n\nThe solids and what had to be given up travel together: a read that "
           "returns six solids is not a success if it also had to drop a face, and a caller must be able to see "
           "both without asking twice.",
    .slots = kStepImportSlots,
    .getters = kStepImportGetters,
});

// There is no closing null entry: all four elements are functions, so code that walks the table
// must go by its size.
PyMethodDef step_functions[4] = {
    method<&write_step>("write_step",
                        "write_step(solid, path=None, name=None)\n--\n\nWrites a solid to a STEP file and returns the "
                        "path it was written to."),
    method<&step_to_string>("step_to_string",
                            "step_to_string(solid, name=None)\n--\n\nWrites a solid as STEP text, without touching "
                            "the filesystem."),
    method<&read_step>("read_step",
                       "read_step(path, strict=False)\n--\n\nReads a STEP file into solids.\n\nBest-effort by default: "
                       "a face that cannot be assembled is dropped and\ndescribed in `skipped` rather than costing "
                       "the file. Pass `strict=True` to\nturn each of those into a `ValueError` instead."),
    method<&step_from_string>("step_from_string",
                              "step_from_string(text, strict=False)\n--\n\nReads STEP text into solids, without "
                              "touching the filesystem."),
};

// Works in two stages that fail differently: building the document reports a StepError, with its
// family prefix, while writing it out as text reports the writer's own error.
PyResult<std::string> step_text_for_solid(const SolidHandle& solid, const std::optional<std::string>& name) {
    StepWriteOptions options = StepWriteOptions::default_();
    if (name) options.name = *name;
    auto document = build_step_document(solid.model.model(), solid.key, options);
    if (!document) return std::unexpected(step_error_to_python(document.error()));
    auto text = write_part21(*document);
    // The writer's own text, without the family prefix.
    if (!text) return value_error(text.error().message());
    // The writer's result has a different error type from this function's, so the string is moved
    // out and wrapped anew.
    return std::move(*text);
}

PendingError step_error_to_python(const StepError& error) {
    if (!error.is<StepError::Io>()) return PendingError::of_type(PyExc_ValueError, error.message());
    // The message holds the path's own bytes.
    auto message = decoded_path_text(error.message());
    // If the message cannot be decoded, the decoding failure is returned in place of the OSError.
    if (!message) return std::move(message.error());
    Ref exception = Ref::steal(PyObject_CallFunctionObjArgs(PyExc_OSError, message->get(), nullptr));
    if (!exception) return PendingError::fetch();
    return PendingError::of_object(std::move(exception));
}

PyResult<Ref> write_step_text(std::string_view text, const PathArgument* path) {
    if (path != nullptr) {
        auto written = write_step_file(path->native, text);
        if (!written) return std::unexpected(step_error_to_python(StepError(std::move(written.error()))));
        // Returns a new reference to the caller's own str, so a relative "out.step" comes back as
        // "out.step".
        return Ref::borrow(path->text.get());
    }
    // Without a path the writer picks the file, so its name is known only from the result and has
    // to be decoded from the path's bytes.
    auto written = write_default_step_file(text);
    if (!written) return std::unexpected(step_error_to_python(StepError(std::move(written.error()))));
    return decoded_path_text(written->native());
}

}  // namespace tolm::python
