#include "tolm/model/dart_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "model/fixtures.h"
#include "model/views/view_fixtures.h"
#include "tessellate/shapes.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/model/sheet.h"
#include "tolm/modeling/closed_solids.h"

namespace tolm {
namespace {

using namespace tolm::testing;

TEST(DartIndex, LookupsOnARegisteredBlock) {
    RegisteredPolyhedron block = registered_block();
    const Model& model = block.model;
    const GMap& map = model.topology();
    for (std::uint64_t k = 0; k < 48; k += 5) {
        const Dart d(k);
        SCOPED_TRACE(d.describe());
        EXPECT_TRUE(model.vertex_key_of_cell(map.cell_representative(d, Dim::Zero)));
        EXPECT_TRUE(model.edge_key_of_cell(map.cell_representative(d, Dim::One)));
        EXPECT_EQ(model.face_key_of_cell(map.cell_representative(d, Dim::Two)), block.face_keys[k / 8]);
        EXPECT_EQ(model.profile_key_at_dart(d), block.profiles[k / 8]);
        EXPECT_EQ(model.sheet_key_of_dart(d), block.sheet);
        EXPECT_EQ(model.solid_key_at_dart(d), block.solid);
    }
    // Vertex, edge and face lookups take the representative as it is.
    EXPECT_EQ(model.vertex_key_of_cell(Dart(0)), block.vertices.at(0));
    const Dart other = map.alpha(Dim::One, Dart(0));
    ASSERT_NE(map.cell_representative(other, Dim::Zero), other);
    EXPECT_EQ(model.vertex_key_of_cell(other), std::nullopt);
    EXPECT_EQ(model.vertex_attr_of_cell(Dart(0))->point, Point{});
    EXPECT_EQ(model.point_at_dart(other), Point{});
}

TEST(DartIndex, ADartOfNoRegisteredCellFindsNothing) {
    Model model = model_with_map(square_face().map);
    EXPECT_EQ(model.vertex_key_of_cell(Dart(0)), std::nullopt);
    EXPECT_EQ(model.edge_key_of_cell(Dart(0)), std::nullopt);
    EXPECT_EQ(model.face_key_of_cell(Dart(0)), std::nullopt);
    EXPECT_EQ(model.profile_key_at_dart(Dart(0)), std::nullopt);
    EXPECT_EQ(model.sheet_key_of_dart(Dart(0)), std::nullopt);
    EXPECT_EQ(model.solid_key_at_dart(Dart(0)), std::nullopt);
    EXPECT_EQ(model.vertex_attr_of_cell(Dart(0)), nullptr);
    EXPECT_EQ(model.point_at_dart(Dart(0)), std::nullopt);
}

// One square face whose side 0 (darts 0, 1) is registered as an edge on
// `curve`, with no vertex anywhere.
Model edge_without_vertices(Curve curve) {
    Model model = model_with_map(square_face().map);
    model.begin_transaction();
    model.add_edge({Dart(0), std::move(curve), {}}, Lineage::fresh());
    return model;
}

TEST(DartIndex, PointsOfEdgesWithoutVertices) {
    const Frame frame = Frame::new_({1, 2, 3}, {1, 0, 0}, {0, 1, 0});
    {
        Model model = edge_without_vertices(Circle{frame, 2.0});
        EXPECT_EQ(model.point_at_dart(Dart(0)), (Point{3, 2, 3}));
    }
    {
        // A line runs without end: there is no first point to give. (Evaluating
        // it at minus infinity gave a point of infinite or NaN coordinates.)
        Model model = edge_without_vertices(line_between({0, 0, 0}, {1, 0, 0}));
        EXPECT_EQ(model.point_at_dart(Dart(0)), std::nullopt);
        EXPECT_EQ(model.point_at_dart(Dart(1)), std::nullopt);
    }
    {
        // A NURBS segment seen from each end starts at that end.
        auto knots = KnotVector::try_new({0, 0, 1, 1});
        auto segment = NurbsCurve::try_new(1, {{0, 0, 0, 1}, {4, 0, 0, 1}}, *knots);
        ASSERT_TRUE(segment);
        Model model = edge_without_vertices(*segment);
        EXPECT_EQ(model.point_at_dart(Dart(0)), (Point{0, 0, 0}));
        EXPECT_EQ(model.point_at_dart(Dart(1)), (Point{4, 0, 0}));
        // The neighbouring side has no edge record.
        EXPECT_EQ(model.point_at_dart(Dart(2)), std::nullopt);
    }
}

TEST(DartIndex, TheLowerSlotWinsACellOfACommittedModel) {
    VertexStore vertices;
    vertices.insert({Dart(0), {1, 0, 0}, AttributeData{}});
    vertices.insert({Dart(0), {2, 0, 0}, AttributeData{}});
    SheetStore sheets;
    sheets.insert({Dart(0), AttributeData{}});
    sheets.insert({Dart(3), AttributeData{}});
    Model model = Model::from_parts(square_face().map, std::move(vertices), {}, {}, {}, std::move(sheets), {}, {}, 1);
    EXPECT_EQ(model.vertex_key_of_cell(Dart(0)), VertexKey(1, 1));
    EXPECT_EQ(model.point_at_dart(Dart(7)), (Point{1, 0, 0}));
    // Sheets are written dart by dart: the later sheet keeps a shared dart.
    EXPECT_EQ(model.sheet_key_of_dart(Dart(5)), SheetKey(2, 1));
}

TEST(DartIndex, TheOpenTransactionSettlesSharedCells) {
    // Two unsewn squares: darts 0 to 7 and 8 to 15.
    const GMap two = build_polyhedron({{0, 1, 2, 3}, {4, 5, 6, 7}}).map;
    {
        VertexStore vertices;
        const VertexKey b = vertices.insert({Dart(0), {}, AttributeData{}});
        const VertexKey a = vertices.insert({Dart(7), {}, AttributeData{}});
        Model model = Model::from_parts(two, std::move(vertices), {}, {}, {}, {}, {}, {}, 1);
        model.begin_transaction();
        model.merge_vertices(a, b);
        EXPECT_EQ(model.vertex_key_of_cell(Dart(0)), a);
    }
    {
        FaceStore faces;
        const FaceKey old = faces.insert(FaceAttr::closed(Surface(), Dart(0), {}));
        const FaceKey elsewhere = faces.insert(FaceAttr::closed(Surface(), Dart(8), {}));
        Model model = Model::from_parts(two, {}, {}, {}, std::move(faces), {}, {}, {}, 1);
        model.begin_transaction();
        EXPECT_EQ(model.face_key_of_cell(Dart(0)), old);
        // A face created in the edit wins over one from before it.
        const FaceKey first = model.add_face(FaceAttr::closed(Surface(), Dart(3), {}), Lineage::fresh());
        EXPECT_EQ(model.face_key_of_cell(Dart(0)), first);
        // Of two created faces the first created wins, whatever their slots:
        // `second` reuses slot 2, below `first`.
        model.remove_face(elsewhere);
        const FaceKey second = model.add_face(FaceAttr::closed(Surface(), Dart(5), {}), Lineage::fresh());
        ASSERT_LT(second.index(), first.index());
        model.remove_face(old);
        EXPECT_EQ(model.face_key_of_cell(Dart(0)), first);
    }
}

TEST(DartIndex, PreferredKey) {
    VertexStore vertices;
    const EntityKey live(vertices.insert({Dart(0), {}, AttributeData{}}));
    const EntityKey a(VertexKey(5, 1)), b(VertexKey(6, 1)), c(VertexKey(7, 1));
    Model model = Model::from_parts(square_face().map, std::move(vertices), {}, {}, {}, {}, {}, {}, 1);
    // With no transaction the entry already in the index stays.
    EXPECT_EQ(DartIndex::preferred_key(model, a, live), a);
    model.begin_transaction();
    // Both gone and nothing recorded: the existing entry stays.
    EXPECT_EQ(DartIndex::preferred_key(model, a, b), a);
    model.merge_vertices(VertexKey(5, 1), VertexKey(6, 1));
    EXPECT_EQ(DartIndex::preferred_key(model, b, a), a);
    EXPECT_EQ(DartIndex::preferred_key(model, a, b), a);
    // Unrelated keys: the live one, else the existing one.
    EXPECT_EQ(DartIndex::preferred_key(model, c, live), live);
    EXPECT_EQ(DartIndex::preferred_key(model, live, c), live);
    EXPECT_EQ(DartIndex::preferred_key(model, c, a), c);
}

TEST(DartIndex, FollowsEveryEdit) {
    RegisteredPolyhedron square = registered_square();
    Model& model = square.model;
    model.begin_transaction();
    EXPECT_EQ(model.edge_key_of_cell(Dart(0)), square.edges.at({0, 1}));
    model.remove_edge(square.edges.at({0, 1}));
    EXPECT_EQ(model.edge_key_of_cell(Dart(0)), std::nullopt);
    const Dart a = model.add_dart();
    const Dart b = model.add_dart();
    const VertexKey v = model.add_vertex({b, {5, 5, 5}, {}}, Lineage::fresh());
    EXPECT_EQ(model.vertex_key_of_cell(b), v);
    ASSERT_TRUE(model.link(Dim::Two, a, b));
    // b's vertex cell now has a as its representative.
    EXPECT_EQ(model.vertex_key_of_cell(b), std::nullopt);
    EXPECT_EQ(model.point_at_dart(a), (Point{5, 5, 5}));
    expect_valid_model(model, {5, 5, 3, 2});
}

TEST(DartIndex, TurningFacesOverKeepsTheCachesABuildWouldMake) {
    struct Case {
        const char* what;
        ShapeModel shape;
    };
    Case cases[] = {
        {"cube", unit_cube()},
        {"plate with holes", plate_with_holes(3)},
        {"closed sphere", closed_sphere_solid(1.0)},
        {"cylinder", lateral_cylinder_shape(1.0, 2.0)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model& model = c.shape.model;
        model.dart_index();
        model.labelling();
        // Each face over and back again: seeds move to their alpha0 partners and
        // back, and the faces listed at a dart with other records keep their
        // place among them.
        for (int round = 0; round < 2; ++round) {
            for (FaceKey key : c.shape.faces) {
                SCOPED_TRACE(key.describe());
                model.reverse_face(key);
                expect_caches_as_built(model);
            }
        }
    }
}

// Profiles own no cell and seed none, so a labelling built before a profile is
// added is kept: it must be what a build of the edited model gives, a failed
// build's error included.
TEST(Labelling, AddingAProfileKeepsWhatABuildWouldMake) {
    struct Case {
        const char* what;
        ShapeModel shape;
        bool break_embedding;
    };
    Case cases[] = {
        {"cube", unit_cube(), false},
        {"plate with holes, whose cuts the faces own", plate_with_holes(3), false},
        {"cylinder", lateral_cylinder_shape(1.0, 2.0), false},
        {"cube whose Embedding gives a vertex's cell to a face", unit_cube(), true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model& model = c.shape.model;
        model.begin_transaction();
        if (c.break_embedding) {
            const VertexAttr& vertex = (*model.vertices().begin()).second;
            model.embedding_mut().insert(Dim::Zero, vertex.dart, CellOwner(c.shape.faces.front()));
        }
        const bool valid = model.try_labelling() != nullptr;
        ASSERT_EQ(valid, !c.break_embedding);
        const Dart dart = model.faces().get(c.shape.faces.front())->first_seed();
        model.add_profile(dart, Lineage::fresh());
        model.add_profile(model.topology().alpha(Dim::Zero, dart), Lineage::fresh());
        ASSERT_TRUE(model.labelling_is_built());
        const auto built = Labelling::build_from(
            model.topology(), [&](auto visit) { model.for_each_registered_seed(visit); }, model.embedding());
        ASSERT_EQ(built.has_value(), valid);
        if (valid) {
            EXPECT_TRUE(model.labelling() == *built);
        } else {
            ASSERT_EQ(model.try_labelling(), nullptr);
            EXPECT_FALSE(model.commit());
        }
    }
}

// A builder adds a face on the loop it has just read through the index and
// reads the loop again: the index kept through the face's addition must be
// the one a build makes. A face on a cell another face holds, or in a model
// with a solid, drops it.
TEST(DartIndex, AddingAFaceKeepsTheIndexABuildWouldMake) {
    struct Case {
        const char* what;
        RegisteredPolyhedron shape;
        bool remove_first;  // the face is taken out first, so that its cell is free
        bool kept;
    };
    Case cases[] = {
        {"square whose face is added again", registered_square(), true, true},
        {"second face on the square's cell", registered_square(), false, false},
        {"cube solid whose face is added again", registered_block(), true, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model& model = c.shape.model;
        model.begin_transaction();
        const FaceKey old_face = c.shape.face_keys.front();
        const Dart seed = model.faces().get(old_face)->first_seed();
        if (c.remove_first) model.remove_face(old_face);
        model.dart_index();
        const FaceKey face = model.add_face(FaceAttr::new_(Plane{Frame::world()}, seed, {}, {}), Lineage::fresh());
        EXPECT_EQ(model.dart_index_is_built(), c.kept);
        if (c.kept) {
            expect_caches_as_built(model);
            EXPECT_EQ(model.face_key_at_dart(seed), face);
        }
    }
}

// A builder's last edits add the sheet and the solid to a model whose index its
// lookups have just built; the index kept through them, and through the commit,
// must be the one a build makes.
TEST(DartIndex, AddingTheSheetAndTheSolidKeepsTheIndexABuildWouldMake) {
    const std::vector<std::vector<int>> cube = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                                {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    // The cube's faces on one sheet, no solid.
    RegisteredPolyhedron faces = register_polyhedron(cube, kUnitCubePoints, false);
    Model& model = faces.model;
    const Dart root = faces.faces[0][0].start;
    model.begin_transaction();
    ASSERT_TRUE(model.dart_index().sheet(root));

    // A second sheet on the same darts: the later one takes them.
    const SheetKey second = model.add_sheet(root, Lineage::fresh());
    expect_caches_as_built(model);
    EXPECT_EQ(model.sheet_key_of_dart(root), second);
    const SolidKey solid = model.add_solid({{}, root, std::nullopt}, Lineage::fresh());
    // Two sheets: the solid's patch is not made, and the index is built again.
    EXPECT_FALSE(model.dart_index_is_built());
    EXPECT_EQ(model.solid_key_at_dart(root), solid);
    must_commit(model);
    expect_caches_as_built(model);
}

TEST(DartIndex, TheFirstSolidOfAModelOfOneSheetIsPatchedIn) {
    // The block's map and records without its sheet and solid.
    RegisteredPolyhedron block = registered_block();
    const Model& source = block.model;
    Model model = Model::from_parts(source.topology(), source.vertices(), source.edges(), source.profiles(),
                                    source.faces(), {}, {}, source.embedding(), source.revision());
    model.begin_transaction();
    must_commit(model);
    model.begin_transaction();
    model.dart_index();
    const Dart root = block.faces[0][0].start;
    const SheetKey sheet = model.add_sheet(root, Lineage::fresh());
    expect_caches_as_built(model);
    const SolidKey solid = model.add_solid({{}, root, std::nullopt}, Lineage::fresh());
    expect_caches_as_built(model);
    EXPECT_EQ(model.sheet_key_of_dart(Dart(47)), sheet);
    EXPECT_EQ(model.solid_key_at_dart(Dart(47)), solid);
    must_commit(model);
    // The commit kept the index the edit built: it settled no tie.
    expect_caches_as_built(model);
}

// A solid whose volume holds a wall it owns keeps only its boundary in the
// sheet: adding it changes the sheet's darts, which the patch must follow.
TEST(DartIndex, AddingASolidWithAWallNarrowsTheSheetAsABuildWould) {
    RegisteredPolyhedron hollow = hollow_block();
    const Model& source = hollow.model;
    ASSERT_EQ(source.sheets().size(), 2u);
    // The outer shell's sheet alone, and the solid to come: the wall's
    // ownership names the solid's key, which the new solid takes again.
    SheetStore sheets = source.sheets();
    for (const auto& [key, sheet] : source.sheets()) {
        if (key != hollow.sheet) sheets.remove(key);
    }
    Model model = Model::from_parts(source.topology(), source.vertices(), source.edges(), source.profiles(),
                                    source.faces(), std::move(sheets), {}, source.embedding(), source.revision());
    model.begin_transaction();
    const Dart root = source.sheets().get(hollow.sheet)->root;
    const std::size_t orbit = model.topology().cell_darts(root, Dim::Three).size();
    model.dart_index();
    ASSERT_EQ(model.sheet_key_of_dart(Dart(90)), hollow.sheet);
    const SolidKey solid = model.add_solid({{}, root, std::nullopt}, Lineage::fresh());
    ASSERT_EQ(solid, hollow.solid);
    expect_caches_as_built(model);
    EXPECT_EQ(model.sheet_key_of_dart(Dart(90)), std::nullopt);
    EXPECT_LT(Sheet::darts(model, root).size(), orbit);
}

// After an edit that only adds darts, a sheet takes the one piece of new
// darts linked to it at the cost of those darts; what the patch cannot tell
// from the new darts (two pieces, a touched sheet no piece joins) is walked
// whole, and new darts that would join a sheet to an old dart of none refuse.
TEST(DartIndex, RegrownSheetsAreWhatABuildGives) {
    enum class Edit { OnePiece, TwoPieces, LonePiece, JoinsAStrayDart, SplitsTheSheet };
    struct Case {
        const char* name;
        Edit edit;
        bool patched;
    };
    const Case cases[] = {
        {"one piece joins the sheet", Edit::OnePiece, true},
        {"two pieces join the sheet", Edit::TwoPieces, true},
        {"a piece linked to no old dart", Edit::LonePiece, true},
        {"a piece joining a dart of no sheet", Edit::JoinsAStrayDart, false},
        {"a touched sheet whose old darts were parted", Edit::SplitsTheSheet, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegisteredPolyhedron square = registered_square();
        Model& model = square.model;
        model.begin_transaction();
        // An old dart on no sheet, for the stray case.
        const Dart stray = model.add_dart();
        DartIndex index = DartIndex::build(model);
        const Dart root = square.faces[0][0].start;
        const SheetKey sheet = *index.sheet(root);
        ASSERT_FALSE(index.sheet(stray));
        const std::size_t first_new = model.topology().dart_count();
        // A new edge of two darts, hung by alpha2 on the old dart `at`.
        const auto hang_edge = [&](std::optional<Dart> at) {
            const Dart a = model.add_dart(), b = model.add_dart();
            EXPECT_TRUE(model.link(Dim::Zero, a, b));
            if (at) {
                EXPECT_TRUE(model.link(Dim::Two, a, *at));
            }
            return b;
        };
        std::vector<Dart> touched;
        Dart far_end;
        switch (c.edit) {
            case Edit::OnePiece: far_end = hang_edge(square.faces[0][1].start); break;
            case Edit::TwoPieces:
                hang_edge(square.faces[0][1].start);
                far_end = hang_edge(square.faces[0][2].start);
                break;
            case Edit::LonePiece: far_end = hang_edge(std::nullopt); break;
            case Edit::JoinsAStrayDart: {
                const Dart end = hang_edge(square.faces[0][1].start);
                EXPECT_TRUE(model.link(Dim::Two, end, stray));
                break;
            }
            case Edit::SplitsTheSheet: {
                // The square's loop opened at one corner: still one piece of
                // old darts, then opened at the opposite one: two.
                const Dart corner = square.faces[0][0].start;
                const Dart opposite = square.faces[0][2].start;
                EXPECT_TRUE(model.unlink(Dim::One, corner));
                EXPECT_TRUE(model.unlink(Dim::One, opposite));
                touched = {corner};
                break;
            }
        }
        const bool patched = index.rewalk_grown_sheets(model, first_new, touched);
        ASSERT_EQ(patched, c.patched);
        if (!patched) continue;
        EXPECT_TRUE(index.answers_as(model, DartIndex::build(model)));
        if (c.edit == Edit::LonePiece) {
            EXPECT_FALSE(index.sheet(far_end));
        } else {
            EXPECT_EQ(index.sheet(far_end), sheet);
        }
    }
}

// The primitives' own transactions end with the index their lookups built,
// patched; the committed model's must be a build's.
TEST(DartIndex, CommittedPrimitivesHoldTheIndexABuildWouldMake) {
    auto block = block_in_new_model(Frame::world(), 1, 2, 3);
    ASSERT_TRUE(block);
    expect_caches_as_built(block->model);
    auto cylinder = cylinder_in_new_model(Frame::world(), 1, 2);
    ASSERT_TRUE(cylinder);
    expect_caches_as_built(cylinder->model);
}

}  // namespace
}  // namespace tolm

namespace tolm {
namespace {

// Every profile's chain as the boundary walks of Model::profile_component
// find it: its smallest dart for the record's dart and for every dart of the
// chain, and nothing for a dart on no chain.
void expect_chains_as_walked(const Model& model) {
    const ProfileChains chains = ProfileChains::build(model);
    // Over a 2-cell numbering, as a stored model's checks build them: the
    // same chains, read from the cells where alpha3 fixes every dart and no
    // edge is cut, walked otherwise.
    CellRepresentatives face_cells(model.topology(), Dim::Two);
    EXPECT_TRUE(ProfileChains::build(model, face_cells) == chains);
    std::vector<bool> on_chain(model.topology().dart_count(), false);
    for (const auto& [key, profile] : model.profiles()) {
        SCOPED_TRACE(profile.dart.describe());
        if (!model.topology().contains(profile.dart)) {
            EXPECT_EQ(chains.record_component_key(profile.dart), std::nullopt);
            continue;
        }
        const std::vector<Dart> component = model.profile_component(profile.dart);
        const Dart smallest = *std::min_element(component.begin(), component.end());
        EXPECT_EQ(chains.record_component_key(profile.dart), smallest);
        EXPECT_TRUE(chains.profile(smallest).has_value());
        for (Dart d : component) {
            EXPECT_EQ(chains.chain_component_key(d), smallest) << d.describe();
            on_chain[d.index()] = true;
        }
    }
    for (std::uint64_t d = 0; d < on_chain.size(); ++d) {
        if (!on_chain[d]) {
            EXPECT_EQ(chains.chain_component_key(Dart(d)), std::nullopt) << d;
        }
    }
}

// The profile part of the index reads each chain without the boundary walks
// where nothing is cut; it must find what the walks find. Chains of every
// shape a turn can make: an open path (profiles in its middle and at its
// end), a cycle, a dart free under alpha0 with an alpha1 partner, two darts
// partnered under both, and an isolated dart. Without the profiles on darts
// free under alpha0 the chains are read from the 2-cells; with them, walked.
TEST(ProfileChains, UncutChainsAreTheComponentsTheWalksFind) {
    const std::vector<std::vector<std::uint64_t>> profile_darts = {{2, 5, 9, 12, 13, 14, 16, 99}, {2, 5, 9, 14, 99}};
    for (const std::vector<std::uint64_t>& darts : profile_darts) {
        GMap map;
        for (int k = 0; k < 17; ++k) (void)map.add_dart();
        auto link = [&](Dim i, std::uint64_t a, std::uint64_t b) { ASSERT_TRUE(map.link(i, Dart(a), Dart(b))); };
        for (std::uint64_t a : {0, 2, 4}) link(Dim::Zero, a, a + 1);
        link(Dim::One, 1, 2);
        link(Dim::One, 3, 4);
        for (std::uint64_t a : {6, 8, 10}) link(Dim::Zero, a, a + 1);
        link(Dim::One, 7, 8);
        link(Dim::One, 9, 10);
        link(Dim::One, 11, 6);
        link(Dim::One, 12, 13);
        link(Dim::Zero, 14, 15);
        link(Dim::One, 14, 15);
        ProfileStore profiles;
        for (std::uint64_t d : darts) profiles.insert({Dart(d), AttributeData{}});
        const Model model = Model::from_parts(std::move(map), {}, {}, std::move(profiles), {}, {}, {}, {}, 1);
        SCOPED_TRACE(std::to_string(darts.size()) + " profiles");
        expect_chains_as_walked(model);
    }
}

// Where edges are cut the chains turn over them as the boundary walks do: a
// cylinder's lateral loops step over its seam, an annulus's over the seam
// joining its rings, a polygon's hole over its cut, and the sphere's and the
// torus's loops round their seams. Each chain must be the one the walks find,
// with the cut tests read from the Embedding (no labelling built) and
// through a labelling.
TEST(ProfileChains, ChainsAcrossCutsAreTheComponentsTheWalksFind) {
    std::vector<Model> models;
    auto cylinder = cylinder_in_new_model(Frame::world(), 1, 2);
    ASSERT_TRUE(cylinder);
    models.push_back(std::move(cylinder->model));
    auto sphere = sphere_in_new_model(Frame::world(), 1);
    ASSERT_TRUE(sphere);
    models.push_back(std::move(sphere->model));
    auto torus = torus_in_new_model(Frame::world(), 2, 0.5);
    ASSERT_TRUE(torus);
    models.push_back(std::move(torus->model));
    {
        Model model;
        model.begin_transaction();
        ASSERT_TRUE(annulus_face(model, Frame::world(), 2, 1));
        ASSERT_TRUE(model.commit());
        models.push_back(std::move(model));
    }
    {
        Model model;
        model.begin_transaction();
        const Point outer[] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
        const std::vector<std::vector<Point>> holes = {{{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}},
                                                       {{3, 3, 0}, {3, 3.5, 0}, {3.5, 3.5, 0}}};
        ASSERT_TRUE(polygon_with_holes_face(model, Frame::world(), outer, holes));
        ASSERT_TRUE(model.commit());
        models.push_back(std::move(model));
    }
    for (std::size_t k = 0; k < models.size(); ++k) {
        SCOPED_TRACE(k);
        Model& model = models[k];
        ASSERT_FALSE(model.embedding().cells_of(Dim::One).empty());
        model.invalidate_caches();
        expect_chains_as_walked(model);
        EXPECT_FALSE(model.labelling_is_built());
        ASSERT_NE(model.try_labelling(), nullptr);
        expect_chains_as_walked(model);
    }
}

// A map under repair, whose alpha1 is not an involution on a chain that
// comes back round to a dart other than its start: the chain is left to the
// boundary walks, which end.
TEST(ProfileChains, AChainThatIsNoInvolutionIsLeftToTheWalks) {
    auto arrays = identity_arrays(6);
    // alpha0 pairs 0-1, 2-3 and 4-5; alpha1 takes 1 to 2, 3 to 4 and 5 back to 2.
    arrays[0] = {1, 0, 3, 2, 5, 4};
    arrays[1] = {0, 2, 1, 4, 3, 2};
    ProfileStore profiles;
    profiles.insert({Dart(0), AttributeData{}});
    const Model model = Model::from_parts(map_from(arrays), {}, {}, std::move(profiles), {}, {}, {}, {}, 1);
    expect_chains_as_walked(model);
}

// Records moved together end where erase_defined then add_defined, one after
// another, leave them: the batch merges each list once, and leaves to the
// one-by-one moves what it cannot merge (a record moved twice, two records
// of one kind and slot on a list).
TEST(DartIndex, RecordsMovedTogetherEndAsMovedOneByOne) {
    const auto profile = [](std::uint32_t slot, std::uint32_t version = 1) {
        return EntityKey(ProfileKey(slot, version));
    };
    const auto face = [](std::uint32_t slot) { return EntityKey(FaceKey(slot, 1)); };
    // Dart 3 holds the profiles of slots 1 to 12 (merged-away records on one
    // live dart); dart 5 holds profile 20 and face 2; dart 7 face 9.
    DartIndex start;
    for (std::uint32_t slot = 1; slot <= 12; ++slot) start.add_defined(Dart(3), profile(slot));
    start.add_defined(Dart(5), face(2));
    start.add_defined(Dart(5), profile(20));
    start.add_defined(Dart(7), face(9));

    using Move = DartIndex::DefinedMove;
    const auto all_of_dart_3 = [&](Dart to) {
        std::vector<Move> moves;
        // Not in slot order: the lists must come out in it all the same.
        for (std::uint32_t slot : {7, 1, 12, 3, 9, 2, 11, 5, 4, 10, 6, 8}) {
            moves.push_back({profile(slot), Dart(3), to});
        }
        return moves;
    };
    struct Case {
        const char* what;
        std::vector<Move> moves;
    };
    std::vector<Case> cases;
    cases.push_back({"every record of a dart onto a dart with others", all_of_dart_3(Dart(5))});
    cases.push_back({"every record of a dart onto a new dart", all_of_dart_3(Dart(9))});
    cases.push_back({"every record of a dart onto itself", all_of_dart_3(Dart(3))});
    {
        std::vector<Move> moves = all_of_dart_3(Dart(5));
        moves.erase(moves.begin() + 6, moves.end());
        moves.push_back({face(2), Dart(5), std::nullopt});
        moves.push_back({face(9), Dart(7), Dart(3)});
        moves.push_back({profile(30), Dart(7), Dart(5)});  // listed nowhere
        cases.push_back({"some stay, one goes, two darts trade records", std::move(moves)});
    }
    {
        std::vector<Move> moves = all_of_dart_3(Dart(5));
        moves.push_back({profile(7), Dart(5), Dart(7)});
        cases.push_back({"a record moved twice", std::move(moves)});
    }
    {
        std::vector<Move> moves = all_of_dart_3(Dart(5));
        moves.push_back({profile(7), Dart(3), Dart(9)});
        cases.push_back({"a record moved twice from one dart", std::move(moves)});
    }
    {
        std::vector<Move> moves = all_of_dart_3(Dart(9));
        moves.push_back({profile(20, 2), Dart(7), Dart(5)});
        cases.push_back({"a record arriving beside one of its slot", std::move(moves)});
    }
    {
        std::vector<Move> moves = all_of_dart_3(Dart(5));
        moves.push_back({profile(20, 2), Dart(7), Dart(5)});
        moves.push_back({profile(20), Dart(5), Dart(7)});
        cases.push_back({"two records of one slot passing each other", std::move(moves)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DartIndex one_by_one = start;
        for (const Move& move : c.moves) {
            one_by_one.erase_defined(move.from, move.key);
            if (move.to) one_by_one.add_defined(*move.to, move.key);
        }
        DartIndex together = start;
        together.move_defined(c.moves);
        for (std::uint64_t d = 0; d < 10; ++d) {
            SCOPED_TRACE(d);
            const auto expected = one_by_one.defined_at(Dart(d));
            const auto found = together.defined_at(Dart(d));
            EXPECT_TRUE(std::equal(found.begin(), found.end(), expected.begin(), expected.end()));
        }
        EXPECT_TRUE(together == one_by_one);
    }
}

}  // namespace
}  // namespace tolm

