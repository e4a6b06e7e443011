#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "tolm/builders/profiles/ring.h"

namespace tolm {
namespace {

using SidePair = std::pair<std::uint64_t, std::uint64_t>;

struct Point2D {
    double x, y;
};

// A ring drawn in the (x, y) of a tilted plane, placed at `scale` times its
// drawn size and moved 1e3 of its own sizes away from the world origin: what
// the tests decide must not depend on either.
const Frame kTilted{{0, 0, 0}, {1, 0, 0}, {0, 0.6, 0.8}, {0, -0.8, 0.6}};

Frame placed_plane(double scale) {
    Frame frame = kTilted;
    frame.origin = Point{1e3 * scale, -2e3 * scale, 3e3 * scale};
    return frame;
}

std::vector<Point> placed(const std::vector<Point2D>& drawn, double scale) {
    const Frame frame = placed_plane(scale);
    std::vector<Point> corners;
    for (const Point2D& p : drawn) corners.push_back(frame.point_at(p.x * scale, p.y * scale, 0.0));
    return corners;
}

// Its fourth corner dips below the first side.
const std::vector<Point2D> kCrossedPentagon = {{0, 0}, {4, 0}, {4, 4}, {2, -1}, {0, 4}};

// Side k runs from corner k to the next.
const struct RingCase {
    const char* name;
    std::vector<Point2D> corners;
    bool no_area;
    std::optional<SidePair> crossing;
} kRings[] = {
    {"square", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, false, std::nullopt},
    {"clockwise square", {{0, 0}, {0, 4}, {4, 4}, {4, 0}}, false, std::nullopt},
    {"narrow slot", {{0, 0}, {3, 0}, {3, 3}, {1.50001, 3}, {1.50001, 1}, {1.49999, 1}, {1.49999, 3}, {0, 3}},
     false, std::nullopt},
    {"sharp spike", {{0, 0}, {4, 0}, {4, 1}, {2, 1}, {2, 3}, {1.9999, 1}, {0, 1}}, false, std::nullopt},
    {"thin strip", {{0, 0}, {4, 0}, {4, 1e-6}, {0, 1e-6}}, false, std::nullopt},
    // As long for its width as a block of 1 by 1e9.
    {"strip 1e9 times as long as wide", {{0, 0}, {1e9, 0}, {1e9, 1}, {0, 1}}, false, std::nullopt},
    {"crossed pentagon", kCrossedPentagon, false, SidePair{0, 2}},
    {"bow-tie of unequal lobes", {{0, 0}, {2, 2}, {2, 0}, {0, 1}}, false, SidePair{0, 2}},
    // A corner on a side that is not its own: the ring pinches there.
    {"corner on another side", {{0, 0}, {4, 0}, {4, 4}, {2, 0}, {0, 4}}, false, SidePair{0, 2}},
    // Side 4 runs back along side 3.
    {"spike folded back", {{0, 0}, {4, 0}, {4, 4}, {2, 4}, {2, 6}, {2, 5}, {0, 4}}, false, SidePair{3, 4}},
    {"last side crossing the first but one", {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {5, 2}}, false, SidePair{1, 3}},
    {"bow-tie of equal lobes", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, true, std::nullopt},
    {"collinear triangle", {{0, 0}, {0, 1}, {0, -1}}, true, std::nullopt},
    {"strip thinner than the tolerance", {{0, 0}, {4, 0}, {4, 1e-12}, {0, 1e-12}}, true, std::nullopt},
};

TEST(Ring, AreaAndCrossingSidesAtEveryScale) {
    for (const RingCase& c : kRings) {
        for (const double scale : {1e-3, 1.0, 1e4}) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            const std::vector<Point> corners = placed(c.corners, scale);
            EXPECT_EQ(ring_encloses_no_area(corners), c.no_area);
            if (c.no_area) {
                EXPECT_FALSE(flat_ring_plane(corners).has_value());
                continue;
            }
            EXPECT_EQ(crossing_sides(corners, placed_plane(scale)), c.crossing);
            // The ring's own plane is the tilted one, and the sides cross in
            // it as they do in the plane they were drawn in.
            const auto own = flat_ring_plane(corners);
            ASSERT_TRUE(own.has_value());
            EXPECT_NEAR(std::fabs(own->z_dir.dot(kTilted.z_dir)), 1.0, 1e-12);
            EXPECT_EQ(crossing_sides(corners, *own), c.crossing);
        }
    }
}

TEST(Ring, CoordinatesNearTheLargestDoubles) {
    // Newell's sum on offsets scaled by a power of two: no square overflows.
    const std::vector<Point> huge = {{0, 0, 0}, {1e300, 0, 0}, {1e300, 1e300, 0}, {0, 1e300, 0}};
    EXPECT_FALSE(ring_encloses_no_area(huge));
    const auto plane = flat_ring_plane(huge);
    ASSERT_TRUE(plane.has_value());
    EXPECT_EQ(std::fabs(plane->z_dir.z), 1.0);
    EXPECT_EQ(crossing_sides(huge, *plane), std::nullopt);
    // Corners whose differences overflow (the crossed pentagon about its
    // centre, 6e307 to the unit): halved first.
    std::vector<Point> widest;
    for (const Point2D& p : kCrossedPentagon) widest.push_back({(p.x - 2) * 6e307, (p.y - 1.5) * 6e307, 0});
    EXPECT_FALSE(ring_encloses_no_area(widest));
    EXPECT_EQ(crossing_sides(widest, Frame::world()), (SidePair{0, 2}));
    // A unit square far out keeps its shape: the offsets are taken before
    // they are scaled.
    const std::vector<Point> far_square = {{0, 0, 1e308}, {1, 0, 1e308}, {1, 1, 1e308}, {0, 1, 1e308}};
    EXPECT_FALSE(ring_encloses_no_area(far_square));
    // Regressions: two triangles whose three-point frame broke down, 1 wide
    // and 1e16 long or 2 wide and 1e160 long: no area at their size.
    EXPECT_TRUE(ring_encloses_no_area(std::vector<Point>{{2.0, 1e16, -1.0}, {0.5, 2.0, 1.0}, {0.5, 1.0, 1.0}}));
    EXPECT_TRUE(ring_encloses_no_area(std::vector<Point>{{0, 1, 0}, {1, 0, 1e160}, {2, 0, 0.5}}));
}

TEST(Ring, ASkewRingHasNoPlane) {
    const std::vector<Point> skew = {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}};
    EXPECT_FALSE(ring_encloses_no_area(skew));
    EXPECT_FALSE(flat_ring_plane(skew).has_value());
}

// Many corners, each side near a few others only: a star of alternating
// radii, and the same star with corner 10 moved onto corner 2010 across it, so
// that the two sides at corner 10 cross the star and pinch it there.
TEST(Ring, ManySidesFindTheOnePinchingPair) {
    constexpr std::size_t n = 4000;
    std::vector<Point> star;
    for (std::size_t k = 0; k < n; ++k) {
        const double a = 6.283185307179586 * static_cast<double>(k) / static_cast<double>(n);
        const double r = k % 2 == 0 ? 1.0 : 0.9;
        star.push_back({r * std::cos(a), r * std::sin(a), 0});
    }
    EXPECT_FALSE(ring_encloses_no_area(star));
    EXPECT_EQ(crossing_sides(star, Frame::world()), std::nullopt);
    star[10] = star[2010];
    EXPECT_EQ(crossing_sides(star, Frame::world()), (SidePair{9, 2009}));
}

}  // namespace
}  // namespace tolm
