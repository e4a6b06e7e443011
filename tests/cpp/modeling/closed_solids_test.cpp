/*
 * Checks that a whole sphere or torus can be built as a solid of one face in a model of its own.
 * Accepted builds go through one helper, which reads the same result through the topology's cell
 * counts, the model's keyed collections and the Solid view. Refusals come from tables that pair
 * sizes and a centre with the exact error text, so a change of wording or of the order of checks
 * shows up as a failed row. Further tests build at extreme sizes and read the texts of errors made
 * by hand.
 */
#include "tolm/modeling/closed_solids.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "model/fixtures.h"
#include "special_values.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace {

// Expects a solid whose single face has no edges or vertices in the model, although the topology
// below it still has cells of those dimensions. The counts run from dimension 0 to 3: the sphere's
// {2, 1, 1, 1} gives 2 - 1 + 1 = 2 and the torus's {1, 2, 1, 1} gives 1 - 2 + 1 = 0, the Euler
// characteristics of the two surfaces.
void expect_one_face_solid(const BuiltSolid& built, testing::CellCounts cells) {
    const Model& model = built.model;
    EXPECT_EQ(model.revision(), 1u);
    testing::expect_valid_model(model, cells);
    EXPECT_EQ(model.faces().size(), 1u);
    EXPECT_EQ(model.edges().size(), 0u);
    EXPECT_EQ(model.vertices().size(), 0u);
    EXPECT_EQ(model.sheets().size(), 1u);
    // The view has to agree with the collections: scaffold cells must not surface as edges or
    // vertices of the solid.
    const Solid solid{&model, built.solid};
    EXPECT_EQ(solid.shells().size(), 1u);
    EXPECT_EQ(solid.faces().size(), 1u);
    EXPECT_TRUE(solid.edges().empty());
    EXPECT_TRUE(solid.vertices().empty());
    const FaceAttr& face = model.faces().begin().operator*().second;
    // A face without edges has no loop to start from, so its boundary is of the closed kind and
    // names a dart instead. The solid's outer shell is expected at the same dart 0, so numbering
    // the darts differently would fail both lines.
    EXPECT_EQ(face.boundary, FaceBoundary{FaceBoundary::Closed{Dart(0)}});
    EXPECT_EQ(model.solids().get(built.solid)->outer_shell, Dart(0));
}

TEST(SphereInNewModel, OneFaceOnScaffoldCells) {
    // The origin is off zero and the axes are turned from the world's, so a build that dropped
    // either would fail the frame comparison below.
    const Frame frame = *Frame::try_new({1, 2, 3}, {0, 1, 0}, {0, 0, 1});
    auto built = sphere_in_new_model(frame, 2);
    ASSERT_TRUE(built.has_value()) << built.error().to_string();
    expect_one_face_solid(*built, {2, 1, 1, 1});
    const Sphere* sphere = built->model.faces().begin().operator*().second.surface.get_if<Sphere>();
    ASSERT_NE(sphere, nullptr);
    // Compared without a tolerance: the surface must hold the frame and radius exactly as they
    // were passed in.
    EXPECT_EQ(sphere->frame, frame);
    EXPECT_EQ(sphere->radius, 2.0);
}

TEST(TorusInNewModel, OneFaceOnScaffoldCells) {
    auto built = torus_in_new_model(Frame::world(), 3, 1);
    ASSERT_TRUE(built.has_value()) << built.error().to_string();
    expect_one_face_solid(*built, {1, 2, 1, 1});
    const Torus* torus = built->model.faces().begin().operator*().second.surface.get_if<Torus>();
    ASSERT_NE(torus, nullptr);
    // The two radii differ, so storing them the wrong way round would be noticed.
    EXPECT_EQ(torus->major_radius, 3.0);
    EXPECT_EQ(torus->minor_radius, 1.0);
}

// 5e-324 in the plain form of messages.
const std::string kPlainSmallestSubnormal = "0." + std::string(323, '0') + "5";
// Follows the printed radius in the sphere's text and in the torus's, which word this refusal
// alike.
const std::string kUncarriedRadius = " is subnormal: doubles cannot carry it to their precision";

// One refused build. A sphere reads only first, as its radius; a torus takes first as the major
// and second as the minor radius. The message is a string of its own because some rows join it
// from pieces at run time.
struct ClosedSolidRefusal {
    std::string name;
    double first, second;
    Point origin;
    std::string message;
};

TEST(ClosedSolidsInNewModel, RefusalsAndTheirTexts) {
    const Point o{0, 0, 0};
    // The volume rows follow from 4/3 π r³: radius 1e-110 gives about 4e-330, under the smallest
    // normal double near 2.2e-308, and 1e103 gives about 4e309, over the largest near 1.8e308. In
    // the last row 1e15 × 2^-24 is about 6e7, far more than the radius 1.
    const ClosedSolidRefusal spheres[] = {
        {"negative", -2, 0, o, "sphere radius must be positive and finite, got -2"},
        {"zero", 0, 0, o, "sphere radius must be positive and finite, got 0"},
        {"negative zero", -0.0, 0, o, "sphere radius must be positive and finite, got -0"},
        {"NaN", kNaN, 0, o, "sphere radius must be positive and finite, got NaN"},
        {"infinite", kInf, 0, o, "sphere radius must be positive and finite, got inf"},
        {"centre", 1, 0, {kNaN, 0, 0}, "point [NaN, 0.0, 0.0] is not finite"},
        // Sizes doubles cannot carry: a subnormal radius keeps a few bits, and
        // a volume out of the normal range could be neither measured nor
        // checked for its orientation.
        {"subnormal", 5e-324, 0, o, "sphere radius " + kPlainSmallestSubnormal + kUncarriedRadius},
        {"volume below the normal range", 1e-110, 0, o, "sphere volume is below the smallest normal double: doubles cannot carry it"},
        {"volume beyond the largest double", 1e103, 0, o, "sphere volume is above the largest double: doubles cannot carry it"},
        // At 1e15 a unit sphere's poles round by 0.125.
        {"far from the origin", 1, 0, {0, 1e15, 0},
         "sphere radius 1 is below 2^-24 of its distance 1000000000000000 from the origin: doubles cannot carry it "
         "there"},
    };
    for (const ClosedSolidRefusal& c : spheres) {
        SCOPED_TRACE("sphere " + c.name);
        // Only the origin changes, so the axes stay valid and a refusal can come only from the
        // centre or the sizes.
        Frame frame = Frame::world();
        frame.origin = c.origin;
        auto built = sphere_in_new_model(frame, c.first);
        ASSERT_FALSE(built.has_value());
        EXPECT_EQ(built.error().to_string(), c.message);
    }
    // The rows also fix which check speaks first. A minor radius of 5e-324 beside a major radius
    // of 1 is refused for the ratio, not for being subnormal; 1e-323 beside 2e-323 has a ratio of
    // one half, passes that check and is refused for its major radius. For the small volume, 2π² ×
    // 1e-100 × 1e-210 is about 2e-309, below the normal range, while the ratio 1e-5 is well above
    // 2^-24.
    const ClosedSolidRefusal tori[] = {
        {"equal radii", 1, 1, o, "minor radius 1 must be positive and smaller than major radius 1"},
        {"zero minor", 2, 0, o, "minor radius 0 must be positive and smaller than major radius 2"},
        {"infinite major", kInf, 1, o, "minor radius 1 must be positive and smaller than major radius inf"},
        {"NaN major", kNaN, 1, o, "minor radius 1 must be positive and smaller than major radius NaN"},
        {"minor above major", 1, 2, o, "minor radius 2 must be positive and smaller than major radius 1"},
        {"centre", 3, 1, {0, kInf, 0}, "point [0.0, inf, 0.0] is not finite"},
        // Beside a ring of 1e9 a tube of 1e-9 is lost in the points' rounding.
        {"thin tube", 1e9, 1e-9, o,
         "torus minor radius 0.000000001 is below major radius 1000000000 × 2^-24: doubles cannot carry a tube that "
         "thin around its ring"},
        {"subnormal minor", 1, 5e-324, o,
         "torus minor radius " + kPlainSmallestSubnormal + " is below major radius 1 × 2^-24: doubles cannot carry a "
         "tube that thin around its ring"},
        {"subnormal major", 2e-323, 1e-323, o, "torus major radius 0." + std::string(322, '0') + "2" + kUncarriedRadius},
        {"volume below the normal range", 1e-100, 1e-105, o,
         "torus volume is below the smallest normal double: doubles cannot carry it"},
        {"far from the origin", 3, 1, {-1e9, 0, 0},
         "torus major radius 3 is below 2^-24 of its distance 1000000000 from the origin: doubles cannot carry it "
         "there"},
    };
    for (const ClosedSolidRefusal& c : tori) {
        // Row names such as "centre" occur in both tables, so the prefix tells which solid failed.
        SCOPED_TRACE("torus " + c.name);
        Frame frame = Frame::world();
        frame.origin = c.origin;
        auto built = torus_in_new_model(frame, c.first, c.second);
        ASSERT_FALSE(built.has_value());
        EXPECT_EQ(built.error().to_string(), c.message);
    }
}

TEST(ClosedSolidsInNewModel, BuildAtTheEdgesOfWhatDoublesCarry) {
    // Past radius 1.6e7 an absolute pole distance no longer held at v = ±π/2.
    for (double radius : {1e-100, 1.7e7, 1e100}) {
        // The outer radii still have normal volumes, about 4e-300 and 4e300.
        SCOPED_TRACE(radius);
        auto built = sphere_in_new_model(Frame::world(), radius);
        ASSERT_TRUE(built.has_value()) << built.error().to_string();
        expect_one_face_solid(*built, {2, 1, 1, 1});
    }
    // The thinnest tube there is, and a tiny torus.
    for (const auto& [major, minor] : {std::pair{1.0, kThinnestTube}, std::pair{1e-100, 1e-101}}) {
        SCOPED_TRACE(major);
        auto built = torus_in_new_model(Frame::world(), major, minor);
        ASSERT_TRUE(built.has_value()) << built.error().to_string();
        expect_one_face_solid(*built, {1, 2, 1, 1});
    }
}

// The errors are made directly, so no build has to be driven into these failures. The texts name
// only the step that failed; the wrapped scaffold or edit error does not appear in them.
TEST(ClosedSolidsInNewModel, ScaffoldFailuresAreReportedInTheirOwnWords) {
    const SphereBuildError sphere{SphereBuildError::CellFailed{ScaffoldError{ScaffoldError::SurfaceNotClosed{}}}};
    EXPECT_EQ(sphere.to_string(), "failed to build the sphere's 2-cell");
    const TorusBuildError torus{TorusBuildError::CellFailed{ScaffoldError{ScaffoldError::SurfaceNotPeriodic{}}}};
    EXPECT_EQ(torus.to_string(), "failed to build the torus's 2-cell");
    EXPECT_EQ((SphereBuildError{SphereBuildError::CommitFailed{EditError(EditError::MissingDart{Dart(1)})}}.to_string()),
              "failed to commit sphere topology");
    EXPECT_EQ((TorusBuildError{TorusBuildError::CommitFailed{EditError(EditError::MissingDart{Dart(1)})}}.to_string()),
              "failed to commit torus topology");
}

}  // namespace
}  // namespace tolm
