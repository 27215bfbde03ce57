/*
 * Answers questions about the user, the computer, accounts and the common application-data folder
 * from the password database, the host name and the file system. Each query first consults one
 * mutex-guarded set of test overrides and falls back to the system only when the matching override
 * is unset. A thread-local name set by ImpersonateUser takes precedence over both when the user
 * name is asked. Text crosses between UTF-8 and UTF-16 only through strict conversions, so bytes
 * that would not round-trip make a query fail.
 */
#include "capsdb/platform/system.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits.h>
#include <mutex>
#include <system_error>
#include <vector>

#include "capsdb/platform/path.h"

namespace capsdb::platform {
namespace {

// Counted in UTF-16 units: a 20-unit label keeps 15, or 14 when the 15th unit is a high surrogate.
constexpr std::size_t kComputerNameLength = 15;
constexpr char16_t kDefaultCommonAppDataFolder[] = u"/var/lib";

using AccountLookup =
    std::function<std::optional<std::u16string>(std::u16string_view, std::u16string_view)>;

// Answers that tests put in place of the real ones; an empty outer optional
// means "ask the system".
struct Overrides {
    // Readers copy what they need under this lock and do their work after releasing it.
    std::mutex mutex;
    // An outer value holding an inner nullopt makes the query fail rather than ask the system.
    std::optional<std::optional<std::u16string>> userName;
    std::optional<std::optional<std::u16string>> computerName;
    AccountLookup accountLookup;
    std::optional<std::optional<std::u16string>> commonAppDataFolder;
};

// A function-local static is built on first use, and its initialisation is thread-safe.
Overrides& TheOverrides() {
    static Overrides overrides;
    return overrides;
}

// The user the calling thread acts for while it impersonates.
thread_local std::optional<std::u16string> impersonatedUser;

// Strict UTF-8 to UTF-16; nullopt for anything that is not well-formed UTF-8
// (the lenient conversion would replace it, so the text does not convert
// back to the same bytes).
std::optional<std::u16string> FromUtf8(std::string_view bytes) {
    // A lenient replacement changes the bytes, so any difference after converting back marks input
    // that is not well-formed.
    std::u16string text = WidePath(bytes);
    if (NativePath(text) != bytes) return std::nullopt;
    return text;
}

// UTF-16 to UTF-8; nullopt for a lone or misordered surrogate.
std::optional<std::string> ToUtf8(std::u16string_view text) {
    std::string bytes = NativePath(text);
    // Only non-empty text can fail this way; empty text gives empty bytes.
    if (bytes.empty() && !text.empty()) return std::nullopt;
    return bytes;
}

bool SameNameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i];
        char16_t y = b[i];
        // Only ASCII letters are folded, so "Host" matches "HOST" but an accented capital never
        // matches its lowercase form.
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y) return false;
    }
    return true;
}

std::vector<char> PasswordBuffer() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when there is no fixed limit; 16384 is used then, and for any answer
    // above 1 MiB.
    if (size <= 0 || size > (1 << 20)) size = 16384;
    return std::vector<char>(static_cast<std::size_t>(size));
}

std::optional<std::u16string> ProcessUserName() {
    std::vector<char> buffer = PasswordBuffer();
    passwd entry{};
    passwd* result = nullptr;
    // A user missing from the database gives a return of 0 with a null result, so both checks are
    // needed. The effective uid is used, not the real one.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 ||
        result == nullptr || result->pw_name == nullptr) {
        return std::nullopt;
    }
    return FromUtf8(result->pw_name);
}

bool AccountExists(std::u16string_view accountName) {
    if (accountName.empty()) return false;
    std::optional<std::string> name = ToUtf8(accountName);
    // An embedded NUL would cut c_str short and look up a different, shorter name.
    if (!name || name->find('\0') != std::string::npos) return false;
    std::vector<char> buffer = PasswordBuffer();
    passwd entry{};
    passwd* result = nullptr;
    return getpwnam_r(name->c_str(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
           result != nullptr;
}

std::optional<std::u16string> HostComputerName() {
    char host[HOST_NAME_MAX + 1] = {};
    // One byte is held back so the buffer stays NUL-terminated even when gethostname truncates
    // without terminating.
    if (gethostname(host, sizeof host - 1) != 0) return std::nullopt;
    std::string_view name(host);
    // "db1.example.org" becomes "db1"; a name with no dot is kept whole, and one starting with a
    // dot becomes empty.
    name = name.substr(0, name.find('.'));
    if (name.empty()) return std::nullopt;
    std::optional<std::u16string> wide = FromUtf8(name);
    if (wide && wide->size() > kComputerNameLength) {
        std::size_t cut = kComputerNameLength;
        // Do not leave half of a surrogate pair at the end.
        if ((*wide)[cut - 1] >= 0xD800 && (*wide)[cut - 1] <= 0xDBFF) --cut;
        wide->resize(cut);
    }
    return wide;
}

std::optional<std::u16string> DefaultAccountDomain(std::u16string_view systemName,
                                                   std::u16string_view accountName) {
    std::optional<std::u16string> computer = QueryComputerName();
    if (!computer) return std::nullopt;
    // Only this computer can be asked.
    if (!systemName.empty() && !SameNameIgnoringAsciiCase(systemName, *computer))
        return std::nullopt;
    // The domain answered is the computer name itself.
    if (!AccountExists(accountName)) return std::nullopt;
    return computer;
}

}  // namespace

std::optional<std::u16string> QueryUserName() {
    // Impersonation wins over both the test override and the process user.
    if (impersonatedUser) return impersonatedUser;
    {
        Overrides& overrides = TheOverrides();
        std::lock_guard lock(overrides.mutex);
        if (overrides.userName) return *overrides.userName;
    }
    return ProcessUserName();
}

bool IsThreadImpersonating() { return impersonatedUser.has_value(); }

void ImpersonateUser(std::u16string_view userName) { impersonatedUser = std::u16string(userName); }

void RevertToSelf() { impersonatedUser.reset(); }

std::optional<std::u16string> QueryComputerName() {
    {
        Overrides& overrides = TheOverrides();
        std::lock_guard lock(overrides.mutex);
        if (overrides.computerName) return *overrides.computerName;
    }
    return HostComputerName();
}

std::optional<std::u16string> LookupAccountDomain(std::u16string_view systemName,
                                                  std::u16string_view accountName) {
    AccountLookup lookup;
    {
        Overrides& overrides = TheOverrides();
        std::lock_guard lock(overrides.mutex);
        // Copying the lookup lets it run without the lock held, so it may call other queries here
        // that take the same mutex.
        lookup = overrides.accountLookup;
    }
    if (lookup) return lookup(systemName, accountName);
    return DefaultAccountDomain(systemName, accountName);
}

std::optional<std::u16string> QueryCommonAppDataFolder() {
    std::optional<std::u16string> folder = std::u16string(kDefaultCommonAppDataFolder);
    {
        Overrides& overrides = TheOverrides();
        std::lock_guard lock(overrides.mutex);
        if (overrides.commonAppDataFolder) folder = *overrides.commonAppDataFolder;
    }
    if (!folder || folder->empty()) return std::nullopt;
    while (folder->size() > 1 && folder->back() == u'/') folder->pop_back();
    std::optional<std::string> native = ToUtf8(*folder);
    if (!native || native->find('\0') != std::string::npos) return std::nullopt;
    std::error_code error;
    const std::filesystem::path path(*native);
    if (!std::filesystem::is_directory(path, error)) {
        // Errors from creation are ignored: the second check decides, so a directory created
        // meanwhile by someone else still counts.
        std::filesystem::create_directories(path, error);
        if (!std::filesystem::is_directory(path, error)) return std::nullopt;
    }
    // The answer is the trimmed UTF-16 text, not the native path.
    return folder;
}

void SetUserNameForTesting(std::optional<std::u16string> userName) {
    Overrides& overrides = TheOverrides();
    std::lock_guard lock(overrides.mutex);
    // emplace sets the outer optional even for nullopt, so passing nullopt makes the query fail
    // instead of restoring the system answer.
    overrides.userName.emplace(std::move(userName));
}

void SetComputerNameForTesting(std::optional<std::u16string> computerName) {
    Overrides& overrides = TheOverrides();
    std::lock_guard lock(overrides.mutex);
    overrides.computerName.emplace(std::move(computerName));
}

void SetAccountLookupForTesting(AccountLookup lookup) {
    Overrides& overrides = TheOverrides();
    std::lock_guard lock(overrides.mutex);
    overrides.accountLookup = std::move(lookup);
}

void SetCommonAppDataFolderForTesting(std::optional<std::u16string> folder) {
    Overrides& overrides = TheOverrides();
    std::lock_guard lock(overrides.mutex);
    overrides.commonAppDataFolder.emplace(std::move(folder));
}

void ResetSystemForTesting() {
    Overrides& overrides = TheOverrides();
    std::lock_guard lock(overrides.mutex);
    overrides.userName.reset();
    overrides.computerName.reset();
    overrides.accountLookup = nullptr;
    overrides.commonAppDataFolder.reset();
}

}  // namespace capsdb::platform
