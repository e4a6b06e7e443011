// Face classification: the classes of every face piece of arranged solids
// (inside, outside, on a face either way), the box rejection that needs no
// probe, probes that cannot keep their clearance, too few ray directions and
// an operand without faces, and the spiral of ray directions.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "builders/boolean/contact_fixtures.h"
#include "model/fixtures.h"
#include "tolm/builders/boolean/arrangement.h"
#include "tolm/builders/boolean/classifier.h"
#include "tolm/builders/boolean/tolerances.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

// Copies several solids into one model, arranges them so that their faces are split where they
// meet, and checks the class of the face pieces against the other operands. classified_scene does
// the setup and hands back the model with its tolerances, classifiers and pieces, on which the
// tests call the classifier directly. A piece carries the index of its operand, which also picks
// that operand's classifier. The scene is returned with a transaction still open, so a test can go
// on adding solids to its model. The last test stands apart and checks the ray directions by their
// numbers alone.
struct ClassifiedScene {
    Model model;
    std::vector<OperandRef> refs;
    BooleanTolerances tolerances;
    BooleanSettings settings;
    Arrangement arrangement;
    // In the order of the arrangement's split plans, so a piece's operand number is also the index
    // of its own classifier here.
    std::vector<OperandClassifier> classifiers;
    std::vector<FacePiece> pieces;
};

// The solids copied into one model, arranged, with a classifier per operand.
std::unique_ptr<ClassifiedScene> classified_scene(std::vector<BuiltSolid> solids, std::uint64_t directions = 16) {
    auto s = std::make_unique<ClassifiedScene>();
    // The first solid brings its model along and becomes the host; the others stay in their own
    // models and are copied over from there.
    s->model = std::move(solids[0].model);
    s->model.begin_transaction();
    for (std::size_t k = 1; k < solids.size(); ++k) {
        const Solid solid{&solids[k].model, solids[k].solid};
        copy_solid_into(s->model, solid, solids[k].model.solids().get(solids[k].solid)->outer_shell);
    }
    testing::commit_or_throw(s->model);
    std::vector<BooleanOperand> operands;
    std::size_t k = 0;
    // The first solid met becomes the target and the later ones tools 0, 1 and so on, hence k - 1.
    // refs and operands are filled in the same pass to keep them in the same order.
    for (const auto& [key, _] : s->model.solids()) {
        s->refs.push_back({k == 0 ? OperandId::target() : OperandId::tool(k - 1), EntityKey(key)});
        operands.push_back(*build_boolean_operand(s->model, EntityKey(key)));
        ++k;
    }
    s->settings.directions = directions;
    s->tolerances = *boolean_tolerances_from_operands(s->model, operands, s->settings);
    // This transaction is not committed here: the arrangement, the classifiers and later the tests
    // all work on the model while it is open.
    s->model.begin_transaction();
    auto arranged = arrange_operands(s->model, s->refs, s->settings.with_explicit(s->tolerances), s->tolerances);
    if (!arranged) throw std::runtime_error(arranged.error().diagnostic_text());
    s->arrangement = std::move(*arranged);
    for (std::size_t op = 0; op < s->arrangement.split_plans.size(); ++op) {
        auto c = build_operand_classifier(s->model, s->arrangement.split_plans[op], s->tolerances, s->settings);
        if (!c) throw std::runtime_error(c.error().diagnostic_text());
        s->classifiers.push_back(std::move(*c));
        // Each source face maps to the pieces it was split into. The pieces are flattened into one
        // list that keeps the source face and the operand index with each piece.
        for (const auto& [source, list] : s->arrangement.split_plans[op].faces)
            for (FaceKey piece : list) s->pieces.push_back({piece, source, op});
    }
    return s;
}

// Six numbers per block: the corner, then the sizes along x, y and z. {1, 1, 1, 2, 2, 2} therefore
// spans 1 to 3 on each axis.
std::vector<BuiltSolid> solids_of(std::initializer_list<std::array<double, 6>> blocks) {
    std::vector<BuiltSolid> out;
    for (const auto& b : blocks) out.push_back(testing::block({b[0], b[1], b[2]}, b[3], b[4], b[5]));
    return out;
}

TEST(ClassifierTest, FacePiecesOfArrangedBlocksGetTheirClasses) {
    struct Case {
        const char* name;
        std::vector<BuiltSolid> solids;
        std::map<FaceClass, std::size_t> classes;
    };
    std::vector<Case> cases;
    cases.push_back({"a small cube inside a block", solids_of({{0, 0, 0, 4, 4, 4}, {1, 1, 1, 1, 1, 1}}),
                     {{FaceClass::Inside, 6}, {FaceClass::Outside, 6}}});
    // The blocks span 0 to 2 and 1 to 3. Three faces of each are cut into a piece inside the other
    // block and a piece outside it, and three are untouched: 3 inside and 6 outside per block,
    // doubled for the two.
    cases.push_back({"offset blocks", solids_of({{0, 0, 0, 2, 2, 2}, {1, 1, 1, 2, 2, 2}}),
                     {{FaceClass::Inside, 6}, {FaceClass::Outside, 12}}});
    // The two faces at x = 1 coincide with normals pointing at each other, which gives the two
    // OnOpposite; the other five faces of each cube are outside.
    cases.push_back({"cubes side by side", solids_of({{0, 0, 0, 1, 1, 1}, {1, 0, 0, 1, 1, 1}}),
                     {{FaceClass::OnOpposite, 2}, {FaceClass::Outside, 10}}});
    // Both blocks have the height 2, so the tops coincide as well as the floors. Per block, floor
    // and top give 2 OnSame and 2 outside pieces, the two cut sides give 2 inside and 2 outside,
    // and the two uncut sides are outside: 2, 2 and 6, doubled.
    cases.push_back({"blocks on one floor", solids_of({{0, 0, 0, 2, 2, 2}, {1, 1, 0, 2, 2, 2}}),
                     {{FaceClass::OnSame, 4}, {FaceClass::Inside, 4}, {FaceClass::Outside, 12}}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = classified_scene(std::move(c.solids));
        std::map<FaceClass, std::size_t> counts;
        for (const FacePiece& piece : s->pieces) {
            auto list = classify_against_operands(piece, s->classifiers, s->model, s->tolerances, BooleanOp::Cut);
            ASSERT_TRUE(list.has_value()) << list.error().to_string();
            // A piece is not classified against its own operand, so with two operands one entry is
            // left, and it names the other one: 1 - 0 = 1 or 1 - 1 = 0.
            ASSERT_EQ(list->size(), 1u);
            EXPECT_EQ(list->front().first, 1 - piece.operand);
            ++counts[list->front().second];
        }
        EXPECT_EQ(counts, c.classes);
    }
}

TEST(ClassifierTest, TooFewDirectionsLeaveTheRayTestAmbiguous) {
    auto s = classified_scene(solids_of({{0, 0, 0, 4, 4, 4}, {1, 1, 1, 1, 1, 1}}), 1);
    for (const FacePiece& piece : s->pieces) {
        // The small cube lies within the block's box, so its pieces cannot be settled by boxes and
        // need the rays. The block's own pieces are passed over.
        if (piece.operand != 1) continue;
        auto list = classify_against_operands(piece, s->classifiers, s->model, s->tolerances, BooleanOp::Fuse);
        ASSERT_FALSE(list.has_value());
        const std::string text = list.error().to_string();
        // rfind with position 0 can match only at the start of the text, so this tests a prefix
        // without depending on the key that follows.
        EXPECT_EQ(text.rfind("classification of Face(FaceKey(", 0), 0u) << text;
        EXPECT_NE(text.find(" is ambiguous after 1 directions"), std::string::npos) << text;
    }
}

TEST(ClassifierTest, AnOperandWithoutFacesHasEveryProbeOutside) {
    auto s = classified_scene(solids_of({{0, 0, 0, 4, 4, 4}, {1, 1, 1, 1, 1, 1}}));
    // A default SplitPlan lists no faces. Building a classifier from it has to succeed and leave
    // the bounds empty, rather than fail or make up a box.
    auto empty = build_operand_classifier(s->model, SplitPlan{}, s->tolerances, s->settings);
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->bounds.has_value());
    auto probe = face_interior_probe(s->model, s->pieces.front().piece, s->tolerances.parametric,
                                     s->tolerances.probe_clearance);
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(classify_probe(*probe, s->pieces.front().piece, *empty), FaceClass::Outside);
}

// A slab thinner than the probe clearance: its side faces have no probe.
// Against an operand whose box they miss they are still outside, for no
// probe is needed there; against one that encloses them the probe fails.
TEST(ClassifierTest, SliversFailOnlyWhereAProbeIsNeeded) {
    // The slab is 1 by 1 by 5e-8, so its four sides are slivers while its top and bottom have room
    // for a probe. The second block starts at 5 on each axis, well away from the slab.
    auto s = classified_scene(solids_of({{0, 0, 0, 1, 1, 5e-8}, {5, 5, 5, 1, 1, 1}}));
    BuiltSolid around = testing::block({-1, -1, -1}, 3, 3, 3);
    const Solid solid{&around.model, around.solid};
    // The enclosing block spans -1 to 2 and is added after the arrangement, so it neither cuts the
    // slab nor appears in the scene's pieces. The transaction left open by classified_scene takes
    // the copy.
    copy_solid_into(s->model, solid, around.model.solids().get(around.solid)->outer_shell);
    SolidKey copied = SolidKey::null();
    // The new solid is recognised as the one that is neither of the two operands noted in refs.
    for (const auto& [key, _] : s->model.solids())
        if (key != *s->refs[0].entity.get_if<SolidKey>() && key != *s->refs[1].entity.get_if<SolidKey>()) copied = key;
    const BooleanOperand enclosing = *build_boolean_operand(s->model, EntityKey(copied));
    auto extra = build_operand_classifier(s->model, build_split_plan(enclosing, {}, {}), s->tolerances, s->settings);
    ASSERT_TRUE(extra.has_value());

    std::size_t slivers = 0;
    for (const FacePiece& piece : s->pieces) {
        if (piece.operand != 0) continue;
        auto probe = face_interior_probe(s->model, piece.piece, s->tolerances.parametric, s->tolerances.probe_clearance);
        // Top and bottom do get a probe and are skipped here; what follows is about the faces
        // without one.
        if (probe) continue;
        ++slivers;
        EXPECT_EQ(probe.error().to_string(),
                  "Face(" + piece.piece.describe() + ") has no interior probe with sufficient clearance");
        auto far = classify_against_operands(piece, s->classifiers, s->model, s->tolerances, BooleanOp::Cut);
        ASSERT_TRUE(far.has_value()) << far.error().to_string();
        EXPECT_EQ(*far, (ClassList{{1, FaceClass::Outside}}));
        // The enclosing classifier is lent to the scene for one call and then taken back, so that
        // the next sliver again starts with two classifiers. Taking it back comes before the
        // assertion, which could leave the test early.
        s->classifiers.push_back(std::move(*extra));
        auto near = classify_against_operands(piece, s->classifiers, s->model, s->tolerances, BooleanOp::Cut);
        extra = std::move(s->classifiers.back());
        s->classifiers.pop_back();
        ASSERT_FALSE(near.has_value());
        EXPECT_EQ(near.error().to_string(), probe.error().to_string());
    }
    // Without this count the loop would also pass if no face had lacked a probe.
    EXPECT_EQ(slivers, 4u);
}

TEST(ClassifierTest, DirectionsSpiralOverTheSphere) {
    const Vector first = fibonacci_direction(0, 1);
    EXPECT_NEAR(first.x, 1.0, 1e-15);
    EXPECT_NEAR(first.z, 0.0, 1e-15);
    for (std::uint64_t n : {2u, 16u}) {
        Vector sum{0, 0, 0};
        for (std::uint64_t k = 0; k < n; ++k) {
            const Vector d = fibonacci_direction(k, n);
            EXPECT_NEAR(d.length(), 1.0, 1e-15);
            // The heights are midpoints of n equal bands between 1 and -1: for n = 2 they are 0.5
            // and -0.5, for n = 16 they run from 0.9375 down to -0.9375.
            EXPECT_NEAR(d.z, 1.0 - (k + 0.5) * 2.0 / n, 1e-15);
            sum = sum + d;
        }
        // The heights of k and n - 1 - k cancel, so the z sum is zero up to rounding. The x and y
        // sums are not checked.
        EXPECT_NEAR(sum.z, 0.0, 1e-12);
    }
}

}  // namespace
}  // namespace tolm
