/*
 * Casts two opposite rays from a point and compares the parity of their boundary crossings, an odd
 * count meaning inside. An empty optional means undecided, while an error from the crossing search
 * is passed on unchanged.
 */
#include "tolm/builders/imprint/exact_side.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tolm/builders/imprint/support.h"

namespace tolm {

std::expected<std::optional<bool>, IntersectionError> uv_point_inside_by_rays(const DomainPolygon& polygon,
                                                                              Point2 point, Vector2 across,
                                                                              const IntersectionOptions2& options) {
    const UnwrappedFaceDomain& domain = polygon.domain;
    if (domain.u_period || domain.v_period) return std::optional<bool>{};
    const double across_length = across.length();
    // Written as a negation so that a NaN length is turned away along with zero.
    if (!(across_length > 0.0) || !std::isfinite(across_length)) return std::optional<bool>{};
    const Vector2 unit{across.x / across_length, across.y / across_length};
    const Point2 lo = domain.min, hi = domain.max;
    const double reach = std::max({std::fabs(point.x - lo.x), std::fabs(point.x - hi.x), std::fabs(point.y - lo.y),
                                   std::fabs(point.y - hi.y)});
    // Past the farthest corner of the box whichever way the ray runs.
    const double length = 2.0 * reach + 1.0;
    if (!std::isfinite(length)) return std::optional<bool>{};
    // Crossings are compared as fractions of the ray, so the distance is divided by its length:
    // tolerance 0.001 and length 8 give 0.0005.
    const double merge = 4.0 * options.parameter_tolerance / length;
    std::optional<bool> answer;
    for (const double sign : {1.0, -1.0}) {
        const TrimmedCurve2 ray{Line2{point, {sign * unit.x, sign * unit.y}, length}, {0.0, 1.0}};
        std::vector<double> fractions;
        if (auto crossed = uv_boundary_crossings(polygon, ray, options, fractions); !crossed)
            return std::unexpected(crossed.error());
        std::sort(fractions.begin(), fractions.end());
        std::size_t count = 0;
        double last = 0.0;
        for (double f : fractions) {
            // `last` stays at the first crossing of a cluster, so a run of close crossings can't
            // chain into one. The count test keeps a first crossing near fraction 0.
            if (count > 0 && f - last <= merge) continue;
            ++count;
            last = f;
        }
        const bool inside = count % 2 == 1;
        if (answer && *answer != inside) return std::optional<bool>{};
        answer = inside;
    }
    return answer;
}

}  // namespace tolm
