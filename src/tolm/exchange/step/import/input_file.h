// Where imported STEP text comes from on disk: the whole file, read at once
// and refused unless it is UTF-8, the error carrying the path as given.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "tolm/exchange/step/file/errors.h"

namespace tolm {

// The error of bytes that are not UTF-8: "stream did not contain valid UTF-8".
std::error_code invalid_utf8_error();

// Whether the bytes are UTF-8: no overlong forms, surrogates or code points
// above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

std::expected<std::string, StepIoError> read_step_file(const std::filesystem::path& path);

}  // namespace tolm
