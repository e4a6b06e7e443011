// Boolean operands: the key lists of each reference kind, stale references
// inside and outside the drivers' collection, closed operands, shared faces,
// the split plans handed back per tool, and the plane of a face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "builders/boolean/contact_fixtures.h"
#include "builders/boolean/plate_fixture.h"
#include "model/fixtures.h"
#include "model/views/view_fixtures.h"
#include "tolm/base/fault.h"
#include "tolm/builders/boolean/operand.h"
#include "tolm/model/model.h"
#include "tolm/model/shared_model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace {

using testing::block;
using testing::cylinder;

// Checks the code that turns entity keys into boolean operands and vets those operands before a
// boolean uses them. Most tests build a small solid or face, call one function, and compare the
// result or the exact failure text with what the model's views or a hand-written value give. Stale
// keys are made by raising a live key's version or by taking an index the model does not hold.
// Collections are stepped by hand until they record an error, and the planarity limits are probed
// by moving one vertex to either side of the tolerance.
template <typename K>
bool distinct(const std::vector<K>& keys) {
    // Compares each pair once, so the key type needs no ordering or hash, just ==. The cost grows
    // with the square of the length, which suits these short lists. An empty list counts as
    // distinct.
    for (std::size_t i = 0; i < keys.size(); ++i)
        for (std::size_t j = i + 1; j < keys.size(); ++j)
            if (keys[i] == keys[j]) return false;
    return true;
}

// Finds the curved wall by its surface type, since a key does not tell which side of the cylinder
// it names. Throws when there is none, so a changed fixture fails here and not later through a
// null key.
FaceKey side_face(const Model& model) {
    for (const auto& [key, face] : model.faces())
        if (face.surface.is<Cylinder>()) return key;
    throw std::runtime_error("no cylinder face");
}

TEST(BooleanOperandTest, ListsEachKeyOnceInWalkOrder) {
    {
        // A band whose one loop runs along its seam edge twice: the walk
        // meets the seam, and the vertices at its ends, twice.
        testing::Band band = testing::cylinder_band(1, std::nullopt, true);
        const Face view{&band.model, band.face, false};
        auto face = build_boolean_operand(band.model, EntityKey(band.face));
        ASSERT_TRUE(face.has_value());
        EXPECT_EQ(face->faces, std::vector{band.face});
        EXPECT_EQ(face->vertices.size(), 2u);
        // The view still repeats its vertices. This shows that the two counted above come from
        // dropping repeats, not from a walk that met each vertex once.
        EXPECT_GT(view.vertices().size(), 2u);
        // The seam, met twice, counts once beside the loop's two other edges.
        EXPECT_EQ(face->edges.size(), 3u);
        EXPECT_TRUE(distinct(face->edges));
        // The first key matches the view's first, so the list follows the walk and is not sorted.
        EXPECT_EQ(face->vertices.front(), view.vertices().front().key);
    }
    BuiltSolid c = cylinder({0, 0, 0}, {0, 0, 1}, 1, 2);
    const Model& m = c.model;
    auto solid = build_boolean_operand(m, EntityKey(c.solid));
    ASSERT_TRUE(solid.has_value());
    // The wall and two caps make three faces, joined along two closed rims. Those rims carry no
    // vertex here, so an empty vertex list is a valid result for a solid.
    EXPECT_EQ(solid->faces.size(), 3u);
    EXPECT_EQ(solid->edges.size(), 2u);
    EXPECT_TRUE(solid->vertices.empty());
    // Two builds of one operand give the same lists.
    EXPECT_EQ(*solid, *build_boolean_operand(m, EntityKey(c.solid)));

    // A closed circle edge with one vertex lists that vertex and no face.
    testing::Cap cap = testing::spherical_cap();
    const EdgeKey circle = (*cap.model.edges().begin()).first;
    auto edge = build_boolean_operand(cap.model, EntityKey(circle));
    ASSERT_TRUE(edge.has_value());
    EXPECT_EQ(edge->vertices.size(), 1u);
    EXPECT_EQ(edge->edges, std::vector{circle});
    EXPECT_TRUE(edge->faces.empty());

    const VertexKey v = edge->vertices[0];
    // A vertex operand holds itself alone: the circle that ends at it and the cap around it are
    // not pulled in. The braces run vertices, edges, faces.
    EXPECT_EQ(*build_boolean_operand(cap.model, EntityKey(v)), (BooleanOperand{{v}, {}, {}}));
}

// The views' keys, each once in first-seen order, null keys left out.
template <typename View>
std::vector<decltype(View::key)> first_seen_keys(const std::vector<View>& views) {
    std::vector<decltype(View::key)> keys;
    // The linear search keeps the order of first meeting, which a sort would lose. For the keys A,
    // B, null, A the result is A, B.
    for (const View& v : views)
        if (!v.key.is_null() && std::find(keys.begin(), keys.end(), v.key) == keys.end()) keys.push_back(v.key);
    return keys;
}

// Every face and solid of a plate with many holes (faces joined to their
// holes by cut edges) and of a pin, and a band whose loop runs along its seam
// twice: an operand lists what its views list, each key once in their order,
// and a face's walk hands over the loops Face::loops gives.
TEST(BooleanOperandTest, OperandListsAreTheirViewsKeys) {
    testing::OperandPair plate = testing::plate_with_holes_and_pin(12);
    testing::Band band = testing::cylinder_band(1, std::nullopt, true);
    for (const Model* model : {&plate.model, &band.model}) {
        for (const auto& [key, _] : model->faces()) {
            SCOPED_TRACE(key.describe());
            const Face view{model, key, false};
            // Declared inside the loop, so each face starts with an empty record and the lookup
            // below cannot be met by an earlier face's entry.
            FaceLoops walked;
            auto face = build_boolean_operand(*model, EntityKey(key), nullptr, &walked);
            ASSERT_TRUE(face.has_value());
            EXPECT_EQ(face->vertices, first_seen_keys(view.vertices()));
            EXPECT_EQ(face->edges, first_seen_keys(view.edges()));
            EXPECT_EQ(face->faces, std::vector{key});
            ASSERT_TRUE(walked.contains(key));
            const std::vector<BoundaryCycle> loops = view.loops();
            // The sizes must agree before the loop below indexes both lists with the same k.
            ASSERT_EQ(walked.at(key).size(), loops.size());
            for (std::size_t k = 0; k < loops.size(); ++k) EXPECT_EQ(walked.at(key)[k].darts, loops[k].darts);
        }
        for (const auto& [key, _] : model->solids()) {
            SCOPED_TRACE(key.describe());
            const Solid view{model, key};
            SolidFaceLists kept;
            // Three passes over one solid: with no kept lists, with an empty record, and with that
            // record as the pass before left it. All must agree, so keeping lists cannot change an
            // answer. The cast is needed because a braced list of nullptr and an address has no
            // common deduced type.
            for (SolidFaceLists* lists : {static_cast<SolidFaceLists*>(nullptr), &kept, &kept}) {
                auto solid = build_boolean_operand(*model, EntityKey(key), lists);
                ASSERT_TRUE(solid.has_value());
                EXPECT_EQ(solid->vertices, first_seen_keys(view.vertices()));
                EXPECT_EQ(solid->edges, first_seen_keys(view.edges()));
                EXPECT_EQ(solid->faces, first_seen_keys(view.faces()));
            }
        }
    }
}

TEST(BooleanOperandTest, StaleReferencesAreUnregistered) {
    BuiltSolid b = block({0, 0, 0}, 1, 1, 1);
    BuiltSolid c = block({5, 0, 0}, 1, 1, 1);
    // The index is a live one and the version is one too high, so a lookup that compared the index
    // alone would wrongly accept this key.
    const SolidKey stale(b.solid.index(), b.solid.version() + 1);
    auto refused = build_boolean_operand(b.model, EntityKey(stale));
    ASSERT_FALSE(refused.has_value());
    // The text carries both numbers of the key: index 0 with version 2 would read SolidKey(0v2).
    EXPECT_EQ(refused.error().to_string(), "operand Solid(SolidKey(" + std::to_string(stale.index()) + "v" +
                                               std::to_string(stale.version()) + ")) is not registered in the map");
    // A block has six faces, so here the index itself names nothing, unlike the solid key above.
    const FaceKey gone(99, 1);
    EXPECT_EQ(build_boolean_operand(b.model, EntityKey(gone)).error().to_string(),
              "operand Face(FaceKey(99v1)) is not registered in the map");

    // Inside the driver's collection the failure names the operand, and the
    // entries after it are not built.
    const std::vector<OperandEntry> entries = {
        {OperandId::target(), b.solid}, {OperandId::tool(0), b.solid}, {OperandId::tool(1), stale}};
    // The target and tools[0] name the same solid, yet the failure is about tools[1]: collecting
    // does not refuse a repeated solid.
    auto collected = collect_solid_operands(b.model, entries);
    ASSERT_FALSE(collected.has_value());
    EXPECT_EQ(collected.error().to_string(), "tools[1] is not registered in the map");
    // Starts at entry 0 with no error recorded. Each step moves the position on, so the same
    // object must be passed to every call.
    OperandCollection<OperandEntry> steps{entries, 0, std::nullopt};
    EXPECT_TRUE(next_solid_operand_record(b.model, steps).has_value());
    EXPECT_TRUE(next_solid_operand_record(b.model, steps).has_value());
    EXPECT_FALSE(next_solid_operand_record(b.model, steps).has_value());
    // An empty result also marks a plain end of the entries, so the recorded error is what tells a
    // failure from a finished collection.
    EXPECT_TRUE(steps.error.has_value());
    EXPECT_FALSE(next_solid_operand_record(b.model, steps).has_value());

    auto good = collect_solid_operands(b.model, std::vector<OperandEntry>{{OperandId::target(), b.solid}});
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(good->size(), 1u);

    const FaceKey f = (*b.model.faces().begin()).first;
    const std::vector<FaceOperandEntry> faces = {{OperandId::target(), f}, {OperandId::tool(0), gone}};
    // The face entries follow the same rule: the target is live, so the failure names tools[0] by
    // its position and not by its key.
    auto face_operands = collect_face_operands(b.model, faces);
    ASSERT_FALSE(face_operands.has_value());
    EXPECT_EQ(face_operands.error().to_string(), "tools[0] is not registered in the map");
}

TEST(BooleanOperandTest, FaceHandlesResolveUntilTheFirstStaleOne) {
    const SharedModel shared(block({0, 0, 0}, 1, 1, 1).model);
    std::vector<FaceKey> faces;
    for (const auto& [k, _] : shared.model().faces()) faces.push_back(k);
    const FaceHandle good = Face{&shared.model(), faces[0], false}.into_handle(shared);
    FaceHandle stale = good;
    // Only the key changes. The rest is copied from the good handle, so the failure below can come
    // from nothing but the key.
    stale.key = FaceKey(99, 1);
    const std::vector<FaceHandle> handles = {good, stale, good};
    FaceHandleCollection collection{handles, 0, std::nullopt};
    auto first = resolve_next_face_handle(collection);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->second.key, faces[0]);
    EXPECT_FALSE(resolve_next_face_handle(collection).has_value());
    ASSERT_TRUE(collection.error.has_value());
    // Handles come without operand ids, so this text names the key, where the entry collections
    // name the operand.
    EXPECT_EQ(collection.error->to_string(), "missing face for FaceKey(99v1)");
    // The collection has ended: the third handle is not resolved.
    EXPECT_FALSE(resolve_next_face_handle(collection).has_value());
}

TEST(BooleanOperandTest, SharedFacesNameTheEarlierOperandFirst) {
    // The check receives ids and key lists but no model, so made-up keys are enough.
    const FaceKey f1(1, 1), f2(2, 1), f3(3, 1);
    // Runs parallel to each case's operands: ids[i] is the name given to operands[i].
    const std::vector<OperandId> ids = {OperandId::target(), OperandId::tool(0), OperandId::tool(1)};
    struct Case {
        std::vector<BooleanOperand> operands;
        std::string expected;  // empty: no failure
    };
    // Only the third list of each operand, its faces, matters here. In the first case f3 is in
    // operands 1 and 2, hence tools[0] and tools[1]. In the second f1 is in operands 0 and 2, so
    // operands that are not neighbours are compared too.
    const std::vector<Case> cases = {
        {{{{}, {}, {f1}}, {{}, {}, {f2, f3}}, {{}, {}, {f3}}},
         "tools[0] and tools[1] are distinct operands sharing registered boundary faces"},
        {{{{}, {}, {f1}}, {{}, {}, {f2}}, {{}, {}, {f1}}},
         "the target and tools[1] are distinct operands sharing registered boundary faces"},
        // One operand listing a face twice shares nothing.
        {{{{}, {}, {f1, f1}}, {{}, {}, {f2}}, {{}, {}, {f3}}}, ""},
    };
    for (const Case& c : cases) {
        auto checked = check_shared_boundary_faces(ids, c.operands);
        if (c.expected.empty())
            EXPECT_TRUE(checked.has_value());
        else
            EXPECT_EQ(checked.error().to_string(), c.expected);
    }
}

TEST(BooleanOperandTest, OpenShellsAreNotClosedOperands) {
    BuiltSolid b = block({0, 0, 0}, 1, 1, 1);
    EXPECT_TRUE(check_closed_operand(b.model, std::vector<OperandEntry>{{OperandId::target(), b.solid}}).has_value());
    // A solid registered on one open square.
    testing::RegisteredPolyhedron open = testing::register_polyhedron({{0, 1, 2, 3}}, testing::kUnitSquarePoints, true);
    // None of the square's four sides meets a second face, so it encloses nothing. Being
    // registered as a solid is not enough to pass.
    auto refused =
        check_closed_operand(open.model, std::vector<OperandEntry>{{OperandId::target(), open.solid}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "the target (solid " + open.solid.describe() +
                                               ") is not a closed, consistently oriented operand");
}

TEST(BooleanOperandTest, ClosedOperandChecksNameTheOperandAtFault) {
    const BuiltSolid b = block({0, 0, 0}, 1, 1, 1);
    const SolidKey stale(b.solid.index(), b.solid.version() + 1);
    // The refusal, a closed-operand error.
    const auto fault_of = [](const Model& model, std::vector<OperandEntry> entries) {
        auto checked = check_closed_operand(model, entries);
        // Stops on an accepted operand, because error() must not be read from a result that holds
        // a value.
        if (checked) fault("the operands should be refused");
        // Returns a copy, since the record lives inside the local result.
        return *checked.error().get_if<BooleanError::NotClosedOperand>();
    };
    // The target is sound, so the check goes on to tools[0] and reports the stale key it was
    // given.
    const auto missing = fault_of(b.model, {{OperandId::target(), b.solid}, {OperandId::tool(0), stale}});
    EXPECT_EQ(missing.operand, OperandId::tool(0));
    EXPECT_EQ(missing.error, SolidValidationError(SolidValidationError::MissingSolid{stale}));

    // A broken map is the first operand's fault, whichever solid is at fault.
    GMap broken = b.model.topology();
    // The topology was copied, so undoing one link of dart 0 leaves the block's own model whole
    // for the parts read from it below.
    ASSERT_TRUE(broken.unlink(Dim::Two, Dart(0)).has_value());
    const Model invalid = Model::from_parts(std::move(broken), b.model.vertices(), b.model.edges(),
                                            b.model.profiles(), b.model.faces(), b.model.sheets(), b.model.solids(),
                                            b.model.embedding(), b.model.revision());
    // The entries are the same as before, stale tool included. The broken map is now reported in
    // place of the missing solid, so the map is judged first.
    const auto map = fault_of(invalid, {{OperandId::target(), b.solid}, {OperandId::tool(0), stale}});
    EXPECT_EQ(map.operand, OperandId::target());
    EXPECT_EQ(map.solid, b.solid);
    EXPECT_TRUE(map.error.is<SolidValidationError::InvalidMap>()) << map.error.diagnostic_text();
    // With no operand to name, even a broken map is no failure.
    EXPECT_TRUE(check_closed_operand(invalid, {}).has_value());
}

TEST(BooleanOperandTest, SplitPlansAreHandedBackPerTool) {
    const BooleanOperand a{{VertexKey(1, 1)}, {EdgeKey(1, 1)}, {FaceKey(1, 1)}};
    const BooleanOperand b{{VertexKey(2, 1)}, {EdgeKey(2, 1)}, {FaceKey(2, 1)}};
    // The two plans share no key, so handing back the wrong one would show in the comparisons.
    std::vector<SplitPlan> plans = {build_split_plan(a, {}, {}), build_split_plan(b, {}, {})};
    {
        auto [first, copies] = take_split_plans(plans, std::vector<std::size_t>{});
        EXPECT_EQ(first, plans[0]);
        EXPECT_TRUE(copies.empty());
    }
    {
        // Plan 0 is the first plan and is also asked for twice, so it is handed out three times.
        // Moving it out on first use would leave the later ones empty.
        auto [first, copies] = take_split_plans(plans, std::vector<std::size_t>{0, 0});
        EXPECT_EQ(first, plans[0]);
        ASSERT_EQ(copies.size(), 2u);
        EXPECT_EQ(copies[0], plans[0]);
        EXPECT_EQ(copies[1], plans[0]);
    }
    // Two plans have positions 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(testing::fault_text([&] { take_split_plans(plans, std::vector<std::size_t>{2}); }),
              "split plan position should be in range");
    // Without plans there is no first one to return, so this faults even though no position is
    // asked for. The wording is left open.
    EXPECT_NE(testing::fault_text([&] { take_split_plans({}, std::vector<std::size_t>{}); }), "no fault");

    // Face 1 is split into itself and face 4, which gives one pair per piece, the unchanged key
    // included.
    SplitPlan split = build_split_plan(a, {}, {{FaceKey(1, 1), {FaceKey(1, 1), FaceKey(4, 1)}}});
    // A face with no pieces adds no pair, so the result below still has two.
    split.faces[FaceKey(5, 1)] = {};
    auto pairs = face_split_pairs(split);
    EXPECT_EQ(pairs, (std::vector<std::pair<FaceKey, FaceKey>>{{FaceKey(1, 1), FaceKey(1, 1)},
                                                                {FaceKey(1, 1), FaceKey(4, 1)}}));
}

TEST(BooleanOperandTest, FacePlanesRefuseCurvedAndOffPlaneFaces) {
    BuiltSolid c = cylinder({0, 0, 0}, {0, 0, 1}, 1, 2);
    auto curved = face_plane(c.model, side_face(c.model));
    ASSERT_FALSE(curved.has_value());
    EXPECT_TRUE(curved.error().is<PlanarityError::NonPlanarSurface>());

    BuiltSolid b = block({0, 0, 0}, 1, 1, 1);
    // The direction and the origin pick the face lying on z = 0, without relying on the order of
    // the face keys.
    const FaceKey bottom = testing::plane_face(b.model, testing::live_keys_except(b.model, {}).faces, {0, 0, 1},
                                               {0, 0, 0});
    auto plane = face_plane(b.model, bottom);
    ASSERT_TRUE(plane.has_value());
    // Exact equality: the frame is the one stored with the surface, not one fitted again to the
    // vertices.
    EXPECT_EQ(plane->frame, b.model.faces().get(bottom)->surface.get_if<Plane>()->frame);

    // A vertex 1e-9 off passes; 2e-9 off is refused with its distance.
    const Face view{&b.model, bottom, false};
    const VertexKey corner = view.vertices().front().key;
    // The reference points into the model, so each write is seen by the next call. The surface
    // stays at z = 0, which makes the vertex's distance simply the size of its z.
    Point& p = *b.model.vertex_point_mut(corner);
    p.z = -1e-9;
    // The distance equals the tolerance here, so the limit itself is allowed and only a greater
    // distance is refused.
    EXPECT_TRUE(face_plane(b.model, bottom).has_value());
    p.z = -2e-9;
    auto off = face_plane(b.model, bottom);
    ASSERT_FALSE(off.has_value());
    const auto* point = off.error().get_if<PlanarityError::NonPlanarPoint>();
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->distance, 2e-9);
    EXPECT_EQ(point->tolerance, 1e-9);
    // A key the model does not hold is a fault, not a PlanarityError the caller could handle.
    EXPECT_EQ(testing::fault_text([&] { (void)face_plane(b.model, FaceKey(99, 1)); }), "face should be in the model");

    // A face 1e7 across is measured against 1e-13 of its extent (its diagonal
    // from the first corner), as its profile was when it was built.
    BuiltSolid big = block({0, 0, 0}, 1e7, 1e7, 1e7);
    const FaceKey base = testing::plane_face(big.model, testing::live_keys_except(big.model, {}).faces, {0, 0, 1},
                                             {0, 0, 0});
    Point& q = *big.model.vertex_point_mut(Face{&big.model, base, false}.vertices().front().key);
    // The diagonal is about 1.414e7, so the tolerance is about 1.414e-6: 1e-6 passes and 2e-6 does
    // not. Under the small block's 1e-9 both would be refused.
    q.z = -1e-6;
    EXPECT_TRUE(face_plane(big.model, base).has_value());
    q.z = -2e-6;
    auto far = face_plane(big.model, base);
    ASSERT_FALSE(far.has_value());
    const auto* lifted = far.error().get_if<PlanarityError::NonPlanarPoint>();
    ASSERT_NE(lifted, nullptr);
    EXPECT_EQ(lifted->distance, 2e-6);
    EXPECT_NEAR(lifted->tolerance, 1e-13 * std::hypot(1e7, 1e7), 1e-18);
}

}  // namespace
}  // namespace tolm
