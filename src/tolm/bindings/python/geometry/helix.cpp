// The Python class Helix: a helix about an axis, rising by its pitch per full
// turn; the one curve class Python can construct. The frame is placed by the
// kernel (Helix::new_, geometry/dim3/curve.h).
#include <cmath>

#include "tolm/bindings/python/entry.h"
#include "tolm/bindings/python/geometry/curves.h"
#include "tolm/bindings/python/geometry/members.h"
#include "tolm/bindings/python/geometry/values.h"
#include "tolm/text/number.h"

namespace tolm::python {
namespace {

// Squared lengths at or below this count as zero (a length of 1e-9), as in the
// frame checks.
constexpr double kZeroLengthSquared = 1e-18;

// An Axis divides its direction by the length without a test, so a zero,
// infinite, overflowing or underflowing direction arrives as NaN or zero
// components. No frame can stand on such an axis; it is refused as the frame
// constructors refuse such a direction. Radius and pitch are not tested.
bool orients_a_frame(const Vector& d) {
    return std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z) && d.length_squared() > kZeroLengthSquared;
}

constexpr const char* kAxisRadiusPitch[] = {"axis", "radius", "pitch"};
constexpr ArgumentSpec kHelixNew{"Helix", "__new__", kAxisRadiusPitch, 3};

PyResult<Ref> helix_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    auto bound = bind_arguments(kHelixNew, args, kwargs);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto axis = extract_axis_argument((*bound)[0]);
    if (!axis) return std::unexpected(std::move(axis.error()));
    auto radius = extract_float((*bound)[1], "radius");
    if (!radius) return std::unexpected(std::move(radius.error()));
    auto pitch = extract_float((*bound)[2], "pitch");
    if (!pitch) return std::unexpected(std::move(pitch.error()));
    if (!orients_a_frame(axis->direction)) return value_error_from(FrameError::ZeroDirection);
    return helix_class.allocate(type, Helix::new_(*axis, *radius, *pitch));
}

Ref helix_axis(const Helix& helix) { return axis_into_python(Axis{helix.frame.origin, helix.frame.z_dir}); }
Ref helix_radius(const Helix& helix) { return new_float(helix.radius); }
Ref helix_pitch(const Helix& helix) { return new_float(helix.pitch); }
// o + (r cos t)·x + (r sin t)·y + (t·h / 2π)·z.
Ref helix_point_at(const Helix& helix, double t) { return point_into_python(helix.point_at(t)); }
std::string helix_text(const Helix& helix) {
    return "Helix(radius=" + text::plain(helix.radius) + ", pitch=" + text::plain(helix.pitch) + ")";
}

constexpr const char* kHelixT[] = {"t"};
constexpr ArgumentSpec kHelixPointAt{"Helix", "point_at", kHelixT, 1};

PyMethodDef kHelixMethods[] = {
    method<&evaluation<helix_class, kHelixPointAt, &helix_point_at>>("point_at", "point_at($self, t)\n--\n\n"),
    kEndOfMethods,
};

PyGetSetDef kHelixGetters[] = {
    getter<&attribute<helix_class, &helix_axis>>("axis"),
    getter<&attribute<helix_class, &helix_radius>>("radius"),
    getter<&attribute<helix_class, &helix_pitch>>("pitch"),
    kEndOfGetters,
};

const PyType_Slot kHelixSlots[] = {
    new_slot<&helix_new>(),
    repr_slot<&representation<helix_class, &helix_text>>(),
};

}  // namespace

ValueClass<Helix> helix_class({
    .name = "Helix",
    .module = "tolm",
    .signature = "(axis, radius, pitch)",
    .slots = kHelixSlots,
    .methods = kHelixMethods,
    .getters = kHelixGetters,
});

}  // namespace tolm::python
