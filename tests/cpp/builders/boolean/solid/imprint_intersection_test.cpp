// Imprinting a pair's intersection on both operands: the edges of every
// canonical span on each side, chained along the span's curve; the faces cut
// and the result sound; a pair that does not meet left as it was; and the
// refusals of a stale operand, a dead edge and a section no piece covers.
#include <gtest/gtest.h>

#include <cmath>

#include "builders/boolean/contact_fixtures.h"
#include "model/fixtures.h"
#include "shape_check.h"
#include "tolm/builders/boolean/solid/imprint_intersection.h"
#include "tolm/model/json/model_json.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

// Two solids in one model, with the keys that name them as operands. Both keys stay null until
// intersect() runs, so a test must call it before reading first_ref or handing the pair to the
// imprint.
struct ImprintPair {
    testing::OperandPair operands;
    EntityKey first_ref{SolidKey::null()};
    EntityKey second_ref{SolidKey::null()};

    // Takes the first two solids in the model's own iteration order as the operands, so the model
    // must hold at least two. The result names entities of operands.model and is only meaningful
    // together with that model.
    PairIntersection intersect() {
        std::vector<SolidKey> solids;
        for (const auto& [k, _] : operands.model.solids()) solids.push_back(k);
        first_ref = EntityKey(solids[0]);
        second_ref = EntityKey(solids[1]);
        auto r = intersect_operand_pair(operands.model, first_ref, second_ref,
                                        *build_boolean_operand(operands.model, first_ref),
                                        *build_boolean_operand(operands.model, second_ref), BooleanSettings{});
        // A throw, because the ASSERT macros return void and cannot be used in a function that
        // returns a value; gtest reports the exception as a failure of the running test.
        if (!r) throw std::runtime_error(r.error().diagnostic_text());
        return std::move(*r);
    }
};

ImprintPair imprint_pair(BuiltSolid a, BuiltSolid b) { return {testing::operand_pair(std::move(a), std::move(b))}; }

// The points of an edge's vertices, read through the edge's dart. A closed edge without a vertex
// gives an empty list, which the chain test uses to recognise a whole ring.
std::vector<Point> end_points(const Model& model, EdgeKey e) {
    std::vector<Point> out;
    for (const Vertex& v : Edge::vertices(model, model.edges().get(e)->dart))
        out.push_back(model.vertices().get(v.key)->point);
    return out;
}

// Compares squared distances, so tol is a plain length and a point exactly tol away still counts.
// An empty list has no point and gives false.
bool has_point(const std::vector<Point>& points, const Point& p, double tol) {
    for (const Point& q : points)
        if (q.distance_squared_to(p) <= tol * tol) return true;
    return false;
}

TEST(ImprintIntersectionTest, EverySpanIsRealisedByAChainOfEdgesOnBothSides) {
    struct Case {
        const char* name;
        ImprintPair pair;
        // Faces of both solids together after the commit. Offset blocks: three faces of each block
        // are cut in two, so 2 × (3 + 6) = 18. Cylinder: the block's top and bottom each gain a
        // disc, 6 + 2 = 8, and the wall falls into three bands beside two caps, 5, so 13.
        std::size_t faces_after;
    };
    std::vector<Case> cases;
    cases.push_back({"offset blocks", imprint_pair(testing::block({0, 0, 0}, 2, 2, 2), testing::block({1, 1, 1}, 2, 2, 2)),
                     18});
    cases.push_back({"cylinder through a block",
                     imprint_pair(testing::block({0, 0, 0}, 2, 2, 2), testing::cylinder({1, 1, -1}, {0, 0, 1}, 0.5, 4)),
                     13});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        PairIntersection pair = c.pair.intersect();
        // The graph and the first operand are copied here because the pair is moved into the
        // imprint below, and the checks afterwards need the state from before it.
        const PairGraph graph = pair.graph;
        const BooleanOperand first = pair.first_entities;
        Model& model = c.pair.operands.model;
        // The imprint edits the model inside a transaction that the caller opens; the commit comes
        // only after the span and plan checks, which therefore read the uncommitted model.
        model.begin_transaction();
        auto r = imprint_intersection(model, std::move(pair));
        ASSERT_TRUE(r.has_value()) << r.error().diagnostic_text();
        // The spans must come back unchanged and in the same order, since span_edges is keyed by a
        // span's index in this list.
        EXPECT_EQ(r->graph.spans, graph.spans);
        EXPECT_EQ(r->first_operand, c.pair.first_ref);
        ASSERT_EQ(r->span_edges.size(), graph.spans.size());
        for (std::size_t s = 0; s < graph.spans.size(); ++s) {
            const IntersectionSpan& span = graph.spans[s];
            const Point start = span.curve.curve.point_at(span.curve.interval.start);
            const Point end = span.curve.curve.point_at(span.curve.interval.end);
            auto it = r->span_edges.find(s);
            ASSERT_NE(it, r->span_edges.end()) << "span " << s;
            for (const std::vector<EdgeKey>* side : {&it->second.first, &it->second.second}) {
                ASSERT_FALSE(side->empty()) << "span " << s;
                // The chain starts at the span's start, ends at its end, each
                // edge meeting the next, and every edge lies on the span.
                // A whole ring cut into a face is one closed edge without a vertex.
                if (span.start == span.end && side->size() == 1 && end_points(model, side->front()).empty()) continue;
                EXPECT_TRUE(has_point(end_points(model, side->front()), start, 1e-9)) << "span " << s;
                EXPECT_TRUE(has_point(end_points(model, side->back()), end, 1e-9)) << "span " << s;
                // Writing k + 1 < size keeps the unsigned count from wrapping and skips a chain of
                // one edge, which has no neighbour to meet.
                for (std::size_t k = 0; k + 1 < side->size(); ++k) {
                    bool meet = false;
                    for (const Point& p : end_points(model, (*side)[k]))
                        meet = meet || has_point(end_points(model, (*side)[k + 1]), p, 1e-9);
                    EXPECT_TRUE(meet) << "span " << s << " edge " << k;
                }
                for (EdgeKey e : *side) {
                    // The ends alone would not show an edge that bows away from the span between
                    // them, so the middle of its parameter interval is tested too.
                    const TrimmedCurve tc = model.edge_trimmed_curve(e, model.edges().get(e)->dart);
                    const Point mid = tc.curve.point_at(0.5 * (tc.interval.start + tc.interval.end));
                    // This is a squared distance: 1e-16 allows the middle point to lie up to 1e-8
                    // from the span's curve.
                    EXPECT_LT(mid.distance_squared_to(span.curve.curve.closest_point(mid)), 1e-16);
                }
            }
        }
        // The fresh plan maps every face of the first operand to live pieces.
        std::size_t pieces = 0;
        for (FaceKey f : first.faces) {
            auto it = r->first_plan.faces.find(f);
            ASSERT_NE(it, r->first_plan.faces.end());
            // A face with a single piece must still stand in its own slot; only the index is
            // compared, not the version. A face with several pieces may list any of them first.
            EXPECT_EQ(it->second.front().index() == f.index() || it->second.size() > 1, true);
            for (FaceKey piece : it->second) EXPECT_NE(model.faces().get(piece), nullptr);
            pieces += it->second.size();
        }
        // More pieces than faces proves that at least one face was really cut; a plan mapping each
        // face to itself would pass the checks above. For the offset blocks it is 9 pieces from 6
        // faces.
        EXPECT_GT(pieces, first.faces.size());
        ASSERT_TRUE(model.commit().has_value());
        EXPECT_EQ(model.faces().size(), c.faces_after);
        EXPECT_TRUE(testing::check_shape(model));
    }
}

// The blocks span x from 0 to 1 and from 3 to 4, so the graph has no events. The imprint must
// still succeed, leave every entity key as it was and return plans in which each key stands for
// itself.
TEST(ImprintIntersectionTest, APairThatDoesNotMeetIsLeftAsItWas) {
    ImprintPair p = imprint_pair(testing::block({0, 0, 0}, 1, 1, 1), testing::block({3, 0, 0}, 1, 1, 1));
    PairIntersection pair = p.intersect();
    ASSERT_TRUE(pair.graph.events.empty());
    const BooleanOperand first = pair.first_entities;
    const BooleanOperand second = pair.second_entities;
    Model& model = p.operands.model;
    // Taken before the imprint: an entity added, removed or given a new key would make the two key
    // lists differ.
    const auto keys_before = model.entity_keys();
    model.begin_transaction();
    auto r = imprint_intersection(model, std::move(pair));
    ASSERT_TRUE(r.has_value()) << r.error().diagnostic_text();
    EXPECT_TRUE(r->span_edges.empty());
    EXPECT_EQ(model.entity_keys(), keys_before);
    for (const auto& [plan, operand] : {std::pair{&r->first_plan, &first}, std::pair{&r->second_plan, &second}}) {
        // The size check catches an edge or face missing from the plan, and the loop after it
        // catches one that was replaced or split.
        EXPECT_EQ(plan->edges.size(), operand->edges.size());
        for (const auto& [e, list] : plan->edges) EXPECT_EQ(list, std::vector<EdgeKey>{e});
        EXPECT_EQ(plan->faces.size(), operand->faces.size());
        for (const auto& [f, list] : plan->faces) EXPECT_EQ(list, std::vector<FaceKey>{f});
    }
}

TEST(ImprintIntersectionTest, RefusesStaleOperandsDeadEdgesAndUncoveredSections) {
    struct Case {
        const char* name;
        // Damages a finished intersection, so the refusal comes from the imprint and not from
        // intersect(). A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(PairIntersection&);
        // Only the start of the message; the comparison cuts the error to this length, so details
        // that follow it are left open.
        std::string text;
    };
    // The keys 77 and 500 lie far beyond the slots that two blocks fill, so neither is live. The
    // last case keeps the imprints but empties their piece lists, leaving sections that no span
    // accounts for.
    const Case cases[] = {
        {"a solid that no longer exists",
         [](PairIntersection& p) { p.second_operand = EntityKey(SolidKey(77, 1)); },
         "Boolean split plan is stale because operand Solid(SolidKey(77v1)) no longer exists"},
        {"an edge that is not live",
         [](PairIntersection& p) { p.first_entities.edges.push_back(EdgeKey(500, 1)); },
         "operand Edge(EdgeKey(500v1)) is not registered in the map"},
        {"an imprint without pieces",
         [](PairIntersection& p) {
             for (auto& [face, list] : p.span_imprints)
                 for (SpanImprint& s : list) s.pieces.clear();
         },
         "imprint section cannot be attributed to canonical span"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImprintPair p = imprint_pair(testing::block({0, 0, 0}, 2, 2, 2), testing::block({1, 1, 1}, 2, 2, 2));
        PairIntersection pair = p.intersect();
        c.spoil(pair);
        p.operands.model.begin_transaction();
        auto r = imprint_intersection(p.operands.model, std::move(pair));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().to_string().substr(0, c.text.size()), c.text);
    }
}

// The changes-only imprint makes the same edits, span edges and refusals as
// the whole one; its plans are the whole plans' entries that are not a key
// standing for itself alone (the entries an arrangement's refinement reads).
TEST(ImprintIntersectionTest, ChangesOnlyPlansAreTheWholePlansLessTheUnchangedKeys) {
    using Make = ImprintPair (*)();
    struct Case {
        const char* name;
        Make make;
        void (*spoil)(PairIntersection&);
        std::string refusal;  // empty: the imprint succeeds
    };
    const Make cylinder = [] {
        return imprint_pair(testing::block({0, 0, 0}, 2, 2, 2), testing::cylinder({1, 1, -1}, {0, 0, 1}, 0.5, 4));
    };
    const Make blocks = [] {
        return imprint_pair(testing::block({0, 0, 0}, 2, 2, 2), testing::block({1, 1, 1}, 2, 2, 2));
    };
    const Make apart = [] {
        return imprint_pair(testing::block({0, 0, 0}, 1, 1, 1), testing::block({3, 0, 0}, 1, 1, 1));
    };
    const Case cases[] = {
        {"offset blocks", blocks, [](PairIntersection&) {}, ""},
        {"cylinder through a block", cylinder, [](PairIntersection&) {}, ""},
        {"blocks apart", apart, [](PairIntersection&) {}, ""},
        {"a listed edge that is not live", blocks,
         [](PairIntersection& p) { p.first_entities.edges.push_back(EdgeKey(500, 1)); },
         "operand Edge(EdgeKey(500v1)) is not registered in the map"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each imprint consumes its pair and edits its model, so the two variants need separate
        // models. Both are built by the same steps, which is what lets their keys be compared
        // directly below.
        ImprintPair whole_pair = c.make(), changes_pair = c.make();
        PairIntersection whole_input = whole_pair.intersect(), changes_input = changes_pair.intersect();
        c.spoil(whole_input);
        c.spoil(changes_input);
        Model& whole_model = whole_pair.operands.model;
        Model& changes_model = changes_pair.operands.model;
        whole_model.begin_transaction();
        changes_model.begin_transaction();
        auto whole = imprint_intersection(whole_model, std::move(whole_input));
        auto changes = imprint_intersection_changes(changes_model, std::move(changes_input));
        if (!c.refusal.empty()) {
            ASSERT_FALSE(whole.has_value());
            ASSERT_FALSE(changes.has_value());
            EXPECT_EQ(whole.error().to_string().substr(0, c.refusal.size()), c.refusal);
            // The two refusals must agree in full, while the expected text is only matched as a
            // prefix.
            EXPECT_EQ(changes.error().to_string(), whole.error().to_string());
            continue;
        }
        ASSERT_TRUE(whole.has_value()) << whole.error().diagnostic_text();
        ASSERT_TRUE(changes.has_value()) << changes.error().diagnostic_text();
        EXPECT_EQ(changes->span_edges, whole->span_edges);
        EXPECT_EQ(changes->graph.spans, whole->graph.spans);
        for (const auto& [w, k] : {std::pair{&whole->first_plan, &changes->first_plan},
                                   std::pair{&whole->second_plan, &changes->second_plan}}) {
            // From here the two plans are compared both ways: each changed entry of the whole plan
            // must be in the changes plan with the same list, and the changes plan may hold no key
            // that the whole one lacks.
            EXPECT_TRUE(k->vertices.empty());
            for (const auto& [e, list] : w->edges) {
                const auto it = k->edges.find(e);
                if (list == std::vector<EdgeKey>{e}) {
                    // An unchanged key may be left out or kept; if kept, it must still stand for
                    // itself alone.
                    if (it != k->edges.end()) {
                        EXPECT_EQ(it->second, list);
                    }
                } else {
                    // An ASSERT, since the next line reads through the iterator and must not run
                    // when the entry is missing.
                    ASSERT_NE(it, k->edges.end()) << e.describe();
                    EXPECT_EQ(it->second, list);
                }
            }
            for (const auto& [e, list] : k->edges) EXPECT_TRUE(w->edges.contains(e)) << e.describe();
            for (const auto& [f, list] : w->faces) {
                const auto it = k->faces.find(f);
                // Faces follow the same rule as edges: a face mapped to itself is optional, a cut
                // or replaced one is required.
                if (list == std::vector<FaceKey>{f}) {
                    if (it != k->faces.end()) {
                        EXPECT_EQ(it->second, list);
                    }
                } else {
                    ASSERT_NE(it, k->faces.end()) << f.describe();
                    EXPECT_EQ(it->second, list);
                }
            }
            for (const auto& [f, list] : k->faces) EXPECT_TRUE(w->faces.contains(f)) << f.describe();
        }
        ASSERT_TRUE(whole_model.commit().has_value());
        ASSERT_TRUE(changes_model.commit().has_value());
        // Compared after both commits, equal text shows that the two variants left the same model
        // behind, beyond what the plans and span edges report.
        EXPECT_EQ(serialize_model(changes_model), serialize_model(whole_model));
    }
}

// Each side's list is sorted by its fractions, which are then dropped. In span 4 the second c at
// 0.0 goes as a repeat, but c at 0.9 comes after a and b and stays, giving c, a, b, c.
TEST(ImprintIntersectionTest, SpanEdgeListsRunByFractionWithoutRepeats) {
    const EdgeKey a(3, 1), b(2, 3), c(9, 1);
    RawSpanEdges raw;
    // Equal fractions go by version first: a (v1) before b (v3) though b's slot is lower.
    raw[4] = {{{0.5, b}, {0.5, a}, {0.0, c}, {0.0, c}, {0.9, c}}, {{1.0, a}, {0.25, b}}};
    raw[7] = {{}, {{0.0, a}}};
    const SpanEdgeMap m = sort_span_edge_lists(std::move(raw));
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.at(4).first, (std::vector<EdgeKey>{c, a, b, c}));
    EXPECT_EQ(m.at(4).second, (std::vector<EdgeKey>{b, a}));
    // A side without edges keeps its empty list, and the span keeps its entry because the other
    // side has one.
    EXPECT_TRUE(m.at(7).first.empty());
    EXPECT_EQ(m.at(7).second, std::vector<EdgeKey>{a});
}

}  // namespace
}  // namespace tolm
