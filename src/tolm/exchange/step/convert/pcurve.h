// Parameter curves of imported edges: an edge's 3D curve carried into the
// (u, v) plane of a face's surface by projecting samples of it, with the
// samples made continuous across periods, poles and directions that close
// without a period; then a straight segment or an interpolated NURBS curve
// through them, kept when it maps back within the document's uncertainty.
// Files' own parameter curves are never read: every one is computed here.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/geometry/dim3/trimmed_curve.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

// The (u, v) of the curve points at the fractions (fraction s is the curve
// parameter a + s·(b − a) of the interval [a, b]), made continuous: a pole
// takes its free coordinate from the nearest sample that is not one, periodic
// coordinates follow their predecessors by whole periods, and a sample on the
// bound of a direction that closes without a period takes the side nearest
// its neighbours. Fails only when a point cannot be projected.
NurbsResult<std::vector<Point2>> project_pcurve(const Surface& surface, const TrimmedCurve& curve,
                                                std::span<const double> fractions);

// The largest distance, over 65 even fractions, between the pcurve mapped onto
// the surface and the 3D curve; +∞ when any distance is not finite.
double pcurve_deviation(const Surface& surface, const TrimmedCurve& curve, const TrimmedCurve2& pcurve);

struct EdgePcurve {
    TrimmedCurve2 pcurve;
    // The deviation of an interpolated pcurve; nothing for the straight one.
    std::optional<double> approximated;
};

// The straight segment between the first and last projected samples when it
// stays within the uncertainty, else the best of up to four interpolations
// through 17, 33, 65 and 129 samples (the first within the uncertainty ends
// the search). The pcurve runs from the image of the interval's start to that
// of its end.
NurbsResult<EdgePcurve> build_edge_pcurve(const Surface& surface, const TrimmedCurve& curve, double uncertainty);

}  // namespace tolm
