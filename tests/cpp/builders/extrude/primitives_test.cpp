/*
 * Builds blocks and cylinders by sweeping a rectangle or a disc along a vector, then checks the
 * resulting solids cell by cell. Most tests call a builder that commits a model of its own; the
 * others open a transaction, make a profile or a face in it, sweep that and commit by hand, so
 * that walls and caches can be compared with the short way. Refusals are compared by their exact
 * text, which also fixes the order in which sizes are checked. The last test sweeps inside a model
 * that is already committed and shows that a refusal leaves it at its old revision.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "builders/extrude/extrude_fixtures.h"
#include "shape_check.h"
#include "special_values.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/builders/profiles/operations.h"
#include "tolm/model/json/model_json.h"
#include "tolm/model/transaction.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

// Counts are read as vertices, edges, faces and solids, so a block must give 8, 12, 6 and 1. Cells
// are counted in the topology and records in the model's tables; for a block the two agree, since
// each corner and side is registered.
TEST(BlockInNewModel, BuildsSixOutwardFacesTwelveEdgesEightVertices) {
    auto built = block_in_new_model(Frame::world(), 1, 2, 3);
    ASSERT_TRUE(built.has_value()) << built.error().to_string();
    const Model& model = built->model;
    // The whole build is one commit, so the new model stands at revision 1.
    EXPECT_EQ(model.revision(), 1u);
    testing::expect_sound_solid(model, built->solid, {8, 12, 6, 1});
    EXPECT_EQ(testing::record_counts(model), (testing::RecordCounts{8, 12, 6}));
    EXPECT_EQ(model.solids().size(), 1u);
    EXPECT_EQ(model.sheets().size(), 1u);
    // The rectangle's profile and one loop profile per cap and per lateral.
    EXPECT_EQ(model.profiles().size(), 6u);
    // (0.5, 1, 1.5) is the centre of the 1 by 2 by 3 block, a point inside from which each face
    // normal must point away.
    testing::expect_normals_point_away_from(model, {0.5, 1, 1.5});
    // The bounds start inverted, low at +infinity and high at -infinity, so the first vertex
    // replaces both whatever its coordinates.
    Point low{kInf, kInf, kInf}, high{-kInf, -kInf, -kInf};
    for (const auto& [key, vertex] : model.vertices()) {
        low = {std::min(low.x, vertex.point.x), std::min(low.y, vertex.point.y), std::min(low.z, vertex.point.z)};
        high = {std::max(high.x, vertex.point.x), std::max(high.y, vertex.point.y), std::max(high.z, vertex.point.z)};
    }
    EXPECT_EQ(low, (Point{0, 0, 0}));
    EXPECT_EQ(high, (Point{1, 2, 3}));
}

TEST(BlockInNewModel, LateralPlanesRunAlongTheirBottomEdgeAndRiseAlongZ) {
    // The same extrusion, seen through its walls.
    Model model = testing::model_in_transaction();
    // A 2 by 1 rectangle gives walls whose lengths alternate 2, 1, 2, 1, so a wall attached to the
    // wrong side shows up in its parameters.
    auto profile = rectangle_profile(model, Frame::world(), 2, 1);
    ASSERT_TRUE(profile.has_value());
    auto face = face_from_profile(model, *profile);
    ASSERT_TRUE(face.has_value());
    auto extrusion = extrude_face_into_solid(model, *face, {0, 0, 4});
    ASSERT_TRUE(extrusion.has_value()) << extrusion.error().diagnostic_text();
    testing::must_commit(model);
    const auto& walls = extrusion->walls;
    ASSERT_EQ(walls.size(), 4u);
    for (std::size_t k = 0; k < walls.size(); ++k) {
        SCOPED_TRACE(k);
        // Neighbouring walls share their rising edge. (k + 3) % 4 is the wall before k without
        // going below zero in unsigned arithmetic: for k = 0 it gives 3, which closes the ring.
        EXPECT_EQ(walls[k].first_edge, walls[(k + 3) % 4].second_edge);
        const FaceAttr& lateral = *model.faces().get(walls[k].face);
        const Plane* plane = lateral.surface.get_if<Plane>();
        ASSERT_NE(plane, nullptr);
        // The plane's second parameter runs along the sweep, so v measures height; the corner test
        // further down relies on it.
        EXPECT_EQ(plane->frame.y_dir, (Vector{0, 0, 1}));
        const double length = k % 2 == 0 ? 2.0 : 1.0;
        const EdgeAttr& rising = *model.edges().get(walls[k].second_edge);
        const Line* line = rising.curve.get_if<Line>();
        ASSERT_NE(line, nullptr);
        // The line's scale is the length of the sweep vector (0, 0, 4), not 1.
        EXPECT_DOUBLE_EQ(line->scale, 4.0);
        std::vector<Point2> corners;
        // Each pcurve contributes its start point, so walking the sides of a wall yields its
        // corners. They are then searched for and not compared by position, as the order of the
        // map need not be the order of the walk.
        for (const auto& [dart, pcurve] : lateral.pcurves) corners.push_back(pcurve.point_at_fraction(0));
        // Wall 1, above a side of length 1, must have its corners at (0, 0), (1, 0), (1, 4) and
        // (0, 4).
        for (Point2 expected : {Point2{0, 0}, Point2{length, 0}, Point2{length, 4}, Point2{0, 4}}) {
            const bool found = std::any_of(corners.begin(), corners.end(),
                                           [&](Point2 c) { return c.distance_to(expected) < 1e-12; });
            EXPECT_TRUE(found) << expected.x << ", " << expected.y;
        }
    }
}

// The lateral closes on itself along a seam, so the topology has three edge cells: two circles and
// the seam. Only the circles have edge records, which is why the records say 2 where the cells say
// 3.
TEST(CylinderInNewModel, WrapsOneCylinderLateralRoundTwoDiscs) {
    auto built = cylinder_in_new_model(Frame::world(), 1.5, 2);
    ASSERT_TRUE(built.has_value()) << built.error().to_string();
    const Model& model = built->model;
    // The seam's two ends are the only vertex cells; no vertex is registered.
    testing::expect_sound_solid(model, built->solid, {2, 3, 3, 1});
    EXPECT_EQ(testing::record_counts(model), (testing::RecordCounts{0, 2, 3}));
    testing::expect_normals_point_away_from(model, {0, 0, 1});
    int cylinders = 0;
    for (const auto& [key, face] : model.faces()) {
        const Cylinder* cylinder = face.surface.get_if<Cylinder>();
        if (cylinder == nullptr) continue;
        ++cylinders;
        EXPECT_EQ(cylinder->radius, 1.5);
        // The lateral has no outer loop. Its two boundary circles each run once round the
        // cylinder, so both carry the wrapping role, with u as the axis checked on the first.
        const auto& loops = *face.boundary.loops();
        ASSERT_EQ(loops.size(), 2u);
        EXPECT_EQ(loops[0].role, LoopDefinition::Role::Wrapping);
        EXPECT_EQ(loops[1].role, LoopDefinition::Role::Wrapping);
        EXPECT_EQ(loops[0].axis, ParameterAxis::U);
        // Stepping over alpha1 from the seed of a circle's loop lands on the seam, which must be
        // marked as a cut.
        EXPECT_TRUE(model.edge_is_cut(model.topology().alpha(Dim::One, loops[0].seed)));
    }
    EXPECT_EQ(cylinders, 1);
}

// Long, thin and far cylinders keep their mesh on their surface: the chords
// of a lateral 600 times as tall as it is wide sag against its diameter, as
// those of a short one do.
TEST(CylinderInNewModel, PassesTheShapeCheckAtEveryProportion) {
    struct Case {
        double radius, height;
        Point origin;
    };
    // The ratio of height to radius goes from 1e-7 (radius 1e4, height 1e-3) to 1e7 (radius 1e-3,
    // height 1e4). The last case is a plain unit cylinder placed a million away on each axis.
    const Case cases[] = {
        {1e-3, 2e-3, {0, 0, 0}}, {1.5, 2, {0, 0, 0}},      {1e4, 3e4, {0, 0, 0}},
        {4.946349476169047, 2860.4215445486307, {0, 4.946349476169047, 1}},
        {1e-3, 1e4, {0, 0, 0}},  {1e4, 1e-3, {0, 0, 0}},   {1, 1, {1e6, -1e6, 1e6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.radius) + " by " + std::to_string(c.height));
        Frame frame = Frame::world();
        frame.origin = c.origin;
        auto built = cylinder_in_new_model(frame, c.radius, c.height);
        ASSERT_TRUE(built.has_value()) << built.error().to_string();
        testing::check_shape(built->model);
    }
}

// The primitives' commits skip the checks their builders make needless: at
// every scale and placement each check still passes on what they commit, and
// the model is the one a fully checked commit of the same edit gives, record
// for record and with the same caches.
TEST(ExtrudedPrimitives, CommitWhatAFullyCheckedCommitWould) {
    // (1, 1, 0) and (-1, 1, 1) have a dot product of zero, so the two unit vectors are
    // perpendicular, and taking z as x cross y keeps the frame right-handed.
    Frame tilted = Frame::world();
    tilted.origin = {3, -2, 7};
    tilted.x_dir = unit_vector({1, 1, 0});
    tilted.y_dir = unit_vector({-1, 1, 1});
    tilted.z_dir = tilted.x_dir.cross(tilted.y_dir);
    struct Case {
        bool block;
        double scale;
        Frame frame;
    };
    const Case cases[] = {
        {true, 1e-3, Frame::world()}, {true, 1, tilted}, {true, 1e4, Frame::world()},
        {false, 1e-3, tilted},        {false, 1, Frame::world()}, {false, 1e4, tilted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.block ? "block" : "cylinder") + " at " + std::to_string(c.scale));
        const double s = c.scale;
        // The lambda is called on the spot and brings both builders' results to one optional type.
        // A refusal becomes nullopt, which the assertion below catches before the model is read.
        auto built = [&]() -> std::optional<BuiltSolid> {
            if (c.block) {
                auto block = block_in_new_model(c.frame, s, 2 * s, 3 * s);
                return block ? std::optional(std::move(*block)) : std::nullopt;
            }
            auto cylinder = cylinder_in_new_model(c.frame, s, 2 * s);
            return cylinder ? std::optional(std::move(*cylinder)) : std::nullopt;
        }();
        ASSERT_TRUE(built.has_value());
        const Model& model = built->model;
        EXPECT_TRUE(model.topology().validate().has_value());
        EXPECT_TRUE(check_registrations(model).has_value());
        EXPECT_TRUE(model.check_embedding().has_value());
        EXPECT_TRUE(model.check_cell_occupancy().has_value());
        EXPECT_TRUE(check_face_boundaries(model).has_value());
        // The index must already be there before dart_index() is called, so that the comparison is
        // with the one the commit left behind.
        ASSERT_TRUE(model.dart_index_is_built());
        EXPECT_TRUE(model.dart_index() == DartIndex::build(model));

        // The same edit is repeated by hand here: same frame, same sizes, one transaction and one
        // commit.
        Model checked = testing::model_in_transaction();
        // The explicit return type lets both arms of the conditional agree on one result type, so
        // a profile error has to be wrapped as a face error before it can be returned.
        auto face = c.block ? [&]() -> FaceBuildResult<FaceKey> {
            auto profile = rectangle_profile(checked, c.frame, s, 2 * s);
            if (!profile) return std::unexpected<FaceBuildError>(FaceBuildError::ProfileCreationFailed{profile.error()});
            return face_from_profile(checked, *profile);
        }()
                            : circle_face(checked, c.frame, s);
        ASSERT_TRUE(face.has_value());
        // The heights repeat the ones passed to the builders above: at scale 1e4 a block is 1e4 by
        // 2e4 by 3e4 and a cylinder has radius 1e4 and height 2e4. Changing one place without the
        // other breaks the comparison.
        const double height = c.block ? 3 * s : 2 * s;
        // The sweep follows the frame's own z axis, so a tilted frame gives a right prism and not
        // a sheared one.
        ASSERT_TRUE(extrude_face_into_solid(checked, *face, c.frame.z_dir * height).has_value());
        testing::must_commit(checked);
        // Comparing serialized text covers keys and geometry in one step.
        const auto text = serialize_model(model), checked_text = serialize_model(checked);
        ASSERT_TRUE(text.has_value() && checked_text.has_value());
        EXPECT_EQ(*text, *checked_text);
        EXPECT_EQ(model.revision(), checked.revision());
    }
}

TEST(ExtrudedPrimitives, RefuseTheirSizesWithTheirTexts) {
    // The message spells the number out in full: 5e-324 has 323 zeros between the point and the 5.
    // The string is a named constant because the table keeps only a pointer into it.
    const std::string kSubnormalHeight =
        "block size z 0." + std::string(323, '0') + "5 is subnormal: doubles cannot carry it to their precision";
    struct Case {
        double x, y, z;
        const char* message;
    };
    // The height is judged before the base: (0, 1, -1) complains of the height although x is zero
    // as well. In the volume cases each size is a normal double and only the product leaves the
    // range: 1e-110 * 1e-100 * 1e-100 is 1e-310, and 1e200 * 1e200 * 1e-80 is 1e320.
    const Case cases[] = {
        {1, 1, 0, "block height must be positive and finite, got 0"},
        {0, 1, -1, "block height must be positive and finite, got -1"},
        {1, 1, kNaN, "block height must be positive and finite, got NaN"},
        {0, 1, 1, "failed to create face profile"},
        {1, -1, 1, "failed to create face profile"},
        // A subnormal size keeps too few bits to be carried.
        {1, 1, 5e-324, kSubnormalHeight.c_str()},
        // Volumes outside the normal range could neither be measured nor
        // checked for their orientation.
        {1e-110, 1e-100, 1e-100, "block volume is below the smallest normal double: doubles cannot carry it"},
        {1e200, 1e200, 1e-80, "block volume is above the largest double: doubles cannot carry it"},
    };
    for (const Case& c : cases) {
        auto built = block_in_new_model(Frame::world(), c.x, c.y, c.z);
        ASSERT_FALSE(built.has_value());
        EXPECT_EQ(built.error().to_string(), c.message);
    }
    struct CylinderCase {
        double radius, height;
        const char* message;
    };
    // As with the block, the height is checked first, so (-1, 0) never gets as far as its radius.
    // A zero radius with a good height fails when the circle edge is made.
    const CylinderCase cylinder_cases[] = {
        {1, kInf, "cylinder height must be positive and finite, got inf"},
        {0, 1, "failed to create face boundary edge"},
        {-1, 0, "cylinder height must be positive and finite, got 0"},
        // π r² of 1e-160 is subnormal, of 1e-300 nothing at all.
        {1e-160, 1, "cylinder volume is below the smallest normal double: doubles cannot carry it"},
        {1e-300, 1, "cylinder volume is below the smallest normal double: doubles cannot carry it"},
    };
    for (const CylinderCase& c : cylinder_cases) {
        SCOPED_TRACE(c.message);
        auto built = cylinder_in_new_model(Frame::world(), c.radius, c.height);
        ASSERT_FALSE(built.has_value());
        EXPECT_EQ(built.error().to_string(), c.message);
    }
}

// Far from the origin a size must reach 2^-24 of the distance, so that the
// corners' rounding there stays within 2^-29 of it; at 1e15 a unit block
// would be off by an eighth.
TEST(ExtrudedPrimitives, RefuseSizesTheirPlaceCannotCarry) {
    // At a distance of 1e15 the limit is about 6e7. The sizes 2e8 and 1e9 pass it and the size 1
    // does not, so each refusal must name the one size that is too small.
    Frame far = Frame::world();
    far.origin = {1e15, 0, -3};
    auto block = block_in_new_model(far, 2e8, 1, 2e8);
    ASSERT_FALSE(block.has_value());
    EXPECT_EQ(block.error().to_string(),
              "block size y 1 is below 2^-24 of its distance 1000000000000000 from the origin: doubles cannot carry it "
              "there");
    auto cylinder = cylinder_in_new_model(far, 1, 1e9);
    ASSERT_FALSE(cylinder.has_value());
    EXPECT_EQ(cylinder.error().to_string(),
              "cylinder radius 1 is below 2^-24 of its distance 1000000000000000 from the origin: doubles cannot carry "
              "it there");
    // 2^-24 of the distance itself is carried.
    far.origin = {0x1p24, 0, 0};
    // 2^24 is 16777216, so a size of 1 sits exactly on the limit: the bound is inclusive.
    auto unit = block_in_new_model(far, 1, 1, 1);
    ASSERT_TRUE(unit.has_value()) << unit.error().to_string();
}

TEST(ExtrudeInTransaction, CommitsOneRevisionOnOrRollsBack) {
    Model model = testing::model_in_transaction();
    auto face = circle_face(model, Frame::world(), 1);
    ASSERT_TRUE(face.has_value());
    // The face is committed first, since extrude_in_transaction opens and closes a transaction of
    // its own.
    testing::must_commit(model);
    const std::uint64_t before = model.revision();

    // After a refusal the revision and the face count are unchanged and no transaction is left
    // open, so the caller can go straight on with the same model.
    auto refused = extrude_in_transaction(model, *face, {0, 0, 0});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "extrusion direction must be non-zero");
    EXPECT_EQ(model.revision(), before);
    EXPECT_EQ(model.faces().size(), 1u);
    EXPECT_EQ(model.transaction(), nullptr);

    // The sweep goes down, against the world z axis, and the normals must still point outwards.
    // (0, 0, -1) is the middle of the resulting cylinder.
    auto extruded = extrude_in_transaction(model, *face, {0, 0, -2});
    ASSERT_TRUE(extruded.has_value()) << extruded.error().diagnostic_text();
    EXPECT_EQ(extruded->revision, before + 1);
    EXPECT_EQ(model.revision(), before + 1);
    testing::expect_sound_solid(model, extruded->extrusion.solid, {2, 3, 3, 1});
    testing::expect_normals_point_away_from(model, {0, 0, -1});
    // The one wrapping wall: the circle, the lateral, the circle again and
    // the top cap's copy of it.
    const FaceExtrusion& extrusion = extruded->extrusion;
    ASSERT_EQ(extrusion.walls.size(), 1u);
    const ExtrusionWall& wall = extrusion.walls[0];
    // An edge is looked up by the representative dart of its cell, so the seed of the loop is
    // first mapped to that dart. The key of the original face stays valid after the sweep, as that
    // face becomes a cap.
    const EdgeKey circle = *model.edge_key_of_cell(
        model.topology().cell_representative(model.faces().get(*face)->outer_seed(), Dim::One));
    const EdgeKey copied = *model.edge_key_of_cell(
        model.topology().cell_representative(model.faces().get(extrusion.top)->outer_seed(), Dim::One));
    EXPECT_EQ(wall, (ExtrusionWall{circle, wall.face, circle, copied}));
    EXPECT_NE(circle, copied);
}

}  // namespace
}  // namespace tolm
