/*
 * Covers the way from a ring of points to a planar face: checking the corners, laying them out as
 * a profile, finding the plane and adding the face with a pcurve per side, along with the circle
 * face and the texts of the build errors. In the polygon tests add_polygon comes first and yields
 * a profile key; face_from_profile then reads that profile and either adds a face or refuses. The
 * refusal tests count darts between the two steps, so that darts left behind by a failed build
 * would show. Dart 2k starts side k, and the lookups rely on it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "builders/fixtures.h"
#include "special_values.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

// One closed polygon face: a vertex and an edge per corner, one face cell,
// one volume.
testing::CellCounts polygon_face_cells(std::size_t corners) { return {corners, corners, 1, 1}; }

// Listed counter-clockwise as seen from +z; the expected normals below follow from that order.
const std::vector<Point> kRightTriangle = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
const std::vector<Point> kUnitSquareCorners = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// Reverses its own copy, so the constants can be used again. The first corner changes too: the
// reversed triangle starts at (1, 1, 0), which moves the expected frame origin.
std::vector<Point> reversed_corners(std::vector<Point> corners) {
    std::reverse(corners.begin(), corners.end());
    return corners;
}

// Holds for planar faces only: the surface is asked for its Plane and the answer is dereferenced.
// The reference points into the model's own record, so it must not outlive the model.
const Plane& plane_of(const Model& model, FaceKey face) { return *model.faces().get(face)->surface.get_if<Plane>(); }

TEST(AddPolygon, LaysOutTwoDartsPerSideAndRegistersCornersSidesAndProfile) {
    Model model = testing::model_in_transaction();
    const ProfileKey profile = add_polygon(model, kRightTriangle);
    EXPECT_EQ(model.topology().dart_count(), 6u);
    EXPECT_EQ(model.vertices().size(), 3u);
    EXPECT_EQ(model.edges().size(), 3u);
    EXPECT_EQ(model.profiles().get(profile)->dart, Dart(0));
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Side k owns darts 2k and 2k + 1, the first at corner k and the second at the next
        // corner. Seen from the first dart the edge's interval is 0 to 1, so the line runs the way
        // the corners were given.
        const Dart d(2 * k);
        EXPECT_EQ(*model.point_at_dart(d), kRightTriangle[k]);
        const auto edge = model.edge_key_of_cell(model.topology().cell_representative(d, Dim::One));
        ASSERT_TRUE(edge.has_value());
        EXPECT_TRUE(model.edges().get(*edge)->curve.is<Line>());
        EXPECT_EQ(model.edge_interval(*edge, d), (Interval{0, 1}));
    }
    // The counts include a face cell although only a profile was added: cells come from the way
    // the darts are joined, and a face record is a separate step.
    testing::commit_and_check(model, polygon_face_cells(3));
}

TEST(FaceFromProfile, TakesThePlaneTheCornersTurnAbout) {
    struct Case {
        const char* name;
        std::vector<Point> corners;
        Vector normal;
    };
    // The way the corners turn decides the normal. Reversed, the triangle goes (1, 1), (1, 0), (0,
    // 0): first down, then left, which is a clockwise turn and gives -z.
    const Case cases[] = {
        {"triangle", kRightTriangle, {0, 0, 1}},
        {"triangle reversed", reversed_corners(kRightTriangle), {0, 0, -1}},
        {"square counter-clockwise", kUnitSquareCorners, {0, 0, 1}},
        {"square clockwise", reversed_corners(kUnitSquareCorners), {0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = testing::model_in_transaction();
        const ProfileKey profile = add_polygon(model, c.corners);
        auto face = face_from_profile(model, profile);
        ASSERT_TRUE(face.has_value()) << face.error().diagnostic_text();
        testing::commit_and_check(model, polygon_face_cells(c.corners.size()));

        const Frame& frame = plane_of(model, *face).frame;
        // The first two corners fix the frame: the origin is the first and x runs along the first
        // side. Pcurves are written in these axes, so another choice would change the (u, v)
        // values stored in the record.
        EXPECT_EQ(frame.origin, c.corners[0]);
        EXPECT_EQ(frame.x_dir, unit_vector(c.corners[1] - c.corners[0]));
        EXPECT_EQ(frame.z_dir, c.normal);
        // The profile stays, and its loop is the face's outer loop.
        ASSERT_TRUE(model.profiles().contains(profile));
        const FaceAttr& record = *model.faces().get(*face);
        EXPECT_EQ(record.outer_seed(), model.profiles().get(profile)->dart);
        EXPECT_EQ(record.boundary.loops()->size(), 1u);
        // One pcurve per side, under the side's first dart, running from its
        // corner to the next in the plane's (u, v).
        ASSERT_EQ(record.pcurves.size(), c.corners.size());
        for (std::size_t k = 0; k < c.corners.size(); ++k) {
            const TrimmedCurve2& pcurve = record.pcurves.at(Dart(2 * k));
            const Point2 a = Plane{frame}.parameters_of(c.corners[k]);
            // The modulo closes the ring: the last side runs from the last corner back to corner
            // 0. For the counter-clockwise square that is k = 3, dart 6, from (0, 1) to (0, 0).
            const Point2 b = Plane{frame}.parameters_of(c.corners[(k + 1) % c.corners.size()]);
            EXPECT_LT(pcurve.point_at_fraction(0.0).distance_to(a), 1e-15);
            EXPECT_LT(pcurve.point_at_fraction(1.0).distance_to(b), 1e-15);
        }
        const auto loops = Face::from_key(model, *face).loops();
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_EQ(loops[0].darts.front(), Dart(0));
        // The walk lists one dart per side, so the size is the number of corners and not the two
        // darts per side that were laid out.
        EXPECT_EQ(loops[0].darts.size(), c.corners.size());
    }
}

TEST(FaceFromProfile, RefusesAnOpenProfileWithoutChangingTheModel) {
    Model model = testing::model_in_transaction();
    const Point points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    // Three points joined without a closing side make two edges, so the chain has loose ends. The
    // error names dart 0, which sits at the first of them.
    const ProfileKey profile = *polyline_profile(model, points);
    const std::size_t darts = model.topology().dart_count();
    auto face = face_from_profile(model, profile);
    ASSERT_FALSE(face.has_value());
    EXPECT_EQ(face.error(), FaceBuildError(FaceBuildError::OpenProfile{Dart(0)}));
    EXPECT_EQ(face.error().to_string(), "profile bounding face is open at dart 0");
    EXPECT_EQ(model.faces().size(), 0u);
    EXPECT_EQ(model.topology().dart_count(), darts);
}

TEST(FaceFromProfile, RefusesCornersOffOnePlaneWithoutChangingTheModel) {
    Model model = testing::model_in_transaction();
    // The first three corners lie in z = 0 and the fourth is lifted by 0.5. add_polygon lays out
    // such a ring all the same, so the refusal has to come from face_from_profile.
    const Point corners[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.5}};
    const ProfileKey profile = add_polygon(model, corners);
    const std::size_t darts = model.topology().dart_count();
    auto face = face_from_profile(model, profile);
    ASSERT_FALSE(face.has_value());
    ASSERT_TRUE(face.error().is<FaceBuildError::NonPlanarProfile>()) << face.error().diagnostic_text();
    // Only the start of the text is tested; the rest names a point and its distance, which depend
    // on how the plane is chosen.
    EXPECT_TRUE(face.error().to_string().starts_with("profile bounding face is not planar: "));
    EXPECT_EQ(model.faces().size(), 0u);
    EXPECT_EQ(model.topology().dart_count(), darts);
}

// Polygons that bound no region: refused before any face is added, the
// outline's sides named in the order of its corners.
TEST(FaceFromProfile, RefusesPolygonsThatEncloseNoAreaOrCrossThemselves) {
    // In the crossed pentagon sides 2 and 3 both cut side 0, at x = 2.4 and x = 1.6, and the lower
    // pair is named. The spike shows that neighbouring sides count as well when one folds back:
    // side 3 goes up to (2, 6) and side 4 comes down the same line. The bow-tie's sides cross too,
    // but its halves cancel to zero area, and that is what gets reported.
    const struct {
        const char* name;
        std::vector<Point> corners;
        // The first number is the ring, 0 for the outline; a crossing then gives its two sides.
        FaceBuildError error;
        const char* text;
    } cases[] = {
        // Measured area 6 and meshed to 18 when accepted.
        {"crossed pentagon", {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {2, -1, 0}, {0, 4, 0}},
         FaceBuildError::CrossingEdges{0, 0, 2}, "edges 0 and 2 of the outline cross"},
        {"spike folded back", {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {2, 4, 0}, {2, 6, 0}, {2, 5, 0}, {0, 4, 0}},
         FaceBuildError::CrossingEdges{0, 3, 4}, "edges 3 and 4 of the outline cross"},
        {"bow-tie", {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}}, FaceBuildError::NoEnclosedArea{0},
         "the outline encloses no area"},
        {"collinear triangle", {{0, 0, 0}, {0, 1, 0}, {0, -1, 0}}, FaceBuildError::NoEnclosedArea{0},
         "the outline encloses no area"},
        // These two faulted in the plane's frame.
        {"sliver 1e16 long", {{2.0, 1e16, -1.0}, {0.5, 2.0, 1.0}, {0.5, 1.0, 1.0}}, FaceBuildError::NoEnclosedArea{0},
         "the outline encloses no area"},
        {"sliver 1e160 long", {{0, 1, 0}, {1, 0, 1e160}, {2, 0, 0.5}}, FaceBuildError::NoEnclosedArea{0},
         "the outline encloses no area"},
    };
    for (const auto& c : cases) {
        for (const double scale : {1e-3, 1.0, 1e4}) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            // The slivers already carry extreme coordinates, so they run at their own size only.
            if (scale != 1.0 && std::string(c.name).starts_with("sliver")) continue;
            std::vector<Point> corners;
            // Scaling about the origin keeps the shape and the order of the sides, so the same
            // error is expected at each size.
            for (const Point& p : c.corners) corners.push_back(to_point(p.to_vector() * scale));
            Model model = testing::model_in_transaction();
            const ProfileKey profile = add_polygon(model, corners);
            // Counted after add_polygon, so the comparison below concerns the work of
            // face_from_profile alone.
            const std::size_t darts = model.topology().dart_count();
            auto face = face_from_profile(model, profile);
            ASSERT_FALSE(face.has_value());
            EXPECT_EQ(face.error(), c.error) << face.error().diagnostic_text();
            EXPECT_EQ(face.error().to_string(), c.text);
            EXPECT_EQ(model.faces().size(), 0u);
            EXPECT_EQ(model.topology().dart_count(), darts);
        }
    }
}

// A polygon with a reflex corner and a narrow notch bounds a region at
// every scale: the tolerances follow its size.
TEST(FaceFromProfile, AcceptsANotchedPolygonAtEveryScale) {
    // The notch is 0.00002 wide and goes down from y = 3 to y = 1. At scale 1e-3 its walls are
    // only 2e-8 apart and must still count as separate sides; at 1e4 they are 0.2 apart.
    const std::vector<Point> notched = {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {1.50001, 3, 0}, {1.50001, 1, 0},
                                        {1.49999, 1, 0}, {1.49999, 3, 0}, {0, 3, 0}};
    for (const double scale : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(scale);
        std::vector<Point> corners;
        for (const Point& p : notched) corners.push_back(to_point(p.to_vector() * scale));
        Model model = testing::model_in_transaction();
        auto face = face_from_profile(model, add_polygon(model, corners));
        ASSERT_TRUE(face.has_value()) << face.error().diagnostic_text();
        testing::commit_and_check(model, polygon_face_cells(corners.size()));
    }
}

TEST(CircleFace, BoundsADiscByOneCircleEdgeAndItsPcurve) {
    Model model = testing::model_in_transaction();
    // The plane's x is the world's y and its normal is the world's x, so its y comes out as the
    // world's z. With the origin off zero as well, mixing up plane and world coordinates would
    // show.
    const Frame plane = Frame::from_xz({1, 2, 3}, {0, 1, 0}, {1, 0, 0});
    auto face = circle_face(model, plane, 2.0);
    ASSERT_TRUE(face.has_value());
    const FaceAttr& record = *model.faces().get(*face);
    EXPECT_EQ(record.surface, Surface(Plane{plane}));
    const auto edge = model.edge_key_of_cell(Dart(0));
    ASSERT_TRUE(edge.has_value());
    ASSERT_EQ(record.pcurves.size(), 1u);
    // Pcurves are looked up by dart, and the edge record holds the dart that its pcurve is stored
    // under.
    const TrimmedCurve2& pcurve = record.pcurves.at(model.edges().get(*edge)->dart);
    // The interval is an angle, so a fraction of 0.25 is a quarter turn, which for radius 2 is (0,
    // 2) in the plane.
    EXPECT_EQ(pcurve.interval, (Interval{0, kFullTurn}));
    EXPECT_LT(pcurve.point_at_fraction(0.25).distance_to({0, 2}), 1e-15);
    // The events are read from the open transaction, so this comes before the commit. The face's
    // creation has to be the last event, with the circle edge as its lineage.
    const auto& events = model.transaction()->events();
    EXPECT_EQ(events.back(),
              ModelEvent(ModelEvent::Created{Lineage::merged({EntityKey(*edge)}), EntityKey(*face)}));
    ASSERT_TRUE(model.profile_key_at_dart(Dart(0)).has_value());
    // The closed circle still counts one vertex cell, where its edge meets itself.
    testing::commit_and_check(model, {1, 1, 1, 1});
}

TEST(CircleFace, RefusesARadiusTheCircleEdgeRefuses) {
    // The refusal comes from building the edge, so it arrives as EdgeCreationFailed, and its text
    // leaves the radius out.
    for (double radius : {0.0, -1.0, kNaN, kInf}) {
        SCOPED_TRACE(radius);
        Model model = testing::model_in_transaction();
        auto face = circle_face(model, Frame::world(), radius);
        ASSERT_FALSE(face.has_value());
        EXPECT_TRUE(face.error().is<FaceBuildError::EdgeCreationFailed>());
        EXPECT_EQ(face.error().to_string(), "failed to create face boundary edge");
    }
}

TEST(ProfilePcurvesInPlane, RefusesAHelixEdge) {
    Model model = testing::model_in_transaction();
    // A helix does not stay in a plane, so no curve in (u, v) can stand for it. The edge and a
    // profile made of it can still be built, which leaves the refusal to the pcurve step.
    Helix helix = Helix::new_(Axis{{0, 0, 0}, {0, 0, 1}}, 1.0, 1.0);
    auto edge = edge_from_curve(model, helix.point_at(0.0), helix.point_at(1.0), helix);
    ASSERT_TRUE(edge.has_value());
    const EdgeKey keys[] = {*edge};
    const ProfileKey profile = *profile_from_edges(model, keys);
    auto pcurves = profile_pcurves_in_plane(model, model.profiles().get(profile)->dart, Frame::world());
    ASSERT_FALSE(pcurves.has_value());
    EXPECT_TRUE(pcurves.error().is<ProfileBuildError::Nurbs>());
    // The face builders hide the pcurve failure behind their own text.
    EXPECT_EQ(FaceBuildError(FaceBuildError::ProfileCreationFailed{pcurves.error()}).to_string(),
              "failed to create face profile");
}

TEST(CheckPolygonCorners, RefusesNonFiniteAndRepeatedCorners) {
    struct Case {
        std::vector<Point> corners;
        const char* message;  // null: accepted
    };
    // The ring closes by itself, so the last corner is compared with the first, and a list that
    // repeats its start is refused. Near misses count too: 5e-10 apart is coincident. In the
    // overflow case the closing side spans 2e308, above the largest double of about 1.8e308, while
    // the other two sides, about 1e308 long, are still finite.
    const Case cases[] = {
        {kUnitSquareCorners, nullptr},
        {{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}},
         "start and end points are coincident: [1.0, 0.0, 0.0] and [1.0, 0.0, 0.0]"},
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}},
         "start and end points are coincident: [0.0, 0.0, 0.0] and [0.0, 0.0, 0.0]"},
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 5e-10}},
         "start and end points are coincident: [0.0, 0.0, 5e-10] and [0.0, 0.0, 0.0]"},
        {{{0, 0, 0}, {kNaN, 0, 0}, {0, 1, 0}}, "point [NaN, 0.0, 0.0] is not finite"},
        // Finiteness is tested first: a NaN corner would pass the distance test.
        {{{0, 0, 0}, {0, 0, 0}, {0, -kInf, 0}}, "point [0.0, -inf, 0.0] is not finite"},
        // The closing side is longer than the largest double.
        {{{-1e308, 0, 0}, {0, -1, 0}, {1e308, 0, 0}},
         "the edge from [1e308, 0.0, 0.0] to [-1e308, 0.0, 0.0] has a length that is not finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "accepted");
        auto checked = check_polygon_corners(c.corners);
        if (c.message == nullptr) {
            EXPECT_TRUE(checked.has_value());
        } else {
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error().to_string(), c.message);
        }
    }
}

TEST(FaceBuildError, TextsPrintCountsDartsAndRadiiPlainly) {
    struct Case {
        FaceBuildError error;
        const char* message;
        // Keeps the fields as stored, with radii written as 1.0 and nested errors spelled out,
        // where the message prints 1 and may drop the cause.
        const char* diagnostic;
    };
    // Rings are numbered with the outline as 0, so ring r is hole r - 1 in the message: ring 3
    // reads as hole 2. HoleOutsideOuter and OverlappingHoles hold hole numbers directly, so a 3
    // stays 3 there.
    const Case cases[] = {
        {FaceBuildError::InvalidPolygon{2}, "polygon needs at least 3 points, got 2", "InvalidPolygon { point_count: 2 }"},
        {FaceBuildError::OpenProfile{Dart(42)}, "profile bounding face is open at dart 42",
         "OpenProfile { dart: Dart(42) }"},
        {FaceBuildError::InvalidAnnulusRadii{1, 2},
         "annulus outer radius must be greater than inner radius, got outer 1 and inner 2",
         "InvalidAnnulusRadii { outer: 1.0, inner: 2.0 }"},
        {FaceBuildError::InvalidAnnulusRadii{0.5, 0.5},
         "annulus outer radius must be greater than inner radius, got outer 0.5 and inner 0.5",
         "InvalidAnnulusRadii { outer: 0.5, inner: 0.5 }"},
        {FaceBuildError::InvalidAnnulusRadius{"inner", -1}, "annulus inner radius must be positive and finite, got -1",
         "InvalidAnnulusRadius { which: \"inner\", radius: -1.0 }"},
        {FaceBuildError::HoleOutsideOuter{3}, "hole 3 does not lie inside the outer polygon",
         "HoleOutsideOuter { hole: 3 }"},
        {FaceBuildError::OverlappingHoles{0, 2}, "holes 0 and 2 overlap", "OverlappingHoles { first: 0, second: 2 }"},
        {FaceBuildError::CrossingEdges{0, 1, 3}, "edges 1 and 3 of the outline cross",
         "CrossingEdges { ring: 0, first: 1, second: 3 }"},
        {FaceBuildError::CrossingEdges{3, 0, 2}, "edges 0 and 2 of hole 2 cross",
         "CrossingEdges { ring: 3, first: 0, second: 2 }"},
        {FaceBuildError::NoEnclosedArea{0}, "the outline encloses no area", "NoEnclosedArea { ring: 0 }"},
        {FaceBuildError::NoEnclosedArea{1}, "hole 0 encloses no area", "NoEnclosedArea { ring: 1 }"},
        {FaceBuildError::ModelEditFailed{ModelEditFailure(EditError::MissingDart{Dart(9)})}, "face model edit failed",
         "ModelEditFailed(ModelEditFailure(MissingDart { dart: Dart(9) }))"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.message);
        EXPECT_EQ(c.error.diagnostic_text(), c.diagnostic);
    }
}

}  // namespace
}  // namespace tolm
