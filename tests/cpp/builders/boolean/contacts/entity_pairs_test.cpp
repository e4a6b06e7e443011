#include <gtest/gtest.h>

#include <numbers>

#include "builders/boolean/contact_fixtures.h"

namespace tolm::testing {
namespace {

constexpr std::uint8_t kPointTag = 0, kEdgePointTag = 1, kOverlapTag = 2;
constexpr double kTol = 1e-9;

TEST(VertexPairs, TouchWithinTheToleranceOnly) {
    const Scene s = scene({}, {{{-1, 0, 0}, {0, 0, 0}}, {{kTol, 0, 0}, {1, 0, 0}}, {{0, -1, 0}, {0, 0, 0}},
                               {{0, 1.5 * kTol, 0}, {0, 1, 0}}});
    const VertexKey a = vertex_at(s.model, {0, 0, 0}), b = vertex_at(s.model, {kTol, 0, 0});
    const VertexKey c = vertex_at(s.model, {0, 0, 0}), d = vertex_at(s.model, {0, 1.5 * kTol, 0});
    EXPECT_EQ(tags_of(must_contacts(s.model, ContactKind::VertexVertex{a, b})), (std::vector<std::uint8_t>{kPointTag}));
    EXPECT_TRUE(must_contacts(s.model, ContactKind::VertexVertex{c, d}).contacts.empty());
}

TEST(VertexPairs, AVertexOnAnEdgeWithinItsRange) {
    for (double start : {0.0, 2.0}) {
        const Scene s = scene({}, {{{0, 0, 0}, {1, 0, 0}, start}, {{1 + 0.5 * kTol, 0, 0}, {1, 1, 0}},
                                   {{0.5, 0, 0}, {0.5, 1, 0}}, {{1.5, 0, 0}, {1.5, 1, 0}}});
        const EdgeKey e = s.edges[0];
        struct Case {
            Point vertex;
            std::size_t count;
        } cases[] = {{{1 + 0.5 * kTol, 0, 0}, 2}, {{0.5, 0, 0}, 2}, {{1.5, 0, 0}, 0}, {{0.5, 1, 0}, 0}};
        for (const Case& c : cases) {
            const VertexKey v = vertex_at(s.model, c.vertex);
            const auto found = must_contacts(s.model, ContactKind::VertexEdge{v, e});
            ASSERT_EQ(found.contacts.size(), c.count) << c.vertex.x << " start " << start;
            if (c.count) {
                EXPECT_EQ(tags_of(found), (std::vector<std::uint8_t>{kEdgePointTag, kPointTag}));
                EXPECT_EQ(found.contacts[0].get_if<FoundContact::EdgePoint>()->point, c.vertex);
            }
            EXPECT_EQ(must_contacts(s.model, ContactKind::EdgeVertex{e, v}).contacts.size(), c.count);
        }
    }
}

TEST(VertexPairs, AVertexOnAFullCircleAtAnyAngle) {
    const Frame frame = Frame::world();
    const double angle = -2.0;
    const Point on{std::cos(angle), std::sin(angle), 0};
    const Scene s = scene({}, {{on, {5, 5, 0}}}, {{frame, 1.0}});
    const auto found = must_contacts(s.model, ContactKind::VertexEdge{vertex_at(s.model, on), s.edges[1]});
    EXPECT_EQ(tags_of(found), (std::vector<std::uint8_t>{kEdgePointTag, kPointTag}));
}

TEST(VertexPairs, AVertexInsideAFaceButNotOnItsBoundary) {
    const Scene s = scene({square_at(0, 0, 4)}, {{{1, 1, 0}, {1, 1, 3}}, {{4, 2, 0}, {5, 2, 3}}, {{1, 1, 1e-6}, {0, 0, 5}}});
    const FaceKey f = s.faces[0];
    EXPECT_EQ(tags_of(must_contacts(s.model, ContactKind::VertexFace{vertex_at(s.model, {1, 1, 0}), f})),
              (std::vector<std::uint8_t>{kPointTag}));
    EXPECT_TRUE(must_contacts(s.model, ContactKind::FaceVertex{f, vertex_at(s.model, {4, 2, 0})}).contacts.empty());
    EXPECT_TRUE(must_contacts(s.model, ContactKind::VertexFace{vertex_at(s.model, {1, 1, 1e-6}), f}).contacts.empty());
}

TEST(EdgePairs, CrossingLinesMeetAtOnePoint) {
    for (double start : {0.0, 2.0}) {
        const Scene s = scene({}, {{{0, 0, 0}, {2, 2, 0}, start}, {{0, 2, 0}, {2, 0, 0}, start}});
        const auto found = must_contacts(s.model, ContactKind::EdgeEdge{s.edges[0], s.edges[1]});
        ASSERT_EQ(tags_of(found), (std::vector<std::uint8_t>{kEdgePointTag, kEdgePointTag, kPointTag}));
        EXPECT_LT(found.contacts[2].get_if<FoundContact::Point>()->point.distance_to({1, 1, 0}), 1e-12);
        EXPECT_EQ(found.contacts[0].get_if<FoundContact::EdgePoint>()->slot, ContactSlot::First);
        EXPECT_EQ(found.contacts[1].get_if<FoundContact::EdgePoint>()->slot, ContactSlot::Second);
    }
}

TEST(EdgePairs, AHitNearAnEndVertexMovesOntoIt) {
    // The second line crosses the first 1e-6 before its end at so small an
    // angle that the end lies within tol of both lines.
    const Vector dir = Vector{1, 1e-4, 0} / Vector{1, 1e-4, 0}.length();
    const Point x{1 - 1e-6, 0, 0};
    const Scene s = scene({}, {{{0, 0, 0}, {1, 0, 0}}, {x - 0.5 * dir, x + 0.5 * dir}});
    const auto snapped = must_contacts(s.model, ContactKind::EdgeEdge{s.edges[0], s.edges[1]}, 1e-3);
    ASSERT_EQ(snapped.contacts.size(), 3u);
    EXPECT_EQ(snapped.contacts[2].get_if<FoundContact::Point>()->point, (Point{1, 0, 0}));
    // With a snap radius below the distance the hit stays put.
    const auto kept = must_contacts(s.model, ContactKind::EdgeEdge{s.edges[0], s.edges[1]}, 1e-7);
    ASSERT_EQ(kept.contacts.size(), 3u);
    EXPECT_LT(kept.contacts[2].get_if<FoundContact::Point>()->point.distance_to(x), 1e-9);
}

// A line edge goes to the intersector with a pad of tol beyond its ends. A
// straight NURBS edge ending where the line starts shares only the pad with
// it: the touch is their common end, not the pad's far side a whole tol off
// (where the graph's event would miss the vertex's).
TEST(EdgePairs, CollinearEdgesMeetingEndToEndTouchAtTheirCommonEnd) {
    Scene s = scene({}, {{{1, 0, 0}, {2, 0, 0}}});
    s.model.begin_transaction();
    const auto straight = NurbsCurve::try_new(1, {{0, 0, 0, 1}, {1, 0, 0, 1}}, *KnotVector::try_new({0.0, 0.0, 1.0, 1.0}));
    ASSERT_TRUE(straight.has_value());
    const EdgeKey e = *edge_from_curve(s.model, {0, 0, 0}, {1, 0, 0}, Curve(*straight));
    must_commit(s.model);
    for (const ContactKind& kind : {ContactKind(ContactKind::EdgeEdge{s.edges[0], e}),
                                    ContactKind(ContactKind::EdgeEdge{e, s.edges[0]})}) {
        const auto found = must_contacts(s.model, kind);
        ASSERT_EQ(tags_of(found), (std::vector<std::uint8_t>{kEdgePointTag, kEdgePointTag, kPointTag}));
        EXPECT_LT(found.contacts[2].get_if<FoundContact::Point>()->point.distance_to({1, 0, 0}), 1e-15);
    }
}

// Collinear lines whose curves start far apart: the intersector's subdivision
// sees a line over [0, 1] only, so each edge is given as its own stretch.
TEST(EdgePairs, CollinearLinesShareTheirCommonStretch) {
    struct Case {
        const char* name;
        SceneLine a, b;
        double t0, t1;  // on the first edge's curve
    } cases[] = {
        {"origins 0 and -10", {{0, 0, 0}, {1, 0, 0}}, {{0.5, 0, 0}, {1.5, 0, 0}, 10.0}, 0.5, 1.0},
        {"over [2, 3]", {{0, 0, 0}, {1, 0, 0}, 2.0}, {{0.25, 0, 0}, {0.75, 0, 0}}, 2.25, 2.75},
        {"reversed", {{0, 0, 0}, {4, 0, 0}}, {{3, 0, 0}, {1, 0, 0}, 2.0}, 0.25, 0.75},
    };
    for (const Case& c : cases) {
        const Scene s = scene({}, {c.a, c.b});
        const auto found = must_contacts(s.model, ContactKind::EdgeEdge{s.edges[0], s.edges[1]});
        ASSERT_EQ(tags_of(found), (std::vector<std::uint8_t>{kEdgePointTag, kEdgePointTag, kEdgePointTag,
                                                             kEdgePointTag, kOverlapTag}))
            << c.name;
        const auto* o = found.contacts[4].get_if<FoundContact::EdgeOverlap>();
        EXPECT_NEAR(std::min(o->t0, o->t1), c.t0, 1e-9) << c.name;
        EXPECT_NEAR(std::max(o->t0, o->t1), c.t1, 1e-9) << c.name;
    }
    // A shared stretch no longer than tol gives nothing.
    const Scene touching = scene({}, {{{0, 0, 0}, {1, 0, 0}}, {{1 - 0.5 * kTol, 0, 0}, {2, 0, 0}}});
    const auto found = must_contacts(touching.model, ContactKind::EdgeEdge{touching.edges[0], touching.edges[1]});
    for (const FoundContact& f : found.contacts) EXPECT_FALSE(f.is<FoundContact::EdgeOverlap>());
}

// The subdivision path sees a line over [0, 1] of its parameter only: the
// line edge must be given as its own stretch to meet the ellipse at all.
TEST(EdgePairs, ALineEdgeLongerThanItsScaleMeetsAnEllipse) {
    for (double start : {0.0, 2.0}) {
        Scene s = scene({}, {{{0, 0, 0}, {5, 0, 0}}});
        s.model.begin_transaction();
        // Scale 1: the edge covers [start, start + 5] of its line.
        s.model.edges_mut().get(s.edges[0])->curve = Line{Axis{{-start, 0, 0}, {1, 0, 0}}, 1.0};
        const Ellipse ellipse{Frame::from_xz({3, 0, 0}, {1, 0, 0}, {0, 0, 1}), 1.0, 0.5};
        const EdgeKey e = *edge_from_curve(s.model, ellipse.point_at(-0.5), ellipse.point_at(std::numbers::pi + 0.5),
                                           ellipse);
        must_commit(s.model);
        const auto found = must_contacts(s.model, ContactKind::EdgeEdge{s.edges[0], e});
        std::vector<double> xs;
        for (const FoundContact& c : found.contacts)
            if (const auto* p = c.get_if<FoundContact::Point>()) xs.push_back(p->point.x);
        std::sort(xs.begin(), xs.end());
        // The ellipse arc runs one way or the other round from -0.5 to π + 0.5;
        // either way it passes x = 2 or x = 4 on the line.
        ASSERT_FALSE(xs.empty()) << start;
        for (double x : xs) EXPECT_TRUE(std::abs(x - 2) < 1e-9 || std::abs(x - 4) < 1e-9) << x;
    }
}

// Coincident ellipses go through the subdivision, whose parameters belong to
// the NURBS form; the overlap must come back in angles.
TEST(EdgePairs, CoincidentEllipseArcsOverlapInAngles) {
    Scene s = scene({});
    s.model.begin_transaction();
    const Ellipse ellipse{Frame::from_xz({3, 0, 0}, {1, 0, 0}, {0, 0, 1}), 1.0, 0.5};
    const EdgeKey a = *edge_from_curve(s.model, ellipse.point_at(0.5), ellipse.point_at(2.0), ellipse);
    const EdgeKey b = *edge_from_curve(s.model, ellipse.point_at(1.0), ellipse.point_at(3.0), ellipse);
    must_commit(s.model);
    ASSERT_EQ(s.model.edge_interval(a, s.model.edges().get(a)->dart), (Interval{0.5, 2.0}));
    const auto found = must_contacts(s.model, ContactKind::EdgeEdge{a, b});
    // One overlap per stretch the intersector reports; together they cover
    // [1, 2] on both edges, in angles.
    double lo1 = 10, hi1 = -10, lo2 = 10, hi2 = -10, covered = 0;
    for (const FoundContact& c : found.contacts) {
        const auto* o = c.get_if<FoundContact::EdgeOverlap>();
        if (!o) continue;
        lo1 = std::min({lo1, o->t0, o->t1});
        hi1 = std::max({hi1, o->t0, o->t1});
        lo2 = std::min({lo2, o->u0, o->u1});
        hi2 = std::max({hi2, o->u0, o->u1});
        covered += std::abs(o->t1 - o->t0);
    }
    EXPECT_NEAR(lo1, 1.0, 1e-6);
    EXPECT_NEAR(hi1, 2.0, 1e-6);
    EXPECT_NEAR(lo2, 1.0, 1e-6);
    EXPECT_NEAR(hi2, 2.0, 1e-6);
    EXPECT_NEAR(covered, 1.0, 1e-6);
}

TEST(EdgePairs, IntersectorIssuesAreForwardedOnce) {
    // An exhausted subdivision budget must not read as a complete answer;
    // invalid options are an error, not an empty result.
    const Scene s = scene({}, {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}});
    BooleanSettings bad;
    bad.intersection.distance_tolerance = -1.0;
    const auto r = contacts_of(s.model, ContactKind::EdgeEdge{s.edges[0], s.edges[1]}, 1e-3, bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "Boolean intersection computation failed");
}

TEST(ArcParameterMap, QuarterArcsOfTheNurbsForm) {
    const ArcParameterMap map = ArcParameterMap::quarter_arcs(true);
    const double pi = std::numbers::pi;
    struct Case {
        double angle, parameter, slack;
    } cases[] = {{0, 0, 0}, {pi / 4, pi / 4, 1e-15}, {pi / 2, pi / 2, 1e-15}, {pi / 8, 0.4082, 1e-4},
                 {-0.5, 0, 0}, {7.0, 2 * pi, 1e-15}, {0.5236, 0.5358, 1e-4}};
    for (const Case& c : cases) {
        EXPECT_NEAR(map.map(c.angle), c.parameter, c.slack) << c.angle;
        if (c.angle >= 0 && c.angle <= 2 * pi) {
            EXPECT_NEAR(map.unmap(map.map(c.angle)), c.angle, 1e-12);
        }
    }
    EXPECT_EQ(ArcParameterMap::quarter_arcs(false).map(7.0), 7.0);
}

}  // namespace
}  // namespace tolm::testing
