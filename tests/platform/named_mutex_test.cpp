/*
 * Tests NamedMutex across threads of one process and across processes. Each test gets its own lock
 * folder under the temporary directory, named by process id and test name. SetUp points the
 * library at that folder and TearDown clears it. The second process is named_mutex_tool, started
 * through posix_spawn. Its "hold" mode keeps the mutex and prints "held". Its "try" mode waits the
 * given milliseconds and exits 0 on acquiring, 1 on timeout. The tests cover exclusion, recursive
 * holds, release on kill or close, lock file permissions, refused folders and links, and the
 * escaping of names into file names.
 */
#include "capsdb/platform/named_mutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "capsdb/platform/path.h"

// Passed to posix_spawn so the tool inherits this process's environment.
extern char** environ;

namespace capsdb::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kTool = std::string(CAPSDB_TEST_BINARY_DIR) + "/named_mutex_tool";

// A private lock folder per test.
class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("capsdb_named_mutex_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an earlier run with the same pid and test name left. The folder is not
        // created here, so a test that does not create it leaves that to the first Open.
        fs::remove_all(folder_);
        SetLockFolderForTesting(folder_.string());
    }
    void TearDown() override {
        SetLockFolderForTesting("");
        fs::remove_all(folder_);
    }

    // Runs the tool with the arguments after the lock folder; out receives its
    // stdout's read end when asked for.
    pid_t Spawn(const std::vector<std::string>& args, int* out = nullptr) {
        // The tool gets its mode, then the lock folder, then the remaining arguments.
        // Spawn({"try", name, "100"}) runs "named_mutex_tool try <folder> name 100". args.at(0)
        // throws on an empty list.
        std::vector<std::string> all{kTool, args.at(0), folder_.string()};
        all.insert(all.end(), args.begin() + 1, args.end());
        std::vector<char*> argv;
        // data() on the non-const strings gives the char* that argv needs. all lives until
        // posix_spawn has returned.
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeFds[2] = {-1, -1};
        if (out != nullptr) {
            EXPECT_EQ(::pipe(pipeFds), 0);
            // The child gets the pipe's write end as its stdout and closes its copy of the read
            // end.
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
            posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        }
        pid_t pid = -1;
        const int spawned =
            posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0) << kTool;
        // The parent closes its write end, so a read in the parent ends at end of file once the
        // child exits instead of blocking.
        if (out != nullptr) {
            ::close(pipeFds[1]);
            *out = pipeFds[0];
        }
        return pid;
    }

    // Starts a tool process that holds the mutex and waits until it says so.
    pid_t SpawnHolder(const std::string& name) {
        int out = -1;
        const pid_t pid = Spawn({"hold", name}, &out);
        char buffer[8] = {};
        // Reads at most five bytes, the length of "held\n". Because the tool writes only after
        // Wait succeeds, the caller goes on only once the holder has the mutex. A got of 0 or -1,
        // when the tool failed, gives an empty string and fails the check.
        const ssize_t got = ::read(out, buffer, 5);
        ::close(out);
        EXPECT_EQ(std::string(buffer, got > 0 ? got : 0), "held\n");
        return pid;
    }

    static int ExitStatus(pid_t pid) {
        int status = 0;
        // Gives -1 when waitpid fails or the child ended by a signal, so the result never equals
        // an exit code of 0 or 1.
        if (::waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path folder_;
};

TEST_F(NamedMutexTest, ExcludesAnotherProcessAndIsFreedWhenItsHolderIsKilled) {
    const std::string name = "Global\\/var/lib/KELVO_DRV/drv/_common/extbin.psz";
    const pid_t holder = SpawnHolder(name);
    // The name goes through WidePath just as the tool's argument does, so both processes open one
    // mutex.
    auto mutex = NamedMutex::Open(WidePath(name));
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(mutex->Wait(100), WaitResult::TimedOut);

    // Another name is not affected.
    auto other = NamedMutex::Open(u"Global\\/var/lib/KELVO_DRV/drv/_common/extraw.psz");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Wait(0), WaitResult::Acquired);
    EXPECT_TRUE(other->Release());

    // SIGKILL gives the holder no chance to release. Acquiring within 5 s shows the mutex is freed
    // when the process holding it dies. waitpid reaps the child first.
    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(mutex->Wait(5000), WaitResult::Acquired);
    EXPECT_TRUE(mutex->Release());
}

TEST_F(NamedMutexTest, AnotherProcessWaitsUntilTheLastHoldIsReleased) {
    const std::u16string name = u"Global\\C:/Data/x.psz";
    auto mutex = NamedMutex::Open(name);
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(mutex->Wait(), WaitResult::Acquired);
    // Holds are counted. After two Waits, one Release still leaves the tool timing out (exit 1).
    // Only the second Release lets it in (exit 0).
    ASSERT_EQ(mutex->Wait(), WaitResult::Acquired);  // the same thread again

    EXPECT_EQ(ExitStatus(Spawn({"try", "Global\\C:/Data/x.psz", "100"})), 1);
    EXPECT_TRUE(mutex->Release());
    EXPECT_EQ(ExitStatus(Spawn({"try", "Global\\C:/Data/x.psz", "100"})), 1);
    EXPECT_TRUE(mutex->Release());
    // No holds are left, so a third Release reports failure.
    EXPECT_FALSE(mutex->Release());  // no hold left
    EXPECT_EQ(ExitStatus(Spawn({"try", "Global\\C:/Data/x.psz", "2000"})), 0);
    // The case of the name counts: another spelling is another mutex.
    ASSERT_EQ(mutex->Wait(), WaitResult::Acquired);
    // The tool takes the lowercase spelling at once even though this process holds the original
    // spelling.
    EXPECT_EQ(ExitStatus(Spawn({"try", "Global\\c:/data/x.psz", "100"})), 0);
    EXPECT_TRUE(mutex->Release());
}

TEST_F(NamedMutexTest, ThreadsOfOneProcessExcludeEachOther) {
    auto first = NamedMutex::Open(u"Global\\/shared/file");
    auto second = NamedMutex::Open(u"Global\\/shared/file");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(first->Wait(), WaitResult::Acquired);
    // Two handles of one name are one mutex: recursive for its holder ...
    ASSERT_EQ(second->Wait(0), WaitResult::Acquired);
    EXPECT_TRUE(second->Release());

    // ... and closed to other threads, which may not release it either.
    EXPECT_EQ(std::async(std::launch::async, [&] { return second->Wait(50); }).get(),
              WaitResult::TimedOut);
    EXPECT_FALSE(std::async(std::launch::async, [&] { return first->Release(); }).get());

    // The waiter sets acquired only after its Wait returns. Still false after 50 ms shows it is
    // blocked. Releasing first hands the mutex over, and the waiter releases its own hold so
    // nothing stays held.
    std::atomic<bool> acquired{false};
    auto waiter = std::async(std::launch::async, [&] {
        const WaitResult result = second->Wait();
        acquired = true;
        if (result == WaitResult::Acquired) second->Release();
        return result;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(acquired);
    EXPECT_TRUE(first->Release());
    EXPECT_EQ(waiter.get(), WaitResult::Acquired);
}

TEST_F(NamedMutexTest, ClosingAHandleEndsItsHolds) {
    auto keeper = NamedMutex::Open(u"Global\\/closed/early");
    ASSERT_NE(keeper, nullptr);
    {
        auto holder = NamedMutex::Open(u"Global\\/closed/early");
        ASSERT_NE(holder, nullptr);
        ASSERT_EQ(holder->Wait(), WaitResult::Acquired);
        ASSERT_EQ(holder->Wait(), WaitResult::Acquired);
    }
    // holder leaves scope still holding two holds. Another thread through keeper and then another
    // process both acquire within a second, so closing a handle ends all its holds.
    EXPECT_EQ(std::async(std::launch::async,
                         [&] {
                             const WaitResult result = keeper->Wait(1000);
                             if (result == WaitResult::Acquired) keeper->Release();
                             return result;
                         })
                  .get(),
              WaitResult::Acquired);
    EXPECT_EQ(ExitStatus(Spawn({"try", "Global\\/closed/early", "1000"})), 0);
}

TEST_F(NamedMutexTest, LockFilesGetTheAskedPermissions) {
    // With umask 022, a plain create would lose group and other write bits. The 0666 checked below
    // shows the asked mode is applied anyway, and 0600 is what a lock file gets when no mode is
    // given. The umask is restored before any ASSERT can return.
    const mode_t previous = ::umask(022);
    auto open = NamedMutex::Open(u"Global\\/perm/everyone", 0666);
    auto owner = NamedMutex::Open(u"Global\\/perm/owner");
    ::umask(previous);
    ASSERT_NE(open, nullptr);
    ASSERT_NE(owner, nullptr);
    struct stat info {};
    ASSERT_EQ(::stat((folder_ / LockFileName(u"Global\\/perm/everyone")).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666u);
    ASSERT_EQ(::stat((folder_ / LockFileName(u"Global\\/perm/owner")).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder_.c_str(), &info), 0);
    // The folder made by the first Open is writable by every account, with the sticky bit set.
    EXPECT_EQ(info.st_mode & 07777, 01777u);
}

// Open returns null when the lock folder path is a plain file, and when the folder's parent is
// missing, since the parent is not created.
TEST_F(NamedMutexTest, OpenFailsWithoutAUsableLockFolder) {
    fs::create_directories(folder_);
    std::ofstream(folder_ / "plain-file") << "x";
    SetLockFolderForTesting((folder_ / "plain-file").string());
    EXPECT_EQ(NamedMutex::Open(u"Global\\/x"), nullptr);
    SetLockFolderForTesting((folder_ / "missing" / "deeper").string());
    EXPECT_EQ(NamedMutex::Open(u"Global\\/x"), nullptr);
}

TEST_F(NamedMutexTest, LinksInTheLockFolderAreNotFollowed) {
    fs::create_directories(folder_);
    const fs::path victim = folder_ / "victim";
    // The lock file's name is taken by a link to a path that does not exist. Open fails and the
    // target is never created, so the link is not followed.
    fs::create_symlink(victim, folder_ / LockFileName(u"Global\\/linked"));
    EXPECT_EQ(NamedMutex::Open(u"Global\\/linked"), nullptr);
    EXPECT_FALSE(fs::exists(victim));
}

// LockFileName escapes each byte except letters, digits and a non-leading "." as "_" plus two
// uppercase hex digits. For example "\" becomes _5C, ":" becomes _3A, "/" becomes _2F, "_" becomes
// _5F and a space becomes _20. A non-ASCII character is escaped byte by byte in UTF-8, so é
// becomes _C3_A9. A leading "." becomes _2E, and the empty name becomes "_".
TEST(LockFileNameTest, EscapesEveryNameIntoOneSafeFileName) {
    const struct {
        std::u16string name;
        std::string file;
    } cases[] = {
        {u"Global\\C:/Data/x.psz", "Global_5CC_3A_2FData_2Fx.psz"},
        {u"Global\\/a_b c", "Global_5C_2Fa_5Fb_20c"},
        {u"Global\\/caf\u00E9", "Global_5C_2Fcaf_C3_A9"},
        {u"..", "_2E."},
        {u".hidden", "_2Ehidden"},
        {u"", "_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(LockFileName(c.name), c.file);
    }
    // Long names keep a prefix and a hash, so they stay valid file names and
    // names that share the prefix stay apart.
    const std::u16string longName = u"Global\\/" + std::u16string(400, u'd');
    const std::string longFile = LockFileName(longName);
    EXPECT_EQ(longFile.size(), 200u + 1u + 16u);
    EXPECT_EQ(longFile.substr(0, 200), LockFileName(longName).substr(0, 200));
    EXPECT_EQ(longFile[200], '~');
    // One more character past the kept prefix still gives a different file name, and the same name
    // always gives the same file name.
    EXPECT_NE(LockFileName(longName + u"e"), longFile);
    EXPECT_EQ(LockFileName(longName), longFile);
}

}  // namespace
}  // namespace capsdb::platform
