/*
 * Fills a Python module from a table of functions, classes and nested submodules. build_module
 * starts a recursive walk that creates each submodule with contents, enters it in sys.modules
 * under its dotted name, fills it and then hangs it on its parent. Functions, classes and
 * submodules all end in module_add, which also keeps __all__ up to date. The walk notes the
 * sys.modules entries it makes in one shared list, and when the build fails or throws, those
 * entries are taken out again before the error goes on.
 */
#include "tolm/bindings/python/module_tree.h"

#include <string>
#include <utility>
#include <vector>

#include "tolm/base/fault.h"

namespace tolm::python {
namespace {

// An empty result leaves a Python error pending, which the caller must fetch or clear.
Ref sys_modules() {
    Ref sys = Ref::steal(PyImport_ImportModule("sys"));
    return sys ? Ref::steal(PyObject_GetAttrString(sys.get(), "modules")) : Ref();
}

// A submodule counts only if something other than submodules lies below it: one that holds just an
// empty submodule gives false, and fill_module then creates neither.
bool has_contents(std::span<const ModuleItem> items) {
    for (const ModuleItem& item : items) {
        if (item.kind != ModuleItem::Kind::Submodule || has_contents(item.submodule->contents)) return true;
    }
    return false;
}

// The sys.modules entries a build made: dotted name and the module stored.
using EnteredModules = std::vector<std::pair<std::string, PyObject*>>;

PyStatus fill_module(PyObject* module, std::span<const ModuleItem> items, EnteredModules& entered) {
    for (const ModuleItem& item : items) {
        PyStatus added;
        switch (item.kind) {
            case ModuleItem::Kind::Function: added = add_function(module, item.function); break;
            case ModuleItem::Kind::Class: added = add_class(module, *item.class_object); break;
            case ModuleItem::Kind::Submodule: {
                const SubmoduleDef& def = *item.submodule;
                if (!has_contents(def.contents)) continue;
                auto child = new_submodule(def.name, def.parent);
                if (!child) return std::unexpected(std::move(child.error()));
                // Noted before the child is filled, so a failure further down still finds this
                // entry to remove. The pointer serves only for comparison and owns no reference.
                entered.emplace_back(std::string(def.parent) + "." + def.name, child->get());
                added = fill_module(child->get(), def.contents, entered);
                // The child is attached only once it is complete; a failed fill never shows up as
                // an attribute of the parent.
                if (added) added = add_submodule(module, child->get());
                break;
            }
        }
        if (!added) return added;
    }
    return {};
}

// Removes the entries that still hold the modules this build put there; an
// entry replaced meanwhile belongs to someone else and stays.
void remove_entered(const EnteredModules& entered) {
    Ref modules = sys_modules();
    if (!modules) {
        PyErr_Clear();
        return;
    }
    // Goes backwards, so nested modules leave before the ones that contain them. A missing key
    // gives a null current, which matches no stored module, and its KeyError is cleared.
    for (auto it = entered.rbegin(); it != entered.rend(); ++it) {
        Ref key = Ref::steal(PyUnicode_FromString(it->first.c_str()));
        Ref current = key ? Ref::steal(PyObject_GetItem(modules.get(), key.get())) : Ref();
        if (current.get() == it->second && PyObject_DelItem(modules.get(), key.get()) == 0) continue;
        PyErr_Clear();
    }
}

}  // namespace

// Publishes a value under a name and lists it in __all__, creating the list on first use. The name
// is appended before the attribute is set.
PyStatus module_add(PyObject* module, const char* name, PyObject* value) {
    Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return fetched_error();
        PyErr_Clear();
        all = Ref::steal(PyList_New(0));
        if (!all || PyObject_SetAttrString(module, "__all__", all.get()) != 0) return fetched_error();
    }
    if (!PyList_Check(all.get())) return type_error("__all__ must be a list");
    Ref text = Ref::steal(PyUnicode_FromString(name));
    if (!text || PyList_Append(all.get(), text.get()) != 0) fault("could not append __name__ to __all__");
    if (PyObject_SetAttrString(module, name, value) != 0) return fetched_error();
    return {};
}

PyStatus add_function(PyObject* module, PyMethodDef* record) {
    // The module's __name__ at this moment becomes the function's __module__.
    Ref module_name = Ref::steal(PyObject_GetAttrString(module, "__name__"));
    if (!module_name) return fetched_error();
    // CPython keeps the pointer to the record and does not copy it, so the record must outlive the
    // function object.
    Ref function = Ref::steal(PyCFunction_NewEx(record, module, module_name.get()));
    if (!function) return fetched_error();
    Ref name = Ref::steal(PyObject_GetAttrString(function.get(), "__name__"));
    if (!name) return fetched_error();
    const char* text = PyUnicode_Check(name.get()) ? PyUnicode_AsUTF8AndSize(name.get(), nullptr) : nullptr;
    if (text == nullptr) {
        if (PyErr_Occurred() != nullptr) return fetched_error();
        return type_error("a function's __name__ must be a str");
    }
    return module_add(module, text, function.get());
}

PyStatus add_class(PyObject* module, PyClass& class_object) {
    auto type = class_object.type_object();
    if (!type) {
        // The original error becomes the cause of a RuntimeError that names the class, so the
        // traceback shows both.
        Ref cause = std::move(type.error()).into_object();
        if (!cause) return fetched_error();
        Ref error = Ref::steal(PyObject_CallFunction(
            PyExc_RuntimeError, "s", (std::string("An error occurred while initializing class ") + class_object.name()).c_str()));
        if (!error) return fetched_error();
        PyException_SetCause(error.get(), cause.release());
        return std::unexpected(PendingError::of_object(std::move(error)));
    }
    return module_add(module, class_object.name(), reinterpret_cast<PyObject*>(*type));
}

PyStatus add_submodule(PyObject* parent, PyObject* child) {
    Ref name = Ref::steal(PyObject_GetAttrString(child, "__name__"));
    if (!name) return fetched_error();
    const char* text = PyUnicode_Check(name.get()) ? PyUnicode_AsUTF8AndSize(name.get(), nullptr) : nullptr;
    if (text == nullptr) {
        if (PyErr_Occurred() != nullptr) return fetched_error();
        return type_error("a module's __name__ must be a str");
    }
    return module_add(parent, text, child);
}

PyResult<Ref> new_submodule(const char* name, const char* parent) {
    // The module's own __name__ is the short name, which add_submodule later uses as the attribute
    // name; the dotted name serves only as the sys.modules key.
    Ref module = Ref::steal(PyModule_New(name));
    if (!module) return fetched_error();
    const std::string dotted = std::string(parent) + "." + name;
    Ref modules = sys_modules();
    if (!modules) return fetched_error();
    Ref key = Ref::steal(PyUnicode_FromString(dotted.c_str()));
    if (!key || PyObject_SetItem(modules.get(), key.get(), module.get()) != 0) return fetched_error();
    return module;
}

PyStatus build_module(PyObject* module, std::span<const ModuleItem> items) {
    EnteredModules entered;
    PyStatus built;
    try {
        built = fill_module(module, items, entered);
    } catch (...) {
        // A fault on the way leaves no half-filled submodule behind either.
        remove_entered(entered);
        throw;
    }
    // With no entries made there is nothing to undo, and the error is returned as it stands.
    if (!built && !entered.empty()) {
        // The removal touches the interpreter; the build's error waits meanwhile.
        Ref error = std::move(built.error()).into_object();
        // If the error could not be made into an object, the exception that this raised is taken
        // instead, which also clears the indicator before the removal runs.
        if (!error) error = Ref::steal(PyErr_GetRaisedException());
        remove_entered(entered);
        return std::unexpected(PendingError::of_object(std::move(error)));
    }
    return built;
}

}  // namespace tolm::python
