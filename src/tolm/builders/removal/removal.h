// Cell removal: taking a degree-two vertex or edge out of a model's map and
// merging the cells on either side of it. The degree-two test and the refusal
// codes healing records (refusal.cpp); the planner that decides, without
// changing anything, how the cell can go (plan.cpp), with the loops of an edge
// that has one face on both sides (single_face.cpp); and the executor that
// deletes the cell inside the caller's open transaction (remove.cpp) and then
// merges or rebuilds the registrations around it (merge.cpp). Topology and
// registrations only: the caller writes the merged geometry.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/functional/function_ref.h>

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/model/errors.h"
#include "tolm/model/keys.h"
#include "tolm/topology/attributes.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;
class RecordHolders;

// --- Refusals (refusal.cpp). ---

// Why healing left a cell in place. The tag is the position.
enum class RemovalRefusal : std::uint8_t {
    NotRemovable = 0,
    NotBetweenTwoCells = 1,
    LoopWouldSplit = 2,
    PeriodicSurface = 3,
    WouldUnboundFace = 4,
    NotOuterLoop = 5,
    MissingGeometry = 6,
    CurvesNotJoinable = 7,
    SurfacesNotJoinable = 8,
    PcurveNotJoinable = 9,
    Unregistered = 10,
};

// The bare variant name, as the healing report prints it.
std::string_view to_string(RemovalRefusal refusal);
std::ostream& operator<<(std::ostream& out, RemovalRefusal refusal);

// Whether the d-cell at the dart has degree two (d is 0 or 1): deleting its
// darts and linking their neighbours again leaves a valid map. An isolated
// dart passes. Reads the map only.
bool cell_is_removable(const GMap& map, Dart dart, Dim dimension);

// --- Errors and results. ---

struct CellRemovalError : VariantQueries<CellRemovalError> {
    struct UnsupportedDimension {
        Dim dimension;
        friend bool operator==(const UnsupportedDimension&, const UnsupportedDimension&) = default;
    };
    struct NotRemovable {
        Dim dimension;
        Dart dart;
        friend bool operator==(const NotRemovable&, const NotRemovable&) = default;
    };
    struct MissingAttribute {
        Dim dimension;
        Dart dart;
        friend bool operator==(const MissingAttribute&, const MissingAttribute&) = default;
    };
    struct MissingIncidentIdentity {
        Dim dimension;
        Dart dart;
        friend bool operator==(const MissingIncidentIdentity&, const MissingIncidentIdentity&) = default;
    };
    struct SameCellOnBothSides {
        Dim dimension;
        Dart dart;
        friend bool operator==(const SameCellOnBothSides&, const SameCellOnBothSides&) = default;
    };
    struct BoundaryWouldSplit {
        Dart dart;
        std::uint64_t loops;
        friend bool operator==(const BoundaryWouldSplit&, const BoundaryWouldSplit&) = default;
    };
    struct LoneWrappingLoop {
        Dart dart;
        friend bool operator==(const LoneWrappingLoop&, const LoneWrappingLoop&) = default;
    };
    struct FaceWouldBeUnbounded {
        Dart dart;
        friend bool operator==(const FaceWouldBeUnbounded&, const FaceWouldBeUnbounded&) = default;
    };
    struct MapWouldBeEmpty {
        Dim dimension;
        Dart dart;
        friend bool operator==(const MapWouldBeEmpty&, const MapWouldBeEmpty&) = default;
    };
    struct Edit {
        EditError error;
        friend bool operator==(const Edit&, const Edit&) = default;
    };

    // The order is the variant's tag.
    using Variant = std::variant<UnsupportedDimension, NotRemovable, MissingAttribute, MissingIncidentIdentity,
                                 SameCellOnBothSides, BoundaryWouldSplit, LoneWrappingLoop, FaceWouldBeUnbounded,
                                 MapWouldBeEmpty, Edit>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    CellRemovalError(V v) : value(std::move(v)) {}

    friend bool operator==(const CellRemovalError&, const CellRemovalError&) = default;

    // "the One-cell at dart Dart(12) is not removable"
    std::string to_string() const;
};

template <typename T>
using RemovalResult = std::expected<T, CellRemovalError>;

// The refusal healing records for a planner error.
RemovalRefusal refusal_for(const CellRemovalError& error);

// What becomes of the cells on either side of the removed one.
struct RemovalMerge : VariantQueries<RemovalMerge> {
    // A vertex between two distinct edges.
    struct JoinEdges {
        EdgeKey survivor;
        EdgeKey removed;
        friend bool operator==(const JoinEdges&, const JoinEdges&) = default;
    };
    // An edge between two distinct faces.
    struct JoinFaces {
        std::vector<Dart> removed_loops;
        FaceKey survivor;
        FaceKey removed;
        ProfileKey survivor_loop;
        ProfileKey removed_loop;
        friend bool operator==(const JoinFaces&, const JoinFaces&) = default;
    };
    // An edge that alone makes an inner loop of one face and the outer loop of
    // the other.
    struct FillHole {
        std::vector<Dart> survivor_inner_loops;
        std::vector<Dart> removed_loops;
        FaceKey survivor;
        FaceKey removed;
        ProfileKey survivor_loop;
        ProfileKey removed_loop;
        Dart survivor_outer_seed;
        // Faces merged away earlier that still stand in for the removed one
        // with their seed on its outer loop, which the removal deletes.
        std::vector<FaceKey> reseeded_faces;
        friend bool operator==(const FillHole&, const FillHole&) = default;
    };
    // An edge with one face on both sides whose touched loops become one loop
    // that does not wrap.
    struct MergeLoops {
        std::vector<Dart> loop_seeds;
        std::vector<std::pair<FaceKey, std::uint8_t>> reseeded_faces;
        FaceKey face;
        ProfileKey loop;
        std::optional<ProfileKey> absorbed_loop;
        Dart seed;
        friend bool operator==(const MergeLoops&, const MergeLoops&) = default;
    };
    // The one touched loop vanishes and is not the face's first loop.
    struct DropLoop {
        std::vector<ProfileKey> removed_profiles;
        std::vector<FaceKey> reseeded_faces;
        std::vector<Dart> remaining_loops;
        FaceKey face;
        friend bool operator==(const DropLoop&, const DropLoop&) = default;
    };
    // Every loop vanishes on a closed surface.
    struct CloseFace {
        std::vector<ProfileKey> removed_profiles;
        std::vector<FaceKey> reseeded_faces;
        FaceKey face;
        Dart seed;
        friend bool operator==(const CloseFace&, const CloseFace&) = default;
    };
    // One loop remains, wrapping once, and its side closes at a pole.
    struct CapLoop {
        std::vector<LoopDefinition> kept_loops;
        FaceKey face;
        ProfileKey loop;
        Dart seed;
        std::uint8_t axis;  // 0 = u, 1 = v
        bool ascending;
        friend bool operator==(const CapLoop&, const CapLoop&) = default;
    };
    // One loop splits into two that wrap once in the same parameter.
    struct WrapLoops {
        std::vector<LoopDefinition> kept_loops;
        FaceKey face;
        ProfileKey loop;
        Dart first_seed;
        Dart second_seed;
        std::uint8_t axis;  // 0 = u, 1 = v
        friend bool operator==(const WrapLoops&, const WrapLoops&) = default;
    };

    using Variant = std::variant<JoinEdges, JoinFaces, FillHole, MergeLoops, DropLoop, CloseFace, CapLoop, WrapLoops>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    RemovalMerge(V v) : value(std::move(v)) {}

    friend bool operator==(const RemovalMerge&, const RemovalMerge&) = default;

    // 0 for JoinEdges … 7 for WrapLoops.
    std::uint8_t tag() const { return static_cast<std::uint8_t>(value.index()); }
};

struct RemovalPlan {
    // The cell's darts in orbit order from the given dart, then those of every
    // folding cut edge swept along.
    std::vector<Dart> darts;
    // Links under alpha i to make once `darts` are gone, smaller dart first.
    std::vector<std::pair<Dart, Dart>> relinks;
    // Vertices at the darts where two relinks were crossed, by KeyOrder.
    std::vector<VertexKey> crossed_vertices;
    RemovalMerge merge;
    absl::flat_hash_set<Dart> removed_darts;
    // For every dart of `darts`, where its re-linking walk leaves them.
    absl::flat_hash_map<Dart, std::optional<Dart>> exits;
};

// What a removal deleted and merged.
struct RemovalOutcome : VariantQueries<RemovalOutcome> {
    struct EdgesJoined {
        EdgeKey survivor;
        EdgeKey removed;
        friend bool operator==(const EdgesJoined&, const EdgesJoined&) = default;
    };
    struct LoopsMerged {
        FaceKey face;
        ProfileKey loop;
        std::optional<ProfileKey> absorbed_loop;
        friend bool operator==(const LoopsMerged&, const LoopsMerged&) = default;
    };
    struct LoopsWrapped {
        FaceKey face;
        ProfileKey loop;
        ProfileKey new_loop;
        friend bool operator==(const LoopsWrapped&, const LoopsWrapped&) = default;
    };
    struct LoopCapped {
        FaceKey face;
        ProfileKey loop;
        friend bool operator==(const LoopCapped&, const LoopCapped&) = default;
    };
    struct FaceClosed {
        FaceKey face;
        ProfileKey removed_profile;
        friend bool operator==(const FaceClosed&, const FaceClosed&) = default;
    };
    struct LoopDropped {
        FaceKey face;
        ProfileKey removed_profile;
        friend bool operator==(const LoopDropped&, const LoopDropped&) = default;
    };
    struct FacesJoined {
        FaceKey survivor;
        FaceKey removed;
        ProfileKey survivor_loop;
        ProfileKey removed_loop;
        bool flipped;
        friend bool operator==(const FacesJoined&, const FacesJoined&) = default;
    };

    using Variant =
        std::variant<EdgesJoined, LoopsMerged, LoopsWrapped, LoopCapped, FaceClosed, LoopDropped, FacesJoined>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    RemovalOutcome(V v) : value(std::move(v)) {}

    friend bool operator==(const RemovalOutcome&, const RemovalOutcome&) = default;
};

struct CellRemoval {
    // The deleted darts, ascending, numbered as before the removal; empty when
    // the face was closed (no dart is deleted then).
    std::vector<Dart> darts;
    // Old to new number of every dart that remains: the identity, since the
    // deleted darts are retired until the commit removes them all at once
    // (Model::retire_isolated_darts); a deleted dart has no entry.
    DartMap renumbering;
    RemovalOutcome outcome;
};

// --- Planning (plan.cpp, single_face.cpp). Nothing here changes the model. ---

// The plan for removing the vertex (Zero) or edge (One) at the dart.
RemovalResult<RemovalPlan> plan_cell_removal(const Model& model, Dart dart, Dim dimension);
// The registered face of the 2-cell holding a dart, nothing for a cell
// without one.
using FaceOfDart = absl::FunctionRef<std::optional<FaceKey>(Dart)>;
// The same plan, with the faces of the edge's darts read through `face_of`
// (a caller that knows them without walking their cells, as the model's
// own lookup must walk a cell for its smallest dart).
RemovalResult<RemovalPlan> plan_cell_removal(const Model& model, Dart dart, Dim dimension, FaceOfDart face_of);

// Repeats x := alpha_i(alpha_i+1(x)) from the dart until x leaves the set;
// nothing when it never does.
std::optional<Dart> first_dart_outside(const GMap& map, const absl::flat_hash_set<Dart>& set, Dim dimension,
                                       Dart dart);

struct Relinks {
    std::vector<std::pair<Dart, Dart>> links;
    // The darts at which two links were crossed (edges only).
    std::vector<Dart> crossed;
};
// How the neighbours of the darts are linked again once they are gone;
// nothing when some walk never leaves the set.
std::optional<Relinks> plan_relinks(const Model& model, const std::vector<Dart>& darts,
                                    const absl::flat_hash_set<Dart>& set, Dim dimension);

// Whether the loop through the darts in the face is that face's outer loop;
// nothing when no dart lies in the face on a registered profile, or the face
// is gone. A face without an Outer loop is a broken invariant here.
std::optional<bool> edge_loop_is_outer(const Model& model, const std::vector<Dart>& darts, FaceKey face);

// A dart that outlives the removal and can stand for `dart`.
std::optional<Dart> surviving_dart(const Model& model, const absl::flat_hash_set<Dart>& removed,
                                   const absl::flat_hash_map<Dart, std::optional<Dart>>& exits, Dart dart);

// The loops of the one face on both sides of the edge (orbit `darts`, its set
// `set`), after the relinks of the plan.
RemovalResult<RemovalMerge> plan_single_face_edge_removal(const Model& model, Dart dart,
                                                          const std::vector<Dart>& darts,
                                                          const absl::flat_hash_set<Dart>& set,
                                                          const std::vector<std::pair<Dart, Dart>>& relinks,
                                                          FaceKey face);

// The sum of the pcurves' advance in the axis (0 = u, 1 = v) over the darts
// that have one in the face.
double loop_parameter_advance(const FaceAttr& face, const std::vector<Dart>& darts, std::uint8_t axis);
// The face's first boundary dart, or its alpha0 partner when the face's own
// normal is against its surface's at the middle of the surface's domain.
Dart surface_aligned_dart(const Model& model, FaceKey key, const FaceAttr& face);
// The profile registered at the seed at that position.
std::optional<ProfileKey> loop_profile_at(const Model& model, const std::vector<Dart>& seeds, std::size_t index);
// In slot order, every face whose first outer seed or some non-outer seed is
// in the set.
std::vector<FaceKey> faces_seeded_in(const Model& model, const absl::flat_hash_set<Dart>& set);
// The same without `face`, each with the orientation (0 or 1) of its found
// seed to the reference dart within the face orbit.
std::vector<std::pair<FaceKey, std::uint8_t>> other_faces_seeded_in(const Model& model, FaceKey face,
                                                                    const absl::flat_hash_set<Dart>& set,
                                                                    Dart reference);
// The face's loop definitions for the seeds other than the reference, in
// list order.
std::vector<LoopDefinition> kept_loop_definitions(const FaceAttr& face, const std::vector<Dart>& seeds,
                                                  Dart reference);

// --- Execution (remove.cpp, merge.cpp). ---

// Removes the vertex (Zero) or edge (One) at the dart inside the model's open
// transaction. A refusal changes nothing; an Edit failure leaves the model
// part edited, for the caller to roll back.
RemovalResult<CellRemoval> remove_cell(Model& model, Dart dart, Dim dimension);
// The same with the plan plan_cell_removal gave for the dart on the model as
// it stands, so that a caller that planned the removal to judge it does not
// plan it again.
RemovalResult<CellRemoval> remove_cell(Model& model, const RemovalPlan& plan, Dart dart, Dim dimension);

// Merges or rebuilds the registrations on either side as the plan says,
// after the map surgery.
RemovalOutcome apply_removal_merge(Model& model, const RemovalPlan& plan);
// The same, with the record holders the executor keeps, brought up to date
// with every record changed so far when asked (nothing when it keeps none):
// a merge of loops reads the profiles on the merged chain there.
RemovalOutcome apply_removal_merge(Model& model, const RemovalPlan& plan,
                                   absl::FunctionRef<const RecordHolders*()> holders);
// The same, with a merge of loops offering its profile to `merge_profiles`
// first, which answers true when it has merged the profiles on the loop's
// chain itself (the executor, knowing them from before the change, need not
// have the chain walked), false to leave them to the model.
RemovalOutcome apply_removal_merge(Model& model, const RemovalPlan& plan,
                                   absl::FunctionRef<const RecordHolders*()> holders,
                                   absl::FunctionRef<bool(ProfileKey)> merge_profiles);

}  // namespace tolm
