// The Embedding's maps and edits, the Labelling build (which is also the
// commit's embedding check) and the diagnostic forms of the ownership errors.
// The occupancy check reads the model's stores and lives with the model.
#include "tolm/model/embedding.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <vector>

#include "tolm/base/fault.h"

namespace tolm {

std::optional<CellOwner> Embedding::find(Dim d, Dart dart) const {
    const CellMap& map = cells_[index_of(d)];
    const auto it = map.find(dart);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

void Embedding::insert(Dim d, Dart dart, CellOwner owner) {
    const auto [it, inserted] = cells_[index_of(d)].try_emplace(dart, owner);
    if (!inserted) {
        if (it->second == owner) return;
        by_owner_.erase(owned(it->second, d, dart));
        it->second = owner;
    }
    by_owner_.insert(owned(owner, d, dart));
    ++changes_;
}

void Embedding::erase(Dim d, Dart dart) {
    CellMap& map = cells_[index_of(d)];
    const auto it = map.find(dart);
    if (it == map.end()) return;
    by_owner_.erase(owned(it->second, d, dart));
    map.erase(it);
    ++changes_;
}

auto Embedding::run_of(const CellOwner& owner)
    -> std::pair<absl::btree_set<OwnedCell>::iterator, absl::btree_set<OwnedCell>::iterator> {
    // The run starts at the owner's lowest possible entry and ends before the
    // first entry of another owner.
    const auto first = by_owner_.lower_bound(owned(owner, Dim::Zero, Dart(0)));
    auto last = first;
    while (last != by_owner_.end() && last->owner == owner) ++last;
    return {first, last};
}

void Embedding::remove_owner(const CellOwner& owner) {
    const auto [first, last] = run_of(owner);
    if (first == last) return;
    for (auto it = first; it != last; ++it) cells_[index_of(it->dim)].erase(it->dart);
    by_owner_.erase(first, last);
    ++changes_;
}

void Embedding::replace_owner(const CellOwner& from, const CellOwner& to) {
    if (from == to) return;
    const auto [first, last] = run_of(from);
    if (first == last) return;
    ++changes_;
    std::vector<OwnedCell> moved(first, last);
    by_owner_.erase(first, last);
    for (const OwnedCell& cell : moved) {
        cells_[index_of(cell.dim)].find(cell.dart)->second = to;
        by_owner_.insert(owned(to, cell.dim, cell.dart));
    }
}

EmbeddingEntries Embedding::entries() const { return EmbeddingEntries(*this); }

EmbeddingEntries::EmbeddingEntries(const Embedding& embedding)
    : embedding_(&embedding), at_(embedding.cells_of(Dim::Zero).begin()) {}

std::optional<EmbeddingEntry> EmbeddingEntries::next() {
    while (dim_ < 4) {
        const Embedding::CellMap& map = embedding_->cells_of(dim_from_index(dim_));
        if (at_ != map.end()) {
            const auto& [dart, owner] = *at_;
            ++at_;
            return EmbeddingEntry{dart, owner, dim_from_index(dim_)};
        }
        if (++dim_ < 4) at_ = embedding_->cells_of(dim_from_index(dim_)).begin();
    }
    return std::nullopt;
}

namespace {

std::string word(Dim d) { return std::string(describe(d)); }

struct EmbeddingDiagnostic {
    std::string operator()(const EmbeddingError::DanglingRecord& e) const {
        return "DanglingRecord { dimension: " + word(e.dimension) + ", representative: " + e.representative.describe() +
               " }";
    }
    std::string operator()(const EmbeddingError::OwnerNotAboveCell& e) const {
        return "OwnerNotAboveCell { dimension: " + word(e.dimension) +
               ", representative: " + e.representative.describe() + ", owner: " + e.owner.describe() + " }";
    }
    std::string operator()(const EmbeddingError::ConflictingOwnership& e) const {
        return "ConflictingOwnership { dimension: " + word(e.dimension) + ", dart: " + e.dart.describe() +
               ", held: " + e.held.describe() + ", claimed: " + e.claimed.describe() + " }";
    }
};

struct OccupancyDiagnostic {
    std::string operator()(const OccupancyError::SpansSeveralCells& e) const {
        return "SpansSeveralCells { entity: " + e.entity.describe() + ", first: " + e.first.describe() +
               ", second: " + e.second.describe() + " }";
    }
    std::string operator()(const OccupancyError::OccupiesNoCell& e) const {
        return "OccupiesNoCell { entity: " + e.entity.describe() + " }";
    }
};

// The multi-line form of a variant with fields: its name and " {", then each
// field on a line of its own, indented by four together with every further
// line of its value and followed by a comma, then "}".
struct Field {
    std::string_view name;
    std::string value;
};

std::string multiline(std::string_view variant, std::initializer_list<Field> fields) {
    std::string text = std::string(variant) + " {\n";
    for (const Field& field : fields) {
        text += "    ";
        text += field.name;
        text += ": ";
        for (char c : field.value) {
            text += c;
            if (c == '\n') text += "    ";
        }
        text += ",\n";
    }
    return text + "}";
}

struct EmbeddingMultiline {
    std::string operator()(const EmbeddingError::DanglingRecord& e) const {
        return multiline("DanglingRecord",
                         {{"dimension", word(e.dimension)}, {"representative", e.representative.describe_multiline()}});
    }
    std::string operator()(const EmbeddingError::OwnerNotAboveCell& e) const {
        return multiline("OwnerNotAboveCell", {{"dimension", word(e.dimension)},
                                               {"representative", e.representative.describe_multiline()},
                                               {"owner", e.owner.describe_multiline()}});
    }
    std::string operator()(const EmbeddingError::ConflictingOwnership& e) const {
        return multiline("ConflictingOwnership", {{"dimension", word(e.dimension)},
                                                  {"dart", e.dart.describe_multiline()},
                                                  {"held", e.held.describe_multiline()},
                                                  {"claimed", e.claimed.describe_multiline()}});
    }
};

struct OccupancyMultiline {
    std::string operator()(const OccupancyError::SpansSeveralCells& e) const {
        return multiline("SpansSeveralCells", {{"entity", e.entity.describe_multiline()},
                                               {"first", e.first.describe_multiline()},
                                               {"second", e.second.describe_multiline()}});
    }
    std::string operator()(const OccupancyError::OccupiesNoCell& e) const {
        return multiline("OccupiesNoCell", {{"entity", e.entity.describe_multiline()}});
    }
};

}  // namespace

std::string EmbeddingError::diagnostic_text() const { return std::visit(EmbeddingDiagnostic{}, value); }

std::string EmbeddingError::diagnostic_text_multiline() const { return std::visit(EmbeddingMultiline{}, value); }

std::string OccupancyError::diagnostic_text() const { return std::visit(OccupancyDiagnostic{}, value); }

std::string OccupancyError::diagnostic_text_multiline() const { return std::visit(OccupancyMultiline{}, value); }

namespace {

// A small solid's cells have a few dozen owners: room for them at once, rather
// than regrowing the table owner by owner.
constexpr std::size_t kFirstOwners = 32;

// Whether two owners are one: the kinds compared, then the keys of the one
// kind, inline. Every offered seed is compared with the last owner labelled,
// and a visit of both variants for it costs more than the label itself.
[[gnu::always_inline]] inline bool same_owner(const CellOwner& a, const CellOwner& b) {
    if (a.tag() != b.tag()) return false;
    if (const auto* k = a.get_if<VertexKey>()) return *k == *b.get_if<VertexKey>();
    if (const auto* k = a.get_if<EdgeKey>()) return *k == *b.get_if<EdgeKey>();
    if (const auto* k = a.get_if<FaceKey>()) return *k == *b.get_if<FaceKey>();
    return *a.get_if<SolidKey>() == *b.get_if<SolidKey>();
}

// Offers `label` the registered seeds, then the Embedding's entries, in that
// order. The first failing seed ends the build; the seeds after it are passed
// over.
template <class Label>
std::expected<void, EmbeddingError> offer_owners(const GMap& map, Labelling::SeedSource seeds,
                                                 const Embedding& embedding, Label& label) {
    using E = EmbeddingError;
    std::optional<E> failed;
    seeds([&](const SeededOwner& seed) {
        if (failed) return;
        if (auto r = label(owner_dimension(seed.owner), seed.dart, seed.owner, false); !r) failed = r.error();
    });
    if (failed) return std::unexpected(*failed);
    EmbeddingEntries entries = embedding.entries();
    while (auto entry = entries.next()) {
        if (!map.contains(entry->dart)) return std::unexpected(E::DanglingRecord{entry->dim, entry->dart});
        // An entity owns cells only below its own dimension: a Vertex none, an
        // Edge 0-cells, a Face 0- and 1-cells, a Solid up to 2-cells.
        if (index_of(owner_dimension(entry->owner)) <= index_of(entry->dim)) {
            return std::unexpected(E::OwnerNotAboveCell{entry->dim, entry->dart, entry->owner});
        }
        if (auto r = label(entry->dim, entry->dart, entry->owner, true); !r) return std::unexpected(r.error());
    }
    return {};
}

}  // namespace

std::expected<Labelling, EmbeddingError> Labelling::build(const GMap& map, std::span<const SeededOwner> seeds,
                                                          const Embedding& embedding) {
    return build_from(
        map,
        [&](absl::FunctionRef<void(const SeededOwner&)> take) {
            for (const SeededOwner& seed : seeds) take(seed);
        },
        embedding);
}

std::expected<Labelling, EmbeddingError> Labelling::build_from(const GMap& map, SeedSource seeds,
                                                               const Embedding& embedding) {
    using E = EmbeddingError;
    Labelling labelling;
    labelling.owners_.reserve(kFirstOwners);
    const std::size_t n = map.dart_count();

    // Labels the d-cell of `dart` for `owner`. Every walk labels its whole cell,
    // or stops the build, so in each dimension a cell is either labelled all
    // through or not at all; the state of the item's own dart tells which.
    // A labelled cell gains nothing from a registered entity (the first keeps
    // it) nor from an Embedding entry of the same owner; an Embedding entry of
    // another owner conflicts at the item's dart, the first dart its walk would
    // meet. So no cell is walked twice, however many items name it.
    auto label = [&](Dim d, Dart dart, const CellOwner& owner, bool from_embedding) -> std::expected<void, E> {
        if (!map.contains(dart)) return std::unexpected(E::DanglingRecord{d, dart});
        std::vector<std::uint32_t>& labels = labelling.labels_[index_of(d)];
        if (labels.empty()) labels.assign(n, 0);
        if (const std::uint32_t held = labels[dart.index()]; held != 0) {
            const CellOwner& holder = labelling.owners_[held - 1];
            if (from_embedding && holder != owner) return std::unexpected(E::ConflictingOwnership{d, dart, holder, owner});
            return {};
        }
        if (labelling.owners_.empty() || labelling.owners_.back() != owner) {
            if (labelling.owners_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
                fault("too many cell owners to label");
            }
            labelling.owners_.push_back(owner);
        }
        const auto number = static_cast<std::uint32_t>(labelling.owners_.size());
        // The cell is unlabelled all through, so the labels mark the walk too.
        // Which dart is labelled first does not matter, so a stack serves, held
        // inline for the usual cell of a few dozen darts; the involutions are
        // read straight from their arrays.
        const auto involutions = GMap::cell_involutions(d);
        const Dart* alpha[3];
        for (std::size_t k = 0; k < 3; ++k) {
            const std::vector<Dart>& array = map.alphas()[index_of(involutions[k])];
            if (array.size() != n) fault("a map's involutions must all hold every dart");
            alpha[k] = array.data();
        }
        std::uint32_t* slots = labels.data();
        // Pushing is a store and a count; past 64 darts the stack moves to
        // the heap, doubling.
        std::uint64_t inline_darts[64];
        std::vector<std::uint64_t> spilled;
        std::uint64_t* stack = inline_darts;
        std::size_t room = std::size(inline_darts);
        std::size_t top = 0;
        stack[top++] = dart.index();
        slots[dart.index()] = number;
        std::size_t labelled = 1;
        while (top != 0) {
            const std::uint64_t x = stack[--top];
            for (const Dart* involution : alpha) {
                const Dart e = involution[x];
                std::uint32_t& slot = slots[checked_index(n, e.index())];
                if (slot == 0) {
                    slot = number;
                    if (top == room) [[unlikely]] {
                        std::vector<std::uint64_t> grown(stack, stack + top);
                        grown.resize(2 * room);
                        spilled = std::move(grown);
                        stack = spilled.data();
                        room = spilled.size();
                    }
                    stack[top++] = e.index();
                    ++labelled;
                }
            }
        }
        labelling.counts_[index_of(d)] += labelled;
        return {};
    };

    if (auto offered = offer_owners(map, seeds, embedding, label); !offered) return std::unexpected(offered.error());
    return labelling;
}

bool Labelling::patch_grown(const GMap& map, std::size_t before, std::span<const SeededOwner> seeds,
                            const Embedding& embedding) {
    return patch_grown(map, before, seeds, embedding, {});
}

bool Labelling::patch_grown(const GMap& map, std::size_t before, std::span<const SeededOwner> seeds,
                            const Embedding& embedding, std::span<const ReopenedCell> reopened) {
    const std::size_t n = map.dart_count();
    if (before > n) return false;
    absl::InlinedVector<Dim, 8> seed_dims;
    for (const SeededOwner& seed : seeds) {
        if (!map.contains(seed.dart)) return false;
        seed_dims.push_back(owner_dimension(seed.owner));
    }
    for (const ReopenedCell& cell : reopened) {
        if (!map.contains(cell.dart)) return false;
    }
    const std::size_t fresh = n - before;
    // Per new dart, the number of the component of new darts it was reached in
    // within the dimension at hand (0: not reached yet). The old darts of the
    // reopened cells count as new ones; theirs are kept by dart, being few.
    std::vector<std::uint32_t> component_of(fresh, 0);
    absl::flat_hash_map<std::uint64_t, std::uint32_t> reopened_component;
    std::vector<Dart> reopened_darts;
    const auto slot_of = [&](Dart x) -> std::uint32_t* {
        if (x.index() >= before) return &component_of[x.index() - before];
        const auto at = reopened_component.find(x.index());
        return at == reopened_component.end() ? nullptr : &at->second;
    };
    absl::InlinedVector<Dart, 64> pending;
    std::vector<Dart> component;
    for (Dim d : kAllDims) {
        std::vector<std::uint32_t>& labels = labels_[index_of(d)];
        if (!labels.empty()) labels.resize(n, 0);
        const Embedding::CellMap& entries = embedding.cells_of(d);
        // The old darts of this dimension's reopened cells give up their
        // owners and are walked with the new darts.
        reopened_component.clear();
        reopened_darts.clear();
        for (const ReopenedCell& cell : reopened) {
            if (cell.dim != d) continue;
            for (Dart x : map.cell_darts(cell.dart, d)) {
                if (x.index() >= before || !reopened_component.try_emplace(x.index(), 0).second) continue;
                reopened_darts.push_back(x);
                if (x.index() < labels.size() && labels[x.index()] != 0) {
                    labels[x.index()] = 0;
                    --counts_[index_of(d)];
                }
            }
        }
        // A seed on an old dart must find its cell labelled for it already.
        for (std::size_t k = 0; k < seeds.size(); ++k) {
            if (seed_dims[k] != d || slot_of(seeds[k].dart) != nullptr) continue;
            if (owner_of(d, seeds[k].dart) != seeds[k].owner) return false;
        }
        std::fill(component_of.begin(), component_of.end(), 0);
        std::uint32_t components = 0;
        const auto involutions = GMap::cell_involutions(d);
        const std::size_t starts = fresh + reopened_darts.size();
        for (std::size_t s = 0; s < starts; ++s) {
            const Dart start = s < fresh ? Dart(before + s) : reopened_darts[s - fresh];
            std::uint32_t* start_slot = slot_of(start);
            if (*start_slot != 0) continue;
            // The new darts of the cell reached through new darts, and the one
            // label of the old darts they meet (a second would join two cells).
            const std::uint32_t number = ++components;
            component.clear();
            pending.assign(1, start);
            *start_slot = number;
            std::optional<std::uint32_t> old_label;
            while (!pending.empty()) {
                const Dart x = pending.back();
                pending.pop_back();
                component.push_back(x);
                for (Dim involution : involutions) {
                    const Dart e = map.alpha(involution, x);
                    if (e.index() >= n) return false;
                    std::uint32_t* slot = slot_of(e);
                    if (slot == nullptr) {
                        const std::uint32_t held = e.index() < labels.size() ? labels[e.index()] : 0;
                        if (old_label && *old_label != held) return false;
                        old_label = held;
                        continue;
                    }
                    if (*slot == 0) {
                        *slot = number;
                        pending.push_back(e);
                    }
                }
            }
            // The claims on the cell from its new darts: seeds, then entries.
            std::optional<CellOwner> claim;
            for (std::size_t k = 0; k < seeds.size(); ++k) {
                const SeededOwner& seed = seeds[k];
                if (seed_dims[k] != d) continue;
                const std::uint32_t* slot = slot_of(seed.dart);
                if (slot == nullptr || *slot != number) continue;
                if (claim && *claim != seed.owner) return false;
                claim = seed.owner;
            }
            for (Dart x : component) {
                if (entries.empty()) break;
                const auto it = entries.find(x);
                if (it == entries.end()) continue;
                const std::optional<CellOwner> entry = it->second;
                if (index_of(owner_dimension(*entry)) <= index_of(d)) return false;
                if (claim && *claim != *entry) return false;
                claim = *entry;
            }
            std::uint32_t label = 0;
            if (old_label) {
                // An old cell keeps its owner; one without an owner gains none.
                if (*old_label == 0) {
                    if (claim) return false;
                    continue;
                }
                if (claim && *claim != owners_[*old_label - 1]) return false;
                label = *old_label;
            } else {
                if (!claim) continue;
                if (owners_.empty() || owners_.back() != *claim) {
                    if (owners_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) return false;
                    owners_.push_back(*claim);
                }
                label = static_cast<std::uint32_t>(owners_.size());
            }
            if (labels.empty()) labels.assign(n, 0);
            for (Dart x : component) labels[x.index()] = label;
            counts_[index_of(d)] += component.size();
        }
    }
    return true;
}

}  // namespace tolm

namespace tolm {

std::expected<Labelling, EmbeddingError> Labelling::build_from(const GMap& map, SeedSource seeds,
                                                               const Embedding& embedding,
                                                               std::span<CellRepresentatives* const, 4> cells) {
    using E = EmbeddingError;
    for (Dim d : kAllDims) {
        if (&cells[index_of(d)]->map() != &map || cells[index_of(d)]->dimension() != d) {
            fault("a labelling's cell numberings must be of its own map, one per dimension in order");
        }
    }
    Labelling labelling;
    labelling.owners_.reserve(kFirstOwners);
    // Per dimension, by cell number: the label of the cell (0 for none). The
    // labels of the darts are spread from it at the end, once per dimension.
    std::array<std::vector<std::uint32_t>, 4> cell_labels;
    std::array<bool, 4> touched{};

    // As the walking build labels: a labelled cell gains nothing from a
    // registered entity (the first keeps it) nor from an Embedding entry of the
    // same owner; an Embedding entry of another owner conflicts at its dart.
    auto label = [&](Dim d, Dart dart, const CellOwner& owner, bool from_embedding) -> std::expected<void, E> {
        if (!map.contains(dart)) return std::unexpected(E::DanglingRecord{d, dart});
        const std::size_t k = index_of(d);
        touched[k] = true;
        CellRepresentatives& numbering = *cells[k];
        const std::uint32_t cell = numbering.number_of(dart);
        std::vector<std::uint32_t>& labels = cell_labels[k];
        if (labels.size() < numbering.cell_count()) labels.resize(numbering.cell_count(), 0);
        if (const std::uint32_t held = labels[cell]; held != 0) {
            const CellOwner& holder = labelling.owners_[held - 1];
            if (from_embedding && !same_owner(holder, owner)) return std::unexpected(E::ConflictingOwnership{d, dart, holder, owner});
            return {};
        }
        if (labelling.owners_.empty() || !same_owner(labelling.owners_.back(), owner)) {
            if (labelling.owners_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
                fault("too many cell owners to label");
            }
            labelling.owners_.push_back(owner);
        }
        labels[cell] = static_cast<std::uint32_t>(labelling.owners_.size());
        labelling.counts_[k] += numbering.size_of(cell);
        return {};
    };

    if (auto offered = offer_owners(map, seeds, embedding, label); !offered) return std::unexpected(offered.error());
    const std::size_t n = map.dart_count();
    for (std::size_t k = 0; k < 4; ++k) {
        if (!touched[k]) continue;
        std::vector<std::uint32_t>& labels = labelling.labels_[k];
        labels.assign(n, 0);
        // By a dart's number, 1 + its cell's: the cell's label. Cells walked
        // for other checks but labelled by no item keep 0, as do darts of
        // cells not walked (number 0), so that every dart reads its label
        // without a test.
        const std::span<const std::uint32_t> numbers = cells[k]->numbers();
        if (numbers.size() != n) fault("a labelled dimension's numbering must hold every dart");
        std::vector<std::uint32_t> by_number(cells[k]->cell_count() + 1, 0);
        std::copy(cell_labels[k].begin(), cell_labels[k].end(), by_number.begin() + 1);
        const std::uint32_t* const label_of_number = by_number.data();
        std::uint32_t* const out = labels.data();
        for (std::size_t i = 0; i < n; ++i) out[i] = label_of_number[numbers[i]];
    }
    return labelling;
}

}  // namespace tolm
