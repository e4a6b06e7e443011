// Committed models for the view tests: the polyhedra of model/fixtures.h given
// planes and line pcurves, a square with a hole joined by a cut, the closed
// sphere scaffold, cylinder bands with wrapping loops (optionally a hole), a
// spherical cap and a hollow block.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "model/fixtures.h"
#include "special_values.h"
#include "tolm/model/views/face.h"

namespace tolm::testing {

inline Curve2 line2_between(Point2 a, Point2 b) {
    const Vector2 d = b - a;
    return Line2{a, d / d.length(), 1.0};
}

// A line pcurve from a to b over [0, |b − a|].
inline TrimmedCurve2 segment_pcurve(Point2 a, Point2 b) { return {line2_between(a, b), {0.0, a.distance_to(b)}}; }

// The plane through the face's first three corners, and under the start dart
// of each side the line from its start to its end in that plane's (u, v).
inline void give_planes_and_line_pcurves(RegisteredPolyhedron& r) {
    Model& model = r.model;
    for (std::size_t f = 0; f < r.faces.size(); ++f) {
        std::vector<Point> corners;
        for (const Side& side : r.faces[f]) corners.push_back(*model.point_at_dart(side.start));
        const Vector x = corners[1] - corners[0];
        const Vector z = x.cross(corners[2] - corners[1]);
        const Plane plane{Frame::from_xz(corners[0], x, z)};
        PcurveMap pcurves;
        for (std::size_t k = 0; k < corners.size(); ++k) {
            const Point2 a = plane.parameters_of(corners[k]);
            const Point2 b = plane.parameters_of(corners[(k + 1) % corners.size()]);
            pcurves.emplace(r.faces[f][k].start, segment_pcurve(a, b));
        }
        FaceAttr* face = model.faces_mut().get(r.face_keys[f]);
        face->surface = plane;
        face->pcurves = std::move(pcurves);
    }
}

inline RegisteredPolyhedron planar_square() {
    RegisteredPolyhedron r = registered_square();
    give_planes_and_line_pcurves(r);
    return r;
}

inline RegisteredPolyhedron planar_block() {
    RegisteredPolyhedron r = registered_block();
    give_planes_and_line_pcurves(r);
    return r;
}

// A 4 x 4 square with a 2 x 2 hole, the two loops joined by one cut that the
// face owns: darts as in cut_face() (outer sides 0 to 3, hole sides 4 to 7,
// the cut 16 to 19). Vertices, line edges, planes and line pcurves as above.
struct CutSquare {
    Model model;
    CutFace darts;
    FaceKey face = FaceKey::null();
    std::vector<EdgeKey> edges;  // outer sides, then hole sides
};

inline CutSquare planar_cut_square() {
    CutFace layout = cut_face();
    CutSquare r{model_with_map(layout.map), layout, FaceKey::null(), {}};
    const std::vector<Point> points = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0},
                                       {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}};
    std::vector<Side> sides = layout.outer;
    sides.insert(sides.end(), layout.hole.begin(), layout.hole.end());
    Model& m = r.model;
    m.begin_transaction();
    PcurveMap pcurves;
    for (std::size_t k = 0; k < sides.size(); ++k) {
        const std::size_t loop = k / 4 * 4;
        const Point& a = points[k];
        const Point& b = points[loop + (k + 1) % 4];
        m.add_vertex({sides[k].start, a, {}}, Lineage::fresh());
        r.edges.push_back(m.add_edge({sides[k].start, line_between(a, b), {}}, Lineage::fresh()));
        pcurves.emplace(sides[k].start, segment_pcurve({a.x, a.y}, {b.x, b.y}));
    }
    r.face = m.add_face(FaceAttr::new_(Plane{Frame::world()}, layout.outer[0].start, {layout.hole[0].start},
                                       std::move(pcurves)),
                        Lineage::fresh());
    m.embedding_mut().insert(Dim::One, layout.cut, CellOwner(r.face));
    m.add_profile(layout.outer[0].start, Lineage::fresh());
    m.add_profile(layout.hole[0].start, Lineage::fresh());
    must_commit(m);
    return r;
}

// The sphere scaffold as one Closed face: its seam edge owned by the face, a
// vertex at each pole.
struct ClosedSphere {
    Model model;
    FaceKey face = FaceKey::null();
};

inline ClosedSphere closed_sphere() {
    ClosedSphere r{model_with_map(sphere_scaffold()), FaceKey::null()};
    Model& m = r.model;
    m.begin_transaction();
    m.add_vertex({Dart(0), {0, 0, -1}, {}}, Lineage::fresh());
    m.add_vertex({Dart(1), {0, 0, 1}, {}}, Lineage::fresh());
    r.face = m.add_face(FaceAttr::closed(Sphere{Frame::world(), 1.0}, Dart(0), {}), Lineage::fresh());
    m.embedding_mut().insert(Dim::One, Dart(0), CellOwner(r.face));
    must_commit(m);
    return r;
}

// One side of a hand-built face: two darts linked by alpha0.
inline Side add_side(GMap& map) {
    const Dart a = map.add_dart();
    const Dart b = map.add_dart();
    must(map.link(Dim::Zero, a, b));
    return {a, b};
}

// Sides joined end to start by alpha1, the last back to the first.
inline void close_cycle(GMap& map, const std::vector<Side>& sides) {
    for (std::size_t k = 0; k < sides.size(); ++k) must(map.link(Dim::One, sides[k].end, sides[(k + 1) % sides.size()].start));
}

// A hole of a band: a closed loop of one edge whose pcurve is a circle, or of
// four line edges between the given (u, v) corners.
struct BandHole {
    std::vector<Point2> corners;  // four corners; empty for a circle
    Point2 center;
    double radius = 0.0;

    static BandHole rectangle(std::vector<Point2> corners) { return {std::move(corners), {}, 0.0}; }
    static BandHole circle(Point2 center, double radius) { return {{}, center, radius}; }
};

// The side of the unit cylinder (axis z) between v = 0 and v = 1: a bottom
// loop of `bottom_edges` arcs (vertices at u = u_start + 2πk / n, running with u), the top
// circle running against u, and a seam at u = 0 owned by the face; both loops
// are Wrapping along U. A hole, when asked, is joined to the bottom loop by a
// cut the face owns. With `seam_edge` the seam is an edge of its own instead,
// and the loops are one cycle that runs along it twice.
struct Band {
    Model model;
    FaceKey face = FaceKey::null();
    std::vector<Side> bottom;
    Side top, seam_up, seam_down;
    std::vector<Side> hole;
    std::vector<EdgeKey> bottom_edges;
    EdgeKey top_edge = EdgeKey::null();
    EdgeKey seam = EdgeKey::null();  // only when the seam is an edge
};

inline Point on_unit_cylinder(Point2 uv) { return {std::cos(uv.x), std::sin(uv.x), uv.y}; }

inline Band cylinder_band(std::size_t bottom_edges, std::optional<BandHole> hole = std::nullopt,
                          bool seam_edge = false, double u_start = 0.0) {
    GMap map;
    Band r;
    for (std::size_t k = 0; k < bottom_edges; ++k) r.bottom.push_back(add_side(map));
    r.seam_up = add_side(map);
    r.top = add_side(map);
    r.seam_down = add_side(map);
    std::vector<Side> cycle = r.bottom;
    cycle.insert(cycle.end(), {r.seam_up, r.top, r.seam_down});
    close_cycle(map, cycle);
    must(map.sew(Dim::Two, r.seam_up.start, r.seam_down.end));
    std::optional<Dart> cut;
    if (hole) {
        const std::size_t n = hole->corners.empty() ? 1 : 4;
        for (std::size_t k = 0; k < n; ++k) r.hole.push_back(add_side(map));
        close_cycle(map, r.hole);
        cut = must(map.insert_cut(r.bottom[0].start, r.hole[0].start));
    }
    r.model = model_with_map(std::move(map));
    Model& m = r.model;
    m.begin_transaction();
    PcurveMap pcurves;
    const double step = kFullTurn / static_cast<double>(bottom_edges);
    const Circle bottom_circle{Frame::world(), 1.0};
    for (std::size_t k = 0; k < bottom_edges; ++k) {
        const Point2 a{u_start + step * static_cast<double>(k), 0.0};
        m.add_vertex({r.bottom[k].start, on_unit_cylinder(a), {}}, Lineage::fresh());
        r.bottom_edges.push_back(m.add_edge({r.bottom[k].start, bottom_circle, {}}, Lineage::fresh()));
        pcurves.emplace(r.bottom[k].start, TrimmedCurve2{Line2{a, {1.0, 0.0}, 1.0}, {0.0, step}});
    }
    // The top circle runs clockwise seen from above, against u.
    const Circle top_circle{Frame::from_xz({0, 0, 1}, {1, 0, 0}, {0, 0, -1}), 1.0};
    m.add_vertex({r.top.start, {1, 0, 1}, {}}, Lineage::fresh());
    r.top_edge = m.add_edge({r.top.start, top_circle, {}}, Lineage::fresh());
    pcurves.emplace(r.top.start, TrimmedCurve2{Line2{{kFullTurn, 1.0}, {-1.0, 0.0}, 1.0}, {0.0, kFullTurn}});
    std::vector<LoopDefinition> loops = {LoopDefinition::wrapping(r.bottom[0].start, ParameterAxis::U),
                                         LoopDefinition::wrapping(r.top.start, ParameterAxis::U)};
    if (hole) {
        if (hole->corners.empty()) {
            const Point2 start{hole->center.x + hole->radius, hole->center.y};
            m.add_vertex({r.hole[0].start, on_unit_cylinder(start), {}}, Lineage::fresh());
            m.add_edge({r.hole[0].start, Circle{Frame::world(), 1.0}, {}}, Lineage::fresh());
            // Clockwise in (u, v), as a hole runs.
            pcurves.emplace(r.hole[0].start,
                            TrimmedCurve2{Circle2{hole->center, {1.0, 0.0}, {0.0, 1.0}, hole->radius}, {kFullTurn, 0.0}});
        } else {
            for (std::size_t k = 0; k < 4; ++k) {
                const Point2 a = hole->corners[k], b = hole->corners[(k + 1) % 4];
                m.add_vertex({r.hole[k].start, on_unit_cylinder(a), {}}, Lineage::fresh());
                m.add_edge({r.hole[k].start, line_between(on_unit_cylinder(a), on_unit_cylinder(b)), {}},
                           Lineage::fresh());
                pcurves.emplace(r.hole[k].start, segment_pcurve(a, b));
            }
        }
        loops.push_back(LoopDefinition::inner(r.hole[0].start));
    }
    r.face = m.add_face(FaceAttr::from_loops(Cylinder{Frame::world(), 1.0}, loops, std::move(pcurves)),
                        Lineage::fresh());
    if (seam_edge) {
        r.seam = m.add_edge({r.seam_up.start, line_between({1, 0, 0}, {1, 0, 1}), {}}, Lineage::fresh());
    } else {
        m.embedding_mut().insert(Dim::One, r.seam_up.start, CellOwner(r.face));
    }
    if (cut) m.embedding_mut().insert(Dim::One, *cut, CellOwner(r.face));
    // Every loop is a profile; with the seam an edge both loops are one chain.
    m.add_profile(r.bottom[0].start, Lineage::fresh());
    if (!seam_edge) m.add_profile(r.top.start, Lineage::fresh());
    if (hole) m.add_profile(r.hole[0].start, Lineage::fresh());
    must_commit(m);
    return r;
}

// The cap of the unit sphere above latitude π/4: one circle edge with one
// vertex, a Capping loop along U on the High side.
struct Cap {
    Model model;
    FaceKey face = FaceKey::null();
    Side rim;
};

inline constexpr double kCapLatitude = kPi / 4.0;

inline Cap spherical_cap() {
    GMap map;
    Cap r;
    r.rim = add_side(map);
    must(map.link(Dim::One, r.rim.end, r.rim.start));
    r.model = model_with_map(std::move(map));
    Model& m = r.model;
    m.begin_transaction();
    const double rho = std::cos(kCapLatitude), z = std::sin(kCapLatitude);
    m.add_vertex({r.rim.start, {rho, 0, z}, {}}, Lineage::fresh());
    m.add_edge({r.rim.start, Circle{Frame::from_xz({0, 0, z}, {1, 0, 0}, {0, 0, 1}), rho}, {}}, Lineage::fresh());
    PcurveMap pcurves;
    pcurves.emplace(r.rim.start, TrimmedCurve2{Line2{{0.0, kCapLatitude}, {1.0, 0.0}, 1.0}, {0.0, kFullTurn}});
    r.face = m.add_face(FaceAttr::from_loops(Sphere{Frame::world(), 1.0},
                                             {LoopDefinition::capping(r.rim.start, ParameterAxis::U,
                                                                      ParameterSide::High)},
                                             std::move(pcurves)),
                        Lineage::fresh());
    m.add_profile(r.rim.start, Lineage::fresh());
    must_commit(m);
    return r;
}

// Registers the polyhedron's vertices, line edges, profiles, planar faces
// with line pcurves, one sheet per root and a solid on the first, its other
// roots its inner shells; `within` runs first, inside the same transaction.
inline RegisteredPolyhedron register_built(Polyhedron p, const std::vector<std::vector<int>>& cycles,
                                           const std::vector<Point>& points, const std::vector<Dart>& roots,
                                           const std::function<void(Model&)>& within) {
    RegisteredPolyhedron r{model_with_map(std::move(p.map)), p.faces, {}, {}, {}, {}};
    Model& m = r.model;
    m.begin_transaction();
    within(m);
    for (std::size_t f = 0; f < cycles.size(); ++f) {
        const auto& cycle = cycles[f];
        for (std::size_t k = 0; k < cycle.size(); ++k) {
            const int u = cycle[k], v = cycle[(k + 1) % cycle.size()];
            const Side side = r.faces[f][k];
            if (!r.vertices.contains(u)) r.vertices.emplace(u, m.add_vertex({side.start, points[u], {}}, Lineage::fresh()));
            const auto edge = std::minmax(u, v);
            if (!r.edges.contains(edge)) {
                r.edges.emplace(edge, m.add_edge({side.start, line_between(points[u], points[v]), {}}, Lineage::fresh()));
            }
        }
        r.profiles.push_back(m.add_profile(r.faces[f][0].start, Lineage::fresh()));
        r.face_keys.push_back(m.add_face(FaceAttr::new_(Surface(), r.faces[f][0].start, {}, {}), Lineage::fresh()));
    }
    for (Dart root : roots) {
        const SheetKey sheet = m.add_sheet(root, Lineage::fresh());
        if (r.sheet.is_null()) r.sheet = sheet;
    }
    std::vector<Dart> inner(roots.begin() + 1, roots.end());
    r.solid = m.add_solid({{}, roots[0], std::move(inner)}, Lineage::fresh());
    must_commit(m);
    give_planes_and_line_pcurves(r);
    return r;
}

// A 3 x 3 x 3 block with a 1 x 1 x 1 void in its middle: the outer box's faces
// (0 to 5, darts 0 to 47) face out, the void's (6 to 11, darts 48 to 95) face
// into the void. One wall that the solid owns joins the outer edge between
// vertices 0 and 1 to the void's edge between vertices 8 and 9, so the solid
// is one volume; its two shells are separate sheets.
inline RegisteredPolyhedron hollow_block() {
    const std::vector<std::vector<int>> cycles = {
        {0, 3, 2, 1},     {4, 5, 6, 7},     {0, 1, 5, 4},     {1, 2, 6, 5},     {2, 3, 7, 6},     {3, 0, 4, 7},
        {8, 9, 10, 11},   {12, 15, 14, 13}, {8, 12, 13, 9},   {9, 13, 14, 10},  {10, 14, 15, 11}, {11, 15, 12, 8}};
    std::vector<Point> points = kUnitCubePoints;
    for (Point& p : points) p = Point{3 * p.x, 3 * p.y, 3 * p.z};
    for (const Point& p : kUnitCubePoints) points.push_back(Point{1 + p.x, 1 + p.y, 1 + p.z});
    Polyhedron p = build_polyhedron(cycles);
    GMap& map = p.map;
    // The outer edge 0-1: side 0 of face 2 (0 to 1) and side 3 of face 0 (1 to 0).
    const Side out_a = p.faces[2][0], out_b = p.faces[0][3];
    // The void's edge 8-9: side 0 of face 6 (8 to 9) and side 3 of face 8 (9 to 8).
    const Side in_a = p.faces[6][0], in_b = p.faces[8][3];
    must(map.unlink(Dim::Two, out_a.start));
    must(map.unlink(Dim::Two, out_a.end));
    must(map.unlink(Dim::Two, in_a.start));
    must(map.unlink(Dim::Two, in_a.end));
    // The wall's two sides: 0 to 1, 1 to 9, 9 to 8, 8 to 0.
    std::array<std::vector<Side>, 2> wall;
    for (auto& side : wall) {
        for (int k = 0; k < 4; ++k) side.push_back(add_side(map));
        close_cycle(map, side);
    }
    for (int k = 0; k < 4; ++k) {
        must(map.link(Dim::Three, wall[0][k].start, wall[1][k].start));
        must(map.link(Dim::Three, wall[0][k].end, wall[1][k].end));
    }
    // Round the wall's free edges the volume passes from one side to the other.
    for (int k : {1, 3}) {
        must(map.link(Dim::Two, wall[0][k].start, wall[1][k].start));
        must(map.link(Dim::Two, wall[0][k].end, wall[1][k].end));
    }
    // Each side of the wall meets one face at each of its two box edges.
    must(map.link(Dim::Two, wall[0][0].start, out_a.start));
    must(map.link(Dim::Two, wall[0][0].end, out_a.end));
    must(map.link(Dim::Two, wall[1][0].start, out_b.end));
    must(map.link(Dim::Two, wall[1][0].end, out_b.start));
    must(map.link(Dim::Two, wall[0][2].start, in_b.start));
    must(map.link(Dim::Two, wall[0][2].end, in_b.end));
    must(map.link(Dim::Two, wall[1][2].start, in_a.end));
    must(map.link(Dim::Two, wall[1][2].end, in_a.start));
    const Dart wall_dart = wall[0][0].start;
    return register_built(std::move(p), cycles, points, {Dart(0), Dart(48)}, [&](Model& m) {
        m.embedding_mut().insert(Dim::Two, wall_dart, CellOwner(SolidKey(1, 1)));
    });
}
inline constexpr CellCounts kHollowCells{16, 26, 13, 1};

}  // namespace tolm::testing
