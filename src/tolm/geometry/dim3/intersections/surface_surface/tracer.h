// The marching tracer: from a seed lying on two NURBS surfaces it follows
// their intersection in both directions in the four-parameter space
// (u1, v1, u2, v2): a predictor step along the intersection tangent, a Newton
// corrector held on the hyperplane through the predicted point normal to the
// step, adaptive steps, seams crossed by whole periods, landing on domain
// boundaries and closing loops. Seeds come from seed_search.h and
// planar_seeds.h; the traced branch goes to fit_traced_branch (fitting.h).
#pragma once

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "tolm/geometry/dim3/intersections/branches.h"
#include "tolm/geometry/dim3/intersections/options.h"
#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/geometry/dim3/point.h"

namespace tolm {

// A point or direction of the parameter space: (u1, v1, u2, v2).
using TraceParameters = std::array<double, 4>;

// The coefficients (a, b) of the least-squares a·A + b·B ≈ r, from the 2 × 2
// normal equations by elimination with partial pivoting; none on an exactly
// zero pivot.
std::optional<std::pair<double, double>> solve_in_span(const Vector& a, const Vector& b, const Vector& r);

// The unit direction in parameter space along which the intersection runs at
// the point, its sign following ν1 × ν2 (surface 1's normal first). None where
// a normal vanishes, where the surfaces are tangent (|ν1 × ν2| at most
// `tangency_tolerance`·|ν1|·|ν2|), where the direction's parameter-space
// length is at most `min_norm`, or where it is not finite.
std::optional<TraceParameters> intersection_tangent(const NurbsSurface& surface1, const NurbsSurface& surface2,
                                                    const TraceParameters& at, double min_norm,
                                                    double tangency_tolerance);

// Whether a surface closes on itself across its domain in one direction: its
// points at the two ends of that direction agree within the distance
// tolerance at six samples of the other parameter. The period is the length
// of the domain in that direction either way.
struct PeriodicClosure {
    bool closed = false;
    double period = 0.0;

    friend constexpr bool operator==(const PeriodicClosure&, const PeriodicClosure&) = default;
};
PeriodicClosure periodic_closure(const NurbsSurface& surface, bool along_u, const IntersectionOptions& options);

// One march: the points from the seed (first) on, and how it stopped.
struct March {
    std::vector<TracePoint> points;
    MarchEnd end = MarchEnd::Boundary;
};

// Marches from the seed in the given unit direction until it reaches a
// boundary that does not close, comes back to the seed, can no longer step
// (StepFailed) or uses up `step_budget` steps (StepLimit). Each step is at
// most `max_step` and is halved on failure down to `min_step` (or, aimed at a
// boundary, down to the parameter tolerance); each corrector runs at most
// `newton_iterations` iterations with at most 8 damping trials. Steps are
// lengths in parameter space, each parameter whose domain is longer than 8
// counted in units of its domain's length over 8, so that a surface's
// lengths (a cylinder's height) and its angles take alike many steps at
// every size of model.
March march_branch(const NurbsSurface& surface1, const NurbsSurface& surface2, const TracePoint& seed,
                   const TraceParameters& direction, const IntersectionOptions& options);

// The branch through the seed: one march forward and, unless that closes,
// one backward, joined and thinned of near-duplicates, with TraceStalled and
// TraceStepBudget for the marches that ended so. None when the seed has no
// intersection tangent (tangent surfaces, a vanishing normal, a parameter
// that is not finite).
std::optional<TracedBranch> trace_branch_from_seed(const NurbsSurface& surface1, const NurbsSurface& surface2,
                                                   const TracePoint& seed, const IntersectionOptions& options);

}  // namespace tolm
