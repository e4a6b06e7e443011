#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "builders/boolean/contact_fixtures.h"
#include "builders/imprint/imprint_fixtures.h"
#include "tolm/builders/boolean/contacts/clipping.h"
#include "tolm/builders/boolean/contacts/line_spans.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/geometry/dim2/nurbs.h"

namespace tolm::testing {
namespace {

constexpr double kPi = std::numbers::pi;

// A straight branch on the 4 x 4 square (both sides the same face) from a to
// b in the plane z = 0, whose (u, v) are its x and y.
PendingCurve straight_branch(Point2 a, Point2 b) {
    const Vector d{b.x - a.x, b.y - a.y, 0.0};
    IntersectionBranch branch{TrimmedCurve{Line{Axis{{a.x, a.y, 0.0}, d / d.length()}, d.length()}, {0.0, 1.0}},
                              {}, uv_segment(a, b), uv_segment(a, b)};
    branch.accepted = true;
    return PendingCurve::Branch{branch, 0};
}

std::expected<std::vector<FoundContact>, BooleanError> clip(const ImprintFixture& f, const ContactKind& kind,
                                                            const PendingCurve& curve, std::vector<Point> points = {},
                                                            double snap = 1e-3) {
    PairPolygonCache polygons;
    return clip_edges_against_faces(f.model, polygons, kind, curve, points, snap, default_settings());
}

Interval pcurve_interval_of(const FoundContact& c) { return c.get_if<FoundContact::FaceCurve>()->imprint.pcurve.interval; }

TEST(ClipBranch, KeepsThePiecesInsideBothFaces) {
    const ImprintFixture sq = square_fixture();
    const ContactKind kind = ContactKind::FaceFace{sq.face, sq.face};
    struct Case {
        const char* name;
        Point2 a, b;
        std::vector<Interval> pieces;
    } cases[] = {
        {"inside", {1, 1}, {3, 1}, {{0.0, 1.0}}},
        {"across", {-1, 2}, {5, 2}, {{1.0 / 6, 5.0 / 6}}},
        {"on the boundary", {1, 0}, {3, 0}, {}},
        {"outside", {5, 1}, {6, 1}, {}},
    };
    for (const Case& c : cases) {
        const auto found = clip(sq, kind, straight_branch(c.a, c.b));
        ASSERT_TRUE(found) << c.name;
        ASSERT_EQ(found->size(), 2 * c.pieces.size()) << c.name;
        for (std::size_t k = 0; k < c.pieces.size(); ++k) {
            const auto* first = (*found)[2 * k].get_if<FoundContact::FaceCurve>();
            const auto* second = (*found)[2 * k + 1].get_if<FoundContact::FaceCurve>();
            ASSERT_TRUE(first && second);
            EXPECT_EQ(first->slot, ContactSlot::First);
            EXPECT_EQ(second->slot, ContactSlot::Second);
            EXPECT_NEAR(pcurve_interval_of((*found)[2 * k]).start, c.pieces[k].start, 1e-9) << c.name;
            EXPECT_NEAR(pcurve_interval_of((*found)[2 * k]).end, c.pieces[k].end, 1e-9) << c.name;
        }
    }
}

TEST(ClipBranch, SnapsPieceEndsOntoKnownPointsNearCrossings) {
    const ImprintFixture sq = square_fixture();
    const ContactKind kind = ContactKind::FaceFace{sq.face, sq.face};
    const PendingCurve across = straight_branch({-1, 2}, {5, 2});

    // On the curve near the crossing: the piece starts at the point, the line stays.
    const auto on = clip(sq, kind, across, {{1e-5, 2, 0}});
    ASSERT_TRUE(on);
    ASSERT_EQ(on->size(), 2u);
    const Imprint& kept = on->front().get_if<FoundContact::FaceCurve>()->imprint;
    EXPECT_TRUE(kept.curve.is<Line>());
    EXPECT_NEAR(kept.curve.point_at(kept.interval.start).x, 1e-5, 1e-12);

    // Off the curve by more than the tolerance: the 3D end moves onto it.
    const Point off{0, 2, 1e-6};
    const auto moved = clip(sq, kind, across, {off});
    ASSERT_TRUE(moved);
    const Imprint& bent = moved->front().get_if<FoundContact::FaceCurve>()->imprint;
    ASSERT_TRUE(bent.curve.is<NurbsCurve>());
    EXPECT_EQ(bent.interval, (Interval{0.0, 1.0}));
    EXPECT_LT(bent.curve.point_at(0.0).distance_to(off), 1e-12);

    // Near the curve but far from any crossing: no snap.
    const auto far = clip(sq, kind, across, {{2, 2, 1e-6}});
    ASSERT_TRUE(far);
    ASSERT_EQ(far->size(), 2u);
    EXPECT_TRUE(far->front().get_if<FoundContact::FaceCurve>()->imprint.curve.is<Line>());
}

// The straight branch of straight_branch as a fitted curve would carry it: a
// NURBS of degree 1.
PendingCurve fitted_straight_branch(Point2 a, Point2 b) {
    PendingCurve curve = straight_branch(a, b);
    IntersectionBranch branch = curve.get_if<PendingCurve::Branch>()->branch;
    auto knots = KnotVector::try_new({0.0, 0.0, 1.0, 1.0});
    EXPECT_TRUE(knots);
    auto nurbs = NurbsCurve::try_new(1, {HomogeneousPoint::weighted({a.x, a.y, 0.0}, 1.0),
                                         HomogeneousPoint::weighted({b.x, b.y, 0.0}, 1.0)},
                                     *knots);
    EXPECT_TRUE(nurbs);
    branch.curve = TrimmedCurve{Curve(std::move(*nurbs)), {0.0, 1.0}};
    return PendingCurve::Branch{branch, 0};
}

// A known point off the curve by less than the distance tolerance, near the
// crossing: a fitted curve's end is put on it, so that the edge cut along
// the piece ends on the vertex made there (a hyperbola across a cone's band
// that ended 3e-9 off could not join the band's loops); a line keeps its kind
// and its end within the tolerance. The pcurves reach the point either way.
TEST(ClipBranch, AFittedPieceEndsOnAKnownPointWithinTheTolerance) {
    const ImprintFixture sq = square_fixture();
    const ContactKind kind = ContactKind::FaceFace{sq.face, sq.face};
    const double tolerance = default_settings().intersection.distance_tolerance;
    const Point off{0, 2, 0.4 * tolerance};
    struct Case {
        const char* name;
        PendingCurve curve;
        bool stays_a_line;
    } cases[] = {
        {"line", straight_branch({-1, 2}, {5, 2}), true},
        {"fitted", fitted_straight_branch({-1, 2}, {5, 2}), false},
        {"fitted, run the other way", fitted_straight_branch({5, 2}, {-1, 2}), false},
    };
    for (const Case& c : cases) {
        const auto found = clip(sq, kind, c.curve, {off});
        ASSERT_TRUE(found) << c.name;
        ASSERT_EQ(found->size(), 2u) << c.name;
        for (const FoundContact& contact : *found) {
            const Imprint& piece = contact.get_if<FoundContact::FaceCurve>()->imprint;
            const bool forward = piece.curve.point_at(piece.interval.start).x < 2.0;
            const Point end = piece.curve.point_at(forward ? piece.interval.start : piece.interval.end);
            const Point2 uv = piece.pcurve.point_at_fraction(forward ? 0.0 : 1.0);
            EXPECT_LT(uv.distance_to({0, 2}), 1e-12) << c.name;
            EXPECT_EQ(piece.curve.is<Line>(), c.stays_a_line) << c.name;
            if (c.stays_a_line) {
                EXPECT_EQ(end.z, 0.0) << c.name;
            } else {
                EXPECT_LT(end.distance_to(off), 1e-15) << c.name;
            }
        }
    }
}

TEST(ClipOverlap, YieldsEdgePointsTheSpanAndTheImprintOfEachInsidePiece) {
    const ImprintFixture sq = square_fixture();
    const ContactKind kind = ContactKind::EdgeFace{EdgeKey(1, 1), sq.face};
    const Imprint line = plane_segment({-1, 2}, {5, 2});
    const auto found = clip(sq, kind, PendingCurve::Overlap{line});
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 4u);
    const auto* start = (*found)[0].get_if<FoundContact::EdgePoint>();
    const auto* end = (*found)[1].get_if<FoundContact::EdgePoint>();
    ASSERT_TRUE(start && end);
    EXPECT_LT(start->point.distance_to({0, 2, 0}), 1e-9);
    EXPECT_LT(end->point.distance_to({4, 2, 0}), 1e-9);
    EXPECT_EQ(start->slot, ContactSlot::Edge);
    EXPECT_TRUE((*found)[2].is<FoundContact::EdgeSpan>());
    EXPECT_EQ((*found)[3].get_if<FoundContact::FaceCurve>()->slot, ContactSlot::Face);

    // A piece end at the curve's own start still gives its split point.
    const auto from_inside = clip(sq, kind, PendingCurve::Overlap{plane_segment({1, 2}, {5, 2})});
    ASSERT_EQ(from_inside->size(), 4u);
    EXPECT_LT((*from_inside)[0].get_if<FoundContact::EdgePoint>()->point.distance_to({1, 2, 0}), 1e-9);

    EXPECT_EQ(fault_text([&] { (void)clip(sq, ContactKind::FaceFace{sq.face, sq.face}, PendingCurve::Overlap{line}); }),
              "FaceFace(" + sq.face.describe() + ", " + sq.face.describe() +
                  ") has two faces; address one of them by slot");
}

// A face whose first corner lies a part in 1e10 of its side off the line of
// its bottom side (a corner landed on a section point computed that far off),
// and an edge lying along that side, within the linear tolerance of it: the
// edge runs along the face's boundary, not through it, at every scale. With
// the inside test's parameter tolerance alone, the piece passed for inside
// from scale 1 up, and the face was imprinted over its own side. The same
// edge moved into the face is a piece inside.
TEST(ClipOverlap, AnEdgeAlongASideOffByLessThanTheToleranceIsNoPiece) {
    for (double k : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(k);
        auto tolerances = BooleanTolerances::from_policy(TolerancePolicy{}, 3 * k);
        ASSERT_TRUE(tolerances);
        const BooleanSettings settings = BooleanSettings{}.with_pair_budgets(*tolerances);
        for (const auto& [y, pieces] : {std::pair{0.0, 0u}, std::pair{1e-7, 1u}}) {
            const Scene s = scene({{{0, -4.6e-10 * k, 0}, {2 * k, 0, 0}, {2 * k, 2 * k, 0}, {0, 2 * k, 0}}},
                                  {{{-0.1 * k, y * k, 0}, {2 * k, y * k, 0}}});
            const ContactKind kind = ContactKind::EdgeFace{s.edges[0], s.faces[0]};
            auto found = contacts_of(s.model, kind, tolerances->contact, settings);
            ASSERT_TRUE(found) << found.error().to_string();
            ASSERT_EQ(found->curves.size(), 1u) << y;
            PairPolygonCache polygons;
            auto clipped =
                clip_edges_against_faces(s.model, polygons, kind, found->curves[0], {}, tolerances->contact, settings);
            ASSERT_TRUE(clipped) << clipped.error().to_string();
            EXPECT_EQ(std::count_if(clipped->begin(), clipped->end(),
                                    [](const FoundContact& c) { return c.is<FoundContact::FaceCurve>(); }),
                      pieces)
                << y;
        }
    }
}

// A circle imprinted in the square leaves a holed square and a disc, both
// bounded by the circle's edge. An arc lying along that edge, or within the
// linear tolerance of it, runs along each face's boundary and is no piece of
// either (its points are tested against the edge's curve only near the
// edge's box, which must hold the whole circle); an arc off the edge, on the
// face's side, is one piece.
TEST(ClipOverlap, AnArcAlongARoundHoleIsNoPiece) {
    ImprintFixture f = square_fixture();
    f.model.begin_transaction();
    const std::vector<Imprint> circle = {plane_circle({2, 2}, 1)};
    auto placed = imprint_face(f.model, f.face, circle);
    ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
    ASSERT_EQ(placed->size(), 1u);
    must_commit(f.model);
    const FaceKey holed = (*placed)[0].face, disc = (*placed)[0].new_face;
    struct Case {
        const char* name;
        FaceKey face;
        double radius, a, b;
        std::size_t pieces;
    } cases[] = {
        {"along the hole, top", holed, 1.0, 0.5, 2.5, 0},
        {"along the hole, bottom", holed, 1.0, 3.5, 5.5, 0},
        {"along the disc's rim", disc, 1.0, 0.5, 2.5, 0},
        // Within the linear tolerance of the edge, clear of it in (u, v) by
        // more than the parameter tolerance: only the edge test tells.
        {"a hair round the hole", holed, 1.0 + 5e-10, 0.5, 2.5, 0},
        {"a hair inside the rim", disc, 1.0 - 5e-10, 3.5, 5.5, 0},
        {"round the hole", holed, 1.5, 0.5, 2.5, 1},
        {"inside the disc", disc, 0.5, 3.5, 5.5, 1},
    };
    for (const Case& c : cases) {
        const ContactKind kind = ContactKind::EdgeFace{EdgeKey(1, 1), c.face};
        const auto found = clip(f, kind, PendingCurve::Overlap{plane_arc({2, 2}, c.radius, c.a, c.b)});
        ASSERT_TRUE(found) << c.name << ": " << found.error().to_string();
        EXPECT_EQ(std::count_if(found->begin(), found->end(),
                                [](const FoundContact& x) { return x.is<FoundContact::FaceCurve>(); }),
                  c.pieces)
            << c.name;
    }
}

// The rim of a larger circle in a disc's plane, running inside the disc's
// own rim a hair from it (two cylinders' caps on one plane, the inner wall a
// little out through the outer): it crosses the rim twice a little apart, and
// the short arc between lies inside the disc nearer its rim than the disc
// polygon's chord tolerance. The even-odd rule on the polyline called it
// outside, the arc was dropped, and the caps' coincident region did not close
// into a loop. The rim a hair outside the disc meets it nowhere. At every
// scale, on the world's plane and on a turned one, the near touch away from
// the disc rim's vertex (where the polyline has a corner on the circle).
TEST(ClipOverlap, ARimAHairInsideADiscKeepsItsShortArc) {
    constexpr double kDisc = 0.7, kRim = 1.3, kTouch = 1.0;  // radii, and the angle of the near touch
    const Vector turned_x = Vector{0.31, 0.86, 0.41} / Vector{0.31, 0.86, 0.41}.length();
    const Vector turned_y = Vector{0.2, -0.5, 0.9}.cross(turned_x) / Vector{0.2, -0.5, 0.9}.cross(turned_x).length();
    for (double k : {1e-3, 1.0, 1e4}) {
        auto tolerances = BooleanTolerances::from_policy(TolerancePolicy{}, 3 * k);
        ASSERT_TRUE(tolerances);
        const BooleanSettings settings = BooleanSettings{}.with_pair_budgets(*tolerances);
        for (bool turned : {false, true}) {
            const Vector x = turned ? turned_x : Vector{1, 0, 0}, y = turned ? turned_y : Vector{0, 1, 0};
            const Point origin = turned ? Point{5 * k, -7 * k, 2 * k} : Point{0, 0, 0};
            const Vector towards = x * std::cos(kTouch) + y * std::sin(kTouch);
            for (const auto& [hair, pieces] : {std::pair{1e-6, 1}, std::pair{-1e-6, 0}}) {
                SCOPED_TRACE(::testing::Message() << "scale " << k << (turned ? ", turned" : "") << ", hair " << hair);
                Model model = model_in_transaction();
                auto disc = circle_face(model, Frame::new_(origin, x, y), kDisc * k);
                ASSERT_TRUE(disc);
                must_commit(model);
                const Plane* plane = model.faces().get(*disc)->surface.get_if<Plane>();
                ASSERT_NE(plane, nullptr);
                const Circle rim{Frame::new_(origin - towards * ((kRim - kDisc + hair) * k), x, y), kRim * k};
                auto pcurve = TrimmedCurve{rim, {0.0, kFullTurn}}.to_plane_curve(plane->frame);
                ASSERT_TRUE(pcurve);
                PairPolygonCache polygons;
                auto clipped = clip_edges_against_faces(
                    model, polygons, ContactKind::EdgeFace{EdgeKey(1, 1), *disc},
                    PendingCurve::Overlap{Imprint{rim, {0.0, kFullTurn}, *pcurve}}, {}, tolerances->contact, settings);
                ASSERT_TRUE(clipped) << clipped.error().to_string();
                std::vector<const Imprint*> kept;
                for (const FoundContact& c : *clipped)
                    if (const auto* curve = c.get_if<FoundContact::FaceCurve>()) kept.push_back(&curve->imprint);
                ASSERT_EQ(kept.size(), static_cast<std::size_t>(pieces));
                if (pieces == 0) continue;
                // The arc's middle lies inside the disc, at most the hair from its rim.
                const Imprint& arc = *kept.front();
                const double from_centre =
                    arc.curve.point_at(0.5 * (arc.interval.start + arc.interval.end)).distance_to(origin);
                EXPECT_LT(from_centre, kDisc * k);
                EXPECT_GT(from_centre, (kDisc - 2 * hair) * k);
            }
        }
    }
}

TEST(ClipHelpers, FractionsTurnsAndShiftedEnds) {
    const Curve circle = Circle{Frame::world(), 1.0};
    EXPECT_NEAR(fraction_on_curve(circle, {kPi, 3 * kPi}, {0, 1, 0}), 0.75, 1e-12);
    EXPECT_EQ(fraction_on_curve(circle, {1.0, 1.0}, {0, 1, 0}), 0.0);

    const TrimmedCurve2 line = uv_segment({0, 0}, {1, 0});
    EXPECT_EQ(*shift_pcurve_end(line, true, 0.0, 0.0), line);
    const auto moved = shift_pcurve_end(line, false, 0.0, 1.0);
    EXPECT_LT((moved->point_at_fraction(1.0) - Point2{1, 1}).length(), 1e-15);
    EXPECT_LT((moved->point_at_fraction(0.0) - Point2{0, 0}).length(), 1e-15);
    const TrimmedCurve2 arc{Circle2{{0, 0}, 1.0}, {0.0, kPi}};
    EXPECT_EQ(*shift_pcurve_end(arc, true, 0.5, 0.5), arc);
    const TrimmedCurve2 nurbs = TrimmedCurve2::from_curve(*uv_segment({0, 0}, {2, 0}).curve.to_nurbs());
    const auto bent = shift_pcurve_end(nurbs, true, 0.0, -1.0);
    ASSERT_TRUE(bent);
    EXPECT_LT((bent->point_at_fraction(0.0) - Point2{0, -1}).length(), 1e-15);
}

}  // namespace
}  // namespace tolm::testing
