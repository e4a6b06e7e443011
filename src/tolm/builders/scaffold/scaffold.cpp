// The scaffold schemas of closed faces, the edge rings and the joining of a
// solid's shells (scaffold.h).
#include "tolm/builders/scaffold/scaffold.h"

#include <algorithm>
#include <array>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "tolm/model/model.h"

namespace tolm {
namespace {

struct ScaffoldLink {
    Dim dimension;
    std::size_t a;
    std::size_t b;
};

// The schemas' darts, then their links in order; the first failing link is
// the error.
template <std::size_t DartCount, std::size_t LinkCount>
std::expected<std::array<Dart, DartCount>, ScaffoldError> build_schema(
    Model& model, const std::array<ScaffoldLink, LinkCount>& links) {
    std::array<Dart, DartCount> darts;
    for (Dart& d : darts) d = model.add_dart();
    for (const ScaffoldLink& link : links) {
        if (auto linked = model.link(link.dimension, darts[link.a], darts[link.b]); !linked) {
            return std::unexpected(ScaffoldError{ScaffoldError::Edit{std::move(linked.error())}});
        }
    }
    return darts;
}

// One seam edge walked both ways between two poles.
constexpr std::array<ScaffoldLink, 6> kTwoPoleLinks = {{
    {Dim::Zero, 0, 1},
    {Dim::Zero, 2, 3},
    {Dim::One, 1, 2},
    {Dim::One, 3, 0},
    {Dim::Two, 0, 3},
    {Dim::Two, 1, 2},
}};

// The square a b a⁻¹ b⁻¹: two seams and one vertex.
constexpr std::array<ScaffoldLink, 12> kSquareLinks = {{
    {Dim::Zero, 0, 1},
    {Dim::Zero, 2, 3},
    {Dim::Zero, 4, 5},
    {Dim::Zero, 6, 7},
    {Dim::One, 1, 2},
    {Dim::One, 3, 4},
    {Dim::One, 5, 6},
    {Dim::One, 7, 0},
    {Dim::Two, 0, 5},
    {Dim::Two, 1, 4},
    {Dim::Two, 2, 7},
    {Dim::Two, 3, 6},
}};

}  // namespace

std::expected<ClosedFaceScaffold, ScaffoldError> scaffold_closed_face(Model& model, const Surface& surface) {
    if (!surface.is_closed()) return std::unexpected(ScaffoldError{ScaffoldError::SurfaceNotClosed{}});
    const Periodicity periodicity = surface.periodicity();
    if (periodicity.is<Periodicity::None>()) {
        return std::unexpected(ScaffoldError{ScaffoldError::SurfaceNotPeriodic{}});
    }
    if (periodicity.is<Periodicity::UV>()) {
        auto darts = build_schema<8>(model, kSquareLinks);
        if (!darts) return std::unexpected(std::move(darts.error()));
        const auto& d = *darts;
        return ClosedFaceScaffold{{{1, d[0]}, {1, d[2]}, {0, d[0]}}, d[0]};
    }
    auto darts = build_schema<4>(model, kTwoPoleLinks);
    if (!darts) return std::unexpected(std::move(darts.error()));
    const auto& d = *darts;
    return ClosedFaceScaffold{{{1, d[0]}, {0, d[0]}, {0, d[1]}}, d[0]};
}

EditResult<std::vector<std::pair<Dart, Dart>>> scaffold_ring(Model& model, std::size_t n) {
    std::vector<std::pair<Dart, Dart>> ring;
    ring.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        const Dart first = model.add_dart();
        const Dart second = model.add_dart();
        ring.emplace_back(first, second);
    }
    for (const auto& [first, second] : ring) {
        if (auto linked = model.link(Dim::Zero, first, second); !linked) return std::unexpected(linked.error());
    }
    for (std::size_t j = 0; j < n; ++j) {
        if (auto linked = model.link(Dim::One, ring[j].second, ring[(j + 1) % n].first); !linked) {
            return std::unexpected(linked.error());
        }
    }
    return ring;
}

EditResult<void> scaffold_join_shells(Model& model, SolidKey solid, std::span<const Dart> shells) {
    const std::size_t n = shells.size();
    if (n < 2) return {};
    const std::size_t sides = 2 * n;
    auto a_ring = scaffold_ring(model, sides);
    if (!a_ring) return std::unexpected(std::move(a_ring.error()));
    auto b_ring = scaffold_ring(model, sides);
    if (!b_ring) return std::unexpected(std::move(b_ring.error()));
    const auto& ring_a = *a_ring;
    const auto& ring_b = *b_ring;

    // Open one edge of each shell at its dart and hang ring A on the side of
    // the dart, ring B on the side of its alpha2 partner.
    for (std::size_t k = 0; k < n; ++k) {
        const Dart s = shells[k];
        const Dart p = model.topology().alpha(Dim::Two, s);
        if (p == s) return std::unexpected(EditError(EditError::DartAlreadyFree{s, Dim::Two}));
        const Dart a = model.topology().alpha(Dim::Zero, s);
        const Dart b = model.topology().alpha(Dim::Zero, p);
        if (auto r = model.unlink(Dim::Two, s); !r) return r;
        if (auto r = model.unlink(Dim::Two, a); !r) return r;
        if (auto r = model.link(Dim::Two, s, ring_a[2 * k].second); !r) return r;
        if (auto r = model.link(Dim::Two, a, ring_a[2 * k].first); !r) return r;
        const std::size_t m = (sides - 2 * k) % sides;
        if (auto r = model.link(Dim::Two, b, ring_b[m].second); !r) return r;
        if (auto r = model.link(Dim::Two, p, ring_b[m].first); !r) return r;
    }
    // Fold the rings onto each other along their odd (bridging) edges.
    for (std::size_t i = 1; i < sides; i += 2) {
        if (auto r = model.link(Dim::Two, ring_a[i].first, ring_b[sides - i].second); !r) return r;
        if (auto r = model.link(Dim::Two, ring_a[i].second, ring_b[sides - i].first); !r) return r;
    }
    if (auto r = model.sew(Dim::Three, ring_a[0].first, ring_b[0].second); !r) return r;

    model.invalidate_caches();
    model.embedding_mut().insert(Dim::Two, ring_a[0].first, CellOwner(solid));
    for (std::size_t i = 1; i < sides; i += 2) {
        model.invalidate_caches();
        model.embedding_mut().insert(Dim::One, ring_a[i].first, CellOwner(solid));
    }
    return {};
}

EditResult<void> scaffold_split_shells(Model& model, SolidKey solid) {
    // The scaffold face is the one 2-cell the solid owns; its two sides, the
    // rings, are sewn to each other along alpha3.
    std::optional<Dart> seed;
    for (const auto& [dart, owner] : model.embedding().cells_of(Dim::Two)) {
        if (owner == CellOwner(solid)) {
            seed = dart;
            break;
        }
    }
    if (!seed) return {};
    const GMap& map = model.topology();
    std::vector<Dart> scaffold{*seed};
    absl::flat_hash_set<Dart> in_scaffold{*seed};
    for (std::size_t k = 0; k < scaffold.size(); ++k) {
        for (const Dim i : {Dim::Zero, Dim::One, Dim::Three}) {
            const Dart next = map.alpha(i, scaffold[k]);
            if (in_scaffold.insert(next).second) scaffold.push_back(next);
        }
    }
    // Each opened shell edge hangs on one ring; across the face the other ring
    // holds the edge's former alpha2 partner.
    std::vector<std::pair<Dart, Dart>> closings;
    absl::flat_hash_set<Dart> closed;
    for (const Dart r : scaffold) {
        const Dart x = map.alpha(Dim::Two, r);
        if (in_scaffold.contains(x) || closed.contains(x)) continue;
        const Dart y = map.alpha(Dim::Two, map.alpha(Dim::Three, r));
        if (in_scaffold.contains(y) || y == x) return std::unexpected(EditError(EditError::DartAlreadyFree{x, Dim::Two}));
        closed.insert(x);
        closed.insert(y);
        closings.emplace_back(x, y);
    }
    for (const Dart d : scaffold) {
        for (const Dim i : {Dim::Zero, Dim::One, Dim::Two, Dim::Three}) {
            if (model.topology().alpha(i, d) == d) continue;
            if (auto r = model.unlink(i, d); !r) return r;
        }
    }
    for (const auto& [x, y] : closings) {
        if (auto r = model.link(Dim::Two, x, y); !r) return r;
    }
    model.remove_isolated_darts(scaffold);
    return {};
}

}  // namespace tolm
