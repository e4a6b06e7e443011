// LazyCell: a value built on first use and kept until it is reset, the holder
// of a model's derived caches. A shared model is read from several handles, so
// the first readers agree on one build: one builds under the cell's lock, the
// others wait and then share the result. Resetting needs exclusive access to
// the owner, so it never meets a build in progress.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace tolm {

template <typename T>
class LazyCell {
public:
    LazyCell() = default;
    ~LazyCell() { reset(); }

    // A derived value is not carried into a copy; a moved cell takes the value
    // along (it still describes the same state) and leaves the source empty.
    LazyCell(const LazyCell&) = delete;
    LazyCell& operator=(const LazyCell&) = delete;
    LazyCell(LazyCell&& other) noexcept : value_(other.value_.exchange(nullptr)) {}
    LazyCell& operator=(LazyCell&& other) noexcept {
        if (this != &other) {
            reset();
            value_.store(other.value_.exchange(nullptr));
        }
        return *this;
    }

    // The value, built by `build` when the cell is empty.
    template <typename Build>
    const T& get(Build&& build) const {
        if (const T* value = value_.load(std::memory_order_acquire)) return *value;
        std::lock_guard lock(mutex_);
        if (const T* value = value_.load(std::memory_order_relaxed)) return *value;
        auto built = std::make_unique<T>(std::forward<Build>(build)());
        const T* value = built.release();
        value_.store(value, std::memory_order_release);
        return *value;
    }

    bool is_built() const { return value_.load(std::memory_order_acquire) != nullptr; }
    // The value if it is built, else nothing; never builds.
    const T* peek() const { return value_.load(std::memory_order_acquire); }

    // Every edit resets the model's cells, mostly empty ones: a plain load
    // tells that apart without the cost of an exchange. Resetting needs
    // exclusive access, so no build can fill the cell in between.
    void reset() {
        if (value_.load(std::memory_order_relaxed) == nullptr) return;
        delete value_.exchange(nullptr, std::memory_order_acq_rel);
    }

    // Takes the value out, leaving the cell empty; and puts one back into an
    // empty cell. For an owner that knows a change leaves the value true.
    std::unique_ptr<const T> take() { return std::unique_ptr<const T>(value_.exchange(nullptr)); }
    // The same, writable: for an owner that patches the value to follow a change
    // (the value was made writable; only its holder here is const).
    std::unique_ptr<T> take_for_update() { return std::unique_ptr<T>(const_cast<T*>(value_.exchange(nullptr))); }
    void put(std::unique_ptr<const T> value) {
        reset();
        value_.store(value.release(), std::memory_order_release);
    }

private:
    mutable std::atomic<const T*> value_{nullptr};
    mutable std::mutex mutex_;
};

}  // namespace tolm
