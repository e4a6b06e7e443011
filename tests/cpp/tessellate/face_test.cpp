#include "tolm/tessellate/face.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "special_values.h"
#include "tessellate/printers.h"
#include "tessellate/shapes.h"
#include "tolm/measure/properties.h"
#include "tolm/model/views/face_domain.h"
#include "tolm/tessellate/refine.h"
#include "tolm/tessellate/surface_grid.h"

namespace tolm::testing {
namespace {

const Surface kFaceSphere = Sphere{Frame::world(), 1.0};

// What every mesh of the face mesher holds: a normal per point, indices in
// range, no triangle with two equal corners, no two points within 1e-9.
void expect_face_mesh_invariants(const FaceMesh& mesh, const char* name) {
    EXPECT_EQ(mesh.normals.size(), mesh.points.size()) << name;
    EXPECT_EQ(mesh.indices.size() % 3, 0u) << name;
    for (std::size_t t = 0; t < mesh.triangle_count(); ++t) {
        const std::uint32_t* c = &mesh.indices[3 * t];
        for (int k = 0; k < 3; ++k) ASSERT_LT(c[k], mesh.points.size()) << name;
        EXPECT_TRUE(c[0] != c[1] && c[1] != c[2] && c[0] != c[2]) << name << " triangle " << t;
    }
    if (mesh.points.size() > 3000) return;
    for (std::size_t i = 0; i < mesh.points.size(); ++i) {
        for (std::size_t j = i + 1; j < mesh.points.size(); ++j) {
            EXPECT_GT(mesh.points[i].distance_squared_to(mesh.points[j]), 1e-18) << name << ' ' << i << ' ' << j;
        }
    }
}

TEST(MeshFace, AClosedSphereIsItsGrid) {
    const ShapeModel sphere = closed_sphere_solid();
    const auto mesh = mesh_face(sphere.face(0), kDisplayTessellation);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->points.size(), 1986u);
    EXPECT_EQ(mesh->triangle_count(), 3968u);
    // The weld changes nothing: the pole rows are single points already.
    EXPECT_EQ(*mesh, sample_surface_grid(kFaceSphere, {0.0, kFullTurn, -kPi / 2, kPi / 2}, true, 64, 32));
    expect_face_mesh_invariants(*mesh, "sphere");
    // Seen from the other side the grid is flipped.
    auto inside = mesh_face(Face{&sphere.model, sphere.faces[0], true}, kDisplayTessellation);
    ASSERT_TRUE(inside);
    inside->flip();
    EXPECT_EQ(*inside, *mesh);
}

TEST(MeshFace, EveryShapesFacesKeepTheMeshInvariants) {
    const std::pair<const char*, ShapeModel> shapes[] = {
        {"cube", unit_cube()},
        {"torus", closed_torus_solid(2.0, 0.5)},
        {"cylinder", lateral_cylinder_shape(1.0, 2.0)},
        {"comb prism", planar_prism(comb_polygon(20), 3.0)},
        {"plate", plate_with_holes(3)},
    };
    for (const auto& [name, shape] : shapes) {
        for (std::size_t f = 0; f < shape.faces.size(); ++f) {
            const auto mesh = mesh_face(shape.face(f), kDisplayTessellation);
            ASSERT_TRUE(mesh) << name << " face " << f << ": " << message(mesh.error());
            EXPECT_GT(mesh->triangle_count(), 0u) << name;
            expect_face_mesh_invariants(*mesh, name);
        }
    }
}

TEST(MeshFace, ZeroCountsMeshAsOne) {
    for (const ShapeModel& shape : {closed_sphere_solid(), unit_cube(), lateral_cylinder_shape(1.0, 2.0)}) {
        for (std::size_t f = 0; f < shape.faces.size(); ++f) {
            EXPECT_EQ(mesh_face(shape.face(f), {0, 0, 0}), mesh_face(shape.face(f), {1, 1, 1}));
        }
    }
}

TEST(MeshFace, FacesThatCannotBeMeshed) {
    const Ring square = {{1.0, -0.2}, {1.0, 0.2}, {1.4, 0.2}, {1.4, -0.2}};
    struct Case {
        const char* name;
        ShapeModel shape;
        FaceTessellationError error;
    };
    const Case cases[] = {
        {"holes alone on a plane", single_loop_face(Plane{Frame::world()}, square, LoopDefinition::Role::Inner),
         FaceTessellationError::UnboundedSupport},
        {"holes alone on a cylinder",
         single_loop_face(Cylinder{Frame::world(), 1.0}, square, LoopDefinition::Role::Inner),
         FaceTessellationError::UnboundedSupport},
        // Two line edges there and back: the enclosing loop samples to two points.
        {"a loop of two points", single_loop_face(Plane{Frame::world()}, {{0, 0}, {1, 0}}, LoopDefinition::Role::Outer),
         FaceTessellationError::UnreadableDomain},
    };
    for (const Case& c : cases) EXPECT_EQ(mesh_face(c.shape.face(0), kDisplayTessellation), std::unexpected(c.error)) << c.name;
    EXPECT_EQ(std::string(message(FaceTessellationError::UnboundedSupport)),
              "a face with no enclosing loop needs a bounded support domain");
}

// A face of holes alone on a closed surface was meshed as the surface's grid
// less the triangles whose centre lay in a hole: the holes' outlines came out
// jagged by up to a cell, and a long hole's face missed its area by more than
// the mesh strays from the surface. It is now meshed from the holes' samples
// inside the surface's whole rectangle, from a seam no hole reaches (the
// second hole runs across u = 0 and the torus's across v = 0 too).
TEST(MeshFace, AFaceOfHolesOnASphereOrATorusFollowsItsHoles) {
    struct Case {
        const char* name;
        bool torus;
        Ring hole;  // clockwise in (u, v)
    };
    const Case cases[] = {
        {"square across the equator", false, {{1.0, -0.2}, {1.0, 0.2}, {1.4, 0.2}, {1.4, -0.2}}},
        {"long hole across the seam", false, {{-1.2, -0.72}, {-1.2, 0.136}, {0.95, 0.136}, {0.95, -0.72}}},
        {"torus", true, {{-0.5, -0.3}, {-0.5, 0.4}, {0.6, 0.4}, {0.6, -0.3}}},
    };
    for (const Case& c : cases) {
        for (const double k : {1e-3, 1.0, 1e4}) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << k);
            const Surface surface = c.torus ? Surface(Torus{Frame::world(), 2.0 * k, 0.5 * k})
                                            : Surface(Sphere{Frame::world(), k});
            const double bend = c.torus ? 0.5 * k : k;
            const ShapeModel holed = single_loop_face(surface, c.hole, LoopDefinition::Role::Inner);
            const auto measured = face_properties(holed.model, holed.faces[0]);
            ASSERT_TRUE(measured);
            for (const bool reversed : {false, true}) {
                SCOPED_TRACE(reversed ? "reversed" : "as made");
                const Face view{&holed.model, holed.faces[0], reversed};
                const auto mesh = mesh_face(view, kDisplayTessellation);
                ASSERT_TRUE(mesh) << message(mesh.error());
                expect_face_mesh_invariants(*mesh, c.name);
                auto near = [](double x, double to) { return x + kFullTurn * std::round((to - x) / kFullTurn); };
                double area = 0.0, deviation = 0.0;
                std::size_t turned = 0, in_hole = 0;
                for (std::size_t t = 0; t < mesh->triangle_count(); ++t) {
                    const Point& a = mesh->points[mesh->indices[3 * t]];
                    const Point& b = mesh->points[mesh->indices[3 * t + 1]];
                    const Point& p = mesh->points[mesh->indices[3 * t + 2]];
                    const Vector cross = (b - a).cross(p - a);
                    area += cross.length() / 2.0;
                    const Point centre = a + ((b - a) + (p - a)) * (1.0 / 3.0);
                    const Point2 uv = *surface.parameters_of(centre);
                    deviation = std::max(deviation, surface.point_at(uv.x, uv.y).distance_to(centre));
                    if (!(view.normal_at(uv.x, uv.y).dot(cross) > 0.0)) ++turned;
                    // The centre moved by whole turns next to the hole.
                    const double u = near(uv.x, c.hole[0].x), v = c.torus ? near(uv.y, c.hole[0].y) : uv.y;
                    if (u > c.hole[0].x && u < c.hole[2].x && v > c.hole[0].y && v < c.hole[2].y) ++in_hole;
                }
                EXPECT_EQ(turned, 0u);
                EXPECT_EQ(in_hole, 0u);
                // The mesh's outline follows the hole's sides, not the cells
                // of a grid: each corner of the hole is a point of the mesh.
                for (const Point2& corner : c.hole) {
                    const Point at = surface.point_at(corner.x, corner.y);
                    const bool met = std::any_of(mesh->points.begin(), mesh->points.end(), [&](const Point& p) {
                        return p.distance_to(at) <= 1e-9 * bend;
                    });
                    EXPECT_TRUE(met) << corner.x << ", " << corner.y;
                }
                // Chords that stray by d from a surface bending round a radius
                // ρ change its area by about d / ρ of it.
                EXPECT_NEAR(area, measured->amount, 2.0 * measured->amount * deviation / bend + 1e-9 * measured->amount)
                    << "deviation " << deviation;
            }
            // The domain laid out for a side before the mesh serves it: the
            // mesh is the one of a face meshed first.
            const ShapeModel laid_out = single_loop_face(surface, c.hole, LoopDefinition::Role::Inner);
            ASSERT_TRUE(laid_out.face(0).realized_domain_area());
            EXPECT_GT(*laid_out.face(0).realized_domain_area(), 0.0);
            EXPECT_EQ(mesh_face(laid_out.face(0), kDisplayTessellation), mesh_face(holed.face(0), kDisplayTessellation));
        }
    }
}

// The ring the domain lays out for a loop round a sphere's north pole: the
// loop's samples (`per_side` to a chord between corners) from B = corners[0]
// round to A = B one turn on, A's meridian to the pole, the pole and B's.
Ring pole_capped_ring(const std::vector<Point2>& corners, int per_side) {
    Ring ring;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Point2 a = corners[i];
        const Point2 b = i + 1 < corners.size() ? corners[i + 1] : corners[0] + Vector2{kFullTurn, 0.0};
        for (int j = 0; j < per_side; ++j) ring.push_back(a + (b - a) * (static_cast<double>(j) / per_side));
    }
    const Point2 a = corners[0] + Vector2{kFullTurn, 0.0};
    ring.push_back(a);
    ring.push_back({a.x, kPi / 2});
    ring.push_back({corners[0].x, kPi / 2});
    return ring;
}

// Whether two chords of the ring, not neighbours, meet.
bool ring_crosses_itself(std::span<const Point2> ring) {
    const std::size_t n = ring.size();
    auto side = [](Point2 o, Point2 p, Point2 q) { return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x); };
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;
            const Point2 a = ring[i], b = ring[(i + 1) % n], c = ring[j], d = ring[(j + 1) % n];
            if (side(a, b, c) * side(a, b, d) < 0.0 && side(c, d, a) * side(c, d, b) < 0.0) return true;
        }
    }
    return false;
}

// A loop round a sphere's pole is closed up to the pole along the meridian
// of the vertex the domain opens it at. A loop that first runs back past
// that meridian (as the section of a cylinder holding the pole off its axis
// does, its middle higher than its vertices) crosses the closing meridian:
// the ring crossed itself, and the face was refused as not triangulable.
// The ring is now closed along the meridian of a sample no other chord
// reaches, which keeps its samples and its area and meshes.
TEST(RecappedPoleRing, ALoopThatStraysPastItsClosingMeridianIsClosedAlongAFreeOne) {
    struct Case {
        const char* name;
        std::vector<Point2> corners;
        bool recapped;
    };
    const Case cases[] = {
        {"back past the first meridian", {{0.0, 0.2}, {-0.3, 0.6}, {0.2, 0.9}, {kPi, 0.5}}, true},
        {"on past the last meridian", {{0.0, 0.2}, {2.0, 0.9}, {kFullTurn + 0.3, 0.8}, {kFullTurn - 0.3, 0.5}}, true},
        {"near the pole", {{0.0, 0.2}, {-0.3, 1.45}, {0.2, 1.5}, {kPi, 1.3}}, true},
        // A loop within its closing meridians keeps its ring.
        {"within its meridians", {{0.0, 0.2}, {0.3, 0.6}, {kPi, 0.5}}, false},
    };
    for (const Case& c : cases) {
        for (const double k : {1e-3, 1.0, 1e4}) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << k);
            const Surface sphere = Sphere{Frame::world(), k};
            const Ring ring = pole_capped_ring(c.corners, 8);
            EXPECT_EQ(ring_crosses_itself(ring), c.recapped);
            const auto recapped = recapped_pole_ring(sphere, ring, kFullTurn);
            ASSERT_EQ(recapped.has_value(), c.recapped);
            const Ring& meshed = recapped ? *recapped : ring;
            if (recapped) {
                EXPECT_FALSE(ring_crosses_itself(*recapped));
                EXPECT_NEAR(ring_signed_area(*recapped), ring_signed_area(ring), 1e-12);
                // Every sample of the loop is kept, in its period or the next.
                for (std::size_t i = 0; i + 3 < ring.size(); ++i) {
                    const bool kept = std::any_of(recapped->begin(), recapped->end(), [&](const Point2& p) {
                        return p.y == ring[i].y && std::fabs(std::remainder(p.x - ring[i].x, kFullTurn)) < 1e-12;
                    });
                    EXPECT_TRUE(kept) << i;
                }
            }
            const double tolerance = face_chord_tolerance(sphere, meshed, 64, 32);
            const double turn_tolerance = face_turn_tolerance(sphere, meshed, 64, 32);
            StripBudget strips;
            PointBudget points;
            const auto mesh = mesh_face_region(sphere, meshed, {}, ring_signed_area(meshed) > 0.0, 64, 32, {}, {},
                                               tolerance, turn_tolerance, strips, points);
            ASSERT_TRUE(mesh) << message(mesh.error());
            EXPECT_GT(mesh->triangle_count(), 0u);
        }
    }
}

// A flat 64-gon of any size is its 64 corners and 62 triangles: below about
// 3e-5 across its domain was once taken for empty (EmptyDomain), and below
// about 1e-7 its corners were welded within an absolute 1e-9.
TEST(MeshFace, AFaceOfAnySizeKeepsItsCorners) {
    for (const double k : {1e-9, 1e-6, 1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(k);
        Ring corners;
        for (int i = 0; i < 64; ++i) corners.push_back({k * std::cos(kFullTurn * i / 64), k * std::sin(kFullTurn * i / 64)});
        const ShapeModel disc = single_loop_face(Plane{Frame::world()}, corners, LoopDefinition::Role::Outer);
        const auto mesh = mesh_face(disc.face(0), kDisplayTessellation);
        ASSERT_TRUE(mesh) << message(mesh.error());
        EXPECT_EQ(mesh->points.size(), 64u);
        EXPECT_EQ(mesh->triangle_count(), 62u);
        // Every triangle keeps its area and faces up.
        for (std::size_t t = 0; t < mesh->triangle_count(); ++t) {
            const Point& a = mesh->points[mesh->indices[3 * t]];
            const Point& b = mesh->points[mesh->indices[3 * t + 1]];
            const Point& c = mesh->points[mesh->indices[3 * t + 2]];
            EXPECT_GT((b - a).cross(c - a).z, 0.0) << t;
        }
    }
    // The weld's distance: 1e-9 from unit size up, a share of a smaller
    // mesh's extent below, never below rounding of its coordinates.
    auto mesh_of = [](std::vector<Point> points) {
        FaceMesh mesh;
        mesh.points = std::move(points);
        return mesh;
    };
    EXPECT_EQ(face_weld_distance(mesh_of({{0, 0, 0}, {10, 0, 0}})), 1e-9);
    EXPECT_DOUBLE_EQ(face_weld_distance(mesh_of({{0, 0, 0}, {0, 1e-6, 0}})), 1e-15);
    EXPECT_DOUBLE_EQ(face_weld_distance(mesh_of({{1, 0, 0}, {1, 1e-12, 0}})), 1e-15);
    EXPECT_EQ(face_weld_distance(mesh_of({{2, 2, 2}})), 1e-9);
}

TEST(WeldFaceMesh, PointsWithin1e9MergeIntoTheFirstOfTheirCluster) {
    auto mesh_with_second_at = [](double x) {
        FaceMesh mesh;
        mesh.points = {{0, 0, 0}, {x, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        mesh.normals = {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}};
        mesh.indices = {0, 1, 2, 0, 2, 3, 1, 2, 3};
        return mesh;
    };
    const FaceMesh merged = weld_face_mesh(mesh_with_second_at(0.9e-9));
    EXPECT_EQ(merged.points, (std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    EXPECT_EQ(merged.normals, (std::vector<Vector>{{0, 0, 1}, {0, 0, 3}, {0, 0, 4}}));
    EXPECT_EQ(merged.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 2}));
    const FaceMesh apart = weld_face_mesh(mesh_with_second_at(1.1e-9));
    EXPECT_EQ(apart, mesh_with_second_at(1.1e-9));
}

TEST(WeldFaceMesh, ClustersAndTheOrderOfTheProbes) {
    FaceMesh chain;
    // 0.8e-9 from the first joins it; 1.6e-9 from the first starts its own,
    // though 0.8e-9 from the second.
    chain.points = {{0, 0, 0}, {0.8e-9, 0, 0}, {1.6e-9, 0, 0}, {kNaN, 0, 0}, {kNaN, 0, 0}};
    chain.normals.resize(5);
    EXPECT_EQ(weld_face_mesh(chain).points.size(), 4u);

    // Two earlier points within 1e-9 of the third, in neighbouring cells of
    // 4e-9: the one in the cell probed first wins (y below before x beyond),
    // though it was welded later.
    FaceMesh probes;
    probes.points = {{44.8e-9, 40.1e-9, 0}, {43.9e-9, 39.2e-9, 0}, {43.9e-9, 40.1e-9, 0}, {1, 0, 0}};
    probes.normals.resize(4);
    probes.indices = {2, 3, 0};
    const FaceMesh welded = weld_face_mesh(probes);
    EXPECT_EQ(welded.points.size(), 3u);
    EXPECT_EQ(welded.indices, (std::vector<std::uint32_t>{1, 2, 0}));
}

TEST(WidePeriodicAxis, MoreThanOnePeriodAndTheLinearTolerance) {
    UnwrappedFaceDomain domain;
    domain.u_period = kFullTurn;
    domain.v_period = kFullTurn;
    const double limit = kFullTurn * 1.000000001 + 1e-9;
    domain.max = {limit, 1.0};
    EXPECT_EQ(wide_periodic_axis(domain), std::nullopt);
    domain.max.x = std::nextafter(limit, kInf);
    EXPECT_EQ(wide_periodic_axis(domain), 0u);
    domain.max.y = 10.0;
    EXPECT_EQ(wide_periodic_axis(domain), 0u);
    domain.max.x = 1.0;
    EXPECT_EQ(wide_periodic_axis(domain), 1u);
    domain.v_period.reset();
    EXPECT_EQ(wide_periodic_axis(domain), std::nullopt);
}

// A cylinder face read from a model whose pcurves lay it over 10^12 periods:
// folding it would run the cut loops about 1.6·10^11 times. It is refused at
// once as not triangulable (before the fix the call did not return).
TEST(MeshFace, AFaceOverAstronomicallyManyPeriodsIsRefused) {
    ShapeModel cylinder = lateral_cylinder_shape(1.0, 2.0);
    FaceAttr& band = *cylinder.model.faces_mut().get(cylinder.faces[0]);
    for (auto& [dart, pcurve] : band.pcurves) pcurve.interval.end *= 1e12 / kFullTurn;
    EXPECT_EQ(mesh_face(cylinder.face(0), kDisplayTessellation),
              std::unexpected(FaceTessellationError::NotTriangulable));
}

TEST(MeshFace, PcurvesThatAreNotFiniteEndInAnError) {
    for (double wild : {kNaN, kInf, 1e300}) {
        ShapeModel cylinder = lateral_cylinder_shape(1.0, 2.0);
        FaceAttr& band = *cylinder.model.faces_mut().get(cylinder.faces[0]);
        for (auto& [dart, pcurve] : band.pcurves) pcurve.interval.end = wild;
        const auto mesh = mesh_face(cylinder.face(0), kDisplayTessellation);
        EXPECT_FALSE(mesh.has_value()) << wild;
    }
}

}  // namespace
}  // namespace tolm::testing
