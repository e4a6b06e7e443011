#include <gtest/gtest.h>

#include <vector>

#include "builders/imprint/imprint_fixtures.h"

namespace tolm {
namespace {

using testing::ImprintFixture;

double area_of(const ImprintFixture& f) {
    const FaceKey keys[] = {f.face};
    return testing::faces_area(f.model, keys);
}

TEST(ImprintClosed, CircleInASquareBecomesAHoleAndAFace) {
    for (double scale : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(scale);
        ImprintFixture f = testing::square_fixture(4 * scale);
        const double before = area_of(f);
        f.model.begin_transaction();
        const std::vector<Imprint> imprints = {testing::plane_circle({2 * scale, 2 * scale}, scale)};
        auto placed = imprint_face(f.model, f.face, imprints);
        ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
        ASSERT_EQ(placed->size(), 1u);
        const PlacedSection& s = (*placed)[0];
        EXPECT_EQ(s.face, f.face);
        ASSERT_EQ(s.edges.size(), 1u);
        EXPECT_EQ(s.edges[0].imprint, 0u);
        // The square runs counter-clockwise, so does the circle: placed reversed.
        EXPECT_EQ(s.edges[0].from, 1.0);
        EXPECT_EQ(s.edges[0].to, 0.0);
        const FaceAttr& source = *f.model.faces().get(f.face);
        ASSERT_NE(source.boundary.loops(), nullptr);
        EXPECT_EQ(source.boundary.loops()->size(), 2u);
        EXPECT_EQ(source.boundary.loops()->back().role, LoopDefinition::Role::Inner);
        const FaceAttr& inner = *f.model.faces().get(s.new_face);
        EXPECT_EQ(inner.boundary.loops()->size(), 1u);
        EXPECT_EQ(inner.pcurves.size(), 1u);
        testing::expect_sound_imprint(f.model, f.face, imprints, *placed, 2, before, scale);
        const FaceKey inner_key[] = {s.new_face};
        EXPECT_NEAR(testing::faces_area(f.model, inner_key), kPi * scale * scale, 1e-9 * scale * scale);
    }
}

// A circle inside another lies in the face the other cuts out, whichever of
// the two is listed first: a ring between them and a disc inside.
TEST(ImprintClosed, CircleInsideAnotherCutsTheOthersFace) {
    for (bool outer_first : {true, false}) {
        for (double scale : {1e-3, 1.0, 1e4}) {
            SCOPED_TRACE(::testing::Message() << (outer_first ? "outer first " : "inner first ") << scale);
            ImprintFixture f = testing::square_fixture(4 * scale);
            const double before = area_of(f);
            f.model.begin_transaction();
            const Imprint outer = testing::plane_circle({2 * scale, 2 * scale}, 1.5 * scale);
            const Imprint inner = testing::plane_circle({2 * scale, 2 * scale}, 0.5 * scale);
            std::vector<Imprint> imprints;
            imprints.push_back(outer_first ? outer.to_owned() : inner.to_owned());
            imprints.push_back(outer_first ? inner.to_owned() : outer.to_owned());
            auto placed = imprint_face(f.model, f.face, imprints);
            ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
            ASSERT_EQ(placed->size(), 2u);
            const PlacedSection& first = (*placed)[0];
            const PlacedSection& second = (*placed)[1];
            EXPECT_EQ(first.face, f.face);
            EXPECT_EQ(first.edges[0].imprint, outer_first ? 0u : 1u);
            EXPECT_EQ(second.face, first.new_face);
            const FaceKey ring[] = {first.new_face};
            const FaceKey disc[] = {second.new_face};
            EXPECT_EQ(f.model.faces().get(first.new_face)->boundary.loops()->size(), 2u);
            testing::expect_sound_imprint(f.model, f.face, imprints, *placed, 3, before, scale);
            EXPECT_NEAR(testing::faces_area(f.model, ring), 2 * kPi * scale * scale, 1e-9 * scale * scale);
            EXPECT_NEAR(testing::faces_area(f.model, disc), 0.25 * kPi * scale * scale, 1e-9 * scale * scale);
        }
    }
}

// An ellipse cannot be turned to start elsewhere: its closed edge starts
// where its pcurve does through a vertex there when that is not its angle 0.
TEST(ImprintClosed, EllipseStartedAnywhereBecomesAHole) {
    struct Case {
        const char* name;
        double start, end;
    };
    const Case cases[] = {
        {"from angle 0", 0.0, kFullTurn},
        {"from angle 1", 1.0, 1.0 + kFullTurn},
        {"clockwise from angle 1", 1.0, 1.0 - kFullTurn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (double scale : {1e-3, 1.0, 1e4}) {
            SCOPED_TRACE(scale);
            ImprintFixture f = testing::square_fixture(4 * scale);
            const double before = area_of(f);
            f.model.begin_transaction();
            const Point2 center{2 * scale, 2 * scale};
            const double a = 1.5 * scale, b = 0.5 * scale;
            const std::vector<Imprint> imprints = {
                {Ellipse{Frame::new_({center.x, center.y, 0}, {1, 0, 0}, {0, 1, 0}), a, b},
                 {c.start, c.end},
                 TrimmedCurve2{Ellipse2{center, {1, 0}, {0, 1}, a, b}, {c.start, c.end}}}};
            auto placed = imprint_face(f.model, f.face, imprints);
            ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
            ASSERT_EQ(placed->size(), 1u);
            testing::expect_sound_imprint(f.model, f.face, imprints, *placed, 2, before, scale);
            const FaceKey inner[] = {(*placed)[0].new_face};
            EXPECT_NEAR(testing::faces_area(f.model, inner), kPi * a * b, 1e-9 * kPi * a * b);
        }
    }
}

// One circle per call, as a pair-by-pair arrangement makes them: each placed
// circle is a hole of the face for the calls after it. A call reads a hole in
// full only when an end or a sample of its circle comes near the hole's box;
// the others answer from the box alone, and every call must give what a full
// read gives.
TEST(ImprintClosed, SuccessiveCirclesBesideTheHolesOfEarlierOnes) {
    struct Call {
        const char* name;
        Point2 center;
        double radius;
        double start;  // angle of both ends
        bool placed;
        double turn = kFullTurn;
    };
    const Call calls[] = {
        {"first circle", {4, 6}, 1.0, 0.0, true},
        {"circle apart from the first", {1.5, 1.5}, 0.5, 0.0, true},
        {"circle round the second", {1.5, 1.5}, 1.2, 0.0, true},
        // Its samples fall in the first circle's box, off the circle.
        {"circle in the corner of the first one's box", {5.0, 7.0}, 0.35, 0.0, true},
        // The edge of a closed loop has no vertex, and must still start where
        // its pcurve does.
        {"circle started off its angle 0", {6.5, 1.5}, 0.8, 2.0, true},
        {"clockwise circle started off its angle 0", {6.5, 6.5}, 0.8, 2.0, true, -kFullTurn},
    };
    for (double scale : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(scale);
        ImprintFixture f = testing::square_fixture(8 * scale);
        double before = area_of(f);
        f.model.begin_transaction();
        std::size_t faces = 1;
        for (const Call& c : calls) {
            SCOPED_TRACE(c.name);
            const Point2 center{c.center.x * scale, c.center.y * scale};
            const std::vector<Imprint> imprints = {
                testing::plane_arc(center, c.radius * scale, c.start, c.start + c.turn)};
            auto placed = imprint_face(f.model, f.face, imprints);
            ASSERT_EQ(placed.has_value(), c.placed) << (placed ? "" : placed.error().diagnostic_text());
            if (!placed) continue;
            ASSERT_EQ(placed->size(), 1u);
            EXPECT_EQ((*placed)[0].face, f.face);
            ++faces;
            testing::expect_sound_imprint(f.model, f.face, imprints, *placed, faces, before, scale);
            before = area_of(f);
        }
    }
}

// A circle whose ends lie on an earlier circle's hole, the two circles touching
// there from outside: the later circle becomes a hole too, joined to the first
// at that point, and its disc a face of its own.
TEST(ImprintClosed, CircleWithItsEndsOnAnEarlierHole) {
    struct Case {
        const char* name;
        Point2 center;
        double radius;
        double start;  // angle of both ends, on the first circle
    };
    // The first circle is about (4, 6) with radius 1, its ends at angle 0.
    const Case cases[] = {
        {"ends inside the first circle's edge", {4, 3.5}, 1.5, kPi / 2},
        {"ends at the first circle's vertex", {6.5, 6}, 1.5, kPi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (double scale : {1e-3, 1.0, 1e4}) {
            SCOPED_TRACE(scale);
            ImprintFixture f = testing::square_fixture(8 * scale);
            f.model.begin_transaction();
            const std::vector<Imprint> first = {testing::plane_circle({4 * scale, 6 * scale}, scale)};
            auto placed = imprint_face(f.model, f.face, first);
            ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
            testing::expect_sound_imprint(f.model, f.face, first, *placed, 2, 64 * scale * scale, scale);
            const double before = area_of(f);
            const Point2 center{c.center.x * scale, c.center.y * scale};
            const std::vector<Imprint> second = {
                testing::plane_arc(center, c.radius * scale, c.start, c.start + kFullTurn)};
            placed = imprint_face(f.model, f.face, second);
            ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
            ASSERT_EQ(placed->size(), 1u);
            const PlacedSection& s = (*placed)[0];
            EXPECT_EQ(s.face, f.face);
            testing::expect_sound_imprint(f.model, f.face, second, *placed, 3, before, scale);
            const double disc = kPi * c.radius * c.radius * scale * scale;
            const FaceKey disc_key[] = {s.new_face};
            EXPECT_NEAR(testing::faces_area(f.model, disc_key), disc, 1e-9 * disc);
            const double rest = (64 - kPi) * scale * scale - disc;
            EXPECT_NEAR(area_of(f), rest, 1e-9 * rest);
        }
    }
}

// A circle from a point of an earlier hole that then runs through the hole
// leaves the face: it is refused, and the rollback gives the face back.
TEST(ImprintClosed, CircleCrossingAnEarlierHoleIsRefused) {
    for (double scale : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(scale);
        ImprintFixture f = testing::square_fixture(8 * scale);
        f.model.begin_transaction();
        const std::vector<Imprint> first = {testing::plane_circle({4 * scale, 6 * scale}, scale)};
        auto placed = imprint_face(f.model, f.face, first);
        ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
        testing::expect_sound_imprint(f.model, f.face, first, *placed, 2, 64 * scale * scale, scale);
        const Model snapshot = f.model.snapshot();
        // About (4, 4) with radius 1.5, it meets the first circle where
        // sin(angle) = 0.875, and crosses it there.
        const std::vector<Imprint> second = {
            testing::plane_arc({4 * scale, 4 * scale}, 1.5 * scale, std::asin(0.875), std::asin(0.875) + kFullTurn)};
        placed = imprint_face(f.model, f.face, second);
        ASSERT_FALSE(placed.has_value());
        const auto* missing = placed.error().get_if<ImprintError::ImprintNotPlaced>();
        ASSERT_NE(missing, nullptr) << placed.error().diagnostic_text();
        EXPECT_EQ(missing->imprint, 0u);
        testing::expect_rolled_back(f.model, snapshot);
    }
}

// A circle imprinted in a later call round holes that earlier circles left:
// the holes it encloses move to the face it cuts out, those outside stay,
// and every face keeps its area.
TEST(ImprintClosed, LaterCircleRoundEarlierHolesTakesThem) {
    struct Hole {
        Point2 center;
        double radius;
        bool enclosed;
    };
    const struct {
        const char* name;
        std::vector<Hole> holes;
    } cases[] = {
        {"one hole, concentric", {{{4, 4}, 0.5, true}}},
        {"one hole off the centre", {{{4.8, 4.2}, 0.4, true}}},
        {"two holes in, one out", {{{3.5, 4}, 0.3, true}, {{6.8, 6.8}, 0.5, false}, {{4.5, 4}, 0.3, true}}},
        {"one hole out", {{{1, 1}, 0.5, false}}},
    };
    const Point2 center{4, 4};
    const double radius = 1.5;
    for (const auto& c : cases) {
        for (double scale : {1e-3, 1.0, 1e4}) {
            SCOPED_TRACE(::testing::Message() << c.name << " " << scale);
            ImprintFixture f = testing::square_fixture(8 * scale);
            f.model.begin_transaction();
            std::vector<FaceKey> discs;
            for (const Hole& h : c.holes) {
                const std::vector<Imprint> imprints = {
                    testing::plane_circle({h.center.x * scale, h.center.y * scale}, h.radius * scale)};
                auto placed = imprint_face(f.model, f.face, imprints);
                ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
                discs.push_back((*placed)[0].new_face);
            }
            const double before = area_of(f);
            const std::vector<Imprint> imprints = {
                testing::plane_circle({center.x * scale, center.y * scale}, radius * scale)};
            auto placed = imprint_face(f.model, f.face, imprints);
            ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
            ASSERT_EQ(placed->size(), 1u);
            const FaceKey ring = (*placed)[0].new_face;
            double inside = radius * radius, outside = 0.0;
            std::size_t kept_holes = 0, given_holes = 0;
            for (const Hole& h : c.holes) {
                (h.enclosed ? inside : outside) -= h.radius * h.radius;
                (h.enclosed ? given_holes : kept_holes) += 1;
            }
            EXPECT_EQ(f.model.faces().get(f.face)->boundary.loops()->size(), 2 + kept_holes);
            EXPECT_EQ(f.model.faces().get(ring)->boundary.loops()->size(), 1 + given_holes);
            const FaceKey ring_key[] = {ring};
            const double s2 = scale * scale;
            EXPECT_NEAR(testing::faces_area(f.model, ring_key), kPi * inside * s2, 1e-9 * s2);
            EXPECT_NEAR(area_of(f), (64 - kPi * (radius * radius - outside)) * s2, 1e-9 * 64 * s2);
            testing::expect_sound_imprint(f.model, f.face, imprints, *placed, c.holes.size() + 2, before, scale);
        }
    }
}

// The hole's cut ends on the seed corner of the face's first loop; a segment
// across the square then splits the face, the hole staying in the lower part,
// whose first loop the split made (with the map renumbered by a commit or
// not). A circle round the hole there must carry the cut's end off that loop.
TEST(ImprintClosed, CircleRoundAHoleOfASplitFaceTakesIt) {
    for (bool commit_between : {false, true}) {
        for (double scale : {1e-3, 1.0, 1e4}) {
            SCOPED_TRACE(::testing::Message() << scale << (commit_between ? " committed" : ""));
            ImprintFixture f = testing::square_fixture(8 * scale);
            f.model.begin_transaction();
            const std::vector<Imprint> hole = {testing::plane_circle({4 * scale, 4 * scale}, 0.5 * scale)};
            ASSERT_TRUE(imprint_face(f.model, f.face, hole).has_value());
            const std::vector<Imprint> segment = {testing::plane_segment({0, 6 * scale}, {8 * scale, 6 * scale})};
            auto split = imprint_face(f.model, f.face, segment);
            ASSERT_TRUE(split.has_value()) << split.error().diagnostic_text();
            if (commit_between) {
                ASSERT_TRUE(f.model.commit().has_value());
                f.model.begin_transaction();
            }
            for (FaceKey k : {(*split)[0].face, (*split)[0].new_face}) {
                if (f.model.faces().get(k)->boundary.loops()->size() == 2) f.face = k;
            }
            const double before = area_of(f);
            const std::vector<Imprint> imprints = {testing::plane_circle({4 * scale, 4 * scale}, 1.5 * scale)};
            auto placed = imprint_face(f.model, f.face, imprints);
            ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
            const FaceKey ring[] = {(*placed)[0].new_face};
            EXPECT_EQ(f.model.faces().get(f.face)->boundary.loops()->size(), 2u);
            EXPECT_EQ(f.model.faces().get(ring[0])->boundary.loops()->size(), 2u);
            const double s2 = scale * scale;
            EXPECT_NEAR(testing::faces_area(f.model, ring), kPi * (2.25 - 0.25) * s2, 1e-9 * s2);
            EXPECT_NEAR(area_of(f), (48 - kPi * 2.25) * s2, 1e-9 * 64 * s2);
            testing::expect_sound_imprint(f.model, f.face, imprints, *placed, 4, before, scale);
        }
    }
}

}  // namespace
}  // namespace tolm
