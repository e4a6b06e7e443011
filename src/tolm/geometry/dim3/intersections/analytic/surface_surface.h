// Closed-form surface pairs: a plane against a sphere or a cylinder cuts in a
// circle, an ellipse or lines, or touches in a point. Each exact curve is cut
// where it runs through a pole of either surface and gets a pcurve on both
// (pcurve.h); `sample_analytic_branch` turns the result into the entries of a
// face pair's branch list (branches.h).
#pragma once

#include <concepts>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/intersections/branches.h"
#include "tolm/geometry/dim3/intersections/options.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/geometry/dim3/trimmed_curve.h"

namespace tolm {

// One piece of an exact intersection curve: the whole curve with the piece's
// interval, and its pcurve on each surface, the first face's surface first.
struct AnalyticBranch {
    // The larger of the two pcurve fits' errors; none when both are exact.
    std::optional<double> fit_error;
    TrimmedCurve curve;
    TrimmedCurve2 pcurve1;
    TrimmedCurve2 pcurve2;
    // The surfaces touch along the piece without crossing it: sampled, the
    // branch is marked (1), so that it bounds no face piece.
    bool touching = false;

    friend bool operator==(const AnalyticBranch&, const AnalyticBranch&) = default;
};

struct SurfaceIntersection : VariantQueries<SurfaceIntersection> {
    struct None {
        friend constexpr bool operator==(None, None) = default;
    };
    struct Curves {
        std::vector<AnalyticBranch> branches;
        friend bool operator==(const Curves&, const Curves&) = default;
    };
    // The surfaces touch at one point.
    struct Point {
        tolm::Point point;
        friend constexpr bool operator==(const Point&, const Point&) = default;
    };
    struct Coincident {
        friend constexpr bool operator==(Coincident, Coincident) = default;
    };

    using Variant = std::variant<None, Curves, Point, Coincident>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    SurfaceIntersection(V v) : value(std::move(v)) {}

    friend bool operator==(const SurfaceIntersection&, const SurfaceIntersection&) = default;
};

// Two surfaces in face order: the first face's surface first.
struct SurfacePair {
    Surface first;
    Surface second;
};

// The exact curve over [0, range_end] (2π for circles and ellipses, 1 for
// lines), cut at the poles of either surface and at the fractions of the
// range in `cuts` (points where the curve meets another branch), with a
// pcurve per piece on both surfaces. One branch over [0, range_end] when the
// curve meets no pole and there is no cut.
std::expected<std::vector<AnalyticBranch>, IntersectionError> build_analytic_branch(
    Curve curve, double range_end, SurfacePair surfaces, const IntersectionOptions& options,
    std::span<const double> cuts = {});

// The plane and the sphere in face order: the plane first unless `swapped`.
// Reads `distance_tolerance`; the caller has validated the options.
std::expected<SurfaceIntersection, IntersectionError> intersect_plane_sphere(const Plane& plane,
                                                                             const Sphere& sphere, bool swapped,
                                                                             const IntersectionOptions& options);

// The same for a cylinder; also reads `angle_tolerance`, the sine bound of
// an axis parallel to the plane and the cosine bound of a perpendicular one.
std::expected<SurfaceIntersection, IntersectionError> intersect_plane_cylinder(
    const Plane& plane, const Cylinder& cylinder, bool swapped, const IntersectionOptions& options);

// The entries of a closed-form result: a touching point (kind 1), a
// coincident region (issue CoincidentRegion), or one branch of 33 points per
// analytic piece (marked 1 where the surfaces only touch along it), accepted when its fit error is within `error_tolerance`
// (issue SampleOffSurface otherwise) and closed when its ends meet within
// `closure_tolerance`.
BranchList sample_analytic_branch(SurfaceIntersection intersection, const Surface& surface1,
                                  const Surface& surface2, double closure_tolerance, double error_tolerance);

}  // namespace tolm
