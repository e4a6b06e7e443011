/*
 * Checks how doubles become text in four layouts: plain, debug, step and json. Each layout is
 * compared with literal texts, and finite values are parsed back to show that no digit was lost.
 * Plain spells out the digits however long they run, debug and step change to an exponent below
 * 1e-4 and from 1e16 up, and json changes below 1e-5 and from 1e16 up. Infinities and NaN are
 * words in plain and debug but null in json.
 */
#include "tolm/text/number.h"

#include "special_values.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>
#include <string>

namespace tolm::text {
namespace {

struct NumberCase {
    double value;
    // Null skips the plain check for values whose text runs to hundreds of digits;
    // PlainFormOfExtremesHasNoExponent builds those texts instead.
    const char* plain;
    const char* debug;
};

// Neighbouring rows sit on both sides of each debug switch: 1e-4 stays positional and 1e-5 does
// not, 1e15 stays positional and 1e16 does not. Whole values show the other difference, 2.0 being
// "2" in plain and "2.0" in debug.
const NumberCase kCases[] = {
    {2.0, "2", "2.0"},
    {0.25, "0.25", "0.25"},
    {-1.5, "-1.5", "-1.5"},
    {0.0, "0", "0.0"},
    {-0.0, "-0", "-0.0"},
    {1e-4, "0.0001", "0.0001"},
    {1e-5, "0.00001", "1e-5"},
    {1e-10, "0.0000000001", "1e-10"},
    {1e-12, "0.000000000001", "1e-12"},
    {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
    {1e15, "1000000000000000", "1000000000000000.0"},
    {1e16, "10000000000000000", "1e16"},
    {-1e16, "-10000000000000000", "-1e16"},
    {1.2345678901234568e20, "123456789012345680000", "1.2345678901234568e20"},
    {1e23, "100000000000000000000000", "1e23"},
    {1e300, nullptr, "1e300"},
    {5e-324, nullptr, "5e-324"},
    {std::nan(""), "NaN", "NaN"},
    {kInf, "inf", "inf"},
    {-kInf, "-inf", "-inf"},
};

TEST(NumberText, PlainAndDebugForms) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.debug);
        if (c.plain != nullptr) {
            EXPECT_EQ(plain(c.value), c.plain);
        }
        EXPECT_EQ(debug(c.value), c.debug);
    }
}

TEST(NumberText, PlainFormOfExtremesHasNoExponent) {
    EXPECT_EQ(plain(1e300), "1" + std::string(300, '0'));
    // The digit 5 stands at decimal place 324, so 323 zeros come between the point and it.
    EXPECT_EQ(plain(5e-324), "0." + std::string(323, '0') + "5");
}

// If parsing fails, v keeps 0.0, so the failure shows up as a mismatch for a nonzero value.
double read_back(const std::string& s) {
    double v = 0.0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

TEST(NumberText, EveryFormReadsBack) {
    // These need many digits or lie at the ends of the range. 9007199254740993 is 2^53 + 1, which
    // no double holds, so the literal is already rounded to 9007199254740992 before it is written.
    const double values[] = {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e-7, 123456.789e10, 9007199254740993.0, 4.9406564584124654e-324,
                             1.7976931348623157e308};
    for (double v : values) {
        EXPECT_EQ(read_back(plain(v)), v) << plain(v);
        EXPECT_EQ(read_back(debug(v)), v) << debug(v);
    }
}

TEST(NumberText, DebugList) {
    const double values[] = {1.0, 2.5, 0.0};
    EXPECT_EQ(debug_list(values), "[1.0, 2.5, 0.0]");
    EXPECT_EQ(debug_list({}), "[]");
}

// The real literal of exchange files: the debug layout with an upper-case E
// and a point before it, so every literal reads as a real, never an integer.
TEST(NumberText, StepForm) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},
        {-2.5, "-2.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.5, "0.5"},
        {0.0001, "0.0001"},
        {1e-5, "1.E-5"},
        {1.5e-7, "1.5E-7"},
        {1e15, "1000000000000000.0"},
        {123456.789, "123456.789"},
        {1e16, "1.E16"},
        {-1e300, "-1.E300"},
        {1.2345678901234568e20, "1.2345678901234568E20"},
        {5e-324, "5.E-324"},
        {1.7976931348623157e308, "1.7976931348623157E308"},
        {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(step(c.value), c.text);
        // The leading x shows that the append form adds to the string and does not replace what it
        // held.
        std::string appended = "x";
        append_step(appended, c.value);
        EXPECT_EQ(appended, std::string("x") + c.text);
        // Bits are compared because -0.0 == 0.0 is true, so a lost sign on zero would pass an
        // ordinary comparison.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(read_back(step(c.value))), std::bit_cast<std::uint64_t>(c.value));
    }
}

// The number of model and viewer JSON: positional while the first digit's
// exponent is from -5 to 15, always with a fractional digit; otherwise in
// exponent form with its sign written.
TEST(NumberText, JsonForm) {
    // 9.999999999999998e15 is the last double below 1e16, since doubles there are 2 apart, and it
    // is still positional. At the low end 1e-5 stays positional, unlike in debug and step.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {100.0, "100.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.5, "0.5"},
        {-2.25, "-2.25"},
        {1e15, "1000000000000000.0"},
        {9.999999999999998e15, "9999999999999998.0"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {-1e300, "-1e+300"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {123456.789, "123456.789"},
        {123.456, "123.456"},
        {9007199254740992.0, "9007199254740992.0"},
        {1.2345678901234568e16, "1.2345678901234568e+16"},
        {1e-5, "0.00001"},
        {1.25e-5, "0.0000125"},
        {1.5e-5, "0.000015"},
        {1e-6, "1e-6"},
        {2.5e-6, "2.5e-6"},
        {2.5e-7, "2.5e-7"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {0.1 + 0.2, "0.30000000000000004"},
        {kNaN, "null"},
        {kInf, "null"},
        {-kInf, "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json(c.value), c.text);
        std::string appended = "x";
        append_json(appended, c.value);
        EXPECT_EQ(appended, std::string("x") + c.text);
        // The text null holds no number to read back, so NaN and the infinities are left out.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(read_back(json(c.value))), std::bit_cast<std::uint64_t>(c.value));
        }
    }
}

}  // namespace
}  // namespace tolm::text
