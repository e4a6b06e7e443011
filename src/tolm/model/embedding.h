// Cell ownership: the Embedding (which higher entity owns a cell that is not an
// entity of its own, such as an edge cut into a face), the Labelling built from
// it and from the registered entities' own cells, and the errors of the two
// ownership checks a commit runs. The model holds both (model.h); the
// walks that read them are in boundary.h.
#pragma once

#include <absl/container/btree_map.h>
#include <absl/container/btree_set.h>
#include <absl/functional/function_ref.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

#include "tolm/model/keys.h"
#include "tolm/topology/gmap.h"
#include "tolm/base/variant_value.h"

namespace tolm {

// One entry of the Embedding: the cell of dimension `dim` holding `dart` is
// owned by `owner`.
struct EmbeddingEntry {
    Dart dart;
    CellOwner owner;
    Dim dim;

    friend bool operator==(const EmbeddingEntry&, const EmbeddingEntry&) = default;
};

class EmbeddingEntries;

// Four ordered maps, one per cell dimension, from a dart to the owner of the cell
// holding it. An entry need not name every dart of its cell. The maps are the
// model's persistent state and are kept as they are; beside them an index from
// each owner to its entries lets removing or handing over an owner's cells cost
// what that owner has, not what the Embedding holds. All edits go through the
// methods below, which keep the two in step.
class Embedding {
public:
    using CellMap = absl::btree_map<Dart, CellOwner>;

    const CellMap& cells_of(Dim d) const { return cells_[index_of(d)]; }
    std::optional<CellOwner> find(Dim d, Dart dart) const;
    // Enters the entry, replacing one for the same dart.
    void insert(Dim d, Dart dart, CellOwner owner);
    // Drops the entry for the dart, if there is one.
    void erase(Dim d, Dart dart);
    // Drops every entry, in all four dimensions, owned by `owner`.
    void remove_owner(const CellOwner& owner);
    // Gives every entry owned by `from`, in all four dimensions, to `to`.
    void replace_owner(const CellOwner& from, const CellOwner& to);

    std::size_t size() const { return by_owner_.size(); }
    bool empty() const { return by_owner_.empty(); }
    // How many of the edits above changed an entry, ever: equal counts around
    // an edit show that it gave no cell to another owner, which an edit that
    // carries the labelling through must know without a copy to compare.
    std::uint64_t change_count() const { return changes_; }
    // Every entry: dimension 0 to 3, each in increasing dart order.
    EmbeddingEntries entries() const;

    // The index is derived from the maps.
    friend bool operator==(const Embedding& a, const Embedding& b) { return a.cells_ == b.cells_; }

private:
    // One entry seen from its owner. Ordered by owner first, so that an owner's
    // entries form one run.
    struct OwnedCell {
        std::uint8_t owner_tag;
        std::uint64_t owner_key;  // the owner's key in packed form
        Dim dim;
        Dart dart;
        CellOwner owner;

        friend bool operator<(const OwnedCell& a, const OwnedCell& b) {
            return std::tie(a.owner_tag, a.owner_key, a.dim, a.dart) <
                   std::tie(b.owner_tag, b.owner_key, b.dim, b.dart);
        }
    };
    static OwnedCell owned(const CellOwner& owner, Dim d, Dart dart) {
        return {owner.tag(), owner.packed_key(), d, dart, owner};
    }
    // The run of an owner's entries in by_owner_.
    std::pair<absl::btree_set<OwnedCell>::iterator, absl::btree_set<OwnedCell>::iterator> run_of(
        const CellOwner& owner);

    std::array<CellMap, 4> cells_;
    absl::btree_set<OwnedCell> by_owner_;
    std::uint64_t changes_ = 0;
};

class EmbeddingEntries {
public:
    explicit EmbeddingEntries(const Embedding& embedding);
    std::optional<EmbeddingEntry> next();

private:
    const Embedding* embedding_;
    std::size_t dim_ = 0;
    Embedding::CellMap::const_iterator at_;
};

// Why the Embedding, together with the registered entities' own cells, does not
// describe the map. Only a diagnostic form: users see the edit error's message.
struct EmbeddingError : VariantQueries<EmbeddingError> {
    // A registered seed dart or an Embedding key that the map does not have.
    struct DanglingRecord {
        Dim dimension;
        Dart representative;
        friend bool operator==(const DanglingRecord&, const DanglingRecord&) = default;
    };
    // An Embedding entry whose owner is not of a higher dimension than the cell.
    struct OwnerNotAboveCell {
        Dim dimension;
        Dart representative;
        CellOwner owner;
        friend bool operator==(const OwnerNotAboveCell&, const OwnerNotAboveCell&) = default;
    };
    // An Embedding entry claims a cell containing `dart`, which `held` labels.
    struct ConflictingOwnership {
        Dim dimension;
        Dart dart;
        CellOwner held;
        CellOwner claimed;
        friend bool operator==(const ConflictingOwnership&, const ConflictingOwnership&) = default;
    };

    using Variant = std::variant<DanglingRecord, OwnerNotAboveCell, ConflictingOwnership>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    EmbeddingError(V v) : value(std::move(v)) {}

    friend bool operator==(const EmbeddingError&, const EmbeddingError&) = default;

    // DanglingRecord { dimension: One, representative: Dart(8) }
    std::string diagnostic_text() const;
    // The same with one field a line, each value in its own multi-line form.
    std::string diagnostic_text_multiline() const;
};

// Why a face or solid does not occupy exactly one cell.
struct OccupancyError : VariantQueries<OccupancyError> {
    // Two candidate darts of the entity lie in different cells.
    struct SpansSeveralCells {
        CellOwner entity;
        Dart first;
        Dart second;
        friend bool operator==(const SpansSeveralCells&, const SpansSeveralCells&) = default;
    };
    // None of the entity's candidate darts is a dart of the map.
    struct OccupiesNoCell {
        CellOwner entity;
        friend bool operator==(const OccupiesNoCell&, const OccupiesNoCell&) = default;
    };

    using Variant = std::variant<SpansSeveralCells, OccupiesNoCell>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    OccupancyError(V v) : value(std::move(v)) {}

    friend bool operator==(const OccupancyError&, const OccupancyError&) = default;

    // OccupiesNoCell { entity: Face(FaceKey(3v1)) }
    std::string diagnostic_text() const;
    // The same with one field a line, each value in its own multi-line form.
    std::string diagnostic_text_multiline() const;
};

// A registered entity's own cell, given by one of its darts.
struct SeededOwner {
    Dart dart;
    CellOwner owner;
};

// Per dimension, the owner of every dart of every owned cell: the registered
// entities' own cells and the cells the Embedding gives away. Owned cells
// usually cover most of a large map, so a dimension that has any keeps one
// label slot per dart of the map (a number into the table of owners) rather
// than a hash map entry per labelled dart.
class Labelling {
public:
    // Labels the seeds' cells first (the first seed keeps a cell that two claim),
    // then the Embedding's entries, which must not claim a cell labelled for
    // another owner.
    static std::expected<Labelling, EmbeddingError> build(const GMap& map, std::span<const SeededOwner> seeds,
                                                          const Embedding& embedding);
    // The same, with the seeds handed one by one, in order, to the function that
    // `seeds` is called with: a model's many records need no list of their own.
    using SeedSource = absl::FunctionRef<void(absl::FunctionRef<void(const SeededOwner&)>)>;
    static std::expected<Labelling, EmbeddingError> build_from(const GMap& map, SeedSource seeds,
                                                               const Embedding& embedding);
    // The same build over the map's cells as numbered by `cells` (one
    // numbering per dimension, in dimension order, each of `map`): a cell
    // that another check has walked already is not walked again, and one not
    // yet walked is walked into the numbering, for the checks after.
    static std::expected<Labelling, EmbeddingError> build_from(const GMap& map, SeedSource seeds,
                                                               const Embedding& embedding,
                                                               std::span<CellRepresentatives* const, 4> cells);

    // Inline: boundary and sheet walks ask it of every dart they meet.
    std::optional<CellOwner> owner_of(Dim d, Dart dart) const {
        const std::vector<std::uint32_t>& labels = labels_[index_of(d)];
        if (dart.index() >= labels.size()) return std::nullopt;
        const std::uint32_t held = labels[dart.index()];
        if (held == 0) return std::nullopt;
        return owners_[held - 1];
    }
    // The same as a number: 0 for no owner, else a label that owner_at turns
    // into the owner. Equal labels are equal owners; one owner may be held
    // under several labels, so unequal labels must compare their owners.
    std::uint32_t label_of(Dim d, Dart dart) const {
        const std::vector<std::uint32_t>& labels = labels_[index_of(d)];
        return dart.index() < labels.size() ? labels[dart.index()] : 0;
    }
    const CellOwner& owner_at(std::uint32_t label) const { return owners_[label - 1]; }
    // How many darts carry an owner in dimension d.
    std::size_t labelled_count(Dim d) const { return counts_[index_of(d)]; }

    // Follows an edit that only added darts, each numbered after every old
    // one, and kept every old dart's cells with their owners: the new darts
    // form new cells or grow old ones. `seeds` are the registered entities
    // whose seeds may lie among the new darts (those the edit made, or moved).
    // A new dart's cell takes the owner of the old darts it meets, else that
    // of a seed or an Embedding entry among its darts, as a build gives it.
    // False, the labelling then being of no use, when the darts do not fit
    // that picture or two owners claim one cell (the build decides those).
    bool patch_grown(const GMap& map, std::size_t darts_before, std::span<const SeededOwner> seeds,
                     const Embedding& embedding);
    // The same for an edit that also moved old darts into cells of its own:
    // each reopened dart stands for its whole d-cell after the edit, whose
    // old darts give up their owner in d and are labelled as the new darts
    // are (a split edge's second piece takes old darts of the edge's 1-cell
    // with it). Seeds on reopened darts claim as seeds on new darts do.
    struct ReopenedCell {
        Dim dim;
        Dart dart;
    };
    bool patch_grown(const GMap& map, std::size_t darts_before, std::span<const SeededOwner> seeds,
                     const Embedding& embedding, std::span<const ReopenedCell> reopened);

    // Equal labellings give every dart the same owners; for checks that a kept
    // labelling is what a build gives.
    friend bool operator==(const Labelling&, const Labelling&) = default;

private:
    // Per dimension and dart: 0 for no owner, else 1 + the owner's place in owners_.
    std::array<std::vector<std::uint32_t>, 4> labels_;
    std::array<std::size_t, 4> counts_{};
    std::vector<CellOwner> owners_;
};

}  // namespace tolm
