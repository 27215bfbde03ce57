/*
 * Checks the SystemInfo queries against the platform layer's test hooks. Each test sets a fake
 * country code, user, computer name, account lookup or folder through a platform setter, then
 * reads the answer back through SystemInfo. The fixture resets the fake system answers, the locale
 * settings and the thread's impersonation before and after every test, so fakes set in one test
 * are cleared before the next. Table tests loop over cases under SCOPED_TRACE, so a failure names
 * its case. One test reads the real user and host names and is skipped where the machine gives
 * none.
 */
#include "capsdb/common/system_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "capsdb/platform/locale.h"
#include "capsdb/platform/system.h"

namespace capsdb {
namespace {

// Narrow and Wide map each unit to one byte and back with no decoding, so the result matches the
// text only while every character is ASCII.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Every test starts and ends with the real system answers and a thread that
// does not impersonate.
class SystemInfoTest : public ::testing::Test {
protected:
    void SetUp() override { Restore(); }
    void TearDown() override { Restore(); }

    // Shared by SetUp and TearDown: it clears the fake system answers and the locale settings, and
    // ends any impersonation on the test thread.
    static void Restore() {
        platform::ResetSystemForTesting();
        platform::ResetLocaleSettings();
        platform::RevertToSelf();
    }
};

TEST_F(SystemInfoTest, A4RegionFollowsTheSystemCountryCode) {
    struct Case {
        std::uint32_t country;
        bool a4;
    };
    // The values sit on both sides of the same boundaries: 1 and 2, 50 to 59 and 500 to 599 expect
    // a non-A4 answer. The neighbours 0, 3, 49, 60, 499 and 600 expect A4, as do 55, which lies
    // inside the fifties, and 81.
    const Case cases[] = {
        {1, false},  {2, false},   {50, false},  {52, false},  {54, false}, {56, false},
        {59, false}, {500, false}, {507, false}, {599, false}, {55, true},  {0, true},
        {3, true},   {49, true},   {60, true},   {81, true},   {499, true}, {600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.country);
        // The code is set anew for every case, so each answer depends on that case's value alone.
        platform::SetSystemCountryCode(c.country);
        EXPECT_EQ(SystemInfo::IsA4Region(), c.a4);
    }
}

TEST_F(SystemInfoTest, A4RegionIsAssumedWhenTheCountryCannotBeRead) {
    platform::SetSystemCountryCode(1);
    // Code 1 by itself gives a non-A4 answer, so a true result here can only come from the failed
    // read.
    platform::SetSystemCountryCodeFails(true);
    EXPECT_TRUE(SystemInfo::IsA4Region());
}

TEST_F(SystemInfoTest, NamesMustFitTheSystemBuffers) {
    using Setter = std::function<void(std::optional<std::u16string>)>;
    using Getter = std::function<std::u16string()>;
    struct Case {
        const char* what;
        Setter set;
        Getter get;
        std::optional<std::u16string> answer;
        std::u16string expected;
    };
    // 256 user units and 15 computer units are the longest names accepted. One unit more must give
    // an empty text rather than a cut name, and so must a failed query, passed as nullopt.
    const std::u16string user256(256, u'u');
    const std::u16string computer15 = u"ABCDEFGHIJKLMNO";
    const Case cases[] = {
        {"user name of 256", platform::SetUserNameForTesting, SystemInfo::QueryUserName, user256,
         user256},
        {"user name of 257", platform::SetUserNameForTesting, SystemInfo::QueryUserName,
         user256 + u"u", u""},
        {"failed user name", platform::SetUserNameForTesting, SystemInfo::QueryUserName,
         std::nullopt, u""},
        {"user name via GetUserName", platform::SetUserNameForTesting, SystemInfo::GetUserName,
         u"alice", u"alice"},
        {"computer name of 15", platform::SetComputerNameForTesting, SystemInfo::GetComputerName,
         computer15, computer15},
        {"computer name of 16", platform::SetComputerNameForTesting, SystemInfo::GetComputerName,
         computer15 + u"P", u""},
        {"failed computer name", platform::SetComputerNameForTesting, SystemInfo::GetComputerName,
         std::nullopt, u""},
    };
    // Setters and getters are function objects, so one loop covers both setters and all three
    // getters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(c.answer);
        EXPECT_EQ(c.get(), c.expected);
    }
}

TEST_F(SystemInfoTest, AnImpersonatingThreadGetsTheImpersonatedUsersName) {
    platform::SetUserNameForTesting(u"alice");
    EXPECT_FALSE(SystemInfo::IsThreadImpersonating());
    EXPECT_EQ(SystemInfo::GetUserName(), u"alice");

    // Impersonation belongs to the thread. After it, GetEffectiveUserName and GetUserName both
    // answer the impersonated name on this thread.
    platform::ImpersonateUser(u"bob");
    EXPECT_TRUE(SystemInfo::IsThreadImpersonating());
    EXPECT_EQ(SystemInfo::GetEffectiveUserName(), u"bob");
    EXPECT_EQ(SystemInfo::GetUserName(), u"bob");

    // Another thread keeps its own identity.
    bool otherImpersonates = true;
    std::u16string otherName;
    std::thread other([&] {
        otherImpersonates = SystemInfo::IsThreadImpersonating();
        otherName = SystemInfo::GetUserName();
    });
    // join() must come before the captured variables are read, because the lambda writes them by
    // reference from the other thread.
    other.join();
    EXPECT_FALSE(otherImpersonates);
    EXPECT_EQ(otherName, u"alice");

    // The fixture would also revert, but reverting here checks inside the test that the process
    // user's name comes back.
    platform::RevertToSelf();
    EXPECT_FALSE(SystemInfo::IsThreadImpersonating());
    EXPECT_EQ(SystemInfo::GetUserName(), u"alice");
}

TEST_F(SystemInfoTest, DomainIsAskedOfTheComputerForTheCurrentUser) {
    platform::SetUserNameForTesting(u"alice");
    platform::SetComputerNameForTesting(u"PC01");
    struct Case {
        const char* what;
        std::optional<std::u16string> lookupAnswer;
        std::u16string expected;
    };
    const Case cases[] = {
        {"domain account", u"CORP", u"CORP"},
        {"account not found", std::nullopt, u""},
        {"empty domain", u"", u""},
        {"text up to the first NUL", std::u16string(u"AB\0CD", 5), u"AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string askedSystem;
        std::u16string askedAccount;
        // The stub is installed again on every pass. It records which system and account it was
        // asked about and answers with the current case's value. The checks after the call show
        // that the lookup is made on the computer name for the user name.
        platform::SetAccountLookupForTesting(
            [&](std::u16string_view system, std::u16string_view account) {
                askedSystem = system;
                askedAccount = account;
                return c.lookupAnswer;
            });
        EXPECT_EQ(SystemInfo::GetUserDomain(), c.expected);
        EXPECT_EQ(askedSystem, u"PC01");
        EXPECT_EQ(askedAccount, u"alice");
    }
}

TEST_F(SystemInfoTest, LocalAccountsAreFoundInTheComputersOwnDomain) {
    // This test sets no lookup stub. Its expectations show that a local account's domain is the
    // computer name, and that an unknown or unreadable user gives empty text.
    platform::SetComputerNameForTesting(u"PC01");
    platform::SetUserNameForTesting(u"root");  // present in every password database
    EXPECT_EQ(SystemInfo::GetUserDomain(), u"PC01");

    platform::SetUserNameForTesting(u"no-such-account-here");
    EXPECT_EQ(SystemInfo::GetUserDomain(), u"");

    platform::SetUserNameForTesting(std::nullopt);
    EXPECT_EQ(SystemInfo::GetUserDomain(), u"");

    // Only this computer can answer.
    EXPECT_EQ(platform::LookupAccountDomain(u"pc01", u"root"),
              std::optional<std::u16string>(u"PC01"));
    // The lowercase "pc01" above still answered "PC01", so the system name is matched without
    // regard to case; any other name gets nullopt.
    EXPECT_EQ(platform::LookupAccountDomain(u"OTHERPC", u"root"), std::nullopt);
}

TEST_F(SystemInfoTest, RealProcessUserIsALocalAccountOfThisComputer) {
    const std::u16string user = SystemInfo::GetUserName();
    const std::u16string computer = SystemInfo::GetComputerName();
    if (user.empty() || computer.empty()) GTEST_SKIP() << "no user or host name on this machine";
    // The real computer name must also fit the 15-unit limit tested above and hold no dot. The
    // process user must be a local account whose domain is that computer name.
    EXPECT_LE(computer.size(), 15u);
    EXPECT_EQ(computer.find(u'.'), std::u16string::npos);
    EXPECT_EQ(SystemInfo::GetUserDomain(), computer);
}

TEST_F(SystemInfoTest, CommonAppDataFolderIsCreatedAndGivenWithoutTrailingSeparator) {
    // With no folder set by this test, the answer is /var/lib.
    EXPECT_EQ(SystemInfo::GetCommonAppDataFolder(), u"/var/lib");

    // A random number in the scratch name keeps separate runs from sharing a directory.
    std::random_device random;
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("capsdb-sysinfo-" + std::to_string(random()));
    const std::filesystem::path folder = scratch / "common" / "appdata";
    // The fake folder is given with a trailing "/" and with two levels that do not exist yet. The
    // answer must drop the separator, and the folder must exist afterwards.
    platform::SetCommonAppDataFolderForTesting(Wide(folder.string() + "/"));
    EXPECT_EQ(Narrow(SystemInfo::GetCommonAppDataFolder()), folder.string());
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // A folder that cannot be created, one too long for the system's buffer,
    // and an unknown folder give an empty text.
    std::ofstream(scratch / "file") << "x";
    // A regular file named "file" was just written, so "file/sub" cannot be created as a
    // directory.
    platform::SetCommonAppDataFolderForTesting(Wide((scratch / "file" / "sub").string()));
    EXPECT_EQ(SystemInfo::GetCommonAppDataFolder(), u"");
    // The loop adds "deeper" until the path holds at least 260 characters, a length the
    // expectation treats as too long for the system's buffer.
    std::filesystem::path deep = scratch;
    while (deep.string().size() < 260) deep /= "deeper";
    platform::SetCommonAppDataFolderForTesting(Wide(deep.string()));
    EXPECT_EQ(SystemInfo::GetCommonAppDataFolder(), u"");
    platform::SetCommonAppDataFolderForTesting(std::nullopt);
    EXPECT_EQ(SystemInfo::GetCommonAppDataFolder(), u"");

    // Removes the whole scratch tree, including the created folders and the file.
    std::filesystem::remove_all(scratch);
}

}  // namespace
}  // namespace capsdb
