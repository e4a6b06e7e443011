#include "tolm/exchange/step/convert/nurbs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tolm {
namespace {

TEST(KnotPairs, RunsOfEqualKnotsBecomeMultiplicities) {
    struct Case {
        std::vector<double> knots;
        std::vector<std::int64_t> multiplicities;
        std::vector<double> values;
    };
    const double next_after_one = std::nextafter(1.0, 2.0);
    const Case cases[] = {
        {{0, 0, 0, 1, 2, 2, 2}, {3, 1, 3}, {0.0, 1.0, 2.0}},
        // No tolerance: the next representable real is a value of its own.
        {{1.0, next_after_one}, {1, 1}, {1.0, next_after_one}},
        {{}, {}, {}},
        {{5.0}, {1}, {5.0}},
        // Only neighbours merge: a value met again later starts a new run.
        {{0, 1, 1, 0}, {1, 2, 1}, {0.0, 1.0, 0.0}},
    };
    for (const Case& c : cases) {
        const KnotPair pair = knots_to_values_and_multiplicities(c.knots);
        EXPECT_EQ(pair.multiplicities, c.multiplicities);
        EXPECT_EQ(pair.values, c.values);
    }
}

}  // namespace
}  // namespace tolm
