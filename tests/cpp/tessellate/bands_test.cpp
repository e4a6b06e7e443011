#include "tolm/tessellate/bands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tolm/geometry/dim3/surface.h"
#include "tolm/tessellate/triangulate.h"

namespace tolm::testing {
namespace {

const Surface kBandPlane = Plane{Frame::world()};
constexpr double kBandTurn = 2.0 * std::numbers::pi;

// Points from a to b in steps of about 0.1, a included, b left out.
void band_run_to(Ring& ring, Point2 a, Point2 b) {
    const int n = std::max(1, static_cast<int>(std::ceil(a.distance_to(b) / 0.1)));
    for (int i = 0; i < n; ++i) ring.push_back(a + (b - a) * (static_cast<double>(i) / n));
}

// A band of one turn along u between v = 0 and v = 1. The lower loop runs
// along v = 0 to u = 4 and returns to the turn's end along a curve; with
// `bent`, that curve first bends back over u = 4 and later past the turn's
// end before it comes down to it, as a section curve that leaves and meets
// a rim does.
struct BandFixture {
    Ring lower, upper;

    explicit BandFixture(bool bent) {
        band_run_to(lower, {0, 0}, {4, 0});
        const Point2 plain[] = {{4, 0}, {5, 0.5}, {kBandTurn, 0}};
        const Point2 bending[] = {{4, 0}, {3.9, 0.3}, {4.5, 0.6}, {5.5, 0.7}, {6.5, 0.5}, {6.4, 0.2}, {kBandTurn, 0}};
        const std::span<const Point2> curve = bent ? std::span<const Point2>(bending) : std::span<const Point2>(plain);
        for (std::size_t i = 0; i + 1 < curve.size(); ++i) band_run_to(lower, curve[i], curve[i + 1]);
        lower.push_back({kBandTurn, 0});
        band_run_to(upper, {kBandTurn, 1}, {0, 1});
        upper.push_back({0, 1});
    }
};

// Each point scaled by k, u and v swapped when the band wraps along v.
Ring band_placed(const Ring& ring, double k, std::uint64_t axis) {
    Ring out;
    for (const Point2& p : ring) out.push_back(axis == 0 ? Point2{p.x * k, p.y * k} : Point2{p.y * k, p.x * k});
    return out;
}

Ring band_joined(const Ring& first, const Ring& second) {
    Ring ring(first);
    ring.insert(ring.end(), second.begin(), second.end());
    return ring;
}

// Whether two segments of the ring that share no end cross or touch.
bool band_crosses_itself(const Ring& ring) {
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j + 1 == n) continue;
            if (bridge_crosses_edge(ring[i], ring[(i + 1) % n], ring[j], ring[(j + 1) % n], plane_scale(ring))) {
                return true;
            }
        }
    }
    return false;
}

TEST(BandRings, ABandWhoseLoopBendsBackOverItsSeamIsJoinedAnew) {
    for (const double k : {1e-3, 1.0, 1e4}) {
        for (const std::uint64_t axis : {std::uint64_t{0}, std::uint64_t{1}}) {
            SCOPED_TRACE(::testing::Message() << "scale " << k << " axis " << axis);
            const BandFixture plain(false), bent(true);
            const Ring plain_lower = band_placed(plain.lower, k, axis), plain_upper = band_placed(plain.upper, k, axis);
            const Ring lower = band_placed(bent.lower, k, axis), upper = band_placed(bent.upper, k, axis);
            // A band whose connectors run clear is left as laid out.
            EXPECT_FALSE(rejoined_band({plain_lower, plain_upper, axis, kBandTurn * k}, {}));

            const BandLoops band{lower, upper, axis, kBandTurn * k};
            EXPECT_TRUE(band_connector_blocked(band, {}, lower.back(), upper.front()));
            const Ring original = band_joined(lower, upper);
            ASSERT_TRUE(band_crosses_itself(original));
            EXPECT_FALSE(triangulate_region(kBandPlane, original, {}));

            // A hole in the band where the straightest connector would run.
            Ring hole;
            for (const Point2 p : {Point2{1.0, 0.4}, Point2{1.0, 0.6}, Point2{3.0, 0.6}, Point2{3.0, 0.4}}) {
                hole.push_back(p);
            }
            for (const bool holed : {false, true}) {
                SCOPED_TRACE(holed ? "holed" : "whole");
                std::vector<Ring> holes;
                if (holed) holes.push_back(band_placed(hole, k, axis));
                const auto rejoined = rejoined_band(band, holes);
                ASSERT_TRUE(rejoined);
                // The same region: the same area, the same samples, now a
                // ring that no connector crosses.
                EXPECT_NEAR(ring_signed_area(*rejoined), ring_signed_area(original),
                            1e-12 * std::fabs(ring_signed_area(original)));
                EXPECT_EQ(rejoined->size(), original.size());
                EXPECT_FALSE(band_crosses_itself(*rejoined));
                for (const Ring& h : holes) {
                    Ring both = *rejoined;
                    for (std::size_t i = 0; i < both.size(); ++i) {
                        for (std::size_t j = 0; j < h.size(); ++j) {
                            EXPECT_FALSE(bridge_crosses_edge(both[i], both[(i + 1) % both.size()], h[j],
                                                             h[(j + 1) % h.size()], plane_scale(both)));
                        }
                    }
                }
                EXPECT_TRUE(triangulate_region(kBandPlane, *rejoined, holes));
            }
        }
    }
}

}  // namespace
}  // namespace tolm::testing
