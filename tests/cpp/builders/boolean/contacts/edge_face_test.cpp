/*
 * Asks for the contacts of a single edge with a single face and checks which form the answer
 * takes. Isolated meetings come back in contacts, as an edge point followed by the point contact
 * itself, while an edge lying in the surface comes back in curves as a pending overlap with its
 * imprint. Models built by hand open a transaction, add the edge and commit before the query.
 * Several tests repeat with a shifted curve parameter, since an edge need not start at parameter 0
 * of its line.
 */
#include <gtest/gtest.h>

#include "builders/boolean/contact_fixtures.h"
#include "builders/imprint/imprint_fixtures.h"

namespace tolm::testing {
namespace {

constexpr double kEdgeTol = 1e-9;

TEST(EdgeFaceContacts, ALinePiercingAFaceInsideItsBoundary) {
    for (double start : {0.0, 2.0}) {
        // The four lines pierce the face at (1, 1, 0), pass outside it at (5, 5), cross its
        // boundary at (4, 2), and stop at z = 1 above it. Only the first may give contacts.
        const Scene s = scene({square_at(0, 0, 4)}, {{{1, 1, -1}, {1, 1, 1}, start},
                                                   {{5, 5, -1}, {5, 5, 1}, start},
                                                   {{4, 2, -1}, {4, 2, 1}, start},
                                                   {{1, 1, 1}, {1, 1, 2}, start}});
        const FaceKey f = s.faces[0];
        const auto inside = must_contacts(s.model, ContactKind::EdgeFace{s.edges[0], f});
        // Tag 1 is an edge point and tag 0 a point contact. The assertion also guards the access
        // to contacts[1] below.
        ASSERT_EQ(tags_of(inside), (std::vector<std::uint8_t>{1, 0})) << start;
        EXPECT_LT(inside.contacts[1].get_if<FoundContact::Point>()->point.distance_to({1, 1, 0}), 1e-12);
        EXPECT_EQ(inside.contacts[1].get_if<FoundContact::Point>()->tangential, 0);
        EXPECT_EQ(tags_of(must_contacts(s.model, ContactKind::FaceEdge{f, s.edges[0]})), tags_of(inside));
        for (std::size_t k : {1u, 2u, 3u})
            EXPECT_TRUE(must_contacts(s.model, ContactKind::EdgeFace{s.edges[k], f}).contacts.empty()) << k;
    }
}

TEST(EdgeFaceContacts, ACrossingNearTheEdgesEndIsReportedAtItsVertex) {
    const Vector dir = Vector{1, 0, 0.25} / Vector{1, 0, 0.25}.length();
    // The end v lies 0.5e-9 above the plane and the line climbs 1 in 4, so the true crossing is
    // about 2e-9 before v. That is further than kEdgeTol, yet v itself is within it of the plane.
    const Point v{1, 1, 0.5 * kEdgeTol};
    const Scene s = scene({square_at(0, 0, 4)}, {{v - dir, v}});
    const auto found = must_contacts(s.model, ContactKind::EdgeFace{s.edges[0], s.faces[0]});
    ASSERT_EQ(found.contacts.size(), 2u);
    // Exact equality: the contact takes the vertex's own point, not the computed crossing.
    EXPECT_EQ(found.contacts[1].get_if<FoundContact::Point>()->point, v);
}

TEST(EdgeFaceContacts, ACircleLyingInThePlaneBecomesOnePendingCurve) {
    const Scene s = scene({square_at(0, 0, 4)}, {}, {{Frame::from_xz({2, 2, 0}, {1, 0, 0}, {0, 0, 1}), 3.0}});
    const auto found = must_contacts(s.model, ContactKind::EdgeFace{s.edges[0], s.faces[0]});
    EXPECT_TRUE(found.contacts.empty());
    ASSERT_EQ(found.curves.size(), 1u);
    const Imprint& imprint = found.curves[0].get_if<PendingCurve::Overlap>()->imprint;
    // The circle reaches x = 5, past the face's boundary at x = 4, yet the full turn is returned:
    // the pending curve is not trimmed to the face.
    EXPECT_NEAR(std::abs(imprint.interval.end - imprint.interval.start), 2 * std::numbers::pi, 1e-12);
    const Point2 uv = imprint.pcurve.point_at_fraction(0.25);
    EXPECT_NEAR((uv - Point2{2, 2}).length(), 3.0, 1e-9);
}

// A line edge lying along a ruling of the band, on a line whose parameter
// starts at z = 0: the edge covers [2, 3] of it.
TEST(EdgeFaceContacts, ALineAlongACylinderRulingGivesAStraightPcurve) {
    for (double start : {0.0, 2.0}) {
        ImprintFixture band = band_fixture();
        band.model.begin_transaction();
        const Point p{1, 0, 2}, q{1, 0, 3};
        // Lowering the origin by start keeps the edge at z = 2 to 3 while its parameters move: [0,
        // 1] for start 0, [2, 3] for start 2.
        const Line line{Axis{{1, 0, 2 - start}, {0, 0, 1}}, 1.0};
        const EdgeKey e = *edge_from_curve(band.model, p, q, line);
        must_commit(band.model);
        const auto found = must_contacts(band.model, ContactKind::EdgeFace{e, band.face});
        ASSERT_EQ(found.curves.size(), 1u) << start;
        const Imprint& imprint = found.curves[0].get_if<PendingCurve::Overlap>()->imprint;
        EXPECT_TRUE(imprint.pcurve.curve.is<Line2>());
        const Point a = imprint.curve.point_at(imprint.interval.start);
        const Point b = imprint.curve.point_at(imprint.interval.end);
        // The imprint may run either way along the ruling, hence the min and max of its two ends.
        EXPECT_NEAR(std::min(a.z, b.z), 2.0, 1e-6) << start;
        EXPECT_NEAR(std::max(a.z, b.z), 3.0, 1e-6) << start;
    }
}

// The line x = 1, z = 5 runs along y and touches the unit cylinder at (1, 0, 5) without crossing
// it.
TEST(EdgeFaceContacts, ALineTouchingTheBandIsATangentialContact) {
    ImprintFixture band = band_fixture();
    band.model.begin_transaction();
    const EdgeKey e = *edge_from_curve(band.model, {1, -1, 5}, {1, 1, 5}, Line{Axis{{1, -1, 5}, {0, 1, 0}}, 2.0});
    must_commit(band.model);
    const auto found = must_contacts(band.model, ContactKind::EdgeFace{e, band.face});
    bool tangential = false;
    for (const FoundContact& c : found.contacts)
        if (const auto* p = c.get_if<FoundContact::Point>()) {
            // The number of points is left open, but each one reported must be the touching point,
            // and at least one must be flagged tangential.
            EXPECT_LT(p->point.distance_to({1, 0, 5}), 1e-6);
            tangential = tangential || p->tangential;
        }
    EXPECT_TRUE(tangential);
}

}  // namespace
}  // namespace tolm::testing
