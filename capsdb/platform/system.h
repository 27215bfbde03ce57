#pragma once
// Facts about the machine, the user and the calling thread: the user name,
// whether the thread acts for another user, the computer name, the domain in
// which an account is found and the common application-data folder.
//
// On Linux:
// - the user name is the login name of the process's user (from the password
//   database); a thread that impersonates another user (ImpersonateUser) is
//   given that user's name instead, until it reverts;
// - the computer name is the host name's first label, cut to 15 characters
//   (the short form a computer name has);
// - only the local computer can be asked about accounts; an account is found
//   when the password database knows it, and its domain is then the computer
//   name, as for a local account on a computer outside any domain;
// - the common application-data folder is "/var/lib".
//
// Every query answers std::nullopt when it fails. Tests replace any answer in
// process with the Set...ForTesting functions and restore the defaults with
// ResetSystemForTesting. Any thread may call any function.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace capsdb::platform {

// The name of the user the calling thread runs as: the impersonated user's
// while the thread impersonates, else the process's user.
std::optional<std::u16string> QueryUserName();

// Whether the calling thread currently impersonates another user.
bool IsThreadImpersonating();

// Makes the calling thread act as the named user until RevertToSelf; other
// threads are not affected.
void ImpersonateUser(std::u16string_view userName);

// Ends the calling thread's impersonation; no effect when there is none.
void RevertToSelf();

// The computer's name.
std::optional<std::u16string> QueryComputerName();

// The domain in which the account is found when the system named systemName
// is asked (an empty text or the computer's own name for the local system).
// nullopt when the account is unknown or the system cannot be asked.
std::optional<std::u16string> LookupAccountDomain(std::u16string_view systemName,
                                                  std::u16string_view accountName);

// The common application-data folder, without a trailing separator; created
// when missing. nullopt when it is unknown or cannot be created.
std::optional<std::u16string> QueryCommonAppDataFolder();

// ---- Test setters ------------------------------------------------------------

// The process user's name; nullopt makes the query fail.
void SetUserNameForTesting(std::optional<std::u16string> userName);

// The computer name; nullopt makes the query fail.
void SetComputerNameForTesting(std::optional<std::u16string> computerName);

// Replaces the account lookup; it receives (system name, account name).
void SetAccountLookupForTesting(
    std::function<std::optional<std::u16string>(std::u16string_view, std::u16string_view)> lookup);

// The common application-data folder; nullopt makes the query fail.
void SetCommonAppDataFolderForTesting(std::optional<std::u16string> folder);

// Back to the real answers for every query above (the calling thread's
// impersonation is left alone).
void ResetSystemForTesting();

}  // namespace capsdb::platform
