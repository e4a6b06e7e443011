// The dart index build and the rule that settles two records of one kind on one
// cell. Records whose darts lie beyond the map are left out: the commit reports
// them as dangling instead of stopping on them here.
#include "tolm/model/dart_index.h"

#include <algorithm>
#include <optional>

#include "tolm/base/fault.h"
#include "tolm/model/boundary.h"
#include "tolm/model/model.h"
#include "tolm/model/transaction.h"
#include "tolm/model/sheet.h"

namespace tolm {

EntityKey DartIndex::preferred_key(const Model& model, EntityKey existing, EntityKey candidate) {
    const Transaction* transaction = model.transaction();
    if (transaction == nullptr) return existing;
    if (transaction->final_survivor(existing) == candidate) return candidate;
    if (transaction->final_survivor(candidate) == existing) return existing;
    const bool existing_live = model.contains_entity(existing);
    const bool candidate_live = model.contains_entity(candidate);
    if (existing_live != candidate_live) return candidate_live ? candidate : existing;
    if (transaction->events().empty()) return existing;
    // The one created first in this edit wins; a key without a creation event
    // counts as created after every event.
    const std::size_t never = transaction->events().size();
    const std::size_t existing_at = transaction->creation_position(existing).value_or(never);
    const std::size_t candidate_at = transaction->creation_position(candidate).value_or(never);
    return candidate_at < existing_at ? candidate : existing;
}

namespace {

template <typename K>
void enter(const Model& model, DenseKeys<K>& map, Dart dart, K key, bool* settled = nullptr) {
    K& slot = map.slot(dart);
    if (slot.is_null()) {
        slot = key;
        return;
    }
    if (slot == key) return;
    if (settled != nullptr && model.transaction() != nullptr) *settled = true;
    const EntityKey winner = DartIndex::preferred_key(model, EntityKey(slot), EntityKey(key));
    slot = *winner.get_if<K>();
}

bool in_kind_then_slot_order(const EntityKey& a, const EntityKey& b) {
    // The packed form's low half is the slot index.
    if (a.tag() != b.tag()) return a.tag() < b.tag();
    return static_cast<std::uint32_t>(a.packed_key()) < static_cast<std::uint32_t>(b.packed_key());
}

// The chain through `start` that alternates alpha0 and a turn, each dart
// having at most one partner under each, so the chain is a path or a cycle.
// It is run from `start` by alpha0 first until it comes back to `start` (a
// cycle) or ends at a free dart, and then, on a path, from `start` by the turn
// the other way (unless `start` is free under alpha0). `turn(d, next)` sets
// `next` to the dart the chain turns to from d and is false at a free end (an
// optional handed back through memory stalls the walk on every step). Every
// dart of the chain is marked with 1 + the smallest one, which is returned.
// Nothing, and no mark, when a step is not undone by the same step back or
// leaves the map (a map under repair): the boundary walks settle those.
template <class Turn>
std::optional<Dart> mark_chain(const std::vector<Dart>& zero, std::size_t n, Dart start,
                               std::vector<std::uint64_t>& marks, Turn turn) {
    absl::InlinedVector<Dart, 64> chain{start};
    Dart smallest = start;
    enum class End { Free, Closed, Broken };
    // The run from `start`, leaving by alpha0 or by the turn and taking the
    // other step at each dart.
    auto run = [&](bool by_zero) {
        Dart current = start;
        while (true) {
            Dart next = current;
            if (by_zero) {
                next = zero[current.index()];
                if (next == current) return End::Free;
                if (next.index() >= n || zero[next.index()] != current) return End::Broken;
            } else {
                if (!turn(current, next)) return End::Free;
                Dart back;
                if (next.index() >= n || !turn(next, back) || back != current) return End::Broken;
            }
            if (chain.size() > n) return End::Broken;
            if (next == start) return End::Closed;
            chain.push_back(next);
            smallest = std::min(smallest, next);
            current = next;
            by_zero = !by_zero;
        }
    };
    const End first = run(true);
    if (first == End::Broken) return std::nullopt;
    // A start free under alpha0 ends both walks at once: its other side is
    // not part of its component.
    if (first == End::Free && zero[start.index()] != start && run(false) == End::Broken) return std::nullopt;
    for (Dart d : chain) marks[d.index()] = smallest.index() + 1;
    return smallest;
}

// The profile component through `start` in a map with no cut edge: the chain
// of alpha0 and alpha1, the same darts as the two boundary walks of
// Model::profile_component, without their dart sets.
std::optional<Dart> mark_uncut_chain(const GMap& map, Dart start, std::vector<std::uint64_t>& marks) {
    const std::size_t n = map.dart_count();
    const std::vector<Dart>& zero = map.alphas()[0];
    const std::vector<Dart>& one = map.alphas()[1];
    if (zero.size() != n || one.size() != n || start.index() >= n) return std::nullopt;
    return mark_chain(zero, n, start, marks, [&](Dart d, Dart& next) {
        next = one[d.index()];
        return next != d;
    });
}

// The chain through `start` where the map has cut edges, each turn taken as
// the boundary walk takes it (alpha1, stepping over cut edges through alpha2).
std::optional<Dart> mark_chain_across_cuts(const Model& model, Dart start, std::vector<std::uint64_t>& marks) {
    const GMap& map = model.topology();
    const std::size_t n = map.dart_count();
    const std::vector<Dart>& zero = map.alphas()[0];
    if (zero.size() != n || start.index() >= n) return std::nullopt;
    return mark_chain(zero, n, start, marks, [&](Dart d, Dart& next) {
        const std::optional<Dart> turned = next_boundary_dart(model, d);
        if (turned) next = *turned;
        return turned.has_value();
    });
}

}  // namespace

ProfileChains ProfileChains::build(const Model& model, bool* settled) {
    const GMap& map = model.topology();
    // The chains turn across cut edges; with many cuts in the Embedding a
    // built labelling answers each turn's cut test with one read rather than
    // searches of the entries for the edge's darts, and a checked commit reads
    // the same labelling next. A few cuts (a cylinder's seam) are read from
    // the Embedding for less than labelling the whole map, which a fresh
    // build's commit would read for nothing else.
    constexpr std::size_t kFewCutEntries = 8;
    if (!model.profiles().empty() && model.embedding().cells_of(Dim::One).size() > kFewCutEntries) {
        static_cast<void>(model.try_labelling());
    }
    // With no cut edge every turn of a chain is alpha1.
    const bool uncut = model.embedding().cells_of(Dim::One).empty();
    ProfileChains chains;
    if (!model.profiles().empty()) chains.profiles_.size_for(map.dart_count());
    chains.components_.reserve(model.profiles().size());
    for (const auto& [key, profile] : model.profiles()) {
        if (!map.contains(profile.dart)) continue;
        if (chains.component_of_dart_.empty()) chains.component_of_dart_.assign(map.dart_count(), 0);
        // Every dart of the chain learns its key once, so that a lookup from
        // any of them (a loop walked from its far end) walks nothing; a second
        // profile on the same chain finds it known.
        Dart smallest;
        if (const std::uint64_t known = chains.component_of_dart_[profile.dart.index()]; known != 0) {
            smallest = Dart(known - 1);
        } else if (const auto marked = uncut ? mark_uncut_chain(map, profile.dart, chains.component_of_dart_)
                                             : mark_chain_across_cuts(model, profile.dart, chains.component_of_dart_)) {
            smallest = *marked;
        } else {
            const std::vector<Dart> component = model.profile_component(profile.dart);
            smallest = *std::min_element(component.begin(), component.end());
            for (Dart d : component) chains.component_of_dart_[d.index()] = smallest.index() + 1;
        }
        chains.components_.try_emplace(profile.dart, smallest);
        enter(model, chains.profiles_, smallest, key, settled);
    }
    return chains;
}

namespace {

// Whether alpha3 of the map fixes every dart.
bool alpha3_fixes_every_dart(const GMap& map) {
    const std::vector<Dart>& three = map.alphas()[3];
    if (three.size() != map.dart_count()) return false;
    for (std::size_t i = 0; i < three.size(); ++i) {
        if (three[i].index() != i) return false;
    }
    return true;
}

}  // namespace

ProfileChains ProfileChains::build(const Model& model, CellRepresentatives& face_cells) {
    const GMap& map = model.topology();
    if (&face_cells.map() != &map || face_cells.dimension() != Dim::Two) {
        fault("profile chains over cells need the 2-cells of the model's own map");
    }
    if (model.profiles().empty() || !model.embedding().cells_of(Dim::One).empty() ||
        !alpha3_fixes_every_dart(map)) {
        return build(model);
    }
    const std::size_t n = map.dart_count();
    ProfileChains chains;
    chains.profiles_.size_for(n);
    chains.components_.reserve(model.profiles().size());
    // By 1 + cell number: 0 for a cell no profile lies on, else 1 + the
    // cell's smallest dart, the mark each of its darts takes.
    std::vector<std::uint64_t> mark_of_number(1, 0);
    bool any = false;
    const std::vector<Dart>& zero = map.alphas()[0];
    for (const auto& [key, profile] : model.profiles()) {
        if (!map.contains(profile.dart)) continue;
        // A chain started at a dart free under alpha0 is that dart alone, not
        // its 2-cell: such a text takes the walks.
        if (zero[profile.dart.index()] == profile.dart) return build(model);
        any = true;
        const std::uint32_t cell = face_cells.number_of(profile.dart);
        const Dart smallest = face_cells.of(profile.dart);
        // Grown by doubling: the profiles' walks number the cells one by one.
        if (const std::size_t needed = face_cells.cell_count() + 1; mark_of_number.size() < needed) {
            mark_of_number.resize(std::max(needed, 2 * mark_of_number.size()), 0);
        }
        mark_of_number[cell + 1] = smallest.index() + 1;
        chains.components_.try_emplace(profile.dart, smallest);
        enter(model, chains.profiles_, smallest, key);
    }
    if (any) {
        // Cells numbered after the last profile's are beyond the table; none
        // is numbered during this pass.
        const std::span<const std::uint32_t> numbers = face_cells.numbers();
        if (numbers.size() != n) fault("a numbering that has walked a cell must hold every dart");
        chains.component_of_dart_.resize(n);
        const std::uint64_t* const mark = mark_of_number.data();
        const std::size_t known = mark_of_number.size();
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t number = numbers[i];
            chains.component_of_dart_[i] = number < known ? mark[number] : 0;
        }
    }
#ifndef NDEBUG
    if (!(chains == build(model))) fault("profile chains read from the 2-cells differ from the chains walked");
#endif
    return chains;
}

std::optional<ProfileKey> ProfileChains::profile_at_dart(const Model& model, Dart dart) const {
    // As Model::profile_component_key reads a built index: the keys the build
    // found, else a walk of the chain through the dart.
    if (const auto known = record_component_key(dart)) return profile(*known);
    if (const auto known = chain_component_key(dart)) return profile(*known);
    const std::vector<Dart> component = model.profile_component(dart);
    return profile(*std::min_element(component.begin(), component.end()));
}

void DartIndex::move_defining_dart(EntityKey key, Dart from, Dart to) {
    if (from == to) return;
    const auto it = defined_at_.find(from);
    if (it == defined_at_.end()) return;
    auto& listed = it->second;
    const auto at = std::find(listed.begin(), listed.end(), key);
    if (at == listed.end()) return;
    listed.erase(at);
    if (listed.empty()) defined_at_.erase(it);
    enter_defined(to, key);
}

void DartIndex::enter_defined(Dart dart, EntityKey key) {
    // The build lists a dart's records kind by kind, each store in slot order.
    auto& listed = defined_at_[dart];
    listed.insert(std::upper_bound(listed.begin(), listed.end(), key, in_kind_then_slot_order), key);
}

void DartIndex::enter_sheet_darts(SheetWalks& walks, SheetKey key, Dart root) {
    if (sheet_of_dart_.empty()) sheet_of_dart_.assign(walks.model().topology().dart_count(), 0);
    sheet_keys_.push_back(key);
    sheet_sizes_.known = false;
    const auto number = static_cast<std::uint32_t>(sheet_keys_.size());
    walks.mark_darts(root, sheet_of_dart_, number);
}

void DartIndex::enter_solid(const Model& model, SolidKey key, const SolidAttr& solid, CellRepresentatives& volumes) {
    const GMap& map = model.topology();
    if (map.contains(solid.outer_shell)) {
        enter(model, solids_, volumes.of(solid.outer_shell), key, &settled_by_transaction_);
        enter_defined(solid.outer_shell, EntityKey(key));
    }
    for (Dart shell : solid.inner_shell_darts()) {
        if (map.contains(shell)) enter(model, solids_, volumes.of(shell), key, &settled_by_transaction_);
    }
}

void DartIndex::add_sheet(const Model& model, SheetKey key) {
    const SheetAttr* sheet = model.sheets().get(key);
    if (sheet == nullptr || !model.topology().contains(sheet->root)) return;
    enter_defined(sheet->root, EntityKey(key));
    SheetWalks walks(model);
    enter_sheet_darts(walks, key, sheet->root);
}

void DartIndex::add_solid(const Model& model, SolidKey key) {
    const SolidAttr* solid = model.solids().get(key);
    if (solid == nullptr) return;
    CellRepresentatives volumes(model.topology(), Dim::Three);
    enter_solid(model, key, *solid, volumes);
    sheet_of_dart_.clear();
    sheet_keys_.clear();
    sheet_sizes_.known = false;
    SheetWalks walks(model);
    for (const auto& [sheet_key, sheet] : model.sheets()) {
        if (model.topology().contains(sheet.root)) enter_sheet_darts(walks, sheet_key, sheet.root);
    }
}

DartIndex DartIndex::build(const Model& model) {
    const GMap& map = model.topology();
    DartIndex index;
    if (!model.vertices().empty()) index.vertices_.size_for(map.dart_count());
    if (!model.edges().empty()) index.edges_.size_for(map.dart_count());
    if (!model.faces().empty()) index.faces_.size_for(map.dart_count());
    bool* settled = &index.settled_by_transaction_;
    for (const auto& [key, vertex] : model.vertices()) {
        if (map.contains(vertex.dart)) {
            enter(model, index.vertices_, map.cell_representative(vertex.dart, Dim::Zero), key, settled);
        }
    }
    for (const auto& [key, edge] : model.edges()) {
        if (map.contains(edge.dart)) enter(model, index.edges_, map.cell_representative(edge.dart, Dim::One), key, settled);
    }
    index.chains_ = ProfileChains::build(model, settled);
    // Faces mostly share their first seed with their loop's profile.
    index.defined_at_.reserve(model.profiles().size() + model.sheets().size() + model.solids().size());
    for (const auto& [key, profile] : model.profiles()) {
        if (map.contains(profile.dart)) index.defined_at_[profile.dart].push_back(EntityKey(key));
    }
    for (const auto& [key, face] : model.faces()) {
        const Dart seed = face.first_seed();
        if (!map.contains(seed)) continue;
        enter(model, index.faces_, map.cell_representative(seed, Dim::Two), key, settled);
        index.defined_at_[seed].push_back(EntityKey(key));
    }
    // Each face that holds its cell, by key: a face found by its key need not
    // walk its cell to learn the representative again. A key holds one cell
    // at most, so the order of the walk does not matter.
    index.face_cells_.reserve(model.faces().size());
    index.faces_.for_each([&](Dart cell, FaceKey key) { index.face_cells_.try_emplace(key, cell); });
    // Every dart of every sheet is written: a dart shared by two sheets ends
    // with the sheet of the higher slot. The shells of one solid share one
    // walk of its cell.
    SheetWalks walks(model);
    for (const auto& [key, sheet] : model.sheets()) {
        if (!map.contains(sheet.root)) continue;
        index.defined_at_[sheet.root].push_back(EntityKey(key));
        index.enter_sheet_darts(walks, key, sheet.root);
    }
    // The shells of a solid mostly lie in one volume, joined by the walls the
    // solid owns: it is walked once for all of them.
    CellRepresentatives volumes(map, Dim::Three);
    for (const auto& [key, solid] : model.solids()) index.enter_solid(model, key, solid, volumes);
    return index;
}

void DartIndex::enter_vertex_cell(const Model& model, Dart representative, VertexKey key) {
    enter(model, vertices_, representative, key);
}

void DartIndex::enter_edge_cell(const Model& model, Dart representative, EdgeKey key) {
    enter(model, edges_, representative, key);
}

void DartIndex::erase_face_cell(Dart representative) {
    const std::optional<FaceKey> held = faces_.find(representative);
    if (!held) return;
    const auto cell = face_cells_.find(*held);
    if (cell != face_cells_.end() && cell->second == representative) face_cells_.erase(cell);
    faces_.erase(representative);
}

void DartIndex::enter_face_cell(const Model& model, Dart representative, FaceKey key) {
    const std::optional<FaceKey> loser = faces_.find(representative);
    enter(model, faces_, representative, key);
    const FaceKey winner = *faces_.find(representative);
    if (loser && *loser != winner) {
        const auto cell = face_cells_.find(*loser);
        if (cell != face_cells_.end() && cell->second == representative) face_cells_.erase(cell);
    }
    face_cells_.try_emplace(winner, representative);
}

void DartIndex::forget_darts(std::span<const Dart> darts) {
    for (Dart d : darts) {
        if (d.index() < chains_.component_of_dart_.size()) chains_.component_of_dart_[d.index()] = 0;
        if (d.index() < sheet_of_dart_.size()) sheet_of_dart_[d.index()] = 0;
    }
    sheet_sizes_.known = false;
}

bool DartIndex::rewalk_grown_sheets(const Model& model, std::size_t first_new, std::span<const Dart> touched) {
    if (sheet_keys_.empty()) return true;
    const GMap& map = model.topology();
    const std::size_t count = map.dart_count();
    if (count < first_new || count < sheet_of_dart_.size()) return false;
    // With 2-cells given to solids a sheet is walked through the labelling,
    // whose crossings the links of the new darts do not show.
    if (!model.embedding().cells_of(Dim::Two).empty()) return false;
    const GMap::Alphas& alphas = map.alphas();
    if (std::any_of(alphas.begin(), alphas.end(), [&](const auto& a) { return a.size() != count; })) return false;
    sheet_of_dart_.resize(count, 0);
    for (std::size_t i = first_new; i < count; ++i) {
        if (!map.contains(Dart(i))) return false;
        // A build writes a new dart only when a sheet's walk reaches it.
        sheet_of_dart_[i] = 0;
    }

    // The new darts in their components (linked to one another by alpha0,
    // alpha1 and alpha2), each with the sheet numbers of the old darts it is
    // linked to. A sheet is a 3-cell orbit, so an old sheet that a component
    // touches takes the whole component; old darts gain or lose no sheet
    // through an edit that only adds darts and relinks old darts to new ones.
    struct Component {
        std::size_t begin = 0, end = 0;
        std::uint32_t sheet = 0;
        bool unmarked_old = false;  // linked to an old dart of no sheet
        bool mixed = false;         // linked to old darts of two sheets
    };
    std::vector<Component> components;
    std::vector<Dart> order;
    order.reserve(count - first_new);
    std::vector<bool> seen(count - first_new, false);
    for (std::size_t i = first_new; i < count; ++i) {
        if (seen[i - first_new]) continue;
        Component c{order.size(), order.size()};
        seen[i - first_new] = true;
        order.push_back(Dart(i));
        for (std::size_t head = c.begin; head < order.size(); ++head) {
            const Dart d = order[head];
            for (std::size_t i = 0; i < 3; ++i) {
                const Dart e = alphas[i][d.index()];
                if (e.index() >= count) return false;
                if (e.index() >= first_new) {
                    if (!seen[e.index() - first_new]) {
                        seen[e.index() - first_new] = true;
                        order.push_back(e);
                    }
                    continue;
                }
                const std::uint32_t number = sheet_of_dart_[e.index()];
                if (number == 0) {
                    c.unmarked_old = true;
                } else if (c.sheet == 0) {
                    c.sheet = number;
                } else if (c.sheet != number) {
                    c.mixed = true;
                }
            }
        }
        c.end = order.size();
        // A walk of either sheet would reach the other's darts, or an old
        // dart it did not hold, which only a relink of old darts explains.
        if (c.mixed || (c.sheet != 0 && c.unmarked_old)) return false;
        if (c.sheet != 0) components.push_back(c);
    }

    // A sheet that one component joins takes its darts. A sheet joined by
    // several, or named in `touched` and joined by none, may have been split
    // or joined through its old darts: it is walked whole, as a build walks
    // it.
    absl::InlinedVector<std::uint32_t, 4> walked;
    absl::InlinedVector<std::pair<std::uint32_t, std::size_t>, 4> joined;  // sheet, its one component
    for (std::size_t k = 0; k < components.size(); ++k) {
        const std::uint32_t number = components[k].sheet;
        if (std::find(walked.begin(), walked.end(), number) != walked.end()) continue;
        const auto at = std::find_if(joined.begin(), joined.end(), [&](const auto& j) { return j.first == number; });
        if (at == joined.end()) {
            joined.emplace_back(number, k);
        } else {
            joined.erase(at);
            walked.push_back(number);
        }
    }
    for (Dart d : touched) {
        if (d.index() >= first_new) continue;
        const std::uint32_t number = sheet_of_dart_[d.index()];
        if (number == 0 || std::find(walked.begin(), walked.end(), number) != walked.end()) continue;
        if (std::none_of(joined.begin(), joined.end(), [&](const auto& j) { return j.first == number; })) {
            walked.push_back(number);
        }
    }
    for (const auto& [number, k] : joined) {
        const Component& c = components[k];
        for (std::size_t j = c.begin; j < c.end; ++j) sheet_of_dart_[order[j].index()] = number;
        if (sheet_sizes_.known) sheet_sizes_.counts[number - 1] += c.end - c.begin;
    }
    if (walked.empty()) return true;
    std::sort(walked.begin(), walked.end());
    // How many old darts each walked sheet held, to find one that lost darts:
    // every dart a sheet holds is older than this edit's, or new and joined
    // just above to a sheet walked by no one else.
    if (!sheet_sizes_.known) {
        sheet_sizes_.counts.assign(sheet_keys_.size(), 0);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t number = sheet_of_dart_[i];
            if (number != 0) ++sheet_sizes_.counts[number - 1];
        }
        sheet_sizes_.known = true;
    }
    absl::InlinedVector<std::size_t, 4> held(walked.size(), 0);
    for (std::size_t k = 0; k < walked.size(); ++k) held[k] = sheet_sizes_.counts[walked[k] - 1];
    SheetWalks walks(model);
    for (std::size_t k = 0; k < walked.size(); ++k) {
        const std::uint32_t number = walked[k];
        const SheetAttr* sheet = model.sheets().get(sheet_keys_[number - 1]);
        if (sheet == nullptr || !map.contains(sheet->root)) return false;
        std::size_t old_darts = 0;
        const std::vector<Dart> darts = walks.darts(sheet->root);
        for (Dart d : darts) {
            const std::uint32_t before = sheet_of_dart_[d.index()];
            // A dart of another sheet: which one a build leaves on it depends
            // on both walks.
            if (before != 0 && before != number) return false;
            if (d.index() < first_new) {
                // An old dart joining the sheet was relinked.
                if (before == 0) return false;
                ++old_darts;
            }
        }
        if (old_darts != held[k]) return false;
        for (Dart d : darts) sheet_of_dart_[d.index()] = number;
        sheet_sizes_.counts[number - 1] = darts.size();
    }
    return true;
}

bool DartIndex::answers_as(const Model& model, const DartIndex& fresh) const {
    if (!(vertices_ == fresh.vertices_ && edges_ == fresh.edges_ && faces_ == fresh.faces_ &&
          face_cells_ == fresh.face_cells_ && solids_ == fresh.solids_ && defined_at_ == fresh.defined_at_ &&
          chains_.profiles_ == fresh.chains_.profiles_)) {
        return false;
    }
    const std::size_t count = model.topology().dart_count();
    for (std::size_t i = 0; i < count; ++i) {
        const Dart d(i);
        if (sheet(d) != fresh.sheet(d)) return false;
        if (const auto known = chain_component_key(d); known && known != fresh.chain_component_key(d)) return false;
    }
    for (const auto& [record, smallest] : chains_.components_) {
        if (const auto built = fresh.profile_component_key(record); built && *built != smallest) return false;
    }
    return true;
}

void DartIndex::set_chain_darts(std::span<const Dart> darts, Dart smallest) {
    for (Dart d : darts) {
        if (d.index() < chains_.component_of_dart_.size()) chains_.component_of_dart_[d.index()] = smallest.index() + 1;
    }
}

void DartIndex::enter_chain(const Model& model, Dart smallest, ProfileKey key) {
    enter(model, chains_.profiles_, smallest, key);
}

namespace {

bool build_order(const EntityKey& a, const EntityKey& b) {
    if (a.tag() != b.tag()) return a.tag() < b.tag();
    return static_cast<std::uint32_t>(a.packed_key()) < static_cast<std::uint32_t>(b.packed_key());
}

}  // namespace

void DartIndex::erase_defined(Dart dart, EntityKey key) {
    const auto it = defined_at_.find(dart);
    if (it == defined_at_.end()) return;
    auto& keys = it->second;
    keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
    if (keys.empty()) defined_at_.erase(it);
}

void DartIndex::add_defined(Dart dart, EntityKey key) {
    auto& keys = defined_at_[dart];
    keys.insert(std::upper_bound(keys.begin(), keys.end(), key, build_order), key);
}

ProfileChains DartIndex::carried_chains(const Model& copy, const DartIndex& source, std::span<const Dart> source_of,
                                        bool* settled) {
    const GMap& map = copy.topology();
    const std::size_t n = map.dart_count();
    const std::vector<std::uint64_t>& marks = source.chains_.component_of_dart_;
    const bool any = std::any_of(copy.profiles().begin(), copy.profiles().end(),
                                 [&](const auto& entry) { return map.contains(entry.second.dart); });
    if (!any || marks.empty()) return ProfileChains::build(copy, settled);
    // Each copied dart keeps its source's chain, named by the chain's smallest
    // copy: the first dart of the copy met on it.
    constexpr std::uint32_t kNone = ~std::uint32_t{0};
    ProfileChains chains;
    chains.component_of_dart_.assign(n, 0);
    std::vector<std::uint32_t> first(marks.size() + 1, kNone);
    for (std::size_t t = 0; t < n; ++t) {
        const std::size_t from = source_of[t].index();
        const std::uint64_t mark = from < marks.size() ? marks[from] : 0;
        if (mark == 0) continue;
        if (mark > marks.size()) return ProfileChains::build(copy, settled);
        std::uint32_t& smallest = first[mark];
        if (smallest == kNone) smallest = static_cast<std::uint32_t>(t);
        chains.component_of_dart_[t] = std::uint64_t{smallest} + 1;
    }
    // A patched index may leave darts of a chain unmarked. Marks closed under
    // alpha0 and alpha1 (a chain without cuts is their orbit) hold every dart
    // of their chains, and each chain's smallest dart with them.
    const std::vector<Dart>& zero = map.alphas()[0];
    const std::vector<Dart>& one = map.alphas()[1];
    if (zero.size() != n || one.size() != n) return ProfileChains::build(copy, settled);
    for (std::size_t t = 0; t < n; ++t) {
        const std::uint64_t mark = chains.component_of_dart_[t];
        if (mark == 0) continue;
        if (chains.component_of_dart_[zero[t].index()] != mark || chains.component_of_dart_[one[t].index()] != mark) {
            return ProfileChains::build(copy, settled);
        }
    }
    chains.profiles_.size_for(n);
    chains.components_.reserve(copy.profiles().size());
    for (const auto& [key, profile] : copy.profiles()) {
        if (!map.contains(profile.dart)) continue;
        const std::uint64_t mark = chains.component_of_dart_[profile.dart.index()];
        if (mark == 0) return ProfileChains::build(copy, settled);
        const Dart smallest(mark - 1);
        chains.components_.try_emplace(profile.dart, smallest);
        enter(copy, chains.profiles_, smallest, key, settled);
    }
    return chains;
}

DartIndex DartIndex::build_for_exact_copy(const Model& copy, const Model& source_model, const DartIndex& source,
                                          std::span<const Dart> source_of, std::span<const Dart> edge_cells) {
    const GMap& map = copy.topology();
    const std::size_t n = map.dart_count();
    // Without Embedding entries no cell is cut and no wall is a solid's: a
    // sheet is a 3-cell orbit, the image of the source's.
    if (source_of.size() != n || edge_cells.size() != copy.edges().size() || !copy.embedding().empty() ||
        !source_model.embedding().empty()) {
        return build(copy);
    }
    DartIndex index;
    bool* settled = &index.settled_by_transaction_;
    if (!copy.vertices().empty()) index.vertices_.size_for(n);
    if (!copy.edges().empty()) index.edges_.size_for(n);
    if (!copy.faces().empty()) index.faces_.size_for(n);
    for (const auto& [key, vertex] : copy.vertices()) {
        if (map.contains(vertex.dart)) enter(copy, index.vertices_, vertex.dart, key, settled);
    }
    {
        std::size_t k = 0;
        for (const auto& [key, edge] : copy.edges()) {
            const Dart cell = edge_cells[k++];
            if (map.contains(edge.dart)) enter(copy, index.edges_, cell, key, settled);
        }
    }
    index.chains_ = carried_chains(copy, source, source_of, settled);
    index.defined_at_.reserve(copy.profiles().size() + copy.sheets().size() + copy.solids().size());
    for (const auto& [key, profile] : copy.profiles()) {
        if (map.contains(profile.dart)) index.enter_defined(profile.dart, EntityKey(key));
    }
    for (const auto& [key, face] : copy.faces()) {
        const Dart seed = face.first_seed();
        if (!map.contains(seed)) continue;
        enter(copy, index.faces_, map.cell_representative(seed, Dim::Two), key, settled);
        index.enter_defined(seed, EntityKey(key));
    }
    index.face_cells_.reserve(copy.faces().size());
    index.faces_.for_each([&](Dart cell, FaceKey key) { index.face_cells_.try_emplace(key, cell); });

    // Each copied sheet takes the number its source has, when that number is
    // its own: the source root's, held by no other copied sheet.
    const auto source_number = [&](Dart from) -> std::uint32_t {
        return from.index() < source.sheet_of_dart_.size() ? source.sheet_of_dart_[from.index()] : 0;
    };
    bool carried = true;
    std::vector<std::uint32_t> number_of(source.sheet_keys_.size() + 1, 0);
    std::vector<std::pair<SheetKey, Dart>> sheets;
    for (const auto& [key, sheet] : copy.sheets()) {
        if (!map.contains(sheet.root)) continue;
        index.enter_defined(sheet.root, EntityKey(key));
        sheets.emplace_back(key, sheet.root);
        const Dart from = source_of[sheet.root.index()];
        const std::uint32_t s = source_number(from);
        const SheetAttr* original = s == 0 ? nullptr : source_model.sheets().get(source.sheet_keys_[s - 1]);
        if (original == nullptr || original->root != from || number_of[s] != 0) {
            carried = false;
            continue;
        }
        number_of[s] = static_cast<std::uint32_t>(sheets.size());
    }
    if (carried && !sheets.empty()) {
        for (const auto& [key, root] : sheets) index.sheet_keys_.push_back(key);
        index.sheet_of_dart_.assign(n, 0);
        for (std::size_t t = 0; t < n && carried; ++t) {
            const std::uint32_t s = source_number(source_of[t]);
            if (s == 0) continue;
            if (number_of[s] == 0) carried = false;
            index.sheet_of_dart_[t] = number_of[s];
        }
    }
    if (!carried) {
        index.sheet_of_dart_.clear();
        index.sheet_keys_.clear();
        SheetWalks walks(copy);
        for (const auto& [key, root] : sheets) index.enter_sheet_darts(walks, key, root);
    }
    // A carried sheet is a whole 3-cell: its smallest dart is the volume's.
    std::vector<std::uint32_t> first_of_number;
    if (carried && !copy.solids().empty()) {
        constexpr std::uint32_t kNone = ~std::uint32_t{0};
        first_of_number.assign(index.sheet_keys_.size() + 1, kNone);
        for (std::size_t t = 0; t < index.sheet_of_dart_.size(); ++t) {
            std::uint32_t& first = first_of_number[index.sheet_of_dart_[t]];
            if (first == kNone) first = static_cast<std::uint32_t>(t);
        }
    }
    CellRepresentatives volumes(map, Dim::Three);
    const auto volume_of = [&](Dart shell) {
        if (!first_of_number.empty()) {
            if (const std::uint32_t number = index.sheet_of_dart_[shell.index()]; number != 0) {
                return Dart(first_of_number[number]);
            }
        }
        return volumes.of(shell);
    };
    for (const auto& [key, solid] : copy.solids()) {
        if (map.contains(solid.outer_shell)) {
            enter(copy, index.solids_, volume_of(solid.outer_shell), key, settled);
            index.enter_defined(solid.outer_shell, EntityKey(key));
        }
        for (Dart shell : solid.inner_shell_darts()) {
            if (map.contains(shell)) enter(copy, index.solids_, volume_of(shell), key, settled);
        }
    }
#ifndef NDEBUG
    if (!(index == build(copy))) fault("the index carried over to an exact copy should be the one a build gives");
#endif
    return index;
}

void DartIndex::move_defined(std::span<const DefinedMove> moves) {
    const auto one_by_one = [&] {
        for (const DefinedMove& move : moves) {
            erase_defined(move.from, move.key);
            if (move.to) add_defined(*move.to, move.key);
        }
    };
    // A few moves cost less one by one than the lists gathered below.
    constexpr std::size_t kFewMoves = 8;
    if (moves.size() < kFewMoves) return one_by_one();
    // The records leaving and reaching each dart. Moves mostly share their
    // darts (every record of one dart onto one other), so the last dart met
    // is tried before the map.
    struct Touched {
        Dart dart;
        std::vector<EntityKey> leaving, arriving;
    };
    std::vector<Touched> touched;
    absl::flat_hash_map<Dart, std::size_t> place;
    std::size_t last = 0;
    const auto at = [&](Dart d) -> Touched& {
        if (last < touched.size() && touched[last].dart == d) return touched[last];
        const auto [it, added] = place.try_emplace(d, touched.size());
        if (added) touched.push_back({d, {}, {}});
        last = it->second;
        return touched[last];
    };
    for (const DefinedMove& move : moves) {
        at(move.from).leaving.push_back(move.key);
        if (move.to) at(*move.to).arriving.push_back(move.key);
    }
    // A record moved twice ends where its moves take it in turn. Within one
    // dart's records the order check below finds it.
    const auto leaving_darts =
        std::count_if(touched.begin(), touched.end(), [](const Touched& t) { return !t.leaving.empty(); });
    if (leaving_darts > 1) {
        std::vector<std::pair<std::uint8_t, std::uint64_t>> moved;
        moved.reserve(moves.size());
        for (const DefinedMove& move : moves) moved.emplace_back(move.key.tag(), move.key.packed_key());
        std::sort(moved.begin(), moved.end());
        if (std::adjacent_find(moved.begin(), moved.end()) != moved.end()) return one_by_one();
    }

    // Where no two records of one list, held or arriving, share a kind and a
    // slot, each list ends holding the records that stay and those that
    // arrive in kind then slot order, whatever the order of the moves. A tie
    // is settled by the order of arrival: the moves take it one by one.
    const auto strictly_ordered = [](std::span<const EntityKey> keys) {
        return std::adjacent_find(keys.begin(), keys.end(), [](const EntityKey& a, const EntityKey& b) {
                   return !build_order(a, b);
               }) == keys.end();
    };
    std::vector<std::pair<Dart, absl::InlinedVector<EntityKey, 2>>> lists;
    lists.reserve(touched.size());
    for (Touched& keys : touched) {
        const Dart dart = keys.dart;
        // Records taken from a list come in its order.
        for (std::vector<EntityKey>* list : {&keys.leaving, &keys.arriving}) {
            if (!std::is_sorted(list->begin(), list->end(), build_order)) {
                std::sort(list->begin(), list->end(), build_order);
            }
        }
        const auto found = defined_at_.find(dart);
        const std::span<const EntityKey> held =
            found == defined_at_.end() ? std::span<const EntityKey>() : std::span<const EntityKey>(found->second);
        if (!strictly_ordered(keys.leaving) || !strictly_ordered(keys.arriving) || !strictly_ordered(held)) {
            return one_by_one();
        }
        absl::InlinedVector<EntityKey, 2> list;
        list.reserve(held.size() + keys.arriving.size());
        auto leaving = keys.leaving.begin();
        auto arriving = keys.arriving.begin();
        for (const EntityKey& key : held) {
            while (leaving != keys.leaving.end() && build_order(*leaving, key)) ++leaving;
            if (leaving != keys.leaving.end() && *leaving == key) continue;
            while (arriving != keys.arriving.end() && build_order(*arriving, key)) list.push_back(*arriving++);
            if (arriving != keys.arriving.end() && !build_order(key, *arriving)) return one_by_one();
            list.push_back(key);
        }
        list.insert(list.end(), arriving, keys.arriving.end());
        lists.emplace_back(dart, std::move(list));
    }
    for (auto& [dart, list] : lists) {
        if (list.empty()) {
            defined_at_.erase(dart);
        } else {
            defined_at_.insert_or_assign(dart, std::move(list));
        }
    }
}

}  // namespace tolm
