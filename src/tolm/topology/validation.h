// GMapError: the first violation that map validation finds. GMap::validate
// (declared with the map in gmap.h) runs at commit; the model wraps a violation
// into its edit error, so users see that error's message and this one has only a
// diagnostic form.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "tolm/topology/gmap.h"
#include "tolm/base/variant_value.h"

namespace tolm {

struct GMapError : VariantQueries<GMapError> {
    // alpha `dim` maps `dart` to `linked`, which is not a dart of the map.
    struct AlphaOutOfBounds {
        std::uint8_t dim;
        Dart dart;
        Dart linked;
        friend bool operator==(const AlphaOutOfBounds&, const AlphaOutOfBounds&) = default;
    };
    // alpha `dim` maps `dart` to `linked` but `linked` to `back`, not to `dart`.
    struct AlphaNotInvolution {
        std::uint8_t dim;
        Dart dart;
        Dart linked;
        Dart back;
        friend bool operator==(const AlphaNotInvolution&, const AlphaNotInvolution&) = default;
    };
    // alpha right, alpha left, alpha right, alpha left applied to `dart` give `back`.
    struct AlphaCompositionNotInvolution {
        std::uint8_t left;
        std::uint8_t right;
        Dart dart;
        Dart back;
        friend bool operator==(const AlphaCompositionNotInvolution&, const AlphaCompositionNotInvolution&) = default;
    };

    using Variant = std::variant<AlphaOutOfBounds, AlphaNotInvolution, AlphaCompositionNotInvolution>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    GMapError(V v) : value(std::move(v)) {}

    friend bool operator==(const GMapError&, const GMapError&) = default;

    // AlphaNotInvolution { dim: 0, dart: Dart(3), linked: Dart(5), back: Dart(4) }
    std::string diagnostic_text() const;
};

}  // namespace tolm
