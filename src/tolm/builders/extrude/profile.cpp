// The extrusion of a profile into a sheet: one lateral face of four fresh
// edges per profile edge, on a plane or a ruled surface, consecutive faces
// sewn along their side edges with the duplicate records merged, all in a
// fresh working model that keeps the profile's copy beside the sheet. The
// face extrusion into a solid is face.cpp; the walls it shares are walls.cpp.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/extrude/wall_parts.h"
#include "tolm/model/boundary.h"
#include "tolm/model/isolation.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/profile.h"

namespace tolm {
namespace {

// A displacement no longer than this share of the profile's size (up to 1) is none.
constexpr double kProfileZeroDisplacementShare = 1e-9;

std::unexpected<ExtrudeError> profile_failure(ExtrudeError error) { return std::unexpected(std::move(error)); }

ExtrudeResult<Curve> line_from_to(const Point& from, const Point& to) {
    auto line = line_segment(from, to);
    if (!line) return profile_failure(ExtrudeError::NonFiniteLength{from, to});
    return Curve(*line);
}

// One profile edge as the laterals read it, before any edit.
struct ProfileEdgeSweep {
    Dart walk;
    std::optional<EdgeKey> edge;
    std::optional<TrimmedCurve> trimmed;  // oriented by the walk dart
    EntityKey start_source;               // Vs, or the edge itself
    EntityKey end_source;                 // Ve, or the edge itself
};

// The records one lateral added, which the sewing reads instead of the dart
// index: side k's edge and the vertex at D_2k.
struct ProfileLateral {
    Dart darts[8];
    EdgeKey edges[4] = {EdgeKey::null(), EdgeKey::null(), EdgeKey::null(), EdgeKey::null()};
    VertexKey vertices[4] = {VertexKey::null(), VertexKey::null(), VertexKey::null(), VertexKey::null()};
};

// The keys extrude_sew_edge_pair looks up for a and b.
struct SewPairKeys {
    EdgeKey edge_a, edge_b;
    VertexKey vertex_a, vertex_b, far_vertex_a, far_vertex_b;
};

ExtrudeResult<void> sew_pair_with(Model& model, Dart a, Dart b, const SewPairKeys& keys) {
    if (!model.sew(Dim::Two, a, b)) return profile_failure(ExtrudeError::SewFailed{a, b, 2});
    if (keys.edge_a != keys.edge_b) model.merge_edges(keys.edge_a, keys.edge_b);
    if (keys.vertex_a != keys.vertex_b) model.merge_vertices(keys.vertex_a, keys.vertex_b);
    if (keys.far_vertex_a != keys.far_vertex_b) model.merge_vertices(keys.far_vertex_a, keys.far_vertex_b);
    return {};
}

ExtrudeResult<WallGeometry> profile_wall_geometry(const ProfileEdgeSweep& sweep, Vector d, double size) {
    if (!sweep.edge || !sweep.trimmed) return profile_failure(ExtrudeError::MissingEdgeCurve{sweep.walk});
    const Curve& curve = sweep.trimmed->curve;
    const Interval& interval = sweep.trimmed->interval;
    const Point p0 = curve.point_at(interval.start + (interval.end - interval.start) * 0.0);
    const Point p1 = curve.point_at(interval.start + (interval.end - interval.start));
    if (curve.is<Line>()) {
        auto frame = edge_wall_frame(p0, p1 - p0, d, sweep.walk, size);
        if (!frame) return std::unexpected(std::move(frame.error()));
        const auto in_frame = [&](const Point& p) {
            const Vector offset = p - frame->origin;
            return Point2{offset.dot(frame->x_dir), offset.dot(frame->y_dir)};
        };
        return WallGeometry{Plane{*frame}, p1, {in_frame(p0), in_frame(p1), in_frame(p1 + d), in_frame(p0 + d)}};
    }
    // Unlike the face extrusion, a circle gives a ruled wall whatever d is.
    const auto [u0, u1] = swept_curve_span(curve, interval, p0, p1, size);
    return WallGeometry{RuledSurface{clone_curve(curve), d}, p1, {{u0, 0.0}, {u1, 0.0}, {u1, 1.0}, {u0, 1.0}}};
}

ExtrudeResult<ProfileLateral> build_profile_lateral(Model& model, const ProfileEdgeSweep& sweep, Vector d,
                                                    double size) {
    auto wall = profile_wall_geometry(sweep, d, size);
    if (!wall) return std::unexpected(std::move(wall.error()));
    const Curve& curve = sweep.trimmed->curve;
    const Interval& interval = sweep.trimmed->interval;
    const Point p0 = curve.point_at(interval.start + (interval.end - interval.start) * 0.0);
    const Point p1 = wall->end_point;
    const Point points[4] = {p0, p1, p1 + d, p0 + d};
    const Rigid translation{Quaternion{0.0, 0.0, 0.0, 1.0}, d};
    auto rising = line_from_to(p1, p1 + d);
    if (!rising) return std::unexpected(std::move(rising.error()));
    auto falling = line_from_to(p0 + d, p0);
    if (!falling) return std::unexpected(std::move(falling.error()));
    Curve sides[4] = {clone_curve(sweep.trimmed->curve), std::move(*rising), curve.transformed(translation),
                      std::move(*falling)};
    // The vertex at each corner comes from the profile vertex below it.
    const EntityKey corner_sources[4] = {sweep.start_source, sweep.end_source, sweep.end_source, sweep.start_source};
    const EntityKey profile_edge(*sweep.edge);
    const EntityKey side_sources[4] = {profile_edge, sweep.end_source, profile_edge, sweep.start_source};

    ProfileLateral lateral;
    if (auto ring = add_dart_ring(model, lateral.darts); !ring) return std::unexpected(std::move(ring.error()));
    const Dart* D = lateral.darts;
    for (int k = 0; k < 4; ++k) {
        const Dart at = model.topology().cell_representative(D[2 * k], Dim::Zero);
        lateral.vertices[k] = model.add_vertex(VertexAttr{at, points[k], std::nullopt}, Lineage::merged({corner_sources[k]}));
    }
    for (int k = 0; k < 4; ++k) {
        lateral.edges[k] = model.add_edge(EdgeAttr{D[2 * k], std::move(sides[k]), std::nullopt},
                                          Lineage::merged({side_sources[k]}));
    }
    model.add_profile(D[0], Lineage::merged({profile_edge}));
    PcurveMap pcurves;
    pcurves.reserve(4);
    for (int k = 0; k < 4; ++k) {
        pcurves.insert_or_assign(D[2 * k], corner_to_corner_pcurve(wall->corners[k], wall->corners[(k + 1) % 4]));
    }
    model.add_face(FaceAttr::new_(std::move(wall->surface), D[0], {}, std::move(pcurves)), Lineage::merged({profile_edge}));
    return lateral;
}

// Sews lateral `next`'s descending side to lateral `previous`'s rising side.
// After earlier sews the keys at these darts are still the ones each lateral
// added: a sew merges only the records of its second face's descending side.
ExtrudeResult<void> sew_consecutive(Model& model, const ProfileLateral& previous, const ProfileLateral& next) {
    const SewPairKeys keys{previous.edges[1],   next.edges[3],        previous.vertices[1],
                           next.vertices[0],    previous.vertices[2], next.vertices[3]};
    return sew_pair_with(model, previous.darts[2], next.darts[7], keys);
}

ExtrudeResult<SheetKey> sweep_profile(Model& model, ProfileKey profile, Vector d) {
    // The working model holds the profile alone, whose size (where below 1)
    // every zero of the sweep is relative to: a small profile and its
    // unit-sized copy sweep alike.
    double extent = sweep_size(model);
    if (!(extent > 0.0 && extent < 1.0)) extent = 1.0;
    const double reach = std::hypot(d.x, d.y, d.z);
    if (std::isfinite(reach) && reach <= kProfileZeroDisplacementShare * extent) {
        return profile_failure(ExtrudeError::ZeroDirection{});
    }
    // Its raised copy must stay within the finite numbers, which a NaN or
    // infinite d never does.
    if (auto raised = check_raised_copy(model, d); !raised) return std::unexpected(std::move(raised.error()));
    const ProfileAttr* record = model.profiles().get(profile);
    if (record == nullptr) fault("profile should be in the model");
    const Dart seed = record->dart;
    const bool closed = BoundaryWalk::is_closed(model, seed);
    const GMap& map = model.topology();

    std::vector<ProfileEdgeSweep> sweeps;
    for (const Edge& edge : Profile::edges(model, seed)) {
        ProfileEdgeSweep sweep{edge.dart, std::nullopt, std::nullopt, EntityKey(edge.key), EntityKey(edge.key)};
        sweep.edge = model.edge_key_of_cell(map.cell_representative(edge.dart, Dim::One));
        if (sweep.edge) {
            if (model.edges().get(*sweep.edge) == nullptr) fault("edge key should be in map");
            sweep.trimmed = model.edge_trimmed_curve(*sweep.edge, edge.dart);
            sweep.start_source = sweep.end_source = EntityKey(*sweep.edge);
            const Edge view = Edge::from_dart(model, *sweep.edge, edge.dart);
            if (view.ends == EdgeEnds::Bounded) {
                const auto [start, end] = Edge::end_vertices(model, edge.dart);
                sweep.start_source = EntityKey(start.key);
                sweep.end_source = EntityKey(end.key);
            }
        }
        sweeps.push_back(std::move(sweep));
    }

    std::vector<ProfileLateral> laterals;
    laterals.reserve(sweeps.size());
    for (const ProfileEdgeSweep& sweep : sweeps) {
        auto lateral = build_profile_lateral(model, sweep, d, extent);
        if (!lateral) return std::unexpected(std::move(lateral.error()));
        laterals.push_back(*lateral);
    }
    const std::size_t n = laterals.size();
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (auto sewn = sew_consecutive(model, laterals[k], laterals[k + 1]); !sewn) return std::unexpected(sewn.error());
    }
    if (closed && n > 0) {
        if (auto sewn = sew_consecutive(model, laterals[n - 1], laterals[0]); !sewn) return std::unexpected(sewn.error());
    }

    std::optional<Dart> root;
    for (std::size_t k = 0; k < n && !root; ++k) {
        if (sweeps[k].walk == seed) root = laterals[k].darts[5];
        else if (map.alpha(Dim::Zero, sweeps[k].walk) == seed) root = laterals[k].darts[4];
    }
    if (!root) fault("profile dart must belong to one of its profile edges");
    return model.add_sheet(*root, Lineage::merged({EntityKey(profile)}));
}

}  // namespace

ExtrudeResult<void> extrude_sew_edge_pair(Model& model, Dart a, Dart b) {
    const GMap& map = model.topology();
    const auto edge_at = [&](Dart dart) { return model.edge_key_of_cell(map.cell_representative(dart, Dim::One)); };
    const auto vertex_at = [&](Dart dart) { return model.vertex_key_of_cell(map.cell_representative(dart, Dim::Zero)); };
    const auto edge_a = edge_at(a);
    if (!edge_a) return profile_failure(ExtrudeError::MissingEdgeCurve{a});
    const auto edge_b = edge_at(b);
    if (!edge_b) return profile_failure(ExtrudeError::MissingEdgeCurve{b});
    const Dart ends[4] = {a, b, map.alpha(Dim::Zero, a), map.alpha(Dim::Zero, b)};
    VertexKey vertices[4] = {VertexKey::null(), VertexKey::null(), VertexKey::null(), VertexKey::null()};
    for (int k = 0; k < 4; ++k) {
        const auto vertex = vertex_at(ends[k]);
        if (!vertex) return profile_failure(ExtrudeError::MissingVertexPoint{ends[k]});
        vertices[k] = *vertex;
    }
    return sew_pair_with(model, a, b, {*edge_a, *edge_b, vertices[0], vertices[1], vertices[2], vertices[3]});
}

ExtrudeResult<ExtrudedSheet> extrude_profile_into_sheet(const Model& source, ProfileKey profile, Vector d) {
    const ProfileAttr* record = source.profiles().get(profile);
    if (record == nullptr) fault("profile should be in the model");
    IsolatedCopy copy = isolate_profile(source, record->dart);
    Model& model = copy.model;
    const auto working = model.profile_key_at_dart(copy.dart);
    if (!working) fault("profile key should be in map");
    model.begin_transaction();
    auto sheet = sweep_profile(model, *working, d);
    if (!sheet) {
        model.rollback();
        return std::unexpected(std::move(sheet.error()));
    }
    if (auto committed = model.commit(); !committed) {
        model.rollback();
        return std::unexpected(extrude_error_from_edit_error(std::move(committed.error())));
    }
    return ExtrudedSheet{std::move(copy.model), *sheet};
}

}  // namespace tolm
