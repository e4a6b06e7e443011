// One edge swept about an axis into one face, on four roads: a partial turn
// (a four-sided face), and for a full turn a closed edge (a face without
// boundary), an open edge from the axis to the axis (a face sewn to itself
// along a seam), or any other open edge (a face bounded by the circles its
// ends trace, on a plane, cylinder or cone where one fits).
#include <cmath>
#include <optional>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/builders/revolve/revolve.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

// Distance from the axis up to which a point counts as lying on it. The bound is inclusive: the
// tests below use <= for on and > for off, so a distance of exactly 1e-9 is on the axis.
constexpr double kOnAxis = 1e-9;

std::unexpected<RevolveError> edge_failure(RevolveError error) { return std::unexpected(std::move(error)); }

std::unexpected<RevolveError> topology_failure(EditError error) {
    return edge_failure(RevolveError::TopologyFailed{std::move(error)});
}

// Names the source of whatever an end of the edge sweeps out. An end without a registered vertex
// falls back to the edge itself, so the new cell still has a lineage.
Lineage lineage_of(const std::optional<VertexKey>& vertex, EdgeKey edge) {
    return vertex ? Lineage::from(EntityKey(*vertex)) : Lineage::from(EntityKey(edge));
}

struct SweepRange {
    double s0, s1;
};

// Parameter range of the edge on its curve. The end value is not simply the parameter of the end
// point: revolve_span_end settles it from s0, both points and that raw parameter. Axis checks and
// pcurves must share this one range, or the face would cover a different span from the one
// checked.
SweepRange sweep_range(const RevolveSourceEdge& src) {
    const double s0 = src.curve.parameter_of(src.start_point);
    return {s0, revolve_span_end(src.curve, s0, src.curve.parameter_of(src.end_point), src.start_point,
                                 src.end_point)};
}

// Builds the quad as one ring of eight darts: the source pair d, e plus six new ones. Both axis
// checks run before the first dart is added, so a rejected edge leaves the model unchanged; a
// failed link does not, and relies on the caller to roll back.
RevolveResult<FaceKey> partial_turn_of_edge(Model& model, const RevolveSourceEdge& src, const Axis& axis,
                                            double angle) {
    if (auto ends = check_edge_ends_off_axis(axis, src); !ends) return std::unexpected(ends.error());
    const auto [s0, s1] = sweep_range(src);
    if (auto inside = check_edge_interior_off_axis(axis, src.curve, s0, s1, src.edge); !inside) {
        return std::unexpected(inside.error());
    }
    const Rigid turn = revolve_rotation(axis, angle);
    const Dart d = src.dart;
    const Dart e = model.topology().alpha(Dim::Zero, d);
    // Slot 0 stays unused so that the indices match q1 to q6. Walking the ring gives d, e, q1, q2,
    // q3, q4, q5, q6 and back to d: along the source edge, up the end's arc, back along the turned
    // edge, and down the start's arc.
    Dart q[7];
    for (int k = 1; k <= 6; ++k) {
        q[k] = model.add_dart();
    }
    // Dim::Zero pairs the two ends of a side, Dim::One joins neighbouring sides at a corner. The
    // fourth side, d with e, is already paired by the source edge.
    const std::pair<Dim, std::pair<Dart, Dart>> links[] = {
        {Dim::Zero, {q[1], q[2]}}, {Dim::Zero, {q[3], q[4]}}, {Dim::Zero, {q[5], q[6]}}, {Dim::One, {e, q[1]}},
        {Dim::One, {q[2], q[3]}},  {Dim::One, {q[4], q[5]}},  {Dim::One, {q[6], d}},
    };
    for (const auto& [dim, pair] : links) {
        if (auto r = model.link(dim, pair.first, pair.second); !r) return topology_failure(std::move(r.error()));
    }
    const Lineage start = lineage_of(src.start_vertex, src.edge);
    const Lineage end = lineage_of(src.end_vertex, src.edge);
    const Lineage from_edge = Lineage::from(EntityKey(src.edge));
    // Only the two turned corners are new. q2 sits where the end point lands and q4 where the
    // start point lands; the corners at d and e belong to the source edge.
    model.add_vertex(VertexAttr{q[2], turn.apply(src.end_point), std::nullopt}, end);
    model.add_vertex(VertexAttr{q[4], turn.apply(src.start_point), std::nullopt}, start);
    // Each edge is anchored on the dart from which its curve starts. The turned curve runs from
    // start to end, so it hangs on q4, and the start's arc on q6, although the walk round the face
    // crosses both the other way.
    model.add_edge(EdgeAttr{q[1], axis_circle_through_point(axis, src.end_point, angle), std::nullopt}, end);
    model.add_edge(EdgeAttr{q[4], src.curve.transformed(turn), std::nullopt}, from_edge);
    model.add_edge(EdgeAttr{q[6], axis_circle_through_point(axis, src.start_point, angle), std::nullopt}, start);
    // Pcurves are keyed by the dart that enters each side in walking order, so they join head to
    // tail. With s0 = 0, s1 = 2 and angle = 1.5 they run (0,0) to (2,0) to (2,1.5) to (0,1.5) and
    // back to (0,0).
    PcurveMap pcurves;
    pcurves.reserve(4);
    pcurves.insert_or_assign(d, straight_pcurve({s0, 0.0}, {s1, 0.0}));
    pcurves.insert_or_assign(q[1], straight_pcurve({s1, 0.0}, {s1, angle}));
    pcurves.insert_or_assign(q[3], straight_pcurve({s1, angle}, {s0, angle}));
    pcurves.insert_or_assign(q[5], straight_pcurve({s0, angle}, {s0, 0.0}));
    model.add_profile(d, from_edge);
    return model.add_face(
        FaceAttr::new_(Surface(SurfaceOfRevolution{src.curve, axis}), d, {}, std::move(pcurves)), from_edge);
}

// Replaces the edge instead of extending it: a full turn leaves no boundary for the edge to bound,
// so its darts are removed and the face rests on a scaffold built from the surface alone.
RevolveResult<FaceKey> full_turn_of_closed_edge(Model& model, const RevolveSourceEdge& src, const Axis& axis) {
    Surface surface(SurfaceOfRevolution{src.curve, axis});
    // A singular parameter on the swept surface is taken to mean that the profile meets the axis,
    // and is reported as such.
    if (!surface.singular_parameters(false).empty()) return edge_failure(RevolveError::EdgeOnAxis{src.edge});
    // A registered corner would trace a circle on the face, which could then not be without
    // boundary. This also turns away a closed edge whose two ends share one vertex.
    if (src.start_vertex || src.end_vertex) return edge_failure(RevolveError::CornerSweptIntoBoundary{src.edge});
    const GMap& map = model.topology();
    const Dart d = src.dart;
    const Dart e = map.alpha(Dim::Zero, d);
    if (!model.edge_key_of_cell(map.cell_representative(d, Dim::One))) {
        return edge_failure(RevolveError::MissingEdge{src.edge});
    }
    // The darts may be deleted only if nothing else hangs on them: they must be two distinct
    // darts, joined to each other at both ends, with no face and no link in the two higher
    // dimensions.
    bool isolated = d != e && map.alpha(Dim::One, d) == e && Edge::faces(model, d).empty();
    for (Dim i : {Dim::Two, Dim::Three}) isolated = isolated && map.is_free(i, d) && map.is_free(i, e);
    if (!isolated) return edge_failure(RevolveError::EdgeNotIsolated{src.edge});

    // Profile and edge records go first, while the darts they refer to still exist. The two
    // unlinks then undo the only links the isolation test allowed, leaving both darts free for
    // removal.
    if (const auto profile = model.profile_key_at_dart(d)) model.remove_profile(*profile);
    if (!model.remove_edge(src.edge)) fault("validated source edge should remain registered");
    model.invalidate_caches();
    if (auto r = model.unlink(Dim::Zero, d); !r) return topology_failure(std::move(r.error()));
    if (auto r = model.unlink(Dim::One, d); !r) return topology_failure(std::move(r.error()));
    const Dart consumed[] = {d, e};
    model.remove_isolated_darts(consumed);

    auto scaffold = scaffold_closed_face(model, surface);
    if (!scaffold) return edge_failure(RevolveError::ClosedFaceFailed{std::move(scaffold.error())});
    // The scaffold had to be made before this point, because the surface is moved into the face
    // here. The cells are claimed afterwards, since that needs the new face's key.
    const FaceKey face =
        model.add_face(FaceAttr::closed(std::move(surface), scaffold->seed, {}), Lineage::from(EntityKey(src.edge)));
    claim_scaffold_cells(scaffold->cells, model, face);
    return face;
}

// Both ends are poles and trace no circle, so two sides are enough: the source edge at angle 0 and
// a copy at the full angle, later sewn together. A half circle with its ends on the axis becomes a
// sphere this way.
RevolveResult<FaceKey> full_turn_from_axis_to_axis(Model& model, const RevolveSourceEdge& src, const Axis& axis,
                                                   double angle) {
    if (auto isolated = require_isolated_edge(model, src); !isolated) return std::unexpected(isolated.error());
    const auto [s0, s1] = sweep_range(src);
    // With both ends on the axis, a midpoint that is also on it marks an edge lying along the
    // axis, which sweeps no area. The check after it covers the rest of the interior.
    if (axis_distance(axis, src.curve.point_at(0.5 * (s0 + s1))) <= kOnAxis) {
        return edge_failure(RevolveError::EdgeOnAxis{src.edge});
    }
    if (auto inside = check_edge_interior_off_axis(axis, src.curve, s0, s1, src.edge); !inside) {
        return std::unexpected(inside.error());
    }
    const Dart d = src.dart;
    const Dart e = model.topology().alpha(Dim::Zero, d);
    // The ring reads d, e, t1, t2 and back to d, so t2 shares the start pole with d, and t1 the
    // end pole with e.
    const Dart t1 = model.add_dart();
    const Dart t2 = model.add_dart();
    const std::pair<Dim, std::pair<Dart, Dart>> links[] = {
        {Dim::Zero, {t2, t1}}, {Dim::One, {e, t1}}, {Dim::One, {t2, d}}};
    for (const auto& [dim, pair] : links) {
        if (auto r = model.link(dim, pair.first, pair.second); !r) return topology_failure(std::move(r.error()));
    }
    const Lineage from_edge = Lineage::from(EntityKey(src.edge));
    // The curve needs no transform, since a full turn brings it back onto itself. It is anchored
    // on t2, the copy's start.
    model.add_edge(EdgeAttr{t2, src.curve, std::nullopt}, from_edge);
    if (!model.profile_key_at_dart(d)) model.add_profile(d, from_edge);
    // Only the two walls get pcurves. The jumps from (s1, 0) to (s1, angle) and from (s0, angle)
    // to (s0, 0) are each a single pole in space, with no edge to carry a curve.
    PcurveMap pcurves;
    pcurves.reserve(2);
    pcurves.insert_or_assign(d, straight_pcurve({s0, 0.0}, {s1, 0.0}));
    pcurves.insert_or_assign(t1, straight_pcurve({s1, angle}, {s0, angle}));
    const FaceKey face = model.add_face(
        FaceAttr::new_(Surface(SurfaceOfRevolution{src.curve, axis}), d, {}, std::move(pcurves)), from_edge);
    // Both walls are passed by their start-side darts, d and t2, so that like ends meet in the
    // seam.
    if (auto sewn = sew_revolved_walls(model, d, t2, d, t2); !sewn) return std::unexpected(sewn.error());
    return face;
}

// Expects at least one end off the axis, which the dispatcher ensures. The source edge does not
// survive: its two darts are reused for the first circle, and a second circle is added when both
// ends are off the axis.
RevolveResult<FaceKey> full_turn_of_open_edge(Model& model, const RevolveSourceEdge& src, const Axis& axis,
                                              double angle) {
    const auto [s0, s1] = sweep_range(src);
    RevolvedSurface rs = RevolvedSurface::of_curve(src.curve, axis);
    if (auto isolated = require_isolated_edge(model, src); !isolated) return std::unexpected(isolated.error());
    if (auto inside = check_edge_interior_off_axis(axis, src.curve, s0, s1, src.edge); !inside) {
        return std::unexpected(inside.error());
    }
    const double r0 = axis_distance(axis, src.start_point);
    const double r1 = axis_distance(axis, src.end_point);
    const bool both_off = r0 > kOnAxis && r1 > kOnAxis;
    const bool first_at_start = r0 > kOnAxis;
    const Point first_point = first_at_start ? src.start_point : src.end_point;
    // The circle farther from the axis runs by +angle and the nearer by -angle, so that they bound
    // the face in opposite senses. Equal radii count the start as the farther one; a lone circle
    // runs by +angle.
    Curve first_circle = axis_circle_through_point(axis, first_point, both_off && r0 < r1 ? -angle : angle);

    const Dart d = src.dart;
    const Dart e = model.topology().alpha(Dim::Zero, d);
    if (const auto profile = model.profile_key_at_dart(d)) model.remove_profile(*profile);
    if (!model.remove_edge(src.edge)) fault("validated source edge should remain registered");
    for (const auto& vertex : {src.start_vertex, src.end_vertex}) {
        if (vertex && !model.remove_vertex(*vertex)) fault("validated source vertex should remain registered");
    }
    // d and e are already paired as the ends of one edge. Joining them here as well closes that
    // edge into a ring with one corner, ready for the circle. The old edge and vertex records are
    // dropped first because they described an open edge on these darts.
    if (auto r = model.link(Dim::One, d, e); !r) return topology_failure(std::move(r.error()));
    const Lineage from_edge = Lineage::from(EntityKey(src.edge));
    model.add_vertex(VertexAttr{d, first_point, std::nullopt}, from_edge);
    model.add_edge(EdgeAttr{d, std::move(first_circle), std::nullopt}, from_edge);
    model.add_profile(d, from_edge);

    Dart primary = d;
    double s_p = first_at_start ? s0 : s1;
    std::optional<Dart> secondary;
    double s_q = s1;
    if (both_off) {
        const EntityKey end_source = src.end_vertex ? EntityKey(*src.end_vertex) : EntityKey(src.edge);
        auto second = add_closed_curve_profile(model, end_source, src.end_point,
                                               axis_circle_through_point(axis, src.end_point, r1 <= r0 ? -angle : angle));
        if (!second) return topology_failure(std::move(second.error()));
        // The farther circle becomes primary, since on a plane it has to be the outer loop. With
        // r0 = 2 and r1 = 5 the new circle at s1 is primary and the one on d is secondary; with r0
        // = 5 and r1 = 2 the roles swap.
        if (r0 < r1) {
            primary = *second;
            s_p = s1;
            secondary = d;
            s_q = s0;
        } else {
            secondary = *second;
            s_q = s1;
        }
    }
    const Surface& surface = rs.surface;
    TrimmedCurve2 primary_pcurve = iso_angle_pcurve(rs, s_p, 0.0, angle);
    std::vector<LoopDefinition> loops;
    PcurveMap pcurves;
    pcurves.reserve(2);
    if (secondary) {
        TrimmedCurve2 secondary_pcurve = iso_angle_pcurve(rs, s_q, angle, 0.0);
        const int direction = shared_period_direction(surface, primary_pcurve, secondary_pcurve);
        // A direction of 2 means the circles do not both run round a period of the surface, as on
        // a plane, where they form a ring with an outer and an inner loop. Otherwise both loops
        // wrap the surface along U (0) or V.
        if (direction != 2) {
            const ParameterAxis along = direction == 0 ? ParameterAxis::U : ParameterAxis::V;
            loops = {LoopDefinition::wrapping(primary, along), LoopDefinition::wrapping(*secondary, along)};
        } else {
            loops = {LoopDefinition::outer(primary), LoopDefinition::inner(*secondary)};
        }
        pcurves.insert_or_assign(*secondary, std::move(secondary_pcurve));
    } else {
        // With a single circle the other end is a pole, so the same pcurve is passed twice. If it
        // wraps a period, the loop may be closed off at the pole; if no capping loop results, or
        // there is no period, it is an ordinary outer loop.
        const int direction = shared_period_direction(surface, primary_pcurve, primary_pcurve);
        const double s_other = s_p == s0 ? s1 : s0;
        std::optional<LoopDefinition> capping;
        if (direction != 2) capping = capping_loop_at_pole(rs, surface, s_p, s_other, direction, primary);
        loops = {capping ? *capping : LoopDefinition::outer(primary)};
    }
    pcurves.insert_or_assign(primary, std::move(primary_pcurve));
    const FaceKey face = model.add_face(FaceAttr::from_loops(surface, std::move(loops), std::move(pcurves)), from_edge);
    // The two circles are separate rings with no dart in common. The cut ties them together, and
    // comes last because it works on the finished face.
    if (secondary) {
        if (auto cut = model.insert_cut(face, primary, *secondary); !cut) return topology_failure(std::move(cut.error()));
    }
    return face;
}

}  // namespace

// Validates the input and picks the road. It opens no transaction, and a failure after the first
// edit leaves the model partly changed, so callers must be able to roll back.
RevolveResult<FaceKey> revolve_edge_into_face(Model& model, EdgeKey edge, const Axis& axis, double angle) {
    if (auto checked = check_revolve_axis(axis); !checked) return std::unexpected(checked.error());
    const auto turn = checked_revolve_angle(angle);
    if (!turn) return std::unexpected(turn.error());
    const EdgeAttr* record = model.edges().get(edge);
    if (record == nullptr) return edge_failure(RevolveError::MissingEdge{edge});
    const Edge view = Edge::from_dart(model, edge, record->dart);
    auto source = RevolveSourceEdge::from_edge(model, view);
    if (!source) return std::unexpected(source.error());
    // A partial turn is settled before the closed test, so closed edges with a partial angle take
    // this road too.
    if (!turn->full) return partial_turn_of_edge(model, *source, axis, turn->value);
    // Closed means no vertex at either end, or the same one at both. An edge with a vertex at just
    // one end compares unequal and is treated as open.
    const bool closed = (!source->start_vertex && !source->end_vertex) || source->start_vertex == source->end_vertex;
    if (closed) return full_turn_of_closed_edge(model, *source, axis);
    if (axis_distance(axis, source->start_point) <= kOnAxis && axis_distance(axis, source->end_point) <= kOnAxis) {
        return full_turn_from_axis_to_axis(model, *source, axis, turn->value);
    }
    return full_turn_of_open_edge(model, *source, axis, turn->value);
}

// Runs the sweep as one transaction: the face key is returned only after a successful commit, and
// a failed sweep or a failed commit rolls the model back.
RevolveResult<FaceKey> revolve_edge_in_model(Model& model, EdgeKey edge, const Axis& axis, double angle) {
    model.begin_transaction();
    auto face = revolve_edge_into_face(model, edge, axis, angle);
    if (!face) {
        model.rollback();
        return face;
    }
    if (auto committed = model.commit(); !committed) {
        model.rollback();
        return edge_failure(RevolveError::TopologyFailed{std::move(committed.error())});
    }
    return face;
}

}  // namespace tolm
