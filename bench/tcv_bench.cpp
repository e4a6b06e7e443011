// The viewer JSON writer, each case at two sizes so that the growth shows:
// write_tcv_record of the unit sphere's tessellation at the display sample
// counts (64, 32, 64) and at twice them (four times the points), in MB of text
// per second; and the json number form alone over 10^5 and 10^6 mixed doubles
// (mesh coordinates, small and large magnitudes, whole numbers, negative
// zero), in nanoseconds per number.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tessellate/shapes.h"
#include "tolm/exchange/viewer/tcv.h"
#include "tolm/text/json_writer.h"
#include "tolm/text/number.h"

namespace tolm {
namespace {

TcvRecord sphere_scene(std::uint64_t scale) {
    const testing::ShapeModel sphere = testing::closed_sphere_solid(1.0);
    auto data = tessellate_solid(sphere.solid_view(), {64 * scale, 32 * scale, 64 * scale});
    if (!data) return {};
    const TcvSettings settings{"shape", "#e8b024", 1.0};
    return wrap_tcv_group(make_tcv_part(settings, "shapes", "solid", 1, 1, fill_tcv_shape(std::move(*data))),
                          settings.name);
}

void BM_write_tcv_record_sphere(benchmark::State& state) {
    const TcvRecord scene = sphere_scene(static_cast<std::uint64_t>(state.range(0)));
    if (!scene.parts) {
        state.SkipWithError("the sphere could not be tessellated");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        text::JsonWriter out;
        write_tcv_record(scene, out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.text().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["triangles"] = static_cast<double>((*scene.parts)[0].shape->triangles.size() / 3);
}
BENCHMARK(BM_write_tcv_record_sphere)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A fixed mix: a third mesh-like coordinates in [-1, 1], a third spread over
// many decades (exponent form at both ends), a sixth whole numbers, the rest
// short decimals and signed zeros.
std::vector<double> mixed_doubles(std::size_t count) {
    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> decades(-30.0, 30.0);
    std::uniform_int_distribution<int> whole(-100000, 100000);
    std::vector<double> values;
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        switch (i % 6) {
            case 0:
            case 1: values.push_back(unit(random)); break;
            case 2:
            case 3: values.push_back(unit(random) * std::pow(10.0, decades(random))); break;
            case 4: values.push_back(static_cast<double>(whole(random))); break;
            default: values.push_back(i % 12 == 5 ? -0.0 : static_cast<double>(whole(random)) / 8.0); break;
        }
    }
    return values;
}

void BM_json_number_form(benchmark::State& state) {
    const std::vector<double> values = mixed_doubles(static_cast<std::size_t>(state.range(0)));
    std::string out;
    for (auto _ : state) {
        out.clear();
        for (double v : values) {
            text::append_json(out, v);
            out.push_back(',');
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
    state.counters["ns_per_number"] = benchmark::Counter(
        static_cast<double>(state.iterations() * values.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_json_number_form)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
