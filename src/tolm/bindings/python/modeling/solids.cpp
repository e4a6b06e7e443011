// The functions of tolm.core.modeling.solids: the block, the cylinder, the
// sphere and the torus, each built in a fresh model of its own, and the
// extrusion of a copied face. No function changes a model Python holds. The
// kernel operations are builders/extrude/extrude.h and
// modeling/closed_solids.h.
#include <cmath>

#include "tolm/builders/transform/rigid_motion.h"
#include "tolm/modeling/closed_solids.h"

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/values.h"
#include "tolm/bindings/python/modeling/frame.h"
#include "tolm/bindings/python/modeling/modeling.h"
#include "tolm/text/number.h"

namespace tolm::python {

namespace {

template <typename Error>
PyResult<Ref> solid_into_python(std::expected<BuiltSolid, Error> built) {
    if (!built) return value_error_from(built.error());
    return built_into_python<SolidHandle>(std::move(built->model), built->solid);
}

bool is_positive_finite(double v) { return v > 0.0 && v < INFINITY; }
bool point_is_finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// A placement whose origin, or a corner it reaches, is not finite would put
// NaN and infinities into the solid's geometry. Checked once the sizes have
// passed their own checks, which the builders make and report first.
PyResult<void> check_placed_points(std::initializer_list<Point> points) {
    for (const Point& p : points) {
        if (!point_is_finite(p)) return value_error("point " + debug_text(p) + " is not finite");
    }
    return {};
}

constexpr const char* kBlockParameters[] = {"x", "y", "z", "frame"};
constexpr ArgumentSpec kBlock{nullptr, "block", kBlockParameters, 3};

PyResult<Ref> solids_block(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kBlock, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto x = extract_float((*bound)[0], "x");
    if (!x) return std::unexpected(std::move(x.error()));
    auto y = extract_float((*bound)[1], "y");
    if (!y) return std::unexpected(std::move(y.error()));
    auto z = extract_float((*bound)[2], "z");
    if (!z) return std::unexpected(std::move(z.error()));
    auto frame = extract_optional_frame((*bound)[3]);
    if (!frame) return std::unexpected(std::move(frame.error()));
    if (is_positive_finite(*x) && is_positive_finite(*y) && is_positive_finite(*z)) {
        // The corners as the rectangle and its raised copy form them.
        const Frame& f = *frame;
        const Point a = f.origin, b = a + f.x_dir * *x, c = b + f.y_dir * *y, d = a + f.y_dir * *y;
        const Vector rise = f.z_dir * *z;
        if (auto placed = check_placed_points({a, b, c, d, a + rise, b + rise, c + rise, d + rise}); !placed) {
            return std::unexpected(std::move(placed.error()));
        }
    }
    return solid_into_python(block_in_new_model(*frame, *x, *y, *z));
}

constexpr const char* kCylinderParameters[] = {"radius", "height", "frame"};
constexpr ArgumentSpec kCylinder{nullptr, "cylinder", kCylinderParameters, 2};

PyResult<Ref> solids_cylinder(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kCylinder, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto radius = extract_float((*bound)[0], "radius");
    if (!radius) return std::unexpected(std::move(radius.error()));
    auto height = extract_float((*bound)[1], "height");
    if (!height) return std::unexpected(std::move(height.error()));
    auto frame = extract_optional_frame((*bound)[2]);
    if (!frame) return std::unexpected(std::move(frame.error()));
    if (is_positive_finite(*radius) && is_positive_finite(*height)) {
        // The centres and the points of the rims on the frame's axes.
        const Frame& f = *frame;
        const Vector rise = f.z_dir * *height;
        const Vector along_x = f.x_dir * *radius, along_y = f.y_dir * *radius;
        for (const Point& centre : {f.origin, f.origin + rise}) {
            auto placed = check_placed_points(
                {centre, centre + along_x, centre - along_x, centre + along_y, centre - along_y});
            if (!placed) return std::unexpected(std::move(placed.error()));
        }
    }
    return solid_into_python(cylinder_in_new_model(*frame, *radius, *height));
}

constexpr const char* kSphereParameters[] = {"radius", "frame"};
constexpr ArgumentSpec kSphere{nullptr, "sphere", kSphereParameters, 1};

PyResult<Ref> solids_sphere(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kSphere, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto radius = extract_float((*bound)[0], "radius");
    if (!radius) return std::unexpected(std::move(radius.error()));
    auto frame = extract_optional_frame((*bound)[1]);
    if (!frame) return std::unexpected(std::move(frame.error()));
    return solid_into_python(sphere_in_new_model(*frame, *radius));
}

constexpr const char* kTorusParameters[] = {"major", "minor", "frame"};
constexpr ArgumentSpec kTorus{nullptr, "torus", kTorusParameters, 2};

PyResult<Ref> solids_torus(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kTorus, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto major = extract_float((*bound)[0], "major");
    if (!major) return std::unexpected(std::move(major.error()));
    auto minor = extract_float((*bound)[1], "minor");
    if (!minor) return std::unexpected(std::move(minor.error()));
    auto frame = extract_optional_frame((*bound)[2]);
    if (!frame) return std::unexpected(std::move(frame.error()));
    return solid_into_python(torus_in_new_model(*frame, *major, *minor));
}

// The unit direction scaled by the distance. unit_vector scales the direction
// by its largest coordinate first where its squared length would overflow
// (1e200) or underflow (1e-200).
PyResult<Vector> extrusion_displacement(const Vector& direction, double distance) {
    if (!std::isfinite(direction.x) || !std::isfinite(direction.y) || !std::isfinite(direction.z)) {
        return value_error("extrusion direction must contain three finite coordinates");
    }
    if (!(direction.x != 0.0 || direction.y != 0.0 || direction.z != 0.0)) {
        return value_error("extrusion direction must be non-zero");
    }
    if (!std::isfinite(distance)) return value_error("extrusion distance must be finite, got " + text::plain(distance));
    return unit_vector(direction) * distance;
}

constexpr const char* kExtrudedParameters[] = {"face", "direction", "distance"};
constexpr ArgumentSpec kExtruded{nullptr, "extruded", kExtrudedParameters, 3};

// The face is copied alone into a model of its own, which the solid's model
// becomes: nothing else of the face's model comes along.
PyResult<Ref> solids_extruded(PyObject*, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kExtruded, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto face = face_class.borrow_argument((*bound)[0], "face");
    if (!face) return std::unexpected(std::move(face.error()));
    auto direction = extract_vector_argument((*bound)[1], "direction");
    if (!direction) return std::unexpected(std::move(direction.error()));
    auto distance = extract_float((*bound)[2], "distance");
    if (!distance) return std::unexpected(std::move(distance.error()));
    // The extrusion's commit checks the copy.
    auto copy = (*face)->isolated_model_for_builder();
    if (!copy) return value_error_from(copy.error());
    auto displacement = extrusion_displacement(*direction, *distance);
    if (!displacement) return std::unexpected(std::move(displacement.error()));
    // The raised cap must stay within the finite numbers.
    if (auto far = first_non_finite_moved_point(copy->model, Rigid::translation_by(*displacement))) {
        return value_error("point " + debug_text(*far) + " is not finite");
    }
    auto extruded = extrude_in_transaction(copy->model, copy->key, *displacement);
    if (!extruded) return value_error_from(extruded.error());
    return built_into_python<SolidHandle>(std::move(copy->model), extruded->extrusion.solid);
}

}  // namespace

PyMethodDef solids_functions[5] = {
    method<&solids_block>("block", "block(x, y, z, frame=None)\n--\n\n"),
    method<&solids_cylinder>("cylinder", "cylinder(radius, height, frame=None)\n--\n\n"),
    method<&solids_sphere>("sphere", "sphere(radius, frame=None)\n--\n\n"),
    method<&solids_torus>("torus", "torus(major, minor, frame=None)\n--\n\n"),
    method<&solids_extruded>("extruded", "extruded(face, direction, distance)\n--\n\n"),
};

}  // namespace tolm::python
