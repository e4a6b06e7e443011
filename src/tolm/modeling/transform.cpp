/*
 * A motion is checked in two stages, first its own numbers and then its effect on the model, and
 * apply_rigid_motion runs only when both pass, so a refusal leaves the model unchanged.
 */
#include "tolm/modeling/transform.h"

#include "tolm/builders/transform/rigid_motion.h"

namespace tolm {

std::string MotionError::to_string() const {
    if (const auto* p = std::get_if<NonFinitePoint>(&value)) return "point " + debug_text(p->point) + " is not finite";
    if (const auto* u = std::get_if<UncarriedSize>(&value)) return uncarried_size_text({u->place, u->size});
    // Only NonFiniteMotion is left once the other two alternatives are ruled out.
    return "rigid motion must have finite components";
}

std::expected<void, MotionError> check_motion(const Rigid& motion) {
    if (!is_finite_motion(motion)) return std::unexpected(MotionError{MotionError::NonFiniteMotion{}});
    return {};
}

std::expected<void, MotionError> move_isolated_model(Model& model, const Rigid& motion) {
    if (auto checked = check_motion(motion); !checked) return checked;
    const auto refusal = first_motion_refusal(model, motion);
    if (const auto* far = std::get_if<Point>(&refusal)) {
        return std::unexpected(MotionError{MotionError::NonFinitePoint{*far}});
    }
    // This is the builder's UncarriedSize, copied field by field into MotionError's own type of
    // that name.
    if (const auto* uncarried = std::get_if<UncarriedSize>(&refusal)) {
        return std::unexpected(MotionError{MotionError::UncarriedSize{uncarried->place, uncarried->size}});
    }
    apply_rigid_motion(model, motion);
    return {};
}

}  // namespace tolm
