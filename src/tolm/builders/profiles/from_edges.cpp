// profile_from_edges: free edges given in any order and orientation chained
// into one profile. The end points go into a hash grid, so that counting the
// end points near each one and finding the next edge of the chain look at a
// few neighbours instead of every edge; the joins carry the profile's ends
// along instead of walking the profile again. The order of the checks, the
// start, the chain and every sew and merge are those of comparing all pairs
// and appending one edge at a time.
#include <absl/container/flat_hash_map.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "tolm/base/numeric.h"
#include "tolm/builders/profiles/chain.h"

namespace tolm {
namespace {

// The cell size is at least the join distance (1e-9), so two end points
// within it lie in the same or in neighbouring cells. Far from the origin the
// cells grow with the coordinates, so that a cell index stays well inside 64
// bits; points that close are then only those that coincide in their digits.
constexpr double kMinimumCellSize = 1e-9;
constexpr double kCellsPerMagnitude = 0x1p-40;

class EndPointGrid {
public:
    using Cell = std::array<std::int64_t, 3>;

    explicit EndPointGrid(std::span<const Point> points) : points_(points), next_(points.size(), kNone) {
        double largest = 0.0;
        for (const Point& p : points) {
            for (double c : {p.x, p.y, p.z}) {
                if (std::isfinite(c)) largest = std::max(largest, std::fabs(c));
            }
        }
        cell_size_ = std::max(kMinimumCellSize, largest * kCellsPerMagnitude);
        heads_.reserve(points.size());
        for (std::size_t i = points.size(); i-- > 0;) {
            auto [slot, inserted] = heads_.try_emplace(cell_of(points[i]), static_cast<std::uint32_t>(i));
            if (!inserted) {
                next_[i] = slot->second;
                slot->second = static_cast<std::uint32_t>(i);
            }
        }
    }

    // Calls `visit` with every point within the join distance of p, each
    // once, in increasing index within each cell.
    template <typename Visit>
    void for_each_near(const Point& p, Visit&& visit) const {
        const Cell centre = cell_of(p);
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    const auto it = heads_.find(Cell{centre[0] + dx, centre[1] + dy, centre[2] + dz});
                    if (it == heads_.end()) continue;
                    for (std::uint32_t i = it->second; i != kNone; i = next_[i]) {
                        if (points_[i].distance_squared_to(p) <= kSameChainPointSquared) visit(i);
                    }
                }
            }
        }
    }

private:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    // Indices saturate well inside 64 bits, so the neighbours' ±1 never overflow.
    static constexpr double kIndexLimit = 0x1p60;

    Cell cell_of(const Point& p) const {
        auto index = [&](double c) {
            const double scaled = std::floor(c / cell_size_);
            return saturating_cast<std::int64_t>(std::clamp(scaled, -kIndexLimit, kIndexLimit));
        };
        return {index(p.x), index(p.y), index(p.z)};
    }

    std::span<const Point> points_;
    std::vector<std::uint32_t> next_;  // the next point of the same cell
    absl::flat_hash_map<Cell, std::uint32_t> heads_;
    double cell_size_ = kMinimumCellSize;
};

// Each edge's record: its darts, end points and end vertices.
ProfileBuildResult<std::vector<ChainEdge>> edge_records(const Model& model, std::span<const EdgeKey> keys) {
    std::vector<ChainEdge> records;
    records.reserve(keys.size());
    const GMap& map = model.topology();
    for (EdgeKey key : keys) {
        const EdgeAttr* record = model.edges().get(key);
        if (record == nullptr) return std::unexpected(ProfileBuildError::MissingEdge{key});
        const Dart a = record->dart;
        const Dart b = map.alpha(Dim::Zero, a);
        const VertexAttr* at_a = nullptr;
        const VertexAttr* at_b = nullptr;
        std::optional<VertexKey> key_a, key_b;
        auto vertex_at = [&](Dart dart, std::optional<VertexKey>& key) -> const VertexAttr* {
            key = model.vertex_key_of_cell(map.cell_representative(dart, Dim::Zero));
            return key ? model.vertices().get(*key) : nullptr;
        };
        if ((at_a = vertex_at(a, key_a)) == nullptr) return std::unexpected(ProfileBuildError::MissingVertexPoint{a});
        if ((at_b = vertex_at(b, key_b)) == nullptr) return std::unexpected(ProfileBuildError::MissingVertexPoint{b});
        const ChainEdge edge{key, a, b, at_a->point, at_b->point, *key_a, *key_b};
        records.push_back(edge);
    }
    return records;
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

    std::vector<std::uint32_t> counts(ends.size(), 0);
    for (std::size_t i = 0; i < ends.size(); ++i) {
        grid.for_each_near(ends[i], [&](std::uint32_t) { ++counts[i]; });
        if (counts[i] > 2) return std::unexpected(ProfileBuildError::NonManifoldEdgeConnection{ends[i]});
    }
    std::size_t open_ends = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        if (counts[i] == 1 && open_ends++ == 0) start = i;
    }
    if (open_ends != 0 && open_ends != 2) return std::unexpected(ProfileBuildError::DisconnectedEdges{});
    const Point start_point = ends[start];

    // The edges not chained yet, kept as one array from which a chained edge
    // is removed by moving the last one into its place; among the edges that
    // meet the current point the one earliest in that array comes next.
    std::vector<std::uint32_t> remaining(edges.size());
    std::vector<std::uint32_t> position(edges.size());
    for (std::uint32_t k = 0; k < edges.size(); ++k) remaining[k] = position[k] = k;
    constexpr std::uint32_t kChained = std::numeric_limits<std::uint32_t>::max();

    std::vector<std::uint32_t> chain;
    chain.reserve(edges.size());
    Point current = start_point;
    while (!remaining.empty()) {
        std::uint32_t next = kChained;
        grid.for_each_near(current, [&](std::uint32_t end) {
            const std::uint32_t k = end / 2;
            if (position[k] != kChained && (next == kChained || position[k] < position[next])) next = k;
        });
        if (next == kChained) return std::unexpected(ProfileBuildError::DisconnectedEdges{});
        const bool from_start = edges[next].start.distance_squared_to(current) <= kSameChainPointSquared;
        const std::uint32_t moved = remaining.back();
        remaining[position[next]] = moved;
        position[moved] = position[next];
        remaining.pop_back();
        position[next] = kChained;
        chain.push_back(next);
        current = from_start ? edges[next].end : edges[next].start;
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
    for (std::size_t i = 1; i < chain.size(); ++i) {
        if (closed) return std::unexpected(ProfileBuildError::ClosedProfile{profile_dart});
        const ChainEdge& edge = edges[chain[i]];
        auto join = orient_join(profile_ends, edge);
        if (!join) return std::unexpected(join.error());
        if (auto sewn = sew_join(model, profile_ends, edge, *join); !sewn) return std::unexpected(sewn.error());
        closed = join->closes;
    }
    return profile;
}

}  // namespace tolm
