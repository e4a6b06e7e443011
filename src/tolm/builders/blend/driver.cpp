// The stages of a blend in their fixed order: amount, selection, planar
// corners and their overlap test, network, sections, treatments and the
// overlap test of their edge cuts, blend faces, the areas before the surgery,
// the surgery, the face checks and the solid checks.
#include "tolm/builders/blend/driver.h"

#include <absl/container/btree_map.h>
#include <absl/container/flat_hash_set.h>

#include <cmath>
#include <numbers>
#include <utility>

#include "tolm/base/fault.h"
#include "tolm/builders/blend/corners.h"
#include "tolm/builders/blend/network.h"
#include "tolm/builders/blend/sections.h"
#include "tolm/builders/blend/surgery.h"
#include "tolm/builders/blend/treatments.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

// A fraction is a share of the edge's own parameter interval, so this gap scales with the edge: on
// an interval of length 10 it stands for 1e-8 of the parameter.
constexpr double kFractionTolerance = 1e-9;
constexpr const char* kEndsOverlap = "the blends at its two ends overlap";

// The error is wrapped without a value type, so the one helper serves functions that return
// different BlendResult types.
std::unexpected<BlendError> refused(BlendError error) { return std::unexpected(std::move(error)); }

// Every positive value passes, subnormals included; zero of either sign,
// negatives, infinities and NaN do not.
bool amount_is_valid(double amount) { return amount > 0.0 && std::isfinite(amount); }

// Two trims of one edge from its two ends must leave some of it between them.
BlendResult<void> check_trim_overlaps(std::span<const CornerBlendPlan> plans) {
    // Ordered by key so that the edge reported first never depends on hashing.
    absl::btree_map<EdgeKey, std::vector<const EdgeTrim*>, KeyOrder> by_edge;
    // The map holds pointers into the plans, which must stay in place until the loop below is
    // done. An edge between two blended corners is listed twice, once as an outgoing and once as
    // an incoming edge.
    for (const CornerBlendPlan& plan : plans) {
        by_edge[plan.incoming.edge].push_back(&plan.incoming);
        by_edge[plan.outgoing.edge].push_back(&plan.outgoing);
    }
    for (const auto& [edge, trims] : by_edge) {
        // The first trim met from each end is the one compared; a later one from the same end is
        // passed over.
        std::optional<double> from_start, from_end;
        for (const EdgeTrim* trim : trims) {
            if (!trim->corner_at_end && !from_start) from_start = trim->fraction;
            if (trim->corner_at_end && !from_end) from_end = trim->fraction;
        }
        // The kept piece runs from from_start to from_end. Cuts at 0.3 and 0.7 leave the middle
        // 0.4 of the edge, while 0.6 and 0.5 cross and are refused, as are two equal fractions.
        // The negated test also refuses a NaN fraction. An edge trimmed from one end has nothing
        // to compare and passes.
        if (from_start && from_end && !(*from_start < *from_end - kFractionTolerance)) {
            return no_fit_along_edge(edge, kEndsOverlap);
        }
    }
    return {};
}

// The corner plans as new vertices and edges of the plan; each corner vertex
// is treated (replaced).
BlendResult<void> add_corner_plans(const Model& model, std::span<const CornerBlendPlan> plans, BlendPlan& plan) {
    for (const CornerBlendPlan& corner : plans) {
        const std::vector<EntityKey> sources{EntityKey(corner.corner.vertex)};
        // Read before the two pushes, so that a is the index of the incoming cut and a + 1 that of
        // the outgoing one. The plan may already hold vertices, hence the size and not a running
        // corner number.
        const std::uint64_t a = plan.planned_vertices.size();
        plan.planned_vertices.push_back(PlannedVertex{sources, corner.incoming.point});
        plan.planned_vertices.push_back(PlannedVertex{sources, corner.outgoing.point});
        EdgeInsertion insertion{corner.corner.incoming, std::nullopt, std::nullopt};
        // A wire corner has the null face and keeps both optional fields empty. On a face the new
        // curve also needs its image in the surface's parameters, and a failed fit ends the whole
        // plan.
        if (!corner.corner.face.is_null()) {
            const FaceAttr* face = model.faces().get(corner.corner.face);
            if (face == nullptr) fault("face key should be in map");
            auto pcurve = fit_blend_pcurve(face->surface, corner.curve);
            if (!pcurve) return std::unexpected(std::move(pcurve.error()));
            insertion.face = corner.corner.face;
            insertion.pcurve = std::move(*pcurve);
        }
        // The ends a and a + 1 follow the direction of the curve, which runs from the incoming cut
        // to the outgoing one; swapping them would set the edge against its own curve.
        plan.planned_edges.push_back(PlannedEdge{corner.curve, sources, std::move(insertion), a, a + 1});
        plan.treated_vertices.push_back(corner.corner.vertex);
    }
    return {};
}

// Every corner is planned before the overlap test, since the two trims of a shared edge come from
// two different corners. The blend plan is written to after that test, so an overlap leaves it
// untouched.
BlendResult<void> plan_planar_corners(const Model& model, std::span<const BoundaryCorner> corners,
                                      std::uint64_t kind, double amount, BlendPlan& plan) {
    std::vector<CornerBlendPlan> plans;
    plans.reserve(corners.size());
    for (const BoundaryCorner& corner : corners) {
        auto planned = plan_planar_corner_blend(model, corner, kind, amount);
        if (!planned) return std::unexpected(std::move(planned.error()));
        plans.push_back(std::move(*planned));
    }
    if (auto overlaps = check_trim_overlaps(plans); !overlaps) return overlaps;
    return add_corner_plans(model, plans, plan);
}

// The fraction of the cut point along the edge in its own direction; angles
// are taken in the turn nearest the middle of the edge's interval, so that a
// circular edge whose interval lies beyond (−π, π] is measured along it.
double cut_fraction(const Model& model, EdgeKey key, Dart dart, const Point& point) {
    // The edge must be in the model, as the record is read without a test; check_cut_overlaps
    // looks it up before it calls here.
    const EdgeAttr* record = model.edges().get(key);
    const Interval interval = model.edge_interval(key, dart);
    double t = record->curve.parameter_of(point);
    // The shift is a whole number of turns. For the interval [3, 4] and an angle of -2.5, the
    // middle is 3.5 and (3.5 + 2.5) / 2π rounds to 1, so t becomes about 3.78 and the fraction
    // about 0.78 instead of -5.5.
    if (record->curve.is<Circle>() || record->curve.is<Ellipse>()) {
        const double middle = interval.start + (interval.end - interval.start) / 2.0;
        t += 2.0 * std::numbers::pi * std::round((middle - t) / (2.0 * std::numbers::pi));
    }
    // An interval of no length gives 0 rather than a division by zero.
    const double span = interval.end - interval.start;
    return span == 0.0 ? 0.0 : (t - interval.start) / span;
}

// Two treatments that cut one unselected edge from its two ends must leave
// some of it between the cuts.
BlendResult<void> check_cut_overlaps(const Model& model, const BlendNetwork& network,
                                     std::span<const VertexTreatment> treatments) {
    struct Cut {
        VertexKey vertex;
        double fraction;
    };
    absl::btree_map<EdgeKey, std::vector<Cut>, KeyOrder> by_edge;
    // Treatment n belongs to network vertex n, because plan_solid_blends fills the list in that
    // order; the index is what tells at which vertex a cut was made.
    for (std::size_t n = 0; n < treatments.size(); ++n) {
        for (const EdgeCut& cut : treatments[n].edge_cuts) {
            const EdgeAttr* record = model.edges().get(cut.edge);
            if (record == nullptr) fault("edge should be in the model");
            by_edge[cut.edge].push_back(
                Cut{network.vertices[n].key, cut_fraction(model, cut.edge, record->dart, cut.point)});
        }
    }
    for (const auto& [edge, cuts] : by_edge) {
        // An edge cut once has no second cut to collide with.
        if (cuts.size() != 2) continue;
        const Dart dart = model.edges().get(edge)->dart;
        if (Edge::from_dart(model, edge, dart).ends != EdgeEnds::Bounded) return edge_unsupported(edge, "it is closed");
        // The stored dart is also the one cut_fraction was given, so the start vertex found here
        // is the end where the fractions begin.
        const VertexKey start = Edge::end_vertices(model, dart).first.key;
        // The cuts arrive in the order of the network's vertices, which need not follow the edge,
        // so they are put in edge order first. With the start vertex's cut at 0.2 and the other at
        // 0.75 the edge keeps 0.55 of its interval, whichever came first.
        const bool first_at_start = cuts[0].vertex == start;
        const double start_fraction = first_at_start ? cuts[0].fraction : cuts[1].fraction;
        const double end_fraction = first_at_start ? cuts[1].fraction : cuts[0].fraction;
        if (!(start_fraction < end_fraction - kFractionTolerance)) return no_fit_along_edge(edge, kEndsOverlap);
    }
    return {};
}

// Sections are made per edge and treatments per vertex, in the network's own order, and later
// steps find them by index. All sections must exist before the first treatment, which is handed
// the whole list. The first refusal ends the work.
BlendResult<void> plan_solid_blends(const Model& model, std::span<const EdgeKey> edges,
                                    std::span<const VertexKey> corner_cuts, std::uint64_t kind, double amount,
                                    BlendPlan& plan) {
    auto network = build_blend_network(model, edges, corner_cuts);
    if (!network) return std::unexpected(std::move(network.error()));
    std::vector<EdgeSection> sections;
    sections.reserve(network->edges.size());
    for (const NetworkEdge& edge : network->edges) {
        auto section = plan_edge_sections(model, edge, kind, amount);
        if (!section) return std::unexpected(std::move(section.error()));
        sections.push_back(std::move(*section));
    }
    std::vector<VertexTreatment> treatments;
    treatments.reserve(network->vertices.size());
    for (std::size_t n = 0; n < network->vertices.size(); ++n) {
        auto treatment = treat_blend_vertex(model, *network, n, sections, kind, amount);
        if (!treatment) return std::unexpected(std::move(treatment.error()));
        treatments.push_back(std::move(*treatment));
    }
    // This waits for all treatments because the two cuts of one edge come from the treatments of
    // two vertices.
    if (auto overlaps = check_cut_overlaps(model, *network, treatments); !overlaps) return overlaps;
    return plan_blend_faces(model, *network, sections, treatments, plan);
}

}  // namespace

// Keys are gathered with repeats, rails first and then the faces round each treated vertex, and
// are thinned out afterwards. The model must still be in its state before the surgery, since the
// areas are measured on the faces as they stand.
FaceAreas collect_blend_faces(const Model& model, const BlendPlan& plan) {
    std::vector<FaceKey> gathered;
    for (const RailPair& pair : plan.rail_pairs) {
        gathered.push_back(pair.rails[0].face);
        gathered.push_back(pair.rails[1].face);
    }
    for (const VertexKey vertex : plan.treated_vertices) {
        const VertexAttr* record = model.vertices().get(vertex);
        // A treated vertex without a record adds no faces, whereas a gathered face that is absent
        // from the model is a fault.
        if (record == nullptr) continue;
        for (const Face& face : Vertex::faces(model, record->dart)) gathered.push_back(face.key);
    }
    FaceAreas areas;
    absl::flat_hash_set<FaceKey> seen;
    for (const FaceKey key : gathered) {
        // A face may border several rails and hold several treated vertices; it is measured the
        // first time it is met.
        if (!seen.insert(key).second) continue;
        if (model.faces().get(key) == nullptr) fault("face should be in the model");
        // A face whose area cannot be had is left out of the map, so a reader must not expect an
        // entry for every touched face.
        if (const auto area = Face{&model, key, false}.realized_domain_area()) areas.emplace(key, *area);
    }
    return areas;
}

// The check stops at the first invalid solid and names it in the error; an empty list passes.
BlendResult<void> validate_blended_solids(const Model& model, std::span<const SolidKey> solids) {
    for (const SolidKey solid : solids) {
        // validate_solid checks the solid's topology before its shells, so it
        // fails first where validate_solid_topology would.
        if (auto valid = validate_solid(model, solid); !valid) {
            return refused(BlendError::BlendedSolidInvalid{std::move(valid.error()), solid});
        }
    }
    return {};
}

// Control passes through planning, one surgery and then the checks, and the first refusal is
// returned from wherever it arises.
BlendResult<AppliedBlend> apply_blend(Model& model, std::span<const BlendTargetEntry> targets, std::uint64_t kind,
                                      double amount) {
    // The amount is tested before the selection is resolved, so a bad amount is reported even when
    // the targets are bad too. The kind decides which error carries it.
    if (!amount_is_valid(amount)) {
        if (kind == kChamferKind) return refused(BlendError::ChamferDistanceInvalid{amount});
        return refused(BlendError::FilletRadiusInvalid{amount});
    }
    auto selection = resolve_blend_selection(model, targets, kind);
    if (!selection) return std::unexpected(std::move(selection.error()));
    if (selection->corners.empty() && selection->selected_edges.empty() && selection->corner_cut_targets.empty()) {
        return refused(BlendError::NothingToBlend{});
    }
    std::vector<BoundaryCorner> corners;
    corners.reserve(selection->corners.size());
    for (const auto& [vertex, corner] : selection->corners) corners.push_back(corner);
    const std::vector<EdgeKey> edges(selection->selected_edges.begin(), selection->selected_edges.end());
    const std::vector<VertexKey> cuts(selection->corner_cut_targets.begin(), selection->corner_cut_targets.end());

    // Planar corners and solid edges write into the same plan, so a mixed selection is carried out
    // by one surgery.
    BlendPlan plan;
    if (!corners.empty()) {
        if (auto planned = plan_planar_corners(model, corners, kind, amount, plan); !planned) {
            return std::unexpected(std::move(planned.error()));
        }
    }
    // Without solid edges or corner cuts the network is empty and adds nothing.
    if (!edges.empty() || !cuts.empty()) {
        if (auto planned = plan_solid_blends(model, edges, cuts, kind, amount, plan); !planned) {
            return std::unexpected(std::move(planned.error()));
        }
    }
    // This must come before the surgery: check_blended_faces needs the earlier areas, and they
    // could no longer be measured once the faces are cut.
    const FaceAreas areas_before = collect_blend_faces(model, plan);
    auto outcome = execute_blend_surgery(model, plan);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (auto checked = check_blended_faces(model, *outcome, areas_before); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    if (auto valid = validate_blended_solids(model, outcome->changed_solids); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    // The new faces are moved out last, after both checks have used the outcome.
    AppliedBlend result;
    result.new_faces = std::move(outcome->new_faces);
    result.blended_edges.reserve(plan.rail_pairs.size());
    for (const RailPair& pair : plan.rail_pairs) result.blended_edges.push_back(pair.edge);
    return result;
}

}  // namespace tolm
