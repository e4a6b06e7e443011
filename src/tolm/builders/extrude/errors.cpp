// The texts of ExtrudeError and of the block and cylinder errors. The
// builders that report them are face.cpp, walls.cpp, profile.cpp and
// primitives.cpp.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/transform/rigid_motion.h"
#include "tolm/text/number.h"

namespace tolm {
namespace {

using X = ExtrudeError;

// Turns the alternative held by an ExtrudeError into a sentence for the user. There is one
// overload per error kind and no generic fallback, so a new alternative in the variant stops the
// std::visit in to_string from compiling until it gets its text here and in ExtrudeDiagnostic.
struct ExtrudeMessage {
    std::string operator()(const X::EmptyProfile&) const { return "profile is empty"; }
    std::string operator()(const X::MissingVertexPoint& e) const {
        return "missing vertex point for dart " + e.dart.describe();
    }
    std::string operator()(const X::MissingEdgeCurve& e) const {
        return "missing edge curve for dart " + e.dart.describe();
    }
    std::string operator()(const X::ZeroDirection&) const { return "extrusion direction must be non-zero"; }
    std::string operator()(const X::ZeroLengthEdge& e) const {
        return "edge at dart " + e.dart.describe() + " has zero length";
    }
    std::string operator()(const X::DegenerateSweep& e) const {
        return "sweep at dart " + e.dart.describe() + " is degenerate";
    }
    // The darts are named in the order stored, then the dimension as a plain number: a dim of 2
    // ends the text with "in dimension 2".
    std::string operator()(const X::SewFailed& e) const {
        return "darts " + e.first.describe() + " and " + e.second.describe() + " are not sewable in dimension " +
               std::to_string(e.dim);
    }
    std::string operator()(const X::MissingFace& e) const { return "missing face for key " + e.face.describe(); }
    // Names only the edge. The underlying cause in e.source is left to the diagnostic text.
    std::string operator()(const X::SeamCornerUnavailable& e) const {
        return "closed edge " + e.edge.describe() + " could not take the corner its wall's seam starts from";
    }
    std::string operator()(const X::WallWithoutStartVertex& e) const {
        return "the wall swept from dart " + e.dart.describe() + " has no vertex for its side edge to start from";
    }
    // The wrapped failure is dropped here, so every failed model edit reads the same;
    // diagnostic_text is where to tell them apart.
    std::string operator()(const X::ModelEditFailed&) const { return "extrusion model edit failed"; }
    std::string operator()(const X::NoOuterLoop& e) const {
        return "face " + e.face.describe() + " has no outer loop to extrude";
    }
    std::string operator()(const X::NonFinitePoint& e) const {
        return "point " + debug_text(e.point) + " is not finite";
    }
    // Uses the wording shared with the edge builders, so a change to that helper changes this
    // message too.
    std::string operator()(const X::NonFiniteLength& e) const { return non_finite_length_text(e.start, e.end); }
    std::string operator()(const X::UncarriedSize& e) const { return uncarried_size_text({e.place, e.size}); }
    // Both numbers can be finite and still end up here: a size of 1e200 and a rise of 1e200
    // multiply to 1e400, beyond the largest double of about 1.8e308.
    std::string operator()(const X::UncarriedVolume& e) const {
        return "a face " + text::debug(e.size) + " across swept " + text::debug(e.rise) +
               " far has sizes whose products pass the largest double: doubles cannot carry its area and volume";
    }
};

// The structured counterpart of ExtrudeMessage: the alternative's name with its fields in braces,
// or the bare name when it has none. Names and fields are typed by hand, so renaming a member does
// not update these strings.
struct ExtrudeDiagnostic {
    std::string operator()(const X::EmptyProfile&) const { return "EmptyProfile"; }
    std::string operator()(const X::MissingVertexPoint& e) const {
        return "MissingVertexPoint { dart: " + e.dart.describe() + " }";
    }
    std::string operator()(const X::MissingEdgeCurve& e) const {
        return "MissingEdgeCurve { dart: " + e.dart.describe() + " }";
    }
    std::string operator()(const X::ZeroDirection&) const { return "ZeroDirection"; }
    std::string operator()(const X::ZeroLengthEdge& e) const {
        return "ZeroLengthEdge { dart: " + e.dart.describe() + " }";
    }
    std::string operator()(const X::DegenerateSweep& e) const {
        return "DegenerateSweep { dart: " + e.dart.describe() + " }";
    }
    std::string operator()(const X::SewFailed& e) const {
        return "SewFailed { first: " + e.first.describe() + ", second: " + e.second.describe() +
               ", dim: " + std::to_string(e.dim) + " }";
    }
    std::string operator()(const X::MissingFace& e) const { return "MissingFace { face: " + e.face.describe() + " }"; }
    // Nests the source error's own diagnostic text, which the message omits.
    std::string operator()(const X::SeamCornerUnavailable& e) const {
        return "SeamCornerUnavailable { edge: " + e.edge.describe() + ", source: " + e.source.diagnostic_text() + " }";
    }
    std::string operator()(const X::WallWithoutStartVertex& e) const {
        return "WallWithoutStartVertex { dart: " + e.dart.describe() + " }";
    }
    // Parentheses instead of braces, because the failure is wrapped without a field name.
    std::string operator()(const X::ModelEditFailed& e) const {
        return "ModelEditFailed(" + e.failure.diagnostic_text() + ")";
    }
    std::string operator()(const X::NoOuterLoop& e) const { return "NoOuterLoop { face: " + e.face.describe() + " }"; }
    std::string operator()(const X::NonFinitePoint& e) const {
        return "NonFinitePoint { point: " + debug_text(e.point) + " }";
    }
    std::string operator()(const X::NonFiniteLength& e) const {
        return "NonFiniteLength { start: " + debug_text(e.start) + ", end: " + debug_text(e.end) + " }";
    }
    std::string operator()(const X::UncarriedSize& e) const {
        return "UncarriedSize { place: " + debug_text(e.place) + ", size: " + text::debug(e.size) + " }";
    }
    std::string operator()(const X::UncarriedVolume& e) const {
        return "UncarriedVolume { size: " + text::debug(e.size) + ", rise: " + text::debug(e.rise) + " }";
    }
};

}  // namespace

std::string ExtrudeError::to_string() const { return std::visit(ExtrudeMessage{}, value); }
std::string ExtrudeError::diagnostic_text() const { return std::visit(ExtrudeDiagnostic{}, value); }

// Wraps twice, EditError into ModelEditFailure into ModelEditFailed, and the return converts that
// to ExtrudeError. The error is taken by value and moved, so a caller that still needs its own
// should pass a copy.
ExtrudeError extrude_error_from_edit_error(EditError error) {
    return ExtrudeError::ModelEditFailed{ModelEditFailure(std::move(error))};
}

// One body serves both primitives; Name supplies only the word that starts or fills the text.
template <typename Name>
std::string ExtrudedPrimitiveError<Name>::to_string() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            // The branch must be chosen at compile time, since e.height exists only on some
            // alternatives. E is decayed first because decltype(e) is a const reference and would
            // match neither type.
            if constexpr (std::is_same_v<E, InvalidHeight>) {
                return std::string(Name::kWord) + " height must be positive and finite, got " + text::plain(e.height);
            } else if constexpr (std::is_same_v<E, Uncarried>) {
                return e.size.to_string(Name::kWord);
            } else {
                // Catches every remaining alternative, so each of them must have an error member
                // with to_string().
                return e.error.to_string();
            }
        },
        value);
}

// The template's body is visible only in this source file, so other files link against these two
// instantiations. A further primitive name needs its own line here, or its to_string is unresolved
// at link time.
template struct ExtrudedPrimitiveError<BlockName>;
template struct ExtrudedPrimitiveError<CylinderName>;

}  // namespace tolm
