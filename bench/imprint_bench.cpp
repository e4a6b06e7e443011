// Face imprinting at two sizes each, so that the growth shows: (a) point
// classification and boundary crossings on a square and on a square with 100
// holes; (b) imprint_face with 10 and 100 circles, and with 10 and 100
// parallel chords, in one call; (c) 50 and 100 successive one-circle calls on
// the same face, as a pair-by-pair arrangement makes them. The model is built
// again outside the timing for every iteration of (b) and (c).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tolm/builders/faces/operations.h"
#include "tolm/builders/imprint/imprints.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

constexpr double kTurn = 2.0 * std::numbers::pi;

struct SquareModel {
    Model model;
    FaceKey face = FaceKey::null();
};

// The square [0, side]² on the world plane, with `holes` square holes in a
// grid, committed.
SquareModel square(double side, int holes) {
    SquareModel r;
    r.model.begin_transaction();
    const std::vector<Point> outer = {{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}};
    if (holes == 0) {
        r.face = *face_from_profile(r.model, add_polygon(r.model, outer));
    } else {
        const int per_row = static_cast<int>(std::ceil(std::sqrt(holes)));
        const double cell = side / per_row;
        std::vector<std::vector<Point>> rings;
        for (int k = 0; k < holes; ++k) {
            const double x = (k % per_row + 0.3) * cell, y = (k / per_row + 0.3) * cell, w = 0.4 * cell;
            // Holes run clockwise.
            rings.push_back({{x, y, 0}, {x, y + w, 0}, {x + w, y + w, 0}, {x + w, y, 0}});
        }
        r.face = *polygon_with_holes_face(r.model, Frame::world(), outer, rings);
    }
    if (!r.model.commit()) std::abort();
    return r;
}

Imprint circle(Point2 c, double radius) {
    return {Circle{Frame::new_({c.x, c.y, 0}, {1, 0, 0}, {0, 1, 0}), radius},
            {0.0, kTurn},
            TrimmedCurve2{Circle2{c, {1, 0}, {0, 1}, radius}, {0.0, kTurn}}};
}

Imprint segment(Point2 a, Point2 b) {
    const Vector d{b.x - a.x, b.y - a.y, 0};
    const double length = d.length();
    return {Line{Axis{{a.x, a.y, 0}, d / length}, length},
            {0.0, 1.0},
            TrimmedCurve2{Line2{a, Vector2{b.x - a.x, b.y - a.y} / length, length}, {0.0, 1.0}}};
}

// n circles in a grid over [0, side]², apart from each other and the sides.
std::vector<Imprint> circles(int n, double side) {
    const int per_row = static_cast<int>(std::ceil(std::sqrt(n)));
    const double cell = side / per_row;
    std::vector<Imprint> out;
    for (int k = 0; k < n; ++k) {
        out.push_back(circle({(k % per_row + 0.5) * cell, (k / per_row + 0.5) * cell}, 0.3 * cell));
    }
    return out;
}

std::vector<Imprint> chords(int n, double side) {
    std::vector<Imprint> out;
    for (int k = 0; k < n; ++k) {
        const double x = side * (k + 0.5) / n;
        out.push_back(segment({x, 0}, {x, side}));
    }
    return out;
}

SquareModel& classified(int holes) {
    static SquareModel plain = square(10, 0);
    static SquareModel holed = square(10, 100);
    return holes == 0 ? plain : holed;
}

void BM_classify_uv_point(benchmark::State& state) {
    const SquareModel& m = classified(static_cast<int>(state.range(0)));
    const DomainPolygon polygon = *UnwrappedFaceDomain::polygon(Face{&m.model, m.face, false}, 1e-9);
    const Point2 p{5.05, 9.95};
    for (auto _ : state) benchmark::DoNotOptimize(classify_uv_point(polygon, p));
}
BENCHMARK(BM_classify_uv_point)->Arg(0)->Arg(100);

void BM_uv_boundary_crossings(benchmark::State& state) {
    const SquareModel& m = classified(static_cast<int>(state.range(0)));
    const DomainPolygon polygon = *UnwrappedFaceDomain::polygon(Face{&m.model, m.face, false}, 1e-9);
    // Across the square along y = 9.95, clear of every hole.
    const TrimmedCurve2 curve = segment({-1, 9.95}, {11, 9.95}).pcurve;
    std::vector<double> fractions;
    for (auto _ : state) {
        fractions.clear();
        benchmark::DoNotOptimize(
            uv_boundary_crossings(polygon.domain.loops, curve, kImprintIntersectionOptions, fractions));
    }
}
BENCHMARK(BM_uv_boundary_crossings)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

// One boundary piece against one curve: (0) two crossing segments, (1) a
// piece whose box misses the curve's, which is passed over, (2) a unit circle
// crossed twice by a segment of length 4, (3) two unit circles that cross.
void BM_crossings_one_piece(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const Imprint piece = kind == 1   ? segment({20, 20}, {21, 21})
                          : kind >= 2 ? circle({1, 1}, 1.0)
                                      : segment({0, 0}, {2, 2});
    const std::vector<DomainLoop> loops = {
        {DomainPiece{TrimmedCurve{piece.curve, piece.interval}, {}, piece.pcurve, Dart(0), {0, 0}}}};
    const TrimmedCurve2 curve = kind == 3 ? circle({2, 1.5}, 1.0).pcurve
                                : kind == 2 ? segment({-1, 1.2}, {3, 1.2}).pcurve
                                            : segment({0, 2}, {2, 0}).pcurve;
    std::vector<double> fractions;
    for (auto _ : state) {
        fractions.clear();
        benchmark::DoNotOptimize(uv_boundary_crossings(loops, curve, kImprintIntersectionOptions, fractions));
    }
}
BENCHMARK(BM_crossings_one_piece)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

void imprint_once(benchmark::State& state, const std::vector<Imprint>& imprints) {
    for (auto _ : state) {
        state.PauseTiming();
        SquareModel m = square(10, 0);
        m.model.begin_transaction();
        state.ResumeTiming();
        auto placed = imprint_face(m.model, m.face, imprints);
        if (!placed) state.SkipWithError("imprint failed");
        benchmark::DoNotOptimize(placed);
        state.PauseTiming();
        m.model.rollback();
        state.ResumeTiming();
    }
}

void BM_imprint_circles(benchmark::State& state) { imprint_once(state, circles(static_cast<int>(state.range(0)), 10)); }
BENCHMARK(BM_imprint_circles)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_imprint_chords(benchmark::State& state) { imprint_once(state, chords(static_cast<int>(state.range(0)), 10)); }
BENCHMARK(BM_imprint_chords)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_successive_circle_calls(benchmark::State& state) {
    const std::vector<Imprint> all = circles(static_cast<int>(state.range(0)), 10);
    for (auto _ : state) {
        state.PauseTiming();
        SquareModel m = square(10, 0);
        m.model.begin_transaction();
        state.ResumeTiming();
        for (const Imprint& c : all) {
            auto placed = imprint_face(m.model, m.face, std::span<const Imprint>(&c, 1));
            if (!placed) state.SkipWithError("imprint failed");
            benchmark::DoNotOptimize(placed);
        }
        state.PauseTiming();
        m.model.rollback();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_successive_circle_calls)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
