// The sphere and the torus: solids of one face on a closed surface, built on
// scaffold cells (builders/scaffold/) in a fresh model inside one edit
// transaction, committed to revision 1 (BuiltSolid, beside the extruded
// primitives in builders/extrude/extrude.h).
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/scaffold/scaffold.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/model/model.h"

namespace tolm {

struct SphereBuildError {
    struct InvalidRadius {
        double radius;
    };
    // The frame's origin is not finite.
    struct NonFinitePoint {
        Point point;
    };
    struct CellFailed {
        ScaffoldError error;
    };
    struct CommitFailed {
        EditError error;
    };

    std::variant<InvalidRadius, NonFinitePoint, CellFailed, CommitFailed> value;

    std::string to_string() const;
};

struct TorusBuildError {
    struct InvalidRadii {
        double major;
        double minor;
    };
    struct NonFinitePoint {
        Point point;
    };
    struct CellFailed {
        ScaffoldError error;
    };
    struct CommitFailed {
        EditError error;
    };

    std::variant<InvalidRadii, NonFinitePoint, CellFailed, CommitFailed> value;

    std::string to_string() const;
};

// A sphere of the radius about the frame's origin, its poles on the frame's z
// axis. The radius must be positive and finite.
std::expected<BuiltSolid, SphereBuildError> sphere_in_new_model(const Frame& frame, double radius);
// A torus about the frame's z axis: 0 < minor < major < inf.
std::expected<BuiltSolid, TorusBuildError> torus_in_new_model(const Frame& frame, double major, double minor);

}  // namespace tolm
