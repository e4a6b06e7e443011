// The pieces every boundary walk is made of: the turn from one boundary dart to
// the next around a vertex, crossing cut edges (an edge whose 1-cell a face or
// a solid owns); the crossing of cells owned from above; the oriented darts of
// one owned cell (Region); and BoundaryWalk, which runs along a wire or a face
// boundary. The cut test itself is Model::edge_is_cut (model.h).
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tolm/model/keys.h"
#include "tolm/model/embedding.h"
#include "tolm/topology/gmap.h"
#include "tolm/base/variant_value.h"

namespace tolm {

class Model;

// The next boundary dart after d: alpha1 of d, hopping over every cut edge by
// alpha2 and turning again. Nothing at a free dart or when the turn comes back
// to a dart it has turned from.
std::optional<Dart> next_boundary_dart(const Model& model, Dart d);

// The dart across the d-cell boundary at `dart` (alpha d), passing on through
// every cell that is owned from above (a face owning the edge when d < 2, a
// solid owning the cell) by alpha d + 1 and alpha d again. Nothing at a free
// dart or a repeat. Used with d = 1 and d = 2.
std::optional<Dart> step_over_owned_cells(const GMap& map, const Labelling& labelling, Dim d, Dart dart);

struct RegionError : VariantQueries<RegionError> {
    // The owner does not own the cell at the dart.
    struct NotOwned {
        CellOwner owner;
        Dart dart;
        friend bool operator==(const NotOwned&, const NotOwned&) = default;
    };
    // The walk reached the dart with both senses: the cell is not orientable.
    struct NoConsistentSense {
        CellOwner owner;
        Dart dart;
        friend bool operator==(const NoConsistentSense&, const NoConsistentSense&) = default;
    };

    using Variant = std::variant<NotOwned, NoConsistentSense>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    RegionError(V v) : value(std::move(v)) {}

    friend bool operator==(const RegionError&, const RegionError&) = default;

    // "Face(FaceKey(3v1)) does not own the cell at Dart(5), so no region starts there"
    std::string to_string() const;
};

// The darts of one owned cell, each with a sense: the start dart true, and two
// darts exchanged by one of the cell's involutions opposite.
// The sense of each dart of a region: true for the start dart's, false for the
// other. Two sets of marks rather than a map, so that a region over most of a
// large map is walked at the cost of bits, not hash probes.
class RegionSenses {
public:
    RegionSenses() = default;
    explicit RegionSenses(std::size_t dart_count) : with_start_(dart_count), against_start_(dart_count) {}
    // The sense of a dart of the region; any other dart is a broken invariant.
    bool at(Dart d) const;
    // The sense held for the dart, if it has one.
    std::optional<bool> find(Dart d) const;
    // Gives the dart its sense; false when it had one already.
    bool insert(Dart d, bool sense);
    // The same for a dart known to have none yet (find gave nothing).
    void insert_new(Dart d, bool sense) { (sense ? with_start_ : against_start_).insert(d); }

private:
    DartSet with_start_, against_start_;
};

struct Region {
    std::vector<Dart> darts;  // breadth-first from the start dart
    RegionSenses senses;
    CellOwner owner;

    // The whole orbit of the owner's cell at `dart`, which the owner must own.
    static std::expected<Region, RegionError> starting_at(const GMap& map, const Labelling& labelling,
                                                          CellOwner owner, Dart dart);

    // The darts, in region order, whose cell one dimension below the owner's is
    // not the owner's own (a cut across a face is interior, not boundary). A
    // vertex owner has no lower cells and no boundary darts.
    std::vector<Dart> boundary_darts(const Labelling& labelling) const;
};

// Walks a wire or a boundary from a dart: the start, alpha0 of it, the turn
// (next_boundary_dart), alpha0, the turn, … two darts per edge. It ends at a
// free dart, a failed turn, or a dart it has already given (a closed boundary).
// The model must not change while the walk is alive.
class BoundaryWalk {
public:
    BoundaryWalk(const Model& model, Dart start);

    std::optional<Dart> next();
    // Skips n darts and gives the one after them.
    std::optional<Dart> nth(std::size_t n);
    // The remaining darts, in walk order.
    std::vector<Dart> collect_darts();

    // Whether the boundary through the dart closes: no dart of its walk is free
    // under alpha0 or lacks a turn.
    static bool is_closed(const Model& model, Dart dart);

private:
    const Model* model_;
    Dart start_;
    Dart current_;
    bool started_ = false;
    bool alpha0_step_ = true;
    DartSet visited_;
};

}  // namespace tolm
