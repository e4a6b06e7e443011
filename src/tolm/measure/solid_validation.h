// The checks booleans and blends run on a solid before relying on it: the map
// is valid and every shell is a closed registered sheet (topology), and, for
// the full check, the faces of every shell meet their neighbours with opposite
// senses and the shell encloses a volume of the sign its side needs. The
// signed volume is measured by mass.h.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <variant>

#include "tolm/base/variant_value.h"
#include "tolm/measure/records.h"
#include "tolm/model/keys.h"
#include "tolm/topology/gmap.h"
#include "tolm/topology/validation.h"

namespace tolm {

class Model;

struct SolidValidationError : VariantQueries<SolidValidationError> {
    struct InvalidMap {
        GMapError error;
        friend bool operator==(const InvalidMap&, const InvalidMap&) = default;
    };
    struct MissingSolid {
        SolidKey solid;
        friend bool operator==(const MissingSolid&, const MissingSolid&) = default;
    };
    // A shell dart beyond the map.
    struct MissingShellDart {
        SolidKey solid;
        Dart dart;
        friend bool operator==(const MissingShellDart&, const MissingShellDart&) = default;
    };
    struct ShellNotClosed {
        SolidKey solid;
        Dart dart;
        friend bool operator==(const ShellNotClosed&, const ShellNotClosed&) = default;
    };
    struct EmptyShell {
        SolidKey solid;
        Dart dart;
        friend bool operator==(const EmptyShell&, const EmptyShell&) = default;
    };
    // The shell's volume could not be measured: `face` is the face the error
    // names, else the shell's first face.
    struct ShellNotMeasurable {
        SolidKey solid;
        FaceKey face;
        Dart dart;
        friend bool operator==(const ShellNotMeasurable&, const ShellNotMeasurable&) = default;
    };
    // `face` meets a neighbour with the same sense (or none) across one of its
    // edges, or, for a volume of the wrong sign, the shell's first face.
    struct MisorientedShell {
        SolidKey solid;
        FaceKey face;
        Dart dart;
        friend bool operator==(const MisorientedShell&, const MisorientedShell&) = default;
    };

    // The order is the variant's tag; `dart` is always the shell dart.
    using Variant = std::variant<InvalidMap, MissingSolid, MissingShellDart, ShellNotClosed, EmptyShell,
                                 ShellNotMeasurable, MisorientedShell>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    SolidValidationError(V v) : value(std::move(v)) {}

    friend bool operator==(const SolidValidationError&, const SolidValidationError&) = default;

    // MisorientedShell { solid: SolidKey(1v1), face: FaceKey(3v1), dart: Dart(0) }
    std::string diagnostic_text() const;
};

using SolidValidation = std::expected<void, SolidValidationError>;

// The map, the solid's key, and every shell dart: in the map, a registered
// sheet, closed.
SolidValidation validate_solid_topology(const Model& model, SolidKey solid);
// The same, each shell then checked by validate_shell (the outer one as an
// outer shell, the others as inner shells).
SolidValidation validate_solid(const Model& model, SolidKey solid);
// validate_solid_topology then validate_solid, for a caller that has
// validated the map itself: the same checks and the same first error, the map
// left out. `known_volumes` may give the signed volumes of the first shells
// (outer first) as shell_signed_volume measured them on the unchanged model;
// those are checked without being measured again.
SolidValidation validate_solid_in_valid_map(const Model& model, SolidKey solid,
                                            std::span<const double> known_volumes = {});
// The shell's faces meet every neighbour with the opposite sense, and its
// signed volume is finite and positive (negative when `inner`).
SolidValidation validate_shell(const Model& model, SolidKey solid, Dart shell_dart, bool inner);
// The signed volume the shell's faces enclose as measured_shell_faces gives
// them.
MeasureResult<double> shell_signed_volume(const Model& model, Dart shell_dart);

}  // namespace tolm
