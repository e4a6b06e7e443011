// Which entities currently stand for each vertex, edge and face an operand
// had when its boolean began: one plan per operand, built as the identity,
// refined after every imprinting step and handed back with the result.
#pragma once

#include <cstddef>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "tolm/model/keys.h"

namespace tolm {

struct BooleanOperand;

struct SplitPlan {
    absl::flat_hash_map<VertexKey, std::vector<VertexKey>> vertices;
    absl::flat_hash_map<EdgeKey, std::vector<EdgeKey>> edges;
    absl::flat_hash_map<FaceKey, std::vector<FaceKey>> faces;

    friend bool operator==(const SplitPlan&, const SplitPlan&) = default;

    static SplitPlan new_() { return {}; }
    SplitPlan clone() const { return *this; }
    // n − 1 copies, then the plan itself; nothing for n = 0.
    static std::vector<SplitPlan> repeated(SplitPlan plan, std::size_t n);
    // Each piece of every edge and face list replaced, in place, by the fresh
    // plan's list for it; pieces the fresh plan does not hold stay.
    void refine(const SplitPlan& fresh);
};

using EdgeSplits = absl::flat_hash_map<EdgeKey, std::vector<EdgeKey>>;
using FaceSplits = absl::flat_hash_map<FaceKey, std::vector<FaceKey>>;

// Every key of the operand to its splits' list, or to itself; keys of the
// splits that the operand does not list are ignored.
SplitPlan build_split_plan(const BooleanOperand& operand, const EdgeSplits& edge_splits,
                           const FaceSplits& face_splits);

}  // namespace tolm
