/*
 * Checks HostStorage, which reads and writes named binary, 32-bit and UTF-16 values through a
 * table of host callbacks. The tests run it against a FakeHost that records each call's kind,
 * name, whether a buffer came with it, and the size passed. Each test builds a callbacks table
 * from a fake host, wraps it in a HostStorage, and then compares the result, what is left in the
 * output, and the recorded calls. Failed reads are expected to leave the caller's output
 * untouched. A failed precondition, such as a missing function or a null pointer, is expected to
 * reach no host function at all.
 */
#include "capsdb/host/host_storage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"

namespace capsdb {
namespace {

using test::Bytes;
using test::FakeHost;
using test::FakeHostCall;

// UTF-16 form of the narrow name that most calls pass. It seeds the fake host's values and is
// compared against the names the host records.
const std::u16string kName = u"CDB_ACTIONPSD";

class HostStorageTest : public testing::Test {
protected:
    // Overwrites callbacks_ on every call and builds the returned storage from that member's
    // address, so the table stays alive after this returns. The flags choose whether the get and
    // set functions are present in the table.
    HostStorage Storage(bool withGet = true, bool withSet = true) {
        callbacks_ = host.Callbacks(withGet, withSet);
        return HostStorage(&callbacks_);
    }

    // A fresh fixture is built for each test, so this host starts with no values and an empty call
    // log.
    FakeHost host;

private:
    HostCallbacks callbacks_{};
};

// A default-built storage and one built from nullptr must both fail every read and write, and must
// leave out as it was.
TEST_F(HostStorageTest, AdapterWithoutHostAnswersFalseEverywhere) {
    const Bytes data = {1, 2};
    for (const HostStorage& storage : {HostStorage(), HostStorage(nullptr)}) {
        Bytes out = {9};
        EXPECT_FALSE(storage.GetBinary("CDB_ACTIONPSD", out));
        EXPECT_EQ(out, Bytes{9});
        EXPECT_FALSE(storage.SetBinary("CDB_ACTIONPSD", data.data(), 2));
    }
    // A value-initialized table, rather than a null pointer, must make GetBinary fail in the same
    // way.
    const HostCallbacks nullWords{};
    Bytes out = {9};
    EXPECT_FALSE(HostStorage(&nullWords).GetBinary("CDB_ACTIONPSD", out));
    EXPECT_EQ(out, Bytes{9});
}

// GetBinary works in two steps. First it sends a query with no buffer and size 0 to learn the
// length. Then it sends a second call with a buffer of exactly that length, here 3. The old five
// bytes of out are replaced, not merged.
TEST_F(HostStorageTest, GetBinaryAsksForTheSizeThenTheBytes) {
    host.SetValue(kName, {'a', 'b', 'c'});
    Bytes out = {9, 9, 9, 9, 9};
    ASSERT_TRUE(Storage().GetBinary("CDB_ACTIONPSD", out));
    EXPECT_EQ(out, (Bytes{'a', 'b', 'c'}));

    const auto& calls = host.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, FakeHostCall::Kind::kGetData);
    EXPECT_EQ(calls[0].name, kName);
    EXPECT_FALSE(calls[0].bufferGiven);
    EXPECT_EQ(calls[0].size, 0u);
    EXPECT_TRUE(calls[1].bufferGiven);
    EXPECT_EQ(calls[1].size, 3u);
}

TEST_F(HostStorageTest, GetBinaryFollowsTheHostsAnswers) {
    struct Case {
        const char* what;
        std::optional<Bytes> stored;
        std::vector<int> scriptedAnswers;     // first calls' answers
        std::optional<std::uint32_t> needed;  // reported size, when scripted
        bool result;
        Bytes out;  // starts as {9}
        std::size_t calls;
    };
    // An empty stored value succeeds after the size query alone and keeps out at {9}, unless that
    // query's answer is scripted to 0. With a nonzero size, a first answer of 0 does not stop the
    // second call. After the query, out holds the reported size in zeros. So a refused second call
    // leaves {0, 0}, and a scripted size of 3 for a missing value leaves {0, 0, 0}. A reported 4
    // for two bytes succeeds with two trailing zeros, while a reported 2 for three bytes fails.
    const Case cases[] = {
        {"size 0, first call answers 1", Bytes{}, {}, std::nullopt, true, {9}, 1},
        {"size 0, first call answers 0", Bytes{}, {0}, std::nullopt, false, {9}, 1},
        {"no such value", std::nullopt, {}, std::nullopt, false, {9}, 1},
        {"first call refused, second delivers", Bytes{4, 5}, {0}, std::nullopt, true, {4, 5}, 2},
        {"second call refused", Bytes{4, 5}, {0, 0}, std::nullopt, false, {0, 0}, 2},
        {"second call answers 2", Bytes{4, 5}, {0, 2}, std::nullopt, false, {0, 0}, 2},
        {"host reports more than the value", Bytes{4, 5}, {}, 4u, true, {4, 5, 0, 0}, 2},
        {"host reports less than the value", Bytes{4, 5, 6}, {}, 2u, false, {0, 0}, 2},
        {"host reports a size for a missing value", std::nullopt, {}, 3u, false, {0, 0, 0}, 2},
    };
    // Each case gets its own FakeHost and callbacks table, so scripted answers and call logs do
    // not carry over between rows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost local;
        if (c.stored) local.SetValue(kName, *c.stored);
        local.ScriptGetAnswers(kName, c.scriptedAnswers);
        if (c.needed) local.ScriptNeededSize(kName, *c.needed);
        const HostCallbacks callbacks = local.Callbacks();
        Bytes out = {9};
        EXPECT_EQ(HostStorage(&callbacks).GetBinary("CDB_ACTIONPSD", out), c.result);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(local.Calls().size(), c.calls);
    }
}

// The value exists, yet without a get function GetBinary must fail before any host call and leave
// out unchanged.
TEST_F(HostStorageTest, GetBinaryWithoutGetFunctionCallsNothing) {
    host.SetValue(kName, {1});
    Bytes out = {9};
    EXPECT_FALSE(Storage(false, true).GetBinary("CDB_ACTIONPSD", out));
    EXPECT_EQ(out, Bytes{9});
    EXPECT_TRUE(host.Calls().empty());
}

// Narrow names are converted before they reach the host. Every recorded call, both the set and the
// two gets, must carry the UTF-16 form. The empty name must still round-trip.
TEST_F(HostStorageTest, NarrowNamesReachTheHostAsUtf16) {
    struct Case {
        std::string narrow;
        std::u16string wide;
    };
    const Case cases[] = {
        {"CDB_SERIALIZEDPSD", u"CDB_SERIALIZEDPSD"},
        {"common_scope::DriverType", u"common_scope::DriverType"},
        {"\xE9t\xE9", u"\u00e9t\u00e9"},  // the default ANSI code page is 1252
        {"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.narrow);
        // Only the call log is cleared. Values stored by earlier cases stay in host.
        host.ClearCalls();
        const Bytes data = {1};
        Bytes out;
        EXPECT_TRUE(Storage().SetBinary(c.narrow, data.data(), 1));
        EXPECT_TRUE(Storage().GetBinary(c.narrow, out));
        EXPECT_EQ(out, data);
        for (const FakeHostCall& call : host.Calls()) EXPECT_EQ(call.name, c.wide);
    }
}

// A write is a single set call whose size is the byte length given.
TEST_F(HostStorageTest, SetBinaryHandsTheBytesToTheHost) {
    const Bytes data = {1, 2, 3};
    EXPECT_TRUE(Storage().SetBinary("CDB_ACTIONPSD", data.data(), 3));
    EXPECT_EQ(host.Value(kName), data);
    ASSERT_EQ(host.Calls().size(), 1u);
    EXPECT_EQ(host.Calls()[0].kind, FakeHostCall::Kind::kSetData);
    EXPECT_EQ(host.Calls()[0].size, 3u);

    // A length of 0 stores an empty value.
    EXPECT_TRUE(Storage().SetBinary("CDB_ACTIONPSD", data.data(), 0));
    // A zero length with a non-null pointer succeeds, unlike the null pointer in
    // SetBinaryFailures.
    EXPECT_EQ(host.Value(kName), Bytes{});
}

TEST_F(HostStorageTest, SetBinaryFailures) {
    const Bytes data = {1, 2, 3};
    // Null data is refused before the host is asked, even for 0 bytes.
    EXPECT_FALSE(Storage().SetBinary("CDB_ACTIONPSD", nullptr, 0));
    EXPECT_FALSE(Storage().SetBinary("CDB_ACTIONPSD", nullptr, 3));
    EXPECT_TRUE(host.Calls().empty());

    // A table lacking the set function fails without recording a call.
    EXPECT_FALSE(Storage(true, false).SetBinary("CDB_ACTIONPSD", data.data(), 3));
    EXPECT_TRUE(host.Calls().empty());

    // Refusing answers of 0, 2 and -1 each make SetBinary fail after exactly one call, so a
    // refused write is not retried.
    for (int answer : {0, 2, -1}) {
        SCOPED_TRACE(answer);
        FakeHost local;
        local.RefuseSet(kName, answer);
        const HostCallbacks callbacks = local.Callbacks();
        EXPECT_FALSE(HostStorage(&callbacks).SetBinary("CDB_ACTIONPSD", data.data(), 3));
        EXPECT_EQ(local.Calls().size(), 1u);
    }
}

// ---- The other operations without their host function ----

TEST_F(HostStorageTest, EveryOperationWithoutItsFunctionAnswersFalseAndCallsNothing) {
    struct Case {
        const char* what;
        bool withGet;
        bool withSet;
    };
    // Each operation is tried over an adapter lacking the function it needs.
    const Case cases[] = {
        {"no record", false, false},
        {"get only", true, false},
        {"set only", false, true},
    };
    // In the "no record" case the storage is built from nullptr rather than from a table with both
    // functions absent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost local;
        local.SetValue(u"UserSettingRepository", {1, 0, 0, 0});
        local.SetValue(u"CDB_CUSTOM_MEDIA_TYPE", {'a', 0});
        const HostCallbacks callbacks = local.Callbacks(c.withGet, c.withSet);
        const HostStorage storage =
            (c.withGet || c.withSet) ? HostStorage(&callbacks) : HostStorage(nullptr);

        if (!c.withGet) {
            std::uint8_t buffer[4] = {9, 9, 9, 9};
            // GetBinaryInto reports failure as 0 and writes nothing into the buffer.
            EXPECT_EQ(storage.GetBinaryInto("UserSettingRepository", buffer, 4), 0u);
            EXPECT_EQ(buffer[0], 9);
            std::uint32_t number = 77;
            EXPECT_FALSE(storage.GetDword("UserSettingRepository", &number));
            EXPECT_EQ(number, 77u);
            std::u16string text = u"kept";
            EXPECT_FALSE(storage.GetString(u"CDB_CUSTOM_MEDIA_TYPE", &text));
            EXPECT_EQ(text, u"kept");
        }
        if (!c.withSet) {
            EXPECT_FALSE(storage.SetDword("UserSettingRepository", 5));
            EXPECT_FALSE(storage.SetString(u"CDB_CUSTOM_MEDIA_TYPE", u"b"));
        }
        // Whatever the case, an operation lacking its function reaches no host function, including
        // the one that is present.
        EXPECT_TRUE(local.Calls().empty());
    }
}

// ---- GetBinaryInto ----

TEST_F(HostStorageTest, GetBinaryIntoAnswersTheReportedSizeOnlyOnSuccess) {
    // GetBinaryInto makes one call with the caller's buffer and its size, with no size query. It
    // returns the host's reported size on success and 0 otherwise.
    struct Case {
        const char* what;
        std::optional<Bytes> stored;
        std::uint32_t bufferSize;
        std::optional<int> answer;            // scripted answer of the call
        std::optional<std::uint32_t> needed;  // scripted reported size
        std::uint32_t result;
        Bytes buffer;  // the buffer afterwards; it starts as 4 bytes of 9
    };
    // "too small" asks for 3 bytes with a 2-byte buffer: it returns 0 and keeps the buffer. The
    // last row returns the scripted 7 even though the buffer holds 4, so the result is not capped
    // to the buffer size.
    const Case cases[] = {
        {"fits", Bytes{1, 2, 3}, 4, std::nullopt, std::nullopt, 3, {1, 2, 3, 9}},
        {"too small", Bytes{1, 2, 3}, 2, std::nullopt, std::nullopt, 0, {9, 9, 9, 9}},
        {"missing", std::nullopt, 4, std::nullopt, std::nullopt, 0, {9, 9, 9, 9}},
        {"refused with 2", Bytes{1}, 4, 2, std::nullopt, 0, {9, 9, 9, 9}},
        {"reported size is taken as it stands", Bytes{1}, 4, std::nullopt, 7u, 7, {1, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost local;
        if (c.stored) local.SetValue(kName, *c.stored);
        if (c.answer) local.ScriptGetAnswers(kName, {*c.answer});
        if (c.needed) local.ScriptNeededSize(kName, *c.needed);
        const HostCallbacks callbacks = local.Callbacks();
        Bytes buffer = {9, 9, 9, 9};
        EXPECT_EQ(
            HostStorage(&callbacks).GetBinaryInto("CDB_ACTIONPSD", buffer.data(), c.bufferSize),
            c.result);
        EXPECT_EQ(buffer, c.buffer);
        ASSERT_EQ(local.Calls().size(), 1u);
        EXPECT_EQ(local.Calls()[0].size, c.bufferSize);
    }
}

// ---- 32-bit values ----

TEST_F(HostStorageTest, GetDwordReadsFourBytesStraightIntoTheOutput) {
    // The four bytes are read in a single call with a 4-byte buffer and no size query. Bytes 04 03
    // 02 01 come out as 0x01020304, i.e. in little-endian order.
    host.SetValue(u"common_scope::DriverType", {0x04, 0x03, 0x02, 0x01});
    std::uint32_t number = 0;
    ASSERT_TRUE(Storage().GetDword("common_scope::DriverType", &number));
    EXPECT_EQ(number, 0x01020304u);
    ASSERT_EQ(host.Calls().size(), 1u);
    EXPECT_EQ(host.Calls()[0].name, u"common_scope::DriverType");
    EXPECT_TRUE(host.Calls()[0].bufferGiven);
    EXPECT_EQ(host.Calls()[0].size, 4u);
}

// Every failure, including a stored value longer than 4 bytes, happens after one call and leaves
// number at 77.
TEST_F(HostStorageTest, GetDwordFailures) {
    struct Case {
        const char* what;
        std::optional<Bytes> stored;
        std::optional<int> answer;
        std::size_t calls;
    };
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt, 1},
        {"larger than 4 bytes", Bytes{1, 2, 3, 4, 5}, std::nullopt, 1},
        {"refused", Bytes{1, 2, 3, 4}, 0, 1},
        {"answers 2", Bytes{1, 2, 3, 4}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost local;
        if (c.stored) local.SetValue(u"UserSettingRepository", *c.stored);
        if (c.answer) local.RefuseGet(u"UserSettingRepository", *c.answer);
        const HostCallbacks callbacks = local.Callbacks();
        std::uint32_t number = 77;
        EXPECT_FALSE(HostStorage(&callbacks).GetDword("UserSettingRepository", &number));
        EXPECT_EQ(number, 77u);
        EXPECT_EQ(local.Calls().size(), c.calls);
    }
    // A null output is refused before the host is asked.
    host.SetValue(u"UserSettingRepository", {1, 0, 0, 0});
    // Even with a valid stored value, a null output fails before the host is asked.
    EXPECT_FALSE(Storage().GetDword("UserSettingRepository", nullptr));
    EXPECT_TRUE(host.Calls().empty());
}

// SetDword stores the number as 4 little-endian bytes, and GetDword reads it back unchanged.
TEST_F(HostStorageTest, SetDwordStoresFourBytesAndFollowsTheAnswer) {
    EXPECT_TRUE(Storage().SetDword("UserSettingRepository", 0x01020304u));
    EXPECT_EQ(host.Value(u"UserSettingRepository"), (Bytes{0x04, 0x03, 0x02, 0x01}));
    std::uint32_t number = 0;
    EXPECT_TRUE(Storage().GetDword("UserSettingRepository", &number));
    EXPECT_EQ(number, 0x01020304u);

    // A refused write with answer 2 fails, and the previously stored bytes remain.
    host.RefuseSet(u"UserSettingRepository", 2);
    EXPECT_FALSE(Storage().SetDword("UserSettingRepository", 7));
    EXPECT_EQ(host.Value(u"UserSettingRepository"), (Bytes{0x04, 0x03, 0x02, 0x01}));
}

// ---- Text values ----

Bytes Utf16Bytes(const std::u16string& text, bool withTerminator) {
    // Lays out each code unit low byte first, so u'a' becomes 0x61, 0x00. Two zero bytes are
    // appended when a terminator is wanted.
    Bytes bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    if (withTerminator) bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// GetString always starts with a 1024-byte buffer, room for 512 units. If the host refuses, it
// tries exactly once more with max(1024, reported size + 2) bytes.
TEST_F(HostStorageTest, GetStringGrowsTheBufferOnceWhenTheHostRefuses) {
    const std::u16string k511(511, u'a');
    const std::u16string k512(512, u'b');
    const std::u16string k513(513, u'c');
    struct Case {
        const char* what;
        std::optional<Bytes> stored;
        std::vector<int> answers;             // scripted answers of the first calls
        std::optional<std::uint32_t> needed;  // scripted reported size
        bool result;
        std::u16string text;               // the output afterwards; it starts as "kept"
        std::vector<std::uint32_t> sizes;  // buffer sizes passed, call by call
    };
    // Traces: 512 units plus terminator is 1026 bytes, so the retry uses 1028. A reported odd 1025
    // gives 1027. 1500 units are reported as 2000, so 2002 bytes are too few and the read fails. A
    // small or missing value retries at 1024 because the buffer never shrinks. A reported
    // 0xFFFFFFFF plus 2 would wrap, and 0xFFFFFFFE plus 2 needs 33 bits, so both fail without a
    // second call. Text ends at the first NUL or at the buffer's end. On failure the output keeps
    // "kept".
    const Case cases[] = {
        {"511 units and terminator fill the first buffer",
         Utf16Bytes(k511, true),
         {},
         std::nullopt,
         true,
         k511,
         {1024}},
        {"512 units and terminator need a second call",
         Utf16Bytes(k512, true),
         {},
         std::nullopt,
         true,
         k512,
         {1024, 1028}},
        {"512 units without terminator end at the buffer's end",
         Utf16Bytes(k512, false),
         {},
         std::nullopt,
         true,
         k512,
         {1024}},
        {"a value without terminator ends in the zeroed buffer",
         Utf16Bytes(u"abc", false),
         {},
         std::nullopt,
         true,
         u"abc",
         {1024}},
        {"the text ends at its first NUL",
         Utf16Bytes(std::u16string(u"ab\0cd", 5), true),
         {},
         std::nullopt,
         true,
         u"ab",
         {1024}},
        {"an odd reported size is passed as the whole buffer",
         Utf16Bytes(k513, false),
         {},
         1025u,
         true,
         k513,
         {1024, 1027}},
        {"a small value refused at first: the buffer never shrinks",
         Utf16Bytes(u"xy", true),
         {0},
         std::nullopt,
         true,
         u"xy",
         {1024, 1024}},
        {"missing value", std::nullopt, {}, std::nullopt, false, u"kept", {1024, 1024}},
        {"refused twice",
         Utf16Bytes(u"xy", true),
         {0, 0},
         std::nullopt,
         false,
         u"kept",
         {1024, 1024}},
        {"second call answers 2",
         Utf16Bytes(k512, true),
         {0, 2},
         std::nullopt,
         false,
         u"kept",
         {1024, 1028}},
        {"host reports less than the value",
         Utf16Bytes(std::u16string(1500, u'd'), true),
         {},
         2000u,
         false,
         u"kept",
         {1024, 2002}},
        {"a reported size that would wrap around",
         Utf16Bytes(k512, true),
         {},
         0xFFFFFFFFu,
         false,
         u"kept",
         {1024}},
        {"a reported size whose buffer would need 33 bits",
         Utf16Bytes(k512, true),
         {},
         0xFFFFFFFEu,
         false,
         u"kept",
         {1024}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost local;
        if (c.stored) local.SetValue(u"CDB_CUSTOM_MEDIA_TYPE", *c.stored);
        local.ScriptGetAnswers(u"CDB_CUSTOM_MEDIA_TYPE", c.answers);
        if (c.needed) local.ScriptNeededSize(u"CDB_CUSTOM_MEDIA_TYPE", *c.needed);
        const HostCallbacks callbacks = local.Callbacks();
        std::u16string text = u"kept";
        EXPECT_EQ(HostStorage(&callbacks).GetString(u"CDB_CUSTOM_MEDIA_TYPE", &text), c.result);
        EXPECT_EQ(text, c.text);
        std::vector<std::uint32_t> sizes;
        for (const FakeHostCall& call : local.Calls()) {
            // Unlike GetBinary, every GetString call passes a buffer, including the first.
            EXPECT_TRUE(call.bufferGiven);
            sizes.push_back(call.size);
        }
        EXPECT_EQ(sizes, c.sizes);
    }
}

// A null output fails without any host call.
TEST_F(HostStorageTest, GetStringWithNullOutputCallsNothing) {
    host.SetValue(u"CDB_CUSTOM_MEDIA_TYPE", Utf16Bytes(u"a", true));
    EXPECT_FALSE(Storage().GetString(u"CDB_CUSTOM_MEDIA_TYPE", nullptr));
    EXPECT_TRUE(host.Calls().empty());
}

// SetString stores the raw code units, low byte first and with no terminator, in one set call
// whose size is the byte count. GetString must read back the same text.
TEST_F(HostStorageTest, SetStringStoresTheCodeUnitsWithoutTerminator) {
    struct Case {
        std::u16string value;
        Bytes stored;
    };
    const Case cases[] = {
        {u"ab", {'a', 0, 'b', 0}},
        {u"\u4e2d", {0x2d, 0x4e}},
        {u"", {}},
    };
    // Wide names reach the host unchanged, also where no ANSI code page could
    // hold them.
    const std::u16string name = u"CDB_CUSTOM_MEDIA_TYPE_\u4e2d";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.stored));
        host.ClearCalls();
        // Removing the value first makes each case start with nothing stored.
        host.RemoveValue(name);
        EXPECT_TRUE(Storage().SetString(name, c.value));
        EXPECT_EQ(host.Value(name), c.stored);
        ASSERT_EQ(host.Calls().size(), 1u);
        EXPECT_TRUE(host.Calls()[0].bufferGiven);
        EXPECT_EQ(host.Calls()[0].size, c.stored.size());

        std::u16string back;
        EXPECT_TRUE(Storage().GetString(name, &back));
        EXPECT_EQ(back, c.value);
    }

    // A refused write fails and leaves the empty value stored by the last case.
    host.RefuseSet(name, 0);
    EXPECT_FALSE(Storage().SetString(name, u"zz"));
    EXPECT_EQ(host.Value(name), Bytes{});
}

// A copy uses the same host as its original: bytes written through the copy are read back through
// the original.
TEST_F(HostStorageTest, CopiesNameTheSameHost) {
    const HostStorage original = Storage();
    const HostStorage copy = original;
    const Bytes data = {7};
    ASSERT_TRUE(copy.SetBinary("shared", data.data(), 1));
    Bytes out;
    ASSERT_TRUE(original.GetBinary("shared", out));
    EXPECT_EQ(out, data);
}

}  // namespace
}  // namespace capsdb
