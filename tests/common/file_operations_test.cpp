/*
 * Tests the file operations that guard each path with a named mutex kept as a lock file in a lock
 * folder that the tests redirect. The fixture gives every test its own data folder, named by
 * process and test, and checks results through std::filesystem. When the mutex cannot be made, the
 * locked operations do nothing and report failure, except EnsureFolderPath, which still reports
 * success. The second fixture sets file times directly and checks the decimal write stamp built
 * from them, as well as the cases that must leave the stamp text untouched.
 */
#include "capsdb/common/file_operations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "capsdb/platform/file_time.h"
#include "capsdb/platform/path.h"

#include "tests/support/ansi_code_page_test.h"

namespace capsdb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A temporary data folder and a private lock folder per test.
class FileOperationsTest : public ::testing::Test {
protected:
    // Using the process id and the test name keeps parallel runs and separate tests apart.
    // remove_all clears what an earlier crashed run may have left behind.
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("capsdb_file_ops_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "data");
        // Keeping lock files under root_ means the mutexes never meet those of other tests, and
        // TearDown removes them along with the data.
        platform::SetLockFolderForTesting((root_ / "locks").string());
    }
    void TearDown() override {
        // The override is cleared before root_ is removed, so no later test uses the deleted lock
        // folder.
        platform::SetLockFolderForTesting("");
        fs::remove_all(root_);
    }

    std::u16string Path(const std::string& relative) const {
        return (root_ / "data" / relative).u16string();
    }
    fs::path Native(const std::string& relative) const { return root_ / "data" / relative; }

    // Parent folders are created first so a test can seed nested files, and binary mode keeps the
    // bytes exactly as given.
    void Write(const std::string& relative, const std::string& content) const {
        fs::create_directories(Native(relative).parent_path());
        std::ofstream(Native(relative), std::ios::binary) << content;
    }
    std::string Read(const std::string& relative) const {
        std::ifstream in(Native(relative), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    fs::path root_;
};

// The second source is shorter, so reading "shorter" shows that the destination was truncated, not
// written over in place with the old tail left behind.
TEST_F(FileOperationsTest, CopyCreatesTheFolderChainAndOverwrites) {
    Write("src/extbin.psz", "new package");
    ASSERT_TRUE(CopyFileLocked(Path("src/extbin.psz"), Path("KELVO_DRV/drv/_common/extbin.psz")));
    EXPECT_EQ(Read("KELVO_DRV/drv/_common/extbin.psz"), "new package");

    Write("src/other.psz", "shorter");
    ASSERT_TRUE(CopyFileLocked(Path("src/other.psz"), Path("KELVO_DRV/drv/_common/extbin.psz")));
    EXPECT_EQ(Read("KELVO_DRV/drv/_common/extbin.psz"), "shorter");
}

TEST_F(FileOperationsTest, CopyFailuresLeaveTheFilesAlone) {
    Write("a.psz", "package a");
    Write("dir/b.psz", "package b");
    // A missing source.
    EXPECT_FALSE(CopyFileLocked(Path("missing.psz"), Path("dir/b.psz")));
    EXPECT_EQ(Read("dir/b.psz"), "package b");
    // A file copied onto itself, also through another spelling of its path.
    EXPECT_FALSE(CopyFileLocked(Path("a.psz"), Path("a.psz")));
    // A second spelling of the same file must still be caught, so paths are compared after "..".
    EXPECT_FALSE(CopyFileLocked(Path("a.psz"), Path("dir/../a.psz")));
    EXPECT_EQ(Read("a.psz"), "package a");
    // A folder as the source, and a folder chain that a file blocks.
    EXPECT_FALSE(CopyFileLocked(Path("dir"), Path("c.psz")));
    // b.psz is a file, so the "deeper" folder cannot be created under it.
    EXPECT_FALSE(CopyFileLocked(Path("a.psz"), Path("dir/b.psz/deeper/c.psz")));
    EXPECT_EQ(Read("dir/b.psz"), "package b");
}

// Only the final component is compared without case. A trailing slash leaves an empty final name,
// a folder counts as existing, and "*" is matched literally.
TEST_F(FileOperationsTest, ExistsComparesTheLastComponentWithoutCase) {
    Write("_common/ExtRaw.psz", "raw");
    const struct {
        std::string path;
        bool exists;
    } cases[] = {
        {"_common/ExtRaw.psz", true},
        {"_common/extraw.psz", true},
        {"_common/EXTRAW.PSZ", true},
        {"_common/extraw.ps", false},
        {"_common/extbin.psz", false},
        {"_common/", false},
        {"_common", true},
        {"missing/extraw.psz", false},
        {"_common/Ext*.psz", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileExistsExactName(Path(c.path)), c.exists);
    }
}

TEST_F(FileOperationsTest, DeleteRemovesFilesOnly) {
    Write("_common/extbin.psz", "bin");
    EXPECT_TRUE(DeleteFileLocked(Path("_common/extbin.psz")));
    EXPECT_FALSE(fs::exists(Native("_common/extbin.psz")));
    EXPECT_FALSE(DeleteFileLocked(Path("_common/extbin.psz")));
    EXPECT_FALSE(DeleteFileLocked(Path("_common")));
    EXPECT_TRUE(fs::is_directory(Native("_common")));
}

// The result is true even when a file blocks the chain, so it says nothing about whether the
// folder now exists.
TEST_F(FileOperationsTest, EnsureFolderPathCreatesMissingFoldersAndNeverFails) {
    EXPECT_TRUE(EnsureFolderPath(Path("x/y/z")));
    EXPECT_TRUE(fs::is_directory(Native("x/y/z")));
    Write("x/y/z/keep", "kept");
    EXPECT_TRUE(EnsureFolderPath(Path("x/y/z")));
    EXPECT_EQ(Read("x/y/z/keep"), "kept");

    Write("blocker", "file");
    EXPECT_TRUE(EnsureFolderPath(Path("blocker/sub")));
    EXPECT_FALSE(fs::exists(Native("blocker/sub")));
}

TEST_F(FileOperationsTest, WithoutTheMutexNothingIsDone) {
    Write("a.psz", "package a");
    std::ofstream(root_ / "not-a-folder") << "x";
    // With a regular file in place of the lock folder, no mutex can be made.
    platform::SetLockFolderForTesting((root_ / "not-a-folder").string());
    EXPECT_EQ(CreatePathMutex(Path("a.psz")), nullptr);
    // Without the mutex, even an existing file is reported as absent.
    EXPECT_FALSE(FileExistsExactName(Path("a.psz")));
    EXPECT_FALSE(DeleteFileLocked(Path("a.psz")));
    EXPECT_FALSE(CopyFileLocked(Path("a.psz"), Path("b.psz")));
    EXPECT_TRUE(EnsureFolderPath(Path("new/folder")));
    EXPECT_TRUE(fs::exists(Native("a.psz")));
    EXPECT_FALSE(fs::exists(Native("b.psz")));
    EXPECT_FALSE(fs::exists(Native("new")));
}

TEST_F(FileOperationsTest, WorkWaitsForTheHolderOfThePathMutex) {
    // On POSIX the backslash is an ordinary character, so this is a single file in the data
    // folder.
    Write("a\\b.psz", "package");
    // The mutex of a path is "Global\" and the path with its backslashes
    // turned into slashes.
    const std::u16string mutexName = u"Global\\" + Path("a/b.psz");
    auto held = platform::NamedMutex::Open(mutexName);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->Wait(), platform::WaitResult::Acquired);

    auto deletion =
        std::async(std::launch::async, [&] { return DeleteFileLocked(Path("a\\b.psz")); });
    // After 100 ms the deletion is still pending and the file is still there, which shows it waits
    // instead of failing.
    EXPECT_EQ(deletion.wait_for(100ms), std::future_status::timeout);
    EXPECT_TRUE(fs::exists(Native("a\\b.psz")));
    EXPECT_TRUE(held->Release());
    EXPECT_TRUE(deletion.get());
    EXPECT_FALSE(fs::exists(Native("a\\b.psz")));
}

TEST_F(FileOperationsTest, PathMutexesAreOpenToEveryAccount) {
    const std::u16string name = Path("extbin.psz");
    // A 077 umask would strip the group and other bits, so a 0666 lock file shows its mode does
    // not depend on the process umask.
    const mode_t previous = ::umask(077);
    auto mutex = CreatePathMutex(name);
    ::umask(previous);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(mutex->Name(), u"Global\\" + name);
    struct stat info {};
    ASSERT_EQ(::stat((root_ / "locks" / platform::LockFileName(u"Global\\" + name)).c_str(), &info),
              0);
    EXPECT_EQ(info.st_mode & 0777, 0666u);
}

// ---- Path helpers and file write stamps ----------------------------------

TEST(FileOperationsPathTest, BackslashesToSlashes) {
    // Only backslashes change, and existing slashes and the trailing separator are kept.
    EXPECT_EQ(BackslashesToSlashes(u"C:\\ProgramData\\x\\"), u"C:/ProgramData/x/");
    EXPECT_EQ(BackslashesToSlashes(u"a/b"), u"a/b");
}

class FileWriteStampTest : public test::AnsiCodePageTest {
protected:
    void SetUp() override {
        AnsiCodePageTest::SetUp();
        // A tmpfs folder keeps every file time, even those before 1901.
        std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        folder_ = base / ("capsdb_stamp_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        AnsiCodePageTest::TearDown();
    }
    // The name goes through the platform's wide-path helpers, so non-ASCII names like the one at
    // 690 exercise that conversion.
    std::u16string MakeFile(const std::u16string& name) {
        std::u16string path = platform::JoinPath(platform::WidePath(folder_.string()), name);
        std::ofstream(platform::NativePath(path)) << "content";
        return path;
    }
    std::filesystem::path folder_;
};

// The stamp is the high 32 bits in decimal followed by the low 32 bits in decimal, with no padding
// or separator. For example, 7 and 12 give "712", the same text that 1 and 23 give, and a low half
// of zero adds "0".
TEST_F(FileWriteStampTest, StampIsHighThenLowHalfInDecimal) {
    const std::u16string path = MakeFile(u"st\x00E4mp.psz");
    struct Case {
        std::uint64_t fileTime;
        std::u16string expected;
    };
    const Case cases[] = {
        {(std::uint64_t{7} << 32) | 12, u"712"},
        {(std::uint64_t{1} << 32) | 23, u"123"},  // the same text: halves are not separated
        {(std::uint64_t{0x01DA3F5E} << 32) | 0x89ABCDEF,
         u"31080286"
         u"2309737967"},
        {(std::uint64_t{0x01DA3F5E} << 32),
         u"31080286"
         u"0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileTime);
        ASSERT_TRUE(platform::SetFileLastWriteTime(path, c.fileTime));
        // A file system that rounds the time would make the stamp check meaningless, so the case
        // is reported and skipped.
        if (platform::GetFileLastWriteTime(path) != c.fileTime) {
            ADD_FAILURE() << "the file system did not keep the time";
            continue;
        }
        // The stamp starts as "old" so a passing test shows the text is replaced, not appended to.
        std::u16string stamp = u"old";
        ASSERT_TRUE(GetFileWriteStamp(path.c_str(), stamp));
        EXPECT_EQ(stamp, c.expected);
    }
}

TEST_F(FileWriteStampTest, StampFollowsTheFileAndFailuresLeaveTheTextAlone) {
    const std::u16string path = MakeFile(u"main.psz");
    std::u16string first;
    ASSERT_TRUE(GetFileWriteStamp(path.c_str(), first));
    EXPECT_FALSE(first.empty());
    const std::uint64_t now = *platform::GetFileLastWriteTime(path);
    ASSERT_TRUE(platform::SetFileLastWriteTime(path, now + 10000000));  // one second later
    std::u16string second;
    ASSERT_TRUE(GetFileWriteStamp(path.c_str(), second));
    EXPECT_NE(first, second);

    const std::u16string missing =
        platform::JoinPath(platform::WidePath(folder_.string()), u"none");
    const std::u16string folder = platform::WidePath(folder_.string());
    const std::u16string loneSurrogate = path + u"\xD800";
    // A null pointer, a missing file, a folder, a path with an unpaired surrogate and an empty
    // path must each fail and leave the text as it was.
    for (const char16_t* bad : {static_cast<const char16_t*>(nullptr), missing.c_str(),
                                folder.c_str(), loneSurrogate.c_str(), u""}) {
        std::u16string stamp = u"unchanged";
        EXPECT_FALSE(GetFileWriteStamp(bad, stamp));
        EXPECT_EQ(stamp, u"unchanged");
    }
}

}  // namespace
}  // namespace capsdb
