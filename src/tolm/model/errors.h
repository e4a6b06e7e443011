// The error values of the model layer: EditError (why an edit or a commit of a
// model failed), ModelEditFailure (the shared holder that builder error
// families carry) and ModelQueryError (model queries, stale handles, model
// JSON). The nested map and ownership errors are in topology/validation.h and
// embedding.h.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/model/keys.h"
#include "tolm/model/embedding.h"
#include "tolm/topology/gmap.h"
#include "tolm/topology/validation.h"
#include "tolm/base/variant_value.h"

namespace tolm {

// A topology edit policy that may refuse an edit. Nothing in the kernel installs
// one; an error that carries one prints only its diagnostic text.
class EditPolicy {
public:
    virtual ~EditPolicy() = default;
    virtual std::string diagnostic_text() const = 0;
};

struct EditError : VariantQueries<EditError> {
    // A dart to be deleted is the root of a registered sheet or a shell dart of
    // a registered solid.
    struct ReferencedDartDeletion {
        Dart dart;
        friend bool operator==(const ReferencedDartDeletion&, const ReferencedDartDeletion&) = default;
    };
    // An entity that the edit's lineage names has no live record where the
    // commit needs one.
    struct MissingLineageAttribute {
        EntityKey key;
        friend bool operator==(const MissingLineageAttribute&, const MissingLineageAttribute&) = default;
    };
    // An entity that existed before the edit is gone and nothing accounts for it.
    struct UnexplainedRemoval {
        EntityKey key;
        friend bool operator==(const UnexplainedRemoval&, const UnexplainedRemoval&) = default;
    };
    struct RepeatedMerge {
        EntityKey removed;
        friend bool operator==(const RepeatedMerge&, const RepeatedMerge&) = default;
    };
    // A merge of an entity into itself: both fields hold the same key.
    struct InvalidMerge {
        EntityKey survivor;
        EntityKey removed;
        friend bool operator==(const InvalidMerge&, const InvalidMerge&) = default;
    };
    struct MergeCycle {
        EntityKey key;
        friend bool operator==(const MergeCycle&, const MergeCycle&) = default;
    };
    // One cell carries two or more entities of one kind that existed before the
    // edit. `entity` is the kind word ("vertex" … "solid").
    struct UnresolvedPreExistingCollision {
        std::string_view entity;
        Dart representative;
        std::vector<EntityKey> candidates;
        friend bool operator==(const UnresolvedPreExistingCollision&, const UnresolvedPreExistingCollision&) = default;
    };
    struct InvalidLineageSurvivor {
        EntityKey survivor;
        friend bool operator==(const InvalidLineageSurvivor&, const InvalidLineageSurvivor&) = default;
    };
    using MissingDart = MapEditError::MissingDart;
    struct MissingProfileRegistration {
        FaceKey face;
        Dart dart;
        friend bool operator==(const MissingProfileRegistration&, const MissingProfileRegistration&) = default;
    };
    struct MissingSheetRegistration {
        SolidKey solid;
        Dart dart;
        friend bool operator==(const MissingSheetRegistration&, const MissingSheetRegistration&) = default;
    };
    using SameDart = MapEditError::SameDart;
    using DartNotFree = MapEditError::DartNotFree;
    using DartAlreadyFree = MapEditError::DartAlreadyFree;
    using NotSewable = MapEditError::NotSewable;
    struct InvalidTopology {
        GMapError error;
        friend bool operator==(const InvalidTopology&, const InvalidTopology&) = default;
    };
    struct InvalidEmbedding {
        EmbeddingError error;
        friend bool operator==(const InvalidEmbedding&, const InvalidEmbedding&) = default;
    };
    struct InvalidCellOccupancy {
        OccupancyError error;
        friend bool operator==(const InvalidCellOccupancy&, const InvalidCellOccupancy&) = default;
    };
    struct DuplicateCellAttribute {
        std::string_view entity;
        Dart representative;
        friend bool operator==(const DuplicateCellAttribute&, const DuplicateCellAttribute&) = default;
    };
    struct Policy {
        std::shared_ptr<const EditPolicy> policy;
        friend bool operator==(const Policy&, const Policy&) = default;
    };
    // The boundary checks that every face view and profile copy relies on: a
    // model that fails one of them would make a later query stop as a broken
    // invariant. A commit and a load both run them (check_face_boundaries).
    //
    // A dart on a face's boundary (its 1-cell not the face's own cut) whose
    // 1-cell no edge record names: the walks of the face's loops take an edge
    // from every such dart.
    struct BoundaryDartWithoutEdge {
        FaceKey face;
        Dart dart;
        friend bool operator==(const BoundaryDartWithoutEdge&, const BoundaryDartWithoutEdge&) = default;
    };
    // A profile whose dart lies on a cut (a 1-cell a face or solid owns): a
    // chain walked from there runs along the cut and into other chains, which
    // no copy of the profile can keep.
    struct ProfileDartOnCut {
        ProfileKey profile;
        Dart dart;
        friend bool operator==(const ProfileDartOnCut&, const ProfileDartOnCut&) = default;
    };
    // A cell that a face or solid owns (a cut, a seam vertex) reaches darts
    // outside the owner's own cell: a copy of the owner alone loses it.
    struct CellOutsideOwner {
        CellOwner owner;
        Dim dimension;
        Dart dart;
        friend bool operator==(const CellOutsideOwner&, const CellOutsideOwner&) = default;
    };
    // The walk of a face's boundary does not close; `reason` is the walk's own
    // message.
    struct UnwalkableBoundary {
        FaceKey face;
        std::string reason;
        friend bool operator==(const UnwalkableBoundary&, const UnwalkableBoundary&) = default;
    };
    // A loop definition whose seed is not a dart of the face's own cell on one
    // of its walked loops, or a walked loop that no definition names (seed:
    // the loop's first dart). Copies and extrusions carry each loop by its seed.
    struct SeedOffLoop {
        FaceKey face;
        Dart seed;
        friend bool operator==(const SeedOffLoop&, const SeedOffLoop&) = default;
    };

    // The order is the variant's tag.
    using Variant = std::variant<ReferencedDartDeletion, MissingLineageAttribute, UnexplainedRemoval, RepeatedMerge,
                                 InvalidMerge, MergeCycle, UnresolvedPreExistingCollision, InvalidLineageSurvivor,
                                 MissingDart, MissingProfileRegistration, MissingSheetRegistration, SameDart,
                                 DartNotFree, DartAlreadyFree, NotSewable, InvalidTopology, InvalidEmbedding,
                                 InvalidCellOccupancy, DuplicateCellAttribute, Policy, BoundaryDartWithoutEdge,
                                 ProfileDartOnCut, CellOutsideOwner, UnwalkableBoundary, SeedOffLoop>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    EditError(V v) : value(std::move(v)) {}
    // A refused map edit, carried on unchanged.
    EditError(const MapEditError& e);

    friend bool operator==(const EditError&, const EditError&) = default;

    // "model edit lineage consumes Edge(EdgeKey(3v1)) more than once"
    std::string to_string() const;
    // RepeatedMerge { removed: Edge(EdgeKey(3v1)) }
    std::string diagnostic_text() const;
};

template <typename T>
using EditResult = std::expected<T, EditError>;

// One EditError shared by every copy: builder error families carry it in their
// "model edit failed" variant, whose message is their own.
class ModelEditFailure {
public:
    explicit ModelEditFailure(EditError error) : error_(std::make_shared<const EditError>(std::move(error))) {}

    const EditError& error() const { return *error_; }
    // ModelEditFailure(MissingDart { dart: Dart(9) })
    std::string diagnostic_text() const { return "ModelEditFailure(" + error_->diagnostic_text() + ")"; }

    friend bool operator==(const ModelEditFailure& a, const ModelEditFailure& b) { return *a.error_ == *b.error_; }

private:
    std::shared_ptr<const EditError> error_;
};

// The error of model queries, of stale topology handles and of model JSON; its
// message becomes a Python ValueError.
struct ModelQueryError : VariantQueries<ModelQueryError> {
    struct InvalidDimension {
        std::uint64_t value;
        std::uint64_t max;
        friend bool operator==(const InvalidDimension&, const InvalidDimension&) = default;
    };
    struct InvalidDart {
        std::uint64_t dart;
        std::uint64_t count;
        friend bool operator==(const InvalidDart&, const InvalidDart&) = default;
    };
    struct SameDimension {
        std::uint64_t dimension;
        friend bool operator==(const SameDimension&, const SameDimension&) = default;
    };
    // `kind` names what was sought ("vertex", "bounded edge", …), `text` the key
    // or dart it was sought for, in its printed form.
    struct Missing {
        std::string_view kind;
        std::string text;
        friend bool operator==(const Missing&, const Missing&) = default;
    };
    // The JSON reader's or writer's own message.
    struct Serialization {
        std::string message;
        friend bool operator==(const Serialization&, const Serialization&) = default;
    };

    using Variant = std::variant<InvalidDimension, InvalidDart, SameDimension, Missing, Serialization>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    ModelQueryError(V v) : value(std::move(v)) {}

    friend bool operator==(const ModelQueryError&, const ModelQueryError&) = default;

    // "invalid dart 12; map contains 10 darts"
    std::string to_string() const;
};

}  // namespace tolm
