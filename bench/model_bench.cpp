// Edit transactions and the model's checks at scale. The first two cases run
// one transaction the way builders do: the faces of a 50 x 50 grid sheet are
// registered face by face (each with its own four corner vertices and four side
// edges, a profile and a face), the records that land on one cell are merged
// into the first, and the edit commits (about 2.5·10^4 records added and
// 1.5·10^4 merged). The others run one operation at two sizes, so that the
// growth shows in the items per second: the occupancy check of one large face,
// the commit of a face with many holes, the removal of many faces, an empty
// commit of a large registered sheet, and the peak heap per dart of building
// and committing that sheet.
#include <benchmark/benchmark.h>

#include <absl/container/flat_hash_map.h>

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "tolm/model/model.h"
#include "tolm/model/transaction.h"

// Live and peak heap bytes, counted by the global allocation functions below so
// that the memory case can report the peak of one build and commit.
namespace heap {

std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};

void* allocate(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    const std::int64_t now = live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                             static_cast<std::int64_t>(malloc_usable_size(p));
    std::int64_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}

void release(void* p) {
    if (p == nullptr) return;
    live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}

}  // namespace heap

void* operator new(std::size_t size) { return heap::allocate(size); }
void* operator new[](std::size_t size) { return heap::allocate(size); }
void operator delete(void* p) noexcept { heap::release(p); }
void operator delete[](void* p) noexcept { heap::release(p); }
void operator delete(void* p, std::size_t) noexcept { heap::release(p); }
void operator delete[](void* p, std::size_t) noexcept { heap::release(p); }

namespace tolm {
namespace {

constexpr std::uint64_t kSide = 50;

struct Grid {
    GMap map;
    // Per face and side: the side's start dart, the representatives of its
    // start vertex and edge cells, and its two end points.
    struct SideOf {
        Dart dart, vertex_cell, edge_cell;
        Point start, end;
    };
    std::vector<std::array<SideOf, 4>> faces;
};

Grid make_grid() {
    Grid grid;
    GMap& map = grid.map;
    auto dart = [](std::uint64_t face, std::uint64_t k) { return Dart(8 * face + k); };
    for (std::uint64_t f = 0; f < kSide * kSide; ++f) {
        for (int k = 0; k < 8; ++k) map.add_dart();
        for (std::uint64_t s = 0; s < 4; ++s) {
            (void)map.link(Dim::Zero, dart(f, 2 * s), dart(f, 2 * s + 1));
            (void)map.link(Dim::One, dart(f, 2 * s + 1), dart(f, (2 * s + 2) % 8));
        }
    }
    // Side 0 runs along the bottom (left to right), side 1 up the right, side 2
    // along the top (right to left), side 3 down the left.
    for (std::uint64_t r = 0; r < kSide; ++r) {
        for (std::uint64_t c = 0; c < kSide; ++c) {
            const std::uint64_t f = r * kSide + c;
            if (c + 1 < kSide) (void)map.sew(Dim::Two, dart(f, 2), dart(f + 1, 7));
            if (r + 1 < kSide) (void)map.sew(Dim::Two, dart(f, 4), dart(f + kSide, 1));
        }
    }
    for (std::uint64_t r = 0; r < kSide; ++r) {
        for (std::uint64_t c = 0; c < kSide; ++c) {
            const double x = static_cast<double>(c), y = static_cast<double>(r);
            const Point corners[4] = {{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}};
            auto& sides = grid.faces.emplace_back();
            for (std::uint64_t s = 0; s < 4; ++s) {
                const Dart d = dart(r * kSide + c, 2 * s);
                sides[s] = {d, map.cell_representative(d, Dim::Zero), map.cell_representative(d, Dim::One),
                            corners[s], corners[(s + 1) % 4]};
            }
        }
    }
    return grid;
}

const Grid& grid() {
    static const Grid g = make_grid();
    return g;
}

Curve segment(Point p, Point q) {
    const Vector d = q - p;
    return Line{Axis{p, d / d.length()}, 1.0};
}

// Registers every face with its own corners and sides, merging each record into
// the first one registered on its cell.
void register_faces(Model& model, const Grid& g) {
    absl::flat_hash_map<Dart, VertexKey> vertex_of;
    absl::flat_hash_map<Dart, EdgeKey> edge_of;
    for (const auto& sides : g.faces) {
        for (const auto& side : sides) {
            const VertexKey v = model.add_vertex({side.dart, side.start, {}}, Lineage::fresh());
            if (const auto [it, first] = vertex_of.try_emplace(side.vertex_cell, v); !first) {
                model.merge_vertices(it->second, v);
            }
            const EdgeKey e = model.add_edge({side.dart, segment(side.start, side.end), {}}, Lineage::fresh());
            if (const auto [it, first] = edge_of.try_emplace(side.edge_cell, e); !first) {
                model.merge_edges(it->second, e);
            }
        }
        model.add_profile(sides[0].dart, Lineage::fresh());
        model.add_face(FaceAttr::new_(Surface(), sides[0].dart, {}, {}), Lineage::fresh());
    }
    model.add_sheet(g.faces[0][0].dart, Lineage::fresh());
}

Model bare_model(const Grid& g) { return Model::from_parts(g.map, {}, {}, {}, {}, {}, {}, {}, 0); }

void BM_AddMergeAndCommit(benchmark::State& state) {
    const Grid& g = grid();
    std::size_t events = 0, records = 0;
    for (auto _ : state) {
        Model model = bare_model(g);
        model.begin_transaction();
        register_faces(model, g);
        events = model.transaction()->events().size();
        if (!model.commit()) state.SkipWithError("the grid did not commit");
        records = model.entity_keys().size();
        benchmark::DoNotOptimize(model);
    }
    state.counters["events"] = static_cast<double>(events);
    state.counters["records_kept"] = static_cast<double>(records);
}
BENCHMARK(BM_AddMergeAndCommit)->Unit(benchmark::kMillisecond);

void BM_CommitOnly(benchmark::State& state) {
    const Grid& g = grid();
    for (auto _ : state) {
        state.PauseTiming();
        Model model = bare_model(g);
        model.begin_transaction();
        register_faces(model, g);
        state.ResumeTiming();
        if (!model.commit()) state.SkipWithError("the grid did not commit");
        state.PauseTiming();
        { Model dropped = std::move(model); }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CommitOnly)->Unit(benchmark::kMillisecond);

// --- One operation at two sizes. ---

// Adds a closed polygon of n sides to the map: side k is darts first + 2k and
// first + 2k + 1 (alpha0), consecutive sides meet by alpha1. Returns the first dart.
Dart add_polygon(GMap& map, std::uint64_t n) {
    const std::uint64_t first = map.dart_count();
    for (std::uint64_t k = 0; k < 2 * n; ++k) map.add_dart();
    for (std::uint64_t k = 0; k < n; ++k) {
        (void)map.link(Dim::Zero, Dart(first + 2 * k), Dart(first + 2 * k + 1));
        (void)map.link(Dim::One, Dart(first + 2 * k + 1), Dart(first + (2 * k + 2) % (2 * n)));
    }
    return Dart(first);
}

// One polygon face with a pcurve on every side: every pcurve key is a candidate
// of the occupancy check.
void BM_OccupancyOfOneFace(benchmark::State& state) {
    const auto sides = static_cast<std::uint64_t>(state.range(0));
    GMap map;
    add_polygon(map, sides);
    PcurveMap pcurves;
    for (std::uint64_t k = 0; k < sides; ++k) pcurves.emplace(Dart(2 * k), TrimmedCurve2{Line2{}, {0.0, 1.0}});
    FaceStore faces;
    faces.insert(FaceAttr::new_(Surface(), Dart(0), {}, std::move(pcurves)));
    const Model model = Model::from_parts(std::move(map), {}, {}, {}, std::move(faces), {}, {}, {}, 0);
    for (auto _ : state) {
        if (!model.check_cell_occupancy()) state.SkipWithError("the face spans several cells");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sides));
}
BENCHMARK(BM_OccupancyOfOneFace)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

// A square face with h triangular holes, each hole joined to the previous loop
// by a cut, every side an edge and every loop a profile: the commit of the edit
// that made it.
void BM_CommitAFaceWithHoles(benchmark::State& state) {
    const auto holes = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        GMap map;
        std::vector<Dart> loops{add_polygon(map, 4)};
        for (std::uint64_t h = 0; h < holes; ++h) loops.push_back(add_polygon(map, 3));
        Model model = Model::from_parts(std::move(map), {}, {}, {}, {}, {}, {}, {}, 0);
        model.begin_transaction();
        std::vector<Dart> inner(loops.begin() + 1, loops.end());
        const FaceKey face = model.add_face(FaceAttr::new_(Surface(), loops[0], inner, {}), Lineage::fresh());
        // The cut leaves the previous loop from the far end of its side 1 (side 0
        // of the square) and reaches the hole at the far end of its side 0.
        for (std::uint64_t h = 1; h < loops.size(); ++h) {
            const Dart from(loops[h - 1].index() + (h == 1 ? 0 : 2));
            if (!model.insert_cut(face, from, loops[h])) state.SkipWithError("a cut was refused");
        }
        for (std::uint64_t l = 0; l < loops.size(); ++l) {
            const std::uint64_t n = l == 0 ? 4 : 3;
            const double x = 3.0 * static_cast<double>(l);
            for (std::uint64_t k = 0; k < n; ++k) {
                const Point p{x + static_cast<double>(k), 0, 0}, q{x + static_cast<double>(k) + 1, 1, 0};
                model.add_edge({Dart(loops[l].index() + 2 * k), segment(p, q), {}}, Lineage::fresh());
            }
            model.add_profile(loops[l], Lineage::fresh());
        }
        state.ResumeTiming();
        if (auto r = model.commit(); !r) state.SkipWithError(r.error().diagnostic_text().c_str());
        state.PauseTiming();
        { Model dropped = std::move(model); }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(holes));
}
BENCHMARK(BM_CommitAFaceWithHoles)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// n separate squares, each a face that owns one cell in the Embedding (a cut
// along its first side); every face is removed in one transaction.
void BM_RemoveFaces(benchmark::State& state) {
    const auto count = static_cast<std::uint64_t>(state.range(0));
    GMap map;
    FaceStore faces;
    Embedding embedding;
    std::vector<FaceKey> keys;
    for (std::uint64_t f = 0; f < count; ++f) {
        const Dart first = add_polygon(map, 4);
        keys.push_back(faces.insert(FaceAttr::closed(Surface(), first, {})));
        embedding.insert(Dim::One, first, CellOwner(keys.back()));
    }
    for (auto _ : state) {
        state.PauseTiming();
        Model model = Model::from_parts(map, {}, {}, {}, faces, {}, {}, embedding, 0);
        model.begin_transaction();
        state.ResumeTiming();
        for (FaceKey key : keys) model.remove_face(key);
        state.PauseTiming();
        if (!model.embedding().empty()) state.SkipWithError("an Embedding entry outlived its face");
        { Model dropped = std::move(model); }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_RemoveFaces)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// A rows x cols sheet of square faces of eight darts each, sewn along every
// inner edge, with every vertex, edge, profile and face registered and one
// sheet, committed.
Model registered_grid(std::uint64_t rows, std::uint64_t cols) {
    GMap map;
    auto dart = [&](std::uint64_t r, std::uint64_t c, std::uint64_t k) { return Dart(8 * (r * cols + c) + k); };
    for (std::uint64_t f = 0; f < rows * cols; ++f) add_polygon(map, 4);
    // Side 0 runs along the bottom, 1 up the right, 2 along the top, 3 down the left.
    for (std::uint64_t r = 0; r < rows; ++r) {
        for (std::uint64_t c = 0; c < cols; ++c) {
            if (c + 1 < cols) (void)map.sew(Dim::Two, dart(r, c, 2), dart(r, c + 1, 7));
            if (r + 1 < rows) (void)map.sew(Dim::Two, dart(r, c, 4), dart(r + 1, c, 1));
        }
    }
    Model model = Model::from_parts(std::move(map), {}, {}, {}, {}, {}, {}, {}, 0);
    model.begin_transaction();
    auto corner = [](std::uint64_t r, std::uint64_t c) {
        return Point{static_cast<double>(c), static_cast<double>(r), 0};
    };
    for (std::uint64_t r = 0; r < rows; ++r) {
        for (std::uint64_t c = 0; c < cols; ++c) {
            // The bottom-left vertex and the bottom and left edges of every face,
            // and the top and right ones along the last row and column.
            model.add_vertex({dart(r, c, 0), corner(r, c), {}}, Lineage::fresh());
            model.add_edge({dart(r, c, 0), segment(corner(r, c), corner(r, c + 1)), {}}, Lineage::fresh());
            model.add_edge({dart(r, c, 7), segment(corner(r, c), corner(r + 1, c)), {}}, Lineage::fresh());
            if (c + 1 == cols) {
                model.add_vertex({dart(r, c, 2), corner(r, c + 1), {}}, Lineage::fresh());
                model.add_edge({dart(r, c, 2), segment(corner(r, c + 1), corner(r + 1, c + 1)), {}},
                               Lineage::fresh());
            }
            if (r + 1 == rows) {
                model.add_vertex({dart(r, c, 6), corner(r + 1, c), {}}, Lineage::fresh());
                model.add_edge({dart(r, c, 5), segment(corner(r + 1, c), corner(r + 1, c + 1)), {}},
                               Lineage::fresh());
            }
            model.add_profile(dart(r, c, 0), Lineage::fresh());
            model.add_face(FaceAttr::new_(Surface(), dart(r, c, 0), {}, {}), Lineage::fresh());
        }
    }
    model.add_vertex({dart(rows - 1, cols - 1, 4), corner(rows, cols), {}}, Lineage::fresh());
    model.add_sheet(dart(0, 0, 0), Lineage::fresh());
    return model;
}

// Rows and columns of a grid of about `darts` darts.
std::pair<std::uint64_t, std::uint64_t> grid_shape(std::uint64_t darts) {
    const std::uint64_t faces = darts / 8;
    std::uint64_t rows = 1;
    while ((rows + 1) * (rows + 1) <= faces) ++rows;
    return {rows, faces / rows};
}

void BM_EmptyCommit(benchmark::State& state) {
    const auto [rows, cols] = grid_shape(static_cast<std::uint64_t>(state.range(0)));
    Model model = registered_grid(rows, cols);
    if (auto r = model.commit(); !r) {
        state.SkipWithError(r.error().diagnostic_text().c_str());
        return;
    }
    for (auto _ : state) {
        model.begin_transaction();
        if (!model.commit()) state.SkipWithError("the empty edit did not commit");
    }
    state.counters["darts"] = static_cast<double>(model.topology().dart_count());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model.topology().dart_count()));
}
BENCHMARK(BM_EmptyCommit)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The heap's peak while the 10^6-dart sheet is built and committed, per dart.
void BM_PeakHeapOfACommittedSheet(benchmark::State& state) {
    const auto [rows, cols] = grid_shape(1000000);
    double per_dart = 0;
    for (auto _ : state) {
        const std::int64_t base = heap::live.load();
        heap::peak.store(base);
        Model model = registered_grid(rows, cols);
        if (auto r = model.commit(); !r) state.SkipWithError(r.error().diagnostic_text().c_str());
        per_dart = static_cast<double>(heap::peak.load() - base) / static_cast<double>(model.topology().dart_count());
    }
    state.counters["peak_bytes_per_dart"] = per_dart;
}
BENCHMARK(BM_PeakHeapOfACommittedSheet)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
