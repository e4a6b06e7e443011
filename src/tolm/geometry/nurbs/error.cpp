/*
 * Turns a NurbsError into text in three forms: a sentence for users, a one-line diagnostic and a
 * diagnostic with a line per field. Two visitors do the work through std::visit: MessageOf writes
 * the sentence, while FieldsOf reduces an error to its name and field texts, which both diagnostic
 * forms then lay out. The visitors need an overload for every alternative of NurbsError::Variant,
 * so a new alternative does not compile until both have one. Nothing here keeps state, and the
 * texts depend on the error's value alone.
 */
#include "tolm/geometry/nurbs/error.h"

#include <utility>
#include <vector>

#include "tolm/text/number.h"
#include "tolm/text/quoted.h"

namespace tolm {
namespace {

using E = NurbsError;

// Shared by both visitors, so a count reads the same in the message and in the diagnostic: plain
// decimal digits without separators.
std::string count(std::uint64_t n) { return std::to_string(n); }

// Variant name and fields, each field already in its diagnostic text.
struct Fields {
    // Not owned: the overloads below put string literals here, which live as long as the program.
    const char* name;
    // The order of the pairs is the order of printing. The field names are literals, but the texts
    // are owned strings, since they are built per error. An empty vector makes both layouts print
    // the bare name.
    std::vector<std::pair<const char*, std::string>> fields;
};

using text::quoted;

// The names are typed out by hand, so renaming an alternative or a field in the header leaves this
// text as it was until it is changed here too. Numbers go through count or text::debug, and fixed
// texts through quoted.
struct FieldsOf {
    Fields operator()(const E::DegreeZero&) const { return {"DegreeZero", {}}; }
    Fields operator()(const E::UnsortedKnots&) const { return {"UnsortedKnots", {}}; }
    Fields operator()(const E::EmptyKnotVector&) const { return {"EmptyKnotVector", {}}; }
    Fields operator()(const E::EmptyControlPolygon&) const { return {"EmptyControlPolygon", {}}; }
    // Expected 9 and got 8 gives the pairs ("expected", "9") and ("got", "8"), which
    // diagnostic_text joins to KnotCountMismatch { expected: 9, got: 8 }.
    Fields operator()(const E::KnotCountMismatch& e) const {
        return {"KnotCountMismatch", {{"expected", count(e.expected)}, {"got", count(e.got)}}};
    }
    // Doubles take text::debug here and text::plain in MessageOf, so the same number may be
    // spelled differently in the two texts.
    Fields operator()(const E::ParameterOutOfRange& e) const {
        return {"ParameterOutOfRange",
                {{"u", text::debug(e.u)}, {"min", text::debug(e.min)}, {"max", text::debug(e.max)}}};
    }
    Fields operator()(const E::WeightCountMismatch& e) const {
        return {"WeightCountMismatch", {{"expected", count(e.expected)}, {"got", count(e.got)}}};
    }
    Fields operator()(const E::ControlNetDimensionMismatch& e) const {
        return {"ControlNetDimensionMismatch", {{"expected", count(e.expected)}, {"got", count(e.got)}}};
    }
    Fields operator()(const E::BezierControlPointCountMismatch& e) const {
        return {"BezierControlPointCountMismatch", {{"expected", count(e.expected)}, {"got", count(e.got)}}};
    }
    Fields operator()(const E::DegenerateInterval& e) const {
        return {"DegenerateInterval", {{"start", text::debug(e.start)}, {"end", text::debug(e.end)}}};
    }
    Fields operator()(const E::InsufficientInterpolationPoints& e) const {
        return {"InsufficientInterpolationPoints", {{"minimum", count(e.minimum)}, {"got", count(e.got)}}};
    }
    Fields operator()(const E::DegenerateInterpolationSamples&) const {
        return {"DegenerateInterpolationSamples", {}};
    }
    Fields operator()(const E::InterpolationParameterCountMismatch& e) const {
        return {"InterpolationParameterCountMismatch", {{"expected", count(e.expected)}, {"got", count(e.got)}}};
    }
    Fields operator()(const E::InvalidInterpolationParameters&) const {
        return {"InvalidInterpolationParameters", {}};
    }
    Fields operator()(const E::SingularInterpolationSystem&) const { return {"SingularInterpolationSystem", {}}; }
    Fields operator()(const E::DegreeReductionRefused& e) const {
        return {"DegreeReductionRefused", {{"from", count(e.from)}, {"to", count(e.to)}}};
    }
    // The name is quoted to mark it as a text value; the user message puts the same name in bare.
    Fields operator()(const E::UnsupportedCurveRepresentation& e) const {
        return {"UnsupportedCurveRepresentation", {{"curve", quoted(e.curve)}}};
    }
    Fields operator()(const E::InsufficientSkinningSections& e) const {
        return {"InsufficientSkinningSections", {{"minimum", count(e.minimum)}, {"got", count(e.got)}}};
    }
    // This calls the free function for the enum, not the member of NurbsError. The reason stays
    // unquoted and reads as an enumerator: IncompatibleSkinningSection { index: 2, reason:
    // KnotVector }.
    Fields operator()(const E::IncompatibleSkinningSection& e) const {
        return {"IncompatibleSkinningSection", {{"index", count(e.index)}, {"reason", diagnostic_text(e.reason)}}};
    }
    Fields operator()(const E::SkinningDegreeTooHigh& e) const {
        return {"SkinningDegreeTooHigh", {{"degree", count(e.degree)}, {"sections", count(e.sections)}}};
    }
    Fields operator()(const E::NonFiniteData& e) const { return {"NonFiniteData", {{"what", quoted(e.what)}}}; }
};

// Sentences for users, without a closing full stop, so a caller can embed them in a longer line.
// They word the fields freely and need not name them as FieldsOf does.
struct MessageOf {
    std::string operator()(const E::DegreeZero&) const { return "NURBS degree must be >= 1"; }
    std::string operator()(const E::UnsortedKnots&) const { return "knot vector must be non-decreasing"; }
    std::string operator()(const E::EmptyKnotVector&) const { return "knot vector is empty"; }
    std::string operator()(const E::EmptyControlPolygon&) const { return "control polygon is empty"; }
    // The formula in the text counts control points as n and takes p as the degree: 5 control
    // points of degree 3 need 5 + 3 + 1 = 9 knots.
    std::string operator()(const E::KnotCountMismatch& e) const {
        return "knot count mismatch: expected " + count(e.expected) + " (= n + p + 1), got " + count(e.got);
    }
    // The square brackets show the domain as closed: a parameter equal to either end counts as
    // inside.
    std::string operator()(const E::ParameterOutOfRange& e) const {
        return "parameter " + text::plain(e.u) + " is outside domain [" + text::plain(e.min) + ", " +
               text::plain(e.max) + "]";
    }
    std::string operator()(const E::WeightCountMismatch& e) const {
        return "weight count mismatch: expected " + count(e.expected) + ", got " + count(e.got);
    }
    std::string operator()(const E::ControlNetDimensionMismatch& e) const {
        return "control net dimension mismatch: expected " + count(e.expected) + " entries, got " + count(e.got);
    }
    std::string operator()(const E::BezierControlPointCountMismatch& e) const {
        return "Bezier control point count mismatch: expected " + count(e.expected) + ", got " + count(e.got);
    }
    std::string operator()(const E::DegenerateInterval& e) const {
        return "parameter interval is degenerate: [" + text::plain(e.start) + ", " + text::plain(e.end) + "]";
    }
    std::string operator()(const E::InsufficientInterpolationPoints& e) const {
        return "interpolation requires at least " + count(e.minimum) + " points, got " + count(e.got);
    }
    std::string operator()(const E::DegenerateInterpolationSamples&) const {
        return "interpolation samples have no measurable extent";
    }
    std::string operator()(const E::InterpolationParameterCountMismatch& e) const {
        return "interpolation parameter count mismatch: expected " + count(e.expected) + ", got " + count(e.got);
    }
    std::string operator()(const E::InvalidInterpolationParameters&) const {
        return "interpolation parameters must be strictly increasing";
    }
    std::string operator()(const E::SingularInterpolationSystem&) const { return "interpolation system is singular"; }
    std::string operator()(const E::DegreeReductionRefused& e) const {
        return "degree " + count(e.from) + " cannot be lowered to " + count(e.to) +
               ": elevation is exact, reduction approximates";
    }
    // The copy into std::string is needed because a literal and a string_view cannot be joined
    // with +. The same holds for `what` in the NonFiniteData message.
    std::string operator()(const E::UnsupportedCurveRepresentation& e) const {
        return "curve type " + std::string(e.curve) + " has no exact NURBS representation";
    }
    std::string operator()(const E::InsufficientSkinningSections& e) const {
        return "skinning needs at least " + count(e.minimum) + " sections, got " + count(e.got);
    }
    // Section 0 is the reference the others are held against, so the index names the section that
    // departs from it: "section 2 is not compatible with section 0: degrees differ".
    std::string operator()(const E::IncompatibleSkinningSection& e) const {
        return "section " + count(e.index) + " is not compatible with section 0: " + tolm::to_string(e.reason);
    }
    std::string operator()(const E::SkinningDegreeTooHigh& e) const {
        // The degree is printed twice: "v-degree 3 needs at least 3 + 1 sections".
        return "v-degree " + count(e.degree) + " needs at least " + count(e.degree) + " + 1 sections, got " +
               count(e.sections);
    }
    std::string operator()(const E::NonFiniteData& e) const { return std::string(e.what) + " must be finite"; }
};

}  // namespace

std::string NurbsError::to_string() const { return std::visit(MessageOf{}, value); }

// Lays the fields out on one line between braces. The separator goes before each field except the
// first, so there is no trailing comma, unlike in the pretty form.
std::string NurbsError::diagnostic_text() const {
    const Fields f = std::visit(FieldsOf{}, value);
    std::string out = f.name;
    // Alternatives without fields stop here and print as just "DegreeZero", with no empty braces.
    if (f.fields.empty()) return out;
    out += " { ";
    for (std::size_t i = 0; i < f.fields.size(); ++i) {
        if (i != 0) out += ", ";
        out += f.fields[i].first;
        out += ": ";
        out += f.fields[i].second;
    }
    out += " }";
    return out;
}

// Uses the same fields as diagnostic_text but ends each one with a comma and a newline, the last
// included. KnotCountMismatch then takes four lines: the name with the opening brace, two indented
// fields and the closing brace. No newline follows that brace.
std::string NurbsError::pretty_diagnostic_text() const {
    const Fields f = std::visit(FieldsOf{}, value);
    std::string out = f.name;
    if (f.fields.empty()) return out;
    out += " {\n";
    // Inside the loop `value` is the field's text and hides the member of the same name, which has
    // already been visited above.
    for (const auto& [name, value] : f.fields) {
        out += "    ";
        out += name;
        out += ": ";
        out += value;
        out += ",\n";
    }
    out += "}";
    return out;
}

// The switch has no default, so a compiler that checks enum switches can point out a missing
// enumerator. The return after it covers a number outside the enumerators, which the enum's fixed
// underlying type can hold.
const char* to_string(SkinningMismatch reason) {
    switch (reason) {
        case SkinningMismatch::Degree: return "degrees differ";
        case SkinningMismatch::ControlPointCount: return "control point counts differ";
        case SkinningMismatch::KnotVector: return "knot vectors differ";
    }
    return "sections differ";
}

// Gives the enumerator's spelling rather than a phrase, for use as a field value in FieldsOf. A
// number outside the enumerators falls back to the type's name.
const char* diagnostic_text(SkinningMismatch reason) {
    switch (reason) {
        case SkinningMismatch::Degree: return "Degree";
        case SkinningMismatch::ControlPointCount: return "ControlPointCount";
        case SkinningMismatch::KnotVector: return "KnotVector";
    }
    return "SkinningMismatch";
}

}  // namespace tolm
