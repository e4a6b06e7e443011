// Mass properties at two sizes each, with the surface evaluations per face:
// (a) solid_mass_properties of a cube, a sphere, a torus and a cylinder, each
// at scale 1 and 1000 (the relative tolerance makes the cost independent of
// size), and of the prism over a regular 100- and 1,000-gon (the cost follows
// the faces); (b) surface_properties of a bicubic NURBS face of one patch and of
// 5 x 5 patches (its knots cut the integrals, so the cost follows the
// patches); (c) signed_volume_of_faces of the cube and the sphere, and of the
// cube's faces taken 16 times (the cost follows the faces).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include "allocation_counter.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/measure/mass.h"
#include "tolm/model/model.h"
#include "tolm/model/sheet.h"
#include "tolm/model/transaction.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"
#include "tolm/modeling/faces.h"

namespace tolm {
namespace {

// Builds small models by hand and times the mass, surface and signed-volume measurements on them.
// The hand-built shapes share one path: darts are linked and sewn into a bare map, the map becomes
// a model, and geometry is then attached to chosen darts inside a transaction that ends in a
// commit. Sewing has to come first, because the darts that later receive vertices, edges and faces
// stand for whole cells of the finished map. The runners time only the measuring call. Where
// evaluations are reported, they come from a second, untimed measurement of the same faces. A
// build or measurement that fails aborts the program, so no figure is reported for a broken model.
constexpr double kTurn = 2.0 * std::numbers::pi;

// One side of a face boundary in walking direction. Its two darts are joined by alpha0, and start
// is the dart that later carries the side's vertex, edge or pcurve.
struct MeasureSide {
    Dart start, end;
};

MeasureSide new_side(GMap& map) {
    const Dart a = map.add_dart();
    const Dart b = map.add_dart();
    (void)map.link(Dim::Zero, a, b);
    return {a, b};
}

// Joins the end of each side to the start of the next by alpha1. The modulo brings the last side
// back to the first, so the order of the list is the walking direction of the face.
void link_cycle(GMap& map, const std::vector<MeasureSide>& sides) {
    for (std::size_t k = 0; k < sides.size(); ++k) (void)map.link(Dim::One, sides[k].end, sides[(k + 1) % sides.size()].start);
}

void commit_or_abort(Model& model) {
    if (!model.commit()) std::abort();
}

// The direction has unit length and the scale is 1, so the parameter is the distance from p. The
// two points must differ, or the division by the length breaks down.
Curve straight(Point p, Point q) {
    const Vector d = q - p;
    return Line{Axis{p, d / d.length()}, 1.0};
}

// Unlike the space line, this one carries its interval: from 0 at a to the distance between the
// points at b. Swapping the arguments reverses the walk, so callers pass them in the direction of
// the side.
TrimmedCurve2 straight2(Point2 a, Point2 b) {
    const Vector2 d = b - a;
    return {Line2{a, d / d.length(), 1.0}, {0.0, d.length()}};
}

// The key refers to a solid in this very model, so the two travel together. It stays null until
// the builder has added the solid.
struct BenchSolid {
    Model model;
    SolidKey solid = SolidKey::null();
};

// A cube of the given side: six planar faces with line pcurves, sewn, as one
// solid whose faces point out.
BenchSolid cube(double side) {
    // Corners 0 to 3 are the bottom square and 4 to 7 the one above it. Each cycle runs
    // counter-clockwise seen from outside: {0, 3, 2, 1} steps along +y, then +x, whose cross
    // product points down, away from the cube.
    const std::vector<std::vector<int>> cycles = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                                  {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    std::vector<Point> corners;
    // Each comparison counts as 0 or 1, so a coordinate is either 0 or the side length. Corner 6
    // passes all three tests and lands at (side, side, side), corner 3 only the second and lands
    // at (0, side, 0).
    for (int k = 0; k < 8; ++k) corners.push_back(Point{side * (k == 1 || k == 2 || k == 5 || k == 6),
                                                        side * (k == 2 || k == 3 || k == 6 || k == 7), side * (k >= 4)});
    GMap map;
    std::vector<std::vector<MeasureSide>> faces;
    std::map<std::pair<int, int>, MeasureSide> by_edge;
    for (const auto& cycle : cycles) {
        std::vector<MeasureSide>& face = faces.emplace_back();
        for (std::size_t k = 0; k < cycle.size(); ++k) {
            face.push_back(new_side(map));
            // The key is the directed edge, which occurs once over all cycles, since the
            // neighbouring face walks the same edge the other way.
            by_edge[{cycle[k], cycle[(k + 1) % cycle.size()]}] = face.back();
        }
        link_cycle(map, face);
    }
    for (const auto& [edge, s] : by_edge) {
        // The side 0 to 1 of the third cycle meets the side 1 to 0 that closes the first. The
        // start of one is sewn to the end of the other because both lie at corner 0. Testing first
        // < second takes each pair once, and at() throws if a changed cycle leaves an edge without
        // its reverse.
        if (edge.first < edge.second) (void)map.sew(Dim::Two, s.start, by_edge.at({edge.second, edge.first}).end);
    }
    BenchSolid r{Model::from_parts(std::move(map), {}, {}, {}, {}, {}, {}, {}, 0)};
    Model& m = r.model;
    m.begin_transaction();
    std::map<int, bool> vertex_done;
    std::map<std::pair<int, int>, bool> edge_done;
    for (std::size_t f = 0; f < cycles.size(); ++f) {
        const auto& cycle = cycles[f];
        const Point a = corners[cycle[0]], b = corners[cycle[1]], c = corners[cycle[2]];
        // The normal is the cross product of the first two sides, so it follows the cycle and
        // points out of the cube.
        const Plane plane{Frame::from_xz(a, b - a, (b - a).cross(c - b))};
        PcurveMap pcurves;
        for (std::size_t k = 0; k < cycle.size(); ++k) {
            const int u = cycle[k], v = cycle[(k + 1) % cycle.size()];
            // Three faces meet at a corner, but the vertex is added only by the first to reach it.
            // Sewing has made the darts of the other two part of the same cell.
            if (!vertex_done[u]) m.add_vertex({faces[f][k].start, corners[u], {}}, Lineage::fresh());
            vertex_done[u] = true;
            // minmax gives both walking directions the same key. The curve runs the way of the
            // side that comes first, so edge {0, 1} goes from corner 1 to corner 0, matching the
            // start dart of that side in the first cycle.
            if (!edge_done[std::minmax(u, v)]) m.add_edge({faces[f][k].start, straight(corners[u], corners[v]), {}}, Lineage::fresh());
            edge_done[std::minmax(u, v)] = true;
            // A pcurve is needed for every side, not once per edge, because each of the two faces
            // has its own plane parameters and its own direction.
            pcurves.emplace(faces[f][k].start, straight2(plane.parameters_of(corners[u]), plane.parameters_of(corners[v])));
        }
        m.add_profile(faces[f][0].start, Lineage::fresh());
        m.add_face(FaceAttr::new_(plane, faces[f][0].start, {}, std::move(pcurves)), Lineage::fresh());
    }
    m.add_sheet(faces[0][0].start, Lineage::fresh());
    r.solid = m.add_solid({{}, faces[0][0].start, std::nullopt}, Lineage::fresh());
    commit_or_abort(m);
    return r;
}

// One closed face on its scaffold map with a sheet and a solid; the seams
// listed are owned by the face.
BenchSolid closed_face_solid(GMap map, Surface surface, std::vector<std::pair<Dart, Point>> vertices,
                             std::vector<Dart> seams) {
    BenchSolid r{Model::from_parts(std::move(map), {}, {}, {}, {}, {}, {}, {}, 0)};
    Model& m = r.model;
    m.begin_transaction();
    for (const auto& [dart, point] : vertices) m.add_vertex({dart, point, {}}, Lineage::fresh());
    // Dart(0) is the start of the first side the caller made. It can stand for the face, the sheet
    // and the solid's shell alike because the scaffold is one connected face.
    const FaceKey face = m.add_face(FaceAttr::closed(std::move(surface), Dart(0), {}), Lineage::fresh());
    // A seam gets no edge and no curve. Its cell is entered in the embedding as belonging to the
    // face instead.
    for (Dart seam : seams) m.embedding_mut().insert(Dim::One, seam, CellOwner(face));
    m.add_sheet(Dart(0), Lineage::fresh());
    r.solid = m.add_solid({{}, Dart(0), std::nullopt}, Lineage::fresh());
    commit_or_abort(m);
    return r;
}

BenchSolid sphere(double radius) {
    GMap map;
    // Two sides form a cycle and are then glued to each other, end against start, which leaves one
    // edge from the south pole to the north pole. Two vertices, one edge and one face give the
    // Euler number 2 of a sphere.
    const MeasureSide a = new_side(map), b = new_side(map);
    (void)map.link(Dim::One, a.end, b.start);
    (void)map.link(Dim::One, b.end, a.start);
    (void)map.link(Dim::Two, a.start, b.end);
    (void)map.link(Dim::Two, a.end, b.start);
    return closed_face_solid(std::move(map), Sphere{Frame::world(), radius},
                             {{a.start, {0, 0, -radius}}, {a.end, {0, 0, radius}}}, {a.start});
}

BenchSolid torus(double major, double minor) {
    GMap map;
    std::vector<MeasureSide> sides;
    // A square with opposite sides sewn in reverse. Its four corners fall together into one vertex
    // on the outer equator and its sides into two seams, so 1 - 2 + 1 = 0, as a torus requires.
    for (int k = 0; k < 4; ++k) sides.push_back(new_side(map));
    link_cycle(map, sides);
    (void)map.sew(Dim::Two, sides[0].start, sides[2].end);
    (void)map.sew(Dim::Two, sides[1].start, sides[3].end);
    return closed_face_solid(std::move(map), Torus{Frame::world(), major, minor},
                             {{sides[0].start, {major + minor, 0, 0}}}, {sides[0].start, sides[1].start});
}

// The band between two circles, its seam owned by it, and a disk at each end.
BenchSolid cylinder(double radius, double height) {
    GMap map;
    // The band is a rectangle walked bottom, up, top, down. Sewing up to down closes it into a
    // tube and turns bottom and top into circles.
    const MeasureSide bottom = new_side(map), up = new_side(map), top = new_side(map), down = new_side(map);
    link_cycle(map, {bottom, up, top, down});
    (void)map.sew(Dim::Two, up.start, down.end);
    // Each disk is bounded by a single side whose end is linked to its own start. It is sewn in
    // reverse against the band's circle, and so shares that circle's vertex and edge.
    const MeasureSide low = new_side(map), high = new_side(map);
    (void)map.link(Dim::One, low.end, low.start);
    (void)map.link(Dim::One, high.end, high.start);
    (void)map.sew(Dim::Two, bottom.start, low.end);
    (void)map.sew(Dim::Two, top.start, high.end);
    BenchSolid r{Model::from_parts(std::move(map), {}, {}, {}, {}, {}, {}, {}, 0)};
    Model& m = r.model;
    m.begin_transaction();
    m.add_vertex({bottom.start, {radius, 0, 0}, {}}, Lineage::fresh());
    m.add_vertex({top.start, {radius, 0, height}, {}}, Lineage::fresh());
    m.add_edge({bottom.start, Circle{Frame::world(), radius}, {}}, Lineage::fresh());
    // The top side is walked backwards around the axis, so its circle takes a frame with z
    // pointing down. The band's pcurve agrees, running from u = kTurn back to 0 at v = height.
    m.add_edge({top.start, Circle{Frame::from_xz({0, 0, height}, {1, 0, 0}, {0, 0, -1}), radius}, {}}, Lineage::fresh());
    PcurveMap band;
    band.emplace(bottom.start, TrimmedCurve2{Line2{{0.0, 0.0}, {1.0, 0.0}, 1.0}, {0.0, kTurn}});
    band.emplace(top.start, TrimmedCurve2{Line2{{kTurn, height}, {-1.0, 0.0}, 1.0}, {0.0, kTurn}});
    const FaceKey side = m.add_face(
        FaceAttr::from_loops(Cylinder{Frame::world(), radius},
                             {LoopDefinition::wrapping(bottom.start, ParameterAxis::U),
                              LoopDefinition::wrapping(top.start, ParameterAxis::U)},
                             std::move(band)),
        Lineage::fresh());
    // The seam belongs to the band, so neither up nor down has an edge or a pcurve, and the face
    // is described by its two wrapping loops alone.
    m.embedding_mut().insert(Dim::One, up.start, CellOwner(side));
    // The lower plane faces down and the upper one up, so both disks point out of the solid. One
    // circle pcurve serves both, as it is written in each plane's own frame.
    for (const auto& [dart, plane] : {std::pair{low.start, Frame::from_xz({0, 0, 0}, {1, 0, 0}, {0, 0, -1})},
                                      std::pair{high.start, Frame::from_xz({0, 0, height}, {1, 0, 0}, {0, 0, 1})}}) {
        PcurveMap disk;
        disk.emplace(dart, TrimmedCurve2{Circle2{{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, radius}, {0.0, kTurn}});
        m.add_face(FaceAttr::new_(Plane{plane}, dart, {}, std::move(disk)), Lineage::fresh());
    }
    for (Dart d : {bottom.start, top.start, low.start, high.start}) m.add_profile(d, Lineage::fresh());
    m.add_sheet(bottom.start, Lineage::fresh());
    r.solid = m.add_solid({{}, bottom.start, std::nullopt}, Lineage::fresh());
    commit_or_abort(m);
    return r;
}

// A bicubic NURBS face over its whole domain [0, 1]²: a gently waved square
// of n x n control points (n − 3 patches a side), bounded by four line edges.
struct BenchFace {
    Model model;
    FaceKey face = FaceKey::null();
};

BenchFace nurbs_face(std::size_t n) {
    std::vector<HomogeneousPoint> points;
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = 0; i < n; ++i) {
            const double x = static_cast<double>(i) / static_cast<double>(n - 1);
            const double y = static_cast<double>(j) / static_cast<double>(n - 1);
            points.push_back({x, y, 0.1 * std::sin(3.0 * x) * std::cos(2.0 * y), 1.0});
        }
    }
    std::vector<double> knots(4, 0.0);
    // A cubic needs n + 4 knots: four at each end and n - 4 between. With n = 4 there are none
    // between and one patch; with n = 8 they are 0.2, 0.4, 0.6 and 0.8, which gives 5 patches a
    // side. n must be at least 4.
    for (std::size_t k = 1; k + 3 < n; ++k) knots.push_back(static_cast<double>(k) / static_cast<double>(n - 3));
    knots.insert(knots.end(), 4, 1.0);
    auto surface = NurbsSurface::try_new(3, 3, *ControlNet::try_new(std::move(points), n, n), *KnotVector::try_new(knots),
                                         *KnotVector::try_new(knots));
    if (!surface) std::abort();
    GMap map;
    std::vector<MeasureSide> sides;
    for (int k = 0; k < 4; ++k) sides.push_back(new_side(map));
    link_cycle(map, sides);
    BenchFace r{Model::from_parts(std::move(map), {}, {}, {}, {}, {}, {}, {}, 0)};
    Model& m = r.model;
    m.begin_transaction();
    const std::vector<Point2> uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    PcurveMap pcurves;
    for (std::size_t k = 0; k < 4; ++k) {
        // The corners are evaluated here, before the surface is moved into the face below.
        const Point p = surface->point_at(uv[k].x, uv[k].y), q = surface->point_at(uv[(k + 1) % 4].x, uv[(k + 1) % 4].y);
        m.add_vertex({sides[k].start, p, {}}, Lineage::fresh());
        m.add_edge({sides[k].start, straight(p, q), {}}, Lineage::fresh());
        pcurves.emplace(sides[k].start, straight2(uv[k], uv[(k + 1) % 4]));
    }
    m.add_profile(sides[0].start, Lineage::fresh());
    r.face = m.add_face(FaceAttr::new_(*std::move(surface), sides[0].start, {}, std::move(pcurves)), Lineage::fresh());
    commit_or_abort(m);
    return r;
}

// The surface evaluations per face of one measurement of the faces, by the
// solid or the surface integrand.
double evaluations_per_face(std::span<const Face> faces, bool solid) {
    std::vector<FaceMeasureDomain> domains;
    for (const Face& f : faces) domains.push_back(*face_measure_domain(f));
    // One frame is taken over all the domains and shared by the faces, so it has to wait until the
    // list is complete. The list must not be empty, as the total is divided by its size.
    const MeasureFrame frame = *boundary_bounding_sphere(domains);
    double total = 0.0;
    for (const FaceMeasureDomain& d : domains) {
        total += static_cast<double>(solid ? solid_face_moments(d, frame).surface_evaluations
                                           : surface_face_moments(d, frame).surface_evaluations);
    }
    return total / static_cast<double>(faces.size());
}

void run_solid(benchmark::State& state, const BenchSolid& s) {
    // The view points into s, which therefore has to outlive the measurement.
    const Solid view{&s.model, s.solid};
    bench_allocations::timed(state, [&] {
        auto p = solid_mass_properties(view);
        if (!p) std::abort();
        benchmark::DoNotOptimize(p);
    });
    std::vector<Face> faces;
    for (const Shell& shell : view.shells()) {
        // Faces of all the shells are gathered, after the timed part, so that the counters cover
        // the whole solid.
        for (const Face& f : measured_shell_faces(s.model, shell.dart)) faces.push_back(f);
    }
    state.counters["faces"] = static_cast<double>(faces.size());
    state.counters["evaluations_per_face"] = evaluations_per_face(faces, true);
}

void BM_solid_cube(benchmark::State& state) { run_solid(state, cube(static_cast<double>(state.range(0)))); }
void BM_solid_sphere(benchmark::State& state) { run_solid(state, sphere(static_cast<double>(state.range(0)))); }
void BM_solid_torus(benchmark::State& state) {
    const double s = static_cast<double>(state.range(0));
    run_solid(state, torus(2.0 * s, 0.5 * s));
}
void BM_solid_cylinder(benchmark::State& state) {
    const double s = static_cast<double>(state.range(0));
    run_solid(state, cylinder(s, 2.0 * s));
}
// The prism of height 1 over the regular n-gon inscribed in the unit circle.
void BM_solid_prism(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<Point> corners;
    for (std::size_t k = 0; k < n; ++k) {
        const double a = kTurn * static_cast<double>(k) / static_cast<double>(n);
        corners.push_back({std::cos(a), std::sin(a), 0.0});
    }
    auto face = polygon_face_in_new_model(corners);
    if (!face) std::abort();
    const auto prism = extrude_in_transaction(face->model, face->face, {0.0, 0.0, 1.0});
    if (!prism) std::abort();
    // The solid was made inside face->model, so its key goes along with the model when that is
    // moved.
    BenchSolid s{std::move(face->model), prism->extrusion.solid};
    run_solid(state, s);
}
BENCHMARK(BM_solid_cube)->Arg(1)->Arg(1000);
// The argument here is the number of sides, not a scale: 100 sides give 102 faces with the two
// caps.
BENCHMARK(BM_solid_prism)->Arg(100)->Arg(1000);
BENCHMARK(BM_solid_sphere)->Arg(1)->Arg(1000);
BENCHMARK(BM_solid_torus)->Arg(1)->Arg(1000);
BENCHMARK(BM_solid_cylinder)->Arg(1)->Arg(1000);

void BM_surface_nurbs_face(benchmark::State& state) {
    const BenchFace f = nurbs_face(static_cast<std::size_t>(state.range(0)));
    const std::vector<Face> faces = {Face{&f.model, f.face, false}};
    bench_allocations::timed(state, [&] {
        auto p = surface_properties(faces);
        if (!p) std::abort();
        benchmark::DoNotOptimize(p);
    });
    // The argument is the number of control points a side, so 4 gives 1 patch and 8 gives 25.
    state.counters["patches"] = static_cast<double>((state.range(0) - 3) * (state.range(0) - 3));
    state.counters["evaluations_per_face"] = evaluations_per_face(faces, false);
}
BENCHMARK(BM_surface_nurbs_face)->Arg(4)->Arg(8);

void run_signed_volume(benchmark::State& state, const BenchSolid& s) {
    std::vector<Face> faces;
    const std::vector<Face> shell = measured_shell_faces(s.model, Solid{&s.model, s.solid}.shells().front().dart);
    // The same face views are repeated without enlarging the model, so 16 rounds of the cube give
    // 96 entries over 6 distinct faces.
    for (std::int64_t k = 0; k < state.range(0); ++k) faces.insert(faces.end(), shell.begin(), shell.end());
    bench_allocations::timed(state, [&] {
        auto v = signed_volume_of_faces(faces);
        if (!v) std::abort();
        benchmark::DoNotOptimize(v);
    });
    state.counters["faces"] = static_cast<double>(faces.size());
}

void BM_signed_volume_cube(benchmark::State& state) { run_signed_volume(state, cube(1.0)); }
void BM_signed_volume_sphere(benchmark::State& state) { run_signed_volume(state, sphere(1.0)); }
BENCHMARK(BM_signed_volume_cube)->Arg(1)->Arg(16);
BENCHMARK(BM_signed_volume_sphere)->Arg(1)->Arg(16);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
