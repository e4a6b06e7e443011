// The treatment of one network vertex, chosen by its ring and by how many of
// its edges are selected: the corner cut of a chamfered solid vertex, the
// run-out of a single blend on the face opposite its edge, the smooth join or
// the mitre of two blends, and the ball or the three bevels of three.
#include <algorithm>
#include <cmath>
#include <limits>

#include "tolm/base/fault.h"
#include "tolm/builders/blend/treatments.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

// −(1 − √1e-9): tangents at least this opposed continue each other.
constexpr double kContinuing = -0.9999683772233983;
constexpr double kCrossingTolerance = 1.0000000000000002e-10;
// The loop counts from 0 through this number, so a curve gets up to 32 corrections and 33 tests
// before the search gives up.
constexpr std::size_t kMaxCrossingSteps = 32;

constexpr const char* kOffSelected = "a treatment read a section off an unselected edge";
constexpr const char* kCornerOffLoop = "a face's corner is not on its loop";
constexpr const char* kNotPlanar = "a face around it is not planar";
constexpr const char* kNoOneSection = "its two blends do not meet in one section";

// The ring read from entry i: entries i, i + 1, i + 2 (cyclically).
std::array<RingEntry, 3> ring_from(const NetworkVertex& vertex, std::size_t i) {
    // The indices wrap modulo 3, so the ring must hold exactly three entries; treat_blend_vertex
    // refuses other sizes before a treatment starts. Entry i = 2 gives the entries 2, 0, 1. Entry
    // k's edge lies between the faces of entries k - 1 and k, which the choice of sides and edges
    // below relies on.
    const auto& ring = vertex.ring;
    return {ring[i % 3], ring[(i + 1) % 3], ring[(i + 2) % 3]};
}

// Hands the error of one result on from a function whose own result holds another type. Call it
// only once the result has tested as failed, since a result that holds a value has no error to
// read.
template <typename T>
std::unexpected<BlendError> pass(const BlendResult<T>& failed) {
    return std::unexpected(failed.error());
}

// The sections are indexed by network edge number, not by ring position. The reference points into
// the caller's span and lasts no longer than the sections do.
const EdgeSection& section_of(std::span<const EdgeSection> sections, std::size_t edge) {
    return sections[checked_index(sections.size(), edge)];
}

// The joint across an existing face, run the way of the face's loop: from
// `a` when the loop reaches the corner along the entry's edge, else from `b`.
BlendResult<std::pair<std::size_t, std::size_t>> loop_direction(const Model& model, const RingEntry& entry,
                                                                 std::size_t a, std::size_t b, Dart& dart) {
    // Dim::Zero leads to the far end of an edge. When the loop holds the dart at the far end of
    // the entry's edge, it runs along that edge towards the vertex, so the joint that replaces the
    // corner leaves from `a`. When it holds the far end of the next edge instead, it arrives from
    // there and the joint runs from `b` to `a`. The dart is written only when one of the two is
    // found.
    const auto darts = loop_dart_set(model, entry.face);
    const GMap& map = model.topology();
    if (darts.contains(map.alpha(Dim::Zero, entry.dart))) {
        dart = entry.dart;
        return std::pair{a, b};
    }
    if (darts.contains(map.alpha(Dim::Zero, entry.next_dart))) {
        dart = entry.next_dart;
        return std::pair{b, a};
    }
    return inconsistent_surgery(kCornerOffLoop);
}

// Ends a single blend on the face across the vertex. With the selected entry read as ring[0], the
// blend lies between the faces of ring[0] and ring[2]; its two rails stop on the edges of ring[1]
// and ring[2], and one joint across ring[1]'s face links the two points and closes the blend.
BlendResult<VertexTreatment> run_out(const Model& model, const BlendNetwork& network, std::size_t v,
                                     std::span<const EdgeSection> sections, std::size_t selected_entry) {
    const NetworkVertex& vertex = network.vertices[v];
    const auto ring = ring_from(vertex, selected_entry);
    const std::size_t e = ring[0].edge_number;
    const EdgeSection& section = section_of(sections, e);
    const auto s0 = side_of_face_on_edge(network, e, ring[0].face);
    if (!s0) return pass(s0);
    const auto s2 = side_of_face_on_edge(network, e, ring[2].face);
    if (!s2) return pass(s2);
    // The joint has to cross a third face. If the face opposite is also one of the two beside the
    // blend, there is no separate face to run out on.
    if (ring[1].face == ring[0].face || ring[1].face == ring[2].face) {
        return vertex_unsupported(vertex.key, "the face it runs out on is one of its own");
    }
    const auto plane = planar_face_at_vertex(model, vertex, ring[1].face);
    if (!plane) return pass(plane);
    const auto p0 = meet_rail_with_edge(model, network, sections, vertex, e, *s0, ring[1].edge);
    if (!p0) return pass(p0);
    const auto p1 = meet_rail_with_edge(model, network, sections, vertex, e, *s2, ring[2].edge);
    if (!p1) return pass(p1);
    VertexTreatment treatment;
    // Point 0 lies on ring[1]'s edge and point 1 on ring[2]'s. plan_run_out reads the points by
    // index and expects the first to be on its entry's edge, so they must be stored in this order
    // before the call.
    treatment.points = {*p0, *p1};
    treatment.edge_cuts = {{ring[1].edge, *p0}, {ring[2].edge, *p1}};
    const auto j = plan_run_out(treatment, model, ring[1], {0, 1}, section, *plane, vertex.point);
    if (!j) return pass(j);
    // The array is indexed by the side of the edge, not by the point. With *s0 = 1 and *s2 = 0 it
    // becomes {1, 0}, and the chain then runs from point 1 to point 0.
    std::array<std::size_t, 2> rails{};
    rails[*s0] = 0;
    rails[*s2] = 1;
    const std::size_t joints[] = {*j};
    if (auto closed = close_blend_end(treatment, e, vertex_is_edge_end(network, v, e), rails, joints); !closed) {
        return pass(closed);
    }
    return treatment;
}

// The points of two blends meet within √1e-9 of the amount, so that the
// tests hold alike at any size.
BlendResult<VertexTreatment> join_or_mitre(const Model& model, const BlendNetwork& network, std::size_t v,
                                           std::span<const EdgeSection> sections, double amount) {
    const double tolerance = kBlendTolerance * amount;
    const NetworkVertex& vertex = network.vertices[v];
    const auto& full = vertex.ring;
    // The choice: the first selected entry and the next selected one after it.
    std::size_t first = 3, second = 3;
    // The value 3 stands for not found, since ring positions run from 0 to 2.
    for (std::size_t i = 0; i < 3; ++i) {
        if (!full[i].selected) continue;
        if (first == 3) first = i;
        else if (second == 3) second = i;
    }
    if (second == 3) fault("two selected entries were counted");
    const Vector ta = edge_tangent_from_vertex(network, v, full[first].edge_number);
    const Vector tb = edge_tangent_from_vertex(network, v, full[second].edge_number);
    // Both tangents point away from the vertex, so two edges that run straight on have a dot
    // product of -1. The limit lets them bend by about 0.46 degrees and still count as smooth; a
    // sharper bend takes the mitre.
    const bool smooth = ta.dot(tb) <= kContinuing;

    std::size_t start = 3;
    // Turns the ring so that the two selected entries come first and the unselected one last. With
    // entries 0 and 2 selected, start is 2 and the order becomes 2, 0, 1. The face of ring[0] is
    // then the one both blends share, and ring[2]'s edge is the one left between their outer
    // faces.
    for (std::size_t i = 0; i < 3; ++i) {
        if (full[i].selected && full[(i + 1) % 3].selected) {
            start = i;
            break;
        }
    }
    if (start == 3) return vertex_unsupported(vertex.key, "its two selected edges do not share a face");
    const auto ring = ring_from(vertex, start);
    if (!ring[0].selected || !ring[1].selected) return inconsistent_surgery(kOffSelected);
    const std::size_t e0 = ring[0].edge_number, e1 = ring[1].edge_number;
    const EdgeSection& sec0 = section_of(sections, e0);
    const EdgeSection& sec1 = section_of(sections, e1);
    if (sec0.convex != sec1.convex) return vertex_unsupported(vertex.key, "a convex and a concave blend meet here");
    // The four sides pair up: *s0 and *b are the sides of the two blends on the shared face, while
    // *a and *c are their outer sides, on the two faces that meet at ring[2]'s edge.
    const auto s0 = side_of_face_on_edge(network, e0, ring[0].face);
    if (!s0) return pass(s0);
    const auto a = side_of_face_on_edge(network, e0, ring[2].face);
    if (!a) return pass(a);
    const auto b = side_of_face_on_edge(network, e1, ring[0].face);
    if (!b) return pass(b);
    const auto c = side_of_face_on_edge(network, e1, ring[1].face);
    if (!c) return pass(c);

    Point x, z;
    TrimmedCurve joint_curve;
    if (smooth) {
        // The tangents are opposed here, so one plane through the vertex, square to the first
        // edge, serves as the end plane of both blends. Each blend is cut by it on its own, and
        // the cuts must agree on both sides before a single joint can serve the two.
        const Vector t = edge_tangent_from_vertex(network, v, e0);
        const auto p0 = rails_cross_end_plane(vertex, sec0, t);
        if (!p0) return pass(p0);
        const auto p1 = rails_cross_end_plane(vertex, sec1, t);
        if (!p1) return pass(p1);
        x = (*p0)[*s0];
        if (!(x.distance_to((*p1)[*b]) <= tolerance)) return vertex_unsupported(vertex.key, kNoOneSection);
        z = (*p0)[*a];
        if (!(z.distance_to((*p1)[*c]) <= tolerance)) return vertex_unsupported(vertex.key, kNoOneSection);
        // The shared outer point becomes a cut of ring[2]'s edge, so it must lie on that edge and
        // strictly between its ends.
        if (auto inside = check_point_inside_edge(model, vertex, ring[2].edge, z); !inside) return pass(inside);
        auto curve = section_curve_at_vertex(model, vertex, sec0, ring[0].face, x, z);
        if (!curve) return pass(curve);
        joint_curve = std::move(*curve);
    } else {
        const Line* r0 = sec0.rails[*s0].get_if<Line>();
        const Line* r1 = sec1.rails[*b].get_if<Line>();
        if (r0 == nullptr || r1 == nullptr) return vertex_unsupported(vertex.key, "only straight rails are mitred");
        // The mitre starts where the two rails on the shared face cross, and ends where the outer
        // rails reach the edge between the blends.
        const auto m =
            lines_meeting_point(r0->axis.origin, r0->axis.direction, r1->axis.origin, r1->axis.direction, tolerance);
        if (!m) return vertex_unsupported(vertex.key, "its rails on the shared face do not meet");
        const auto q0 = meet_rail_with_edge(model, network, sections, vertex, e0, *a, ring[2].edge);
        if (!q0) return pass(q0);
        const auto q1 = meet_rail_with_edge(model, network, sections, vertex, e1, *c, ring[2].edge);
        if (!q1) return pass(q1);
        // The treatment holds one cut of this edge, which both blends use. Landing points further
        // apart than the tolerance would leave a gap that a single joint cannot close.
        if (!(q0->distance_to(*q1) <= tolerance)) {
            return vertex_unsupported(vertex.key,
                                      "its two blends land apart on the edge between them, which needs a patch");
        }
        x = *m;
        z = *q0;
        const auto* round0 = sec0.shape.get_if<SectionShape::CreaseRound>();
        const auto* round1 = sec1.shape.get_if<SectionShape::CreaseRound>();
        // Two flat bevels meet in a straight line, so the two end points settle the whole curve.
        if (sec0.shape.is<SectionShape::CreaseBevel>() && sec1.shape.is<SectionShape::CreaseBevel>()) {
            joint_curve = straight_joint_curve(x, z);
        } else if (round0 == nullptr || round1 == nullptr) {
            return vertex_unsupported(vertex.key, "these two blends have no mitre");
        } else {
            // Two cylinders whose axes cross meet in plane curves only when their radii are equal.
            // Without that, cutting one of them with a plane would not give a curve that lies on
            // the other.
            if (!(std::fabs(round0->radius - round1->radius) <= 1e-9 * amount)) {
                return vertex_unsupported(vertex.key, "rounds of different radius meet here");
            }
            const auto axes =
                lines_meeting_point(round0->center, round0->axis, round1->center, round1->axis, tolerance);
            if (!axes) return vertex_unsupported(vertex.key, "its rounds' axes do not meet");
            const Vector u0 = edge_chord_from_vertex(network, v, e0);
            const Vector u1 = edge_chord_from_vertex(network, v, e1);
            // The difference of the unit chords is the normal of the plane that bisects the two
            // edges, and that plane holds the seam. Chords (1, 0, 0) and (0, 1, 0) give the normal
            // (1, -1, 0), which is the plane x = y through the crossing of the axes. The vertex
            // point picks the arc whose middle lies nearer to it.
            auto arc = round_cut_by_plane(round0->center, round0->axis, round0->radius, *axes, u0 - u1, x, z,
                                          vertex.point);
            if (!arc) return vertex_unsupported(vertex.key, "its rounds do not meet along one curve");
            joint_curve = std::move(*arc);
        }
    }
    VertexTreatment treatment;
    // Point 0 is on the shared face and point 1 on the unselected edge; the joint and both rail
    // tables below refer to them by these indices.
    treatment.points = {x, z};
    treatment.edge_cuts = {{ring[2].edge, z}};
    const std::size_t joint = treatment.add_joint(0, 1, std::move(joint_curve));
    const std::size_t joints[] = {joint};
    std::array<std::size_t, 2> rails0{}, rails1{};
    // Each blend has point 1 on its outer side and point 0 on the other. Both use the same joint,
    // and chain_joints marks it reversed for a blend whose side 0 holds point 1: *a = 0 gives {1,
    // 0}, so that blend walks the joint backwards.
    rails0[*a] = 1;
    rails0[1 - *a] = 0;
    rails1[*c] = 1;
    rails1[1 - *c] = 0;
    if (auto closed = close_blend_end(treatment, e0, vertex_is_edge_end(network, v, e0), rails0, joints); !closed) {
        return pass(closed);
    }
    if (auto closed = close_blend_end(treatment, e1, vertex_is_edge_end(network, v, e1), rails1, joints); !closed) {
        return pass(closed);
    }
    return treatment;
}

// The rail points of blend k among the corners c0, c1, c2 (corner k on face k).
BlendResult<std::array<std::size_t, 2>> corner_rail_points(const BlendNetwork& network,
                                                           const std::array<RingEntry, 3>& ring, std::size_t k) {
    const std::size_t e = ring[k].edge_number;
    // Blend k lies between face k - 1 and face k, so its rails end at the corners with those
    // numbers. For k = 0, adding 2 instead of subtracting 1 gives corner 2 without the unsigned
    // index running below zero.
    const std::size_t before = (k + 2) % 3;
    const auto side_before = side_of_face_on_edge(network, e, ring[before].face);
    if (!side_before) return pass(side_before);
    const auto side_own = side_of_face_on_edge(network, e, ring[k].face);
    if (!side_own) return pass(side_own);
    std::array<std::size_t, 2> rails{};
    rails[*side_before] = before;
    rails[*side_own] = k;
    return rails;
}

// Joins three blends. It first finds one corner on each face, where the rails of the two blends
// beside that face cross. Three rounds of equal radius then end in arcs around a spherical patch,
// while three crease bevels run on to a common point and need no patch. Other mixtures are
// refused.
BlendResult<VertexTreatment> trihedral(const Model& model, const BlendNetwork& network, std::size_t v,
                                       std::span<const EdgeSection> sections, double amount) {
    const double tolerance = kBlendTolerance * amount;
    const NetworkVertex& vertex = network.vertices[v];
    const auto ring = ring_from(vertex, 0);
    for (const RingEntry& entry : ring) {
        if (!entry.selected) return inconsistent_surgery(kOffSelected);
    }
    const std::array<const EdgeSection*, 3> s{&section_of(sections, ring[0].edge_number),
                                              &section_of(sections, ring[1].edge_number),
                                              &section_of(sections, ring[2].edge_number)};
    if (s[0]->convex != s[1]->convex || s[1]->convex != s[2]->convex) {
        return vertex_unsupported(vertex.key, "convex and concave blends meet here");
    }
    VertexTreatment treatment;
    for (std::size_t k = 0; k < 3; ++k) {
        // Face k lies between the edges of entries k and k + 1, so corner k is where the rails of
        // these two blends cross on it. Pushing the corners in order makes a point's index equal
        // to the number of its face, which corner_rail_points relies on.
        const std::size_t next = (k + 1) % 3;
        const auto own = side_of_face_on_edge(network, ring[k].edge_number, ring[k].face);
        if (!own) return pass(own);
        const Line* r0 = s[k]->rails[*own].get_if<Line>();
        if (r0 == nullptr) return vertex_unsupported(vertex.key, "only straight rails meet at a corner");
        const auto other = side_of_face_on_edge(network, ring[next].edge_number, ring[k].face);
        if (!other) return pass(other);
        const Line* r1 = s[next]->rails[*other].get_if<Line>();
        if (r1 == nullptr) return vertex_unsupported(vertex.key, "only straight rails meet at a corner");
        const auto corner =
            lines_meeting_point(r0->axis.origin, r0->axis.direction, r1->axis.origin, r1->axis.direction, tolerance);
        if (!corner) return vertex_unsupported(vertex.key, "two rails on one face do not meet");
        treatment.points.push_back(*corner);
    }
    const auto all = [&](auto test) { return test(*s[0]) && test(*s[1]) && test(*s[2]); };
    if (all([](const EdgeSection& x) { return x.shape.is<SectionShape::CreaseRound>(); })) {
        const auto* round0 = s[0]->shape.get_if<SectionShape::CreaseRound>();
        const double r = round0->radius;
        for (std::size_t k = 1; k < 3; ++k) {
            // The radii are compared relative to the first one, since a single sphere of radius r
            // has to touch all three rounds.
            if (!(std::fabs(s[k]->shape.get_if<SectionShape::CreaseRound>()->radius - r) <= 1e-9 * r)) {
                return vertex_unsupported(vertex.key, "rounds of different radius meet here");
            }
        }
        // The ball's centre lies one radius from each face, against the face normal for a convex
        // corner and along it for a concave one. For the face z = 0 with normal (0, 0, 1) and r =
        // 2, the centre lies on z = -2 when convex and on z = 2 when concave.
        const double sign = s[0]->convex ? 1.0 : -1.0;
        std::array<Vector, 3> normals;
        std::array<double, 3> offsets{};
        for (std::size_t k = 0; k < 3; ++k) {
            const FaceAttr* face = model.faces().get(ring[k].face);
            if (face == nullptr) fault("face should be in the model");
            // One sample gives the normal of the whole face only because the face is a plane; the
            // next loop refuses other surfaces before the normals are used.
            normals[k] = Face{&model, ring[k].face, false}.normal_at(0, 0);
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const Plane* plane = model.faces().get(ring[k].face)->surface.get_if<Plane>();
            if (plane == nullptr) return vertex_unsupported(vertex.key, kNotPlanar);
            offsets[k] = normals[k].dot(plane->frame.origin.to_vector()) - sign * r;
        }
        const auto ball = intersect_three_planes(normals, offsets);
        if (!ball) return vertex_unsupported(vertex.key, "its three faces do not meet at one point");
        for (std::size_t k = 0; k < 3; ++k) {
            // Going back from the centre to a face by one radius gives the point where the ball
            // touches it. That must be the corner found from the rails, or the arcs and the sphere
            // would not share their end points.
            if (!((*ball + normals[k] * (sign * r)).distance_to(treatment.points[k]) <= tolerance)) {
                return vertex_unsupported(vertex.key, "its rounds do not meet on one ball");
            }
        }
        std::array<std::size_t, 3> arcs{};
        for (std::size_t k = 0; k < 3; ++k) {
            const auto* round = s[k]->shape.get_if<SectionShape::CreaseRound>();
            if (round == nullptr) fault("matched as a cylinder above");
            const std::size_t before = (k + 2) % 3;
            // The cut is square to the round's own axis and passes through the ball's centre, so
            // it is a circle of radius r, along which the round passes into the sphere.
            auto arc = round_cut_by_plane(round->center, round->axis, r, *ball, round->axis, treatment.points[before],
                                          treatment.points[k], vertex.point);
            if (!arc) return vertex_unsupported(vertex.key, "a round does not end on the ball");
            // The arcs run 2 to 0, 0 to 1 and 1 to 2, so together they close a ring through the
            // three corners. The patch below is chained from corner 0 back to corner 0.
            arcs[k] = treatment.add_joint(before, k, std::move(*arc));
            const auto rails = corner_rail_points(network, ring, k);
            if (!rails) return pass(rails);
            const std::size_t joints[] = {arcs[k]};
            auto closed =
                close_blend_end(treatment, ring[k].edge_number, vertex_is_edge_end(network, v, ring[k].edge_number),
                                *rails, joints);
            if (!closed) return pass(closed);
        }
        // The corners lie from the centre along the signed normals, so w points towards the middle
        // of the patch. Taking -w as the frame's x direction and a perpendicular as its z keeps
        // both of these axes away from that middle.
        const Vector w = (normals[0] + normals[1] + normals[2]) * sign;
        const auto frame = Frame::try_from_xz(*ball, -w, perpendicular_unit(w));
        if (!frame) return vertex_unsupported(vertex.key, "its three faces do not meet at one point");
        if (auto patch = treatment.add_patch(Sphere{*frame, r}, 0, arcs); !patch) return pass(patch);
        return treatment;
    }
    if (all([](const EdgeSection& x) { return x.shape.is<SectionShape::CreaseBevel>(); })) {
        std::array<Vector, 3> normals;
        std::array<double, 3> offsets{};
        for (std::size_t k = 0; k < 3; ++k) {
            // Each bevel is written as the plane n · p = n · o, with its frame's z direction as n
            // and the frame's origin as o. The three equations together give the point common to
            // the bevels.
            const Frame& frame = s[k]->shape.get_if<SectionShape::CreaseBevel>()->frame;
            normals[k] = frame.z_dir;
            offsets[k] = frame.z_dir.dot(frame.origin.to_vector());
        }
        const auto apex = intersect_three_planes(normals, offsets);
        if (!apex) return vertex_unsupported(vertex.key, "its three bevels do not meet at one point");
        // The apex takes index 3, after the three corners, and the joints below name it by that
        // number.
        treatment.points.push_back(*apex);
        std::array<std::size_t, 3> lines{};
        for (std::size_t k = 0; k < 3; ++k) {
            // A corner lying on the apex would make a joint of no length, so the bevels must keep
            // at least the tolerance between the two.
            if (!(treatment.points[k].distance_to(*apex) > tolerance)) {
                return no_fit_at_vertex(vertex.key, "its bevels meet at a face corner");
            }
            lines[k] = treatment.add_joint(k, 3, straight_joint_curve(treatment.points[k], *apex));
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const auto rails = corner_rail_points(network, ring, k);
            if (!rails) return pass(rails);
            const std::size_t joints[] = {lines[(k + 2) % 3], lines[k]};
            auto closed =
                close_blend_end(treatment, ring[k].edge_number, vertex_is_edge_end(network, v, ring[k].edge_number),
                                *rails, joints);
            if (!closed) return pass(closed);
        }
        return treatment;
    }
    return vertex_unsupported(vertex.key, "these three blends have no common corner");
}

// Cuts the vertex off with a flat triangle. It marks a point at distance `a` along each of the
// three edges, joins them by a straight line across each face, and fills the triangle with a
// planar patch.
BlendResult<VertexTreatment> corner_cut(const Model& model, const NetworkVertex& vertex, double a) {
    const auto ring = ring_from(vertex, 0);
    VertexTreatment treatment;
    for (std::size_t k = 0; k < 3; ++k) {
        const FaceAttr* face = model.faces().get(ring[k].face);
        if (face == nullptr) fault("face key should be in map");
        if (!face->surface.is<Plane>()) return vertex_unsupported(vertex.key, kNotPlanar);
        const auto straight = straight_edge_from_vertex(model, vertex, ring[k].edge);
        if (!straight) return pass(straight);
        const Point p = vertex.point + straight->direction * a;
        const double t = (p - vertex.point).dot(straight->direction);
        const double margin = kBlendTolerance * a;
        // The cut has to leave a piece of the edge: with a = 2, an edge of length 2 is refused,
        // since t must stay below the length by the margin. The test is written so that a NaN
        // fails too.
        if (!(t > margin && t < straight->length - margin)) {
            return no_fit_at_vertex(vertex.key, "a rail runs off the edge beside it");
        }
        treatment.edge_cuts.push_back({ring[k].edge, p});
        treatment.points.push_back(p);
    }
    std::array<std::size_t, 3> lines{};
    for (std::size_t k = 0; k < 3; ++k) {
        Dart dart;
        const auto ends = loop_direction(model, ring[k], k, (k + 1) % 3, dart);
        if (!ends) return pass(ends);
        const auto [from, to] = *ends;
        lines[k] = treatment.joints.size();
        // The joint is built here rather than by add_joint because it carries the face it crosses
        // and the dart found there, which add_joint leaves empty. `from` and `to` follow the
        // face's loop, so a line may run against the order of the points; chain_joints allows for
        // that when the patch is closed.
        treatment.joints.push_back(Joint{straight_joint_curve(treatment.points[from], treatment.points[to]), from, to,
                                         std::pair{ring[k].face, dart}});
    }
    const Point& p0 = treatment.points[0];
    // Of unit length, so that a small cut does not fall below the frame's own
    // (absolute) length floor.
    const Vector x = (treatment.points[1] - p0) / (treatment.points[1] - p0).length();
    const Vector y = (treatment.points[2] - p0) / (treatment.points[2] - p0).length();
    // The plane's normal follows the order of the three points, so reordering them could turn the
    // patch over. Three points in one line give a cross product of zero, which sets no direction
    // for the frame.
    const auto frame = Frame::try_from_xz(p0, x, x.cross(y));
    if (!frame) return vertex_unsupported(vertex.key, "its three faces do not meet at one point");
    if (auto patch = treatment.add_patch(Plane{*frame}, 0, lines); !patch) return pass(patch);
    return treatment;
}

}  // namespace

// Adds the joint that carries a blend's end across the entry's face and returns its index. Both
// points must already be in the treatment, points[0] on the entry's edge and points[1] on the next
// one. Nothing is added when it fails.
BlendResult<std::size_t> plan_run_out(VertexTreatment& treatment, const Model& model, const RingEntry& entry,
                                      std::array<std::size_t, 2> points, const EdgeSection& section,
                                      const Frame& plane, const Point& vertex_point) {
    Dart dart;
    const auto ends = loop_direction(model, entry, points[0], points[1], dart);
    if (!ends) return pass(ends);
    const auto [from, to] = *ends;
    // The key is used only to name the vertex in errors; a vertex without one is reported under
    // the null key.
    const VertexKey vertex = model.vertex_key_of_cell(model.topology().cell_representative(entry.dart, Dim::Zero))
                                 .value_or(VertexKey::null());
    TrimmedCurve curve;
    // A round leaves an arc of a circle or an ellipse on the plane, and a bevel leaves a straight
    // line. Revolved and swept blends are turned away rather than approximated.
    if (const auto* round = section.shape.get_if<SectionShape::CreaseRound>()) {
        auto arc = round_cut_by_plane(round->center, round->axis, round->radius, plane.origin, plane.z_dir,
                                      treatment.points[from], treatment.points[to], vertex_point);
        if (!arc) return vertex_unsupported(vertex, "its round does not cut the face it runs out on");
        curve = std::move(*arc);
    } else if (section.shape.is<SectionShape::Revolved>() || section.shape.is<SectionShape::Swept>()) {
        return vertex_unsupported(vertex, "its blend has no closed-form run-out");
    } else {
        curve = straight_joint_curve(treatment.points[from], treatment.points[to]);
    }
    treatment.joints.push_back(Joint{std::move(curve), from, to, std::pair{entry.face, dart}});
    return treatment.joints.size() - 1;
}

// Checks the ring and sends the vertex to the treatment that fits it. The treatments below read
// ring positions 0 to 2 without testing them, so the size checks have to come first.
BlendResult<VertexTreatment> treat_blend_vertex(const Model& model, const BlendNetwork& network, std::size_t v,
                                                std::span<const EdgeSection> sections, std::uint64_t kind,
                                                double amount) {
    const NetworkVertex& vertex = network.vertices[checked_index(network.vertices.size(), v)];
    if (vertex.corner_cut) {
        if (kind != kChamferKind) return std::unexpected(BlendError(BlendError::VertexBoundsSolid{vertex.key}));
        if (vertex.ring.size() != 3) return vertex_unsupported(vertex.key, "only a corner where three faces meet is cut");
        return corner_cut(model, vertex, amount);
    }
    if (vertex.ring.size() != 3) {
        return vertex_unsupported(vertex.key, "only vertices where three faces meet are blended");
    }
    std::size_t selected = 0, first = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (!vertex.ring[i].selected) continue;
        // `first` is the ring position of the first selected entry; run_out needs it to turn the
        // ring around its blend.
        if (selected == 0) first = i;
        ++selected;
    }
    switch (selected) {
        case 0: return inconsistent_surgery("a network vertex has no selected edge");
        case 1: return run_out(model, network, v, sections, first);
        case 2: return join_or_mitre(model, network, v, sections, amount);
        default: return trihedral(model, network, v, sections, amount);
    }
}

// The unit tangent that leads from the vertex into the edge. The derivative is multiplied by the
// interval's length with its sign, so it follows the direction in which the interval is run, even
// when it goes down; at the far end the result is turned round. An edge without ends is read at
// its start.
Vector edge_tangent_from_vertex(const BlendNetwork& network, std::size_t vertex, std::size_t edge) {
    const NetworkEdge& e = network.edges[checked_index(network.edges.size(), edge)];
    const TrimmedCurve& c = e.curve;
    const double d = c.interval.end - c.interval.start;
    if (e.has_ends && e.start != vertex) {
        const Vector g = c.curve.derivative(c.interval.end, 1) * d;
        return -g / g.length();
    }
    const Vector g = c.curve.derivative(c.interval.start, 1) * d;
    return g / g.length();
}

// The unit vector from the vertex towards the edge's other end. Its ends must lie apart, since a
// chord of no length has no direction.
Vector edge_chord_from_vertex(const BlendNetwork& network, std::size_t vertex, std::size_t edge) {
    const NetworkEdge& e = network.edges[checked_index(network.edges.size(), edge)];
    const TrimmedCurve& c = e.curve;
    const Vector chord = c.curve.point_at(c.interval.end) - c.curve.point_at(c.interval.start);
    const Vector u = chord / chord.length();
    return e.has_ends && e.start != vertex ? -u : u;
}

// Finds where a curve crosses the plane through v with normal n by Newton's method, starting at
// the curve's point nearest to v so that it tends to settle on the crossing by the vertex. n
// should be of unit length, because h is compared with a distance. On a line one correction is
// enough: h = -3 with l = 1 moves t forward by 3.
std::optional<Point> curve_plane_crossing(const Curve& curve, const Point& v, const Vector& n) {
    const Point nearest = curve.closest_point(v);
    double t = curve.parameter_of(nearest);
    // Within 1e-10 of the curve's distance from v (a blend's rail lies about
    // its amount away), but not below what the coordinates can resolve.
    const double reach = nearest.distance_to(v);
    // The second term takes over far from the origin. With v 1000 away and a reach of 0.001, the
    // first term is 1e-13 and the second about 3.6e-12; rounding in the coordinates could keep h
    // above the smaller one for good.
    const double tolerance = std::max(kCrossingTolerance * reach,
                                      16 * std::numeric_limits<double>::epsilon() * (v.to_vector().length() + reach));
    for (std::size_t step = 0; step <= kMaxCrossingSteps; ++step) {
        const Point p = curve.point_at(t);
        const double h = (p - v).dot(n);
        if (std::fabs(h) <= tolerance) return p;
        if (step == kMaxCrossingSteps) break;
        const double l = curve.derivative(t, 1).dot(n);
        // A curve running along the plane hardly changes h, and dividing by so small a rate would
        // throw t far away. A NaN rate stops here as well.
        if (!(std::fabs(l) > 1e-9)) return std::nullopt;
        t = t - h / l;
    }
    return std::nullopt;
}

// The points keep the order of the section's rails, so the caller can pick them by the same side
// index.
BlendResult<std::array<Point, 2>> rails_cross_end_plane(const NetworkVertex& vertex, const EdgeSection& section,
                                                        const Vector& t) {
    const auto p0 = curve_plane_crossing(section.rails[0], vertex.point, t);
    const auto p1 = curve_plane_crossing(section.rails[1], vertex.point, t);
    if (!p0 || !p1) return vertex_unsupported(vertex.key, "a rail does not reach the section at its end");
    return std::array<Point, 2>{*p0, *p1};
}

// Draws the blend's cross-section from b to c, where b must be the rail point on the given face,
// since the centre is found from that face's normal. Sections that are not round give a straight
// line.
BlendResult<TrimmedCurve> section_curve_at_vertex(const Model& model, const NetworkVertex& vertex,
                                                  const EdgeSection& section, FaceKey face, const Point& b,
                                                  const Point& c) {
    double radius = 0.0;
    if (const auto* round = section.shape.get_if<SectionShape::CreaseRound>()) {
        radius = round->radius;
    } else if (const auto* revolved = section.shape.get_if<SectionShape::Revolved>(); revolved && revolved->chamfer == 0) {
        radius = revolved->amount;
    } else if (const auto* swept = section.shape.get_if<SectionShape::Swept>(); swept && swept->chamfer == 0) {
        radius = swept->amount;
    } else {
        return straight_joint_curve(b, c);
    }
    const FaceAttr* record = model.faces().get(face);
    if (record == nullptr) fault("face should be in the model");
    const auto uv = record->surface.parameters_of(b);
    if (!uv) return vertex_unsupported(vertex.key, "a face around it cannot be located");
    const Vector n = Face{&model, face, false}.normal_at(uv->x, uv->y);
    const double rho = section.convex ? radius : -radius;
    // The centre lies one radius from b, against the face normal for a convex blend and along it
    // for a concave one. With b on z = 0, normal (0, 0, 1) and radius 2, it lies at z = -2 or z =
    // 2. The next test makes sure that c is as far from it, or the arc would miss c.
    const Point k = b - n * rho;
    if (!(std::fabs((c - k).length() - radius) <= kBlendTolerance * radius)) {
        return vertex_unsupported(vertex.key, kNoOneSection);
    }
    // Of unit length, so that a small radius does not fall below the frame's
    // own (absolute) length floor.
    const Vector kb = (b - k) / (b - k).length(), kc = (c - k) / (c - k).length();
    // Taking kb × kc as the circle's normal makes the turn from b to c go forward by less than
    // half a circle, so the arc is the short one between them.
    const auto frame = Frame::try_from_xz(k, kb, kb.cross(kc));
    if (!frame) return vertex_unsupported(vertex.key, kNoOneSection);
    const Curve circle = Circle{*frame, radius};
    const double p = circle.parameter_of(b), q = circle.parameter_of(c);
    const double sweep = b.distance_squared_to(c) <= 1e-18 ? kFullTurn : wrap_angle(q - p);
    return TrimmedCurve{circle, {p, p + sweep}};
}

BlendResult<void> check_point_inside_edge(const Model& model, const NetworkVertex& vertex, EdgeKey edge,
                                          const Point& point) {
    const EdgeAttr* record = model.edges().get(edge);
    if (record == nullptr || !model.topology().contains(record->dart)) fault("edge should be in the model");
    const TrimmedCurve c = model.edge_trimmed_curve(edge, record->dart);
    // On the edge within √1e-9 of its length, and inside it by as much: the
    // same at any size.
    const double length = c.length();
    if (!(c.curve.closest_point(point).distance_to(point) <= kBlendTolerance * length)) {
        return vertex_unsupported(vertex.key, "a rail does not meet the edge beside it");
    }
    const double t0 = c.interval.start, t1 = c.interval.end;
    const double m = t0 + (t1 - t0) / 2;
    // A circle's or ellipse's parameter repeats every full turn, so the one found may lie a turn
    // away from the edge's interval. It is moved to the copy nearest the middle: for the interval
    // 5.5 to 7.5 a value of 0.5 becomes about 6.78, a fraction of 0.64 along the edge.
    double t = c.curve.parameter_of(point);
    if (c.curve.is<Circle>() || c.curve.is<Ellipse>()) t += kFullTurn * std::round((m - t) / kFullTurn);
    // As a fraction, the position reads the same for an interval that runs down as for one that
    // runs up. An empty interval gives 0 and is refused by the test below.
    const double f = t1 == t0 ? 0.0 : (t - t0) / (t1 - t0);
    const double g = kBlendTolerance;
    if (!(f > g && f < 1.0 - g)) return no_fit_at_vertex(vertex.key, "a rail runs off the edge beside it");
    return {};
}

// Solves q[k] · x = d[k] for the three planes by Cramer's rule. The normals (1, 0, 0), (0, 1, 0)
// and (0, 0, 1) with d = {1, 2, 3} have determinant 1 and meet at (1, 2, 3). The normals need not
// be of unit length as long as each d is scaled with its own.
std::optional<Point> intersect_three_planes(const std::array<Vector, 3>& q, const std::array<double, 3>& d) {
    const double det = q[0].dot(q[1].cross(q[2]));
    if (det == 0.0 || !std::isfinite(det)) return std::nullopt;
    const Vector x = (q[1].cross(q[2]) * d[0] + q[2].cross(q[0]) * d[1] + q[0].cross(q[1]) * d[2]) / det;
    // Planes all but parallel put the point beyond the doubles.
    if (!std::isfinite(x.x) || !std::isfinite(x.y) || !std::isfinite(x.z)) return std::nullopt;
    return to_point(x);
}

// Removes from a coordinate axis its part along w, which must not be zero. The y axis is taken
// once w leans strongly towards x, so the remainder is at least about 0.43 long before it is
// scaled: w = (2, 0, 0) gives (0, 1, 0), where the x axis would have left nothing.
Vector perpendicular_unit(const Vector& w) {
    const Vector u = w / w.length();
    const Vector aux = std::fabs(u.x) < 0.9 ? Vector{1, 0, 0} : Vector{0, 1, 0};
    const Vector p = aux - u * aux.dot(u);
    return p / p.length();
}

}  // namespace tolm
