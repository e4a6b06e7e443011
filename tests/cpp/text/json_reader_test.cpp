#include "tolm/text/json_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "special_values.h"
#include "tolm/text/json_writer.h"

namespace tolm::text {
namespace {

// "message at L:C" for a reader that failed, else "ok".
std::string reader_outcome(const JsonReader& reader) {
    if (!reader.failed()) return "ok";
    const TextPosition at = position_at(reader.text(), reader.error().offset);
    return reader.error().message + " at " + std::to_string(at.line) + ":" + std::to_string(at.column);
}

// One well-formed value and nothing after it, kept by nobody.
std::string skim_outcome(std::string_view text) {
    JsonReader reader(text);
    (void)(reader.skip_value() && reader.finish());
    return reader_outcome(reader);
}

struct TextCase {
    const char* text;
    const char* outcome;
};

TEST(JsonReaderSyntax, MessagesAndPositions) {
    const TextCase cases[] = {
        {"", "EOF while parsing a value at 1:0"},
        {"   ", "EOF while parsing a value at 1:3"},
        {"\n", "EOF while parsing a value at 2:0"},
        {"[1,2", "EOF while parsing a list at 1:4"},
        {"[1,", "EOF while parsing a value at 1:3"},
        {"{\"a\":1", "EOF while parsing an object at 1:6"},
        {"{", "EOF while parsing an object at 1:1"},
        {"{\"a\"", "EOF while parsing an object at 1:4"},
        {"\"abc", "EOF while parsing a string at 1:4"},
        {"[1 2]", "expected `,` or `]` at 1:4"},
        {"{\"a\" 1}", "expected `:` at 1:6"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at 1:8"},
        {"nul", "EOF while parsing a value at 1:3"},
        {"nulx", "expected ident at 1:4"},
        {"tru", "EOF while parsing a value at 1:3"},
        {"fase", "expected ident at 1:3"},
        {"?", "expected value at 1:1"},
        {"[1,?]", "expected value at 1:4"},
        {"\"\\x\"", "invalid escape at 1:3"},
        {"01", "invalid number at 1:2"},
        {"-", "EOF while parsing a value at 1:1"},
        {"-a", "invalid number at 1:2"},
        {"1.", "EOF while parsing a value at 1:2"},
        {"1.e5", "invalid number at 1:3"},
        {"1e", "EOF while parsing a value at 1:2"},
        {"1e+x", "invalid number at 1:4"},
        {"\"\\uD800\"", "lone leading surrogate in hex escape at 1:7"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at 1:13"},
        {"\"\\uDC00\"", "invalid unicode code point at 1:7"},
        {"\"\\u12\"", "unexpected end of hex escape at 1:6"},
        {"\"\\u12", "EOF while parsing a string at 1:5"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at 1:3"},
        {"{1:2}", "key must be a string at 1:2"},
        {"[1,]", "trailing comma at 1:4"},
        {"{\"a\":1,}", "trailing comma at 1:8"},
        {"1 2", "trailing characters at 1:3"},
        {"[\n1,\n2 3]", "expected `,` or `]` at 3:3"},
        {" [ { \"a\" : [ null , true , false , -0.5e-3 , \"\\u00e9\" ] } ] ", "ok"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(skim_outcome(c.text), c.outcome);
    }
}

// Skipping is iterative, so any depth is safe; nesting beyond 128 levels is
// refused at the bracket past it.
TEST(JsonReaderSyntax, NestingDepthIsBounded) {
    const std::string allowed = std::string(128, '[') + std::string(128, ']');
    EXPECT_EQ(skim_outcome(allowed), "ok");
    EXPECT_EQ(skim_outcome(std::string(129, '[') + std::string(129, ']')),
              "nesting deeper than 128 levels at 1:129");
    EXPECT_EQ(skim_outcome(std::string(1'000'000, '[')), "nesting deeper than 128 levels at 1:129");
    // Arrays and objects count alike.
    std::string mixed(64, '[');
    for (int k = 0; k < 65; ++k) mixed += "{\"a\":";
    EXPECT_EQ(skim_outcome(mixed), "nesting deeper than 128 levels at 1:" + std::to_string(mixed.rfind('{') + 1));
}

// What was found where an unsigned integer, a 32-bit one or a float stands.
TEST(JsonReaderScalars, IntegersOfEachKind) {
    struct Case {
        const char* text;
        bool narrow;  // read as u32
        const char* outcome;
        std::uint64_t value;
    };
    const Case cases[] = {
        {"0", false, "ok", 0},
        {" 18446744073709551615", false, "ok", 18446744073709551615ull},
        {"4294967295", true, "ok", 4294967295ull},
        {"4294967296", true, "invalid value: integer `4294967296`, expected u32 at 1:10", 0},
        {"-1", false, "invalid value: integer `-1`, expected u64 at 1:2", 0},
        {"-9223372036854775808", false, "invalid value: integer `-9223372036854775808`, expected u64 at 1:20", 0},
        {"-9223372036854775809", false,
         "invalid type: floating point `-9223372036854776000.0`, expected u64 at 1:20", 0},
        {"-0", false, "invalid type: floating point `-0.0`, expected u64 at 1:2", 0},
        {"1.0", false, "invalid type: floating point `1.0`, expected u64 at 1:3", 0},
        {"1e2", false, "invalid type: floating point `100.0`, expected u64 at 1:3", 0},
        {"18446744073709551616", false,
         "invalid type: floating point `18446744073709552000.0`, expected u64 at 1:20", 0},
        {"1e400", false, "number out of range at 1:5", 0},
        {"null", false, "invalid type: null, expected u64 at 1:4", 0},
        {"true", false, "invalid type: boolean `true`, expected u64 at 1:4", 0},
        {"\"a\\\"b\\n\"", false, "invalid type: string \"a\\\"b\\n\", expected u64 at 1:8", 0},
        {"[1]", false, "invalid type: sequence, expected u64 at 1:1", 0},
        {"{}", false, "invalid type: map, expected u64 at 1:1", 0},
        {"+1", false, "expected value at 1:1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        JsonReader reader(c.text);
        std::uint64_t wide = 0;
        std::uint32_t narrow = 0;
        const bool read = c.narrow ? reader.read_u32(narrow, "u32") : reader.read_u64(wide, "u64");
        EXPECT_EQ(reader_outcome(reader), c.outcome);
        if (read) { EXPECT_EQ(c.narrow ? narrow : wide, c.value); }
    }
}

// Runs of every length up to twenty digits, as from_chars reads them: alone,
// where the digits run to the end of the text, and in an array, where they run
// on into the text after them, so that a run meets the end of the text at
// every distance.
TEST(JsonReaderScalars, DigitRunsOfEveryLength) {
    std::mt19937_64 rng(5);
    std::vector<std::string> runs;
    for (std::size_t length = 1; length <= 20; ++length) {
        for (int k = 0; k < 40; ++k) {
            std::string run(1, static_cast<char>('1' + rng() % 9));
            while (run.size() < length) run += static_cast<char>('0' + rng() % 10);
            if (length == 20) {  // within 2^64 - 1
                run[0] = '1';
                run[1] = static_cast<char>('0' + rng() % 8);
            }
            runs.push_back(run);
        }
    }
    std::string array = "[";
    std::vector<std::uint64_t> expected;
    for (const std::string& run : runs) {
        std::uint64_t want = 0;
        ASSERT_EQ(std::from_chars(run.data(), run.data() + run.size(), want).ec, std::errc()) << run;
        JsonReader alone(run);
        std::uint64_t got = 0;
        EXPECT_TRUE(alone.read_u64(got, "u64")) << run;
        EXPECT_EQ(got, want) << run;
        // The quick read takes up to nineteen digits and leaves longer runs
        // to the general steps.
        for (const std::string& text : {run, run + ",", run + "}"}) {
            JsonReader quick(text);
            std::uint64_t value = 0;
            EXPECT_EQ(quick.quick_u64(value), run.size() <= 19) << text;
            if (run.size() <= 19) {
                EXPECT_EQ(value, want) << text;
                EXPECT_EQ(quick.position(), run.size()) << text;
            }
        }
        if (!expected.empty()) array += ',';
        array += run;
        expected.push_back(want);
    }
    array += ']';
    for (std::size_t tail = 0; tail <= 17; ++tail) {
        // The array with blanks after it: its last runs end at every distance
        // from the end of the text.
        const std::string text = array + std::string(tail, ' ');
        JsonReader reader(text);
        std::vector<std::uint64_t> got;
        EXPECT_TRUE(reader.read_unsigned_sequence("a sequence", "u64", [&](std::span<const std::uint64_t> run) {
            got.insert(got.end(), run.begin(), run.end());
        })) << reader_outcome(reader);
        EXPECT_EQ(got, expected) << tail;
    }
}

// The quick read of a number as the writer lays it out, on the shortest
// floats and what may follow them, against from_chars on the same text: the
// value, and where the number ends.
TEST(JsonReaderScalars, QuickFloatsEndWhereTheNumberEnds) {
    for (const char* sign : {"", "-"}) {
        for (int a = 0; a < 10; ++a) {
            for (int b = 0; b < 10; ++b) {
                for (const char* after : {",", "]", "}", "e1", "E-2", "5", "25,", ".5", ""}) {
                    const std::string text = std::string(sign) + char('0' + a) + "." + char('0' + b) + after;
                    SCOPED_TRACE(text);
                    double want = 0.0;
                    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), want);
                    ASSERT_EQ(ec, std::errc());
                    JsonReader reader(text);
                    double got = 1.0;
                    ASSERT_TRUE(reader.quick_f64(got));
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want));
                    EXPECT_EQ(reader.position(), static_cast<std::size_t>(end - text.data()));
                }
            }
        }
    }
}

// Where the quick read of an unsigned integer stops, and what it leaves to
// the general steps: a leading zero, a fraction, an exponent, a sign.
TEST(JsonReaderScalars, QuickUnsignedIntegers) {
    const struct {
        const char* text;
        bool taken;
        std::uint64_t value;
        std::size_t end;
    } cases[] = {
        {"0", true, 0, 1},       {"0,", true, 0, 1},    {"7}", true, 7, 1},     {"120\"", true, 120, 3},
        {"01", false, 0, 0},     {"1.5", false, 0, 0},  {"0.0", false, 0, 0},   {"1e3", false, 0, 0},
        {"7E2", false, 0, 0},    {"-1", false, 0, 0},   {"", false, 0, 0},      {"x", false, 0, 0},
        {"12e3", false, 0, 0},   {"12.5", false, 0, 0}, {"007", false, 0, 0},   {"1234567,", true, 1234567, 7},
        {"1234567890123456789]", true, 1234567890123456789ull, 19},
    };
    for (const auto& c : cases) {
        // Where eight bytes remain, a word of the text is read at once.
        for (const std::string& text : {std::string(c.text), std::string(c.text) + "        "}) {
            SCOPED_TRACE(text);
            JsonReader reader(text);
            std::uint64_t value = 99;
            EXPECT_EQ(reader.quick_u64(value), c.taken);
            EXPECT_EQ(reader.position(), c.end);
            if (c.taken) {
                EXPECT_EQ(value, c.value);
            }
        }
    }
}

TEST(JsonReaderScalars, FloatsReadToTheNearestDouble) {
    struct Case {
        const char* text;
        const char* outcome;
        double value;
    };
    const Case cases[] = {
        {"2", "ok", 2.0},
        {"-0", "ok", -0.0},
        {"-0.0", "ok", -0.0},
        {"0.1", "ok", 0.1},
        {"1E2", "ok", 100.0},
        {"123456789012345678901234567890", "ok", 1.2345678901234568e29},
        {"18446744073709551615", "ok", 18446744073709551616.0},
        {"-9223372036854775808", "ok", -9223372036854775808.0},
        {"2.2250738585072011e-308", "ok", 2.2250738585072011e-308},
        {"5e-324", "ok", 5e-324},
        {"1e-400", "ok", 0.0},
        {"-1e-400", "ok", -0.0},
        {"0.000e99999999999999999999", "ok", 0.0},
        {"1.7976931348623157e308", "ok", 1.7976931348623157e308},
        {"1e400", "number out of range at 1:5", 0.0},
        {"-1.8e308", "number out of range at 1:8", 0.0},
        {"null", "invalid type: null, expected f64 at 1:4", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        JsonReader reader(c.text);
        double v = 1.0;
        if (reader.read_f64(v, "f64")) { EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(c.value)); }
        EXPECT_EQ(reader_outcome(reader), c.outcome);
    }
}

// Decimals around the limits of exact reading (19 significant digits, a
// significand of 2^53, exponents of ±22), and random ones across them, read as
// from_chars rounds them, bit for bit.
TEST(JsonReaderScalars, ShortDecimalsRoundAsFromChars) {
    std::vector<std::string> texts = {
        "9007199254740992",     "9007199254740993",      "9007199254740995",     "-9007199254740993",
        "9007199254740993e-5",  "1e22",                  "1e23",                 "1e-22",
        "1e-23",                "4.35e-20",              "1234567890123456789",  "12345678901234567891",
        "0.1234567890123456789", "0.00000000000000000000001", "1.0000000000000002", "0.30000000000000004",
        "-0.0e5",               "0.000000e-400",         "100000000000000000000000", "3.14159e+0",
        // Exponents of five digits and more are read by the general scan.
        "1.2345678901234567e-00300", "9.999999999999999e+00300", "2.2250738585072014e-00308",
        "4.9e-00324",           "1.7976931348623157e+00308", "12345678901234567e-00020",
    };
    std::mt19937_64 rng(77);
    for (int k = 0; k < 200'000; ++k) {
        const std::uint64_t digits = rng() % 20 + 1;
        std::string m;
        for (std::uint64_t d = 0; d < digits; ++d) m += static_cast<char>('0' + rng() % 10);
        const int point = static_cast<int>(rng() % (digits + 1));
        const std::string whole = m.substr(0, static_cast<std::size_t>(point));
        std::string text = rng() % 2 ? "-" : "";
        text += whole.empty() ? "0" : whole;
        if (static_cast<std::uint64_t>(point) < digits) text += "." + m.substr(static_cast<std::size_t>(point));
        if (rng() % 2) text += "e" + std::to_string(static_cast<int>(rng() % 61) - 30);
        // A leading zero may only stand alone.
        if (point > 1 && m[0] == '0') continue;
        texts.push_back(text);
    }
    std::size_t mismatches = 0;
    std::string first_mismatch;
    // Each text alone, where the digits run to the end of the text, and all of
    // them in one array, where they run on into the text after them.
    std::vector<double> expected_values;
    std::string array = "[";
    for (const std::string& text : texts) {
        double expected = 0.0;
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), expected);
        if (ec != std::errc() || ptr != text.data() + text.size()) continue;
        JsonReader reader(text);
        double v = 1.0;
        if (!reader.read_f64(v, "f64") || std::bit_cast<std::uint64_t>(v) != std::bit_cast<std::uint64_t>(expected)) {
            if (mismatches++ == 0) first_mismatch = text;
        }
        if (!expected_values.empty()) array += ',';
        array += text;
        expected_values.push_back(expected);
    }
    EXPECT_EQ(mismatches, 0u) << "first: " << first_mismatch;
    array += ']';
    JsonReader reader(array);
    std::size_t i = 0;
    mismatches = 0;
    ASSERT_TRUE(reader.read_sequence("a sequence", [&] {
        double v = 0.0;
        if (!reader.read_f64(v, "f64")) return false;
        if (std::bit_cast<std::uint64_t>(v) != std::bit_cast<std::uint64_t>(expected_values[i++])) ++mismatches;
        return true;
    })) << reader_outcome(reader);
    EXPECT_EQ(i, expected_values.size());
    EXPECT_EQ(mismatches, 0u);
}

// Every finite double written in the json form reads back bit for bit.
TEST(JsonReaderScalars, RandomDoublesRoundTrip) {
    std::mt19937_64 rng(12345);
    std::vector<double> values;
    values.reserve(1'000'000);
    while (values.size() < 1'000'000) {
        const double v = std::bit_cast<double>(rng());
        if (std::isfinite(v)) values.push_back(v);
    }
    JsonWriter writer;
    writer.raw('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) writer.raw(',');
        writer.number(values[i]);
    }
    writer.raw(']');
    JsonReader reader(writer.text());
    std::size_t i = 0, mismatches = 0;
    ASSERT_TRUE(reader.read_sequence("a sequence", [&] {
        double v = 0.0;
        if (!reader.read_f64(v, "f64")) return false;
        if (std::bit_cast<std::uint64_t>(v) != std::bit_cast<std::uint64_t>(values[i++])) ++mismatches;
        return true;
    })) << reader_outcome(reader);
    EXPECT_EQ(i, values.size());
    EXPECT_EQ(mismatches, 0u);
}

// The quick read of a pair of numbers as the writer lays it out, [x,y],
// against read_f64 on each number alone: where the quick read takes the pair,
// the same doubles bit for bit and the same end; where it declines, it reads
// nothing. The numbers stand at the start and the end of a text as well as
// inside a longer one, where the reads of sixteen and thirty-two bytes at a
// time reach before and after them.
TEST(JsonReaderScalars, QuickNumberPairsReadAsReadF64) {
    std::vector<std::string> numbers = {
        "0.7071067811865476", "-0.7071067811865475", "1.2246467991473532e-16", "-1.8369701987210297e-16",
        "0.0006283185203826714", "0.000628318520382673", "1.0000000000000002", "0.9999999999999998",
        "6.123233995736766e-17", "1.3065629648763766", "0.38268343236508984", "12345678.5", "123456789.5",
        "1.5e+16", "1e+16", "1e-6", "5e-324", "4.9406564584124654e-324", "2.2250738585072014e-308",
        "1.7976931348623157e308", "1.7976931348623157e+308", "1.8e308", "1e400", "-1.0", "-0.0", "0.0",
        "0.5", "1.5e", "1.5e+", "1.5e-", "1.5E3", "1.5e1234", "1.5e12345", "00.5", "01.5", "1.", "1.e5", "-",
        "-.5", ".5", "1", "-1", "0", "-0", "12", "1.25.5", "0.1234567890123456789", "0.12345678901234567891",
        "1.234567890123456789", "12.34567890123456789", "0.00000000000000000001", "0.000000000000000000012345",
        "9007199254740993.0", "9007199254740992.5", "900719925474099.35", "0.30000000000000004", "1e22", "1e23",
        "1.0e-22", "1.0e-23", "123456789012345678.9", "9.999999999999999e22", "1.7976931348623158e308",
        "2.4703282292062327e-324", "2.4703282292062328e-324", "7.2057594037927933e16",
    };
    const std::size_t written_from = numbers.size();
    std::mt19937_64 rng(31);
    for (int k = 0; k < 20'000; ++k) {
        const double v = std::bit_cast<double>(rng());
        if (!std::isfinite(v)) continue;
        JsonWriter writer;
        writer.number(k % 2 == 0 ? v : std::ldexp(static_cast<double>(rng() % 1000000), -20) * (k % 4 == 1 ? 1 : -1));
        numbers.emplace_back(writer.text());
    }
    // read_f64 on the number alone: its value, or nothing where it fails.
    auto alone = [](const std::string& number, double& out) {
        JsonReader reader(number);
        return reader.read_f64(out, "f64") && reader.position() == number.size();
    };
    std::size_t faults = 0;
    std::string first_fault;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::string& x = numbers[i];
        const std::string& y = numbers[(i * 7 + 3) % numbers.size()];
        double want[2] = {0.0, 0.0};
        const bool both = alone(x, want[0]) && alone(y, want[1]);
        const std::string pair = "[" + x + "," + y + "]";
        for (const std::size_t before : {std::size_t{0}, std::size_t{20}}) {
            for (const std::size_t after : {std::size_t{0}, std::size_t{64}}) {
                const std::string text = std::string(before, ' ') + pair + std::string(after, ' ');
                JsonReader reader(text);
                reader.rewind(before);
                double got[2] = {-1.0, -1.0};
                const bool taken = reader.quick_numbers(std::span<double, 2>(got));
                const bool right =
                    taken ? both && reader.position() == before + pair.size() &&
                                std::bit_cast<std::uint64_t>(got[0]) == std::bit_cast<std::uint64_t>(want[0]) &&
                                std::bit_cast<std::uint64_t>(got[1]) == std::bit_cast<std::uint64_t>(want[1])
                          : reader.position() == before;
                if (!right && faults++ == 0) first_fault = text;
                // The writer's own numbers are all taken.
                if (i >= written_from && (i * 7 + 3) % numbers.size() >= written_from && !taken && faults++ == 0) first_fault = "declined " + text;
            }
        }
    }
    EXPECT_EQ(faults, 0u) << first_fault;
}

TEST(JsonReaderStrings, EscapesAreResolved) {
    const struct {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"\"plain\"", "plain"},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
        {"\"\\u0041\\u00e9\\u20AC\"", "A\xC3\xA9\xE2\x82\xAC"},
        {"\"\\ud83d\\ude00!\"", "\xF0\x9F\x98\x80!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        JsonReader reader(c.text);
        std::string_view decoded;
        ASSERT_TRUE(reader.read_string(decoded)) << reader_outcome(reader);
        EXPECT_EQ(decoded, c.decoded);
    }
}

TEST(JsonReaderShapes, VariantLists) {
    const std::string_view one[] = {"Only"};
    const std::string_view two[] = {"U", "V"};
    const std::string_view four[] = {"Vertex", "Edge", "Face", "Solid"};
    EXPECT_EQ(variant_list(one), "`Only`");
    EXPECT_EQ(variant_list(two), "`U` or `V`");
    EXPECT_EQ(variant_list(four), "one of `Vertex`, `Edge`, `Face`, `Solid`");
}

constexpr std::string_view kPairMembers[] = {"first", "second"};
// "second" may be left out.
constexpr RecordShape kPairShape{"struct Pair", "struct Pair with 2 elements", kPairMembers, 0b01};

// A pair record: its members' values, or the reader's outcome.
std::string pair_outcome(std::string_view text) {
    JsonReader reader(text);
    std::uint64_t values[2] = {7, 7};
    const bool read = reader.read_record(kPairShape, [&](std::size_t i) { return reader.read_u64(values[i], "u64"); }) &&
                      reader.finish();
    if (!read) return reader_outcome(reader);
    return std::to_string(values[0]) + "," + std::to_string(values[1]);
}

TEST(JsonReaderShapes, RecordsInObjectAndArrayForm) {
    const TextCase cases[] = {
        {R"({"first":1,"second":2})", "1,2"},
        {R"({ "second" : 2 , "first" : 1 })", "1,2"},
        {R"({"first":1})", "1,7"},
        {R"({"f\u0069rst":1})", "1,7"},
        {R"({"note":[1,{"a":null}],"first":1})", "1,7"},
        {R"([1,2])", "1,2"},
        {R"({"second":2})", "missing field `first` at 1:12"},
        {R"({})", "missing field `first` at 1:2"},
        {R"({"first":1,"first":2})", "duplicate field `first` at 1:18"},
        // Members as the writer puts them are read by a shorter path, which
        // must read exactly as the general one: near misses, blanks and
        // repeats included.
        {R"({"second":2,"first":1,"second":3})", "duplicate field `second` at 1:30"},
        {R"({"firstly":1,"first":2})", "2,7"},
        {R"({"first" :1,"second":2})", "1,2"},
        {R"({"first":1 ,"second":2})", "1,2"},
        {R"({"first":1,"second")", "EOF while parsing an object at 1:19"},
        {R"({"first":)", "EOF while parsing a value at 1:9"},
        {R"([1])", "invalid length 1, expected struct Pair with 2 elements at 1:3"},
        {R"([])", "invalid length 0, expected struct Pair with 2 elements at 1:2"},
        {R"([1,2,3])", "trailing characters at 1:6"},
        {R"([1,2,])", "trailing comma at 1:6"},
        {R"("pair")", "invalid type: string \"pair\", expected struct Pair at 1:6"},
        {R"(null)", "invalid type: null, expected struct Pair at 1:4"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pair_outcome(c.text), c.outcome);
    }
}

constexpr std::string_view kTagNames[] = {"A", "B"};

std::string tagged_outcome(std::string_view text, TagCarries carries) {
    JsonReader reader(text);
    std::size_t index = 9;
    bool bare = false;
    if (!reader.begin_tagged(kTagNames, carries, index, bare)) return reader_outcome(reader);
    if (bare) return reader.finish() ? "bare " + std::string(kTagNames[index]) : reader_outcome(reader);
    std::uint64_t value = 0;
    const bool read = carries == TagCarries::Nothing ? reader.read_null("null") : reader.read_u64(value, "u64");
    if (!read || !reader.end_tagged() || !reader.finish()) return reader_outcome(reader);
    return std::string(kTagNames[index]) + " " + std::to_string(value);
}

TEST(JsonReaderShapes, TaggedValues) {
    struct Case {
        const char* text;
        TagCarries carries;
        const char* outcome;
    };
    const Case cases[] = {
        {R"({"B":5})", TagCarries::Value, "B 5"},
        {R"( { "A" : 3 } )", TagCarries::Value, "A 3"},
        {R"("A")", TagCarries::Value, "invalid type: unit variant, expected newtype variant at 1:3"},
        {R"("A")", TagCarries::Record, "invalid type: unit variant, expected struct variant at 1:3"},
        {R"("Z")", TagCarries::Value, "unknown variant `Z`, expected `A` or `B` at 1:3"},
        {R"({"Z":1})", TagCarries::Value, "unknown variant `Z`, expected `A` or `B` at 1:4"},
        {R"({})", TagCarries::Value, "expected value at 1:2"},
        {R"({"A":1,"B":2})", TagCarries::Value, "expected value at 1:7"},
        {R"(["A",1])", TagCarries::Value, "expected value at 1:1"},
        {R"(5)", TagCarries::Value, "expected value at 1:1"},
        {R"({1:1})", TagCarries::Value, "key must be a string at 1:2"},
        {R"({"A":1)", TagCarries::Value, "EOF while parsing an object at 1:6"},
        {R"("B")", TagCarries::Nothing, "bare B"},
        {R"({"A":null})", TagCarries::Nothing, "A 0"},
        {R"({"A":0})", TagCarries::Nothing, "invalid type: integer `0`, expected null at 1:6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tagged_outcome(c.text, c.carries), c.outcome);
    }
}

// A fixed count of numbers: fewer name the count found; a further element is
// read as a number first, then refused naming the count before it.
TEST(JsonReaderShapes, NumberArraysOfFixedLength) {
    const TextCase cases[] = {
        {"[1,2,3]", "ok"},
        {"[1,2]", "invalid length 2, expected a matrix array at 1:5"},
        {"[]", "invalid length 0, expected a matrix array at 1:2"},
        {"[1,2,3,4]", "invalid length 3, expected a matrix array at 1:8"},
        {"[1,2,3,\"x\"]", "invalid type: string \"x\", expected f64 at 1:10"},
        {"{}", "invalid type: map, expected a matrix array at 1:1"},
        {"[1,2,3,]", "trailing comma at 1:8"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        JsonReader reader(c.text);
        double values[3] = {};
        (void)reader.read_numbers(values, "a matrix array", "f64");
        EXPECT_EQ(reader_outcome(reader), c.outcome);
    }
}

// Arrays as the writer puts them out are read by a shorter path than the
// general steps (next_element, then read_f64 or read_u64); every text must
// read as those steps read it: values, errors and their positions.
TEST(JsonReaderShapes, NumberArraysReadAsTheGeneralStepsReadThem) {
    // Long arrays too, whose values are handed over in several runs, with a
    // fault after many of them.
    std::string long_array = "[";
    for (int k = 0; k < 1000; ++k) long_array += std::to_string(k * 7919) + ",";
    std::vector<std::string> texts = {long_array + "1]", long_array + "x]", long_array + " 2]", long_array + "]"};
    for (const char* text : {
             "[1,2,3]", "[ 1,2 ,3 ]", "[1,\n2,3]", "[-0.5,1e3,2.5E-3]", "[01,2,3]", "[1,2,3,]", "[1,,2]", "[1,2", "[1,2,",
        "[]", "[0]", "[0,0,0]", "[1.,2,3]", "[1,2,3,4]", "[-1,2,3]", "[18446744073709551615]", "[18446744073709551616]",
        "[12345678901234567890123]", "[00]", "[0.]", "[1e400,2,3]", "[1,\"x\"]", "[null]", "[5,6] ", "[7 ]", "[8,9",
        "[1234567890123456789,1]", "[0,-0,2]", "{}", "",
        "[1234567,12345678,123456789,0,7]", "[3,07,1]", "[12,3.5,4]", "[1,2e3,4]", "[5,6 ,7]", "[1234567]",
        "[1,22,333,4444,55555,666666,7777777,0,1]", "[1234567,7654321,00,1]", "[1,0,01,2]", "[123456,1234567,12345678]",
        "[12,34,-5,6]", "[1,2,3,4,5,6,7,8,9,10,11,12]", "[9,8,7,6,5,4,3,2,1,]",
         }) {
        texts.emplace_back(text);
        // Darts are read a word of the text at a time where eight bytes
        // remain, and sixteen bytes at a time where sixteen do: the same text
        // with blanks after it takes those paths.
        texts.emplace_back(std::string(text) + "        ");
        texts.emplace_back(std::string(text) + std::string(16, ' '));
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        {
            JsonReader fast(text), general(text);
            double got[3] = {}, want[3] = {};
            (void)fast.read_numbers(got, "a matrix array", "f64");
            [&] {
                if (general.peek() != JsonReader::Token::Array) return (void)general.invalid_type("a matrix array");
                if (!general.begin_array()) return;
                JsonReader::Nest nest;
                bool more = false;
                for (std::size_t i = 0; i < 3; ++i) {
                    if (!general.next_element(nest, more)) return;
                    if (!more) {
                        return (void)general.fail("invalid length " + std::to_string(i) + ", expected a matrix array");
                    }
                    if (!general.read_f64(want[i], "f64")) return;
                }
                if (!general.next_element(nest, more) || !more) return;
                double extra = 0.0;
                if (general.read_f64(extra, "f64")) (void)general.fail("invalid length 3, expected a matrix array");
            }();
            EXPECT_EQ(reader_outcome(fast), reader_outcome(general));
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(want[i]));
            }
        }
        {
            JsonReader fast(text), general(text);
            std::vector<std::uint64_t> got, want;
            (void)fast.read_unsigned_sequence("a sequence", "u64", [&](std::span<const std::uint64_t> run) {
                got.insert(got.end(), run.begin(), run.end());
            });
            (void)general.read_sequence("a sequence", [&] {
                std::uint64_t v = 0;
                if (!general.read_u64(v, "u64")) return false;
                want.push_back(v);
                return true;
            });
            EXPECT_EQ(reader_outcome(fast), reader_outcome(general));
            EXPECT_EQ(got, want);
        }
    }
}

// Darts are handed over in runs of a fixed buffer; a run that fills the
// buffer exactly where the sixteen-byte steps stop and the word steps go on
// must be handed over before the next dart is kept. Every count of short darts
// around the buffer's size, the last one before the bracket.
TEST(JsonReaderShapes, DartRunsFillingTheBuffer) {
    for (const char* dart : {"1", "12", "123", "1234567"}) {
        for (std::size_t n = 240; n <= 530; ++n) {
            std::string text = "[";
            std::vector<std::uint64_t> want;
            for (std::size_t k = 0; k < n; ++k) {
                if (k != 0) text += ',';
                text += dart;
                want.push_back(std::stoull(dart));
            }
            text += "]";
            // Blanks after the array decide where the sixteen-byte steps stop.
            for (std::size_t blanks = 0; blanks <= 17; ++blanks) {
                const std::string padded = text + std::string(blanks, ' ');
                JsonReader reader(padded);
                std::vector<std::uint64_t> got;
                EXPECT_TRUE(reader.read_unsigned_sequence("a sequence", "u64", [&](std::span<const std::uint64_t> run) {
                    got.insert(got.end(), run.begin(), run.end());
                })) << reader_outcome(reader);
                EXPECT_EQ(got, want) << dart << " " << n << " " << blanks;
            }
        }
    }
}

// Member names that hold a dart: the number alone between the quotes.
TEST(JsonReaderShapes, NumericMemberNames) {
    const TextCase cases[] = {
        {R"({"17":0,"3":0})", "17 3"},
        {R"({})", ""},
        {R"({" 1":0})", "invalid value: expected key to be a number in quotes at 1:3"},
        {R"({"+1":0})", "invalid value: expected key to be a number in quotes at 1:3"},
        {R"({"":0})", "invalid value: expected key to be a number in quotes at 1:3"},
        {R"({"1.5":0})", "invalid type: floating point `1.5`, expected u64 at 1:5"},
        {R"({"-1":0})", "invalid value: integer `-1`, expected u64 at 1:4"},
        {R"({"12a":0})", "expected `\"` at 1:5"},
        {R"({"01":0})", "invalid number at 1:4"},
        {R"({1:0})", "key must be a string at 1:2"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        JsonReader reader(c.text);
        std::string keys;
        ASSERT_EQ(reader.peek(), JsonReader::Token::Object);
        reader.begin_object();
        JsonReader::Nest nest;
        while (true) {
            bool more = false;
            std::uint64_t key = 0;
            if (!reader.next_numeric_member(nest, more, key, "u64") || !more) break;
            if (!reader.read_colon() || !reader.skip_value()) break;
            if (!keys.empty()) keys += ' ';
            keys += std::to_string(key);
        }
        EXPECT_EQ(reader.failed() ? reader_outcome(reader) : keys, c.outcome);
    }
}

}  // namespace
}  // namespace tolm::text
