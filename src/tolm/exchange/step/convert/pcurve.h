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

// What the other use of an edge, over the same curve run the other way on the
// same surface, needs to take its straight pcurve without building it: the
// straight pcurve's last sample less its first, as made continuous.
struct StraightReversal {
    Vector2 span;
};

// build_edge_pcurve, which also says into `reversal` whether the pcurve of
// the reversed curve can be had from reversed_straight_pcurve: only when the
// pcurve is the straight segment, its deviation at most half the uncertainty
// (past the rounding the two directions differ by), the samples pass no pole
// and advance by less than an eighth of a period where the surface has one,
// and the surface is inverted in closed form.
NurbsResult<EdgePcurve> build_edge_pcurve(const Surface& surface, const TrimmedCurve& curve, double uncertainty,
                                          std::optional<StraightReversal>& reversal);

// The straight pcurve build_edge_pcurve gives for `reversed`, the curve of a
// use that made `reversal` over its interval turned round, to the bit: the
// same first and last samples, the last made continuous by the whole periods
// that the span of the first use gives. Its deviation is the first use's to
// rounding, so that it too is within the uncertainty. Nothing when an end
// falls on a pole or on the bound of a direction that closes without a
// period, where the samples between would have a say.
std::optional<TrimmedCurve2> reversed_straight_pcurve(const Surface& surface, const TrimmedCurve& reversed,
                                                      const StraightReversal& reversal);

}  // namespace tolm
