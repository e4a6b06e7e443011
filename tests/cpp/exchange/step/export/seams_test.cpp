/*
 * Checks how a stretch between two parameter points on a surface becomes an ORIENTED_EDGE over an
 * EDGE_CURVE, or is refused. The vertices are written first, because write_seam_edge takes their
 * ids along with the parameter points. FaceSeams carries the surface and face key and remembers
 * the seams already written, so the calls for one face must share it to share an edge curve.
 * synthetic_corner_id works the same way with a caller-owned list of corners, matching parameters
 * up to whole periods.
 */
#include "tolm/exchange/step/export/seams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "exchange/step/export/fixtures.h"
#include "special_values.h"
#include "tolm/exchange/step/export/geometry.h"

namespace tolm {
namespace {

using export_test::data_lines;

// Both vertices are evaluated on the surface itself, so a refusal comes from the stretch or its
// support and not from ends lying off it. A fresh builder and FaceSeams per call keep one case
// from reusing another's seam.
std::string seam_failure(const Surface& surface, Point2 a, Point2 b) {
    Part21Builder builder;
    FaceSeams seams(surface, FaceKey(3, 1));
    const EntityId start = write_vertex_point(builder, surface.point_at(a.x, a.y));
    const EntityId end = write_vertex_point(builder, surface.point_at(b.x, b.y));
    auto id = write_seam_edge(builder, a, b, start, end, seams);
    return id ? "no failure" : id.error().message();
}

TEST(StepSeamEdge, SupportsAndStretchesWithoutASeamCurve) {
    const std::string refused = "STEP topology: face FaceKey(3v1) needs a seam its support has no analytic curve for";
    const Surface sphere = Sphere{Frame::world(), 1.0};
    const Surface cylinder = Cylinder{Frame::world(), 1.0};
    // A line at x = 1 parallel to the z axis, turned about that axis, sweeps a cylinder, yet the
    // stretch on it is refused below while the same stretch on a Cylinder is written.
    const Surface revolution = SurfaceOfRevolution{Curve(Line{Axis{{1, 0, 0}, {0, 0, 1}}, 1.0}), Axis{{}, {0, 0, 1}}};
    // A frame kept as written in a file: its axes are not perpendicular.
    Frame skewed = Frame::world();
    skewed.x_dir = Vector{1, 0, 0.5};
    struct Case {
        const char* name;
        Surface surface;
        Point2 a, b;
        std::string expected;
    };
    // The degenerate parallels come from the radius reaching zero or less. The cone's is 1 + v·sin
    // 0.5: zero at v = -1/sin 0.5 ≈ -2.09, and about -0.44 at v = -3. The torus's is 1 + 1·cos π =
    // 0.
    const Case cases[] = {
        {"diagonal", cylinder, {0, 0}, {1, 1}, refused},
        {"no length", cylinder, {1, 1}, {1, 1 + 1e-10}, refused},
        {"revolution", revolution, {0, 0}, {0, 1}, refused},
        {"ruled", RuledSurface{Curve(Circle{Frame::world(), 1.0}), Vector{0, 0, 1}}, {0, 0}, {1, 0}, refused},
        {"sphere parallel at a pole", sphere, {0, kPi / 2}, {1, kPi / 2}, refused},
        {"cone parallel at its apex", Cone{Frame::world(), 1.0, 0.5}, {0, -1.0 / std::sin(0.5)},
         {1, -1.0 / std::sin(0.5)}, refused},
        {"cone parallel beyond its apex", Cone{Frame::world(), 1.0, 0.5}, {0, -3}, {1, -3}, refused},
        {"torus parallel of no radius", Torus{Frame::world(), 1.0, 1.0}, {0, kPi}, {1, kPi}, refused},
        {"skewed circle frame", Cylinder{skewed, 1.0}, {0, 0}, {1, 0}, refused},
        {"sphere meridian", sphere, {0, -1}, {0, 1}, "no failure"},
        {"cylinder line", cylinder, {0, 0}, {0, 1}, "no failure"},
        {"plane line", Plane{Frame::world()}, {0, 0}, {2, 0}, "no failure"},
    };
    for (const Case& c : cases) EXPECT_EQ(seam_failure(c.surface, c.a, c.b), c.expected) << c.name;
}

TEST(StepSeamEdge, OneEdgeCurvePerSeamUsedInEachDirection) {
    const Surface cylinder = Cylinder{Frame::world(), 1.0};
    Part21Builder builder;
    FaceSeams seams(cylinder, FaceKey(3, 1));
    const EntityId bottom = write_vertex_point(builder, {1, 0, 0});
    const EntityId top = write_vertex_point(builder, {1, 0, 2});
    // The vertex ids must follow the direction of the parameter points: v = 2 is the top, v = 0
    // the bottom.
    auto down = write_seam_edge(builder, {0, 2}, {0, 0}, top, bottom, seams);
    // Whole periods apart, the same seam: shared, used the other way.
    auto up = write_seam_edge(builder, {kFullTurn, 0}, {kFullTurn, 2}, bottom, top, seams);
    // The same two vertices in the same direction share it too.
    auto down_again = write_seam_edge(builder, {kFullTurn, 2}, {kFullTurn, 0}, top, bottom, seams);
    ASSERT_TRUE(down && up && down_again);
    // The two vertices take #1 to #4, so #2 is the bottom and #4 the top. Only one EDGE_CURVE, #8,
    // follows; the three uses differ in their .T. or .F. flag.
    const std::string lines = data_lines(builder);
    // The EDGE_CURVE runs down its first use, from the top vertex.
    EXPECT_NE(lines.find("#7 = LINE('',#3,#6);\n#8 = EDGE_CURVE('',#4,#2,#7,.T.);\n#9 = ORIENTED_EDGE('',*,*,#8,.T.);\n"
                         "#10 = ORIENTED_EDGE('',*,*,#8,.F.);\n#11 = ORIENTED_EDGE('',*,*,#8,.T.);\n"),
              std::string::npos)
        << lines;
    EXPECT_EQ(seams.seams.size(), 1u);
}

TEST(StepSeamEdge, SyntheticCornersMatchAcrossWholePeriods) {
    const Surface torus = Torus{Frame::world(), 2.0, 0.5};
    Part21Builder builder;
    std::vector<SyntheticCorner> corners;
    const Periodicity periods = torus.periodicity();
    const EntityId first = synthetic_corner_id(builder, {0, 0}, corners, periods, torus);
    EXPECT_EQ(synthetic_corner_id(builder, {kFullTurn, kFullTurn}, corners, periods, torus), first);
    EXPECT_EQ(synthetic_corner_id(builder, {-kFullTurn, 1e-10}, corners, periods, torus), first);
    // Here u matches the first corner after one period, but v is 1 away, so a second corner is
    // made.
    const EntityId other = synthetic_corner_id(builder, {kFullTurn, 1.0}, corners, periods, torus);
    EXPECT_NE(other, first);
    EXPECT_EQ(corners.size(), 2u);
    // On a cylinder v is not periodic.
    const Surface cylinder = Cylinder{Frame::world(), 1.0};
    // A separate list keeps the torus's corners out of the comparison.
    std::vector<SyntheticCorner> band;
    const EntityId low = synthetic_corner_id(builder, {0, 0}, band, cylinder.periodicity(), cylinder);
    EXPECT_NE(synthetic_corner_id(builder, {0, kFullTurn}, band, cylinder.periodicity(), cylinder), low);
}

}  // namespace
}  // namespace tolm
