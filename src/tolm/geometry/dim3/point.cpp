/*
 * Measures and normalizes vectors whose squared length leaves the normal double range, dividing by
 * the largest coordinate before squaring, and formats coordinates as debug text.
 */
#include "tolm/geometry/dim3/point.h"

#include <cmath>
#include <limits>

#include "tolm/text/number.h"

namespace tolm {

double scaled_length(const Vector& v) {
    const double squared = v.length_squared();
    // fmax passes over NaN, so a NaN coordinate is caught by its square.
    if (std::isnan(squared)) return squared;
    const double largest = std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
    // Zero and infinity return unchanged, because dividing by them would give NaN.
    if (!(largest > 0.0) || !std::isfinite(largest)) return largest;
    const Vector scaled = v / largest;
    // For (3e200, 4e200, 0): scaled (0.75, 1, 0), root 1.25, result 5e200.
    return largest * std::sqrt(scaled.length_squared());
}

Vector unit_vector(const Vector& v) {
    const double squared = v.length_squared();
    // A subnormal square has already lost digits, so it takes the scaled path too.
    if (squared >= std::numeric_limits<double>::min() && std::isfinite(squared)) return v / std::sqrt(squared);
    const double largest = std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
    if (!(largest > 0.0) || !std::isfinite(largest)) return v / v.length();
    const Vector scaled = v / largest;
    return scaled / scaled.length();
}

std::string debug_text(const Point& p) {
    const double xyz[] = {p.x, p.y, p.z};
    return text::debug_list(xyz);
}

std::string debug_text(const Vector& v) {
    const double xyz[] = {v.x, v.y, v.z};
    return text::debug_list(xyz);
}

}  // namespace tolm
