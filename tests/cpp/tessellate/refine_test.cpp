#include "tolm/tessellate/refine.h"

#include <gtest/gtest.h>

#include <set>

#include "special_values.h"
#include "tessellate/printers.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/tessellate/triangulate.h"

namespace tolm::testing {
namespace {

const Surface kRefinePlane = Plane{Frame::world()};
const Surface kRefineCylinder = Cylinder{Frame::world(), 1.0};

Surface linear_nurbs_patch() {
    // Degree 1 in u over knots 0, 0, 1, 3, 3 (two spans), degree 2 in v over
    // one span.
    std::vector<HomogeneousPoint> points;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) points.push_back({static_cast<double>(i), static_cast<double>(j), 0.0, 1.0});
    }
    return *NurbsSurface::try_new(1, 2, *ControlNet::try_new(std::move(points), 3, 3), *KnotVector::try_new({0, 0, 1, 3, 3}),
                                  *KnotVector::try_new({0, 0, 0, 1, 1, 1}));
}

TEST(MaxCellSize, ByPeriodOrKnotSpan) {
    struct Case {
        const char* name;
        Surface surface;
        double u, v;
    };
    const Case cases[] = {
        {"plane", kRefinePlane, kInf, kInf},
        {"cylinder", kRefineCylinder, kFullTurn / 8, kInf},
        // A sphere bends along its meridians too, though v does not wrap.
        {"sphere", Sphere{Frame::world(), 1.0}, kFullTurn / 8, kFullTurn / 8},
        {"torus", Torus{Frame::world(), 2.0, 0.5}, kFullTurn / 8, kFullTurn / 8},
        {"nurbs", linear_nurbs_patch(), 1.5, 1.0},
    };
    for (const Case& c : cases) EXPECT_EQ(max_cell_size(c.surface), (std::pair{c.u, c.v})) << c.name;
    // A degree-1 direction is cut at its mean knot span, any other at eight
    // of them shared among the samples.
    EXPECT_EQ(piece_limits(linear_nurbs_patch(), 64, 32), (std::pair{1.5, 8.0 / 32.0}));
    EXPECT_EQ(piece_limits(kRefineCylinder, 64, 32), (std::pair{kFullTurn / 64, kInf}));
    EXPECT_EQ(piece_limits(kRefineCylinder, 0, 0), (std::pair{kFullTurn, kInf}));
}

TEST(FaceChordTolerance, OneGridStepsDeviation) {
    const Ring band = {{0, 0}, {kFullTurn, 0}, {kFullTurn, 1}, {0, 1}};
    // On the unit cylinder the diagonal chord of a step of 2π/64 misses the
    // surface by 1 − cos(π/64) at its middle, wherever it starts.
    EXPECT_NEAR(face_chord_tolerance(kRefineCylinder, band, 64, 32), 1.0 - std::cos(kPi / 64), 1e-15);
    EXPECT_EQ(face_chord_tolerance(kRefinePlane, band, 64, 32), 1e-9);
    EXPECT_EQ(face_chord_tolerance(kRefinePlane, Ring{}, 64, 32), 1e-9);
}

TEST(FaceTurnTolerance, OneGridStepsNormalTurn) {
    const Ring band = {{0, 0}, {kFullTurn, 0}, {kFullTurn, 1}, {0, 1}};
    // The cylinder's normal turns by the step's 2π/64 along u and not at all
    // along v: the chord between the normals is 2·sin(π/64).
    EXPECT_NEAR(face_turn_tolerance(kRefineCylinder, band, 64, 32), 2 * std::sin(kPi / 64), 1e-15);
    EXPECT_EQ(face_turn_tolerance(kRefinePlane, band, 64, 32), 1e-9);
    EXPECT_EQ(face_turn_tolerance(kRefinePlane, Ring{}, 64, 32), 1e-9);
}

TEST(SubdivideMarkedTriangles, OneTwoOrThreeEdgesSplit) {
    const UvTriangle t{Point2{0, 0}, Point2{4, 0}, Point2{0, 4}};
    const Point2 m01{2, 0}, m12{2, 2}, m02{0, 2};
    auto marked = [](std::initializer_list<std::pair<Point2, Point2>> edges) {
        UvEdgeSet set;
        for (const auto& [a, b] : edges) set.insert(UvEdge::between(a, b));
        return set;
    };
    struct Case {
        UvEdgeSet marks;
        std::vector<UvTriangle> out;
    };
    const Case cases[] = {
        {marked({}), {t}},
        // Edge P1–P2: A = P1, B = P2, C = P0.
        {marked({{t[2], t[1]}}), {{t[1], m12, t[0]}, {m12, t[2], t[0]}}},
        // P0–P1 unmarked: A = P0, B = P1, C = P2.
        {marked({{t[1], t[2]}, {t[2], t[0]}}), {{m12, t[2], m02}, {t[0], t[1], m12}, {t[0], m12, m02}}},
        {marked({{t[0], t[1]}, {t[1], t[2]}, {t[2], t[0]}}),
         {{t[0], m01, m02}, {m01, t[1], m12}, {m02, m12, t[2]}, {m01, m12, m02}}},
    };
    for (const Case& c : cases) EXPECT_EQ(subdivide_marked_triangles(std::span(&t, 1), c.marks), c.out);
}

TEST(RefineFaceMesh, APlaneKeepsItsEarClipping) {
    const Ring l_shape = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    const auto mesh = refine_face_mesh(kRefinePlane, l_shape, {}, true, {}, 1e-9, 1e-9);
    ASSERT_TRUE(mesh);
    const auto clipped = triangulate_region(kRefinePlane, l_shape, {});
    ASSERT_TRUE(clipped);
    ASSERT_EQ(mesh->triangle_count(), clipped->triangles.size());
    for (std::size_t t = 0; t < clipped->triangles.size(); ++t) {
        for (int k = 0; k < 3; ++k) {
            const Point2 uv = clipped->joined[clipped->triangles[t][k]];
            EXPECT_EQ(mesh->points[mesh->indices[3 * t + k]], (Point{uv.x, uv.y, 0.0}));
        }
    }
    for (const Vector& n : mesh->normals) EXPECT_EQ(n, (Vector{0, 0, 1}));

    // Flipped: the same points, the corners turned, the normals negated.
    auto flipped = refine_face_mesh(kRefinePlane, l_shape, {}, false, {}, 1e-9, 1e-9);
    ASSERT_TRUE(flipped);
    EXPECT_EQ(flipped->points, mesh->points);
    flipped->flip();
    EXPECT_EQ(*flipped, *mesh);

    EXPECT_EQ(refine_face_mesh(kRefinePlane, Ring{{0, 0}, {1, 1}, {2, 2}}, {}, true, {}, 1e-9, 1e-9),
              std::unexpected(FaceTessellationError::EmptyDomain));
    // A square 1e-5 across is no empty domain: its two triangles.
    const auto tiny = refine_face_mesh(kRefinePlane, Ring{{0, 0}, {1e-5, 0}, {1e-5, 1e-5}, {0, 1e-5}}, {}, true, {},
                                       1e-9, 1e-9);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->triangle_count(), 2u);
}

TEST(RefineFaceMesh, CurvedEdgesSplitUntilTheyFollowTheSurface) {
    // One cell of the cylinder: the diagonal strays more than the tolerance.
    const Ring cell = {{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}};
    const double tolerance = 1e-4;
    const auto mesh = refine_face_mesh(kRefineCylinder, cell, {}, true, {}, tolerance, kInf);
    ASSERT_TRUE(mesh);
    EXPECT_GT(mesh->triangle_count(), 2u);
    // The boundary edges are constrained: no point is added on them.
    for (const Point& p : mesh->points) {
        if (p.z == 0.0 || p.z == 1.0) {
            EXPECT_TRUE(p.y == 0.0 || p.y == std::sin(0.5)) << debug_text(p);
        }
    }
}

// u of every mesh point on the bottom rim of the unit cylinder.
std::set<double> rim_angles(const FaceMesh& mesh) {
    std::set<double> angles;
    for (const Point& p : mesh.points) {
        if (std::fabs(p.z) < 1e-12) angles.insert(kRefineCylinder.parameters_of(p)->x);
    }
    return angles;
}

TEST(MeshFaceRegion, ACylinderBandIsCutAtHalfSteps) {
    // 2π / 64 is the piece limit along u, none along v: cut along u only, at
    // (k − ½)·2π/64, into 63 strips a step wide and a half step at each end.
    const Ring band = {{0, 0}, {kFullTurn, 0}, {kFullTurn, 1}, {0, 1}};
    StripBudget budget;
    const double tolerance = face_chord_tolerance(kRefineCylinder, band, 64, 32);
    const double turn_tolerance = face_turn_tolerance(kRefineCylinder, band, 64, 32);
    PointBudget points;
    const auto mesh =
        mesh_face_region(kRefineCylinder, band, {}, true, 64, 32, {}, {}, tolerance, turn_tolerance, budget, points);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(budget.remaining, kMaxStripsPerFace - 65);
    const std::set<double> angles = rim_angles(*mesh);
    // The rim keeps its two ends (one point at angle 0) and the 64 cut
    // points; boundary edges are never split.
    ASSERT_EQ(angles.size(), 65u);
    std::size_t k = 0;
    for (double u : angles) {
        const double expected = k == 0 ? 0.0 : (static_cast<double>(k) - 0.5) * kFullTurn / 64;
        EXPECT_NEAR(u, expected, 1e-12) << k;
        ++k;
    }
    for (const Vector& n : mesh->normals) EXPECT_NEAR(n.z, 0.0, 1e-15);
}

}  // namespace
}  // namespace tolm::testing
