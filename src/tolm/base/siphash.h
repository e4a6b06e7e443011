// SipHash-1-3 (one compression round per block, three finalisation rounds):
// our own, because its values are observable (the hash of topology objects
// in Python) and must not change with a library's choice of hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tolm {

// The hash of the bytes under the 128-bit key (k0, k1).
std::uint64_t siphash13(std::span<const std::byte> message, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

// The hash, under zero keys, of the 16 bytes that are `first` then `second`,
// each as 8 little-endian bytes.
std::uint64_t siphash13_of_words(std::uint64_t first, std::uint64_t second);

}  // namespace tolm
