// The table of scaled powers of five behind nearest_double (decimal.h), worked
// out by the compiler in exact integer arithmetic, so that no generated data
// is kept beside the code.
#include "tolm/text/decimal.h"

#include <cstddef>

namespace tolm::text::decimal_detail {
namespace {

// An unsigned integer of 28 words, least significant word first: room for
// 2^1760, above every 2^b divided below (b at most 2 · 795 + 128).
struct Big {
    static constexpr std::size_t kWords = 28;
    std::array<std::uint64_t, kWords> words{};

    constexpr int bit_length() const {
        for (std::size_t i = kWords; i-- > 0;) {
            if (words[i] != 0) return static_cast<int>(64 * i) + 64 - std::countl_zero(words[i]);
        }
        return 0;
    }
    constexpr bool bit(int k) const { return (words[static_cast<std::size_t>(k) / 64] >> (k % 64)) & 1; }
    constexpr void times(std::uint64_t m) {
        unsigned __int128 carry = 0;
        for (std::uint64_t& w : words) {
            const unsigned __int128 p = static_cast<unsigned __int128>(w) * m + carry;
            w = static_cast<std::uint64_t>(p);
            carry = p >> 64;
        }
    }
    // Floor division by a small divisor.
    constexpr void divide(std::uint64_t d) {
        unsigned __int128 remainder = 0;
        for (std::size_t i = kWords; i-- > 0;) {
            const unsigned __int128 current = (remainder << 64) | words[i];
            words[i] = static_cast<std::uint64_t>(current / d);
            remainder = current % d;
        }
    }
    constexpr void add_one() {
        for (std::uint64_t& w : words) {
            if (++w != 0) return;
        }
    }
    // Bits `from` to `from` + 127 as a pair; bits beyond the number are zero.
    constexpr Wide window(int from) const {
        Wide out;
        for (int k = 0; k < 128; ++k) {
            const int at = from + k;
            if (at < 0 || at >= static_cast<int>(64 * kWords) || !bit(at)) continue;
            if (k < 64) {
                out.low |= std::uint64_t{1} << k;
            } else {
                out.high |= std::uint64_t{1} << (k - 64);
            }
        }
        return out;
    }
    // Shifted right by `k` bits (floor).
    constexpr Big shifted_down(int k) const {
        Big out;
        const auto word_shift = static_cast<std::size_t>(k / 64);
        const int bit_shift = k % 64;
        for (std::size_t i = 0; i + word_shift < kWords; ++i) {
            std::uint64_t w = words[i + word_shift] >> bit_shift;
            if (bit_shift != 0 && i + word_shift + 1 < kWords) w |= words[i + word_shift + 1] << (64 - bit_shift);
            out.words[i] = w;
        }
        return out;
    }
};

constexpr int kReciprocalBits = 1760;

// The highest 128 bits of n, its leading bit at bit 127 (a shorter n shifted
// up, a longer one truncated).
constexpr Wide leading_128(const Big& n) { return n.window(n.bit_length() - 128); }

constexpr std::array<Wide, kHighestPower - kLowestPower + 1> build_powers_of_five() {
    std::array<Wide, kHighestPower - kLowestPower + 1> table{};
    // 5^q for q ≥ 0, exactly, truncated to its leading 128 bits.
    Big power;
    power.words[0] = 1;
    for (int q = 0; q <= kHighestPower; ++q) {
        table[static_cast<std::size_t>(q - kLowestPower)] = leading_128(power);
        power.times(5);
    }
    // 1 / 5^n for n = -q > 0: floor(2^b / 5^n) + 1 with b the bit length z
    // of 5^n plus 127 where 5^n fits 64 bits (n ≤ 27: then the 128 bits
    // are those of the ceiling of the reciprocal), else 2z + 128 bits
    // before truncating to 128 (a truncation of the exact reciprocal). The
    // floors come from floor(2^1760 / 5^n), kept exactly from one n to the
    // next by one division by 5 (the floor of a floor is the floor).
    Big reciprocal;
    reciprocal.words[kReciprocalBits / 64] = std::uint64_t{1} << (kReciprocalBits % 64);
    Big five_power;
    five_power.words[0] = 1;
    for (int n = 1; n <= -kLowestPower; ++n) {
        reciprocal.divide(5);
        five_power.times(5);
        const int z = five_power.bit_length();
        const int b = n <= 27 ? z + 127 : 2 * z + 128;
        Big c = reciprocal.shifted_down(kReciprocalBits - b);
        c.add_one();
        table[static_cast<std::size_t>(-n - kLowestPower)] = leading_128(c);
    }
    return table;
}

constexpr std::array<Wide, kHighestPower - kLowestPower + 1> kTable = build_powers_of_five();

// Known entries: 5^0, 5^1 and 5^-1 scaled to 128 bits.
static_assert(kTable[-kLowestPower].high == 0x8000000000000000 && kTable[-kLowestPower].low == 0);
static_assert(kTable[1 - kLowestPower].high == 0xA000000000000000 && kTable[1 - kLowestPower].low == 0);
static_assert(kTable[-1 - kLowestPower].high == 0xCCCCCCCCCCCCCCCC && kTable[-1 - kLowestPower].low == 0xCCCCCCCCCCCCCCCD);

}  // namespace

const std::array<Wide, kHighestPower - kLowestPower + 1> kPowersOfFive = kTable;

}  // namespace tolm::text::decimal_detail
