// The checks a model read from JSON must pass before anyone uses it: the text
// is outside data, and a model that no commit would have accepted could make
// later walks read past the map or never end. They run in a fixed order, the
// cheap shape checks first, then those a commit makes. Used by document.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tolm/model/embedding.h"
#include "tolm/model/errors.h"
#include "tolm/model/keys.h"
#include "tolm/model/model.h"
#include "tolm/topology/gmap.h"
#include "tolm/topology/validation.h"
#include "tolm/base/variant_value.h"

namespace tolm {

// Why a stored model was refused. Users see the diagnostic form after
// "invalid model: ".
struct StoredModelError : VariantQueries<StoredModelError> {
    // The four involution arrays must each hold one entry per dart.
    struct AlphaLengthsDiffer {
        std::array<std::uint64_t, 4> lengths;
        friend bool operator==(const AlphaLengthsDiffer&, const AlphaLengthsDiffer&) = default;
    };
    // A record names a dart the map does not have.
    struct RecordDartBeyondMap {
        EntityKey entity;
        Dart dart;
        std::uint64_t dart_count;
        friend bool operator==(const RecordDartBeyondMap&, const RecordDartBeyondMap&) = default;
    };
    // An Embedding entry names a dart the map does not have.
    struct EmbeddingDartBeyondMap {
        Dim dimension;
        Dart dart;
        std::uint64_t dart_count;
        friend bool operator==(const EmbeddingDartBeyondMap&, const EmbeddingDartBeyondMap&) = default;
    };
    // A vertex names its 0-cell by the cell's smallest dart.
    struct VertexDartNotSmallest {
        VertexKey vertex;
        Dart dart;
        Dart smallest;
        friend bool operator==(const VertexDartNotSmallest&, const VertexDartNotSmallest&) = default;
    };
    // An Embedding entry's owner has no live record.
    struct OwnerNotLive {
        Dim dimension;
        Dart dart;
        CellOwner owner;
        friend bool operator==(const OwnerNotLive&, const OwnerNotLive&) = default;
    };
    // The checks a commit makes; each keeps its own diagnostic form.
    struct InvalidTopology {
        GMapError error;
        friend bool operator==(const InvalidTopology&, const InvalidTopology&) = default;
    };
    struct MissingRegistration {
        EditError error;
        friend bool operator==(const MissingRegistration&, const MissingRegistration&) = default;
    };
    struct InvalidEmbedding {
        EmbeddingError error;
        friend bool operator==(const InvalidEmbedding&, const InvalidEmbedding&) = default;
    };
    struct InvalidCellOccupancy {
        OccupancyError error;
        friend bool operator==(const InvalidCellOccupancy&, const InvalidCellOccupancy&) = default;
    };
    struct RecordCollision {
        EditError error;
        friend bool operator==(const RecordCollision&, const RecordCollision&) = default;
    };
    // The boundary checks a commit makes too (check_face_boundaries).
    struct InvalidBoundary {
        EditError error;
        friend bool operator==(const InvalidBoundary&, const InvalidBoundary&) = default;
    };

    using Variant = std::variant<AlphaLengthsDiffer, RecordDartBeyondMap, EmbeddingDartBeyondMap,
                                 VertexDartNotSmallest, OwnerNotLive, InvalidTopology, MissingRegistration,
                                 InvalidEmbedding, InvalidCellOccupancy, RecordCollision, InvalidBoundary>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    StoredModelError(V v) : value(std::move(v)) {}

    friend bool operator==(const StoredModelError&, const StoredModelError&) = default;

    // RecordDartBeyondMap { entity: Face(FaceKey(1v1)), dart: Dart(9), dart_count: 8 }
    std::string diagnostic_text() const;
};

// Every live face's pcurve keys, faces in store order, as the reader took them
// from each face's map while the record was still in cache: the occupancy
// check of a load reads them here, in one list, rather than from maps spread
// over the heap.
struct KeptPcurveKeys {
    std::vector<Dart> keys;
    std::vector<std::size_t> ends;  // per live face, where its keys end in `keys`

    // The keys of the k-th live face (from 0).
    std::span<const Dart> of(std::size_t face) const {
        const std::size_t begin = face == 0 ? 0 : ends[face - 1];
        return std::span<const Dart>(keys).subspan(begin, ends[face] - begin);
    }
};

// The four arrays have one length.
std::expected<void, StoredModelError> check_alpha_lengths(const GMap::Alphas& alphas);

// Everything after the arrays' lengths, in this order: the map validates; every
// record dart, Closed dart, loop seed, pcurve key, shell dart and Embedding dart
// lies in the map; every vertex names the smallest dart of its 0-cell; every
// Embedding owner is live; no two records of one kind name one cell (a commit
// keeps one of them, and refuses when all existed before it); then the
// commit's registration, embedding, occupancy and boundary checks, the same
// functions a commit calls, so that no text loads that a commit would refuse
// and no commit makes a text that does not load. Cells are numbered once per
// dimension, each chain and sheet walked once, the labelling built once.
// `record_darts_below` is one above the highest dart any record names, as the
// reader noted it (0 for none): when it is within the map, no record need be
// read again to find one beyond. `pcurve_keys` are the faces' keys as the
// reader kept them, one entry per live face.
std::expected<void, StoredModelError> check_stored_model(const Model& model, std::uint64_t record_darts_below,
                                                         const KeptPcurveKeys& pcurve_keys);

// Notes, on a map read with the stores and Embedding beside it, every queued
// free slot that some record or Embedding entry names, so that add_dart never
// hands such a dart out.
void withhold_named_free_slots(GMap& map, const VertexStore& vertices, const EdgeStore& edges,
                               const ProfileStore& profiles, const FaceStore& faces, const SheetStore& sheets,
                               const SolidStore& solids, const Embedding& embedding);

}  // namespace tolm
