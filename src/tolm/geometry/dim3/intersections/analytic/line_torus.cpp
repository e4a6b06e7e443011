// Lines square to a torus's axis or along it, met in closed form through the
// circles the torus leaves in the line's plane. A line in a plane tangent to
// the tube touches the torus twice: subdivided, those double roots come out
// only to about the square root of the tolerance, which sets the points that
// section curves are snapped to off their circle.
#include "tolm/geometry/dim3/intersections/analytic/line_torus.h"

#include <algorithm>
#include <cmath>

namespace tolm {
namespace {

// The parameters t where |start + t·step| = radius for a vector start and
// step in one plane: none, one where the line passes within `tolerance` of
// the circle's outside, or two.
void circle_crossings(const Vector& start, const Vector& step, double radius, double tolerance,
                      std::vector<double>& out) {
    const double speed = step.length_squared();
    const double closest = -start.dot(step) / speed;
    const double miss = (start + step * closest).length();
    if (miss > radius + tolerance) return;
    if (miss >= radius - tolerance) {
        out.push_back(closest);
        return;
    }
    const double half = std::sqrt((radius - miss) * (radius + miss) / speed);
    out.push_back(closest - half);
    out.push_back(closest + half);
}

}  // namespace

std::optional<std::vector<double>> line_torus_parameters(const Line& line, const Torus& torus, double tolerance,
                                                         double angle_tolerance) {
    const double big = torus.major_radius, small = torus.minor_radius;
    if (!std::isfinite(big) || !std::isfinite(small) || !(small > 0.0) || !(big > small + tolerance))
        return std::nullopt;
    const Vector axis = torus.frame.z_dir;
    const Vector step = line.derivative_vector();
    const double length = step.length();
    const Vector offset = line.axis.origin - torus.frame.origin;
    const double along = step.dot(axis) / length;
    const Vector across_step = step - axis * step.dot(axis);
    const double tilt = across_step.length() / length;
    if (!std::isfinite(along) || !std::isfinite(tilt) || !std::isfinite(offset.length())) return std::nullopt;
    const double reach = big + small;
    std::vector<double> out;
    if (std::fabs(along) <= angle_tolerance && std::fabs(along) * reach <= tolerance / 2.0) {
        // Square to the axis: the circles of the axis at the line's height.
        const double height = offset.dot(axis);
        if (std::fabs(height) > small + tolerance) return out;
        const Vector start = offset - axis * height;
        if (std::fabs(height) >= small - tolerance) {
            circle_crossings(start, across_step, big, tolerance, out);
        } else {
            const double half = std::sqrt((small - height) * (small + height));
            circle_crossings(start, across_step, big + half, tolerance, out);
            circle_crossings(start, across_step, big - half, tolerance, out);
        }
    } else if (tilt <= angle_tolerance && tilt * reach <= tolerance / 2.0) {
        // Along the axis: the tube's circles in the meridian plane, whose
        // centres lie one major radius out on the line's side.
        const double height = offset.dot(axis);
        const Vector out_of_axis = offset - axis * height;
        const double gap = out_of_axis.length() - big;
        const double speed = step.dot(axis);
        if (std::fabs(gap) > small + tolerance) return out;
        if (std::fabs(gap) >= small - tolerance) {
            out.push_back(-height / speed);
        } else {
            const double half = std::sqrt((small - gap) * (small + gap));
            out.push_back((-half - height) / speed);
            out.push_back((half - height) / speed);
        }
    } else {
        return std::nullopt;
    }
    std::ranges::sort(out);
    return out;
}

}  // namespace tolm
