// The closed-form inner integrals of volume_forms.h.
#include "tolm/measure/volume_forms.h"

#include <cmath>

#include "tolm/geometry/dim3/surface.h"
#include "tolm/measure/cuts.h"

namespace tolm {
namespace {

// 2^16: two ends within it are at most 2^17 / (π/2), some 83,000 quarter
// turns apart, well below kMaxIntervalBreaks.
constexpr double kNearTurns = 65536.0;
static_assert(2.0 * kNearTurns / 1.5707963267948966 + 2.0 < static_cast<double>(kMaxIntervalBreaks));

}  // namespace

std::optional<VolumeInnerForm> VolumeInnerForm::of(const Surface& surface, double base_u, double x0) {
    if (!std::isfinite(base_u)) return std::nullopt;
    VolumeInnerForm form;
    if (const auto* s = surface.get_if<Plane>()) {
        form.kind_ = Kind::Plane;
        form.frame_ = s->frame;
    } else if (const auto* s = surface.get_if<Cylinder>()) {
        form.kind_ = Kind::Cylinder;
        form.frame_ = s->frame;
        form.side_ = s->frame.z_dir.cross(s->frame.x_dir);
        form.a_ = s->radius;
    } else if (const auto* s = surface.get_if<Sphere>()) {
        form.kind_ = Kind::Sphere;
        form.frame_ = s->frame;
        form.a_ = s->radius;
    } else if (const auto* s = surface.get_if<Cone>()) {
        form.kind_ = Kind::Cone;
        form.frame_ = s->frame;
        form.a_ = s->reference_radius;
        form.sin_half_ = std::sin(s->half_angle);
        form.cos_half_ = std::cos(s->half_angle);
    } else if (const auto* s = surface.get_if<Torus>()) {
        form.kind_ = Kind::Torus;
        form.frame_ = s->frame;
        form.a_ = s->major_radius;
        form.b_ = s->minor_radius;
    } else {
        return std::nullopt;
    }
    form.base_u_ = base_u;
    form.cos_base_ = std::cos(base_u);
    form.sin_base_ = std::sin(base_u);
    form.x0_ = x0;
    return form;
}

std::optional<double> VolumeInnerForm::integral(double u, double v) const {
    const Frame& f = frame_;
    const double d = u - base_u_;
    if (kind_ == Kind::Plane) {
        // S = O + u X + v Y, N = X × Y.
        const double nx = f.x_dir.cross(f.y_dir).x;
        return nx * ((f.origin.x - x0_ + f.y_dir.x * v) * d + f.x_dir.x * (d * ((u + base_u_) / 2.0)));
    }
    // The rule this replaces cuts the interval at every quarter turn. Ends
    // within kNearTurns of 0 are finite and far fewer turns apart than any
    // list refuses, so only others are counted.
    const bool near = std::fabs(u) <= kNearTurns && std::fabs(base_u_) <= kNearTurns;
    if (!near && !quarter_turns_listable(base_u_, u)) return std::nullopt;

    // S = A + B cos u + C sin u, S_v = D + E cos u + F sin u at this v.
    Vector a, b, c, dv0, dv1, dv2;
    switch (kind_) {
        case Kind::Cylinder:
            a = (f.origin - Point{}) + f.z_dir * v;
            b = f.x_dir * a_;
            c = side_ * a_;
            dv0 = f.z_dir;
            break;
        case Kind::Sphere: {
            const double cv = std::cos(v);
            const double sv = std::sin(v);
            a = (f.origin - Point{}) + f.z_dir * (a_ * sv);
            b = f.x_dir * (a_ * cv);
            c = f.y_dir * (a_ * cv);
            dv0 = f.z_dir * (a_ * cv);
            dv1 = f.x_dir * (-a_ * sv);
            dv2 = f.y_dir * (-a_ * sv);
            break;
        }
        case Kind::Cone: {
            const double rho = a_ + v * sin_half_;
            a = (f.origin - Point{}) + f.z_dir * (v * cos_half_);
            b = f.x_dir * rho;
            c = f.y_dir * rho;
            dv0 = f.z_dir * cos_half_;
            dv1 = f.x_dir * sin_half_;
            dv2 = f.y_dir * sin_half_;
            break;
        }
        case Kind::Torus: {
            const double cv = std::cos(v);
            const double sv = std::sin(v);
            const double ring = a_ + b_ * cv;
            a = (f.origin - Point{}) + f.z_dir * (b_ * sv);
            b = f.x_dir * ring;
            c = f.y_dir * ring;
            dv0 = f.z_dir * (b_ * cv);
            dv1 = f.x_dir * (-b_ * sv);
            dv2 = f.y_dir * (-b_ * sv);
            break;
        }
        case Kind::Plane:
            break;
    }
    // S_u = C cos u − B sin u, so N.x = n_c c + n_s s + n_cc c² + n_ss s² + n_cs c s.
    const double n_c = c.cross(dv0).x;
    const double n_s = -b.cross(dv0).x;
    const double n_cc = c.cross(dv1).x;
    const double n_ss = -b.cross(dv2).x;
    const double n_cs = c.cross(dv2).x - b.cross(dv1).x;
    const double a0 = a.x - x0_;
    const double a1 = b.x;
    const double a2 = c.x;

    // The density's coefficients on c, s, c², s², c s, c³, s³, c² s, c s².
    const double k_c = a0 * n_c;
    const double k_s = a0 * n_s;
    const double k_cc = a0 * n_cc + a1 * n_c;
    const double k_ss = a0 * n_ss + a2 * n_s;
    const double k_cs = a0 * n_cs + a1 * n_s + a2 * n_c;
    const double k_ccc = a1 * n_cc;
    const double k_sss = a2 * n_ss;
    const double k_ccs = a1 * n_cs + a2 * n_cc;
    const double k_css = a1 * n_ss + a2 * n_cs;

    const double cu = std::cos(u);
    const double su = std::sin(u);
    const double c0 = cos_base_;
    const double s0 = sin_base_;
    const double ds = su - s0;
    const double dc = cu - c0;
    const double dsc = su * cu - s0 * c0;
    const double ds2 = su * su - s0 * s0;
    const double ds3 = su * su * su - s0 * s0 * s0;
    const double dc3 = cu * cu * cu - c0 * c0 * c0;
    // Antiderivatives: c → s, s → −c, c² → (u + s c)/2, s² → (u − s c)/2,
    // c s → s²/2, c³ → s − s³/3, s³ → −c + c³/3, c² s → −c³/3, c s² → s³/3.
    return k_c * ds - k_s * dc + k_cc * (d + dsc) / 2.0 + k_ss * (d - dsc) / 2.0 + k_cs * ds2 / 2.0 +
           k_ccc * (ds - ds3 / 3.0) + k_sss * (dc3 / 3.0 - dc) - k_ccs * dc3 / 3.0 + k_css * ds3 / 3.0;
}

}  // namespace tolm
