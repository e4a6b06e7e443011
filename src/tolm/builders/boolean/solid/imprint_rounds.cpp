#include "tolm/builders/boolean/solid/imprint_rounds.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <numeric>
#include <optional>
#include <utility>

#include "tolm/base/fault.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/face_domain.h"

namespace tolm {

namespace {

// Samples along each pcurve from which its cover of a period is read.
constexpr int kRoundSamples = 16;

std::optional<double> round_period(const std::optional<double>& p) {
    if (p && std::isfinite(*p) && *p > 0.0) return p;
    return std::nullopt;
}

std::size_t group_root(std::vector<std::size_t>& parent, std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

// The imprints in groups whose members meet end to end within `linear`: a
// section loop cut at a seam or at events is one group. Each group's indices
// ascend, and the groups come in the order of their first members.
std::vector<std::vector<std::size_t>> meeting_groups(std::span<const Imprint> imprints, double linear) {
    const std::size_t n = imprints.size();
    std::vector<std::pair<Point, Point>> ends;
    ends.reserve(n);
    for (const Imprint& m : imprints)
        ends.emplace_back(m.curve.point_at(m.interval.start), m.curve.point_at(m.interval.end));
    std::vector<std::size_t> parent(n);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    const double reach = linear * linear;
    const auto meet = [&](const Point& a, const Point& b) { return a.distance_squared_to(b) <= reach; };
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            const auto& [a0, a1] = ends[i];
            const auto& [b0, b1] = ends[j];
            if (meet(a0, b0) || meet(a0, b1) || meet(a1, b0) || meet(a1, b1))
                parent[group_root(parent, j)] = group_root(parent, i);
        }
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> slot(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t root = group_root(parent, i);
        if (slot[root] == n) {
            slot[root] = groups.size();
            groups.emplace_back();
        }
        groups[slot[root]].push_back(i);
    }
    return groups;
}

// Whether each end of the group's members meets another end of the group
// within `linear`: a section loop does; a chain that enters the face at its
// boundary and leaves it there again has two ends that meet nothing.
bool group_closes(std::span<const Imprint> imprints, std::span<const std::size_t> group, double linear) {
    std::vector<Point> ends;
    ends.reserve(2 * group.size());
    for (std::size_t i : group) {
        ends.push_back(imprints[i].curve.point_at(imprints[i].interval.start));
        ends.push_back(imprints[i].curve.point_at(imprints[i].interval.end));
    }
    const double reach = linear * linear;
    for (std::size_t a = 0; a < ends.size(); ++a) {
        bool met = false;
        for (std::size_t b = 0; b < ends.size() && !met; ++b) met = b != a && ends[a].distance_squared_to(ends[b]) <= reach;
        if (!met) return false;
    }
    return true;
}

// Whether the group's pcurves run round the whole period along one axis: no
// gap between their samples, taken modulo the period, as wide as a quarter of
// it. A section circle round a sphere's pole does; a closed loop that holds
// neither pole spans at most half a turn of longitude.
bool runs_round(std::span<const Imprint> imprints, std::span<const std::size_t> group, bool along_u,
                double period) {
    std::vector<double> at;
    at.reserve(group.size() * (kRoundSamples + 1));
    for (std::size_t i : group)
        for (int k = 0; k <= kRoundSamples; ++k) {
            const Point2 p = imprints[i].pcurve.point_at_fraction(static_cast<double>(k) / kRoundSamples);
            const double x = along_u ? p.x : p.y;
            if (!std::isfinite(x)) return false;
            at.push_back(x - std::floor(x / period) * period);
        }
    std::sort(at.begin(), at.end());
    double widest = at.front() + period - at.back();
    for (std::size_t k = 1; k < at.size(); ++k) widest = std::max(widest, at[k] - at[k - 1]);
    return widest < period / 4;
}

// How far the group's pcurves run along one axis, walked end to end from its
// first member: the sum of each member's own run, taken the way the walk
// passes it. Where members meet across a seam their pcurves jump by whole
// periods that are the layout's, not the section's, and add nothing. None
// where the members do not make one walk.
std::optional<double> group_run(std::span<const Imprint> imprints, std::span<const std::size_t> group, bool along_u,
                                double linear) {
    const auto along = [&](Point2 p) { return along_u ? p.x : p.y; };
    const auto run = [&](std::size_t i) {
        return along(imprints[i].pcurve.point_at_fraction(1.0)) - along(imprints[i].pcurve.point_at_fraction(0.0));
    };
    const auto start = [&](std::size_t i) { return imprints[i].curve.point_at(imprints[i].interval.start); };
    const auto end = [&](std::size_t i) { return imprints[i].curve.point_at(imprints[i].interval.end); };
    const double reach = linear * linear;
    std::vector<bool> used(group.size(), false);
    used[0] = true;
    double total = run(group[0]);
    Point at = end(group[0]);
    for (std::size_t walked = 1; walked < group.size(); ++walked) {
        std::size_t next = group.size();
        bool forward = true;
        for (std::size_t k = 0; k < group.size() && next == group.size(); ++k) {
            if (used[k]) continue;
            if (start(group[k]).distance_squared_to(at) <= reach) {
                next = k;
            } else if (end(group[k]).distance_squared_to(at) <= reach) {
                next = k;
                forward = false;
            }
        }
        if (next == group.size()) return std::nullopt;
        used[next] = true;
        total += forward ? run(group[next]) : -run(group[next]);
        at = forward ? end(group[next]) : start(group[next]);
    }
    return total;
}

// Whether the group is a round along one axis: it covers the period densely
// (runs_round) and, where its members make one walk, runs about a whole
// period along it. A loop on a torus that reaches most of the way round the
// tube and comes back covers the period as densely, and runs nowhere.
bool is_round(std::span<const Imprint> imprints, std::span<const std::size_t> group, bool along_u, double period,
              double linear) {
    if (!runs_round(imprints, group, along_u, period)) return false;
    const std::optional<double> run = group_run(imprints, group, along_u, linear);
    return !run || !(std::abs(*run) < period / 2);
}

// The outermost ring of a group whose members meet in more than pairs: the
// two section ellipses of equal cylinders with crossing axes are four arcs
// between the two points where the walls touch, and the ellipses cross
// there. No ring of them can be cut beside the other, but the ring along
// the highest arc at each meeting lies beyond all the rest, which are then
// chords of the piece on their side. Its members, ascending; nothing where
// the ends meet in pairs or the walk does not close round the period.
std::vector<std::size_t> outermost_ring(std::span<const Imprint> imprints, std::span<const std::size_t> group,
                                        bool along_u, double period, double linear) {
    const std::size_t n = group.size();
    // Each end's meeting point: the first end it meets.
    std::vector<Point> ends;
    ends.reserve(2 * n);
    for (std::size_t i : group) {
        ends.push_back(imprints[i].curve.point_at(imprints[i].interval.start));
        ends.push_back(imprints[i].curve.point_at(imprints[i].interval.end));
    }
    const double reach = linear * linear;
    std::vector<std::size_t> node(ends.size());
    std::vector<std::size_t> degree(ends.size(), 0);
    for (std::size_t a = 0; a < ends.size(); ++a) {
        node[a] = a;
        for (std::size_t b = 0; b < a; ++b) {
            if (ends[a].distance_squared_to(ends[b]) <= reach) {
                node[a] = node[b];
                break;
            }
        }
        ++degree[node[a]];
    }
    if (std::all_of(degree.begin(), degree.end(), [](std::size_t d) { return d <= 2; })) return {};
    // The level of each member across the period: its samples' mean.
    std::vector<double> level(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        for (int j = 0; j <= kRoundSamples; ++j) {
            const Point2 p = imprints[group[k]].pcurve.point_at_fraction(static_cast<double>(j) / kRoundSamples);
            level[k] += along_u ? p.y : p.x;
        }
        if (!std::isfinite(level[k])) return {};
    }
    std::vector<bool> taken(n, false);
    std::size_t first = 0;
    for (std::size_t k = 1; k < n; ++k)
        if (level[k] > level[first]) first = k;
    taken[first] = true;
    const std::size_t home = node[2 * first];
    std::size_t at = node[2 * first + 1];
    std::vector<std::size_t> ring{group[first]};
    while (at != home) {
        std::optional<std::size_t> next;
        for (std::size_t k = 0; k < n; ++k) {
            if (taken[k] || (node[2 * k] != at && node[2 * k + 1] != at)) continue;
            if (!next || level[k] > level[*next]) next = k;
        }
        if (!next) return {};
        taken[*next] = true;
        ring.push_back(group[*next]);
        at = node[2 * *next] == at ? node[2 * *next + 1] : node[2 * *next];
    }
    if (ring.size() == n || !runs_round(imprints, ring, along_u, period)) return {};
    std::sort(ring.begin(), ring.end());
    return ring;
}

}  // namespace

ImprintResult<std::vector<PlacedSection>> imprint_face_in_rounds(Model& model, FaceKey face,
                                                                 std::span<const Imprint> imprints,
                                                                 ChordLayouts* layouts, double linear,
                                                                 double parametric) {
    const FaceAttr* record = model.faces().get(face);
    if (record == nullptr || imprints.size() < 2) return imprint_face(model, face, imprints, layouts);
    const Periodicity periodicity = record->surface.periodicity();
    const std::optional<double> pu = round_period(periodicity.u_period());
    const std::optional<double> pv = round_period(periodicity.v_period());
    if (!pu && !pv) return imprint_face(model, face, imprints, layouts);
    std::vector<std::vector<std::size_t>> groups = meeting_groups(imprints, linear);
    // A round whose members cross where they meet goes first as its
    // outermost ring; the rest of it follows on the piece that holds it.
    std::vector<bool> beside_ring(groups.size(), false);
    for (std::size_t k = 0; k < groups.size(); ++k) {
        const std::vector<std::size_t>& g = groups[k];
        if (!group_closes(imprints, g, linear)) continue;
        const bool along_u = pu && runs_round(imprints, g, true, *pu);
        if (!along_u && !(pv && runs_round(imprints, g, false, *pv))) continue;
        std::vector<std::size_t> ring = outermost_ring(imprints, g, along_u, along_u ? *pu : *pv, linear);
        if (ring.empty()) continue;
        std::vector<std::size_t> rest;
        std::set_difference(g.begin(), g.end(), ring.begin(), ring.end(), std::back_inserter(rest));
        groups[k] = std::move(ring);
        groups.insert(groups.begin() + static_cast<std::ptrdiff_t>(k) + 1, std::move(rest));
        beside_ring.insert(beside_ring.begin() + static_cast<std::ptrdiff_t>(k) + 1, true);
        ++k;
    }
    if (groups.size() < 2) return imprint_face(model, face, imprints, layouts);

    // A section that runs round a period and closed loops beside it are not
    // placed by one call: the rounds go first, each loop then on its piece.
    std::vector<std::size_t> rounds;
    std::vector<const std::vector<std::size_t>*> others;
    // A chain across the face that turns most of the way round it before it
    // leaves the boundary covers the period as densely as a ring: only a
    // closed group is a round, the chain is placed on the piece that holds it.
    for (std::size_t k = 0; k < groups.size(); ++k) {
        const std::vector<std::size_t>& g = groups[k];
        if (!beside_ring[k] && group_closes(imprints, g, linear) &&
            ((pu && is_round(imprints, g, true, *pu, linear)) || (pv && is_round(imprints, g, false, *pv, linear)))) {
            rounds.insert(rounds.end(), g.begin(), g.end());
        } else {
            others.push_back(&g);
        }
    }
    if (rounds.empty() || others.empty()) return imprint_face(model, face, imprints, layouts);
    std::sort(rounds.begin(), rounds.end());

    std::vector<PlacedSection> out;
    std::vector<FaceKey> pieces{face};
    const auto note_piece = [&](FaceKey key) {
        if (!key.is_null() && std::find(pieces.begin(), pieces.end(), key) == pieces.end()) pieces.push_back(key);
    };
    const auto place = [&](FaceKey on, std::span<const std::size_t> chosen) -> ImprintResult<void> {
        std::vector<Imprint> subset;
        subset.reserve(chosen.size());
        for (std::size_t i : chosen) subset.push_back(imprints[i].to_owned());
        auto placed = imprint_face(model, on, subset, layouts);
        if (!placed) {
            ImprintError error = placed.error();
            if (auto* missing = std::get_if<ImprintError::ImprintNotPlaced>(&error.value))
                if (missing->imprint < chosen.size()) missing->imprint = chosen[missing->imprint];
            return std::unexpected(std::move(error));
        }
        for (PlacedSection& section : *placed) {
            for (ImprintedEdge& e : section.edges) {
                if (e.imprint >= chosen.size()) index_out_of_bounds(chosen.size(), e.imprint);
                e.imprint = chosen[e.imprint];
            }
            note_piece(section.face);
            note_piece(section.new_face);
            out.push_back(std::move(section));
        }
        return {};
    };
    if (auto placed = place(face, rounds); !placed) return std::unexpected(placed.error());

    // Each loop goes to the piece that holds the middle of its first member;
    // the loops of one piece are placed together.
    std::vector<DomainPolygon> polygons;
    polygons.reserve(pieces.size());
    for (FaceKey piece : pieces) {
        auto polygon = UnwrappedFaceDomain::polygon(Face::from_key(model, piece), parametric);
        if (!polygon) return std::unexpected(ImprintError::ImprintNotPlaced{face, others.front()->front()});
        polygons.push_back(std::move(*polygon));
    }
    std::vector<std::vector<std::size_t>> held(pieces.size());
    for (const std::vector<std::size_t>* g : others) {
        const Point2 uv = imprints[g->front()].pcurve.point_at_fraction(0.5);
        std::size_t k = 0;
        while (k < pieces.size() && !uv_point_is_inside(polygons[k], uv)) ++k;
        if (k == pieces.size()) return std::unexpected(ImprintError::ImprintNotPlaced{face, g->front()});
        held[k].insert(held[k].end(), g->begin(), g->end());
    }
    // Placing a loop adds pieces: only those that were there hold loops.
    for (std::size_t k = 0; k < held.size(); ++k) {
        if (held[k].empty()) continue;
        std::sort(held[k].begin(), held[k].end());
        if (auto placed = place(pieces[k], held[k]); !placed) return std::unexpected(placed.error());
    }
    return out;
}

}  // namespace tolm
