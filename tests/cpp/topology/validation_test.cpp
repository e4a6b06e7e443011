#include "tolm/topology/validation.h"

#include <gtest/gtest.h>

#include "topology/fixtures.h"

namespace tolm {
namespace {

using namespace tolm::testing;

TEST(GMapError, DiagnosticForms) {
    struct Case {
        GMapError error;
        const char* diagnostic;
    };
    const Case cases[] = {
        {GMapError::AlphaOutOfBounds{1, Dart(3), Dart(40)}, "AlphaOutOfBounds { dim: 1, dart: Dart(3), linked: Dart(40) }"},
        {GMapError::AlphaNotInvolution{0, Dart(3), Dart(5), Dart(4)},
         "AlphaNotInvolution { dim: 0, dart: Dart(3), linked: Dart(5), back: Dart(4) }"},
        {GMapError::AlphaCompositionNotInvolution{0, 2, Dart(0), Dart(1)},
         "AlphaCompositionNotInvolution { left: 0, right: 2, dart: Dart(0), back: Dart(1) }"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.diagnostic_text(), c.diagnostic);
}

TEST(Validate, ValidMaps) {
    EXPECT_TRUE(GMap().validate());
    EXPECT_TRUE(map_from(identity_arrays(5)).validate());
    auto edge = identity_arrays(2);
    edge[0] = {1, 0};
    EXPECT_TRUE(map_from(edge).validate());
}

TEST(Validate, FirstViolationInScanOrder) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint64_t>> arrays;
        GMapError error;
    };
    // Ten darts; each case edits the identity arrays.
    const auto base = identity_arrays(10);
    auto with = [&](std::initializer_list<std::tuple<int, int, std::uint64_t>> entries) {
        auto arrays = base;
        for (const auto& [i, d, v] : entries) arrays[i][d] = v;
        return arrays;
    };
    const Case cases[] = {
        // Every involution passes; alpha0 alpha2 does not.
        {"composition", with({{0, 0, 1}, {0, 1, 0}, {2, 0, 2}, {2, 2, 0}}),
         GMapError::AlphaCompositionNotInvolution{0, 2, Dart(0), Dart(1)}},
        {"alpha1 beyond", with({{1, 4, 10}}), GMapError::AlphaOutOfBounds{1, Dart(4), Dart(10)}},
        // All of alpha0 comes before any of alpha1.
        {"alpha0 before alpha1", with({{1, 4, 10}, {0, 8, 9}}), GMapError::AlphaNotInvolution{0, Dart(8), Dart(9), Dart(9)}},
        {"dart 7 before dart 9", with({{0, 9, 3}, {0, 7, 2}}), GMapError::AlphaNotInvolution{0, Dart(7), Dart(2), Dart(2)}},
        {"alpha3 one way", with({{3, 5, 6}}), GMapError::AlphaNotInvolution{3, Dart(5), Dart(6), Dart(6)}},
        // Every involution before any composition.
        {"involutions first", with({{0, 0, 1}, {0, 1, 0}, {3, 0, 2}, {3, 2, 0}, {2, 6, 7}}),
         GMapError::AlphaNotInvolution{2, Dart(6), Dart(7), Dart(7)}},
        {"alpha0 alpha3", with({{0, 0, 1}, {0, 1, 0}, {3, 0, 2}, {3, 2, 0}}),
         GMapError::AlphaCompositionNotInvolution{0, 3, Dart(0), Dart(1)}},
        {"alpha1 alpha3", with({{1, 3, 4}, {1, 4, 3}, {3, 3, 5}, {3, 5, 3}}),
         GMapError::AlphaCompositionNotInvolution{1, 3, Dart(3), Dart(4)}},
        // Validation meets each dart's entries of all four arrays together;
        // what it names still follows the order above. A later pair's fault at
        // a lower dart comes after an earlier pair's.
        {"alpha0 alpha2 before alpha1 alpha3", with({{1, 0, 1}, {1, 1, 0}, {3, 0, 2}, {3, 2, 0}, {0, 5, 6}, {0, 6, 5}, {2, 5, 7}, {2, 7, 5}}),
         GMapError::AlphaCompositionNotInvolution{0, 2, Dart(5), Dart(6)}},
        // An entry beyond the map at the last dart comes before a composition
        // at the first.
        {"bounds before compositions", with({{0, 0, 1}, {0, 1, 0}, {2, 0, 2}, {2, 2, 0}, {3, 9, 10}}),
         GMapError::AlphaOutOfBounds{3, Dart(9), Dart(10)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = map_from(c.arrays).validate();
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.error) << r.error().diagnostic_text();
    }
}

}  // namespace
}  // namespace tolm
