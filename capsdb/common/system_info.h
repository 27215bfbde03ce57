#pragma once
// Reads the user, the computer and the system's settings afresh at every call.
// SystemInfo keeps no state: create one where it is needed (or call the
// operations on the class) and drop it. No operation throws.
#include <string>

namespace capsdb {

class SystemInfo {
public:
    virtual ~SystemInfo() = default;

    // The user name as GetEffectiveUserName gives it; empty on any failure.
    static std::u16string GetUserName();

    // The name of the user the calling thread acts for: an impersonating thread
    // gets the impersonated user's name. Empty on failure.
    static std::u16string GetEffectiveUserName();

    // The user name as the system reports it, when it fits in 256 characters;
    // empty otherwise or when the query fails.
    static std::u16string QueryUserName();

    // The computer name, when it fits in 15 characters; empty otherwise or when
    // the query fails.
    static std::u16string GetComputerName();

    // The domain in which the current user's account is found when the
    // computer is asked; for a local account that is the computer's own name.
    // Empty when the account is not found or the lookup fails.
    static std::u16string GetUserDomain();

    // Whether the calling thread impersonates another user; false on failure.
    static bool IsThreadImpersonating();

    // The common application-data folder without a trailing separator, created
    // when missing; empty when it is unknown or longer than 259 characters.
    static std::u16string GetCommonAppDataFolder();

    // Whether the system default locale's country uses A4 rather than letter
    // size: false for the country codes 1, 2, 50 to 54, 56 to 59 and 500 to
    // 599, true for every other code and when the country cannot be read.
    static bool IsA4Region();
};

}  // namespace capsdb
