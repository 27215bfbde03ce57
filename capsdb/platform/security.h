#pragma once
// Security descriptors for named mutexes, as a small record model: account
// identifiers, access control entries, an access list and a descriptor. A
// descriptor becomes the permission bits of a mutex's lock file
// (LockFileMode).
#include <cstdint>
#include <string>
#include <vector>

namespace capsdb::platform {

// Account kinds of a SecurityAccessEntry.
inline constexpr std::uint32_t kAccountAdministrators = 0;
inline constexpr std::uint32_t kAccountLocalSystem = 1;
inline constexpr std::uint32_t kAccountCreatorOwner = 2;
inline constexpr std::uint32_t kAccountEveryone = 3;
inline constexpr std::uint32_t kAccountNamed = 4;

// Access rights.
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
inline constexpr std::uint32_t kGenericExecute = 0x20000000u;
inline constexpr std::uint32_t kGenericAll = 0x10000000u;

// Access control entry types and flags.
inline constexpr std::uint8_t kAccessAllowedAceType = 0;
inline constexpr std::uint8_t kAccessDeniedAceType = 1;
inline constexpr std::uint8_t kObjectInheritAce = 1;
inline constexpr std::uint8_t kContainerInheritAce = 2;

inline constexpr std::uint8_t kAclRevision = 2;
inline constexpr std::uint8_t kSecurityDescriptorRevision = 1;

// Identifier authorities.
inline constexpr std::uint64_t kWorldAuthority = 1;
inline constexpr std::uint64_t kCreatorAuthority = 3;
inline constexpr std::uint64_t kNtAuthority = 5;
// Local accounts of this system: sub-authorities {1, uid} for a user and
// {2, gid} for a group.
inline constexpr std::uint64_t kLocalAccountAuthority = 22;

// One line of an access list to build.
struct SecurityAccessEntry {
    std::uint32_t kind = kAccountEveryone;
    bool allow = true;
    std::uint32_t accessMask = 0;
    std::u16string accountName;  // kind kAccountNamed only
};

struct SecurityIdentifier {
    std::uint64_t authority = 0;
    std::vector<std::uint32_t> subAuthorities;

    // The stored length in bytes: 8 plus 4 per sub-authority.
    std::uint32_t Length() const {
        return 8 + 4 * static_cast<std::uint32_t>(subAuthorities.size());
    }
    bool operator==(const SecurityIdentifier&) const = default;
};

struct AccessControlEntry {
    std::uint8_t type = kAccessAllowedAceType;
    std::uint8_t flags = 0;
    std::uint16_t size = 0;  // 8 plus the identifier's length
    std::uint32_t accessMask = 0;
    SecurityIdentifier identifier;
};

struct AccessControlList {
    std::uint8_t revision = 0;
    std::uint16_t size = 0;  // bytes: 8 for the header plus the entries' sizes
    std::vector<AccessControlEntry> entries;
};

struct SecurityDescriptor {
    std::uint8_t revision = 0;
    bool daclPresent = false;
    bool daclDefaulted = false;
    AccessControlList* dacl = nullptr;  // owned once set by BuildSecurityDescriptor
};

// ---- Primitives, each failing as its system counterpart does ----------------

// The identifier of a local user or group named so; false when there is none.
bool LookupAccountName(const std::u16string& name, SecurityIdentifier& identifier);

// Copies source into destination when destinationLength bytes hold it.
bool CopySid(std::uint32_t destinationLength, SecurityIdentifier& destination,
             const SecurityIdentifier& source);

// An empty list of size bytes; false for a revision other than 2 or a size
// below 8 or above 65535.
bool InitializeAcl(AccessControlList& acl, std::uint32_t size, std::uint32_t revision);

// Appends the entry when the list's remaining bytes hold it.
bool AddAce(AccessControlList& acl, const AccessControlEntry& entry);

// A descriptor without an access list; false for a revision other than 1.
bool InitializeSecurityDescriptor(SecurityDescriptor& descriptor, std::uint32_t revision);

bool SetSecurityDescriptorDacl(SecurityDescriptor& descriptor, bool present,
                               AccessControlList* dacl, bool defaulted);

// ---- Building ------------------------------------------------------------------

// A new descriptor whose present, not defaulted access list holds one entry
// per line (flags object and container inherit; size 8 plus the identifier's
// length), the denied entries first and then the allowed ones, each group in
// the lines' order. Identifiers: Administrators NT authority {32, 544},
// LocalSystem NT authority {18}, Creator Owner creator authority {0},
// Everyone world authority {0}, a named account by LookupAccountName.
// Null on any failure (an unknown kind, an account that does not exist, an
// access list over 65535 bytes, an allocation failure), with everything
// allocated so far freed; the failure's text goes to failureText when given.
// Free the answer with FreeSecurityDescriptor. Never throws.
SecurityDescriptor* BuildSecurityDescriptor(const std::vector<SecurityAccessEntry>& entries,
                                            std::string* failureText = nullptr) noexcept;

// Frees the descriptor and the present, non-null, not defaulted access list it
// holds. Null: nothing.
void FreeSecurityDescriptor(SecurityDescriptor* descriptor) noexcept;

// The permission bits (owner, group, others; read and write) that the
// descriptor grants to a lock file: allowed entries for Everyone grant all
// three classes, for Creator Owner or a named account that is the process's
// own user the owner; the generic all and generic read rights give read, the
// generic all and generic write rights give write. Denied entries take their
// bits away again. Administrators and LocalSystem stand for the superuser,
// who needs no bits. A null descriptor or one without an access list gives
// kDefaultLockFileMode (owner read and write); a present but null list
// grants read and write to all three classes.
std::uint32_t LockFileMode(const SecurityDescriptor* descriptor) noexcept;

}  // namespace capsdb::platform
