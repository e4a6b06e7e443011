// The records holding each dart, as singly linked lists in one node pool, so
// that a dart costs four bytes when it holds nothing and a look-up is one
// array read whatever the size of the map.
#include "tolm/model/record_holders.h"

#include <algorithm>
#include <cstdint>

#include <absl/container/inlined_vector.h>

#include "tolm/base/fault.h"
#include "tolm/model/model.h"

namespace tolm {

namespace {

template <typename Visit>
void visit_held(const Model& model, const EntityKey& key, Visit visit) {
    if (const auto* k = key.get_if<VertexKey>()) {
        if (const VertexAttr* v = model.vertices().get(*k)) visit(v->dart);
    } else if (const auto* k = key.get_if<EdgeKey>()) {
        if (const EdgeAttr* e = model.edges().get(*k)) visit(e->dart);
    } else if (const auto* k = key.get_if<ProfileKey>()) {
        if (const ProfileAttr* p = model.profiles().get(*k)) visit(p->dart);
    } else if (const auto* k = key.get_if<FaceKey>()) {
        if (const FaceAttr* f = model.faces().get(*k)) {
            if (const Dart* closed = f->boundary.closed_dart()) visit(*closed);
            if (const auto* loops = f->boundary.loops()) {
                for (const LoopDefinition& loop : *loops) visit(loop.seed);
            }
            for (const auto& entry : f->pcurves) visit(entry.first);
        }
    } else if (const auto* k = key.get_if<SheetKey>()) {
        if (const SheetAttr* s = model.sheets().get(*k)) visit(s->root);
    } else if (const auto* k = key.get_if<SolidKey>()) {
        if (const SolidAttr* s = model.solids().get(*k)) {
            visit(s->outer_shell);
            for (Dart d : s->inner_shell_darts()) visit(d);
        }
    }
}

// Whether the record holds the dart now, in any role.
bool holds(const Model& model, const EntityKey& key, Dart dart) {
    if (const auto* k = key.get_if<FaceKey>()) {
        const FaceAttr* f = model.faces().get(*k);
        if (f == nullptr) return false;
        if (f->pcurves.contains(dart)) return true;
        if (const Dart* closed = f->boundary.closed_dart()) return *closed == dart;
        const auto* loops = f->boundary.loops();
        return loops != nullptr && std::any_of(loops->begin(), loops->end(),
                                               [&](const LoopDefinition& loop) { return loop.seed == dart; });
    }
    bool found = false;
    visit_held(model, key, [&](Dart d) { found = found || d == dart; });
    return found;
}

bool key_order(const EntityKey& a, const EntityKey& b) {
    if (a.tag() != b.tag()) return a.tag() < b.tag();
    return a.packed_key() < b.packed_key();
}

}  // namespace

std::vector<Dart> RecordHolders::held_darts(const Model& model, const EntityKey& key) {
    std::vector<Dart> darts;
    visit_held(model, key, [&](Dart d) { darts.push_back(d); });
    std::sort(darts.begin(), darts.end());
    darts.erase(std::unique(darts.begin(), darts.end()), darts.end());
    return darts;
}

RecordHolders RecordHolders::build(const Model& model) {
    RecordHolders holders;
    holders.heads_.assign(model.topology().dart_count(), 0);
    const auto enter_all = [&](const auto& store) {
        for (const auto& [key, record] : store) holders.enter(model, EntityKey(key));
    };
    enter_all(model.vertices());
    enter_all(model.edges());
    enter_all(model.profiles());
    enter_all(model.faces());
    enter_all(model.sheets());
    enter_all(model.solids());
    return holders;
}

void RecordHolders::add(Dart dart, const EntityKey& key) {
    // No test for a repeat: a record enters each dart it holds once (its
    // darts are listed without repeats, and it enters only after it has left
    // what it held), and stale records piling up on one dart would make the
    // test cost their number.
    if (dart.index() >= heads_.size()) heads_.resize(dart.index() + 1, 0);
    std::uint32_t node;
    if (free_ != 0) {
        node = free_;
        free_ = nodes_[node].next;
        nodes_[node] = Node{key, heads_[dart.index()]};
    } else {
        node = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back(Node{key, heads_[dart.index()]});
    }
    heads_[dart.index()] = node;
}

namespace {

// Moves every node of the list from `link` on whose key leaves onto the free
// list, keeping the others in their order.
template <typename Node, typename Leaves>
void unlink_leaving(std::uint32_t* link, std::vector<Node>& nodes, std::uint32_t& free, const Leaves& leaves) {
    while (*link != 0) {
        const std::uint32_t n = *link;
        if (leaves(nodes[n].key)) {
            *link = nodes[n].next;
            nodes[n].next = free;
            free = n;
        } else {
            link = &nodes[n].next;
        }
    }
}

}  // namespace

void RecordHolders::erase(Dart dart, const EntityKey& key) {
    if (dart.index() >= heads_.size()) return;
    std::uint32_t* link = &heads_[dart.index()];
    while (*link != 0) {
        const std::uint32_t n = *link;
        if (nodes_[n].key == key) {
            *link = nodes_[n].next;
            nodes_[n].next = free_;
            free_ = n;
            return;
        }
        link = &nodes_[n].next;
    }
}

void RecordHolders::forget(const EntityKey& key, std::span<const Dart> darts) {
    for (Dart d : darts) erase(d, key);
}

void RecordHolders::enter(const Model& model, const EntityKey& key) {
    // A dart beyond the map (a dangling record, which the commit reports)
    // is held by nothing that an edit of the map could reach.
    const std::uint64_t count = model.topology().dart_count();
    for (Dart d : held_darts(model, key)) {
        if (d.index() < count) add(d, key);
    }
}

void RecordHolders::refresh(const Model& model, const EntityKey& key, std::span<const Dart> darts) {
    const std::uint64_t count = model.topology().dart_count();
    for (Dart d : darts) {
        // The entry goes first, so that a dart given twice ends with one.
        erase(d, key);
        if (d.index() < count && holds(model, key, d)) add(d, key);
    }
}

void RecordHolders::refresh(const Model& model, std::vector<std::pair<Dart, EntityKey>> pairs) {
    // A few pairs sort as they come, each comparison reading both keys.
    constexpr std::size_t kFewPairs = 32;
    if (pairs.size() <= kFewPairs) {
        std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : key_order(a.second, b.second);
        });
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        // Every listed entry goes, one walk of each dart's list...
        for (std::size_t begin = 0; begin < pairs.size();) {
            const Dart d = pairs[begin].first;
            std::size_t end = begin;
            while (end < pairs.size() && pairs[end].first == d) ++end;
            if (d.index() < heads_.size()) {
                const auto leaves = [&](const EntityKey& key) {
                    return std::binary_search(
                        pairs.begin() + begin, pairs.begin() + end, std::pair(d, key),
                        [](const auto& a, const auto& b) { return key_order(a.second, b.second); });
                };
                unlink_leaving(&heads_[d.index()], nodes_, free_, leaves);
            }
            begin = end;
        }
        // ...then comes back where its record still holds the dart.
        const std::uint64_t count = model.topology().dart_count();
        for (const auto& [d, key] : pairs) {
            if (d.index() < count && holds(model, key, d)) add(d, key);
        }
        return;
    }
    // Sorted by dart, then key_order, the order read once per pair rather
    // than in every comparison (a key's packed form is a visit): the records
    // merged away in an edit share one dart, so a removal there sorts them
    // all. Pairs the order ties are equal, so any sort orders them alike.
    struct Sorted {
        std::uint64_t dart;
        std::uint64_t packed;
        std::uint8_t tag;
        std::uint32_t at;
    };
    absl::InlinedVector<Sorted, 16> order;
    order.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        order.push_back({pairs[i].first.index(), pairs[i].second.packed_key(), pairs[i].second.tag(),
                         static_cast<std::uint32_t>(i)});
    }
    std::sort(order.begin(), order.end(), [](const Sorted& a, const Sorted& b) {
        if (a.dart != b.dart) return a.dart < b.dart;
        if (a.tag != b.tag) return a.tag < b.tag;
        return a.packed < b.packed;
    });
    // Equal pairs read alike: one of each stays.
    order.erase(std::unique(order.begin(), order.end(),
                            [](const Sorted& a, const Sorted& b) {
                                return a.dart == b.dart && a.tag == b.tag && a.packed == b.packed;
                            }),
                order.end());
#ifndef NDEBUG
    std::vector<std::pair<Dart, EntityKey>> sorted;
    for (const Sorted& s : order) sorted.push_back(pairs[s.at]);
    if (!std::is_sorted(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : key_order(a.second, b.second);
        }) ||
        std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        fault("record holders' pairs sorted by their read order should be in dart and key order, each once");
#endif
    // Every listed entry goes, one walk of each dart's list...
    for (std::size_t begin = 0; begin < order.size();) {
        const std::uint64_t d = order[begin].dart;
        std::size_t end = begin;
        while (end < order.size() && order[end].dart == d) ++end;
        if (d < heads_.size()) {
            const auto leaves = [&](const EntityKey& key) {
                const Sorted probe{d, key.packed_key(), key.tag(), 0};
                return std::binary_search(order.begin() + static_cast<std::ptrdiff_t>(begin),
                                          order.begin() + static_cast<std::ptrdiff_t>(end), probe,
                                          [](const Sorted& a, const Sorted& b) {
                                              return a.tag != b.tag ? a.tag < b.tag : a.packed < b.packed;
                                          });
            };
            unlink_leaving(&heads_[d], nodes_, free_, leaves);
        }
        begin = end;
    }
    // ...then comes back where its record still holds the dart.
    const std::uint64_t count = model.topology().dart_count();
    for (const Sorted& s : order) {
        const auto& [d, key] = pairs[s.at];
        if (d.index() < count && holds(model, key, d)) add(d, key);
    }
}

bool RecordHolders::same_as(const RecordHolders& other) const {
    const std::size_t count = std::max(heads_.size(), other.heads_.size());
    std::vector<EntityKey> mine, theirs;
    for (std::size_t i = 0; i < count; ++i) {
        mine.clear();
        theirs.clear();
        append_holders(Dart(i), mine);
        other.append_holders(Dart(i), theirs);
        std::sort(mine.begin(), mine.end(), key_order);
        std::sort(theirs.begin(), theirs.end(), key_order);
        if (mine != theirs) return false;
    }
    return true;
}

}  // namespace tolm
