// Face operands laid out in their plane (regions per piece, the box tried
// before the polygon, the refusals) and the joining of sewn pieces along the
// spans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "builders/boolean/face_boolean_fixtures.h"
#include "shape_check.h"
#include "tolm/builders/boolean/faces/planar_domain.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/model/views/edge.h"

namespace tolm::planar_domain_test {
namespace {

SplitPlan plan_of(FaceKey source, std::vector<FaceKey> pieces) {
    SplitPlan plan;
    plan.faces[source] = std::move(pieces);
    return plan;
}

BooleanTolerances unit_tolerances(const Model& model, std::vector<FaceKey> faces) {
    std::vector<BooleanOperand> operands;
    for (FaceKey f : faces) operands.push_back(*build_boolean_operand(model, EntityKey(f)));
    return *boolean_tolerances_from_operands(model, operands, BooleanSettings{});
}

// The region's answer, box first, is the polygon's own on points all around
// and across each shape: a disc whose circle starts at 45° (where five
// samples per piece miss the circle's extremes), a ring and a square.
// Each point, laid out at unit size and scaled, is held by the region as its
// polygon classifies it; gives how many the polygon has inside and outside.
std::pair<std::size_t, std::size_t> expect_holds_as_polygon(const PlanarDomain& domain, const PlanarRegion& region,
                                                            const std::vector<Point>& points, double scale) {
    std::size_t inside = 0, outside = 0;
    for (const Point& q : points) {
        const Point p{q.x * scale, q.y * scale, 0};
        const Point2 uv = *domain.surface.parameters_of(p);
        const bool by_polygon = !classify_uv_point(region.polygon, uv).is<UvPointClass::Outside>();
        EXPECT_EQ(region.holds(uv), by_polygon) << scale << ": " << q.x << ", " << q.y;
        (by_polygon ? inside : outside) += 1;
    }
    return {inside, outside};
}

TEST(PlanarDomainTest, RegionsAnswerAsTheirPolygons) {
    Model model = testing::model_in_transaction();
    const Frame turned = Frame::new_({0, 0, 0}, {1, 1, 0}, {-1, 1, 0});
    const FaceKey disc = *circle_face(model, turned, 1.0);
    const FaceKey ring = *annulus_face(model, Frame::new_({5, 0, 0}, {1, 0, 0}, {0, 1, 0}), 2.0, 1.0);
    const FaceKey square = testing::add_planar_shape(model, testing::square_shape(-4, -1, 2));
    testing::must_commit(model);
    const BooleanTolerances tol = unit_tolerances(model, {disc, ring, square});
    for (FaceKey f : {disc, ring, square}) {
        auto domain = planar_operand_domain(model, plan_of(f, {f}), tol);
        ASSERT_TRUE(domain.has_value()) << domain.error().to_string();
        EXPECT_EQ(domain->surface, model.faces().get(f)->surface);
        ASSERT_EQ(domain->regions.size(), 1u);
        const PlanarRegion& region = domain->regions[0];
        EXPECT_EQ(region.face, ContactEntity(f));
        const Surface& surface = model.faces().get(f)->surface;
        std::size_t inside = 0;
        for (int i = -40; i <= 40; ++i) {
            for (int j = -40; j <= 40; ++j) {
                const Point p{0.1 * i + (f == ring ? 5.0 : f == square ? -3.0 : 0.0), 0.1 * j + 0.001, 0};
                const Point2 uv = *surface.parameters_of(p);
                const bool by_polygon = !classify_uv_point(region.polygon, uv).is<UvPointClass::Outside>();
                EXPECT_EQ(region.holds(uv), by_polygon) << p.x << ", " << p.y;
                inside += by_polygon ? 1 : 0;
            }
        }
        EXPECT_GT(inside, 0u);
    }
    // On the disc's own x axis, beyond the 45° samples' reach.
    auto domain = planar_operand_domain(model, plan_of(disc, {disc}), tol);
    const Point2 uv = *domain->surface.parameters_of({0.95, 0, 0});
    EXPECT_TRUE(domain->regions[0].holds(uv));
}

// A plate cut by a row of discs, and so with many holes, answers as its
// polygon on and about every hole: at the circles, just inside and outside
// them, between them and beyond the plate, at each scale.
TEST(PlanarDomainTest, APlateWithManyHolesAnswersAsItsPolygon) {
    for (const double scale : {1e-3, 1.0, 1e4}) {
        std::vector<testing::PlanarShape> shapes{testing::square_shape(0, 0, 10)};
        for (int i = 0; i < 6; ++i) shapes.push_back(testing::disc_shape(1.0 + 1.5 * i, 1.0 + 1.3 * i, 0.4));
        auto s = testing::planar_scene(shapes, scale);
        auto cut = testing::run_face_boolean(s.model, BooleanOp::Cut, s.faces);
        ASSERT_TRUE(cut.has_value()) << cut.error().to_string();
        ASSERT_EQ(cut->faces.size(), 1u);
        const FaceKey plate = cut->faces.front();
        ASSERT_EQ(testing::face_loop_count(s.model, plate), 7u);
        const BooleanTolerances tol = unit_tolerances(s.model, {plate});
        auto domain = planar_operand_domain(s.model, plan_of(plate, {plate}), tol);
        ASSERT_TRUE(domain.has_value()) << domain.error().to_string();
        const PlanarRegion& region = domain->regions.at(0);
        std::vector<Point> points;
        for (int i = -2; i <= 52; ++i)
            for (int j = -2; j <= 52; ++j) points.push_back({0.2 * i + 0.003, 0.2 * j + 0.001, 0});
        for (int i = 0; i < 6; ++i) {
            for (const double r : {0.4, 0.4 - 1e-10, 0.4 + 1e-10, 0.4 - 1e-6, 0.4 + 1e-6, 0.0}) {
                for (int k = 0; k < 16; ++k) {
                    const double a = 2.0 * std::numbers::pi * k / 16.0;
                    points.push_back({1.0 + 1.5 * i + r * std::cos(a), 1.0 + 1.3 * i + r * std::sin(a), 0});
                }
            }
        }
        const auto [inside, outside] = expect_holds_as_polygon(*domain, region, points, scale);
        EXPECT_GT(inside, 0u);
        EXPECT_GT(outside, 100u);
    }
}

// A plate whose outline a row of squares has notched, many pieces in one
// loop, answers as its polygon along and about every notch, at each scale:
// the loop's pieces and its polyline's segments are found by their bands.
TEST(PlanarDomainTest, ALongNotchedOutlineAnswersAsItsPolygon) {
    constexpr int kNotches = 24;
    for (const double scale : {1e-3, 1.0, 1e4}) {
        std::vector<testing::PlanarShape> shapes{testing::square_shape(0, 0, 10)};
        for (int i = 0; i < kNotches; ++i) shapes.push_back(testing::square_shape(0.2 + 0.4 * i, 9.9, 0.2));
        auto s = testing::planar_scene(shapes, scale);
        auto cut = testing::run_face_boolean(s.model, BooleanOp::Cut, s.faces);
        ASSERT_TRUE(cut.has_value()) << cut.error().to_string();
        ASSERT_EQ(cut->faces.size(), 1u);
        const FaceKey plate = cut->faces.front();
        const BooleanTolerances tol = unit_tolerances(s.model, {plate});
        auto domain = planar_operand_domain(s.model, plan_of(plate, {plate}), tol);
        ASSERT_TRUE(domain.has_value()) << domain.error().to_string();
        const PlanarRegion& region = domain->regions.at(0);
        ASSERT_FALSE(region.piece_bands.empty());
        ASSERT_FALSE(region.piece_bands.front().starts.empty());
        ASSERT_FALSE(region.polyline_bands.empty());
        ASSERT_TRUE(region.polyline_bands.front().has_value());
        std::vector<Point> points;
        for (int i = -2; i <= 52; ++i)
            for (int j = -2; j <= 52; ++j) points.push_back({0.2 * i + 0.003, 0.2 * j + 0.001, 0});
        for (int i = 0; i < kNotches; ++i) {
            const double x = 0.2 + 0.4 * i;
            for (const double e : {0.0, 1e-10, -1e-10, 1e-6, -1e-6, 0.05}) {
                for (const double t : {0.0, 0.1, 0.2}) {
                    points.push_back({x + t, 9.9 + e, 0});
                    points.push_back({x + e, 9.9 + t / 2, 0});
                    points.push_back({x + 0.2 + e, 9.9 + t / 2, 0});
                    points.push_back({x + t + 0.2, 10 + e, 0});
                }
            }
        }
        const auto [inside, outside] = expect_holds_as_polygon(*domain, region, points, scale);
        EXPECT_GT(inside, 100u);
        EXPECT_GT(outside, 100u);
    }
}

TEST(PlanarDomainTest, PlansWithoutLiveGeometryAreRefused) {
    Model model = testing::model_in_transaction();
    const FaceKey kept = testing::add_planar_shape(model, testing::square_shape(0, 0, 1));
    const FaceKey gone = testing::add_planar_shape(model, testing::square_shape(3, 0, 1));
    testing::must_commit(model);
    const BooleanTolerances tol = unit_tolerances(model, {kept, gone});
    model.begin_transaction();
    ASSERT_TRUE(model.remove_faces(std::vector<FaceKey>{gone}).has_value());
    testing::must_commit(model);
    struct Case {
        const char* name;
        SplitPlan plan;
        std::string error;
    };
    const Case cases[] = {
        {"no piece", plan_of(kept, {}), "regularized Boolean result is empty"},
        {"empty plan", SplitPlan{}, "regularized Boolean result is empty"},
        {"a piece removed from the model", plan_of(kept, {kept, gone}),
         "Boolean cell Face(" + gone.describe() + ") has no geometric payload"},
    };
    for (const Case& c : cases) {
        auto domain = planar_operand_domain(model, c.plan, tol);
        ASSERT_FALSE(domain.has_value()) << c.name;
        EXPECT_EQ(domain.error().to_string(), c.error) << c.name;
    }
}

// Three unit squares in a row, sewn along x = 1 and x = 2 as the fuse sews
// its kept pieces: the span edges, listed on both sides (the second merged
// into the first by the sewing), are healed once each and the squares join.
TEST(PlanarDomainTest, SewnPiecesAlongTheSpansJoinIntoOneFace) {
    for (double scale : {1e-3, 1.0, 1e4}) {
        testing::Scene s = testing::scene({testing::square_at(0, 0, scale), testing::square_at(scale, 0, scale),
                                           testing::square_at(2 * scale, 0, scale)});
        auto edge_at = [&](FaceKey f, double x) {
            for (const Edge& view : Face::from_key(s.model, f).edges()) {
                const TrimmedCurve tc = s.model.edge_trimmed_curve(view.key, view.dart);
                const Point p = tc.curve.point_at(tc.interval.start), q = tc.curve.point_at(tc.interval.end);
                if (std::abs(p.x - x) < 1e-9 * scale && std::abs(q.x - x) < 1e-9 * scale) return view.key;
            }
            throw std::runtime_error("no such edge");
        };
        const auto& f = s.faces;
        Arrangement arrangement;
        arrangement.span_edges = {
            {OperandId::target(), OperandId::tool(0), {edge_at(f[0], scale)}, {edge_at(f[1], scale)}, 0},
            {OperandId::tool(0), OperandId::tool(1), {edge_at(f[1], 2 * scale)}, {edge_at(f[2], 2 * scale)}, 0},
        };
        const BooleanTolerances tol = unit_tolerances(s.model, f);
        s.model.begin_transaction();
        EdgeMerges edges;
        VertexMerges vertices;
        for (const SpanEdges& r : arrangement.span_edges) {
            const FaceKey first = r.first_operand == OperandId::target() ? f[0] : f[1];
            const FaceKey second = r.first_operand == OperandId::target() ? f[1] : f[2];
            ASSERT_TRUE(sew_edge_pair(s.model, r.span, {r.first_side[0], first}, {r.second_side[0], second},
                                      tol.linear, edges, vertices)
                            .has_value());
        }
        auto merged = merge_planar_faces(s.model, arrangement, edges, vertices, tol);
        ASSERT_TRUE(merged.has_value()) << merged.error().to_string();
        ASSERT_EQ(merged->size(), 2u) << "one pair per absorbed square";
        testing::must_commit(s.model);
        ASSERT_EQ(s.model.faces().size(), 1u);
        const FaceKey survivor = (*merged)[1].first;
        EXPECT_TRUE(s.model.faces().contains(survivor));
        EXPECT_NEAR(testing::face_area(s.model, survivor), 3 * scale * scale, 1e-9 * scale * scale);
        EXPECT_EQ(testing::face_edge_count(s.model, survivor), 4u);
        EXPECT_TRUE(testing::check_shape(s.model));
    }
}

TEST(PlanarDomainTest, WithoutSpansNothingIsHealed) {
    testing::Scene s = testing::scene({testing::square_at(0, 0, 1), testing::square_at(1, 0, 1)});
    const BooleanTolerances tol = unit_tolerances(s.model, s.faces);
    const std::size_t edges_before = s.model.edges().size(), vertices_before = s.model.vertices().size();
    s.model.begin_transaction();
    auto merged = merge_planar_faces(s.model, Arrangement{}, {}, {}, tol);
    ASSERT_TRUE(merged.has_value()) << merged.error().to_string();
    EXPECT_TRUE(merged->empty());
    testing::must_commit(s.model);
    EXPECT_EQ(s.model.faces().size(), 2u);
    EXPECT_EQ(s.model.edges().size(), edges_before);
    EXPECT_EQ(s.model.vertices().size(), vertices_before);
}

// Near any point a grid lists every box that holds it, once each and in
// ascending order, and every item without a finite box, whatever the boxes'
// layout and scale: a lattice, boxes of no height in a row, boxes all at one
// point, one box round all the others, long boxes across each other (which
// make the grid coarser), and items of no box, an infinite, a reversed or a
// not-a-number box among them. Points: the boxes' corners and centres, just
// inside and outside them, a lattice across and beyond them, far away, and
// not finite. Fewer boxes than asked for make no grid.
TEST(PlanarDomainTest, AGridListsNearAPointEveryBoxThatHoldsIt) {
    using Box = BoxGrid::Box;
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    const auto box = [](double x0, double y0, double x1, double y1) {
        return Box{std::pair{Point2{x0, y0}, Point2{x1, y1}}};
    };
    struct Layout {
        const char* name;
        std::vector<Box> boxes;
    };
    std::vector<Layout> layouts;
    {
        Layout lattice{"lattice", {}};
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 5; ++j) lattice.boxes.push_back(box(i, 0.5 * j, i + 0.4, 0.5 * j + 0.45));
        layouts.push_back(lattice);
        Layout row{"row of no height", {}};
        for (int i = 0; i < 20; ++i) row.boxes.push_back(box(0.3 * i, 1, 0.3 * i + 0.5, 1));
        layouts.push_back(row);
        Layout point{"all at one point", {}};
        for (int i = 0; i < 17; ++i) point.boxes.push_back(box(2, 3, 2, 3));
        layouts.push_back(point);
        Layout nested{"one round all", {box(-1, -1, 11, 11)}};
        for (int i = 0; i < 20; ++i) nested.boxes.push_back(box(0.5 * i, 0.5 * i, 0.5 * i + 0.2, 0.5 * i + 0.2));
        layouts.push_back(nested);
        Layout crossing{"long boxes across", {}};
        for (int i = 0; i < 12; ++i) {
            crossing.boxes.push_back(box(0, 0.8 * i, 10, 0.8 * i + 0.1));
            crossing.boxes.push_back(box(0.8 * i, 0, 0.8 * i + 0.1, 10));
        }
        layouts.push_back(crossing);
        Layout mixed = layouts.front();
        mixed.name = "lattice with unboxed items";
        mixed.boxes.insert(mixed.boxes.begin() + 3, std::nullopt);
        mixed.boxes.insert(mixed.boxes.begin() + 7, box(-inf, 0, 1, 1));
        mixed.boxes.insert(mixed.boxes.begin() + 11, box(3, 3, 2, 2));
        mixed.boxes.push_back(box(nan, 0, 1, 1));
        layouts.push_back(mixed);
    }
    for (const Layout& layout : layouts) {
        for (const double scale : {1e-3, 1.0, 1e4}) {
            std::vector<Box> boxes = layout.boxes;
            for (Box& b : boxes)
                if (b) *b = {{b->first.x * scale, b->first.y * scale}, {b->second.x * scale, b->second.y * scale}};
            const auto finite = [&](std::size_t i) {
                const Box& b = boxes[i];
                return b && std::isfinite(b->first.x) && std::isfinite(b->first.y) && std::isfinite(b->second.x) &&
                       std::isfinite(b->second.y) && b->first.x <= b->second.x && b->first.y <= b->second.y;
            };
            const auto holds = [&](std::size_t i, Point2 p) {
                const auto& [a, b] = *boxes[i];
                return p.x >= a.x && p.x <= b.x && p.y >= a.y && p.y <= b.y;
            };
            std::size_t boxed = 0;
            for (std::size_t i = 0; i < boxes.size(); ++i) boxed += finite(i) ? 1 : 0;
            EXPECT_FALSE(BoxGrid::of(boxes, boxed + 1).has_value()) << layout.name;
            const auto grid = BoxGrid::of(boxes, 16);
            ASSERT_TRUE(grid.has_value()) << layout.name;
            EXPECT_LE(grid->listed.size(), 8 * boxed) << layout.name;
            std::vector<Point2> points{{inf, 0}, {nan, nan}, {-1e300, 1e300}, {1e300, -1e300}};
            for (int i = -3; i <= 40; ++i)
                for (int j = -3; j <= 40; ++j) points.push_back({(0.3 * i + 0.01) * scale, (0.3 * j - 0.02) * scale});
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                if (!finite(i)) continue;
                const auto& [a, b] = *boxes[i];
                const double e = 1e-12 * scale;
                for (const double x : {a.x, b.x, a.x - e, b.x + e, a.x + e, b.x - e, 0.5 * (a.x + b.x)})
                    for (const double y : {a.y, b.y, a.y - e, b.y + e, a.y + e, b.y - e, 0.5 * (a.y + b.y)})
                        points.push_back({x, y});
            }
            std::vector<std::uint32_t> near;
            for (const Point2& p : points) {
                grid->near(p, near);
                const bool finite_point = std::isfinite(p.x) && std::isfinite(p.y);
                EXPECT_TRUE(std::adjacent_find(near.begin(), near.end(), std::greater_equal<>()) == near.end())
                    << layout.name << ": not ascending at " << p.x << ", " << p.y;
                for (std::size_t i = 0; i < boxes.size(); ++i) {
                    const bool listed = std::binary_search(near.begin(), near.end(), static_cast<std::uint32_t>(i));
                    if (!finite_point || !finite(i) || holds(i, p)) {
                        EXPECT_TRUE(listed) << layout.name << " " << scale << ": item " << i << " at " << p.x << ", "
                                            << p.y;
                    }
                }
                // any_near asks the same items, or at least those that hold.
                std::vector<bool> asked(boxes.size(), false);
                EXPECT_FALSE(grid->any_near(p, [&](std::uint32_t i) {
                    EXPECT_FALSE(asked[i]) << layout.name << ": item " << i << " asked twice";
                    asked[i] = true;
                    return false;
                }));
                for (std::uint32_t i : near) EXPECT_TRUE(asked[i]) << layout.name << ": item " << i;
            }
        }
    }
}

// A plate with a grid of 5 × 4 holes, so many that its loops are found by a
// grid of their boxes, answers as its polygon on and about every hole and
// between them, at each scale.
TEST(PlanarDomainTest, APlateWithAGridOfHolesAnswersAsItsPolygon) {
    for (const double scale : {1e-3, 1.0, 1e4}) {
        std::vector<testing::PlanarShape> shapes{testing::square_shape(0, 0, 10)};
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 4; ++j) shapes.push_back(testing::disc_shape(1.0 + 2.0 * i, 1.2 + 2.5 * j, 0.4));
        auto s = testing::planar_scene(shapes, scale);
        auto cut = testing::run_face_boolean(s.model, BooleanOp::Cut, s.faces);
        ASSERT_TRUE(cut.has_value()) << cut.error().to_string();
        ASSERT_EQ(cut->faces.size(), 1u);
        const FaceKey plate = cut->faces.front();
        ASSERT_EQ(testing::face_loop_count(s.model, plate), 21u);
        const BooleanTolerances tol = unit_tolerances(s.model, {plate});
        auto domain = planar_operand_domain(s.model, plan_of(plate, {plate}), tol);
        ASSERT_TRUE(domain.has_value()) << domain.error().to_string();
        const PlanarRegion& region = domain->regions.at(0);
        ASSERT_TRUE(region.loop_grid.has_value());
        std::vector<Point> points;
        for (int i = -2; i <= 52; ++i)
            for (int j = -2; j <= 52; ++j) points.push_back({0.2 * i + 0.003, 0.2 * j + 0.001, 0});
        for (int i = 0; i < 5; ++i) {
            for (int j = 0; j < 4; ++j) {
                for (const double r : {0.4, 0.4 - 1e-10, 0.4 + 1e-10, 0.4 - 1e-6, 0.4 + 1e-6, 0.0}) {
                    for (int k = 0; k < 8; ++k) {
                        const double a = 2.0 * std::numbers::pi * (k + 0.25) / 8.0;
                        points.push_back({1.0 + 2.0 * i + r * std::cos(a), 1.2 + 2.5 * j + r * std::sin(a), 0});
                    }
                }
            }
        }
        const auto [inside, outside] = expect_holds_as_polygon(*domain, region, points, scale);
        EXPECT_GT(inside, 100u);
        EXPECT_GT(outside, 100u);
    }
}

// The target's domain after a grid of 5 × 4 discs is arranged on it, the
// plate and a piece under each disc, holds a point when one of its pieces'
// polygons does, at each scale: its regions are found by a grid of their
// boxes.
TEST(PlanarDomainTest, ADomainOfManyPiecesHoldsWhereOneOfThemDoes) {
    for (const double scale : {1e-3, 1.0, 1e4}) {
        std::vector<testing::PlanarShape> shapes{testing::square_shape(0, 0, 10)};
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 4; ++j) shapes.push_back(testing::disc_shape(1.0 + 2.0 * i, 1.2 + 2.5 * j, 0.4));
        auto s = testing::planar_scene(shapes, scale);
        std::vector<OperandRef> refs{{OperandId::target(), EntityKey(s.faces[0])}};
        for (std::size_t i = 1; i < s.faces.size(); ++i) refs.push_back({OperandId::tool(i - 1), EntityKey(s.faces[i])});
        const BooleanTolerances tol = unit_tolerances(s.model, s.faces);
        const BooleanSettings settings;
        s.model.begin_transaction();
        auto arranged = arrange_operands(s.model, refs, settings.with_explicit(tol), tol);
        ASSERT_TRUE(arranged.has_value()) << arranged.error().to_string();
        auto domain = planar_operand_domain(s.model, arranged->split_plans.at(0), tol);
        ASSERT_TRUE(domain.has_value()) << domain.error().to_string();
        ASSERT_EQ(domain->regions.size(), 21u);
        ASSERT_TRUE(domain->region_grid.has_value());
        std::size_t inside = 0;
        for (int i = -4; i <= 104; ++i) {
            for (int j = -4; j <= 104; ++j) {
                const Point p{0.1 * i * scale, (0.1 * j + 0.003) * scale, 0};
                const Point2 uv = *domain->surface.parameters_of(p);
                bool by_polygons = false;
                for (const PlanarRegion& region : domain->regions)
                    by_polygons = by_polygons || !classify_uv_point(region.polygon, uv).is<UvPointClass::Outside>();
                EXPECT_EQ(domain->holds(uv), by_polygons) << scale << ": " << p.x << ", " << p.y;
                inside += by_polygons ? 1 : 0;
            }
        }
        EXPECT_GT(inside, 1000u);
        s.model.rollback();
    }
}

}  // namespace
}  // namespace tolm::planar_domain_test
