// The attribute records of the six entity stores (VertexAttr … SolidAttr) and a
// face's boundary description (FaceBoundary, LoopDefinition). Records refer to
// the map only by dart numbers; the model that stores them is model/model.h,
// and the walks that read the loops are in model/boundary.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/functional/function_ref.h>

#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/topology/gmap.h"

namespace tolm {

// The attribute data of a record. It has no content: whether it is present says
// whether a commit has accepted the entity. Records built for an edit leave it
// absent; the commit that accepts them sets it.
struct AttributeData {
    friend constexpr bool operator==(AttributeData, AttributeData) = default;
};

enum class ParameterAxis : std::uint8_t { U = 0, V = 1 };
enum class ParameterSide : std::uint8_t { Low = 0, High = 1 };

std::string_view describe(ParameterAxis axis);
std::string_view describe(ParameterSide side);

// One boundary loop of a face: its role and one seed dart on it. Axis and side
// mean something only for the wrapping and capping roles.
struct LoopDefinition {
    enum class Role : std::uint8_t { Outer = 0, Inner = 1, Wrapping = 2, Capping = 3 };

    Role role = Role::Outer;
    ParameterAxis axis = ParameterAxis::U;
    ParameterSide side = ParameterSide::Low;
    Dart seed;

    static constexpr LoopDefinition outer(Dart seed) { return {Role::Outer, ParameterAxis::U, ParameterSide::Low, seed}; }
    static constexpr LoopDefinition inner(Dart seed) { return {Role::Inner, ParameterAxis::U, ParameterSide::Low, seed}; }
    // A loop once around the surface along the periodic direction `axis`.
    static constexpr LoopDefinition wrapping(Dart seed, ParameterAxis axis) {
        return {Role::Wrapping, axis, ParameterSide::Low, seed};
    }
    // A loop along `axis` that closes the face at the `side` end of the other
    // parameter direction (a pole).
    static constexpr LoopDefinition capping(Dart seed, ParameterAxis axis, ParameterSide side) {
        return {Role::Capping, axis, side, seed};
    }

    bool is_outer() const { return role == Role::Outer; }

    friend constexpr bool operator==(const LoopDefinition&, const LoopDefinition&) = default;
};

// A face's boundary: a list of loops (never empty; order matters) or, for a face
// without any boundary loop, one dart of its 2-cell.
struct FaceBoundary {
    struct Loops {
        std::vector<LoopDefinition> loops;
        friend bool operator==(const Loops&, const Loops&) = default;
    };
    struct Closed {
        Dart dart;
        friend constexpr bool operator==(const Closed&, const Closed&) = default;
    };

    std::variant<Loops, Closed> value;

    friend bool operator==(const FaceBoundary&, const FaceBoundary&) = default;

    // The loop list, or nothing for a Closed boundary.
    const std::vector<LoopDefinition>* loops() const {
        const Loops* l = std::get_if<Loops>(&value);
        return l ? &l->loops : nullptr;
    }
    std::vector<LoopDefinition>* loops() {
        Loops* l = std::get_if<Loops>(&value);
        return l ? &l->loops : nullptr;
    }
    // The dart of a Closed boundary, or nothing.
    const Dart* closed_dart() const {
        const Closed* c = std::get_if<Closed>(&value);
        return c ? &c->dart : nullptr;
    }
};

struct VertexAttr {
    Dart dart;  // a dart of the vertex's 0-cell; the model stores the cell's smallest
    Point point;
    std::optional<AttributeData> data;

    friend bool operator==(const VertexAttr&, const VertexAttr&) = default;
};

struct EdgeAttr {
    Dart dart;  // a dart of the edge's 1-cell; its direction is the curve's
    Curve curve;
    std::optional<AttributeData> data;

    friend bool operator==(const EdgeAttr&, const EdgeAttr&) = default;
};

struct ProfileAttr {
    Dart dart;  // a dart of the profile's chain of edges
    std::optional<AttributeData> data;

    friend bool operator==(const ProfileAttr&, const ProfileAttr&) = default;
};

// A face's parameter-space curves: for a boundary dart (on the face's 2-cell,
// along the edge the curve follows), the curve that edge traces in the (u, v)
// plane of the face's surface. Its iteration order means nothing.
//
// A value with the interface of the hash map it holds. Copies share one table
// until one of them is written: a write through any non-const member first
// makes the table its own. A copy into a renumbered map (a rigid motion's
// copy keeps every (u, v)) may read its source's table through the
// renumbering rather than hold a table of its own; it iterates in the
// source's order, and its first write makes it an ordinary table.
class PcurveMap {
public:
    using Table = absl::flat_hash_map<Dart, TrimmedCurve2>;
    using key_type = Dart;
    using mapped_type = TrimmedCurve2;
    using size_type = std::size_t;
    using iterator = Table::iterator;

    // The darts of a copy against those of its source, both ways, when the
    // copy holds every dart of the source: the source's keys all have an
    // image.
    struct Renumbering {
        std::vector<Dart> source_of;         // by copy dart index
        std::vector<std::uint32_t> copy_of;  // by source dart index
    };

    // Yields (dart, pcurve) pairs; through a renumbering, the dart is the copy's.
    class const_iterator {
    public:
        using value_type = std::pair<Dart, const TrimmedCurve2&>;
        using reference = value_type;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;

        struct Arrow {
            value_type entry;
            const value_type* operator->() const { return &entry; }
        };

        const_iterator() = default;
        const_iterator(Table::const_iterator at, const Renumbering* renumbering)
            : at_(at), renumbering_(renumbering) {}

        value_type operator*() const {
            const auto& [dart, pcurve] = *at_;
            if (renumbering_ == nullptr) return {dart, pcurve};
            return {Dart(renumbering_->copy_of[dart.index()]), pcurve};
        }
        Arrow operator->() const { return Arrow{**this}; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++at_;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }

    private:
        Table::const_iterator at_;
        const Renumbering* renumbering_ = nullptr;
    };

    PcurveMap() = default;
    PcurveMap(std::initializer_list<Table::value_type> entries) : table_(std::make_shared<Table>(entries)) {}

    // The map of `source` with each key renumbered, reading the source's
    // table. Every key of `source` must have an image.
    static PcurveMap renumbered(const PcurveMap& source, std::shared_ptr<const Renumbering> renumbering);
    // Whether the map reads another's table through a renumbering.
    bool is_renumbered() const { return renumbering_ != nullptr; }
    // Whether both read the very same table the same way.
    bool shares_table_with(const PcurveMap& other) const {
        return table_ != nullptr && table_ == other.table_ && renumbering_ == other.renumbering_;
    }

    size_type size() const { return table_ ? table_->size() : 0; }
    bool empty() const { return size() == 0; }

    const_iterator begin() const { return {table().begin(), renumbering_.get()}; }
    const_iterator end() const { return {table().end(), renumbering_.get()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator find(Dart dart) const;
    bool contains(Dart dart) const { return find(dart) != end(); }
    size_type count(Dart dart) const { return contains(dart) ? 1 : 0; }
    const TrimmedCurve2& at(Dart dart) const;

    // Writes: each makes the table the map's own first.
    iterator begin() { return own().begin(); }
    iterator end() { return own().end(); }
    iterator find(Dart dart) { return own().find(dart); }
    TrimmedCurve2& at(Dart dart) { return own().at(dart); }
    template <typename... Args>
    std::pair<iterator, bool> emplace(Args&&... args) {
        return own().emplace(std::forward<Args>(args)...);
    }
    template <typename... Args>
    std::pair<iterator, bool> try_emplace(Dart dart, Args&&... args) {
        return own().try_emplace(dart, std::forward<Args>(args)...);
    }
    template <typename Value>
    std::pair<iterator, bool> insert_or_assign(Dart dart, Value&& value) {
        return own().insert_or_assign(dart, std::forward<Value>(value));
    }
    std::pair<iterator, bool> insert(Table::value_type entry) { return own().insert(std::move(entry)); }
    size_type erase(Dart dart) {
        // Nothing to erase is no write: the table stays shared.
        if (!std::as_const(*this).contains(dart)) return 0;
        return own().erase(dart);
    }
    void erase(iterator at) { own().erase(at); }
    void reserve(size_type count) { own().reserve(count); }
    void clear() {
        table_.reset();
        renumbering_.reset();
    }

    // Contents, whatever the tables behind them.
    friend bool operator==(const PcurveMap& a, const PcurveMap& b);

private:
    const Table& table() const;
    // The table, this map's alone and keyed by its own darts.
    Table& own();

    std::shared_ptr<Table> table_;  // none: empty
    // Set: `table_` is keyed by the source's darts (and shared with it).
    std::shared_ptr<const Renumbering> renumbering_;
};

struct FaceAttr {
    Surface surface;
    FaceBoundary boundary;
    PcurveMap pcurves;
    std::optional<AttributeData> data;

    // A boundary of one Outer loop followed by one Inner loop per seed, in order.
    static FaceAttr new_(Surface surface, Dart outer_seed, std::vector<Dart> inner_seeds, PcurveMap pcurves);
    // The loops as given; an empty list is a broken invariant ("a face with no
    // loop is built with FaceAttr::closed").
    static FaceAttr from_loops(Surface surface, std::vector<LoopDefinition> loops, PcurveMap pcurves);
    // A face without a boundary loop, on any dart of its 2-cell.
    static FaceAttr closed(Surface surface, Dart dart, PcurveMap pcurves);

    // The seed of the first Outer loop ("face should have an outer loop" when
    // there is none).
    Dart outer_seed() const;
    // The Closed dart, else the first loop's seed whatever its role: the dart
    // every face view, index and check starts from.
    Dart first_seed() const;

    // Appends one Inner loop per seed. On a Closed face the result holds Inner
    // loops only.
    void add_inner_loops(std::vector<Dart> seeds);
    // Drops every Inner loop, keeping the others in order, then appends the new
    // ones; a face left without loops becomes Closed on its former first seed.
    void replace_inner_loops(std::vector<Dart> seeds);
    // The boundary becomes the list of loops, or Closed at the fallback dart
    // when the list is empty.
    void set_loops(std::vector<LoopDefinition> loops, Dart fallback);
    // Overwrites the seed of the first Outer loop, or puts an Outer loop first.
    void set_outer_seed(Dart seed);
    // The seeds moved to another map: each loop whose seed has an image keeps
    // its place with the image as seed, the others are dropped; a Closed dart
    // without an image is a broken invariant ("merged dart reference must have
    // a remapped dart").
    void remap_seed_darts(absl::FunctionRef<std::optional<Dart>(Dart)> image);

    friend bool operator==(const FaceAttr&, const FaceAttr&) = default;
};

struct SheetAttr {
    Dart root;  // any dart of the sheet
    std::optional<AttributeData> data;

    friend bool operator==(const SheetAttr&, const SheetAttr&) = default;
};

struct SolidAttr {
    std::optional<AttributeData> data;
    Dart outer_shell;                               // a dart of the outer shell's sheet
    std::optional<std::vector<Dart>> inner_shells;  // one dart per inner shell; absent counts as none

    // The inner shell darts, empty when absent.
    std::span<const Dart> inner_shell_darts() const {
        return inner_shells ? std::span<const Dart>(*inner_shells) : std::span<const Dart>();
    }

    friend bool operator==(const SolidAttr&, const SolidAttr&) = default;
};

}  // namespace tolm
