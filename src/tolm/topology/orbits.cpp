// Breadth-first orbit walks over the map, cells and their representatives,
// incidence, adjacency and relative orientation. Visited darts live in small sets
// or in a caller's epoch-stamped buffer, so a walk costs the darts it visits and
// many short walks over a large model stay linear.
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>

#include "tolm/base/fault.h"
#include "tolm/topology/gmap.h"

namespace tolm {

void DartMarks::restart(std::size_t dart_count) {
    if (stamps_.size() < dart_count) stamps_.resize(dart_count, 0);
    ++epoch_;
    if (epoch_ == 0) {
        // After 2^32 restarts old stamps could read as current: start afresh.
        std::fill(stamps_.begin(), stamps_.end(), 0);
        epoch_ = 1;
    }
}

bool DartMarks::insert(Dart d) {
    auto& stamp = stamps_[checked_index(stamps_.size(), d.index())];
    if (stamp == epoch_) return false;
    stamp = epoch_;
    return true;
}

bool DartMarks::contains(Dart d) const { return stamps_[checked_index(stamps_.size(), d.index())] == epoch_; }

DartSet::DartSet(DartMarks& marks, std::size_t dart_count) : marks_(&marks) { marks.restart(dart_count); }

namespace {

// A set that outgrows its inline room turns into bits once clearing one bit
// per dart of the map costs less than the hash inserts still to come: a word
// of 64 bits clears in well under a nanosecond, a hash insert takes tens, so
// at 1/4096 of the map (a few words per dart held) the bits are cheaper. On a
// map of up to 64k darts that is at once; on 10^6 darts after 244 darts.
constexpr std::size_t kBitsPerHeldDart = 4096;

bool test_and_set(std::vector<std::uint64_t>& bits, std::size_t dart_count, Dart d) {
    const std::size_t i = checked_index(dart_count, d.index());
    std::uint64_t& word = bits[i / 64];
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    if (word & bit) return false;
    word |= bit;
    return true;
}

}  // namespace

bool DartSet::insert_slow(Dart d) {
    if (marks_ != nullptr) return marks_->insert(d);
    if (!bits_.empty()) return test_and_set(bits_, dart_count_, d);
    if (many_.empty()) {
        if (std::find(few_.begin(), few_.end(), d) != few_.end()) return false;
        if (few_.size() < kInline) {
            few_.push_back(d);
            return true;
        }
        if (dart_count_ != 0 && few_.size() * kBitsPerHeldDart >= dart_count_) {
            bits_.assign((dart_count_ + 63) / 64, 0);
            for (Dart e : few_) test_and_set(bits_, dart_count_, e);
            few_.clear();
            return test_and_set(bits_, dart_count_, d);
        }
        many_.reserve(2 * kInline);
        many_.insert(few_.begin(), few_.end());
        few_.clear();
    }
    if (!many_.insert(d).second) return false;
    if (dart_count_ != 0 && many_.size() * kBitsPerHeldDart >= dart_count_) {
        bits_.assign((dart_count_ + 63) / 64, 0);
        for (Dart e : many_) test_and_set(bits_, dart_count_, e);
        many_ = {};
    }
    return true;
}

bool DartSet::contains(Dart d) const {
    if (marks_ != nullptr) return marks_->contains(d);
    if (!bits_.empty()) return d.index() < dart_count_ && (bits_[d.index() / 64] >> (d.index() % 64) & 1) != 0;
    if (many_.empty()) return std::find(few_.begin(), few_.end(), d) != few_.end();
    return many_.contains(d);
}

Orbit::Orbit(const GMap& map, Dart start, std::span<const Dim> involutions, DartSet visited)
    : map_(&map), visited_(std::move(visited)) {
    checked_index(map.dart_count(), start.index());
    // A repeated involution finds every image already queued, so keeping its
    // first occurrence alone yields the same darts in the same order.
    for (Dim i : involutions) {
        const Dim checked = dim_from_index(index_of(i));
        if (std::find(involutions_.begin(), involutions_.end(), checked) == involutions_.end()) {
            involutions_.push_back(checked);
        }
    }
    visited_.insert(start);
    queue_.push(start);
}

std::optional<Dart> Orbit::next() {
    if (queue_.empty()) return std::nullopt;
    const Dart d = queue_.pop();
    for (Dim i : involutions_) {
        const Dart e = map_->alpha(i, d);
        // Darts are marked when queued, not when yielded: each comes once.
        if (visited_.insert(e)) queue_.push(e);
    }
    return d;
}

std::vector<Dart> Orbit::collect_darts() {
    std::vector<Dart> darts;
    darts.reserve(4);
    while (auto d = next()) darts.push_back(*d);
    return darts;
}

void GMap::invalid_dim(Dim d) { fault("Dim::from_index: invalid index " + std::to_string(static_cast<unsigned>(d))); }

bool GMap::any_in_cell(Dart dart, Dim d, absl::FunctionRef<bool(Dart)> visit) const {
    checked_index(dart_count(), dart.index());
    const auto involutions = cell_involutions(d);
    DartSet visited(dart_count());
    WalkQueue queue;
    visited.insert(dart);
    queue.push(dart);
    while (!queue.empty()) {
        const Dart x = queue.pop();
        if (visit(x)) return true;
        for (Dim i : involutions) {
            const Dart e = alpha(i, x);
            if (visited.insert(e)) queue.push(e);
        }
    }
    return false;
}

Orbit GMap::orbit(Dart start, std::span<const Dim> involutions) const {
    return Orbit(*this, start, involutions, DartSet(dart_count()));
}

Orbit GMap::orbit(Dart start, std::span<const Dim> involutions, DartMarks& marks) const {
    return Orbit(*this, start, involutions, DartSet(marks, dart_count()));
}

namespace {

// Marks the orbit of `start` in `visited` and returns its smallest dart.
Dart mark_and_find_smallest(const GMap& map, Dart start, std::span<const Dim> involutions, DartSet& visited) {
    checked_index(map.dart_count(), start.index());
    for (Dim i : involutions) dim_from_index(index_of(i));
    WalkQueue queue;
    visited.insert(start);
    queue.push(start);
    Dart smallest = start;
    while (!queue.empty()) {
        const Dart d = queue.pop();
        smallest = std::min(smallest, d);
        for (Dim i : involutions) {
            const Dart e = map.alpha(i, d);
            if (visited.insert(e)) queue.push(e);
        }
    }
    return smallest;
}

}  // namespace

void GMap::mark_orbit(Dart start, std::span<const Dim> involutions, DartSet& visited) const {
    mark_and_find_smallest(*this, start, involutions, visited);
}

std::vector<Dart> GMap::cell_darts(Dart dart, Dim d) const {
    const auto involutions = cell_involutions(d);
    return orbit(dart, involutions).collect_darts();
}

namespace {

// The smallest dart of the orbit of `start` under the involutions a and b,
// when a third involution c leaves every dart of it free: that orbit is then
// the cell's, and the two alternate along a path or around a cycle, so the
// walk needs no set. None when some dart is not free under c, or when the
// walk runs longer than the map (involutions that are not).
std::optional<Dart> smallest_in_free_alternation(const GMap& map, Dart start, Dim a, Dim b, Dim c) {
    // The arrays are read straight: every index met is checked against the
    // map once, and a dart beyond it leaves the walk to the general one,
    // which reports it.
    const std::size_t n = map.dart_count();
    const GMap::Alphas& alphas = map.alphas();
    const std::vector<Dart>& along_a = alphas[index_of(a)];
    const std::vector<Dart>& along_b = alphas[index_of(b)];
    const std::vector<Dart>& across = alphas[index_of(c)];
    if (along_a.size() != n || along_b.size() != n || across.size() != n) return std::nullopt;
    if (across[start.index()] != start) return std::nullopt;
    const std::uint64_t limit = n;
    Dart smallest = start;
    std::uint64_t steps = 0;
    // Away from the start by a first, then, unless that came back round, by b.
    for (const bool a_first : {true, false}) {
        Dart at = start;
        bool by_a = a_first;
        while (true) {
            const Dart next = (by_a ? along_a : along_b)[at.index()];
            if (next == at) break;
            if (next == start) return smallest;
            if (next.index() >= n || across[next.index()] != next || ++steps > limit) return std::nullopt;
            smallest = std::min(smallest, next);
            at = next;
            by_a = !by_a;
        }
    }
    return smallest;
}

}  // namespace

Dart GMap::cell_representative(Dart dart, Dim d) const {
    // The orbit walk without an Orbit object: the same darts, and no order is
    // needed for a minimum. The walk always holds its start dart, so the cell is
    // never empty. A cell that its third involution leaves free (a vertex,
    // edge or face of a single volume) is a path or cycle of the other two;
    // other small cells are walked in a fixed array of the darts met, which is
    // both the queue and the set; a larger cell is walked again with a set
    // that grows.
    checked_index(dart_count(), dart.index());
    const auto involutions = cell_involutions(d);
    if (const auto smallest = smallest_in_free_alternation(*this, dart, involutions[0], involutions[1], involutions[2])) {
        return *smallest;
    }
    constexpr std::size_t kSmallCell = 24;
    std::array<Dart, kSmallCell> met;
    met[0] = dart;
    std::size_t count = 1;
    Dart smallest = dart;
    for (std::size_t head = 0; head < count; ++head) {
        const Dart x = met[head];
        for (Dim i : involutions) {
            const Dart e = alpha(i, x);
            // A free involution leads back to the dart itself, met already.
            if (e == x) continue;
            if (std::find(met.begin(), met.begin() + static_cast<std::ptrdiff_t>(count), e) !=
                met.begin() + static_cast<std::ptrdiff_t>(count)) {
                continue;
            }
            if (count == kSmallCell) {
                DartSet visited(dart_count());
                return mark_and_find_smallest(*this, dart, involutions, visited);
            }
            met[count++] = e;
            smallest = std::min(smallest, e);
        }
    }
    return smallest;
}

namespace {

// Walks darts off `stack` (holding `top` of them) until it is empty, numbering
// with `number` every unnumbered dart that one of the three involutions leads
// to and pushing it. With kBounded the stack holds `room` darts, and the walk
// stops, handing back the darts still on it, when the next dart's images might
// not fit; without, it has room for every dart of the map, which is enough
// since a dart is pushed once at most. Each dart taken counts into `count` and
// `smallest`. The values live in registers across the loop: no room to update
// on the way, no heap block that a store might alias.
template <bool kBounded>
[[gnu::always_inline]] inline std::size_t walk_cell(const Dart* a, const Dart* b, const Dart* c, std::size_t n,
                                                    std::uint32_t* cell_of, std::uint32_t number,
                                                    std::uint64_t* stack, std::size_t room, std::size_t top,
                                                    std::uint64_t& smallest, std::size_t& count) {
    std::uint64_t low = smallest;
    std::size_t taken = count;
    while (top != 0) {
        // A taken dart leaves one place and may fill three.
        if constexpr (kBounded) {
            if (top + 2 > room) break;
        }
        const std::uint64_t d = stack[--top];
        ++taken;
        low = std::min(low, d);
        const std::uint64_t images[3] = {a[d].index(), b[d].index(), c[d].index()};
        for (const std::uint64_t e : images) {
            std::uint32_t& cell = cell_of[checked_index(n, e)];
            if (cell == 0) {
                cell = number;
                stack[top++] = e;
            }
        }
    }
    smallest = low;
    count = taken;
    return top;
}

// Numbers the cell of `start` (unnumbered yet) with `number`, walking the
// orbit over the three involutions `alpha` of n darts each, and gives its
// smallest dart and its size. The smallest dart does not depend on the order
// of the walk, so a stack serves: held inline while it fits, then on the heap,
// doubling, up to room for every dart, where it needs no test of room.
Dart number_cell(const std::array<const Dart*, 3>& alpha, std::size_t n, std::uint32_t* cell_of, Dart start,
                 std::uint32_t number, std::size_t& size) {
    constexpr std::size_t kInline = 64;
    std::uint64_t inline_darts[kInline];
    cell_of[start.index()] = number;
    inline_darts[0] = start.index();
    std::uint64_t smallest = start.index();
    std::size_t count = 0;
    std::size_t left = walk_cell<true>(alpha[0], alpha[1], alpha[2], n, cell_of, number, inline_darts, kInline, 1,
                                       smallest, count);
    if (left != 0) [[unlikely]] {
        // Every dart on the stack is numbered and taken at most once, so n
        // places hold any stack of this walk.
        // The blocks are not cleared: only the places below the stack's top
        // are read.
        std::size_t room = std::min(n, 4 * kInline);
        auto spilled = std::make_unique_for_overwrite<std::uint64_t[]>(room);
        std::copy(inline_darts, inline_darts + left, spilled.get());
        while (left != 0) {
            if (room >= n) {
                walk_cell<false>(alpha[0], alpha[1], alpha[2], n, cell_of, number, spilled.get(), n, left, smallest,
                                 count);
                break;
            }
            left = walk_cell<true>(alpha[0], alpha[1], alpha[2], n, cell_of, number, spilled.get(), room, left,
                                   smallest, count);
            if (left == 0) break;
            room = std::min(n, 2 * room);
            auto grown = std::make_unique_for_overwrite<std::uint64_t[]>(room);
            std::copy(spilled.get(), spilled.get() + left, grown.get());
            spilled = std::move(grown);
        }
    }
    size = count;
    return Dart(smallest);
}

}  // namespace

std::uint32_t CellRepresentatives::number_of(Dart dart) {
    const std::size_t n = map_->dart_count();
    checked_index(n, dart.index());
    if (!cell_of_.empty()) [[likely]] {
        if (const std::uint32_t cell = cell_of_[dart.index()]; cell != 0) return cell - 1;
    }
    // Out of line: most questions are about cells walked already.
    return [this, dart, n] [[gnu::noinline]] () {
        if (cell_of_.empty()) {
            cell_of_.assign(n, 0);
            // A small map's cells fit without regrowing the tables a cell at
            // a time; a large one grows them as it goes.
            constexpr std::size_t kFirstCells = 64;
            cells_.reserve(std::min(n, kFirstCells));
        }
        if (const std::uint32_t cell = cell_of_[dart.index()]; cell != 0) return cell - 1;
        if (cells_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) fault("too many cells to number");
        const auto number = static_cast<std::uint32_t>(cells_.size() + 1);
        // The three involutions are read straight from their arrays (every
        // array of a map holds n darts).
        const auto involutions = GMap::cell_involutions(dim_);
        std::array<const Dart*, 3> alpha{};
        for (std::size_t k = 0; k < 3; ++k) {
            const std::vector<Dart>& array = map_->alphas()[index_of(involutions[k])];
            if (array.size() != n) fault("a map's involutions must all hold every dart");
            alpha[k] = array.data();
        }
        std::size_t size = 0;
        const Dart representative = number_cell(alpha, n, cell_of_.data(), dart, number, size);
        cells_.push_back(Walked{representative, size});
        return number - 1;
    }();
}

std::vector<Dart> GMap::cells(Dim d) const {
    const auto involutions = cell_involutions(d);
    DartMarks marks;
    DartSet visited(marks, dart_count());
    std::vector<Dart> representatives;
    for (std::uint64_t k = 0; k < dart_count(); ++k) {
        const Dart dart(k);
        if (visited.contains(dart)) continue;
        // Scanning in increasing order, the first dart met of a cell is its smallest.
        mark_orbit(dart, involutions, visited);
        representatives.push_back(dart);
    }
    return representatives;
}

std::vector<Dart> GMap::incident_cells(Dart x0, Dim container, Dim target) const {
    if (container == target) fault("incident_cells requires container_dim != target_dim");
    const auto container_involutions = cell_involutions(container);
    const auto target_involutions = cell_involutions(target);
    // A small container (an edge's few darts, a vertex's) is walked in a fixed
    // array in the orbit's own order, its met array doubling as the queue; a
    // dart starts a new target cell unless its cell's smallest dart is one met
    // already, which is what marking the whole cell would tell.
    checked_index(dart_count(), x0.index());
    constexpr std::size_t kSmallContainer = 16;
    std::array<Dart, kSmallContainer> met;
    met[0] = x0;
    std::size_t count = 1;
    bool small = true;
    for (std::size_t head = 0; head < count && small; ++head) {
        for (Dim i : container_involutions) {
            const Dart e = alpha(i, met[head]);
            if (std::find(met.begin(), met.begin() + static_cast<std::ptrdiff_t>(count), e) !=
                met.begin() + static_cast<std::ptrdiff_t>(count)) {
                continue;
            }
            if (count == kSmallContainer) {
                small = false;
                break;
            }
            met[count++] = e;
        }
    }
    if (small) {
        std::array<Dart, kSmallContainer> cells;
        std::vector<Dart> firsts;
        firsts.reserve(count);
        for (std::size_t k = 0; k < count; ++k) {
            const Dart cell = cell_representative(met[k], target);
            const auto end = cells.begin() + static_cast<std::ptrdiff_t>(firsts.size());
            if (std::find(cells.begin(), end, cell) != end) continue;
            cells[firsts.size()] = cell;
            firsts.push_back(met[k]);
        }
        return firsts;
    }
    Orbit walk = orbit(x0, container_involutions);
    DartSet targets(dart_count());
    std::vector<Dart> firsts;
    while (auto x = walk.next()) {
        if (targets.contains(*x)) continue;
        // The whole target cell is marked, darts outside the container included.
        mark_orbit(*x, target_involutions, targets);
        firsts.push_back(*x);
    }
    return firsts;
}

std::vector<Dart> GMap::adjacent_cells(Dart dart, Dim d) const {
    const auto involutions = cell_involutions(d);
    Orbit walk = orbit(dart, involutions);
    DartSet reached(dart_count());
    std::vector<Dart> representatives;
    while (auto x = walk.next()) {
        const Dart across = alpha(d, *x);
        if (reached.contains(across)) continue;
        representatives.push_back(mark_and_find_smallest(*this, across, involutions, reached));
    }
    return representatives;
}

std::optional<bool> GMap::relative_orientation(Dart from, Dart to, Dim d) const {
    checked_index(dart_count(), from.index());
    const auto involutions = cell_involutions(d);
    // Each queued dart carries the mark it was given when queued: false for the
    // direction of `from`, true for the opposite one.
    absl::InlinedVector<std::pair<Dart, bool>, 16> queue;
    DartSet marked(dart_count());
    marked.insert(from);
    queue.emplace_back(from, false);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const auto [x, reversed] = queue[head];
        if (x == to) return reversed;
        for (Dim g : involutions) {
            const Dart y = alpha(g, x);
            if (y == x || !marked.insert(y)) continue;
            queue.emplace_back(y, g < d ? !reversed : reversed);
        }
    }
    return std::nullopt;
}

}  // namespace tolm
