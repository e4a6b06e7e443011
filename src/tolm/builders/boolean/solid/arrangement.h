// The arrangement of a boolean's operands: every pair whose grown boxes may
// touch is intersected, checked and imprinted in a fixed order, each
// operand's split plan refined after every pair and the edges that realise
// every canonical span of every pair kept up to date. It edits the model
// inside the driver's open transaction and never commits or rolls back.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "tolm/builders/boolean/errors.h"
#include "tolm/builders/boolean/graph/pair_intersection.h"
#include "tolm/builders/boolean/operand.h"
#include "tolm/builders/boolean/settings.h"
#include "tolm/builders/boolean/split_plan.h"
#include "tolm/model/keys.h"

namespace tolm {

class Model;

// One operand as a driver hands it over: a solid, or a face for the face
// booleans.
struct OperandRef {
    OperandId id;
    EntityKey entity;
};

// The edges that realise one canonical span of one pair's graph on each of
// the pair's operands, in order along the span.
struct SpanEdges {
    OperandId first_operand;
    OperandId second_operand;
    std::vector<EdgeKey> first_side;
    std::vector<EdgeKey> second_side;
    IntersectionSpanId span = 0;
};

struct Arrangement {
    std::vector<SplitPlan> split_plans;  // one per operand, in operand order
    std::vector<SpanEdges> span_edges;   // pairs in processing order, spans ascending
    PairReport report;                   // every processed pair's lists and counters
};

struct KeptExtents;

// The operand with its current pieces: a solid rebuilt from the model, a face
// operand as the union of its plan's pieces. With `kept`, brought up to date
// by the caller, a piece's keys come from it where it holds them.
// With `walked`, the loops a solid's walk reads are entered there
// (build_boolean_operand).
std::expected<BooleanOperand, BooleanError> current_operand(const Model& model, const EntityKey& entity,
                                                            const SplitPlan& plan, KeptExtents* kept = nullptr,
                                                            FaceLoops* walked = nullptr);

// Whether a pair's result may hang on the order of an operand's lists, when
// the lists of the operands not walk-ordered are out of walk order: only the
// vertex and edge pairs run in list order, and of those only the ones whose
// finder reported something (`finds`, PairWork::listed_order_finds) leave a
// mark. Two of one kind that name different entities of such an operand may
// have been tried in another order than the walk's.
bool hangs_on_list_order(std::span<const ContactKind> finds, bool first_walk_ordered, bool second_walk_ordered);

// Spans realised on both sides whose face pcurves follow their curves within
// the coarse budget, face curve loops closed at every event that is neither
// flagged nor met by a span along an operand edge, and every coincident region
// bounded.
std::expected<void, BooleanError> check_pair_graph(const Model& model, const PairGraph& graph,
                                                   const BooleanTolerances& tolerances);

std::expected<Arrangement, BooleanError> arrange_operands(Model& model, std::span<const OperandRef> operands,
                                                          const BooleanSettings& pair_settings,
                                                          const BooleanTolerances& tolerances);

}  // namespace tolm
