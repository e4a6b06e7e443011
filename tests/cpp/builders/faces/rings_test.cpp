// Ring cuts across the side of a cylinder solid whose circles own their
// vertex cells (no vertex records): the labelling found built before the cut
// is carried through it and must be the one a build over the cut map gives.
#include <gtest/gtest.h>

#include <vector>

#include "builders/faces/imprint_fixtures.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/model/dart_index.h"

namespace tolm {
namespace {

FaceKey side_face(const Model& model) {
    for (const auto& [key, face] : model.faces())
        if (face.surface.is<Cylinder>()) return key;
    return FaceKey::null();
}

TEST(RingCuts, CarryTheLabellingAcrossACylinderSide) {
    struct Case {
        const char* name;
        std::vector<std::vector<double>> calls;  // ring heights, one list per imprint call
    };
    const Case cases[] = {
        {"one ring", {{1.0}}},
        {"two rings in one call", {{0.5, 1.5}}},
        {"two rings in one call, upper first", {{1.5, 0.5}}},
        {"three rings in one call", {{0.5, 1.0, 1.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = cylinder_in_new_model(Frame::world(), 1.0, 2.0);
        ASSERT_TRUE(built.has_value());
        Model& model = built->model;
        model.begin_transaction();
        for (const std::vector<double>& heights : c.calls) {
            // Each call finds the caches built, as a boolean's reader leaves them.
            ASSERT_NE(model.try_labelling(), nullptr);
            (void)model.dart_index();
            std::vector<Imprint> imprints;
            for (double v : heights) imprints.push_back(testing::cylinder_ring(v));
            const FaceKey face = side_face(model);
            auto placed = imprint_face(model, face, imprints);
            ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
            ASSERT_TRUE(model.topology().validate().has_value());
            EXPECT_TRUE(model.labelling_is_built());
            testing::expect_labelling_as_built(model);
        }
        auto committed = model.commit();
        ASSERT_TRUE(committed.has_value()) << committed.error().diagnostic_text();
        testing::check_shape(model);
        EXPECT_EQ(model.faces().size(), 3 + c.calls.front().size());
    }
}

}  // namespace
}  // namespace tolm
