#include "tolm/exchange/step/export/rings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "measure/measure_fixtures.h"
#include "model/views/view_fixtures.h"
#include "special_values.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

using Synthetic = Stretch::Synthetic;
using EdgeUse = Stretch::EdgeUse;

Stretch synthetic_stretch(Point2 a, Point2 b) { return {Synthetic{a, b}}; }
Stretch edge_stretch(Dart d) { return {EdgeUse{d}}; }

std::string ring_failure(const Face& face) {
    auto rings = face_rings(face);
    return rings ? "no failure" : StepError(rings.error()).message();
}

std::size_t synthetic_stretches_of(const Ring& ring) {
    std::size_t n = 0;
    for (const Stretch& s : ring.stretches) n += s.synthetic() != nullptr;
    return n;
}

TEST(StepFaceRings, PlanarFacesAreWrittenWhole) {
    const auto block = testing::measured_box(1, 2, 3);
    for (const FaceKey key : block.face_keys) {
        auto rings = face_rings(Face::from_key(block.model, key));
        ASSERT_TRUE(rings.has_value());
        ASSERT_EQ(rings->size(), 1u);
        EXPECT_TRUE((*rings)[0].outer);
        EXPECT_EQ((*rings)[0].stretches.size(), 4u);
        EXPECT_EQ(synthetic_stretches_of((*rings)[0]), 0u);
    }
}

TEST(StepFaceRings, ACylindersSideIsCutAlongOneSeamRunningUpAndDown) {
    const auto cylinder = testing::cylinder_solid(1.0, 2.0);
    auto rings = face_rings(Face::from_key(cylinder.model, cylinder.face));
    ASSERT_TRUE(rings.has_value());
    ASSERT_EQ(rings->size(), 1u);
    const std::vector<Stretch> expected = {
        synthetic_stretch({0.0, 2.0}, {0.0, 0.0}), edge_stretch(Dart(0)),
        synthetic_stretch({kFullTurn, 0.0}, {kFullTurn, 2.0}), edge_stretch(Dart(4))};
    EXPECT_EQ((*rings)[0].stretches, expected);
}

// Two bottom edges, so the seam stands at one of their vertices (u = 0 or π);
// the diamond hole spans both, so the seam at u = 0 runs across it.
constexpr double kDiamondLow = 0.2, kDiamondHigh = 0.8;
testing::BandHole diamond(double u, double half_width) {
    return testing::BandHole::rectangle(
        {{u, kDiamondLow}, {u - half_width, 0.5}, {u, kDiamondHigh}, {u + half_width, 0.5}});
}

TEST(StepFaceRings, ACutAcrossAHoleIsBridgedRoundIt) {
    const auto band = testing::cylinder_band(2, diamond(1.5, 2.3));
    auto rings = face_rings(Face::from_key(band.model, band.face));
    ASSERT_TRUE(rings.has_value());
    // The hole is part of the one outer ring: up one side, down the other.
    ASSERT_EQ(rings->size(), 1u);
    const Ring& ring = (*rings)[0];
    EXPECT_TRUE(ring.outer);
    std::vector<Dart> hole_uses;
    for (const Stretch& s : ring.stretches) {
        if (s.edge_use() && std::find_if(band.hole.begin(), band.hole.end(), [&](const testing::Side& side) {
                                return side.start == s.edge_use()->dart;
                            }) != band.hole.end()) {
            hole_uses.push_back(s.edge_use()->dart);
        }
    }
    EXPECT_EQ(hole_uses.size(), 4u);
    // Bridges: down the seam to the top corner and across to it; from the
    // bottom corner across and down to the rim; and the same legs run back.
    EXPECT_EQ(synthetic_stretches_of(ring), 8u);
    EXPECT_EQ(ring.stretches[0], synthetic_stretch({0.0, 1.0}, {0.0, kDiamondHigh}));
    EXPECT_EQ(ring.stretches[1], synthetic_stretch({0.0, kDiamondHigh}, {1.5, kDiamondHigh}));
    EXPECT_EQ(ring.stretches.back(), edge_stretch(band.top.start));
}

TEST(StepFaceRings, AHoleBesideTheSeamKeepsItsRing) {
    const auto band = testing::cylinder_band(1, diamond(3.0, 0.5));
    auto rings = face_rings(Face::from_key(band.model, band.face));
    ASSERT_TRUE(rings.has_value());
    ASSERT_EQ(rings->size(), 2u);
    EXPECT_TRUE((*rings)[0].outer);
    EXPECT_EQ(synthetic_stretches_of((*rings)[0]), 2u);
    EXPECT_FALSE((*rings)[1].outer);
    EXPECT_EQ((*rings)[1].stretches.size(), 4u);
    EXPECT_EQ(synthetic_stretches_of((*rings)[1]), 0u);
}

TEST(StepFaceRings, ABridgeAlongAHolesFlatSideIsRefused) {
    // The rectangle's bottom side lies on the bridge's across leg.
    const auto band = testing::cylinder_band(
        2, testing::BandHole::rectangle({{-0.5, 0.2}, {-0.5, 0.8}, {3.5, 0.8}, {3.5, 0.2}}));
    EXPECT_EQ(ring_failure(Face::from_key(band.model, band.face)),
              "STEP topology: face FaceKey(1v1) has no seamed boundary: no bridge along parameter lines reaches a "
              "hole the cut runs across without crossing the face's boundary");
}

TEST(StepFaceRings, FacesWithoutLoops) {
    const auto sphere = testing::sphere_solid(1.0);
    const Face view = Face::from_key(sphere.model, sphere.face);
    const double h = kPi / 2.0;
    struct Case {
        Face face;
        std::vector<Stretch> expected;
    };
    const auto torus = testing::torus_solid(2.0, 0.5);
    const Case cases[] = {
        // The sides at the poles are dropped: up at u_max, down at u_min.
        {view, {synthetic_stretch({kFullTurn, -h}, {kFullTurn, h}), synthetic_stretch({0.0, h}, {0.0, -h})}},
        {Face{view.model, view.key, true},
         {synthetic_stretch({kFullTurn, h}, {kFullTurn, -h}), synthetic_stretch({0.0, -h}, {0.0, h})}},
        {Face::from_key(torus.model, torus.face),
         {synthetic_stretch({0.0, 0.0}, {kFullTurn, 0.0}), synthetic_stretch({kFullTurn, 0.0}, {kFullTurn, kFullTurn}),
          synthetic_stretch({kFullTurn, kFullTurn}, {0.0, kFullTurn}), synthetic_stretch({0.0, kFullTurn}, {0.0, 0.0})}},
    };
    for (const Case& c : cases) {
        auto rings = face_rings(c.face);
        ASSERT_TRUE(rings.has_value());
        ASSERT_EQ(rings->size(), 1u);
        EXPECT_TRUE((*rings)[0].outer);
        EXPECT_EQ((*rings)[0].stretches, c.expected);
    }
}

// A face bounded by a hole alone has no enclosing loop: no empty edge loop
// is written for it, only the hole's bound.
TEST(StepFaceRings, AFaceOfHolesAloneHasNoEmptyRing) {
    const auto sphere = testing::holed_sphere();
    auto rings = face_rings(Face::from_key(sphere.model, sphere.face));
    ASSERT_TRUE(rings.has_value());
    ASSERT_EQ(rings->size(), 1u);
    EXPECT_FALSE((*rings)[0].outer);
    EXPECT_EQ((*rings)[0].stretches.size(), 4u);
    EXPECT_EQ(synthetic_stretches_of((*rings)[0]), 0u);
}

TEST(StepFaceRings, ALooplessFaceOnAnOpenSurfaceRunsOffItsDomain) {
    for (const Surface& surface : {Surface(Cylinder{Frame::world(), 1.0}), Surface(Plane{Frame::world()})}) {
        Model model = testing::model_with_map(testing::sphere_scaffold());
        model.begin_transaction();
        const FaceKey face = model.add_face(FaceAttr::closed(surface, Dart(0), {}), Lineage::fresh());
        model.embedding_mut().insert(Dim::One, Dart(0), CellOwner(face));
        testing::must_commit(model);
        EXPECT_EQ(ring_failure(Face::from_key(model, face)),
                  "STEP topology: face FaceKey(1v1) has no seamed boundary: a face with no boundary runs off the edge "
                  "of its domain");
    }
}

TEST(StepParameterLinePath, LegsAlongParameterLines) {
    struct Case {
        Point2 a;
        LegOrder order;
        Point2 b;
        ParameterPath expected;
    };
    const Case cases[] = {
        {{0, 1}, LegOrder::AlongFirst, {1.5, 0.8}, {{{0, 1}, {0, 0.8}}, {{0, 0.8}, {1.5, 0.8}}}},
        {{1.5, 0.2}, LegOrder::AcrossFirst, {0, 0}, {{{1.5, 0.2}, {0, 0.2}}, {{0, 0.2}, {0, 0}}}},
        // The target moves by whole periods to lie nearest the start.
        {{0, 1}, LegOrder::AlongFirst, {1.5 + kFullTurn, 0.8}, {{{0, 1}, {0, 0.8}}, {{0, 0.8}, {1.5, 0.8}}}},
        // Legs of no length are left out.
        {{0, 1}, LegOrder::AlongFirst, {0, 0.5}, {{{0, 1}, {0, 0.5}}}},
        {{0, 1}, LegOrder::AcrossFirst, {kFullTurn, 1}, {}},
    };
    for (const Case& c : cases) {
        const ParameterPath path = parameter_line_path(c.a, c.order, c.b, ParameterAxis::U, kFullTurn);
        ASSERT_EQ(path.size(), c.expected.size());
        for (std::size_t i = 0; i < path.size(); ++i) {
            EXPECT_NEAR(path[i].first.x, c.expected[i].first.x, 1e-12);
            EXPECT_NEAR(path[i].first.y, c.expected[i].first.y, 1e-12);
            EXPECT_NEAR(path[i].second.x, c.expected[i].second.x, 1e-12);
            EXPECT_NEAR(path[i].second.y, c.expected[i].second.y, 1e-12);
        }
    }
}

// A band of the unit cylinder laid out by hand: the bottom rim along v = 0,
// the top rim back along v = 1, joined by the cut at u = 0 (and 2π), and
// holes given as their pieces.
struct HandBand {
    UnwrappedFaceDomain domain;
    std::vector<BoundaryCycle> loops;
    std::vector<Ring> rings;
};

DomainPiece hand_piece(Point2 a, Point2 b, std::uint64_t dart, std::vector<Point2> lead_in = {}) {
    return DomainPiece{{}, std::move(lead_in), testing::segment_pcurve(a, b), Dart(dart), {}};
}

HandBand hand_band(std::vector<DomainLoop> holes, Point2 bottom_end = {kFullTurn, 0.0}) {
    HandBand band;
    DomainLoop enclosing = {hand_piece({0, 0}, bottom_end, 0, {{0, 1}}),
                            hand_piece({kFullTurn, 1}, {0, 1}, 2, {{kFullTurn, 0}})};
    band.domain.loops.push_back(std::move(enclosing));
    band.loops.push_back({{Dart(0)}, nullptr, {LoopRole::Kind::Wrapping, ParameterAxis::U, ParameterSide::Low}});
    band.loops.push_back({{Dart(2)}, nullptr, {LoopRole::Kind::Wrapping, ParameterAxis::U, ParameterSide::Low}});
    for (DomainLoop& hole : holes) {
        band.domain.loops.push_back(std::move(hole));
        band.loops.push_back({{Dart(100)}, nullptr, {LoopRole::Kind::Inner, ParameterAxis::U, ParameterSide::Low}});
    }
    band.domain.u_period = kFullTurn;
    band.domain.min = {0, 0};
    band.domain.max = {kFullTurn, 1};
    const Surface cylinder = Cylinder{Frame::world(), 1.0};
    for (std::size_t j = 0; j < band.domain.loops.size(); ++j) {
        band.rings.push_back(domain_loop_ring(cylinder, band.domain.loops[j], j == 0));
    }
    return band;
}

std::string reroute_failure(HandBand band) {
    auto rerouted = reroute_band_cut(band.rings, band.domain, band.loops, FaceKey(7, 1));
    return rerouted ? "no failure" : StepError(rerouted.error()).message();
}

TEST(StepBandCut, Refusals) {
    const std::string prefix = "STEP topology: face FaceKey(7v1) has no seamed boundary: ";
    // A hole of one closed edge round the seam line.
    DomainPiece circle{{}, {}, {Circle2{{0.0, 0.5}, {1.0, 0.0}, {0.0, 1.0}, 0.3}, {kFullTurn, 0.0}}, Dart(10), {}};
    EXPECT_EQ(reroute_failure(hand_band({{circle}})),
              prefix + "a hole the cut runs across has one corner, so no bridge can reach it and leave it");
    // A hole with a connection sample of its own is itself cut open.
    DomainLoop open_hole = {hand_piece({-0.2, 0.4}, {0.2, 0.4}, 10, {{0.2, 0.6}, {-0.2, 0.6}}),
                            hand_piece({0.2, 0.4}, {0.2, 0.6}, 12)};
    EXPECT_EQ(reroute_failure(hand_band({open_hole})), prefix + "a hole the cut runs across is itself cut open");
    // A rim pcurve running round the surface 10^149 times.
    const DomainLoop hole = {hand_piece({0, 0.3}, {-0.3, 0.5}, 10), hand_piece({-0.3, 0.5}, {0, 0.7}, 12),
                             hand_piece({0, 0.7}, {0.3, 0.5}, 14), hand_piece({0.3, 0.5}, {0, 0.3}, 16)};
    EXPECT_EQ(reroute_failure(hand_band({hole}, {1e150, 0.0})),
              prefix + "a boundary pcurve winds round the surface too many times");
    // The same hole with an ordinary rim is bridged.
    EXPECT_EQ(reroute_failure(hand_band({hole})), "no failure");
}

// Period copies of a hole 3·10^17 away, where k + 1 rounds back to k: the
// copies are counted, so the test ends.
TEST(StepBandCut, AHoleFarAwayInWholePeriods) {
    const DomainLoop crossed = {hand_piece({0, 0.3}, {-0.3, 0.5}, 10), hand_piece({-0.3, 0.5}, {0, 0.7}, 12),
                                hand_piece({0, 0.7}, {0.3, 0.5}, 14), hand_piece({0.3, 0.5}, {0, 0.3}, 16)};
    const double far = 3e17;
    const DomainLoop distant = {hand_piece({far, 0.3}, {far - 0.3, 0.5}, 20), hand_piece({far - 0.3, 0.5}, {far, 0.7}, 22),
                                hand_piece({far, 0.7}, {far + 0.3, 0.5}, 24), hand_piece({far + 0.3, 0.5}, {far, 0.3}, 26)};
    HandBand band = hand_band({crossed, distant});
    ASSERT_TRUE(reroute_band_cut(band.rings, band.domain, band.loops, FaceKey(7, 1)).has_value());
    EXPECT_EQ(band.rings.size(), 2u);
}

TEST(StepBandCut, OnlyBandsWithTheirCutAcrossAHoleChange) {
    const DomainLoop beside = {hand_piece({3, 0.3}, {2.7, 0.5}, 10), hand_piece({2.7, 0.5}, {3, 0.7}, 12),
                               hand_piece({3, 0.7}, {3.3, 0.5}, 14), hand_piece({3.3, 0.5}, {3, 0.3}, 16)};
    HandBand band = hand_band({beside});
    const std::vector<Ring> before = band.rings;
    ASSERT_TRUE(reroute_band_cut(band.rings, band.domain, band.loops, FaceKey(7, 1)).has_value());
    EXPECT_EQ(band.rings, before);
    // Periodic along both axes (a torus band): never rerouted.
    const DomainLoop crossed = {hand_piece({0, 0.3}, {-0.3, 0.5}, 10), hand_piece({-0.3, 0.5}, {0, 0.7}, 12),
                                hand_piece({0, 0.7}, {0.3, 0.5}, 14), hand_piece({0.3, 0.5}, {0, 0.3}, 16)};
    HandBand torus_band = hand_band({crossed});
    torus_band.domain.v_period = kFullTurn;
    const std::vector<Ring> torus_before = torus_band.rings;
    ASSERT_TRUE(reroute_band_cut(torus_band.rings, torus_band.domain, torus_band.loops, FaceKey(7, 1)).has_value());
    EXPECT_EQ(torus_band.rings, torus_before);
}

}  // namespace
}  // namespace tolm
