// Counts every heap allocation of the benchmark program that includes it, so
// that a benchmark can report how many allocations one call makes. Include it
// from exactly one source file of a program: it replaces the global operator
// new and delete.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace bench_allocations {

inline std::size_t count = 0;

// Allocations per iteration since `before`, as a benchmark counter.
inline benchmark::Counter per_iteration(std::size_t before, const benchmark::State& state) {
    return benchmark::Counter(static_cast<double>(count - before) / static_cast<double>(state.iterations()));
}

// Runs `call` once per iteration and reports the allocations of one call as
// the counter "allocations".
template <typename F>
void timed(benchmark::State& state, F&& call) {
    std::size_t allocations = 0, calls = 0;
    for (auto _ : state) {
        const std::size_t at = count;
        call();
        allocations += count - at;
        ++calls;
    }
    state.counters["allocations"] = static_cast<double>(allocations) / static_cast<double>(calls);
}

}  // namespace bench_allocations

// GCC pairs the replaced operator new with free() as if it were the builtin
// one and warns; the pair is consistent here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++bench_allocations::count;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
