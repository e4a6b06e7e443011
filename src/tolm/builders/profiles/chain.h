// The join of one edge at the open end of a profile, shared by the append of
// one edge (operations.cpp) and the chaining of many (from_edges.cpp): which
// dart of the edge meets the profile's end, the alpha1 sews and the vertex
// merges. The chaining carries the ends from one join to the next instead of
// walking the profile again.
#pragma once

#include <optional>
#include <span>

#include "tolm/builders/profiles/operations.h"
#include "tolm/model/model.h"

namespace tolm {

// Squared distances at or below this count as one point (a length of 1e-9).
inline constexpr double kSameChainPointSquared = 1e-18;

// Why the ring of a closed chain of line edges, its corners in chain order,
// bounds no region, if it does not: no area, or, on one plane, sides that
// cross (ring.h). A ring off one plane is no polygon; its sides are not
// compared. In operations.cpp.
std::optional<ProfileBuildError> closed_ring_defect(std::span<const Point> ring);

// The two ends of an open profile: the profile's own dart with the point and
// vertex there, and the free dart at its far end with its point and vertex.
struct ChainEnds {
    Dart start_dart;
    Point start_point;
    VertexKey start_vertex;
    Dart end_dart;
    Point end_point;
    VertexKey end_vertex;
};

// An edge to join: its record's dart a and b = alpha0(a), the points and
// vertices there.
struct ChainEdge {
    EdgeKey key;
    Dart a, b;
    Point start, end;
    VertexKey start_vertex, end_vertex;
    bool line = false;  // a line edge: a closed chain of lines alone is a polygon to test
};

struct ChainJoin {
    Dart join;     // the edge's dart that meets the profile's end
    Dart far;      // its alpha0 partner
    bool closes;   // the far end meets the profile's start
};

// The edge's own direction when its start meets the profile's end, else the
// other way when its end does; NonContiguousEdge otherwise. The curve is never
// changed: only the choice of darts orients the edge.
inline ProfileBuildResult<ChainJoin> orient_join(const ChainEnds& ends, const ChainEdge& edge) {
    ChainJoin join{};
    Point far_point;
    if (ends.end_point.distance_squared_to(edge.start) <= kSameChainPointSquared) {
        join = {edge.a, edge.b, false};
        far_point = edge.end;
    } else if (ends.end_point.distance_squared_to(edge.end) <= kSameChainPointSquared) {
        join = {edge.b, edge.a, false};
        far_point = edge.start;
    } else {
        return std::unexpected(ProfileBuildError::NonContiguousEdge{ends.end_point, edge.start});
    }
    join.closes = far_point.distance_squared_to(ends.start_point) <= kSameChainPointSquared;
    return join;
}

// Sews the join (and the closing dart, when the edge closes the profile) under
// alpha1 and merges the edge's vertices into the profile's, whose vertices
// survive. Afterwards `ends` describes the longer profile.
inline ProfileBuildResult<void> sew_join(Model& model, ChainEnds& ends, const ChainEdge& edge, const ChainJoin& join) {
    const bool join_is_a = join.join == edge.a;
    const VertexKey join_vertex = join_is_a ? edge.start_vertex : edge.end_vertex;
    const VertexKey far_vertex = join_is_a ? edge.end_vertex : edge.start_vertex;
    if (auto sewn = model.sew(Dim::One, ends.end_dart, join.join); !sewn) {
        return std::unexpected(ProfileBuildError::from_edit_error(sewn.error()));
    }
    // An edge that already shares the vertex has nothing to merge.
    if (join_vertex != ends.end_vertex) model.merge_vertices(ends.end_vertex, join_vertex);
    if (join.closes) {
        if (auto sewn = model.sew(Dim::One, join.far, ends.start_dart); !sewn) {
            return std::unexpected(ProfileBuildError::from_edit_error(sewn.error()));
        }
        if (far_vertex != ends.start_vertex) model.merge_vertices(ends.start_vertex, far_vertex);
    }
    ends.end_dart = join.far;
    ends.end_point = join_is_a ? edge.end : edge.start;
    ends.end_vertex = far_vertex;
    return {};
}

}  // namespace tolm
