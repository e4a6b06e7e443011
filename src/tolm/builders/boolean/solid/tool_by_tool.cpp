#include "tolm/builders/boolean/solid/tool_by_tool.h"

#include <deque>

#include <absl/container/flat_hash_set.h>

#include "tolm/builders/boolean/solid/driver.h"
#include "tolm/measure/mesh_agreement.h"
#include "tolm/model/model.h"

namespace tolm {

bool may_succeed_tool_by_tool(const BooleanError& error) {
    using E = BooleanError;
    return !(error.is<E::EmptyResult>() || error.is<E::DisconnectedResult>() ||
             error.is<E::NotClosedOperand>() || error.is<E::NotCoplanarOperand>() ||
             error.is<E::SharedBoundaryFaces>() || error.is<E::UnregisteredOperand>() ||
             error.is<E::InvalidTolerancePolicy>() || error.is<E::Query>() || error.is<E::Edit>() ||
             error.is<E::TransactionFailed>());
}

bool has_several_distinct_tools(SolidKey target, std::span<const SolidKey> tools) {
    absl::flat_hash_set<SolidKey> listed{target};
    std::size_t distinct = 0;
    for (SolidKey tool : tools)
        if (listed.insert(tool).second && ++distinct == 2) return true;
    return false;
}

std::expected<SolidKey, ToolByToolRefusal> boolean_solids_tool_by_tool(Model& model, SolidKey target,
                                                                       std::span<const SolidKey> tools, BooleanOp op,
                                                                       const BooleanSettings& settings) {
    // A repeated tool, or the target among the tools, adds nothing to a fuse
    // or a common part; a cut by the target itself is refused before anyone
    // gets here.
    std::deque<SolidKey> pending;
    absl::flat_hash_set<SolidKey> listed{target};
    for (SolidKey tool : tools)
        if (listed.insert(tool).second) pending.push_back(tool);

    absl::flat_hash_set<SolidKey> put_back;
    SolidKey current = target;
    while (!pending.empty()) {
        const SolidKey tool = pending.front();
        pending.pop_front();
        auto step = boolean_solids(model, current, std::span<const SolidKey>(&tool, 1), op, settings);
        if (step) {
            current = step->solid;
            continue;
        }
        // Nothing is left to cut from or to share: the whole result is empty.
        if (op != BooleanOp::Fuse && step.error().is<BooleanError::EmptyResult>())
            return std::unexpected(ToolByToolRefusal{std::move(step.error())});
        // The last tool leaves several solids: that is the result's own shape.
        if (pending.empty() && step.error().is<BooleanError::DisconnectedResult>())
            return std::unexpected(ToolByToolRefusal{std::move(step.error())});
        // Each tool goes back once, behind another, so the steps stay within
        // twice the tools: the same step again would fail the same way.
        if (pending.empty() || !put_back.insert(tool).second) return std::unexpected(ToolByToolRefusal{});
        pending.push_back(tool);
    }
    // The later steps cut faces that earlier steps made, where the arrangement
    // is less sure than on the operands' own faces: their result is given
    // only when its mesh bears its boundary out.
    if (!mesh_agrees_with_boundary(model, current)) return std::unexpected(ToolByToolRefusal{});
    return current;
}

}  // namespace tolm
