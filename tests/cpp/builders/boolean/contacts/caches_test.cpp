#include <gtest/gtest.h>

#include "builders/boolean/contact_fixtures.h"
#include "builders/imprint/imprint_fixtures.h"
#include "tolm/builders/boolean/contacts/caches.h"
#include "tolm/builders/boolean/contacts/line_spans.h"

namespace tolm::testing {
namespace {

TEST(PairCaches, EachFaceIsConvertedOnceAndShared) {
    ImprintFixture band = band_fixture();
    PairNurbsCache nurbs;
    const auto first = face_patches_cached(nurbs, band.model, band.face, 1e-9);
    ASSERT_TRUE(first);
    const auto again = face_patches_cached(nurbs, band.model, band.face, 1e-9);
    EXPECT_EQ(first->get(), again->get());
    // The band closes around u: only its height is widened, by 1% a side.
    const auto [v0, v1] = (*first)->nurbs.v_domain();
    EXPECT_NEAR(v1 - v0, 1.02 * kBandHeight, 1e-9);

    PairPolygonCache polygons;
    const auto p = face_polygon_cached(polygons, band.model, band.face, 1e-10);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->get(), face_polygon_cached(polygons, band.model, band.face, 1e-10)->get());
    EXPECT_EQ(fault_text([&] { (void)face_polygon_cached(polygons, band.model, FaceKey(60, 1), 1e-10); }),
              "face should be in the model");
}

// The unit cylinder's side between v = 0 and 1 over u in [0, width]: four
// edges, two arcs and two lines, one outer loop.
ImprintFixture cylinder_patch(double width) {
    GMap map;
    std::vector<Side> sides;
    for (int k = 0; k < 4; ++k) sides.push_back(add_side(map));
    close_cycle(map, sides);
    ImprintFixture r{model_with_map(std::move(map))};
    Model& m = r.model;
    m.begin_transaction();
    const Point2 corners[4] = {{0, 0}, {width, 0}, {width, 1}, {0, 1}};
    const Circle bottom{Frame::world(), 1.0};
    const Circle top{Frame::from_xz({0, 0, 1}, {1, 0, 0}, {0, 0, -1}), 1.0};
    PcurveMap pcurves;
    for (std::size_t k = 0; k < 4; ++k) {
        const Point2 a = corners[k], b = corners[(k + 1) % 4];
        m.add_vertex({sides[k].start, on_unit_cylinder(a), {}}, Lineage::fresh());
        if (k == 0)
            m.add_edge({sides[k].start, bottom, {}}, Lineage::fresh());
        else if (k == 2)
            m.add_edge({sides[k].start, top, {}}, Lineage::fresh());
        else
            m.add_edge({sides[k].start, line_between(on_unit_cylinder(a), on_unit_cylinder(b)), {}}, Lineage::fresh());
        pcurves.emplace(sides[k].start, segment_pcurve(a, b));
    }
    r.face = m.add_face(FaceAttr::new_(Cylinder{Frame::world(), 1.0}, sides[0].start, {}, std::move(pcurves)),
                        Lineage::fresh());
    m.add_profile(sides[0].start, Lineage::fresh());
    must_commit(m);
    return r;
}

// A face that does not close round u is widened by 1% a side, but never past
// one turn: a patch longer than that holds a sliver of the surface twice,
// and a section across the sliver was traced on both copies.
TEST(PairCaches, APatchIsWidenedToOneTurnAtMost) {
    struct Case {
        double width, patch_width;
    };
    for (const Case c : {Case{3.0, 3.06}, Case{6.2, kFullTurn}, Case{kFullTurn - 1e-3, kFullTurn}}) {
        ImprintFixture patch = cylinder_patch(c.width);
        PairNurbsCache nurbs;
        const auto bounds = face_patch_bounds_cached(nurbs, patch.model, patch.face, 1e-9);
        ASSERT_TRUE(bounds) << c.width;
        const auto [u0, u1, v0, v1] = *bounds;
        EXPECT_NEAR(u1 - u0, c.patch_width, 1e-12) << c.width;
        EXPECT_NEAR(0.5 * (u0 + u1), 0.5 * c.width, 1e-12) << c.width;
        EXPECT_NEAR(v0, -0.01, 1e-12) << c.width;
        EXPECT_NEAR(v1, 1.01, 1e-12) << c.width;
    }
}

// A polygon is laid out for the tolerance asked for: a caller with another one
// gets its own, not the first caller's, and the first stays cached.
TEST(PairCaches, APolygonServesOnlyItsOwnTolerance) {
    for (double s : {1e-3, 1.0, 1e4}) {
        ImprintFixture square = square_fixture(4 * s);
        PairPolygonCache polygons;
        const auto fine = face_polygon_cached(polygons, square.model, square.face, 1e-10 * s);
        const auto coarse = face_polygon_cached(polygons, square.model, square.face, 1e-2 * s);
        ASSERT_TRUE(fine && coarse);
        EXPECT_EQ((*fine)->requested_tolerance, 1e-10 * s);
        EXPECT_EQ((*coarse)->requested_tolerance, 1e-2 * s);
        EXPECT_GT((*coarse)->tolerance, (*fine)->tolerance) << s;
        EXPECT_NE(coarse->get(), fine->get());
        EXPECT_EQ(face_polygon_cached(polygons, square.model, square.face, 1e-10 * s)->get(), fine->get());
    }
}

TEST(PairCaches, AFaceWithoutATrimCurveIsAnErrorAndIsNotStored) {
    ImprintFixture square = square_fixture();
    square.model.begin_transaction();
    const Face face{&square.model, square.face, false};
    const Edge edge = face.edges().front();
    square.model.faces_mut().get(square.face)->pcurves.erase(edge.dart);
    PairPolygonCache polygons;
    const auto p = face_polygon_cached(polygons, square.model, square.face, 1e-10);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().to_string(),
              "face " + square.face.describe() + " has no trim curve for edge " + edge.key.describe());
    EXPECT_TRUE(polygons.polygons.empty());
}

std::vector<LineSpan> spans_of(const ImprintFixture& f, Point origin, Vector direction) {
    PairPolygonCache polygons;
    auto polygon = face_polygon_cached(polygons, f.model, f.face, 1e-10);
    auto spans = line_spans_in_planar_face(f.model, f.face, *polygon, origin, direction, IntersectionOptions{});
    if (!spans) throw std::runtime_error(spans.error().to_string());
    return *spans;
}

TEST(LineSpansInPlanarFace, FindsTheStretchesInsideTheFace) {
    for (double s : {1e-3, 1.0, 1e4}) {
        const ImprintFixture square = square_fixture(4 * s);
        // Along the diagonal: from corner to corner.
        const auto diagonal = spans_of(square, {0, 0, 0}, Vector{1, 1, 0} / std::sqrt(2.0));
        ASSERT_EQ(diagonal.size(), 1u) << s;
        EXPECT_NEAR(diagonal[0].s0, 0.0, 1e-9 * s);
        EXPECT_NEAR(diagonal[0].s1, 4 * std::sqrt(2.0) * s, 1e-9 * s);
        // Through the middle, starting outside.
        const auto across = spans_of(square, Point{-s, 2 * s, 0}, Vector{1, 0, 0});
        ASSERT_EQ(across.size(), 1u);
        EXPECT_NEAR(across[0].s0, 1.0 * s, 1e-9 * s);
        EXPECT_NEAR(across[0].s1, 5.0 * s, 1e-9 * s);
        // Perpendicular to the plane, and touching one corner only.
        EXPECT_TRUE(spans_of(square, Point{s, s, 0}, {0, 0, 1}).empty());
        EXPECT_TRUE(spans_of(square, Point{4 * s, 0, 0}, Vector{1, 1, 0} / std::sqrt(2.0)).empty());
    }
    // A hole splits the stretch in two.
    const ImprintFixture holed = holed_square_fixture();
    const auto spans = spans_of(holed, {-1, 2, 0}, {1, 0, 0});
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_NEAR(spans[0].s0, 1.0, 1e-9);
    EXPECT_NEAR(spans[0].s1, 2.0, 1e-9);
    EXPECT_NEAR(spans[1].s0, 4.0, 1e-9);
    EXPECT_NEAR(spans[1].s1, 5.0, 1e-9);
}

}  // namespace
}  // namespace tolm::testing
