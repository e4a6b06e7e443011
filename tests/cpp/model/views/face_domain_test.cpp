#include "tolm/model/views/face_domain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "model/views/view_fixtures.h"
#include "tolm/model/views/piece_samples.h"

namespace tolm::testing {
namespace {

std::vector<DomainPiece> domain_pieces_of(std::initializer_list<std::pair<Point2, Point2>> ends) {
    std::vector<DomainPiece> pieces;
    for (const auto& [a, b] : ends) {
        pieces.push_back({TrimmedCurve{line_between({0, 0, 0}, {1, 0, 0}), {0.0, 1.0}}, {}, segment_pcurve(a, b),
                          Dart(0), {0.0, 0.0}});
    }
    return pieces;
}

void expect_near_point(Point2 actual, Point2 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
}

const DomainPeriods kAroundU{true, kFullTurn, false, 0.0};

TEST(UnwrappedFaceDomain, APlanarFaceWithAHole) {
    const CutSquare cut = planar_cut_square();
    const auto domain = UnwrappedFaceDomain::of_face(Face(&cut.model, cut.face, false));
    ASSERT_TRUE(domain);
    EXPECT_EQ(domain->u_period, std::nullopt);
    EXPECT_EQ(domain->v_origin, std::nullopt);
    ASSERT_EQ(domain->loops.size(), 2u);
    for (const DomainLoop& loop : domain->loops) {
        ASSERT_EQ(loop.size(), 4u);
        for (const DomainPiece& piece : loop) {
            EXPECT_EQ(piece.shift, (Vector2{0.0, 0.0}));
            EXPECT_TRUE(piece.lead_in.empty());
        }
    }
    EXPECT_EQ(domain->loops[0][0].dart, Dart(0));
    EXPECT_EQ(domain->min, (Point2{0.0, 0.0}));
    EXPECT_EQ(domain->max, (Point2{4.0, 4.0}));
    // The same model gives the same record.
    EXPECT_EQ(UnwrappedFaceDomain::of_face(Face(&cut.model, cut.face, false)), domain);
}

TEST(UnwrappedFaceDomain, FacesWithoutAnEnclosingLoop) {
    const ClosedSphere sphere = closed_sphere();
    const auto domain = UnwrappedFaceDomain::of_face(Face(&sphere.model, sphere.face, false));
    ASSERT_TRUE(domain);
    ASSERT_EQ(domain->loops.size(), 1u);
    EXPECT_TRUE(domain->loops[0].empty());
    EXPECT_EQ(domain->min, (Point2{0.0, 0.0}));
    EXPECT_EQ(domain->max, (Point2{0.0, 0.0}));
    EXPECT_EQ(domain->u_period, kFullTurn);
    EXPECT_EQ(domain->u_origin, 0.0);

    const auto polygon = UnwrappedFaceDomain::polygon(Face(&sphere.model, sphere.face, false), 1e-3);
    ASSERT_TRUE(polygon);
    EXPECT_EQ(polygon->surface_box, (std::pair{Point2{0.0, -kPi / 2}, Point2{kFullTurn, kPi / 2}}));
    ASSERT_EQ(polygon->polylines.size(), 1u);
    EXPECT_TRUE(polygon->polylines[0].empty());
    // No box to scale by: the tolerance is the one asked for.
    EXPECT_EQ(polygon->tolerance, 1e-3);

    // Holes alone: the enclosing loop is empty and the box is the holes'.
    CutSquare cut = planar_cut_square();
    cut.model.faces_mut().get(cut.face)->boundary =
        FaceBoundary{FaceBoundary::Loops{{LoopDefinition::inner(Dart(8)), LoopDefinition::inner(Dart(0))}}};
    const auto holes = UnwrappedFaceDomain::polygon(Face(&cut.model, cut.face, false), 1e-3);
    ASSERT_TRUE(holes);
    EXPECT_TRUE(holes->domain.loops[0].empty());
    EXPECT_EQ(holes->domain.loops.size(), 3u);
    EXPECT_EQ(holes->domain.max, (Point2{4.0, 4.0}));
    ASSERT_TRUE(holes->surface_box);
    EXPECT_TRUE(std::isinf(holes->surface_box->first.x));
}

TEST(UnwrappedFaceDomain, ACylinderBandBetweenTwoCircles) {
    const Band band = cylinder_band(1);
    const auto domain = UnwrappedFaceDomain::of_face(Face(&band.model, band.face, false));
    ASSERT_TRUE(domain);
    EXPECT_EQ(domain->u_period, kFullTurn);
    EXPECT_EQ(domain->u_origin, 0.0);
    ASSERT_EQ(domain->loops.size(), 1u);
    const DomainLoop& chain = domain->loops[0];
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].dart, band.bottom[0].start);
    EXPECT_EQ(chain[1].dart, band.top.start);
    // The bridge closes from the top circle's end, then one point joins the
    // bottom circle's end to the top's start.
    EXPECT_EQ(chain[0].lead_in, (std::vector{Point2{0.0, 1.0}}));
    EXPECT_EQ(chain[1].lead_in, (std::vector{Point2{kFullTurn, 0.0}}));
    EXPECT_EQ(domain->min, (Point2{0.0, 0.0}));
    EXPECT_EQ(domain->max, (Point2{kFullTurn, 1.0}));
    EXPECT_EQ(chain[0].edge_curve.interval, (Interval{0.0, kFullTurn}));
}

TEST(UnwrapLoop, ASingleClosedEdgeRestartsOnTheSeam) {
    struct Case {
        const char* name;
        double u_start;  // where the bottom circle's pcurve and vertex start
        double span;     // the pcurve's run in u
        Interval pcurve;
        Interval edge;
    };
    const double l = 1.0 - 1.0 / kFullTurn;
    const Case cases[] = {
        {"starting one radian past the seam", 1.0, kFullTurn, {l * kFullTurn, l * kFullTurn + kFullTurn},
         {1.0 + l * kFullTurn, 1.0 + l * kFullTurn + kFullTurn}},
        {"already on the seam", 0.0, kFullTurn, {0.0, kFullTurn}, {0.0, kFullTurn}},
        {"one and a half periods", 1.0, 1.5 * kFullTurn, {0.0, 1.5 * kFullTurn}, {1.0, 1.0 + kFullTurn}},
        // The crossing falls a hair before the pcurve's end, which is its start:
        // nothing moves (moving by almost the whole run takes a NURBS pcurve
        // off its knots).
        {"starting a hair past the seam", 1e-15, kFullTurn, {0.0, kFullTurn}, {1e-15, 1e-15 + kFullTurn}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Band band = cylinder_band(1, std::nullopt, false, c.u_start);
        band.model.faces_mut().get(band.face)->pcurves.at(band.bottom[0].start).interval = {0.0, c.span};
        const Face face(&band.model, band.face, false);
        const BoundaryCycle bottom = face.loops()[0];
        DomainLoop pieces;
        Vector2 shift;
        ASSERT_TRUE(unwrap_loop(face, bottom, kAroundU,
                SeamLine{ParameterAxis::U, 0.0, kFullTurn, std::nullopt}, pieces, shift));
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_NEAR(pieces[0].pcurve.interval.start, c.pcurve.start, 1e-12);
        EXPECT_NEAR(pieces[0].pcurve.interval.end, c.pcurve.end, 1e-12);
        EXPECT_NEAR(pieces[0].edge_curve.interval.start, c.edge.start, 1e-12);
        EXPECT_NEAR(pieces[0].edge_curve.interval.end, c.edge.end, 1e-12);
    }
    // The piece that restarts one radian past the seam starts a period above it.
    Band band = cylinder_band(1, std::nullopt, false, 1.0);
    const Face face(&band.model, band.face, false);
    DomainLoop pieces;
    Vector2 shift;
    ASSERT_TRUE(unwrap_loop(face, face.loops()[0], kAroundU,
            SeamLine{ParameterAxis::U, 0.0, kFullTurn, std::nullopt}, pieces, shift));
    expect_near_point(pieces[0].start(), {kFullTurn, 0.0});
}

TEST(UnwrapLoop, JunctionsShiftByWholePeriods) {
    struct Case {
        const char* name;
        Vector2 moved;  // added to the second bottom pcurve
        Vector2 shift;  // of the second piece
        bool lead_in;   // whether a connecting point is needed
    };
    const Case cases[] = {
        {"meeting exactly", {0.0, 0.0}, {0.0, 0.0}, false},
        {"a period too far", {kFullTurn, 0.0}, {-kFullTurn, 0.0}, false},
        {"a period short", {-kFullTurn, 0.0}, {kFullTurn, 0.0}, false},
        {"off along v, which has no period", {0.0, 0.1}, {0.0, 0.0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Band band = cylinder_band(4);
        TrimmedCurve2& second = band.model.faces_mut().get(band.face)->pcurves.at(band.bottom[1].start);
        second.curve.value = Line2{Point2{kPi / 2, 0.0} + c.moved, {1.0, 0.0}, 1.0};
        const Face face(&band.model, band.face, false);
        DomainLoop pieces;
        Vector2 shift;
        ASSERT_TRUE(unwrap_loop(face, face.loops()[0], kAroundU, std::nullopt, pieces, shift));
        ASSERT_EQ(pieces.size(), 4u);
        EXPECT_EQ(pieces[0].shift, (Vector2{0.0, 0.0}));
        EXPECT_EQ(pieces[1].shift, c.shift);
        EXPECT_EQ(pieces[1].lead_in.empty(), !c.lead_in);
        if (c.lead_in) {
            EXPECT_EQ(pieces[1].lead_in[0], pieces[0].end());
        }
    }
}

TEST(UnwrapLoop, AtAPoleAnyJumpIsTheSamePoint) {
    // A lune of the unit sphere: up the meridian u = 0 to the north pole, down
    // the meridian u = π / 2, back along the equator.
    RegisteredPolyhedron lune = register_polyhedron({{0, 1, 2}}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, false);
    FaceAttr* record = lune.model.faces_mut().get(lune.face_keys[0]);
    record->surface = Sphere{Frame::world(), 1.0};
    record->pcurves.clear();
    const Point2 corners[] = {{0.0, 0.0}, {0.0, kPi / 2}, {kPi / 2, kPi / 2}, {kPi / 2, 0.0}};
    record->pcurves.emplace(lune.faces[0][0].start, segment_pcurve(corners[0], corners[1]));
    record->pcurves.emplace(lune.faces[0][1].start, segment_pcurve(corners[2], corners[3]));
    record->pcurves.emplace(lune.faces[0][2].start, segment_pcurve(corners[3], corners[0]));
    const Face face(&lune.model, lune.face_keys[0], false);
    DomainLoop pieces;
    Vector2 shift;
    ASSERT_TRUE(unwrap_loop(face, face.loops()[0], kAroundU, std::nullopt, pieces, shift));
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[1].shift, (Vector2{0.0, 0.0}));
    EXPECT_EQ(pieces[1].lead_in, (std::vector{pieces[0].end()}));
    EXPECT_TRUE(pieces[2].lead_in.empty());
    expect_valid_model(lune.model, {3, 3, 1, 1});
}

TEST(UnwrapLoop, AMissingPcurveStopsTheDomain) {
    Band band = cylinder_band(4);
    band.model.faces_mut().get(band.face)->pcurves.erase(band.bottom[2].start);
    const Face face(&band.model, band.face, false);
    const auto domain = UnwrappedFaceDomain::of_face(face);
    ASSERT_FALSE(domain);
    EXPECT_EQ(domain.error(), (MissingPcurve{band.face, band.bottom_edges[2]}));
    EXPECT_EQ(domain.error().to_string(), "face FaceKey(1v1) has no pcurve for boundary edge EdgeKey(3v1)");
    EXPECT_EQ(UnwrappedFaceDomain::polygon(face, 1e-3).error(), domain.error());
}

TEST(LoopClosure, BridgesAndPoles) {
    const Surface sphere = Sphere{Frame::world(), 1.0};
    // Down a meridian from the north pole at another copy of u: the chain ends
    // a period short only because it passed the pole.
    DomainLoop lune = domain_pieces_of({{{0.0, 0.0}, {0.0, kPi / 2}},
                                        {{kPi / 2 - kFullTurn, kPi / 2}, {kPi / 2 - kFullTurn, 0.0}},
                                        {{kPi / 2 - kFullTurn, 0.0}, {-kFullTurn, 0.0}}});
    close_loop_across_pole(sphere, lune, kAroundU);
    EXPECT_EQ(lune[0].shift, (Vector2{0.0, 0.0}));
    EXPECT_EQ(lune[1].shift, (Vector2{kFullTurn, 0.0}));
    EXPECT_EQ(lune[2].shift, (Vector2{kFullTurn, 0.0}));
    expect_near_point(lune[2].end(), lune[0].start());

    // The same move would leave a loop up and down one meridian: undone.
    DomainLoop spike = domain_pieces_of({{{0.0, 0.0}, {0.0, kPi / 2}}, {{-kFullTurn, kPi / 2}, {-kFullTurn, 0.0}}});
    spike[1].lead_in = {{0.0, kPi / 2}};
    const DomainLoop kept = spike;
    close_loop_across_pole(sphere, spike, kAroundU);
    EXPECT_EQ(spike, kept);

    // A period short with no pole on the way: left to the bridge.
    DomainLoop band = domain_pieces_of({{{0.0, 0.0}, {kPi, 0.0}}, {{kPi, 0.0}, {-kFullTurn, 0.0}}});
    const DomainLoop before = band;
    close_loop_across_pole(Cylinder{Frame::world(), 1.0}, band, kAroundU);
    EXPECT_EQ(band, before);
    bridge_loop_gap(band);
    EXPECT_EQ(band[0].lead_in, (std::vector{Point2{-kFullTurn, 0.0}}));
    DomainLoop closed = domain_pieces_of({{{0.0, 0.0}, {1.0, 0.0}}, {{1.0, 0.0}, {0.0, 0.0}}});
    bridge_loop_gap(closed);
    EXPECT_TRUE(closed[0].lead_in.empty());
    DomainLoop nothing;
    bridge_loop_gap(nothing);
    close_loop_across_pole(sphere, nothing, kAroundU);
    EXPECT_TRUE(nothing.empty());
}

TEST(UnwrappedFaceDomain, ASphericalCapClosesAtThePole) {
    const Cap cap = spherical_cap();
    const auto domain = UnwrappedFaceDomain::of_face(Face(&cap.model, cap.face, false));
    ASSERT_TRUE(domain);
    const DomainLoop& chain = domain->loops[0];
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].lead_in, (std::vector{Point2{kFullTurn, kCapLatitude}, Point2{kFullTurn, kPi / 2},
                                             Point2{0.0, kPi / 2}}));
    EXPECT_EQ(domain->max.y, kPi / 2);
    EXPECT_EQ(domain->min, (Point2{0.0, kCapLatitude}));
}

// (u, v) of the seam: where the enclosing chain starts.
double seam_of(const Band& band) {
    const auto domain = UnwrappedFaceDomain::of_face(Face(&band.model, band.face, false));
    EXPECT_TRUE(domain);
    return domain->loops[0][0].start().x;
}

TEST(SeamChoice, SingleEdgeLoopsAndTheHoles) {
    EXPECT_EQ(seam_of(cylinder_band(1)), 0.0);
    // A hole across u = 0: the seam moves to the middle of the free arc, and the
    // hole into the window that starts there.
    const Band holed = cylinder_band(1, BandHole::circle({0.0, 0.5}, 0.1));
    EXPECT_EQ(seam_of(holed), kPi);
    const auto domain = UnwrappedFaceDomain::of_face(Face(&holed.model, holed.face, false));
    ASSERT_EQ(domain->loops.size(), 2u);
    const std::vector<LoopExtent> hole = loop_extents(std::span(domain->loops).subspan(1), ParameterAxis::U);
    ASSERT_EQ(hole.size(), 1u);
    EXPECT_NEAR(hole[0].lo, kFullTurn - 0.1, 1e-12);
    EXPECT_EQ(domain->loops[1][0].shift, (Vector2{kFullTurn, 0.0}));
    EXPECT_EQ(domain->u_origin, kPi);
    // A hole around the whole band leaves the seam where it was.
    const Band ring = cylinder_band(1, BandHole::rectangle({{-0.1, 0.4}, {kFullTurn + 0.1, 0.4}, {kFullTurn + 0.1, 0.6}, {-0.1, 0.6}}));
    EXPECT_EQ(seam_of(ring), 0.0);
}

TEST(SeamChoice, VerticesOfALoopOfSeveralEdges) {
    struct Case {
        const char* name;
        std::optional<BandHole> hole;
        double seam;
    };
    const Case cases[] = {
        {"no hole", std::nullopt, 0.0},
        {"a hole across u = 0 between the loops", BandHole::rectangle({{-0.2, 0.3}, {-0.2, 0.7}, {0.2, 0.7}, {0.2, 0.3}}),
         kPi / 2},
        {"a hole across u = 0 beyond the top loop", BandHole::rectangle({{-0.2, 1.3}, {-0.2, 1.7}, {0.2, 1.7}, {0.2, 1.3}}), 0.0},
        {"a hole across u = 0 and u = π / 2", BandHole::rectangle({{-0.2, 0.3}, {-0.2, 0.7}, {1.8, 0.7}, {1.8, 0.3}}), kPi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(seam_of(cylinder_band(4, c.hole)), c.seam);
    }
}

TEST(SeamChoice, NoSeamWithoutAPeriod) {
    const Band band = cylinder_band(4, BandHole::rectangle({{-0.2, 0.3}, {-0.2, 0.7}, {0.2, 0.7}, {0.2, 0.3}}));
    const Face face(&band.model, band.face, false);
    const std::vector<BoundaryCycle> loops = face.loops();
    std::vector<DomainLoop> holes(1);
    Vector2 shift;
    const auto hole = std::find_if(loops.begin(), loops.end(), [](const BoundaryCycle& l) { return l.role.is(LoopRole::Kind::Inner); });
    ASSERT_NE(hole, loops.end());
    ASSERT_TRUE(unwrap_loop(face, *hole, DomainPeriods{}, std::nullopt, holes[0], shift));
    const std::vector<DomainLoop> before = holes;
    EXPECT_EQ(choose_seam(face, loops, holes, DomainPeriods{}), std::nullopt);
    EXPECT_EQ(holes, before);
    EXPECT_EQ(choose_seam(face, loops, holes, kAroundU),
              (SeamLine{ParameterAxis::U, kPi / 2, kFullTurn, std::nullopt}));
}

TEST(SeamChoice, NonFiniteRecordsStayNumbers) {
    // A NaN or an infinity in a pcurve gives a domain, not a hang.
    struct Case {
        const char* name;
        std::size_t bottom_edges;
        bool in_hole;
        double end;
    };
    const Case cases[] = {
        {"a hole's pcurve", 4, true, kNaN},
        {"a pcurve of a loop of several edges", 4, false, kNaN},
        {"the pcurve of a single closed edge", 1, false, kNaN},
        {"an infinite single closed edge", 1, false, kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Band band = cylinder_band(c.bottom_edges, BandHole::rectangle({{-0.2, 0.3}, {-0.2, 0.7}, {0.2, 0.7}, {0.2, 0.3}}));
        const Dart dart = c.in_hole ? band.hole[1].start : band.bottom[c.bottom_edges - 1].start;
        band.model.faces_mut().get(band.face)->pcurves.at(dart).interval.end = c.end;
        EXPECT_TRUE(UnwrappedFaceDomain::of_face(Face(&band.model, band.face, false)));
        EXPECT_TRUE(UnwrappedFaceDomain::polygon(Face(&band.model, band.face, false), 1e-3));
    }
}

// A band between a rim of several edges and a ring of several edges: the
// layout joins the two loops by a straight run from the seam's vertex on the
// rim to a start of the ring. A ring that rises almost to the rim just past
// its first vertex crosses the run to that vertex, and the polygon would take
// in ground below the ring (a section ring round a revolved solid, which a
// third operand then met on the wrong piece of the band); the run then goes
// to the first start of the ring that it reaches clear of both loops.
TEST(SeamChoice, TheRunBetweenABandsLoopsCrossesNeither) {
    struct Case {
        const char* name;
        std::vector<Point2> ring;  // the ring's vertices, closed one turn on
        std::optional<std::pair<std::size_t, double>> other_start;
    };
    const Case cases[] = {
        {"a flat ring", {{0.0, 0.2}, {2.0, 0.2}, {4.0, 0.2}}, std::nullopt},
        {"a ring that rises beside the seam", {{0.0, 0.2}, {2.0, 0.2}, {5.5, 1.9}, {6.0, 0.2}},
         std::pair<std::size_t, double>{1, 2.0}},
    };
    const LoopRole wrapping{LoopRole::Kind::Wrapping, ParameterAxis::U, ParameterSide::Low};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BoundaryCycle> loops(2);
        std::vector<LoopPcurves> pcurves(2);
        // The rim at v = 2, its vertices a third of a turn apart from u = 5.
        for (int k = 0; k < 3; ++k) {
            const double u = 5.0 - kFullTurn * k / 3.0;
            loops[0].darts.push_back(Dart(static_cast<std::uint32_t>(k)));
            pcurves[0].push_back(segment_pcurve({u, 2.0}, {u - kFullTurn / 3.0, 2.0}));
        }
        for (std::size_t k = 0; k < c.ring.size(); ++k) {
            const Point2 b = k + 1 < c.ring.size() ? c.ring[k + 1] : Point2{c.ring[0].x + kFullTurn, c.ring[0].y};
            loops[1].darts.push_back(Dart(static_cast<std::uint32_t>(10 + k)));
            pcurves[1].push_back(segment_pcurve(c.ring[k], b));
        }
        loops[0].role = wrapping;
        loops[1].role = wrapping;
        std::vector<DomainLoop> holes;
        const std::optional<SeamLine> seam = choose_seam(loops, pcurves, holes, kAroundU);
        ASSERT_TRUE(seam);
        EXPECT_EQ(seam->value, 5.0);
        EXPECT_EQ(seam->other_start, c.other_start);
    }
}

// Copies of a loop share its pieces until one is changed: a change through
// any changing access gives the changed copy its own pieces and leaves the
// others as they were.
TEST(DomainLoop, AChangedCopyLeavesTheOthersAsTheyWere) {
    const std::vector<DomainPiece> pieces = domain_pieces_of({{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}, {0, 0}}});
    const DomainLoop original = pieces;
    struct Edit {
        const char* name;
        std::function<void(DomainLoop&)> apply;
    };
    const std::vector<Edit> edits = {
        {"an indexed piece", [](DomainLoop& l) { l[1].shift = {1.0, 0.0}; }},
        {"the front", [](DomainLoop& l) { l.front().dart = Dart(7); }},
        {"the back", [](DomainLoop& l) { l.back().lead_in.push_back({2.0, 2.0}); }},
        {"a piece pushed from itself", [](DomainLoop& l) { l.push_back(l[0]); }},
        {"a rotation", [](DomainLoop& l) { std::rotate(l.begin(), l.begin() + 1, l.end()); }},
        {"an erasure", [](DomainLoop& l) { l.erase(l.begin(), l.begin() + 1); }},
        {"an insertion", [&](DomainLoop& l) { l.insert(l.begin() + 1, pieces[2]); }},
        {"the last piece dropped", [](DomainLoop& l) { l.pop_back(); }},
        {"a clearing", [](DomainLoop& l) { l.clear(); }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        DomainLoop copy = original;
        const DomainLoop other = copy;
        EXPECT_TRUE(copy.shares_pieces_with(original));
        edit.apply(copy);
        EXPECT_FALSE(copy.shares_pieces_with(original));
        EXPECT_NE(copy, original);
        EXPECT_TRUE(std::equal(original.begin(), original.end(), pieces.begin(), pieces.end()));
        EXPECT_TRUE(other.shares_pieces_with(original));
    }
    // A changing access to a loop of its own changes it in place.
    DomainLoop own = pieces;
    const DomainPiece* at = std::as_const(own).data();
    own[0].shift = {0.0, 1.0};
    EXPECT_EQ(std::as_const(own).data(), at);
}

TEST(DomainPolygon, TolerancesAndPolylines) {
    RegisteredPolyhedron square =
        register_polyhedron({{0, 1, 2, 3}}, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, false);
    give_planes_and_line_pcurves(square);
    const Face face(&square.model, square.face_keys[0], false);
    struct Case {
        double requested, used;
    };
    for (const Case c : {Case{1e-6, 1e-4 * (Point2{10, 10} - Point2{0, 0}).length()}, Case{0.5, 0.5}}) {
        const auto polygon = UnwrappedFaceDomain::polygon(face, c.requested);
        ASSERT_TRUE(polygon);
        EXPECT_EQ(polygon->requested_tolerance, c.requested);
        EXPECT_EQ(polygon->tolerance, c.used);
        EXPECT_EQ(polygon->surface_box, std::nullopt);
        ASSERT_EQ(polygon->polylines.size(), 1u);
        EXPECT_EQ(polygon->polylines[0].size(), 4u);
    }

    // A lead-in point, then the circle's samples without the last.
    DomainPiece circle{TrimmedCurve{Circle{Frame::world(), 1.0}, {0.0, kFullTurn}},
                       {{5.0, 5.0}},
                       {Circle2{{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, 1.0}, {0.0, kFullTurn}},
                       Dart(0),
                       {1.0, 0.0}};
    const std::vector<CurveSample2> samples = circle.pcurve.polyline(1e-2, 20);
    const std::vector<Point2> line = flatten_boundary_polyline(std::span(&circle, 1), 1e-2, 20);
    ASSERT_EQ(line.size(), samples.size());
    EXPECT_EQ(line[0], (Point2{5.0, 5.0}));
    EXPECT_EQ(line[1], (samples[0].point + Vector2{1.0, 0.0}));
    EXPECT_EQ(line.back(), (samples[samples.size() - 2].point + Vector2{1.0, 0.0}));
    EXPECT_TRUE(flatten_boundary_polyline({}, 1e-2, 20).empty());
    EXPECT_EQ(join_loop_polyline(std::span(&circle, 1), 8).size(), 9u);
}

// Kept samples give what fresh ones give, and a piece whose pcurve, shift or
// count changed under the same dart is sampled again, not taken from before.
TEST(FaceDomain, JoinedPolylineWithKeptSamples) {
    const DomainPiece arc{TrimmedCurve{Circle{Frame::world(), 1.0}, {0.0, 2.0}},
                          {{5.0, 5.0}},
                          {Circle2{{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, 1.0}, {0.0, 2.0}},
                          Dart(3),
                          {1.0, 0.0}};
    const DomainPiece side{TrimmedCurve{}, {}, {Line2{{2.0, 0.0}, {0.0, 1.0}, 3.0}, {0.0, 1.0}}, Dart(4), {0.0, 0.0}};
    DomainPiece longer = arc;
    longer.pcurve.interval = {0.0, 3.0};
    DomainPiece moved = arc;
    moved.shift = {-0.0, 0.0};
    moved.lead_in.clear();
    struct Case {
        const char* name;
        std::vector<DomainPiece> pieces;
        std::size_t samples;
    };
    const std::vector<Case> cases = {
        {"arc and side", {arc, side}, 8},   {"the same again", {arc, side}, 8}, {"other count", {arc, side}, 4},
        {"longer pcurve", {longer, side}, 4}, {"other shift", {moved}, 4},       {"back again", {arc, side}, 8},
    };
    KeptPieceSamples kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only a loop of many pieces keeps its samples: the case's pieces
        // repeated, each copy on darts of its own.
        std::vector<DomainPiece> loop;
        for (std::uint32_t copy = 0; copy < 16; ++copy)
            for (DomainPiece piece : c.pieces) {
                piece.dart = Dart(piece.dart.index() + 10 * copy);
                loop.push_back(std::move(piece));
            }
        const std::vector<Point2> fresh = join_loop_polyline(loop, c.samples);
        const std::vector<Point2> from_kept = join_loop_polyline(loop, c.samples, &kept);
        ASSERT_EQ(from_kept.size(), fresh.size());
        for (std::size_t k = 0; k < fresh.size(); ++k) {
            EXPECT_EQ(from_kept[k], fresh[k]);
            EXPECT_EQ(std::signbit(from_kept[k].x), std::signbit(fresh[k].x));
        }
        // A line's samples are made each time, never kept.
        EXPECT_FALSE(kept.by_dart.contains(Dart(4)));
        EXPECT_TRUE(kept.by_dart.contains(Dart(3)));
    }
    // A loop of a few pieces keeps nothing.
    KeptPieceSamples few;
    EXPECT_EQ(join_loop_polyline(std::span(&arc, 1), 8, &few), join_loop_polyline(std::span(&arc, 1), 8));
    EXPECT_TRUE(few.by_dart.empty());
}

}  // namespace
}  // namespace tolm::testing
