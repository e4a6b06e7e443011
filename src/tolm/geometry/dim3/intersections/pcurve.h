// The parameter-space curve (pcurve) of a 3D curve known to lie on a surface:
// the curve is sampled on the surface once (33 samples inverted to (u, v),
// unwrapped across the u seam), then any sub-range of it gets a pcurve: exact
// on planes, a straight line where one fits, else an interpolating NURBS
// curve refined in up to three rounds. Exact branches of analytic surface
// pairs (analytic/surface_surface.h) and blend rails are its callers.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/intersections/options.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

// The pcurve of a line, circle or ellipse lying in the plane of `plane` (its
// origin and x and y axes), in the frame's (x, y) coordinates, whose point at
// fraction s is the projection of the curve point at t0 + s·(t1 − t0). Lines
// give a Line2 over [0, 1]; circles and ellipses a Circle2 or Ellipse2 whose x
// axis points at the start, over [0, t1 − t0], or [0, −(t1 − t0)] when the
// curve's normal is against the plane's. Nothing for helices and NURBS
// curves, or when one of 17 checked points lies farther than the tolerance
// from the curve (or cannot be checked).
std::optional<TrimmedCurve2> exact_plane_pcurve(const Frame& plane, const Curve& curve, double t0, double t1,
                                                double tolerance);

// On a u-periodic surface, the pcurve moved by whole periods in u so that the
// u of its middle lies in [0, period); unchanged when the surface is not
// periodic in u, when no move is needed or none can be made.
TrimmedCurve2 shift_pcurve_into_period(TrimmedCurve2 pcurve, bool u_periodic, double u_period);

// `value` moved by whole periods to within half a period of `previous`, as
// stepping one period at a time while it lies more than half a period away
// would leave it (a value exactly half a period away stays), in one step: a
// tiny period or a far value costs no more than one crossing. A value,
// predecessor or period that is not finite, or a period that is not positive,
// leaves the value unchanged.
double unwrap_toward(double value, double previous, double period);

inline constexpr std::size_t kCurveOnSurfaceSampleCount = 33;

// The length of ∂S/∂u at (u, v), by central difference; +∞ where it is not
// finite.
double u_speed(const Surface& surface, Point2 uv);

// A curve sampled on a surface once, for every later fit of a sub-range. The
// record owns copies of both.
struct CurveOnSurfaceSamples {
    bool u_periodic = false;
    double u_period = 0.0;
    Curve curve;
    double t0 = 0.0;
    double t1 = 0.0;
    Surface surface;
    std::array<double, kCurveOnSurfaceSampleCount> fractions{};  // k/32
    // The inversions of the curve points at the fractions, u unwrapped so that
    // each lies within half a period of the one before.
    std::array<Point2, kCurveOnSurfaceSampleCount> samples{};
    // A pcurve over the whole range found while sampling: the exact one on a
    // plane, else the line from the first sample to the last when it fits.
    std::optional<TrimmedCurve2> candidate = std::nullopt;
    // The largest u speed |∂S/∂u| at the samples, 0 unless u-periodic: the
    // size against which a pole is judged.
    double largest_u_speed = 0.0;

    // The curve point at fraction x of the range.
    Point curve_point_at(double x) const { return curve.point_at(t0 + (t1 - t0) * x); }

    // The (u, v) of the curve point at fraction x, u moved by whole periods
    // next to the value interpolated from the unwrapped samples.
    NurbsResult<Point2> uv_at(double x) const;

    // Whether (u, v) is a pole: the surface says so, or its u speed is
    // negligible against the largest along the curve, so that the test holds
    // at every size of surface.
    bool is_pole(Point2 uv) const;

    // The (u, v) of the curve point at fraction x where that point is a pole:
    // the inversion's u there is arbitrary, so u is the limit along the curve
    // from the side `toward` (+1 later fractions, −1 earlier), `span` being
    // the length of the piece ending there.
    NurbsResult<Point2> uv_at_pole(double x, double toward, double span) const;

    // The largest distance between the surface point of the pcurve and the
    // curve point at 133 matching fractions of [a, b]; +∞ when any distance is
    // not finite.
    double deviation(const TrimmedCurve2& pcurve, double a, double b) const;
};

// Samples the curve over [t0, t1] on the surface; `tolerance` accepts the
// candidate. The first point that cannot be inverted ends it with its error.
NurbsResult<CurveOnSurfaceSamples> sample_curve_on_surface(const Curve& curve, double t0, double t1,
                                                           const Surface& surface, double tolerance);

// A pcurve and, for a fitted NURBS pcurve, its largest deviation and the
// number of NURBS rounds run; exact and straight pcurves carry no error and 0
// rounds.
struct PcurveFit {
    TrimmedCurve2 pcurve;
    std::optional<double> error;
    std::size_t rounds = 0;
};

// A tighter aim for a fit whose curve is exact, so that its inversions carry
// no error of their own: when `target` is positive, a pcurve that is neither
// exact nor straight is built of quintic Hermite pieces through exact (u, v)
// and their first and second derivatives, each piece halved until it lies
// within the target of the curve (or is 2^-24 of the range, or the fit holds
// 4096 pieces).
struct PcurveRefinement {
    double target = 0.0;
};

// The pcurve of the curve between fractions a and b of the sampled range
// (0 ≤ a < b ≤ 1); its own fractions 0 … 1 run over [a, b]. Reads the distance,
// fit and parameter tolerances of the options. A poor NURBS fit is returned
// with its error, not refused; failed inversions and interpolations are.
NurbsResult<PcurveFit> fit_pcurve_to_samples(const CurveOnSurfaceSamples& samples, double a, double b,
                                             const IntersectionOptions& options,
                                             const PcurveRefinement& refine = {});

// The NURBS rounds of a fit sample n = 33, 65, 129 points.
inline constexpr std::size_t kPcurveFitRounds = 3;

}  // namespace tolm
