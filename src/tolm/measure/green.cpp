// The spans, the domain, the outer cuts and the four line integrands of
// green.h.
#include "tolm/measure/green.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "tolm/geometry/dim3/surface.h"
#include "tolm/measure/cuts.h"
#include "tolm/measure/densities.h"

namespace tolm {

namespace {

// 50 machine epsilons: no inner integral is asked for more.
constexpr double kInnerToleranceFloor = 50.0 * std::numeric_limits<double>::epsilon();

// The surface's v-breaks strictly between a and b.
bool append_surface_v_breaks(const Surface& surface, double a, double b, std::vector<double>& out) {
    // On these two kinds v is an angle, so the breaks are quarter turns, and a range too long to
    // list makes the whole cut list fail. Knots cannot fail this way, and other surfaces add
    // nothing.
    if (surface.is<Torus>() || surface.is<SurfaceOfRevolution>()) return append_quarter_turns_between(a, b, out);
    if (const auto* nurbs = surface.get_if<NurbsSurface>()) append_knots_between(nurbs->knots_v.values(), a, b, out);
    return true;
}

// The own breaks of a span's pcurve, as fractions of its interval.
bool append_own_breaks(const BoundarySpan& span, std::vector<double>& out) {
    const auto* pcurve = span.get_if<BoundarySpan::Pcurve>();
    if (!pcurve) return true;
    const double t0 = pcurve->curve.interval.start;
    const double t1 = pcurve->curve.interval.end;
    const Curve2& curve = pcurve->curve.curve;
    if (curve.is<Line2>()) return true;
    // `out` may already hold entries; only those appended from here on are parameters that still
    // have to be turned into fractions.
    const std::size_t first = out.size();
    if (const auto* nurbs = curve.get_if<NurbsCurve2>()) {
        // NURBS curves break at their knots; the kinds left after lines and NURBS are cut at the
        // quarter turns of their parameter.
        append_knots_between(nurbs->knots.values(), t0, t1, out);
    } else if (!append_quarter_turns_between(t0, t1, out)) {
        return false;
    }
    // With t0 = π and t1 = 3π the breaks 3π/2, 2π and 5π/2 become 0.25, 0.5 and 0.75. An interval
    // that runs backwards can give descending fractions, which the caller sorts.
    for (std::size_t i = first; i < out.size(); ++i) out[i] = t1 == t0 ? 0.0 : (out[i] - t0) / (t1 - t0);
    return true;
}

}  // namespace

Point2 BoundarySpan::point_at(double phi) const {
    if (const auto* s = get_if<Segment>()) return s->start + (s->end - s->start) * phi;
    const auto& p = std::get<Pcurve>(value);
    return p.curve.point_at_fraction(phi) + p.shift;
}

// The chain rule: t moves by t1 − t0 while φ goes from 0 to 1, so dv/dt = 3 over an interval of
// length 2 gives 6. The shift is constant and drops out.
double BoundarySpan::v_rate(double phi) const {
    if (const auto* s = get_if<Segment>()) return s->end.y - s->start.y;
    const auto& p = std::get<Pcurve>(value);
    const double t0 = p.curve.interval.start;
    const double t1 = p.curve.interval.end;
    return (t1 - t0) * p.curve.curve.derivative(t0 + phi * (t1 - t0)).y;
}

// Equal end values prove v constant only where v is linear in φ, as on a segment or a line; a full
// circle also ends at the v it started from. The surface is kept by pointer and must outlive the
// domain, and span numbers used elsewhere count the spans left after this removal.
MeasureDomain MeasureDomain::from_spans(std::vector<BoundarySpan> spans, const Surface& surface, double base_u) {
    std::erase_if(spans, [](const BoundarySpan& span) {
        if (const auto* s = span.get_if<BoundarySpan::Segment>()) return s->start.y == s->end.y;
        const auto& p = std::get<BoundarySpan::Pcurve>(span.value);
        return p.curve.curve.is<Line2>() && span.point_at(0.0).y == span.point_at(1.0).y;
    });
    return {std::move(spans), &surface, base_u};
}

// With three spans, x = 1.25 gives (1, 0.25) and x = 3 gives (2, 1), the end of the last span
// rather than the start of one past it.
std::pair<std::size_t, double> MeasureDomain::span_at(double x) const {
    const std::size_t last = spans.empty() ? 0 : spans.size() - 1;
    const double floor = std::floor(x);
    std::size_t k = 0;
    // The comparison is made in doubles before the conversion, because converting a value too
    // large for size_t is undefined. A NaN x fails the test above and stays at span 0.
    if (floor > 0.0) k = floor >= static_cast<double>(last) ? last : static_cast<std::size_t>(floor);
    return {k, x - static_cast<double>(k)};
}

// The list {0, 0.4, 1} yields 0, 0.1, 0.2, 0.3, 0.4, 0.55, 0.7, 0.85. The last entry is not
// returned, so a caller that needs it adds it itself.
std::optional<double> QuarterPoints::next() {
    if (pair_ + 1 >= sorted_.size()) return std::nullopt;
    const double a = sorted_[pair_];
    const double b = sorted_[pair_ + 1];
    const double value = a + static_cast<double>(quarter_) * (b - a) * 0.25;
    if (++quarter_ == 4) {
        quarter_ = 0;
        ++pair_;
    }
    return value;
}

// Works in two passes: the pcurve's own breaks first, then v sampled at quarters of each piece
// between them, so that a change of side between neighbouring samples brackets a crossing to
// bisect.
std::optional<std::vector<double>> span_cut_fractions(const BoundarySpan& span, const Surface& surface) {
    std::vector<double> cuts;
    if (!append_own_breaks(span, cuts)) return std::nullopt;
    // The sampling below needs these ascending and strictly inside (0, 1), since 0 and 1 are put
    // around them.
    interior_unit_cuts(cuts);
    // A surface without v-breaks has no crossing to look for: the samples
    // below would find none.
    if (!surface.is<Torus>() && !surface.is<SurfaceOfRevolution>() && !surface.is<NurbsSurface>()) return cuts;

    std::vector<double> knots;
    knots.reserve(cuts.size() + 2);
    knots.push_back(0.0);
    knots.insert(knots.end(), cuts.begin(), cuts.end());
    knots.push_back(1.0);
    std::vector<std::pair<double, double>> samples;  // (fraction, v)
    samples.reserve(4 * (knots.size() - 1) + 1);
    QuarterPoints quarters(knots);
    while (const auto s = quarters.next()) samples.emplace_back(*s, span.point_at(*s).y);
    samples.emplace_back(1.0, span.point_at(1.0).y);

    double vmin = std::numeric_limits<double>::infinity();
    double vmax = -std::numeric_limits<double>::infinity();
    for (const auto& [s, v] : samples) {
        if (std::isnan(v)) continue;
        vmin = std::min(vmin, v);
        vmax = std::max(vmax, v);
    }
    // Also taken when no sample was a number, as vmin is then still +∞. A span of constant v
    // crosses no break, and an infinite range has no list of them.
    if (!(vmin < vmax && std::isfinite(vmin) && std::isfinite(vmax))) return cuts;
    std::vector<double> v_breaks;
    if (!append_surface_v_breaks(surface, vmin, vmax, v_breaks)) return std::nullopt;
    if (v_breaks.empty()) return cuts;

    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        const auto [s0, v0] = samples[i];
        const auto [s1, v1] = samples[i + 1];
        for (double level : v_breaks) {
            // A sample exactly on the level makes the product below 0, not negative, so it is
            // caught here. The last sample is not tested as v0, but its fraction 1 could not be an
            // interior cut.
            if (v0 == level) {
                cuts.push_back(s0);
            } else if ((v1 - level) * (v0 - level) < 0.0) {
                // Bisect to the last representable fraction.
                double lo = s0;
                // lo stays on v0's side of the level and hi on the other side or on it. If v runs
                // from 1 to 2 over [0, 0.25] and the level is 1.25, mid = 0.125 has v = 1.5 and
                // becomes hi, and the halving closes in on 0.0625. It ends when no double lies
                // between lo and hi.
                double hi = s1;
                for (;;) {
                    const double mid = (lo + hi) / 2.0;
                    if (mid == lo || mid == hi) {
                        cuts.push_back(mid);
                        break;
                    }
                    const double v_mid = span.point_at(mid).y;
                    if ((v_mid - level) * (v0 - level) > 0.0) {
                        lo = mid;
                    } else {
                        hi = mid;
                    }
                }
            }
        }
    }
    // Crossings were appended after the pcurve's breaks and may repeat them or be 0, so the list
    // is cleaned again.
    interior_unit_cuts(cuts);
    return cuts;
}

// Two spans, the second cut at 0.25, give 0, 1, 1.25, 2. Each whole number is a junction of spans,
// so no quadrature piece reaches across one. One span that cannot be listed fails the whole face.
std::optional<std::vector<double>> face_cut_list(const MeasureDomain& domain) {
    std::vector<double> cuts{0.0};
    for (std::size_t k = 0; k < domain.spans.size(); ++k) {
        const auto fractions = span_cut_fractions(domain.spans[k], *domain.surface);
        if (!fractions) return std::nullopt;
        const double base = static_cast<double>(k);
        for (double c : *fractions) cuts.push_back(base + c);
        cuts.push_back(base + 1.0);
    }
    return cuts;
}

// `scale` is the size of the line integrand's values for the whole shape (0:
// none); an adaptive inner integral that cannot meet its relative tolerance
// may still stop once its error, times v′, is within the tolerance of that
// scale. Near the start of the inner integral, where u(x) is close to base_u,
// its value is a sliver of the face's and its own rounding can keep it from
// any relative tolerance, although what it adds is far below what the shape
// measures.
template <std::size_t N, typename Density>
std::optional<IntegrandValue<N>> line_integrand(LineIntegral& integral, double x, Density density,
                                                std::vector<KronrodPanel<N>>& panels, double scale) {
    const MeasureDomain& domain = *integral.domain_;
    const auto [k, phi] = domain.span_at(x);
    const BoundarySpan& span = domain.spans[k];
    const Point2 uv = span.point_at(phi);
    const double v_rate = span.v_rate(phi);
    // Leaving early also keeps the division by |v′| below from meeting a zero.
    if (v_rate == 0.0) return IntegrandValue<N>{};
    // The buffer is refilled at each abscissa, since the upper end u changes with x.
    if (!fill_inner_cut_list(*domain.surface, domain.base_u, uv.x, integral.inner_cuts_)) return std::nullopt;
    const double v = uv.y;
    const auto inner = [&](double s) -> std::optional<IntegrandValue<N>> { return density(s, v); };
    std::optional<IntegrandValue<N>> value;
    if (integral.rule_.adaptive) {
        const double tolerance = std::max(integral.rule_.tolerance, kInnerToleranceFloor);
        // The inner error reaches the outer integral multiplied by v′, so it may be as large as
        // tolerance × scale / |v′|: 1e-11 × 4 / 2 = 2e-11. A tiny v′ can overflow the quotient,
        // hence the cap; a scale of 0 leaves only the relative tolerance.
        const double floor = std::min(tolerance * (scale / std::fabs(v_rate)), std::numeric_limits<double>::max());
        value = adaptive_integrate<N>(inner, integral.inner_cuts_, tolerance, panels, floor);
    } else {
        value = gauss_legendre_8_over<N>(inner, integral.inner_cuts_);
    }
    if (!value) return std::nullopt;
    for (double& c : *value) c = v_rate * c;
    return value;
}

std::optional<double> volume_line_integrand(LineIntegral& integral, double x) {
    const Surface& surface = *integral.domain_->surface;
    const double cx = integral.frame_.centre.x;
    if (!integral.rule_.adaptive) {
        // The flag tells a form not yet looked for from a surface that has none, so the search
        // runs once per LineIntegral. The form is built for this surface, base_u and centre, which
        // must therefore stay the same for the object's life.
        if (!integral.volume_form_tried_) {
            integral.volume_form_tried_ = true;
            integral.volume_form_ = VolumeInnerForm::of(surface, integral.domain_->base_u, cx);
        }
        if (integral.volume_form_) {
            const MeasureDomain& domain = *integral.domain_;
            const auto [k, phi] = domain.span_at(x);
            const BoundarySpan& span = domain.spans[k];
            const double v_rate = span.v_rate(phi);
            if (v_rate == 0.0) return 0.0;
            const Point2 uv = span.point_at(phi);
            const auto inner = integral.volume_form_->integral(uv.x, uv.y);
            // A form that gives nothing fails the integrand, while a value that is not finite
            // falls through to the quadrature below.
            if (!inner) return std::nullopt;
            // Where the closed form overflows the rule is left to judge.
            if (std::isfinite(*inner)) return v_rate * *inner;
        }
    }
    // The field (x − cx, 0, 0) has divergence 1, so its flux through a closed shell is the volume
    // and only N's x component is needed. Evaluations are counted here alone; the closed form
    // above adds none.
    const auto density = [&](double s, double v) -> std::optional<IntegrandValue<1>> {
        ++integral.surface_evaluations_;
        const SurfaceDerivatives d = surface.partial_derivatives(s, v);
        const Vector n = d.du.cross(d.dv);
        return IntegrandValue<1>{(d.point.x - cx) * n.x};
    };
    const auto value = line_integrand<1>(integral, x, density, integral.scalar_panels_, 0.0);
    if (!value) return std::nullopt;
    return (*value)[0];
}

std::optional<double> domain_area_line_integrand(LineIntegral& integral, double x) {
    // The inner integral of 1 is u − base_u, which makes the line integral the area by Green's
    // theorem. The surface is not evaluated, though its breaks still cut the inner interval.
    const auto density = [](double, double) -> std::optional<IntegrandValue<1>> { return IntegrandValue<1>{1.0}; };
    const auto value = line_integrand<1>(integral, x, density, integral.scalar_panels_, 0.0);
    if (!value) return std::nullopt;
    return (*value)[0];
}

std::optional<MomentVector> surface_moments_line_integrand(LineIntegral& integral, double x) {
    const Surface& surface = *integral.domain_->surface;
    const MeasureFrame frame = integral.frame_;
    const auto density = [&](double s, double v) -> std::optional<MomentVector> {
        ++integral.surface_evaluations_;
        // |N| is never negative, so the sign of a face's total comes from the sense of its
        // boundary alone; surface_properties turns a negative one round.
        return surface_moment_density(surface.partial_derivatives(s, v), frame);
    };
    return line_integrand<kMomentCount>(integral, x, density, integral.moment_panels_, 0.0);
}

std::optional<MomentVector> solid_moments_line_integrand(LineIntegral& integral, double x) {
    const Surface& surface = *integral.domain_->surface;
    const MeasureFrame frame = integral.frame_;
    const auto density = [&](double s, double v) -> std::optional<MomentVector> {
        ++integral.surface_evaluations_;
        return solid_moment_density(surface.partial_derivatives(s, v), frame);
    };
    // q is within about 1 over the frame, so each value is at most about the
    // size of N, an area: the frame's radius squared.
    const double scale = std::min(frame.radius * frame.radius, std::numeric_limits<double>::max());
    // A frame of radius 2 gives a scale of 4. The cap keeps the scale finite where the squared
    // radius overflows, as for a radius of 1e200.
    return line_integrand<kMomentCount>(integral, x, density, integral.moment_panels_, scale);
}

}  // namespace tolm
