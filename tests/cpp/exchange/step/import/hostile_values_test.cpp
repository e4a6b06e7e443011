// Every number of small documents replaced in turn by hostile values (zero,
// negative, huge, tiny, the integer limit): each reader gives a StepError or a
// value that evaluates to finite points, never a fault, a NaN or an infinity.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "exchange/step/file/fixtures.h"
#include "tolm/exchange/step/import/curves.h"
#include "tolm/exchange/step/import/surfaces.h"

namespace tolm {
namespace hostile_values_test {
namespace {

// Whole and decimal spellings are both listed because a Part 21 number is a real only when it has
// a decimal point, so an integer slot such as a degree also meets reals, and a coordinate meets
// integers. 1.E300 is finite itself but its square overflows a double, and the square of 1.E-300
// underflows to zero, which is what a length or a norm would run into.
const char* const kHostile[] = {"0",      "0.",      "-1",     "-1.",  "1.E300",
                                "-1.E300", "1.E-300", "9223372036854775807", "33", "2."};

// Numbering starts at #2 because #1 is kept for the entity under test. Not every entity uses every
// piece: #7 and #9 serve the surface of revolution and #20 to #23 are control points. Their
// numbers are still mutated each time.
const std::string kPieces =
    "#2 = CARTESIAN_POINT('',(1.,2.,3.));\n"
    "#3 = DIRECTION('',(0.,0.,1.));\n"
    "#4 = VECTOR('',#3,10.);\n"
    "#5 = AXIS2_PLACEMENT_3D('',#2,#3,#6);\n"
    "#6 = DIRECTION('',(1.,0.,0.));\n"
    "#7 = CIRCLE('',#5,5.);\n"
    "#9 = AXIS1_PLACEMENT('',#2,#3);\n"
    "#20 = CARTESIAN_POINT('',(0.,0.,0.));\n"
    "#21 = CARTESIAN_POINT('',(1.,0.,0.5));\n"
    "#22 = CARTESIAN_POINT('',(2.,1.,0.));\n"
    "#23 = CARTESIAN_POINT('',(3.,0.,1.));\n";

// The B-splines are consistent before mutation, so a refusal comes from the one changed number.
// Four control points of degree 3 need 4 + 3 + 1 = 8 knots, given as 4 + 4. The degree 2 curve has
// seven single knots and unclamped ends, so its domain is 2 to 4, not 0 to 6.
const char* const kCurves[] = {
    "LINE('',#2,#4)",
    "CIRCLE('',#5,5.)",
    "ELLIPSE('',#5,3.,2.)",
    "B_SPLINE_CURVE_WITH_KNOTS('',3,(#20,#21,#22,#23),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.)",
    "B_SPLINE_CURVE_WITH_KNOTS('',2,(#20,#21,#22,#23),.UNSPECIFIED.,.F.,.F.,(1,1,1,1,1,1,1),"
    "(0.,1.,2.,3.,4.,5.,6.),.UNSPECIFIED.)",
    "( BOUNDED_CURVE() B_SPLINE_CURVE(3,(#20,#21,#22,#23),.UNSPECIFIED.,.F.,.F.) "
    "B_SPLINE_CURVE_WITH_KNOTS((4,4),(0.,1.),.UNSPECIFIED.) CURVE() GEOMETRIC_REPRESENTATION_ITEM() "
    "RATIONAL_B_SPLINE_CURVE((1.,2.,2.,1.)) REPRESENTATION_ITEM('') )",
};

// Both B-spline surfaces have 2 by 2 control points of degree 1, so each direction needs 2 + 1 + 1
// = 4 knots, given as 2 + 2.
const char* const kSurfaces[] = {
    "PLANE('',#5)",
    "CYLINDRICAL_SURFACE('',#5,2.)",
    "SPHERICAL_SURFACE('',#5,2.)",
    "CONICAL_SURFACE('',#5,2.,0.5)",
    "TOROIDAL_SURFACE('',#5,5.,1.)",
    "SURFACE_OF_REVOLUTION('',#7,#9)",
    "B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#20,#21),(#22,#23)),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),"
    "(0.,1.),.UNSPECIFIED.)",
    "( BOUNDED_SURFACE() B_SPLINE_SURFACE(1,1,((#20,#21),(#22,#23)),.UNSPECIFIED.,.F.,.F.,.F.) "
    "B_SPLINE_SURFACE_WITH_KNOTS((2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.) GEOMETRIC_REPRESENTATION_ITEM() "
    "RATIONAL_B_SPLINE_SURFACE(((1.,2.),(2.,1.))) REPRESENTATION_ITEM('') SURFACE() )",
};

bool finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Samples of a parameter range, unbounded ends replaced by 0 and 1.
std::vector<double> samples(double lo, double hi) {
    // One bound that is not finite is enough to drop both, so a half-open range is sampled at 0,
    // 0.5 and 1 whatever its other end is.
    if (!std::isfinite(lo) || !std::isfinite(hi)) return {0.0, 0.5, 1.0};
    return {lo, lo + (hi - lo) / 3.0, hi};
}

// An empty string means no fault, and the tests return the same for a refused read. Lines and
// conics have a point at any parameter, so 0, 1 and 2 will do for them; a NURBS curve is sampled
// inside its own domain, both ends included.
std::string curve_fault(const Curve& curve) {
    std::vector<double> ts{0.0, 1.0, 2.0};
    if (const auto* nurbs = curve.get_if<NurbsCurve>()) ts = samples(nurbs->domain().first, nurbs->domain().second);
    for (const double t : ts) {
        if (!finite(curve.point_at(t))) return "a point that is not finite at " + std::to_string(t);
    }
    return "";
}

std::string surface_fault(const Surface& surface) {
    const SurfaceDomain d = surface.domain();
    for (const double u : samples(d.u_min, d.u_max)) {
        for (const double v : samples(d.v_min, d.v_max)) {
            if (!finite(surface.point_at(u, v))) return "a point that is not finite";
        }
    }
    return "";
}

// Each number of `text` in turn replaced by each hostile value.
template <typename Read>
void each_mutant_of(const std::string& text, Read read) {
    // Numbers that are not instance names: after "(", "," or a blank.
    const std::regex number(R"([-+]?[0-9]+\.?[0-9]*(E[-+]?[0-9]+)?)");
    // The walk is over the unchanged text, so each mutant differs from it in one number only.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it) {
        const std::size_t at = static_cast<std::size_t>(it->position());
        // Skips the digits of instance names (#20) and of keywords: the 2 in AXIS2 follows a
        // letter and the 3 in _3D an underscore. Changing those would test broken references or
        // unknown types instead of bad values.
        if (at > 0 && (text[at - 1] == '#' || std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) {
            continue;
        }
        for (const char* value : kHostile) {
            // The match covers sign and exponent, so 1.E-05 is replaced as a whole and leaves no
            // tail behind the new value.
            const std::string mutant = text.substr(0, at) + value + text.substr(at + it->length());
            auto document = read_part21_document(part21_test::min_document(mutant));
            // Every hostile value is still a well-formed number, so the file reader has to accept
            // the mutant. A failure here leaves this helper only; the calling test goes on with
            // its next entity.
            ASSERT_TRUE(document) << mutant;
            for (const double factor : {1.0, 1000.0}) {
                // Budget and context are made anew for each factor, so the reads spent under 1 do
                // not count against the run under 1000.
                ReadBudget reads(document->instances().size());
                UnitContext context(*document, reads);
                context.length_factor = factor;
                const std::string fault = read(context);
                EXPECT_EQ(fault, "") << mutant << " (length factor " << factor << ")";
            }
        }
    }
}

// The document with `entity` as #1 before the pieces.
template <typename Read>
void each_mutant(const std::string& entity, Read read) {
    each_mutant_of("#1 = " + entity + ";\n" + kPieces, read);
}

// Four literals pass the name filter: the dimension 3, 25.4, 0.0174532925 and 1.E-05. With ten
// hostile values that makes 40 mutants, each read twice.
TEST(HostileValues, UnitContextsAreReadOrRefused) {
    const std::string units =
        "#1 = (GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#5)) "
        "GLOBAL_UNIT_ASSIGNED_CONTEXT((#2,#3)) REPRESENTATION_CONTEXT('',''));\n"
        "#2 = (CONVERSION_BASED_UNIT('INCH',#6) LENGTH_UNIT() NAMED_UNIT(*));\n"
        "#6 = LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#7);\n"
        "#7 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.KILO.,.METRE.));\n"
        "#3 = (CONVERSION_BASED_UNIT('DEGREE',#8) PLANE_ANGLE_UNIT() NAMED_UNIT(*));\n"
        "#8 = PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925),#9);\n"
        "#9 = (NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
        "#5 = UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-05),#2,'distance','');\n";
    each_mutant_of(units, [](const UnitContext& given) {
        // Only the document and the budget are taken from the given context; the factors checked
        // below are those of the newly read one.
        SchemaResult<UnitContext> context = read_unit_context(given.document, given.reads);
        if (!context) return std::string();
        for (const double factor : {context->length_factor, context->angle_factor}) {
            // Written as a negated comparison so that a NaN factor is caught too, since NaN > 0.0
            // is false.
            if (!(factor > 0.0) || !std::isfinite(factor)) return "a unit factor of " + std::to_string(factor);
        }
        if (!std::isfinite(context->uncertainty)) return std::string("an uncertainty that is not finite");
        return std::string();
    });
}

TEST(HostileValues, CurvesAreReadOrRefused) {
    for (const char* entity : kCurves) {
        each_mutant(entity, [](const UnitContext& context) {
            // #100 is not in the document; it only stands in as the referrer of #1.
            auto curve = read_curve(context, {EntityId(100), 1}, EntityId(1));
            return curve ? curve_fault(*curve) : std::string();
        });
    }
}

TEST(HostileValues, SurfacesAreReadOrRefused) {
    for (const char* entity : kSurfaces) {
        each_mutant(entity, [](const UnitContext& context) {
            auto surface = read_surface(context, {EntityId(100), 1}, EntityId(1));
            return surface ? surface_fault(*surface) : std::string();
        });
    }
}

}  // namespace
}  // namespace hostile_values_test
}  // namespace tolm
