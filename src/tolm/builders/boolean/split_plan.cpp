/*
 * Gives each key an operand lists the keys that now stand for it, and carries those lists forward
 * through later splits. build_split_plan looks the operand's own keys up in the splits; refine
 * then replaces the members of the edge and face lists, leaving the map keys and the vertex lists
 * as they are. A lookup goes one step only, so plans must be refined in the order in which the
 * splits happened.
 */
#include "tolm/builders/boolean/split_plan.h"

#include "tolm/builders/boolean/operand.h"

namespace tolm {

namespace {

template <typename K>
void refine_map(absl::flat_hash_map<K, std::vector<K>>& stored, const absl::flat_hash_map<K, std::vector<K>>& fresh) {
    for (auto& [key, list] : stored) {
        std::vector<K> refined;
        refined.reserve(list.size());
        // With a stored list {a, b} and a fresh entry a -> {c, d}, the result is {c, d, b}: order
        // is kept, c and d are not looked up again, and a piece whose fresh list is empty drops
        // out.
        for (K piece : list) {
            if (auto it = fresh.find(piece); it != fresh.end())
                refined.insert(refined.end(), it->second.begin(), it->second.end());
            else
                refined.push_back(piece);
        }
        list = std::move(refined);
    }
}

template <typename K>
absl::flat_hash_map<K, std::vector<K>> plan_map(const std::vector<K>& keys,
                                                const absl::flat_hash_map<K, std::vector<K>>* splits) {
    absl::flat_hash_map<K, std::vector<K>> map;
    map.reserve(keys.size());
    for (K key : keys) {
        if (splits) {
            if (auto it = splits->find(key); it != splits->end()) {
                map.insert_or_assign(key, it->second);
                continue;
            }
        }
        map.insert_or_assign(key, std::vector<K>{key});
    }
    return map;
}

}  // namespace

std::vector<SplitPlan> SplitPlan::repeated(SplitPlan plan, std::size_t n) {
    std::vector<SplitPlan> plans;
    if (n == 0) return plans;
    plans.reserve(n);
    // The copies come first because the last push moves the plan away; n = 3 makes two copies and
    // one move.
    for (std::size_t k = 0; k + 1 < n; ++k) plans.push_back(plan.clone());
    plans.push_back(std::move(plan));
    return plans;
}

void SplitPlan::refine(const SplitPlan& fresh) {
    refine_map(edges, fresh.edges);
    refine_map(faces, fresh.faces);
}

SplitPlan build_split_plan(const BooleanOperand& operand, const EdgeSplits& edge_splits,
                           const FaceSplits& face_splits) {
    SplitPlan plan;
    plan.vertices = plan_map<VertexKey>(operand.vertices, nullptr);
    plan.edges = plan_map(operand.edges, &edge_splits);
    plan.faces = plan_map(operand.faces, &face_splits);
    return plan;
}

}  // namespace tolm
