// Deleted darts are retired until the commit removes them all at once: fixed
// removal sequences committed that way and compacted after every removal give
// the same committed model, and the same events.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "builders/removal/removal_fixtures.h"
#include "tolm/builders/removal/removal.h"
#include "tolm/model/dart_index.h"

namespace tolm::testing {
namespace {

// One step: the cell to remove, found on the model as it stands.
struct Step {
    std::function<Dart(const Model&)> dart;
    Dim dim;
};

struct Removals {
    Model model;
    std::vector<ModelEvent> events;
    std::size_t patched = 0;       // removals that kept the dart index
    std::size_t kept_holders = 0;  // removals that kept the record holders
};

Removals run_removals(Model model, const std::vector<Step>& steps, bool compact_each) {
    model.begin_transaction();
    std::size_t patched = 0, kept_holders = 0;
    for (const Step& step : steps) {
        auto removal = remove_cell(model, step.dart(model), step.dim);
        if (!removal) throw std::runtime_error(removal.error().to_string());
        // A dart index or record holders the removal kept must be what a
        // build gives.
        if (model.dart_index_is_built()) ++patched;
        if (model.record_holders_are_built()) ++kept_holders;
        expect_kept_caches_as_built(model);
        if (compact_each) {
            model.remove_retired_darts();
            EXPECT_TRUE(model.retired_darts().empty());
        }
    }
    Removals run{std::move(model), {}, patched, kept_holders};
    run.events = events_of(run.model);
    must_commit(run.model);
    return run;
}

// An n x n sheet of unit squares, each cut along a diagonal into two
// triangles.
RegisteredPolyhedron triangulated_grid(int n) {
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
    return register_polyhedron(cycles, points, false);
}

Step edge_step(EdgeKey key) {
    return {[key](const Model& m) { return m.edges().get(key)->dart; }, Dim::One};
}
Step vertex_step(VertexKey key) {
    return {[key](const Model& m) { return m.vertices().get(key)->dart; }, Dim::Zero};
}

TEST(RetiredDarts, OneRemovalAtTheCommitEqualsCompactingEachTime) {
    const RegisteredPolyhedron grid = triangulated_grid(3);
    std::vector<Step> diagonals;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) diagonals.push_back(edge_step(grid.edges.at({r * 4 + c, r * 4 + c + 5})));
    }
    // A square with two cuts in its bottom side and a slit from corner 0.
    const RegisteredPolyhedron cut_and_slit = register_polyhedron(
        {{0, 4, 5, 1, 2, 3, 0, 6}},
        {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}, {1, 0, 0}, {2, 0, 0}, {1.5, 1.5, 0}}, false);
    const PlateAndDisc plate = plate_and_disc(2, true);

    const struct {
        const char* name;
        const Model& model;
        std::vector<Step> steps;
    } cases[] = {
        {"every diagonal of a grid", grid.model, diagonals},
        {"two cut vertices, then a slit",
         cut_and_slit.model,
         {vertex_step(cut_and_slit.vertices.at(5)), vertex_step(cut_and_slit.vertices.at(4)),
          edge_step(cut_and_slit.edges.at({0, 6}))}},
        {"a hole's two arcs", plate.model, {edge_step(plate.hole_edges[0]), edge_step(plate.hole_edges[1])}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Removals once = run_removals(c.model.snapshot(), c.steps, false);
        const Removals each = run_removals(c.model.snapshot(), c.steps, true);
        expect_same_state(once.model, each.model);
        EXPECT_GT(once.patched, 0u);
        EXPECT_GT(once.kept_holders, 0u);
        EXPECT_EQ(once.events, each.events);
        EXPECT_TRUE(once.model.topology().validate().has_value());
        check_shape(once.model);
    }
}

TEST(RetiredDarts, RetiredDartsAreNumberedOutAndRolledBack) {
    RegisteredPolyhedron square = register_polyhedron({{0, 4, 1, 2, 3}},
                                                      {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0, 0}}, false);
    Model& model = square.model;
    const Model before = model.snapshot();
    model.begin_transaction();
    const std::size_t count = model.topology().dart_count();
    auto removal = remove_cell(model, square.faces[0][1].start, Dim::Zero);
    ASSERT_TRUE(removal.has_value());
    // The map keeps its darts until the commit; the renumbering is the
    // identity on the rest.
    EXPECT_EQ(model.topology().dart_count(), count);
    EXPECT_EQ(model.live_dart_count(), count - 2);
    EXPECT_EQ(std::vector<Dart>(model.retired_darts().begin(), model.retired_darts().end()), removal->darts);
    EXPECT_TRUE(removal->renumbering.is_identity());
    for (Dart d : removal->darts) EXPECT_FALSE(removal->renumbering.find(d).has_value());
    EXPECT_EQ(removal->renumbering.find(Dart(0)), Dart(0));
    model.rollback();
    expect_same_state(model, before);
    EXPECT_TRUE(model.retired_darts().empty());
}

}  // namespace
}  // namespace tolm::testing
