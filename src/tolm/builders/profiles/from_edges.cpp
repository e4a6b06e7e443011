// profile_from_edges: free edges given in any order and orientation chained
// into one profile. The end points are sorted by the small cube they lie in,
// so that counting the end points near each one and finding the next edge of
// the chain look at a few neighbours instead of every edge; the joins carry the profile's ends
// along instead of walking the profile again. The order of the checks, the
// start, the chain and every sew and merge are those of comparing all pairs
// and appending one edge at a time.
#include <absl/hash/hash.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "tolm/base/numeric.h"
#include "tolm/builders/profiles/chain.h"

namespace tolm {
namespace {

// Cells are much larger than the join distance (1e-9), so that the points
// within it of a point almost always lie in that point's own cell and one
// lookup finds them. Far from the origin the cells grow with the coordinates,
// so that a cell index stays well inside 64 bits; points that close are then
// only those that coincide in their digits.
constexpr double kMinimumCellSize = 1e-6;
constexpr double kCellsPerMagnitude = 0x1p-40;
constexpr double kJoinDistance = 1e-9;
// How many points or joins ahead a loop fetches what it will read.
constexpr std::size_t kPrefetchAhead = 8;

// The end points grouped by cell: each point's cell folded into a number,
// the points sorted by it, so that the points near a point lie side by side
// in one block. The sort reads and writes the points in passes over the
// whole array rather than one scattered access per point, which is what
// keeps the cost per point the same once they outgrow the caches.
class EndPointBlocks {
public:
    // End point 2k is the start of edge k, 2k + 1 its end.
    explicit EndPointBlocks(const std::vector<ChainEdge>& edges) {
        const std::size_t count = 2 * edges.size();
        double largest = 0.0;
        for (const ChainEdge& e : edges) {
            for (double c : {e.start.x, e.start.y, e.start.z, e.end.x, e.end.y, e.end.z}) {
                if (std::isfinite(c)) largest = std::max(largest, std::fabs(c));
            }
        }
        cell_size_ = std::max(kMinimumCellSize, largest * kCellsPerMagnitude);
        entries_.reserve(count);
        for (std::size_t k = 0; k < edges.size(); ++k) {
            for (const Point& p : {edges[k].start, edges[k].end}) {
                entries_.push_back({p, cell_key(cell_of(p)), static_cast<std::uint32_t>(entries_.size())});
            }
        }
        sort_by_key();
    }

    // What counting the points within the join distance of each end point,
    // itself included, finds: the first end points (by number) met by more
    // than two or by none but themselves, how many of the latter, and whether
    // every point meets exactly one other.
    struct Meetings {
        std::size_t first_crowded = kNoPoint;
        std::size_t first_open = kNoPoint;
        std::size_t open_ends = 0;
        bool all_paired = true;
    };
    static constexpr std::size_t kNoPoint = std::numeric_limits<std::size_t>::max();

    // Counts as above, and sets each end point's partner: with fewer than
    // three near it, the other one (kNone for none).
    Meetings count_near(std::vector<std::uint32_t>& partner) const {
        Meetings found;
        partner.assign(entries_.size(), kNone);
        std::size_t first = 0;
        while (first < entries_.size()) {
            std::size_t last = first + 1;
            while (last < entries_.size() && entries_[last].key == entries_[first].key) ++last;
            for (std::size_t r = first; r < last; ++r) {
                const Entry& entry = entries_[r];
                std::uint32_t near = 0;
                std::uint32_t other = kNone;
                // A third point settles it: many points at one place cost no
                // more than three each.
                auto visit_block = [&](std::size_t from, std::size_t to) {
                    for (std::size_t k = from; k < to && near < 3; ++k) {
                        // A NaN point is near nothing, not even itself.
                        if (entries_[k].point.distance_squared_to(entry.point) <= kSameChainPointSquared) {
                            ++near;
                            if (entries_[k].index != entry.index) other = entries_[k].index;
                        }
                    }
                };
                // The cells the ball around the point reaches into, widened by
                // a join distance so that rounding in p ± r loses none; almost
                // always the point's own cell.
                constexpr double reach = 2 * kJoinDistance;
                const Point& p = entry.point;
                const Cell low = cell_of({p.x - reach, p.y - reach, p.z - reach});
                const Cell high = cell_of({p.x + reach, p.y + reach, p.z + reach});
                if (low == high) {
                    visit_block(first, last);
                } else {
                    // Each block once, though several of the cells fold alike.
                    std::uint32_t seen[8];
                    std::size_t seen_count = 0;
                    for (std::int64_t x = low.x; x <= high.x; ++x) {
                        for (std::int64_t y = low.y; y <= high.y; ++y) {
                            for (std::int64_t z = low.z; z <= high.z; ++z) {
                                const std::uint32_t key = cell_key({x, y, z});
                                if (std::find(seen, seen + seen_count, key) != seen + seen_count) continue;
                                if (seen_count < std::size(seen)) seen[seen_count++] = key;
                                const auto [from, to] = block_of(key);
                                visit_block(from, to);
                            }
                        }
                    }
                }
                partner[entry.index] = other;
                if (near > 2) found.first_crowded = std::min<std::size_t>(found.first_crowded, entry.index);
                if (near == 1) {
                    ++found.open_ends;
                    found.first_open = std::min<std::size_t>(found.first_open, entry.index);
                }
                // A NaN point, near nothing, is neither open nor paired.
                found.all_paired = found.all_paired && near == 2;
            }
            first = last;
        }
        return found;
    }

    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

private:
    struct Cell {
        std::int64_t x, y, z;
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    struct Entry {
        Point point;
        std::uint32_t key;
        std::uint32_t index;
    };

    // Indices saturate well inside 64 bits; a NaN coordinate lands in cell 0
    // (it is near nothing, and the exact test says so). Cell centres sit on
    // multiples of the cell size, so that round coordinates lie far from
    // cell walls.
    static constexpr double kIndexLimit = 0x1p60;

    std::int64_t index(double c) const {
        return saturating_cast<std::int64_t>(std::clamp(std::floor(c / cell_size_ + 0.5), -kIndexLimit, kIndexLimit));
    }
    Cell cell_of(const Point& p) const { return {index(p.x), index(p.y), index(p.z)}; }

    // The three indices folded into one number. Two cells that fold alike
    // share one block, which only adds candidates to the exact test.
    static std::uint32_t cell_key(const Cell& c) {
        const std::uint64_t h = absl::HashOf(c.x, c.y, c.z);
        return static_cast<std::uint32_t>(h ^ (h >> 32));
    }

    std::pair<std::size_t, std::size_t> block_of(std::uint32_t key) const {
        const auto by_key = [](const Entry& e, std::uint32_t k) { return e.key < k; };
        const auto from = std::lower_bound(entries_.begin(), entries_.end(), key, by_key);
        auto to = from;
        while (to != entries_.end() && to->key == key) ++to;
        return {static_cast<std::size_t>(from - entries_.begin()), static_cast<std::size_t>(to - entries_.begin())};
    }

    // Least significant digit first, eleven bits a pass; a few points are
    // sorted in place instead.
    void sort_by_key() {
        constexpr std::size_t kFewPoints = 256;
        if (entries_.size() < kFewPoints) {
            std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
            return;
        }
        constexpr unsigned kBits = 11;
        constexpr std::size_t kDigits = std::size_t{1} << kBits;
        constexpr unsigned kPasses = 3;  // 33 bits cover the key
        std::vector<std::uint32_t> counts(kPasses * kDigits, 0);
        const auto digit = [](std::uint32_t key, unsigned pass) { return (key >> (pass * kBits)) & (kDigits - 1); };
        for (const Entry& e : entries_) {
            for (unsigned pass = 0; pass < kPasses; ++pass) ++counts[pass * kDigits + digit(e.key, pass)];
        }
        std::vector<Entry> sorted(entries_.size());
        for (unsigned pass = 0; pass < kPasses; ++pass) {
            std::uint32_t* place = counts.data() + pass * kDigits;
            // A digit that all keys share moves nothing.
            if (std::find(place, place + kDigits, entries_.size()) != place + kDigits) continue;
            std::uint32_t total = 0;
            for (std::size_t d = 0; d < kDigits; ++d) total += std::exchange(place[d], total);
            for (const Entry& e : entries_) sorted[place[digit(e.key, pass)]++] = e;
            entries_.swap(sorted);
        }
    }

    double cell_size_ = kMinimumCellSize;
    std::vector<Entry> entries_;  // the points, sorted by their cell's number
};

// The vertex registered at each dart's 0-cell, read once from the vertex
// store into one slot per dart, so that the edges' ends are found by index
// rather than through the model's dart index, which a builder's first edit
// drops anyway. A cell that two vertex records claim is left to the model's
// own lookup, which knows how an open edit settles it.
class VertexOfDart {
public:
    explicit VertexOfDart(const Model& model) : model_(model), entry_of_dart_(model.topology().dart_count(), 0) {
        const GMap& map = model.topology();
        const auto involutions = GMap::cell_involutions(Dim::Zero);
        for (const auto& [key, vertex] : model.vertices()) {
            if (!map.contains(vertex.dart)) continue;
            keys_.push_back(key);
            const auto entry = static_cast<std::uint32_t>(keys_.size());
            auto claim = [&](Dart d) {
                std::uint32_t& slot = entry_of_dart_[d.index()];
                slot = slot == 0 || slot == entry ? entry : kClaimedTwice;
            };
            // The end of a free edge is a 0-cell of one dart; only a vertex
            // where edges meet needs its cell walked.
            const Dart d = vertex.dart;
            if (map.is_free(Dim::One, d) && map.is_free(Dim::Two, d) && map.is_free(Dim::Three, d)) {
                claim(d);
                continue;
            }
            Orbit cell = map.orbit(d, involutions);
            while (const auto x = cell.next()) claim(*x);
        }
    }

    std::optional<VertexKey> at(Dart d) const {
        const std::uint32_t entry = entry_of_dart_[d.index()];
        if (entry == 0) return std::nullopt;
        if (entry == kClaimedTwice) {
            return model_.vertex_key_of_cell(model_.topology().cell_representative(d, Dim::Zero));
        }
        return keys_[entry - 1];
    }

private:
    static constexpr std::uint32_t kClaimedTwice = std::numeric_limits<std::uint32_t>::max();

    const Model& model_;
    std::vector<std::uint32_t> entry_of_dart_;  // 0 for no vertex, else 1 + the place of its key
    std::vector<VertexKey> keys_;
};

// Each edge's record: its darts, end points and end vertices.
ProfileBuildResult<std::vector<ChainEdge>> edge_records(const Model& model, std::span<const EdgeKey> keys) {
    std::vector<ChainEdge> records;
    records.reserve(keys.size());
    const GMap& map = model.topology();
    const VertexOfDart vertex_of(model);
    for (EdgeKey key : keys) {
        const EdgeAttr* record = model.edges().get(key);
        if (record == nullptr) return std::unexpected(ProfileBuildError::MissingEdge{key});
        const Dart a = record->dart;
        const Dart b = map.alpha(Dim::Zero, a);
        const auto key_a = vertex_of.at(a);
        if (!key_a) return std::unexpected(ProfileBuildError::MissingVertexPoint{a});
        const auto key_b = vertex_of.at(b);
        if (!key_b) return std::unexpected(ProfileBuildError::MissingVertexPoint{b});
        records.push_back({key, a, b, model.vertices().get(*key_a)->point, model.vertices().get(*key_b)->point,
                           *key_a, *key_b, record->curve.is<Line>()});
    }
    return records;
}

// The defect of a closed chain of line edges as a ring (closed_ring_defect),
// the records given in chain order: its corners, each edge entered at the end
// the chain reached.
// A chain with another kind of edge is no polygon and is not tested. The kind
// comes from the edge's record as read in key order: the chain order would
// fetch each record from somewhere else in the store.
std::optional<ProfileBuildError> closed_line_chain_defect(std::span<const ChainEdge> chain, Point start) {
    std::vector<Point> corners;
    corners.reserve(chain.size());
    Point at = start;
    for (const ChainEdge& edge : chain) {
        if (!edge.line) return std::nullopt;
        corners.push_back(at);
        at = edge.start.distance_squared_to(at) <= kSameChainPointSquared ? edge.end : edge.start;
    }
    return closed_ring_defect(corners);
}

// Moves record chain[i] to place i, following each cycle of the permutation:
// no second array of records, and each record read once. A runner a few
// steps ahead on the cycle fetches the records to come, as the cycle visits
// them in an order of its own.
void into_chain_order(std::vector<ChainEdge>& records, const std::vector<std::uint32_t>& chain) {
    std::vector<bool> placed(records.size(), false);
    for (std::size_t first = 0; first < records.size(); ++first) {
        if (placed[first]) continue;
        const ChainEdge held = records[first];
        std::size_t ahead = first;
        for (std::size_t s = 0; s < kPrefetchAhead; ++s) ahead = chain[ahead];
        std::size_t at = first;
        while (true) {
            placed[at] = true;
            const std::size_t from = chain[at];
            if (from == first) break;
            const auto* fetch = reinterpret_cast<const char*>(&records[ahead]);
            __builtin_prefetch(fetch);
            __builtin_prefetch(fetch + sizeof(ChainEdge) - 1);
            ahead = chain[ahead];
            records[at] = records[from];
            at = from;
        }
        records[at] = held;
    }
}

}  // namespace

ProfileBuildResult<ProfileKey> profile_from_edges(Model& model, std::span<const EdgeKey> keys) {
    auto found = edge_records(model, keys);
    if (!found) return std::unexpected(found.error());
    std::vector<ChainEdge>& edges = *found;
    if (edges.empty()) return std::unexpected(ProfileBuildError::EmptyPolyline{});
    if (edges.size() == 1) return model.add_profile(edges[0].a, Lineage::merged({EntityKey(edges[0].key)}));

    // End point 2k is the start of edge k, 2k + 1 its end.
    const auto end_point = [&](std::size_t i) -> const Point& {
        return i % 2 == 0 ? edges[i / 2].start : edges[i / 2].end;
    };
    constexpr std::uint32_t kNone = EndPointBlocks::kNone;
    std::vector<std::uint32_t> partner;
    const auto meetings = EndPointBlocks(edges).count_near(partner);
    if (meetings.first_crowded != EndPointBlocks::kNoPoint) {
        return std::unexpected(ProfileBuildError::NonManifoldEdgeConnection{end_point(meetings.first_crowded)});
    }
    if (meetings.open_ends == 0 ? !meetings.all_paired : meetings.open_ends != 2) {
        return std::unexpected(ProfileBuildError::DisconnectedEdges{});
    }
    // With no point met by more than two, the points near end point i are i
    // itself and at most one partner: the chain needs no further search. A
    // closed chain starts at the first edge's start.
    const std::size_t start = meetings.open_ends == 0 ? 0 : meetings.first_open;
    const Point start_point = end_point(start);

    // Of the edges that meet the current point, the one given first comes
    // next. Past the first step the current point is the far end of the edge
    // just chained, so only its partner's edge can be new: a tie between two
    // new edges arises at the start alone, where the order given decides.
    std::vector<bool> chained(edges.size(), false);
    std::vector<std::uint32_t> chain;
    chain.reserve(edges.size());
    std::size_t current = start;  // the end point the chain has reached
    while (chain.size() < edges.size()) {
        std::uint32_t next = kNone;
        std::size_t met = 0;  // the end point of `next` that meets the current point
        for (const std::size_t near : {current, std::size_t{partner[current]}}) {
            if (near == kNone) continue;
            const auto k = static_cast<std::uint32_t>(near / 2);
            if (chained[k]) continue;
            if (next == kNone || k < next) {
                next = k;
                met = near;
            } else if (k == next) {
                met = std::min(met, near);  // both ends meet it: its start is tested first
            }
        }
        if (next == kNone) return std::unexpected(ProfileBuildError::DisconnectedEdges{});
        chained[next] = true;
        chain.push_back(next);
        current = met % 2 == 0 ? 2 * std::size_t{next} + 1 : 2 * std::size_t{next};
    }

    // The records put into chain order once, in place: the sources, the
    // joins and the corners then read them one after another.
    into_chain_order(edges, chain);
    const std::vector<ChainEdge>& ordered = edges;

    const ChainEdge& first = ordered.front();
    const bool first_forward = first.start.distance_squared_to(start_point) <= kSameChainPointSquared;
    std::vector<EntityKey> sources;
    sources.reserve(ordered.size());
    for (const ChainEdge& e : ordered) sources.emplace_back(e.key);
    const Dart profile_dart = first_forward ? first.a : first.b;
    // The profile's creation and a merge per join: room for them at once, so
    // that a long chain does not regrow the event list.
    model.reserve_events(chain.size() + 1);
    const ProfileKey profile = model.add_profile(profile_dart, Lineage::merged(std::move(sources)));

    // The profile's start is its dart; its end is the first edge's other dart.
    ChainEnds profile_ends{profile_dart,
                           first_forward ? first.start : first.end,
                           first_forward ? first.start_vertex : first.end_vertex,
                           first_forward ? first.b : first.a,
                           first_forward ? first.end : first.start,
                           first_forward ? first.end_vertex : first.start_vertex};
    bool closed = false;
    const auto& alphas = model.topology().alphas();
    for (std::size_t i = 1; i < ordered.size(); ++i) {
        if (closed) return std::unexpected(ProfileBuildError::ClosedProfile{profile_dart});
        // The chain runs through the darts in an order of their own; what a
        // join a few steps ahead reads is fetched while this one is made.
        if (i + kPrefetchAhead < ordered.size()) {
            const ChainEdge& ahead = ordered[i + kPrefetchAhead];
            for (Dart d : {ahead.a, ahead.b}) {
                __builtin_prefetch(alphas[1].data() + d.index());
                __builtin_prefetch(alphas[3].data() + d.index());
            }
        }
        const ChainEdge& edge = ordered[i];
        auto join = orient_join(profile_ends, edge);
        if (!join) return std::unexpected(join.error());
        if (auto sewn = sew_join(model, profile_ends, edge, *join); !sewn) return std::unexpected(sewn.error());
        closed = join->closes;
    }
    if (closed) {
        if (auto refused = closed_line_chain_defect(ordered, start_point)) return std::unexpected(*refused);
    }
    return profile;
}

}  // namespace tolm
