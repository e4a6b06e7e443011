// Rings split at their bridges: the edge uses of each ring matched in pairs
// that run one edge both ways on one track, the ring cut in two at each pair,
// and the enclosing part told from the holes by the area it bounds.
#include "tolm/exchange/step/export/bridges.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "tolm/model/model.h"

namespace tolm {
namespace {

// Two uses lie on one track when their ends and middles agree within this
// share of the domain's diagonal: far finer than a period, which parts the
// two uses of a seam, and far coarser than the rounding of two pcurves of one
// curve.
constexpr double kBridgeTrackShare = 1e-7;
// Points taken along each use for the area a part bounds.
constexpr int kBridgeAreaSamples = 8;

struct BridgeUse {
    const DomainPiece* piece = nullptr;
    std::optional<EdgeKey> edge;
};

class BridgeFinder {
public:
    BridgeFinder(const Face& face, const UnwrappedFaceDomain& domain) : model_(*face.model) {
        for (const DomainLoop& loop : domain.loops)
            for (const DomainPiece& piece : loop) pieces_.try_emplace(piece.dart, &piece);
        tolerance_ = kBridgeTrackShare * std::max(1.0, (domain.max - domain.min).length());
    }

    // The piece and edge of each stretch; nothing when a stretch is synthetic
    // or its piece is unknown, and the ring is then left whole.
    std::optional<std::vector<BridgeUse>> uses(const Ring& ring) const {
        std::vector<BridgeUse> out;
        out.reserve(ring.stretches.size());
        const GMap& map = model_.topology();
        for (const Stretch& stretch : ring.stretches) {
            const Stretch::EdgeUse* use = stretch.edge_use();
            if (use == nullptr || use->enters_at) return std::nullopt;
            const auto piece = pieces_.find(use->dart);
            if (piece == pieces_.end() || !map.contains(use->dart)) return std::nullopt;
            out.push_back({piece->second, model_.edge_key_of_cell(map.cell_representative(use->dart, Dim::One))});
        }
        return out;
    }

    // Whether the two uses run one edge both ways on one track.
    bool bridge(const BridgeUse& a, const BridgeUse& b) const {
        if (!a.edge || a.edge != b.edge) return false;
        return near(a.piece->start(), b.piece->end()) && near(a.piece->end(), b.piece->start()) &&
               near(a.piece->position(0.5), b.piece->position(0.5));
    }

    // Twice the area the uses bound, by the shoelace rule over samples.
    static double twice_area(const std::vector<BridgeUse>& uses) {
        double sum = 0.0;
        std::optional<Point2> previous, first;
        for (const BridgeUse& use : uses) {
            for (int k = 0; k < kBridgeAreaSamples; ++k) {
                const Point2 p = use.piece->position(static_cast<double>(k) / kBridgeAreaSamples);
                if (previous) sum += previous->x * p.y - p.x * previous->y;
                else first = p;
                previous = p;
            }
        }
        if (previous && first) sum += previous->x * first->y - first->x * previous->y;
        return sum;
    }

private:
    bool near(Point2 a, Point2 b) const { return a.distance_to(b) <= tolerance_; }

    const Model& model_;
    absl::flat_hash_map<Dart, const DomainPiece*> pieces_;
    double tolerance_ = 0.0;
};

// The first pair of uses that make a bridge, found through the earlier use of
// each edge: an edge is run at most twice by one loop.
std::optional<std::pair<std::size_t, std::size_t>> first_bridge(const BridgeFinder& finder,
                                                                const std::vector<BridgeUse>& uses) {
    absl::flat_hash_map<EdgeKey, std::size_t> earlier;
    for (std::size_t j = 0; j < uses.size(); ++j) {
        if (!uses[j].edge) continue;
        const auto [at, fresh] = earlier.try_emplace(*uses[j].edge, j);
        if (!fresh && finder.bridge(uses[at->second], uses[j])) return std::pair{at->second, j};
    }
    return std::nullopt;
}

struct BridgePart {
    std::vector<Stretch> stretches;
    std::vector<BridgeUse> uses;
};

// The ring cut at its bridges, part by part: each pair found cuts the part
// into what lies outside the pair and what lies between its two uses.
std::vector<BridgePart> parts_at_bridges(const BridgeFinder& finder, BridgePart whole) {
    std::vector<BridgePart> pending{std::move(whole)}, done;
    while (!pending.empty()) {
        BridgePart part = std::move(pending.back());
        pending.pop_back();
        const std::size_t n = part.uses.size();
        const auto pair = first_bridge(finder, part.uses);
        if (!pair) {
            if (!part.uses.empty()) done.push_back(std::move(part));
            continue;
        }
        const auto [i, j] = *pair;
        BridgePart inside, outside;
        for (std::size_t k = 0; k < n; ++k) {
            if (k == i || k == j) continue;
            BridgePart& to = (k > i && k < j) ? inside : outside;
            to.stretches.push_back(std::move(part.stretches[k]));
            to.uses.push_back(part.uses[k]);
        }
        pending.push_back(std::move(outside));
        pending.push_back(std::move(inside));
    }
    return done;
}

// Whether a use of the ring may have a partner running its edge the other way:
// the other side of its edge, at either end, is where a use of the ring
// starts. Most rings have none and are left at this test, which reads the map
// alone.
bool may_hold_bridge(const GMap& map, const Ring& ring) {
    constexpr std::size_t kScanned = 16;
    absl::flat_hash_set<Dart> starts;
    std::vector<Dart> darts;
    darts.reserve(ring.stretches.size());
    for (const Stretch& stretch : ring.stretches) {
        const Stretch::EdgeUse* use = stretch.edge_use();
        if (use == nullptr) return false;
        if (!map.contains(use->dart)) return false;
        darts.push_back(use->dart);
    }
    const bool small = darts.size() <= kScanned;
    if (!small) starts.insert(darts.begin(), darts.end());
    const auto starts_a_use = [&](Dart d) {
        return small ? std::find(darts.begin(), darts.end(), d) != darts.end() : starts.contains(d);
    };
    for (Dart d : darts) {
        const Dart across = map.alpha(Dim::Two, d);
        if (across == d) continue;
        if (starts_a_use(across) || starts_a_use(map.alpha(Dim::Zero, across))) return true;
    }
    return false;
}

}  // namespace

void split_rings_at_bridges(const Face& face, const UnwrappedFaceDomain& domain, std::vector<Ring>& rings) {
    const GMap& map = face.model->topology();
    if (std::none_of(rings.begin(), rings.end(), [&](const Ring& ring) { return may_hold_bridge(map, ring); })) return;
    const BridgeFinder finder(face, domain);
    std::vector<Ring> split;
    split.reserve(rings.size());
    std::vector<Ring> holes;
    for (Ring& ring : rings) {
        auto uses = finder.uses(ring);
        if (!uses || !first_bridge(finder, *uses)) {
            (ring.outer ? split : holes).push_back(std::move(ring));
            continue;
        }
        std::vector<BridgePart> parts = parts_at_bridges(finder, {std::move(ring.stretches), std::move(*uses)});
        std::size_t enclosing = parts.size();
        if (ring.outer) {
            double largest = -1.0;
            for (std::size_t p = 0; p < parts.size(); ++p) {
                const double area = std::abs(BridgeFinder::twice_area(parts[p].uses));
                if (area > largest) {
                    largest = area;
                    enclosing = p;
                }
            }
        }
        for (std::size_t p = 0; p < parts.size(); ++p)
            (p == enclosing ? split : holes).push_back(Ring{std::move(parts[p].stretches), p == enclosing});
    }
    for (Ring& hole : holes) split.push_back(std::move(hole));
    rings = std::move(split);
}

}  // namespace tolm
