#include "tolm/geometry/dim3/intersections/seeds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tolm {
namespace {

IntersectionSeed seed(double u1, double v1, double u2, double v2, Point p) {
    return {u1, v1, u2, v2, p, 0.0};
}

TEST(DedupSeeds, KeepsTheFirstOfEachCluster) {
    struct Case {
        const char* name;
        std::vector<IntersectionSeed> seeds;
        std::vector<std::size_t> kept;  // indices into `seeds`
    };
    // Distance tolerance 1e-3, parameter tolerance 1e-4 (limit 1e-3).
    const Case cases[] = {
        {"empty", {}, {}},
        {"apart in both", {seed(0, 0, 0, 0, {0, 0, 0}), seed(1, 0, 0, 0, {1, 0, 0})}, {0, 1}},
        {"near in space only", {seed(0, 0, 0, 0, {0, 0, 0}), seed(1, 1, 1, 1, {0, 0, 1e-3})}, {0}},
        {"near in parameters only",
         {seed(0, 0, 0, 0, {0, 0, 0}), seed(0.0005, 0.0005, 0.0005, 0.0005, {5, 0, 0})}, {0}},
        // The four parameters count as one vector: each moves by 6e-4, the
        // vector by 1.2e-3.
        {"four parameters as one vector",
         {seed(0, 0, 0, 0, {0, 0, 0}), seed(6e-4, 6e-4, 6e-4, 6e-4, {5, 0, 0})}, {0, 1}},
        // Only kept seeds are compared against: the third is near the dropped
        // second but not the first.
        {"dropped seeds do not cover",
         {seed(0, 0, 0, 0, {0, 0, 0}), seed(5, 5, 5, 5, {8e-4, 0, 0}), seed(9, 9, 9, 9, {1.6e-3, 0, 0})},
         {0, 2}},
        {"NaN seeds are kept", {seed(NAN, 0, 0, 0, {NAN, 0, 0}), seed(NAN, 0, 0, 0, {NAN, 0, 0})}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The gap field carries each seed's index, so kept seeds can be told
        // apart even when their coordinates are NaN.
        std::vector<IntersectionSeed> seeds = c.seeds;
        for (std::size_t i = 0; i < seeds.size(); ++i) seeds[i].residual = static_cast<double>(i);
        dedup_seeds(seeds, 1e-3, 1e-4);
        ASSERT_EQ(seeds.size(), c.kept.size());
        for (std::size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(seeds[i].residual, static_cast<double>(c.kept[i]));
    }
}

}  // namespace
}  // namespace tolm
