/*
 * Tests HostServices, the adapter that wraps a host's HostServiceTable of optional function
 * pointers and adds a login name and the module's value-access functions. Each test builds a table
 * from a FakeHost, which records every service call and every text it hands out, and leaves out
 * chosen functions. It wraps that table in an adapter, calls one getter or notification, and then
 * compares both the answer and the fake's call record. The tests check three kinds of behaviour:
 * fixed fallbacks when the host or a function is absent, host texts that are copied and then
 * released, and setting and list texts that are passed on unchanged. Notifications are sent only
 * when every part they need is present.
 */
#include "capsdb/host/host_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fake_host.h"

namespace capsdb {
namespace {

using test::FakeHost;
using test::FakeServiceCall;
using test::ServiceFunction;

// Stand-ins for the module's value-access functions: the item value is the
// item name with a prefix, as a new text.
extern "C" char16_t* TestGetItemValue(void* context, const char16_t* itemName) {
    // A null context or item name answers null instead of a text, so callers of getItemValue must
    // accept null.
    if (context == nullptr || itemName == nullptr) return nullptr;
    const std::u16string value = u"value of " + std::u16string(itemName);
    // The array is value-initialised to size + 1 zeros because u16string::copy writes no
    // terminator. For example, "colorbw" gives 16 characters of value and a 17-element array whose
    // last element stays zero.
    char16_t* text = new char16_t[value.size() + 1]();
    value.copy(text, value.size());
    return text;
}

// Pairs with the new[] in TestGetItemValue; a text from that function must come back here and
// nowhere else.
extern "C" void TestReleaseText(char16_t* text) { delete[] text; }

// Shared by most tests. Several tests compare the function pointers the host receives against
// these exact addresses.
const ValueAccessFunctions kAccess{&TestGetItemValue, &TestReleaseText};

// The tests use the marker's address only as a distinct non-null object pointer, which they later
// compare against the context the host receives.
CapsDBObject* ObjectAt(int& marker) { return reinterpret_cast<CapsDBObject*>(&marker); }

class HostServicesTest : public testing::Test {
protected:
    // Each call overwrites table_ with a fresh table from the fixture's host, leaving out the
    // listed functions. A test that calls Services twice therefore gets a second, independent
    // table.
    HostServices Services(std::set<ServiceFunction> leftOut = {}) {
        table_ = host.ServiceTable(std::move(leftOut));
        return HostServices(&table_, u"user1", kAccess);
    }

    FakeHost host;

private:
    // Value-initialised so that every function pointer is null until Services fills the table in.
    HostServiceTable table_{};
};

// Covers three ways to have no usable host: no table at all, a null table pointer, and a table
// whose fields are all null. Each must give the same fallback answers and must not crash.
TEST_F(HostServicesTest, AdapterWithoutHostReportsAbsenceEverywhere) {
    const HostServiceTable nullFields{};
    const HostServices adapters[] = {
        HostServices(u"user1"),
        HostServices(nullptr, u"user1", kAccess),
        HostServices(&nullFields, u"user1", kAccess),
    };
    int marker = 0;
    PluginCallbackTable* plugIns = nullptr;
    for (const HostServices& services : adapters) {
        EXPECT_EQ(services.GetDriverName(), u"");
        EXPECT_EQ(services.GetPrinterName(), u"");
        EXPECT_EQ(services.GetThirdString(), u"");
        // The login name comes from the constructor argument, so it is answered even without a
        // host.
        EXPECT_EQ(services.GetLoginName(), u"user1");
        // With no share function the answer is 0, the same as in the ShareValueAccess test.
        EXPECT_EQ(services.ShareValueAccess(u"name", &marker, 5), 0);
        // These fallbacks ("raw", direct printing off, host mode 1) match the absent-function case
        // of NumbersFromTheHost.
        EXPECT_EQ(services.GetSpoolFormat(), u"raw");
        EXPECT_TRUE(services.IsDirectPrintingOff());
        const char16_t* setting =
            services.QuerySettingText(u"documentsize", u"custompapersize", u"M");
        // Without a host, the setting and list queries still answer a non-null pointer to an empty
        // text, never null.
        ASSERT_NE(setting, nullptr);
        EXPECT_EQ(std::u16string(setting), u"");
        const char16_t* list = services.GetListText(u"languages");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(std::u16string(list), u"");
        EXPECT_EQ(services.GetHostMode(), 1);
        // The notifications answer nothing; here they are only required to return without calling
        // anything.
        services.NotifyModelLoaded(u"M");
        services.NotifySessionReady(u"M", ObjectAt(marker), &plugIns);
    }
}

// Pairs each service function with the getter that reads it, so one case table runs over all three
// text getters.
TEST_F(HostServicesTest, HostTextsAreCopiedAndReleased) {
    struct Function {
        ServiceFunction function;
        std::u16string (HostServices::*read)() const;
    };
    const Function functions[] = {
        {ServiceFunction::kDriverName, &HostServices::GetDriverName},
        {ServiceFunction::kPrinterName, &HostServices::GetPrinterName},
        {ServiceFunction::kThirdString, &HostServices::GetThirdString},
    };
    struct Case {
        const char* what;
        std::optional<std::u16string> answer;
        bool withFunction;
        bool withRelease;
        std::u16string result;
        std::size_t calls;       // calls of the text function
        std::size_t releases;    // calls of the release function
        std::size_t unreleased;  // texts the host still holds afterwards
    };
    // Three rules show here: a null answer reads as empty and is not released, since there is
    // nothing to release. Without a release function the text is still copied, but the host keeps
    // holding it. Without a text function the host is never called.
    const Case cases[] = {
        {"text", u"Queue \u00e9", true, true, u"Queue \u00e9", 1, 1, 0},
        {"empty text", u"", true, true, u"", 1, 1, 0},
        {"null answer", std::nullopt, true, true, u"", 1, 0, 0},
        {"no release function", u"Queue", true, false, u"Queue", 1, 0, 1},
        {"no text function", u"Queue", false, true, u"", 0, 0, 0},
    };
    for (const Function& f : functions) {
        for (const Case& c : cases) {
            // The enum is printed as an int so that the trace shows which of the three functions
            // failed.
            SCOPED_TRACE(testing::Message() << static_cast<int>(f.function) << ": " << c.what);
            // A fresh FakeHost for each case, so that call counts and held texts start at zero.
            FakeHost local;
            local.SetHostText(f.function, c.answer);
            std::set<ServiceFunction> leftOut;
            if (!c.withFunction) leftOut.insert(f.function);
            if (!c.withRelease) leftOut.insert(ServiceFunction::kReleaseText);
            const HostServiceTable table = local.ServiceTable(leftOut);
            const HostServices services(&table, u"user1", kAccess);

            // Calls the getter through its member-function pointer on the const adapter.
            EXPECT_EQ((services.*f.read)(), c.result);
            EXPECT_EQ(local.ServiceCallsOf(f.function).size(), c.calls);
            const auto releases = local.ServiceCallsOf(ServiceFunction::kReleaseText);
            ASSERT_EQ(releases.size(), c.releases);
            for (const FakeServiceCall& release : releases) {
                // The release must receive the host's own pointer, not a copy, and its text must
                // equal the result handed back.
                EXPECT_TRUE(release.ownText);  // the very text the host answered
                EXPECT_EQ(release.texts[0], c.result);
            }
            EXPECT_EQ(local.UnreleasedTexts(), c.unreleased);
            // The total is exactly calls plus releases, so the getter makes no other service call.
            EXPECT_EQ(local.ServiceCalls().size(), c.calls + c.releases);
        }
    }
}

TEST_F(HostServicesTest, NumbersFromTheHost) {
    struct Case {
        std::optional<int> answer;  // nullopt: the function is absent
        const char16_t* spoolFormat;
        bool directPrintingOff;
        int hostMode;
    };
    // Expected readings: for answer 0, "raw", not off, mode 0; for answer 1, "emf", off, mode 1;
    // for answer 2, "emf", not off, mode 2; for answer -1, "emf", not off, mode -1. So "raw"
    // appears only for answer 0 or an absent function, "off" is true only for answer 1 or absence,
    // and the host mode passes the number through, with absence reading as 1.
    const Case cases[] = {
        {std::nullopt, u"raw", true, 1}, {0, u"raw", false, 0},   {1, u"emf", true, 1},
        {2, u"emf", false, 2},           {-1, u"emf", false, -1},
    };
    for (const Case& c : cases) {
        // 999 stands in for the absent case in the trace only; it is not an answer.
        SCOPED_TRACE(c.answer ? *c.answer : 999);
        FakeHost local;
        std::set<ServiceFunction> leftOut;
        const ServiceFunction numbers[] = {ServiceFunction::kSpoolFormat,
                                           ServiceFunction::kDirectPrinting,
                                           ServiceFunction::kHostMode};
        for (ServiceFunction function : numbers) {
            // All three number functions get the same answer, or all three are left out together.
            if (c.answer)
                local.SetNumber(function, *c.answer);
            else
                leftOut.insert(function);
        }
        const HostServiceTable table = local.ServiceTable(leftOut);
        const HostServices services(&table, u"user1", kAccess);
        EXPECT_EQ(services.GetSpoolFormat(), c.spoolFormat);
        EXPECT_EQ(services.IsDirectPrintingOff(), c.directPrintingOff);
        EXPECT_EQ(services.GetHostMode(), c.hostMode);
        // One call per getter when the functions are present, and none when they are absent.
        EXPECT_EQ(local.ServiceCalls().size(), c.answer ? 3u : 0u);
    }
}

TEST_F(HostServicesTest, SettingAndListTextsStayTheHosts) {
    host.SetSettingText(u"custompapersize_unit_register", u"inch");
    host.SetListText(u"languages", u"en,de");
    const HostServices services = Services();

    const std::u16string key = u"custompapersize_unit_register";
    const std::u16string defaultText = u"mm";
    const char16_t* unit = services.QuerySettingText(key, defaultText, u"Model A");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(std::u16string(unit), u"inch");
    // An unscripted key makes the fake answer the default text it was given:
    // the adapter passes the host's answer on unchanged.
    const std::u16string other = u"documentsize";
    const std::u16string otherDefault = u"custompapersize";
    // EXPECT_EQ on these pointers compares addresses, so this proves that the adapter returns the
    // fake's pointer itself rather than a copy.
    EXPECT_EQ(services.QuerySettingText(other, otherDefault, u"Model A"), otherDefault.c_str());

    const auto settingCalls = host.ServiceCallsOf(ServiceFunction::kSettingText);
    // Both queries are recorded, the scripted one first.
    ASSERT_EQ(settingCalls.size(), 2u);
    EXPECT_EQ(settingCalls[0].texts, (std::vector<std::u16string>{key, defaultText, u"Model A"}));

    const char16_t* list = services.GetListText(u"languages");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::u16string(list), u"en,de");
    const auto listCalls = host.ServiceCallsOf(ServiceFunction::kListText);
    ASSERT_EQ(listCalls.size(), 1u);
    EXPECT_EQ(listCalls[0].texts, std::vector<std::u16string>{u"languages"});

    // Nothing is released: the texts stay the host's.
    EXPECT_TRUE(host.ServiceCallsOf(ServiceFunction::kReleaseText).empty());
}

TEST_F(HostServicesTest, NullSettingAndListTextsReadAsEmpty) {
    host.SetSettingText(u"documentsize", std::nullopt);
    host.SetListText(u"languages", std::nullopt);
    // Both answers are null pointers from the host; the adapter must turn each into an empty text.
    const HostServices services = Services();
    const char16_t* setting = services.QuerySettingText(u"documentsize", u"custompapersize", u"M");
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(std::u16string(setting), u"");
    const char16_t* list = services.GetListText(u"languages");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::u16string(list), u"");
    // Exactly one call per query and no release calls, because a null answer has nothing to
    // release.
    EXPECT_EQ(host.ServiceCalls().size(), 2u);
}

TEST_F(HostServicesTest, NotifyModelLoadedWhenTheHostListens) {
    Services().NotifyModelLoaded(u"Model A");
    const auto calls = host.ServiceCallsOf(ServiceFunction::kModelLoaded);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texts, std::vector<std::u16string>{u"Model A"});

    host.ClearServiceCalls();
    // Services rebuilds table_ without kModelLoaded, so the notification is dropped instead of
    // being sent.
    Services({ServiceFunction::kModelLoaded}).NotifyModelLoaded(u"Model A");
    EXPECT_TRUE(host.ServiceCalls().empty());
}

TEST_F(HostServicesTest, NotifySessionReadyHandsOverAWorkingValueAccessTable) {
    int marker = 0;
    PluginCallbackTable* plugInTable = nullptr;
    std::u16string readDuringCall;
    // The fake runs this callback while it handles the session-ready call. It proves that the
    // table the host receives works during that call.
    host.OnValueAccess([&](const ValueAccessTable& access) {
        char16_t* value = access.getItemValue(access.context, u"colorbw");
        ASSERT_NE(value, nullptr);
        readDuringCall = value;
        // Releasing through the table's own function matches the new[] in TestGetItemValue.
        access.releaseText(value);
    });

    Services().NotifySessionReady(u"Model A", ObjectAt(marker), &plugInTable);

    const auto calls = host.ServiceCallsOf(ServiceFunction::kSessionReady);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texts, std::vector<std::u16string>{u"Model A"});
    ASSERT_TRUE(calls[0].accessGiven);
    // The context the host receives is the object pointer given to NotifySessionReady.
    EXPECT_EQ(calls[0].access.context, static_cast<void*>(&marker));
    EXPECT_EQ(calls[0].access.getItemValue, &TestGetItemValue);
    EXPECT_EQ(calls[0].access.releaseText, &TestReleaseText);
    // The host receives the address of the caller's plug-in pointer, so it is able to write a
    // table into it.
    EXPECT_EQ(calls[0].plugIns, &plugInTable);
    EXPECT_EQ(readDuringCall, u"value of colorbw");
}

TEST_F(HostServicesTest, NotifySessionReadySendsNothingWithoutItsParts) {
    int marker = 0;
    PluginCallbackTable* plugInTable = nullptr;
    struct Case {
        const char* what;
        bool withFunction;
        bool withObject;
        bool withPlugIns;
        bool withAccess;  // the adapter knows the value-access functions
        bool sent;
    };
    // Only the "everything" case sends a call; a missing part of any kind suppresses it.
    const Case cases[] = {
        {"everything", true, true, true, true, true},
        {"no host function", false, true, true, true, false},
        {"null object", true, false, true, true, false},
        {"null plug-in pointer", true, true, false, true, false},
        {"no value-access functions", true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost local;
        std::set<ServiceFunction> leftOut;
        if (!c.withFunction) leftOut.insert(ServiceFunction::kSessionReady);
        const HostServiceTable table = local.ServiceTable(leftOut);
        const HostServices services(&table, u"user1",
                                    c.withAccess ? kAccess : ValueAccessFunctions{});
        services.NotifySessionReady(u"Model A", c.withObject ? ObjectAt(marker) : nullptr,
                                    c.withPlugIns ? &plugInTable : nullptr);
        EXPECT_EQ(local.ServiceCalls().size(), c.sent ? 1u : 0u);
    }
}

TEST_F(HostServicesTest, ShareValueAccess) {
    int value = 0;
    // The fake's answer to the share call is handed back by the adapter unchanged.
    host.SetShareAnswer(42);
    std::u16string readDuringCall;
    host.OnValueAccess([&](const ValueAccessTable& access) {
        char16_t* text = access.getItemValue(access.context, u"duplex");
        ASSERT_NE(text, nullptr);
        readDuringCall = text;
        access.releaseText(text);
    });
    EXPECT_EQ(Services().ShareValueAccess(u"shared", &value, -7), 42);
    const auto calls = host.ServiceCallsOf(ServiceFunction::kShareValueAccess);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texts, std::vector<std::u16string>{u"shared"});
    ASSERT_TRUE(calls[0].accessGiven);
    // For sharing, the context is the value pointer that was passed in.
    EXPECT_EQ(calls[0].access.context, static_cast<void*>(&value));
    EXPECT_EQ(calls[0].access.getItemValue, &TestGetItemValue);
    EXPECT_EQ(calls[0].access.releaseText, &TestReleaseText);
    // The trailing number is forwarded unchanged, including a negative one.
    EXPECT_EQ(calls[0].extra, -7);
    EXPECT_EQ(readDuringCall, u"value of duplex");

    // A null value or an absent function answers 0 without asking the host.
    host.ClearServiceCalls();
    // A null value answers 0 even though the function is present.
    EXPECT_EQ(Services().ShareValueAccess(u"shared", nullptr, 1), 0);
    EXPECT_EQ(Services({ServiceFunction::kShareValueAccess}).ShareValueAccess(u"shared", &value, 1),
              0);
    EXPECT_TRUE(host.ServiceCalls().empty());
}

TEST_F(HostServicesTest, TheAdapterKeepsItsOwnCopyOfTheTable) {
    host.SetHostText(ServiceFunction::kDriverName, u"Driver X");
    host.SetNumber(ServiceFunction::kHostMode, 2);
    // The table is a local variable here, not the fixture's table_, so the test can clear it after
    // construction.
    HostServiceTable table = host.ServiceTable();
    const HostServices services(&table, u"user1", kAccess);
    table = HostServiceTable{};  // the host's record is no longer read

    // A copy of the adapter must read the same host functions as the original does.
    const HostServices copy = services;
    for (const HostServices* adapter : {&services, &copy}) {
        EXPECT_EQ(adapter->GetDriverName(), u"Driver X");
        EXPECT_EQ(adapter->GetHostMode(), 2);
        // The context stored in the adapter equals the one in a freshly built table from the same
        // host.
        EXPECT_EQ(adapter->GetTable().context, host.ServiceTable().context);
    }
    // Each of the two GetDriverName calls released its host text, so none remains held.
    EXPECT_EQ(host.UnreleasedTexts(), 0u);
}

}  // namespace
}  // namespace capsdb
