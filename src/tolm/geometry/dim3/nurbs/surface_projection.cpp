// NurbsSurface point projection: the global search from a grid of samples and
// the local Gauss-Newton refinement it runs from the best of them. The grid's
// points are computed once per surface and kept in its ProjectionGridCache.
// Evaluation is in surface.cpp.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/base/numeric.h"
#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/geometry/dim3/nurbs/surface_internal.h"

namespace tolm {
namespace {

constexpr int kMaxRefinementSteps = 10;
// |det| = |Su × Sv|² at or below this fraction of |Su|²·|Sv|² (the partials
// parallel within a sine of 1e-7, or one of them vanishing at a pole or
// collapsed edge): no step can be taken from there. A bound relative to the
// partials, because det scales with the fourth power of the surface's size:
// an absolute bound stops every step on a surface smaller than about 1e-3.
constexpr double kSingularDeterminant = 1e-14;
// A step this short (in parameter units) has converged.
constexpr double kConvergedStep = 1e-10;
// Grid intervals per direction: twice the control count, within these bounds,
// so small nets are still sampled finely and large ones stay affordable.
constexpr std::size_t kMinGridIntervals = 12;
constexpr std::size_t kMaxGridIntervals = 512;
constexpr std::size_t kRefinedStarts = 4;
// Samples nearer each other than this fraction of the grid's size are one
// point (a pole, a collapsed edge), whose evaluations differ by rounding.
constexpr double kSamePointFraction = 1e-12;
// The best samples gathered in one pass over the grid; enough distinct starts
// are almost always among them, and a further pass finds them otherwise.
constexpr std::size_t kGatheredSamples = 16;

std::size_t grid_intervals(std::size_t control_count) {
    return std::min(std::max(kMinGridIntervals, 2 * control_count), kMaxGridIntervals);
}

template <typename T>
bool same_bits(const std::vector<T>& a, std::span<const T> b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// A sample's place in the sorted order of the search: its squared distance
// under the IEEE total order, then its place in the grid (i outer, j inner),
// which is the order a stable sort keeps for equal distances.
struct SampleKey {
    std::int64_t distance;
    std::size_t index;

    friend bool operator<(const SampleKey& l, const SampleKey& r) {
        return l.distance != r.distance ? l.distance < r.distance : l.index < r.index;
    }
};

}  // namespace

struct ProjectionGrid {
    // What the grid was built from.
    std::size_t degree_u = 0, degree_v = 0, nu = 0, nv = 0;
    std::vector<HomogeneousPoint> net;
    std::vector<double> knots_u, knots_v;

    // a × b intervals: (a + 1)(b + 1) samples at u[i], v[j], point i·(b + 1) + j.
    std::size_t a = 0, b = 0;
    std::vector<double> u, v;
    std::vector<Point> points;
    double same_point_squared = 0.0;

    bool built_from(const NurbsSurface& s) const {
        return degree_u == s.degree_u && degree_v == s.degree_v && nu == s.control_points.nu &&
               nv == s.control_points.nv && same_bits(net, std::span<const HomogeneousPoint>(s.control_points.points)) &&
               same_bits(knots_u, s.knots_u.values()) && same_bits(knots_v, s.knots_v.values());
    }
};

namespace {

std::shared_ptr<const ProjectionGrid> build_grid(const NurbsSurface& s) {
    auto grid = std::make_shared<ProjectionGrid>();
    grid->degree_u = s.degree_u;
    grid->degree_v = s.degree_v;
    grid->nu = s.control_points.nu;
    grid->nv = s.control_points.nv;
    grid->net = s.control_points.points;
    grid->knots_u = s.knots_u.as_vector();
    grid->knots_v = s.knots_v.as_vector();

    const auto [u0, u1] = s.u_domain();
    const auto [v0, v1] = s.v_domain();
    const std::size_t a = grid_intervals(s.control_points.nu);
    const std::size_t b = grid_intervals(s.control_points.nv);
    const double u_extent = std::fabs(u1 - u0);
    const double v_extent = std::fabs(v1 - v0);
    grid->a = a;
    grid->b = b;
    for (std::size_t i = 0; i <= a; ++i)
        grid->u.push_back(u0 + (static_cast<double>(i) / static_cast<double>(a)) * u_extent);
    for (std::size_t j = 0; j <= b; ++j)
        grid->v.push_back(v0 + (static_cast<double>(j) / static_cast<double>(b)) * v_extent);
    grid->points.reserve((a + 1) * (b + 1));
    constexpr double inf = std::numeric_limits<double>::infinity();
    Point lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    for (std::size_t i = 0; i <= a; ++i) {
        for (std::size_t j = 0; j <= b; ++j) {
            const Point p = s.point_at(grid->u[i], grid->v[j]);
            grid->points.push_back(p);
            lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
            hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
        }
    }
    const double size = grid->points.empty() ? 0.0 : (hi - lo).length();
    const double same = kSamePointFraction * size;
    grid->same_point_squared = std::isfinite(same) ? same * same : 0.0;
    return grid;
}

// The (u, v) of up to four starts: the first samples in sorted order whose
// points differ from those of the starts before them.
struct Starts {
    std::array<std::size_t, kRefinedStarts> index{};
    std::size_t count = 0;
};

Starts best_starts(const ProjectionGrid& grid, const Point& target) {
    const std::vector<Point>& points = grid.points;
    const auto key_of = [&](std::size_t k) {
        return SampleKey{total_order_key(points[k].distance_squared_to(target)), k};
    };
    Starts starts;
    const auto take = [&](std::size_t k) {
        for (std::size_t s = 0; s < starts.count; ++s)
            if (!(points[starts.index[s]].distance_squared_to(points[k]) > grid.same_point_squared)) return;
        starts.index[starts.count++] = k;
    };
    // One pass keeps the best samples in order, by insertion into a short list.
    std::array<SampleKey, kGatheredSamples> gathered;
    std::size_t held = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const SampleKey key = key_of(k);
        if (held == kGatheredSamples && !(key < gathered[held - 1])) continue;
        std::size_t at = held < kGatheredSamples ? held++ : held - 1;
        while (at > 0 && key < gathered[at - 1]) {
            gathered[at] = gathered[at - 1];
            --at;
        }
        gathered[at] = key;
    }
    for (std::size_t g = 0; g < held && starts.count < kRefinedStarts; ++g) take(gathered[g].index);
    // All gathered samples lay on fewer than four points (a target next to a
    // pole): walk on in sorted order, one pass per further sample.
    if (held == kGatheredSamples) {
        SampleKey last = gathered[held - 1];
        while (starts.count < kRefinedStarts) {
            bool found = false;
            SampleKey next{};
            for (std::size_t k = 0; k < points.size(); ++k) {
                const SampleKey key = key_of(k);
                if (last < key && (!found || key < next)) {
                    next = key;
                    found = true;
                }
            }
            if (!found) break;
            take(next.index);
            last = next;
        }
    }
    return starts;
}

}  // namespace

Point2 NurbsSurface::refine_parameters(const Point& target, double u_start, double v_start) const {
    const auto [u0, u1] = u_domain();
    const auto [v0, v1] = v_domain();
    double u = u_start, v = v_start;
    for (int step = 0; step < kMaxRefinementSteps; ++step) {
        // derivatives() returns point_at's point exactly, so one evaluation
        // serves both.
        const SurfaceDerivatives d = derivatives(u, v);
        const double a = d.du.dot(d.du);
        const double b = d.du.dot(d.dv);
        const double c = d.dv.dot(d.dv);
        const double det = a * c - b * b;
        if (std::fabs(det) <= kSingularDeterminant * (a * c)) return {u, v};
        const Vector offset = d.point - target;
        const double ru = d.du.dot(offset);
        const double rv = d.dv.dot(offset);
        const double step_u = (c * ru - b * rv) / det;
        const double step_v = (a * rv - b * ru) / det;
        u = clamp_to_domain(u - step_u, u0, u1);
        v = clamp_to_domain(v - step_v, v0, v1);
        if (std::hypot(step_u, step_v) <= kConvergedStep) return {u, v};
    }
    return {u, v};
}

Point2 NurbsSurface::parameters_of(const Point& target) const {
    std::shared_ptr<const ProjectionGrid> grid = projection_grid.load();
    if (!grid || !grid->built_from(*this)) {
        surface_detail::check_invariants(*this);
        grid = build_grid(*this);
        projection_grid.store(grid);
    }
    expect(!grid->points.empty(), "the sample grid is never empty");
    const Starts starts = best_starts(*grid, target);
    const auto start = [&](std::size_t s) {
        const std::size_t k = starts.index[s];
        return Point2{grid->u[k / (grid->b + 1)], grid->v[k % (grid->b + 1)]};
    };

    const Point2 first = start(0);
    Point2 best = refine_parameters(target, first.x, first.y);
    for (std::size_t s = 1; s < starts.count; ++s) {
        const Point2 from = start(s);
        const Point2 candidate = refine_parameters(target, from.x, from.y);
        const double best_distance = point_at(best.x, best.y).distance_to(target);
        const double candidate_distance = point_at(candidate.x, candidate.y).distance_to(target);
        if (total_order_less(candidate_distance, best_distance)) best = candidate;
    }
    // An undamped step clamped at the domain edge can end farther from the
    // target than the sample it started from; never return a worse point than
    // the grid already found.
    if (grid->points[starts.index[0]].distance_squared_to(target) < point_at(best.x, best.y).distance_squared_to(target))
        return first;
    return best;
}

}  // namespace tolm
