// Length, centroid and inertia of a chain of edges: each edge's moments are
// integrated over the fraction of its interval, cut at its curve's breaks
// (quarter turns, knots); a helix's are in closed form, at any number of
// turns. Edge and profile measuring of the Python layer call it through
// properties.h.
#pragma once

#include <span>
#include <utility>

#include "tolm/geometry/dim3/trimmed_curve.h"
#include "tolm/measure/records.h"
#include "tolm/model/keys.h"

namespace tolm {

using MeasuredEdge = std::pair<EdgeKey, TrimmedCurve>;

// The edges with unit density per length, in the order given. An empty list or
// a frame of no size is DegenerateMeasure; an edge that misses the tolerance
// EdgeToleranceMissed with its key.
MeasureResult<MeasuredProperties> curve_properties(std::span<const MeasuredEdge> edges);

}  // namespace tolm
