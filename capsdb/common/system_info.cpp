#include "capsdb/common/system_info.h"

#include <optional>
#include <string_view>

#include "capsdb/platform/locale.h"
#include "capsdb/platform/system.h"

namespace capsdb {
namespace {

// Buffer sizes of the system queries, in characters with the terminator.
constexpr std::size_t kUserNameBuffer = 257;
constexpr std::size_t kComputerNameBuffer = 16;
constexpr std::size_t kPathBuffer = 260;

// The answer when it fits in a buffer of the given size with its terminator,
// up to its first NUL; empty otherwise.
std::u16string FitToBuffer(const std::optional<std::u16string>& answer, std::size_t buffer) {
    if (!answer || answer->size() >= buffer) return {};
    return answer->substr(0, answer->find(u'\0'));
}

}  // namespace

std::u16string SystemInfo::GetUserName() {
    try {
        return GetEffectiveUserName();
    } catch (...) {
        return {};
    }
}

std::u16string SystemInfo::GetEffectiveUserName() {
    try {
        // A thread that impersonates is asked directly, so that it gets the
        // impersonated user's name. A thread that does not has no token of its
        // own to take on here, so its name query is the process user's: both
        // cases come down to one name query on the calling thread.
        return QueryUserName();
    } catch (...) {
        return {};
    }
}

std::u16string SystemInfo::QueryUserName() {
    try {
        return FitToBuffer(platform::QueryUserName(), kUserNameBuffer);
    } catch (...) {
        return {};
    }
}

std::u16string SystemInfo::GetComputerName() {
    try {
        return FitToBuffer(platform::QueryComputerName(), kComputerNameBuffer);
    } catch (...) {
        return {};
    }
}

std::u16string SystemInfo::GetUserDomain() {
    try {
        const std::u16string user = GetUserName();
        const std::u16string computer = GetComputerName();
        std::optional<std::u16string> domain = platform::LookupAccountDomain(computer, user);
        if (!domain) return {};
        return domain->substr(0, domain->find(u'\0'));
    } catch (...) {
        return {};
    }
}

bool SystemInfo::IsThreadImpersonating() {
    try {
        return platform::IsThreadImpersonating();
    } catch (...) {
        return false;
    }
}

std::u16string SystemInfo::GetCommonAppDataFolder() {
    try {
        return FitToBuffer(platform::QueryCommonAppDataFolder(), kPathBuffer);
    } catch (...) {
        return {};
    }
}

bool SystemInfo::IsA4Region() {
    try {
        const std::optional<std::uint32_t> country = platform::QuerySystemCountryCode();
        if (!country) return true;
        const std::uint32_t code = *country;
        // Countries that use letter-size paper.
        const bool letter = code == 1 || code == 2 || (code >= 50 && code <= 54) ||
                            (code >= 56 && code <= 59) || (code >= 500 && code <= 599);
        return !letter;
    } catch (...) {
        return true;
    }
}

}  // namespace capsdb
