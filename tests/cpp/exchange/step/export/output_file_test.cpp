/*
 * Writes STEP text to real files, both at a path the caller gives and under a generated name in a
 * directory, and reads back the content, the permissions and the error messages. Each test that
 * touches the disk works in a scratch directory of its own. The number source is passed in where
 * names matter, so every retry can be foretold. Error texts are compared whole, with the path and
 * the system's error number, and so depend on the platform.
 */
#include "tolm/exchange/step/export/output_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace tolm {
namespace {

namespace fs = std::filesystem;

// A fresh directory of its own for each test, removed with everything in it.
class ScratchDirectory {
public:
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and path_ is
    // taken from it only afterwards. ADD_FAILURE is used because the ASSERT macros return from the
    // function, which a constructor does not allow.
    ScratchDirectory() {
        std::string pattern = (fs::temp_directory_path() / "tolm_output_file_test_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~ScratchDirectory() {
        // The overload with an error code keeps the destructor from throwing when something cannot
        // be removed.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A file that cannot be opened reads as an empty string, so an absent file and an empty one look
// the same here.
std::string contents_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the next step of a test.
void put_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Numbers counted up from `first`, noting how many were drawn.
struct Numbers {
    // Tests pass this through std::ref. A copy would count on its own, leaving drawn at 0 in the
    // test and starting the second file at the first number again.
    std::uint64_t next;
    int drawn = 0;
    std::uint64_t operator()() {
        ++drawn;
        return next++;
    }
};

TEST(StepOutputFile, AGivenPathIsCreatedOrTruncated) {
    ScratchDirectory dir;
    const fs::path path = dir.path() / "part.step";
    ASSERT_TRUE(write_step_file(path, "a longer first text").has_value());
    EXPECT_EQ(contents_of(path), "a longer first text");
    // The second text is shorter on purpose: without truncation the file would read "shortger
    // first text".
    ASSERT_TRUE(write_step_file(path, "short").has_value());
    EXPECT_EQ(contents_of(path), "short");
}

TEST(StepOutputFile, AnUnwritablePathNamesItselfAndTheSystemsError) {
    ScratchDirectory dir;
    // The parent directory does not exist, and writing must fail rather than create it.
    const fs::path path = dir.path() / "missing" / "part.step";
    auto written = write_step_file(path, "x");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(StepError(written.error()).message(), path.string() + ": No such file or directory (os error 2)");
    // A directory is no file to write.
    auto onto_directory = write_step_file(dir.path(), "x");
    ASSERT_FALSE(onto_directory.has_value());
    EXPECT_EQ(StepError(onto_directory.error()).message(), dir.path().string() + ": Is a directory (os error 21)");
}

TEST(StepOutputFile, DefaultFilesAreNewAndPrivate) {
    ScratchDirectory dir;
    Numbers numbers{0};
    auto first = write_default_step_file(dir.path(), "one", 4242, std::ref(numbers));
    auto second = write_default_step_file(dir.path(), "two", 4242, std::ref(numbers));
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(*first, dir.path() / "tolm_4242_0.step");
    EXPECT_EQ(*second, dir.path() / "tolm_4242_1.step");
    EXPECT_EQ(numbers.drawn, 2);
    EXPECT_EQ(contents_of(*first), "one");
    EXPECT_EQ(contents_of(*second), "two");
    struct stat info{};
    ASSERT_EQ(::stat(first->c_str(), &info), 0);
    // The mask drops the file type bits. What remains is read and write for the owner and nothing
    // for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The shared temporary directory may hold anything under the next name: a
// file or a symbolic link planted there is left as it is, and the next number
// is drawn instead.
TEST(StepOutputFile, ADefaultFileNeverWritesThroughWhatIsPlanted) {
    ScratchDirectory dir;
    const fs::path target = dir.path() / "victim";
    put_file(target, "precious");
    fs::create_symlink(target, dir.path() / "tolm_7_0.step");
    // A link to nothing: opening it for writing in the ordinary way would create "nowhere", so the
    // name must count as taken even though its target does not exist.
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "tolm_7_1.step");
    put_file(dir.path() / "tolm_7_2.step", "older");
    Numbers numbers{0};
    auto written = write_default_step_file(dir.path(), "new", 7, std::ref(numbers));
    ASSERT_TRUE(written.has_value()) << StepError(written.error()).message();
    // Numbers 0, 1 and 2 are taken by two links and a file, so the fourth draw gives the name.
    EXPECT_EQ(*written, dir.path() / "tolm_7_3.step");
    EXPECT_EQ(contents_of(*written), "new");
    EXPECT_EQ(contents_of(target), "precious");
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "tolm_7_0.step"));
    EXPECT_EQ(contents_of(dir.path() / "tolm_7_2.step"), "older");
}

TEST(StepOutputFile, ADefaultFileGivesUpAfterAHundredNames) {
    ScratchDirectory dir;
    put_file(dir.path() / "tolm_9_0.step", "taken");
    // A counter stuck on a taken name: every try finds it.
    int drawn = 0;
    auto stuck = [&drawn] {
        ++drawn;
        return std::uint64_t{0};
    };
    auto written = write_default_step_file(dir.path(), "x", 9, stuck);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(drawn, kDefaultFileAttempts);
    // After the last try the error is that of the name tried last, not a message about the number
    // of tries.
    EXPECT_EQ(StepError(written.error()).message(),
              (dir.path() / "tolm_9_0.step").string() + ": File exists (os error 17)");
    EXPECT_EQ(contents_of(dir.path() / "tolm_9_0.step"), "taken");

    // Any other failure ends at once.
    Numbers numbers{5};
    // A missing directory would fail under any name, so a single number is drawn and the error
    // names the file with 5.
    auto missing = write_default_step_file(dir.path() / "missing", "x", 9, std::ref(numbers));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(numbers.drawn, 1);
    EXPECT_EQ(StepError(missing.error()).message(),
              (dir.path() / "missing" / "tolm_9_5.step").string() + ": No such file or directory (os error 2)");
}

// Sets an environment variable for one test and puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        // The old value is copied into a string before setenv, which may invalidate the pointer
        // from getenv. Only the name's pointer is kept, so the name has to outlive this object, as
        // a literal does.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        // An empty optional means the variable was not set, which differs from being set to an
        // empty text, so it is removed again.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(StepOutputFile, TheTemporaryDirectoryOrWhatWasTried) {
    ScratchDirectory dir;
    {
        // The inner block puts TMPDIR back before the second value is set.
        ScopedEnvironment tmpdir("TMPDIR", dir.path().string());
        auto directory = default_step_directory();
        ASSERT_TRUE(directory.has_value());
        EXPECT_EQ(*directory, dir.path());
    }
    const fs::path missing = dir.path() / "gone";
    ScopedEnvironment tmpdir("TMPDIR", missing.string());
    auto directory = default_step_directory();
    ASSERT_FALSE(directory.has_value());
    EXPECT_EQ(StepError(directory.error()).message(), missing.string() + ": No such file or directory (os error 2)");
    auto written = write_default_step_file("x");
    ASSERT_FALSE(written.has_value());
    // The overload without a directory passes on the error of default_step_directory unchanged and
    // tries no other place.
    EXPECT_EQ(written.error(), directory.error());
}

TEST(StepOutputFile, NamesAndTheProcessCounter) {
    EXPECT_EQ(default_step_file_name(123, 0), "tolm_123_0.step");
    // The largest 64-bit unsigned value; formatted as a signed number it would appear as -1.
    EXPECT_EQ(default_step_file_name(18446744073709551615u, 7), "tolm_18446744073709551615_7.step");
    // Only the step of one is checked, since other code in the same process may already have drawn
    // numbers.
    const std::uint64_t a = take_default_file_number();
    EXPECT_EQ(take_default_file_number(), a + 1);
}

}  // namespace
}  // namespace tolm
