// A tree over the broad-phase boxes of one operand's classified faces, for
// the probes' passes over them (classifier.cpp): a probe point or a probe ray
// reaches the few faces whose boxes it comes near instead of every face of a
// plate cut by hundreds of pins. The faces reached are tested as the plain
// scan tests them, in the faces' order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tolm/builders/boolean/contacts/face_boxes.h"
#include "tolm/geometry/dim3/point.h"

namespace tolm {

class ProbeFaceTree {
public:
    // One box per face, each already grown by the farthest reach any test of
    // that face looks beyond its box; `boxed[i]` 0 for a face without a box,
    // which every query gives.
    static ProbeFaceTree of(std::span<const PaddedBox> boxes, std::span<const std::uint8_t> boxed);

    // The faces, ascending, whose grown boxes may hold p.
    void near_point(const Point& p, std::vector<std::uint32_t>& out) const;
    // The faces, ascending, whose grown boxes the whole line through p along
    // d may meet, on either side of p.
    void near_line(const Point& p, const Vector& d, std::vector<std::uint32_t>& out) const;

private:
    struct Node {
        PaddedBox box;
        // A leaf holds order_[first, first + count); an inner node (count 0)
        // its two children.
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::uint32_t left = 0;
        std::uint32_t right = 0;
    };
    std::uint32_t build(std::span<const PaddedBox> boxes, std::size_t begin, std::size_t end);
    template <class Meets>
    void collect(Meets meets, std::vector<std::uint32_t>& out) const;

    std::vector<Node> nodes_;
    std::vector<std::uint32_t> order_;
    std::vector<PaddedBox> boxes_;  // by face
    std::vector<std::uint32_t> unboxed_;
};

}  // namespace tolm
