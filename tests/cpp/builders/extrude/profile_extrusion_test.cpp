/*
 * Sweeps open and closed profiles into sheets of walls, one wall for each edge, and checks the
 * sewing, the geometry and the refusals. A helper builds the profile in a source model and commits
 * it; extrude_profile_into_sheet then works on a copy and returns a new model, so the tests also
 * check that the source stays as it was. The new model holds the sheet and, beside it, the copied
 * profile, which has to be allowed for wherever cells or lengths are counted. The edges' own
 * direction matters too, so some profiles are put together from edges that run against the walk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "builders/extrude/extrude_fixtures.h"
#include "special_values.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/profiles/operations.h"
#include "tolm/model/boundary.h"
#include "tolm/model/isolation.h"
#include "tolm/modeling/faces.h"

namespace tolm {
namespace {

// A committed model holding one profile made by `build`.
struct ProfileSource {
    Model model;
    // Null until committed_profile has run the builder. The key has a meaning only together with
    // the model stored beside it.
    ProfileKey profile = ProfileKey::null();
};

// The builder runs inside an open transaction, which is committed before the source is handed
// back. A sweep therefore starts from a settled revision that a test can compare afterwards.
ProfileSource committed_profile(const std::function<ProfileKey(Model&)>& build) {
    ProfileSource source{testing::model_in_transaction()};
    source.profile = build(source.model);
    testing::must_commit(source.model);
    return source;
}

// The helpers return a key, so the fatal assertions, which need a void function, cannot be used in
// them. They throw instead, and the test framework reports the exception as a failure with its
// text.
ProfileKey polyline_through(Model& model, std::vector<Point> points) {
    auto profile = polyline_profile(model, points);
    if (!profile) throw std::runtime_error(profile.error().diagnostic_text());
    return *profile;
}

// A single closed edge needs no joining, so the profile is registered directly on the edge's dart.
ProfileKey lone_circle(Model& model) {
    auto edge = circle_edge(model, Frame::world(), 1);
    if (!edge) throw std::runtime_error(edge.error().diagnostic_text());
    return model.add_profile(model.edges().get(*edge)->dart, Lineage::fresh());
}

// A line from (-2, 0) to (-1, 0), then an arc of the unit circle that runs
// from angle 0 at (1, 0) to π at (-1, 0), walked from (-1, 0) back to (1, 0).
ProfileKey line_then_backwards_arc(Model& model) {
    // The order of the edges sets the walk. The line ends at (-1, 0), which is the arc's end and
    // not its start, so the arc has to be walked from its end to its start.
    const EdgeKey line = testing::free_line(model, {-2, 0, 0}, {-1, 0, 0});
    auto arc = edge_from_curve(model, {1, 0, 0}, {-1, 0, 0}, Circle{Frame::world(), 1.0});
    if (!arc) throw std::runtime_error(arc.error().diagnostic_text());
    const EdgeKey edges[] = {line, *arc};
    auto profile = profile_from_edges(model, edges);
    if (!profile) throw std::runtime_error(profile.error().diagnostic_text());
    return *profile;
}

// A 2 x 1 rectangle of free lines, two of them running against the walk.
ProfileKey rectangle_of_lines_both_ways(Model& model) {
    // The walk goes (0, 0), (2, 0), (2, 1), (0, 1) and back. The second line is stored from (2, 1)
    // to (2, 0) and the third from (0, 1) to (2, 1), both opposite to it.
    const EdgeKey edges[] = {
        testing::free_line(model, {0, 0, 0}, {2, 0, 0}), testing::free_line(model, {2, 1, 0}, {2, 0, 0}),
        testing::free_line(model, {0, 1, 0}, {2, 1, 0}), testing::free_line(model, {0, 1, 0}, {0, 0, 0})};
    auto profile = profile_from_edges(model, edges);
    if (!profile) throw std::runtime_error(profile.error().diagnostic_text());
    return *profile;
}

// One row of the parameterized test: how to build the profile, the sweep vector and what the
// finished model must contain.
struct ProfileExtrusionCase {
    const char* name;
    std::function<ProfileKey(Model&)> build;
    Vector d;
    testing::CellCounts cells;  // the sheet and the profile's copy beside it
    testing::RecordCounts records;
    std::size_t free_alpha2_darts;  // face darts with no alpha2 partner: caps' sides and open ends
};

// The test framework finds this overload by argument-dependent lookup and prints the case's name
// in place of its raw bytes.
void PrintTo(const ProfileExtrusionCase& c, std::ostream* os) { *os << c.name; }

// The rectangle's sheet has 8 vertices, 12 edges and 4 faces, and its copied profile adds 4, 4 and
// 1, giving 12, 16 and 5 in 2 separate pieces. Free darts come two to a side: four walls with an
// open bottom and top give 4 * 2 * 2 = 16. The open polyline has three walls, 12 such darts, and 4
// more on its two end edges, again 16.
std::vector<ProfileExtrusionCase> profile_extrusion_cases() {
    return {
        {"rectangle",
         [](Model& m) { return *rectangle_profile(m, Frame::world(), 2, 1); },
         {0, 0, 3}, {12, 16, 5, 2}, {12, 16, 4}, 16},
        {"open_polyline",
         [](Model& m) { return polyline_through(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}}); },
         {0, 0, 1}, {12, 13, 4, 2}, {12, 13, 3}, 16},
        {"circle", lone_circle, {0.5, 0, 2}, {3, 4, 2, 2}, {2, 4, 1}, 4},
        {"line_then_backwards_arc", line_then_backwards_arc, {0, 0, 1}, {9, 9, 3, 2}, {9, 9, 2}, 12},
        {"rectangle_of_lines_both_ways", rectangle_of_lines_both_ways, {0.2, 0.1, 1}, {12, 16, 5, 2}, {12, 16, 4}, 16},
    };
}

class ProfileExtrusionCases : public ::testing::TestWithParam<ProfileExtrusionCase> {};

// Runs once for each row of the table and compares the new model with the row's counts, then tests
// the geometry of each wall.
TEST_P(ProfileExtrusionCases, SewsOneLateralPerEdgeIntoASheet) {
    const ProfileExtrusionCase& c = GetParam();
    ProfileSource source = committed_profile(c.build);
    // Taken before the sweep, to show at the end that the source model was not committed to again.
    const std::uint64_t revision = source.model.revision();
    auto sheet = extrude_profile_into_sheet(source.model, source.profile, c.d);
    ASSERT_TRUE(sheet.has_value()) << sheet.error().diagnostic_text();
    const Model& model = sheet->model;
    testing::expect_valid_model(model, c.cells);
    EXPECT_EQ(testing::record_counts(model), c.records);
    EXPECT_EQ(model.sheets().size(), 1u);
    EXPECT_NE(model.sheets().get(sheet->sheet), nullptr);
    std::size_t free = 0;
    const GMap& map = model.topology();
    for (std::size_t i = 0; i < map.dart_count(); ++i) {
        const Dart dart(static_cast<std::uint32_t>(i));
        // The copied profile has darts but no face, so asking for a face keeps them out of the
        // count.
        if (map.is_free(Dim::Two, dart) && model.face_at_dart(dart)) ++free;
    }
    EXPECT_EQ(free, c.free_alpha2_darts);
    EXPECT_EQ(source.model.revision(), revision);
    // Every lateral's corners lie on its surface at their parameters.
    for (const auto& [key, face] : model.faces()) {
        for (const auto& [dart, pcurve] : face.pcurves) {
            const Point2 uv = pcurve.point_at_fraction(0);
            const auto point = model.point_at_dart(dart);
            ASSERT_TRUE(point.has_value());
            EXPECT_LT(face.surface.point_at(uv.x, uv.y).distance_to(*point), 1e-9) << dart.describe();
        }
    }
    testing::check_shape(model);
}

// The names become parts of test names, which is why the table writes them with underscores and no
// spaces.
INSTANTIATE_TEST_SUITE_P(Profiles, ProfileExtrusionCases, ::testing::ValuesIn(profile_extrusion_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The arc and its opposite half share their end points, so a wall swept over the wrong half would
// still pass a test of its corners.
TEST(ProfileExtrusion, SweepsABackwardsArcOverTheHalfItWalks) {
    ProfileSource source = committed_profile(line_then_backwards_arc);
    auto sheet = extrude_profile_into_sheet(source.model, source.profile, {0, 0, 1});
    ASSERT_TRUE(sheet.has_value()) << sheet.error().diagnostic_text();
    int ruled = 0;
    for (const auto& [key, face] : sheet->model.faces()) {
        // The straight line's wall is not a ruled surface, so this leaves only the arc's wall, and
        // the count at the end makes sure that one was really tested.
        if (!face.surface.is<RuledSurface>()) continue;
        ++ruled;
        for (const auto& [dart, pcurve] : face.pcurves) {
            // The middle of a side tells the halves apart: for the arc it is at y = 1 on the right
            // half and would be at y = -1 on the other. The rising sides lie at y = 0, hence the
            // small negative bound.
            const Point2 uv = pcurve.point_at_fraction(0.5);
            EXPECT_GT(face.surface.point_at(uv.x, uv.y).y, -1e-9) << "a side of the arc's wall runs below the x axis";
        }
    }
    EXPECT_EQ(ruled, 1);
}

// The loops of a face with holes are joined by cut edges, which the boundary
// walk hops over. The copy of one loop used to leave its profile record
// behind ("profile key should be in map"); it now closes the loop where the
// cuts opened it.
TEST(ProfileExtrusion, SweepsEachLoopOfAFaceWithCuts) {
    // The outer square has a perimeter of 12 and the hole one of 4. The hole's corners are listed
    // the opposite way round from the outer ones.
    const std::vector<Point> outer{{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}};
    const std::vector<std::vector<Point>> holes{{{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}}};
    struct Case {
        const char* name;
        FaceBuildResult<BuiltFace> face;
        std::vector<double> perimeters;  // in profile slot order
    };
    // The annulus has radii 2 and 1, so its loops measure 4π and 2π.
    const Case cases[] = {
        {"square with a square hole", polygon_with_holes_in_new_model(Frame::world(), outer, holes), {12, 4}},
        {"annulus", annulus_in_new_model(Frame::world(), 2, 1), {4 * kPi, 2 * kPi}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.face.has_value()) << c.face.error().to_string();
        const Model& source = c.face->model;
        std::vector<double> perimeters;
        for (const auto& [key, record] : source.profiles()) {
            // The isolated copy is tested on its own before the sweep: its dart must still find a
            // profile record, and the boundary walk from it must come back to its start.
            IsolatedCopy copy = isolate_profile(source, record.dart);
            ASSERT_TRUE(copy.model.profile_key_at_dart(copy.dart).has_value());
            EXPECT_TRUE(BoundaryWalk::is_closed(copy.model, copy.dart));
            auto sheet = extrude_profile_into_sheet(source, key, {0, 0, 1});
            ASSERT_TRUE(sheet.has_value()) << sheet.error().to_string();
            double perimeter = 0.0;
            for (const auto& [edge, attr] : sheet->model.edges()) {
                const TrimmedCurve trimmed = sheet->model.edge_trimmed_curve(edge, attr.dart);
                const Point start = trimmed.curve.point_at(trimmed.interval.start);
                const Point end = trimmed.curve.point_at(trimmed.interval.end);
                // The bottom edges lie at z = 0 and are the loop's own.
                if (std::fabs(start.z) < 1e-12 && std::fabs(end.z) < 1e-12) perimeter += trimmed.length();
            }
            // The profile's own copy stays beside the sheet: its edges count twice.
            perimeters.push_back(perimeter / 2);
        }
        ASSERT_EQ(perimeters.size(), c.perimeters.size());
        // Exactly two perimeters are expected, and the comparison by index relies on the profiles
        // being visited in slot order.
        for (std::size_t k = 0; k < perimeters.size(); ++k) EXPECT_NEAR(perimeters[k], c.perimeters[k], 1e-12);
    }
}

// A closed circle makes a wall whose two rising sides are the same line in space but lie a full
// turn apart in its parameters.
TEST(ProfileExtrusion, CircleGetsFullTurnCorners) {
    ProfileSource source = committed_profile(lone_circle);
    auto sheet = extrude_profile_into_sheet(source.model, source.profile, {0, 0, 2});
    ASSERT_TRUE(sheet.has_value()) << sheet.error().diagnostic_text();
    ASSERT_EQ(sheet->model.faces().size(), 1u);
    const FaceAttr& face = (*sheet->model.faces().begin()).second;
    // Even along the circle's axis the wall is ruled, v running 0 to 1.
    ASSERT_TRUE(face.surface.is<RuledSurface>());
    std::vector<Point2> corners;
    for (const auto& [dart, pcurve] : face.pcurves) corners.push_back(pcurve.point_at_fraction(0));
    // Sorting by u and then v gives (u0, 0), (u0, 1), (u0 + 2π, 0), (u0 + 2π, 1). Corners 0 and 2
    // therefore differ by the turn, and corner 1 is the top of the first side.
    std::ranges::sort(corners, [](Point2 a, Point2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    ASSERT_EQ(corners.size(), 4u);
    EXPECT_NEAR(corners[2].x - corners[0].x, 2 * kPi, 1e-12);
    EXPECT_EQ(corners[1].y, 1.0);
}

TEST(ProfileExtrusion, AFarSweepKeepsItsRisingEdges) {
    ProfileSource source = committed_profile([](Model& m) { return polyline_through(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}); });
    // The square of 1e200 is beyond the largest double, so a length taken as the plain root of a
    // sum of squares would come out infinite.
    const Vector d{0, 0, 1e200};
    auto sheet = extrude_profile_into_sheet(source.model, source.profile, d);
    ASSERT_TRUE(sheet.has_value()) << sheet.error().to_string();
    std::size_t rising = 0;
    for (const auto& [key, record] : sheet->model.edges()) {
        const TrimmedCurve trimmed = sheet->model.edge_trimmed_curve(key, record.dart);
        const double length = trimmed.length();
        // Profile edges and their raised copies must keep a length of exactly 1, while rising
        // edges may differ from 1e200 by 1e185, a relative error of 1e-15.
        EXPECT_TRUE(length == 1.0 || std::fabs(length - 1e200) <= 1e185) << length;
        if (length > 1.0) ++rising;
        const Point end = trimmed.curve.point_at(trimmed.interval.end);
        EXPECT_TRUE(std::isfinite(end.x) && std::isfinite(end.y) && std::isfinite(end.z)) << debug_text(end);
    }
    // Three points in the polyline give three rising edges.
    EXPECT_EQ(rising, 3u);
}

TEST(ProfileExtrusion, RefusesWithTheBuildersTextsAndLeavesTheSourceAlone) {
    struct Case {
        const char* name;
        std::function<ProfileKey(Model&)> build;
        Vector d;
        std::string message;
    };
    // Several rows turn on arithmetic. The square of 1e-200 rounds to zero. A rise of 1.5e308 in
    // both y and z has finite parts but a length of about 2.1e308, above the largest double. In
    // the last row a unit segment along y is moved by 6e199 along y, where adding 1 changes
    // nothing; the far sweep above is accepted because it moves across its segments.
    const Case cases[] = {
        {"zero direction", lone_circle, {0, 0, 0}, "extrusion direction must be non-zero"},
        {"underflowing direction", lone_circle, {1e-200, 0, 0}, "extrusion direction must be non-zero"},
        // The polyline's second segment runs along d; its walk dart is the
        // copy's Dart(2).
        {"segment along d", [](Model& m) { return polyline_through(m, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}); },
         {0, 0, 2}, "sweep at dart Dart(2) is degenerate"},
        {"long segment almost along d", [](Model& m) { return polyline_through(m, {{0, 0, 0}, {1e6, 0, 0}}); },
         {1, 1e-11, 0}, "sweep at dart Dart(0) is degenerate"},
        // A circle's centre shows a raise beyond the finite numbers.
        {"infinite direction", lone_circle, {0, 0, kInf}, "point [0.0, 0.0, inf] is not finite"},
        {"raised beyond the largest double", [](Model& m) { return polyline_through(m, {{0, 0, 1e308}, {1e301, 0, 1e308}}); },
         {0, 0, 1e308}, "point [0.0, 0.0, inf] is not finite"},
        {"rise longer than a double", [](Model& m) { return polyline_through(m, {{0, 0, 0}, {1e300, 0, 0}}); },
         {0, 1.5e308, 1.5e308},
         "the edge from [0.0, 0.0, 0.0] to [0.0, 1.5e308, 1.5e308] has a length that is not finite"},
        {"raised where the doubles cannot carry it", [](Model& m) { return polyline_through(m, {{0, 0, 0}, {0, 1, 0}}); },
         {0, 6e199, 8e199},
         "moved coordinates near [0.0, 6e199, 8e199] cannot carry a size of 1: its points would no longer be "
         "representable apart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileSource source = committed_profile(c.build);
        // The dart count is compared after the refusal, to show that no half-built wall was left
        // in the source.
        const std::size_t darts = source.model.topology().dart_count();
        auto sheet = extrude_profile_into_sheet(source.model, source.profile, c.d);
        ASSERT_FALSE(sheet.has_value());
        EXPECT_EQ(sheet.error().to_string(), c.message);
        EXPECT_EQ(source.model.topology().dart_count(), darts);
    }
}

TEST(ExtrudeSewEdgePair, NamesTheDartWithoutAnEdgeOrAVertex) {
    Model model = testing::model_in_transaction();
    const EdgeKey edge = testing::free_line(model, {0, 0, 0}, {1, 0, 0});
    // A fresh dart belongs to no edge. Its partner does have one, so the error must name this dart
    // and not the first argument.
    const Dart bare = model.add_dart();
    const Dart on_edge = model.edges().get(edge)->dart;
    auto refused = extrude_sew_edge_pair(model, on_edge, bare);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), ExtrudeError(ExtrudeError::MissingEdgeCurve{bare}));
}

}  // namespace
}  // namespace tolm
