// The intersection graph on hand-built events and spans: same and compatible
// positions, event merging, span insertion (closed, degenerate, merged
// forwards and backwards), realizations reversed and restricted, validation
// and the finishing of coincident regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "builders/boolean/contact_fixtures.h"
#include "builders/boolean/graph_fixtures.h"
#include "tolm/builders/boolean/graph/graph.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {
namespace graph_cases {

using testing::edge_at;
using testing::face_at;
using testing::on_edge;
using testing::on_face;
using testing::segment;
using testing::vertex_at;

constexpr double kTol = 1e-6;
constexpr double kTwoPi = 2 * std::numbers::pi;

const FaceKey kFace(40, 1), kOtherFace(41, 1);
const EdgeKey kLine(50, 1);
const VertexKey kVertex(60, 1);

struct CircleModel {
    BuiltSolid solid = testing::cylinder({0, 0, 0}, {0, 0, 1}, 1, 1);
    EdgeKey circle = EdgeKey::null();
    EdgeKey line = EdgeKey::null();
    CircleModel() {
        for (const auto& [k, e] : solid.model.edges())
            if (e.curve.is<Circle>()) circle = k;
    }
};

TEST(IntersectionGraphTest, SamePositionAndCompatibility) {
    const CircleModel c;
    const Model& m = c.solid.model;
    EXPECT_TRUE(edge_is_periodic(m, ContactEntity(c.circle)));
    EXPECT_FALSE(edge_is_periodic(m, ContactEntity(kLine)));  // not live
    EXPECT_FALSE(edge_is_periodic(m, ContactEntity(kFace)));
    struct Case {
        const char* name;
        ContactPosition a, b;
        bool same, compatible;
    };
    const ContactEntity circle(c.circle);
    const std::vector<Case> cases = {
        {"circle at 0 and 2π − tol/2", ContactPosition::edge(0.0, circle, 0),
         ContactPosition::edge(kTwoPi - kTol / 2, circle, 0), true, true},
        {"circle at 0 and π", ContactPosition::edge(0.0, circle, 0), ContactPosition::edge(std::numbers::pi, circle, 0),
         false, false},
        {"line at 0 and 2π − tol/2", edge_at(kLine, 0, 0.0), edge_at(kLine, 0, kTwoPi - kTol / 2), false, false},
        {"line at 1 and 1 + tol/2", edge_at(kLine, 0, 1.0), edge_at(kLine, 0, 1.0 + kTol / 2), true, true},
        {"one edge on two sides", edge_at(kLine, 0, 1.0), edge_at(kLine, 1, 2.0), false, true},
        {"two uv on one face", face_at(kFace, 0, {0, 0}), face_at(kFace, 0, {1, 1}), false, true},
        {"one uv on one face", face_at(kFace, 0, {0, 0}), face_at(kFace, 0, {0, kTol / 2}), true, true},
        {"two faces", face_at(kFace, 0), face_at(kOtherFace, 0, {3, 3}), false, true},
        {"vertex and vertex", vertex_at(kVertex, 1), vertex_at(kVertex, 1), true, true},
        {"vertex then edge of one key", vertex_at(VertexKey(50, 1), 0), edge_at(kLine, 0, 1.0), false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(same_position(m, k.a, k.b, kTol), k.same);
        EXPECT_EQ(positions_compatible(m, std::vector{k.a}, std::vector{k.b}, kTol), k.compatible);
    }
    EXPECT_TRUE(positions_compatible(m, {}, std::vector{edge_at(kLine, 0, 1.0)}, kTol));
}

// The tolerance is a length: on a line edge 2k long over a unit of
// parameter, two positions half the tolerance apart along it are one place
// and two tolerances apart are not, whatever k. Compared as bare parameters
// they came apart at 1e-3 (a fuse of two tools over a block's side was
// refused) and together at 1e4.
TEST(IntersectionGraphTest, EdgePositionsAgreeWithinTheToleranceAsALength) {
    for (double k : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(k);
        const double tol = 1e-9 * k;
        const testing::Scene s = testing::scene({}, {{{0, 0, 0}, {2 * k, 0, 0}}});
        const ContactEntity line(s.edges[0]);
        for (const auto& [apart, same] : {std::pair{0.5, true}, std::pair{2.0, false}}) {
            const ContactPosition a = ContactPosition::edge(0.25, line, 0);
            const ContactPosition b = ContactPosition::edge(0.25 + apart * tol / (2 * k), line, 0);
            EXPECT_EQ(same_position(s.model, a, b, tol), same) << apart;
            EXPECT_EQ(positions_compatible(s.model, std::vector{a}, std::vector{b}, tol), same) << apart;
        }
    }
}

TEST(IntersectionGraphTest, EventsMergeWhenNearAndCompatible) {
    const Model m;
    IntersectionGraph g = IntersectionGraph::new_(m, kTol);
    const Point p{1, 2, 3};
    EXPECT_EQ(g.add_event_with_position(p, false, edge_at(kLine, 0, 1.0)), 0u);
    // The same edge two units further on at the same point conflicts.
    EXPECT_EQ(g.add_event_with_position(p, false, edge_at(kLine, 0, 2.0)), 1u);
    // Two face positions on one face join one event and both stay.
    EXPECT_EQ(g.add_event_with_position({5, 0, 0}, false, face_at(kFace, 1, {0, 0})), 2u);
    EXPECT_EQ(g.add_event_with_positions({5, 0, kTol / 2}, true, face_at(kFace, 1, {1, 1}), face_at(kFace, 1, {0, 0})),
              2u);
    ASSERT_EQ(g.events[2].positions.size(), 2u);
    EXPECT_EQ(g.events[2].positions[1], face_at(kFace, 1, {1, 1}));
    EXPECT_TRUE(g.events[2].flagged);
    EXPECT_EQ(g.events[2].point, (Point{5, 0, 0}));
    // The first compatible event wins; a point out of tolerance makes a new one.
    EXPECT_EQ(g.add_event_with_position(p, false, edge_at(kLine, 0, 2.0 + kTol / 2)), 1u);
    EXPECT_EQ(g.add_event_with_position({1, 2, 3 + 2 * kTol}, false, edge_at(kLine, 0, 1.0)), 3u);
    // A new event keeps its repeats.
    const std::vector<ContactPosition> twice = {vertex_at(kVertex, 0), vertex_at(kVertex, 0)};
    EXPECT_EQ(g.add_event({9, 9, 9}, false, twice), 4u);
    EXPECT_EQ(g.events[4].positions.size(), 2u);
}

TEST(IntersectionGraphTest, SpansCloseMergeOrVanish) {
    const Model m;
    {
        // All of it within tolerance of one point: nothing changes.
        IntersectionGraph g = IntersectionGraph::new_(m, kTol);
        g.add_span(segment({0, 0, 0}, {kTol / 4, 0, 0}), 0, face_at(kFace, 0), face_at(kFace, 0, {1, 0}),
                   on_face(0, kFace));
        EXPECT_TRUE(g.events.empty());
        EXPECT_TRUE(g.spans.empty());
    }
    {
        // A circle ends where it starts: one event, start = end, the end
        // position joining unless it is the start's.
        IntersectionGraph g = IntersectionGraph::new_(m, kTol);
        g.add_span(testing::circle_curve(1, 0), 1, face_at(kFace, 0, {0, 0}), face_at(kFace, 0, {6, 0}),
                   on_face(0, kFace));
        ASSERT_EQ(g.spans.size(), 1u);
        EXPECT_EQ(g.spans[0].start, 0u);
        EXPECT_EQ(g.spans[0].end, 0u);
        EXPECT_EQ(g.events[0].positions.size(), 2u);
        EXPECT_TRUE(g.events[0].flagged);  // origin 1
        IntersectionGraph h = IntersectionGraph::new_(m, kTol);
        h.add_span(testing::circle_curve(1, 0), 0, face_at(kFace, 0, {0, 0}), face_at(kFace, 0, {0, 0}),
                   on_face(0, kFace));
        EXPECT_EQ(h.events[0].positions.size(), 1u);
        EXPECT_FALSE(h.events[0].flagged);
    }
    {
        // The same curve from both operands is one span with two realizations;
        // entered the other way round, the realization is reversed.
        IntersectionGraph g = IntersectionGraph::new_(m, kTol);
        const Point a{0, 0, 0}, b{2, 0, 0};
        g.add_span(segment(a, b), 0, face_at(kFace, 0), face_at(kFace, 0, {2, 0}), on_face(0, kFace, {0, 0}, {2, 0}));
        g.add_span(segment(a, b), 2, edge_at(kLine, 1, 0.0), edge_at(kLine, 1, 2.0), on_edge(1, kLine, 0.0, 2.0));
        g.add_span(segment(b, a), 0, face_at(kOtherFace, 1), face_at(kOtherFace, 1), on_face(1, kOtherFace));
        // A repeated realization is dropped.
        g.add_span(segment(b, a), 2, edge_at(kLine, 1, 2.0), edge_at(kLine, 1, 0.0), on_edge(1, kLine, 2.0, 0.0));
        ASSERT_EQ(g.spans.size(), 1u);
        const IntersectionSpan& s = g.spans[0];
        EXPECT_EQ(s.origin, 0);
        ASSERT_EQ(s.realizations.size(), 3u);
        EXPECT_EQ(s.realizations[1], on_edge(1, kLine, 0.0, 2.0));
        const auto* reversed = s.realizations[2].get_if<SpanRealization::OnFace>();
        ASSERT_NE(reversed, nullptr);
        EXPECT_EQ(reversed->pcurve.interval.start, 1.0);
        EXPECT_EQ(reversed->pcurve.interval.end, 0.0);
        EXPECT_FALSE(reversed->reversed);
        // A curve between the same events that does not match is a span of its own.
        TrimmedCurve arc{Circle{Frame::from_xz({1, 0, 0}, {-1, 0, 0}, {0, 0, 1}), 1.0}, {0.0, std::numbers::pi}};
        g.add_span(std::move(arc), 0, face_at(kFace, 0), face_at(kFace, 0), on_face(0, kFace));
        EXPECT_EQ(g.spans.size(), 2u);
    }
}

TEST(IntersectionGraphTest, RealizationsReverseAndRestrict) {
    const std::vector<SpanRealization> list = {on_edge(0, kLine, 2.0, 6.0), on_face(1, kFace, {0, 0}, {4, 0})};
    const auto restricted = restricted_realizations(list, 0.25, 0.5);
    EXPECT_EQ(restricted[0], on_edge(0, kLine, 3.0, 4.0));
    const auto& face = *restricted[1].get_if<SpanRealization::OnFace>();
    EXPECT_EQ(face.pcurve.point_at_fraction(0.0), (Point2{1, 0}));
    EXPECT_EQ(face.pcurve.point_at_fraction(1.0), (Point2{2, 0}));
    EXPECT_EQ(SpanRealization(on_edge(0, kLine, 2.0, 6.0)).reversed(), on_edge(0, kLine, 6.0, 2.0));
    EXPECT_TRUE(on_edge(0, kLine, 1, 2).same_realization(on_edge(0, kLine, 5, 7)));
    EXPECT_FALSE(on_edge(0, kLine, 1, 2).same_realization(on_edge(1, kLine, 1, 2)));
    EXPECT_FALSE(on_face(0, kFace).same_realization(on_face(0, kOtherFace)));

    const TrimmedCurve ab = segment({0, 0, 0}, {4, 0, 0});
    const TrimmedCurve ba = segment({4, 0, 0}, {0, 0, 0});
    EXPECT_TRUE(trimmed_curves_match(ab, ab, false, kTol));
    EXPECT_FALSE(trimmed_curves_match(ab, ba, false, kTol));
    EXPECT_TRUE(trimmed_curves_match(ab, ba, true, kTol));
    // Only the inner fractions are compared: a longer stretch of the line
    // does not match.
    EXPECT_FALSE(trimmed_curves_match(ab, TrimmedCurve{ab.curve, {-4.0, 8.0}}, false, kTol));
}

TEST(IntersectionGraphTest, ValidationReportsTheFirstDefect) {
    const Model m;
    const auto graph = [&] {
        IntersectionGraph g = IntersectionGraph::new_(m, kTol);
        g.add_span(segment({0, 0, 0}, {1, 0, 0}), 0, face_at(kFace, 0), face_at(kFace, 0, {1, 0}), on_face(0, kFace));
        return g;
    };
    EXPECT_TRUE(graph().validate().has_value());
    struct Case {
        const char* name;
        std::function<void(IntersectionGraph&)> spoil;
        GraphDefect defect;
    };
    using K = GraphDefect::Kind;
    const std::vector<Case> cases = {
        {"an event without a position, and a span without realizations",
         [](IntersectionGraph& g) {
             g.events[1].positions.clear();
             g.spans[0].realizations.clear();
         },
         {K::EventWithoutPosition, 1}},
        {"an end out of range", [](IntersectionGraph& g) { g.spans[0].end = 7; }, {K::SpanEventOutOfRange, 0}},
        {"no realization", [](IntersectionGraph& g) { g.spans[0].realizations.clear(); }, {K::SpanWithoutRealization, 0}},
        {"a curve off its end event", [](IntersectionGraph& g) { g.spans[0].curve.interval.end = 0.5; },
         {K::SpanEndsOffEvents, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntersectionGraph g = graph();
        c.spoil(g);
        auto valid = std::move(g).validate();
        ASSERT_FALSE(valid.has_value());
        EXPECT_EQ(valid.error(), c.defect);
    }
}

// Regions on two faces of a block: spans realized on the first face (side 0)
// and the second (side 1) between points of the first face's plane.
struct RegionScene {
    BuiltSolid block = testing::block({0, 0, 0}, 4, 4, 4);
    FaceKey first = FaceKey::null(), second = FaceKey::null();
    RegionScene() {
        const auto faces = testing::live_keys_except(block.model, {}).faces;
        first = testing::plane_face(block.model, faces, {0, 0, 1}, {0, 0, 4});
        second = testing::plane_face(block.model, faces, {0, 0, 1}, {0, 0, 0});
    }
    double uv_turn(const Point& a, const Point& b, const Point& c) const {
        const Surface& s = block.model.faces().get(first)->surface;
        const Point2 p = *s.parameters_of(a), q = *s.parameters_of(b), r = *s.parameters_of(c);
        return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    }
    void add(IntersectionGraph& g, Point p, Point q) const {
        g.add_span(segment(p, q), 0, face_at(first, 0), face_at(first, 0), on_face(0, first));
        g.add_span(segment(p, q), 0, face_at(second, 1), face_at(second, 1), on_face(1, second));
    }
};

TEST(IntersectionGraphTest, FinishingTurnsRegionLoopsCounterclockwise) {
    const RegionScene scene;
    const Model& m = scene.block.model;
    Point a{1, 1, 4}, b{3, 1, 4}, c{2, 3, 4};
    if (scene.uv_turn(a, b, c) > 0) std::swap(b, c);  // a, b, c clockwise in the first face's (u, v)
    IntersectionGraph g = IntersectionGraph::new_(m, kTol);
    scene.add(g, a, b);
    scene.add(g, b, c);
    scene.add(g, c, a);
    g.regions.push_back({{}, scene.first, scene.second, false, {}});
    ASSERT_TRUE(finish_intersection_graph(g, m).has_value());
    // Chained 0, 1, 2 forwards, then turned: 2, 1, 0 each reversed.
    EXPECT_EQ(g.regions[0].boundary, (std::vector<std::pair<std::uint64_t, bool>>{{2, true}, {1, true}, {0, true}}));
    // The top face looks up and the bottom face down.
    EXPECT_FALSE(g.regions[0].same_orientation);

    // Two loops apart are two components of the overlap (a tool across a
    // hole of the target), each a region of the two faces, the larger
    // first, each turned counterclockwise.
    IntersectionGraph two = IntersectionGraph::new_(m, kTol);
    scene.add(two, a, b);
    scene.add(two, b, c);
    scene.add(two, c, a);
    const Point d{0.1, 0.1, 4}, e{0.5, 0.1, 4}, f{0.1, 0.4, 4};
    scene.add(two, d, e);
    scene.add(two, e, f);
    scene.add(two, f, d);
    two.regions.push_back({{}, scene.first, scene.second, false, {}});
    ASSERT_TRUE(finish_intersection_graph(two, m).has_value());
    ASSERT_EQ(two.regions.size(), 2u);
    EXPECT_EQ(two.regions[0].boundary, (std::vector<std::pair<std::uint64_t, bool>>{{2, true}, {1, true}, {0, true}}));
    const auto small = scene.uv_turn(d, e, f) > 0
                           ? std::vector<std::pair<std::uint64_t, bool>>{{3, false}, {4, false}, {5, false}}
                           : std::vector<std::pair<std::uint64_t, bool>>{{5, true}, {4, true}, {3, true}};
    EXPECT_EQ(two.regions[1].boundary, small);
    for (const CoincidentRegion& region : two.regions) {
        EXPECT_EQ(region.first_face, scene.first);
        EXPECT_EQ(region.second_face, scene.second);
        EXPECT_TRUE(region.holes.empty());
        EXPECT_FALSE(region.same_orientation);
    }

    // A loop inside another is a hole of the region, whichever comes first:
    // the boundary runs counterclockwise, the hole clockwise.
    IntersectionGraph ring = IntersectionGraph::new_(m, kTol);
    scene.add(ring, a, b);
    scene.add(ring, b, c);
    scene.add(ring, c, a);
    const Point corners[4] = {{0.5, 0.5, 4}, {3.5, 0.5, 4}, {3.5, 3.5, 4}, {0.5, 3.5, 4}};
    for (int k = 0; k < 4; ++k) scene.add(ring, corners[k], corners[(k + 1) % 4]);
    ring.regions.push_back({{}, scene.first, scene.second, false, {}});
    ASSERT_TRUE(finish_intersection_graph(ring, m).has_value());
    const CoincidentRegion& holed = ring.regions[0];
    const auto spans_of = [](const std::vector<std::pair<std::uint64_t, bool>>& loop) {
        std::vector<std::uint64_t> out;
        for (const auto& element : loop) out.push_back(element.first);
        std::sort(out.begin(), out.end());
        return out;
    };
    // The turn of a loop's first corner, from its first two spans' events.
    const auto first_turn = [&](const std::vector<std::pair<std::uint64_t, bool>>& loop) {
        const auto from = [&](const std::pair<std::uint64_t, bool>& e) {
            const IntersectionSpan& s = ring.spans[e.first];
            return ring.events[e.second ? s.end : s.start].point;
        };
        const auto to = [&](const std::pair<std::uint64_t, bool>& e) {
            const IntersectionSpan& s = ring.spans[e.first];
            return ring.events[e.second ? s.start : s.end].point;
        };
        return scene.uv_turn(from(loop[0]), to(loop[0]), to(loop[1]));
    };
    EXPECT_EQ(spans_of(holed.boundary), (std::vector<std::uint64_t>{3, 4, 5, 6}));
    ASSERT_EQ(holed.holes.size(), 1u);
    EXPECT_EQ(spans_of(holed.holes[0]), (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_GT(first_turn(holed.boundary), 0.0);
    EXPECT_LT(first_turn(holed.holes[0]), 0.0);
    EXPECT_FALSE(holed.same_orientation);

    // A region no span touches on both faces.
    IntersectionGraph none = IntersectionGraph::new_(m, kTol);
    none.add_span(segment(a, b), 0, face_at(scene.first, 0), face_at(scene.first, 0), on_face(0, scene.first));
    none.regions.push_back({{}, scene.first, scene.second, false, {}});
    EXPECT_TRUE(finish_intersection_graph(none, m).error().is<BooleanError::InconsistentNetwork>());

    // An open chain.
    IntersectionGraph open = IntersectionGraph::new_(m, kTol);
    scene.add(open, a, b);
    scene.add(open, b, c);
    open.regions.push_back({{}, scene.first, scene.second, false, {}});
    EXPECT_TRUE(finish_intersection_graph(open, m).error().is<BooleanError::InconsistentNetwork>());
}

}  // namespace graph_cases
}  // namespace
}  // namespace tolm
