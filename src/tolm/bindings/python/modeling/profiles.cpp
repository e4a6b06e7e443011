// The functions of tolm.core.modeling.profiles: polylines, polygons,
// rectangles, squares and arcs built in fresh models, and profiles made from
// free copies of existing edges (one edge, many, or one appended to a copy of
// a profile). No function changes a model Python holds. The kernel operations
// are modeling/profiles.h.
#include "tolm/modeling/profiles.h"

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/surfaces.h"
#include "tolm/bindings/python/modeling/frame.h"
#include "tolm/bindings/python/modeling/modeling.h"
#include "tolm/model/boundary.h"
#include "tolm/model/isolation.h"
#include "tolm/modeling/edges.h"

namespace tolm::python {
namespace {

// The common last step for builders that return a model together with its profile: a kernel
// failure becomes a ValueError, and a success hands the model over to the new Python handle. The
// result is taken by value so that its model can be moved out instead of copied.
PyResult<Ref> profile_into_python(ProfileBuildResult<BuiltProfile> built) {
    if (!built) return value_error_from(built.error());
    return built_into_python<ProfileHandle>(std::move(built->model), built->profile);
}

constexpr const char* kProfilesRectangleParameters[] = {"x_size", "y_size", "plane"};
// The last number counts the leading parameters a caller must give: 2 of the 3 here, since plane
// may be left out, against all 4 for arc.
constexpr ArgumentSpec kProfilesRectangle{nullptr, "rectangle", kProfilesRectangleParameters, 2};

// Arguments are converted in signature order, so with two bad sizes the error names x_size. The
// range of the sizes is not checked here; a refusal by the builder comes back through
// profile_into_python.
PyResult<Ref> profiles_rectangle(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kProfilesRectangle, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto x = extract_float((*bound)[0], "x_size");
    if (!x) return std::unexpected(std::move(x.error()));
    auto y = extract_float((*bound)[1], "y_size");
    if (!y) return std::unexpected(std::move(y.error()));
    auto plane = extract_optional_plane((*bound)[2]);
    if (!plane) return std::unexpected(std::move(plane.error()));
    return profile_into_python(rectangle_profile_in_new_model(*plane, *x, *y));
}

constexpr const char* kProfilesSquareParameters[] = {"size", "plane"};
constexpr ArgumentSpec kProfilesSquare{nullptr, "square", kProfilesSquareParameters, 1};

// A square is the rectangle builder called with one size for both sides, so it has no kernel
// operation of its own here and a refused size carries the rectangle's error.
PyResult<Ref> profiles_square(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kProfilesSquare, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto size = extract_float((*bound)[0], "size");
    if (!size) return std::unexpected(std::move(size.error()));
    auto plane = extract_optional_plane((*bound)[1]);
    if (!plane) return std::unexpected(std::move(plane.error()));
    return profile_into_python(rectangle_profile_in_new_model(*plane, *size, *size));
}

// One parameter list serves both specs below, which differ in the function name alone.
constexpr const char* kProfilesThroughPointsParameters[] = {"points"};
constexpr ArgumentSpec kProfilesPolyline{nullptr, "polyline", kProfilesThroughPointsParameters, 1};
constexpr ArgumentSpec kProfilesPolygon{nullptr, "polygon", kProfilesThroughPointsParameters, 1};

// The spec and the kernel builder are template arguments, so each instantiation is a separate
// function with the plain (self, args, kwargs) signature the method table needs. Polyline and
// polygon share all the parsing and differ in the builder that receives the points.
template <const ArgumentSpec& Spec, auto Build>
PyResult<Ref> profiles_through_points(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(Spec, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto points = extract_point_tuples((*bound)[0]);
    // extract_point_tuples is not told which parameter it reads, so the name is added to its error
    // here.
    if (!points) return std::unexpected(wrap_argument_error("points", std::move(points.error())));
    return profile_into_python(Build(*points));
}

constexpr const char* kProfilesArcParameters[] = {"plane", "radius", "start_angle", "end_angle"};
constexpr ArgumentSpec kProfilesArc{nullptr, "arc", kProfilesArcParameters, 4};

PyResult<Ref> profiles_arc(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kProfilesArc, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto plane = extract_plane_argument((*bound)[0]);
    if (!plane) return std::unexpected(std::move(plane.error()));
    std::array<double, 3> values{};
    // The offset of 1 skips the plane: i = 0 reads radius from slot 1 and i = 2 reads end_angle
    // from slot 3. The values keep that order for the call below, so reordering the parameter
    // names would also change what the builder gets.
    for (std::size_t i = 0; i < 3; ++i) {
        auto value = extract_float((*bound)[i + 1], kProfilesArcParameters[i + 1]);
        if (!value) return std::unexpected(std::move(value.error()));
        values[i] = *value;
    }
    auto edge = arc_edge_in_new_model(*plane, values[0], values[1], values[2]);
    if (!edge) return value_error_from(edge.error());
    // The edge's key has meaning in the model it was built in, so both go on together and that
    // model becomes the profile's.
    return profile_into_python(profile_from_single_edge(std::move(edge->model), edge->edge));
}

constexpr const char* kProfilesFromEdgesParameters[] = {"edges"};
constexpr ArgumentSpec kProfilesFromEdges{nullptr, "from_edges", kProfilesFromEdgesParameters, 1};

// Each edge checked against its own model, then copied free (its two darts and
// their vertices) into one fresh model, where the copies are chained.
PyResult<Ref> profiles_from_edges(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kProfilesFromEdges, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto edges = extract_edge_sequence((*bound)[0], "edges");
    if (!edges) return std::unexpected(std::move(edges.error()));
    // All handles are resolved before any copying, because copy_free_edge_into below returns a
    // bare dart and leaves no error to test. The first edge that fails, in the caller's order,
    // gives the ValueError.
    for (const auto& edge : *edges) {
        if (auto resolved = edge->resolve(); !resolved) return value_error_from(resolved.error());
    }
    // Declared outside the transaction so that it can be moved into the result after success; on
    // failure it is simply dropped.
    Model model;
    auto profile = in_profile_transaction(model, [&](Model& target) {
        std::vector<Dart> copies;
        copies.reserve(edges->size());
        // An edge listed twice is copied twice, so the copies match the caller's sequence in
        // number and order.
        for (const auto& edge : *edges) copies.push_back(copy_free_edge_into(target, edge->model.model(), edge->key));
        std::vector<EdgeKey> keys;
        keys.reserve(copies.size());
        for (Dart copy : copies) {
            // The copy is known by a dart, while the profile builder wants edge keys. The key is
            // looked up through the representative dart of the edge's cell, as the returned dart
            // need not be that one.
            const auto key = target.edge_key_of_cell(target.topology().cell_representative(copy, Dim::One));
            // A missing key would mean a broken model and not bad input, hence a fault instead of
            // a ValueError.
            if (!key) fault("cell key should be in the model");
            keys.push_back(*key);
        }
        return profile_from_edges(target, keys);
    });
    if (!profile) return value_error_from(profile.error());
    return built_into_python<ProfileHandle>(std::move(model), *profile);
}

constexpr const char* kProfilesFromEdgeParameters[] = {"edge"};
constexpr ArgumentSpec kProfilesFromEdge{nullptr, "from_edge", kProfilesFromEdgeParameters, 1};

PyResult<Ref> profiles_from_edge(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kProfilesFromEdge, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto edge = edge_class.borrow_argument((*bound)[0], "edge");
    if (!edge) return std::unexpected(std::move(edge.error()));
    // isolated_model reports its own failure, so no separate resolve is needed, unlike in
    // from_edges.
    auto copy = (*edge)->isolated_model();
    if (!copy) return value_error_from(copy.error());
    return profile_into_python(profile_from_single_edge(std::move(copy->model), copy->key));
}

constexpr const char* kProfilesAppendedParameters[] = {"profile", "edge"};
constexpr ArgumentSpec kProfilesAppended{nullptr, "appended", kProfilesAppendedParameters, 2};

// A copy of the profile with a free copy of the edge joined at its end.
PyResult<Ref> profiles_appended(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kProfilesAppended, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto profile = profile_class.borrow_argument((*bound)[0], "profile");
    if (!profile) return std::unexpected(std::move(profile.error()));
    auto edge = edge_class.borrow_argument((*bound)[1], "edge");
    if (!edge) return std::unexpected(std::move(edge.error()));
    // Both inputs are copied before anything is joined. The profile's copy becomes the result's
    // model; the edge's copy is a source for the transaction below and is dropped on return.
    auto copy = (*profile)->isolated_model();
    if (!copy) return value_error_from(copy.error());
    auto edge_copy = (*edge)->isolated_model();
    if (!edge_copy) return value_error_from(edge_copy.error());
    const ProfileAttr* record = copy->model.profiles().get(copy->key);
    if (record == nullptr) fault("profile should be in the model");
    // A closed profile has no free end to join an edge to. It is refused before the transaction
    // starts, with the profile's dart in the error.
    if (BoundaryWalk::is_closed(copy->model, record->dart)) {
        return value_error_from(ProfileBuildError(ProfileBuildError::ClosedProfile{record->dart}));
    }
    auto appended = in_profile_transaction(copy->model, [&](Model& target) {
        // The edge's second copy, from its own isolated model into the profile's, since both must
        // be in one model to be joined.
        const Dart dart = copy_free_edge_into(target, edge_copy->model, edge_copy->key);
        const auto key = target.edge_key_of_cell(target.topology().cell_representative(dart, Dim::One));
        if (!key) fault("cell key should be in the model");
        return append_edge_to_profile(target, copy->key, *key);
    });
    if (!appended) return value_error_from(appended.error());
    // The handle takes the key the append returned, not copy->key, so nothing here relies on the
    // profile keeping its key.
    return built_into_python<ProfileHandle>(std::move(copy->model), *appended);
}

}  // namespace

// The size is repeated in the extern declaration in modeling.h, so a new function changes both. In
// each docstring the text before the "--" line is the signature Python shows through inspect and
// help.
PyMethodDef profiles_functions[8] = {
    method<&profiles_rectangle>("rectangle", "rectangle(x_size, y_size, plane=None)\n--\n\n"),
    method<&profiles_square>("square", "square(size, plane=None)\n--\n\n"),
    method<&profiles_through_points<kProfilesPolyline, &polyline_profile_in_new_model>>("polyline",
                                                                                        "polyline(points)\n--\n\n"),
    method<&profiles_through_points<kProfilesPolygon, &polygon_profile_in_new_model>>("polygon",
                                                                                      "polygon(points)\n--\n\n"),
    method<&profiles_arc>("arc", "arc(plane, radius, start_angle, end_angle)\n--\n\n"),
    method<&profiles_from_edges>("from_edges", "from_edges(edges)\n--\n\n"),
    method<&profiles_from_edge>("from_edge", "from_edge(edge)\n--\n\nPromotes an owned edge to a one-edge profile."),
    method<&profiles_appended>("appended",
                               "appended(profile, edge)\n--\n\nReturns a profile with one connected edge appended."),
};

}  // namespace tolm::python
