// Solids and faces for the measuring tests, made by model edits: the planar
// polyhedra of model/views/view_fixtures.h (a cube of any side, the hollow
// block), and closed scaffolds carrying one curved face each: a sphere, a
// torus, and a cylinder of a band and two disks. Each is committed with a
// sheet and a solid on it.
#pragma once

#include <cmath>
#include <utility>
#include <vector>

#include "iso_curves.h"
#include "model/views/view_fixtures.h"
#include "shape_check.h"
#include "tolm/model/views/solid.h"

namespace tolm::testing {

// A box of sides (a, b, c) from the origin, then moved; faces pointing out.
inline RegisteredPolyhedron measured_box(double a, double b, double c, const Rigid& motion = Rigid::identity()) {
    std::vector<Point> points = kUnitCubePoints;
    for (Point& p : points) p = motion.apply(Point{a * p.x, b * p.y, c * p.z});
    RegisteredPolyhedron r = register_polyhedron(
        {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}, points, true);
    give_planes_and_line_pcurves(r);
    check_shape(r.model);
    return r;
}

inline RegisteredPolyhedron measured_cube(double side) { return measured_box(side, side, side); }

struct ScaffoldSolid {
    Model model;
    FaceKey face = FaceKey::null();  // the curved face
    SheetKey sheet = SheetKey::null();
    SolidKey solid = SolidKey::null();
};

// Registers the sheet and the solid on the shell through `root`, commits and
// checks the shape.
inline void close_scaffold(ScaffoldSolid& r, Dart root) {
    r.sheet = r.model.add_sheet(root, Lineage::fresh());
    r.solid = r.model.add_solid({{}, root, std::nullopt}, Lineage::fresh());
    must_commit(r.model);
    check_shape(r.model);
}

// The sphere about the origin as one closed face on the two-pole scaffold.
inline ScaffoldSolid sphere_solid(double radius) {
    ScaffoldSolid r{model_with_map(sphere_scaffold())};
    Model& m = r.model;
    m.begin_transaction();
    m.add_vertex({Dart(0), {0, 0, -radius}, {}}, Lineage::fresh());
    m.add_vertex({Dart(1), {0, 0, radius}, {}}, Lineage::fresh());
    r.face = m.add_face(FaceAttr::closed(Sphere{Frame::world(), radius}, Dart(0), {}), Lineage::fresh());
    m.embedding_mut().insert(Dim::One, Dart(0), CellOwner(r.face));
    close_scaffold(r, Dart(0));
    return r;
}

// The torus about the z axis as one closed face: a square whose opposite
// sides are sewn, one vertex, both seams owned by the face.
inline ScaffoldSolid torus_solid(double major, double minor) {
    GMap map;
    std::vector<Side> sides;
    for (int k = 0; k < 4; ++k) sides.push_back(add_side(map));
    close_cycle(map, sides);
    must(map.sew(Dim::Two, sides[0].start, sides[2].end));
    must(map.sew(Dim::Two, sides[1].start, sides[3].end));
    ScaffoldSolid r{model_with_map(std::move(map))};
    Model& m = r.model;
    m.begin_transaction();
    m.add_vertex({sides[0].start, {major + minor, 0, 0}, {}}, Lineage::fresh());
    r.face = m.add_face(FaceAttr::closed(Torus{Frame::world(), major, minor}, sides[0].start, {}), Lineage::fresh());
    m.embedding_mut().insert(Dim::One, sides[0].start, CellOwner(r.face));
    m.embedding_mut().insert(Dim::One, sides[1].start, CellOwner(r.face));
    close_scaffold(r, sides[0].start);
    return r;
}
inline constexpr CellCounts kTorusCells{1, 2, 1, 1};

// A single-edge loop closed on itself by alpha1.
inline Side closed_side(GMap& map) {
    const Side s = add_side(map);
    must(map.link(Dim::One, s.end, s.start));
    return s;
}

// The cylinder of the given radius from z = 0 to z = height about the z axis:
// the band (its seam owned by it, both circles Wrapping loops) and a disk at
// each end, each disk's circle running against the band's.
struct CylinderSolid : ScaffoldSolid {
    FaceKey bottom = FaceKey::null();
    FaceKey top = FaceKey::null();
};

inline CylinderSolid cylinder_solid(double radius, double height) {
    GMap map;
    const Side bottom = add_side(map), seam_up = add_side(map), top = add_side(map), seam_down = add_side(map);
    close_cycle(map, {bottom, seam_up, top, seam_down});
    must(map.sew(Dim::Two, seam_up.start, seam_down.end));
    const Side bottom_disk = closed_side(map), top_disk = closed_side(map);
    must(map.sew(Dim::Two, bottom.start, bottom_disk.end));
    must(map.sew(Dim::Two, top.start, top_disk.end));
    CylinderSolid r;
    r.model = model_with_map(std::move(map));
    Model& m = r.model;
    m.begin_transaction();
    m.add_vertex({bottom.start, {radius, 0, 0}, {}}, Lineage::fresh());
    m.add_vertex({top.start, {radius, 0, height}, {}}, Lineage::fresh());
    m.add_edge({bottom.start, Circle{Frame::world(), radius}, {}}, Lineage::fresh());
    // The top circle runs clockwise seen from above, against u.
    m.add_edge({top.start, Circle{Frame::from_xz({0, 0, height}, {1, 0, 0}, {0, 0, -1}), radius}, {}},
               Lineage::fresh());
    PcurveMap band;
    band.emplace(bottom.start, TrimmedCurve2{Line2{{0.0, 0.0}, {1.0, 0.0}, 1.0}, {0.0, kFullTurn}});
    band.emplace(top.start, TrimmedCurve2{Line2{{kFullTurn, height}, {-1.0, 0.0}, 1.0}, {0.0, kFullTurn}});
    r.face = m.add_face(FaceAttr::from_loops(Cylinder{Frame::world(), radius},
                                             {LoopDefinition::wrapping(bottom.start, ParameterAxis::U),
                                              LoopDefinition::wrapping(top.start, ParameterAxis::U)},
                                             std::move(band)),
                        Lineage::fresh());
    m.embedding_mut().insert(Dim::One, seam_up.start, CellOwner(r.face));
    // Each disk's plane has its normal out of the solid, so its circle runs
    // counter-clockwise in the plane's (u, v).
    const auto disk = [&](Side side, Frame plane) {
        PcurveMap pcurves;
        pcurves.emplace(side.start, TrimmedCurve2{Circle2{{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, radius}, {0.0, kFullTurn}});
        return m.add_face(FaceAttr::new_(Plane{plane}, side.start, {}, std::move(pcurves)), Lineage::fresh());
    };
    r.bottom = disk(bottom_disk, Frame::from_xz({0, 0, 0}, {1, 0, 0}, {0, 0, -1}));
    r.top = disk(top_disk, Frame::from_xz({0, 0, height}, {1, 0, 0}, {0, 0, 1}));
    for (Dart d : {bottom.start, top.start, bottom_disk.start, top_disk.start}) m.add_profile(d, Lineage::fresh());
    close_scaffold(r, bottom.start);
    return r;
}
inline constexpr CellCounts kCylinderCells{2, 3, 3, 1};

// The unit sphere as one face whose only loop is a hole: the square
// [1, 2] × [−0.5, 0.5] of (u, v), its sides arcs of meridians and parallels,
// joined to the seam by a cut the face owns.
// The hole runs clockwise in (u, v), or counter-clockwise when asked.
struct HoledSphere {
    Model model;
    FaceKey face = FaceKey::null();
    std::vector<Side> hole;
};

inline HoledSphere holed_sphere(bool counter_clockwise_hole = false) {
    GMap map = sphere_scaffold();
    HoledSphere r;
    for (int k = 0; k < 4; ++k) r.hole.push_back(add_side(map));
    close_cycle(map, r.hole);
    const Dart cut = must(map.insert_cut(Dart(0), r.hole[0].start));
    r.model = model_with_map(std::move(map));
    Model& m = r.model;
    m.begin_transaction();
    m.add_vertex({Dart(0), {0, 0, -1}, {}}, Lineage::fresh());
    m.add_vertex({Dart(1), {0, 0, 1}, {}}, Lineage::fresh());
    std::vector<Point2> corners = {{1.0, -0.5}, {1.0, 0.5}, {2.0, 0.5}, {2.0, -0.5}};
    if (counter_clockwise_hole) corners = {{1.0, -0.5}, {2.0, -0.5}, {2.0, 0.5}, {1.0, 0.5}};
    const auto on_sphere = [](Point2 uv) {
        return Point{std::cos(uv.y) * std::cos(uv.x), std::cos(uv.y) * std::sin(uv.x), std::sin(uv.y)};
    };
    PcurveMap pcurves;
    for (std::size_t k = 0; k < 4; ++k) {
        const Point2 a = corners[k], b = corners[(k + 1) % 4];
        m.add_vertex({r.hole[k].start, on_sphere(a), {}}, Lineage::fresh());
        const Point2 middle{(a.x + b.x) / 2, (a.y + b.y) / 2};
        m.add_edge({r.hole[k].start, curve_through(on_sphere(a), on_sphere(middle), on_sphere(b)), {}},
                   Lineage::fresh());
        pcurves.emplace(r.hole[k].start, segment_pcurve(a, b));
    }
    r.face = m.add_face(FaceAttr::from_loops(Sphere{Frame::world(), 1.0}, {LoopDefinition::inner(r.hole[0].start)},
                                             std::move(pcurves)),
                        Lineage::fresh());
    m.embedding_mut().insert(Dim::One, Dart(0), CellOwner(r.face));
    m.embedding_mut().insert(Dim::One, cut, CellOwner(r.face));
    m.add_profile(r.hole[0].start, Lineage::fresh());
    must_commit(m);
    check_shape(m);
    return r;
}

}  // namespace tolm::testing
