/*
 * Feeds imprint_face malformed or misplaced imprints and a face stripped of its profiles, and
 * checks that each call returns the expected kind of error. Small builders start from a
 * well-formed segment and spoil one part of it. A table then pairs each spoiled imprint with a
 * fixture and the error it must give. Every run follows the same order: snapshot, begin a
 * transaction, imprint, inspect the error, then compare the model with the snapshot through
 * expect_rolled_back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <vector>

#include "builders/imprint/imprint_fixtures.h"

namespace tolm {
namespace {

using testing::ImprintFixture;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

Imprint nurbs_without_points() {
    Imprint i = testing::plane_segment({1, 1}, {3, 3});
    // What a record read from a file may hold: knots and no control point.
    NurbsCurve2 empty{1, {}, *KnotVector::try_new({0, 0, 1, 1}), {}};
    // Only the pcurve is replaced; the space curve stays the valid segment. The knots 0, 0, 1, 1
    // at degree 1 call for 4 - 1 - 1 = 2 control points, so the empty list is the one
    // inconsistency, and the range {0, 1} matches the knots.
    i.pcurve = TrimmedCurve2{empty, {0, 1}};
    return i;
}

Imprint nurbs_curve_without_points() {
    Imprint i = testing::plane_segment({1, 1}, {3, 3});
    // The mirror case: the space curve lacks its points while the pcurve remains a sound line, so
    // a check of the pcurve alone would not find it.
    NurbsCurve empty{1, {}, *KnotVector::try_new({0, 0, 1, 1})};
    i.curve = empty;
    return i;
}

// Works only on an imprint whose pcurve is a Line2, since std::get throws for any other kind. The
// space curve is left where it was.
Imprint with_pcurve_origin(Imprint i, Point2 origin) {
    std::get<Line2>(i.pcurve.curve.value).origin = origin;
    return i;
}

struct BadCase {
    const char* name;
    // A factory rather than a model, so that each case edits a fixture of its own.
    std::function<ImprintFixture()> fixture;
    std::vector<Imprint> imprints;
    std::optional<std::uint64_t> not_placed = 0;  // else refused as bad NURBS data
};

// Imprints that no contact should make: each is refused with an
// ImprintError, never a fault or a hang, and the caller's rollback gives the
// model back exactly.
TEST(ImprintBadInput, RefusedWithoutFaultOrHang) {
    Imprint point_loop = testing::plane_segment({2, 2}, {3, 2});
    std::get<Line2>(point_loop.pcurve.curve.value).scale = 0.0;  // both ends equal: closed, no samples to speak of
    Imprint nan_circle = testing::plane_circle({2, 2}, 1);
    std::get<Circle2>(nan_circle.pcurve.curve.value).radius = kNaN;
    Imprint infinite_circle = testing::plane_circle({2, 2}, 1);
    std::get<Circle2>(infinite_circle.pcurve.curve.value).radius = kInf;
    // The lambda gives the table a callable without arguments; square_fixture also accepts a size,
    // and a default argument is lost when a function is stored by its address.
    const auto square = [] { return testing::square_fixture(); };
    const BadCase cases[] = {
        {"equal ends", square, {point_loop}},
        {"NaN segment", square, {with_pcurve_origin(testing::plane_segment({0, 0}, {4, 4}), {kNaN, 0})}},
        {"NaN circle", square, {nan_circle}},
        {"infinite circle", square, {infinite_circle}},
        {"segment from u = 1e300", square, {with_pcurve_origin(testing::plane_segment({0, 0}, {4, 4}), {1e300, 0})}},
        {"band segment from u = 1e300", testing::band_fixture,
         {with_pcurve_origin(testing::cylinder_ring(5, 0, 1), {1e300, 5})}},
        {"band ring at u = ∞", testing::band_fixture, {with_pcurve_origin(testing::cylinder_ring(5), {-kInf, 5})}},
        {"circle off the face", square, {testing::plane_circle({10, 10}, 1)}},
        {"circle across the side", square, {testing::plane_circle({4, 2}, 1)}},
        {"circle inside the face's hole", testing::holed_square_fixture, {testing::plane_circle({2, 2}, 0.5)}},
        {"circle across the hole's side", testing::holed_square_fixture, {testing::plane_circle({3, 2}, 0.5)}},
        {"half circles off the face", square,
         {testing::plane_arc({10, 10}, 1, 0, kPi), testing::plane_arc({10, 10}, 1, kPi, kFullTurn)}},
        {"segment off the face", square, {testing::plane_segment({5, 5}, {6, 7})}},
        {"NURBS pcurve without control points", square, {nurbs_without_points()}, std::nullopt},
        {"NURBS curve without control points", square, {nurbs_curve_without_points()}, std::nullopt},
        {"NURBS pcurve on a band", testing::band_fixture, {nurbs_without_points()}, std::nullopt},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImprintFixture f = c.fixture();
        // Taken before the transaction opens, so it holds the state that a rollback must return
        // to.
        const Model snapshot = f.model.snapshot();
        f.model.begin_transaction();
        const auto started = std::chrono::steady_clock::now();
        auto placed = imprint_face(f.model, f.face, c.imprints);
        // Times imprint_face alone, without the building of the fixture. Being an EXPECT, a slow
        // refusal still has its error and rollback checked.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        ASSERT_FALSE(placed.has_value());
        if (c.not_placed) {
            const auto* missing = placed.error().get_if<ImprintError::ImprintNotPlaced>();
            ASSERT_NE(missing, nullptr) << placed.error().diagnostic_text();
            // The index counts within the case's own list: the two half circles off the face must
            // be reported as 0, the first of them.
            EXPECT_EQ(missing->imprint, *c.not_placed);
        } else {
            EXPECT_TRUE(placed.error().is<ImprintError::Nurbs>()) << placed.error().diagnostic_text();
        }
        testing::expect_rolled_back(f.model, snapshot);
    }
}

// A loop without a profile (an edit may leave one until its commit) is
// refused as an error of its own, not stopped as a broken invariant.
TEST(ImprintBadInput, LoopWithoutProfile) {
    ImprintFixture f = testing::square_fixture();
    const Model snapshot = f.model.snapshot();
    f.model.begin_transaction();
    std::vector<ProfileKey> profiles;
    // The keys are gathered first because removing profiles while iterating over them could
    // invalidate the iteration.
    for (const auto& [key, attr] : f.model.profiles()) profiles.push_back(key);
    for (ProfileKey p : profiles) f.model.remove_profile(p);
    const std::vector<Imprint> imprints = {testing::plane_segment({0, 0}, {4, 4})};
    auto placed = imprint_face(f.model, f.face, imprints);
    ASSERT_FALSE(placed.has_value());
    EXPECT_TRUE(placed.error().is<ImprintError::MissingProfile>()) << placed.error().diagnostic_text();
    testing::expect_rolled_back(f.model, snapshot);
}

}  // namespace
}  // namespace tolm
