// The Model: one generalised map, six keyed entity stores, the cell-ownership
// Embedding and the revision (its persistent state), with the derived caches
// built from them and at most one open edit transaction. Declarations are
// grouped by the file that implements them; events are in events.h, the
// transaction in transaction.h, the errors in errors.h.
#pragma once

#include <absl/functional/function_ref.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tolm/geometry/dim3/interval.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/trimmed_curve.h"
#include "tolm/model/errors.h"
#include "tolm/model/events.h"
#include "tolm/model/keys.h"
#include "tolm/model/lazy_cell.h"
#include "tolm/model/slot_map.h"
#include "tolm/topology/attributes.h"
#include "tolm/model/dart_index.h"
#include "tolm/model/embedding.h"
#include "tolm/model/record_holders.h"
#include "tolm/topology/gmap.h"

namespace tolm {

using VertexStore = SlotMap<VertexKey, VertexAttr>;
using EdgeStore = SlotMap<EdgeKey, EdgeAttr>;
using ProfileStore = SlotMap<ProfileKey, ProfileAttr>;
using FaceStore = SlotMap<FaceKey, FaceAttr>;
using SheetStore = SlotMap<SheetKey, SheetAttr>;
using SolidStore = SlotMap<SolidKey, SolidAttr>;

class SharedModel;
class Transaction;
struct Face;
struct Frame;
// The face realisation cache (realization.h), made by the first reader.
class RealizationCache;
// Why a profile has no plane (planarity.h).
struct PlanarityError;

class Model {
public:
    // --- State, construction and caches (model.cpp). ---

    // An empty model: no darts, six stores holding only their sentinels, an
    // empty Embedding, revision 0.
    Model();
    ~Model();
    Model(Model&&) noexcept;
    Model& operator=(Model&&) noexcept;
    // Copies are explicit (snapshot).
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // A model from its persistent state as stored, with fresh derived state.
    static Model from_parts(GMap topology, VertexStore vertices, EdgeStore edges, ProfileStore profiles,
                            FaceStore faces, SheetStore sheets, SolidStore solids, Embedding embedding,
                            std::uint64_t revision);

    // A copy of the persistent state (every slot and version included, so every
    // key means the same in it), with no caches built and no transaction.
    Model snapshot() const;

    const GMap& topology() const { return state_.topology; }
    const VertexStore& vertices() const { return state_.vertices; }
    const EdgeStore& edges() const { return state_.edges; }
    const ProfileStore& profiles() const { return state_.profiles; }
    const FaceStore& faces() const { return state_.faces; }
    const SheetStore& sheets() const { return state_.sheets; }
    const SolidStore& solids() const { return state_.solids; }
    const Embedding& embedding() const { return state_.embedding; }
    std::uint64_t revision() const { return state_.revision; }

    // Drops the dart index and the labelling (each is built again on its next
    // use) and empties the realisation cache. Every change of the map, a store
    // or the Embedding runs it first.
    void invalidate_caches();
    bool dart_index_is_built() const { return dart_index_.is_built(); }
    bool labelling_is_built() const { return labelling_.is_built(); }
    // The cache, if a reader has made it since the last change.
    const RealizationCache* realization_cache() const { return realization_cache_.peek(); }
    // The cache, made on first use; the realisations are built and stored by
    // the face views (Face::realized_domain_area).
    const RealizationCache& realizations() const;

    const DartIndex& dart_index() const;
    // For an edit that patches the dart index itself (DartIndex's patch
    // operations): the built index taken out, nothing when none is built; and
    // the patched index put back once it describes the model again.
    std::unique_ptr<DartIndex> take_dart_index();
    void put_dart_index(std::unique_ptr<DartIndex> index);
    // The records holding each dart (record_holders.h): taken out, built when
    // none is kept, by an edit that patches it as it goes; and put back once
    // it describes the model again. Every other change drops it.
    std::unique_ptr<RecordHolders> take_record_holders();
    void put_record_holders(std::unique_ptr<RecordHolders> holders);
    bool record_holders_are_built() const { return record_holders_.is_built(); }
    // The holders if an edit has kept them, else nothing; never builds.
    const RecordHolders* kept_record_holders() const { return record_holders_.peek(); }
    // The labelling of the current state. One that does not describe the map is
    // a broken invariant ("a committed model's labelling should describe its
    // own map").
    const Labelling& labelling() const;
    // The same, or nothing while an edit leaves the Embedding inconsistent with
    // the map; the commit reports that state as its own error.
    const Labelling* try_labelling() const;
    // For an edit that patches the labelling itself (Labelling::patch_grown):
    // the built labelling taken out, nothing when none is built or the build
    // failed; and the patched one put back once it describes the model again.
    // The commit's embedding check does not take a patched labelling on trust:
    // it builds its own.
    std::unique_ptr<Labelling> take_labelling();
    void put_labelling(std::unique_ptr<Labelling> labelling);

    // Direct access to a store or the Embedding for edits that change them in
    // bulk. The caches are dropped first; the caller records the matching
    // events itself.
    VertexStore& vertices_mut();
    EdgeStore& edges_mut();
    ProfileStore& profiles_mut();
    FaceStore& faces_mut();
    SheetStore& sheets_mut();
    SolidStore& solids_mut();
    Embedding& embedding_mut();
    // The geometry of a live record, writable, or nothing: a vertex's point, an
    // edge's curve, a face's surface. Geometry is no part of the dart index or
    // the labelling, so both are kept; the face realisations are dropped.
    Point* vertex_point_mut(VertexKey key);
    Curve* edge_curve_mut(EdgeKey key);
    Surface* face_surface_mut(FaceKey key);
    // The pcurve and edge writes below keep the dart index and the labelling
    // (neither reads a pcurve or an edge's curve, and an edge's dart moved
    // within its own 1-cell leaves the cell's owner) and patch the record
    // holders at the darts they change. For a key that is not live they do
    // nothing and answer false.
    //
    // Stores the pcurve under the dart in a live face's pcurve map, replacing
    // any earlier one; only that face's realisations are dropped.
    bool set_face_pcurve(FaceKey key, Dart dart, TrimmedCurve2 pcurve);
    // Takes the pcurve under the dart out of a live face's map, if it has one;
    // only that face's realisations are dropped.
    bool erase_face_pcurve(FaceKey key, Dart dart);
    // Replaces every pcurve of a live face; only that face's realisations are
    // dropped.
    bool replace_face_pcurves(FaceKey key, PcurveMap pcurves);
    // Writes a live edge's curve and its dart, a dart of the edge's own 1-cell
    // (a dart moved to another cell needs edge_attr_mut). Every face
    // realisation is dropped: any face may run along the edge.
    bool set_edge_geometry(EdgeKey key, Dart dart, Curve curve);
    // The pcurves of a live face, writable, or nothing; and the live edge
    // record, writable, or nothing, for a write of its curve or of another
    // dart of its own 1-cell as its dart. The dart index and the labelling
    // are kept; the face realisations and the record holders, which list the
    // darts pcurves and edges are kept under, are dropped. The writes above
    // keep the holders.
    PcurveMap* face_pcurves_mut(FaceKey key);
    EdgeAttr* edge_geometry_mut(EdgeKey key);
    // The attribute data of a live record, writable, or nothing. No derived
    // cache reads attribute data, so none is dropped.
    std::optional<AttributeData>* attribute_data_mut(const EntityKey& key);

    bool contains_entity(const EntityKey& key) const;
    // Every live key: vertices, edges, profiles, faces, sheets, solids, each in
    // increasing slot order.
    std::vector<EntityKey> entity_keys() const;
    // The same keys in the same order, handed to `visit` one by one.
    void for_each_entity_key(absl::FunctionRef<void(const EntityKey&)> visit) const;

    // Hands `visit` the registered cell owners with their seed darts: vertices,
    // edges, faces (first seed), solids (outer shell), each store in slot order.
    void for_each_registered_seed(absl::FunctionRef<void(const SeededOwner&)> visit) const;
    // The commit's embedding check: the labelling build over the current state
    // (kept as the model's labelling), then the darts of profiles, pcurve keys
    // and sheets, which the labelling does not read, must lie in the map.
    std::expected<void, EmbeddingError> check_embedding() const;
    // The labelling build alone, over cells numbered by a caller (one per dimension,
    // in order) that has itself found the darts of every record in the map.
    std::expected<void, EmbeddingError> check_embedding(std::span<CellRepresentatives* const, 4> cells) const;
    // Every face lies in one 2-cell and every solid in one 3-cell; the first
    // violation otherwise (faces before solids, lower slots first).
    std::expected<void, OccupancyError> check_cell_occupancy() const;
    // The same through the caller's numberings of the 2-cells and 3-cells.
    std::expected<void, OccupancyError> check_cell_occupancy(CellRepresentatives& faces,
                                                             CellRepresentatives& volumes) const;

    // --- Dart index lookups (model.cpp). A miss is no error. ---

    std::optional<VertexKey> vertex_key_of_cell(Dart representative) const;
    std::optional<EdgeKey> edge_key_of_cell(Dart representative) const;
    std::optional<FaceKey> face_key_of_cell(Dart representative) const;
    std::optional<SheetKey> sheet_key_of_dart(Dart dart) const;
    std::optional<SolidKey> solid_key_at_dart(Dart dart) const;
    std::optional<ProfileKey> profile_key_at_dart(Dart dart) const;
    // The live record of the vertex registered for a 0-cell.
    const VertexAttr* vertex_attr_of_cell(Dart representative) const;
    // The vertex point at the dart's 0-cell, else the start point of the edge
    // through the dart, seen in the dart's direction; nothing when neither
    // exists or the edge starts at no finite parameter.
    std::optional<Point> point_at_dart(Dart dart) const;
    // The face whose 2-cell holds the dart ("attribute should be in the model"
    // when there is none).
    FaceKey face_key_at_dart(Dart dart) const;

    // --- Map edits (map_edits.cpp): the map's own edits, dropping the caches. ---

    Dart add_dart();
    // `count` new free darts numbered on from the map's end, the first of them
    // returned: what add_dart gives one by one while the map has no free slots.
    Dart append_darts(std::size_t count);
    EditResult<void> link(Dim i, Dart a, Dart b);
    EditResult<void> unlink(Dim i, Dart d);
    EditResult<void> sew(Dim i, Dart first, Dart second);
    EditResult<void> splice_alpha1(Dart a, Dart b, Dart c);
    // Inserts a cut edge from the far end of p's edge to the far end of q's and
    // gives its 1-cell to the face; returns the cut's first dart.
    EditResult<Dart> insert_cut(FaceKey face, Dart p, Dart q);
    // Drops the vertex ownership entries keyed by the darts of d's 0-cell.
    void clear_vertex_cell_owners(Dart d);
    // While open, the journal lists every dart whose vertex ownership entry
    // clear_vertex_cell_owners dropped, so that a labelling carried through
    // the edit (carried_labelling.h) can label those cells again instead of
    // being dropped. Closing hands the list over; nothing is kept when closed.
    void open_vertex_cell_journal();
    std::vector<Dart> close_vertex_cell_journal();
    // Deletes isolated darts, renumbers the rest and rewrites every dart of the
    // Embedding and of the records; returns the numbering for the caller's own.
    DartMap remove_isolated_darts(std::span<const Dart> darts);
    // Deletes isolated darts without renumbering: their ownership entries go,
    // they are kept on the open transaction's list, and the free-slot queue is
    // emptied so that new darts come last. One remove_isolated_darts over the
    // list (remove_retired_darts, which a commit runs first) then numbers the
    // map as removing them one edit at a time would. Returns the identity
    // without the retired darts. Needs an open transaction.
    DartMap retire_isolated_darts(std::span<const Dart> darts);
    // The retired darts of the open edit, in retiring order (none without one).
    std::span<const Dart> retired_darts() const;
    // The darts of the map less the retired ones.
    std::size_t live_dart_count() const;
    // Removes every retired dart in one bulk removal; the numbering as
    // remove_isolated_darts gives it.
    DartMap remove_retired_darts();
    // Writes the involutions of the listed darts as given, with no link test
    // (links copied from another map; the commit validates them); the caches
    // are dropped once.
    void overwrite_alphas(std::span<const AlphaImages> entries);
    // Whether the edge of the dart is a cut: some dart of its 1-cell is given to
    // a face or a solid in the Embedding.
    bool edge_is_cut(Dart d) const;
    // The one corner whose turn alpha1(alpha0(c)) lies on a cut, as that dart
    // and its alpha2 partner; nothing when no corner or several do.
    std::optional<std::pair<Dart, Dart>> find_single_cut_turn(std::span<const Dart> corners) const;

    // --- Add, remove and merge (edits.cpp). Each records one event in the open
    // transaction; none is allowed without one. ---

    VertexKey add_vertex(VertexAttr attr, Lineage lineage);
    EdgeKey add_edge(EdgeAttr attr, Lineage lineage);
    ProfileKey add_profile(Dart dart, Lineage lineage);
    FaceKey add_face(FaceAttr attr, Lineage lineage);
    SheetKey add_sheet(Dart root, Lineage lineage);
    SolidKey add_solid(SolidAttr attr, Lineage lineage);

    // The removed record, or nothing (and no event) for a key that is not live.
    std::optional<VertexAttr> remove_vertex(VertexKey key);
    std::optional<EdgeAttr> remove_edge(EdgeKey key);
    void remove_profile(ProfileKey key);
    std::optional<FaceAttr> remove_face(FaceKey key);

    // Gives the removed entity's Embedding entries to the survivor and records
    // the merge; the removed record stays until the commit deletes it.
    void merge_vertices(VertexKey survivor, VertexKey removed);
    void merge_edges(EdgeKey survivor, EdgeKey removed);
    void merge_faces(FaceKey survivor, FaceKey removed);

    // The live edge record, writable (the caches are dropped first); records no
    // event.
    EdgeAttr& edge_attr_mut(EdgeKey key);
    // Appends an event for an edit made through the bulk access above.
    void record_event(ModelEvent event);
    // A record copied from another model: Copied when its data came assigned,
    // else Created from the source.
    void record_copied_entity(EntityKey copy, EntityKey source, bool data_assigned);
    // Room in the open transaction for `count` more events: a copy knows how
    // many records it brings.
    void reserve_events(std::size_t count);

    // The entity a key stands for now, following the open transaction's merges;
    // a merge cycle stops at the last key before it closes.
    EntityKey resolve_replacement(EntityKey key) const;
    FaceKey current_face_key(FaceKey key) const;
    ProfileKey current_profile_key(ProfileKey key) const;
    bool profile_key_is_current(ProfileKey key) const;
    // The position in `keys` of the profile `key` stands for now, if listed.
    std::optional<std::size_t> profile_key_set_contains_current(std::span<const ProfileKey> keys, ProfileKey key) const;

    // --- Transactions (transaction.cpp). ---

    // Opens an edit on a snapshot of the current state. An open transaction is
    // dropped, keeping its changes.
    void begin_transaction();
    // The same on a model just copied from `original` (original->snapshot(),
    // unchanged since): the shared model is the edit's snapshot, so the state
    // is copied once, not twice. Rollback copies it back.
    void begin_transaction_on_copy_of(const SharedModel& original);
    // Validates and reconciles the edit and moves the revision on; on failure,
    // a broken invariant included, the model is put back to its snapshot. No
    // transaction is open afterwards.
    EditResult<void> commit();
    // The commit of a builder that made every record of a model that was empty
    // when the transaction opened, and whose construction guarantees what the
    // commit's checks look for: a valid map, every loop seed and shell
    // registered, cells owned and occupied without conflict, faces that walk.
    // Those checks are skipped, and so is reconciliation unless an event
    // declares a merge or a removal (the builder makes its records one to a
    // cell); the vertex darts, the records' data, the dart index and the
    // revision are what commit() makes. The labelling is left to be built when
    // first read. On a transaction opened on a model that was not empty it is
    // commit().
    EditResult<void> commit_fresh_build();
    // Puts the model back to the open transaction's snapshot, if there is one.
    void rollback();
    // Closes the open transaction of a model that was empty when it opened and
    // has since only had records copied into it, as its commit would when every
    // check passes, without the checks: the records created get their data and
    // the revision moves on. Nothing changes, and false is returned, when the
    // edit is not such a copy or the commit would have more to do (a record
    // sharing its cell with another of its kind, a profile off every edge, a
    // lineage source that exists nowhere, a sheet or a solid). For a builder
    // whose own commit checks the copy once it is part of the builder's model.
    bool accept_copy_into_empty_model();
    // For an exact copy of whole components of an accepted state (copy.h)
    // made into this model while it was empty, in a transaction that records
    // no event: the state counts as accepted, as its source's was (every
    // vertex on its cell's smallest dart, every record's data assigned), and
    // `index` is its dart index, so that the transaction's commit has nothing
    // to check or build. Any other state is a broken invariant.
    void adopt_exact_copy(DartIndex index);
    const Transaction* transaction() const { return transaction_.get(); }

    // --- Face removal (face_removal.cpp). ---

    // Deletes the faces with their darts and whatever only they used: the
    // profiles seeded on those darts, edges left without a dart at their start
    // vertex, vertices left without darts. Surviving edges and vertices are
    // re-seeded on surviving darts; a vertex whose darts fall apart is split,
    // each extra piece a new vertex. A key that is not live, or a dart to delete
    // that is a sheet root or a solid's shell dart, is refused before any
    // change. Afterwards every dart may carry a new number.
    EditResult<void> remove_faces(std::span<const FaceKey> keys);

    // --- Profiles (profile.cpp). ---

    // The darts of the chain of edges through d on d's side, each once: first
    // walking from d towards alpha0(d), then from alpha0(d) the other way.
    std::vector<Dart> profile_component(Dart d) const;
    // The smallest dart of the profile component ("profile component cannot be
    // empty" for an empty one).
    Dart profile_component_key(Dart d) const;
    // Records that every other current profile on the component of `key`'s
    // survivor is replaced by that survivor.
    void merge_profiles_on_component(ProfileKey key);
    // The same, reading the profiles at each dart from `holders` when given
    // (they must describe the profile store as it stands).
    void merge_profiles_on_component(ProfileKey key, const RecordHolders* holders);

    // The plane of the profile through the dart, as a frame: origin at its
    // first vertex, x towards the first point more than 1e-9 away; refused when
    // its points are too few or off that plane (planarity.cpp).
    std::expected<Frame, PlanarityError> profile_plane(Dart dart) const;

    // --- Edge geometry (edge_interval.cpp). ---

    // The parameter range that the edge covers, in the direction of `dart`.
    Interval edge_interval(EdgeKey key, Dart dart) const;
    // A copy of the edge's curve with that range.
    TrimmedCurve edge_trimmed_curve(EdgeKey key, Dart dart) const;

    // --- Views (views/face.cpp, views/edge.cpp); the views are in views/. ---

    // The registered face whose 2-cell holds the dart, seen from the dart's
    // side; nothing when that 2-cell is no registered face.
    std::optional<Face> face_at_dart(Dart dart) const;
    // The current keys of the faces along the edge of the dart, each once,
    // in the edge orbit's order: a face merged away in the open transaction
    // counts as its survivor.
    std::vector<FaceKey> faces_around_edge(Dart dart) const;
    // The first dart of the edge's orbit whose 2-cell is registered under
    // exactly that face.
    std::optional<Dart> edge_dart_on_face(Dart dart, FaceKey face) const;
    // Turns a face over: every loop seed and every pcurve key moves to its
    // alpha0 partner, each pcurve running the other way; the surface stays.
    // A key that is not live changes nothing.
    void reverse_face(FaceKey key);

private:
    struct State {
        GMap topology;
        VertexStore vertices;
        EdgeStore edges;
        ProfileStore profiles;
        FaceStore faces;
        SheetStore sheets;
        SolidStore solids;
        Embedding embedding;
        std::uint64_t revision = 0;
    };

    friend class Transaction;
    const std::expected<Labelling, EmbeddingError>& built_labelling() const;
    Transaction& open_transaction(const char* missing_message);
    void append_event(ModelEvent event);
    // Hands kept record holders to `patch`; nothing when none are kept.
    template <typename Patch>
    void patch_record_holders(Patch patch);
    // Inserts a new record, drops the caches and records its creation.
    template <typename Key, typename Attr>
    Key insert_created(SlotMap<Key, Attr>& store, Attr attr, Lineage lineage);
    EditResult<void> commit_checked(bool checks);
    EditResult<void> commit_open(Transaction& transaction, bool checks);
    void restore(Model snapshot);

    State state_;
    LazyCell<DartIndex> dart_index_;
    // Whether the state is exactly what the last successful commit accepted (a
    // new, empty model counts as accepted): every change clears it. A commit
    // with no event on such a state has nothing to check.
    bool state_as_committed_ = true;
    LazyCell<std::expected<Labelling, EmbeddingError>> labelling_;
    // Whether the labelling held was patched rather than built.
    bool labelling_patched_ = false;
    LazyCell<RealizationCache> realization_cache_;
    LazyCell<RecordHolders> record_holders_;
    std::unique_ptr<Transaction> transaction_;
    std::optional<std::vector<Dart>> cleared_vertex_darts_;
};

}  // namespace tolm
