/*
 * Tests the boxes put round faces for the broad phase, from the padding of bare points up to a
 * tree over 1500 face boxes. A box is built from points and widened by a pad; a face's box must
 * hold the whole trimmed face, and FaceBoxTree sorts such boxes so that a query returns the faces
 * whose boxes meet a given one. Where no finite bound can be given the result is an empty
 * optional, never a guessed box. Sizes range from 1e-3 to 1e4 because the pad mixes a fixed
 * tolerance with a share of the coordinates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "builders/boolean/contact_fixtures.h"
#include "builders/imprint/imprint_fixtures.h"
#include "tolm/builders/boolean/contacts/face_boxes.h"

namespace tolm::testing {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::array<Point, 8> cube_corners(double lo, double hi) {
    std::array<Point, 8> c;
    // The bits of k choose the bounds, the highest for x and the lowest for z: k = 3 is (lo, hi,
    // hi) and k = 7 is hi on every axis.
    for (int k = 0; k < 8; ++k) c[k] = {k >= 4 ? hi : lo, k % 4 >= 2 ? hi : lo, k % 2 ? hi : lo};
    return c;
}

TEST(PaddedBox, PadsEachAxisByTheToleranceAndAShareOfItsLargerBound) {
    // This share is multiplied by the larger absolute bound, but by no less than 1. So [-0.5,
    // 0.25] still gets the full share, while bounds of 1e9 get about 7.1e-6 on top of the
    // tolerance.
    const double rel = 7.105427357601002e-15;
    struct Case {
        double lo, hi, tol, pad;
    } cases[] = {
        {-1.0, 1.0, 1e-9, 1e-9 + rel},
        {-0.5, 0.25, 0.0, rel},
        {-1e9, 1e9, 1e-9, 1e-9 + rel * 1e9},
    };
    for (const Case& c : cases) {
        const auto box = padded_box_of_corners(cube_corners(c.lo, c.hi), c.tol);
        ASSERT_TRUE(box);
        // The pad is recovered by subtracting two large numbers, so it is known only to the
        // rounding of the bound. At 1e9 this allows 4e-7, still well below the pad of 7.1e-6.
        const double ulp = 4e-16 * std::max(1.0, std::abs(c.hi));
        EXPECT_NEAR(box->max.x - c.hi, c.pad, ulp);
        EXPECT_NEAR(c.lo - box->min.z, c.pad, ulp);
    }
    // Each axis has its own pad.
    auto corners = cube_corners(0.0, 1.0);
    // Only z grows to 1e6. Its pad becomes about 7.1e-9 while x keeps 7.1e-15, which a single pad
    // for the whole box would not give.
    corners[7] = {1.0, 1.0, 1e6};
    const auto box = padded_box_of_corners(corners, 0.0);
    EXPECT_NEAR(box->max.x - 1.0, rel, 4e-16);
    EXPECT_NEAR(box->max.z - 1e6, rel * 1e6, 4e-10);
}

TEST(PaddedBox, NonFiniteCoordinatesAndEmptyListsGiveNoBox) {
    for (double bad : {kInf, -kInf, kNaN}) {
        auto corners = cube_corners(0.0, 1.0);
        // One bad coordinate out of 24 must be enough. NaN compares false with everything, so a
        // plain running minimum or maximum could pass over it unnoticed.
        corners[3].y = bad;
        EXPECT_FALSE(padded_box_of_corners(corners, 1e-9));
        EXPECT_FALSE(padded_box_of_points({{0, 0, 0}, {bad, 0, 0}}, 1e-9));
    }
    EXPECT_FALSE(padded_box_of_points({}, 1e-9));
    // Finite points do not help when the tolerance is NaN, since the padded bounds would be NaN
    // too.
    EXPECT_FALSE(padded_box_of_points({{0, 0, 0}}, kNaN));
}

void expect_box_near(const std::optional<PaddedBox>& box, Point lo, Point hi, double slack) {
    // The assertion leaves this helper before an empty optional is dereferenced.
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->min.x, lo.x, slack);
    EXPECT_NEAR(box->min.y, lo.y, slack);
    EXPECT_NEAR(box->min.z, lo.z, slack);
    EXPECT_NEAR(box->max.x, hi.x, slack);
    EXPECT_NEAR(box->max.y, hi.y, slack);
    EXPECT_NEAR(box->max.z, hi.z, slack);
}

TEST(TrimmedFaceBox, BoxesTheFacesOfABlockAtEveryScale) {
    for (double s : {1e-3, 1.0, 1e4}) {
        BuiltSolid b = block({0, 0, 0}, s, 2 * s, 3 * s);
        // No keys are excluded, so the list holds every face of the block. The top is then found
        // by its normal and a point on it.
        const FaceKey top = plane_face(b.model, live_keys_except(b.model, {}).faces, {0, 0, 1}, {0, 0, 3 * s});
        const auto box = trimmed_face_box(Face{&b.model, top, false}, 1e-9 * s);
        expect_box_near(box, {0, 0, 3 * s}, {s, 2 * s, 3 * s}, 1e-6 * s);
        // The top face is flat in z, so the pad alone gives its box thickness there. The lower
        // bound must lie at least one tolerance below the plane.
        EXPECT_LE(box->min.z, 3 * s - 1e-9 * s);
    }
}

TEST(TrimmedFaceBox, ACylinderBandAndACappedSphereAreWhollyInside) {
    ImprintFixture band = band_fixture();
    const auto box = trimmed_face_box(Face{&band.model, band.face, false}, 1e-9);
    ASSERT_TRUE(box);
    // These checks are one-sided: the box may be larger than the band but must not cut into it.
    EXPECT_LE(box->min.x, -1.0);
    EXPECT_GE(box->max.y, 1.0);
    EXPECT_LE(box->min.z, 0.0);
    EXPECT_GE(box->max.z, kBandHeight);

    // A cap bounded by its ring alone reaches on to its pole.
    ImprintFixture cap = cap_fixture();
    const Face face{&cap.model, cap.face, false};
    const Sphere& sphere = *face.attr().surface.get_if<Sphere>();
    const auto cap_box = trimmed_face_box(face, 1e-9);
    ASSERT_TRUE(cap_box);
    // The poles lie one radius from the centre along the frame's z axis. No boundary edge of the
    // cap passes through its pole, so a box made from the edges alone would miss it.
    const Point north = sphere.frame.origin + sphere.radius * sphere.frame.z_dir;
    const Point south = sphere.frame.origin - sphere.radius * sphere.frame.z_dir;
    const auto holds = [&](Point p) {
        return cap_box->min.x <= p.x && p.x <= cap_box->max.x && cap_box->min.y <= p.y && p.y <= cap_box->max.y &&
               cap_box->min.z <= p.z && p.z <= cap_box->max.z;
    };
    // The cap holds one of the poles, and its box holds that pole.
    EXPECT_TRUE(holds(north) || holds(south));
}

TEST(FaceBoxForBroadPhase, ChoosesTheTrimmedOrTheWholeDomainBoxByLoopRoles) {
    BuiltSolid s = sphere({1, 2, 3}, 2.0);
    const auto faces = live_keys_except(s.model, {}).faces;
    const auto box = faces_union_box(s.model, faces, 1e-9);
    // Centre (1, 2, 3) and radius 2 give -1 to 3, 0 to 4 and 1 to 5.
    expect_box_near(box, {-1, 0, 1}, {3, 4, 5}, 1e-3);
    // A union over no faces has no box, rather than a box of zero size at the origin.
    EXPECT_FALSE(faces_union_box(s.model, {}, 1e-9));

    // Holes alone leave a plane's domain unbounded.
    ImprintFixture square = square_fixture();
    EXPECT_TRUE(face_box_for_broad_phase(square.model, square.face, 1e-9));
    square.model.begin_transaction();
    auto& loops = std::get<FaceBoundary::Loops>(square.model.faces_mut().get(square.face)->boundary.value).loops;
    // Only the role changes and the loop's geometry stays as it was, so the different answer below
    // comes from the role alone.
    for (LoopDefinition& loop : loops) loop.role = LoopDefinition::Role::Inner;
    EXPECT_FALSE(face_box_for_broad_phase(square.model, square.face, 1e-9));
    // A key the model does not hold is a broken invariant, kept apart from the empty result for a
    // face without a bound.
    EXPECT_EQ(fault_text([&] { face_box_for_broad_phase(square.model, FaceKey(77, 1), 1e-9); }),
              "face should be in the model");
}

// A sphere with a bar fused on keeps one face bounded by the bar's hole
// alone. Its box once held only that hole, so a tool crossing the sphere
// away from the bar was never paired with the face, and the next Boolean
// left an open shell.
TEST(TrimmedFaceBox, ASphereFaceOfHolesAloneIsBoxedOverTheWholeSphere) {
    for (double s : {1e-3, 1.0, 1e4}) {
        // The sphere reaches y = 3s at (s, 3s, 3s), which lies inside the block's span of 2.8s to
        // 3.2s. The bar therefore covers that extreme point and leaves a hole round it.
        auto [model, solid] = boolean_of(sphere({s, 2 * s, 3 * s}, s),
                                         block({0.8 * s, 2.8 * s, 2.8 * s}, 0.4 * s, 0.4 * s, 0.5 * s), BooleanOp::Fuse);
        std::vector<FaceKey> spheres;
        for (const auto& [key, record] : model.faces())
            if (record.surface.is<Sphere>()) spheres.push_back(key);
        ASSERT_EQ(spheres.size(), 1u);
        const Face face{&model, spheres.front(), false};
        const std::vector<BoundaryCycle> loops = face.loops();
        // Confirms the premise: a single loop, and that one a hole. With an outer loop the checks
        // below would test a different case.
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_TRUE(loops.front().role.is(LoopRole::Kind::Inner));
        const auto box = trimmed_face_box(face, 1e-9 * s);
        ASSERT_TRUE(box);
        // The bounds are those of the full sphere, x from 0 to 2s, y from s to 3s and z from 2s to
        // 4s. A box of the hole alone would stay near y = 3s and fail most of them.
        EXPECT_LE(box->min.x, 0.0);
        EXPECT_LE(box->min.y, s);
        EXPECT_LE(box->min.z, 2 * s);
        EXPECT_GE(box->max.x, 2 * s);
        EXPECT_GE(box->max.y, 3 * s);
        EXPECT_GE(box->max.z, 4 * s);
    }
}

TEST(TrimmedFaceBox, AFaceWithoutAPcurveHasNoBox) {
    ImprintFixture square = square_fixture();
    Face face{&square.model, square.face, false};
    square.model.begin_transaction();
    // One pcurve is removed and the other edges keep theirs. A box from the remaining edges could
    // be too small, so none may be given.
    square.model.faces_mut().get(square.face)->pcurves.erase(face.edges().front().dart);
    const Face stripped{&square.model, square.face, false};
    EXPECT_FALSE(trimmed_face_box(stripped, 1e-9));
    // A face without a box leaves the whole union without one, since leaving the face out would
    // understate the extent.
    EXPECT_FALSE(faces_union_box(square.model, std::vector<FaceKey>{square.face}, 1e-9));
}

// The bounds are stored as given, without a pad, so the tree tests can compare them exactly.
FaceBox box_at(std::uint32_t index, std::uint32_t version, Point lo, Point hi) {
    return {FaceKey(index, version), lo, hi};
}

// The arc's points made in place are the NURBS form's, bit for bit and in
// its order, for arcs either way round, of one span or many, on skewed axes;
// and where the form is refused, no point is made.
TEST(ConicArcControlPoints, AreTheNurbsFormsPointsBitForBit) {
    const Circle2 circle{{0.25, -3.0}, {0.6, 0.8}, {-0.8, 0.6}, 1.75};
    // The second axis is neither of unit length nor at right angles to the first, and the centre
    // at 1e4 dwarfs the half-axis of 0.004. A different order of arithmetic would show in the last
    // bits.
    const Ellipse2 ellipse{{1e4, 2.0}, {1.0, 0.0}, {0.3, 0.95}, 2.5, 0.004};
    const double pi = std::numbers::pi;
    const std::pair<double, double> arcs[] = {
        {0.0, pi / 2},      {pi / 2, 0.0},      {-0.3, 0.2},        {0.1, 2 * pi + 0.1}, {5.0, -7.5},
        {0.0, 2 * pi},      {1e-6, 2e-6},       {-40.0, 40.0},      {3 * pi, 3 * pi + 1e-8},
    };
    // Generic over the conic so that circle and ellipse go through the same arcs.
    auto compare = [&](const auto& conic, const char* kind) {
        for (const auto& [a, b] : arcs) {
            SCOPED_TRACE(std::string(kind) + " from " + std::to_string(a) + " to " + std::to_string(b));
            const auto form = TrimmedCurve2{Curve2(conic), {a, b}}.to_nurbs();
            ASSERT_TRUE(form);
            std::vector<HomogeneousPoint2> made;
            ASSERT_TRUE(conic_arc_control_points(conic, a, b, [&](const HomogeneousPoint2& h) { made.push_back(h); }));
            // The sizes must agree before the loop indexes the form's points by k.
            ASSERT_EQ(made.size(), form->control_points.size());
            for (std::size_t k = 0; k < made.size(); ++k) {
                const HomogeneousPoint2& h = form->control_points[k];
                // Comparing the bits also separates 0.0 from -0.0, which == treats as equal.
                EXPECT_EQ(std::bit_cast<std::uint64_t>(made[k].x), std::bit_cast<std::uint64_t>(h.x)) << k;
                EXPECT_EQ(std::bit_cast<std::uint64_t>(made[k].y), std::bit_cast<std::uint64_t>(h.y)) << k;
                EXPECT_EQ(std::bit_cast<std::uint64_t>(made[k].w), std::bit_cast<std::uint64_t>(h.w)) << k;
            }
        }
    };
    compare(circle, "circle");
    compare(ellipse, "ellipse");

    // The refused arcs are those with an end that is infinite or NaN, a length of 1e-10, and 500
    // radians. The accepted list above goes down to a length of 1e-8 and up to 80 radians.
    for (const auto& [a, b] : {std::pair{0.0, kInf}, {kNaN, 1.0}, {1.0, 1.0 + 1e-10}, {0.0, 500.0}}) {
        EXPECT_FALSE((TrimmedCurve2{Curve2(circle), {a, b}}.to_nurbs()));
        std::size_t visited = 0;
        EXPECT_FALSE(conic_arc_control_points(circle, a, b, [&](const HomogeneousPoint2&) { ++visited; }));
        // Refusal comes before the first visit, so a caller that widens a box in the callback is
        // not left with part of an arc.
        EXPECT_EQ(visited, 0u);
    }
}

TEST(FaceBoxTree, SplitsAtTheMedianOfTheLongestAxis) {
    EXPECT_FALSE(FaceBoxTree::build({}).root);

    const FaceBoxTree one = FaceBoxTree::build({box_at(1, 1, {0, 0, 0}, {1, 2, 3})});
    ASSERT_TRUE(one.root);
    EXPECT_EQ(one.root->bounds, (PaddedBox{{0, 0, 0}, {1, 2, 3}}));
    EXPECT_EQ(std::get<FaceBoxNode::Leaf>(one.root->children).face, FaceKey(1, 1));

    // Equal centres: the smaller packed key (version first) goes left.
    const FaceBoxTree tie = FaceBoxTree::build(
        {box_at(1, 3, {0, 0, 0}, {1, 1, 1}), box_at(9, 1, {0, 0, 0}, {1, 1, 1})});
    // The packed key compares the version first, so 9v1 comes before 1v3 despite its larger index.
    const auto& branch = std::get<FaceBoxNode::Branch>(tie.root->children);
    EXPECT_EQ(std::get<FaceBoxNode::Leaf>(branch.left->children).face, FaceKey(9, 1));

    // Three boxes along x: one left, two right.
    const FaceBoxTree three = FaceBoxTree::build({box_at(3, 1, {4, 0, 0}, {5, 1, 1}),
                                                  box_at(1, 1, {0, 0, 0}, {1, 1, 1}),
                                                  box_at(2, 1, {2, 0, 0}, {3, 1, 1})});
    const auto& top = std::get<FaceBoxNode::Branch>(three.root->children);
    // The centres along x are 0.5, 2.5 and 4.5, and the left child takes 3 / 2 = 1 of them. The
    // boxes were given in another order, so the result shows they are sorted.
    EXPECT_EQ(std::get<FaceBoxNode::Leaf>(top.left->children).face, FaceKey(1, 1));
    // Without a query box every face is returned, in leaf order from left to right.
    EXPECT_EQ(three.query(std::nullopt), (std::vector<FaceKey>{FaceKey(1, 1), FaceKey(2, 1), FaceKey(3, 1)}));
    // The query spans x from 1 to 2 and only touches the first two boxes, at x = 1 and x = 2.
    // Touching counts as meeting.
    EXPECT_EQ(three.query(PaddedBox{{1, 0, 0}, {2, 1, 1}}), (std::vector<FaceKey>{FaceKey(1, 1), FaceKey(2, 1)}));
    EXPECT_TRUE(three.query(PaddedBox{{10, 0, 0}, {11, 1, 1}}).empty());

    // A cube's union splits along z: the boxes stacked in z separate first.
    const FaceBoxTree cube = FaceBoxTree::build({box_at(1, 1, {0, 0, 0}, {1, 1, 0.5}),
                                                 box_at(2, 1, {0, 0, 0.5}, {1, 1, 1}),
                                                 box_at(3, 1, {0, 0, 0}, {1, 1, 0.4}),
                                                 box_at(4, 1, {0, 0, 0.6}, {1, 1, 1})});
    // All three extents are 1 and the tie goes to z. The centres there are 0.25, 0.75, 0.2 and
    // 0.8, so faces 3 and 1 go left and 2 and 4 go right.
    const auto& halves = std::get<FaceBoxNode::Branch>(cube.root->children);
    EXPECT_LE(halves.left->bounds.max.z, 0.5);
    EXPECT_GE(halves.right->bounds.min.z, 0.5);
}

// The leaves below a node, left to right.
void collect_leaves(const FaceBoxNode& node, std::vector<FaceKey>& out) {
    if (const auto* leaf = std::get_if<FaceBoxNode::Leaf>(&node.children)) {
        out.push_back(leaf->face);
        return;
    }
    const auto& branch = std::get<FaceBoxNode::Branch>(node.children);
    collect_leaves(*branch.left, out);
    collect_leaves(*branch.right, out);
}

// Every branch of the tree against the split rule: bounds are the union of
// the boxes below, the left child holds the ⌊n/2⌋ boxes that come first on
// the axis of the longest extent (by centre, then by packed key).
void expect_median_splits(const FaceBoxNode& node, const std::map<FaceKey, FaceBox, PackedKeyOrder>& boxes, int& branches) {
    std::vector<FaceKey> below;
    collect_leaves(node, below);
    PaddedBox bounds = boxes.at(below.front()).box();
    for (FaceKey f : below) bounds = bounds.united(boxes.at(f).box());
    // Exact comparison is right here, because a union only picks among existing bounds and rounds
    // nothing.
    ASSERT_EQ(node.bounds, bounds);
    const auto* branch = std::get_if<FaceBoxNode::Branch>(&node.children);
    if (!branch) return;
    ++branches;
    const double e[3] = {bounds.max.x - bounds.min.x, bounds.max.y - bounds.min.y, bounds.max.z - bounds.min.z};
    // Ties go to the later axis: equal x and y give y, and z wins whenever it is at least as long
    // as the better of the two. Extents (1, 1, 1) give z, (2, 1, 1) give x.
    int axis = e[0] <= e[1] ? 1 : 0;
    if (e[2] >= e[axis]) axis = 2;
    auto order_key = [&](FaceKey f) {
        const FaceBox& b = boxes.at(f);
        // The sum of the bounds is twice the centre, which sorts the same way without halving.
        const double c[3] = {b.min.x + b.max.x, b.min.y + b.max.y, b.min.z + b.max.z};
        return std::pair{c[axis], f.packed()};
    };
    std::vector<FaceKey> left, right;
    collect_leaves(*branch->left, left);
    collect_leaves(*branch->right, right);
    // With 7 boxes below, 3 belong on the left and 4 on the right.
    ASSERT_EQ(left.size(), below.size() / 2);
    ASSERT_EQ(right.size(), below.size() - below.size() / 2);
    auto last_left = std::max_element(left.begin(), left.end(),
                                      [&](FaceKey a, FaceKey b) { return order_key(a) < order_key(b); });
    auto first_right = std::min_element(right.begin(), right.end(),
                                        [&](FaceKey a, FaceKey b) { return order_key(a) < order_key(b); });
    // Comparing the last on the left with the first on the right covers every pair across the
    // split. Strict order can be demanded because the keys are distinct, even where centres tie.
    ASSERT_LT(order_key(*last_left), order_key(*first_right));
    expect_median_splits(*branch->left, boxes, branches);
    expect_median_splits(*branch->right, boxes, branches);
}

TEST(FaceBoxTree, EveryBranchOfALargeTreeSplitsAtItsMedian) {
    // Corners on a coarse grid, so that many centres tie on every axis and the
    // keys decide; keys given out of order.
    std::mt19937_64 random(11);
    std::uniform_int_distribution<int> cell(0, 6), size(0, 2);
    std::map<FaceKey, FaceBox, PackedKeyOrder> by_key;
    std::vector<FaceBox> boxes;
    for (std::uint32_t k = 0; k < 1500; ++k) {
        const Point lo{double(cell(random)), double(cell(random)), 0.5 * cell(random)};
        const Point hi{lo.x + size(random), lo.y + size(random), lo.z + size(random)};
        // 7919 shares no factor with 1500, so the indices run through 1 to 1500 once each in
        // scattered order: 1, 420, 839 and so on. Repeated keys would be dropped by by_key and
        // spoil the counts.
        const FaceBox b = box_at((k * 7919) % 1500 + 1, 1 + k % 3, lo, hi);
        boxes.push_back(b);
        by_key.emplace(b.face, b);
    }
    const FaceBoxTree tree = FaceBoxTree::build(boxes);
    ASSERT_TRUE(tree.root);
    int branches = 0;
    expect_median_splits(*tree.root, by_key, branches);
    // A binary tree with 1500 leaves, one face in each, has 1499 branches. The count also shows
    // that the recursion reached all of them.
    EXPECT_EQ(branches, 1499);
    EXPECT_EQ(tree.query(std::nullopt).size(), 1500u);
}

}  // namespace
}  // namespace tolm::testing
