/*
 * Renders the errors of STEP reading and writing as text in two styles: message() gives a sentence
 * for people, diagnostic_text() a structured form with type and field names. Both visit the
 * variant `value` with a local struct that has one overload per alternative, so a new alternative
 * needs an overload in each of the two methods before the visits compile. form() builds the
 * structured text, and at() and count() supply the pieces the sentences share. StepError sits on
 * top: it delegates to the wrapped error's method of the same name and adds the category around
 * the result.
 */
#include "tolm/exchange/step/file/errors.h"

#include <bit>
#include <initializer_list>

#include "tolm/text/number.h"
#include "tolm/text/quoted.h"

namespace tolm {
namespace {

using text::quoted;

// The 64-bit parameter lets line numbers, indexes and record counts of narrower unsigned types
// share one conversion without loss.
std::string count(std::uint64_t n) { return std::to_string(n); }

// "Name" alone, or "Name { field: value, ... }" with each value already in its
// diagnostic text.
std::string form(std::string_view name, std::initializer_list<std::pair<const char*, std::string>> fields) {
    std::string out(name);
    // Without fields the braces are left out too, which matches the bare names that WriteFailed
    // and UnboundedLine return directly.
    if (fields.size() == 0) return out;
    out += " { ";
    bool first = true;
    for (const auto& [field, value] : fields) {
        // The separator goes in front of every field but the first, so nothing has to be trimmed
        // at the end.
        if (!first) out += ", ";
        first = false;
        out += field;
        out += ": ";
        out += value;
    }
    out += " }";
    return out;
}

std::string at(const EntityLocation& location) { return location.to_string(); }

}  // namespace

// Worded as a noun phrase without capital or full stop, because the messages below put it at the
// start of a sentence and carry on after it.
std::string EntityLocation::to_string() const { return id.to_string() + " on line " + count(line); }

std::string EntityLocation::diagnostic_text() const {
    // Nested forms come from passing one form's text as a field value of another; the location is
    // embedded this way in the schema, geometry and topology diagnostics.
    return form("EntityLocation", {{"id", id.diagnostic_text()}, {"line", count(line)}});
}

// ---- syntax

std::string StepSyntaxError::message() const {
    struct Message {
        std::string operator()(const Malformed& e) const {
            // The parser's text is appended raw here, while the diagnostic form quotes it to keep
            // its end recognisable among the fields.
            return "line " + count(e.line) + ", column " + count(e.column) + ": " + e.message;
        }
        std::string operator()(const DuplicateEntityId& e) const {
            return "entity " + e.id.to_string() + " on line " + count(e.line) + " was already defined on line " +
                   count(e.first_line);
        }
    };
    return std::visit(Message{}, value);
}

std::string StepSyntaxError::diagnostic_text() const {
    struct Diagnostic {
        std::string operator()(const Malformed& e) const {
            return form("Malformed", {{"line", count(e.line)}, {"column", count(e.column)}, {"message", quoted(e.message)}});
        }
        // This alternative renders itself, unlike Malformed above, so a change to its fields
        // belongs in its own diagnostic_text().
        std::string operator()(const DuplicateEntityId& e) const { return e.diagnostic_text(); }
    };
    return std::visit(Diagnostic{}, value);
}

// ---- output

bool operator==(const StepOutputError::NonFiniteReal& a, const StepOutputError::NonFiniteReal& b) {
    // Compares bit patterns because a NaN is unequal to itself under ==, so an error holding one
    // would differ from its own copy. The two infinities still differ, and so do NaNs with
    // different sign or payload bits.
    return std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value);
}

std::string StepOutputError::message() const {
    struct Message {
        std::string operator()(const WriteFailed&) const { return "failed to write the exchange structure"; }
        std::string operator()(const NonFiniteReal& e) const {
            // Sentences use text::plain for numbers and diagnostics use text::debug; the cone's
            // half angle further down follows the same split.
            return text::plain(e.value) + " has no Part 21 representation: a real literal must be finite";
        }
    };
    return std::visit(Message{}, value);
}

std::string StepOutputError::diagnostic_text() const {
    struct Diagnostic {
        std::string operator()(const WriteFailed&) const { return "WriteFailed"; }
        std::string operator()(const NonFiniteReal& e) const {
            return form("NonFiniteReal", {{"value", text::debug(e.value)}});
        }
    };
    return std::visit(Diagnostic{}, value);
}

// ---- schema

std::string StepSchemaError::message() const {
    struct Message {
        std::string operator()(const UndefinedReference& e) const {
            // The location is that of the referring instance, which exists; the target has an id
            // but no line, since nothing defines it.
            return at(e.location) + " refers to " + e.target.to_string() + ", which is not defined";
        }
        std::string operator()(const WrongEntityKind& e) const {
            return at(e.location) + " is a " + e.found + ", but " + e.expected + " was expected";
        }
        std::string operator()(const ComplexInstance& e) const {
            return at(e.location) + " is a complex instance of " + count(e.records) + " records";
        }
        std::string operator()(const WrongAttributeKind& e) const {
            // The index is printed as stored. AttributeCursor counts from zero, so the first
            // attribute of a record appears as attribute 0. `expected` is converted to a string
            // before it can be joined with +.
            return at(e.location) + ": " + e.keyword + " attribute " + count(e.index) + " is not " +
                   std::string(e.expected);
        }
        // The frame error's own text follows the location, so the wording of the reason is kept
        // with that error type and not here.
        std::string operator()(const InvalidFrame& e) const { return at(e.location) + ": " + tolm::to_string(e.error); }
        std::string operator()(const InvalidEntity& e) const { return at(e.location) + ": " + e.detail; }
    };
    return std::visit(Message{}, value);
}

std::string StepSchemaError::diagnostic_text() const {
    struct Diagnostic {
        std::string operator()(const UndefinedReference& e) const {
            return form("UndefinedReference",
                        {{"location", e.location.diagnostic_text()}, {"target", e.target.diagnostic_text()}});
        }
        std::string operator()(const WrongEntityKind& e) const {
            return form("WrongEntityKind", {{"location", e.location.diagnostic_text()},
                                            {"expected", quoted(e.expected)},
                                            {"found", quoted(e.found)}});
        }
        std::string operator()(const ComplexInstance& e) const {
            return form("ComplexInstance", {{"location", e.location.diagnostic_text()}, {"records", count(e.records)}});
        }
        std::string operator()(const WrongAttributeKind& e) const {
            return form("WrongAttributeKind", {{"location", e.location.diagnostic_text()},
                                               {"index", count(e.index)},
                                               {"expected", quoted(e.expected)},
                                               {"keyword", quoted(e.keyword)}});
        }
        std::string operator()(const InvalidFrame& e) const {
            // The qualification is needed: inside this member function the plain name
            // diagnostic_text would find the member, which hides the free function of the
            // namespace.
            return form("InvalidFrame", {{"location", e.location.diagnostic_text()}, {"error", tolm::diagnostic_text(e.error)}});
        }
        std::string operator()(const InvalidEntity& e) const {
            // The detail is free text, for example the one AttributeCursor::invalid() is given,
            // and is therefore quoted.
            return form("InvalidEntity", {{"location", e.location.diagnostic_text()}, {"detail", quoted(e.detail)}});
        }
    };
    return std::visit(Diagnostic{}, value);
}

// ---- geometry

std::string StepGeometryError::message() const {
    struct Message {
        std::string operator()(const UnsupportedSurfaceKind& e) const {
            // The two unsupported kinds concern geometry that has no STEP entity to be written as,
            // so there is no file location to give. The unmapped entities below are the opposite
            // direction: a keyword found in a file, reported with its instance and line.
            return "surface kind `" + std::string(e.kind) + "` has no STEP entity in this build";
        }
        std::string operator()(const UnsupportedCurveKind& e) const {
            return "curve kind `" + std::string(e.kind) + "` has no STEP entity in this build";
        }
        std::string operator()(const UnmappedSurfaceEntity& e) const {
            return at(e.location) + ": surface entity `" + e.keyword + "` has no mapping in this build";
        }
        std::string operator()(const UnmappedCurveEntity& e) const {
            return at(e.location) + ": curve entity `" + e.keyword + "` has no mapping in this build";
        }
        std::string operator()(const CurveNotInPlane& e) const {
            return at(e.location) + ": curve does not project onto the face's plane: " + e.detail;
        }
        // The alternative carries no data, so the parameter stays unnamed and the text is fixed.
        std::string operator()(const UnboundedLine&) const {
            return "a line with no extent has no STEP representation";
        }
        std::string operator()(const RefusedBSpline& e) const { return "a B-spline the NURBS types refuse: " + e.detail; }
        std::string operator()(const UnrepresentableCone& e) const {
            // The angle is given in radians, and the sentence says so; the diagnostic form prints
            // the bare number under half_angle.
            return "a cone of half angle " + text::plain(e.half_angle) + " radians is not a `CONICAL_SURFACE`";
        }
    };
    return std::visit(Message{}, value);
}

std::string StepGeometryError::diagnostic_text() const {
    struct Diagnostic {
        std::string operator()(const UnsupportedSurfaceKind& e) const {
            // The backticks of the sentence are replaced by quoted() here, so the kind reads as a
            // string value like the other text fields.
            return form("UnsupportedSurfaceKind", {{"kind", quoted(e.kind)}});
        }
        std::string operator()(const UnsupportedCurveKind& e) const {
            return form("UnsupportedCurveKind", {{"kind", quoted(e.kind)}});
        }
        std::string operator()(const UnmappedSurfaceEntity& e) const {
            return form("UnmappedSurfaceEntity",
                        {{"location", e.location.diagnostic_text()}, {"keyword", quoted(e.keyword)}});
        }
        std::string operator()(const UnmappedCurveEntity& e) const {
            return form("UnmappedCurveEntity",
                        {{"location", e.location.diagnostic_text()}, {"keyword", quoted(e.keyword)}});
        }
        std::string operator()(const CurveNotInPlane& e) const {
            return form("CurveNotInPlane", {{"location", e.location.diagnostic_text()}, {"detail", quoted(e.detail)}});
        }
        std::string operator()(const UnboundedLine&) const { return "UnboundedLine"; }
        std::string operator()(const RefusedBSpline& e) const {
            return form("RefusedBSpline", {{"detail", quoted(e.detail)}});
        }
        std::string operator()(const UnrepresentableCone& e) const {
            return form("UnrepresentableCone", {{"half_angle", text::debug(e.half_angle)}});
        }
    };
    return std::visit(Diagnostic{}, value);
}

// ---- topology

std::string StepTopologyError::message() const {
    struct Message {
        std::string operator()(const UnregisteredSolid& e) const {
            // Solids, darts, edges, vertices and faces of the map are named through describe(), in
            // the sentences as well as in the diagnostics, and have no file location.
            return "solid " + e.solid.describe() + " is not registered in this map";
        }
        std::string operator()(const DartWithoutEdge& e) const {
            return "dart " + e.dart.describe() + " belongs to no registered edge";
        }
        std::string operator()(const EdgeWithoutCurve& e) const { return "edge " + e.edge.describe() + " carries no curve"; }
        std::string operator()(const VertexWithoutPoint& e) const {
            return "vertex " + e.vertex.describe() + " carries no point";
        }
        std::string operator()(const NoSeamedBoundary& e) const {
            return "face " + e.face.describe() + " has no seamed boundary: " + e.detail;
        }
        std::string operator()(const NoSeamCurve& e) const {
            return "face " + e.face.describe() + " needs a seam its support has no analytic curve for";
        }
        std::string operator()(const EdgeUsedByMoreThanTwoFaces& e) const {
            // This `edge` is printed with to_string(), as entity ids are, and comes with a file
            // location; the `edge` of EdgeWithoutCurve is printed with describe(). The shared
            // field name does not make them interchangeable.
            return at(e.location) + ": edge " + e.edge.to_string() + " is used by more than two faces";
        }
        std::string operator()(const EdgeUsedByOneFace& e) const {
            return at(e.location) + ": edge " + e.edge.to_string() + " is used by only one face";
        }
        // No colon after the location here, since the sentence runs on from it; the detail follows
        // at the end.
        std::string operator()(const NotSewn& e) const { return at(e.location) + " could not be sewn: " + e.detail; }
        std::string operator()(const UnknownFaceSense& e) const {
            return "face " + e.face.describe() + " has no readable boundary winding, so its sense is unknown";
        }
    };
    return std::visit(Message{}, value);
}

std::string StepTopologyError::diagnostic_text() const {
    struct Diagnostic {
        std::string operator()(const UnregisteredSolid& e) const {
            // The result of describe() goes in unquoted, as an identifier, whereas the `detail`
            // fields below are quoted as text.
            return form("UnregisteredSolid", {{"solid", e.solid.describe()}});
        }
        std::string operator()(const DartWithoutEdge& e) const {
            return form("DartWithoutEdge", {{"dart", e.dart.describe()}});
        }
        std::string operator()(const EdgeWithoutCurve& e) const {
            return form("EdgeWithoutCurve", {{"edge", e.edge.describe()}});
        }
        std::string operator()(const VertexWithoutPoint& e) const {
            return form("VertexWithoutPoint", {{"vertex", e.vertex.describe()}});
        }
        std::string operator()(const NoSeamedBoundary& e) const {
            return form("NoSeamedBoundary", {{"face", e.face.describe()}, {"detail", quoted(e.detail)}});
        }
        std::string operator()(const NoSeamCurve& e) const { return form("NoSeamCurve", {{"face", e.face.describe()}}); }
        std::string operator()(const EdgeUsedByMoreThanTwoFaces& e) const {
            return form("EdgeUsedByMoreThanTwoFaces",
                        {{"location", e.location.diagnostic_text()}, {"edge", e.edge.diagnostic_text()}});
        }
        std::string operator()(const EdgeUsedByOneFace& e) const {
            return form("EdgeUsedByOneFace",
                        {{"location", e.location.diagnostic_text()}, {"edge", e.edge.diagnostic_text()}});
        }
        std::string operator()(const NotSewn& e) const {
            return form("NotSewn", {{"location", e.location.diagnostic_text()}, {"detail", quoted(e.detail)}});
        }
        std::string operator()(const UnknownFaceSense& e) const {
            return form("UnknownFaceSense", {{"face", e.face.describe()}});
        }
    };
    return std::visit(Diagnostic{}, value);
}

// ---- the whole error

std::string io_error_text(const std::error_code& error) {
    std::string text = error.message();
    // The number is added just for the two standard categories whose values are operating-system
    // or errno codes. A code from another category, such as std::iostream_category(), has a value
    // that would mislead under that label, so it gets the message alone. For value 2 in the
    // generic category the text ends in (os error 2).
    if (error.category() == std::system_category() || error.category() == std::generic_category()) {
        text += " (os error " + std::to_string(error.value()) + ")";
    }
    return text;
}

std::string StepError::message() const {
    struct Message {
        // The prefix names the category, and the wrapped error's message() then makes its own
        // visit for the rest. A failed write reads: STEP output: failed to write the exchange
        // structure.
        std::string operator()(const Syntax& e) const { return "STEP syntax: " + e.message(); }
        std::string operator()(const Output& e) const { return "STEP output: " + e.message(); }
        std::string operator()(const Schema& e) const { return "STEP schema: " + e.message(); }
        std::string operator()(const Geometry& e) const { return "STEP geometry: " + e.message(); }
        std::string operator()(const Topology& e) const { return "STEP topology: " + e.message(); }
        // An I/O failure starts with the path instead of a STEP prefix, because it concerns the
        // file itself and not its content.
        std::string operator()(const Io& e) const { return e.path + ": " + io_error_text(e.error); }
    };
    return std::visit(Message{}, value);
}

std::string StepError::diagnostic_text() const {
    struct Diagnostic {
        // The wrapped error's structured text is put in parentheses, so a failed write gives
        // Output(WriteFailed) and an error with fields keeps its braces inside them.
        std::string operator()(const Syntax& e) const { return "Syntax(" + e.diagnostic_text() + ")"; }
        std::string operator()(const Output& e) const { return "Output(" + e.diagnostic_text() + ")"; }
        std::string operator()(const Schema& e) const { return "Schema(" + e.diagnostic_text() + ")"; }
        std::string operator()(const Geometry& e) const { return "Geometry(" + e.diagnostic_text() + ")"; }
        std::string operator()(const Topology& e) const { return "Topology(" + e.diagnostic_text() + ")"; }
        std::string operator()(const Io& e) const {
            // Io has two fields of its own and no nested error, so it takes the braced form. The
            // system's message is used without the number io_error_text() adds, so codes with the
            // same text look the same here.
            return form("Io", {{"path", quoted(e.path)}, {"error", quoted(e.error.message())}});
        }
    };
    return std::visit(Diagnostic{}, value);
}

}  // namespace tolm
