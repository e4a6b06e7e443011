#include "tolm/model/transaction.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <tuple>

#include "model/fixtures.h"
#include "tolm/model/shared_model.h"

namespace tolm {
namespace {

using namespace tolm::testing;
using E = EditError;

// One store as it is kept: every slot's version, record and vacant link, and
// the head of the vacant list.
template <typename K, typename T>
struct StoreImage {
    std::vector<std::tuple<std::uint32_t, std::optional<T>, std::uint32_t>> slots;
    std::uint32_t vacant_head;

    explicit StoreImage(const SlotMap<K, T>& store) : vacant_head(store.vacant_head()) {
        for (const auto& slot : store.slots()) slots.emplace_back(slot.version, slot.value, slot.next_vacant);
    }
    friend bool operator==(const StoreImage&, const StoreImage&) = default;
};

// Everything a failed commit must give back unchanged: the map, every store,
// the Embedding and the revision.
struct Persistent {
    GMap::Alphas alphas;
    FreeSlotQueue free_slots;
    StoreImage<VertexKey, VertexAttr> vertices;
    StoreImage<EdgeKey, EdgeAttr> edges;
    StoreImage<ProfileKey, ProfileAttr> profiles;
    StoreImage<FaceKey, FaceAttr> faces;
    StoreImage<SheetKey, SheetAttr> sheets;
    StoreImage<SolidKey, SolidAttr> solids;
    Embedding embedding;
    std::uint64_t revision;

    explicit Persistent(const Model& m)
        : alphas(m.topology().alphas()),
          free_slots(m.topology().free_slots()),
          vertices(m.vertices()),
          edges(m.edges()),
          profiles(m.profiles()),
          faces(m.faces()),
          sheets(m.sheets()),
          solids(m.solids()),
          embedding(m.embedding()),
          revision(m.revision()) {}
    friend bool operator==(const Persistent&, const Persistent&) = default;
};

void expect_failed_commit(Model& model, const Persistent& before, const EditError& error) {
    const auto result = model.commit();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), error) << result.error().diagnostic_text();
    EXPECT_EQ(model.transaction(), nullptr);
    EXPECT_FALSE(model.dart_index_is_built());
    EXPECT_TRUE(Persistent(model) == before);
    // The caller's rollback after a failed commit finds nothing to do.
    model.rollback();
    EXPECT_TRUE(Persistent(model) == before);
}

TEST(Transaction, AnEmptyEditCommits) {
    Model model;
    model.begin_transaction();
    ASSERT_TRUE(model.commit());
    EXPECT_EQ(model.revision(), 1u);
    EXPECT_EQ(model.transaction(), nullptr);
    EXPECT_TRUE(model.entity_keys().empty());
    model.begin_transaction();
    ASSERT_TRUE(model.commit());
    EXPECT_EQ(model.revision(), 2u);
}

TEST(Transaction, CommitNeedsAnOpenTransactionAndRollbackDoesNot) {
    Model model;
    EXPECT_EQ(fault_text([&] { model.commit(); }), "an active transaction must exist while committing");
    model.rollback();
    EXPECT_EQ(model.revision(), 0u);
}

TEST(Transaction, ReopeningKeepsTheFirstEditsChanges) {
    RegisteredPolyhedron square = registered_square();
    Model& model = square.model;
    model.begin_transaction();
    const Dart a = model.add_dart();
    model.begin_transaction();
    model.add_dart();
    model.add_vertex({a, {}, {}}, Lineage::fresh());
    model.rollback();
    EXPECT_EQ(model.topology().dart_count(), 9u);
    EXPECT_EQ(model.vertices().size(), 4u);
    EXPECT_EQ(model.transaction(), nullptr);
    EXPECT_EQ(model.revision(), 1u);
    expect_valid_model(model, {5, 5, 2, 2});
}

TEST(Transaction, RollbackRestoresTheSnapshot) {
    RegisteredPolyhedron square = registered_square();
    Model& model = square.model;
    const Persistent before(model);
    model.begin_transaction();
    model.remove_vertex(square.vertices.at(2));
    const VertexKey added = model.add_vertex({Dart(4), {9, 9, 9}, {}}, Lineage::fresh());
    model.merge_faces(FaceKey(7, 1), square.face_keys[0]);
    ASSERT_TRUE(model.sew(Dim::Two, Dart(0), Dart(5)));
    model.rollback();
    EXPECT_TRUE(Persistent(model) == before);
    EXPECT_FALSE(model.vertices().contains(added));
    EXPECT_TRUE(model.vertices().contains(square.vertices.at(2)));
    expect_valid_model(model, kSquareCells);
}

TEST(Transaction, ASharedModelServesAsTheSnapshotOfItsCopy) {
    const SharedModel shared(registered_square().model);
    const Persistent original(shared.model());
    Model copy = shared->snapshot();
    copy.begin_transaction_on_copy_of(shared);
    EXPECT_EQ(&copy.transaction()->snapshot(), shared.address());
    copy.remove_vertex(VertexKey(1, 1));
    copy.rollback();
    EXPECT_TRUE(Persistent(copy) == original);

    // A refused commit puts the shared state back too.
    copy.begin_transaction_on_copy_of(shared);
    ASSERT_TRUE(copy.link(Dim::Two, Dart(0), Dart(2)));
    const GMapError broken = copy.topology().validate().error();
    expect_failed_commit(copy, original, E::InvalidTopology{broken});

    copy.begin_transaction_on_copy_of(shared);
    copy.add_vertex({copy.add_dart(), {5, 5, 5}, {}}, Lineage::fresh());
    ASSERT_TRUE(copy.commit());
    EXPECT_EQ(copy.revision(), 2u);
    EXPECT_TRUE(Persistent(shared.model()) == original);

    // Only the model's own origin can be its snapshot.
    EXPECT_EQ(fault_text([&] { copy.begin_transaction_on_copy_of(shared); }),
              "a shared snapshot must be the state the model was copied from");
}

TEST(Transaction, FailedCommitsLeaveTheSnapshot) {
    struct Case {
        const char* name;
        std::function<void(RegisteredPolyhedron&)> edit;
        std::function<EditError(const RegisteredPolyhedron&)> error;
    };
    const Case cases[] = {
        // Dart 0 joined to dart 2 by alpha2 breaks alpha0 alpha2; the missing
        // profile is not reported because the map is checked first.
        {"an invalid map comes first",
         [](RegisteredPolyhedron& r) {
             r.model.remove_profile(r.profiles[0]);
             ASSERT_TRUE(r.model.link(Dim::Two, Dart(0), Dart(2)));
         },
         [](const RegisteredPolyhedron&) {
             return E::InvalidTopology{GMapError::AlphaCompositionNotInvolution{0, 2, Dart(0), Dart(2)}};
         }},
        {"a face loop without a profile",
         [](RegisteredPolyhedron& r) { r.model.remove_profile(r.profiles[0]); },
         [](const RegisteredPolyhedron& r) { return E::MissingProfileRegistration{r.face_keys[0], Dart(0)}; }},
        {"a solid shell without a sheet",
         [](RegisteredPolyhedron& r) { r.model.add_solid({{}, Dart(3), std::vector{Dart(40)}}, Lineage::fresh()); },
         [](const RegisteredPolyhedron&) { return E::MissingSheetRegistration{SolidKey(1, 1), Dart(40)}; }},
        {"a lineage source nothing knows",
         [](RegisteredPolyhedron& r) {
             r.model.add_profile(Dart(0), Lineage::merged({EntityKey(ProfileKey(1, 1)), EntityKey(EdgeKey(9, 1))}));
         },
         [](const RegisteredPolyhedron&) { return E::MissingLineageAttribute{EntityKey(EdgeKey(9, 1))}; }},
        {"a merged entity removed while its survivor stays",
         [](RegisteredPolyhedron& r) {
             r.model.merge_vertices(r.vertices.at(0), r.vertices.at(1));
             r.model.remove_vertex(r.vertices.at(1));
         },
         [](const RegisteredPolyhedron& r) { return E::MissingLineageAttribute{EntityKey(r.vertices.at(1))}; }},
        {"a merge into a survivor that is gone",
         [](RegisteredPolyhedron& r) { r.model.merge_vertices(VertexKey(9, 1), r.vertices.at(1)); },
         [](const RegisteredPolyhedron&) { return E::MissingLineageAttribute{EntityKey(VertexKey(9, 1))}; }},
        {"a merge into itself",
         [](RegisteredPolyhedron& r) { r.model.merge_edges(r.edges.at({0, 1}), r.edges.at({0, 1})); },
         [](const RegisteredPolyhedron& r) {
             const EntityKey e(r.edges.at({0, 1}));
             return E::InvalidMerge{e, e};
         }},
        {"a repeated merge",
         [](RegisteredPolyhedron& r) {
             r.model.merge_vertices(r.vertices.at(0), r.vertices.at(1));
             r.model.merge_vertices(r.vertices.at(2), r.vertices.at(1));
         },
         [](const RegisteredPolyhedron& r) { return E::RepeatedMerge{EntityKey(r.vertices.at(1))}; }},
        {"a merge cycle",
         [](RegisteredPolyhedron& r) {
             r.model.merge_vertices(r.vertices.at(0), r.vertices.at(1));
             r.model.merge_vertices(r.vertices.at(1), r.vertices.at(0));
         },
         [](const RegisteredPolyhedron& r) { return E::MergeCycle{EntityKey(r.vertices.at(1))}; }},
        {"a record deleted without an event",
         [](RegisteredPolyhedron& r) { r.model.vertices_mut().remove(r.vertices.at(3)); },
         [](const RegisteredPolyhedron& r) { return E::UnexplainedRemoval{EntityKey(r.vertices.at(3))}; }},
        {"a face claiming a registered edge",
         [](RegisteredPolyhedron& r) {
             r.model.embedding_mut().insert(Dim::One, Dart(2), CellOwner(r.face_keys[0]));
         },
         [](const RegisteredPolyhedron& r) {
             return E::InvalidEmbedding{EmbeddingError::ConflictingOwnership{
                 Dim::One, Dart(2), CellOwner(r.edges.at({1, 2})), CellOwner(r.face_keys[0])}};
         }},
        // A record naming a dart beyond the map is reported, not stopped on.
        {"a vertex beyond the map",
         [](RegisteredPolyhedron& r) { r.model.vertices_mut().insert({Dart(30), {}, {}}); },
         [](const RegisteredPolyhedron&) {
             return E::InvalidEmbedding{EmbeddingError::DanglingRecord{Dim::Zero, Dart(30)}};
         }},
        // Before: a sheet or a profile beyond the map passed the commit (the
        // profile consumed as an orphan), and so did a pcurve key.
        {"a sheet beyond the map",
         [](RegisteredPolyhedron& r) { r.model.add_sheet(Dart(100), Lineage::fresh()); },
         [](const RegisteredPolyhedron&) {
             return E::InvalidEmbedding{EmbeddingError::DanglingRecord{Dim::Two, Dart(100)}};
         }},
        {"a profile beyond the map",
         [](RegisteredPolyhedron& r) { r.model.add_profile(Dart(100), Lineage::fresh()); },
         [](const RegisteredPolyhedron&) {
             return E::InvalidEmbedding{EmbeddingError::DanglingRecord{Dim::One, Dart(100)}};
         }},
        {"pcurve keys beyond the map",
         [](RegisteredPolyhedron& r) {
             PcurveMap& pcurves = r.model.faces_mut().get(r.face_keys[0])->pcurves;
             for (std::uint64_t k : {2, 70, 50}) pcurves.emplace(Dart(k), TrimmedCurve2{Line2{}, {0.0, 1.0}});
         },
         [](const RegisteredPolyhedron&) {
             return E::InvalidEmbedding{EmbeddingError::DanglingRecord{Dim::Two, Dart(50)}};
         }},
        {"a face over two cells",
         [](RegisteredPolyhedron& r) {
             const Dart a = r.model.add_dart();
             r.model.add_profile(a, Lineage::fresh());
             r.model.faces_mut().get(r.face_keys[0])->add_inner_loops({a});
         },
         [](const RegisteredPolyhedron& r) {
             return E::InvalidCellOccupancy{
                 OccupancyError::SpansSeveralCells{CellOwner(r.face_keys[0]), Dart(0), Dart(8)}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegisteredPolyhedron square = registered_square();
        const Persistent before(square.model);
        square.model.begin_transaction();
        c.edit(square);
        expect_failed_commit(square.model, before, c.error(square));
        expect_valid_model(square.model, kSquareCells);
    }
}

TEST(Transaction, DanglingRecordsOnAnEmptyModel) {
    const std::pair<std::function<void(Model&)>, EditError> cases[] = {
        {[](Model& m) { m.add_sheet(Dart(100), Lineage::fresh()); },
         E::InvalidEmbedding{EmbeddingError::DanglingRecord{Dim::Two, Dart(100)}}},
        {[](Model& m) { m.add_profile(Dart(100), Lineage::fresh()); },
         E::InvalidEmbedding{EmbeddingError::DanglingRecord{Dim::One, Dart(100)}}},
    };
    for (const auto& [edit, error] : cases) {
        Model model;
        const Persistent before(model);
        model.begin_transaction();
        edit(model);
        expect_failed_commit(model, before, error);
        EXPECT_TRUE(model.entity_keys().empty());
    }
}

// Before: a broken invariant met after the commit had begun its in-place steps
// left no transaction and a model that was neither the snapshot nor the edit.
TEST(Transaction, AFaultInsideACommitPutsTheSnapshotBack) {
    // A stored vertex whose data no commit ever assigned, and a vertex created
    // from it: the attribute pass stops on the source, after reconciliation has
    // deleted a colliding record and every vertex dart has been normalised.
    VertexStore vertices;
    const VertexKey stored = vertices.insert({Dart(7), {1, 2, 3}, std::nullopt});
    Model model = Model::from_parts(square_face().map, std::move(vertices), {}, {}, {}, {}, {}, {}, 3);
    model.begin_transaction();
    const Persistent before(model);
    model.add_vertex({Dart(4), {}, {}}, Lineage::from(EntityKey(stored)));
    model.add_vertex({Dart(3), {}, {}}, Lineage::fresh());
    model.add_vertex({Dart(2), {}, {}}, Lineage::fresh());
    EXPECT_EQ(fault_text([&] { (void)model.commit(); }),
              "vertex attribute data should be assigned by commit before being read");
    EXPECT_EQ(model.transaction(), nullptr);
    EXPECT_FALSE(model.dart_index_is_built());
    EXPECT_TRUE(Persistent(model) == before);
    EXPECT_EQ(model.vertices().get(stored)->dart, Dart(7));
    model.rollback();
    EXPECT_TRUE(Persistent(model) == before);
    expect_valid_model(model, kSquareCells);
}

TEST(Transaction, RegistrationChecksSkipClosedFacesAndSecondOuterLoops) {
    RegisteredPolyhedron square = registered_square();
    Model& model = square.model;
    model.begin_transaction();
    // Dart 8 has no profile: a Closed face on it is not checked for one. Its
    // one dart runs along an edge, as every boundary dart must.
    const Dart lone = model.add_dart();
    model.add_face(FaceAttr::closed(Surface(), lone, {}), Lineage::fresh());
    model.add_edge({lone, line_between({0, 0, 0}, {1, 0, 0}), {}}, Lineage::fresh());
    const auto result = model.commit();
    ASSERT_TRUE(result) << result.error().diagnostic_text();
    expect_valid_model(model, {5, 5, 2, 2});
    // A second Outer loop through it needs no profile either, but its seed lies
    // off the square's cell, where no walk of the square reaches it.
    model.begin_transaction();
    model.faces_mut().get(square.face_keys[0])->boundary =
        FaceAttr::from_loops(Surface(), {LoopDefinition::outer(Dart(0)), LoopDefinition::outer(lone)}, {}).boundary;
    const auto second = model.commit();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), EditError(EditError::SeedOffLoop{square.face_keys[0], lone}));
}

TEST(Transaction, LineageSourcesMayComeAndGoWithinTheEdit) {
    RegisteredPolyhedron square = registered_square();
    Model& model = square.model;
    model.begin_transaction();
    const ProfileKey passing = model.add_profile(Dart(0), Lineage::fresh());
    model.remove_profile(passing);
    const ProfileKey kept = model.add_profile(Dart(0), Lineage::from(EntityKey(passing)));
    ASSERT_TRUE(model.commit());
    // The new profile collides with the square's own on one component and loses.
    EXPECT_FALSE(model.profiles().contains(kept));
    EXPECT_TRUE(model.profiles().contains(square.profiles[0]));
}

TEST(Transaction, MergesAmongEntitiesThatAreGoneAreNotJudged) {
    // Before: a self-merge or a cycle among keys gone by the commit made the
    // walks to the final survivor run forever.
    struct Case {
        const char* name;
        std::function<void(RegisteredPolyhedron&)> edit;
    };
    const Case cases[] = {
        {"a merge of two entities removed later",
         [](RegisteredPolyhedron& r) {
             r.model.merge_vertices(r.vertices.at(0), r.vertices.at(1));
             r.model.remove_vertex(r.vertices.at(0));
             r.model.remove_vertex(r.vertices.at(1));
         }},
        {"a cycle among removed entities",
         [](RegisteredPolyhedron& r) {
             r.model.merge_vertices(r.vertices.at(0), r.vertices.at(1));
             r.model.merge_vertices(r.vertices.at(1), r.vertices.at(0));
             r.model.remove_vertex(r.vertices.at(0));
             r.model.remove_vertex(r.vertices.at(1));
         }},
        {"a self-merge of a removed entity",
         [](RegisteredPolyhedron& r) {
             r.model.remove_vertex(r.vertices.at(2));
             r.model.merge_vertices(r.vertices.at(2), r.vertices.at(2));
         }},
        {"a cycle among keys that never lived",
         [](RegisteredPolyhedron& r) {
             r.model.merge_faces(FaceKey(5, 1), FaceKey(6, 1));
             r.model.merge_faces(FaceKey(6, 1), FaceKey(7, 1));
             r.model.merge_faces(FaceKey(7, 1), FaceKey(5, 1));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegisteredPolyhedron square = registered_square();
        square.model.begin_transaction();
        c.edit(square);
        const auto result = square.model.commit();
        EXPECT_TRUE(result.has_value()) << result.error().diagnostic_text();
        EXPECT_EQ(square.model.revision(), 2u);
        expect_valid_model(square.model, kSquareCells);
    }
}

TEST(Transaction, ExplainedRemovalsAndUnannouncedRecords) {
    RegisteredPolyhedron square = registered_square();
    Model& model = square.model;
    model.begin_transaction();
    model.remove_vertex(square.vertices.at(0));
    model.merge_vertices(square.vertices.at(2), square.vertices.at(1));
    // Written without any event: it counts as created after every event and
    // this commit assigns it no data.
    const VertexKey unannounced = model.vertices_mut().insert({Dart(0), {}, {}});
    ASSERT_TRUE(model.commit());
    EXPECT_FALSE(model.vertices().contains(square.vertices.at(0)));
    EXPECT_FALSE(model.vertices().contains(square.vertices.at(1)));
    ASSERT_TRUE(model.vertices().contains(unannounced));
    EXPECT_FALSE(model.vertices().get(unannounced)->data);
}

TEST(Transaction, ACommitNormalisesVertexDartsAndBuildsTheIndex) {
    VertexStore vertices;
    // Dart 7 shares its 0-cell with dart 0.
    const VertexKey v = vertices.insert({Dart(7), {}, AttributeData{}});
    Model model = Model::from_parts(square_face().map, std::move(vertices), {}, {}, {}, {}, {}, {}, 4);
    model.begin_transaction();
    const VertexKey w = model.add_vertex({Dart(2), {}, {}}, Lineage::fresh());
    ASSERT_TRUE(model.commit());
    EXPECT_EQ(model.vertices().get(v)->dart, Dart(0));
    EXPECT_TRUE(model.vertices().get(w)->data);
    EXPECT_EQ(model.revision(), 5u);
    EXPECT_TRUE(model.dart_index_is_built());
    EXPECT_EQ(model.realization_cache(), nullptr);
}

TEST(Transaction, AnInconsistentEmbeddingIsReportedEvenWithShellsToIndex) {
    // Before: indexing the block's shell during the registration checks read
    // the labelling, and a labelling that could not be built stopped the commit
    // as a broken invariant instead of reporting the edit's error.
    RegisteredPolyhedron block = registered_block();
    const Persistent before(block.model);
    block.model.begin_transaction();
    block.model.embedding_mut().insert(Dim::Zero, Dart(0), CellOwner(block.face_keys[2]));
    expect_failed_commit(block.model, before,
                         E::InvalidEmbedding{EmbeddingError::ConflictingOwnership{
                             Dim::Zero, Dart(0), CellOwner(block.vertices.at(0)), CellOwner(block.face_keys[2])}});
    expect_valid_model(block.model, kBoxCells);
}

// The first creation of each key is the one kept, whether the key sits in the
// array by slot (keys numbered from the store's start), lies far beyond the
// others of its kind (kept aside), or is a second version of a slot already
// held; kinds and versions never answer for one another.
TEST(CreationPositions, TheFirstPositionOfEachKeyWhereverItIsKept) {
    CreationPositions positions;
    const std::vector<std::pair<EntityKey, std::size_t>> given = {
        {EntityKey(VertexKey(1, 1)), 0},       {EntityKey(EdgeKey(1, 1)), 1},
        {EntityKey(VertexKey(1, 1)), 2},       {EntityKey(VertexKey(1000000, 1)), 3},
        {EntityKey(VertexKey(1, 2)), 4},       {EntityKey(VertexKey(1000000, 1)), 5},
        {EntityKey(VertexKey(1, 2)), 6},       {EntityKey(FaceKey(7, 3)), 7},
        {EntityKey(SolidKey(0xFFFFFFFF, 1)), 8},
    };
    for (const auto& [key, position] : given) positions.try_emplace(key, position);
    // Keys numbered on from the store's start, up to where the far key lies,
    // so that the array grows past it while it is kept aside.
    for (std::uint32_t k = 2; k <= 1000001; ++k) positions.try_emplace(EntityKey(VertexKey(k, 1)), 100 + k);
    const std::vector<std::pair<EntityKey, std::optional<std::size_t>>> expected = {
        {EntityKey(VertexKey(1, 1)), 0},
        {EntityKey(EdgeKey(1, 1)), 1},
        {EntityKey(VertexKey(1000000, 1)), 3},
        {EntityKey(VertexKey(1, 2)), 4},
        {EntityKey(FaceKey(7, 3)), 7},
        {EntityKey(SolidKey(0xFFFFFFFF, 1)), 8},
        {EntityKey(VertexKey(2, 1)), 102},
        {EntityKey(VertexKey(1000001, 1)), 1000101},
        {EntityKey(VertexKey(2, 2)), std::nullopt},
        {EntityKey(EdgeKey(2, 1)), std::nullopt},
        {EntityKey(FaceKey(7, 1)), std::nullopt},
        {EntityKey(ProfileKey(1, 1)), std::nullopt},
        {EntityKey(SolidKey(0xFFFFFFFE, 1)), std::nullopt},
    };
    for (const auto& [key, position] : expected) {
        SCOPED_TRACE(key.describe());
        EXPECT_EQ(positions.find(key), position);
    }
}

}  // namespace
}  // namespace tolm
