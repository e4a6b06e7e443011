// The texts of BlendError. Amounts print in the plain number form (shortest
// round-trip digits, never an exponent); keys in their printed form.
#include "tolm/builders/blend/errors.h"

#include "tolm/text/number.h"

namespace tolm {
namespace {

using B = BlendError;

// One overload per alternative and no generic fallback, so std::visit stops compiling when
// BlendError::Variant gains an alternative that has no text here. Each overload returns
// std::string, because std::visit needs one common result type.
struct BlendMessage {
    // The amount is the rejected value as the error carries it. An amount of -2.5 ends the text
    // with "got -2.5".
    std::string operator()(const B::FilletRadiusInvalid& e) const {
        return "fillet radius must be positive and finite, got " + text::plain(e.amount);
    }
    std::string operator()(const B::ChamferDistanceInvalid& e) const {
        return "chamfer distance must be positive and finite, got " + text::plain(e.amount);
    }
    std::string operator()(const B::NothingToBlend&) const { return "the blend target selects nothing to blend"; }
    std::string operator()(const B::MissingVertex& e) const {
        return "vertex " + e.vertex.describe() + " does not exist";
    }
    std::string operator()(const B::MissingEdge& e) const { return "edge " + e.edge.describe() + " does not exist"; }
    std::string operator()(const B::MissingProfile& e) const {
        return "profile " + e.profile.describe() + " does not exist";
    }
    std::string operator()(const B::MissingFace& e) const { return "face " + e.face.describe() + " does not exist"; }
    // This text and the next are a pair: each sends the caller to the other kind of target, from a
    // vertex to its edges and from an edge to its corners.
    std::string operator()(const B::VertexBoundsSolid& e) const {
        return "vertex " + e.vertex.describe() + " bounds a solid; fillet its edges instead";
    }
    std::string operator()(const B::EdgeBoundsNoSolid& e) const {
        return "edge " + e.edge.describe() + " bounds no solid; blend the corners at its ends instead";
    }
    // The count is an integer, so std::to_string prints it instead of text::plain.
    std::string operator()(const B::EdgeFaceCount& e) const {
        return "edge " + e.edge.describe() + " bounds " + std::to_string(e.faces) +
               " faces; a solid blend needs exactly two";
    }
    std::string operator()(const B::VertexEndsOpenProfile& e) const {
        return "vertex " + e.vertex.describe() + " ends an open profile and is not a corner";
    }
    std::string operator()(const B::VertexNotCorner& e) const {
        return "vertex " + e.vertex.describe() + " is not a corner: its two edges continue each other";
    }
    std::string operator()(const B::EdgeNotCrease& e) const {
        return "edge " + e.edge.describe() + " is not a crease: its two faces continue each other";
    }
    std::string operator()(const B::VertexNotOneCorner& e) const {
        return "vertex " + e.vertex.describe() + " does not name one corner of one wire or free face";
    }
    std::string operator()(const B::CornerCutEndsSelectedEdge& e) const {
        return "vertex " + e.vertex.describe() + " is a corner-cut target and also ends a selected edge";
    }
    // The reason is appended unchanged after the colon, here and in the other texts that carry
    // one. It should therefore read as a lower-case clause without a full stop, in which "it"
    // means the key just named.
    std::string operator()(const B::CornerUnsupported& e) const {
        return "the corner at vertex " + e.vertex.describe() + " is not supported: " + e.reason;
    }
    // With the reason "its faces bound no solid" the text ends "is not supported: its faces bound
    // no solid".
    std::string operator()(const B::EdgeUnsupported& e) const {
        return "edge " + e.edge.describe() + " is not supported: " + e.reason;
    }
    std::string operator()(const B::VertexUnsupported& e) const {
        return "vertex " + e.vertex.describe() + " is not supported: " + e.reason;
    }
    std::string operator()(const B::NoFitAtVertex& e) const {
        return "the blend does not fit at vertex " + e.vertex.describe() + ": " + e.reason;
    }
    std::string operator()(const B::NoFitAlongEdge& e) const {
        return "the blend does not fit along edge " + e.edge.describe() + ": " + e.reason;
    }
    std::string operator()(const B::FaceBoundariesCross& e) const {
        return "the blend leaves face " + e.face.describe() + " with crossing or inverted boundaries";
    }
    // Only the solid's key is printed, so two different validation failures of one solid give the
    // same text. Code that must tell them apart has to read the error field.
    std::string operator()(const B::BlendedSolidInvalid& e) const {
        return "the blended solid " + e.solid.describe() + " is not a valid closed shell";
    }
    std::string operator()(const B::PcurveNotWritten&) const { return "a blend pcurve could not be written"; }
    // A deviation of 0.00002 prints with those digits, not as 2e-05.
    std::string operator()(const B::PcurveStrays& e) const {
        return "a blend pcurve strays " + text::plain(e.deviation) + " from its curve";
    }
    std::string operator()(const B::InconsistentSurgery& e) const {
        return "the blend planned an inconsistent surgery: " + e.reason;
    }
    // The failure field is left out of the text, so a caller that needs the cause must take it
    // from the variant.
    std::string operator()(const B::ModelEditFailed&) const { return "blend model edit failed"; }
};

}  // namespace

// The text is chosen by the type held, not by its index, so reordering the variant leaves every
// message unchanged.
std::string BlendError::message() const { return std::visit(BlendMessage{}, value); }

}  // namespace tolm
