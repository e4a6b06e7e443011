/*
 * Checks the reading of typed values from the attributes of a parsed STEP record, and the wording
 * of each refusal. An AttributeCursor stands at a position in one record; its next_ readers take
 * the attribute there and step on, so calls have to follow the record's order. The B-spline group
 * readers run on the same cursor and leave it where the knot readers begin. Test records are
 * parsed from text, so the entity id and line number in a refusal are those of the parsed
 * instance. The last test covers weighted_control_grid, which joins points and weights into
 * homogeneous points without a cursor.
 */
#include "tolm/exchange/step/file/attributes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "exchange/step/file/fixtures.h"

namespace tolm {
namespace {

using part21_test::min_document;
using part21_test::read_ok;

// One instance #7 on line 5 of the given record text.
Part21Document record_doc(const std::string& record) { return read_ok(min_document("#7 = " + record + ";\n")); }

// Takes the first record of the first instance, which is enough for documents made by record_doc.
// The bounds-checked at() stops a test whose text gave no instance or record, instead of reading
// out of range.
AttributeCursor cursor_of(const Part21Document& doc, std::size_t position = 0) {
    const Part21Instance& instance = doc.instances().at(0);
    return AttributeCursor(instance, instance.records.at(0), position);
}

// Reduces any reader's result to text, so readers with different value types fit one table. The
// value itself is dropped: "(accepted)" says only that there was no refusal, and
// ReadersGiveTheirValues compares the values.
template <typename T>
std::string refusal(const SchemaResult<T>& r) {
    return r ? "(accepted)" : StepError(r.error()).message();
}

// Each reader on one attribute, and the text of its refusal.
TEST(AttributeCursor, SingleReadersRefuseWithTheirPhrase) {
    using Reader = std::function<std::string(AttributeCursor&)>;
    // Each reader is stored as a Reader object under its own name because the table rows refer to
    // it by reference; these objects have to outlive the table.
    const Reader logical = [](AttributeCursor& c) { return refusal(c.next_logical()); };
    const Reader coordinates = [](AttributeCursor& c) { return refusal(c.next_coordinates()); };
    const Reader degree = [](AttributeCursor& c) { return refusal(c.next_degree()); };
    const Reader references = [](AttributeCursor& c) { return refusal(c.next_reference_list()); };
    const Reader integers = [](AttributeCursor& c) { return refusal(c.next_integer_list()); };
    const Reader reals = [](AttributeCursor& c) { return refusal(c.next_real_list()); };
    const Reader measure = [](AttributeCursor& c) { return refusal(c.next_measure()); };
    const Reader string = [](AttributeCursor& c) { return refusal(c.next_string()); };
    const Reader enumeration = [](AttributeCursor& c) { return refusal(c.next_enumeration()); };
    const Reader real = [](AttributeCursor& c) { return refusal(c.next_real()); };
    const Reader reference = [](AttributeCursor& c) { return refusal(c.next_reference()); };
    const Reader optional_reference = [](AttributeCursor& c) { return refusal(c.next_optional_reference()); };
    const Reader name = [](AttributeCursor& c) { return refusal(c.next_name()); };
    const Reader derived = [](AttributeCursor& c) { return refusal(c.next_derived()); };
    const Reader control_grid = [](AttributeCursor& c) { return refusal(c.next_control_grid()); };
    const Reader weight_grid = [](AttributeCursor& c) { return refusal(c.next_weight_grid()); };
    const std::string at = "STEP schema: #7 on line 5: ";
    // Messages count attributes from 0, so attribute 1 is the one after the leading ''. A wrong
    // kind and a wrong value are told apart: `$` is not an enumeration, while .U. is one but is
    // neither .T. nor .F. Integers pass as reals in coordinates and real lists, but not in a
    // weight grid, where ((1, 0.5)) is refused. Empty lists pass for references, as does an empty
    // row in a control grid.
    const struct {
        const char* attribute;
        const Reader& reader;
        std::string message;
    } cases[] = {
        {".T.", logical, "(accepted)"},
        {".t.", logical, "(accepted)"},
        {".F.", logical, "(accepted)"},
        {".f.", logical, "(accepted)"},
        {".U.", logical, at + "R attribute 1 is not .T. or .F."},
        {"$", logical, at + "R attribute 1 is not an enumeration"},
        {"(1, 2.5, 3)", coordinates, "(accepted)"},
        {"(1.0, 2.0)", coordinates, at + "R attribute 1 is not a list of the expected length"},
        {"(1.0, 'x', 2.0)", coordinates, at + "R attribute 1 is not a list of reals"},
        {"1.0", coordinates, at + "R attribute 1 is not a list"},
        {"-1", degree, at + "a degree of -1"},
        {"2.0", degree, at + "R attribute 1 is not an integer"},
        {"()", references, "(accepted)"},
        {"(#1, $)", references, at + "R attribute 1 is not a list of references"},
        {"#1", references, at + "R attribute 1 is not a list"},
        {"(1, -2)", integers, "(accepted)"},
        {"(1, 2.0)", integers, at + "R attribute 1 is not a list of integers"},
        {"(0, 0.5, 1)", reals, "(accepted)"},
        {"(0, $)", reals, at + "R attribute 1 is not a list of reals"},
        {"LENGTH_MEASURE(2)", measure, "(accepted)"},
        {"LENGTH_MEASURE()", measure, at + "R attribute 1 is not a measure carrying a number"},
        {"LENGTH_MEASURE('x')", measure, at + "R attribute 1 is not a measure carrying a number"},
        {"2.0", measure, at + "R attribute 1 is not a measure"},
        {".X.", string, at + "R attribute 1 is not a string"},
        {"'x'", enumeration, at + "R attribute 1 is not an enumeration"},
        {"'1.0'", real, at + "R attribute 1 is not a real"},
        {"$", reference, at + "R attribute 1 is not a reference"},
        {"'x'", optional_reference, at + "R attribute 1 is not a reference or $"},
        {"*", optional_reference, "(accepted)"},
        {"((#1, #2), ())", control_grid, "(accepted)"},
        {"((#1), (#2, 3))", control_grid, at + "a control-point list of lists of references"},
        {"(#1)", control_grid, at + "a control-point list of lists of references"},
        {"$", control_grid, at + "R attribute 1 is not a list"},
        {"((1.0, 0.5))", weight_grid, "(accepted)"},
        {"((1, 0.5))", weight_grid, at + "a weight list of lists of reals"},
        {"(1.0)", weight_grid, at + "a weight list of lists of reals"},
        // Nothing at the position: the reader's own phrase, at the missing index.
        {"", name, at + "R attribute 1 is not a name"},
        {"", derived, at + "R attribute 1 is not a derived attribute"},
        {"", real, at + "R attribute 1 is not a real"},
        {"", references, at + "R attribute 1 is not a list"},
        {"", optional_reference, "(accepted)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        // An empty case text leaves the attribute out altogether: the record becomes R('') with
        // index 0 alone, and a cursor starting at 1 is already past its end.
        const std::string params = std::string(c.attribute).empty() ? "''" : "''," + std::string(c.attribute);
        const Part21Document doc = record_doc("R(" + params + ")");
        AttributeCursor cursor = cursor_of(doc, 1);
        // The reader has to run before the position is checked. For example, .U. is refused as a
        // logical at 1, yet the cursor still moves to 2.
        EXPECT_EQ(c.reader(cursor), c.message);
        // Present attributes are passed whatever their kind; missing ones are not.
        EXPECT_EQ(cursor.position(), std::string(c.attribute).empty() ? 1u : 2u);
    }
}

// The record holds 14 attributes, 0 to 13, read by one cursor in order. A reader that moved by
// anything but one place would throw off the reads after it, so the sequence also checks the
// stepping. The final read stands at 14, past the end.
TEST(AttributeCursor, ReadersGiveTheirValues) {
    const Part21Document doc = record_doc(
        "R('name', .Metre., .t., LENGTH_MEASURE(2), 3, (#1, #2), (-1, 2), (0, 0.5, 1), (1, 2.5, 3), 7, #9, $, *, #4)");
    AttributeCursor c = cursor_of(doc);
    EXPECT_EQ(c.next_string(), "name");
    // The dots are stripped but the letter case is kept, so callers that compare enumeration names
    // must allow for case themselves.
    EXPECT_EQ(c.next_enumeration(), "Metre");
    EXPECT_EQ(c.next_logical(), true);
    EXPECT_EQ(c.next_measure(), (Measure{"LENGTH_MEASURE", 2.0}));
    EXPECT_EQ(c.next_degree(), 3u);
    EXPECT_EQ(c.next_reference_list(), (std::vector<EntityId>{EntityId(1), EntityId(2)}));
    EXPECT_EQ(c.next_integer_list(), (std::vector<std::int64_t>{-1, 2}));
    EXPECT_EQ(c.next_real_list(), (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_EQ(c.next_coordinates(), (std::array<double, 3>{1.0, 2.5, 3.0}));
    // The attribute is written as the integer 7, which is accepted where a real is wanted.
    EXPECT_EQ(c.next_real(), 7.0);
    // There are two layers here: the outer result tells whether the attribute was refused, the
    // inner optional whether a reference was given. value() removes only the outer one, so `$` and
    // a missing attribute both show as an empty optional.
    EXPECT_EQ(c.next_optional_reference().value(), std::optional<EntityId>(EntityId(9)));
    EXPECT_EQ(c.next_optional_reference().value(), std::optional<EntityId>());
    EXPECT_TRUE(c.next_derived().has_value());
    EXPECT_EQ(c.next_reference(), EntityId(4));
    EXPECT_EQ(c.next_optional_reference().value(), std::optional<EntityId>());  // a missing trailing attribute
}

TEST(AttributeCursor, SiUnitPrefixAndNameLeaveTheCursorWhereItIs) {
    const std::string at = "STEP schema: #7 on line 5: SI_UNIT attribute ";
    // The prefix is attribute 0 and may be `$` or `*`; the name is attribute 1 and is required. An
    // empty SI_UNIT() is therefore reported at 1, for its name, and not at 0.
    const struct {
        const char* record;
        std::string expected;  // name/prefix, or the refusal
    } cases[] = {
        {"SI_UNIT(.MILLI.,.METRE.)", "METRE/MILLI"},
        {"SI_UNIT(*,.METRE.)", "METRE/"},
        {"SI_UNIT($,.RADIAN.)", "RADIAN/"},
        {"SI_UNIT(.MILLI.)", at + "1 is not an enumeration"},
        {"SI_UNIT($,'METRE')", at + "1 is not an enumeration"},
        {"SI_UNIT('x',.METRE.)", at + "0 is not an enumeration or $"},
        {"SI_UNIT()", at + "1 is not an enumeration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const Part21Document doc = record_doc(c.record);
        // The cursor is const, so the call can only look at the attributes and a later reader
        // still starts from the same place.
        const AttributeCursor cursor = cursor_of(doc);
        const SchemaResult<SiUnitName> unit = cursor.si_unit_prefix_and_name();
        // A unit without a prefix ends in a bare slash, as in "METRE/", which keeps it distinct
        // from "METRE/MILLI".
        const std::string got =
            unit ? unit->name + "/" + unit->prefix.value_or("") : StepError(unit.error()).message();
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(cursor.position(), 0u);
    }
}

// A complex instance holds several records under one id. The cursor takes its location from the
// instance and its keyword and attribute numbers from the chosen record, so the attributes of
// NAMED_UNIT do not count towards those of SI_UNIT.
TEST(AttributeCursor, ComplexInstancesAreReadRecordByRecord) {
    const Part21Document doc =
        read_ok(min_document("\n#1 = (LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.));\n"));
    const Part21Instance& instance = doc.instances()[0];
    const Part21Record* si = nullptr;
    for (const Part21Record& r : instance.records) {
        // The lower-case pattern finds the upper-case keyword, since the match ignores case.
        if (keyword_matches(r.keyword, "si_unit")) si = &r;
    }
    ASSERT_NE(si, nullptr);
    AttributeCursor cursor(instance, *si, 0);
    EXPECT_EQ(cursor.si_unit_prefix_and_name(), (SiUnitName{"METRE", "MILLI"}));
    EXPECT_EQ(cursor.location(), (EntityLocation{EntityId(1), 6}));
    (void)cursor.next_enumeration();
    // The enumeration read just before moved the cursor past .MILLI. to .METRE., which is an
    // enumeration but no logical.
    EXPECT_EQ(refusal(cursor.next_logical()), "STEP schema: #1 on line 6: SI_UNIT attribute 1 is not .T. or .F.");
}

TEST(BSplineGroups, CurveAttributesAndKnots) {
    const Part21Document doc = read_ok(min_document(
        "\n\n\n\n\n\n#7 = B_SPLINE_CURVE_WITH_KNOTS('',2,(#1,#2,#3),.UNSPECIFIED.,.F.,.U.,(3,3),(0.,1),.UNSPECIFIED.);\n"
        "#8 = B_SPLINE_CURVE_WITH_KNOTS('',3,$,.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.);\n"
        "#9 = B_SPLINE_CURVE_WITH_KNOTS('',3,(#1),.UNSPECIFIED.,.T.,.F.);\n"));
    // Starts at 1 to pass over the name, which the group reader does not take.
    const auto cursor_at = [&](std::size_t i) {
        return AttributeCursor(doc.instances()[i], doc.instances()[i].records[0], 1);
    };

    // The self-intersect flag is read as a logical, so .U. is refused there.
    AttributeCursor seven = cursor_at(0);
    EXPECT_EQ(refusal(read_bspline_curve_attributes(seven)),
              "STEP schema: #7 on line 11: B_SPLINE_CURVE_WITH_KNOTS attribute 5 is not .T. or .F.");
    AttributeCursor eight = cursor_at(1);
    EXPECT_EQ(refusal(read_bspline_curve_attributes(eight)),
              "STEP schema: #8 on line 12: B_SPLINE_CURVE_WITH_KNOTS attribute 2 is not a list");

    AttributeCursor nine = cursor_at(2);
    const SchemaResult<BSplineCurveAttributes> curve = read_bspline_curve_attributes(nine);
    ASSERT_TRUE(curve.has_value());
    // The flag `true` is attribute 4, the .T. of #9; the .F. after it is the self-intersect flag.
    EXPECT_EQ(*curve, (BSplineCurveAttributes{{EntityId(1)}, 3, true}));
    // Reuses the same cursor, which the successful read left at 6, so the missing multiplicities
    // are reported there.
    EXPECT_EQ(refusal(read_bspline_curve_knots(nine)),
              "STEP schema: #9 on line 13: B_SPLINE_CURVE_WITH_KNOTS attribute 6 is not a list");

    // The attributes of #8 were refused at its control points, so this cursor is placed directly
    // at 6. The knots can be read without the first group.
    AttributeCursor knots_of_eight(doc.instances()[1], doc.instances()[1].records[0], 6);
    EXPECT_EQ(read_bspline_curve_knots(knots_of_eight), (BSplineCurveKnots{{4, 4}, {0.0, 1.0}}));
}

TEST(BSplineGroups, SurfaceAttributesAndKnots) {
    const Part21Document doc = read_ok(min_document(
        "#7 = B_SPLINE_SURFACE_WITH_KNOTS('',1,2,((#1,#2,#3),(#4,#5,#6)),.UNSPECIFIED.,.F.,.T.,.F.,(2),(3),(0.,1.),"
        "(0,1),.UNSPECIFIED.);\n"
        "#8 = B_SPLINE_SURFACE_WITH_KNOTS('',1,2,((#1,#2),(#4,5.)),.UNSPECIFIED.,.F.,.T.,.F.);\n"
        "#9 = B_SPLINE_SURFACE_WITH_KNOTS('',1,-2,((#1)),.UNSPECIFIED.,.F.,.T.,.F.);\n"));
    // One cursor serves both groups: the attributes take 1 to 7 and leave it at 8, where the
    // multiplicities begin.
    AttributeCursor seven(doc.instances()[0], doc.instances()[0].records[0], 1);
    const SchemaResult<BSplineSurfaceAttributes> surface = read_bspline_surface_attributes(seven);
    ASSERT_TRUE(surface.has_value());
    const std::vector<std::vector<EntityId>> rows = {{EntityId(1), EntityId(2), EntityId(3)},
                                                     {EntityId(4), EntityId(5), EntityId(6)}};
    // The rows keep the nesting of the file, two rows of three points. The two flags are
    // attributes 5 and 6, .F. and .T.
    EXPECT_EQ(*surface, (BSplineSurfaceAttributes{rows, 1, 2, false, true}));
    // One multiplicity beside two knots in each direction comes back as read: this reader does not
    // compare the counts. The integers in (0,1) become reals.
    EXPECT_EQ(read_bspline_surface_knots(seven), (BSplineSurfaceKnots{{2}, {3}, {0.0, 1.0}, {0.0, 1.0}}));

    // A single real among the references, 5. in the second row, refuses the whole grid.
    AttributeCursor eight(doc.instances()[1], doc.instances()[1].records[0], 1);
    EXPECT_EQ(refusal(read_bspline_surface_attributes(eight)),
              "STEP schema: #8 on line 6: a control-point list of lists of references");
    // The first degree, 1, is accepted; the refusal comes from the second, and its message gives
    // the value instead of an attribute number.
    AttributeCursor nine(doc.instances()[2], doc.instances()[2].records[0], 1);
    EXPECT_EQ(refusal(read_bspline_surface_attributes(nine)), "STEP schema: #9 on line 7: a degree of -2");
}

// The weight count must equal the point count, and the two grid dimensions must multiply to it.
// The product needs guarding against overflow: (2^63 + 3) · 2 is 2^64 + 6, which wraps to 6 in a
// 64-bit size_t and would pass a plain comparison with the six points.
TEST(WeightedControlGrid, CountsAreCheckedBeforeTheNetIsMade) {
    const std::vector<Point> six(6, Point{1.0, 2.0, 3.0});
    // The dimensions 3 by 2 fit the six points, so only the five weights can be at fault. The
    // error carries the point count first, then the weight count.
    EXPECT_EQ(weighted_control_grid(six, std::vector<double>(5, 1.0), 3, 2),
              std::unexpected(NurbsError(NurbsError::WeightCountMismatch{6, 5})));
    EXPECT_EQ(weighted_control_grid(six, std::vector<double>(6, 1.0), 2, 2),
              std::unexpected(NurbsError(NurbsError::ControlNetDimensionMismatch{4, 6})));
    // Counts whose product wraps round to the point count are still refused.
    EXPECT_FALSE(weighted_control_grid(six, std::vector<double>(6, 1.0), (std::size_t{1} << 63) + 3, 2).has_value());

    const std::vector<Point> points = {{1, 2, 3}, {4, 5, 6}};
    const std::vector<double> weights = {2.0, 0.5};
    const NurbsResult<ControlNet> net = weighted_control_grid(points, weights, 2, 1);
    ASSERT_TRUE(net.has_value());
    EXPECT_EQ(net->nu, 2u);
    EXPECT_EQ(net->nv, 1u);
    // Coordinates are stored already multiplied by their weight, with the weight last: (4, 5, 6)
    // with weight 0.5 becomes (2, 2.5, 3, 0.5). Code that wants the plain point back has to divide
    // by the fourth value.
    EXPECT_EQ(net->points, (std::vector<HomogeneousPoint>{{2, 4, 6, 2}, {2, 2.5, 3, 0.5}}));
}

}  // namespace
}  // namespace tolm
