/*
 * Tests whether doubles can hold a shape's sizes at its place, and words the refusal. The
 * whole-shape test runs the single-size test on each size and then the measure test, while the
 * chain test feeds it side lengths. A failed test returns a record that to_string tells apart by
 * its fields alone: a name with a distance, a name without one, or no name.
 */
#include "tolm/geometry/dim3/carried_size.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "tolm/text/number.h"

namespace tolm {

std::string UncarriedShapeSize::to_string(const std::string& word, const char* measure) const {
    if (!name.empty() && distance > 0.0) {
        return word + " " + name + " " + text::plain(value) + " is below 2^-24 of its distance " +
               text::plain(distance) + " from the origin: doubles cannot carry it there";
    }
    if (!name.empty()) {
        return word + " " + name + " " + text::plain(value) + " is subnormal: doubles cannot carry it to their precision";
    }
    return word + " " + measure + " is " + (value > 0.0 ? "above the largest" : "below the smallest normal") +
           " double: doubles cannot carry it";
}

double placement_distance(const Point& p) { return std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}); }

std::optional<UncarriedShapeSize> uncarried_placed_size(std::string name, double value, double distance) {
    // No size at all is each builder's own to refuse (coincident points).
    if (value == 0.0) return std::nullopt;
    // The zero distance makes to_string choose the subnormal wording.
    if (value < std::numeric_limits<double>::min()) return UncarriedShapeSize{std::move(name), value, 0.0};
    // An infinite distance would otherwise refuse every finite size.
    if (std::isfinite(distance) && value < distance * kFinestPlacedFraction) {
        return UncarriedShapeSize{std::move(name), value, distance};
    }
    return std::nullopt;
}

std::optional<UncarriedShapeSize> uncarried_chain_side(std::span<const Point> corners, bool closed) {
    if (corners.size() < 2) return std::nullopt;
    double nearest = std::numeric_limits<double>::infinity();
    for (const Point& p : corners) nearest = std::min(nearest, placement_distance(p));
    // Four corners give sides 0 to 3 when closed, side 3 running from corner 3 back to corner 0,
    // and sides 0 to 2 when open.
    const std::size_t sides = closed ? corners.size() : corners.size() - 1;
    for (std::size_t k = 0; k < sides; ++k) {
        const double length = corners[k].distance_to(corners[(k + 1) % corners.size()]);
        if (auto lost = uncarried_placed_size("side " + std::to_string(k) + " length", length, nearest)) return lost;
    }
    return std::nullopt;
}

std::optional<UncarriedShapeSize> uncarried_measure(std::initializer_list<ShapeSize> sizes, double factor) {
    constexpr double kSmallest = std::numeric_limits<double>::min();
    double log_measure = std::log2(factor);
    for (const ShapeSize& size : sizes) {
        // The logarithm of zero is minus infinity, which would be reported as a measure that is
        // too small.
        if (size.value == 0.0) return std::nullopt;
        if (size.power != 0) log_measure += size.power * std::log2(size.value);
    }
    // value carries the side that is missed: +1 above, -1 below.
    if (log_measure < std::log2(kSmallest)) return UncarriedShapeSize{"", -1.0, 0.0};
    // The logarithm of the largest double rounds to 1024, so equality counts as above. A size of
    // 1e200 squared gives about 1329 and is refused without overflowing.
    if (log_measure >= std::log2(std::numeric_limits<double>::max())) return UncarriedShapeSize{"", 1.0, 0.0};
    return std::nullopt;
}

std::optional<UncarriedShapeSize> uncarried_shape_size(std::initializer_list<ShapeSize> sizes, double factor, double distance) {
    // Every subnormal first, whatever the distance.
    for (const ShapeSize& size : sizes) {
        // With sizes 1 and 5e-324 at distance 1e15, the second is reported although the first
        // fails too.
        if (size.value != 0.0 && size.value < std::numeric_limits<double>::min()) {
            return UncarriedShapeSize{size.name, size.value, 0.0};
        }
    }
    for (const ShapeSize& size : sizes) {
        if (auto lost = uncarried_placed_size(size.name, size.value, distance)) return lost;
    }
    return uncarried_measure(sizes, factor);
}

}  // namespace tolm
