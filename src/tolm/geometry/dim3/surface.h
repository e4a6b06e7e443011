// `Surface`, the geometry of every face: one value of eight kinds with the
// operations that callers use without caring about the kind (points, partials,
// normals, domain, periodicity, poles, closure, motion, point inversion). The
// kinds are in surface_analytic.h and surface_swept.h; NURBS forms in
// surface_nurbs.h; patch boxes in surface_box.cpp.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/box.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/surface_analytic.h"
#include "tolm/geometry/dim3/surface_swept.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

// Which parameters of a surface are periodic, with their periods.
struct Periodicity {
    struct None {
        friend constexpr bool operator==(None, None) = default;
    };
    struct U {
        double period;
        friend constexpr bool operator==(U, U) = default;
    };
    struct V {
        double period;
        friend constexpr bool operator==(V, V) = default;
    };
    struct UV {
        double u_period, v_period;
        friend constexpr bool operator==(UV, UV) = default;
    };
    using Variant = std::variant<None, U, V, UV>;

    Variant value;

    template <typename K>
        requires std::constructible_from<Variant, K>
    constexpr Periodicity(K k) : value(k) {}

    friend constexpr bool operator==(const Periodicity&, const Periodicity&) = default;

    // 0 for None … 3 for UV.
    std::uint8_t tag() const { return static_cast<std::uint8_t>(value.index()); }
    template <typename K>
    bool is() const {
        return std::holds_alternative<K>(value);
    }
    std::optional<double> u_period() const;
    std::optional<double> v_period() const;
};

// (u_min, u_max, v_min, v_max), infinite where a parameter is unbounded.
struct SurfaceDomain {
    double u_min, u_max, v_min, v_max;
    friend constexpr bool operator==(const SurfaceDomain&, const SurfaceDomain&) = default;
};

struct SurfaceBezierForm;

class Surface {
public:
    // The kinds keep this order: it is the tag, and the model JSON names them
    // Plane, Cylinder, Sphere, Cone, Torus, Ruled, Revolution, Nurbs.
    using Kind = std::variant<Plane, Cylinder, Sphere, Cone, Torus, RuledSurface, SurfaceOfRevolution, NurbsSurface>;

    Kind kind;

    // The world's (x, y) plane.
    Surface() = default;
    template <typename K>
        requires std::constructible_from<Kind, K>
    Surface(K k) : kind(std::move(k)) {}

    Surface(const Surface&) = default;
    Surface& operator=(const Surface&) = default;
    Surface(Surface&&) noexcept = default;
    Surface& operator=(Surface&&) noexcept = default;

    friend bool operator==(const Surface&, const Surface&) = default;

    // 0 for a Plane … 7 for a NURBS surface.
    std::uint8_t tag() const { return static_cast<std::uint8_t>(kind.index()); }
    template <typename K>
    bool is() const {
        return std::holds_alternative<K>(kind);
    }
    template <typename K>
    const K* get_if() const {
        return std::get_if<K>(&kind);
    }

    Point point_at(double u, double v) const;
    SurfaceDerivatives partial_derivatives(double u, double v) const;
    // Unit length; the analytic kinds' closed forms stay defined at poles and
    // apexes.
    Vector normal_at(double u, double v) const;
    SurfaceDomain domain() const;
    Periodicity periodicity() const;
    // The values of u (`along_v` false) or v (true) whose whole iso-line
    // collapses to one point.
    std::vector<double> singular_parameters(bool along_v) const;
    // A sphere's point within 1e-9 of its radius from the axis; a cone's apex
    // or a revolved profile's point within 1e-9 of the axis.
    bool is_pole(double u, double v) const;
    // Whether both sides at lo and hi collapse to poles, tested at six samples
    // of the other parameter over [other_lo, other_hi]; `sides_are_v` when lo
    // and hi are v values.
    bool sides_collapse(double lo, double hi, double other_lo, double other_hi, bool sides_are_v) const;
    // The surface closes on itself with no boundary.
    bool is_closed() const;
    Surface transformed(const Rigid& motion) const;
    // A deep copy: curves and NURBS data are owned by value.
    Surface clone() const { return *this; }

    // ---- point inversion (surface_inversion.cpp)
    // The (u, v) of the point itself, or of a nearby surface point. Angles come
    // back in [0, 2π) (a sphere's latitude in [−π/2, π/2]); the u of ruled and
    // revolved surfaces is their curve's own parameter. No kind fails.
    NurbsResult<Point2> parameters_of(const Point& p) const;
    // For NURBS surfaces: refined from `hint`, kept when its point is within
    // `tolerance` of p, else the global inversion. Others ignore the hint.
    NurbsResult<Point2> parameters_of_near(const Point& p, Point2 hint, double tolerance) const;

    // ---- NURBS forms (surface_nurbs.cpp)
    // The exact NURBS form over each kind's fixed rectangle, with its patches.
    NurbsResult<SurfaceBezierForm> to_nurbs_patches() const;
    // The same over [u_a, u_b] × [v_a, v_b]; ruled, revolved and NURBS surfaces
    // give their whole form whatever the rectangle.
    NurbsResult<SurfaceBezierForm> to_nurbs_patches_over(double u_a, double u_b, double v_a, double v_b) const;

    // ---- bounding (surface_box.cpp)
    // The box of the surface over [u₀, u₁] × [v₀, v₁], or the cannot-bound state.
    BoundingBox patch_box(double u0, double u1, double v0, double v1) const;
};

}  // namespace tolm
