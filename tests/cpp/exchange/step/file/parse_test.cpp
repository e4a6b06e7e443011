#include "tolm/exchange/step/file/parse.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "exchange/step/file/fixtures.h"

namespace tolm {
namespace {

using part21_test::min_document;
using part21_test::only_record;
using part21_test::read_error;
using part21_test::read_ok;
using V = Part21Value;

// `s` with every line feed written as `end`.
std::string with_line_ends(std::string_view s, std::string_view end) {
    // Built anew rather than replaced in place, because `end` may be longer than the single
    // character it stands for, as "\r\n" is.
    std::string out;
    for (const char c : s) {
        if (c == '\n') {
            out += end;
        } else {
            out += c;
        }
    }
    return out;
}

// Closes a document whose earlier lines are written by hand, for faults that min_document cannot
// express because its opening lines are fixed.
const std::string kTail = "ENDSEC;\nEND-ISO-10303-21;\n";
// The header and an empty first DATA section, ended: five lines.
const std::string kFirstSection = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\nENDSEC;\n";

// `what` only labels the row in a failure. `text` is a std::string because several rows join
// pieces or rewrite line ends.
struct SyntaxCase {
    const char* what;
    std::string text;
    const char* message;  // behind "STEP syntax: "
};

// The position tells how far the reader backs up. A missing ';' after an instance is reported at
// the next token, but a header record without one is reported at its own start, since the reader
// then expects ENDSEC there.
TEST(Part21Reader, FailuresNameTheirLineColumnAndLabel) {
    const std::string two_lines = "#1 = A(1)\n#2 = B();\n";
    const SyntaxCase cases[] = {
        {"empty text", "", "line 1, column 1: expected the ISO-10303-21 start tag"},
        {"byte-order mark", "\xEF\xBB\xBF" + min_document(), "line 1, column 1: expected the ISO-10303-21 start tag"},
        {"blank lines before a missing start tag", "\n\n  ISO", "line 3, column 3: expected the ISO-10303-21 start tag"},
        {"no HEADER", "ISO-10303-21;\n\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n",
         "line 3, column 1: expected a HEADER section"},
        {"no ';' after the start tag", "ISO-10303-21\nHEADER;\nENDSEC;\n",
         "line 2, column 1: not a well-formed Part 21 exchange structure"},
        {"no ';' after HEADER", "ISO-10303-21;\nHEADER\nENDSEC;\n",
         "line 3, column 1: not a well-formed Part 21 exchange structure"},
        {"no ';' after the header's ENDSEC", "ISO-10303-21;\nHEADER;\nENDSEC\nDATA;\n",
         "line 4, column 1: not a well-formed Part 21 exchange structure"},
        {"a header record without ';'", "ISO-10303-21;\nHEADER;\nFILE_NAME('x')\nENDSEC;\n",
         "line 3, column 1: expected ENDSEC to close the section"},
        {"a header entry that is no record", "ISO-10303-21;\nHEADER;\n'x';\nENDSEC;\n",
         "line 3, column 1: expected ENDSEC to close the section"},
        {"no DATA section", "ISO-10303-21;\nHEADER;\nENDSEC;\nEND-ISO-10303-21;\n",
         "line 4, column 1: expected a DATA section"},
        {"no ';' after DATA", "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA\n#1 = A();\n" + kTail,
         "line 5, column 1: expected a DATA section"},
        {"no ';' after DATA's parameters", "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA('x')\n" + kTail,
         "line 5, column 1: expected a DATA section"},
        {"a text that is no instance", min_document("x = A();\n"), "line 5, column 1: expected ENDSEC to close the section"},
        {"an instance without '='", min_document("#1 A();\n"), "line 5, column 1: expected ENDSEC to close the section"},
        {"an instance name out of range", min_document("#18446744073709551616 = A();\n"),
         "line 5, column 1: expected ENDSEC to close the section"},
        {"no ';' after the first section's ENDSEC", "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\nENDSEC\nEND-ISO-10303-21;\n",
         "line 6, column 1: expected a DATA section"},
        {"an instance without ';'", min_document(two_lines), "line 6, column 1: expected ';' to close the instance"},
        {"an instance without ';', CR LF", with_line_ends(min_document(two_lines), "\r\n"),
         "line 6, column 1: expected ';' to close the instance"},
        {"an instance without ';', CR alone", with_line_ends(min_document(two_lines), "\r"),
         "line 1, column 47: expected ';' to close the instance"},
        {"a tab and a two-byte character", min_document("#1 = A('\xC3\xA9')\t#2 = B();\n"),
         "line 5, column 14: expected ';' to close the instance"},
        {"an unclosed string", min_document("#1 = A('abc);\n"), "line 8, column 1: expected a closing quote"},
        {"a trailing comma", min_document("#1 = A(1,);\n"), "line 5, column 9: expected ')' to close the parameter list"},
        {"an integer out of range as a first element", min_document("#1 = A(9223372036854775808);\n"),
         "line 5, column 8: expected ')' to close the parameter list"},
        {"an infinite real", min_document("#1 = A(1, 1E400);\n"),
         "line 5, column 9: expected ')' to close the parameter list"},
        {"a real with a blank after its sign", min_document("#1 = A(- 1.0);\n"),
         "line 5, column 8: expected ')' to close the parameter list"},
        {"a real without digits before its point", min_document("#1 = A(.5);\n"),
         "line 5, column 8: expected ')' to close the parameter list"},
        {"an unclosed comment before a parameter", min_document("#1 = A(/* 1);\n"),
         "line 5, column 8: expected ')' to close the parameter list"},
        {"an unclosed complex instance", min_document("#7 = ( A() B(1) ;\n"),
         "line 5, column 6: expected an entity record after '='"},
        {"a complex instance of no records", min_document("#7 = ();\n"),
         "line 5, column 6: expected an entity record after '='"},
        {"a number after '='", min_document("#1 = 5;\n"), "line 5, column 6: expected an entity record after '='"},
        {"a keyword without parameters", min_document("#1 = A ;\n"),
         "line 5, column 8: expected an entity record after '='"},
        {"a keyword of a lone '!'", min_document("#1 = !;\n"), "line 5, column 7: expected an entity record after '='"},
        {"text after the end tag", min_document() + "x", "line 7, column 1: not a well-formed Part 21 exchange structure"},
        {"no ';' after the end tag", "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21\n",
         "line 7, column 1: not a well-formed Part 21 exchange structure"},
        {"no end tag", "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\nENDSEC;\n",
         "line 6, column 1: expected the END-ISO-10303-21 end tag"},
        {"a later DATA section without ENDSEC", kFirstSection + "DATA;\n#2 = B();\nEND-ISO-10303-21;\n",
         "line 6, column 1: expected the END-ISO-10303-21 end tag"},
        {"a later DATA section with a hard fault", kFirstSection + "DATA;\n#2 = B(;\n" + kTail,
         "line 7, column 8: expected ')' to close the parameter list"},
        {"a repeated name", min_document("#5 = A();\n#6 = B();\n#5 = C();\n"),
         "entity #5 on line 7 was already defined on line 5"},
    };
    for (const SyntaxCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A text that reads after all yields "(read)", which matches no expected message, so
        // wrongly accepted input fails here too.
        EXPECT_EQ(read_error(c.text), std::string("STEP syntax: ") + c.message);
    }
}

// The fixture puts nothing between HEADER and its ENDSEC, so a document without header records
// must read as well as one without instances.
TEST(Part21Reader, TheSmallestDocumentHasNothingInIt) {
    const Part21Document doc = read_ok(min_document());
    EXPECT_TRUE(doc.header().empty());
    EXPECT_TRUE(doc.instances().empty());
}

// The reader ignores case for the words that frame the file, but keeps header and entity keywords
// as spelled. Code that looks up a keyword therefore has to deal with case itself.
TEST(Part21Reader, StructureKeywordsInAnyCaseAndEntityKeywordsAsWritten) {
    const Part21Document doc =
        read_ok("iso-10303-21;\nHeader;\nfile_name('x');\nendsec;\nData;\n#1 = Cartesian_Point('');\nEnDsEc;\n"
                "End-Iso-10303-21;\n");
    // ASSERT stops the test here, so the index below cannot run past an empty header.
    ASSERT_EQ(doc.header().size(), 1u);
    EXPECT_EQ(doc.header()[0].keyword, "file_name");
    EXPECT_EQ(only_record(doc).keyword, "Cartesian_Point");
}

TEST(Part21Reader, CommentsStandWhereverBlanksDo) {
    const Part21Document doc = read_ok(
        "/* a */ISO-10303-21/**/;/*/ not closed by its own slash */HEADER;/* */ENDSEC;DATA;/*\n*/#1/**/=/**/A/**/(/**/1/**/,"
        "'/* kept */'/**/)/**/;ENDSEC;END-ISO-10303-21;/* after */ \n");
    const Part21Record& record = only_record(doc);
    EXPECT_EQ(record.parameters[0], V::integer(1));
    EXPECT_EQ(record.parameters[1], V::string("/* kept */"));
}

TEST(Part21Reader, InstancesGetTheLineOfTheirName) {
    const Part21Document doc = read_ok(min_document("#1 = A();\n/* two\nlines */ #2 = B();\n\n#3 =\nC();\n"));
    ASSERT_EQ(doc.instances().size(), 3u);
    EXPECT_EQ(doc.instances()[0].line, 5u);
    EXPECT_EQ(doc.instances()[1].line, 7u);
    EXPECT_EQ(doc.instances()[2].line, 9u);
    // Carriage returns alone end no line.
    const Part21Document cr = read_ok(with_line_ends(min_document("#1 = A();\n#2 = B();\n"), "\r"));
    EXPECT_EQ(cr.instances()[0].line, 1u);
    EXPECT_EQ(cr.instances()[1].line, 1u);
}

TEST(Part21Reader, DataSectionsJoinAndTheirParametersAreDropped) {
    const Part21Document doc = read_ok(
        "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA('one', ('two'));\n#1 = A();\nENDSEC;\nDATA;\n#2 = B();\nENDSEC;\n"
        "END-ISO-10303-21;\n");
    ASSERT_EQ(doc.instances().size(), 2u);
    EXPECT_EQ(doc.instances()[1].id, EntityId(2));
    EXPECT_EQ(doc.instances()[1].line, 8u);
    // Lookup by name yields a pointer, and this check keeps the next line from dereferencing null.
    ASSERT_NE(doc.instance(EntityId(2)), nullptr);
    EXPECT_EQ(doc.instance(EntityId(2))->records[0].keyword, "B");
    // A name repeated across sections is refused like one repeated in a section.
    EXPECT_EQ(read_error("ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#5 = A();\nENDSEC;\nDATA;\n\n#5 = B();\nENDSEC;\n"
                         "END-ISO-10303-21;\n"),
              "STEP syntax: entity #5 on line 9 was already defined on line 5");
}

// The blanks around and between the records are optional, as #8 shows. An ordinary instance also
// holds its record in this list, so the number of records is what tells a complex one apart.
TEST(Part21Reader, ComplexInstancesKeepTheirRecordsInOrder) {
    const Part21Document doc = read_ok(min_document("#7 = ( A() B(1) );\n#8=(C()D());\n"));
    const Part21Instance& seven = doc.instances()[0];
    ASSERT_EQ(seven.records.size(), 2u);
    EXPECT_EQ(seven.records[0].keyword, "A");
    EXPECT_TRUE(seven.records[0].parameters.empty());
    EXPECT_EQ(seven.records[1].keyword, "B");
    EXPECT_EQ(doc.instances()[1].records.size(), 2u);
}

// Leading zeros do not count, so #007 is 7 and #0012 is 12. The second name is 2^64 - 1, the
// largest that fits; one more is refused in the table of failures above.
TEST(Part21Reader, InstanceNames) {
    const Part21Document doc = read_ok(min_document("#007 = A(#0012);\n#18446744073709551615 = B();\n"));
    EXPECT_EQ(doc.instances()[0].id, EntityId(7));
    EXPECT_EQ(only_record(doc).parameters[0], V::reference(12));
    EXPECT_EQ(doc.instances()[1].id, EntityId(18446744073709551615ull));
    // A reference that no instance defines is no syntax error.
    EXPECT_EQ(doc.instance(EntityId(12)), nullptr);
}

// The parameters sit inside one extra pair of parentheses, so the record has a single list and one
// comparison covers every form. ".5." is an enumeration because of its closing point, whereas ".5"
// alone is refused as a number.
TEST(Part21Parameters, EveryFormInOneList) {
    const Part21Document doc = read_ok(
        min_document("#1 = A(( 1 , 2.5 , 'a''b' , .T. , #12 , $ , * , (3) , LENGTH_MEASURE(1.) , !MY_ENTITY(1), "
                     ".5., .a_1., _X() ));\n"));
    // A keyword with parentheses in parameter position becomes a typed value that wraps a whole
    // record. "1." has a point and is therefore a real, not an integer.
    Part21Record measure{"LENGTH_MEASURE", part21_values(V::real(1.0))};
    Part21Record own{"!MY_ENTITY", part21_values(V::integer(1))};
    const V expected = V::list(part21_values(V::integer(1), V::real(2.5), V::string("a'b"), V::enumeration("T"),
                                             V::reference(12), V::unset(), V::derived(),
                                             V::list(part21_values(V::integer(3))), V::typed(std::move(measure)),
                                             V::typed(std::move(own)), V::enumeration("5"), V::enumeration("a_1"),
                                             V::typed(Part21Record{"_X", {}})));
    ASSERT_EQ(only_record(doc).parameters.size(), 1u);
    EXPECT_EQ(only_record(doc).parameters[0], expected);
}

// A point or an exponent makes a literal a real, so "1E5" is a real although it has no point.
// Without either it is an integer, and "-0" is then plain 0.
TEST(Part21Parameters, Numbers) {
    // The integer rows reach both ends of the 64-bit range. Too small a real is rounded and
    // accepted, unlike 1E400, which is refused above: 3e-324 lies nearer to the smallest positive
    // double, about 4.9e-324, than to zero, so it becomes that value. The last row has an exponent
    // too large for a 64-bit integer, yet zero digits still make it zero.
    const struct {
        const char* literal;
        V value;
    } cases[] = {
        {"-0", V::integer(0)},
        {"+7", V::integer(7)},
        {"-9223372036854775808", V::integer(INT64_MIN)},
        {"9223372036854775807", V::integer(INT64_MAX)},
        {"1E5", V::real(100000.0)},
        {"2.E-3", V::real(0.002)},
        {"1.5e+2", V::real(150.0)},
        {"5.", V::real(5.0)},
        {"+0.25", V::real(0.25)},
        {"-0.0", V::real(-0.0)},
        {"1.7976931348623157E308", V::real(1.7976931348623157e308)},
        // Too small for a double: the nearest value, a zero of the literal's sign.
        {"1e-400", V::real(0.0)},
        {"-1e-400", V::real(-0.0)},
        {"0.0000001e-330", V::real(0.0)},
        {"3e-324", V::real(5e-324)},
        {"0e99999999999999999999", V::real(0.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        // The literal is the only parameter, so characters left unread would run into the closing
        // parenthesis and turn the case into a read failure.
        const Part21Document doc = read_ok(min_document(std::string("#1 = A(") + c.literal + ");\n"));
        EXPECT_EQ(only_record(doc).parameters.at(0), c.value);
    }
}

TEST(Part21Parameters, AnExponentWithoutDigitsIsNotTaken) {
    // 1e is the integer 1 followed by an e that begins nothing.
    EXPECT_EQ(read_error(min_document("#1 = A(1e);\n")),
              "STEP syntax: line 5, column 9: expected ')' to close the parameter list");
    // The sign is given back together with the E, so the fault is again at column 9, right behind
    // the 1, and not at the ')' in column 11.
    EXPECT_EQ(read_error(min_document("#1 = A(1E+);\n")),
              "STEP syntax: line 5, column 9: expected ')' to close the parameter list");
}

// Strings come out as UTF-8. An escape that cannot be decoded is kept as written instead of
// failing the file.
TEST(Part21Parameters, StringEscapes) {
    const struct {
        const char* literal;
        const char* text;
    } cases[] = {
        {R"('\X2\00E9\X0\')", "\xC3\xA9"},
        {R"('\X\E9')", "\xC3\xA9"},
        {R"('\X2\00E9\x0\')", "\xC3\xA9"},
        {R"('\S\a')", "\xC3\xA1"},
        {R"('a\\b')", "a\\b"},
        {R"('\X2\D800\X0\')", R"(\X2\D800\X0\)"},
        {R"('\X2\DC00\X0\')", R"(\X2\DC00\X0\)"},
        {R"('\x2\00E9\X0\')", R"(\x2\00E9\X0\)"},
        {R"('\X4\0001F600\X0\')", "\xF0\x9F\x98\x80"},
        {R"('\X2\D83DDE00\X0\')", "\xF0\x9F\x98\x80"},
        {R"('\X2\00E900E8\X0\x')", "\xC3\xA9\xC3\xA8x"},
        {R"('\X2\\X0\')", ""},
        {R"('\X4\00110000\X0\')", R"(\X4\00110000\X0\)"},
        {R"('\X2\00E\X0\')", R"(\X2\00E\X0\)"},
        {R"('\X2\00E9')", R"(\X2\00E9)"},
        {R"('\X\E')", R"(\X\E)"},
        {R"('\PA\')", R"(\PA\)"},
        {R"('\N\')", R"(\N\)"},
        {R"('end\')", R"(end\)"},
        {R"('it''s')", "it's"},
        {"'line\nbreak\ttab'", "line\nbreak\ttab"},
        {"'\\S\\\xC3\xA9'", "\xC5\xA9"},  // \S\ shifts a two-byte character too: U+00E9 + 128
        {"''", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        const Part21Document doc = read_ok(min_document(std::string("#1 = A(") + c.literal + ");\n"));
        EXPECT_EQ(only_record(doc).parameters.at(0), V::string(c.text));
    }
}

TEST(Part21Parameters, ReferencesAndRecords) {
    const Part21Document doc = read_ok(min_document("#1 = A(/* x */ #5 /* y */, B ( ), C(D(E())));\n"));
    const Part21Record& record = only_record(doc);
    EXPECT_EQ(record.parameters[0], V::reference(5));
    EXPECT_EQ(record.parameters[1], V::typed(Part21Record{"B", {}}));
    // The next line goes through this pointer to reach D inside C, so a parameter of another kind
    // must stop the test here.
    ASSERT_NE(record.parameters[2].typed_record(), nullptr);
    EXPECT_EQ(record.parameters[2].typed_record()->parameters[0].typed_record()->keyword, "D");
}

// Nesting is limited so that no input can exhaust the stack of the reader or
// of what walks its values; the limit is the deepest nesting that still reads.
TEST(Part21Nesting, TheLimitReadsAndOneLevelMoreFailsWhereItGoesPast) {
    // `depth` counts the lists inside the parameter list of A; A's own parentheses are not part of
    // it.
    const auto nested_lists = [](std::size_t depth) {
        return min_document("#1 = A(" + std::string(depth, '(') + std::string(depth, ')') + ");\n");
    };
    const auto nested_records = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += "B(";
        return min_document("#1 = A(" + text + std::string(depth, ')') + ");\n");
    };
    const Part21Document lists = read_ok(nested_lists(kMaxPart21Nesting));
    const V* v = &only_record(lists).parameters.at(0);
    // Starts at 1 because the first parameter of A is already the outermost list. The loop then
    // counts a level per step until it meets the innermost, empty list, so the result equals the
    // number of parentheses written.
    std::size_t depth = 1;
    while (!v->get_if<V::List>()->elements.empty()) {
        v = &v->get_if<V::List>()->elements[0];
        ++depth;
    }
    EXPECT_EQ(depth, kMaxPart21Nesting);
    (void)read_ok(nested_records(kMaxPart21Nesting));

    // "#1 = A(" is seven columns; the 257th "(" or B stands after 256 more.
    EXPECT_EQ(read_error(nested_lists(kMaxPart21Nesting + 1)),
              "STEP syntax: line 5, column 264: expected a Part 21 parameter");
    // A level of "B(" takes two columns, so the 257th B follows 7 + 512 others and stands at
    // column 520.
    EXPECT_EQ(read_error(nested_records(kMaxPart21Nesting + 1)),
              "STEP syntax: line 5, column 520: expected a Part 21 parameter");
    // With no closing parentheses at all, the error must still be the one at the limit. That shows
    // the reader stops on the way in and does not descend through the million levels first.
    EXPECT_EQ(read_error(min_document("#1 = A(" + std::string(1'000'000, '('))),
              "STEP syntax: line 5, column 264: expected a Part 21 parameter");
    EXPECT_EQ(read_error(min_document("#1 = A(" + std::string(500'000, '(') + std::string(500'000, ')') + ");\n")),
              "STEP syntax: line 5, column 264: expected a Part 21 parameter");
}

TEST(Part21Position, CountsIn64BitsAndSaturates) {
    EXPECT_EQ(text_position("ab\ncd\n", 0), (TextPosition{1, 1}));
    EXPECT_EQ(text_position("ab\ncd\n", 2), (TextPosition{1, 3}));
    EXPECT_EQ(text_position("ab\ncd\n", 3), (TextPosition{2, 1}));
    EXPECT_EQ(text_position("ab\ncd\n", 6), (TextPosition{3, 1}));
    // An offset past the end stands at the end.
    EXPECT_EQ(text_position("ab", 99), (TextPosition{1, 3}));
    // Past 4 GiB of text the counts no longer fit in 32 bits: they saturate
    // rather than wrap round to a small line or column.
    const std::uint64_t k4GiB = std::uint64_t{1} << 32;
    // position_after takes the counts of lines and columns already passed and adds one to each.
    // From 2^32 - 2 this gives exactly the largest 32-bit value; from 2^32 - 1 the sum no longer
    // fits and is held at that maximum.
    EXPECT_EQ(position_after(k4GiB - 2, k4GiB - 2), (TextPosition{4294967295u, 4294967295u}));
    EXPECT_EQ(position_after(k4GiB - 1, 0), (TextPosition{4294967295u, 1}));
    EXPECT_EQ(position_after(k4GiB + 5, k4GiB * 3), (TextPosition{4294967295u, 4294967295u}));
    // A count just below the limit must stay exact: 2^32 - 3 columns passed give 4294967294, so
    // saturation does not set in early.
    EXPECT_EQ(position_after(4, k4GiB - 3), (TextPosition{5, 4294967294u}));
}

}  // namespace
}  // namespace tolm
