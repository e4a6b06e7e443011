// Vertex treatments of a solid blend: how the blends ending at one network
// vertex are closed off and the faces around it cut back. The record and its
// building blocks are in treatment_blocks.cpp; the dispatch with the run-out,
// the smooth join, the mitre, the trihedral corner and the corner cut in
// treatments.cpp. Everything here only reads the model.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tolm/builders/blend/errors.h"
#include "tolm/builders/blend/network.h"
#include "tolm/builders/blend/sections.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/geometry/dim3/trimmed_curve.h"

namespace tolm {

class Model;

// A new curve between two of the treatment's points. A curve across an
// existing face carries that face and its dart at the vertex the cut is made
// from; curves between new faces carry none.
struct Joint {
    TrimmedCurve curve;  // runs from `from` to `to`
    std::size_t from = 0;
    std::size_t to = 0;
    std::optional<std::pair<FaceKey, Dart>> face;
};

struct ChainStep {
    std::size_t joint = 0;
    bool reversed = false;  // run from the joint's `to` to its `from`

    friend bool operator==(const ChainStep&, const ChainStep&) = default;
};

// How the blend of one network edge is closed at this vertex: a chain of
// joints from its side 0 rail point to its side 1 rail point.
struct BlendEnd {
    std::vector<ChainStep> chain;
    std::size_t edge = 0;
    bool at_end = false;
    std::array<std::size_t, 2> rail_points{};
};

// A new face filling the corner, bounded by a closed chain.
struct Patch {
    Surface surface;
    std::vector<ChainStep> boundary;
};

struct EdgeCut {
    EdgeKey edge = EdgeKey::null();
    Point point;
};

struct VertexTreatment {
    std::vector<Point> points;
    std::vector<Joint> joints;
    std::vector<BlendEnd> blend_ends;
    std::vector<Patch> patches;
    std::vector<EdgeCut> edge_cuts;

    std::size_t add_joint(std::size_t from, std::size_t to, TrimmedCurve curve);
    BlendResult<void> add_patch(Surface surface, std::size_t start, std::span<const std::size_t> joints);
};

// --- Building blocks (treatment_blocks.cpp). ---

BlendResult<std::vector<ChainStep>> chain_joints(std::span<const Joint> joints, std::size_t start, std::size_t target,
                                                 std::span<const std::size_t> given);
BlendResult<void> close_blend_end(VertexTreatment& treatment, std::size_t edge, bool at_end,
                                  std::array<std::size_t, 2> rail_points, std::span<const std::size_t> joints);
BlendResult<std::size_t> side_of_face_on_edge(const BlendNetwork& network, std::size_t edge, FaceKey face);
bool vertex_is_edge_end(const BlendNetwork& network, std::size_t vertex, std::size_t edge);

// The unit direction of a straight edge away from the vertex and its length.
struct StraightEdge {
    Vector direction;
    double length;
};
BlendResult<StraightEdge> straight_edge_from_vertex(const Model& model, const NetworkVertex& vertex, EdgeKey edge);
BlendResult<Point> meet_rail_with_edge(const Model& model, const BlendNetwork& network,
                                       std::span<const EdgeSection> sections, const NetworkVertex& vertex,
                                       std::size_t blend_edge, std::size_t side, EdgeKey neighbour);
BlendResult<Frame> planar_face_at_vertex(const Model& model, const NetworkVertex& vertex, FaceKey face);

// Where two lines meet within `tolerance`: the middle of their closest points.
std::optional<Point> lines_meeting_point(const Point& p1, const Vector& d1, const Point& p2, const Vector& d2,
                                         double tolerance = kBlendTolerance);
// The arc from p1 to p2 along which a round of radius r about the axis
// (a0, d) meets the plane through o square to n, on the side of `reference`.
std::optional<TrimmedCurve> round_cut_by_plane(const Point& a0, const Vector& d, double r, const Point& o,
                                               const Vector& n, const Point& p1, const Point& p2,
                                               const Point& reference);
// The Line from a to b over [0, 1].
TrimmedCurve straight_joint_curve(const Point& a, const Point& b);

// --- Treatments (treatments.cpp). ---

BlendResult<VertexTreatment> treat_blend_vertex(const Model& model, const BlendNetwork& network, std::size_t vertex,
                                                std::span<const EdgeSection> sections, std::uint64_t kind,
                                                double amount);
BlendResult<std::size_t> plan_run_out(VertexTreatment& treatment, const Model& model, const RingEntry& entry,
                                      std::array<std::size_t, 2> points, const EdgeSection& section,
                                      const Frame& plane, const Point& vertex_point);

Vector edge_tangent_from_vertex(const BlendNetwork& network, std::size_t vertex, std::size_t edge);
Vector edge_chord_from_vertex(const BlendNetwork& network, std::size_t vertex, std::size_t edge);
BlendResult<std::array<Point, 2>> rails_cross_end_plane(const NetworkVertex& vertex, const EdgeSection& section,
                                                        const Vector& t);
std::optional<Point> curve_plane_crossing(const Curve& curve, const Point& v, const Vector& n);
BlendResult<TrimmedCurve> section_curve_at_vertex(const Model& model, const NetworkVertex& vertex,
                                                  const EdgeSection& section, FaceKey face, const Point& b,
                                                  const Point& c);
BlendResult<void> check_point_inside_edge(const Model& model, const NetworkVertex& vertex, EdgeKey edge,
                                          const Point& p);

std::optional<Point> intersect_three_planes(const std::array<Vector, 3>& q, const std::array<double, 3>& d);
Vector perpendicular_unit(const Vector& w);

}  // namespace tolm
