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

    struct Uncarried {
        UncarriedShapeSize size;
    };

    std::variant<InvalidRadius, NonFinitePoint, CellFailed, CommitFailed, Uncarried> value;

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

    struct Uncarried {
        UncarriedShapeSize size;
    };
    // The minor radius is below the major one × kThinnestTube: the tube's
    // offset from its ring would keep too few digits in the points.
    struct ThinTube {
        double major;
        double minor;
    };

    std::variant<InvalidRadii, NonFinitePoint, CellFailed, CommitFailed, Uncarried, ThinTube> value;

    std::string to_string() const;
};

// A sphere of the radius about the frame's origin, its poles on the frame's z
// axis. The radius must be positive and finite; then doubles must carry it
// (uncarried_shape_size: normal, at least 2^-24 of the centre's distance from
// the origin, a volume in the normal range).
std::expected<BuiltSolid, SphereBuildError> sphere_in_new_model(const Frame& frame, double radius);
// 2^-24: a torus point is the ring's point plus the tube's offset, rounded
// to the ring's size, so the offset keeps 53 − 24 = 29 bits, and the measures
// stay within about 2^-29·major/minor ≈ 1e-9 of their exact values.
inline constexpr double kThinnestTube = 0x1p-24;

// A torus about the frame's z axis: 0 < minor < major < inf, minor at least
// major × kThinnestTube, and both radii carried as a sphere's is.
std::expected<BuiltSolid, TorusBuildError> torus_in_new_model(const Frame& frame, double major, double minor);

}  // namespace tolm
