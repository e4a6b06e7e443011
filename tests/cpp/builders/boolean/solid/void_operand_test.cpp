// Booleans on a solid with a void: a block less a smaller block inside it,
// then combined with a thin cylinder that passes beside the void, runs
// through it, or stops short of it. The void's shell was joined to the outer
// one through the solid's scaffold face, so it measured the whole solid's
// volume as its own, and every such Boolean was refused as two disconnected
// solids (or failed validation); each now gives its exact volume and keeps
// the void where the cylinder leaves it closed, at every scale.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "builders/boolean/contact_fixtures.h"
#include "shape_check.h"
#include "special_values.h"
#include "tolm/builders/boolean/solid/driver.h"
#include "tolm/measure/mass.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace void_operand_test {
namespace {

SolidKey copied_in(Model& model, BuiltSolid b) {
    model.begin_transaction();
    const Solid solid{&b.model, b.solid};
    const Dart dart = copy_solid_into(model, solid, b.model.solids().get(b.solid)->outer_shell);
    const SolidKey key = *model.solid_key_at_dart(dart);
    testing::commit_or_throw(model);
    return key;
}

TEST(VoidOperand, BooleansOnABlockWithAVoid) {
    struct Case {
        const char* name;
        double x, y, z, height;  // the cylinder's base and height; radius 0.3
        BooleanOp op;
        double volume;  // at scale 1
        std::size_t voids;
    };
    const double disc = kPi * 0.09;
    const Case cases[] = {
        {"beside, fuse", 0.7, 0.7, -1, 6, BooleanOp::Fuse, 63 + 2 * disc, 1},
        {"beside, cut", 0.7, 0.7, -1, 6, BooleanOp::Cut, 63 - 4 * disc, 1},
        {"beside, intersect", 0.7, 0.7, -1, 6, BooleanOp::Intersect, 4 * disc, 0},
        // The void less the cylinder is a ring, still closed inside.
        {"through, fuse", 2, 2, -1, 6, BooleanOp::Fuse, 63 + 3 * disc, 1},
        // The hole opens the void.
        {"through, cut", 2, 2, -1, 6, BooleanOp::Cut, 63 - 3 * disc, 0},
        {"short of it, cut", 2, 2, -1, 2, BooleanOp::Cut, 63 - disc, 1},
    };
    for (const double k : {1e-3, 1.0, 1e4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(k));
            BuiltSolid block = testing::block({0, 0, 0}, 4 * k, 4 * k, 4 * k);
            Model model = std::move(block.model);
            const std::vector<SolidKey> inner{copied_in(model, testing::block({1.5 * k, 1.5 * k, 1.5 * k}, k, k, k))};
            auto hollow = boolean_solids(model, block.solid, inner, BooleanOp::Cut, BooleanSettings{});
            ASSERT_TRUE(hollow.has_value()) << hollow.error().to_string();
            const std::vector<SolidKey> tools{
                copied_in(model, testing::cylinder({c.x * k, c.y * k, c.z * k}, {0, 0, 1}, 0.3 * k, c.height * k))};
            auto result = boolean_solids(model, hollow->solid, tools, c.op, BooleanSettings{});
            ASSERT_TRUE(result.has_value()) << result.error().to_string();
            const Solid solid{&model, result->solid};
            const double volume = c.volume * k * k * k;
            auto props = solid_mass_properties(solid);
            ASSERT_TRUE(props.has_value());
            EXPECT_NEAR(props->amount, volume, 1e-9 * volume);
            EXPECT_EQ(solid.shells().size(), 1 + c.voids);
            EXPECT_TRUE(testing::check_shape(model));
        }
    }
}

}  // namespace
}  // namespace void_operand_test
}  // namespace tolm
