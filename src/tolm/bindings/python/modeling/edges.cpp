// The functions of tolm.core.modeling.edges: free line, arc, helix and circle
// edges, each built in a fresh model of its own, and the split of an edge,
// made on a free copy of it. The kernel operations are modeling/edges.h.
#include "tolm/modeling/edges.h"

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/surfaces.h"
#include "tolm/bindings/python/geometry/values.h"
#include "tolm/bindings/python/modeling/frame.h"
#include "tolm/bindings/python/modeling/modeling.h"

namespace tolm::python {
namespace {

// Last step of the four builders: a kernel failure becomes a ValueError, and a success becomes an
// Edge object on the new model. Only the member `model` is moved from, so built->edge can still be
// read in the same call.
PyResult<Ref> edge_into_python(EdgeBuildResult<BuiltEdge> built) {
    if (!built) return value_error_from(built.error());
    return built_into_python<EdgeHandle>(std::move(built->model), built->edge);
}

constexpr const char* kStartEnd[] = {"start", "end"};
constexpr ArgumentSpec kEdgesLine{nullptr, "line", kStartEnd, 2};

// The points are read in order and the first failure ends the call, so with two bad points the
// error is that of `start`. No model is built before both are converted.
PyResult<Ref> edges_line(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kEdgesLine, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto start = extract_point_tuple((*bound)[0], "start");
    if (!start) return std::unexpected(std::move(start.error()));
    auto end = extract_point_tuple((*bound)[1], "end");
    if (!end) return std::unexpected(std::move(end.error()));
    return edge_into_python(line_edge_in_new_model(*start, *end));
}

// The floats of the parameters from `first` on, in order.
template <std::size_t N>
PyResult<std::array<double, N>> floats_from(const BoundArguments& bound, const ArgumentSpec& spec, std::size_t first) {
    // Values and names share one index, so an error carries the name of the parameter that failed.
    // The caller must keep first + N within the parameters of `spec`: for helix, first = 1 and N =
    // 4 read slots 1 to 4, the last of its five.
    std::array<double, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        auto value = extract_float(bound[first + i], spec.parameters[first + i]);
        if (!value) return std::unexpected(std::move(value.error()));
        values[i] = *value;
    }
    return values;
}

constexpr const char* kEdgesArcParameters[] = {"plane", "radius", "start_angle", "end_angle"};
constexpr ArgumentSpec kEdgesArc{nullptr, "arc", kEdgesArcParameters, 4};

PyResult<Ref> edges_arc(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kEdgesArc, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto plane = extract_plane_argument((*bound)[0]);
    if (!plane) return std::unexpected(std::move(plane.error()));
    // Slot 0 is the plane, so the three floats start at 1. The names below take them by position;
    // a new order in kEdgesArcParameters must be followed there too, or the angles and the radius
    // change places without an error.
    auto values = floats_from<3>(*bound, kEdgesArc, 1);
    if (!values) return std::unexpected(std::move(values.error()));
    const auto [radius, start_angle, end_angle] = *values;
    return edge_into_python(arc_edge_in_new_model(*plane, radius, start_angle, end_angle));
}

constexpr const char* kEdgesHelixParameters[] = {"axis", "radius", "pitch", "start_angle", "end_angle"};
constexpr ArgumentSpec kEdgesHelix{nullptr, "helix", kEdgesHelixParameters, 5};

PyResult<Ref> edges_helix(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kEdgesHelix, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto axis = extract_axis_argument((*bound)[0]);
    if (!axis) return std::unexpected(std::move(axis.error()));
    // Slots 1 to 4, radius to end_angle, in the order of kEdgesHelixParameters; the pitch comes
    // before the two angles.
    auto values = floats_from<4>(*bound, kEdgesHelix, 1);
    if (!values) return std::unexpected(std::move(values.error()));
    const auto [radius, pitch, start_angle, end_angle] = *values;
    return edge_into_python(helix_edge_in_new_model(*axis, radius, pitch, start_angle, end_angle));
}

constexpr const char* kEdgesCircleParameters[] = {"plane", "radius"};
constexpr ArgumentSpec kEdgesCircle{nullptr, "circle", kEdgesCircleParameters, 2};

// Both parameters are required and the plane comes first, whereas circle of the faces submodule
// takes the radius first and may go without a plane.
PyResult<Ref> edges_circle(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kEdgesCircle, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto plane = extract_plane_argument((*bound)[0]);
    if (!plane) return std::unexpected(std::move(plane.error()));
    auto radius = extract_float((*bound)[1], "radius");
    if (!radius) return std::unexpected(std::move(radius.error()));
    return edge_into_python(circle_edge_in_new_model(*plane, *radius));
}

constexpr const char* kEdgesSplitParameters[] = {"edge", "fraction"};
constexpr ArgumentSpec kEdgesSplit{nullptr, "split", kEdgesSplitParameters, 2};

// The split runs on a free copy of the edge: the given edge and its model are
// never changed.
PyResult<Ref> edges_split(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kEdgesSplit, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto edge = edge_class.borrow_argument((*bound)[0], "edge");
    if (!edge) return std::unexpected(std::move(edge.error()));
    auto fraction = extract_float((*bound)[1], "fraction");
    if (!fraction) return std::unexpected(std::move(fraction.error()));
    // The copy has a key of its own in its own model; from here on copy->key is used, not the key
    // of the borrowed handle.
    auto copy = (*edge)->isolated_model();
    if (!copy) return value_error_from(copy.error());
    // The split edits copy->model in place, so it must come before the model is moved into the
    // shared one below. On failure the copy is dropped with the call.
    auto outcome = split_edge_in_own_model(copy->model, copy->key, *fraction);
    if (!outcome) return value_error_from(outcome.error());
    // The face stays empty, since a free edge was split, and face() of the result then gives None.
    return edge_split_result_class.into_python(
        EdgeSplitRecord{SharedModel(std::move(copy->model)), *outcome, std::nullopt});
}

}  // namespace

// The table has no end entry, unlike the method tables of the classes, so a reader has to go by
// its size. A sixth function does not compile until the 5 is raised here, and the declaration must
// agree.
PyMethodDef edges_functions[5] = {
    method<&edges_line>("line", "line(start, end)\n--\n\n"),
    method<&edges_arc>("arc", "arc(plane, radius, start_angle, end_angle)\n--\n\n"),
    method<&edges_helix>("helix", "helix(axis, radius, pitch, start_angle, end_angle)\n--\n\n"),
    method<&edges_circle>("circle", "circle(plane, radius)\n--\n\n"),
    method<&edges_split>("split", "split(edge, fraction)\n--\n\n"),
};

}  // namespace tolm::python
