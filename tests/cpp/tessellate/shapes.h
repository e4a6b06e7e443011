// Committed solids for the tessellation tests and benchmarks, built by model
// edits: planar prisms over a polygon (the unit cube among them; a comb of many
// teeth), the closed sphere and torus faces of a scaffold, and a cylinder made
// of a band with two wrapping loops and two discs. No GoogleTest here, so the
// benchmarks include it too.
#pragma once

#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>
#include <utility>
#include <vector>

#include "iso_curves.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/model.h"
#include "tolm/model/transaction.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"

namespace tolm::testing {

inline void shape_step(bool done, const char* what) {
    if (!done) throw std::runtime_error(what);
}

template <typename T>
T shape_must(MapEditResult<T> result) {
    shape_step(result.has_value(), "a map edit of a test shape failed");
    if constexpr (!std::is_void_v<T>) return *result;
}

// Run on every committed shape: the tests set it to the shape check
// (tessellate/checked_shapes.cpp); the benchmarks leave it empty.
inline void (*shape_committed_hook)(const Model&) = nullptr;

inline void shape_commit(Model& model) {
    auto committed = model.commit();
    if (!committed) throw std::runtime_error(committed.error().diagnostic_text());
    if (shape_committed_hook != nullptr) shape_committed_hook(model);
}

// Two darts linked by alpha0: one side of a face.
struct ShapeSide {
    Dart start, end;
};

inline ShapeSide add_shape_side(GMap& map) {
    const Dart a = map.add_dart();
    const Dart b = map.add_dart();
    shape_must(map.link(Dim::Zero, a, b));
    return {a, b};
}

inline Curve shape_line(Point p, Point q) {
    const Vector d = q - p;
    return Line{Axis{p, d / d.length()}, 1.0};
}

inline TrimmedCurve2 shape_segment(Point2 a, Point2 b) {
    const Vector2 d = b - a;
    return {Line2{a, d / d.length(), 1.0}, {0.0, d.length()}};
}

struct ShapeModel {
    Model model;
    SolidKey solid = SolidKey::null();
    std::vector<FaceKey> faces;
    std::vector<EdgeKey> edges;

    Solid solid_view() const { return Solid{&model, solid}; }
    Face face(std::size_t k) const { return Face::from_key(model, faces.at(k)); }
};

// A closed polyhedron of planar faces given as outward vertex cycles: line
// edges, a vertex at every corner, each face on the plane of its Newell
// normal with line pcurves in that plane, one sheet and a solid on it.
inline ShapeModel planar_polyhedron(const std::vector<std::vector<int>>& cycles, const std::vector<Point>& points) {
    GMap map;
    std::vector<std::vector<ShapeSide>> faces;
    std::map<std::pair<int, int>, ShapeSide> sides;
    for (const auto& cycle : cycles) {
        std::vector<ShapeSide> face;
        for (std::size_t k = 0; k < cycle.size(); ++k) {
            face.push_back(add_shape_side(map));
            sides[{cycle[k], cycle[(k + 1) % cycle.size()]}] = face.back();
        }
        for (std::size_t k = 0; k < face.size(); ++k) {
            shape_must(map.link(Dim::One, face[k].end, face[(k + 1) % face.size()].start));
        }
        faces.push_back(std::move(face));
    }
    for (const auto& [edge, side] : sides) {
        const auto other = sides.find({edge.second, edge.first});
        if (other == sides.end() || edge.first > edge.second) continue;
        shape_must(map.sew(Dim::Two, side.start, other->second.end));
    }
    ShapeModel r{Model::from_parts(std::move(map), {}, {}, {}, {}, {}, {}, {}, 0), SolidKey::null(), {}, {}};
    Model& m = r.model;
    m.begin_transaction();
    std::map<int, bool> has_vertex;
    std::map<std::pair<int, int>, bool> has_edge;
    for (std::size_t f = 0; f < cycles.size(); ++f) {
        const auto& cycle = cycles[f];
        const std::size_t n = cycle.size();
        Vector normal;
        for (std::size_t k = 0; k < n; ++k) {
            const Point& a = points[cycle[k]];
            const Point& b = points[cycle[(k + 1) % n]];
            normal += Vector{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y)};
        }
        const Point origin = points[cycle[0]];
        const Plane plane{Frame::from_xz(origin, points[cycle[1]] - origin, normal)};
        PcurveMap pcurves;
        for (std::size_t k = 0; k < n; ++k) {
            const int u = cycle[k], v = cycle[(k + 1) % n];
            const ShapeSide side = faces[f][k];
            if (!has_vertex[u]) {
                m.add_vertex({side.start, points[u], {}}, Lineage::fresh());
                has_vertex[u] = true;
            }
            if (!has_edge[std::minmax(u, v)]) {
                r.edges.push_back(m.add_edge({side.start, shape_line(points[u], points[v]), {}}, Lineage::fresh()));
                has_edge[std::minmax(u, v)] = true;
            }
            pcurves.emplace(side.start, shape_segment(plane.parameters_of(points[u]), plane.parameters_of(points[v])));
        }
        m.add_profile(faces[f][0].start, Lineage::fresh());
        r.faces.push_back(m.add_face(FaceAttr::new_(plane, faces[f][0].start, {}, std::move(pcurves)), Lineage::fresh()));
    }
    m.add_sheet(faces[0][0].start, Lineage::fresh());
    r.solid = m.add_solid({{}, faces[0][0].start, std::nullopt}, Lineage::fresh());
    shape_commit(m);
    return r;
}

// The prism over a counter-clockwise polygon in z = 0, `height` high: the
// bottom face first, then the top, then the sides.
inline ShapeModel planar_prism(const std::vector<Point2>& polygon, double height) {
    const int n = static_cast<int>(polygon.size());
    std::vector<Point> points;
    for (const Point2& p : polygon) points.push_back({p.x, p.y, 0.0});
    for (const Point2& p : polygon) points.push_back({p.x, p.y, height});
    std::vector<std::vector<int>> cycles;
    std::vector<int> bottom, top;
    for (int k = 0; k < n; ++k) {
        bottom.push_back((n - k) % n);
        top.push_back(n + k);
    }
    cycles.push_back(bottom);
    cycles.push_back(top);
    for (int k = 0; k < n; ++k) cycles.push_back({k, (k + 1) % n, n + (k + 1) % n, n + k});
    return planar_polyhedron(cycles, points);
}

inline ShapeModel unit_cube() { return planar_prism({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1.0); }

// A comb of 4·teeth corners: teeth 1 wide and 10 long with gaps 1 wide
// between them, standing on a back 1 deep, the whole 2·teeth − 1 wide.
inline std::vector<Point2> comb_polygon(int teeth) {
    const double width = 2.0 * teeth - 1.0;
    std::vector<Point2> ring = {{0.0, 0.0}, {width, 0.0}};
    for (int k = teeth - 1; k >= 0; --k) {
        const double x = 2.0 * k;
        ring.push_back({x + 1.0, 11.0});
        ring.push_back({x, 11.0});
        if (k > 0) {
            ring.push_back({x, 1.0});
            ring.push_back({x - 1.0, 1.0});
        }
    }
    return ring;
}

// A square plate in z = 0 with side × side square holes, 1 wide on a pitch
// of 2, as one planar face whose loops are joined by cuts it owns (the outer
// loop to the first hole, each hole to the next). Only the face is registered
// with its loops' edges, vertices and profiles.
inline ShapeModel plate_with_holes(int side) {
    GMap map;
    auto square_loop = [&](std::vector<Point2> corners) {
        std::vector<ShapeSide> loop;
        for (int k = 0; k < 4; ++k) loop.push_back(add_shape_side(map));
        for (int k = 0; k < 4; ++k) shape_must(map.link(Dim::One, loop[k].end, loop[(k + 1) % 4].start));
        return std::pair{loop, corners};
    };
    const double size = 2.0 * side + 1.0;
    std::vector<std::pair<std::vector<ShapeSide>, std::vector<Point2>>> loops;
    loops.push_back(square_loop({{0, 0}, {size, 0}, {size, size}, {0, size}}));
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            const double x = 2.0 * i + 1.0, y = 2.0 * j + 1.0;
            loops.push_back(square_loop({{x, y}, {x, y + 1}, {x + 1, y + 1}, {x + 1, y}}));
        }
    }
    std::vector<Dart> cuts;
    for (std::size_t k = 1; k < loops.size(); ++k) {
        cuts.push_back(shape_must(map.insert_cut(loops[k - 1].first[k == 1 ? 0 : 2].start, loops[k].first[0].start)));
    }
    ShapeModel r{Model::from_parts(std::move(map), {}, {}, {}, {}, {}, {}, {}, 0), SolidKey::null(), {}, {}};
    Model& m = r.model;
    m.begin_transaction();
    PcurveMap pcurves;
    std::vector<Dart> inner;
    for (std::size_t l = 0; l < loops.size(); ++l) {
        const auto& [loop, corners] = loops[l];
        for (int k = 0; k < 4; ++k) {
            const Point2 a = corners[k], b = corners[(k + 1) % 4];
            m.add_vertex({loop[k].start, {a.x, a.y, 0.0}, {}}, Lineage::fresh());
            r.edges.push_back(m.add_edge({loop[k].start, shape_line({a.x, a.y, 0.0}, {b.x, b.y, 0.0}), {}},
                                         Lineage::fresh()));
            pcurves.emplace(loop[k].start, shape_segment(a, b));
        }
        m.add_profile(loop[0].start, Lineage::fresh());
        if (l > 0) inner.push_back(loop[0].start);
    }
    r.faces.push_back(m.add_face(FaceAttr::new_(Plane{Frame::world()}, loops[0].first[0].start, inner, std::move(pcurves)),
                                 Lineage::fresh()));
    for (Dart cut : cuts) m.embedding_mut().insert(Dim::One, cut, CellOwner(r.faces[0]));
    shape_commit(m);
    return r;
}

// One face on the surface bounded by a single loop of edges between the 3D
// points of the (u, v) corners, each along the iso-line its line pcurve maps
// to, under the given role; an open (free) boundary, no sheet or solid.
inline ShapeModel single_loop_face(const Surface& surface, const std::vector<Point2>& corners,
                                   LoopDefinition::Role role) {
    GMap map;
    std::vector<ShapeSide> loop;
    for (std::size_t k = 0; k < corners.size(); ++k) loop.push_back(add_shape_side(map));
    for (std::size_t k = 0; k < loop.size(); ++k) shape_must(map.link(Dim::One, loop[k].end, loop[(k + 1) % loop.size()].start));
    ShapeModel r{Model::from_parts(std::move(map), {}, {}, {}, {}, {}, {}, {}, 0), SolidKey::null(), {}, {}};
    Model& m = r.model;
    m.begin_transaction();
    PcurveMap pcurves;
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const Point2 a = corners[k], b = corners[(k + 1) % corners.size()];
        const Point pa = surface.point_at(a.x, a.y), pb = surface.point_at(b.x, b.y);
        m.add_vertex({loop[k].start, pa, {}}, Lineage::fresh());
        const Point pm = surface.point_at((a.x + b.x) / 2, (a.y + b.y) / 2);
        r.edges.push_back(m.add_edge({loop[k].start, curve_through(pa, pm, pb), {}}, Lineage::fresh()));
        pcurves.emplace(loop[k].start, shape_segment(a, b));
    }
    m.add_profile(loop[0].start, Lineage::fresh());
    LoopDefinition definition = LoopDefinition::outer(loop[0].start);
    definition.role = role;
    r.faces.push_back(m.add_face(FaceAttr::from_loops(surface, {definition}, std::move(pcurves)), Lineage::fresh()));
    shape_commit(m);
    return r;
}

// An open chain of line edges through the points, with a vertex at each point
// and one profile.
struct OpenChain {
    Model model;
    Dart first;
    std::vector<EdgeKey> edges;
};

inline OpenChain open_chain(const std::vector<Point>& points) {
    GMap map;
    std::vector<ShapeSide> sides;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) sides.push_back(add_shape_side(map));
    for (std::size_t k = 0; k + 1 < sides.size(); ++k) shape_must(map.link(Dim::One, sides[k].end, sides[k + 1].start));
    OpenChain r{Model::from_parts(std::move(map), {}, {}, {}, {}, {}, {}, {}, 0), sides[0].start, {}};
    Model& m = r.model;
    m.begin_transaction();
    for (std::size_t k = 0; k < sides.size(); ++k) {
        m.add_vertex({sides[k].start, points[k], {}}, Lineage::fresh());
        r.edges.push_back(m.add_edge({sides[k].start, shape_line(points[k], points[k + 1]), {}}, Lineage::fresh()));
    }
    m.add_vertex({sides.back().end, points.back(), {}}, Lineage::fresh());
    m.add_profile(sides[0].start, Lineage::fresh());
    shape_commit(m);
    return r;
}

// One face of the surface without any loop on the scaffold map, whose edges
// the face owns, as a solid.
inline ShapeModel closed_surface(GMap map, const Surface& surface, std::vector<Dart> owned_edges) {
    ShapeModel r{Model::from_parts(std::move(map), {}, {}, {}, {}, {}, {}, {}, 0), SolidKey::null(), {}, {}};
    Model& m = r.model;
    m.begin_transaction();
    r.faces.push_back(m.add_face(FaceAttr::closed(surface, Dart(0), {}), Lineage::fresh()));
    for (Dart d : owned_edges) m.embedding_mut().insert(Dim::One, d, CellOwner(r.faces[0]));
    m.add_sheet(Dart(0), Lineage::fresh());
    r.solid = m.add_solid({{}, Dart(0), std::nullopt}, Lineage::fresh());
    shape_commit(m);
    return r;
}

// The unit sphere: one seam edge between the poles, run both ways.
inline ShapeModel closed_sphere_solid(double radius = 1.0) {
    GMap map;
    const ShapeSide a = add_shape_side(map), b = add_shape_side(map);
    shape_must(map.link(Dim::One, a.end, b.start));
    shape_must(map.link(Dim::One, b.end, a.start));
    shape_must(map.link(Dim::Two, a.start, b.end));
    shape_must(map.link(Dim::Two, a.end, b.start));
    return closed_surface(std::move(map), Sphere{Frame::world(), radius}, {a.start});
}

// The torus: a square whose opposite sides are sewn, two seam edges meeting
// at one corner.
inline ShapeModel closed_torus_solid(double major, double minor) {
    GMap map;
    std::vector<ShapeSide> s;
    for (int k = 0; k < 4; ++k) s.push_back(add_shape_side(map));
    for (int k = 0; k < 4; ++k) shape_must(map.link(Dim::One, s[k].end, s[(k + 1) % 4].start));
    shape_must(map.sew(Dim::Two, s[0].start, s[2].end));
    shape_must(map.sew(Dim::Two, s[1].start, s[3].end));
    return closed_surface(std::move(map), Torus{Frame::world(), major, minor}, {s[0].start, s[1].start});
}

// A cylinder of the given radius and height on the z axis: a band whose two
// circle edges (no vertices) are wrapping loops joined by a seam the band owns,
// and a disc on each circle. Faces: band, bottom disc, top disc.
inline ShapeModel lateral_cylinder_shape(double radius, double height) {
    constexpr double kTurn = 2.0 * std::numbers::pi;
    GMap map;
    const ShapeSide bottom = add_shape_side(map), seam_up = add_shape_side(map), top = add_shape_side(map),
                    seam_down = add_shape_side(map);
    const std::vector<ShapeSide> band = {bottom, seam_up, top, seam_down};
    for (int k = 0; k < 4; ++k) shape_must(map.link(Dim::One, band[k].end, band[(k + 1) % 4].start));
    shape_must(map.sew(Dim::Two, seam_up.start, seam_down.end));
    const ShapeSide low = add_shape_side(map), high = add_shape_side(map);
    for (const ShapeSide& disc : {low, high}) shape_must(map.link(Dim::One, disc.end, disc.start));
    shape_must(map.sew(Dim::Two, bottom.start, low.end));
    shape_must(map.sew(Dim::Two, top.start, high.end));

    ShapeModel r{Model::from_parts(std::move(map), {}, {}, {}, {}, {}, {}, {}, 0), SolidKey::null(), {}, {}};
    Model& m = r.model;
    m.begin_transaction();
    // The bottom circle runs counter-clockwise seen from above, the top one
    // clockwise; the discs run each the other way.
    r.edges.push_back(m.add_edge({bottom.start, Circle{Frame::world(), radius}, {}}, Lineage::fresh()));
    r.edges.push_back(m.add_edge(
        {top.start, Circle{Frame::from_xz({0, 0, height}, {1, 0, 0}, {0, 0, -1}), radius}, {}}, Lineage::fresh()));
    PcurveMap band_pcurves;
    band_pcurves.emplace(bottom.start, TrimmedCurve2{Line2{{0.0, 0.0}, {1.0, 0.0}, 1.0}, {0.0, kTurn}});
    band_pcurves.emplace(top.start, TrimmedCurve2{Line2{{kTurn, height}, {-1.0, 0.0}, 1.0}, {0.0, kTurn}});
    r.faces.push_back(m.add_face(FaceAttr::from_loops(Cylinder{Frame::world(), radius},
                                                      {LoopDefinition::wrapping(bottom.start, ParameterAxis::U),
                                                       LoopDefinition::wrapping(top.start, ParameterAxis::U)},
                                                      std::move(band_pcurves)),
                                 Lineage::fresh()));
    m.embedding_mut().insert(Dim::One, seam_up.start, CellOwner(r.faces[0]));
    // Both discs see their circle as (cos t, −sin t) in their plane's (u, v),
    // t running down from a full turn: counter-clockwise.
    const Curve2 disc_circle = Circle2{{0.0, 0.0}, {1.0, 0.0}, {0.0, -1.0}, radius};
    const Plane planes[2] = {Plane{Frame::from_xz({0, 0, 0}, {1, 0, 0}, {0, 0, -1})},
                             Plane{Frame::from_xz({0, 0, height}, {1, 0, 0}, {0, 0, 1})}};
    int k = 0;
    for (const ShapeSide& disc : {low, high}) {
        PcurveMap pcurves;
        pcurves.emplace(disc.start, TrimmedCurve2{disc_circle, {kTurn, 0.0}});
        r.faces.push_back(m.add_face(FaceAttr::new_(planes[k], disc.start, {}, std::move(pcurves)), Lineage::fresh()));
        ++k;
    }
    for (Dart seed : {bottom.start, top.start, low.start, high.start}) m.add_profile(seed, Lineage::fresh());
    m.add_sheet(bottom.start, Lineage::fresh());
    r.solid = m.add_solid({{}, bottom.start, std::nullopt}, Lineage::fresh());
    shape_commit(m);
    return r;
}

}  // namespace tolm::testing
