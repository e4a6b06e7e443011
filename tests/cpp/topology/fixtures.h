// Small hand-built maps shared by the topology tests: faces given as cycles of
// vertex numbers and sewn along their shared edges, a face with a cut, the
// two-pole scaffold of a closed sphere, and the checks run after every edit.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

#include "tolm/topology/gmap.h"
#include "tolm/topology/validation.h"

namespace tolm::testing {

struct CellCounts {
    std::size_t vertices = 0, edges = 0, faces = 0, volumes = 0;
    friend bool operator==(const CellCounts&, const CellCounts&) = default;
    friend std::ostream& operator<<(std::ostream& os, const CellCounts& c) {
        return os << "{V " << c.vertices << ", E " << c.edges << ", F " << c.faces << ", Vol " << c.volumes << "}";
    }
};

inline CellCounts count_cells(const GMap& map) {
    return {map.cells(Dim::Zero).size(), map.cells(Dim::One).size(), map.cells(Dim::Two).size(),
            map.cells(Dim::Three).size()};
}

// The check run after every edit in a test: the map validates and holds the
// expected cells.
inline void expect_valid_with(const GMap& map, CellCounts expected) {
    const auto valid = map.validate();
    EXPECT_TRUE(valid.has_value()) << valid.error().diagnostic_text();
    if (valid) {
        EXPECT_EQ(count_cells(map), expected);
    }
}

template <typename T>
T must(MapEditResult<T> result) {
    if (!result) throw std::runtime_error(result.error().diagnostic_text());
    if constexpr (!std::is_void_v<T>) return *result;
}

// One side of a face edge: the dart at the side's start vertex and the one at its end.
struct Side {
    Dart start, end;
};

// Faces given as vertex cycles. Each side of a face gets two darts linked by
// alpha0, consecutive sides meet by alpha1, and two faces that run along one
// edge in opposite directions are sewn there by alpha2.
struct Polyhedron {
    GMap map;
    std::vector<std::vector<Side>> faces;
};

inline Polyhedron build_polyhedron(const std::vector<std::vector<int>>& cycles) {
    Polyhedron p;
    std::map<std::pair<int, int>, Side> sides;
    for (const auto& cycle : cycles) {
        std::vector<Side> face;
        for (std::size_t k = 0; k < cycle.size(); ++k) {
            const Dart a = p.map.add_dart();
            const Dart b = p.map.add_dart();
            must(p.map.link(Dim::Zero, a, b));
            face.push_back({a, b});
            sides[{cycle[k], cycle[(k + 1) % cycle.size()]}] = {a, b};
        }
        for (std::size_t k = 0; k < face.size(); ++k) {
            must(p.map.link(Dim::One, face[k].end, face[(k + 1) % face.size()].start));
        }
        p.faces.push_back(std::move(face));
    }
    for (const auto& [edge, side] : sides) {
        const auto [u, v] = edge;
        const auto other = sides.find({v, u});
        // Sew each shared edge once, from its lower-numbered direction; the dart
        // at u on one side meets the dart at u on the other.
        if (other == sides.end() || u > v) continue;
        must(p.map.sew(Dim::Two, side.start, other->second.end));
    }
    return p;
}

// One square face of eight darts: side k holds darts 2k and 2k + 1.
inline Polyhedron square_face() { return build_polyhedron({{0, 1, 2, 3}}); }
inline constexpr CellCounts kSquareCells{4, 4, 1, 1};

// A closed box: six squares, outward cycles, every edge sewn.
inline Polyhedron box() {
    return build_polyhedron({{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}});
}
inline constexpr CellCounts kBoxCells{8, 12, 6, 1};

// A rows x cols sheet of squares sewn along every inner edge.
inline Polyhedron grid_sheet(int rows, int cols) {
    std::vector<std::vector<int>> cycles;
    const int stride = cols + 1;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int v = r * stride + c;
            cycles.push_back({v, v + 1, v + 1 + stride, v + stride});
        }
    }
    return build_polyhedron(cycles);
}
inline CellCounts grid_cells(std::size_t rows, std::size_t cols) {
    return {(rows + 1) * (cols + 1), rows * (cols + 1) + cols * (rows + 1), rows * cols, 1};
}

// A square with a square hole, the two boundary loops joined by one cut edge
// from the far end of outer side 0 to the far end of hole side 0.
struct CutFace {
    GMap map;
    std::vector<Side> outer, hole;
    Dart cut;  // the first dart of the cut edge
};

inline CutFace cut_face() {
    Polyhedron loops = build_polyhedron({{0, 1, 2, 3}, {4, 7, 6, 5}});
    CutFace f{std::move(loops.map), loops.faces[0], loops.faces[1], Dart()};
    f.cut = must(f.map.insert_cut(f.outer[0].start, f.hole[0].start));
    return f;
}
inline constexpr CellCounts kCutFaceCells{8, 9, 1, 1};

// The darts of a closed sphere face: one seam edge traversed both ways between
// two poles, the four darts d0 to d3.
inline GMap sphere_scaffold() {
    GMap map;
    std::vector<Dart> d;
    for (int k = 0; k < 4; ++k) d.push_back(map.add_dart());
    must(map.link(Dim::Zero, d[0], d[1]));
    must(map.link(Dim::Zero, d[2], d[3]));
    must(map.link(Dim::One, d[1], d[2]));
    must(map.link(Dim::One, d[3], d[0]));
    must(map.link(Dim::Two, d[0], d[3]));
    must(map.link(Dim::Two, d[1], d[2]));
    return map;
}
inline constexpr CellCounts kSphereCells{2, 1, 1, 1};

inline std::vector<Dart> darts(std::initializer_list<std::uint64_t> indices) {
    std::vector<Dart> out;
    for (auto i : indices) out.push_back(Dart(i));
    return out;
}

// A map straight from its arrays, for states no edit sequence produces.
inline GMap map_from(std::vector<std::vector<std::uint64_t>> arrays, FreeSlotQueue free_slots = {}) {
    GMap::Alphas alphas;
    for (std::size_t i = 0; i < 4; ++i) {
        for (auto v : arrays[i]) alphas[i].push_back(Dart(v));
    }
    auto map = GMap::from_parts(std::move(alphas), std::move(free_slots));
    if (!map) throw std::runtime_error("arrays of different lengths");
    return *std::move(map);
}

// The map with every dart free: n isolated darts.
inline std::vector<std::vector<std::uint64_t>> identity_arrays(std::uint64_t n) {
    std::vector<std::uint64_t> ids;
    for (std::uint64_t d = 0; d < n; ++d) ids.push_back(d);
    return {ids, ids, ids, ids};
}

}  // namespace tolm::testing
