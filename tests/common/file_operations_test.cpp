#include "capsdb/common/file_operations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

namespace capsdb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A temporary data folder and a private lock folder per test.
class FileOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("capsdb_file_ops_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "data");
        platform::SetLockFolderForTesting((root_ / "locks").string());
    }
    void TearDown() override {
        platform::SetLockFolderForTesting("");
        fs::remove_all(root_);
    }

    std::u16string Path(const std::string& relative) const {
        return (root_ / "data" / relative).u16string();
    }
    fs::path Native(const std::string& relative) const { return root_ / "data" / relative; }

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
    EXPECT_FALSE(CopyFileLocked(Path("a.psz"), Path("dir/../a.psz")));
    EXPECT_EQ(Read("a.psz"), "package a");
    // A folder as the source, and a folder chain that a file blocks.
    EXPECT_FALSE(CopyFileLocked(Path("dir"), Path("c.psz")));
    EXPECT_FALSE(CopyFileLocked(Path("a.psz"), Path("dir/b.psz/deeper/c.psz")));
    EXPECT_EQ(Read("dir/b.psz"), "package b");
}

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
    platform::SetLockFolderForTesting((root_ / "not-a-folder").string());
    EXPECT_EQ(CreatePathMutex(Path("a.psz")), nullptr);
    EXPECT_FALSE(FileExistsExactName(Path("a.psz")));
    EXPECT_FALSE(DeleteFileLocked(Path("a.psz")));
    EXPECT_FALSE(CopyFileLocked(Path("a.psz"), Path("b.psz")));
    EXPECT_TRUE(EnsureFolderPath(Path("new/folder")));
    EXPECT_TRUE(fs::exists(Native("a.psz")));
    EXPECT_FALSE(fs::exists(Native("b.psz")));
    EXPECT_FALSE(fs::exists(Native("new")));
}

TEST_F(FileOperationsTest, WorkWaitsForTheHolderOfThePathMutex) {
    Write("a\\b.psz", "package");
    // The mutex of a path is "Global\" and the path with its backslashes
    // turned into slashes.
    const std::u16string mutexName = u"Global\\" + Path("a/b.psz");
    auto held = platform::NamedMutex::Open(mutexName);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->Wait(), platform::WaitResult::Acquired);

    auto deletion =
        std::async(std::launch::async, [&] { return DeleteFileLocked(Path("a\\b.psz")); });
    EXPECT_EQ(deletion.wait_for(100ms), std::future_status::timeout);
    EXPECT_TRUE(fs::exists(Native("a\\b.psz")));
    EXPECT_TRUE(held->Release());
    EXPECT_TRUE(deletion.get());
    EXPECT_FALSE(fs::exists(Native("a\\b.psz")));
}

TEST_F(FileOperationsTest, PathMutexesAreOpenToEveryAccount) {
    const std::u16string name = Path("extbin.psz");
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

}  // namespace
}  // namespace capsdb
