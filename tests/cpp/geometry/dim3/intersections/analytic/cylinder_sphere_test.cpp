// The closed cases of a cylinder against a sphere: apart, inside without
// touching, touching the side at a point from outside or inside, a circle or
// two about the axis, and the general crossing left to the tracer. Every
// curve lies on both surfaces through its pcurves, in either face order.
#include "tolm/geometry/dim3/intersections/analytic/cylinder_sphere.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tolm {
namespace cylinder_sphere_test {
namespace {

// A cylinder off the origin with a slanted axis; spheres are placed in its
// frame: `across` from the axis along the frame's y, `along` it.
const Cylinder kCylinder{Frame::from_xz({1.0, -0.5, 2.0}, Vector{2.0, 1.0, 2.0} / 3.0, Vector{1.0, 2.0, -2.0} / 3.0),
                         1.5};

// The centre sits `across` along the cylinder's y and `along` its axis. x_dir must be a unit
// vector square to f.y_dir, so that the cross product is a unit axis. It turns only the sphere's
// parametrisation: x_dir = x gives x × y = z, poles on a line parallel to the cylinder's axis,
// while x_dir = z gives z × y = -x, poles across it.
Sphere sphere_at(double across, double along, double radius, const Vector& x_dir) {
    const Frame& f = kCylinder.frame;
    return Sphere{Frame::from_xz(f.origin + f.y_dir * across + f.z_dir * along, x_dir, x_dir.cross(f.y_dir)), radius};
}

// General stands for an empty outer optional, the caller's sign to trace the crossing; the other
// three name the alternative that a closed answer must hold.
enum class Kind { General, None, Point, Curves };

// Each sphere is intersected in both face orders and the answer judged by its kind: a point by its
// distances to the expected contact and the sphere's centre, curves by radius, height and pcurves.
TEST(IntersectCylinderSphere, ClosedCasesAndTheGeneralCrossing) {
    const IntersectionOptions options;
    const double tol = options.distance_tolerance, r = kCylinder.radius;
    const Vector z = kCylinder.frame.z_dir, x = kCylinder.frame.x_dir;
    struct Case {
        const char* name;
        Sphere sphere;
        Kind kind;
        // Counts distinct heights along the axis rather than branches, since one circle may come
        // back in several pieces.
        std::size_t circles;
        double contact_across;  // the contact point's offset along y, for a point
    };
    // With r = 1.5 the numbers decide the kind. Off the axis by 0.2, a radius of 1 reaches 1.2 and
    // stays inside, while 2.5 passes the far side at 1.7 and cuts curves that are no circles. On
    // the axis, radius 2.5 gives heights 0.3 ± sqrt(6.25 - 2.25), that is 2.3 and -1.7. A radius
    // 1e-7 above r still parts the two circles by about 1.1e-3.
    const Case cases[] = {
        {"apart", sphere_at(r + 1.0 + 1e-6, 0.3, 1.0, x), Kind::None, 0, 0},
        {"touching the side from outside", sphere_at(r + 1.0, 0.3, 1.0, x), Kind::Point, 0, r},
        {"touching from outside within the tolerance", sphere_at(r + 1.0 + 0.5 * tol, 0.3, 1.0, z), Kind::Point, 0, r},
        {"touching the side from inside", sphere_at(-(r - 0.5), 0.3, 0.5, x), Kind::Point, 0, -r},
        {"inside without touching", sphere_at(0.2, 0.3, 1.0, x), Kind::None, 0, 0},
        {"smaller on the axis", sphere_at(0.0, 0.3, r - 1e-6, x), Kind::None, 0, 0},
        {"of the cylinder's radius on the axis", sphere_at(0.0, 0.3, r, x), Kind::Curves, 1, 0},
        {"of the cylinder's radius, turned", sphere_at(0.0, -0.7, r, (x + z) / std::sqrt(2.0)), Kind::Curves, 1, 0},
        {"larger on the axis", sphere_at(0.0, 0.3, 2.5, x), Kind::Curves, 2, 0},
        {"a hair larger on the axis", sphere_at(0.0, 0.3, r + 1e-7, x), Kind::Curves, 2, 0},
        {"crossing the side", sphere_at(r, 0.3, 1.0, x), Kind::General, 0, 0},
        {"holding the cylinder off its axis", sphere_at(0.2, 0.3, 2.5, x), Kind::General, 0, 0},
    };
    for (const Case& c : cases) {
        // The arguments keep their order; the flag alone says that the sphere is the first face,
        // which decides the surface that pcurve1 belongs to.
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (swapped ? ", swapped" : ""));
            const auto result = intersect_cylinder_sphere(kCylinder, c.sphere, swapped, options);
            // An empty optional is the whole answer here, so the loop moves on before anything is
            // dereferenced.
            if (c.kind == Kind::General) {
                EXPECT_FALSE(result.has_value());
                continue;
            }
            ASSERT_TRUE(result.has_value());
            // The outer optional says that a closed form applies, the inner result that it
            // succeeded; both must hold before the double dereference below.
            ASSERT_TRUE(result->has_value());
            const SurfaceIntersection& answer = **result;
            switch (c.kind) {
                case Kind::None: EXPECT_TRUE(answer.is<SurfaceIntersection::None>()); break;
                case Kind::Point: {
                    const auto* point = answer.get_if<SurfaceIntersection::Point>();
                    ASSERT_NE(point, nullptr);
                    // The axis point level with the contact. The fixed 0.3 works because the
                    // spheres of the Point cases all sit at along = 0.3; a new one at another
                    // height would need its own foot.
                    const Point foot = kCylinder.frame.origin + z * 0.3;
                    EXPECT_LE(point->point.distance_to(foot + kCylinder.frame.y_dir * c.contact_across), 4 * tol);
                    // The contact must also lie on the sphere. In the case within the tolerance
                    // the surfaces are 0.5 tol apart, so no point is exactly on both, and the
                    // bound of 4 tol leaves room for a choice within the gap.
                    EXPECT_NEAR(point->point.distance_to(c.sphere.frame.origin), c.sphere.radius, 4 * tol);
                    break;
                }
                case Kind::Curves: {
                    const auto* curves = answer.get_if<SurfaceIntersection::Curves>();
                    ASSERT_NE(curves, nullptr);
                    const Surface first = swapped ? Surface{c.sphere} : Surface{kCylinder};
                    const Surface second = swapped ? Surface{kCylinder} : Surface{c.sphere};
                    std::vector<double> heights;
                    for (const AnalyticBranch& b : curves->branches) {
                        const auto* circle = b.curve.curve.get_if<Circle>();
                        ASSERT_NE(circle, nullptr);
                        EXPECT_NEAR(circle->radius, r, tol);
                        // The signed height of the circle's centre along the axis, which tells the
                        // two circles of a larger sphere apart.
                        const double h = (circle->plane.origin - kCylinder.frame.origin).dot(z);
                        // Only the last height is compared, so the pieces of one circle must
                        // follow each other in the list to be counted once.
                        if (heights.empty() || std::abs(heights.back() - h) > tol) heights.push_back(h);
                        // Both ends and 15 fractions between them, with curve and pcurves read at
                        // the same fraction: they have to agree in pace as well as in shape.
                        for (int k = 0; k <= 16; ++k) {
                            const double s = k / 16.0;
                            const Interval i = b.curve.interval;
                            const Point p = b.curve.curve.point_at(i.start + (i.end - i.start) * s);
                            const Point2 uv1 = b.pcurve1.point_at_fraction(s), uv2 = b.pcurve2.point_at_fraction(s);
                            EXPECT_LE(first.point_at(uv1.x, uv1.y).distance_to(p), 1e-7) << s;
                            EXPECT_LE(second.point_at(uv2.x, uv2.y).distance_to(p), 1e-7) << s;
                        }
                    }
                    EXPECT_EQ(heights.size(), c.circles);
                    break;
                }
                // General cases have left through the continue above; the label keeps the switch
                // complete over the enum.
                case Kind::General: break;
            }
        }
    }
}

// The points of a shallow loop lie on both surfaces with their parameters,
// close on the first and turn smoothly; a deep crossing, a sphere apart and
// one on the axis have none.
TEST(CylinderSphereLoop, PointsOfAShallowLoopOnly) {
    const double r = kCylinder.radius;
    const Vector x = kCylinder.frame.x_dir;
    struct Case {
        const char* name;
        Sphere sphere;
        bool loop;
    };
    // A depth of 1e-7 already gives a loop of visible size: level with the centre of the unit
    // sphere, the side cuts a chord of half-height sqrt(2 · 1e-7), about 4.5e-4. The inside case
    // moves the centre to the negative side, where 1.0 + 1e-7 + 0.5 passes r by the same hair.
    const Case cases[] = {
        {"a hair into the side from outside", sphere_at(r + 1.0 - 1e-7, 0.3, 1.0, x), true},
        {"a hair out through the side from inside", sphere_at(-(r - 0.5 + 1e-7), 0.3, 0.5, x), true},
        {"a thousandth into the side", sphere_at(r + 1.0 - 1e-3, 0.3, 1.0, x), true},
        {"deep into the side", sphere_at(r, 0.3, 1.0, x), false},
        {"apart", sphere_at(r + 1.0 + 1e-7, 0.3, 1.0, x), false},
        {"on the axis", sphere_at(0.0, 0.3, 2.0, x), false},
    };
    // The closing point repeats the first, so 65 points make 64 steps.
    constexpr std::size_t kCount = 65;
    for (const Case& c : cases) {
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (swapped ? ", swapped" : ""));
            const auto points = cylinder_sphere_loop(kCylinder, c.sphere, swapped, kCount);
            ASSERT_EQ(points.has_value(), c.loop);
            if (!points) continue;
            ASSERT_EQ(points->size(), kCount);
            // Compared exactly: the loop closes on the same point, not on one close by.
            EXPECT_EQ(points->front().point, points->back().point);
            const Surface first = swapped ? Surface{c.sphere} : Surface{kCylinder};
            const Surface second = swapped ? Surface{kCylinder} : Surface{c.sphere};
            double longest = 0.0, total = 0.0;
            for (std::size_t k = 0; k < points->size(); ++k) {
                const TracePoint& p = (*points)[k];
                // The parameters are stored with each point rather than read from a fitted pcurve,
                // hence a bound far below the 1e-7 of the test above.
                EXPECT_LE(first.point_at(p.u1, p.v1).distance_to(p.point), 1e-12) << k;
                EXPECT_LE(second.point_at(p.u2, p.v2).distance_to(p.point), 1e-12) << k;
                EXPECT_LE(p.residual, 1e-12) << k;
                if (k == 0) continue;
                const double step = p.point.distance_to((*points)[k - 1].point);
                longest = std::max(longest, step);
                total += step;
            }
            // No stretch of the loop is skipped: the longest step is a few
            // times the mean.
            EXPECT_GT(total, 0.0);
            // The mean is taken over 64 steps, so no step may exceed total / 16. The check for a
            // positive total comes first because points that all coincide would pass this one as 0
            // <= 0.
            EXPECT_LE(longest, 4.0 * total / static_cast<double>(kCount - 1));
        }
    }
}

}  // namespace
}  // namespace cylinder_sphere_test
}  // namespace tolm
