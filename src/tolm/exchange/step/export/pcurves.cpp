// Surface curves of an export: each face's pcurve of an edge as a 2D B-spline
// over the edge's parameters on its 3D curve, in a PCURVE on the face's
// support, and the SURFACE_CURVE that joins them to the 3D curve.
#include "tolm/exchange/step/export/pcurves.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "tolm/exchange/step/convert/nurbs.h"
#include "tolm/exchange/step/export/geometry.h"
#include "tolm/exchange/step/export/parameters.h"
#include "tolm/geometry/dim2/nurbs.h"

namespace tolm {
namespace {

using step_export::V;
using step_export::reference;
using step_export::reference_list;

// Weights within this of the first are one weight: the pcurve is written as
// a plain B-spline.
constexpr double kPcurveWeightTolerance = 1e-9;
// Control points this close count as one when deciding whether a pcurve
// closes.
constexpr double kPcurveClosureTolerance = 1e-12;
// Samples along the edge at which a pcurve mapped onto its surface is
// compared with the 3D curve.
constexpr int kPcurveCheckSamples = 16;
// A pcurve whose surface points stray farther than this share of the edge's
// size from the 3D curve at the same parameter is not written: it follows the
// edge at another pace, or another edge, and the reader does better projecting.
constexpr double kPcurvePaceTolerance = 1e-4;

// The pcurve as a B-spline on the edge's range [lo, hi] of its 3D curve:
// turned to run with the curve, its knots moved onto the range.
std::optional<NurbsCurve2> pcurve_on_range(const FacePcurve& use, const Curve& curve, double lo, double hi) {
    NurbsResult<NurbsCurve2> form = use.pcurve.to_nurbs();
    if (!form) return std::nullopt;
    NurbsCurve2 q = std::move(*form);
    const auto [a, b] = q.domain();
    if (!(b > a) || !std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
    const Surface& surface = *use.surface;
    auto on_surface = [&](double t) {
        const Point2 p = q.point_at(t);
        return surface.point_at(p.x, p.y);
    };
    // Compared inside as well as at the ends: a closed edge's ends are one
    // point.
    double kept = 0.0, turned = 0.0;
    for (const double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const Point c = curve.point_at(lo + f * (hi - lo));
        kept += on_surface(a + f * (b - a)).distance_to(c);
        turned += on_surface(b - f * (b - a)).distance_to(c);
    }
    if (turned < kept) q = q.reversed();

    const Point c_lo = curve.point_at(lo), c_hi = curve.point_at(hi);

    std::vector<double> knots(q.knots.values().begin(), q.knots.values().end());
    const auto [qa, qb] = q.domain();
    for (double& k : knots) {
        if (k == qa) {
            k = lo;
        } else if (k == qb) {
            k = hi;
        } else {
            k = lo + (k - qa) / (qb - qa) * (hi - lo);
        }
    }
    auto vector = KnotVector::try_new(std::move(knots));
    if (!vector) return std::nullopt;
    auto moved = NurbsCurve2::try_new(q.degree, std::move(q.control_points), std::move(*vector));
    if (!moved) return std::nullopt;

    double size = c_lo.distance_to(c_hi);
    double deviation = 0.0;
    for (int i = 0; i <= kPcurveCheckSamples; ++i) {
        const double t = lo + (hi - lo) * static_cast<double>(i) / kPcurveCheckSamples;
        const Point2 p = moved->point_at(t);
        const Point c = curve.point_at(t);
        deviation = std::max(deviation, surface.point_at(p.x, p.y).distance_to(c));
        size = std::max(size, c.distance_to(c_lo));
    }
    if (!(deviation <= kPcurvePaceTolerance * size)) return std::nullopt;
    return std::move(*moved);
}

EntityId write_point2(Part21Builder& builder, Point2 p) {
    return builder.add_shared(Part21Record{
        "CARTESIAN_POINT", part21_values(V::string(""), V::list(part21_values(V::real(p.x), V::real(p.y))))});
}

EntityId write_bspline2(Part21Builder& builder, const NurbsCurve2& curve) {
    std::vector<EntityId> points;
    points.reserve(curve.control_points.size());
    bool rational = false;
    for (const HomogeneousPoint2& p : curve.control_points) {
        points.push_back(write_point2(builder, p.projected()));
        rational = rational || std::fabs(p.w - curve.control_points.front().w) > kPcurveWeightTolerance;
    }
    const Point2 first = curve.control_points.front().projected(), last = curve.control_points.back().projected();
    const bool closed = curve.control_points.size() >= 2 && first.distance_to(last) <= kPcurveClosureTolerance;
    const KnotPair knots = knots_to_values_and_multiplicities(curve.knots.values());
    std::vector<V> shape = bspline_curve_part(points, curve.degree, closed);
    std::vector<V> knot_part = bspline_curve_knots_part(knots);
    if (!rational) {
        std::vector<V> values = part21_values(V::string(""));
        for (V& v : shape) values.push_back(std::move(v));
        for (V& v : knot_part) values.push_back(std::move(v));
        return builder.add(Part21Record{"B_SPLINE_CURVE_WITH_KNOTS", std::move(values)});
    }
    std::vector<V> weights;
    weights.reserve(curve.control_points.size());
    for (const HomogeneousPoint2& p : curve.control_points) weights.push_back(V::real(p.w));
    std::vector<Part21Record> records;
    records.push_back(Part21Record{"BOUNDED_CURVE", {}});
    records.push_back(Part21Record{"B_SPLINE_CURVE", std::move(shape)});
    records.push_back(Part21Record{"B_SPLINE_CURVE_WITH_KNOTS", std::move(knot_part)});
    records.push_back(Part21Record{"CURVE", {}});
    records.push_back(Part21Record{"GEOMETRIC_REPRESENTATION_ITEM", {}});
    records.push_back(Part21Record{"RATIONAL_B_SPLINE_CURVE", part21_values(V::list(std::move(weights)))});
    records.push_back(representation_item_part());
    return builder.add_complex(std::move(records));
}

EntityId parameter_context(Part21Builder& builder, SurfaceCurveRecords& records) {
    if (!records.parameter_context) {
        std::vector<Part21Record> context;
        context.push_back(Part21Record{"GEOMETRIC_REPRESENTATION_CONTEXT", part21_values(V::integer(2))});
        context.push_back(Part21Record{"PARAMETRIC_REPRESENTATION_CONTEXT", {}});
        context.push_back(
            Part21Record{"REPRESENTATION_CONTEXT", part21_values(V::string("2D SPACE"), V::string(""))});
        records.parameter_context = builder.add_complex(std::move(context));
    }
    return *records.parameter_context;
}

}  // namespace

bool writes_pcurves_on(const Surface& surface) {
    if (surface.is<Plane>() || surface.is<Cylinder>() || surface.is<Sphere>() || surface.is<Torus>() ||
        surface.is<NurbsSurface>()) {
        return true;
    }
    // Written as it is only on its own nappe with a positive angle.
    if (const Cone* cone = surface.get_if<Cone>()) return cone->half_angle > 0.0 && std::cos(cone->half_angle) > 0.0;
    return false;
}

std::expected<EntityId, StepError> write_surface_curve(Part21Builder& builder, EntityId curve_record,
                                                       const Curve& curve, Interval interval,
                                                       std::span<const FacePcurve> uses, SurfaceCurveRecords& records) {
    const double lo = std::min(interval.start, interval.end), hi = std::max(interval.start, interval.end);
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) return curve_record;
    std::vector<std::pair<const FacePcurve*, NurbsCurve2>> written;
    for (const FacePcurve& use : uses) {
        if (use.surface == nullptr || !writes_pcurves_on(*use.surface)) continue;
        const auto same_face = [&](const FacePcurve& other) { return other.face == use.face; };
        if (std::count_if(uses.begin(), uses.end(), same_face) != 1) continue;
        std::optional<NurbsCurve2> pcurve = pcurve_on_range(use, curve, lo, hi);
        if (pcurve) written.emplace_back(&use, std::move(*pcurve));
    }
    if (written.empty()) return curve_record;

    std::vector<EntityId> pcurves;
    for (const auto& [use, pcurve] : written) {
        EntityId surface;
        if (const auto found = records.face_surfaces.find(use->face); found != records.face_surfaces.end()) {
            surface = found->second;
        } else {
            auto id = export_surface(builder, *use->surface);
            if (!id) return id;
            surface = *id;
            records.face_surfaces.emplace(use->face, surface);
        }
        const EntityId item = write_bspline2(builder, pcurve);
        const EntityId representation = builder.add(Part21Record{
            "DEFINITIONAL_REPRESENTATION",
            part21_values(V::string(""), V::list(part21_values(reference(item))),
                          reference(parameter_context(builder, records)))});
        pcurves.push_back(builder.add(Part21Record{
            "PCURVE", part21_values(V::string(""), reference(surface), reference(representation))}));
    }
    return builder.add(Part21Record{"SURFACE_CURVE",
                                    part21_values(V::string(""), reference(curve_record), reference_list(pcurves),
                                                  V::enumeration("PCURVE_S1"))});
}

}  // namespace tolm
