#include "tolm/tessellate/triangulate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "special_values.h"
#include "tessellate/printers.h"
#include "tessellate/shapes.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm::testing {
namespace {

const Surface kFlat = Plane{Frame::world()};
using Triangles = std::vector<std::array<std::uint32_t, 3>>;

// The ear clipping exactly as stated: restart at k = 0, test every remaining
// point against each convex corner; the first ear, else the first collinear
// corner.
std::expected<Triangles, FaceTessellationError> clip_ears_as_stated(const Ring& p) {
    std::vector<std::uint32_t> idx(p.size());
    for (std::uint32_t i = 0; i < idx.size(); ++i) idx[i] = i;
    Triangles out;
    auto near = [](Point2 a, Point2 b) { return a.distance_squared_to(b) <= 1e-18; };
    while (idx.size() > 3) {
        const std::size_t n = idx.size();
        std::optional<std::size_t> chosen;
        for (std::size_t k = 0; k < n && !chosen; ++k) {
            const std::uint32_t ia = idx[(k + n - 1) % n], ib = idx[k], ic = idx[(k + 1) % n];
            const Point2 a = p[ia], b = p[ib], c = p[ic];
            if (!((b - a).cross(c - a) > 0)) continue;
            bool ear = true;
            for (std::uint32_t other : idx) {
                if (other == ia || other == ib || other == ic) continue;
                const Point2 q = p[other];
                if (near(q, a) || near(q, b) || near(q, c)) continue;
                if ((b - a).cross(q - a) >= -1e-9 && (c - b).cross(q - b) >= -1e-9 && (a - c).cross(q - c) >= -1e-9) {
                    ear = false;
                    break;
                }
            }
            if (ear) chosen = k;
        }
        for (std::size_t k = 0; k < n && !chosen; ++k) {
            const Point2 a = p[idx[(k + n - 1) % n]], b = p[idx[k]], c = p[idx[(k + 1) % n]];
            if (std::fabs((b - a).cross(c - a)) <= 1e-9) chosen = k;
        }
        if (!chosen) return std::unexpected(FaceTessellationError::NotTriangulable);
        const std::size_t k = *chosen;
        out.push_back({idx[(k + n - 1) % n], idx[k], idx[(k + 1) % n]});
        idx.erase(idx.begin() + static_cast<std::ptrdiff_t>(k));
    }
    out.push_back({idx[0], idx[1], idx[2]});
    return out;
}

// A star-shaped ring round (cx, cy), its corners snapped to a lattice of
// `snap` so that collinear runs, repeats and touching corners occur.
Ring star_ring(std::mt19937_64& random, Point2 centre, double radius, int corners, double snap, bool clockwise) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Ring ring;
    for (int k = 0; k < corners; ++k) {
        const double a = 2 * kPi * k / corners * (clockwise ? -1 : 1);
        const double r = radius * (0.4 + 0.6 * unit(random));
        Point2 q{centre.x + r * std::cos(a), centre.y + r * std::sin(a)};
        if (snap > 0) q = {std::round(q.x / snap) * snap, std::round(q.y / snap) * snap};
        ring.push_back(q);
    }
    return ring;
}

// Clipping keeps its first-ear choice while it tracks ears incrementally:
// the triangles are those of the stated procedure, also on rings that are not
// simple.
TEST(ClipEars, AgreesWithTheStatedProcedure) {
    std::mt19937_64 random(11);
    for (int trial = 0; trial < 300; ++trial) {
        const int corners = 3 + trial % 60;
        const double snap = trial % 3 == 0 ? 0.0 : (trial % 3 == 1 ? 0.25 : 1.0);
        const Ring ring = star_ring(random, {0, 0}, 10.0, corners, snap, false);
        EXPECT_EQ(clip_ears(ring), clip_ears_as_stated(ring)) << "trial " << trial;
    }
    const std::vector<Point2> comb = comb_polygon(60);
    EXPECT_EQ(clip_ears(comb), clip_ears_as_stated(comb));
}

TEST(ClipEars, CollinearCornersWhenNoEarIsLeft) {
    // All four points on one line: no corner is convex, so the first
    // collinear corner is clipped, a triangle of no area.
    const Ring flat = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    const auto triangles = clip_ears(flat);
    ASSERT_TRUE(triangles);
    EXPECT_EQ(*triangles, (Triangles{{3, 0, 1}, {1, 2, 3}}));
    EXPECT_EQ(clip_ears(Ring{{0, 0}, {1, 0}}), std::unexpected(FaceTessellationError::NotTriangulable));
}

TEST(TriangulateRegion, SimplifiesBeforeClipping) {
    // A point in the middle of a side adds nothing on a plane: 2 triangles.
    const auto square = triangulate_region(kFlat, Ring{{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}}, {});
    ASSERT_TRUE(square);
    EXPECT_EQ(square->joined, (Ring{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_EQ(square->triangles.size(), 2u);
    // A repeated first point at the end goes; a clockwise ring is turned.
    const auto repeated = triangulate_region(kFlat, Ring{{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}, {});
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->joined, (Ring{{1, 0}, {1, 1}, {0, 1}, {0, 0}}));
}

// Emptiness follows the ring's size: a square of any size holds two
// triangles (an absolute bound of 1e-9 once took every face below about 3e-5
// across for empty), and a ring whose area is a rounding error of its box's,
// or that runs along one line, holds none.
TEST(TriangulateRegion, EmptinessIsRelativeToTheRingsBox) {
    for (const double k : {1e-12, 1e-8, 1e-5, 1.0, 1e4, 1e12}) {
        SCOPED_TRACE(k);
        const Ring square = {{0, 0}, {k, 0}, {k, k}, {0, k}};
        const auto meshed = triangulate_region(kFlat, square, {});
        ASSERT_TRUE(meshed);
        EXPECT_EQ(meshed->triangles.size(), 2u);
        // A long thin strip along an axis is no sliver of its box.
        const auto strip = triangulate_region(kFlat, Ring{{0, 0}, {k, 0}, {k, 1e-6 * k}, {0, 1e-6 * k}}, {});
        ASSERT_TRUE(strip);
        EXPECT_EQ(strip->triangles.size(), 2u);
        const Ring along_a_line = {{0, 0}, {k, k}, {2 * k, 2 * k}};
        const Ring sliver = {{0, 0}, {k, k}, {0.5 * k, (0.5 + 1e-10) * k}};
        for (const Ring& empty : {along_a_line, sliver}) {
            EXPECT_EQ(triangulate_region(kFlat, empty, {}), std::unexpected(FaceTessellationError::EmptyDomain));
        }
    }
}

TEST(TriangulateRegion, Failures) {
    EXPECT_EQ(triangulate_region(kFlat, Ring{{0, 0}, {1, 0}}, {}), std::unexpected(FaceTessellationError::EmptyDomain));
    // Enclosing area π, but each corner of the 10,000-gon bends by less than
    // 1e-9 in (u, v), and a sphere of radius 0 maps every point onto every
    // chord: simplification leaves nothing to clip.
    Ring fine;
    for (int k = 0; k < 10000; ++k) fine.push_back({std::cos(2 * kPi * k / 10000), std::sin(2 * kPi * k / 10000)});
    const Surface point = Sphere{Frame::world(), 0.0};
    EXPECT_LT(simplify_ring(point, fine).size(), 3u);
    EXPECT_EQ(triangulate_region(point, fine, {}), std::unexpected(FaceTessellationError::NotTriangulable));
    EXPECT_TRUE(triangulate_region(kFlat, fine, {}).has_value());
}

TEST(SimplifyRing, KeepsPointsThatBendOnTheSurface) {
    // Collinear in (u, v), but on a cylinder a straight u line is an arc.
    const Surface cylinder = Cylinder{Frame::world(), 1.0};
    const Ring arc = {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(simplify_ring(cylinder, arc), arc);
    // Along v it is straight: the middle point goes.
    EXPECT_EQ(simplify_ring(cylinder, Ring{{0, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0, 1}}),
              (Ring{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    // A run of collinear points goes in one pass; repeats go first.
    EXPECT_EQ(simplify_ring(kFlat, Ring{{0, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {0, 1}, {0, 1 + 1e-10}}),
              (Ring{{0, 0}, {3, 0}, {3, 1}, {0, 1}}));
}

TEST(TriangulateRegion, HolesAreBridgedInTheOrderOfTheirRightmostPoint) {
    const Ring outer = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // The left hole comes first in the list, the right one is bridged first;
    // the left one's bridge then reaches a point of the right hole, nearer
    // than any corner of the outer ring.
    const Ring left = {{2, 4}, {2, 6}, {4, 6}, {4, 4}};
    const Ring right = {{5, 4}, {5, 6}, {7, 6}, {7, 4}};
    const auto joined = triangulate_region(kFlat, outer, std::vector<Ring>{left, right});
    ASSERT_TRUE(joined);
    const Ring expected = {{0, 0},  {10, 0}, {7, 4}, {5, 4}, {4, 4}, {2, 4}, {2, 6}, {4, 6}, {4, 4},
                           {5, 4},  {5, 6},  {7, 6}, {7, 4}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_EQ(joined->joined, expected);
    EXPECT_EQ(joined->triangles.size(), expected.size() - 2);
    // A hole that simplifies below three points is left out.
    const auto slit = triangulate_region(kFlat, outer, std::vector<Ring>{{{5, 5}, {6, 5}, {7, 5}}});
    ASSERT_TRUE(slit);
    EXPECT_EQ(slit->joined, outer);
    EXPECT_TRUE(rightmost_point_precedes(right, left));
    EXPECT_FALSE(rightmost_point_precedes(left, right));
    EXPECT_FALSE(rightmost_point_precedes(left, left));
}

TEST(BridgeCrossesEdge, TouchingCrossingAndSharedEnds) {
    struct Case {
        const char* name;
        Point2 a, b;
        bool crosses;
    };
    const Point2 m{0, 0}, v{4, 0};
    const Case cases[] = {
        {"proper crossing", {2, -1}, {2, 1}, true},
        {"misses beyond the end", {5, -1}, {5, 1}, false},
        {"ends on the bridge", {2, 0}, {2, 1}, true},
        {"runs along the bridge", {1, 0}, {3, 0}, true},
        {"shares the bridge's end", {4, 0}, {4, 1}, false},
        {"within 1e-9 of the bridge's start", {5e-10, 0}, {1, 1}, false},
        {"parallel above", {0, 1}, {4, 1}, false},
        {"ends 1e-10 below the bridge", {2, -1e-10}, {2, -1}, true},
        {"touches the bridge's end from beyond", {4.5, 0}, {6, 0}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(bridge_crosses_edge(m, v, c.a, c.b), c.crosses) << c.name;
}

// The stated bridge search: candidates by distance, ties in ring order, each
// tested against every edge of the ring, the hole and the holes after it,
// joined at the pass of the point that opens towards the hole.
std::expected<Ring, FaceTessellationError> bridge_as_stated(const Ring& r, const Ring& h, std::span<const Ring> later) {
    std::size_t m = 0;
    for (std::size_t i = 1; i < h.size(); ++i) {
        if (h[i].x > h[m].x || (h[i].x == h[m].x && h[i].y <= h[m].y)) m = i;
    }
    const Point2 mp = h[m];
    std::vector<std::size_t> order(r.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return r[a].distance_squared_to(mp) < r[b].distance_squared_to(mp);
    });
    auto blocked_by = [&](const Ring& ring, std::size_t skip, Point2 vp) {
        for (std::size_t j = 1; j <= ring.size(); ++j) {
            const std::size_t from = j - 1, to = j % ring.size();
            if (from == skip || to == skip) continue;
            if (bridge_crosses_edge(mp, vp, ring[from], ring[to])) return true;
        }
        return false;
    };
    for (std::size_t v : order) {
        const Point2 vp = r[v];
        if (vp.distance_squared_to(mp) <= 1e-18) continue;
        if (blocked_by(r, v, vp) || blocked_by(h, m, vp)) continue;
        if (std::any_of(later.begin(), later.end(), [&](const Ring& o) { return blocked_by(o, r.size() + h.size(), vp); })) {
            continue;
        }
        // Where the ring passes the point more than once (an earlier bridge
        // ends there), the bridge joins the pass whose interior, swept
        // counterclockwise from the edge out to the edge in, holds it.
        const auto angle = [&](Point2 from, Point2 to) { return std::atan2(to.y - from.y, to.x - from.x); };
        const auto sweep = [](double from, double to) { return std::fmod(to - from + 4 * kPi, 2 * kPi); };
        for (std::size_t u = 0; u < r.size(); ++u) {
            if (!(r[u] == vp)) continue;
            const double out_edge = angle(vp, r[(u + 1) % r.size()]);
            const double in_edge = angle(vp, r[(u + r.size() - 1) % r.size()]);
            if (sweep(out_edge, angle(vp, mp)) < sweep(out_edge, in_edge)) {
                v = u;
                break;
            }
        }
        Ring out(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(v) + 1);
        for (std::size_t k = 0; k < h.size(); ++k) out.push_back(h[(m + k) % h.size()]);
        out.push_back(mp);
        out.push_back(vp);
        out.insert(out.end(), r.begin() + static_cast<std::ptrdiff_t>(v) + 1, r.end());
        return out;
    }
    return std::unexpected(FaceTessellationError::NotTriangulable);
}

// Bridges look only at the segments near their line; the joined ring must be
// the one the full search gives.
TEST(TriangulateRegion, BridgesAgreeWithTheFullSearch) {
    std::mt19937_64 random(5);
    int meshed = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const double snap = trial % 2 == 0 ? 0.0 : 0.5;
        Ring outer = star_ring(random, {0, 0}, 40.0, 24, snap, false);
        std::vector<Ring> holes;
        for (int i = -1; i <= 1; ++i) {
            for (int j = -1; j <= 1; ++j) {
                if ((i + j + trial) % 3 == 0) continue;
                holes.push_back(star_ring(random, {7.0 * i, 7.0 * j}, 3.0, 3 + (trial + i + j + 3) % 9, snap, true));
            }
        }
        const auto joined = triangulate_region(kFlat, outer, holes);

        Ring expected = simplify_ring(kFlat, outer);
        std::vector<Ring> kept;
        for (const Ring& hole : holes) {
            Ring simple = simplify_ring(kFlat, hole);
            if (simple.size() < 3) continue;
            if (ring_signed_area(simple) > 0) std::reverse(simple.begin(), simple.end());
            kept.push_back(simple);
        }
        std::stable_sort(kept.begin(), kept.end(), [](const Ring& a, const Ring& b) { return rightmost_point_precedes(a, b); });
        bool bridged = true;
        for (std::size_t h = 0; h < kept.size() && bridged; ++h) {
            auto next = bridge_as_stated(expected, kept[h], std::span(kept).subspan(h + 1));
            bridged = next.has_value();
            if (bridged) expected = *next;
        }
        if (!bridged) {
            EXPECT_EQ(joined, std::unexpected(FaceTessellationError::NotTriangulable)) << "trial " << trial;
            continue;
        }
        if (ring_signed_area(expected) < 0) std::reverse(expected.begin(), expected.end());
        const auto triangles = clip_ears_as_stated(expected);
        if (!triangles) {
            EXPECT_EQ(joined, std::unexpected(triangles.error())) << "trial " << trial;
            continue;
        }
        ASSERT_TRUE(joined) << "trial " << trial;
        EXPECT_EQ(joined->joined, expected) << "trial " << trial;
        EXPECT_EQ(joined->triangles, *triangles) << "trial " << trial;
        ++meshed;
    }
    // Most of the random regions are simple enough to mesh.
    EXPECT_GT(meshed, 40);
}

}  // namespace
}  // namespace tolm::testing

namespace tolm::testing {
namespace {

// A notch 2e-5 wide, cut 2 deep into a 3 × 3 square.
Ring notched_square() {
    return {{0, 0}, {3, 0}, {3, 3}, {1.50001, 3}, {1.50001, 1}, {1.49999, 1}, {1.49999, 3}, {0, 3}};
}

// Four teeth 2 long on a 4 × 1 base, the slots between them 1e-5 wide.
Ring narrow_comb() {
    constexpr double kSlot = 1e-5;
    Ring ring = {{0, 0}, {4, 0}, {4, 3}};
    for (int k = 3; k >= 1; --k) {
        ring.push_back({k + kSlot / 2, 3});
        ring.push_back({k + kSlot / 2, 1});
        ring.push_back({k - kSlot / 2, 1});
        ring.push_back({k - kSlot / 2, 3});
    }
    ring.push_back({0, 3});
    return ring;
}

// A 10 × 10 plate with a 4 × 3 grid of 64-gon holes of radius 0.2
// (clockwise), and its area.
std::vector<Ring> plate_with_small_holes() {
    std::vector<Ring> rings{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            Ring hole;
            for (int k = 0; k < 64; ++k) {
                const double a = -2 * kPi * k / 64;
                hole.push_back({(i + 0.5) * 2.5 + 0.2 * std::cos(a), (j + 0.5) * 10.0 / 3 + 0.2 * std::sin(a)});
            }
            rings.push_back(std::move(hole));
        }
    }
    return rings;
}

// Tolerances follow the ring's size: scaled down or far from the origin, a
// ring with narrow features, or with small holes, still meshes without a
// triangle turned over it.
TEST(TriangulateRegion, NarrowFeaturesAtEveryScale) {
    struct Case {
        const char* name;
        std::vector<Ring> rings;  // the enclosing ring, then the holes
        double area;
    };
    // Each hole's 64-gon has 32 sin(2π/64) of area for radius 1.
    const double hole = 0.04 * 32 * std::sin(2 * kPi / 64);
    const Case cases[] = {
        {"notched square", {notched_square()}, 9.0 - 2e-5 * 2.0},
        {"narrow comb", {narrow_comb()}, 12.0 - 3 * 1e-5 * 2.0},
        // Scaled by 1e-3 the plate is 1e-2 across, where a cross product of
        // the plain 1e-9 would read the holes' short sides as collinear.
        {"plate with small holes", plate_with_small_holes(), 100.0 - 12 * hole},
    };
    for (const Case& c : cases) {
        const std::span<const Ring> holes = std::span<const Ring>(c.rings).subspan(1);
        const auto unit = triangulate_region(kFlat, c.rings[0], holes);
        ASSERT_TRUE(unit) << c.name;
        for (const double scale : {1e-3, 1.0, 1e4}) {
            for (const double offset : {0.0, 1e4}) {
                SCOPED_TRACE(::testing::Message() << c.name << " at scale " << scale << ", offset " << offset);
                std::vector<Ring> rings;
                for (const Ring& r : c.rings) {
                    Ring& moved = rings.emplace_back();
                    for (const Point2& p : r) moved.push_back({offset + p.x * scale, offset + p.y * scale});
                }
                const auto meshed =
                    triangulate_region(kFlat, rings[0], std::span<const Ring>(rings).subspan(1));
                ASSERT_TRUE(meshed);
                const double expected = c.area * scale * scale;
                double unsigned_sum = 0.0;
                for (const auto& [i, j, k] : meshed->triangles) {
                    const Point2 a = meshed->joined[i], b = meshed->joined[j], d = meshed->joined[k];
                    const double signed_area = 0.5 * (b - a).cross(d - a);
                    EXPECT_GT(signed_area, 0.0) << "triangle " << i << ", " << j << ", " << k;
                    unsigned_sum += std::fabs(signed_area);
                }
                EXPECT_NEAR(unsigned_sum, expected, 1e-9 * expected);
                // The same choices as at unit size: nothing was dropped or
                // merged because it was small in absolute terms.
                EXPECT_EQ(meshed->triangles, unit->triangles);
            }
        }
    }
}

}  // namespace
}  // namespace tolm::testing
