/*
 * Pins the behaviour of the typed entity keys and of the types that hold a key of one of several
 * kinds. Compile-time checks fix which conversions and comparisons must not exist; the tests then
 * cover printing, the null index, the two orders, use in hash sets, and tags. A key is an index
 * with a version, and both take part in equality, while the index alone decides whether a key is
 * null.
 */
#include "tolm/model/keys.h"

#include <absl/container/btree_set.h>
#include <absl/container/flat_hash_set.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tolm/topology/gmap.h"

namespace tolm {
namespace {

// Satisfied when `a < b` compiles, which lets the absence of an operator be asserted.
template <typename A, typename B>
concept LessComparable = requires(A a, B b) { a < b; };

// Distinct kinds never convert into one another, and neither order is implied.
static_assert(!std::is_convertible_v<VertexKey, EdgeKey>);
// Stronger than the convertibility check above, as it rules out explicit construction too.
static_assert(!std::is_constructible_v<EdgeKey, VertexKey>);
// Only the implicit conversion is barred; the tests below build an EntityKey from a VertexKey
// explicitly.
static_assert(!std::is_convertible_v<VertexKey, EntityKey>);
static_assert(!std::is_constructible_v<CellOwner, EntityKey>);
static_assert(!std::is_constructible_v<CellOwner, ProfileKey>);
static_assert(!std::is_constructible_v<HealSkippedCell, FaceKey>);
static_assert(!std::is_convertible_v<Dart, VertexKey>);
// With no built-in order, each sort or ordered set has to name the one it wants.
static_assert(!LessComparable<EdgeKey, EdgeKey>);
static_assert(!(VertexKey(1, 1) == VertexKey(1, 3)));

// Any key with index 4294967295 prints as null whatever its version, while 4294967294 still prints
// as a number. The holder types put the kind word around the key's own text, and the multiline
// form indents each level by four spaces.
TEST(Keys, PrintedForms) {
    struct Case {
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {EdgeKey(3, 1).describe(), "EdgeKey(3v1)"},
        {FaceKey(12, 5).describe(), "FaceKey(12v5)"},
        {FaceKey(4294967295, 0).describe(), "FaceKey(null)"},
        {FaceKey(4294967295, 7).describe(), "FaceKey(null)"},
        {FaceKey::null().describe(), "FaceKey(null)"},
        {SolidKey(4294967294, 4294967295).describe(), "SolidKey(4294967294v4294967295)"},
        {VertexKey(5, 2).describe(), "VertexKey(5v2)"},
        {ProfileKey(0, 0).describe(), "ProfileKey(0v0)"},
        {SheetKey(2, 1).describe(), "SheetKey(2v1)"},
        {EdgeKey(3, 1).describe_multiline(), "EdgeKey(\n    3v1,\n)"},
        {EntityKey(EdgeKey(3, 1)).describe(), "Edge(EdgeKey(3v1))"},
        {EntityKey(SheetKey(2, 1)).describe(), "Sheet(SheetKey(2v1))"},
        {EntityKey(ProfileKey(1, 1)).describe(), "Profile(ProfileKey(1v1))"},
        {CellOwner(FaceKey(2, 1)).describe(), "Face(FaceKey(2v1))"},
        {ContactEntity(FaceKey(2, 1)).describe(), "Face(FaceKey(2v1))"},
        {HealSkippedCell(VertexKey(7, 3)).describe(), "Vertex(VertexKey(7v3))"},
        {CellOwner(SolidKey::null()).describe(), "Solid(SolidKey(null))"},
        {EntityKey(EdgeKey(3, 1)).describe_multiline(), "Edge(\n    EdgeKey(\n        3v1,\n    ),\n)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(Keys, NullKeyIsDecidedByTheIndex) {
    EXPECT_TRUE(EdgeKey(4294967295, 9).is_null());
    EXPECT_FALSE(EdgeKey(4294967294, 9).is_null());
    EXPECT_FALSE(EdgeKey(0, 0).is_null());
    EXPECT_NE(EdgeKey::null(), EdgeKey(1, 1));
}

TEST(Keys, TwoOrdersNamedAtUse) {
    EXPECT_EQ(EdgeKey(3, 1).packed(), (std::uint64_t{1} << 32) + 3);
    // The largest non-null index with the largest version: the version fills the high 32 bits and
    // the index the low ones, with no overlap.
    EXPECT_EQ(EdgeKey(4294967294, 4294967295).packed(), 0xFFFFFFFF'FFFFFFFEull);

    std::vector<EdgeKey> keys = {EdgeKey(4, 1), EdgeKey(3, 3), EdgeKey(3, 1)};
    // Index first, then version, so 3v3 comes before 4v1.
    std::sort(keys.begin(), keys.end(), KeyOrder{});
    EXPECT_EQ(keys, (std::vector{EdgeKey(3, 1), EdgeKey(3, 3), EdgeKey(4, 1)}));
    // The packed form puts the version first.
    std::sort(keys.begin(), keys.end(), PackedKeyOrder{});
    // 3v1 packs to 4294967299, 4v1 to 4294967300 and 3v3 to 12884901891, so the higher version
    // moves 3v3 to the end.
    EXPECT_EQ(keys, (std::vector{EdgeKey(3, 1), EdgeKey(4, 1), EdgeKey(3, 3)}));

    absl::btree_set<FaceKey, KeyOrder> ordered = {FaceKey(2, 3), FaceKey(1, 5), FaceKey(2, 1)};
    EXPECT_EQ(std::vector(ordered.begin(), ordered.end()), (std::vector{FaceKey(1, 5), FaceKey(2, 1), FaceKey(2, 3)}));
}

TEST(Keys, HashedByKindAndKey) {
    absl::flat_hash_set<EdgeKey> edges = {EdgeKey(3, 1), EdgeKey(3, 1), EdgeKey(3, 3)};
    EXPECT_EQ(edges.size(), 2u);
    // An edge and a face with equal index and version stay two entries; only the repeated edge
    // collapses.
    absl::flat_hash_set<EntityKey> entities = {EntityKey(EdgeKey(3, 1)), EntityKey(FaceKey(3, 1)),
                                               EntityKey(EdgeKey(3, 1))};
    EXPECT_EQ(entities.size(), 2u);
    EXPECT_NE(EntityKey(EdgeKey(3, 1)), EntityKey(FaceKey(3, 1)));
}

// A tag has meaning only within its own type: a solid is 5 in an EntityKey but 3 in a CellOwner.
TEST(Keys, TagsAndOwnerDimensions) {
    EXPECT_EQ(EntityKey(VertexKey(1, 1)).tag(), 0);
    EXPECT_EQ(EntityKey(ProfileKey(1, 1)).tag(), 2);
    EXPECT_EQ(EntityKey(SolidKey(1, 1)).tag(), 5);
    EXPECT_EQ(CellOwner(FaceKey(1, 1)).tag(), 2);
    EXPECT_EQ(CellOwner(SolidKey(1, 1)).tag(), 3);
    EXPECT_EQ(HealSkippedCell(EdgeKey(1, 1)).tag(), 1);

    const EntityKey e(FaceKey(2, 1));
    EXPECT_TRUE(e.is<FaceKey>());
    // Asserted, not just expected, because the next line dereferences the pointer.
    ASSERT_NE(e.get_if<FaceKey>(), nullptr);
    EXPECT_EQ(*e.get_if<FaceKey>(), FaceKey(2, 1));
    EXPECT_EQ(e.get_if<EdgeKey>(), nullptr);
    EXPECT_EQ(e.kind_word(), "Face");

    EXPECT_EQ(owner_dimension(CellOwner(VertexKey(1, 1))), Dim::Zero);
    EXPECT_EQ(owner_dimension(CellOwner(EdgeKey(1, 1))), Dim::One);
    EXPECT_EQ(owner_dimension(CellOwner(FaceKey(1, 1))), Dim::Two);
    EXPECT_EQ(owner_dimension(CellOwner(SolidKey(1, 1))), Dim::Three);
}

}  // namespace
}  // namespace tolm
