// The blend surgery: the plan carried out on the model. Every topological
// claim of the plan is checked against the map as it is used: rail darts and
// insertion corners on their faces, the two faces of a blended edge sewn
// along it, every planned edge bounded by one or two faces, and the planned
// corners covering the treated vertices.
#include <absl/container/btree_set.h>
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <optional>
#include <utility>

#include "tolm/base/fault.h"
#include "tolm/builders/blend/surgery.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

// Wraps a refused model edit as the blend's own error, so that the steps below can hand it
// straight to the caller.
std::unexpected<BlendError> edit_failed(EditError error) {
    return std::unexpected(BlendError(BlendError::ModelEditFailed{ModelEditFailure(std::move(error))}));
}

// The refusal of a map edit that failed, else nothing.
std::optional<std::unexpected<BlendError>> refusal_of(EditResult<void> edit) {
    // An empty result means that the edit went through, which is why the call sites return when
    // this holds a value.
    if (edit) return std::nullopt;
    return edit_failed(std::move(edit.error()));
}

// An entity planned without sources starts a fresh lineage instead of merging an empty list.
Lineage lineage_of(const std::vector<EntityKey>& sources) {
    return sources.empty() ? Lineage::fresh() : Lineage::merged(sources);
}

// The boundary darts of each old face, walked once and before any change.
class FaceBoundaries {
public:
    explicit FaceBoundaries(const Model& model) : model_(&model) {}
    // The loops are walked at the first request and the set is kept, so it is the old boundary
    // only if the face is asked for before the first edit. The returned reference holds until the
    // next call for another face, since flat_hash_map may move its values when it grows.
    const absl::flat_hash_set<Dart>& of(FaceKey face) {
        auto [it, fresh] = sets_.try_emplace(face);
        if (fresh) it->second = loop_dart_set(*model_, face);
        return it->second;
    }

private:
    const Model* model_;
    absl::flat_hash_map<FaceKey, absl::flat_hash_set<Dart>> sets_;
};

// A dart unknown to the map means a malformed plan and is a fault, while a plan that merely
// disagrees with the map is returned as an error. The check has to come before alpha is asked
// about the dart.
void require_dart(const GMap& map, Dart d) {
    if (!map.contains(d)) fault("a planned dart is not a dart of the map");
}

const Rail& rail_of(const BlendPlan& plan, std::uint64_t pair, std::uint64_t side) {
    if (pair >= plan.rail_pairs.size() || side > 1) fault("a boundary use names no rail");
    return plan.rail_pairs[pair].rails[side];
}

// Null for a closed rail, which has no planned vertices at its ends and so adds no darts to the
// corner lists.
const RailEnds::Between* between(const Rail& rail) { return rail.ends.get_if<RailEnds::Between>(); }

std::vector<Dart>& corner_list(CornerDartLists& corners, std::uint64_t vertex) {
    if (vertex >= corners.size()) fault("a planned edge or rail names no planned vertex");
    return corners[vertex];
}

// A two-dart edge, free but for alpha0.
BlendResult<UseDarts> make_use_edge(Model& model) {
    const Dart d0 = model.add_dart();
    const Dart d1 = model.add_dart();
    if (auto r = refusal_of(model.link(Dim::Zero, d0, d1))) return *r;
    return UseDarts{d0, d1};
}

// The first dart whose vertex cell no placed corner claims.
std::optional<Dart> first_uncovered_dart(std::span<const Dart> darts, const PlacedCorners& placed,
                                         const Model& model) {
    // The placed corners are keyed by cell representative, so each dart is first mapped to the
    // representative of its present vertex cell. With no corner placed at all, the first dart is
    // already uncovered; with no darts, nothing is.
    for (Dart d : darts) {
        if (placed.empty() || !placed.contains(model.topology().cell_representative(d, Dim::Zero))) return d;
    }
    return std::nullopt;
}

// Keys each use's pcurve by the dart on the side chosen for the face. With o = 1 the face is built
// on the d1 darts and its loop runs against the planned direction, so the pcurves are reversed to
// match.
PcurveMap planned_face_pcurves(const PlannedBlendFace& face, const std::vector<UseDarts>& pairs, std::uint8_t o) {
    PcurveMap pcurves;
    const std::vector<BoundaryUse>& uses = face.boundary.uses();
    pcurves.reserve(uses.size());
    for (std::size_t i = 0; i < uses.size(); ++i) {
        pcurves.insert_or_assign(pairs[i][o], o == 1 ? uses[i].pcurve.reversed() : uses[i].pcurve);
    }
    return pcurves;
}

}  // namespace

BlendResult<SurgeryOutcome> execute_blend_surgery(Model& model, const BlendPlan& plan) {
    const GMap& map = model.topology();
    FaceBoundaries boundaries(model);

    // The rail darts on their faces' oriented sides.
    ResolvedRailDarts resolved;
    resolved.reserve(plan.rail_pairs.size());
    for (const RailPair& pair : plan.rail_pairs) {
        std::array<Dart, 2> sides;
        for (std::size_t s = 0; s < 2; ++s) {
            const Rail& rail = pair.rails[s];
            const absl::flat_hash_set<Dart>& set = boundaries.of(rail.face);
            require_dart(map, rail.dart);
            // The boundary set holds the darts of the face's oriented side, so either the rail's
            // dart or its alpha0 partner should be in it. The one found is kept for later, because
            // the face's pcurve must be stored under that very dart.
            if (set.contains(rail.dart)) {
                sides[s] = rail.dart;
            } else if (const Dart partner = map.alpha(Dim::Zero, rail.dart); set.contains(partner)) {
                sides[s] = partner;
            } else {
                return inconsistent_surgery("a cut side is not on its face's boundary");
            }
        }
        resolved.push_back(sides);
    }

    // Which dart of each insertion's corner lies on its face's boundary.
    std::vector<std::optional<bool>> partner_on_boundary(plan.planned_edges.size());
    for (std::size_t i = 0; i < plan.planned_edges.size(); ++i) {
        const std::optional<EdgeInsertion>& on = plan.planned_edges[i].on_face;
        if (!on || !on->face) continue;
        const absl::flat_hash_set<Dart>& set = boundaries.of(*on->face);
        require_dart(map, on->dart);
        if (set.contains(map.alpha(Dim::Zero, on->dart))) {
            partner_on_boundary[i] = true;
        } else if (set.contains(on->dart)) {
            partner_on_boundary[i] = false;
        } else {
            return inconsistent_surgery("an insertion's corner is not on its face's boundary");
        }
    }

    // The darts of the treated vertices, before anything changes.
    std::vector<Dart> consumed;
    // Cutting may split one old vertex cell into several, so its darts are noted while it is still
    // whole. Near the end each of them must lie in a cell that a planned corner has claimed. A
    // treated key without a record adds nothing.
    for (VertexKey key : plan.treated_vertices) {
        if (const VertexAttr* vertex = model.vertices().get(key)) {
            const std::vector<Dart> darts = map.cell_darts(vertex->dart, Dim::Zero);
            consumed.insert(consumed.end(), darts.begin(), darts.end());
        }
    }

    // The faces and solids the blend changes.
    absl::btree_set<FaceKey, KeyOrder> changed_faces;
    absl::btree_set<SolidKey, KeyOrder> changed_solids;
    for (const RailPair& pair : plan.rail_pairs) {
        for (const Rail& rail : pair.rails) {
            changed_faces.insert(rail.face);
            // The owning solid is looked up before the records go and the faces are unlinked. A
            // dart that belongs to no solid adds none.
            if (const auto solid = model.solid_key_at_dart(rail.dart)) changed_solids.insert(*solid);
        }
    }
    for (const PlannedEdge& edge : plan.planned_edges) {
        if (!edge.on_face) continue;
        if (edge.on_face->face) changed_faces.insert(*edge.on_face->face);
        require_dart(map, edge.on_face->dart);
        if (const auto solid = model.solid_key_at_dart(edge.on_face->dart)) changed_solids.insert(*solid);
    }

    // The blended edges and the treated vertices go.
    for (const RailPair& pair : plan.rail_pairs) model.remove_edge(pair.edge);
    for (VertexKey key : plan.treated_vertices) model.remove_vertex(key);

    // Each old face is cut from its neighbour along the blended edge.
    for (const RailPair& pair : plan.rail_pairs) {
        const Dart d = pair.rails[0].dart;
        // The two rails of a pair must start from darts that face each other over alpha2. Their
        // starts then coincide at one end of the old edge, which the corner lists below rely on.
        if (map.alpha(Dim::Two, d) != pair.rails[1].dart) {
            return inconsistent_surgery("a cut's two sides are not sewn to each other");
        }
        if (auto r = refusal_of(model.unlink(Dim::Two, d))) return *r;
        // unlink parts one pair of darts, so the far end of the edge needs its own call. Both
        // sides are then free in dimension two, ready for the new faces to be sewn on.
        if (auto r = refusal_of(model.unlink(Dim::Two, map.alpha(Dim::Zero, d)))) return *r;
    }

    // The rails' darts name the corners at their ends.
    CornerDartLists corners(plan.planned_vertices.size());
    for (const RailPair& pair : plan.rail_pairs) {
        for (const Rail& rail : pair.rails) {
            if (const RailEnds::Between* ends = between(rail)) {
                // A rail runs from its dart at the start to the alpha0 partner at the end. The
                // same convention holds for planned edges, whose first dart is gathered under
                // their start.
                corner_list(corners, ends->start).push_back(rail.dart);
                corner_list(corners, ends->end).push_back(map.alpha(Dim::Zero, rail.dart));
            }
        }
    }

    // The planned edges go into their corners: d, j, k, e.
    std::vector<std::vector<UseDarts>> edge_sides(plan.planned_edges.size());
    FaceSideDarts face_sides(plan.planned_edges.size());
    for (std::size_t i = 0; i < plan.planned_edges.size(); ++i) {
        const PlannedEdge& edge = plan.planned_edges[i];
        // An edge without an insertion lies between planned faces only, and gets its sides when
        // those faces are built.
        if (!edge.on_face) continue;
        const Dart d = edge.on_face->dart;
        require_dart(map, d);
        // Read afresh for each insertion: a second edge naming the same d finds the first one's j
        // here and goes in between, giving d, j2, k2, j1, k1, e.
        const Dart e = map.alpha(Dim::One, d);
        if (e == d) return inconsistent_surgery("an insertion names a corner that is not closed");
        if (auto r = refusal_of(model.unlink(Dim::One, d))) return *r;
        const Dart j = model.add_dart();
        const Dart k = model.add_dart();
        if (auto r = refusal_of(model.link(Dim::Zero, j, k))) return *r;
        if (auto r = refusal_of(model.link(Dim::One, d, j))) return *r;
        if (auto r = refusal_of(model.link(Dim::One, k, e))) return *r;
        // The inserted side goes in ahead of any planned face's side, so edge_sides[i][0] is {j,
        // k} for an inserted edge. The pcurve step near the end compares against that first dart.
        edge_sides[i].push_back({j, k});
        corner_list(corners, edge.start).push_back(j);
        corner_list(corners, edge.end).push_back(k);
        // Darts on the two sides of a loop alternate at each alpha step. If d's partner is on the
        // oriented side, d is not, so along d, j, k, e the dart j is on it; if d itself is on it,
        // the new dart there is k.
        if (partner_on_boundary[i]) face_sides[i] = *partner_on_boundary[i] ? j : k;
    }

    // The darts of the planned faces, sewn to the rails.
    FaceDartPairs face_pairs;
    face_pairs.reserve(plan.planned_faces.size());
    for (const PlannedBlendFace& face : plan.planned_faces) {
        const std::vector<BoundaryUse>& uses = face.boundary.uses();
        const bool rings = face.boundary.is<FaceBoundaryPlan::Rings>();
        if (rings && uses.size() != 2) fault("a band face has two rings");
        std::vector<UseDarts> pairs;
        pairs.reserve(uses.size());
        for (std::size_t i = 0; i < uses.size(); ++i) {
            auto made = make_use_edge(model);
            if (!made) return std::unexpected(std::move(made.error()));
            pairs.push_back(*made);
        }
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (rings) {
                // A ring closes on itself: the two darts of its one edge are linked by alpha1 as
                // well as alpha0, giving two separate loops that are joined only once the face
                // record exists.
                if (auto r = refusal_of(model.link(Dim::One, pairs[i][0], pairs[i][1]))) return *r;
            } else {
                // The end of each use meets the start of the next, wrapping around at the last.
                // With three uses the links are 0 to 1, 1 to 2 and 2 to 0.
                if (auto r = refusal_of(model.link(Dim::One, pairs[i][1], pairs[(i + 1) % pairs.size()][0]))) return *r;
            }
        }
        for (std::size_t i = 0; i < uses.size(); ++i) {
            // Turns loop order into edge order: a is the dart at the edge's start and b the one at
            // its end. A reversed use walks the edge from end to start, so there a is d1 and b is
            // d0.
            const std::size_t r = uses[i].reversed ? 1 : 0;
            const Dart a = pairs[i][r], b = pairs[i][1 - r];
            if (const auto* planned = uses[i].edge.get_if<UsedEdge::Planned>()) {
                if (planned->index >= plan.planned_edges.size()) fault("a boundary use names no planned edge");
                const PlannedEdge& edge = plan.planned_edges[planned->index];
                corner_list(corners, edge.start).push_back(a);
                corner_list(corners, edge.end).push_back(b);
                edge_sides[planned->index].push_back({a, b});
            } else {
                const auto& side = std::get<UsedEdge::RailSide>(uses[i].edge.value);
                const Rail& rail = rail_of(plan, side.pair, side.side);
                if (const RailEnds::Between* ends = between(rail)) {
                    corner_list(corners, ends->start).push_back(a);
                    corner_list(corners, ends->end).push_back(b);
                }
                // Sewing start to start also pairs the darts at the other end over alpha0. The old
                // face's side was freed in dimension two by the cut above.
                if (auto r = refusal_of(model.sew(Dim::Two, a, rail.dart))) return *r;
            }
        }
        face_pairs.push_back(std::move(pairs));
    }

    // Each planned edge between two faces is sewn; one inserted at a
    // corner has the old face as its other side.
    for (std::size_t i = 0; i < plan.planned_edges.size(); ++i) {
        const std::vector<UseDarts>& sides = edge_sides[i];
        // Two sides are either two new faces, or an old face and a new one. A single side is
        // accepted only for an insertion, whose edge then stays a free boundary of the old face.
        // No side, or more than two, is refused.
        if (sides.size() == 2) {
            if (auto r = refusal_of(model.sew(Dim::Two, sides[0][0], sides[1][0]))) return *r;
        } else if (sides.size() != 1 || !plan.planned_edges[i].on_face) {
            return inconsistent_surgery("a joint is not bounded by one or two faces");
        }
    }

    // The side of each new face that agrees with its neighbours.
    auto orientations = orient_new_faces(model, plan, face_pairs, resolved, face_sides);
    if (!orientations) return std::unexpected(std::move(orientations.error()));

    // The edge records.
    absl::flat_hash_set<EdgeKey> new_edges;
    for (const RailPair& pair : plan.rail_pairs) {
        for (const Rail& rail : pair.rails) {
            // Each blended edge becomes two rails, one on each old face, and both carry its
            // lineage.
            const EdgeKey key = model.add_edge(EdgeAttr{rail.dart, clone_curve(rail.curve.curve), std::nullopt},
                                               Lineage::merged({EntityKey(pair.edge)}));
            // A closed rail has no vertex: the edge owns its vertex cell.
            if (rail.ends.is<RailEnds::Closed>()) model.embedding_mut().insert(Dim::Zero, rail.dart, CellOwner(key));
            new_edges.insert(key);
        }
    }
    for (std::size_t i = 0; i < plan.planned_edges.size(); ++i) {
        const PlannedEdge& edge = plan.planned_edges[i];
        // The first side exists for every planned edge, since the sewing loop above refused those
        // without one.
        new_edges.insert(model.add_edge(EdgeAttr{edge_sides[i][0][0], clone_curve(edge.curve.curve), std::nullopt},
                                        lineage_of(edge.sources)));
    }

    // The face records.
    SurgeryOutcome outcome;
    outcome.new_faces.reserve(plan.planned_faces.size());
    for (std::size_t f = 0; f < plan.planned_faces.size(); ++f) {
        const PlannedBlendFace& face = plan.planned_faces[f];
        const std::uint8_t o = (*orientations)[f];
        const std::vector<UseDarts>& pairs = face_pairs[f];
        if (pairs.empty()) fault("a planned face has a boundary");
        PcurveMap pcurves = planned_face_pcurves(face, pairs, o);
        const Lineage lineage = lineage_of(face.sources);
        const Dart u = pairs[0][o];
        model.add_profile(u, lineage);
        if (face.boundary.is<FaceBoundaryPlan::Rings>()) {
            const Dart w = pairs[1][o];
            model.add_profile(w, lineage);
            std::vector<LoopDefinition> loops{LoopDefinition::wrapping(u, ParameterAxis::U),
                                              LoopDefinition::wrapping(w, ParameterAxis::U)};
            FaceAttr record = FaceAttr::from_loops(face.surface.clone(), std::move(loops), std::move(pcurves));
            const FaceKey key = model.add_face(std::move(record), lineage);
            // The cut joining the two rings names the face by its key, so it can be made only
            // after the face has been added.
            if (auto cut = model.insert_cut(key, u, w); !cut) return edit_failed(std::move(cut.error()));
            outcome.new_faces.push_back(key);
        } else {
            outcome.new_faces.push_back(
                model.add_face(FaceAttr::new_(face.surface.clone(), u, {}, std::move(pcurves)), lineage));
        }
    }

    // The corners, covering every piece of the treated vertices.
    auto placed = place_planned_corners(model, plan.planned_vertices, corners);
    if (!placed) return std::unexpected(std::move(placed.error()));
    if (first_uncovered_dart(consumed, *placed, model)) {
        return inconsistent_surgery("a piece of a consumed vertex was left without a corner");
    }

    // The old faces' pcurves of their new boundary edges.
    for (std::size_t p = 0; p < plan.rail_pairs.size(); ++p) {
        for (std::size_t s = 0; s < 2; ++s) {
            const Rail& rail = plan.rail_pairs[p].rails[s];
            const Dart g = resolved[p][s];
            // The planned pcurve runs from rail.dart. If the face's oriented side holds the alpha0
            // partner instead, the face sees the rail backwards and gets the reversed pcurve.
            model.set_face_pcurve(rail.face, g, g == rail.dart ? rail.pcurve : rail.pcurve.reversed());
        }
    }
    for (std::size_t i = 0; i < plan.planned_edges.size(); ++i) {
        const std::optional<EdgeInsertion>& on = plan.planned_edges[i].on_face;
        if (!on || !on->face || !on->pcurve || !face_sides[i]) continue;
        const Dart g = *face_sides[i];
        // The same rule with the edge's first dart j: an oriented side at j takes the pcurve as
        // planned, one at k takes it reversed.
        model.set_face_pcurve(*on->face, g, g == edge_sides[i][0][0] ? *on->pcurve : on->pcurve->reversed());
    }

    // Surviving edges that now end at a planned corner.
    absl::btree_set<EdgeKey, KeyOrder> moved;
    for (const auto& [representative, vertex] : *placed) {
        for (Dart d : map.cell_darts(representative, Dim::Zero)) {
            const auto key = model.edge_key_of_cell(map.cell_representative(d, Dim::One));
            // New edges already have pcurves planned for their ends. An edge cell without a record
            // has nothing to re-trim.
            if (key && !new_edges.contains(*key)) moved.insert(*key);
        }
    }

    // Their pcurves re-trimmed to the moved ends.
    for (EdgeKey edge : moved) {
        for (const auto& [face, dart] : edge_pcurve_uses(model, edge)) {
            auto pcurve = move_edge_ends(model, edge, face, dart);
            if (!pcurve) return std::unexpected(std::move(pcurve.error()));
            model.set_face_pcurve(face, dart, *std::move(pcurve));
            // Re-trimming can reach faces that have no rail or insertion of their own, so they are
            // added to the changed ones here.
            changed_faces.insert(face);
        }
    }

    outcome.changed_faces.assign(changed_faces.begin(), changed_faces.end());
    outcome.changed_solids.assign(changed_solids.begin(), changed_solids.end());
    return outcome;
}

}  // namespace tolm
