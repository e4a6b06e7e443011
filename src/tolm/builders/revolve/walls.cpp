// The walls a profile sweeps about an axis: a four-sided wall per edge for a
// partial turn, a band between two circles for a full one, each from fresh
// darts, and the sewing of consecutive walls along the side edges they share
// with the duplicate records merged into those of the kept side.
#include <cmath>
#include <optional>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/builders/revolve/revolve.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/profile.h"

namespace tolm {
namespace {

// Builds one wall for each source edge out of new darts, then sews neighbouring walls along the
// circles their shared corners trace. revolve_profile_walls reads the profile into
// RevolveSourceEdge values and hands them to revolve_source_walls, which checks an edge against
// the axis before building its wall and sews once the walls exist. Sewing joins darts, after which
// duplicate edge and vertex records are merged; RevolveMerges carries those merges on, so that
// keys noted in a RevolvedWall can still be resolved by sew_revolved_walls_with.
std::unexpected<RevolveError> wall_failure(RevolveError error) { return std::unexpected(std::move(error)); }

// Wraps an error from the topology as TopologyFailed, so the builders can pass it on as their own.
RevolveResult<void> linked(EditResult<void> result) {
    if (!result) return wall_failure(RevolveError::TopologyFailed{std::move(result.error())});
    return {};
}

// The lineage of the vertex at one end: that vertex, or the edge itself.
Lineage end_lineage(const std::optional<VertexKey>& vertex, EdgeKey edge) {
    return vertex ? Lineage::from(EntityKey(*vertex)) : Lineage::from(EntityKey(edge));
}

// What both wall builders need. The source is borrowed from the caller's span and must outlive the
// call; s0 and s1 are the curve parameters of its start and end, as adjusted by revolve_span_end.
struct WallInput {
    const RevolveSourceEdge* source;
    double s0, s1;
    RevolvedSurface surface;
};

// Builds a quadrilateral whose corners run p0, p1, p2, p3: along the source edge, along the sweep
// of its end, back along the turned edge and back down the sweep of its start. The darts with even
// index begin these four sides in that order, so edge records and pcurves hang on D[0], D[2], D[4]
// and D[6].
RevolveResult<RevolvedWall> build_partial_wall(Model& model, const WallInput& in, const Axis& axis, double theta,
                                               const Rigid& turn) {
    const RevolveSourceEdge& src = *in.source;
    Dart D[8];
    for (Dart& dart : D) {
        dart = model.add_dart();
    }
    // Pairs D0–D1, D2–D3, D4–D5 and D6–D7 into the four sides.
    for (int k = 0; k < 4; ++k) {
        if (auto r = linked(model.link(Dim::Zero, D[2 * k], D[2 * k + 1])); !r) return std::unexpected(r.error());
    }
    // Joins each side to the next at a corner: D1–D2, D3–D4, D5–D6 and, through the modulo, D7–D0,
    // which closes the loop.
    for (int k = 0; k < 4; ++k) {
        if (auto r = linked(model.link(Dim::One, D[2 * k + 1], D[(2 * k + 2) % 8])); !r) {
            return std::unexpected(r.error());
        }
    }
    const Point p0 = src.start_point, p1 = src.end_point;
    // The turned points come in reverse order because the loop returns along the top edge: p2 is
    // the image of the end and p3 that of the start.
    const Point p2 = turn.apply(p1), p3 = turn.apply(p0);
    const Lineage start = end_lineage(src.start_vertex, src.edge);
    const Lineage end = end_lineage(src.end_vertex, src.edge);
    const VertexKey v0 = model.add_vertex(VertexAttr{D[0], p0, std::nullopt}, start);
    const VertexKey v1 = model.add_vertex(VertexAttr{D[1], p1, std::nullopt}, end);
    const VertexKey v2 = model.add_vertex(VertexAttr{D[3], p2, std::nullopt}, end);
    const VertexKey v3 = model.add_vertex(VertexAttr{D[5], p3, std::nullopt}, start);
    const EdgeKey bottom = model.add_edge(EdgeAttr{D[0], src.curve, std::nullopt}, start);
    const EdgeKey end_side =
        model.add_edge(EdgeAttr{D[2], axis_circle_through_point(axis, p1, theta), std::nullopt}, end);
    const EdgeKey top = model.add_edge(EdgeAttr{D[4], src.curve.transformed(turn), std::nullopt}, end);
    // The start side's record dart runs from the turned point back to the
    // source's start, so its circle turns the other way from there: a circle
    // through p0 turning with the sweep would cover the rest of the turn.
    const EdgeKey start_side =
        model.add_edge(EdgeAttr{D[6], axis_circle_through_point(axis, p3, -theta), std::nullopt}, start);
    const Lineage from_edge = Lineage::from(EntityKey(src.edge));
    model.add_profile(D[0], from_edge);
    const RevolveParameterMap& m = in.surface.map;
    PcurveMap pcurves;
    pcurves.reserve(4);
    // The four pcurves must meet head to tail. On a cylinder with c = 0 and b = 1, an edge from 0
    // to 3 turned by π/2 goes (0, 0), (0, 3), (π/2, 3), (π/2, 0) and back to (0, 0).
    pcurves.insert_or_assign(D[0], straight_pcurve(m(in.s0, 0.0), m(in.s1, 0.0)));
    pcurves.insert_or_assign(D[2], iso_angle_pcurve(in.surface, in.s1, 0.0, theta));
    pcurves.insert_or_assign(D[4], straight_pcurve(m(in.s1, theta), m(in.s0, theta)));
    pcurves.insert_or_assign(D[6], iso_angle_pcurve(in.surface, in.s0, theta, 0.0));
    const FaceKey face = model.add_face(FaceAttr::new_(in.surface.surface, D[0], {}, std::move(pcurves)), from_edge);
    RevolvedWall wall;
    wall.bottom = D[0];
    // D[5] and not D[4]: it sits at the turned start, so the top dart and the bottom dart mark the
    // same end of the source edge.
    wall.top = D[5];
    wall.face = face;
    // Both side darts sit at the unturned end of their circle, D[7] at p0 and D[2] at p1. Sewing
    // one wall's end side to the next wall's start side therefore pairs unturned with unturned and
    // turned with turned.
    wall.start_side = D[7];
    wall.end_side = D[2];
    wall.first_dart = D[0];
    // The first vertex of a key set is the one at the matching dart and the second the one across
    // the edge; sew_current_sides merges them pairwise and depends on that order.
    wall.bottom_keys = {bottom, v0, v1};
    wall.top_keys = {top, v3, v2};
    wall.start_keys = {start_side, v0, v3};
    wall.end_keys = {end_side, v1, v2};
    return wall;
}

// Builds the wall of a whole turn, where the source edge itself leaves no border. Two closed loops
// remain, circle a traced by the edge's start and circle b by its end, and they run in opposite
// senses around the axis.
RevolveResult<RevolvedWall> build_band_wall(Model& model, const WallInput& in, const Axis& axis, double theta) {
    const RevolveSourceEdge& src = *in.source;
    Dart darts[4];
    for (Dart& dart : darts) {
        dart = model.add_dart();
    }
    const Dart a0 = darts[0], a1 = darts[1], b0 = darts[2], b1 = darts[3];
    for (const auto& [x, y] : {std::pair{a0, a1}, std::pair{b0, b1}}) {
        if (auto r = linked(model.link(Dim::Zero, x, y)); !r) return std::unexpected(r.error());
        // Linking the same two darts in dimension one as well bends the edge back on itself, which
        // makes a closed loop with one edge and one vertex.
        if (auto r = linked(model.link(Dim::One, x, y)); !r) return std::unexpected(r.error());
    }
    const Lineage start = end_lineage(src.start_vertex, src.edge);
    const Lineage end = end_lineage(src.end_vertex, src.edge);
    const VertexKey va = model.add_vertex(VertexAttr{a0, src.start_point, std::nullopt}, start);
    const EdgeKey ea =
        model.add_edge(EdgeAttr{a0, axis_circle_through_point(axis, src.start_point, -theta), std::nullopt}, start);
    model.add_profile(a0, start);
    const VertexKey vb = model.add_vertex(VertexAttr{b0, src.end_point, std::nullopt}, end);
    const EdgeKey eb =
        model.add_edge(EdgeAttr{b0, axis_circle_through_point(axis, src.end_point, theta), std::nullopt}, end);
    model.add_profile(b0, end);

    // The angle falls along a and rises along b, matching the signs of theta given to the two
    // circles above.
    TrimmedCurve2 pa = iso_angle_pcurve(in.surface, in.s0, theta, 0.0);
    TrimmedCurve2 pb = iso_angle_pcurve(in.surface, in.s1, 0.0, theta);
    const Surface& surface = in.surface.surface;
    std::vector<LoopDefinition> loops;
    const int direction = shared_period_direction(surface, pa, pb);
    // On a surface that is periodic along the sweep neither circle encloses the other, so both
    // loops wrap around the period.
    if (direction != 2) {
        const ParameterAxis along = direction == 0 ? ParameterAxis::U : ParameterAxis::V;
        loops = {LoopDefinition::wrapping(a0, along), LoopDefinition::wrapping(b0, along)};
    } else if (axis_distance(axis, src.end_point) > axis_distance(axis, src.start_point)) {
        loops = {LoopDefinition::outer(b0), LoopDefinition::inner(a0)};
    } else {
        loops = {LoopDefinition::outer(a0), LoopDefinition::inner(b0)};
    }
    PcurveMap pcurves;
    pcurves.reserve(2);
    pcurves.insert_or_assign(a0, std::move(pa));
    pcurves.insert_or_assign(b0, std::move(pb));
    const FaceKey face = model.add_face(FaceAttr::from_loops(surface, std::move(loops), std::move(pcurves)),
                                        Lineage::from(EntityKey(src.edge)));
    // Until here no link connects the two circles. The cut between a0 and b0 is made after the
    // face is registered because it needs the face's key.
    if (auto cut = model.insert_cut(face, a0, b0); !cut) {
        return wall_failure(RevolveError::TopologyFailed{std::move(cut.error())});
    }
    RevolvedWall wall;
    wall.face = face;
    // a0 runs against the sweep and b0 with it, so a1, the opposite dart of a, is offered as the
    // start side. It then runs the same way as the preceding wall's b0. bottom and top stay unset,
    // as a whole turn leaves no copies of the edge to cap.
    wall.start_side = a1;
    wall.end_side = b0;
    wall.first_dart = a0;
    // A circle closed at one vertex has that vertex at both ends, so near and far are the same
    // key.
    wall.start_keys = {ea, va, va};
    wall.end_keys = {eb, vb, vb};
    return wall;
}

// Sews two sides and merges the records of `other` into those of `kept`,
// both as they stand now; the merges go into `merges` when there is one.
RevolveResult<void> sew_current_sides(Model& model, Dart first, Dart second, const SideKeys& kept,
                                      const SideKeys& other, RevolveMerges* merges) {
    // The darts are joined first; if that is refused, no records have been merged.
    if (!model.sew(Dim::Two, first, second)) return wall_failure(RevolveError::SewFailed{first, second, Dim::Two});
    if (kept.edge != other.edge) {
        model.merge_edges(kept.edge, other.edge);
        if (merges != nullptr) merges->replaced(other.edge, kept.edge);
    }
    std::optional<VertexKey> removed;
    if (kept.near != other.near) {
        model.merge_vertices(kept.near, other.near);
        if (merges != nullptr) merges->replaced(other.near, kept.near);
        removed = other.near;
    }
    // In a band near and far are one vertex, so the merge above has already removed other.far.
    // With kept (va, va) and other (vb, vb), vb goes into va once and this second merge is
    // skipped.
    if (kept.far != other.far && other.far != removed) {
        model.merge_vertices(kept.far, other.far);
        if (merges != nullptr) merges->replaced(other.far, kept.far);
    }
    return {};
}

// The axis, then the angle, checked before anything of the profile is read.
RevolveResult<RevolveAngle> checked_turn(const Axis& axis, double angle) {
    if (auto checked = check_revolve_axis(axis); !checked) return std::unexpected(checked.error());
    return checked_revolve_angle(angle);
}

}  // namespace

// Walls are built in the order of the sources, and consecutive sources are taken to share a
// corner. An error returns at once, and this function does not take back darts or records it has
// already added.
RevolveResult<RevolvedWalls> revolve_source_walls(Model& model, std::span<const RevolveSourceEdge> sources,
                                                  Dart profile_dart, const Axis& axis, double angle, bool closed,
                                                  RevolveMerges* merges) {
    const auto turn_angle = checked_turn(axis, angle);
    if (!turn_angle) return std::unexpected(turn_angle.error());
    const double theta = turn_angle->value;
    const Rigid turn = revolve_rotation(axis, theta);

    RevolvedWalls result;
    result.walls.reserve(sources.size());
    for (const RevolveSourceEdge& source : sources) {
        // The ends are tested before the interior, because the interior test ignores points close
        // to the ends.
        if (auto ends = check_edge_ends_off_axis(axis, source); !ends) return std::unexpected(ends.error());
        const double s0 = source.curve.parameter_of(source.start_point);
        // On arcs the end parameter read from the point may lie below s0 or a turn away; the
        // adjusted one is used for both the axis test and the pcurves.
        const double s1 = revolve_span_end(source.curve, s0, source.curve.parameter_of(source.end_point),
                                           source.start_point, source.end_point);
        if (auto inside = check_edge_interior_off_axis(axis, source.curve, s0, s1, source.edge); !inside) {
            return std::unexpected(inside.error());
        }
        const WallInput input{&source, s0, s1, RevolvedSurface::of_curve(source.curve, axis)};
        // The full flag decides and not the exact angle, so an angle within 1e-9 of 2π also gets a
        // band.
        auto wall = turn_angle->full ? build_band_wall(model, input, axis, theta)
                                     : build_partial_wall(model, input, axis, theta, turn);
        if (!wall) return std::unexpected(wall.error());
        result.walls.push_back(std::move(*wall));
    }

    // Each side's keys are read once, by the one sewing of that side, and a
    // wall's start keys merge only into its predecessor's end: no key is read
    // after it was merged away, so none need be followed through the merges
    // (a table of every side's keys, looked up at random, once the walls
    // outgrow the cache).
    auto& walls = result.walls;
    const std::size_t n = walls.size();
    // Comparing i + 1 with n avoids n − 1, which would wrap around for an unsigned n of 0.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        auto sewn = sew_current_sides(model, walls[i].end_side, walls[i + 1].start_side, walls[i].end_keys,
                                      walls[i + 1].start_keys, merges);
        if (!sewn) return std::unexpected(sewn.error());
    }
    // The last wall's end meets the first wall's start, whose records are kept. With a single wall
    // this sews its two sides to each other, as for a closed source curve.
    if (closed && n > 0) {
        auto sewn = sew_current_sides(model, walls[0].start_side, walls[n - 1].end_side, walls[0].start_keys,
                                      walls[n - 1].end_keys, merges);
        if (!sewn) return std::unexpected(sewn.error());
    }
    // Bands carry no bottom or top, so after a whole turn both lists are empty. The key sets
    // inside the walls are returned as they were built and may name records merged away by the
    // sewing; RevolveMerges::current leads from them to the survivors.
    for (const RevolvedWall& wall : walls) {
        if (wall.bottom) result.bottom_darts.push_back(*wall.bottom);
        if (wall.top) result.top_darts.push_back(*wall.top);
        result.faces.push_back(wall.face);
    }
    // With no sources there is no wall to start from, so the profile's own dart is returned.
    result.root_dart = n > 0 ? walls[0].first_dart : profile_dart;
    return result;
}

// Copies what the sweep needs out of the model before any wall is added, so the builders do not
// walk the profile while the model changes. An unregistered dart is a caller's error and faults;
// an edge with a missing point is reported.
RevolveResult<std::vector<RevolveSourceEdge>> revolve_profile_sources(const Model& model, Dart profile_dart) {
    if (!model.profile_key_at_dart(profile_dart)) fault("profile dart must belong to a registered profile");
    std::vector<RevolveSourceEdge> sources;
    for (const Edge& edge : Profile::edges(model, profile_dart)) {
        auto source = RevolveSourceEdge::from_edge(model, edge);
        if (!source) return std::unexpected(source.error());
        sources.push_back(std::move(*source));
    }
    return sources;
}

// Nobody reads the merges of these walls' sewing afterwards: none are kept.
RevolveResult<RevolvedWalls> revolve_profile_walls(Model& model, Dart profile_dart, const Axis& axis, double angle,
                                                   bool closed) {
    // Checked here although revolve_source_walls checks again, so that a bad axis or angle is
    // reported ahead of a problem in the profile.
    if (auto turn = checked_turn(axis, angle); !turn) return std::unexpected(turn.error());
    auto sources = revolve_profile_sources(model, profile_dart);
    if (!sources) return std::unexpected(sources.error());
    return revolve_source_walls(model, *sources, profile_dart, axis, angle, closed, nullptr);
}

// As above, but the merges are recorded for a caller that goes on sewing with the keys stored in
// the walls.
RevolveResult<RevolvedWalls> revolve_profile_walls(Model& model, Dart profile_dart, const Axis& axis, double angle,
                                                   bool closed, RevolveMerges& merges) {
    if (auto turn = checked_turn(axis, angle); !turn) return std::unexpected(turn.error());
    auto sources = revolve_profile_sources(model, profile_dart);
    if (!sources) return std::unexpected(sources.error());
    return revolve_source_walls(model, *sources, profile_dart, axis, angle, closed, &merges);
}

// For sides whose keys were noted when the walls were built. They are first brought up to date
// through merges: if edge 9 has since gone into edge 4, 4 is used. keep must be one of the two
// darts and decides whose records survive; the darts are still sewn in the order given.
RevolveResult<void> sew_revolved_walls_with(Model& model, Dart first, const SideKeys& first_keys, Dart second,
                                            const SideKeys& second_keys, Dart keep, RevolveMerges& merges) {
    if (keep != first && keep != second) return wall_failure(RevolveError::MissingEdgeCurve{keep});
    const bool keep_first = keep == first;
    const auto current = [&](const SideKeys& keys) {
        return SideKeys{merges.current(keys.edge), merges.current(keys.near), merges.current(keys.far)};
    };
    const SideKeys kept = current(keep_first ? first_keys : second_keys);
    const SideKeys other = current(keep_first ? second_keys : first_keys);
    return sew_current_sides(model, first, second, kept, other, &merges);
}

// For sides known by their darts alone. The keys of both sides are looked up before sewing,
// because afterwards the two darts belong to the same edge and the separate records could no
// longer be told apart.
RevolveResult<void> sew_revolved_walls(Model& model, Dart first, Dart second, Dart keep, Dart /*other*/) {
    const GMap& map = model.topology();
    const auto keys_at = [&](Dart dart) -> RevolveResult<SideKeys> {
        const auto edge = model.edge_key_of_cell(map.cell_representative(dart, Dim::One));
        if (!edge) return wall_failure(RevolveError::MissingEdgeCurve{dart});
        // The vertex keys are placeholders until dart_end_vertices fills them in below.
        return SideKeys{*edge, VertexKey::null(), VertexKey::null()};
    };
    auto first_keys = keys_at(first);
    if (!first_keys) return std::unexpected(first_keys.error());
    auto second_keys = keys_at(second);
    if (!second_keys) return std::unexpected(second_keys.error());
    auto first_ends = dart_end_vertices(model, first);
    if (!first_ends) return std::unexpected(first_ends.error());
    auto second_ends = dart_end_vertices(model, second);
    if (!second_ends) return std::unexpected(second_ends.error());
    first_keys->near = first_ends->first;
    first_keys->far = first_ends->second;
    second_keys->near = second_ends->first;
    second_keys->far = second_ends->second;
    // The keys were read from the model just now, so an empty table is enough and leaves them
    // unchanged.
    RevolveMerges merges;
    return sew_revolved_walls_with(model, first, *first_keys, second, *second_keys, keep, merges);
}

// Accepts an edge that stands alone: it has two distinct darts, no face uses it, and neither dart
// is linked in dimension one, two or three. A missing edge record is reported separately, before
// those tests.
RevolveResult<void> require_isolated_edge(const Model& model, const RevolveSourceEdge& source) {
    const GMap& map = model.topology();
    const Dart d = source.dart;
    const Dart e = map.alpha(Dim::Zero, d);
    if (!model.edge_key_of_cell(map.cell_representative(d, Dim::One))) {
        return wall_failure(RevolveError::MissingEdge{source.edge});
    }
    bool isolated = d != e && Edge::faces(model, d).empty();
    for (Dim i : {Dim::One, Dim::Two, Dim::Three}) isolated = isolated && map.is_free(i, d) && map.is_free(i, e);
    if (!isolated) return wall_failure(RevolveError::EdgeNotIsolated{source.edge});
    return {};
}

// Registers a closed curve as a profile with one edge and one vertex, using the same double link
// of two darts as the circles of a band. The returned dart is the one that carries the vertex,
// edge and profile records.
EditResult<Dart> add_closed_curve_profile(Model& model, EntityKey source, const Point& point, Curve curve) {
    const Dart a = model.add_dart();
    const Dart b = model.add_dart();
    if (auto r = model.link(Dim::Zero, a, b); !r) return std::unexpected(std::move(r.error()));
    if (auto r = model.link(Dim::One, a, b); !r) return std::unexpected(std::move(r.error()));
    model.add_vertex(VertexAttr{a, point, std::nullopt}, Lineage::from(source));
    model.add_edge(EdgeAttr{a, std::move(curve), std::nullopt}, Lineage::from(source));
    model.add_profile(a, Lineage::from(source));
    return a;
}

}  // namespace tolm
