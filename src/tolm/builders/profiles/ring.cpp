// The ring tests: corners taken about a local origin and scaled by a power of
// two (exact, and no square of a coordinate near 1e300 overflows), Newell's
// vector area, and the cells that find the pairs of sides worth comparing.
#include "tolm/builders/profiles/ring.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim2/strip_span.h"

namespace tolm {
namespace {

// Lengths within this fraction of the ring's extent count as touching; areas
// within it of the extent's square as none. The sums and products here carry
// errors of a few 1e-16 of the extent, so this is well clear of them, while a
// ring as long and thin as doubles carry comfortably (a 1 by 1e9 rectangle,
// 1e-9 of its extent wide) still bounds a region.
constexpr double kRelativeTolerance = 1e-12;
// A ring counts as lying in one plane when no corner is farther from it than
// this fraction of its extent: the linear tolerance of the kernel at unit
// size. Off it by less, the sides cross in projection as they would in it.
constexpr double kFlatTolerance = 1e-9;

// The power of two at or above half of `magnitude` (2^1024 itself is beyond
// the doubles): dividing by it is exact and brings every coordinate into
// [-2, 2].
double scale_for(double magnitude) {
    if (!(magnitude > 0.0) || !std::isfinite(magnitude)) return 1.0;
    int exponent = 0;
    std::frexp(magnitude, &exponent);
    return std::ldexp(1.0, exponent - 1);
}

bool is_finite_offset(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The offsets of the points from `origin`, divided by one power of two that
// brings each coordinate into [-2, 2]. The difference is taken first, so a
// small ring far out keeps its shape; points so far apart that a difference
// overflows are halved first, which is exact at that size.
// Held inline up to a polygon of a few dozen corners: the rings a primitive's
// profile and face test are that small, and tested twice each.
using Offsets = absl::InlinedVector<Vector, 16>;

Offsets scaled_offsets(std::span<const Point> points, const Point& origin) {
    bool halve = false;
    for (const Point& p : points) halve = halve || !is_finite_offset(p - origin);
    Offsets offsets;
    offsets.reserve(points.size());
    double largest = 0.0;
    for (const Point& p : points) {
        const Vector d = halve ? p.to_vector() * 0.5 - origin.to_vector() * 0.5 : p - origin;
        largest = std::max({largest, std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
        offsets.push_back(d);
    }
    const double scale = scale_for(largest);
    for (Vector& d : offsets) d = d / scale;
    return offsets;
}

// The corners scaled and taken about corner 0.
struct ScaledRing {
    Offsets offsets;
    // The largest extent of the offsets' box along x, y or z.
    double extent = 0.0;
    // Newell's sum: twice the vector area.
    Vector twice_area;
};

ScaledRing scaled_ring(std::span<const Point> corners) {
    ScaledRing ring;
    if (corners.empty()) return ring;
    ring.offsets = scaled_offsets(corners, corners.front());
    Vector lo{0.0, 0.0, 0.0}, hi{0.0, 0.0, 0.0};
    for (const Vector& q : ring.offsets) {
        lo = Vector{std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
        hi = Vector{std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
    }
    ring.extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    for (std::size_t k = 0; k < ring.offsets.size(); ++k) {
        ring.twice_area += ring.offsets[k].cross(ring.offsets[(k + 1) % ring.offsets.size()]);
    }
    return ring;
}

bool has_area(const ScaledRing& ring) {
    return ring.twice_area.length() > 2.0 * kRelativeTolerance * ring.extent * ring.extent;
}

double cross(Point2 o, Point2 a, Point2 b) { return (a - o).cross(b - o); }

double distance_to_segment(Point2 p, Point2 a, Point2 b) {
    const Vector2 d = b - a;
    const double length_squared = d.length_squared();
    double s = length_squared > 0.0 ? (p - a).dot(d) / length_squared : 0.0;
    s = std::clamp(s, 0.0, 1.0);
    return p.distance_to(a + d * s);
}

// Whether the closed segments ab and cd cross or come within the tolerance.
bool segments_touch(Point2 a, Point2 b, Point2 c, Point2 d, double tolerance) {
    const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    return std::min({distance_to_segment(a, c, d), distance_to_segment(b, c, d), distance_to_segment(c, a, b),
                     distance_to_segment(d, a, b)}) <= tolerance;
}

using SidePair = std::pair<std::uint64_t, std::uint64_t>;

// The sides of a ring in the plane, entered into the square cells they pass
// within the tolerance of, the cells as long as the mean side: the sides
// meet few cells each and a cell holds few sides, whether the ring is a
// compact blob, a long comb or a circle of many corners. Only the cells met
// are kept: each gets a number in the order it is first met, and its sides,
// in their own order, one flat stretch of an array.
class SideCells {
public:
    SideCells(std::span<const Point2> corners, double tolerance) : corners_(corners), tolerance_(tolerance) {
        double perimeter = 0.0;
        for (std::size_t k = 0; k < corners.size(); ++k) {
            x_min_ = std::min(x_min_, corners[k].x);
            y_min_ = std::min(y_min_, corners[k].y);
            perimeter += start(k).distance_to(end(k));
        }
        // A perimeter of at least twice the extent keeps the count of cells
        // along either axis below the count of sides.
        cell_ = perimeter / static_cast<double>(corners.size());
        if (!(cell_ > 0.0)) cell_ = 1.0;
        entries_.reserve(4 * corners.size());
        for (std::size_t k = 0; k < corners.size(); ++k) enter(static_cast<std::uint32_t>(k));
        // Numbered in the order first met, by a hash of the cell (by a scan
        // of the few met so far for a small ring), then placed by counting:
        // no sort.
        absl::InlinedVector<std::uint32_t, kInlineEntries> cell_of(entries_.size());
        std::size_t cell_count = 0;
        if (entries_.size() <= kInlineEntries) {
            absl::InlinedVector<std::uint64_t, kInlineEntries> met;
            for (std::size_t e = 0; e < entries_.size(); ++e) {
                const auto at = std::find(met.begin(), met.end(), entries_[e].first);
                cell_of[e] = static_cast<std::uint32_t>(at - met.begin());
                if (at == met.end()) met.push_back(entries_[e].first);
            }
            cell_count = met.size();
        } else {
            absl::flat_hash_map<std::uint64_t, std::uint32_t> numbers;
            numbers.reserve(entries_.size());
            for (std::size_t e = 0; e < entries_.size(); ++e) {
                const auto [at, added] =
                    numbers.try_emplace(entries_[e].first, static_cast<std::uint32_t>(numbers.size()));
                cell_of[e] = at->second;
            }
            cell_count = numbers.size();
        }
        starts_.assign(cell_count + 1, 0);
        for (const std::uint32_t c : cell_of) ++starts_[c + 1];
        for (std::size_t c = 0; c + 1 < starts_.size(); ++c) starts_[c + 1] += starts_[c];
        sides_.resize(entries_.size());
        absl::InlinedVector<std::size_t, kInlineEntries> filled(starts_.begin(), starts_.end() - 1);
        for (std::size_t e = 0; e < entries_.size(); ++e) sides_[filled[cell_of[e]]++] = entries_[e].second;
    }

    // Calls `visit` with the sides of each cell met, in the order the cells
    // were first met.
    template <typename Visit>
    void for_each_cell(Visit&& visit) const {
        for (std::size_t c = 0; c + 1 < starts_.size(); ++c) {
            visit(std::span<const std::uint32_t>(sides_.data() + starts_[c], starts_[c + 1] - starts_[c]));
        }
    }

private:
    Point2 start(std::size_t k) const { return corners_[k]; }
    Point2 end(std::size_t k) const { return corners_[(k + 1) % corners_.size()]; }

    std::uint64_t index_of(double at, double origin) const {
        const double cell = std::floor((at - origin) / cell_);
        if (!(cell > 0.0)) return 0;
        return static_cast<std::uint64_t>(std::min(cell, 4e9));
    }

    // Column by column along the side, the rows its stretch in that column
    // spans, widened by the tolerance.
    void enter(std::uint32_t k) {
        const Point2 a = start(k), b = end(k);
        const std::uint64_t c0 = index_of(std::min(a.x, b.x) - tolerance_, x_min_);
        const std::uint64_t c1 = index_of(std::max(a.x, b.x) + tolerance_, x_min_);
        for (std::uint64_t column = c0; column <= c1; ++column) {
            const auto [y_lo, y_hi] = segment_y_span_in_strip(a, b, x_min_ + cell_ * static_cast<double>(column),
                                                              x_min_ + cell_ * static_cast<double>(column + 1));
            const std::uint64_t r0 = index_of(y_lo - tolerance_, y_min_);
            const std::uint64_t r1 = index_of(y_hi + tolerance_, y_min_);
            for (std::uint64_t row = r0; row <= r1; ++row) entries_.emplace_back((column << 32) | row, k);
        }
    }

    // A ring of a few dozen sides enters its cells without the heap.
    static constexpr std::size_t kInlineEntries = 64;

    std::span<const Point2> corners_;
    double tolerance_;
    double x_min_ = std::numeric_limits<double>::infinity();
    double y_min_ = std::numeric_limits<double>::infinity();
    double cell_ = 1.0;
    absl::InlinedVector<std::pair<std::uint64_t, std::uint32_t>, kInlineEntries> entries_;
    absl::InlinedVector<std::size_t, kInlineEntries> starts_;
    absl::InlinedVector<std::uint32_t, kInlineEntries> sides_;
};

}  // namespace

bool ring_encloses_no_area(std::span<const Point> corners) {
    if (corners.size() < 3) return true;
    return !has_area(scaled_ring(corners));
}

std::optional<SidePair> crossing_sides(std::span<const Point> corners, const Frame& plane) {
    const std::size_t n = corners.size();
    if (n < 3) return std::nullopt;
    absl::InlinedVector<Point2, 16> flat;
    flat.reserve(n);
    double x_min = std::numeric_limits<double>::infinity(), x_max = -x_min;
    double y_min = x_min, y_max = -x_min;
    for (const Vector& q : scaled_offsets(corners, plane.origin)) {
        const Point2 r{q.dot(plane.x_dir), q.dot(plane.y_dir)};
        flat.push_back(r);
        x_min = std::min(x_min, r.x);
        x_max = std::max(x_max, r.x);
        y_min = std::min(y_min, r.y);
        y_max = std::max(y_max, r.y);
    }
    const double tolerance = kRelativeTolerance * std::max(x_max - x_min, y_max - y_min);

    std::optional<SidePair> lowest;
    auto note = [&](std::uint64_t i, std::uint64_t j) {
        const SidePair pair{std::min(i, j), std::max(i, j)};
        if (!lowest || pair < *lowest) lowest = pair;
    };
    // Neighbours share a corner, so they always touch there; they fail when
    // the far end of one lies on the other: the ring turns back on itself.
    for (std::size_t k = 0; k < n; ++k) {
        const Point2 a = flat[k], s = flat[(k + 1) % n], b = flat[(k + 2) % n];
        if (distance_to_segment(b, a, s) <= tolerance || distance_to_segment(a, s, b) <= tolerance) {
            note(k, (k + 1) % n);
        }
    }
    const SideCells cells(flat, tolerance);
    cells.for_each_cell([&](std::span<const std::uint32_t> sides) {
        for (std::size_t i = 0; i < sides.size(); ++i) {
            for (std::size_t j = i + 1; j < sides.size(); ++j) {
                const std::uint64_t p = std::min(sides[i], sides[j]), q = std::max(sides[i], sides[j]);
                if (q == p + 1 || (p == 0 && q == n - 1)) continue;
                if (lowest && SidePair{p, q} >= *lowest) continue;
                if (segments_touch(flat[p], flat[(p + 1) % n], flat[q], flat[(q + 1) % n], tolerance)) note(p, q);
            }
        }
    });
    return lowest;
}

std::optional<Frame> flat_ring_plane(std::span<const Point> corners) {
    if (corners.size() < 3) return std::nullopt;
    const ScaledRing ring = scaled_ring(corners);
    if (!has_area(ring)) return std::nullopt;
    const Vector normal = unit_vector(ring.twice_area);
    const double tolerance = kFlatTolerance * ring.extent;
    const Vector* farthest = &ring.offsets.front();
    for (const Vector& q : ring.offsets) {
        if (!(std::fabs(q.dot(normal)) <= tolerance)) return std::nullopt;
        if (q.length_squared() > farthest->length_squared()) farthest = &q;
    }
    const Vector x = unit_vector(*farthest - normal * farthest->dot(normal));
    auto frame = Frame::try_new(corners.front(), x, normal.cross(x));
    if (!frame) return std::nullopt;
    return *frame;
}

}  // namespace tolm
