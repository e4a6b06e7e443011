/*
 * Checks profile curves: chains of edges walked as one curve, with a parameter that runs from 0 to
 * 1 in proportion to length. Each test describes its sections as plans, has sections_of register
 * them in one committed model, and reads edge views and curves back by section index. The tests
 * cover spans, corners, points, errors and cutting into pieces. They then turn to reversing and
 * restarting one curve, and to orienting and aligning a list of curves in place. Expected values
 * are mostly short fractions worked out from edge lengths, so many comparisons are exact.
 */
#include "tolm/model/views/profile_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "model/views/view_fixtures.h"

namespace tolm::testing {
namespace {

// One section of a loft: a chain of line edges through the points (closed
// back to the first when asked), or one full circle.
struct SectionPlan {
    // For an open chain these need at least two entries, since sections_of makes one side fewer
    // than there are points and then reads the last side.
    std::vector<Point> points;
    bool closed = false;
    // When set, it takes precedence: sections_of makes a single side for it and reads neither
    // points nor closed.
    std::optional<Circle> circle;
    // Asks for a vertex where the circle's parameter is 0. Without it the full circle has no
    // corner.
    bool circle_vertex = false;

    static SectionPlan chain(std::vector<Point> points, bool closed) { return {std::move(points), closed, {}, false}; }
    static SectionPlan full_circle(Circle circle) { return {{}, false, circle, false}; }
};

// The sections registered in one model, each as its edges' keys and darts.
struct Sections {
    Model model;
    // Indexed like plans, with the pairs of each chain in walking order. A circle has exactly one
    // pair.
    std::vector<std::vector<std::pair<EdgeKey, Dart>>> chains;

    std::vector<Edge> edges(std::size_t i) const {
        std::vector<Edge> views;
        // The stored dart is the start of the side, so the view runs the way the plan lists its
        // points.
        for (const auto& [key, dart] : chains[i]) views.push_back(Edge::from_dart(model, key, dart));
        return views;
    }
    // Turns a failed build into an exception carrying the error's text, so a bad fixture ends the
    // test at once. Tests that expect an error call from_edges themselves.
    ProfileCurve curve(std::size_t i) const {
        auto built = ProfileCurve::from_edges(edges(i), closed(i));
        if (!built) throw std::runtime_error(built.error().diagnostic_text());
        return *built;
    }
    // A full circle counts as closed although its plan leaves the closed flag false. This reads
    // plans, which sections_of fills in last.
    bool closed(std::size_t i) const { return plans[i].closed || plans[i].circle; }

    std::vector<SectionPlan> plans;
};

// Works in two passes over the plans: first all sides are added and linked in one map, then the
// map moves into the model and vertices and edges are attached to the start darts kept in sides.
// Linking has to be finished before the move.
std::unique_ptr<Sections> sections_of(std::vector<SectionPlan> plans) {
    // Held on the heap so that the model keeps its address when the result is handed to the test,
    // which goes on to make views of it.
    auto s = std::make_unique<Sections>();
    GMap map;
    std::vector<std::vector<Side>> sides(plans.size());
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const SectionPlan& plan = plans[i];
        // A closed chain has a side per point, the last one leading back to the first point; an
        // open one has one fewer. Four points give 4 sides closed and 3 open.
        const std::size_t n = plan.circle ? 1 : (plan.closed ? plan.points.size() : plan.points.size() - 1);
        for (std::size_t k = 0; k < n; ++k) sides[i].push_back(add_side(map));
        // Written as k + 1 < n rather than k < n - 1, because n is unsigned and would wrap round
        // at 0.
        for (std::size_t k = 0; k + 1 < n; ++k) must(map.link(Dim::One, sides[i][k].end, sides[i][k + 1].start));
        // Joins the last end to the first start. For a circle both belong to the same side, which
        // is thereby closed on itself.
        if (plan.closed || plan.circle) must(map.link(Dim::One, sides[i].back().end, sides[i].front().start));
    }
    s->model = model_with_map(std::move(map));
    Model& m = s->model;
    m.begin_transaction();
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const SectionPlan& plan = plans[i];
        auto& chain = s->chains.emplace_back();
        if (plan.circle) {
            if (plan.circle_vertex) m.add_vertex({sides[i][0].start, plan.circle->point_at(0.0), {}}, Lineage::fresh());
            chain.emplace_back(m.add_edge({sides[i][0].start, *plan.circle, {}}, Lineage::fresh()), sides[i][0].start);
            continue;
        }
        const std::size_t count = plan.points.size();
        for (std::size_t k = 0; k < sides[i].size(); ++k) {
            const Point& a = plan.points[k];
            // The remainder matters only for a closed chain: with 4 points, side 3 runs from point
            // 3 to point 0. In an open chain k + 1 stays below count.
            const Point& b = plan.points[(k + 1) % count];
            m.add_vertex({sides[i][k].start, a, {}}, Lineage::fresh());
            chain.emplace_back(m.add_edge({sides[i][k].start, line_between(a, b), {}}, Lineage::fresh()),
                               sides[i][k].start);
        }
        // The loop gives a vertex to the start of each side only. The far end of an open chain is
        // nobody's start, so it needs its own; in a closed chain that end is already the first
        // side's start.
        if (!plan.closed) m.add_vertex({sides[i].back().end, plan.points.back(), {}}, Lineage::fresh());
    }
    must_commit(m);
    // Comes last because the loops above still read the plans through references.
    s->plans = std::move(plans);
    return s;
}

// The corners of the unit square at height z, in the same cyclic order but beginning at
// first_corner. With 2, the corners come as 2, 3, 0, 1.
std::vector<Point> square_at(double z, int first_corner = 0) {
    std::vector<Point> corners;
    for (int k = 0; k < 4; ++k) {
        const Point& p = kUnitSquarePoints[(first_corner + k) % 4];
        corners.push_back({p.x, p.y, z});
    }
    return corners;
}

// Flipping the z axis while keeping the x axis reverses the sense of travel but leaves the
// starting point where it was.
Circle circle_at(double z, bool counter_clockwise, double radius = 1.0) {
    return Circle{Frame::from_xz({0, 0, z}, {1, 0, 0}, {0, 0, counter_clockwise ? 1.0 : -1.0}), radius};
}

// Edge lengths are 1, 2 and 1, a total of 4, so the inner corners fall at 1/4 and 3/4.
const SectionPlan kThreeEdgePolyline = SectionPlan::chain({{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {2, 2, 0}}, false);

TEST(ProfileCurve, SpansAndCorners) {
    const auto s = sections_of({kThreeEdgePolyline, SectionPlan::full_circle(circle_at(0.0, true))});
    const ProfileCurve open = s->curve(0);
    EXPECT_EQ(open.length, 4.0);
    EXPECT_FALSE(open.closed);
    ASSERT_EQ(open.parts.size(), 3u);
    const std::pair<double, double> spans[] = {{0.0, 0.25}, {0.25, 0.75}, {0.75, 1.0}};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(open.parts[k].start, spans[k].first);
        EXPECT_EQ(open.parts[k].end, spans[k].second);
        EXPECT_TRUE(open.parts[k].starts_at_corner);
    }
    // An open curve also reports its far end, 1.0, so three parts give four corners.
    EXPECT_EQ(open.corner_parameters(), (std::vector{0.0, 0.25, 0.75, 1.0}));

    // A full circle without a vertex has no corner at all.
    const ProfileCurve circle = s->curve(1);
    ASSERT_EQ(circle.parts.size(), 1u);
    EXPECT_FALSE(circle.parts[0].starts_at_corner);
    EXPECT_TRUE(circle.corner_parameters().empty());
    EXPECT_NEAR(circle.length, kFullTurn, 1e-12);
}

TEST(ProfileCurve, PointsRepeatOnAClosedCurve) {
    const auto s = sections_of({SectionPlan::chain(square_at(0.0), true), kThreeEdgePolyline});
    const ProfileCurve square = s->curve(0);
    // A closed curve takes the parameter modulo 1: 1.25 becomes 0.25 and -0.25 becomes 0.75. The
    // open curve below clamps to its ends instead.
    EXPECT_EQ(square.point_at(1.25), square.point_at(0.25));
    EXPECT_EQ(square.point_at(-0.25), square.point_at(0.75));
    EXPECT_EQ(square.point_at(0.25), (Point{1, 0, 0}));
    const ProfileCurve open = s->curve(1);
    EXPECT_EQ(open.point_at(1.25), open.point_at(1.0));
    EXPECT_EQ(open.point_at(-3.0), (Point{0, 0, 0}));
    // Within 1e-9 / length of a part's end the next part already holds s.
    EXPECT_EQ(open.point_at(0.25 - 0.5e-9 / 4.0), (Point{1, 0, 0}));
    // The three samples fall at 0, 1/2 and 1. The middle one is halfway along the second edge,
    // which spans 0.25 to 0.75 and climbs from (1, 0) to (1, 2), hence (1, 1, 0).
    EXPECT_EQ(open.sample_points(0, 3, 2), (std::vector{Point{0, 0, 0}, Point{1, 1, 0}, Point{2, 2, 0}}));
    // Twice the vector area, along the walking direction.
    const Vector area = square.area_vector();
    // The unit square has area 1, doubled to 2. The sign is positive because its corners run
    // counter-clockwise seen from +z.
    EXPECT_NEAR(area.z, 2.0, 1e-12);
    EXPECT_NEAR(area.x, 0.0, 1e-12);
}

TEST(ProfileCurve, Errors) {
    // The first edge is 1e-10 long, short enough to be refused, while the second has an ordinary
    // length.
    const auto s = sections_of({SectionPlan::chain({{0, 0, 0}, {1e-10, 0, 0}, {1, 0, 0}}, false), kThreeEdgePolyline});
    const std::vector<Edge> tiny = s->edges(0);
    struct Case {
        const char* name;
        std::vector<Edge> edges;
        ProfileCurveError error;
    };
    const Case cases[] = {
        {"no edge", {}, ProfileCurveError::EmptyTraversal{}},
        // Repeats are found before any length is measured.
        {"an edge twice", {tiny[0], tiny[1], tiny[0]}, ProfileCurveError::RepeatedEdge{tiny[0].key}},
        {"an edge of length 1e-10", tiny, ProfileCurveError::DegenerateEdge{tiny[0].key}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProfileCurve::from_edges(c.edges, false).error(), c.error);
    }
    // Having no parts is reported differently from having no edges: from_edges gives
    // EmptyTraversal, from_parts gives DegenerateTraversal.
    EXPECT_EQ(ProfileCurve::from_parts({}, true).error(), ProfileCurveError::DegenerateTraversal{});
    // A curve built by hand without parts stops instead of reading past them.
    EXPECT_EQ(fault_text([] { ProfileCurve{}.point_at(0.5); }), "a profile curve has at least one part");

    const std::pair<ProfileCurveError, const char*> texts[] = {
        {ProfileCurveError::EmptyTraversal{}, "EmptyTraversal"},
        {ProfileCurveError::RepeatedEdge{EdgeKey(3, 1)}, "RepeatedEdge { key: EdgeKey(3v1) }"},
        {ProfileCurveError::DegenerateEdge{EdgeKey(2, 5)}, "DegenerateEdge { key: EdgeKey(2v5) }"},
        {ProfileCurveError::DegenerateTraversal{}, "DegenerateTraversal"},
        {ProfileCurveError::OpenTraversalRotation{}, "OpenTraversalRotation"},
        {ProfileCurveError::TooFewBoundaries{1}, "TooFewBoundaries { got: 1 }"},
        {ProfileCurveError::PieceCrossesCorner{0.5, 0.9}, "PieceCrossesCorner { from: 0.5, to: 0.9 }"},
    };
    for (const auto& [error, text] : texts) EXPECT_EQ(error.diagnostic_text(), text);
}

TEST(ProfileCurve, PiecesBetweenBoundaries) {
    const auto s = sections_of({kThreeEdgePolyline, SectionPlan::chain(square_at(0.0), true)});
    const ProfileCurve open = s->curve(0);
    // The corner at 0.75 lies strictly between the two boundaries, and a piece has to stay within
    // one part.
    EXPECT_EQ(open.pieces(std::vector{0.5, 0.9}).error(), (ProfileCurveError::PieceCrossesCorner{0.5, 0.9}));
    // Each neighbouring pair of boundaries bounds one piece, so a single boundary bounds none.
    EXPECT_EQ(open.pieces(std::vector{0.5}).error(), ProfileCurveError::TooFewBoundaries{1});
    // A boundary at a part's end starts the next part and ends the earlier one.
    const auto middle = open.pieces(std::vector{0.25, 0.75});
    ASSERT_TRUE(middle);
    ASSERT_EQ(middle->size(), 1u);
    // From 0.25 to 0.75 is half of the total length 4, which is the whole middle edge. The
    // interval is in the line's own parameter, here its length: 0 to 2.
    EXPECT_EQ((*middle)[0].interval, (Interval{0.0, 2.0}));
    EXPECT_EQ((*middle)[0].curve, open.parts[1].curve.curve);

    // 2.0 on a closed curve is its end, not its start.
    const ProfileCurve square = s->curve(1);
    // These lie one turn on from 0.75 and 1.0, so the piece is the whole fourth side. Reducing 2.0
    // to 0 would put the piece's end before its start.
    const auto last = square.pieces(std::vector{1.75, 2.0});
    ASSERT_TRUE(last);
    EXPECT_EQ((*last)[0].interval, square.parts[3].curve.interval);
    const auto two = square.pieces(std::vector{0.0, 0.125, 0.25});
    ASSERT_TRUE(two);
    // Each side takes up a quarter of the square, so 0.125 is the middle of the first side and the
    // second piece covers its second half.
    EXPECT_EQ((*two)[1].interval, (Interval{0.5, 1.0}));
}

TEST(OrientProfileCurves, SectionsRunTheSameWayRound) {
    struct Case {
        const char* name;
        std::vector<SectionPlan> sections;
        std::vector<bool> reversed;
    };
    // The flags say which curves end up reversed. Opposite senses cause a reversal when the
    // circles lie in different planes, but not when they are concentric in one plane. In the last
    // case the third circle has no following section, so the step from the second to the third
    // decides.
    const Case cases[] = {
        {"opposite senses", {SectionPlan::full_circle(circle_at(0, true)), SectionPlan::full_circle(circle_at(1, false))}, {false, true}},
        {"the same sense", {SectionPlan::full_circle(circle_at(0, true)), SectionPlan::full_circle(circle_at(1, true))}, {false, false}},
        {"concentric in one plane",
         {SectionPlan::full_circle(circle_at(0, true)), SectionPlan::full_circle(circle_at(0, false, 2.0))},
         {false, false}},
        {"the last judged by the last step",
         {SectionPlan::full_circle(circle_at(0, true)), SectionPlan::full_circle(circle_at(1, true)), SectionPlan::full_circle(circle_at(2, false))},
         {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = sections_of(c.sections);
        std::vector<ProfileCurve> curves;
        for (std::size_t i = 0; i < c.sections.size(); ++i) curves.push_back(s->curve(i));
        // Orienting changes the curves in place, so the earlier intervals must be copied first.
        const std::vector<ProfileCurve> before = curves;
        orient_profile_curves(curves);
        for (std::size_t i = 0; i < curves.size(); ++i) {
            const Interval was = before[i].parts[0].curve.interval;
            const Interval now = curves[i].parts[0].curve.interval;
            // A reversed part keeps its curve and has the ends of its interval swapped, so a start
            // greater than the end means it is walked backwards.
            EXPECT_EQ(now, (c.reversed[i] ? Interval{was.end, was.start} : was));
        }
    }
}

TEST(ProfileCurve, ReversedKeepsTheCorners) {
    const auto s = sections_of({kThreeEdgePolyline});
    const ProfileCurve back = s->curve(0).reversed();
    ASSERT_EQ(back.parts.size(), 3u);
    // Parts are reversed in order as well as one by one: the old last edge comes first, walked
    // from 1 to 0.
    EXPECT_EQ(back.parts[0].edge, s->curve(0).parts[2].edge);
    EXPECT_EQ(back.parts[0].curve.interval, (Interval{1.0, 0.0}));
    EXPECT_EQ(back.point_at(0.0), (Point{2, 2, 0}));
    EXPECT_EQ(back.point_at(0.25), (Point{1, 2, 0}));
    // Reversing sends s to 1 - s. That swaps 0.25 with 0.75 and 0 with 1, so this list comes out
    // the same.
    EXPECT_EQ(back.corner_parameters(), (std::vector{0.0, 0.25, 0.75, 1.0}));
}

TEST(AlignProfileCurves, ClosedSectionsStartAtMatchingPlaces) {
    // Half the unit square's diagonal, so the diamond's corners lie on the circle through the
    // square's corners and its sides also have length 1.
    const double h = std::sqrt(0.5);
    // A diamond round the unit square's middle: its point nearest the square's
    // first corner is the middle of its third edge.
    const std::vector<Point> diamond = {{0.5 + h, 0.5, 1}, {0.5, 0.5 + h, 1}, {0.5 - h, 0.5, 1}, {0.5, 0.5 - h, 1}};
    const auto s = sections_of({SectionPlan::chain(square_at(0.0), true), SectionPlan::chain(square_at(1.0, 2), true),
                                SectionPlan::chain(diamond, true), SectionPlan::chain(square_at(2.0), true),
                                SectionPlan::full_circle(circle_at(0.0, true)), kThreeEdgePolyline});
    {
        // The first curve is the reference and the later ones are turned to match it. The second
        // starts at corner 2, so its third edge is the one that starts over the reference's first
        // corner.
        std::vector<ProfileCurve> curves = {s->curve(0), s->curve(1), s->curve(3)};
        ASSERT_TRUE(align_profile_curves(curves));
        // Restarted at the corner over the first's start: the same edges turned.
        ASSERT_EQ(curves[1].parts.size(), 4u);
        EXPECT_EQ(curves[1].parts[0].edge, s->curve(1).parts[2].edge);
        EXPECT_EQ(curves[1].point_at(0.0), (Point{0, 0, 1}));
        // Already aligned: the earliest of equal costs, x = 0, changes nothing.
        EXPECT_EQ(curves[2].parts[0].edge, s->curve(3).parts[0].edge);
        EXPECT_EQ(curves[2].parts.size(), 4u);
    }
    {
        std::vector<ProfileCurve> curves = {s->curve(0), s->curve(2)};
        ASSERT_TRUE(align_profile_curves(curves));
        // Split in its third edge: a tail without a corner first, the head last.
        const ProfileCurve& split = curves[1];
        // Restarting inside an edge cuts it in two, so four edges give five parts, and the first
        // and last share one edge.
        ASSERT_EQ(split.parts.size(), 5u);
        EXPECT_FALSE(split.parts[0].starts_at_corner);
        EXPECT_TRUE(split.parts[4].starts_at_corner);
        EXPECT_EQ(split.parts[0].edge, split.parts[4].edge);
        // The third edge runs from (0.5 - h, 0.5) to (0.5, 0.5 - h), and its middle has both
        // coordinates equal to 0.5 - h / 2.
        EXPECT_NEAR(split.point_at(0.0).x, 0.5 - h / 2, 1e-12);
        EXPECT_NEAR(split.point_at(0.0).y, 0.5 - h / 2, 1e-12);
    }
    {
        // An open first section aligns nothing; open sections later are skipped.
        std::vector<ProfileCurve> curves = {s->curve(5), s->curve(1)};
        ASSERT_TRUE(align_profile_curves(curves));
        EXPECT_EQ(curves[1].parts[0].edge, s->curve(1).parts[0].edge);
        std::vector<ProfileCurve> mixed = {s->curve(0), s->curve(5)};
        ASSERT_TRUE(align_profile_curves(mixed));
        EXPECT_EQ(mixed[1].parts.size(), 3u);
    }
}

// The restart is where the cost, measured over every sample, is least (the
// earliest of equal costs): measuring stops early only for candidates that
// cannot win. Irregular polygons at several offsets, and a circle.
TEST(AlignProfileCurves, RestartIsTheFirstCandidateOfLeastWholeCost) {
    // The corners go round the z axis from the angle turn, in radians. A nonzero wobble varies the
    // radius from corner to corner so the polygon is irregular; zero gives a regular one.
    const auto polygon = [](std::size_t n, double radius, double z, double turn, double wobble) {
        std::vector<Point> corners;
        for (std::size_t k = 0; k < n; ++k) {
            const double a = turn + 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
            const double r = radius * (1.0 + wobble * std::sin(3.0 * static_cast<double>(k)));
            corners.push_back({r * std::cos(a), r * std::sin(a), z});
        }
        return corners;
    };
    const auto s = sections_of({SectionPlan::chain(polygon(40, 1.0, 0.0, 0.0, 0.2), true),
                                SectionPlan::chain(polygon(40, 1.5, 3.0, 0.7, 0.1), true),
                                SectionPlan::chain(polygon(17, 0.5, -1.0, 2.0, 0.3), true),
                                SectionPlan::chain(polygon(64, 2.0, 0.1, 4.0, 0.0), true),
                                SectionPlan::full_circle(circle_at(5.0, true, 3.0))});
    const ProfileCurve first = s->curve(0);
    // The reference curve's own candidates serve as the places where distances are measured, while
    // each other curve supplies its own candidate restarts.
    const std::vector<double> samples = first.alignment_candidates();
    for (std::size_t i = 1; i < 5; ++i) {
        const ProfileCurve curve = s->curve(i);
        double best = 0.0, best_cost = 0.0;
        const std::vector<double> candidates = curve.alignment_candidates();
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            double cost = 0.0;
            // The sum of the two parameters may pass 1, which is fine because these curves are all
            // closed and wrap round.
            for (double sj : samples) cost += curve.point_at(sj + candidates[k]).distance_squared_to(first.point_at(sj));
            // The strict comparison keeps the earliest of equal costs, the same rule the alignment
            // is held to. The first candidate is taken unconditionally because best_cost holds no
            // real cost yet.
            if (k == 0 || cost < best_cost) {
                best = candidates[k];
                best_cost = cost;
            }
        }
        // Just two curves are passed, so the restart depends on the reference alone and can be
        // compared with the search above.
        std::vector<ProfileCurve> curves = {first, curve};
        ASSERT_TRUE(align_profile_curves(curves));
        // A restart inside an edge rebuilds it from its fraction: equal within
        // rounding.
        EXPECT_LT(curves[1].point_at(0.0).distance_squared_to(curve.point_at(best)), 1e-28) << i;
    }
}

TEST(ProfileCurve, RestartingAFullCircle) {
    const auto s = sections_of({SectionPlan::full_circle(circle_at(0.0, true)), SectionPlan::chain(square_at(0.0), true)});
    const ProfileCurve circle = s->curve(0);
    const Interval was = circle.parts[0].curve.interval;
    const auto restarted = circle.restarted_at(0.25);
    ASSERT_TRUE(restarted);
    ASSERT_EQ(restarted->parts.size(), 1u);
    // A full circle without a vertex is not split by a restart. Its one part stays whole and its
    // interval slides along by a quarter of its length, keeping that length, so it may run past
    // the old end.
    const double quarter = (was.end - was.start) / 4.0;
    EXPECT_EQ(restarted->parts[0].curve.interval, (Interval{was.start + quarter, was.start + quarter + (was.end - was.start)}));
    EXPECT_FALSE(restarted->parts[0].starts_at_corner);
    // At a corner the parts only turn; at -0.75 the same as at 0.25.
    const auto turned = s->curve(1).restarted_at(-0.75);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->parts.size(), 4u);
    // Both parameters name the corner where the first side ends, so the second side comes first
    // and no edge is cut.
    EXPECT_EQ(turned->parts[0].edge, s->curve(1).parts[1].edge);
}

}  // namespace
}  // namespace tolm::testing
