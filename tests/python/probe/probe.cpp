// tolm_probe: the binding machinery of tolm.core driven through tables of its
// own, so that the Python tests can reach the paths the real module keeps out
// of users' reach: faults and C++ exceptions in bodies, faults in a release,
// borrow conflicts, optional parameters, point sequences, text and path
// arguments, module trees whose build fails half-way, curves and surfaces of
// the kinds that only models hand out (their classes here are the probe's own
// copies of tolm.core's), and the writing of STEP text to files with its
// errors, ahead of the solids that will be exported, and handles of entities
// that are gone, with the measuring functions over the probe's classes, and
// the C++ tests' shape check over a model text.
#include <new>
#include <stdexcept>
#include <string>

#include "tolm/base/fault.h"
#include "tolm/bindings/python/arguments.h"
#include "tolm/bindings/python/class_object.h"
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/exchange/step.h"
#include "tolm/bindings/python/geometry/curves.h"
#include "tolm/bindings/python/geometry/surfaces.h"
#include "tolm/bindings/python/measure/measurement.h"
#include "tolm/bindings/python/modeling/modeling.h"
#include "tolm/bindings/python/geometry/values.h"
#include "tolm/bindings/python/module_tree.h"
#include "tolm/bindings/python/topology/classes.h"
#include "tolm/bindings/python/objects.h"
#include "tolm/modeling/closed_solids.h"
#include "tolm/modeling/edges.h"
#include "tolm/modeling/faces.h"
#include "tolm/modeling/profiles.h"
#include "tolm/model/json/model_json.h"
#define TOLM_SHAPE_CHECK_WITHOUT_GTEST
#include "shape_check.h"

namespace tolm::python {
namespace {

// Moves the pending Python exception out of a failed result so that a function with another result
// type can return it: a failed PyResult of bound arguments or of a Point becomes the error of a
// PyResult<Ref>. Call it only after testing that the result failed, since result.error() requires
// an error to be there.
template <class T>
std::unexpected<PendingError> error_of(PyResult<T>& result) {
    // The error is moved, not copied, so the result passed in is spent afterwards; callers return
    // at once.
    return std::unexpected(std::move(result.error()));
}

// Gives the caller a reference of its own to None, as a function returning a new reference must.
Ref none() { return Ref::borrow(Py_None); }

// Reads a str argument leniently: an object that is not a str, or a str with no UTF-8 form such as
// a lone surrogate, gives an empty string and no exception. The copy stops at the first NUL
// because it is built from a bare char pointer, so "a\0b" gives "a". Bodies that must report bad
// text use extract_str instead.
std::string utf8(PyObject* text) {
    const char* s = PyUnicode_Check(text) ? PyUnicode_AsUTF8AndSize(text, nullptr) : nullptr;
    // The failed conversion leaves an exception set; it is dropped here because the caller goes on
    // as if nothing had happened, and a leftover exception would surface in some later, unrelated
    // call.
    if (s == nullptr) PyErr_Clear();
    return s != nullptr ? s : "";
}

// ---- faults and C++ exceptions in a body -----------------------------------

constexpr const char* kMessage[] = {"message"};
// The fields are the class name (null for a module function), the function name, the parameter
// names and how many of them, counted from the front, must be given.
constexpr ArgumentSpec kFault{nullptr, "fault", kMessage, 1};

// Binding failures leave as ordinary Python errors; only a call with good arguments reaches the
// fault.
PyResult<Ref> probe_fault(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kFault, args, kwargs);
    if (!bound) return error_of(bound);
    // No return follows, so the function relies on fault not coming back to it.
    fault(utf8((*bound)[0]));
}

constexpr const char* kKind[] = {"kind"};
constexpr ArgumentSpec kThrow{nullptr, "throw_cpp", kKind, 1};

// Throws straight through the body, past the PyResult channel, so that whatever calls the body has
// to turn the C++ exception into a Python one. The kind picks one of three sorts: one with a
// message, an allocation failure, and a value that is no std::exception.
PyResult<Ref> probe_throw_cpp(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kThrow, args, kwargs);
    if (!bound) return error_of(bound);
    const std::string kind = utf8((*bound)[0]);
    if (kind == "runtime") throw std::runtime_error("probe runtime error");
    if (kind == "bad_alloc") throw std::bad_alloc();
    // Any other kind, including one that is not a str, ends here. An int does not derive from
    // std::exception, so a handler for that base class does not catch it; only a handler for int
    // or a catch-all does.
    throw 42;
}

// A C API failure that set no exception.
PyResult<Ref> probe_fetch_nothing(PyObject*) { return fetched_error(); }

// ---- argument binding ------------------------------------------------------

constexpr const char* kAbcd[] = {"a", "b", "c", "d"};
// Two of the four parameters are required, so bind(1, 2) is accepted and leaves the slots of c and
// d null.
constexpr ArgumentSpec kBind{nullptr, "bind", kAbcd, 2};

// The bound slots as a tuple, None for those not given.
PyResult<Ref> probe_bind(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kBind, args, kwargs);
    if (!bound) return error_of(bound);
    Ref tuple = api_object(PyTuple_New(4));
    // For bind(1, 2) the loop writes 1, 2, None, None. A c given as None reads the same in the
    // tuple as a c left out.
    for (Py_ssize_t i = 0; i < 4; ++i) {
        PyObject* slot = (*bound)[static_cast<std::size_t>(i)];
        // PyTuple_SetItem takes over the reference it is given, while the slot is merely borrowed
        // from the arguments. Ref::borrow makes a reference of its own and release hands it on;
        // without that pair the object would lose a count it still needs.
        PyTuple_SetItem(tuple.get(), i, Ref::borrow(slot != nullptr ? slot : Py_None).release());
    }
    return tuple;
}

constexpr const char* kPoints[] = {"points"};
constexpr ArgumentSpec kPointTuples{nullptr, "point_tuples", kPoints, 1};

// Sends a sequence of points through the conversion to kernel points and back, so a test sees
// which inputs are accepted and what numbers arrive.
PyResult<Ref> probe_point_tuples(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kPointTuples, args, kwargs);
    if (!bound) return error_of(bound);
    auto points = extract_point_tuples((*bound)[0]);
    // extract_point_tuples is not told which argument it reads, so the name is added to its error
    // here. The single-value extractors take the name as a parameter and need no such step.
    if (!points) return std::unexpected(wrap_argument_error("points", std::move(points.error())));
    Ref list = api_object(PyList_New(0));
    for (const Point& p : *points) {
        const double xyz[] = {p.x, p.y, p.z};
        // PyList_Append takes its own reference, so the temporary tuple may drop its one at the
        // end of the statement.
        if (PyList_Append(list.get(), new_float_tuple(xyz).get()) != 0) return fetched_error();
    }
    return list;
}

constexpr const char* kDart[] = {"dart"};
constexpr ArgumentSpec kUnsigned{nullptr, "unsigned", kDart, 1};

// The way back goes through the unsigned long long constructor, so values above the signed 64-bit
// range, such as 2**63, do not come out negative.
PyResult<Ref> probe_unsigned(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kUnsigned, args, kwargs);
    if (!bound) return error_of(bound);
    auto value = extract_unsigned((*bound)[0], "dart");
    if (!value) return error_of(value);
    return api_object(PyLong_FromUnsignedLongLong(*value));
}

constexpr const char* kStart[] = {"start"};
constexpr ArgumentSpec kPointTuple{nullptr, "point_tuple", kStart, 1};

// The counterpart of probe_point_tuples for one point. extract_point_tuple is given the argument's
// name, so its error is passed on as it is.
PyResult<Ref> probe_point_tuple(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kPointTuple, args, kwargs);
    if (!bound) return error_of(bound);
    auto point = extract_point_tuple((*bound)[0], "start");
    if (!point) return error_of(point);
    const double xyz[] = {point->x, point->y, point->z};
    return new_float_tuple(xyz);
}

// ---- text and path arguments ----------------------------------------------

constexpr const char* kName[] = {"name"};
// No parameter is required, so the slot may be null; is_absent has to be asked before the slot is
// read as text.
constexpr ArgumentSpec kText{nullptr, "text", kName, 0};

// The text back as a new str, or None for a name left out or given as None.
PyResult<Ref> probe_text(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kText, args, kwargs);
    if (!bound) return error_of(bound);
    if (is_absent((*bound)[0])) return none();
    auto text = extract_str((*bound)[0], "name");
    if (!text) return error_of(text);
    // The length is passed along with the data, so a NUL inside the text does not cut it short,
    // unlike in utf8 above.
    return api_object(PyUnicode_FromStringAndSize(text->data(), static_cast<Py_ssize_t>(text->size())));
}

constexpr const char* kFlag[] = {"flag"};
constexpr ArgumentSpec kBool{nullptr, "flag", kFlag, 1};

// Returns the True or False object itself rather than the argument, so a test can tell what
// extract_bool made of its input.
PyResult<Ref> probe_bool(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kBool, args, kwargs);
    if (!bound) return error_of(bound);
    auto flag = extract_bool((*bound)[0], "flag");
    if (!flag) return error_of(flag);
    return Ref::borrow(*flag ? Py_True : Py_False);
}

constexpr const char* kPath[] = {"path"};
constexpr ArgumentSpec kPathArgument{nullptr, "path", kPath, 1};

// (the bytes the operating system is given, the str the path stands for).
PyResult<Ref> probe_path(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kPathArgument, args, kwargs);
    if (!bound) return error_of(bound);
    auto path = extract_path((*bound)[0], "path");
    if (!path) return error_of(path);
    // The native form is passed as bytes with its length, without decoding, so a test can compare
    // it byte for byte with what the file system would see.
    Ref bytes = api_object(PyBytes_FromStringAndSize(path->native.data(), static_cast<Py_ssize_t>(path->native.size())));
    // PyTuple_Pack adds references of its own; those held by bytes and path are dropped when the
    // function returns.
    return api_object(PyTuple_Pack(2, bytes.get(), path->text.get()));
}

// ---- STEP text to files ----------------------------------------------------

constexpr const char* kTextPath[] = {"text", "path"};
// The path may be left out, and a path given as None counts as left out too.
constexpr ArgumentSpec kWriteStepText{nullptr, "write_step_text", kTextPath, 1};

// What write_step does once the solid's text is built.
PyResult<Ref> probe_write_step_text(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kWriteStepText, args, kwargs);
    if (!bound) return error_of(bound);
    // The text is converted before the path is looked at, so when both are bad the error is about
    // the text.
    auto text = extract_str((*bound)[0], "text");
    if (!text) return error_of(text);
    // A null path pointer is how write_step_text is told that there is no file to write; its
    // result goes back to Python unchanged, as in the call with a path.
    if (is_absent((*bound)[1])) return write_step_text(*text, nullptr);
    auto path = extract_path((*bound)[1], "path");
    if (!path) return error_of(path);
    // The pointer refers to the local path, which lives until the call has returned.
    return write_step_text(*text, &*path);
}

constexpr const char* kFamily[] = {"family"};
constexpr ArgumentSpec kStepError{nullptr, "step_error", kFamily, 1};

// Raises the exception of one STEP error: given bytes, a file error on that
// path; given anything else, a geometry error.
PyResult<Ref> probe_step_error(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kStepError, args, kwargs);
    if (!bound) return error_of(bound);
    // The type of the argument alone chooses the error family; the content matters just for bytes,
    // where it becomes the path in the error.
    if (!PyBytes_Check((*bound)[0])) {
        return std::unexpected(step_error_to_python(StepGeometryError::UnsupportedSurfaceKind{"Ruled"}));
    }
    // The pointer belongs to the bytes object, which the caller's arguments keep alive for the
    // whole call. It is read as a C string, so the path ends at the first NUL.
    const char* bytes = PyBytes_AsString((*bound)[0]);
    if (bytes == nullptr) return fetched_error();
    return std::unexpected(step_error_to_python(StepIoError{bytes, std::error_code(ENOENT, std::system_category())}));
}

// ---- topology the modelling functions do not make yet -------------------------

// The profile of a closed circle edge without vertices, as a disc's loop is
// registered: its chain meets no vertex.
PyResult<Ref> probe_profile_without_vertices(PyObject*) {
    // The model is built inside one transaction: darts and links first, then the edge, whose key
    // the embedding needs, then the profile, then the commit. A step that fails is an error in the
    // probe itself, not in its input, and so ends in a fault rather than a Python exception.
    Model model;
    model.begin_transaction();
    const Dart a = model.add_dart(), b = model.add_dart();
    // Both links join the same two darts. Walking the loop from a, the Zero link leads to b and
    // the One link leads back to a, so the chain closes after a single edge.
    if (!model.link(Dim::Zero, a, b) || !model.link(Dim::One, a, b)) fault("fresh darts link");
    const EdgeKey edge = model.add_edge({a, Circle{Frame::world(), 1.0}, {}}, Lineage::fresh());
    // There is no vertex to own the zero-dimensional cell at dart a, so the edge is entered as
    // that cell's owner.
    model.embedding_mut().insert(Dim::Zero, a, CellOwner(edge));
    const ProfileKey profile = model.add_profile(a, Lineage::fresh());
    if (!model.commit()) fault("the probe's profile commits");
    // The handle takes over the whole model, which is why this comes after the commit; the profile
    // key is a separate value and is still good to pass.
    auto handle = ProfileHandle::from_model(std::move(model), profile);
    if (!handle) fault(handle.error().to_string());
    return into_python(std::move(*handle));
}

// A model without entities, for the paths that must cope with nothing to find.
PyResult<Ref> probe_empty_model(PyObject*) { return into_python(SharedModel(Model())); }

// A handle whose key names a later version of its slot than its model ever
// stored: the handle of an entity that is gone. The entity is built in a
// model of its own ("edge": a line, "profile": a square, "face": a square,
// "sheet" and "solid": a sphere's).
template <class Handle, class Key>
Ref stale_into_python(Model model, Key key) {
    // The handle is first made with the real key, so from_model sees an entity that exists. The
    // key is replaced afterwards, on the finished handle.
    auto handle = Handle::from_model(std::move(model), key);
    if (!handle) fault(handle.error().to_string());
    // The index stays and the version goes up by one: a key with index 0 and version 1 becomes
    // index 0, version 2. The slot it points to is still occupied, so it is the version
    // comparison, not a range check, that has to turn the key away.
    handle->key = Key(key.index(), key.version() + 1);
    return into_python(std::move(*handle));
}

constexpr ArgumentSpec kStaleHandle{nullptr, "stale_handle", kKind, 1};

// Each branch builds a small valid model, and stale_into_python then spoils the key. Handle is
// named explicitly at each call, while the key type follows from the argument. A builder that
// fails is a fault, since its inputs are fixed here.
PyResult<Ref> probe_stale_handle(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kStaleHandle, args, kwargs);
    if (!bound) return error_of(bound);
    const std::string kind = utf8((*bound)[0]);
    if (kind == "edge") {
        auto built = line_edge_in_new_model({0, 0, 0}, {1, 0, 0});
        if (!built) fault("the probe's line builds");
        return stale_into_python<EdgeHandle>(std::move(built->model), built->edge);
    }
    if (kind == "profile") {
        auto built = rectangle_profile_in_new_model(Frame::world(), 1, 1);
        if (!built) fault("the probe's square profile builds");
        return stale_into_python<ProfileHandle>(std::move(built->model), built->profile);
    }
    if (kind == "face") {
        auto built = rectangle_face_in_new_model(Frame::world(), 1, 1);
        if (!built) fault("the probe's square face builds");
        return stale_into_python<FaceHandle>(std::move(built->model), built->face);
    }
    if (kind == "sheet" || kind == "solid") {
        // One sphere serves both kinds: the solid's key comes with the build result, whereas the
        // sheet's has to be looked up in the model.
        auto built = sphere_in_new_model(Frame::world(), 1);
        if (!built) fault("the probe's sphere builds");
        if (kind == "solid") return stale_into_python<SolidHandle>(std::move(built->model), built->solid);
        // The sheet's key is read out before the model is moved into the handle on the next line.
        // Taking the first entry relies on the sphere's model holding at least one sheet.
        const auto [sheet, record] = *built->model.sheets().begin();
        return stale_into_python<SheetHandle>(std::move(built->model), sheet);
    }
    // A kind that is not a str has become an empty string by now and is refused here with the
    // unknown names.
    return value_error("stale_handle takes \"edge\", \"profile\", \"face\", \"sheet\" or \"solid\"");
}

// ---- borrows ---------------------------------------------------------------

extern ValueClass<double> cell_class;

constexpr const char* kValue[] = {"value"};
constexpr ArgumentSpec kCellNew{"Cell", "__new__", kValue, 1};

// The value is converted before anything is allocated, so a bad argument leaves no half-made
// object. The type passed on is the one Python asked for, which may be a subclass of Cell.
PyResult<Ref> cell_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kCellNew, args, kwargs);
    if (!bound) return error_of(bound);
    auto value = extract_float((*bound)[0], "value");
    if (!value) return error_of(value);
    return cell_class.allocate(type, *value);
}

// The first star opens the result and the second reads the double through the borrow, which lasts
// until the function returns.
PyResult<Ref> cell_value(PyObject* self) {
    auto cell = cell_class.borrow(self);
    if (!cell) return error_of(cell);
    return new_float(**cell);
}

// Both hold functions share this parameter list and differ in the borrow they take, which the
// template flag of cell_hold selects.
constexpr const char* kCallback[] = {"callback"};
constexpr ArgumentSpec kHoldShared{"Cell", "hold_shared", kCallback, 1};
constexpr ArgumentSpec kHoldExclusive{"Cell", "hold_exclusive", kCallback, 1};

// Calls back into Python while holding a borrow of self.
template <bool Exclusive>
PyResult<Ref> cell_hold(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(Exclusive ? kHoldExclusive : kHoldShared, args, kwargs);
    if (!bound) return error_of(bound);
    // Called from both branches below while their borrow is alive. The result is complete before
    // the borrow is dropped, so everything the callback does to the same cell meets the borrow
    // held here. An exception raised by the callback is handed on unchanged.
    auto call = [&]() -> PyResult<Ref> {
        Ref result = Ref::steal(PyObject_CallNoArgs((*bound)[0]));
        if (!result) return fetched_error();
        return result;
    };
    // The two borrows have different types, so each branch declares its own. The guard must be a
    // named local: a temporary would end before the callback runs.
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
    // The borrow is taken before the factor is converted, and this order is the point of the
    // function: swapped, a __float__ that touches the cell would find it free.
    auto cell = cell_class.borrow(self);
    if (!cell) return error_of(cell);
    auto factor = extract_float((*bound)[0], "factor");
    if (!factor) return error_of(factor);
    // The cell is read after the conversion, under the borrow that has been held throughout. A
    // cell of 2.0 scaled by 1.5 gives a new float 3.0 and leaves the cell as it was.
    return new_float(**cell * *factor);
}

// Reports how many shared borrows others hold. Read from a callback inside one hold_shared, the
// flag stands at 2, one for the holder and one for this getter, and the answer is 1; with no
// holder it is 0. When the borrow itself is refused, its error is returned instead of a number.
PyResult<Ref> cell_borrow_flag(PyObject* self) {
    auto cell = cell_class.borrow(self);
    if (!cell) return error_of(cell);
    // The count this very borrow adds is not part of the answer.
    return api_object(PyLong_FromLongLong(instance_of<double>(self)->borrow_flag - 1));
}

// Python calls this slot directly and expects -1 with an exception set on failure. The noexcept
// function cannot let anything escape either, so the whole body runs inside guard_int, which turns
// a returned error or a fault into that form.
Py_ssize_t cell_len(PyObject* self) noexcept {
    return guard_int<Py_ssize_t>([self]() -> PyResult<Py_ssize_t> {
        auto cell = cell_class.borrow(self);
        if (!cell) return error_of(cell);
        // A negative number must not be returned as a length, because the caller would read it as
        // a failure. The cell's sign thus gives the tests a fault inside a slot that returns an
        // integer.
        if (**cell < 0) fault("a negative cell has no length");
        // The cast cuts off the fraction: a cell of 2.7 has length 2, and one of 0.5 has length 0.
        return static_cast<Py_ssize_t>(**cell);
    });
}

// Python scans this table and the getters' one up to their end entry, so new entries go before it.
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
// PyType_Slot stores functions as void pointers, hence the cast; the length slot is what makes
// len(cell) reach cell_len.
const PyType_Slot kCellSlots[] = {
    new_slot<&cell_new>(),
    {Py_sq_length, reinterpret_cast<void*>(&cell_len)},
};

// Defined after the tables it names. The extern declaration above lets the method bodies, which
// those tables point to, use the class before this point.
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

// Here the cell arrives as an ordinary argument and may be an object of any type, so
// borrow_argument is used: it is given the parameter's name for its error. The methods above
// borrow from self instead.
PyResult<Ref> probe_read(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kRead, args, kwargs);
    if (!bound) return error_of(bound);
    auto cell = cell_class.borrow_argument((*bound)[0], "cell");
    if (!cell) return error_of(cell);
    return new_float(**cell);
}

// ---- curves and surfaces ---------------------------------------------------
// Frames are given as [origin, x_dir, y_dir], points and vectors as (x, y, z)
// tuples; each builder hands its kernel value out through curve_to_python or
// surface_to_python, as a model would.

PyResult<std::vector<Point>> triples(PyObject* object, const char* name, std::size_t count) {
    auto points = extract_point_tuples(object);
    if (!points) return std::unexpected(wrap_argument_error(name, std::move(points.error())));
    if (count != 0 && points->size() != count) {
        return type_error(std::string("argument '") + name + "': expected " + std::to_string(count) + " triples");
    }
    return points;
}

// Wraps the object in a list of one, so a single triple goes through the same conversion and
// naming of errors as a sequence does.
PyResult<Point> triple(PyObject* object, const char* name) {
    Ref list = api_object(PyList_New(0));
    if (PyList_Append(list.get(), object) != 0) return fetched_error();
    auto points = triples(list.get(), name, 1);
    if (!points) return error_of(points);
    // The count of 1 was checked by triples, so there is a first element.
    return points->front();
}

Vector as_vector(const Point& p) { return p.to_vector(); }

// The three triples are, in order, the origin, the x direction and the y direction. A wrong number
// of triples is a TypeError from triples; axes that Frame::try_new refuses become a ValueError.
PyResult<Frame> frame_of(PyObject* object) {
    auto axes = triples(object, "frame", 3);
    if (!axes) return error_of(axes);
    auto frame = Frame::try_new((*axes)[0], as_vector((*axes)[1]), as_vector((*axes)[2]));
    if (!frame) return value_error_from(frame.error());
    return *frame;
}

// Takes any iterable, not just lists. Each item is converted as it is drawn, so the first bad item
// ends the reading and later items are not touched.
PyResult<std::vector<double>> floats(PyObject* object, const char* name) {
    Ref iterator = Ref::steal(PyObject_GetIter(object));
    if (!iterator) return std::unexpected(wrap_argument_error(name, PendingError::fetch()));
    std::vector<double> values;
    // PyIter_Next returns null both at the end and on an error, and an empty Ref stops the loop
    // either way.
    while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
        auto value = extract_float(item.get(), name);
        if (!value) return error_of(value);
        values.push_back(*value);
    }
    // This check tells the two apart. Without it an iterator that raises half-way would pass for a
    // shorter list, and the exception would stay set behind a successful return.
    if (PyErr_Occurred() != nullptr) return fetched_error();
    return values;
}

// Reads a non-negative int. A negative int or one too large for size_t raises an OverflowError in
// the conversion, which is passed on with the argument's name.
PyResult<std::size_t> count_of(PyObject* object, const char* name) {
    const std::size_t value = PyLong_AsSize_t(object);
    // The largest size_t is both the error value and a possible result, so the exception state
    // decides which of the two it is.
    if (value == static_cast<std::size_t>(-1) && PyErr_Occurred() != nullptr) {
        return std::unexpected(wrap_argument_error(name, PendingError::fetch()));
    }
    return value;
}

constexpr const char* kLineParameters[] = {"origin", "direction", "scale"};
constexpr ArgumentSpec kLine{nullptr, "line", kLineParameters, 3};

// The direction is stored as given, as a model's line stores its own.
PyResult<Ref> probe_line(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kLine, args, kwargs);
    if (!bound) return error_of(bound);
    auto origin = triple((*bound)[0], "origin");
    if (!origin) return error_of(origin);
    auto direction = triple((*bound)[1], "direction");
    if (!direction) return error_of(direction);
    auto scale = extract_float((*bound)[2], "scale");
    if (!scale) return error_of(scale);
    // Axis is filled in directly, so a direction such as (0, 0, 2) keeps its length.
    return curve_to_python(Line{Axis{*origin, as_vector(*direction)}, *scale});
}

// A frame and up to two floats: the analytic curves and surfaces.
template <const ArgumentSpec& Spec, auto Make>
PyResult<Ref> framed(PyObject*, PyObject* args, PyObject* kwargs) {
    // Spec is a template argument, so every combination of a parameter list and a maker becomes a
    // function of its own with the plain signature that method needs.
    auto bound = bind_arguments(Spec, args, kwargs);
    if (!bound) return error_of(bound);
    auto frame = frame_of((*bound)[0]);
    if (!frame) return error_of(frame);
    // Room for two numbers, so a Spec used here may name at most three parameters, the frame
    // included. All of them must be required as well, since the loop reads every slot without
    // asking whether it was given.
    double numbers[2] = {0.0, 0.0};
    // Slot 0 is the frame, so slot i goes to numbers[i - 1]: for a torus the major radius lands in
    // numbers[0] and the minor one in numbers[1]. For a circle the loop runs once and the second
    // number stays 0.0.
    for (std::size_t i = 1; i < Spec.parameters.size(); ++i) {
        auto value = extract_float((*bound)[i], Spec.parameters[i]);
        if (!value) return error_of(value);
        numbers[i - 1] = *value;
    }
    return Make(*frame, numbers[0], numbers[1]);
}

constexpr const char* kFrameRadius[] = {"frame", "radius"};
constexpr const char* kFrameRadii[] = {"frame", "major_radius", "minor_radius"};
constexpr const char* kFrameRadiusPitch[] = {"frame", "radius", "pitch"};
constexpr const char* kFrameCone[] = {"frame", "reference_radius", "half_angle"};
constexpr ArgumentSpec kCircle{nullptr, "circle", kFrameRadius, 2};
constexpr ArgumentSpec kEllipse{nullptr, "ellipse", kFrameRadii, 3};
constexpr ArgumentSpec kHelix{nullptr, "helix", kFrameRadiusPitch, 3};
constexpr ArgumentSpec kCylinder{nullptr, "cylinder", kFrameRadius, 2};
constexpr ArgumentSpec kSphere{nullptr, "sphere", kFrameRadius, 2};
constexpr ArgumentSpec kCone{nullptr, "cone", kFrameCone, 3};
constexpr ArgumentSpec kTorus{nullptr, "torus", kFrameRadii, 3};

// The makers share one signature so that framed can call any of them. Those of shapes with a
// single number leave the last parameter unnamed and ignore the 0.0 it receives. None of them
// checks its numbers: a radius goes into the kernel value as the test gave it.
PyResult<Ref> make_circle(const Frame& f, double r, double) { return curve_to_python(Circle{f, r}); }
PyResult<Ref> make_ellipse(const Frame& f, double a, double b) { return curve_to_python(Ellipse{f, a, b}); }
PyResult<Ref> make_helix(const Frame& f, double r, double h) { return curve_to_python(Helix{f, r, h}); }
PyResult<Ref> make_cylinder(const Frame& f, double r, double) { return surface_to_python(Cylinder{f, r}); }
PyResult<Ref> make_sphere(const Frame& f, double r, double) { return surface_to_python(Sphere{f, r}); }
PyResult<Ref> make_cone(const Frame& f, double r, double a) { return surface_to_python(Cone{f, r, a}); }
PyResult<Ref> make_torus(const Frame& f, double a, double b) { return surface_to_python(Torus{f, a, b}); }

constexpr const char* kNurbsCurveParameters[] = {"degree", "points", "weights", "knots"};
constexpr ArgumentSpec kNurbsCurve{nullptr, "nurbs_curve", kNurbsCurveParameters, 4};

// All four arguments are converted before anything is built, so an argument of the wrong type is
// reported ahead of any complaint about the curve itself. After that the weighted points, the
// knots and the curve are built in turn, and the first refusal becomes a ValueError.
PyResult<Ref> probe_nurbs_curve(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kNurbsCurve, args, kwargs);
    if (!bound) return error_of(bound);
    auto degree = count_of((*bound)[0], "degree");
    if (!degree) return error_of(degree);
    // The count of 0 lets any number of points through; how they fit the weights, degree and knots
    // is left to the kernel constructors below.
    auto points = triples((*bound)[1], "points", 0);
    if (!points) return error_of(points);
    auto weights = floats((*bound)[2], "weights");
    if (!weights) return error_of(weights);
    auto knot_values = floats((*bound)[3], "knots");
    if (!knot_values) return error_of(knot_values);
    auto control_points = weighted_control_points(std::move(*points), std::move(*weights));
    if (!control_points) return value_error_from(control_points.error());
    auto knots = KnotVector::try_new(std::move(*knot_values));
    if (!knots) return value_error_from(knots.error());
    auto curve = NurbsCurve::try_new(*degree, std::move(*control_points), std::move(*knots));
    if (!curve) return value_error_from(curve.error());
    return curve_to_python(std::move(*curve));
}

// The kernel curve held by one of the probe's curve objects.
PyResult<Curve> curve_of(PyObject* object) {
    if (is_instance_of(object, line_class.type_object_or_fault())) return line_class.extract(object, "curve");
    if (is_instance_of(object, circle_class.type_object_or_fault())) return circle_class.extract(object, "curve");
    if (is_instance_of(object, ellipse_class.type_object_or_fault())) return ellipse_class.extract(object, "curve");
    if (is_instance_of(object, helix_class.type_object_or_fault())) return helix_class.extract(object, "curve");
    auto nurbs = nurbs_curve_class.extract(object, "curve");
    if (!nurbs) return error_of(nurbs);
    return Curve(std::move(*nurbs));
}

constexpr const char* kRuledParameters[] = {"curve", "direction"};
constexpr ArgumentSpec kRuled{nullptr, "ruled", kRuledParameters, 2};

// The curve is moved into the surface; the Python curve object it was extracted from is not
// touched by that move. The direction is used as given.
PyResult<Ref> probe_ruled(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kRuled, args, kwargs);
    if (!bound) return error_of(bound);
    auto curve = curve_of((*bound)[0]);
    if (!curve) return error_of(curve);
    auto direction = triple((*bound)[1], "direction");
    if (!direction) return error_of(direction);
    return surface_to_python(RuledSurface{std::move(*curve), as_vector(*direction)});
}

constexpr const char* kRevolutionParameters[] = {"curve", "origin", "direction"};
constexpr ArgumentSpec kRevolution{nullptr, "revolution", kRevolutionParameters, 3};

// The axis direction is stored as given.
PyResult<Ref> probe_revolution(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kRevolution, args, kwargs);
    if (!bound) return error_of(bound);
    auto curve = curve_of((*bound)[0]);
    if (!curve) return error_of(curve);
    auto origin = triple((*bound)[1], "origin");
    if (!origin) return error_of(origin);
    auto direction = triple((*bound)[2], "direction");
    if (!direction) return error_of(direction);
    return surface_to_python(SurfaceOfRevolution{std::move(*curve), Axis{*origin, as_vector(*direction)}});
}

constexpr const char* kNurbsSurfaceParameters[] = {"degree_u", "degree_v", "nu",      "nv",
                                                   "points",   "weights",  "knots_u", "knots_v"};
constexpr ArgumentSpec kNurbsSurface{nullptr, "nurbs_surface", kNurbsSurfaceParameters, 8};

// The points and weights row by row (v index outer, u index fastest).
PyResult<Ref> probe_nurbs_surface(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kNurbsSurface, args, kwargs);
    if (!bound) return error_of(bound);
    // Filled in parameter order: the two degrees at 0 and 1, then nu and nv at 2 and 3. The uses
    // below depend on these positions.
    std::size_t sizes[4];
    for (std::size_t i = 0; i < 4; ++i) {
        auto size = count_of((*bound)[i], kNurbsSurfaceParameters[i]);
        if (!size) return error_of(size);
        sizes[i] = *size;
    }
    auto points = triples((*bound)[4], "points", 0);
    if (!points) return error_of(points);
    auto weights = floats((*bound)[5], "weights");
    if (!weights) return error_of(weights);
    auto knots_u = floats((*bound)[6], "knots_u");
    if (!knots_u) return error_of(knots_u);
    auto knots_v = floats((*bound)[7], "knots_v");
    if (!knots_v) return error_of(knots_v);
    auto weighted = weighted_control_points(std::move(*points), std::move(*weights));
    if (!weighted) return value_error_from(weighted.error());
    // The net is given both sizes because the flat list alone does not say where a row ends: six
    // points could be 3 by 2 or 2 by 3.
    auto net = ControlNet::try_new(std::move(*weighted), sizes[2], sizes[3]);
    if (!net) return value_error_from(net.error());
    auto u = KnotVector::try_new(std::move(*knots_u));
    if (!u) return value_error_from(u.error());
    auto v = KnotVector::try_new(std::move(*knots_v));
    if (!v) return value_error_from(v.error());
    auto surface = NurbsSurface::try_new(sizes[0], sizes[1], std::move(*net), std::move(*u), std::move(*v));
    if (!surface) return value_error_from(surface.error());
    return surface_to_python(std::move(*surface));
}

constexpr const char* kPlane[] = {"plane"};
constexpr ArgumentSpec kPlaneFrame{nullptr, "plane_frame", kPlane, 1};

// The frame a face or profile builder takes from its `plane` argument, as
// [origin, x_dir, y_dir, z_dir] tuples.
PyResult<Ref> probe_plane_frame(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kPlaneFrame, args, kwargs);
    if (!bound) return error_of(bound);
    auto frame = extract_plane_argument((*bound)[0]);
    if (!frame) return error_of(frame);
    Ref list = api_object(PyList_New(0));
    // The origin is turned into a vector so that all four triples have one type and can share the
    // loop. z_dir is included so that a test sees the derived axis as well as the two that were
    // given.
    for (const Vector& v : {frame->origin.to_vector(), frame->x_dir, frame->y_dir, frame->z_dir}) {
        const double xyz[] = {v.x, v.y, v.z};
        if (PyList_Append(list.get(), new_float_tuple(xyz).get()) != 0) return fetched_error();
    }
    return list;
}

// ---- a release that faults -------------------------------------------------

struct FragileValue {};

// The release step passed to release_instance does nothing but fault. The function is noexcept, so
// release_instance has to deal with the fault itself: anything thrown out of here would end the
// process.
void fragile_dealloc(PyObject* self) noexcept {
    release_instance(self, [] { fault("releasing a fragile value failed"); });
}

// Declared ahead because the slot table below needs its address.
PyResult<Ref> fragile_new(PyTypeObject* type, PyObject* args, PyObject* kwargs);

const PyType_Slot kFragileSlots[] = {new_slot<&fragile_new>()};

// Built on PyClass directly, which takes the instance size and the dealloc function as arguments;
// that is how the faulting dealloc gets in.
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
    // The allocation fills the instance with zero bytes and no constructor is run for the value,
    // which is an empty struct with nothing to set up.
    Ref object = Ref::steal(PyType_GenericAlloc(type, 0));
    if (!object) return fetched_error();
    return object;
}

// ---- the shape check ---------------------------------------------------------

constexpr const char* kModelText[] = {"text"};
constexpr ArgumentSpec kShapeFindings{nullptr, "shape_findings", kModelText, 1};

// The findings of tests/cpp/shape_check.h on the model the text loads, as
// (entity, what, distance, tolerance) tuples; ValueError when it does not load.
PyResult<Ref> probe_shape_findings(PyObject*, PyObject* args, PyObject* kwargs) {
    // The text is loaded into a model first, and the check runs on that model alone. A model
    // without findings gives an empty list, which is distinct from the ValueError for text that
    // does not load.
    auto bound = bind_arguments(kShapeFindings, args, kwargs);
    if (!bound) return error_of(bound);
    auto text = extract_str((*bound)[0], "text");
    if (!text) return error_of(text);
    auto model = deserialize_model(*text);
    if (!model) return value_error(model.error().to_string());
    std::vector<Ref> items;
    for (const testing::ShapeFinding& f : testing::shape_findings(*model)) {
        Ref entity = new_text(f.entity), what = new_text(f.what);
        Ref distance = new_float(f.distance), tolerance = new_float(f.tolerance);
        // The tuple holds its own references to the four objects, so the local ones may go at the
        // end of each round. The finished tuples wait in items and are moved into the list
        // together.
        items.push_back(api_object(PyTuple_Pack(4, entity.get(), what.get(), distance.get(), tolerance.get())));
    }
    return new_list(std::move(items));
}

// ---- module trees ----------------------------------------------------------

constexpr const char* kX[] = {"x"};
constexpr ArgumentSpec kEcho{nullptr, "echo", kX, 1};

// Returns the argument itself with a new reference, so a test can check identity and not just
// equality.
PyResult<Ref> probe_echo(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kEcho, args, kwargs);
    if (!bound) return error_of(bound);
    return Ref::borrow((*bound)[0]);
}

// Python function objects keep a pointer to their record, so it must have static storage. The same
// record serves the root module, alpha and any module given to add_echo.
PyMethodDef echo_record = method<&probe_echo>("echo", "echo(x)\n--\n\nReturns its argument.");

// A class whose creation always fails: the slot id is out of range.
const PyType_Slot kBrokenSlots[] = {{9999, nullptr}};
// Constructing this object at load time does not yet create the Python type. The failure shows up
// when something asks for the type, either build_tree with the failing tables or make_broken.
ValueClass<double> broken_class({.name = "Broken", .module = "tolm_probe", .slots = kBrokenSlots});

// A kernel value handed to Python as an instance of a class that cannot be made.
PyResult<Ref> probe_make_broken(PyObject*) { return broken_class.into_python(1.0); }

// probe_tree: echo; alpha (echo); empty; beta (gamma (Cell)); Cell.
// The failing variant adds Broken to gamma, after Cell.
constexpr std::span<const ModuleItem> kNothing{};
// The tables are built from the inside out, because each one refers to the definitions it
// contains. A SubmoduleDef names itself, its parent's full dotted name and its items, so gamma's
// parent is probe_tree.beta.
constexpr ModuleItem kAlphaItems[] = {function_item(echo_record)};
constexpr ModuleItem kGammaItems[] = {class_item(cell_class)};
// The working class comes first, so gamma already has content to build when the creation of Broken
// fails two levels below the root.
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
// Matches kTreeItems except for beta, so whatever a failed build does differently is due to Broken
// alone.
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
    // The truth test may run Python code and has three outcomes: 1, 0, and -1 for an exception,
    // which must be ruled out before the value is used as a condition.
    const int fail = PyObject_IsTrue((*bound)[0]);
    if (fail < 0) return fetched_error();
    // PyModule_New does not enter the module in sys.modules, so each call starts from a fresh
    // root. If the build fails, the Ref drops this root on return.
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
    // The string made by utf8 lives until the end of this statement, long enough for the pointer
    // to be used in the call. A name that is not a str arrives as an empty one.
    auto added = module_add((*bound)[0], utf8((*bound)[1]).c_str(), (*bound)[2]);
    if (!added) return error_of(added);
    return none();
}

constexpr const char* kModule[] = {"module"};
constexpr ArgumentSpec kAddEcho{nullptr, "add_echo", kModule, 1};

// Adds the shared echo record to any object the test passes as a module, so errors from an
// unsuitable target come from add_function itself.
PyResult<Ref> probe_add_echo(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kAddEcho, args, kwargs);
    if (!bound) return error_of(bound);
    auto added = add_function((*bound)[0], &echo_record);
    if (!added) return error_of(added);
    return none();
}

// The records are referred to by position in kProbeItems and are handed over one at a time, so the
// table needs no end entry. It must have static storage, since the function objects keep pointing
// into it.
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
    method<&probe_line>("line", "line(origin, direction, scale)\n--\n\n"),
    method<&framed<kCircle, &make_circle>>("circle", "circle(frame, radius)\n--\n\n"),
    method<&framed<kEllipse, &make_ellipse>>("ellipse", "ellipse(frame, major_radius, minor_radius)\n--\n\n"),
    method<&framed<kHelix, &make_helix>>("helix", "helix(frame, radius, pitch)\n--\n\n"),
    method<&probe_nurbs_curve>("nurbs_curve", "nurbs_curve(degree, points, weights, knots)\n--\n\n"),
    method<&framed<kCylinder, &make_cylinder>>("cylinder", "cylinder(frame, radius)\n--\n\n"),
    method<&framed<kSphere, &make_sphere>>("sphere", "sphere(frame, radius)\n--\n\n"),
    method<&framed<kCone, &make_cone>>("cone", "cone(frame, reference_radius, half_angle)\n--\n\n"),
    method<&framed<kTorus, &make_torus>>("torus", "torus(frame, major_radius, minor_radius)\n--\n\n"),
    method<&probe_ruled>("ruled", "ruled(curve, direction)\n--\n\n"),
    method<&probe_revolution>("revolution", "revolution(curve, origin, direction)\n--\n\n"),
    method<&probe_nurbs_surface>(
        "nurbs_surface", "nurbs_surface(degree_u, degree_v, nu, nv, points, weights, knots_u, knots_v)\n--\n\n"),
    method<&probe_plane_frame>("plane_frame", "plane_frame(plane)\n--\n\n"),
    method<&probe_text>("text", "text(name=None)\n--\n\n"),
    method<&probe_path>("path", "path(path)\n--\n\n"),
    method<&probe_write_step_text>("write_step_text", "write_step_text(text, path=None)\n--\n\n"),
    method<&probe_step_error>("step_error", "step_error(family)\n--\n\n"),
    method<&probe_unsigned>("unsigned", "unsigned(dart)\n--\n\n"),
    method<&probe_point_tuple>("point_tuple", "point_tuple(start)\n--\n\n"),
    noargs_method<&probe_profile_without_vertices>("profile_without_vertices", "profile_without_vertices()\n--\n\n"),
    noargs_method<&probe_empty_model>("empty_model", "empty_model()\n--\n\n"),
    method<&probe_stale_handle>("stale_handle", "stale_handle(kind)\n--\n\n"),
    method<&probe_shape_findings>("shape_findings", "shape_findings(text)\n--\n\n"),
    method<&probe_bool>("flag", "flag(flag)\n--\n\n"),
};

// What the Python module offers is decided here: a record takes effect when its index is listed.
// The indices run from 0 to 33, one for each record above, so a new record needs the next index
// added as well.
constexpr ModuleItem kProbeItems[] = {
    function_item(probe_records[0]), function_item(probe_records[1]), function_item(probe_records[2]),
    function_item(probe_records[3]), function_item(probe_records[4]), function_item(probe_records[5]),
    function_item(probe_records[6]), function_item(probe_records[7]), function_item(probe_records[8]),
    function_item(probe_records[9]),  function_item(probe_records[10]), function_item(probe_records[11]),
    function_item(probe_records[12]), function_item(probe_records[13]), function_item(probe_records[14]),
    function_item(probe_records[15]), function_item(probe_records[16]), function_item(probe_records[17]),
    function_item(probe_records[18]), function_item(probe_records[19]), function_item(probe_records[20]),
    function_item(probe_records[21]), function_item(probe_records[22]), function_item(probe_records[23]),
    function_item(probe_records[24]), function_item(probe_records[25]), function_item(probe_records[26]),
    function_item(probe_records[27]), function_item(probe_records[28]), function_item(probe_records[29]),
    function_item(probe_records[30]), function_item(probe_records[31]), function_item(probe_records[32]),
    function_item(probe_records[33]),
    // The measuring functions over the probe's own topology classes.
    function_item(measurement_functions[0]), function_item(measurement_functions[1]),
    function_item(measurement_functions[2]), function_item(measurement_functions[3]),
    function_item(measurement_functions[4]),
    // The revolve functions over those classes, with the value classes their
    // axis is made of.
    function_item(revolve_functions[0]), function_item(revolve_functions[1]), function_item(revolve_functions[2]),
    class_item(point_class), class_item(vector_class), class_item(axis_class), class_item(cell_class),
    class_item(fragile_class),
    // The lofts over the probe's own topology classes: its stale handles reach
    // their section checks.
    function_item(loft_functions[0]), function_item(loft_functions[1]),
    // The sweeps along an edge and a profile, for the same reason.
    function_item(sweep_functions[2]), function_item(sweep_functions[3]),
};

// The method table is null because build_module adds the functions from kProbeItems. The slots are
// null too, so the module is made in a single step by init_probe. Python keeps a pointer to this
// definition, hence the static storage.
PyModuleDef probe_definition = {
    PyModuleDef_HEAD_INIT, "tolm_probe", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Creates the empty module and fills it from kProbeItems. If an item cannot be added, the Ref
// drops the unfinished module and the import fails with that error.
PyResult<Ref> init_probe() {
    Ref module = Ref::steal(PyModule_Create2(&probe_definition, PYTHON_ABI_VERSION));
    if (!module) return fetched_error();
    auto built = build_module(module.get(), kProbeItems);
    if (!built) return error_of(built);
    return module;
}

}  // namespace
}  // namespace tolm::python

// The import system looks for PyInit_ followed by the module's name, so this name and the one in
// probe_definition have to agree. It stands outside the namespaces, and guard_object turns the
// result into what Python expects: the module, or null with an exception set.
PyMODINIT_FUNC PyInit_tolm_probe() { return tolm::python::guard_object(tolm::python::init_probe); }
