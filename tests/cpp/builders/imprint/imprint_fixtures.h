// Faces to imprint and the checks every imprinted result goes through: a
// square (at any scale), a triangle, a square with a hole, a cylinder band
// between v = 0 and v = 10, a closed sphere, a spherical cap and a closed
// torus; imprints of circles, arcs and segments on them; and the checks after
// a success (commit, shape check, face count, area sum, edge curves on their
// spans) and after a failure (rollback restores the snapshot exactly).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "builders/fixtures.h"
#include "measure/measure_fixtures.h"
#include "model/views/view_fixtures.h"
#include "shape_check.h"
#include "special_values.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/builders/imprint/imprints.h"
#include "tolm/measure/mass.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"

namespace tolm::testing {

struct ImprintFixture {
    Model model;
    FaceKey face = FaceKey::null();
};

// A committed polygon face on the world plane, through the corners in order.
inline ImprintFixture polygon_fixture(std::vector<Point> corners) {
    ImprintFixture r{model_in_transaction()};
    const ProfileKey profile = add_polygon(r.model, corners);
    r.face = *face_from_profile(r.model, profile);
    must_commit(r.model);
    return r;
}

inline ImprintFixture square_fixture(double side = 4.0) {
    return polygon_fixture({{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}});
}

inline ImprintFixture triangle_fixture() { return polygon_fixture({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}); }

// A 4 x 4 square with a 2 x 2 hole over [1, 3]².
inline ImprintFixture holed_square_fixture() {
    CutSquare s = planar_cut_square();
    return {std::move(s.model), s.face};
}

// The square [0, 4s]² with square holes, as polygon_with_holes_face makes
// it: each hole joined by its cut to the outer loop's first corner. Each hole
// is given by its lower corner and side, before scaling by s.
inline ImprintFixture plate_fixture(double s = 1.0, std::vector<std::array<double, 3>> holes = {{1, 1, 2}}) {
    ImprintFixture r{model_in_transaction()};
    const std::vector<Point> outer = {{0, 0, 0}, {4 * s, 0, 0}, {4 * s, 4 * s, 0}, {0, 4 * s, 0}};
    std::vector<std::vector<Point>> rings;
    for (const auto& [x, y, w] : holes) {
        rings.push_back({{x * s, y * s, 0}, {x * s, (y + w) * s, 0}, {(x + w) * s, (y + w) * s, 0}, {(x + w) * s, y * s, 0}});
    }
    auto face = polygon_with_holes_face(r.model, Frame::world(), outer, rings);
    EXPECT_TRUE(face.has_value());
    r.face = *face;
    must_commit(r.model);
    return r;
}

inline constexpr double kBandHeight = 10.0;

// The side of the unit cylinder between v = 0 and v = 10: the bottom circle
// running with u, the top one against it, the seam at u = 0 owned by the face.
inline ImprintFixture band_fixture() {
    GMap map;
    const Side bottom = add_side(map);
    const Side seam_up = add_side(map);
    const Side top = add_side(map);
    const Side seam_down = add_side(map);
    close_cycle(map, {bottom, seam_up, top, seam_down});
    must(map.sew(Dim::Two, seam_up.start, seam_down.end));
    ImprintFixture r{model_with_map(std::move(map))};
    Model& m = r.model;
    m.begin_transaction();
    PcurveMap pcurves;
    m.add_vertex({bottom.start, {1, 0, 0}, {}}, Lineage::fresh());
    m.add_edge({bottom.start, Circle{Frame::world(), 1.0}, {}}, Lineage::fresh());
    pcurves.emplace(bottom.start, TrimmedCurve2{Line2{{0.0, 0.0}, {1.0, 0.0}, 1.0}, {0.0, kFullTurn}});
    const Circle top_circle{Frame::from_xz({0, 0, kBandHeight}, {1, 0, 0}, {0, 0, -1}), 1.0};
    m.add_vertex({top.start, {1, 0, kBandHeight}, {}}, Lineage::fresh());
    m.add_edge({top.start, top_circle, {}}, Lineage::fresh());
    pcurves.emplace(top.start, TrimmedCurve2{Line2{{kFullTurn, kBandHeight}, {-1.0, 0.0}, 1.0}, {0.0, kFullTurn}});
    r.face = m.add_face(FaceAttr::from_loops(Cylinder{Frame::world(), 1.0},
                                             {LoopDefinition::wrapping(bottom.start, ParameterAxis::U),
                                              LoopDefinition::wrapping(top.start, ParameterAxis::U)},
                                             std::move(pcurves)),
                        Lineage::fresh());
    m.embedding_mut().insert(Dim::One, seam_up.start, CellOwner(r.face));
    m.add_profile(bottom.start, Lineage::fresh());
    m.add_profile(top.start, Lineage::fresh());
    must_commit(m);
    return r;
}

inline ImprintFixture sphere_fixture() {
    ClosedSphere s = closed_sphere();
    return {std::move(s.model), s.face};
}

inline ImprintFixture cap_fixture() {
    Cap c = spherical_cap();
    return {std::move(c.model), c.face};
}

inline ImprintFixture torus_fixture() {
    ScaffoldSolid t = torus_solid(3.0, 1.0);
    return {std::move(t.model), t.face};
}

// --- Imprints on the world plane (u, v) = (x, y). ---

// The circle about the centre, counter-clockwise from angle 0.
inline Imprint plane_circle(Point2 center, double radius) {
    return {Circle{Frame::new_({center.x, center.y, 0}, {1, 0, 0}, {0, 1, 0}), radius},
            {0.0, kFullTurn},
            TrimmedCurve2{Circle2{center, {1, 0}, {0, 1}, radius}, {0.0, kFullTurn}}};
}

// The arc of that circle from angle a to angle b.
inline Imprint plane_arc(Point2 center, double radius, double a, double b) {
    Imprint c = plane_circle(center, radius);
    c.interval = {a, b};
    c.pcurve.interval = {a, b};
    return c;
}

inline Imprint plane_segment(Point2 a, Point2 b) {
    const Vector d{b.x - a.x, b.y - a.y, 0};
    const double length = d.length();
    return {Line{Axis{{a.x, a.y, 0}, d / length}, length},
            {0.0, 1.0},
            TrimmedCurve2{Line2{a, Vector2{b.x - a.x, b.y - a.y} / length, length}, {0.0, 1.0}}};
}

// On the unit cylinder (u, v) ↦ (cos u, sin u, v): the circle at height v,
// once round with u from u0.
inline Imprint cylinder_ring(double v, double u0 = 0.0, double turn = kFullTurn) {
    return {Circle{Frame::new_({0, 0, v}, {1, 0, 0}, {0, 1, 0}), 1.0},
            {u0, u0 + turn},
            TrimmedCurve2{Line2{{0.0, v}, {1.0, 0.0}, 1.0}, {u0, u0 + turn}}};
}

// On the unit sphere: the latitude circle at v, once round with u.
inline Imprint sphere_latitude(double v) {
    return {Circle{Frame::new_({0, 0, std::sin(v)}, {1, 0, 0}, {0, 1, 0}), std::cos(v)},
            {0.0, kFullTurn},
            TrimmedCurve2{Line2{{0.0, v}, {1.0, 0.0}, 1.0}, {0.0, kFullTurn}}};
}

// On the unit sphere: the meridian at longitude u from latitude v0 to v1.
inline Imprint sphere_meridian(double u, double v0, double v1) {
    const double length = std::abs(v1 - v0);
    return {Circle{Frame::new_({0, 0, 0}, {std::cos(u), std::sin(u), 0}, {0, 0, 1}), 1.0},
            {v0, v1},
            TrimmedCurve2{Line2{{u, v0}, {0.0, v1 > v0 ? 1.0 : -1.0}, length}, {0.0, 1.0}}};
}

// --- Checks. ---

inline std::size_t live_faces(const Model& model) { return model.faces().size(); }

inline double faces_area(const Model& model, std::span<const FaceKey> keys) {
    std::vector<Face> faces;
    for (FaceKey k : keys) faces.push_back(Face{&model, k, false});
    auto props = surface_properties(faces);
    EXPECT_TRUE(props.has_value());
    return props ? props->amount : std::nan("");
}

// The face and every face the sections made.
inline std::vector<FaceKey> imprinted_faces(FaceKey face, std::span<const PlacedSection> sections) {
    std::vector<FaceKey> keys{face};
    for (const PlacedSection& s : sections) {
        for (FaceKey k : {s.face, s.new_face}) {
            // A section that joined two loops names no new face.
            if (!k.is_null() && std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
        }
    }
    return keys;
}

// A dart index that the imprint carried through its cuts answers every
// lookup as an index built afresh from the edited state does.
inline void expect_index_as_built(const Model& model) {
    if (!model.dart_index_is_built()) return;
    const Model fresh = model.snapshot();
    const GMap& map = model.topology();
    for (std::size_t i = 0; i < map.dart_count(); ++i) {
        const Dart d(i);
        if (!map.contains(d)) continue;
        SCOPED_TRACE(d.describe());
        const Dart v = map.cell_representative(d, Dim::Zero), e = map.cell_representative(d, Dim::One);
        const Dart f = map.cell_representative(d, Dim::Two);
        ASSERT_EQ(model.vertex_key_of_cell(v), fresh.vertex_key_of_cell(v));
        ASSERT_EQ(model.edge_key_of_cell(e), fresh.edge_key_of_cell(e));
        ASSERT_EQ(model.face_key_of_cell(f), fresh.face_key_of_cell(f));
        ASSERT_EQ(model.profile_key_at_dart(d), fresh.profile_key_at_dart(d));
        ASSERT_EQ(model.profile_component_key(d), fresh.profile_component_key(d));
        ASSERT_EQ(model.sheet_key_of_dart(d), fresh.sheet_key_of_dart(d));
        ASSERT_EQ(model.solid_key_at_dart(d), fresh.solid_key_at_dart(d));
        const auto kept = model.dart_index().defined_at(d), built = fresh.dart_index().defined_at(d);
        ASSERT_EQ(std::vector<EntityKey>(kept.begin(), kept.end()), std::vector<EntityKey>(built.begin(), built.end()));
    }
    for (const auto& [key, record] : model.faces()) {
        ASSERT_EQ(model.dart_index().face_cell(key), fresh.dart_index().face_cell(key)) << key.describe();
    }
}

// After a successful imprint_face: the dart index is as built, the edit
// commits, the shape is sound, the face count is as expected, the areas sum to
// the original's and every new edge follows its stretch of imprint.
// A labelling that the imprint carried through its cuts gives every dart the
// owners a labelling built afresh from the edited state gives.
inline void expect_labelling_as_built(const Model& model) {
    if (!model.labelling_is_built()) return;
    const Labelling* kept = model.try_labelling();
    ASSERT_NE(kept, nullptr);
    const Model fresh = model.snapshot();
    const Labelling* built = fresh.try_labelling();
    ASSERT_NE(built, nullptr);
    const GMap& map = model.topology();
    for (Dim d : kAllDims) {
        SCOPED_TRACE(static_cast<int>(index_of(d)));
        EXPECT_EQ(kept->labelled_count(d), built->labelled_count(d));
        for (std::size_t i = 0; i < map.dart_count(); ++i) {
            ASSERT_EQ(kept->owner_of(d, Dart(i)), built->owner_of(d, Dart(i))) << Dart(i).describe();
        }
    }
}

inline void expect_sound_imprint(Model& model, FaceKey face, std::span<const Imprint> imprints,
                                 std::span<const PlacedSection> sections, std::size_t faces_expected,
                                 double area_before, double scale = 1.0) {
    expect_index_as_built(model);
    expect_labelling_as_built(model);
    auto committed = model.commit();
    ASSERT_TRUE(committed.has_value()) << committed.error().diagnostic_text();
    check_shape(model);
    EXPECT_EQ(live_faces(model), faces_expected);
    const std::vector<FaceKey> keys = imprinted_faces(face, sections);
    EXPECT_NEAR(faces_area(model, keys), area_before, 1e-9 * std::abs(area_before));
    for (const PlacedSection& section : sections) {
        for (const ImprintedEdge& e : section.edges) {
            ASSERT_LT(e.imprint, imprints.size());
            const Imprint& imprint = imprints[e.imprint];
            const EdgeAttr* edge = model.edges().get(e.edge);
            ASSERT_NE(edge, nullptr);
            const TrimmedCurve span = model.edge_trimmed_curve(e.edge, edge->dart);
            for (double f : {0.0, 0.5, 1.0}) {
                const Interval& i = span.interval;
                const Point on_edge = span.curve.point_at(i.start + f * (i.end - i.start));
                const double s = e.from + f * (e.to - e.from);
                const Point on_imprint = imprint.curve.point_at(imprint.interval.start +
                                                                s * (imprint.interval.end - imprint.interval.start));
                EXPECT_LT(on_edge.distance_to(on_imprint), 1e-9 * scale) << e.edge.describe() << " at " << f;
            }
        }
    }
    model.begin_transaction();
}

// After a failure: the caller's rollback gives the committed state back.
inline void expect_rolled_back(Model& model, const Model& snapshot) {
    model.rollback();
    expect_same_state(model, snapshot);
    model.begin_transaction();
}

}  // namespace tolm::testing
