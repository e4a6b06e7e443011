// Upright cylinders whose end caps lie in the same two planes: their walls
// meet along lines running from one cap's plane to the other, so each wall
// band is cut by lines from its bottom circle to its top circle. No chain of
// those lines comes back to the loop it left, and the band was refused
// (an imprint left unplaced); the first line now joins the band's two loops
// into one, which the next line splits.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "builders/boolean/contact_fixtures.h"
#include "builders/boolean/contact_stage.h"
#include "shape_check.h"
#include "tolm/builders/boolean/solid/driver.h"
#include "tolm/measure/mass.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace {

// The area common to discs of radii r and s whose centres are d apart.
double lens_area(double r, double s, double d) {
    const double a = r * r * std::acos((d * d + r * r - s * s) / (2 * d * r));
    const double b = s * s * std::acos((d * d + s * s - r * r) / (2 * d * s));
    const double c = 0.5 * std::sqrt((-d + r + s) * (d + r - s) * (d - r + s) * (d + r + s));
    return a + b - c;
}

struct Outcome {
    double volume = 0.0;
    std::size_t faces = 0;
};

Outcome boolean_outcome(BuiltSolid a, BuiltSolid b, BooleanOp op) {
    Model model = std::move(a.model);
    model.begin_transaction();
    const Solid copied{&b.model, b.solid};
    const Dart dart = copy_solid_into(model, copied, b.model.solids().get(b.solid)->outer_shell);
    const std::vector<SolidKey> tools{*model.solid_key_at_dart(dart)};
    testing::commit_or_throw(model);
    auto result = boolean_solids(model, a.solid, tools, op, BooleanSettings{});
    if (!result) throw std::runtime_error(result.error().diagnostic_text());
    EXPECT_TRUE(testing::check_shape(model));
    auto props = solid_mass_properties(Solid{&model, result->solid});
    if (!props) throw std::runtime_error("no mass properties");
    const Solid solid{&model, result->solid};
    return {props->amount, solid.faces().size()};
}

TEST(CoplanarCaps, OverlappingCylindersOfOneHeightFuseCutAndIntersect) {
    struct Case {
        double ra, rb;
    };
    for (const Case c : {Case{0.3, 0.3}, Case{0.3, 0.25}}) {
        for (const double k : {1e-3, 1.0, 1e4}) {
            SCOPED_TRACE(std::to_string(c.rb) + " at " + std::to_string(k));
            const double h = 3 * k, d = 0.3 * k, ra = c.ra * k, rb = c.rb * k;
            const auto pair = [&] {
                return std::make_pair(testing::cylinder({0.5 * k, 1 * k, -1 * k}, {0, 0, 1}, ra, h),
                                      testing::cylinder({0.8 * k, 1 * k, -1 * k}, {0, 0, 1}, rb, h));
            };
            const double va = std::numbers::pi * ra * ra * h, vb = std::numbers::pi * rb * rb * h;
            const double common = lens_area(ra, rb, d) * h;
            struct Expected {
                BooleanOp op;
                double volume;
                std::size_t faces;
            };
            for (const Expected e : {Expected{BooleanOp::Fuse, va + vb - common, 4},
                                     Expected{BooleanOp::Cut, va - common, 4},
                                     Expected{BooleanOp::Intersect, common, 4}}) {
                SCOPED_TRACE(static_cast<int>(e.op));
                auto [a, b] = pair();
                const Outcome got = boolean_outcome(std::move(a), std::move(b), e.op);
                EXPECT_NEAR(got.volume, e.volume, 1e-9 * (va + vb));
                EXPECT_EQ(got.faces, e.faces);
            }
        }
    }
}

}  // namespace
}  // namespace tolm
