// Lofting ordered sections: the error family LoftError (errors.cpp), the loft
// instance of edge-pair sewing (sewing.cpp, over builders/sewing/edge_pair.h),
// the column boundaries and the section pieces (sections.cpp), the wall of one
// skinned column (walls.cpp) and the loft of faces into a capped solid
// (faces.cpp). The loft of profiles into a sheet, which builds a model of its
// own, is modeling/loft.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/builders/sewing/edge_pair.h"
#include "tolm/geometry/dim3/nurbs/curve.h"
#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/trimmed_curve.h"
#include "tolm/geometry/nurbs/error.h"
#include "tolm/model/errors.h"
#include "tolm/model/keys.h"
#include "tolm/model/views/profile_curve.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;

struct LoftError : VariantQueries<LoftError> {
    struct ClosedProfileOpenLoft {
        ProfileKey profile;
        friend bool operator==(const ClosedProfileOpenLoft&, const ClosedProfileOpenLoft&) = default;
    };
    struct SectionWithHoles {
        std::uint64_t inner_loops;
        friend bool operator==(const SectionWithHoles&, const SectionWithHoles&) = default;
    };
    struct FaceWithoutOuterLoop {
        friend bool operator==(const FaceWithoutOuterLoop&, const FaceWithoutOuterLoop&) = default;
    };
    struct TooFewSections {
        std::uint64_t count;
        friend bool operator==(const TooFewSections&, const TooFewSections&) = default;
    };
    // Positions count from 0 in the order the caller gave the sections.
    struct ProfileClosureMismatch {
        std::uint64_t profile;
        friend bool operator==(const ProfileClosureMismatch&, const ProfileClosureMismatch&) = default;
    };
    struct UnknownSection {
        std::uint64_t section;
        friend bool operator==(const UnknownSection&, const UnknownSection&) = default;
    };
    struct SectionWithoutOuterLoop {
        std::uint64_t section;
        friend bool operator==(const SectionWithoutOuterLoop&, const SectionWithoutOuterLoop&) = default;
    };
    struct SectionNotOneTraversal {
        ProfileCurveError reason;
        std::uint64_t section;
        friend bool operator==(const SectionNotOneTraversal&, const SectionNotOneTraversal&) = default;
    };
    struct ColumnSkinningFailed {
        NurbsError error;
        std::uint64_t column;
        std::uint64_t sections;
        friend bool operator==(const ColumnSkinningFailed&, const ColumnSkinningFailed&) = default;
    };
    struct CapCutFailed {
        std::uint64_t section;
        Point at;
        friend bool operator==(const CapCutFailed&, const CapCutFailed&) = default;
    };
    // end: 0 for the first section's cap, 1 for the last's.
    struct UnmatchedCapEdge {
        std::uint64_t column;
        std::uint64_t end;
        friend bool operator==(const UnmatchedCapEdge&, const UnmatchedCapEdge&) = default;
    };
    struct SewFailed {
        Dart first;
        Dart second;
        Dim dim;
        friend bool operator==(const SewFailed&, const SewFailed&) = default;
    };
    struct DartWithoutEdge {
        Dart dart;
        friend bool operator==(const DartWithoutEdge&, const DartWithoutEdge&) = default;
    };
    struct ModelEditFailed {
        ModelEditFailure failure;
        friend bool operator==(const ModelEditFailed&, const ModelEditFailed&) = default;
    };

    // The order is the variant's tag.
    using Variant =
        std::variant<ClosedProfileOpenLoft, SectionWithHoles, FaceWithoutOuterLoop, TooFewSections,
                     ProfileClosureMismatch, UnknownSection, SectionWithoutOuterLoop, SectionNotOneTraversal,
                     ColumnSkinningFailed, CapCutFailed, UnmatchedCapEdge, SewFailed, DartWithoutEdge, ModelEditFailed>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    LoftError(V v) : value(std::move(v)) {}

    friend bool operator==(const LoftError&, const LoftError&) = default;

    // "darts Dart(12) and Dart(40) are not sewable in dimension Two"; the
    // carried reasons, errors and failures are not shown.
    std::string to_string() const;
};

template <typename T>
using LoftResult = std::expected<T, LoftError>;

inline LoftError loft_edit_failure(EditError error) { return LoftError::ModelEditFailed{ModelEditFailure(std::move(error))}; }

// --- Edge-pair sewing in the loft's family (sewing.cpp). ---

template <>
struct EdgePairSewingErrors<LoftError> {
    static LoftError dart_without_edge(Dart dart) { return LoftError::DartWithoutEdge{dart}; }
    static LoftError sew_failed(Dart first, Dart second, Dim dim) { return LoftError::SewFailed{first, second, dim}; }
};

LoftResult<void> loft_sew_edge_pair(Model& model, Dart first, Dart second);
// The same with the sides as their builders registered them.
LoftResult<void> loft_sew_edge_pair(Model& model, const EdgePairSide& first, const EdgePairSide& second);

// --- Column boundaries and section pieces (sections.cpp). ---

// The normalised parameters, increasing, at which every section is cut: every
// corner of every section, clustered within 1e-9 of length on the shortest
// section's scale; the first is exactly 0 and the last exactly 1 (a single
// boundary, 1, when a section has no length).
std::vector<double> loft_column_boundaries(std::span<const ProfileCurve> sections);

// Per section in loft order, its pieces between consecutive boundaries; the
// first section that cannot be cut stops it.
LoftResult<std::vector<std::vector<TrimmedCurve>>> section_column_pieces(std::span<const ProfileCurve> sections,
                                                                         std::span<const double> boundaries);
// Per column, one NURBS curve per section over [0, 1] along that section's
// piece, all of one degree and one knot vector.
LoftResult<std::vector<std::vector<NurbsCurve>>> column_section_curves(
    std::span<const std::vector<TrimmedCurve>> pieces, std::size_t section_count, std::size_t column_count);

using PieceEndPoints = std::vector<std::pair<Point, Point>>;
// Each piece's points at the start and at the end of its interval.
PieceEndPoints piece_end_points(std::span<const TrimmedCurve> pieces);
// Those of the first section, then of the last.
std::pair<PieceEndPoints, PieceEndPoints> section_piece_end_points(std::span<const std::vector<TrimmedCurve>> pieces,
                                                                  std::size_t first, std::size_t last);
// The mean of the pieces' start points.
Point piece_start_centroid(std::span<const TrimmedCurve> pieces);

// The start point of the first and of the last section, where that section's
// first part begins at a corner; else none.
struct SeamPoints {
    std::optional<Point> first;
    std::optional<Point> last;
};
SeamPoints section_seam_points(std::span<const ProfileCurve> sections, std::size_t last);

// --- The wall of one column (walls.cpp). ---

enum class LoftWallKind { Band, FourSided };

// The darts by which the driver sews a wall to its neighbours and to the caps:
// the side darts at their first-section corners, the section darts at the
// u = 0 ends of their edges.
struct LoftWall {
    LoftWallKind kind = LoftWallKind::FourSided;
    Dart start_side;
    Dart end_side;
    FaceKey face = FaceKey::null();
    Dart first_section;
    Dart last_section;
    Dart seed;
    // The records of each of those darts' sides as the wall registered them.
    EdgePairSide start_side_keys;
    EdgePairSide end_side_keys;
    EdgePairSide first_section_keys;
    EdgePairSide last_section_keys;
};

// A four-sided wall over the column's surface: four edges, four vertices, one
// profile and one face whose pcurves are the sides of the unit square.
LoftResult<LoftWall> skin_section_columns(Model& model, std::size_t column, NurbsSurface surface,
                                          const std::vector<EntityKey>& lineage);
// A band closed in u between two closed section edges joined by a seam; a
// section edge has a vertex at its seam point when there is one.
LoftResult<LoftWall> build_band_wall(Model& model, std::size_t column, NurbsSurface surface, const SeamPoints& seams,
                                     const std::vector<EntityKey>& lineage);

// --- Faces into a capped solid (faces.cpp). ---

// Lofts the faces' outer loops into one solid capped by the first and the
// last face, in an edit transaction of its own: committed, or rolled back with
// the error so that the model is as it was.
LoftResult<SolidKey> skin_faces_into_solid(Model& model, std::span<const FaceKey> sections,
                                           std::optional<std::uint64_t> v_degree);

// The v degree of a run of `count` sections: the given one, which must lie
// below the count, else min(count − 1, 3).
LoftResult<std::size_t> loft_v_degree(std::optional<std::uint64_t> v_degree, std::size_t count);

}  // namespace tolm
