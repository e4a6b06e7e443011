// The sweep driver end to end: sections swept along lines, arcs and polylines
// into closed solids, their counts, volumes and orientation, the refusals in
// their order, and the section kept as the start cap.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "builders/fixtures.h"
#include "builders/sweep/sweep_fixtures.h"
#include "shape_check.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/measure/mass.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"

namespace tolm::testing {
namespace {

// A model holding one section face, its transaction open.
struct Section {
    // sweep_and_check commits this transaction, while the refusal cases roll it back and lose the
    // section with it.
    Model model;
    // Null until a face is built. The holed section below fills it in by hand.
    FaceKey face = FaceKey::null();
};

// The helpers return a value, where the fatal gtest assertions cannot be used, so a failed build
// throws and ends the test.
Section polygon_section(const std::vector<Point>& corners) {
    Section s{model_in_transaction()};
    const ProfileKey profile = add_polygon(s.model, corners);
    auto face = face_from_profile(s.model, profile);
    if (!face) throw std::runtime_error(face.error().to_string());
    s.face = *face;
    return s;
}

// The square [x0, x0 + side] × [y0, y0 + side] at z = 0, anticlockwise about +z.
Section square_section(double x0, double y0, double side) {
    // This corner order gives the face a normal along +z, on which the cap and tilt tests rely.
    return polygon_section({{x0, y0, 0}, {x0 + side, y0, 0}, {x0 + side, y0 + side, 0}, {x0, y0 + side, 0}});
}

// The boundary is one closed edge, so a straight sweep gives a single wall.
Section circle_section(double radius) {
    Section s{model_in_transaction()};
    auto face = circle_face(s.model, Frame::world(), radius);
    if (!face) throw std::runtime_error(face.error().to_string());
    s.face = *face;
    return s;
}

// Two closed edges, one in each loop, so a straight sweep gives an outer and an inner wall.
Section annulus_section(double outer, double inner) {
    Section s{model_in_transaction()};
    auto face = annulus_face(s.model, Frame::world(), outer, inner);
    if (!face) throw std::runtime_error(face.error().to_string());
    s.face = *face;
    return s;
}

// Faces, edges and vertices are counted over the whole model, so they describe the solid only
// while the model holds nothing else. The walls are counted from the sweep's output.
struct Swept {
    std::size_t faces, edges, vertices, walls;
    double volume;
};

// Sweeps, commits and checks the solid: a valid closed shell, every vertex
// on its curves and surfaces, outward faces (a positive volume).
Swept sweep_and_check(Section& s, const std::vector<TrimmedCurve>& spine, const SweepOptions& options) {
    auto output = sweep_face(s.model, s.face, spine, options);
    if (!output) throw std::runtime_error(output.error().to_string());
    must_commit(s.model);
    const auto valid = validate_solid(s.model, output->solid);
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // valid result.
    EXPECT_TRUE(valid.has_value()) << valid.error().diagnostic_text();
    check_shape(s.model);
    // The section face itself becomes the start cap under its old key, so a sweep adds only the
    // end cap and the walls to the face count.
    EXPECT_EQ(output->start_cap, s.face);
    EXPECT_NE(output->end_cap, s.face);
    const auto mass = solid_mass_properties(Solid{&s.model, output->solid});
    EXPECT_TRUE(mass.has_value());
    // A missing mass becomes NaN, which fails every later EXPECT_NEAR on the volume instead of
    // passing as a number.
    return Swept{s.model.faces().size(), s.model.edges().size(), s.model.vertices().size(), output->walls.size(),
                 mass ? mass->amount : std::nan("")};
}

TEST(SweepFace, StraightSweepsCloseTheirShells) {
    const SweepOptions parallel = sweep_options(SweepFrame::Parallel, SweepTransition::Smooth);
    // The same shapes at three sizes show up tolerances that do not suit small or large models.
    // The volume tolerance grows with k cubed, so the relative accuracy asked for stays the same.
    for (double k : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(k);
        const auto up = std::vector{line_segment_from(Point{0, 0, 0}, Point{0, 0, 5 * k})};
        Section square = square_section(-0.5 * k, -0.5 * k, k);
        const Swept prism = sweep_and_check(square, up, parallel);
        // Two caps and four walls. The 12 edges are four round each cap and four between
        // neighbouring walls.
        EXPECT_EQ(prism.faces, 6u);
        EXPECT_EQ(prism.edges, 12u);
        EXPECT_EQ(prism.vertices, 8u);
        EXPECT_EQ(prism.walls, 4u);
        EXPECT_NEAR(prism.volume, 5 * k * k * k, 1e-9 * k * k * k);

        const std::vector<Point> outer = {{0, 0, 0}, {4 * k, 0, 0}, {4 * k, 4 * k, 0}, {0, 4 * k, 0}};
        // The hole runs clockwise about +z, against the outer loop.
        const std::vector<std::vector<Point>> holes = {{{k, k, 0}, {k, 3 * k, 0}, {3 * k, 3 * k, 0}, {3 * k, k, 0}}};
        Section holed{model_in_transaction()};
        auto face = polygon_with_holes_face(holed.model, Frame::world(), outer, holes);
        ASSERT_TRUE(face.has_value()) << face.error().to_string();
        holed.face = *face;
        const Swept tube = sweep_and_check(holed, up, parallel);
        EXPECT_EQ(tube.faces, 10u);
        EXPECT_EQ(tube.walls, 8u);
        // The section has area 16 - 4 = 12 in units of k squared and the spine has length 5k,
        // which gives 60 k cubed.
        EXPECT_NEAR(tube.volume, 12 * 5 * k * k * k, 1e-9 * k * k * k);
    }
}

// A wall swept from a closed edge has no neighbour in its loop, so its start side and end side
// must be sewn to each other.
TEST(SweepFace, ClosedEdgeSectionsSewToThemselves) {
    const SweepOptions parallel = sweep_options(SweepFrame::Parallel, SweepTransition::Smooth);
    const auto up = std::vector{line_segment_from(Point{0, 0, 0}, Point{0, 0, 5})};
    Section disc = circle_section(1.0);
    const Swept rod = sweep_and_check(disc, up, parallel);
    EXPECT_EQ(rod.faces, 3u);
    EXPECT_NEAR(rod.volume, 5 * kPi, 1e-6);

    Section annulus = annulus_section(2.0, 1.0);
    const Swept pipe = sweep_and_check(annulus, up, parallel);
    EXPECT_EQ(pipe.faces, 4u);
    // The ring has area (4 - 1) pi, times the length 5.
    EXPECT_NEAR(pipe.volume, 15 * kPi, 1e-6);
}

// Pappus: area times the path of the centroid. The unit square is centred at x = 3, so the volume
// is 1 * 3 * pi / 2 = 1.5 pi.
TEST(SweepFace, QuarterArcSweepsFollowPappus) {
    for (SweepFrame frame : {SweepFrame::Parallel, SweepFrame::Frenet, SweepFrame::Axial}) {
        // The walls are skinned through sampled stations and only approximate the arc, so 8
        // samples get a loose tolerance and 64 a tight one.
        for (const auto& [samples, tolerance] : {std::pair{8u, 1e-3}, std::pair{64u, 1e-6}}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(frame)) + " at " + std::to_string(samples));
            Section square = square_section(2.5, -0.5, 1.0);
            const Swept bend = sweep_and_check(square, {quarter_arc(3.0)},
                                               sweep_options(frame, SweepTransition::Smooth, samples));
            EXPECT_EQ(bend.faces, 6u);
            EXPECT_NEAR(bend.volume, 1.5 * kPi, tolerance);
        }
    }
}

TEST(SweepFace, LSpinesMitreOrRound) {
    const auto spine = polyline_spine({Point{0, 0, 0}, Point{0, 0, 5}, Point{5, 0, 5}});
    Section centred = square_section(-0.5, -0.5, 1.0);
    const Swept mitred = sweep_and_check(centred, spine, sweep_options(SweepFrame::Parallel, SweepTransition::Straight));
    EXPECT_EQ(mitred.faces, 10u);
    // The mitre takes from the inner side what it adds to the outer one: with the section centred
    // on the spine, the first leg ends between z = 4.5 and z = 5.5, and the volume stays 1 * (5 +
    // 5).
    EXPECT_NEAR(mitred.volume, 10.0, 1e-9);

    // The section touches the turn axis along one edge, which sweeps no
    // wall, and at two corners, whose walls close in a pole.
    Section outside = square_section(-1.0, 0.0, 1.0);
    const Swept rounded = sweep_and_check(outside, spine, sweep_options(SweepFrame::Parallel, SweepTransition::Rounded));
    // Two caps and 4 + 3 + 4 walls, the turn giving three. Its volume is area 1 times the centroid
    // path 0.5 * pi / 2, which is the pi / 4 added to the legs.
    EXPECT_EQ(rounded.faces, 13u);
    EXPECT_EQ(rounded.walls, 11u);
    EXPECT_NEAR(rounded.volume, 10.0 + kPi / 4, 1e-9);
}

TEST(SweepFace, TwoRoundedTurnsGiveFiveWallGroups) {
    const auto spine = polyline_spine({Point{0, 0, 0}, Point{0, 0, 5}, Point{5, 0, 5}, Point{5, 0, 0}});
    // At x from -2 to -1 the section lies wholly outside both turns and clear of their axes, so no
    // wall is dropped and none closes in a pole.
    Section square = square_section(-2.0, -0.5, 1.0);
    auto output = sweep_face(square.model, square.face, spine,
                             sweep_options(SweepFrame::Parallel, SweepTransition::Rounded));
    ASSERT_TRUE(output.has_value()) << output.error().to_string();
    // Leg, turn, leg, turn, leg: five groups of four walls.
    EXPECT_EQ(output->walls.size(), 20u);
    must_commit(square.model);
    check_shape(square.model);
    const auto mass = solid_mass_properties(Solid{&square.model, output->solid});
    ASSERT_TRUE(mass.has_value());
    // Three legs of 5 and two quarter turns of centroid radius 1.5.
    EXPECT_NEAR(mass->amount, 15.0 + 2 * 1.5 * kPi / 2, 1e-9);
}

TEST(SweepFace, CapsAndWallsTurnOutward) {
    // Along +z the section's normal (+z) points along the spine: the start cap
    // turns over. Along -z it points against it: the walls turn over.
    for (double dz : {5.0, -5.0}) {
        SCOPED_TRACE(dz);
        Section square = square_section(0, 0, 1.0);
        // Read before the sweep, which may reverse this very face.
        const Vector before = Face::from_key(square.model, square.face).normal_at(0, 0);
        const Swept prism =
            sweep_and_check(square, {line_segment_from(Point{0, 0, 0}, Point{0, 0, dz})},
                            sweep_options(SweepFrame::Parallel, SweepTransition::Smooth));
        EXPECT_NEAR(prism.volume, 5.0, 1e-9);
        const Vector after = Face::from_key(square.model, square.face).normal_at(0, 0);
        // The start cap must face away from the spine: for dz = 5 its normal flips to -z, for dz =
        // -5 it already points to +z and stays.
        EXPECT_NEAR(after.z, dz > 0 ? -before.z : before.z, 1e-12);
    }
}

struct Refusal {
    const char* name;
    std::vector<TrimmedCurve> spine;
    SweepOptions options;
    std::string text;
};

// The cases compare texts, so each one also shows which check answers when a spine breaks more
// than one rule.
TEST(SweepFace, RefusalsComeInTheirOrderAndLeaveNoFaceBehindAfterRollback) {
    const SweepOptions parallel = sweep_options(SweepFrame::Parallel, SweepTransition::Smooth);
    const Point o{0, 0, 0};
    // A spine of length 5 leaning from +z towards +x by the given angle.
    const auto tilted = [](double degrees) {
        const double a = degrees * kPi / 180.0;
        return line_segment_from(Point{0, 0, 0}, Point{5 * std::sin(a), 0, 5 * std::cos(a)});
    };
    SweepOptions axial = sweep_options(SweepFrame::Axial, SweepTransition::Smooth);
    // Parallel to z at x = -10, well away from the spines used with it, so that no case is refused
    // for meeting the axis.
    axial.axis = Axis{Point{-10, 0, 0}, Vector{0, 0, 1}};
    // The second case has a gap at junction 1 and also returns to its start, and the closed spine
    // must be the one reported. In the third, junction 2 lies between segments 1 and 2, where z
    // jumps from 2 to 3.
    const Refusal cases[] = {
        {"no segment", {}, parallel, "a sweep needs at least one spine segment"},
        {"closed with a gap is closed",
         {line_segment_from(o, Point{0, 0, 1}), line_segment_from(Point{0, 0, 2}, Point{1, 0, 2}),
          line_segment_from(Point{1, 0, 2}, o)},
         parallel,
         "the spine closes, and a sweep round a closed spine has no ends to cap"},
        {"a gap at junction 2",
         {line_segment_from(o, Point{0, 0, 1}), line_segment_from(Point{0, 0, 1}, Point{0, 0, 2}),
          line_segment_from(Point{0, 0, 3}, Point{0, 0, 4})},
         parallel,
         "spine segments do not meet at junction 2"},
        {"tilted 0.003 degrees", {tilted(0.003)}, parallel,
         "the section normal is not parallel to the spine's first tangent"},
        {"along the section's plane", {line_segment_from(o, Point{5, 0, 0})}, axial,
         "the section lies along the spine and sweeps no volume"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, since the rollback below ends its transaction.
        Section square = square_section(0, 0, 1.0);
        auto output = sweep_face(square.model, square.face, c.spine, c.options);
        ASSERT_FALSE(output.has_value());
        EXPECT_EQ(output.error().to_string(), c.text);
        square.model.rollback();
        // The section was built in the same transaction, so the count after the rollback is 0 and
        // not 1.
        EXPECT_EQ(square.model.faces().size(), 0u);
    }
    // Just inside the limit, and the axial frame, which only needs a volume.
    for (const SweepOptions& options : {parallel, axial}) {
        for (double degrees : {0.002, 0.003}) {
            // The parallel limit lies between the two angles and 0.003 is refused above, so here
            // that angle runs for the axial frame only.
            if (options.frame != SweepFrame::Axial && degrees > 0.0025) continue;
            Section square = square_section(0, 0, 1.0);
            const std::vector<TrimmedCurve> spine = {tilted(degrees)};
            EXPECT_TRUE(sweep_face(square.model, square.face, spine, options).has_value()) << degrees;
        }
    }
}

TEST(SweepFace, SectionAcrossARoundedTurnIsRefused) {
    const auto spine = polyline_spine({Point{0, 0, 0}, Point{0, 0, 5}, Point{5, 0, 5}});
    // The square straddles the turn axis at x = 0, although the same section mitres without
    // trouble.
    Section across = square_section(-0.5, -0.5, 1.0);
    auto output = sweep_face(across.model, across.face, spine, sweep_options(SweepFrame::Parallel, SweepTransition::Rounded));
    ASSERT_FALSE(output.has_value());
    // The two sides along x cross the axis and the side at x = 0.5 lies inside the turn, so the
    // answer depends on which edge is reached first.
    EXPECT_TRUE(output.error().is<SweepError::EdgeInsideTurn>() || output.error().is<SweepError::EdgeCrossesAxis>())
        << output.error().to_string();
}

TEST(SweepFace, AHelixSectionEdgeHasNoNurbsForm) {
    Section square = square_section(0, 0, 1.0);
    const EdgeKey edge = (*square.model.edges().begin()).first;
    // The curve is then swapped directly on the edge attribute, so the caches are dropped first.
    square.model.invalidate_caches();
    square.model.edge_attr_mut(edge).curve = Curve(Helix{Frame::world(), 1.0, 1.0});
    const auto spine = std::vector{line_segment_from(Point{0, 0, 0}, Point{0, 0, 5})};
    auto output = sweep_face(square.model, square.face, spine, sweep_options(SweepFrame::Parallel, SweepTransition::Smooth));
    ASSERT_FALSE(output.has_value());
    // The key comes from the model, so the expected text is put together from it.
    EXPECT_EQ(output.error().to_string(), "edge " + edge.describe() + " has no NURBS form to sweep");
}

// The cap pass finds each wall's cap edge by its end points: a cap walked the
// other way round offers the wall's edge at the partner dart, which it takes.
TEST(SweepFace, ACapWalkedAgainstTheWallsIsSewnThroughThePartnerDarts) {
    Section square = square_section(0, 0, 1.0);
    auto loops = Face::from_key(square.model, square.face).loops();
    ASSERT_EQ(loops.size(), 1u);
    std::vector<SectionEdge> edges;
    // Edges are gathered in loop order, so wall i belongs to dart i. The final loop depends on
    // that pairing.
    for (Dart d : loops[0].darts) {
        const EdgeKey key = *square.model.edge_key_of_cell(square.model.topology().cell_representative(d, Dim::One));
        const TrimmedCurve trimmed = square.model.edge_trimmed_curve(key, d);
        edges.push_back(SectionEdge{*trimmed.curve.to_nurbs_between(trimmed.interval.start, trimmed.interval.end), key});
    }
       const auto spine = std::vector{line_segment_from(Point{0, 0, 0}, Point{0, 0, 5})};
    auto plan = sweep_segment_frames(spine, sweep_options(SweepFrame::Parallel, SweepTransition::Smooth));
    ASSERT_TRUE(plan.has_value());
    // The driver's steps are taken by hand from here: the walls, then the ring that joins
    // neighbouring walls, then the cap. This leaves room to reverse the cap in between.
    auto walls = sweep_walls(square.model, edges, plan->segments[0]);
    ASSERT_TRUE(walls.has_value());
    ASSERT_TRUE(sew_wall_ring(square.model, *walls).has_value());
    // Reversing after the darts were recorded makes the cap's loop run the other way, while loops
    // still holds the darts of the old walk.
    square.model.reverse_face(square.face);
    const SweepWallGroup group = {*walls};
    auto sewn = sew_swept_walls(square.model, square.face, group, false);
    ASSERT_TRUE(sewn.has_value()) << sewn.error().to_string();
    const GMap& map = square.model.topology();
    for (std::size_t i = 0; i < walls->size(); ++i) {
        // Each wall's bottom must be sewn to the dart recorded before the reversal.
        EXPECT_EQ(map.alpha(Dim::Two, (*walls)[i]->bottom), loops[0].darts[i]);
    }
    // The 8 vertices and 12 edges of a box but only 5 faces, the section and four walls, because
    // no end cap is built here.
    expect_valid_with(map, CellCounts{8, 12, 5, 1});
}

}  // namespace
}  // namespace tolm::testing
