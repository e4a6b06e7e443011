#include "tolm/modeling/transform.h"

#include "tolm/builders/transform/rigid_motion.h"

namespace tolm {

std::string MotionError::to_string() const {
    if (const auto* p = std::get_if<NonFinitePoint>(&value)) return "point " + debug_text(p->point) + " is not finite";
    if (const auto* u = std::get_if<UncarriedSize>(&value)) return uncarried_size_text({u->place, u->size});
    return "rigid motion must have finite components";
}

std::expected<void, MotionError> check_motion(const Rigid& motion) {
    if (!is_finite_motion(motion)) return std::unexpected(MotionError{MotionError::NonFiniteMotion{}});
    return {};
}

std::expected<void, MotionError> move_isolated_model(Model& model, const Rigid& motion) {
    if (auto checked = check_motion(motion); !checked) return checked;
    if (auto far = first_non_finite_moved_point(model, motion)) {
        return std::unexpected(MotionError{MotionError::NonFinitePoint{*far}});
    }
    if (auto uncarried = first_uncarried_size(model, motion)) {
        return std::unexpected(MotionError{MotionError::UncarriedSize{uncarried->place, uncarried->size}});
    }
    apply_rigid_motion(model, motion);
    return {};
}

}  // namespace tolm
