// A block turned 45 degrees resting its edge on another block's top: the
// contact is a segment along the turned block's edge that ends inside the
// top face. Imprinted, it was a cut ending inside the face and the pair was
// refused ("Boolean face imprint failed"); the face now stays whole, the cut
// and intersection are those of solids that only touch, and the fuse is two
// solids, refused as such. Far from the origin, the contact stage may also
// leave the segment on a face of the turned block, along that face's own
// edge; that imprint is left out too. At three scales, turned and moved.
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

namespace tolm {
namespace edge_on_face_test {
namespace {

SolidKey tool_copied_in(Model& model, BuiltSolid b) {
    model.begin_transaction();
    const Solid solid{&b.model, b.solid};
    const Dart dart = copy_solid_into(model, solid, b.model.solids().get(b.solid)->outer_shell);
    const SolidKey key = *model.solid_key_at_dart(dart);
    testing::commit_or_throw(model);
    return key;
}

// A fixed turn (about the axis (1, 2, 3)) and shift, applied to every frame.
struct Placement {
    double k = 1.0;
    bool moved = false;

    Vector turn(Vector v) const {
        if (!moved) return v;
        const Vector axis = Vector{1, 2, 3} / std::sqrt(14.0);
        const double a = 0.9, c = std::cos(a), s = std::sin(a);
        return v * c + axis.cross(v) * s + axis * (axis.dot(v) * (1 - c));
    }
    Point place(Point p) const {
        const Vector v = turn(Vector{p.x, p.y, p.z} * k);
        const Vector shift = moved ? Vector{3.5, -2.25, 4.75} : Vector{0, 0, 0};
        return {v.x + shift.x, v.y + shift.y, v.z + shift.z};
    }
    BuiltSolid block(Point corner, Vector x, Vector z, double a, double b, double c) const {
        return testing::built(block_in_new_model(Frame::from_xz(place(corner), turn(x), turn(z)), a * k, b * k, c * k));
    }
};

TEST(EdgeOnFace, ABlockRestingItsEdgeOnAnotherBlocksTop) {
    const double r = std::sqrt(0.5);
    struct Case {
        const char* name;
        bool swapped;  // the turned block is the target
        BooleanOp op;
        double volume;  // at scale 1; 0 for a refusal
        const char* refusal;
    };
    const Case cases[] = {
        {"cut", false, BooleanOp::Cut, 8, nullptr},
        {"cut, swapped", true, BooleanOp::Cut, 1, nullptr},
        {"fuse", false, BooleanOp::Fuse, 0, "regularized Boolean result has 2 disconnected solids"},
        {"intersect", false, BooleanOp::Intersect, 0, "regularized Boolean result is empty"},
        {"intersect, swapped", true, BooleanOp::Intersect, 0, "regularized Boolean result is empty"},
    };
    for (const double k : {1e-3, 1.0, 1e4}) {
        for (const bool moved : {false, true}) {
            const Placement at{k, moved};
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(k) + (moved ? ", moved" : ""));
                BuiltSolid base = at.block({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 2, 2, 2);
                BuiltSolid turned = at.block({0.7, 0.5, 2}, {r, 0, r}, {-r, 0, r}, 1, 1, 1);
                BuiltSolid target = c.swapped ? std::move(turned) : std::move(base);
                BuiltSolid tool = c.swapped ? std::move(base) : std::move(turned);
                Model model = std::move(target.model);
                const std::vector<SolidKey> tools{tool_copied_in(model, std::move(tool))};
                auto result = boolean_solids(model, target.solid, tools, c.op, BooleanSettings{});
                if (c.refusal != nullptr) {
                    ASSERT_FALSE(result.has_value());
                    EXPECT_EQ(result.error().to_string(), c.refusal);
                    continue;
                }
                ASSERT_TRUE(result.has_value()) << result.error().to_string();
                // No face of the target was cut: the contact leaves it whole.
                for (const auto& [face, pieces] : result->target_plan.faces) EXPECT_EQ(pieces.size(), 1u);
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
}  // namespace edge_on_face_test
}  // namespace tolm
