// The lock folder sits in a folder that every account may write to; another
// account may have planted a link or a folder of its own there first. No
// mutex is made in such a folder, and nothing is created where it points.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "capsdb/platform/named_mutex.h"

namespace capsdb::platform {
namespace {

namespace fs = std::filesystem;

// An account id that owns nothing on the test machine.
constexpr uid_t kOtherAccount = 54321;

class LockFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() /
                ("capsdb_lock_folder_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base_);
        fs::create_directories(base_);
        ::chmod(base_.c_str(), 01777);  // as the shared parent folders are
        lockFolder_ = base_ / "locks";
        SetLockFolderForTesting(lockFolder_.string());
    }
    void TearDown() override {
        SetLockFolderForTesting("");
        fs::remove_all(base_);
    }

    static bool Empty(const fs::path& folder) { return fs::is_empty(folder); }

    fs::path base_;
    fs::path lockFolder_;
};

TEST_F(LockFolderTest, AFolderMadeHereOrOwnedByTheCallerServesMutexes) {
    // Made at the first use, shared by every account.
    auto mutex = NamedMutex::Open(u"Global\\made", 0666);
    ASSERT_NE(mutex, nullptr);
    struct stat info {};
    ASSERT_EQ(::lstat(lockFolder_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 01777u);
    EXPECT_EQ(mutex->Wait(0), WaitResult::Acquired);
    EXPECT_TRUE(mutex->Release());

    // The lock file is in the folder, open to every account as asked.
    const fs::path lockFile = lockFolder_ / LockFileName(u"Global\\made");
    ASSERT_EQ(::lstat(lockFile.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0666u);
}

TEST_F(LockFolderTest, ALinkPlantedAsTheFolderIsNotFollowed) {
    // The link points to a folder the caller owns: still refused, because
    // whoever planted the link chose where the lock files would go.
    const fs::path target = base_ / "elsewhere";
    fs::create_directories(target);
    fs::create_directory_symlink(target, lockFolder_);

    EXPECT_EQ(NamedMutex::Open(u"Global\\planted", 0666), nullptr);
    EXPECT_EQ(NamedMutex::Open(u"Global\\planted"), nullptr);
    EXPECT_TRUE(Empty(target));
}

TEST_F(LockFolderTest, AFolderOfAnotherAccountIsNotUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another account";
    fs::create_directories(lockFolder_);
    ::chmod(lockFolder_.c_str(), 01777);
    ASSERT_EQ(::chown(lockFolder_.c_str(), kOtherAccount, kOtherAccount), 0);

    EXPECT_EQ(NamedMutex::Open(u"Global\\planted", 0666), nullptr);
    EXPECT_TRUE(Empty(lockFolder_));

    // Given back to root (the caller here), the same folder serves again.
    ASSERT_EQ(::chown(lockFolder_.c_str(), 0, 0), 0);
    auto mutex = NamedMutex::Open(u"Global\\planted", 0666);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(mutex->Wait(0), WaitResult::Acquired);
    EXPECT_TRUE(mutex->Release());
}

TEST_F(LockFolderTest, AFileOrALinkToAFilePlantedAsTheFolderIsNotUsed) {
    const fs::path file = base_ / "file";
    {
        std::FILE* out = std::fopen(file.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fclose(out);
    }
    fs::create_symlink(file, lockFolder_);
    EXPECT_EQ(NamedMutex::Open(u"Global\\planted", 0666), nullptr);
    EXPECT_EQ(fs::file_size(file), 0u);
}

}  // namespace
}  // namespace capsdb::platform
