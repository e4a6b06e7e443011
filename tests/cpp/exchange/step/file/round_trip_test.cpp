// Whole texts through the reader and the writer: a generated document of every
// form, and a bounded mutation loop over it and over small texts. Every mutant
// must give a document or a syntax error, and every document must write and
// read back to the same records.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "exchange/step/file/fixtures.h"
#include "tolm/exchange/step/file/parse.h"
#include "tolm/exchange/step/file/utf8.h"
#include "tolm/exchange/step/file/write.h"

namespace tolm {
namespace {

using part21_test::min_document;

// A document of `count` instances cycling through every parameter form,
// nesting, escapes, comments and complex instances.
std::string generated_document(int count) {
    std::string data;
    const auto add = [&](std::initializer_list<std::string_view> pieces) {
        for (std::string_view p : pieces) data += p;
    };
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        const std::string exponent = std::to_string(i % 300);
        if (i % 8 == 6) add({"/* instance ", n, "\n spans lines */ "});
        add({"#", n, " = "});
        switch (i % 8) {
            case 0: add({"CARTESIAN_POINT('p", n, "',(", n, ".25,-0.", n, "E-3,1.5E", exponent, "));\n"}); break;
            case 1:
                add({"B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#", n, "),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.);\n"});
                break;
            case 2: add({"WEIGHTS((1.0,0.5,2.),(3,4,-0.0),(5E-324,1.7976931348623157E308));\n"}); break;
            case 3: add({"A(LENGTH_MEASURE(1.5),(B((1,2),C($)),*),.ENUM_", n, ".,!OWN(#", n, "));\n"}); break;
            case 4:
                add({"LABEL('it''s \\X2\\00E9\\X0\\ \\S\\a \\\\ \\X\\E8 \\PA\\ \\X4\\0001F600\\X0\\ tab\there');\n"});
                break;
            case 5: add({"(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"}); break;
            case 6: add({"COUNTS(-9223372036854775808,+7,-0,(),'');\n"}); break;
            default: add({"Mixed_Case ( 'x' , ( ) , #0", n, " ) ;\n"}); break;
        }
    }
    std::string text =
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('generated'),'2;1');\nFILE_NAME('g','',(''),(''),'','','');\n"
        "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n";
    text += data;
    text += "ENDSEC;\nEND-ISO-10303-21;\n";
    return text;
}

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const part21::DecodedChar c = part21::decode_utf8(text, i);
        if (c.length == 0) return false;
        i += c.length;
    }
    return true;
}

// The same header and instances (names and records; lines differ once written).
::testing::AssertionResult same_records(const Part21Document& a, const Part21Document& b) {
    if (a.header() != b.header()) return ::testing::AssertionFailure() << "headers differ";
    if (a.instances().size() != b.instances().size()) return ::testing::AssertionFailure() << "instance counts differ";
    for (std::size_t i = 0; i < a.instances().size(); ++i) {
        if (a.instances()[i].id != b.instances()[i].id || a.instances()[i].records != b.instances()[i].records) {
            return ::testing::AssertionFailure() << "instance " << a.instances()[i].id.to_string() << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

// Reads a text; a document must write and read back to the same records.
// Gives whether the text read.
bool check_text(const std::string& text) {
    const auto doc = read_part21_document(text);
    if (!doc) {
        EXPECT_TRUE(doc.error().is<StepSyntaxError>()) << doc.error().message();
        return false;
    }
    // Bytes that are no UTF-8 pass the reader as they stand but are written as
    // U+FFFD: only UTF-8 texts can come back unchanged.
    if (!is_utf8(text)) return true;
    const auto written = write_part21(*doc);
    if (!written) {
        ADD_FAILURE() << written.error().message() << " for " << text;
        return true;
    }
    const auto back = read_part21_document(*written);
    if (!back) {
        ADD_FAILURE() << back.error().message() << " reading back " << *written;
        return true;
    }
    EXPECT_TRUE(same_records(*doc, *back)) << text;
    return true;
}

TEST(Part21RoundTrip, AGeneratedDocumentOfEveryForm) {
    const std::string text = generated_document(2000);
    const Part21Document doc = part21_test::read_ok(text);
    ASSERT_EQ(doc.instances().size(), 2000u);
    EXPECT_EQ(doc.header().size(), 3u);
    EXPECT_TRUE(check_text(text));
    // Writing is deterministic: the written text writes again to itself.
    const std::string once = *write_part21(doc);
    EXPECT_EQ(*write_part21(part21_test::read_ok(once)), once);
}

class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : rng_(seed) {}

    std::string operator()(std::string text) {
        const int edits = 1 + static_cast<int>(below(3));
        for (int e = 0; e < edits; ++e) edit(text);
        return text;
    }

private:
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : rng_() % n; }

    void edit(std::string& text) {
        static const char kBytes[] = "()',;.#$*=\\/ \n\r\t0123456789eE+-AXS!_x";
        static const char* const kPieces[] = {"'", "/*", "*/", "((", ")", "#1", "1E400", "\\X2\\", "\\X0\\", ";",
                                              ",", "ENDSEC;", "DATA;", ".T.", "$", "-", "9223372036854775808",
                                              "\xC3\xA9", "A(", "#18446744073709551616", "1e-400"};
        const std::size_t at = below(text.size() + 1);
        switch (below(5)) {
            case 0:
                if (!text.empty()) text[std::min(at, text.size() - 1)] = kBytes[below(sizeof kBytes - 1)];
                break;
            case 1: text.insert(at, 1, kBytes[below(sizeof kBytes - 1)]); break;
            case 2: text.erase(at, 1 + below(8)); break;
            case 3: {
                const std::string piece = text.substr(below(text.size() + 1), 1 + below(16));
                text.insert(below(text.size() + 1), piece);
                break;
            }
            default: text.insert(at, kPieces[below(std::size(kPieces))]); break;
        }
    }

    std::mt19937_64 rng_;
};

TEST(Part21RoundTrip, MutantsReadOrFailCleanly) {
    const std::vector<std::string> seeds = {
        "",
        min_document(),
        min_document("#1 = A(1)\n#2 = B();\n"),
        min_document("#1 = A('\xC3\xA9')\t#2 = B();\n"),
        min_document("#1 = A('abc);\n"),
        min_document("#1 = A(1,);\n"),
        min_document("#7 = ( A() B(1) ;\n"),
        min_document("#5 = A();\n#6 = B();\n#5 = C();\n"),
        min_document("#1 = A(( 1 , 2.5 , 'a''b' , .T. , #12 , $ , * , (3) , LENGTH_MEASURE(1.) ));\n"),
        min_document("#1 = A('\\X2\\00E9\\X0\\', '\\X\\E9', '\\S\\a', '\\X4\\0001F600\\X0\\', '\\PA\\', .5., -0, +7);\n"),
        min_document("#1 = A(/* c */ #5 /* d */, !MY_ENTITY(1), B ( ), 1E5, 2.E-3, 1.5e+2);\n"),
        "ISO-10303-21;\nHEADER;\nFILE_NAME('x');\nENDSEC;\nDATA('one', ('two'));\n#1 = A();\nENDSEC;\nDATA;\n"
        "#2 = (X()Y(1));\nENDSEC;\nEND-ISO-10303-21;\n/* after */\n",
    };
    const std::string big = generated_document(2000);
    // Small texts read in microseconds; the large one is mutated fewer times so
    // that the loop takes seconds under the sanitizers too.
    constexpr int kSmallMutants = 100'000;
    constexpr int kLargeMutants = 300;
    Mutator mutate(0x5eed'2024);
    int documents = 0;
    for (int i = 0; i < kSmallMutants; ++i) {
        documents += check_text(mutate(seeds[static_cast<std::size_t>(i) % seeds.size()]));
        if (::testing::Test::HasFailure()) return;
    }
    for (int i = 0; i < kLargeMutants; ++i) {
        documents += check_text(mutate(big));
        if (::testing::Test::HasFailure()) return;
    }
    // The loop exercises both outcomes.
    EXPECT_GT(documents, 1000);
    EXPECT_LT(documents, kSmallMutants);
}

}  // namespace
}  // namespace tolm
