// Ring cuts across the side of a cylinder solid whose circles own their
// vertex cells (no vertex records): the labelling found built before the cut
// is carried through it and must be the one a build over the cut map gives.
#include <gtest/gtest.h>

#include <vector>

#include "builders/imprint/imprint_fixtures.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/model/dart_index.h"
#include "tolm/model/sheet.h"
#include "tolm/modeling/closed_solids.h"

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

// Latitudes cut into a sphere solid one imprint call at a time, as the pairs of
// a Boolean cut them: the first caps the closed face, which gives up its own
// cells, and each later one falls on the part whose (u, v) bounds hold it, a
// cap reaching its pole. Between the calls, before any commit, the solid's
// and the sheets' walks from their darts list every face there is.
TEST(RingCuts, CutASphereSolidCallByCallWhileItsShellWalksListItsFaces) {
    struct Case {
        const char* name;
        std::vector<double> latitudes;  // one call each
    };
    const Case cases[] = {
        {"one latitude", {0.3}},
        {"a latitude, then one on the upper cap", {0.3, 0.8}},
        {"a latitude, then one on the lower cap", {0.3, -0.6}},
        {"a latitude, then one on each cap", {-0.2, 1.1, -1.0}},
        {"latitudes ever nearer the pole", {0.3, 0.8, 1.2, 1.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = sphere_in_new_model(Frame::world(), 1.0);
        ASSERT_TRUE(built.has_value());
        Model& model = built->model;
        model.begin_transaction();
        for (std::size_t call = 0; call < c.latitudes.size(); ++call) {
            const double v = c.latitudes[call];
            SCOPED_TRACE(v);
            std::vector<FaceKey> holding;
            for (const auto& [key, face] : model.faces()) {
                const auto bounds = face_uv_bounds(Face{&model, key, false});
                ASSERT_TRUE(bounds.has_value());
                if ((*bounds)[2] < v && v < (*bounds)[3]) holding.push_back(key);
            }
            ASSERT_EQ(holding.size(), 1u);
            const std::vector<Imprint> imprints = {testing::sphere_latitude(v)};
            auto placed = imprint_face(model, holding.front(), imprints);
            ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
            ASSERT_EQ(placed->size(), 1u);
            const std::size_t faces = call + 2;
            EXPECT_EQ(model.faces().size(), faces);
            EXPECT_EQ(Sheet::faces(model, model.solids().get(built->solid)->outer_shell).size(), faces);
            for (const auto& [key, sheet] : model.sheets()) EXPECT_EQ(Sheet::faces(model, sheet.root).size(), faces);
        }
        auto committed = model.commit();
        ASSERT_TRUE(committed.has_value()) << committed.error().diagnostic_text();
        testing::check_shape(model);
        std::vector<FaceKey> all;
        for (const auto& [key, face] : model.faces()) all.push_back(key);
        EXPECT_NEAR(testing::faces_area(model, all), 4 * kPi, 1e-9);
    }
}

}  // namespace
}  // namespace tolm
