/*
 * Builds a Python type from a class description on first use and keeps it in cell_ for later
 * calls. type_object joins the documentation, the described slots and the defaults into one slot
 * table; type_object_or_fault turns a failed build into a fault. Types that bring no constructor
 * slot get refuse_construction, which raises a TypeError when the type is called.
 */
#include "tolm/bindings/python/class_object.h"

#include <vector>

#include "tolm/base/fault.h"

namespace tolm::python {

const std::string& PyClass::doc() {
    if (!doc_built_) {
        if (spec_.signature != nullptr) {
            // The interpreter splits __text_signature__ from __doc__ at the "--" line, and only if
            // the text starts with the type's own name: name "A" with signature "(x)" gives
            // "A(x)", the marker, then the prose.
            doc_ = std::string(spec_.name) + spec_.signature + "\n--\n\n" + (spec_.doc != nullptr ? spec_.doc : "");
        } else if (spec_.doc != nullptr) {
            doc_ = spec_.doc;
        }
        doc_built_ = true;
    }
    return doc_;
}

PyResult<PyTypeObject*> PyClass::type_object() {
    if (cell_ != nullptr) return cell_;

    const std::string& documentation = doc();
    std::vector<PyType_Slot> slots;
    if (!documentation.empty()) slots.push_back({Py_tp_doc, const_cast<char*>(documentation.c_str())});
    bool has_constructor = false;
    for (const PyType_Slot& slot : spec_.slots) {
        has_constructor = has_constructor || slot.slot == Py_tp_new;
        slots.push_back(slot);
    }
    if (spec_.methods != nullptr) slots.push_back({Py_tp_methods, spec_.methods});
    if (spec_.getters != nullptr) slots.push_back({Py_tp_getset, spec_.getters});
    slots.push_back({Py_tp_base, &PyBaseObject_Type});
    // Without this slot the type would inherit object's tp_new, and calling it would make an
    // instance whose C++ part was never constructed.
    if (!has_constructor) slots.push_back({Py_tp_new, reinterpret_cast<void*>(&refuse_construction)});
    slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(dealloc_)});
    // The zero entry ends the table, so it must stay last.
    slots.push_back({0, nullptr});

    // The interpreter reads __module__ and __name__ off the dotted type name.
    type_name_ = std::string(spec_.module) + "." + spec_.name;
    // Default flags only: not a base type, no cyclic GC, no __dict__, no weak references.
    PyType_Spec type_spec{type_name_.c_str(), basicsize_, 0, Py_TPFLAGS_DEFAULT, slots.data()};
    PyObject* created = PyType_FromSpec(&type_spec);
    if (created == nullptr) return fetched_error();
    // Making the type can run Python code that lets another thread in; if that
    // thread stored a class object first, everyone keeps using that one.
    if (cell_ != nullptr) {
        // The type just made lost the race and is released; handing it out would leave two
        // distinct types for one class, and type checks between them would fail.
        Py_DECREF(created);
        return cell_;
    }
    cell_ = reinterpret_cast<PyTypeObject*>(created);
    return cell_;
}

PyTypeObject* PyClass::type_object_or_fault() {
    if (cell_ != nullptr) return cell_;
    auto type = type_object();
    if (type) return *type;
    // The error goes back to the interpreter so that PyErr_Print can show it; the fault's own text
    // names only the class.
    std::move(type.error()).raise();
    PyErr_Print();
    fault(std::string("failed to create type object for ") + spec_.name);
}

PyObject* refuse_construction(PyTypeObject* type, PyObject*, PyObject*) noexcept {
    return guard_object([type]() -> PyResult<Ref> {
        Ref name = Ref::steal(PyType_GetName(type));
        // `text` points into the str held by `name`, so `name` must live until the message is
        // composed. A null here covers both a failed name lookup and a failed encoding.
        const char* text = name ? PyUnicode_AsUTF8AndSize(name.get(), nullptr) : nullptr;
        if (text == nullptr) {
            PyErr_Clear();
            text = "<unknown>";
        }
        return type_error(std::string("No constructor defined for ") + text);
    });
}

[[noreturn]] void fault_on_failed_allocation(PendingError error) {
    std::move(error).raise();
    PyErr_Print();
    fault("Python API call failed");
}

}  // namespace tolm::python
