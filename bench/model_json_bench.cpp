// The model JSON at two sizes: a prism over a regular n-gon (n = 1,000 and
// 10,000: n + 2 faces), its side faces carrying a pcurve per boundary dart,
// written (serialize_model), read with every check (deserialize_model), read
// so by the general steps alone, and only scanned by the pull reader
// (skip_value), in bytes of text per second;
// the same read of the extruded n-gon face (the model the Python bench reads:
// its wall faces are seeded away from their profiles' darts); the refusal of
// many records on one cell and one chain; and the json number form alone,
// written and read, in numbers per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/model/json/model_json.h"
#include "tolm/model/transaction.h"
#include "tolm/text/json_reader.h"
#include "tolm/text/json_writer.h"
#include "tolm/text/number.h"

namespace tolm {
namespace {

struct Side {
    Dart start, end;
};

// A prism over the regular n-gon: the two caps and n quads as vertex cycles,
// sewn along every edge, with vertices, line edges, a profile and a plane face
// per cycle, one sheet and one solid.
Model prism(std::size_t n) {
    std::vector<std::vector<std::size_t>> cycles;
    std::vector<std::size_t> bottom, top;
    for (std::size_t i = 0; i < n; ++i) {
        bottom.push_back(n - 1 - i);
        top.push_back(n + i);
        cycles.push_back({i, (i + 1) % n, n + (i + 1) % n, n + i});
    }
    cycles.push_back(bottom);
    cycles.push_back(top);
    std::vector<Point> points;
    for (std::size_t level = 0; level < 2; ++level) {
        for (std::size_t i = 0; i < n; ++i) {
            const double a = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
            points.push_back({std::cos(a), std::sin(a), static_cast<double>(level)});
        }
    }

    GMap map;
    std::vector<std::vector<Side>> faces;
    std::map<std::pair<std::size_t, std::size_t>, Side> sides;
    for (const auto& cycle : cycles) {
        std::vector<Side> face;
        for (std::size_t k = 0; k < cycle.size(); ++k) {
            const Dart a = map.add_dart(), b = map.add_dart();
            (void)map.link(Dim::Zero, a, b);
            face.push_back({a, b});
            sides[{cycle[k], cycle[(k + 1) % cycle.size()]}] = {a, b};
        }
        for (std::size_t k = 0; k < face.size(); ++k) (void)map.link(Dim::One, face[k].end, face[(k + 1) % face.size()].start);
        faces.push_back(std::move(face));
    }
    for (const auto& [edge, side] : sides) {
        if (edge.first > edge.second) continue;
        (void)map.sew(Dim::Two, side.start, sides.at({edge.second, edge.first}).end);
    }

    Model model = Model::from_parts(std::move(map), {}, {}, {}, {}, {}, {}, {}, 0);
    model.begin_transaction();
    std::vector<bool> vertex_done(points.size());
    std::map<std::pair<std::size_t, std::size_t>, bool> edges;
    for (std::size_t f = 0; f < cycles.size(); ++f) {
        const auto& cycle = cycles[f];
        PcurveMap pcurves;
        for (std::size_t k = 0; k < cycle.size(); ++k) {
            const std::size_t u = cycle[k], v = cycle[(k + 1) % cycle.size()];
            const Side side = faces[f][k];
            if (!vertex_done[u]) {
                vertex_done[u] = true;
                model.add_vertex({side.start, points[u], {}}, Lineage::fresh());
            }
            const Vector d = points[v] - points[u];
            if (!edges[std::minmax(u, v)]) {
                edges[std::minmax(u, v)] = true;
                model.add_edge({side.start, Line{Axis{points[u], d / d.length()}, 1.0}, {}}, Lineage::fresh());
            }
            if (cycle.size() == 4) {
                pcurves.emplace(side.start, TrimmedCurve2{Line2{{d.x, d.y}, {d.y, -d.x}, 1.0}, {0.0, d.length()}});
            }
        }
        const Point o = points[cycle[0]];
        const Vector x = (points[cycle[1]] - o) / (points[cycle[1]] - o).length();
        const Vector z{0, 0, cycle.size() == 4 ? 0.0 : 1.0};
        const Frame frame = cycle.size() == 4 ? Frame{o, x, {0, 0, 1}, {x.y, -x.x, 0}} : Frame{o, {1, 0, 0}, {0, 1, 0}, z};
        model.add_profile(faces[f][0].start, Lineage::fresh());
        model.add_face(FaceAttr::new_(Plane{frame}, faces[f][0].start, {}, std::move(pcurves)), Lineage::fresh());
    }
    model.add_sheet(faces[0][0].start, Lineage::fresh());
    model.add_solid({{}, faces[0][0].start, std::nullopt}, Lineage::fresh());
    if (!model.commit()) std::abort();
    return model;
}

const Model& prism_of(std::size_t n) {
    static std::map<std::size_t, Model> built;
    auto it = built.find(n);
    if (it == built.end()) it = built.emplace(n, prism(n)).first;
    return it->second;
}

void report_text(benchmark::State& state, const std::string& text) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}

void report_prism(benchmark::State& state, const std::string& text) {
    report_text(state, text);
    state.counters["faces"] = static_cast<double>(state.range(0) + 2);
}

void BM_serialize(benchmark::State& state) {
    const Model& model = prism_of(static_cast<std::size_t>(state.range(0)));
    std::string text;
    for (auto _ : state) {
        text = *serialize_model(model);
        benchmark::DoNotOptimize(text.data());
    }
    report_prism(state, text);
}

void BM_deserialize(benchmark::State& state) {
    const std::string text = *serialize_model(prism_of(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto model = deserialize_model(text);
        if (!model) state.SkipWithError(model.error().to_string().c_str());
        benchmark::DoNotOptimize(model);
    }
    report_prism(state, text);
}

// The same read by the general steps alone: what the quick reads of the
// writer's own layout save.
void BM_deserialize_general_steps(benchmark::State& state) {
    const std::string text = *serialize_model(prism_of(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto model = deserialize_model(text, text::JsonReader::Steps::GeneralOnly);
        if (!model) state.SkipWithError(model.error().to_string().c_str());
        benchmark::DoNotOptimize(model);
    }
    report_prism(state, text);
}

// The n-gon face extruded by a unit height, as the builders make it.
std::string extruded_polygon_text(std::size_t n) {
    std::vector<Point> corners;
    for (std::size_t k = 0; k < n; ++k) {
        const double a = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        corners.push_back({std::cos(a), std::sin(a), 0.0});
    }
    Model model;
    model.begin_transaction();
    auto face = face_from_profile(model, add_polygon(model, corners));
    if (!face || !model.commit() || !extrude_in_transaction(model, *face, {0.0, 0.0, 1.0})) std::abort();
    return *serialize_model(model);
}

void BM_deserialize_extrusion(benchmark::State& state) {
    const std::string text = extruded_polygon_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto model = deserialize_model(text);
        if (!model) state.SkipWithError(model.error().to_string().c_str());
        benchmark::DoNotOptimize(model);
    }
    report_prism(state, text);
}

// The pull reader over the same text, keeping nothing: the floor under reading.
void BM_scan(benchmark::State& state) {
    const std::string text = *serialize_model(prism_of(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        text::JsonReader reader(text);
        if (!reader.skip_value() || !reader.finish()) state.SkipWithError(reader.error().message.c_str());
    }
    report_prism(state, text);
}

// A text whose n profile records all lie on one closed chain of n edges and
// whose n vertex records all name dart 0: refused, after one walk of the chain
// and one pass over the records, so the time grows with n, not n².
std::string records_on_one_cell(std::size_t n) {
    GMap map;
    std::vector<Dart> darts;
    for (std::size_t k = 0; k < 2 * n; ++k) darts.push_back(map.add_dart());
    for (std::size_t k = 0; k < n; ++k) {
        (void)map.link(Dim::Zero, darts[2 * k], darts[2 * k + 1]);
        (void)map.link(Dim::One, darts[2 * k + 1], darts[(2 * k + 2) % (2 * n)]);
    }
    VertexStore vertices;
    ProfileStore profiles;
    for (std::size_t k = 0; k < n; ++k) {
        vertices.insert({Dart(0), {0, 0, 0}, AttributeData{}});
        profiles.insert({Dart(2 * k + 1), AttributeData{}});
    }
    return *serialize_model(
        Model::from_parts(std::move(map), std::move(vertices), {}, std::move(profiles), {}, {}, {}, {}, 1));
}

void BM_refuse_records_on_one_cell(benchmark::State& state) {
    const std::string text = records_on_one_cell(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto model = deserialize_model(text);
        if (model) state.SkipWithError("the text should be refused");
    }
    report_text(state, text);
}

std::vector<double> random_doubles(std::size_t count) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> coordinate(-10.0, 10.0);
    std::vector<double> values(count);
    for (double& v : values) v = coordinate(rng);
    return values;
}

void BM_json_number_write(benchmark::State& state) {
    const std::vector<double> values = random_doubles(static_cast<std::size_t>(state.range(0)));
    std::string out;
    for (auto _ : state) {
        out.clear();
        for (double v : values) text::append_json(out, v);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

void BM_json_number_read(benchmark::State& state) {
    const std::vector<double> values = random_doubles(static_cast<std::size_t>(state.range(0)));
    text::JsonWriter writer;
    writer.raw('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) writer.raw(',');
        writer.number(values[i]);
    }
    writer.raw(']');
    const std::string& text = writer.text();
    for (auto _ : state) {
        text::JsonReader reader(text);
        double sum = 0.0;
        (void)reader.read_sequence("a sequence", [&] {
            double v = 0.0;
            if (!reader.read_f64(v, "f64")) return false;
            sum += v;
            return true;
        });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

BENCHMARK(BM_serialize)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_deserialize)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_deserialize_general_steps)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_deserialize_extrusion)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_scan)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_refuse_records_on_one_cell)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_json_number_write)->Arg(1000)->Arg(100000);
BENCHMARK(BM_json_number_read)->Arg(1000)->Arg(100000);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
