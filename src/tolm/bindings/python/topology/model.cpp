// The Python class Model: the read-only face of one SharedModel. Queries of
// its map (darts, involutions, orbits, cells, incidences, adjacencies), its
// entities in slot order, and the entity that owns a dart. The topology
// classes it hands out are beside it.
#include <vector>

#include "tolm/bindings/python/arguments.h"
#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/topology/members.h"
#include "tolm/model/json/model_json.h"

namespace tolm::python {
namespace {

// The highest dimension a caller may name, so 0 to 3 are accepted. It is also the bound quoted in
// the InvalidDimension error and the value of the `dimension` getter.
constexpr std::uint64_t kLargestDimension = 3;

// Gives the range checks below a short way out: they yield a plain ModelQueryError, and the entry
// points turn it into a failed result here.
PyResult<Ref> query_error(ModelQueryError error) { return value_error_from(error); }

// The checks of the converted arguments, in parameter order.
std::optional<ModelQueryError> dimension_error(std::uint64_t dimension) {
    // The value is unsigned, so one comparison covers the range: 3 passes, while 4 is reported
    // together with the limit 3.
    if (dimension > kLargestDimension) return ModelQueryError::InvalidDimension{dimension, kLargestDimension};
    return std::nullopt;
}
std::optional<ModelQueryError> dart_error(const Model& model, std::uint64_t dart) {
    // The full 64-bit value is compared before a Dart is made from it. With 12 darts, 11 passes
    // and 12 is refused; a model without darts refuses every index.
    const std::size_t count = model.topology().dart_count();
    if (dart >= count) return ModelQueryError::InvalidDart{dart, count};
    return std::nullopt;
}

// Does no check of its own, so dimension_error must have passed the value first.
Dim as_dim(std::uint64_t dimension) { return dim_from_index(dimension); }

// Binds the call, borrows the model and converts every parameter to an
// unsigned integer, in order.
template <std::size_t N>
struct ModelCall {
    // Keeps the model borrowed while the call runs. References taken through it, such as `m` in
    // the entry points, must not outlive this struct.
    SharedBorrow<SharedModel> model;
    // Stored in the order of the spec's parameter names. Callers unpack by position, so their
    // structured bindings must follow that same order.
    std::array<std::uint64_t, N> values;
};

// Failures come out in a fixed order: binding, then the borrow, then the conversions from left to
// right. Ranges are left to the caller, so a second argument that is no integer is reported before
// a first one that is merely too large. N must equal the parameter count of the spec, because the
// loop indexes both the bound arguments and the names with it.
template <std::size_t N>
PyResult<ModelCall<N>> model_call(const ArgumentSpec& spec, PyObject* self, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(spec, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto model = model_class.borrow(self);
    if (!model) return std::unexpected(std::move(model.error()));
    std::array<std::uint64_t, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        auto value = extract_unsigned((*bound)[i], spec.parameters[i]);
        if (!value) return std::unexpected(std::move(value.error()));
        values[i] = *value;
    }
    // Only the borrow and plain integers leave; the bound arguments are released on return.
    return ModelCall<N>{std::move(*model), values};
}

// The dimension comes first here, the reverse of kDartDimension below, so the two arrays are not
// interchangeable.
constexpr const char* kDimensionDart[] = {"dimension", "dart"};
// The last field is the number of names in the array. The specs are namespace-scope constants
// because they are passed as reference template arguments, which need static storage.
constexpr ArgumentSpec kAlpha{"Model", "alpha", kDimensionDart, 2};
constexpr ArgumentSpec kIsFree{"Model", "is_free", kDimensionDart, 2};

// One body serves both methods, since a dart is free in a dimension exactly when the involution
// maps it to itself. If alpha(2, 5) gives 5, is_free(2, 5) is True; if it gives 8, the answer is
// False.
template <const ArgumentSpec& Spec, bool IsFree>
PyResult<Ref> model_alpha(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto call = model_call<2>(Spec, self, args, kwargs);
    if (!call) return std::unexpected(std::move(call.error()));
    const Model& m = call->model->model();
    const auto [dimension, dart] = call->values;
    // Checked in parameter order, so alpha(4, 999) complains about the dimension even when dart
    // 999 does not exist either.
    if (auto e = dimension_error(dimension)) return query_error(*e);
    if (auto e = dart_error(m, dart)) return query_error(*e);
    const Dart image = m.topology().alpha(as_dim(dimension), Dart(dart));
    if constexpr (IsFree) {
        return new_bool(image == Dart(dart));
    } else {
        return new_unsigned_int(image.index());
    }
}

PyResult<Ref> model_darts(PyObject* self) {
    auto model = model_class.borrow(self);
    if (!model) return std::unexpected(std::move(model.error()));
    // `*model` is the borrow and `**model` the SharedModel, whose arrow reaches the Model. Darts
    // are numbered from 0 without gaps, so counting up to the total lists them all, and these are
    // exactly the values dart_error accepts.
    const std::size_t count = (**model)->topology().dart_count();
    std::vector<Ref> items;
    items.reserve(count);
    for (std::size_t d = 0; d < count; ++d) items.push_back(new_unsigned_int(d));
    return new_list(std::move(items));
}

constexpr const char* kDartInvolutions[] = {"dart", "involutions"};
constexpr ArgumentSpec kOrbit{"Model", "orbit", kDartInvolutions, 2};

PyResult<Ref> model_orbit(PyObject* self, PyObject* args, PyObject* kwargs) {
    // model_call converts integers only, and the second parameter here is a sequence, so its steps
    // are written out in the same order: bind, borrow, convert, then check ranges.
    auto bound = bind_arguments(kOrbit, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto model = model_class.borrow(self);
    if (!model) return std::unexpected(std::move(model.error()));
    auto dart = extract_unsigned((*bound)[0], "dart");
    if (!dart) return std::unexpected(std::move(dart.error()));
    std::vector<std::uint64_t> involutions;
    // The first callback receives a size to reserve for, the second converts one item and hands
    // back its error if that fails.
    auto items = for_each_sequence_item(
        (*bound)[1], "involutions", [&](std::size_t n) { involutions.reserve(n); },
        [&](PyObject* item) -> PyResult<void> {
            // An item has no parameter name of its own, hence the null; the failure is tied to
            // "involutions" once, after the loop.
            auto value = extract_unsigned(item, nullptr);
            if (!value) return std::unexpected(std::move(value.error()));
            involutions.push_back(*value);
            return {};
        });
    if (!items) return std::unexpected(wrap_argument_error("involutions", std::move(items.error())));

    const Model& m = (*model)->model();
    // Ranges are looked at only after the whole sequence has been converted. On a 12-dart model,
    // orbit(99, [7]) therefore reports dart 99, not dimension 7.
    if (auto e = dart_error(m, *dart)) return query_error(*e);
    std::vector<Dim> dims;
    dims.reserve(involutions.size());
    // Order and repeats are passed on as given, and an empty sequence reaches the map as an empty
    // list.
    for (std::uint64_t i : involutions) {
        if (auto e = dimension_error(i)) return query_error(*e);
        dims.push_back(as_dim(i));
    }
    return darts_into_list(m.topology().orbit(Dart(*dart), dims).collect_darts());
}

constexpr const char* kDimension[] = {"dimension"};
constexpr ArgumentSpec kCells{"Model", "cells", kDimension, 1};

PyResult<Ref> model_cells(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto call = model_call<1>(kCells, self, args, kwargs);
    if (!call) return std::unexpected(std::move(call.error()));
    if (auto e = dimension_error(call->values[0])) return query_error(*e);
    // The result is a list of dart indices, not of cell objects.
    return darts_into_list(call->model->model().topology().cells(as_dim(call->values[0])));
}

constexpr const char* kDartDimension[] = {"dart", "dimension"};
constexpr ArgumentSpec kCellDarts{"Model", "cell_darts", kDartDimension, 2};
constexpr ArgumentSpec kCellRepresentative{"Model", "cell_representative", kDartDimension, 2};
constexpr ArgumentSpec kAdjacentCells{"Model", "adjacent_cells", kDartDimension, 2};

// Picks the map query at compile time; the three methods share their parameters and checks.
enum class CellQuery { Darts, Representative, Adjacent };

template <const ArgumentSpec& Spec, CellQuery Query>
PyResult<Ref> model_cell_query(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto call = model_call<2>(Spec, self, args, kwargs);
    if (!call) return std::unexpected(std::move(call.error()));
    const Model& m = call->model->model();
    const auto [dart, dimension] = call->values;
    // The dart is checked first because it is the first parameter here, unlike in alpha.
    if (auto e = dart_error(m, dart)) return query_error(*e);
    if (auto e = dimension_error(dimension)) return query_error(*e);
    const GMap& map = m.topology();
    switch (Query) {
        case CellQuery::Darts: return darts_into_list(map.cell_darts(Dart(dart), as_dim(dimension)));
        case CellQuery::Representative:
            return new_unsigned_int(map.cell_representative(Dart(dart), as_dim(dimension)).index());
        case CellQuery::Adjacent: return darts_into_list(map.adjacent_cells(Dart(dart), as_dim(dimension)));
    }
    // Every enumerator returns above; this only gives the remaining path a value.
    return not_implemented();
}

constexpr const char* kIncidentParameters[] = {"dart", "container_dimension", "target_dimension"};
constexpr ArgumentSpec kIncidentCells{"Model", "incident_cells", kIncidentParameters, 3};

PyResult<Ref> model_incident_cells(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto call = model_call<3>(kIncidentCells, self, args, kwargs);
    if (!call) return std::unexpected(std::move(call.error()));
    const Model& m = call->model->model();
    const auto [dart, container, target] = call->values;
    if (auto e = dart_error(m, dart)) return query_error(*e);
    if (auto e = dimension_error(container)) return query_error(*e);
    if (auto e = dimension_error(target)) return query_error(*e);
    // Tested after both ranges, so 5 and 5 is an invalid dimension, while 2 and 2 is refused as
    // the same dimension.
    if (container == target) return query_error(ModelQueryError::SameDimension{container});
    // One meeting dart per target cell, named here by the cell's smallest dart.
    const GMap& map = m.topology();
    std::vector<Dart> cells = map.incident_cells(Dart(dart), as_dim(container), as_dim(target));
    // Replaced in place, so the map's order is kept and nothing is sorted. Meeting darts 7 and 9,
    // in cells whose smallest darts are 4 and 2, come out as [4, 2].
    for (Dart& cell : cells) cell = map.cell_representative(cell, as_dim(target));
    return darts_into_list(cells);
}

// ---- entities ------------------------------------------------------------------

// One object per live entity of a store, in slot order, on the entity's
// representative dart.
template <auto Store, auto Make>
PyResult<Ref> model_entities(PyObject* self) {
    auto model = model_class.borrow(self);
    if (!model) return std::unexpected(std::move(model.error()));
    // Refers into the borrow above, which must stay in scope until the loop has built its objects.
    const SharedModel& shared = **model;
    std::vector<Ref> items;
    // Store is a pointer to the Model member that returns the entities, and Make turns one key and
    // record into a handle on the same shared model.
    for (const auto& [key, record] : (shared.model().*Store)()) items.push_back(into_python(Make(shared, key, record)));
    return new_list(std::move(items));
}

// The dart comes from the record, whereas model_owner_of puts the caller's dart in the handle. For
// a profile the two objects can differ in dart_id and still be equal, since equality looks at
// model and key.
VertexHandle vertex_entity(const SharedModel& shared, VertexKey key, const VertexAttr& record) {
    return {shared, key, record.dart};
}
EdgeHandle edge_entity(const SharedModel& shared, EdgeKey key, const EdgeAttr& record) {
    return {shared, key, record.dart};
}
ProfileHandle profile_entity(const SharedModel& shared, ProfileKey key, const ProfileAttr& record) {
    return {shared, key, record.dart};
}
// A face on its first seed, not reversed.
FaceHandle face_entity(const SharedModel& shared, FaceKey key, const FaceAttr&) {
    // The record is not read: the Face view is found from the key and fills in the handle itself.
    return Face::from_key(shared.model(), key).into_handle(shared);
}
// A sheet's record names its dart `root`, and a solid's below names it `outer_shell`; each becomes
// the handle's dart.
SheetHandle sheet_entity(const SharedModel& shared, SheetKey key, const SheetAttr& record) {
    return {shared, key, record.root};
}
SolidHandle solid_entity(const SharedModel& shared, SolidKey key, const SolidAttr& record) {
    return {shared, key, record.outer_shell};
}

// Selects the lookup in model_owner_of. Each value is paired in the method table with the spec of
// the same entity, which supplies the method name and parameters.
enum class Owner { Vertex, Edge, Profile, Face, Sheet, Solid };

constexpr const char* kDart[] = {"dart"};
constexpr ArgumentSpec kVertexAt{"Model", "vertex", kDart, 1};
constexpr ArgumentSpec kEdgeAt{"Model", "edge", kDart, 1};
constexpr ArgumentSpec kProfileAt{"Model", "profile", kDart, 1};
constexpr ArgumentSpec kFaceAt{"Model", "face", kDart, 1};
constexpr ArgumentSpec kSheetAt{"Model", "sheet", kDart, 1};
constexpr ArgumentSpec kSolidAt{"Model", "solid", kDart, 1};

// The answer for a valid dart that no entity of the requested kind owns; a dart out of range is an
// error instead.
Ref none() { return Ref::borrow(Py_None); }

// The object of the entity that owns the dart, or None.
template <const ArgumentSpec& Spec, Owner Kind>
PyResult<Ref> model_owner_of(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto call = model_call<1>(Spec, self, args, kwargs);
    if (!call) return std::unexpected(std::move(call.error()));
    const SharedModel& shared = *call->model;
    const Model& m = shared.model();
    if (auto e = dart_error(m, call->values[0])) return query_error(*e);
    const Dart d(call->values[0]);
    // Calls `make` only when the lookup found a key. It captures by reference, as do the lambdas
    // passed to it, so neither may be kept beyond this call.
    auto held = [&](auto key, auto make) -> Ref { return key ? into_python(make(*key)) : none(); };
    switch (Kind) {
        case Owner::Vertex:
            // Vertex keys are looked up by cell, so the dart is first reduced to its cell's
            // representative. If dart 9 lies in the vertex represented by 4, the lookup uses 4 but
            // the handle keeps 9.
            return held(m.vertex_key_of_cell(m.topology().cell_representative(d, Dim::Zero)),
                        [&](VertexKey k) { return VertexHandle{shared, k, d}; });
        case Owner::Edge:
            // The same reduction as for vertices, with the cell taken in dimension one.
            return held(m.edge_key_of_cell(m.topology().cell_representative(d, Dim::One)),
                        [&](EdgeKey k) { return EdgeHandle{shared, k, d}; });
        case Owner::Profile:
            // Looked up by the dart itself, without a cell representative; sheets and solids below
            // do likewise.
            return held(m.profile_key_at_dart(d), [&](ProfileKey k) { return ProfileHandle{shared, k, d}; });
        case Owner::Face: {
            // This lookup yields a view rather than a key, so it bypasses `held` and lets the view
            // build its own handle.
            const auto face = m.face_at_dart(d);
            return face ? into_python(face->into_handle(shared)) : none();
        }
        case Owner::Sheet: return held(m.sheet_key_of_dart(d), [&](SheetKey k) { return SheetHandle{shared, k, d}; });
        case Owner::Solid: return held(m.solid_key_at_dart(d), [&](SolidKey k) { return SolidHandle{shared, k, d}; });
    }
    return none();
}

// ---- persistence -----------------------------------------------------------

PyResult<Ref> model_serialize(PyObject* self) {
    auto model = model_class.borrow(self);
    if (!model) return std::unexpected(std::move(model.error()));
    auto text = serialize_model((*model)->model());
    // Writing can fail too, and the caller then gets the model error instead of partial text.
    if (!text) return query_error(std::move(text.error()));
    return new_text(*text);
}

constexpr const char* kSerialized[] = {"serialized"};
constexpr ArgumentSpec kDeserialize{"Model", "deserialize", kSerialized, 1};

// Reads straight from the str's own UTF-8 form, which the bound arguments keep
// alive for the whole read; each call makes a shared model of its own.
PyResult<Ref> model_deserialize(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kDeserialize, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto text = extract_str_view((*bound)[0], "serialized");
    if (!text) return std::unexpected(std::move(text.error()));
    auto model = deserialize_model(*text);
    if (!model) return query_error(std::move(model.error()));
    // Reading the same text twice gives two identities, so entities from one result do not equal
    // their counterparts in the other.
    return into_python(SharedModel(std::move(*model)));
}

// ---- getters and slots -----------------------------------------------------

PyResult<Ref> model_dimension(PyObject* self) {
    // The result is a constant, but the borrow is still made so that an unusable self fails as it
    // does in the other getters.
    auto model = model_class.borrow(self);
    if (!model) return std::unexpected(std::move(model.error()));
    return new_unsigned_int(kLargestDimension);
}

PyResult<Ref> model_dart_count(PyObject* self) {
    auto model = model_class.borrow(self);
    if (!model) return std::unexpected(std::move(model.error()));
    return new_unsigned_int((**model)->topology().dart_count());
}

PyResult<Ref> model_involution_count(PyObject* self) {
    auto model = model_class.borrow(self);
    if (!model) return std::unexpected(std::move(model.error()));
    // Counted from kAllDims, whereas `dimension` uses kLargestDimension. The two have to agree:
    // dimensions 0 to 3 mean four involutions.
    return new_unsigned_int(kAllDims.size());
}

PyResult<Ref> model_repr(PyObject* self) {
    auto model = model_class.borrow(self);
    if (!model) return std::unexpected(std::move(model.error()));
    // A model with 12 darts prints as Model(darts=12).
    return new_text("Model(darts=" + std::to_string((**model)->topology().dart_count()) + ")");
}

// The identity alone: two Model objects over one shared model hash alike.
PyResult<Py_hash_t> model_hash(PyObject* self) {
    auto model = model_class.borrow(self);
    if (!model) return std::unexpected(std::move(model.error()));
    // The address is not mixed as it is for entities, but it still passes through hash_value,
    // which keeps -1 from reaching the interpreter.
    return hash_value(model_identity(**model));
}

// A failed borrow yields NotImplemented rather than an error, so Python can try the other operand
// and then its default. Thus model == 3 ends as False, and model < 3 as Python's own TypeError,
// while ordering two models raises the error below.
PyResult<Ref> model_richcompare(PyObject* self, PyObject* other, int op) {
    auto a = model_class.borrow(self);
    if (!a) return not_implemented();
    auto b = model_class.borrow(other);
    if (!b) return not_implemented();
    const bool same = **a == **b;
    switch (op) {
        case Py_EQ: return new_bool(same);
        case Py_NE: return new_bool(!same);
        case Py_LT:
        case Py_LE:
        case Py_GT:
        case Py_GE: return value_error("Model ordering is not defined; use == or !=");
        default: return not_implemented();
    }
}

// The text before the "--" line is what CPython exposes as the signature, so its parameter names
// must match the spec arrays above. `deserialize` is static and so has no $self. The end marker
// must stay last, because the interpreter reads the table up to it.
PyMethodDef kModelMethods[] = {
    noargs_method<&model_darts>("darts", "darts($self)\n--\n\n"),
    method<&model_alpha<kAlpha, false>>("alpha", "alpha($self, dimension, dart)\n--\n\n"),
    method<&model_alpha<kIsFree, true>>("is_free", "is_free($self, dimension, dart)\n--\n\n"),
    method<&model_orbit>("orbit", "orbit($self, dart, involutions)\n--\n\n"),
    method<&model_cells>("cells", "cells($self, dimension)\n--\n\n"),
    method<&model_cell_query<kCellDarts, CellQuery::Darts>>("cell_darts", "cell_darts($self, dart, dimension)\n--\n\n"),
    method<&model_cell_query<kCellRepresentative, CellQuery::Representative>>(
        "cell_representative", "cell_representative($self, dart, dimension)\n--\n\n"),
    method<&model_incident_cells>("incident_cells",
                                  "incident_cells($self, dart, container_dimension, target_dimension)\n--\n\n"),
    method<&model_cell_query<kAdjacentCells, CellQuery::Adjacent>>("adjacent_cells",
                                                                   "adjacent_cells($self, dart, dimension)\n--\n\n"),
    noargs_method<&model_entities<&Model::vertices, &vertex_entity>>("vertices", "vertices($self)\n--\n\n"),
    noargs_method<&model_entities<&Model::edges, &edge_entity>>("edges", "edges($self)\n--\n\n"),
    noargs_method<&model_entities<&Model::profiles, &profile_entity>>("profiles", "profiles($self)\n--\n\n"),
    noargs_method<&model_entities<&Model::faces, &face_entity>>("faces", "faces($self)\n--\n\n"),
    noargs_method<&model_entities<&Model::sheets, &sheet_entity>>("sheets", "sheets($self)\n--\n\n"),
    noargs_method<&model_entities<&Model::solids, &solid_entity>>("solids", "solids($self)\n--\n\n"),
    method<&model_owner_of<kVertexAt, Owner::Vertex>>("vertex", "vertex($self, dart)\n--\n\n"),
    method<&model_owner_of<kEdgeAt, Owner::Edge>>("edge", "edge($self, dart)\n--\n\n"),
    method<&model_owner_of<kProfileAt, Owner::Profile>>("profile", "profile($self, dart)\n--\n\n"),
    method<&model_owner_of<kFaceAt, Owner::Face>>("face", "face($self, dart)\n--\n\n"),
    method<&model_owner_of<kSheetAt, Owner::Sheet>>("sheet", "sheet($self, dart)\n--\n\n"),
    method<&model_owner_of<kSolidAt, Owner::Solid>>("solid", "solid($self, dart)\n--\n\n"),
    noargs_method<&model_serialize>("serialize", "serialize($self)\n--\n\n"),
    static_method<&model_deserialize>("deserialize", "deserialize(serialized)\n--\n\n"),
    kEndOfMethods,
};

// As with the methods, the end marker closes the table, so new getters go before it.
PyGetSetDef kModelGetters[] = {
    getter<&model_dimension>("dimension"),
    getter<&model_dart_count>("dart_count"),
    getter<&model_involution_count>("involution_count"),
    kEndOfGetters,
};

// Hash and comparison belong together: CPython makes a type that defines equality without a hash
// unhashable, and equal models must hash alike.
const PyType_Slot kModelSlots[] = {
    repr_slot<&model_repr>(),
    hash_slot<&model_hash>(),
    richcompare_slot<&model_richcompare>(),
};

}  // namespace

// Defined outside the unnamed namespace because other sources need it: the `model` getter of an
// entity hands its SharedModel to into_python, giving a Model object on the same shared model.
ValueClass<SharedModel> model_class({
    .name = "Model",
    .module = "tolm",
    .doc = "Python wrapper for a complete immutable standard-payload model.",
    .slots = kModelSlots,
    .methods = kModelMethods,
    .getters = kModelGetters,
});

}  // namespace tolm::python
