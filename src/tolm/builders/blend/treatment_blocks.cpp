// The pieces every vertex treatment is made of: chaining joints into the ends
// of blends and the boundaries of patches, the straight edges and planar faces
// around a vertex, where a rail meets the edge beside it, where two lines meet
// and where a round meets a plane.
#include <cmath>

#include "tolm/base/fault.h"
#include "tolm/builders/blend/treatments.h"
#include "tolm/builders/blend/vector_checks.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

// The circle or ellipse arc from p to q: the whole turn when they coincide,
// else the turn forward from p to q.
TrimmedCurve forward_arc(const Curve& curve, const Point& p, const Point& q) {
    const double a = curve.parameter_of(p);
    const double b = curve.parameter_of(q);
    const double sweep = p.distance_squared_to(q) <= 1e-18 ? kFullTurn : wrap_angle(b - a);
    return TrimmedCurve{curve, {a, a + sweep}};
}

// Within √1e-9 of the round's radius: the cut is as good at any size.
bool lies_on(const Curve& curve, const Point& p, double radius) {
    return curve.point_at(curve.parameter_of(p)).distance_to(p) <= kBlendTolerance * radius;
}

}  // namespace

std::size_t VertexTreatment::add_joint(std::size_t from, std::size_t to, TrimmedCurve curve) {
    joints.push_back(Joint{std::move(curve), from, to, std::nullopt});
    return joints.size() - 1;
}

BlendResult<void> VertexTreatment::add_patch(Surface surface, std::size_t start, std::span<const std::size_t> given) {
    auto chain = chain_joints(joints, start, start, given);
    if (!chain) return std::unexpected(std::move(chain.error()));
    patches.push_back(Patch{std::move(surface), std::move(*chain)});
    return {};
}

BlendResult<std::vector<ChainStep>> chain_joints(std::span<const Joint> joints, std::size_t start, std::size_t target,
                                                 std::span<const std::size_t> given) {
    std::vector<std::size_t> left(given.begin(), given.end());
    std::vector<ChainStep> chain;
    std::size_t current = start;
    while (!left.empty()) {
        std::size_t found = left.size();
        for (std::size_t i = 0; i < left.size(); ++i) {
            const Joint& joint = joints[checked_index(joints.size(), left[i])];
            if (joint.from == current || joint.to == current) {
                found = i;
                break;
            }
        }
        if (found == left.size()) return inconsistent_surgery("a treatment's joints do not chain");
        const std::size_t index = left[found];
        left[found] = left.back();
        left.pop_back();
        const Joint& joint = joints[index];
        const bool reversed = joint.from != current;
        chain.push_back(ChainStep{index, reversed});
        current = reversed ? joint.from : joint.to;
    }
    if (current != target) return inconsistent_surgery("a treatment's joints do not reach the rail they close");
    return chain;
}

BlendResult<void> close_blend_end(VertexTreatment& treatment, std::size_t edge, bool at_end,
                                  std::array<std::size_t, 2> rail_points, std::span<const std::size_t> joints) {
    auto chain = chain_joints(treatment.joints, rail_points[0], rail_points[1], joints);
    if (!chain) return std::unexpected(std::move(chain.error()));
    treatment.blend_ends.push_back(BlendEnd{std::move(*chain), edge, at_end, rail_points});
    return {};
}

BlendResult<std::size_t> side_of_face_on_edge(const BlendNetwork& network, std::size_t edge, FaceKey face) {
    const NetworkEdge& e = network.edges[checked_index(network.edges.size(), edge)];
    if (face == e.face0) return std::size_t{0};
    if (face == e.face1) return std::size_t{1};
    return inconsistent_surgery("a blend's face is missing from the ring around its end");
}

bool vertex_is_edge_end(const BlendNetwork& network, std::size_t vertex, std::size_t edge) {
    const NetworkEdge& e = network.edges[checked_index(network.edges.size(), edge)];
    return e.has_ends && e.start != vertex;
}

BlendResult<StraightEdge> straight_edge_from_vertex(const Model& model, const NetworkVertex& vertex, EdgeKey edge) {
    const EdgeAttr* record = model.edges().get(edge);
    if (record == nullptr || !model.topology().contains(record->dart)) fault("edge should be in the model");
    const TrimmedCurve curve = model.edge_trimmed_curve(edge, record->dart);
    if (!curve_is_straight(curve)) return vertex_unsupported(vertex.key, "an edge around it is not straight");
    const Point p0 = curve.curve.point_at(curve.interval.start);
    const Point p1 = curve.curve.point_at(curve.interval.end);
    const double length = (p1 - p0).length();
    // The near end is the start; a tie takes the curve's start.
    const bool from_start = p0.distance_to(vertex.point) <= p1.distance_to(vertex.point);
    const Vector direction = (from_start ? p1 - p0 : p0 - p1) / length;
    return StraightEdge{direction, length};
}

BlendResult<Point> meet_rail_with_edge(const Model& model, const BlendNetwork& network,
                                       std::span<const EdgeSection> sections, const NetworkVertex& vertex,
                                       std::size_t blend_edge, std::size_t side, EdgeKey neighbour) {
    auto straight = straight_edge_from_vertex(model, vertex, neighbour);
    if (!straight) return std::unexpected(std::move(straight.error()));
    const Vector& d = straight->direction;
    const Point& v = vertex.point;
    (void)network;
    const EdgeSection& section = sections[checked_index(sections.size(), blend_edge)];
    constexpr const char* kNoMeeting = "a rail does not meet the edge beside it";
    // Within √1e-9 of the rail's distance from the vertex (about the
    // amount), the rail meets the edge and lands inside it: the same at any
    // size, and however long the edge.
    Point q;
    double reach = 0.0;
    if (const auto* wall = section.shape.get_if<SectionShape::WallBevel>()) {
        q = v + wall->offsets[side];
        reach = (q - v).length();
        if (!((q - v).cross(d).length() <= kBlendTolerance * reach)) return vertex_unsupported(vertex.key, kNoMeeting);
    } else {
        const Line* rail = section.rails[side].get_if<Line>();
        if (rail == nullptr) return vertex_unsupported(vertex.key, kNoMeeting);
        const Vector along = rail->axis.direction / rail->axis.direction.length();
        reach = (v - rail->axis.origin).cross(along).length();
        const auto met = lines_meeting_point(rail->axis.origin, rail->axis.direction, v, d, kBlendTolerance * reach);
        if (!met) return vertex_unsupported(vertex.key, kNoMeeting);
        q = *met;
    }
    const double t = (q - v).dot(d);
    const double margin = kBlendTolerance * reach;
    if (!(t > margin && t < straight->length - margin)) {
        return no_fit_at_vertex(vertex.key, "a rail runs off the edge beside it");
    }
    return q;
}

BlendResult<Frame> planar_face_at_vertex(const Model& model, const NetworkVertex& vertex, FaceKey face) {
    const FaceAttr* record = model.faces().get(face);
    if (record == nullptr) fault("face key should be in map");
    const Plane* plane = record->surface.get_if<Plane>();
    if (plane == nullptr) return vertex_unsupported(vertex.key, "a face around it is not planar");
    return plane->frame;
}

std::optional<Point> lines_meeting_point(const Point& p1, const Vector& d1, const Point& p2, const Vector& d2,
                                         double tolerance) {
    const Vector u = d1 / d1.length(), v = d2 / d2.length();
    const double c = u.dot(v);
    const double r = 1.0 - c * c;
    // Parallel lines, or a direction that is no direction.
    if (!(r > 1e-9)) return std::nullopt;
    const Vector w = p2 - p1;
    const double a = u.dot(w), b = v.dot(w);
    const double s = (a - c * b) / r, t = (c * a - b) / r;
    const Point q1 = p1 + u * s, q2 = p2 + v * t;
    if (!(q1.distance_to(q2) <= tolerance)) return std::nullopt;
    return Point{(q1.x + q2.x) / 2, (q1.y + q2.y) / 2, (q1.z + q2.z) / 2};
}

std::optional<TrimmedCurve> round_cut_by_plane(const Point& a0, const Vector& axis, double r, const Point& o,
                                               const Vector& normal, const Point& p1, const Point& p2,
                                               const Point& reference) {
    const Vector d = axis / axis.length(), n = normal / normal.length();
    const double c = d.dot(n);
    if (!(std::fabs(c) > kBlendTolerance)) return std::nullopt;
    const Point centre = a0 + d * ((o - a0).dot(n) / c);
    if (!is_finite(centre.to_vector())) return std::nullopt;
    Curve curve;
    if (1.0 - std::fabs(c) <= 1e-9 * std::fabs(c)) {
        // The section is an ellipse of semi-axes r and r / |c|: within 1e-9
        // of r it is the circle of radius r about C, drawn in the plane
        // itself. (Drawn square to the axis instead, a plane leaning by θ
        // would leave its points up to r·θ off the plane, which is no longer
        // small when 1 − cos θ is.) P1 − C lies in the plane; when rounding
        // leaves it not quite square to n, its part square to n puts
        // parameter 0 at P1 just the same.
        const Vector z = c > 0 ? n : -n;
        const Vector to_p1 = (p1 - centre) / (p1 - centre).length();
        auto frame = Frame::try_from_xz(centre, to_p1, z);
        if (!frame) {
            const Vector x = to_p1 - z * to_p1.dot(z);
            frame = Frame::try_from_xz(centre, x, z);
        }
        if (!frame) return std::nullopt;
        curve = Circle{*frame, r};
    } else {
        const Vector m = unit_vector(d.cross(n));
        auto frame = Frame::try_new(centre, unit_vector(n.cross(m)), m);
        if (!frame) return std::nullopt;
        curve = Ellipse{*frame, r / std::fabs(c), r};
    }
    if (!lies_on(curve, p1, r) || !lies_on(curve, p2, r)) return std::nullopt;
    const TrimmedCurve forward = forward_arc(curve, p1, p2);
    const TrimmedCurve backward = forward_arc(curve.reversed(), p1, p2);
    const auto middle = [](const TrimmedCurve& arc) {
        return arc.curve.point_at((arc.interval.start + arc.interval.end) / 2);
    };
    return middle(backward).distance_to(reference) < middle(forward).distance_to(reference) ? backward : forward;
}

TrimmedCurve straight_joint_curve(const Point& a, const Point& b) {
    const double length = (b - a).length();
    Vector direction = (b - a) / length;
    // Two points in one place make a joint of no length, not a NaN direction.
    if (!is_finite(direction)) direction = Vector{1, 0, 0};
    return TrimmedCurve{Line{Axis{a, direction}, length}, {0.0, 1.0}};
}

}  // namespace tolm
