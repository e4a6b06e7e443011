// The walls of one loft column (four-sided, and bands of circles and of
// teardrops) and the loft of profiles into a sheet: tubes of closed profiles,
// bands of open ones, the copied profiles kept, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "builders/fixtures.h"
#include "shape_check.h"
#include "tolm/builders/edges/operations.h"
#include "tolm/builders/loft/loft.h"
#include "tolm/geometry/dim3/nurbs/compatible.h"
#include "tolm/measure/properties.h"
#include "tolm/model/sheet.h"
#include "tolm/model/views/face.h"
#include "tolm/modeling/loft.h"
#include "tolm/modeling/profiles.h"

namespace tolm::testing {
namespace {

constexpr double kTurn = 2 * std::numbers::pi;
constexpr double kSheetScales[] = {1e-3, 1.0, 1e4};

// --- Walls. ---

NurbsCurve nurbs_of(const Curve& curve, double t0, double t1) {
    // The conversion can come back empty, as it does for curves with no NURBS form; the wall tests
    // use lines and circles, which have one.
    auto nurbs = curve.to_nurbs_between(t0, t1);
    if (!nurbs) throw std::runtime_error("no NURBS form");
    return *nurbs;
}

// Takes the curves by value because make_curves_compatible rewrites them in place. It has to run
// before skin, which needs curves that share degree and knots. Degree 1 across the curves gives a
// ruled surface between the two.
NurbsSurface skinned(std::vector<NurbsCurve> curves) {
    if (!make_curves_compatible(curves)) throw std::runtime_error("incompatible");
    auto surface = NurbsSurface::skin(curves, 1);
    if (!surface) throw std::runtime_error("no skin");
    return *surface;
}

// One source key for each of the two sections that a band joins.
const std::vector<EntityKey> kLineage{EntityKey(ProfileKey(1, 1)), EntityKey(ProfileKey(2, 1))};

// Builds one wall by itself, with no neighbours to sew, so that its pcurves, darts and cell counts
// can be checked directly.
TEST(LoftWalls, FourSidedWallHasTheUnitSquareForPcurves) {
    Model model = model_in_transaction();
    // Both lines have length 2 and are taken over the parameter range 0 to 1, which covers them
    // whole: the wall's far corner is expected at x = 2.
    const Curve bottom = Line{Axis{{0, 0, 0}, {1, 0, 0}}, 2.0};
    const Curve top = Line{Axis{{0, 0, 1}, {1, 0, 0}}, 2.0};
    const auto wall = skin_section_columns(model, 0, skinned({nurbs_of(bottom, 0, 1), nurbs_of(top, 0, 1)}),
                                           {EntityKey(ProfileKey(1, 1))});
    ASSERT_TRUE(wall.has_value());
    EXPECT_EQ(wall->kind, LoftWallKind::FourSided);
    // The seed has to be the dart on the first section, since the loop walk below starts there and
    // expects the bottom edge first.
    EXPECT_EQ(wall->seed, wall->first_section);
    const FaceAttr& face = *model.faces().get(wall->face);
    ASSERT_EQ(face.pcurves.size(), 4u);
    // The loop runs bottom, right, top, left, from the corners (0, 0), (1, 0),
    // (1, 1), (0, 1) of the unit square.
    const Point2 corners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const GMap& map = model.topology();
    Dart d = wall->first_section;
    // Each pcurve has to run in loop direction from corner k to the next. The modulo closes the
    // loop: for k = 3 the left side runs from (0, 1) back to (0, 0).
    for (int k = 0; k < 4; ++k) {
        const TrimmedCurve2& pcurve = face.pcurves.at(d);
        EXPECT_EQ(pcurve.point_at_fraction(0.0), corners[k]) << k;
        EXPECT_EQ(pcurve.point_at_fraction(1.0), corners[(k + 1) % 4]) << k;
        // alpha 0 crosses to the other end of the edge and alpha 1 passes to the next edge at that
        // corner. Taken together they step once around the loop; the other order would walk it
        // backwards.
        d = map.alpha(Dim::One, map.alpha(Dim::Zero, d));
    }
    // The side darts sit at the first-section corners.
    EXPECT_EQ(model.point_at_dart(wall->start_side), (Point{0, 0, 0}));
    EXPECT_EQ(model.point_at_dart(wall->end_side), (Point{2, 0, 0}));
    EXPECT_EQ(model.point_at_dart(wall->last_section), (Point{0, 0, 1}));
    must_commit(model);
    // The counts start with vertices, edges and faces. The wall is checked only after the commit,
    // which closes the transaction it was built in.
    expect_valid_model(model, {4, 4, 1, 1});
    EXPECT_EQ(model.vertices().size(), 4u);
    EXPECT_EQ(model.edges().size(), 4u);
    // A single outer loop bounds the wall, so it adds one profile; a band, with two loops, adds
    // two.
    EXPECT_EQ(model.profiles().size(), 1u);
    check_shape(model);
}

// Bands between two circles: without seam points the closed edges own their
// vertex cells; with them (teardrops) each edge has its vertex.
TEST(LoftWalls, BandsOfCirclesAndOfTeardrops) {
    // The same two circles serve both rounds; only the seam points differ. Geometry and topology
    // therefore match, and the rounds differ just in where the end vertices are stored.
    for (bool teardrop : {false, true}) {
        Model model = model_in_transaction();
        const Curve low = Circle{Frame::world(), 1.0};
        const Curve high = Circle{Frame::new_({0, 0, 1}, {1, 0, 0}, {0, 1, 0}), 2.0};
        SeamPoints seams;
        // One point for each section, lying on its circle where the parameter starts: (1, 0, 0) at
        // radius 1 and (2, 0, 1) at radius 2.
        if (teardrop) seams = {Point{1, 0, 0}, Point{2, 0, 1}};
        const auto wall = build_band_wall(
            model, 0, skinned({nurbs_of(low, 0, kTurn), nurbs_of(high, 0, kTurn)}), seams, kLineage);
        ASSERT_TRUE(wall.has_value()) << teardrop;
        EXPECT_EQ(wall->kind, LoftWallKind::Band);
        const FaceAttr& face = *model.faces().get(wall->face);
        // loops() returns a pointer that can be null, so it is checked before the size is read
        // through it.
        ASSERT_NE(face.boundary.loops(), nullptr);
        ASSERT_EQ(face.boundary.loops()->size(), 2u);
        // Both loops run around the band, so neither is an outer loop with the other as its hole.
        for (const LoopDefinition& loop : *face.boundary.loops()) EXPECT_EQ(loop.role, LoopDefinition::Role::Wrapping);
        EXPECT_EQ(model.vertices().size(), teardrop ? 2u : 0u);
        // Together with the line above this gives two ends in both rounds: registered vertices for
        // teardrops, bare vertex cells for circles. An end counted in both places, or in neither,
        // fails one of the two checks.
        EXPECT_EQ(model.embedding().cells_of(Dim::Zero).size(), teardrop ? 0u : 2u);
        EXPECT_EQ(model.profiles().size(), 2u);
        must_commit(model);
        // Two section edges and the seam; one vertex cell at each end.
        expect_valid_model(model, {2, 3, 1, 1});
        check_shape(model);
    }
}

// --- Profiles into sheets. ---

struct Sources {
    // Owns the profiles, each in a model of its own. list() hands out pointers into this vector,
    // so its result is valid only while the Sources object lives and its vector is left unchanged.
    std::vector<BuiltProfile> profiles;
    std::vector<LoftProfileSource> list() const {
        std::vector<LoftProfileSource> result;
        for (const BuiltProfile& p : profiles) result.push_back({&p.model, p.profile});
        return result;
    }
};

template <typename... P>
Sources sources(P&&... profiles) {
    // The comma fold below pushes the arguments from left to right, so the order of the call is
    // the section order that errors count by. Forwarding moves each temporary model in instead of
    // copying it.
    Sources result;
    (result.profiles.push_back(std::forward<P>(profiles)), ...);
    return result;
}

BuiltProfile polygon(const std::vector<Point>& points) {
    auto built = polygon_profile_in_new_model(points);
    if (!built) throw std::runtime_error(built.error().to_string());
    // Moves the profile with its whole model out of the result, which is local and not needed
    // again.
    return std::move(*built);
}

BuiltProfile polyline(const std::vector<Point>& points) {
    auto built = polyline_profile_in_new_model(points);
    if (!built) throw std::runtime_error(built.error().to_string());
    return std::move(*built);
}

// The first corner stays on the z axis at every size, so squares of different sides share that
// corner line and are not centred on each other.
BuiltProfile square(double side, double z) {
    return polygon({{0, 0, z}, {side, 0, z}, {side, side, z}, {0, side, z}});
}

BuiltProfile circle(double r, double z) {
    Model model = model_in_transaction();
    auto edge = circle_edge(model, Frame::new_({0, 0, z}, {1, 0, 0}, {0, 1, 0}), r);
    if (!edge) throw std::runtime_error(edge.error().diagnostic_text());
    // A circle is one closed edge, so any dart of that edge is enough to start the profile, and
    // the edge must exist before the profile can be made from it.
    const ProfileKey profile = model.add_profile(model.edges().get(*edge)->dart, Lineage::fresh());
    must_commit(model);
    return {std::move(model), profile};
}

double sheet_area(const LoftedSheet& lofted) {
    // Measuring can fail; throwing keeps a failed measurement from being compared as an area.
    const auto measured = sheet_properties(lofted.model, lofted.sheet);
    if (!measured) throw std::runtime_error("the sheet cannot be measured");
    return measured->amount;
}

// The areas are section length times height: squares 4k · 2k = 8k², circles 2πk · 3k, open runs 4k
// · k. The profile counts are those of the walls plus the two copied sources: 4 + 2 for squares, 2
// + 2 for the band with its two loops, and 1 + 2 for a single segment wall.
TEST(LoftProfiles, SheetsOfSquaresCirclesAndSegments) {
    for (double k : kSheetScales) {
        const struct {
            std::string name;
            Sources sources;
            std::size_t faces;
            double area;
            std::size_t profiles;
        } cases[] = {
            // Four walls and four side seams, three between neighbours and the
            // closing one.
            {"squares", sources(square(k, 0), square(k, 2 * k)), 4, 8 * k * k, 6},
            {"circles", sources(circle(k, 0), circle(k, 3 * k)), 1, 3 * kTurn * k * k, 4},
            {"segments", sources(polyline({{0, 0, 0}, {k, 0, 0}}), polyline({{0, 0, k}, {k, 0, k}})), 1, k * k, 3},
            // Open runs cut into four columns: four walls, three seams.
            {"open runs",
             sources(polyline({{0, 0, 0}, {k, 0, 0}, {2 * k, 0, 0}, {3 * k, 0, 0}, {4 * k, 0, 0}}),
                     polyline({{0, 0, k}, {k, 0, k}, {2 * k, 0, k}, {3 * k, 0, k}, {4 * k, 0, k}})),
             4,
             4 * k * k,
             6},
        };
        for (const auto& c : cases) {
            const auto lofted = skin_profiles_into_sheet(c.sources.list(), std::nullopt);
            ASSERT_TRUE(lofted.has_value()) << c.name << ": " << lofted.error().to_string();
            const Model& model = lofted->model;
            // The sheet's faces and its closedness are read from any starting dart, here the root
            // that the sheet entity stores.
            const Dart root = model.sheets().get(lofted->sheet)->root;
            EXPECT_EQ(Sheet::faces(model, root).size(), c.faces) << c.name;
            // Even a tube of closed profiles counts as open, since a sheet gets no caps and both
            // its ends stay unsewn.
            EXPECT_FALSE(Sheet::is_closed(model, root)) << c.name;
            EXPECT_EQ(model.profiles().size(), c.profiles) << c.name;
            // Areas grow with k², from about 1e-6 to 1e8 over the scales, so the tolerance is a
            // fraction of the expected area.
            EXPECT_NEAR(sheet_area(*lofted), c.area, 1e-6 * c.area) << c.name << " at " << k;
            EXPECT_EQ(model.transaction(), nullptr);
            check_shape(model);
        }
    }
}

TEST(LoftProfiles, OpenOuterSidesStayFree) {
    const Sources lines = sources(polyline({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), polyline({{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}));
    const auto lofted = skin_profiles_into_sheet(lines.list(), std::nullopt);
    ASSERT_TRUE(lofted.has_value());
    const Model& model = lofted->model;
    std::size_t free_sides = 0;
    for (const auto& [key, face] : model.faces()) {
        const Dart d0 = face.outer_seed();
        const GMap& map = model.topology();
        // Visits one dart for each side of the wall, so no side is counted twice. The test for the
        // start comes after the step; placed before it, the loop would end at once.
        for (Dart d = d0;;) {
            // A dart free in dimension Two has no neighbouring face sewn to it. The seam takes one
            // side from each wall: 2 · 4 - 2 = 6.
            if (map.is_free(Dim::Two, d)) ++free_sides;
            d = map.alpha(Dim::One, map.alpha(Dim::Zero, d));
            if (d == d0) break;
        }
    }
    // Two walls of four sides, one seam between them: six sides free.
    EXPECT_EQ(free_sides, 6u);
}

// In the closure case the first profile is closed and the next two are open. Index 1 is expected,
// so the first profile that differs is the one reported.
TEST(LoftProfiles, Refusals) {
    const struct {
        std::string name;
        Sources sources;
        std::optional<std::uint64_t> v_degree;
        LoftError error;
        const char* text;
    } cases[] = {
        {"none", {}, std::nullopt, LoftError::TooFewSections{0}, "a loft needs at least 2 sections, got 0"},
        {"one", sources(square(1, 0)), std::nullopt, LoftError::TooFewSections{1}, "a loft needs at least 2 sections, got 1"},
        {"closure mismatch",
         sources(square(1, 0), polyline({{0, 0, 1}, {1, 0, 1}}), polyline({{0, 0, 2}, {1, 0, 2}})),
         std::nullopt,
         LoftError::ProfileClosureMismatch{1},
         "profile 1 is not closed the way the run's first profile is"},
        {"degree of the section count",
         sources(square(1, 0), square(1, 1)),
         2,
         LoftError::ColumnSkinningFailed{NurbsError::SkinningDegreeTooHigh{2, 2}, 0, 2},
         "column 0 of 2 sections could not be skinned"},
    };
    for (const auto& c : cases) {
        const auto lofted = skin_profiles_into_sheet(c.sources.list(), c.v_degree);
        ASSERT_FALSE(lofted.has_value()) << c.name;
        EXPECT_EQ(lofted.error(), c.error) << c.name;
        EXPECT_EQ(lofted.error().to_string(), c.text) << c.name;
    }
}

// The largest degree that two profiles allow, just below the refused degree 2 above. Here it is
// passed explicitly instead of being left to the default.
TEST(LoftProfiles, GivenDegreeOneIsAcceptedForTwoProfiles) {
    const Sources squares = sources(square(1, 0), square(2, 1));
    const auto lofted = skin_profiles_into_sheet(squares.list(), 1);
    ASSERT_TRUE(lofted.has_value());
    check_shape(lofted->model);
}

// A helix section has no NURBS form: the first column fails.
TEST(LoftProfiles, HelixSectionIsRefusedAtColumnZero) {
    const auto helix_profile = [](double z) {
        Model model = model_in_transaction();
        const Helix helix = Helix::new_(Axis{{0, 0, z}, {0, 0, 1}}, 1.0, 0.5);
        // The end points are computed from the helix itself, so they lie on the curve that the
        // edge takes. Half a turn leaves them apart, which makes the profile open.
        auto edge = edge_from_curve(model, helix.point_at(0.0), helix.point_at(kTurn / 2), helix);
        if (!edge) throw std::runtime_error(edge.error().diagnostic_text());
        const ProfileKey profile = model.add_profile(model.edges().get(*edge)->dart, Lineage::fresh());
        must_commit(model);
        return BuiltProfile{std::move(model), profile};
    };
    const Sources helices = sources(helix_profile(0), helix_profile(3));
    const auto lofted = skin_profiles_into_sheet(helices.list(), std::nullopt);
    ASSERT_FALSE(lofted.has_value());
    // Only the text is compared, so the test fixes the column and the section count but not the
    // reason the error carries.
    EXPECT_EQ(lofted.error().to_string(), "column 0 of 2 sections could not be skinned");
}

}  // namespace
}  // namespace tolm::testing
