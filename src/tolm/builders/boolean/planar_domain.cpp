/*
 * Turns the face pieces of a split plan into (u, v) polygons that can be asked whether a point
 * touches them, and later joins sewn faces by healing along the span edges. Building reads the
 * model, copies one surface and gives each polygon a padded box; a query tries that box before the
 * costlier classification. Joining is a separate step that changes the model: it follows the
 * arrangement's edges through the sewing merges to live survivors and hands healing just those
 * edges and their end vertices.
 */
#include "tolm/builders/boolean/planar_domain.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <absl/container/flat_hash_set.h>

#include "tolm/base/fault.h"
#include "tolm/builders/faces/support.h"
#include "tolm/healing/healing.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The polylines' box, grown by what lies between them and the exact pcurves
// (the flattening tolerance) and by the boundary test's own tolerance, with a
// little room for rounding. The domain's own bounds sample each piece at five
// points and may cut an arc short, so they are not used.
std::pair<Point2, Point2> region_box(const DomainPolygon& polygon) {
    // An infinite box rejects no finite point, so the decision is left to the polygon itself.
    if (polygon.surface_box || polygon.polylines.empty()) return {{-kInf, -kInf}, {kInf, kInf}};
    Point2 lo{kInf, kInf}, hi{-kInf, -kInf};
    // The first polyline is the outer one and the rest are holes, so its box alone bounds the
    // region.
    for (const Point2& p : polygon.polylines.front()) {
        // std::min and std::max would silently pass over a NaN here and leave a box too small for
        // the loop, so one bad point makes the whole box unbounded.
        if (!(std::isfinite(p.x) && std::isfinite(p.y))) return {{-kInf, -kInf}, {kInf, kInf}};
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    // An empty first polyline leaves lo at +inf and hi at -inf, a box that would reject
    // everything.
    if (!(lo.x <= hi.x)) return {{-kInf, -kInf}, {kInf, kInf}};
    const double size = std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(hi.x), std::fabs(hi.y), hi.x - lo.x,
                                  hi.y - lo.y});
    // With both tolerances at 0.001 and a size of 100, the pad is 2 * 0.002 + 1e-10, just over
    // 0.004.
    const double pad = 2.0 * (polygon.tolerance + polygon.requested_tolerance) + 1e-12 * size;
    return {{lo.x - pad, lo.y - pad}, {hi.x + pad, hi.y + pad}};
}

}  // namespace

bool PlanarRegion::holds(Point2 uv) const {
    // Written as a negated conjunction so that a NaN coordinate fails it and is not held, even by
    // an unbounded box.
    if (!(uv.x >= lo.x && uv.x <= hi.x && uv.y >= lo.y && uv.y <= hi.y)) return false;
    return !classify_uv_point(polygon, uv).is<UvPointClass::Outside>();
}

std::expected<PlanarDomain, BooleanError> planar_operand_domain(const Model& model, const SplitPlan& plan,
                                                                const BooleanTolerances& tolerances) {
    PlanarDomain out;
    bool first = true;
    for (const auto& [source, pieces] : plan.faces) {
        for (FaceKey piece : pieces) {
            const FaceAttr* attr = model.faces().get(piece);
            if (attr == nullptr)
                return std::unexpected(BooleanError{BooleanError::MissingGeometry{ContactEntity(piece)}});
            // The flag also tells, after the loops, whether the plan had any piece at all: a plan
            // may list sources whose piece lists are empty.
            if (first) {
                out.surface = attr->surface;
                first = false;
            }
            auto polygon = UnwrappedFaceDomain::polygon(Face::from_key(model, piece), tolerances.parametric);
            if (!polygon)
                return std::unexpected(
                    BooleanError{BooleanError::MissingTrimCurve{polygon.error().face, polygon.error().edge}});
            // The box must be computed before the polygon is moved into the region below.
            const auto [lo, hi] = region_box(*polygon);
            out.regions.push_back(PlanarRegion{std::move(*polygon), ContactEntity(piece), lo, hi});
        }
    }
    if (first) return std::unexpected(BooleanError{BooleanError::EmptyResult{}});
    return out;
}

std::expected<std::vector<std::pair<FaceKey, FaceKey>>, BooleanError> merge_planar_faces(
    Model& model, const Arrangement& arrangement, const EdgeMerges& edge_merges, const VertexMerges&,
    const BooleanTolerances& tolerances) {
    // The set drops repeats while the vector keeps the arrangement's order, since a hash set's
    // iteration order is not stable and healing should get its edges in a repeatable one.
    std::vector<EdgeKey> listed;
    absl::flat_hash_set<EdgeKey> seen;
    for (const SpanEdges& record : arrangement.span_edges)
        for (const auto* side : {&record.first_side, &record.second_side})
            for (EdgeKey e : *side)
                if (seen.insert(e).second) listed.push_back(e);

    HealingScope::Cells cells;
    absl::flat_hash_set<EdgeKey> kept;
    for (EdgeKey e : listed) {
        // A merge chain is followed to its survivor; a cycle (which sewing
        // never makes) stops where it would close.
        absl::flat_hash_set<EdgeKey> chain{e};
        // With merges A to B and B to C, A ends at C. With A to B and B to A it ends at B, because
        // A is already in the chain.
        for (auto it = edge_merges.find(e); it != edge_merges.end() && chain.insert(it->second).second;
             it = edge_merges.find(e))
            e = it->second;
        const EdgeAttr* attr = model.edges().get(e);
        // Several listed edges can end at one survivor, which is kept once; an edge with no
        // attributes is no longer in the model and is passed over.
        if (attr == nullptr || !kept.insert(e).second) continue;
        cells.edges.push_back(e);
    }
    // Each edge here had attributes in the loop above and the model has not changed since, so the
    // lookup can be dereferenced. A vertex shared by two edges is listed twice.
    for (EdgeKey e : cells.edges)
        for (const Vertex& v : Edge::vertices(model, model.edges().get(e)->dart))
            if (!v.key.is_null()) cells.vertices.push_back(v.key);

    HealingOptions options;
    options.scope = std::move(cells);
    options.linear_tolerance = tolerances.linear;
    options.angular_tolerance = tolerances.angular;
    options.max_iterations = 16;
    options.remove_redundant_vertices = options.remove_redundant_edges = options.remove_seams =
        options.remove_filled_inner_loops = true;
    auto healed = run_healing(model, options);
    if (!healed) return std::unexpected(BooleanError{BooleanError::HealingFailed{healed.error().to_string()}});
    return std::move(healed->joined_faces);
}

}  // namespace tolm
