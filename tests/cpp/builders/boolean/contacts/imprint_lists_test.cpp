#include <gtest/gtest.h>

#include "builders/boolean/contact_fixtures.h"
#include "builders/imprint/imprint_fixtures.h"
#include "tolm/builders/boolean/contacts/imprint_lists.h"
#include "tolm/geometry/dim3/nurbs/curve.h"

namespace tolm::testing {
namespace {

// On the 4 x 4 square: A and D on its boundary, B and C inside.
const Point2 kChainA{0, 1}, kChainB{1, 1}, kChainC{2, 2}, kChainD{4, 2}, kChainInnerD{3, 2}, kChainE{2, 1};

std::vector<Imprint> tidied(const ImprintFixture& f, std::vector<Imprint> imprints) {
    PairContacts store;
    store.face_curves[0][f.face] = std::move(imprints);
    store.face_curves[1][f.face] = {plane_segment(kChainA, kChainB)};
    auto done = store.imprints_per_face(f.model, 1e-10, 1e-9);
    if (!done) throw std::runtime_error(done.error().to_string());
    EXPECT_EQ(store.face_curves[1].at(f.face).size(), 1u);
    return store.face_curves[0].at(f.face);
}

bool same_imprint(const Imprint& a, const Imprint& b) {
    return a.curve == b.curve && a.interval == b.interval && a.pcurve == b.pcurve;
}

std::vector<Point2> corners_of(const Imprint& imprint) {
    std::vector<Point2> out;
    if (const auto* n = imprint.pcurve.curve.get_if<NurbsCurve2>())
        for (const auto& h : n->control_points) out.push_back({h.x / h.w, h.y / h.w});
    return out;
}

TEST(ImprintsPerFace, JoinsBoundaryToBoundaryChainsOfLinesOnly) {
    const ImprintFixture sq = square_fixture();
    struct Case {
        const char* name;
        std::vector<Imprint> imprints;
        std::size_t count;
        std::vector<Point2> polyline;  // of the first imprint, when joined
    } cases[] = {
        {"chain A-B-C-D", {plane_segment(kChainA, kChainB), plane_segment(kChainB, kChainC), plane_segment(kChainC, kChainD)}, 1, {kChainA, kChainB, kChainC, kChainD}},
        {"chain filed from D", {plane_segment(kChainD, kChainC), plane_segment(kChainB, kChainC), plane_segment(kChainA, kChainB)}, 1,
         {kChainA, kChainB, kChainC, kChainD}},
        {"end inside", {plane_segment(kChainA, kChainB), plane_segment(kChainB, kChainC), plane_segment(kChainC, kChainInnerD)}, 3, {}},
        {"closed triangle", {plane_segment(kChainB, kChainC), plane_segment(kChainC, kChainE), plane_segment(kChainE, kChainB)}, 3, {}},
        {"star", {plane_segment(kChainB, kChainA), plane_segment(kChainB, kChainC), plane_segment(kChainB, kChainE)}, 3, {}},
        {"one segment across", {plane_segment(kChainA, kChainD), plane_segment({1, 3}, {2, 3})}, 2, {}},
        {"repeat reversed", {plane_segment(kChainB, kChainC), plane_segment(kChainC, kChainB)}, 1, {}},
        {"with an arc", {plane_segment(kChainB, kChainC), plane_arc({2, 2}, 1, 0, 1), plane_segment(kChainB, kChainC)}, 2, {}},
    };
    for (const Case& c : cases) {
        const auto out = tidied(sq, c.imprints);
        ASSERT_EQ(out.size(), c.count) << c.name;
        if (!c.polyline.empty()) {
            const auto corners = corners_of(out[0]);
            ASSERT_EQ(corners.size(), c.polyline.size()) << c.name;
            // Starts at whichever end was met first in filing order.
            const bool forward = (corners.front() - c.polyline.front()).length() < 1e-12;
            for (std::size_t k = 0; k < corners.size(); ++k) {
                const Point2 want = forward ? c.polyline[k] : c.polyline[c.polyline.size() - 1 - k];
                EXPECT_LT((corners[k] - want).length(), 1e-12) << c.name;
            }
        } else if (c.count == c.imprints.size()) {
            // Unjoined components keep their imprints, in the order they were reached.
            for (const Imprint& given : c.imprints)
                EXPECT_EQ(std::count_if(out.begin(), out.end(), [&](const Imprint& i) { return same_imprint(i, given); }),
                          1)
                    << c.name;
        }
    }
    // Ends that coincide do not make a repeat when the middles differ.
    const Imprint straight = plane_segment({1, 1}, {3, 1});
    const Imprint bent = plane_arc({2, 1}, 1, 0, std::numbers::pi).reversed();
    EXPECT_EQ(tidied(sq, {straight, bent}).size(), 2u);
}

// Far from the origin two faces' copies of one section point part by more
// than the 1e-9 the face imprinting joins within; within the linear tolerance
// the tidying makes them one, and with a tolerance of 1e-8 nothing moves.
TEST(ImprintsPerFace, EndsWithinTheLinearToleranceMeetAndLandOnTheBoundary) {
    const ImprintFixture sq = square_fixture();
    const Point2 c{2, 2}, near_c{2 + 3e-9, 2 - 2e-9};
    struct Case {
        const char* name;
        std::vector<Imprint> imprints;
        double linear;
        std::vector<std::pair<Point2, Point2>> ends;  // of each imprint after tidying
    } cases[] = {
        {"inner ends meet", {plane_segment({1, 1}, c), plane_segment(near_c, {3, 1})}, 1e-6, {{{1, 1}, c}, {c, {3, 1}}}},
        {"a tolerance of 1e-8 moves nothing", {plane_segment({1, 1}, c), plane_segment(near_c, {3, 1})}, 1e-8,
         {{{1, 1}, c}, {near_c, {3, 1}}}},
        {"ends beyond the tolerance stay", {plane_segment({1, 1}, c), plane_segment({2 + 3e-8, 2}, {3, 1})}, 2e-8,
         {{{1, 1}, c}, {{2 + 3e-8, 2}, {3, 1}}}},
        {"an end off a side lands on it", {plane_segment({2, 4 - 5e-9}, c), plane_segment(c, {3, 3})}, 1e-6,
         {{{2, 4}, c}, {c, {3, 3}}}},
        {"an end off a corner lands on it", {plane_segment({4 - 3e-9, 4 + 2e-9}, c), plane_segment(c, {3, 1})}, 1e-6,
         {{{4, 4}, c}, {c, {3, 1}}}},
        // An arc cannot move its end, filed first or not: the line's end moves.
        {"a line meets an arc filed after it", {plane_segment({3 + 3e-9, 2}, {3, 1}), plane_arc(c, 1, 0, std::numbers::pi / 2)},
         1e-6, {{{3, 2}, {3, 1}}, {{3, 2}, {2, 3}}}},
    };
    for (const Case& k : cases) {
        PairContacts store;
        store.face_curves[0][sq.face] = k.imprints;
        ASSERT_TRUE(store.imprints_per_face(sq.model, 1e-10, k.linear)) << k.name;
        const std::vector<Imprint>& out = store.face_curves[0].at(sq.face);
        ASSERT_EQ(out.size(), k.ends.size()) << k.name;
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_LE(out[i].pcurve.point_at_fraction(0.0).distance_to(k.ends[i].first), 1e-15) << k.name << " " << i;
            EXPECT_LE(out[i].pcurve.point_at_fraction(1.0).distance_to(k.ends[i].second), 1e-15) << k.name << " " << i;
        }
    }
}

TEST(LandEndsOnCorners, TakesTheNearestCornerWithinTheLinearTolerance) {
    const ImprintFixture sq = square_fixture();
    const Face face{&sq.model, sq.face, false};
    struct Case {
        const char* name;
        Imprint imprint;
        double linear;
        Point2 start;
    } cases[] = {
        {"off a corner", plane_segment({4 - 3e-9, 4 + 2e-9}, {2, 2}), 1e-6, {4, 4}},
        {"within 1e-9 already", plane_segment({4 - 5e-10, 4}, {2, 2}), 1e-6, {4 - 5e-10, 4}},
        {"a tolerance of 1e-8", plane_segment({4 - 3e-9, 4 + 2e-9}, {2, 2}), 1e-8, {4 - 3e-9, 4 + 2e-9}},
        {"beyond the tolerance", plane_segment({4 - 3e-6, 4}, {2, 2}), 1e-6, {4 - 3e-6, 4}},
    };
    for (Case& k : cases) {
        std::vector<Imprint> imprints{k.imprint};
        land_ends_on_corners(face, imprints, k.linear);
        EXPECT_LE(imprints[0].pcurve.point_at_fraction(0.0).distance_to(k.start), 1e-15) << k.name;
        EXPECT_LE(imprints[0].pcurve.point_at_fraction(1.0).distance_to({2, 2}), 1e-15) << k.name;
    }

    // Far from the origin a vertex's point, taken to (u, v), is a unit in the
    // last place or two off the pcurves' ends at it, and there that is more
    // than 1e-9: an end on a pcurve's end lands where the face's imprinting
    // finds the vertex, which it once missed, leaving the chord unplaced. Here
    // the vertex at (4, 4) lies 3e-9 off its pcurves' ends.
    ImprintFixture moved = square_fixture();
    for (const auto& [key, vertex] : moved.model.vertices())
        if (vertex.point == Point{4, 4, 0}) moved.model.vertex_point_mut(key)->x = 4 - 3e-9;
    const Face shifted{&moved.model, moved.face, false};
    std::vector<Imprint> on_pcurve_end{plane_segment({4, 4}, {2, 2})};
    land_ends_on_corners(shifted, on_pcurve_end, 1e-6);
    EXPECT_EQ(on_pcurve_end[0].pcurve.point_at_fraction(0.0), (Point2{4 - 3e-9, 4}));
    EXPECT_LE(on_pcurve_end[0].pcurve.point_at_fraction(1.0).distance_to({2, 2}), 1e-15);
}

TEST(PolylineImprint, ChordLengthKnotsAndItsFailures) {
    const std::vector<Point> points{{0, 0, 0}, {1, 0, 0}, {1, 3, 0}};
    const std::vector<Point2> uv{{0, 0}, {1, 0}, {1, 3}};
    const auto made = polyline_imprint(points, uv);
    ASSERT_TRUE(made);
    const auto* curve = made->curve.get_if<NurbsCurve>();
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->knots.as_vector(), (std::vector<double>{0, 0, 0.25, 1, 1}));
    EXPECT_EQ(made->interval, (Interval{0, 1}));
    EXPECT_EQ(made->pcurve.interval, (Interval{0, 1}));

    struct Bad {
        const char* name;
        std::vector<Point> points;
        std::vector<Point2> uv;
        std::uint8_t tag;
    } bad[] = {
        {"coincident", {{1, 1, 1}, {1, 1, 1}}, {{0, 0}, {0, 0}}, NurbsError(NurbsError::DegenerateInterval{0, 0}).tag()},
        {"none", {}, {}, NurbsError(NurbsError::EmptyControlPolygon{}).tag()},
        {"one point", {{0, 0, 0}}, {{0, 0}}, NurbsError(NurbsError::KnotCountMismatch{0, 0}).tag()},
        {"uv short", points, {{0, 0}, {1, 0}}, NurbsError(NurbsError::KnotCountMismatch{0, 0}).tag()},
    };
    for (const Bad& b : bad) {
        const auto r = polyline_imprint(b.points, b.uv);
        ASSERT_FALSE(r) << b.name;
        EXPECT_EQ(r.error().tag(), b.tag) << b.name << ": " << r.error().diagnostic_text();
    }
}

TEST(PointOnFaceBoundary, TestsTheBoundaryPcurves) {
    const ImprintFixture sq = square_fixture();
    const Face face{&sq.model, sq.face, false};
    EXPECT_TRUE(point_on_face_boundary(face, 0.0, 2.0, 1e-10));
    EXPECT_TRUE(point_on_face_boundary(face, 4.0, 4.0, 1e-10));
    EXPECT_FALSE(point_on_face_boundary(face, 2.0, 2.0, 1e-10));
    EXPECT_FALSE(point_on_face_boundary(face, 1e-9, 2.0, 1e-10));
}

}  // namespace
}  // namespace tolm::testing
