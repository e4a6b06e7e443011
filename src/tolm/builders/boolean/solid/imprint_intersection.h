// Imprinting one operand pair's intersection on both operands: their edges
// split at the graph's events, their faces cut along the face curves (each
// new edge split again where the curve passes from one canonical span into
// the next), the edges that realise every canonical span on each side, and
// fresh split plans of both operands. It runs inside the caller's open
// transaction and leaves partial edits to the caller's rollback on failure.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "tolm/builders/boolean/errors.h"
#include "tolm/builders/boolean/graph/pair_intersection.h"
#include "tolm/builders/boolean/split_plan.h"
#include "tolm/model/keys.h"

namespace tolm {

class ChordLayouts;
class Model;

// Per canonical span: the first operand's edges and the second's, each in
// order along the span.
using SpanEdgeMap = absl::flat_hash_map<IntersectionSpanId, std::pair<std::vector<EdgeKey>, std::vector<EdgeKey>>>;

// Per canonical span, the (fraction along the span, edge) entries of each side
// as they were recorded.
using RawSpanEdges = absl::flat_hash_map<IntersectionSpanId,
                                         std::pair<std::vector<std::pair<double, EdgeKey>>,
                                                   std::vector<std::pair<double, EdgeKey>>>>;

struct ImprintOutcome {
    PairGraph graph;
    PairReport report;
    SpanEdgeMap span_edges;
    SplitPlan first_plan;
    SplitPlan second_plan;
    EntityKey first_operand;
    EntityKey second_operand;
};

// The operand rebuilt and dropped: an operand that names no live entity is a
// stale split plan; any other failure of the rebuild is returned as it is.
std::expected<void, BooleanError> check_operand_current(const Model& model, const EntityKey& operand);

// Each list by fraction (ties by edge key, version first), repeated edges
// dropped, fractions dropped.
SpanEdgeMap sort_span_edge_lists(RawSpanEdges raw);

// Whether the span only touches a face of one operand from one side, so that
// no face is cut along it: a span along one operand's edge inside the other's
// face with both faces at the edge on one side of it, or a span inside a face
// of each along which the faces touch without crossing (a cylinder lying on a
// block). Its imprints are left out, and its ends close no loop.
// `line_length`, when given, is the length of the line the span is a piece
// of, which sets how far across it the faces are compared.
bool touches_from_one_side(const Model& model, const IntersectionSpan& span, double tol,
                           std::optional<double> line_length = std::nullopt);

// For each span of the graph, whether it touches from one side, save that a
// face curve both of whose ends would otherwise close no loop is taken to
// cross: a cylinder dipping a little into a block's top meets the block's
// sides in arcs that end on the two close lines it cuts the top along, and
// those lines part the faces however shallow the dip. Only face curves are
// judged; the other entries are left empty. Only `closed` operands (solids)
// are held to closed loops: a sheet's curves may end on its boundary. Pieces
// of one such line, split where a seam crosses it, are judged together. A
// crossing face curve that only cuts a sliver narrower than the probe
// clearance off its face along one of the face's edges, and meets nothing
// but touching spans at its ends, is taken to touch as well; `sliver`, when
// given, marks those spans (they close no loop of touching spans).
std::vector<std::optional<bool>> one_sided_spans(const Model& model, const PairGraph& graph, double tol,
                                                 bool closed, std::vector<bool>* sliver = nullptr);

std::expected<ImprintOutcome, BooleanError> imprint_intersection(Model& model, PairIntersection pair);

// The same edits, with plans that hold only the edges and faces the pair
// split or cut, each with its pieces: what refining a stored plan needs. The
// span edges and the report are those imprint_intersection gives.
// With `layouts`, the faces' layouts imprint_face keeps from one pair to the
// next (chord_layouts.h).
std::expected<ImprintOutcome, BooleanError> imprint_intersection_changes(Model& model, PairIntersection pair,
                                                                         ChordLayouts* layouts = nullptr);

}  // namespace tolm
