// Area, volume, centroid and inertia of faces, sheets and solids
// (measure/mass.h) on solids made by model edits and by the extrusion
// builders, against closed forms; the signed volume of shells; and the
// failures of faces that cannot be measured.
#include "tolm/measure/mass.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "measure/measure_fixtures.h"
#include "tolm/builders/extrude/extrude.h"
#include "special_values.h"
#include "tolm/model/model.h"
#include "tolm/model/sheet.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/solid.h"
#include "tolm/modeling/faces.h"

namespace tolm {
namespace {

using testing::RegisteredPolyhedron;
using testing::ScaffoldSolid;

struct ExpectedMass {
    double amount;
    Point centroid;
    std::array<double, 3> diagonal;  // products are 0
};

// Amount and inertia to 1e-9 relative, centroid and products to 1e-9 × size.
void expect_mass(const MeasureResult<MeasuredProperties>& p, const ExpectedMass& e, double size,
                 const std::string& name) {
    ASSERT_TRUE(p.has_value()) << name << ": " << p.error().message();
    EXPECT_NEAR(p->amount, e.amount, 1e-9 * e.amount) << name;
    EXPECT_NEAR(p->centroid.x, e.centroid.x, 1e-9 * size) << name;
    EXPECT_NEAR(p->centroid.y, e.centroid.y, 1e-9 * size) << name;
    EXPECT_NEAR(p->centroid.z, e.centroid.z, 1e-9 * size) << name;
    const double largest = std::max({e.diagonal[0], e.diagonal[1], e.diagonal[2]});
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(p->inertia[4 * i], e.diagonal[i], 1e-9 * e.diagonal[i]) << name << " diagonal " << i;
        for (std::size_t j = 0; j < 3; ++j) {
            if (i != j) {
                EXPECT_NEAR(p->inertia[3 * i + j], 0.0, 1e-9 * largest) << name << " product " << i << j;
            }
        }
    }
}

std::vector<Face> sheet_faces_of(const Model& model, SheetKey sheet) {
    return Sheet::faces(model, model.sheets().get(sheet)->root);
}

TEST(SolidMassProperties, MatchesClosedForms) {
    const double pi2 = kPi * kPi;
    const RegisteredPolyhedron cube = testing::measured_cube(1.0);
    const RegisteredPolyhedron hollow = testing::hollow_block();
    const ScaffoldSolid sphere = testing::sphere_solid(2.0);
    const ScaffoldSolid torus = testing::torus_solid(2.0, 0.5);
    const testing::CylinderSolid cylinder = testing::cylinder_solid(1.0, 2.0);
    // The same shapes as the extrusion builders make them, seams and all.
    const auto extruded_cylinder = cylinder_in_new_model(Frame::world(), 1.0, 2.0);
    const auto extruded_block = block_in_new_model(Frame::world(), 1.0, 2.0, 3.0);
    ASSERT_TRUE(extruded_cylinder.has_value() && extruded_block.has_value());
    struct Case {
        std::string name;
        const Model* model;
        SolidKey solid;
        ExpectedMass expected;
        double size;
    };
    // The hollow block: a 3-cube less the unit cube in its middle, I = 27·18/12 − 2/12 per axis.
    const std::vector<Case> cases = {
        {"unit cube", &cube.model, cube.solid, {1.0, {0.5, 0.5, 0.5}, {1.0 / 6, 1.0 / 6, 1.0 / 6}}, 1.0},
        {"hollow block", &hollow.model, hollow.solid, {26.0, {1.5, 1.5, 1.5}, {40.5 - 1.0 / 6, 40.5 - 1.0 / 6, 40.5 - 1.0 / 6}}, 3.0},
        {"sphere r = 2", &sphere.model, sphere.solid, {32.0 * kPi / 3.0, {0, 0, 0}, {256 * kPi / 15, 256 * kPi / 15, 256 * kPi / 15}}, 2.0},
        {"torus (2, 0.5)", &torus.model, torus.solid, {pi2, {0, 0, 0}, {2.15625 * pi2, 2.15625 * pi2, 4.1875 * pi2}}, 2.5},
        {"cylinder (1, 2)", &cylinder.model, cylinder.solid, {2.0 * kPi, {0, 0, 1}, {7 * kPi / 6, 7 * kPi / 6, kPi}}, 2.0},
        {"extruded cylinder (1, 2)", &extruded_cylinder->model, extruded_cylinder->solid, {2.0 * kPi, {0, 0, 1}, {7 * kPi / 6, 7 * kPi / 6, kPi}}, 2.0},
        {"extruded block 1 x 2 x 3", &extruded_block->model, extruded_block->solid, {6.0, {0.5, 1, 1.5}, {6.5, 5.0, 2.5}}, 3.0},
    };
    for (const Case& c : cases) {
        expect_mass(solid_mass_properties(Solid{c.model, c.solid}), c.expected, c.size, c.name);
    }
}

TEST(SurfaceProperties, MatchesClosedForms) {
    const double pi2 = kPi * kPi;
    const RegisteredPolyhedron square = testing::planar_square();
    const RegisteredPolyhedron block = testing::measured_cube(1.0);
    const ScaffoldSolid sphere = testing::sphere_solid(2.0);
    const ScaffoldSolid torus = testing::torus_solid(2.0, 0.5);
    const testing::CylinderSolid cylinder = testing::cylinder_solid(1.0, 2.0);
    struct Case {
        std::string name;
        std::vector<Face> faces;
        ExpectedMass expected;
        double size;
    };
    const std::vector<Case> cases = {
        {"unit square", {Face{&square.model, square.face_keys[0], false}}, {1.0, {0.5, 0.5, 0}, {1.0 / 12, 1.0 / 12, 1.0 / 6}}, 1.0},
        {"unit cube sheet", sheet_faces_of(block.model, block.sheet), {6.0, {0.5, 0.5, 0.5}, {5.0 / 3, 5.0 / 3, 5.0 / 3}}, 1.0},
        {"sphere face", {Face{&sphere.model, sphere.face, false}}, {16.0 * kPi, {0, 0, 0}, {128 * kPi / 3, 128 * kPi / 3, 128 * kPi / 3}}, 2.0},
        {"sphere face reversed", {Face{&sphere.model, sphere.face, true}}, {16.0 * kPi, {0, 0, 0}, {128 * kPi / 3, 128 * kPi / 3, 128 * kPi / 3}}, 2.0},
        {"torus sheet", sheet_faces_of(torus.model, torus.sheet), {4.0 * pi2, {0, 0, 0}, {9.25 * pi2, 9.25 * pi2, 17.5 * pi2}}, 2.5},
        {"cylinder sheet", sheet_faces_of(cylinder.model, cylinder.sheet), {6.0 * kPi, {0, 0, 1}, {35 * kPi / 6, 35 * kPi / 6, 5 * kPi}}, 2.0},
    };
    for (const Case& c : cases) expect_mass(surface_properties(c.faces), c.expected, c.size, c.name);
}

TEST(SolidMassProperties, TurnsAndMovesWithTheSolid) {
    // A 1 x 2 x 3 box turned about an oblique axis: the centroid is the moved
    // middle and the inertia R·I·Rᵀ of the axis-aligned one.
    const Vector axis = Vector{1, 2, 2} / 3.0;
    const Rigid motion = Rigid::rotation_about(Axis{{1, -2, 0.5}, axis}, 0.7);
    const RegisteredPolyhedron box = testing::measured_box(1, 2, 3, motion);
    const auto p = solid_mass_properties(Solid{&box.model, box.solid});
    ASSERT_TRUE(p.has_value()) << p.error().message();
    EXPECT_NEAR(p->amount, 6.0, 6e-9);
    const Point middle = motion.apply(Point{0.5, 1, 1.5});
    EXPECT_NEAR(p->centroid.x, middle.x, 3e-9);
    EXPECT_NEAR(p->centroid.y, middle.y, 3e-9);
    EXPECT_NEAR(p->centroid.z, middle.z, 3e-9);
    const std::array<double, 3> diagonal = {6.5, 5.0, 2.5};
    const std::array<Vector, 3> columns = {motion.apply_vector({1, 0, 0}), motion.apply_vector({0, 1, 0}),
                                           motion.apply_vector({0, 0, 1})};
    const auto row = [](const Vector& v, std::size_t i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; };
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            double expected = 0.0;
            for (std::size_t k = 0; k < 3; ++k) expected += row(columns[k], i) * diagonal[k] * row(columns[k], j);
            EXPECT_NEAR(p->inertia[3 * i + j], expected, 1e-8) << i << j;
        }
    }
}

// A square of side 4s less a square of side s, swept by d = (1/3, 5.25, 1/3):
// the walls of the hole along y run within 5 degrees of the sweep. Near the
// start of their inner integrals the values are slivers whose own rounding
// kept them from any relative tolerance, and the solid was refused
// (FaceToleranceMissed) although what they add is far below its volume.
TEST(SolidMassProperties, MeasuresAHoledSquareSweptNearlyAlongItsHoleWalls) {
    const Vector d{1.0 / 3.0, 5.247408726096978, 1.0 / 3.0};
    for (const double scale : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(scale);
        // Corners at -4s to 0, hole from -2s to -s: the builder inputs' fixture, turned half about z.
        const double s = -scale;
        std::vector<Point> outer;
        std::vector<std::vector<Point>> holes(1);
        for (const auto& [x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}}) {
            outer.push_back({4 * s * x, 4 * s * y, 0});
            holes[0].push_back({s * (x + 1), s * (y + 1), 0});
        }
        auto face = polygon_with_holes_in_new_model(Frame::world(), outer, holes);
        ASSERT_TRUE(face.has_value()) << face.error().to_string();
        const auto swept = extrude_in_transaction(face->model, face->face, d);
        ASSERT_TRUE(swept.has_value()) << swept.error().to_string();
        const auto p = solid_mass_properties(Solid{&face->model, swept->extrusion.solid});
        ASSERT_TRUE(p.has_value()) << p.error().message();
        const double base = 15.0 * scale * scale;
        EXPECT_NEAR(p->amount, base * d.z, 1e-9 * base * d.z);
        // The base's centroid, (16 (-2s) - (-1.5s)) / 15 on x and y, raised by d / 2.
        const double c = -30.5 * scale / 15.0;
        const double size = 6.0 * scale;
        EXPECT_NEAR(p->centroid.x, c + d.x / 2.0, 1e-9 * size);
        EXPECT_NEAR(p->centroid.y, c + d.y / 2.0, 1e-9 * size);
        EXPECT_NEAR(p->centroid.z, d.z / 2.0, 1e-9 * size);
    }
}

TEST(SignedVolumeOfFaces, IsTheEnclosedVolumeWithItsSign) {
    const RegisteredPolyhedron cube = testing::measured_cube(1.0);
    const RegisteredPolyhedron hollow = testing::hollow_block();
    const ScaffoldSolid sphere = testing::sphere_solid(2.0);
    const ScaffoldSolid torus = testing::torus_solid(2.0, 0.5);
    const testing::CylinderSolid cylinder = testing::cylinder_solid(1.0, 2.0);
    std::vector<Face> cube_views;
    for (FaceKey key : cube.face_keys) cube_views.push_back(Face{&cube.model, key, false});
    // Fixed rules only: planar faces are exact, curved ones close.
    struct Case {
        std::string name;
        std::vector<Face> faces;
        double volume;
        double relative = 1e-12;
    };
    const std::vector<Case> cases = {
        {"the cube's plain views", cube_views, 1.0},
        {"the cube's shell", measured_shell_faces(cube.model, Dart(0)), 1.0},
        {"the hollow block's outer shell", measured_shell_faces(hollow.model, Dart(0)), 27.0},
        {"the hollow block's void", measured_shell_faces(hollow.model, Dart(48)), -1.0},
        {"sphere", measured_shell_faces(sphere.model, Dart(0)), 32.0 * kPi / 3.0, 1e-6},
        {"sphere turned over", {Face{&sphere.model, sphere.face, true}}, -32.0 * kPi / 3.0, 1e-6},
        {"torus", measured_shell_faces(torus.model, Dart(0)), kPi * kPi, 1e-6},
        {"cylinder", measured_shell_faces(cylinder.model, Dart(0)), 2.0 * kPi, 1e-6},
    };
    for (const Case& c : cases) {
        const auto v = signed_volume_of_faces(c.faces);
        ASSERT_TRUE(v.has_value()) << c.name << ": " << v.error().message();
        EXPECT_NEAR(*v, c.volume, c.relative * std::fabs(c.volume)) << c.name;
    }
}

TEST(MeasuredShellFaces, GivesPlainViewsOfFacesWithLoops) {
    const RegisteredPolyhedron cube = testing::measured_cube(1.0);
    const std::vector<Face> faces = measured_shell_faces(cube.model, Dart(5));
    ASSERT_EQ(faces.size(), 6u);
    for (const Face& f : faces) EXPECT_FALSE(f.reversed);
    // A face without loops keeps the side the sheet gives it.
    const ScaffoldSolid sphere = testing::sphere_solid(1.0);
    EXPECT_EQ(measured_shell_faces(sphere.model, Dart(0)), (std::vector{Face{&sphere.model, sphere.face, false}}));
    EXPECT_EQ(measured_shell_faces(sphere.model, Dart(3)), (std::vector{Face{&sphere.model, sphere.face, true}}));
    const testing::RegisteredPolyhedron square = testing::planar_square();
    EXPECT_EQ(testing::fault_text([&] { measured_shell_faces(square.model, Dart(40)); }),
              "a measured shell must have a registered sheet");
}

// A face whose boundary pcurve runs 1e300 radians round a circle once made the
// cut lists grow without end; it now misses its tolerance.
TEST(MassProperties, ReportsTheFirstFaceThatCannotBeMeasured) {
    const MeasureError degenerate = MeasureError::DegenerateMeasure{};
    EXPECT_EQ(signed_volume_of_faces({}).error(), degenerate);
    EXPECT_EQ(surface_properties({}).error(), degenerate);

    testing::CylinderSolid far = testing::cylinder_solid(1.0, 2.0);
    PcurveMap& pcurves = far.model.faces_mut().get(far.bottom)->pcurves;
    pcurves.begin()->second.interval = {0.0, 1e300};
    const MeasureError missed = MeasureError::FaceToleranceMissed{far.bottom};
    EXPECT_EQ(signed_volume_of_faces(measured_shell_faces(far.model, Dart(0))).error(), missed);
    EXPECT_EQ(surface_properties(std::vector{Face{&far.model, far.bottom, false}}).error(), missed);
    EXPECT_EQ(solid_mass_properties(Solid{&far.model, far.solid}).error(), missed);

    // A face 1e300 wide on a surface swept along a flat helix: every inner
    // integral would be cut at each quarter turn of its parameter.
    testing::RegisteredPolyhedron wide = testing::planar_square();
    FaceAttr& wide_face = *wide.model.faces_mut().get(wide.face_keys[0]);
    wide_face.surface = RuledSurface{Helix{Frame::world(), 1.0, 0.0}, {0, 0, 1}};
    // (Lengths written out: the squared width overflows.)
    const std::vector<TrimmedCurve2> sides = {{Line2{{0, 0}, {1, 0}, 1.0}, {0.0, 1e300}},
                                              {Line2{{1e300, 0}, {0, 1}, 1.0}, {0.0, 1.0}},
                                              {Line2{{1e300, 1}, {-1, 0}, 1.0}, {0.0, 1e300}},
                                              {Line2{{0, 1}, {0, -1}, 1.0}, {0.0, 1.0}}};
    for (std::size_t k = 0; k < 4; ++k) wide_face.pcurves.at(wide.faces[0][k].start) = sides[k];
    const std::vector<Face> wide_faces = {Face{&wide.model, wide.face_keys[0], false}};
    const MeasureError wide_missed = MeasureError::FaceToleranceMissed{wide.face_keys[0]};
    EXPECT_EQ(surface_properties(wide_faces).error(), wide_missed);
    EXPECT_EQ(signed_volume_of_faces(wide_faces).error(), wide_missed);

    testing::RegisteredPolyhedron cube = testing::measured_cube(1.0);
    cube.model.faces_mut().get(cube.face_keys[3])->pcurves.clear();
    const auto unreadable = solid_mass_properties(Solid{&cube.model, cube.solid});
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_TRUE(unreadable.error().is<MeasureError::UnreadableBoundary>());
    EXPECT_EQ(unreadable.error().face(), cube.face_keys[3]);

    // A surface that evaluates to NaN leaves the frame without a size.
    const testing::BrokenOnPurpose nan_radius;
    testing::ScaffoldSolid nan_sphere = testing::sphere_solid(kNaN);
    EXPECT_EQ(surface_properties(std::vector{Face{&nan_sphere.model, nan_sphere.face, false}}).error(), degenerate);
}

TEST(SolidMassProperties, RefusesShellsOfTheWrongOrientation) {
    // Every face of the cube turned inwards: the outer shell is wrong.
    testing::RegisteredPolyhedron inside_out = testing::measured_cube(1.0);
    for (FaceKey key : inside_out.face_keys) inside_out.model.reverse_face(key);
    const auto outer = solid_mass_properties(Solid{&inside_out.model, inside_out.solid});
    ASSERT_FALSE(outer.has_value());
    EXPECT_EQ(outer.error(), MeasureError(MeasureError::WrongShellOrientation{0}));
    EXPECT_EQ(outer.error().message(), "shell 0 has the wrong orientation for its solid side");

    // The void oriented like an outer shell.
    testing::RegisteredPolyhedron hollow = testing::hollow_block();
    for (std::size_t f = 6; f < 12; ++f) hollow.model.reverse_face(hollow.face_keys[f]);
    EXPECT_EQ(solid_mass_properties(Solid{&hollow.model, hollow.solid}).error(),
              MeasureError(MeasureError::WrongShellOrientation{1}));
}

}  // namespace
}  // namespace tolm
