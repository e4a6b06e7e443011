#include "tolm/exchange/step/convert/pcurve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "tolm/exchange/step/convert/samples.h"

namespace tolm {
namespace {

constexpr double kParameterTolerance = 1e-9;
constexpr double kSquaredTolerance = 1e-18;
constexpr std::size_t kDeviationSteps = 64;
constexpr std::size_t kStraightSteps = 16;
constexpr std::array<std::size_t, 6> kFitSteps = {16, 32, 64, 128, 256, 512};

double& coordinate(Point2& p, bool v) { return v ? p.y : p.x; }

// The nearest index to k whose flag is false, k − l tried before k + l.
std::optional<std::size_t> nearest_unflagged(const std::vector<bool>& flagged, std::size_t k) {
    const std::size_t n = flagged.size();
    for (std::size_t l = 1; l < n; ++l) {
        if (l <= k && !flagged[k - l]) return k - l;
        if (k + l < n && !flagged[k + l]) return k + l;
        if (l > k && k + l >= n) break;
    }
    return std::nullopt;
}

bool near_any(double value, const std::vector<double>& values) {
    for (double s : values) {
        if (std::abs(value - s) <= kParameterTolerance) return true;
    }
    return false;
}

// A pole's free coordinate from its nearest sample that is not a pole. Gives
// whether any sample is a pole.
bool fill_poles(const SurfaceSamples& sampler, std::span<Point2> samples) {
    const Surface& surface = sampler.surface();
    std::size_t k0 = 0;
    while (k0 < samples.size() && !sampler.is_pole(samples[k0].x, samples[k0].y)) ++k0;
    if (k0 == samples.size()) return false;
    std::vector<bool> pole(samples.size());
    pole[k0] = true;
    for (std::size_t k = k0 + 1; k < samples.size(); ++k) pole[k] = sampler.is_pole(samples[k].x, samples[k].y);
    const std::vector<double> singular_u = surface.singular_parameters(false);
    const std::vector<double> singular_v = surface.singular_parameters(true);
    for (std::size_t k = k0; k < samples.size(); ++k) {
        if (!pole[k]) continue;
        bool free_v;
        if (near_any(samples[k].x, singular_u)) {
            free_v = true;
        } else if (near_any(samples[k].y, singular_v)) {
            free_v = false;
        } else {
            continue;
        }
        const std::optional<std::size_t> source = nearest_unflagged(pole, k);
        if (!source) continue;
        coordinate(samples[k], free_v) = coordinate(samples[*source], free_v);
    }
    return true;
}

void unwrap(std::span<Point2> samples, bool v, double period) {
    for (std::size_t i = 1; i < samples.size(); ++i) {
        double& c = coordinate(samples[i], v);
        const double previous = coordinate(samples[i - 1], v);
        c -= std::round((c - previous) / period) * period;
    }
}

Point2 with_coordinate(Point2 p, bool v, double value) {
    coordinate(p, v) = value;
    return p;
}

// The other bound of a sample on a bound of [lo, hi], or nothing.
std::optional<double> alternative(double c, double lo, double hi) {
    if (std::abs(c - lo) <= kParameterTolerance) return hi;
    if (std::abs(c - hi) <= kParameterTolerance) return lo;
    return std::nullopt;
}

bool same_point_on_both_sides(const Surface& surface, const Point2& sample, bool v, double other) {
    const Point a = surface.point_at(sample.x, sample.y);
    const Point2 moved = with_coordinate(sample, v, other);
    return a.distance_squared_to(surface.point_at(moved.x, moved.y)) <= kSquaredTolerance;
}

// Whether the sample lies on a bound of [lo, hi] in a direction that closes
// there, so that either bound names its point.
inline bool on_closing_bound(const Surface& surface, const Point2& sample, bool v, double lo, double hi) {
    Point2 p = sample;
    const std::optional<double> other = alternative(coordinate(p, v), lo, hi);
    return other && same_point_on_both_sides(surface, sample, v, *other);
}

// The directions that close without a period over finite bounds: where
// choose_sides has work.
template <typename Each>
void for_each_closing_direction(const Surface& surface, const Periodicity& periodicity, Each each) {
    const SurfaceDomain domain = surface.domain();
    const std::array<std::pair<double, double>, 2> bounds = {std::pair{domain.u_min, domain.u_max},
                                                             std::pair{domain.v_min, domain.v_max}};
    for (const bool v : {false, true}) {
        if ((v ? periodicity.v_period() : periodicity.u_period()).has_value()) continue;
        const auto [lo, hi] = bounds[v ? 1 : 0];
        if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi) continue;
        each(v, lo, hi);
    }
}

// Samples on the bound of a direction that closes without a period take the
// side nearer their nearest unambiguous neighbour.
void choose_sides(const Surface& surface, std::span<Point2> samples, bool v, double lo, double hi) {
    auto is_ambiguous = [&](std::size_t k) { return on_closing_bound(surface, samples[k], v, lo, hi); };
    std::size_t k0 = 0;
    while (k0 < samples.size() && !is_ambiguous(k0)) ++k0;
    if (k0 == samples.size()) return;
    std::vector<bool> ambiguous(samples.size());
    ambiguous[k0] = true;
    for (std::size_t k = k0 + 1; k < samples.size(); ++k) ambiguous[k] = is_ambiguous(k);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const double c = coordinate(samples[k], v);
        const std::optional<double> other = alternative(c, lo, hi);
        if (!other || !same_point_on_both_sides(surface, samples[k], v, *other)) continue;
        const std::size_t source = nearest_unflagged(ambiguous, k).value_or(0);
        const double b = coordinate(samples[source], v);
        if (std::abs(b - c) > std::abs(b - *other)) coordinate(samples[k], v) = *other;
    }
}

TrimmedCurve2 straight(const Point2& first, const Point2& last) {
    const Vector2 d = last - first;
    const double length = d.length();
    Line2 line{first, {1.0, 0.0}, 0.0};
    if (length > kParameterTolerance) line = Line2{first, d / length, length};
    return TrimmedCurve2{Curve2(line), Interval{0.0, 1.0}};
}

// The fractions i / steps, i = 0 … steps, the last exactly 1.
template <std::size_t Steps>
constexpr std::array<double, Steps + 1> even_fractions() {
    std::array<double, Steps + 1> fractions{};
    for (std::size_t i = 0; i <= Steps; ++i) fractions[i] = static_cast<double>(i) / static_cast<double>(Steps);
    fractions[Steps] = 1.0;
    return fractions;
}

constexpr std::array<double, kDeviationSteps + 1> kDeviationFractions = even_fractions<kDeviationSteps>();

std::span<const double> fit_fractions(std::size_t steps) {
    static constexpr std::array<double, 17> f16 = even_fractions<16>();
    static constexpr std::array<double, 33> f32 = even_fractions<32>();
    static constexpr std::array<double, 65> f64 = even_fractions<64>();
    static constexpr std::array<double, 129> f128 = even_fractions<128>();
    static constexpr std::array<double, 257> f256 = even_fractions<256>();
    static constexpr std::array<double, 513> f512 = even_fractions<512>();
    switch (steps) {
        case 16: return f16;
        case 32: return f32;
        case 64: return f64;
        case 128: return f128;
        case 256: return f256;
        default: return f512;
    }
}

// The (u, v) of the given curve points made continuous (see project_pcurve),
// into `samples`, one per point. Gives whether any sample is a pole.
NurbsResult<bool> project_points(const SurfaceSamples& sampler, std::span<const Point> points,
                                 std::span<Point2> samples) {
    const Surface& surface = sampler.surface();
    for (std::size_t i = 0; i < points.size(); ++i) {
        NurbsResult<Point2> uv = sampler.parameters_of(points[i]);
        if (!uv) return std::unexpected(uv.error());
        samples[i] = *uv;
    }
    const bool poles = fill_poles(sampler, samples);
    const Periodicity periodicity = surface.periodicity();
    if (const std::optional<double> period = periodicity.u_period()) unwrap(samples, false, *period);
    if (const std::optional<double> period = periodicity.v_period()) unwrap(samples, true, *period);
    for_each_closing_direction(surface, periodicity,
                               [&](bool v, double lo, double hi) { choose_sides(surface, samples, v, lo, hi); });
    return poles;
}

NurbsResult<std::vector<Point2>> project_points(const SurfaceSamples& sampler, std::span<const Point> points) {
    std::vector<Point2> samples(points.size());
    if (NurbsResult<bool> projected = project_points(sampler, points, samples); !projected) {
        return std::unexpected(projected.error());
    }
    return samples;
}

Point curve_point(const TrimmedCurve& curve, double s) {
    const double a = curve.interval.start, b = curve.interval.end;
    return curve.curve.point_at(a + s * (b - a));
}

// Squares in this range neither lose digits nor overflow, so their root is the
// distance to rounding without the scaling that Point::distance_to does for
// every pair.
constexpr double kSmallestPlainSquare = 1e-280;
constexpr double kLargestPlainSquare = 1e280;

double sample_distance(const Point& a, const Point& b) {
    const double squared = a.distance_squared_to(b);
    if (squared == 0.0) return 0.0;
    if (squared >= kSmallestPlainSquare && squared <= kLargestPlainSquare) return std::sqrt(squared);
    return a.distance_to(b);
}

// The 3D curve's points at the 65 deviation fractions, taken once per edge use:
// the projections at i/16, i/32 and i/64 fall on the same fractions.
using DeviationPoints = std::array<Point, kDeviationSteps + 1>;

DeviationPoints deviation_points(const TrimmedCurve& curve) {
    DeviationPoints points;
    curve_points_at_fractions(curve, kDeviationSteps, points);
    return points;
}

// The deviation points, taken when first asked for: the straight candidate
// often needs only those of its projections and stepped ones.
class LazyDeviationPoints {
public:
    explicit LazyDeviationPoints(const TrimmedCurve& curve) : curve_(curve) {}

    const DeviationPoints& get() {
        if (!points_) points_ = deviation_points(curve_);
        return *points_;
    }
    const TrimmedCurve& curve() const { return curve_; }

private:
    const TrimmedCurve& curve_;
    std::optional<DeviationPoints> points_;
};

double deviation_from(SurfaceSamples& sampler, const DeviationPoints& points, const TrimmedCurve2& pcurve) {
    double largest = 0.0;
    for (std::size_t i = 0; i <= kDeviationSteps; ++i) {
        const Point2 uv = pcurve.point_at_fraction(kDeviationFractions[i]);
        const double distance = sample_distance(sampler.point_at(uv.x, uv.y), points[i]);
        if (!std::isfinite(distance)) return std::numeric_limits<double>::infinity();
        if (distance > largest) largest = distance;
    }
    return largest;
}

// The deviation of a pcurve interpolated at the fractions i / steps, at the
// quarters between them: where the deviation fractions fall on the fit's own
// samples or halfway between (32 steps and more), they see little of how far
// it strays between.
double between_samples_deviation(SurfaceSamples& sampler, const TrimmedCurve& curve, const TrimmedCurve2& pcurve,
                                 std::size_t steps) {
    if (kDeviationSteps % (4 * steps) == 0) return 0.0;
    double largest = 0.0;
    for (std::size_t i = 0; i < steps; ++i) {
        for (const double quarter : {0.25, 0.5, 0.75}) {
            const double s = (static_cast<double>(i) + quarter) / static_cast<double>(steps);
            const Point2 uv = pcurve.point_at_fraction(s);
            const double distance = sample_distance(sampler.point_at(uv.x, uv.y), curve_point(curve, s));
            if (!std::isfinite(distance)) return std::numeric_limits<double>::infinity();
            if (distance > largest) largest = distance;
        }
    }
    return largest;
}

// Whether the deviation would be at most `uncertainty`, stopping at the first
// sample that exceeds it: the straight candidate's deviation is never
// reported, only compared. A distance that is not finite counts as +∞, which
// only an infinite uncertainty accepts.
// The candidate is a straight segment, so its samples advance evenly in u and
// v and their surface points are taken as one run.
// When it is, `largest` is at least the deviation (the deviation itself, or
// a bound on it within the noise of the stepped points).
bool deviation_within(SurfaceSamples& sampler, LazyDeviationPoints& curve_points, const TrimmedCurve2& line,
                      double uncertainty, double& largest) {
    largest = 0.0;
    if (uncertainty == std::numeric_limits<double>::infinity()) return true;
    // The candidate's point at fraction s, as Line2::point_at gives it over
    // the interval [0, 1].
    const Line2& segment = *line.curve.get_if<Line2>();
    const auto point_at = [&](double s) {
        return segment.origin + ((line.interval.start + (line.interval.end - line.interval.start) * s) * segment.scale) *
                                    segment.direction;
    };
    const Vector2 span = point_at(1.0) - point_at(0.0);
    // First by points stepped along the segment and along the curve, close to
    // the sampled ones within a known noise: the answer stands when every
    // distance clears the uncertainty by more than the noise, or one exceeds
    // it by more. Only a distance within the noise of it needs the sampled
    // points.
    {
        const Vector2 step = span / static_cast<double>(kDeviationSteps);
        std::array<Point, kDeviationSteps + 1> stepped;
        DeviationPoints stepped_curve;
        double noise = 0.0, curve_noise = 0.0;
        if (sampler.stepped_points(point_at(0.0), step, stepped, noise) && std::isfinite(noise)) {
            const DeviationPoints* on_curve = &stepped_curve;
            if (!curve_points_stepped(curve_points.curve(), kDeviationSteps, stepped_curve, curve_noise)) {
                on_curve = &curve_points.get();
                curve_noise = 0.0;
            }
            noise += curve_noise;
            double bound = 0.0;
            bool settled = std::isfinite(noise);
            for (std::size_t i = 0; i <= kDeviationSteps && settled; ++i) {
                const double distance = sample_distance(stepped[i], (*on_curve)[i]);
                if (!std::isfinite(distance)) {
                    settled = false;
                } else if (distance - noise > uncertainty) {
                    return false;
                } else {
                    bound = std::max(bound, distance + noise);
                }
            }
            if (settled && bound <= uncertainty) {
                largest = bound;
                return true;
            }
        }
    }
    const DeviationPoints& points = curve_points.get();
    sampler.start_run(span.x / kDeviationSteps, span.y / kDeviationSteps);
    // A block at a time, so that a candidate that strays early costs few points.
    std::array<Point2, AngleRun::kBlock> uv;
    std::array<Point, AngleRun::kBlock> on_surface;
    for (std::size_t first = 0; first <= kDeviationSteps; first += AngleRun::kBlock) {
        const std::size_t n = std::min(AngleRun::kBlock, kDeviationSteps + 1 - first);
        for (std::size_t k = 0; k < n; ++k) uv[k] = point_at(kDeviationFractions[first + k]);
        sampler.run_points(std::span(uv).first(n), std::span(on_surface).first(n));
        for (std::size_t k = 0; k < n; ++k) {
            const double distance = sample_distance(on_surface[k], points[first + k]);
            if (!(distance <= uncertainty)) return false;
            largest = std::max(largest, distance);
        }
    }
    return true;
}

// Rounding moves the deviation of the reversed use from that of the first by
// a few units in the last place of the magnitudes the points are made from;
// this is a thousand times more.
constexpr double kReversalNoise = 1e-12;
// A period's share that continuous samples may advance by, so that the other
// direction's samples, equal to rounding, unwrap by the same whole periods.
constexpr double kReversalStep = 0.125;

// Whether a straight pcurve over these samples, its deviation `largest`,
// leaves the reversed use to reversed_straight_pcurve.
bool reversible(const SurfaceSamples& sampler, std::span<const Point, kStraightSteps + 1> points,
                std::span<const Point2, kStraightSteps + 1> samples, double uncertainty, double largest) {
    if (!sampler.inverts_in_closed_form()) return false;
    for (const Point2& p : samples) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    }
    if (uncertainty != std::numeric_limits<double>::infinity()) {
        // The magnitudes of the points, bounded to a small factor by those of
        // the ends and the support's size (the noise needs no more).
        double magnitude = sampler.magnitude();
        for (const Point& p : {points.front(), points.back()}) {
            magnitude += std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
        }
        if (!(largest + kReversalNoise * magnitude <= 0.5 * uncertainty)) return false;
    }
    const Periodicity periodicity = sampler.surface().periodicity();
    for (const bool v : {false, true}) {
        const std::optional<double> period = v ? periodicity.v_period() : periodicity.u_period();
        if (!period) continue;
        for (std::size_t i = 1; i < samples.size(); ++i) {
            Point2 a = samples[i - 1], b = samples[i];
            if (!(std::fabs(coordinate(b, v) - coordinate(a, v)) < kReversalStep * *period)) return false;
        }
    }
    return true;
}

}  // namespace

std::optional<TrimmedCurve2> reversed_straight_pcurve(const Surface& surface, const TrimmedCurve& reversed,
                                                      const StraightReversal& reversal) {
    SurfaceSamples sampler(surface);
    if (!sampler.inverts_in_closed_form()) return std::nullopt;
    Point p0, p1;
    if (!curve_end_points_at_fractions(reversed, kDeviationSteps, p0, p1)) return std::nullopt;
    NurbsResult<Point2> first = sampler.parameters_of(p0);
    NurbsResult<Point2> last = sampler.parameters_of(p1);
    if (!first || !last) return std::nullopt;
    for (const Point2& p : {*first, *last}) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || sampler.is_pole(p.x, p.y)) return std::nullopt;
    }
    // The samples between run back along the first use's: the continuous last
    // sample is the one nearest the first plus the reversed span, which is
    // what unwrap reaches step by step.
    const Periodicity periodicity = surface.periodicity();
    for (const bool v : {false, true}) {
        const std::optional<double> period = v ? periodicity.v_period() : periodicity.u_period();
        if (!period) continue;
        Point2 span = Point2{reversal.span.x, reversal.span.y};
        const double expected = coordinate(*first, v) - coordinate(span, v);
        double& c = coordinate(*last, v);
        const double moved = c - std::round((c - expected) / *period) * *period;
        if (!(std::fabs(moved - expected) < kReversalStep * *period)) return std::nullopt;
        c = moved;
    }
    bool ambiguous = false;
    for_each_closing_direction(surface, periodicity, [&](bool v, double lo, double hi) {
        ambiguous = ambiguous || on_closing_bound(surface, *first, v, lo, hi) || on_closing_bound(surface, *last, v, lo, hi);
    });
    if (ambiguous) return std::nullopt;
    return straight(*first, *last);
}

NurbsResult<std::vector<Point2>> project_pcurve(const Surface& surface, const TrimmedCurve& curve,
                                                std::span<const double> fractions) {
    std::vector<Point> points;
    points.reserve(fractions.size());
    for (double s : fractions) points.push_back(curve_point(curve, s));
    // A point that cannot be projected fails before any later one is taken:
    // the curve's points themselves never fail.
    return project_points(SurfaceSamples(surface), points);
}

double pcurve_deviation(const Surface& surface, const TrimmedCurve& curve, const TrimmedCurve2& pcurve) {
    SurfaceSamples sampler(surface);
    return deviation_from(sampler, deviation_points(curve), pcurve);
}

NurbsResult<EdgePcurve> build_edge_pcurve(const Surface& surface, const TrimmedCurve& curve, double uncertainty) {
    std::optional<StraightReversal> reversal;
    return build_edge_pcurve(surface, curve, uncertainty, reversal);
}

NurbsResult<EdgePcurve> build_edge_pcurve(const Surface& surface, const TrimmedCurve& curve, double uncertainty,
                                          std::optional<StraightReversal>& reversal) {
    reversal.reset();
    SurfaceSamples sampler(surface);
    LazyDeviationPoints lazy_points(curve);
    // The points at fractions i / steps, steps dividing 64 (i/steps and
    // i·(64/steps)/64 are one double), else taken afresh.
    auto points_at = [&](std::size_t steps) {
        const DeviationPoints& points = lazy_points.get();
        std::vector<Point> chosen;
        chosen.reserve(steps + 1);
        const std::span<const double> fractions = fit_fractions(steps);
        for (std::size_t i = 0; i <= steps; ++i) {
            chosen.push_back(kDeviationSteps % steps == 0 ? points[i * (kDeviationSteps / steps)]
                                                          : curve_point(curve, fractions[i]));
        }
        return chosen;
    };

    // The straight candidate, on the stack: most edge uses end here. Its
    // points are those of the deviation at every fourth fraction, to the bit.
    constexpr std::size_t kStride = kDeviationSteps / kStraightSteps;
    std::array<Point, kStraightSteps + 1> straight_points;
    if (!curve_points_at_stride(curve, kDeviationSteps, kStride, straight_points)) {
        const DeviationPoints& points = lazy_points.get();
        for (std::size_t i = 0; i <= kStraightSteps; ++i) straight_points[i] = points[i * kStride];
    }
    std::array<Point2, kStraightSteps + 1> first_samples;
    NurbsResult<bool> projected = project_points(sampler, straight_points, first_samples);
    if (!projected) return std::unexpected(projected.error());
    TrimmedCurve2 line = straight(first_samples.front(), first_samples.back());
    if (double largest; deviation_within(sampler, lazy_points, line, uncertainty, largest)) {
        if (!*projected && reversible(sampler, straight_points, first_samples, uncertainty, largest)) {
            reversal = StraightReversal{first_samples.back() - first_samples.front()};
        }
        return EdgePcurve{std::move(line), std::nullopt};
    }

    std::optional<EdgePcurve> best;
    for (const std::size_t steps : kFitSteps) {
        const std::span<const double> fractions = fit_fractions(steps);
        // The first fit stands on the samples of the straight candidate.
        NurbsResult<std::vector<Point2>> samples =
            steps == kStraightSteps ? std::vector<Point2>(first_samples.begin(), first_samples.end())
                                    : project_points(sampler, points_at(steps));
        if (!samples) return std::unexpected(samples.error());
        NurbsResult<NurbsCurve2> fitted = NurbsCurve2::interpolate(*samples, fractions);
        if (!fitted) return std::unexpected(fitted.error());
        const auto [lo, hi] = fitted->domain();
        TrimmedCurve2 candidate{Curve2(std::move(*fitted)), Interval{lo, hi}};
        const double deviation = std::max(deviation_from(sampler, lazy_points.get(), candidate),
                                          between_samples_deviation(sampler, curve, candidate, steps));
        if (!best || deviation < *best->approximated) best = EdgePcurve{std::move(candidate), deviation};
        if (deviation <= uncertainty) break;
    }
    return std::move(*best);
}

}  // namespace tolm
