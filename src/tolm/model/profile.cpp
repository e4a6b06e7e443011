// Profile components (the chain of edges through a dart, found by boundary
// walks that step over cuts) and the merge of the profiles that an edit has
// joined onto one component. The walk is in boundary.h.
#include <algorithm>
#include <optional>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/model/model.h"
#include "tolm/model/boundary.h"

namespace tolm {
namespace {

// Whether every dart of the component gives back the whole component: the
// chain is made of alpha0 and the turn, and when the turn undoes itself on
// every dart of it, the chain is a path or a cycle that a walk from any of its
// darts runs end to end. Then each dart's component is this one, with the same
// smallest dart, and a profile sitting on it needs no walk of its own.
bool component_is_shared(const Model& model, const std::vector<Dart>& component, const DartSet& members) {
    for (Dart d : component) {
        const auto turned = next_boundary_dart(model, d);
        if (!turned) continue;
        if (!members.contains(*turned)) return false;
        const auto back = next_boundary_dart(model, *turned);
        if (!back || *back != d) return false;
    }
    return true;
}

// The component through `d` in a map with no cut edge, where the boundary
// walk's turn is plain alpha1: the darts alternate alpha0 and alpha1 along a
// path or round a cycle, so the walk away from d by alpha0 meets no dart
// twice before it is back at d, and a path's other half is the walk away
// from d by alpha1 (none when alpha0 leaves d free). The list is the two
// walks' darts in the order the general walk gives them. Nothing when a step
// is not undone by the same involution (a map under repair), which the
// general walk settles.
std::optional<std::vector<Dart>> uncut_component(const GMap& map, Dart d) {
    const auto& alphas = map.alphas();
    const std::vector<Dart>& zero = alphas[index_of(Dim::Zero)];
    const std::vector<Dart>& one = alphas[index_of(Dim::One)];
    const std::size_t n = map.dart_count();
    if (zero.size() != n || one.size() != n) return std::nullopt;
    // The darts go straight into a buffer grown by doubling, with room for
    // two more at every pair of steps: a long outline is walked here for
    // every edge the healing takes off it.
    std::vector<Dart> component(16);
    component[0] = d;
    std::size_t size = 1;
    const Dart* const by_zero = zero.data();
    const Dart* const by_one = one.data();
    // Away from d, by `first` then `second` in turn; true when the walk came
    // back to d.
    const auto walk = [&](const Dart* first, const Dart* second) -> std::optional<bool> {
        Dart at = d;
        while (true) {
            if (size + 2 > component.size()) {
                // A walk longer than the map is one through broken links.
                if (size > n) return std::nullopt;
                component.resize(2 * component.size());
            }
            Dart next = first[at.index()];
            if (next == at) return false;
            if (next.index() >= n || first[next.index()] != at) return std::nullopt;
            if (next == d) return true;
            component[size++] = next;
            at = next;
            next = second[at.index()];
            if (next == at) return false;
            if (next.index() >= n || second[next.index()] != at) return std::nullopt;
            if (next == d) return true;
            component[size++] = next;
            at = next;
        }
    };
    const auto closed = walk(by_zero, by_one);
    if (!closed) return std::nullopt;
    // The walk back starts from alpha0 of d: from a d that alpha0 leaves free
    // it is d alone, and it adds nothing.
    if (!*closed && zero[d.index()] != d) {
        if (!walk(by_one, by_zero)) return std::nullopt;
    }
    component.resize(size);
    return component;
}

}  // namespace

std::vector<Dart> Model::profile_component(Dart d) const {
    checked_index(state_.topology.dart_count(), d.index());
    if (state_.embedding.cells_of(Dim::One).empty()) {
        if (auto component = uncut_component(state_.topology, d)) return std::move(*component);
    }
    std::vector<Dart> component = BoundaryWalk(*this, d).collect_darts();
    // The walk from alpha0(d) steps back to d first and then runs the chain the
    // other way; a closed chain adds nothing.
    DartSet listed(state_.topology.dart_count());
    for (Dart x : component) listed.insert(x);
    BoundaryWalk back(*this, state_.topology.alpha(Dim::Zero, d));
    while (auto x = back.next()) {
        if (listed.insert(*x)) component.push_back(*x);
    }
    return component;
}

Dart Model::profile_component_key(Dart d) const {
    // A built dart index holds the key for every profile record's dart; it is
    // dropped with any change of the map or the Embedding, which the walk reads.
    if (dart_index_is_built()) {
        if (const auto known = dart_index().profile_component_key(d)) return *known;
        if (const auto known = dart_index().chain_component_key(d)) return *known;
    }
    const std::vector<Dart> component = profile_component(d);
    if (component.empty()) fault("profile component cannot be empty");
    return *std::min_element(component.begin(), component.end());
}

void Model::merge_profiles_on_component(ProfileKey key) { merge_profiles_on_component(key, nullptr); }

void Model::merge_profiles_on_component(ProfileKey key, const RecordHolders* holders) {
    const EntityKey resolved = resolve_replacement(EntityKey(key));
    const ProfileKey* resolved_profile = resolved.get_if<ProfileKey>();
    const ProfileKey survivor = resolved_profile ? *resolved_profile : key;
    const ProfileAttr* record = state_.profiles.get(survivor);
    if (record == nullptr) fault("profile key should be in map");
    // Without a dart index every component key is a walk of the whole chain:
    // the survivor's chain is walked once here, and a profile whose dart lies
    // on it reads its key from that walk when the chain is shared by all its
    // darts, so that a merge costs one walk and not one per profile.
    const bool indexed = dart_index_is_built();
    std::vector<Dart> component;
    // Made in place when first listed: GCC reads the move of an empty set's
    // inline storage as a use of uninitialised bytes.
    std::optional<DartSet> members;
    // Whether the chain is shared, settled on the first profile that needs it:
    // the test reads every dart of the chain twice, which only pays when
    // several profiles would each walk it.
    std::optional<bool> shared;
    Dart smallest;
    if (indexed) {
        smallest = profile_component_key(record->dart);
        shared = false;
    } else {
        component = profile_component(record->dart);
        if (component.empty()) fault("profile component cannot be empty");
        smallest = *std::min_element(component.begin(), component.end());
    }
    std::size_t walks_left = 0;
    bool members_listed = false;
    const auto list_members = [&] {
        if (members_listed) return;
        members.emplace(state_.topology.dart_count());
        for (Dart x : component) members->insert(x);
        members_listed = true;
    };
    const auto component_key_of = [&](Dart d) {
        if (!shared && walks_left <= 1) return profile_component_key(d);
        if (!shared) {
            list_members();
            shared = component_is_shared(*this, component, *members);
        }
        if (*shared && members->contains(d)) return smallest;
        return profile_component_key(d);
    };

    // A profile on the component has its dart on it: with the records at each
    // dart known (a built dart index lists every profile at its dart, and so
    // do the record holders), the chain's own darts name every candidate,
    // taken in slot order as a scan of the store would take them. A chain
    // longer than the store (one that the merges keep growing, with many
    // darts for each record, whose holders include the faces of all its
    // pcurves) has the store scanned instead, each record's dart tested by a
    // bit.
    std::vector<ProfileKey> others;
    const bool listed = holders != nullptr || dart_index_is_built();
    if (listed) {
        if (indexed) component = profile_component(record->dart);
        const auto listed_at_darts = [&] {
            std::vector<EntityKey> found;
            for (Dart d : component) {
                if (holders != nullptr) {
                    holders->append_holders(d, found);
                } else {
                    const auto defined = dart_index().defined_at(d);
                    found.insert(found.end(), defined.begin(), defined.end());
                }
            }
            std::vector<ProfileKey> keys;
            for (const EntityKey& k : found) {
                if (const ProfileKey* profile = k.get_if<ProfileKey>();
                    profile != nullptr && state_.profiles.contains(*profile)) {
                    keys.push_back(*profile);
                }
            }
            std::sort(keys.begin(), keys.end(), KeyOrder{});
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
            return keys;
        };
        if (state_.profiles.size() < component.size()) {
            list_members();
            for (const auto& [other, profile] : state_.profiles) {
                if (members->contains(profile.dart)) others.push_back(other);
            }
            std::sort(others.begin(), others.end(), KeyOrder{});
#ifndef NDEBUG
            if (listed_at_darts() != others) fault("the profiles on a component should be the ones listed at its darts");
#endif
        } else {
            others = listed_at_darts();
        }
    }
    std::vector<ProfileKey> joined;
    const auto consider = [&](ProfileKey other, const ProfileAttr& profile) {
        if (other == survivor) return;
        if (profile_key_is_current(other) && component_key_of(profile.dart) == smallest) joined.push_back(other);
        if (walks_left > 0) --walks_left;
    };
    if (listed) {
        // The candidates are few and known: a lone current one is walked
        // from its own dart, as cheaply as the shared test.
        std::vector<ProfileKey> current;
        for (ProfileKey other : others)
            if (other != survivor && profile_key_is_current(other)) current.push_back(other);
        walks_left = current.size();
        for (ProfileKey other : current) {
            if (component_key_of(state_.profiles.get(other)->dart) == smallest) joined.push_back(other);
            if (walks_left > 0) --walks_left;
        }
    } else {
        walks_left = state_.profiles.size();
        for (const auto& [other, profile] : state_.profiles) consider(other, profile);
    }
    for (ProfileKey other : joined) append_event(ModelEvent::Replaced{EntityKey(survivor), EntityKey(other)});
}

}  // namespace tolm
