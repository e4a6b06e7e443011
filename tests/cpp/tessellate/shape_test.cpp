#include "tolm/tessellate/shape.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "model/views/view_fixtures.h"
#include "special_values.h"
#include "tessellate/shapes.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/model/sheet.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"
#include "tolm/tessellate/face.h"

namespace tolm::testing {
namespace {

Edge edge_view_of(const Model& model, EdgeKey key) { return Edge::from_dart(model, key, model.edges().get(key)->dart); }

// The runs of faces and edges follow each other without gaps, cover their
// lists, and every index names a point of its own face.
void expect_consistent_ranges(const TessellationData& data) {
    std::uint64_t at = 0;
    std::uint64_t first_point = 0;
    for (const CellRange<FaceKey>& face : data.faces) {
        EXPECT_EQ(face.start, at);
        EXPECT_EQ(face.count % 3, 0u);
        std::uint64_t last_point = first_point;
        for (std::uint64_t k = face.start; k < face.start + face.count; ++k) {
            EXPECT_GE(data.indices[k], first_point);
            last_point = std::max<std::uint64_t>(last_point, data.indices[k] + 1);
        }
        first_point = last_point;
        at += face.count;
    }
    EXPECT_EQ(at, data.indices.size());
    EXPECT_LE(first_point, data.points.size());
    EXPECT_EQ(data.normals.size(), data.points.size());
    at = 0;
    for (const CellRange<EdgeKey>& edge : data.edges) {
        EXPECT_EQ(edge.start, at);
        at += edge.count;
    }
    EXPECT_EQ(at, data.edge_points.size());
}

std::set<std::tuple<double, double, double>> point_set_of(const std::vector<Point>& points) {
    std::set<std::tuple<double, double, double>> set;
    for (const Point& p : points) set.insert({p.x, p.y, p.z});
    return set;
}

struct CellCountsOfData {
    std::size_t faces, edges, vertices;
    friend bool operator==(const CellCountsOfData&, const CellCountsOfData&) = default;
};

CellCountsOfData counts_of(const TessellationData& data) {
    return {data.faces.size(), data.edges.size(), data.vertices.size()};
}

TEST(TessellateSolid, ABoxAndOneOfItsFaces) {
    const ShapeModel cube = unit_cube();
    const auto solid = tessellate_solid(cube.solid_view(), kDisplayTessellation);
    ASSERT_TRUE(solid);
    EXPECT_EQ(counts_of(*solid), (CellCountsOfData{6, 12, 8}));
    EXPECT_EQ(solid->points.size(), 24u);
    EXPECT_EQ(solid->indices.size(), 36u);
    EXPECT_EQ(solid->edge_points.size(), 24u);
    expect_consistent_ranges(*solid);
    // The second face's indices start past the first face's points.
    EXPECT_GE(solid->indices[solid->faces[1].start], 4u);

    // A sheet's three lists give the same as its solid.
    const Dart root = (*cube.model.sheets().begin()).second.root;
    const auto sheet = tessellate_cells(Sheet::faces(cube.model, root), Sheet::edges(cube.model, root),
                                        Sheet::vertices(cube.model, root), kDisplayTessellation);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(*sheet, *solid);

    const auto face = tessellate_face(cube.face(2), kDisplayTessellation);
    ASSERT_TRUE(face);
    EXPECT_EQ(counts_of(*face), (CellCountsOfData{1, 4, 4}));
    expect_consistent_ranges(*face);
}

TEST(TessellateSolid, CurvedSolids) {
    struct Case {
        const char* name;
        ShapeModel shape;
        std::size_t points, triangles;
        CellCountsOfData cells;
    };
    const Case cases[] = {
        {"sphere", closed_sphere_solid(), 1986, 3968, {1, 0, 0}},
        {"torus", closed_torus_solid(2.0, 0.5), 2048, 4096, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto data = tessellate_solid(c.shape.solid_view(), kDisplayTessellation);
        ASSERT_TRUE(data) << c.name;
        EXPECT_EQ(data->points.size(), c.points) << c.name;
        EXPECT_EQ(data->indices.size(), 3 * c.triangles) << c.name;
        EXPECT_EQ(counts_of(*data), c.cells) << c.name;
    }
    // The cylinder: the band and two discs of 62 triangles, two circles of 65
    // points, no vertex.
    const auto cylinder = tessellate_solid(lateral_cylinder_shape(1.0, 2.0).solid_view(), kDisplayTessellation);
    ASSERT_TRUE(cylinder);
    EXPECT_EQ(counts_of(*cylinder), (CellCountsOfData{3, 2, 0}));
    EXPECT_EQ(cylinder->faces[1].count, 3u * 62u);
    EXPECT_EQ(cylinder->faces[2].count, 3u * 62u);
    EXPECT_EQ(cylinder->edges[0].count, 65u);
    EXPECT_EQ(cylinder->edges[1].count, 65u);
    expect_consistent_ranges(*cylinder);
}

double face_mesh_area(const TessellationData& data, const CellRange<FaceKey>& face) {
    double area = 0.0;
    for (std::uint64_t k = face.start; k + 2 < face.start + face.count; k += 3) {
        const Point& a = data.points[data.indices[k]];
        area += (data.points[data.indices[k + 1]] - a).cross(data.points[data.indices[k + 2]] - a).length() / 2.0;
    }
    return area;
}

// The cylinder the builders make: its band's rims meet only along the seam,
// and the band must still be covered whole. Its rim points are the discs' 64
// and the 64 half-step cuts: a band over a 128-gon, a little more where
// refinement adds points between the rims, less than the cylinder itself.
TEST(TessellateSolid, ABuiltCylinderIsCoveredWhole) {
    const auto built = cylinder_in_new_model(Frame::world(), 1.0, 2.0);
    ASSERT_TRUE(built);
    const auto data = tessellate_solid(Solid{&built->model, built->solid}, kDisplayTessellation);
    ASSERT_TRUE(data);
    EXPECT_EQ(counts_of(*data), (CellCountsOfData{3, 2, 0}));
    expect_consistent_ranges(*data);
    double band = 0.0, discs = 0.0;
    for (const CellRange<FaceKey>& face : data->faces) {
        const bool is_band = built->model.faces().get(face.key)->surface.is<Cylinder>();
        (is_band ? band : discs) += face_mesh_area(*data, face);
    }
    EXPECT_GE(band, 2.0 * 2.0 * 128.0 * std::sin(kPi / 128.0) - 1e-9);
    EXPECT_LT(band, 2.0 * 2.0 * kPi);
    EXPECT_NEAR(discs, 2.0 * 32.0 * std::sin(2.0 * kPi / 64.0), 1e-9);
}

TEST(TessellateCells, EachCellOnceInTheOrderFirstListed) {
    const ShapeModel cube = unit_cube();
    const Face first = cube.face(0);
    const Face turned{first.model, first.key, !first.reversed};
    const auto twice = tessellate_cells({first, turned, first}, {}, {}, kDisplayTessellation);
    const auto once = tessellate_cells({first}, {}, {}, kDisplayTessellation);
    ASSERT_TRUE(twice);
    EXPECT_EQ(*twice, *once);
    // A reversed first listing decides the other way.
    const auto other_way = tessellate_cells({turned, first}, {}, {}, kDisplayTessellation);
    ASSERT_TRUE(other_way);
    EXPECT_EQ(point_set_of(other_way->points), point_set_of(once->points));
    EXPECT_NE(other_way->normals.front(), once->normals.front());

    // A face, an edge and a vertex never suppress each other; nothing at all
    // gives seven empty lists.
    EXPECT_EQ(*tessellate_cells({}, {}, {}, kDisplayTessellation), TessellationData{});
}

TEST(TessellateFace, ASeamEdgeHasOnePolyline) {
    // The band's seam is an edge of its own that its one loop passes twice.
    Band band = cylinder_band(4, std::nullopt, true);
    PcurveMap& pcurves = band.model.faces_mut().get(band.face)->pcurves;
    pcurves.emplace(band.seam_up.start, segment_pcurve({kFullTurn, 0.0}, {kFullTurn, 1.0}));
    pcurves.emplace(band.seam_down.start, segment_pcurve({0.0, 1.0}, {0.0, 0.0}));
    const Face face = Face::from_key(band.model, band.face);
    ASSERT_EQ(face.edges().size(), 7u);
    const auto data = tessellate_face(face, kDisplayTessellation);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->edges.size(), 6u);
    std::set<std::uint64_t> keys;
    for (const auto& edge : data->edges) keys.insert(edge.key.packed());
    EXPECT_EQ(keys.size(), 6u);
    EXPECT_TRUE(keys.contains(band.seam.packed()));
    expect_consistent_ranges(*data);
}

TEST(TessellateEdge, VerticesAtItsEnds) {
    // A closed circle edge with one vertex, a line with two, a circle with none.
    const Cap cap = spherical_cap();
    const EdgeKey rim = (*cap.model.edges().begin()).first;
    const TessellationData closed = *tessellate_edge(edge_view_of(cap.model, rim), 64);
    EXPECT_EQ(counts_of(closed), (CellCountsOfData{0, 1, 1}));
    EXPECT_EQ(closed.edge_points.size(), 65u);
    EXPECT_TRUE(closed.points.empty() && closed.indices.empty());

    const ShapeModel cube = unit_cube();
    const TessellationData line = *tessellate_edge(edge_view_of(cube.model, cube.edges[0]), 64);
    EXPECT_EQ(counts_of(line), (CellCountsOfData{0, 1, 2}));
    EXPECT_EQ(line.edge_points.size(), 2u);
    EXPECT_EQ(line.edges[0], (CellRange<EdgeKey>{cube.edges[0], 0, 2}));

    const ShapeModel cylinder = lateral_cylinder_shape(1.0, 2.0);
    const TessellationData circle = *tessellate_edge(edge_view_of(cylinder.model, cylinder.edges[0]), 64);
    EXPECT_EQ(counts_of(circle), (CellCountsOfData{0, 1, 0}));
    EXPECT_EQ(circle.edge_points.front(), (Point{1, 0, 0}));
}

TEST(TessellateProfile, RunsOfAnOpenChain) {
    const OpenChain chain = open_chain({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}});
    const TessellationData data = *tessellate_profile(chain.model, chain.first, 64);
    ASSERT_EQ(data.edges.size(), 3u);
    EXPECT_EQ(data.edges[0].start, 0u);
    EXPECT_EQ(data.edges[1].start, data.edges[0].count);
    EXPECT_EQ(data.edges[2].start, data.edges[0].count + data.edges[1].count);
    EXPECT_EQ(data.vertices.size(), 4u);
    EXPECT_EQ(data.vertices.back().second, (Point{1, 1, 1}));
}

TEST(TessellateSolid, TheFirstFaceThatFailsEndsTheCall) {
    ShapeModel cube = unit_cube();
    // Every pcurve of the second face collapsed onto one point: no area.
    FaceAttr& broken = *cube.model.faces_mut().get(cube.faces[1]);
    for (auto& [dart, pcurve] : broken.pcurves) pcurve = TrimmedCurve2{Line2{{0, 0}, {1, 0}, 1.0}, {0.0, 0.0}};
    const auto data = tessellate_solid(cube.solid_view(), kDisplayTessellation);
    EXPECT_EQ(data, std::unexpected(TessellationFailure{cube.faces[1], FaceTessellationError::EmptyDomain}));
}

// Every face's mesh gathered into one and welded within 1e-9, as a viewer sees
// the solid.
FaceMesh welded_solid_mesh(const TessellationData& data) {
    FaceMesh all{data.points, data.normals, data.indices};
    return weld_face_mesh(std::move(all));
}

double enclosed_volume(const FaceMesh& mesh) {
    double six_volumes = 0.0;
    for (std::size_t t = 0; t < mesh.triangle_count(); ++t) {
        const Vector a = mesh.points[mesh.indices[3 * t]].to_vector();
        const Vector b = mesh.points[mesh.indices[3 * t + 1]].to_vector();
        const Vector c = mesh.points[mesh.indices[3 * t + 2]].to_vector();
        six_volumes += a.dot(b.cross(c));
    }
    return six_volumes / 6.0;
}

TEST(TessellateSolid, ClosedSolidsAreWatertight) {
    struct Case {
        const char* name;
        ShapeModel shape;
        double volume, tolerance;
    };
    const Case cases[] = {
        {"cube", unit_cube(), 1.0, 1e-12},
        // The grid's polyhedron, a little inside the sphere and the torus.
        {"sphere", closed_sphere_solid(), 4.0 / 3.0 * kPi, 0.05},
        {"torus", closed_torus_solid(2.0, 0.5), 2.0 * kPi * kPi * 2.0 * 0.25, 0.1},
        {"prism", planar_prism({{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 3}, {0, 3}}, 2.0), 12.0, 1e-12},
        {"comb prism", planar_prism(comb_polygon(5), 1.0), 9.0 * 1 + 5 * 10, 1e-12},
    };
    for (const Case& c : cases) {
        const auto data = tessellate_solid(c.shape.solid_view(), kDisplayTessellation);
        ASSERT_TRUE(data) << c.name;
        // Before the weld each triangle's winding agrees with its corners'
        // normals, which are those of its own face.
        for (std::size_t t = 0; t + 2 < data->indices.size(); t += 3) {
            const Point& a = data->points[data->indices[t]];
            const Point& b = data->points[data->indices[t + 1]];
            const Point& p = data->points[data->indices[t + 2]];
            const Vector n = (b - a).cross(p - a);
            for (int k = 0; k < 3; ++k) EXPECT_GT(n.dot(data->normals[data->indices[t + k]]), 0.0) << c.name << ' ' << t;
        }
        const FaceMesh mesh = welded_solid_mesh(*data);
        std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
        for (std::size_t t = 0; t < mesh.triangle_count(); ++t) {
            for (int k = 0; k < 3; ++k) ++directed[{mesh.indices[3 * t + k], mesh.indices[3 * t + (k + 1) % 3]}];
        }
        for (const auto& [edge, uses] : directed) {
            EXPECT_EQ(uses, 1) << c.name << " directed edge " << edge.first << '-' << edge.second;
            EXPECT_TRUE(directed.contains({edge.second, edge.first})) << c.name << " open edge";
        }
        EXPECT_NEAR(enclosed_volume(mesh), c.volume, c.tolerance) << c.name;
        EXPECT_GT(enclosed_volume(mesh), 0.0) << c.name;
    }
}

TEST(TessellateSolid, PlanarFacesMeetTheirEdgesPolylines) {
    const ShapeModel prism = planar_prism({{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 3}, {0, 3}}, 2.0);
    for (std::size_t f = 0; f < prism.faces.size(); ++f) {
        const Face face = prism.face(f);
        const auto data = tessellate_face(face, kDisplayTessellation);
        ASSERT_TRUE(data);
        EXPECT_EQ(point_set_of(data->points), point_set_of(data->edge_points)) << "face " << f;
    }
}

// The band of a cylinder is cut into columns at half steps, and those cut
// points lie on its rims, where the discs' 64 points do not reach: the mesh
// leaves slits there, as deep as the chord of a 64th of a turn strays.
TEST(TessellateSolid, ACylinderLeavesSlitsAlongItsRims) {
    const ShapeModel cylinder = lateral_cylinder_shape(1.0, 2.0);
    const auto data = tessellate_solid(cylinder.solid_view(), kDisplayTessellation);
    ASSERT_TRUE(data);
    const CellRange<FaceKey> band = data->faces[0];
    const CellRange<FaceKey> bottom = data->faces[1];
    std::set<std::uint32_t> band_points(data->indices.begin() + static_cast<std::ptrdiff_t>(band.start),
                                        data->indices.begin() + static_cast<std::ptrdiff_t>(band.start + band.count));
    std::vector<Point> disc_ring;
    for (std::uint64_t k = bottom.start; k < bottom.start + bottom.count; ++k) {
        const Point& p = data->points[data->indices[k]];
        if (std::find(disc_ring.begin(), disc_ring.end(), p) == disc_ring.end()) disc_ring.push_back(p);
    }
    std::sort(disc_ring.begin(), disc_ring.end(),
              [](const Point& a, const Point& b) { return std::atan2(a.y, a.x) < std::atan2(b.y, b.x); });
    // The farthest any band point on the bottom rim lies from the disc's edge.
    double gap = 0.0;
    for (std::uint32_t i : band_points) {
        const Point& p = data->points[i];
        if (std::fabs(p.z) > 1e-12) continue;
        double nearest = kInf;
        for (std::size_t k = 0; k < disc_ring.size(); ++k) {
            const Point& a = disc_ring[k];
            const Point& b = disc_ring[(k + 1) % disc_ring.size()];
            const Vector ab = b - a;
            const double s = std::clamp((p - a).dot(ab) / ab.length_squared(), 0.0, 1.0);
            nearest = std::min(nearest, p.distance_to(a + ab * s));
        }
        gap = std::max(gap, nearest);
    }
    EXPECT_EQ(disc_ring.size(), 64u);
    EXPECT_NEAR(gap, 1.0 - std::cos(kPi / 64), 1e-9);
}

}  // namespace
}  // namespace tolm::testing
