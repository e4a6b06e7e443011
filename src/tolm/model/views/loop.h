// Face loops as walked cycles: BoundaryCycle with its LoopRole, the errors of
// the boundary walk, and the operations on a walked cycle (restarting it,
// its edges and vertices, the Loop handle of the Python layer). The walk
// itself is Face::loops (face.h, face_loops.cpp).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/model/errors.h"
#include "tolm/model/keys.h"
#include "tolm/topology/attributes.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;
class SharedModel;
struct Edge;
struct LoopHandle;
struct Vertex;

// The role of a walked loop: the words and fields of LoopDefinition without
// the seed. Axis and side mean something only for the wrapping and capping
// kinds.
struct LoopRole {
    using Kind = LoopDefinition::Role;

    Kind kind = Kind::Outer;
    ParameterAxis axis = ParameterAxis::U;
    ParameterSide side = ParameterSide::Low;

    static constexpr LoopRole outer() { return {}; }
    static constexpr LoopRole of(const LoopDefinition& definition) {
        return {definition.role, definition.axis, definition.side};
    }

    bool is(Kind k) const { return kind == k; }

    friend constexpr bool operator==(const LoopRole&, const LoopRole&) = default;
};

// One walked boundary loop of a face: one dart per boundary edge, all of one
// sense, in walking order; never empty.
struct BoundaryCycle {
    std::vector<Dart> darts;
    const Model* model = nullptr;
    LoopRole role;

    friend bool operator==(const BoundaryCycle&, const BoundaryCycle&) = default;
};

// Why a face's boundary could not be walked. On a committed model each is a
// broken invariant; the type also serves walks that report them.
struct BoundaryWalkError : VariantQueries<BoundaryWalkError> {
    struct WrongDimension {
        Dim needed;
        Dim found;
        friend bool operator==(const WrongDimension&, const WrongDimension&) = default;
    };
    struct UnpairedCut {
        CellOwner owner;
        Dart dart;
        friend bool operator==(const UnpairedCut&, const UnpairedCut&) = default;
    };
    struct SeparatingCut {
        std::optional<CellOwner> other;
        CellOwner owner;
        Dart dart;
        friend bool operator==(const SeparatingCut&, const SeparatingCut&) = default;
    };
    struct EndlessTurn {
        CellOwner owner;
        Dart dart;
        friend bool operator==(const EndlessTurn&, const EndlessTurn&) = default;
    };
    struct UnclosedCycle {
        CellOwner owner;
        Dart dart;
        friend bool operator==(const UnclosedCycle&, const UnclosedCycle&) = default;
    };
    struct OpenBoundary {
        CellOwner owner;
        Dart dart;
        friend bool operator==(const OpenBoundary&, const OpenBoundary&) = default;
    };
    struct NotLogicalEdge {
        Dart dart;
        std::optional<CellOwner> owner;
        friend bool operator==(const NotLogicalEdge&, const NotLogicalEdge&) = default;
    };

    // The order is the variant's tag.
    using Variant =
        std::variant<WrongDimension, UnpairedCut, SeparatingCut, EndlessTurn, UnclosedCycle, OpenBoundary, NotLogicalEdge>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    BoundaryWalkError(V v) : value(std::move(v)) {}

    friend bool operator==(const BoundaryWalkError&, const BoundaryWalkError&) = default;

    // "Face(FaceKey(3v1)) owns the cut at Dart(4), but nothing is paired across it"
    std::string to_string() const;
};

// The operations on a walked cycle. Loops are no entities of their own: the
// Python layer names one by its face's cycle and its first dart (LoopHandle).
struct Loop {
    // The cycle rotated to begin at the dart; or, when the dart lies on the
    // other side, the cycle walked the other way (alpha0 images in reverse
    // order) beginning there; nothing when the dart is on neither.
    static std::optional<BoundaryCycle> starting_at(const BoundaryCycle& cycle, Dart dart);
    // One edge view per dart of the cycle, in order; an unregistered boundary
    // edge is a broken invariant.
    static std::vector<Edge> edges(const BoundaryCycle& cycle);
    // The registered vertex at each dart, in order.
    static std::vector<Vertex> vertices(const BoundaryCycle& cycle);

    // The handle of a cycle: the profile registered for its first dart (or the
    // null profile key) and that dart.
    static LoopHandle from_cycle(SharedModel shared, const BoundaryCycle& cycle);
    // The same for the cycle that begins at `first`, known without its darts.
    static LoopHandle from_first_dart(SharedModel shared, Dart first);
    // The loop of the face through the dart whose cycle starts at that dart:
    // "missing loop face for 17" when no face holds the dart, "missing loop
    // for 17" when no loop of it starts there.
    static std::expected<BoundaryCycle, ModelQueryError> cycle(const SharedModel& shared, Dart dart);
};

}  // namespace tolm
