// Seeds of surface-surface intersection: a starting point of a traced branch
// with its parameters on both surfaces, and the removal of repeated seeds. The
// searches that find seeds live beside the surface-surface intersectors.
#pragma once

#include <vector>

#include "tolm/geometry/dim3/intersections/branches.h"

namespace tolm {

// A seed is the first point of a trace: the same record, so that the tracer
// takes it unchanged.
using IntersectionSeed = TracePoint;

// Keeps, in order, each seed that no earlier kept seed lies near: within
// 10 × `parameter_tolerance` in the four parameters taken as one vector, or
// within `distance_tolerance` in space (both inclusive).
void dedup_seeds(std::vector<IntersectionSeed>& seeds, double distance_tolerance, double parameter_tolerance);

}  // namespace tolm
