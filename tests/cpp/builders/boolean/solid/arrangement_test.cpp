// The arrangement of operand pairs: which pairs are processed, the split
// plans, span edges and operand keys kept across pairs, when a pair hangs on
// the order of an operand's lists, a pair's failure named by its two
// operands, and the graph checks between intersection and imprint.
#include <gtest/gtest.h>

#include "builders/boolean/contact_fixtures.h"
#include "model/fixtures.h"
#include "shape_check.h"
#include "tolm/builders/boolean/contacts/tolerances.h"
#include "tolm/builders/boolean/solid/arrangement.h"
#include "tolm/builders/boolean/solid/imprint_intersection.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

// Solids copied into one model, as OperandRefs in the given order.
struct ArrangedScene {
    // Holds all the operands of a scene; the keys in refs, in the split plans and in the span
    // edges are looked up in this one model.
    Model model;
    std::vector<OperandRef> refs;
    // Kept apart from pair_settings so that a test can compare it with the tolerances in the
    // report, or spoil the pair settings without touching it.
    BooleanTolerances tolerances;
    BooleanSettings pair_settings;

    // Leaves the transaction open, on success and on failure alike. A test that goes on to check
    // the finished model has to commit it itself.
    std::expected<Arrangement, BooleanError> arrange() {
        model.begin_transaction();
        return arrange_operands(model, refs, pair_settings, tolerances);
    }
};

// The list must not be empty: the first solid gives up its model, and the others are copied into
// it. The scene comes back committed, with no transaction open, so that arrange() can begin its
// own.
ArrangedScene arranged_scene_of(std::vector<BuiltSolid> solids) {
    ArrangedScene s{std::move(solids[0].model), {}, {}, {}};
    std::vector<SolidKey> keys{solids[0].solid};
    s.model.begin_transaction();
    for (std::size_t k = 1; k < solids.size(); ++k) {
        const Solid solid{&solids[k].model, solids[k].solid};
        copy_solid_into(s.model, solid, solids[k].model.solids().get(solids[k].solid)->outer_shell);
    }
    testing::commit_or_throw(s.model);
    // The keys are read again from the model's solid table, so operand numbers follow the order of
    // that table. Tests that name a tool by its number count on this being the order of the list
    // passed in.
    keys.clear();
    for (const auto& [key, _] : s.model.solids()) keys.push_back(key);
    std::vector<BooleanOperand> operands;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        // Position 0 is the target and position k is tool k - 1, so the third solid of a list is
        // tools[1], although its split plan stands at index 2.
        s.refs.push_back({k == 0 ? OperandId::target() : OperandId::tool(k - 1), EntityKey(keys[k])});
        operands.push_back(*build_boolean_operand(s.model, EntityKey(keys[k])));
    }
    // Taken over all the operands together, not pair by pair, and unwrapped unchecked, so a scene
    // must be made of solids that yield tolerances.
    s.tolerances = *boolean_tolerances_from_operands(s.model, operands, BooleanSettings{});
    s.pair_settings = BooleanSettings{}.with_explicit(s.tolerances);
    return s;
}

// The key must be live, because the edge record is dereferenced unchecked; expect_chains asserts
// this for the whole list before it asks for any points.
std::vector<Point> edge_end_points(const Model& model, EdgeKey e) {
    std::vector<Point> out;
    for (const Vertex& v : Edge::vertices(model, model.edges().get(e)->dart))
        out.push_back(model.vertices().get(v.key)->point);
    return out;
}

// Each edge list runs as a chain: consecutive edges share an end.
void expect_chains(const Model& model, const Arrangement& a) {
    // Checks both sides of every record. An ASSERT failing here ends this helper but not the test
    // that called it.
    for (const SpanEdges& record : a.span_edges)
        for (const std::vector<EdgeKey>* side : {&record.first_side, &record.second_side}) {
            EXPECT_FALSE(side->empty()) << "span " << record.span;
            for (EdgeKey e : *side) ASSERT_NE(model.edges().get(e), nullptr);
            // Written as k + 1 < size() because size() - 1 would wrap round on an empty side,
            // which the check above reports without stopping. A side of one edge passes with
            // nothing to compare.
            for (std::size_t k = 0; k + 1 < side->size(); ++k) {
                bool meet = false;
                // Every end of one edge is tried against every end of the next, since the edges of
                // a chain may run in either direction. The bound is on the squared distance: 1e-18
                // means ends within 1e-9, the same at every scale.
                for (const Point& p : edge_end_points(model, (*side)[k]))
                    for (const Point& q : edge_end_points(model, (*side)[k + 1])) meet = meet || p.distance_squared_to(q) < 1e-18;
                EXPECT_TRUE(meet) << "span " << record.span << " edge " << k;
            }
        }
}

// True when each listed edge and face maps to exactly itself. An entry with an empty list, with
// several pieces or with one other key makes it false; a plan with no entries passes.
bool is_identity(const SplitPlan& plan) {
    for (const auto& [e, list] : plan.edges)
        if (list != std::vector<EdgeKey>{e}) return false;
    for (const auto& [f, list] : plan.faces)
        if (list != std::vector<FaceKey>{f}) return false;
    return true;
}

// One operand forms no pair at all, and the two blocks span 0 to 1 and 3 to 4 in x, a gap of 2. In
// both cases the arrangement must succeed and leave no trace: identity plans, no span edges,
// default statistics and the same entity keys as before.
TEST(ArrangementTest, PairsWhoseBoxesCannotMeetAreSkipped) {
    struct Case {
        const char* name;
        std::vector<BuiltSolid> solids;
    };
    std::vector<Case> cases;
    {
        std::vector<BuiltSolid> one;
        one.push_back(testing::block({0, 0, 0}, 1, 1, 1));
        cases.push_back({"one operand", std::move(one)});
    }
    {
        std::vector<BuiltSolid> apart;
        apart.push_back(testing::block({0, 0, 0}, 1, 1, 1));
        apart.push_back(testing::block({3, 0, 0}, 1, 1, 1));
        cases.push_back({"blocks apart", std::move(apart)});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before the solids are moved into the scene, after which the case's vector can no
        // longer be counted on for its size.
        const std::size_t n = c.solids.size();
        ArrangedScene s = arranged_scene_of(std::move(c.solids));
        // Taken before the arrangement, so that the comparison at the end shows an entity added or
        // removed even if no plan mentions it.
        const auto keys = s.model.entity_keys();
        auto a = s.arrange();
        ASSERT_TRUE(a.has_value()) << a.error().diagnostic_text();
        ASSERT_EQ(a->split_plans.size(), n);
        for (const SplitPlan& plan : a->split_plans) EXPECT_TRUE(is_identity(plan));
        EXPECT_TRUE(a->span_edges.empty());
        EXPECT_EQ(a->report.statistics, PairStatistics{});
        EXPECT_EQ(a->report.tolerances, s.tolerances);
        EXPECT_EQ(s.model.entity_keys(), keys);
    }
}

// The blocks fill 0 to 2 and 1 to 3 on each axis and share the cube from 1 to 2. The target's
// faces at 2 cross the tool's faces at 1 on the other two axes: x = 2 meets y = 1 and z = 1, and
// so on, which gives 3 * 2 = 6 spans.
TEST(ArrangementTest, OverlappingBlocksAreCutAlongTheirSpans) {
    std::vector<BuiltSolid> solids;
    solids.push_back(testing::block({0, 0, 0}, 2, 2, 2));
    solids.push_back(testing::block({1, 1, 1}, 2, 2, 2));
    ArrangedScene s = arranged_scene_of(std::move(solids));
    auto a = s.arrange();
    ASSERT_TRUE(a.has_value()) << a.error().diagnostic_text();
    ASSERT_EQ(a->span_edges.size(), 6u);
    // The records come in span order, one for each span, and all belong to the single pair of
    // target and first tool.
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(a->span_edges[k].span, k);
        EXPECT_EQ(a->span_edges[k].first_operand, OperandId::target());
        EXPECT_EQ(a->span_edges[k].second_operand, OperandId::tool(0));
    }
    expect_chains(s.model, *a);
    std::size_t pieces = 0;
    for (const SplitPlan& plan : a->split_plans)
        for (const auto& [f, list] : plan.faces) {
            EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), PackedKeyOrder{}));
            pieces += list.size();
        }
    // Three faces of each block are cut in two, a square and the L around it, and three stay
    // whole. That makes 3 * 2 + 3 = 9 pieces a block and 18 for both.
    EXPECT_EQ(pieces, 18u);
    // Of the 6 * 6 = 36 face pairs, the boxes of just these six meet; the target's face x = 2, for
    // instance, reaches the tool's y = 1 and z = 1 but none of its other four faces.
    EXPECT_EQ(a->report.statistics.face_pairs_tested, 6u);
    // Closes the transaction that arrange() opened; the shape check then runs on the committed
    // model.
    ASSERT_TRUE(s.model.commit().has_value());
    EXPECT_TRUE(testing::check_shape(s.model));
}

// The cuts carry the model's dart index through each imprint rather than
// dropping it; whatever index the arrangement leaves must answer every lookup
// as one built afresh from the cut model, and the blocks' cuts, which the patches follow
// throughout, must leave one.
TEST(ArrangementTest, AKeptDartIndexIsWhatABuildGives) {
    struct Case {
        const char* name;
        // Whether an index must still be there after the cuts. Without this flag a dropped index
        // would pass unnoticed, as the lookups are compared only when one is built.
        bool kept;
        // Solids are built anew for each scale, since a scene takes their models over. The lambdas
        // capture nothing and so convert to a plain function pointer.
        std::vector<BuiltSolid> (*solids)(double);
    };
    const Case cases[] = {
        {"overlapping blocks", true,
         [](double s) {
             std::vector<BuiltSolid> out;
             out.push_back(testing::block({0, 0, 0}, 2 * s, 2 * s, 2 * s));
             out.push_back(testing::block({s, s, s}, 2 * s, 2 * s, 2 * s));
             return out;
         }},
        {"block and a crossing block", true,
         [](double s) {
             std::vector<BuiltSolid> out;
             out.push_back(testing::block({0, 0, 0}, 4 * s, 4 * s, s));
             // At unit scale the bar runs from -1 to 5 in y, past both sides of the plate, and
             // from 0.5 to 1.5 in z, so it cuts a groove through the upper half of the plate.
             out.push_back(testing::block({s, -s, 0.5 * s}, s, 6 * s, s));
             return out;
         }},
        {"plate and two pins", true,
         [](double s) {
             std::vector<BuiltSolid> out;
             out.push_back(testing::block({0, 0, 0}, 3 * s, s, s));
             // The pins stand at x = 0.5 s and 1.5 s and run from z = -s to 2 s, so each goes
             // right through the plate, which fills 0 to s.
             for (int k = 0; k < 2; ++k)
                 out.push_back(testing::cylinder({(k + 0.5) * s, 0.5 * s, -s}, {0, 0, 1}, 0.2 * s, 3 * s));
             return out;
         }},
    };
    for (const Case& c : cases) {
        for (double scale : {1e-3, 1.0, 1e4}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
            ArrangedScene s = arranged_scene_of(c.solids(scale));
            // Called for its effect: the index has to exist before the arrangement, or there would
            // be none to carry through the imprints.
            s.model.dart_index();
            auto a = s.arrange();
            ASSERT_TRUE(a.has_value()) << a.error().diagnostic_text();
            if (c.kept) {
                EXPECT_TRUE(s.model.dart_index_is_built());
            }
            if (s.model.dart_index_is_built()) {
                // Every lookup, against a copy that builds its own index.
                const Model copy = s.model.snapshot();
                const GMap& map = s.model.topology();
                // Dart numbers run up to dart_count(), but the map need not contain every one of
                // them, so those it lacks are skipped before any lookup.
                for (std::size_t i = 0; i < map.dart_count(); ++i) {
                    const Dart d(i);
                    if (!map.contains(d)) continue;
                    SCOPED_TRACE(d.describe());
                    // The cell lookups are asked with the representative dart of the vertex, edge
                    // or face, while the profile, sheet and solid lookups take the dart itself.
                    const Dart v = map.cell_representative(d, Dim::Zero), e = map.cell_representative(d, Dim::One);
                    const Dart f = map.cell_representative(d, Dim::Two);
                    ASSERT_EQ(s.model.vertex_key_of_cell(v), copy.vertex_key_of_cell(v));
                    ASSERT_EQ(s.model.edge_key_of_cell(e), copy.edge_key_of_cell(e));
                    ASSERT_EQ(s.model.face_key_of_cell(f), copy.face_key_of_cell(f));
                    ASSERT_EQ(s.model.profile_key_at_dart(d), copy.profile_key_at_dart(d));
                    ASSERT_EQ(s.model.profile_component_key(d), copy.profile_component_key(d));
                    ASSERT_EQ(s.model.sheet_key_of_dart(d), copy.sheet_key_of_dart(d));
                    ASSERT_EQ(s.model.solid_key_at_dart(d), copy.solid_key_at_dart(d));
                    // The two ranges are copied into vectors so that they compare entry by entry,
                    // order included.
                    const auto kept = s.model.dart_index().defined_at(d), built = copy.dart_index().defined_at(d);
                    ASSERT_EQ(std::vector<EntityKey>(kept.begin(), kept.end()),
                              std::vector<EntityKey>(built.begin(), built.end()));
                }
                // The loop over darts goes from darts to keys; this one goes the other way, from
                // each face key to its cell.
                for (const auto& [key, record] : s.model.faces())
                    ASSERT_EQ(s.model.dart_index().face_cell(key), copy.dart_index().face_cell(key)) << key.describe();
            }
            ASSERT_TRUE(s.model.commit().has_value());
            EXPECT_TRUE(testing::check_shape(s.model));
        }
    }
}

// The middle block lies at x = 10 to 11, clear of both others, so the pair of target and tools[0]
// must be skipped without shifting the number of the next tool: the records name tools[1].
TEST(ArrangementTest, OnlyTheOverlappingPairOfThreeIsProcessed) {
    std::vector<BuiltSolid> solids;
    solids.push_back(testing::block({0, 0, 0}, 2, 2, 2));
    solids.push_back(testing::block({10, 0, 0}, 1, 1, 1));
    solids.push_back(testing::block({1, 1, 1}, 2, 2, 2));
    ArrangedScene s = arranged_scene_of(std::move(solids));
    auto a = s.arrange();
    ASSERT_TRUE(a.has_value()) << a.error().diagnostic_text();
    ASSERT_FALSE(a->span_edges.empty());
    for (const SpanEdges& r : a->span_edges) {
        EXPECT_EQ(r.first_operand, OperandId::target());
        EXPECT_EQ(r.second_operand, OperandId::tool(1));
    }
    // Plans are indexed by operand position, the target first: index 1 is the far block, which
    // stays uncut, and index 2 is the overlapping one.
    EXPECT_TRUE(is_identity(a->split_plans[1]));
    EXPECT_FALSE(is_identity(a->split_plans[2]));
}

// The second pair cuts the target's edge along a span of the first pair: the
// earlier record then lists that edge's pieces, still one chain. The later
// pairs refine only the sides that list a split edge (a Debug build checks
// them against refining every side); a third tool splits the pieces of the
// first pair's spans again, and of the second pair's, at every scale.
TEST(ArrangementTest, EarlierSpanEdgesFollowLaterSplits) {
    for (const double scale : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(scale);
        std::vector<BuiltSolid> solids;
        // At unit scale the first pair leaves a span on the target's face x = 2, at y = 1 from z =
        // 1 to 2. The second tool's bottom z = 1.5 crosses it at (2, 1, 1.5), and the third tool's
        // bottom z = 1.75 cuts the upper piece again.
        solids.push_back(testing::block({0, 0, 0}, 2 * scale, 2 * scale, 2 * scale));
        solids.push_back(testing::block({scale, scale, scale}, 2 * scale, 2 * scale, 2 * scale));
        solids.push_back(testing::block({1.5 * scale, 0.5 * scale, 1.5 * scale}, 2 * scale, 2 * scale, 2 * scale));
        solids.push_back(testing::block({1.25 * scale, 0.25 * scale, 1.75 * scale}, 2 * scale, 2 * scale, 2 * scale));
        ArrangedScene s = arranged_scene_of(std::move(solids));
        auto a = s.arrange();
        ASSERT_TRUE(a.has_value()) << a.error().diagnostic_text();
        expect_chains(s.model, *a);
        // The longest first side is kept separately for the records of tools[0] and of tools[1]. A
        // length of 1 for either would mean that no span of that tool lists the pieces of a later
        // split.
        std::size_t longest_first = 0, longest_second = 0;
        for (const SpanEdges& r : a->span_edges) {
            if (r.second_operand == OperandId::tool(0)) longest_first = std::max(longest_first, r.first_side.size());
            if (r.second_operand == OperandId::tool(1)) longest_second = std::max(longest_second, r.first_side.size());
        }
        EXPECT_GE(longest_first, 2u);
        EXPECT_GE(longest_second, 2u);
        ASSERT_TRUE(s.model.commit().has_value());
        EXPECT_TRUE(testing::check_shape(s.model));
    }
}

// The blocks share the plane x = 1, so their boxes meet with no overlap in volume. Were such a
// pair skipped like boxes that lie apart, the contact along the common face would leave no span
// edges.
TEST(ArrangementTest, BoxesThatOnlyTouchArePaired) {
    std::vector<BuiltSolid> solids;
    solids.push_back(testing::block({0, 0, 0}, 1, 1, 1));
    solids.push_back(testing::block({1, 0, 0}, 1, 1, 1));
    ArrangedScene s = arranged_scene_of(std::move(solids));
    auto a = s.arrange();
    ASSERT_TRUE(a.has_value()) << a.error().diagnostic_text();
    EXPECT_GT(a->report.statistics.face_pairs_tested, 0u);
    EXPECT_FALSE(a->span_edges.empty());
    expect_chains(s.model, *a);
}

// The first tool lies apart from the target and the second overlaps it, so the failure arises in
// the second pair and its text must say tools[1], not tools[0].
TEST(ArrangementTest, APairThatFailsIsNamedByItsOperands) {
    std::vector<BuiltSolid> solids;
    solids.push_back(testing::block({0, 0, 0}, 2, 2, 2));
    solids.push_back(testing::block({5, 0, 0}, 1, 1, 1));
    solids.push_back(testing::block({1, 1, 1}, 2, 2, 2));
    ArrangedScene s = arranged_scene_of(std::move(solids));
    // The NaN goes in after the scene is built, so the operands and their tolerances are sound and
    // the failure comes from intersecting the pair.
    s.pair_settings.intersection.distance_tolerance = std::nan("");
    auto a = s.arrange();
    ASSERT_FALSE(a.has_value());
    const auto* failed = a.error().get_if<BooleanError::ImprintFailed>();
    ASSERT_NE(failed, nullptr);
    // The text carries the pair's own failure after the operands.
    EXPECT_EQ(failed->inner->to_string(), "Boolean intersection computation failed");
    EXPECT_EQ(a.error().to_string(),
              "imprinting the target and tools[1] on each other failed: Boolean intersection computation failed");
}

// Builds a span for the graph checks alone. The curve is the same unit line whatever the events,
// so a span from event 1 back to 0 carries it too; the cases vary the end events, the origin and
// the operands realizing the span.
IntersectionSpan line_span(std::uint64_t start, std::uint64_t end, std::uint8_t origin,
                           std::vector<std::uint8_t> sides) {
    IntersectionSpan s;
    s.curve = TrimmedCurve{Curve(Line{Axis{{0, 0, 0}, {1, 0, 0}}, 1.0}), Interval{0.0, 1.0}};
    s.start = start;
    s.end = end;
    s.origin = origin;
    // One realization for each entry, the entry being the operand's index: {0, 1} puts the span on
    // both operands, {1, 1} twice on the second and never on the first.
    for (std::uint8_t side : sides)
        s.realizations.push_back(SpanRealization::OnEdge{side, 0.0, 1.0, EdgeKey(1, 1)});
    return s;
}

// Takes the keys by value and leaves the caller's list alone. Sorting drops the order but keeps
// duplicates, so a key held twice still shows as a difference.
template <typename K>
std::vector<K> sorted_keys(std::vector<K> keys) {
    std::sort(keys.begin(), keys.end(), PackedKeyOrder{});
    return keys;
}

// An operand kept through the pairs that cut it holds, after each, the keys
// a fresh walk lists: the faces the pair cut it into, the edges it split and
// the cut edges and vertices it gained, and nothing the other operand gained.
TEST(ArrangementTest, KeptOperandsHoldTheKeysOfAFreshWalkAfterEachPair) {
    struct Case {
        const char* name;
        std::vector<BuiltSolid> (*solids)(double);
    };
    const Case cases[] = {
        {"plate and three pins",
         [](double s) {
             std::vector<BuiltSolid> out;
             out.push_back(testing::block({0, 0, 0}, 3 * s, s, s));
             for (int k = 0; k < 3; ++k)
                 out.push_back(testing::cylinder({(k + 0.5) * s, 0.5 * s, -s}, {0, 0, 1}, 0.2 * s, 3 * s));
             return out;
         }},
        {"block with blocks over a corner and across a side",
         [](double s) {
             std::vector<BuiltSolid> out;
             out.push_back(testing::block({0, 0, 0}, 2 * s, 2 * s, 2 * s));
             out.push_back(testing::block({s, s, s}, 2 * s, 2 * s, 2 * s));
             // At unit scale this block runs from -0.5 to 0.5 in x, through the target's side x =
             // 0, and stays clear of the corner block, which begins at x = 1. The tools therefore
             // cut the target but not each other.
             out.push_back(testing::block({-0.5 * s, 0.5 * s, 0.25 * s}, s, s, s));
             return out;
         }},
    };
    for (const Case& c : cases) {
        for (double scale : {1e-3, 1.0, 1e4}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
            ArrangedScene s = arranged_scene_of(c.solids(scale));
            // Has to stay open over all the pairs: update() works from the transaction's events,
            // as the last check of the loop shows.
            s.model.begin_transaction();
            std::vector<KeptOperand> kept;
            for (const OperandRef& ref : s.refs)
                kept.emplace_back(s.model, *build_boolean_operand(s.model, ref.entity));
            for (std::size_t k = 1; k < s.refs.size(); ++k) {
                SCOPED_TRACE("tool " + std::to_string(k));
                const EntityKey target = s.refs[0].entity, tool = s.refs[k].entity;
                // The pair itself runs on fresh walks, so an error in the kept lists cannot carry
                // over into the cuts they are then compared with.
                auto pair = intersect_operand_pair(s.model, target, tool, *build_boolean_operand(s.model, target),
                                                   *build_boolean_operand(s.model, tool), s.pair_settings);
                ASSERT_TRUE(pair.has_value()) << pair.error().diagnostic_text();
                ASSERT_FALSE(pair->graph.spans.empty());
                // The order for each pair is: mark both operands stale, imprint, hand each its own
                // plan, then update. The first plan goes to the target because it was passed first
                // to the intersection.
                kept[0].mark_stale();
                kept[k].mark_stale();
                auto outcome = imprint_intersection_changes(s.model, std::move(*pair));
                ASSERT_TRUE(outcome.has_value()) << outcome.error().diagnostic_text();
                kept[0].cut_into(outcome->first_plan);
                kept[k].cut_into(outcome->second_plan);
                for (std::size_t side : {std::size_t{0}, k}) {
                    ASSERT_TRUE(kept[side].update(s.model));
                    EXPECT_FALSE(kept[side].stale());
                    // An updated operand has the right keys but no longer claims the order of a
                    // walk, which is why the lists are sorted before they are compared.
                    EXPECT_FALSE(kept[side].walk_ordered());
                    const BooleanOperand walked = *build_boolean_operand(s.model, s.refs[side].entity);
                    const BooleanOperand held = kept[side].operand();
                    EXPECT_EQ(sorted_keys(held.faces), sorted_keys(walked.faces)) << "operand " << side;
                    EXPECT_EQ(sorted_keys(held.edges), sorted_keys(walked.edges)) << "operand " << side;
                    EXPECT_EQ(sorted_keys(held.vertices), sorted_keys(walked.vertices)) << "operand " << side;
                }
            }
            ASSERT_TRUE(s.model.commit().has_value());
            EXPECT_TRUE(testing::check_shape(s.model));
            // Without the transaction its events are gone: the operand must
            // be walked again.
            kept[0].mark_stale();
            EXPECT_FALSE(kept[0].update(s.model));
        }
    }
}

// The vertex and edge pairs run in list order: two blocks meeting along a
// face meet at vertices and along edges, and the pair's graph numbers its
// events in the order those were found. Lists in another order than the
// walk's give another graph, so a pair on kept lists that found two such
// contacts on different entities must run again on the walked lists.
TEST(ArrangementTest, APairOnListsOutOfWalkOrderHangsOnTheirOrder) {
    std::vector<BuiltSolid> solids;
    solids.push_back(testing::block({0, 0, 0}, 1, 1, 1));
    solids.push_back(testing::block({1, 0, 0}, 1, 1, 1));
    ArrangedScene s = arranged_scene_of(std::move(solids));
    const BooleanOperand a = *build_boolean_operand(s.model, s.refs[0].entity);
    const BooleanOperand b = *build_boolean_operand(s.model, s.refs[1].entity);
    // The vertex and edge lists are turned round and the face list is left as walked, so a
    // difference between the graphs comes from those two lists.
    BooleanOperand reversed = a;
    std::reverse(reversed.vertices.begin(), reversed.vertices.end());
    std::reverse(reversed.edges.begin(), reversed.edges.end());
    PairWork walked_work, reversed_work;
    auto walked = intersect_operand_pair(s.model, s.refs[0].entity, s.refs[1].entity, a, b, s.pair_settings,
                                         &walked_work);
    auto out_of_order = intersect_operand_pair(s.model, s.refs[0].entity, s.refs[1].entity, reversed, b,
                                               s.pair_settings, &reversed_work);
    ASSERT_TRUE(walked.has_value() && out_of_order.has_value());
    // Both runs must find the same number of events; they are then compared by point at each
    // index, and one index with different points is enough to show that the numbering changed.
    ASSERT_EQ(walked->graph.events.size(), out_of_order->graph.events.size());
    bool same_order = true;
    for (std::size_t k = 0; k < walked->graph.events.size(); ++k)
        same_order = same_order && walked->graph.events[k].point == out_of_order->graph.events[k].point;
    EXPECT_FALSE(same_order);
    EXPECT_FALSE(walked_work.listed_order_finds.empty());
    // The same finds are judged twice: with the first operand out of walk order they leave the
    // order open, and with both in walk order they do not.
    EXPECT_TRUE(hangs_on_list_order(walked_work.listed_order_finds, false, true));
    EXPECT_FALSE(hangs_on_list_order(walked_work.listed_order_finds, true, true));

    // Which finds leave the order open, by the kinds found and the operands
    // whose lists are out of walk order.
    const VertexKey v1(1, 1), v2(2, 1), w1(11, 1), w2(12, 1);
    const EdgeKey e1(1, 1), e2(2, 1), e3(7, 1);
    struct Case {
        const char* name;
        std::vector<ContactKind> finds;
        bool first_ordered, second_ordered, hangs;
    };
    const Case cases[] = {
        {"nothing found", {}, false, false, false},
        {"one find", {ContactKind::VertexVertex{v1, w1}}, false, false, false},
        {"two of a kind on two first vertices", {ContactKind::VertexVertex{v1, w1}, ContactKind::VertexVertex{v2, w1}},
         false, true, true},
        {"the same, the first in walk order", {ContactKind::VertexVertex{v1, w1}, ContactKind::VertexVertex{v2, w1}},
         true, false, false},
        {"one first vertex against two second ones",
         {ContactKind::VertexVertex{v1, w1}, ContactKind::VertexVertex{v1, w2}}, false, true, false},
        {"the same, the second out of walk order",
         {ContactKind::VertexVertex{v1, w1}, ContactKind::VertexVertex{v1, w2}}, true, false, true},
        {"two kinds run one after the other", {ContactKind::VertexEdge{v1, e1}, ContactKind::EdgeVertex{e2, w1}},
         false, false, false},
        {"edge pairs on two first edges", {ContactKind::EdgeEdge{e1, e3}, ContactKind::EdgeEdge{e2, e3}}, false, true,
         true},
    };
    // An operand out of walk order matters when two finds of one kind lie on different entities of
    // that operand. The finds (v1, w1) and (v2, w1) differ on the first side only, so they hang on
    // the first list's order and not on the second's.
    for (const Case& c : cases)
        EXPECT_EQ(hangs_on_list_order(c.finds, c.first_ordered, c.second_ordered), c.hangs) << c.name;
}

// The model is empty, so the cases rest on the hand-made graphs: a span needs both operands, a
// chain may end only where something accounts for it, and a coincident region needs a boundary.
TEST(ArrangementTest, PairGraphChecks) {
    const Model model;
    BooleanTolerances tol;
    tol.coarse_linear = 1e-6;
    // Event k lies at (k, 0, 0), so the point in an expected text follows from the event's index;
    // the list passed in sets the number of events and the flag of each.
    auto events = [](std::vector<bool> flagged) {
        std::vector<IntersectionEvent> out;
        for (std::size_t k = 0; k < flagged.size(); ++k) out.push_back({{}, {double(k), 0, 0}, flagged[k]});
        return out;
    };
    struct Case {
        const char* name;
        PairGraph graph;
        std::string text;  // empty: passes
    };
    // Openness is a matter of span ends at an event. Spans 0 to 1 and 1 to 0 put two ends on each
    // event, and a closed span puts both of its ends on event 0; a lone span 0 to 1 leaves one end
    // at event 0, which is reported first.
    const Case cases[] = {
        {"a loop of two face curves", {events({false, false}), {line_span(0, 1, 0, {0, 1}), line_span(1, 0, 0, {0, 1})}, {}}, ""},
        {"a closed span", {events({false}), {line_span(0, 0, 0, {0, 1})}, {}}, ""},
        {"one side only", {events({false, false}), {line_span(0, 1, 0, {1, 1})}, {}},
         "intersection span 0 is realized on one operand only"},
        {"an open chain", {events({false, false}), {line_span(0, 1, 0, {0, 1})}, {}},
         "intersection loop is open at event 0 ([0.0, 0.0, 0.0])"},
        {"an open chain ending on flagged events", {events({true, true}), {line_span(0, 1, 0, {0, 1})}, {}}, ""},
        {"an open chain ending on an edge span",
         {events({false, false}), {line_span(0, 1, 0, {0, 1}), line_span(0, 1, 2, {0, 1})}, {}}, ""},
        {"marked face curves are not counted",
         {events({false, false}), {line_span(0, 1, 1, {0, 1})}, {}}, ""},
        {"a region without a boundary",
         {events({}), {}, {CoincidentRegion{{}, FaceKey(2, 1), FaceKey(5, 1), true, {}}}},
         "coincident faces FaceKey(2v1) and FaceKey(5v1) have no bounded overlap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = check_pair_graph(model, c.graph, tol);
        // A pass is turned into the empty string, so one comparison covers both outcomes: an
        // unexpected error shows its text, and a missing one shows as empty.
        EXPECT_EQ(r ? std::string() : r.error().to_string(), c.text);
    }
}

}  // namespace
}  // namespace tolm
