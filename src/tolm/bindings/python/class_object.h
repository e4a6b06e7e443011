// The Python classes of the system: heap types made from a declarative table
// on first use, the instance layout with its borrow flag, shared and exclusive
// borrows, allocation and release. Entry-point adapters for the tables:
// entry.h; registration in a module: module_tree.h.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "tolm/bindings/python/arguments.h"
#include "tolm/bindings/python/error.h"

namespace tolm::python {

// What one class declares. The slots are its own ones (constructor, repr,
// comparison, hash, length); the rest of the slot list is added on creation.
struct ClassSpec {
    const char* name;                    // "Point"
    const char* module;                  // its __module__: "tolm.geometry"
    const char* signature = nullptr;     // constructor text signature "(x, y, z)", if any
    const char* doc = nullptr;           // doc text, if any
    std::span<const PyType_Slot> slots = {};
    PyMethodDef* methods = nullptr;      // ends with a null entry
    PyGetSetDef* getters = nullptr;      // ends with a null entry
};

// One class object, created once, on first use, and kept for the life of the
// process.
class PyClass {
public:
    PyClass(ClassSpec spec, int basicsize, destructor dealloc)
        : spec_(spec), basicsize_(basicsize), dealloc_(dealloc) {}
    PyClass(const PyClass&) = delete;
    PyClass& operator=(const PyClass&) = delete;

    const char* name() const { return spec_.name; }
    // "{name}{signature}\n--\n\n{doc}" with a signature, else the doc text.
    const std::string& doc();
    // The class object, or the error its creation raised.
    PyResult<PyTypeObject*> type_object();
    // For conversions and type checks inside a call, where a class that
    // cannot be made is a broken invariant: prints the error and faults.
    PyTypeObject* type_object_or_fault();

private:
    ClassSpec spec_;
    int basicsize_;
    destructor dealloc_;
    std::string type_name_;
    std::string doc_;
    bool doc_built_ = false;
    PyTypeObject* cell_ = nullptr;
};

// The tp_new of every class without a constructor.
PyObject* refuse_construction(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept;

// Object header, the class's kernel value, then the borrow flag: 0 free,
// n > 0 shared borrows in progress, -1 borrowed exclusively.
template <class Value>
struct Instance {
    PyObject_HEAD
    Value value;
    std::int64_t borrow_flag;
};

template <class Value>
Instance<Value>* instance_of(PyObject* object) {
    return reinterpret_cast<Instance<Value>*>(object);
}

// A shared borrow of an instance's value: holds a reference and one count of
// the flag until it goes.
template <class Value>
class SharedBorrow {
public:
    explicit SharedBorrow(PyObject* object) : instance_(instance_of<Value>(object)), keep_(Ref::borrow(object)) {
        ++instance_->borrow_flag;
    }
    SharedBorrow(SharedBorrow&& other) noexcept
        : instance_(std::exchange(other.instance_, nullptr)), keep_(std::move(other.keep_)) {}
    SharedBorrow& operator=(SharedBorrow&&) = delete;
    ~SharedBorrow() {
        if (instance_ != nullptr) --instance_->borrow_flag;
    }

    const Value& operator*() const { return instance_->value; }
    const Value* operator->() const { return &instance_->value; }

private:
    Instance<Value>* instance_;
    Ref keep_;
};

template <class Value>
class ExclusiveBorrow {
public:
    explicit ExclusiveBorrow(PyObject* object)
        : instance_(instance_of<Value>(object)), keep_(Ref::borrow(object)) {
        instance_->borrow_flag = -1;
    }
    ExclusiveBorrow(ExclusiveBorrow&& other) noexcept
        : instance_(std::exchange(other.instance_, nullptr)), keep_(std::move(other.keep_)) {}
    ExclusiveBorrow& operator=(ExclusiveBorrow&&) = delete;
    ~ExclusiveBorrow() {
        if (instance_ != nullptr) instance_->borrow_flag = 0;
    }

    Value& operator*() const { return instance_->value; }
    Value* operator->() const { return &instance_->value; }

private:
    Instance<Value>* instance_;
    Ref keep_;
};

// Frees an instance once `release_value`, run under the release guard, has
// dropped what its value owns. The allocator took a reference to the heap type
// for the instance; it is given back here, or each instance ever made would
// keep its class alive by one more count.
template <class Release>
void release_instance(PyObject* self, Release&& release_value) noexcept {
    PyTypeObject* type = Py_TYPE(self);
    guard_release(reinterpret_cast<PyObject*>(type), std::forward<Release>(release_value));
    auto free_slot = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_slot(self);
    Py_DECREF(type);
}

template <class Value>
void class_dealloc(PyObject* self) noexcept {
    release_instance(self, [self] { std::destroy_at(&instance_of<Value>(self)->value); });
}

// A class whose instances hold one `Value` and a borrow flag.
template <class Value>
class ValueClass : public PyClass {
    // Construction in place must not throw between allocation and the first
    // valid state of the value, which the release destroys.
    static_assert(std::is_nothrow_move_constructible_v<Value>);

public:
    using value_type = Value;

    explicit ValueClass(ClassSpec spec) : PyClass(spec, sizeof(Instance<Value>), &class_dealloc<Value>) {}

    // Type check (subtypes included), then a shared borrow; for `self`.
    PyResult<SharedBorrow<Value>> borrow(PyObject* object) {
        if (!is_instance_of(object, type_object_or_fault())) return type_mismatch(object, name());
        if (instance_of<Value>(object)->borrow_flag == -1) return runtime_error("Already mutably borrowed");
        return SharedBorrow<Value>(object);
    }
    PyResult<ExclusiveBorrow<Value>> borrow_mut(PyObject* object) {
        if (!is_instance_of(object, type_object_or_fault())) return type_mismatch(object, name());
        if (instance_of<Value>(object)->borrow_flag != 0) return runtime_error("Already borrowed");
        return ExclusiveBorrow<Value>(object);
    }
    // The same for a parameter: its errors name the parameter.
    PyResult<SharedBorrow<Value>> borrow_argument(PyObject* object, const char* parameter) {
        auto borrowed = borrow(object);
        if (!borrowed) return std::unexpected(wrap_argument_error(parameter, std::move(borrowed.error())));
        return borrowed;
    }
    // A copy of a parameter's value, taken under a momentary borrow.
    PyResult<Value> extract(PyObject* object, const char* parameter) {
        auto borrowed = borrow_argument(object, parameter);
        if (!borrowed) return std::unexpected(std::move(borrowed.error()));
        return **borrowed;
    }

    // A new instance of `type` (this class, or a subtype when constructed
    // through one) holding `value`; the allocator's error otherwise.
    PyResult<Ref> allocate(PyTypeObject* type, Value value) {
        auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
        Ref object = Ref::steal(alloc != nullptr ? alloc(type, 0) : PyType_GenericAlloc(type, 0));
        if (!object) return fetched_error();
        Instance<Value>* instance = instance_of<Value>(object.get());
        std::construct_at(&instance->value, std::move(value));
        instance->borrow_flag = 0;
        return object;
    }
    // A kernel value handed to Python; failing to allocate is a fault.
    Ref into_python(Value value);
};

// Kept out of line of the class template's body: the fault path prints.
[[noreturn]] void fault_on_failed_allocation(PendingError error);

template <class Value>
Ref ValueClass<Value>::into_python(Value value) {
    auto object = allocate(type_object_or_fault(), std::move(value));
    if (!object) fault_on_failed_allocation(std::move(object.error()));
    return std::move(*object);
}

}  // namespace tolm::python
