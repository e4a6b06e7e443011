// The operands whose bounds a face piece's box meets, found through a tree of
// those bounds: a piece of a plate cut by many pins is classified against the
// few pins near it instead of testing every pin's box. The classes
// themselves are classifier.h's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tolm/builders/boolean/contacts/face_boxes.h"

namespace tolm {

class OperandBoundsIndex {
public:
    // Over the operands' bounds by position; an operand of no bounds meets
    // every box.
    explicit OperandBoundsIndex(std::span<const std::optional<PaddedBox>> bounds);

    // The positions whose bounds meet the box, or that have none, ascending
    // in `out`; every position where no box is given.
    void meeting(const std::optional<PaddedBox>& box, std::vector<std::uint64_t>& out) const;

    std::size_t size() const { return count_; }

private:
    // A node holds the union of its operands' boxes; a leaf lists the run
    // [begin, end) of `order_`, a branch its two children.
    struct Node {
        PaddedBox box;
        std::uint32_t begin = 0, end = 0;
        std::uint32_t left = kLeaf, right = kLeaf;
    };
    static constexpr std::uint32_t kLeaf = static_cast<std::uint32_t>(-1);

    std::uint32_t build(std::uint32_t begin, std::uint32_t end);

    std::size_t count_ = 0;
    std::vector<std::uint64_t> order_;  // the bounded positions, leaf by leaf
    std::vector<PaddedBox> boxes_;      // their boxes, in the same order
    std::vector<Node> nodes_;           // the root first
    std::vector<std::uint64_t> unbounded_;
};

}  // namespace tolm
