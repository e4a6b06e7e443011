/*
 * Loads a whole file into a string and refuses it unless its bytes are well-formed UTF-8.
 * read_step_file opens the file, sizes a buffer, reads to the end and then validates. Opening,
 * reading and validating can each fail, and the error pairs the path with either the system's
 * errno code or the one invalid_utf8_error builds. The validator decodes multi-byte sequences in
 * full, because the range of the lead byte alone does not rule out every bad form.
 */
#include "tolm/exchange/step/import/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tolm {
namespace {

class Utf8Category final : public std::error_category {
public:
    const char* name() const noexcept override { return "utf-8"; }
    std::string message(int) const override { return "stream did not contain valid UTF-8"; }
};

// Error codes compare their category by address, so one static object serves every call.
const Utf8Category& utf8_category() {
    static const Utf8Category category;
    return category;
}

std::error_code last_os_error() { return std::error_code(errno, std::system_category()); }

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::error_code invalid_utf8_error() { return std::error_code(1, utf8_category()); }

bool is_valid_utf8(std::string_view bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Files are nearly all ASCII: eight bytes at a time while no byte has
        // its top bit set.
        while (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if ((word & 0x8080808080808080ULL) != 0) break;
            i += 8;
        }
        // The word loop can stop exactly at the end, where bytes[i] would be out of range.
        if (i >= n) break;
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t code;
        // C0 and C1 could only begin overlong two-byte forms, so starting at C2 leaves nothing for
        // the later range checks to catch at this length.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (n - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (!continuation(next)) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // E0 80 80 decodes to 0 and F4 90 80 80 to 0x110000; both pass the lead and continuation
        // tests and fail only here.
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) return false;
        if (code >= 0xD800 && code <= 0xDFFF) return false;
        i += length;
    }
    return true;
}

std::expected<std::string, StepIoError> read_step_file(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(StepIoError{path.native(), last_os_error()});
    std::string text;
    // Read straight into the text, sized from the file's own size when it
    // has one (a pipe or a growing file still reads to its end).
    struct stat status {};
    std::size_t size = 0;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        size = static_cast<std::size_t>(status.st_size);
    }
    std::size_t filled = 0;
    // The spare byte lets a file of the expected size reach its end without growing: 10 bytes fill
    // 10 of 11, and the next read returns 0.
    text.resize(size + 1);
    for (;;) {
        if (filled == text.size()) text.resize(std::max<std::size_t>(text.size() * 2, 1 << 16));
        const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Taken before close, which may overwrite errno.
            const std::error_code error = last_os_error();
            ::close(fd);
            return std::unexpected(StepIoError{path.native(), error});
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    text.resize(filled);
    ::close(fd);
    if (!is_valid_utf8(text)) return std::unexpected(StepIoError{path.native(), invalid_utf8_error()});
    return text;
}

}  // namespace tolm
