// Hand-built models shared by the model benchmarks: sides of darts joined into
// cycles, line edges and pcurves, and a committed grid sheet of unit squares
// in the (x, y) plane, each a planar face with line pcurves under one sheet.
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

#include "tolm/model/model.h"
#include "tolm/model/transaction.h"

namespace tolm {

struct BenchSide {
    Dart start, end;
};

inline BenchSide add_side(GMap& map) {
    const Dart a = map.add_dart();
    const Dart b = map.add_dart();
    (void)map.link(Dim::Zero, a, b);
    return {a, b};
}

inline void close_cycle(GMap& map, const std::vector<BenchSide>& sides) {
    for (std::size_t k = 0; k < sides.size(); ++k) (void)map.link(Dim::One, sides[k].end, sides[(k + 1) % sides.size()].start);
}

inline Curve line_through(Point p, Point q) {
    const Vector d = q - p;
    return Line{Axis{p, d / d.length()}, 1.0};
}

inline TrimmedCurve2 segment(Point2 a, Point2 b) {
    const Vector2 d = b - a;
    return {Line2{a, d / d.length(), 1.0}, {0.0, d.length()}};
}

inline void commit_or_stop(Model& model) {
    if (!model.commit()) std::abort();
}

// A side x side sheet of unit squares in the (x, y) plane, every inner edge
// sewn, each square a planar face with line pcurves, one sheet over all.
struct GridSheet {
    Model model;
    FaceKey middle = FaceKey::null();
};

inline GridSheet grid_sheet(int side) {
    GMap map;
    const int stride = side + 1;
    std::vector<std::array<BenchSide, 4>> faces;
    std::vector<std::array<int, 4>> corners;
    // Sides by (from, to) vertex number, for sewing.
    std::vector<std::vector<std::pair<int, BenchSide>>> leaving(static_cast<std::size_t>(stride * stride));
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            const int v = r * stride + c;
            const std::array<int, 4> cycle = {v, v + 1, v + 1 + stride, v + stride};
            std::array<BenchSide, 4> sides;
            for (auto& s : sides) s = add_side(map);
            close_cycle(map, std::vector(sides.begin(), sides.end()));
            for (int k = 0; k < 4; ++k) leaving[static_cast<std::size_t>(cycle[k])].emplace_back(cycle[(k + 1) % 4], sides[k]);
            faces.push_back(sides);
            corners.push_back(cycle);
        }
    }
    for (int u = 0; u < stride * stride; ++u) {
        for (const auto& [v, s] : leaving[static_cast<std::size_t>(u)]) {
            if (u > v) continue;
            for (const auto& [w, back] : leaving[static_cast<std::size_t>(v)]) {
                if (w == u) (void)map.sew(Dim::Two, s.start, back.end);
            }
        }
    }
    auto point = [&](int v) { return Point{static_cast<double>(v % stride), static_cast<double>(v / stride), 0.0}; };

    GridSheet grid{Model::from_parts(std::move(map), {}, {}, {}, {}, {}, {}, {}, 0), FaceKey::null()};
    Model& m = grid.model;
    m.begin_transaction();
    std::vector<bool> has_vertex(static_cast<std::size_t>(stride * stride), false);
    std::vector<std::vector<int>> has_edge(static_cast<std::size_t>(stride * stride));
    for (std::size_t f = 0; f < faces.size(); ++f) {
        PcurveMap pcurves;
        for (int k = 0; k < 4; ++k) {
            const int u = corners[f][k], v = corners[f][(k + 1) % 4];
            const BenchSide s = faces[f][k];
            if (!has_vertex[static_cast<std::size_t>(u)]) {
                has_vertex[static_cast<std::size_t>(u)] = true;
                m.add_vertex({s.start, point(u), {}}, Lineage::fresh());
            }
            auto& seen = has_edge[static_cast<std::size_t>(std::min(u, v))];
            if (std::find(seen.begin(), seen.end(), std::max(u, v)) == seen.end()) {
                seen.push_back(std::max(u, v));
                m.add_edge({s.start, line_through(point(u), point(v)), {}}, Lineage::fresh());
            }
            pcurves.emplace(s.start, segment({point(u).x, point(u).y}, {point(v).x, point(v).y}));
        }
        m.add_profile(faces[f][0].start, Lineage::fresh());
        const FaceKey key =
            m.add_face(FaceAttr::new_(Plane{Frame::world()}, faces[f][0].start, {}, std::move(pcurves)), Lineage::fresh());
        if (f == faces.size() / 2) grid.middle = key;
    }
    m.add_sheet(faces[0][0].start, Lineage::fresh());
    commit_or_stop(m);
    return grid;
}

}  // namespace tolm
