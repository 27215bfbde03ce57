/*
 * Exercises CommLibrary, which loads a communication library found beside a given module and opens
 * four channels over it: a bidirectional port, a device-management channel, a MIB channel and an
 * SNMP session. Script() sets what each library entry point answers before a call, and Ledger()
 * records each call with its texts and numbers, plus loads, frees and outstanding handles, so the
 * tests can check arguments, order and release. A CommLibraryFolder created before Load chooses
 * which library variant, or none, sits beside the module. The fixture loads once per test, while
 * table-driven tests reset library_ and load a fresh object per case, calling ResetScriptedPrinter
 * between cases.
 */
#include "capsdb/device/comm_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_comm_library/comm_ledger_checks.h"
#include "tests/support/test_comm_library/comm_library_folder.h"
#include "tests/support/test_comm_library/scripted_printer.h"

namespace capsdb {
namespace {

using test::ExpectLedgerSettled;
using test::Ledger;
using test::Script;

// The sysName object identifier; the MIB channel opens only when a value for it can be read, so
// each setup that expects OpenMib to succeed scripts a text for it first.
constexpr const char* kSysName = ".1.3.6.1.2.1.1.5.0";

// Shared setup for tests that need one loaded library. folder_ is constructed before SetUp runs,
// so Load finds the default variant beside the module.
class CommLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = test::MakeCommLibrary();
        // An ASSERT in SetUp stops the test before its body runs, so no test body ever works on an
        // unloaded object here.
        ASSERT_TRUE(library_->Load(test::CommLibraryFolder::Handle()));
        // sysName answers, so the MIB channel opens.
        Script().mibTexts[kSysName] = {"office-printer"};
    }
    void TearDown() override {
        // The object is destroyed before ExpectLedgerSettled because destruction is what closes
        // open channels, ends SNMP and frees the library, as the lifetime tests show; checking
        // first would still see them open.
        library_.reset();
        ExpectLedgerSettled();
    }

    test::CommLibraryFolder folder_;
    std::unique_ptr<CommLibrary> library_;
};

// ---- Loading --------------------------------------------------------------------

TEST(CommLibraryLoad, LoadsTheSiblingLibraryAndStartsAndEndsSnmp) {
    // Created first so the default variant is present for Load; the inner scope below ends the
    // library's life while the folder still exists.
    test::CommLibraryFolder folder;
    {
        auto library = test::MakeCommLibrary();
        ASSERT_TRUE(library->Load(test::CommLibraryFolder::Handle()));
        // Start-up runs once on a successful Load, and while the object lives one more load than
        // free is recorded.
        EXPECT_EQ(Ledger().Count("KSnmpStartup"), 1u);
        EXPECT_EQ(Ledger().loads, Ledger().frees + 1);
    }
    // Clean-up is checked after the scope closes because the destructor runs it.
    EXPECT_EQ(Ledger().Count("KSnmpCleanup"), 1u);
    ExpectLedgerSettled();
}

// Each variant leaves out one entry point; the table gives whether Load accepts it and how many
// start-ups should run, which is also the expected number of clean-ups.
TEST(CommLibraryLoad, VariantsLoadOnlyWithEveryRequiredEntryPoint) {
    struct Case {
        const char* variant;
        bool loads;
        std::size_t startups;
    };
    // Worked cases: without_snmp_requests still loads and runs start-up once, so one clean-up
    // follows at destruction; each refused variant runs no start-up, so both counts are 0.
    const Case cases[] = {
        {"without_snmp_startup", true, 0},   // start-up and clean-up are optional
        {"without_startup_only", true, 0},   // clean-up alone: no start-up ran
        {"without_snmp_requests", true, 1},  // session functions are not needed to load
        {"without_qddevopen", false, 0},     // required, though never called
        {"without_open_port", false, 0},    {"without_mib_integers", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        // A fresh folder per case swaps the variant; the inner scope destroys the library before
        // the folder goes away at the end of the iteration.
        test::CommLibraryFolder folder(c.variant);
        {
            auto library = test::MakeCommLibrary();
            EXPECT_EQ(library->Load(test::CommLibraryFolder::Handle()), c.loads);
            if (!c.loads) {
                // Nothing stays loaded after a refused load.
                EXPECT_EQ(Ledger().loads, Ledger().frees);
                // After a refused load, opening a channel reports kDeviceFailed instead of
                // reaching a library that is no longer held.
                EXPECT_EQ(library->OpenDevice(), kDeviceFailed);
            }
            EXPECT_EQ(Ledger().Count("KSnmpStartup"), c.startups);
        }
        // Clean-up runs only after a start-up that ran and was accepted.
        EXPECT_EQ(Ledger().Count("KSnmpCleanup"), c.startups);
        ExpectLedgerSettled();
    }
}

TEST(CommLibraryLoad, RefusedSnmpStartupFreesTheLibraryWithoutCleanUp) {
    test::CommLibraryFolder folder;
    // A start-up answer of 0 counts as refusal: Load frees the library at once and, since no
    // start-up was accepted, destruction runs no clean-up.
    Script().answers["KSnmpStartup"] = 0;
    auto library = test::MakeCommLibrary();
    EXPECT_FALSE(library->Load(test::CommLibraryFolder::Handle()));
    EXPECT_EQ(Ledger().loads, Ledger().frees);
    library.reset();
    EXPECT_EQ(Ledger().Count("KSnmpCleanup"), 0u);
    ExpectLedgerSettled();
}

TEST(CommLibraryLoad, MissingLibraryOrUnknownModuleLoadsNothing) {
    test::CommLibraryFolder folder("");  // no capsdbcb.so beside the module
    // The load count is taken first so the three refused Load calls below can be shown to load
    // nothing at all.
    const int loads = Ledger().loads;
    auto library = test::MakeCommLibrary();
    EXPECT_FALSE(library->Load(test::CommLibraryFolder::Handle()));
    static const int otherAnchor = 0;  // a module whose path is unknown
    EXPECT_FALSE(library->Load(&otherAnchor));
    // A null module handle is refused as well.
    EXPECT_FALSE(library->Load(nullptr));
    EXPECT_EQ(Ledger().loads, loads);
    // With nothing loaded, each of the four channel opens fails the same way.
    EXPECT_EQ(library->OpenBidiPort(nullptr), kDeviceFailed);
    EXPECT_EQ(library->OpenDevice(), kDeviceFailed);
    EXPECT_EQ(library->OpenMib(), kDeviceFailed);
    EXPECT_EQ(library->OpenSnmpSession(), kDeviceFailed);
}

// ---- Bidi port ------------------------------------------------------------------

TEST_F(CommLibraryTest, BidiPortStatesGiveThePortKindOrCloseThePortAtOnce) {
    library_.reset();  // each case loads a library of its own
    struct Case {
        std::int64_t answer;
        std::uint32_t state;
        std::uint32_t status;
        std::uint32_t kind;
    };
    // answer is what the port-open entry returns and state the port state the script reports. With
    // answer 1, states 0, 3 and 8 give kind 0 and states 1, 2, 4, 5 and 6 give kind 1; states 7
    // and 9 ask for a retry; answers 0 and 2 fail. In every non-done row kind stays at its preset
    // 99.
    const Case cases[] = {
        {1, 0, kDeviceDone, 0},        {1, 3, kDeviceDone, 0},    {1, 8, kDeviceDone, 0},
        {1, 1, kDeviceDone, 1},        {1, 2, kDeviceDone, 1},    {1, 4, kDeviceDone, 1},
        {1, 5, kDeviceDone, 1},        {1, 6, kDeviceDone, 1},    {1, 7, kDeviceRetryLater, 99},
        {1, 9, kDeviceRetryLater, 99}, {0, 0, kDeviceFailed, 99}, {2, 3, kDeviceFailed, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("answer " + std::to_string(c.answer) + " state " + std::to_string(c.state));
        auto library = test::MakeCommLibrary();
        ASSERT_TRUE(library->Load(test::CommLibraryFolder::Handle()));
        Script().answers["KelvoOpenPort2ExW"] = c.answer;
        Script().portState = c.state;
        // Preset to 99 so the expectation shows whether OpenBidiPort wrote a kind at all.
        std::uint32_t kind = 99;
        EXPECT_EQ(library->OpenBidiPort(&kind), c.status);
        EXPECT_EQ(kind, c.kind);
        StreamString model;
        if (c.status == kDeviceDone) {
            EXPECT_EQ(library->GetModelText(&model), kDeviceDone);
            EXPECT_EQ(model.Text(), "Scripted Model");
            EXPECT_EQ(Ledger().Count("bidi.closePort"), 0u);
        } else {
            // A port left behind by a refused state or a failed open is
            // closed at once and the port is not open.
            EXPECT_EQ(Ledger().Count("bidi.closePort"), 1u);
            EXPECT_TRUE(Ledger().outstanding.empty());
            EXPECT_EQ(library->GetModelText(&model), kDeviceBidiNotOpen);
        }
        library.reset();
        ExpectLedgerSettled();
        // Clearing the script keeps one case's answers and port state from carrying into the next.
        test::ResetScriptedPrinter();
    }
}

TEST_F(CommLibraryTest, BidiPortOpensOnceWithTheWidePrinterNameAndCommunity) {
    // State 5 maps to kind 1 in the table above.
    Script().portState = 5;
    std::uint32_t kind = 0;
    ASSERT_EQ(library_->OpenBidiPort(&kind), kDeviceDone);
    const test::CommCall* open = Ledger().Last("KelvoOpenPort2ExW");
    ASSERT_NE(open, nullptr);
    // The port is opened with the printer name and the community as texts and a single number, 1.
    EXPECT_EQ(open->texts, (std::vector<std::string>{"Office Printer", "gravel"}));
    EXPECT_EQ(open->numbers, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(Ledger().Count("KelvoInitializeBidiApiV2W"), 1u);

    // A second open on a port already open reuses it: kind is still reported from the kept state,
    // no second port-open call reaches the library, and a null kind pointer is accepted.
    kind = 0;
    EXPECT_EQ(library_->OpenBidiPort(&kind), kDeviceDone);
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(Ledger().Count("KelvoOpenPort2ExW"), 1u);
    EXPECT_EQ(library_->OpenBidiPort(nullptr), kDeviceDone);
}

TEST_F(CommLibraryTest, RefusedStateIsRetriedByTheNextOpen) {
    // State 7 is refused, so the port is closed and the call asks for a retry; the next open tries
    // again, now sees state 3 and reports kind 0, giving two port-open calls in all.
    Script().portState = 7;
    EXPECT_EQ(library_->OpenBidiPort(nullptr), kDeviceRetryLater);
    Script().portState = 3;
    std::uint32_t kind = 99;
    EXPECT_EQ(library_->OpenBidiPort(&kind), kDeviceDone);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(Ledger().Count("KelvoOpenPort2ExW"), 2u);
}

TEST_F(CommLibraryTest, PortWhoseModelNameCannotBeReadIsClosedAgain) {
    // A model-name read answering 0 with last error 55 makes OpenBidiPort fail outright, although
    // the same error only asks for a retry from GetModelText; the port is closed again and later
    // model calls see it closed.
    Script().answers["bidi.getModelName"] = 0;
    Script().lastError = 55;
    EXPECT_EQ(library_->OpenBidiPort(nullptr), kDeviceFailed);
    EXPECT_EQ(Ledger().Count("bidi.closePort"), 1u);
    StreamString model;
    EXPECT_EQ(library_->GetModelText(&model), kDeviceBidiNotOpen);
    EXPECT_FALSE(library_->RefreshModelText());
}

TEST_F(CommLibraryTest, ModelTextIsUtf8WithinTheBufferAndKeptOnceRead) {
    // 'Mod', the accented e and 'le ' take 7 UTF-16 units, so of the 300 A's only 249 fit in the
    // 256-unit buffer; the accented e becomes the two UTF-8 bytes in the expected text.
    Script().modelName = u"Mod\u00e8le " + std::u16string(300, u'A');
    ASSERT_EQ(library_->OpenBidiPort(nullptr), kDeviceDone);
    StreamString model;
    ASSERT_EQ(library_->GetModelText(&model), kDeviceDone);
    // 256 units at most, whatever the library writes.
    EXPECT_EQ(model.Text(), "Mod\xC3\xA8le " + std::string(256 - 7, 'A'));
    EXPECT_EQ(Ledger().Count("bidi.getModelName"), 1u);

    // The kept text is served without asking the port again.
    Script().answers["bidi.getModelName"] = 0;
    StreamString again;
    EXPECT_EQ(library_->GetModelText(&again), kDeviceDone);
    EXPECT_EQ(again.Text(), model.Text());
    EXPECT_EQ(Ledger().Count("bidi.getModelName"), 1u);
}

TEST_F(CommLibraryTest, ModelTextErrorsMapToRetryOrFailure) {
    // An empty model name is not kept, so every later call asks the port.
    Script().modelName = u"";
    ASSERT_EQ(library_->OpenBidiPort(nullptr), kDeviceDone);
    Script().answers["bidi.getModelName"] = 0;
    // Each pair is the last error after a failed model-name read and the status expected: 14, 55,
    // 56 and 57 mean retry, 10 and 5 mean failure.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {14, kDeviceRetryLater}, {55, kDeviceRetryLater}, {56, kDeviceRetryLater},
        {57, kDeviceRetryLater}, {10, kDeviceFailed},     {5, kDeviceFailed}};
    for (const auto& [error, status] : cases) {
        Script().lastError = error;
        // Starts with text so the expectation shows that a failed read leaves the output
        // untouched.
        StreamString model("unchanged");
        EXPECT_EQ(library_->GetModelText(&model), status) << error;
        EXPECT_EQ(model.Text(), "unchanged");
        EXPECT_FALSE(library_->RefreshModelText());
    }
}

TEST_F(CommLibraryTest, RequestContextOpensWithTheKeyAndMapsErrors) {
    void* context = nullptr;
    // Before the port is open no request context can be made.
    EXPECT_EQ(library_->OpenBidiRequest(&context, kBidiRequestKey), kDeviceBidiNotOpen);
    ASSERT_EQ(library_->OpenBidiPort(nullptr), kDeviceDone);
    EXPECT_EQ(library_->OpenBidiRequest(&context, kBidiRequestKey), kDeviceDone);
    EXPECT_NE(context, nullptr);
    EXPECT_EQ(Ledger().Last("bidi.openRequest")->numbers,
              (std::vector<std::uint64_t>{kBidiRequestKey}));

    // With the request open answering 0, last errors 10, 14, 55, 56, 57, 101 and 102 ask for a
    // retry and 0, 5 and 103 fail; note that 10 retries here but fails for the model text.
    Script().answers["bidi.openRequest"] = 0;
    for (std::uint32_t error : {10u, 14u, 55u, 56u, 57u, 101u, 102u}) {
        Script().lastError = error;
        EXPECT_EQ(library_->OpenBidiRequest(&context, kBidiRequestKey), kDeviceRetryLater) << error;
    }
    for (std::uint32_t error : {0u, 5u, 103u}) {
        Script().lastError = error;
        EXPECT_EQ(library_->OpenBidiRequest(&context, kBidiRequestKey), kDeviceFailed) << error;
    }
}

// Opens the port and a request context in SetUp so each test reads items through context_. SetItem
// scripts an item's bytes, unit size, claimed count and an optional reported size, stored as
// given.
class BidiItemTest : public CommLibraryTest {
protected:
    void SetUp() override {
        CommLibraryTest::SetUp();
        ASSERT_EQ(library_->OpenBidiPort(nullptr), kDeviceDone);
        ASSERT_EQ(library_->OpenBidiRequest(&context_, kBidiRequestKey), kDeviceDone);
    }
    static void SetItem(std::uint32_t item, std::vector<std::uint8_t> bytes, std::int32_t count,
                        std::uint32_t unitSize = 1,
                        std::optional<std::uint32_t> reported = std::nullopt) {
        Script().bidiItems[item] = test::BidiItem{std::move(bytes), unitSize, count, reported};
    }
    // Packs each value as four little-endian bytes for items with a unit size of 4; for example
    // 0x12345678 becomes 78 56 34 12.
    static std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> values) {
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t v : values) {
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
        return bytes;
    }
    void* context_ = nullptr;
};

// Before the port is open every item read reports kDeviceBidiNotOpen and none reaches the item
// entry point.
TEST_F(CommLibraryTest, BidiItemsNeedTheOpenPort) {
    ByteStream bytes;
    WordStream words;
    StringList texts;
    StreamString text;
    EXPECT_EQ(library_->GetBidiData(nullptr, 1, &bytes), kDeviceBidiNotOpen);
    EXPECT_EQ(library_->GetBidiIntegers(nullptr, 1, &words), kDeviceBidiNotOpen);
    EXPECT_EQ(library_->GetBidiStrings(nullptr, 1, &texts), kDeviceBidiNotOpen);
    EXPECT_EQ(library_->GetBidiString(nullptr, 1, &text), kDeviceBidiNotOpen);
    EXPECT_EQ(Ledger().Count("bidi.getItem"), 0u);
}

// Item 40 is never scripted. Both reads succeed, yet words keeps its single 5 and text keeps its
// preset value.
TEST_F(BidiItemTest, EmptyItemLeavesTheOutputAlone) {
    WordStream words;
    words.Append(5);
    StreamString text("kept");
    EXPECT_EQ(library_->GetBidiIntegers(context_, 40, &words), kDeviceDone);
    EXPECT_EQ(library_->GetBidiString(context_, 40, &text), kDeviceDone);
    EXPECT_EQ(words.Length(), 1u);
    EXPECT_EQ(text.Text(), "kept");
    EXPECT_EQ(Ledger().Count("bidi.getItem"), 2u);  // size queries only
}

TEST_F(BidiItemTest, DataAndIntegersAreClampedToTheBufferAllocated) {
    // Three bytes with a count of 3 come back whole.
    SetItem(1, {1, 2, 3}, 3);
    ByteStream bytes;
    ASSERT_EQ(library_->GetBidiData(context_, 1, &bytes), kDeviceDone);
    ASSERT_EQ(bytes.Length(), 3u);
    EXPECT_EQ(bytes[2], 3);

    // The filling call claims more than the size it reported first.
    SetItem(2, {9, 8}, 2, 1, 2);
    // The item entry then answers 2 for the filling call, yet only the buffer allocated from the
    // first size is read.
    Script().answers["bidi.getItem"] = 2;
    ByteStream grown;
    ASSERT_EQ(library_->GetBidiData(context_, 2, &grown), kDeviceDone);
    EXPECT_EQ(grown.Length(), 2u);

    SetItem(3, Words({7, 0x12345678, 9}), 3, 4);
    // Three words are allocated; although the call claims 1000, only those three are appended
    // after the existing 1, giving length 4 with 7, 0x12345678 and 9 at positions 1 to 3.
    Script().answers["bidi.getItem"] = 1000;  // far more values than asked for
    WordStream words;
    words.Append(1);
    ASSERT_EQ(library_->GetBidiIntegers(context_, 3, &words), kDeviceDone);
    ASSERT_EQ(words.Length(), 4u);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[2], 0x12345678u);
    EXPECT_EQ(words[3], 9u);

    // Answering 2 appends only two of the three values.
    Script().answers["bidi.getItem"] = 2;
    WordStream two;
    ASSERT_EQ(library_->GetBidiIntegers(context_, 3, &two), kDeviceDone);
    EXPECT_EQ(two.Length(), 2u);

    // A negative answer fails the read and leaves the output as it was, so two still holds 2
    // words.
    Script().answers["bidi.getItem"] = -1;
    EXPECT_EQ(library_->GetBidiIntegers(context_, 3, &two), kDeviceFailed);
    EXPECT_EQ(library_->GetBidiData(context_, 1, &bytes), kDeviceFailed);
    EXPECT_EQ(two.Length(), 2u);
}

// The size the device reports sizes the allocation: past the cap, only the
// cap's number of units is asked for and read.
TEST_F(BidiItemTest, ItemSizesAreCappedBeforeTheBufferIsMade) {
    // Count 0x7FFFFFFF with unit size 4 and a reported size of 0xFFFFFFFF: the filling call asks
    // for kMaxBidiItemUnits<std::uint32_t> units, its second number, and the stream holds that
    // many words, the three scripted ones first and zeros after.
    SetItem(6, Words({7, 8, 9}), 0x7FFFFFFF, 4, 0xFFFFFFFF);
    WordStream words;
    ASSERT_EQ(library_->GetBidiIntegers(context_, 6, &words), kDeviceDone);
    EXPECT_EQ(Ledger().Last("bidi.getItem")->numbers.at(1), kMaxBidiItemUnits<std::uint32_t>);
    ASSERT_EQ(words.Length(), kMaxBidiItemUnits<std::uint32_t>);
    EXPECT_EQ(words[2], 9u);
    EXPECT_EQ(words[3], 0u);

    // The byte case is capped at kMaxBidiItemUnits<std::uint8_t> the same way.
    SetItem(7, {'a', 0, 'b', 0}, 0x7FFFFFFF, 1, 0xFFFFFFFF);
    ByteStream bytes;
    ASSERT_EQ(library_->GetBidiData(context_, 7, &bytes), kDeviceDone);
    EXPECT_EQ(bytes.Length(), kMaxBidiItemUnits<std::uint8_t>);
    // For texts the cap sizes the request while the count of 2 still decides how many texts are
    // read.
    SetItem(8, {'a', 0, 'b', 0}, 2, 1, 0xFFFFFFFF);
    StringList texts;
    ASSERT_EQ(library_->GetBidiStrings(context_, 8, &texts), kDeviceDone);
    EXPECT_EQ(Ledger().Last("bidi.getItem")->numbers.at(1), kMaxBidiItemUnits<std::uint8_t>);
    ASSERT_EQ(texts.Length(), 2u);
    EXPECT_EQ(texts[1].Text(), "b");
}

TEST_F(BidiItemTest, TextsAreReadOneAfterAnotherWithinTheBuffer) {
    // Texts are consecutive zero-terminated runs: with count 2, 'ab', zero, 'c', zero gives 'ab'
    // and 'c'.
    SetItem(4, {'a', 'b', 0, 'c', 0}, 2);
    StringList texts;
    ASSERT_EQ(library_->GetBidiStrings(context_, 4, &texts), kDeviceDone);
    ASSERT_EQ(texts.Length(), 2u);
    EXPECT_EQ(texts[0].Text(), "ab");
    EXPECT_EQ(texts[1].Text(), "c");

    // More texts claimed than the buffer holds, the last without its zero.
    SetItem(5, {'x', 0, 'y', 'z'}, 9);
    StringList clamped;
    ASSERT_EQ(library_->GetBidiStrings(context_, 5, &clamped), kDeviceDone);
    ASSERT_EQ(clamped.Length(), 2u);
    EXPECT_EQ(clamped[1].Text(), "yz");

    // A single text that fills the buffer without a terminating zero is read whole.
    SetItem(6, {'o', 'n', 'e'}, 1);
    StreamString text;
    ASSERT_EQ(library_->GetBidiString(context_, 6, &text), kDeviceDone);
    EXPECT_EQ(text.Text(), "one");

    // A negative answer fails both text reads and leaves clamped with the two texts it already
    // had.
    Script().answers["bidi.getItem"] = -1;
    EXPECT_EQ(library_->GetBidiStrings(context_, 4, &clamped), kDeviceFailed);
    EXPECT_EQ(library_->GetBidiString(context_, 6, &text), kDeviceFailed);
    EXPECT_EQ(clamped.Length(), 2u);
}

// ---- Device management ------------------------------------------------------------

TEST_F(CommLibraryTest, DeviceChannelOpensOnlyWhenTheDeviceAnswers) {
    library_.reset();  // each case loads a library of its own
    struct Case {
        const char* name;
        std::int64_t address, openEx, connect;
        std::uint32_t status;
    };
    // address, openEx and connect are the answers of the address query, the open and the
    // connection check. Only all three at 0 give a working channel; the 'busy' and 'not running'
    // connection answers ask for a retry, other failures fail, and a nonzero address answer gives
    // kDeviceNoAddress.
    const Case cases[] = {
        {"connected", 0, 0, 0, kDeviceDone},
        {"busy", 0, 0, 1223, kDeviceRetryLater},
        {"not running", 0, 0, 1053, kDeviceRetryLater},
        {"refused", 0, 0, 5, kDeviceFailed},
        {"open fails", 0, 31, 0, kDeviceFailed},
        {"no address", 2, 0, 0, kDeviceNoAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto library = test::MakeCommLibrary();
        ASSERT_TRUE(library->Load(test::CommLibraryFolder::Handle()));
        Script().answers["QDGetWinPrnAddr"] = c.address;
        Script().answers["QDDevOpenEx"] = c.openEx;
        Script().answers["QDDevConnectInfo"] = c.connect;
        EXPECT_EQ(library->OpenDevice(), c.status);
        // GetCategory serves as a probe of whether the channel counts as open after the attempt.
        std::uint32_t word = 2;
        EXPECT_EQ(library->GetCategory(0, &word),
                  c.status == kDeviceDone ? kDeviceDone : kDeviceNotOpen);
        // A connection that does not answer is closed at once.
        if (c.status != kDeviceDone) {
            EXPECT_TRUE(Ledger().outstanding.empty());
        }
        library.reset();
        // The device is closed once exactly when the address and open succeeded: at once when the
        // connection check failed, at destruction when it passed; never when the open itself
        // failed or no address was found.
        EXPECT_EQ(Ledger().Count("QDDevClose"), c.address == 0 && c.openEx == 0 ? 1u : 0u);
        ExpectLedgerSettled();
        test::ResetScriptedPrinter();
    }
}

TEST_F(CommLibraryTest, DeviceOpensWithTheAddressAndCommunityOnce) {
    // The address the query returns is kept, exposed through Address() and used as the device to
    // open.
    Script().address = "10.1.2.3";
    ASSERT_EQ(library_->OpenDevice(), kDeviceDone);
    EXPECT_EQ(library_->Address().Text(), "10.1.2.3");
    const test::CommCall* address = Ledger().Last("QDGetWinPrnAddr");
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->texts, (std::vector<std::string>{"Office Printer"}));
    EXPECT_EQ(address->numbers, (std::vector<std::uint64_t>{0, 1024}));
    const test::CommCall* open = Ledger().Last("QDDevOpenEx");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->texts, (std::vector<std::string>{"10.1.2.3", "gravel"}));
    EXPECT_EQ(open->numbers, (std::vector<std::uint64_t>{0xFFFFFFFF, 0, 1}));
    EXPECT_EQ(Ledger().Last("QDDevConnectInfo")->numbers, (std::vector<std::uint64_t>{0, 0}));
    // A second open reuses the channel: one QDDevOpenEx in all, and the plain QDDevOpen entry is
    // never used.
    EXPECT_EQ(library_->OpenDevice(), kDeviceDone);
    EXPECT_EQ(Ledger().Count("QDDevOpenEx"), 1u);
    EXPECT_EQ(Ledger().Count("QDDevOpen"), 0u);
}

TEST_F(CommLibraryTest, DeviceAddressFillsAZeroedBufferOf1025Bytes) {
    // A null output fails without producing an address.
    EXPECT_EQ(library_->GetDeviceAddress(nullptr), kDeviceFailed);
    ByteStream address;
    ASSERT_EQ(library_->GetDeviceAddress(&address), kDeviceDone);
    // The buffer is 1025 bytes, the address text is zero-terminated inside it and the final byte
    // is zero.
    ASSERT_EQ(address.Length(), 1025u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(address.Data())), "192.0.2.7");
    EXPECT_EQ(address[1024], 0);
    // Any nonzero answer from the address query, 87 here, gives kDeviceNoAddress.
    Script().answers["QDGetWinPrnAddr"] = 87;
    EXPECT_EQ(library_->GetDeviceAddress(&address), kDeviceNoAddress);
}

TEST_F(CommLibraryTest, DeviceRequestsNeedTheOpenChannelAndMapTheirAnswers) {
    std::uint32_t word = 0;
    void* record = nullptr;
    EXPECT_EQ(library_->GetCategory(0, &word), kDeviceNotOpen);
    EXPECT_EQ(library_->GetInfo(2, 0, 4, 0, &record), kDeviceNotOpen);
    EXPECT_EQ(library_->GetFunctionCategory(0, &word), kDeviceNotOpen);
    EXPECT_EQ(library_->GetFunctionInfo(2, 0, 4, 0, &record), kDeviceNotOpen);
    EXPECT_EQ(library_->GetMediaTypeList(0, 0, &record), kDeviceNotOpen);
    // Free calls on a closed channel are dropped, so none of the three free entry points is
    // reached.
    library_->FreeInfo(&word, 4);  // nothing is given to a closed channel
    library_->FreeFunctionInfo(&word, 4);
    library_->FreeMediaTypeList(&word);
    EXPECT_EQ(Ledger().Count("QDDevFreeInfo") + Ledger().Count("QDDevFreeFuncInfo") +
                  Ledger().Count("QDDevFreeMediaTypeList"),
              0u);

    ASSERT_EQ(library_->OpenDevice(), kDeviceDone);
    struct Case {
        std::int64_t answer;
        std::uint32_t category, info, list;
    };
    // The same answer maps differently per request: 1053 and 1223 retry for categories and info
    // but fail for the media list; 12 and 1237 fail for categories but retry for info; 0 succeeds
    // everywhere and 5 fails everywhere.
    const Case cases[] = {
        {0, kDeviceDone, kDeviceDone, kDeviceDone},
        {1053, kDeviceRetryLater, kDeviceRetryLater, kDeviceFailed},
        {1223, kDeviceRetryLater, kDeviceRetryLater, kDeviceFailed},
        {12, kDeviceFailed, kDeviceRetryLater, kDeviceFailed},
        {1237, kDeviceFailed, kDeviceRetryLater, kDeviceFailed},
        {5, kDeviceFailed, kDeviceFailed, kDeviceFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        for (const char* entry : {"QDDevGetCategory", "QDDevGetFuncCategory", "QDDevGetInfo",
                                  "QDDevGetFuncInfo", "QDDevGetMediaTypeList"}) {
            Script().answers[entry] = c.answer;
        }
        EXPECT_EQ(library_->GetCategory(0, &word), c.category);
        EXPECT_EQ(library_->GetFunctionCategory(0, &word), c.category);
        void* info = nullptr;
        void* functionInfo = nullptr;
        void* list = nullptr;
        EXPECT_EQ(library_->GetInfo(2, 0, 4, 0, &info), c.info);
        EXPECT_EQ(library_->GetFunctionInfo(2, 0, 1, 0, &functionInfo), c.info);
        EXPECT_EQ(library_->GetMediaTypeList(0, 0, &list), c.list);
        // Only records actually returned are freed, each with the same level that was used to get
        // it.
        if (info != nullptr) library_->FreeInfo(info, 4);
        if (functionInfo != nullptr) library_->FreeFunctionInfo(functionInfo, 1);
        if (list != nullptr) library_->FreeMediaTypeList(list);
    }
}

TEST_F(CommLibraryTest, RecordsPassThroughAndAreReleasedAtTheirLevel) {
    std::uint8_t trayRecord[0x80] = {};
    Script().infoRecords[2] = trayRecord;
    // The scripted record and category word let the test check that results pass through
    // unchanged.
    Script().categoryWord = 0x4000;
    ASSERT_EQ(library_->OpenDevice(), kDeviceDone);

    std::uint32_t word = 0x4001;
    ASSERT_EQ(library_->GetCategory(0, &word), kDeviceDone);
    EXPECT_EQ(word, 0x4000u);
    // The caller's word goes in as an argument (0x4001 is recorded) and the scripted 0x4000 comes
    // back.
    EXPECT_EQ(Ledger().Last("QDDevGetCategory")->numbers, (std::vector<std::uint64_t>{0, 0x4001}));

    void* record = nullptr;
    ASSERT_EQ(library_->GetInfo(2, 0, 4, 0, &record), kDeviceDone);
    EXPECT_EQ(record, trayRecord);
    EXPECT_EQ(Ledger().Last("QDDevGetInfo")->numbers, (std::vector<std::uint64_t>{2, 0, 4, 0}));
    void* functionInfo = nullptr;
    ASSERT_EQ(library_->GetFunctionInfo(0x400, 0, 1, 0, &functionInfo), kDeviceDone);
    // The function-info call carries a leading 1 before the caller's four numbers.
    EXPECT_EQ(Ledger().Last("QDDevGetFuncInfo")->numbers,
              (std::vector<std::uint64_t>{1, 0x400, 0, 1, 0}));
    void* list = nullptr;
    ASSERT_EQ(library_->GetMediaTypeList(0, 0, &list), kDeviceDone);
    EXPECT_EQ(Ledger().outstanding.size(), 4u);  // device, two records, list

    library_->FreeInfo(record, 4);
    library_->FreeFunctionInfo(functionInfo, 1);
    library_->FreeMediaTypeList(list);
    // Freeing function info passes that leading 1 again, followed by the level given.
    EXPECT_EQ(Ledger().Last("QDDevFreeFuncInfo")->numbers, (std::vector<std::uint64_t>{1, 1}));
    // Only the device stays outstanding once the two records and the list are freed.
    EXPECT_EQ(Ledger().outstanding.size(), 1u);
}

// ---- MIB ------------------------------------------------------------------------

TEST_F(CommLibraryTest, MibChannelOpensWhenSysNameCanBeRead) {
    library_.reset();  // each case loads a library of its own
    struct Case {
        const char* name;
        std::int64_t address, load;
        bool sysName;
        std::uint32_t status;
    };
    // address is the address-query answer and load the module-load answer; a nonzero address gives
    // kDeviceNoAddress, a load of 0 fails, and a sysName that cannot be read fails after the
    // module loaded.
    const Case cases[] = {
        {"answers", 0, 1, true, kDeviceDone},
        {"no address", 3, 1, true, kDeviceNoAddress},
        {"module refused", 0, 0, true, kDeviceFailed},
        {"sysName unreadable", 0, 1, false, kDeviceFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto library = test::MakeCommLibrary();
        ASSERT_TRUE(library->Load(test::CommLibraryFolder::Handle()));
        Script().answers["QDGetWinPrnAddr"] = c.address;
        Script().answers["MIBLoadModule"] = c.load;
        if (c.sysName) Script().mibTexts[kSysName] = {"office-printer"};
        EXPECT_EQ(library->OpenMib(), c.status);
        if (c.status != kDeviceDone) {
            // A refused open leaves the channel closed with nothing outstanding.
            EXPECT_EQ(library->GetMibValueCount(10, 5), std::uint32_t{kDeviceMibNotOpen});
            EXPECT_TRUE(Ledger().outstanding.empty());
        }
        // Whenever the address and module load succeed, the first four MIB calls are the load and
        // the framed sysName check, in the unreadable case too.
        if (c.address == 0 && c.load == 1) {
            // The check is one framed exchange: start, request, end.
            const auto& calls = Ledger().calls;
            std::vector<std::string> mib;
            for (const auto& call : calls) {
                if (call.entry.rfind("MIB", 0) == 0) mib.push_back(call.entry);
            }
            EXPECT_EQ(std::vector<std::string>(mib.begin(), mib.begin() + 4),
                      (std::vector<std::string>{"MIBLoadModule", "MIBSetupCommunication",
                                                "MIBRequestValue", "MIBEndCommunication"}));
        }
        library.reset();
        ExpectLedgerSettled();
        test::ResetScriptedPrinter();
    }
}

TEST_F(CommLibraryTest, MibRequestsNeedTheOpenChannel) {
    // The call count is taken first so the test can show that none of the requests below reaches
    // the library before OpenMib.
    const std::size_t calls = Ledger().calls.size();
    char buffer[16] = {};
    std::uint32_t value = 0;
    // column and first build the pointer-to-pointer shape that RequestMibValues takes.
    char* column[1] = {buffer};
    char** first = column;
    EXPECT_FALSE(library_->StartMibCommunication(kSysName));
    EXPECT_FALSE(library_->RequestMibValue(buffer, sizeof buffer));
    EXPECT_FALSE(library_->RequestMibInteger(&value));
    EXPECT_FALSE(library_->RequestMibValues(&first, sizeof buffer, 1));
    EXPECT_FALSE(library_->RequestMibIntegers(&value, 1, 0));
    EXPECT_FALSE(library_->EndMibCommunication());
    EXPECT_EQ(library_->GetMibValueCount(10, 5), std::uint32_t{kDeviceMibNotOpen});
    EXPECT_EQ(Ledger().calls.size(), calls);
}

TEST_F(CommLibraryTest, MibRequestsPassTheExchangeToTheLibrary) {
    Script().address = "10.9.8.7";
    Script().mibTexts[".1.3.6.1.2.1.43.15.1.1.5.1"] = {"PCL XL Emulation", "PS 3 Emulation"};
    Script().mibNumbers[".1.3.6.1.2.1.43.10.2.1.6.1.1"] = 4;
    ASSERT_EQ(library_->OpenMib(), kDeviceDone);
    // A second OpenMib reuses the channel, so the module is loaded once.
    EXPECT_EQ(library_->OpenMib(), kDeviceDone);
    EXPECT_EQ(Ledger().Count("MIBLoadModule"), 1u);

    ASSERT_TRUE(library_->StartMibCommunication(".1.3.6.1.2.1.43.15.1.1.5.1"));
    // The exchange is set up with the device address, the community and the requested identifier,
    // in that order.
    EXPECT_EQ(Ledger().Last("MIBSetupCommunication")->texts,
              (std::vector<std::string>{"10.9.8.7", "gravel", ".1.3.6.1.2.1.43.15.1.1.5.1"}));
    // The count is 2, the two scripted texts, and the two numbers reach the library unchanged.
    EXPECT_EQ(library_->GetMibValueCount(10, 5), 2u);
    EXPECT_EQ(Ledger().Last("GetValueNum")->numbers, (std::vector<std::uint64_t>{10, 5}));
    char a[32] = {}, b[32] = {};
    char* buffers[2] = {a, b};
    char** first = buffers;
    // Two 32-byte buffers receive the values in order, so the second buffer holds the second text.
    EXPECT_TRUE(library_->RequestMibValues(&first, 32, 2));
    EXPECT_STREQ(b, "PS 3 Emulation");
    EXPECT_TRUE(library_->EndMibCommunication());

    ASSERT_TRUE(library_->StartMibCommunication(".1.3.6.1.2.1.43.10.2.1.6.1.1"));
    std::uint32_t value = 0;
    EXPECT_TRUE(library_->RequestMibInteger(&value));
    EXPECT_EQ(value, 4u);
    // The integer request is made as kSnmpGetRequest.
    EXPECT_EQ(Ledger().Last("MIBRequestdwValue")->numbers,
              (std::vector<std::uint64_t>{kSnmpGetRequest}));
    EXPECT_TRUE(library_->RequestMibIntegers(&value, 1, 0));
    EXPECT_TRUE(library_->EndMibCommunication());

    // With setup answering 0 an exchange cannot start, and CheckMibAccess then reports false as
    // well.
    Script().answers["MIBSetupCommunication"] = 0;
    EXPECT_FALSE(library_->StartMibCommunication(kSysName));
    EXPECT_FALSE(library_->CheckMibAccess());
}

// ---- SNMP and the whole lifetime ------------------------------------------------------

TEST_F(CommLibraryTest, SnmpSessionIsMadeOnceForTheAddress) {
    // A failing address query fails the session.
    Script().answers["QDGetWinPrnAddr"] = 2;
    EXPECT_EQ(library_->OpenSnmpSession(), kDeviceFailed);
    Script().answers.erase("QDGetWinPrnAddr");
    // A refused session creation fails too and keeps no session.
    Script().answers["KSnmpCreateSession"] = 0;
    EXPECT_EQ(library_->OpenSnmpSession(), kDeviceFailed);
    EXPECT_EQ(library_->Snmp(), nullptr);
    Script().answers.erase("KSnmpCreateSession");
    ASSERT_EQ(library_->OpenSnmpSession(), kDeviceDone);
    ASSERT_NE(library_->Snmp(), nullptr);
    EXPECT_EQ(Ledger().Last("KSnmpCreateSession")->texts,
              (std::vector<std::string>{"192.0.2.7", "gravel"}));
    EXPECT_EQ(Ledger().Last("KSnmpCreateSession")->numbers, (std::vector<std::uint64_t>{3, 0}));
    // Unlike the other channels a second open fails instead of reusing. Creation was called twice
    // in all: the refused attempt and the successful one; the address failure and this last call
    // never reached it.
    EXPECT_EQ(library_->OpenSnmpSession(), kDeviceFailed);  // one session only
    EXPECT_EQ(Ledger().Count("KSnmpCreateSession"), 2u);
}

// With all four channels open, destruction closes port, device, MIB and session in that order,
// then runs clean-up and frees the library once.
TEST(CommLibraryLifetime, DestructionClosesEveryChannelThenEndsSnmpAndFreesTheLibrary) {
    test::CommLibraryFolder folder;
    Script().mibTexts[kSysName] = {"office-printer"};
    auto library = test::MakeCommLibrary();
    ASSERT_TRUE(library->Load(test::CommLibraryFolder::Handle()));
    ASSERT_EQ(library->OpenBidiPort(nullptr), kDeviceDone);
    ASSERT_EQ(library->OpenDevice(), kDeviceDone);
    ASSERT_EQ(library->OpenMib(), kDeviceDone);
    ASSERT_EQ(library->OpenSnmpSession(), kDeviceDone);
    // Call count and free count are taken after the channels open so only the destruction's calls
    // are compared.
    const std::size_t before = Ledger().calls.size();
    const int frees = Ledger().frees;
    library.reset();
    std::vector<std::string> closing;
    for (std::size_t i = before; i < Ledger().calls.size(); ++i) {
        closing.push_back(Ledger().calls[i].entry);
    }
    EXPECT_EQ(closing, (std::vector<std::string>{"bidi.closePort", "QDDevClose", "MIBUnloadModule",
                                                 "KSnmpCloseSession", "KSnmpCleanup"}));
    EXPECT_EQ(Ledger().frees, frees + 1);
    ExpectLedgerSettled();
}

// The entry points the library saw since call number `from`, in order.
std::vector<std::string> CallsSince(std::size_t from) {
    std::vector<std::string> entries;
    for (std::size_t i = from; i < Ledger().calls.size(); ++i) {
        entries.push_back(Ledger().calls[i].entry);
    }
    return entries;
}

// Every channel operation of an object whose library is gone answers as for a
// closed channel, and none of them reaches the library.
void ExpectChannelsClosedWithoutCalls(CommLibrary& library) {
    const std::size_t calls = Ledger().calls.size();
    EXPECT_EQ(library.Snmp(), nullptr);
    std::uint32_t word = 0;
    void* handle = nullptr;
    ByteStream bytes;
    WordStream words;
    StringList texts;
    StreamString text;
    EXPECT_EQ(library.OpenBidiRequest(&handle, kBidiRequestKey), kDeviceBidiNotOpen);
    EXPECT_EQ(library.GetBidiData(nullptr, 1, &bytes), kDeviceBidiNotOpen);
    EXPECT_EQ(library.GetBidiIntegers(nullptr, 1, &words), kDeviceBidiNotOpen);
    EXPECT_EQ(library.GetBidiStrings(nullptr, 1, &texts), kDeviceBidiNotOpen);
    EXPECT_EQ(library.GetBidiString(nullptr, 1, &text), kDeviceBidiNotOpen);
    EXPECT_EQ(library.GetModelText(&text), kDeviceBidiNotOpen);
    EXPECT_FALSE(library.RefreshModelText());
    EXPECT_EQ(library.GetCategory(0, &word), kDeviceNotOpen);
    EXPECT_EQ(library.GetInfo(2, 0, 4, 0, &handle), kDeviceNotOpen);
    EXPECT_EQ(library.GetFunctionCategory(0, &word), kDeviceNotOpen);
    EXPECT_EQ(library.GetFunctionInfo(2, 0, 4, 0, &handle), kDeviceNotOpen);
    EXPECT_EQ(library.GetMediaTypeList(0, 0, &handle), kDeviceNotOpen);
    library.FreeInfo(&word, 4);
    library.FreeFunctionInfo(&word, 4);
    library.FreeMediaTypeList(&word);
    char buffer[16] = {};
    char* column[1] = {buffer};
    char** first = column;
    EXPECT_FALSE(library.StartMibCommunication(kSysName));
    EXPECT_FALSE(library.RequestMibValue(buffer, sizeof buffer));
    EXPECT_FALSE(library.RequestMibInteger(&word));
    EXPECT_FALSE(library.RequestMibValues(&first, sizeof buffer, 1));
    EXPECT_FALSE(library.RequestMibIntegers(&word, 1, 0));
    EXPECT_FALSE(library.EndMibCommunication());
    EXPECT_FALSE(library.CheckMibAccess());
    EXPECT_EQ(library.GetMibValueCount(10, 5), std::uint32_t{kDeviceMibNotOpen});
    // With the library gone even the address query and every channel open fail, and the close
    // calls below do nothing.
    EXPECT_EQ(library.GetDeviceAddress(&bytes), kDeviceFailed);
    EXPECT_EQ(library.OpenBidiPort(&word), kDeviceFailed);
    EXPECT_EQ(library.OpenDevice(), kDeviceFailed);
    EXPECT_EQ(library.OpenMib(), kDeviceFailed);
    EXPECT_EQ(library.OpenSnmpSession(), kDeviceFailed);
    library.CloseBidiPort();
    library.CloseDevice();
    library.CloseMib();
    EXPECT_EQ(CallsSince(calls), std::vector<std::string>{});
}

// Unloading with channels open closes them first (while the library's code is
// still there), and the object stays safe to use and to destroy.
TEST(CommLibraryLifetime, UnloadClosesTheOpenChannelsBeforeFreeingTheLibrary) {
    // Each case opens a subset of channels; closing lists the calls Unload should make. Clean-up
    // appears in every case because start-up was accepted on each load.
    struct Case {
        const char* name;
        bool port, device, mib, snmp;
        std::vector<std::string> closing;
    };
    const Case cases[] = {
        {"port and session", true, false, false, true,
         {"bidi.closePort", "KSnmpCloseSession", "KSnmpCleanup"}},
        {"session only", false, false, false, true, {"KSnmpCloseSession", "KSnmpCleanup"}},
        {"port only", true, false, false, false, {"bidi.closePort", "KSnmpCleanup"}},
        {"every channel", true, true, true, true,
         {"bidi.closePort", "QDDevClose", "MIBUnloadModule", "KSnmpCloseSession",
          "KSnmpCleanup"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::CommLibraryFolder folder;
        Script().mibTexts[kSysName] = {"office-printer"};
        auto library = test::MakeCommLibrary();
        ASSERT_TRUE(library->Load(test::CommLibraryFolder::Handle()));
        // The conditional opens only the channels the case asks for and otherwise passes
        // trivially.
        ASSERT_EQ(c.port ? library->OpenBidiPort(nullptr) : kDeviceDone, kDeviceDone);
        ASSERT_EQ(c.device ? library->OpenDevice() : kDeviceDone, kDeviceDone);
        ASSERT_EQ(c.mib ? library->OpenMib() : kDeviceDone, kDeviceDone);
        ASSERT_EQ(c.snmp ? library->OpenSnmpSession() : kDeviceDone, kDeviceDone);
        const std::size_t before = Ledger().calls.size();
        library->Unload();
        EXPECT_EQ(CallsSince(before), c.closing);
        // After Unload every load has been matched by a free.
        EXPECT_EQ(Ledger().loads, Ledger().frees);
        ExpectChannelsClosedWithoutCalls(*library);
        library->Unload();  // a second unload has nothing left to do
        const std::size_t unloaded = Ledger().calls.size();
        library.reset();
        // Destroying an object already unloaded makes no further calls.
        EXPECT_EQ(CallsSince(unloaded), std::vector<std::string>{});
        ExpectLedgerSettled();
    }
}

// A second Load on an object with open channels closes them against the
// library that opened them, then opens each again on the new load.
TEST(CommLibraryLifetime, LoadingAgainClosesTheChannelsOfTheFirstLoad) {
    test::CommLibraryFolder folder;
    Script().mibTexts[kSysName] = {"office-printer"};
    auto library = test::MakeCommLibrary();
    // The first pass loads a fresh object; the second loads again with all four channels still
    // open from the first pass.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        const std::size_t before = Ledger().calls.size();
        ASSERT_TRUE(library->Load(test::CommLibraryFolder::Handle()));
        const std::vector<std::string> closing =
            load == 0 ? std::vector<std::string>{}
                      : std::vector<std::string>{"bidi.closePort", "QDDevClose",
                                                 "MIBUnloadModule", "KSnmpCloseSession",
                                                 "KSnmpCleanup"};
        std::vector<std::string> seen = CallsSince(before);
        // Only the leading calls are compared, because the new load's own calls follow the closing
        // ones.
        seen.resize(std::min(seen.size(), closing.size()));
        EXPECT_EQ(seen, closing);
        // One library is held after each load, and nothing from the first load is left
        // outstanding.
        EXPECT_EQ(Ledger().loads, Ledger().frees + 1);
        EXPECT_EQ(Ledger().outstanding.size(), 0u);
        ASSERT_EQ(library->OpenBidiPort(nullptr), kDeviceDone);
        ASSERT_EQ(library->OpenDevice(), kDeviceDone);
        ASSERT_EQ(library->OpenMib(), kDeviceDone);
        ASSERT_EQ(library->OpenSnmpSession(), kDeviceDone);
    }
    // Each channel was opened once per load.
    EXPECT_EQ(Ledger().Count("KelvoOpenPort2ExW"), 2u);
    EXPECT_EQ(Ledger().Count("KSnmpCreateSession"), 2u);
    library.reset();
    // Destruction closes the second set, so each close has now run twice.
    EXPECT_EQ(Ledger().Count("bidi.closePort"), 2u);
    EXPECT_EQ(Ledger().Count("KSnmpCloseSession"), 2u);
    ExpectLedgerSettled();
}

}  // namespace
}  // namespace capsdb
