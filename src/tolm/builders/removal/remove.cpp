// Removing a vertex or an edge inside the caller's open transaction: plan,
// delete the records on the cell, move every other registration off the darts
// about to go, cut the darts out of the map and link their neighbours again,
// merge the cells on either side, then delete the darts.
#include <algorithm>
#include <span>

#include "tolm/base/fault.h"
#include "tolm/builders/removal/removal.h"
#include "tolm/model/boundary.h"
#include "tolm/model/dart_index.h"
#include "tolm/model/model.h"
#include "tolm/model/record_holders.h"
#include "tolm/model/transaction.h"

namespace tolm {
namespace {

using E = CellRemovalError;

template <typename Record>
Record& live(Record* record, const char* message) {
    if (record == nullptr) fault(message);
    return *record;
}

// The records holding a dart of the removal (a removed dart or one with an
// exit), by kind, each in slot order: every record that phases 2 and 4 could
// pick, found through the model's record holders instead of a scan of every
// store. Each phase still tests its own condition on each, at its own time.
struct Candidates {
    std::vector<VertexKey> vertices;
    std::vector<EdgeKey> edges;
    std::vector<ProfileKey> profiles;
    std::vector<FaceKey> faces;
    std::vector<SheetKey> sheets;
    std::vector<SolidKey> solids;

    static Candidates of(const RecordHolders& holders, const RemovalPlan& plan) {
        std::vector<EntityKey> found;
        for (Dart d : plan.removed_darts) holders.append_holders(d, found);
        for (const auto& [d, exit] : plan.exits) {
            if (!plan.removed_darts.contains(d)) holders.append_holders(d, found);
        }
        Candidates c;
        for (const EntityKey& key : found) {
            if (const auto* k = key.get_if<VertexKey>()) c.vertices.push_back(*k);
            if (const auto* k = key.get_if<EdgeKey>()) c.edges.push_back(*k);
            if (const auto* k = key.get_if<ProfileKey>()) c.profiles.push_back(*k);
            if (const auto* k = key.get_if<FaceKey>()) c.faces.push_back(*k);
            if (const auto* k = key.get_if<SheetKey>()) c.sheets.push_back(*k);
            if (const auto* k = key.get_if<SolidKey>()) c.solids.push_back(*k);
        }
        in_slot_order(c.vertices);
        in_slot_order(c.edges);
        in_slot_order(c.profiles);
        in_slot_order(c.faces);
        in_slot_order(c.sheets);
        in_slot_order(c.solids);
        return c;
    }

    // Every record found, once.
    void for_each(auto visit) const {
        for (VertexKey k : vertices) visit(EntityKey(k));
        for (EdgeKey k : edges) visit(EntityKey(k));
        for (ProfileKey k : profiles) visit(EntityKey(k));
        for (FaceKey k : faces) visit(EntityKey(k));
        for (SheetKey k : sheets) visit(EntityKey(k));
        for (SolidKey k : solids) visit(EntityKey(k));
    }

private:
    template <typename K>
    static void in_slot_order(std::vector<K>& keys) {
        std::sort(keys.begin(), keys.end(), KeyOrder{});
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }
};

// The candidates of one store that are live now and that the predicate picks,
// in slot order: what a scan of the store would pick.
template <typename Store, typename K, typename Pick>
std::vector<K> keys_where(const Store& store, const std::vector<K>& candidates, Pick pick) {
    std::vector<K> keys;
    for (K key : candidates) {
        const auto* record = store.get(key);
        if (record != nullptr && pick(*record)) keys.push_back(key);
    }
    return keys;
}

// Phase 2: the vertex or edge records registered on the removed cell, in
// slot order, found before anything changes and removed afterwards.
struct CellRecords {
    std::vector<VertexKey> vertices;
    std::vector<EdgeKey> edges;

    static CellRecords of(const Model& model, const RemovalPlan& plan, const Candidates& found, Dim dimension) {
        CellRecords records;
        if (dimension == Dim::Zero) {
            records.vertices = keys_where(model.vertices(), found.vertices,
                                          [&](const VertexAttr& v) { return plan.removed_darts.contains(v.dart); });
        } else {
            records.edges = keys_where(model.edges(), found.edges,
                                       [&](const EdgeAttr& e) { return plan.removed_darts.contains(e.dart); });
        }
        return records;
    }
    bool empty() const { return vertices.empty() && edges.empty(); }
    void remove(Model& model) const {
        for (VertexKey key : vertices) model.remove_vertex(key);
        for (EdgeKey key : edges) model.remove_edge(key);
    }
};

// The first dart two, four, six … steps along the profile's boundary from the
// old dart that outlives the removal and is no cut.
std::optional<Dart> later_profile_dart(const Model& model, const RemovalPlan& plan, Dart old) {
    BoundaryWalk walk(model, old);
    walk.next();
    while (const auto c = walk.nth(1)) {
        if (!plan.removed_darts.contains(*c) && !model.edge_is_cut(*c)) return *c;
    }
    return std::nullopt;
}

// Phase 4: every registration on a dart about to go moves to a surviving dart
// or goes, store by store.
void reregister(Model& model, const RemovalPlan& plan, const Candidates& found) {
    const auto exit_of = [&](Dart d) -> const std::optional<Dart>* {
        const auto it = plan.exits.find(d);
        return it == plan.exits.end() ? nullptr : &it->second;
    };

    for (VertexKey key :
         keys_where(model.vertices(), found.vertices, [&](const VertexAttr& v) { return exit_of(v.dart) != nullptr; })) {
        const std::optional<Dart> exit = *exit_of(model.vertices().get(key)->dart);
        if (!exit) {
            model.remove_vertex(key);
        } else {
            live(model.vertices_mut().get(key), "vertex attribute should be in the map").dart = *exit;
        }
    }
    for (EdgeKey key :
         keys_where(model.edges(), found.edges, [&](const EdgeAttr& e) { return exit_of(e.dart) != nullptr; })) {
        const std::optional<Dart> exit = *exit_of(model.edges().get(key)->dart);
        if (!exit) {
            model.remove_edge(key);
        } else {
            live(model.edges_mut().get(key), "edge attribute should be in the map").dart = *exit;
        }
    }
    for (ProfileKey key : keys_where(model.profiles(), found.profiles,
                                     [&](const ProfileAttr& p) { return exit_of(p.dart) != nullptr; })) {
        const ProfileAttr* record = model.profiles().get(key);
        if (record == nullptr) fault("profile key should be in map");
        const Dart old = record->dart;
        // An exit on a cut would leave the profile starting on the cut, whose
        // chain then runs into the loops on both of its sides (and a commit
        // refuses it): such a record walks on like one without an exit.
        std::optional<Dart> target = *exit_of(old);
        if (target && model.edge_is_cut(*target)) target.reset();
        if (!target) target = later_profile_dart(model, plan, old);
        if (!target) {
            model.remove_profile(key);
        } else {
            live(model.profiles_mut().get(key), "profile attribute should be in the map").dart = *target;
        }
    }
    for (SheetKey key :
         keys_where(model.sheets(), found.sheets, [&](const SheetAttr& s) { return exit_of(s.root) != nullptr; })) {
        const auto root = surviving_dart(model, plan.removed_darts, plan.exits, model.sheets().get(key)->root);
        if (root) live(model.sheets_mut().get(key), "sheet attribute should be in the map").root = *root;
    }
    const auto face_selected = [&](const FaceAttr& f) {
        const auto* loops = f.boundary.loops();
        if (loops == nullptr) return false;
        bool first_outer = true;
        for (const LoopDefinition& loop : *loops) {
            const bool counted = !loop.is_outer() || first_outer;
            if (loop.is_outer()) first_outer = false;
            if (counted && exit_of(loop.seed) != nullptr) return true;
        }
        return false;
    };
    for (FaceKey key : keys_where(model.faces(), found.faces, face_selected)) {
        // A seed is never left on a cut (no boundary walk starts there): one
        // whose exit is a cut moves on along its boundary as a profile does.
        std::vector<std::pair<std::size_t, Dart>> moves;
        const auto& loops = *model.faces().get(key)->boundary.loops();
        for (std::size_t k = 0; k < loops.size(); ++k) {
            const auto* exit = exit_of(loops[k].seed);
            if (exit == nullptr || !*exit) continue;
            std::optional<Dart> target = **exit;
            if (model.edge_is_cut(*target)) target = later_profile_dart(model, plan, loops[k].seed);
            if (target) moves.emplace_back(k, *target);
        }
        FaceAttr& face = live(model.faces_mut().get(key), "face attribute should be in the map");
        for (const auto& [k, dart] : moves) (*face.boundary.loops())[k].seed = dart;
    }
    const auto solid_selected = [&](const SolidAttr& s) {
        if (exit_of(s.outer_shell) != nullptr) return true;
        const auto inner = s.inner_shell_darts();
        return std::any_of(inner.begin(), inner.end(), [&](Dart d) { return exit_of(d) != nullptr; });
    };
    for (SolidKey key : keys_where(model.solids(), found.solids, solid_selected)) {
        const SolidAttr* record = model.solids().get(key);
        std::vector<Dart> shells{record->outer_shell};
        for (Dart d : record->inner_shell_darts()) shells.push_back(d);
        for (Dart& d : shells) d = surviving_dart(model, plan.removed_darts, plan.exits, d).value_or(d);
        SolidAttr& solid = live(model.solids_mut().get(key), "solid attribute should be in the map");
        solid.outer_shell = shells.front();
        if (solid.inner_shells) solid.inner_shells = std::vector<Dart>(shells.begin() + 1, shells.end());
    }
    // Looked up by the removed darts, which are few, not by the face's
    // pcurves, which grow with it.
    const auto holds_removed_pcurve = [&](const FaceAttr& f) {
        return std::any_of(plan.removed_darts.begin(), plan.removed_darts.end(),
                           [&](Dart d) { return f.pcurves.contains(d); });
    };
    for (FaceKey key : keys_where(model.faces(), found.faces, holds_removed_pcurve)) {
        FaceAttr& face = live(model.faces_mut().get(key), "face attribute should be in the map");
        for (Dart d : plan.removed_darts) face.pcurves.erase(d);
    }
}

// Keeps the record holders through a removal: the darts each record that the
// removal may change holds before it, and after it the entries of those
// records made again from what they hold then. A face may hold many darts (a
// pcurve per side of each of its edges), and a removal moves only its seeds
// and erases its pcurves on removed darts: such a face is followed at those
// darts alone, unless a merge clears all its pcurves.
class HoldersPatch {
public:
    HoldersPatch(std::unique_ptr<RecordHolders> holders, const RemovalPlan& plan)
        : holders_(std::move(holders)), removed_(plan.removed_darts.begin(), plan.removed_darts.end()) {}

    const RecordHolders& holders() const { return *holders_; }

    void touch(const Model& model, const EntityKey& key) {
        if (find(key) != nullptr) return;
        if (key.is<FaceKey>()) {
            append({key, boundary_darts(model, *key.get_if<FaceKey>()), false});
        } else {
            append({key, RecordHolders::held_darts(model, key), true});
        }
    }
    // A face whose every pcurve the merge clears.
    void touch_whole(const Model& model, FaceKey face) {
        const EntityKey key(face);
        Touched* t = find(key);
        if (t == nullptr) {
            append({key, RecordHolders::held_darts(model, key), true});
        } else if (!t->whole) {
            t->darts = RecordHolders::held_darts(model, key);
            t->whole = true;
        }
    }
    // The records a merge of this kind rewrites, beyond the ones found on the
    // removed darts; false for the merges whose changes reach further (new
    // darts, cuts, vertices found on the way), after which the holders are
    // dropped and built again by the next removal.
    bool touch_merge(const Model& model, const RemovalMerge& merge) {
        using M = RemovalMerge;
        const auto face = [&](FaceKey k) { touch(model, EntityKey(k)); };
        const auto profile = [&](ProfileKey k) { touch(model, EntityKey(k)); };
        if (const auto* m = merge.get_if<M::JoinEdges>()) {
            touch(model, EntityKey(m->survivor));
            touch(model, EntityKey(m->removed));
        } else if (const auto* m = merge.get_if<M::JoinFaces>()) {
            for (FaceKey k : {m->survivor, m->removed}) face(k);
            for (ProfileKey k : {m->survivor_loop, m->removed_loop}) profile(k);
        } else if (const auto* m = merge.get_if<M::FillHole>()) {
            face(m->survivor);
            touch_whole(model, m->removed);
            for (FaceKey k : m->reseeded_faces) touch_whole(model, k);
            for (ProfileKey k : {m->survivor_loop, m->removed_loop}) profile(k);
        } else if (const auto* m = merge.get_if<M::MergeLoops>()) {
            face(m->face);
            profile(m->loop);
            if (m->absorbed_loop) profile(*m->absorbed_loop);
            for (const auto& [k, orientation] : m->reseeded_faces) touch_whole(model, k);
        } else if (const auto* m = merge.get_if<M::DropLoop>()) {
            face(m->face);
            for (ProfileKey k : m->removed_profiles) profile(k);
            for (FaceKey k : m->reseeded_faces) {
                if (k == m->face) continue;
                touch_whole(model, k);
            }
        } else if (const auto* m = merge.get_if<M::CapLoop>()) {
            face(m->face);
            profile(m->loop);
        } else {
            return false;
        }
        return true;
    }

    // The touched records' entries made again from what they hold now. The
    // records merged away earlier in the transaction keep their seeds on live
    // darts, so many of them may share one dart: its list is walked once.
    void sync(const Model& model) {
        std::vector<std::pair<Dart, EntityKey>> pairs;
        for (Touched& t : touched_) {
            for (Dart d : t.darts) pairs.emplace_back(d, t.key);
            if (t.whole) {
                t.darts = RecordHolders::held_darts(model, t.key);
            } else {
                t.darts = boundary_darts(model, *t.key.get_if<FaceKey>());
                for (Dart d : removed_) pairs.emplace_back(d, t.key);
            }
            for (Dart d : t.darts) pairs.emplace_back(d, t.key);
        }
        holders_->refresh(model, std::move(pairs));
    }

    void finish(Model& model) {
        sync(model);
        model.put_record_holders(std::move(holders_));
    }

private:
    struct Touched {
        EntityKey key;
        // All it held, or for a face followed at a few darts its seeds and
        // Closed dart.
        std::vector<Dart> darts;
        bool whole;
    };

    Touched* find(const EntityKey& key) {
        const auto it = position_.find(key);
        return it == position_.end() ? nullptr : &touched_[it->second];
    }
    void append(Touched t) {
        position_.emplace(t.key, touched_.size());
        touched_.push_back(std::move(t));
    }

    static std::vector<Dart> boundary_darts(const Model& model, FaceKey key) {
        std::vector<Dart> darts;
        const FaceAttr* face = model.faces().get(key);
        if (face == nullptr) return darts;
        if (const Dart* closed = face->boundary.closed_dart()) darts.push_back(*closed);
        if (const auto* loops = face->boundary.loops()) {
            for (const LoopDefinition& loop : *loops) darts.push_back(loop.seed);
        }
        return darts;
    }

    std::unique_ptr<RecordHolders> holders_;
    std::vector<Dart> removed_;
    std::vector<Touched> touched_;
    absl::flat_hash_map<EntityKey, std::size_t> position_;
};

// Phase 5: the darts cut free, then their neighbours linked again.
RemovalResult<void> cut_out(Model& model, const RemovalPlan& plan, Dim dimension) {
    for (Dart d : plan.darts) {
        for (Dim j : kAllDims) {
            if (!model.topology().is_free(j, d)) {
                if (auto r = model.unlink(j, d); !r) return std::unexpected(E::Edit{std::move(r.error())});
            }
        }
    }
    for (const auto& [a, b] : plan.relinks) {
        if (auto r = model.link(dimension, a, b); !r) return std::unexpected(E::Edit{std::move(r.error())});
    }
    return {};
}

// Whether the first replacements from `key` reach `end`, a key that nothing
// replaced, within a few steps. Then `end` is the key's final survivor and
// what it resolves to (a walk that reaches a key nothing replaced met no
// cycle), found with one probe a step and none of the general walk's cycle
// checks: most records merged away in an edit are one or two steps from the
// record that took them. False says nothing.
bool replaced_into(const Transaction& transaction, ProfileKey key, ProfileKey end) {
    constexpr int kSteps = 4;
    for (int step = 0; step < kSteps; ++step) {
        if (key == end) return true;
        const auto survivor = transaction.first_survivor_of(EntityKey(key));
        const ProfileKey* profile = survivor ? survivor->get_if<ProfileKey>() : nullptr;
        if (profile == nullptr) return false;
        key = *profile;
    }
    return key == end;
}

// The same, first from what the index noted at earlier removals of the edit:
// a record merged into a long outline's chain is asked about again at every
// removal after, and its replacements do not change.
inline bool replaced_into(const Transaction& transaction, DartIndex* index, ProfileKey key, ProfileKey end) {
    if (index != nullptr && index->known_merged_into(key, end)) {
#ifndef NDEBUG
        if (!replaced_into(transaction, key, end)) fault("a record noted merged into another should stay merged into it");
#endif
        return true;
    }
    if (!replaced_into(transaction, key, end)) return false;
    if (index != nullptr) index->note_merged_into(key, end);
    return true;
}

// The record the index keeps for a chain, from the records on it in slot
// order, each tie settled as DartIndex::preferred_key settles it. What the
// rule reads of the record that holds the chain so far (its final survivor,
// whether it is live, when this edit made it) is read once while it holds
// it, not again for every record after it: a chain that the merges keep
// growing carries a record for every face merged into it, most of which
// lose to the one record that all of them were merged into.
class SettledRecord {
public:
    // `index`, when given, is the index being patched, which keeps what was
    // learnt of the records merged away.
    SettledRecord(const Model& model, std::optional<ProfileKey> held, DartIndex* index = nullptr)
        : model_(model), transaction_(model.transaction()), index_(index) {
        if (held) holder_.emplace(EntityKey(*held));
    }

    void offer(ProfileKey key) {
        const EntityKey candidate(key);
        if (!holder_) {
            holder_.emplace(candidate);
            return;
        }
        if (holder_->key == candidate || transaction_ == nullptr) return;
        // A record the index noted merged into the holder, which nothing
        // replaces (so that the holder is its own final survivor), loses to
        // it below: most records on a long outline's chain are such.
        if (index_ != nullptr && holder_->unreplaced && *holder_->unreplaced &&
            index_->known_merged_into(key, *holder_->key.get_if<ProfileKey>())) {
#ifndef NDEBUG
            if (transaction_->final_survivor(holder_->key) != holder_->key)
                fault("a record that nothing replaces is its own final survivor");
#endif
            return;
        }
        if (!holder_->survivor) holder_->survivor = transaction_->final_survivor(holder_->key);
        if (*holder_->survivor == candidate) {
            holder_.emplace(candidate);
            return;
        }
        if (!holder_->unreplaced) holder_->unreplaced = !transaction_->first_survivor_of(holder_->key).has_value();
        if (*holder_->unreplaced && replaced_into(*transaction_, index_, key, *holder_->key.get_if<ProfileKey>())) return;
        Holder next(candidate);
        next.survivor = transaction_->final_survivor(candidate);
        if (*next.survivor == holder_->key) return;
        if (!holder_->live) holder_->live = model_.contains_entity(holder_->key);
        next.live = model_.contains_entity(candidate);
        if (*holder_->live != *next.live) {
            if (*next.live) holder_ = std::move(next);
            return;
        }
        if (transaction_->events().empty()) return;
        // A key without a creation event counts as made after every event.
        const std::size_t never = transaction_->events().size();
        if (!holder_->created) holder_->created = transaction_->creation_position(holder_->key).value_or(never);
        next.created = transaction_->creation_position(candidate).value_or(never);
        if (*next.created < *holder_->created) holder_ = std::move(next);
    }

    std::optional<ProfileKey> settled() const {
        if (!holder_) return std::nullopt;
        return *holder_->key.get_if<ProfileKey>();
    }

private:
    struct Holder {
        explicit Holder(EntityKey k) : key(k) {}
        EntityKey key;
        std::optional<EntityKey> survivor;
        // Whether no event replaces it.
        std::optional<bool> unreplaced;
        std::optional<bool> live;
        std::optional<std::size_t> created;
    };

    const Model& model_;
    const Transaction* transaction_;
    DartIndex* index_;
    std::optional<Holder> holder_;
};

// The darts of the chain through `start` in a map without cut edges, where a
// chain is the orbit of alpha0 and alpha1 (as Model::profile_component walks
// it): nothing unless the orbit is a cycle.
std::optional<std::vector<Dart>> closed_uncut_chain(const GMap& map, Dart start) {
    const std::size_t n = map.dart_count();
    const std::vector<Dart>& zero = map.alphas()[index_of(Dim::Zero)];
    const std::vector<Dart>& one = map.alphas()[index_of(Dim::One)];
    if (zero.size() != n || one.size() != n || start.index() >= n) return std::nullopt;
    std::vector<Dart> darts{start};
    Dart at = start;
    for (bool by_zero = true;; by_zero = !by_zero) {
        const std::vector<Dart>& step = by_zero ? zero : one;
        const Dart next = step[at.index()];
        if (next == at || next.index() >= n || step[next.index()] != at) return std::nullopt;
        if (next == start) return darts;
        if (darts.size() > n) return std::nullopt;
        darts.push_back(next);
        at = next;
    }
}

// Visits each profile record whose dart is in the map, in slot order (which is
// KeyOrder), with the chain key the index gives its dart: false, at once, when
// the index gives none or the visit answers false.
template <typename Visit>
bool for_each_profile_on_chains(const Model& model, const DartIndex& index, Visit visit) {
    const std::size_t count = model.topology().dart_count();
    const auto& slots = model.profiles().slots();
    for (std::size_t i = 1; i < slots.size(); ++i) {
        const auto& slot = slots[i];
        if (!slot.occupied()) continue;
        const Dart d = slot.value->dart;
        if (d.index() >= count) continue;
        const auto chain = index.chain_component_key(d);
        if (!chain || !visit(ProfileKey(static_cast<std::uint32_t>(i), slot.version), d, *chain)) return false;
    }
    return true;
}

// Keeps the dart index through a removal that joins two edges or two faces,
// or merges loops of one face: what the index needs is read before the first
// change, the index is taken out while the records and the map change, and
// the cells that changed are entered again afterwards. Any other removal drops
// the index, and the next reader builds it.
class IndexPatch {
public:
    IndexPatch(Model& model, const RemovalPlan& plan, Dart d0, Dim dimension) : plan_(plan) {
        if (!model.dart_index_is_built()) return;
        const auto* join_edges = plan.merge.get_if<RemovalMerge::JoinEdges>();
        const auto* join_faces = plan.merge.get_if<RemovalMerge::JoinFaces>();
        const auto* merge_loops = plan.merge.get_if<RemovalMerge::MergeLoops>();
        if ((join_edges == nullptr && join_faces == nullptr && merge_loops == nullptr) ||
            !plan.crossed_vertices.empty())
            return;
        // Faces reseeded beside the merged one would each need their cell again.
        if (merge_loops != nullptr && !merge_loops->reseeded_faces.empty()) return;
        const GMap& map = model.topology();
        // A swept cut would change cells beyond the removed one.
        if (map.cell_darts(d0, dimension).size() != plan.darts.size()) return;
        const DartIndex& index = model.dart_index();
        bool every_dart_keyed = true;
        for (Dart d : plan.darts) {
            if (index.solid(d) || (join_edges != nullptr && index.face(d))) return;
            const auto defined = index.defined_at(d);
            for (const EntityKey& key : defined) defined_.emplace_back(d, key);
            if (const auto chain = index.chain_component_key(d)) {
                if (std::find(chains_.begin(), chains_.end(), *chain) == chains_.end()) chains_.push_back(*chain);
            } else {
                every_dart_keyed = false;
            }
        }
        if (join_edges != nullptr) {
            survivor_edge_ = join_edges->survivor;
            vertex_cells_.push_back({map.cell_representative(d0, Dim::Zero), std::nullopt});
            for (Dart d : plan.darts) {
                const Dart cell = map.cell_representative(d, Dim::One);
                if (std::find(edge_cells_.begin(), edge_cells_.end(), cell) == edge_cells_.end()) edge_cells_.push_back(cell);
            }
            // The chain keeps its key only while its smallest dart stays.
            for (Dart chain : chains_) {
                if (plan.removed_darts.contains(chain)) return;
            }
        } else if (merge_loops != nullptr) {
            const auto cell = index.face_cell(merge_loops->face);
            if (!cell) return;
            face_cells_ = {*cell};
            rewalk_face_ = true;
            // An edge inside one loop, whose smallest dart stays: the loop
            // loses the edge's darts and keeps its key.
            within_chain_ = every_dart_keyed && chains_.size() == 1 && !merge_loops->absorbed_loop &&
                            !plan.removed_darts.contains(chains_.front());
            // Without cuts a chain is an orbit of alpha0 and alpha1, inside
            // one 2-cell: a face whose cell is keyed by its loop's smallest
            // dart may keep that cell when the loop keeps it.
            cell_on_chain_ = within_chain_ && *cell == chains_.front() && model.embedding().cells_of(Dim::One).empty();
            survivor_face_ = merge_loops->face;
            survivor_loop_ = merge_loops->loop;
            // The merge moves the loops' profiles and the face's first seed to
            // the new seed even where their darts stay.
            const auto note = [&](Dart d, EntityKey key) {
                const auto listed = std::find(defined_.begin(), defined_.end(), std::pair{d, key});
                if (listed == defined_.end()) defined_.emplace_back(d, key);
            };
            for (const std::optional<ProfileKey>& key : {std::optional(merge_loops->loop), merge_loops->absorbed_loop}) {
                if (!key) continue;
                const ProfileAttr* profile = model.profiles().get(*key);
                if (profile == nullptr) return;
                note(profile->dart, EntityKey(*key));
            }
            const FaceAttr* face = model.faces().get(merge_loops->face);
            if (face == nullptr) return;
            note(face->first_seed(), EntityKey(merge_loops->face));
            edge_cells_.push_back(*std::min_element(plan.darts.begin(), plan.darts.end()));
            for (Dart d : plan.darts) {
                const Dart vertex_cell = map.cell_representative(d, Dim::Zero);
                const bool listed = std::any_of(vertex_cells_.begin(), vertex_cells_.end(),
                                                [&](const auto& v) { return v.first == vertex_cell; });
                if (!listed) vertex_cells_.push_back({vertex_cell, index.vertex(vertex_cell)});
            }
        } else {
            const auto survivor_cell = index.face_cell(join_faces->survivor);
            const auto removed_cell = index.face_cell(join_faces->removed);
            if (!survivor_cell || !removed_cell) return;
            face_cells_ = {*survivor_cell, *removed_cell};
            survivor_face_ = join_faces->survivor;
            survivor_loop_ = join_faces->survivor_loop;
            // Without cuts the two loops are two 2-cells that the removal
            // makes one, less the edge's darts: when both keep their smallest
            // dart, the smaller of the two keys the joined chain, and only
            // the darts of the other loop (often a small face joining a large
            // one) need it written. They are walked now, while they are one
            // cycle of their own.
            if (every_dart_keyed && chains_.size() == 2 && model.embedding().cells_of(Dim::One).empty() &&
                !plan.removed_darts.contains(chains_[0]) && !plan.removed_darts.contains(chains_[1])) {
                if (auto darts = closed_uncut_chain(map, std::max(chains_[0], chains_[1]))) {
                    rekeyed_darts_ = std::move(*darts);
                }
            }
            edge_cells_.push_back(*std::min_element(plan.darts.begin(), plan.darts.end()));
            for (Dart d : plan.darts) {
                const Dart cell = map.cell_representative(d, Dim::Zero);
                const bool listed = std::any_of(vertex_cells_.begin(), vertex_cells_.end(),
                                                [&](const auto& v) { return v.first == cell; });
                if (!listed) vertex_cells_.push_back({cell, index.vertex(cell)});
            }
        }
        index_ = model.take_dart_index();
        if (const Transaction* transaction = model.transaction()) events_before_ = transaction->events().size();
    }

    // Puts the index back, patched, when the removal went as planned.
    void finish(Model& model) {
        if (!index_) return;
        DartIndex& index = *index_;
        const GMap& map = model.topology();
        index.forget_darts(plan_.darts);
        for (const auto& [cell, key] : vertex_cells_) {
            index.erase_vertex_cell(cell);
            if (!key) continue;
            const VertexAttr* vertex = model.vertices().get(*key);
            if (vertex != nullptr) index.enter_vertex_cell(model, map.cell_representative(vertex->dart, Dim::Zero), *key);
        }
        for (Dart cell : edge_cells_) index.erase_edge_cell(cell);
        if (!survivor_edge_.is_null()) {
            const EdgeAttr* edge = model.edges().get(survivor_edge_);
            if (edge == nullptr) return;
            index.enter_edge_cell(model, map.cell_representative(edge->dart, Dim::One), survivor_edge_);
        }
        // Records whose defining dart went: each moves to where it is now.
        std::vector<Dart> left_darts;  // darts a profile record left
#ifndef NDEBUG
        const DefinedLists expected = moved_one_by_one(model, index);
#endif
        // The lists are moved together: the records merged away in an edit
        // keep their seeds on one live dart and leave it at once.
        std::vector<DartIndex::DefinedMove> moves;
        moves.reserve(defined_.size());
        for (const auto& [dart, key] : defined_) {
            const auto now = defining_dart(model, key);
            // A profile taken away may leave its chain to another record.
            if (!now && key.is<ProfileKey>()) return;
            moves.push_back({key, dart, now});
            if (now && key.is<ProfileKey>()) {
                index.erase_profile_record(dart);
                if (chains_.size() == 1) index.set_profile_record(*now, chains_.front());
                left_darts.push_back(dart);
            }
        }
        index.move_defined(moves);
#ifndef NDEBUG
        check_defined(index, expected);
#endif
        if (!survivor_face_.is_null()) {
            for (Dart cell : face_cells_) index.erase_face_cell(cell);
            const FaceAttr* face = model.faces().get(survivor_face_);
            if (face == nullptr) return;
            const bool kept = (!rewalk_face_ || loop_keeps_face_cell(model, index, *face)) &&
                              std::none_of(face_cells_.begin(), face_cells_.end(),
                                           [&](Dart cell) { return plan_.removed_darts.contains(cell); });
            const Dart cell = kept ? *std::min_element(face_cells_.begin(), face_cells_.end())
                                   : map.cell_representative(face->first_seed(), Dim::Two);
#ifndef NDEBUG
            if (kept && cell != map.cell_representative(face->first_seed(), Dim::Two))
                fault("a face kept on its loop's chain should keep the smallest dart of its cell");
#endif
            index.enter_face_cell(model, cell, survivor_face_);
            if (within_chain_ && chain_kept(model, index, left_darts)) {
                model.put_dart_index(std::move(index_));
                return;
            }
            // The two loops are one chain now: every dart of it, and every
            // profile record on it, learns the new smallest dart.
            for (Dart chain : chains_) index.erase_chain(chain);
            const ProfileAttr* loop = model.profiles().get(survivor_loop_);
            if (loop == nullptr) return;
            if (join_keyed_chains(model, index)) {
                model.put_dart_index(std::move(index_));
                return;
            }
            const std::vector<Dart> darts = model.profile_component(loop->dart);
            const Dart smallest = *std::min_element(darts.begin(), darts.end());
            index.set_chain_darts(darts, smallest);
            // The records on the chain: from the index's entries at its darts,
            // or, for a chain longer than the store (one that the merges keep
            // growing, with many darts for each record), from a scan of the
            // store that tests each record's dart by a bit.
            std::vector<ProfileKey> on_chain;
            if (model.profiles().size() < darts.size()) {
                DartSet on_darts(map.dart_count());
                for (Dart d : darts) on_darts.insert(d);
                for (const auto& [key, profile] : model.profiles()) {
                    if (!map.contains(profile.dart) || !on_darts.contains(profile.dart)) continue;
                    index.set_profile_record(profile.dart, smallest);
                    on_chain.push_back(key);
                }
                std::sort(on_chain.begin(), on_chain.end(), KeyOrder{});
#ifndef NDEBUG
                std::vector<ProfileKey> listed;
                for (Dart d : darts) {
                    for (const EntityKey& key : index.defined_at(d)) {
                        if (const ProfileKey* profile = key.get_if<ProfileKey>()) listed.push_back(*profile);
                    }
                }
                std::sort(listed.begin(), listed.end(), KeyOrder{});
                if (listed != on_chain) fault("the profiles on a chain should be the ones the index lists at its darts");
#endif
            } else {
                for (Dart d : darts) {
                    for (const EntityKey& key : index.defined_at(d)) {
                        if (const ProfileKey* profile = key.get_if<ProfileKey>()) {
                            index.set_profile_record(d, smallest);
                            on_chain.push_back(*profile);
                        }
                    }
                }
                std::sort(on_chain.begin(), on_chain.end(), KeyOrder{});
            }
            SettledRecord settled(model, index.profile(smallest), &index);
            for (ProfileKey key : on_chain) settled.offer(key);
#ifndef NDEBUG
            std::optional<ProfileKey> folded = index.profile(smallest);
            for (ProfileKey key : on_chain) {
                folded = !folded ? key
                                 : *DartIndex::preferred_key(model, EntityKey(*folded), EntityKey(key)).get_if<ProfileKey>();
            }
            if (folded != settled.settled()) fault("a chain's record should be settled as the index settles each tie");
#endif
            index.erase_chain(smallest);
            if (const auto key = settled.settled()) index.enter_chain(model, smallest, *key);
        }
        model.put_dart_index(std::move(index_));
    }

    // The profiles on the chain of a loop losing an edge, merged into the
    // loop's profile as Model::merge_profiles_on_component merges them, but
    // found from the chain's key in the index as it was before the change
    // rather than a walk of the chain (all of a long outline, for every edge
    // the healing takes off it): the chain keeps every dart that stays, with
    // its key. False, with nothing done, when the index places some profile's
    // dart on no chain, which could be this one.
    bool merge_chain_profiles(Model& model, ProfileKey loop) const {
        if (!index_ || !within_chain_) return false;
        const Dart key = chains_.front();
        const EntityKey resolved = model.resolve_replacement(EntityKey(loop));
        const ProfileKey* resolved_profile = resolved.get_if<ProfileKey>();
        const ProfileKey survivor = resolved_profile ? *resolved_profile : loop;
        const ProfileAttr* record = model.profiles().get(survivor);
        if (record == nullptr) return false;
        // The records on the chain now, the survivor's among them: a removed
        // dart had the chain's key, and no record should be left on one. A
        // record that replacements take into the survivor, which none
        // replaces, is not current; most records on a long outline's chain
        // were merged into it at earlier removals, and are passed over as
        // the index noted them.
        const Transaction* transaction = model.transaction();
        const bool unreplaced = transaction != nullptr && !transaction->first_survivor_of(EntityKey(survivor));
        bool survivor_on = false;
        std::vector<ProfileKey> open;
        const bool known = for_each_profile_on_chains(model, *index_, [&](ProfileKey other, Dart d, Dart chain) {
            if (chain != key) return true;
            // The removed darts are an edge's few, listed in `darts`.
            if (std::find(plan_.darts.begin(), plan_.darts.end(), d) != plan_.darts.end()) return false;
            if (other == survivor) {
                survivor_on = true;
            } else if (!unreplaced || !replaced_into(*transaction, index_.get(), other, survivor)) {
                open.push_back(other);
            }
            return true;
        });
        if (!known || !survivor_on) return false;
        std::vector<ProfileKey> joined;
        for (ProfileKey other : open) {
            if (model.profile_key_is_current(other)) joined.push_back(other);
        }
#ifndef NDEBUG
        // What the model's merge finds by walking the chain.
        const std::vector<Dart> component = model.profile_component(record->dart);
        const Dart smallest = *std::min_element(component.begin(), component.end());
        DartSet members(model.topology().dart_count());
        for (Dart d : component) members.insert(d);
        std::vector<ProfileKey> walked;
        for (const auto& [other, profile] : model.profiles()) {
            if (other == survivor || !members.contains(profile.dart) || !model.profile_key_is_current(other)) continue;
            const std::vector<Dart> own = model.profile_component(profile.dart);
            if (*std::min_element(own.begin(), own.end()) == smallest) walked.push_back(other);
        }
        std::sort(walked.begin(), walked.end(), KeyOrder{});
        if (walked != joined) fault("the profiles merged onto a loop's chain should be the ones a walk of it finds");
#endif
        for (ProfileKey other : joined) model.record_event(ModelEvent::Replaced{EntityKey(survivor), EntityKey(other)});
        return true;
    }

private:
    // The chain of a face join whose two loops kept their smallest darts (see
    // the constructor), entered from the darts of the loop whose key goes and
    // the records the index places on either loop, without a walk of the
    // other loop: false, with the index as it was, when some record's dart is
    // on no chain the index knows.
    bool join_keyed_chains(Model& model, DartIndex& index) const {
        if (rekeyed_darts_.empty()) return false;
        const Dart smallest = std::min(chains_[0], chains_[1]);
        const Dart gone = std::max(chains_[0], chains_[1]);
        // The records on either loop; those of the loop whose key goes learn
        // the new one (a record of the other has it, or is not listed).
        std::vector<ProfileKey> on_chain;
        std::vector<Dart> rekeyed_records;
        const bool known = for_each_profile_on_chains(model, index, [&](ProfileKey key, Dart d, Dart chain) {
            if (chain == smallest || chain == gone) on_chain.push_back(key);
            if (chain == gone) rekeyed_records.push_back(d);
            return true;
        });
        if (!known) return false;
        std::vector<Dart> kept;
        kept.reserve(rekeyed_darts_.size());
        for (Dart d : rekeyed_darts_) {
            if (!plan_.removed_darts.contains(d)) kept.push_back(d);
        }
        index.set_chain_darts(kept, smallest);
        for (Dart d : rekeyed_records) index.set_profile_record(d, smallest);
        SettledRecord settled(model, index.profile(smallest), &index);
        for (ProfileKey key : on_chain) settled.offer(key);
        index.erase_chain(smallest);
        if (const auto key = settled.settled()) index.enter_chain(model, smallest, *key);
#ifndef NDEBUG
        const ProfileAttr* loop = model.profiles().get(survivor_loop_);
        const std::vector<Dart> darts = model.profile_component(loop->dart);
        if (*std::min_element(darts.begin(), darts.end()) != smallest)
            fault("two loops joined keep the smaller of their smallest darts");
        const GMap& map = model.topology();
        DartSet members(map.dart_count());
        for (Dart d : darts) {
            members.insert(d);
            if (const auto known = index.chain_component_key(d); known && *known != smallest)
                fault("every dart of two joined loops has the joined chain's key");
        }
        for (Dart d : kept) {
            if (!members.contains(d)) fault("the darts of a joined loop that stay are on the joined chain");
        }
        std::vector<ProfileKey> walked;
        for (const auto& [key, profile] : model.profiles()) {
            if (map.contains(profile.dart) && members.contains(profile.dart)) walked.push_back(key);
        }
        std::sort(walked.begin(), walked.end(), KeyOrder{});
        if (walked != on_chain) fault("the profiles on two joined loops are the ones on the joined chain");
        if (!index.answers_as(model, DartIndex::build(model))) fault("a joined chain's index should answer as a build");
#endif
        return true;
    }

    // Whether a face whose first seed the merge moved still has its cell keyed
    // by the dart it had, without a walk of the cell (all of a long outline).
    // The face's cell was keyed by the smallest dart of the one loop the edge
    // leaves, with no cut before or after, so that loop was an orbit of
    // alpha0 and alpha1 inside the cell, holding the edge's darts. The links
    // made again join neighbours of those darts, inside the cell too: the
    // cell through the first seed, on the loop that keeps its smallest dart,
    // is the old cell less the edge, whose smallest dart stays.
    bool loop_keeps_face_cell(const Model& model, const DartIndex& index, const FaceAttr& face) const {
        if (!cell_on_chain_ || !model.embedding().cells_of(Dim::One).empty()) return false;
        const Dart seed = face.first_seed();
        return !plan_.removed_darts.contains(seed) && index.chain_component_key(seed) == chains_.front();
    }

    // Whether the chain of an edge taken out of one loop needs nothing more
    // than the darts forgotten and the records moved, which the caller has
    // done: the chain keeps its smallest dart and so its key on every dart
    // that stays, and its records are the ones it had, each at a dart of the
    // chain. With no profile made, removed or replaced meanwhile, every
    // replacement chain of those records ends where it did, and the record
    // the index settled for the chain is the one a build settles now. A
    // dart left by a moved record may hold another record still, whose key
    // the move erased: it is entered again.
    bool chain_kept(const Model& model, DartIndex& index, std::span<const Dart> left_darts) const {
        const Dart key = chains_.front();
        if (const Transaction* transaction = model.transaction()) {
            const auto events = transaction->events();
            for (std::size_t k = events_before_; k < events.size(); ++k) {
                const ModelEvent& event = events[k];
                const auto* replaced = event.get_if<ModelEvent::Replaced>();
                const auto* created = event.get_if<ModelEvent::Created>();
                const auto* removed = event.get_if<ModelEvent::Removed>();
                const auto* copied = event.get_if<ModelEvent::Copied>();
                if ((replaced && (replaced->removed.is<ProfileKey>() || replaced->survivor.is<ProfileKey>())) ||
                    (created && created->entity.is<ProfileKey>()) || (removed && removed->entity.is<ProfileKey>()) ||
                    (copied && copied->entity.is<ProfileKey>()))
                    return false;
            }
        }
        // Every record moved lands on the chain.
        for (const auto& [dart, entity] : defined_) {
            const ProfileKey* profile_key = entity.get_if<ProfileKey>();
            if (profile_key == nullptr) continue;
            const ProfileAttr* profile = model.profiles().get(*profile_key);
            if (profile == nullptr || index.chain_component_key(profile->dart) != key) return false;
        }
        for (Dart dart : left_darts) {
            const auto defined = index.defined_at(dart);
            if (std::any_of(defined.begin(), defined.end(), [](const EntityKey& k) { return k.is<ProfileKey>(); }))
                index.set_profile_record(dart, key);
        }
#ifndef NDEBUG
        // What the walk of the chain would enter again.
        const ProfileAttr* loop = model.profiles().get(survivor_loop_);
        if (loop == nullptr) fault("the merged loop's profile should stay");
        const std::vector<Dart> darts = model.profile_component(loop->dart);
        if (*std::min_element(darts.begin(), darts.end()) != key) fault("a loop losing an edge keeps its smallest dart");
        std::vector<ProfileKey> on_chain;
        for (Dart d : darts) {
            if (index.chain_component_key(d) != key) fault("a loop losing an edge keeps its key on every dart");
            for (const EntityKey& k : index.defined_at(d)) {
                if (const ProfileKey* profile = k.get_if<ProfileKey>()) {
                    on_chain.push_back(*profile);
                    // A record's dart with no key of its own is read by its
                    // chain's key, as the model reads it.
                    const std::optional<Dart> read = index.profile_component_key(d);
                    if (read.value_or(key) != key) fault("a record on the loop keeps the loop's key");
                }
            }
        }
        std::sort(on_chain.begin(), on_chain.end(), KeyOrder{});
        std::optional<ProfileKey> settled;
        for (ProfileKey k : on_chain) {
            if (!settled || *settled == k) {
                settled = k;
            } else {
                settled = *DartIndex::preferred_key(model, EntityKey(*settled), EntityKey(k)).get_if<ProfileKey>();
            }
        }
        if (settled != index.profile(key)) fault("a loop losing an edge keeps the record settled for it");
#endif
        return true;
    }

#ifndef NDEBUG
    // The lists at the darts the records leave and reach, as erase_defined
    // and add_defined one record after another leave them.
    using DefinedLists = std::vector<std::pair<Dart, std::vector<EntityKey>>>;
    DefinedLists moved_one_by_one(const Model& model, const DartIndex& index) const {
        DefinedLists lists;
        const auto list = [&](Dart d) -> std::vector<EntityKey>& {
            for (auto& [at, keys] : lists)
                if (at == d) return keys;
            const auto held = index.defined_at(d);
            lists.emplace_back(d, std::vector<EntityKey>(held.begin(), held.end()));
            return lists.back().second;
        };
        const auto order = [](const EntityKey& a, const EntityKey& b) {
            if (a.tag() != b.tag()) return a.tag() < b.tag();
            return static_cast<std::uint32_t>(a.packed_key()) < static_cast<std::uint32_t>(b.packed_key());
        };
        for (const auto& [dart, key] : defined_) {
            auto& from = list(dart);
            from.erase(std::remove(from.begin(), from.end(), key), from.end());
            const auto now = defining_dart(model, key);
            if (!now) continue;
            auto& to = list(*now);
            to.insert(std::upper_bound(to.begin(), to.end(), key, order), key);
        }
        return lists;
    }

    static void check_defined(const DartIndex& index, const DefinedLists& expected) {
        for (const auto& [d, keys] : expected) {
            const auto held = index.defined_at(d);
            if (!std::equal(held.begin(), held.end(), keys.begin(), keys.end()))
                fault("records moved off a removed cell should be listed as moved one by one");
        }
    }
#endif

    static std::optional<Dart> defining_dart(const Model& model, const EntityKey& key) {
        if (const auto* k = key.get_if<ProfileKey>()) {
            const ProfileAttr* p = model.profiles().get(*k);
            return p ? std::optional(p->dart) : std::nullopt;
        }
        if (const auto* k = key.get_if<FaceKey>()) {
            const FaceAttr* f = model.faces().get(*k);
            return f ? std::optional(f->first_seed()) : std::nullopt;
        }
        if (const auto* k = key.get_if<SheetKey>()) {
            const SheetAttr* s = model.sheets().get(*k);
            return s ? std::optional(s->root) : std::nullopt;
        }
        if (const auto* k = key.get_if<SolidKey>()) {
            const SolidAttr* s = model.solids().get(*k);
            return s ? std::optional(s->outer_shell) : std::nullopt;
        }
        return std::nullopt;
    }

    const RemovalPlan& plan_;
    std::unique_ptr<DartIndex> index_;
    std::vector<std::pair<Dart, std::optional<VertexKey>>> vertex_cells_;
    std::vector<Dart> edge_cells_;
    std::vector<Dart> face_cells_;
    std::vector<Dart> chains_;
    std::vector<std::pair<Dart, EntityKey>> defined_;
    EdgeKey survivor_edge_ = EdgeKey::null();
    FaceKey survivor_face_ = FaceKey::null();
    ProfileKey survivor_loop_ = ProfileKey::null();
    // The face's cell is found again from its first seed, which the merge may
    // have moved.
    bool rewalk_face_ = false;
    // The events recorded before the removal's first change.
    std::size_t events_before_ = 0;
    // For two loops joined, the darts of the one whose key goes.
    std::vector<Dart> rekeyed_darts_;
    // The removal takes an edge out of one loop whose smallest dart stays.
    bool within_chain_ = false;
    // And that dart keys the face's cell, in a map without cuts.
    bool cell_on_chain_ = false;
};

}  // namespace

RemovalResult<CellRemoval> remove_cell(Model& model, Dart dart, Dim dimension) {
    if (dimension != Dim::Zero && dimension != Dim::One) return std::unexpected(E::UnsupportedDimension{dimension});
    auto plan = plan_cell_removal(model, dart, dimension);
    if (!plan) return std::unexpected(plan.error());
    return remove_cell(model, *plan, dart, dimension);
}

RemovalResult<CellRemoval> remove_cell(Model& model, const RemovalPlan& planned, Dart dart, Dim dimension) {
    if (dimension != Dim::Zero && dimension != Dim::One) return std::unexpected(E::UnsupportedDimension{dimension});
    const RemovalPlan* plan = &planned;

    // Found before the index is taken out, so that a refusal leaves it.
    HoldersPatch holders(model.take_record_holders(), *plan);
    const Candidates found = Candidates::of(holders.holders(), *plan);
    const CellRecords records = CellRecords::of(model, *plan, found, dimension);
    if (records.empty()) {
        holders.finish(model);
        return std::unexpected(E::MissingAttribute{dimension, dart});
    }
    found.for_each([&](const EntityKey& key) { holders.touch(model, key); });
    for (VertexKey key : plan->crossed_vertices) holders.touch(model, EntityKey(key));
    const bool holders_kept = holders.touch_merge(model, plan->merge);
    IndexPatch patch(model, *plan, dart, dimension);
    records.remove(model);
    for (VertexKey key : plan->crossed_vertices) model.remove_vertex(key);
    reregister(model, *plan, found);

    const bool closes_face = plan->merge.is<RemovalMerge::CloseFace>();
    if (!closes_face) {
        if (auto cut = cut_out(model, *plan, dimension); !cut) return std::unexpected(cut.error());
    }
    RemovalOutcome outcome = apply_removal_merge(
        model, *plan,
        [&]() -> const RecordHolders* {
            if (!holders_kept) return nullptr;
            holders.sync(model);
            return &holders.holders();
        },
        [&](ProfileKey loop) { return patch.merge_chain_profiles(model, loop); });

    std::vector<Dart> deleted;
    if (!closes_face) {
        deleted = plan->darts;
        std::sort(deleted.begin(), deleted.end());
    }
    // The deleted darts are retired, not compacted away: the one bulk removal
    // at the commit numbers the map as compacting after every removal would,
    // at the cost of one pass for the whole edit.
    DartMap renumbering = model.retire_isolated_darts(deleted);
    patch.finish(model);
    if (holders_kept) holders.finish(model);
    return CellRemoval{std::move(deleted), std::move(renumbering), std::move(outcome)};
}

}  // namespace tolm
