// Where exported STEP text goes on disk: a path the caller names, created or
// truncated, or a default file "tolm_{process id}_{n}.step" in the temporary
// directory, n from one process-wide counter. Default files are always new
// files: the shared directory may hold a planted file or symbolic link under
// the next name, which is never written through.
#pragma once

#include <absl/functional/function_ref.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "tolm/exchange/step/file/errors.h"

namespace tolm {

// At most this many names are tried for one default file.
inline constexpr int kDefaultFileAttempts = 100;

// "tolm_{process_id}_{number}.step"
std::string default_step_file_name(std::uint64_t process_id, std::uint64_t number);

// The next value of the process-wide counter of default files: 0 for the first
// call in a process, then 1, 2, ...; one atomic step, so no two calls of one
// process get the same value.
std::uint64_t take_default_file_number();

// The system's temporary directory; when it gives none, the error names the
// directory that was tried.
std::expected<std::filesystem::path, StepIoError> default_step_directory();

// Writes `text` to `path`, creating the file or truncating the one there. The
// error carries the path as given.
std::expected<void, StepIoError> write_step_file(const std::filesystem::path& path, std::string_view text);

// Writes `text` to a new default file in `directory` and returns its path. The
// file is created exclusively (never an existing file, never through a
// symbolic link) and readable by its owner alone; when the name is taken, the
// next number is drawn, up to kDefaultFileAttempts names, after which the
// error is "File exists" for the last name tried.
std::expected<std::filesystem::path, StepIoError> write_default_step_file(
    const std::filesystem::path& directory, std::string_view text, std::uint64_t process_id,
    absl::FunctionRef<std::uint64_t()> next_number);

// The same in the temporary directory, for this process, with the
// process-wide counter.
std::expected<std::filesystem::path, StepIoError> write_default_step_file(std::string_view text);

}  // namespace tolm
