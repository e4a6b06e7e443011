/*
 * Checks how handles, each a shared model with a key and a dart, turn back into views or name what
 * is missing. Models are built and edited first and then moved or snapshotted into the handles, so
 * keys and darts needed later are read from whichever object holds the model at that point.
 * Failures are compared as exact text, which pins both the kind of entity and whether the message
 * carries the dart or the key. The last tests copy one entity into a model of its own and count
 * what came along.
 */
#include "tolm/model/handles.h"

#include <gtest/gtest.h>

#include "builders/fixtures.h"
#include "tolm/builders/profiles/operations.h"
#include "tolm/model/views/loop.h"

namespace tolm {
namespace {

// A line edge on darts 0 and 1, a second on 2 and 3, and a circle edge without
// vertices on darts 4 and 5, committed.
struct HandleEdgesFixture {
    Model model = testing::model_in_transaction();
    EdgeKey first = EdgeKey::null(), second = EdgeKey::null(), circle = EdgeKey::null();

    // The order of these calls fixes the dart numbers that the tests write out. Each edge takes
    // two darts, so the lines sit on 0 and 1, then 2 and 3, and the circle on 4 and 5.
    HandleEdgesFixture() {
        first = testing::free_line(model, {0, 0, 0}, {1, 0, 0});
        second = testing::free_line(model, {0, 1, 0}, {1, 1, 0});
        circle = *circle_edge(model, Frame::world(), 1.0);
        // Five vertex cells are two for each line and one where the circle's darts meet. That last
        // cell exists in the map although no vertex is registered on it.
        testing::commit_and_check(model, {5, 3, 3, 3});
        (void)model.commit();
    }
};

std::string query_message(const ModelQueryError& error) { return error.to_string(); }

// Key and dart must agree: a live key is refused when its dart lies on another edge. Resolving as
// bounded also needs vertices at the ends.
TEST(Handles, EdgesResolveByTheirDartAndTheBoundedFormWantsTwoEnds) {
    HandleEdgesFixture f;
    // Only the model moves out of the fixture. Its keys are plain values and go on naming the same
    // edges in the shared model.
    const SharedModel shared(std::move(f.model));
    struct Case {
        EdgeHandle handle;
        const char* resolve;          // nullptr when it resolves
        const char* resolve_bounded;  // likewise
    };
    // Both darts of the first edge are accepted, not just the recorded one. EdgeKey(1, 3) has the
    // right slot but the wrong version, since the first edge is 1v1, so the match on dart 0 does
    // not help it. The messages name the handle's dart, not its key.
    const Case cases[] = {
        {{shared, f.first, Dart(0)}, nullptr, nullptr},
        {{shared, f.first, Dart(1)}, nullptr, nullptr},
        // The dart leads to another edge than the key.
        {{shared, f.first, Dart(2)}, "missing edge for 2", "missing edge for 2"},
        {{shared, EdgeKey(1, 3), Dart(0)}, "missing edge for 0", "missing edge for 0"},
        // A closed edge without vertices resolves, but is not bounded.
        {{shared, f.circle, Dart(5)}, nullptr, "missing bounded edge for 5"},
    };
    for (const Case& c : cases) {
        const auto plain = c.handle.resolve();
        const auto bounded = c.handle.resolve_bounded();
        if (c.resolve == nullptr) {
            ASSERT_TRUE(plain.has_value());
            EXPECT_EQ(plain->key, c.handle.key);
            EXPECT_EQ(plain->dart, c.handle.dart);
        } else {
            EXPECT_EQ(query_message(plain.error()), c.resolve);
        }
        if (c.resolve_bounded == nullptr) {
            EXPECT_TRUE(bounded.has_value());
        } else {
            EXPECT_EQ(query_message(bounded.error()), c.resolve_bounded);
        }
    }
    const Edge circle = *EdgeHandle{shared, f.circle, Dart(5)}.resolve();
    EXPECT_EQ(circle.ends, EdgeEnds::NoVertex);
}

TEST(Handles, FromModelRefusesADeadKeyEvenWhenItsSlotHoldsALaterEntity) {
    // Edge slot 3 is emptied and taken again: its key is now 3v3.
    Model model = testing::model_in_transaction();
    // Each line takes two darts, so the third one, in slot 3, lies on darts 4 and 5.
    for (int k = 0; k < 3; ++k) testing::free_line(model, {0, double(k), 0}, {1, double(k), 0});
    testing::commit_and_check(model, {6, 3, 3, 3});
    ASSERT_TRUE(model.remove_edge(EdgeKey(3, 1)).has_value());
    // The counts stay the same after the removal because they are cells of the map: the darts and
    // links remain, and only the edge's record is gone.
    testing::commit_and_check(model, {6, 3, 3, 3});
    const EdgeKey reused = model.add_edge({Dart(4), Line{Axis{{0, 2, 0}, {1, 0, 0}}, 1}, {}}, Lineage::fresh());
    ASSERT_EQ(reused, EdgeKey(3, 3));
    testing::must_commit(model);

    // The snapshot leaves the model usable for the second handle below, which moves it.
    auto dead = EdgeHandle::from_model(model.snapshot(), EdgeKey(3, 1));
    ASSERT_FALSE(dead.has_value());
    EXPECT_EQ(dead.error().to_string(), "missing edge EdgeKey(3v1)");
    auto live = EdgeHandle::from_model(std::move(model), reused);
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(live->dart, Dart(4));
    EXPECT_EQ(live->key, reused);
    // An empty model has no slot for these keys, so each lookup fails at once. The text shows a
    // key as slot, v, version: SolidKey(4, 5) reads 4v5.
    const std::pair<std::string, const char*> others[] = {
        {ProfileHandle::from_model(Model(), ProfileKey(1, 1)).error().to_string(), "missing profile ProfileKey(1v1)"},
        {FaceHandle::from_model(Model(), FaceKey(2, 1)).error().to_string(), "missing face FaceKey(2v1)"},
        {SheetHandle::from_model(Model(), SheetKey(1, 1)).error().to_string(), "missing sheet SheetKey(1v1)"},
        {SolidHandle::from_model(Model(), SolidKey(4, 5)).error().to_string(), "missing solid SolidKey(4v5)"},
    };
    for (const auto& [text, expected] : others) EXPECT_EQ(text, expected);
}

TEST(Handles, VerticesProfilesFacesSheetsShellsAndSolidsNameWhatIsMissing) {
    testing::RegisteredPolyhedron block = testing::registered_block();
    const SharedModel shared(std::move(block.model));
    const Dart seed = shared->faces().get(block.face_keys[0])->first_seed();
    // The lookup goes by cell, so the seed is first replaced by its vertex cell's representative.
    const VertexKey vertex = *shared->vertex_key_of_cell(shared->topology().cell_representative(seed, Dim::Zero));
    EXPECT_TRUE(VertexHandle({shared, vertex, seed}).resolve().has_value());
    EXPECT_TRUE(ProfileHandle({shared, block.profiles[0], seed}).resolve().has_value());
    EXPECT_TRUE(FaceHandle({shared, block.face_keys[0], seed}).resolve().has_value());
    EXPECT_TRUE(SheetHandle({shared, block.sheet, seed}).resolve().has_value());
    EXPECT_TRUE(ShellHandle({shared, block.sheet, seed}).resolve().has_value());
    EXPECT_TRUE(SolidHandle({shared, block.solid, seed}).resolve().has_value());
    // A face seen from its other side resolves, and says so.
    const Dart other_side = shared->topology().alpha(Dim::Zero, seed);
    // One alpha step changes the orientation, so the same key with this dart gives the reversed
    // view.
    EXPECT_TRUE(FaceHandle({shared, block.face_keys[0], other_side}).resolve()->reversed);

    struct Case {
        Resolution<bool> result;
        const char* message;
    };
    // Reduces the differing view types to one result type, so that all the cases fit in a single
    // array while the error passes through unchanged.
    auto ok = [](const auto& r) -> Resolution<bool> {
        if (!r) return std::unexpected(r.error());
        return true;
    };
    const Dart d17(17);
    // The causes differ. Vertex slot 9 is past the block's eight vertices, and sheet slot 3 past
    // its single sheet. SolidKey(1, 3) has a live slot but the wrong version. The second profile
    // and FaceKey(2, 1) are live, but the darts given lead to other entities. Vertex and profile
    // errors name the dart, the others the key.
    const Case cases[] = {
        {ok(VertexHandle{shared, VertexKey(9, 9), d17}.resolve()), "missing vertex for 17"},
        {ok(ProfileHandle{shared, block.profiles[1], d17}.resolve()), "missing profile for 17"},
        {ok(FaceHandle{shared, FaceKey(2, 1), seed}.resolve()), "missing face for FaceKey(2v1)"},
        {ok(SheetHandle{shared, SheetKey(3, 1), seed}.resolve()), "missing sheet for SheetKey(3v1)"},
        {ok(ShellHandle{shared, SheetKey(3, 1), seed}.resolve()), "missing shell for SheetKey(3v1)"},
        {ok(SolidHandle{shared, SolidKey(1, 3), seed}.resolve()), "missing solid for SolidKey(1v3)"},
    };
    for (const Case& c : cases) {
        // Stops the test here on an unexpected success, because error() may not be read from a
        // result that holds a value.
        ASSERT_FALSE(c.result.has_value()) << c.message;
        EXPECT_EQ(query_message(c.result.error()), c.message);
    }
}

TEST(Handles, FaceAndSheetHandlesFromABuiltModelSitOnTheirRecords) {
    testing::RegisteredPolyhedron square = testing::registered_square();
    // Read now, because the model is moved away when the face handle is made.
    const Dart seed = square.model.faces().get(square.face_keys[0])->first_seed();
    auto sheet = SheetHandle::from_model(square.model.snapshot(), square.sheet);
    ASSERT_TRUE(sheet.has_value());
    EXPECT_EQ(sheet->dart, square.model.sheets().get(square.sheet)->root);
    auto face = FaceHandle::from_model(std::move(square.model), square.face_keys[0]);
    ASSERT_TRUE(face.has_value());
    EXPECT_EQ(face->dart, seed);
    EXPECT_FALSE(face->resolve()->reversed);
}

// A hand-built face whose loop has no profile: its loop handle carries the
// null key, version 1.
TEST(Handles, ALoopWithoutAProfileCarriesTheNullKeyOfVersionOne) {
    Model model = testing::model_with_map(testing::square_face().map);
    model.begin_transaction();
    // Side k starts at dart 2k and runs to the next corner. The modulo closes the ring: for k = 3
    // the line goes from point 3 back to point 0.
    for (std::uint64_t k = 0; k < 4; ++k) {
        model.add_vertex({Dart(2 * k), testing::kUnitSquarePoints[k], {}}, Lineage::fresh());
        model.add_edge({Dart(2 * k), testing::line_between(testing::kUnitSquarePoints[k],
                                                           testing::kUnitSquarePoints[(k + 1) % 4]),
                        {}},
                       Lineage::fresh());
    }
    model.add_face(FaceAttr::new_(Surface(), Dart(0), {}, {}), Lineage::fresh());
    // A face's loop must be a registered profile for the commit; the loop
    // handle is made from the walked cycle alone.
    const SharedModel shared(std::move(model));
    const auto cycle = Loop::cycle(shared, Dart(0));
    ASSERT_TRUE(cycle.has_value()) << cycle.error().to_string();
    const LoopHandle loop = Loop::from_cycle(shared, *cycle);
    EXPECT_EQ(loop.key, LoopHandle::kNoProfile);
    EXPECT_EQ(loop.key.describe(), "ProfileKey(null)");
    // The version fills the high 32 bits and the slot the low 32, all ones for null: 4294967296 +
    // 4294967295 = 8589934591.
    EXPECT_EQ(loop.key.packed(), (std::uint64_t{1} << 32) | 0xFFFFFFFF);
    EXPECT_EQ(loop.dart, Dart(0));
}

TEST(Handles, IsolatedModelsCopyTheEntityAlone) {
    const std::vector<Point> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, -1, 0}, {1, -1, 0}};
    testing::RegisteredPolyhedron faces = testing::register_polyhedron({{0, 1, 2, 3}, {1, 0, 4, 5}}, points, false);
    const EdgeKey shared_edge = faces.edges.at({0, 1});
    // The edge is registered once, on the side met first, so this dart belongs to the first
    // square.
    const Dart record = faces.model.edges().get(shared_edge)->dart;
    const SharedModel shared(std::move(faces.model));

    auto edge = EdgeHandle{shared, shared_edge, record}.isolated_model();
    ASSERT_TRUE(edge.has_value());
    // A single face cell shows that just one side's two darts were copied, although two faces meet
    // at the edge in the source.
    testing::expect_valid_model(edge->model, {2, 1, 1, 1});
    EXPECT_EQ(edge->model.edges().get(edge->key)->dart, Dart(0));
    EXPECT_EQ(EdgeHandle({shared, EdgeKey(40, 1), record}).isolated_model().error().to_string(),
              "missing edge for " + std::to_string(record.index()));

    auto profile = ProfileHandle{shared, faces.profiles[1], shared->profiles().get(faces.profiles[1])->dart}
                       .isolated_model();
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->model.profiles().size(), 1u);
    // The source has seven edges, 4 + 4 with one shared. The copy takes the four of this profile,
    // the shared one included.
    EXPECT_EQ(profile->model.edges().size(), 4u);
    testing::expect_valid_model(profile->model, {4, 4, 1, 1});

    // The second face, seen from either side, copied without its neighbour.
    const FaceKey second = faces.face_keys[1];
    const Dart seed = shared->faces().get(second)->first_seed();
    for (Dart side : {seed, shared->topology().alpha(Dim::Zero, seed)}) {
        auto face = FaceHandle{shared, second, side}.isolated_model();
        ASSERT_TRUE(face.has_value());
        EXPECT_EQ(face->model.faces().size(), 1u);
        // The handle's key belongs to the copy's own store, so it must be looked up there and not
        // in the source.
        EXPECT_TRUE(face->model.faces().contains(face->key));
        testing::expect_valid_model(face->model, {4, 4, 1, 1});
    }
    EXPECT_EQ(FaceHandle({shared, FaceKey(40, 1), seed}).isolated_model().error().to_string(),
              "missing face for FaceKey(40v1)");
}

TEST(Handles, IsolatedSolidModelsHoldTheSolidAlone) {
    testing::RegisteredPolyhedron block = testing::registered_block();
    const SharedModel shared(std::move(block.model));
    const Dart outer = shared->solids().get(block.solid)->outer_shell;
    auto solid = SolidHandle{shared, block.solid, outer}.isolated_model();
    ASSERT_TRUE(solid.has_value());
    EXPECT_EQ(solid->model.solids().size(), 1u);
    EXPECT_TRUE(solid->model.solids().contains(solid->key));
    EXPECT_EQ(solid->model.faces().size(), 6u);
    // The shell is copied closed: 8 - 12 + 6 = 2, with no edge or vertex doubled between
    // neighbouring faces.
    testing::expect_valid_model(solid->model, {8, 12, 6, 1});
    EXPECT_EQ(SolidHandle({shared, SolidKey(9, 1), outer}).isolated_model().error().to_string(),
              "missing solid for SolidKey(9v1)");
}

}  // namespace
}  // namespace tolm
