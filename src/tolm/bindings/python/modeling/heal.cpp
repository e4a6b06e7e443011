// The submodule tolm.core.modeling.heal: the classes HealingOptions,
// HealingReport and HealingResult and the function solid, which heals a copy
// of one solid in a model of its own. The solid Python holds and its model are
// never changed. The kernel side is healing/healing.h.
#include "tolm/healing/healing.h"

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/modeling/frame.h"
#include "tolm/bindings/python/modeling/modeling.h"
#include "tolm/bindings/python/objects.h"
#include "tolm/bindings/python/topology/classes.h"
#include "tolm/model/model.h"

namespace tolm::python {
namespace {

// The order is fixed by healing_options_new, which reads by position: slots 0 to 3 are the flags,
// 4 and 5 the tolerances, 6 the iteration limit.
constexpr const char* kOptionsParameters[] = {
    "remove_redundant_vertices", "remove_redundant_edges", "remove_seams",  "remove_filled_inner_loops",
    "linear_tolerance",          "angular_tolerance",      "max_iterations",
};
// No parameter is required, so HealingOptions() gives the defaults.
constexpr ArgumentSpec kOptionsNew{"HealingOptions", "__new__", kOptionsParameters, 0};

PyResult<Ref> healing_options_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kOptionsNew, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    // Starts from the defaults of the kernel struct, and only arguments that were given overwrite
    // them. The defaults in the signature text of healing_options_class are written by hand and
    // have to be kept equal to these.
    HealingOptions options;
    bool* const flags[] = {&options.remove_redundant_vertices, &options.remove_redundant_edges, &options.remove_seams,
                           &options.remove_filled_inner_loops};
    for (std::size_t k = 0; k < std::size(flags); ++k) {
        // Only a flag that was not passed is skipped; a None goes on to extract_bool like any
        // other value.
        if ((*bound)[k] == nullptr) continue;
        auto flag = extract_bool((*bound)[k], kOptionsParameters[k]);
        if (!flag) return std::unexpected(std::move(flag.error()));
        *flags[k] = *flag;
    }
    double* const tolerances[] = {&options.linear_tolerance, &options.angular_tolerance};
    for (std::size_t k = 0; k < std::size(tolerances); ++k) {
        // The signature shows None as the default of the tolerances, hence is_absent in place of
        // the plain null test. The offset 4 skips the flags: k = 1 reads slot 5,
        // angular_tolerance.
        if (is_absent((*bound)[4 + k])) continue;
        auto value = extract_float((*bound)[4 + k], kOptionsParameters[4 + k]);
        if (!value) return std::unexpected(std::move(value.error()));
        *tolerances[k] = *value;
    }
    if ((*bound)[6] != nullptr) {
        auto iterations = extract_unsigned((*bound)[6], "max_iterations");
        if (!iterations) return std::unexpected(std::move(iterations.error()));
        options.max_iterations = *iterations;
    }
    // `type` is the class being constructed, which can differ from HealingOptions itself, so it is
    // passed on.
    return healing_options_class.allocate(type, std::move(options));
}

PyResult<Ref> healing_options_seams_only(PyObject*) {
    return healing_options_class.into_python(HealingOptions::seams_only());
}

const PyType_Slot kOptionsSlots[] = {
    new_slot<&healing_options_new>(),
};

PyMethodDef kOptionsMethods[] = {
    static_noargs_method<&healing_options_seams_only>("seams_only", "seams_only()\n--\n\n"),
    kEndOfMethods,
};

PyResult<Ref> report_changes(PyObject* self) {
    auto report = healing_report_class.borrow(self);
    if (!report) return std::unexpected(std::move(report.error()));
    return new_unsigned_int((*report)->changes());
}

PyResult<Ref> report_iterations(PyObject* self) {
    auto report = healing_report_class.borrow(self);
    if (!report) return std::unexpected(std::move(report.error()));
    return new_unsigned_int((*report)->iterations);
}

// Builds a new list at each read, so a caller who edits the list does not change the report.
PyResult<Ref> report_skipped(PyObject* self) {
    auto report = healing_report_class.borrow(self);
    if (!report) return std::unexpected(std::move(report.error()));
    std::vector<Ref> lines;
    for (const std::string& line : (*report)->skipped_lines()) lines.push_back(new_text(line));
    return new_list(std::move(lines));
}

PyGetSetDef kReportGetters[] = {
    getter<&report_changes>("changes"),
    getter<&report_iterations>("iterations"),
    getter<&report_skipped>("skipped"),
    kEndOfGetters,
};

PyResult<Ref> result_solid(PyObject* self) {
    auto result = healing_result_class.borrow(self);
    if (!result) return std::unexpected(std::move(result.error()));
    // A copy of the handle is handed over, so the result keeps its own and the property can be
    // read again.
    return into_python(SolidHandle((*result)->solid));
}

PyResult<Ref> result_report(PyObject* self) {
    auto result = healing_result_class.borrow(self);
    if (!result) return std::unexpected(std::move(result.error()));
    return healing_report_class.into_python((*result)->report);
}

PyGetSetDef kResultGetters[] = {
    getter<&result_solid>("solid"),
    getter<&result_report>("report"),
    kEndOfGetters,
};

constexpr const char* kSolidParameters[] = {"shape", "options"};
constexpr ArgumentSpec kSolid{nullptr, "solid", kSolidParameters, 1};

PyResult<Ref> heal_solid(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kSolid, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto shape = solid_class.borrow_argument((*bound)[0], "shape");
    if (!shape) return std::unexpected(std::move(shape.error()));
    HealingOptions options;
    if (!is_absent((*bound)[1])) {
        // The options are copied out of the Python object, so the scope set below does not reach
        // it and the caller can use the same options for another solid.
        auto given = healing_options_class.extract((*bound)[1], "options");
        if (!given) return std::unexpected(std::move(given.error()));
        options = std::move(*given);
    }

    auto copy = (*shape)->isolated_model();
    if (!copy) return value_error_from(copy.error());
    // Must follow the copy, since the key exists only from then on. It replaces whatever scope the
    // options came with, so healing is limited to this solid.
    options.scope = HealingScope::Solid{copy->key};
    Model& model = copy->model;
    // Healing edits the model inside this transaction, and each path below ends it, by commit or
    // by rollback.
    model.begin_transaction();
    auto healed = run_healing(model, options);
    if (!healed) {
        model.rollback();
        return value_error(healed.error().to_string());
    }
    if (auto committed = model.commit(); !committed) {
        // A failed commit is rolled back like failed healing, and its error is wrapped in a
        // HealError so that the message is made the same way as above.
        model.rollback();
        return value_error(HealError(HealError::Edit{std::move(committed.error())}).to_string());
    }
    // `model` refers to copy->model and must not be used after this move; the key is a separate
    // member of the copy, and the report in `healed` is a separate value.
    auto handle = SolidHandle::from_model(std::move(model), copy->key);
    if (!handle) return value_error(handle.error().to_string());
    return healing_result_class.into_python(HealingResultRecord{std::move(*handle), std::move(*healed)});
}

}  // namespace

ValueClass<HealingOptions> healing_options_class({
    .name = "HealingOptions",
    .module = "tolm.modeling.heal",
    .signature = "(remove_redundant_vertices=True, remove_redundant_edges=True, remove_seams=True, "
                 "remove_filled_inner_loops=True, linear_tolerance=None, angular_tolerance=None, max_iterations=16)",
    .slots = kOptionsSlots,
    .methods = kOptionsMethods,
});

// This class and the next are given no constructor: reports are made by result_report, and results
// by heal_solid.
ValueClass<HealingReport> healing_report_class({
    .name = "HealingReport",
    .module = "tolm.modeling.heal",
    .getters = kReportGetters,
});

ValueClass<HealingResultRecord> healing_result_class({
    .name = "HealingResult",
    .module = "tolm.modeling.heal",
    .getters = kResultGetters,
});

PyMethodDef heal_functions[1] = {
    method<&heal_solid>("solid", "solid(shape, options=None)\n--\n\nHeals a copy of a solid of redundant vertices, "
                                 "edges, seams and filled inner loops."),
};

}  // namespace tolm::python
