// Sewing whole orbits together and the local edits builders compose faces from:
// re-pairing alpha1 around a vertex, inserting a cut edge across a face, and
// finding the one corner whose turn lies on a cut. Primitive link and unlink are
// in gmap.cpp.
#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <optional>
#include <span>

#include "tolm/base/fault.h"
#include "tolm/topology/gmap.h"

namespace tolm {
namespace {

// The involutions that must be sewn along with alpha i: those whose index differs
// from i by at least 2, the pairs whose compositions a valid map keeps involutive.
std::span<const Dim> sewing_partners(Dim i) {
    static constexpr Dim kOfZero[] = {Dim::Two, Dim::Three};
    static constexpr Dim kOfOne[] = {Dim::Three};
    static constexpr Dim kOfTwo[] = {Dim::Zero};
    static constexpr Dim kOfThree[] = {Dim::Zero, Dim::One};
    switch (i) {
        case Dim::Zero: return kOfZero;
        case Dim::One: return kOfOne;
        case Dim::Two: return kOfTwo;
        case Dim::Three: return kOfThree;
    }
    fault("Dim::from_index: invalid index " + std::to_string(static_cast<unsigned>(i)));
}

// Most sews pair orbits of two or four darts: their pairs stay inline.
using SewPairs = absl::InlinedVector<std::pair<Dart, Dart>, 8>;

// The breadth-first walk of an orbit in the order GMap::orbit gives it, each
// dart marked when queued. The darts met are their own queue; a short orbit
// is searched in them, which costs no allocation and no set, and one that
// grows long keeps a set of its darts as well.
class SewingOrbit {
public:
    SewingOrbit(const GMap& map, Dart start, std::span<const Dim> involutions)
        : map_(map), involutions_(involutions) {
        met_.push_back(start);
    }

    std::optional<Dart> next() {
        if (head_ == met_.size()) return std::nullopt;
        const Dart d = met_[head_++];
        for (Dim i : involutions_) {
            const Dart e = map_.alpha(i, d);
            if (mark(e)) met_.push_back(e);
        }
        return d;
    }

private:
    static constexpr std::size_t kFew = 8;

    // True when the dart was not met yet.
    bool mark(Dart e) {
        if (many_) return many_->insert(e);
        if (std::find(met_.begin(), met_.end(), e) != met_.end()) return false;
        if (met_.size() >= kFew) {
            many_.emplace(map_.dart_count());
            for (Dart d : met_) many_->insert(d);
            many_->insert(e);
        }
        return true;
    }

    const GMap& map_;
    std::span<const Dim> involutions_;
    absl::InlinedVector<Dart, kFew> met_;
    std::size_t head_ = 0;
    std::optional<DartSet> many_;
};

// The partner given to each dart of the first orbit so far. Most sews pair
// orbits of two or four darts, which a short list searched in order answers
// without allocating; a long orbit (a face sewn along its whole ring) moves
// into a hash map.
class PartnerIndex {
public:
    void emplace(Dart x, Dart y) {
        if (many_.empty() && few_.size() < kFew) {
            few_.emplace_back(x, y);
            return;
        }
        if (many_.empty()) many_.insert(few_.begin(), few_.end());
        many_.emplace(x, y);
    }
    std::optional<Dart> find(Dart x) const {
        if (many_.empty()) {
            for (const auto& [a, b] : few_) {
                if (a == x) return b;
            }
            return std::nullopt;
        }
        const auto it = many_.find(x);
        if (it == many_.end()) return std::nullopt;
        return it->second;
    }

private:
    static constexpr std::size_t kFew = 16;
    // A dart of an orbit comes once, so the first entry for it is the only one.
    absl::InlinedVector<std::pair<Dart, Dart>, kFew> few_;
    absl::flat_hash_map<Dart, Dart> many_;
};

// The pairs that sew(i, first, second) links, or why it cannot.
MapEditResult<SewPairs> sewing_pairs(const GMap& map, Dim i, Dart first, Dart second) {
    if (!map.contains(first)) return std::unexpected(MapEditError::MissingDart{first});
    if (!map.contains(second)) return std::unexpected(MapEditError::MissingDart{second});
    const MapEditError refused = MapEditError::NotSewable{i, first, second};
    if (first == second || !map.is_free(i, first) || !map.is_free(i, second)) return std::unexpected(refused);

    const std::span<const Dim> partners = sewing_partners(i);
    // Most of a builder's sews join darts that no partner involution links
    // yet: each orbit is its one dart, and the two are paired.
    if (std::all_of(partners.begin(), partners.end(),
                    [&](Dim j) { return map.is_free(j, first) && map.is_free(j, second); })) {
        return SewPairs{{first, second}};
    }
    // The next most usual: one partner involution (a face sewn to another
    // along an edge) pairing each dart with another, on two orbits apart. The
    // pairing commutes with it by construction; what is left to check is
    // that alpha i takes no dart elsewhere than to its new partner.
    if (partners.size() == 1) {
        const Dim j = partners.front();
        const Dart first_far = map.alpha(j, first), second_far = map.alpha(j, second);
        if (first_far != first && second_far != second && map.alpha(j, first_far) == first &&
            map.alpha(j, second_far) == second && first_far != second && first_far != second_far &&
            second_far != first) {
            const auto links_only_to = [&](Dart x, Dart y) {
                const Dart now = map.alpha(i, x);
                return now == x || now == y;
            };
            if (!links_only_to(first, second) || !links_only_to(second, first) || !links_only_to(first_far, second_far) ||
                !links_only_to(second_far, first_far)) {
                return std::unexpected(refused);
            }
            return SewPairs{{first, second}, {first_far, second_far}};
        }
    }
    SewingOrbit one(map, first, partners);
    SewingOrbit other(map, second, partners);
    PartnerIndex partner_of;
    SewPairs pairs;
    while (true) {
        const std::optional<Dart> x = one.next();
        const std::optional<Dart> y = other.next();
        if (!x && !y) break;
        if (!x || !y) return std::unexpected(refused);  // orbits of different sizes
        partner_of.emplace(*x, *y);
        pairs.emplace_back(*x, *y);
        // The k-th darts are paired; the pairing must commute with every partner
        // involution, or the two orbits are not alike.
        for (Dim j : partners) {
            const auto seen = partner_of.find(map.alpha(j, *x));
            if (seen && *seen != map.alpha(j, *y)) return std::unexpected(refused);
        }
    }
    for (const auto& [x, y] : pairs) {
        // In a map under edit a dart deeper in the orbit may be linked under
        // alpha i already. A link to the very partner the sew gives it is
        // written again unchanged; writing over any other link would leave the
        // old partner pointing at a dart that no longer points back.
        const Dart x_now = map.alpha(i, x), y_now = map.alpha(i, y);
        if ((x_now != x && x_now != y) || (y_now != y && y_now != x)) return std::unexpected(refused);
        // Orbits that share darts (a face sewn to itself) are sewn only when
        // every dart gets one partner whatever the order of the writes: a dart
        // paired with itself, or paired both ways with different darts, would
        // leave a map that depends on that order.
        if (x == y) return std::unexpected(refused);
        const auto back = partner_of.find(y);
        if (back && *back != x) return std::unexpected(refused);
    }
    return pairs;
}

}  // namespace

bool GMap::is_sewable(Dim i, Dart first, Dart second) const {
    return sewing_pairs(*this, i, first, second).has_value();
}

MapEditResult<void> GMap::sew(Dim i, Dart first, Dart second) {
    auto pairs = sewing_pairs(*this, i, first, second);
    if (!pairs) return std::unexpected(pairs.error());
    auto& array = alphas_[index_of(i)];
    for (const auto& [x, y] : *pairs) {
        array[x.index()] = y;
        array[y.index()] = x;
    }
    return {};
}

MapEditResult<void> GMap::splice_alpha1(Dart a, Dart b, Dart c) {
    const Dart c1 = alpha(Dim::Zero, c);
    checked_index(dart_count(), a.index());
    checked_index(dart_count(), b.index());
    checked_index(dart_count(), c1.index());

    if (is_free(Dim::One, a)) return std::unexpected(MapEditError::DartAlreadyFree{a, Dim::One});
    const Dart big_a = alpha(Dim::One, a);
    const Dart big_b = alpha(Dim::One, b);
    const Dart big_c = alpha(Dim::One, c1);
    if (auto r = unlink(Dim::One, a); !r) return r;
    // b may have been a's partner, which the unlink above has just freed.
    if (is_free(Dim::One, b)) return std::unexpected(MapEditError::DartAlreadyFree{b, Dim::One});
    if (auto r = unlink(Dim::One, b); !r) return r;
    if (is_free(Dim::One, c1)) return std::unexpected(MapEditError::DartAlreadyFree{c1, Dim::One});
    if (auto r = unlink(Dim::One, c1); !r) return r;

    if (auto r = link(Dim::One, big_a, big_b); !r) return r;
    if (auto r = link(Dim::One, c1, a); !r) return r;
    return link(Dim::One, b, big_c);
}

MapEditResult<Dart> GMap::insert_cut(Dart p, Dart q) {
    const Dart big_p = alpha(Dim::Zero, p);
    const Dart big_q = alpha(Dim::Zero, q);
    checked_index(dart_count(), big_p.index());
    checked_index(dart_count(), big_q.index());

    if (is_free(Dim::One, big_p)) return std::unexpected(MapEditError::DartAlreadyFree{big_p, Dim::One});
    const Dart a = alpha(Dim::One, big_p);
    const Dart b = alpha(Dim::One, big_q);
    if (auto r = unlink(Dim::One, big_p); !r) return std::unexpected(r.error());
    // Q may have been P's partner, which the unlink above has just freed.
    if (is_free(Dim::One, big_q)) return std::unexpected(MapEditError::DartAlreadyFree{big_q, Dim::One});
    if (auto r = unlink(Dim::One, big_q); !r) return std::unexpected(r.error());

    const Dart e1 = add_dart();
    const Dart e2 = add_dart();
    const Dart e3 = add_dart();
    const Dart e4 = add_dart();
    // e1, e2 run from P's vertex to Q's; e3, e4 run back.
    const std::array<std::tuple<Dim, Dart, Dart>, 8> links = {{
        {Dim::Zero, e1, e2},
        {Dim::Zero, e3, e4},
        {Dim::One, big_p, e1},
        {Dim::One, e2, b},
        {Dim::One, big_q, e3},
        {Dim::One, e4, a},
        {Dim::Two, e1, e4},
        {Dim::Two, e2, e3},
    }};
    for (const auto& [i, x, y] : links) {
        if (auto r = link(i, x, y); !r) return std::unexpected(r.error());
    }
    return e1;
}

std::optional<std::pair<Dart, Dart>> find_single_cut_turn(const GMap& map, std::span<const Dart> corners,
                                                          absl::FunctionRef<bool(Dart)> edge_is_cut) {
    std::optional<Dart> found;
    for (Dart c : corners) {
        const Dart t = map.alpha1_of_alpha0(c);
        if (!edge_is_cut(t)) continue;
        if (found) return std::nullopt;
        found = t;
    }
    if (!found) return std::nullopt;
    return std::pair{*found, map.alpha(Dim::Two, *found)};
}

}  // namespace tolm
