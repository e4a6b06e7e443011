#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "builders/imprint/imprint_fixtures.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/imprint/chord_layouts.h"

namespace tolm {
namespace {

using testing::ImprintFixture;

double original_area(const ImprintFixture& f) {
    const FaceKey keys[] = {f.face};
    return testing::faces_area(f.model, keys);
}

struct SuccessCase {
    const char* name;
    std::function<ImprintFixture()> fixture;
    std::vector<Imprint> imprints;
    std::size_t faces;     // live faces afterwards
    std::size_t sections;  // placed sections
    std::vector<std::vector<double>> spans = {};  // per section: from, to of each edge, when checked
};

// With `index_first`, the dart index (and with it the labelling) is built
// before the imprint, so that the cuts that carry them through are checked
// against a fresh build.
void run_success(const SuccessCase& c, bool index_first = false) {
    SCOPED_TRACE(std::string(c.name) + (index_first ? ", index built first" : ""));
    ImprintFixture f = c.fixture();
    const std::size_t faces_before = testing::live_faces(f.model);
    const double before = original_area(f);
    f.model.begin_transaction();
    if (index_first) static_cast<void>(f.model.dart_index());
    auto placed = imprint_face(f.model, f.face, c.imprints);
    ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
    EXPECT_EQ(placed->size(), c.sections);
    for (std::size_t i = 0; i < c.spans.size() && i < placed->size(); ++i) {
        const auto& edges = (*placed)[i].edges;
        ASSERT_EQ(edges.size() * 2, c.spans[i].size()) << "section " << i;
        for (std::size_t k = 0; k < edges.size(); ++k) {
            EXPECT_EQ(edges[k].from, c.spans[i][2 * k]) << "section " << i << " edge " << k;
            EXPECT_EQ(edges[k].to, c.spans[i][2 * k + 1]) << "section " << i << " edge " << k;
        }
    }
    testing::expect_sound_imprint(f.model, f.face, c.imprints, *placed, faces_before - 1 + c.faces, before);
}

TEST(ImprintFace, ClosedLoopsAndWalkedCycles) {
    const SuccessCase cases[] = {
        {"three circles", [] { return testing::square_fixture(); },
         {testing::plane_circle({1, 1}, 0.5), testing::plane_circle({3, 1}, 0.5), testing::plane_circle({2, 3}, 0.5)},
         4, 3},
        {"clockwise circle kept as it runs", [] { return testing::square_fixture(); },
         {testing::plane_arc({2, 2}, 1, kFullTurn, 0)}, 2, 1, {{0, 1}}},
        {"circle beside a hole", [] { return testing::holed_square_fixture(); },
         {testing::plane_circle({0.5, 0.5}, 0.3)}, 2, 1},
        {"circle in a triangle", [] { return testing::triangle_fixture(); }, {testing::plane_circle({1, 1}, 0.5)}, 2,
         1},
        // Two half circles meeting at both ends: one loop of two edges,
        // placed against the square's counter-clockwise run.
        {"two half circles", [] { return testing::square_fixture(); },
         {testing::plane_arc({2, 2}, 1, 0, kPi), testing::plane_arc({2, 2}, 1, kPi, kFullTurn)}, 2, 1,
         {{1, 0, 1, 0}}},
        // Three arcs, one listed against the others.
        {"three arcs", [] { return testing::square_fixture(); },
         {testing::plane_arc({2, 2}, 1, 0, 2), testing::plane_arc({2, 2}, 1, 4, 2),
          testing::plane_arc({2, 2}, 1, 4, kFullTurn)},
         2, 1},
        // Two crossing lens arcs close two cycles? They cross, so their graph
        // has points of degree four: nothing is a simple cycle there, and a
        // closed circle beside them is still placed.
        {"empty list", [] { return testing::square_fixture(); }, {}, 1, 0},
    };
    for (const SuccessCase& c : cases) run_success(c);
}

// A circle in the middle of each face of a block becomes a hole running
// against the face's loop, whichever way the face's domain runs, at every
// size: a face 1e-6 across has an area of 1e-12 in its plane, which once read
// as no orientation at all, and the holes of faces running clockwise came out
// turned the wrong way.
TEST(ImprintFace, ClosedLoopsFollowTheFaceAtEverySize) {
    for (double k : {1e-6, 1.0, 1e4}) {
        SCOPED_TRACE(k);
        auto block = block_in_new_model(Frame::world(), 2 * k, 2 * k, 2 * k);
        ASSERT_TRUE(block.has_value());
        std::vector<FaceKey> faces;
        for (const auto& [key, record] : block->model.faces()) faces.push_back(key);
        ASSERT_EQ(faces.size(), 6u);
        for (FaceKey face : faces) {
            SCOPED_TRACE(face.describe());
            const Plane* plane = block->model.faces().get(face)->surface.get_if<Plane>();
            ASSERT_NE(plane, nullptr);
            const Point2 uv = *Surface(*plane).parameters_of({k, k, k});
            const double r = 0.5 * k;
            const std::vector<Imprint> imprints{
                {Circle{Frame::new_(Surface(*plane).point_at(uv.x, uv.y), plane->frame.x_dir, plane->frame.y_dir), r},
                 {0.0, kFullTurn},
                 TrimmedCurve2{Circle2{uv, {1, 0}, {0, 1}, r}, {0.0, kFullTurn}}}};
            Model model = block->model.snapshot();
            const FaceKey keys[] = {face};
            const double before = testing::faces_area(model, keys);
            model.begin_transaction();
            auto placed = imprint_face(model, face, imprints);
            ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
            ASSERT_EQ(placed->size(), 1u);
            const FaceKey made[] = {(*placed)[0].new_face};
            EXPECT_NEAR(std::abs(testing::faces_area(model, keys)), (4 - kPi / 4) * k * k, 1e-9 * k * k);
            EXPECT_NEAR(std::abs(testing::faces_area(model, made)), kPi / 4 * k * k, 1e-9 * k * k);
            // The mesher takes domains below an absolute area for empty, so the
            // shape check cannot mesh the faces 1e-6 across.
            if (k < 1e-4) {
                EXPECT_NEAR(testing::faces_area(model, keys) + testing::faces_area(model, made), before,
                            1e-9 * std::abs(before));
                continue;
            }
            testing::expect_sound_imprint(model, face, imprints, *placed, 7, before, k);
        }
    }
}

// The line at angle u up the band fixture from its bottom loop to its top one,
// or down.
Imprint band_line(double u, bool down) {
    const Imprint up{Line{Axis{{std::cos(u), std::sin(u), 0}, {0, 0, 1}}, testing::kBandHeight}, {0, 1},
                     TrimmedCurve2{Line2{{u, 0}, {0, 1}, testing::kBandHeight}, {0, 1}}};
    return down ? up.reversed() : up;
}

TEST(ImprintFace, Chords) {
    const SuccessCase cases[] = {
        {"diagonal corner to corner", [] { return testing::square_fixture(); },
         {testing::plane_segment({0, 0}, {4, 4})}, 2, 1, {{0, 1}}},
        {"side to side, both sides split", [] { return testing::square_fixture(); },
         {testing::plane_segment({2, 0}, {2, 4})}, 2, 1},
        {"three parallel chords", [] { return testing::square_fixture(); },
         {testing::plane_segment({1, 0}, {1, 4}), testing::plane_segment({2, 4}, {2, 0}),
          testing::plane_segment({3, 0}, {3, 4})},
         4, 3},
        // Two pieces meeting inside: one chain, the second run against itself.
        {"two pieces", [] { return testing::square_fixture(); },
         {testing::plane_segment({2, 0}, {2, 2}), testing::plane_segment({2, 4}, {2, 2})}, 2, 1, {{0, 1, 1, 0}}},
        {"corner to the middle of the far side", [] { return testing::triangle_fixture(); },
         {testing::plane_segment({0, 0}, {2, 2})}, 2, 1},
        // A sliver far narrower than long: its layout's tolerance follows its
        // narrow side, as the face's own layout's does.
        {"across a sliver",
         [] { return testing::polygon_fixture({{0, 0, 0}, {0.01, 0, 0}, {0.01, 1.5, 0}, {0, 1.5, 0}}); },
         {testing::plane_segment({0, 0.7}, {0.01, 0.7})}, 2, 1},
        {"chord beside a hole", [] { return testing::holed_square_fixture(); },
         {testing::plane_segment({0.5, 0}, {0.5, 4})}, 2, 1},
        {"chord and circle", [] { return testing::square_fixture(); },
         {testing::plane_segment({3, 0}, {3, 4}), testing::plane_circle({1.5, 2}, 1)}, 3, 2},
        {"chord ending on a corner", [] { return testing::square_fixture(); },
         {testing::plane_segment({2, 0}, {4, 4})}, 2, 1},
        // A lens from the corner (0, 0) out to (2, 2) and back: the chain
        // returns to the corner it left and runs clockwise.
        {"lens back to its corner", [] { return testing::square_fixture(); },
         {testing::plane_arc({2, 0}, 2, kPi, kPi / 2), testing::plane_arc({0, 2}, 2, 0, -kPi / 2)}, 2, 1},
        {"the lens listed the other way", [] { return testing::square_fixture(); },
         {testing::plane_arc({0, 2}, 2, -kPi / 2, 0), testing::plane_arc({2, 0}, 2, kPi / 2, kPi)}, 2, 1},
        // A tab on a wrapping loop: up at u = 1, across at v = 5, down at u = 2.
        {"tab on a band", testing::band_fixture,
         {Imprint{Line{Axis{{std::cos(1.0), std::sin(1.0), 0}, {0, 0, 1}}, 5}, {0, 1},
                  TrimmedCurve2{Line2{{1, 0}, {0, 1}, 5}, {0, 1}}},
          Imprint{Circle{Frame::new_({0, 0, 5}, {1, 0, 0}, {0, 1, 0}), 1}, {1, 2},
                  TrimmedCurve2{Line2{{0, 5}, {1, 0}, 1}, {1, 2}}},
          Imprint{Line{Axis{{std::cos(2.0), std::sin(2.0), 5}, {0, 0, -1}}, 5}, {0, 1},
                  TrimmedCurve2{Line2{{2, 5}, {0, -1}, 5}, {0, 1}}}},
         2, 1, {{0, 1, 0, 1, 0, 1}}},
        // Lines from the bottom loop of a band to its top one: the first
        // joins the two loops, each later one splits off a strip.
        {"two lines across a band", testing::band_fixture, {band_line(1, false), band_line(3, false)}, 2, 2},
        {"two lines across a band, one running down", testing::band_fixture, {band_line(1, false), band_line(4, true)},
         2, 2},
        {"three lines across a band", testing::band_fixture,
         {band_line(0.5, false), band_line(2.5, true), band_line(5, false)}, 3, 3},
        // The hole's cut hangs at the corner (4, 0): a chord from there
        // leaves the hole to the region that holds it.
        {"chord from the corner of the hole's cut", [] { return testing::holed_square_fixture(); },
         {testing::plane_segment({4, 0}, {3.5, 4})}, 2, 1},
        {"chord to the corner of the hole's cut", [] { return testing::holed_square_fixture(); },
         {testing::plane_segment({3.5, 4}, {4, 0})}, 2, 1},
        // Ending at that corner with the hole on the far side: the cut moves
        // over to the loop of the hole's region.
        {"arc under the hole to the corner of its cut", [] { return testing::holed_square_fixture(); },
         {testing::plane_arc({2.25, -2.8125}, 3.3125, kPi - std::atan2(2.8125, 1.75), std::atan2(2.8125, 1.75))}, 2,
         1},
        {"lens at the corner of the hole's cut", [] { return testing::holed_square_fixture(); },
         {testing::plane_arc({3.5, 0}, 0.5, 0, kPi / 2), testing::plane_arc({4, 0.5}, 0.5, kPi, 1.5 * kPi)}, 2, 1},
        // Every circle is joined to the square at one corner, which the
        // chord then ends on: several cuts hang there, one per hole.
        {"chord at the corner of three holes' cuts", [] { return testing::square_fixture(); },
         {testing::plane_segment({2.5, 4}, {2.5, 0}), testing::plane_circle({3.2, 1.5}, 0.3),
          testing::plane_circle({3.2, 2.8}, 0.3), testing::plane_circle({1, 3}, 0.5)},
         5, 4},
        // The hole's cut hangs at a corner that no chord ends on, in the
        // region across the chord from the hole.
        {"hole joined across a later chord", [] { return testing::square_fixture(); },
         {testing::plane_segment({3, 4}, {3, 2.5}), testing::plane_segment({3, 0}, {3, 2.5}),
          testing::plane_segment({2, 0}, {2, 4}), testing::plane_circle({3.5, 3.5}, 0.2)},
         4, 3},
        // Chains from the outer loop to the hole: the first joins the two
        // loops, giving the hole's cut up, and a second one splits the loop
        // that joining made.
        {"a chord joining the outer loop to a hole", [] { return testing::holed_square_fixture(); },
         {testing::plane_segment({2, 0}, {2, 1})}, 1, 1, {{0, 1}}},
        {"a chain of two joining the outer loop to a hole", [] { return testing::holed_square_fixture(); },
         {testing::plane_segment({2, 0}, {2, 0.5}), testing::plane_segment({2, 1}, {2, 0.5})}, 1, 1, {{0, 1, 1, 0}}},
        {"chords to the hole and back out", [] { return testing::holed_square_fixture(); },
         {testing::plane_segment({2, 1}, {2, 0}), testing::plane_segment({2, 3}, {2, 4})}, 2, 2},
        {"the same from the hole's cut corner", [] { return testing::holed_square_fixture(); },
         {testing::plane_segment({4, 0}, {3, 1}), testing::plane_segment({1, 3}, {0, 4})}, 2, 2},
        // The same chord twice: the copy leaves no piece of its own in the
        // graph and lies on the first one's edge.
        {"a chord given twice", [] { return testing::square_fixture(); },
         {testing::plane_segment({2, 0}, {2, 4}), testing::plane_segment({2, 4}, {2, 0})}, 2, 1},
        {"two separate walked loops", [] { return testing::square_fixture(); },
         {testing::plane_arc({1, 1}, 0.5, 0, kPi), testing::plane_arc({3, 3}, 0.5, 0, kPi),
          testing::plane_arc({1, 1}, 0.5, kPi, kFullTurn), testing::plane_arc({3, 3}, 0.5, kPi, kFullTurn)},
         3, 2},
    };
    for (const SuccessCase& c : cases) {
        run_success(c);
        run_success(c, true);
    }
}

// Chord after chord cuts the part of the face the last cut left, whose loop
// the cuts carry along: chords run both ways, some as two pieces meeting
// inside, one from a corner of the square to another chord's end; with and
// without a dart index built first, at every size.
TEST(ImprintFace, ChordsCutThePartTheLastCutLeft) {
    constexpr int kChords = 9;
    for (double scale : {1e-3, 1.0, 1e4}) {
        for (bool index_first : {false, true}) {
            SCOPED_TRACE(std::to_string(scale) + (index_first ? ", index built first" : ""));
            const double side = 4.0 * scale;
            std::vector<Imprint> imprints;
            for (int k = 0; k < kChords; ++k) {
                const double x = side * (k + 1) / (kChords + 1);
                const Point2 bottom{x, 0}, top{x, side};
                if (k % 3 == 2) {
                    const Point2 middle{x, side * (0.3 + 0.05 * k)};
                    imprints.push_back(testing::plane_segment(top, middle));
                    imprints.push_back(testing::plane_segment(bottom, middle));
                } else {
                    imprints.push_back(k % 2 == 0 ? testing::plane_segment(bottom, top)
                                                  : testing::plane_segment(top, bottom));
                }
            }
            imprints.push_back(testing::plane_segment({0, 0}, {side / (kChords + 1), side}));
            ImprintFixture f = testing::square_fixture(side);
            const double before = original_area(f);
            f.model.begin_transaction();
            if (index_first) static_cast<void>(f.model.dart_index());
            auto placed = imprint_face(f.model, f.face, imprints);
            ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
            EXPECT_EQ(placed->size(), static_cast<std::size_t>(kChords + 1));
            testing::expect_sound_imprint(f.model, f.face, imprints, *placed, kChords + 2, before, scale);
        }
    }
}

// Chords cutting caps off a disc centred at the face's origin, all in one
// call: each cut's larger part lays out again only its new pieces, taking the
// rest from the cut face's layout (its box, which the caps keep clear of, and
// its flattened arcs), which the Debug self-checks compare with a fresh
// layout. The faces are those the same chords placed one call each give, at
// every size.
TEST(ImprintFace, CapsCutInOneCallAsOneCallEach) {
    // The caps' arcs, in degrees, clear of the disc's sides at 0, 90, 180
    // and 270.
    constexpr std::array<std::pair<double, double>, 6> kCaps = {
        {{20, 60}, {110, 150}, {200, 250}, {290, 340}, {65, 80}, {160, 175}}};
    for (double scale : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(scale);
        const double radius = 2.0 * scale;
        const auto on_circle = [&](double degrees) {
            const double a = degrees * kPi / 180.0;
            return Point2{radius * std::cos(a), radius * std::sin(a)};
        };
        const auto disc = [&] {
            ImprintFixture f{testing::model_in_transaction()};
            f.face = *circle_face(f.model, Frame::new_({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), radius);
            testing::must_commit(f.model);
            return f;
        };
        std::vector<Imprint> chords;
        for (const auto& [a, b] : kCaps) chords.push_back(testing::plane_segment(on_circle(b), on_circle(a)));
        ImprintFixture one = disc();
        ImprintFixture each = disc();
        const double before = original_area(one);
        one.model.begin_transaction();
        auto placed = imprint_face(one.model, one.face, chords);
        ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
        EXPECT_EQ(placed->size(), kCaps.size());
        testing::expect_sound_imprint(one.model, one.face, chords, *placed, kCaps.size() + 1, before, scale);
        each.model.begin_transaction();
        for (const Imprint& chord : chords) {
            // Each chord cuts the largest face, the one the earlier chords left.
            FaceKey largest = each.face;
            double most = 0.0;
            for (auto [key, face] : each.model.faces()) {
                const FaceKey keys[] = {key};
                const double area = std::abs(testing::faces_area(each.model, keys));
                if (area > most) {
                    most = area;
                    largest = key;
                }
            }
            auto cut = imprint_face(each.model, largest, std::span<const Imprint>(&chord, 1));
            ASSERT_TRUE(cut.has_value()) << cut.error().diagnostic_text();
            EXPECT_EQ(cut->size(), 1u);
        }
        ASSERT_TRUE(each.model.commit().has_value());
        const auto areas = [](const Model& model) {
            std::vector<double> out;
            for (auto [key, face] : model.faces()) {
                const FaceKey keys[] = {key};
                out.push_back(std::abs(testing::faces_area(model, keys)));
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        const std::vector<double> in_one = areas(one.model), one_each = areas(each.model);
        EXPECT_EQ(in_one.size(), kCaps.size() + 1);
        ASSERT_EQ(in_one.size(), one_each.size());
        for (std::size_t i = 0; i < in_one.size(); ++i) EXPECT_NEAR(in_one[i], one_each[i], 1e-9 * before) << i;
    }
}

// The imprint on `kept` through the layouts succeeds and places what the same
// imprint on its twin `fresh`, without layouts, places.
void expect_imprint_as_without_layouts(ImprintFixture& kept, ImprintFixture& fresh, std::span<const Imprint> imprints,
                                       ChordLayouts& layouts) {
    auto with = imprint_face(kept.model, kept.face, imprints, &layouts);
    auto without = imprint_face(fresh.model, fresh.face, imprints);
    ASSERT_TRUE(without.has_value()) << without.error().diagnostic_text();
    ASSERT_TRUE(with.has_value()) << with.error().diagnostic_text();
    EXPECT_EQ(*with, *without);
}

// A square tool over the top side (at height `side`) of a face at the scale,
// from x0 to x1 and `depth` deep: its three sides inside the face.
std::vector<Imprint> square_over_top(double side, double scale, double x0, double x1, double depth) {
    const double y = side - depth * scale;
    return {testing::plane_segment({x0 * scale, side}, {x0 * scale, y}),
            testing::plane_segment({x0 * scale, y}, {x1 * scale, y}),
            testing::plane_segment({x1 * scale, y}, {x1 * scale, side})};
}

// A face imprinted call after call with layouts kept between the calls ends
// as the same calls leave it without: tools over the top side that split it
// where the kept pieces lay, a hole that gives the face a second loop, a
// chord that cuts off a part, and further tools beside the earlier ones, at
// every size; before some calls a vertex of the top side that kept pieces
// end at moves (by far less than any tolerance), so that the pieces' edges
// have other intervals under the same pcurves. Each call's
// sections and the whole model state are compared.
TEST(ImprintFace, KeptLayoutsGiveWhatFreshCallsGive) {
    for (double scale : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(scale);
        const double side = 4.0 * scale;
        const auto over_top = [&](double x0, double x1, double depth) {
            return square_over_top(side, scale, x0, x1, depth);
        };
        const std::vector<std::vector<Imprint>> calls = {
            over_top(0.5, 0.8, 0.3),
            over_top(1.0, 1.2, 0.2),
            // Beside the first tool, ending on the piece of the top side
            // between the first two tools.
            over_top(0.9, 0.95, 0.5),
            {testing::plane_circle({2.0 * scale, 2.0 * scale}, 0.4 * scale)},
            over_top(1.5, 1.7, 0.25),
            // A chord from the bottom to the top side cuts off the right part.
            {testing::plane_segment({3.0 * scale, 0.0}, {3.0 * scale, side})},
            over_top(0.2, 0.4, 0.1),
            over_top(2.6, 2.9, 0.3),
        };
        // The vertex at x0 on the top side, moved by d in each coordinate (both
        // given at size 1): across the tool's side and along the top side.
        const auto move_top_vertex = [&](Model& model, double x0, double d) {
            for (auto [key, vertex] : model.vertices()) {
                const bool at = std::abs(vertex.point.x - x0 * scale) <= 1e-9 * scale &&
                                std::abs(vertex.point.y - side) <= 1e-9 * scale;
                if (!at) continue;
                Point& point = model.vertices_mut().get(key)->point;
                point.x += d * scale;
                point.y += d * scale;
                return true;
            }
            return false;
        };
        // Before the calls listed: the vertex the first tool's right side
        // ends at, then the second tool's left one.
        const std::vector<std::pair<std::size_t, double>> moves = {{2, 0.8}, {4, 0.8}, {6, 1.0}, {7, 0.8}};
        ImprintFixture kept = testing::square_fixture(side);
        ImprintFixture fresh = testing::square_fixture(side);
        kept.model.begin_transaction();
        fresh.model.begin_transaction();
        ChordLayouts layouts;
        for (std::size_t k = 0; k < calls.size(); ++k) {
            SCOPED_TRACE(k);
            for (const auto& [before, x0] : moves) {
                if (before != k) continue;
                ASSERT_TRUE(move_top_vertex(kept.model, x0, 1e-13));
                ASSERT_TRUE(move_top_vertex(fresh.model, x0, 1e-13));
            }
            expect_imprint_as_without_layouts(kept, fresh, calls[k], layouts);
            testing::expect_same_state(kept.model, fresh.model);
        }
        ASSERT_TRUE(kept.model.commit().has_value());
        testing::check_shape(kept.model);
    }
}

// With whole loops kept, a face imprinted call after call, its top side cut
// between the calls as an arrangement's edge splits cut it (each cut told to
// the layouts first), ends as the same calls and cuts leave it without
// layouts: tools over the top side ending on pieces old and new, a chord that
// cuts off a part, and a hole after which the face has two loops and the
// kept loops are forgotten. Each call's sections and the whole model state
// are compared; the Debug self-checks compare each kept loop with a fresh walk.
TEST(ImprintFace, KeptWholeLoopsFollowTheCutsBetweenCalls) {
    for (double scale : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(scale);
        const double side = 4.0 * scale;
        const auto over_top = [&](double x0, double x1, double depth) {
            return square_over_top(side, scale, x0, x1, depth);
        };
        // A call, or the cut of the face's top-side edge over x (at the
        // edge's middle) when it has no imprints.
        struct Step {
            std::vector<Imprint> imprints;
            double cut_at = 0.0;
        };
        const std::vector<Step> steps = {
            {over_top(0.5, 0.8, 0.3)},
            {{}, 2.5},
            {over_top(1.0, 1.2, 0.2)},
            {{}, 3.5},
            {{}, 0.2},
            {over_top(0.9, 0.95, 0.5)},
            {over_top(2.0, 2.3, 0.25)},
            {{}, 3.9},
            {{testing::plane_segment({3.0 * scale, 0.0}, {3.0 * scale, side})}},
            {over_top(0.1, 0.3, 0.1)},
            {{testing::plane_circle({2.0 * scale, 1.5 * scale}, 0.3 * scale)}},
            {{}, 1.5},
            {over_top(2.5, 2.8, 0.3)},
        };
        const auto cut_top_edge = [&](Model& model, FaceKey face, double x, ChordLayouts* layouts) {
            const Face view{&model, face, false};
            for (const Edge& e : view.edges()) {
                const std::vector<Vertex> ends = Edge::vertices(model, e.dart);
                if (ends.size() != 2) continue;
                const Point a = model.vertices().get(ends[0].key)->point;
                const Point b = model.vertices().get(ends[1].key)->point;
                const double near = 1e-9 * scale;
                if (std::abs(a.y - side) > near || std::abs(b.y - side) > near) continue;
                if (x * scale <= std::min(a.x, b.x) || x * scale >= std::max(a.x, b.x)) continue;
                note_edge_cut(layouts, model, e.key);
                return split_face_boundary_edge(model, face, e.key, 0.5).has_value();
            }
            return false;
        };
        ImprintFixture kept = testing::square_fixture(side);
        ImprintFixture fresh = testing::square_fixture(side);
        kept.model.begin_transaction();
        fresh.model.begin_transaction();
        ChordLayouts layouts;
        layouts.keep_whole_loops();
        for (std::size_t k = 0; k < steps.size(); ++k) {
            SCOPED_TRACE(k);
            if (steps[k].imprints.empty()) {
                ASSERT_TRUE(cut_top_edge(kept.model, kept.face, steps[k].cut_at, &layouts));
                ASSERT_TRUE(cut_top_edge(fresh.model, fresh.face, steps[k].cut_at, nullptr));
            } else {
                expect_imprint_as_without_layouts(kept, fresh, steps[k].imprints, layouts);
            }
            testing::expect_same_state(kept.model, fresh.model);
        }
        ASSERT_TRUE(kept.model.commit().has_value());
        testing::check_shape(kept.model);
    }
}

// Many chords, slanted and listed both ways, some ending where an earlier
// one does: the ends find their boundary pieces among many as they do among
// few, with and without a dart index built first, at every size.
TEST(ImprintFace, ManyChordsCutTheFaceAsFewDo) {
    constexpr int kChords = 40;
    for (double scale : {1e-3, 1.0, 1e4}) {
        for (bool index_first : {false, true}) {
            SCOPED_TRACE(std::to_string(scale) + (index_first ? ", index built first" : ""));
            const double side = 4.0 * scale;
            std::vector<Imprint> imprints;
            for (int k = 0; k < kChords; ++k) {
                const double x = side * (k + 1) / (kChords + 2);
                const Point2 bottom{x, 0}, top{x + side * (k % 4 == 0 ? 0.0 : 0.5) / (kChords + 2), side};
                imprints.push_back(k % 2 == 0 ? testing::plane_segment(bottom, top)
                                              : testing::plane_segment(top, bottom));
            }
            // From the far corners to the last chord's ends.
            const Point2 last_bottom = imprints.back().pcurve.point_at_fraction(1.0);
            imprints.push_back(testing::plane_segment({side, side}, last_bottom));
            ImprintFixture f = testing::square_fixture(side);
            const double before = original_area(f);
            f.model.begin_transaction();
            if (index_first) static_cast<void>(f.model.dart_index());
            auto placed = imprint_face(f.model, f.face, imprints);
            ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
            EXPECT_EQ(placed->size(), static_cast<std::size_t>(kChords + 1));
            testing::expect_sound_imprint(f.model, f.face, imprints, *placed, kChords + 2, before, scale);
        }
    }
}

// A chain that leaves a hole's side and comes back to it through the face
// (the part of a disc, a square or a ring over the hole's edge) cuts the
// region between itself and the hole off the face, and the face keeps the
// hole grown by that region; a cut hanging at a corner the region takes moves
// to the grown hole, and a hole inside the region goes with it. At every size,
// with and without a dart index built first.
TEST(ImprintFace, ChainsFromAHoleBackToItCutOffTheRegionBetween) {
    struct HoleCase {
        const char* name;
        std::vector<std::array<double, 3>> holes;
        std::function<std::vector<Imprint>(double)> imprints;
        std::vector<double> new_areas;  // of the new faces, ascending, at size 1
        std::size_t holes_moved;        // to a new face
    };
    const auto arc = [](double s, Point2 c, double r, double a, double b) {
        return testing::plane_arc({c.x * s, c.y * s}, r * s, a, b);
    };
    const auto segment = [](double s, Point2 a, Point2 b) {
        return testing::plane_segment({a.x * s, a.y * s}, {b.x * s, b.y * s});
    };
    const std::vector<std::array<double, 3>> one_hole = {{1, 1, 2}};
    const HoleCase cases[] = {
        {"a disc across a side", one_hole,
         [&](double s) { return std::vector{arc(s, {1, 2}, 0.5, kPi / 2, 1.5 * kPi)}; }, {kPi / 8}, 0},
        {"the same arc run the other way", one_hole,
         [&](double s) { return std::vector{arc(s, {1, 2}, 0.5, kPi / 2, 1.5 * kPi).reversed()}; }, {kPi / 8}, 0},
        {"a square across a side", one_hole,
         [&](double s) {
             return std::vector{segment(s, {1, 1.5}, {0.5, 1.5}), segment(s, {0.5, 2.5}, {0.5, 1.5}),
                                segment(s, {0.5, 2.5}, {1, 2.5})};
         },
         {0.5}, 0},
        // The hole's cut hangs at its corner (1, 1), which the region takes.
        {"a disc across the corner of the hole's cut", one_hole,
         [&](double s) { return std::vector{arc(s, {1, 1}, 0.5, kPi / 2, 2 * kPi)}; }, {3 * kPi / 16}, 0},
        {"an arc ending at the corner of the hole's cut", one_hole,
         [&](double s) { return std::vector{arc(s, {1, 1.5}, 0.5, kPi / 2, 1.5 * kPi)}; }, {kPi / 8}, 0},
        {"an arc leaving that corner along the other side", one_hole,
         [&](double s) { return std::vector{arc(s, {1.5, 1}, 0.5, kPi, 2 * kPi)}; }, {kPi / 8}, 0},
        {"a disc across another corner", one_hole,
         [&](double s) { return std::vector{arc(s, {3, 3}, 0.5, -kPi / 2, kPi)}; }, {3 * kPi / 16}, 0},
        // Two arcs, one inside the other: the second cuts the hole the first
        // grew, or the region the first cut off.
        {"a ring across a side", one_hole,
         [&](double s) {
             return std::vector{arc(s, {1, 2}, 0.2, kPi / 2, 1.5 * kPi), arc(s, {1, 2}, 0.5, kPi / 2, 1.5 * kPi)};
         },
         {0.02 * kPi, 0.105 * kPi}, 0},
        {"a ring across a side, outer arc first", one_hole,
         [&](double s) {
             return std::vector{arc(s, {1, 2}, 0.5, kPi / 2, 1.5 * kPi), arc(s, {1, 2}, 0.2, kPi / 2, 1.5 * kPi)};
         },
         {0.02 * kPi, 0.105 * kPi}, 0},
        {"a second hole inside the region", {{1, 1, 2}, {0.2, 1.9, 0.2}},
         [&](double s) { return std::vector{arc(s, {1, 2}, 0.9, kPi / 2, 1.5 * kPi)}; }, {0.405 * kPi - 0.04}, 1},
    };
    for (const HoleCase& c : cases) {
        for (double scale : {1e-3, 1.0, 1e4}) {
            for (bool index_first : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale) +
                             (index_first ? ", index built first" : ""));
                ImprintFixture f = testing::plate_fixture(scale, c.holes);
                const double before = original_area(f);
                const std::vector<Imprint> imprints = c.imprints(scale);
                f.model.begin_transaction();
                if (index_first) static_cast<void>(f.model.dart_index());
                auto placed = imprint_face(f.model, f.face, imprints);
                ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
                ASSERT_EQ(placed->size(), c.new_areas.size());
                testing::expect_sound_imprint(f.model, f.face, imprints, *placed, 1 + c.new_areas.size(), before,
                                              scale);
                std::vector<double> areas;
                for (const PlacedSection& section : *placed) {
                    const FaceKey keys[] = {section.new_face};
                    areas.push_back(testing::faces_area(f.model, keys));
                }
                std::sort(areas.begin(), areas.end());
                for (std::size_t i = 0; i < areas.size(); ++i) {
                    EXPECT_NEAR(areas[i], c.new_areas[i] * scale * scale, 1e-12 * scale * scale) << i;
                }
                // The face keeps its outer loop and one hole for each it had.
                const auto* loops = f.model.faces().get(f.face)->boundary.loops();
                ASSERT_NE(loops, nullptr);
                EXPECT_EQ(loops->size(), 1 + c.holes.size() - c.holes_moved);
                EXPECT_TRUE(loops->front().is_outer());
                std::size_t new_loops = 0;
                for (const PlacedSection& section : *placed) {
                    new_loops += f.model.faces().get(section.new_face)->boundary.loops()->size();
                }
                EXPECT_EQ(new_loops, c.new_areas.size() + c.holes_moved);
            }
        }
    }
}

TEST(ImprintFace, RingsAndCaps) {
    const SuccessCase cases[] = {
        {"one ring", testing::band_fixture, {testing::cylinder_ring(5)}, 2, 1, {{0, 1}}},
        // The second half listed end first joins reversed.
        {"two half rings", testing::band_fixture,
         {testing::cylinder_ring(5, 0, kPi), [] {
              Imprint second = testing::cylinder_ring(5, kPi, kPi);
              return second.reversed();
          }()},
         2, 1, {{0, 1, 1, 0}}},
        {"two rings", testing::band_fixture, {testing::cylinder_ring(3), testing::cylinder_ring(7)}, 3, 2},
        {"two rings, upper first", testing::band_fixture, {testing::cylinder_ring(7), testing::cylinder_ring(3)}, 3,
         2},
        // The halves meet only across the seam: the second is laid out a
        // period on, and the two make one ring.
        {"two half rings across the seam", testing::band_fixture,
         {testing::cylinder_ring(5, kPi, kPi), testing::cylinder_ring(5, 0, kPi)}, 2, 1, {{0, 1, 0, 1}}},
        {"ring running against u", testing::band_fixture, {testing::cylinder_ring(5).reversed()}, 2, 1, {{0, 1}}},
        // A later ring keeps the loops of an earlier one made of several
        // edges, each pcurve still running with the walk of its loop.
        {"a ring of two halves, then a ring", testing::band_fixture,
         {testing::cylinder_ring(3).sub_span(0, 0.5), testing::cylinder_ring(3).sub_span(0.5, 1),
          testing::cylinder_ring(7)},
         3, 2},
        {"a ring of three pieces, then a ring below", testing::band_fixture,
         {testing::cylinder_ring(7).sub_span(0, 0.25), testing::cylinder_ring(7).sub_span(0.25, 0.5),
          testing::cylinder_ring(7).sub_span(0.5, 1).reversed(), testing::cylinder_ring(3)},
         3, 2},
        {"latitude cap", testing::sphere_fixture, {testing::sphere_latitude(0.3)}, 2, 1},
        // The first latitude caps the sphere; the second falls on one cap,
        // which becomes a band and a smaller cap. The order does not matter.
        {"two latitudes", testing::sphere_fixture, {testing::sphere_latitude(0.3), testing::sphere_latitude(-0.3)}, 3,
         2},
        {"two latitudes, lower first", testing::sphere_fixture,
         {testing::sphere_latitude(-0.3), testing::sphere_latitude(0.3)}, 3, 2},
        {"two latitudes, the first in halves", testing::sphere_fixture,
         {testing::sphere_latitude(0.3).sub_span(0, 0.5), testing::sphere_latitude(0.3).sub_span(0.5, 1),
          testing::sphere_latitude(-0.3)},
         3, 2},
        {"three latitudes", testing::sphere_fixture,
         {testing::sphere_latitude(0.3), testing::sphere_latitude(-0.3), testing::sphere_latitude(1.0)}, 4, 3},
        // A cap an earlier cut made: a latitude across it leaves a band from
        // the rim to the latitude and a smaller cap at the same pole.
        {"latitude on a cap", testing::cap_fixture, {testing::sphere_latitude(1.2)}, 2, 1},
        {"two latitudes on a cap", testing::cap_fixture,
         {testing::sphere_latitude(1.2), testing::sphere_latitude(1.0)}, 3, 2},
    };
    for (const SuccessCase& c : cases) {
        run_success(c);
        run_success(c, true);
    }
}

// A closed curve through both poles cuts the sphere into two lunes, each
// bounded by the curve's two arcs, whatever the arcs' order, direction and
// pieces; a lune of angle w has area 2w. The face keeps the lune that the
// curve, run as its first imprint runs, has on its left.
TEST(ImprintFace, CurvesThroughBothPolesCutLunes) {
    constexpr double h = kPi / 2;
    const struct {
        const char* name;
        std::vector<Imprint> imprints;
        double kept_angle;
    } cases[] = {
        {"great circle", {testing::sphere_meridian(0, -h, h), testing::sphere_meridian(kPi, h, -h)}, kPi},
        {"great circle, both arcs south to north",
         {testing::sphere_meridian(0, -h, h), testing::sphere_meridian(kPi, -h, h)}, kPi},
        {"quarter lune", {testing::sphere_meridian(0, h, -h), testing::sphere_meridian(h, -h, h)}, h},
        {"quarter lune, the other way", {testing::sphere_meridian(h, h, -h), testing::sphere_meridian(0, -h, h)},
         1.5 * kPi},
        // One arc in two pieces that meet at the equator, listed apart.
        {"arc in pieces", {testing::sphere_meridian(0, 0, h), testing::sphere_meridian(h, h, -h),
                           testing::sphere_meridian(0, -h, 0)}, 1.5 * kPi},
        // Arcs on each side of the seam at u = 0.
        {"across the seam", {testing::sphere_meridian(-0.5, -h, h), testing::sphere_meridian(0.5, h, -h)},
         2 * kPi - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImprintFixture f = testing::sphere_fixture();
        f.model.begin_transaction();
        auto placed = imprint_face(f.model, f.face, c.imprints);
        ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
        ASSERT_EQ(placed->size(), 1u);
        EXPECT_EQ((*placed)[0].edges.size(), c.imprints.size());
        const FaceKey kept[] = {f.face}, made[] = {(*placed)[0].new_face};
        EXPECT_NEAR(testing::faces_area(f.model, kept), 2 * c.kept_angle, 1e-9);
        EXPECT_NEAR(testing::faces_area(f.model, made), 4 * kPi - 2 * c.kept_angle, 1e-9);
        testing::expect_sound_imprint(f.model, f.face, c.imprints, *placed, 2, 4 * kPi);
    }
}

// A closed curve through one pole: the side whose jump along the pole line
// closes a region is that region's outer loop, the other caps the face at
// the far pole; an octant's triangle, given in either direction, has area π/2.
TEST(ImprintFace, CurvesThroughOnePoleCutAnOuterFaceAndACap) {
    constexpr double h = kPi / 2;
    Imprint equator = testing::sphere_latitude(0);
    equator.interval = {0, h};
    equator.pcurve.interval = {0, h};
    const std::vector<Imprint> triangle{equator, testing::sphere_meridian(h, 0, h), testing::sphere_meridian(0, h, 0)};
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        const std::vector<Imprint> imprints = reversed ? reversed_imprint_chain(triangle) : triangle;
        ImprintFixture f = testing::sphere_fixture();
        f.model.begin_transaction();
        auto placed = imprint_face(f.model, f.face, imprints);
        ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
        ASSERT_EQ(placed->size(), 1u);
        double octant = 0.0, rest = 0.0;
        for (FaceKey key : {f.face, (*placed)[0].new_face}) {
            const auto& loops = *f.model.faces().get(key)->boundary.loops();
            ASSERT_EQ(loops.size(), 1u);
            const FaceKey keys[] = {key};
            if (loops[0].role == LoopDefinition::Role::Outer) {
                octant = testing::faces_area(f.model, keys);
            } else {
                EXPECT_EQ(loops[0].role, LoopDefinition::Role::Capping);
                EXPECT_EQ(loops[0].side, ParameterSide::Low);
                rest = testing::faces_area(f.model, keys);
            }
        }
        EXPECT_NEAR(octant, kPi / 2, 1e-9);
        EXPECT_NEAR(rest, 3.5 * kPi, 1e-9);
        testing::expect_sound_imprint(f.model, f.face, imprints, *placed, 2, 4 * kPi);
    }
}

// A chord across a cap, clear of its pole: the piece that keeps the pole
// keeps a capping loop on the cap's side. It once took a lone wrapping loop,
// which the layout closed by a straight run across the period instead of
// through the pole, so a later section found no place on the piece.
TEST(ImprintFace, AChordAcrossACapLeavesThePolePieceACap) {
    constexpr double low = 0.3, high = 0.6, width = 1.0;
    const auto latitude_arc = [](double v, double u0, double u1) {
        Imprint arc = testing::sphere_latitude(v);
        arc.interval = {u0, u1};
        arc.pcurve.interval = {u0, u1};
        return arc;
    };
    // The ring in two arcs, so that it has vertices where the chord meets it.
    const std::vector<Imprint> ring{latitude_arc(low, 0.0, width), latitude_arc(low, width, kFullTurn)};
    const std::vector<Imprint> chord{testing::sphere_meridian(0.0, low, high), latitude_arc(high, 0.0, width),
                                     testing::sphere_meridian(width, high, low)};
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        ImprintFixture f = testing::sphere_fixture();
        f.model.begin_transaction();
        auto capped = imprint_face(f.model, f.face, ring);
        ASSERT_TRUE(capped.has_value()) << capped.error().diagnostic_text();
        ASSERT_EQ(capped->size(), 1u);
        const std::vector<Imprint> imprints = reversed ? reversed_imprint_chain(chord) : chord;
        auto placed = imprint_face(f.model, f.face, imprints);
        ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
        ASSERT_EQ(placed->size(), 1u);
        int caps = 0;
        for (FaceKey key : {f.face, (*placed)[0].new_face}) {
            const auto& loops = *f.model.faces().get(key)->boundary.loops();
            ASSERT_EQ(loops.size(), 1u);
            const FaceKey keys[] = {key};
            const double area = std::abs(testing::faces_area(f.model, keys));
            const double notch = width * (std::sin(high) - std::sin(low));
            if (loops[0].role == LoopDefinition::Role::Outer) {
                EXPECT_NEAR(area, notch, 1e-9);
            } else {
                EXPECT_EQ(loops[0].role, LoopDefinition::Role::Capping);
                EXPECT_EQ(loops[0].side, ParameterSide::High);
                EXPECT_NEAR(area, kFullTurn * (1.0 - std::sin(low)) - notch, 1e-9);
                ++caps;
            }
        }
        EXPECT_EQ(caps, 1);
        ASSERT_TRUE(f.model.commit().has_value());
    }
}

struct FailureCase {
    const char* name;
    std::function<ImprintFixture()> fixture;
    std::vector<Imprint> imprints;
    std::function<bool(const ImprintError&)> expected;
};

bool not_placed(const ImprintError& e, std::uint64_t imprint) {
    const auto* n = e.get_if<ImprintError::ImprintNotPlaced>();
    return n != nullptr && n->imprint == imprint;
}

void run_failure(const FailureCase& c) {
    SCOPED_TRACE(c.name);
    ImprintFixture f = c.fixture();
    const Model snapshot = f.model.snapshot();
    f.model.begin_transaction();
    auto placed = imprint_face(f.model, f.face, c.imprints);
    ASSERT_FALSE(placed.has_value());
    EXPECT_TRUE(c.expected(placed.error())) << placed.error().diagnostic_text();
    testing::expect_rolled_back(f.model, snapshot);
}

TEST(ImprintFace, ImprintsThatCannotBePlaced) {
    Imprint degenerate = testing::plane_circle({2, 2}, 1);
    degenerate.pcurve.interval = {0, 0};
    degenerate.interval = {0, 0};
    const FailureCase cases[] = {
        {"closed loop through a corner", [] { return testing::square_fixture(); },
         {testing::plane_circle({0, 1}, 1)}, [](const ImprintError& e) { return not_placed(e, 0); }},
        {"closed loop of too few samples", [] { return testing::square_fixture(); }, {degenerate},
         [](const ImprintError& e) { return not_placed(e, 0); }},
        {"open arc with free ends", [] { return testing::square_fixture(); },
         {testing::plane_circle({0.5, 0.5}, 0.2), testing::plane_arc({2, 2}, 1, 0, 2)},
         [](const ImprintError& e) { return not_placed(e, 1); }},
        {"half ring", testing::band_fixture, {testing::cylinder_ring(5, 0, kPi)},
         [](const ImprintError& e) { return not_placed(e, 0); }},
        // Three pieces meeting at one inner point, their far ends free.
        {"T junction", [] { return testing::square_fixture(); },
         {testing::plane_segment({1, 2}, {2, 2}), testing::plane_segment({3, 2}, {2, 2}),
          testing::plane_segment({2, 3}, {2, 2})},
         [](const ImprintError& e) { return not_placed(e, 0); }},
        // Crossing pieces inside the face meet at a point of four ends: no
        // simple cycle, no chord.
        {"two crossing segments inside", [] { return testing::square_fixture(); },
         {testing::plane_segment({1, 1}, {3, 3}), testing::plane_segment({1, 3}, {3, 1})},
         [](const ImprintError& e) { return not_placed(e, 0); }},
        // A latitude below a cap's rim lies on no part of it.
        {"latitude beyond a cap", testing::cap_fixture, {testing::sphere_latitude(0.5)},
         [](const ImprintError& e) { return not_placed(e, 0); }},
        // A chord between the two loops of a band is no chord of either.
        {"band from loop to loop", testing::band_fixture,
         {Imprint{Line{Axis{{std::cos(1.0), std::sin(1.0), 0}, {0, 0, 1}}, 10}, {0, 1},
                  TrimmedCurve2{Line2{{1, 0}, {0, 1}, 10}, {0, 1}}}},
         [](const ImprintError& e) { return not_placed(e, 0); }},
        // A later ring without a band to fall in fails at once, naming it.
        {"second ring beyond the band", testing::band_fixture,
         {testing::cylinder_ring(5), testing::cylinder_ring(15)},
         [](const ImprintError& e) { return not_placed(e, 1); }},
        {"missing face", [] {
             ImprintFixture f = testing::square_fixture();
             f.face = FaceKey(f.face.index() + 5, 1);
             return f;
         },
         {testing::plane_circle({2, 2}, 1)}, [](const ImprintError& e) { return e.is<ImprintError::MissingFace>(); }},
    };
    for (const FailureCase& c : cases) run_failure(c);
}

TEST(ImprintFace, RingsThatPlaceNothingLeaveTheModel) {
    struct Case {
        const char* name;
        std::function<ImprintFixture()> fixture;
        std::vector<Imprint> imprints;
    };
    const Case cases[] = {
        {"half ring", testing::band_fixture, {testing::cylinder_ring(5, 0, kPi)}},
        // The first chain finds no band: nothing changed yet.
        {"first ring beyond the band", testing::band_fixture, {testing::cylinder_ring(15), testing::cylinder_ring(5)}},
        {"torus ring about u, half round", testing::torus_fixture,
         {Imprint{Circle{Frame::world(), 4.0}, {0, kPi}, TrimmedCurve2{Line2{{0, 0}, {1, 0}, 1}, {0, kPi}}}}},
        {"plane", [] { return testing::square_fixture(); }, {testing::plane_segment({0, 0}, {4, 4})}},
        {"nothing", testing::band_fixture, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImprintFixture f = c.fixture();
        const Model snapshot = f.model.snapshot();
        f.model.begin_transaction();
        auto placed = place_ring_and_cap_imprints(f.model, f.face, c.imprints);
        ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
        EXPECT_TRUE(placed->empty());
        f.model.rollback();
        // Nothing was changed, so even the open transaction held no edit.
        testing::expect_same_state(f.model, snapshot);
    }
}

// The ring of a torus at tube angle v, with u or against it.
Imprint torus_ring(double v, bool against_u) {
    const double radius = 3.0 + std::cos(v);
    const Imprint ring{Circle{Frame::from_xz({0, 0, std::sin(v)}, {1, 0, 0}, {0, 0, 1}), radius},
                       {0, kFullTurn},
                       TrimmedCurve2{Line2{{0, v}, {1, 0}, 1}, {0, kFullTurn}}};
    return against_u ? ring.reversed() : ring;
}

// The ring round a torus's tube at angle u, with v or against it.
Imprint tube_ring(double u, bool against_v) {
    const Vector out{std::cos(u), std::sin(u), 0.0};
    const Imprint ring{Circle{Frame::from_xz({3.0 * out.x, 3.0 * out.y, 0}, out, {std::sin(u), -std::cos(u), 0}), 1.0},
                       {0, kFullTurn},
                       TrimmedCurve2{Line2{{u, 0}, {0, 1}, 1}, {0, kFullTurn}}};
    return against_v ? ring.reversed() : ring;
}

// The ring with its pcurve stopped 3e-9 short of the turn.
Imprint short_of_a_turn(Imprint ring) {
    Interval& i = ring.pcurve.interval;
    i.end -= (i.end > i.start ? 3e-9 : -3e-9);
    return ring;
}

// A ring round a torus opens it into one band, its loops stored a whole turn
// apart; a second ring splits the band in two, the part more than half a
// turn wide too (its loops' nearest copies once laid out the rest of the turn
// instead). Rings given with u or against it, and at levels a whole turn off
// the band's, alike.
TEST(ImprintFace, RingsRoundATorusOpenItIntoBands) {
    struct Case {
        const char* name;
        std::vector<Imprint> rings;
    };
    const Case cases[] = {
        {"one ring", {torus_ring(-1.5, false)}},
        {"one ring against u", {torus_ring(0.4, true)}},
        {"two rings a narrow band apart", {torus_ring(-1.6, false), torus_ring(-1.5, true)}},
        {"two rings, the second a turn off", {torus_ring(-0.5, false), torus_ring(-2.6 + kFullTurn, false)}},
        // Half a turn apart, both copies of the second ring are equally near
        // the first: the bands were laid out on the wrong side of a ring.
        {"two rings half a turn apart, one on the seam", {torus_ring(0.0, false), torus_ring(kPi, false)}},
        {"two rings half a turn apart, the seam's ring second", {torus_ring(kPi, false), torus_ring(0.0, false)}},
        // Rings round the tube open the torus along v: the band lies on the
        // other side of a ring than along u.
        {"two rings round the tube", {tube_ring(0.1, false), tube_ring(2.0, true)}},
        {"two rings round the tube half a turn apart", {tube_ring(kPi / 2, false), tube_ring(3 * kPi / 2, true)}},
        {"two rings round the tube, one on the seam", {tube_ring(0.0, false), tube_ring(kPi, false)}},
        // A fitted section ends within its tolerance of a turn, not on it:
        // such a ring was left unplaced.
        {"two rings round the tube, one a hair short of a turn", {tube_ring(0.5, false), short_of_a_turn(tube_ring(2.0, true))}},
    };
    const double area = 4.0 * kPi * kPi * 3.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImprintFixture f = testing::torus_fixture();
        f.model.begin_transaction();
        auto placed = place_ring_and_cap_imprints(f.model, f.face, c.rings);
        ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
        ASSERT_EQ(placed->size(), c.rings.size());
        const auto& loops = *f.model.faces().get(f.face)->boundary.loops();
        ASSERT_EQ(loops.size(), 2u);
        EXPECT_EQ(loops[0].role, LoopDefinition::Role::Wrapping);
        EXPECT_EQ(loops[1].role, LoopDefinition::Role::Wrapping);
        // Each band covers its share of the torus, the two together all of it.
        testing::expect_sound_imprint(f.model, f.face, c.rings, *placed, c.rings.size(), area);
    }
}

TEST(ImprintFace, CapsKeepTheSideTheRingLeaves) {
    for (bool against_u : {false, true}) {
        SCOPED_TRACE(against_u);
        ImprintFixture f = testing::sphere_fixture();
        f.model.begin_transaction();
        const Imprint ring = against_u ? testing::sphere_latitude(0.3).reversed() : testing::sphere_latitude(0.3);
        const std::vector<Imprint> imprints = {ring};
        auto placed = imprint_face(f.model, f.face, imprints);
        ASSERT_TRUE(placed.has_value()) << placed.error().diagnostic_text();
        ASSERT_EQ(placed->size(), 1u);
        const auto& kept = *f.model.faces().get(f.face)->boundary.loops();
        const auto& made = *f.model.faces().get((*placed)[0].new_face)->boundary.loops();
        ASSERT_EQ(kept.size(), 1u);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(kept[0].role, LoopDefinition::Role::Capping);
        EXPECT_EQ(kept[0].side, ParameterSide::High);
        EXPECT_EQ(made[0].side, ParameterSide::Low);
        // The face keeps side A, along the ring, when the ring runs with u.
        const TrimmedCurve2& seed_pcurve = f.model.faces().get(f.face)->pcurves.at(kept[0].seed);
        EXPECT_EQ(seed_pcurve, against_u ? ring.reversed().pcurve : ring.pcurve);
        testing::expect_sound_imprint(f.model, f.face, imprints, *placed, 2, 4 * kPi);
    }
}

TEST(ImprintFace, StepsThatFindNothing) {
    ImprintFixture f = testing::square_fixture();
    const Model snapshot = f.model.snapshot();
    f.model.begin_transaction();
    // Imprints touching no corner: no chord.
    const std::vector<Imprint> inside = {testing::plane_segment({1, 1}, {3, 1})};
    const std::vector<ImprintEnds> ends(1);
    auto chords = place_chord_imprint(f.model, {f.face}, inside, ends);
    ASSERT_TRUE(chords.has_value());
    EXPECT_TRUE(chords->empty());
    // No segments: no cycle.
    auto walked = imprint_walk(f.model, f.face, ImprintGraph{}, inside);
    ASSERT_TRUE(walked.has_value());
    EXPECT_TRUE(walked->empty());
    testing::expect_rolled_back(f.model, snapshot);
    const FaceKey dead(f.face.index() + 4, 1);
    EXPECT_EQ(place_chord_imprint(f.model, {dead}, inside, ends).error(),
              ImprintError(ImprintError::MissingFace{dead}));
}

// With whole loops kept, closed loops imprinted call after call into a face
// that gains a hole at each: the holes listed by earlier calls serve the
// later ones, which read only the new hole, until a loop round two of them
// takes them from the face (the list is made again), and a small loop inside
// a hole's box, off the hole, reads every loop again. Each call's sections
// and the whole model state are those the same calls leave without layouts,
// at every size; the Debug self-checks compare the listed holes, their grown
// boxes and the vertices read off the labelling with fresh reads.
TEST(ImprintFace, HolesListedBetweenCallsServeAsFreshReadsDo) {
    struct Loop {
        const char* name;
        Point2 center;
        double radius;
    };
    const Loop loops[] = {
        {"first hole", {2, 2}, 0.3},
        {"second hole", {4, 2}, 0.3},
        {"third hole", {7, 2}, 0.3},
        {"fourth hole", {2, 5}, 0.3},
        {"fifth hole", {8, 8}, 0.3},
        {"a loop round the first two holes", {3, 2}, 1.6},
        {"a hole after the list was made again", {7, 5}, 0.3},
        {"another one", {5, 8}, 0.3},
        {"a loop in the corner of the fifth hole's box", {8.27, 8.27}, 0.02},
        {"a hole after every loop was read", {5, 5.5}, 0.3},
    };
    for (double scale : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(scale);
        ImprintFixture kept = testing::square_fixture(10 * scale);
        ImprintFixture fresh = testing::square_fixture(10 * scale);
        kept.model.begin_transaction();
        fresh.model.begin_transaction();
        ChordLayouts layouts;
        layouts.keep_whole_loops();
        for (const Loop& loop : loops) {
            SCOPED_TRACE(loop.name);
            const std::vector<Imprint> imprints = {
                testing::plane_circle({loop.center.x * scale, loop.center.y * scale}, loop.radius * scale)};
            expect_imprint_as_without_layouts(kept, fresh, imprints, layouts);
            testing::expect_same_state(kept.model, fresh.model);
        }
        // Two holes went with the loop round them; every other loop is a hole.
        EXPECT_EQ(kept.model.faces().get(kept.face)->boundary.loops()->size(), 1u + std::size(loops) - 2);
        ASSERT_TRUE(kept.model.commit().has_value());
        testing::check_shape(kept.model);
    }
}

}  // namespace
}  // namespace tolm
