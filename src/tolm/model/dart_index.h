// DartIndex: which registered entity a dart belongs to, one hash map per store.
// A derived cache of the model (model.h), built on first use and dropped
// with every change; the lookups that read it are Model methods.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tolm/model/keys.h"
#include "tolm/topology/attributes.h"
#include "tolm/topology/gmap.h"

namespace tolm {

class Model;
class SheetWalks;

// Keys by dart: one slot per dart up to the highest dart entered, a null key
// for none. A look-up is one array read whatever the size of the map, where a
// hash map leaves the cache once it holds 10^4 or more cells.
template <typename K>
class DenseKeys {
public:
    std::optional<K> find(Dart d) const {
        if (d.index() >= keys_.size() || keys_[d.index()].is_null()) return std::nullopt;
        return keys_[d.index()];
    }
    // The slot of the dart, grown to hold it.
    K& slot(Dart d) {
        if (d.index() >= keys_.size()) keys_.resize(d.index() + 1, K::null());
        return keys_[d.index()];
    }
    void erase(Dart d) {
        if (d.index() < keys_.size()) keys_[d.index()] = K::null();
    }
    // Slots for darts below the count, so that a build does not grow them one
    // by one.
    void size_for(std::size_t dart_count) { keys_.assign(dart_count, K::null()); }
    // Every (dart, key) held, in dart order.
    template <typename Visit>
    void for_each(Visit visit) const {
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (!keys_[i].is_null()) visit(Dart(i), keys_[i]);
        }
    }

    // Equal when they hold the same keys, however far each has grown.
    friend bool operator==(const DenseKeys& a, const DenseKeys& b) {
        const std::size_t common = std::min(a.keys_.size(), b.keys_.size());
        if (!std::equal(a.keys_.begin(), a.keys_.begin() + static_cast<std::ptrdiff_t>(common), b.keys_.begin())) {
            return false;
        }
        const auto all_null = [](const std::vector<K>& keys, std::size_t from) {
            return std::all_of(keys.begin() + static_cast<std::ptrdiff_t>(from), keys.end(),
                               [](K k) { return k.is_null(); });
        };
        return all_null(a.keys_, common) && all_null(b.keys_, common);
    }

private:
    std::vector<K> keys_;
};

// The profile part of the dart index: for every profile record, the smallest
// dart of its component, and for every dart of those chains the same. Built
// alone when only the registration of loop seeds is asked, which needs no
// other part of the index.
class ProfileChains {
public:
    // Profiles in increasing slot order; when two records claim one component,
    // DartIndex::preferred_key settles it.
    // `settled`, when given, is set when a tie was settled by an open
    // transaction's events.
    static ProfileChains build(const Model& model, bool* settled = nullptr);
    // The same build, outside any transaction, for a map that validates,
    // over its 2-cells as `face_cells` numbers them: where no edge is cut and
    // alpha3 fixes every dart (one volume, a sheet), a chain of alpha0 and
    // alpha1 is the whole 2-cell of its darts (unless it starts at a dart
    // free under alpha0), so the numbering that the other checks walk anyway
    // gives every chain without walking it again. Any other map is built as
    // above.
    static ProfileChains build(const Model& model, CellRepresentatives& face_cells);

    // By the smallest dart of the profile component.
    std::optional<ProfileKey> profile(Dart smallest) const { return profiles_.find(smallest); }
    // The smallest dart of the profile component through a profile record's
    // dart, as the build found it; nothing for any other dart.
    std::optional<Dart> record_component_key(Dart record_dart) const {
        const auto it = components_.find(record_dart);
        if (it == components_.end()) return std::nullopt;
        return it->second;
    }
    // The same for any dart of a registered profile's chain.
    std::optional<Dart> chain_component_key(Dart dart) const {
        if (dart.index() >= component_of_dart_.size() || component_of_dart_[dart.index()] == 0) return std::nullopt;
        return Dart(component_of_dart_[dart.index()] - 1);
    }
    // The profile registered on the chain through `dart`, found as the model's
    // lookup finds it once this part of the index is built.
    std::optional<ProfileKey> profile_at_dart(const Model& model, Dart dart) const;

    friend bool operator==(const ProfileChains&, const ProfileChains&) = default;

private:
    friend class DartIndex;

    DenseKeys<ProfileKey> profiles_;
    // Profile record dart -> smallest dart of its component, kept from the build
    // so that lookups from the same darts do not walk the component again.
    absl::flat_hash_map<Dart, Dart> components_;
    // One slot per dart of the map once a profile exists: 0 for a dart on no
    // registered chain, else 1 + the smallest dart of its chain.
    std::vector<std::uint64_t> component_of_dart_;
};

class DartIndex {
public:
    // Fills the maps store by store, occupied slots in increasing order. When two
    // records claim one cell, `preferred_key` settles it; every dart of a sheet
    // is written, so a dart shared by two sheets ends with the later one.
    static DartIndex build(const Model& model);

    // Which of two keys of one kind on one cell the index keeps. With no open
    // transaction the existing entry; otherwise the one that the other was
    // merged into, else the live one, else the one created first in the
    // transaction, else the existing entry.
    static EntityKey preferred_key(const Model& model, EntityKey existing, EntityKey candidate);

    // By the representative of the entity's cell (any other dart misses).
    std::optional<VertexKey> vertex(Dart representative) const { return vertices_.find(representative); }
    std::optional<EdgeKey> edge(Dart representative) const { return edges_.find(representative); }
    std::optional<FaceKey> face(Dart representative) const { return faces_.find(representative); }
    // The representative of the 2-cell the index gives to the face, when it
    // gives the face one.
    std::optional<Dart> face_cell(FaceKey face) const {
        const auto it = face_cells_.find(face);
        if (it == face_cells_.end()) return std::nullopt;
        return it->second;
    }
    // By the smallest dart of the profile component.
    std::optional<ProfileKey> profile(Dart smallest) const { return chains_.profile(smallest); }
    // By any dart of the sheet.
    std::optional<SheetKey> sheet(Dart dart) const {
        if (dart.index() >= sheet_of_dart_.size() || sheet_of_dart_[dart.index()] == 0) return std::nullopt;
        return sheet_keys_[sheet_of_dart_[dart.index()] - 1];
    }
    // The smallest dart of the profile component through a profile record's
    // dart, as the build found it; nothing for any other dart.
    std::optional<Dart> profile_component_key(Dart record_dart) const {
        return chains_.record_component_key(record_dart);
    }
    // The same for any dart of a registered profile's chain.
    std::optional<Dart> chain_component_key(Dart dart) const { return chains_.chain_component_key(dart); }
    // By the representative of one of the solid's shell 3-cells.
    std::optional<SolidKey> solid(Dart representative) const { return solids_.find(representative); }
    // The profiles, faces, sheets and solids whose defining dart (the profile's
    // dart, the face's first seed, the sheet's root, the solid's outer shell) is
    // this dart, in store order: what a copy that lists the dart may bring
    // along whole, found without reading every record.
    std::span<const EntityKey> defined_at(Dart dart) const {
        const auto it = defined_at_.find(dart);
        if (it == defined_at_.end()) return {};
        return it->second;
    }

    // --- Patching (dart_index.cpp): an edit that knows which cells it changed
    // keeps the index true with these rather than dropping it, so that the
    // next reader need not build it again; the result must equal a build of
    // the edited model. Entering a key settles a tie as the build does.
    void erase_vertex_cell(Dart representative) { vertices_.erase(representative); }
    void enter_vertex_cell(const Model& model, Dart representative, VertexKey key);
    void erase_edge_cell(Dart representative) { edges_.erase(representative); }
    void enter_edge_cell(const Model& model, Dart representative, EdgeKey key);
    void erase_face_cell(Dart representative);
    void enter_face_cell(const Model& model, Dart representative, FaceKey key);
    // The darts leave every chain and sheet (darts deleted from the map).
    void forget_darts(std::span<const Dart> darts);
    // The chain keyed by its smallest dart: its darts, its registered
    // profile, and the record darts on it.
    void set_chain_darts(std::span<const Dart> darts, Dart smallest);
    void erase_chain(Dart smallest) { chains_.profiles_.erase(smallest); }
    void enter_chain(const Model& model, Dart smallest, ProfileKey key);
    void set_profile_record(Dart record_dart, Dart smallest) { chains_.components_.insert_or_assign(record_dart, smallest); }
    void erase_profile_record(Dart record_dart) { chains_.components_.erase(record_dart); }
    // The record defined at the dart, kept in the build's order (stores in
    // kind order, each in slot order).
    void erase_defined(Dart dart, EntityKey key);
    void add_defined(Dart dart, EntityKey key);
    // Records leaving their defining darts, each for `to` or, with none, for
    // nowhere: the lists end as erase_defined then add_defined, one record
    // after another in the given order, leave them, at the cost of one pass
    // over each list touched rather than one per record (the records merged
    // away in an edit keep their seeds on one live dart, often hundreds of
    // them, and leave it together).
    struct DefinedMove {
        EntityKey key;
        Dart from;
        std::optional<Dart> to;
    };
    void move_defined(std::span<const DefinedMove> moves);

    // Patches: each leaves the index equal to a fresh build of the model as the
    // edit leaves it, for the one edit it names.

    // A sheet just added in its store's last slot, nothing else changed: its
    // darts and its defining dart entered as the build enters them last.
    void add_sheet(const Model& model, SheetKey key);
    // A solid just added in its store's last slot, nothing else changed: its
    // shells entered as the build enters them last. The sheets are walked
    // again, since a sheet inside a solid keeps only the solid's boundary.
    void add_solid(const Model& model, SolidKey key);

    // After an edit that only added darts (every dart from `first_new` on is
    // new, none was deleted or reused) and relinked older darts only to new
    // ones: each connected piece of new darts linked to one sheet's darts
    // joins that sheet, at the cost of the new darts alone. A sheet joined by
    // several pieces, or among `touched` and joined by none, is walked again
    // whole, as a build walks it. Answers false, leaving the index unusable,
    // when a walk would need the labelling (the Embedding gives 2-cells to
    // solids), new darts join two sheets or an old dart of none, or a walked
    // sheet reaches another sheet's darts or loses one of its own.
    bool rewalk_grown_sheets(const Model& model, std::size_t first_new, std::span<const Dart> touched);

    // Profile records found merged away into another during the open
    // transaction: the first replacements from `key` reach `into` within a
    // few steps. The first replacement of a key never changes once recorded,
    // so the fact holds for the rest of the transaction; a patched index is
    // dropped at the commit (see mark_settled_by_transaction), and with it
    // what it noted. A removal on a long outline asks this of every record
    // merged into the outline's chain, again at each removal.
    bool known_merged_into(ProfileKey key, ProfileKey into) const { return merged_into_.known(key, into); }
    void note_merged_into(ProfileKey key, ProfileKey into) { merged_into_.note(key, into); }

    // Whether a tie between two records on one cell was settled by an open
    // transaction's events. An index that settled none reads nothing of the
    // transaction, and stays true once it is committed.
    bool settled_by_transaction() const { return settled_by_transaction_; }
    // For a patched index, whose ties are not all known to have been settled
    // without the transaction.
    void mark_settled_by_transaction() { settled_by_transaction_ = true; }

    // The record `key` now has its defining dart at `to` instead of `from`, and
    // nothing else the index reads has changed (a face turned over: its first
    // seed moves within its own 2-cell). A key not listed at `from` stays out.
    void move_defining_dart(EntityKey key, Dart from, Dart to);

    // For checks that a patched index is what a build of the model gives:
    // every lookup answers as in `fresh`, save that a patched index may not
    // know a chain's key from a dart the build marked (the lookup walks the
    // chain then, and finds the same key).
    bool answers_as(const Model& model, const DartIndex& fresh) const;

    // Equal indexes answer every lookup alike; for checks that a patched index
    // is what a build gives.
    friend bool operator==(const DartIndex&, const DartIndex&) = default;

    // The index of `copy`, a model that was empty before an exact copy of
    // whole components of `source_model` (copy.h) was made into it, without
    // walking the copy's cells again: what build(copy) gives. `source` is the
    // source's index; `source_of` names, for each dart of the copy in order,
    // the source dart it copies; `edge_cells` the smallest dart of each edge's
    // 1-cell in the copy, in the copy's edge slot order. Every vertex of the
    // copy names the smallest dart of its 0-cell. The copy's sheets keep the
    // source's darts, renumbered, where each copied sheet has its own number
    // in the source; its solids' volumes are then those sheets. Anything else
    // is built as build() builds it.
    static DartIndex build_for_exact_copy(const Model& copy, const Model& source_model, const DartIndex& source,
                                          std::span<const Dart> source_of, std::span<const Dart> edge_cells);

private:
    // The chains of such a copy, carried over from the source's where its
    // marks hold whole chains; else built.
    static ProfileChains carried_chains(const Model& copy, const DartIndex& source, std::span<const Dart> source_of,
                                        bool* settled);
    // Writes every dart of the sheet, after the sheets entered before it.
    void enter_sheet_darts(SheetWalks& walks, SheetKey key, Dart root);
    // Shells of one volume share its representative, walked once in `volumes`.
    void enter_solid(const Model& model, SolidKey key, const SolidAttr& solid, CellRepresentatives& volumes);
    // Lists the record at its defining dart, among the others there in kind
    // then slot order.
    void enter_defined(Dart dart, EntityKey key);

    DenseKeys<VertexKey> vertices_;
    DenseKeys<EdgeKey> edges_;
    ProfileChains chains_;
    DenseKeys<FaceKey> faces_;
    absl::flat_hash_map<FaceKey, Dart> face_cells_;
    // A sheet lists every dart it has, often most of the map: one slot per dart
    // (0 for none, else 1 + the place of the key in sheet_keys_).
    std::vector<std::uint32_t> sheet_of_dart_;
    std::vector<SheetKey> sheet_keys_;
    // How many darts each sheet number holds in sheet_of_dart_, counted at the
    // first regrowth that needs them and kept by the regrowths after: a
    // sheet that lost darts is told from one that kept them without a scan
    // of every dart for each cut. Any other write leaves them uncounted.
    // Counts follow from the slots, so they take no part in equality.
    struct SheetSizes {
        std::vector<std::size_t> counts;
        bool known = false;
        friend bool operator==(const SheetSizes&, const SheetSizes&) { return true; }
    };
    SheetSizes sheet_sizes_;
    // What note_merged_into noted, by the record's slot. Derived from the
    // transaction, not the model, so it takes no part in equality.
    struct MergedInto {
        struct Entry {
            std::uint32_t version = 0;
            ProfileKey into = ProfileKey::null();
        };
        std::vector<Entry> by_slot;
        bool known(ProfileKey key, ProfileKey into) const {
            if (key.index() >= by_slot.size()) return false;
            const Entry& entry = by_slot[key.index()];
            return entry.version == key.version() && entry.into == into && !into.is_null();
        }
        void note(ProfileKey key, ProfileKey into) {
            if (key.index() >= by_slot.size()) by_slot.resize(key.index() + 1);
            by_slot[key.index()] = {key.version(), into};
        }
        friend bool operator==(const MergedInto&, const MergedInto&) { return true; }
    };
    MergedInto merged_into_;
    DenseKeys<SolidKey> solids_;
    // Defining dart -> the records it defines (a block's first dart is often the
    // seed of a profile, a face, a sheet and a solid at once).
    absl::flat_hash_map<Dart, absl::InlinedVector<EntityKey, 2>> defined_at_;
    bool settled_by_transaction_ = false;
};

}  // namespace tolm
