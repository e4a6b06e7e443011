#include "tolm/model/views/loop.h"

#include <gtest/gtest.h>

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
