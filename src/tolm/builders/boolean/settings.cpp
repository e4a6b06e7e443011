/*
 * Turns a tolerance policy and a model scale into one set of budgets, refusing unusable ones, and
 * copies budgets into the intersection options. The budgets come from `from_policy`;
 * `with_pair_budgets` writes six of them into a copy of the settings, and `with_explicit` builds
 * on that copy to fix the policy as well.
 */
#include "tolm/builders/boolean/settings.h"

#include <algorithm>
#include <cmath>

#include "tolm/builders/boolean/errors.h"

namespace tolm {

std::string OperandId::message() const {
    return tag == Tag::Target ? std::string("the target") : "tools[" + std::to_string(index) + "]";
}

namespace {

// NaN fails the comparison and infinity the second test.
bool positive_finite(double x) { return x > 0.0 && std::isfinite(x); }

// √1e-9: the coarse budget per unit of scale.
constexpr double kCoarsePerScale = 3.1622776601683795e-05;

}  // namespace

std::expected<BooleanTolerances, BooleanError> BooleanTolerances::from_policy(const TolerancePolicy& policy,
                                                                              double scale) {
    const auto refused = [] { return std::unexpected(BooleanError(BooleanError::InvalidTolerancePolicy{})); };
    if (!positive_finite(scale)) return refused();
    BooleanTolerances t;
    if (const auto* e = std::get_if<TolerancePolicy::Explicit>(&policy.value)) {
        // The `scale` argument is only checked here: the budgets keep the scale they carry.
        t = e->tolerances;
    } else {
        const double base = std::get<TolerancePolicy::Relative>(policy.value).base;
        t.linear = base * scale;
        t.secondary_linear = t.linear;
        // Parameters grow with the model (a cylinder's height, a plane's
        // lengths): beyond 1e4 a fixed 1e-10 nears their rounding, and the
        // trace stalls on it.
        t.parametric = std::max(1e-10, 1e-14 * scale);
        t.angular = 1e-8;
        t.box_pad = t.linear;
        t.probe_clearance = t.linear * 100.0;
        t.coarse_linear = scale * kCoarsePerScale;
        // Equals scale·√base: at scale 100 and base 1e-9, linear is 1e-7 and contact about
        // 3.16e-3, the same as coarse_linear.
        t.contact = std::sqrt(scale * t.linear);
        t.scale = scale;
    }
    // Also catches a base that is zero, negative or NaN, and products that overflow or underflow
    // to 0.
    for (double budget : {t.linear, t.secondary_linear, t.parametric, t.angular, t.probe_clearance, t.coarse_linear,
                          t.contact, t.scale})
        if (!positive_finite(budget)) return refused();
    if (!std::isfinite(t.box_pad) || t.box_pad < 0.0) return refused();
    return t;
}

BooleanSettings BooleanSettings::with_pair_budgets(const BooleanTolerances& t) const {
    BooleanSettings s = *this;
    s.intersection.distance_tolerance = t.linear;
    s.intersection.on_surface_tolerance = t.secondary_linear;
    s.intersection.fit_tolerance = t.coarse_linear;
    s.intersection.parameter_tolerance = t.parametric;
    s.intersection.angle_tolerance = t.angular;
    s.intersection.box_margin = t.box_pad;
    return s;
}

BooleanSettings BooleanSettings::with_explicit(const BooleanTolerances& t) const {
    BooleanSettings s = with_pair_budgets(t);
    // A later `from_policy` on these settings returns `t` unchanged for any valid scale, instead
    // of deriving new budgets.
    s.tolerance_policy.value = TolerancePolicy::Explicit{t};
    return s;
}

}  // namespace tolm
