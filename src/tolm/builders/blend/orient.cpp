// Three questions the surgery settles once the new faces' darts are sewn:
// which side of each new face is its own, which vertex cell each planned
// corner became, and where on their old pcurves the moved ends of surviving
// edges now lie.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "tolm/base/fault.h"
#include "tolm/builders/blend/surgery.h"
#include "tolm/model/model.h"
#include "tolm/model/realization.h"

namespace tolm {
namespace {

// Known orientations are 0 or 1 and index straight into a dart pair, so the marker has to lie
// outside both. It must be gone before anything computes 1 - orientation, which would otherwise
// give -1.
constexpr std::uint8_t kUnknown = 2;

std::unexpected<BlendError> not_written() { return std::unexpected(BlendError(BlendError::PcurveNotWritten{})); }

// Per planned edge, every (face, use) of it over all planned faces in order.
std::vector<std::vector<std::pair<std::size_t, std::size_t>>> use_index(const BlendPlan& plan) {
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> index(plan.planned_edges.size());
    for (std::size_t f = 0; f < plan.planned_faces.size(); ++f) {
        const std::vector<BoundaryUse>& uses = plan.planned_faces[f].boundary.uses();
        for (std::size_t u = 0; u < uses.size(); ++u) {
            if (const auto* planned = uses[u].edge.get_if<UsedEdge::Planned>()) {
                // The bound is checked once here, so that orient_new_faces can look up any planned
                // use in the index without checking it again.
                if (planned->index >= index.size()) fault("a boundary use names no planned edge");
                index[planned->index].emplace_back(f, u);
            }
        }
    }
    return index;
}

}  // namespace

// Spreads orientation inwards from darts that already have one, the rails and the face sides,
// across the sewn edges to every new face. The result holds one value o per planned face: for each
// use with an oriented neighbour, pairs[f][u][1 - o] is the dart sewn to that neighbour, and
// pairs[f][u][o] belongs to the neighbour's own class.
BlendResult<std::vector<std::uint8_t>> orient_new_faces(const Model& model, const BlendPlan& plan,
                                                        const FaceDartPairs& pairs, const ResolvedRailDarts& rails,
                                                        const FaceSideDarts& face_sides) {
    const GMap& map = model.topology();
    const auto index = use_index(plan);
    std::vector<std::uint8_t> orientation(plan.planned_faces.size(), kUnknown);

    // The dart across use u of face f whose orientation is already known.
    const auto neighbour = [&](std::size_t f, std::size_t u) -> std::optional<Dart> {
        const BoundaryUse& use = plan.planned_faces[f].boundary.uses()[u];
        if (const auto* side = use.edge.get_if<UsedEdge::RailSide>()) {
            if (side->pair >= rails.size() || side->side > 1) fault("a boundary use names no rail");
            return rails[side->pair][side->side];
        }
        const std::uint64_t m = std::get<UsedEdge::Planned>(use.edge.value).index;
        // A dart on an existing face needs no orienting, so it is preferred over another new face,
        // which can only answer once its own orientation is settled.
        if (m < face_sides.size() && face_sides[m]) return face_sides[m];
        for (const auto& [g, v] : index[m]) {
            // Hands out the dart at index o, not 1 - o: it is in the same class as the rail and
            // face-side darts, so the caller can compare all three kinds in the same way.
            if (g != f && orientation[g] != kUnknown) return pairs[g][v][orientation[g]];
        }
        return std::nullopt;
    };

    // Repeats until a whole pass settles nothing. A face settled early in a pass already serves as
    // neighbour to later ones, and each further pass needs at least one newly settled face, so the
    // loop ends after at most one pass more than there are faces.
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t f = 0; f < orientation.size(); ++f) {
            if (orientation[f] != kUnknown) continue;
            const std::size_t count = plan.planned_faces[f].boundary.uses().size();
            for (std::size_t u = 0; u < count; ++u) {
                const std::optional<Dart> n = neighbour(f, u);
                if (!n) continue;
                // alpha2 joins darts of opposite orientation classes.
                if (*n == map.alpha(Dim::Two, pairs[f][u][1])) {
                    orientation[f] = 0;
                } else if (*n == map.alpha(Dim::Two, pairs[f][u][0])) {
                    orientation[f] = 1;
                } else {
                    return inconsistent_surgery("a new face is not sewn to the neighbour it names");
                }
                progress = true;
                // The first use with a known neighbour decides the face; its other uses are
                // compared only in the last loop, once every face has a value.
                break;
            }
        }
    }
    // A face left over here is connected to no rail or face side, not even through other new
    // faces. Stopping now also keeps kUnknown out of the indexing below.
    for (std::uint8_t o : orientation) {
        if (o == kUnknown) return inconsistent_surgery("a new face borders nothing already oriented");
    }

    for (std::size_t f = 0; f < orientation.size(); ++f) {
        const std::size_t count = plan.planned_faces[f].boundary.uses().size();
        for (std::size_t u = 0; u < count; ++u) {
            const std::optional<Dart> n = neighbour(f, u);
            // With every face settled, an empty answer means a planned edge with no face side and
            // no use by a different new face, so there is nothing to agree with.
            if (!n) continue;
            const Dart own = pairs[f][u][1 - orientation[f]];
            const Dart other = pairs[f][u][orientation[f]];
            if (*n == map.alpha(Dim::Two, own)) continue;
            if (*n == map.alpha(Dim::Two, other)) {
                return inconsistent_surgery("a new face cannot agree with all of its neighbours");
            }
            return inconsistent_surgery("a new face is not sewn to the neighbour it names");
        }
    }
    return orientation;
}

// Requires the sewing to be finished, since corners are told apart by the vertex cells their darts
// now belong to. Each planned vertex must own exactly one cell: all its darts share a
// representative, and no other planned vertex has claimed it. Vertices are added one by one, so a
// failure leaves the earlier ones in the model.
BlendResult<PlacedCorners> place_planned_corners(Model& model, std::span<const PlannedVertex> vertices,
                                                 const CornerDartLists& corners) {
    PlacedCorners placed;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        if (i >= corners.size() || corners[i].empty()) {
            return inconsistent_surgery("a planned corner is named by nothing");
        }
        const GMap& map = model.topology();
        const Dart representative = map.cell_representative(corners[i].front(), Dim::Zero);
        for (std::size_t k = 1; k < corners[i].size(); ++k) {
            if (map.cell_representative(corners[i][k], Dim::Zero) != representative) {
                return inconsistent_surgery("a planned corner spans several vertices");
            }
        }
        // The map leads from a cell's representative back to the planned index, so a failed
        // insertion means that an earlier corner already holds this cell.
        if (!placed.try_emplace(representative, i).second) {
            return inconsistent_surgery("two planned corners landed on one vertex");
        }
        const PlannedVertex& vertex = vertices[i];
        model.add_vertex(VertexAttr{corners[i].front(), vertex.point, std::nullopt},
                         vertex.sources.empty() ? Lineage::fresh() : Lineage::merged(vertex.sources));
    }
    return placed;
}

// Takes the edge's present 3D curve as the truth. On a plane the pcurve is recomputed whole;
// elsewhere the old 2D curve is kept and only its interval changes, which is why both new ends
// must still lie on it.
BlendResult<TrimmedCurve2> move_edge_ends(const Model& model, EdgeKey edge, FaceKey face, Dart dart) {
    // The key is looked up afresh from the dart's current edge cell; the `edge` argument serves
    // only to name the edge in errors.
    const std::optional<EdgeKey> key =
        model.edge_key_of_cell(model.topology().cell_representative(dart, Dim::One));
    if (!key || model.edges().get(*key) == nullptr) return inconsistent_surgery("a surviving edge lost its key");
    const TrimmedCurve curve = model.edge_trimmed_curve(*key, dart);
    const FaceAttr* record = model.faces().get(face);
    if (record == nullptr) fault("face key should be in map");
    if (const Plane* plane = record->surface.get_if<Plane>()) {
        auto exact = curve.to_plane_curve(plane->frame);
        if (!exact) return not_written();
        return *std::move(exact);
    }
    const auto old = record->pcurves.find(dart);
    if (old == record->pcurves.end()) return edge_unsupported(edge, "it has no pcurve on a face its end moves on");
    const TrimmedCurve2& pcurve = old->second;
    auto a = refit_moved_end(*record, pcurve, edge, curve.curve.point_at(curve.interval.start));
    if (!a) return std::unexpected(std::move(a.error()));
    auto b = refit_moved_end(*record, pcurve, edge, curve.curve.point_at(curve.interval.end));
    if (!b) return std::unexpected(std::move(b.error()));
    const double s0 = pcurve.interval.start, s1 = pcurve.interval.end;
    // The ends come back as fractions of the old interval. With [2, 6] and fractions 0.25 and 1,
    // the new interval is [3, 6]; a fraction outside 0 to 1 lengthens it, and a descending
    // interval works the same way.
    return TrimmedCurve2{pcurve.curve, Interval{s0 + *a * (s1 - s0), s0 + *b * (s1 - s0)}};
}

// Returns where the point lies on the old pcurve as a fraction of its interval, not clamped to 0
// to 1, after checking in 3D that it really lies there.
BlendResult<double> refit_moved_end(const FaceAttr& face, const TrimmedCurve2& pcurve, EdgeKey edge,
                                    const Point& point) {
    auto located = face.surface.parameters_of(point);
    if (!located) return not_written();
    Point2 uv = *located;
    const Point2 middle = pcurve.point_at_fraction(0.5);
    const Periodicity periodicity = face.surface.periodicity();
    if (const std::optional<double> p = periodicity.u_period(); p && *p > 0.0) {
        // The surface may report a parameter one or more periods away from the pcurve. With period
        // 6.283, middle 7 and x 0.5, the quotient rounds to 1 and x becomes 6.783, within half a
        // period of the middle.
        uv.x += std::round((middle.x - uv.x) / *p) * *p;
    }
    if (const std::optional<double> q = periodicity.v_period(); q && *q > 0.0) {
        uv.y += std::round((middle.y - uv.y) / *q) * *q;
    }
    const double t = pcurve.parameter_of(uv);
    const double p0 = pcurve.interval.start, p1 = pcurve.interval.end;
    // An interval of no length has no fractions to tell apart, so 0 stands for its single point
    // and the division by zero is avoided.
    const double g = p1 == p0 ? 0.0 : (t - p0) / (p1 - p0);
    const Point2 at = pcurve.point_at_fraction(g);
    // On it within √1e-9 of the old edge's reach from the point: the same at
    // any size.
    double reach = 0.0;
    for (const double f : {0.0, 0.5, 1.0}) {
        const Point2 q = pcurve.point_at_fraction(f);
        reach = std::max(reach, face.surface.point_at(q.x, q.y).distance_to(point));
    }
    if (face.surface.point_at(at.x, at.y).distance_to(point) > kBlendTolerance * reach) {
        return edge_unsupported(edge, "its moved end is not on its old pcurve");
    }
    return g;
}

std::vector<std::pair<FaceKey, Dart>> edge_pcurve_uses(const Model& model, EdgeKey edge) {
    const EdgeAttr* record = model.edges().get(edge);
    if (record == nullptr) fault("edge key should be in map");
    std::vector<std::pair<FaceKey, Dart>> uses;
    // Walks the edge's whole cell from its stored dart, so uses are collected from all the faces
    // around it and not just from one side.
    Orbit walk = model.topology().orbit(record->dart, GMap::cell_involutions(Dim::One));
    while (auto use = faces_with_pcurve_at_darts_next(walk, model)) uses.push_back(*use);
    return uses;
}

}  // namespace tolm
