// The blend faces of solid edges: rails, joints, blend faces and patches
// planned from the network, the edge sections and the vertex treatments.
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

#include "tolm/base/fault.h"
#include "tolm/builders/blend/plan.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

// One full turn of the parameter of a circle or ellipse, used both as a closed rail's domain and
// to wrap the end of an arc.
constexpr double kTurn = 2.0 * std::numbers::pi;

// For keys that must be live: a missing face is a broken invariant and not a refusal the caller
// could report. The dereference relies on fault not returning.
const FaceAttr& live_face(const Model& model, FaceKey key) {
    const FaceAttr* face = model.faces().get(key);
    if (face == nullptr) fault("face key should be in map");
    return *face;
}

// The interval a closed rail covers: one turn, the whole line, or the knot
// domain.
Interval natural_domain(const Curve& curve) {
    if (curve.is<Circle>() || curve.is<Ellipse>()) return {0.0, kTurn};
    if (const NurbsCurve* nurbs = curve.get_if<NurbsCurve>()) {
        const auto [lo, hi] = nurbs->domain();
        return {lo, hi};
    }
    constexpr double inf = std::numeric_limits<double>::infinity();
    return {-inf, inf};
}

// The treatment number has to travel with the end, because the end's rail points and chain joints
// are numbered within that treatment. The pointer refers into the caller's treatments, which stay
// untouched during planning.
struct EndSlot {
    std::size_t treatment = 0;
    const BlendEnd* end = nullptr;
};

// Turns a treatment's local number into a plan index; `what` is the message when the number is out
// of range.
std::uint64_t mapped(const std::vector<std::uint64_t>& table, std::size_t index, const char* what) {
    if (index >= table.size()) fault(what);
    return table[index];
}

// The rail's interval between the points where the treatments end it.
Interval rail_interval(const NetworkEdge& edge, const EdgeSection& section, const Curve& rail, const Point& p0,
                       const Point& p1) {
    // A wall bevel's rails share the edge's own parameter range, so the two end points are not
    // consulted.
    if (section.shape.is<SectionShape::WallBevel>()) return edge.curve.interval;
    const double a = rail.parameter_of(p0);
    double b = rail.parameter_of(p1);
    if (rail.is<Circle>() || rail.is<Ellipse>()) {
        // Ends within 1e-9 of each other count as the same point and give a full turn; the angles
        // alone could not tell that from an empty arc.
        if (p0.distance_squared_to(p1) <= 1e-18) {
            b = a + kTurn;
        } else {
            // Angles wrap, so the end is moved to less than one turn after the start. From a = 6.0
            // and b = 0.5 the difference -5.5 becomes 0.783, and the arc runs from 6.0 to 6.783.
            // Other curves keep b as found, even below a, and rail_overlaps then sees the
            // reversal.
            double r = std::fmod(b - a, kTurn);
            if (r < 0.0) r += kTurn;
            b = a + r;
        }
    }
    return {a, b};
}

// The rail runs against the edge, has no length, or has its ends in the
// opposite order.
bool rail_overlaps(const NetworkEdge& edge, const TrimmedCurve& rail) {
    // Both lengths are signed, so a descending interval flips the direction being compared. Take a
    // straight edge over [0, 10]: ends cut back by 3 leave the rail [3, 7] with m = 4, while ends
    // cut back by 6 give [6, 4] with m = -2, and the first test reports the overlap.
    const double a = rail.interval.start, m = rail.interval.end - a;
    const double e0 = edge.curve.interval.start, n = edge.curve.interval.end - e0;
    const Curve& c = edge.curve.curve;
    if ((rail.curve.derivative(a + m / 2, 1) * m).dot(c.derivative(e0 + n / 2, 1) * n) <= 0.0) return true;
    // No length beside the edge's own: the same at any size.
    if (rail.length() <= kBlendTolerance * edge.curve.length()) return true;
    return (rail.curve.point_at(a + m) - rail.curve.point_at(a)).dot(c.point_at(e0 + n) - c.point_at(e0)) <= 0.0;
}

}  // namespace

const std::vector<BoundaryUse>& FaceBoundaryPlan::uses() const {
    // The lambda's return type must be spelled out: a deduced one would copy the vector, and the
    // returned reference would dangle.
    return std::visit([](const auto& b) -> const std::vector<BoundaryUse>& { return b.uses; }, value);
}

// Works in a fixed order, as each stage uses indexes made by the one before: points and joints of
// all treatments, then the claims on edge ends, then rails and one blend face per edge, and last
// the patches. In planned_faces the blend faces thus precede the patches.
BlendResult<void> plan_blend_faces(const Model& model, const BlendNetwork& network,
                                   std::span<const EdgeSection> sections, std::span<const VertexTreatment> treatments,
                                   BlendPlan& plan) {
    // Treatment i belongs to network vertex i. A surplus treatment gets no planned points, so a
    // rail that tried to end on one would fault in mapped.
    const std::size_t treated = std::min(treatments.size(), network.vertices.size());
    // Per treatment: point index to planned vertex, joint index to planned edge.
    std::vector<std::vector<std::uint64_t>> point_table(treatments.size());
    std::vector<std::vector<std::uint64_t>> joint_table(treatments.size());

    for (std::size_t i = 0; i < treated; ++i) {
        const VertexTreatment& treatment = treatments[i];
        const EntityKey source(network.vertices[i].key);
        for (const Point& point : treatment.points) {
            // The size before the push is the new record's index. If 5 vertices are already
            // planned, points 0, 1 and 2 of this treatment become 5, 6 and 7.
            point_table[i].push_back(plan.planned_vertices.size());
            plan.planned_vertices.push_back(PlannedVertex{{source}, point});
        }
        for (const Joint& joint : treatment.joints) {
            std::optional<EdgeInsertion> on_face;
            // A joint that runs along an existing face also needs a pcurve there and the dart
            // where it is inserted. The pcurves on the new faces are made later, once for each
            // use.
            if (joint.face) {
                const FaceAttr& face = live_face(model, joint.face->first);
                auto pcurve = fit_blend_pcurve(face.surface, joint.curve);
                if (!pcurve) return std::unexpected(std::move(pcurve.error()));
                on_face = EdgeInsertion{joint.face->second, joint.face->first, *std::move(pcurve)};
            }
            const std::uint64_t start =
                mapped(point_table[i], joint.from, "a joint starts at no point of its treatment");
            const std::uint64_t end = mapped(point_table[i], joint.to, "a joint ends at no point of its treatment");
            joint_table[i].push_back(plan.planned_edges.size());
            plan.planned_edges.push_back(PlannedEdge{joint.curve, {source}, std::move(on_face), start, end});
        }
        plan.treated_vertices.push_back(network.vertices[i].key);
    }

    // Which treatment closes each end of each edge; a later claim wins.
    std::vector<std::array<std::optional<EndSlot>, 2>> ends(network.edges.size());
    for (std::size_t t = 0; t < treatments.size(); ++t) {
        for (const BlendEnd& end : treatments[t].blend_ends) {
            if (end.edge >= network.edges.size()) fault("a blend end names no network edge");
            ends[end.edge][end.at_end ? 1 : 0] = EndSlot{t, &end};
        }
    }

    // Makes a use of one of treatment t's joints on a given surface. The same joint can bound
    // several faces, so every use gets its own pcurve while all share one planned edge.
    const auto edge_use = [&](const Surface& surface, std::size_t t, const ChainStep& step,
                              bool reversed) -> BlendResult<BoundaryUse> {
        const std::uint64_t index = mapped(joint_table[t], step.joint, "a chain step names no joint of its treatment");
        if (index >= plan.planned_edges.size()) fault("a chain step names no planned edge");
        return planned_edge_use(surface, index, plan.planned_edges[index].curve, reversed);
    };

    const std::size_t edges = std::min(sections.size(), network.edges.size());
    for (std::size_t i = 0; i < edges; ++i) {
        const NetworkEdge& edge = network.edges[i];
        const EdgeSection& section = sections[i];
        // The boundary uses name this pair before it is appended, so exactly one push to
        // rail_pairs must follow for each edge.
        const std::uint64_t pair = plan.rail_pairs.size();
        const std::array<FaceKey, 2> faces{edge.face0, edge.face1};
        const std::array<Dart, 2> darts{edge.dart0, edge.dart1};
        const std::vector<EntityKey> sources{EntityKey(edge.edge)};

        // A closed edge has no vertices, hence no treatments or chains: both rails run over their
        // full domain and the blend face is the band between them, with side 1 reversed as it is
        // in a cycle.
        if (!edge.has_ends) {
            std::vector<Rail> rails;
            std::vector<BoundaryUse> uses;
            for (std::size_t s = 0; s < 2; ++s) {
                const TrimmedCurve curve{section.rails[s], natural_domain(section.rails[s])};
                const FaceAttr& face = live_face(model, faces[s]);
                auto pcurve = closed_rail_pcurve(model, face, darts[s], curve);
                if (!pcurve) return std::unexpected(std::move(pcurve.error()));
                rails.push_back(Rail{RailEnds::Closed{}, curve, *std::move(pcurve), faces[s], darts[s]});
                auto use = blend_rail_use(section, pair, s, curve, s == 1);
                if (!use) return std::unexpected(std::move(use.error()));
                uses.push_back(*std::move(use));
            }
            plan.rail_pairs.push_back(RailPair{{std::move(rails[0]), std::move(rails[1])}, edge.edge});
            plan.planned_faces.push_back(
                PlannedBlendFace{section.surface.clone(), sources, FaceBoundaryPlan::Rings{std::move(uses)}});
            continue;
        }

        // Both ends must be claimed, since the boundary can only be closed with a chain at each.
        if (!ends[i][0] || !ends[i][1]) return inconsistent_surgery("a selected edge has an end no treatment closed");
        const EndSlot first = *ends[i][0], last = *ends[i][1];
        std::vector<Rail> rails;
        for (std::size_t s = 0; s < 2; ++s) {
            // The two ends usually belong to different treatments, so each rail point is looked up
            // in the table of the treatment that closes that end.
            const std::uint64_t start =
                mapped(point_table[first.treatment], first.end->rail_points[s], "a rail starts at no planned point");
            const std::uint64_t end =
                mapped(point_table[last.treatment], last.end->rail_points[s], "a rail ends at no planned point");
            // These references stay valid because planned_vertices no longer grows after the first
            // loop.
            const Point& p0 = plan.planned_vertices[start].point;
            const Point& p1 = plan.planned_vertices[end].point;
            const TrimmedCurve curve{section.rails[s], rail_interval(edge, section, section.rails[s], p0, p1)};
            if (rail_overlaps(edge, curve)) return no_fit_along_edge(edge.edge, "the blends at its two ends overlap");
            const FaceAttr& face = live_face(model, faces[s]);
            // This pcurve lies on the old face beside the edge; the rail's pcurve on the blend
            // face is made separately by blend_rail_use.
            auto pcurve = fit_blend_pcurve(face.surface, curve);
            if (!pcurve) return std::unexpected(std::move(pcurve.error()));
            rails.push_back(Rail{RailEnds::Between{start, end}, curve, *std::move(pcurve), faces[s], darts[s]});
        }
        // Copied, not moved as for closed edges, because the rail curves are still needed for the
        // boundary below.
        plan.rail_pairs.push_back(RailPair{{rails[0], rails[1]}, edge.edge});

        // Along rail 0, across the far end, back along rail 1, across the
        // near end.
        std::vector<BoundaryUse> uses;
        auto along = blend_rail_use(section, pair, 0, rails[0].curve, false);
        if (!along) return std::unexpected(std::move(along.error()));
        uses.push_back(*std::move(along));
        for (const ChainStep& step : last.end->chain) {
            auto use = edge_use(section.surface, last.treatment, step, step.reversed);
            if (!use) return std::unexpected(std::move(use.error()));
            uses.push_back(*std::move(use));
        }
        auto back = blend_rail_use(section, pair, 1, rails[1].curve, true);
        if (!back) return std::unexpected(std::move(back.error()));
        uses.push_back(*std::move(back));
        // Both chains are stored from rail 0 to rail 1, but the loop crosses the near end from
        // rail 1 back to rail 0. So the steps are taken backwards with their flags flipped: a
        // chain of A forward, B reversed is walked as B forward, A reversed.
        for (auto step = first.end->chain.rbegin(); step != first.end->chain.rend(); ++step) {
            auto use = edge_use(section.surface, first.treatment, *step, !step->reversed);
            if (!use) return std::unexpected(std::move(use.error()));
            uses.push_back(*std::move(use));
        }
        plan.planned_faces.push_back(
            PlannedBlendFace{section.surface.clone(), sources, FaceBoundaryPlan::Cycle{std::move(uses)}});
    }

    for (std::size_t i = 0; i < treated; ++i) {
        const EntityKey source(network.vertices[i].key);
        for (const Patch& patch : treatments[i].patches) {
            std::vector<BoundaryUse> uses;
            // A patch's steps already form its loop, so their order and flags are taken as they
            // are. The joints belong to this same treatment, hence the lookup by i.
            for (const ChainStep& step : patch.boundary) {
                auto use = edge_use(patch.surface, i, step, step.reversed);
                if (!use) return std::unexpected(std::move(use.error()));
                uses.push_back(*std::move(use));
            }
            // The patch descends from the vertex it closes, whereas a blend face descends from its
            // edge.
            plan.planned_faces.push_back(
                PlannedBlendFace{patch.surface.clone(), {source}, FaceBoundaryPlan::Cycle{std::move(uses)}});
        }
    }
    return {};
}

}  // namespace tolm
