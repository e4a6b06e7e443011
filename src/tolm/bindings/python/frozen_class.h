// Classes whose instances never change once made (result records): no borrow
// flag, since nothing can ever borrow them for writing, and reads take only a
// reference. The classes with a borrow flag: class_object.h.
#pragma once

#include <memory>
#include <utility>

#include "tolm/bindings/python/arguments.h"
#include "tolm/bindings/python/class_object.h"

namespace tolm::python {

template <class Value>
struct FrozenInstance {
    PyObject_HEAD
    Value value;
};

template <class Value>
void frozen_dealloc(PyObject* self) noexcept {
    release_instance(self, [self] { std::destroy_at(&reinterpret_cast<FrozenInstance<Value>*>(self)->value); });
}

template <class Value>
class FrozenClass : public PyClass {
    static_assert(std::is_nothrow_move_constructible_v<Value>);

public:
    using value_type = Value;

    explicit FrozenClass(ClassSpec spec) : PyClass(spec, sizeof(FrozenInstance<Value>), &frozen_dealloc<Value>) {}

    // The value of an instance of this class or of a subtype; null for any
    // other object. Valid while the object lives.
    const Value* get(PyObject* object) {
        if (!is_instance_of(object, type_object_or_fault())) return nullptr;
        return &reinterpret_cast<FrozenInstance<Value>*>(object)->value;
    }

    // A new instance holding `value`; failing to allocate is a fault.
    Ref into_python(Value value) {
        PyTypeObject* type = type_object_or_fault();
        auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
        Ref object = Ref::steal(alloc != nullptr ? alloc(type, 0) : PyType_GenericAlloc(type, 0));
        if (!object) fault_on_failed_allocation(PendingError::fetch());
        std::construct_at(&reinterpret_cast<FrozenInstance<Value>*>(object.get())->value, std::move(value));
        return object;
    }
};

}  // namespace tolm::python
