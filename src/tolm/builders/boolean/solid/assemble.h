// The last stage of a solid boolean: the kept face pieces paired along their
// spans, the operand solids, their shells and the discarded pieces removed,
// the pairs sewn, the pieces grouped into closed shells, the one outer shell
// found by its signed volume and every void checked to lie inside it, the
// result solid registered, validated and optionally healed, and the split
// plans brought up to date. It edits the model inside the driver's open
// transaction and never commits or rolls back.
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "tolm/builders/boolean/errors.h"
#include "tolm/builders/boolean/operand.h"
#include "tolm/builders/boolean/settings.h"
#include "tolm/builders/boolean/solid/arrangement.h"
#include "tolm/builders/boolean/solid/classifier.h"
#include "tolm/builders/boolean/solid/selection.h"
#include "tolm/builders/boolean/split_plan.h"
#include "tolm/model/keys.h"

namespace tolm {

class Model;
struct BooleanContext;

struct AssembledResult {
    SplitPlan target_plan;
    std::vector<SplitPlan> tool_plans;  // one copy per tool position, repeats included
    std::vector<SpanEdges> span_edges;
    std::vector<FaceKey> discarded;
    PairReport report;
    SolidKey solid = SolidKey::null();
    BooleanOp op = BooleanOp::Fuse;
};

// Deletes the operand solids with their shells, faces and whatever only those
// used: an operand that equals another contributes nothing to the result, and
// left in the model it would stand beside the result as a second solid.
std::expected<void, BooleanError> remove_operands_whole(Model& model, std::span<const OperandEntry> operands);

// The result solid made of the selection's kept pieces. `pieces` lists every
// piece of every operand with the operand face it was cut from.
std::expected<AssembledResult, BooleanError> assemble_boolean_result(Model& model, const BooleanContext& context,
                                                                     std::span<const FacePiece> pieces,
                                                                     Arrangement arrangement,
                                                                     FaceSelection selection);

}  // namespace tolm
