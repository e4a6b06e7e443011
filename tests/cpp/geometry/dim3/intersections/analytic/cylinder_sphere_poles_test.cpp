#include "tolm/geometry/dim3/intersections/analytic/cylinder_sphere_poles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tolm/geometry/dim3/frame.h"

namespace tolm {
namespace {

// A sphere of radius 2 off the origin on a slanted axis, and cylinders along
// its axis placed by an offset in its frame.
const Frame kPoleSphereFrame = Frame::from_xz({1.0, -2.0, 0.5}, Vector{0.0, 0.6, 0.8}, Vector{1.0, 0.0, 0.0});
const Sphere kPoleSphere{kPoleSphereFrame, 2.0};

Cylinder pole_pin(double x, double y, double r) {
    const Point o = kPoleSphereFrame.origin + kPoleSphereFrame.x_dir * x + kPoleSphereFrame.y_dir * y;
    return Cylinder{Frame::from_xz(o, kPoleSphereFrame.x_dir, kPoleSphereFrame.z_dir), r};
}

// A cylinder of radius r on a tilted axis whose wall runs through the north pole.
Cylinder tilted_pole_pin(double tilt, double r) {
    const Vector a = (kPoleSphereFrame.z_dir + kPoleSphereFrame.x_dir * tilt) /
                     (kPoleSphereFrame.z_dir + kPoleSphereFrame.x_dir * tilt).length();
    const Vector side = a.cross(kPoleSphereFrame.y_dir) / a.cross(kPoleSphereFrame.y_dir).length();
    const Point north = kPoleSphereFrame.origin + kPoleSphereFrame.z_dir * 2.0;
    return Cylinder{Frame::from_xz(north + side * r, side, a), r};
}

double off_pin_wall(const Cylinder& c, const Point& p) {
    const Vector w = p - c.frame.origin;
    return std::fabs((w - c.frame.z_dir * w.dot(c.frame.z_dir)).length() - c.radius);
}

// A loop through a pole comes opened there: its pieces end on the pole
// itself, where the sphere's u is undefined, and every point lies on both
// surfaces. Fitted as one closed sphere pcurve across the pole, the loop lay
// off the sphere and the pair was refused.
TEST(CylinderSpherePoleLoops, LoopsThroughAPoleAreOpenedAtIt) {
    struct Case {
        const char* name;
        Cylinder cylinder;
        int poles;  // the loops that run through a pole
    };
    const Case cases[] = {
        {"wall through both poles", pole_pin(0.6, 0.0, 0.6), 2},
        {"a wide pin through both poles", pole_pin(0.0, -0.9, 0.9), 2},
        {"tilted, through one pole", tilted_pole_pin(0.1, 0.5), 1},
    };
    for (const Case& c : cases) {
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (swapped ? ", sphere first" : ", cylinder first"));
            const auto loops = cylinder_sphere_pole_loops(c.cylinder, kPoleSphere, swapped, 65, 1e-9);
            ASSERT_TRUE(loops.has_value());
            int open = 0;
            for (const CylinderSphereLoop& loop : *loops) {
                ASSERT_GE(loop.points.size(), 2u);
                for (const TracePoint& p : loop.points) {
                    EXPECT_LE(off_pin_wall(c.cylinder, p.point), 1e-9);
                    EXPECT_LE(std::fabs(p.point.distance_to(kPoleSphere.frame.origin) - 2.0), 1e-9);
                }
                if (loop.closed) {
                    EXPECT_EQ(loop.points.front().point, loop.points.back().point);
                    continue;
                }
                ++open;
                // One end of each piece is a pole, exactly.
                const auto at_pole = [&](const Point& p) {
                    return p == kPoleSphere.frame.origin + kPoleSphere.frame.z_dir * 2.0 ||
                           p == kPoleSphere.frame.origin + kPoleSphere.frame.z_dir * -2.0;
                };
                EXPECT_NE(at_pole(loop.points.front().point), at_pole(loop.points.back().point));
            }
            // Each loop through a pole comes in two pieces.
            EXPECT_EQ(open, 2 * c.poles);
        }
    }
}

TEST(CylinderSpherePoleLoops, NothingWhereNoLoopMeetsAPole) {
    struct Case {
        const char* name;
        Cylinder cylinder;
    };
    const Case cases[] = {
        {"the wall beside the poles", pole_pin(0.6, 0.1, 0.6)},
        {"the pin reaching past the equator", pole_pin(1.2, 0.0, 1.2)},
        {"on the axis", pole_pin(0.0, 0.0, 0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(cylinder_sphere_pole_loops(c.cylinder, kPoleSphere, false, 65, 1e-9).has_value());
    }
}

}  // namespace
}  // namespace tolm
