// Seam curves by support kind, the seam table that writes each seam once, and
// the synthetic corners of a face.
#include "tolm/exchange/step/export/seams.h"

#include <algorithm>
#include <cmath>

#include "tolm/exchange/step/export/geometry.h"
#include "tolm/exchange/step/export/parameters.h"
#include "tolm/exchange/step/export/slanted_seams.h"
#include "tolm/geometry/dim3/nurbs/surface.h"

namespace tolm {
namespace {

using step_export::V;
using step_export::reference;

// Parameter points closer than this are one point; a parallel circle of no
// larger radius has collapsed.
constexpr double kSeamParameterTolerance = 1e-9;

// |Δ| on an axis, reduced to the nearest whole period when it is periodic.
double axis_difference(double a, double b, std::optional<double> period) {
    const double d = std::fabs(a - b);
    if (!period) return d;
    const double r = std::fmod(d, *period);
    return std::min(r, *period - r);
}

// The straight seam from the surface point at a to the one at b, its parameter
// 0 at a and 1 at b.
std::optional<Curve> line_seam(const Point& p0, const Point& p1) {
    const Vector d = p1 - p0;
    const double length = d.length();
    if (!(length > 0.0) || !std::isfinite(length)) return std::nullopt;
    return Curve(Line{Axis{p0, d / length}, length});
}

// A circle in the plane through `centre` spanned by x and y = z × x. The frame
// is checked: a model read from a file keeps its frames as written.
std::optional<Curve> circle_seam(const Point& centre, const Vector& x, const Vector& z, double radius) {
    auto frame = Frame::try_from_unit_xz(centre, UnitVector{x}, UnitVector{z});
    if (!frame) return std::nullopt;
    return Curve(Circle{*frame, radius});
}

// The direction of a meridian: the frame's x turned about z by u.
Vector meridian(const Frame& frame, double u) { return frame.x_dir * std::cos(u) + frame.y_dir * std::sin(u); }

Part21Record oriented_edge(EntityId edge_curve, bool orientation) {
    return Part21Record{"ORIENTED_EDGE", part21_values(V::string(""), V::derived(), V::derived(), reference(edge_curve),
                                                       V::enumeration(orientation ? "T" : "F"))};
}

}  // namespace

EntityId synthetic_corner_id(Part21Builder& builder, Point2 uv, std::vector<SyntheticCorner>& corners,
                             const Periodicity& periodicity, const Surface& surface) {
    const std::optional<double> u_period = periodicity.u_period();
    const std::optional<double> v_period = periodicity.v_period();
    for (const SyntheticCorner& corner : corners) {
        if (axis_difference(corner.uv.x, uv.x, u_period) <= kSeamParameterTolerance &&
            axis_difference(corner.uv.y, uv.y, v_period) <= kSeamParameterTolerance) {
            return corner.vertex;
        }
    }
    const EntityId id = write_vertex_point(builder, surface.point_at(uv.x, uv.y));
    corners.push_back({uv, id});
    return id;
}

std::optional<Curve> seam_curve(const Surface& surface, Point2 a, Point2 b, bool along_v) {
    const auto straight = [&] { return line_seam(surface.point_at(a.x, a.y), surface.point_at(b.x, b.y)); };
    if (surface.is<Plane>()) return straight();
    if (const auto* cylinder = surface.get_if<Cylinder>()) {
        if (along_v) return line_seam(cylinder->point_at(a.x, a.y), cylinder->point_at(b.x, b.y));
        const Frame& f = cylinder->frame;
        return circle_seam(f.origin + f.z_dir * a.y, f.x_dir, f.z_dir, cylinder->radius);
    }
    if (const auto* sphere = surface.get_if<Sphere>()) {
        const Frame& f = sphere->frame;
        const double r = sphere->radius;
        if (along_v) {
            const Vector d = meridian(f, a.x);
            return circle_seam(f.origin, d, d.cross(f.z_dir), r);
        }
        const double radius = r * std::cos(a.y);
        if (!(std::fabs(radius) > kSeamParameterTolerance)) return std::nullopt;
        return circle_seam(f.origin + f.z_dir * (r * std::sin(a.y)), f.x_dir, f.z_dir, radius);
    }
    if (const auto* cone = surface.get_if<Cone>()) {
        if (along_v) return straight();
        const Frame& f = cone->frame;
        const double radius = cone->reference_radius + a.y * std::sin(cone->half_angle);
        if (!(radius > kSeamParameterTolerance)) return std::nullopt;
        return circle_seam(f.origin + f.z_dir * (a.y * std::cos(cone->half_angle)), f.x_dir, f.z_dir, radius);
    }
    if (const auto* torus = surface.get_if<Torus>()) {
        const Frame& f = torus->frame;
        if (along_v) {
            const Vector d = meridian(f, a.x);
            return circle_seam(f.origin + d * torus->major_radius, d, d.cross(f.z_dir), torus->minor_radius);
        }
        const double radius = torus->major_radius + torus->minor_radius * std::cos(a.y);
        if (!(std::fabs(radius) > kSeamParameterTolerance)) return std::nullopt;
        return circle_seam(f.origin + f.z_dir * (torus->minor_radius * std::sin(a.y)), f.x_dir, f.z_dir, radius);
    }
    if (const auto* nurbs = surface.get_if<NurbsSurface>()) {
        auto iso = along_v ? nurbs->iso_curve_at_u(a.x) : nurbs->iso_curve_at_v(a.y);
        if (!iso) return std::nullopt;
        return Curve(std::move(*iso));
    }
    // Ruled surfaces and surfaces of revolution.
    return std::nullopt;
}

std::expected<EntityId, StepError> write_seam_edge(Part21Builder& builder, Point2 a, Point2 b, EntityId start,
                                                   EntityId end, FaceSeams& seams) {
    const StepError no_curve(StepTopologyError::NoSeamCurve{seams.face});
    const double du = std::fabs(b.x - a.x), dv = std::fabs(b.y - a.y);
    bool along_v;
    bool slanted = false;
    if (du <= kSeamParameterTolerance && dv > kSeamParameterTolerance) {
        along_v = true;
    } else if (dv <= kSeamParameterTolerance && du > kSeamParameterTolerance) {
        along_v = false;
    } else if (du > kSeamParameterTolerance && dv > kSeamParameterTolerance) {
        // Its uses run the segment both ways, one period apart: the sense is
        // read along the parameter that changes most.
        along_v = dv > du;
        // Where the other parameter changes by no more than rounding, the
        // parameter line through a reaches b within the fit's tolerance and
        // is the seam. Its two uses must be one edge: two would each bound
        // one side of the band alone, and the shell would not close.
        const Point2 on_line = along_v ? Point2{a.x, b.y} : Point2{b.x, a.y};
        const double off_line =
            seams.surface->point_at(on_line.x, on_line.y).distance_to(seams.surface->point_at(b.x, b.y));
        slanted = !(off_line <= seams.fit_tolerance);
    } else {
        return std::unexpected(no_curve);
    }
    const bool increasing = along_v ? b.y > a.y : b.x > a.x;

    const SeamKey key{std::min(start, end, [](EntityId x, EntityId y) { return x.number < y.number; }),
                      std::max(start, end, [](EntityId x, EntityId y) { return x.number < y.number; }), along_v,
                      slanted};
    // The other use of a seam reuses its edge even where rounding took it
    // the other way between a parameter line and a slant: the model's
    // pcurves of one vertex may differ by more than the fit's tolerance on a
    // large model.
    for (const bool either : {slanted, !slanted}) {
        SeamKey look = key;
        look.slanted = either;
        if (const auto found = seams.seams.find(look); found != seams.seams.end()) {
            return builder.add(oriented_edge(found->second.first, increasing == found->second.second));
        }
    }

    std::optional<Curve> curve;
    if (slanted) {
        if (auto fitted = slanted_seam_curve(*seams.surface, a, b, seams.fit_tolerance)) curve = Curve(std::move(*fitted));
    } else {
        curve = seam_curve(*seams.surface, a, b, along_v);
    }
    if (!curve) return std::unexpected(no_curve);
    auto curve_id = export_curve(builder, *curve);
    if (!curve_id) return std::unexpected(StepError(std::move(curve_id.error())));

    // A slanted seam's curve runs from a to b.
    bool same_sense = slanted || increasing;
    if (!slanted && !curve->is<Circle>()) {
        const double t0 = curve->parameter_of(seams.surface->point_at(a.x, a.y));
        const double t1 = curve->parameter_of(seams.surface->point_at(b.x, b.y));
        same_sense = t1 >= t0;
    }
    const EntityId edge_curve = builder.add(write_edge_curve(start, end, *curve_id, same_sense));
    seams.seams.emplace(key, std::pair{edge_curve, increasing});
    return builder.add(oriented_edge(edge_curve, true));
}

}  // namespace tolm
