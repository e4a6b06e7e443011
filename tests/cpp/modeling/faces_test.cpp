/*
 * Checks the building of faces from rectangles, polygons, circles, annuli and existing profiles,
 * and the splitting of a boundary edge in a copy of a shared model. Built faces are checked by
 * cell counts, revision and, for the rectangle, corner points and surface. The last two tests are
 * about separation: a face built from a profile takes only that profile out of its source, and a
 * split in a copy leaves the shared model's darts and pcurves as they were.
 */
#include "tolm/modeling/faces.h"

#include <gtest/gtest.h>

#include "builders/fixtures.h"
#include "special_values.h"

namespace tolm {
namespace {

// The corner points in the order their vertices were made.
std::vector<Point> face_corner_points(const BuiltFace& built) {
    // The order is that of iteration over the vertex collection, so comparing whole lists also
    // checks the order in which the corners were made.
    std::vector<Point> points;
    for (const auto& [key, vertex] : built.model.vertices()) points.push_back(vertex.point);
    return points;
}

TEST(RectangleFaceInNewModel, PutsACornerAtThePlaneOrigin) {
    auto built = rectangle_face_in_new_model(Frame::world(), 2, 3);
    ASSERT_TRUE(built.has_value()) << built.error().diagnostic_text();
    testing::expect_valid_model(built->model, {4, 4, 1, 1});
    EXPECT_EQ(built->model.revision(), 1u);
    // The corners run from the origin along x first, then y, so swapping the sizes 2 and 3 would
    // be noticed. The parentheses shield the commas from the macro.
    EXPECT_EQ(face_corner_points(*built), (std::vector<Point>{{0, 0, 0}, {2, 0, 0}, {2, 3, 0}, {0, 3, 0}}));
    EXPECT_EQ(built->model.faces().get(built->face)->surface, Surface(Plane{Frame::world()}));
}

TEST(FaceInNewModel, RefusesBadValuesWithTheFaceBuildErrorTexts) {
    // The NaN is written into a finished frame, so the face builders are the first to meet it.
    Frame nan_origin = Frame::world();
    nan_origin.origin.x = kNaN;
    struct Case {
        const char* name;
        FaceBuildResult<BuiltFace> built;
        const char* message;
    };
    const Point two[] = {{0, 0, 0}, {1, 0, 0}};
    // The builder closes the polygon itself, so repeating the first point asks for a closing side
    // from (0, 0, 0) to itself.
    const Point repeated[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}};
    const Point not_finite[] = {{0, 0, 0}, {1, kNaN, 0}, {1, 1, 0}};
    // The fourth corner lies 1 above the plane z = 0 of the other three, which is the distance the
    // refusal reports.
    const Point warped[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}};
    // Rectangle sizes and circle radii are refused with a text that names only the failed step,
    // while polygon faults and centres that are not finite are described in full.
    const Case cases[] = {
        {"rectangle of no width", rectangle_face_in_new_model(Frame::world(), 0, 1), "failed to create face profile"},
        {"rectangle of negative height", rectangle_face_in_new_model(Frame::world(), 1, -1),
         "failed to create face profile"},
        {"square of NaN size", rectangle_face_in_new_model(Frame::world(), kNaN, kNaN), "failed to create face profile"},
        {"polygon of no point", polygon_face_in_new_model({}), "polygon needs at least 3 points, got 0"},
        {"polygon of two points", polygon_face_in_new_model(two), "polygon needs at least 3 points, got 2"},
        {"polygon closed on its first point", polygon_face_in_new_model(repeated),
         "start and end points are coincident: [0.0, 0.0, 0.0] and [0.0, 0.0, 0.0]"},
        {"polygon off one plane", polygon_face_in_new_model(warped),
         "profile bounding face is not planar: point at dart Dart(6) is not planar: distance 1 exceeds tolerance "
         "0.000000001"},
        {"polygon point not finite", polygon_face_in_new_model(not_finite), "point [1.0, NaN, 0.0] is not finite"},
        {"circle of radius 0", circle_face_in_new_model(Frame::world(), 0), "failed to create face boundary edge"},
        {"circle of infinite radius", circle_face_in_new_model(Frame::world(), kInf),
         "failed to create face boundary edge"},
        {"circle about no finite centre", circle_face_in_new_model(nan_origin, 1), "point [NaN, 0.0, 0.0] is not finite"},
        {"annulus about no finite centre", annulus_in_new_model(nan_origin, 2, 1), "point [NaN, 0.0, 0.0] is not finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.built.has_value());
        EXPECT_EQ(c.built.error().to_string(), c.message);
    }
}

TEST(ProfileFaceInNewModel, BoundsTheFaceByACopyOfTheProfile) {
    // The source holds an unrelated edge too: the face's model holds only the
    // copied profile and the face.
    Model source = testing::model_in_transaction();
    testing::free_line(source, {5, 5, 5}, {6, 5, 5});
    // A polyline joins only the points it is given, unlike a polygon, so the first point is listed
    // again to close it: five points make four sides.
    const Point corners[] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    const ProfileKey closed = *polyline_profile(source, corners);
    // Three points without a return to the first leave two sides and an open profile.
    const Point open_corners[] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}};
    const ProfileKey open = *polyline_profile(source, open_corners);
    // The source is committed before faces are built from it.
    testing::must_commit(source);

    auto built = profile_face_in_new_model(source, closed);
    ASSERT_TRUE(built.has_value()) << built.error().diagnostic_text();
    testing::expect_valid_model(built->model, {4, 4, 1, 1});
    // The source holds two profiles and a free line besides; one profile and four edges here show
    // that the others stayed behind.
    EXPECT_EQ(built->model.profiles().size(), 1u);
    EXPECT_EQ(built->model.edges().size(), 4u);
    EXPECT_EQ(built->model.revision(), 1u);

    auto refused = profile_face_in_new_model(source, open);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "profile bounding face is open at dart 0");
}

TEST(SplitBoundaryEdgeInCopy, LeavesTheSharedModelAsItWas) {
    auto built = polygon_face_in_new_model(std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    ASSERT_TRUE(built.has_value());
    const FaceKey face = built->face;
    const SharedModel shared(std::move(built->model));
    // A copy taken before the split, to be compared with the shared model's pcurves afterwards.
    const PcurveMap pcurves = shared->faces().get(face)->pcurves;
    const EdgeKey edge = *shared->edge_key_of_cell(Dart(0));

    auto split = split_boundary_edge_in_copy(shared, face, edge, 0.5);
    ASSERT_TRUE(split.has_value()) << split.error().diagnostic_text();
    EXPECT_EQ(split->model.revision(), shared->revision() + 1);
    EXPECT_EQ(split->model.transaction(), nullptr);
    // Splitting one side of the square turns 4 vertices and 4 edges into 5 of each, and the face
    // needs a pcurve for both halves, hence 5 below. The face keeps its key in the copy.
    testing::expect_valid_model(split->model, {5, 5, 1, 1});
    EXPECT_TRUE(split->model.faces().contains(face));
    EXPECT_EQ(split->model.faces().get(face)->pcurves.size(), 5u);
    // Two darts for each of the four sides: the shared topology has not grown.
    EXPECT_EQ(shared->topology().dart_count(), 8u);
    EXPECT_EQ(shared->faces().get(face)->pcurves, pcurves);

    // Parameter 2 lies beyond the end of the unit side. The edge key still resolves in the shared
    // model, since the first split happened in a copy.
    auto refused = split_boundary_edge_in_copy(shared, face, edge, 2.0);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "failed to split boundary edge");
    EXPECT_EQ(shared->topology().dart_count(), 8u);
}

}  // namespace
}  // namespace tolm
