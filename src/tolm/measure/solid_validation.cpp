// The solid checks of solid_validation.h.
#include "tolm/measure/solid_validation.h"

#include <cmath>
#include <span>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/measure/mass.h"
#include "tolm/model/boundary.h"
#include "tolm/model/model.h"
#include "tolm/model/sheet.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

// Checks a solid in layers: the map, then each shell's topology, then the shell's orientation and
// signed volume. One walk over the shell darts serves the public solid checks, which differ in the
// callback they pass to it and in whether the map is validated first. The first failure ends a
// check and is returned as a SolidValidationError, while broken model bookkeeping goes to fault
// instead. Model state is only read, so volumes measured earlier can be passed back in while the
// model is unchanged.
std::string shell_fields(SolidKey solid, Dart dart) {
    return "solid: " + solid.describe() + ", dart: " + dart.describe();
}

// `with_shells` runs on every shell dart once its topology has passed, in
// order, the outer shell first.
template <typename ShellCheck>
SolidValidation check_solid_in_valid_map(const Model& model, SolidKey key, ShellCheck with_shells) {
    const SolidAttr* record = model.solids().get(key);
    if (!record) return std::unexpected(SolidValidationError::MissingSolid{key});
    // The outer shell must stay at index 0, since k > 0 is what marks a shell as inner below.
    std::vector<Dart> darts{record->outer_shell};
    for (Dart d : record->inner_shell_darts()) darts.push_back(d);
    for (std::size_t k = 0; k < darts.size(); ++k) {
        const Dart dart = darts[k];
        // Membership is tested before the sheet lookup and the closedness walk are given the dart.
        if (!model.topology().contains(dart)) return std::unexpected(SolidValidationError::MissingShellDart{key, dart});
        if (!model.dart_index().sheet(dart)) fault("solid shell must have a registered sheet");
        if (!Sheet::is_closed(model, dart)) return std::unexpected(SolidValidationError::ShellNotClosed{key, dart});
        // Runs before the next shell's topology is looked at, so with a checking callback a
        // misoriented outer shell is reported ahead of an open inner one.
        if (auto shell = with_shells(dart, k > 0); !shell) return shell;
    }
    return {};
}

template <typename ShellCheck>
SolidValidation check_solid(const Model& model, SolidKey key, ShellCheck with_shells) {
    // Comes before the solid is even looked up, so an invalid map hides a missing solid.
    if (auto valid = model.topology().validate(); !valid) {
        return std::unexpected(SolidValidationError::InvalidMap{valid.error()});
    }
    return check_solid_in_valid_map(model, key, with_shells);
}

// validate_shell, its volume taken from `known_volume` when given.
SolidValidation check_shell(const Model& model, SolidKey solid, Dart shell_dart, bool inner,
                            const double* known_volume) {
    // Repeated here because validate_shell can be called directly, without the topology walk.
    if (!model.dart_index().sheet(shell_dart)) fault("validated shell");
    const std::vector<Face> faces = measured_shell_faces(model, shell_dart);
    // Also guards faces.front() below, which needs at least one face.
    if (faces.empty()) return std::unexpected(SolidValidationError::EmptyShell{solid, shell_dart});

    const GMap& map = model.topology();
    // Kept parallel to faces, so loops[f] belongs to faces[f] and the second pass need not collect
    // the loops again.
    std::vector<std::vector<BoundaryCycle>> loops;
    loops.reserve(faces.size());
    DartSet boundary(map.dart_count());
    for (const Face& face : faces) {
        loops.push_back(face.loops());
        for (const BoundaryCycle& loop : loops.back()) {
            for (Dart d : loop.darts) {
                if (!model.edge_key_of_cell(map.cell_representative(d, Dim::One))) {
                    fault("a face's boundary dart names the edge it runs along");
                }
                // The set has to hold the darts of every face before the orientation pass starts,
                // since a neighbour may come later in the list.
                boundary.insert(d);
            }
        }
    }
    // On a closed shell of one orientation each face runs along every edge
    // against its neighbour, whose loop then holds alpha0 of the dart across.
    const Labelling& labelling = model.labelling();
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (const BoundaryCycle& loop : loops[f]) {
            for (Dart t : loop.darts) {
                const auto across = step_over_owned_cells(map, labelling, Dim::Two, t);
                // alpha0 moves to the other end of the same edge. If the neighbour's loop holds
                // the dart across itself instead, both faces run along the edge in the same
                // direction. Finding no dart across counts as misoriented too.
                if (!across || !boundary.contains(map.alpha(Dim::Zero, *across))) {
                    return std::unexpected(SolidValidationError::MisorientedShell{solid, faces[f].key, shell_dart});
                }
            }
        }
    }

    // Stands in when a failure has no face of its own: a volume error that names none, or a volume
    // of the wrong sign.
    const FaceKey first = faces.front().key;
    // The faces listed above are those shell_signed_volume would measure.
    const auto volume = known_volume != nullptr ? MeasureResult<double>(*known_volume) : signed_volume_of_faces(faces);
    if (!volume) {
        return std::unexpected(
            SolidValidationError::ShellNotMeasurable{solid, volume.error().face().value_or(first), shell_dart});
    }
    // Both comparisons are strict, so a zero volume fails on either side. A volume of −2 passes
    // for an inner shell and fails for an outer one.
    const bool right_sign = inner ? *volume < 0.0 : *volume > 0.0;
    // NaN already fails the sign test; the finite test is needed for an infinity of the right
    // sign.
    if (!std::isfinite(*volume) || !right_sign) {
        return std::unexpected(SolidValidationError::MisorientedShell{solid, first, shell_dart});
    }
    return {};
}

}  // namespace

std::string SolidValidationError::diagnostic_text() const {
    if (const auto* e = get_if<InvalidMap>()) return "InvalidMap(" + e->error.diagnostic_text() + ")";
    if (const auto* e = get_if<MissingSolid>()) return "MissingSolid { solid: " + e->solid.describe() + " }";
    if (const auto* e = get_if<MissingShellDart>()) return "MissingShellDart { " + shell_fields(e->solid, e->dart) + " }";
    if (const auto* e = get_if<ShellNotClosed>()) return "ShellNotClosed { " + shell_fields(e->solid, e->dart) + " }";
    if (const auto* e = get_if<EmptyShell>()) return "EmptyShell { " + shell_fields(e->solid, e->dart) + " }";
    // Unlike shell_fields, this text includes the closing brace, so its callers must not add one.
    const auto face_fields = [](SolidKey solid, FaceKey face, Dart dart) {
        return "solid: " + solid.describe() + ", face: " + face.describe() + ", dart: " + dart.describe() + " }";
    };
    if (const auto* e = get_if<ShellNotMeasurable>()) return "ShellNotMeasurable { " + face_fields(e->solid, e->face, e->dart);
    // Reached once the six other alternatives are ruled out; std::get would throw if a new one
    // were added without a branch above.
    const auto& e = std::get<MisorientedShell>(value);
    return "MisorientedShell { " + face_fields(e.solid, e.face, e.dart);
}

// The callback accepts every shell, which leaves the map, key, sheet and closedness checks.
SolidValidation validate_solid_topology(const Model& model, SolidKey solid) {
    return check_solid(model, solid, [](Dart, bool) -> SolidValidation { return {}; });
}

// Volumes are measured afresh for each shell, since validate_shell passes no known one.
SolidValidation validate_solid(const Model& model, SolidKey solid) {
    return check_solid(model, solid, [&](Dart dart, bool inner) { return validate_shell(model, solid, dart, inner); });
}

SolidValidation validate_shell(const Model& model, SolidKey solid, Dart shell_dart, bool inner) {
    return check_shell(model, solid, shell_dart, inner, nullptr);
}

SolidValidation validate_solid_in_valid_map(const Model& model, SolidKey solid, std::span<const double> known_volumes) {
    // Every shell's topology first, then each shell's own checks, as
    // validate_solid_topology followed by validate_solid report them.
    std::vector<Dart> shells;
    // A dart is recorded only after its shell passes, so on success shells holds them all, outer
    // first.
    if (auto topology = check_solid_in_valid_map(model, solid,
                                                 [&](Dart dart, bool) -> SolidValidation {
                                                     shells.push_back(dart);
                                                     return {};
                                                 });
        !topology)
        return topology;
    for (std::size_t k = 0; k < shells.size(); ++k) {
        // Volumes match shells by position. With one volume and three shells, the outer shell uses
        // it and the two inner ones are measured; surplus volumes are ignored. A known volume
        // skips only the measuring, not the orientation pass or the sign test.
        const double* known = k < known_volumes.size() ? &known_volumes[k] : nullptr;
        if (auto shell = check_shell(model, solid, shells[k], k > 0, known); !shell) return shell;
    }
    return {};
}

// Does no closedness or orientation check of its own; the sign is returned as measured, for
// check_shell to judge.
MeasureResult<double> shell_signed_volume(const Model& model, Dart shell_dart) {
    return signed_volume_of_faces(measured_shell_faces(model, shell_dart));
}

}  // namespace tolm
