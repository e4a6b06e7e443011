// The planar face Boolean: a target face and tool faces in its plane,
// arranged as the solid Booleans arrange their operands, every piece
// classified against the other operands' regions in the plane, kept or
// discarded by the selection rule, and for a fuse the kept pieces sewn along
// the spans and joined. It edits the model in place inside the caller's open
// transaction and never commits or rolls back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "tolm/builders/boolean/errors.h"
#include "tolm/builders/boolean/operand.h"
#include "tolm/builders/boolean/settings.h"
#include "tolm/builders/boolean/solid/arrangement.h"
#include "tolm/builders/boolean/solid/sewing.h"
#include "tolm/builders/boolean/split_plan.h"
#include "tolm/model/keys.h"

namespace tolm {

class Model;
class FacesAroundCells;

struct FaceBooleanOutcome {
    std::vector<FaceKey> faces;  // ascending by slot index, then version
    SplitPlan target_plan;
    std::vector<SplitPlan> tool_plans;  // one per entry of the tool index list
};

// Where each result face came from: (operand index, source face), ordered by
// operand index, then by key.
struct LineageOrder {
    bool operator()(const std::pair<std::uint64_t, FaceKey>& a, const std::pair<std::uint64_t, FaceKey>& b) const {
        if (a.first != b.first) return a.first < b.first;
        return KeyOrder{}(a.second, b.second);
    }
};
using FaceLineage = absl::flat_hash_map<FaceKey, std::set<std::pair<std::uint64_t, FaceKey>, LineageOrder>>;

// `operands`: the target first, then each distinct tool once. `tool_indices`:
// per tool as the caller received them, the operand it became. The caller has
// built the operands, checked that they share no face and lie in the target's
// plane, and derived the tolerances from them.
std::expected<FaceBooleanOutcome, BooleanError> boolean_faces(Model& model,
                                                              std::span<const FaceOperandEntry> operands,
                                                              std::span<const std::size_t> tool_indices,
                                                              BooleanOp op, const BooleanSettings& settings,
                                                              const BooleanTolerances& tolerances);

// The loose edges of both sides of one span (each bounding exactly one kept
// face, not yet consumed) paired by their ends, the pairs' edges consumed.
// SpanEdgeCountMismatch when the sides' counts differ or an edge has no
// partner; a span with no loose edge on one side bounds the result there and
// gives no pair. `around`, when given, finds each edge's faces for a caller
// that pairs many spans of a model that does not change meanwhile.
std::expected<std::vector<SewingPair>, BooleanError> pair_kept_span_edges(const Model& model,
                                                                          const SpanEdges& record,
                                                                          const absl::flat_hash_set<FaceKey>& kept,
                                                                          absl::flat_hash_set<EdgeKey>& consumed,
                                                                          double tol,
                                                                          FacesAroundCells* around = nullptr);

// One plan per operand whose faces map sends each source face to the result
// faces derived from it, in result order.
std::vector<SplitPlan> result_split_plans(const FaceLineage& lineage, std::span<const FaceKey> faces,
                                          std::size_t operand_count);

}  // namespace tolm
