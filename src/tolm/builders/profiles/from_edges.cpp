// profile_from_edges: free edges given in any order and orientation chained
// into one profile. The end points go into a hash grid, so that counting the
// end points near each one and finding the next edge of the chain look at a
// few neighbours instead of every edge; the joins carry the profile's ends
// along instead of walking the profile again. The order of the checks, the
// start, the chain and every sew and merge are those of comparing all pairs
// and appending one edge at a time.
#include <absl/container/flat_hash_map.h>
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

// The end points grouped by cell, each cell's points side by side with their
// coordinates, so that the points near a point are read from one block.
class EndPointGrid {
public:
    explicit EndPointGrid(std::span<const Point> points) : cell_of_(points.size()) {
        double largest = 0.0;
        for (const Point& p : points) {
            for (double c : {p.x, p.y, p.z}) {
                if (std::isfinite(c)) largest = std::max(largest, std::fabs(c));
            }
        }
        cell_size_ = std::max(kMinimumCellSize, largest * kCellsPerMagnitude);
        // Free edges that chain pairwise meet at half as many cells as they
        // have end points.
        number_of_cell_.reserve(points.size() / 2 + 1);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto [slot, inserted] = number_of_cell_.try_emplace(cell_key(cell_of(points[i])),
                                                                      static_cast<std::uint32_t>(start_.size()));
            if (inserted) start_.push_back(0);
            cell_of_[i] = slot->second;
            ++start_[slot->second];
        }
        // Counts become the start of each cell's block, then the blocks fill.
        std::uint32_t total = 0;
        for (std::uint32_t& start : start_) total += std::exchange(start, total);
        start_.push_back(total);
        std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
        entries_.resize(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            entries_[fill[cell_of_[i]]++] = {points[i], static_cast<std::uint32_t>(i)};
        }
    }

    // Calls `visit` with every point within the join distance of point i of
    // the grid, i itself included, each once.
    template <typename Visit>
    void for_each_near(std::size_t i, const Point& p, Visit&& visit) const {
        // The cells the ball around p reaches into, widened by a join distance
        // so that rounding in p ± r loses none; almost always p's own cell.
        constexpr double reach = 2 * kJoinDistance;
        const Cell low = cell_of({p.x - reach, p.y - reach, p.z - reach});
        const Cell high = cell_of({p.x + reach, p.y + reach, p.z + reach});
        if (low == high) return visit_block(cell_of_[i], p, visit);
        for (std::int64_t x = low.x; x <= high.x; ++x) {
            for (std::int64_t y = low.y; y <= high.y; ++y) {
                for (std::int64_t z = low.z; z <= high.z; ++z) {
                    const auto it = number_of_cell_.find(cell_key({x, y, z}));
                    if (it != number_of_cell_.end()) visit_block(it->second, p, visit);
                }
            }
        }
    }

    // Asks for the block of point i's cell to be fetched: the points are read
    // in an order of their own, not the blocks'.
    void prefetch(std::size_t i) const {
        if (i < cell_of_.size()) __builtin_prefetch(entries_.data() + start_[cell_of_[i]]);
    }

private:
    struct Cell {
        std::int64_t x, y, z;
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    struct Entry {
        Point point;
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
    static std::uint64_t cell_key(const Cell& c) { return absl::HashOf(c.x, c.y, c.z); }

    template <typename Visit>
    void visit_block(std::uint32_t cell, const Point& p, Visit& visit) const {
        for (std::uint32_t k = start_[cell]; k < start_[cell + 1]; ++k) {
            if (entries_[k].point.distance_squared_to(p) <= kSameChainPointSquared) visit(entries_[k].index);
        }
    }

    double cell_size_ = kMinimumCellSize;
    absl::flat_hash_map<std::uint64_t, std::uint32_t> number_of_cell_;
    std::vector<std::uint32_t> cell_of_;  // per point, its cell's number
    std::vector<std::uint32_t> start_;    // per cell, where its block starts; then the total
    std::vector<Entry> entries_;          // the points, cell by cell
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

// The defect of a closed chain of line edges as a ring (closed_ring_defect):
// its corners in chain order, each edge entered at the end the chain reached.
// A chain with another kind of edge is no polygon and is not tested. The kind
// comes from the edge's record as read in key order: the chain order would
// fetch each record from somewhere else in the store.
std::optional<ProfileBuildError> closed_line_chain_defect(const std::vector<ChainEdge>& edges,
                                                          const std::vector<std::uint32_t>& chain, Point start) {
    std::vector<Point> corners;
    corners.reserve(chain.size());
    Point at = start;
    for (const std::uint32_t k : chain) {
        const ChainEdge& edge = edges[k];
        if (!edge.line) return std::nullopt;
        corners.push_back(at);
        at = edge.start.distance_squared_to(at) <= kSameChainPointSquared ? edge.end : edge.start;
    }
    return closed_ring_defect(corners);
}

}  // namespace

ProfileBuildResult<ProfileKey> profile_from_edges(Model& model, std::span<const EdgeKey> keys) {
    auto found = edge_records(model, keys);
    if (!found) return std::unexpected(found.error());
    const std::vector<ChainEdge>& edges = *found;
    if (edges.empty()) return std::unexpected(ProfileBuildError::EmptyPolyline{});
    if (edges.size() == 1) return model.add_profile(edges[0].a, Lineage::merged({EntityKey(edges[0].key)}));

    // End point 2k is the start of edge k, 2k + 1 its end.
    std::vector<Point> ends;
    ends.reserve(2 * edges.size());
    for (const ChainEdge& e : edges) {
        ends.push_back(e.start);
        ends.push_back(e.end);
    }
    const EndPointGrid grid(ends);

    // With no point met by more than two, the points near end point i are i
    // itself and at most one partner: the chain needs no further search.
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> partner(ends.size(), kNone);
    std::size_t open_ends = 0;
    bool all_paired = true;  // every point meets exactly one other
    std::size_t start = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        grid.prefetch(i + kPrefetchAhead);
        std::uint32_t count = 0;
        grid.for_each_near(i, ends[i], [&](std::uint32_t j) {
            ++count;
            if (j != i) partner[i] = j;
        });
        if (count > 2) return std::unexpected(ProfileBuildError::NonManifoldEdgeConnection{ends[i]});
        if (count == 1 && open_ends++ == 0) start = i;
        // A NaN point is near nothing, not even itself.
        all_paired = all_paired && count == 2;
    }
    if (open_ends == 0 ? !all_paired : open_ends != 2) return std::unexpected(ProfileBuildError::DisconnectedEdges{});
    const Point start_point = ends[start];

    // The edges not chained yet, kept as one array from which a chained edge
    // is removed by moving the last one into its place; of the edges that meet
    // the current point the one earliest in that array comes next.
    std::vector<std::uint32_t> remaining(edges.size());
    std::vector<std::uint32_t> position(edges.size());
    for (std::uint32_t k = 0; k < edges.size(); ++k) remaining[k] = position[k] = k;

    std::vector<std::uint32_t> chain;
    chain.reserve(edges.size());
    std::size_t current = start;  // the end point the chain has reached
    while (!remaining.empty()) {
        std::uint32_t next = kNone;
        std::size_t met = 0;  // the end point of `next` that meets the current point
        for (const std::size_t near : {current, std::size_t{partner[current]}}) {
            if (near == kNone) continue;
            const auto k = static_cast<std::uint32_t>(near / 2);
            if (position[k] != kNone && (next == kNone || position[k] < position[next])) {
                next = k;
                met = near;
            } else if (k == next) {
                met = std::min(met, near);  // both ends meet it: its start is tested first
            }
        }
        if (next == kNone) return std::unexpected(ProfileBuildError::DisconnectedEdges{});
        const bool from_start = met % 2 == 0;
        const std::uint32_t moved = remaining.back();
        remaining[position[next]] = moved;
        position[moved] = position[next];
        remaining.pop_back();
        position[next] = kNone;
        chain.push_back(next);
        current = from_start ? 2 * std::size_t{next} + 1 : 2 * std::size_t{next};
    }

    const ChainEdge& first = edges[chain.front()];
    const bool first_forward = first.start.distance_squared_to(start_point) <= kSameChainPointSquared;
    std::vector<EntityKey> sources;
    sources.reserve(chain.size());
    for (std::uint32_t k : chain) sources.emplace_back(edges[k].key);
    const Dart profile_dart = first_forward ? first.a : first.b;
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
    for (std::size_t i = 1; i < chain.size(); ++i) {
        if (closed) return std::unexpected(ProfileBuildError::ClosedProfile{profile_dart});
        // The chain runs through the edges in an order of its own; what a join
        // a few steps ahead reads is fetched while this one is made.
        if (i + kPrefetchAhead < chain.size()) {
            const ChainEdge& ahead = edges[chain[i + kPrefetchAhead]];
            __builtin_prefetch(&edges[chain[i + 2 * kPrefetchAhead < chain.size() ? i + 2 * kPrefetchAhead : i]]);
            for (Dart d : {ahead.a, ahead.b}) {
                __builtin_prefetch(alphas[1].data() + d.index());
                __builtin_prefetch(alphas[3].data() + d.index());
            }
        }
        const ChainEdge& edge = edges[chain[i]];
        auto join = orient_join(profile_ends, edge);
        if (!join) return std::unexpected(join.error());
        if (auto sewn = sew_join(model, profile_ends, edge, *join); !sewn) return std::unexpected(sewn.error());
        closed = join->closes;
    }
    if (closed) {
        if (auto refused = closed_line_chain_defect(edges, chain, start_point)) return std::unexpected(*refused);
    }
    return profile;
}

}  // namespace tolm
