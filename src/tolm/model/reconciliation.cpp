// Identity reconciliation at commit. Records are deleted straight from their
// stores (no event: the commit accounts for them itself). Kinds are reconciled
// in the order vertex, edge, profile, face, sheet, solid, so each kind sees the
// deletions of the kinds before it. Nothing here depends on hash order.
#include "tolm/model/reconciliation.h"

#include <absl/container/inlined_vector.h>

#include <algorithm>

#include "tolm/base/fault.h"
#include "tolm/model/model.h"
#include "tolm/model/sheet.h"
#include "tolm/model/transaction.h"

namespace tolm {

std::optional<std::uint64_t> CreationOrder::find(const EntityKey& key) const {
    if (auto position = transaction_->creation_position(key)) return *position;
    const auto it = unannounced_.find(key);
    if (it == unannounced_.end()) return std::nullopt;
    return it->second;
}

void CreationOrder::add_unannounced(const EntityKey& key) {
    const std::uint64_t next = transaction_->events().size() + unannounced_.size();
    unannounced_.try_emplace(key, next);
}

void ReplacementMap::set(EntityKey removed, EntityKey survivor) {
    settled_.clear();
    const auto [it, inserted] = position_.try_emplace(removed, entries_.size());
    if (inserted) {
        entries_.emplace_back(removed, survivor);
    } else {
        entries_[it->second].second = survivor;
    }
}

const EntityKey* ReplacementMap::survivor_of(const EntityKey& removed) const {
    const auto it = position_.find(removed);
    return it == position_.end() ? nullptr : &entries_[it->second].second;
}

EntityKey ReplacementMap::final_survivor(EntityKey key) const {
    // Long chains of merges are common (a run of cells merged one into the
    // next), so finished walks are remembered and later walks stop on them.
    std::vector<EntityKey> passed;
    absl::flat_hash_set<EntityKey> seen;
    EntityKey current = key;
    bool repeated = false;
    while (true) {
        if (const auto it = settled_.find(current); it != settled_.end()) {
            current = it->second;
            break;
        }
        const EntityKey* next = survivor_of(current);
        if (next == nullptr) break;
        if (!seen.insert(current).second) {
            repeated = true;
            break;
        }
        passed.push_back(current);
        current = *next;
    }
    if (!repeated) {
        for (const EntityKey& k : passed) settled_.insert_or_assign(k, current);
    }
    return current;
}

namespace {

// The records that list one dart. A record that lists the dart twice counts
// twice towards `entries`, which decides whether the dart can represent a
// component, but stands once in `records`, which the component walk follows:
// a face whose many loops share one 2-cell is walked once, not once per loop.
struct DartOwners {
    std::size_t entries = 0;
    absl::InlinedVector<std::size_t, 2> records;
    // Whether the component walk has gone through this dart's records: a dart
    // that many records list is gone through once, not once per record.
    bool walked = false;
};

// Whether some dart is listed twice (by two records or twice by one), found
// with one slot per dart up to the largest listed. In most edits no two records
// of a kind share a cell, and the owner tables need not be built at all.
bool lists_a_dart_twice(std::span<const RecordCells> table) {
    std::uint64_t largest = 0;
    std::size_t listed = 0;
    for (const RecordCells& row : table) {
        for (Dart d : row.darts) largest = std::max(largest, d.index());
        listed += row.darts.size();
    }
    if (listed < 2) return false;
    std::vector<bool> seen(largest + 1, false);
    for (const RecordCells& row : table) {
        for (Dart d : row.darts) {
            if (seen[d.index()]) return true;
            seen[d.index()] = true;
        }
    }
    return false;
}

}  // namespace

std::vector<CollisionComponent> collision_components(std::span<const RecordCells> table) {
    if (!lists_a_dart_twice(table)) return {};
    absl::flat_hash_map<Dart, DartOwners> owners;
    for (std::size_t k = 0; k < table.size(); ++k) {
        for (Dart d : table[k].darts) {
            DartOwners& listed = owners[d];
            ++listed.entries;
            // A record's darts are entered together, so a repeat is the last one.
            if (listed.records.empty() || listed.records.back() != k) listed.records.push_back(k);
        }
    }
    auto owners_of = [&](Dart d) -> DartOwners& {
        const auto it = owners.find(d);
        if (it == owners.end()) fault("no entry found for key");
        return it->second;
    };

    std::vector<CollisionComponent> components;
    std::vector<bool> visited(table.size(), false);
    std::vector<std::size_t> stack, members;
    for (std::size_t k = 0; k < table.size(); ++k) {
        if (visited[k]) continue;
        visited[k] = true;
        stack.assign(1, k);
        members.clear();
        while (!stack.empty()) {
            const std::size_t m = stack.back();
            stack.pop_back();
            members.push_back(m);
            for (Dart d : table[m].darts) {
                DartOwners& listed = owners_of(d);
                // Every record of a dart walked before is visited already.
                if (listed.walked) continue;
                listed.walked = true;
                for (std::size_t other : listed.records) {
                    if (visited[other]) continue;
                    visited[other] = true;
                    stack.push_back(other);
                }
            }
        }
        if (members.size() < 2) continue;
        std::optional<Dart> representative;
        CollisionComponent component{Dart(), {}};
        for (std::size_t m : members) {
            component.keys.push_back(table[m].key);
            for (Dart d : table[m].darts) {
                if (owners_of(d).entries >= 2 && (!representative || d < *representative)) representative = d;
            }
        }
        if (!representative) fault("a collision component must share a representative");
        component.representative = *representative;
        components.push_back(std::move(component));
    }
    std::sort(components.begin(), components.end(),
              [](const CollisionComponent& a, const CollisionComponent& b) { return a.representative < b.representative; });
    return components;
}

namespace {

// The kind word of a key, as messages and invariant stops name the kind.
std::string_view kind_word(const EntityKey& key) {
    static constexpr std::string_view kWords[] = {"vertex", "edge", "profile", "face", "sheet", "solid"};
    return kWords[key.tag()];
}

// Deletes the record of a live key from its store; false for a key that is not
// live.
bool delete_record(Model& model, const EntityKey& key) {
    if (const auto* k = key.get_if<VertexKey>()) return model.vertices_mut().remove(*k).has_value();
    if (const auto* k = key.get_if<EdgeKey>()) return model.edges_mut().remove(*k).has_value();
    if (const auto* k = key.get_if<ProfileKey>()) return model.profiles_mut().remove(*k).has_value();
    if (const auto* k = key.get_if<FaceKey>()) return model.faces_mut().remove(*k).has_value();
    if (const auto* k = key.get_if<SheetKey>()) return model.sheets_mut().remove(*k).has_value();
    return model.solids_mut().remove(*key.get_if<SolidKey>()).has_value();
}

void remove_reconciled_record(Model& model, const EntityKey& key) {
    if (!delete_record(model, key)) {
        fault("reconciled " + std::string(kind_word(key)) + " key must have an attribute");
    }
}

// One record per cell: the single pre-existing member survives, else the member
// created first; the others are deleted.
EditResult<void> resolve_collisions(Model& edited, const Model& snapshot, const CreationOrder& order,
                                    std::span<const CollisionComponent> components, std::string_view kind) {
    for (const CollisionComponent& component : components) {
        if (component.keys.empty()) fault("a collision component cannot be empty");
        std::vector<EntityKey> pre_existing;
        for (const EntityKey& key : component.keys) {
            if (snapshot.contains_entity(key)) pre_existing.push_back(key);
        }
        if (pre_existing.size() >= 2) {
            return std::unexpected(
                EditError::UnresolvedPreExistingCollision{kind, component.representative, std::move(pre_existing)});
        }
        const EntityKey* survivor = pre_existing.empty() ? nullptr : &pre_existing.front();
        if (survivor == nullptr) {
            auto ordinal = [&](const EntityKey& key) { return order.find(key).value_or(~std::uint64_t{0}); };
            survivor = &component.keys.front();
            for (const EntityKey& key : component.keys) {
                if (ordinal(key) < ordinal(*survivor)) survivor = &key;
            }
        }
        const EntityKey kept = *survivor;
        for (const EntityKey& key : component.keys) {
            if (key != kept) remove_reconciled_record(edited, key);
        }
    }
    return {};
}

// The cells each kind's records name, in the order their table lists them: a
// lister hands a record's cell darts to `take`, one by one, each when its dart
// is in the map (a dart beyond it names no cell: the commit's embedding check
// reports it), through cells numbered once, for records that name many darts
// of one large cell (the loops of a face joined by cuts). The tables and the
// quick test below list through the same listers.
//
// A vertex or edge record names the cell of its one dart. The edge 1-cells are
// numbered once for the edge table and the orphan profiles after it, whose
// darts lie on the same cells.
struct OneDartCell {
    const GMap& map;
    CellRepresentatives& cells;
    template <typename Record, typename Take>
    void operator()(const Record& r, Take take) const {
        if (map.contains(r.dart)) take(cells.of(r.dart));
    }
};

// A Closed face names no cell here. A face with an Outer loop names the cell of
// its first Outer seed, then those of its loops that are not Outer; one without
// names the cell of every seed.
struct FaceCells {
    const GMap& map;
    CellRepresentatives& cells;
    template <typename Take>
    void operator()(const FaceAttr& f, Take take) const {
        const auto* loops = f.boundary.loops();
        if (loops == nullptr) return;
        auto push = [&](Dart d) {
            if (map.contains(d)) take(cells.of(d));
        };
        const auto outer = std::find_if(loops->begin(), loops->end(), [](const auto& l) { return l.is_outer(); });
        if (outer == loops->end()) {
            for (const LoopDefinition& loop : *loops) push(loop.seed);
            return;
        }
        push(outer->seed);
        for (const LoopDefinition& loop : *loops) {
            if (!loop.is_outer()) push(loop.seed);
        }
    }
};

struct SolidCells {
    const GMap& map;
    CellRepresentatives& cells;
    template <typename Take>
    void operator()(const SolidAttr& s, Take take) const {
        if (map.contains(s.outer_shell)) take(cells.of(s.outer_shell));
        for (Dart d : s.inner_shell_darts()) {
            if (map.contains(d)) take(cells.of(d));
        }
    }
};

template <typename Store, typename Lister>
std::vector<RecordCells> table_of(const Store& store, const Lister& list) {
    std::vector<RecordCells> table;
    table.reserve(store.size());
    for (const auto& [key, record] : store) {
        RecordCells& row = table.emplace_back(RecordCells{EntityKey(key), {}});
        list(record, [&](Dart d) { row.darts.push_back(d); });
    }
    return table;
}

// Whether the records list no cell twice (by two records or twice by one), so
// that they cannot collide, found with one mark per dart of the map and no
// table: most texts and edits have no two records of a kind on one cell. Any
// dart listed twice leaves the answer to the table's components.
template <typename Store, typename Lister>
bool lists_no_cell_twice(const GMap& map, const Store& store, const Lister& list) {
    std::vector<bool> listed(map.dart_count(), false);
    bool twice = false;
    for (const auto& [key, record] : store) {
        list(record, [&](Dart d) {
            twice |= listed[d.index()];
            listed[d.index()] = true;
        });
        if (twice) return false;
    }
    return true;
}

std::vector<RecordCells> vertex_table(const Model& model, CellRepresentatives& cells) {
    return table_of(model.vertices(), OneDartCell{model.topology(), cells});
}

std::vector<RecordCells> edge_table(const Model& model, CellRepresentatives& cells) {
    return table_of(model.edges(), OneDartCell{model.topology(), cells});
}

std::vector<RecordCells> profile_table(const Model& model) {
    std::vector<RecordCells> table;
    for (const auto& [key, p] : model.profiles()) {
        RecordCells& row = table.emplace_back(RecordCells{EntityKey(key), {}});
        if (model.topology().contains(p.dart)) row.darts.push_back(model.profile_component_key(p.dart));
    }
    return table;
}

std::vector<RecordCells> face_table(const Model& model, CellRepresentatives& cells) {
    return table_of(model.faces(), FaceCells{model.topology(), cells});
}

std::vector<RecordCells> sheet_table(const Model& model) {
    std::vector<RecordCells> table;
    SheetWalks walks(model);
    for (const auto& [key, s] : model.sheets()) {
        RecordCells& row = table.emplace_back(RecordCells{EntityKey(key), {}});
        if (!model.topology().contains(s.root)) continue;
        // The darts reached from the root always hold the root itself, so the
        // component is never empty.
        row.darts.push_back(walks.smallest_dart(s.root));
    }
    return table;
}

// The profile and sheet tables with each component walked once: a record
// whose dart lies on a component already walked for an earlier record takes
// that component's smallest dart. Components of one kind hold the same darts
// from wherever they are walked; stored text may put many records on one long
// chain, and walking each would cost their number times its length.
template <typename Store, typename DartOf, typename Walk>
std::vector<RecordCells> table_walked_once(const Model& model, const Store& store, DartOf dart_of, Walk walk) {
    const GMap& map = model.topology();
    constexpr std::uint64_t kUnwalked = ~std::uint64_t{0};
    std::vector<std::uint64_t> smallest_of(map.dart_count(), kUnwalked);
    std::vector<RecordCells> table;
    table.reserve(store.size());
    for (const auto& [key, record] : store) {
        RecordCells& row = table.emplace_back(RecordCells{EntityKey(key), {}});
        const Dart d = dart_of(record);
        if (!map.contains(d)) continue;
        if (smallest_of[d.index()] == kUnwalked) {
            const std::vector<Dart> component = walk(d);
            // Never empty: a component holds the dart it was walked from.
            const Dart smallest = *std::min_element(component.begin(), component.end());
            for (Dart x : component) smallest_of[x.index()] = smallest.index();
            smallest_of[d.index()] = smallest.index();
        }
        row.darts.push_back(Dart(smallest_of[d.index()]));
    }
    return table;
}

std::vector<RecordCells> profile_table_walked_once(const Model& model) {
    return table_walked_once(
        model, model.profiles(), [](const ProfileAttr& p) { return p.dart; },
        [&](Dart d) { return model.profile_component(d); });
}

std::vector<RecordCells> sheet_table_walked_once(const Model& model) {
    SheetWalks walks(model);
    return table_walked_once(
        model, model.sheets(), [](const SheetAttr& s) { return s.root; }, [&](Dart d) { return walks.darts(d); });
}

// The profile table from chains walked already, as table_walked_once would
// walk them: each record's dart takes the smallest dart of its chain.
std::vector<RecordCells> solid_table(const Model& model, CellRepresentatives& cells);

std::vector<RecordCells> profile_table_of_chains(const Model& model, const ProfileChains& chains) {
    std::vector<RecordCells> table;
    table.reserve(model.profiles().size());
    for (const auto& [key, p] : model.profiles()) {
        RecordCells& row = table.emplace_back(RecordCells{EntityKey(key), {}});
        if (const auto smallest = chains.record_component_key(p.dart)) row.darts.push_back(*smallest);
    }
    return table;
}

std::vector<RecordCells> solid_table(const Model& model, CellRepresentatives& cells) {
    return table_of(model.solids(), SolidCells{model.topology(), cells});
}

EditResult<void> reconcile_kind(Model& edited, const Model& snapshot, const CreationOrder& order,
                                std::vector<RecordCells> table, std::string_view kind) {
    const std::vector<CollisionComponent> components = collision_components(table);
    return resolve_collisions(edited, snapshot, order, components, kind);
}

// Profiles whose dart lies on a 1-cell that no live edge record names. The
// edges are read as they stand now, after the merges and collisions above have
// deleted records, so a profile whose edge is gone is found. A profile whose
// dart lies beyond the map names no 1-cell at all: it is not consumed here but
// left for the embedding check to report as dangling.
std::vector<ProfileKey> orphan_profiles(const Model& model, CellRepresentatives& cells) {
    const GMap& map = model.topology();
    // A dart index still built was built after the deletions above (each one
    // drops it), so its edge table lists exactly the live edges' 1-cells.
    const bool indexed = model.dart_index_is_built();
    absl::flat_hash_set<Dart> edge_cells;
    if (!indexed) {
        edge_cells.reserve(model.edges().size());
        for (const auto& [key, edge] : model.edges()) {
            if (map.contains(edge.dart)) edge_cells.insert(cells.of(edge.dart));
        }
    }
    std::vector<ProfileKey> orphans;
    for (const auto& [key, profile] : model.profiles()) {
        if (!map.contains(profile.dart)) continue;
        const Dart cell = cells.of(profile.dart);
        if (indexed ? !model.edge_key_of_cell(cell) : !edge_cells.contains(cell)) orphans.push_back(key);
    }
    return orphans;
}

std::optional<EditError> first_collision_in(std::vector<RecordCells> table, std::string_view kind) {
    std::vector<CollisionComponent> components = collision_components(table);
    if (components.empty()) return std::nullopt;
    CollisionComponent& c = components.front();
    return EditError::UnresolvedPreExistingCollision{kind, c.representative, std::move(c.keys)};
}

// The kinds in order; `profiles` gives the profile table. A store of one record
// has nothing to collide with, and its table (a sheet walk, profile walks) is
// not worth building.
template <typename ProfileTable>
std::optional<EditError> first_collision_of_kinds(const Model& model, CollisionNumberings& numberings,
                                                  ProfileTable profiles) {
    const GMap& map = model.topology();
    // Each kind's table is built only when some cell is listed twice.
    const OneDartCell vertices{map, numberings.vertex_cells};
    if (model.vertices().size() >= 2 && !lists_no_cell_twice(map, model.vertices(), vertices)) {
        if (auto e = first_collision_in(table_of(model.vertices(), vertices), "vertex")) return e;
    }
    const OneDartCell edges{map, numberings.edge_cells};
    if (model.edges().size() >= 2 && !lists_no_cell_twice(map, model.edges(), edges)) {
        if (auto e = first_collision_in(table_of(model.edges(), edges), "edge")) return e;
    }
    if (model.profiles().size() >= 2) {
        if (auto e = first_collision_in(profiles(), "profile")) return e;
    }
    const FaceCells faces{map, numberings.face_cells};
    if (model.faces().size() >= 2 && !lists_no_cell_twice(map, model.faces(), faces)) {
        if (auto e = first_collision_in(table_of(model.faces(), faces), "face")) return e;
    }
    if (model.sheets().size() >= 2) {
        if (auto e = first_collision_in(sheet_table_walked_once(model), "sheet")) return e;
    }
    const SolidCells solids{map, numberings.volume_cells};
    if (model.solids().size() >= 2 && !lists_no_cell_twice(map, model.solids(), solids)) {
        return first_collision_in(table_of(model.solids(), solids), "solid");
    }
    return std::nullopt;
}

}  // namespace

std::optional<EditError> first_record_collision(const Model& model) {
    const GMap& map = model.topology();
    CellRepresentatives vertex_cells(map, Dim::Zero), edge_cells(map, Dim::One), face_cells(map, Dim::Two),
        volume_cells(map, Dim::Three);
    const ProfileChains no_chains;
    CollisionNumberings numberings{vertex_cells, edge_cells, face_cells, volume_cells, no_chains};
    return first_collision_of_kinds(model, numberings, [&] { return profile_table_walked_once(model); });
}

std::optional<EditError> first_record_collision(const Model& model, CollisionNumberings numberings) {
    return first_collision_of_kinds(model, numberings,
                                    [&] { return profile_table_of_chains(model, numberings.profile_chains); });
}

EditResult<EntityKeySet> reconcile_identities(Model& edited, const Model& snapshot,
                                              std::span<const ModelEvent> events, const CreationOrder& order,
                                              const ReplacementMap& replacements, CellRepresentatives& vertex_cells,
                                              CellRepresentatives& face_cells, CellRepresentatives& volume_cells) {
    EntityKeySet exempt, consumed;
    for (const ModelEvent& event : events) {
        const auto* merge = event.get_if<ModelEvent::Replaced>();
        if (merge && !edited.contains_entity(merge->survivor) && !edited.contains_entity(merge->removed)) {
            exempt.insert(merge->survivor);
        }
    }
    for (const ModelEvent& event : events) {
        if (const auto* merge = event.get_if<ModelEvent::Replaced>()) delete_record(edited, merge->removed);
    }

    if (auto r = reconcile_kind(edited, snapshot, order, vertex_table(edited, vertex_cells), "vertex"); !r) {
        return std::unexpected(r.error());
    }
    CellRepresentatives edge_cells(edited.topology(), Dim::One);
    if (auto r = reconcile_kind(edited, snapshot, order, edge_table(edited, edge_cells), "edge"); !r) {
        return std::unexpected(r.error());
    }
    for (ProfileKey key : orphan_profiles(edited, edge_cells)) {
        delete_record(edited, EntityKey(key));
        exempt.insert(EntityKey(key));
        consumed.insert(EntityKey(key));
    }
    // The edge numbering is done with; its memory serves the kinds below.
    edge_cells = CellRepresentatives(edited.topology(), Dim::One);
    // A profile or a sheet names one dart, so a store of one record has
    // nothing to collide with: its table (chain walks, a sheet walk) is not
    // built.
    if (edited.profiles().size() >= 2) {
        if (auto r = reconcile_kind(edited, snapshot, order, profile_table(edited), "profile"); !r) {
            return std::unexpected(r.error());
        }
    }
    if (auto r = reconcile_kind(edited, snapshot, order, face_table(edited, face_cells), "face"); !r) {
        return std::unexpected(r.error());
    }
    if (edited.sheets().size() >= 2) {
        if (auto r = reconcile_kind(edited, snapshot, order, sheet_table(edited), "sheet"); !r) {
            return std::unexpected(r.error());
        }
    }
    if (auto r = reconcile_kind(edited, snapshot, order, solid_table(edited, volume_cells), "solid"); !r) {
        return std::unexpected(r.error());
    }

    EntityKeySet tested;
    for (const auto& [removed, survivor] : replacements.entries()) {
        const EntityKey last = replacements.final_survivor(survivor);
        if (!tested.insert(last).second) continue;
        if (!exempt.contains(last) && !edited.contains_entity(last)) {
            return std::unexpected(EditError::InvalidLineageSurvivor{last});
        }
    }
    return consumed;
}

}  // namespace tolm
