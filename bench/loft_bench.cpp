// Lofts: two regular n-gon faces skinned into a prism-like solid (n columns,
// n side seams, 2n cap seams), an n-gon into a circle (the circle cap cut at n
// points), runs of 2 to 32 coaxial circles (one band), and 8 closed n-gon
// profiles into a tube, each committed. The sections are built outside the
// timing. Time per column should grow by at most 6 times for 4 times the
// columns: the cap cuts keep the cap's edges and vertices instead of walking
// the face again for every point, the cap seams find their cap dart through a
// grid of end points, and the seams reuse the keys their walls registered
// instead of rebuilding the dart index for every seam.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tolm/builders/faces/operations.h"
#include "tolm/builders/loft/loft.h"
#include "tolm/model/model.h"
#include "tolm/modeling/loft.h"

namespace tolm {
namespace {

constexpr double kLoftBenchTurn = 6.283185307179586;

std::vector<Point> ngon(std::size_t n, double radius, double z) {
    std::vector<Point> corners;
    corners.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double a = kLoftBenchTurn * static_cast<double>(k) / static_cast<double>(n);
        corners.push_back({radius * std::cos(a), radius * std::sin(a), z});
    }
    return corners;
}

struct Sections {
    Model model;
    std::vector<FaceKey> faces;
};

// The section faces in one committed model: an n-gon at z = 0, then `rest`.
template <typename Rest>
std::unique_ptr<Sections> sections_of(Rest rest) {
    auto sections = std::make_unique<Sections>();
    Model& model = sections->model;
    model.begin_transaction();
    if (!rest(model, sections->faces) || !model.commit()) return nullptr;
    return sections;
}

bool add_ngon(Model& model, std::vector<FaceKey>& faces, std::size_t n, double radius, double z) {
    auto face = face_from_profile(model, add_polygon(model, ngon(n, radius, z)));
    if (!face) return false;
    faces.push_back(*face);
    return true;
}

bool add_circle(Model& model, std::vector<FaceKey>& faces, double radius, double z) {
    auto face = circle_face(model, Frame::new_({0, 0, z}, {1, 0, 0}, {0, 1, 0}), radius);
    if (!face) return false;
    faces.push_back(*face);
    return true;
}

void run_face_loft(benchmark::State& state, const Sections* sections) {
    if (sections == nullptr) {
        state.SkipWithError("the sections do not build");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<Model>(sections->model.snapshot());
        state.ResumeTiming();
        auto solid = skin_faces_into_solid(*model, sections->faces, std::nullopt);
        benchmark::DoNotOptimize(solid);
        state.PauseTiming();
        if (!solid) state.SkipWithError(solid.error().to_string().c_str());
        model.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LoftTwoNgons(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto sections = sections_of([n](Model& m, std::vector<FaceKey>& f) {
        return add_ngon(m, f, n, 2.0, 0.0) && add_ngon(m, f, n, 1.0, 1.0);
    });
    run_face_loft(state, sections.get());
}
BENCHMARK(BM_LoftTwoNgons)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_LoftNgonToCircle(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto sections = sections_of([n](Model& m, std::vector<FaceKey>& f) {
        return add_ngon(m, f, n, 2.0, 0.0) && add_circle(m, f, 1.0, 1.0);
    });
    run_face_loft(state, sections.get());
}
BENCHMARK(BM_LoftNgonToCircle)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// The argument is the number of circles.
void BM_LoftCircles(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto sections = sections_of([count](Model& m, std::vector<FaceKey>& f) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!add_circle(m, f, 1.0 + 0.25 * std::sin(static_cast<double>(i)), static_cast<double>(i))) return false;
        }
        return true;
    });
    run_face_loft(state, sections.get());
}
BENCHMARK(BM_LoftCircles)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

// Eight closed n-gon profiles, each in a model of its own, into a tube.
void BM_LoftEightNgonProfiles(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<std::unique_ptr<Model>> models;
    std::vector<LoftProfileSource> sources;
    for (int i = 0; i < 8; ++i) {
        auto model = std::make_unique<Model>();
        model->begin_transaction();
        const ProfileKey profile = add_polygon(*model, ngon(n, 1.0 + 0.1 * i, static_cast<double>(i)));
        if (!model->commit()) {
            state.SkipWithError("the polygon does not build");
            return;
        }
        sources.push_back({model.get(), profile});
        models.push_back(std::move(model));
    }
    for (auto _ : state) {
        auto sheet = skin_profiles_into_sheet(sources, std::nullopt);
        benchmark::DoNotOptimize(sheet);
        if (!sheet) state.SkipWithError(sheet.error().to_string().c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoftEightNgonProfiles)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
