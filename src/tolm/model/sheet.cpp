// Sheet components. A solid's boundary darts fall into connected pieces (joined
// by alpha0, alpha1 and by crossings through the faces, past inner walls), one
// per shell; every difficulty falls back to the dart's 3-cell orbit.
#include "tolm/model/sheet.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "tolm/base/fault.h"
#include "tolm/model/model.h"
#include "tolm/model/boundary.h"

namespace tolm {
namespace {

std::vector<Dart> volume_orbit(const GMap& map, Dart dart) { return map.cell_darts(dart, Dim::Three); }

// One solid's 3-cell, read once: for each of its darts whether it runs with
// the dart the cell was first walked from, whether its face is not the
// solid's own (a boundary dart, on no inner wall) and, for a boundary dart,
// the dart beyond its face (step_over_owned_cells). The entries start in a
// hash map of the cell's own darts and move into one slot per dart of the map
// once the cell is a good part of it, so that a small solid in a large model
// costs itself alone and a large one costs no hash probes.
class SolidCell {
public:
    struct Entry {
        Dart crossing;
        bool with_root = false;
        bool boundary = false;
        bool held = false;         // a dart of the cell
        std::uint32_t walked = 0;  // the last walk of a shell that met the dart
    };

    // Nothing when the cell has no consistent sense or a boundary dart's
    // crossing runs onto a free dart: the sheets through it are then their
    // volume orbits.
    static std::unique_ptr<SolidCell> read(const GMap& map, const Labelling& labelling, SolidKey solid, Dart root) {
        const CellOwner owner(solid);
        auto cell = std::unique_ptr<SolidCell>(new SolidCell(map.dart_count()));
        // Each dart is marked when first queued, so it is queued once; a
        // neighbour already marked with the dart's own sense means no
        // consistent sense.
        std::vector<std::pair<Dart, bool>> queue{{root, true}};
        cell->put(root, Entry{Dart(), true, false, true});
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const auto [x, sense] = queue[head];
            const auto labelled = labelling.owner_of(Dim::Two, x);
            if (!labelled || *labelled != owner) {
                const auto across = step_over_owned_cells(map, labelling, Dim::Two, x);
                if (!across) return nullptr;
                cell->put(x, Entry{*across, sense, true, true});
            }
            for (Dim i : GMap::cell_involutions(Dim::Three)) {
                const Dart y = map.alpha(i, x);
                if (y == x) continue;
                const Entry held = cell->find(y);
                if (held.held) {
                    if (held.with_root == sense) return nullptr;
                    continue;
                }
                cell->put(y, Entry{Dart(), !sense, false, true});
                queue.emplace_back(y, !sense);
            }
        }
        return cell;
    }

    // The dart's entry; one not held for a dart outside the cell.
    Entry find(Dart d) const {
        if (!slots_.empty()) return d.index() < slots_.size() ? slots_[d.index()] : Entry{};
        const auto it = sparse_.find(d);
        return it == sparse_.end() ? Entry{} : it->second;
    }

    // The entry of a dart of the cell, for a walk to mark; nothing for a dart
    // outside it. The entries stay where they are once the cell is read.
    Entry* held(Dart d) {
        if (!slots_.empty()) return d.index() < slots_.size() && slots_[d.index()].held ? &slots_[d.index()] : nullptr;
        const auto it = sparse_.find(d);
        return it == sparse_.end() ? nullptr : &it->second;
    }

    // A number for the next walk of a shell, which marks the entries it meets
    // with it: no walk needs a set of its own.
    std::uint32_t next_walk() { return ++walks_; }

private:
    explicit SolidCell(std::size_t dart_count) : dart_count_(dart_count) {}

    void put(Dart d, const Entry& entry) {
        if (!slots_.empty()) {
            slots_[d.index()] = entry;
            return;
        }
        sparse_.insert_or_assign(d, entry);
        if (sparse_.size() * 8 >= dart_count_) {
            slots_.resize(dart_count_);
            for (const auto& [dart, held] : sparse_) slots_[dart.index()] = held;
            sparse_ = {};
        }
    }

    std::size_t dart_count_;
    std::uint32_t walks_ = 0;
    std::vector<Entry> slots_;
    absl::flat_hash_map<Dart, Entry> sparse_;
};

}  // namespace

// Each solid met so far, by key (a solid owns one 3-cell): its cell as read,
// or none when its sheets are volume orbits.
struct SheetWalks::Solids {
    absl::flat_hash_map<SolidKey, std::unique_ptr<SolidCell>> cells;
};

namespace {

// The 3-cell orbit of `dart` as GMap::cell_darts lists it: breadth first over
// alpha0, alpha1 and alpha2 in that order, each dart taken when first queued,
// the list its own queue. The involutions are read straight from their
// arrays, and each dart is marked with a number of this walk in the thread's
// stamps (one slot per dart of the largest map walked, kept between walks;
// the walk calls out to nothing, so no other walk holds them meanwhile): a
// sheet costs its own darts, not a set's upkeep. Nothing when an array does
// not hold every dart or the walk meets a dart beyond them: cell_darts then
// says what is wrong.
struct OrbitStamps {
    std::vector<std::uint32_t> slots;
    std::uint32_t last = 0;

    // Out of line: a walk holds the thread's stamps by reference and does not
    // look the thread's storage up again at every dart.
    [[gnu::noinline]] static OrbitStamps& of_thread() {
        thread_local OrbitStamps stamps;
        return stamps;
    }
};

std::optional<std::vector<Dart>> stamped_volume_orbit(const GMap& map, Dart dart) {
    const std::size_t n = map.dart_count();
    const GMap::Alphas& alphas = map.alphas();
    if (dart.index() >= n) return std::nullopt;
    const Dart* along[3];
    for (std::size_t k = 0; k < 3; ++k) {
        const std::vector<Dart>& array = alphas[index_of(GMap::cell_involutions(Dim::Three)[k])];
        if (array.size() != n) return std::nullopt;
        along[k] = array.data();
    }
    OrbitStamps& stamps = OrbitStamps::of_thread();
    if (stamps.slots.size() < n) stamps.slots.resize(n, 0);
    if (++stamps.last == 0) {
        std::fill(stamps.slots.begin(), stamps.slots.end(), 0);
        stamps.last = 1;
    }
    const std::uint32_t stamp = stamps.last;
    std::uint32_t* const slot = stamps.slots.data();
    std::vector<Dart> orbit{dart};
    slot[dart.index()] = stamp;
    for (std::size_t head = 0; head < orbit.size(); ++head) {
        const std::size_t x = orbit[head].index();
        for (const Dart* alpha : along) {
            const Dart y = alpha[x];
            if (y.index() >= n) return std::nullopt;
            std::uint32_t& held = slot[y.index()];
            if (held == stamp) continue;
            held = stamp;
            orbit.push_back(y);
        }
    }
    return orbit;
}

}  // namespace

SheetWalks::SheetWalks(const Model& model) : model_(model), solids_(std::make_unique<Solids>()) {}
SheetWalks::~SheetWalks() = default;

Sheet::Walk SheetWalks::walk(Dart dart) {
    const GMap& map = model_.topology();
    const auto orbit = [&] { return Sheet::Walk{volume_orbit(map, dart), std::nullopt}; };
    // Only a registered solid owns a 3-cell: without one there is no labelling
    // to build for this.
    if (model_.solids().empty()) return orbit();
    // While an edit leaves the Embedding inconsistent there is no labelling to
    // read; the volume orbit still describes the sheet.
    const Labelling* labelling = model_.try_labelling();
    if (labelling == nullptr) return orbit();
    const auto owner = labelling->owner_of(Dim::Three, dart);
    if (!owner || !owner->is<SolidKey>()) return orbit();
    auto [at, added] = solids_->cells.try_emplace(*owner->get_if<SolidKey>());
    if (added) at->second = SolidCell::read(map, *labelling, *owner->get_if<SolidKey>(), dart);
    SolidCell* cell = at->second.get();
    if (cell == nullptr) return orbit();
    SolidCell::Entry* start = cell->held(dart);
    // A dart on an inner wall of the solid lies on no shell.
    if (start == nullptr || !start->boundary) return orbit();
    // The shell through the dart: its boundary darts joined by alpha0, alpha1
    // and the crossings, breadth first from the dart. The component is its
    // own queue: each dart is marked when first queued, so it is held once,
    // in walk order.
    const std::uint32_t walk = cell->next_walk();
    const bool start_with_root = start->with_root;
    start->walked = walk;
    std::vector<Dart> component{dart};
    std::vector<bool> against{false};
    for (std::size_t head = 0; head < component.size(); ++head) {
        const Dart d = component[head];
        for (Dart next : {map.alpha(Dim::Zero, d), map.alpha(Dim::One, d), cell->held(d)->crossing}) {
            SolidCell::Entry* entry = cell->held(next);
            if (entry == nullptr || !entry->boundary || entry->walked == walk) continue;
            entry->walked = walk;
            component.push_back(next);
            against.push_back(entry->with_root != start_with_root);
        }
    }
    return Sheet::Walk{std::move(component), std::move(against)};
}

std::vector<Dart> SheetWalks::darts(Dart dart) {
    // Only a 2-cell the Embedding gives to a solid is an inner wall or a
    // connector. Without one every dart of a solid's cell bounds it and
    // crosses its face by alpha2, so a shell's walk, breadth first through
    // alpha0, alpha1 and the crossing, lists the 3-cell orbit in orbit order:
    // neither the labelling nor the solid's cell need be read for the darts.
    if (model_.embedding().cells_of(Dim::Two).empty()) {
        checked_index(model_.topology().dart_count(), dart.index());
        if (auto orbit = stamped_volume_orbit(model_.topology(), dart))
            return std::move(*orbit);
        return volume_orbit(model_.topology(), dart);
    }
    return walk(dart).darts;
}

void SheetWalks::mark_darts(Dart dart, std::vector<std::uint32_t>& marks, std::uint32_t number) {
    const GMap& map = model_.topology();
    const std::size_t n = map.dart_count();
    const GMap::Alphas& alphas = map.alphas();
    const bool arrays_whole = std::all_of(alphas.begin(), alphas.end(), [&](const auto& a) { return a.size() == n; });
    if (model_.embedding().cells_of(Dim::Two).empty() && arrays_whole && marks.size() >= n) {
        // The darts are the 3-cell orbit's, as in darts(); only which darts,
        // not their order, is written, so a stack walks them and the marks
        // are its own.
        checked_index(n, dart.index());
        absl::InlinedVector<Dart, 64> pending{dart};
        marks[dart.index()] = number;
        while (!pending.empty()) {
            const Dart x = pending.back();
            pending.pop_back();
            for (Dim i : {Dim::Zero, Dim::One, Dim::Two}) {
                const Dart e = alphas[index_of(i)][x.index()];
                std::uint32_t& mark = marks[checked_index(n, e.index())];
                if (mark != number) {
                    mark = number;
                    pending.push_back(e);
                }
            }
        }
        return;
    }
    for (Dart d : darts(dart)) marks[d.index()] = number;
}

Dart SheetWalks::smallest_dart(Dart dart) {
    const Sheet::Walk walked = walk(dart);
    if (!walked.against) return model_.topology().cell_representative(dart, Dim::Three);
    return *std::min_element(walked.darts.begin(), walked.darts.end());
}

std::vector<Dart> Sheet::darts(const Model& model, Dart dart) { return SheetWalks(model).darts(dart); }

Sheet::Walk Sheet::walk(const Model& model, Dart dart) { return SheetWalks(model).walk(dart); }

Dart Sheet::smallest_dart(const Model& model, Dart dart) { return SheetWalks(model).smallest_dart(dart); }

bool Sheet::is_closed(const Model& model, Dart dart) {
    const GMap& map = model.topology();
    for (Dart d : darts(model, dart)) {
        for (Dim i : {Dim::Zero, Dim::One, Dim::Two}) {
            if (map.is_free(i, d)) return false;
        }
    }
    return true;
}

}  // namespace tolm
