#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "builders/blend/planar_fixtures.h"
#include "shape_check.h"
#include "special_values.h"
#include "tolm/builders/blend/driver.h"
#include "tolm/builders/blend/sections.h"
#include "tolm/measure/properties.h"
#include "tolm/modeling/blend.h"

namespace tolm {
namespace driver_tests {

using testing::edge_between;
using testing::entry_of;
using testing::refusal_text;
using testing::vertex_near;

// The blend in a transaction of its own, committed; the map is validated and
// the shape checked after every blend that succeeds. A refusal leaves the
// model as it was.
BlendResult<CommittedBlend> blended(Model& model, std::vector<BlendTargetEntry> entries, std::uint64_t kind,
                                    double amount) {
    const Model before = model.snapshot();
    auto result = kind == kChamferKind ? chamfer_in_transaction(model, std::move(entries), amount)
                                       : fillet_in_transaction(model, std::move(entries), amount);
    if (result) {
        EXPECT_TRUE(model.topology().validate().has_value());
        testing::check_shape(model);
        EXPECT_EQ(model.revision(), before.revision() + 1);
    } else {
        testing::expect_same_state(model, before);
    }
    return result;
}

double solid_volume(const Model& model, SolidKey solid) {
    auto measured = solid_properties(model, solid);
    EXPECT_TRUE(measured.has_value());
    return measured ? measured->amount : 0.0;
}

// The amount is tested before anything else, the selection next.
TEST(BlendDriver, AmountAndEmptySelection) {
    struct Case {
        std::uint64_t kind;
        double amount;
        std::vector<BlendTargetEntry> entries;
        const char* expected;
    };
    const auto block = testing::blend_block(2, 3, 4);
    const std::vector<BlendTargetEntry> dead = {entry_of(EdgeKey(99, 1))};
    const double tiny = std::numeric_limits<double>::denorm_min();
    const Case cases[] = {
        {kFilletKind, 0.0, dead, "fillet radius must be positive and finite, got 0"},
        {kFilletKind, -0.0, dead, "fillet radius must be positive and finite, got -0"},
        {kFilletKind, -1.0, dead, "fillet radius must be positive and finite, got -1"},
        {kChamferKind, std::numeric_limits<double>::infinity(), dead,
         "chamfer distance must be positive and finite, got inf"},
        {kChamferKind, std::nan(""), dead, "chamfer distance must be positive and finite, got NaN"},
        {kFilletKind, tiny, dead, "edge EdgeKey(99v1) does not exist"},
        {kFilletKind, 1.0, {}, "the blend target selects nothing to blend"},
        {kChamferKind, tiny, {}, "the blend target selects nothing to blend"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Model model = block.model.snapshot();
        EXPECT_EQ(refusal_text(blended(model, c.entries, c.kind, c.amount)), c.expected);
    }
    // A profile whose only corner is smooth selects nothing.
    Model tangent = testing::model_in_transaction();
    const EdgeKey edges[] = {testing::free_line(tangent, {0, 0, 0}, {1, 0, 0}),
                             testing::arc_edge(tangent, {1, 1, 0}, 1, {1, 0, 0}, {2, 1, 0})};
    auto profile = profile_from_edges(tangent, edges);
    ASSERT_TRUE(profile.has_value());
    testing::must_commit(tangent);
    EXPECT_EQ(refusal_text(blended(tangent, {entry_of(*profile)}, kFilletKind, 0.1)),
              "the blend target selects nothing to blend");
}

// Refusals of the overlap tests, before anything is changed.
TEST(BlendDriver, BlendsThatMeetAlongAnEdge) {
    struct Case {
        const char* name;
        std::function<std::string()> run;
        const char* expected_start;
    };
    const Case cases[] = {
        {"two corners of a short side filleted",
         [] {
             auto face = testing::polygon_face({{0, 0, 0}, {4, 0, 0}, {4, 0.5, 0}, {0, 0.5, 0}});
             return refusal_text(blended(face.model, {entry_of(face.face)}, kFilletKind, 0.3));
         },
         "the blend does not fit along edge EdgeKey("},
        {"two corners of a short side chamfered to meet exactly",
         [] {
             auto face = testing::polygon_face({{0, 0, 0}, {4, 0, 0}, {4, 0.5, 0}, {0, 0.5, 0}});
             return refusal_text(blended(face.model, {entry_of(face.face)}, kChamferKind, 0.25));
         },
         "the blend does not fit along edge EdgeKey("},
        {"two rounds running out on one short edge",
         [] {
             auto block = testing::blend_block(10, 8, 1.5);
             const Model& m = block.model;
             std::vector<BlendTargetEntry> entries = {entry_of(edge_between(m, {0, 0, 0}, {10, 0, 0})),
                                                      entry_of(edge_between(m, {0, 0, 1.5}, {10, 0, 1.5}))};
             return refusal_text(blended(block.model, entries, kFilletKind, 1.0));
         },
         "the blend does not fit along edge EdgeKey("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.run();
        EXPECT_TRUE(text.starts_with(c.expected_start)) << text;
        EXPECT_TRUE(text.ends_with("): the blends at its two ends overlap")) << text;
    }
}

// The planar path: a square face's corners, and an L of two lines.
TEST(BlendDriver, CornersOfFacesAndWires) {
    struct Case {
        const char* name;
        std::uint64_t kind;
        bool one_corner;
        std::size_t edges;
        double area;
    };
    const Case cases[] = {
        {"four corners filleted", kFilletKind, false, 8, 0.84 + 0.04 * kPi},
        {"four corners chamfered", kChamferKind, false, 8, 0.92},
        {"one corner filleted", kFilletKind, true, 5, 0.96 + 0.01 * kPi},
    };
    // At 1e-3 the chords of each fillet arc are shorter than √1e-9: the face
    // check has to measure them against the face, not in absolute units.
    for (const double scale : {1e-3, 1.0, 1e4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
            auto face = testing::unit_square_face(scale);
            const auto entry =
                c.one_corner ? entry_of(vertex_near(face.model, {scale, scale, 0})) : entry_of(face.face);
            auto result = blended(face.model, {entry}, c.kind, 0.2 * scale);
            ASSERT_TRUE(result.has_value()) << refusal_text(result);
            EXPECT_TRUE(result->blend.new_faces.empty());
            EXPECT_TRUE(result->blend.blended_edges.empty());
            EXPECT_EQ((Face{&face.model, face.face, false}.edges().size()), c.edges);
            auto measured = face_properties(face.model, face.face);
            ASSERT_TRUE(measured.has_value());
            EXPECT_NEAR(measured->amount, c.area * scale * scale, 1e-9 * scale * scale);
        }
    }
    // Trims that leave more than 1e-9 of a side between them pass.
    auto narrow = testing::polygon_face({{0, 0, 0}, {4, 0, 0}, {4, 0.5, 0}, {0, 0.5, 0}});
    EXPECT_EQ(refusal_text(blended(narrow.model, {entry_of(narrow.face)}, kChamferKind, 0.2499)), "accepted");
    for (const std::uint64_t kind : {kFilletKind, kChamferKind}) {
        auto wire = testing::polyline_wire({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
        auto result = blended(wire.model, {entry_of(wire.profile)}, kind, 0.2);
        ASSERT_TRUE(result.has_value()) << refusal_text(result);
        auto measured = profile_properties(wire.model, wire.profile);
        ASSERT_TRUE(measured.has_value());
        EXPECT_NEAR(measured->amount, kind == kFilletKind ? 1.6 + 0.1 * kPi : 1.6 + 0.2 * std::numbers::sqrt2, 1e-12);
    }
}

// Solid edges: the faces made and the volumes, each edge blended once
// however it was named, the blended edges in ascending key order.
TEST(BlendDriver, SolidEdgesAndCorners) {
    auto block = testing::blend_block(10, 8, 6);
    const Model& m = block.model;
    const EdgeKey a = edge_between(m, {0, 0, 6}, {10, 0, 6});
    const EdgeKey b = edge_between(m, {0, 0, 6}, {0, 8, 6});
    struct Case {
        const char* name;
        std::vector<BlendTargetEntry> entries;
        std::uint64_t kind;
        std::size_t new_faces;
        double volume;
    };
    const Case cases[] = {
        {"one edge named twice", {entry_of(a), entry_of(a)}, kFilletKind, 1, 470 + 2.5 * kPi},
        {"one edge chamfered", {entry_of(a)}, kChamferKind, 1, 475},
        {"two edges at a corner", {entry_of(b), entry_of(a)}, kFilletKind, 2, 463 + 2.0 / 3 + 4 * kPi},
        {"a corner cut alone", {entry_of(vertex_near(m, {0, 0, 0}))}, kChamferKind, 1, 480 - 1.0 / 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = m.snapshot();
        auto result = blended(model, c.entries, c.kind, 1.0);
        ASSERT_TRUE(result.has_value()) << refusal_text(result);
        EXPECT_EQ(result->blend.new_faces.size(), c.new_faces);
        EXPECT_TRUE(std::is_sorted(result->blend.blended_edges.begin(), result->blend.blended_edges.end(), KeyOrder{}));
        EXPECT_NEAR(solid_volume(model, block.solid), c.volume, 1e-9 * c.volume);
    }
}

// A fillet running out onto a wall nearly square to its axis, and the rim of
// a cylinder, at every size: each result passes the shape check in
// `blended`. A wall leaning by 1e-5 rad is cut by a circle in the wall
// itself; drawn square to the axis it would miss the wall's edges by r·1e-5.
TEST(BlendDriver, RunOutsAndRimsAtEverySize) {
    const double pi = std::numbers::pi;
    for (const double scale : {1e-3, 1.0, 1e4}) {
        const double cube = scale * scale * scale;
        for (const double tilt : {1e-5, 1e-3}) {
            SCOPED_TRACE("a wall leaning by " + std::to_string(tilt) + " at " + std::to_string(scale));
            Model model = testing::model_in_transaction();
            const double lean = 8 * std::tan(tilt) * scale;
            const std::vector<Point> corners{
                {0, 0, 0}, {0, 8 * scale, 0}, {10 * scale + lean, 8 * scale, 0}, {10 * scale, 0, 0}};
            auto face = face_from_profile(model, add_polygon(model, corners));
            ASSERT_TRUE(face.has_value());
            auto prism = testing::extruded(std::move(model), *face, {0, 0, 6 * scale});
            const double before = solid_volume(prism.model, prism.solid);
            const EdgeKey edge = edge_between(prism.model, {0, 0, 0}, {10 * scale, 0, 0});
            auto result = blended(prism.model, {entry_of(edge)}, kFilletKind, scale);
            ASSERT_TRUE(result.has_value()) << refusal_text(result);
            EXPECT_NEAR(solid_volume(prism.model, prism.solid), before - 10 * (1 - pi / 4) * cube, 1e-6 * before);
        }
        for (const auto& [kind, volume] : {std::pair{kFilletKind, 250 * pi - 2 * pi * (25.0 / 6 - pi)},
                                           std::pair{kChamferKind, 736 * pi / 3}}) {
            SCOPED_TRACE("a rim of kind " + std::to_string(kind) + " at " + std::to_string(scale));
            auto cylinder = testing::blend_cylinder(5 * scale, 10 * scale);
            EdgeKey rim = EdgeKey::null();
            for (EdgeKey key : testing::edges_of_kind<Circle>(cylinder.model)) {
                if (cylinder.model.edges().get(key)->curve.get_if<Circle>()->plane.origin.z > 5 * scale) rim = key;
            }
            ASSERT_FALSE(rim.is_null());
            auto result = blended(cylinder.model, {entry_of(rim)}, kind, scale);
            ASSERT_TRUE(result.has_value()) << refusal_text(result);
            EXPECT_NEAR(solid_volume(cylinder.model, cylinder.solid), volume * cube, 1e-9 * volume * cube);
        }
    }
}

// Blends small beside their shape, at every size: each is accepted (and
// shape-checked in `blended`) and removes what it should, or is refused
// with the same text at every size. Absolute tolerances refused the small
// ones at 1e-3 (a rail landing on the edge beside it within √1e-9, a bevel
// ring counted flat, a frame below its length floor) and the square's at 1
// too (the chords of its small arcs touching the sides beside them).
TEST(BlendDriver, SmallBlendsAtEverySize) {
    const double pi = std::numbers::pi;
    struct Made {
        Model model;
        std::vector<BlendTargetEntry> entries;
        FaceKey face = FaceKey::null();  // measured by area, else
        SolidKey solid = SolidKey::null();  // by volume
    };
    struct Case {
        const char* name;
        std::function<Made(double)> make;
        std::uint64_t kind;
        double amount;   // at size 1
        double removed;  // at size 1, of area or volume
        const char* refusal;  // "accepted", or the text with its key as {}
    };
    // The square's corners at 1e-4 of its side; the solids' blends at 1e-3
    // of their size (gaps below √1e-9 of a face, as between the sides a
    // round of 1e-4 leaves on a block's end, count as touching).
    const double r = 1e-3;
    const auto block_edge = [](double s) {
        auto block = testing::blend_block(10 * s, 8 * s, 6 * s);
        const EdgeKey edge = edge_between(block.model, {0, 0, 0}, {10 * s, 0, 0});
        return Made{std::move(block.model), {entry_of(edge)}, FaceKey::null(), block.solid};
    };
    const Case cases[] = {
        {"the corners of a square",
         [](double s) {
             auto face = testing::unit_square_face(s);
             const FaceKey key = face.face;
             return Made{std::move(face.model), {entry_of(key)}, key};
         },
         kFilletKind, 1e-4, 4 * (1 - pi / 4) * 1e-8, "accepted"},
        {"an edge of a block", block_edge, kFilletKind, r, (1 - pi / 4) * r * r * 10, "accepted"},
        {"the rim of a cylinder",
         [](double s) {
             auto cylinder = testing::blend_cylinder(5 * s, 10 * s);
             Made made{std::move(cylinder.model), {}, FaceKey::null(), cylinder.solid};
             for (EdgeKey key : testing::edges_of_kind<Circle>(made.model)) {
                 if (made.model.edges().get(key)->curve.get_if<Circle>()->plane.origin.z > 5 * s) {
                     made.entries = {entry_of(key)};
                 }
             }
             return made;
         },
         kChamferKind, r, pi * (5 - r / 3) * r * r, "accepted"},
        // A tangent chain of lines and arcs, joined smoothly. Pappus: the
        // section removed, carried round the rim at its centroid.
        {"the top rim of a rounded prism",
         [](double s) {
             auto prism = testing::rounded_rectangle_extrusion(s);
             const EdgeKey edge = edge_between(prism.model, {s, 0, 2 * s}, {5 * s, 0, 2 * s});
             return Made{std::move(prism.model), {entry_of(edge)}, FaceKey::null(), prism.solid};
         },
         kFilletKind, r, (1 - pi / 4) * r * r * (12 + 2 * pi - 2 * pi * r * (10 - 3 * pi) / (12 - 3 * pi)),
         "accepted"},
        {"a chamfer all but as wide as the face beside it", block_edge, kChamferKind, 6 * (1 - 1e-7), 0,
         "the blend does not fit at vertex {}: a rail runs off the edge beside it"},
    };
    for (const double scale : {1e-3, 1.0, 1e4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
            Made made = c.make(scale);
            ASSERT_FALSE(made.entries.empty());
            const auto measure = [&] {
                if (!made.face.is_null()) {
                    auto area = face_properties(made.model, made.face);
                    EXPECT_TRUE(area.has_value());
                    return area ? area->amount : 0.0;
                }
                return solid_volume(made.model, made.solid);
            };
            const double power = made.face.is_null() ? 3 : 2;
            const double before = measure();
            auto result = blended(made.model, made.entries, c.kind, c.amount * scale);
            std::string text = refusal_text(result);
            if (const auto at = text.find("VertexKey("); at != std::string::npos) {
                text.replace(at, text.find(')', at) + 1 - at, "{}");
            }
            EXPECT_EQ(text, c.refusal);
            if (!result || text != c.refusal) continue;
            const double removed = c.removed * std::pow(scale, power);
            EXPECT_NEAR(before - measure(), removed, 1e-4 * removed + 1e-13 * before);
        }
    }
}

// Far beyond unit size the solves, the pcurve fits and the face checks still
// hold: their tolerances follow the blend's size, not absolute lengths
// (at 1e6 a corner's fitted pcurves strayed past √1e-9; at 1e9 the section
// solves could not reach 1e-10, and a cylinder's angle counted for nothing
// beside its height).
TEST(BlendDriver, BlendsFarBeyondUnitSize) {
    const double pi = std::numbers::pi;
    for (const double scale : {1e6, 1e9}) {
        const double cube = scale * scale * scale;
        {
            SCOPED_TRACE("three fillets at a block's corner at " + std::to_string(scale));
            auto block = testing::blend_block(10 * scale, 8 * scale, 6 * scale);
            const Model& m = block.model;
            const std::vector<BlendTargetEntry> entries{
                entry_of(edge_between(m, {0, 0, 0}, {10 * scale, 0, 0}, 1e-9 * scale)),
                entry_of(edge_between(m, {0, 0, 0}, {0, 8 * scale, 0}, 1e-9 * scale)),
                entry_of(edge_between(m, {0, 0, 0}, {0, 0, 6 * scale}, 1e-9 * scale))};
            auto result = blended(block.model, entries, kFilletKind, scale);
            ASSERT_TRUE(result.has_value()) << refusal_text(result);
            const double expected = (458 + 65 * pi / 12) * cube;
            EXPECT_NEAR(solid_volume(block.model, block.solid), expected, 1e-9 * expected);
        }
        {
            SCOPED_TRACE("the rim of a cylinder at " + std::to_string(scale));
            auto cylinder = testing::blend_cylinder(5 * scale, 10 * scale);
            EdgeKey rim = EdgeKey::null();
            for (EdgeKey key : testing::edges_of_kind<Circle>(cylinder.model)) {
                if (cylinder.model.edges().get(key)->curve.get_if<Circle>()->plane.origin.z > 5 * scale) rim = key;
            }
            auto result = blended(cylinder.model, {entry_of(rim)}, kFilletKind, scale);
            ASSERT_TRUE(result.has_value()) << refusal_text(result);
            const double expected = (250 * pi - 2 * pi * (25.0 / 6 - pi)) * cube;
            EXPECT_NEAR(solid_volume(cylinder.model, cylinder.solid), expected, 1e-9 * expected);
        }
        {
            SCOPED_TRACE("the top rim of a rounded prism at " + std::to_string(scale));
            auto prism = testing::rounded_rectangle_extrusion(scale);
            const double before = solid_volume(prism.model, prism.solid);
            const EdgeKey edge = edge_between(prism.model, {scale, 0, 2 * scale}, {5 * scale, 0, 2 * scale},
                                              1e-9 * scale);
            const double r = 0.3;
            auto result = blended(prism.model, {entry_of(edge)}, kFilletKind, r * scale);
            ASSERT_TRUE(result.has_value()) << refusal_text(result);
            // Pappus: the section removed, carried round the rim at its centroid.
            const double removed =
                (1 - pi / 4) * r * r * (12 + 2 * pi - 2 * pi * r * (10 - 3 * pi) / (12 - 3 * pi)) * cube;
            EXPECT_NEAR(before - solid_volume(prism.model, prism.solid), removed, 1e-6 * removed);
        }
    }
}

// Wire corners and a solid edge in one call: one plan, one surgery.
TEST(BlendDriver, MixedSelection) {
    auto block = testing::blend_block(10, 8, 6);
    Model model = block.model.snapshot();
    model.begin_transaction();
    auto wire = polyline_profile(model, std::vector<Point>{{20, 0, 0}, {21, 0, 0}, {21, 1, 0}});
    ASSERT_TRUE(wire.has_value());
    testing::must_commit(model);
    const EdgeKey edge = edge_between(model, {0, 0, 6}, {10, 0, 6});
    auto result = blended(model, {entry_of(*wire), entry_of(edge)}, kChamferKind, 0.2);
    ASSERT_TRUE(result.has_value()) << refusal_text(result);
    EXPECT_EQ(result->blend.blended_edges, std::vector<EdgeKey>{edge});
    auto length = profile_properties(model, *wire);
    ASSERT_TRUE(length.has_value());
    EXPECT_NEAR(length->amount, 1.6 + 0.2 * std::numbers::sqrt2, 1e-12);
    EXPECT_NEAR(solid_volume(model, block.solid), 480 - 0.02 * 10, 1e-9);
}

}  // namespace driver_tests
}  // namespace tolm

namespace tolm {
namespace driver_tests {

TEST(BlendDriver, SolidChecks) {
    auto block = testing::blend_block(2, 3, 4);
    EXPECT_TRUE(validate_blended_solids(block.model, {}).has_value());
    const SolidKey solids[] = {block.solid};
    EXPECT_TRUE(validate_blended_solids(block.model, solids).has_value());
    // One face turned over: the shell no longer closes with one sense.
    block.model.begin_transaction();
    block.model.reverse_face((*block.model.faces().begin()).first);
    auto refused = validate_blended_solids(block.model, solids);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "the blended solid " + block.solid.describe() + " is not a valid closed shell");
    EXPECT_TRUE(refused.error().is<BlendError::BlendedSolidInvalid>());
}

// The faces along the rails, then around the treated vertices that are still
// live, each once, with the realised area of its domain.
TEST(BlendDriver, FacesTouchedBeforeTheSurgery) {
    auto block = testing::blend_block(2, 3, 4);
    const Model& m = block.model;
    BlendPlan plan;
    plan.treated_vertices = {vertex_near(m, {0, 0, 0}), VertexKey(400, 1), vertex_near(m, {2, 0, 0})};
    const FaceAreas areas = collect_blend_faces(m, plan);
    // Three faces at each corner, two of them shared.
    EXPECT_EQ(areas.size(), 4u);
    for (const auto& [face, area] : areas) {
        EXPECT_EQ(area, *(Face{&m, face, false}.realized_domain_area()));
        EXPECT_NE(area, 0.0);
    }
    EXPECT_TRUE(collect_blend_faces(m, BlendPlan{}).empty());
}

}  // namespace driver_tests
}  // namespace tolm
