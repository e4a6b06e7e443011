// The three-dimensional generalised map: darts, the four involutions alpha0 to
// alpha3, the free-slot queue, and the walks and edits over them. Orbit walks are
// in orbits.cpp, sewing and local edits in sewing.cpp, bulk removal in removal.cpp
// and validation (with GMapError) in validation.{h,cpp}. The model owns the map
// and drops its derived caches around every edit made here.
#pragma once

#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <absl/functional/function_ref.h>

#include <algorithm>
#include <array>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"

namespace tolm {

// A dart of a map: an index from 0 to the dart count minus 1. A distinct type, so
// that a dart never passes for a count, a slot index or a key.
class Dart {
public:
    constexpr Dart() = default;
    constexpr explicit Dart(std::uint64_t index) : index_(index) {}

    constexpr std::uint64_t index() const { return index_; }

    // Dart(12): the form every kernel message and diagnostic uses.
    std::string describe() const;
    // The same over three lines: Dart(, then 12, indented by four, then ).
    std::string describe_multiline() const;

    friend constexpr bool operator==(Dart, Dart) = default;
    friend constexpr auto operator<=>(Dart, Dart) = default;

    template <typename H>
    friend H AbslHashValue(H h, Dart d) {
        return H::combine(std::move(h), d.index_);
    }

private:
    std::uint64_t index_ = 0;
};

// The dimension of a cell and, equally, the index of an involution.
enum class Dim : std::uint8_t { Zero = 0, One = 1, Two = 2, Three = 3 };

inline constexpr std::array<Dim, 4> kAllDims = {Dim::Zero, Dim::One, Dim::Two, Dim::Three};

constexpr std::size_t index_of(Dim d) { return static_cast<std::size_t>(d); }

// 0 to 3 as a Dim; any other index is a broken invariant
// ("Dim::from_index: invalid index 7").
Dim dim_from_index(std::uint64_t index);

// The variant word: Zero, One, Two, Three.
std::string_view describe(Dim d);

// Why a map edit was refused. Each variant keeps its name, fields and texts when
// the model's edit error carries it on; nothing is changed by a refused edit
// unless the edit says otherwise.
struct MapEditError : VariantQueries<MapEditError> {
    struct MissingDart {
        Dart dart;
        friend bool operator==(const MissingDart&, const MissingDart&) = default;
    };
    struct SameDart {
        Dart dart;
        friend bool operator==(const SameDart&, const SameDart&) = default;
    };
    struct DartNotFree {
        Dart dart;
        Dim dim;
        friend bool operator==(const DartNotFree&, const DartNotFree&) = default;
    };
    struct DartAlreadyFree {
        Dart dart;
        Dim dim;
        friend bool operator==(const DartAlreadyFree&, const DartAlreadyFree&) = default;
    };
    struct NotSewable {
        Dim dim;
        Dart first;
        Dart second;
        friend bool operator==(const NotSewable&, const NotSewable&) = default;
    };

    using Variant = std::variant<MissingDart, SameDart, DartNotFree, DartAlreadyFree, NotSewable>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    MapEditError(V v) : value(std::move(v)) {}

    friend bool operator==(const MapEditError&, const MapEditError&) = default;

    // "dart Dart(4) is not free along Two"
    std::string to_string() const;
    // DartNotFree { dart: Dart(4), dim: Two }
    std::string diagnostic_text() const;
};

template <typename T>
using MapEditResult = std::expected<T, MapEditError>;

struct GMapError;

// Reusable per-dart marks for walks that cover much of a large map (listing every
// cell of a dimension, for instance). Starting a new set of marks bumps an epoch
// instead of clearing the buffer, so a walk costs what it visits, not the map size.
class DartMarks {
public:
    // Starts a new, empty set of marks over darts 0 to dart_count - 1.
    void restart(std::size_t dart_count);
    // True when the dart was not marked yet.
    bool insert(Dart d);
    bool contains(Dart d) const;

private:
    std::vector<std::uint32_t> stamps_;
    std::uint32_t epoch_ = 0;
};

// The visited darts of one walk. By default a small set that starts inline and
// grows into a hash set, so a walk of a few darts neither allocates nor touches
// memory in proportion to the map. Told the map's dart count, a set that grows to
// a good part of the map turns into one bit per dart, which is smaller and faster
// than the hash set by then. Built over a DartMarks buffer it uses that.
class DartSet {
public:
    DartSet() = default;
    explicit DartSet(std::size_t dart_count) : dart_count_(dart_count) {}
    DartSet(DartMarks& marks, std::size_t dart_count);

    // True when the dart was not in the set yet.
    bool insert(Dart d) {
        // Once a set has turned into bits, every insert is one word's test.
        if (!bits_.empty() && d.index() < dart_count_) {
            std::uint64_t& word = bits_[d.index() / 64];
            const std::uint64_t bit = std::uint64_t{1} << (d.index() % 64);
            if (word & bit) return false;
            word |= bit;
            return true;
        }
        if (marks_ == nullptr && many_.empty() && bits_.empty() && few_.size() < kInline) {
            for (Dart e : few_) {
                if (e == d) return false;
            }
            few_.push_back(d);
            return true;
        }
        return insert_slow(d);
    }
    bool contains(Dart d) const;

private:
    static constexpr std::size_t kInline = 16;

    bool insert_slow(Dart d);

    DartMarks* marks_ = nullptr;
    absl::InlinedVector<Dart, kInline> few_;
    absl::flat_hash_set<Dart> many_;
    std::size_t dart_count_ = 0;       // 0 when unknown: the set never turns into bits
    std::vector<std::uint64_t> bits_;  // one bit per dart, once the set has turned
};

// The first-in first-out queue of a breadth-first walk. It starts inline and,
// on a walk over a large cell, lets go of the darts already taken once they are
// half of what it holds: it keeps about the walk's frontier, not every dart the
// walk has met.
class WalkQueue {
public:
    bool empty() const { return head_ == darts_.size(); }
    void push(Dart d) { darts_.push_back(d); }
    Dart pop() {
        const Dart d = darts_[head_++];
        if (head_ >= kCompactAfter && 2 * head_ >= darts_.size()) {
            darts_.erase(darts_.begin(), darts_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
        return d;
    }

private:
    static constexpr std::size_t kCompactAfter = 4096;

    absl::InlinedVector<Dart, 16> darts_;
    std::size_t head_ = 0;
};

class GMap;

// The map's queue of free slots, oldest first. Most maps never have one, and
// models are made, moved and snapshotted many times while one primitive is
// built: an empty queue holds no memory, so none of that allocates. Slots
// taken from the front are let go once they are half of what it holds.
class FreeSlotQueue {
public:
    using const_iterator = std::vector<Dart>::const_iterator;
    using value_type = Dart;

    FreeSlotQueue() = default;
    FreeSlotQueue(std::initializer_list<Dart> slots) : slots_(slots) {}

    bool empty() const { return head_ == slots_.size(); }
    std::size_t size() const { return slots_.size() - head_; }
    const_iterator begin() const { return slots_.begin() + static_cast<std::ptrdiff_t>(head_); }
    const_iterator end() const { return slots_.end(); }
    Dart front() const { return slots_[head_]; }
    void push_back(Dart d) { slots_.push_back(d); }
    void emplace_back(std::uint64_t index) { slots_.emplace_back(index); }
    void pop_front() {
        ++head_;
        if (head_ == slots_.size()) {
            clear();
        } else if (head_ >= kCompactAfter && 2 * head_ >= slots_.size()) {
            slots_.erase(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
    }
    void clear() {
        slots_.clear();
        head_ = 0;
    }
    friend bool operator==(const FreeSlotQueue& a, const FreeSlotQueue& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    static constexpr std::size_t kCompactAfter = 64;

    std::vector<Dart> slots_;
    std::size_t head_ = 0;
};

// One breadth-first walk of the orbit of a dart under a list of involutions. The
// start dart comes first; every dart taken from the queue has its images appended,
// in list order, when they were not queued before. Callers pair darts of two
// orbits by position and take "the first dart" of a cell, so this order is fixed.
// The map must not change while the walk is alive.
class Orbit {
public:
    // A walk is not copied: a copy would share the caller's marks buffer.
    Orbit(const Orbit&) = delete;
    Orbit& operator=(const Orbit&) = delete;
    Orbit(Orbit&&) = default;
    Orbit& operator=(Orbit&&) = default;

    std::optional<Dart> next();
    // The remaining darts, in yield order.
    std::vector<Dart> collect_darts();

private:
    friend class GMap;
    Orbit(const GMap& map, Dart start, std::span<const Dim> involutions, DartSet visited);

    const GMap* map_;
    absl::InlinedVector<Dim, 4> involutions_;
    DartSet visited_;
    WalkQueue queue_;
};

// The representatives (smallest darts) of the d-cells of a map, each cell
// walked once however many of its darts are asked about: checks that compare
// the cells of many darts of one large cell stay linear. The map must not change
// while it is in use. The first question sizes one slot per dart of the map.
class CellRepresentatives {
public:
    CellRepresentatives(const GMap& map, Dim d) : map_(&map), dim_(d) {}

    // GMap::cell_representative(dart, d); a dart beyond the map is a broken
    // invariant.
    Dart of(Dart dart) { return cells_[number_of(dart)].representative; }
    // The number of the cell holding the dart: cells are numbered from 0 in
    // the order they are first asked about, so that other per-cell tables
    // (a labelling by cell) can share this one walk of each cell.
    std::uint32_t number_of(Dart dart);
    // How many darts the cell numbered `cell` holds.
    std::size_t size_of(std::uint32_t cell) const { return cells_[cell].size; }
    // How many cells have been walked so far.
    std::size_t cell_count() const { return cells_.size(); }
    // Per dart of the map, 0 while its cell has not been walked, else 1 + its
    // cell's number; empty before the first question.
    std::span<const std::uint32_t> numbers() const { return cell_of_; }
    const GMap& map() const { return *map_; }
    Dim dimension() const { return dim_; }

private:
    const GMap* map_;
    Dim dim_;
    std::vector<std::uint32_t> cell_of_;  // per dart: 0 before its cell is walked, else 1 + its cell's number
    struct Walked {
        Dart representative;
        std::size_t size;
    };
    std::vector<Walked> cells_;  // by cell number
};

// Old-to-new numbering left by a bulk removal: every retained dart has its new
// number; removed darts have none.
class DartMap {
public:
    // The identity on darts 0 to dart_count - 1.
    static DartMap identity(std::size_t dart_count);
    // The identity on darts 0 to dart_count - 1 except the listed ones, which
    // have no number: darts set aside for a later bulk removal. Costs what it
    // lists, not the map.
    static DartMap identity_without(std::size_t dart_count, std::span<const Dart> removed);

    // The new number of a retained dart; nothing for a removed dart or one beyond
    // the old map.
    std::optional<Dart> find(Dart old) const;
    // The new number of a dart that must have survived; a removed dart is a broken
    // invariant ("retained topology must not reference a removed dart").
    Dart at(Dart old) const;
    // True when no retained dart changed its number.
    bool is_identity() const { return identity_; }
    // The number of retained darts.
    std::size_t size() const { return retained_; }

private:
    friend class GMap;
    static constexpr std::uint64_t kRemoved = ~std::uint64_t{0};

    std::vector<std::uint64_t> new_of_old_;  // empty for the identity
    std::vector<Dart> without_;              // sorted: the darts an identity leaves out
    std::size_t old_count_ = 0;
    std::size_t retained_ = 0;
    bool identity_ = true;
};

// The darts that one bulk removal takes away, fixed before the map changes so
// that the model can work out which of its cell-ownership entries survive. It
// costs what it removes, not what the map holds.
class DartRemoval {
public:
    // Repeats are harmless. Every dart must be a dart of the map and isolated;
    // anything else is a broken invariant of the calling edit ("bulk dart removal
    // requires every removed dart to be isolated").
    DartRemoval(const GMap& map, std::span<const Dart> darts);

    bool empty() const { return removed_.empty(); }
    std::size_t size() const { return removed_.size(); }
    bool removes(Dart d) const;
    // The removed darts, each once, increasing.
    std::span<const Dart> darts() const { return removed_; }
    // The dart count of the map the removal was made for.
    std::size_t dart_count() const { return dart_count_; }

    // The first dart of the dim-cell of `key`, in orbit order, that survives, or
    // nothing when the removal takes the whole cell.
    std::optional<Dart> first_retained_in_cell(const GMap& map, Dart key, Dim dim) const;

private:
    std::vector<Dart> removed_;  // sorted, without repeats
    std::size_t dart_count_ = 0;
};

// The four images of one dart, for the bulk write of a map copied from another.
struct AlphaImages {
    Dart dart;
    std::array<Dart, 4> images;
};

class GMap {
public:
    using Alphas = std::array<std::vector<Dart>, 4>;

    // An empty map: no darts, no free slots.
    GMap() = default;

    // A map from its stored fields. The four arrays must have one length, the dart
    // count; nothing otherwise. The free-slot queue is kept as stored, so that the
    // map is written back as it was read; add_dart judges each entry when its turn
    // comes.
    static std::optional<GMap> from_parts(Alphas alphas, FreeSlotQueue free_slots);

    const Alphas& alphas() const { return alphas_; }
    const FreeSlotQueue& free_slots() const { return free_slots_; }
    // Marks a queued slot that add_dart must pass over although its dart is
    // isolated: one that a record or an ownership entry names, which the map
    // itself cannot see.
    void withhold_free_slot(Dart d) { spent_slots_.insert(d); }
    // Empties the free-slot queue, so that new darts are appended: what a bulk
    // removal does, for an edit that deletes darts later in one removal.
    void clear_free_slots() {
        free_slots_.clear();
        spent_slots_.clear();
    }

    // --- Queries. A dart beyond the map is a broken invariant. ---

    std::size_t dart_count() const { return alphas_[0].size(); }
    bool contains(Dart d) const { return d.index() < dart_count(); }
    // Inline: orbit walks are sequences of these lookups.
    Dart alpha(Dim i, Dart d) const {
        const auto& array = alphas_[index_of(i)];
        if (d.index() >= array.size()) [[unlikely]]
            out_of_range(array.size(), d);
        return array[d.index()];
    }
    bool is_free(Dim i, Dart d) const { return alpha(i, d) == d; }
    bool is_isolated(Dart d) const;
    // The next dart around the vertex at the far end of d's edge, on the same side
    // of the same face.
    Dart alpha1_of_alpha0(Dart d) const;

    // --- Primitive edits (gmap.cpp). ---

    // A dart free under all four involutions: the front of the free-slot queue
    // while it holds a usable slot (a dart of the map, isolated, not handed out
    // before and not withheld), else a new dart at the end. Unusable entries
    // are dropped from the queue as they come to its front.
    Dart add_dart();
    // `count` darts free under all four involutions at the end of the map,
    // whatever the free-slot queue holds; the first of them.
    Dart append_darts(std::size_t count);
    // Links a and b under alpha i; both must be darts of the map, distinct and free.
    MapEditResult<void> link(Dim i, Dart a, Dart b);
    // Makes d and its alpha i partner free under alpha i.
    MapEditResult<void> unlink(Dim i, Dart d);
    // Sets every involution of each listed dart to the given image, with no
    // freeness or involution test: for links copied from another map, which the
    // commit's validation judges as a whole. A dart or image beyond the map is
    // a broken invariant.
    void overwrite_alphas(std::span<const AlphaImages> entries);

    // --- Orbits, cells and incidence (orbits.cpp). ---

    // The involutions whose orbit is a cell of dimension d: all but alpha d, increasing.
    // Inline: every cell walk starts here.
    static std::array<Dim, 3> cell_involutions(Dim d) {
        switch (d) {
            case Dim::Zero: return {Dim::One, Dim::Two, Dim::Three};
            case Dim::One: return {Dim::Zero, Dim::Two, Dim::Three};
            case Dim::Two: return {Dim::Zero, Dim::One, Dim::Three};
            case Dim::Three: return {Dim::Zero, Dim::One, Dim::Two};
        }
        invalid_dim(d);
    }
    // Calls `visit` on the darts of the d-cell of `dart` in orbit order until it
    // returns true, and says whether it did: a test over a small cell without
    // building an Orbit.
    bool any_in_cell(Dart dart, Dim d, absl::FunctionRef<bool(Dart)> visit) const;

    // The orbit of `start` under the listed involutions (repeats allowed).
    Orbit orbit(Dart start, std::span<const Dim> involutions) const;
    // The same walk, marking darts in the caller's reusable buffer.
    Orbit orbit(Dart start, std::span<const Dim> involutions, DartMarks& marks) const;
    // Adds every dart of the orbit of `start` to `visited`, which the caller keeps
    // across calls: one set of marks then serves a whole enumeration of cells.
    void mark_orbit(Dart start, std::span<const Dim> involutions, DartSet& visited) const;

    // The darts of the d-cell of `dart`, in orbit order from it.
    std::vector<Dart> cell_darts(Dart dart, Dim d) const;
    // The smallest dart of the d-cell of `dart`.
    Dart cell_representative(Dart dart, Dim d) const;
    // The representatives of all d-cells, increasing.
    std::vector<Dart> cells(Dim d) const;
    // One dart per target-cell meeting the container-cell of x0: the first dart of
    // the container orbit that lies in it, in orbit order. Equal dimensions are a
    // broken invariant.
    std::vector<Dart> incident_cells(Dart x0, Dim container, Dim target) const;
    // Representatives of the d-cells reached from the d-cell of `dart` across
    // alpha d, in first-reached order; the cell itself when alpha d leads back
    // into it or leaves one of its darts free.
    std::vector<Dart> adjacent_cells(Dart dart, Dim d) const;
    // Whether `to` runs the opposite way to `from` through their d-cell: crossing
    // an involution below d reverses the direction, one above keeps it. Nothing
    // when `to` is not in the d-cell of `from`.
    std::optional<bool> relative_orientation(Dart from, Dart to, Dim d) const;

    // --- Sewing and local edits (sewing.cpp). ---

    // Whether sew(i, first, second) would succeed.
    bool is_sewable(Dim i, Dart first, Dart second) const;
    // Links first and second under alpha i together with every pair of darts their
    // orbits under the sewing partners of i force to be linked, so that a valid
    // map stays valid. Nothing changes on failure.
    MapEditResult<void> sew(Dim i, Dart first, Dart second);
    // Re-pairs alpha1 around a vertex: with A, B, C the alpha1 partners of a, b
    // and alpha0(c), afterwards A is linked to B, alpha0(c) to a and b to C. Steps
    // already made are not undone on a later failure; the caller's edit rolls back.
    MapEditResult<void> splice_alpha1(Dart a, Dart b, Dart c);
    // Adds an edge of four new darts from the vertex at the far end of p's edge to
    // the one at the far end of q's edge, splitting or joining the boundary cycles
    // through them; the two sides of the new edge are alpha2 partners. Returns the
    // new edge's first dart, which the model records as a cut of its face.
    MapEditResult<Dart> insert_cut(Dart p, Dart q);

    // --- Validation (validation.cpp). ---

    // Nothing when every entry names a dart of the map, each alpha is an
    // involution and so are alpha0 alpha2, alpha0 alpha3 and alpha1 alpha3;
    // otherwise the first violation found.
    std::expected<void, GMapError> validate() const;

    // --- Bulk removal (removal.cpp). ---

    // Deletes the isolated darts of `removal` and renumbers the survivors densely
    // in their old order. Empties the free-slot queue unless nothing is removed.
    // Returns the old-to-new numbering for every place that holds darts.
    DartMap remove_isolated_darts(const DartRemoval& removal);
    DartMap remove_isolated_darts(std::span<const Dart> darts);

private:
    [[noreturn]] static void out_of_range(std::size_t size, Dart d);
    [[noreturn]] static void invalid_dim(Dim d);

    Alphas alphas_;
    FreeSlotQueue free_slots_;
    // Queued slots add_dart must not hand out: those it handed out already (a
    // stored queue may name a dart twice) and those withheld.
    absl::flat_hash_set<Dart> spent_slots_;
};

// The one corner of `corners` whose turn alpha1(alpha0(c)) lies on a cut edge, as
// that dart and its alpha2 partner; nothing when no corner or more than one does.
std::optional<std::pair<Dart, Dart>> find_single_cut_turn(const GMap& map, std::span<const Dart> corners,
                                                          absl::FunctionRef<bool(Dart)> edge_is_cut);

}  // namespace tolm
