// Section edges of solid Booleans on curved faces: every result passes the
// shape check (each section pcurve on its edge's curve within a billionth of
// the result's size) and has its exact volume: plane cuts of a tilted
// cylinder, and two crossing cylinders at two scales.
#include <gtest/gtest.h>

#include <cmath>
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
namespace {

// The second solid copied into the first one's model, then `op` of the two.
double boolean_volume(BuiltSolid target, BuiltSolid tool, BooleanOp op, Model& model) {
    model = std::move(target.model);
    model.begin_transaction();
    const Solid solid{&tool.model, tool.solid};
    const Dart dart = copy_solid_into(model, solid, tool.model.solids().get(tool.solid)->outer_shell);
    const SolidKey tool_key = *model.solid_key_at_dart(dart);
    testing::commit_or_throw(model);
    const std::vector<SolidKey> tools{tool_key};
    auto result = boolean_solids(model, target.solid, tools, op, BooleanSettings{});
    if (!result) {
        ADD_FAILURE() << result.error().to_string() << " / " << result.error().diagnostic_text();
        return NAN;
    }
    auto props = solid_mass_properties(Solid{&model, result->solid});
    if (!props) {
        ADD_FAILURE() << "the result's volume cannot be measured";
        return NAN;
    }
    return props->amount;
}

// Radius r about z and radius q < r about x, both of length 4r and centred
// at the origin: their union's volume, the common part being
// 8 ∫ √(q² − x²) √(r² − x²) dx over [0, q] by the midpoint rule in x = q sin t.
double crossing_cylinders_fused(double r, double q) {
    const int n = 4000;
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = (i + 0.5) / n * kPi / 2;
        const double x = q * std::sin(t);
        total += (q * std::cos(t)) * (q * std::cos(t)) * std::sqrt(r * r - x * x);
    }
    return kPi * (r * r + q * q) * 4 * r - 8 * total * (kPi / 2) / n;
}

TEST(SectionEdges, CrossingCylindersFuseToTheirVolumeAtTwoScales) {
    // Before, the section loop's pcurves lay 1e-7 of the size off their edge
    // at radius 1, and at radius 100 the trace ran out of steps ("imprinting
    // the target and tools[0] on each other failed").
    for (const double s : {1.0, 100.0}) {
        SCOPED_TRACE(s);
        Model model;
        const double v = boolean_volume(testing::cylinder({0, 0, -2 * s}, {0, 0, 1}, s, 4 * s),
                                        testing::cylinder({-2 * s, 0, 0}, {1, 0, 0}, 0.5 * s, 4 * s),
                                        BooleanOp::Fuse, model);
        const double expected = crossing_cylinders_fused(s, 0.5 * s);
        EXPECT_NEAR(v, expected, 1e-9 * expected);
        EXPECT_TRUE(testing::check_shape(model));
    }
}

TEST(SectionEdges, ShortEllipseArcsOnATiltedCylinderPassTheShapeCheck) {
    // A thin cylinder leaves a block through three faces at a slant: each
    // face cuts it in an ellipse, of which short arcs near the ellipse's
    // start and end become edges. Their pcurves on the cylinder lay 3e-8 to
    // 5e-8 off (the fit's first and last spans), beyond the check's 1.6e-8.
    const double sizes[3] = {1.3787857175593117, 2.001701899638606, 1.5550275538629428};
    const Point corner{-0.41761567450358006, -0.5796476153993687, -1.1875322899809957};
    const Vector x{0.0, -0.9998554883336388, -0.01700007203221551};
    const Vector y{0.7678613841197163, -0.01089051861365769, 0.6405234510789427};
    const Point base{1.365955477114471, -0.5429497033985148, -0.8608873033207948};
    const double radius = 0.26185698214583647, height = 2.7353944306924256;
    const auto block = [&] { return testing::block(corner, sizes[0], sizes[1], sizes[2]); };
    const auto tilted = [&] {
        return testing::built(cylinder_in_new_model(Frame::from_xz(base, x, x.cross(y)), radius, height));
    };
    double volumes[3];
    for (const BooleanOp op : {BooleanOp::Fuse, BooleanOp::Intersect, BooleanOp::Cut}) {
        SCOPED_TRACE(static_cast<int>(op));
        Model model;
        volumes[static_cast<int>(op)] = boolean_volume(block(), tilted(), op, model);
        EXPECT_TRUE(testing::check_shape(model));
    }
    const double a = sizes[0] * sizes[1] * sizes[2], b = kPi * radius * radius * height;
    EXPECT_NEAR(volumes[0] + volumes[1], a + b, 1e-9 * (a + b));
    EXPECT_NEAR(volumes[2] + volumes[1], a, 1e-9 * a);
}

}  // namespace
}  // namespace tolm
