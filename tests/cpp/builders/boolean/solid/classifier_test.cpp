// Face classification: the classes of every face piece of arranged solids
// (inside, outside, on a face either way), the box rejection that needs no
// probe, probes that cannot keep their clearance, too few ray directions and
// an operand without faces, and the spiral of ray directions; the loop-boxed
// point queries against the full ones, the ray test through a plate with
// many holes against the closed form, and the lists of pieces classed
// against the operands near them with the tree of the operands' bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <map>

#include "builders/boolean/contact_fixtures.h"
#include "builders/boolean/plate_fixture.h"
#include "model/fixtures.h"
#include "tolm/builders/boolean/contacts/tolerances.h"
#include "tolm/builders/boolean/solid/arrangement.h"
#include "tolm/builders/boolean/solid/classifier.h"
#include "tolm/builders/boolean/solid/driver.h"
#include "tolm/builders/boolean/solid/operand_bounds.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"
#include "tolm/model/realization.h"
#include "tolm/modeling/closed_solids.h"

namespace tolm {
namespace {

struct ClassifiedScene {
    Model model;
    std::vector<OperandRef> refs;
    BooleanTolerances tolerances;
    BooleanSettings settings;
    Arrangement arrangement;
    std::vector<OperandClassifier> classifiers;
    std::vector<FacePiece> pieces;
};

// The solids copied into one model, arranged, with a classifier per operand.
std::unique_ptr<ClassifiedScene> classified_scene(std::vector<BuiltSolid> solids, std::uint64_t directions = 16) {
    auto s = std::make_unique<ClassifiedScene>();
    s->model = std::move(solids[0].model);
    s->model.begin_transaction();
    for (std::size_t k = 1; k < solids.size(); ++k) {
        const Solid solid{&solids[k].model, solids[k].solid};
        copy_solid_into(s->model, solid, solids[k].model.solids().get(solids[k].solid)->outer_shell);
    }
    testing::commit_or_throw(s->model);
    std::vector<BooleanOperand> operands;
    std::size_t k = 0;
    for (const auto& [key, _] : s->model.solids()) {
        s->refs.push_back({k == 0 ? OperandId::target() : OperandId::tool(k - 1), EntityKey(key)});
        operands.push_back(*build_boolean_operand(s->model, EntityKey(key)));
        ++k;
    }
    s->settings.directions = directions;
    s->tolerances = *boolean_tolerances_from_operands(s->model, operands, s->settings);
    s->model.begin_transaction();
    auto arranged = arrange_operands(s->model, s->refs, s->settings.with_explicit(s->tolerances), s->tolerances);
    if (!arranged) throw std::runtime_error(arranged.error().diagnostic_text());
    s->arrangement = std::move(*arranged);
    for (std::size_t op = 0; op < s->arrangement.split_plans.size(); ++op) {
        auto c = build_operand_classifier(s->model, s->arrangement.split_plans[op], s->tolerances, s->settings);
        if (!c) throw std::runtime_error(c.error().diagnostic_text());
        s->classifiers.push_back(std::move(*c));
        for (const auto& [source, list] : s->arrangement.split_plans[op].faces)
            for (FaceKey piece : list) s->pieces.push_back({piece, source, op});
    }
    return s;
}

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
    cases.push_back({"offset blocks", solids_of({{0, 0, 0, 2, 2, 2}, {1, 1, 1, 2, 2, 2}}),
                     {{FaceClass::Inside, 6}, {FaceClass::Outside, 12}}});
    cases.push_back({"cubes side by side", solids_of({{0, 0, 0, 1, 1, 1}, {1, 0, 0, 1, 1, 1}}),
                     {{FaceClass::OnOpposite, 2}, {FaceClass::Outside, 10}}});
    cases.push_back({"blocks on one floor", solids_of({{0, 0, 0, 2, 2, 2}, {1, 1, 0, 2, 2, 2}}),
                     {{FaceClass::OnSame, 4}, {FaceClass::Inside, 4}, {FaceClass::Outside, 12}}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = classified_scene(std::move(c.solids));
        std::map<FaceClass, std::size_t> counts;
        for (const FacePiece& piece : s->pieces) {
            auto list = classify_against_operands(piece, s->classifiers, s->model, s->tolerances, BooleanOp::Cut);
            ASSERT_TRUE(list.has_value()) << list.error().to_string();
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
        if (piece.operand != 1) continue;
        auto list = classify_against_operands(piece, s->classifiers, s->model, s->tolerances, BooleanOp::Fuse);
        ASSERT_FALSE(list.has_value());
        const std::string text = list.error().to_string();
        EXPECT_EQ(text.rfind("classification of Face(FaceKey(", 0), 0u) << text;
        EXPECT_NE(text.find(" is ambiguous after 1 directions"), std::string::npos) << text;
    }
}

TEST(ClassifierTest, AnOperandWithoutFacesHasEveryProbeOutside) {
    auto s = classified_scene(solids_of({{0, 0, 0, 4, 4, 4}, {1, 1, 1, 1, 1, 1}}));
    auto empty = build_operand_classifier(s->model, SplitPlan{}, s->tolerances, s->settings);
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->bounds.has_value());
    auto probe = face_interior_probe(s->model, s->pieces.front().piece, s->tolerances.parametric,
                                     s->tolerances.probe_clearance);
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(classify_probe(*probe, s->pieces.front().piece, *empty), FaceClass::Outside);
}

// A plate crossed by a row of blocks, one block far off and one across two
// others: classified against the operands whose bounds meet each piece, a
// piece lists a part of what the full list gives, every operand left out is
// one the piece lies outside, and the selection keeps or drops the piece
// alike, for every operation.
TEST(ClassifierTest, PiecesClassedAgainstTheOperandsNearThemAreSelectedAlike) {
    auto s = classified_scene(solids_of({{0, 0, 0, 6, 1, 0.5},
                                         {0.25, 0.25, -0.5, 0.5, 0.5, 1.5},
                                         {1.25, 0.25, -0.5, 0.5, 0.5, 1.5},
                                         {2.25, 0.25, -0.5, 0.5, 0.5, 1.5},
                                         {3.25, 0.25, -0.5, 0.5, 0.5, 1.5},
                                         {20, 20, 20, 1, 1, 1},
                                         {1.5, 0.4, 0.2, 1.5, 0.2, 0.1}}));
    std::vector<std::optional<PaddedBox>> bounds;
    for (const OperandClassifier& k : s->classifiers) bounds.push_back(k.bounds);
    const OperandBoundsIndex near(bounds);
    std::size_t left_out = 0;
    for (BooleanOp op : {BooleanOp::Fuse, BooleanOp::Cut, BooleanOp::Intersect})
        for (const FacePiece& piece : s->pieces) {
            auto full = classify_against_operands(piece, s->classifiers, s->model, s->tolerances, op);
            auto listed = classify_against_operands(piece, s->classifiers, &near, s->model, s->tolerances, op);
            ASSERT_TRUE(full.has_value()) << full.error().to_string();
            ASSERT_TRUE(listed.has_value()) << listed.error().to_string();
            std::size_t at = 0;
            for (const auto& entry : *full) {
                if (at < listed->size() && (*listed)[at] == entry) {
                    ++at;
                    continue;
                }
                EXPECT_EQ(entry.second, FaceClass::Outside) << "operand " << entry.first;
                ++left_out;
            }
            EXPECT_EQ(at, listed->size()) << "the shorter list holds entries the full one does not";
            const std::size_t count = s->classifiers.size();
            EXPECT_EQ(select_piece(op, piece.operand, count, *listed), select_piece(op, piece.operand, count, *full));
        }
    // The fixture shows the saving: most pieces lie far from most blocks.
    EXPECT_GT(left_out, s->pieces.size());
}

// The tree over the operands' bounds finds what testing every box finds:
// boxes of a grid, some overlapping, some operands of no bounds, queried
// with boxes across several of them, inside one, beyond all and none.
TEST(ClassifierTest, TheOperandsBoundsTreeFindsWhatEveryBoxFinds) {
    std::vector<std::optional<PaddedBox>> bounds;
    for (int k = 0; k < 60; ++k) {
        if (k % 17 == 5) {
            bounds.push_back(std::nullopt);
            continue;
        }
        const double x = k % 10, y = (k / 10) * 1.5, z = (k % 3) * 0.25;
        bounds.push_back(PaddedBox{{x, y, z}, {x + 0.8 + (k % 4) * 0.5, y + 0.8, z + 1}});
    }
    const OperandBoundsIndex index(bounds);
    std::vector<std::optional<PaddedBox>> queries = {std::nullopt};
    for (double x : {-5.0, 0.0, 2.9, 4.5, 9.5})
        for (double y : {-3.0, 0.5, 4.0, 8.2})
            for (double size : {0.01, 1.0, 6.0}) queries.push_back(PaddedBox{{x, y, 0.3}, {x + size, y + size, 0.4}});
    queries.push_back(PaddedBox{{100, 100, 100}, {101, 101, 101}});
    std::vector<std::uint64_t> found;
    for (const auto& query : queries) {
        std::vector<std::uint64_t> expected;
        for (std::uint64_t j = 0; j < bounds.size(); ++j)
            if (!query || !bounds[j] || query->meets(*bounds[j])) expected.push_back(j);
        index.meeting(query, found);
        EXPECT_EQ(found, expected);
    }
}

// A slab thinner than the probe clearance: its side faces have no probe.
// Against an operand whose box they miss they are still outside, for no
// probe is needed there; against one that encloses them the points of their
// own edges, which that operand did not cut, put them inside it.
TEST(ClassifierTest, SliversWithoutAProbeTakeTheSideOfTheirOwnEdges) {
    auto s = classified_scene(solids_of({{0, 0, 0, 1, 1, 5e-8}, {5, 5, 5, 1, 1, 1}}));
    BuiltSolid around = testing::block({-1, -1, -1}, 3, 3, 3);
    const Solid solid{&around.model, around.solid};
    copy_solid_into(s->model, solid, around.model.solids().get(around.solid)->outer_shell);
    SolidKey copied = SolidKey::null();
    for (const auto& [key, _] : s->model.solids())
        if (key != *s->refs[0].entity.get_if<SolidKey>() && key != *s->refs[1].entity.get_if<SolidKey>()) copied = key;
    const BooleanOperand enclosing = *build_boolean_operand(s->model, EntityKey(copied));
    auto extra = build_operand_classifier(s->model, build_split_plan(enclosing, {}, {}), s->tolerances, s->settings);
    ASSERT_TRUE(extra.has_value());

    std::size_t slivers = 0;
    for (const FacePiece& piece : s->pieces) {
        if (piece.operand != 0) continue;
        auto probe = face_interior_probe(s->model, piece.piece, s->tolerances.parametric, s->tolerances.probe_clearance);
        if (probe) continue;
        ++slivers;
        EXPECT_EQ(probe.error().to_string(),
                  "Face(" + piece.piece.describe() + ") has no interior probe with sufficient clearance");
        auto far = classify_against_operands(piece, s->classifiers, s->model, s->tolerances, BooleanOp::Cut);
        ASSERT_TRUE(far.has_value()) << far.error().to_string();
        EXPECT_EQ(*far, (ClassList{{1, FaceClass::Outside}}));
        s->classifiers.push_back(std::move(*extra));
        auto near = classify_against_operands(piece, s->classifiers, s->model, s->tolerances, BooleanOp::Cut);
        extra = std::move(s->classifiers.back());
        s->classifiers.pop_back();
        ASSERT_TRUE(near.has_value()) << near.error().to_string();
        EXPECT_EQ(*near, (ClassList{{1, FaceClass::Outside}, {2, FaceClass::Inside}}));
    }
    EXPECT_EQ(slivers, 4u);
}

// A cap of a sphere some 2e-3 of a radian across, cut off by a block's face,
// away from the sphere's poles and seam: the probe clearance, a length, was
// once measured against the cap's (u, v) distances, which are radians, so the
// cap of a sphere 1e4 across found no probe that its unit copy found.
TEST(ClassifierTest, AThinCapOfASphereFindsAProbeAtEveryScale) {
    for (double s : {1.0, 1e4}) {
        SCOPED_TRACE(s);
        std::vector<BuiltSolid> solids;
        solids.push_back(*sphere_in_new_model(Frame::new_({0, 0, 0}, {0, 1, 0}, {0, 0, 1}), s));
        solids.push_back(testing::block({-2 * s, -2 * s, s * (1 - 5e-7)}, 4 * s, 4 * s, s));
        auto scene = classified_scene(std::move(solids));
        std::size_t probed = 0;
        for (const FacePiece& piece : scene->pieces) {
            if (piece.operand != 0) continue;
            auto probe = face_interior_probe(scene->model, piece.piece, scene->tolerances.parametric,
                                             scene->tolerances.probe_clearance);
            EXPECT_TRUE(probe.has_value()) << probe.error().to_string();
            ++probed;
        }
        EXPECT_EQ(probed, 2u);
    }
}

// Solids that touch at one point only: the first probe of a face lands on
// the touching point (the middle of a sphere's parameter domain, the centre
// of a block's face under a sphere's pole), on the other operand's boundary.
// Its class there, on a face, says nothing of the rest of the piece, which
// once classed a whole sphere as lying on the other one; every piece is
// outside the other solid. At three scales.
TEST(ClassifierTest, AProbeOnTheTouchingPointDoesNotClassTheFace) {
    struct Case {
        const char* name;
        std::function<std::vector<BuiltSolid>(double)> solids;
    };
    const std::vector<Case> cases = {
        {"spheres touching at a point",
         [](double k) {
             std::vector<BuiltSolid> s;
             s.push_back(testing::sphere({0, 0, 0}, k));
             s.push_back(testing::sphere({1.6 * k, 0, 0}, 0.6 * k));
             return s;
         }},
        {"a sphere on a block's face",
         [](double k) {
             std::vector<BuiltSolid> s;
             s.push_back(testing::block({0, 0, 0}, 2 * k, 2 * k, 2 * k));
             s.push_back(testing::sphere({k, k, 3 * k}, k));
             return s;
         }},
    };
    for (const Case& c : cases)
        for (double k : {1e-3, 1.0, 1e4}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(k));
            auto s = classified_scene(c.solids(k));
            std::size_t touching = 0;
            for (const FacePiece& piece : s->pieces) {
                const std::uint64_t other = 1 - piece.operand;
                auto probe = face_interior_probe(s->model, piece.piece, s->tolerances.parametric,
                                                 s->tolerances.probe_clearance);
                ASSERT_TRUE(probe.has_value()) << probe.error().to_string();
                auto first = classify_probe(*probe, piece.piece, s->classifiers[other]);
                if (first && (*first == FaceClass::OnSame || *first == FaceClass::OnOpposite)) ++touching;
                for (BooleanOp op : {BooleanOp::Fuse, BooleanOp::Cut, BooleanOp::Intersect}) {
                    auto list = classify_against_operands(piece, s->classifiers, s->model, s->tolerances, op);
                    ASSERT_TRUE(list.has_value()) << list.error().to_string();
                    EXPECT_EQ(*list, (ClassList{{other, FaceClass::Outside}}));
                }
            }
            // The fixture shows the fault: one face's first probe lies on the other solid.
            EXPECT_EQ(touching, 1u);
        }
}

// Points over and around a polygon: a grid over its domain grown by a
// tenth, every polyline point, the middle of every segment, each moved by
// ±offset along both axes, a NaN and points far off the domain.
std::vector<Point2> points_around(const DomainPolygon& polygon, double offset) {
    std::vector<Point2> points;
    const Point2 lo = polygon.domain.min, hi = polygon.domain.max;
    const Vector2 pad = (hi - lo) * 0.1;
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 40; ++j)
            points.push_back({lo.x - pad.x + (hi.x - lo.x + 2 * pad.x) * i / 40,
                              lo.y - pad.y + (hi.y - lo.y + 2 * pad.y) * j / 40});
    for (const auto& polyline : polygon.polylines)
        for (std::size_t k = 0; k < polyline.size(); ++k) {
            const Point2 a = polyline[k], b = polyline[(k + 1) % polyline.size()];
            for (const Point2 c : {a, Point2{(a.x + b.x) / 2, (a.y + b.y) / 2}})
                for (const Vector2 m : {Vector2{0, 0}, Vector2{offset, 0}, Vector2{-offset, 0}, Vector2{0, offset},
                                        Vector2{0, -offset}})
                    points.push_back(c + m);
        }
    points.push_back({NAN, 0.5});
    // Far off the domain, where a periodic face copies the point by many
    // periods, or by more than can be counted.
    const Point2 mid{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2};
    for (const double k : {-40.3, -7.5, 7.5, 40.3}) {
        points.push_back({mid.x + k * (hi.x - lo.x + 1), mid.y});
        points.push_back({mid.x, mid.y + k * (hi.y - lo.y + 1)});
    }
    points.push_back({1e300, mid.y});
    points.push_back({mid.x, -1e300});
    return points;
}

// The boxed queries must answer as the full ones on every face: holes in a
// plane (lines, circles), periodic walls, a sphere's caps and bands.
TEST(ClassifierTest, LoopBoxedQueriesAnswerAsTheFullOnes) {
    std::vector<std::vector<BuiltSolid>> scenes;
    {
        std::vector<BuiltSolid> pins;
        pins.push_back(testing::block({0, 0, 0}, 5, 1, 1));
        for (int k = 0; k < 5; ++k) pins.push_back(testing::cylinder({k + 0.5, 0.5, -1}, {0, 0, 1}, 0.2, 3));
        scenes.push_back(std::move(pins));
    }
    {
        // Twelve holes a face: enough loops for the tree of boxes.
        std::vector<BuiltSolid> pins;
        pins.push_back(testing::block({0, 0, 0}, 4, 3, 1));
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j) pins.push_back(testing::cylinder({i + 0.5, j + 0.5, -1}, {0, 0, 1}, 0.25, 3));
        scenes.push_back(std::move(pins));
    }
    {
        std::vector<BuiltSolid> mixed;
        mixed.push_back(testing::block({0, 0, 0}, 2, 2, 2));
        mixed.push_back(testing::sphere({1.4, 1.3, 2.25}, 0.5));
        mixed.push_back(testing::cylinder({0.4, 0.4, -1}, {0.1, 0.1, 1}, 0.3, 4));
        scenes.push_back(std::move(mixed));
    }
    std::size_t bounded = 0, many_loops = 0, trees = 0, compared = 0;
    for (auto& solids : scenes) {
        auto s = classified_scene(std::move(solids));
        for (const OperandClassifier& k : s->classifiers)
            for (const FaceClassifier& f : k.faces) {
                SCOPED_TRACE(f.face.describe());
                ASSERT_EQ(f.loop_boxes.size(), f.polygon.polylines.size());
                for (const LoopBox& b : f.loop_boxes) bounded += b.bounded;
                if (f.polygon.polylines.size() > 3) ++many_loops;
                if (f.loop_tree) ++trees;
                // Every face with a bounded loop gets its tree here, whatever
                // its loop count.
                const std::optional<LoopBoxTree> tree = LoopBoxTree::of(f.loop_boxes, 1);
                const double t = f.polygon.tolerance, r = f.polygon.requested_tolerance;
                for (const Point2 p : points_around(f.polygon, 2 * std::max(t, r))) {
                    SCOPED_TRACE(::testing::Message() << p.x << ", " << p.y);
                    const double d = uv_boundary_distance(f.polygon, p);
                    for (double band : {0.0, r, t, 3 * t, 0.1}) {
                        EXPECT_EQ(boundary_farther_than(f.polygon, f.loop_boxes, p, band), d > band) << band;
                        EXPECT_EQ(boundary_farther_than(f.polygon, f.loop_boxes, tree, p, band), d > band) << band;
                    }
                    const bool inside = classify_uv_point(f.polygon, p).is<UvPointClass::Inside>();
                    EXPECT_EQ(inside_polygon(f.polygon, f.loop_boxes, p), inside);
                    EXPECT_EQ(inside_polygon(f.polygon, f.loop_boxes, tree, p), inside);
                    ++compared;
                }
            }
    }
    // The plate's top and bottom pieces hold five holes each, and the boxes
    // were used, not left unbounded.
    EXPECT_GE(many_loops, 4u);
    // The twelve-hole faces build their trees.
    EXPECT_GE(trees, 2u);
    EXPECT_GT(bounded, 40u);
    EXPECT_GT(compared, 10000u);
}

// Probes through a plate with round holes, against the plate itself: rays
// that cross many hole walls and both holed faces, each counted or passed
// over by its box, give the closed form's answer.
TEST(ClassifierTest, ProbesThroughAHoledPlateMatchTheClosedForm) {
    std::vector<BuiltSolid> solids;
    solids.push_back(testing::block({0, 0, 0}, 4, 3, 1));
    std::vector<Point2> axes;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            axes.push_back({i + 0.5, j + 0.5});
            solids.push_back(testing::cylinder({i + 0.5, j + 0.5, -1}, {0, 0, 1}, 0.25, 3));
        }
    Model model = std::move(solids[0].model);
    std::vector<SolidKey> tools;
    model.begin_transaction();
    for (std::size_t k = 1; k < solids.size(); ++k) {
        const Solid solid{&solids[k].model, solids[k].solid};
        const Dart dart = copy_solid_into(model, solid, solids[k].model.solids().get(solids[k].solid)->outer_shell);
        tools.push_back(*model.solid_key_at_dart(dart));
    }
    testing::commit_or_throw(model);
    auto cut = boolean_solids(model, solids[0].solid, tools, BooleanOp::Cut, BooleanSettings{});
    ASSERT_TRUE(cut.has_value()) << cut.error().to_string();

    const BooleanOperand operand = *build_boolean_operand(model, EntityKey(cut->solid));
    BooleanSettings settings;
    const std::vector<BooleanOperand> operands{operand};
    const BooleanTolerances tolerances = *boolean_tolerances_from_operands(model, operands, settings);
    auto classifier = build_operand_classifier(model, build_split_plan(operand, {}, {}), tolerances, settings);
    ASSERT_TRUE(classifier.has_value());
    ASSERT_EQ(classifier->faces.size(), 6u + 12u);
    // The realisations the classifier left for the probes' normals are the
    // ones each face lays out itself.
    for (FaceKey f : operand.faces) {
        SCOPED_TRACE(f.describe());
        const auto kept = model.realizations().find(RealizationKey{model.revision(), f, false});
        ASSERT_NE(kept, nullptr);
        auto domain = UnwrappedFaceDomain::of_face(Face{&model, f, false});
        ASSERT_TRUE(domain.has_value());
        const FaceRealization fresh = FaceRealization::of(*std::move(domain));
        EXPECT_EQ(kept->domain, fresh.domain);
        EXPECT_EQ(kept->area, fresh.area);
        EXPECT_EQ(kept->turn_area, fresh.turn_area);
    }

    std::size_t inside = 0, outside = 0;
    for (double z : {-0.3, 0.2, 0.5, 0.85, 1.4})
        for (double x = -0.33; x < 4.4; x += 0.17)
            for (double y = -0.29; y < 3.4; y += 0.19) {
                double clearance = std::min({std::abs(z), std::abs(z - 1), std::abs(x), std::abs(x - 4),
                                             std::abs(y), std::abs(y - 3)});
                bool in = z > 0 && z < 1 && x > 0 && x < 4 && y > 0 && y < 3;
                for (const Point2& a : axes) {
                    const double r = std::hypot(x - a.x, y - a.y);
                    clearance = std::min(clearance, std::abs(r - 0.25));
                    if (r < 0.25) in = false;
                }
                if (clearance < 0.02) continue;
                SCOPED_TRACE(::testing::Message() << x << ", " << y << ", " << z);
                const FaceProbe probe{{x, y, z}, {0, 0, 1}};
                auto c = classify_probe(probe, FaceKey::null(), *classifier);
                ASSERT_TRUE(c.has_value()) << c.error().to_string();
                EXPECT_EQ(*c, in ? FaceClass::Inside : FaceClass::Outside);
                ++(in ? inside : outside);
            }
    EXPECT_GT(inside, 300u);
    EXPECT_GT(outside, 1000u);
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
            EXPECT_NEAR(d.z, 1.0 - (k + 0.5) * 2.0 / n, 1e-15);
            sum = sum + d;
        }
        EXPECT_NEAR(sum.z, 0.0, 1e-12);
    }
}

}  // namespace
}  // namespace tolm
