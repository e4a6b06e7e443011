// A torus lying on a block's top, sunk into it by less than the probe
// clearance, its contact circle crossing two sides near a corner: the dip's
// band on the top is cut into a short arc at the corner and a long arc round
// it. Judged across by its own length, the short arc stepped no farther than
// the band's width and was taken to cross where the long arc, stepping over
// the band, touched: the intersection was the corner's sliver alone, one
// solid whose faces could not be measured. Every arc of the dip now touches:
// the intersection is empty, the fuse two solids and the cut the block whole.
// At three scales, in place and moved.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "builders/boolean/contact_fixtures.h"
#include "shape_check.h"
#include "tolm/builders/boolean/solid/driver.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/measure/mass.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"
#include "tolm/model/views/solid.h"
#include "tolm/modeling/closed_solids.h"

namespace tolm {
namespace torus_dipping_over_a_corner_test {
namespace {

SolidKey torus_copied_in(Model& model, BuiltSolid b) {
    model.begin_transaction();
    const Solid solid{&b.model, b.solid};
    const Dart dart = copy_solid_into(model, solid, b.model.solids().get(b.solid)->outer_shell);
    const SolidKey key = *model.solid_key_at_dart(dart);
    testing::commit_or_throw(model);
    return key;
}

// A scale and, when moved, a fixed turn (about (2, -1, 3)) and shift.
struct DipPlacement {
    double k = 1.0;
    bool moved = false;

    Vector turn(Vector v) const {
        if (!moved) return v;
        const Vector axis = Vector{2, -1, 3} / std::sqrt(14.0);
        const double a = 1.3, c = std::cos(a), s = std::sin(a);
        return v * c + axis.cross(v) * s + axis * (axis.dot(v) * (1 - c));
    }
    Frame frame(Point origin, Vector x) const {
        const Vector v = turn(Vector{origin.x, origin.y, origin.z} * k);
        const Vector shift = moved ? Vector{-3.25, 1.5, 2.75} * k : Vector{0, 0, 0};
        return Frame::from_xz({v.x + shift.x, v.y + shift.y, v.z + shift.z}, turn(x), turn({0, 0, 1}));
    }
};

TEST(TorusDippingOverACorner, EveryArcOfTheDipTouches) {
    struct Case {
        const char* name;
        double major, minor, x, y, sink;
        Vector torus_x;  // the torus frame's x: where its seam leaves the top
    };
    const double c = std::cos(0.7), s = std::sin(0.7);
    const Case cases[] = {
        {"a thin tube", 0.6, 0.2, 1.55, 1.55, 2e-7, {1, 0, 0}},
        {"a thin tube, turned", 0.6, 0.2, 1.55, 1.55, 2e-7, {c, s, 0}},
        {"a fat tube", 1.0, 0.5, 1.1, 1.1, 1.8e-7, {1, 0, 0}},
        {"a fat tube, turned", 1.0, 0.5, 1.1, 1.1, 1.8e-7, {c, s, 0}},
    };
    for (const double k : {1e-3, 1.0, 1e4}) {
        for (const bool moved : {false, true}) {
            const DipPlacement at{k, moved};
            for (const Case& t : cases) {
                for (const BooleanOp op : {BooleanOp::Intersect, BooleanOp::Fuse, BooleanOp::Cut}) {
                    SCOPED_TRACE(std::string(t.name) + " at scale " + std::to_string(k) + (moved ? ", moved" : "") +
                                 ", operation " + std::to_string(static_cast<int>(op)));
                    BuiltSolid block =
                        testing::built(block_in_new_model(at.frame({0, 0, 0}, {1, 0, 0}), 2 * k, 2 * k, 2 * k));
                    BuiltSolid torus = testing::built(torus_in_new_model(
                        at.frame({t.x, t.y, 2 + t.minor - t.sink}, t.torus_x), t.major * k, t.minor * k));
                    Model model = std::move(block.model);
                    const std::vector<SolidKey> tools{torus_copied_in(model, std::move(torus))};
                    auto result = boolean_solids(model, block.solid, tools, op, BooleanSettings{});
                    if (op == BooleanOp::Intersect) {
                        ASSERT_FALSE(result.has_value());
                        EXPECT_EQ(result.error().to_string(), "regularized Boolean result is empty");
                        continue;
                    }
                    if (op == BooleanOp::Fuse) {
                        ASSERT_FALSE(result.has_value());
                        EXPECT_EQ(result.error().to_string(), "regularized Boolean result has 2 disconnected solids");
                        continue;
                    }
                    ASSERT_TRUE(result.has_value()) << result.error().to_string();
                    auto props = solid_mass_properties(Solid{&model, result->solid});
                    ASSERT_TRUE(props.has_value());
                    const double volume = 8 * k * k * k;
                    EXPECT_NEAR(props->amount, volume, 1e-9 * volume);
                    EXPECT_TRUE(testing::check_shape(model));
                }
            }
        }
    }
}

}  // namespace
}  // namespace torus_dipping_over_a_corner_test
}  // namespace tolm
