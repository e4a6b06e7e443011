#include "tolm/tessellate/strips.h"

#include <gtest/gtest.h>

#include <random>

#include "special_values.h"
#include "tessellate/printers.h"

namespace tolm::testing {
namespace {

const Ring kStripRectangle = {{0, 0}, {3, 0}, {3, 1}, {0, 1}};

std::expected<std::vector<UvPolygon>, StripFailure> cut_region(const UvRegion& region, std::uint64_t axis,
                                                                double origin, double step, bool fold) {
    StripBudget budget;
    return split_into_strips(region, axis, origin, step, 1e-9, fold, budget);
}

std::vector<UvPolygon> unit_strips_of(const Ring& outer, std::vector<Ring> holes = {}) {
    auto pieces = cut_region(UvRegion::from_rings(outer, holes, 0, std::nullopt), 0, 0.0, 1.0, false);
    EXPECT_TRUE(pieces.has_value());
    return pieces ? *pieces : std::vector<UvPolygon>{};
}

TEST(SplitIntoStrips, ARectangleGivesOnePieceAStrip) {
    // The sides on u = 0 and u = 3 run along lines and come back as connectors.
    const std::vector<UvPolygon> expected = {
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}},
        {{{1, 0}, {2, 0}, {2, 1}, {1, 1}}, {}},
        {{{2, 0}, {3, 0}, {3, 1}, {2, 1}}, {}},
    };
    EXPECT_EQ(unit_strips_of(kStripRectangle), expected);
}

TEST(SplitIntoStrips, HolesInsideAStripOrAcrossALine) {
    const Ring inside = {{1.2, 0.4}, {1.2, 0.6}, {1.8, 0.6}, {1.8, 0.4}};
    const std::vector<UvPolygon> with_inside = unit_strips_of(kStripRectangle, {inside});
    ASSERT_EQ(with_inside.size(), 3u);
    EXPECT_EQ(with_inside[1].holes, std::vector<Ring>{inside});
    EXPECT_TRUE(with_inside[0].holes.empty());
    EXPECT_TRUE(with_inside[2].holes.empty());

    // A hole across u = 1 is a notch in the outer rings on both sides.
    const std::vector<UvPolygon> notched =
        unit_strips_of(kStripRectangle, {{{0.8, 0.4}, {0.8, 0.6}, {1.6, 0.6}, {1.6, 0.4}}});
    ASSERT_EQ(notched.size(), 3u);
    EXPECT_EQ(notched[0].outer, (Ring{{0, 0}, {1, 0}, {1, 0.4}, {0.8, 0.4}, {0.8, 0.6}, {1, 0.6}, {1, 1}, {0, 1}}));
    for (const UvPolygon& piece : notched) EXPECT_TRUE(piece.holes.empty());
}

TEST(SplitIntoStrips, ARingInsideOneStripComesBackAsItIs) {
    const Ring ring = {{0.5, 0.2}, {0.8, 0.5}, {0.5, 0.8}, {0.2, 0.5}};
    EXPECT_EQ(unit_strips_of(ring), (std::vector<UvPolygon>{{ring, {}}}));
}

TEST(SplitIntoStrips, AVertexNearALineEndsOneChainAndStartsTheNext) {
    // (1 + 5e-10, 0) lies on u = 1 within the tolerance: no cut, both chain
    // ends snapped onto the line. The ring starts inside strip 0, so its first
    // chain continues its last one there.
    const std::vector<UvPolygon> pieces = unit_strips_of({{0.5, 0}, {1 + 5e-10, 0}, {1.5, 0}, {1.5, 1}, {0.5, 1}});
    const std::vector<UvPolygon> expected = {
        {{{1, 1}, {0.5, 1}, {0.5, 0}, {1, 0}}, {}},
        {{{1, 0}, {1.5, 0}, {1.5, 1}, {1, 1}}, {}},
    };
    EXPECT_EQ(pieces, expected);
}

TEST(SplitIntoStrips, FoldingMovesEveryStripOntoTheFirst) {
    const Ring parallelogram = {{0, 0}, {1, 0}, {1.5, 1}, {0.5, 1}};
    const UvRegion region = UvRegion::from_rings(parallelogram, {}, 0, 1.0);
    EXPECT_EQ(region.min, 0.0);
    EXPECT_EQ(region.max, 1.5);
    const auto pieces = cut_region(region, 0, 0.0, 1.0, true);
    ASSERT_TRUE(pieces);
    const std::vector<UvPolygon> expected = {
        {{{0, 0}, {0.5, 1}, {0, 1}}, {}},
        {{{1, 1}, {0.5, 1}, {0, 0}, {1, 0}}, {}},
    };
    EXPECT_EQ(*pieces, expected);

    // A band winding three times round, like a helix on a cylinder: folded,
    // its pieces cover one period once.
    const Ring winding = {{0.25, 0}, {1.25, 0}, {4.25, 3}, {3.25, 3}};
    const auto folded = cut_region(UvRegion::from_rings(winding, {}, 0, 1.0), 0, 0.25, 1.0, true);
    ASSERT_TRUE(folded);
    double area = 0.0;
    for (const UvPolygon& piece : *folded) {
        area += ring_signed_area(piece.outer);
        for (const Point2& p : piece.outer) {
            EXPECT_GE(p.x, 0.25);
            EXPECT_LE(p.x, 1.25);
        }
    }
    EXPECT_NEAR(area, 3.0, 1e-12);
}

TEST(SplitIntoStrips, AlongV) {
    const Ring tall = {{0, 0}, {1, 0}, {1, 2}, {0, 2}};
    const auto pieces = cut_region(UvRegion::from_rings(tall, {}, 1, std::nullopt), 1, 0.0, 1.0, false);
    // Each strip's ring starts with its first chain: the right side.
    const std::vector<UvPolygon> expected = {
        {{{1, 0}, {1, 1}, {0, 1}, {0, 0}}, {}},
        {{{1, 1}, {1, 2}, {0, 2}, {0, 1}}, {}},
    };
    ASSERT_TRUE(pieces);
    EXPECT_EQ(*pieces, expected);
}

TEST(SplitIntoStrips, Failures) {
    // A hole in a strip that no outer ring of the strip holds.
    const auto stray = cut_region(
        UvRegion::from_rings(Ring{{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}},
                             std::vector<Ring>{{{0.7, 0.4}, {0.7, 0.6}, {0.9, 0.6}, {0.9, 0.4}}}, 0, std::nullopt),
        0, 0.0, 1.0, false);
    EXPECT_EQ(stray, std::unexpected(StripFailure{}));
    // Nothing to cut gives nothing.
    EXPECT_EQ(cut_region(UvRegion{}, 0, 0.0, 1.0, false), std::vector<UvPolygon>{});
}

// A loaded model can give a ring a coordinate that is not finite, or an
// extent of astronomically many steps; the cut loops would then run about
// 2^63 times. Both are refused before anything is cut.
TEST(SplitIntoStrips, RefusesRegionsThatWouldNeverFinishCutting) {
    const double extreme = 1e300;
    const std::vector<Ring> refused = {
        {{0, 0}, {kNaN, 0}, {1, 1}},
        {{0, 0}, {kInf, 0}, {1, 1}},
        {{0, 0}, {extreme, 0}, {extreme, 1}, {0, 1}},
        {{0, 0}, {1048577, 0}, {1048577, 1}, {0, 1}},
    };
    for (const Ring& ring : refused) {
        EXPECT_EQ(cut_region(UvRegion::from_rings(ring, {}, 0, std::nullopt), 0, 0.0, 1.0, false),
                  std::unexpected(StripFailure{}));
    }
    // Only the strip axis counts: a far coordinate across it is cut as any.
    EXPECT_TRUE(cut_region(UvRegion::from_rings(Ring{{0, 0}, {2, 0}, {2, extreme}, {0, 1}}, {}, 0, std::nullopt), 0,
                           0.0, 1.0, false));
    // A step or origin that is not finite spans no countable strips.
    EXPECT_EQ(cut_region(UvRegion::from_rings(kStripRectangle, {}, 0, std::nullopt), 0, kNaN, 1.0, false),
              std::unexpected(StripFailure{}));
}

TEST(SplitIntoStrips, TheStripsOfAllCutsOfAFaceShareOneBudget) {
    StripBudget budget{5};
    const UvRegion region = UvRegion::from_rings(kStripRectangle, {}, 0, std::nullopt);
    // [0, 3] touches the lines 0 to 3: strips 0, 1, 2 and 3.
    ASSERT_TRUE(split_into_strips(region, 0, 0.0, 1.0, 1e-9, false, budget));
    EXPECT_EQ(budget.remaining, 1u);
    EXPECT_EQ(split_into_strips(region, 0, 0.0, 1.0, 1e-9, false, budget), std::unexpected(StripFailure{}));
    EXPECT_EQ(budget.remaining, 1u);
}

// The copies of a probe, tested one by one as the region's rule states.
bool region_contains_one_by_one(const UvRegion& region, Point2 p) {
    const double c = region.periodic_axis == 0 ? p.x : p.y;
    const auto j0 = static_cast<std::int64_t>(std::floor((region.min - c) / *region.period) - 1.0);
    const auto j1 = static_cast<std::int64_t>(std::ceil((region.max - c) / *region.period) + 1.0);
    bool in_outer = false;
    for (std::int64_t j = j0; j <= j1; ++j) {
        Point2 q = p;
        (region.periodic_axis == 0 ? q.x : q.y) += static_cast<double>(j) * *region.period;
        for (std::size_t h = 1; h < region.rings.size(); ++h) {
            if (ring_contains(region.rings[h], q)) return false;
        }
        in_outer = in_outer || ring_contains(region.rings[0], q);
    }
    return in_outer;
}

// Past a few copies the inside test counts them edge by edge; it must agree
// with testing every copy.
TEST(RegionContains, ManyCopiesAgreeWithTestingEachCopy) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::uint64_t axis : {0, 1}) {
        for (int trial = 0; trial < 40; ++trial) {
            // A star-shaped ring spread over about 40 periods, and a hole.
            const double period = 0.5 + unit(random);
            auto star = [&](double cx, double cy, double rx, double ry, int n, bool clockwise) {
                Ring ring;
                for (int k = 0; k < n; ++k) {
                    const double a = 2 * kPi * k / n * (clockwise ? -1 : 1);
                    const double r = 0.6 + 0.4 * unit(random);
                    ring.push_back({cx + rx * r * std::cos(a), cy + ry * r * std::sin(a)});
                }
                return ring;
            };
            const double long_side = 20.0 * period, short_side = 3.0;
            const Ring outer = axis == 0 ? star(0, 0, long_side, short_side, 40, false)
                                         : star(0, 0, short_side, long_side, 40, false);
            const Ring hole = axis == 0 ? star(2, 0, long_side / 4, 1, 12, true) : star(0, 2, 1, long_side / 4, 12, true);
            const UvRegion region = UvRegion::from_rings(outer, std::vector<Ring>{hole}, axis, period);
            for (int probe = 0; probe < 50; ++probe) {
                const Point2 p = axis == 0 ? Point2{period * unit(random), 6 * unit(random) - 3}
                                           : Point2{6 * unit(random) - 3, period * unit(random)};
                EXPECT_EQ(region_contains(region, p), region_contains_one_by_one(region, p))
                    << "axis " << axis << " trial " << trial << " probe " << probe;
            }
        }
    }
}

}  // namespace
}  // namespace tolm::testing
