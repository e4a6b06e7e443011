// The texts of SweepError. The frames (frames.cpp), walls (walls.cpp), sewing
// (sewing.cpp) and driver (sweep.cpp) report its variants.
#include <string>

#include "tolm/builders/sweep/sweep.h"
#include "tolm/text/number.h"

namespace tolm {
namespace {

using X = SweepError;

// One overload per alternative of the error's variant, with no generic fallback: std::visit must
// be able to call the visitor with each alternative, so a new one added without its sentence here
// stops the build instead of printing something vague.
struct SweepMessage {
    std::string operator()(const X::EmptySpine&) const { return "a sweep needs at least one spine segment"; }
    // The junction number is printed as stored, with no offset: 2 reads "at junction 2", so
    // whoever reports the gap settles where counting starts.
    std::string operator()(const X::SpineGap& e) const {
        return "spine segments do not meet at junction " + std::to_string(e.junction);
    }
    std::string operator()(const X::SectionNotNormalToSpine&) const {
        return "the section normal is not parallel to the spine's first tangent";
    }
    std::string operator()(const X::SectionAlongSpine&) const {
        return "the section lies along the spine and sweeps no volume";
    }
    // The fraction is printed as a bare number, not scaled to a percentage.
    std::string operator()(const X::SpineMeetsAxis& e) const {
        return "the spine meets the sweep axis at fraction " + text::plain(e.fraction);
    }
    std::string operator()(const X::SpineWithoutDirection& e) const {
        return "the spine has no direction at fraction " + text::plain(e.fraction);
    }
    std::string operator()(const X::StraightFrenetSpine& e) const {
        return "a Frenet sweep needs curvature, and the spine is straight at fraction " + text::plain(e.fraction);
    }
    // Both fractions appear in stored order; nothing here sorts them, so the reporter must set
    // `from` to the end that should be read first.
    std::string operator()(const X::SpineReverses& e) const {
        return "the spine reverses direction between fractions " + text::plain(e.from) + " and " +
               text::plain(e.to);
    }
    std::string operator()(const X::ClosedSpine&) const {
        return "the spine closes, and a sweep round a closed spine has no ends to cap";
    }
    // The angle comes before the junction in this sentence.
    std::string operator()(const X::SpineTurn& e) const {
        // No conversion happens here, so the angle must already be in radians: a quarter turn
        // stored as 90 would read "turns 90 radians".
        return "the spine turns " + text::plain(e.angle) + " radians at junction " + std::to_string(e.junction);
    }
    // The edge is named through its key alone, without consulting a model, so the sentence can
    // still be built after the caller has rolled its transaction back.
    std::string operator()(const X::EdgeWithoutNurbsForm& e) const {
        return "edge " + e.edge.describe() + " has no NURBS form to sweep";
    }
    std::string operator()(const X::EdgeAlongSweep& e) const {
        return "edge " + e.edge.describe() + " runs along the sweep and sweeps no area";
    }
    std::string operator()(const X::EdgeCrossesAxis& e) const {
        return "edge " + e.edge.describe() + " crosses or returns to the axis it is turned about";
    }
    std::string operator()(const X::EdgeInsideTurn& e) const {
        return "edge " + e.edge.describe() + " lies inside the turn, so the rounded transition would self-intersect";
    }
    std::string operator()(const X::WallSkinningFailed& e) const {
        return "skinning the swept wall of edge " + e.edge.describe() + " failed";
    }
    std::string operator()(const X::WallBoundaryUnreadable& e) const {
        return "reading the boundary of the swept wall of edge " + e.edge.describe() + " failed";
    }
    std::string operator()(const X::MissingProfile& e) const { return "no profile " + e.profile.describe(); }
    std::string operator()(const X::MissingFace& e) const { return "no face " + e.face.describe(); }
    // Edge-pair sewing looks up the first dart's side before the second's, so when neither has an
    // edge the first is the one it refuses.
    std::string operator()(const X::DartWithoutEdge& e) const {
        return "dart " + e.dart.describe() + " carries no edge";
    }
    std::string operator()(const X::SectionWithoutOuterLoop&) const {
        return "a face with no outer loop names no section";
    }
    // Order matters to the reader: in edge-pair sewing the edge of `first` is the one that would
    // have survived the merge.
    std::string operator()(const X::SewFailed& e) const {
        return "darts " + e.first.describe() + " and " + e.second.describe() + " are not sewable in dimension " +
               std::to_string(e.dimension);
    }
    // The argument is left unread, so every failed edit gives this same sentence.
    std::string operator()(const X::ModelEditFailed&) const { return "building the swept topology failed"; }
};

}  // namespace

// The visitor holds no state, so a temporary is enough, and the text is built afresh on each call.
std::string SweepError::to_string() const { return std::visit(SweepMessage{}, value); }

}  // namespace tolm
