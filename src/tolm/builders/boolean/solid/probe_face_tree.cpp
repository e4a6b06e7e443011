// ProbeFaceTree: boxes split at the median of their centres along the longest
// side of their union, a few faces a leaf.
#include "tolm/builders/boolean/solid/probe_face_tree.h"

#include <algorithm>
#include <cmath>

namespace tolm {

namespace {

constexpr std::size_t kLeafFaces = 4;

// Room a query leaves round each box beyond the reaches already in it: far
// more than the rounding of a ray's hit or of the tests' own box bounds, so
// that a face the tree passes over is one every plain test passes over.
constexpr double kRoom = 1e-9;

double largest_magnitude(const PaddedBox& b) {
    return std::max({std::fabs(b.min.x), std::fabs(b.min.y), std::fabs(b.min.z), std::fabs(b.max.x),
                     std::fabs(b.max.y), std::fabs(b.max.z)});
}

double room(const PaddedBox& b, const Point& p) {
    return kRoom * (1.0 + std::max({largest_magnitude(b), std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}));
}

// Whether p may lie in the box grown by its room; NaN never keeps a box out.
bool may_hold(const PaddedBox& b, const Point& p) {
    const double m = room(b, p);
    return !(p.x < b.min.x - m || p.x > b.max.x + m || p.y < b.min.y - m || p.y > b.max.y + m ||
             p.z < b.min.z - m || p.z > b.max.z + m);
}

// Whether the line p + s·d may meet the box grown by its room; NaN never
// keeps a box out.
bool may_meet(const PaddedBox& b, const Point& p, const Vector& d) {
    const double m = room(b, p);
    double lo = -INFINITY, hi = INFINITY;
    const auto axis = [&](double o, double v, double bmin, double bmax) {
        const double a = bmin - m, c = bmax + m;
        if (v == 0.0) return !(o < a || o > c);
        double s0 = (a - o) / v, s1 = (c - o) / v;
        if (s0 > s1) std::swap(s0, s1);
        lo = std::max(lo, s0);
        hi = std::min(hi, s1);
        return !(lo > hi);
    };
    return axis(p.x, d.x, b.min.x, b.max.x) && axis(p.y, d.y, b.min.y, b.max.y) && axis(p.z, d.z, b.min.z, b.max.z);
}

double centre(const PaddedBox& b, int axis) {
    const double lo = axis == 0 ? b.min.x : axis == 1 ? b.min.y : b.min.z;
    const double hi = axis == 0 ? b.max.x : axis == 1 ? b.max.y : b.max.z;
    return lo / 2 + hi / 2;
}

}  // namespace

ProbeFaceTree ProbeFaceTree::of(std::span<const PaddedBox> boxes, std::span<const std::uint8_t> boxed) {
    ProbeFaceTree tree;
    const auto finite = [](const PaddedBox& b) {
        return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.min.z) && std::isfinite(b.max.x) &&
               std::isfinite(b.max.y) && std::isfinite(b.max.z);
    };
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // A box that is not finite goes with the faces without one: the
        // unions of the nodes would pass over a NaN bound.
        if (i < boxed.size() && boxed[i] != 0 && finite(boxes[i]))
            tree.order_.push_back(static_cast<std::uint32_t>(i));
        else
            tree.unboxed_.push_back(static_cast<std::uint32_t>(i));
    }
    tree.boxes_.assign(boxes.begin(), boxes.end());
    if (!tree.order_.empty()) {
        tree.nodes_.reserve(2 * tree.order_.size() / kLeafFaces + 2);
        tree.build(boxes, 0, tree.order_.size());
    }
    return tree;
}

std::uint32_t ProbeFaceTree::build(std::span<const PaddedBox> boxes, std::size_t begin, std::size_t end) {
    const auto at = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(Node{});
    PaddedBox box = boxes[order_[begin]];
    for (std::size_t i = begin + 1; i < end; ++i) box = box.united(boxes[order_[i]]);
    nodes_[at].box = box;
    if (end - begin <= kLeafFaces) {
        nodes_[at].first = static_cast<std::uint32_t>(begin);
        nodes_[at].count = static_cast<std::uint32_t>(end - begin);
        return at;
    }
    const double sides[3] = {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
    const int axis = sides[0] >= sides[1] && sides[0] >= sides[2] ? 0 : sides[1] >= sides[2] ? 1 : 2;
    const std::size_t middle = begin + (end - begin) / 2;
    // The split decides only which faces share a node, never which a query
    // gives: ties and NaN centres may fall either way.
    std::nth_element(order_.begin() + static_cast<std::ptrdiff_t>(begin),
                     order_.begin() + static_cast<std::ptrdiff_t>(middle),
                     order_.begin() + static_cast<std::ptrdiff_t>(end), [&](std::uint32_t a, std::uint32_t b) {
                         const double ca = centre(boxes[a], axis), cb = centre(boxes[b], axis);
                         return ca < cb || (!(cb < ca) && a < b);
                     });
    const std::uint32_t left = build(boxes, begin, middle);
    const std::uint32_t right = build(boxes, middle, end);
    nodes_[at].left = left;
    nodes_[at].right = right;
    return at;
}

template <class Meets>
void ProbeFaceTree::collect(Meets meets, std::vector<std::uint32_t>& out) const {
    out.assign(unboxed_.begin(), unboxed_.end());
    if (nodes_.empty()) return;
    std::uint32_t stack[64];
    std::size_t top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& node = nodes_[stack[--top]];
        if (!meets(node.box)) continue;
        if (node.count > 0) {
            for (std::uint32_t i = node.first; i < node.first + node.count; ++i)
                if (meets(boxes_[order_[i]])) out.push_back(order_[i]);
        } else if (top + 2 <= std::size(stack)) {
            stack[top++] = node.right;
            stack[top++] = node.left;
        } else {
            // Deeper than a median split of 2^32 faces goes: never.
            out.clear();
            for (std::uint32_t i = 0; i < order_.size() + unboxed_.size(); ++i) out.push_back(i);
            return;
        }
    }
    std::sort(out.begin(), out.end());
}

void ProbeFaceTree::near_point(const Point& p, std::vector<std::uint32_t>& out) const {
    collect([&](const PaddedBox& b) { return may_hold(b, p); }, out);
}

void ProbeFaceTree::near_line(const Point& p, const Vector& d, std::vector<std::uint32_t>& out) const {
    collect([&](const PaddedBox& b) { return may_meet(b, p, d); }, out);
}

}  // namespace tolm
