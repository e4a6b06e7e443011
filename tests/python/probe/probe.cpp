// tolm_probe: the binding machinery of tolm.core driven through tables of its
// own, so that the Python tests can reach the paths the real module keeps out
// of users' reach: faults and C++ exceptions in bodies, faults in a release,
// borrow conflicts, optional parameters, point sequences, and module trees
// whose build fails half-way.
#include <new>
#include <stdexcept>
#include <string>

#include "tolm/base/fault.h"
#include "tolm/bindings/python/arguments.h"
#include "tolm/bindings/python/class_object.h"
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/module_tree.h"
#include "tolm/bindings/python/objects.h"

namespace tolm::python {
namespace {

template <class T>
std::unexpected<PendingError> error_of(PyResult<T>& result) {
    return std::unexpected(std::move(result.error()));
}

Ref none() { return Ref::borrow(Py_None); }

std::string utf8(PyObject* text) {
    const char* s = PyUnicode_Check(text) ? PyUnicode_AsUTF8AndSize(text, nullptr) : nullptr;
    if (s == nullptr) PyErr_Clear();
    return s != nullptr ? s : "";
}

// ---- faults and C++ exceptions in a body -----------------------------------

constexpr const char* kMessage[] = {"message"};
constexpr ArgumentSpec kFault{nullptr, "fault", kMessage, 1};

PyResult<Ref> probe_fault(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kFault, args, kwargs);
    if (!bound) return error_of(bound);
    fault(utf8((*bound)[0]));
}

constexpr const char* kKind[] = {"kind"};
constexpr ArgumentSpec kThrow{nullptr, "throw_cpp", kKind, 1};

PyResult<Ref> probe_throw_cpp(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kThrow, args, kwargs);
    if (!bound) return error_of(bound);
    const std::string kind = utf8((*bound)[0]);
    if (kind == "runtime") throw std::runtime_error("probe runtime error");
    if (kind == "bad_alloc") throw std::bad_alloc();
    throw 42;
}

// A C API failure that set no exception.
PyResult<Ref> probe_fetch_nothing(PyObject*) { return fetched_error(); }

// ---- argument binding ------------------------------------------------------

constexpr const char* kAbcd[] = {"a", "b", "c", "d"};
constexpr ArgumentSpec kBind{nullptr, "bind", kAbcd, 2};

// The bound slots as a tuple, None for those not given.
PyResult<Ref> probe_bind(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kBind, args, kwargs);
    if (!bound) return error_of(bound);
    Ref tuple = api_object(PyTuple_New(4));
    for (Py_ssize_t i = 0; i < 4; ++i) {
        PyObject* slot = (*bound)[static_cast<std::size_t>(i)];
        PyTuple_SetItem(tuple.get(), i, Ref::borrow(slot != nullptr ? slot : Py_None).release());
    }
    return tuple;
}

constexpr const char* kPoints[] = {"points"};
constexpr ArgumentSpec kPointTuples{nullptr, "point_tuples", kPoints, 1};

PyResult<Ref> probe_point_tuples(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kPointTuples, args, kwargs);
    if (!bound) return error_of(bound);
    auto points = extract_point_tuples((*bound)[0]);
    if (!points) return std::unexpected(wrap_argument_error("points", std::move(points.error())));
    Ref list = api_object(PyList_New(0));
    for (const Point& p : *points) {
        const double xyz[] = {p.x, p.y, p.z};
        if (PyList_Append(list.get(), new_float_tuple(xyz).get()) != 0) return fetched_error();
    }
    return list;
}

// ---- borrows ---------------------------------------------------------------

extern ValueClass<double> cell_class;

constexpr const char* kValue[] = {"value"};
constexpr ArgumentSpec kCellNew{"Cell", "__new__", kValue, 1};

PyResult<Ref> cell_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kCellNew, args, kwargs);
    if (!bound) return error_of(bound);
    auto value = extract_float((*bound)[0], "value");
    if (!value) return error_of(value);
    return cell_class.allocate(type, *value);
}

PyResult<Ref> cell_value(PyObject* self) {
    auto cell = cell_class.borrow(self);
    if (!cell) return error_of(cell);
    return new_float(**cell);
}

constexpr const char* kCallback[] = {"callback"};
constexpr ArgumentSpec kHoldShared{"Cell", "hold_shared", kCallback, 1};
constexpr ArgumentSpec kHoldExclusive{"Cell", "hold_exclusive", kCallback, 1};

// Calls back into Python while holding a borrow of self.
template <bool Exclusive>
PyResult<Ref> cell_hold(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(Exclusive ? kHoldExclusive : kHoldShared, args, kwargs);
    if (!bound) return error_of(bound);
    auto call = [&]() -> PyResult<Ref> {
        Ref result = Ref::steal(PyObject_CallNoArgs((*bound)[0]));
        if (!result) return fetched_error();
        return result;
    };
    if constexpr (Exclusive) {
        auto cell = cell_class.borrow_mut(self);
        if (!cell) return error_of(cell);
        return call();
    } else {
        auto cell = cell_class.borrow(self);
        if (!cell) return error_of(cell);
        return call();
    }
}

constexpr const char* kFactor[] = {"factor"};
constexpr ArgumentSpec kScaled{"Cell", "scaled", kFactor, 1};

// Converts a float while self is borrowed: a __float__ may call back.
PyResult<Ref> cell_scaled(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kScaled, args, kwargs);
    if (!bound) return error_of(bound);
    auto cell = cell_class.borrow(self);
    if (!cell) return error_of(cell);
    auto factor = extract_float((*bound)[0], "factor");
    if (!factor) return error_of(factor);
    return new_float(**cell * *factor);
}

PyResult<Ref> cell_borrow_flag(PyObject* self) {
    auto cell = cell_class.borrow(self);
    if (!cell) return error_of(cell);
    // The count this very borrow adds is not part of the answer.
    return api_object(PyLong_FromLongLong(instance_of<double>(self)->borrow_flag - 1));
}

Py_ssize_t cell_len(PyObject* self) noexcept {
    return guard_int<Py_ssize_t>([self]() -> PyResult<Py_ssize_t> {
        auto cell = cell_class.borrow(self);
        if (!cell) return error_of(cell);
        if (**cell < 0) fault("a negative cell has no length");
        return static_cast<Py_ssize_t>(**cell);
    });
}

PyMethodDef kCellMethods[] = {
    method<&cell_hold<false>>("hold_shared", "hold_shared($self, callback)\n--\n\n"),
    method<&cell_hold<true>>("hold_exclusive", "hold_exclusive($self, callback)\n--\n\n"),
    method<&cell_scaled>("scaled", "scaled($self, factor)\n--\n\n"),
    kEndOfMethods,
};
PyGetSetDef kCellGetters[] = {
    getter<&cell_value>("value"),
    getter<&cell_borrow_flag>("borrow_flag"),
    kEndOfGetters,
};
const PyType_Slot kCellSlots[] = {
    new_slot<&cell_new>(),
    {Py_sq_length, reinterpret_cast<void*>(&cell_len)},
};

ValueClass<double> cell_class({
    .name = "Cell",
    .module = "tolm_probe",
    .signature = "(value)",
    .slots = kCellSlots,
    .methods = kCellMethods,
    .getters = kCellGetters,
});

constexpr const char* kCell[] = {"cell"};
constexpr ArgumentSpec kRead{nullptr, "read", kCell, 1};

PyResult<Ref> probe_read(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kRead, args, kwargs);
    if (!bound) return error_of(bound);
    auto cell = cell_class.borrow_argument((*bound)[0], "cell");
    if (!cell) return error_of(cell);
    return new_float(**cell);
}

// ---- a release that faults -------------------------------------------------

struct FragileValue {};

void fragile_dealloc(PyObject* self) noexcept {
    release_instance(self, [] { fault("releasing a fragile value failed"); });
}

PyResult<Ref> fragile_new(PyTypeObject* type, PyObject* args, PyObject* kwargs);

const PyType_Slot kFragileSlots[] = {new_slot<&fragile_new>()};

class FragileClass : public PyClass {
public:
    FragileClass()
        : PyClass({.name = "Fragile", .module = "tolm_probe", .signature = "()", .slots = kFragileSlots},
                  sizeof(Instance<FragileValue>), &fragile_dealloc) {}
};
FragileClass fragile_class;

constexpr ArgumentSpec kFragileNew{"Fragile", "__new__", {}, 0};

PyResult<Ref> fragile_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kFragileNew, args, kwargs);
    if (!bound) return error_of(bound);
    Ref object = Ref::steal(PyType_GenericAlloc(type, 0));
    if (!object) return fetched_error();
    return object;
}

// ---- module trees ----------------------------------------------------------

constexpr const char* kX[] = {"x"};
constexpr ArgumentSpec kEcho{nullptr, "echo", kX, 1};

PyResult<Ref> probe_echo(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kEcho, args, kwargs);
    if (!bound) return error_of(bound);
    return Ref::borrow((*bound)[0]);
}

PyMethodDef echo_record = method<&probe_echo>("echo", "echo(x)\n--\n\nReturns its argument.");

// A class whose creation always fails: the slot id is out of range.
const PyType_Slot kBrokenSlots[] = {{9999, nullptr}};
ValueClass<double> broken_class({.name = "Broken", .module = "tolm_probe", .slots = kBrokenSlots});

// A kernel value handed to Python as an instance of a class that cannot be made.
PyResult<Ref> probe_make_broken(PyObject*) { return broken_class.into_python(1.0); }

// probe_tree: echo; alpha (echo); empty; beta (gamma (Cell)); Cell.
// The failing variant adds Broken to gamma, after Cell.
constexpr std::span<const ModuleItem> kNothing{};
constexpr ModuleItem kAlphaItems[] = {function_item(echo_record)};
constexpr ModuleItem kGammaItems[] = {class_item(cell_class)};
constexpr ModuleItem kFailingGammaItems[] = {class_item(cell_class), class_item(broken_class)};
constexpr SubmoduleDef kAlpha{"alpha", "probe_tree", kAlphaItems};
constexpr SubmoduleDef kEmpty{"empty", "probe_tree", kNothing};
constexpr SubmoduleDef kGamma{"gamma", "probe_tree.beta", kGammaItems};
constexpr SubmoduleDef kFailingGamma{"gamma", "probe_tree.beta", kFailingGammaItems};
constexpr ModuleItem kBetaItems[] = {submodule_item(kGamma)};
constexpr ModuleItem kFailingBetaItems[] = {submodule_item(kFailingGamma)};
constexpr SubmoduleDef kBeta{"beta", "probe_tree", kBetaItems};
constexpr SubmoduleDef kFailingBeta{"beta", "probe_tree", kFailingBetaItems};
constexpr ModuleItem kTreeItems[] = {
    function_item(echo_record), submodule_item(kAlpha), submodule_item(kEmpty),
    submodule_item(kBeta),      class_item(cell_class),
};
constexpr ModuleItem kFailingTreeItems[] = {
    function_item(echo_record), submodule_item(kAlpha), submodule_item(kEmpty),
    submodule_item(kFailingBeta), class_item(cell_class),
};

constexpr const char* kFail[] = {"fail"};
constexpr ArgumentSpec kBuildTree{nullptr, "build_tree", kFail, 1};

// A new module "probe_tree" built from one of the tables above.
PyResult<Ref> probe_build_tree(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kBuildTree, args, kwargs);
    if (!bound) return error_of(bound);
    const int fail = PyObject_IsTrue((*bound)[0]);
    if (fail < 0) return fetched_error();
    Ref root = Ref::steal(PyModule_New("probe_tree"));
    if (!root) return fetched_error();
    auto built = build_module(root.get(), fail ? std::span<const ModuleItem>(kFailingTreeItems)
                                               : std::span<const ModuleItem>(kTreeItems));
    if (!built) return error_of(built);
    return root;
}

constexpr const char* kModuleNameValue[] = {"module", "name", "value"};
constexpr ArgumentSpec kModuleAdd{nullptr, "module_add", kModuleNameValue, 3};

PyResult<Ref> probe_module_add(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kModuleAdd, args, kwargs);
    if (!bound) return error_of(bound);
    auto added = module_add((*bound)[0], utf8((*bound)[1]).c_str(), (*bound)[2]);
    if (!added) return error_of(added);
    return none();
}

constexpr const char* kModule[] = {"module"};
constexpr ArgumentSpec kAddEcho{nullptr, "add_echo", kModule, 1};

PyResult<Ref> probe_add_echo(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kAddEcho, args, kwargs);
    if (!bound) return error_of(bound);
    auto added = add_function((*bound)[0], &echo_record);
    if (!added) return error_of(added);
    return none();
}

PyMethodDef probe_records[] = {
    method<&probe_fault>("fault", "fault(message)\n--\n\n"),
    method<&probe_throw_cpp>("throw_cpp", "throw_cpp(kind)\n--\n\n"),
    noargs_method<&probe_fetch_nothing>("fetch_nothing", "fetch_nothing()\n--\n\n"),
    method<&probe_bind>("bind", "bind(a, b, c=None, d=None)\n--\n\n"),
    method<&probe_point_tuples>("point_tuples", "point_tuples(points)\n--\n\n"),
    method<&probe_read>("read", "read(cell)\n--\n\n"),
    method<&probe_build_tree>("build_tree", "build_tree(fail)\n--\n\n"),
    method<&probe_module_add>("module_add", "module_add(module, name, value)\n--\n\n"),
    method<&probe_add_echo>("add_echo", "add_echo(module)\n--\n\n"),
    noargs_method<&probe_make_broken>("make_broken", "make_broken()\n--\n\n"),
};

constexpr ModuleItem kProbeItems[] = {
    function_item(probe_records[0]), function_item(probe_records[1]), function_item(probe_records[2]),
    function_item(probe_records[3]), function_item(probe_records[4]), function_item(probe_records[5]),
    function_item(probe_records[6]), function_item(probe_records[7]), function_item(probe_records[8]),
    function_item(probe_records[9]), class_item(cell_class), class_item(fragile_class),
};

PyModuleDef probe_definition = {
    PyModuleDef_HEAD_INIT, "tolm_probe", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

PyResult<Ref> init_probe() {
    Ref module = Ref::steal(PyModule_Create2(&probe_definition, PYTHON_ABI_VERSION));
    if (!module) return fetched_error();
    auto built = build_module(module.get(), kProbeItems);
    if (!built) return error_of(built);
    return module;
}

}  // namespace
}  // namespace tolm::python

PyMODINIT_FUNC PyInit_tolm_probe() { return tolm::python::guard_object(tolm::python::init_probe); }
