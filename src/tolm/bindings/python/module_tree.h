// Modules and what is registered in them: adding names (with __all__ kept in
// addition order), functions, classes and submodules, and building a module
// from a declarative table of its contents. The table of tolm.core: init.cpp.
#pragma once

#include <span>

#include "tolm/bindings/python/class_object.h"
#include "tolm/bindings/python/error.h"

namespace tolm::python {

using PyStatus = PyResult<void>;

struct SubmoduleDef;

// One row of a module's table, in the order of addition.
struct ModuleItem {
    enum class Kind { Function, Class, Submodule };
    Kind kind;
    PyMethodDef* function = nullptr;  // Kind::Function: name, entry, doc with its signature
    PyClass* class_object = nullptr;  // Kind::Class
    const SubmoduleDef* submodule = nullptr;  // Kind::Submodule
};

// A submodule: its own __name__ is the short name, sys.modules holds it under
// "{parent}.{name}".
struct SubmoduleDef {
    const char* name;    // "booleans"
    const char* parent;  // the dotted name of the parent: "tolm.core.modeling"
    std::span<const ModuleItem> contents;
};

constexpr ModuleItem function_item(PyMethodDef& record) { return {ModuleItem::Kind::Function, &record}; }
constexpr ModuleItem class_item(PyClass& class_object) {
    return {ModuleItem::Kind::Class, nullptr, &class_object};
}
constexpr ModuleItem submodule_item(const SubmoduleDef& submodule) {
    return {ModuleItem::Kind::Submodule, nullptr, nullptr, &submodule};
}

// Sets the attribute and appends the name to __all__ (created on first use).
PyStatus module_add(PyObject* module, const char* name, PyObject* value);
// A built-in function bound to the module, added under its own __name__.
PyStatus add_function(PyObject* module, PyMethodDef* record);
// The class under its name; a class that cannot be made becomes the
// RuntimeError "An error occurred while initializing class {}".
PyStatus add_class(PyObject* module, PyClass& class_object);
// A filled child under its short __name__.
PyStatus add_submodule(PyObject* parent, PyObject* child);
// A new empty module named `name`, entered in sys.modules as "{parent}.{name}".
PyResult<Ref> new_submodule(const char* name, const char* parent);

// Adds the rows to `module` in order, stopping at the first error. A
// submodule is entered in sys.modules, filled, then added to its parent; one
// without any contents yet is left out altogether. When the build fails, the
// sys.modules entries it made are removed again, so that no later import
// finds a half-filled submodule.
PyStatus build_module(PyObject* module, std::span<const ModuleItem> items);

}  // namespace tolm::python
