// The rounds of the least-squares branch fit: required knots from the
// surfaces' less smooth knot lines, the knot vector of a round, and the
// normal equations formed from the p + 1 non-zero basis values of each sample
// (the same sums, term by term, as the dense product AᵀA, at n·(p + 1)² cost
// instead of n·N²), banded with half-width p and factored once for all seven
// coordinates.
#include "tolm/geometry/dim3/intersections/surface_surface/nurbs_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "tolm/base/dense_lu.h"
#include "tolm/base/fault.h"
#include "tolm/base/numeric.h"
#include "tolm/geometry/nurbs/basis.h"

namespace tolm {
namespace {

// The largest control-point count a round asks for.
constexpr std::size_t kMaxFitControlPoints = 256;
// The first round's control-point count; each later round doubles it.
constexpr std::size_t kFirstFitControlPoints = 8;
// The highest degree of a fit.
constexpr std::size_t kMaxFitDegree = 3;
// The even fractions k/128 every fit error is measured at.
constexpr std::size_t kErrorFractions = 128;
// The smallest normal double: a parameter gap never counts as smaller.
constexpr double kSmallestGap = 2.2250738585072014e-308;

// Coordinates of a sample in the fit: x, y, z, u1, v1, u2, v2.
constexpr std::size_t kFitColumns = 7;
using FitRow = std::array<double, kFitColumns>;

FitRow fit_row(const TraceSamples& s, std::size_t i) {
    const Point& x = s.points[i];
    return {x.x, x.y, x.z, s.uv1[i].x, s.uv1[i].y, s.uv2[i].x, s.uv2[i].y};
}

struct RequiredKnot {
    double t = 0.0;
    std::size_t multiplicity = 0;
};

// The knot lines of one surface that a fit of degree p must follow: its u
// (first) and v (second) continuity entries.
struct SurfaceKnotLines {
    std::vector<KnotContinuity> u;
    std::vector<KnotContinuity> v;
};

SurfaceKnotLines knot_lines(const Surface& surface) {
    if (const auto* n = surface.get_if<NurbsSurface>())
        return {interior_knot_continuities(n->knots_u.values(), n->degree_u),
                interior_knot_continuities(n->knots_v.values(), n->degree_v)};
    const Curve* curve = nullptr;
    if (const auto* ruled = surface.get_if<RuledSurface>()) curve = &ruled->curve;
    if (const auto* revolved = surface.get_if<SurfaceOfRevolution>()) curve = &revolved->curve;
    if (curve)
        if (const auto* c = curve->get_if<NurbsCurve>()) return {interior_knot_continuities(c->knots.values(), c->degree), {}};
    return {};
}

// Where the branch crosses each knot line of lower continuity than the fit,
// at the chord-parameter of the crossing, with the multiplicity that lets the
// fit lose the same smoothness there.
void add_crossings(std::vector<RequiredKnot>& required, const std::vector<KnotContinuity>& lines,
                   std::span<const Point2> uv, bool along_u, std::span<const double> t, std::size_t p) {
    for (const KnotContinuity& line : lines) {
        if (line.continuity >= p) continue;
        const double k = line.value;
        for (std::size_t i = 1; i < uv.size(); ++i) {
            const double a = along_u ? uv[i - 1].x : uv[i - 1].y;
            const double b = along_u ? uv[i].x : uv[i].y;
            if ((a < k) == (b < k)) continue;
            const double f = std::clamp((k - a) / (b - a), 0.0, 1.0);
            required.push_back({t[i - 1] + f * (t[i] - t[i - 1]), p - line.continuity});
        }
    }
}

std::vector<RequiredKnot> required_knots(const Surface& surface1, const Surface& surface2, const TraceSamples& s,
                                         std::size_t p) {
    std::vector<RequiredKnot> required;
    const SurfaceKnotLines lines1 = knot_lines(surface1);
    const SurfaceKnotLines lines2 = knot_lines(surface2);
    add_crossings(required, lines1.u, s.uv1, true, s.parameters, p);
    add_crossings(required, lines1.v, s.uv1, false, s.parameters, p);
    add_crossings(required, lines2.u, s.uv2, true, s.parameters, p);
    add_crossings(required, lines2.v, s.uv2, false, s.parameters, p);

    double gap = kSmallestGap;
    for (std::size_t i = 1; i < s.parameters.size(); ++i) {
        const double d = s.parameters[i] - s.parameters[i - 1];
        if (d > gap) gap = d;
    }
    // A knot within the widest sample gap of an end has no samples to fit on
    // its far side.
    std::erase_if(required, [gap](const RequiredKnot& k) { return !(k.t > gap && k.t < 1.0 - gap); });
    std::ranges::stable_sort(required, [](const RequiredKnot& a, const RequiredKnot& b) {
        return total_order_less(a.t, b.t);
    });
    std::vector<RequiredKnot> merged;
    for (const RequiredKnot& k : required) {
        if (!merged.empty() && k.t - merged.back().t <= gap) {
            merged.back().multiplicity = std::max(merged.back().multiplicity, k.multiplicity);
        } else {
            merged.push_back(k);
        }
    }
    std::size_t total = 0;
    for (const RequiredKnot& k : merged) total += k.multiplicity;
    const std::size_t n = s.points.size();
    while (n < total + p + 1) {
        total -= merged.back().multiplicity;
        merged.pop_back();
    }
    return merged;
}

// The clamped knot vector of a round asking for r control points: the
// required knots with their multiplicities, and the free knots spread over
// the segments between them in proportion to where the segments end.
KnotVector round_knots(std::size_t r, std::size_t p, const std::vector<RequiredKnot>& required) {
    std::size_t total = 0;
    for (const RequiredKnot& k : required) total += k.multiplicity;
    const std::size_t free = r > p + 1 + total ? r - (p + 1) - total : 0;
    const std::size_t m = required.size();
    const auto breakpoint = [&](std::size_t j) { return j == 0 ? 0.0 : j <= m ? required[j - 1].t : 1.0; };
    std::vector<double> knots(p + 1, 0.0);
    std::size_t placed = 0;
    for (std::size_t j = 0; j <= m; ++j) {
        const double b0 = breakpoint(j), b1 = breakpoint(j + 1);
        std::size_t target = free;
        if (j < m) {
            const std::size_t share = saturating_cast<std::size_t>(std::round(b1 * static_cast<double>(free)));
            target = std::clamp(share, placed, free);
        }
        const std::size_t count = target - placed;
        for (std::size_t q = 1; q <= count; ++q)
            knots.push_back(b0 + static_cast<double>(q) * (b1 - b0) / static_cast<double>(count + 1));
        if (j < m) knots.insert(knots.end(), required[j].multiplicity, required[j].t);
        placed = target;
    }
    knots.insert(knots.end(), p + 1, 1.0);
    auto vector = KnotVector::try_new(std::move(knots));
    if (!vector) fault("knots are built in non-decreasing order");
    return std::move(*vector);
}

NurbsResult<BranchNurbs> interpolation_round(const TraceSamples& s) {
    auto curve = NurbsCurve::interpolate(s.points, s.parameters);
    if (!curve) return std::unexpected(std::move(curve.error()));
    auto pcurve1 = NurbsCurve2::interpolate(s.uv1, s.parameters);
    if (!pcurve1) return std::unexpected(std::move(pcurve1.error()));
    auto pcurve2 = NurbsCurve2::interpolate(s.uv2, s.parameters);
    if (!pcurve2) return std::unexpected(std::move(pcurve2.error()));
    return BranchNurbs{std::move(*curve), std::move(*pcurve1), std::move(*pcurve2), 0};
}

// Linear least squares of all seven coordinates at once on the round's knot
// vector, the first and last control points held at the end samples.
NurbsResult<BranchNurbs> least_squares_round(const TraceSamples& s, const KnotVector& knots, std::size_t p) {
    const std::size_t n = s.points.size();
    const std::size_t count = knots.size() - p - 1;  // control points
    expect(count >= 2, "a fit has two end control points");
    const std::size_t unknowns = count - 2;
    const FitRow first = fit_row(s, 0), last = fit_row(s, n - 1);

    BandedLuFactors::Matrix normal(unknowns, p, p);
    std::vector<double> normal_values(unknowns * (p + 1), 0.0);  // row a, column a + (b − a), b ≥ a
    std::vector<FitRow> rhs(unknowns, FitRow{});
    const auto band = [&](std::size_t a, std::size_t b) -> double& { return normal_values[a * (p + 1) + (b - a)]; };
    for (std::size_t i = 0; i < n; ++i) {
        const double t = s.parameters[i];
        const std::size_t span = find_knot_span(knots.values(), count - 1, p, t);
        const BasisValues basis = basis_functions(span, t, p, knots.values());
        const std::size_t offset = span - p;
        const double n0 = offset == 0 ? basis[0] : 0.0;
        const double n_last = span == count - 1 ? basis[p] : 0.0;
        const FitRow q = fit_row(s, i);
        FitRow r;
        for (std::size_t c = 0; c < kFitColumns; ++c) r[c] = q[c] - n0 * first[c] - n_last * last[c];
        for (std::size_t a = 0; a <= p; ++a) {
            const std::size_t ja = offset + a;
            if (ja < 1 || ja > count - 2) continue;
            for (std::size_t b = a; b <= p; ++b) {
                const std::size_t jb = offset + b;
                if (jb > count - 2) continue;
                band(ja - 1, jb - 1) += basis[a] * basis[b];
            }
            for (std::size_t c = 0; c < kFitColumns; ++c) rhs[ja - 1][c] += basis[a] * r[c];
        }
    }
    for (std::size_t a = 0; a < unknowns; ++a)
        for (std::size_t b = a; b < std::min(unknowns, a + p + 1); ++b) {
            normal.set(a, b, band(a, b));
            if (b != a) normal.set(b, a, band(a, b));
        }
    const BandedLuFactors factors = BandedLuFactors::factor(std::move(normal));

    std::vector<FitRow> control(count, FitRow{});
    control.front() = first;
    control.back() = last;
    std::vector<double> column(unknowns);
    for (std::size_t c = 0; c < kFitColumns; ++c) {
        for (std::size_t a = 0; a < unknowns; ++a) column[a] = rhs[a][c];
        const auto x = factors.solve(column);
        if (!x) return std::unexpected(NurbsError::SingularInterpolationSystem{});
        for (std::size_t a = 0; a < unknowns; ++a) control[a + 1][c] = (*x)[a];
    }
    std::vector<HomogeneousPoint> points3;
    std::vector<HomogeneousPoint2> points1, points2;
    for (const FitRow& row : control) {
        points3.push_back({row[0], row[1], row[2], 1.0});
        points1.push_back({row[3], row[4], 1.0});
        points2.push_back({row[5], row[6], 1.0});
    }
    auto curve = NurbsCurve::try_new(p, std::move(points3), knots);
    if (!curve) return std::unexpected(std::move(curve.error()));
    auto pcurve1 = NurbsCurve2::try_new(p, std::move(points1), knots);
    if (!pcurve1) return std::unexpected(std::move(pcurve1.error()));
    auto pcurve2 = NurbsCurve2::try_new(p, std::move(points2), knots);
    if (!pcurve2) return std::unexpected(std::move(pcurve2.error()));
    return BranchNurbs{std::move(*curve), std::move(*pcurve1), std::move(*pcurve2), 0};
}

double round_error(const Surface& surface1, const Surface& surface2, const BranchNurbs& fit, const TraceSamples& s) {
    return branch_fit_error(surface1, surface2, TrimmedCurve{Curve(fit.curve), Interval{0.0, 1.0}},
                            TrimmedCurve2::from_curve(Curve2(fit.pcurve1)),
                            TrimmedCurve2::from_curve(Curve2(fit.pcurve2)), s.traced, s.parameters);
}

}  // namespace

std::vector<KnotContinuity> interior_knot_continuities(std::span<const double> knots, std::size_t degree) {
    const std::size_t p = degree;
    const double lo = knots[checked_index(knots.size(), p)];
    const double hi = knots[checked_index(knots.size(), knots.size() - 1 - p)];
    std::vector<KnotContinuity> out;
    for (std::size_t i = 0; i < knots.size();) {
        std::size_t j = i;
        while (j < knots.size() && knots[j] == knots[i]) ++j;
        const std::size_t run = j - i;
        if (knots[i] > lo && knots[i] < hi) out.push_back({knots[i], run > p ? 0 : p - run});
        i = j;
    }
    return out;
}

double branch_fit_error(const Surface& surface1, const Surface& surface2, const TrimmedCurve& curve,
                        const TrimmedCurve2& pcurve1, const TrimmedCurve2& pcurve2,
                        std::span<const TracePoint> traced, std::span<const double> parameters) {
    const double start = curve.interval.start, end = curve.interval.end;
    const auto curve_at = [&](double s) { return curve.curve.point_at(start + s * (end - start)); };
    double error = 0.0;
    const auto take = [&error](double d) {
        if (d > error) error = d;  // NaN never counts
    };
    const auto at_fraction = [&](double s) {
        const Point c = curve_at(s);
        const Point2 uv1 = pcurve1.point_at_fraction(s);
        const Point2 uv2 = pcurve2.point_at_fraction(s);
        const Point a = surface1.point_at(uv1.x, uv1.y);
        const Point b = surface2.point_at(uv2.x, uv2.y);
        take(a.distance_to(b));
        take(c.distance_to(a));
        take(c.distance_to(b));
    };
    for (const double t : parameters) at_fraction(t);
    for (std::size_t i = 1; i < parameters.size(); ++i) at_fraction((parameters[i - 1] + parameters[i]) / 2.0);
    for (std::size_t k = 0; k <= kErrorFractions; ++k)
        at_fraction(static_cast<double>(k) / static_cast<double>(kErrorFractions));
    const std::size_t n = std::min(parameters.size(), traced.size());
    for (std::size_t i = 0; i < n; ++i) take(curve_at(parameters[i]).distance_to(traced[i].point));
    return error;
}

NurbsResult<BranchNurbs> fit_nurbs_to_trace(const Surface& surface1, const Surface& surface2,
                                            const TraceSamples& samples, double tolerance_a, double tolerance_b) {
    const std::size_t n = samples.points.size();
    // Below two samples no degree fits and the knot trimming would not end.
    if (n < 2) return std::unexpected(NurbsError::InsufficientInterpolationPoints{2, n});
    for (const std::size_t size :
         {samples.uv1.size(), samples.uv2.size(), samples.traced.size(), samples.parameters.size()})
        if (size != n) return std::unexpected(NurbsError::InterpolationParameterCountMismatch{n, size});

    const double target = std::fmin(tolerance_a, tolerance_b);
    const std::size_t cap = std::min(n, kMaxFitControlPoints);
    const std::size_t p = std::min(kMaxFitDegree, std::max<std::size_t>(1, cap - 1));
    const std::vector<RequiredKnot> required = required_knots(surface1, surface2, samples, p);

    struct Round {
        BranchNurbs fit;
        double error;
    };
    std::optional<Round> recorded;
    std::size_t rounds = 0;
    for (std::size_t r = std::min(n, kFirstFitControlPoints);; r = std::min(2 * r, cap)) {
        ++rounds;
        auto fit = r == n && required.empty() ? interpolation_round(samples)
                                              : least_squares_round(samples, round_knots(r, p, required), p);
        if (!fit) {
            // More control points than the samples can hold leave a column
            // without samples: the rounds already made stand.
            if (recorded && fit.error().is<NurbsError::SingularInterpolationSystem>()) break;
            return std::unexpected(std::move(fit.error()));
        }
        const double error = round_error(surface1, surface2, *fit, samples);
        if (!recorded || error < recorded->error) recorded = Round{std::move(*fit), error};
        if (r == cap || error <= target) break;
    }
    expect(recorded.has_value(), "a round has been recorded");
    recorded->fit.rounds = rounds;
    return std::move(recorded->fit);
}

}  // namespace tolm
