// The pcurves of blend curves on the faces they bound, and the boundary uses
// of the planned faces. Planes get the exact curve in their frame; other
// surfaces a sampled fit, or for a closed rail a dense interpolation, both
// measured against the 3D curve.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "tolm/builders/blend/plan.h"
#include "tolm/geometry/dim3/intersections/options.h"
#include "tolm/geometry/dim3/intersections/pcurve.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

std::unexpected<BlendError> pcurve_not_written() { return std::unexpected(BlendError(BlendError::PcurveNotWritten{})); }

double cross2(Vector2 a, Vector2 b) { return a.x * b.y - a.y * b.x; }

// (u, v) moved by whole periods towards the reference.
Point2 toward_periods(const Periodicity& periodicity, Point2 uv, Point2 reference) {
    if (const std::optional<double> p = periodicity.u_period(); p && *p > 0.0) {
        uv.x += std::round((reference.x - uv.x) / *p) * *p;
    }
    if (const std::optional<double> q = periodicity.v_period(); q && *q > 0.0) {
        uv.y += std::round((reference.y - uv.y) / *q) * *q;
    }
    return uv;
}

// The line from `origin` along u by `length` (which may be negative), over
// [0, 1]; a degenerate length keeps the direction (1, 0) with scale 0.
TrimmedCurve2 iso_line(Point2 origin, double length) {
    const double l = std::abs(length);
    Line2 line{origin, Vector2{1.0, 0.0}, 0.0};
    if (l > 1e-9) line = Line2{origin, Vector2{length / l, 0.0}, l};
    return TrimmedCurve2{Curve2(line), Interval{0.0, 1.0}};
}

BoundaryUse make_use(UsedEdge edge, TrimmedCurve2 pcurve, bool reversed) {
    if (reversed) pcurve = pcurve.reversed();
    return BoundaryUse{edge, std::move(pcurve), reversed};
}

}  // namespace

BlendResult<TrimmedCurve2> fit_blend_pcurve(const Surface& surface, const TrimmedCurve& curve) {
    if (const Plane* plane = surface.get_if<Plane>()) {
        auto exact = curve.to_plane_curve(plane->frame);
        if (!exact) return pcurve_not_written();
        return *std::move(exact);
    }
    auto samples = sample_curve_on_surface(curve.curve, curve.interval.start, curve.interval.end, surface, 1e-9);
    if (!samples) return pcurve_not_written();
    auto fit = fit_pcurve_to_samples(*samples, 0.0, 1.0, IntersectionOptions{});
    if (!fit) return pcurve_not_written();
    // Strays by more than √1e-9 of the curve's length: the same at any size.
    if (fit->error && *fit->error > kBlendTolerance * curve.length()) {
        return std::unexpected(BlendError(BlendError::PcurveStrays{*fit->error}));
    }
    return std::move(fit->pcurve);
}

BlendResult<TrimmedCurve2> closed_rail_pcurve(const Model& model, const FaceAttr& face, Dart dart,
                                              const TrimmedCurve& rail) {
    // Where the face's own pcurve of the blended edge starts: the first
    // sample is moved next to it, so the rail lies in the same period.
    std::optional<Point2> hint;
    if (const auto it = face.pcurves.find(dart); it != face.pcurves.end()) {
        hint = it->second.point_at_fraction(0.0);
    } else if (const auto partner = face.pcurves.find(model.topology().alpha(Dim::Zero, dart));
               partner != face.pcurves.end()) {
        hint = partner->second.point_at_fraction(1.0);
    }
    const Surface& surface = face.surface;
    if (const Plane* plane = surface.get_if<Plane>()) {
        auto exact = rail.to_plane_curve(plane->frame);
        if (!exact) return pcurve_not_written();
        return *std::move(exact);
    }

    constexpr std::size_t kSteps = 128;
    const double alpha = rail.interval.start, beta = rail.interval.end;
    const auto fraction = [](std::size_t i) { return i == kSteps ? 1.0 : static_cast<double>(i) / kSteps; };
    const Periodicity periodicity = surface.periodicity();
    std::array<Point, kSteps + 1> points;
    std::array<Point2, kSteps + 1> uv;
    for (std::size_t i = 0; i <= kSteps; ++i) {
        points[i] = rail.curve.point_at(alpha + fraction(i) * (beta - alpha));
        if (i == 0) {
            auto located = surface.parameters_of(points[0]);
            if (!located) return pcurve_not_written();
            uv[0] = hint ? toward_periods(periodicity, *located, *hint) : *located;
        } else {
            auto located = surface.parameters_of_near(points[i], uv[i - 1], 1e-9);
            if (!located) return pcurve_not_written();
            uv[i] = toward_periods(periodicity, *located, uv[i - 1]);
        }
    }

    const Vector2 chord = uv[kSteps] - uv[0];
    const double length = chord.length();
    if (length > 1e-9) {
        bool straight = true;
        for (std::size_t i = 0; i <= kSteps && straight; ++i) {
            straight = std::abs(cross2(uv[i] - uv[0], chord)) / length <= 1e-9;
        }
        if (straight) {
            return TrimmedCurve2{Curve2(Line2{uv[0], chord / length, length}), Interval{0.0, 1.0}};
        }
    }

    std::array<Point2, kSteps / 2 + 1> through;
    std::array<double, kSteps / 2 + 1> parameters;
    for (std::size_t k = 0; k <= kSteps / 2; ++k) {
        through[k] = uv[2 * k];
        parameters[k] = fraction(2 * k);
    }
    auto curve = NurbsCurve2::interpolate(through, parameters);
    if (!curve) return pcurve_not_written();
    const auto [lo, hi] = curve->domain();
    TrimmedCurve2 pcurve{Curve2(*std::move(curve)), Interval{lo, hi}};
    double deviation = 0.0, extent = 0.0;
    for (const Point& p : points) extent = std::max(extent, p.distance_to(points[0]));
    for (std::size_t i = 1; i < kSteps; i += 2) {
        const Point2 at = pcurve.point_at_fraction(fraction(i));
        const double d = surface.point_at(at.x, at.y).distance_to(points[i]);
        if (!std::isnan(d) && d > deviation) deviation = d;
    }
    // Strays by more than √1e-9 of the rail's extent: the same at any size.
    if (deviation > kBlendTolerance * extent) {
        return std::unexpected(BlendError(BlendError::PcurveStrays{deviation}));
    }
    return pcurve;
}

BlendResult<BoundaryUse> blend_rail_use(const EdgeSection& section, std::uint64_t pair, std::uint64_t side,
                                        const TrimmedCurve& rail, bool reversed) {
    const UsedEdge edge = UsedEdge::RailSide{pair, side};
    const double a = rail.interval.start, b = rail.interval.end;
    if (const auto* revolved = section.shape.get_if<SectionShape::Revolved>()) {
        const double v = side == 0 ? revolved->v_start : revolved->v_end;
        return make_use(edge, iso_line(Point2{a, v}, b - a), reversed);
    }
    if (section.shape.is<SectionShape::Swept>()) {
        return make_use(edge, iso_line(Point2{a, side == 0 ? 0.0 : 1.0}, b - a), reversed);
    }
    auto pcurve = fit_blend_pcurve(section.surface, rail);
    if (!pcurve) return std::unexpected(std::move(pcurve.error()));
    return make_use(edge, *std::move(pcurve), reversed);
}

BlendResult<BoundaryUse> planned_edge_use(const Surface& surface, std::uint64_t index, const TrimmedCurve& curve,
                                          bool reversed) {
    auto pcurve = fit_blend_pcurve(surface, curve);
    if (!pcurve) return std::unexpected(std::move(pcurve.error()));
    return make_use(UsedEdge::Planned{index}, *std::move(pcurve), reversed);
}

}  // namespace tolm
