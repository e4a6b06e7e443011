#include "tolm/builders/boolean/contacts/line_spans.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include "tolm/base/fault.h"
#include "tolm/builders/imprint/exact_side.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/boundary.h"
#include "tolm/model/embedding.h"
#include "tolm/model/model.h"
#include "tolm/model/transaction.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/face_domain_holes.h"

namespace tolm {
namespace {

const Face planar_face_of(const Model& model, FaceKey key) {
    if (!model.faces().contains(key)) fault("face should be in the model");
    return Face{&model, key, false};
}

}  // namespace

IntersectionOptions2 crossing_options(const IntersectionOptions& o) {
    const double d = o.parameter_tolerance;
    return IntersectionOptions2{d, d, d, o.max_depth, 10 * d, o.newton_iterations};
}

TrimmedCurve2 uv_segment(Point2 from, Point2 to) {
    const Vector2 d = to - from;
    const double length = d.length();
    if (!(length > 1e-9)) return {Line2{from, {1.0, 0.0}, 0.0}, {0.0, 1.0}};
    return {Line2{from, d / length, length}, {0.0, 1.0}};
}

std::expected<std::vector<LineSpan>, BooleanError> line_spans_in_planar_face(const Model& model, FaceKey key,
                                                                             std::shared_ptr<const DomainPolygon> polygon,
                                                                             const Point& origin,
                                                                             const Vector& direction,
                                                                             const IntersectionOptions& options) {
    const Face face = planar_face_of(model, key);
    const Surface& surface = face.attr().surface;
    const auto a = surface.parameters_of(origin);
    const auto b = surface.parameters_of(origin + direction);
    // A plane's projection only fails on record data (a broken frame): an
    // error for the caller, not a broken invariant.
    if (!a) return std::unexpected(BooleanError::IntersectionFailed{IntersectionError::Nurbs{a.error()}});
    if (!b) return std::unexpected(BooleanError::IntersectionFailed{IntersectionError::Nurbs{b.error()}});
    const double g = polygon->tolerance;
    const Point2 d = *a;
    const Vector2 e = *b - *a;
    const double e_len = e.length();
    std::vector<LineSpan> spans;
    // The chord tolerance is a (u, v) length and e a motion per unit of s:
    // the line runs along the normal when its motion across the whole domain
    // stays within the tolerance. (Against e alone, a face larger than 1e4
    // would refuse every unit direction, its tolerance being 1e-4 of its size.)
    const double diagonal = (polygon->domain.max - polygon->domain.min).length();
    const double reach = std::isfinite(diagonal) ? std::max(1.0, diagonal) : 1.0;
    if (!(e_len * reach > g)) return spans;
    const double inf = std::numeric_limits<double>::infinity();
    double w = inf, v = -inf;
    if (!polygon->surface_box) {
        bool any = false;
        for (const auto& line : polygon->polylines)
            for (const Point2& p : line) {
                const double s = (p - d).dot(e) / (e_len * e_len);
                w = std::min(w, s);
                v = std::max(v, s);
                any = true;
            }
        if (!any) return spans;
    } else {
        w = -inf;
        v = inf;
        const Point2 lo = polygon->domain.min, hi = polygon->domain.max;
        const double los[2] = {lo.x, lo.y}, his[2] = {hi.x, hi.y}, ds[2] = {d.x, d.y}, es[2] = {e.x, e.y};
        for (int i = 0; i < 2; ++i) {
            if (std::abs(es[i]) <= 0x1p-52) {
                if (!(ds[i] >= los[i] && ds[i] <= his[i])) return spans;
                continue;
            }
            const double p = (los[i] - ds[i]) / es[i], q = (his[i] - ds[i]) / es[i];
            w = std::max(w, std::min(p, q));
            v = std::min(v, std::max(p, q));
        }
        if (!(v > w)) return spans;
    }
    if (!std::isfinite(w) || !std::isfinite(v)) return spans;
    const double margin = std::max({1.0, std::abs(w), std::abs(v)}) * 0x1p-46 + 2 * g / e_len;
    const double s_lo = w - margin, s_hi = v + margin;
    const TrimmedCurve2 segment = uv_segment(d + s_lo * e, d + s_hi * e);
    std::vector<double> fractions;
    if (auto crossed = uv_boundary_crossings(*polygon, segment, crossing_options(options), fractions);
        !crossed)
        return std::unexpected(BooleanError::TrimIntersectionFailed{crossed.error()});
    std::vector<double> values;
    for (double f : fractions)
        if (f >= 0.0 && f <= 1.0) values.push_back(s_lo + f * (s_hi - s_lo));
    std::sort(values.begin(), values.end());
    // The crossings are exact: two within the linear tolerance are one (a
    // corner that both its sides report). The polygon's chord tolerance is
    // far coarser, and merging at it would lose the short stretches a line
    // cuts near a face's rim or across its corner.
    const double merge = std::max(options.distance_tolerance, 0.0);
    std::vector<double> kept;
    for (double s : values)
        if (kept.empty() || std::abs(s - kept.back()) > merge) kept.push_back(s);
    const Vector2 across{-e.y / e_len, e.x / e_len};
    for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
        const double mid = (kept[k] + kept[k + 1]) / 2;
        const Point2 at = d + mid * e;
        bool inside = uv_point_is_inside(*polygon, at);
        const double near = 2.0 * g + 1e-9 * (1.0 + std::max(std::fabs(at.x), std::fabs(at.y)));
        if (uv_boundary_distance(*polygon, at, near) <= near && classify_uv_point_off_boundary(*polygon, at)) {
            auto exact = uv_point_inside_by_rays(*polygon, at, across, crossing_options(options));
            if (!exact) return std::unexpected(BooleanError::TrimIntersectionFailed{exact.error()});
            if (*exact) inside = **exact;
        }
        if (inside) spans.push_back({kept[k], kept[k + 1]});
    }
    return spans;
}

}  // namespace tolm
