// Seeds of surface-surface intersection: a starting point of a traced branch
// with its parameters on both surfaces, and the removal of repeated seeds. The
// searches that find seeds live beside the surface-surface intersectors.
#pragma once

#include <vector>

#include "tolm/geometry/dim3/point.h"

namespace tolm {

struct IntersectionSeed {
    double u1 = 0.0, v1 = 0.0;  // on surface 1
    double u2 = 0.0, v2 = 0.0;  // on surface 2
    // The midpoint of the two surface points at those parameters.
    double x = 0.0, y = 0.0, z = 0.0;
    // The distance between the two surface points.
    double gap = 0.0;

    friend constexpr bool operator==(const IntersectionSeed&, const IntersectionSeed&) = default;

    Point point() const { return {x, y, z}; }
};

// Keeps, in order, each seed that no earlier kept seed lies near: within
// 10 × `parameter_tolerance` in the four parameters taken as one vector, or
// within `distance_tolerance` in space (both inclusive).
void dedup_seeds(std::vector<IntersectionSeed>& seeds, double distance_tolerance, double parameter_tolerance);

}  // namespace tolm
