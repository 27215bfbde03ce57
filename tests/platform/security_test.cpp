/*
 * Tests the security descriptor code on which the path mutexes rest. BuildSecurityDescriptor turns
 * a list of account entries into a descriptor holding an access list. The primitives beneath it
 * refuse sizes and revisions that do not fit. LockFileMode reduces a descriptor to the permission
 * bits a lock file gets. Built descriptors are owned through a unique_ptr whose deleter calls
 * FreeSecurityDescriptor. Layouts are checked field by field: entry order, flags, masks,
 * identifiers and byte sizes.
 */
#include "capsdb/platform/security.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace capsdb::platform {
namespace {

using Entries = std::vector<SecurityAccessEntry>;

// The Everyone entry that the path mutexes use.
const SecurityAccessEntry kEveryoneAll{kAccountEveryone, true, kGenericAll, {}};

// With this deleter every built descriptor is freed, even when an ASSERT leaves the test early.
struct DescriptorDeleter {
    void operator()(SecurityDescriptor* descriptor) const { FreeSecurityDescriptor(descriptor); }
};
using Descriptor = std::unique_ptr<SecurityDescriptor, DescriptorDeleter>;

// When failure is given it receives the builder's message. The tests compare it byte for byte.
Descriptor Build(const Entries& entries, std::string* failure = nullptr) {
    return Descriptor(BuildSecurityDescriptor(entries, failure));
}

// Each byte of the effective user's name becomes one char16_t. The result is empty when there is
// no passwd entry, which the mode test asserts against.
std::u16string OwnUserName() {
    const passwd* user = ::getpwuid(::geteuid());
    if (user == nullptr) return {};
    const std::string name = user->pw_name;
    return std::u16string(name.begin(), name.end());
}

TEST(BuildSecurityDescriptorTest, DeniedEntriesComeFirstEachWithItsIdentifier) {
    const Entries entries{
        {kAccountAdministrators, true, kGenericAll, {}},
        {kAccountEveryone, false, kGenericWrite, {}},
        {kAccountLocalSystem, true, kGenericRead, {}},
        {kAccountCreatorOwner, false, kGenericExecute, {}},
        {kAccountNamed, true, 0x1F0001u, u"root"},
    };
    // The entries are given with allowed and denied mixed. The built list must put both denied
    // entries first, in their given order, then the allowed ones in theirs.
    const Descriptor descriptor = Build(entries);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->revision, kSecurityDescriptorRevision);
    EXPECT_TRUE(descriptor->daclPresent);
    EXPECT_FALSE(descriptor->daclDefaulted);
    ASSERT_NE(descriptor->dacl, nullptr);
    const AccessControlList& acl = *descriptor->dacl;
    EXPECT_EQ(acl.revision, kAclRevision);

    const struct {
        std::uint8_t type;
        std::uint32_t mask;
        SecurityIdentifier identifier;
    } expected[] = {
        {kAccessDeniedAceType, kGenericWrite, {kWorldAuthority, {0}}},
        {kAccessDeniedAceType, kGenericExecute, {kCreatorAuthority, {0}}},
        {kAccessAllowedAceType, kGenericAll, {kNtAuthority, {32, 544}}},
        {kAccessAllowedAceType, kGenericRead, {kNtAuthority, {18}}},
        {kAccessAllowedAceType, 0x1F0001u, {kLocalAccountAuthority, {1, 0}}},
    };
    ASSERT_EQ(acl.entries.size(), std::size(expected));
    // The total starts at the list's own 8-byte header. Each entry must be 8 bytes plus its
    // identifier's length, and the list's size must be the sum.
    std::uint32_t total = 8;
    for (std::size_t i = 0; i < acl.entries.size(); ++i) {
        SCOPED_TRACE(i);
        const AccessControlEntry& ace = acl.entries[i];
        EXPECT_EQ(ace.type, expected[i].type);
        // Every entry carries both inheritance flags, whatever the caller passed.
        EXPECT_EQ(ace.flags, kObjectInheritAce | kContainerInheritAce);
        EXPECT_EQ(ace.accessMask, expected[i].mask);
        EXPECT_EQ(ace.identifier, expected[i].identifier);
        EXPECT_EQ(ace.size, 8 + expected[i].identifier.Length());
        total += ace.size;
    }
    EXPECT_EQ(acl.size, total);
}

TEST(BuildSecurityDescriptorTest, FailuresGiveNoDescriptor) {
    // 3300 entries of 20 bytes plus the 8-byte header make 66008 bytes, over 65535. The 3276 below
    // make 65528, which still fits, while 3277 would make 65548.
    const Entries tooLarge(3300, kEveryoneAll);  // 3300 x 20 bytes: over 65535
    const struct {
        const char* name;
        Entries entries;
        const char* failure;
    } cases[] = {
        {"unknown kind", {kEveryoneAll, {5, true, kGenericAll, {}}}, "Cannnot allocate PSID"},
        {"account that does not exist",
         {{kAccountNamed, true, kGenericAll, u"no-such-account-kelvo"}},
         "Cannnot allocate PSID"},
        {"named account without a name",
         {{kAccountNamed, true, kGenericAll, u""}},
         "Cannnot allocate PSID"},
        {"access list too large", tooLarge, "InitializeAcl() is failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string failure;
        // Each failing case must give no descriptor and exactly the message listed, as the builder
        // writes it.
        EXPECT_EQ(Build(c.entries, &failure), nullptr);
        EXPECT_EQ(failure, c.failure);
    }
    // Just under the limit still builds.
    EXPECT_NE(Build(Entries(3276, kEveryoneAll)), nullptr);
}

TEST(BuildSecurityDescriptorTest, PrimitivesRefuseWhatDoesNotFit) {
    AccessControlList acl;
    // InitializeAcl refuses a size below the 8-byte header, a size of 0x10000, and revision 3.
    EXPECT_FALSE(InitializeAcl(acl, 7, kAclRevision));
    EXPECT_FALSE(InitializeAcl(acl, 0x10000, kAclRevision));
    EXPECT_FALSE(InitializeAcl(acl, 64, 3));
    // The list is sized for its header plus one 20-byte entry, so the second AddAce has no room.
    ASSERT_TRUE(InitializeAcl(acl, 8 + 20, kAclRevision));
    AccessControlEntry ace{kAccessAllowedAceType, 3, 20, kGenericAll, {kWorldAuthority, {0}}};
    EXPECT_TRUE(AddAce(acl, ace));
    EXPECT_FALSE(AddAce(acl, ace));  // the list is full

    SecurityIdentifier copy;
    // For an identifier with two sub-authorities, 11 bytes are refused and 16 are enough, and the
    // copy must equal the source.
    EXPECT_FALSE(CopySid(11, copy, {kNtAuthority, {32, 544}}));
    EXPECT_TRUE(CopySid(16, copy, {kNtAuthority, {32, 544}}));
    EXPECT_EQ(copy, (SecurityIdentifier{kNtAuthority, {32, 544}}));

    SecurityDescriptor descriptor;
    // Revision 2 is refused, and a descriptor left uninitialised then refuses a DACL.
    EXPECT_FALSE(InitializeSecurityDescriptor(descriptor, 2));
    EXPECT_FALSE(SetSecurityDescriptorDacl(descriptor, true, &acl, false));  // not initialised
}

// Worked cases: Everyone with all access gives 0666, read and write for all with no execute.
// Everyone read gives 0444. Creator-owner all plus Everyone read gives 0644. Own account write
// gives 0200. Administrators and system only gives 0. A denied write removes the write bits an
// earlier allow gave, so 0444. No entries gives 0.
TEST(LockFileModeTest, MapsTheAccessListToPermissionBits) {
    const std::u16string self = OwnUserName();
    ASSERT_FALSE(self.empty());
    const struct {
        const char* name;
        Entries entries;
        std::uint32_t mode;
    } cases[] = {
        {"everyone all access", {kEveryoneAll}, 0666},
        {"everyone read", {{kAccountEveryone, true, kGenericRead, {}}}, 0444},
        {"creator owner all, everyone read",
         {{kAccountCreatorOwner, true, kGenericAll, {}},
          {kAccountEveryone, true, kGenericRead, {}}},
         0644},
        {"own account write", {{kAccountNamed, true, kGenericWrite, self}}, 0200},
        {"administrators and system only",
         {{kAccountAdministrators, true, kGenericAll, {}},
          {kAccountLocalSystem, true, kGenericAll, {}}},
         0},
        {"denied write wins over a later allow",
         {kEveryoneAll, {kAccountEveryone, false, kGenericWrite, {}}},
         0444},
        {"no entries", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Descriptor descriptor = Build(c.entries);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(LockFileMode(descriptor.get()), c.mode);
    }
    // A null descriptor, or one with no list set, gives the owner-only 0600. A list present but
    // null gives 0666. The test also passes a null pointer to FreeSecurityDescriptor and expects
    // it to return normally.
    EXPECT_EQ(LockFileMode(nullptr), 0600u);
    SecurityDescriptor nullList;
    ASSERT_TRUE(InitializeSecurityDescriptor(nullList, kSecurityDescriptorRevision));
    EXPECT_EQ(LockFileMode(&nullList), 0600u);
    ASSERT_TRUE(SetSecurityDescriptorDacl(nullList, true, nullptr, false));
    EXPECT_EQ(LockFileMode(&nullList), 0666u);
    FreeSecurityDescriptor(nullptr);
}

}  // namespace
}  // namespace capsdb::platform
