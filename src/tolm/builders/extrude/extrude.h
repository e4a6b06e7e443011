// Extrusion: a face swept along a displacement into a closed solid (face.cpp,
// walls.cpp), a profile swept into an uncapped sheet (profile.cpp), their
// shared error family ExtrudeError (errors.cpp), and the transaction-wrapped
// operations the Python functions call: the extrusion of a face on a model
// the caller owns and the block and cylinder primitives on fresh models
// (primitives.cpp).
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/builders/edges/operations.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/carried_size.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/errors.h"
#include "tolm/model/keys.h"
#include "tolm/model/model.h"
#include "tolm/topology/gmap.h"

namespace tolm {

struct ExtrudeError : VariantQueries<ExtrudeError> {
    struct EmptyProfile {
        friend bool operator==(const EmptyProfile&, const EmptyProfile&) = default;
    };
    struct MissingVertexPoint {
        Dart dart;
        friend bool operator==(const MissingVertexPoint&, const MissingVertexPoint&) = default;
    };
    struct MissingEdgeCurve {
        Dart dart;
        friend bool operator==(const MissingEdgeCurve&, const MissingEdgeCurve&) = default;
    };
    struct ZeroDirection {
        friend bool operator==(const ZeroDirection&, const ZeroDirection&) = default;
    };
    struct ZeroLengthEdge {
        Dart dart;
        friend bool operator==(const ZeroLengthEdge&, const ZeroLengthEdge&) = default;
    };
    // The wall swept from the dart would be flat: an edge along the
    // displacement, or a face swept along its own plane.
    struct DegenerateSweep {
        Dart dart;
        friend bool operator==(const DegenerateSweep&, const DegenerateSweep&) = default;
    };
    struct SewFailed {
        Dart first;
        Dart second;
        std::uint8_t dim;
        friend bool operator==(const SewFailed&, const SewFailed&) = default;
    };
    struct MissingFace {
        FaceKey face;
        friend bool operator==(const MissingFace&, const MissingFace&) = default;
    };
    struct SeamCornerUnavailable {
        EdgeKey edge;
        EdgeSplitError source;
        friend bool operator==(const SeamCornerUnavailable&, const SeamCornerUnavailable&) = default;
    };
    struct WallWithoutStartVertex {
        Dart dart;
        friend bool operator==(const WallWithoutStartVertex&, const WallWithoutStartVertex&) = default;
    };
    struct ModelEditFailed {
        ModelEditFailure failure;
        friend bool operator==(const ModelEditFailed&, const ModelEditFailed&) = default;
    };
    // A face bounded by no Outer loop (a sphere, a torus, a cylinder's
    // lateral) has no cap outline to sweep.
    struct NoOuterLoop {
        FaceKey face;
        friend bool operator==(const NoOuterLoop&, const NoOuterLoop&) = default;
    };
    // A point of the raised copy beyond the finite numbers, as raised: a far
    // point moved farther, or a displacement that is not finite.
    struct NonFinitePoint {
        Point point;
        friend bool operator==(const NonFinitePoint&, const NonFinitePoint&) = default;
    };
    // A rising edge from a point to its raised copy, both finite, longer than
    // a double holds.
    struct NonFiniteLength {
        Point start, end;
        friend bool operator==(const NonFiniteLength&, const NonFiniteLength&) = default;
    };
    // The raised copy lies where the doubles are too coarse for one of its
    // sizes (a unit square raised by (0, 6e199, 8e199) loses its width);
    // `place` is the raised point, as uncarried_size_text prints it.
    struct UncarriedSize {
        Point place;
        double size;
        friend bool operator==(const UncarriedSize&, const UncarriedSize&) = default;
    };
    // The face is `size` across (its box's diagonal) and is swept `rise`
    // far: its area, or the solid's volume, would pass the largest double
    // (a disc of radius 1e155 has no area in doubles), and neither the
    // solid's measures nor its orientation check could be read.
    struct UncarriedVolume {
        double size;
        double rise;
        friend bool operator==(const UncarriedVolume&, const UncarriedVolume&) = default;
    };

    // The order is the variant's tag.
    using Variant = std::variant<EmptyProfile, MissingVertexPoint, MissingEdgeCurve, ZeroDirection, ZeroLengthEdge,
                                 DegenerateSweep, SewFailed, MissingFace, SeamCornerUnavailable,
                                 WallWithoutStartVertex, ModelEditFailed, NoOuterLoop, NonFinitePoint,
                                 NonFiniteLength, UncarriedSize, UncarriedVolume>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    ExtrudeError(V v) : value(std::move(v)) {}

    friend bool operator==(const ExtrudeError&, const ExtrudeError&) = default;

    // "sweep at dart Dart(4) is degenerate"
    std::string to_string() const;
    // DegenerateSweep { dart: Dart(4) }
    std::string diagnostic_text() const;
};

template <typename T>
using ExtrudeResult = std::expected<T, ExtrudeError>;

// A failed edit or commit as ModelEditFailed.
ExtrudeError extrude_error_from_edit_error(EditError error);

// --- Face into solid (face.cpp, walls.cpp). ---

// One lateral face. For a wall that wraps round a lone closed edge,
// `first_edge` is the bottom edge again and `second_edge` the top one.
struct ExtrusionWall {
    EdgeKey source_edge;
    FaceKey face;
    EdgeKey first_edge;   // the rising edge shared with the loop's previous lateral
    EdgeKey second_edge;  // the lateral's own rising edge

    friend bool operator==(const ExtrusionWall&, const ExtrusionWall&) = default;
};

struct FaceExtrusion {
    std::vector<ExtrusionWall> walls;  // loop after loop, in building order
    SolidKey solid;
    FaceKey bottom;
    FaceKey top;
};

// The lateral's surface and the (u, v) of its corners P0, P1, P1 + d, P0 + d,
// P0 and P1 being the start and end of the bottom dart's trimmed curve.
struct WallGeometry {
    Surface surface;
    Point end_point;
    Point2 corners[4];
};

// The eight darts of a general lateral and its face.
struct LateralWall {
    FaceKey face = FaceKey::null();
    Dart darts[8];
    Point end_point;
    Point raised_end_point;
};

// How the top cap is copied: straight in where the face is all its model
// holds, else through an isolated copy of the face; or always through the
// isolated copy. Both give the same model and events (tests compare them).
enum class CapCopy : std::uint8_t { Direct, ThroughIsolation };

// Sweeps the registered face f along d inside the caller's open transaction
// and closes the sweep into a solid whose faces all face out. On an error the
// partial edits stay for the caller's rollback.
ExtrudeResult<FaceExtrusion> extrude_face_into_solid(Model& model, FaceKey face, Vector d,
                                                     CapCopy cap_copy = CapCopy::Direct);

// Gives every closed edge of the face that has no vertex (circles and
// ellipses excepted: their walls wrap) a vertex at the start of its curve.
ExtrudeResult<void> split_vertexless_closed_edges(Model& model, FaceKey face);

// The darts of the face's loop through `dart`, in walking order from it.
std::vector<Dart> cap_loop_darts(const Model& model, FaceKey face, Dart dart);

ExtrudeResult<WallGeometry> lateral_wall_geometry(const Model& model, Dart bottom, Vector d);

// The lateral of the bottom dart as a fresh ring of eight darts with its loop
// profile and face; `turned_over` registers the face seen from its other side.
ExtrudeResult<LateralWall> build_lateral_wall(Model& model, Dart bottom, Vector d, bool turned_over = false);

// The rising edge of the lateral, starting from the vertex at its D2.
ExtrudeResult<EdgeKey> add_wall_side_edge(Model& model, const LateralWall& lateral);

// Model::sew, or SewFailed naming the darts and the dimension.
ExtrudeResult<void> sew_or_extrude_error(Model& model, Dim dim, Dart a, Dart b);

// --- Profile into sheet (profile.cpp). ---

struct ExtrudedSheet {
    Model model;
    SheetKey sheet;
};

// Copies the profile alone into a fresh model and sweeps each of its edges
// along d into one lateral face, the faces sewn into one sheet, in that
// model's own transaction. The source model is only read.
ExtrudeResult<ExtrudedSheet> extrude_profile_into_sheet(const Model& source, ProfileKey profile, Vector d);

// Sews the face of a to the face of b along their shared side and merges the
// duplicate edge and vertex records into those of a.
ExtrudeResult<void> extrude_sew_edge_pair(Model& model, Dart a, Dart b);

// --- Transactions (primitives.cpp). ---

struct CommittedExtrusion {
    std::uint64_t revision;
    FaceExtrusion extrusion;
};

// The face extrusion in its own transaction on a model the caller owns:
// committed, or rolled back with the error.
ExtrudeResult<CommittedExtrusion> extrude_in_transaction(Model& model, FaceKey face, Vector d);

// The errors of the block and the cylinder. `Name` gives the word of the
// height message.
template <typename Name>
struct ExtrudedPrimitiveError : VariantQueries<ExtrudedPrimitiveError<Name>> {
    struct InvalidHeight {
        double height;
        friend bool operator==(const InvalidHeight&, const InvalidHeight&) = default;
    };
    struct FaceFailed {
        FaceBuildError error;
        friend bool operator==(const FaceFailed&, const FaceFailed&) = default;
    };
    struct ExtrudeFailed {
        ExtrudeError error;
        friend bool operator==(const ExtrudeFailed&, const ExtrudeFailed&) = default;
    };
    struct CommitFailed {
        EditError error;
        friend bool operator==(const CommitFailed&, const CommitFailed&) = default;
    };

    struct Uncarried {
        UncarriedShapeSize size;
        friend bool operator==(const Uncarried&, const Uncarried&) = default;
    };

    // The order is the variant's tag.
    using Variant = std::variant<InvalidHeight, FaceFailed, ExtrudeFailed, CommitFailed, Uncarried>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    ExtrudedPrimitiveError(V v) : value(std::move(v)) {}

    friend bool operator==(const ExtrudedPrimitiveError&, const ExtrudedPrimitiveError&) = default;

    // "block height must be positive and finite, got 0"
    std::string to_string() const;
};

struct BlockName {
    static constexpr const char* kWord = "block";
};
struct CylinderName {
    static constexpr const char* kWord = "cylinder";
};
using BlockBuildError = ExtrudedPrimitiveError<BlockName>;
using CylinderBuildError = ExtrudedPrimitiveError<CylinderName>;

struct BuiltSolid {
    Model model;
    SolidKey solid;
};

// The box with one corner at the frame's origin and the opposite one at
// origin + x·X + y·Y + z·Z, in a fresh model committed to revision 1. Sizes
// that pass their own checks must then be carried (uncarried_shape_size), as
// the cylinder's must.
std::expected<BuiltSolid, BlockBuildError> block_in_new_model(const Frame& frame, double x, double y, double z);
// The cylinder on the disc of the radius about the frame's origin in its XY
// plane, rising by height along its Z axis.
std::expected<BuiltSolid, CylinderBuildError> cylinder_in_new_model(const Frame& frame, double radius, double height);

}  // namespace tolm
