// The shared copy routine and its four entry points. A copy costs what it
// lists, not what the source holds: the records that may come along are found
// through the source's dart index at the listed darts (vertices and edges by
// their cells, profiles, faces, sheets and solids by their defining darts), and
// each whole-orbit test stops at its first unlisted dart. Sources are committed
// models: one record per cell and kind.
#include "tolm/model/copy.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/model/boundary.h"
#include "tolm/model/model.h"
#include "tolm/model/sheet.h"
#include "tolm/model/transaction.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace {

constexpr const char* kUnmappedDart = "merged dart reference must have a remapped dart";

constexpr std::array<Dim, 3> kVolumeOrbit = {Dim::Zero, Dim::One, Dim::Two};
constexpr std::array<Dim, 2> kChainOrbit = {Dim::Zero, Dim::One};

template <typename Key>
void sort_in_slot_order(std::vector<Key>& keys) {
    std::sort(keys.begin(), keys.end(), KeyOrder{});
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

// The same for keys of one store of `slots` slots: a list that is a good part
// of the store is laid out by slot index in one pass, as below for keys with
// a payload.
template <typename Key>
void sort_in_slot_order(std::vector<Key>& keys, std::size_t slots) {
    if (keys.size() < slots / 8) return sort_in_slot_order(keys);
    std::vector<Key> at_slot(slots, Key::null());
    for (const Key& key : keys) {
        if (key.index() >= slots || key.is_null()) return sort_in_slot_order(keys);
        Key& held = at_slot[key.index()];
        if (held.is_null()) {
            held = key;
        } else if (!(held == key)) {
            return sort_in_slot_order(keys);
        }
    }
    keys.clear();
    for (const Key& key : at_slot) {
        if (!key.is_null()) keys.push_back(key);
    }
}

// The same order for keys of one store of `slots` slots, with a payload per
// key. A list that is a good part of the store is laid out by slot index in
// one pass: a live store holds one key per slot, and a key met twice is one
// cell's record found twice, with the same payload. A short list is sorted, so
// a small copy out of a large model costs the copy alone.
template <typename Key, typename Payload>
void sort_in_slot_order(std::vector<std::pair<Key, Payload>>& entries, std::size_t slots) {
    const auto by_key = [](const auto& a, const auto& b) { return KeyOrder{}(a.first, b.first); };
    const auto same_key = [](const auto& a, const auto& b) { return a.first == b.first; };
    if (entries.size() < slots / 8) {
        std::sort(entries.begin(), entries.end(), by_key);
        entries.erase(std::unique(entries.begin(), entries.end(), same_key), entries.end());
        return;
    }
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> at_slot(slots, kNone);
    bool one_per_slot = true;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::uint32_t slot = entries[k].first.index();
        if (slot >= slots) {
            one_per_slot = false;
            break;
        }
        std::uint32_t& held = at_slot[slot];
        if (held == kNone) {
            held = static_cast<std::uint32_t>(k);
        } else if (!(entries[held].first == entries[k].first)) {
            one_per_slot = false;
            break;
        }
    }
    if (!one_per_slot) {
        std::sort(entries.begin(), entries.end(), by_key);
        entries.erase(std::unique(entries.begin(), entries.end(), same_key), entries.end());
        return;
    }
    std::vector<std::pair<Key, Payload>> ordered;
    ordered.reserve(entries.size());
    for (const std::uint32_t k : at_slot) {
        if (k != kNone) ordered.push_back(entries[k]);
    }
    entries = std::move(ordered);
}

// The copy of each listed source dart. A list that is a good part of the
// source map keeps one slot per source dart, so a lookup is one array read;
// a short list keeps a hash map of its own darts, so a small copy out of a
// large model costs the copy alone. The slots are the caller's, so that a
// whole-map copy lends them to its pcurve renumbering instead of copying them.
class DartTargets {
public:
    DartTargets(std::vector<std::uint32_t>& slots, std::size_t source_darts, std::size_t listed,
                std::size_t target_darts)
        : dense_(listed >= source_darts / 8 && target_darts + listed < kUnlisted), slots_(slots) {
        if (dense_) {
            slots_.assign(source_darts, kUnlisted);
        } else {
            sparse_.reserve(listed);
        }
    }

    // False when the dart already has a copy.
    bool insert(Dart source, Dart copy) {
        if (!dense_) return sparse_.emplace(source, copy).second;
        std::uint32_t& slot = slots_[source.index()];
        if (slot != kUnlisted) return false;
        slot = static_cast<std::uint32_t>(copy.index());
        return true;
    }

    std::optional<Dart> find(Dart source) const {
        if (dense_) {
            if (source.index() >= slots_.size() || slots_[source.index()] == kUnlisted) return std::nullopt;
            return Dart(slots_[source.index()]);
        }
        const auto it = sparse_.find(source);
        if (it == sparse_.end()) return std::nullopt;
        return it->second;
    }

    bool contains(Dart source) const {
        if (dense_) return source.index() < slots_.size() && slots_[source.index()] != kUnlisted;
        return sparse_.contains(source);
    }

    // The copy of each source dart by index (unlisted: past every target
    // dart), or nothing when the list keeps a hash map.
    const std::vector<std::uint32_t>* slots() const { return dense_ ? &slots_ : nullptr; }

private:
    static constexpr std::uint32_t kUnlisted = std::numeric_limits<std::uint32_t>::max();

    bool dense_;
    std::vector<std::uint32_t>& slots_;
    absl::flat_hash_map<Dart, Dart> sparse_;
};

// A target with no dart, no slot but its stores' sentinels and no event yet
// in its open transaction.
bool holds_nothing(const Model& target) {
    const Transaction* transaction = target.transaction();
    return transaction != nullptr && transaction->events().empty() && target.topology().dart_count() == 0 &&
           target.vertices().slots().size() == 1 && target.edges().slots().size() == 1 &&
           target.profiles().slots().size() == 1 && target.faces().slots().size() == 1 &&
           target.sheets().slots().size() == 1 && target.solids().slots().size() == 1 &&
           target.embedding().empty();
}

class DartsCopy {
public:
    // `quiet_when_exact`: a copy known exact before its first record is made
    // records no event (see copy.h).
    DartsCopy(Model& target, const Model& source, bool quiet_when_exact = false)
        : target_(target),
          source_(source),
          map_(source.topology()),
          keep_keys_(!source.embedding().empty()),
          exact_(Transaction::holds_accepted_state(source)),
          quiet_when_exact_(quiet_when_exact && holds_nothing(target)) {}

    Dart run(std::span<const Dart> darts, Dart start) {
        return run(std::vector<Dart>(darts.begin(), darts.end()), start);
    }

    // The same over a list the copy may keep: it becomes the list of listed
    // darts, repeats dropped in place.
    Dart run(std::vector<Dart> darts, Dart start) {
        add_darts(std::move(darts));
        copy_involutions();
        if (!closed_under(kAllDims)) exact_ = false;
        // Whole components of an accepted state: every record on them comes
        // along with its data, so nothing can make the copy inexact later.
        // Embedding entries are left to the copy that records its events.
        quiet_ = quiet_when_exact_ && exact_ && source_.embedding().empty();
        const DartIndex& index = source_.dart_index();
        auto vertices = cell_candidates<VertexKey>(Dim::Zero, source_.vertices().slots().size(),
                                                   [&](Dart r) { return index.vertex(r); });
        auto edges = cell_candidates<EdgeKey>(Dim::One, source_.edges().slots().size(),
                                              [&](Dart r) { return index.edge(r); });
        gather_defined(index);
        // One event per record at most.
        if (!quiet_) {
            target_.reserve_events(vertices.size() + edges.size() + profile_candidates_.size() +
                                   face_candidates_.size() + sheet_candidates_.size() + solid_candidates_.size());
        }
        copy_vertices(vertices);
        copy_edges(edges);
        // Each edge's candidate holds the smallest copy of its cell, in the
        // order of the target's edge slots: a quiet copy's index keeps them.
        if (quiet_) {
            edge_cells_.reserve(edges.size());
            for (const auto& [key, cell] : edges) edge_cells_.push_back(cell);
        }
        vertices = {};
        edges = {};
        copy_profiles();
        copy_faces();
        copy_sheets();
        copy_solids();
        copy_embedding();
        settle(&Model::vertices_mut, vertex_slots_);
        settle(&Model::edges_mut, edge_slots_);
        settle(&Model::profiles_mut, profile_slots_);
        settle(&Model::faces_mut, face_slots_);
        target_.invalidate_caches();
        return must_target(start);
    }

    // Whether the copy is the image of whole components of an accepted
    // source: listed darts closed under every involution, every record and
    // Embedding entry on them copied, each with its data.
    bool exact() const { return exact_; }
    // Whether the copy recorded no event.
    bool quiet() const { return quiet_; }

    // What the index of a quiet copy is carried over from (copy_darts_into):
    // the source of each target dart, and each edge's cell in the target.
    // The darts are those the faces' pcurve maps may read through, so they
    // are shared rather than moved out.
    struct Renumbering {
        std::shared_ptr<const PcurveMap::Renumbering> darts;
        std::vector<Dart> edge_cells;
        std::span<const Dart> source_of() const { return darts->source_of; }
    };
    Renumbering take_renumbering() {
        // The copies are the target's darts 0, 1, … in list order, so the
        // listed darts name the source of each.
        if (!appended_ || target_.topology().dart_count() != listed_.size()) {
            fault("a quiet copy should number its darts from 0 in list order");
        }
        // No face reads through the slots: their memory goes before the
        // index is built.
        if (both_ways_.use_count() == 1) both_ways_->copy_of = {};
        return Renumbering{std::move(both_ways_), std::move(edge_cells_)};
    }

private:
    bool listed(Dart d) const { return targets_->contains(d); }

    // A quiet copy has promised exactness before its first record: losing it
    // then is a broken invariant, its records' events being lost.
    void lose_exactness() {
        if (quiet_) fault("a copy of whole components of an accepted state should bring every record whole");
        exact_ = false;
    }

    // A record into the target's store of that kind. A quiet copy's target
    // has empty stores, so its records are laid out in slots as the store's
    // inserts would lay them (keys 1v1, 2v1, …) and become the store at once
    // (settle): sized to the records, where a store grown one insert at a
    // time holds room for up to twice as many.
    template <typename Key, typename Attr>
    Key add(SlotMap<Key, Attr>& (Model::*store)(), std::vector<typename SlotMap<Key, Attr>::Slot>& slots,
            std::size_t expected, Attr attr) {
        if (!quiet_) return (target_.*store)().insert(std::move(attr));
        if (slots.empty()) {
            slots.reserve(expected + 1);
            slots.emplace_back();
        }
        const auto index = static_cast<std::uint32_t>(slots.size());
        slots.push_back(typename SlotMap<Key, Attr>::Slot{1, std::move(attr), 0});
        return Key(index, 1);
    }

    template <typename Key, typename Attr>
    void settle(SlotMap<Key, Attr>& (Model::*store)(), std::vector<typename SlotMap<Key, Attr>::Slot>& slots) {
        if (slots.empty()) return;
        auto built = SlotMap<Key, Attr>::from_slots(std::move(slots));
        if (!built) fault("the slots of a copied store should make a store");
        (target_.*store)() = std::move(*built);
    }

    void record_copied(EntityKey copy, EntityKey source, bool data_assigned) {
        if (!data_assigned) lose_exactness();
        if (!quiet_) target_.record_copied_entity(copy, source, data_assigned);
    }
    std::optional<Dart> target_of(Dart d) const { return targets_->find(d); }
    Dart must_target(Dart d) const {
        const auto t = target_of(d);
        if (!t) fault(kUnmappedDart);
        return *t;
    }

    // Each dart once, at its first place; its copy is the next target dart.
    // A target without free slots takes the copies at its end, all at once,
    // and the copy of the k-th listed dart is then the k-th new dart: no list
    // of copies is kept.
    void add_darts(std::vector<Dart> darts) {
        const std::size_t first = target_.topology().dart_count();
        targets_.emplace(both_ways_->copy_of, map_.dart_count(), darts.size(), first);
        at_end_ = target_.topology().free_slots().empty();
        first_copy_ = first;
        std::size_t kept = 0;
        for (std::size_t k = 0; k < darts.size(); ++k) {
            const Dart d = darts[k];
            checked_index(map_.dart_count(), d.index());
            if (listed(d)) continue;
            const Dart copy = at_end_ ? Dart(first + kept) : target_.add_dart();
            targets_->insert(d, copy);
            darts[kept++] = d;
            if (!at_end_) copies_.push_back(copy);
        }
        darts.resize(kept);
        listed_ = std::move(darts);
        if (at_end_) target_.append_darts(listed_.size());
        appended_ = at_end_ && first == 0;
    }

    // The copy of the k-th listed dart.
    Dart copy_at(std::size_t k) const { return at_end_ ? Dart(first_copy_ + k) : copies_[k]; }

    // Where alpha2 of a listed dart enters a 2-cell that a solid owns (the
    // connector joining a solid's shells), the dart beyond that cell, when it
    // is listed and leads back the same way; nothing otherwise. So one shell
    // copied without the connector closes where the connector opened it.
    std::optional<Dart> across_solid_cell(Dart d) const {
        if (source_.solids().empty()) return std::nullopt;
        const Labelling* labelling = source_.try_labelling();
        if (labelling == nullptr) return std::nullopt;
        const auto owner = labelling->owner_of(Dim::Two, map_.alpha(Dim::Two, d));
        if (!owner || !owner->is<SolidKey>()) return std::nullopt;
        const auto beyond = step_over_owned_cells(map_, *labelling, Dim::Two, d);
        if (!beyond || !listed(*beyond)) return std::nullopt;
        const auto back = step_over_owned_cells(map_, *labelling, Dim::Two, *beyond);
        if (!back || *back != d) return std::nullopt;
        return beyond;
    }

    // Where alpha1 of a listed dart turns onto a cut edge (one its face owns,
    // joining a hole to the outer loop), the boundary dart the walk reaches
    // past the cut, when it is listed and its walk comes back the same way.
    // So a loop copied without its face's cuts closes where they opened it.
    std::optional<Dart> across_cut(Dart d) const {
        const Dart turned = map_.alpha(Dim::One, d);
        if (turned == d || !source_.edge_is_cut(turned)) return std::nullopt;
        const auto beyond = next_boundary_dart(source_, d);
        if (!beyond || !listed(*beyond)) return std::nullopt;
        const auto back = next_boundary_dart(source_, *beyond);
        if (!back || *back != d) return std::nullopt;
        return beyond;
    }

    // Links among listed darts are copied as they are, in one write; a link to
    // an unlisted dart becomes free.
    void copy_involutions() {
        // Written in blocks, so that the images of a large copy need no
        // buffer the size of the map.
        constexpr std::size_t kBlock = 2048;
        std::vector<AlphaImages> writes;
        writes.reserve(std::min(listed_.size(), kBlock));
        for (std::size_t k = 0; k < listed_.size(); ++k) {
            if (writes.size() == kBlock) {
                target_.overwrite_alphas(writes);
                writes.clear();
            }
            const Dart d = listed_[k];
            const Dart copy = copy_at(k);
            AlphaImages entry{copy, {copy, copy, copy, copy}};
            for (Dim i : kAllDims) {
                if (const auto image = target_of(map_.alpha(i, d))) {
                    entry.images[index_of(i)] = *image;
                    continue;
                }
                closed_[index_of(i)] = false;
                if (i == Dim::Two) {
                    if (const auto beyond = across_solid_cell(d)) entry.images[index_of(i)] = must_target(*beyond);
                } else if (i == Dim::One) {
                    if (const auto beyond = across_cut(d)) entry.images[index_of(i)] = must_target(*beyond);
                }
            }
            writes.push_back(entry);
        }
        target_.overwrite_alphas(writes);
    }

    // The first listed dart of the d-cell of `start`, in orbit order.
    std::optional<Dart> first_listed_in_cell(Dart start, Dim d) const {
        // The walk yields its start first.
        if (listed(start)) return start;
        const auto involutions = GMap::cell_involutions(d);
        Orbit walk = map_.orbit(start, involutions);
        while (const auto x = walk.next()) {
            if (listed(*x)) return *x;
        }
        return std::nullopt;
    }

    // Whether the chain the boundary walk runs through `start`, hopping over
    // cut edges, lies wholly among the listed darts: a loop of a face with
    // cuts, whose alpha0/alpha1 orbit runs into the cuts too.
    bool walk_listed(Dart start) const {
        if (!listed(start)) return false;
        for (Dart x : source_.profile_component(start)) {
            if (!listed(x)) return false;
        }
        return true;
    }

    // Whether the listed darts are closed under each of the involutions: then
    // every orbit under them from a listed dart stays among them, and no walk
    // need show it. A whole solid or sheet is listed so.
    bool closed_under(std::span<const Dim> involutions) const {
        return std::all_of(involutions.begin(), involutions.end(), [&](Dim i) { return closed_[index_of(i)]; });
    }

    // Whether the orbit of `start` lies wholly among the listed darts.
    bool orbit_listed(Dart start, std::span<const Dim> involutions) const {
        if (!listed(start)) return false;
        if (closed_under(involutions)) return true;
        Orbit walk = map_.orbit(start, involutions);
        while (const auto x = walk.next()) {
            if (!listed(*x)) return false;
        }
        return true;
    }

    // Whether every dart of the sheet through `root` is listed: its volume
    // orbit, crossing the 2-cells a solid owns as the sheet's darts do, so
    // that one shell of a solid with a connector counts as whole.
    bool sheet_listed(Dart root) const {
        if (!listed(root)) return false;
        if (closed_under(kVolumeOrbit)) return true;
        DartSet visited(map_.dart_count());
        WalkQueue queue;
        visited.insert(root);
        queue.push(root);
        while (!queue.empty()) {
            const Dart x = queue.pop();
            for (Dim i : kVolumeOrbit) {
                Dart y = map_.alpha(i, x);
                if (i == Dim::Two && !listed(y)) {
                    if (const auto beyond = across_solid_cell(x)) y = *beyond;
                }
                if (!listed(y)) return false;
                if (visited.insert(y)) queue.push(y);
            }
        }
        return true;
    }

    // The keys registered for the d-cells that listed darts lie in, each cell
    // walked once, in slot order, each with the smallest copy among its
    // cell's darts. Where the listed darts are closed under the cell's
    // involutions, the cell's copy is the image of the cell, so that copy is
    // the copied cell's representative.
    template <typename Key, typename Lookup>
    std::vector<std::pair<Key, Dart>> cell_candidates(Dim d, std::size_t slots, Lookup lookup) const {
        const auto involutions = GMap::cell_involutions(d);
        DartSet walked(map_.dart_count());
        std::vector<std::pair<Key, Dart>> keys;
        for (std::size_t k = 0; k < listed_.size(); ++k) {
            const Dart start = listed_[k];
            // A cell met before is marked whole, so the marks serve as the
            // walk's own: no dart of a new cell is marked yet.
            if (!walked.insert(start)) continue;
            Dart smallest = start;
            Dart smallest_copy = copy_at(k);
            WalkQueue queue;
            queue.push(start);
            while (!queue.empty()) {
                const Dart x = queue.pop();
                smallest = std::min(smallest, x);
                if (const auto copy = target_of(x)) smallest_copy = std::min(smallest_copy, *copy);
                for (Dim i : involutions) {
                    const Dart y = map_.alpha(i, x);
                    if (walked.insert(y)) queue.push(y);
                }
            }
            if (const auto key = lookup(smallest)) keys.emplace_back(*key, smallest_copy);
        }
        sort_in_slot_order(keys, slots);
        return keys;
    }

    void copy_vertices(std::span<const std::pair<VertexKey, Dart>> candidates) {
        const GMap& copied = target_.topology();
        const bool cells_whole = closed_under(GMap::cell_involutions(Dim::Zero));
        for (const auto& [key, smallest_copy] : candidates) {
            const VertexAttr* vertex = source_.vertices().get(key);
            const auto met = vertex ? first_listed_in_cell(vertex->dart, Dim::Zero) : std::nullopt;
            if (!met) {
                lose_exactness();
                continue;
            }
            const Dart dart = cells_whole ? smallest_copy : copied.cell_representative(must_target(*met), Dim::Zero);
            const VertexKey copy = add(&Model::vertices_mut, vertex_slots_, candidates.size(),
                                       VertexAttr{dart, vertex->point, vertex->data});
            record_copied(EntityKey(copy), EntityKey(key), vertex->data.has_value());
            if (keep_keys_) vertices_.emplace(key, copy);
        }
    }

    void copy_edges(std::span<const std::pair<EdgeKey, Dart>> candidates) {
        for (const auto& [key, smallest_copy] : candidates) {
            const EdgeAttr* edge = source_.edges().get(key);
            const auto met = edge ? first_listed_in_cell(edge->dart, Dim::One) : std::nullopt;
            if (!met) {
                lose_exactness();
                continue;
            }
            const EdgeKey copy = add(&Model::edges_mut, edge_slots_, candidates.size(),
                                     EdgeAttr{must_target(*met), edge->curve, edge->data});
            record_copied(EntityKey(copy), EntityKey(key), edge->data.has_value());
            if (keep_keys_) edges_.emplace(key, copy);
        }
    }

    // The profiles, faces, sheets and solids defined at listed darts, by kind.
    void gather_defined(const DartIndex& index) {
        // Every dart of an accepted map listed: the records defined at listed
        // darts are those of each store whose defining dart is in the map, met
        // in slot order by reading the stores, without a look-up per dart.
        if (exact_ && listed_.size() == map_.dart_count() && map_.free_slots().empty()) {
            gather_whole_stores();
#ifndef NDEBUG
            const auto profiles = profile_candidates_;
            const auto faces = face_candidates_;
            const auto sheets = sheet_candidates_;
            const auto solids = solid_candidates_;
            profile_candidates_.clear();
            face_candidates_.clear();
            sheet_candidates_.clear();
            solid_candidates_.clear();
            gather_listed(index);
            if (profiles != profile_candidates_ || faces != face_candidates_ || sheets != sheet_candidates_ ||
                solids != solid_candidates_) {
                fault("the records of a wholly listed map should be those the dart index defines at its darts");
            }
#endif
            return;
        }
        gather_listed(index);
    }

    void gather_whole_stores() {
        for (const auto& [key, profile] : source_.profiles()) {
            if (map_.contains(profile.dart)) profile_candidates_.push_back(key);
        }
        for (const auto& [key, face] : source_.faces()) {
            if (map_.contains(face.first_seed())) face_candidates_.push_back(key);
        }
        for (const auto& [key, sheet] : source_.sheets()) {
            if (map_.contains(sheet.root)) sheet_candidates_.push_back(key);
        }
        for (const auto& [key, solid] : source_.solids()) {
            if (map_.contains(solid.outer_shell)) solid_candidates_.push_back(key);
        }
    }

    void gather_listed(const DartIndex& index) {
        for (Dart d : listed_) {
            for (const EntityKey& key : index.defined_at(d)) {
                if (const auto* p = key.get_if<ProfileKey>()) profile_candidates_.push_back(*p);
                if (const auto* f = key.get_if<FaceKey>()) face_candidates_.push_back(*f);
                if (const auto* s = key.get_if<SheetKey>()) sheet_candidates_.push_back(*s);
                if (const auto* s = key.get_if<SolidKey>()) solid_candidates_.push_back(*s);
            }
        }
        sort_in_slot_order(profile_candidates_, source_.profiles().slots().size());
        sort_in_slot_order(face_candidates_, source_.faces().slots().size());
        sort_in_slot_order(sheet_candidates_);
        sort_in_slot_order(solid_candidates_);
    }

    void copy_profiles() {
        for (ProfileKey key : profile_candidates_) {
            const ProfileAttr* profile = source_.profiles().get(key);
            if (profile == nullptr || !(orbit_listed(profile->dart, kChainOrbit) || walk_listed(profile->dart))) {
                lose_exactness();
                continue;
            }
            const ProfileKey copy = add(&Model::profiles_mut, profile_slots_, profile_candidates_.size(),
                                        ProfileAttr{must_target(profile->dart), profile->data});
            record_copied(EntityKey(copy), EntityKey(key), profile->data.has_value());
        }
    }

    void copy_faces() {
        const auto face_orbit = GMap::cell_involutions(Dim::Two);
        for (FaceKey key : face_candidates_) {
            const FaceAttr* face = source_.faces().get(key);
            if (face == nullptr || !orbit_listed(face->first_seed(), face_orbit)) {
                lose_exactness();
                continue;
            }
            FaceAttr copy{face->surface, face->boundary, {}, face->data};
            copy.remap_seed_darts([&](Dart d) { return target_of(d); });
            copy.pcurves = copied_pcurves(face->pcurves);
            const FaceKey new_key = add(&Model::faces_mut, face_slots_, face_candidates_.size(), std::move(copy));
            record_copied(EntityKey(new_key), EntityKey(key), face->data.has_value());
            if (keep_keys_) faces_.emplace(key, new_key);
        }
    }

    // Every source dart has its copy when the whole of a committed map is
    // listed (a committed face keys its pcurves by live darts only): the copy
    // then reads the source's pcurves through the renumbering, or shares them
    // as they are when the darts keep their numbers.
    bool renumbers_whole_map() const {
        return exact_ && listed_.size() == map_.dart_count() && map_.free_slots().empty() && appended_ &&
               targets_->slots() != nullptr;
    }

    PcurveMap copied_pcurves(const PcurveMap& source) {
        if (source.empty()) return {};
        if (auto shared = shared_pcurves(source)) {
#ifndef NDEBUG
            if (!(*shared == fresh_pcurves(source))) fault("a shared pcurve map should hold what its copy would");
#endif
            return *std::move(shared);
        }
        return fresh_pcurves(source);
    }

    std::optional<PcurveMap> shared_pcurves(const PcurveMap& source) {
        if (!renumbers_whole_map()) return std::nullopt;
        if (!identity_checked_) {
            identity_checked_ = true;
            keeps_numbers_ = true;
            for (std::size_t k = 0; k < listed_.size() && keeps_numbers_; ++k) keeps_numbers_ = listed_[k].index() == k;
        }
        if (keeps_numbers_) return source;
        // A map read through a renumbering already is copied: renumberings
        // are not chained.
        if (source.is_renumbered()) return std::nullopt;
        // The renumbering is the copy's own list and slots, lent rather than
        // copied: neither changes once the darts are added.
        return PcurveMap::renumbered(source, both_ways_);
    }

    PcurveMap fresh_pcurves(const PcurveMap& source) const {
        PcurveMap copy;
        copy.reserve(source.size());
        for (const auto& [dart, pcurve] : source) {
            if (const auto t = target_of(dart)) copy.emplace(*t, pcurve);
        }
        return copy;
    }

    void copy_sheets() {
        for (SheetKey key : sheet_candidates_) {
            const SheetAttr* sheet = source_.sheets().get(key);
            if (sheet == nullptr || !sheet_listed(sheet->root)) {
                lose_exactness();
                continue;
            }
            const SheetKey copy = target_.sheets_mut().insert(SheetAttr{must_target(sheet->root), sheet->data});
            record_copied(EntityKey(copy), EntityKey(key), sheet->data.has_value());
        }
    }

    // A solid comes along when its volume orbit is listed whole; of its inner
    // shells, those whose orbits are.
    void copy_solids() {
        for (SolidKey key : solid_candidates_) {
            const SolidAttr* solid = source_.solids().get(key);
            if (solid == nullptr || !orbit_listed(solid->outer_shell, kVolumeOrbit)) {
                lose_exactness();
                continue;
            }
            SolidAttr copy{solid->data, must_target(solid->outer_shell), std::nullopt};
            if (solid->inner_shells) {
                copy.inner_shells.emplace();
                for (Dart shell : *solid->inner_shells) {
                    if (orbit_listed(shell, kVolumeOrbit)) {
                        copy.inner_shells->push_back(must_target(shell));
                    } else {
                        lose_exactness();
                    }
                }
            }
            const SolidKey new_key = target_.solids_mut().insert(std::move(copy));
            record_copied(EntityKey(new_key), EntityKey(key), solid->data.has_value());
            if (keep_keys_) solids_.emplace(key, new_key);
        }
    }

    std::optional<CellOwner> copied_owner(const CellOwner& owner) const {
        auto mapped = [](const auto& keys, auto key) -> std::optional<CellOwner> {
            const auto it = keys.find(key);
            if (it == keys.end()) return std::nullopt;
            return CellOwner(it->second);
        };
        if (const auto* v = owner.get_if<VertexKey>()) return mapped(vertices_, *v);
        if (const auto* e = owner.get_if<EdgeKey>()) return mapped(edges_, *e);
        if (const auto* f = owner.get_if<FaceKey>()) return mapped(faces_, *f);
        return mapped(solids_, *owner.get_if<SolidKey>());
    }

    // The entries on listed darts whose owners were copied follow their darts.
    void copy_embedding() {
        const Embedding& source = source_.embedding();
        if (source.empty()) return;
        Embedding& target = target_.embedding_mut();
        for (Dim dim : kAllDims) {
            const Embedding::CellMap& cells = source.cells_of(dim);
            if (cells.empty()) continue;
            for (std::size_t k = 0; k < listed_.size(); ++k) {
                const auto it = cells.find(listed_[k]);
                if (it == cells.end()) continue;
                if (const auto owner = copied_owner(it->second)) {
                    target.insert(dim, copy_at(k), *owner);
                } else {
                    lose_exactness();
                }
            }
        }
    }

    Model& target_;
    const Model& source_;
    const GMap& map_;
    // Whether the new keys of copied owners are needed: a source without
    // Embedding entries has no owner to rewrite.
    const bool keep_keys_;
    // The darts both ways: the listed darts in list order (the source of
    // each copy) and, for a list kept in slots, the copy of each source dart.
    // The pcurves of a whole map renumbered read through them, so they are
    // held where every face can share them.
    std::shared_ptr<PcurveMap::Renumbering> both_ways_ = std::make_shared<PcurveMap::Renumbering>();
    std::vector<Dart>& listed_ = both_ways_->source_of;
    // The copy of each listed dart, in list order, for a target that hands
    // out free slots; else the copies are the new darts from first_copy_ on.
    std::vector<Dart> copies_;
    bool at_end_ = false;
    std::size_t first_copy_ = 0;
    std::optional<DartTargets> targets_;
    bool identity_checked_ = false;
    bool keeps_numbers_ = false;
    // Per involution, whether it takes every listed dart to a listed one.
    std::array<bool, 4> closed_ = {true, true, true, true};
    bool exact_;
    const bool quiet_when_exact_;
    bool quiet_ = false;
    // Whether the copies are the target's darts 0, 1, … in list order.
    bool appended_ = false;
    std::vector<Dart> edge_cells_;  // a quiet copy's, by target edge slot
    // A quiet copy's records, by kind, until they become the stores.
    std::vector<VertexStore::Slot> vertex_slots_;
    std::vector<EdgeStore::Slot> edge_slots_;
    std::vector<ProfileStore::Slot> profile_slots_;
    std::vector<FaceStore::Slot> face_slots_;
    std::vector<ProfileKey> profile_candidates_;
    std::vector<FaceKey> face_candidates_;
    std::vector<SheetKey> sheet_candidates_;
    std::vector<SolidKey> solid_candidates_;
    // Only owners of Embedding entries need their new keys.
    absl::flat_hash_map<VertexKey, VertexKey> vertices_;
    absl::flat_hash_map<EdgeKey, EdgeKey> edges_;
    absl::flat_hash_map<FaceKey, FaceKey> faces_;
    absl::flat_hash_map<SolidKey, SolidKey> solids_;
};

}  // namespace

Dart copy_darts_into(Model& target, const Model& source, std::span<const Dart> darts, Dart start) {
    return DartsCopy(target, source).run(darts, start);
}

namespace {

Dart copy_listed_into(Model& target, const Model& source, std::vector<Dart> darts, Dart start, bool& exact) {
    std::optional<DartsCopy::Renumbering> renumbering;
    Dart copied;
    {
        DartsCopy copy(target, source, true);
        copied = copy.run(std::move(darts), start);
        exact = copy.exact();
        if (copy.quiet() && !exact) fault("a quiet copy should be exact");
        if (copy.quiet()) renumbering.emplace(copy.take_renumbering());
    }
    // A quiet copy is its source's accepted state renumbered: the checks of
    // its commit would find nothing, and its dart index is the source's
    // carried over rather than built by walking the copy's cells again. It
    // is made once the copy's own look-ups have let their memory go.
    if (renumbering) {
        target.adopt_exact_copy(DartIndex::build_for_exact_copy(target, source, source.dart_index(),
                                                                renumbering->source_of(), renumbering->edge_cells));
    }
    return copied;
}

}  // namespace

Dart copy_darts_into(Model& target, const Model& source, std::span<const Dart> darts, Dart start, bool& exact) {
    return copy_listed_into(target, source, std::vector<Dart>(darts.begin(), darts.end()), start, exact);
}

Dart copy_edge_into(Model& target, const Model& source, Dart dart) {
    return copy_darts_into(target, source, source.topology().cell_darts(dart, Dim::One), dart);
}

Dart copy_face_into(Model& target, const Face& face) {
    const FaceDartSet set = face.dart_set();
    return copy_darts_into(target, *set.model, set.darts, set.seed);
}

namespace {

// The darts copy_solid_into lists: every shell of the solid, outer first, then
// whatever of its volume no shell lists.
std::vector<Dart> solid_darts(const Solid& solid, Dart dart) {
    const Model& source = *solid.model;
    const GMap& map = source.topology();
    std::vector<Dart> darts;
    DartSet listed(map.dart_count());
    SheetWalks walks(source);
    for (const Shell& shell : solid.shells()) {
        std::vector<Dart> walked = walks.darts(shell.dart);
        if (!darts.empty()) {
            for (Dart d : walked) {
                if (listed.insert(d)) darts.push_back(d);
            }
            continue;
        }
        // The first walk becomes the list itself, each dart kept at its first
        // place: a second buffer the size of the solid would only be copied.
        darts = std::move(walked);
        std::size_t kept = 0;
        for (const Dart d : darts) {
            if (listed.insert(d)) darts[kept++] = d;
        }
        darts.resize(kept);
    }
    // Whatever of the volume no shell lists is the connector between the
    // shells; listing it too keeps the solid whole. Shells that no connector
    // joins are closed under the volume's involutions, and the volume is
    // theirs already.
    const bool closed = listed.contains(dart) && std::all_of(darts.begin(), darts.end(), [&](Dart d) {
        return std::all_of(kVolumeOrbit.begin(), kVolumeOrbit.end(),
                           [&](Dim i) { return listed.contains(map.alpha(i, d)); });
    });
    if (closed) return darts;
    Orbit volume = map.orbit(dart, kVolumeOrbit);
    while (const auto d = volume.next()) {
        if (listed.insert(*d)) darts.push_back(*d);
    }
    return darts;
}

}  // namespace

Dart copy_solid_into(Model& target, const Solid& solid, Dart dart) {
    return DartsCopy(target, *solid.model).run(solid_darts(solid, dart), dart);
}

Dart copy_solid_into(Model& target, const Solid& solid, Dart dart, bool& exact) {
    return copy_listed_into(target, *solid.model, solid_darts(solid, dart), dart, exact);
}

Dart copy_profile_into(Model& target, const Model& source, Dart dart) {
    return copy_darts_into(target, source, source.profile_component(dart), dart);
}

}  // namespace tolm
