// A sound solid's display mesh bears its boundary out at every scale: the
// check that guards Booleans taken one tool at a time must not refuse the
// closed faces whose mesh strays furthest from its surface.
#include <gtest/gtest.h>

#include <functional>

#include "measure/measure_fixtures.h"
#include "tolm/measure/mesh_agreement.h"

namespace tolm {
namespace {

TEST(MeshAgreementTest, ClosedSurfacesAgreeAtEveryScale) {
    const std::function<testing::ScaffoldSolid(double)> solids[] = {
        [](double k) { return testing::sphere_solid(k); },
        [](double k) { return testing::torus_solid(3 * k, k); },
        [](double k) { return testing::torus_solid(1.01 * k, k); },
    };
    for (double k : {1e-3, 1.0, 1e4}) {
        for (const auto& make : solids) {
            SCOPED_TRACE(k);
            const testing::ScaffoldSolid s = make(k);
            EXPECT_TRUE(mesh_agrees_with_boundary(s.model, s.solid));
        }
    }
}

}  // namespace
}  // namespace tolm
