// Topology handles: a SharedModel, the key of one entity of it and one dart of
// that entity, the payload of the Python topology objects. A handle is checked
// against its model before any work (resolve): its dart must still lead to its
// key. Handles of freshly built entities come from a committed model
// (from_model); isolated_model copies a handle's entity alone into a model of
// the caller's own. The face and loop handles are also made from views
// (Face::into_handle, Loop::from_cycle, views/).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "tolm/model/errors.h"
#include "tolm/model/keys.h"
#include "tolm/model/shared_model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/topology/gmap.h"

namespace tolm {

// A resolved handle of a vertex, profile, sheet, shell or solid: the model
// inside the handle's shared model (valid while the handle lives), the key
// and the handle's own dart.
template <typename Key>
struct ResolvedEntity {
    const Model* model;
    Key key;
    Dart dart;
};

template <typename T>
using Resolution = std::expected<T, ModelQueryError>;

// A key that is not live in the model just built: "missing edge EdgeKey(3v1)".
struct MissingBuiltEntity {
    std::string_view kind;  // "edge", "profile", "face", "sheet", "solid"
    std::string key;

    std::string to_string() const { return "missing " + std::string(kind) + " " + key; }
};

template <typename Handle>
using BuiltHandle = std::expected<Handle, MissingBuiltEntity>;

// An owned model holding a copy of one entity, and the key of the copy.
template <typename Key>
struct IsolatedModel {
    Model model;
    Key key;
};

struct VertexHandle {
    SharedModel model;
    VertexKey key;
    Dart dart;

    // The vertex registered for the dart's 0-cell must be the key: else
    // "missing vertex for {dart}".
    Resolution<ResolvedEntity<VertexKey>> resolve() const;
};

struct EdgeHandle {
    SharedModel model;
    EdgeKey key;
    Dart dart;

    // The edge registered for the dart's 1-cell must be the key ("missing edge
    // for {dart}"); the view classifies the ends seen from the handle's dart.
    Resolution<Edge> resolve() const;
    // The same, for an edge with two distinct end vertices: else "missing
    // bounded edge for {dart}".
    Resolution<Edge> resolve_bounded() const;

    // The handle of a live edge of a committed model, on the edge record's
    // dart; the model is dropped when the key is not live.
    static BuiltHandle<EdgeHandle> from_model(Model model, EdgeKey key);
    // A free copy of the edge (its record's dart and that dart's alpha0
    // partner, with their vertices), whatever the edge belongs to.
    Resolution<IsolatedModel<EdgeKey>> isolated_model() const;
};

struct ProfileHandle {
    SharedModel model;
    ProfileKey key;
    Dart dart;

    // The profile registered for the dart's chain must be the key: else
    // "missing profile for {dart}".
    Resolution<ResolvedEntity<ProfileKey>> resolve() const;
    static BuiltHandle<ProfileHandle> from_model(Model model, ProfileKey key);
    // The chain through the handle's dart copied alone, with its vertices and
    // the profile record.
    Resolution<IsolatedModel<ProfileKey>> isolated_model() const;
};

// Face handles are made by Face::into_handle: the face's first seed, or its
// alpha0 partner for the other side.
struct FaceHandle {
    SharedModel model;
    FaceKey key;
    Dart dart;

    // The face whose 2-cell holds the dart must be the key: else "missing
    // face for {key}". The view keeps the side the dart is on.
    Resolution<Face> resolve() const;
    static BuiltHandle<FaceHandle> from_model(Model model, FaceKey key);
    // The face copied alone, with its loops' edges, vertices and profiles.
    Resolution<IsolatedModel<FaceKey>> isolated_model() const;
    // The same model and key for a builder whose own commit checks the copy
    // (isolate_face_for_builder): a copy a commit would leave as it is skips
    // that commit's checks.
    Resolution<IsolatedModel<FaceKey>> isolated_model_for_builder() const;
};

struct SheetHandle {
    SharedModel model;
    SheetKey key;
    Dart dart;

    // The sheet registered for the dart itself must be the key: else "missing
    // sheet for {key}".
    Resolution<ResolvedEntity<SheetKey>> resolve() const;
    static BuiltHandle<SheetHandle> from_model(Model model, SheetKey key);
};

// One closed sheet bounding a solid: a sheet key, and a class of its own.
struct ShellHandle {
    SharedModel model;
    SheetKey key;
    Dart dart;

    // As for sheets: "missing shell for {key}".
    Resolution<ResolvedEntity<SheetKey>> resolve() const;
};

struct SolidHandle {
    SharedModel model;
    SolidKey key;
    Dart dart;

    // The solid registered for the dart's 3-cell must be the key: else
    // "missing solid for {key}".
    Resolution<ResolvedEntity<SolidKey>> resolve() const;
    static BuiltHandle<SolidHandle> from_model(Model model, SolidKey key);
    // The solid copied alone, with its shells and all they hold.
    Resolution<IsolatedModel<SolidKey>> isolated_model() const;
};

// A loop is a face's boundary cycle, not a stored entity: its key is the
// profile registered for the cycle's first dart, or the null profile key. It
// is checked by walking its face's loops (Loop::cycle, views/loop.h).
struct LoopHandle {
    SharedModel model;
    ProfileKey key;
    Dart dart;

    // The null key of a loop whose first dart no profile owns: slot
    // 0xFFFFFFFF, version 1, as loop handles hash it.
    static constexpr ProfileKey kNoProfile = ProfileKey(ProfileKey::kNullIndex, 1);
};

}  // namespace tolm
