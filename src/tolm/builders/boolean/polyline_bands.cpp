#include "tolm/builders/boolean/polyline_bands.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tolm/builders/faces/support.h"

namespace tolm {

namespace {

// A polyline of fewer segments is read whole: its bands would cost more
// to make than they save.
constexpr std::size_t kBandedSegments = 32;

}  // namespace

std::optional<AxisBands> AxisBands::of(std::span<const std::pair<double, double>> spans, std::size_t fewest) {
    AxisBands out;
    constexpr double inf = std::numeric_limits<double>::infinity();
    double lo = inf, hi = -inf;
    std::size_t listed = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const auto [a, b] = spans[i];
        if (!(std::isfinite(a) && std::isfinite(b))) {
            // A NaN end may hold anything as far as the caller knows.
            if (!(a > b)) out.always_.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        if (a > b) continue;
        lo = std::min(lo, a);
        hi = std::max(hi, b);
        ++listed;
    }
    if (listed < fewest || !(hi > lo)) return std::nullopt;
    const double scale = static_cast<double>(listed) / (hi - lo);
    if (!std::isfinite(scale) || !(scale > 0.0)) return std::nullopt;
    out.origin_ = lo;
    out.scale_ = scale;
    out.starts_.assign(listed + 1, 0);
    // Counted, then placed: each band's spans in ascending order.
    const auto each = [&](auto&& f) {
        for (std::size_t i = 0; i < spans.size(); ++i) {
            const auto [a, b] = spans[i];
            if (!(std::isfinite(a) && std::isfinite(b)) || a > b) continue;
            const std::size_t first = out.band_of(a), last = out.band_of(b);
            for (std::size_t j = first; j <= last; ++j) f(j, static_cast<std::uint32_t>(i));
        }
    };
    each([&](std::size_t j, std::uint32_t) { ++out.starts_[j + 1]; });
    for (std::size_t j = 1; j < out.starts_.size(); ++j) out.starts_[j] += out.starts_[j - 1];
    out.listed_.resize(out.starts_.back());
    std::vector<std::uint32_t> fill(out.starts_.begin(), out.starts_.end() - 1);
    each([&](std::size_t j, std::uint32_t i) { out.listed_[fill[j]++] = i; });
    return out;
}

std::size_t AxisBands::band_of(double t) const {
    // Monotone in t, so that a span's bands run from its low end's to its
    // high end's and hold every value between.
    const double at = (t - origin_) * scale_;
    if (!(at > 0.0)) return 0;
    const std::size_t last = starts_.size() - 2;
    return at >= static_cast<double>(last) ? last : static_cast<std::size_t>(at);
}

std::span<const std::uint32_t> AxisBands::at(double t) const {
    const std::size_t band = band_of(t);
    return std::span<const std::uint32_t>(listed_).subspan(starts_[band], starts_[band + 1] - starts_[band]);
}

std::optional<PolylineBands> PolylineBands::of(std::span<const Point2> polyline) {
    const std::size_t n = polyline.size();
    if (n < kBandedSegments) return std::nullopt;
    std::vector<std::pair<double, double>> spans(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = polyline[i].y, b = polyline[(i + 1) % n].y;
        // A segment of one v is no crossing of any ray: an empty span.
        spans[i] = a == b ? std::pair{1.0, 0.0} : std::pair{std::min(a, b), std::max(a, b)};
        if (std::isnan(a) || std::isnan(b)) spans[i] = {a, b};
    }
    auto bands = AxisBands::of(spans, kBandedSegments);
    if (!bands) return std::nullopt;
    return PolylineBands{std::move(*bands)};
}

bool PolylineBands::inside(std::span<const Point2> polyline, Point2 p) const {
    if (!std::isfinite(p.y)) return inside_polyline(polyline, p);
    // The even-odd rule's crossings, each tested as the whole polyline's
    // test tests it: only their count's parity counts, not their order.
    const std::size_t n = polyline.size();
    bool in = false;
    const auto cross = [&](std::uint32_t i) {
        const Point2 a = polyline[i];
        const Point2 b = polyline[(i + 1) % n];
        if ((p.y < a.y) != (p.y < b.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
    };
    for (std::uint32_t i : bands.always()) cross(i);
    for (std::uint32_t i : bands.at(p.y)) cross(i);
    return in;
}

}  // namespace tolm
