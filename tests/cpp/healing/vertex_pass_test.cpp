// The redundant-vertex pass: the joined line or circle of two edges, the
// joined pcurve on planes and on curved surfaces (across a seam too), and the
// pass over faces and solids, with the refusals it records.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "builders/imprint/imprint_fixtures.h"
#include "healing/healing_fixtures.h"
#include "tolm/builders/edges/operations.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/builders/profiles/operations.h"
#include "tolm/model/views/face.h"
#include "tolm/healing/passes.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

namespace tolm::testing {
namespace {

// Samples along the chain from A through V to B on the given curves.
std::vector<Point> chain_samples(const Curve& first, const Point& a, const Point& v, const Curve& second,
                                 const Point& b) {
    const CurveSamples one = sample_curve_between(first, a, v);
    const CurveSamples two = sample_curve_between(second, v, b);
    std::vector<Point> samples(one.begin(), one.end());
    samples.insert(samples.end(), two.begin(), two.end());
    return samples;
}

TEST(JoinEdgeCurves, LinesAndCircles) {
    const HealingOptions options;
    for (double k : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(k);
        HealingOptions scaled = options;
        scaled.linear_tolerance = 1e-9 * k;
        // Two collinear lines: the line from A to B, its parameter 0 at A and 1 at B.
        const Point a{0, 0, 0}, v{k, 0, 0}, b{3 * k, 0, 0};
        const Curve ab = line_between(a, b);
        const auto line = join_edge_curves(a, v, b, chain_samples(ab, a, v, ab, b), scaled);
        ASSERT_TRUE(line && line->is<Line>());
        EXPECT_NEAR(line->point_at(0).distance_to(a), 0, 1e-12 * k);
        EXPECT_NEAR(line->point_at(1).distance_to(b), 0, 1e-12 * k);

        // Two quarter circles: the half circle from A through V to B.
        const Curve unit = Circle{Frame::world(), k};
        const Point e{k, 0, 0}, n{0, k, 0}, w{-k, 0, 0};
        const auto half = join_edge_curves(e, n, w, chain_samples(unit, e, n, unit, w), scaled);
        ASSERT_TRUE(half && half->is<Circle>());
        EXPECT_NEAR(half->get_if<Circle>()->radius, k, 1e-12 * k);
        EXPECT_NEAR(half->point_at(0).distance_to(e), 0, 1e-12 * k);
        EXPECT_NEAR(half->point_at(kPi / 2).distance_to(n), 0, 1e-12 * k);
        EXPECT_NEAR(half->point_at(kPi).distance_to(w), 0, 1e-12 * k);
        // The same chain the other way round runs the other way.
        const Curve clockwise = Circle{Frame::new_({0, 0, 0}, {1, 0, 0}, {0, -1, 0}), k};
        const auto back = join_edge_curves(w, n, e, chain_samples(clockwise, w, n, clockwise, e), scaled);
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->point_at(kPi / 2).distance_to(n), 0, 1e-12 * k);
        EXPECT_NEAR(back->point_at(kPi).distance_to(e), 0, 1e-12 * k);

        // Arcs of more than a half turn from A to V: the circle still runs
        // from A through V to B, not round the other side.
        for (const double v_turn : {0.6, 0.75, 0.9}) {
            const double b_turn = 0.5 * (v_turn + 1.0);
            const Point far_v = unit.point_at(2 * kPi * v_turn), far_b = unit.point_at(2 * kPi * b_turn);
            const auto long_arc = join_edge_curves(e, far_v, far_b, chain_samples(unit, e, far_v, unit, far_b), scaled);
            ASSERT_TRUE(long_arc && long_arc->is<Circle>()) << v_turn;
            EXPECT_NEAR(long_arc->point_at(2 * kPi * v_turn).distance_to(far_v), 0, 1e-9 * k) << v_turn;
            EXPECT_NEAR(long_arc->point_at(2 * kPi * b_turn).distance_to(far_b), 0, 1e-9 * k) << v_turn;
            // Run backward, the same chain gives the same circle run backward.
            const auto back_arc = join_edge_curves(far_b, far_v, e,
                                                   chain_samples(unit.reversed(), far_b, far_v, unit.reversed(), e),
                                                   scaled);
            ASSERT_TRUE(back_arc) << v_turn;
            EXPECT_NEAR(back_arc->point_at(2 * kPi * (b_turn - v_turn)).distance_to(far_v), 0, 1e-9 * k) << v_turn;
        }

        // A closed chain of two half circles: the whole circle, run from A
        // over the first half (through north, or through south) to V.
        for (const Point& over : {n, Point{0, -k, 0}}) {
            const Curve first = over.y > 0 ? unit : clockwise;
            const Curve second = over.y > 0 ? unit : clockwise;
            const auto whole = join_edge_curves(e, w, e, chain_samples(first, e, w, second, e), scaled);
            ASSERT_TRUE(whole && whole->is<Circle>());
            EXPECT_NEAR(whole->point_at(0).distance_to(e), 0, 1e-12 * k);
            EXPECT_NEAR(whole->point_at(kPi / 2).distance_to(over), 0, 1e-12 * k) << over.y;
            EXPECT_NEAR(whole->point_at(kPi).distance_to(w), 0, 1e-12 * k);
        }

        // Refused: a long line followed by a tangent arc, a vertex off the
        // line, a vertex beyond the far end, and no samples for a closed chain.
        const Point corner{2 * k, 0, 0}, far{3 * k, k, 0};
        const Curve tangent = Circle{Frame::new_({2 * k, k, 0}, {0, -1, 0}, {1, 0, 0}), k};
        EXPECT_FALSE(join_edge_curves(a, corner, far, chain_samples(line_between(a, corner), a, corner, tangent, far),
                                      scaled));
        const Point off{k, 1e-6 * k, 0};
        const auto bent = join_edge_curves(a, off, b, std::vector<Point>{}, scaled);
        EXPECT_TRUE(!bent || !bent->is<Line>());
        const Point beyond{4 * k, 0, 0};
        EXPECT_FALSE(join_edge_curves(a, beyond, b, std::vector<Point>{}, scaled));
        EXPECT_FALSE(join_edge_curves(e, w, e, std::vector<Point>{}, scaled));
    }
}

TEST(JoinFacePcurve, OnPlanesAndCurvedSurfaces) {
    const HealingOptions options;
    // On a plane: the curve in the plane's coordinates over its run from X to Y.
    const Surface plane = Plane{Frame::new_({1, 1, 0}, {1, 0, 0}, {0, 1, 0})};
    const auto line = join_face_pcurve(plane, line_between({1, 1, 0}, {3, 1, 0}), {1, 1, 0}, {3, 1, 0}, options);
    ASSERT_TRUE(line);
    EXPECT_NEAR(line->point_at_fraction(1).distance_to({2, 0}), 0, 1e-12);
    const Curve circle = Circle{Frame::world(), 1.0};
    const auto arc = join_face_pcurve(plane, circle, {0, 1, 0}, {1, 0, 0}, options);
    ASSERT_TRUE(arc && arc->curve.is<Circle2>());
    EXPECT_NEAR(arc->interval.end - arc->interval.start, 1.5 * kPi, 1e-12);

    const struct {
        const char* name;
        Surface surface;
        Curve curve;
        Point start, end;
        bool straight;
    } cases[] = {
        // A half circle on a cylinder: straight along u (arcs stray from their chords).
        {"a half circle round a cylinder", Cylinder{Frame::world(), 1.0},
         Circle{Frame::new_({0, 0, 0.5}, {1, 0, 0}, {0, 1, 0}), 1.0}, {1, 0, 0.5}, {-1, 0, 0.5}, true},
        // Across the seam at u = 0: unwrapped into one straight line.
        {"an arc across a cylinder's seam", Cylinder{Frame::world(), 1.0},
         Circle{Frame::new_({0, 0, 0.5}, {1, 0, 0}, {0, 1, 0}), 1.0},
         {std::cos(-1.0), std::sin(-1.0), 0.5}, {std::cos(1.0), std::sin(1.0), 0.5}, true},
        {"a whole circle round a cylinder", Cylinder{Frame::world(), 1.0},
         Circle{Frame::new_({0, 0, 0.5}, {1, 0, 0}, {0, 1, 0}), 1.0}, {1, 0, 0.5}, {1, 0, 0.5}, true},
        {"a line along a cylinder", Cylinder{Frame::world(), 1.0}, line_between({0, 1, 0}, {0, 1, 2}), {0, 1, 0},
         {0, 1, 2}, true},
        {"a parallel of a sphere", Sphere{Frame::world(), 2.0},
         Circle{Frame::new_({0, 0, 1}, {1, 0, 0}, {0, 1, 0}), std::sqrt(3.0)}, {std::sqrt(3.0), 0, 1},
         {-std::sqrt(3.0), 0, 1}, true},
        {"a circle of a cone", Cone{Frame::world(), 1.0, 0.25}, Circle{Frame::world(), 1.0}, {1, 0, 0}, {0, 1, 0},
         true},
        // A tube circle of a torus runs straight along v.
        {"a tube circle of a torus", Torus{Frame::world(), 3.0, 1.0},
         Circle{Frame::new_({3, 0, 0}, {1, 0, 0}, {0, 0, 1}), 1.0}, {4, 0, 0}, {2, 0, 0}, true},
    };
    for (const auto& c : cases) {
        const auto pcurve = join_face_pcurve(c.surface, c.curve, c.start, c.end, options);
        ASSERT_TRUE(pcurve) << c.name;
        EXPECT_EQ(pcurve->curve.is<Line2>(), c.straight) << c.name;
        const Point2 first = pcurve->point_at_fraction(0), last = pcurve->point_at_fraction(1);
        EXPECT_NEAR(c.surface.point_at(first.x, first.y).distance_to(c.start), 0, 1e-9) << c.name;
        EXPECT_NEAR(c.surface.point_at(last.x, last.y).distance_to(c.end), 0, 1e-9) << c.name;
    }
    // A curve that does not lie on the surface has no pcurve there.
    EXPECT_FALSE(join_face_pcurve(Cylinder{Frame::world(), 1.0}, line_between({0, 1, 0}, {1, 2, 2}), {0, 1, 0},
                                  {1, 2, 2}, options));
}

// A meridian from pole to pole: the poles' longitude is any, so the pcurve
// runs straight along the meridian's own; and a face laid out a period on
// (a lune past the seam) gets it where its own pcurves lie.
TEST(JoinFacePcurve, MeridiansThroughThePolesKeepTheFaceLayout) {
    const HealingOptions options;
    const Surface sphere = Sphere{Frame::world(), 1.0};
    for (double longitude : {0.0, 2.0, -2.5}) {
        SCOPED_TRACE(longitude);
        const Curve meridian = Circle{Frame::new_({0, 0, 0}, {std::cos(longitude), std::sin(longitude), 0}, {0, 0, 1}), 1.0};
        const Point south{0, 0, -1}, north{0, 0, 1};
        for (double periods : {0.0, 1.0, -1.0}) {
            const double u = longitude + periods * 2 * kPi;
            // The face's pcurve of the upper quarter, where the face has it.
            const TrimmedCurve2 placed{Line2{{u, 0}, {0, 1}, kPi / 2}, {0, 1}};
            const auto pcurve = join_face_pcurve(sphere, meridian, south, north, options, &placed);
            ASSERT_TRUE(pcurve) << periods;
            for (double f : {0.0, 0.5, 1.0}) {
                const Point2 uv = pcurve->point_at_fraction(f);
                EXPECT_NEAR(uv.x, u, 1e-9) << periods << " at " << f;
                EXPECT_NEAR(uv.y, -kPi / 2 + f * kPi, 1e-9) << periods << " at " << f;
            }
        }
    }
}

// A unit square in z = 0 whose bottom side is cut at (0.5, 0) into two line
// edges; with `pcurves` each side gets its straight pcurve in the plane.
struct CutSquare {
    Model model;
    FaceKey face = FaceKey::null();
    VertexKey middle = VertexKey::null();
    EdgeKey left = EdgeKey::null(), right = EdgeKey::null();
};

CutSquare cut_square(bool pcurves) {
    HandBuilt b;
    CutSquare r;
    const std::vector<Point> corners{{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    std::vector<Side> sides;
    for (std::size_t k = 0; k < corners.size(); ++k) sides.push_back(b.side());
    for (std::size_t k = 0; k < corners.size(); ++k) b.turn(sides[k].end, sides[(k + 1) % corners.size()].start);
    PcurveMap map;
    std::vector<EdgeKey> edges;
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const VertexKey vertex = b.vertex(sides[k].start, corners[k]);
        if (k == 1) r.middle = vertex;
        const Point& p = corners[k];
        const Point& q = corners[(k + 1) % corners.size()];
        edges.push_back(b.edge(sides[k].start, line_between(p, q)));
        if (pcurves) map.emplace(sides[k].start, straight({p.x, p.y}, {q.x, q.y}));
    }
    r.left = edges[0];
    r.right = edges[1];
    b.profile(sides[0].start);
    r.face = b.face(FaceAttr::new_(Plane{Frame::world()}, sides[0].start, {}, std::move(map)));
    r.model = b.done();
    return r;
}

TEST(RedundantVertexPass, ACollinearCornerOfAFace) {
    for (bool pcurves : {true, false}) {
        SCOPED_TRACE(pcurves);
        CutSquare square = cut_square(pcurves);
        const auto report = heal_and_commit(square.model, HealingOptions{});
        ASSERT_TRUE(report) << report.error().to_string();
        EXPECT_EQ(report->removed_vertices, std::vector<VertexKey>{square.middle});
        ASSERT_EQ(report->joined_edges.size(), 1u);
        EXPECT_EQ(report->joined_edges[0], std::make_pair(square.left, square.right));
        // The survivor runs from corner to corner; the face's pcurve of it, if
        // it had pcurves, is that line in the plane.
        const EdgeAttr* left = square.model.edges().get(square.left);
        ASSERT_NE(left, nullptr);
        ASSERT_TRUE(left->curve.is<Line>());
        const Interval run = square.model.edge_interval(square.left, left->dart);
        const Point from = left->curve.point_at(run.start), to = left->curve.point_at(run.end);
        EXPECT_NEAR(std::min(from.distance_to({0, 0, 0}), from.distance_to({1, 0, 0})), 0, 1e-12);
        EXPECT_NEAR(from.distance_to(to), 1.0, 1e-12);
        const FaceAttr* face = square.model.faces().get(square.face);
        EXPECT_EQ(face->pcurves.size(), pcurves ? 4u : 0u);
        EXPECT_EQ(square.model.vertices().size(), 4u);
    }
}

// A plate whose hole is joined to its rim by a chain of two chords, one face
// whose loop runs the chain out and back. The vertex between the chords
// goes, and the loop's runs each way along the joined edge both keep a
// pcurve: with one of them missing, the face could not be measured (a fuse
// whose merged face kept holes was refused as an invalid result).
TEST(RedundantVertexPass, AChainFromTheRimToAHoleKeepsAPcurveEachWay) {
    for (const double s : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(s);
        ImprintFixture f = plate_fixture(s);
        const Imprint chords[] = {plane_segment({2 * s, 0}, {2 * s, 0.5 * s}),
                                  plane_segment({2 * s, s}, {2 * s, 0.5 * s})};
        f.model.begin_transaction();
        auto placed = imprint_face(f.model, f.face, chords);
        ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
        must_commit(f.model);
        ASSERT_EQ(f.model.faces().size(), 1u);
        const std::size_t edges = f.model.edges().size();

        HealingOptions options;
        options.remove_redundant_edges = options.remove_seams = options.remove_filled_inner_loops = false;
        options.linear_tolerance = 1e-9 * s;
        const auto report = heal_and_commit(f.model, options);
        ASSERT_TRUE(report) << report.error().to_string();
        EXPECT_EQ(report->removed_vertices.size(), 1u);
        EXPECT_EQ(f.model.edges().size(), edges - 1);
        const Face face = Face::from_key(f.model, f.face);
        const FaceAttr& attr = face.attr();
        for (const BoundaryCycle& cycle : face.loops())
            for (const Edge& run : Loop::edges(cycle)) EXPECT_TRUE(attr.pcurves.contains(run.dart)) << run.key.describe();
        const FaceKey keys[] = {f.face};
        EXPECT_NEAR(faces_area(f.model, keys), 12 * s * s, 1e-9 * s * s);
    }
}

TEST(RedundantVertexPass, Refusals) {
    // A disc bounded by one circle edge with one vertex: the vertex has one edge.
    {
        HandBuilt b;
        const Side round = b.side();
        b.turn(round.end, round.start);
        const VertexKey vertex = b.vertex(round.start, {1, 0, 0});
        b.edge(round.start, Circle{Frame::world(), 1.0});
        b.profile(round.start);
        b.face(FaceAttr::new_(Plane{Frame::world()}, round.start, {}, {}));
        Model model = b.done();
        const auto report = heal_and_commit(model, HealingOptions{});
        ASSERT_TRUE(report);
        EXPECT_EQ(report->changes(), 0u);
        // Its edge bounds an open sheet.
        EXPECT_EQ(report->skipped_lines(),
                  std::vector<std::string>({"Edge(EdgeKey(1v1)): NotBetweenTwoCells",
                                            "Vertex(" + vertex.describe() + "): NotBetweenTwoCells"}));
    }
    // A square with a corner bent by a millionth: the two lines make no line.
    {
        HandBuilt b;
        const std::vector<Point> corners{{0, 0, 0}, {0.5, 1e-6, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        std::vector<Side> sides;
        for (std::size_t k = 0; k < corners.size(); ++k) sides.push_back(b.side());
        for (std::size_t k = 0; k < corners.size(); ++k) b.turn(sides[k].end, sides[(k + 1) % corners.size()].start);
        VertexKey bent = VertexKey::null();
        for (std::size_t k = 0; k < corners.size(); ++k) {
            const VertexKey key = b.vertex(sides[k].start, corners[k]);
            if (k == 1) bent = key;
            b.edge(sides[k].start, line_between(corners[k], corners[(k + 1) % corners.size()]));
        }
        b.profile(sides[0].start);
        b.face(FaceAttr::new_(Plane{Frame::world()}, sides[0].start, {}, {}));
        Model model = b.done();
        HealingOptions options;
        options.remove_redundant_edges = options.remove_seams = false;
        const auto report = heal_and_commit(model, options);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->changes(), 0u);
        const auto lines = report->skipped_lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Vertex(" + bent.describe() + "): CurvesNotJoinable"),
                  lines.end());
        // Every other corner is a right angle: no line, and no circle either.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.ends_with(": CurvesNotJoinable"); }),
                  5);
    }
}

TEST(RedundantVertexPass, ArcsOfAnExtrudedDiscJoinIntoCircles) {
    for (double k : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(k);
        Model model;
        model.begin_transaction();
        const Frame frame = Frame::world();
        const auto upper = edge_from_curve(model, {k, 0, 0}, {-k, 0, 0}, Circle{frame, k});
        // Both arcs on one circle, so that both walls lie on one cylinder.
        const auto lower = edge_from_curve(model, {-k, 0, 0}, {k, 0, 0}, Circle{frame, k});
        ASSERT_TRUE(upper && lower);
        const std::vector<EdgeKey> arcs{*upper, *lower};
        const auto profile = profile_from_edges(model, arcs);
        ASSERT_TRUE(profile);
        const auto face = face_from_profile(model, *profile);
        ASSERT_TRUE(face);
        auto extrusion = extrude_face_into_solid(model, *face, {0, 0, k});
        ASSERT_TRUE(extrusion);
        must_commit(model);
        const double before = volume_of(model, extrusion->solid);
        HealingOptions options = solid_scope(extrusion->solid);
        options.linear_tolerance = 1e-9 * k;
        const auto report = heal_and_commit(model, options);
        ASSERT_TRUE(report) << report.error().to_string();
        // The walls join, their seam goes, and each cap's two arcs become a circle.
        EXPECT_EQ(report->removed_edges.size(), 1u);
        EXPECT_EQ(report->removed_seams.size(), 1u);
        EXPECT_EQ(report->removed_vertices.size(), 2u);
        EXPECT_EQ(model.edges().size(), 2u);
        for (const auto& [key, edge] : model.edges()) EXPECT_TRUE(edge.curve.is<Circle>());
        EXPECT_NEAR(volume_of(model, extrusion->solid), before, 1e-9 * before);
        EXPECT_NEAR(before, kPi * k * k * k, 1e-6 * before);
    }
}

// A band of a surface of revolution about z between the parallels v0 and
// v1, one loop: the bottom parallel in two half arcs (u from 0 to π and on to
// 2π), a seam up at u = 2π, the top parallel back, the seam down at u = 0.
struct SplitBand {
    Model model;
    EdgeKey seam = EdgeKey::null(), first_arc = EdgeKey::null(), second_arc = EdgeKey::null();
    FaceKey face = FaceKey::null();
};

SplitBand split_band(const Surface& surface, double v0, double v1, const Curve& seam_curve) {
    HandBuilt b;
    SplitBand r;
    const Side arc1 = b.side(), arc2 = b.side(), up = b.side(), top = b.side(), down = b.side();
    b.turn(arc1.end, arc2.start);
    b.turn(arc2.end, up.start);
    b.turn(up.end, top.start);
    b.turn(top.end, down.start);
    b.turn(down.end, arc1.start);
    b.sew(up, down);
    const auto at = [&](double u, double v) { return surface.point_at(u, v); };
    // A parallel as a circle about z through the point at (0, v), running with u.
    const auto parallel = [&](double v, bool backwards) {
        const Point p = at(0, v);
        const double radius = std::hypot(p.x, p.y);
        return Curve(Circle{Frame::new_({0, 0, p.z}, {1, 0, 0}, {0, backwards ? -1.0 : 1.0, 0}), radius});
    };
    b.vertex(arc1.start, at(0, v0));
    b.vertex(arc2.start, at(kPi, v0));
    b.vertex(top.start, at(0, v1));
    r.first_arc = b.edge(arc1.start, parallel(v0, false));
    r.second_arc = b.edge(arc2.start, parallel(v0, false));
    r.seam = b.edge(up.start, seam_curve);
    b.edge(top.start, parallel(v1, true));
    b.profile(arc1.start);
    PcurveMap pcurves;
    pcurves.emplace(arc1.start, straight({0, v0}, {kPi, v0}));
    pcurves.emplace(arc2.start, straight({kPi, v0}, {2 * kPi, v0}));
    pcurves.emplace(up.start, straight({2 * kPi, v0}, {2 * kPi, v1}));
    pcurves.emplace(top.start, straight({2 * kPi, v1}, {0, v1}));
    pcurves.emplace(down.start, straight({0, v1}, {0, v0}));
    r.face = b.face(FaceAttr::new_(surface, arc1.start, {}, std::move(pcurves)));
    r.model = b.done();
    return r;
}

TEST(RedundantVertexPass, HalfParallelsOfBandsJoinIntoWholeOnes) {
    const double slope = 0.25;
    const Cone cone{Frame::world(), 1.0, slope};
    const struct {
        const char* name;
        Surface surface;
        double v0, v1;
        Curve seam;
    } cases[] = {
        {"cylinder", Cylinder{Frame::world(), 1.0}, 0.0, 1.0, line_between({1, 0, 0}, {1, 0, 1})},
        {"cone", cone, 0.0, 1.0, line_between(cone.point_at(0, 0), cone.point_at(0, 1))},
        {"sphere", Sphere{Frame::world(), 1.0}, 0.0, kPi / 4, Circle{Frame::new_({0, 0, 0}, {1, 0, 0}, {0, 0, 1}), 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SplitBand band = split_band(c.surface, c.v0, c.v1, c.seam);
        check_shape(band.model);
        const auto report = heal_and_commit(band.model, HealingOptions{});
        ASSERT_TRUE(report) << report.error().to_string();
        EXPECT_EQ(report->removed_seams, std::vector<EdgeKey>{band.seam});
        ASSERT_EQ(report->removed_vertices.size(), 1u);
        EXPECT_EQ(report->joined_edges[0], std::make_pair(band.first_arc, band.second_arc));
        // The bottom is one whole circle with the face's pcurve a straight
        // run of u through a whole turn.
        const EdgeAttr* bottom = band.model.edges().get(band.first_arc);
        ASSERT_NE(bottom, nullptr);
        ASSERT_TRUE(bottom->curve.is<Circle>());
        const Face face{&band.model, band.face, false};
        const auto pcurve = face.pcurve_at(bottom->dart);
        ASSERT_TRUE(pcurve.has_value());
        ASSERT_TRUE(pcurve->curve.is<Line2>());
        const Point2 from = pcurve->point_at_fraction(0), to = pcurve->point_at_fraction(1);
        EXPECT_NEAR(std::abs(to.x - from.x), 2 * kPi, 1e-9);
        EXPECT_NEAR(to.y, c.v0, 1e-9);
    }
}

}  // namespace
}  // namespace tolm::testing
