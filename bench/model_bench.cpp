// One edit transaction the way builders run them: the faces of a 50 x 50 grid
// sheet are registered face by face (each with its own four corner vertices and
// four side edges, a profile and a face), the records that land on one cell are
// merged into the first, and the edit commits. About 2.5·10^4 records are added
// and 1.5·10^4 merged.
#include <benchmark/benchmark.h>

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <vector>

#include "tolm/model/model.h"
#include "tolm/model/transaction.h"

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

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
