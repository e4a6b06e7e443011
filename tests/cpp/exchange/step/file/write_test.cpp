/*
 * Checks the text the writer gives for single parameters and for whole documents, the errors that
 * stop it, and the keys that identify a record by its content. Small helpers build values, records
 * and documents directly in memory, so the expected text can be spelled out in full without going
 * through the reader. Only the last test closes the circle: it writes a document, reads the text
 * back, compares header, names and records, and writes again to the same text.
 */
#include "tolm/exchange/step/file/write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "exchange/step/file/fixtures.h"
#include "special_values.h"

namespace tolm {
namespace {

using part21_test::read_ok;
using V = Part21Value;

// The writer puts parentheses around a parameter list, so one value 1.0 comes out as "(1.0)" and
// the first and last characters are cut off. A failed write returns the error's message instead,
// which then shows up in the failing comparison.
std::string written(const V& value) {
    std::string text;
    auto r = write_part21_parameters(text, std::span<const V>(&value, 1));
    if (!r) return r.error().message();
    return text.substr(1, text.size() - 2);
}

// The result of new_ is dereferenced without a check, so callers must pass instances with distinct
// names: a duplicate would leave no document to take.
Part21Document document(std::vector<Part21Record> header, std::vector<Part21Instance> instances) {
    return std::move(*Part21Document::new_(std::move(header), std::move(instances)));
}

Part21Instance instance(std::uint64_t id, std::vector<Part21Record> records) {
    return Part21Instance{std::move(records), EntityId(id), 0};
}

// A braced vector initialiser would copy the record out of its initializer list; push_back lets it
// be moved in.
std::vector<Part21Record> records(Part21Record r) {
    std::vector<Part21Record> out;
    out.push_back(std::move(r));
    return out;
}

TEST(Part21Writer, AnEmptyDocumentIsSixLines) {
    EXPECT_EQ(write_part21(document({}, {})),
              "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n");
}

TEST(Part21Writer, HeaderAndInstancesEachOnALine) {
    std::vector<Part21Record> unit;
    unit.push_back(Part21Record{"LENGTH_UNIT", {}});
    unit.push_back(Part21Record{"NAMED_UNIT", part21_values(V::derived())});
    unit.push_back(Part21Record{"SI_UNIT", part21_values(V::enumeration("MILLI"), V::enumeration("METRE"))});
    std::vector<Part21Instance> instances;
    instances.push_back(instance(1, std::move(unit)));
    instances.push_back(instance(2, records(Part21Record{"CARTESIAN_POINT",
                                                           part21_values(V::string(""), V::list(part21_values(
                                                                                             V::real(0.0), V::real(1.5),
                                                                                             V::integer(-7))))})));
    // An instance with no records is written as empty parentheses, the same form that encloses the
    // three records of #1. The single record of #2 stands without them.
    instances.push_back(instance(3, {}));
    const Part21Document doc =
        document(records(Part21Record{"FILE_SCHEMA", part21_values(V::list(part21_values(V::string("S"))))}),
                 std::move(instances));
    EXPECT_EQ(write_part21(doc),
              "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('S'));\nENDSEC;\nDATA;\n"
              "#1 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
              "#2 = CARTESIAN_POINT('',(0.0,1.5,-7));\n"
              "#3 = ();\n"
              "ENDSEC;\nEND-ISO-10303-21;\n");
}

TEST(Part21Writer, ParametersInTheirOneForm) {
    // Reals keep a decimal point in every form, so 1e16 becomes 1.E16 and cannot be taken for an
    // integer. The cases stand on both sides of the switch to an exponent: 1e15 and 0.0001 are
    // written out, 1e16 and 1e-5 are not.
    const struct {
        V value;
        const char* text;
    } cases[] = {
        {V::real(1.0), "1.0"},
        {V::real(-2.5), "-2.5"},
        {V::real(1e16), "1.E16"},
        {V::real(1e-5), "1.E-5"},
        {V::real(0.0001), "0.0001"},
        {V::real(1e15), "1000000000000000.0"},
        {V::real(-0.0), "-0.0"},
        {V::real(1.5e-7), "1.5E-7"},
        {V::real(5e-324), "5.E-324"},
        {V::integer(INT64_MIN), "-9223372036854775808"},
        {V::enumeration("METRE"), ".METRE."},
        {V::reference(12), "#12"},
        {V::list({}), "()"},
        {V::list(part21_values(V::typed(Part21Record{"LENGTH_MEASURE", part21_values(V::real(2.0))}),
                               V::reference(4), V::unset(), V::derived(), V::enumeration("T"))),
         "(LENGTH_MEASURE(2.0),#4,$,*,.T.)"},
        {V::list(part21_values(V::list(part21_values(V::list({}))), V::integer(1))), "((()),1)"},
        {V::string("a'b\\c"), R"('a''b\\c')"},
        {V::string("\xC3\xA9"), R"('\X2\00E9\X0\')"},
        {V::string("\xC3\xA9\xC3\xA8"), R"('\X2\00E900E8\X0\')"},
        {V::string("\xC3\xA9-x"), R"('\X2\00E9\X0\-x')"},
        {V::string("\xF0\x9F\x98\x80"), R"('\X2\D83DDE00\X0\')"},
        {V::string("\n"), R"('\X2\000A\X0\')"},
        {V::string("a\x7F"), R"('a\X2\007F\X0\')"},
        {V::string("\xC3\xA9'"), R"('\X2\00E9\X0\''')"},
        {V::string("it's"), "'it''s'"},
        {V::string(""), "''"},
        // A byte that starts no character stands for U+FFFD.
        {V::string("a\xFF"), R"('a\X2\FFFD\X0\')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(written(c.value), c.text);
    }
}

TEST(Part21Writer, ANonFiniteRealAnywhereStopsTheWriting) {
    Part21Record measure{"LENGTH_MEASURE", part21_values(V::list(part21_values(V::real(1.0), V::real(kInf))))};
    const V nested = V::list(part21_values(V::integer(1), V::typed(std::move(measure))));
    // The integer 1 and the real 1.0 come before the infinity, so output left over from them would
    // show in the sink. A failed write must leave the caller's text as it was.
    std::string sink = "kept";
    auto r = write_part21_parameters(sink, std::span<const V>(&nested, 1));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), StepOutputError(StepOutputError::NonFiniteReal{kInf}));
    EXPECT_EQ(sink, "kept");

    const double nan = std::nan("");
    const Part21Document in_header =
        document(records(Part21Record{"H", part21_values(V::real(nan))}), {});
    auto doc_text = write_part21(in_header);
    ASSERT_FALSE(doc_text.has_value());
    // NaN is unequal to itself under the == of doubles, so this check holds only if the error
    // compares its value in some other way.
    EXPECT_EQ(doc_text.error(), StepOutputError(StepOutputError::NonFiniteReal{nan}));

    std::vector<Part21Instance> instances;
    instances.push_back(instance(1, records(Part21Record{"A", part21_values(V::real(1.0))})));
    instances.push_back(instance(2, records(Part21Record{"B", part21_values(V::real(-kInf))})));
    auto data_text = write_part21(document({}, std::move(instances)));
    ASSERT_FALSE(data_text.has_value());
    EXPECT_EQ(StepError(data_text.error()).message(),
              "STEP output: -inf has no Part 21 representation: a real literal must be finite");
}

TEST(Part21Writer, PendingUnitsFlushAsOneGroup) {
    std::u16string pending;
    std::string out = "'";
    encode_part21_string(pending, out);
    EXPECT_EQ(out, "'");
    // The first character is one UTF-16 unit and the second is two, so the flush writes three
    // units, twelve digits, in a single group. It appends after the opening quote and empties
    // pending, so the same units are not written twice.
    pending = u"\u00e9\U0001F600";
    encode_part21_string(pending, out);
    EXPECT_EQ(out, R"('\X2\00E9D83DDE00\X0\)");
    EXPECT_TRUE(pending.empty());
}

std::string key_of(const Part21Record& record) {
    std::string key;
    canonical_record_key(key, record);
    return key;
}

Part21Record point(V x) {
    return Part21Record{"CARTESIAN_POINT",
                        part21_values(V::string(""), V::list(part21_values(std::move(x), V::real(0.0), V::real(0.0))))};
}

// Keywords, strings and enumerations carry their length, and reals are keyed by their bit pattern
// as a decimal integer: 1.0 is 0x3FF0000000000000, or 4607182418800017408, and -0.0 is the sign
// bit alone, 2^63. That keeps 0.0, -0.0 and the integer 0 apart, which a key made from printed
// numbers might merge.
TEST(Part21Keys, RecordsAreKeyedByTheirExactContent) {
    EXPECT_EQ(key_of(point(V::real(0.0))), "k15:CARTESIAN_POINT(t0:,[r0,r0,r0,],)");
    EXPECT_EQ(key_of(point(V::real(-0.0))), "k15:CARTESIAN_POINT(t0:,[r9223372036854775808,r0,r0,],)");
    EXPECT_EQ(key_of(point(V::integer(0))), "k15:CARTESIAN_POINT(t0:,[i0,r0,r0,],)");
    EXPECT_EQ(key_of(Part21Record{"A", part21_values(V::real(1.0), V::integer(-3), V::string("a,b"),
                                                     V::enumeration("T"), V::reference(4), V::unset(), V::derived(),
                                                     V::typed(Part21Record{"LENGTH_MEASURE", {}}), V::list({}))}),
              "k1:A(r4607182418800017408,i-3,t3:a,b,e1:T,#4.,$,*,k14:LENGTH_MEASURE(),[],)");
    std::string key;
    canonical_parameter_key(key, V::list(part21_values(V::typed(Part21Record{"B", part21_values(V::integer(1))}))));
    EXPECT_EQ(key, "[k1:B(i1,),]");
    // Length prefixes keep a text apart from one that spells the key's punctuation.
    EXPECT_NE(key_of(Part21Record{"A", part21_values(V::string("x,t1:y"))}),
              key_of(Part21Record{"A", part21_values(V::string("x"), V::string("y"))}));
}

// The values sit at the edges of what must survive: negative zero, the smallest positive double,
// the largest signed integer, a string that needs every kind of escape, and an instance name of
// 2^64 - 1.
TEST(Part21Writer, WrittenDocumentsReadBackToTheSameRecords) {
    std::vector<Part21Instance> instances;
    instances.push_back(instance(
        1, records(Part21Record{"A", part21_values(V::real(-0.0), V::real(5e-324), V::real(1e300), V::real(0.1),
                                                   V::integer(INT64_MAX), V::string("\t'\\\xC3\xA9\xF0\x9F\x98\x80 x"),
                                                   V::list(part21_values(V::list({}), V::unset())),
                                                   V::typed(Part21Record{"!B", part21_values(V::derived())}))})));
    std::vector<Part21Record> complex;
    complex.push_back(Part21Record{"P", {}});
    complex.push_back(Part21Record{"Q", part21_values(V::reference(1))});
    instances.push_back(instance(18446744073709551615ull, std::move(complex)));
    const Part21Document doc = document(records(Part21Record{"FILE_NAME", part21_values(V::string("n"))}),
                                        std::move(instances));
    const std::string text = *write_part21(doc);
    const Part21Document back = read_ok(text);
    EXPECT_EQ(back.header(), doc.header());
    ASSERT_EQ(back.instances().size(), doc.instances().size());
    for (std::size_t i = 0; i < doc.instances().size(); ++i) {
        EXPECT_EQ(back.instances()[i].id, doc.instances()[i].id);
        EXPECT_EQ(back.instances()[i].records, doc.instances()[i].records);
    }
    EXPECT_EQ(*write_part21(back), text);
}

}  // namespace
}  // namespace tolm
