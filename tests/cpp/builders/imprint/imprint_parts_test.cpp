/*
 * Tests the building blocks of imprinting one by one, from plain records up to edits of a model.
 * The record tests work on imprint values alone: closedness, sub-spans, reversal, coverage,
 * renumbering and sampling. The support tests read loop corners from a face's pcurves and match uv
 * points against them. The section tests open a transaction on a fixture, let fresh_section_edges
 * add the darts of a chain, and then hand the result to the sewing or placing step. None of them
 * commits its edits, so they check links, records and errors rather than a finished shape.
 */
#include <gtest/gtest.h>

#include <vector>

#include "builders/imprint/imprint_fixtures.h"

namespace tolm {
namespace {

using testing::ImprintFixture;

// The space curve spans its whole unit length whatever the argument; only the pcurve's interval
// shrinks to it. The distance between the uv ends is therefore exactly the length passed in.
Imprint short_segment(double length) {
    return {Line{Axis{{0, 0, 0}, {1, 0, 0}}, 1.0}, {0, 1}, TrimmedCurve2{Line2{{0, 0}, {1, 0}, 1.0}, {0.0, length}}};
}

// Closedness is judged on the pcurve's ends: the case with gap 0 counts as closed although its
// space curve runs from x = 0 to x = 1.
TEST(ImprintRecords, Closedness) {
    struct Case {
        double gap;
        bool closed;
    };
    // The bound lies at 1e-9 and includes it: a gap of exactly 1e-9 still closes, 1.5e-9 does not.
    const Case cases[] = {{0.0, true}, {1e-9, true}, {1.5e-9, false}, {1.0, false}};
    for (const Case& c : cases) EXPECT_EQ(short_segment(c.gap).is_closed(), c.closed) << c.gap;
    // The circle's ends at angles 0 and 2π are computed separately and may differ by rounding,
    // which the tolerance absorbs.
    EXPECT_TRUE(testing::plane_circle({1, 1}, 1).is_closed());
}

TEST(ImprintRecords, SpansAndReversal) {
    Imprint base = testing::plane_segment({0, 0}, {4, 0});
    // Gives the space curve an interval unlike the pcurve's [0, 1], so that a mix-up of the two
    // would show.
    base.interval = {2, 6};
    struct Case {
        double a, b;
        Interval curve, pcurve;
    };
    // Fractions are mapped into each interval separately: 0.25 of [2, 6] is 2 + 0.25 * 4 = 3,
    // while the pcurve's stays 0.25. The last case runs from 1 to 0, giving decreasing intervals,
    // which is how direction is recorded; the curve itself stays unchanged.
    const Case cases[] = {
        {0.25, 0.5, {3, 4}, {0.25, 0.5}},
        {0, 1, {2, 6}, {0, 1}},
        {1, 0, {6, 2}, {1, 0}},
    };
    for (const Case& c : cases) {
        const Imprint piece = base.sub_span(c.a, c.b);
        EXPECT_EQ(piece.interval, c.curve);
        EXPECT_EQ(piece.pcurve.interval, c.pcurve);
        EXPECT_EQ(piece.curve, base.curve);
    }
    const Imprint reversed = base.reversed();
    EXPECT_EQ(reversed.interval, (Interval{6, 2}));
    EXPECT_EQ(reversed.pcurve.interval, (Interval{1, 0}));
    EXPECT_TRUE(reversed_imprint_chain({}).empty());
    const Imprint second = testing::plane_segment({4, 0}, {4, 4});
    const std::vector<Imprint> chain = {base, second};
    // Reversing a chain reverses both the order of its pieces and each piece, so the result starts
    // at (4, 4), where the last segment ended, and still joins end to start.
    const std::vector<Imprint> back = reversed_imprint_chain(chain);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].pcurve.interval, second.reversed().pcurve.interval);
    EXPECT_EQ(back[0].pcurve.point_at_fraction(0), (Point2{4, 4}));
    EXPECT_EQ(back[1].interval, reversed.interval);
}

TEST(ImprintRecords, CoverageNamesTheSmallestMissingImprint) {
    const EdgeKey e(1, 1);
    // Edges exist for imprints 0 and 3 only, in the caller's numbering; anything else that is
    // asked for counts as missing.
    const std::vector<PlacedSection> sections = {{{{e, 0, 0, 1}, {e, 3, 0, 1}}, FaceKey(1, 1), FaceKey(2, 1)}};
    const std::vector<std::uint64_t> closed = {4, 1};
    const std::vector<std::uint64_t> open = {0, 2, 3};
    struct Case {
        std::vector<std::uint64_t> closed;
        std::vector<ImprintSegment> segments;
        std::optional<std::uint64_t> missing;
    };
    // The closed list holds caller's numbers directly, whereas a segment's last field indexes the
    // open table. In the first case both 4 and 1 lack an edge and the smaller is reported, not the
    // first listed. In the second, entries 0 and 2 of the table lead to imprints 0 and 3, which
    // both have edges.
    const Case cases[] = {
        {{4, 1}, {}, 1},
        {{}, {{0, 1, 0, 1, 0}, {0, 1, 1, 2, 2}}, std::nullopt},
        // Open imprint 1 (caller's 2) left a segment and no edge.
        {{}, {{0, 1, 0, 1, 1}}, 2},
        // A segment numbered beyond the open table asks for nothing.
        {{}, {{0, 1, 0, 1, 7}}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto checked = check_imprints_placed(FaceKey(1, 1), sections, c.segments, c.closed, open);
        if (!c.missing) {
            EXPECT_TRUE(checked.has_value());
        } else {
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error(), ImprintError(ImprintError::ImprintNotPlaced{FaceKey(1, 1), *c.missing}));
        }
    }
    std::vector<PlacedSection> renumbered = sections;
    const std::vector<std::uint64_t> table = {5, 6, 7, 8};
    // Each edge's imprint number is replaced in place by the table entry at that position: 0
    // becomes 5 and 3 becomes 8.
    remap_imprint_indices(renumbered, table);
    EXPECT_EQ(renumbered[0].edges[0].imprint, 5u);
    EXPECT_EQ(renumbered[0].edges[1].imprint, 8u);
}

TEST(ImprintRecords, ChainSamples) {
    const std::vector<Imprint> chain = {testing::plane_segment({0, 0}, {4, 0}), testing::plane_segment({4, 0}, {0, 4}),
                                        testing::plane_segment({0, 4}, {0, 0})};
    const std::vector<Point2> samples = imprint_pcurve_samples(chain);
    // Each segment gives 16 samples, its start included and its end left to the next segment, so
    // no joint appears twice. Sample 4 lies 4/16 along the first side, at u = 1, and sample 16 is
    // the start of the second. The area is 4 * 4 / 2 = 8, positive because the chain runs
    // counter-clockwise.
    ASSERT_EQ(samples.size(), 48u);
    EXPECT_EQ(samples[0], (Point2{0, 0}));
    EXPECT_EQ(samples[16], (Point2{4, 0}));
    EXPECT_EQ(samples[4], (Point2{1, 0}));
    EXPECT_NEAR(signed_uv_area(samples), 8.0, 1e-12);
}

TEST(FaceSupport, CornersOfEachLoop) {
    struct Case {
        const char* name;
        ImprintFixture fixture;
        std::size_t corners;
        Point2 first;
    };
    Case cases[] = {
        {"square", testing::square_fixture(), 4, {0, 0}},
        {"triangle", testing::triangle_fixture(), 3, {0, 0}},
        // The hole's corners are left out.
        {"holed square", testing::holed_square_fixture(), 4, {0, 0}},
        // One corner per wrapping loop, the bottom one first; its vertex at
        // u = 0 is moved next to the middle of its pcurve.
        {"band", testing::band_fixture(), 2, {kFullTurn, 0}},
        {"closed sphere", testing::sphere_fixture(), 0, {}},
        {"spherical cap", testing::cap_fixture(), 1, {kFullTurn, testing::kCapLatitude}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto support = FaceSupport::new_(c.fixture.model, c.fixture.face);
        ASSERT_TRUE(support.has_value()) << support.error().diagnostic_text();
        ASSERT_EQ(support->corners.size(), c.corners);
        // A closed sphere has no loop corners, so there is no first one to compare.
        if (c.corners == 0) continue;
        EXPECT_LT(support->corners[0].uv.distance_to(c.first), 1e-12);
        for (const SupportCorner& corner : support->corners) EXPECT_FALSE(corner.vertex.is_null());
    }
    const ImprintFixture square = testing::square_fixture();
    // The fixture holds a single face, so an index three further on names none.
    const FaceKey dead(square.face.index() + 3, 1);
    EXPECT_EQ(FaceSupport::new_(square.model, dead).error(), ImprintError(ImprintError::MissingFace{dead}));
    ImprintFixture bare = testing::square_fixture();
    bare.model.begin_transaction();
    // Corners are taken from the pcurves, so a face whose loops remain but whose pcurves are gone
    // must give an error, not a shorter list.
    bare.model.faces_mut().get(bare.face)->pcurves.clear();
    auto missing = face_loop_corners(bare.model, bare.face);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is<ImprintError::MissingPcurve>());
}

TEST(FaceSupport, CornerMatchingModuloPeriods) {
    const Surface cylinder = Cylinder{Frame::world(), 1.0};
    const Surface plane = Plane{Frame::world()};
    // The corner keys are null because matching looks at uv positions only.
    const std::vector<SupportCorner> one = {{{0, 0}, VertexKey::null()}};
    const std::vector<SupportCorner> two = {{{1, 1}, VertexKey::null()}, {{1, 1 + 4e-10}, VertexKey::null()}};
    const std::vector<SupportCorner> equal = {{{1, 1 + 4e-10}, VertexKey::null()}, {{1, 1 - 4e-10}, VertexKey::null()}};
    const std::vector<SupportCorner> none;
    struct Case {
        const char* name;
        const Surface* surface;
        const std::vector<SupportCorner>* corners;
        Point2 point;
        std::optional<std::size_t> found;
    };
    // On the cylinder the point is brought back by one period in u to 0.5e-9 from the corner; a
    // plane has no period, so the same point finds nothing. Of the two close corners, the second
    // is 1e-10 away and the first 3e-10, so index 1 wins, and a tie goes to the lower index.
    const Case cases[] = {
        {"a period away on a cylinder", &cylinder, &one, {kFullTurn + 0.5e-9, 0}, 0},
        {"a period away on a plane", &plane, &one, {kFullTurn + 0.5e-9, 0}, std::nullopt},
        {"the nearer of two", &plane, &two, {1, 1 + 3e-10}, 1},
        {"the earlier of equals", &plane, &equal, {1, 1}, 0},
        {"beyond the tolerance", &plane, &one, {2e-9, 0}, std::nullopt},
        {"no corners", &plane, &none, {0, 0}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(find_uv_corner(*c.surface, *c.corners, c.point), c.found) << c.name;
}

TEST(FreshSections, DartsLinksAndVertices) {
    // One imprint must close on itself, while three meet at joints; the two differ in links and in
    // vertices.
    for (std::size_t n : {std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(n);
        ImprintFixture f = testing::square_fixture();
        f.model.begin_transaction();
        std::vector<Imprint> chain;
        if (n == 1) {
            chain = {testing::plane_circle({2, 2}, 1)};
        } else {
            chain = {testing::plane_segment({1, 1}, {3, 1}), testing::plane_segment({3, 1}, {2, 3}),
                     testing::plane_segment({2, 3}, {1, 1})};
        }
        const std::size_t darts_before = f.model.topology().dart_count();
        const std::size_t vertices_before = f.model.vertices().size();
        const FreshSection s = fresh_section_edges(f.model, f.face, f.model.faces().get(f.face)->surface, chain);
        const GMap& map = f.model.topology();
        ASSERT_EQ(map.dart_count(), darts_before + 2 * n);
        ASSERT_EQ(s.edges.size(), n);
        EXPECT_EQ(s.pcurves.size(), n);
        EXPECT_EQ(s.first_dart, Dart(darts_before));
        for (std::size_t k = 0; k < n; ++k) {
            // Imprint k takes the new darts 2k and 2k + 1, its start and its end. Dim::Zero links
            // the pair, and Dim::One links the end to the start of the next imprint, modulo n.
            // With n = 1 the end links back to its own start.
            const Dart a(darts_before + 2 * k), b(darts_before + 2 * k + 1);
            EXPECT_EQ(map.alpha(Dim::Zero, a), b);
            EXPECT_EQ(map.alpha(Dim::One, b), Dart(darts_before + 2 * ((k + 1) % n)));
            EXPECT_EQ(s.edges[k].dart, a);
            EXPECT_EQ(s.edges[k].pcurve, chain[k].pcurve);
            EXPECT_EQ(s.edges[k].start_uv, chain[k].pcurve.point_at_fraction(0));
            // The pcurve is keyed by the start dart alone, hence one entry per imprint and not per
            // dart.
            EXPECT_TRUE(s.pcurves.contains(a));
        }
        // A vertex at every joint, only when there are joints.
        EXPECT_EQ(f.model.vertices().size(), vertices_before + (n == 1 ? 0 : n));
    }
}

TEST(FreshSections, SidesFromDifferentChainsAreNotSewn) {
    ImprintFixture f = testing::square_fixture();
    f.model.begin_transaction();
    const Surface surface = f.model.faces().get(f.face)->surface;
    const std::vector<Imprint> one = {testing::plane_circle({1, 1}, 0.5)};
    const std::vector<Imprint> other = {testing::plane_circle({3, 3}, 0.5)};
    const FreshSection a = fresh_section_edges(f.model, f.face, surface, one);
    const FreshSection b = fresh_section_edges(f.model, f.face, surface, other);
    // Taken before the call to show that a refused sewing leaves every link as it was.
    const GMap::Alphas before = f.model.topology().alphas();
    auto sewn = sew_section_sides(f.model, f.face, a.edges, b.edges);
    ASSERT_FALSE(sewn.has_value());
    EXPECT_EQ(sewn.error(), ImprintError(ImprintError::MissingPcurve{f.face, a.first_dart}));
    EXPECT_TRUE(f.model.topology().alphas() == before);
}

// A face without loops: the loop becomes its only (Inner) loop, joined by a
// cut from the face's own dart.
TEST(FreshSections, ClosedLoopOnAClosedFace) {
    ImprintFixture f = testing::torus_fixture();
    f.model.begin_transaction();
    // A copy, because placing the loop rewrites the face's boundary while the earlier record is
    // still being passed in.
    const FaceAttr record = *f.model.faces().get(f.face);
    const Dart closed = *record.boundary.closed_dart();
    // The pcurve runs from 2π to 0, clockwise in uv, as suits a hole in the source face. Its
    // reversal runs counter-clockwise and becomes the outer loop of the new face inside.
    const Imprint loop{Circle{Frame::world(), 3.5}, {0, kFullTurn},
                       TrimmedCurve2{Circle2{{1, 1}, {1, 0}, {0, 1}, 0.5}, {kFullTurn, 0}}};
    const Imprint back = loop.reversed();
    FreshSection one = fresh_section_edges(f.model, f.face, record.surface, std::span<const Imprint>(&loop, 1));
    FreshSection two = fresh_section_edges(f.model, f.face, record.surface, std::span<const Imprint>(&back, 1));
    // Read before the sections are moved into the call, since the loop records are later compared
    // with these darts.
    const Dart one_first = one.first_dart, two_first = two.first_dart;
    auto placed = place_closed_imprint(f.model, f.face, record, std::move(one), std::move(two));
    ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
    const FaceAttr& source = *f.model.faces().get(f.face);
    ASSERT_NE(source.boundary.loops(), nullptr);
    EXPECT_EQ(*source.boundary.loops(), (std::vector<LoopDefinition>{LoopDefinition::inner(one_first)}));
    const FaceAttr& inside = *f.model.faces().get(placed->new_face);
    EXPECT_EQ(*inside.boundary.loops(), (std::vector<LoopDefinition>{LoopDefinition::outer(two_first)}));
    EXPECT_EQ(inside.pcurves.size(), 1u);
    ASSERT_EQ(placed->edges.size(), 1u);
    EXPECT_EQ(placed->edges[0].imprint, 0u);
    // The cut runs from the far end of the closed dart's edge.
    const Dart turn = f.model.topology().alpha(Dim::One, f.model.topology().alpha(Dim::Zero, closed));
    EXPECT_TRUE(f.model.edge_is_cut(turn));
}


}  // namespace
}  // namespace tolm
