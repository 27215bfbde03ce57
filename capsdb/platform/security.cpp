/*
 * Builds a security descriptor in memory and turns one back into permission bits for a lock file.
 * BuildSecurityDescriptor maps each requested entry to an identifier: fixed ones for well-known
 * accounts, or a user or group found in the local account database. It then makes an entry per
 * identifier and sizes a list from the entries' total. Denied entries go into that list ahead of
 * allowed ones, and the list is attached to a fresh descriptor. The descriptor then owns the list,
 * and FreeSecurityDescriptor deletes both. LockFileMode reads the entries back and keeps only
 * those whose identifier stands for a permission class of this process's files.
 */
#include "capsdb/platform/security.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "capsdb/platform/named_mutex.h"
#include "capsdb/platform/path.h"

namespace capsdb::platform {

namespace {

// A failure while building a descriptor; its text names the step.
class BuildFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Header sizes count toward an ACL's byte size; acl.size is 16 bits wide, which caps a list at
// 0xFFFF bytes.
constexpr std::uint32_t kAclHeaderSize = 8;
constexpr std::uint32_t kAceHeaderSize = 8;
constexpr std::uint32_t kMaxAclSize = 0xFFFF;

// An unknown kind or an account name that cannot be found yields null, which the builder reports
// as a failure of the whole descriptor.
std::unique_ptr<SecurityIdentifier> IdentifierFor(const SecurityAccessEntry& entry) {
    auto identifier = std::make_unique<SecurityIdentifier>();
    switch (entry.kind) {
        case kAccountAdministrators:
            *identifier = {kNtAuthority, {32, 544}};
            return identifier;
        case kAccountLocalSystem:
            *identifier = {kNtAuthority, {18}};
            return identifier;
        case kAccountCreatorOwner:
            *identifier = {kCreatorAuthority, {0}};
            return identifier;
        case kAccountEveryone:
            *identifier = {kWorldAuthority, {0}};
            return identifier;
        case kAccountNamed:
            if (LookupAccountName(entry.accountName, *identifier)) return identifier;
            return nullptr;
        default:
            return nullptr;
    }
}

// Octal file-permission bits: read and write for the owner only, and read and write for owner,
// group and others. Execute is never granted.
constexpr std::uint32_t kOwnerBits = 0600;
constexpr std::uint32_t kAllClassBits = 0666;

// The read and write bits the access mask stands for, in every class.
std::uint32_t BitsOfMask(std::uint32_t mask) {
    // Only the generic read, write and all bits count. Example: kGenericRead alone gives 0444, and
    // kGenericAll gives 0666.
    std::uint32_t bits = 0;
    if (mask & (kGenericAll | kGenericRead)) bits |= 0444;
    if (mask & (kGenericAll | kGenericWrite)) bits |= 0222;
    return bits;
}

// The permission classes the identifier stands for on a lock file this
// process creates.
std::uint32_t ClassesOf(const SecurityIdentifier& identifier) {
    // The world identifier covers every class. The creator owner, or the local user whose number
    // is this process's effective uid, covers the owner class. Anything else, such as
    // administrators, local system or a group, gives 0, so its entries change no bit.
    if (identifier == SecurityIdentifier{kWorldAuthority, {0}}) return kAllClassBits;
    if (identifier == SecurityIdentifier{kCreatorAuthority, {0}}) return kOwnerBits;
    if (identifier ==
        SecurityIdentifier{kLocalAccountAuthority, {1, static_cast<std::uint32_t>(::geteuid())}}) {
        return kOwnerBits;
    }
    return 0;
}

}  // namespace

bool LookupAccountName(const std::u16string& name, SecurityIdentifier& identifier) {
    // Users are tried before groups, so a name that is both resolves to the user. A user gives
    // sub-authorities {1, uid}, and a group gives {2, gid}.
    const std::string native = NativePath(name);
    if (native.empty()) return false;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the limit is indeterminate, and 16384 bytes are used then. A zero
    // return with a null result means no such account, not an error.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd user{};
    passwd* userFound = nullptr;
    if (::getpwnam_r(native.c_str(), &user, buffer.data(), buffer.size(), &userFound) == 0 &&
        userFound) {
        identifier = {kLocalAccountAuthority, {1, static_cast<std::uint32_t>(userFound->pw_uid)}};
        return true;
    }
    size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    buffer.assign(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    group account{};
    group* groupFound = nullptr;
    if (::getgrnam_r(native.c_str(), &account, buffer.data(), buffer.size(), &groupFound) == 0 &&
        groupFound) {
        identifier = {kLocalAccountAuthority, {2, static_cast<std::uint32_t>(groupFound->gr_gid)}};
        return true;
    }
    return false;
}

bool CopySid(std::uint32_t destinationLength, SecurityIdentifier& destination,
             const SecurityIdentifier& source) {
    // Refuses when the declared destination length is smaller than the source's Length().
    if (destinationLength < source.Length()) return false;
    destination = source;
    return true;
}

bool InitializeAcl(AccessControlList& acl, std::uint32_t size, std::uint32_t revision) {
    // size is in bytes and includes the 8-byte header, so the accepted range is 8 to 0xFFFF.
    if (revision != kAclRevision || size < kAclHeaderSize || size > kMaxAclSize) return false;
    acl.revision = static_cast<std::uint8_t>(revision);
    acl.size = static_cast<std::uint16_t>(size);
    acl.entries.clear();
    return true;
}

bool AddAce(AccessControlList& acl, const AccessControlEntry& entry) {
    if (acl.revision != kAclRevision) return false;
    // Space is counted from the stored entry sizes. Example: with acl.size 40 and one entry of
    // size 16, 24 bytes are used, and a new entry of size 20 would reach 44 and is refused.
    std::uint32_t used = kAclHeaderSize;
    for (const AccessControlEntry& existing : acl.entries) used += existing.size;
    if (entry.size < kAceHeaderSize + entry.identifier.Length() || used + entry.size > acl.size)
        return false;
    acl.entries.push_back(entry);
    return true;
}

bool InitializeSecurityDescriptor(SecurityDescriptor& descriptor, std::uint32_t revision) {
    if (revision != kSecurityDescriptorRevision) return false;
    descriptor = SecurityDescriptor{};
    descriptor.revision = static_cast<std::uint8_t>(revision);
    return true;
}

bool SetSecurityDescriptorDacl(SecurityDescriptor& descriptor, bool present,
                               AccessControlList* dacl, bool defaulted) {
    // A list that is not present drops the pointer and the defaulted flag; defaulted is kept only
    // with a present list.
    if (descriptor.revision != kSecurityDescriptorRevision) return false;
    descriptor.daclPresent = present;
    descriptor.dacl = present ? dacl : nullptr;
    descriptor.daclDefaulted = present && defaulted;
    return true;
}

SecurityDescriptor* BuildSecurityDescriptor(const std::vector<SecurityAccessEntry>& entries,
                                            std::string* failureText) noexcept {
    // Everything allocated on the way is owned here until it is handed out, so
    // that every failure frees it.
    std::vector<std::unique_ptr<SecurityIdentifier>> identifiers;
    std::vector<std::unique_ptr<AccessControlEntry>> denied;
    std::vector<std::unique_ptr<AccessControlEntry>> allowed;
    std::unique_ptr<AccessControlList> acl;
    std::unique_ptr<SecurityDescriptor> descriptor;
    try {
        // With no entries the list is just its 8-byte header, and LockFileMode later gives 0 for
        // it, since nothing is allowed.
        for (const SecurityAccessEntry& entry : entries) {
            std::unique_ptr<SecurityIdentifier> identifier;
            try {
                // Allocation failure is turned into null so that it ends in the same failure as an
                // unknown account.
                identifier = IdentifierFor(entry);
            } catch (const std::bad_alloc&) {
                identifier.reset();
            }
            if (!identifier) throw BuildFailure("Cannnot allocate PSID");
            identifiers.push_back(std::move(identifier));
        }

        std::uint64_t entriesSize = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const SecurityIdentifier& identifier = *identifiers[i];
            std::unique_ptr<AccessControlEntry> ace;
            try {
                ace = std::make_unique<AccessControlEntry>();
            } catch (const std::bad_alloc&) {
                throw BuildFailure("Cannot allocate ace.");
            }
            ace->type = entries[i].allow ? kAccessAllowedAceType : kAccessDeniedAceType;
            ace->flags = kObjectInheritAce | kContainerInheritAce;
            // The entry's size is its header plus its identifier's length; AddAce checks it
            // against the same sum.
            const std::uint32_t aceSize = kAceHeaderSize + identifier.Length();
            ace->size = static_cast<std::uint16_t>(aceSize);
            ace->accessMask = entries[i].accessMask;
            if (!CopySid(identifier.Length(), ace->identifier, identifier))
                throw BuildFailure("CopySid() is failed.");
            entriesSize += aceSize;
            (entries[i].allow ? allowed : denied).push_back(std::move(ace));
        }

        try {
            acl = std::make_unique<AccessControlList>();
            acl->entries.reserve(entries.size());
        } catch (const std::bad_alloc&) {
            throw BuildFailure("Cannot allocate acl.");
        }
        // Summed in 64 bits so that many entries cannot wrap. The value is then clamped to 32
        // bits, and anything over 0xFFFF fails InitializeAcl.
        const std::uint64_t aclSize = kAclHeaderSize + entriesSize;
        if (!InitializeAcl(
                *acl, static_cast<std::uint32_t>(std::min<std::uint64_t>(aclSize, 0xFFFFFFFFu)),
                kAclRevision)) {
            throw BuildFailure("InitializeAcl() is failed.");
        }
        // Denied entries come first, then allowed ones, each group in the caller's order. AddAce
        // stores copies, so the owned entries are freed on return.
        for (const auto* group : {&denied, &allowed}) {
            for (const auto& ace : *group) {
                if (!AddAce(*acl, *ace)) throw BuildFailure("AddAce() is failed.");
            }
        }

        try {
            descriptor = std::make_unique<SecurityDescriptor>();
        } catch (const std::bad_alloc&) {
            throw BuildFailure("Cannot allocate security_desc.");
        }
        if (!InitializeSecurityDescriptor(*descriptor, kSecurityDescriptorRevision)) {
            throw BuildFailure("InitializeSecurityDescriptor() is failed.");
        }
        if (!SetSecurityDescriptorDacl(*descriptor, true, acl.get(), false)) {
            throw BuildFailure("SetSecurityDescriptorDacl() is failed.");
        }
        // Released only after the descriptor has taken the list. Before that point, every throw
        // frees the list through its unique_ptr.
        acl.release();  // now held by the descriptor
        return descriptor.release();
    } catch (const std::exception& failure) {
        // Only the text of a std::exception is kept. Any other exception, or a failure to copy the
        // text, leaves failureText unchanged, and the result is null.
        if (failureText != nullptr) {
            try {
                *failureText = failure.what();
            } catch (...) {
            }
        }
    } catch (...) {
    }
    return nullptr;
}

void FreeSecurityDescriptor(SecurityDescriptor* descriptor) noexcept {
    if (descriptor == nullptr) return;
    // Descriptors from BuildSecurityDescriptor are never marked defaulted, so their list is
    // deleted here.
    if (descriptor->daclPresent && descriptor->dacl != nullptr && !descriptor->daclDefaulted) {
        delete descriptor->dacl;
    }
    delete descriptor;
}

std::uint32_t LockFileMode(const SecurityDescriptor* descriptor) noexcept {
    if (descriptor == nullptr || !descriptor->daclPresent) return kDefaultLockFileMode;
    // A present but empty (null) list denies nobody anything.
    if (descriptor->dacl == nullptr) return kAllClassBits;
    // A denied bit wins whatever the entry order. Example: Everyone allowed kGenericAll (0666) and
    // Everyone denied kGenericWrite (0222) give 0444.
    std::uint32_t allowedBits = 0;
    std::uint32_t deniedBits = 0;
    for (const AccessControlEntry& ace : descriptor->dacl->entries) {
        const std::uint32_t bits = BitsOfMask(ace.accessMask) & ClassesOf(ace.identifier);
        (ace.type == kAccessDeniedAceType ? deniedBits : allowedBits) |= bits;
    }
    return allowedBits & ~deniedBits;
}

}  // namespace capsdb::platform
