// The walls of one segment: skinned through the stations (ruled for two,
// cubic in v for more, mitred onto the bisector plane) or turned about a
// rounded junction (four sides, a pole, or no wall), with their pcurves.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "builders/sweep/sweep_fixtures.h"
#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"

namespace tolm::testing {
namespace {

SectionEdge section_line(Point p, Point q, EdgeKey key = EdgeKey(1, 1)) {
    auto nurbs = line_segment_from(p, q).curve.to_nurbs_between(0.0, 1.0);
    if (!nurbs) throw std::runtime_error("a line has a NURBS form");
    return SectionEdge{std::move(*nurbs), key};
}

const NurbsSurface& wall_surface(const Model& model, const SweepWall& wall) {
    return *model.faces().get(wall.face)->surface.get_if<NurbsSurface>();
}

// The (u, v) corners each pcurve of the wall runs between, in loop order.
std::vector<std::pair<Point2, Point2>> pcurve_sides(const Model& model, const SweepWall& wall) {
    std::vector<std::pair<Point2, Point2>> sides;
    const FaceAttr* face = model.faces().get(wall.face);
    Dart d = wall.bottom;
    const GMap& map = model.topology();
    do {
        const TrimmedCurve2& pcurve = face->pcurves.at(d);
        sides.emplace_back(pcurve.point_at_fraction(0.0), pcurve.point_at_fraction(1.0));
        d = map.alpha(Dim::One, map.alpha(Dim::Zero, d));
    } while (d != wall.bottom);
    return sides;
}

void expect_near_uv(Point2 a, Point2 b) {
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
}

TEST(SweepWalls, StationsSetTheVDegreeAndThePcurvesBoundTheUnitSquare) {
    struct Case {
        const char* name;
        TrimmedCurve spine;
        std::size_t degree_v;
    };
    const Case cases[] = {
        {"two stations rule the wall", line_segment_from(Point{3, 0, 0}, Point{3, 0, 5}), 1},
        {"nine stations are cubic", quarter_arc(3.0), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = model_in_transaction();
        auto plan = sweep_segment_frames({&c.spine, 1}, sweep_options(SweepFrame::Parallel, SweepTransition::Smooth));
        ASSERT_TRUE(plan.has_value());
        const SectionEdge edges[] = {section_line(Point{2.5, -0.5, 0}, Point{3.5, -0.5, 0})};
        auto walls = sweep_walls(model, edges, plan->segments[0]);
        ASSERT_TRUE(walls.has_value()) << walls.error().to_string();
        ASSERT_EQ(walls->size(), 1u);
        const SweepWall& wall = *(*walls)[0];
        EXPECT_EQ(wall_surface(model, wall).degree_v, c.degree_v);
        EXPECT_EQ(model.faces().get(wall.face)->boundary.loops()->size(), 1u);
        const auto sides = pcurve_sides(model, wall);
        ASSERT_EQ(sides.size(), 4u);
        const Point2 square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (std::size_t i = 0; i < 4; ++i) {
            expect_near_uv(sides[i].first, square[i]);
            expect_near_uv(sides[i].second, square[(i + 1) % 4]);
        }
        expect_valid_with(model.topology(), CellCounts{4, 4, 1, 1});
    }
}

TEST(SweepWalls, MitredWallsMeetOnTheBisectorPlane) {
    const auto spine = polyline_spine({Point{0, 0, 0}, Point{0, 0, 5}, Point{5, 0, 5}});
    auto plan = sweep_segment_frames(spine, sweep_options(SweepFrame::Parallel, SweepTransition::Straight));
    ASSERT_TRUE(plan.has_value());
    Model model = model_in_transaction();
    const SectionEdge edges[] = {section_line(Point{-0.5, -0.5, 0}, Point{0.5, -0.5, 0})};
    auto incoming = sweep_walls(model, edges, plan->segments[0]);
    auto outgoing = sweep_walls(model, edges, plan->segments[1]);
    ASSERT_TRUE(incoming.has_value() && outgoing.has_value());
    const NurbsSurface& in = wall_surface(model, *(*incoming)[0]);
    const NurbsSurface& out = wall_surface(model, *(*outgoing)[0]);
    auto top = in.iso_curve_at_v(1.0);
    auto bottom = out.iso_curve_at_v(0.0);
    ASSERT_TRUE(top.has_value() && bottom.has_value());
    ASSERT_EQ(top->control_points.size(), bottom->control_points.size());
    for (std::size_t i = 0; i < top->control_points.size(); ++i) {
        const Point a = top->control_points[i].projected();
        const Point b = bottom->control_points[i].projected();
        EXPECT_LE(a.distance_to(b), 1e-12);
        // On the plane x + z = 5 through the corner, normal (1, 0, 1)/√2.
        EXPECT_NEAR(a.x + a.z, 5.0, 1e-12);
    }
    // The section's corner on the inner side of the turn (x = 0.5) stops
    // short of the corner, the outer one (x = -0.5) runs past it.
    EXPECT_NEAR(in.point_at(1.0, 1.0).z, 4.5, 1e-12);
    EXPECT_NEAR(in.point_at(0.0, 1.0).z, 5.5, 1e-12);
}

// The turn of the L spine's corner at (0, 0, 5), axis along y, inward +x.
SweepSegment::Turn corner_turn() {
    return SweepSegment::Turn{kPi / 2, Rigid::translation_by(Vector{0, 0, 5}), Vector{1, 0, 0}, Point{0, 0, 5},
                              Vector{0, 1, 0}};
}

TEST(SweepWalls, TurnWallsRevolveAboutTheCornerAxis) {
    Model model = model_in_transaction();
    // The square [-1, 0] × [0, 1]: its x = 0 side lies on the axis.
    const SectionEdge edges[] = {
        section_line(Point{-1, 0, 0}, Point{0, 0, 0}, EdgeKey(1, 1)),
        section_line(Point{0, 0, 0}, Point{0, 1, 0}, EdgeKey(2, 1)),
        section_line(Point{0, 1, 0}, Point{-1, 1, 0}, EdgeKey(3, 1)),
        section_line(Point{-1, 1, 0}, Point{-1, 0, 0}, EdgeKey(4, 1)),
    };
    auto walls = sweep_walls(model, edges, SweepSegment{corner_turn()});
    ASSERT_TRUE(walls.has_value()) << walls.error().to_string();
    ASSERT_EQ(walls->size(), 4u);
    const auto& w = *walls;
    // A pole at the end of the first edge, none for the second, a pole at the
    // start of the third, four sides for the fourth.
    ASSERT_TRUE(w[0] && w[2] && w[3]);
    EXPECT_FALSE(w[1].has_value());
    EXPECT_TRUE(w[0]->start_side && !w[0]->end_side);
    EXPECT_TRUE(!w[2]->start_side && w[2]->end_side);
    EXPECT_TRUE(w[3]->start_side && w[3]->end_side);
    EXPECT_TRUE(model.faces().get(w[3]->face)->surface.is<SurfaceOfRevolution>());

    const double t = kPi / 2;
    const auto quad = pcurve_sides(model, *w[3]);
    ASSERT_EQ(quad.size(), 4u);
    const Point2 rectangle[4] = {{0, 0}, {1, 0}, {1, t}, {0, t}};
    for (std::size_t i = 0; i < 4; ++i) {
        expect_near_uv(quad[i].first, rectangle[i]);
        expect_near_uv(quad[i].second, rectangle[(i + 1) % 4]);
    }
    EXPECT_EQ(pcurve_sides(model, *w[0]).size(), 3u);
    // The fourth edge at x = -1 swings a quarter circle of radius 1 to
    // z = 6, x = 0 over the corner.
    const Point top_start = model.point_at_dart(w[3]->top).value();
    EXPECT_NEAR(top_start.x, 0.0, 1e-12);
    EXPECT_NEAR(top_start.z, 6.0, 1e-12);
    expect_valid_with(model.topology(), CellCounts{10, 10, 3, 3});
}

TEST(SweepWalls, TurnWallsRefuseEdgesInsideOrAcrossTheTurn) {
    struct Case {
        const char* name;
        Point from, to;
        SweepError error;
    };
    const Case cases[] = {
        {"a point on the inner side", Point{0.5, 0, 0}, Point{0.5, 1, 0}, SweepError::EdgeInsideTurn{EdgeKey(5, 1)}},
        {"a point beyond the axis", Point{-0.5, 0, 0}, Point{0.5, 0, 0}, SweepError::EdgeCrossesAxis{EdgeKey(5, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = model_in_transaction();
        const SectionEdge edges[] = {section_line(c.from, c.to, EdgeKey(5, 1))};
        auto walls = sweep_walls(model, edges, SweepSegment{corner_turn()});
        ASSERT_FALSE(walls.has_value());
        EXPECT_EQ(walls.error(), c.error);
    }
}

}  // namespace
}  // namespace tolm::testing
