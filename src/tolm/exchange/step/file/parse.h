// The reader of clear-text exchange structures: a recursive descent over the
// borrowed text that checks syntax only and gives an indexed document (value.h)
// or the first syntax error with its line and column (errors.h). Schema and
// references are checked later, by the importer through attributes.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "tolm/exchange/step/file/errors.h"
#include "tolm/exchange/step/file/value.h"

namespace tolm {

// Lists and typed values nest at most this deep inside a record's parameters;
// one level more is a syntax error at its "(" or keyword, so that no input can
// exhaust the stack of the reader or of anything that walks its values.
inline constexpr std::size_t kMaxPart21Nesting = 256;

// The document, or StepError::Syntax. A failure leaves nothing behind.
std::expected<Part21Document, StepError> read_part21_document(std::string_view text);

// Where a byte offset of a text stands: the 1-based line (line feeds before it,
// plus one) and the 1-based column in bytes from the last line feed. Counted in
// 64 bits and saturated at 4294967295, so that positions past 4 GiB of text
// never wrap round to a wrong place.
struct TextPosition {
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};
TextPosition text_position(std::string_view text, std::size_t offset);
// The same from the counts: line feeds before the offset and bytes between the
// last of them (or the start) and the offset.
TextPosition position_after(std::uint64_t line_feeds, std::uint64_t line_bytes);

}  // namespace tolm
