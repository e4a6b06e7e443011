/*
 * Checks the UTF-8 test on strings in memory, then the reader that loads a whole file and refuses
 * one that is not UTF-8. The file test keeps to one temporary path: it is rewritten at each size,
 * then with a bad last byte, then removed, so the final read meets a missing file. Its steps
 * depend on that order.
 */
#include "tolm/exchange/step/import/input_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace tolm {
namespace import_input_file_test {
namespace {

TEST(StepInputFile, Utf8IsCheckedWhereverItsBytesFall) {
    // Each byte sequence after every count of ASCII bytes from 0 to 17, so
    // that it starts at each place of an eight-byte word, and with ASCII after.
    const struct {
        const char* name;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"two bytes", "\xC3\xA9", true},
        {"three bytes", "\xE2\x82\xAC", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"a lone continuation", "\x80", false},
        {"an overlong form", "\xC0\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut short", "\xE2\x82", false},
        {"a byte of FF", "\xFF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t before = 0; before < 18; ++before) {
            const std::string head(before, 'a');
            // The sequence is tried both as the end of the text and with more behind it. E2 82
            // runs out of input in the first form and meets 'b' in place of a continuation byte in
            // the second.
            EXPECT_EQ(is_valid_utf8(head + c.bytes), c.valid) << before;
            EXPECT_EQ(is_valid_utf8(head + c.bytes + "bcdefghijk"), c.valid) << before;
        }
    }
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8(std::string(100, 'x')));
}

TEST(StepInputFile, FilesAreReadWhole) {
    const std::filesystem::path directory = std::filesystem::temp_directory_path();
    // The process id keeps test runs at the same time from sharing a file.
    const std::filesystem::path path = directory / ("tolm_input_file_test_" + std::to_string(::getpid()) + ".step");
    // Empty, small, a read's worth and past it, and one that is not UTF-8.
    for (const std::size_t size : {std::size_t{0}, std::size_t{7}, std::size_t{1} << 16, (std::size_t{1} << 17) + 3}) {
        std::string text;
        // The pattern repeats every 23 bytes, which divides no power of two, so a block of such a
        // size lost or read twice would shift the letters.
        for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('a' + i % 23);
        {
            // The inner scope closes the stream, so the bytes are written out before the read.
            std::ofstream out(path, std::ios::binary);
            out << text;
        }
        const auto read = read_step_file(path);
        ASSERT_TRUE(read.has_value()) << size;
        EXPECT_EQ(*read, text) << size;
    }
    {
        std::ofstream out(path, std::ios::binary);
        // The bad byte sits at offset 70000, past the first 65536 bytes.
        out << std::string(70000, 'a') << '\xFF';
    }
    const auto refused = read_step_file(path);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().error, invalid_utf8_error());
    std::filesystem::remove(path);
    const auto missing = read_step_file(path);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().error, std::error_code(ENOENT, std::system_category()));
}

}  // namespace
}  // namespace import_input_file_test
}  // namespace tolm
