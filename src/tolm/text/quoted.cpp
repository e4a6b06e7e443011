/*
 * Builds the quoted, single-line form of a text in one pass over its bytes. Characters with a
 * short escape are handled first, the remaining control characters go through append_code, and
 * whatever is left is copied byte by byte.
 */
#include "tolm/text/quoted.h"

#include <cstdint>

namespace tolm::text {
namespace {

const char kHex[] = "0123456789abcdef";

void append_code(std::string& out, std::uint32_t code) {
    out += "\\u{";
    // Eight digits hold any 32-bit code. They are produced lowest first and written back in
    // reverse: 0x1f is stored as f, 1 and comes out as 1f.
    char digits[8];
    int n = 0;
    do {
        digits[n++] = kHex[code & 0xF];
        code >>= 4;
    } while (code != 0);
    while (n > 0) out += digits[--n];
    out += '}';
}

}  // namespace

std::string quoted_escaped(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto byte = static_cast<unsigned char>(s[i]);
        switch (byte) {
            case '\\': out += "\\\\"; continue;
            case '"': out += "\\\""; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            append_code(out, byte);
            continue;
        }
        // The C1 controls are the two-byte characters C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < s.size()) {
            const auto next = static_cast<unsigned char>(s[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                append_code(out, next);
                ++i;
                continue;
            }
        }
        out += s[i];
    }
    out += '"';
    return out;
}

}  // namespace tolm::text
