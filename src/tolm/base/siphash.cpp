/*
 * Computes a keyed hash by mixing the message into four 64-bit words, eight bytes at a time.
 * siphash13 seeds SipState from the key, absorbs each whole block, then one closing block of
 * leftover bytes and length, and finish folds the four words into one. siphash13_of_words lays its
 * words out as 16 bytes and takes the same road.
 */
#include "tolm/base/siphash.h"

#include <array>
#include <bit>

namespace tolm {
namespace {

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void absorb(std::uint64_t block) {
        v3 ^= block;
        round();
        v0 ^= block;
    }

    std::uint64_t finish() {
        v2 ^= 0xff;
        round();
        round();
        round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

// Bytes in little-endian order, whatever the machine's own order.
std::uint64_t little_endian_word(std::span<const std::byte> bytes) {
    // At most eight bytes may come in: a ninth would shift by 64, which is undefined. No bytes
    // give 0.
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        word |= std::uint64_t{std::to_integer<std::uint8_t>(bytes[i])} << (8 * i);
    }
    return word;
}

}  // namespace

std::uint64_t siphash13(std::span<const std::byte> message, std::uint64_t k0, std::uint64_t k1) {
    SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
               k1 ^ 0x7465646279746573ULL};
    const std::size_t whole = message.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) s.absorb(little_endian_word(message.subspan(i, 8)));
    // The last block carries the message length in its top byte.
    std::uint64_t last = std::uint64_t{message.size() & 0xff} << 56;
    // Fewer than eight bytes remain, so they never touch the length byte: an 11-byte message puts
    // three bytes in bits 0 to 23 and the 11 in bits 56 to 63.
    last |= little_endian_word(message.subspan(whole));
    s.absorb(last);
    return s.finish();
}

std::uint64_t siphash13_of_words(std::uint64_t first, std::uint64_t second) {
    std::array<std::byte, 16> bytes;
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[i] = static_cast<std::byte>(first >> (8 * i));
        bytes[8 + i] = static_cast<std::byte>(second >> (8 * i));
    }
    return siphash13(bytes);
}

}  // namespace tolm
