// Operands that bound one volume. Equal curved operands had every face
// coincide with one of the other's, and the pair was refused as incomplete
// coverage; the driver now takes such a tool as the operand it equals. The
// test of equality must hold for a copy with its seam or poles elsewhere and
// fail for operands a little apart, which a fuse would otherwise lose.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "builders/boolean/contact_fixtures.h"
#include "shape_check.h"
#include "special_values.h"
#include "tolm/builders/boolean/contacts/tolerances.h"
#include "tolm/builders/boolean/solid/driver.h"
#include "tolm/builders/boolean/solid/equal_operands.h"
#include "tolm/measure/mass.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"
#include "tolm/model/views/solid.h"
#include "tolm/modeling/closed_solids.h"

namespace tolm {
namespace equal_operands_test {
namespace {

// An operand at scale k.
using Maker = std::function<BuiltSolid(double)>;

SolidKey operand_copied_in(Model& model, BuiltSolid b) {
    model.begin_transaction();
    const Solid solid{&b.model, b.solid};
    const Dart dart = copy_solid_into(model, solid, b.model.solids().get(b.solid)->outer_shell);
    const SolidKey key = *model.solid_key_at_dart(dart);
    testing::commit_or_throw(model);
    return key;
}

Frame turned_about_z(double angle, double x = 0.0) {
    return Frame::from_xz({x, 0, 0}, {std::cos(angle), std::sin(angle), 0}, {0, 0, 1});
}
Frame scaled(const Frame& f, double k) {
    return Frame::from_xz({f.origin.x * k, f.origin.y * k, f.origin.z * k}, f.x_dir, f.z_dir);
}

Maker cylinder_on(const Frame& frame, double radius, double height) {
    return [=](double k) { return testing::built(cylinder_in_new_model(scaled(frame, k), radius * k, height * k)); };
}
Maker sphere_on(const Frame& frame, double radius) {
    return [=](double k) { return testing::built(sphere_in_new_model(scaled(frame, k), radius * k)); };
}
Maker torus_on(const Frame& frame, double major, double minor) {
    return [=](double k) { return testing::built(torus_in_new_model(scaled(frame, k), major * k, minor * k)); };
}
Maker block_at(Point corner, double x, double y, double z) {
    return [=](double k) { return testing::block({corner.x * k, corner.y * k, corner.z * k}, x * k, y * k, z * k); };
}

struct Case {
    const char* name;
    Maker first;
    Maker second;
    bool equal;
    double volume;  // of the first operand
};

std::vector<Case> cases() {
    const Frame z = turned_about_z(0.0);
    const Frame turned = turned_about_z(0.7);
    const Frame poles_on_x = Frame::from_xz({0, 0, 0}, {0, 1, 0}, {1, 0, 0});
    const Frame upside_down = Frame::from_xz({0, 0, 2}, {1, 0, 0}, {0, 0, -1});
    const double cylinder = 2 * kPi, sphere = 4 * kPi / 3, torus = 2 * kPi * kPi * 2 * 0.25;
    return {
        {"cylinder and its copy", cylinder_on(z, 1, 2), cylinder_on(z, 1, 2), true, cylinder},
        {"cylinder with its seam turned", cylinder_on(z, 1, 2), cylinder_on(turned, 1, 2), true, cylinder},
        {"cylinder upside down", cylinder_on(z, 1, 2), cylinder_on(upside_down, 1, 2), true, cylinder},
        {"sphere with its poles elsewhere", sphere_on(z, 1), sphere_on(poles_on_x, 1), true, sphere},
        {"torus turned about its axis", torus_on(z, 2, 0.5), torus_on(turned, 2, 0.5), true, torus},
        {"block and its copy", block_at({0, 0, 0}, 1, 2, 3), block_at({0, 0, 0}, 1, 2, 3), true, 6},
        {"a taller cylinder", cylinder_on(z, 1, 2), cylinder_on(z, 1, 2.5), false, cylinder},
        {"a cylinder moved by 1e-6", cylinder_on(z, 1, 2), cylinder_on(turned_about_z(0.0, 1e-6), 1, 2), false,
         cylinder},
        {"a larger sphere", sphere_on(z, 1), sphere_on(z, 1.1), false, sphere},
        {"a thinner torus", torus_on(z, 2, 0.5), torus_on(z, 2, 0.45), false, torus},
        // The same box with other faces: a block the cylinder just fits in.
        {"a block round a cylinder", cylinder_on(z, 1, 2), block_at({-1, -1, 0}, 2, 2, 2), false, cylinder},
    };
}

TEST(EqualOperands, OnlyOperandsBoundingOneVolumeAreEqual) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        BuiltSolid first = c.first(1.0);
        Model model = std::move(first.model);
        const SolidKey b = operand_copied_in(model, c.second(1.0));
        auto oa = build_boolean_operand(model, EntityKey(first.solid));
        auto ob = build_boolean_operand(model, EntityKey(b));
        ASSERT_TRUE(oa && ob);
        const std::vector<BooleanOperand> operands{*oa, *ob};
        BooleanSettings settings;
        auto tolerances = boolean_tolerances_from_operands(model, operands, settings);
        ASSERT_TRUE(tolerances.has_value());
        const BooleanSettings explicit_settings = settings.with_explicit(*tolerances);
        EXPECT_EQ(operands_bound_one_volume(model, *oa, *ob, *tolerances, explicit_settings), c.equal);
        EXPECT_EQ(operands_bound_one_volume(model, *ob, *oa, *tolerances, explicit_settings), c.equal);
        const std::vector<std::size_t> expected{0, c.equal ? 0u : 1u};
        EXPECT_EQ(equal_operand_representatives(model, operands, *tolerances, explicit_settings), expected);
    }
}

// Fuse and intersect of equal operands give the target itself, and the tool
// leaves the model in one transaction (left there, it stood beside the
// result as a second solid); their cut is the empty result and changes
// nothing; at every scale.
TEST(EqualOperands, BooleansOfEqualOperands) {
    for (const double k : {1e-3, 1.0, 1e4}) {
        for (const Case& c : cases()) {
            if (!c.equal) continue;
            for (BooleanOp op : {BooleanOp::Fuse, BooleanOp::Intersect, BooleanOp::Cut}) {
                SCOPED_TRACE(std::string(c.name) + " op " + std::to_string(static_cast<int>(op)) + " at scale " +
                             std::to_string(k));
                BuiltSolid first = c.first(k);
                Model model = std::move(first.model);
                const std::vector<SolidKey> tools{operand_copied_in(model, c.second(k))};
                const auto revision = model.revision();
                auto result = boolean_solids(model, first.solid, tools, op, BooleanSettings{});
                if (op == BooleanOp::Cut) {
                    EXPECT_EQ(model.revision(), revision);
                    ASSERT_FALSE(result.has_value());
                    EXPECT_EQ(result.error().to_string(), "regularized Boolean result is empty");
                    continue;
                }
                ASSERT_TRUE(result.has_value()) << result.error().to_string();
                EXPECT_EQ(model.revision(), revision + 1);
                EXPECT_EQ(result->solid, first.solid);
                EXPECT_EQ(model.solids().get(tools[0]), nullptr);
                auto props = solid_mass_properties(Solid{&model, result->solid});
                ASSERT_TRUE(props.has_value());
                const double volume = c.volume * k * k * k;
                EXPECT_NEAR(props->amount, volume, 1e-9 * volume);
                EXPECT_TRUE(testing::check_shape(model));
            }
        }
    }
}

}  // namespace
}  // namespace equal_operands_test
}  // namespace tolm
