// The marching tracer's steps: the tangent, the corrector on the step's
// hyperplane, the landing on a boundary the step aims at, the seam crossing
// and the closure test. Every linear solve is a fixed-size one on the stack;
// the point list is the only storage that grows.
#include "tolm/geometry/dim3/intersections/surface_surface/tracer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tolm/base/dense_lu.h"
#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/intersections/predicates.h"
#include "tolm/geometry/nurbs/curve_algorithms.h"

namespace tolm {
namespace {

// Damping halves the Newton step at most down to this fraction: 8 trials.
constexpr double kSmallestDamping = 1.0 / 128.0;
// Past this many points a march may close on its seed.
constexpr std::size_t kPointsBeforeClosure = 8;
// The step grows by this factor after a full step, up to `max_step`.
constexpr double kStepGrowth = 1.25;
// A closing step runs within this cosine of the seed's direction.
constexpr double kClosureAlignment = 0.9;
// A parameter whose domain is longer than this counts its steps in units of
// its domain's length over this: a length along a surface (a cylinder's
// height) grows with the model, an angle does not, and steps in raw units
// would need a budget in proportion to the model's size.
constexpr double kStepDomainLength = 8.0;
// How far, in distance tolerances, a point held on a seam may lie from the
// point the corrector stopped at short of it: the stop is within a distance
// tolerance of its last step, so a landing much farther off is another
// branch.
constexpr double kSeamLandingReach = 100.0;

TraceParameters parameters_of(const TracePoint& p) { return {p.u1, p.v1, p.u2, p.v2}; }

double norm(const TraceParameters& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3]); }

double dot(const TraceParameters& a, const TraceParameters& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

double distance(const TraceParameters& a, const TraceParameters& b) {
    return norm({a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]});
}

Point midpoint(const Point& a, const Point& b) { return to_point((a.to_vector() + b.to_vector()) / 2.0); }

// The two surfaces of a trace with the bounds of the four parameters.
struct TraceSurfaces {
    const NurbsSurface& s1;
    const NurbsSurface& s2;
    TraceParameters lo;
    TraceParameters hi;

    TraceSurfaces(const NurbsSurface& a, const NurbsSurface& b) : s1(a), s2(b) {
        const auto [u1a, u1b] = a.u_domain();
        const auto [v1a, v1b] = a.v_domain();
        const auto [u2a, u2b] = b.u_domain();
        const auto [v2a, v2b] = b.v_domain();
        lo = {u1a, v1a, u2a, v2a};
        hi = {u1b, v1b, u2b, v2b};
    }

    // The unit in which each parameter's steps are counted: 1, or its
    // domain's length over kStepDomainLength when that is longer.
    TraceParameters step_units() const {
        TraceParameters c{};
        for (std::size_t k = 0; k < 4; ++k) {
            const double length = hi[k] - lo[k];
            c[k] = std::isfinite(length) && length > kStepDomainLength ? length / kStepDomainLength : 1.0;
        }
        return c;
    }

    TraceParameters clamped(TraceParameters q) const {
        for (std::size_t k = 0; k < 4; ++k) q[k] = clamp_to_domain(q[k], lo[k], hi[k]);
        return q;
    }
    Point first(const TraceParameters& q) const { return s1.point_at(q[0], q[1]); }
    Point second(const TraceParameters& q) const { return s2.point_at(q[2], q[3]); }
    double gap(const TraceParameters& q) const { return first(q).distance_to(second(q)); }
    TracePoint point(const TraceParameters& q) const {
        const Point a = first(q), b = second(q);
        return {q[0], q[1], q[2], q[3], midpoint(a, b), a.distance_to(b)};
    }
};

// How far along d the march may go before a parameter leaves its domain; ∞
// when no component of d is beyond τ, never below 0.
double boundary_distance(const TraceSurfaces& s, const TraceParameters& p, const TraceParameters& d, double tau) {
    double t = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < 4; ++k) {
        double v;
        if (d[k] > tau) {
            v = (s.hi[k] - p[k]) / d[k];
        } else if (d[k] < -tau) {
            v = (s.lo[k] - p[k]) / d[k];
        } else {
            continue;
        }
        if (v < t) t = v;  // NaN never counts
    }
    return std::max(t, 0.0);
}

// Newton on (S1 − S2, (q − p0)·d) from the predicted point p0, damped so that
// |S1 − S2| + |(q − p0)·d| falls at every iteration.
std::optional<TraceParameters> correct_step(const TraceSurfaces& s, const TraceParameters& p0, const TraceParameters& d,
                                            const IntersectionOptions& o) {
    const double eps = o.on_surface_tolerance, tau = o.parameter_tolerance;
    const auto constraint = [&](const TraceParameters& q) {
        return dot({q[0] - p0[0], q[1] - p0[1], q[2] - p0[2], q[3] - p0[3]}, d);
    };
    TraceParameters q = p0;
    for (std::uint64_t iteration = 0; iteration < o.newton_iterations; ++iteration) {
        const SurfaceDerivatives a = s.s1.derivatives(q[0], q[1]);
        const SurfaceDerivatives b = s.s2.derivatives(q[2], q[3]);
        const Vector gap = a.point - b.point;
        const double g = constraint(q);
        if (gap.length() <= eps && std::fabs(g) <= tau) break;
        const std::array<double, 16> jacobian{a.du.x, a.dv.x, -b.du.x, -b.dv.x,  //
                                              a.du.y, a.dv.y, -b.du.y, -b.dv.y,  //
                                              a.du.z, a.dv.z, -b.du.z, -b.dv.z,  //
                                              d[0],   d[1],   d[2],    d[3]};
        const auto step = solve_small_lu<4>(jacobian, {-gap.x, -gap.y, -gap.z, -g});
        if (!step) return std::nullopt;
        const double m0 = gap.length() + std::fabs(g);
        std::optional<TraceParameters> taken;
        double lambda = 1.0;
        for (; lambda >= kSmallestDamping; lambda /= 2.0) {
            const TraceParameters trial = s.clamped({q[0] + lambda * (*step)[0], q[1] + lambda * (*step)[1],
                                                     q[2] + lambda * (*step)[2], q[3] + lambda * (*step)[3]});
            if (s.gap(trial) + std::fabs(constraint(trial)) < m0) {
                taken = trial;
                break;
            }
        }
        if (!taken) return std::nullopt;
        q = *taken;
        const double length = norm({lambda * (*step)[0], lambda * (*step)[1], lambda * (*step)[2], lambda * (*step)[3]});
        if (length <= tau) break;
    }
    if (!(s.gap(q) <= eps)) return std::nullopt;
    return q;
}

// For a step aimed at a boundary: the parameter of p0 nearest one of its
// bounds (the lower index on a tie) is held on that bound (the lower on a
// tie), and Newton moves the other three onto the intersection.
// The parameter of p nearest one of its bounds, the lower index on a tie;
// 4 when no distance to a bound compares (NaN parameters).
std::size_t nearest_bound(const TraceSurfaces& s, const TraceParameters& p) {
    std::size_t held = 4;
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < 4; ++k) {
        const double dk = std::min(std::fabs(p[k] - s.lo[k]), std::fabs(p[k] - s.hi[k]));
        if (dk < nearest) {
            nearest = dk;
            held = k;
        }
    }
    return held;
}

std::optional<TraceParameters> land(const TraceSurfaces& s, const TraceParameters& p0, const IntersectionOptions& o) {
    const double eps = o.on_surface_tolerance, tau = o.parameter_tolerance;
    std::size_t held = nearest_bound(s, p0);
    if (held == 4) held = 0;
    const double bound =
        std::fabs(p0[held] - s.lo[held]) <= std::fabs(p0[held] - s.hi[held]) ? s.lo[held] : s.hi[held];
    std::array<std::size_t, 3> free{};
    for (std::size_t k = 0, c = 0; k < 4; ++k)
        if (k != held) free[c++] = k;

    TraceParameters q = p0;
    q[held] = bound;
    for (std::uint64_t iteration = 0; iteration < o.newton_iterations; ++iteration) {
        const SurfaceDerivatives a = s.s1.derivatives(q[0], q[1]);
        const SurfaceDerivatives b = s.s2.derivatives(q[2], q[3]);
        const Vector gap = a.point - b.point;
        const double r = gap.length();
        if (r <= eps) return q;
        const Vector columns[4] = {a.du, a.dv, -b.du, -b.dv};
        const Vector& c0 = columns[free[0]];
        const Vector& c1 = columns[free[1]];
        const Vector& c2 = columns[free[2]];
        const auto step = solve_small_lu<3>({c0.x, c1.x, c2.x, c0.y, c1.y, c2.y, c0.z, c1.z, c2.z},
                                            {-gap.x, -gap.y, -gap.z});
        if (!step) return std::nullopt;
        std::optional<TraceParameters> taken;
        double lambda = 1.0;
        for (; lambda >= kSmallestDamping; lambda /= 2.0) {
            TraceParameters trial = q;
            for (std::size_t c = 0; c < 3; ++c) trial[free[c]] += lambda * (*step)[c];
            trial = s.clamped(trial);
            trial[held] = bound;
            if (s.gap(trial) < r) {
                taken = trial;
                break;
            }
        }
        if (!taken) return std::nullopt;
        q = *taken;
        const double x = lambda * (*step)[0], y = lambda * (*step)[1], z = lambda * (*step)[2];
        if (std::sqrt(x * x + y * y + z * z) <= tau) break;
    }
    if (!(s.gap(q) <= eps)) return std::nullopt;
    return q;
}

}  // namespace

std::optional<std::pair<double, double>> solve_in_span(const Vector& a, const Vector& b, const Vector& r) {
    const double ab = a.dot(b);
    const auto x = solve_small_lu<2>({a.dot(a), ab, ab, b.dot(b)}, {a.dot(r), b.dot(r)});
    if (!x) return std::nullopt;
    return std::pair{(*x)[0], (*x)[1]};
}

std::optional<TraceParameters> intersection_tangent(const NurbsSurface& surface1, const NurbsSurface& surface2,
                                                    const TraceParameters& at, double min_norm,
                                                    double tangency_tolerance) {
    const SurfaceDerivatives a = surface1.derivatives(at[0], at[1]);
    const SurfaceDerivatives b = surface2.derivatives(at[2], at[3]);
    const Vector n1 = a.du.cross(a.dv);
    const Vector n2 = b.du.cross(b.dv);
    const double scale = n1.length() * n2.length();
    if (!(scale > 0.0)) return std::nullopt;  // a vanishing normal (or none at all)
    const Vector c = n1.cross(n2);
    const double sine = c.length();
    if (!(sine > scale * tangency_tolerance)) return std::nullopt;  // tangent surfaces
    const Vector t = c / sine;
    const auto on1 = solve_in_span(a.du, a.dv, t);
    const auto on2 = solve_in_span(b.du, b.dv, t);
    if (!on1 || !on2) return std::nullopt;
    const TraceParameters d{on1->first, on1->second, on2->first, on2->second};
    const double length = norm(d);
    if (!(length > min_norm)) return std::nullopt;
    const TraceParameters unit{d[0] / length, d[1] / length, d[2] / length, d[3] / length};
    // An infinite partial gives an infinite length and a direction of zeros
    // and NaNs: no direction to march along.
    for (double x : unit)
        if (!std::isfinite(x)) return std::nullopt;
    return unit;
}

PeriodicClosure periodic_closure(const NurbsSurface& surface, bool along_u, const IntersectionOptions& options) {
    const auto [a0, a1] = surface.domain_along(along_u);
    const auto [b0, b1] = surface.domain_along(!along_u);
    bool closed = true;
    for (std::size_t k = 0; k < 6 && closed; ++k)
        closed = !surface_ends_differ_at(surface, along_u, a0, a1, b0, b1, options.distance_tolerance, k);
    return {closed, a1 - a0};
}

// The point the march at p reaches on the bound it heads to, t_b away along
// d, held there by landing, when that bound is a seam (the surface closes
// across it) and the landed point lies within the landing reach of p's;
// none otherwise.
std::optional<TraceParameters> land_on_seam(const TraceSurfaces& s, const PeriodicClosure (&closure)[4],
                                            const TraceParameters& p, const TraceParameters& d, double t_b,
                                            const IntersectionOptions& o) {
    const double tau = o.parameter_tolerance;
    const TraceParameters aimed = s.clamped({p[0] + t_b * d[0], p[1] + t_b * d[1], p[2] + t_b * d[2], p[3] + t_b * d[3]});
    const std::size_t held = nearest_bound(s, aimed);
    if (held == 4 || !closure[held].closed) return std::nullopt;
    const bool toward_hi = std::fabs(aimed[held] - s.hi[held]) < std::fabs(aimed[held] - s.lo[held]);
    if (!(toward_hi ? d[held] > tau : d[held] < -tau)) return std::nullopt;
    auto landed = land(s, aimed, o);
    if (!landed || std::fabs((*landed)[held] - (toward_hi ? s.hi[held] : s.lo[held])) > tau) return std::nullopt;
    if (!(s.point(*landed).point.distance_to(s.point(p).point) <= kSeamLandingReach * o.distance_tolerance))
        return std::nullopt;
    return landed;
}

March march_branch(const NurbsSurface& surface1, const NurbsSurface& surface2, const TracePoint& seed,
                   const TraceParameters& direction, const IntersectionOptions& options) {
    const IntersectionOptions& o = options;
    const double tau = o.parameter_tolerance, delta = o.distance_tolerance;
    const TraceSurfaces s(surface1, surface2);
    const PeriodicClosure closure[4] = {periodic_closure(surface1, true, o), periodic_closure(surface1, false, o),
                                        periodic_closure(surface2, true, o), periodic_closure(surface2, false, o)};
    const TraceParameters p_seed = parameters_of(seed);
    const Point x_seed = seed.point;
    // A unit direction made a unit step in the step units: a step of h moves
    // each parameter by h of its own units along the direction.
    const TraceParameters units = s.step_units();
    const auto in_units = [&units](const TraceParameters& unit) {
        TraceParameters scaled{unit[0] / units[0], unit[1] / units[1], unit[2] / units[2], unit[3] / units[3]};
        const double length = norm(scaled);
        if (!(length > 0.0)) return unit;
        for (std::size_t k = 0; k < 4; ++k) scaled[k] = scaled[k] / length * units[k];
        return scaled;
    };
    // The angle between two directions is read in the step units too: in raw
    // parameters a length (a cylinder's height in a large model) outweighs
    // the angles, and a loop whose height turns at its seed met the seed's
    // direction only now and then, so that the march ran round it again.
    const auto cosine = [&units](const TraceParameters& a, const TraceParameters& b) {
        TraceParameters x{}, y{};
        for (std::size_t k = 0; k < 4; ++k) {
            x[k] = a[k] / units[k];
            y[k] = b[k] / units[k];
        }
        return dot(x, y) / (norm(x) * norm(y));
    };

    March march{{seed}, MarchEnd::Boundary};
    const auto end = [&](MarchEnd e) {
        march.end = e;
        return std::move(march);
    };
    TraceParameters d = in_units(direction);
    const TraceParameters d0 = d;
    double s_nominal = o.max_step;
    for (std::uint64_t steps = 0;; ) {
        if (steps >= o.step_budget) return end(MarchEnd::StepLimit);
        expect(!march.points.empty(), "a trace always contains its seed");
        TracePoint last = march.points.back();
        TraceParameters p = parameters_of(last);
        double t_b = boundary_distance(s, p, d, tau);

        if (t_b <= tau) {
            // At a far bound: a surface that closes there continues one period
            // back; any other ends the march.
            bool shifted = false;
            for (std::size_t k = 0; k < 4; ++k) {
                const bool at_hi = d[k] > tau && std::fabs(p[k] - s.hi[k]) <= tau;
                const bool at_lo = d[k] < -tau && std::fabs(p[k] - s.lo[k]) <= tau;
                if (!at_hi && !at_lo) continue;
                if (!closure[k].closed) return end(MarchEnd::Boundary);
                p[k] += at_hi ? -closure[k].period : closure[k].period;
                shifted = true;
            }
            if (!shifted) return end(MarchEnd::Boundary);
            last = s.point(p);
            march.points.back() = last;
            if (march.points.size() > 2 && distance(p, p_seed) <= tau) return end(MarchEnd::Closed);
            t_b = boundary_distance(s, p, d, tau);
        }

        ++steps;
        const double h_limit = std::isnan(t_b) ? s_nominal : std::min(s_nominal, t_b);
        double h = h_limit;
        std::optional<TraceParameters> q;
        while (!q) {
            // Below the minimum only a short step onto a boundary may go on.
            if (!(h >= o.min_step || (h > tau && t_b <= s_nominal))) return end(MarchEnd::StepFailed);
            const TraceParameters p0 =
                s.clamped({p[0] + h * d[0], p[1] + h * d[1], p[2] + h * d[2], p[3] + h * d[3]});
            q = correct_step(s, p0, d, o);
            if (!q && !(s_nominal < t_b)) q = land(s, p0, o);
            if (!q) h /= 2.0;
        }
        const TracePoint next = s.point(*q);
        const double l3 = next.point.distance_to(last.point);
        if (l3 <= delta) {
            if (s_nominal < t_b) return end(MarchEnd::StepFailed);
            // Aimed at a seam, the corrector may stop a hair short of it where
            // a parameter runs fast for its length (near a sphere's pole) and
            // make no more headway: held on the seam, the march crosses it.
            if (auto on_seam = land_on_seam(s, closure, p, d, t_b, o)) {
                march.points.back() = s.point(*on_seam);
                continue;
            }
            return end(MarchEnd::Boundary);
        }

        auto d_next = intersection_tangent(surface1, surface2, *q, tau, o.angle_tolerance);
        if (!d_next) {
            march.points.push_back(next);
            return end(MarchEnd::StepFailed);
        }
        *d_next = in_units(*d_next);
        if (dot(*d_next, d) < 0.0)
            for (double& x : *d_next) x = -x;

        if (march.points.size() > kPointsBeforeClosure) {
            const double lp = distance(*q, p);
            if (next.point.distance_to(x_seed) <= std::fma(l3, 1.5, 10.0 * delta) &&
                distance(*q, p_seed) <= std::fma(lp, 1.5, tau) && cosine(d, d0) > kClosureAlignment) {
                if (last.point.distance_to(x_seed) > delta) march.points.push_back(seed);
                return end(MarchEnd::Closed);
            }
        }
        march.points.push_back(next);
        s_nominal = h < h_limit ? h : std::min(kStepGrowth * s_nominal, o.max_step);
        d = *d_next;
    }
}

std::optional<TracedBranch> trace_branch_from_seed(const NurbsSurface& surface1, const NurbsSurface& surface2,
                                                   const TracePoint& seed, const IntersectionOptions& options) {
    const double tau = options.parameter_tolerance, delta = options.distance_tolerance;
    const TraceParameters p_seed = parameters_of(seed);
    // Evaluation would clamp an infinite parameter into the domain, and the
    // march would start from a point it is not at.
    for (double x : p_seed)
        if (!std::isfinite(x)) return std::nullopt;
    const auto d = intersection_tangent(surface1, surface2, p_seed, tau, options.angle_tolerance);
    if (!d) return std::nullopt;
    March forward = march_branch(surface1, surface2, seed, *d, options);
    if (forward.end == MarchEnd::Closed) return TracedBranch{std::move(forward.points), {}, true};
    March backward = march_branch(surface1, surface2, seed, {-(*d)[0], -(*d)[1], -(*d)[2], -(*d)[3]}, options);

    std::vector<TracePoint> joined(backward.points.rbegin(), backward.points.rend());
    // The backward march starts at the seed, which the forward march holds too.
    if (!joined.empty() && distance(parameters_of(joined.back()), p_seed) <= tau) joined.pop_back();
    joined.insert(joined.end(), forward.points.begin(), forward.points.end());

    std::vector<TracePoint> points;
    points.reserve(joined.size());
    for (const TracePoint& p : joined) {
        if (!points.empty() && (distance(parameters_of(p), parameters_of(points.back())) <= tau ||
                                p.point.distance_to(points.back().point) <= delta))
            continue;
        points.push_back(p);
    }

    TracedBranch branch{std::move(points), {}, false};
    for (const MarchEnd e : {backward.end, forward.end})
        if (auto issue = march_end_issue(e)) push_issue(branch.issues, *issue);
    branch.closed = backward.end == MarchEnd::Closed ||
                    (branch.points.size() >= 4 &&
                     branch.points.front().point.distance_to(branch.points.back().point) <= 10.0 * delta);
    return branch;
}

}  // namespace tolm
