/*
 * Joins spans that share events into connected parts by union-find, boxes each part from points
 * sampled on its curves, then erases the spans of small parts. All joining comes before boxing,
 * because a box is filed under its part's final root.
 */
#include "tolm/builders/boolean/graph/small_loops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

namespace tolm {

namespace {

std::uint64_t loop_root(std::vector<std::uint64_t>& parent, std::uint64_t i) {
    while (parent[i] != i) {
        // Pointing i at its grandparent shortens later lookups and leaves every root as it was.
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

struct LoopBox {
    Point lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::infinity()};
    Point hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity()};
    bool along_edge = false;

    void add(const Point& p) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    // NaN (a point that is not finite) is never within the extent.
    double diagonal() const { return std::sqrt(lo.distance_squared_to(hi)); }
};

}  // namespace

void drop_small_loops(IntersectionGraph& graph, double extent) {
    // The negated test also turns away a NaN extent.
    if (graph.spans.empty() || !(extent > 0.0)) return;
    const std::uint64_t n = graph.events.size();
    std::vector<std::uint64_t> parent(n);
    std::iota(parent.begin(), parent.end(), std::uint64_t{0});
    for (const IntersectionSpan& s : graph.spans) {
        // Nothing is erased before the last step, so an event index out of range leaves the graph
        // unchanged.
        if (s.start >= n || s.end >= n) return;
        parent[loop_root(parent, s.start)] = loop_root(parent, s.end);
    }
    std::vector<LoopBox> boxes(n);
    for (const IntersectionSpan& s : graph.spans) {
        LoopBox& box = boxes[loop_root(parent, s.start)];
        if (s.origin == 2) box.along_edge = true;
        const double t0 = s.curve.interval.start, t1 = s.curve.interval.end;
        // Samples both ends and the quarter points: an interval from 2 to 6 gives 2, 3, 4, 5, 6.
        for (int k = 0; k <= 4; ++k) box.add(s.curve.curve.point_at(t0 + 0.25 * k * (t1 - t0)));
    }
    const auto small = [&](const IntersectionSpan& s) {
        const LoopBox& box = boxes[loop_root(parent, s.start)];
        return !box.along_edge && box.diagonal() <= extent;
    };
    // Kept spans hold their order but close up, so earlier indices into the list may shift.
    graph.spans.erase(std::remove_if(graph.spans.begin(), graph.spans.end(), small), graph.spans.end());
}

}  // namespace tolm
