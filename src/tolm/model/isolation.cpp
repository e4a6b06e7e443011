#include "tolm/model/isolation.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <optional>

#include "tolm/base/fault.h"

namespace tolm {
namespace {

constexpr const char* kUnmappedDart = "merged dart reference must have a remapped dart";

// The copies of the set's darts and of the records copied so far.
class DartSetCopy {
public:
    DartSetCopy(Model& target, const Model& source, std::span<const Dart> darts)
        : target_(target), source_(source), map_(source.topology()), darts_(darts) {
        copy_of_.reserve(darts.size());
        for (Dart d : darts) {
            if (!copy_of_.try_emplace(d, target.add_dart()).second) fault("a copied dart set lists each dart once");
        }
    }

    std::vector<Dart> run() {
        link_copies();
        copy_vertices();
        copy_edges();
        copy_profiles();
        copy_faces();
        copy_sheets();
        copy_solids();
        copy_embedding();
        target_.invalidate_caches();
        std::vector<Dart> copies;
        copies.reserve(darts_.size());
        for (Dart d : darts_) copies.push_back(copy_of_.at(d));
        return copies;
    }

private:
    std::optional<Dart> copy_of(Dart d) const {
        const auto it = copy_of_.find(d);
        if (it == copy_of_.end()) return std::nullopt;
        return it->second;
    }
    Dart must_copy(Dart d) const {
        const auto copy = copy_of(d);
        if (!copy) fault(kUnmappedDart);
        return *copy;
    }

    // The first dart of the walk of the d-cell through `start`, in walk
    // order, that the set holds.
    std::optional<Dart> meeting_dart(Dart start, Dim d) const {
        const auto involutions = GMap::cell_involutions(d);
        Orbit walk = map_.orbit(start, involutions);
        while (const auto x = walk.next()) {
            if (copy_of_.contains(*x)) return *x;
        }
        return std::nullopt;
    }

    // Whether the set holds the whole orbit of `start`; the walk stops at the
    // first dart it does not hold, so a test costs at most the set's size.
    bool holds_orbit(Dart start, std::span<const Dim> involutions) const {
        Orbit walk = map_.orbit(start, involutions);
        while (const auto x = walk.next()) {
            if (!copy_of_.contains(*x)) return false;
        }
        return true;
    }

    template <typename Key>
    static std::vector<Key> in_slot_order(const absl::flat_hash_set<Key>& keys) {
        std::vector<Key> sorted(keys.begin(), keys.end());
        std::sort(sorted.begin(), sorted.end(), KeyOrder{});
        return sorted;
    }

    void link_copies() {
        for (Dart d : darts_) {
            for (Dim i : kAllDims) {
                const Dart e = map_.alpha(i, d);
                if (!(d < e)) continue;
                if (const auto partner = copy_of(e)) {
                    if (!target_.link(i, copy_of_.at(d), *partner)) fault("copied darts link as their sources do");
                }
            }
        }
    }

    void copy_vertices() {
        absl::flat_hash_set<VertexKey> found;
        for (Dart d : darts_) {
            if (const auto key = source_.vertex_key_of_cell(map_.cell_representative(d, Dim::Zero))) found.insert(*key);
        }
        for (VertexKey key : in_slot_order(found)) {
            const VertexAttr& vertex = *source_.vertices().get(key);
            const auto meeting = meeting_dart(vertex.dart, Dim::Zero);
            if (!meeting) continue;
            const Dart dart = target_.topology().cell_representative(must_copy(*meeting), Dim::Zero);
            const VertexKey copy = target_.vertices_mut().insert(VertexAttr{dart, vertex.point, vertex.data});
            target_.record_copied_entity(EntityKey(copy), EntityKey(key), vertex.data.has_value());
            vertices_.emplace(key, copy);
        }
    }

    void copy_edges() {
        absl::flat_hash_set<EdgeKey> found;
        for (Dart d : darts_) {
            if (const auto key = source_.edge_key_of_cell(map_.cell_representative(d, Dim::One))) found.insert(*key);
        }
        for (EdgeKey key : in_slot_order(found)) {
            const EdgeAttr& edge = *source_.edges().get(key);
            const auto meeting = meeting_dart(edge.dart, Dim::One);
            if (!meeting) continue;
            const EdgeKey copy = target_.edges_mut().insert(EdgeAttr{must_copy(*meeting), edge.curve, edge.data});
            target_.record_copied_entity(EntityKey(copy), EntityKey(key), edge.data.has_value());
            edges_.emplace(key, copy);
        }
    }

    void copy_profiles() {
        // Only a profile whose dart the set holds can lie wholly inside it; the
        // dart index knows the darts of profile records.
        const DartIndex& index = source_.dart_index();
        absl::flat_hash_set<ProfileKey> found;
        for (Dart d : darts_) {
            const auto smallest = index.profile_component_key(d);
            if (!smallest) continue;
            if (const auto key = index.profile(*smallest)) found.insert(*key);
        }
        constexpr Dim kChain[] = {Dim::Zero, Dim::One};
        for (ProfileKey key : in_slot_order(found)) {
            const ProfileAttr& profile = *source_.profiles().get(key);
            if (!holds_orbit(profile.dart, kChain)) continue;
            const ProfileKey copy = target_.profiles_mut().insert(ProfileAttr{must_copy(profile.dart), profile.data});
            target_.record_copied_entity(EntityKey(copy), EntityKey(key), profile.data.has_value());
        }
    }

    // The representatives of the d-cells that the set holds whole. Each walk
    // goes on through the set's darts only, so every dart of the set is
    // walked once, however its cells reach out of the set.
    std::vector<Dart> whole_cells(Dim d) const {
        const auto involutions = GMap::cell_involutions(d);
        absl::flat_hash_set<Dart> walked;
        std::vector<Dart> representatives;
        std::vector<Dart> queue;
        for (Dart x : darts_) {
            if (!walked.insert(x).second) continue;
            bool whole = true;
            Dart smallest = x;
            queue.assign(1, x);
            while (!queue.empty()) {
                const Dart y = queue.back();
                queue.pop_back();
                smallest = std::min(smallest, y);
                for (Dim i : involutions) {
                    const Dart z = map_.alpha(i, y);
                    if (!copy_of_.contains(z)) {
                        whole = false;
                    } else if (walked.insert(z).second) {
                        queue.push_back(z);
                    }
                }
            }
            if (whole) representatives.push_back(smallest);
        }
        return representatives;
    }

    void copy_faces() {
        absl::flat_hash_set<FaceKey> found;
        for (Dart representative : whole_cells(Dim::Two)) {
            if (const auto key = source_.face_key_of_cell(representative)) found.insert(*key);
        }
        const auto cell = GMap::cell_involutions(Dim::Two);
        for (FaceKey key : in_slot_order(found)) {
            const FaceAttr& face = *source_.faces().get(key);
            if (!holds_orbit(face.first_seed(), cell)) continue;
            FaceAttr copy = face;
            if (auto* loops = copy.boundary.loops()) {
                for (LoopDefinition& loop : *loops) loop.seed = must_copy(loop.seed);
            } else if (auto* closed = std::get_if<FaceBoundary::Closed>(&copy.boundary.value)) {
                closed->dart = must_copy(closed->dart);
            }
            copy.pcurves.clear();
            for (const auto& [dart, pcurve] : face.pcurves) {
                if (const auto mapped = copy_of(dart)) copy.pcurves.emplace(*mapped, pcurve);
            }
            const FaceKey new_key = target_.faces_mut().insert(std::move(copy));
            target_.record_copied_entity(EntityKey(new_key), EntityKey(key), face.data.has_value());
            faces_.emplace(key, new_key);
        }
    }

    void copy_sheets() {
        absl::flat_hash_set<SheetKey> found;
        for (Dart d : darts_) {
            if (const auto key = source_.sheet_key_of_dart(d)) found.insert(*key);
        }
        const auto volume = GMap::cell_involutions(Dim::Three);
        for (SheetKey key : in_slot_order(found)) {
            const SheetAttr& sheet = *source_.sheets().get(key);
            if (!holds_orbit(sheet.root, volume)) continue;
            const SheetKey copy = target_.sheets_mut().insert(SheetAttr{must_copy(sheet.root), sheet.data});
            target_.record_copied_entity(EntityKey(copy), EntityKey(key), sheet.data.has_value());
        }
    }

    void copy_solids() {
        absl::flat_hash_set<SolidKey> found;
        for (Dart representative : whole_cells(Dim::Three)) {
            if (const auto key = source_.solid_key_at_dart(representative)) found.insert(*key);
        }
        const auto volume = GMap::cell_involutions(Dim::Three);
        for (SolidKey key : in_slot_order(found)) {
            const SolidAttr& solid = *source_.solids().get(key);
            if (!holds_orbit(solid.outer_shell, volume)) continue;
            SolidAttr copy{solid.data, must_copy(solid.outer_shell), std::nullopt};
            if (solid.inner_shells) {
                copy.inner_shells.emplace();
                for (Dart shell : *solid.inner_shells) {
                    if (holds_orbit(shell, volume)) copy.inner_shells->push_back(must_copy(shell));
                }
            }
            const SolidKey new_key = target_.solids_mut().insert(std::move(copy));
            target_.record_copied_entity(EntityKey(new_key), EntityKey(key), solid.data.has_value());
            solids_.emplace(key, new_key);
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
        if (const auto* s = owner.get_if<SolidKey>()) return mapped(solids_, *s);
        return std::nullopt;
    }

    // Ownership entries are keyed by darts: those of the set's darts whose
    // owner was copied follow them.
    void copy_embedding() {
        const Embedding& embedding = source_.embedding();
        for (Dart d : darts_) {
            for (Dim dim : kAllDims) {
                const auto owner = embedding.find(dim, d);
                if (!owner) continue;
                const auto copied = copied_owner(*owner);
                if (copied) target_.embedding_mut().insert(dim, copy_of_.at(d), *copied);
            }
        }
    }

    Model& target_;
    const Model& source_;
    const GMap& map_;
    std::span<const Dart> darts_;
    absl::flat_hash_map<Dart, Dart> copy_of_;
    absl::flat_hash_map<VertexKey, VertexKey> vertices_;
    absl::flat_hash_map<EdgeKey, EdgeKey> edges_;
    absl::flat_hash_map<FaceKey, FaceKey> faces_;
    absl::flat_hash_map<SolidKey, SolidKey> solids_;
};

std::vector<Dart> record_and_partner(const Model& source, EdgeKey edge) {
    const EdgeAttr* record = source.edges().get(edge);
    if (record == nullptr) fault("edge key should be in map");
    const Dart partner = source.topology().alpha(Dim::Zero, record->dart);
    if (partner == record->dart) return {record->dart};
    return {record->dart, partner};
}

}  // namespace

std::vector<Dart> copy_dart_set_into(Model& target, const Model& source, std::span<const Dart> darts) {
    return DartSetCopy(target, source, darts).run();
}

IsolatedCopy isolate_dart_set(const Model& source, std::span<const Dart> darts, Dart dart) {
    const auto at = std::find(darts.begin(), darts.end(), dart);
    if (at == darts.end()) fault(kUnmappedDart);
    Model model;
    model.begin_transaction();
    const std::vector<Dart> copies = copy_dart_set_into(model, source, darts);
    if (!model.commit()) {
        model.rollback();
        fault("isolating valid topology should produce a valid model");
    }
    return IsolatedCopy{std::move(model), copies[static_cast<std::size_t>(at - darts.begin())]};
}

IsolatedCopy isolate_vertex(const Model& source, Dart dart) {
    return isolate_dart_set(source, source.topology().cell_darts(dart, Dim::Zero), dart);
}

IsolatedCopy isolate_edge(const Model& source, Dart dart) {
    return isolate_dart_set(source, source.topology().cell_darts(dart, Dim::One), dart);
}

IsolatedCopy isolate_profile(const Model& source, Dart dart) {
    return isolate_dart_set(source, source.profile_component(dart), dart);
}

IsolatedCopy isolate_free_edge(const Model& source, EdgeKey edge) {
    const std::vector<Dart> darts = record_and_partner(source, edge);
    return isolate_dart_set(source, darts, darts.front());
}

Dart copy_free_edge_into(Model& target, const Model& source, EdgeKey edge) {
    return copy_dart_set_into(target, source, record_and_partner(source, edge)).front();
}

}  // namespace tolm
