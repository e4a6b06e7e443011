// Resolution of handles against their models, the handles of entities just
// built, and the copies of one handle's entity into a model of its own.
#include "tolm/model/handles.h"

#include <string>

#include "tolm/base/fault.h"
#include "tolm/model/isolation.h"
#include "tolm/model/transaction.h"
#include "tolm/model/views/solid.h"

namespace tolm {
namespace {

// Lookups that start from a dart report the dart's index as text, so a failure at dart 7 names
// "7". The overload below reports a key through its own description instead.
ModelQueryError missing(std::string_view kind, Dart dart) {
    return ModelQueryError::Missing{kind, std::to_string(dart.index())};
}

template <typename Key>
ModelQueryError missing(std::string_view kind, Key key) {
    return ModelQueryError::Missing{kind, key.describe()};
}

// Moves the model into a new shared model; the key must be live there.
template <typename Key, typename Store>
std::expected<SharedModel, MissingBuiltEntity> share_if_live(Model model, Key key, std::string_view kind,
                                                             const Store& (Model::*store)() const) {
    // The model is moved before the key is checked, so the check runs on the very model a handle
    // would hold. When the key is not live, the shared model goes out of scope with the error and
    // the caller gets nothing back.
    SharedModel shared(std::move(model));
    if (!(shared.model().*store)().contains(key)) return std::unexpected(MissingBuiltEntity{kind, key.describe()});
    return shared;
}

// The solid whose volume holds the dart, as Model::solid_key_at_dart finds
// it, which walks the whole volume to its smallest dart. An accepted state
// holds one solid record per 3-cell, so a dart that is a record's own outer
// shell dart names that record: the record `hint` when it is live, else the
// first whose outer shell it is.
std::optional<SolidKey> solid_key_at_dart(const Model& model, Dart dart, std::optional<SolidKey> hint) {
    std::optional<SolidKey> found;
    // The shortcut needs both conditions: one solid record per 3-cell holds only for an accepted
    // state, and a dart outside the map must not match a record. Otherwise `found` stays empty and
    // the walk decides.
    if (Transaction::holds_accepted_state(model) && model.topology().contains(dart)) {
        const SolidAttr* hinted = hint ? model.solids().get(*hint) : nullptr;
        if (hinted != nullptr && hinted->outer_shell == dart) {
            found = hint;
        } else if (hint == std::nullopt) {
            // The scan runs only without a hint. A hint that is stale, or whose outer shell is
            // another dart, goes to the walk instead. With a hinted solid whose outer shell is
            // dart 40, dart 40 is answered at once while dart 41 of the same volume is walked.
            for (const auto& [key, solid] : model.solids()) {
                if (solid.outer_shell == dart) {
                    found = key;
                    break;
                }
            }
        }
    }
    if (!found) return model.solid_key_at_dart(dart);
#ifndef NDEBUG
    // Debug builds pay for the walk even after a shortcut, to prove that both ways name the same
    // solid.
    if (model.solid_key_at_dart(dart) != found) {
        fault("the solid at its own outer shell dart should be the one the dart index finds there");
    }
#endif
    return found;
}

}  // namespace

Resolution<ResolvedEntity<VertexKey>> VertexHandle::resolve() const {
    const Model& m = model.model();
    // Records are looked up per cell, so the dart is first reduced to its cell's representative.
    // Any dart of the vertex's 0-cell therefore resolves, not just the one its record stores.
    const auto found = m.vertex_key_of_cell(m.topology().cell_representative(dart, Dim::Zero));
    if (!found || *found != key) return std::unexpected(missing("vertex", dart));
    return ResolvedEntity<VertexKey>{&m, key, dart};
}

Resolution<Edge> EdgeHandle::resolve() const {
    const Model& m = model.model();
    const auto found = m.edge_key_of_cell(m.topology().cell_representative(dart, Dim::One));
    if (!found) return std::unexpected(missing("edge", dart));
    const Edge edge = Edge::from_dart(m, *found, dart);
    // An edge registered under another key is refused too, so a returned view carries the handle's
    // own key.
    if (*found != key) return std::unexpected(missing("edge", dart));
    return edge;
}

Resolution<Edge> EdgeHandle::resolve_bounded() const {
    auto edge = resolve();
    if (!edge) return edge;
    if (edge->ends != EdgeEnds::Bounded) return std::unexpected(missing("bounded edge", dart));
    return edge;
}

BuiltHandle<EdgeHandle> EdgeHandle::from_model(Model model, EdgeKey key) {
    auto shared = share_if_live(std::move(model), key, "edge", &Model::edges);
    if (!shared) return std::unexpected(std::move(shared.error()));
    // The lookup cannot be null here, since share_if_live has found the key in this same model.
    // The dart is read out before the next line moves the shared model into the handle.
    const Dart dart = (*shared)->edges().get(key)->dart;
    return EdgeHandle{std::move(*shared), key, dart};
}

Resolution<IsolatedModel<EdgeKey>> EdgeHandle::isolated_model() const {
    auto edge = resolve();
    if (!edge) return std::unexpected(std::move(edge.error()));
    // The copy starts from the key's record, not from the handle's dart, so two handles on
    // different darts of one edge give the same copy. Resolving first ensures that the key is
    // live, which isolate_free_edge faults on otherwise.
    IsolatedCopy copy = isolate_free_edge(model.model(), key);
    // The key is looked up again from the copied dart because the source's key belongs to another
    // model.
    const auto copied = copy.model.edge_key_of_cell(copy.model.topology().cell_representative(copy.dart, Dim::One));
    if (!copied) fault("cell key should be in the model");
    return IsolatedModel<EdgeKey>{std::move(copy.model), *copied};
}

Resolution<ResolvedEntity<ProfileKey>> ProfileHandle::resolve() const {
    const Model& m = model.model();
    const auto found = m.profile_key_at_dart(dart);
    if (!found || *found != key) return std::unexpected(missing("profile", dart));
    return ResolvedEntity<ProfileKey>{&m, key, dart};
}

BuiltHandle<ProfileHandle> ProfileHandle::from_model(Model model, ProfileKey key) {
    auto shared = share_if_live(std::move(model), key, "profile", &Model::profiles);
    if (!shared) return std::unexpected(std::move(shared.error()));
    const Dart dart = (*shared)->profiles().get(key)->dart;
    return ProfileHandle{std::move(*shared), key, dart};
}

Resolution<IsolatedModel<ProfileKey>> ProfileHandle::isolated_model() const {
    auto resolved = resolve();
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    // Unlike the edge copy, this one follows the handle's own dart, and the result is found again
    // through that dart's counterpart in the copy.
    IsolatedCopy copy = isolate_profile(model.model(), dart);
    const auto copied = copy.model.profile_key_at_dart(copy.dart);
    if (!copied) return std::unexpected(missing("profile", copy.dart));
    return IsolatedModel<ProfileKey>{std::move(copy.model), *copied};
}

Resolution<Face> FaceHandle::resolve() const {
    // Handles carry their face's first seed or its alpha0 partner: the face
    // and the side are then known without walking the face's cell, which a
    // large face would make costly on every call.
    const Model& m = model.model();
    if (const FaceAttr* record = m.faces().get(key); record != nullptr && m.topology().contains(dart)) {
        const Dart seed = record->first_seed();
        // An indexed face's seed lies in the map.
        if (m.dart_index().face_cell(key) && (dart == seed || dart == m.topology().alpha(Dim::Zero, seed))) {
            return Face{&m, key, dart != seed};
        }
    }
    const auto face = model->face_at_dart(dart);
    if (!face || face->key != key) return std::unexpected(missing("face", key));
    return *face;
}

BuiltHandle<FaceHandle> FaceHandle::from_model(Model model, FaceKey key) {
    auto shared = share_if_live(std::move(model), key, "face", &Model::faces);
    if (!shared) return std::unexpected(std::move(shared.error()));
    const Face face = Face::from_key(shared->model(), key);
    return face.into_handle(std::move(*shared));
}

namespace {

Resolution<IsolatedModel<FaceKey>> isolated_face_model(IsolatedCopy copy) {
    const auto copied = copy.model.face_at_dart(copy.dart);
    if (!copied) return std::unexpected(missing("face", copy.dart));
    // The key is taken out of the view before the model it was found in is moved into the result.
    const FaceKey key = copied->key;
    return IsolatedModel<FaceKey>{std::move(copy.model), key};
}

}  // namespace

Resolution<IsolatedModel<FaceKey>> FaceHandle::isolated_model() const {
    auto face = resolve();
    if (!face) return std::unexpected(std::move(face.error()));
    return isolated_face_model(isolate_face(*face));
}

Resolution<IsolatedModel<FaceKey>> FaceHandle::isolated_model_for_builder() const {
    auto face = resolve();
    if (!face) return std::unexpected(std::move(face.error()));
    // This differs from isolated_model only in the isolation call, which runs the commit only when
    // the copy cannot be accepted directly. The copied key is found the same way.
    return isolated_face_model(isolate_face_for_builder(*face));
}

Resolution<ResolvedEntity<SheetKey>> SheetHandle::resolve() const {
    const auto found = model->sheet_key_of_dart(dart);
    if (!found || *found != key) return std::unexpected(missing("sheet", key));
    return ResolvedEntity<SheetKey>{&model.model(), key, dart};
}

BuiltHandle<SheetHandle> SheetHandle::from_model(Model model, SheetKey key) {
    auto shared = share_if_live(std::move(model), key, "sheet", &Model::sheets);
    if (!shared) return std::unexpected(std::move(shared.error()));
    const Dart dart = (*shared)->sheets().get(key)->root;
    return SheetHandle{std::move(*shared), key, dart};
}

Resolution<ResolvedEntity<SheetKey>> ShellHandle::resolve() const {
    // This is the same lookup as for a sheet; only the word in the error differs. Whether the
    // sheet bounds a solid is not checked here.
    const auto found = model->sheet_key_of_dart(dart);
    if (!found || *found != key) return std::unexpected(missing("shell", key));
    return ResolvedEntity<SheetKey>{&model.model(), key, dart};
}

Resolution<ResolvedEntity<SolidKey>> SolidHandle::resolve() const {
    // The handle's key serves as the hint, so a handle on its record's outer shell dart resolves
    // without walking the volume, provided the model holds an accepted state.
    const auto found = solid_key_at_dart(model.model(), dart, key);
    if (!found || *found != key) return std::unexpected(missing("solid", key));
    return ResolvedEntity<SolidKey>{&model.model(), key, dart};
}

BuiltHandle<SolidHandle> SolidHandle::from_model(Model model, SolidKey key) {
    auto shared = share_if_live(std::move(model), key, "solid", &Model::solids);
    if (!shared) return std::unexpected(std::move(shared.error()));
    // Taking the outer shell dart is what lets later calls to resolve use that shortcut.
    const Dart dart = (*shared)->solids().get(key)->outer_shell;
    return SolidHandle{std::move(*shared), key, dart};
}

Resolution<IsolatedModel<SolidKey>> SolidHandle::isolated_model() const {
    auto resolved = resolve();
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    IsolatedCopy copy = isolate_solid(Solid{resolved->model, key}, dart);
    // No hint is given because the copy's key is not yet known. The scan is short, as the copy
    // holds a single solid, and a dart other than its outer shell dart falls back to the walk.
    const auto copied = solid_key_at_dart(copy.model, copy.dart, std::nullopt);
    if (!copied) return std::unexpected(missing("solid", copy.dart));
    const SolidKey copied_key = *copied;
    return IsolatedModel<SolidKey>{std::move(copy.model), copied_key};
}

}  // namespace tolm
