/*
 * Tests the adapter that reads and writes named binary values through a table of host callbacks.
 * Each test builds a HostStorage over callbacks taken from a FakeHost, which stores values, can be
 * scripted to refuse calls or report sizes, and logs every call with its kind, UTF-16 name,
 * whether a buffer was given and its size. GetBinary must ask for the size before the bytes,
 * SetBinary must hand the bytes over in one call, and narrow names must reach the host as UTF-16.
 */
#include "capsdb/api/host_storage.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/support/fake_host.h"

namespace capsdb {
namespace {

using test::Bytes;
using test::FakeHost;
using test::FakeHostCall;

const std::u16string kName = u"CDB_ACTIONPSD";

class HostStorageTest : public testing::Test {
protected:
    // The callbacks are kept in a fixture member rather than a local, so the address given to
    // HostStorage outlives this call; each call overwrites that member.
    HostStorage Storage(bool withGet = true, bool withSet = true) {
        callbacks_ = host.Callbacks(withGet, withSet);
        return HostStorage(&callbacks_);
    }

    FakeHost host;

private:
    HostCallbacks callbacks_{};
};

TEST_F(HostStorageTest, AdapterWithoutHostAnswersFalseEverywhere) {
    const Bytes data = {1, 2};
    // A default-built adapter and one built over a null pointer must both refuse every call
    // without touching the output.
    for (const HostStorage& storage : {HostStorage(), HostStorage(nullptr)}) {
        Bytes out = {9};
        EXPECT_FALSE(storage.GetBinary("CDB_ACTIONPSD", out));
        EXPECT_EQ(out, Bytes{9});
        EXPECT_FALSE(storage.SetBinary("CDB_ACTIONPSD", data.data(), 2));
    }
    // A value-initialized callback table is refused the same way as no table at all.
    const HostCallbacks nullWords{};
    Bytes out = {9};
    EXPECT_FALSE(HostStorage(&nullWords).GetBinary("CDB_ACTIONPSD", out));
    EXPECT_EQ(out, Bytes{9});
}

TEST_F(HostStorageTest, GetBinaryAsksForTheSizeThenTheBytes) {
    host.SetValue(kName, {'a', 'b', 'c'});
    // The output starts longer than the value, so the check shows that the read replaces it rather
    // than writing over its front.
    Bytes out = {9, 9, 9, 9, 9};
    ASSERT_TRUE(Storage().GetBinary("CDB_ACTIONPSD", out));
    EXPECT_EQ(out, (Bytes{'a', 'b', 'c'}));

    const auto& calls = host.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, FakeHostCall::Kind::kGetData);
    EXPECT_EQ(calls[0].name, kName);
    // The first call is a size query with no buffer and size 0; the second passes a buffer of the
    // reported 3 bytes.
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
    // Trace for "host reports more than the value": the host reports 4, so out becomes {0,0,0,0},
    // the second call fills the first two bytes, and the result is true with {4,5,0,0}. An empty
    // value answered 1 succeeds after one call and leaves out at {9}.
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh host for each case keeps its scripts and call log from leaking into the next
        // case.
        FakeHost local;
        if (c.stored)
            local.SetValue(kName, *c.stored);
        local.ScriptGetAnswers(kName, c.scriptedAnswers);
        if (c.needed)
            local.ScriptNeededSize(kName, *c.needed);
        const HostCallbacks callbacks = local.Callbacks();
        Bytes out = {9};
        EXPECT_EQ(HostStorage(&callbacks).GetBinary("CDB_ACTIONPSD", out), c.result);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(local.Calls().size(), c.calls);
    }
}

TEST_F(HostStorageTest, GetBinaryWithoutGetFunctionCallsNothing) {
    host.SetValue(kName, {1});
    Bytes out = {9};
    // With no get function, the read fails before any host call and the output is kept.
    EXPECT_FALSE(Storage(false, true).GetBinary("CDB_ACTIONPSD", out));
    EXPECT_EQ(out, Bytes{9});
    EXPECT_TRUE(host.Calls().empty());
}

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
        // The log is cleared so that only this case's calls are checked against its UTF-16 name.
        host.ClearCalls();
        const Bytes data = {1};
        Bytes out;
        // Each Storage() call rebuilds the callbacks from the same host, so the value written here
        // is the one read back.
        EXPECT_TRUE(Storage().SetBinary(c.narrow, data.data(), 1));
        EXPECT_TRUE(Storage().GetBinary(c.narrow, out));
        EXPECT_EQ(out, data);
        for (const FakeHostCall& call : host.Calls())
            EXPECT_EQ(call.name, c.wide);
    }
}

TEST_F(HostStorageTest, SetBinaryHandsTheBytesToTheHost) {
    const Bytes data = {1, 2, 3};
    EXPECT_TRUE(Storage().SetBinary("CDB_ACTIONPSD", data.data(), 3));
    EXPECT_EQ(host.Value(kName), data);
    ASSERT_EQ(host.Calls().size(), 1u);
    EXPECT_EQ(host.Calls()[0].kind, FakeHostCall::Kind::kSetData);
    EXPECT_EQ(host.Calls()[0].size, 3u);

    // A length of 0 stores an empty value.
    EXPECT_TRUE(Storage().SetBinary("CDB_ACTIONPSD", data.data(), 0));
    EXPECT_EQ(host.Value(kName), Bytes{});
}

TEST_F(HostStorageTest, SetBinaryFailures) {
    const Bytes data = {1, 2, 3};
    // Null data is refused before the host is asked, even for 0 bytes.
    EXPECT_FALSE(Storage().SetBinary("CDB_ACTIONPSD", nullptr, 0));
    EXPECT_FALSE(Storage().SetBinary("CDB_ACTIONPSD", nullptr, 3));
    EXPECT_TRUE(host.Calls().empty());

    EXPECT_FALSE(Storage(true, false).SetBinary("CDB_ACTIONPSD", data.data(), 3));
    EXPECT_TRUE(host.Calls().empty());

    // Any answer other than success fails, whether 0, 2 or negative, and the host is called only
    // once, with no retry.
    for (int answer : {0, 2, -1}) {
        SCOPED_TRACE(answer);
        FakeHost local;
        local.RefuseSet(kName, answer);
        const HostCallbacks callbacks = local.Callbacks();
        EXPECT_FALSE(HostStorage(&callbacks).SetBinary("CDB_ACTIONPSD", data.data(), 3));
        EXPECT_EQ(local.Calls().size(), 1u);
    }
}

TEST_F(HostStorageTest, CopiesNameTheSameHost) {
    // A copy reaches the same host: a value written through the copy is read back through the
    // original.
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
