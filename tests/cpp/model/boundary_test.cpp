#include "tolm/model/boundary.h"

#include <gtest/gtest.h>

#include "model/fixtures.h"

namespace tolm {
namespace {

using namespace tolm::testing;

const CellOwner kFace(FaceKey(1, 1));
const CellOwner kSolid(SolidKey(1, 1));

// A wire of `edges` edges: darts 2k and 2k + 1 are edge k, joined end to start
// by alpha1; closed when asked.
GMap wire(std::uint64_t edges, bool closed) {
    GMap map;
    for (std::uint64_t k = 0; k < 2 * edges; ++k) map.add_dart();
    for (std::uint64_t k = 0; k < edges; ++k) must(map.link(Dim::Zero, Dart(2 * k), Dart(2 * k + 1)));
    for (std::uint64_t k = 0; k + 1 < edges; ++k) must(map.link(Dim::One, Dart(2 * k + 1), Dart(2 * k + 2)));
    if (closed) must(map.link(Dim::One, Dart(2 * edges - 1), Dart(0)));
    return map;
}

TEST(CutTest, OnlyFacesAndSolidsMakeCuts) {
    struct Case {
        const char* name;
        std::optional<CellOwner> owner;
        bool cut;
    };
    const Case cases[] = {
        {"no entry", std::nullopt, false},
        {"an edge entry", CellOwner(EdgeKey(1, 1)), false},
        {"a vertex entry", CellOwner(VertexKey(1, 1)), false},
        {"a face entry", kFace, true},
        {"a solid entry", kSolid, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two squares sewn along one edge; the entry is keyed by the far side's
        // dart, so the test must walk the edge's orbit to find it.
        Model model = model_with_map(build_polyhedron({{0, 1, 2, 3}, {1, 0, 4, 5}}).map);
        if (c.owner) model.embedding_mut().insert(Dim::One, Dart(9), *c.owner);
        EXPECT_EQ(model.edge_is_cut(Dart(0)), c.cut);
        EXPECT_FALSE(model.edge_is_cut(Dart(2)));
        expect_valid_model(model, {6, 7, 2, 1});
    }
}

TEST(NextBoundaryDart, TurnsAroundTheVertexAndHopsOverCuts) {
    {
        Model model = model_with_map(wire(3, false));
        EXPECT_EQ(next_boundary_dart(model, Dart(1)), Dart(2));
        // The end of an open wire is free under alpha1.
        EXPECT_EQ(next_boundary_dart(model, Dart(5)), std::nullopt);
        expect_valid_model(model, {4, 3, 1, 1});
    }
    {
        CutFace fixture = cut_face();
        Model model = model_with_map(std::move(fixture.map));
        model.embedding_mut().insert(Dim::One, fixture.cut, kFace);
        // The outer loop's corner at the cut's start turns over the cut to the
        // next outer side.
        const Dart p = model.topology().alpha(Dim::Zero, fixture.outer[0].start);
        EXPECT_EQ(next_boundary_dart(model, p), fixture.outer[1].start);
        expect_valid_model(model, kCutFaceCells);
    }
    {
        // Darts 0 and 1 linked by alpha1 and alpha2: every edge at the vertex is
        // a cut, so the turn comes back to its first dart.
        Model model = model_with_map(map_from({{0, 1}, {1, 0}, {1, 0}, {0, 1}}));
        model.embedding_mut().insert(Dim::One, Dart(1), kFace);
        EXPECT_EQ(next_boundary_dart(model, Dart(0)), std::nullopt);
        // At a cut whose dart is free under alpha2 the turn gives up.
        Model open = model_with_map(map_from({{0, 1}, {1, 0}, {0, 1}, {0, 1}}));
        open.embedding_mut().insert(Dim::One, Dart(1), kFace);
        EXPECT_EQ(next_boundary_dart(open, Dart(0)), std::nullopt);
        expect_valid_model(model, {1, 1, 1, 1});
        expect_valid_model(open, {1, 2, 1, 1});
    }
}

TEST(BoundaryWalk, WiresLoopsAndLoneDarts) {
    Model open = model_with_map(wire(3, false));
    EXPECT_EQ(BoundaryWalk(open, Dart(0)).collect_darts(), darts({0, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(BoundaryWalk::is_closed(open, Dart(0)));
    // From the far end of the middle edge the walk runs back along the wire.
    EXPECT_EQ(BoundaryWalk(open, Dart(3)).collect_darts(), darts({3, 2, 1, 0}));

    Model closed = model_with_map(wire(3, true));
    EXPECT_EQ(BoundaryWalk(closed, Dart(2)).collect_darts(), darts({2, 3, 4, 5, 0, 1}));
    EXPECT_TRUE(BoundaryWalk::is_closed(closed, Dart(2)));

    BoundaryWalk walk(closed, Dart(0));
    EXPECT_EQ(walk.nth(0), Dart(0));
    EXPECT_EQ(walk.nth(2), Dart(3));
    EXPECT_EQ(walk.nth(5), std::nullopt);

    Model lone = model_with_map(map_from(identity_arrays(1)));
    EXPECT_EQ(BoundaryWalk(lone, Dart(0)).collect_darts(), darts({0}));
    EXPECT_FALSE(BoundaryWalk::is_closed(lone, Dart(0)));
    expect_valid_model(open, {4, 3, 1, 1});
    expect_valid_model(closed, {3, 3, 1, 1});

    // A cut inside a face is stepped over: the face's boundary is one loop.
    CutFace fixture = cut_face();
    Model cut = model_with_map(std::move(fixture.map));
    cut.embedding_mut().insert(Dim::One, fixture.cut, kFace);
    const std::vector<Dart> loop = BoundaryWalk(cut, Dart(0)).collect_darts();
    EXPECT_EQ(loop.size(), 8u);
    EXPECT_TRUE(BoundaryWalk::is_closed(cut, Dart(0)));
}

// Darts a, b, c, d: a and b across alpha2, b and c across alpha3 (a wall), c and
// d across alpha2.
GMap through_a_wall(bool far_side_free) {
    auto arrays = identity_arrays(4);
    arrays[2] = far_side_free ? std::vector<std::uint64_t>{1, 0, 2, 3} : std::vector<std::uint64_t>{1, 0, 3, 2};
    arrays[3] = {0, 2, 1, 3};
    return map_from(arrays);
}

TEST(StepOverOwnedCells, PassesThroughWallsOwnedByASolid) {
    for (bool far_side_free : {false, true}) {
        const GMap map = through_a_wall(far_side_free);
        Embedding walls;
        walls.insert(Dim::Two, Dart(1), kSolid);
        const auto labelling = Labelling::build(map, {}, walls);
        ASSERT_TRUE(labelling);
        const auto across = step_over_owned_cells(map, *labelling, Dim::Two, Dart(0));
        EXPECT_EQ(across, far_side_free ? std::nullopt : std::optional(Dart(3)));
        // Without the wall the crossing stops at the first dart across.
        const auto plain = Labelling::build(map, {}, Embedding{});
        EXPECT_EQ(step_over_owned_cells(map, *plain, Dim::Two, Dart(0)), Dart(1));
        expect_valid_with(map, far_side_free ? CellCounts{2, 2, 3, 3} : CellCounts{1, 1, 3, 2});
    }
}

TEST(Region, OrientedDartsOfAnOwnedCell) {
    RegisteredPolyhedron square = registered_square();
    const Model& model = square.model;
    const CellOwner face(square.face_keys[0]);
    const auto region = Region::starting_at(model.topology(), model.labelling(), face, Dart(3));
    ASSERT_TRUE(region);
    EXPECT_EQ(region->darts.size(), 8u);
    EXPECT_EQ(region->darts.front(), Dart(3));
    EXPECT_TRUE(region->senses.at(Dart(3)));
    EXPECT_FALSE(region->senses.at(Dart(2)));
    EXPECT_TRUE(region->senses.at(Dart(1)));
    // Every edge is the edge entity's own, so every dart bounds the face.
    EXPECT_EQ(region->boundary_darts(model.labelling()).size(), 8u);

    EXPECT_EQ(Region::starting_at(model.topology(), model.labelling(), CellOwner(FaceKey(7, 1)), Dart(3)),
              std::unexpected(RegionError::NotOwned{CellOwner(FaceKey(7, 1)), Dart(3)}));

    const auto vertex = Region::starting_at(model.topology(), model.labelling(),
                                            CellOwner(square.vertices.at(0)), Dart(7));
    ASSERT_TRUE(vertex);
    EXPECT_EQ(vertex->darts, darts({7, 0}));
    EXPECT_TRUE(vertex->boundary_darts(model.labelling()).empty());
}

TEST(Region, ACutIsInteriorAndATwistedCellHasNoSense) {
    CutFace fixture = cut_face();
    Model cut = model_with_map(std::move(fixture.map));
    cut.begin_transaction();
    const FaceKey face = cut.add_face(FaceAttr::new_(Surface(), Dart(0), {Dart(8)}, {}), Lineage::fresh());
    cut.embedding_mut().insert(Dim::One, fixture.cut, CellOwner(face));
    const auto region = Region::starting_at(cut.topology(), cut.labelling(), CellOwner(face), Dart(0));
    ASSERT_TRUE(region);
    EXPECT_EQ(region->darts.size(), 20u);
    const std::vector<Dart> boundary = region->boundary_darts(cut.labelling());
    EXPECT_EQ(boundary.size(), 16u);
    for (Dart d : boundary) EXPECT_LT(d.index(), 16u);  // the cut is darts 16 to 19
    expect_valid_model(cut, kCutFaceCells);

    // A square whose alpha3 turns it half round onto itself: every dart meets
    // its image with the same sense.
    auto arrays = identity_arrays(8);
    const GMap square = square_face().map;
    for (std::size_t i = 0; i < 2; ++i) {
        for (std::uint64_t d = 0; d < 8; ++d) arrays[i][d] = square.alphas()[i][d].index();
    }
    arrays[3] = {4, 5, 6, 7, 0, 1, 2, 3};
    const GMap twisted = map_from(arrays);
    const SeededOwner seed{Dart(0), CellOwner(FaceKey(1, 1))};
    const auto labelling = Labelling::build(twisted, std::span(&seed, 1), Embedding{});
    ASSERT_TRUE(labelling);
    const auto none = Region::starting_at(twisted, *labelling, CellOwner(FaceKey(1, 1)), Dart(0));
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().is<RegionError::NoConsistentSense>());
    expect_valid_with(twisted, {2, 2, 1, 1});
}

TEST(RegionError, Messages) {
    EXPECT_EQ(RegionError(RegionError::NotOwned{kFace, Dart(5)}).to_string(),
              "Face(FaceKey(1v1)) does not own the cell at Dart(5), so no region starts there");
    EXPECT_EQ(RegionError(RegionError::NoConsistentSense{kSolid, Dart(2)}).to_string(),
              "Solid(SolidKey(1v1)) reaches Dart(2) both ways round, so it has no consistent sense");
}

}  // namespace
}  // namespace tolm
