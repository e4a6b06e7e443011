/*
 * Runs tessellation on sample solids and faces and prints point counts, triangle counts and
 * elapsed milliseconds for a person to read. The checks cover only whether a result came back; no
 * count or time is compared with an expected value. Some tests time a whole call, while the later
 * ones split the work on one face into stages, where each stage's result feeds the next: loops of
 * the unwrapped domain, sampled rings, triangulation, then clipping.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <chrono>
#include <string>
#include "tessellate/shapes.h"
#include "tolm/tessellate/shape.h"
#include "tolm/tessellate/face.h"
namespace tolm::testing {
TEST(Smoke, Shapes) {
    auto report = [](const char* name, const ShapeModel& s) {
        auto r = tessellate_solid(s.solid_view(), kDisplayTessellation);
        // A failed solid is reported with its error and face, and the return leaves only this
        // lambda, so the remaining shapes still run.
        if (!r) { printf("%s: fail %s on %s\n", name, message(r.error().error), r.error().face.describe().c_str()); return; }
        printf("%s: points %zu tris %zu faces %zu edges %zu verts %zu edge points %zu\n", name, r->points.size(), r->indices.size()/3, r->faces.size(), r->edges.size(), r->vertices.size(), r->edge_points.size());
        // The count is in indices, three to a triangle. The cast binds before the division, so the
        // quotient has the type that %llu expects.
        for (auto& f : r->faces) printf("   %s %llu\n", f.key.describe().c_str(), (unsigned long long)f.count/3);
    };
    report("cube", unit_cube());
    report("sphere", closed_sphere_solid());
    report("torus", closed_torus_solid(2, 0.5));
    report("cylinder", cylinder_solid(1, 2));
    report("comb", planar_prism(comb_polygon(100), 1.0));
}
}
namespace tolm::testing {
TEST(Smoke, Plate) {
    for (int n : {2, 10, 30}) {
        auto s = plate_with_holes(n);
        auto t0 = std::chrono::steady_clock::now();
        auto r = mesh_face(s.face(0), kDisplayTessellation);
        // The clock is read before the assertion and the print, so neither adds to the measured
        // time.
        auto t1 = std::chrono::steady_clock::now();
        ASSERT_TRUE(r.has_value()) << message(r.error());
        printf("plate %d: points %zu tris %zu in %.3f ms\n", n, r->points.size(), r->indices.size()/3, std::chrono::duration<double, std::milli>(t1-t0).count());
    }
    // The sizes are ten times apart: a step of linear cost should take about 10 times as long on
    // the second, a quadratic one about 100 times.
    for (int n : {250, 2500}) {
        auto s = planar_prism(comb_polygon(n), 1.0);
        auto t0 = std::chrono::steady_clock::now();
        auto r = mesh_face(s.face(0), kDisplayTessellation);
        auto t1 = std::chrono::steady_clock::now();
        ASSERT_TRUE(r.has_value()) << message(r.error());
        printf("comb %d: points %zu tris %zu in %.3f ms\n", n*4, r->points.size(), r->indices.size()/3, std::chrono::duration<double, std::milli>(t1-t0).count());
    }
    for (auto* name : {"sphere", "torus", "cylinder", "cube"}) {
        // The name is wrapped in std::string so that == compares characters and not pointers. A
        // name that matches none of the three gets the cube.
        ShapeModel s = std::string(name) == "sphere" ? closed_sphere_solid() : std::string(name) == "torus" ? closed_torus_solid(2, 0.5) : std::string(name) == "cylinder" ? cylinder_solid(1, 2) : unit_cube();
        auto t0 = std::chrono::steady_clock::now();
        // The total over 100 runs is divided by 100 below, so 250 ms in all prints as 2.500 ms.
        for (int i = 0; i < 100; ++i) { auto r = tessellate_solid(s.solid_view(), kDisplayTessellation); ASSERT_TRUE(r.has_value()); }
        auto t1 = std::chrono::steady_clock::now();
        printf("%s: %.3f ms\n", name, std::chrono::duration<double, std::milli>(t1-t0).count()/100);
    }
}
}
#include "tolm/tessellate/triangulate.h"
#include "tolm/model/views/face_domain.h"
#include "tolm/tessellate/curves.h"
namespace tolm::testing {
TEST(Smoke, CombParts) {
    for (int n : {250, 2500}) {
        auto s = planar_prism(comb_polygon(n), 1.0);
        Face f = s.face(0);
        auto t = [](auto t0){ return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now()-t0).count(); };
        auto t0 = std::chrono::steady_clock::now();
        auto loops = f.loops();
        // Restarting t0 after the print keeps the output's own cost out of the next stage.
        printf("loops %.3f\n", t(t0)); t0 = std::chrono::steady_clock::now();
        auto d = UnwrappedFaceDomain::of_face(f);
        printf("domain %.3f\n", t(t0)); t0 = std::chrono::steady_clock::now();
        auto ring = sample_boundary_edges(f, 64, d->loops[0]);
        printf("sample %.3f\n", t(t0)); t0 = std::chrono::steady_clock::now();
        auto tri = triangulate_region(f.attr().surface, ring, {});
        printf("triangulate %.3f\n", t(t0)); t0 = std::chrono::steady_clock::now();
        // Clips the already joined ring once more by itself, so its time can be set against the
        // triangulation's above.
        auto cl = clip_ears(tri->joined);
        printf("clip %.3f\n", t(t0)); t0 = std::chrono::steady_clock::now();
    }
}
}
namespace tolm::testing {
TEST(Smoke, PlateParts) {
    for (int n : {10, 30}) {
        auto s = plate_with_holes(n);
        Face f = s.face(0);
        auto t = [](auto t0){ return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now()-t0).count(); };
        auto t0 = std::chrono::steady_clock::now();
        auto loops = f.loops();
        printf("loops %.3f\n", t(t0)); t0 = std::chrono::steady_clock::now();
        auto d = UnwrappedFaceDomain::of_face(f);
        printf("domain %.3f\n", t(t0)); t0 = std::chrono::steady_clock::now();
        auto ring = sample_boundary_edges(f, 64, d->loops[0]);
        std::vector<Ring> holes;
        // Loop 0 is passed as the enclosing ring and the rest as holes; with a single loop the
        // list stays empty.
        for (size_t k = 1; k < d->loops.size(); ++k) holes.push_back(sample_boundary_edges(f, 64, d->loops[k]));
        printf("sample %.3f\n", t(t0)); t0 = std::chrono::steady_clock::now();
        auto tri = triangulate_region(f.attr().surface, ring, holes);
        printf("triangulate %.3f\n", t(t0)); t0 = std::chrono::steady_clock::now();
        auto cl = clip_ears(tri->joined);
        printf("clip %.3f\n", t(t0)); t0 = std::chrono::steady_clock::now();
        // Meshes the same face in one call, for comparison with the separate stages.
        auto m = mesh_face(f, kDisplayTessellation);
        printf("mesh %.3f\n", t(t0)); t0 = std::chrono::steady_clock::now();
    }
}
}
