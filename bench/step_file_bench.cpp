// Reading and writing whole exchange structures: a generated document of points,
// long real and reference lists, nested typed values, escaped strings, comments
// and complex instances, at about 12 MB (2·10^5 instances) and 60 MB (10^6).
// Prints the throughput in bytes per second and, for reading, the peak heap
// memory of the call over the text size (peak_over_text), counted by the global
// allocation functions below.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "tolm/exchange/step/file/parse.h"
#include "tolm/exchange/step/file/write.h"

namespace {

// Both counters hold usable block sizes as malloc_usable_size gives them, not requested sizes, so
// a free can subtract exactly what its allocation added without storing a size of its own.
std::atomic<std::int64_t> g_live_bytes{0};
std::atomic<std::int64_t> g_peak_bytes{0};

// A request for zero bytes becomes one byte, because operator new must return a non-null pointer
// even then.
void* counted_alloc(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    // The atomic += yields the total including this block, so each thread compares a live count
    // that really occurred with the peak.
    const std::int64_t live = g_live_bytes += static_cast<std::int64_t>(malloc_usable_size(p));
    std::int64_t peak = g_peak_bytes.load();
    // A failed exchange reloads peak with the current value, so the loop ends once this count is
    // stored or another thread has recorded one at least as high.
    while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live)) {
    }
    return p;
}

void counted_free(void* p) {
    if (p == nullptr) return;
    // The size has to be read before std::free, after which the block may no longer be queried.
    g_live_bytes -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
// The sized forms ignore the size passed in: the count must fall by the usable size, which can
// exceed it.
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace tolm {
namespace {

// About 50 bytes an instance on average: in every twenty, fourteen points and
// one of each other kind.
std::string generated_document(std::int64_t instances) {
    std::string text = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('bench'),'2;1');\n"
                       "FILE_NAME('bench','1970-01-01T00:00:00',(''),(''),'','','');\n"
                       "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n";
    text.reserve(static_cast<std::size_t>(instances) * 56 + 256);
    const auto n = [&](std::int64_t v) { text += std::to_string(v); };
    for (std::int64_t i = 1; i <= instances; ++i) {
        text += '#';
        n(i);
        text += " = ";
        // The kind depends on the number alone, so a given count yields the same text in every
        // run.
        switch (i % 20) {
            case 0:
                text += "B_SPLINE_CURVE_WITH_KNOTS('',3,(";
                for (int k = 0; k < 8; ++k) {
                    if (k != 0) text += ',';
                    text += '#';
                    // Refers to the eight instances just before this one: #20 lists #19 down to
                    // #12.
                    n(std::max<std::int64_t>(1, i - k - 1));
                }
                text += "),.UNSPECIFIED.,.F.,.F.,(4,1,1,1,1,4),(0.,0.2,0.4,0.6,0.8,1.),.UNSPECIFIED.);\n";
                break;
            case 1:
                text += "(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n";
                break;
            case 2:
                text += "UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#1,'d','c');\n";
                break;
            case 3:
                text += "PRODUCT('caf\\X2\\00E9\\X0\\ ''";
                n(i);
                text += "''','\\X4\\0001F600\\X0\\',$,(#2));\n";
                break;
            case 4:
                text += "/* face ";
                n(i);
                text += " */ FACE_BOUND('',#";
                n(i - 1);
                text += ",.T.);\n";
                break;
            case 5:
                text += "A((B((1,2),C($,*)),(.X.,(3.5))));\n";
                break;
            default:
                // Instance 27, for example, becomes CARTESIAN_POINT('',(27.6,-0.27,1.E27)).
                text += "CARTESIAN_POINT('',(";
                n(i % 997);
                text += '.';
                n(i % 7);
                text += ",-0.";
                n(i % 97);
                text += ",1.E";
                n(i % 40);
                text += "));\n";
                break;
        }
    }
    text += "ENDSEC;\nEND-ISO-10303-21;\n";
    return text;
}

// The first call generates both texts, whichever is asked for, and they stay alive until the
// program ends. Any count other than 200'000 selects the larger one.
const std::string& document_text(std::int64_t instances) {
    static std::string ten = generated_document(200'000);
    static std::string fifty = generated_document(1'000'000);
    return instances == 200'000 ? ten : fifty;
}

void BM_ReadPart21Document(benchmark::State& state) {
    const std::string& text = document_text(state.range(0));
    double peak_over_text = 0.0;
    for (auto _ : state) {
        // Resetting the peak to the current live count leaves the input text and everything else
        // already allocated out of the measurement, and keeps one iteration's peak from carrying
        // into the next.
        const std::int64_t base = g_live_bytes.load();
        g_peak_bytes = base;
        auto doc = read_part21_document(text);
        if (!doc) state.SkipWithError(doc.error().message().c_str());
        peak_over_text = static_cast<double>(g_peak_bytes.load() - base) / static_cast<double>(text.size());
        benchmark::DoNotOptimize(doc);
        // The document's destruction is not reading.
        state.PauseTiming();
        // Assigning an error destroys the held document while the clock is stopped; left to the
        // end of the scope, that would happen after timing resumes.
        doc = std::unexpected(StepError(StepOutputError::WriteFailed{}));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["peak_over_text"] = peak_over_text;
}
BENCHMARK(BM_ReadPart21Document)->Arg(200'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_WritePart21(benchmark::State& state) {
    // Parsed once before the loop, so only writing is timed.
    const auto doc = read_part21_document(document_text(state.range(0)));
    if (!doc) {
        state.SkipWithError(doc.error().message().c_str());
        return;
    }
    std::size_t written = 0;
    for (auto _ : state) {
        auto text = write_part21(*doc);
        // Throughput is taken over the bytes produced, which need not equal the size of the text
        // that was parsed.
        written = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(written));
    state.counters["text_MB"] = static_cast<double>(written) / 1e6;
}
BENCHMARK(BM_WritePart21)->Arg(200'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
