// Two cylinders whose walls nearly touch: their section edge bends sharply
// in one short stretch and runs almost straight elsewhere. Its polyline took
// its steps from the total turning alone, cut the bend off and came out
// 0.14% short of the edge's measured length, which the shape check refuses.
// The Booleans pass the shape check and keep the volume identities at 1e-3
// and at unit size (at 1e4 the trace runs out of steps, a known refusal).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "builders/boolean/contact_fixtures.h"
#include "shape_check.h"
#include "tolm/builders/boolean/solid/driver.h"
#include "tolm/measure/mass.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace nearly_touching_cylinders_test {
namespace {

TEST(NearlyTouchingCylinders, TheirSectionEdgeKeepsItsLengthInItsPolyline) {
    const double ra = 0.381103361257298, ha = 2.9559537722923053;
    const double rb = 0.2886182450819424, hb = 2.9731956225307963;
    for (const double k : {1e-3, 1.0}) {
        SCOPED_TRACE(k);
        double volumes[3];
        for (const BooleanOp op : {BooleanOp::Fuse, BooleanOp::Intersect, BooleanOp::Cut}) {
            SCOPED_TRACE(static_cast<int>(op));
            BuiltSolid a = testing::built(cylinder_in_new_model(
                Frame::new_(Point{-0.3112772587737469 * k, -0.5764980878895167 * k, -2.007571045851301 * k}, {1, 0, 0},
                            {0, 1, 0}),
                ra * k, ha * k));
            BuiltSolid b = testing::built(cylinder_in_new_model(
                Frame::new_(Point{0.18220643378337142 * k, 0.5774530719583254 * k, -1.244500842873614 * k},
                            {0.0, -0.9267535910927492, -0.37566977706050997},
                            {0.9455202037168238, -0.1223043396728062, 0.301717074194509}),
                rb * k, hb * k));
            Model model = std::move(a.model);
            model.begin_transaction();
            const Solid tool{&b.model, b.solid};
            const Dart dart = copy_solid_into(model, tool, b.model.solids().get(b.solid)->outer_shell);
            const std::vector<SolidKey> tools{*model.solid_key_at_dart(dart)};
            testing::commit_or_throw(model);
            auto result = boolean_solids(model, a.solid, tools, op, BooleanSettings{});
            ASSERT_TRUE(result.has_value()) << result.error().to_string();
            auto props = solid_mass_properties(Solid{&model, result->solid});
            ASSERT_TRUE(props.has_value());
            volumes[static_cast<int>(op)] = props->amount;
            EXPECT_TRUE(testing::check_shape(model));
        }
        const double va = std::numbers::pi * ra * ra * ha * k * k * k, vb = std::numbers::pi * rb * rb * hb * k * k * k;
        EXPECT_NEAR(volumes[0] + volumes[1], va + vb, 1e-9 * (va + vb));
        EXPECT_NEAR(volumes[2] + volumes[1], va, 1e-9 * va);
    }
}

}  // namespace
}  // namespace nearly_touching_cylinders_test
}  // namespace tolm
