// The two surface kinds swept from a curve: the ruled surface (the curve moved
// along a direction) and the surface of revolution (a profile turned about an
// axis). Their points, partials, normals, inversion and motion are in
// surface_swept.cpp; their NURBS forms in surface_nurbs.cpp.
#pragma once

#include <utility>

#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

// The parameter domain of a curve embedded in a surface: [0, 2π] for circles
// and ellipses, the knot domain of a NURBS curve, unbounded for lines and
// helices.
std::pair<double, double> embedded_curve_domain(const Curve& curve);

// S(u, v) = C(u) + v·direction, v in [0, 1].
struct RuledSurface {
    Curve curve;
    Vector direction;  // not normalised: its length is the height of the surface

    friend bool operator==(const RuledSurface&, const RuledSurface&) = default;

    Point point_at(double u, double v) const;
    SurfaceDerivatives derivatives(double u, double v) const;
    // C′(u) × direction normalised, or (0, 0, 1) where that product vanishes.
    Vector normal_at(double u, double v) const;
    // Gauss-Newton on the squared distance from the curve's own inversion; u is
    // the curve's parameter, not reduced into a range.
    Point2 parameters_of(const Point& p) const;
    RuledSurface transformed(const Rigid& motion) const;
    // The curve's NURBS form and the same points moved by the direction.
    NurbsResult<NurbsSurface> to_nurbs() const;
};

// S(u, v) = F + R(D, v)·(C(u) − F), F the foot of the profile point C(u) on the
// axis; v is the rotation angle in [0, 2π].
struct SurfaceOfRevolution {
    Curve curve;  // the profile
    Axis axis;

    friend bool operator==(const SurfaceOfRevolution&, const SurfaceOfRevolution&) = default;

    // A + ((q − A)·D / |D|²)·D, or A itself for a direction of squared length
    // below 1e-18.
    Point foot_of(const Point& q) const;
    Point point_at(double u, double v) const;
    // (S, R(D, v)·C′(u), D × (S − F_S)), F_S the foot of S.
    SurfaceDerivatives derivatives(double u, double v) const;
    // ∂S/∂u × ∂S/∂v normalised. Where it vanishes (a pole, a cusp): the axis
    // direction D, or −D when the normals nearby face that way.
    Vector normal_at(double u, double v) const;
    // v in [0, 2π) from the profile's farthest radial sample, or that angle
    // plus π when the point is nearer there (a profile crossing the axis);
    // u the profile's parameter of the point turned back by v.
    Point2 parameters_of(const Point& p) const;
    SurfaceOfRevolution transformed(const Rigid& motion) const;
    // The profile's NURBS form turned through nine rows of a full circle.
    NurbsResult<NurbsSurface> to_nurbs() const;
};

}  // namespace tolm
