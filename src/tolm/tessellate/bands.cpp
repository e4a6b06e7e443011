// Band rings: the test of a connector against the loops, the holes and their
// copies one period along, and the search for a pair of samples whose
// connectors are clear.
#include "tolm/tessellate/bands.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tolm/tessellate/triangulate.h"

namespace tolm {
namespace {

// At most this many samples of the first loop are tried as a connector's
// end, spread evenly along it: each try tests every segment, and a loop of
// thousands of samples would make the search quadratic.
constexpr std::size_t kMostCandidates = 128;
// A segment is tested in at most this many copies along the axis.
constexpr double kMostCopies = 4.0;

double along_axis(Point2 p, std::uint64_t axis) { return axis == 0 ? p.x : p.y; }

Point2 moved(Point2 p, std::uint64_t axis, double by) { return axis == 0 ? Point2{p.x + by, p.y} : Point2{p.x, p.y + by}; }

// The samples without repeats of the point before, so that no segment has
// no length.
Ring without_repeats(std::span<const Point2> points) {
    Ring kept;
    kept.reserve(points.size());
    for (const Point2& p : points) {
        if (kept.empty() || !(kept.back() == p)) kept.push_back(p);
    }
    return kept;
}

class BandObstacles {
public:
    BandObstacles(const BandLoops& band, std::span<const Ring> holes) : axis_(band.axis), period_(band.period) {
        Ring all(band.first.begin(), band.first.end());
        all.insert(all.end(), band.second.begin(), band.second.end());
        scale_ = plane_scale(all);
        auto open = [&](std::span<const Point2> chain) {
            for (std::size_t i = 0; i + 1 < chain.size(); ++i) segments_.push_back({chain[i], chain[i + 1]});
        };
        open(band.first);
        open(band.second);
        for (const Ring& hole : holes) {
            for (std::size_t i = 0; i < hole.size(); ++i) segments_.push_back({hole[i], hole[(i + 1) % hole.size()]});
        }
    }

    bool blocks(Point2 from, Point2 to) const {
        const double lo = std::min(along_axis(from, axis_), along_axis(to, axis_));
        const double hi = std::max(along_axis(from, axis_), along_axis(to, axis_));
        const double margin = 1e-9 * scale_;
        for (const auto& [a, b] : segments_) {
            const double s_lo = std::min(along_axis(a, axis_), along_axis(b, axis_));
            const double s_hi = std::max(along_axis(a, axis_), along_axis(b, axis_));
            // The copies k·period whose extent along the axis meets the connector's.
            const double k_first = std::ceil((lo - margin - s_hi) / period_);
            const double k_last = std::floor((hi + margin - s_lo) / period_);
            if (!std::isfinite(k_first) || !std::isfinite(k_last)) {
                if (bridge_crosses_edge(from, to, a, b, scale_)) return true;
                continue;
            }
            for (double k = k_first; k <= k_last && k < k_first + kMostCopies; k += 1.0) {
                const double by = k * period_;
                if (bridge_crosses_edge(from, to, moved(a, axis_, by), moved(b, axis_, by), scale_)) return true;
            }
        }
        return false;
    }

private:
    std::uint64_t axis_;
    double period_;
    double scale_ = 1.0;
    std::vector<std::pair<Point2, Point2>> segments_;
};

}  // namespace

bool band_connector_blocked(const BandLoops& band, std::span<const Ring> holes, Point2 from, Point2 to) {
    return BandObstacles(band, holes).blocks(from, to);
}

std::optional<Ring> rejoined_band(const BandLoops& band, std::span<const Ring> holes) {
    const Ring first = without_repeats(band.first), second = without_repeats(band.second);
    if (first.size() < 2 || second.size() < 2 || !(band.period > 0.0) || !std::isfinite(band.period)) {
        return std::nullopt;
    }
    const BandLoops loops{first, second, band.axis, band.period};
    const BandObstacles obstacles(loops, holes);
    if (!obstacles.blocks(first.back(), second.front()) && !obstacles.blocks(second.back(), first.front())) {
        return std::nullopt;
    }
    const std::uint64_t axis = band.axis;
    const double period = band.period;
    // The first loop runs once round, by +period or −period.
    const double turn = along_axis(first.back(), axis) >= along_axis(first.front(), axis) ? period : -period;
    // The last sample of each loop is its first one period on.
    const std::size_t m = first.size() - 1, k = second.size() - 1;

    struct Candidate {
        std::size_t i, j;
        double shift;
        double slant;
    };
    std::vector<Candidate> candidates;
    const std::size_t tried = std::min(m, kMostCandidates);
    candidates.reserve(tried);
    for (std::size_t c = 0; c < tried; ++c) {
        const std::size_t i = c * m / tried;
        // The connector leaves the first loop's sample one period on, towards
        // the sample of the second loop nearest it along the axis.
        const double target = along_axis(first[i], axis) + turn;
        std::size_t best = 0;
        double best_offset = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < k; ++j) {
            const double d = along_axis(second[j], axis) - target;
            const double offset = std::fabs(d - std::round(d / period) * period);
            if (offset < best_offset) {
                best = j;
                best_offset = offset;
            }
        }
        const double d = target - along_axis(second[best], axis);
        candidates.push_back({i, best, std::round(d / period) * period, best_offset});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.slant < b.slant; });
    for (const Candidate& c : candidates) {
        const Point2 from = moved(first[c.i], axis, turn), to = moved(second[c.j], axis, c.shift);
        if (obstacles.blocks(from, to)) continue;
        // Its copy one period back joins the second loop's end to the start.
        const Point2 back_from = moved(second[c.j], axis, c.shift - turn);
        if (obstacles.blocks(back_from, first[c.i])) continue;
        Ring ring;
        ring.reserve(first.size() + second.size());
        ring.insert(ring.end(), first.begin() + static_cast<std::ptrdiff_t>(c.i), first.end());
        for (std::size_t t = 1; t <= c.i; ++t) ring.push_back(moved(first[t], axis, turn));
        for (std::size_t t = c.j; t <= k; ++t) ring.push_back(moved(second[t], axis, c.shift));
        for (std::size_t t = 1; t <= c.j; ++t) ring.push_back(moved(second[t], axis, c.shift - turn));
        // The ring closes from the second loop's sample one period back to first[i].
        return ring;
    }
    return std::nullopt;
}

}  // namespace tolm
