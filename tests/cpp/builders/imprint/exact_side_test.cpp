#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "builders/fixtures.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/builders/imprint/exact_side.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

// Points just inside a disc's rim lie between the circle and its polyline,
// which stands up to the polygon's chord tolerance inside the circle: the
// even-odd rule on the polyline calls them outside, the exact rays inside.
// Fault guarded: the stretch a plane cuts from a cylinder's cap near its rim
// was dropped as lying outside the cap.
TEST(UvPointInsideByRays, PointsBetweenACircleAndItsPolyline) {
    for (const double scale : {1e-3, 1.0, 1e4}) {
        Model model = testing::model_in_transaction();
        const auto face = circle_face(model, Frame::world(), scale);
        ASSERT_TRUE(face.has_value());
        testing::must_commit(model);
        // A coarse chord tolerance, as a face's polygon takes from its size.
        auto polygon = UnwrappedFaceDomain::polygon(Face{&model, *face, false}, 1e-4 * scale);
        ASSERT_TRUE(polygon.has_value());
        // Tolerances well below the points' 1e-7 of the radius off the rim.
        IntersectionOptions2 options;
        options.tolerance = options.parameter_tolerance = options.box_margin = 1e-12 * scale;
        struct Case {
            double radius;  // of the point, by the disc's
            double angle;
            std::optional<bool> inside;
        };
        // Half-way between two polyline points the polyline is farthest in.
        const double between = std::acos(-1.0) / 1024.0;
        const Case table[] = {
            {1.0 - 1e-7, between, true},
            {1.0 - 1e-7, 0.3, true},
            {1.0 + 1e-7, between, false},
            {0.5, 1.0, true},
            {2.0, 1.0, false},
        };
        for (const Case& c : table) {
            const Point2 p{scale * c.radius * std::cos(c.angle), scale * c.radius * std::sin(c.angle)};
            const auto got = uv_point_inside_by_rays(*polygon, p, {-std::sin(c.angle), std::cos(c.angle)}, options);
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, c.inside) << "scale " << scale << " radius " << c.radius << " angle " << c.angle;
        }
        // The polyline's rule misplaces the first point: the case the rays settle.
        const Point2 rim{scale * (1.0 - 1e-7) * std::cos(between), scale * (1.0 - 1e-7) * std::sin(between)};
        EXPECT_FALSE(uv_point_is_inside(*polygon, rim)) << "scale " << scale;
    }
}

}  // namespace
}  // namespace tolm
