#include "tolm/exchange/step/convert/samples.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace tolm {
namespace {

// Angles beyond this magnitude are always taken directly: the run's offsets
// and differences would keep too few of their digits.
constexpr double kLargestAngle = 1e3;
// The first-order correction from a nominal angle to the one asked leaves an
// error of about r²/2: below 1e-20 for residuals up to this, far under the
// rounding of the values themselves. A larger one means the angles are not
// the run's, and the angle is taken directly.
constexpr double kLargestResidual = 1e-10;
// A sphere's point is a pole only where |cos v| ≤ 1e-9 (Surface::is_pole);
// for |v| up to π/2 − 1e-6 the cosine is above 9.9e-7, so no cosine is needed.
constexpr double kSurelyOffPole = std::numbers::pi / 2 - 1e-6;

CosSin turn(double x) { return {std::cos(x), std::sin(x)}; }

// π and π/2 as a double and the rest, so that π − a and π/2 − a keep the
// digits a small a would lose against the rounded constant.
constexpr double kPiHigh = 3.141592653589793116;
constexpr double kPiLow = 1.2246467991473532e-16;
constexpr double kHalfPiHigh = 1.5707963267948965580;
constexpr double kHalfPiLow = 6.123233995736766e-17;

// arctan(k/8), k = 0 … 8, made once when the library loads.
std::array<double, 9> eighth_arctangents() {
    std::array<double, 9> value{};
    for (std::size_t k = 0; k < value.size(); ++k) value[k] = std::atan(static_cast<double>(k) / 8.0);
    return value;
}
const std::array<double, 9> kEighthArctangents = eighth_arctangents();

// arctan t for t in [0, 1]: arctan(c) + arctan(d), c the nearest eighth and
// d = (t − c) / (1 + t·c), |d| ≤ 1/16, whose series to d¹³ leaves under
// 1e-18 of it.
double arctangent_of_fraction(double t) {
    const auto k = static_cast<std::size_t>(t * 8.0 + 0.5);
    const double c = static_cast<double>(k) / 8.0;
    const double d = (t - c) / (1.0 + t * c);
    const double z = d * d;
    const double series =
        z * (-1.0 / 3 + z * (1.0 / 5 + z * (-1.0 / 7 + z * (1.0 / 9 + z * (-1.0 / 11 + z * (1.0 / 13))))));
    return kEighthArctangents[k] + (d + d * series);
}

// wrap_angle for an angle of magnitude at most π, where the remainder by 2π
// is the angle itself.
double wrap_half_turns(double theta) {
    if (theta >= 0.0) return theta;
    const double up = theta + kFullTurn;
    return up == kFullTurn ? 0.0 : up;
}

// std::hypot where the squares neither lose digits nor overflow.
double plain_hypot(double x, double y) {
    const double squared = x * x + y * y;
    if (squared >= 1e-280 && squared <= 1e280) return std::sqrt(squared);
    return std::hypot(x, y);
}

}  // namespace

double polar_angle(double y, double x) {
    const double ax = std::fabs(x), ay = std::fabs(y);
    if (!(ax > 0.0 || ay > 0.0) || !std::isfinite(ax) || !std::isfinite(ay)) return std::atan2(y, x);
    // Below this ratio arctan t is t to rounding, and t itself may be
    // subnormal; std::atan2 keeps its last digits.
    const bool steep = ay > ax;
    const double t = steep ? ax / ay : ay / ax;
    if (t < 1e-150) return std::atan2(y, x);
    double a = arctangent_of_fraction(t);
    if (steep) a = (kHalfPiHigh - a) + kHalfPiLow;
    if (x < 0.0) a = (kPiHigh - a) + kPiLow;
    return std::signbit(y) ? -a : a;
}

AngleRun::AngleRun(double step) {
    stepping_ = step != 0.0 && std::fabs(step) * kBlock <= kLargestAngle;
    if (!stepping_) return;
    // One, two and four steps directly; three, five, six and seven by adding
    // them, each sum's offset the sum of theirs.
    for (const std::size_t j : {1, 2, 4}) {
        offsets_[j] = static_cast<double>(j) * step;
        turns_[j] = turn(offsets_[j]);
    }
    for (const auto [j, a, b] : {std::array<std::size_t, 3>{3, 1, 2}, {5, 1, 4}, {6, 2, 4}, {7, 3, 4}}) {
        offsets_[j] = offsets_[a] + offsets_[b];
        const CosSin p = turns_[a], q = turns_[b];
        turns_[j] = {p.cos * q.cos - p.sin * q.sin, p.sin * q.cos + p.cos * q.sin};
    }
}

void AngleRun::fill(std::span<const double> x, std::span<CosSin> out) {
    // NaN never equals itself, so it is always taken directly.
    std::size_t k = 0;
    if (x.empty()) return;
    if (have_last_ && x[0] == last_x_) {
        out[0] = last_;
    } else {
        out[0] = turn(x[0]);
    }
    const double base_x = x[0];
    const CosSin base = out[0];
    const bool usable = stepping_ && std::fabs(base_x) <= kLargestAngle;
    for (k = 1; k < x.size(); ++k) {
        if (x[k] == x[k - 1]) {
            out[k] = out[k - 1];
            continue;
        }
        out[k] = from_usable_base(usable, base_x, base, k, x[k]);
    }
    have_last_ = true;
    last_x_ = x.back();
    last_ = out[x.size() - 1];
}

CosSin AngleRun::from_base(double base_x, CosSin base, std::size_t k, double x) const {
    return from_usable_base(stepping_ && std::fabs(base_x) <= kLargestAngle, base_x, base, k, x);
}

CosSin AngleRun::from_usable_base(bool usable, double base_x, CosSin base, std::size_t k, double x) const {
    const double r = (x - base_x) - offsets_[k];
    if (!usable || !(std::fabs(r) <= kLargestResidual)) return turn(x);
    const CosSin t = turns_[k];
    const double c = base.cos * t.cos - base.sin * t.sin;
    const double s = base.sin * t.cos + base.cos * t.sin;
    return {c - s * r, s + c * r};
}

namespace {

// The points of a circle or an ellipse at the parameters t, a block at a time.
template <typename PointOf>
void turned_points(std::span<const double> t, double step, std::span<Point> out, PointOf point_of) {
    AngleRun run(step);
    std::array<CosSin, AngleRun::kBlock> turns;
    for (std::size_t first = 0; first < t.size(); first += AngleRun::kBlock) {
        const std::size_t n = std::min(AngleRun::kBlock, t.size() - first);
        run.fill(t.subspan(first, n), std::span(turns).first(n));
        for (std::size_t k = 0; k < n; ++k) out[first + k] = point_of(turns[k]);
    }
}

}  // namespace

namespace {

// The rotation of the circle's x about its unit normal z by t:
// x·cos t + (z × x)·sin t + z(z·x)·(1 − cos t).
struct CirclePoints {
    const Circle& circle;
    Vector quarter, along;

    explicit CirclePoints(const Circle& c)
        : circle(c), quarter(c.plane.z_dir.cross(c.plane.x_dir)), along(c.plane.z_dir * c.plane.z_dir.dot(c.plane.x_dir)) {}

    Point operator()(CosSin r) const {
        const Frame& f = circle.plane;
        const Vector turned = f.x_dir * r.cos + quarter * r.sin + along * (1.0 - r.cos);
        return f.origin + turned * circle.radius;
    }
};

struct EllipsePoints {
    const Ellipse& ellipse;

    Point operator()(CosSin r) const {
        const Frame& f = ellipse.frame;
        return f.origin + f.x_dir * (ellipse.major_radius * r.cos) + f.y_dir * (ellipse.minor_radius * r.sin);
    }
};

// The curve parameter of fraction i / steps over [a, b], the last exactly b's
// fraction 1.
double fraction_parameter(double a, double b, std::size_t i, std::size_t steps) {
    const double s = i == steps ? 1.0 : static_cast<double>(i) / static_cast<double>(steps);
    return a + s * (b - a);
}

}  // namespace

void curve_points_at_fractions(const TrimmedCurve& curve, std::size_t steps, std::span<Point> out) {
    const double a = curve.interval.start, b = curve.interval.end;
    auto parameter = [&](std::size_t i) { return fraction_parameter(a, b, i, steps); };
    if (const auto* line = curve.curve.get_if<Line>()) {
        const Vector d = line->derivative_vector();
        for (std::size_t i = 0; i <= steps; ++i) out[i] = line->axis.origin + d * parameter(i);
        return;
    }
    const bool circle = curve.curve.is<Circle>();
    if (!circle && !curve.curve.is<Ellipse>()) {
        for (std::size_t i = 0; i <= steps; ++i) out[i] = curve.curve.point_at(parameter(i));
        return;
    }
    std::vector<double> buffer;
    std::array<double, 129> parameters;
    std::span<double> t(parameters);
    if (steps + 1 > parameters.size()) {
        buffer.resize(steps + 1);
        t = buffer;
    }
    t = t.first(steps + 1);
    for (std::size_t i = 0; i <= steps; ++i) t[i] = parameter(i);
    const double step = (b - a) / static_cast<double>(steps == 0 ? 1 : steps);
    if (circle) {
        turned_points(t, step, out, CirclePoints(*curve.curve.get_if<Circle>()));
    } else {
        turned_points(t, step, out, EllipsePoints{*curve.curve.get_if<Ellipse>()});
    }
}

bool curve_points_at_stride(const TrimmedCurve& curve, std::size_t steps, std::size_t stride, std::span<Point> out) {
    if (stride == 0 || AngleRun::kBlock % stride != 0 || steps % stride != 0) return false;
    const double a = curve.interval.start, b = curve.interval.end;
    auto parameter = [&](std::size_t i) { return fraction_parameter(a, b, i, steps); };
    if (const auto* line = curve.curve.get_if<Line>()) {
        const Vector d = line->derivative_vector();
        for (std::size_t i = 0; i <= steps; i += stride) out[i / stride] = line->axis.origin + d * parameter(i);
        return true;
    }
    const Circle* circle = curve.curve.get_if<Circle>();
    const Ellipse* ellipse = curve.curve.get_if<Ellipse>();
    if (circle == nullptr && ellipse == nullptr) {
        for (std::size_t i = 0; i <= steps; i += stride) out[i / stride] = curve.curve.point_at(parameter(i));
        return true;
    }
    // Parameters a step apart differ when the step clears their rounding;
    // otherwise two in a row may be equal, and the run would repeat values.
    const double far = std::max(std::fabs(a), std::fabs(b));
    if (steps == 0 || !(std::fabs(b - a) > 256.0 * std::numeric_limits<double>::epsilon() * far * static_cast<double>(steps))) {
        return false;
    }
    // As turned_points runs: a block's first angle directly (it never repeats
    // the one before), the others from it.
    const AngleRun run((b - a) / static_cast<double>(steps));
    const auto strided = [&](auto point_of) {
        for (std::size_t first = 0; first <= steps; first += AngleRun::kBlock) {
            const double base_x = parameter(first);
            const CosSin base = turn(base_x);
            out[first / stride] = point_of(base);
            for (std::size_t k = stride; k < AngleRun::kBlock && first + k <= steps; k += stride) {
                out[(first + k) / stride] = point_of(run.from_base(base_x, base, k, parameter(first + k)));
            }
        }
    };
    if (circle != nullptr) {
        strided(CirclePoints(*circle));
    } else {
        strided(EllipsePoints{*ellipse});
    }
    return true;
}

bool curve_points_stepped(const TrimmedCurve& curve, std::size_t steps, std::span<Point> out, double& noise) {
    const Circle* circle = curve.curve.get_if<Circle>();
    const Ellipse* ellipse = curve.curve.get_if<Ellipse>();
    if ((circle == nullptr && ellipse == nullptr) || steps == 0 || steps + 1 > 129) return false;
    const double a = curve.interval.start, b = curve.interval.end;
    const double far = std::max(std::fabs(a), std::fabs(b));
    if (!(far <= kLargestAngle)) return false;
    const Frame& f = circle != nullptr ? circle->plane : ellipse->frame;
    const double size = std::max({std::fabs(f.origin.x), std::fabs(f.origin.y), std::fabs(f.origin.z)}) +
                        (circle != nullptr ? std::fabs(circle->radius)
                                           : std::fabs(ellipse->major_radius) + std::fabs(ellipse->minor_radius));
    // As for SurfaceSamples::stepped_points.
    constexpr double kStepNoise = 1e-12;
    noise = kStepNoise * (1.0 + far) * size;
    if (!std::isfinite(noise)) return false;
    CosSin r = turn(a);
    const CosSin d = turn((b - a) / static_cast<double>(steps));
    // The point as centre + X·cos t + Y·sin t, its vectors scaled once.
    Point centre;
    Vector x, y;
    if (circle != nullptr) {
        const CirclePoints c(*circle);
        centre = f.origin + c.along * circle->radius;
        x = (f.x_dir - c.along) * circle->radius;
        y = c.quarter * circle->radius;
    } else {
        centre = f.origin;
        x = f.x_dir * ellipse->major_radius;
        y = f.y_dir * ellipse->minor_radius;
    }
    for (std::size_t i = 0; i <= steps; ++i) {
        out[i] = centre + x * r.cos + y * r.sin;
        r = {r.cos * d.cos - r.sin * d.sin, r.sin * d.cos + r.cos * d.sin};
    }
    return true;
}

bool curve_end_points_at_fractions(const TrimmedCurve& curve, std::size_t steps, Point& first, Point& last) {
    const double a = curve.interval.start, b = curve.interval.end;
    const double t0 = fraction_parameter(a, b, 0, steps);
    const double t1 = fraction_parameter(a, b, steps, steps);
    if (const auto* line = curve.curve.get_if<Line>()) {
        const Vector d = line->derivative_vector();
        first = line->axis.origin + d * t0;
        last = line->axis.origin + d * t1;
        return true;
    }
    const bool circle = curve.curve.is<Circle>();
    if (!circle && !curve.curve.is<Ellipse>()) {
        first = curve.curve.point_at(t0);
        last = curve.curve.point_at(t1);
        return true;
    }
    // The run takes the first angle of every block directly, unless it repeats
    // the last angle of the block before.
    if (steps == 0 || steps % AngleRun::kBlock != 0 || t1 == fraction_parameter(a, b, steps - 1, steps)) return false;
    if (circle) {
        const CirclePoints point_of(*curve.curve.get_if<Circle>());
        first = point_of(turn(t0));
        last = point_of(turn(t1));
    } else {
        const EllipsePoints point_of{*curve.curve.get_if<Ellipse>()};
        first = point_of(turn(t0));
        last = point_of(turn(t1));
    }
    return true;
}

SurfaceSamples::SurfaceSamples(const Surface& surface) : surface_(surface) {
    auto take_frame = [&](const Frame& f) {
        origin_ = f.origin;
        x_ = f.x_dir;
        y_ = f.y_dir;
        z_ = f.z_dir;
    };
    if (const auto* s = surface.get_if<Cylinder>()) {
        kind_ = Kind::Cylinder;
        take_frame(s->frame);
        quarter_ = z_.cross(x_);
        along_ = z_ * z_.dot(x_);
        a_ = s->radius;
    } else if (const auto* s = surface.get_if<Sphere>()) {
        kind_ = Kind::Sphere;
        take_frame(s->frame);
        a_ = s->radius;
    } else if (const auto* s = surface.get_if<Cone>()) {
        kind_ = Kind::Cone;
        take_frame(s->frame);
        a_ = std::sin(s->half_angle);
        b_ = std::cos(s->half_angle);
        c_ = s->reference_radius;
    } else if (const auto* s = surface.get_if<Torus>()) {
        kind_ = Kind::Torus;
        take_frame(s->frame);
        a_ = s->major_radius;
        b_ = s->minor_radius;
    }
}

// Each kind's inversion as surface_analytic.cpp writes it, with polar_angle
// for std::atan2 and the hypotenuse taken plainly where that is safe.
NurbsResult<Point2> SurfaceSamples::parameters_of(const Point& p) const {
    constexpr double kOnAxis = 1e-9;
    const Vector d = p - origin_;
    const auto local = [&] { return std::array<double, 3>{d.dot(x_), d.dot(y_), d.dot(z_)}; };
    switch (kind_) {
        case Kind::Cylinder: {
            const double v = d.dot(z_);
            const Vector w = d - z_ * v;
            double u = polar_angle(quarter_.dot(w), x_.dot(w));
            if (u < 0.0) u = wrap_half_turns(u);
            return Point2{u, v};
        }
        case Kind::Sphere: {
            const auto [lx, ly, lz] = local();
            const double h = plain_hypot(lx, ly);
            if (h <= kOnAxis) return Point2{0.0, std::fabs(lz) <= kOnAxis ? 0.0 : polar_angle(lz, h)};
            return Point2{wrap_half_turns(polar_angle(ly, lx)), polar_angle(lz, h)};
        }
        case Kind::Torus: {
            const auto [lx, ly, lz] = local();
            const double g = plain_hypot(lx, ly);
            const double u = g <= kOnAxis ? 0.0 : wrap_half_turns(polar_angle(ly, lx));
            return Point2{u, wrap_half_turns(polar_angle(lz, g - a_))};
        }
        case Kind::Cone:
        case Kind::Other: break;
    }
    return surface_.parameters_of(p);
}

double SurfaceSamples::magnitude() const {
    const double origin = std::max({std::fabs(origin_.x), std::fabs(origin_.y), std::fabs(origin_.z)});
    return origin + std::fabs(a_) + std::fabs(b_) + std::fabs(c_);
}

bool SurfaceSamples::is_pole(double u, double v) const {
    switch (kind_) {
        case Kind::Cylinder:
        case Kind::Torus: return false;
        case Kind::Sphere:
            if (std::fabs(v) <= kSurelyOffPole) return false;
            return surface_.is_pole(u, v);
        case Kind::Cone: return std::fabs(v * a_ + c_) <= 1e-9;
        case Kind::Other: break;
    }
    return surface_.is_pole(u, v);
}

Point SurfaceSamples::point_at(double u, double v) {
    const Point2 uv{u, v};
    Point out;
    points_with(u_memo_, v_memo_, std::span(&uv, 1), std::span(&out, 1));
    return out;
}

void SurfaceSamples::start_run(double du, double dv) {
    u_run_ = AngleRun(du);
    v_run_ = AngleRun(dv);
}

void SurfaceSamples::run_points(std::span<const Point2> uv, std::span<Point> out) {
    points_with(u_run_, v_run_, uv, out);
}

bool SurfaceSamples::stepped_points(Point2 start, Vector2 step, std::span<Point> out, double& noise) const {
    const std::size_t n = out.size();
    if (kind_ == Kind::Other || n == 0 || n > 129) return false;
    const Point2 last{start.x + step.x * static_cast<double>(n - 1), start.y + step.y * static_cast<double>(n - 1)};
    const double far_u = std::max(std::fabs(start.x), std::fabs(last.x));
    const double far_v = std::max(std::fabs(start.y), std::fabs(last.y));
    const bool v_is_angle = kind_ == Kind::Sphere || kind_ == Kind::Torus;
    if (!(far_u <= kLargestAngle) || !(v_is_angle ? far_v <= kLargestAngle : std::isfinite(far_v))) return false;
    // Each turn adds a few units in the last place to the angle and to the
    // length of (cos, sin): over 129 turns, and with the rounding of the
    // parameters themselves, well under 1e-13 of the radii and of a length
    // parameter for each radian the angles reach. The bound is ten times that.
    constexpr double kStepNoise = 1e-12;
    noise = kStepNoise * (1.0 + far_u + (v_is_angle ? far_v : 0.0)) * (magnitude() + (v_is_angle ? 0.0 : far_v));
    CosSin cu = turn(start.x);
    const CosSin du = turn(step.x);
    CosSin cv, dv;
    if (v_is_angle) {
        cv = turn(start.y);
        dv = turn(step.y);
    }
    // One loop per kind, its vectors scaled once; the angles turn on by the
    // step's cosine and sine.
    const auto each = [&](auto point_of) {
        for (std::size_t k = 0; k < n; ++k) {
            out[k] = point_of(cu, cv, start.y + step.y * static_cast<double>(k));
            cu = {cu.cos * du.cos - cu.sin * du.sin, cu.sin * du.cos + cu.cos * du.sin};
            if (v_is_angle) cv = {cv.cos * dv.cos - cv.sin * dv.sin, cv.sin * dv.cos + cv.cos * dv.sin};
        }
    };
    switch (kind_) {
        case Kind::Cylinder: {
            const Vector x = (x_ - along_) * a_, q = quarter_ * a_;
            const Point centre = origin_ + along_ * a_;
            each([&](CosSin u, CosSin, double v) { return centre + x * u.cos + q * u.sin + z_ * v; });
            return true;
        }
        case Kind::Sphere: {
            const Vector x = x_ * a_, y = y_ * a_, z = z_ * a_;
            each([&](CosSin u, CosSin w, double) { return origin_ + (x * u.cos + y * u.sin) * w.cos + z * w.sin; });
            return true;
        }
        case Kind::Cone:
            each([&](CosSin u, CosSin, double v) {
                return origin_ + (x_ * u.cos + y_ * u.sin) * (c_ + v * a_) + z_ * (v * b_);
            });
            return true;
        case Kind::Torus: {
            const Vector z = z_ * b_;
            each([&](CosSin u, CosSin w, double) {
                return origin_ + (x_ * u.cos + y_ * u.sin) * (a_ + b_ * w.cos) + z * w.sin;
            });
            return true;
        }
        case Kind::Other: break;
    }
    return false;
}

void SurfaceSamples::points_with(AngleRun& u_angles, AngleRun& v_angles, std::span<const Point2> uv,
                                 std::span<Point> out) {
    const std::size_t n = uv.size();
    if (kind_ == Kind::Other) {
        for (std::size_t k = 0; k < n; ++k) out[k] = surface_.point_at(uv[k].x, uv[k].y);
        return;
    }
    std::array<double, AngleRun::kBlock> us, vs;
    std::array<CosSin, AngleRun::kBlock> cu, cv;
    for (std::size_t k = 0; k < n; ++k) {
        us[k] = uv[k].x;
        vs[k] = uv[k].y;
    }
    u_angles.fill(std::span(us).first(n), std::span(cu).first(n));
    // The cylinder's and the cone's v is a length, not an angle.
    if (kind_ == Kind::Sphere || kind_ == Kind::Torus) v_angles.fill(std::span(vs).first(n), std::span(cv).first(n));
    // One loop per kind, each written term by term as the kind's own point_at,
    // so that the same cosines and sines give the same point (the cylinder's
    // rotation is factored, and agrees to rounding).
    switch (kind_) {
        case Kind::Cylinder:
            for (std::size_t k = 0; k < n; ++k) {
                const Vector turned = x_ * cu[k].cos + quarter_ * cu[k].sin + along_ * (1.0 - cu[k].cos);
                out[k] = origin_ + turned * a_ + z_ * vs[k];
            }
            return;
        case Kind::Sphere:
            for (std::size_t k = 0; k < n; ++k) {
                const Vector radial = x_ * cu[k].cos + y_ * cu[k].sin;
                out[k] = origin_ + radial * (a_ * cv[k].cos) + z_ * (a_ * cv[k].sin);
            }
            return;
        case Kind::Cone:
            for (std::size_t k = 0; k < n; ++k) {
                const Vector radial = x_ * cu[k].cos + y_ * cu[k].sin;
                out[k] = origin_ + radial * (c_ + vs[k] * a_) + z_ * (vs[k] * b_);
            }
            return;
        case Kind::Torus:
            for (std::size_t k = 0; k < n; ++k) {
                const Vector radial = x_ * cu[k].cos + y_ * cu[k].sin;
                out[k] = origin_ + radial * (a_ + b_ * cv[k].cos) + z_ * (b_ * cv[k].sin);
            }
            return;
        case Kind::Other: break;
    }
}

}  // namespace tolm
