// Evaluation of the many samples a pcurve is built and measured from: points
// of an edge's curve at even fractions, and points and parameters of a face's
// surface, with each kind's frame set up once per edge use instead of once
// per sample and with the sines and cosines of evenly spaced angles taken by
// angle addition from a few direct ones. Every point is the kind's own
// evaluation to rounding; the pcurves themselves are in pcurve.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/geometry/dim3/trimmed_curve.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

struct CosSin {
    double cos = 1.0, sin = 0.0;
};

// The cosines and sines of a run of angles that advance by about `step` per
// sample, filled a block of at most eight samples at a time. A block's first
// angle, and any that strays from the run, is taken directly; the others come
// from it by angle addition with a table of j·step, corrected to first order
// for the difference between that nominal angle and the one asked. An angle
// equal to the one before it gives back the same values. Each value is the
// direct one within a few units in the last place.
class AngleRun {
public:
    static constexpr std::size_t kBlock = 8;

    // A step of 0 makes a run whose every angle is taken directly, apart from
    // repeats.
    explicit AngleRun(double step = 0.0);

    // out[k] for x[k], k < x.size() ≤ kBlock.
    void fill(std::span<const double> x, std::span<CosSin> out);

    // What fill gives for x at offset k (0 < k < kBlock) of a block that
    // starts at base_x with `base`, when x differs from the angle before it.
    CosSin from_base(double base_x, CosSin base, std::size_t k, double x) const;

private:
    CosSin from_usable_base(bool usable, double base_x, CosSin base, std::size_t k, double x) const;

    bool stepping_ = false;
    // The offsets j·step, j = 1 … 7, and their cosines and sines.
    std::array<double, kBlock> offsets_{};
    std::array<CosSin, kBlock> turns_{};
    bool have_last_ = false;
    double last_x_ = 0.0;
    CosSin last_{};
};

// atan2(y, x) to within a couple of units in the last place, by a table of
// arctangents at eighths and a short series, for a third of the library's
// cost; zeros, infinities and NaN go to std::atan2. The sign is always that
// of y, as std::atan2 gives it, so angles on either side of a seam stay there.
double polar_angle(double y, double x);

// The points of `curve` at the fractions i / steps, i = 0 … steps (the last
// exactly 1), into `out` (steps + 1 points): the curve parameter of fraction s
// is a + s·(b − a) over the interval [a, b].
void curve_points_at_fractions(const TrimmedCurve& curve, std::size_t steps, std::span<Point> out);

// The first and last of those points, to the bit, without the others; false
// when the last is not taken directly there (a circle's or an ellipse's last
// point that does not start a block of the run, or repeats the angle before
// it), and nothing is written then.
bool curve_end_points_at_fractions(const TrimmedCurve& curve, std::size_t steps, Point& first, Point& last);

// The points of curve_points_at_fractions(curve, steps, ·) at every
// `stride`-th fraction, stride dividing AngleRun::kBlock, to the bit, into
// `out` (steps / stride + 1 points); false, and nothing written, when two
// parameters in a row are equal, where the run repeats values.
bool curve_points_at_stride(const TrimmedCurve& curve, std::size_t steps, std::size_t stride, std::span<Point> out);

// The points of a circle or an ellipse at the fractions i / steps by turning
// the first angle's cosine and sine on by the step's, each within `noise` of
// curve_points_at_fractions (for up to 129 points); false for another curve
// or parameters too large or not finite.
bool curve_points_stepped(const TrimmedCurve& curve, std::size_t steps, std::span<Point> out, double& noise);

// A face's surface, set up once for the samples of an edge use.
class SurfaceSamples {
public:
    explicit SurfaceSamples(const Surface& surface);

    const Surface& surface() const { return surface_; }

    // Whether the kind is inverted in closed form (cylinder, sphere, torus),
    // where parameters_of never fails.
    bool inverts_in_closed_form() const {
        return kind_ == Kind::Cylinder || kind_ == Kind::Sphere || kind_ == Kind::Torus;
    }
    // The sum of the magnitudes its points are made from (the largest
    // coordinate of the origin and the radii): their rounding is a few units
    // in the last place of it.
    double magnitude() const;

    // The kind's own inversion; the analytic kinds' closed forms to rounding.
    NurbsResult<Point2> parameters_of(const Point& p) const;
    // Surface::is_pole, answered without trigonometry where the answer is sure.
    bool is_pole(double u, double v) const;

    // The point at (u, v), Surface::point_at to rounding.
    Point point_at(double u, double v);

    // A run of samples whose u and v advance by about du and dv from one to
    // the next: their points, Surface::point_at to rounding, are asked for a
    // block of at most AngleRun::kBlock at a time with `run_points`.
    void start_run(double du, double dv);
    void run_points(std::span<const Point2> uv, std::span<Point> out);

    // The points at start + k·step, k < out.size(), of the analytic kinds, by
    // turning the first angles' cosines and sines on by the step's; each
    // within `noise` of what point_at gives for the parameters of a segment
    // sampled evenly from `start` (for a run of up to 129 points). False, and
    // nothing written, for another kind or parameters too large or not
    // finite.
    bool stepped_points(Point2 start, Vector2 step, std::span<Point> out, double& noise) const;

private:
    enum class Kind : std::uint8_t { Cylinder, Sphere, Cone, Torus, Other };

    void points_with(AngleRun& u_angles, AngleRun& v_angles, std::span<const Point2> uv, std::span<Point> out);

    const Surface& surface_;
    Kind kind_ = Kind::Other;
    Point origin_;
    Vector x_, y_, z_;
    // A cylinder's x turned a quarter about its axis (z × x) and the part of
    // x along the axis, the terms of the rotation of x by u.
    Vector quarter_, along_;
    double a_ = 0.0, b_ = 0.0;  // radii, or a cone's sine and cosine of its half-angle
    double c_ = 0.0;            // a cone's reference radius
    AngleRun u_run_, v_run_;
    // Outside a run the angles only repeat: a meridian's u, a parallel's v.
    AngleRun u_memo_, v_memo_;
};

}  // namespace tolm
