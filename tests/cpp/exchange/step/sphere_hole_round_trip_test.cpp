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
#include "shape_check.h"
#include "tolm/builders/boolean/driver.h"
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
    Model model = std::move(a.model);
    model.begin_transaction();
    const Solid tool{&b.model, b.solid};
    const Dart dart = copy_solid_into(model, tool, b.model.solids().get(b.solid)->outer_shell);
    const SolidKey tool_key = *model.solid_key_at_dart(dart);
    testing::commit_or_throw(model);
    const std::vector<SolidKey> tools{tool_key};
    auto result = boolean_solids(model, a.solid, tools, op, BooleanSettings{});
    if (!result) throw std::runtime_error(result.error().to_string());
    return {std::move(model), result->solid};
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
            auto text = write_part21(*document);
            ASSERT_TRUE(text.has_value());
            auto read = import_step_text(*text, true);
            ASSERT_TRUE(read.has_value()) << std::get<StepError>(read.error()).message();
            ASSERT_EQ(read->solids.size(), 1u);
            // A hole winding against the face's sense is no sense mismatch.
            for (const std::string& line : read->skipped) EXPECT_EQ(line.find("SenseMismatch"), std::string::npos) << line;
            const SolidHandle& back = read->solids.front();
            const Model& read_model = back.model.model();
            EXPECT_TRUE(testing::check_shape(read_model));
            const auto valid = validate_solid(read_model, back.key);
            EXPECT_TRUE(valid.has_value()) << valid.error().diagnostic_text();
            auto properties = solid_properties(read_model, back.key);
            ASSERT_TRUE(properties.has_value());
            EXPECT_NEAR(properties->amount, volume, 1e-9 * volume);
        }
    }
}

}  // namespace
}  // namespace sphere_hole_round_trip_test
}  // namespace tolm
