// tolm.core.tessellation: tessellate resolves a Solid, Sheet, Face, Profile or
// Edge handle, runs the kernel tessellator of its kind on the handle's own model
// (so face realisations it has cached are reused) and hands the flattened
// result to Python as a Tessellation. Every attribute read builds new lists.
#include "tolm/bindings/python/tessellation/tessellation.h"

#include <span>
#include <utility>

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/objects.h"
#include "tolm/bindings/python/topology/classes.h"
#include "tolm/model/sheet.h"
#include "tolm/model/views/profile.h"

namespace tolm::python {
namespace {

// Appends behind what `out` already holds: points (1, 2, 3) and (4, 5, 6) add the six floats 1 to
// 6, so point i of an empty start lies at 3i to 3i + 2.
void append_coordinates(std::vector<double>& out, std::span<const Point> points) {
    out.reserve(out.size() + 3 * points.size());
    for (const Point& p : points) out.insert(out.end(), {p.x, p.y, p.z});
}

void append_coordinates(std::vector<double>& out, std::span<const Vector> vectors) {
    out.reserve(out.size() + 3 * vectors.size());
    for (const Vector& v : vectors) out.insert(out.end(), {v.x, v.y, v.z});
}

// Works for face and edge keys alike, as both have describe(). start and count pass through as the
// kernel gave them; they are not multiplied by three when the points are flattened.
template <typename Key>
std::vector<RangeRecord> range_records(const std::vector<CellRange<Key>>& ranges) {
    std::vector<RangeRecord> records;
    records.reserve(ranges.size());
    for (const CellRange<Key>& range : ranges) records.push_back({range.key.describe(), range.start, range.count});
    return records;
}

}  // namespace

// Takes the data by value so that the index buffer can be moved over whole; the points and normals
// have to be rewritten as floats, and the keys as text.
TessellationRecord TessellationRecord::from_data(TessellationData data) {
    TessellationRecord record;
    append_coordinates(record.positions, data.points);
    append_coordinates(record.normals, data.normals);
    record.indices = std::move(data.indices);
    record.faces = range_records(data.faces);
    append_coordinates(record.edge_points, data.edge_points);
    record.edges = range_records(data.edges);
    record.vertex_points.reserve(3 * data.vertices.size());
    record.vertices.reserve(data.vertices.size());
    // One pass fills both vectors, which keeps them parallel: the third vertex has its key at
    // vertices[2] and its coordinates at vertex_points[6] to [8].
    for (const auto& [key, point] : data.vertices) {
        record.vertex_points.insert(record.vertex_points.end(), {point.x, point.y, point.z});
        record.vertices.push_back(key.describe());
    }
    return record;
}

namespace {

constexpr const char kTakes[] = "tessellate takes a Solid, Sheet, Face, Profile or Edge";

// The point counts of display meshes and polylines.
constexpr std::uint64_t kSegmentsPerTurn = kDisplayTessellation.segments_per_turn;

// The floats are copied out of the record, so a caller who changes the returned list leaves the
// Tessellation as it was.
Ref float_list(const std::vector<double>& values) {
    std::vector<Ref> items;
    items.reserve(values.size());
    for (double value : values) items.push_back(new_float(value));
    return new_list(std::move(items));
}

Ref range_list(const std::vector<RangeRecord>& ranges) {
    std::vector<Ref> items;
    items.reserve(ranges.size());
    for (const RangeRecord& range : ranges) items.push_back(range_class.into_python(range));
    return new_list(std::move(items));
}

// Reads need no borrow: the objects never change.
template <auto Read>
PyResult<Ref> tessellation_field(PyObject* self) {
    // Read is a template argument, so each attribute gets a plain function of its own for the
    // getter table. The null test comes first because Read takes a reference and cannot be given a
    // missing record.
    const TessellationRecord* record = tessellation_class.get(self);
    if (record == nullptr) return type_mismatch(self, "Tessellation");
    return Read(*record);
}

Ref read_positions(const TessellationRecord& r) { return float_list(r.positions); }
Ref read_normals(const TessellationRecord& r) { return float_list(r.normals); }
Ref read_edge_points(const TessellationRecord& r) { return float_list(r.edge_points); }
Ref read_vertex_points(const TessellationRecord& r) { return float_list(r.vertex_points); }
Ref read_faces(const TessellationRecord& r) { return range_list(r.faces); }
Ref read_edges(const TessellationRecord& r) { return range_list(r.edges); }

// Goes through new_unsigned_int, so that Python sees ints rather than floats; widening from 32 to
// 64 bits loses nothing.
Ref read_indices(const TessellationRecord& r) {
    std::vector<Ref> items;
    items.reserve(r.indices.size());
    for (std::uint32_t index : r.indices) items.push_back(new_unsigned_int(index));
    return new_list(std::move(items));
}

// Keeps the record's order, which pairs entry i with the i-th group of three floats in
// vertex_points.
Ref read_vertices(const TessellationRecord& r) {
    std::vector<Ref> items;
    items.reserve(r.vertices.size());
    for (const std::string& key : r.vertices) items.push_back(new_text(key));
    return new_list(std::move(items));
}

template <auto Read>
PyResult<Ref> range_field(PyObject* self) {
    // The counterpart of tessellation_field for Range: same null test, same compile-time choice of
    // reader.
    const RangeRecord* record = range_class.get(self);
    if (record == nullptr) return type_mismatch(self, "Range");
    return Read(*record);
}

Ref read_key(const RangeRecord& r) { return new_text(r.key); }
Ref read_start(const RangeRecord& r) { return new_unsigned_int(r.start); }
Ref read_count(const RangeRecord& r) { return new_unsigned_int(r.count); }

// == and != between two instances of the class; anything else is left to the
// interpreter (NotImplemented), so ordering raises its TypeError.
template <auto& Class>
PyResult<Ref> frozen_richcompare(PyObject* self, PyObject* other, int op) {
    const auto* a = Class.get(self);
    const auto* b = Class.get(other);
    // NotImplemented is a shared object that the C API lends out, so it is borrowed into a Ref to
    // give the caller a reference of its own. For == against a foreign type the interpreter then
    // falls back to identity.
    if (a == nullptr || b == nullptr || (op != Py_EQ && op != Py_NE)) return Ref::borrow(Py_NotImplemented);
    // One expression serves both operators: for equal records == gives true == true, so True, and
    // != gives true == false, so False; for unequal ones != gives false == false, so True.
    return new_bool((*a == *b) == (op == Py_EQ));
}

// The key between double quotes, a quote or backslash in it escaped.
PyResult<Ref> range_repr(PyObject* self) {
    const RangeRecord* record = range_class.get(self);
    if (record == nullptr) return type_mismatch(self, "Range");
    std::string text = "Range(key=\"";
    // A key a"b with start 6 and count 3 prints as Range(key="a\"b", start=6, count=3). Other
    // characters, a newline among them, are written as they stand.
    for (char c : record->key) {
        if (c == '"' || c == '\\') text.push_back('\\');
        text.push_back(c);
    }
    text += "\", start=" + std::to_string(record->start) + ", count=" + std::to_string(record->count) + ")";
    return new_text(text);
}

// The interpreter is given no length and reads up to the end marker, which must stay last. Its
// descriptors point into the table, so the table has to live as long as the class.
PyGetSetDef kRangeGetters[] = {
    getter<&range_field<&read_key>>("key"),
    getter<&range_field<&read_start>>("start"),
    getter<&range_field<&read_count>>("count"),
    kEndOfGetters,
};

const PyType_Slot kRangeSlots[] = {
    richcompare_slot<&frozen_richcompare<range_class>>(),
    repr_slot<&range_repr>(),
};

// These names are what Python code reads; each row ties one to its field of TessellationRecord, so
// a new field needs a reader and a row here.
PyGetSetDef kTessellationGetters[] = {
    getter<&tessellation_field<&read_positions>>("positions"),
    getter<&tessellation_field<&read_normals>>("normals"),
    getter<&tessellation_field<&read_indices>>("indices"),
    getter<&tessellation_field<&read_faces>>("faces"),
    getter<&tessellation_field<&read_edge_points>>("edge_points"),
    getter<&tessellation_field<&read_edges>>("edges"),
    getter<&tessellation_field<&read_vertex_points>>("vertex_points"),
    getter<&tessellation_field<&read_vertices>>("vertices"),
    kEndOfGetters,
};

// Equality compares the record's vectors in the order they are declared and stops at the first
// difference, so two equal meshes cost a walk over all their buffers.
const PyType_Slot kTessellationSlots[] = {
    richcompare_slot<&frozen_richcompare<tessellation_class>>(),
};

// Where a kernel result becomes a Python one: a failure turns into a ValueError naming the cell, a
// success is moved, not copied, into the record.
PyResult<Ref> tessellation_into_python(TessellationResult result) {
    if (!result) {
        const TessellationFailure& failure = result.error();
        // A face whose own mesh would outgrow its limit is named like any
        // other; past the limit of all faces together, the one that tipped it.
        return value_error(failure.cell() + " could not be tessellated: " +
                           message(failure.error));
    }
    return tessellation_class.into_python(TessellationRecord::from_data(std::move(*result)));
}

// Holds a shared borrow of the handle and a reference to its model for the
// call; the handle's key must be live in its kind's store of that model, else
// "missing {kind}". `run` gets the model, the key and the key's record.
template <auto& Class, auto Store, typename Run>
PyResult<Ref> tessellate_handle(PyObject* object, const char* kind, Run run) {
    auto handle = Class.borrow(object);
    if (!handle) return std::unexpected(std::move(handle.error()));
    // A copy of the shared model, declared before `model` and `record` because both refer into
    // what it keeps alive.
    const SharedModel shared = (*handle)->model;
    const Model& model = shared.model();
    // Store is a pointer to the Model member that returns the store of this kind, so one template
    // serves all five; the lookup gives null for a key the store does not hold.
    const auto* record = (model.*Store)().get((*handle)->key);
    if (record == nullptr) return value_error(std::string("missing ") + kind);
    return tessellation_into_python(run(model, (*handle)->key, *record));
}

// The first field is null where a method's spec gives its class name, since tessellate is a
// function of the module.
constexpr const char* kShapeParameter[] = {"shape"};
constexpr ArgumentSpec kTessellate{nullptr, "tessellate", kShapeParameter, 1};

// Tests the classes in turn and pairs each with its store and its kernel call. `shape` is a
// borrowed pointer, kept alive by the arguments the interpreter holds during the call.
PyResult<Ref> tessellate_shape(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kTessellate, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    PyObject* shape = (*bound)[0];
    if (is_instance_of(shape, solid_class.type_object_or_fault())) {
        // The last parameter is `auto&` because the record type differs from store to store; a
        // solid needs only its key.
        return tessellate_handle<solid_class, &Model::solids>(shape, "solid", [](const Model& m, SolidKey key, auto&) {
            return tessellate_solid(Solid{&m, key}, kDisplayTessellation);
        });
    }
    if (is_instance_of(shape, sheet_class.type_object_or_fault())) {
        // Starts from the root in the sheet's record, not from the handle's dart, so the dart
        // through which the sheet is seen has no effect on the mesh.
        return tessellate_handle<sheet_class, &Model::sheets>(shape, "sheet", [](const Model& m, SheetKey, auto& r) {
            return tessellate_cells(Sheet::faces(m, r.root), Sheet::edges(m, r.root), Sheet::vertices(m, r.root),
                                    kDisplayTessellation);
        });
    }
    if (is_instance_of(shape, face_class.type_object_or_fault())) {
        // The face in its own orientation, whichever side the handle holds.
        return tessellate_handle<face_class, &Model::faces>(shape, "face", [](const Model& m, FaceKey key, auto&) {
            return tessellate_face(Face::from_key(m, key), kDisplayTessellation);
        });
    }
    if (is_instance_of(shape, profile_class.type_object_or_fault())) {
        // Profiles and edges yield polylines, so they take just the segment count instead of the
        // whole display settings.
        return tessellate_handle<profile_class, &Model::profiles>(
            shape, "profile",
            [](const Model& m, ProfileKey, auto& r) { return tessellate_profile(m, r.dart, kSegmentsPerTurn); });
    }
    if (is_instance_of(shape, edge_class.type_object_or_fault())) {
        // The dart comes from the edge's record: a handle turned by reversed() still gives the
        // points in the stored direction.
        return tessellate_handle<edge_class, &Model::edges>(shape, "edge", [](const Model& m, EdgeKey key, auto& r) {
            return tessellate_edge(Edge::from_dart(m, key, r.dart), kSegmentsPerTurn);
        });
    }
    // Reached by anything else, including tolm's own Vertex, Loop, Shell and Model objects.
    return type_error(kTakes);
}

}  // namespace

// Stands below its tables because globals of one source file are initialised in the order written.
// Python shows the class as tolm.Range, although it is registered in tolm.core.tessellation.
FrozenClass<RangeRecord> range_class({
    .name = "Range",
    .module = "tolm",
    .doc = "The run of a buffer one face or edge owns, named by the cell's key.",
    .slots = kRangeSlots,
    .getters = kRangeGetters,
});

FrozenClass<TessellationRecord> tessellation_class({
    .name = "Tessellation",
    .module = "tolm",
    .doc = "A shape's mesh in three.js layout, every range and point keyed by its cell.",
    .slots = kTessellationSlots,
    .getters = kTessellationGetters,
});

// The text before the "--" line follows CPython's signature convention and becomes
// __text_signature__; nothing follows it, so there is no help text. The function object keeps a
// pointer to this record, which therefore must be a lasting global.
PyMethodDef tessellate_function = method<&tessellate_shape>("tessellate", "tessellate(shape)\n--\n\n");

}  // namespace tolm::python
