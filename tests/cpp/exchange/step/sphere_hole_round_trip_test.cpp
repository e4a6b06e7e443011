// A sphere with a block's corner poking out of it: after the fuse or the cut
// the sphere's face is the whole sphere less a patch that holds neither pole,
// a face whose only loop is a hole. The file gives it as one plain bound that
// winds against the face's sense; read back, the face must be the sphere less
// the patch, not the patch, so the solid keeps its volume.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "builders/boolean/contact_fixtures.h"
#include "exchange/step/read_back.h"
#include "shape_check.h"
#include "tolm/builders/boolean/solid/driver.h"
#include "tolm/exchange/step/export/faces.h"
#include "tolm/exchange/step/file/write.h"
#include "tolm/exchange/step/import/solids.h"
#include "tolm/measure/properties.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"

namespace tolm {
namespace sphere_hole_round_trip_test {
namespace {

// The unit sphere about the origin and a block over x, y in [0.5, 2] and z in
// [-0.3, 0.3], scaled by k and combined by the Boolean. The block meets the
// sphere in a four-sided patch about u = 45° on the equator.
std::pair<Model, SolidKey> sphere_and_block(double k, BooleanOp op) {
    BuiltSolid a = testing::sphere({0, 0, 0}, k);
    BuiltSolid b = testing::block(Point{0.5 * k, 0.5 * k, -0.3 * k}, 1.5 * k, 1.5 * k, 0.6 * k);
    return testing::boolean_of(std::move(a), std::move(b), op);
}

TEST(StepSphereHoleRoundTrip, ASphereLessAPatchReadsBackWithItsVolume) {
    const std::pair<const char*, BooleanOp> cases[] = {{"fuse", BooleanOp::Fuse}, {"cut", BooleanOp::Cut}};
    for (const double k : {1e-3, 1.0, 1e4}) {
        for (const auto& [name, op] : cases) {
            SCOPED_TRACE(std::string(name) + " at scale " + std::to_string(k));
            auto [model, solid] = sphere_and_block(k, op);
            auto ours = solid_properties(model, solid);
            ASSERT_TRUE(ours.has_value());
            const double volume = ours->amount;

            auto document = build_step_document(model, solid, StepWriteOptions::default_());
            ASSERT_TRUE(document.has_value()) << document.error().message();
            auto read = step_read_back::one_solid(*document);
            ASSERT_TRUE(read.has_value());
            // A hole winding against the face's sense is no sense mismatch.
            for (const std::string& line : read->skipped) EXPECT_EQ(line.find("SenseMismatch"), std::string::npos) << line;
            step_read_back::expect_sound_solid(read->solids.front(), volume, 1e-9);
        }
    }
}

}  // namespace
}  // namespace sphere_hole_round_trip_test
}  // namespace tolm
