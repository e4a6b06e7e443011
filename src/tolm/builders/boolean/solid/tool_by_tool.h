// The solid boolean taken one tool at a time. Arranging every operand at once
// is the quick way, but it imprints each pair on faces that already carry the
// sections of earlier pairs, and a pair that fails there may pass on its own:
// the fuse (or cut, or common part) of the target with the first tool, then of
// that result with the next, is the same solid.
#pragma once

#include <expected>
#include <optional>
#include <span>

#include "tolm/builders/boolean/errors.h"
#include "tolm/builders/boolean/settings.h"
#include "tolm/model/keys.h"

namespace tolm {

class Model;

// Whether a boolean of several tools that failed with `error` may succeed one
// tool at a time: not when the error is the answer (an empty or disconnected
// result) or the operands' own fault (not closed, shared faces, not registered).
bool may_succeed_tool_by_tool(const BooleanError& error);

// Whether the tools hold two or more solids besides the target: with fewer,
// one tool at a time is the same call again.
bool has_several_distinct_tools(SolidKey target, std::span<const SolidKey> tools);

// How the steps one tool at a time ended when they gave no solid: with the
// answer itself (an empty result, or the last tool leaving several solids),
// or with a step that failed, which says nothing of the whole.
struct ToolByToolRefusal {
    std::optional<BooleanError> answer;
};

// The boolean of the target with each distinct tool in turn, each step
// committed in `model`. A step that fails (a fuse of tools that only a later
// tool joins, a cut whose pieces a later tool takes away, an imprint that the
// next result makes easy) is tried again once after the others.
// A result whose display mesh does not bear its boundary out is no answer.
// On success the model holds the result solid under the returned key; on
// failure it holds the steps that succeeded, and the caller drops it.
std::expected<SolidKey, ToolByToolRefusal> boolean_solids_tool_by_tool(Model& model, SolidKey target,
                                                                       std::span<const SolidKey> tools, BooleanOp op,
                                                                       const BooleanSettings& settings);

}  // namespace tolm
