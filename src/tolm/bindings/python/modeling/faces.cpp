// The functions of tolm.core.modeling.faces: rectangles, squares, polygons,
// polygons with holes, discs and rings built in fresh models, faces on copies
// of closed profiles, and the split of a face's boundary edge on a copy of its
// whole model. No function changes a model Python holds. The kernel
// operations are modeling/faces.h.
#include "tolm/modeling/faces.h"

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/surfaces.h"
#include "tolm/bindings/python/modeling/frame.h"
#include "tolm/bindings/python/modeling/modeling.h"

namespace tolm::python {
namespace {

// Last step of every builder here that makes a Face: the kernel's error becomes a ValueError, or
// the new model is moved into the Python object. The key built->face is a separate member and is
// still there after the move of the model.
PyResult<Ref> face_into_python(FaceBuildResult<BuiltFace> built) {
    if (!built) return value_error_from(built.error());
    return built_into_python<FaceHandle>(std::move(built->model), built->face);
}

constexpr const char* kFacesRectangleParameters[] = {"x_size", "y_size", "plane"};
// The last number counts the required parameters: 2 of 3 here, so `plane` may be left out.
constexpr ArgumentSpec kFacesRectangle{nullptr, "rectangle", kFacesRectangleParameters, 2};

// The sizes are only converted to floats here and not checked for range; a size that the kernel
// function turns down comes back through face_into_python as a ValueError. The plane may be absent
// or None, and the world frame then takes its place.
PyResult<Ref> faces_rectangle(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kFacesRectangle, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto x = extract_float((*bound)[0], "x_size");
    if (!x) return std::unexpected(std::move(x.error()));
    auto y = extract_float((*bound)[1], "y_size");
    if (!y) return std::unexpected(std::move(y.error()));
    auto plane = extract_optional_plane((*bound)[2]);
    if (!plane) return std::unexpected(std::move(plane.error()));
    return face_into_python(rectangle_face_in_new_model(*plane, *x, *y));
}

constexpr const char* kFacesSquareParameters[] = {"size", "plane"};
constexpr ArgumentSpec kFacesSquare{nullptr, "square", kFacesSquareParameters, 1};

// Uses the kernel function of the rectangle with the size given twice, so square(2) builds the
// same face as rectangle(2, 2). A change to the rectangle's construction therefore changes squares
// as well.
PyResult<Ref> faces_square(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kFacesSquare, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto size = extract_float((*bound)[0], "size");
    if (!size) return std::unexpected(std::move(size.error()));
    auto plane = extract_optional_plane((*bound)[1]);
    if (!plane) return std::unexpected(std::move(plane.error()));
    return face_into_python(rectangle_face_in_new_model(*plane, *size, *size));
}

constexpr const char* kFacesPolygonParameters[] = {"points"};
constexpr ArgumentSpec kFacesPolygon{nullptr, "polygon", kFacesPolygonParameters, 1};

// This builder has no `plane` parameter: the points alone go to the kernel function.
PyResult<Ref> faces_polygon(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kFacesPolygon, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto points = extract_point_tuples((*bound)[0]);
    // extract_point_tuples is not given a parameter name, so the name is added to its error here;
    // the same holds for `outer` of polygon_with_holes.
    if (!points) return std::unexpected(wrap_argument_error("points", std::move(points.error())));
    return face_into_python(polygon_face_in_new_model(*points));
}

// Each item a sequence of point tuples, converted in order; the first failure
// is the argument error of `holes`.
PyResult<std::vector<std::vector<Point>>> extract_holes(PyObject* object) {
    std::vector<std::vector<Point>> holes;
    // The first callback gets the item count and only reserves space; the second converts one item
    // and appends it, so the holes keep the order of the sequence.
    auto items = for_each_sequence_item(
        object, "holes", [&](std::size_t n) { holes.reserve(n); },
        [&](PyObject* item) -> PyResult<void> {
            auto hole = extract_point_tuples(item);
            // The error goes out without a name, because the wrap after the loop adds `holes` once
            // for every failure, be it of the sequence or of an item.
            if (!hole) return std::unexpected(std::move(hole.error()));
            holes.push_back(std::move(*hole));
            return {};
        });
    if (!items) return std::unexpected(wrap_argument_error("holes", std::move(items.error())));
    return holes;
}

constexpr const char* kFacesPolygonWithHolesParameters[] = {"outer", "holes", "plane"};
constexpr ArgumentSpec kFacesPolygonWithHoles{nullptr, "polygon_with_holes", kFacesPolygonWithHolesParameters, 2};

// Arguments are read in the order outer, holes, plane, and the first bad one decides the error. An
// empty sequence of holes is valid and leaves just the outer polygon. The error of extract_holes
// already names its parameter and is passed on as it is.
PyResult<Ref> faces_polygon_with_holes(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kFacesPolygonWithHoles, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto outer = extract_point_tuples((*bound)[0]);
    if (!outer) return std::unexpected(wrap_argument_error("outer", std::move(outer.error())));
    auto holes = extract_holes((*bound)[1]);
    if (!holes) return std::unexpected(std::move(holes.error()));
    auto plane = extract_optional_plane((*bound)[2]);
    if (!plane) return std::unexpected(std::move(plane.error()));
    return face_into_python(polygon_with_holes_in_new_model(*plane, *outer, *holes));
}

constexpr const char* kFacesCircleParameters[] = {"radius", "plane"};
constexpr ArgumentSpec kFacesCircle{nullptr, "circle", kFacesCircleParameters, 1};

// The radius comes first for Python callers, as it is the required parameter, but the kernel
// function takes the plane first; mind the swap when editing the call.
PyResult<Ref> faces_circle(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kFacesCircle, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto radius = extract_float((*bound)[0], "radius");
    if (!radius) return std::unexpected(std::move(radius.error()));
    auto plane = extract_optional_plane((*bound)[1]);
    if (!plane) return std::unexpected(std::move(plane.error()));
    return face_into_python(circle_face_in_new_model(*plane, *radius));
}

constexpr const char* kFacesAnnulusParameters[] = {"outer_radius", "inner_radius", "plane"};
constexpr ArgumentSpec kFacesAnnulus{nullptr, "annulus", kFacesAnnulusParameters, 2};

// The outer radius comes before the inner one, both in the parameter list and in the kernel call.
// They are not compared here: whether the pair makes a ring is left to the kernel function, whose
// error becomes a ValueError.
PyResult<Ref> faces_annulus(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kFacesAnnulus, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto outer = extract_float((*bound)[0], "outer_radius");
    if (!outer) return std::unexpected(std::move(outer.error()));
    auto inner = extract_float((*bound)[1], "inner_radius");
    if (!inner) return std::unexpected(std::move(inner.error()));
    auto plane = extract_optional_plane((*bound)[2]);
    if (!plane) return std::unexpected(std::move(plane.error()));
    return face_into_python(annulus_in_new_model(*plane, *outer, *inner));
}

constexpr const char* kFacesFromProfileParameters[] = {"profile"};
constexpr ArgumentSpec kFacesFromProfile{nullptr, "from_profile", kFacesFromProfileParameters, 1};

// The profile is copied alone first, so that the face's model holds the copy
// and the face and nothing of the profile's own model.
PyResult<Ref> faces_from_profile(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kFacesFromProfile, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto profile = profile_class.borrow_argument((*bound)[0], "profile");
    if (!profile) return std::unexpected(std::move(profile.error()));
    auto isolated = (*profile)->isolated_model();
    if (!isolated) return value_error_from(isolated.error());
    // Model and key both come from the copy. The key in the borrowed handle belongs to the
    // profile's own model and must not be used with this one.
    return face_into_python(profile_face_in_new_model(isolated->model, isolated->key));
}

constexpr const char* kFacesSplitBoundaryEdgeParameters[] = {"face", "edge", "fraction"};
constexpr ArgumentSpec kFacesSplitBoundaryEdge{nullptr, "split_boundary_edge", kFacesSplitBoundaryEdgeParameters, 3};

// The cut runs on a copy of the face's whole model, which the result holds;
// the face keeps its key there.
PyResult<Ref> faces_split_boundary_edge(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kFacesSplitBoundaryEdge, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto face = face_class.borrow_argument((*bound)[0], "face");
    if (!face) return std::unexpected(std::move(face.error()));
    auto edge = edge_class.borrow_argument((*bound)[1], "edge");
    if (!edge) return std::unexpected(std::move(edge.error()));
    auto fraction = extract_float((*bound)[2], "fraction");
    if (!fraction) return std::unexpected(std::move(fraction.error()));
    // A reference into the borrowed face handle, good for as long as `face` is held, which is to
    // the end of the call.
    const SharedModel& shared = (*face)->model;
    // A key means something only within its own model. Without this test the edge's key could be
    // looked up in the face's model and find nothing, or a different edge.
    if (!(shared == (*edge)->model)) return value_error("edge and face must belong to the same model");
    // Both handles are resolved before the copy of the model is made, the face first, so a handle
    // that fails to resolve gives its own error and costs no copy. Only success or failure counts
    // here; the resolved values are not used.
    if (auto resolved = (*face)->resolve(); !resolved) return value_error_from(resolved.error());
    if (auto resolved = (*edge)->resolve(); !resolved) return value_error_from(resolved.error());
    // Takes the shared model and both keys. That the edge bounds this face is not tested in this
    // function; an error of the kernel is raised as a ValueError.
    auto split = split_boundary_edge_in_copy(shared, (*face)->key, (*edge)->key, *fraction);
    if (!split) return value_error_from(split.error());
    // The key of the given face is stored again, now read against the copied model: face() of the
    // result looks it up there and returns the face after the split.
    return edge_split_result_class.into_python(
        EdgeSplitRecord{SharedModel(std::move(split->model)), std::move(split->outcome), (*face)->key});
}

}  // namespace

// In each text, the part before the `--` line is what Python shows as the signature, and the rest
// is the docstring. `plane=None` is only text there; the default itself comes from the required
// count of the ArgumentSpec and from extract_optional_plane, so a change must be made in both
// places.
PyMethodDef faces_functions[8] = {
    method<&faces_rectangle>("rectangle", "rectangle(x_size, y_size, plane=None)\n--\n\n"),
    method<&faces_square>("square", "square(size, plane=None)\n--\n\n"),
    method<&faces_polygon>("polygon", "polygon(points)\n--\n\n"),
    method<&faces_polygon_with_holes>(
        "polygon_with_holes",
        "polygon_with_holes(outer, holes, plane=None)\n--\n\nBuilds a planar face from an outer polygon and zero or "
        "more holes."),
    method<&faces_circle>("circle", "circle(radius, plane=None)\n--\n\n"),
    method<&faces_annulus>("annulus", "annulus(outer_radius, inner_radius, plane=None)\n--\n\n"),
    method<&faces_from_profile>("from_profile", "from_profile(profile)\n--\n\n"),
    method<&faces_split_boundary_edge>(
        "split_boundary_edge",
        "split_boundary_edge(face, edge, fraction)\n--\n\nCuts a boundary edge and updates every incident pcurve."),
};

}  // namespace tolm::python
