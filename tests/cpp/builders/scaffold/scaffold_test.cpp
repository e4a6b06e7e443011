/*
 * Checks the builders that add scaffold cells to a model's dart map: one face for a closed
 * surface, a ring of n edges, and a face that joins the shells of a solid into one volume. Each
 * test opens a transaction on a model, runs one builder, then compares dart numbers, alpha links
 * and cell counts with values worked out by hand. The shell tests share a cube with a cubic void,
 * whose transaction is still open when they get it, so that the join comes first and the commit
 * after it. Counts in braces run from vertices through edges and faces to volumes.
 */
#include "tolm/builders/scaffold/scaffold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "builders/fixtures.h"
#include "tolm/model/sheet.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"
#include "topology/fixtures.h"

namespace tolm {
namespace {

struct OpenSurfaceCase {
    std::string name;
    Surface surface;
};

// A plane closes in neither direction, and a cylinder or cone only around its axis, so all three
// have to be refused.
TEST(ScaffoldClosedFace, SurfacesThatDoNotCloseAddNoDart) {
    const OpenSurfaceCase cases[] = {
        {"plane", Surface(Plane{Frame::world()})},
        {"cylinder", Surface(Cylinder{Frame::world(), 1.0})},
        {"cone", Surface(Cone{Frame::world(), 1.0, 0.3})},
    };
    for (const OpenSurfaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = testing::model_in_transaction();
        auto scaffold = scaffold_closed_face(model, c.surface);
        ASSERT_FALSE(scaffold.has_value());
        EXPECT_TRUE(scaffold.error().is<ScaffoldError::SurfaceNotClosed>());
        // The refusal leaves no half-built face behind in the open transaction.
        EXPECT_EQ(model.topology().dart_count(), 0u);
    }
}

struct ClosedSurfaceCase {
    std::string name;
    Surface surface;
    std::size_t darts;
    // Each entry holds a cell's dimension and one dart of that cell. The vectors are compared
    // whole, so the order in which the builder reports the cells matters too.
    std::vector<ScaffoldCell> cells;
    std::size_t vertex_cells, edge_cells;
};

Surface revolved_about_z(Curve profile) { return Surface(SurfaceOfRevolution{std::move(profile), Axis{{0, 0, 0}, {0, 0, 1}}}); }

// The sphere needs one edge between two poles, four darts in all. The periodic surfaces use a
// square of four sides, eight darts, whose opposite sides are glued: one vertex and two edges
// remain. Vertices minus edges plus faces gives 2 - 1 + 1 = 2 for the sphere and 1 - 2 + 1 = 0 for
// the torus.
TEST(ScaffoldClosedFace, BuildsTheTwoPoleOrTheSquareSchema) {
    // The circle of radius 1 is centred 3 away from the z axis, so it stays clear of the axis and
    // its revolution has no poles.
    const Frame offset_plane = *Frame::try_new({3, 0, 0}, {1, 0, 0}, {0, 0, 1});
    const ClosedSurfaceCase cases[] = {
        {"sphere", Surface(Sphere{Frame::world(), 2.0}), 4, {{1, Dart(0)}, {0, Dart(0)}, {0, Dart(1)}}, 2, 1},
        {"torus", Surface(Torus{Frame::world(), 3.0, 1.0}), 8, {{1, Dart(0)}, {1, Dart(2)}, {0, Dart(0)}}, 1, 2},
        // A circle off the axis closes on itself: periodic both ways.
        {"revolved circle", revolved_about_z(Curve(Circle{offset_plane, 1.0})), 8,
         {{1, Dart(0)}, {1, Dart(2)}, {0, Dart(0)}}, 1, 2},
    };
    for (const ClosedSurfaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = testing::model_in_transaction();
        auto scaffold = scaffold_closed_face(model, c.surface);
        // A bad row is reported and skipped, so the remaining rows still run; an ASSERT here would
        // end the whole test.
        if (!c.surface.is_closed()) {
            ADD_FAILURE() << "the case's surface does not close";
            continue;
        }
        ASSERT_TRUE(scaffold.has_value());
        EXPECT_EQ(model.topology().dart_count(), c.darts);
        EXPECT_EQ(scaffold->cells, c.cells);
        EXPECT_EQ(scaffold->seed, Dart(0));
        const GMap& map = model.topology();
        // Every dart belongs to the one face.
        EXPECT_EQ(map.cell_darts(Dart(0), Dim::Two).size(), c.darts);
        EXPECT_EQ(map.cells(Dim::Zero).size(), c.vertex_cells);
        EXPECT_EQ(map.cells(Dim::One).size(), c.edge_cells);
        for (const ScaffoldCell& cell : c.cells) {
            const std::size_t size = map.cell_darts(cell.dart, static_cast<Dim>(cell.dimension)).size();
            // An edge has two darts on each of its two sides, so four. The vertices share the
            // darts evenly: 4 / 2 = 2 at each pole of the sphere, 8 / 1 = 8 at the single corner
            // of the torus.
            EXPECT_EQ(size, cell.dimension == 1 ? 4u : c.darts / c.vertex_cells);
        }
        testing::expect_valid_with(map, {c.vertex_cells, c.edge_cells, 1, 1});
    }
}

TEST(ScaffoldRing, ClosesNEdgesIntoOneCycle) {
    for (std::size_t n : {1u, 2u, 5u}) {
        SCOPED_TRACE(n);
        Model model = testing::model_in_transaction();
        auto ring = scaffold_ring(model, n);
        ASSERT_TRUE(ring.has_value());
        ASSERT_EQ(ring->size(), n);
        const GMap& map = model.topology();
        EXPECT_EQ(map.dart_count(), 2 * n);
        for (std::size_t j = 0; j < n; ++j) {
            const auto [first, second] = (*ring)[j];
            EXPECT_EQ(first, Dart(2 * j));
            EXPECT_EQ(second, Dart(2 * j + 1));
            EXPECT_EQ(map.alpha(Dim::Zero, first), second);
            // The last edge wraps round to the first: for n = 5 dart 9 links to dart 0. For n = 1
            // dart 1 links to dart 0, a single edge closed on itself.
            EXPECT_EQ(map.alpha(Dim::One, second), (*ring)[(j + 1) % n].first);
        }
        testing::expect_valid_with(map, {n, n, 1, 1});
    }
}

// Two unit cubes, the second inside the first and turned inside out (its
// faces listed the other way round), registered as one sheet each and as one
// solid with the second as its inner shell.
struct TwoShellSolid {
    Model model;
    SolidKey solid;
    // One dart from the first face of each cube; the dart stands for its whole shell in the calls
    // below.
    Dart outer, inner;
};

TwoShellSolid cube_with_cubic_void() {
    std::vector<std::vector<int>> cycles = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                            {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    // Taken before the loop, because the loop appends to cycles and would otherwise never reach
    // its end.
    const std::size_t outer_faces = cycles.size();
    for (std::size_t f = 0; f < outer_faces; ++f) {
        // Reversing the order turns the face over, and adding 8 gives the second cube its own
        // vertices, so the two share nothing: {0, 3, 2, 1} becomes {9, 10, 11, 8}.
        std::vector<int> turned(cycles[f].rbegin(), cycles[f].rend());
        for (int& v : turned) v += 8;
        cycles.push_back(turned);
    }
    testing::Polyhedron p = testing::build_polyhedron(cycles);
    const Dart outer = p.faces[0][0].start;
    const Dart inner = p.faces[outer_faces][0].start;
    Model model = testing::model_with_map(std::move(p.map));
    // The transaction stays open on return, so callers can join the shells in it and then commit
    // or inspect the result.
    model.begin_transaction();
    model.add_sheet(outer, Lineage::fresh());
    model.add_sheet(inner, Lineage::fresh());
    const SolidKey solid = model.add_solid({{}, outer, std::vector<Dart>{inner}}, Lineage::fresh());
    return {std::move(model), solid, outer, inner};
}

// The fixture itself gives no cell an owner, as the one-shell test shows, so whatever is listed
// after a join was put there by the join.
std::vector<EmbeddingEntry> scaffold_embedding_entries(const Model& model) {
    std::vector<EmbeddingEntry> entries;
    EmbeddingEntries cursor = model.embedding().entries();
    while (auto entry = cursor.next()) entries.push_back(*entry);
    return entries;
}

TEST(ScaffoldJoinShells, OneShellChangesNothing) {
    TwoShellSolid s = cube_with_cubic_void();
    const std::size_t darts = s.model.topology().dart_count();
    const Dart shells[] = {s.outer};
    ASSERT_TRUE(scaffold_join_shells(s.model, s.solid, shells).has_value());
    EXPECT_EQ(s.model.topology().dart_count(), darts);
    EXPECT_TRUE(scaffold_embedding_entries(s.model).empty());
}

TEST(ScaffoldJoinShells, TwoShellsBecomeOneVolumeWithAScaffoldFaceTheSolidOwns) {
    TwoShellSolid s = cube_with_cubic_void();
    const std::size_t darts = s.model.topology().dart_count();
    // Two separate cubes, each with 8 vertices, 12 edges and 6 faces.
    testing::expect_valid_with(s.model.topology(), {16, 24, 12, 2});
    const Dart shells[] = {s.outer, s.inner};
    auto joined = scaffold_join_shells(s.model, s.solid, shells);
    ASSERT_TRUE(joined.has_value()) << joined.error().diagnostic_text();
    const GMap& map = s.model.topology();
    // Two rings of four edges at two darts an edge: the map grows from 96 darts to 112.
    EXPECT_EQ(map.dart_count(), darts + 16);
    // The scaffold face (two sides joined by alpha3) and its two bridging
    // edges; no vertex is new.
    testing::expect_valid_with(map, {16, 26, 13, 1});
    const Dart ring_a = Dart(darts);
    // The two sides run in opposite directions, so the first dart of one ring meets the second
    // dart of the other: dart 96 is linked with dart 105.
    EXPECT_EQ(map.alpha(Dim::Three, ring_a), Dart(darts + 8 + 1));
    for (std::size_t j = 0; j < 16; ++j) EXPECT_FALSE(map.is_free(Dim::Three, Dart(darts + j)));
    const auto entries = scaffold_embedding_entries(s.model);
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& entry : entries) EXPECT_EQ(entry.owner, CellOwner(s.solid));
    EXPECT_EQ(s.model.embedding().find(Dim::Two, ring_a), CellOwner(s.solid));
    // Edge j of a ring starts at offset 2j, so offsets 2 and 6 are edges 1 and 3, the two that
    // bridge the shells. The other two edges lie along edges the cubes already had, which is why
    // the edge count rises by two only.
    EXPECT_EQ(s.model.embedding().find(Dim::One, Dart(darts + 2)), CellOwner(s.solid));
    EXPECT_EQ(s.model.embedding().find(Dim::One, Dart(darts + 6)), CellOwner(s.solid));
    // The commit's embedding and occupancy checks accept what the solid owns.
    auto committed = s.model.commit();
    EXPECT_TRUE(committed.has_value()) << committed.error().diagnostic_text();
}

// The joined volume still has two boundary components, one per shell; the
// scaffold face the solid owns is crossed, not listed.
TEST(ScaffoldJoinShells, EachShellKeepsItsOwnDartsAndFacesAfterTheJoin) {
    TwoShellSolid s = cube_with_cubic_void();
    const std::vector<Dart> outer_before = Sheet::darts(s.model, s.outer);
    const Dart shells[] = {s.outer, s.inner};
    ASSERT_TRUE(scaffold_join_shells(s.model, s.solid, shells).has_value());
    ASSERT_TRUE(s.model.commit().has_value());
    for (Dart shell : {s.outer, s.inner}) {
        const std::vector<Dart> darts = Sheet::darts(s.model, shell);
        // Six faces of four edges at two darts each make 48. Neither the 16 scaffold darts nor the
        // other cube may be counted, although all of them now belong to one volume.
        EXPECT_EQ(darts.size(), 48u);
        EXPECT_EQ(darts.front(), shell);
        EXPECT_TRUE(Sheet::is_closed(s.model, shell));
        EXPECT_EQ(Sheet::faces(s.model, shell).size(), 0u);  // the cubes' faces have no records
    }
    EXPECT_EQ(outer_before.size(), 48u);
    const std::vector<Dart> inner = Sheet::darts(s.model, s.inner);
    for (Dart d : Sheet::darts(s.model, s.outer)) {
        EXPECT_EQ(std::find(inner.begin(), inner.end(), d), inner.end()) << d.describe();
    }
    const Solid solid{&s.model, s.solid};
    ASSERT_EQ(solid.shells().size(), 2u);
    EXPECT_EQ(solid.shells()[1].dart, s.inner);
}

// Shells are handled in list order, and a failure at the second does not undo the work on the
// first. After an error the caller must not treat the map as unchanged.
TEST(ScaffoldJoinShells, AShellOpenAtItsDartIsRefusedAfterTheShellsBeforeIt) {
    TwoShellSolid s = cube_with_cubic_void();
    // Free the inner shell's dart along alpha2.
    ASSERT_TRUE(s.model.unlink(Dim::Two, s.inner).has_value());
    // Read before the call, since the join relinks this dart and the old partner could not be
    // found afterwards.
    const Dart outer_partner = s.model.topology().alpha(Dim::Two, s.outer);
    const Dart shells[] = {s.outer, s.inner};
    auto joined = scaffold_join_shells(s.model, s.solid, shells);
    ASSERT_FALSE(joined.has_value());
    EXPECT_EQ(joined.error(), EditError(EditError::DartAlreadyFree{s.inner, Dim::Two}));
    // The outer shell was opened and hung on the rings already.
    EXPECT_NE(s.model.topology().alpha(Dim::Two, s.outer), outer_partner);
}

}  // namespace
}  // namespace tolm
