// The extrusion of a face into a solid: the moved copy of the face as the top
// cap, one ring of laterals per boundary loop (or one wrapping lateral round a
// lone circle or ellipse), the sewing of laterals to each other and to both
// caps, and the sheet and solid. The walls themselves are walls.cpp.
#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <cmath>
#include <utility>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/extrude/wall_parts.h"
#include "tolm/model/copy.h"
#include "tolm/model/isolation.h"
#include "tolm/model/model.h"
#include "tolm/model/realization.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

// The darts and the records of each kind a block's or a cylinder's base face
// holds at most, copied into its top cap without a heap list.
constexpr std::size_t kFewCapDarts = 8;
constexpr std::size_t kFewCapRecords = 4;
// A displacement no longer than this share of the face's size (up to 1) is none.
constexpr double kZeroDisplacementShare = 1e-9;
// |d·n| at or below this share of the face's size (up to 1), or of a longer |d|, sweeps
// the face along its own plane: a long sweep leaning that far over the plane
// gives walls whose corners and normals the doubles no longer place.
constexpr double kTangentSweep = 1e-9;
// A wall wraps when its bottom side spans the surface's period to this.
constexpr double kWrapTolerance = 1e-9;

std::unexpected<ExtrudeError> extrude_failure(ExtrudeError error) { return std::unexpected(std::move(error)); }

bool has_outer_loop(const FaceAttr& record) {
    const auto* loops = record.boundary.loops();
    if (loops == nullptr) return false;
    for (const LoopDefinition& loop : *loops) {
        if (loop.is_outer()) return true;
    }
    return false;
}

// The top cap's dart above each dart of the bottom face. The cap is a copy of
// the face with its loop seeds in the same order, and the seam corners split
// into both caps gave them the same new darts, so stepping through alpha0 and
// alpha1 from each pair of seeds at once pairs every dart of the face's 2-cell
// with its copy. Neither the order in which the walk finds the loops nor the
// dart each walked cycle starts from need agree between the two caps.
class DartsAbove {
public:
    DartsAbove(const GMap& map, const FaceAttr& bottom, const FaceAttr& top) {
        const auto* lower = bottom.boundary.loops();
        const auto* upper = top.boundary.loops();
        if (lower == nullptr || upper == nullptr || lower->size() != upper->size()) {
            fault("the top cap keeps the loops of the face it copies");
        }
        std::vector<std::pair<Dart, Dart>> pending;
        for (std::size_t k = 0; k < lower->size(); ++k) pending.emplace_back((*lower)[k].seed, (*upper)[k].seed);
        while (!pending.empty()) {
            const auto [below, above] = pending.back();
            pending.pop_back();
            const auto [at, added] = above_.try_emplace(below, above);
            if (!added) {
                if (at->second != above) fault("the top cap's map is a copy of the bottom face's");
                continue;
            }
            for (Dim i : {Dim::Zero, Dim::One}) pending.emplace_back(map.alpha(i, below), map.alpha(i, above));
        }
    }

    Dart operator()(Dart below) const {
        const auto at = above_.find(below);
        if (at == above_.end()) fault("a bottom loop dart has its copy in the top cap");
        return at->second;
    }

private:
    absl::flat_hash_map<Dart, Dart> above_;
};

// Stores the face's realisation, as its first normal would build it, from its
// loops as Face::loops gives them in the model's current state.
void prime_realization(const Face& face, std::span<const BoundaryCycle> loops) {
    const RealizationCache& cache = face.model->realizations();
    const RealizationKey key{face.model->revision(), face.key, face.reversed};
    if (cache.find(key)) return;
    auto domain = UnwrappedFaceDomain::of_face_loops(face, loops);
    if (!domain) return;
    cache.insert(key, std::make_shared<const FaceRealization>(FaceRealization::of(*std::move(domain))));
}

std::vector<Dart> darts_of_loop_from(const std::vector<BoundaryCycle>& loops, Dart dart) {
    for (const BoundaryCycle& loop : loops) {
        if (auto cycle = Loop::starting_at(loop, dart)) return std::move(cycle->darts);
    }
    fault("a cap loop dart lies on a boundary of its cap");
}

// Whether the face is all its model holds, in a form an isolated copy of it
// would take without a commit's changes: every dart is the face's and the
// records are one to a cell (no sheet or solid). The copy is then the model
// itself with its darts and keys renumbered in the same orders.
bool face_is_whole_model(const Face& bottom, std::span<const Dart> face_darts, bool one_record_per_cell) {
    if (face_darts.size() != bottom.model->topology().dart_count()) return false;
    if (!bottom.model->faces().contains(bottom.key)) return false;
#ifndef NDEBUG
    if (one_record_per_cell && !holds_one_record_per_cell(*bottom.model)) {
        fault("a freshly built face holds one record per cell");
    }
#endif
    return one_record_per_cell || holds_one_record_per_cell(*bottom.model);
}

// The cap copied straight from a face that is its whole model (possibly the
// model it is copied into), and moved by d: the model, the darts, the records
// and the events that copying the face's isolated, moved copy would give. The
// copy of dart k of the face's dart list is the k-th dart added, linked as
// dart k is; records follow in slot order, kind by kind, each with its
// source's data (fresh where that has none, as the copy's commit would give
// it) and reported copied. Everything is read before the first write.
FaceKey add_moved_whole_model_cap(Model& model, const Face& bottom, std::span<const Dart> face_darts, Vector d,
                                  std::vector<std::pair<EdgeKey, EdgeKey>>& edge_copies) {
    const Model& source = *bottom.model;
    const GMap& source_map = source.topology();
    const std::size_t n = face_darts.size();
    const Rigid translation{Quaternion{0.0, 0.0, 0.0, 1.0}, d};
    // Positions in the face's list, and each listed dart's links as positions.
    // A primitive's face has a few darts and records: its lists stay inline.
    absl::InlinedVector<std::uint32_t, kFewCapDarts> position(n);
    for (std::size_t k = 0; k < n; ++k) position[face_darts[k].index()] = static_cast<std::uint32_t>(k);
    absl::InlinedVector<std::array<std::uint32_t, 4>, kFewCapDarts> links(n);
    for (std::size_t k = 0; k < n; ++k) {
        for (Dim i : kAllDims) links[k][index_of(i)] = position[source_map.alpha(i, face_darts[k]).index()];
    }
    const auto data_of = [](const std::optional<AttributeData>& data) { return data ? *data : AttributeData{}; };
    absl::InlinedVector<std::pair<VertexKey, VertexAttr>, kFewCapRecords> vertices;
    vertices.reserve(source.vertices().size());
    for (const auto& [key, vertex] : source.vertices()) {
        vertices.emplace_back(key, VertexAttr{Dart(position[vertex.dart.index()]), vertex.point + d, data_of(vertex.data)});
    }
    absl::InlinedVector<std::pair<EdgeKey, EdgeAttr>, kFewCapRecords> edges;
    edges.reserve(source.edges().size());
    for (const auto& [key, edge] : source.edges()) {
        edges.emplace_back(key, EdgeAttr{Dart(position[edge.dart.index()]), edge.curve.transformed(translation),
                                         data_of(edge.data)});
    }
    absl::InlinedVector<std::pair<ProfileKey, ProfileAttr>, 1> profiles;
    profiles.reserve(source.profiles().size());
    for (const auto& [key, profile] : source.profiles()) {
        profiles.emplace_back(key, ProfileAttr{Dart(position[profile.dart.index()]), data_of(profile.data)});
    }
    const FaceAttr* face = source.faces().get(bottom.key);
    if (face == nullptr) fault("face key should be in map");
    // A translated surface keeps its (u, v): pcurves, loops and profiles stay.
    FaceAttr cap{face->surface.transformed(translation), face->boundary, {}, data_of(face->data)};
    absl::InlinedVector<std::pair<std::uint32_t, TrimmedCurve2>, kFewCapRecords> pcurves;
    pcurves.reserve(face->pcurves.size());
    for (const auto& [dart, pcurve] : face->pcurves) {
        if (dart.index() < n) pcurves.emplace_back(position[dart.index()], pcurve);
    }
    struct Entry {
        Dim dim;
        std::uint32_t at;
        CellOwner owner;
    };
    absl::InlinedVector<Entry, 2> entries;
    for (Dim dim : kAllDims) {
        for (const auto& [dart, owner] : source.embedding().cells_of(dim)) {
            if (dart.index() < n) entries.push_back(Entry{dim, position[dart.index()], owner});
        }
    }
    // The new key of each copied owner; only Embedding entries need them.
    absl::flat_hash_map<CellOwner, CellOwner> owners;

    absl::InlinedVector<Dart, kFewCapDarts> copies(n);
    for (std::size_t k = 0; k < n; ++k) copies[k] = model.add_dart();
    absl::InlinedVector<AlphaImages, kFewCapDarts> writes;
    writes.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        AlphaImages entry{copies[k], {}};
        for (std::size_t i = 0; i < 4; ++i) entry.images[i] = copies[links[k][i]];
        writes.push_back(entry);
    }
    model.overwrite_alphas(writes);
    const GMap& map = model.topology();
    for (auto& [source_key, vertex] : vertices) {
        vertex.dart = map.cell_representative(copies[vertex.dart.index()], Dim::Zero);
        const VertexKey copy = model.vertices_mut().insert(std::move(vertex));
        model.record_copied_entity(EntityKey(copy), EntityKey(source_key), true);
        if (!entries.empty()) owners.emplace(CellOwner(source_key), CellOwner(copy));
    }
    for (auto& [source_key, edge] : edges) {
        edge.dart = copies[edge.dart.index()];
        const EdgeKey copy = model.edges_mut().insert(std::move(edge));
        edge_copies.emplace_back(source_key, copy);
        model.record_copied_entity(EntityKey(copy), EntityKey(source_key), true);
        if (!entries.empty()) owners.emplace(CellOwner(source_key), CellOwner(copy));
    }
    for (auto& [source_key, profile] : profiles) {
        profile.dart = copies[profile.dart.index()];
        const ProfileKey copy = model.profiles_mut().insert(std::move(profile));
        model.record_copied_entity(EntityKey(copy), EntityKey(source_key), true);
    }
    cap.remap_seed_darts([&](Dart s) -> std::optional<Dart> {
        if (s.index() >= n) return std::nullopt;
        return copies[position[s.index()]];
    });
    cap.pcurves.reserve(pcurves.size());
    for (auto& [at, pcurve] : pcurves) cap.pcurves.emplace(copies[at], std::move(pcurve));
    const FaceKey top = model.faces_mut().insert(std::move(cap));
    model.record_copied_entity(EntityKey(top), EntityKey(bottom.key), true);
    if (!entries.empty()) owners.emplace(CellOwner(bottom.key), CellOwner(top));
    if (!entries.empty()) {
        // The entries whose owners came along follow their darts.
        Embedding& embedding = model.embedding_mut();
        for (const Entry& entry : entries) {
            if (const auto it = owners.find(entry.owner); it != owners.end()) {
                embedding.insert(entry.dim, copies[entry.at], it->second);
            }
        }
    }
    model.invalidate_caches();
    return top;
}

struct MovedCap {
    FaceKey face;
    // Whether it was copied straight in: then the cap is the bottom face
    // itself, renumbered.
    bool direct;
    // Copied straight in, each edge of the face with its copy in the cap,
    // the only record on the copy of the edge's cell.
    std::vector<std::pair<EdgeKey, EdgeKey>> edge_copies = {};
};

// The top cap: the face copied alone into a model of its own, moved there by
// d, and copied into the model; a face that is all its model holds is copied
// straight in, as that would give it.
ExtrudeResult<MovedCap> add_moved_cap(Model& model, const Face& bottom, Vector d, CapCopy how, bool built_face) {
    if (how == CapCopy::Direct) {
        const std::vector<Dart> face_darts = bottom.darts();
        if (face_is_whole_model(bottom, face_darts, built_face)) {
            // The isolated copy would hold these very records, in this order.
            if (auto raised = check_raised_copy(*bottom.model, d); !raised) {
                return std::unexpected(std::move(raised.error()));
            }
            if (auto measures = check_swept_measures(*bottom.model, d); !measures) {
                return std::unexpected(std::move(measures.error()));
            }
            std::vector<std::pair<EdgeKey, EdgeKey>> edge_copies;
            edge_copies.reserve(bottom.model->edges().size());
            const FaceKey top = add_moved_whole_model_cap(model, bottom, face_darts, d, edge_copies);
            return MovedCap{top, true, std::move(edge_copies)};
        }
    }
    // The builder's commit checks the cap once it is part of the solid.
    IsolatedCopy copy = isolate_face_for_builder(bottom);
    Model& moved = copy.model;
    std::vector<VertexKey> vertices;
    for (const auto& entry : moved.vertices()) vertices.push_back(entry.first);
    std::vector<EdgeKey> edges;
    for (const auto& entry : moved.edges()) edges.push_back(entry.first);
    const FaceKey copied = moved.face_key_at_dart(copy.dart);

    const Rigid translation{Quaternion{0.0, 0.0, 0.0, 1.0}, d};
    // The copy holds the face alone: a far point raised farther, or a NaN or
    // infinite d, would put points beyond the finite numbers into the cap.
    if (auto raised = check_raised_copy(moved, d); !raised) return std::unexpected(std::move(raised.error()));
    if (auto measures = check_swept_measures(moved, d); !measures) {
        return std::unexpected(std::move(measures.error()));
    }
    // Only geometry moves, in a model no one else sees and that is read once,
    // by the copy below: no check of a commit could fail on it (the isolation
    // committed the same map, records and Embedding), and its dart index and
    // labelling stay as they are.
    for (VertexKey key : vertices) {
        Point* point = moved.vertex_point_mut(key);
        if (point == nullptr) fault("vertex attribute should be in the map");
        *point = *point + d;
    }
    for (EdgeKey key : edges) {
        Curve* curve = moved.edge_curve_mut(key);
        if (curve == nullptr) fault("edge attribute should be in the map");
        *curve = curve->transformed(translation);
    }
    // A translated surface keeps its (u, v): pcurves, loops and profiles stay.
    Surface* surface = moved.face_surface_mut(copied);
    if (surface == nullptr) fault("face attribute should be in the map");
    *surface = surface->transformed(translation);

    const Dart top_seed = copy_face_into(model, Face::from_key(moved, copied));
    return MovedCap{model.face_key_at_dart(top_seed), false};
}

struct LoopPlan {
    std::vector<SweptEdge> bottom;  // one per bottom dart, in walking order
    std::vector<Dart> top;          // the cap darts above them
    std::optional<EdgeKey> top_edge;  // the edge of a lone top dart
};

std::optional<ParameterAxis> wrap_axis(const WallGeometry& wall) {
    const double du = std::fabs(wall.corners[1].x - wall.corners[0].x);
    const double dv = std::fabs(wall.corners[1].y - wall.corners[0].y);
    const Periodicity periodicity = wall.surface.periodicity();
    const auto u_period = periodicity.u_period();
    const auto v_period = periodicity.v_period();
    if (u_period && std::fabs(du - *u_period) <= kWrapTolerance) return ParameterAxis::U;
    if (v_period && std::fabs(dv - *v_period) <= kWrapTolerance) return ParameterAxis::V;
    return std::nullopt;
}

// The lateral of a lone closed edge whose wall closes round a periodic
// surface: one ring glued to itself along a seam the face owns.
ExtrudeResult<ExtrusionWall> build_wrapping_lateral(Model& model, const SweptEdge& swept, const WallGeometry& wall,
                                                    ParameterAxis axis, Dart top, EdgeKey top_edge,
                                                    bool turned_over) {
    Dart W[8];
    for (Dart& dart : W) dart = model.add_dart();
    struct WrapLink {
        Dim dim;
        int a, b;
    };
    constexpr WrapLink kLinks[] = {
        {Dim::Zero, 0, 1}, {Dim::Zero, 2, 3}, {Dim::Zero, 4, 5}, {Dim::Zero, 6, 7}, {Dim::One, 1, 2},
        {Dim::One, 3, 4},  {Dim::One, 5, 6},  {Dim::One, 7, 0},  {Dim::Two, 0, 5},  {Dim::Two, 1, 4},
    };
    for (const WrapLink& link : kLinks) {
        if (auto linked = model.link(link.dim, W[link.a], W[link.b]); !linked) {
            return extrude_failure(extrude_error_from_edit_error(linked.error()));
        }
    }
    if (!swept.edge) fault("wrapping lateral must have a source edge");
    const EdgeKey source = *swept.edge;
    model.add_profile(W[6], Lineage::merged({EntityKey(source)}));
    model.add_profile(W[2], Lineage::merged({EntityKey(source)}));

    const GMap& map = model.topology();
    PcurveMap pcurves;
    register_turned(pcurves, map, W[6], corner_to_corner_pcurve(wall.corners[0], wall.corners[1]), turned_over);
    register_turned(pcurves, map, W[2], corner_to_corner_pcurve(wall.corners[2], wall.corners[3]), turned_over);
    const auto seed = [&](Dart dart) { return turned_over ? map.alpha(Dim::Zero, dart) : dart; };
    const FaceKey face = model.add_face(
        FaceAttr::from_loops(wall.surface.clone(),
                             {LoopDefinition::wrapping(seed(W[6]), axis), LoopDefinition::wrapping(seed(W[2]), axis)},
                             std::move(pcurves)),
        Lineage::merged({EntityKey(source)}));
    model.invalidate_caches();
    model.embedding_mut().insert(Dim::One, W[0], CellOwner(face));

    if (auto sewn = sew_or_extrude_error(model, Dim::Two, W[6], swept.dart); !sewn) {
        return std::unexpected(std::move(sewn.error()));
    }
    if (auto sewn = sew_or_extrude_error(model, Dim::Two, W[3], top); !sewn) return std::unexpected(std::move(sewn.error()));
    return ExtrusionWall{source, face, source, top_edge};
}

// The laterals of one loop, sewn into a ring and to both caps, with their
// rising edges.
ExtrudeResult<std::vector<ExtrusionWall>> build_loop_ring(Model& model, const LoopPlan& plan, Vector d,
                                                          double size, bool turned_over) {
    const std::size_t count = std::min(plan.bottom.size(), plan.top.size());
    std::vector<LateralWall> laterals;
    laterals.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const SweptEdge& swept = plan.bottom[k];
        auto wall = wall_geometry_of(swept, d, size);
        if (!wall) return std::unexpected(std::move(wall.error()));
        if (!swept.edge) fault("lateral must have a source edge");
        auto lateral = build_wall_ring(model, *wall, *swept.edge, d, turned_over);
        if (!lateral) return std::unexpected(std::move(lateral.error()));
        laterals.push_back(*lateral);
    }
    const std::size_t n = laterals.size();
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (auto sewn = sew_or_extrude_error(model, Dim::Two, laterals[k].darts[2], laterals[k + 1].darts[7]); !sewn) {
            return std::unexpected(std::move(sewn.error()));
        }
    }
    if (n > 0) {
        if (auto sewn = sew_or_extrude_error(model, Dim::Two, laterals[n - 1].darts[2], laterals[0].darts[7]); !sewn) {
            return std::unexpected(std::move(sewn.error()));
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (auto sewn = sew_or_extrude_error(model, Dim::Two, laterals[k].darts[0], plan.bottom[k].dart); !sewn) {
            return std::unexpected(std::move(sewn.error()));
        }
        if (auto sewn = sew_or_extrude_error(model, Dim::Two, laterals[k].darts[5], plan.top[k]); !sewn) {
            return std::unexpected(std::move(sewn.error()));
        }
    }
    // After the cap sewing D2 stands on the bottom vertex at P1, the one read
    // at the bottom dart's alpha0 partner before the edits.
    std::vector<EdgeKey> rising;
    rising.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        auto edge = add_side_edge_from(model, laterals[k], plan.bottom[k].end_vertex);
        if (!edge) return std::unexpected(std::move(edge.error()));
        rising.push_back(*edge);
    }
    if (n == 0) fault("a loop should have at least one lateral face");
    std::vector<ExtrusionWall> walls;
    walls.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (!plan.bottom[k].edge) fault("cell key should be in the model");
        walls.push_back(ExtrusionWall{*plan.bottom[k].edge, laterals[k].face, rising[(k + n - 1) % n], rising[k]});
    }
    return walls;
}

}  // namespace

std::vector<Dart> cap_loop_darts(const Model& model, FaceKey face, Dart dart) {
    return darts_of_loop_from(Face::from_key(model, face).loops(), dart);
}

namespace {

// How many of the face's edges, as Face::edges lists them, it split.
ExtrudeResult<std::size_t> split_vertexless_closed_edges_counted(Model& model, FaceKey face,
                                                                 std::span<const Edge> face_edges) {
    if (model.faces().get(face) == nullptr) return extrude_failure(ExtrudeError::MissingFace{face});
    std::vector<EdgeKey> closed;
    for (const Edge& edge : face_edges) {
        if (edge.ends != EdgeEnds::NoVertex) continue;
        const EdgeAttr* record = model.edges().get(edge.key);
        if (record == nullptr) fault("edge key should be in map");
        if (record->curve.is<Circle>() || record->curve.is<Ellipse>()) continue;
        closed.push_back(edge.key);
    }
    for (EdgeKey key : closed) {
        if (auto split = split_edge_at_parameter(model, key, 0.0, false); !split) {
            return extrude_failure(ExtrudeError::SeamCornerUnavailable{key, std::move(split.error())});
        }
    }
    return closed.size();
}

}  // namespace

ExtrudeResult<void> split_vertexless_closed_edges(Model& model, FaceKey face) {
    if (model.faces().get(face) == nullptr) return extrude_failure(ExtrudeError::MissingFace{face});
    auto split = split_vertexless_closed_edges_counted(model, face, Face::from_key(model, face).edges());
    if (!split) return std::unexpected(std::move(split.error()));
    return {};
}

namespace {

// `built_face`: the face is as extrude_built_face_into_solid takes it.
ExtrudeResult<FaceExtrusion> extrude_face(Model& model, FaceKey f, Vector d, CapCopy cap_copy, bool built_face) {
    const FaceAttr* record = model.faces().get(f);
    if (record == nullptr) return extrude_failure(ExtrudeError::MissingFace{f});
    if (!has_outer_loop(*record)) return extrude_failure(ExtrudeError::NoOuterLoop{f});
    const Face bottom_view = Face::from_key(model, f);
    // Every zero below is relative to the face's size where that is below 1,
    // so that a small face and its unit-sized copy sweep alike; a larger face
    // keeps the plain floors, as does one with no size (no edge), which meets
    // its own errors further on.
    const double reach = std::hypot(d.x, d.y, d.z);
    // The bottom's loops and edges, read once: the cap copied below is linked
    // to none of its darts, so they stay as they are until the bottom's own
    // closed edges are split.
    const std::vector<BoundaryCycle> bottom_cycles = bottom_view.loops();
    std::vector<Edge> bottom_edges;
    std::size_t bottom_darts = 0;
    for (const BoundaryCycle& loop : bottom_cycles) bottom_darts += loop.darts.size();
    bottom_edges.reserve(bottom_darts);
    for (const BoundaryCycle& loop : bottom_cycles) {
        for (Edge& edge : Loop::edges(loop)) bottom_edges.push_back(edge);
    }
    double extent = face_sweep_size(model, bottom_edges);
    if (!(extent > 0.0 && extent < 1.0)) extent = 1.0;
    if (!(reach > kZeroDisplacementShare * extent)) {
        // NaN and infinite displacements go on to the raised copy's checks.
        if (!std::isnan(reach) && std::isfinite(reach)) return extrude_failure(ExtrudeError::ZeroDirection{});
    }
    // The face's own normal, outer loop anticlockwise about it. A sweep along
    // the face's plane would enclose no volume. The normal reads the face's
    // realised domain, laid out here from the loops just walked rather than
    // walked again.
    Vector normal;
    if (built_face) {
        // Its loops turn anticlockwise about its surface's normal: the
        // domain's area, which tells a face that turns the normal, is positive.
        normal = record->surface.normal_at(0.0, 0.0);
#ifndef NDEBUG
        prime_realization(bottom_view, bottom_cycles);
        if (!(bottom_view.normal_at(0.0, 0.0) == normal)) fault("a freshly built face faces along its surface's normal");
#endif
    } else {
        prime_realization(bottom_view, bottom_cycles);
        normal = bottom_view.normal_at(0.0, 0.0);
    }
    const double s = d.dot(normal);
    const double lean_floor = kTangentSweep * (std::isfinite(reach) ? std::max(extent, reach) : extent);
    if (std::fabs(s) <= lean_floor) return extrude_failure(ExtrudeError::DegenerateSweep{bottom_view.seed()});

    std::vector<Dart> bottom_starts;
    bottom_starts.reserve(bottom_cycles.size());
    for (const BoundaryCycle& loop : bottom_cycles) {
        if (loop.darts.empty()) fault("a walked boundary cycle has at least one dart");
        bottom_starts.push_back(loop.darts.front());
    }
    // What the walls read of the bottom's own edges, read while the index
    // is built: a cap copied straight in is linked to no bottom dart and
    // puts no record on a bottom cell, so where no closed edge is split
    // below these stand as they would be read after it, and the index it
    // drops need not be built again before the commit.
    std::vector<SweptEdge> before_cap;
    absl::flat_hash_map<Dart, std::size_t> before_cap_at;
    if (cap_copy == CapCopy::Direct && model.dart_index_is_built()) {
        before_cap.reserve(bottom_darts);
        before_cap_at.reserve(bottom_darts);
        for (const BoundaryCycle& loop : bottom_cycles) {
            for (Dart dart : loop.darts) {
                before_cap_at.try_emplace(dart, before_cap.size());
                before_cap.push_back(read_swept_edge(model, dart));
            }
        }
    }
    auto top = add_moved_cap(model, bottom_view, d, cap_copy, built_face);
    if (!top) return std::unexpected(std::move(top.error()));
    const FaceKey t = top->face;

    auto bottom_split = split_vertexless_closed_edges_counted(model, f, bottom_edges);
    if (!bottom_split) return std::unexpected(std::move(bottom_split.error()));
    // A cap copied straight in is the bottom as it was before this split,
    // renumbered and linked to nothing else: where the bottom had no edge to
    // split, neither has the cap.
    if (!top->direct || *bottom_split != 0) {
        if (auto split = split_vertexless_closed_edges(model, t); !split) return std::unexpected(std::move(split.error()));
    }
    // Paired before either cap turns over: turning moves its seeds.
    const FaceAttr* bottom_record = model.faces().get(f);
    const FaceAttr* top_record = model.faces().get(t);
    if (bottom_record == nullptr || top_record == nullptr) fault("face key should be in map");
    const DartsAbove above(model.topology(), *bottom_record, *top_record);

    // s > 0: the bottom turns to face against d; s < 0: the top turns, and the
    // laterals, built along the loops' walk, are registered turned over too.
    if (s > lean_floor) {
        model.reverse_face(f);
    } else if (s < -lean_floor) {
        model.reverse_face(t);
    }
    const bool keep = s > 0.0;

    // Everything the walls read of the caps is read here, before the first
    // lateral: each edit drops the dart index, and reading after it would
    // rebuild the index once per lateral. Each bottom loop is walked the way
    // it ran before the bottom turned over, and its top darts are the copies
    // of its darts: the wall swept from a bottom dart meets the top cap at the
    // vertex straight above the bottom dart's own.
    const std::vector<BoundaryCycle> bottom_loops = Face::from_key(model, f).loops();
    const GMap& map = model.topology();
    const bool read_before_cap = top->direct && *bottom_split == 0 && !before_cap.empty();
    const auto swept_edge = [&](Dart dart) {
        if (read_before_cap) {
            if (const auto at = before_cap_at.find(dart); at != before_cap_at.end()) return before_cap[at->second];
        }
        return read_swept_edge(model, dart);
    };
    // The cap's edge over a lone bottom dart: the copy of the bottom's edge
    // when the cap was copied straight in and nothing was split since.
    // Found by key, once the first lone dart asks: a face of many closed
    // holes has as many lone darts as edges.
    absl::flat_hash_map<EdgeKey, EdgeKey> copy_of_edge;
    const auto top_edge_of = [&](const SweptEdge& bottom, Dart top_dart) -> std::optional<EdgeKey> {
        if (read_before_cap && bottom.edge) {
            if (copy_of_edge.empty()) {
                copy_of_edge.reserve(top->edge_copies.size());
                for (const auto& [source, copy] : top->edge_copies) copy_of_edge.try_emplace(source, copy);
            }
            if (const auto at = copy_of_edge.find(*bottom.edge); at != copy_of_edge.end()) return at->second;
        }
        return model.edge_key_of_cell(map.cell_representative(top_dart, Dim::One));
    };
    std::vector<LoopPlan> plans;
    plans.reserve(bottom_starts.size());
    for (Dart start : bottom_starts) {
        LoopPlan plan;
        const std::vector<Dart> loop_darts = darts_of_loop_from(bottom_loops, start);
        plan.bottom.reserve(loop_darts.size());
        plan.top.reserve(loop_darts.size());
        for (Dart dart : loop_darts) {
            plan.bottom.push_back(swept_edge(dart));
            plan.top.push_back(above(dart));
        }
        if (plan.top.size() == 1) plan.top_edge = top_edge_of(plan.bottom[0], plan.top[0]);
        plans.push_back(std::move(plan));
    }

    std::vector<ExtrusionWall> walls;
    walls.reserve(bottom_darts);
    for (const LoopPlan& plan : plans) {
        if (plan.bottom.size() == 1 && plan.top.size() == 1) {
            auto wall = wall_geometry_of(plan.bottom[0], d, extent);
            if (!wall) return std::unexpected(std::move(wall.error()));
            if (const auto axis = wrap_axis(*wall)) {
                if (!plan.top_edge) fault("wrapping lateral must have a copied edge");
                auto lateral =
                    build_wrapping_lateral(model, plan.bottom[0], *wall, *axis, plan.top[0], *plan.top_edge, !keep);
                if (!lateral) return std::unexpected(std::move(lateral.error()));
                walls.push_back(*lateral);
                continue;
            }
        }
        auto ring = build_loop_ring(model, plan, d, extent, !keep);
        if (!ring) return std::unexpected(std::move(ring.error()));
        walls.insert(walls.end(), ring->begin(), ring->end());
    }

    bottom_record = model.faces().get(f);
    if (bottom_record == nullptr) fault("face key should be in map");
    const Dart outer = bottom_record->outer_seed();
    if (!model.sheet_key_of_dart(outer)) model.add_sheet(outer, Lineage::merged({EntityKey(f)}));
    const SolidKey solid = model.add_solid(SolidAttr{std::nullopt, outer, std::nullopt}, Lineage::merged({EntityKey(f)}));
    return FaceExtrusion{std::move(walls), solid, f, t};
}

}  // namespace

ExtrudeResult<FaceExtrusion> extrude_face_into_solid(Model& model, FaceKey f, Vector d, CapCopy cap_copy) {
    return extrude_face(model, f, d, cap_copy, false);
}

ExtrudeResult<FaceExtrusion> extrude_built_face_into_solid(Model& model, FaceKey f, Vector d) {
    return extrude_face(model, f, d, CapCopy::Direct, true);
}

}  // namespace tolm
