#include "tolm/geometry/dim2/strip_span.h"

#include <gtest/gtest.h>

#include <limits>

namespace tolm {
namespace {

constexpr double kNoBound = std::numeric_limits<double>::infinity();

// The y range of a side within a strip, where grids of sides enter it: the
// range stays on the side, whichever strip a grid's tolerance or rounding
// hands it.
TEST(SegmentYSpanInStrip, StaysOnTheSegment) {
    // Nearly upright: x moves by 4e-16 over y from 0 to 3.
    const Point2 up_a{2.0, 0.0}, up_b{2.0 + 4.440892098500626e-16, 3.0};
    struct Case {
        const char* name;
        Point2 a, b;
        double x_from, x_to;
        double y_lo, y_hi;
    };
    const Case cases[] = {
        {"slanted, crossing the strip", {0, 0}, {4, 2}, 1, 2, 0.5, 1},
        {"slanted, reversed", {4, 2}, {0, 0}, 1, 2, 0.5, 1},
        {"slanted, inside the strip", {1, 1}, {2, 3}, 0, 4, 1, 3},
        {"upright", {1, 1}, {1, 3}, 5, 6, 1, 3},
        {"nearly upright, an unbounded strip", up_a, up_b, 1.5, kNoBound, 0, 3},
        // A strip that ends a rounding short of the side reaches it only
        // through a tolerance: the side's nearest end, not its line followed
        // far below or above it.
        {"nearly upright, the strip a rounding short", up_a, up_b, 1.5, 2.0 - 4.440892098500626e-16, 0, 0},
        {"nearly upright, the strip a rounding beyond", up_b, up_a, 2.0 + 8.881784197001252e-16, 3.0, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [y_lo, y_hi] = segment_y_span_in_strip(c.a, c.b, c.x_from, c.x_to);
        EXPECT_DOUBLE_EQ(y_lo, c.y_lo);
        EXPECT_DOUBLE_EQ(y_hi, c.y_hi);
    }
}

}  // namespace
}  // namespace tolm
