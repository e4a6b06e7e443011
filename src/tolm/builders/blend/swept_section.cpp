// The swept blend surface: exact sections sampled at even fractions of the
// edge, their control points' first and second derivatives along the edge by
// finite differences, quintic Hermite pieces between the samples written as
// Bezier segments, and a check at the middle of every interval, doubling the
// interval count until the surface follows both faces.
#include <cmath>

#include "tolm/base/fault.h"
#include "tolm/builders/blend/sections.h"

namespace tolm {
namespace {

// Doubling from 4 to 512 gives at most eight rounds. The counts stay powers of two, so the
// fractions j / n are exact in binary.
constexpr std::size_t kFirstIntervals = 4;
constexpr std::size_t kMostIntervals = 512;
// The finite-difference step, in fractions of the edge; samples nearer an
// open edge's end than two steps use one-sided stencils.
constexpr double kStep = 0.001;
// The limits are two steps from each end, so a central stencil at s = 0.002 reaches down to 0 and
// no further.
constexpr double kEndZoneLow = 0.002;
constexpr double kEndZoneHigh = 0.998;
// √1e-9 / 4: a quarter of the blend's own tolerance.
constexpr double kFitTolerance = 7.905694150420949e-6;
constexpr const char* kNoTouchAlong = "no blend touches both of its faces all along it";

// The control points of one section with their first and second derivatives by the edge's
// fraction. All are homogeneous, so the weights are differentiated together with the positions.
struct Sample {
    SectionPoints p, d1, d2;
};

double fraction_of(std::size_t j, std::size_t n) { return j == n ? 1.0 : double(j) / double(n); }

// The section at s is already solved and passed in as `centre`. It supplies the middle point and
// is also where the neighbouring sections start their solve.
BlendResult<Sample> sample_at(const SectionSampler& sampler, double s, const SectionSample& centre) {
    static constexpr double kCentral[] = {-2.0, -1.0, 1.0, 2.0};
    Sample sample;
    sample.p = section_control_points(centre);
    // A closed edge has no end to stay clear of, so it uses the central stencil throughout; at s =
    // 0 that asks for the sections at -0.002 and -0.001.
    if (sampler.closed || (kEndZoneLow <= s && s <= kEndZoneHigh)) {
        auto q = stencil_sections(sampler, s, kStep, kCentral, centre);
        if (!q) return std::unexpected(std::move(q.error()));
        // The four solved neighbours leave out offset 0, so the centre's own points fill the
        // middle slot to match the order of the weights. The scales are 1 / (12 h) and 1 / (12 h²)
        // with h = 0.001.
        const std::array<const SectionPoints*, 5> lists{&(*q)[0], &(*q)[1], &sample.p, &(*q)[2], &(*q)[3]};
        sample.d1 = weighted_point_sum(lists, {1, -8, 0, 8, -1}, 1.0 / 0.012);
        sample.d2 = weighted_point_sum(lists, {-1, 16, -30, 16, -1}, 83333.33333333333);
        return sample;
    }
    // Steps lead inward: forward near 0, backward near 1. At s = 1 the neighbours are 0.999 down
    // to 0.996. Walking backward flips the sign of the first derivative, hence the sigma in its
    // scale, but leaves the second as it is.
    const double sigma = s < 0.5 ? 1.0 : -1.0;
    const double one_sided[] = {sigma, 2 * sigma, 3 * sigma, 4 * sigma};
    auto q = stencil_sections(sampler, s, kStep, one_sided, centre);
    if (!q) return std::unexpected(std::move(q.error()));
    const std::array<const SectionPoints*, 5> lists{&sample.p, &(*q)[0], &(*q)[1], &(*q)[2], &(*q)[3]};
    sample.d1 = weighted_point_sum(lists, {-25, 48, -36, 16, -3}, sigma / 0.012);
    sample.d2 = weighted_point_sum(lists, {35, -104, 114, -56, 11}, 83333.33333333333);
    return sample;
}

HomogeneousPoint plus(const HomogeneousPoint& a, const HomogeneousPoint& b, double s) { return a + b * s; }

NurbsResult<NurbsSurface> assemble(const std::vector<Sample>& samples, std::size_t n, std::size_t m) {
    // Neighbouring pieces share their end point, so each interval adds five points to the first
    // one: 21 for n = 4. The net is filled with u running fastest, one row of nu points for each
    // of the m section points.
    const std::size_t nu = 5 * n + 1;
    std::vector<HomogeneousPoint> net;
    net.reserve(nu * m);
    for (std::size_t i = 0; i < m; ++i) {
        net.push_back(samples[0].p.points[i]);
        for (std::size_t k = 0; k < n; ++k) {
            const double d = fraction_of(k + 1, n) - fraction_of(k, n);
            const Sample& a = samples[k];
            const Sample& b = samples[k + 1];
            const HomogeneousPoint& pa = a.p.points[i];
            const HomogeneousPoint& pb = b.p.points[i];
            // The inner Bezier points follow from matching value, first and second derivative at
            // both ends of a quintic. For n = 4, d = 0.25, so the factors are d / 5 = 0.05, 2d / 5
            // = 0.1 and d² / 20 = 0.003125. At the far end the first derivative enters with a
            // minus.
            net.push_back(plus(pa, a.d1.points[i], d / 5));
            net.push_back(plus(plus(pa, a.d1.points[i], 2 * d / 5), a.d2.points[i], d * d / 20));
            net.push_back(plus(plus(pb, b.d1.points[i], -2 * d / 5), b.d2.points[i], d * d / 20));
            net.push_back(plus(pb, b.d1.points[i], -d / 5));
            net.push_back(pb);
        }
    }
    std::vector<double> knots_u(6, 0.0);
    // Inner knots are repeated five times, the degree, so each interval is a Bezier piece of its
    // own. Smoothness across the joins comes from the shared derivatives and not from the knots.
    // For n = 4 there are 27 knots, which is 21 points + 5 + 1.
    for (std::size_t j = 1; j < n; ++j) knots_u.insert(knots_u.end(), 5, fraction_of(j, n));
    knots_u.insert(knots_u.end(), 6, 1.0);
    // Across the section there is a single Bezier piece of degree m - 1: a straight line for two
    // points, a quadratic for three.
    std::vector<double> knots_v(m, 0.0);
    knots_v.insert(knots_v.end(), m, 1.0);
    auto ku = KnotVector::try_new(std::move(knots_u));
    if (!ku) return std::unexpected(ku.error());
    auto kv = KnotVector::try_new(std::move(knots_v));
    if (!kv) return std::unexpected(kv.error());
    auto control = ControlNet::try_new(std::move(net), nu, m);
    if (!control) return std::unexpected(control.error());
    return NurbsSurface::try_new(5, m - 1, std::move(*control), std::move(*ku), std::move(*kv));
}

}  // namespace

BlendResult<std::vector<SectionPoints>> stencil_sections(const SectionSampler& sampler, double s, double step,
                                                         std::span<const double> offsets, const SectionSample& start) {
    std::vector<SectionPoints> lists;
    lists.reserve(offsets.size());
    for (const double offset : offsets) {
        // Each neighbour is solved from the same starting section, not from the one before it, and
        // the first refusal ends the stencil.
        SectionSample sample = section_at(sampler, s + offset * step, &start);
        if (const auto* refused = sample.get_if<BlendError>()) return std::unexpected(*refused);
        lists.push_back(section_control_points(sample));
    }
    return lists;
}

SectionPoints weighted_point_sum(const std::array<const SectionPoints*, 5>& lists, const std::array<double, 5>& c,
                                 double scale) {
    SectionPoints sum;
    sum.size = lists[0]->size;
    for (const SectionPoints* list : lists) {
        if (list->size < sum.size) fault("a stencil's sections have the same number of points");
    }
    for (std::size_t i = 0; i < sum.size; ++i) {
        HomogeneousPoint p = lists[0]->points[i] * c[0];
        for (std::size_t k = 1; k < 5; ++k) p = p + lists[k]->points[i] * c[k];
        sum.points[i] = p * scale;
    }
    return sum;
}

BlendResult<SweptSection> fit_swept_section(const SectionContext& context, std::uint64_t kind, double r, bool convex) {
    const TrimmedCurve& c = *context.curve;
    // The ends count as one point when they are within 1e-9 of each other, compared as squares.
    const bool closed =
        c.curve.point_at(c.interval.start).distance_squared_to(c.curve.point_at(c.interval.end)) <= 1e-18;
    const SectionSampler sampler{kind, r, &context, convex, closed};
    const std::size_t m = kind == kChamferKind ? 2 : 3;
    const auto refuse = [&](const char* reason) { return no_fit_along_edge(context.edge, reason); };

    // The samples at 2n are those at n (even j) and, at odd j, the middles
    // that the fit test at n solved: an unstarted section is a function of
    // its fraction alone, and (k + 0.5) / n is bit for bit (2k + 1) / 2n, so
    // reusing them leaves the surface exactly as a fresh start would.
    std::vector<Sample> samples;
    std::vector<std::optional<SectionSample>> middles;
    for (std::size_t n = kFirstIntervals; n <= kMostIntervals; n *= 2) {
        const bool refining = !samples.empty();
        std::vector<Sample> next;
        next.reserve(n + 1);
        for (std::size_t j = 0; j <= n; ++j) {
            if (closed && j == n) {
                // The last sample is a copy of the first, derivatives included, so the surface
                // closes on exactly the same values.
                next.push_back(next[0]);
                continue;
            }
            if (refining && j % 2 == 0) {
                next.push_back(std::move(samples[j / 2]));
                continue;
            }
            const double s = fraction_of(j, n);
            std::optional<SectionSample> centre;
            // For n = 8 and j = 3 this is middles[1], solved at 1.5 / 4 = 0.375 = 3 / 8. The fit
            // test stops at its first miss, so later middles may be empty and are solved here.
            if (refining && middles[j / 2]) centre = std::move(middles[j / 2]);
            if (!centre) centre = section_at(sampler, s, nullptr);
            if (const auto* refused = centre->get_if<BlendError>()) return std::unexpected(*refused);
            auto sample = sample_at(sampler, s, *centre);
            if (!sample) return std::unexpected(std::move(sample.error()));
            next.push_back(std::move(*sample));
        }
        samples = std::move(next);
        middles.assign(n, std::nullopt);
        auto surface = assemble(samples, n, m);
        if (!surface) return refuse(kNoTouchAlong);
        bool fits = true;
        for (std::size_t k = 0; k < n && fits; ++k) {
            const double s = (k + 0.5) / n;
            SectionSample exact = section_at(sampler, s, nullptr);
            if (const auto* refused = exact.get_if<BlendError>()) return std::unexpected(*refused);
            const auto& sides = exact.sides();
            // The surface is compared with the exact contact points at the same fraction, not at
            // its nearest point, so sliding along the edge counts as a miss too.
            fits = surface->point_at(s, 0.0).distance_to(sides[0].point) <= kFitTolerance &&
                   surface->point_at(s, 1.0).distance_to(sides[1].point) <= kFitTolerance;
            // Kept even when this interval misses, since the next round takes it as a sample. The
            // move comes last because the comparison still reads the section.
            middles[k] = std::move(exact);
        }
        if (!fits) continue;
        // The rails are taken from the surface's own borders, so they lie on it instead of being
        // fitted separately.
        auto rail0 = surface->iso_curve_at_v(0.0);
        auto rail1 = surface->iso_curve_at_v(1.0);
        if (!rail0 || !rail1) return refuse(kNoTouchAlong);
        return SweptSection{{std::move(*rail0), std::move(*rail1)},
                            std::move(*surface),
                            SectionShape::Swept{kind == kChamferKind ? 1u : 0u, r},
                            n};
    }
    // Reached when even 512 intervals leave a middle outside the tolerance.
    return refuse("its blend bends too sharply to follow");
}

}  // namespace tolm
