/*
 * Answers which operands a box may touch without testing each one. The constructor sorts positions
 * into bounded and unbounded, and build arranges the bounded ones into a binary tree of united
 * boxes. A query walks down from the root, drops a whole subtree once its box misses, and tests
 * single boxes only in the leaves it reaches. Queries change nothing in the index.
 */
#include "tolm/builders/boolean/solid/operand_bounds.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "tolm/base/fault.h"

namespace tolm {

namespace {

// A run of this many operands or fewer is tested box by box.
constexpr std::uint32_t kOperandLeafSize = 8;

double bounds_centre(const PaddedBox& box, int axis) {
    switch (axis) {
        case 0: return 0.5 * (box.min.x + box.max.x);
        case 1: return 0.5 * (box.min.y + box.max.y);
        default: return 0.5 * (box.min.z + box.max.z);
    }
}

}  // namespace

// Node indices and run bounds are 32-bit, and the largest value is kLeaf, so the count must stay
// below it.
OperandBoundsIndex::OperandBoundsIndex(std::span<const std::optional<PaddedBox>> bounds) : count_(bounds.size()) {
    if (bounds.size() >= std::numeric_limits<std::uint32_t>::max()) fault("too many operands for their bounds' tree");
    for (std::uint64_t j = 0; j < bounds.size(); ++j) {
        if (bounds[j]) {
            order_.push_back(j);
            boxes_.push_back(*bounds[j]);
        } else {
            unbounded_.push_back(j);
        }
    }
    if (!order_.empty()) build(0, static_cast<std::uint32_t>(order_.size()));
}

// Permutes order_ and boxes_ within [begin, end) only, so each child's operands end up contiguous.
// The run must not be empty, since its first box seeds the union.
std::uint32_t OperandBoundsIndex::build(std::uint32_t begin, std::uint32_t end) {
    const auto at = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back();
    PaddedBox box = boxes_[begin];
    for (std::uint32_t k = begin + 1; k < end; ++k) box = box.united(boxes_[k]);
    nodes_[at].box = box;
    nodes_[at].begin = begin;
    nodes_[at].end = end;
    if (end - begin <= kOperandLeafSize) return at;
    // Split on the longest axis at the median of the centres. Which operand
    // goes to which side decides only the order of the search, never what
    // it finds, so ties need no rule.
    const double extent[3] = {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
    const int axis = static_cast<int>(std::max_element(extent, extent + 3) - extent);
    std::vector<std::uint32_t> run(end - begin);
    std::iota(run.begin(), run.end(), begin);
    // Nine operands give middle 4, hence leaves of 4 and 5. A run is split only above the leaf
    // size, so neither half is empty, even when all centres coincide.
    const std::uint32_t middle = (end - begin) / 2;
    std::nth_element(run.begin(), run.begin() + middle, run.end(), [&](std::uint32_t a, std::uint32_t b) {
        return bounds_centre(boxes_[a], axis) < bounds_centre(boxes_[b], axis);
    });
    // Gathered into copies first, as writing in place would overwrite entries still to be read.
    std::vector<std::uint64_t> order(run.size());
    std::vector<PaddedBox> boxes(run.size());
    for (std::size_t k = 0; k < run.size(); ++k) {
        order[k] = order_[run[k]];
        boxes[k] = boxes_[run[k]];
    }
    std::copy(order.begin(), order.end(), order_.begin() + begin);
    std::copy(boxes.begin(), boxes.end(), boxes_.begin() + begin);
    const std::uint32_t left = build(begin, begin + middle);
    const std::uint32_t right = build(begin + middle, end);
    // Reached by index again because the recursive calls grow nodes_ and may move its elements.
    nodes_[at].left = left;
    nodes_[at].right = right;
    return at;
}

void OperandBoundsIndex::meeting(const std::optional<PaddedBox>& box, std::vector<std::uint64_t>& out) const {
    out.clear();
    if (!box) {
        out.resize(count_);
        std::iota(out.begin(), out.end(), std::uint64_t{0});
        return;
    }
    out.insert(out.end(), unbounded_.begin(), unbounded_.end());
    // With no bounded operand there is no root to start from.
    if (!nodes_.empty()) {
        std::vector<std::uint32_t> stack{0};
        while (!stack.empty()) {
            const Node& node = nodes_[stack.back()];
            stack.pop_back();
            if (!box->meets(node.box)) continue;
            if (node.left == kLeaf) {
                for (std::uint32_t k = node.begin; k < node.end; ++k)
                    if (box->meets(boxes_[k])) out.push_back(order_[k]);
                continue;
            }
            stack.push_back(node.right);
            stack.push_back(node.left);
        }
    }
    // Tree order is not position order. No duplicates arise, as each position is either unbounded
    // or in exactly one leaf.
    std::sort(out.begin(), out.end());
}

}  // namespace tolm
