#include "tolm/exchange/step/export/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace tolm {
namespace {

std::atomic<std::uint64_t> default_file_counter{0};

std::error_code last_os_error() { return std::error_code(errno, std::system_category()); }

// open(2), tried again when a signal interrupts it.
int open_retrying(const std::filesystem::path& path, int flags, mode_t mode) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes the whole text and closes the file, which is closed on every path.
std::expected<void, std::error_code> write_all_and_close(int fd, std::string_view text) {
    const char* next = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const std::error_code error = written < 0 ? last_os_error() : std::make_error_code(std::errc::io_error);
            ::close(fd);
            return std::unexpected(error);
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    // A failed close can be the first report of a failed write (a full disk on
    // a network file system); an interrupted one has closed the file already.
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(last_os_error());
    return {};
}

}  // namespace

std::string default_step_file_name(std::uint64_t process_id, std::uint64_t number) {
    return "tolm_" + std::to_string(process_id) + "_" + std::to_string(number) + ".step";
}

std::uint64_t take_default_file_number() { return default_file_counter.fetch_add(1); }

std::expected<std::filesystem::path, StepIoError> default_step_directory() {
    std::error_code error;
    std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    if (!error) return directory;
    // The library's error does not say which directory it looked for; on POSIX
    // that is the first of these variables that is set, else /tmp.
    std::string tried = "/tmp";
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        if (const char* value = std::getenv(name)) {
            tried = value;
            break;
        }
    }
    return std::unexpected(StepIoError{std::move(tried), error});
}

std::expected<void, StepIoError> write_step_file(const std::filesystem::path& path, std::string_view text) {
    const int fd = open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(StepIoError{path.native(), last_os_error()});
    auto written = write_all_and_close(fd, text);
    if (!written) return std::unexpected(StepIoError{path.native(), written.error()});
    return {};
}

std::expected<std::filesystem::path, StepIoError> write_default_step_file(
    const std::filesystem::path& directory, std::string_view text, std::uint64_t process_id,
    absl::FunctionRef<std::uint64_t()> next_number) {
    std::filesystem::path path;
    for (int attempt = 0; attempt < kDefaultFileAttempts; ++attempt) {
        path = directory / default_step_file_name(process_id, next_number());
        // O_EXCL refuses any existing name, a symbolic link included, whatever
        // it points to; O_NOFOLLOW says the same where O_EXCL alone might not.
        const int fd = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST || errno == ELOOP) continue;
            return std::unexpected(StepIoError{path.native(), last_os_error()});
        }
        auto written = write_all_and_close(fd, text);
        if (!written) return std::unexpected(StepIoError{path.native(), written.error()});
        return path;
    }
    return std::unexpected(StepIoError{path.native(), std::error_code(EEXIST, std::system_category())});
}

std::expected<std::filesystem::path, StepIoError> write_default_step_file(std::string_view text) {
    auto directory = default_step_directory();
    if (!directory) return std::unexpected(std::move(directory.error()));
    return write_default_step_file(*directory, text, static_cast<std::uint64_t>(::getpid()),
                                   take_default_file_number);
}

}  // namespace tolm
