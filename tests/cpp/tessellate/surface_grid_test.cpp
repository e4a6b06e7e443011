#include "tolm/tessellate/surface_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "special_values.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm::testing {
namespace {

const Surface kGridSphere = Sphere{Frame::world(), 1.0};
const Surface kTinySphere = Sphere{Frame::world(), 1e-8};
const Surface kHugeSphere = Sphere{Frame::world(), 1e8};
const Surface kGridTorus = Torus{Frame::world(), 2.0, 0.5};
constexpr GridRectangle kWholeSphere{0.0, kFullTurn, -kPi / 2, kPi / 2};

bool triangle_repeats_a_corner(const FaceMesh& mesh, std::size_t t) {
    const auto* c = &mesh.indices[3 * t];
    return c[0] == c[1] || c[1] == c[2] || c[0] == c[2];
}

TEST(SampleSurfaceGrid, CountsOfClosedDirectionsAndPoles) {
    struct Case {
        const char* name;
        const Surface* surface;
        GridRectangle box;
        std::uint64_t nu, nv;
        std::size_t points, triangles;
    };
    const Case cases[] = {
        // 64 columns (u closed), 33 rows of which the two pole rows hold one
        // point each; the cells beside a pole give one triangle.
        {"sphere", &kGridSphere, kWholeSphere, 64, 32, 31 * 64 + 2, 64 * 32 * 2 - 2 * 64},
        // The same counts at any radius: the rows next to the poles of a
        // sphere 1e-8 across, 1e-9 from its axis, once lost their cells.
        {"sphere of radius 1e-8", &kTinySphere, kWholeSphere, 64, 32, 31 * 64 + 2, 64 * 32 * 2 - 2 * 64},
        {"sphere of radius 1e8", &kHugeSphere, kWholeSphere, 64, 32, 31 * 64 + 2, 64 * 32 * 2 - 2 * 64},
        // Both directions closed: the last row and column of cells wrap.
        {"torus", &kGridTorus, {0.0, kFullTurn, 0.0, kFullTurn}, 64, 32, 64 * 32, 64 * 32 * 2},
        // Both rows are poles: two points and no triangle.
        {"sphere with one row of cells", &kGridSphere, kWholeSphere, 64, 1, 2, 0},
        // Short of a period by 2e-9: not closed, so one more column.
        {"part of a torus", &kGridTorus, {0.0, kFullTurn - 2e-9, 0.0, kFullTurn - 2e-9}, 4, 2, 5 * 3, 4 * 2 * 2},
        {"sphere patch", &kGridSphere, {0.0, 1.0, 0.0, 1.0}, 3, 2, 4 * 3, 3 * 2 * 2},
        // Zero counts are read as one.
        {"torus with no counts", &kGridTorus, {0.0, kFullTurn, 0.0, kFullTurn}, 0, 0, 1, 2},
    };
    for (const Case& c : cases) {
        const FaceMesh mesh = sample_surface_grid(*c.surface, c.box, true, c.nu, c.nv);
        EXPECT_EQ(mesh.points.size(), c.points) << c.name;
        EXPECT_EQ(mesh.normals.size(), c.points) << c.name;
        EXPECT_EQ(mesh.triangle_count(), c.triangles) << c.name;
        for (std::uint32_t index : mesh.indices) EXPECT_LT(index, mesh.points.size()) << c.name;
    }
}

TEST(SampleSurfaceGrid, NodesAndPoleRows) {
    const FaceMesh mesh = sample_surface_grid(kGridSphere, kWholeSphere, true, 64, 32);
    // The south pole first, then row 1 from u = 0, ..., the north pole last.
    EXPECT_EQ(mesh.points.front(), kGridSphere.point_at(0.0, -kPi / 2));
    EXPECT_EQ(mesh.points[1], kGridSphere.point_at(0.0, -kPi / 2 + kPi / 32));
    EXPECT_EQ(mesh.points[2], kGridSphere.point_at(kFullTurn / 64, -kPi / 2 + kPi / 32));
    EXPECT_EQ(mesh.points.back(), kGridSphere.point_at(0.0, kPi / 2));
    EXPECT_EQ(mesh.normals[2], kGridSphere.normal_at(kFullTurn / 64, -kPi / 2 + kPi / 32));
    for (std::size_t t = 0; t < mesh.triangle_count(); ++t) EXPECT_FALSE(triangle_repeats_a_corner(mesh, t)) << t;
    // The first cell touches the south pole: only (d, f, g).
    EXPECT_EQ((std::vector<std::uint32_t>(mesh.indices.begin(), mesh.indices.begin() + 3)),
              (std::vector<std::uint32_t>{0, 2, 1}));
}

TEST(SampleSurfaceGrid, UnorientedTurnsEveryTriangleAndNormal) {
    const FaceMesh up = sample_surface_grid(kGridTorus, {0.0, kFullTurn, 0.0, kFullTurn}, true, 8, 4);
    FaceMesh down = sample_surface_grid(kGridTorus, {0.0, kFullTurn, 0.0, kFullTurn}, false, 8, 4);
    EXPECT_EQ(down.points, up.points);
    down.flip();
    EXPECT_EQ(down, up);
}

TEST(SampleSurfaceGrid, OneColumnOverAClosedDirection) {
    // Each cell's triangles repeat a corner (d = e, f = g); they are kept here
    // and the weld of the face mesher drops them.
    const FaceMesh mesh = sample_surface_grid(kGridTorus, {0.0, kFullTurn, 0.0, kFullTurn}, true, 1, 4);
    EXPECT_EQ(mesh.points.size(), 4u);
    ASSERT_EQ(mesh.triangle_count(), 8u);
    for (std::size_t t = 0; t < mesh.triangle_count(); ++t) EXPECT_TRUE(triangle_repeats_a_corner(mesh, t));
}

TEST(SampleSurfaceGrid, RevolvedProfileMeetingTheAxis) {
    // A half circle turned about the z axis: its ends lie on the axis.
    const Curve meridian = Circle{Frame::from_xz({0, 0, 0}, {0, 0, -1}, {0, -1, 0}), 1.0};
    const Surface revolved = SurfaceOfRevolution{meridian, Axis{{0, 0, 0}, {0, 0, 1}}};
    const FaceMesh mesh = sample_surface_grid(revolved, {0.0, kPi, 0.0, kFullTurn}, true, 8, 16);
    // Rows are angles of turn (v), so no row collapses: the points on the
    // axis lie in the columns u = 0 and π, which the face mesher's weld joins.
    EXPECT_EQ(mesh.points.size(), 9u * 16u);
    EXPECT_EQ(mesh.triangle_count(), 8u * 16u * 2u);
}

// The counts asked for, except round a torus whose ring chords would sag past
// its tube; as many as the points allow, and nothing where even those would
// turn the mesh.
TEST(GridCells, TheRingFollowsTheTubeWithinThePoints) {
    constexpr std::uint64_t kFace = std::uint64_t{1} << 20;
    const Surface thin = Torus{Frame::world(), 1.0, 1e-3};
    const Surface thinnest = Torus{Frame::world(), 1.0, std::ldexp(1.0, -24)};
    // A loaded text can carry a tube no builder makes.
    const Surface hair = Torus{Frame::world(), 1.0, 1e-30};
    const GridRectangle whole{0.0, kFullTurn, 0.0, kFullTurn};
    struct Case {
        const char* name;
        const Surface* surface;
        std::uint64_t nu, nv, most;
        std::optional<GridCells> cells;
    };
    const Case cases[] = {
        {"sphere", &kGridSphere, 64, 32, kFace, GridCells{64, 32}},
        {"ordinary torus", &kGridTorus, 64, 32, kFace, GridCells{64, 32}},
        {"ordinary torus, coarse", &kGridTorus, 4, 2, kFace, GridCells{4, 2}},
        // Twice the sag of 32 chords round the tube: 717 chords round the ring.
        {"thin torus", &thin, 64, 32, kFace, GridCells{717, 32}},
        // 92,586 columns would be needed; 31,774 fit, sagging 0.08 of the tube.
        {"thinnest torus", &thinnest, 64, 32, kFace, GridCells{31774, 32}},
        {"thinnest torus in too few points", &thinnest, 64, 32, 100000, std::nullopt},
        {"a tube no grid of a face can follow", &hair, 64, 32, kFace, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(grid_cells(*c.surface, c.name[0] == 's' ? kWholeSphere : whole, c.nu, c.nv, c.most), c.cells);
    }
}

}  // namespace
}  // namespace tolm::testing
