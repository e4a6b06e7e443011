#include "tolm/text/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "special_values.h"

namespace tolm::text {
namespace {

TEST(JsonWriter, IntegersTwoDigitsAtATime) {
    const struct {
        std::uint64_t value;
        const char* text;
    } cases[] = {
        {0, "0"}, {7, "7"}, {10, "10"}, {99, "99"}, {100, "100"}, {1001, "1001"},
        {4294967295ull, "4294967295"}, {18446744073709551615ull, "18446744073709551615"},
    };
    for (const auto& c : cases) {
        JsonWriter writer;
        writer.unsigned_integer(c.value);
        EXPECT_EQ(writer.text(), c.text);
    }
}

// A number with no JSON form is written null and remembered, so that the
// caller can refuse a text that would not read back.
TEST(JsonWriter, NonFiniteNumbersAreWrittenNullAndNoted) {
    JsonWriter writer;
    writer.raw('{');
    writer.member_name("a");
    writer.number(1.5);
    EXPECT_FALSE(writer.wrote_non_finite());
    writer.raw(',');
    writer.member_name("b");
    writer.number(-kInf);
    writer.raw('}');
    EXPECT_TRUE(writer.wrote_non_finite());
    EXPECT_EQ(std::move(writer).take(), R"({"a":1.5,"b":null})");
}

}  // namespace
}  // namespace tolm::text
