#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "builders/imprint/imprint_fixtures.h"

namespace tolm {
namespace {

using testing::ImprintFixture;

// Disjoint circles and chords that cross neither each other nor the circles,
// some chords given as two pieces meeting inside: every case places every
// imprint, with one face more per circle and per chord.
TEST(ImprintRandom, CirclesAndChordsOnASquare) {
    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    constexpr double kSide = 4.0;
    const auto started = std::chrono::steady_clock::now();
    int cases = 0;
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        // The square is cut into vertical strips by the chords; circles sit
        // inside strips, clear of the chords and the sides.
        const int chords = static_cast<int>(random() % 4);
        std::vector<double> xs;
        for (int k = 0; k < chords; ++k) xs.push_back(kSide * (k + 0.3 + 0.4 * unit(random)) / chords);
        std::vector<Imprint> imprints;
        int chains = 0;
        for (double x : xs) {
            ++chains;
            const bool down = random() % 2 == 0;
            const Point2 bottom{x, 0}, top{x, kSide};
            if (random() % 3 == 0) {
                const Point2 middle{x, kSide * (0.2 + 0.6 * unit(random))};
                imprints.push_back(testing::plane_segment(bottom, middle));
                imprints.push_back(testing::plane_segment(top, middle));
            } else {
                imprints.push_back(down ? testing::plane_segment(top, bottom) : testing::plane_segment(bottom, top));
            }
        }
        std::vector<double> edges{0.0};
        edges.insert(edges.end(), xs.begin(), xs.end());
        edges.push_back(kSide);
        int circles = 0;
        for (std::size_t strip = 0; strip + 1 < edges.size(); ++strip) {
            const double lo = edges[strip], hi = edges[strip + 1];
            const double width = hi - lo;
            // Up to two circles per strip, one in each vertical half.
            for (int half = 0; half < 2; ++half) {
                if (random() % 2 == 0) continue;
                const double r = std::min(width, kSide / 2) * (0.1 + 0.25 * unit(random));
                const double cx = lo + r + 1e-3 + (width - 2 * r - 2e-3) * unit(random);
                const double cy = half * kSide / 2 + r + 1e-3 + (kSide / 2 - 2 * r - 2e-3) * unit(random);
                Imprint circle = testing::plane_circle({cx, cy}, r);
                if (random() % 2 == 0) circle = circle.reversed();
                imprints.push_back(circle);
                ++circles;
            }
        }
        std::shuffle(imprints.begin(), imprints.end(), random);
        ImprintFixture f = testing::square_fixture(kSide);
        const FaceKey keys[] = {f.face};
        const double before = testing::faces_area(f.model, keys);
        f.model.begin_transaction();
        auto placed = imprint_face(f.model, f.face, imprints);
        ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
        EXPECT_EQ(placed->size(), static_cast<std::size_t>(circles + chains));
        testing::expect_sound_imprint(f.model, f.face, imprints, *placed, 1 + circles + chains, before);
        ++cases;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%d random imprint cases in %.3f s\n", cases, seconds);
}

}  // namespace
}  // namespace tolm
