// Signed area, the even-odd test and the orientation of (u, v) rings.
#include "tolm/tessellate/rings.h"

#include <algorithm>

namespace tolm {

double ring_signed_area(std::span<const Point2> ring) {
    const std::size_t n = ring.size();
    if (n < 3) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point2 a = ring[i];
        const Point2 b = ring[i + 1 == n ? 0 : i + 1];
        // Each term is twice the signed area of the triangle from the origin to this edge. The
        // unit square taken counter-clockwise gives 0 + 1 + 1 + 0 = 2, halved below to 1.
        sum += a.x * b.y - b.x * a.y;
    }
    return 0.5 * sum;
}

bool ring_contains(std::span<const Point2> ring, Point2 p) {
    const std::size_t n = ring.size();
    bool inside = false;
    for (std::size_t i = 0; i < n; ++i) {
        // An edge level with the ray has both ends on one side, so the test stops before dividing
        // by zero.
        if (edge_crosses_ray(ring[i], ring[i + 1 == n ? 0 : i + 1], p)) inside = !inside;
    }
    return inside;
}

Ring oriented_ring(std::span<const Point2> points, bool counter_clockwise) {
    Ring ring(points.begin(), points.end());
    const bool positive = ring.size() >= 3 && ring_signed_area(ring) > 0.0;
    // A ring of zero area counts as not positive, so it is reversed only when counter-clockwise is
    // asked for.
    if (positive != counter_clockwise) std::reverse(ring.begin(), ring.end());
    return ring;
}

}  // namespace tolm
