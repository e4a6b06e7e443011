// Sampling a (u, v) segment onto its surface and refining the interpolating
// cubic until its midpoints lie on the surface within the file's tolerance.
#include "tolm/exchange/step/export/slanted_seams.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace tolm {
namespace {

// Samples of the first fit and of the last one tried: a seam crosses at most
// a period or two of a torus or a cylinder, and a cubic's error falls with
// the fourth power of the spacing, so 4096 samples reach 1e-7 on a tube 1e4
// across while the first fit is enough for most seams.
constexpr std::size_t kFirstSeamSamples = 8;
constexpr std::size_t kLastSeamSamples = 4096;

Point2 along(Point2 a, Point2 b, double t) { return Point2{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

bool finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

std::optional<NurbsCurve> slanted_seam_curve(const Surface& surface, Point2 a, Point2 b, double tolerance) {
    if (!(tolerance > 0.0)) return std::nullopt;
    for (std::size_t n = kFirstSeamSamples; n <= kLastSeamSamples; n *= 2) {
        std::vector<Point> points;
        std::vector<double> parameters;
        points.reserve(n + 1);
        parameters.reserve(n + 1);
        for (std::size_t i = 0; i <= n; ++i) {
            // The last parameter is exactly 1, whatever i / n rounds to.
            const double t = i == n ? 1.0 : static_cast<double>(i) / static_cast<double>(n);
            const Point2 uv = along(a, b, t);
            const Point p = surface.point_at(uv.x, uv.y);
            if (!finite(p)) return std::nullopt;
            points.push_back(p);
            parameters.push_back(t);
        }
        auto curve = NurbsCurve::interpolate(points, parameters);
        if (!curve) return std::nullopt;
        bool within = true;
        for (std::size_t i = 0; i < n && within; ++i) {
            const double t = (static_cast<double>(i) + 0.5) / static_cast<double>(n);
            const Point2 uv = along(a, b, t);
            within = curve->point_at(t).distance_to(surface.point_at(uv.x, uv.y)) <= tolerance;
        }
        if (within) return std::move(*curve);
    }
    return std::nullopt;
}

}  // namespace tolm
