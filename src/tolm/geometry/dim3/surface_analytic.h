// The five analytic surface kinds (plane, cylinder, sphere, cone, torus): their
// points, first partials, unit normals, point inversion and rigid motion, all in
// closed form. The `Surface` value that holds them is in surface.h; their NURBS
// patches are in surface_nurbs.h.
#pragma once

#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

// The rotation by θ about `axis` (right-hand rule) by Rodrigues' formula
// cos θ·I + sin θ·[D]× + (1 − cos θ)·D·Dᵀ, with the components of D as given
// (not normalised). θ exactly 0 is the identity, with no sine or cosine taken.
class AxisRotation {
public:
    AxisRotation(const Vector& axis, double angle);
    Vector apply(const Vector& v) const;

private:
    bool identity_ = true;
    double m_[3][3] = {};
};

// e(u) = cos u·X + sin u·Y of a frame.
Vector radial_direction(const Frame& frame, double u);

struct Plane {
    Frame frame;

    friend bool operator==(const Plane&, const Plane&) = default;

    Point point_at(double u, double v) const;
    SurfaceDerivatives partial_derivatives(double u, double v) const;
    // Z as stored, not renormalised.
    Vector normal_at() const { return frame.z_dir; }
    Point2 parameters_of(const Point& p) const;
    Plane transformed(const Rigid& motion) const { return {frame.transformed(motion)}; }
    // Bilinear over [u_a, u_b] × [v_a, v_b]; reversed bounds are UnsortedKnots.
    NurbsResult<NurbsSurface> patch_to_nurbs(double u_a, double u_b, double v_a, double v_b) const;
};

struct Cylinder {
    Frame frame;
    double radius = 0.0;

    friend bool operator==(const Cylinder&, const Cylinder&) = default;

    // O + radius·R(Z, u)·X + v·Z.
    Point point_at(double u, double v) const;
    SurfaceDerivatives partial_derivatives(double u, double v) const;
    Vector normal_at(double u) const;
    Point2 parameters_of(const Point& p) const;
    Cylinder transformed(const Rigid& motion) const { return {frame.transformed(motion), radius}; }
    // The full circle over one unit of height, two rows.
    NurbsResult<NurbsSurface> to_nurbs() const;
    // The arc over [u_a, u_b] (the full circle when that is [0, 2π] within
    // 1e-9) between the heights v_a and v_b.
    NurbsResult<NurbsSurface> patch_to_nurbs(double u_a, double u_b, double v_a, double v_b) const;
};

struct Sphere {
    Frame frame;
    double radius = 0.0;

    friend bool operator==(const Sphere&, const Sphere&) = default;

    Point point_at(double u, double v) const;
    SurfaceDerivatives partial_derivatives(double u, double v) const;
    Vector normal_at(double u, double v) const;
    Point2 parameters_of(const Point& p) const;
    Sphere transformed(const Rigid& motion) const { return {frame.transformed(motion), radius}; }
    // The product of a unit arc in u and a meridian arc in v.
    NurbsResult<NurbsSurface> patch_to_nurbs(double u_a, double u_b, double v_a, double v_b) const;
};

// v runs along the generator from the reference circle (radius
// `reference_radius` at v = 0); past the apex the radius ρ(v) is negative and
// the surface goes on as the second nappe.
struct Cone {
    Frame frame;
    double reference_radius = 0.0;
    double half_angle = 0.0;

    friend bool operator==(const Cone&, const Cone&) = default;

    // ρ(v) = reference_radius + v·sin(half_angle)
    double radius_at(double v) const;
    Point point_at(double u, double v) const;
    SurfaceDerivatives partial_derivatives(double u, double v) const;
    // Points away from the axis on both nappes.
    Vector normal_at(double u, double v) const;
    Point2 parameters_of(const Point& p) const;
    Cone transformed(const Rigid& motion) const { return {frame.transformed(motion), reference_radius, half_angle}; }
    // A unit arc in u, linear in v between the two circles at v_a and v_b.
    NurbsResult<NurbsSurface> patch_to_nurbs(double u_a, double u_b, double v_a, double v_b) const;
};

struct Torus {
    Frame frame;
    double major_radius = 0.0;
    double minor_radius = 0.0;

    friend bool operator==(const Torus&, const Torus&) = default;

    Point point_at(double u, double v) const;
    SurfaceDerivatives partial_derivatives(double u, double v) const;
    Vector normal_at(double u, double v) const;
    Point2 parameters_of(const Point& p) const;
    Torus transformed(const Rigid& motion) const { return {frame.transformed(motion), major_radius, minor_radius}; }
    // The product of a unit arc in u and an arc of the tube circle in v.
    NurbsResult<NurbsSurface> patch_to_nurbs(double u_a, double u_b, double v_a, double v_b) const;
};

}  // namespace tolm
