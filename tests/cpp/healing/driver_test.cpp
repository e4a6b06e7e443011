// The healing driver: its error texts, the tolerance check, the iteration
// limit, the scopes, and the report of a run (what went, each refused cell
// once, how many iterations ran).
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "healing/healing_fixtures.h"
#include "special_values.h"
#include "tolm/model/embedding.h"
#include "tolm/model/realization.h"
#include "tolm/model/views/face.h"

namespace tolm::testing {
namespace {

TEST(HealError, Texts) {
    const CellRemovalError removal = CellRemovalError::NotRemovable{Dim::One, Dart(12)};
    const EditError edit = EditError::MissingLineageAttribute{EntityKey(FaceKey(7, 3))};
    const std::pair<HealError, std::string> cases[] = {
        {HealError::DidNotConverge{16}, "healing did not reach a fixed point within 16 iterations"},
        {HealError::UnregisteredScope{SolidKey(2, 1)},
         "healing scope references solid SolidKey(2v1), which is not registered"},
        {HealError::PcurveRebuild{FaceKey(7, 3)}, "healing could not rebuild the parameter curves of face FaceKey(7v3)"},
        {HealError::Removal{removal}, removal.to_string()},
        {HealError::Edit{edit}, edit.to_string()},
        {HealError::InvalidTolerance{"linear", -0.5}, "healing linear tolerance must be positive and finite, got -0.5"},
        {HealError::InvalidTolerance{"angular", kNaN}, "healing angular tolerance must be positive and finite, got NaN"},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(cases[k].first.to_string(), cases[k].second);
        EXPECT_EQ(cases[k].first.tag(), std::min<std::size_t>(k, 5));
    }
}

TEST(RunHealing, RefusesTolerancesThatAreNotPositiveAndFinite) {
    BuiltSolid prism = collinear_prism();
    const struct {
        double linear, angular;
        std::string text;
    } cases[] = {
        {kNaN, 1e-9, "healing linear tolerance must be positive and finite, got NaN"},
        {kInf, 1e-9, "healing linear tolerance must be positive and finite, got inf"},
        {-kInf, 1e-9, "healing linear tolerance must be positive and finite, got -inf"},
        {0.0, 1e-9, "healing linear tolerance must be positive and finite, got 0"},
        {-1e-9, 1e-9, "healing linear tolerance must be positive and finite, got -0.000000001"},
        {1e-9, kInf, "healing angular tolerance must be positive and finite, got inf"},
        {1e-9, 0.0, "healing angular tolerance must be positive and finite, got 0"},
        {1e-9, -2.0, "healing angular tolerance must be positive and finite, got -2"},
        {-1.0, kNaN, "healing linear tolerance must be positive and finite, got -1"},
    };
    for (const auto& c : cases) {
        HealingOptions options = solid_scope(prism.solid);
        options.linear_tolerance = c.linear;
        options.angular_tolerance = c.angular;
        prism.model.begin_transaction();
        const auto report = run_healing(prism.model, options);
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error().to_string(), c.text);
        EXPECT_TRUE(prism.model.transaction()->events().empty());
        prism.model.rollback();
    }
}

TEST(RunHealing, IterationLimits) {
    for (std::uint64_t limit : {0u, 1u}) {
        BuiltSolid prism = collinear_prism();
        HealingOptions options = solid_scope(prism.solid);
        options.max_iterations = limit;
        const auto report = heal_and_commit(prism.model, options);
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error(), HealError(HealError::DidNotConverge{limit}));
        EXPECT_EQ(prism.model.edges().size(), 15u);
    }
    BuiltSolid prism = collinear_prism();
    HealingOptions options = solid_scope(prism.solid);
    options.max_iterations = 2;
    const auto report = heal_and_commit(prism.model, options);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->iterations, 2u);
}

TEST(RunHealing, OneIterationRemovesTheEdgeAndTheVerticesItFrees) {
    BuiltSolid prism = collinear_prism();
    const auto report = heal_and_commit(prism.model, solid_scope(prism.solid));
    ASSERT_TRUE(report);
    // The edge between the walls goes first; then its two ends have two edges
    // each, and go in the same iteration; the second iteration changes nothing.
    EXPECT_EQ(report->removed_edges.size(), 1u);
    EXPECT_EQ(report->removed_vertices.size(), 2u);
    EXPECT_EQ(report->joined_edges.size(), 2u);
    EXPECT_EQ(report->joined_faces.size(), 1u);
    EXPECT_EQ(report->changes(), 3u);
    EXPECT_EQ(report->iterations, 2u);
    // What the second iteration refused: the 12 edges, then the 8 corners.
    const auto lines = report->skipped_lines();
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), 20u);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        EXPECT_TRUE(lines[k].starts_with(k < 12 ? "Edge(" : "Vertex(")) << lines[k];
    }
}

// A side cut into many pieces: every wall merges into the one growing face,
// whose merged-away loops keep their records on its darts, so that each
// vertex removed after moves all of them together; the prism heals to a
// block of the same volume.
TEST(RunHealing, ASideCutIntoManyPiecesHealsToABlock) {
    constexpr int kPieces = 24;
    std::vector<Point> corners;
    for (int k = 0; k < kPieces; ++k) corners.push_back({double(k) / kPieces, 0, 0});
    for (const Point& p : {Point{1, 0, 0}, Point{1, 1, 0}, Point{0, 1, 0}}) corners.push_back(p);
    BuiltSolid prism = extruded_polygon(corners, 1.0);
    const auto report = heal_and_commit(prism.model, solid_scope(prism.solid));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->removed_edges.size(), std::size_t(kPieces - 1));
    EXPECT_EQ(report->removed_vertices.size(), std::size_t(2 * (kPieces - 1)));
    EXPECT_EQ(report->joined_faces.size(), std::size_t(kPieces - 1));
    EXPECT_EQ(prism.model.faces().size(), 6u);
    EXPECT_EQ(prism.model.edges().size(), 12u);
    EXPECT_EQ(prism.model.vertices().size(), 8u);
    EXPECT_NEAR(volume_of(prism.model, prism.solid), 1.0, 1e-9);
}

TEST(RunHealing, ABlockHasNothingToRemove) {
    auto block = block_in_new_model(Frame::world(), 1, 2, 3);
    ASSERT_TRUE(block);
    const auto report = heal_and_commit(block->model, solid_scope(block->solid));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->changes(), 0u);
    EXPECT_EQ(report->iterations, 1u);
    // Both edge passes refuse each edge; it is listed once.
    const auto lines = report->skipped_lines();
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), 20u);
    for (std::size_t k = 0; k < 12; ++k) EXPECT_TRUE(lines[k].ends_with("): SurfacesNotJoinable")) << lines[k];
    for (std::size_t k = 12; k < 20; ++k) EXPECT_TRUE(lines[k].ends_with("): NotRemovable")) << lines[k];
}

TEST(RunHealing, Scopes) {
    const struct {
        const char* name;
        bool vertices, edges, seams;
        std::size_t changes, iterations, skipped;
    } flags[] = {
        {"no pass", false, false, false, 0, 1, 0},
        // The seam pass passes over the edge between the walls, which is the
        // other pass's.
        {"the seam pass alone", false, false, true, 0, 1, 14},
        {"the vertex pass alone", true, false, false, 0, 1, 10},
        {"every pass", true, true, true, 3, 2, 20},
    };
    for (const auto& f : flags) {
        SCOPED_TRACE(f.name);
        for (bool whole : {false, true}) {
            BuiltSolid prism = collinear_prism();
            HealingOptions options = whole ? HealingOptions{} : solid_scope(prism.solid);
            options.remove_redundant_vertices = f.vertices;
            options.remove_redundant_edges = f.edges;
            options.remove_seams = f.seams;
            const auto report = heal_and_commit(prism.model, options);
            ASSERT_TRUE(report);
            EXPECT_EQ(report->changes(), f.changes);
            EXPECT_EQ(report->iterations, f.iterations);
            EXPECT_EQ(report->skipped.size(), f.skipped);
        }
    }
    // A list of cells: only the listed edge is looked at.
    BuiltSolid prism = collinear_prism();
    EdgeKey between_walls = EdgeKey::null();
    HealingOptions listed;
    for (const auto& [key, edge] : prism.model.edges()) {
        listed.scope = HealingScope::Cells{{}, {key}};
        Model trial = prism.model.snapshot();
        trial.begin_transaction();
        const auto report = run_healing(trial, listed);
        ASSERT_TRUE(report);
        if (report->changes() == 1) between_walls = key;
        EXPECT_LE(report->skipped.size(), 1u);
    }
    EXPECT_FALSE(between_walls.is_null());
}

// The passes write curves and pcurves after each removal: those writes keep
// the dart index (which the removals patch) and the labelling, patch the
// record holders the removals keep, and drop only the face realisations, so
// the next classification and removal build none of them again.
TEST(RunHealing, GeometryWritesKeepTheDerivedCaches) {
    BuiltSolid prism = collinear_prism();
    Model& model = prism.model;
    model.begin_transaction();
    const FaceKey face = (*model.faces().begin()).first;
    const EdgeKey edge = (*model.edges().begin()).first;
    const GMap& map = model.topology();
    const Dart seed = model.faces().get(face)->first_seed();
    const TrimmedCurve2 seed_pcurve = model.faces().get(face)->pcurves.at(seed);
    PcurveMap flipped;
    for (const auto& [d, pcurve] : model.faces().get(face)->pcurves) flipped.emplace(map.alpha(Dim::Zero, d), pcurve.reversed());
    const auto other_dart = [&] { return map.alpha(Dim::Two, model.edges().get(edge)->dart); };
    const Curve curve = model.edges().get(edge)->curve;

    const struct {
        const char* write;
        std::function<bool()> run;
        bool changes;
    } cases[] = {
        {"a pcurve under a dart the face did not hold",
         [&] { return model.set_face_pcurve(face, map.alpha(Dim::Zero, seed), seed_pcurve.reversed()); },
         true},
        {"a pcurve replaced", [&] { return model.set_face_pcurve(face, seed, seed_pcurve.reversed()); }, true},
        {"the pcurve on the seed erased: the face still holds the seed",
         [&] { return model.erase_face_pcurve(face, seed); },
         true},
        {"a pcurve the face does not have erased", [&] { return model.erase_face_pcurve(face, seed); }, false},
        {"every pcurve moved to the other dart of its side",
         [&] { return model.replace_face_pcurves(face, flipped); },
         true},
        {"the edge's dart moved along its cell", [&] { return model.set_edge_geometry(edge, other_dart(), curve); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.write);
        (void)model.dart_index();
        (void)model.labelling();
        model.put_record_holders(model.take_record_holders());
        (void)Face::from_key(model, face).realized_domain_area();
        ASSERT_NE(model.realization_cache(), nullptr);
        ASSERT_GT(model.realization_cache()->size(), 0u);
        EXPECT_TRUE(c.run());
        EXPECT_TRUE(model.dart_index_is_built() && model.labelling_is_built() && model.record_holders_are_built());
        expect_kept_caches_as_built(model);
        const bool realized = model.realization_cache() != nullptr && model.realization_cache()->size() > 0;
        EXPECT_EQ(realized, !c.changes);
    }
    // The writers that hand out the record itself keep the index and the
    // labelling but cannot know which darts change: they drop the holders.
    for (int writer = 0; writer < 2; ++writer) {
        SCOPED_TRACE(writer);
        (void)model.dart_index();
        (void)model.labelling();
        model.put_record_holders(model.take_record_holders());
        const bool live = writer == 0 ? model.face_pcurves_mut(face) != nullptr : model.edge_geometry_mut(edge) != nullptr;
        EXPECT_TRUE(live);
        EXPECT_TRUE(model.dart_index_is_built() && model.labelling_is_built());
        EXPECT_FALSE(model.record_holders_are_built());
    }
    EXPECT_EQ(model.face_pcurves_mut(FaceKey(999, 1)), nullptr);
    EXPECT_EQ(model.edge_geometry_mut(EdgeKey(999, 1)), nullptr);
    // Moved within its own cell, the edge's dart leaves the labelling as a
    // build makes it.
    const Labelling kept = model.labelling();
    model.invalidate_caches();
    EXPECT_EQ(model.labelling(), kept);
    EXPECT_FALSE(model.set_face_pcurve(FaceKey(999, 1), seed, seed_pcurve));
    EXPECT_FALSE(model.erase_face_pcurve(FaceKey(999, 1), seed));
    EXPECT_FALSE(model.replace_face_pcurves(FaceKey(999, 1), {}));
    EXPECT_FALSE(model.set_edge_geometry(EdgeKey(999, 1), seed, curve));
    model.rollback();

    // A healing run that only joins faces and edges ends with the index it
    // started with, patched, never built again.
    model.begin_transaction();
    (void)model.dart_index();
    const auto report = run_healing(model, solid_scope(prism.solid));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->changes(), 3u);
    EXPECT_TRUE(model.dart_index_is_built());
    must_commit(model);
    check_shape(model);
}

TEST(RunHealing, AScopeSolidThatIsNotRegistered) {
    BuiltSolid prism = collinear_prism();
    const SolidKey gone(prism.solid.index(), prism.solid.version() + 2);
    for (int pass = 0; pass < 3; ++pass) {
        HealingOptions options = solid_scope(gone);
        options.remove_seams = pass == 0;
        options.remove_redundant_edges = pass == 1;
        options.remove_redundant_vertices = pass == 2;
        prism.model.begin_transaction();
        const auto report = run_healing(prism.model, options);
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error(), HealError(HealError::UnregisteredScope{gone}));
        prism.model.rollback();
    }
}

}  // namespace
}  // namespace tolm::testing
