// Lines against a torus in closed form at sizes 1e-3 to 1e4 on a slanted
// frame: square to the axis (in the plane tangent to the tube they meet it on
// the circle of the major radius), along the axis, and in general position,
// which is left to the subdivision.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/dim3/intersections/scaled_options.h"
#include "tolm/geometry/dim3/intersections/analytic/line_torus.h"

namespace tolm {
namespace {

using testing::distance_to_surface;
using testing::kScales;
using testing::options_at_scale;

const Vector kLineTorusAxis = Vector{-1.0, 2.0, 2.0} / 3.0;
const Vector kLineTorusX = Vector{2.0, 1.0, 0.0} / std::sqrt(5.0);

Torus line_torus_at(double scale) {
    return Torus{Frame::from_xz(Point{-0.3 * scale, 0.8 * scale, 1.9 * scale}, kLineTorusX, kLineTorusAxis), 2.0 * scale,
                 0.5 * scale};
}

TEST(LineTorusParameters, SquareToTheAxisAndAlongIt) {
    struct Case {
        const char* name;
        bool along;        // along the axis, else square to it along the frame's y
        double height;     // along the axis (square) or across (along), in minor radii
        double offset;     // from the axis, in major radii (square: along the frame's x)
        double off;        // in distance tolerances, added to the height
        std::size_t hits;
    };
    const Case cases[] = {
        {"in the tangent plane, through the axis", false, 1.0, 0.0, 0.5, 2},
        {"in the tangent plane, off the axis", false, -1.0, 0.6, -0.5, 2},
        {"just above the tube", false, 1.0, 0.0, 3.0, 0},
        {"through the middle", false, 0.0, 0.0, 0.0, 4},
        {"half way up, tangent to the outer circle", false, 0.6, 1.2, 0.0, 1},
        {"half way up, past the tube", false, 0.6, 1.3, 0.0, 0},
        {"along the axis through the tube", true, 0.0, 1.0, 0.0, 2},
        {"along the axis touching the outside", true, 1.0, 1.0, 0.5, 1},
        {"along the axis beside the tube", true, 1.0, 1.0, 3.0, 0},
    };
    for (const double scale : kScales) {
        const IntersectionOptions o = options_at_scale(scale);
        const double tol = o.distance_tolerance;
        const Torus torus = line_torus_at(scale);
        const Frame& f = torus.frame;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            const double small = torus.minor_radius, big = torus.major_radius;
            Line line;
            if (c.along) {
                const double rho = big + c.height * small + c.off * tol;
                line = Line{Axis{f.origin + f.x_dir * rho - f.z_dir * (3.0 * scale), f.z_dir}, 1.0};
            } else {
                const double h = c.height * small + c.off * tol;
                // The section circles at height h, for the offset "tangent to the outer circle".
                const double outer = big + std::sqrt(std::fmax(0.0, small * small - h * h));
                const double x = c.offset == 1.2 ? outer : c.offset * big;
                line = Line{Axis{f.origin + f.z_dir * h + f.x_dir * x - f.y_dir * (4.0 * scale), f.y_dir}, 1.0};
            }
            const auto found = line_torus_parameters(line, torus, tol, o.angle_tolerance);
            ASSERT_TRUE(found.has_value());
            ASSERT_EQ(found->size(), c.hits);
            for (std::size_t k = 0; k < found->size(); ++k) {
                if (k > 0) {
                    EXPECT_LT((*found)[k - 1], (*found)[k]);
                }
                EXPECT_LE(distance_to_surface(Surface(torus), line.point_at((*found)[k])), tol);
            }
            if (!c.along && std::fabs(std::fabs(c.height) - 1.0) < 1e-12 && c.hits == 2) {
                // On the circle of contact: the major radius from the axis.
                for (double t : *found) {
                    const Vector w = line.point_at(t) - f.origin;
                    EXPECT_NEAR((w - f.z_dir * w.dot(f.z_dir)).length(), big, 1e-12 * scale);
                }
            }
        }
    }
}

TEST(LineTorusParameters, LinesInGeneralPositionAreLeftToTheSubdivision) {
    const Torus torus = line_torus_at(1.0);
    const Vector slanted = (torus.frame.y_dir + torus.frame.z_dir * 0.3) / std::sqrt(1.09);
    EXPECT_FALSE(line_torus_parameters(Line{Axis{torus.frame.origin, slanted}, 1.0}, torus, 1e-9, 1e-12).has_value());
    // A tube that meets the axis is no ring of circles.
    const Torus spindle{Frame::world(), 1.0, 1.2};
    EXPECT_FALSE(line_torus_parameters(Line{Axis{Point{}, Vector{1, 0, 0}}, 1.0}, spindle, 1e-9, 1e-12).has_value());
}

}  // namespace
}  // namespace tolm
