#include "tolm/model/views/loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "model/views/view_fixtures.h"
#include "tolm/model/handles.h"
#include "tolm/model/shared_model.h"
#include "tolm/model/views/edge.h"

namespace tolm::testing {
namespace {

TEST(LoopStartingAt, RotationsAndTheOtherWayRound) {
    const RegisteredPolyhedron sheet = register_polyhedron(
        {{0, 1, 2, 3}, {1, 0, 4, 5}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, -1, 0}, {1, -1, 0}}, false);
    const BoundaryCycle loop = *Face(&sheet.model, sheet.face_keys[0], false).outer_loop();
    ASSERT_EQ(loop.darts, darts({0, 2, 4, 6}));
    struct Case {
        const char* name;
        Dart dart;
        std::optional<std::vector<Dart>> expected;
    };
    const Case cases[] = {
        {"its own first dart", Dart(0), darts({0, 2, 4, 6})},
        {"a later dart", Dart(4), darts({4, 6, 0, 2})},
        {"alpha0 of its second dart", Dart(3), darts({3, 1, 7, 5})},
        {"a dart of the other face", Dart(8), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto restarted = Loop::starting_at(loop, c.dart);
        ASSERT_EQ(restarted.has_value(), c.expected.has_value());
        if (!restarted) continue;
        EXPECT_EQ(restarted->darts, *c.expected);
        EXPECT_EQ(restarted->role, loop.role);
        EXPECT_EQ(restarted->model, loop.model);
    }
}

TEST(LoopEdgesAndVertices, OnePerDart) {
    const RegisteredPolyhedron square = registered_square();
    const BoundaryCycle loop = *Face(&square.model, square.face_keys[0], false).outer_loop();
    const std::vector<Edge> edges = Loop::edges(loop);
    ASSERT_EQ(edges.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(edges[k].dart, loop.darts[k]);
        EXPECT_EQ(edges[k].key, square.edges.at(std::minmax(static_cast<int>(k), static_cast<int>((k + 1) % 4))));
    }
    const std::vector<Vertex> vertices = Loop::vertices(loop);
    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_EQ(vertices[2], (Vertex{&square.model, square.vertices.at(2), Dart(4)}));

    // Unregistered vertices are skipped; an unregistered edge is a fault.
    Model bare = model_with_map(square_face().map);
    bare.begin_transaction();
    const FaceKey face = bare.add_face(FaceAttr::new_(Surface(), Dart(0), {}, {}), Lineage::fresh());
    bare.add_vertex({Dart(2), kUnitSquarePoints[1], {}}, Lineage::fresh());
    const BoundaryCycle walked{darts({0, 2, 4, 6}), &bare, LoopRole::outer()};
    EXPECT_EQ(Loop::vertices(walked).size(), 1u);
    EXPECT_EQ(fault_text([&] { Loop::edges(walked); }), "a face's boundary dart names the edge it runs along");
    EXPECT_EQ(Face(&bare, face, false).loops().size(), 1u);
}

// A torus cut open along one circle: a band of four sides whose seam the face
// owns as a cut, and whose bottom and top sides are glued into one edge, so
// that the face's two boundary cycles run along that one edge, one on each of
// its sides. `loops` makes the face's definitions from the first darts of the
// bottom side and of the top side.
struct GluedBand {
    Model model;
    FaceKey face = FaceKey::null();
    Dart bottom, top;
};

GluedBand glued_band(const std::function<std::vector<LoopDefinition>(Dart bottom, Dart top)>& loops) {
    GMap map;
    const Side bottom = add_side(map), up = add_side(map), top = add_side(map), down = add_side(map);
    close_cycle(map, {bottom, up, top, down});
    must(map.sew(Dim::Two, up.start, down.end));
    // The bottom runs from (0, 0) along u, the top from (2π, 1) against it.
    must(map.sew(Dim::Two, bottom.start, top.end));
    GluedBand r{model_with_map(std::move(map)), FaceKey::null(), bottom.start, top.start};
    Model& m = r.model;
    m.begin_transaction();
    m.add_vertex({bottom.start, {3, 0, 0}, {}}, Lineage::fresh());
    m.add_edge({bottom.start, Circle{Frame::world(), 3.0}, {}}, Lineage::fresh());
    r.face = m.add_face(FaceAttr::from_loops(Surface(), loops(bottom.start, top.start), {}), Lineage::fresh());
    m.embedding_mut().insert(Dim::One, up.start, CellOwner(r.face));
    return r;
}

TEST(FaceLoops, TwoCyclesAlongOneSeedEdge) {
    // Both cycles hold the seed edge of every definition here: the first
    // cycle found takes the first definition, the second the next one not yet
    // taken, whichever cycle a definition's own seed lies on, or it becomes
    // Outer and comes first.
    using Kind = LoopRole::Kind;
    const LoopRole around_u{Kind::Wrapping, ParameterAxis::U, ParameterSide::Low};
    const LoopRole around_v{Kind::Wrapping, ParameterAxis::V, ParameterSide::Low};
    const LoopRole inner{Kind::Inner, ParameterAxis::U, ParameterSide::Low};
    struct Case {
        const char* name;
        std::function<std::vector<LoopDefinition>(Dart, Dart)> loops;
        bool bottom_first;
        LoopRole first, second;
    };
    const Case cases[] = {
        {"each seed on its own cycle",
         [](Dart b, Dart t) { return std::vector{LoopDefinition::wrapping(b, ParameterAxis::U),
                                                 LoopDefinition::wrapping(t, ParameterAxis::V)}; },
         true, around_u, around_v},
        {"the top's definition first",
         [](Dart b, Dart t) { return std::vector{LoopDefinition::wrapping(t, ParameterAxis::V),
                                                 LoopDefinition::wrapping(b, ParameterAxis::U)}; },
         false, around_v, around_u},
        {"both seeds on the bottom's dart",
         [](Dart b, Dart) { return std::vector{LoopDefinition::wrapping(b, ParameterAxis::U),
                                               LoopDefinition::inner(b)}; },
         true, around_u, inner},
        {"one definition for both cycles",
         [](Dart b, Dart) { return std::vector{LoopDefinition::wrapping(b, ParameterAxis::U)}; },
         false, LoopRole::outer(), around_u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GluedBand band = glued_band(c.loops);
        const Face face{&band.model, band.face, false};
        const std::vector<BoundaryCycle> loops = face.loops();
        ASSERT_EQ(loops.size(), 2u);
        const Dart first = c.bottom_first ? band.bottom : band.top, second = c.bottom_first ? band.top : band.bottom;
        EXPECT_EQ(loops[0], (BoundaryCycle{{first}, &band.model, c.first}));
        EXPECT_EQ(loops[1], (BoundaryCycle{{second}, &band.model, c.second}));
        // Either side of the shared edge finds the first loop.
        EXPECT_EQ(face.loop_through_edge(band.top), loops[0]);
        EXPECT_EQ(face.outer_loop().has_value(), c.first == LoopRole::outer());
        expect_valid_model(band.model, {1, 2, 1, 1});
    }
}

TEST(FaceLoops, TwoCappingLoopsKeepTheirOwnAxesAndSides) {
    // The square with a hole, both loops made Capping: neither is Outer, so
    // they stay in the order the walk finds them, each with its own role.
    const LoopRole high_u{LoopRole::Kind::Capping, ParameterAxis::U, ParameterSide::High};
    const LoopRole low_v{LoopRole::Kind::Capping, ParameterAxis::V, ParameterSide::Low};
    for (const bool hole_first : {false, true}) {
        SCOPED_TRACE(hole_first);
        CutSquare cut = planar_cut_square();
        std::vector<LoopDefinition> loops{LoopDefinition::capping(Dart(0), ParameterAxis::U, ParameterSide::High),
                                          LoopDefinition::capping(Dart(8), ParameterAxis::V, ParameterSide::Low)};
        if (hole_first) std::swap(loops[0], loops[1]);
        cut.model.begin_transaction();
        cut.model.faces_mut().get(cut.face)->boundary = FaceBoundary{FaceBoundary::Loops{loops}};
        must_commit(cut.model);
        const Face face{&cut.model, cut.face, false};
        const std::vector<BoundaryCycle> walked = face.loops();
        ASSERT_EQ(walked.size(), 2u);
        // The walk starts at the first definition's seed, each cycle where
        // the walk first met it.
        const std::size_t outline = hole_first ? 1 : 0;
        EXPECT_TRUE(std::ranges::is_permutation(walked[outline].darts, darts({0, 2, 4, 6})));
        EXPECT_EQ(walked[outline].role, high_u);
        EXPECT_EQ(walked[1 - outline].role, low_v);
        EXPECT_EQ(std::ranges::count(walked[1 - outline].darts, Dart(8)), 1);
        EXPECT_EQ(face.outer_loop(), std::nullopt);
        EXPECT_EQ(face.loop_through_edge(Dart(9)).role, low_v);
        // The other side walks each the other way, with the same roles.
        const std::vector<BoundaryCycle> back = Face(&cut.model, cut.face, true).loops();
        ASSERT_EQ(back.size(), 2u);
        EXPECT_TRUE(std::ranges::is_permutation(back[outline].darts, darts({7, 5, 3, 1})));
        EXPECT_EQ(back[outline].role, high_u);
        EXPECT_EQ(back[1 - outline].role, low_v);
        expect_valid_model(cut.model, kCutFaceCells);
    }
}

TEST(LoopHandle, ProfileKeysAndLookups) {
    RegisteredPolyhedron square = registered_square();
    const ProfileKey profile = square.profiles[0];
    const SharedModel shared(std::move(square.model));
    const BoundaryCycle loop = *Face(&shared.model(), FaceKey(1, 1), false).outer_loop();
    const LoopHandle handle = Loop::from_cycle(shared, loop);
    EXPECT_EQ(handle.model, shared);
    EXPECT_EQ(handle.key, profile);
    EXPECT_EQ(handle.dart, Dart(0));
    EXPECT_EQ(Loop::cycle(shared, Dart(0)), loop);
    // The other side of the face has its own loop, starting at its first dart.
    EXPECT_EQ(Loop::cycle(shared, Dart(7))->darts, darts({7, 5, 3, 1}));
    // A dart on the loop that does not start it.
    EXPECT_EQ(Loop::cycle(shared, Dart(2)).error().to_string(), "missing loop for 2");
    EXPECT_EQ(fault_text([&] { Loop::from_cycle(shared, BoundaryCycle{{}, &shared.model(), LoopRole::outer()}); }),
              "a walked boundary cycle has at least one dart");

    // A loop no profile owns carries the null key; a dart of no face misses.
    Model bare = model_with_map(square_face().map);
    bare.faces_mut().insert(FaceAttr::new_(Surface(), Dart(0), {}, {}));
    for (int k = 0; k < 4; ++k) {
        bare.edges_mut().insert({Dart(2 * k), line_between(kUnitSquarePoints[k], kUnitSquarePoints[(k + 1) % 4]), {}});
    }
    const SharedModel plain(std::move(bare));
    const LoopHandle unowned = Loop::from_cycle(plain, *Loop::cycle(plain, Dart(0)));
    EXPECT_EQ(unowned.key, LoopHandle::kNoProfile);
    EXPECT_EQ(unowned.key.describe(), "ProfileKey(null)");

    Model lonely = model_with_map(map_from(identity_arrays(9)));
    const SharedModel empty(std::move(lonely));
    EXPECT_EQ(Loop::cycle(empty, Dart(8)).error().to_string(), "missing loop face for 8");
}

}  // namespace
}  // namespace tolm::testing
