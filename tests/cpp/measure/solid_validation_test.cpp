// Solid validation (measure/solid_validation.h): the topological checks in
// their order, the neighbour test of face senses, the sign of each shell's
// volume, and the broken invariants it stops on.
#include "tolm/measure/solid_validation.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "measure/measure_fixtures.h"
#include "tolm/builders/extrude/extrude.h"
#include "special_values.h"
#include "tolm/measure/mass.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

using testing::RegisteredPolyhedron;

// A model with the same stores over another map.
Model with_other_map(const Model& model, GMap map) {
    // Only the map differs: the stores, the embedding and the revision all come from `model`, so a
    // key taken from it, such as a solid's, names the same entry in the result.
    return Model::from_parts(std::move(map), model.vertices(), model.edges(), model.profiles(), model.faces(),
                             model.sheets(), model.solids(), model.embedding(), model.revision());
}

// Sound solids must pass both entry points. They range from flat-faced ones and one with a void to
// curved ones, whose shells may be a single face, as the sphere's is.
TEST(ValidateSolid, AcceptsClosedOutwardSolids) {
    const RegisteredPolyhedron cube = testing::measured_cube(2.0);
    const RegisteredPolyhedron hollow = testing::hollow_block();
    const testing::ScaffoldSolid sphere = testing::sphere_solid(1.0);
    const testing::ScaffoldSolid torus = testing::torus_solid(2.0, 0.5);
    const testing::CylinderSolid cylinder = testing::cylinder_solid(1.0, 2.0);
    // The scaffold models are checked on their own first, so a bad fixture shows up here and not
    // as a puzzling failure of the solid checks below.
    testing::expect_valid_model(torus.model, testing::kTorusCells);
    testing::expect_valid_model(cylinder.model, testing::kCylinderCells);
    const auto extruded_cylinder = cylinder_in_new_model(Frame::world(), 1.0, 2.0);
    // The case table below dereferences this result, so the test has to end here if the extrusion
    // failed.
    ASSERT_TRUE(extruded_cylinder.has_value());
    struct Case {
        std::string name;
        const Model* model;
        SolidKey solid;
    };
    for (const Case& c : std::vector<Case>{{"side-2 cube", &cube.model, cube.solid},
                                           {"hollow block", &hollow.model, hollow.solid},
                                           {"sphere", &sphere.model, sphere.solid},
                                           {"torus", &torus.model, torus.solid},
                                           {"cylinder", &cylinder.model, cylinder.solid},
                                           {"extruded cylinder", &extruded_cylinder->model, extruded_cylinder->solid}}) {
        const auto topology = validate_solid_topology(*c.model, c.solid);
        // The streamed text is evaluated only when the expectation fails, so `error()` is not
        // called on a result that holds a value.
        EXPECT_TRUE(topology.has_value()) << c.name << ": " << topology.error().diagnostic_text();
        const auto full = validate_solid(*c.model, c.solid);
        EXPECT_TRUE(full.has_value()) << c.name << ": " << full.error().diagnostic_text();
    }
    // The volume is signed by the face senses: a side of 2 with faces pointing outwards gives 2 *
    // 2 * 2 = +8.
    const auto volume = shell_signed_volume(cube.model, Dart(0));
    ASSERT_TRUE(volume.has_value());
    EXPECT_NEAR(*volume, 8.0, 1e-12);
    // Six four-sided faces take 6 * 4 * 2 = 48 darts, so darts 0 to 47 are the outer shell and 48
    // is the first of the void. The void's faces point into it, out of the material, hence -1 and
    // not +1.
    EXPECT_NEAR(*shell_signed_volume(hollow.model, Dart(48)), -1.0, 1e-12);
}

TEST(ValidateSolid, ChecksTheMapAndTheKeyFirst) {
    const RegisteredPolyhedron cube = testing::measured_cube(1.0);
    // The index is still that of the cube's slot and only the version differs, so the lookup has
    // to compare versions to find the key missing.
    const SolidKey stale(cube.solid.index(), cube.solid.version() + 2);
    EXPECT_EQ(validate_solid_topology(cube.model, stale).error(),
              SolidValidationError(SolidValidationError::MissingSolid{stale}));
    EXPECT_EQ(validate_solid(cube.model, stale).error(), SolidValidationError(SolidValidationError::MissingSolid{stale}));

    // A map whose alpha2 no longer pairs with alpha0: the map's error comes first.
    GMap broken = cube.model.topology();
    ASSERT_TRUE(broken.unlink(Dim::Two, Dart(0)).has_value());
    const Model invalid = with_other_map(cube.model, std::move(broken));
    // The first call repeats the stale key that gave MissingSolid above. Getting InvalidMap for it
    // now shows that the map is checked before the key; the second call shows the same error with
    // a good key.
    for (const auto& result : {validate_solid_topology(invalid, stale), validate_solid(invalid, cube.solid)}) {
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().is<SolidValidationError::InvalidMap>()) << result.error().diagnostic_text();
    }
}

TEST(ValidateSolid, RefusesShellsThatAreNotClosedSheets) {
    // The outer shell dart beyond the map: the inner shells are not looked at.
    RegisteredPolyhedron far = testing::hollow_block();
    // The dart is written straight into the stored solid, leaving the void's entry as it was, so
    // the outer shell's dart is the sole thing wrong.
    far.model.solids_mut().get(far.solid)->outer_shell = Dart(4000);
    EXPECT_EQ(validate_solid_topology(far.model, far.solid).error(),
              SolidValidationError(SolidValidationError::MissingShellDart{far.solid, Dart(4000)}));

    // A box without its top is an open shell.
    RegisteredPolyhedron open = testing::register_polyhedron(
        {{0, 3, 2, 1}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}, testing::kUnitCubePoints, true);
    // The five faces leave out the ring 4, 5, 6, 7, so each of its four edges has one face instead
    // of two. The planes and pcurves are supplied so that the missing top is the only defect.
    testing::give_planes_and_line_pcurves(open);
    // The dart is the one the solid stores for its shell, not a dart on the open rim, so a caller
    // can tell which shell failed but not where.
    const SolidValidationError not_closed = SolidValidationError::ShellNotClosed{open.solid, Dart(0)};
    EXPECT_EQ(validate_solid_topology(open.model, open.solid).error(), not_closed);
    EXPECT_EQ(validate_solid(open.model, open.solid).error(), not_closed);
}

TEST(ValidateSolid, RefusesMisorientedShells) {
    // One face turned over: the topology holds, the senses do not.
    RegisteredPolyhedron flipped = testing::measured_cube(1.0);
    // Turning the face changes its sense but none of the links between darts. Its four neighbours
    // keep their senses, so the disagreement lies across its four edges.
    flipped.model.reverse_face(flipped.face_keys[2]);
    EXPECT_TRUE(validate_solid_topology(flipped.model, flipped.solid).has_value());
    const auto flipped_result = validate_solid(flipped.model, flipped.solid);
    ASSERT_FALSE(flipped_result.has_value());
    const auto* misoriented = flipped_result.error().get_if<SolidValidationError::MisorientedShell>();
    // The pointer is null when the error is of another kind, so this must end the test before the
    // dereference below.
    ASSERT_NE(misoriented, nullptr) << flipped_result.error().diagnostic_text();
    // The dart identifies the shell, here the outer one, and does not point at the face that was
    // turned.
    EXPECT_EQ(misoriented->dart, Dart(0));

    // A sound cube taken as an inner shell has the wrong sign.
    const RegisteredPolyhedron cube = testing::measured_cube(2.0);
    // The last argument says the shell is an inner one. The cube's volume is +8, right for an
    // outer shell, but an inner shell needs a negative one, so the same faces that pass elsewhere
    // are refused here.
    EXPECT_EQ(validate_shell(cube.model, cube.solid, Dart(0), true).error(),
              SolidValidationError(SolidValidationError::MisorientedShell{cube.solid, cube.face_keys[0], Dart(0)}));

    // The void turned to face out of itself: consistent senses, wrong sign.
    RegisteredPolyhedron hollow = testing::hollow_block();
    // Faces 6 to 11 are the void's. Turning all six keeps neighbours in agreement and takes the
    // volume from -1 to +1, so only the sign test can catch it.
    for (std::size_t f = 6; f < 12; ++f) hollow.model.reverse_face(hollow.face_keys[f]);
    const auto void_result = validate_solid(hollow.model, hollow.solid);
    ASSERT_FALSE(void_result.has_value());
    const auto* wrong_void = void_result.error().get_if<SolidValidationError::MisorientedShell>();
    ASSERT_NE(wrong_void, nullptr) << void_result.error().diagnostic_text();
    // Dart 48 and not 0: the outer shell was left alone and passes, and the error belongs to the
    // void.
    EXPECT_EQ(wrong_void->dart, Dart(48));
    // A wrong sign belongs to the whole shell and has no single culprit, so the error names the
    // first face in measuring order. Changing that order changes this field.
    EXPECT_EQ(wrong_void->face, measured_shell_faces(hollow.model, Dart(48)).front().key);

    // The whole cube turned inside out fails on its volume, naming its first face.
    RegisteredPolyhedron inside_out = testing::measured_cube(1.0);
    // With all six faces turned the neighbours agree again, but the unit cube's volume becomes -1,
    // which an outer shell may not have.
    for (FaceKey key : inside_out.face_keys) inside_out.model.reverse_face(key);
    const auto inside_result = validate_solid(inside_out.model, inside_out.solid);
    ASSERT_FALSE(inside_result.has_value());
    EXPECT_TRUE(inside_result.error().is<SolidValidationError::MisorientedShell>());
}

TEST(ValidateSolid, RefusesAShellWithoutFaces) {
    // The sphere scaffold with its seam an edge and no face on it.
    Model m = testing::model_with_map(testing::sphere_scaffold());
    // The entities are added inside a transaction, which `must_commit` closes before the solid is
    // validated.
    m.begin_transaction();
    m.add_vertex({Dart(0), {0, 0, -1}, {}}, Lineage::fresh());
    m.add_vertex({Dart(1), {0, 0, 1}, {}}, Lineage::fresh());
    m.add_edge({Dart(0), testing::line_between({0, 0, -1}, {0, 0, 1}), {}}, Lineage::fresh());
    // The sheet is needed even without faces: a shell dart with no sheet makes the topology check
    // stop with a fault, as StopsOnShellsWithoutASheet shows, instead of passing.
    m.add_sheet(Dart(0), Lineage::fresh());
    const SolidKey solid = m.add_solid({{}, Dart(0), std::nullopt}, Lineage::fresh());
    testing::must_commit(m);
    // The topology check does not ask for faces, so the shell passes it; the full check is the one
    // that returns EmptyShell.
    EXPECT_TRUE(validate_solid_topology(m, solid).has_value());
    EXPECT_EQ(validate_solid(m, solid).error(), SolidValidationError(SolidValidationError::EmptyShell{solid, Dart(0)}));
}

TEST(ValidateSolid, NamesTheFaceThatCannotBeMeasured) {
    RegisteredPolyhedron cube = testing::measured_cube(1.0);
    // Face 4 is chosen because it is not the shell's first: the error can name it only by passing
    // on the face where measuring failed.
    cube.model.faces_mut().get(cube.face_keys[4])->pcurves.clear();
    EXPECT_EQ(validate_solid(cube.model, cube.solid).error(),
              SolidValidationError(SolidValidationError::ShellNotMeasurable{cube.solid, cube.face_keys[4], Dart(0)}));
    // An error that names no face reports the shell's first face.
    const testing::ScaffoldSolid nan_sphere = [] {
        // The guard is destroyed when the lambda returns, so it covers the building of the sphere
        // and not the validation that follows.
        const testing::BrokenOnPurpose nan_radius;
        return testing::sphere_solid(kNaN);
    }();
    EXPECT_EQ(validate_solid(nan_sphere.model, nan_sphere.solid).error(),
              SolidValidationError(SolidValidationError::ShellNotMeasurable{nan_sphere.solid, nan_sphere.face, Dart(0)}));
    // Keys print as index, then v, then version, so SolidKey(1v1) is slot 1 at version 1.
    EXPECT_EQ(SolidValidationError(SolidValidationError::ShellNotMeasurable{nan_sphere.solid, nan_sphere.face, Dart(0)})
                  .diagnostic_text(),
              "ShellNotMeasurable { solid: SolidKey(1v1), face: FaceKey(1v1), dart: Dart(0) }");
    // A ball of radius 1e-150, whose volume of 4e-450 is no double, cannot be
    // measured; it was reported as misoriented, its volume reading 0.
    const testing::ScaffoldSolid tiny = testing::sphere_solid(1e-150);
    // 4/3 * pi * (1e-150)^3 is about 4.2e-450, while the smallest positive double is about
    // 4.9e-324. A result of 0 would fail the sign test, so it has to be told apart from a real
    // wrong sign.
    EXPECT_EQ(validate_solid(tiny.model, tiny.solid).error(),
              SolidValidationError(SolidValidationError::ShellNotMeasurable{tiny.solid, tiny.face, Dart(0)}));
    // The underlying error names no face, which is why the one above falls back on the shell's
    // first face.
    EXPECT_EQ(shell_signed_volume(tiny.model, Dart(0)).error(), MeasureError(MeasureError::OutOfRange{}));
}

TEST(ValidateSolid, StopsOnShellsWithoutASheet) {
    RegisteredPolyhedron cube = testing::measured_cube(1.0);
    // The new dart is in the map, so MissingShellDart does not apply, but no sheet is registered
    // for it.
    const Dart loose = cube.model.add_dart();
    cube.model.solids_mut().get(cube.solid)->outer_shell = loose;
    // This breaks an invariant of the model and is not a defect of the solid, so the call stops
    // with a fault instead of returning an error.
    EXPECT_EQ(testing::fault_text([&] { (void)validate_solid_topology(cube.model, cube.solid); }),
              "solid shell must have a registered sheet");
    // Called directly, `validate_shell` relies on the topology checks having passed already and
    // faults when they could not have.
    EXPECT_EQ(testing::fault_text([&] { (void)validate_shell(cube.model, cube.solid, loose, false); }),
              "validated shell");
}

// The pair of checks the callers ran in turn, which the one call replaces
// once they have checked the map themselves.
SolidValidation topology_then_full(const Model& model, SolidKey solid) {
    // A topology error is returned as it is, so the senses and volumes of an earlier shell cannot
    // hide a topological error in a later one.
    if (auto topology = validate_solid_topology(model, solid); !topology) return topology;
    return validate_solid(model, solid);
}

TEST(ValidateSolidInValidMap, ReportsTheFirstErrorOfTopologyThenFullChecks) {
    const RegisteredPolyhedron cube = testing::measured_cube(2.0);
    const RegisteredPolyhedron hollow = testing::hollow_block();
    RegisteredPolyhedron flipped = testing::measured_cube(1.0);
    flipped.model.reverse_face(flipped.face_keys[2]);
    RegisteredPolyhedron wrong_void = testing::hollow_block();
    for (std::size_t f = 6; f < 12; ++f) wrong_void.model.reverse_face(wrong_void.face_keys[f]);
    // The outer shell misoriented and the void's dart beyond the map: the
    // void's topology is reported before the outer shell's senses.
    RegisteredPolyhedron both = testing::hollow_block();
    // Alone, this turned face would give MisorientedShell for dart 0.
    both.model.reverse_face(both.face_keys[2]);
    (*both.model.solids_mut().get(both.solid)->inner_shells)[0] = Dart(4000);
    RegisteredPolyhedron open = testing::register_polyhedron(
        {{0, 3, 2, 1}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}, testing::kUnitCubePoints, true);
    testing::give_planes_and_line_pcurves(open);
    const testing::ScaffoldSolid sphere = testing::sphere_solid(1.0);
    const SolidKey stale(cube.solid.index(), cube.solid.version() + 2);
    struct Case {
        std::string name;
        const Model* model;
        SolidKey solid;
    };
    for (const Case& c : std::vector<Case>{{"cube", &cube.model, cube.solid},
                                           {"hollow block", &hollow.model, hollow.solid},
                                           {"sphere", &sphere.model, sphere.solid},
                                           {"stale key", &cube.model, stale},
                                           {"flipped face", &flipped.model, flipped.solid},
                                           {"void facing out", &wrong_void.model, wrong_void.solid},
                                           {"misoriented outer, lost void", &both.model, both.solid},
                                           {"open box", &open.model, open.solid}}) {
        // Whole results are compared, so a case agrees only if the kind of error and the keys and
        // darts in it match too. None of the cases has a broken map, as the single call expects a
        // valid one.
        EXPECT_EQ(validate_solid_in_valid_map(*c.model, c.solid), topology_then_full(*c.model, c.solid)) << c.name;
    }
    // The loop shows only that both ways agree; this pins what they agree on. Checking each shell
    // fully before the next would report the outer shell's dart 0 instead.
    EXPECT_EQ(validate_solid_in_valid_map(both.model, both.solid).error(),
              SolidValidationError(SolidValidationError::MissingShellDart{both.solid, Dart(4000)}));
}

TEST(ValidateSolidInValidMap, ChecksAKnownVolumeWithoutMeasuringIt) {
    // A face without pcurves cannot be measured: a known volume stands for it.
    RegisteredPolyhedron cube = testing::measured_cube(1.0);
    cube.model.faces_mut().get(cube.face_keys[4])->pcurves.clear();
    const double one = 1.0;
    // Known volumes are given in shell order, outer shell first. The value 1 is the unit cube's,
    // so the sign test passes without face 4 being measured.
    EXPECT_TRUE(validate_solid_in_valid_map(cube.model, cube.solid, std::span(&one, 1)).has_value());
    EXPECT_EQ(validate_solid_in_valid_map(cube.model, cube.solid).error(),
              SolidValidationError(SolidValidationError::ShellNotMeasurable{cube.solid, cube.face_keys[4], Dart(0)}));
    const SolidValidationError misoriented = SolidValidationError::MisorientedShell{cube.solid, cube.face_keys[0], Dart(0)};
    // Testing just for a negative volume would let 0, infinity and NaN through, since none of them
    // is below zero. All four values must be refused as a wrong sign, not as a failure to measure.
    for (const double wrong : {-1.0, 0.0, kInf, kNaN})
        EXPECT_EQ(validate_solid_in_valid_map(cube.model, cube.solid, std::span(&wrong, 1)).error(), misoriented)
            << wrong;

    // The void's volume not given is measured; its sign is still checked.
    RegisteredPolyhedron hollow = testing::hollow_block();
    for (std::size_t f = 6; f < 12; ++f) hollow.model.reverse_face(hollow.face_keys[f]);
    const double outer = 8.0;
    // One value covers the outer shell alone. The void is measured, and with its faces turned it
    // gives +1, the wrong sign for an inner shell.
    const auto void_result = validate_solid_in_valid_map(hollow.model, hollow.solid, std::span(&outer, 1));
    ASSERT_FALSE(void_result.has_value());
    EXPECT_EQ(void_result.error().get_if<SolidValidationError::MisorientedShell>()->dart, Dart(48));
}

}  // namespace
}  // namespace tolm
