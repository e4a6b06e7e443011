/*
 * Checks how frames are built from two directions, how unusable directions are reported, and how
 * rigid motions carry one frame onto another. The try_ constructors return a FrameError as a
 * value, while their counterparts throw a KernelFault carrying the error's text. Directions passed
 * as UnitVector are used at the length they have, so only the checks between the two directions
 * apply to them. Short checks of intervals and of turns converted to radians come last.
 */
#include "tolm/geometry/dim3/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/interval.h"

namespace tolm {
namespace {

constexpr double kEps = 1e-12;

// The tolerance bounds each component separately, not the distance between the two.
void expect_close(const Vector& a, const Vector& b, double tol = kEps) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void expect_close(const Point& a, const Point& b, double tol = kEps) { expect_close(a.to_vector(), b.to_vector(), tol); }

enum class Ctor { TryNew, TryFromXz, TryFromYz };

struct FrameCase {
    const char* name;
    Ctor ctor;
    // The two directions in the order the chosen constructor takes them: x and y, x and z, or y
    // and z.
    Vector a, b;
    // When this is empty the construction must succeed and match expected; when it is set,
    // expected is not read.
    std::optional<FrameError> error;
    Frame expected{};
};

// The order of the checks decides the error: length first, then parallel, then perpendicular. Two
// zero directions report ZeroDirection, and (1, 0, 0) with (2, 0, 0) reports ParallelDirections
// although they are not perpendicular either. A length of 1e-9 counts as zero and 1.1e-9 does not.
// Squaring 1e200 overflows a double, yet that direction is accepted, so an infinite squared length
// must not be taken for an infinite direction.
const FrameCase kFrameCases[] = {
    {"zero at the squared-length bound", Ctor::TryNew, {0, 0, 1e-9}, {1, 0, 0}, FrameError::ZeroDirection},
    {"just above the bound is normalised", Ctor::TryNew, {1, 0, 0}, {0, 0, 1.1e-9}, std::nullopt,
     Frame{{}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
    {"zero first direction wins over parallel", Ctor::TryNew, {0, 0, 0}, {0, 0, 0}, FrameError::ZeroDirection},
    {"zero second direction", Ctor::TryFromXz, {1, 0, 0}, {0, 0, 0}, FrameError::ZeroDirection},
    {"NaN is a zero direction", Ctor::TryFromYz, {std::nan(""), 0, 0}, {0, 0, 1}, FrameError::ZeroDirection},
    {"an infinite direction is no direction", Ctor::TryNew, {INFINITY, 0, 0}, {0, 1, 0}, FrameError::ZeroDirection},
    {"an infinite second direction", Ctor::TryFromXz, {1, 0, 0}, {0, 0, -INFINITY}, FrameError::ZeroDirection},
    {"a long direction whose squared length overflows", Ctor::TryNew, {1e200, 0, 0}, {0, 3e300, 0}, std::nullopt,
     Frame{}},
    {"parallel", Ctor::TryNew, {1, 0, 0}, {2, 0, 0}, FrameError::ParallelDirections},
    {"antiparallel", Ctor::TryFromXz, {1, 0, 0}, {-3, 0, 0}, FrameError::ParallelDirections},
    {"not perpendicular", Ctor::TryNew, {1, 0, 0}, {1, 1, 0}, FrameError::NotPerpendicular},
    {"off by less than the tolerance is kept", Ctor::TryNew, {1, 0, 0}, {5e-10, 1, 0}, std::nullopt,
     Frame{{}, {1, 0, 0}, {5e-10, 1, 0}, {0, 0, 1}}},
    {"x and y scaled", Ctor::TryNew, {0, 2, 0}, {0, 0, 3}, std::nullopt, Frame{{}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
    {"from x and z", Ctor::TryFromXz, {1, 0, 0}, {0, 0, 1}, std::nullopt, Frame{}},
    {"from y and z", Ctor::TryFromYz, {0, 1, 0}, {0, 0, 1}, std::nullopt, Frame{}},
};

TEST(Frame, CheckingConstructors) {
    for (const auto& c : kFrameCases) {
        SCOPED_TRACE(c.name);
        const Point origin{1, 2, 3};
        // Starts out as a success holding a default frame. A Ctor value without a case in the
        // switch would leave that in place and be compared as if it had been built.
        std::expected<Frame, FrameError> got;
        switch (c.ctor) {
            case Ctor::TryNew: got = Frame::try_new(origin, c.a, c.b); break;
            case Ctor::TryFromXz: got = Frame::try_from_xz(origin, c.a, c.b); break;
            case Ctor::TryFromYz: got = Frame::try_from_yz(origin, c.a, c.b); break;
        }
        if (c.error) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), *c.error);
            continue;
        }
        ASSERT_TRUE(got.has_value()) << to_string(got.error());
        EXPECT_EQ(got->origin, origin);
        expect_close(got->x_dir, c.expected.x_dir);
        expect_close(got->y_dir, c.expected.y_dir);
        expect_close(got->z_dir, c.expected.z_dir);
    }
}

// y = z × x is formed in that order: negating x × z left the world frame's
// y as (-0, 1, -0), which reprs and text forms show.
TEST(Frame, FromXzKeepsTheSignsOfZeroComponents) {
    for (const Frame& f : {*Frame::try_from_xz({}, {1, 0, 0}, {0, 0, 1}),
                           Frame::from_unit_xz({}, UnitVector{{1, 0, 0}}, UnitVector{{0, 0, 1}})}) {
        EXPECT_EQ(f.y_dir, (Vector{0, 1, 0}));
        // Equality treats -0.0 and 0.0 as the same, so the sign bit has to be read directly.
        EXPECT_FALSE(std::signbit(f.y_dir.x));
        EXPECT_FALSE(std::signbit(f.y_dir.z));
    }
}

TEST(Frame, GivenDirectionsAreNotReorthogonalised) {
    const Frame f = *Frame::try_new({}, {1, 0, 0}, {5e-10, 1, 0});
    const Vector y{5e-10, 1, 0};
    // The expected y is only normalised and keeps its 5e-10 along x. The axes of a frame are thus
    // perpendicular within the tolerance, not exactly, and code using them cannot assume a dot
    // product of 0.
    EXPECT_EQ(f.y_dir, y / y.length());
}

TEST(Frame, ErrorTexts) {
    EXPECT_STREQ(to_string(FrameError::ZeroDirection), "frame direction is zero");
    EXPECT_STREQ(to_string(FrameError::ParallelDirections), "frame directions are parallel");
    EXPECT_STREQ(to_string(FrameError::NotPerpendicular), "frame directions are not perpendicular");
    EXPECT_STREQ(diagnostic_text(FrameError::NotPerpendicular), "NotPerpendicular");
}

TEST(Frame, FatalConstructorsStopWithTheMessage) {
    try {
        Frame::new_({}, {1, 0, 0}, {2, 0, 0});
        // Reached only when the constructor returned instead of throwing.
        FAIL();
    } catch (const KernelFault& f) {
        EXPECT_STREQ(f.what(), "frame directions are parallel");
    }
    try {
        Frame::from_xz({}, {0, 0, 0}, {0, 0, 1});
        FAIL();
    } catch (const KernelFault& f) {
        EXPECT_STREQ(f.what(), "frame direction is zero");
    }
}

TEST(Frame, UnitDirectionsAreUsedAsGiven) {
    // A "unit" direction of length 2 is neither refused nor normalised.
    const Frame f = Frame::from_unit_x_z({}, UnitVector{{2, 0, 0}}, {0, 0, 5});
    EXPECT_EQ(f.x_dir, (Vector{2, 0, 0}));
    // z is passed as a plain vector and is normalised from length 5 to 1, while x above is a
    // UnitVector and keeps its length of 2. Keeping a UnitVector at length 1 is up to the caller.
    EXPECT_EQ(f.z_dir, (Vector{0, 0, 1}));
    const Frame g = Frame::from_unit_xz({}, UnitVector{{1, 0, 0}}, UnitVector{{0, 0, 1}});
    EXPECT_EQ(g.y_dir, (Vector{0, 1, 0}));
    // Equal x and z are parallel: the checks between the directions still run when one of them is
    // given as unit.
    EXPECT_THROW(Frame::from_x_unit_z({}, {1, 0, 0}, UnitVector{{1, 0, 0}}), KernelFault);
}

// Directions read from outside data are refused as values, with the checks
// (and the order of them) that from_unit_xz would stop on.
TEST(Frame, TryFromUnitXzRefusesWhatFromUnitXzStopsOn) {
    const auto ok = Frame::try_from_unit_xz({1, 2, 3}, UnitVector{{1, 0, 0}}, UnitVector{{0, 0, -1}});
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, Frame::from_unit_xz({1, 2, 3}, UnitVector{{1, 0, 0}}, UnitVector{{0, 0, -1}}));
    // y is z × x, here (0, 0, -1) × (1, 0, 0) = (0, -1, 0), so turning z over turns y over too.
    EXPECT_EQ(ok->y_dir, (Vector{0, -1, 0}));
    EXPECT_EQ(Frame::try_from_unit_xz({}, UnitVector{{1, 0, 0}}, UnitVector{{1, 0, 0}}).error(),
              FrameError::ParallelDirections);
    // (0.6, 0.8, 0) has length 1 but a dot product of 0.6 with x, so it is neither parallel nor
    // perpendicular.
    EXPECT_EQ(Frame::try_from_unit_xz({}, UnitVector{{1, 0, 0}}, UnitVector{{0.6, 0.8, 0}}).error(),
              FrameError::NotPerpendicular);
    // Unit directions are trusted: no zero test, so a zero one is "parallel".
    EXPECT_EQ(Frame::try_from_unit_xz({}, UnitVector{{0, 0, 0}}, UnitVector{{0, 0, 1}}).error(),
              FrameError::ParallelDirections);
}

TEST(Rigid, BetweenFramesTakesTheShepperdBranches) {
    const Frame world = Frame::world();
    EXPECT_EQ(Rigid::between_frames(world, world), Rigid::identity());
    // Trace −1 with R00 = R11 < R22: the last branch, a half turn about z.
    const Frame turned{{}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    // The components are in the order x, y, z, w: a half turn has w = 0, and the 1 stands at z.
    EXPECT_EQ(Rigid::between_frames(world, turned).rotation, (Quaternion{0, 0, 1, 0}));

    const Frame targets[] = {
        *Frame::try_new({1, 2, 3}, {0, 1, 0}, {0, 0, 1}),
        *Frame::try_new({-4, 0, 2}, {1, 0, 0}, {0, -1, 0}),
        *Frame::try_new({0, 5, 0}, {0, -1, 0}, {-1, 0, 0}),
        *Frame::try_new({1, 1, 1}, {1, 1, 0}, {-1, 1, 1}),
    };
    const Frame from = *Frame::try_new({3, -1, 2}, {0, 0, 1}, {1, 0, 0});
    for (const Frame& to : targets) {
        // The motion is judged by where it takes the frame. A quaternion and its negative describe
        // the same rotation, so comparing quaternions could reject a right answer.
        const Frame moved = from.transformed(Rigid::between_frames(from, to));
        expect_close(moved.origin, to.origin);
        expect_close(moved.x_dir, to.x_dir);
        expect_close(moved.y_dir, to.y_dir);
        expect_close(moved.z_dir, to.z_dir);
    }
}

TEST(Rigid, CompositionInverseAndRotation) {
    const Rigid a = Rigid::rotation_about(Axis{{1, 0, 0}, {0, 0, 1}}, M_PI / 2);
    const Rigid b = Rigid::translation_by({0, 0, 5});
    // Points of the axis stay fixed; others turn about it.
    expect_close(a.apply({1, 0, 7}), {1, 0, 7});
    // The point lies (1, 0, 0) from the axis. A quarter turn makes that (0, 1, 0), and adding the
    // axis origin gives (1, 1, 0). The vector in the next check has no position, so the axis
    // origin plays no part.
    expect_close(a.apply({2, 0, 0}), {1, 1, 0});
    expect_close(a.apply_vector({1, 0, 0}), {0, 1, 0});

    const Point p{0.3, -2, 4};
    expect_close(a.compose(b).apply(p), b.apply(a.apply(p)));
    // Undoing the composed motion must bring the point back and leave no translation behind.
    const Rigid round_trip = a.compose(b).compose(a.compose(b).inverse());
    expect_close(round_trip.apply(p), p);
    expect_close(round_trip.translation, {});
}

TEST(Interval, AcceptsReversedRangesAndPrintsItsDiagnosticForm) {
    // start may exceed end: the values are stored as given, not sorted, so code that reads an
    // Interval cannot take start as the smaller one.
    const Interval reversed{2.0, 1.0};
    EXPECT_EQ(reversed.start, 2.0);
    EXPECT_EQ(debug_text(Interval{0.0, 1.0}), "Interval { start: 0.0, end: 1.0 }");
    // Whole numbers keep a decimal part, negative zero keeps its sign and small values use an
    // exponent, so the text shows differences that equality would hide.
    EXPECT_EQ(debug_text(Interval{-0.0, 1e-12}), "Interval { start: -0.0, end: 1e-12 }");
}

TEST(Angles, TurnsToRadians) {
    const auto r = turns_to_radians({0.0, 0.25, 1.0});
    ASSERT_EQ(r.size(), 3u);
    // Each turn count is multiplied by the double nearest 2π and stays at its own index, so the
    // results can be compared exactly.
    EXPECT_EQ(r[1], 6.283185307179586 * 0.25);
    EXPECT_EQ(r[2], 6.283185307179586);
}

}  // namespace
}  // namespace tolm
