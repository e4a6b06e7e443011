// The sewing of a sweep's walls into one shell: neighbours within a loop and
// segment side to side (ring), the walls of consecutive segments top to bottom
// (joints), and both caps to the end walls, matched by end points. Every seam
// is the shared edge-pair sewing (builders/sewing/edge_pair.h), fed the keys
// each wall registered, so that no seam rebuilds the dart index.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "tolm/builders/sweep/sweep.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

namespace tolm {
namespace {

// Points coincide at a squared distance of at most this.
constexpr double kSamePointSquared = 1e-18;

std::unexpected<SweepError> sewing_failure(SweepError error) { return std::unexpected(std::move(error)); }

bool same_point(const Point& a, const Point& b) { return a.distance_squared_to(b) <= kSamePointSquared; }

// A cap dart with its keys and the points at it and at its alpha0 partner,
// read before any cap seam.
struct CapDart {
    EdgePairSide side;
    Point start;
    Point end;
};

std::vector<CapDart> cap_darts(const Model& model, FaceKey cap) {
    std::vector<CapDart> darts;
    const GMap& map = model.topology();
    for (const BoundaryCycle& loop : Face::from_key(model, cap).loops()) {
        for (Dart d : loop.darts) {
            const auto start = model.point_at_dart(d);
            const auto end = model.point_at_dart(map.alpha(Dim::Zero, d));
            if (!start || !end) continue;
            const auto side = edge_pair_side_at(model, d);
            if (!side) continue;
            darts.push_back(CapDart{*side, *start, *end});
        }
    }
    return darts;
}

EdgePairSide partner_side(const Model& model, const EdgePairSide& side) {
    return EdgePairSide{model.topology().alpha(Dim::Zero, side.dart), side.edge, side.end, side.start};
}

// The cap darts ordered by the x of their start points, so that each wall
// looks only at the darts starting within reach of its own ends rather than
// at the whole cap.
class CapIndex {
public:
    explicit CapIndex(const std::vector<CapDart>& darts) : darts_(darts) {
        order_.reserve(darts.size());
        for (std::size_t i = 0; i < darts.size(); ++i) order_.push_back(i);
        std::sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
            return darts[a].start.x < darts[b].start.x;
        });
    }

    // The first dart in walk order that starts at `from` and ends at `to`
    // (with `flipped` false), or that starts at `to` and ends at `from`.
    struct Match {
        std::size_t index;
        bool flipped;
    };
    std::optional<Match> first_match(const Point& from, const Point& to) const {
        std::optional<Match> best;
        const auto consider = [&](const Point& start, const Point& end, bool flipped) {
            // Within 1e-9 in x at most: the squared-distance test is tighter.
            const auto low = std::lower_bound(order_.begin(), order_.end(), start.x - 2e-9,
                                              [&](std::size_t i, double x) { return darts_[i].start.x < x; });
            for (auto at = low; at != order_.end() && darts_[*at].start.x <= start.x + 2e-9; ++at) {
                const CapDart& d = darts_[*at];
                if (!same_point(d.start, start) || !same_point(d.end, end)) continue;
                // Walk order decides; at one dart the unflipped reading wins.
                if (!best || *at < best->index || (*at == best->index && !flipped)) best = Match{*at, flipped};
            }
        };
        consider(from, to, false);
        consider(to, from, true);
        return best;
    }

private:
    const std::vector<CapDart>& darts_;
    std::vector<std::size_t> order_;
};

}  // namespace

std::expected<void, SweepError> sweep_sew_edge_pair(Model& model, Dart first, Dart second) {
    return sew_edge_pair<SweepError>(model, first, second);
}

SweepResult<void> sew_wall_ring(Model& model, std::span<const std::optional<SweepWall>> loop) {
    const std::size_t n = loop.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::optional<SweepWall>& here = loop[i];
        const std::optional<SweepWall>& next = loop[(i + 1) % n];
        if (!here || !here->end_side_keys || !next || !next->start_side_keys) continue;
        if (auto sewn = sew_edge_pair<SweepError>(model, *here->end_side_keys, *next->start_side_keys); !sewn) {
            return sewn;
        }
    }
    return {};
}

SweepResult<void> sew_wall_joints(Model& model, std::span<const SweepWallGroup> segments) {
    if (segments.empty()) return {};
    const std::size_t loops = segments.front().size();
    for (std::size_t l = 0; l < loops; ++l) {
        const std::size_t positions = segments.front()[l].size();
        for (std::size_t e = 0; e < positions; ++e) {
            const SweepWall* earlier = nullptr;
            for (const SweepWallGroup& segment : segments) {
                const std::optional<SweepWall>& wall = segment[l][e];
                if (!wall) continue;
                if (earlier != nullptr) {
                    if (auto sewn = sew_edge_pair<SweepError>(model, earlier->top_keys, wall->bottom_keys); !sewn) {
                        return sewn;
                    }
                }
                earlier = &*wall;
            }
        }
    }
    return {};
}

SweepResult<void> sew_swept_walls(Model& model, FaceKey cap, const SweepWallGroup& walls, bool end) {
    const std::vector<CapDart> darts = cap_darts(model, cap);
    const CapIndex index(darts);
    for (const auto& loop : walls) {
        for (const std::optional<SweepWall>& wall : loop) {
            if (!wall) continue;
            const EdgePairSide& w = end ? wall->top_keys : wall->bottom_keys;
            const Point* points = end ? wall->top_points : wall->bottom_points;
            const auto match = index.first_match(points[0], points[1]);
            if (!match) return sewing_failure(SweepError::DartWithoutEdge{w.dart});
            const EdgePairSide& side = darts[match->index].side;
            const EdgePairSide cap_side = match->flipped ? partner_side(model, side) : side;
            if (auto sewn = sew_edge_pair<SweepError>(model, cap_side, w); !sewn) return sewn;
        }
    }
    return {};
}

}  // namespace tolm
