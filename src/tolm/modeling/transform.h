// The rigid motion behind tolm.core.modeling.transform: a model holding only a
// copy of one entity is moved whole (builders/transform/), after the checks
// that keep its numbers finite. The copies themselves come from the handles'
// isolation (model/handles.h).
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "tolm/geometry/dim3/frame.h"
#include "tolm/model/model.h"

namespace tolm {

struct MotionError {
    // A quaternion or translation number that is NaN or infinite.
    struct NonFiniteMotion {};
    // A vertex that the motion carries beyond the finite numbers, as moved.
    struct NonFinitePoint {
        Point point;
    };
    // A radius, length or vertex spacing that the doubles at its moved place
    // are too coarse to keep (a unit arc moved by 1e300).
    struct UncarriedSize {
        Point place;
        double size;
    };

    std::variant<NonFiniteMotion, NonFinitePoint, UncarriedSize> value;

    std::string to_string() const;
};

std::expected<void, MotionError> check_motion(const Rigid& motion);

// Moves everything in the model (revision + 1), or refuses before any change
// when a moved vertex would not be finite, or when the moved coordinates could
// not keep the model's geometry apart.
std::expected<void, MotionError> move_isolated_model(Model& model, const Rigid& motion);

}  // namespace tolm
