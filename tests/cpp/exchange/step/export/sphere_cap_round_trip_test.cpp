// Sphere caps bounded by one circle that is not a parallel of the sphere's
// frame, from the Booleans of two spheres (a concave cap in the cut), written
// and read back: the file's
// geometry must carry the caps exactly, so the read solid has the lens's
// volume and passes the shape check, whatever the scale.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "builders/boolean/contact_fixtures.h"
#include "exchange/step/read_back.h"
#include "shape_check.h"
#include "tolm/builders/boolean/solid/driver.h"
#include "tolm/exchange/step/export/faces.h"
#include "tolm/exchange/step/file/write.h"
#include "tolm/exchange/step/import/solids.h"
#include "tolm/measure/properties.h"
#include "tolm/measure/solid_validation.h"
#include "tolm/model/copy.h"
#include "tolm/model/model.h"

namespace tolm {
namespace sphere_cap_round_trip_test {
namespace {

double ball_volume(double r) { return 4.0 / 3.0 * std::numbers::pi * r * r * r; }

// The volume common to balls of radii ra and rb whose centres lie d apart.
double lens_volume(double ra, double rb, double d) {
    const double s = ra + rb - d;
    return std::numbers::pi * s * s * (d * d + 2 * d * rb - 3 * rb * rb + 2 * d * ra + 6 * ra * rb - 3 * ra * ra) /
           (12 * d);
}

// The unit sphere about the origin and sphere (centre, rb), scaled by k and
// combined by the Boolean.
std::pair<Model, SolidKey> two_sphere_boolean(double k, Vector centre, double rb, BooleanOp op) {
    BuiltSolid a = testing::sphere({0, 0, 0}, k);
    BuiltSolid b = testing::sphere(Point{0, 0, 0} + centre * k, rb * k);
    return testing::boolean_of(std::move(a), std::move(b), op);
}

TEST(StepSphereCapRoundTrip, ALensOfTwoSpheresReadsBackWithItsVolume) {
    // The section circle leans 19° off both spheres' axes: each cap holds a
    // pole of the frame it was made in, and its circle is no parallel of it.
    const Vector centre{0.35, 0.2, 1.1};
    const double rb = 0.9;
    const double common = lens_volume(1.0, rb, centre.length());
    struct Case {
        const char* name;
        BooleanOp op;
        double volume;  // at scale 1
    };
    const Case cases[] = {
        {"intersect", BooleanOp::Intersect, common},
        {"fuse", BooleanOp::Fuse, ball_volume(1.0) + ball_volume(rb) - common},
        // The cut keeps the second sphere's cap facing into the sphere, a face
        // turned against its surface: read back as the complement it gives
        // the fuse's volume.
        {"cut", BooleanOp::Cut, ball_volume(1.0) - common},
    };
    for (const double k : {1e-3, 1.0, 1e4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(k));
            auto [model, solid] = two_sphere_boolean(k, centre, rb, c.op);
            const double volume = c.volume * k * k * k;
            auto ours = solid_properties(model, solid);
            ASSERT_TRUE(ours.has_value());
            ASSERT_NEAR(ours->amount, volume, 1e-9 * volume);

            auto document = build_step_document(model, solid, StepWriteOptions::default_());
            ASSERT_TRUE(document.has_value()) << document.error().message();
            auto read = step_read_back::one_solid(*document);
            ASSERT_TRUE(read.has_value());
            // The writer's caps agree with their faces' senses.
            EXPECT_TRUE(read->skipped.empty()) << read->skipped.front();
            step_read_back::expect_sound_solid(read->solids.front(), volume, 1e-9);
        }
    }
}

}  // namespace
}  // namespace sphere_cap_round_trip_test
}  // namespace tolm
