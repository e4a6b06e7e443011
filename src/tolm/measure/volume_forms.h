// The inner integral of the signed-volume density in closed form, for the
// surfaces where it has one. At a fixed v, on a cylinder, sphere, cone or
// torus the point is S(u) = A + B cos u + C sin u and S_v = D + E cos u +
// F sin u, so (S.x − x0) (S_u × S_v).x is a trigonometric polynomial of
// degree 3 in u; on a plane it is affine in u. Its integral from base_u to u
// is then a handful of sines and cosines instead of a quadrature rule with
// one surface evaluation per node, and exact where the 8-point rule on each
// quarter turn is exact to rounding.
#pragma once

#include <optional>

#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/point.h"

namespace tolm {

class Surface;

class VolumeInnerForm {
public:
    // The form of the surface's volume density (S.x − x0) N.x with inner
    // integrals from base_u; nothing for the kinds without one (swept and
    // NURBS surfaces) and for a base_u that is not finite.
    static std::optional<VolumeInnerForm> of(const Surface& surface, double base_u, double x0);

    // The integral from base_u to u at v. Nothing where the quadrature's own
    // cut list could not be made (an angular u that is not finite, or too many
    // quarter turns from base_u): the same refusals as the rule it replaces.
    std::optional<double> integral(double u, double v) const;

private:
    enum class Kind { Plane, Cylinder, Sphere, Cone, Torus };

    Kind kind_ = Kind::Plane;
    Frame frame_;
    // Cylinder: Z × X, the direction of its u at 0.
    Vector side_;
    // Cylinder and sphere: the radius; cone: the reference radius; torus:
    // the major radius.
    double a_ = 0.0;
    // Torus: the minor radius.
    double b_ = 0.0;
    // Cone: sine and cosine of the half angle.
    double sin_half_ = 0.0;
    double cos_half_ = 1.0;
    double base_u_ = 0.0;
    double cos_base_ = 1.0;
    double sin_base_ = 0.0;
    double x0_ = 0.0;
};

}  // namespace tolm
