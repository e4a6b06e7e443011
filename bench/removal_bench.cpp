// Cell removal at two sizes, each size one transaction that removes every
// cell of a kind and then commits: (a) every diagonal of an N x N sheet of unit
// squares each cut into two triangles (N = 32 and 100; every removal joins two
// faces); (b) the 4(m - 1) cut vertices of a square face whose sides are cut
// into m segments each (m = 1,000 and 10,000; every removal joins two edges).
// Reported: microseconds per removal and the commit's milliseconds. A removal
// should cost the same however large the model: per removal within 1.3 times
// across the sizes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tolm/builders/removal/removal.h"
#include "tolm/model/model.h"
#include "tolm/model/transaction.h"

namespace tolm {
namespace {

struct Sheet {
    Model model;
    std::vector<EdgeKey> edges;     // the edges to remove
    std::vector<VertexKey> vertices;  // the vertices to remove
};

Curve segment(Point p, Point q) {
    const Vector d = q - p;
    return Line{Axis{p, d / d.length()}, 1.0};
}

// Faces given as vertex cycles, sewn along every edge two of them run in
// opposite directions, each vertex and edge registered once, one profile and
// one planar face per cycle and a sheet, committed.
Model planar_sheet(const std::vector<std::vector<int>>& cycles, const std::vector<Point>& points,
                   std::map<std::pair<int, int>, EdgeKey>& edge_keys, std::map<int, VertexKey>& vertex_keys) {
    Model model;
    model.begin_transaction();
    std::map<std::pair<int, int>, std::pair<Dart, Dart>> sides;
    std::vector<Dart> first_darts;
    for (const auto& cycle : cycles) {
        std::vector<std::pair<Dart, Dart>> face;
        for (std::size_t k = 0; k < cycle.size(); ++k) {
            const Dart a = model.add_dart(), b = model.add_dart();
            if (!model.link(Dim::Zero, a, b)) throw std::runtime_error("link");
            face.emplace_back(a, b);
            sides[{cycle[k], cycle[(k + 1) % cycle.size()]}] = {a, b};
        }
        for (std::size_t k = 0; k < face.size(); ++k) {
            if (!model.link(Dim::One, face[k].second, face[(k + 1) % face.size()].first)) throw std::runtime_error("link");
        }
        first_darts.push_back(face[0].first);
    }
    for (const auto& [edge, side] : sides) {
        const auto other = sides.find({edge.second, edge.first});
        if (other == sides.end() || edge.first > edge.second) continue;
        if (!model.link(Dim::Two, side.first, other->second.second)) throw std::runtime_error("sew");
        if (!model.link(Dim::Two, side.second, other->second.first)) throw std::runtime_error("sew");
    }
    for (std::size_t f = 0; f < cycles.size(); ++f) {
        const auto& cycle = cycles[f];
        for (std::size_t k = 0; k < cycle.size(); ++k) {
            const int u = cycle[k], v = cycle[(k + 1) % cycle.size()];
            const Dart start = sides.at({u, v}).first;
            if (!vertex_keys.contains(u)) vertex_keys.emplace(u, model.add_vertex({start, points[u], {}}, Lineage::fresh()));
            const auto key = std::minmax(u, v);
            if (!edge_keys.contains(key)) {
                edge_keys.emplace(key, model.add_edge({start, segment(points[u], points[v]), {}}, Lineage::fresh()));
            }
        }
        model.add_profile(first_darts[f], Lineage::fresh());
        model.add_face(FaceAttr::new_(Surface(), first_darts[f], {}, {}), Lineage::fresh());
    }
    model.add_sheet(first_darts[0], Lineage::fresh());
    if (!model.commit()) throw std::runtime_error("commit");
    return model;
}

Sheet triangulated_grid(int n) {
    std::vector<std::vector<int>> cycles;
    std::vector<Point> points;
    const int s = n + 1;
    for (int r = 0; r <= n; ++r) {
        for (int c = 0; c <= n; ++c) points.push_back({double(c), double(r), 0.0});
    }
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const int v = r * s + c;
            cycles.push_back({v, v + 1, v + 1 + s});
            cycles.push_back({v, v + 1 + s, v + s});
        }
    }
    std::map<std::pair<int, int>, EdgeKey> edges;
    std::map<int, VertexKey> vertices;
    Sheet sheet{planar_sheet(cycles, points, edges, vertices), {}, {}};
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) sheet.edges.push_back(edges.at({r * s + c, r * s + c + 1 + s}));
    }
    return sheet;
}

Sheet cut_square(int m) {
    std::vector<int> cycle;
    std::vector<Point> points;
    std::vector<int> cut;
    const Point corners[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int side = 0; side < 4; ++side) {
        const Point p = corners[side], q = corners[(side + 1) % 4];
        for (int k = 0; k < m; ++k) {
            const double t = double(k) / m;
            cycle.push_back(static_cast<int>(points.size()));
            if (k > 0) cut.push_back(static_cast<int>(points.size()));
            points.push_back(p + (q - p) * t);
        }
    }
    std::map<std::pair<int, int>, EdgeKey> edges;
    std::map<int, VertexKey> vertices;
    Sheet sheet{planar_sheet({cycle}, points, edges, vertices), {}, {}};
    for (int v : cut) sheet.vertices.push_back(vertices.at(v));
    return sheet;
}

template <typename Remove>
void run(benchmark::State& state, const Sheet& source, std::size_t removals, Remove remove) {
    double per_removal = 0.0, commit_ms = 0.0;
    for (auto _ : state) {
        Model model = source.model.snapshot();
        const auto t0 = std::chrono::steady_clock::now();
        model.begin_transaction();
        for (std::size_t k = 0; k < removals; ++k) {
            auto removal = remove(model, k);
            if (!removal) {
                state.SkipWithError(removal.error().to_string().c_str());
                return;
            }
        }
        const auto t1 = std::chrono::steady_clock::now();
        if (!model.commit()) {
            state.SkipWithError("commit failed");
            return;
        }
        const auto t2 = std::chrono::steady_clock::now();
        per_removal = std::chrono::duration<double, std::micro>(t1 - t0).count() / static_cast<double>(removals);
        commit_ms = std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    state.counters["us_per_removal"] = per_removal;
    state.counters["commit_ms"] = commit_ms;
    state.counters["removals"] = static_cast<double>(removals);
}

void BM_RemoveDiagonalsOfGrid(benchmark::State& state) {
    const Sheet grid = triangulated_grid(static_cast<int>(state.range(0)));
    run(state, grid, grid.edges.size(), [&](Model& model, std::size_t k) {
        return remove_cell(model, model.edges().get(grid.edges[k])->dart, Dim::One);
    });
}
BENCHMARK(BM_RemoveDiagonalsOfGrid)->Arg(32)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RemoveCutVerticesOfSquare(benchmark::State& state) {
    const Sheet square = cut_square(static_cast<int>(state.range(0)));
    run(state, square, square.vertices.size(), [&](Model& model, std::size_t k) {
        return remove_cell(model, model.vertices().get(square.vertices[k])->dart, Dim::Zero);
    });
}
BENCHMARK(BM_RemoveCutVerticesOfSquare)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
