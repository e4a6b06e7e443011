// Text fields in diagnostic forms are written between double quotes: as is
// (quoted), or escaped so that any text stays on one line (quoted_escaped).
#pragma once

#include <string>
#include <string_view>

namespace tolm::text {

inline std::string quoted(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    out += s;
    out += '"';
    return out;
}

// Between double quotes, with a backslash before a backslash or a double
// quote, TAB, CR, LF and NUL as \t, \r, \n and \0, and every other control
// character (Unicode category Cc: U+0001 to U+001F, U+007F, U+0080 to U+009F)
// as \u{...} with its code in lowercase hexadecimal. Bytes that start no
// well-formed UTF-8 character are copied unchanged.
std::string quoted_escaped(std::string_view s);

}  // namespace tolm::text
