// Removing vertices and edges: the degree-two test and the refusal codes, the
// plans for each merge, the records, loops, pcurves and events each removal
// leaves, and the refusals, which leave the model exactly as it was. Every
// removal is committed (or its refusal compared with a snapshot) and every
// committed model passes the shape check.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "builders/removal/removal_fixtures.h"
#include "tolm/builders/profiles/operations.h"
#include "tolm/builders/removal/removal.h"
#include "tolm/builders/revolve/revolve.h"
#include "tolm/model/views/face.h"
#include "tolm/topology/validation.h"

namespace tolm::testing {
namespace {

using E = CellRemovalError;
using M = RemovalMerge;
using O = RemovalOutcome;

void commit_and_check(Model& model) {
    must_commit(model);
    EXPECT_TRUE(model.topology().validate().has_value());
    check_shape(model);
}

// A refusal of remove_cell leaves map, stores, Embedding and events as they
// were.
void expect_refused_unchanged(Model& model, Dart dart, Dim dim, const CellRemovalError& expected) {
    const Model before = model.snapshot();
    const std::vector<ModelEvent> events = events_of(model);
    const auto removal = checked_removal(model, dart, dim);
    ASSERT_FALSE(removal.has_value());
    EXPECT_EQ(removal.error(), expected) << removal.error().to_string();
    expect_same_state(model, before);
    EXPECT_EQ(events_of(model), events);
}

TEST(RemovalRefusal, NamesAndTheRefusalOfEachPlannerError) {
    const std::pair<RemovalRefusal, std::string> names[] = {
        {RemovalRefusal::NotRemovable, "NotRemovable"},
        {RemovalRefusal::NotBetweenTwoCells, "NotBetweenTwoCells"},
        {RemovalRefusal::LoopWouldSplit, "LoopWouldSplit"},
        {RemovalRefusal::PeriodicSurface, "PeriodicSurface"},
        {RemovalRefusal::WouldUnboundFace, "WouldUnboundFace"},
        {RemovalRefusal::NotOuterLoop, "NotOuterLoop"},
        {RemovalRefusal::MissingGeometry, "MissingGeometry"},
        {RemovalRefusal::CurvesNotJoinable, "CurvesNotJoinable"},
        {RemovalRefusal::SurfacesNotJoinable, "SurfacesNotJoinable"},
        {RemovalRefusal::PcurveNotJoinable, "PcurveNotJoinable"},
        {RemovalRefusal::Unregistered, "Unregistered"},
    };
    for (std::size_t k = 0; k < std::size(names); ++k) {
        EXPECT_EQ(static_cast<std::size_t>(names[k].first), k);
        EXPECT_EQ(to_string(names[k].first), names[k].second);
        std::ostringstream out;
        out << names[k].first;
        EXPECT_EQ(out.str(), names[k].second);
    }
    const Dart d(12);
    const std::pair<CellRemovalError, RemovalRefusal> translated[] = {
        {E::UnsupportedDimension{Dim::Two}, RemovalRefusal::Unregistered},
        {E::NotRemovable{Dim::One, d}, RemovalRefusal::NotRemovable},
        {E::MissingAttribute{Dim::One, d}, RemovalRefusal::Unregistered},
        {E::MissingIncidentIdentity{Dim::One, d}, RemovalRefusal::Unregistered},
        {E::SameCellOnBothSides{Dim::One, d}, RemovalRefusal::Unregistered},
        {E::BoundaryWouldSplit{d, 2}, RemovalRefusal::LoopWouldSplit},
        {E::LoneWrappingLoop{d}, RemovalRefusal::PeriodicSurface},
        {E::FaceWouldBeUnbounded{d}, RemovalRefusal::WouldUnboundFace},
        {E::MapWouldBeEmpty{Dim::One, d}, RemovalRefusal::Unregistered},
        {E::Edit{EditError::SameDart{d}}, RemovalRefusal::Unregistered},
    };
    for (const auto& [error, refusal] : translated) EXPECT_EQ(refusal_for(error), refusal) << error.to_string();
}

TEST(CellRemovalError, Texts) {
    const Dart d(12);
    const std::pair<CellRemovalError, std::string> cases[] = {
        {E::UnsupportedDimension{Dim::Two}, "cell removal is implemented for dimensions 0 and 1, not Two"},
        {E::NotRemovable{Dim::One, d}, "the One-cell at dart Dart(12) is not removable"},
        {E::MissingAttribute{Dim::Zero, d}, "the Zero-cell at dart Dart(12) has no registered attribute"},
        {E::MissingIncidentIdentity{Dim::One, d},
         "a cell incident to the One-cell at dart Dart(12) has no registered identity"},
        {E::SameCellOnBothSides{Dim::Zero, d}, "the Zero-cell at dart Dart(12) has the same cell on both sides"},
        {E::BoundaryWouldSplit{d, 2}, "removing the edge at dart Dart(12) would split its boundary into 2 loops"},
        {E::LoneWrappingLoop{d}, "removing the edge at dart Dart(12) would leave a lone wrapping loop"},
        {E::FaceWouldBeUnbounded{d}, "removing the edge at dart Dart(12) would unbound its face"},
        {E::MapWouldBeEmpty{Dim::One, d}, "removing the One-cell at dart Dart(12) would empty the map"},
        {E::Edit{EditError::SameDart{d}}, EditError(EditError::SameDart{d}).to_string()},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.to_string(), text);
}

TEST(CellIsRemovable, DegreeTwoCellsPass) {
    const RegisteredPolyhedron square = registered_square();
    const RegisteredPolyhedron block = registered_block();
    const GMap isolated = map_from(identity_arrays(1));
    const struct {
        const char* name;
        const GMap& map;
        Dart dart;
        Dim dim;
        bool removable;
    } cases[] = {
        {"a square's corner on the free boundary", square.model.topology(), Dart(0), Dim::Zero, true},
        {"a square's side", square.model.topology(), Dart(0), Dim::One, true},
        {"an edge between two faces of a block", block.model.topology(), block.faces[0][0].start, Dim::One, true},
        {"a block's corner", block.model.topology(), block.faces[0][0].start, Dim::Zero, false},
        {"an isolated dart as a vertex", isolated, Dart(0), Dim::Zero, true},
        {"an isolated dart as an edge", isolated, Dart(0), Dim::One, true},
    };
    for (const auto& c : cases) EXPECT_EQ(cell_is_removable(c.map, c.dart, c.dim), c.removable) << c.name;
}

// A unit square whose bottom side is cut at (0.5, 0) into two edges.
RegisteredPolyhedron square_with_cut_side() {
    return register_polyhedron({{0, 4, 1, 2, 3}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0, 0}}, false);
}

TEST(RemoveCell, VertexBetweenTwoEdgesJoinsThem) {
    RegisteredPolyhedron square = square_with_cut_side();
    Model& model = square.model;
    const Dart middle = square.faces[0][1].start;  // the side from the cut point to vertex 1
    const EdgeKey left = square.edges.at({0, 4}), right = square.edges.at({1, 4});

    const auto plan = plan_cell_removal(model, middle, Dim::Zero);
    ASSERT_TRUE(plan.has_value()) << plan.error().to_string();
    EXPECT_EQ(plan->merge, RemovalMerge(M::JoinEdges{left, right}));
    // The far ends of the two edges are linked under alpha0.
    const Side first = square.faces[0][0], second = square.faces[0][1];
    EXPECT_EQ(plan->relinks, (std::vector<std::pair<Dart, Dart>>{{first.start, second.end}}));

    model.begin_transaction();
    const std::size_t darts_before = model.topology().dart_count();
    auto removal = checked_removal(model, middle, Dim::Zero);
    ASSERT_TRUE(removal.has_value()) << removal.error().to_string();
    EXPECT_EQ(removal->darts, (std::vector<Dart>{first.end, second.start}));
    EXPECT_EQ(removal->outcome, RemovalOutcome(O::EdgesJoined{left, right}));
    for (std::uint64_t d = 0; d < darts_before; ++d) {
        const bool deleted = Dart(d) == first.end || Dart(d) == second.start;
        EXPECT_EQ(removal->renumbering.find(Dart(d)).has_value(), !deleted) << d;
    }
    EXPECT_EQ(events_of(model), (std::vector<ModelEvent>{removed_event(EntityKey(square.vertices.at(4))),
                                                          replaced(EntityKey(left), EntityKey(right))}));
    commit_and_check(model);
    EXPECT_EQ(model.edges().size(), 4u);
    EXPECT_FALSE(model.edges().contains(right));
    expect_valid_model(model, kSquareCells);
}

TEST(RemoveCell, EdgeBetweenTwoSquaresJoinsTheFaces) {
    RegisteredPolyhedron sheet = registered_grid_sheet(1, 2);
    Model& model = sheet.model;
    const EdgeKey shared = sheet.edges.at({1, 4});
    const Dart dart = model.edges().get(shared)->dart;
    const auto plan = plan_cell_removal(model, dart, Dim::One);
    ASSERT_TRUE(plan.has_value()) << plan.error().to_string();
    const FaceKey a = sheet.face_keys[0], b = sheet.face_keys[1];
    EXPECT_EQ(plan->merge, RemovalMerge(M::JoinFaces{{}, a, b, sheet.profiles[0], sheet.profiles[1]}));
    EXPECT_TRUE(plan->crossed_vertices.empty());

    model.begin_transaction();
    auto removal = checked_removal(model, dart, Dim::One);
    ASSERT_TRUE(removal.has_value()) << removal.error().to_string();
    EXPECT_EQ(removal->darts.size(), 4u);
    EXPECT_EQ(removal->outcome,
              RemovalOutcome(O::FacesJoined{a, b, sheet.profiles[0], sheet.profiles[1], false}));
    EXPECT_EQ(events_of(model),
              (std::vector<ModelEvent>{removed_event(EntityKey(shared)),
                                       replaced(EntityKey(sheet.profiles[0]), EntityKey(sheet.profiles[1])),
                                       replaced(EntityKey(a), EntityKey(b))}));
    commit_and_check(model);
    EXPECT_EQ(model.faces().size(), 1u);
    expect_valid_model(model, {6, 6, 1, 1});
}

TEST(RemoveCell, HoleFillingDiscJoinsThePlateWhateverTheKeys) {
    for (bool disc_first : {false, true}) {
        PlateAndDisc p = plate_and_disc(1, disc_first);
        Model& model = p.model;
        const Dart dart = p.hole[0].start;
        const auto plan = plan_cell_removal(model, dart, Dim::One);
        ASSERT_TRUE(plan.has_value()) << plan.error().to_string();
        // The cut from the plate to the hole folds back onto itself and goes too.
        EXPECT_EQ(plan->darts.size(), 8u);
        EXPECT_TRUE(plan->removed_darts.contains(p.cut));
        EXPECT_EQ(plan->merge, RemovalMerge(M::FillHole{{}, {}, p.plate, p.disc_face, p.plate_hole, p.disc_loop,
                                                        p.outer[0].start, {}}))
            << disc_first;

        model.begin_transaction();
        auto removal = checked_removal(model, dart, Dim::One);
        ASSERT_TRUE(removal.has_value()) << removal.error().to_string();
        EXPECT_EQ(removal->outcome,
                  RemovalOutcome(O::FacesJoined{p.plate, p.disc_face, p.plate_hole, p.disc_loop, false}));
        // The edge, its vertex, both loop profiles in slot order, then the faces.
        const EntityKey hole(p.plate_hole), disc_loop(p.disc_loop);
        EXPECT_EQ(events_of(model),
                  (std::vector<ModelEvent>{removed_event(EntityKey(p.hole_edges[0])),
                                           removed_event(EntityKey(p.hole_vertices[0])),
                                           removed_event(disc_first ? disc_loop : hole),
                                           removed_event(disc_first ? hole : disc_loop),
                                           replaced(EntityKey(p.plate), EntityKey(p.disc_face))}));
        const FaceAttr& disc = *model.faces().get(p.disc_face);
        EXPECT_EQ(disc.boundary.loops()->size(), 1u);
        EXPECT_EQ(disc.outer_seed(), removal->renumbering.at(p.outer[0].start));
        EXPECT_TRUE(disc.pcurves.empty());
        // Before the commit the disc's record, seeded on the plate's outer
        // loop, must not take that loop from the plate: a disc of the smaller
        // key did, and the plate's walk (a healing pass walks faces between
        // removals) found no region of its own.
        const std::vector<BoundaryCycle> loops = Face{&model, p.plate, false}.loops();
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_EQ(loops[0].darts.size(), 4u);
        commit_and_check(model);
        const FaceAttr& plate = *model.faces().get(p.plate);
        ASSERT_NE(plate.boundary.loops(), nullptr);
        EXPECT_EQ(plate.boundary.loops()->size(), 1u);
        EXPECT_EQ(plate.pcurves.size(), 4u);
        EXPECT_FALSE(model.faces().contains(p.disc_face));
        expect_valid_model(model, {4, 4, 1, 1});
    }
}

// A unit square with a slit from corner 0 to its centre: one loop that runs
// along the slit both ways.
RegisteredPolyhedron square_with_slit() {
    return register_polyhedron({{0, 1, 2, 3, 0, 4}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 0}}, false);
}

// A unit square whose one loop also runs round a square hole, out along a
// bridge from corner 0 and back.
RegisteredPolyhedron square_with_bridge() {
    return register_polyhedron({{0, 1, 2, 3, 0, 4, 7, 6, 5, 4}},
                               {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.25, 0.25, 0}, {0.75, 0.25, 0},
                                {0.75, 0.75, 0}, {0.25, 0.75, 0}},
                               false);
}

TEST(PlanCellRemoval, EdgesWithOneFaceOnBothSides) {
    const Slit plane = slit_face(Surface(), {0, 0, 0}, {1, 0, 0}, line_between({0, 0, 0}, {1, 0, 0}));
    const Slit sphere = sphere_meridian();
    const Slit torus = slit_face(Torus{Frame::world(), 3.0, 1.0}, {4, 0, 0}, {2, 0, 0},
                                 Circle{Frame::new_({3, 0, 0}, {1, 0, 0}, {0, 0, 1}), 1.0});
    const SeamedBand band = cylinder_band();
    const SeamedCap sphere_cap = cap_face(true, false), sphere_cap_down = cap_face(true, true);
    const SeamedCap cylinder_cap = cap_face(false, false);
    // The wrap test allows 1e-9 off the period.
    const SeamedCap near_period = cap_face(true, false, 0.5e-9), off_period = cap_face(true, false, 2e-9);
    const RegisteredPolyhedron slit = square_with_slit(), bridge = square_with_bridge();

    const auto merge_of = [](const Model& model, Dart dart) { return plan_cell_removal(model, dart, Dim::One); };
    const auto seam_of = [](const auto& f) { return f.model.edges().get(f.seam)->dart; };

    const struct {
        const char* name;
        RemovalResult<RemovalPlan> plan;
        std::optional<std::uint8_t> tag;  // the merge, or nothing for a refusal
        std::optional<CellRemovalError> error;
    } cases[] = {
        {"a slit that bounds a plane face alone", merge_of(plane.model, Dart(0)), {}, E::FaceWouldBeUnbounded{Dart(0)}},
        {"a meridian from pole to pole", merge_of(sphere.model, Dart(0)), 5, {}},
        {"a slit across a torus", merge_of(torus.model, Dart(0)), 5, {}},
        {"a band's seam", merge_of(band.model, seam_of(band)), 7, {}},
        {"a cap's seam, circle ascending", merge_of(sphere_cap.model, seam_of(sphere_cap)), 6, {}},
        {"a cap's seam, circle descending", merge_of(sphere_cap_down.model, seam_of(sphere_cap_down)), 6, {}},
        {"no pole above the circle", merge_of(cylinder_cap.model, seam_of(cylinder_cap)), {},
         E::LoneWrappingLoop{seam_of(cylinder_cap)}},
        {"half the tolerance off the period", merge_of(near_period.model, seam_of(near_period)), 6, {}},
        {"twice the tolerance off the period", merge_of(off_period.model, seam_of(off_period)), 3, {}},
        {"a slit into a square", merge_of(slit.model, slit.model.edges().get(slit.edges.at({0, 4}))->dart), 3, {}},
        {"a bridge to a hole", merge_of(bridge.model, bridge.model.edges().get(bridge.edges.at({0, 4}))->dart), {},
         E::BoundaryWouldSplit{bridge.model.edges().get(bridge.edges.at({0, 4}))->dart, 2}},
    };
    for (const auto& c : cases) {
        if (c.tag) {
            ASSERT_TRUE(c.plan.has_value()) << c.name << ": " << c.plan.error().to_string();
            EXPECT_EQ(c.plan->merge.tag(), *c.tag) << c.name;
        } else {
            ASSERT_FALSE(c.plan.has_value()) << c.name;
            EXPECT_EQ(c.plan.error(), *c.error) << c.name << ": " << c.plan.error().to_string();
        }
    }
    // The side of the pole the seam runs to: both caps hold the upper pole,
    // the descending circle bounding a face turned against its sphere.
    EXPECT_TRUE(cases[4].plan->merge.get_if<M::CapLoop>()->ascending);
    EXPECT_TRUE(cases[5].plan->merge.get_if<M::CapLoop>()->ascending);
    EXPECT_EQ(cases[9].plan->merge.get_if<M::MergeLoops>()->absorbed_loop, std::nullopt);
}

TEST(RemoveCell, SeamOfABandWrapsTwoLoops) {
    SeamedBand band = cylinder_band();
    Model& model = band.model;
    const Dart seam = model.edges().get(band.seam)->dart;
    const auto plan = plan_cell_removal(model, seam, Dim::One);
    ASSERT_TRUE(plan.has_value());
    // The component with the smallest remaining dart (the bottom circle) comes
    // first.
    EXPECT_EQ(plan->merge, RemovalMerge(M::WrapLoops{{}, band.face, band.profile, band.bottom.start, band.top.start, 0}));

    model.begin_transaction();
    const std::size_t darts = model.topology().dart_count();
    auto removal = checked_removal(model, seam, Dim::One);
    ASSERT_TRUE(removal.has_value()) << removal.error().to_string();
    const auto* wrapped = removal->outcome.get_if<O::LoopsWrapped>();
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->face, band.face);
    EXPECT_EQ(wrapped->loop, band.profile);
    // The seam's four darts go, the cut's four come.
    EXPECT_EQ(model.live_dart_count(), darts);
    EXPECT_EQ(events_of(model), (std::vector<ModelEvent>{
                                    removed_event(EntityKey(band.seam)),
                                    ModelEvent::Created{Lineage::from(EntityKey(band.profile)), EntityKey(wrapped->new_loop)},
                                }));
    const FaceAttr& face = *model.faces().get(band.face);
    const auto at = [&](Dart d) { return removal->renumbering.at(d); };
    EXPECT_EQ(*face.boundary.loops(),
              (std::vector<LoopDefinition>{LoopDefinition::wrapping(at(band.bottom.start), ParameterAxis::U),
                                           LoopDefinition::wrapping(at(band.top.start), ParameterAxis::U)}));
    // No pcurve is left on a deleted dart.
    EXPECT_EQ(face.pcurves.size(), 2u);
    commit_and_check(model);
    expect_valid_model(model, {2, 3, 1, 1});
}

TEST(RemoveCell, MeridianClosesTheSphereAndStaysAsItsCut) {
    Slit sphere = sphere_meridian();
    Model& model = sphere.model;
    model.begin_transaction();
    auto removal = checked_removal(model, Dart(0), Dim::One);
    ASSERT_TRUE(removal.has_value()) << removal.error().to_string();
    EXPECT_TRUE(removal->darts.empty());
    EXPECT_TRUE(removal->renumbering.is_identity());
    EXPECT_EQ(removal->outcome, RemovalOutcome(O::FaceClosed{sphere.face, sphere.profile}));
    EXPECT_EQ(events_of(model), (std::vector<ModelEvent>{removed_event(EntityKey(sphere.edge)),
                                                          removed_event(EntityKey(sphere.p)),
                                                          removed_event(EntityKey(sphere.q)),
                                                          removed_event(EntityKey(sphere.profile))}));
    const FaceAttr& face = *model.faces().get(sphere.face);
    ASSERT_NE(face.boundary.closed_dart(), nullptr);
    EXPECT_TRUE(model.edge_is_cut(Dart(0)));
    commit_and_check(model);
    expect_valid_model(model, kSphereCells);
}

TEST(RemoveCell, CapSeamLeavesOneCappingLoop) {
    for (bool descending : {false, true}) {
        SeamedCap cap = cap_face(true, descending);
        Model& model = cap.model;
        const Dart seam = model.edges().get(cap.seam)->dart;
        model.begin_transaction();
        auto removal = checked_removal(model, seam, Dim::One);
        ASSERT_TRUE(removal.has_value()) << removal.error().to_string();
        EXPECT_EQ(removal->outcome, RemovalOutcome(O::LoopCapped{cap.face, cap.profile}));
        const Dart seed = removal->renumbering.at(cap.circle.start);
        EXPECT_EQ(*model.faces().get(cap.face)->boundary.loops(),
                  (std::vector<LoopDefinition>{LoopDefinition::capping(seed, ParameterAxis::U, ParameterSide::High)}));
        EXPECT_EQ(model.profiles().get(cap.profile)->dart, seed);
        commit_and_check(model);
        expect_valid_model(model, {1, 1, 1, 1});
    }
}

TEST(RemoveCell, SlitMergesIntoTheLoopAroundIt) {
    RegisteredPolyhedron square = square_with_slit();
    Model& model = square.model;
    const EdgeKey slit = square.edges.at({0, 4});
    model.begin_transaction();
    auto removal = checked_removal(model, model.edges().get(slit)->dart, Dim::One);
    ASSERT_TRUE(removal.has_value()) << removal.error().to_string();
    EXPECT_EQ(removal->outcome, RemovalOutcome(O::LoopsMerged{square.face_keys[0], square.profiles[0], std::nullopt}));
    EXPECT_EQ(events_of(model), (std::vector<ModelEvent>{removed_event(EntityKey(slit)),
                                                          removed_event(EntityKey(square.vertices.at(4)))}));
    commit_and_check(model);
    expect_valid_model(model, kSquareCells);
}

// A second live profile on the loop the slit leaves (added in the same edit,
// on the square's far side): the merge of the loop keeps the record the chain
// is registered to, the one made in the edit, and merges the other into it.
// With the dart index built, the records on the loop are found from the
// index rather than by a walk of the loop.
TEST(RemoveCell, SlitMergesASecondProfileOnItsLoop) {
    RegisteredPolyhedron square = square_with_slit();
    Model& model = square.model;
    const EdgeKey slit = square.edges.at({0, 4});
    model.begin_transaction();
    const ProfileKey second = model.add_profile(model.edges().get(square.edges.at({2, 3}))->dart, Lineage::fresh());
    (void)model.dart_index();
    auto removal = checked_removal(model, model.edges().get(slit)->dart, Dim::One);
    ASSERT_TRUE(removal.has_value()) << removal.error().to_string();
    EXPECT_EQ(removal->outcome, RemovalOutcome(O::LoopsMerged{square.face_keys[0], second, std::nullopt}));
    const std::vector<ModelEvent> events = events_of(model);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), ModelEvent(ModelEvent::Replaced{EntityKey(second), EntityKey(square.profiles[0])}));
    EXPECT_TRUE(model.dart_index_is_built());
    commit_and_check(model);
    expect_valid_model(model, kSquareCells);
}

// A removal that merges loops of one face keeps a built dart index, patched
// to what a build of the edited model gives (checked_removal compares them).
TEST(RemoveCell, LoopMergesKeepTheDartIndex) {
    const RegisteredPolyhedron slit = square_with_slit();
    // Two squares side by side, a slit in the second from its corner 5: once
    // their shared side goes, the slit lies on one loop that two profile
    // records (one merged into the other) stand on.
    const RegisteredPolyhedron joined_slit = register_polyhedron(
        {{0, 1, 2, 3}, {1, 4, 5, 6, 5, 2}},
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {1.5, 0.5, 0}}, false);
    // A slit from corner 0 of a square with two cuts in its bottom side.
    const RegisteredPolyhedron cut_and_slit = register_polyhedron(
        {{0, 4, 5, 1, 2, 3, 0, 6}},
        {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}, {1, 0, 0}, {2, 0, 0}, {1.5, 1.5, 0}}, false);
    const struct {
        const char* name;
        const RegisteredPolyhedron& square;
        std::pair<int, int> edge;
        bool far_side;  // through the dart at the slit's free end
        // A side removed first in the same edit, joining two faces.
        std::optional<std::pair<int, int>> joined_first = std::nullopt;
    } cases[] = {
        {"a slit from a corner", slit, {0, 4}, false},
        {"the slit through its free end", slit, {0, 4}, true},
        {"a slit beside cut vertices", cut_and_slit, {0, 6}, false},
        {"a slit on a loop two faces joined into", joined_slit, {5, 6}, false, std::pair{1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = c.square.model.snapshot();
        if (c.joined_first) {
            model.begin_transaction();
            (void)model.dart_index();
            const Dart side = model.edges().get(c.square.edges.at(*c.joined_first))->dart;
            auto joined = checked_removal(model, side, Dim::One);
            ASSERT_TRUE(joined.has_value()) << joined.error().to_string();
            ASSERT_TRUE(joined->outcome.is<O::FacesJoined>());
        }
        Dart dart = model.edges().get(c.square.edges.at(c.edge))->dart;
        if (c.far_side) dart = model.topology().alpha(Dim::Zero, dart);
        const auto plan = plan_cell_removal(model, dart, Dim::One);
        ASSERT_TRUE(plan.has_value()) << plan.error().to_string();
        EXPECT_TRUE(plan->merge.is<M::MergeLoops>());
        (void)model.dart_index();
        if (!c.joined_first) model.begin_transaction();
        auto removal = checked_removal(model, dart, Dim::One);
        ASSERT_TRUE(removal.has_value()) << removal.error().to_string();
        EXPECT_TRUE(model.dart_index_is_built());
        commit_and_check(model);
        check_shape(model);
    }
}

// Faces joined one after another into a long loop, then slits taken off it,
// all in one edit: each removal on the loop meets the records of every face
// merged into it so far. With the dart index kept from one removal to the
// next (which remembers the records it found merged away) the edit records
// the same events and outcomes as with the index dropped before each.
TEST(RemoveCell, RemovalsOnAGrowingLoopMatchThoseWithoutTheIndex) {
    constexpr int kCols = 6;
    constexpr int kStride = kCols + 1;
    // A 2 x 6 sheet: the two rows' inner sides, then the middle line from the
    // left, whose first edge joins the two rows and the rest are slits.
    std::vector<std::pair<int, int>> order;
    for (int c = 1; c < kCols; ++c) order.emplace_back(kStride + c, 2 * kStride + c);
    for (int c = 1; c < kCols; ++c) order.emplace_back(c, kStride + c);
    for (int c = 0; c < kCols; ++c) order.emplace_back(kStride + c, kStride + c + 1);
    struct Run {
        std::vector<RemovalOutcome> outcomes;
        std::vector<ModelEvent> events;
    };
    const auto run = [&](bool keep_index) {
        RegisteredPolyhedron grid = registered_grid_sheet(2, kCols);
        Model& model = grid.model;
        model.begin_transaction();
        Run result;
        for (const auto& edge : order) {
            if (keep_index) {
                (void)model.dart_index();
            } else {
                model.invalidate_caches();
            }
            auto removal = checked_removal(model, model.edges().get(grid.edges.at(edge))->dart, Dim::One);
            if (!removal) {
                ADD_FAILURE() << removal.error().to_string();
                return result;
            }
            result.outcomes.push_back(removal->outcome);
        }
        result.events = events_of(model);
        commit_and_check(model);
        expect_valid_model(model, {16, 16, 1, 1});
        return result;
    };
    const Run kept = run(true);
    const Run fresh = run(false);
    ASSERT_EQ(kept.outcomes.size(), order.size());
    EXPECT_EQ(std::count_if(kept.outcomes.begin(), kept.outcomes.end(),
                            [](const RemovalOutcome& o) { return o.is<O::LoopsMerged>(); }),
              kCols - 1);
    EXPECT_EQ(kept.outcomes, fresh.outcomes);
    EXPECT_EQ(kept.events, fresh.events);
}

// Without a commit between the two removals, the disc's merged-away records
// still stand; their darts on the removed arc must not move onto the cut that
// joins the hole to the plate's outer loop.
TEST(RemoveCell, TwoArcHoleJoinsThePlateThenTheLastArcDrops) {
    for (auto [disc_first, commit_between] : {std::pair{false, true}, {true, true}, {false, false}, {true, false}}) {
        SCOPED_TRACE(std::string(disc_first ? "disc first" : "plate first") + (commit_between ? ", committed" : ""));
        PlateAndDisc p = plate_and_disc(2, disc_first);
        Model& model = p.model;
        const auto plan = plan_cell_removal(model, p.hole[0].start, Dim::One);
        ASSERT_TRUE(plan.has_value()) << plan.error().to_string();
        // The disc's outer loop runs through the edge: the plate survives.
        EXPECT_EQ(plan->merge, RemovalMerge(M::JoinFaces{{}, p.plate, p.disc_face, p.plate_hole, p.disc_loop}));

        model.begin_transaction();
        auto joined = checked_removal(model, p.hole[0].start, Dim::One);
        ASSERT_TRUE(joined.has_value()) << joined.error().to_string();
        EXPECT_EQ(joined->outcome, RemovalOutcome(O::FacesJoined{p.plate, p.disc_face, p.plate_hole, p.disc_loop, false}));
        for (const auto& [key, profile] : model.profiles()) EXPECT_FALSE(model.edge_is_cut(profile.dart)) << key.describe();
        if (commit_between) {
            commit_and_check(model);
            model.begin_transaction();
        }

        // The other arc now has the plate on both sides and makes its inner
        // loop alone.
        const Dart last = model.edges().get(p.hole_edges[1])->dart;
        auto dropped = checked_removal(model, last, Dim::One);
        ASSERT_TRUE(dropped.has_value()) << dropped.error().to_string();
        // Uncommitted, the disc's loop record still lies on the arc too and
        // comes first in slot order when the disc was registered first.
        const ProfileKey first_removed = !commit_between && disc_first ? p.disc_loop : p.plate_hole;
        EXPECT_EQ(dropped->outcome, RemovalOutcome(O::LoopDropped{p.plate, first_removed}));
        const FaceAttr& plate = *model.faces().get(p.plate);
        EXPECT_EQ(plate.boundary.loops()->size(), 1u);
        EXPECT_EQ(plate.boundary.loops()->front().role, LoopDefinition::Role::Outer);
        commit_and_check(model);
        expect_valid_model(model, kSquareCells);
    }
}

// Two discs glued along one closed circle edge, nothing else in the map.
struct GluedDiscs {
    Model model;
    Side up, down;
};

GluedDiscs glued_discs() {
    HandBuilt b;
    GluedDiscs r;
    r.up = b.side(), r.down = b.side();
    b.turn(r.up.end, r.up.start);
    b.turn(r.down.end, r.down.start);
    b.sew(r.up, r.down);
    b.vertex(r.up.start, {1, 0, 0});
    b.edge(r.up.start, Circle{Frame::world(), 1.0});
    b.profile(r.up.start);
    b.face(FaceAttr::new_(Surface(), r.up.start, {}, {}));
    b.profile(r.down.start);
    b.face(FaceAttr::new_(Plane{Frame::new_({0, 0, 0}, {1, 0, 0}, {0, -1, 0})}, r.down.start, {}, {}));
    r.model = b.done();
    return r;
}

TEST(RemoveCell, RefusalsLeaveTheModelAsItWas) {
    RegisteredPolyhedron block = registered_block();
    GluedDiscs discs = glued_discs();
    RegisteredPolyhedron cut_side = square_with_cut_side(), sheet = registered_grid_sheet(1, 2),
                         unregistered = registered_grid_sheet(1, 2);
    const Dart corner = block.faces[0][0].start;
    const Dart middle = cut_side.faces[0][1].start;
    const Dart shared = sheet.model.edges().get(sheet.edges.at({1, 4}))->dart;
    for (Model* m : {&block.model, &discs.model, &cut_side.model, &sheet.model, &unregistered.model}) {
        m->begin_transaction();
    }
    // Registrations taken away inside the open edit.
    cut_side.model.remove_vertex(cut_side.vertices.at(4));
    sheet.model.remove_edge(sheet.edges.at({1, 4}));
    unregistered.model.remove_face(unregistered.face_keys[1]);

    const struct {
        const char* name;
        Model& model;
        Dart dart;
        Dim dim;
        CellRemovalError error;
    } cases[] = {
        {"a block's corner", block.model, corner, Dim::Zero, E::NotRemovable{Dim::Zero, corner}},
        {"a face is no dimension to remove", block.model, corner, Dim::Two, E::UnsupportedDimension{Dim::Two}},
        {"the one vertex of a closed edge", discs.model, discs.up.start, Dim::Zero,
         E::SameCellOnBothSides{Dim::Zero, discs.up.start}},
        {"an edge whose darts are the whole map", discs.model, discs.up.start, Dim::One,
         E::MapWouldBeEmpty{Dim::One, discs.up.start}},
        {"a vertex without its record", cut_side.model, middle, Dim::Zero, E::MissingAttribute{Dim::Zero, middle}},
        {"an edge without its record", sheet.model, shared, Dim::One, E::MissingAttribute{Dim::One, shared}},
        {"an edge next to an unregistered face", unregistered.model, shared, Dim::One,
         E::MissingIncidentIdentity{Dim::One, shared}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused_unchanged(c.model, c.dart, c.dim, c.error);
    }
}

TEST(RemoveCell, WithoutATransactionStopsAtTheFirstEvent) {
    RegisteredPolyhedron square = square_with_cut_side();
    EXPECT_EQ(fault_text([&] { (void)remove_cell(square.model, square.faces[0][1].start, Dim::Zero); }),
              "model events require an active transaction");
}

// Two bands of one cylinder sewn along the circle between them (a full turn
// of a profile of two collinear edges): each face is bounded by Wrapping
// loops alone, so the circle has no outer loop on either side to plan with.
TEST(RemoveCell, CircleBetweenTwoWrappedBandsIsNotRemovable) {
    Model model;
    model.begin_transaction();
    const std::vector<Point> points{{1, 0, 0}, {1, 0, 1}, {1, 0, 2}};
    const auto profile = polyline_profile(model, points);
    ASSERT_TRUE(profile.has_value());
    must_commit(model);
    const auto sheet = revolve_profile_in_model(model, *profile, Axis{{0, 0, 0}, {0, 0, 1}}, 2 * kPi);
    ASSERT_TRUE(sheet.has_value()) << sheet.error().to_string();
    std::optional<Dart> circle;
    for (const auto& [key, edge] : model.edges()) {
        if (model.faces_around_edge(edge.dart).size() == 2) circle = edge.dart;
    }
    ASSERT_TRUE(circle.has_value());
    for (const auto& [key, face] : model.faces()) {
        for (const LoopDefinition& loop : *face.boundary.loops()) EXPECT_EQ(loop.role, LoopDefinition::Role::Wrapping);
    }
    const auto plan = plan_cell_removal(model, *circle, Dim::One);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), CellRemovalError(E::NotRemovable{Dim::One, *circle}));
    model.begin_transaction();
    expect_refused_unchanged(model, *circle, Dim::One, E::NotRemovable{Dim::One, *circle});
}

// A unit square with a square hole joined to it by an edge from corner 0 to
// a vertex inside and a cut on from there to the hole's corner 4.
struct HalfCutBridge {
    RegisteredPolyhedron square;
    EdgeKey bridge = EdgeKey::null();
};

HalfCutBridge half_cut_bridge() {
    HalfCutBridge r{register_polyhedron({{0, 1, 2, 3, 0, 8, 4, 7, 6, 5, 4, 8}},
                                        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.25, 0.25, 0}, {0.75, 0.25, 0},
                                         {0.75, 0.75, 0}, {0.25, 0.75, 0}, {0.125, 0.125, 0}},
                                        false)};
    Model& model = r.square.model;
    r.bridge = r.square.edges.at({0, 8});
    model.begin_transaction();
    const EdgeKey cut = r.square.edges.at({4, 8});
    const Dart cut_dart = model.edges().get(cut)->dart;
    model.remove_edge(cut);
    model.embedding_mut().insert(Dim::One, cut_dart, CellOwner(r.square.face_keys[0]));
    // The hole is a loop of its own once the cut is stepped over.
    const Dart hole = r.square.faces[0][6].start;  // the side from 4 to 7
    model.add_profile(hole, Lineage::fresh());
    model.faces_mut().get(r.square.face_keys[0])->add_inner_loops({hole});
    must_commit(model);
    return r;
}

TEST(RemoveCell, EdgeBeforeACutCrossesItsRelinks) {
    HalfCutBridge h = half_cut_bridge();
    Model& model = h.square.model;
    const Dart dart = model.edges().get(h.bridge)->dart;
    const auto plan = plan_cell_removal(model, dart, Dim::One);
    ASSERT_TRUE(plan.has_value()) << plan.error().to_string();
    // Only the inner end of the edge turns onto the cut: the relinks there are
    // crossed rather than folded, and the vertex inside goes.
    EXPECT_EQ(plan->darts.size(), 4u);
    EXPECT_EQ(plan->crossed_vertices, (std::vector<VertexKey>{h.square.vertices.at(8)}));
    EXPECT_EQ(plan->merge.tag(), 3);

    model.begin_transaction();
    auto removal = checked_removal(model, dart, Dim::One);
    ASSERT_TRUE(removal.has_value()) << removal.error().to_string();
    EXPECT_FALSE(model.vertices().contains(h.square.vertices.at(8)));
    commit_and_check(model);
}

// The same removals at three sizes: they are topological, and the committed
// shapes pass the shape check at every scale.
TEST(RemoveCell, JoinsAtEveryScale) {
    for (double k : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(k);
        RegisteredPolyhedron cut = register_polyhedron(
            {{0, 4, 1, 2, 3}}, {{0, 0, 0}, {k, 0, 0}, {k, k, 0}, {0, k, 0}, {0.5 * k, 0, 0}}, false);
        cut.model.begin_transaction();
        ASSERT_TRUE(checked_removal(cut.model, cut.faces[0][1].start, Dim::Zero).has_value());
        commit_and_check(cut.model);
        expect_valid_model(cut.model, kSquareCells);

        std::vector<Point> points;
        for (int r = 0; r <= 1; ++r) {
            for (int c = 0; c <= 2; ++c) points.push_back({c * k, r * k, 0.0});
        }
        RegisteredPolyhedron two = register_polyhedron({{0, 1, 4, 3}, {1, 2, 5, 4}}, points, false);
        two.model.begin_transaction();
        ASSERT_TRUE(checked_removal(two.model, two.model.edges().get(two.edges.at({1, 4}))->dart, Dim::One).has_value());
        commit_and_check(two.model);
        expect_valid_model(two.model, {6, 6, 1, 1});
    }
}

// The removed face seeded against the survivor's direction: its loops are
// turned before they join the survivor, and the outcome says so.
TEST(RemoveCell, FacesSeededOppositeWaysJoinFlipped) {
    RegisteredPolyhedron sheet = registered_grid_sheet(1, 2);
    Model& model = sheet.model;
    model.begin_transaction();
    const FaceKey b = sheet.face_keys[1];
    const Dart turned = model.topology().alpha(Dim::Zero, model.faces().get(b)->outer_seed());
    model.faces_mut().get(b)->set_outer_seed(turned);
    must_commit(model);

    model.begin_transaction();
    auto removal = checked_removal(model, model.edges().get(sheet.edges.at({1, 4}))->dart, Dim::One);
    ASSERT_TRUE(removal.has_value()) << removal.error().to_string();
    EXPECT_EQ(removal->outcome,
              RemovalOutcome(O::FacesJoined{sheet.face_keys[0], b, sheet.profiles[0], sheet.profiles[1], true}));
    commit_and_check(model);
}

}  // namespace
}  // namespace tolm::testing
