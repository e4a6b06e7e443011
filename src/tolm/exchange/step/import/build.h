// Building a planned solid in a model: two darts per edge use, linked into
// loops, the uses of one EDGE_CURVE sewn to each other, one vertex and one
// edge record per instance name, profiles, faces with their computed pcurves
// and the cut edges to their holes, one sheet per shell, the solid; then the
// seam healing and the joining of the shells. Sewing goes by instance names
// alone, never by geometry. The caller owns the transaction.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "tolm/builders/scaffold/scaffold.h"
#include "tolm/exchange/step/import/plan.h"
#include "tolm/healing/healing.h"
#include "tolm/model/errors.h"
#include "tolm/model/keys.h"

namespace tolm {

class Model;

struct PlannedSolidError {
    struct Heal {
        HealError error;
    };
    // Linking, sewing, cutting, or scaffolding a boundaryless face.
    struct Sew {
        std::variant<EditError, ScaffoldError::SurfaceNotClosed, ScaffoldError::SurfaceNotPeriodic> error;
    };
    struct Join {
        EditError error;
    };

    std::variant<Heal, Sew, Join> value;

    template <typename K>
    bool is() const {
        return std::holds_alternative<K>(value);
    }
    // The text a "could not be sewn" error carries.
    std::string to_string() const;
};

// Builds the plan inside the model's open transaction and returns the solid.
// The plan holds at least one shell, every shell at least one face, and a
// shell with a boundaryless face holds nothing else.
std::expected<SolidKey, PlannedSolidError> build_planned_solids(Model& model, const PlannedSolid& plan);

}  // namespace tolm
