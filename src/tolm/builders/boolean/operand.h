// Boolean operands: the keys of an operand's vertices, edges and faces in the
// order its topology walk meets them, those keys kept up to date through edits, the drivers' collection of operands
// with each failure named by its operand, the closed-operand and shared-face
// checks, the split plans handed back per tool, and the plane of a face.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "tolm/builders/boolean/errors.h"
#include "tolm/builders/boolean/settings.h"
#include "tolm/builders/boolean/split_plan.h"
#include "tolm/geometry/dim3/surface_analytic.h"
#include "tolm/model/handles.h"
#include "tolm/model/keys.h"
#include "tolm/model/planarity.h"
#include "tolm/model/views/face.h"

namespace tolm {

class Model;

struct BooleanOperand {
    std::vector<VertexKey> vertices;
    std::vector<EdgeKey> edges;
    std::vector<FaceKey> faces;

    friend bool operator==(const BooleanOperand&, const BooleanOperand&) = default;
};

// One operand of the solid driver; the face booleans pair the id with a face.
struct OperandEntry {
    OperandId id;
    SolidKey solid;
};
struct FaceOperandEntry {
    OperandId id;
    FaceKey face;
};

// UnregisteredEntity when the reference names no live entity.
std::expected<BooleanOperand, BooleanError> build_boolean_operand(const Model& model, const EntityKey& reference);

// The edges and vertices of each face of a solid as its walk meets the face
// (its key and the side it is seen from), each key once in loop order: a
// driver keeps them from one walk of a solid to the next and drops the
// entries of the faces an edit touched (KeptExtents::forget_changes).
using SolidFaceLists = absl::flat_hash_map<std::pair<FaceKey, bool>, BooleanOperand>;
// Faces' loops as Face::loops gives them for the face seen from its own side.
using FaceLoops = absl::flat_hash_map<FaceKey, std::vector<BoundaryCycle>>;
// The same as build_boolean_operand; for a solid, the lists of a face found
// in `kept` are taken from there, and those of the others entered. With
// `walked`, the loops walked for a face seen from its own side are entered
// there, for a reader of the same model state that needs them too.
std::expected<BooleanOperand, BooleanError> build_boolean_operand(const Model& model, const EntityKey& reference,
                                                                  SolidFaceLists* kept, FaceLoops* walked = nullptr);
// Keys kept as a set that lists them: each key once, with its place in the
// list, so that a key is added or dropped without a pass over the list. The
// order is the one the additions and removals leave, the same on every run.
template <typename K>
class KeptKeys {
public:
    KeptKeys() = default;
    explicit KeptKeys(const std::vector<K>& keys) {
        at_.reserve(keys.size());
        for (K k : keys) insert(k);
    }
    bool contains(K k) const { return at_.contains(k); }
    void insert(K k) {
        if (at_.try_emplace(k, keys_.size()).second) keys_.push_back(k);
    }
    // The last key takes the place of the one dropped.
    void erase(K k) {
        const auto it = at_.find(k);
        if (it == at_.end()) return;
        const std::size_t place = it->second;
        at_.erase(it);
        if (place + 1 != keys_.size()) {
            keys_[place] = keys_.back();
            at_[keys_[place]] = place;
        }
        keys_.pop_back();
    }
    const std::vector<K>& keys() const { return keys_; }

private:
    std::vector<K> keys_;
    absl::flat_hash_map<K, std::size_t> at_;
};

// An operand's keys as a fresh walk gives them (a solid's shells, or a face
// operand's pieces), kept by a driver from one edit to the next. After an
// edit that changed the operand, its faces take the pieces the edit cut its
// faces into, and each vertex and edge that an event of the model names is
// looked at alone: it belongs to the operand while its cell meets one of the
// operand's faces. An edit within the arrangement of a boolean only cuts
// faces and splits edges: no face leaves or joins an operand otherwise. The
// lists then hold the walk's keys, but not in the walk's order (a cut edge
// reorders a solid's walk far from it).
class KeptOperand {
public:
    // The operand as walked in the model's present state.
    KeptOperand(const Model& model, const BooleanOperand& walked);

    BooleanOperand operand() const { return {vertices_.keys(), edges_.keys(), faces_.keys()}; }
    // Whether the lists are those of the walk, in its order.
    bool walk_ordered() const { return walk_ordered_; }
    // An edit is about to change the operand: it must be brought up to date.
    void mark_stale() { stale_ = true; }
    bool stale() const { return stale_; }
    // The faces the edit cut the operand's faces into (each listed face to
    // its pieces, the face among them while it stays).
    void cut_into(const SplitPlan& fresh);
    // Brought up to the model's state from the events since it was walked or
    // last brought up; false when it cannot be (no open transaction or
    // another one, a cut piece gone, a dart the labelling leaves without a
    // face), and the operand must be walked afresh.
    bool update(const Model& model);

private:
    KeptKeys<VertexKey> vertices_;
    KeptKeys<EdgeKey> edges_;
    KeptKeys<FaceKey> faces_;
    bool walk_ordered_ = true;
    bool stale_ = false;
    std::size_t events_seen_ = 0;
    std::vector<FaceKey> pieces_;
};

// Whether build_boolean_operand would succeed, without walking the operand: a
// live entity, and for an edge the key its cell carries.
bool boolean_operand_is_registered(const Model& model, const EntityKey& reference);

// The collection of operands one entry at a time: each step builds the next
// entry's operand, or records the first failure (named by the entry's
// OperandId) and ends the collection.
template <typename Entry>
struct OperandCollection {
    std::span<const Entry> entries;
    std::size_t next = 0;
    std::optional<BooleanError> error;
};

std::optional<BooleanOperand> next_solid_operand_record(const Model& model,
                                                        OperandCollection<OperandEntry>& collection);
std::optional<BooleanOperand> next_face_operand_record(const Model& model,
                                                       OperandCollection<FaceOperandEntry>& collection);

// Every step until the collection ends: one operand per entry, or the error.
std::expected<std::vector<BooleanOperand>, BooleanError> collect_solid_operands(const Model& model,
                                                                                std::span<const OperandEntry> entries);
std::expected<std::vector<BooleanOperand>, BooleanError> collect_face_operands(
    const Model& model, std::span<const FaceOperandEntry> entries);

// The tool faces of the face booleans: each handle resolved in turn; the
// first ModelQueryError ends the collection.
struct FaceHandleCollection {
    std::span<const FaceHandle> handles;
    std::size_t next = 0;
    std::optional<ModelQueryError> error;
};
std::optional<std::pair<FaceHandle, Face>> resolve_next_face_handle(FaceHandleCollection& collection);

// Each solid validated (topology, then orientation) in entry order; the first
// failure is NotClosedOperand.
std::expected<void, BooleanError> check_closed_operand(const Model& model, std::span<const OperandEntry> entries);

// SharedBoundaryFaces when one face key is listed by two operands, the
// operand that listed it first named first. `ids` and `operands` run in step.
std::expected<void, BooleanError> check_shared_boundary_faces(std::span<const OperandId> ids,
                                                              std::span<const BooleanOperand> operands);

// The first plan moved out, and a deep copy of the plan at each position in
// the order of the positions. An empty list or a position out of range is a
// broken invariant.
std::pair<SplitPlan, std::vector<SplitPlan>> take_split_plans(std::vector<SplitPlan> plans,
                                                              std::span<const std::size_t> positions);

// Every (operand face, piece) of the plan's faces map, in the map's order.
std::vector<std::pair<FaceKey, FaceKey>> face_split_pairs(const SplitPlan& plan);

// The plane of a planar face whose loop vertices and edge samples lie within
// the planarity tolerance of the face's extent of it (1e-9 up to a face
// 1e4 across). A stale key is a broken invariant.
std::expected<Plane, PlanarityError> face_plane(const Model& model, FaceKey face);

}  // namespace tolm
