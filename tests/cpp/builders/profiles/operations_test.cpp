/*
 * Tests the functions that build profiles, which are chains of edges stored in a model's dart map:
 * from a point list, as a rectangle in a frame, by appending an edge, or by chaining free edges.
 * The tests pair accepted input, checked by cell counts and by the corner points read back along
 * the boundary walk, with refused input, checked by the exact error text or value. Each test works
 * on new models whose darts are numbered from 0, so literal darts such as Dart(0) in the
 * expectations depend on the order in which things are built. The closing tests pin the forms and
 * tags of the error type itself.
 */
#include "tolm/builders/profiles/operations.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "builders/fixtures.h"
#include "special_values.h"
#include "tolm/model/boundary.h"

namespace tolm {
namespace {

// The vertex points of a profile in walk order from its dart: the point where
// each edge is entered, and the far end of an open profile.
std::vector<Point> profile_points(const Model& model, ProfileKey profile) {
    // The walk begins at the dart stored in the profile's record, so the order of the returned
    // points depends on which dart the builder registered, and not just on the shape.
    const Dart start = model.profiles().get(profile)->dart;
    const std::vector<Dart> walk = BoundaryWalk(model, start).collect_darts();
    std::vector<Point> points;
    // The walk gives two darts per edge, the entered end and then the far end, so a step of two
    // takes one point per edge. Three open segments give six darts: indices 0, 2 and 4 yield three
    // points and the last dart yields the fourth.
    for (std::size_t i = 0; i < walk.size(); i += 2) {
        // Vertex records are looked up by the representative dart of the 0-cell, so the walk's
        // dart is mapped to that one first.
        points.push_back(model.vertex_attr_of_cell(model.topology().cell_representative(walk[i], Dim::Zero))->point);
    }
    // On a closed profile the last dart lies in the same 0-cell as the first, so adding it would
    // list the starting corner twice.
    if (!BoundaryWalk::is_closed(model, start)) {
        points.push_back(
            model.vertex_attr_of_cell(model.topology().cell_representative(walk.back(), Dim::Zero))->point);
    }
    return points;
}

TEST(PolylineProfile, OpenAndClosedPolylines) {
    struct Case {
        const char* name;
        std::vector<Point> points;
        bool closed;
        // Counts of cells by rising dimension: corners, edges, then the 2-cell and 3-cell that a
        // lone chain forms. Three open segments give 4, 3, 1, 1, while a closed triangle has as
        // many corners as edges.
        testing::CellCounts cells;
        // The number of vertex records, checked apart from the 0-cells, since a corner of the map
        // need not carry a record.
        std::size_t vertices;
    };
    const Case cases[] = {
        {"one segment", {{0, 0, 0}, {1, 0, 0}}, false, {2, 1, 1, 1}, 2},
        {"three segments", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}}, false, {4, 3, 1, 1}, 4},
        // The repeated last point gets no vertex: its 0-cell is the first one's.
        {"closed triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, true, {3, 3, 1, 1}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = testing::model_in_transaction();
        auto profile = polyline_profile(model, c.points);
        // This must be an ASSERT: the lines below read the profile's key, which does not exist
        // after a refusal.
        ASSERT_TRUE(profile.has_value()) << profile.error().diagnostic_text();
        testing::commit_and_check(model, c.cells);
        EXPECT_EQ(model.vertices().size(), c.vertices);
        // Holds for open and closed input alike, because a closed list repeats its first point:
        // the triangle has four points and three edges.
        EXPECT_EQ(model.edges().size(), c.points.size() - 1);
        EXPECT_EQ(model.profiles().get(*profile)->dart, Dart(0));
        EXPECT_EQ(BoundaryWalk::is_closed(model, Dart(0)), c.closed);
        std::vector<Point> expected = c.points;
        // The walk reports the shared corner once, so the repeated last point is dropped before
        // comparing.
        if (c.closed) expected.pop_back();
        EXPECT_EQ(profile_points(model, *profile), expected);
        // Each segment's line runs from parameter 0 at its first point to 1.
        const EdgeKey second_edge = model.edge_key_of_cell(Dart(0)).value();
        // Dart(0) starts the profile, so the edge looked up from it is the one on the first
        // segment, and its far end is points[1], here (1, 0, 0) in each case.
        EXPECT_EQ(model.edges().get(second_edge)->curve.point_at(1.0), c.points[1]);
    }
}

TEST(PolylineProfile, RefusesShortRepeatedAndNonFinitePointLists) {
    struct Case {
        std::vector<Point> points;
        const char* message;
    };
    // A single point has no segment and gets the same refusal as an empty list. In the last case
    // the coordinates are finite but their difference is 2e308, above the largest double of about
    // 1.8e308.
    const Case cases[] = {
        {{}, "polyline is empty"},
        {{{1, 2, 3}}, "polyline is empty"},
        // A segment of no length would get the direction 0/0.
        {{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}},
         "start and end points are coincident: [1.0, 0.0, 0.0] and [1.0, 0.0, 0.0]"},
        {{{0, 0, 0}, {0, 0, 0}}, "start and end points are coincident: [0.0, 0.0, 0.0] and [0.0, 0.0, 0.0]"},
        {{{0, 0, 0}, {1, 0, 0}, {1, kNaN, 0}}, "point [1.0, NaN, 0.0] is not finite"},
        // Non-finite points are found before coincident ones.
        {{{0, 0, 0}, {0, 0, 0}, {kInf, 0, 0}}, "point [inf, 0.0, 0.0] is not finite"},
        // Finite points farther apart than the largest double.
        {{{0, 0, 0}, {0, -1e308, 0}, {0, 1e308, 0}},
         "the edge from [0.0, -1e308, 0.0] to [0.0, 1e308, 0.0] has a length that is not finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Model model = testing::model_in_transaction();
        auto profile = polyline_profile(model, c.points);
        ASSERT_FALSE(profile.has_value());
        EXPECT_EQ(profile.error().to_string(), c.message);
        // A refusal leaves no dart behind, even where the first segment is good and a later point
        // is the bad one.
        EXPECT_EQ(model.topology().dart_count(), 0u);
    }
}

TEST(RectangleProfile, CornersFromTheFrameOriginCounterClockwise) {
    struct Case {
        Frame frame;
        double x, y;
        std::vector<Point> corners;
    };
    // The second frame has x along world y and z along world x, so its y axis is z cross x, which
    // is world z. The size 2 therefore moves the corner from y 20 to 22, and the size 3 moves it
    // from z 30 to 33.
    const Case cases[] = {
        {Frame::world(), 2, 1, {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}},
        {Frame::from_xz({10, 20, 30}, {0, 1, 0}, {1, 0, 0}), 2, 3,
         {{10, 20, 30}, {10, 22, 30}, {10, 22, 33}, {10, 20, 33}}},
    };
    for (const Case& c : cases) {
        Model model = testing::model_in_transaction();
        auto profile = rectangle_profile(model, c.frame, c.x, c.y);
        ASSERT_TRUE(profile.has_value());
        testing::commit_and_check(model, {4, 4, 1, 1});
        EXPECT_EQ(profile_points(model, *profile), c.corners);
    }
}

TEST(RectangleProfile, RefusesSizesThatAreNotPositiveAndCornersThatOverflow) {
    struct Case {
        Frame frame;
        double x, y;
        std::string message;
    };
    // Adding a size of 1e308 to this origin gives 2e308, which overflows to infinity, so the
    // second corner is the first point found not finite.
    const Frame far = Frame::new_({1e308, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // The x size is judged before the y size: with -0.0 and NaN together the message names x.
    // Negative zero is not greater than zero and keeps its sign in the text.
    const Case cases[] = {
        {Frame::world(), 0, 3, "rectangle x size must be greater than 0, got 0"},
        {Frame::world(), 2, -1, "rectangle y size must be greater than 0, got -1"},
        {Frame::world(), -0.0, kNaN, "rectangle x size must be greater than 0, got -0"},
        {Frame::world(), 1, kInf, "rectangle y size must be greater than 0, got inf"},
        {far, 1e308, 1e308, "point [inf, 0.0, 0.0] is not finite"},
        // Carried at the origin, not at 1e308 (a unit square there has no
        // sides a double can tell apart from its corners' rounding).
        {far, 1e308, 1,
         "rectangle size y 1 is below 2^-24 of its distance 1" + std::string(308, '0') +
             " from the origin: doubles cannot carry it there"},
    };
    for (const Case& c : cases) {
        Model model = testing::model_in_transaction();
        EXPECT_EQ(rectangle_profile(model, c.frame, c.x, c.y).error().to_string(), c.message);
    }
    // A subnormal size keeps too few digits to be carried; a normal one
    // thinner than 1e-9 has corners within the join distance of each other.
    Model model = testing::model_in_transaction();
    // 5e-324 is the smallest positive double, and the message writes it out in full decimal
    // digits.
    EXPECT_EQ(rectangle_profile(model, Frame::world(), 5e-324, 1).error().to_string(),
              "rectangle size x 0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000005 is subnormal: doubles cannot carry it to their precision");
    EXPECT_EQ(rectangle_profile(model, Frame::world(), 1e-10, 1).error().to_string(),
              "start and end points are coincident: [0.0, 0.0, 0.0] and [1e-10, 0.0, 0.0]");
    // A width of 1e-8 is ten times the join distance, so the corners stay apart and the rectangle
    // is built.
    EXPECT_TRUE(rectangle_profile(model, Frame::world(), 1e-8, 1).has_value());
}

// A side of 1.35e154 squares to infinity: its line had length inf before
// lengths were scaled, and its points NaN. (A width of 1 beside it encloses
// no area a double can tell from none, and is refused.)
TEST(RectangleProfile, SidesWhoseSquaresOverflowKeepTheirLengths) {
    Model model = testing::model_in_transaction();
    // The square of 1.35e154 is about 1.82e308, just past the largest double. What decides here is
    // the proportion: 1 to 1.35e154 is refused, while 1e150 to 1.35e154, about 7e-5, is accepted.
    EXPECT_EQ(rectangle_profile(model, Frame::world(), 1, 1.35e154).error().to_string(), "the profile encloses no area");
    ASSERT_TRUE(rectangle_profile(model, Frame::world(), 1e150, 1.35e154).has_value());
    // The counts are those of one rectangle, so the refused call before it must have added nothing
    // to the shared model.
    testing::commit_and_check(model, {4, 4, 1, 1});
    std::vector<double> lengths;
    for (const auto& [key, record] : model.edges()) {
        const TrimmedCurve side = model.edge_trimmed_curve(key, record.dart);
        lengths.push_back(side.length());
        // The middle is taken from the side's own interval, so the check holds whatever parameter
        // range the line uses.
        const Point middle = side.curve.point_at((side.interval.start + side.interval.end) / 2);
        EXPECT_TRUE(std::isfinite(middle.x) && std::isfinite(middle.y) && std::isfinite(middle.z)) << debug_text(middle);
    }
    // The comparison is exact, and it also fixes the order: edges are visited as x side, y side, x
    // side, y side.
    EXPECT_EQ(lengths, (std::vector<double>{1e150, 1.35e154, 1e150, 1.35e154}));
}

// An open profile from (0, 0, 0) along x to (1, 0, 0), in a model holding
// further free edges to append.
struct OpenProfileFixture {
    Model model = testing::model_in_transaction();
    ProfileKey profile = ProfileKey::null();

    // The profile is built before anything else in the model, so it starts at Dart(0), which the
    // tests name in their expectations. Dereferencing the result needs the two points to be finite
    // and apart, as they are here.
    OpenProfileFixture() {
        const Point points[] = {{0, 0, 0}, {1, 0, 0}};
        profile = *polyline_profile(model, points);
    }
};

TEST(AppendEdgeToProfile, JoinsInEitherDirectionAndClosesAtTheStart) {
    OpenProfileFixture f;
    // This edge ends where the profile ends: it joins at its own end dart.
    const EdgeKey backwards = testing::free_line(f.model, {1, 1, 0}, {1, 0, 0});
    // Copied before the append so that the next check can show that joining an edge backwards
    // leaves its curve, and with it the curve's direction, as it was.
    const Curve backwards_curve = f.model.edges().get(backwards)->curve;
    // The call returns the key it was given: the profile grows in place and the caller's key stays
    // valid.
    ASSERT_EQ(append_edge_to_profile(f.model, f.profile, backwards), f.profile);
    EXPECT_EQ(f.model.edges().get(backwards)->curve, backwards_curve);
    const EdgeKey closing = testing::free_line(f.model, {1, 1, 0}, {0, 0, 0});
    ASSERT_EQ(append_edge_to_profile(f.model, f.profile, closing), f.profile);
    testing::commit_and_check(f.model, {3, 3, 1, 1});
    // Three edges bring six end points, and each join merges two of them into one vertex, which
    // leaves three.
    EXPECT_EQ(f.model.vertices().size(), 3u);
    EXPECT_TRUE(BoundaryWalk::is_closed(f.model, Dart(0)));
    // The walk passes the second edge from (1, 0, 0) to (1, 1, 0), against the direction it was
    // created in, so the points follow the profile and not the edges.
    EXPECT_EQ(profile_points(f.model, f.profile), (std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
    // Closed: nothing more joins, whatever the edge.
    EXPECT_EQ(append_edge_to_profile(f.model, f.profile, EdgeKey(99, 1)).error().to_string(),
              "profile starting at dart Dart(0) is already closed");
}

TEST(AppendEdgeToProfile, RefusalsInTheirOrder) {
    OpenProfileFixture f;
    // Meets the profile at its start, (0, 0, 0), which does not count: an edge is appended at the
    // profile's end, (1, 0, 0).
    const EdgeKey touching_start = testing::free_line(f.model, {0, 0, 0}, {0, 1, 0});
    const EdgeKey far_away = testing::free_line(f.model, {5, 5, 5}, {6, 6, 6});
    // A full circle has no vertex record, so there is no end point to compare with the profile's
    // end.
    const EdgeKey circle = *circle_edge(f.model, Frame::world(), 1.0);
    struct Case {
        ProfileKey profile;
        EdgeKey edge;
        std::string message;
    };
    const Case cases[] = {
        {ProfileKey(7, 1), touching_start, "profile ProfileKey(7v1) does not exist"},
        {f.profile, EdgeKey(42, 1), "edge EdgeKey(42v1) does not exist"},
        {f.profile, touching_start,
         "edge starting at [0.0, 0.0, 0.0] cannot be added after profile ending at [1.0, 0.0, 0.0]"},
        {f.profile, far_away,
         "edge starting at [5.0, 5.0, 5.0] cannot be added after profile ending at [1.0, 0.0, 0.0]"},
        {f.profile, circle, "missing vertex point for dart " + f.model.edges().get(circle)->dart.describe()},
    };
    // The cases share one model, so a refusal must leave the profile unchanged: the later cases
    // still report its end at (1, 0, 0).
    for (const Case& c : cases) {
        EXPECT_EQ(append_edge_to_profile(f.model, c.profile, c.edge).error().to_string(), c.message);
    }
    // An edge that already continues another chain at its joining end cannot
    // be sewn there.
    const EdgeKey onward = testing::free_line(f.model, {1, 0, 0}, {2, 0, 0});
    // After this append the profile ends at (2, 0, 0), the point that the next chain has as its
    // middle corner.
    ASSERT_TRUE(append_edge_to_profile(f.model, f.profile, onward).has_value());
    const Point other_chain[] = {{5, 0, 0}, {2, 0, 0}, {2, 5, 0}};
    const ProfileKey other = *polyline_profile(f.model, other_chain);
    const GMap& map = f.model.topology();
    // Alpha 0 goes from the chain's start at (5, 0, 0) to the far end of its first segment, and
    // alpha 1 crosses that corner to the second segment. The result is the second segment's dart
    // at (2, 0, 0), already linked in dimension 1.
    const Dart continuing = map.alpha(Dim::One, map.alpha(Dim::Zero, f.model.profiles().get(other)->dart));
    const EdgeKey sewn_elsewhere = f.model.edge_key_of_cell(map.cell_representative(continuing, Dim::One)).value();
    // The edge was made from (1, 0, 0) to (2, 0, 0) and its dart is at the start, so alpha 0 gives
    // the dart at the profile's open end.
    const Dart profile_end = f.model.topology().alpha(Dim::Zero, f.model.edges().get(onward)->dart);
    // The points coincide, so the distance test passes and it is the sew that refuses. The error
    // names the profile's dart first and the edge's dart second.
    EXPECT_EQ(append_edge_to_profile(f.model, f.profile, sewn_elsewhere).error(),
              ProfileBuildError(ProfileBuildError::SewFailed{profile_end, continuing, 1}));
    // Five separate pieces remain: the grown profile, the other chain, two free lines and the
    // circle. Their corners are 3 + 3 + 2 + 2 + 1 = 11 and their edges 2 + 2 + 1 + 1 + 1 = 7, so
    // the refused sew changed nothing.
    testing::commit_and_check(f.model, {11, 7, 5, 5});
}

// A closed polyline, a closing append and a closed chain of free edges are
// rings: each must enclose some area and, lying in a plane, have no sides
// that cross. A closed polyline off one plane is no polygon and passes.
TEST(ClosedProfiles, RefuseRingsThatBoundNoRegion) {
    const struct {
        const char* name;
        // Lists each corner once; the return to the first corner is added below.
        std::vector<Point> ring;
        // Empty when the ring is accepted. Side k runs from corner k to the next, counted from 0:
        // in the pentagon side 2 falls from (4, 4) to (2, -1) and cuts side 0 at x = 2.4. Side 3
        // cuts side 0 as well, at x = 1.6, but the pair reported is 0 and 2.
        std::optional<ProfileBuildError> error;
    } cases[] = {
        {"square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, std::nullopt},
        {"skew quadrilateral", {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {1, 1, 0}}, std::nullopt},
        {"crossed pentagon", {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {2, -1, 0}, {0, 4, 0}},
         ProfileBuildError::CrossingEdges{0, 2}},
        {"bow-tie of unequal lobes", {{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 1, 0}},
         ProfileBuildError::CrossingEdges{0, 2}},
        {"collinear triangle", {{0, 0, 0}, {0, 1, 0}, {0, -1, 0}}, ProfileBuildError::NoEnclosedArea{}},
        {"there and back", {{0, 0, 0}, {1, 0, 0}}, ProfileBuildError::NoEnclosedArea{}},
    };
    for (const auto& c : cases) {
        // The same verdict is expected at each size, so the limits for area and crossing must
        // follow the size of the ring.
        for (const double scale : {1e-3, 1.0, 1e4}) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            std::vector<Point> ring;
            for (const Point& p : c.ring) ring.push_back(to_point(p.to_vector() * scale));
            std::vector<Point> closed = ring;
            closed.push_back(ring.front());
            {
                Model model = testing::model_in_transaction();
                auto profile = polyline_profile(model, closed);
                if (c.error) {
                    EXPECT_EQ(profile, std::unexpected(*c.error));
                } else {
                    ASSERT_TRUE(profile.has_value()) << profile.error().diagnostic_text();
                    testing::commit_and_check(model, {ring.size(), ring.size(), 1, 1});
                }
            }
            // The last side added to an open polyline of the others, and all
            // sides chained from free edges in reverse order.
            {
                Model model = testing::model_in_transaction();
                // Leaving out the repeated corner makes the polyline open. It must be accepted
                // even where sides 0 and 2 already cross, as in the pentagon, because rings are
                // judged when they close.
                auto open = polyline_profile(model, std::span<const Point>(closed).first(closed.size() - 1));
                ASSERT_TRUE(open.has_value()) << open.error().diagnostic_text();
                const EdgeKey last = testing::free_line(model, ring.back(), ring.front());
                auto appended = append_edge_to_profile(model, *open, last);
                if (c.error) {
                    // The profile starts at corner 0 and the added side comes last, so the sides
                    // have the same numbers as in the closed polyline.
                    EXPECT_EQ(appended, std::unexpected(*c.error));
                } else {
                    EXPECT_TRUE(appended.has_value()) << appended.error().diagnostic_text();
                }
            }
            {
                Model model = testing::model_in_transaction();
                std::vector<EdgeKey> sides;
                // Testing before decrementing lets the unsigned index reach 0 without wrapping
                // round. A square supplies its sides as 3, 2, 1, 0, and the modulo takes side 3
                // back to corner 0.
                for (std::size_t k = ring.size(); k-- > 0;) {
                    sides.push_back(testing::free_line(model, ring[k], ring[(k + 1) % ring.size()]));
                }
                auto chained = profile_from_edges(model, sides);
                if (c.error && c.error->is<ProfileBuildError::NoEnclosedArea>()) {
                    EXPECT_EQ(chained, std::unexpected(*c.error));
                } else if (c.error) {
                    // Chained from another corner, the sides carry other numbers.
                    EXPECT_TRUE(!chained && chained.error().is<ProfileBuildError::CrossingEdges>());
                } else {
                    EXPECT_TRUE(chained.has_value()) << chained.error().diagnostic_text();
                }
            }
        }
    }
}

TEST(ProfileBuildError, MessagesAndDiagnosticForms) {
    struct Case {
        ProfileBuildError error;
        const char* message;
        const char* diagnostic;
    };
    // The two texts differ in how much they tell of a nested error: a failed model edit or edge
    // creation gives a general message and shows its cause in the diagnostic form, while a
    // non-planar profile names the cause in both.
    const Case cases[] = {
        {ProfileBuildError::EmptyPolyline{}, "polyline is empty", "EmptyPolyline"},
        {ProfileBuildError::NonManifoldEdgeConnection{{1, 0, 0}},
         "more than two supplied edges meet at [1.0, 0.0, 0.0]",
         "NonManifoldEdgeConnection { point: [1.0, 0.0, 0.0] }"},
        {ProfileBuildError::InvalidPolygon{2}, "polygon needs at least 3 points, got 2",
         "InvalidPolygon { point_count: 2 }"},
        {ProfileBuildError::InvalidRectangleSize{"y", -1.5}, "rectangle y size must be greater than 0, got -1.5",
         "InvalidRectangleSize { axis: \"y\", value: -1.5 }"},
        {ProfileBuildError::SewFailed{Dart(3), Dart(4), 1}, "darts Dart(3) and Dart(4) are not sewable in dimension 1",
         "SewFailed { first: Dart(3), second: Dart(4), dim: 1 }"},
        {ProfileBuildError::ModelEditFailed{ModelEditFailure(EditError::MissingDart{Dart(9)})},
         "polyline model edit failed", "ModelEditFailed(ModelEditFailure(MissingDart { dart: Dart(9) }))"},
        {ProfileBuildError::EdgeCreationFailed{EdgeBuildError::InvalidRadius{0}}, "failed to create polyline edge",
         "EdgeCreationFailed(InvalidRadius { radius: 0.0 })"},
        {ProfileBuildError::OpenProfile{Dart(2)}, "profile starting at dart Dart(2) is open",
         "OpenProfile { dart: Dart(2) }"},
        {ProfileBuildError::MissingEdgeCurve{Dart(2)}, "missing edge curve for dart Dart(2)",
         "MissingEdgeCurve { dart: Dart(2) }"},
        {ProfileBuildError::NonPlanarProfile{PlanarityError::NonPlanarSurface{}},
         "profile is not planar: surface is not planar", "NonPlanarProfile(NonPlanarSurface)"},
        {ProfileBuildError::CrossingEdges{1, 3}, "edges 1 and 3 of the profile cross",
         "CrossingEdges { first: 1, second: 3 }"},
        {ProfileBuildError::NoEnclosedArea{}, "the profile encloses no area", "NoEnclosedArea"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.message);
        EXPECT_EQ(c.error.diagnostic_text(), c.diagnostic);
    }
    // The tags keep their places: OpenProfile 8, NonPlanarProfile 9, the
    // variants after it one further on.
    EXPECT_EQ(ProfileBuildError(ProfileBuildError::OpenProfile{Dart(0)}).tag(), 8);
    EXPECT_EQ(ProfileBuildError(ProfileBuildError::NonPlanarProfile{PlanarityError::NonPlanarSurface{}}).tag(), 9);
    EXPECT_EQ(ProfileBuildError(ProfileBuildError::MissingVertexPoint{Dart(0)}).tag(), 10);
    // Checking a late tag as well catches a variant inserted after MissingVertexPoint, which the
    // checks above would not notice.
    EXPECT_EQ(ProfileBuildError(ProfileBuildError::Nurbs{NurbsError::DegreeZero{}}).tag(), 16);
    // A refused sew keeps its darts and dimension; any other refusal is an edit failure.
    EXPECT_EQ(ProfileBuildError::from_edit_error(EditError::NotSewable{Dim::One, Dart(5), Dart(6)}),
              ProfileBuildError(ProfileBuildError::SewFailed{Dart(5), Dart(6), 1}));
    // SameDart carries one dart and no dimension here, so it could not fill the two darts and the
    // dimension of SewFailed.
    EXPECT_TRUE(
        ProfileBuildError::from_edit_error(EditError::SameDart{Dart(5)}).is<ProfileBuildError::ModelEditFailed>());
}

}  // namespace
}  // namespace tolm
