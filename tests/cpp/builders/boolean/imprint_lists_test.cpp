/*
 * Checks how the imprints filed for a face are tidied, how a polyline imprint is built from points
 * and their uv, and how a uv point is tested against a face's boundary. The tidying cases run
 * through one helper that files imprints in a contact store, tidies the store in place and hands
 * back the list for comparison. The faces come from a square fixture, so expected results can be
 * read off the coordinates.
 */
#include <gtest/gtest.h>

#include "builders/boolean/contact_fixtures.h"
#include "builders/faces/imprint_fixtures.h"
#include "tolm/builders/boolean/imprint_lists.h"
#include "tolm/geometry/dim3/nurbs/curve.h"

namespace tolm::testing {
namespace {

// On the 4 x 4 square: A and D on its boundary, B and C inside.
const Point2 kChainA{0, 1}, kChainB{1, 1}, kChainC{2, 2}, kChainD{4, 2}, kChainInnerD{3, 2}, kChainE{2, 1};

// Files the imprints under side 0 and a lone segment under side 1 of the same face, then returns
// side 0 after tidying. The side 1 segment equals the first link of some chains, so its count
// staying at 1 shows that the sides are not merged.
std::vector<Imprint> tidied(const ImprintFixture& f, std::vector<Imprint> imprints) {
    PairContacts store;
    store.face_curves[0][f.face] = std::move(imprints);
    store.face_curves[1][f.face] = {plane_segment(kChainA, kChainB)};
    auto done = store.imprints_per_face(f.model, 1e-10);
    // A thrown error ends the test here; a fatal gtest assertion can't be used in a function that
    // returns a value.
    if (!done) throw std::runtime_error(done.error().to_string());
    EXPECT_EQ(store.face_curves[1].at(f.face).size(), 1u);
    return store.face_curves[0].at(f.face);
}

// Compares exactly, without tolerance, so it holds only for an imprint passed through unchanged.
bool same_imprint(const Imprint& a, const Imprint& b) {
    return a.curve == b.curve && a.interval == b.interval && a.pcurve == b.pcurve;
}

// Control points are homogeneous, so each is divided by its weight. A pcurve that is not NURBS
// gives an empty list, which then fails the size check for a joined case.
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
        // Left empty where no join is expected, which also selects the check made in the loop
        // below.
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
            // A chain may come out from either end. For a four-point chain starting at D, corner 0
            // is compared with polyline[3] and corner 3 with polyline[0].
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
    // The half circle about (2, 1) runs from (3, 1) to (1, 1), and reversing it gives the straight
    // segment's ends in the same order. Only the middles tell them apart: (2, 1) on the segment,
    // (2, 2) on the arc.
    const Imprint bent = plane_arc({2, 1}, 1, 0, std::numbers::pi).reversed();
    EXPECT_EQ(tidied(sq, {straight, bent}).size(), 2u);
}

// The chords measure 1 and 3, so the middle point falls at 1/4 of the total length, which is the
// inner knot 0.25.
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
        // Only the kind of error is compared, so the zeros passed to build these sample errors
        // don't matter.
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
    // The point is 1e-9 off the side u = 0, ten times the tolerance, so it must not count as on
    // the boundary.
    EXPECT_FALSE(point_on_face_boundary(face, 1e-9, 2.0, 1e-10));
}

}  // namespace
}  // namespace tolm::testing
