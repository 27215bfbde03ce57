/*
 * Tests readers of DWORD values, strings and value-name lists under the current user, run against
 * an in-memory hive that each test fills through platform setters and that the fixture empties
 * before and after. The readers open keys under the current user whatever root they are given, and
 * both value names and key paths match regardless of case. Outputs are seeded before each call and
 * checked afterwards, showing that failed string and list reads leave them as they were. The last
 * test pins down the RegistryKey buffer-size, enumeration and status behavior that the readers
 * depend on.
 */
#include "capsdb/common/registry_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace capsdb {
namespace {

using platform::RegistryRoot;

constexpr RegistryRoot kUser = RegistryRoot::kCurrentUser;
// Most tests use this path; its parent Software\Policies is deleted in the last test while a key
// below it is still open.
constexpr char16_t kKey[] = u"Software\\Policies\\Example\\Driver";

// Builds value data from raw byte values, so tests can store any bytes, embedded zeros included,
// under any type.
std::string Bytes(std::initializer_list<unsigned char> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Each test starts and ends with an empty hive.
class RegistryReaderTest : public ::testing::Test {
protected:
    void SetUp() override { platform::ResetRegistry(); }
    void TearDown() override { platform::ResetRegistry(); }
};

// Only a REG_DWORD value counts: four bytes stored as REG_BINARY, as REG_NONE or as a one-letter
// REG_SZ ('a' plus terminator is 4 bytes) are rejected, and so is an eight-byte REG_QWORD.
TEST_F(RegistryReaderTest, DwordIsReadOnlyFromARegDwordValue) {
    ASSERT_TRUE(platform::SetRegistryDword(kKey, u"Number", 0x12345678));
    ASSERT_TRUE(
        platform::SetRegistryValue(kKey, u"Binary4", platform::kRegBinary, Bytes({1, 0, 0, 0})));
    ASSERT_TRUE(
        platform::SetRegistryValue(kKey, u"None4", platform::kRegNone, Bytes({2, 0, 0, 0})));
    ASSERT_TRUE(platform::SetRegistryString(kKey, u"Short", u"a"));  // 4 bytes of REG_SZ
    ASSERT_TRUE(platform::SetRegistryValue(kKey, u"Qword", platform::kRegQword,
                                           Bytes({1, 0, 0, 0, 0, 0, 0, 0})));

    struct Case {
        std::u16string valueName;
        bool expected;
    };
    const Case cases[] = {
        {u"Number", true},   {u"NUMBER", true},  // value names ignore case
        {u"Binary4", false}, {u"None4", false},   {u"Short", false},
        {u"Qword", false},   {u"Missing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.valueName.begin(), c.valueName.end()));
        // Reset per case so a success is checked against the value read in this case.
        std::uint32_t value = 0;
        EXPECT_EQ(ReadUserRegistryDword(kUser, kKey, c.valueName, &value), c.expected);
        if (c.expected) {
            EXPECT_EQ(value, 0x12345678u);
        }
    }
}

// An empty path, a missing key, a key whose open fails, a path with an empty segment and a null
// output all give false and leave value at 0.
TEST_F(RegistryReaderTest, DwordFailsForEveryUnusableKeyOrArgument) {
    ASSERT_TRUE(platform::SetRegistryDword(kKey, u"Number", 7));
    ASSERT_TRUE(platform::SetRegistryDword(u"Software\\Locked", u"Number", 7));
    // The key and its data exist but opening fails, which tells an open failure apart from a
    // missing key.
    platform::SetRegistryKeyOpenFails(u"Software\\Locked", true);

    std::uint32_t value = 0;
    EXPECT_FALSE(ReadUserRegistryDword(kUser, u"", u"Number", &value));
    EXPECT_FALSE(ReadUserRegistryDword(kUser, u"Software\\Missing", u"Number", &value));
    EXPECT_FALSE(ReadUserRegistryDword(kUser, u"Software\\Locked", u"Number", &value));
    EXPECT_FALSE(ReadUserRegistryDword(kUser, u"Software\\\\Policies", u"Number", &value));
    EXPECT_FALSE(ReadUserRegistryDword(kUser, kKey, u"Number", nullptr));
    EXPECT_EQ(value, 0u);

    platform::SetRegistryKeyOpenFails(u"Software\\Locked", false);
    // With opens allowed again the same key reads 7, so the earlier failure came only from the
    // open.
    EXPECT_TRUE(ReadUserRegistryDword(kUser, u"Software\\Locked", u"Number", &value));
    EXPECT_EQ(value, 7u);
}

TEST_F(RegistryReaderTest, KeysAreOpenedUnderTheCurrentUserWhateverTheRoot) {
    ASSERT_TRUE(platform::SetRegistryDword(kKey, u"Number", 9));
    ASSERT_TRUE(platform::SetRegistryString(kKey, u"Text", u"x"));
    // Any root other than kCurrentUser; the readers still look under the current user.
    const auto otherRoot = static_cast<RegistryRoot>(0x80000002);

    std::uint32_t number = 0;
    std::u16string text;
    std::vector<std::u16string> names;
    // Key paths ignore case as well.
    EXPECT_TRUE(ReadUserRegistryDword(otherRoot, u"software\\POLICIES\\example\\driver", u"Number",
                                      &number));
    EXPECT_EQ(number, 9u);
    EXPECT_TRUE(ReadUserRegistryString(otherRoot, kKey, u"Text", text));
    EXPECT_EQ(text, u"x");
    EXPECT_TRUE(ListUserRegistryValueNames(otherRoot, kKey, names));
    // Names come back in the order the values were created.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Number", u"Text"}));
}

// REG_SZ bytes are read as little-endian UTF-16 up to the first NUL or the end of the data, and an
// odd final byte still gives a character ('a',0,'b' gives ab). Empty data and every other type,
// REG_EXPAND_SZ and REG_MULTI_SZ included, give false and keep the text.
TEST_F(RegistryReaderTest, StringIsReadFromRegSzDataUpToItsFirstNul) {
    struct Case {
        const char* what;
        std::uint32_t type;
        std::string bytes;
        bool expected;
        std::u16string text;  // the result when expected, else the unchanged input
    };
    const std::u16string unchanged = u"unchanged";
    const Case cases[] = {
        {"plain text", platform::kRegSz, Bytes({'h', 0, 'i', 0, 0, 0}), true, u"hi"},
        {"empty text", platform::kRegSz, Bytes({0, 0}), true, u""},
        {"no terminator", platform::kRegSz, Bytes({'a', 0, 'b', 0, 'c', 0}), true, u"abc"},
        {"odd byte count", platform::kRegSz, Bytes({'a', 0, 'b'}), true, u"ab"},
        {"embedded NUL", platform::kRegSz, Bytes({'a', 0, 0, 0, 'b', 0, 0, 0}), true, u"a"},
        {"non-ASCII", platform::kRegSz, Bytes({0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}), true,
         u"\u00E9\U0001F600"},
        {"no data at all", platform::kRegSz, "", false, unchanged},
        {"expandable text", platform::kRegExpandSz, Bytes({'h', 0, 'i', 0, 0, 0}), false,
         unchanged},
        {"multi text", platform::kRegMultiSz, Bytes({'h', 0, 0, 0, 0, 0}), false, unchanged},
        {"number", platform::kRegDword, Bytes({1, 0, 0, 0}), false, unchanged},
        {"binary", platform::kRegBinary, Bytes({'h', 0, 0, 0}), false, unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same value name is rewritten in each case, so each row replaces the previous row's
        // type and data.
        ASSERT_TRUE(platform::SetRegistryValue(kKey, u"Value", c.type, c.bytes));
        std::u16string text = unchanged;
        EXPECT_EQ(ReadUserRegistryString(kUser, kKey, u"Value", text), c.expected);
        EXPECT_EQ(text, c.text);
    }
}

// An empty path, a missing key, an open that fails and a missing value all give false and keep the
// caller's text.
TEST_F(RegistryReaderTest, StringFailuresLeaveTheTextAsItWas) {
    ASSERT_TRUE(platform::SetRegistryString(kKey, u"Text", u"stored"));
    ASSERT_TRUE(platform::SetRegistryString(u"Software\\Locked", u"Text", u"stored"));
    platform::SetRegistryKeyOpenFails(u"Software\\Locked", true);

    struct Case {
        std::u16string keyPath;
        std::u16string valueName;
    };
    const Case cases[] = {
        {u"", u"Text"},
        {u"Software\\Missing", u"Text"},
        {u"Software\\Locked", u"Text"},
        {kKey, u"Missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keyPath.begin(), c.keyPath.end()));
        std::u16string text = u"before";
        EXPECT_FALSE(ReadUserRegistryString(kUser, c.keyPath, c.valueName, text));
        EXPECT_EQ(text, u"before");
    }
}

// Names are appended after what the vector already holds. Writing ZETA updates the existing Zeta
// in place, the default value shows up as an empty name, and a 300-character name comes back
// whole.
TEST_F(RegistryReaderTest, ListsValueNamesInOrderAndAppendsThem) {
    ASSERT_TRUE(platform::SetRegistryDword(kKey, u"Zeta", 1));
    ASSERT_TRUE(platform::SetRegistryString(kKey, u"alpha", u"a"));
    ASSERT_TRUE(
        platform::SetRegistryValue(kKey, u"", platform::kRegSz, Bytes({0, 0})));  // default value
    ASSERT_TRUE(platform::SetRegistryValue(kKey, u"Raw", platform::kRegBinary, ""));
    ASSERT_TRUE(platform::SetRegistryDword(kKey, u"ZETA", 2));  // replaces in place
    const std::u16string longName(300, u'n');
    ASSERT_TRUE(platform::SetRegistryDword(kKey, longName, 3));

    std::vector<std::u16string> names = {u"kept"};
    EXPECT_TRUE(ListUserRegistryValueNames(kUser, kKey, names));
    EXPECT_EQ(names,
              (std::vector<std::u16string>{u"kept", u"Zeta", u"alpha", u"", u"Raw", longName}));
}

// The result says whether the vector is non-empty afterwards, not whether a name was added: a key
// without values and a list already holding a name gives true. Every case leaves the vector as it
// was.
TEST_F(RegistryReaderTest, ListAnswersWhetherTheListEndsUpNonEmpty) {
    ASSERT_TRUE(platform::CreateRegistryKey(kKey));
    ASSERT_TRUE(platform::SetRegistryDword(u"Software\\Locked", u"Number", 1));
    platform::SetRegistryKeyOpenFails(u"Software\\Locked", true);

    struct Case {
        const char* what;
        std::u16string keyPath;
        std::vector<std::u16string> before;
        bool expected;
    };
    const Case cases[] = {
        {"key without values, empty list", kKey, {}, false},
        {"key without values, list with a name", kKey, {u"earlier"}, true},
        {"empty path", u"", {u"earlier"}, false},
        {"missing key", u"Software\\Missing", {u"earlier"}, false},
        {"key that does not open", u"Software\\Locked", {u"earlier"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::u16string> names = c.before;
        EXPECT_EQ(ListUserRegistryValueNames(kUser, c.keyPath, names), c.expected);
        EXPECT_EQ(names, c.before);
    }
}

// The stand-in's own contracts that the readers rely on.
TEST_F(RegistryReaderTest, HiveFollowsTheRegistryBufferContracts) {
    ASSERT_TRUE(platform::SetRegistryString(kKey, u"Text", u"abc"));  // 8 bytes
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey::OpenCurrentUser(kKey, key),
              platform::RegistryStatus::kSuccess);

    // Too small a buffer: "more data", the needed size, the buffer untouched.
    char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    std::uint32_t type = 0;
    // The buffer holds 6 bytes, but "abc" plus its terminator needs 8.
    std::uint32_t size = sizeof buffer;
    EXPECT_EQ(key.QueryValue(u"Text", &type, buffer, &size), platform::RegistryStatus::kMoreData);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "xxxxxx");

    // A name buffer must hold the terminator too.
    char16_t name[5] = {};
    // Lengths count characters: 4 fits "Text" but not its terminator, so kMoreData; with 5 the
    // call succeeds and sets length to 4, leaving the terminator out.
    std::uint32_t length = 4;
    EXPECT_EQ(key.EnumValueName(0, name, &length, nullptr), platform::RegistryStatus::kMoreData);
    length = 5;
    EXPECT_EQ(key.EnumValueName(0, name, &length, &type), platform::RegistryStatus::kSuccess);
    EXPECT_EQ(std::u16string(name), u"Text");
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(type, platform::kRegSz);
    // Index 1 is past the only value, so enumeration ends with kNoMoreItems.
    EXPECT_EQ(key.EnumValueName(1, name, &length, nullptr), platform::RegistryStatus::kNoMoreItems);

    // A key deleted while open answers "not found".
    ASSERT_TRUE(platform::DeleteRegistryKey(u"Software\\Policies"));
    // A null buffer with size 0 asks only for the size of the value.
    size = 0;
    EXPECT_EQ(key.QueryValue(u"Text", nullptr, nullptr, &size),
              platform::RegistryStatus::kNotFound);

    platform::RegistryKey other;
    // A leading backslash is rejected as a bad path, while a trailing backslash still opens
    // Software, which remains after the deletion above.
    EXPECT_EQ(platform::RegistryKey::OpenCurrentUser(u"\\Software", other),
              platform::RegistryStatus::kBadPathName);
    EXPECT_EQ(platform::RegistryKey::OpenCurrentUser(u"Software\\", other),
              platform::RegistryStatus::kSuccess);
}

}  // namespace
}  // namespace capsdb
