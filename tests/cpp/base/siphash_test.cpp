#include "tolm/base/siphash.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tolm {
namespace {

struct SipHashWordsCase {
    std::uint64_t first, second;
    std::int64_t expected;  // the result read as a signed number, as Python sees it
};

// The address of a model and a key in packed form (version << 32 | index).
constexpr SipHashWordsCase kSipHashWordsCases[] = {
    {0, 0, 8556445246977061536},
    {0x1000, (std::uint64_t{1} << 32) | 1, -2643962032028629887},
    {0x7f0000001000, (std::uint64_t{1} << 32) | 3, 1119960721024264696},
    // A loop's null key: index 0xFFFFFFFF, version 1.
    {0x7f0000001000, (std::uint64_t{1} << 32) | 0xFFFFFFFF, 228749027094350709},
};

TEST(SipHash, CheckValuesOfTwoWords) {
    for (const auto& c : kSipHashWordsCases) {
        EXPECT_EQ(static_cast<std::int64_t>(siphash13_of_words(c.first, c.second)), c.expected)
            << std::hex << c.first << " " << c.second;
    }
}

TEST(SipHash, WordsAreHashedAsTheirLittleEndianBytes) {
    const std::uint64_t first = 0x0123456789abcdef, second = 0xfedcba9876543210;
    std::array<std::byte, 16> bytes;
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[i] = static_cast<std::byte>(first >> (8 * i));
        bytes[8 + i] = static_cast<std::byte>(second >> (8 * i));
    }
    EXPECT_EQ(siphash13(bytes), siphash13_of_words(first, second));
}

// Every message length from 0 to 17 takes its own path through the tail; each
// must differ from the next, and a longer zero message from a shorter one.
TEST(SipHash, EveryTailLengthGivesItsOwnValue) {
    std::vector<std::uint64_t> seen;
    const std::vector<std::byte> zeros(17, std::byte{0});
    for (std::size_t n = 0; n <= zeros.size(); ++n) {
        const std::uint64_t h = siphash13(std::span(zeros).first(n));
        for (std::uint64_t other : seen) EXPECT_NE(h, other) << n;
        seen.push_back(h);
    }
    EXPECT_NE(siphash13(std::span(zeros).first(16), 1, 0), siphash13(std::span(zeros).first(16)));
}

}  // namespace
}  // namespace tolm
