// curve_properties of curve.h over the quadrature of quadrature.h; helices in
// closed form.
#include "tolm/measure/curve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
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
    // Halved before they are added or taken apart: a box whose corners lie
    // past half the largest double has no sum of them, and one that spans
    // from below -9e307 to above 9e307 no difference.
    const Point centre{std::midpoint(lo.x, hi.x), std::midpoint(lo.y, hi.y), std::midpoint(lo.z, hi.z)};
    const auto half_width = [](double low, double high) {
        const double width = high - low;
        return std::isfinite(width) ? width / 2.0 : high / 2.0 - low / 2.0;
    };
    const Vector half_diagonal{half_width(lo.x, hi.x), half_width(lo.y, hi.y), half_width(lo.z, hi.z)};
    // hypot keeps the diagonal of a box below 1e-154 or above 1e154 from
    // under- or overflowing on its way through the squares.
    const double radius = std::hypot(half_diagonal.x, half_diagonal.y, half_diagonal.z);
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


// --- Helices, in closed form. A helix runs at constant speed, so its
// moments are those of the parameter spread evenly over the interval: with
// m the middle and h half the span, the means of cos t and sin t are
// cos m·S and sin m·S (S = sin h / h), and the spreads about them follow
// from W = (sin h − h cos h) / h and 1 − S. Integrating instead would cut
// the interval at every quarter turn, which a helix of millions of turns
// cannot afford; the closed form holds at any number of turns.

// (h − sin h) / h and (sin h − h cos h) / h, by their series where the
// differences would cancel.
struct HalfSpanTerms {
    double one_minus_sinc;
    double w;
};
HalfSpanTerms half_span_terms(double h, double sin_h, double cos_h) {
    if (h >= 0.5) return {(h - sin_h) / h, (sin_h - h * cos_h) / h};
    // h²/3! − h⁴/5! + …  and  2h²/3! − 4h⁴/5! + …: each term is h²/((2k)(2k+1))
    // of the one before, the second weighted by 2k; 12 terms reach 1e-17 at 0.5.
    const double h2 = h * h;
    double term = 1.0, one_minus_sinc = 0.0, w = 0.0;
    for (int k = 1; k <= 12; ++k) {
        term *= -h2 / static_cast<double>((2 * k) * (2 * k + 1));
        one_minus_sinc -= term;
        w -= 2.0 * k * term;
    }
    return {one_minus_sinc, w};
}

// The helix's length and its moments about `centre` (first moments as
// length-weighted offsets, second as length-weighted products of offsets),
// in the units of the model. A length doubles cannot carry is OutOfRange;
// a second moment that overflows is left infinite for the range check of
// the whole chain to report.
MeasureResult<IntegratedMoments> helix_moments(const Helix& helix, const Interval& interval, const Point& centre) {
    const double a = std::min(interval.start, interval.end);
    const double span = std::fabs(interval.end - interval.start);
    const double r = helix.radius;
    const double rise = helix.pitch / kFullTurn;
    const double length = span * std::hypot(r, rise);
    if (!std::isfinite(length)) return std::unexpected(MeasureError::OutOfRange{false, true});
    IntegratedMoments out;
    out.amount = length;
    if (!(length > 0.0)) return out;

    const double h = 0.5 * span;
    const double sin_h = std::sin(h), cos_h = std::cos(h);
    // The middle's angle from the start's, so that a short piece far along
    // the parameter keeps the angle its start has.
    const double sin_a = std::sin(a), cos_a = std::cos(a);
    const double cos_m = cos_a * cos_h - sin_a * sin_h;
    const double sin_m = sin_a * cos_h + cos_a * sin_h;
    const double cos_2m = cos_m * cos_m - sin_m * sin_m;
    const double sin_2m = 2.0 * sin_m * cos_m;
    const double sinc = sin_h / h;
    const auto [one_minus_sinc, w] = half_span_terms(h, sin_h, cos_h);

    // Means and spreads in the helix's own frame (x, y radial, z the axis).
    const double mean[3] = {r * cos_m * sinc, r * sin_m * sinc, rise * (a + h)};
    const double even = one_minus_sinc * (1.0 + sinc);
    double spread[3][3];
    spread[0][0] = 0.5 * r * (r * (even - cos_2m * sinc * w));
    spread[1][1] = 0.5 * r * (r * (even + cos_2m * sinc * w));
    spread[0][1] = -0.5 * r * (r * (sin_2m * sinc * w));
    spread[0][2] = -rise * (r * (sin_m * w));
    spread[1][2] = rise * (r * (cos_m * w));
    // The rise by half the span first: a flat helix of 1e300 radians has no
    // square of its span, but its height spread is 0.
    const double half_height = rise * h;
    spread[2][2] = half_height * half_height / 3.0;
    spread[1][0] = spread[0][1];
    spread[2][0] = spread[0][2];
    spread[2][1] = spread[1][2];

    const Frame& f = helix.frame;
    const Vector axes[3] = {f.x_dir, f.y_dir, f.z_dir};
    const Vector offset = (f.origin - centre) + f.x_dir * mean[0] + f.y_dir * mean[1] + f.z_dir * mean[2];
    out.first = offset * length;
    const double d[3] = {offset.x, offset.y, offset.z};
    const auto component = [](const Vector& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; };
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double turned = 0.0;
            for (int p = 0; p < 3; ++p) {
                for (int q = 0; q < 3; ++q) turned += component(axes[p], i) * spread[p][q] * component(axes[q], j);
            }
            // The length first, so that each product under- or overflows only
            // when the moment itself does.
            out.second[i][j] = length * turned + length * d[i] * d[j];
        }
    }
    return out;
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
        if (const Helix* helix = trimmed.curve.get_if<Helix>()) {
            const auto moments = helix_moments(*helix, trimmed.interval, frame->centre);
            if (!moments) return std::unexpected(moments.error());
            totals.amount += moments->amount;
            totals.first += moments->first;
            for (std::size_t i = 0; i < 3; ++i) {
                for (std::size_t j = 0; j < 3; ++j) totals.second[i][j] += moments->second[i][j];
            }
            continue;
        }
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
