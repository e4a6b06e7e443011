// The measuring records of measure/records.h: every MeasureError text, and the
// move of integrated moments to their centroid.
#include "tolm/measure/records.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include <string>
#include <vector>

#include "special_values.h"

namespace tolm {
namespace {

// Each row pairs an error with its two renderings: the sentence for a reader and the structured
// diagnostic form. The first row also nests one error in another, so it shows that the inner text
// follows the colon in the message and appears as the source in the diagnostic.
TEST(MeasureError, WritesEachTextWithItsKeys) {
    // The two keys have different indices, 3 and 2, so a text that printed one in place of the
    // other would not match.
    const FaceKey face(3, 1);
    const EdgeKey edge(2, 1);
    struct Case {
        MeasureError error;
        std::string text;
        std::string diagnostic;
    };
    const std::vector<Case> cases = {
        {MeasureError::UnreadableBoundary{face, MissingPcurve{face, edge}},
         "face FaceKey(3v1) has no readable parameter-space boundary: face FaceKey(3v1) has no pcurve for boundary "
         "edge EdgeKey(2v1)",
         "UnreadableBoundary { face: FaceKey(3v1), source: MissingPcurve { face: FaceKey(3v1), edge: EdgeKey(2v1) } }"},
        {MeasureError::UnboundedFaceDomain{face},
         "face FaceKey(3v1) is bounded by no loop and its support's domain is unbounded",
         "UnboundedFaceDomain { face: FaceKey(3v1) }"},
        {MeasureError::FaceToleranceMissed{face}, "face FaceKey(3v1) did not reach the measuring tolerance",
         "FaceToleranceMissed { face: FaceKey(3v1) }"},
        {MeasureError::EdgeToleranceMissed{edge}, "edge EdgeKey(2v1) did not reach the measuring tolerance",
         "EdgeToleranceMissed { edge: EdgeKey(2v1) }"},
        {MeasureError::UnboundedEdgeInterval{edge}, "edge EdgeKey(2v1) has an unbounded parameter interval",
         "UnboundedEdgeInterval { edge: EdgeKey(2v1) }"},
        {MeasureError::DegenerateMeasure{}, "the measured geometry has no non-degenerate measure", "DegenerateMeasure"},
        {MeasureError::NonFiniteResult{}, "the measured geometry produced a non-finite result", "NonFiniteResult"},
        {MeasureError::WrongShellOrientation{2}, "shell 2 has the wrong orientation for its solid side",
         "WrongShellOrientation { shell: 2 }"},
        {MeasureError::OutOfRange{true, false}, "the measured inertia is too small for a double to carry",
         "OutOfRange { inertia: true, large: false }"},
    };
    // The row index doubles as the expected tag, so the rows must stay in tag order; a new kind of
    // error needs its row at the position of its tag.
    for (std::size_t tag = 0; tag < cases.size(); ++tag) {
        const MeasureError& e = cases[tag].error;
        EXPECT_EQ(e.tag(), tag);
        EXPECT_EQ(e.message(), cases[tag].text);
        EXPECT_EQ(e.diagnostic_text(), cases[tag].diagnostic);
        // The first three rows are the ones that carry a face, hence the bound of 3. Reordering
        // the rows or adding another error with a face means changing it.
        EXPECT_EQ(e.face().has_value(), tag < 3) << cases[tag].text;
    }
    EXPECT_EQ(MeasureError(MeasureError::FaceToleranceMissed{face}).face(), face);
}

// The amount is given in a frame whose unit length is the radius, so its true size is amount ×
// radius^dimension, and the inertia takes two more powers of the radius. The first flag of
// OutOfRange says that the inertia failed rather than the amount, the second that it was too large
// rather than too small.
TEST(CheckMeasureRange, RefusesWhatADoubleCannotCarry) {
    // For a floating type min() is the smallest positive normal value, not the most negative one.
    constexpr double kSmallest = std::numeric_limits<double>::min();
    struct Case {
        const char* name;
        double amount, radius;
        int dimension;
        std::optional<MeasureError> error;
    };
    // The upper rows trace the same way as the lower: 4 × (1e103)³ is 4e309, past the largest
    // double near 1.8e308, while 4 × (1e62)³ is 4e186 and fits, but its inertia, 1e124 times that,
    // is 4e310.
    const Case cases[] = {
        {"unit", 1, 1, 3, std::nullopt},
        // A volume of 4e-330 and an area of 4e-200 whose inertia is 4e-400.
        {"volume below", 4, 1e-110, 3, MeasureError::OutOfRange{false, false}},
        {"inertia below", 4, 1e-100, 2, MeasureError::OutOfRange{true, false}},
        {"volume beyond", 4, 1e103, 3, MeasureError::OutOfRange{false, true}},
        {"inertia beyond", 4, 1e62, 3, MeasureError::OutOfRange{true, true}},
        // Each step is taken alone: r³ of 1e-110 underflows, but the length
        // 1e110 × r³ is carried.
        {"large amount in a small frame", 1e300, 1e-110, 1, std::nullopt},
        {"the smallest normal amount", kSmallest, 1, 0, std::nullopt},
        {"a subnormal amount", kSmallest / 2, 1, 0, MeasureError::OutOfRange{false, false}},
        // Left for the later checks: a degenerate or wrongly oriented measure.
        {"zero", 0, 1e-200, 3, std::nullopt},
        {"negative", -1, 1e-200, 3, std::nullopt},
        {"NaN", kNaN, 1, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = check_measure_range(c.amount, c.radius, c.dimension);
        if (c.error) {
            // An ASSERT leaves the whole test, so the error is not read from a success, and the
            // rows after a failing one do not run.
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error(), *c.error);
        } else {
            EXPECT_TRUE(checked.has_value());
        }
    }
}

// The expected values follow from centroid = origin + first moment / amount, then the parallel
// axis shift, which takes amount × d dᵀ off the second moments, and last trace × identity minus
// the result. Whole numbers keep the point mass exact, so it is compared with equality.
TEST(MassPropertiesFromMoments, MovesTheMomentsToTheCentroid) {
    // A unit point mass at (1, 2, 3) seen from the origin.
    IntegratedMoments point{1.0, {1, 2, 3}, {{{1, 2, 3}, {2, 4, 6}, {3, 6, 9}}}};
    const auto p = mass_properties_from_moments(point, {0, 0, 0});
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->amount, 1.0);
    EXPECT_EQ(p->centroid, (Point{1, 2, 3}));
    for (double entry : p->inertia) EXPECT_EQ(entry, 0.0);

    // A rod of length 2 along x through (5, 0, 0), its moments about (4, 0, 0):
    // ∫ (x − 4)² over [4, 6] is 8/3.
    IntegratedMoments rod{2.0, {2, 0, 0}, {{{8.0 / 3.0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}};
    // The second argument is the point the moments were taken about: 4 + 2/2 puts the centroid at
    // x = 5.
    const auto r = mass_properties_from_moments(rod, {4, 0, 0});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->centroid, (Point{5, 0, 0}));
    EXPECT_NEAR(r->inertia[0], 0.0, 1e-15);
    // The shift leaves 8/3 − 2 × 1² = 2/3 along x. Entries 0, 4 and 8 are the diagonal, and the
    // one about x sums only the y and z moments, hence 0 there.
    EXPECT_NEAR(r->inertia[4], 2.0 / 3.0, 1e-15);
    EXPECT_NEAR(r->inertia[8], 2.0 / 3.0, 1e-15);
    // Products carry the minus sign.
    IntegratedMoments product{1.0, {0, 0, 0}, {{{0, 0.5, 0}, {0.5, 0, 0}, {0, 0, 0}}}};
    EXPECT_EQ(mass_properties_from_moments(product, {0, 0, 0})->inertia[1], -0.5);
}

TEST(MassPropertiesFromMoments, RefusesDegenerateAndNonFiniteMoments) {
    const MeasureError degenerate = MeasureError::DegenerateMeasure{};
    const MeasureError non_finite = MeasureError::NonFiniteResult{};
    // An infinite or NaN amount counts as degenerate, not as non-finite: the amount is judged
    // before anything computed from it.
    for (double amount : {0.0, -0.0, -1.0, kInf, kNaN}) {
        EXPECT_EQ(mass_properties_from_moments({amount, {}, {}}, {}).error(), degenerate) << amount;
    }
    // The smallest subnormal still passes, as only the sign and finiteness of the amount matter
    // here; check_measure_range is what refuses subnormals. Multiplying by a reciprocal would
    // break this case, since 1 / 5e-324 overflows and 0 × ∞ is NaN.
    EXPECT_TRUE(mass_properties_from_moments({5e-324, {}, {}}, {}).has_value());
    EXPECT_EQ(mass_properties_from_moments({1.0, {kInf, 0, 0}, {}}, {}).error(), non_finite);
    EXPECT_EQ(mass_properties_from_moments({1.0, {kNaN, 0, 0}, {}}, {}).error(), non_finite);
    // An infinite trace makes even the products NaN.
    EXPECT_EQ(mass_properties_from_moments({1.0, {}, {{{kInf, 0, 0}, {0, 0, 0}, {0, 0, 0}}}}, {}).error(), non_finite);
    // Here the centroid and the trace stay finite, so the NaN shows only in the products: the
    // off-diagonal entries need checking too.
    EXPECT_EQ(mass_properties_from_moments({1.0, {}, {{{0, kNaN, 0}, {kNaN, 0, 0}, {0, 0, 0}}}}, {}).error(),
              non_finite);
}

}  // namespace
}  // namespace tolm
