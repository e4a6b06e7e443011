// BlendError, the one error family of fillets and chamfers: every stage of a
// blend (network, edge sections, vertex treatments, faces, surgery, checks)
// refuses with one of its variants. The texts are in errors.cpp.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "tolm/base/variant_value.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/model/errors.h"
#include "tolm/model/keys.h"

namespace tolm {

// The type passes itself to its base as a template argument. It is still incomplete when the base
// is instantiated, so the base can reach the members below only inside function bodies, not in its
// own class-level declarations. The nested types are plain payloads, and their defaulted
// comparisons are what let whole errors be compared.
struct BlendError : VariantQueries<BlendError> {
    struct FilletRadiusInvalid {
        double amount;
        // Compares the doubles with ==, so an error that carries NaN is not equal even to its own
        // copy, while 0.0 and -0.0 are equal.
        friend bool operator==(const FilletRadiusInvalid&, const FilletRadiusInvalid&) = default;
    };
    struct ChamferDistanceInvalid {
        double amount;
        friend bool operator==(const ChamferDistanceInvalid&, const ChamferDistanceInvalid&) = default;
    };
    // Without a payload, two values of this type are equal in every case.
    struct NothingToBlend {
        friend bool operator==(const NothingToBlend&, const NothingToBlend&) = default;
    };
    struct MissingVertex {
        VertexKey vertex;
        friend bool operator==(const MissingVertex&, const MissingVertex&) = default;
    };
    struct MissingEdge {
        EdgeKey edge;
        friend bool operator==(const MissingEdge&, const MissingEdge&) = default;
    };
    struct MissingProfile {
        ProfileKey profile;
        friend bool operator==(const MissingProfile&, const MissingProfile&) = default;
    };
    struct MissingFace {
        FaceKey face;
        friend bool operator==(const MissingFace&, const MissingFace&) = default;
    };
    struct VertexBoundsSolid {
        VertexKey vertex;
        friend bool operator==(const VertexBoundsSolid&, const VertexBoundsSolid&) = default;
    };
    struct EdgeBoundsNoSolid {
        EdgeKey edge;
        friend bool operator==(const EdgeBoundsNoSolid&, const EdgeBoundsNoSolid&) = default;
    };
    struct EdgeFaceCount {
        EdgeKey edge;
        // Printed as a plain count in the message, and part of equality: the same edge with 1 face
        // and with 3 faces gives two different errors.
        std::uint64_t faces;
        friend bool operator==(const EdgeFaceCount&, const EdgeFaceCount&) = default;
    };
    struct VertexEndsOpenProfile {
        VertexKey vertex;
        friend bool operator==(const VertexEndsOpenProfile&, const VertexEndsOpenProfile&) = default;
    };
    struct VertexNotCorner {
        VertexKey vertex;
        friend bool operator==(const VertexNotCorner&, const VertexNotCorner&) = default;
    };
    struct EdgeNotCrease {
        EdgeKey edge;
        friend bool operator==(const EdgeNotCrease&, const EdgeNotCrease&) = default;
    };
    struct VertexNotOneCorner {
        VertexKey vertex;
        friend bool operator==(const VertexNotOneCorner&, const VertexNotOneCorner&) = default;
    };
    struct CornerCutEndsSelectedEdge {
        VertexKey vertex;
        friend bool operator==(const CornerCutEndsSelectedEdge&, const CornerCutEndsSelectedEdge&) = default;
    };
    struct CornerUnsupported {
        VertexKey vertex;
        // An owned copy of the text, so the error does not depend on the lifetime of the string it
        // was built from. Equality compares the wording too, so rewording a reason makes a
        // comparison against the old text fail.
        std::string reason;
        friend bool operator==(const CornerUnsupported&, const CornerUnsupported&) = default;
    };
    struct EdgeUnsupported {
        EdgeKey edge;
        std::string reason;
        friend bool operator==(const EdgeUnsupported&, const EdgeUnsupported&) = default;
    };
    struct VertexUnsupported {
        VertexKey vertex;
        std::string reason;
        friend bool operator==(const VertexUnsupported&, const VertexUnsupported&) = default;
    };
    struct NoFitAtVertex {
        VertexKey vertex;
        std::string reason;
        friend bool operator==(const NoFitAtVertex&, const NoFitAtVertex&) = default;
    };
    struct NoFitAlongEdge {
        EdgeKey edge;
        std::string reason;
        friend bool operator==(const NoFitAlongEdge&, const NoFitAlongEdge&) = default;
    };
    struct FaceBoundariesCross {
        FaceKey face;
        friend bool operator==(const FaceBoundariesCross&, const FaceBoundariesCross&) = default;
    };
    // The validation error is carried for diagnosis, not printed.
    struct BlendedSolidInvalid {
        // Comes first in the aggregate, so a braced initializer must give the validation error
        // before the solid key.
        SolidValidationError error;
        SolidKey solid;
        friend bool operator==(const BlendedSolidInvalid&, const BlendedSolidInvalid&) = default;
    };
    struct PcurveNotWritten {
        friend bool operator==(const PcurveNotWritten&, const PcurveNotWritten&) = default;
    };
    struct PcurveStrays {
        double deviation;
        friend bool operator==(const PcurveStrays&, const PcurveStrays&) = default;
    };
    struct InconsistentSurgery {
        // The message adds no key to this reason, so the text has to say by itself what went
        // wrong.
        std::string reason;
        friend bool operator==(const InconsistentSurgery&, const InconsistentSurgery&) = default;
    };
    struct ModelEditFailed {
        // Takes part in equality although the message omits it, so two errors with the same text
        // can still compare unequal.
        ModelEditFailure failure;
        friend bool operator==(const ModelEditFailed&, const ModelEditFailed&) = default;
    };

    // The order is the variant's tag.
    using Variant =
        std::variant<FilletRadiusInvalid, ChamferDistanceInvalid, NothingToBlend, MissingVertex, MissingEdge,
                     MissingProfile, MissingFace, VertexBoundsSolid, EdgeBoundsNoSolid, EdgeFaceCount,
                     VertexEndsOpenProfile, VertexNotCorner, EdgeNotCrease, VertexNotOneCorner,
                     CornerCutEndsSelectedEdge, CornerUnsupported, EdgeUnsupported, VertexUnsupported, NoFitAtVertex,
                     NoFitAlongEdge, FaceBoundariesCross, BlendedSolidInvalid, PcurveNotWritten, PcurveStrays,
                     InconsistentSurgery, ModelEditFailed>;

    // The constructor below is the only one declared and it needs an argument. There is therefore
    // no default-constructed BlendError, no "no error" state; success is expressed by BlendResult.
    Variant value;

    // Not explicit, so an alternative converts to BlendError without naming it. The constraint
    // admits whatever the variant can be built from, a whole Variant included, and turns other
    // types away at overload resolution instead of inside the body. Taking the value by copy and
    // moving it spares a temporary's reason string a second copy.
    template <typename V>
        requires std::constructible_from<Variant, V>
    BlendError(V v) : value(std::move(v)) {}

    // Compares the base and then the variant, which is equal only when both sides hold the same
    // alternative with equal payloads. EdgeUnsupported and NoFitAlongEdge with the same edge and
    // reason are therefore different errors.
    friend bool operator==(const BlendError&, const BlendError&) = default;

    // "edge EdgeKey(7v1) bounds 3 faces; a solid blend needs exactly two"
    std::string message() const;
};

// A stage returns its value directly, but an error has to be wrapped in std::unexpected, as the
// helpers below do.
template <typename T>
using BlendResult = std::expected<T, BlendError>;

// The refusals most stages build, as unexpected values.
inline std::unexpected<BlendError> edge_unsupported(EdgeKey edge, const char* reason) {
    // The characters are copied into the payload's std::string, so the reason must be a non-null,
    // terminated string, but it need not outlive the call.
    return std::unexpected(BlendError(BlendError::EdgeUnsupported{edge, reason}));
}
// The result does not name a value type, because std::unexpected converts to a BlendResult of
// whichever type the calling stage returns. The vertex registration returns it as
// BlendResult<std::size_t>, for instance.
inline std::unexpected<BlendError> vertex_unsupported(VertexKey vertex, const char* reason) {
    return std::unexpected(BlendError(BlendError::VertexUnsupported{vertex, reason}));
}
inline std::unexpected<BlendError> no_fit_at_vertex(VertexKey vertex, const char* reason) {
    return std::unexpected(BlendError(BlendError::NoFitAtVertex{vertex, reason}));
}
inline std::unexpected<BlendError> no_fit_along_edge(EdgeKey edge, const char* reason) {
    return std::unexpected(BlendError(BlendError::NoFitAlongEdge{edge, reason}));
}
// Takes no key, unlike the helpers above, because the alternative holds nothing but the reason.
inline std::unexpected<BlendError> inconsistent_surgery(const char* reason) {
    return std::unexpected(BlendError(BlendError::InconsistentSurgery{reason}));
}

}  // namespace tolm
