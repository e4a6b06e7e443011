// Equal cylinders whose axes cross: on each wall the two section ellipses
// are two rings that cross where the walls touch, four arcs between those
// points. Placed as rings, the second found no band to lie in ("imprint 0
// found no place on face"); the outermost ring goes first and the other arcs
// are chords of the piece below it.
//
// A sphere face whose sections run round its pole beside closed loops off
// the poles: a sphere centred in a block with its axis along a box axis, and
// a sphere less a polar cap and a side cap. One imprint of all the sections
// left the round ones unplaced ("Boolean face imprint failed"); in rounds,
// each operation gives its exact volume through the shape check, at every
// scale, and the cut of the centred sphere is its six caps, apart.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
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
namespace imprint_rounds_test {
namespace {

// The volume of a cap of height h on a sphere of radius r.
double cap(double r, double h) { return std::numbers::pi * h * h * (3 * r - h) / 3; }

struct RoundsOutcome {
    std::string refusal;
    double volume = 0.0;
};

RoundsOutcome rounds_outcome(BuiltSolid target, BuiltSolid tool, BooleanOp op) {
    Model model = std::move(target.model);
    model.begin_transaction();
    const Solid copied{&tool.model, tool.solid};
    const Dart dart = copy_solid_into(model, copied, tool.model.solids().get(tool.solid)->outer_shell);
    const std::vector<SolidKey> tools{*model.solid_key_at_dart(dart)};
    testing::commit_or_throw(model);
    auto result = boolean_solids(model, target.solid, tools, op, BooleanSettings{});
    if (!result) return {result.error().to_string(), 0.0};
    EXPECT_TRUE(testing::check_shape(model));
    auto props = solid_mass_properties(Solid{&model, result->solid});
    if (!props) throw std::runtime_error("result volume not measurable");
    return {"", props->amount};
}

TEST(ImprintRounds, SectionsRoundAPoleBesideClosedLoops) {
    const double r = 0.6, sphere = 4 * std::numbers::pi / 3 * r * r * r;
    struct Case {
        const char* name;
        Vector sphere_x, sphere_y;  // the sphere's frame; its poles lie along x × y
        Point block_corner;
        double bx, by, bz;
        double fuse, intersect;  // volumes at scale 1
        const char* cut_refusal;  // the cut leaves the caps apart
    };
    const double centred = sphere - 6 * cap(r, 0.1);
    // The block x ≥ 0, z ≤ 1 leaves out a cap 0.1 high round the pole and one beside it.
    const double two_caps = sphere - cap(r, 0.1) - cap(r, 0.1);
    const std::vector<Case> cases = {
        {"poles on the z faces", {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, 1, 1, 1, 1 + sphere - centred, centred,
         "regularized Boolean result has 6 disconnected solids"},
        {"poles on the x faces", {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 1, 1, 1, 1 + sphere - centred, centred,
         "regularized Boolean result has 6 disconnected solids"},
        {"a polar cap and a side cap", {1, 0, 0}, {0, 1, 0}, {0, -1.5, -2}, 3, 4, 3, 36 + 2 * cap(r, 0.1), two_caps,
         "regularized Boolean result has 2 disconnected solids"},
    };
    for (const Case& c : cases)
        for (double k : {1e-3, 1.0, 1e4})
            for (BooleanOp op : {BooleanOp::Fuse, BooleanOp::Cut, BooleanOp::Intersect}) {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(k) + " op " +
                             std::to_string(static_cast<int>(op)));
                const Frame centre = Frame::new_({0.5 * k, 0.5 * k, 0.5 * k}, c.sphere_x, c.sphere_y);
                auto ball = sphere_in_new_model(centre, r * k);
                ASSERT_TRUE(ball.has_value());
                BuiltSolid block = testing::block({c.block_corner.x * k, c.block_corner.y * k, c.block_corner.z * k},
                                                  c.bx * k, c.by * k, c.bz * k);
                const RoundsOutcome o = rounds_outcome(std::move(*ball), std::move(block), op);
                const double k3 = k * k * k;
                if (op == BooleanOp::Cut) {
                    EXPECT_EQ(o.refusal, c.cut_refusal);
                    continue;
                }
                ASSERT_EQ(o.refusal, "");
                const double expected = (op == BooleanOp::Fuse ? c.fuse : c.intersect) * k3;
                EXPECT_NEAR(o.volume, expected, 1e-9 * expected);
            }
}


TEST(ImprintRounds, EqualCylindersWhoseAxesCross) {
    constexpr double pi = std::numbers::pi;
    // Radius 1, length 6, centred on the origin, the axis in the xy plane at
    // the angle from x.
    const auto along = [](double angle, double k) {
        const double c = std::cos(angle), s = std::sin(angle);
        return cylinder_in_new_model(Frame::new_({-3 * c * k, -3 * s * k, 0}, {0, 0, 1}, {s, -c, 0}), k, 6 * k);
    };
    const double wall = 6 * pi;
    for (const double angle : {pi / 2, pi / 3})
        for (double k : {1e-3, 1.0, 1e4})
            for (BooleanOp op : {BooleanOp::Fuse, BooleanOp::Cut, BooleanOp::Intersect}) {
                SCOPED_TRACE("at " + std::to_string(angle) + " apart, scale " + std::to_string(k) + " op " +
                             std::to_string(static_cast<int>(op)));
                auto first = along(0.0, k), second = along(angle, k);
                ASSERT_TRUE(first.has_value() && second.has_value());
                const RoundsOutcome o = rounds_outcome(std::move(*first), std::move(*second), op);
                if (op == BooleanOp::Cut) {
                    // The cut leaves the first cylinder's two ends apart.
                    EXPECT_EQ(o.refusal, "regularized Boolean result has 2 disconnected solids");
                    continue;
                }
                ASSERT_EQ(o.refusal, "");
                // The Steinmetz solid of axes θ apart: 16 r³ / (3 sin θ).
                const double common = 16.0 / (3.0 * std::sin(angle));
                const double expected = (op == BooleanOp::Fuse ? 2 * wall - common : common) * k * k * k;
                EXPECT_NEAR(o.volume, expected, 1e-7 * expected);
            }
}

}  // namespace
}  // namespace imprint_rounds_test
}  // namespace tolm
