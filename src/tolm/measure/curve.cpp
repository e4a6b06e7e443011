// curve_properties of curve.h over the quadrature of quadrature.h.
#include "tolm/measure/curve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "tolm/measure/cuts.h"
#include "tolm/measure/quadrature.h"

namespace tolm {
namespace {

constexpr double kCurveTolerance = 1e-10;

// The centre and half diagonal of the box of five samples per edge. A sample
// that is NaN leaves the frame without a size.
std::optional<MeasureFrame> curve_frame(std::span<const MeasuredEdge> edges) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    Point lo{kInf, kInf, kInf};
    Point hi{-kInf, -kInf, -kInf};
    for (const auto& [key, trimmed] : edges) {
        const double t0 = trimmed.interval.start;
        const double t1 = trimmed.interval.end;
        for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            const Point p = trimmed.curve.point_at(t0 + f * (t1 - t0));
            if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) return std::nullopt;
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
    }
    const Point centre{(lo.x + hi.x) / 2.0, (lo.y + hi.y) / 2.0, (lo.z + hi.z) / 2.0};
    // hypot keeps the diagonal of a box below 1e-154 or above 1e154 from
    // under- or overflowing on its way through the squares.
    const Vector diagonal = hi - lo;
    const double radius = 0.5 * std::hypot(diagonal.x, diagonal.y, diagonal.z);
    if (!(std::isfinite(radius) && radius > 0.0)) return std::nullopt;
    return MeasureFrame{centre, radius};
}

// |step|, through hypot where its squares would under- or overflow (a
// step of 1e-160 has no square in doubles).
double step_length(const Vector& step) {
    const double length = step.length();
    if (length > 1e-150 && length < 1e150) return length;
    return std::hypot(step.x, step.y, step.z);
}

// The breaks of the curve strictly inside its interval, as parameters.
std::optional<std::vector<double>> curve_breaks(const TrimmedCurve& trimmed) {
    const double t0 = trimmed.interval.start;
    const double t1 = trimmed.interval.end;
    if (trimmed.curve.is<Line>()) return std::vector<double>{};
    if (const auto* nurbs = trimmed.curve.get_if<NurbsCurve>()) return knots_between(nurbs->knots.values(), t0, t1);
    return quarter_turns_between(t0, t1);
}

}  // namespace

MeasureResult<MeasuredProperties> curve_properties(std::span<const MeasuredEdge> edges) {
    if (edges.empty()) return std::unexpected(MeasureError::DegenerateMeasure{});
    const auto frame = curve_frame(edges);
    if (!frame) return std::unexpected(MeasureError::DegenerateMeasure{});
    const double r = frame->radius;

    IntegratedMoments totals;
    std::vector<double> cuts;
    std::vector<KronrodPanel<kMomentCount>> panels;
    for (const auto& [key, trimmed] : edges) {
        const double t0 = trimmed.interval.start;
        const double t1 = trimmed.interval.end;
        const auto breaks = curve_breaks(trimmed);
        if (!breaks) return std::unexpected(MeasureError::EdgeToleranceMissed{key});
        cuts.clear();
        cuts.push_back(0.0);
        for (double t : *breaks) cuts.push_back(t1 == t0 ? 0.0 : (t - t0) / (t1 - t0));
        cuts.push_back(1.0);
        std::sort(cuts.begin(), cuts.end());

        // Evaluated with the frame's centre as its origin, so that an edge far
        // from the model's origin keeps the digits its own length needs.
        const Curve curve = trimmed.curve.transformed(Rigid::translation_by(Point{} - frame->centre));
        const MeasureFrame local{Point{}, r};
        // A line is read from the middle of its interval: a short piece at
        // the far end of a long line would otherwise carry the rounding of
        // origin + scale·t, large beside its own length, in every sample.
        const Line* line = curve.get_if<Line>();
        const Point middle = curve.point_at(t0 + 0.5 * (t1 - t0));
        const auto curve_panel = [&](double f) -> std::optional<MomentVector> {
            const double t = t0 + f * (t1 - t0);
            const Vector step = curve.derivative(t, 1) * (t1 - t0);
            const Point p = line != nullptr ? middle + step * (f - 0.5) : curve.point_at(t);
            // Lengths in units of the frame's radius, as the coordinates are:
            // a line of 1e308 would otherwise overflow the quadrature's sums
            // of its samples.
            return weighted_moments(step_length(step) / r, local.coordinates_of(p));
        };
        const auto moments = adaptive_integrate<kMomentCount>(curve_panel, cuts, kCurveTolerance, panels);
        if (!moments) return std::unexpected(MeasureError::EdgeToleranceMissed{key});
        const MomentVector& m = *moments;
        totals.amount += r * m[0];
        totals.first += Vector{r * (r * m[1]), r * (r * m[2]), r * (r * m[3])};
        const double r2 = r * (r * r);
        auto& s = totals.second;
        s[0][0] += r2 * m[4];
        s[1][1] += r2 * m[5];
        s[2][2] += r2 * m[6];
        s[0][1] += r2 * m[7];
        s[0][2] += r2 * m[8];
        s[1][2] += r2 * m[9];
    }
    auto& s = totals.second;
    s[1][0] = s[0][1];
    s[2][0] = s[0][2];
    s[2][1] = s[1][2];
    if (auto range = check_measure_range(totals.amount, r, 0); !range) return std::unexpected(range.error());
    return mass_properties_from_moments(totals, frame->centre);
}

}  // namespace tolm
