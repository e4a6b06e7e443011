/*
 * Compacts the seed list in place, testing each seed against those already kept at the front, so
 * input order decides which of two near seeds survives.
 */
#include "tolm/geometry/dim3/intersections/seeds.h"

#include <cmath>
#include <cstddef>

namespace tolm {
namespace {

double parameter_distance(const IntersectionSeed& a, const IntersectionSeed& b) {
    const double d[4] = {a.u1 - b.u1, a.v1 - b.v1, a.u2 - b.u2, a.v2 - b.v2};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
}

}  // namespace

void dedup_seeds(std::vector<IntersectionSeed>& seeds, double distance_tolerance, double parameter_tolerance) {
    const double parameter_limit = 10.0 * parameter_tolerance;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        bool repeated = false;
        for (std::size_t k = 0; k < kept && !repeated; ++k) {
            // Dropped seeds are not compared against: with spatially distant points at parameter
            // offsets 0, 8 and 16 tolerances, 8 goes but 16 stays.
            repeated = parameter_distance(seeds[k], seeds[i]) <= parameter_limit ||
                       seeds[k].point.distance_to(seeds[i].point) <= distance_tolerance;
        }
        // `kept` never passes `i`, so this write cannot overwrite an unread seed.
        if (!repeated) seeds[kept++] = seeds[i];
    }
    seeds.resize(kept);
}

}  // namespace tolm
