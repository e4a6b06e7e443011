// The walls of a sweep: per section edge and spine segment, a NURBS surface
// skinned through the edge moved to every station, or the surface of
// revolution of the edge about a rounded turn's axis; each built as a face
// with edges, vertices, pcurves and a profile of its own. The sewing of the
// walls is sewing.cpp; the plan that places them is frames.cpp.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tolm/builders/extrude/wall_parts.h"
#include "tolm/builders/sweep/sweep.h"
#include "tolm/geometry/dim3/nurbs/compatible.h"
#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/geometry/dim3/surface_swept.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

// Squared lengths at or below this count as zero (a length of 1e-9).
constexpr double kNoLengthSquared = 1e-18;
// Distances from the turn axis at or below this lie on it.
constexpr double kOnAxis = 1e-9;

std::unexpected<SweepError> wall_failure(SweepError error) { return std::unexpected(std::move(error)); }

// Whether the wall's control points span a box whose diagonal, raised to the
// fourth power, stays a double: locating points on a NURBS surface (to
// check, measure or mesh it) multiplies derivatives that large, and a wall
// some 1e77 across would hand them infinities and NaN.
bool carried_wall(const NurbsSurface& surface) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // The box starts inverted, so the first control point sets both corners. A surface with no
    // control points keeps an infinite diagonal and is refused.
    Point lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
    for (const HomogeneousPoint& point : surface.control_points.points) {
        const Point p = point.projected();
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const double size = std::hypot(hi.x - lo.x, hi.y - lo.y, hi.z - lo.z);
    const double squared = size * size;
    // The test squares twice because the fourth power is what has to stay finite: a diagonal of
    // 1e77 gives 1e308, which a double still holds, while 2e77 gives 1.6e309, which overflows to
    // infinity and fails.
    return std::isfinite(squared * squared);
}

// Vertices, edges, profile and face of a wall all take this lineage, so each of them traces back
// to the one section edge it was swept from.
Lineage from_edge(EdgeKey source) { return Lineage::merged({EntityKey(source)}); }

// Each point of the curve slid along the unit tangent onto the mitre plane.
NurbsCurve slid_onto_plane(NurbsCurve curve, const SweepStation::Mitre& mitre) {
    const Vector& t = mitre.incoming_tangent;
    const Vector& b = mitre.plane_normal;
    // This is the divisor of the slide, so the incoming tangent must not lie in the mitre plane.
    const double along = t.dot(b);
    for (HomogeneousPoint& point : curve.control_points) {
        const Point p = point.projected();
        // The signed distance to the plane is divided by the tangent's share along the normal,
        // which gives the travel along t. With t = (0, 0, 1), b = (1, 0, 1)/√2 and the plane
        // through the origin, p = (2, 0, 0) has distance √2 and travel 2, and lands on (2, 0, -2),
        // where the dot product with b is 0.
        const Point slid = p - t * ((p - mitre.plane_point).dot(b) / along);
        // A slide in a fixed direction onto a plane is an affine map, so moving the control points
        // and keeping their weights moves the whole rational curve exactly.
        point = HomogeneousPoint::weighted(slid, point.w);
    }
    return curve;
}

// Dividing by the squared length lets the axis direction have any length: for direction (0, 0, 2)
// through the origin and p = (3, 0, 4), 8 / 4 = 2 gives the foot (0, 0, 4). A direction of no
// length has no foot to compute, so the origin stands in for it.
Point foot_on_axis(const Axis& axis, const Point& p) {
    const double a_squared = axis.direction.length_squared();
    if (a_squared < kNoLengthSquared) return axis.origin;
    return axis.origin + axis.direction * ((p - axis.origin).dot(axis.direction) / a_squared);
}

// Fills the span with new darts and links them into one closed ring; the span's length must be
// even, two darts per side. A failed link returns at once and leaves the darts already added in
// the model, for the caller's rollback to remove.
EditResult<void> link_ring(Model& model, std::span<Dart> darts) {
    const std::size_t n = darts.size();
    for (Dart& dart : darts) {
        model.invalidate_caches();
        dart = model.add_dart();
    }
    // Darts 2i and 2i + 1 become the two ends of side i.
    for (std::size_t i = 0; i < n; i += 2) {
        if (auto linked = model.link(Dim::Zero, darts[i], darts[i + 1]); !linked) return linked;
    }
    // The far end of each side meets the near end of the next, and the modulo closes the ring:
    // with eight darts the pairs are (1, 2), (3, 4), (5, 6) and (7, 0). The corner numbering in
    // the two wall builders rests on this.
    for (std::size_t i = 1; i < n; i += 2) {
        if (auto linked = model.link(Dim::One, darts[i], darts[(i + 1) % n]); !linked) return linked;
    }
    return {};
}

// The keys stay in ring order, so that side_at can pick the edge and end vertices of a seam by
// index without asking the model.
struct RegisteredWall {
    FaceKey face = FaceKey::null();
    std::vector<VertexKey> vertices;  // vertex i at dart 2i
    std::vector<EdgeKey> edges;       // edge i on darts 2i, 2i + 1
};

// Vertices, edges, pcurves, profile and face of a ring of 2·sides darts.
RegisteredWall register_wall(Model& model, EdgeKey source, Surface surface, std::span<const Dart> darts,
                      std::span<const Curve> curves, std::span<const Point> corners,
                      std::span<const std::pair<Point2, Point2>> uv_sides) {
    // The ring must be linked before this runs, because the vertex cells are read from the
    // topology. Curve i, corner i and uv side i all belong to the side that starts at dart 2i.
    const std::size_t sides = curves.size();
    const GMap& map = model.topology();
    RegisteredWall wall;
    for (std::size_t i = 0; i < sides; ++i) {
        // A corner is shared by two darts, for example darts 1 and 2 at vertex 1, so the record
        // goes on the representative of the cell, which need not be the even dart.
        wall.vertices.push_back(model.add_vertex(
            VertexAttr{map.cell_representative(darts[2 * i], Dim::Zero), corners[i], std::nullopt},
            from_edge(source)));
    }
    for (std::size_t i = 0; i < sides; ++i) {
        wall.edges.push_back(model.add_edge(EdgeAttr{darts[2 * i], curves[i], std::nullopt}, from_edge(source)));
    }
    PcurveMap pcurves;
    pcurves.reserve(sides);
    for (std::size_t i = 0; i < sides; ++i) {
        // The pcurve is keyed by the side's even dart and must therefore run the same way as
        // curves[i], from corner i to the next.
        pcurves.insert_or_assign(darts[2 * i], corner_to_corner_pcurve(uv_sides[i].first, uv_sides[i].second));
    }
    model.add_profile(darts[0], from_edge(source));
    wall.face =
        model.add_face(FaceAttr::new_(std::move(surface), darts[0], {}, std::move(pcurves)), from_edge(source));
    return wall;
}

// The seam side at a dart of side `side` whose own end is vertex `from`.
EdgePairSide side_at(const RegisteredWall& wall, Dart dart, std::size_t side, std::size_t from, std::size_t to) {
    return EdgePairSide{dart, wall.edges[side], wall.vertices[from], wall.vertices[to]};
}

// Moves the section edge to each station, skins a surface through the copies and reads the wall's
// boundary back from that surface. In the result u runs along the section edge and v along the
// spine. The segment needs at least two stations, since the degree and the parameters both divide
// the span between the first and the last.
SweepResult<SweepWall> stations_wall(Model& model, const SectionEdge& edge, const SweepSegment::Stations& segment) {
    std::vector<NurbsCurve> curves;
    curves.reserve(segment.stations.size());
    for (const SweepStation& station : segment.stations) {
        NurbsCurve moved = moved_curve(edge.curve, station.motion());
        // The slide comes after the motion because the mitre plane is given where the placed
        // section lies, not in the section's own position.
        if (const SweepStation::Mitre* mitre = station.mitre()) moved = slid_onto_plane(std::move(moved), *mitre);
        curves.push_back(std::move(moved));
    }
    // Skinning combines matching control points across the curves, so they first need a common
    // degree and knot vector; the curves are changed in place.
    if (auto compatible = make_curves_compatible(curves); !compatible) {
        return wall_failure(SweepError::WallSkinningFailed{compatible.error(), edge.edge});
    }
    // Two stations give a ruled wall of degree 1, three give degree 2, and four or more give a
    // cubic.
    const std::size_t degree_v = std::min<std::size_t>(curves.size() - 1, 3);
    // Every wall of the segment at the stations' own even fractions: the
    // chord lengths of each wall's columns differ where the frame turns as it
    // moves, and walls skinned at different parameters would not meet along
    // their shared side between the stations.
    std::vector<double> parameters(curves.size());
    for (std::size_t k = 0; k < curves.size(); ++k) {
        // Five stations, for example, sit at 0, 0.25, 0.5, 0.75 and 1.
        parameters[k] = static_cast<double>(k) / static_cast<double>(curves.size() - 1);
    }
    parameters.back() = 1.0;
    auto surface = NurbsSurface::skin_at(curves, degree_v, parameters);
    if (!surface) return wall_failure(SweepError::WallSkinningFailed{surface.error(), edge.edge});
    if (!carried_wall(*surface)) {
        return wall_failure(SweepError::WallSkinningFailed{NurbsError::NonFiniteData{"control points"}, edge.edge});
    }

    // The boundary curves are taken from the skinned surface rather than from the moved input
    // curves, so that the edges lie on the face they bound.
    auto bottom = surface->iso_curve_at_v(0.0);
    if (!bottom) return wall_failure(SweepError::WallBoundaryUnreadable{bottom.error(), edge.edge});
    auto end_side = surface->iso_curve_at_u(1.0);
    if (!end_side) return wall_failure(SweepError::WallBoundaryUnreadable{end_side.error(), edge.edge});
    auto top = surface->iso_curve_at_v(1.0);
    if (!top) return wall_failure(SweepError::WallBoundaryUnreadable{top.error(), edge.edge});
    auto start_side = surface->iso_curve_at_u(0.0);
    if (!start_side) return wall_failure(SweepError::WallBoundaryUnreadable{start_side.error(), edge.edge});

    // Top and start side are reversed so that the four curves run head to tail around the wall:
    // (0, 0), (1, 0), (1, 1), (0, 1) and back, matching the corners and uv points below.
    const Curve sides[4] = {Curve(std::move(*bottom)), Curve(std::move(*end_side)), Curve(top->reversed()),
                            Curve(start_side->reversed())};
    const Point corners[4] = {surface->point_at(0.0, 0.0), surface->point_at(1.0, 0.0), surface->point_at(1.0, 1.0),
                              surface->point_at(0.0, 1.0)};
    const Point2 uv[4] = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}};
    // The surface is moved away here, so its boundary curves and corners have to be read before
    // this call.
    auto wall = build_quad_wall(model, edge.edge, Surface(std::move(*surface)), sides, corners, uv);
    if (!wall) return wall_failure(SweepError::ModelEditFailed{ModelEditFailure(std::move(wall.error()))});
    return *wall;
}

// Revolves the edge about the turn's axis. The control points decide whether a wall is possible,
// and the edge's two ends decide its shape: four sides when both are off the axis, three when one
// lies on it and its arc shrinks to a point.
SweepResult<std::optional<SweepWall>> turn_wall(Model& model, const SectionEdge& edge,
                                                const SweepSegment::Turn& turn) {
    const NurbsCurve e0 = moved_curve(edge.curve, turn.motion);
    const Axis axis{turn.pivot, turn.axis};
    std::vector<Vector> radials;
    radials.reserve(e0.control_points.size());
    for (const HomogeneousPoint& point : e0.control_points) {
        const Point p = point.projected();
        radials.push_back(p - foot_on_axis(axis, p));
    }
    const auto first = std::find_if(radials.begin(), radials.end(),
                                    [](const Vector& r) { return r.length_squared() > kNoLengthSquared; });
    // An edge lying wholly on the axis sweeps no area, so it yields an empty entry and not an
    // error.
    if (first == radials.end()) return std::optional<SweepWall>{};
    const Vector r0 = unit_vector(*first);
    for (const Vector& r : radials) {
        // Every control point off the axis must lie on the same side as the first one, or the
        // revolved surface would pass through itself. With r0 = (1, 0, 0), a radial of (-0.5, 0,
        // 0) gives -0.5 and is refused. Testing control points is stricter than testing the curve,
        // which may stay clear of the axis when its control polygon does not.
        if (r.length() > kOnAxis && r.dot(r0) <= kOnAxis) return wall_failure(SweepError::EdgeCrossesAxis{edge.edge});
        if (r.dot(turn.inward) > kOnAxis) return wall_failure(SweepError::EdgeInsideTurn{edge.edge});
    }
    const Point a0 = e0.point_at(0.0);
    const Point b0 = e0.point_at(1.0);
    const bool a_on_axis = a0.distance_to(foot_on_axis(axis, a0)) <= kOnAxis;
    const bool b_on_axis = b0.distance_to(foot_on_axis(axis, b0)) <= kOnAxis;
    // With both ends on the axis both arcs would vanish, leaving two sides, and the builders below
    // take only three or four.
    if (a_on_axis && b_on_axis) return wall_failure(SweepError::EdgeCrossesAxis{edge.edge});

    const double theta = turn.angle;
    const NurbsCurve e1 = moved_curve(e0, Rigid::rotation_about(axis, theta));
    const Point e1_start = e1.point_at(0.0);
    const Point e1_end = e1.point_at(1.0);
    Surface surface = SurfaceOfRevolution{Curve(e0), axis};

    const auto build = [&]() -> EditResult<SweepWall> {
        if (!a_on_axis && !b_on_axis) {
            // The last arc starts at the turned end and runs by -theta, back to a0, which keeps
            // the loop head to tail.
            const Curve sides[4] = {Curve(e0), Curve(circle_about_axis(axis, b0, theta)), Curve(e1.reversed()),
                                    Curve(circle_about_axis(axis, e1_start, -theta))};
            const Point corners[4] = {a0, b0, e1_end, e1_start};
            // On the surface of revolution u follows the edge and v is the turning angle, so a
            // quarter turn spans v from 0 to π/2.
            const Point2 uv[4] = {{0.0, 0.0}, {1.0, 0.0}, {1.0, theta}, {0.0, theta}};
            return build_quad_wall(model, edge.edge, std::move(surface), sides, corners, uv);
        } else if (a_on_axis) {
            const Curve sides[3] = {Curve(e0), Curve(circle_about_axis(axis, b0, theta)), Curve(e1.reversed())};
            const Point corners[3] = {a0, b0, e1_end};
            // The uv sides do not close at the pole: the last ends at (0, theta) and the first
            // starts at (0, 0), yet both map to a0. That is why the sides are passed as pairs and
            // not as shared corners.
            const std::pair<Point2, Point2> uv[3] = {
                {{0.0, 0.0}, {1.0, 0.0}}, {{1.0, 0.0}, {1.0, theta}}, {{1.0, theta}, {0.0, theta}}};
            return build_pole_wall(model, edge.edge, std::move(surface), sides, corners, uv, true);
        } else {
            const Curve sides[3] = {Curve(e0), Curve(e1.reversed()), Curve(circle_about_axis(axis, e1_start, -theta))};
            const Point corners[3] = {a0, b0, e1_start};
            // Here the jump lies between the first two sides, from (1, 0) to (1, theta), both of
            // which map to b0.
            const std::pair<Point2, Point2> uv[3] = {
                {{0.0, 0.0}, {1.0, 0.0}}, {{1.0, theta}, {0.0, theta}}, {{0.0, theta}, {0.0, 0.0}}};
            return build_pole_wall(model, edge.edge, std::move(surface), sides, corners, uv, false);
        }
    };
    auto wall = build();
    if (!wall) return wall_failure(SweepError::ModelEditFailed{ModelEditFailure(std::move(wall.error()))});
    return std::optional<SweepWall>{*wall};
}

}  // namespace

NurbsCurve moved_curve(const NurbsCurve& curve, const Rigid& motion) {
    NurbsCurve moved = curve;
    for (HomogeneousPoint& point : moved.control_points) {
        point = HomogeneousPoint::weighted(motion.apply(point.projected()), point.w);
    }
    return moved;
}

Circle circle_about_axis(const Axis& axis, Point p, double angle) {
    const Point centre = foot_on_axis(axis, p);
    const Vector radial = p - centre;
    const double radius = radial.length();
    // A point on the axis has no radial direction to normalise, so a fixed x takes its place.
    const Vector x = radius > kOnAxis ? unit_vector(radial) : Vector{1.0, 0.0, 0.0};
    const Vector a = unit_vector(axis.direction);
    // Flipping z for a negative angle makes the circle's growing parameter follow the turn from p.
    // For the z axis, p = (2, 0, 0) and angle -π/2, y becomes (0, -1, 0) and parameter π/2 reaches
    // (0, -2, 0). Only the angle's sign is used; the circle stores no extent.
    const Vector z = angle < 0.0 ? -a : a;
    return Circle{Frame::from_x_unit_z(centre, x, UnitVector{z}), radius};
}

EditResult<SweepWall> build_quad_wall(Model& model, EdgeKey source, Surface surface, std::span<const Curve, 4> curves,
                                      std::span<const Point, 4> corners, std::span<const Point2, 4> uv_corners) {
    Dart d[8];
    if (auto ring = link_ring(model, d); !ring) return std::unexpected(std::move(ring.error()));
    const std::pair<Point2, Point2> sides[4] = {{uv_corners[0], uv_corners[1]},
                                                {uv_corners[1], uv_corners[2]},
                                                {uv_corners[2], uv_corners[3]},
                                                {uv_corners[3], uv_corners[0]}};
    const RegisteredWall wall = register_wall(model, source, std::move(surface), d, curves, corners, sides);
    // Vertex 0 is at d0 and d7, vertex 1 at d1 and d2, vertex 2 at d3 and d4, vertex 3 at d5 and
    // d6. The chosen darts make both seams start at the bottom and both bottom and top start at u
    // = 0, so facing sides of neighbouring walls run in the same direction. The top is therefore
    // read from vertex 3 to vertex 2, against its curve.
    return SweepWall{d[7],
                     d[2],
                     wall.face,
                     d[0],
                     d[5],
                     side_at(wall, d[7], 3, 0, 3),
                     side_at(wall, d[2], 1, 1, 2),
                     side_at(wall, d[0], 0, 0, 1),
                     side_at(wall, d[5], 2, 3, 2),
                     {corners[0], corners[1]},
                     {corners[3], corners[2]}};
}

EditResult<SweepWall> build_pole_wall(Model& model, EdgeKey source, Surface surface, std::span<const Curve, 3> curves,
                                      std::span<const Point, 3> corners,
                                      std::span<const std::pair<Point2, Point2>, 3> uv_sides, bool pole_at_start) {
    Dart d[6];
    if (auto ring = link_ring(model, d); !ring) return std::unexpected(std::move(ring.error()));
    const RegisteredWall wall = register_wall(model, source, std::move(surface), d, curves, corners, uv_sides);
    // Vertex 0 is at d0 and d5, vertex 1 at d1 and d2, vertex 2 at d3 and d4.
    if (pole_at_start) {
        // Bottom and top both start at the pole, vertex 0, so the top is side 2 read backwards
        // from d5.
        return SweepWall{std::nullopt,
                         d[2],
                         wall.face,
                         d[0],
                         d[5],
                         std::nullopt,
                         side_at(wall, d[2], 1, 1, 2),
                         side_at(wall, d[0], 0, 0, 1),
                         side_at(wall, d[5], 2, 0, 2),
                         {corners[0], corners[1]},
                         {corners[0], corners[2]}};
    }
    // Bottom and top both end at the pole, vertex 1. The top is now side 1, read backwards from d3
    // at vertex 2, and side 2 is the start seam, read from its bottom dart d5.
    return SweepWall{d[5],
                     std::nullopt,
                     wall.face,
                     d[0],
                     d[3],
                     side_at(wall, d[5], 2, 0, 2),
                     std::nullopt,
                     side_at(wall, d[0], 0, 0, 1),
                     side_at(wall, d[3], 1, 2, 1),
                     {corners[0], corners[1]},
                     {corners[2], corners[1]}};
}

// Entry i belongs to loop[i] even when it is empty, so the sewing can match walls by position. The
// first failure ends the loop, and walls built before it stay in the model until the caller rolls
// back.
SweepResult<std::vector<std::optional<SweepWall>>> sweep_walls(Model& model, std::span<const SectionEdge> loop,
                                                               const SweepSegment& segment) {
    std::vector<std::optional<SweepWall>> walls;
    walls.reserve(loop.size());
    for (const SectionEdge& edge : loop) {
        if (const SweepSegment::Stations* stations = segment.stations()) {
            auto wall = stations_wall(model, edge, *stations);
            if (!wall) return std::unexpected(std::move(wall.error()));
            walls.emplace_back(*wall);
        } else {
            auto wall = turn_wall(model, edge, *segment.turn());
            if (!wall) return std::unexpected(std::move(wall.error()));
            walls.push_back(*wall);
        }
    }
    return walls;
}

}  // namespace tolm
