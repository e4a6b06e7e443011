// A traced branch turned into a fitted one: a 3D curve and a pcurve on each
// face's own surface sharing one branch parameter, with the branch's points,
// largest residual, fit error and accepted flag; and the retries that trace a
// poorly fitted branch again with smaller steps. The tracer is tracer.h; the
// recognisers, the NURBS fit and the seam handling are recognisers.h,
// nurbs_fit.h and unwrap.h.
#pragma once

#include <cstddef>
#include <vector>

#include "tolm/geometry/dim3/intersections/branches.h"
#include "tolm/geometry/dim3/intersections/options.h"
#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

// The points in the canonical direction (the end with the smaller key
// u1·10⁹ + v1·10⁶ + u2·10³ + v2 first), their parameters projected onto the
// two surfaces (each from its predecessor's) and unwrapped across seams,
// parameterised by chord length; a closed branch interpolated (its pcurves
// with their drift), an open one fitted by least squares; and, with
// `recognise_analytic`, lines and circles in place of the NURBS forms when
// all three together fit within `fit_tolerance`. Fewer than two points are
// InsufficientInterpolationPoints, a branch without extent
// DegenerateInterpolationSamples; a poor fit is returned unaccepted.
NurbsResult<IntersectionBranch> fit_traced_branch(const Surface& surface1, const Surface& surface2,
                                                  std::vector<TracePoint> points, bool closed,
                                                  const IntersectionOptions& options);

// A fitted branch whose curves disagree by more than a quarter of
// `on_surface_tolerance`, brought within it where that can be done: an exact
// line or circle keeps its curve and gets its NURBS pcurves fitted again on
// its own points; any other branch (or a line or circle that is not the
// intersection that closely) is rebuilt through its points corrected onto
// both surfaces (refinement.h). The branch takes the new curves only when
// they fit better, with its fit error and acceptance brought up to date; its
// points stay. A least-squares fit stops at 256 control points, and whatever
// it leaves shows on every edge made from the branch.
void refine_fitted_branch(const Surface& surface1, const Surface& surface2, IntersectionBranch& branch,
                          const IntersectionOptions& options);

// Traces above this many points are not fitted again.
inline constexpr std::size_t kMostRetriedTracePoints = 512;
// Attempts of trace_and_fit_with_retries.
inline constexpr std::size_t kTraceRetries = 4;

// Up to four attempts, each with `min_step` and `max_step` of the options
// halved again (the options are the caller's working copy, changed in
// place): trace from the seed on the NURBS forms, fit on the faces' surfaces,
// keep the fit when its error is smaller than best's, stop at the first
// accepted one. A missing trace, one of fewer than 2 or more than 512
// points, a fit that fails or one that does not improve ends the attempts;
// the best branch is returned, so the call never fails.
IntersectionBranch trace_and_fit_with_retries(const Surface& surface1, const Surface& surface2,
                                              const NurbsSurface& nurbs1, const NurbsSurface& nurbs2,
                                              const TracePoint& seed, IntersectionBranch best,
                                              IntersectionOptions& options);

}  // namespace tolm
