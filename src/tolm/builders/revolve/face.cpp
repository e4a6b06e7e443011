// A profile into a sheet and a face into a closed solid, each on a model that
// holds the input alone, in a transaction of its own. A partial turn of a face
// closes its walls with two caps, the face and its turned copy; a full turn
// leaves rings of walls, one shell per loop of the face, and drops the face.
#include <cmath>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "tolm/base/fault.h"
#include "tolm/builders/revolve/revolve.h"
#include "tolm/builders/transform/rigid_motion.h"
#include "tolm/model/boundary.h"
#include "tolm/model/copy.h"
#include "tolm/model/isolation.h"
#include "tolm/model/planarity.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"
#include "tolm/model/views/profile.h"

namespace tolm {
namespace {

std::unexpected<RevolveError> revolve_failure(RevolveError error) { return std::unexpected(std::move(error)); }

template <typename Key>
RevolveResult<Key> committed(Model& model, RevolveResult<Key> built) {
    if (!built) {
        model.rollback();
        return built;
    }
    if (auto done = model.commit(); !done) {
        model.rollback();
        return revolve_failure(RevolveError::TopologyFailed{std::move(done.error())});
    }
    return built;
}

// Whether a sheet already holds the dart. With no sheet in the model the
// answer needs no dart index, whose build, just before the commit builds it
// again, would cost as much as the walls.
bool registered_in_sheet(const Model& model, Dart dart) {
    return !model.sheets().empty() && model.sheet_key_of_dart(dart).has_value();
}

// One cap edge as the sewing needs it, read before the walls exist.
struct CapEdge {
    Dart dart;
    SideKeys keys;
};

RevolveResult<std::vector<CapEdge>> cap_edges(const Model& model, Dart loop_seed, const char* missing) {
    if (!model.profile_key_at_dart(loop_seed)) fault(missing);
    std::vector<CapEdge> edges;
    for (const Edge& edge : Profile::edges(model, loop_seed)) {
        auto ends = dart_end_vertices(model, edge.dart);
        if (!ends) return std::unexpected(ends.error());
        edges.push_back(CapEdge{edge.dart, SideKeys{edge.key, ends->first, ends->second}});
    }
    return edges;
}

// Gives every loop edge of the face that has no vertex at its dart (the
// circles of discs and annuli) a vertex there, so that every wall has
// corners to sew at; the 0-cell's ownership entries go first.
void add_missing_loop_vertices(Model& model, FaceKey face) {
    const GMap& map = model.topology();
    std::vector<std::pair<Dart, EdgeKey>> bare;
    for (const BoundaryCycle& cycle : Face::from_key(model, face).loops()) {
        for (Dart dart : cycle.darts) {
            if (model.vertex_key_of_cell(map.cell_representative(dart, Dim::Zero))) continue;
            const auto edge = model.edge_key_of_cell(map.cell_representative(dart, Dim::One));
            if (edge) bare.emplace_back(dart, *edge);
        }
    }
    for (const auto& [dart, edge] : bare) {
        if (model.vertex_key_of_cell(model.topology().cell_representative(dart, Dim::Zero))) continue;
        const auto point = model.point_at_dart(dart);
        if (!point) continue;
        model.clear_vertex_cell_owners(dart);
        model.add_vertex(VertexAttr{dart, *point, std::nullopt}, Lineage::from(EntityKey(edge)));
    }
}

// Turns faces over as Model::reverse_face would (each seed and pcurve key to
// its alpha0 partner, each pcurve run backwards), all in one pass. The faces
// are the revolve's own, the walls just built and the caps, so no lookup need
// confirm their cells: reverse_face's, after the walls' edits, would build
// the whole dart index again for one face.
void turn_faces_over(Model& model, std::span<const FaceKey> faces) {
    FaceStore& store = model.faces_mut();
    const GMap& map = model.topology();
    for (FaceKey key : faces) {
        FaceAttr* record = store.get(key);
        if (record == nullptr) fault("face key should be in map");
        if (auto* loops = record->boundary.loops()) {
            for (LoopDefinition& loop : *loops) loop.seed = map.alpha(Dim::Zero, loop.seed);
        }
        PcurveMap pcurves;
        pcurves.reserve(record->pcurves.size());
        for (const auto& [dart, pcurve] : record->pcurves) {
            pcurves.insert_or_assign(map.alpha(Dim::Zero, dart), pcurve.reversed());
        }
        record->pcurves = std::move(pcurves);
    }
}

// The component of the face normal along the way its first point moves.
double turning_side(const Model& model, const Face& view, const Axis& axis) {
    Point p = axis.origin;
    const std::vector<Edge> edges = view.edges();
    if (!edges.empty()) {
        const TrimmedCurve trimmed = model.edge_trimmed_curve(edges.front().key, edges.front().dart);
        p = trimmed.curve.point_at(trimmed.interval.start);
    }
    const Point foot = axis_foot(axis, p);
    return view.normal_at(0.0, 0.0).dot(axis.direction.cross(p - foot));
}

RevolveResult<void> sew_cap(Model& model, const std::vector<Dart>& wall_darts, const std::vector<SideKeys>& wall_keys,
                            const std::vector<CapEdge>& cap, RevolveMerges& merges) {
    if (wall_darts.size() != cap.size()) fault("a loop sweeps one wall per edge of its cap");
    for (std::size_t m = 0; m < cap.size(); ++m) {
        auto sewn = sew_revolved_walls_with(model, wall_darts[m], wall_keys[m], cap[m].dart, cap[m].keys, cap[m].dart,
                                            merges);
        if (!sewn) return sewn;
    }
    return {};
}

// The copy in the end cap of each dart of the source face. The cap keeps the
// face's loop definitions in their order with their seeds copied, so stepping
// through alpha0 and alpha1 from each pair of seeds at once pairs every dart
// of the face's 2-cell with its copy. Neither the order in which the walk
// finds the loops nor the dart each walked cycle starts from need agree with
// the definitions: a hole's walls meet the cap at the copy of their own loop.
class CapCopies {
public:
    CapCopies(const GMap& map, const FaceAttr& source, const FaceAttr& cap) {
        const auto* lower = source.boundary.loops();
        const auto* upper = cap.boundary.loops();
        if (lower == nullptr || upper == nullptr || lower->size() != upper->size()) {
            fault("the end cap keeps the loops of the face it copies");
        }
        std::vector<std::pair<Dart, Dart>> pending;
        for (std::size_t k = 0; k < lower->size(); ++k) pending.emplace_back((*lower)[k].seed, (*upper)[k].seed);
        while (!pending.empty()) {
            const auto [below, above] = pending.back();
            pending.pop_back();
            const auto [at, added] = copies_.try_emplace(below, above);
            if (!added) {
                if (at->second != above) fault("the end cap's map is a copy of the source face's");
                continue;
            }
            for (Dim i : {Dim::Zero, Dim::One}) pending.emplace_back(map.alpha(i, below), map.alpha(i, above));
        }
    }

    Dart operator()(Dart source) const {
        const auto at = copies_.find(source);
        if (at == copies_.end()) fault("a source loop dart has its copy in the end cap");
        return at->second;
    }

private:
    absl::flat_hash_map<Dart, Dart> copies_;
};

// What one loop's walls read of the model, read for every loop before the
// first wall: each new dart drops the dart index, and reading after it would
// build the index again once per loop.
struct LoopPlan {
    Dart seed;
    std::vector<RevolveSourceEdge> sources;
    std::vector<CapEdge> bottom, top;
};

RevolveResult<SolidKey> partial_turn(Model& model, FaceKey source, const std::vector<Dart>& bottom_seeds,
                                     const Axis& axis, double theta, double side) {
    IsolatedCopy copy = Face::from_key(model, source).isolated_copy();
    const FaceKey copied = copy.model.face_key_at_dart(copy.dart);
    apply_rigid_motion(copy.model, revolve_rotation(axis, theta));
    const Dart top_dart = copy_face_into(model, Face::from_key(copy.model, copied));
    const FaceKey top = model.face_key_at_dart(top_dart);
    const FaceAttr* source_record = model.faces().get(source);
    const FaceAttr* top_record = model.faces().get(top);
    if (source_record == nullptr || top_record == nullptr) fault("face key should be in map");
    const CapCopies above(model.topology(), *source_record, *top_record);

    std::vector<LoopPlan> plans;
    plans.reserve(bottom_seeds.size());
    for (Dart seed : bottom_seeds) {
        LoopPlan plan{seed, {}, {}, {}};
        auto sources = revolve_profile_sources(model, seed);
        if (!sources) return std::unexpected(sources.error());
        plan.sources = std::move(*sources);
        auto bottom = cap_edges(model, seed, "bottom loop must have a registered profile");
        if (!bottom) return std::unexpected(bottom.error());
        plan.bottom = std::move(*bottom);
        auto top_cap = cap_edges(model, above(seed), "top loop must have a registered profile");
        if (!top_cap) return std::unexpected(top_cap.error());
        plan.top = std::move(*top_cap);
        plans.push_back(std::move(plan));
    }

    RevolveMerges merges;
    std::vector<FaceKey> walls;
    for (const LoopPlan& plan : plans) {
        auto built = revolve_source_walls(model, plan.sources, plan.seed, axis, theta, true, &merges);
        if (!built) return std::unexpected(built.error());
        std::vector<SideKeys> bottom_keys, top_keys;
        for (const RevolvedWall& wall : built->walls) {
            bottom_keys.push_back(wall.bottom_keys);
            top_keys.push_back(wall.top_keys);
        }
        if (auto sewn = sew_cap(model, built->bottom_darts, bottom_keys, plan.bottom, merges); !sewn) {
            return std::unexpected(sewn.error());
        }
        if (auto sewn = sew_cap(model, built->top_darts, top_keys, plan.top, merges); !sewn) {
            return std::unexpected(sewn.error());
        }
        walls.insert(walls.end(), built->faces.begin(), built->faces.end());
    }
    if (side > 1e-9) {
        const FaceKey turned[] = {source};
        turn_faces_over(model, turned);
    } else {
        walls.push_back(top);
        turn_faces_over(model, walls);
    }
    const FaceAttr* record = model.faces().get(source);
    if (record == nullptr) fault("face key should be in map");
    const Dart root = record->outer_seed();
    const Lineage lineage = Lineage::from(EntityKey(source));
    if (!registered_in_sheet(model, root)) model.add_sheet(root, lineage);
    return model.add_solid(SolidAttr{std::nullopt, root, std::nullopt}, lineage);
}

// A loop of one closed edge turned whole sweeps a surface without boundary
// (a torus): one boundaryless face on its scaffold, not a band whose two
// circles would lie on one line of the periodic domain and enclose nothing.
// Nothing for any other loop; the face and its seed dart otherwise.
RevolveResult<std::optional<std::pair<FaceKey, Dart>>> closed_ring(Model& model,
                                                                   std::span<const RevolveSourceEdge> sources,
                                                                   const Axis& axis, bool outer) {
    if (sources.size() != 1) return std::nullopt;
    const RevolveSourceEdge* source = &sources.front();
    if (source->start_point.distance_squared_to(source->end_point) > 1e-18) return std::nullopt;
    if (auto ends = check_edge_ends_off_axis(axis, *source); !ends) return std::unexpected(ends.error());
    const double s0 = source->curve.parameter_of(source->start_point);
    const double s1 = revolve_span_end(source->curve, s0, s0, source->start_point, source->end_point);
    if (auto inside = check_edge_interior_off_axis(axis, source->curve, s0, s1, source->edge); !inside) {
        return std::unexpected(inside.error());
    }
    Surface surface(SurfaceOfRevolution{source->curve, axis});
    if (!surface.singular_parameters(false).empty()) return revolve_failure(RevolveError::EdgeOnAxis{source->edge});
    auto scaffold = scaffold_closed_face(model, surface);
    if (!scaffold) return revolve_failure(RevolveError::ClosedFaceFailed{std::move(scaffold.error())});
    const FaceKey face = model.add_face(FaceAttr::closed(std::move(surface), scaffold->seed, {}),
                                        Lineage::from(EntityKey(source->edge)));
    claim_scaffold_cells(scaffold->cells, model, face);
    // Seen from its seed the face lies along the surface normal, which points
    // away from the axis where the curve, at its farthest point, runs against
    // the axis direction. The outer ring faces out, a ring of a hole in.
    double farthest = -1.0, along = 0.0;
    for (int i = 0; i < 64; ++i) {
        const double t = s0 + (s1 - s0) * (i / 64.0);
        const double r = axis_distance(axis, source->curve.point_at(t));
        if (r > farthest) {
            farthest = r;
            along = source->curve.derivative(t, 1).dot(axis.direction);
        }
    }
    const bool faces_out = along < 0.0;
    const Dart root = faces_out == outer ? scaffold->seed : model.topology().alpha(Dim::Zero, scaffold->seed);
    return std::pair{face, root};
}

RevolveResult<SolidKey> full_turn(Model& model, FaceKey source, const std::vector<Dart>& bottom_seeds,
                                  const Axis& axis, double theta, double side) {
    if (bottom_seeds.empty()) fault("a face should have at least one boundary loop");
    // Every loop's edges are read before the first ring is built: each new
    // dart drops the dart index they are read through.
    std::vector<std::vector<RevolveSourceEdge>> loop_sources;
    loop_sources.reserve(bottom_seeds.size());
    for (Dart seed : bottom_seeds) {
        auto sources = revolve_profile_sources(model, seed);
        if (!sources) return std::unexpected(sources.error());
        loop_sources.push_back(std::move(*sources));
    }
    std::vector<Dart> roots;
    std::vector<std::size_t> wall_rings;
    std::vector<FaceKey> walls;
    for (std::size_t k = 0; k < bottom_seeds.size(); ++k) {
        auto ring = closed_ring(model, loop_sources[k], axis, roots.empty());
        if (!ring) return std::unexpected(ring.error());
        if (*ring) {
            roots.push_back(ring->value().second);
            continue;
        }
        auto built = revolve_source_walls(model, loop_sources[k], bottom_seeds[k], axis, theta, true, nullptr);
        if (!built) return std::unexpected(built.error());
        walls.insert(walls.end(), built->faces.begin(), built->faces.end());
        wall_rings.push_back(roots.size());
        roots.push_back(built->root_dart);
    }
    // A shell's side is read from its root dart: turning the walls over
    // without moving the root to its partner would leave the shell's view of
    // them, and so the solid, as it was.
    if (side <= 1e-9) {
        turn_faces_over(model, walls);
        for (std::size_t k : wall_rings) roots[k] = model.topology().alpha(Dim::Zero, roots[k]);
    }
    // Each ring is a shell of its own: the first the outer one, every further
    // ring (swept by an inner loop) an inner shell.
    // Whether a sheet holds each ring is read for all of them before the
    // first is added: each new sheet drops the dart index the lookup builds,
    // once per ring. The rings are not sewn to one another, so no new sheet
    // holds another ring.
    const Lineage lineage = Lineage::from(EntityKey(source));
    std::vector<Dart> unregistered;
    for (Dart root : roots) {
        if (!registered_in_sheet(model, root)) unregistered.push_back(root);
    }
    for (Dart root : unregistered) model.add_sheet(root, lineage);
    std::optional<std::vector<Dart>> inner;
    if (roots.size() > 1) inner = std::vector<Dart>(roots.begin() + 1, roots.end());
    const SolidKey solid = model.add_solid(SolidAttr{std::nullopt, roots.front(), inner}, lineage);
    const FaceKey removed[] = {source};
    if (auto gone = model.remove_faces(removed); !gone) {
        return revolve_failure(RevolveError::TopologyFailed{std::move(gone.error())});
    }
    if (roots.size() > 1) {
        const SolidAttr& record = *model.solids().get(solid);
        std::vector<Dart> shells{record.outer_shell};
        for (Dart dart : record.inner_shell_darts()) shells.push_back(dart);
        if (auto joined = scaffold_join_shells(model, solid, shells); !joined) {
            return revolve_failure(RevolveError::TopologyFailed{std::move(joined.error())});
        }
    }
    return solid;
}

RevolveResult<SolidKey> revolve_face(Model& model, FaceKey face, const Axis& axis, double angle) {
    if (auto checked = check_revolve_axis(axis); !checked) return std::unexpected(checked.error());
    const auto turn = checked_revolve_angle(angle);
    if (!turn) return std::unexpected(turn.error());
    const FaceAttr* record = model.faces().get(face);
    if (record == nullptr) return revolve_failure(RevolveError::MissingFace{face});
    const auto* loops = record->boundary.loops();
    bool has_outer = false;
    if (loops != nullptr) {
        for (const LoopDefinition& loop : *loops) has_outer = has_outer || loop.is_outer();
    }
    if (!has_outer) return revolve_failure(RevolveError::NoOuterLoop{face});
    add_missing_loop_vertices(model, face);

    const Face view = Face::from_key(model, face);
    std::vector<Dart> seeds;
    for (const BoundaryCycle& cycle : view.loops()) {
        if (cycle.darts.empty()) fault("a walked boundary cycle has at least one dart");
        seeds.push_back(cycle.darts.front());
    }
    const double side = turning_side(model, view, axis);
    return turn->full ? full_turn(model, face, seeds, axis, turn->value, side)
                      : partial_turn(model, face, seeds, axis, turn->value, side);
}

}  // namespace

RevolveResult<SheetKey> revolve_profile_in_model(Model& model, ProfileKey profile, const Axis& axis, double angle) {
    const ProfileAttr* record = model.profiles().get(profile);
    if (record == nullptr) fault("profile should be in the model");
    const Dart dart = record->dart;
    model.begin_transaction();
    const auto build = [&]() -> RevolveResult<SheetKey> {
        if (!model.profile_key_at_dart(dart)) fault("profile dart must belong to a registered profile");
        if (!model.profile_plane(dart)) return revolve_failure(RevolveError::NonPlanarProfile{});
        const bool closed = BoundaryWalk::is_closed(model, dart);
        auto walls = revolve_profile_walls(model, dart, axis, angle, closed);
        if (!walls) return std::unexpected(walls.error());
        return model.add_sheet(walls->root_dart, Lineage::from(EntityKey(profile)));
    };
    return committed(model, build());
}

RevolveResult<SolidKey> revolve_face_in_model(Model& model, FaceKey face, const Axis& axis, double angle) {
    model.begin_transaction();
    return committed(model, revolve_face(model, face, axis, angle));
}

}  // namespace tolm
