/*
 * Tests how a Face gets its signed domain area, and from it the direction of its normal, through
 * realisations cached on the Model. A call for the area looks in the cache under revision, face
 * key and side, and on a miss builds the domain and stores it; normal_at then negates the surface
 * normal if that area lies below minus a tolerance. Edits and invalidate_caches drop the cache.
 * Several tests plant entries of their own to steer normal_at without a build. The last two tests
 * go from darts to faces and to the pcurves stored under them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

#include "model/fixtures.h"
#include "model/views/view_fixtures.h"
#include "special_values.h"
#include "tolm/model/realization.h"
#include "tolm/model/shared_model.h"

namespace tolm::testing {
namespace {

// Spells out the key a Face uses for itself, so that tests can find its entry or plant one. The
// side is part of the key because the two sides have areas of opposite sign.
RealizationKey realization_key_of(const Face& face) { return {face.model->revision(), face.key, face.reversed}; }

TEST(RealizationCache, OneBuildServesLaterCallsUntilTheModelChanges) {
    RegisteredPolyhedron square = planar_square();
    Model& model = square.model;
    const Face face{&model, square.face_keys[0], false};
    // realization_cache reports without creating, so it is null until the first area is asked for;
    // realizations gives a cache to work with even when there was none.
    EXPECT_EQ(model.realization_cache(), nullptr);
    const auto first = face.realized_domain_area();
    ASSERT_TRUE(first.has_value());
    EXPECT_DOUBLE_EQ(*first, 1.0);
    const auto stored = model.realizations().find(realization_key_of(face));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(face.realized_domain_area(), first);
    // The same pointer as before shows that the second call was served from the cache, which equal
    // areas alone would not.
    EXPECT_EQ(model.realizations().find(realization_key_of(face)), stored);
    EXPECT_EQ(model.realizations().size(), 1u);

    // An edit replaces the cache; the next call builds the domain again.
    model.edge_attr_mut(square.edges.begin()->second);
    // Asking for mutable access is enough to drop the cache; no attribute was written here.
    EXPECT_EQ(model.realization_cache(), nullptr);
    EXPECT_EQ(face.realized_domain_area(), first);
    const auto rebuilt = model.realizations().find(realization_key_of(face));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt, stored);
    expect_valid_model(model, kSquareCells);
}

TEST(RealizationCache, TheTwoSidesOfAFace) {
    const RegisteredPolyhedron block = planar_block();
    const Model& model = block.model;
    for (FaceKey key : block.face_keys) {
        const Face front{&model, key, false}, back{&model, key, true};
        const auto a = front.realized_domain_area(), b = back.realized_domain_area();
        ASSERT_TRUE(a && b);
        EXPECT_DOUBLE_EQ(*a, 1.0);
        // Seen from the back the same loop winds the other way, so the area is -1, and that sign
        // is what negates the normal below.
        EXPECT_DOUBLE_EQ(*b, -1.0);
        const Vector n = front.normal_at(0.25, 0.5);
        EXPECT_EQ(back.normal_at(0.25, 0.5), -n);
        EXPECT_EQ(n, front.attr().surface.normal_at(0.25, 0.5));
    }
    // Each face side has an entry of its own.
    EXPECT_EQ(model.realizations().size(), 12u);
}

TEST(RealizationCache, NormalsOfFacesWithoutAUsableRealisation) {
    // A Closed face knows its side from the view alone.
    const ClosedSphere sphere = closed_sphere();
    const Face outside{&sphere.model, sphere.face, false}, inside{&sphere.model, sphere.face, true};
    const Vector n = outside.attr().surface.normal_at(1.0, 0.5);
    EXPECT_EQ(outside.normal_at(1.0, 0.5), n);
    EXPECT_EQ(inside.normal_at(1.0, 0.5), -n);
    // Faces with loops but no pcurves cannot be laid out: never stored, and
    // the surface normal for both sides.
    const RegisteredPolyhedron block = registered_block();
    const Face front{&block.model, block.face_keys[0], false}, back{&block.model, block.face_keys[0], true};
    EXPECT_EQ(front.realized_domain_area(), std::nullopt);
    // A failed build leaves no entry behind, so a later call cannot mistake it for a result.
    EXPECT_EQ(block.model.realizations().size(), 0u);
    EXPECT_EQ(front.normal_at(0, 0), (Vector{0, 0, 1}));
    EXPECT_EQ(back.normal_at(0, 0), (Vector{0, 0, 1}));
}

TEST(RealizationCache, OnlyAreasBelowMinusTheToleranceTurnTheNormal) {
    const RegisteredPolyhedron square = planar_square();
    const Face face{&square.model, square.face_keys[0], false};
    const Vector n = face.attr().surface.normal_at(0, 0);
    // The limit is strict: exactly -1e-9 keeps the normal and the next double below it turns it.
    // NaN compares false and so keeps it too.
    const struct {
        double area;
        bool turned;
    } cases[] = {{-1e-9, false}, {std::nextafter(-1e-9, -1.0), true}, {-0.0, false}, {0.0, false},
                 {kNaN, false},  {-kInf, true},                       {2.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area);
        // A model of its own each time: the cache keeps the first realisation
        // stored under a key.
        Model model = square.model.snapshot();
        const Face view{&model, face.key, false};
        // Planted before normal_at runs, so the view finds this entry and the case's area decides,
        // not the square's real one.
        model.realizations().insert(realization_key_of(view),
                                    std::make_shared<const FaceRealization>(FaceRealization{{}, c.area}));
        EXPECT_EQ(view.normal_at(0, 0), c.turned ? -n : n);
    }
}

// A face's side follows its winding at any size: the tolerance is a share
// of the domain's box below unit size. With an absolute 1e-9 a clockwise
// square 1e-5 across kept its surface's normal.
TEST(RealizationCache, ASmallClockwiseFaceTurnsTheNormal) {
    const RegisteredPolyhedron square = planar_square();
    const Face face{&square.model, square.face_keys[0], false};
    const Vector n = face.attr().surface.normal_at(0, 0);
    // The area is k squared, signed by the winding: 1e-10 at k = 1e-5 and 1e-16 at k = 1e-8. Both
    // are smaller in size than 1e-9, so these two rows depend on the scaled tolerance.
    for (const double k : {1e-8, 1e-5, 1e-3, 1.0, 1e4}) {
        for (const bool clockwise : {false, true}) {
            SCOPED_TRACE(::testing::Message() << k << (clockwise ? " clockwise" : " counter-clockwise"));
            std::vector<Point2> corners = {{0, 0}, {k, 0}, {k, k}, {0, k}};
            if (clockwise) std::reverse(corners.begin(), corners.end());
            UnwrappedFaceDomain domain;
            domain.loops.emplace_back();
            // The modulo closes the loop: piece 3 runs from corner 3 back to corner 0.
            for (std::size_t i = 0; i < 4; ++i) {
                domain.loops[0].push_back(
                    DomainPiece{{}, {}, segment_pcurve(corners[i], corners[(i + 1) % 4]), Dart(i), {0, 0}});
            }
            // The box is filled in by hand to match the corners, because the tolerance is taken
            // from it.
            domain.max = {k, k};
            Model model = square.model.snapshot();
            const Face view{&model, face.key, false};
            model.realizations().insert(realization_key_of(view),
                                        std::make_shared<const FaceRealization>(FaceRealization::of(domain)));
            EXPECT_EQ(view.normal_at(0, 0), clockwise ? -n : n);
        }
    }
}

TEST(RealizationCache, TheAreaReadsTheFirstLoopElseTheSecondNegated) {
    // A unit square run counter-clockwise as four line pieces.
    DomainLoop square;
    const std::vector<Point2> corners = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (std::size_t k = 0; k < 4; ++k) {
        square.push_back(DomainPiece{{}, {}, segment_pcurve(corners[k], corners[(k + 1) % 4]), Dart(k), {0, 0}});
    }
    auto area_of = [](std::vector<DomainLoop> loops) {
        UnwrappedFaceDomain domain;
        domain.loops = std::move(loops);
        return FaceRealization::of(std::move(domain)).area;
    };
    EXPECT_DOUBLE_EQ(*area_of({square}), 1.0);
    // An empty first loop passes the reading on to the second, whose area is negated: the same
    // counter-clockwise square now gives -1.
    EXPECT_DOUBLE_EQ(*area_of({{}, square}), -1.0);
    // With no pieces to measure the area is absent rather than zero, whether the loops are empty
    // or there are none.
    EXPECT_EQ(area_of({{}}), std::nullopt);
    EXPECT_EQ(area_of({{}, {}}), std::nullopt);
    EXPECT_EQ(area_of({}), std::nullopt);
    // A shift moves the polyline, not its area.
    DomainLoop moved = square;
    // The pieces share one shift, so the loop stays closed. Adding a full turn rounds the
    // coordinates, hence the tolerance in the comparison.
    for (DomainPiece& piece : moved) piece.shift = {kFullTurn, 0};
    EXPECT_NEAR(*area_of({moved}), 1.0, 1e-12);
}

TEST(RealizationCache, StaleViewsAndAPoisonedLock) {
    RegisteredPolyhedron square = planar_square();
    Model& model = square.model;
    const FaceKey key = square.face_keys[0];
    const Face stale{&model, FaceKey(5, 1), false};
    // The two calls differ on a key the model does not hold: the area is simply absent, while
    // normal_at needs the face's record and faults.
    EXPECT_EQ(stale.realized_domain_area(), std::nullopt);
    EXPECT_EQ(fault_text([&] { stale.normal_at(0, 0); }), "face key should be in map");

    // A failure inside a locked section poisons the cache until it is
    // replaced.
    EXPECT_THROW(model.realizations().locked([](RealizationCache::Entries&) -> int { throw std::runtime_error("x"); }),
                 std::runtime_error);
    const Face face{&model, key, false};
    EXPECT_EQ(fault_text([&] { face.realized_domain_area(); }), "realization cache lock");
    // normal_at goes through the same lock, so it faults as well and does not fall back on the
    // surface normal.
    EXPECT_EQ(fault_text([&] { face.normal_at(0, 0); }), "realization cache lock");
    model.invalidate_caches();
    EXPECT_TRUE(face.realized_domain_area().has_value());

    // A removed face: nothing, and nothing stored.
    model.begin_transaction();
    model.remove_face(key);
    EXPECT_EQ(face.realized_domain_area(), std::nullopt);
    // Zero also shows that the entry built just before the removal is gone, although the
    // transaction is still open.
    EXPECT_EQ(model.realizations().size(), 0u);
    model.rollback();
}

TEST(RealizationCache, ReadersOnSeveralThreadsShareOneCache) {
    const SharedModel shared(planar_block().model);
    const Model& model = shared.model();
    std::vector<std::thread> readers;
    // Sized before the threads start, so the vector never moves and each thread writes to its own
    // element.
    std::vector<double> sums(4, 0.0);
    for (std::size_t t = 0; t < sums.size(); ++t) {
        readers.emplace_back([&, t] {
            for (const auto& [key, face] : model.faces()) {
                for (bool reversed : {false, true}) sums[t] += *Face{&model, key, reversed}.realized_domain_area();
                sums[t] += Face{&model, key, false}.normal_at(0.5, 0.5).length();
            }
        });
    }
    for (std::thread& reader : readers) reader.join();
    // For each face the two areas cancel, 1 - 1 = 0, and the unit normal adds 1, so six faces give
    // 6.
    for (double sum : sums) EXPECT_DOUBLE_EQ(sum, 6.0);
    // Four threads asked for the same 12 sides, and one entry remains for each.
    EXPECT_EQ(model.realizations().size(), 12u);
}

TEST(FaceAtDart, BothSidesOfAFace) {
    const RegisteredPolyhedron square = planar_square();
    const Model& model = square.model;
    const FaceKey key = square.face_keys[0];
    EXPECT_EQ(model.face_at_dart(Dart(0)), (Face{&model, key, false}));
    // Dart 1 is the other end of dart 0's edge and gives the same face seen from its reversed
    // side.
    EXPECT_EQ(model.face_at_dart(Dart(1)), (Face{&model, key, true}));
    EXPECT_EQ(model.face_at_dart(Dart(2)), (Face{&model, key, false}));
    const RegisteredWire wire = registered_wire({{0, 0, 0}, {1, 0, 0}}, false);
    EXPECT_EQ(wire.model.face_at_dart(Dart(0)), std::nullopt);
}

TEST(FacesWithPcurveAtDarts, EachSideOfAnEdgeThatCarriesOne) {
    // The block's faces keep each pcurve under the start dart of its side, so
    // of the four darts of an edge two carry one, one for each face.
    const RegisteredPolyhedron block = planar_block();
    const Model& model = block.model;
    const GMap& map = model.topology();
    const auto edge_orbit = GMap::cell_involutions(Dim::One);
    Orbit walk = map.orbit(Dart(0), edge_orbit);
    std::vector<std::pair<FaceKey, Dart>> found;
    while (auto next = faces_with_pcurve_at_darts_next(walk, model)) found.push_back(*next);
    // alpha0 goes to the far end of the edge and alpha2 crosses to the neighbouring face. That
    // face runs along the edge the opposite way, so this is the start dart of its side.
    const Dart across = map.alpha(Dim::Two, map.alpha(Dim::Zero, Dart(0)));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (std::pair{block.face_keys[0], Dart(0)}));
    EXPECT_EQ(found[1].second, across);
    // The expected face is looked up separately, through the representative of the 2-cell, so the
    // walk is not checked against itself.
    EXPECT_EQ(found[1].first, *model.face_key_of_cell(map.cell_representative(across, Dim::Two)));
    EXPECT_TRUE(model.faces().get(found[1].first)->pcurves.contains(across));
}

}  // namespace
}  // namespace tolm::testing
