// The checks of blended faces on faces whose (u, v) boundary is edited by
// hand: a square on a plane and the side of a cylinder, whose two loops wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "builders/blend/blend_fixtures.h"
#include "special_values.h"
#include "tolm/builders/blend/checks.h"
#include "tolm/model/realization.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace face_checks_test {

struct Edited {
    Model model;
    FaceKey face = FaceKey::null();
};

Edited square(double side) {
    Edited e{testing::model_in_transaction()};
    const std::vector<Point> corners{{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}};
    auto face = face_from_profile(e.model, add_polygon(e.model, corners));
    if (!face) throw std::runtime_error(face.error().diagnostic_text());
    e.face = *face;
    testing::must_commit(e.model);
    return e;
}

Edited unit_square() { return square(1); }

Edited cylinder_side(double size = 1) {
    auto cylinder = testing::blend_cylinder(5 * size, 10 * size);
    Edited e{std::move(cylinder.model)};
    for (const auto& [key, face] : e.model.faces()) {
        if (face.surface.is<Cylinder>()) e.face = key;
    }
    return e;
}

// The dart whose pcurve starts at `from` (within 1e-9 of it, or of 1).
Dart pcurve_from(const Model& model, FaceKey face, Point2 from) {
    const double tolerance = 1e-9 * std::max(1.0, std::max(std::abs(from.x), std::abs(from.y)));
    for (const auto& [dart, pcurve] : model.faces().get(face)->pcurves) {
        if (pcurve.point_at_fraction(0).distance_to(from) < tolerance) return dart;
    }
    throw std::runtime_error("no pcurve starts there");
}

// The pcurve that starts at `from` made to start at `to`: with straight
// pcurves, a loop's polyline is the start points of its pcurves.
void move_start(Edited& e, Dart dart, Point2 to) {
    const Point2 end = e.model.faces().get(e.face)->pcurves.at(dart).point_at_fraction(1);
    const Vector2 d = end - to;
    const double l = d.length();
    e.model.set_face_pcurve(e.face, dart, TrimmedCurve2{Line2{to, l > 0 ? d / l : Vector2{1, 0}, l}, {0, 1}});
}

void move_start(Edited& e, Point2 from, Point2 to) { move_start(e, pcurve_from(e.model, e.face, from), to); }

void swap_starts(Edited& e, Point2 p, Point2 q) {
    const Dart a = pcurve_from(e.model, e.face, p), b = pcurve_from(e.model, e.face, q);
    move_start(e, a, q);
    move_start(e, b, p);
}

enum class Before { Same, Opposite, None };

struct FaceCase {
    const char* name;
    std::function<Edited(double)> make;  // at a size
    std::function<void(Edited&, double)> edit;
    Before before;
    bool as_new;
    bool fails;
};

// Each case at sizes 1e-3, 1 and 1e4 (the square's side, the cylinder's
// radius and height): the tolerances are fractions of the face's size, so
// the answers do not change with it.
TEST(BlendFaceChecks, InvertedCollapsedAndCrossingBoundaries) {
    const double turn = 2 * kPi;
    const auto sized_square = [](double s) { return square(s); };
    const auto sized_cylinder = [](double s) { return cylinder_side(s); };
    const std::vector<FaceCase> cases{
        {"an untouched square", sized_square, [](Edited&, double) {}, Before::Same, false, false},
        {"a square whose area changed sign", sized_square, [](Edited&, double) {}, Before::Opposite, false, true},
        // Its opposite sides are parallel and 1e-3 apart: not one line.
        {"a square of side 1e-3", [](double s) { return square(1e-3 * s); }, [](Edited&, double) {}, Before::Same,
         false, false},
        {"a face without an area before", sized_square, [](Edited&, double) {}, Before::None, false, false},
        // Two corners swapped: a bow tie.
        {"a square turned into a bow tie", sized_square,
         [](Edited& e, double s) { swap_starts(e, {s, s}, {0, s}); }, Before::Same, false, true},
        {"a new face turned into a bow tie", sized_square,
         [](Edited& e, double s) { swap_starts(e, {s, s}, {0, s}); }, Before::None, true, true},
        // A corner moved onto the side across the square: two sides that do
        // not follow each other touch.
        {"a corner moved onto another side", sized_square,
         [](Edited& e, double s) { move_start(e, {s, s}, {0.5 * s, 0}); }, Before::None, false, true},
        // Short of it by 1e-3 of the side: apart.
        {"a corner moved next to another side", sized_square,
         [](Edited& e, double s) { move_start(e, {s, s}, {0.5 * s, 1e-3 * s}); }, Before::None, false, false},
        {"a collapsed square", sized_square,
         [](Edited& e, double s) {
             move_start(e, {s, s}, {s, 1e-12 * s});
             move_start(e, {0, s}, {0, 1e-12 * s});
         },
         Before::Same, false, true},
        // Each loop is an open polyline: joined back to its start, the top
        // loop would run over itself.
        {"the two wrapping loops of a cylinder", sized_cylinder, [](Edited&, double) {}, Before::Same, false, false},
        {"a wrapping loop run across the other", sized_cylinder,
         [&](Edited& e, double s) { move_start(e, {turn, 10 * s}, {turn / 2, -s}); }, Before::None, false, true},
        // 1e-3 of the height apart: apart at every size. (Measured in raw
        // (u, v), an angle beside a height, a turn would shrink to nothing
        // beside the height at 1e4.)
        {"a wrapping loop moved close to the other", sized_cylinder,
         [&](Edited& e, double s) { move_start(e, {turn, 10 * s}, {turn / 2, 1e-2 * s}); }, Before::None, false,
         false},
    };
    for (const double size : {1e-3, 1.0, 1e4}) {
        for (const FaceCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size));
            Edited e = c.make(size);
            const std::optional<double> area = Face{&e.model, e.face, false}.realized_domain_area();
            ASSERT_TRUE(area.has_value());
            FaceAreas before;
            if (c.before != Before::None) before[e.face] = c.before == Before::Same ? *area : -*area;
            e.model.begin_transaction();
            c.edit(e, size);
            SurgeryOutcome outcome;
            (c.as_new ? outcome.new_faces : outcome.changed_faces).push_back(e.face);
            auto checked = check_blended_faces(e.model, outcome, before);
            EXPECT_EQ(checked.has_value(), !c.fails);
            if (!checked) {
                EXPECT_EQ(checked.error().message(),
                          "the blend leaves face " + e.face.describe() + " with crossing or inverted boundaries");
            }
        }
    }
}

// A pcurve written through the model drops only its own face's
// realisation: the dart index and the other faces' realisations stay.
TEST(BlendFaceChecks, WritingAPcurveDropsOnlyThatFacesRealisation) {
    auto block = testing::blend_block(1, 1, 1);
    Model& model = block.model;
    FaceKey first = FaceKey::null();
    for (const auto& [key, face] : model.faces()) {
        ASSERT_TRUE((Face{&model, key, false}.realized_domain_area().has_value()));
        if (first.is_null()) first = key;
    }
    (void)model.dart_index();
    const std::size_t realised = model.realizations().size();
    ASSERT_EQ(realised, 6u);
    model.begin_transaction();
    (void)model.dart_index();
    for (const auto& entry : model.faces()) (void)Face{&model, entry.first, false}.realized_domain_area();
    const auto& [dart, pcurve] = *model.faces().get(first)->pcurves.begin();
    const Dart d = dart;
    const TrimmedCurve2 reversed_twice = pcurve.reversed().reversed();
    model.set_face_pcurve(first, d, reversed_twice);
    EXPECT_TRUE(model.dart_index_is_built());
    ASSERT_NE(model.realization_cache(), nullptr);
    EXPECT_EQ(model.realization_cache()->size(), 5u);
    EXPECT_EQ(model.faces().get(first)->pcurves.at(d), reversed_twice);
}

}  // namespace face_checks_test
}  // namespace tolm
