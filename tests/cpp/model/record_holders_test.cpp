#include <gtest/gtest.h>

#include <algorithm>

#include "model/fixtures.h"
#include "tolm/model/record_holders.h"

namespace tolm {
namespace {

using namespace tolm::testing;

std::vector<EntityKey> holders_of(const RecordHolders& holders, Dart d) {
    std::vector<EntityKey> found;
    holders.append_holders(d, found);
    std::sort(found.begin(), found.end(), [](const EntityKey& a, const EntityKey& b) {
        return a.tag() != b.tag() ? a.tag() < b.tag() : a.packed_key() < b.packed_key();
    });
    return found;
}

// Every kind of record on the square's darts: each dart lists each record
// holding it once, whatever role it has there (a face's seed and pcurve key on
// one dart), and a record's dart beyond the map is held by nothing.
TEST(RecordHolders, EveryRecordAtEachDartItHolds) {
    Model model = model_with_map(square_face().map);
    const VertexKey v = model.vertices_mut().insert({Dart(0), {}, {}});
    const VertexKey far = model.vertices_mut().insert({Dart(999), {}, {}});
    const EdgeKey e = model.edges_mut().insert({Dart(0), line_between({0, 0, 0}, {1, 0, 0}), {}});
    const ProfileKey p = model.profiles_mut().insert({Dart(5), {}});
    PcurveMap pcurves;
    pcurves.emplace(Dart(0), TrimmedCurve2{Line2{}, {0.0, 1.0}});
    pcurves.emplace(Dart(2), TrimmedCurve2{Line2{}, {0.0, 1.0}});
    const FaceKey f = model.faces_mut().insert(FaceAttr::new_(Surface(), Dart(0), {Dart(3)}, std::move(pcurves)));
    const SheetKey s = model.sheets_mut().insert({Dart(0), {}});
    const SolidKey solid = model.solids_mut().insert({{}, Dart(0), std::vector<Dart>{Dart(7)}});

    const RecordHolders holders = RecordHolders::build(model);
    const struct {
        int dart;
        std::vector<EntityKey> expected;
    } cases[] = {
        {0, {EntityKey(v), EntityKey(e), EntityKey(f), EntityKey(s), EntityKey(solid)}},
        {2, {EntityKey(f)}},
        {3, {EntityKey(f)}},
        {5, {EntityKey(p)}},
        {7, {EntityKey(solid)}},
        {1, {}},
        {999, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dart);
        EXPECT_EQ(holders_of(holders, Dart(c.dart)), c.expected);
    }
    EXPECT_EQ(RecordHolders::held_darts(model, EntityKey(far)), darts({999}));

    // A record that leaves what it held and enters what it holds now gives
    // what a build gives.
    RecordHolders patched = RecordHolders::build(model);
    const std::vector<Dart> before = RecordHolders::held_darts(model, EntityKey(f));
    model.faces_mut().get(f)->pcurves.erase(Dart(2));
    patched.forget(EntityKey(f), before);
    patched.enter(model, EntityKey(f));
    EXPECT_TRUE(patched.same_as(RecordHolders::build(model)));
    EXPECT_FALSE(holders.same_as(patched));
    EXPECT_EQ(holders_of(patched, Dart(2)), std::vector<EntityKey>{});
}

// Records piled on one dart, some leaving it and some taking new darts: a
// refresh of (dart, record) pairs, repeats included, and one of a single
// record at a few darts both give what a build gives, and leave alone the
// entries at darts they were not given.
TEST(RecordHolders, RefreshAtGivenDarts) {
    Model model = model_with_map(square_face().map);
    std::vector<FaceKey> faces;
    for (int k = 0; k < 4; ++k) {
        PcurveMap pcurves;
        pcurves.emplace(Dart(2), TrimmedCurve2{Line2{}, {0.0, 1.0}});
        faces.push_back(model.faces_mut().insert(FaceAttr::new_(Surface(), Dart(0), {}, std::move(pcurves))));
    }
    const EdgeKey e = model.edges_mut().insert({Dart(0), line_between({0, 0, 0}, {1, 0, 0}), {}});
    RecordHolders holders = RecordHolders::build(model);
    // Faces 0 and 1 move their seed to dart 4, face 2 drops its pcurve, the
    // edge moves to dart 1; face 3 is left as it was.
    for (int k : {0, 1}) model.faces_mut().get(faces[k])->set_outer_seed(Dart(4));
    model.faces_mut().get(faces[2])->pcurves.clear();
    model.edges_mut().get(e)->dart = Dart(1);
    std::vector<std::pair<Dart, EntityKey>> pairs;
    for (int k : {0, 1}) {
        for (int d : {0, 4, 0}) pairs.emplace_back(Dart(d), EntityKey(faces[k]));
    }
    pairs.emplace_back(Dart(2), EntityKey(faces[2]));
    holders.refresh(model, std::move(pairs));
    const Dart edge_darts[] = {Dart(0), Dart(1), Dart(1)};
    holders.refresh(model, EntityKey(e), edge_darts);
    EXPECT_TRUE(holders.same_as(RecordHolders::build(model)));
    const std::vector<EntityKey> at_zero{EntityKey(faces[2]), EntityKey(faces[3])};
    EXPECT_EQ(holders_of(holders, Dart(0)), at_zero);
    EXPECT_EQ(holders_of(holders, Dart(2)).size(), 3u);
}

// The model keeps the holders an edit puts back, and drops them with every
// change and at a commit.
TEST(RecordHolders, KeptUntilTheNextChange) {
    RegisteredPolyhedron square = registered_square();
    Model& model = square.model;
    model.begin_transaction();
    EXPECT_FALSE(model.record_holders_are_built());
    model.put_record_holders(model.take_record_holders());
    EXPECT_TRUE(model.record_holders_are_built());
    (void)model.vertices_mut();
    EXPECT_FALSE(model.record_holders_are_built());
    model.put_record_holders(model.take_record_holders());
    ASSERT_TRUE(model.commit().has_value());
    EXPECT_FALSE(model.record_holders_are_built());
}

}  // namespace
}  // namespace tolm
