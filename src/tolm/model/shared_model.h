// SharedModel: a finished Model behind an atomic reference count, never changed
// again. The Python Model class and every topology handle (handles.h) hold one
// reference; the model is freed with the last. Its identity is the address of
// the model inside the shared allocation.
#pragma once

#include <memory>
#include <utility>

#include "tolm/model/model.h"

namespace tolm {

class SharedModel {
public:
    // Moves the model into a new shared allocation with one reference.
    explicit SharedModel(Model model) : model_(std::make_shared<const Model>(std::move(model))) {}

    // Copies add a reference; the count is atomic, so references may be
    // released on any thread.
    SharedModel(const SharedModel&) = default;
    SharedModel& operator=(const SharedModel&) = default;
    SharedModel(SharedModel&&) noexcept = default;
    SharedModel& operator=(SharedModel&&) noexcept = default;

    // Read-only: nothing obtains a shared model for writing. Its lazily built
    // caches are built inside it on first use, which changes nothing it
    // describes. A moved-from reference holds no model.
    const Model& model() const { return *model_; }
    const Model* operator->() const { return model_.get(); }
    const Model* address() const { return model_.get(); }

    // Drops this reference early (a fault path that must not keep the model).
    void release() { model_.reset(); }

    // The same shared model, not an equal one.
    friend bool operator==(const SharedModel& a, const SharedModel& b) { return a.model_ == b.model_; }

private:
    std::shared_ptr<const Model> model_;
};

}  // namespace tolm
