// Runs a piece of a test under a time limit, for inputs that must end in a
// result and not in a hang: a call that overruns fails the run at once, since
// a thread that never returns cannot be joined.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

namespace tolm::testing {

template <typename F>
void within_time_limit(std::chrono::seconds limit, F&& body) {
    std::packaged_task<void()> task(std::forward<F>(body));
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "a call did not finish within %lld s\n", static_cast<long long>(limit.count()));
        std::fflush(nullptr);
        std::_Exit(1);
    }
    worker.join();
    done.get();  // an exception of the body fails the test here
}

}  // namespace tolm::testing
