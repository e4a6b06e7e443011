// The entity readers of the STEP import over generated documents: cubic
// B-spline curves of 50 control points, rational bicubic 10 × 10 B-spline
// surfaces, and the analytic curve and surface kinds, each at 10^4 and 10^5
// entities. The document is parsed once outside the timing; each
// iteration reads every entity with read_curve or read_surface. Prints
// entities per second (items), the entities' own text in bytes per second
// (the shared points and placements not counted), and the instance look-ups
// per entity.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tolm/exchange/step/import/curves.h"
#include "tolm/exchange/step/import/surfaces.h"
#include "tolm/exchange/step/file/parse.h"

namespace tolm {
namespace {

// Control points shared by the B-splines, each looked up again by every
// B-spline naming it. The pool is large enough that 10^5 rational surfaces of
// 100 points stay within the read budget of the import (64 reads per
// instance of the document), as files whose surfaces have points of their
// own always do.
constexpr std::uint64_t kPoolSize = 50'000;
constexpr std::uint64_t kFirstEntity = 100'000;

enum class Kind { BSplineCurves, RationalSurfaces, AnalyticCurves, AnalyticSurfaces };

struct Generated {
    std::string text;
    std::size_t entity_bytes = 0;  // the text of the entities read, without the shared points
    std::unique_ptr<Part21Document> document;
    std::vector<EntityId> entities;
};

// Appends every part in turn (no temporary texts).
template <typename... Parts>
void append(std::string& text, const Parts&... parts) {
    (text += ... += parts);
}

void append_header(std::string& text) {
    text = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('bench'),'2;1');\nENDSEC;\nDATA;\n";
    // #1 to #kPoolSize: points; #60001 to #60003: the axes and a vector;
    // #60004: a placement.
    for (std::uint64_t i = 1; i <= kPoolSize; ++i) {
        text += '#';
        text += std::to_string(i);
        text += "=CARTESIAN_POINT('',(";
        text += std::to_string(i % 97);
        text += ".5,";
        text += std::to_string(i % 89);
        text += ".25,-";
        text += std::to_string(i % 83);
        text += ".125));\n";
    }
    text += "#60001=DIRECTION('',(0.,0.,1.));\n#60002=DIRECTION('',(1.,0.,0.));\n#60003=VECTOR('',#60001,10.);\n"
            "#60004=AXIS2_PLACEMENT_3D('',#1,#60001,#60002);\n";
}

std::string point_ref(std::uint64_t i) {
    std::string out(1, '#');
    out += std::to_string(1 + i % kPoolSize);
    return out;
}

std::string uniform_knots(std::size_t distinct) {
    std::string out = "(";
    for (std::size_t k = 0; k < distinct; ++k) {
        if (k != 0) out += ',';
        out += std::to_string(k);
        out += '.';
    }
    out += ')';
    return out;
}

// Clamped cubic multiplicities for `points` control points.
std::string cubic_multiplicities(std::size_t points) {
    std::string out = "(4";
    for (std::size_t k = 0; k + 4 < points; ++k) out += ",1";
    out += ",4)";
    return out;
}

void append_entity(std::string& text, Kind kind, std::uint64_t i) {
    std::string id(1, '#');
    append(id, std::to_string(kFirstEntity + i), "=");
    switch (kind) {
        case Kind::BSplineCurves: {
            append(text, id, "B_SPLINE_CURVE_WITH_KNOTS('',3,(");
            for (std::uint64_t k = 0; k < 50; ++k) {
                if (k != 0) text += ',';
                text += point_ref(i * 53 + k);
            }
            append(text, "),.UNSPECIFIED.,.F.,.F.,", cubic_multiplicities(50), ",", uniform_knots(48), ",.UNSPECIFIED.);\n");
            break;
        }
        case Kind::RationalSurfaces: {
            append(text, id, "( BOUNDED_SURFACE() B_SPLINE_SURFACE(3,3,(");
            for (std::uint64_t r = 0; r < 10; ++r) {
                text += r == 0 ? "(" : ",(";
                for (std::uint64_t c = 0; c < 10; ++c) {
                    if (c != 0) text += ',';
                    text += point_ref(i * 101 + r * 10 + c);
                }
                text += ")";
            }
            append(text, "),.UNSPECIFIED.,.F.,.F.,.F.) B_SPLINE_SURFACE_WITH_KNOTS(", cubic_multiplicities(10), ",",
                   cubic_multiplicities(10), ",", uniform_knots(8), ",", uniform_knots(8),
                   ",.UNSPECIFIED.) GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_SURFACE((");
            for (std::uint64_t r = 0; r < 10; ++r) {
                text += r == 0 ? "(" : ",(";
                for (std::uint64_t c = 0; c < 10; ++c) {
                    if (c != 0) text += ',';
                    text += (r + c) % 2 != 0 ? "0.5" : "1.";
                }
                text += ")";
            }
            text += ")) REPRESENTATION_ITEM('') SURFACE() );\n";
            break;
        }
        case Kind::AnalyticCurves: {
            static const char* const kCurves[] = {"LINE('',#1,#60003)", "CIRCLE('',#60004,5.)", "ELLIPSE('',#60004,5.,2.)"};
            append(text, id, kCurves[i % 3], ";\n");
            break;
        }
        case Kind::AnalyticSurfaces: {
            static const char* const kSurfaces[] = {
                "PLANE('',#60004)", "CYLINDRICAL_SURFACE('',#60004,5.)", "SPHERICAL_SURFACE('',#60004,5.)",
                "CONICAL_SURFACE('',#60004,5.,0.5)", "TOROIDAL_SURFACE('',#60004,5.,1.)"};
            append(text, id, kSurfaces[i % 5], ";\n");
            break;
        }
    }
}

// One document at a time: the largest ones take a gigabyte or more parsed.
const Generated& generated(Kind kind, std::int64_t count) {
    static std::pair<Kind, std::int64_t> key{Kind::BSplineCurves, -1};
    static Generated g;
    if (key == std::pair{kind, count}) return g;
    key = {kind, count};
    g = Generated{};
    append_header(g.text);
    const std::size_t header = g.text.size();
    for (std::int64_t i = 0; i < count; ++i) {
        append_entity(g.text, kind, static_cast<std::uint64_t>(i));
        g.entities.emplace_back(kFirstEntity + static_cast<std::uint64_t>(i));
    }
    g.entity_bytes = g.text.size() - header;
    g.text += "ENDSEC;\nEND-ISO-10303-21;\n";
    auto document = read_part21_document(g.text);
    if (document) g.document = std::make_unique<Part21Document>(std::move(*document));
    return g;
}

void read_all(benchmark::State& state, Kind kind) {
    const Generated& g = generated(kind, state.range(0));
    if (!g.document) {
        state.SkipWithError("the generated document does not parse");
        return;
    }
    const bool curves = kind == Kind::BSplineCurves || kind == Kind::AnalyticCurves;
    const EntityLocation referrer{EntityId(1), 1};
    std::uint64_t reads = 0;
    for (auto _ : state) {
        ReadBudget budget(g.document->instances().size());
        UnitContext context(*g.document, budget);
        for (const EntityId id : g.entities) {
            bool ok = false;
            if (curves) {
                auto curve = read_curve(context, referrer, id);
                ok = curve.has_value();
                benchmark::DoNotOptimize(curve);
            } else {
                auto surface = read_surface(context, referrer, id);
                ok = surface.has_value();
                benchmark::DoNotOptimize(surface);
            }
            if (!ok) {
                state.SkipWithError("an entity was refused");
                return;
            }
        }
        reads = budget.used();
    }
    const auto n = static_cast<std::int64_t>(g.entities.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(g.entity_bytes));
    state.counters["entity_MB"] = static_cast<double>(g.entity_bytes) / 1e6;
    state.counters["reads_per_entity"] = static_cast<double>(reads) / static_cast<double>(n);
}

void BM_ReadBSplineCurves(benchmark::State& state) { read_all(state, Kind::BSplineCurves); }
void BM_ReadRationalSurfaces(benchmark::State& state) { read_all(state, Kind::RationalSurfaces); }
void BM_ReadAnalyticCurves(benchmark::State& state) { read_all(state, Kind::AnalyticCurves); }
void BM_ReadAnalyticSurfaces(benchmark::State& state) { read_all(state, Kind::AnalyticSurfaces); }

BENCHMARK(BM_ReadBSplineCurves)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRationalSurfaces)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAnalyticCurves)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAnalyticSurfaces)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
