// The tree over a classifier's face boxes: a point or a line query gives, in
// ascending order, every face whose box may hold the point or meet the line,
// and every face without a usable box; a face it leaves out is one the plain
// box tests leave out too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "tolm/builders/boolean/solid/probe_face_tree.h"

namespace tolm {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// As the classifier's box test reads it: a NaN coordinate is never outside.
bool holds(const PaddedBox& b, const Point& p) {
    return !(p.x < b.min.x || p.x > b.max.x || p.y < b.min.y || p.y > b.max.y || p.z < b.min.z || p.z > b.max.z);
}

// Whether the line p + s·d meets the box, by the slabs without any room.
bool line_meets(const PaddedBox& b, const Point& p, const Vector& d) {
    double lo = -INFINITY, hi = INFINITY;
    const double o[3] = {p.x, p.y, p.z}, v[3] = {d.x, d.y, d.z};
    const double a[3] = {b.min.x, b.min.y, b.min.z}, c[3] = {b.max.x, b.max.y, b.max.z};
    for (int i = 0; i < 3; ++i) {
        if (v[i] == 0.0) {
            if (o[i] < a[i] || o[i] > c[i]) return false;
            continue;
        }
        double s0 = (a[i] - o[i]) / v[i], s1 = (c[i] - o[i]) / v[i];
        if (s0 > s1) std::swap(s0, s1);
        lo = std::max(lo, s0);
        hi = std::min(hi, s1);
    }
    return lo <= hi;
}

// A grid of small boxes, as a plate's pins leave them, some without a box
// or with a NaN bound, which every query must give.
struct BoxGrid {
    std::vector<PaddedBox> boxes;
    std::vector<std::uint8_t> boxed;

    BoxGrid() {
        for (int i = 0; i < 200; ++i) {
            const double x = i % 20, y = i / 20;
            boxes.push_back({{x + 0.3, y + 0.3, -1.0}, {x + 0.7, y + 0.7, 2.0}});
            boxed.push_back(i % 37 == 5 ? 0 : 1);
        }
        boxes[11].max.y = kNan;
        boxes.push_back({{0, 0, 0}, {20, 10, 1}});  // the plate round them
        boxed.push_back(1);
    }
    bool always(std::size_t i) const { return boxed[i] == 0 || std::isnan(boxes[i].max.y); }
};

TEST(ProbeFaceTree, PointQueriesGiveEveryFaceThatMayHoldThePointInOrder) {
    const BoxGrid scene;
    const ProbeFaceTree tree = ProbeFaceTree::of(scene.boxes, scene.boxed);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> along_x(-1, 21), along_y(-1, 11), along_z(-2, 3);
    std::vector<Point> points = {{0.3, 0.3, -1.0}, {0.7, 0.7, 2.0}, {5.5, 5.5, 0.5}, {-5, -5, -5}, {kNan, 1, 1}};
    for (int k = 0; k < 300; ++k) points.push_back({along_x(rng), along_y(rng), along_z(rng)});
    std::vector<std::uint32_t> near;
    for (const Point& p : points) {
        tree.near_point(p, near);
        ASSERT_TRUE(std::is_sorted(near.begin(), near.end()));
        ASSERT_EQ(std::adjacent_find(near.begin(), near.end()), near.end());
        for (std::size_t i = 0; i < scene.boxes.size(); ++i) {
            const bool given = std::binary_search(near.begin(), near.end(), static_cast<std::uint32_t>(i));
            if (scene.always(i) || holds(scene.boxes[i], p)) {
                EXPECT_TRUE(given) << "face " << i;
            }
        }
        // Far from the grid the query gives the faces without a box alone.
        if (p.x == -5) {
            for (std::uint32_t i : near) EXPECT_TRUE(scene.always(i)) << "face " << i;
        }
    }
}

TEST(ProbeFaceTree, LineQueriesGiveEveryFaceTheLineMayMeetInOrder) {
    const BoxGrid scene;
    const ProbeFaceTree tree = ProbeFaceTree::of(scene.boxes, scene.boxed);
    std::mt19937_64 rng(11);
    std::normal_distribution<double> normal(0, 1);
    std::uniform_real_distribution<double> along_x(-1, 21), along_y(-1, 11);
    struct Ray {
        Point p;
        Vector d;
    };
    // Along the axes (zero components), through box corners, and at random.
    std::vector<Ray> rays = {{{0.5, 0.5, 5}, {0, 0, -1}}, {{-3, 0.3, 0.5}, {1, 0, 0}}, {{0.3, 0.3, 3}, {0, 0, 1}},
                             {{-1, -1, -1}, {1, 1, 1}}, {{5, 5, 50}, {0, 0, 1}}};
    for (int k = 0; k < 300; ++k) {
        rays.push_back({{along_x(rng), along_y(rng), 0.5}, {normal(rng), normal(rng), normal(rng)}});
    }
    std::vector<std::uint32_t> near;
    for (const Ray& ray : rays) {
        tree.near_line(ray.p, ray.d, near);
        ASSERT_TRUE(std::is_sorted(near.begin(), near.end()));
        ASSERT_EQ(std::adjacent_find(near.begin(), near.end()), near.end());
        std::size_t met = 0;
        for (std::size_t i = 0; i < scene.boxes.size(); ++i) {
            const bool given = std::binary_search(near.begin(), near.end(), static_cast<std::uint32_t>(i));
            if (scene.always(i) || line_meets(scene.boxes[i], ray.p, ray.d)) {
                EXPECT_TRUE(given) << "face " << i;
                ++met;
            }
        }
        // The room round the boxes is a hair: a line gives little beyond
        // the faces it meets.
        EXPECT_LE(near.size(), met + 4);
    }
}

TEST(ProbeFaceTree, NoBoxedFaceGivesEveryFace) {
    const std::vector<PaddedBox> boxes(5);
    const std::vector<std::uint8_t> boxed(5, 0);
    const ProbeFaceTree tree = ProbeFaceTree::of(boxes, boxed);
    std::vector<std::uint32_t> near;
    tree.near_point({1, 2, 3}, near);
    EXPECT_EQ(near, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    tree.near_line({1, 2, 3}, {0, 0, 1}, near);
    EXPECT_EQ(near, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace tolm
