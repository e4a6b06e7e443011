// The texts of FaceBuildError: each variant's message and its diagnostic form.
// The builders that report them are in polygon.cpp, circle.cpp and
// annulus.cpp.
#include <string>

#include "tolm/builders/faces/operations.h"
#include "tolm/text/number.h"
#include "tolm/text/quoted.h"

namespace tolm {
namespace {

using F = FaceBuildError;

// "the outline" for ring 0, "hole h" for ring h + 1.
std::string ring_name(std::uint64_t ring) {
    // Ring 3 gives "hole 2". The zero test has to come first: ring is unsigned, so ring - 1 at 0
    // would wrap round to a huge hole number.
    return ring == 0 ? std::string("the outline") : "hole " + std::to_string(ring - 1);
}

// The visitor behind to_string(): std::visit calls the overload that matches the variant held.
// There is no catch-all overload, so a variant added to FaceBuildError needs its text both here
// and in FaceBuildDiagnostic before the two visits compile.
struct FaceBuildMessage {
    // Only the count is carried, so the text cannot say which ring is short:
    // polygon_with_holes_face reports an outer polygon of 2 points and a hole of 2 points alike.
    std::string operator()(const F::InvalidPolygon& e) const {
        return "polygon needs at least 3 points, got " + std::to_string(e.point_count);
    }
    std::string operator()(const F::OpenProfile& e) const {
        return "profile bounding face is open at dart " + std::to_string(e.dart.index());
    }
    // Unlike the profile and edge failures below, the wrapped error's own message is appended
    // here, so its detail reaches the plain text too.
    std::string operator()(const F::NonPlanarProfile& e) const {
        return "profile bounding face is not planar: " + e.error.to_string();
    }
    // Fixed texts whatever the wrapped error says; the diagnostic form
    // carries the wrapped one.
    std::string operator()(const F::ProfileCreationFailed&) const { return "failed to create face profile"; }
    std::string operator()(const F::EdgeCreationFailed&) const { return "failed to create face boundary edge"; }
    std::string operator()(const F::InvalidAnnulusRadii& e) const {
        return "annulus outer radius must be greater than inner radius, got outer " + text::plain(e.outer) +
               " and inner " + text::plain(e.inner);
    }
    std::string operator()(const F::ModelEditFailed&) const { return "face model edit failed"; }
    std::string operator()(const F::InvalidAnnulusRadius& e) const {
        return "annulus " + std::string(e.which) + " radius must be positive and finite, got " + text::plain(e.radius);
    }
    // Holes count from 0, so hole 0 here is the same ring that CrossingEdges and NoEnclosedArea
    // carry as ring 1.
    std::string operator()(const F::HoleOutsideOuter& e) const {
        return "hole " + std::to_string(e.hole) + " does not lie inside the outer polygon";
    }
    // check_hole_layout puts the lower index first, so a pair reads the same whichever hole was
    // met first, as in "holes 1 and 4 overlap".
    std::string operator()(const F::OverlappingHoles& e) const {
        return "holes " + std::to_string(e.first) + " and " + std::to_string(e.second) + " overlap";
    }
    std::string operator()(const F::CoincidentPoints& e) const {
        return "start and end points are coincident: " + debug_text(e.start) + " and " + debug_text(e.end);
    }
    // The point need not be a corner: polygon_with_holes_face reports a frame origin that is not
    // finite through this variant too.
    std::string operator()(const F::NonFinitePoint& e) const {
        return "point " + debug_text(e.point) + " is not finite";
    }
    // Only the ring is translated, the edge numbers are printed as carried: ring 2 with first 0
    // and second 3 reads "edges 0 and 3 of hole 1 cross".
    std::string operator()(const F::CrossingEdges& e) const {
        return "edges " + std::to_string(e.first) + " and " + std::to_string(e.second) + " of " + ring_name(e.ring) +
               " cross";
    }
    std::string operator()(const F::NoEnclosedArea& e) const {
        return ring_name(e.ring) + " encloses no area";
    }
    std::string operator()(const F::NonFiniteLength& e) const { return non_finite_length_text(e.start, e.end); }
    // The word names the shape, such as "circle" from circle_face, and the size is the measure
    // that uncarried_measure gave back. The noun "area" is fixed here, so the variant suits only
    // sizes judged by the area they give.
    std::string operator()(const F::Uncarried& e) const { return e.size.to_string(e.word, "area"); }
};

// The visitor behind diagnostic_text(): the variant's name with its fields as carried, and wrapped
// errors in their own diagnostic form. This is where the causes that FaceBuildMessage leaves out
// can be read.
struct FaceBuildDiagnostic {
    std::string operator()(const F::InvalidPolygon& e) const {
        return "InvalidPolygon { point_count: " + std::to_string(e.point_count) + " }";
    }
    std::string operator()(const F::OpenProfile& e) const { return "OpenProfile { dart: " + e.dart.describe() + " }"; }
    std::string operator()(const F::NonPlanarProfile& e) const {
        return "NonPlanarProfile(" + e.error.diagnostic_text() + ")";
    }
    std::string operator()(const F::ProfileCreationFailed& e) const {
        return "ProfileCreationFailed(" + e.error.diagnostic_text() + ")";
    }
    std::string operator()(const F::EdgeCreationFailed& e) const {
        return "EdgeCreationFailed(" + e.error.diagnostic_text() + ")";
    }
    std::string operator()(const F::InvalidAnnulusRadii& e) const {
        return "InvalidAnnulusRadii { outer: " + text::debug(e.outer) + ", inner: " + text::debug(e.inner) + " }";
    }
    std::string operator()(const F::ModelEditFailed& e) const {
        return "ModelEditFailed(" + e.failure.diagnostic_text() + ")";
    }
    std::string operator()(const F::InvalidAnnulusRadius& e) const {
        return "InvalidAnnulusRadius { which: " + text::quoted(e.which) + ", radius: " + text::debug(e.radius) + " }";
    }
    std::string operator()(const F::HoleOutsideOuter& e) const {
        return "HoleOutsideOuter { hole: " + std::to_string(e.hole) + " }";
    }
    std::string operator()(const F::OverlappingHoles& e) const {
        return "OverlappingHoles { first: " + std::to_string(e.first) + ", second: " + std::to_string(e.second) + " }";
    }
    std::string operator()(const F::CoincidentPoints& e) const {
        return "CoincidentPoints { start: " + debug_text(e.start) + ", end: " + debug_text(e.end) + " }";
    }
    std::string operator()(const F::NonFinitePoint& e) const {
        return "NonFinitePoint { point: " + debug_text(e.point) + " }";
    }
    // The ring stays a raw number here: ring 1 is the one the plain message calls "hole 0".
    std::string operator()(const F::CrossingEdges& e) const {
        return "CrossingEdges { ring: " + std::to_string(e.ring) + ", first: " + std::to_string(e.first) +
               ", second: " + std::to_string(e.second) + " }";
    }
    std::string operator()(const F::NoEnclosedArea& e) const {
        return "NoEnclosedArea { ring: " + std::to_string(e.ring) + " }";
    }
    std::string operator()(const F::NonFiniteLength& e) const {
        return "NonFiniteLength { start: " + debug_text(e.start) + ", end: " + debug_text(e.end) + " }";
    }
    // The measure is flattened into the variant's own fields: size holds just its name, with its
    // value and distance beside it.
    std::string operator()(const F::Uncarried& e) const {
        return "Uncarried { word: " + text::quoted(e.word) + ", size: " + text::quoted(e.size.name) +
               ", value: " + text::debug(e.size.value) + ", distance: " + text::debug(e.size.distance) + " }";
    }
};

}  // namespace

std::string FaceBuildError::to_string() const { return std::visit(FaceBuildMessage{}, value); }
std::string FaceBuildError::diagnostic_text() const { return std::visit(FaceBuildDiagnostic{}, value); }

}  // namespace tolm
