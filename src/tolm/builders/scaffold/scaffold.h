// Scaffold cells: the darts, edges and vertices that the map needs where no
// geometry asks for them: the one 2-cell of a face on a closed surface (sphere,
// torus), rings of fresh edges, and the scaffold face that joins the boundary
// shells of a solid into one volume. They carry no records; their owners take
// them over in the embedding. Callers run these inside their own transaction
// and roll it back on failure.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/errors.h"
#include "tolm/model/keys.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

// A scaffold vertex (dimension 0) or edge (dimension 1), the orbit of `dart`.
struct ScaffoldCell {
    std::uint8_t dimension = 0;
    Dart dart;

    friend bool operator==(const ScaffoldCell&, const ScaffoldCell&) = default;
};

// The cells a boundaryless face must own, and the dart its Closed boundary
// names.
struct ClosedFaceScaffold {
    std::vector<ScaffoldCell> cells;
    Dart seed;
};

// Why a closed face could not be scaffolded. No text of its own: callers
// report it in their own family's words.
struct ScaffoldError {
    struct SurfaceNotClosed {
        friend bool operator==(const SurfaceNotClosed&, const SurfaceNotClosed&) = default;
    };
    struct SurfaceNotPeriodic {
        friend bool operator==(const SurfaceNotPeriodic&, const SurfaceNotPeriodic&) = default;
    };
    struct Edit {
        EditError error;
        friend bool operator==(const Edit&, const Edit&) = default;
    };

    std::variant<SurfaceNotClosed, SurfaceNotPeriodic, Edit> value;

    template <typename K>
    bool is() const {
        return std::holds_alternative<K>(value);
    }
};

// Four darts and one seam with two poles for a surface periodic in one
// direction (sphere); eight darts, two seams and one vertex for one periodic
// in both (torus). A surface that is not closed, or closed without a period,
// is refused before any dart exists.
std::expected<ClosedFaceScaffold, ScaffoldError> scaffold_closed_face(Model& model, const Surface& surface);

// A closed ring of n >= 1 fresh edges: 2n darts, pair j the two darts of edge
// j, the second dart of each joined by alpha1 to the first of the next.
EditResult<std::vector<std::pair<Dart, Dart>>> scaffold_ring(Model& model, std::size_t n);

// Joins the solid's boundary shells (one dart of each, the outer shell's
// first) into one volume with a two-sided scaffold face, which the solid then
// owns with its bridging edges. Fewer than two shells change nothing.
EditResult<void> scaffold_join_shells(Model& model, SolidKey solid, std::span<const Dart> shells);

// Undoes scaffold_join_shells: the opened shell edges are closed again and
// the scaffold face's darts removed (the others renumbered), leaving each
// shell a volume of its own; the solid's record and ownership entries stay
// for the caller. A solid with no scaffold face changes nothing.
EditResult<void> scaffold_split_shells(Model& model, SolidKey solid);

}  // namespace tolm
