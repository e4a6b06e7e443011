// The entity measures of measure/properties.h: each kind of entity reaches its
// integral, a one-face sheet measures as its face, edges without ends are
// refused, and geometry at the ends of the double range ends in a result or
// an error.
#include "tolm/measure/properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "measure/measure_fixtures.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/modeling/closed_solids.h"
#include "tolm/model/json/model_json.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

TEST(EntityProperties, MeasureEachKind) {
    const testing::RegisteredPolyhedron cube = testing::measured_cube(1.0);
    const auto edge = edge_properties(cube.model, cube.edges.at({0, 1}));
    ASSERT_TRUE(edge.has_value());
    EXPECT_NEAR(edge->amount, 1.0, 1e-12);
    EXPECT_NEAR(edge->centroid.distance_to(Point{0.5, 0, 0}), 0.0, 1e-12);

    const auto profile = profile_properties(cube.model, cube.profiles[0]);
    ASSERT_TRUE(profile.has_value());
    EXPECT_NEAR(profile->amount, 4.0, 1e-12);
    EXPECT_NEAR(profile->centroid.distance_to(Point{0.5, 0.5, 0}), 0.0, 1e-12);

    const auto solid = solid_properties(cube.model, cube.solid);
    ASSERT_TRUE(solid.has_value());
    EXPECT_NEAR(solid->amount, 1.0, 1e-12);

    const auto sheet = sheet_properties(cube.model, cube.sheet);
    ASSERT_TRUE(sheet.has_value());
    EXPECT_NEAR(sheet->amount, 6.0, 1e-12);

    // A one-face sheet measures as its face.
    const testing::RegisteredPolyhedron square = testing::planar_square();
    const auto face = face_properties(square.model, square.face_keys[0]);
    const auto one_face = sheet_properties(square.model, square.sheet);
    ASSERT_TRUE(face.has_value() && one_face.has_value());
    EXPECT_NEAR(face->amount, 1.0, 1e-12);
    EXPECT_NEAR(one_face->amount, face->amount, 1e-12);
    EXPECT_NEAR(one_face->centroid.distance_to(face->centroid), 0.0, 1e-12);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(one_face->inertia[i], face->inertia[i], 1e-12) << i;
}

TEST(EntityProperties, RefuseEdgesWithoutEnds) {
    // A line edge with no vertex runs over the whole line.
    GMap map;
    const Dart a = map.add_dart(), b = map.add_dart();
    ASSERT_TRUE(map.link(Dim::Zero, a, b).has_value());
    Model model = testing::model_with_map(std::move(map));
    model.begin_transaction();
    const EdgeKey edge = model.add_edge({a, testing::line_between({0, 0, 0}, {1, 0, 0}), {}}, Lineage::fresh());
    const ProfileKey profile = model.add_profile(a, Lineage::fresh());
    testing::must_commit(model);
    const MeasureError unbounded = MeasureError::UnboundedEdgeInterval{edge};
    EXPECT_EQ(edge_properties(model, edge).error(), unbounded);
    EXPECT_EQ(profile_properties(model, profile).error(), unbounded);
    EXPECT_EQ(unbounded.message(), "edge " + edge.describe() + " has an unbounded parameter interval");
}

// A measured solid, whatever fixture it came from.
struct ExtremeSolid {
    Model model;
    SheetKey sheet;
    SolidKey solid;
};

template <typename Fixture>
ExtremeSolid extreme_solid_of(Fixture fixture) {
    return {std::move(fixture.model), fixture.sheet, fixture.solid};
}

// Finite geometry at the ends of the double range, as a loaded model may hold
// it: every measure ends with a result that keeps its promises or with a
// measuring error, never a fault.
TEST(EntityProperties, ExtremeFiniteGeometryGivesAResultOrAnError) {
    const struct {
        const char* name;
        std::function<ExtremeSolid()> build;
    } cases[] = {
        {"huge cube", [] { return extreme_solid_of(testing::measured_cube(1e150)); }},
        {"flat box", [] { return extreme_solid_of(testing::measured_box(1e150, 1e-5, 1)); }},
        {"far cube",
         [] { return extreme_solid_of(testing::measured_box(1, 1, 1, Rigid::translation_by({1e15, 0, 0}))); }},
        {"huge sphere", [] { return extreme_solid_of(testing::sphere_solid(1e300)); }},
        {"tiny sphere", [] { return extreme_solid_of(testing::sphere_solid(1e-300)); }},
        {"thin torus", [] { return extreme_solid_of(testing::torus_solid(1e300, 1e-300)); }},
        {"needle cylinder", [] { return extreme_solid_of(testing::cylinder_solid(1e-300, 1e300)); }},
    };
    // Doubles cannot carry some of these (a volume of 1e450, a radius of
    // 1e-300 beside 1e300): the shape check may find them wanting.
    const testing::BrokenOnPurpose beyond_doubles(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ExtremeSolid solid = c.build();
        const auto check = [](const MeasureResult<MeasuredProperties>& measured) {
            if (!measured) {
                EXPECT_FALSE(measured.error().message().empty());
                return;
            }
            EXPECT_GT(measured->amount, 0.0);
            EXPECT_TRUE(std::isfinite(measured->amount));
            EXPECT_TRUE(std::isfinite(measured->centroid.x) && std::isfinite(measured->centroid.y) &&
                        std::isfinite(measured->centroid.z));
            for (double entry : measured->inertia) EXPECT_TRUE(std::isfinite(entry));
        };
        EXPECT_NO_THROW(check(solid_properties(solid.model, solid.solid)));
        EXPECT_NO_THROW(check(sheet_properties(solid.model, solid.sheet)));
        EXPECT_NO_THROW((void)validate_solid(solid.model, solid.solid));
    }
}

// Solids far from the origin measure as they do at it: integrated about the
// centre of their own box, their points no longer carry the rounding of their
// distance, 0.125 at 1e15 beside a unit box.
TEST(EntityProperties, FarFromTheOriginMeasuresAsAtTheOrigin) {
    const struct {
        const char* name;
        Vector offset;
    } cases[] = {{"at the origin", {0, 0, 0}}, {"at 1e8", {1e8, -1e8, 1e8}}, {"at 1e15", {1e15, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::RegisteredPolyhedron box = testing::measured_box(1, 2, 3, Rigid::translation_by(c.offset));
        const auto measured = solid_properties(box.model, box.solid);
        ASSERT_TRUE(measured.has_value()) << measured.error().message();
        EXPECT_NEAR(measured->amount, 6.0, 6e-9);
        // Ixx of a 1 × 2 × 3 box: 6 (2² + 3²) / 12.
        EXPECT_NEAR(measured->inertia[0], 6.5, 6.5e-9);
        const Point centre = Point{0.5, 1, 1.5} + c.offset;
        EXPECT_LE(measured->centroid.distance_to(centre), 1e-9 + 4e-16 * c.offset.length());

        // The builder keeps a sphere within 2^24 radii of the origin.
        auto sphere = sphere_in_new_model(*Frame::try_new(Point{} + c.offset * 1e-8, {1, 0, 0}, {0, 0, 1}), 2.0);
        ASSERT_TRUE(sphere.has_value());
        const auto ball = solid_properties(sphere->model, sphere->solid);
        ASSERT_TRUE(ball.has_value()) << ball.error().message();
        EXPECT_NEAR(ball->amount, 32.0 * kPi / 3.0, 1e-9 * 32.0 * kPi / 3.0);
        EXPECT_NEAR(ball->inertia[8], 256.0 * kPi / 15.0, 1e-9 * 256.0 * kPi / 15.0);
    }
}

// Measures doubles cannot carry are refused with the text that says so, not
// as a degenerate measure or a misoriented shell.
TEST(EntityProperties, MeasuresOutOfTheRangeOfDoublesAreRefused) {
    const struct {
        const char* name;
        double radius;
        MeasureError error;
    } cases[] = {
        {"a ball too small for its volume", 1e-150, MeasureError::OutOfRange{false, false}},
        {"a ball too small for its inertia", 1e-100, MeasureError::OutOfRange{true, false}},
        {"a ball too large for its inertia", 1e100, MeasureError::OutOfRange{true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::ScaffoldSolid ball = testing::sphere_solid(c.radius);
        const auto measured = solid_properties(ball.model, ball.solid);
        ASSERT_FALSE(measured.has_value());
        EXPECT_EQ(measured.error(), c.error);
    }
}

// The spans of the real numbers of a model text (those with a point or an
// exponent): the coordinates, radii, weights, knots and intervals.
std::vector<std::pair<std::size_t, std::size_t>> real_numbers_in(const std::string& text) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    auto in_number = [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; };
    for (std::size_t i = 0; i < text.size();) {
        if (!in_number(text[i]) || text[i] == 'e' || text[i] == 'E' || (i > 0 && text[i - 1] == '"')) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && in_number(text[j])) ++j;
        if (text.substr(i, j - i).find_first_of(".eE") != std::string::npos) spans.emplace_back(i, j);
        i = j;
    }
    return spans;
}

// Every real number of a stored cylinder (planes, a cylinder, circles, lines
// and a seam) set, one at a time, to a value at the ends of the double range:
// whatever the loader accepts is measured (each entity of every kind, the
// solid validated) with no fault.
TEST(EntityProperties, LoadedModelsWithExtremeNumbersGiveAResultOrAnError) {
    const auto cylinder = cylinder_in_new_model(Frame::world(), 1.0, 2.0);
    ASSERT_TRUE(cylinder.has_value());
    const auto text = serialize_model(cylinder->model);
    ASSERT_TRUE(text.has_value());
    std::size_t loaded = 0;
    for (const auto& [a, b] : real_numbers_in(*text)) {
        for (const char* extreme : {"1e300", "1e-300", "-1e15"}) {
            std::string mutant = *text;
            mutant.replace(a, b - a, extreme);
            const auto model = deserialize_model(mutant);
            if (!model) continue;
            ++loaded;
            SCOPED_TRACE(mutant.substr(a > 40 ? a - 40 : 0, 80));
            EXPECT_NO_THROW({
                for (const auto& [key, record] : model->edges()) (void)edge_properties(*model, key);
                for (const auto& [key, record] : model->profiles()) (void)profile_properties(*model, key);
                for (const auto& [key, record] : model->faces()) (void)face_properties(*model, key);
                for (const auto& [key, record] : model->sheets()) (void)sheet_properties(*model, key);
                for (const auto& [key, record] : model->solids()) {
                    (void)solid_properties(*model, key);
                    (void)validate_solid(*model, key);
                }
            });
        }
    }
    EXPECT_GT(loaded, 0u);
}

}  // namespace
}  // namespace tolm
