/*
 * Feeds records into a Part21Builder and checks the ids it hands back and the instances it stores.
 * Plain, shared and complex additions draw on one count that starts at 1, so the instance with id
 * n sits at index n - 1. The tests then separate the two ways in: a shared record may return an
 * earlier id, a plain one takes a new id.
 */
#include "tolm/exchange/step/builder.h"

#include <gtest/gtest.h>

#include <vector>

#include "exchange/step/file/fixtures.h"

namespace tolm {
namespace {

using V = Part21Value;

Part21Record point(double x, double y = 0.0, double z = 0.0) {
    return Part21Record{"CARTESIAN_POINT",
                        part21_values(V::string(""), V::list(part21_values(V::real(x), V::real(y), V::real(z))))};
}

TEST(Part21Builder, NamesInstancesInCreationOrder) {
    Part21Builder builder;
    EXPECT_EQ(builder.add(point(1.0)), EntityId(1));
    EXPECT_EQ(builder.add_shared(point(2.0)), EntityId(2));
    std::vector<Part21Record> unit;
    unit.push_back(Part21Record{"NAMED_UNIT", part21_values(V::derived())});
    EXPECT_EQ(builder.add_complex(std::move(unit)), EntityId(3));
    // Equal to the record under id 1, yet it gets a number of its own.
    EXPECT_EQ(builder.add(point(1.0)), EntityId(4));
    // Taking the instances needs an rvalue builder, so nothing may use the builder after this.
    const std::vector<Part21Instance> instances = std::move(builder).take_instances();
    ASSERT_EQ(instances.size(), 4u);
    for (std::size_t i = 0; i < instances.size(); ++i) {
        EXPECT_EQ(instances[i].id, EntityId(i + 1));
        EXPECT_EQ(instances[i].line, 0u);
    }
    EXPECT_EQ(instances[1].records[0], point(2.0));
}

TEST(Part21Builder, SharesIdenticalRecordsAddedAsShared) {
    Part21Builder builder;
    const EntityId first = builder.add_shared(point(1.0));
    EXPECT_EQ(builder.add_shared(point(1.0)), first);
    EXPECT_NE(builder.add_shared(point(1.5)), first);
    // Reals are told apart by their bits: a negative zero is another point.
    const EntityId zero = builder.add_shared(point(0.0));
    EXPECT_NE(builder.add_shared(point(-0.0)), zero);
    // Five additions, one repeat: 1.0, 1.5, 0.0 and -0.0 remain.
    EXPECT_EQ(builder.instances().size(), 4u);
}

TEST(Part21Builder, RecordsAddedPlainlyAreNeverShared) {
    Part21Builder builder;
    const EntityId a = builder.add(point(3.0));
    const EntityId b = builder.add(point(3.0));
    EXPECT_NE(a, b);
    // A plain record is not found by a shared one; the first shared one is.
    const EntityId shared = builder.add_shared(point(3.0));
    EXPECT_EQ(shared, EntityId(3));
    EXPECT_EQ(builder.add_shared(point(3.0)), shared);
    EXPECT_EQ(builder.instances().size(), 3u);
}

TEST(Part21Builder, ComplexInstancesListTheirRecordsInKeywordOrder) {
    Part21Builder builder;
    std::vector<Part21Record> records;
    records.push_back(Part21Record{"SI_UNIT", {}});
    records.push_back(Part21Record{"B_SPLINE_CURVE", {}});
    records.push_back(Part21Record{"LENGTH_UNIT", {}});
    records.push_back(Part21Record{"BOUNDED_CURVE", {}});
    const EntityId id = builder.add_complex(std::move(records));
    const Part21Instance& instance = builder.instances().at(id.number - 1);
    ASSERT_EQ(instance.records.size(), 4u);
    // The order is by character code: 'O' (0x4F) comes before '_' (0x5F), so BOUNDED_CURVE
    // precedes B_SPLINE_CURVE, though dictionaries might ignore the underscore.
    EXPECT_EQ(join_record_keywords(instance.records), "BOUNDED_CURVE B_SPLINE_CURVE LENGTH_UNIT SI_UNIT");
}

}  // namespace
}  // namespace tolm
