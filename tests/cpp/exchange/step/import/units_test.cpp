/*
 * Checks how the units of a STEP representation context become the factors that turn file values
 * into millimetres and radians. Small DATA sections are built as text, wrapped in a Doc and passed
 * to read_unit_context together with the Doc's read budget; the result is compared either as
 * factors or as the exact refusal text. Further tests call the lower readers directly: the
 * conversion-based, length and plane angle units, the SI prefix table and the reference lists of
 * complex instances. The last test makes the reads multiply until the budget refuses the document.
 */
#include "tolm/exchange/step/import/units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/step/import/fixtures.h"
#include "tolm/exchange/step/import/points.h"

namespace tolm {
namespace units_reading_test {
namespace {

using import_test::Doc;
using import_test::message_of;

// The representation context #1 (line 5) naming the units #2, #3 and #4 and
// the uncertainty #5, followed by `units` from line 6 on.
std::string with_context(const std::string& units) {
    return "#1 = (GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#5)) "
           "GLOBAL_UNIT_ASSIGNED_CONTEXT((#2,#3,#4)) REPRESENTATION_CONTEXT('',''));\n" +
           units;
}

// Just the right-hand side of an instance, without name or semicolon, so that a case can bind it
// to whichever number it needs, such as #2, #7 or #8.
const std::string kMillimetre = "(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.))";
// The $ stands for an absent prefix, so the factor is 1 and angles stay in radians.
const std::string kRadian = "(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.))";

// The length factor is millimetres per file unit (1000 for a metre), the angle factor radians per
// file unit. The uncertainty is a length already converted to millimetres, not a factor.
struct Factors {
    double length;
    double angle;
    double uncertainty;
};

// Success and refusal come back through one string: "(read)" when the context was read, otherwise
// the error's message. A table row can then state either outcome in the same column.
std::string read_context(const std::string& data, Factors& out) {
    Doc doc(data);
    SchemaResult<UnitContext> context = read_unit_context(doc.document, doc.reads);
    // On a refusal the output keeps what the caller put there, so the factors mean something only
    // next to a "(read)" message.
    if (context) out = {context->length_factor, context->angle_factor, context->uncertainty};
    return message_of(context);
}

// Defaults hold until a unit replaces them: length 1, angle 1, uncertainty 1e-7. The units of the
// list apply in order, so a metre at #2 followed by a millimetre at #3 ends at 1, not 1000.
TEST(UnitContext, FactorsAndUncertaintyOfTheContext) {
    const std::string at = "STEP schema: ";
    // A conversion-based unit multiplies its measure by the factor of the unit that measure names:
    // 25.4 on a millimetre gives 25.4, and 0.0254 on a metre gives 0.0254 × 1000. The unit's own
    // LENGTH_UNIT or PLANE_ANGLE_UNIT record picks which factor is set, so a LENGTH_UNIT of 2
    // radians still lands in length as 2 × 1. Products that are zero, negative or infinite are
    // refused. Refused rows leave the factors empty because they are not compared.
    const struct {
        const char* what;
        std::string data;
        Factors factors;
        std::string message;
    } cases[] = {
        {"no context", "#1 = CARTESIAN_POINT('',(0.,0.,0.));\n", {1.0, 1.0, 1e-7}, "(read)"},
        {"a real dimension does not qualify",
         "#1 = (GEOMETRIC_REPRESENTATION_CONTEXT(3.) GLOBAL_UNIT_ASSIGNED_CONTEXT((#2)) "
         "REPRESENTATION_CONTEXT('',''));\n#2 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n",
         {1.0, 1.0, 1e-7},
         "(read)"},
        {"the first three-dimensional context is read",
         "#1 = (GEOMETRIC_REPRESENTATION_CONTEXT(2) GLOBAL_UNIT_ASSIGNED_CONTEXT((#3)) "
         "REPRESENTATION_CONTEXT('',''));\n#2 = (GEOMETRIC_REPRESENTATION_CONTEXT(3) "
         "GLOBAL_UNIT_ASSIGNED_CONTEXT((#4)) REPRESENTATION_CONTEXT('',''));\n"
         "#3 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n"
         "#4 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.CENTI.,.METRE.));\n",
         {10.0, 1.0, 1e-7},
         "(read)"},
        {"millimetre and radian",
         with_context("#2 = " + kMillimetre + ";\n#3 = " + kRadian + ";\n"),
         {1.0, 1.0, 1e-7},
         "(read)"},
        {"metre", with_context("#2 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n"), {1000.0, 1.0, 1e-7}, "(read)"},
        {"centimetre", with_context("#2 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.CENTI.,.METRE.));\n"), {10.0, 1.0, 1e-7}, "(read)"},
        {"lower case", with_context("#2 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.milli.,.metre.));\n"), {1.0, 1.0, 1e-7}, "(read)"},
        {"kilometre", with_context("#2 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.KILO.,.METRE.));\n"), {1e6, 1.0, 1e-7}, "(read)"},
        {"a prefix outside the table is refused, not read as a metre",
         with_context("#2 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MYRIA.,.METRE.));\n"),
         {},
         at + "#2 on line 6: MYRIA is not an SI prefix"},
        {"METER", with_context("#2 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METER.));\n"), {}, at + "#2 on line 6: METER is not a length"},
        {"a steradian as a plane angle",
         with_context("#2 = (NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.STERADIAN.));\n"),
         {},
         at + "#2 on line 6: STERADIAN is not a plane angle"},
        {"a solid angle unit is passed over",
         with_context("#2 = (NAMED_UNIT(*)SOLID_ANGLE_UNIT()SI_UNIT($,.STERADIAN.));\n"),
         {1.0, 1.0, 1e-7},
         "(read)"},
        {"a bad prefix kind",
         with_context("#2 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT('MILLI',.METRE.));\n"),
         {},
         at + "#2 on line 6: SI_UNIT attribute 0 is not an enumeration or $"},
        {"inch, factor a complex instance",
         with_context("#2 = (CONVERSION_BASED_UNIT('INCH',#6) LENGTH_UNIT() NAMED_UNIT(#7));\n"
                      "#6 = (LENGTH_MEASURE_WITH_UNIT() MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#8));\n"
                      "#7 = DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n#8 = " +
                      kMillimetre + ";\n"),
         {25.4, 1.0, 1e-7},
         "(read)"},
        {"inch, factor a simple LENGTH_MEASURE_WITH_UNIT",
         with_context("#2 = (CONVERSION_BASED_UNIT('INCH',#6) LENGTH_UNIT() NAMED_UNIT(#7));\n"
                      "#6 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#8);\n"
                      "#7 = DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n#8 = " +
                      kMillimetre + ";\n"),
         {25.4, 1.0, 1e-7},
         "(read)"},
        {"inch on a metre",
         with_context("#2 = (CONVERSION_BASED_UNIT('INCH',#6) LENGTH_UNIT() NAMED_UNIT(#7));\n"
                      "#6 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.0254),#8);\n"
                      "#7 = DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n"
                      "#8 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n"),
         {0.0254 * 1000.0, 1.0, 1e-7},
         "(read)"},
        {"degree",
         with_context("#2 = " + kMillimetre +
                      ";\n#3 = (CONVERSION_BASED_UNIT('DEGREE',#6) NAMED_UNIT(#7) PLANE_ANGLE_UNIT());\n"
                      "#6 = PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.017453292519943295),#8);\n"
                      "#7 = DIMENSIONAL_EXPONENTS(0.,0.,0.,0.,0.,0.,0.);\n#8 = " +
                      kRadian + ";\n"),
         {1.0, 0.017453292519943295, 1e-7},
         "(read)"},
        {"the factor's unit decides the kind",
         with_context("#2 = (CONVERSION_BASED_UNIT('ODD',#6) LENGTH_UNIT() NAMED_UNIT(*));\n"
                      "#6 = MEASURE_WITH_UNIT(LENGTH_MEASURE(2.),#8);\n#8 = " +
                      kRadian + ";\n"),
         {2.0, 1.0, 1e-7},
         "(read)"},
        {"a factor that is no measure",
         with_context("#2 = (CONVERSION_BASED_UNIT('INCH',#6) LENGTH_UNIT() NAMED_UNIT(*));\n"
                      "#6 = CARTESIAN_POINT('',(0.,0.,0.));\n"),
         {},
         at + "#2 on line 6: conversion factor is not a measure"},
        {"an undefined factor",
         with_context("#2 = (CONVERSION_BASED_UNIT('INCH',#66) LENGTH_UNIT() NAMED_UNIT(*));\n"),
         {},
         at + "#2 on line 6: conversion factor is not a measure"},
        {"a factor naming an undefined unit",
         with_context("#2 = (CONVERSION_BASED_UNIT('INCH',#6) LENGTH_UNIT() NAMED_UNIT(*));\n"
                      "#6 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#99);\n"),
         {},
         at + "#2 on line 6: conversion factor names #99"},
        {"a factor whose unit is no reference",
         with_context("#2 = (CONVERSION_BASED_UNIT('INCH',#6) LENGTH_UNIT() NAMED_UNIT(*));\n"
                      "#6 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),'mm');\n"),
         {},
         at + "#6 on line 7: LENGTH_MEASURE_WITH_UNIT attribute 1 is not a reference"},
        {"a conversion factor that is no reference",
         with_context("#2 = (CONVERSION_BASED_UNIT('INCH',25.4) LENGTH_UNIT() NAMED_UNIT(*));\n"),
         {},
         at + "#2 on line 6: CONVERSION_BASED_UNIT attribute 1 is not a reference"},
        {"neither kind", with_context("#2 = (LENGTH_UNIT() NAMED_UNIT(*));\n"), {}, at + "#2 on line 6: neither an SI nor a conversion-based unit"},
        {"a unit defined through itself",
         with_context("#2 = (CONVERSION_BASED_UNIT('LOOP',#6) LENGTH_UNIT() NAMED_UNIT(*));\n"
                      "#6 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(2.),#2);\n"),
         {},
         at + "#2 on line 6: a conversion-based unit defined through itself"},
        {"two units defined through each other",
         with_context("#2 = (CONVERSION_BASED_UNIT('A',#6) LENGTH_UNIT() NAMED_UNIT(*));\n"
                      "#6 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(2.),#7);\n"
                      "#7 = (CONVERSION_BASED_UNIT('B',#8) LENGTH_UNIT() NAMED_UNIT(*));\n"
                      "#8 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(3.),#2);\n"),
         {},
         at + "#2 on line 6: a conversion-based unit defined through itself"},
        {"a factor of zero",
         with_context("#2 = (CONVERSION_BASED_UNIT('NONE',#6) LENGTH_UNIT() NAMED_UNIT(*));\n"
                      "#6 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.),#7);\n#7 = " + kMillimetre + ";\n"),
         {},
         at + "#2 on line 6: a unit factor of 0"},
        {"a negative factor",
         with_context("#2 = (CONVERSION_BASED_UNIT('BACK',#6) LENGTH_UNIT() NAMED_UNIT(*));\n"
                      "#6 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(-25.4),#7);\n#7 = " + kMillimetre + ";\n"),
         {},
         at + "#2 on line 6: a unit factor of -25.4"},
        {"a factor that overflows on an exametre",
         with_context("#2 = (CONVERSION_BASED_UNIT('HUGE',#6) LENGTH_UNIT() NAMED_UNIT(*));\n"
                      "#6 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E300),#7);\n"
                      "#7 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.EXA.,.METRE.));\n"),
         {},
         at + "#2 on line 6: a unit factor of inf"},
        {"two length units: the second wins",
         with_context("#2 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n#3 = " + kMillimetre + ";\n"),
         {1.0, 1.0, 1e-7},
         "(read)"},
        {"an undefined unit is passed over", with_context("#3 = " + kMillimetre + ";\n"), {1.0, 1.0, 1e-7}, "(read)"},
        {"uncertainty in inches, its own unit never followed",
         with_context("#2 = (CONVERSION_BASED_UNIT('INCH',#6) LENGTH_UNIT() NAMED_UNIT(*));\n"
                      "#6 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#7);\n#7 = " + kMillimetre + ";\n"
                      "#5 = UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.5),#99,'distance','');\n"),
         {25.4, 1.0, 12.7},
         "(read)"},
        {"uncertainty in millimetres",
         with_context("#5 = UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-05),#2,'distance','');\n"),
         {1.0, 1.0, 1e-5},
         "(read)"},
        {"uncertainty with a unit that is no reference",
         with_context("#5 = UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-05),$,'distance','');\n"),
         {},
         at + "#5 on line 6: UNCERTAINTY_MEASURE_WITH_UNIT attribute 1 is not a reference"},
        {"uncertainty without its description",
         with_context("#5 = UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-05),#2,'distance');\n"),
         {},
         at + "#5 on line 6: UNCERTAINTY_MEASURE_WITH_UNIT attribute 3 is not a string"},
        {"an uncertainty that overflows",
         with_context("#2 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.EXA.,.METRE.));\n"
                      "#5 = UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E300),#2,'distance','');\n"),
         {},
         at + "#5 on line 7: a length of inf millimetres"},
        {"an uncertainty of another record is passed over",
         with_context("#5 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-05),#2);\n"),
         {1.0, 1.0, 1e-7},
         "(read)"},
    };
    // All rows run even after one fails, since the checks inside are EXPECTs; the trace names the
    // row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Zeroed for each row, so that values from an earlier row cannot satisfy a later one.
        Factors got{};
        EXPECT_EQ(read_context(c.data, got), c.message);
        if (c.message == "(read)") {
            // Compared exactly, without a tolerance. That is why the inch on a metre is expected
            // as the product 0.0254 * 1000.0 and not as 25.4: the two may differ in the last bit.
            EXPECT_EQ(got.length, c.factors.length);
            EXPECT_EQ(got.angle, c.factors.angle);
            // The uncertainty is scaled by the context's length factor and not by the unit it
            // names. In the inch row it names the undefined #99 and still reads as 0.5 × 25.4 =
            // 12.7.
            EXPECT_EQ(got.uncertainty, c.factors.uncertainty);
        }
    }
}

// An exametre is a finite factor, but 1E300 of them are no length: the point
// is refused rather than read as infinite.
TEST(UnitContext, ExametrePointsOverflowToARefusal) {
    // The coordinate 1 becomes 1e21 and passes; 1E300 would become 1e321, beyond the largest
    // double of about 1.8e308, and so turns infinite. One such coordinate is enough to refuse the
    // point.
    Doc doc(with_context("#2 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.EXA.,.METRE.));\n"
                         "#6 = CARTESIAN_POINT('',(1.,0.,1.E300));\n"));
    SchemaResult<UnitContext> context = read_unit_context(doc.document, doc.reads);
    // Must be an ASSERT: the lines below dereference the context, which a refused read does not
    // hold.
    ASSERT_TRUE(context);
    // EXA is 1e18 metres and a metre is 1000 millimetres. The unit itself is accepted because its
    // factor is finite.
    EXPECT_EQ(context->length_factor, 1e21);
    EXPECT_EQ(message_of(read_cartesian_point(*context, import_test::kReferrer, EntityId(6))),
              "STEP schema: #6 on line 7: a length of inf millimetres");
}

TEST(UnitContext, ConversionReaderCalledDirectly) {
    Doc doc("#1 = (CONVERSION_BASED_UNIT('INCH',#2) LENGTH_UNIT() NAMED_UNIT(*));\n"
            "#2 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#3);\n"
            "#3 = " + kMillimetre + ";\n");
    EXPECT_EQ(read_conversion_based_unit(doc.context, doc.at(1)), 25.4);
    EXPECT_EQ(read_length_unit(doc.context, doc.at(1)), 25.4);
    // The reader checks the SI name against the kind it was asked for, so a millimetre is refused
    // as an angle although it is a well-formed unit.
    EXPECT_EQ(message_of(read_plane_angle_unit(doc.context, doc.at(3))),
              "STEP schema: #3 on line 7: METRE is not a plane angle");
    // The conversion reader does not fall back to the SI form. It refuses an SI unit with the same
    // message that the table expects for a unit with neither record.
    EXPECT_EQ(message_of(read_conversion_based_unit(doc.context, doc.at(3))),
              "STEP schema: #3 on line 7: neither an SI nor a conversion-based unit");
}

// An absent prefix is a factor of 1, while a prefix that is present but unknown gives no factor at
// all; callers need the difference to refuse MYRIA and yet accept $. Names match whole and without
// regard to case: atto is found, MILL is not taken for MILLI.
TEST(UnitContext, PrefixTable) {
    const struct {
        std::optional<std::string> prefix;
        std::optional<double> factor;
    } cases[] = {
        {std::nullopt, 1.0}, {"EXA", 1e18},    {"PETA", 1e15},  {"TERA", 1e12},   {"GIGA", 1e9},    {"MEGA", 1e6},
        {"KILO", 1e3},       {"HECTO", 1e2},   {"DECA", 1e1},   {"DECI", 1e-1},   {"CENTI", 1e-2},  {"MILLI", 1e-3},
        {"MICRO", 1e-6},     {"NANO", 1e-9},   {"PICO", 1e-12}, {"FEMTO", 1e-15}, {"ATTO", 1e-18},  {"atto", 1e-18},
        {"MYRIA", std::nullopt}, {"", std::nullopt}, {"MILL", std::nullopt},
    };
    // The prefix is printed on failure because the rows carry no description of their own.
    for (const auto& c : cases) EXPECT_EQ(si_prefix_factor(c.prefix), c.factor) << c.prefix.value_or("(none)");
}

TEST(UnitContext, PartReferenceList) {
    // One instance holding the awkward shapes together: a list with a non-reference in it, a
    // second record of the same name, a bare reference where a list is expected, and a record
    // without attributes.
    Doc doc("#1 = (A((#2,3,#4)) A((#9)) B(#2) C());\n");
    const Part21Records& records = doc.at(1).records;
    // The integer 3 is dropped and the references around it keep their order. The lookup ignores
    // case and stops at the first A, so #9 from the second one does not appear.
    EXPECT_EQ(part_reference_list(records, "a"), (std::vector<EntityId>{EntityId(2), EntityId(4)}));
    // B holds a reference and not a list, C holds nothing and D does not exist. All three give an
    // empty list, not an error.
    EXPECT_EQ(part_reference_list(records, "B"), std::vector<EntityId>{});
    EXPECT_EQ(part_reference_list(records, "C"), std::vector<EntityId>{});
    EXPECT_EQ(part_reference_list(records, "D"), std::vector<EntityId>{});
}

// Every unit of a long list names one long chain of conversions: the reads
// multiply, and the budget ends them at the context, quickly.
TEST(UnitContext, UnitChainsSharedByManyUnitsRunOutOfReads) {
    // Following the whole chain for each of the 2000 list entries would visit a unit and a measure
    // per link, about 2000 × 1000 × 2 = 4 million instances, well above the limit computed below.
    // Shrinking either constant may let the read finish within the budget.
    constexpr int kChain = 1000;
    constexpr int kUnits = 2000;
    std::string data = "#1 = (GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNIT_ASSIGNED_CONTEXT((";
    // The top of the chain is #2010, that is 10 + 2 × 1000. The list repeats this one name, so the
    // text stays small while the work grows.
    for (int u = 0; u < kUnits; ++u) data += (u == 0 ? "#" : ",#") + std::to_string(10 + 2 * kChain);
    data += ")) REPRESENTATION_CONTEXT('',''));\n";
    // Unit #(10 + 2k) is 2 × unit #(10 + 2k − 2) through the measure
    // #(11 + 2k − 2); #10 is the millimetre.
    data += "#10 = " + kMillimetre + ";\n";
    // Link 1 defines #12 through the measure #11 on #10, link 2 defines #14 through #13 on #12,
    // and so on. The measure is 1, so the factor stays at 1 along the chain and no zero or
    // overflow refusal can come before the budget's.
    for (int k = 1; k <= kChain; ++k) {
        const int unit = 10 + 2 * k;
        data += "#" + std::to_string(unit) + " = (CONVERSION_BASED_UNIT('U',#" + std::to_string(unit - 1) +
                ") LENGTH_UNIT() NAMED_UNIT(*));\n#" + std::to_string(unit - 1) +
                " = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.),#" + std::to_string(unit - 2) + ");\n";
    }
    Doc doc(data);
    // With #1, #10 and two instances per link there are 2002 instances, so the limit is 64 × 2002
    // + 1048576 = 1176704 reads. The formula is repeated here on purpose: a change to the budget
    // must be made in this test too.
    const std::uint64_t limit = 64 * doc.document.instances().size() + (1u << 20);
    EXPECT_EQ(doc.reads.limit(), limit);
    EXPECT_EQ(message_of(read_unit_context(doc.document, doc.reads)),
              "STEP schema: #1 on line 5: the document's references call for more than " + std::to_string(limit) +
                  " instance reads");
}

}  // namespace
}  // namespace units_reading_test
}  // namespace tolm
