// The pair intersection on whole solids: offset blocks crossing along six
// lines, coplanar blocks sharing four faces, cubes touching on one face, a
// cylinder through a block and cylinders stacked on a shared circle; and the
// refusals of bad settings and bad records.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "builders/boolean/contact_fixtures.h"
#include "builders/boolean/plate_fixture.h"
#include "model/fixtures.h"
#include "tolm/builders/boolean/graph/pair_intersection.h"
#include "tolm/model/model.h"
#include "tolm/model/realization.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

struct Pair {
    testing::OperandPair operands;
    BooleanOperand first;
    BooleanOperand second;
    EntityKey first_ref{SolidKey::null()};
    EntityKey second_ref{SolidKey::null()};

    std::expected<PairIntersection, BooleanError> intersect(const BooleanSettings& settings = {},
                                                            PairWork* work = nullptr) const {
        return intersect_operand_pair(operands.model, first_ref, second_ref, first, second, settings, work);
    }
};

Pair pair_of(BuiltSolid a, BuiltSolid b) {
    Pair p{testing::operand_pair(std::move(a), std::move(b)), {}, {}};
    std::vector<SolidKey> solids;
    for (const auto& [k, _] : p.operands.model.solids()) solids.push_back(k);
    p.first_ref = EntityKey(solids[0]);
    p.second_ref = EntityKey(solids[1]);
    p.first = *build_boolean_operand(p.operands.model, p.first_ref);
    p.second = *build_boolean_operand(p.operands.model, p.second_ref);
    return p;
}

Pair offset_blocks() { return pair_of(testing::block({0, 0, 0}, 2, 2, 2), testing::block({1, 1, 1}, 2, 2, 2)); }

// The realizations of a span as (tag, side) pairs.
std::multiset<std::pair<int, int>> realized(const IntersectionSpan& s) {
    std::multiset<std::pair<int, int>> out;
    for (const SpanRealization& r : s.realizations) out.insert({r.tag(), r.side()});
    return out;
}

const std::multiset<std::pair<int, int>> kOnBothFaces = {{1, 0}, {1, 1}};

TEST(PairIntersectionTest, OffsetBlocksCrossAlongSixFaceCurves) {
    const Pair p = offset_blocks();
    PairWork work;
    auto r = p.intersect({}, &work);
    ASSERT_TRUE(r.has_value()) << r.error().diagnostic_text();
    EXPECT_EQ(r->graph.events.size(), 6u);
    ASSERT_EQ(r->graph.spans.size(), 6u);
    for (const IntersectionSpan& s : r->graph.spans) {
        EXPECT_EQ(s.origin, 0);
        EXPECT_EQ(realized(s), kOnBothFaces);
    }
    EXPECT_TRUE(r->graph.regions.empty());
    // Six face-face pairs survive the boxes of 36; 6 of the 144 edge-face pairs.
    const PairStatistics& st = r->report.statistics;
    EXPECT_EQ(st.face_pairs_tested, 6u);
    EXPECT_EQ(st.face_pairs_culled, 30u);
    EXPECT_EQ(st.edge_face_pairs_tested, 6u);
    EXPECT_EQ(st.edge_face_pairs_culled, 138u);
    EXPECT_EQ(st.unaccepted_branches, 0u);
    EXPECT_TRUE(r->report.issues.empty());
    EXPECT_TRUE(r->report.coincident_face_pairs.empty());
    // Each face carries one polyline around the other block's corner: two
    // pieces of canonical spans, met at the event noding cut it at. Every
    // canonical span is a piece of one imprint per side.
    std::size_t imprints = 0;
    std::multiset<std::pair<std::uint64_t, int>> covered;
    for (const auto& [face, list] : r->span_imprints)
        for (const SpanImprint& si : list) {
            ++imprints;
            ASSERT_EQ(si.pieces.size(), 2u);
            EXPECT_EQ(si.pieces[0].start, 0.0);
            EXPECT_EQ(si.pieces[0].end, si.pieces[1].start);
            EXPECT_EQ(si.pieces[1].end, 1.0);
            for (const SpanPiece& piece : si.pieces) covered.insert({piece.span, si.side});
        }
    EXPECT_EQ(imprints, 6u);
    for (std::uint64_t k = 0; k < 6; ++k) {
        EXPECT_EQ(covered.count({k, 0}), 1u);
        EXPECT_EQ(covered.count({k, 1}), 1u);
    }
    EXPECT_EQ(r->first_operand, p.first_ref);
    EXPECT_EQ(r->second_operand, p.second_ref);
    EXPECT_EQ(r->first_entities, p.first);
    // The pair settings carry the pair's budgets.
    EXPECT_EQ(r->settings.intersection.distance_tolerance, r->report.tolerances.linear);
    EXPECT_EQ(r->settings.tolerance_policy, BooleanSettings{}.tolerance_policy);
    EXPECT_EQ(work.noding_passes, 1u);
    EXPECT_LT(work.finder_calls, 50u);
}

TEST(PairIntersectionTest, OffsetBlocksNodeInOnePass) {
    // Noding the noded graph again cuts nothing and makes no event.
    const Pair p = offset_blocks();
    auto r = p.intersect();
    ASSERT_TRUE(r.has_value());
    IntersectionGraph g = IntersectionGraph::new_(p.operands.model, r->report.tolerances.linear);
    g.events = r->graph.events;
    g.spans = r->graph.spans;
    auto noded = node_intersection_graph(g);
    ASSERT_TRUE(noded.has_value());
    EXPECT_EQ(noded->passes, 1u);
    EXPECT_EQ(noded->graph.spans, r->graph.spans);
    EXPECT_EQ(noded->graph.events, r->graph.events);
}

// The faces of coincident regions keep, in the model, the realisations of the
// polygons the pair laid out for them (their normals then read no new
// layout): each must be the one the face makes itself, as a copy of the model
// without caches finds it.
void expect_region_faces_keep_their_realisations(const Model& model, const PairIntersection& r) {
    const Model fresh = model.snapshot();
    for (const CoincidentRegion& region : r.graph.regions) {
        for (FaceKey f : {region.first_face, region.second_face}) {
            EXPECT_NE(model.realizations().find({model.revision(), f, false}), nullptr);
            const Face kept{&model, f, false}, own{&fresh, f, false};
            EXPECT_EQ(kept.realized_domain_area(), own.realized_domain_area());
            EXPECT_EQ(kept.turns_surface_normal(), own.turns_surface_normal());
        }
    }
}

TEST(PairIntersectionTest, CoincidentFacesFinishTheirRegions) {
    struct Case {
        const char* name;
        Pair pair;
        std::size_t regions;
        std::size_t loop;
        bool same_orientation;
    };
    std::vector<Case> cases;
    cases.push_back({"coplanar blocks", pair_of(testing::block({0, 0, 0}, 2, 2, 2), testing::block({1, 0, 0}, 2, 2, 2)),
                     4, 4, true});
    cases.push_back({"cubes touching at x = 1",
                     pair_of(testing::block({0, 0, 0}, 1, 1, 1), testing::block({1, 0, 0}, 1, 1, 1)), 1, 4, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Model& model = c.pair.operands.model;
        auto r = c.pair.intersect();
        ASSERT_TRUE(r.has_value()) << r.error().diagnostic_text();
        ASSERT_EQ(r->graph.regions.size(), c.regions);
        expect_region_faces_keep_their_realisations(model, *r);
        for (const CoincidentRegion& region : r->graph.regions) {
            ASSERT_EQ(region.boundary.size(), c.loop);
            EXPECT_EQ(region.same_orientation, c.same_orientation);
            // The loop chains end to start and runs counterclockwise in the
            // first face's (u, v).
            const Surface& surface = model.faces().get(region.first_face)->surface;
            double area = 0.0;
            for (std::size_t k = 0; k < region.boundary.size(); ++k) {
                const auto [span, reversed] = region.boundary[k];
                const auto [next, next_reversed] = region.boundary[(k + 1) % region.boundary.size()];
                const IntersectionSpan& s = r->graph.spans[span];
                const IntersectionSpan& n = r->graph.spans[next];
                EXPECT_EQ(reversed ? s.start : s.end, next_reversed ? n.end : n.start);
                const Point2 a = *surface.parameters_of(r->graph.events[reversed ? s.end : s.start].point);
                const Point2 b = *surface.parameters_of(r->graph.events[reversed ? s.start : s.end].point);
                area += a.x * b.y - a.y * b.x;
            }
            EXPECT_GT(area, 0.0);
        }
        if (c.regions == 1) {
            for (const auto& [span, reversed] : r->graph.regions[0].boundary)
                EXPECT_EQ(r->graph.spans[span].origin, 2);
        }
    }
}

// An L with a square over its inner corner: the square's lower side runs
// along the L's inner edge from outside, the two faces back to back there,
// then across the L's other arm. That stretch bounds no overlap: the region
// is the square's part over the arm, bounded by four spans.
TEST(PairIntersectionTest, ARegionLeavesOutTheStretchWhereItsFacesLieBackToBack) {
    const testing::Scene s = testing::scene(
        {{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 2, 0}, {1, 1, 0}, {0, 1, 0}}, testing::square_at(0.5, 1, 1)});
    const EntityKey l_ref(s.faces[0]), square_ref(s.faces[1]);
    auto r = intersect_operand_pair(s.model, l_ref, square_ref, *build_boolean_operand(s.model, l_ref),
                                    *build_boolean_operand(s.model, square_ref), BooleanSettings{});
    ASSERT_TRUE(r.has_value()) << r.error().diagnostic_text();
    ASSERT_EQ(r->graph.regions.size(), 1u);
    const CoincidentRegion& region = r->graph.regions[0];
    // The stretch from (0.5, 1) to (1, 1) along both faces' edges.
    std::optional<std::uint64_t> back_to_back;
    for (std::uint64_t k = 0; k < r->graph.spans.size(); ++k) {
        const IntersectionSpan& span = r->graph.spans[k];
        const Point a = r->graph.events[span.start].point, b = r->graph.events[span.end].point;
        if (std::abs(a.y - 1) < 1e-12 && std::abs(b.y - 1) < 1e-12 && std::min(a.x, b.x) < 0.75) back_to_back = k;
    }
    ASSERT_TRUE(back_to_back.has_value());
    ASSERT_EQ(region.boundary.size(), 4u);
    double area = 0.0;
    for (std::size_t k = 0; k < region.boundary.size(); ++k) {
        const auto [span, reversed] = region.boundary[k];
        EXPECT_NE(span, *back_to_back);
        const IntersectionSpan& here = r->graph.spans[span];
        const auto [next, next_reversed] = region.boundary[(k + 1) % region.boundary.size()];
        const IntersectionSpan& there = r->graph.spans[next];
        EXPECT_EQ(reversed ? here.start : here.end, next_reversed ? there.end : there.start);
        const Point a = r->graph.events[reversed ? here.end : here.start].point;
        const Point b = r->graph.events[reversed ? here.start : here.end].point;
        area += 0.5 * (a.x * b.y - a.y * b.x);
    }
    // The square [1, 1.5] x [1, 2], counterclockwise in the L's plane.
    EXPECT_NEAR(area, 0.5, 1e-12);
    EXPECT_TRUE(region.holes.empty());
}

TEST(PairIntersectionTest, ACylinderThroughABlockMeetsItInTwoClosedCircles) {
    const Pair p = pair_of(testing::block({0, 0, 0}, 2, 2, 2), testing::cylinder({1, 1, -1}, {0, 0, 1}, 0.5, 4));
    auto r = p.intersect();
    ASSERT_TRUE(r.has_value()) << r.error().diagnostic_text();
    EXPECT_TRUE(r->graph.regions.empty());
    // Each circle is a chain of spans from an event back to itself.
    std::vector<double> heights;
    for (const IntersectionSpan& s : r->graph.spans) {
        EXPECT_EQ(realized(s), kOnBothFaces);
        EXPECT_TRUE(s.curve.curve.is<Circle>() || s.curve.curve.is<NurbsCurve>());
        heights.push_back(r->graph.events[s.start].point.z);
    }
    ASSERT_EQ(r->graph.spans.size(), 2u);
    for (const IntersectionSpan& s : r->graph.spans) EXPECT_EQ(s.start, s.end);
    std::sort(heights.begin(), heights.end());
    EXPECT_NEAR(heights[0], 0.0, 1e-9);
    EXPECT_NEAR(heights[1], 2.0, 1e-9);
}

// Two coincident full circles overlap from a point back to itself: the
// overlap is a closed span along the circle, and it bounds the region of the
// two discs that meet there.
TEST(PairIntersectionTest, AnOverlapOfTwoFullCirclesIsAClosedSpanAlongThem) {
    const Pair p = pair_of(testing::cylinder({0, 0, 0}, {0, 0, 1}, 0.5, 1),
                           testing::cylinder({0, 0, 1}, {0, 0, 1}, 0.5, 1));
    auto r = p.intersect();
    ASSERT_TRUE(r.has_value()) << r.error().diagnostic_text();
    ASSERT_EQ(r->graph.spans.size(), 1u);
    const IntersectionSpan& s = r->graph.spans[0];
    EXPECT_EQ(s.start, s.end);
    EXPECT_EQ(s.origin, 2);
    EXPECT_EQ(realized(s), (std::multiset<std::pair<int, int>>{{0, 0}, {0, 1}}));
    ASSERT_TRUE(s.curve.curve.is<Circle>());
    for (double f : {0.25, 0.5, 0.75}) {
        const Point q = s.curve.curve.point_at(s.curve.interval.start + f * (s.curve.interval.end - s.curve.interval.start));
        EXPECT_NEAR(std::hypot(q.x, q.y), 0.5, 1e-12);
        EXPECT_NEAR(q.z, 1.0, 1e-12);
    }
    ASSERT_EQ(r->graph.regions.size(), 1u);
    EXPECT_EQ(r->graph.regions[0].boundary, (std::vector<std::pair<std::uint64_t, bool>>{{0, false}}));
    EXPECT_FALSE(r->graph.regions[0].same_orientation);
}

TEST(PairIntersectionTest, BadSettingsAndRecordsAreRefused) {
    const Pair p = offset_blocks();
    {
        BooleanSettings bad;
        bad.intersection.box_margin = -1.0;
        auto r = p.intersect(bad);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().to_string(), "Boolean intersection computation failed");
        EXPECT_TRUE(r.error().get_if<BooleanError::IntersectionFailed>()->error.is<IntersectionError::InvalidOptions>());
    }
    {
        BooleanSettings bad;
        bad.tolerance_policy.value = TolerancePolicy::Relative{0.0};
        auto r = p.intersect(bad);
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(r.error().is<BooleanError::InvalidTolerancePolicy>());
    }
    {
        // An explicit policy fixes the budgets, whatever the pair's size.
        BooleanTolerances t = *BooleanTolerances::from_policy(TolerancePolicy{TolerancePolicy::Relative{1e-9}}, 1000);
        const BooleanSettings fixed = BooleanSettings{}.with_explicit(t);
        auto r = p.intersect(fixed);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->report.tolerances, t);
    }
    {
        // A vertex moved far out: finite coordinates, an overflowing diagonal.
        Pair far = offset_blocks();
        *far.operands.model.vertex_point_mut(far.first.vertices[0]) = {-1e300, 0, 0};
        *far.operands.model.vertex_point_mut(far.second.vertices[0]) = {1e300, 0, 0};
        auto r = far.intersect();
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().to_string(), "Boolean tolerance policy contains an invalid or non-finite budget");
    }
    {
        // An edge curve given a zero weight.
        Pair zero = offset_blocks();
        auto nurbs = NurbsCurve::try_new(2, {{0, 0, 0, 1}, {0.5, 1, 0, 0}, {2, 0, 0, 1}},
                                         *KnotVector::try_new({0, 0, 0, 1, 1, 1}));
        *zero.operands.model.edge_curve_mut(zero.first.edges[0]) = Curve(*nurbs);
        auto r = zero.intersect();
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().to_string(), "Boolean tolerance policy contains an invalid or non-finite budget");
    }
}

TEST(PairIntersectionTest, PairsFarApartGiveAnEmptyGraph) {
    const Pair p = pair_of(testing::block({0, 0, 0}, 1, 1, 1), testing::block({5, 5, 5}, 1, 1, 1));
    PairWork work;
    auto r = p.intersect({}, &work);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->graph.events.empty());
    EXPECT_TRUE(r->graph.spans.empty());
    EXPECT_TRUE(r->span_imprints.empty());
    EXPECT_EQ(r->report.statistics.face_pairs_tested, 0u);
    EXPECT_EQ(r->report.statistics.face_pairs_culled, 36u);
    EXPECT_EQ(work.finder_calls, 0u);
}

// The pairs at three sizes: the budgets follow the pair's scale, and the
// graphs keep their shape.
TEST(PairIntersectionTest, PairsKeepTheirGraphsAtEveryScale) {
    for (double k : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(k);
        struct Case {
            const char* name;
            Pair pair;
            std::size_t events, spans, regions;
        };
        std::vector<Case> cases;
        cases.push_back({"offset blocks",
                         pair_of(testing::block({0, 0, 0}, 2 * k, 2 * k, 2 * k), testing::block({k, k, k}, 2 * k, 2 * k, 2 * k)),
                         6, 6, 0});
        cases.push_back({"touching cubes",
                         pair_of(testing::block({0, 0, 0}, k, k, k), testing::block({k, 0, 0}, k, k, k)), 4, 4, 1});
        cases.push_back({"block and cylinder",
                         pair_of(testing::block({0, 0, 0}, 2 * k, 2 * k, 2 * k),
                                 testing::cylinder({k, k, -k}, {0, 0, 1}, 0.5 * k, 4 * k)),
                         2, 2, 0});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto r = c.pair.intersect();
            ASSERT_TRUE(r.has_value()) << r.error().diagnostic_text();
            EXPECT_EQ(r->graph.events.size(), c.events);
            EXPECT_EQ(r->graph.spans.size(), c.spans);
            EXPECT_EQ(r->graph.regions.size(), c.regions);
            for (const CoincidentRegion& region : r->graph.regions) EXPECT_EQ(region.boundary.size(), 4u);
            expect_region_faces_keep_their_realisations(c.pair.operands.model, *r);
            EXPECT_TRUE(r->report.issues.empty());
        }
    }
}

// A line edge need not run over its line's parameters [0, 1]: lines read from
// files keep their own origin and scale. Its box is that of the edge itself,
// so the faces it pierces are still paired with it.
TEST(PairIntersectionTest, LineEdgesAreBoxedOverTheirOwnInterval) {
    const Pair plain = offset_blocks();
    auto expected = plain.intersect();
    ASSERT_TRUE(expected.has_value());
    Pair moved = offset_blocks();
    Model& m = moved.operands.model;
    // The edge of the first block along z at x = y = 2, which pierces the
    // second block's face z = 1.
    EdgeKey pierce = EdgeKey::null();
    for (EdgeKey e : moved.first.edges) {
        const EdgeAttr* attr = m.edges().get(e);
        const Interval i = m.edge_interval(e, attr->dart);
        const Point p = attr->curve.point_at(i.start), q = attr->curve.point_at(i.end);
        if (std::abs(p.x - 2) < 1e-12 && std::abs(p.y - 2) < 1e-12 && std::abs(q.x - 2) < 1e-12 &&
            std::abs(q.y - 2) < 1e-12)
            pierce = e;
    }
    ASSERT_FALSE(pierce.is_null());
    const Line line = *m.edges().get(pierce)->curve.get_if<Line>();
    const double length = 2.0 * line.scale;
    const Point start = line.point_at(0.0);
    // The same line through the same points, its parameters there 2 and 3.
    *m.edge_curve_mut(pierce) = Curve(Line{Axis{start - line.axis.direction * (2 * length), line.axis.direction}, length});
    const EdgeAttr* attr = m.edges().get(pierce);
    const Interval i = m.edge_interval(pierce, attr->dart);
    ASSERT_NEAR(std::min(i.start, i.end), 2.0, 1e-12);
    auto r = moved.intersect();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->report.statistics, expected->report.statistics);
    EXPECT_EQ(r->graph.events.size(), expected->graph.events.size());
    EXPECT_EQ(r->graph.spans.size(), expected->graph.spans.size());
}

// An edge whose NURBS form has a negative weight has no box: it is paired
// with every face of the other operand.
TEST(PairIntersectionTest, AnEdgeWithoutABoxMeetsEveryFace) {
    Pair p = offset_blocks();
    Model& m = p.operands.model;
    const EdgeKey edge = p.first.edges[0];
    const EdgeAttr* attr = m.edges().get(edge);
    const Interval i = m.edge_interval(edge, attr->dart);
    const Point a = attr->curve.point_at(i.start), b = attr->curve.point_at(i.end);
    const Point mid = a + (b - a) * 0.5;
    auto nurbs = NurbsCurve::try_new(2, {{a.x, a.y, a.z, 1}, {-mid.x * 0.5, -mid.y * 0.5, -mid.z * 0.5, -0.5},
                                         {b.x, b.y, b.z, 1}},
                                     *KnotVector::try_new({0, 0, 0, 1, 1, 1}));
    ASSERT_TRUE(nurbs.has_value());
    const auto before = p.intersect();
    ASSERT_TRUE(before.has_value());
    *m.edge_curve_mut(edge) = Curve(*nurbs);
    std::optional<std::expected<PairIntersection, BooleanError>> r;
    EXPECT_EQ(testing::fault_text([&] { r = p.intersect(); }), "no fault");
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->has_value()) << r->error().diagnostic_text();
    // Every face of the second block is a candidate of the edge now: the
    // edge-face pairs culled are those of the other edges alone.
    const PairStatistics& st = (*r)->report.statistics;
    EXPECT_EQ(st.edge_face_pairs_tested + st.edge_face_pairs_culled, 144u);
    // The first block's first edge lies outside the second block's boxes:
    // it met none of its faces before.
    EXPECT_EQ(st.edge_face_pairs_tested, before->report.statistics.edge_face_pairs_tested + p.second.faces.size());
}

// A plate with many holes meets one more pin in one cell: the vertex and edge
// pairs of the other holes lie far from the pin and reach no finder.
TEST(PairIntersectionTest, FinderCallsStayFlatWithThePlatesHoles) {
    std::vector<std::uint64_t> calls;
    for (int holes : {10, 100}) {
        SCOPED_TRACE(holes);
        testing::OperandPair operands = testing::plate_with_holes_and_pin(holes);
        const auto [plate, pin] = testing::pair_solids(operands.model);
        Pair p{std::move(operands), {}, {}, EntityKey(plate), EntityKey(pin)};
        p.first = *build_boolean_operand(p.operands.model, p.first_ref);
        p.second = *build_boolean_operand(p.operands.model, p.second_ref);
        PairWork work;
        auto r = p.intersect({}, &work);
        ASSERT_TRUE(r.has_value()) << r.error().diagnostic_text();
        // The pin's two circles, each on the plate's top or bottom face and the pin's wall.
        ASSERT_EQ(r->graph.spans.size(), 2u);
        for (const IntersectionSpan& s : r->graph.spans) {
            EXPECT_EQ(s.start, s.end);
            EXPECT_EQ(realized(s), kOnBothFaces);
        }
        calls.push_back(work.finder_calls);
    }
    EXPECT_LE(calls[1], 2 * calls[0]);
}

}  // namespace
}  // namespace tolm
