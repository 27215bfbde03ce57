/*
 * Tests BidiInfoProvider over a scripted communication library. Each test sets the answers the
 * library gives for bidi items and port calls, then checks what the provider's queries return and,
 * from the calls recorded in the ledger, which item numbers were read. The fixture creates the
 * provider lazily on the open port and clears the ledger afterwards, so each test sees only its
 * own queries. Covered are creation and its status and kind outputs, and the single request
 * context shared by every item query. Also covered are how each query maps item values to names,
 * what it leaves untouched when an item is refused, and how it treats null outputs and answers
 * that claim more than they hold.
 */
#include "capsdb/device/bidi_info_provider.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/platform/code_page.h"
#include "tests/support/ansi_code_page_test.h"
#include "tests/support/test_comm_library/comm_ledger_checks.h"
#include "tests/support/test_comm_library/comm_library_folder.h"
#include "tests/support/test_comm_library/loaded_comm_library_test.h"

namespace capsdb::device {
namespace {

using test::BidiBytes;
using test::BidiIntegers;
using test::BidiRefusal;
using test::BidiTexts;
using test::Ledger;
using test::Script;

// The item numbers the library was asked for, in order (the size query and
// the filling call of one item count once).
std::vector<std::uint32_t> ItemsRead() {
    // Each item is counted once by keeping only the calls whose third recorded number is zero; the
    // first number is the item.
    std::vector<std::uint32_t> items;
    for (const auto& call : Ledger().calls) {
        if (call.entry == "bidi.getItem" && call.numbers.at(2) == 0) {
            items.push_back(static_cast<std::uint32_t>(call.numbers.at(0)));
        }
    }
    return items;
}

class BidiInfoProviderTest : public test::LoadedCommLibraryTest {
protected:
    // Dropping the provider here makes the next Provider() call create a new one.
    void ReleaseUsers() override { provider_.reset(); }
    // The provider over the open port; the calls made so far are forgotten.
    BidiInfoProvider& Provider() {
        if (provider_ == nullptr) {
            // The status starts at 9 so the check below can see that it was written.
            std::uint32_t status = 9;
            provider_ = BidiInfoProvider::Create(library_.get(), nullptr, &status);
            EXPECT_EQ(status, kDeviceDone);
            // The creation calls are forgotten, so counts and ItemsRead start from the test's
            // first query.
            Ledger().calls.clear();
        }
        return *provider_;
    }

    std::unique_ptr<BidiInfoProvider> provider_;
};

// ---- Creation and the request context ---------------------------------------------

TEST(BidiInfoProviderCreate, NullLibraryGivesStatusTwoAndNoProvider) {
    // kind starts at 7 to show it is left alone when no library is given.
    std::uint32_t status = 0, kind = 7;
    EXPECT_EQ(BidiInfoProvider::Create(nullptr, &kind, &status), nullptr);
    EXPECT_EQ(status, kDeviceFailed);
    EXPECT_EQ(kind, 7u);
}

TEST(BidiInfoProviderCreate, CreationAnswersThePortsStatusAndKind) {
    struct Case {
        std::int64_t openAnswer;
        std::uint32_t state;
        std::int64_t modelNameAnswer;
        std::uint32_t status;
        bool made;
        std::uint32_t kind;
    };
    // Port states 3 and 6 both create the provider, with kinds 0 and 1. State 7 gives retry-later
    // and no provider, and a refused open or an unreadable model name fails.
    const Case cases[] = {
        {1, 3, 1, kDeviceDone, true, 0},        {1, 6, 1, kDeviceDone, true, 1},
        {1, 7, 1, kDeviceRetryLater, false, 0}, {0, 0, 1, kDeviceFailed, false, 0},
        {1, 0, 0, kDeviceFailed, false, 0},  // the model name cannot be read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " answer " << c.openAnswer);
        test::CommLibraryFolder folder;
        auto library = test::MakeCommLibrary();
        ASSERT_TRUE(library->Load(test::CommLibraryFolder::Handle()));
        Script().answers["KelvoOpenPort2ExW"] = c.openAnswer;
        Script().answers["bidi.getModelName"] = c.modelNameAnswer;
        Script().portState = c.state;
        // Both outputs start at 9, so an output that was not written stays visible.
        std::uint32_t status = 9, kind = 9;
        auto provider = BidiInfoProvider::Create(library.get(), &kind, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(provider != nullptr, c.made);
        if (c.made) {
            EXPECT_EQ(kind, c.kind);
        }
        // Making the provider opens no request context.
        EXPECT_EQ(Ledger().Count("bidi.openRequest"), 0u);
        // The provider is released before the library, and the ledger is then checked for this
        // case.
        provider.reset();
        library.reset();
        test::ExpectLedgerSettled();
    }
}

TEST_F(BidiInfoProviderTest, RequestContextOpensOnceWithTheKeyForEveryQuery) {
    Script().bidiItems[kBidiInstalledOptions] = BidiIntegers({5});
    std::vector<std::uint32_t> codes;
    // Each of the two queries appends the device's one code, giving {5, 5}.
    EXPECT_TRUE(Provider().GetInstalledOptions(&codes));
    EXPECT_TRUE(Provider().GetInstalledOptions(&codes));
    Script().bidiItems[kBidiFunctionFlag] = BidiBytes({1});
    EXPECT_TRUE(Provider().QueryFunctionFlag());
    // Three queries opened a single context, with kBidiRequestKey as its first number.
    ASSERT_EQ(Ledger().Count("bidi.openRequest"), 1u);
    EXPECT_EQ(Ledger().Last("bidi.openRequest")->numbers.at(0), kBidiRequestKey);
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{5, 5}));
}

// A context the device refuses, whether worth retrying later (last error 14)
// or not (5), is never asked for again: every query gives its failure value
// without reading an item.
class RefusedContextTest : public BidiInfoProviderTest,
                           public testing::WithParamInterface<std::uint32_t> {};

TEST_P(RefusedContextTest, EveryLaterQueryFailsWithoutAskingAgain) {
    // Opening the request context is refused, with the last error taken from the parameter.
    Script().answers["bidi.openRequest"] = 0;
    Script().lastError = GetParam();
    Script().bidiItems[kBidiInstalledOptions] = BidiIntegers({5});
    Script().bidiItems[kBidiFunctionFlag] = BidiBytes({1});

    // The outputs hold values in advance so the test can see that they are not changed.
    std::vector<std::uint32_t> codes = {1};
    EXPECT_FALSE(Provider().GetInstalledOptions(&codes));
    EXPECT_EQ(codes, std::vector<std::uint32_t>{1});
    std::vector<CustomMediaRecord> records;
    EXPECT_EQ(Provider().GetCustomMediaTypes(&records), 0u);
    std::uint32_t status = 0;
    EXPECT_FALSE(Provider().HasLanguageCode17(&status));
    EXPECT_EQ(status, kDeviceFailed);
    std::u16string name = u"kept";
    EXPECT_EQ(Provider().GetMemorySize(&name), kDeviceFailed);
    EXPECT_EQ(Provider().GetPostScriptType(&name), kDeviceFailed);
    EXPECT_EQ(name, u"kept");
    std::vector<DeviceTrayEntry> trays;
    EXPECT_FALSE(Provider().GetTrays(&trays));
    std::array<std::u16string, 4> four;
    EXPECT_FALSE(Provider().GetFourValues(&four));
    CopyControlInfo copy;
    EXPECT_FALSE(Provider().GetCopyControl(&copy));
    EXPECT_TRUE(Provider().GetGenericFunctionTypes().empty());
    EXPECT_TRUE(Provider().GetEnabledNames().empty());
    EXPECT_FALSE(Provider().QueryFunctionFlag());
    // Even an explicit open is refused without a second request to the library.
    EXPECT_FALSE(Provider().OpenRequestContext());

    // Only the first refused open reached the library, and no item was read.
    EXPECT_EQ(Ledger().Count("bidi.openRequest"), 1u);
    EXPECT_TRUE(ItemsRead().empty());
    // The model name and the address need no request context.
    EXPECT_EQ(Provider().GetModelName(&status), u"Scripted Model");
    std::u16string address;
    EXPECT_TRUE(Provider().GetDeviceAddress(&address));
}

INSTANTIATE_TEST_SUITE_P(LastErrors, RefusedContextTest, testing::Values(14u, 5u));

TEST_F(BidiInfoProviderTest, NullOutputsGiveTheFailureValueWithoutReading) {
    // The provider is made first, so its creation calls are cleared before the null-output
    // queries.
    Provider();
    EXPECT_FALSE(Provider().GetDeviceAddress(nullptr));
    EXPECT_FALSE(Provider().GetInstalledOptions(nullptr));
    EXPECT_EQ(Provider().GetCustomMediaTypes(nullptr), 0u);
    EXPECT_EQ(Provider().GetMemorySize(nullptr), kDeviceFailed);
    EXPECT_EQ(Provider().GetPostScriptType(nullptr), kDeviceFailed);
    EXPECT_FALSE(Provider().GetTrays(nullptr));
    EXPECT_FALSE(Provider().GetFourValues(nullptr));
    EXPECT_FALSE(Provider().GetCopyControl(nullptr));
    // No item was read for a null output.
    EXPECT_TRUE(ItemsRead().empty());
}

// ---- Address and model name -----------------------------------------------------------

TEST_F(BidiInfoProviderTest, DeviceAddressIsTheTextWithoutTheRequestContext) {
    std::u16string address = u"kept";
    EXPECT_TRUE(Provider().GetDeviceAddress(&address));
    EXPECT_EQ(address, u"192.0.2.7");
    // A different answer from the address call makes the query fail and leave the text as the
    // caller gave it.
    Script().answers["QDGetWinPrnAddr"] = 2;
    address = u"kept";
    EXPECT_FALSE(Provider().GetDeviceAddress(&address));
    EXPECT_EQ(address, u"kept");
    EXPECT_EQ(Ledger().Count("bidi.openRequest"), 0u);
}

// The port reports the model name in UTF-8: it is widened from UTF-8 whatever
// the thread's code page, so a name outside ASCII is not garbled.
TEST_F(BidiInfoProviderTest, ModelNameIsWidenedFromUtf8) {
    // A single-byte ANSI code page is set for the thread, so a name widened through it would not
    // match.
    platform::SetThreadAnsiCodePage(1252);
    // The name holds non-ASCII characters, one of them outside the basic multilingual plane, so
    // any mis-widening shows.
    Script().modelName = u"Imprimante \u00c9t\u00e9 \u6771\u4eac \U0001F5A8";
    std::uint32_t status = 9;
    EXPECT_EQ(Provider().GetModelName(&status), Script().modelName);
    EXPECT_EQ(status, kDeviceDone);
    EXPECT_EQ(Ledger().Count("bidi.openRequest"), 0u);
}

// ---- Installed options, languages, memory ------------------------------------------------

TEST_F(BidiInfoProviderTest, InstalledOptionsAreAppendedInTheDevicesOrder) {
    Script().bidiItems[kBidiInstalledOptions] = BidiIntegers({9, 3, 0xFFFFFFFF});
    std::vector<std::uint32_t> codes = {1};
    ASSERT_TRUE(Provider().GetInstalledOptions(&codes));
    // The device's codes are appended after the existing 1 in the device's order, with 0xFFFFFFFF
    // kept as is.
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{1, 9, 3, 0xFFFFFFFF}));

    Script().bidiItems[kBidiInstalledOptions] = BidiRefusal();
    // A refused item leaves the list as it was, four entries long.
    EXPECT_FALSE(Provider().GetInstalledOptions(&codes));
    EXPECT_EQ(codes.size(), 4u);
}

TEST_F(BidiInfoProviderTest, LanguageCode17AndItsStatus) {
    std::uint32_t status = 9;
    // Code 17 in the list gives true and its absence gives false, both with a done status; a
    // refused item gives false with a failed status.
    Script().bidiItems[kBidiLanguageCodes] = BidiIntegers({2, 17});
    EXPECT_TRUE(Provider().HasLanguageCode17(&status));
    EXPECT_EQ(status, kDeviceDone);
    Script().bidiItems[kBidiLanguageCodes] = BidiIntegers({2, 20});
    EXPECT_FALSE(Provider().HasLanguageCode17(&status));
    EXPECT_EQ(status, kDeviceDone);
    Script().bidiItems[kBidiLanguageCodes] = BidiRefusal();
    EXPECT_FALSE(Provider().HasLanguageCode17(&status));
    EXPECT_EQ(status, kDeviceFailed);
}

// Memory size (item 11, in kilobytes) names the largest listed size; the
// PostScript type is the first PostScript language of item 3. A refused item
// gives its status and leaves the name as the caller gave it.
TEST_F(BidiInfoProviderTest, MemorySizeAndPostScriptTypeName) {
    using Query = std::uint32_t (BidiInfoProvider::*)(std::u16string*);
    const Query memory = &BidiInfoProvider::GetMemorySize;
    const Query postScript = &BidiInfoProvider::GetPostScriptType;
    struct Case {
        Query query;
        std::uint32_t item;
        std::vector<std::uint32_t> values;
        std::u16string name;
    };
    // Values are in kilobytes: 196 * 1024 - 1 names 192mb while 196 * 1024 names 196mb, so a size
    // between listed sizes names the lower one, and 127 * 1024 names none. For PostScript, {20, 2}
    // and {5, 2, 20} name different types, and a list with no recognised code leaves the name as
    // given while still reporting done.
    const Case cases[] = {
        {memory, kBidiMemory, {256 * 1024}, u"256mb"},
        {memory, kBidiMemory, {195 * 1024, 1}, u"192mb"},
        {memory, kBidiMemory, {196 * 1024}, u"196mb"},
        {memory, kBidiMemory, {196 * 1024 - 1}, u"192mb"},
        {memory, kBidiMemory, {0xFFFFFFFF}, u"4096mb"},
        {memory, kBidiMemory, {127 * 1024}, u""},
        // No value reads as no memory.
        {memory, kBidiMemory, {}, u""},
        {postScript, kBidiLanguageCodes, {20, 2}, u"emulationpostscript"},
        {postScript, kBidiLanguageCodes, {5, 2, 20}, u"adobepostscript"},
        {postScript, kBidiLanguageCodes, {5}, u"kept"},
        {postScript, kBidiLanguageCodes, {}, u"kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.item << ": " << testing::PrintToString(c.values));
        Script().bidiItems[c.item] = BidiIntegers(c.values);
        std::u16string name = u"kept";
        // Each query is called through its member pointer on the same provider.
        EXPECT_EQ((Provider().*c.query)(&name), kDeviceDone);
        EXPECT_EQ(name, c.name);

        // Each value case is followed by a refusal of the same item.
        Script().bidiItems[c.item] = BidiRefusal();
        name = u"kept";
        EXPECT_EQ((Provider().*c.query)(&name), kDeviceFailed);
        EXPECT_EQ(name, u"kept");
    }
}

// ---- Custom media types -------------------------------------------------------------------

TEST_F(BidiInfoProviderTest, CustomMediaTypesPairTheFourItemsUpToTheShortest) {
    Script().bidiItems[kBidiCustomMediaTexts] = BidiTexts({"Letterhead", "Recycled \xE9", "third"});
    Script().bidiItems[kBidiCustomMediaCodes] = BidiIntegers({100, 47});
    Script().bidiItems[kBidiCustomMediaBaseCodes] = BidiIntegers({1, 0xFFFF, 1});
    Script().bidiItems[kBidiCustomMediaCharsets] = BidiIntegers({106, 99999, 106});
    // The one record already in the list stays first, and the new records are appended after it.
    std::vector<CustomMediaRecord> records(1);
    // The result is 1 on success, not the number of records added.
    ASSERT_EQ(Provider().GetCustomMediaTypes(&records), 1u);
    EXPECT_EQ(ItemsRead(), (std::vector<std::uint32_t>{82, 80, 81, 83}));
    ASSERT_EQ(records.size(), 3u);
    // The record given beforehand is left as it was.
    EXPECT_EQ(records[0], CustomMediaRecord{});
    // Only two records are made, since the codes item holds two values, the fewest of the four;
    // the third text is unused.
    EXPECT_EQ(records[1], (CustomMediaRecord{"+custom1", "Letterhead", "plain", 33}));
    // The second record's codes are not known, so its code fields are empty or zero, while its
    // text keeps the bytes as sent, unwidened.
    EXPECT_EQ(records[2], (CustomMediaRecord{"", "Recycled \xE9", "", 0}));
}

TEST_F(BidiInfoProviderTest, CustomMediaTypesFailWithTheListUntouchedWhenAnItemFails) {
    Script().bidiItems[kBidiCustomMediaTexts] = BidiTexts({"Letterhead"});
    Script().bidiItems[kBidiCustomMediaCodes] = BidiIntegers({100});
    Script().bidiItems[kBidiCustomMediaBaseCodes] = BidiRefusal();
    Script().bidiItems[kBidiCustomMediaCharsets] = BidiIntegers({106});
    std::vector<CustomMediaRecord> records;
    EXPECT_EQ(Provider().GetCustomMediaTypes(&records), 0u);
    EXPECT_TRUE(records.empty());
    // The refused base-code item ends the query before the charset item is read, and the list
    // stays empty.
    EXPECT_EQ(ItemsRead(), (std::vector<std::uint32_t>{82, 80, 81}));
}

// ---- Trays ----------------------------------------------------------------------------------

TEST_F(BidiInfoProviderTest, TrayCodeWithTwoKeysGivesTwoEntries) {
    Script().bidiItems[kBidiTrayCodes] = BidiIntegers({13});
    Script().bidiItems[kBidiTrayPaperCodes] = BidiIntegers({9});
    Script().bidiItems[kBidiTrayMediaCodes] = BidiIntegers({1});
    Script().bidiItems[kBidiTrayFlags] = BidiIntegers({1});
    std::vector<DeviceTrayEntry> entries;
    ASSERT_TRUE(Provider().GetTrays(&entries));
    EXPECT_EQ(ItemsRead(), (std::vector<std::uint32_t>{1, 20, 21, 23}));
    // Tray code 13 names two trays, each given the same loaded values and the flag from bit 0.
    EXPECT_EQ(entries,
              (std::vector<DeviceTrayEntry>{{u"tray3", u"a4", u"sef", u"plain", true},
                                            {u"tray3lct", u"a4", u"sef", u"plain", true}}));
}

// Items 20, 21 and 23 shorter than item 1: the trays they leave out have
// nothing loaded and a clear flag; a tray code the tables do not know gives no
// entry; only bit 0 of a flag word counts.
TEST_F(BidiInfoProviderTest, ShortTrayAnswersReadAsEmptyAndUnknownTraysAreSkipped) {
    // Code 9999 is unknown and gives no entry. The third code, 13, lies past the paper, media and
    // flag lists, so its two entries carry nothing, and the first flag, 2, has bit 0 clear.
    Script().bidiItems[kBidiTrayCodes] = BidiIntegers({13, 9999, 13});
    Script().bidiItems[kBidiTrayPaperCodes] = BidiIntegers({9, 9});
    Script().bidiItems[kBidiTrayMediaCodes] = BidiIntegers({1});
    Script().bidiItems[kBidiTrayFlags] = BidiIntegers({2});
    // The entry already present stays first, and new entries are appended after it.
    std::vector<DeviceTrayEntry> entries = {{u"earlier", u"", u"", u"", false}};
    ASSERT_TRUE(Provider().GetTrays(&entries));
    EXPECT_EQ(entries, (std::vector<DeviceTrayEntry>{{u"earlier", u"", u"", u"", false},
                                                     {u"tray3", u"a4", u"sef", u"plain", false},
                                                     {u"tray3lct", u"a4", u"sef", u"plain", false},
                                                     {u"tray3", u"", u"", u"", false},
                                                     {u"tray3lct", u"", u"", u"", false}}));
}

TEST_F(BidiInfoProviderTest, TraysFailWithTheListUntouchedWhenTheLastItemFails) {
    Script().bidiItems[kBidiTrayCodes] = BidiIntegers({13});
    Script().bidiItems[kBidiTrayPaperCodes] = BidiIntegers({9});
    Script().bidiItems[kBidiTrayMediaCodes] = BidiIntegers({1});
    Script().bidiItems[kBidiTrayFlags] = BidiRefusal();
    std::vector<DeviceTrayEntry> entries;
    // Even when only the last item fails, no entries from the earlier items are added.
    EXPECT_FALSE(Provider().GetTrays(&entries));
    EXPECT_TRUE(entries.empty());
}

// ---- Four values, copy control, function lists --------------------------------------------

TEST_F(BidiInfoProviderTest, FourValuesNeedFourIntegers) {
    std::array<std::u16string, 4> values = {u"a", u"b", u"c", u"d"};
    Script().bidiItems[kBidiFourValues] = BidiIntegers({1, 2, 3});
    // Fewer than four integers fail and leave every string as it was.
    EXPECT_FALSE(Provider().GetFourValues(&values));
    EXPECT_EQ(values, (std::array<std::u16string, 4>{u"a", u"b", u"c", u"d"}));

    Script().bidiItems[kBidiFourValues] = BidiIntegers({0, 42, 0xFFFFFFFF, 2147483647, 8});
    // Only the first four of the five integers are used. Each is formatted as a signed 32-bit
    // number, so 0xFFFFFFFF gives "-1".
    ASSERT_TRUE(Provider().GetFourValues(&values));
    EXPECT_EQ(values, (std::array<std::u16string, 4>{u"0", u"42", u"-1", u"2147483647"}));
}

TEST_F(BidiInfoProviderTest, CopyControlSetsOnlyTheFieldsAnswered) {
    Script().bidiItems[kBidiCopyControlEnabled] = BidiIntegers({1});
    Script().bidiItems[kBidiCopyControlMode] = BidiIntegers({2});
    Script().bidiItems[kBidiCopyControlType] = BidiIntegers({1});
    CopyControlInfo info;
    ASSERT_TRUE(Provider().GetCopyControl(&info));
    EXPECT_EQ(info, (CopyControlInfo{true, u"partialoverride", u"copyguard"}));

    Script().bidiItems[kBidiCopyControlEnabled] = BidiIntegers({0});
    Script().bidiItems[kBidiCopyControlMode] = BidiIntegers({});
    Script().bidiItems[kBidiCopyControlType] = BidiIntegers({});
    // Empty mode and type answers still succeed and leave those fields as the first call set them;
    // only the enabled flag changes.
    ASSERT_TRUE(Provider().GetCopyControl(&info));
    EXPECT_EQ(info, (CopyControlInfo{false, u"partialoverride", u"copyguard"}));
}

TEST_F(BidiInfoProviderTest, CopyControlKeepsWhatEarlierItemsWroteWhenALaterOneFails) {
    Script().bidiItems[kBidiCopyControlEnabled] = BidiIntegers({1});
    Script().bidiItems[kBidiCopyControlMode] = BidiRefusal();
    Script().bidiItems[kBidiCopyControlType] = BidiIntegers({1});
    CopyControlInfo info;
    // Enabled is written from item 310; the refused item 311 ends the query, so the type item is
    // never read.
    EXPECT_FALSE(Provider().GetCopyControl(&info));
    EXPECT_EQ(info, (CopyControlInfo{true, u"", u""}));
    EXPECT_EQ(ItemsRead(), (std::vector<std::uint32_t>{310, 311}));
}

TEST_F(BidiInfoProviderTest, GenericFunctionTypesKeepEmptyNames) {
    Script().bidiItems[kBidiGenericFunctionTypes] = BidiIntegers({0, 2, 9, 1});
    // The unknown code 9 gives an empty name in its place, so the list stays aligned with the
    // device's codes.
    EXPECT_EQ(Provider().GetGenericFunctionTypes(),
              (TextList{u"disable", u"outbundle", u"", u"outsingle"}));
    Script().bidiItems[kBidiGenericFunctionTypes] = BidiRefusal();
    EXPECT_TRUE(Provider().GetGenericFunctionTypes().empty());
}

TEST_F(BidiInfoProviderTest, EnabledNamesAreTheNamesWhoseByteIsOne) {
    Script().bidiItems[kBidiFunctionNames] = BidiTexts({"staple", "punch", "fold", "bind"});
    Script().bidiItems[kBidiFunctionNameEnables] = BidiBytes({1, 2, 1});
    // Only a byte of exactly 1 enables its name; the fourth name has no byte and is left out.
    EXPECT_EQ(Provider().GetEnabledNames(), (TextList{u"staple", u"fold"}));
    EXPECT_EQ(ItemsRead(), (std::vector<std::uint32_t>{304, 306}));

    Script().bidiItems[kBidiFunctionNameEnables] = BidiRefusal();
    EXPECT_TRUE(Provider().GetEnabledNames().empty());
}

TEST_F(BidiInfoProviderTest, FunctionFlagIsTheFirstByte) {
    // Only the first byte counts, and any nonzero value reads as true; no bytes read as false.
    const std::pair<std::vector<std::uint8_t>, bool> cases[] = {
        {{0, 1}, false}, {{3}, true}, {{}, false}};
    for (const auto& [bytes, flag] : cases) {
        Script().bidiItems[kBidiFunctionFlag] = BidiBytes(bytes);
        EXPECT_EQ(Provider().QueryFunctionFlag(), flag);
    }
    Script().bidiItems[kBidiFunctionFlag] = BidiRefusal();
    EXPECT_FALSE(Provider().QueryFunctionFlag());
}

// Item answers whose count claims more values than the item's size hold, and
// texts without their last terminator, are read only within what was sent.
TEST_F(BidiInfoProviderTest, DamagedAnswersAreReadWithinWhatWasSent) {
    test::BidiItem codes = BidiIntegers({13, 1});
    // The count claims 1000 values, while only two were sent.
    codes.count = 1000;
    Script().bidiItems[kBidiInstalledOptions] = codes;
    test::BidiItem names = BidiBytes({'a', 0, 'b', 'c'});
    // The count claims 50 values, and the last text has no terminator.
    names.count = 50;
    Script().bidiItems[kBidiFunctionNames] = names;
    Script().bidiItems[kBidiFunctionNameEnables] = BidiBytes({1, 1, 1, 1});

    std::vector<std::uint32_t> options;
    ASSERT_TRUE(Provider().GetInstalledOptions(&options));
    EXPECT_EQ(options, (std::vector<std::uint32_t>{13, 1}));
    // The unterminated last text still reads as "bc", within the bytes sent.
    EXPECT_EQ(Provider().GetEnabledNames(), (TextList{u"a", u"bc"}));
}

}  // namespace
}  // namespace capsdb::device
