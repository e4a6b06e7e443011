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

// Names and colours come from users: every byte that JSON forbids raw is
// escaped, and everything else, DEL and UTF-8 included, passes unchanged.
TEST(JsonWriter, StringsEscapeQuotesBackslashesAndControlBytes) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        const char* written;
    } cases[] = {
        {"", R"("")"},
        {"plain #e8b024", R"("plain #e8b024")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\\b", R"("a\\b")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"\x01", R"("\u0001")"},
        {"\x1f", R"("\u001f")"},
        {"\x0b", R"("\u000b")"},
        {"nul\0in"s, R"("nul\u0000in")"},
        {"\x7f", "\"\x7f\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"a/b", R"("a/b")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        JsonWriter writer;
        writer.string(c.text);
        EXPECT_EQ(writer.text(), c.written);
        std::string appended = "x";
        append_json_string(appended, c.text);
        EXPECT_EQ(appended, std::string("x") + c.written);
    }
}

}  // namespace
}  // namespace tolm::text
