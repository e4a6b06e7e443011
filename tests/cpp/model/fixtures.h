// Models over the hand-built maps of topology/fixtures.h: a model holding a bare
// map, and polyhedra registered as vertices, line edges, one profile and one face
// per face cycle, a sheet and optionally a solid, committed in one transaction.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/model/model.h"
#include "tolm/model/transaction.h"
#include "topology/fixtures.h"

namespace tolm::testing {

inline Model model_with_map(GMap map) {
    return Model::from_parts(std::move(map), {}, {}, {}, {}, {}, {}, {}, 0);
}

inline std::string fault_text(auto&& call) {
    try {
        call();
    } catch (const KernelFault& f) {
        return f.message();
    }
    return "no fault";
}

inline void must_commit(Model& model) {
    auto result = model.commit();
    if (!result) throw std::runtime_error(result.error().diagnostic_text());
}

// The line from p to q, with its parameter the distance from p.
inline Curve line_between(Point p, Point q) {
    const Vector d = q - p;
    return Line{Axis{p, d / d.length()}, 1.0};
}

struct RegisteredPolyhedron {
    Model model;
    std::vector<std::vector<Side>> faces;    // the darts of each face cycle
    std::map<int, VertexKey> vertices;       // by vertex number
    std::map<std::pair<int, int>, EdgeKey> edges;  // by (lower, higher) vertex number
    std::vector<ProfileKey> profiles;        // one per face
    std::vector<FaceKey> face_keys;
    SheetKey sheet = SheetKey::null();
    SolidKey solid = SolidKey::null();
};

// Registers every vertex (at the start dart of a side), every edge once (on
// the side met first, its line running that way), one profile and one face per
// cycle, a sheet rooted at the first dart and, when asked, a solid on it.
inline RegisteredPolyhedron register_polyhedron(const std::vector<std::vector<int>>& cycles,
                                                const std::vector<Point>& points, bool with_solid) {
    Polyhedron p = build_polyhedron(cycles);
    RegisteredPolyhedron r{model_with_map(std::move(p.map)), p.faces, {}, {}, {}, {}};
    Model& m = r.model;
    m.begin_transaction();
    for (std::size_t f = 0; f < cycles.size(); ++f) {
        const auto& cycle = cycles[f];
        for (std::size_t k = 0; k < cycle.size(); ++k) {
            const int u = cycle[k], v = cycle[(k + 1) % cycle.size()];
            const Side side = r.faces[f][k];
            if (!r.vertices.contains(u)) {
                r.vertices.emplace(u, m.add_vertex({side.start, points[u], {}}, Lineage::fresh()));
            }
            const auto edge = std::minmax(u, v);
            if (!r.edges.contains(edge)) {
                r.edges.emplace(edge, m.add_edge({side.start, line_between(points[u], points[v]), {}}, Lineage::fresh()));
            }
        }
        r.profiles.push_back(m.add_profile(r.faces[f][0].start, Lineage::fresh()));
        r.face_keys.push_back(m.add_face(FaceAttr::new_(Surface(), r.faces[f][0].start, {}, {}), Lineage::fresh()));
    }
    r.sheet = m.add_sheet(r.faces[0][0].start, Lineage::fresh());
    if (with_solid) r.solid = m.add_solid({{}, r.faces[0][0].start, std::nullopt}, Lineage::fresh());
    must_commit(m);
    return r;
}

inline const std::vector<Point> kUnitSquarePoints = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// The unit square: darts as in square_face(); vertex k at dart 2k.
inline RegisteredPolyhedron registered_square() {
    return register_polyhedron({{0, 1, 2, 3}}, kUnitSquarePoints, false);
}

inline const std::vector<Point> kUnitCubePoints = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                                   {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// The unit cube as a solid: the faces of box().
inline RegisteredPolyhedron registered_block() {
    return register_polyhedron({{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}},
                               kUnitCubePoints, true);
}

// A rows x cols sheet of unit squares in the plane z = 0 (the faces of
// grid_sheet()), registered without a solid.
inline RegisteredPolyhedron registered_grid_sheet(int rows, int cols) {
    std::vector<std::vector<int>> cycles;
    std::vector<Point> points;
    const int stride = cols + 1;
    for (int r = 0; r <= rows; ++r) {
        for (int c = 0; c <= cols; ++c) points.push_back({double(c), double(r), 0.0});
    }
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int v = r * stride + c;
            cycles.push_back({v, v + 1, v + 1 + stride, v + stride});
        }
    }
    return register_polyhedron(cycles, points, false);
}

struct RegisteredWire {
    Model model;
    std::vector<Side> sides;  // one per edge, in chain order
    std::vector<EdgeKey> edges;
    ProfileKey profile = ProfileKey::null();
};

// A chain of line edges through the points, registered as one profile on the
// first side's start dart: open (whose first dart's alpha1 is free), or closed
// from the last point back to the first.
inline RegisteredWire registered_wire(const std::vector<Point>& points, bool closed) {
    GMap map;
    RegisteredWire w;
    const std::size_t n = closed ? points.size() : points.size() - 1;
    for (std::size_t k = 0; k < n; ++k) {
        const Dart a = map.add_dart(), b = map.add_dart();
        must(map.link(Dim::Zero, a, b));
        w.sides.push_back({a, b});
    }
    for (std::size_t k = 0; k + 1 < n || (closed && k < n); ++k) {
        must(map.link(Dim::One, w.sides[k].end, w.sides[(k + 1) % n].start));
    }
    w.model = model_with_map(std::move(map));
    Model& m = w.model;
    m.begin_transaction();
    for (std::size_t k = 0; k < n; ++k) {
        m.add_vertex({w.sides[k].start, points[k], {}}, Lineage::fresh());
        const Point& next = points[(k + 1) % points.size()];
        w.edges.push_back(m.add_edge({w.sides[k].start, line_between(points[k], next), {}}, Lineage::fresh()));
    }
    if (!closed) m.add_vertex({w.sides.back().end, points.back(), {}}, Lineage::fresh());
    w.profile = m.add_profile(w.sides[0].start, Lineage::fresh());
    must_commit(m);
    return w;
}

template <typename K, typename T>
bool same_slots(const SlotMap<K, T>& a, const SlotMap<K, T>& b) {
    if (a.slots().size() != b.slots().size() || a.vacant_head() != b.vacant_head()) return false;
    for (std::size_t i = 0; i < a.slots().size(); ++i) {
        const auto& x = a.slots()[i];
        const auto& y = b.slots()[i];
        if (x.version != y.version || x.value != y.value || (!x.occupied() && x.next_vacant != y.next_vacant)) {
            return false;
        }
    }
    return true;
}

// The two models hold the same persistent state: map, free slots, every store
// slot for slot, the Embedding and the revision.
inline void expect_same_state(const Model& a, const Model& b) {
    EXPECT_TRUE(a.topology().alphas() == b.topology().alphas());
    EXPECT_TRUE(a.topology().free_slots() == b.topology().free_slots());
    EXPECT_TRUE(same_slots(a.vertices(), b.vertices())) << "vertices differ";
    EXPECT_TRUE(same_slots(a.edges(), b.edges())) << "edges differ";
    EXPECT_TRUE(same_slots(a.profiles(), b.profiles())) << "profiles differ";
    EXPECT_TRUE(same_slots(a.faces(), b.faces())) << "faces differ";
    EXPECT_TRUE(same_slots(a.sheets(), b.sheets())) << "sheets differ";
    EXPECT_TRUE(same_slots(a.solids(), b.solids())) << "solids differ";
    EXPECT_TRUE(a.embedding() == b.embedding()) << "embeddings differ";
    EXPECT_EQ(a.revision(), b.revision());
}

// Validates the model's map and checks its cell counts.
inline void expect_valid_model(const Model& model, CellCounts expected) { expect_valid_with(model.topology(), expected); }

// The index and labelling that a model keeps past an edit must be what a build
// of the edited model gives. The index must be kept; the labelling is
// compared when a reader has built it.
inline void expect_caches_as_built(const Model& model) {
    ASSERT_TRUE(model.dart_index_is_built());
    EXPECT_TRUE(model.dart_index() == DartIndex::build(model));
    if (!model.labelling_is_built()) return;
    const auto built = Labelling::build_from(
        model.topology(), [&](auto visit) { model.for_each_registered_seed(visit); }, model.embedding());
    ASSERT_TRUE(built.has_value());
    EXPECT_TRUE(model.labelling() == *built);
}

}  // namespace tolm::testing
