/*
 * Asks for the contacts of one face pair at a time and checks which kind of answer comes back. The
 * planar tests build two polygons in a scene and expect finished contacts: one region, a pair of
 * face curves, or nothing. The curved tests build two solids, go through their faces or pick one
 * from each, and also read the pending curves, coincidence count and issues. Expected positions
 * follow from elementary geometry, so the checks don't depend on how a curve is split or which way
 * it runs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "builders/boolean/contact_fixtures.h"

namespace tolm::testing {
namespace {

// Six corners around an L of area 3 with its reflex corner at (1, 1). The mean of the corners is
// also (1, 1), so it lies on the boundary, not inside.
std::vector<Point> l_shape(double z) {
    return {{0, 0, z}, {2, 0, z}, {2, 1, z}, {1, 1, z}, {1, 2, z}, {0, 2, z}};
}

TEST(PlanarFaceContacts, CoplanarFacesShareARegionWhenEitherReachesIntoTheOther) {
    struct Case {
        const char* name;
        std::vector<Point> a, b;
        // Whether the faces share area, not merely an edge or a strip thinner than the tolerance.
        // In the crosswise case no corner of either rectangle lies in the other, so testing
        // corners alone would miss the overlap.
        bool region;
    } cases[] = {
        {"overlapping", square_at(0, 0, 2), square_at(1, 1, 2), true},
        {"side by side", square_at(0, 0, 1), square_at(1, 0, 1), false},
        {"apart", square_at(0, 0, 1), square_at(3, 0, 1), false},
        {"small inside large", square_at(0, 0, 10), square_at(4, 4, 1), true},
        {"large around small", square_at(4, 4, 1), square_at(0, 0, 10), true},
        {"crosswise", rectangle(0, 0, 4, 1, 1), rectangle(1, -1, 1.8, 3, 1), true},
        {"equal L shapes", l_shape(0), l_shape(0), true},
        {"parallel 2 tol apart", square_at(0, 0, 1), square_at(0, 0, 1, 2e-9), false},
        // A thin L round the square's corner touches it along two edges; the
        // centre of the L's samples lies in the square, outside the L.
        {"L round a corner", square_at(0, 0, 1), {{1, 0, 0}, {1.2, 0, 0}, {1.2, 1.2, 0}, {0, 1.2, 0}, {0, 1, 0}, {1, 1, 0}},
         false},
        // Corners half a tolerance past the other's side, as an earlier
        // imprint may leave them: no region thinner than the tolerance.
        {"half a tol into the side", square_at(0, 0, 1), square_at(0.5, 1 - 5e-10, 1), false},
    };
    for (const Case& c : cases) {
        const Scene s = scene({c.a, c.b});
        const auto found = must_contacts(s.model, ContactKind::FaceFace{s.faces[0], s.faces[1]});
        // An overlap gives one contact for the pair as a whole, unlike a crossing, which gives one
        // for each face.
        EXPECT_EQ(found.contacts.size(), c.region ? 1u : 0u) << c.name;
        if (c.region) {
            EXPECT_TRUE(found.contacts[0].is<FoundContact::Region>()) << c.name;
        }
    }
}

TEST(PlanarFaceContacts, CrossingFacesMeetAlongTheirCommonStretch) {
    // A vertical square through the middle of the horizontal one.
    const std::vector<Point> wall{{1, 2, -1}, {3, 2, -1}, {3, 2, 1}, {1, 2, 1}};
    // The wall stands in the plane y = 2 and the square in z = 0, so they share the line y = 2, z
    // = 0. The square spans x from 0 to 4 and the wall from 1 to 3, which leaves the stretch from
    // 1 to 3.
    const Scene s = scene({square_at(0, 0, 4), wall});
    const auto found = must_contacts(s.model, ContactKind::FaceFace{s.faces[0], s.faces[1]});
    // The same stretch is filed twice, once for each face's slot. The check is fatal because both
    // entries are indexed next.
    ASSERT_EQ(found.contacts.size(), 2u);
    const auto* first = found.contacts[0].get_if<FoundContact::FaceCurve>();
    const auto* second = found.contacts[1].get_if<FoundContact::FaceCurve>();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->slot, ContactSlot::First);
    EXPECT_EQ(second->slot, ContactSlot::Second);
    // Parameters 0 and 1 are the ends of the stretch. Taking the minimum and maximum of x accepts
    // either direction.
    const Point a = first->imprint.curve.point_at(0.0), b = first->imprint.curve.point_at(1.0);
    EXPECT_NEAR(std::min(a.x, b.x), 1.0, 1e-9);
    EXPECT_NEAR(std::max(a.x, b.x), 3.0, 1e-9);
    EXPECT_NEAR(a.y, 2.0, 1e-12);
    // On a planar face the curve in (u, v) has to stay a plain line.
    EXPECT_TRUE(first->imprint.pcurve.curve.is<Line2>());

    // Sharing only a boundary edge, or overlapping by no more than tol: nothing.
    const std::vector<Point> hinge{{0, 0, 0}, {4, 0, 0}, {4, 0, 3}, {0, 0, 3}};
    // The hinge stands on the square's side from (0, 0, 0) to (4, 0, 0), so the common stretch
    // runs through neither interior.
    const Scene shared = scene({square_at(0, 0, 4), hinge});
    EXPECT_TRUE(must_contacts(shared.model, ContactKind::FaceFace{shared.faces[0], shared.faces[1]}).contacts.empty());
    const std::vector<Point> grazing{{4 - 0.5e-9, 2, -1}, {6, 2, -1}, {6, 2, 1}, {4 - 0.5e-9, 2, 1}};
    // This wall starts 0.5e-9 short of the square's side at x = 4, so the common stretch is only
    // half of the 1e-9 tolerance long.
    const Scene graze = scene({square_at(0, 0, 4), grazing});
    EXPECT_TRUE(must_contacts(graze.model, ContactKind::FaceFace{graze.faces[0], graze.faces[1]}).contacts.empty());
}

// The spheres meet in the plane x = 0.5, midway between the centres, on a circle of radius sqrt(1
// - 0.25) = sqrt(3) / 2, about 0.866.
TEST(SurfaceFaceContacts, TwoUnitSpheresOneApartMeetOnACircle) {
    OperandPair pair = operand_pair(sphere({0, 0, 0}, 1.0), sphere({1, 0, 0}, 1.0));
    std::size_t branches = 0;
    for (FaceKey a : pair.first.faces)
        for (FaceKey b : pair.second.faces) {
            const auto found = must_contacts(pair.model, ContactKind::FaceFace{a, b});
            // Sections of these curved faces arrive as pending curves, so the finished contacts
            // stay empty.
            EXPECT_TRUE(found.contacts.empty());
            for (const PendingCurve& c : found.curves) {
                const IntersectionBranch& branch = c.get_if<PendingCurve::Branch>()->branch;
                ++branches;
                // Fractions of the branch's own interval, since its parameters need not run from 0
                // to 1.
                for (double f : {0.0, 0.3, 0.7}) {
                    const Interval i = branch.curve.interval;
                    const Point p = branch.curve.curve.point_at(i.start + f * (i.end - i.start));
                    EXPECT_NEAR(p.x, 0.5, 1e-9);
                    EXPECT_NEAR(std::hypot(p.y, p.z), std::sqrt(3.0) / 2, 1e-9);
                }
            }
        }
    // Without this count the test would pass when no pair yields a curve, because the checks above
    // run only inside the loop.
    EXPECT_GE(branches, 1u);
}

TEST(SurfaceFaceContacts, CoincidentTouchingAndNestedSpheres) {
    {
        OperandPair same = operand_pair(sphere({0, 0, 0}, 1.0), sphere({0, 0, 0}, 1.0));
        std::uint64_t coincidences = 0;
        for (FaceKey a : same.first.faces)
            for (FaceKey b : same.second.faces) {
                const auto found = must_contacts(same.model, ContactKind::FaceFace{a, b});
                coincidences += found.coincidences;
                // Expected of every face pair, while the coincidence count only has to be positive
                // over all pairs together.
                EXPECT_EQ(found.issues, (IssueList{IntersectionIssue::CoincidentRegion}));
                EXPECT_TRUE(found.contacts.empty());
            }
        EXPECT_GE(coincidences, 1u);
    }
    {
        // Concentric spheres of radius 1 and 0.5 stay 0.5 apart, so nothing at all may be
        // reported, not even an issue.
        OperandPair nested = operand_pair(sphere({0, 0, 0}, 1.0), sphere({0, 0, 0}, 0.5));
        for (FaceKey a : nested.first.faces)
            for (FaceKey b : nested.second.faces) {
                const auto found = must_contacts(nested.model, ContactKind::FaceFace{a, b});
                EXPECT_TRUE(found.contacts.empty() && found.curves.empty() && found.issues.empty());
            }
    }
    {
        // The centres are 2 apart, the sum of the radii, so the spheres touch only at (0, 1, 0).
        OperandPair touching = operand_pair(sphere({0, 0, 0}, 1.0), sphere({0, 2, 0}, 1.0));
        std::size_t points = 0;
        for (FaceKey a : touching.first.faces)
            for (FaceKey b : touching.second.faces) {
                const auto found = must_contacts(touching.model, ContactKind::FaceFace{a, b});
                for (const FoundContact& c : found.contacts) {
                    ASSERT_TRUE(c.is<FoundContact::Point>());
                    EXPECT_LT(c.get_if<FoundContact::Point>()->point.distance_to({0, 1, 0}), 1e-9);
                    ++points;
                }
                EXPECT_TRUE(found.curves.empty());
            }
        // Counted over all face pairs: the touching point must be reported exactly once, not again
        // by another pair.
        EXPECT_EQ(points, 1u);
    }
}

// Walls on one axis: of two radii they never meet, and of one radius, walls
// stacked end to end meet only along the circle their edges share. Their
// NURBS forms were searched to the depth limit and the pair refused.
TEST(SurfaceFaceContacts, CoaxialCylinderWallsAreAnsweredInClosedForm) {
    struct Case {
        const char* name;
        double radius, base, height;
    };
    for (const Case c : {Case{"stacked, one radius", 1.0, 1.0, 1.0}, Case{"stacked below, taller", 1.0, -2.0, 2.0},
                         Case{"nested, two radii", 2.0, 0.0, 1.0}, Case{"apart along the axis", 1.0, 1.5, 1.0}}) {
        SCOPED_TRACE(c.name);
        // The first wall spans z from 0 to 1. The others span 1 to 2, -2 to 0, 0 to 1 at radius 2,
        // and 1.5 to 2.5, so only the two stacked cases share a circle with it.
        OperandPair pair = operand_pair(cylinder({0, 0, 0}, {0, 0, 1}, 1.0, 1.0),
                                        cylinder({0, 0, c.base}, {0, 0, 1}, c.radius, c.height));
        // Accepts any cylinder, so the face is picked by its surface type alone.
        const auto wall = [](const Cylinder&) { return true; };
        const FaceKey a = face_on<Cylinder>(pair.model, pair.first.faces, wall);
        const FaceKey b = face_on<Cylinder>(pair.model, pair.second.faces, wall);
        const auto found = must_contacts(pair.model, ContactKind::FaceFace{a, b});
        EXPECT_TRUE(found.contacts.empty() && found.curves.empty() && found.issues.empty());
        // Walls of one radius lie on the same infinite cylinder, yet without common area they must
        // not count as coincident.
        EXPECT_EQ(found.coincidences, 0u);
    }
}

TEST(SurfaceFaceContacts, APlaneAcrossACylinderIsAnsweredInClosedForm) {
    // The block's bottom lies at z = 1 and reaches 2 either way from the axis, so it cuts the
    // cylinder, which spans z from 0 to 4, in a whole circle of radius 1.
    OperandPair pair = operand_pair(cylinder({0, 0, 0}, {0, 0, 1}, 1.0, 4.0), block({-2, -2, 1}, 4, 4, 1));
    const FaceKey side = face_on<Cylinder>(pair.model, pair.first.faces, [](const Cylinder&) { return true; });
    const FaceKey bottom = plane_face(pair.model, pair.second.faces, {0, 0, 1}, {0, 0, 1});
    const auto found = must_contacts(pair.model, ContactKind::FaceFace{side, bottom});
    ASSERT_FALSE(found.curves.empty());
    EXPECT_EQ(found.unaccepted_branches, 0u);
    for (const PendingCurve& c : found.curves) {
        const IntersectionBranch& b = c.get_if<PendingCurve::Branch>()->branch;
        const Point p = b.curve.curve.point_at(b.curve.interval.start);
        EXPECT_NEAR(p.z, 1.0, 1e-9);
        EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-9);
    }
    BooleanSettings bad;
    bad.intersection.fit_tolerance = 0.0;
    // The same pair that succeeded above must be refused for a zero fit tolerance, so the options
    // are checked even where the answer has a closed form. The result is kept here to read its
    // error.
    const auto refused = contacts_of(pair.model, ContactKind::FaceFace{side, bottom}, 1e-3, bad);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().get_if<BooleanError::IntersectionFailed>()->error.is<IntersectionError::InvalidOptions>());
}

// A plane along the cylinder's axis meets it in two lines, which the closed
// form gives unbounded: they are cut to the faces' (u, v) boxes widened by 1%.
TEST(SurfaceFaceContacts, LinesOfAPlaneAlongACylinderAreBoundedToTheFaces) {
    // The block's near wall lies in x = 0.5, where the unit circle has y = ±sqrt(1 - 0.25), about
    // ±0.866: one line for each sign.
    OperandPair pair = operand_pair(cylinder({0, 0, 0}, {0, 0, 1}, 1.0, 4.0), block({0.5, -2, 1}, 2, 4, 2));
    const FaceKey side = face_on<Cylinder>(pair.model, pair.first.faces, [](const Cylinder&) { return true; });
    const FaceKey wall = plane_face(pair.model, pair.second.faces, {1, 0, 0}, {0.5, 0, 0});
    const auto found = must_contacts(pair.model, ContactKind::FaceFace{side, wall});
    ASSERT_EQ(found.curves.size(), 2u);
    for (const PendingCurve& c : found.curves) {
        const IntersectionBranch& b = c.get_if<PendingCurve::Branch>()->branch;
        ASSERT_TRUE(b.curve.curve.is<Line>());
        const Point p = b.curve.curve.point_at(b.curve.interval.start);
        const Point q = b.curve.curve.point_at(b.curve.interval.end);
        EXPECT_NEAR(p.x, 0.5, 1e-12);
        EXPECT_NEAR(std::abs(p.y), std::sqrt(0.75), 1e-9);
        // The wall spans z in [1, 3], the cylinder [0, 4]: the tighter limit, widened.
        EXPECT_NEAR(std::min(p.z, q.z), 1.0 - 0.02, 1e-9);
        // One percent of the wall's height of 2 is 0.02, giving 0.98 to 3.02. The cylinder's
        // height of 4 would give -0.04 to 4.04, so the wall sets both ends.
        EXPECT_NEAR(std::max(p.z, q.z), 3.0 + 0.02, 1e-9);
    }
}

}  // namespace
}  // namespace tolm::testing
