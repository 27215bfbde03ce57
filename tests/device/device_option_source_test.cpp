/*
 * Tests DeviceOptionSource, which on Open tries the bidi port first and otherwise the device
 * connection together with a MIB session. It then answers the option, tray, memory, PostScript,
 * colour, paper, copy-control, model-name and custom-media questions through whichever path
 * opened. PathScript and Apply script how each path answers; the fixture's Open requires
 * kSourceDone and clears the ledger, so later counts cover only the getters. The opening cases
 * also check which status wins when no path opens, and that a failed path leaves nothing
 * outstanding. The free functions that turn custom media records into the host's text and bytes
 * values are tested directly.
 */
#include "capsdb/device/device_option_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capsdb/device/comm_library.h"
#include "capsdb/device/device_info_records.h"
#include "capsdb/host/host_storage.h"
#include "tests/support/ansi_code_page_test.h"
#include "tests/support/device_record_builder.h"
#include "tests/support/fake_host.h"
#include "tests/support/test_comm_library/comm_ledger_checks.h"
#include "tests/support/test_comm_library/comm_library_folder.h"
#include "tests/support/test_comm_library/loaded_comm_library_test.h"

namespace capsdb::device {
namespace {

using test::BidiIntegers;
using test::BidiRefusal;
using test::BidiTexts;
using test::DeviceRecordBuilder;
using test::Ledger;
using test::Script;

// The bytes of a literal with embedded zeros, without its terminator.
template <std::size_t N>
std::string Literal(const char (&text)[N]) {
    // N - 1 drops only the final terminator; building the string from a pointer would instead stop
    // at the first embedded zero.
    return std::string(text, N - 1);
}

// How each way into the printer answers when the source opens.
struct PathScript {
    bool bidiRefused = false;                // the port does not open (status 2)
    std::optional<std::uint32_t> portState;  // 7: the port asks to retry later
    std::int64_t connectAnswer = 0;          // 0 opens, 1053 retry later, 5 fails
    bool noAddress = false;                  // no MIB session (status 3)
};

// Only the answers that differ from the library's defaults are set, so an empty PathScript opens
// the bidi port.
void Apply(const PathScript& path) {
    if (path.bidiRefused) Script().answers["KelvoOpenPort2ExW"] = 0;
    if (path.portState) Script().portState = *path.portState;
    Script().answers["QDDevConnectInfo"] = path.connectAnswer;
    if (path.noAddress) Script().answers["QDGetWinPrnAddr"] = 1;
    // A MIB session is made only for a printer that answers the MIB.
    Script().mibTexts[kMibSysName] = {"office-printer"};
}

class DeviceOptionSourceTest : public test::LoadedCommLibraryTest {
protected:
    void ReleaseUsers() override { source_.reset(); }
    // A source opened over the scripted paths.
    DeviceOptionSource& Open(const PathScript& path) {
        Apply(path);
        source_ = std::make_unique<DeviceOptionSource>();
        // Open must succeed here; tests of failing paths use Open on a DeviceOptionSource of their
        // own instead.
        EXPECT_EQ(source_->Open(library_.get(), u"Office Printer"), kSourceDone);
        Ledger().calls.clear();
        return *source_;
    }
    // An information record with one pointer field set.
    void* Record(std::size_t offset, const void* field) {
        // The offset plus an 8-byte pointer must stay within the 0x68-byte block.
        auto* record = records_.Block(0x68);
        DeviceRecordBuilder::Put<const void*>(record, offset, field);
        return record;
    }
    // Option codes {7, 9} and generic-model option codes {40} through the
    // device-management functions.
    void ScriptDeviceOptionCodes() {
        auto* record = records_.Block(0x68);
        DeviceRecordBuilder::Put<const void*>(
            record, 0x30, records_.List({records_.Value(7u), records_.Value(9u)}));
        DeviceRecordBuilder::Put<const void*>(record, 0x38, records_.List({records_.Value(40u)}));
        Script().infoRecords[kCategoryOptionCodes] = record;
        Script().infoRecords[kCategoryGenericModelOptionCodes] = record;
    }
    // Four colorants and a largest path of 420000 by 297000 in unit 4 read as color and a3 in the
    // tests below.
    void ScriptLargestPaperA3Color() {
        Script().mibTexts[kMibSysName] = {"office-printer"};
        Script().mibNumbers[kMibMarkerProcessColorants] = 4;
        Script().mibNumbers[kMibMediaPathSizeUnit] = 4;
        Script().mibNumbers[kMibMediaPathMaxFeed] = 420000;
        Script().mibNumbers[kMibMediaPathMaxCrossFeed] = 297000;
    }

    std::unique_ptr<DeviceOptionSource> source_;
    DeviceRecordBuilder records_;
};

// ---- Opening -------------------------------------------------------------------------

TEST(DeviceOptionSourceOpen, ChoosesTheFirstPathThatReachesThePrinter) {
    struct Case {
        const char* what;
        PathScript path;
        std::uint32_t status;
        // The bidi path reports the key localoption and the device path reports option.
        const char16_t* key;  // the installed-options key afterwards; null: no back end
    };
    // Path scripts: {bidi refused, port state, connection answer, no address}.
    const Case cases[] = {
        {"bidi port opens", {}, kSourceDone, u"localoption"},
        {"device connection and MIB session",
         {true, std::nullopt, 0, false},
         kSourceDone,
         u"option"},
        {"device connection without a MIB session",
         {true, std::nullopt, 0, true},
         kSourceFailed,
         nullptr},
        {"bidi retry, device failed", {false, 7, 5, false}, kSourceRetryLater, nullptr},
        {"bidi failed, device retry",
         {true, std::nullopt, 1053, false},
         kSourceRetryLater,
         nullptr},
        {"every path failed", {true, std::nullopt, 5, false}, kSourceFailed, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder and library, so no script answer carries over to the next
        // case.
        test::CommLibraryFolder folder;
        auto library = test::MakeCommLibrary();
        ASSERT_TRUE(library->Load(test::CommLibraryFolder::Handle()));
        Apply(c.path);
        // The bidi item is scripted so that the path that opens can answer the installed-options
        // query.
        Script().bidiItems[kBidiInstalledOptions] = BidiIntegers({5});
        auto source = std::make_unique<DeviceOptionSource>();
        EXPECT_EQ(source->Open(library.get(), u"Office Printer"), c.status);
        std::u16string key = u"unset";
        std::vector<std::uint32_t> codes;
        EXPECT_EQ(source->GetInstalledOptions(&key, &codes), c.key != nullptr);
        EXPECT_EQ(key, c.key != nullptr ? c.key : u"unset");
        // A path that failed keeps nothing open: only what the source holds
        // is still out, and the source gives it all back.
        source.reset();
        library.reset();
        test::ExpectLedgerSettled();
    }
}

TEST_F(DeviceOptionSourceTest, SourceWithoutBackEndAnswersFailureEverywhere) {
    DeviceOptionSource source;
    // A null library leaves the source with no back end, so Open fails.
    EXPECT_EQ(source.Open(nullptr, u"Office Printer"), kSourceFailed);
    std::u16string key = u"unset", text = u"unset", other = u"unset";
    std::vector<std::uint32_t> codes;
    EXPECT_FALSE(source.GetInstalledOptions(&key, &codes));
    EXPECT_FALSE(source.GetGenericModelOptions(&key, &codes));
    // Getters that fail still empty the key, but the text outputs stay "unset".
    EXPECT_EQ(key, u"");
    std::vector<DeviceTrayEntry> trays;
    EXPECT_FALSE(source.GetTrays(&trays));
    EXPECT_FALSE(source.GetColorAndMaxPaper(&text, &other));
    EXPECT_FALSE(source.GetMemorySize(&text));
    EXPECT_FALSE(source.GetPostScriptType(&text));
    CopyControlInfo info;
    EXPECT_FALSE(source.GetCopyControl(&info));
    EXPECT_EQ(source.RefreshModelName(u"Office"), kSourceFailed);
    std::vector<WideCustomMediaRecord> media;
    EXPECT_EQ(source.GetCustomMediaTypes(&media, nullptr), 0u);
    // Without a back end the function-type list stays as given, and the
    // answer is whether it holds anything.
    TextList types{u"kept"};
    EXPECT_TRUE(source.GetGenericFunctionTypes(&types));
    EXPECT_EQ(types, TextList{u"kept"});
    types.clear();
    EXPECT_FALSE(source.GetGenericFunctionTypes(&types));
    EXPECT_EQ(text, u"unset");
}

// ---- Delegation ----------------------------------------------------------------------

TEST_F(DeviceOptionSourceTest, BidiPathAnswersThroughTheBidiChannel) {
    Script().bidiItems[kBidiInstalledOptions] = BidiIntegers({5, 6});
    // The bidi memory value is in kilobytes: 256 * 1024 gives 256mb.
    Script().bidiItems[kBidiMemory] = BidiIntegers({256 * 1024});
    Script().bidiItems[kBidiLanguageCodes] = BidiIntegers({5, 2});
    Script().bidiItems[kBidiTrayCodes] = BidiIntegers({13});
    Script().bidiItems[kBidiTrayPaperCodes] = BidiIntegers({9});
    Script().bidiItems[kBidiCopyControlEnabled] = BidiIntegers({1});
    Script().bidiItems[kBidiCopyControlMode] = BidiIntegers({2});
    Script().bidiItems[kBidiCopyControlType] = BidiIntegers({1});
    DeviceOptionSource& source = Open({});

    std::u16string key;
    std::vector<std::uint32_t> codes;
    ASSERT_TRUE(source.GetInstalledOptions(&key, &codes));
    EXPECT_EQ(key, u"localoption");
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{5, 6}));
    std::u16string memory, postScript;
    EXPECT_TRUE(source.GetMemorySize(&memory));
    EXPECT_EQ(memory, u"256mb");
    EXPECT_TRUE(source.GetPostScriptType(&postScript));
    EXPECT_EQ(postScript, u"adobepostscript");
    std::vector<DeviceTrayEntry> trays;
    // One tray code gives two entries, the first keyed tray3, as in the provider's tray test.
    ASSERT_TRUE(source.GetTrays(&trays));
    ASSERT_EQ(trays.size(), 2u);
    EXPECT_EQ(trays[0].trayKey, u"tray3");
    CopyControlInfo info;
    ASSERT_TRUE(source.GetCopyControl(&info));
    EXPECT_EQ(info, (CopyControlInfo{true, u"partialoverride", u"copyguard"}));
    // Nothing of this went through the device-management functions or MIB.
    EXPECT_EQ(Ledger().Count("QDDevConnectInfo"), 0u);
    EXPECT_EQ(Ledger().Count("MIBSetupCommunication"), 0u);
    // A null key or a null tray vector is refused with false.
    EXPECT_FALSE(source.GetInstalledOptions(nullptr, &codes));
    EXPECT_FALSE(source.GetTrays(nullptr));
}

TEST_F(DeviceOptionSourceTest, BidiPathOpensTheOtherChannelsOnFirstUse) {
    ScriptDeviceOptionCodes();
    ScriptLargestPaperA3Color();
    DeviceOptionSource& source = Open({});
    std::u16string key;
    std::vector<std::uint32_t> codes;
    // Generic-model options are not asked over bidi. The device connection is opened on first use,
    // and the second call reuses it, so QDDevConnectInfo is counted once.
    ASSERT_TRUE(source.GetGenericModelOptions(&key, &codes));
    EXPECT_EQ(key, u"option");
    EXPECT_EQ(codes, std::vector<std::uint32_t>{40});
    codes.clear();
    ASSERT_TRUE(source.GetGenericModelOptions(&key, &codes));
    EXPECT_EQ(Ledger().Count("QDDevConnectInfo"), 1u);

    std::u16string color, paper;
    ASSERT_TRUE(source.GetColorAndMaxPaper(&color, &paper));
    EXPECT_EQ(color, u"color");
    EXPECT_EQ(paper, u"a3");
    // The installed options still come from the bidi channel.
    Script().bidiItems[kBidiInstalledOptions] = BidiIntegers({5});
    codes.clear();
    ASSERT_TRUE(source.GetInstalledOptions(&key, &codes));
    EXPECT_EQ(key, u"localoption");
}

TEST_F(DeviceOptionSourceTest, DevicePathAnswersThroughDeviceFunctionsAndMib) {
    ScriptDeviceOptionCodes();
    ScriptLargestPaperA3Color();
    // Of the interpreter descriptions, "PS 3 Emulation" gives emulationpostscript.
    Script().mibTexts[kMibInterpreterDescription] = {"PCL 6", "PS 3 Emulation"};
    DeviceOptionSource& source = Open({true, std::nullopt, 0, false});
    std::u16string key;
    std::vector<std::uint32_t> codes;
    ASSERT_TRUE(source.GetInstalledOptions(&key, &codes));
    EXPECT_EQ(key, u"option");
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{7, 9}));
    std::u16string postScript, color, paper;
    ASSERT_TRUE(source.GetPostScriptType(&postScript));
    EXPECT_EQ(postScript, u"emulationpostscript");
    ASSERT_TRUE(source.GetColorAndMaxPaper(&color, &paper));
    EXPECT_EQ(color + u"/" + paper, u"color/a3");
    // A largest paper that cannot be read fails the pair.
    Script().mibNumbers.erase(kMibMediaPathMaxFeed);
    // Colour and paper succeed or fail together, and no bidi port is ever opened on this path.
    EXPECT_FALSE(source.GetColorAndMaxPaper(&color, &paper));
    EXPECT_EQ(Ledger().Count("KelvoOpenPort2ExW"), 0u);
    // A function list the device does not answer leaves an empty list.
    TextList types{u"stale"};
    // On this path a function list the device does not answer empties the list and returns false,
    // whereas without a back end the list stays as given.
    EXPECT_FALSE(source.GetGenericFunctionTypes(&types));
    EXPECT_TRUE(types.empty());
}

// ---- Model name ----------------------------------------------------------------------

TEST_F(DeviceOptionSourceTest, RefreshComparesTheWholeNameCaseSensitively) {
    Script().modelName = u"VX 3301AB";
    DeviceOptionSource& source = Open({});
    // The model name stays empty until a refresh reads it.
    EXPECT_EQ(source.GetModelName(), u"");
    EXPECT_EQ(source.RefreshModelName(u"VX 3301AB"), kSourceDone);
    EXPECT_EQ(source.GetModelName(), u"VX 3301AB");
    // Only an exact, case-sensitive match of the whole name gives kSourceDone; other case or a
    // prefix gives kSourceOtherModel.
    EXPECT_EQ(source.RefreshModelName(u"vx 3301ab"), kSourceOtherModel);
    EXPECT_EQ(source.RefreshModelName(u"VX 3301"), kSourceOtherModel);
}

TEST_F(DeviceOptionSourceTest, FailedRefreshThroughMibEmptiesTheModelName) {
    Script().mibTexts[kMibSysName] = {"office-printer"};
    DeviceOptionSource& source = Open({true, std::nullopt, 0, false});
    // On the device path the model name comes from the MIB sysName.
    EXPECT_EQ(source.RefreshModelName(u"office-printer"), kSourceDone);
    Script().mibRefusedOids = {kMibSysName};
    // A refused sysName read fails the refresh and empties the stored model name.
    EXPECT_EQ(source.RefreshModelName(u"office-printer"), kSourceFailed);
    EXPECT_EQ(source.GetModelName(), u"");
}

// ---- Custom media types --------------------------------------------------------------

TEST(CustomMediaTypeValues, TwoRecordsGiveTheLinesAndTheBytes) {
    const std::vector<CustomMediaRecord> narrow = {
        {"+custom1", "Glossy1", "plain", 2},
        {"+custom2", "X", "", 0},
    };
    std::vector<WideCustomMediaRecord> wide;
    for (const auto& record : narrow) wide.push_back(WidenCustomMediaRecord(record));
    // The text form writes four lines per record: base, entry name, display text and code page
    // index. The empty base of the second record is the blank line.
    EXPECT_EQ(CustomMediaTypeText(wide), u"plain\n+custom1\nGlossy1\n2\n\n+custom2\nX\n0\n");
    const std::string multi = CustomMediaTypeMulti(narrow);
    // The bytes form is "\nv2\t", then base, entry, index and text length per record, each ended
    // by a tab, then "v2\n", the joined texts and a zero. That is 4 + 19 + 14 + 3 + 8 + 1 = 49
    // bytes.
    EXPECT_EQ(multi, Literal("\nv2\tplain\t+custom1\t2\t7\t\t+custom2\t0\t1\tv2\nGlossy1X\0"));
    EXPECT_EQ(multi.size(), 49u);
    EXPECT_EQ(CustomMediaTypeText({}), u"");
    EXPECT_EQ(CustomMediaTypeMulti({}), Literal("\nv2\tv2\n\0"));
    // A negative index keeps its sign in both forms.
    EXPECT_EQ(CustomMediaTypeMulti({{"+custom3", "", "", -4}}),
              Literal("\nv2\t\t+custom3\t-4\t0\tv2\n\0"));
}

TEST(CustomMediaTypeValues, LineBreaksInsideADeviceTextCannotShiftTheRecords) {
    const std::vector<CustomMediaRecord> narrow = {{"+custom1", "two\nlines\r", "pla\rin", 0}};
    std::vector<WideCustomMediaRecord> wide{WidenCustomMediaRecord(narrow[0])};
    // The text form turns \n and \r into spaces, so every record still spans exactly four lines.
    EXPECT_EQ(CustomMediaTypeText(wide), u"pla in\n+custom1\ntwo lines \n0\n");
    // The bytes form keeps the printer's bytes: its lengths delimit them.
    EXPECT_EQ(CustomMediaTypeMulti(narrow),
              Literal("\nv2\tpla\rin\t+custom1\t0\t10\tv2\ntwo\nlines\r\0"));
}

TEST_F(DeviceOptionSourceTest, CustomMediaTypesReachTheCallerAndTheHost) {
    Script().bidiItems[kBidiCustomMediaTexts] = BidiTexts({"Letterhead", "Recycled"});
    Script().bidiItems[kBidiCustomMediaCodes] = BidiIntegers({100, 101});
    // The base codes 1 and 0xFFFF and the charsets 106 and 3 apply to the two texts in order. The
    // first record gets base plain and code page index 33.
    Script().bidiItems[kBidiCustomMediaBaseCodes] = BidiIntegers({1, 0xFFFF});
    Script().bidiItems[kBidiCustomMediaCharsets] = BidiIntegers({106, 3});
    test::FakeHost host;
    const HostCallbacks callbacks = host.Callbacks();
    const HostStorage storage(&callbacks);
    DeviceOptionSource& source = Open({});

    std::vector<WideCustomMediaRecord> records;
    // The return value is 1 for a list that was read, while the records hold both entries.
    ASSERT_EQ(source.GetCustomMediaTypes(&records, &storage), 1u);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (WideCustomMediaRecord{u"+custom1", u"Letterhead", u"plain", 33}));
    EXPECT_EQ(records[1].entryName, u"+custom2");

    const std::u16string text =
        u"plain\n+custom1\nLetterhead\n33\n\n+custom2\nRecycled\n" +
        std::u16string(1, static_cast<char16_t>(u'0' + records[1].codePageIndex)) + u"\n";
    const auto stored = host.Value(u"CDB_CUSTOM_MEDIA_TYPE");
    ASSERT_TRUE(stored.has_value());
    // The text value is stored as the UTF-16 bytes of the text form, with no terminator.
    EXPECT_EQ(*stored,
              test::Bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                          reinterpret_cast<const std::uint8_t*>(text.data() + text.size())));
    const std::string multi = "\nv2\tplain\t+custom1\t33\t10\t\t+custom2\t" +
                              std::to_string(records[1].codePageIndex) +
                              "\t8\tv2\nLetterheadRecycled";
    const auto storedMulti = host.Value(u"CDB_CUSTOM_MEDIA_TYPE_MULTI");
    ASSERT_TRUE(storedMulti.has_value());
    // multi.end() + 1 takes in the string's terminating zero, because the bytes value is stored
    // with it.
    EXPECT_EQ(*storedMulti, test::Bytes(multi.begin(), multi.end() + 1));
}

TEST_F(DeviceOptionSourceTest, UnreadCustomMediaTypesLeaveTheHostValuesAlone) {
    // A refused text list makes the getter report 0 and write neither host value.
    Script().bidiItems[kBidiCustomMediaTexts] = BidiRefusal();
    test::FakeHost host;
    host.SetValue(u"CDB_CUSTOM_MEDIA_TYPE", {1, 0});
    const HostCallbacks callbacks = host.Callbacks();
    const HostStorage storage(&callbacks);
    DeviceOptionSource& source = Open({});
    std::vector<WideCustomMediaRecord> records;
    EXPECT_EQ(source.GetCustomMediaTypes(&records, &storage), 0u);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(host.Value(u"CDB_CUSTOM_MEDIA_TYPE"), (test::Bytes{1, 0}));
    EXPECT_FALSE(host.Value(u"CDB_CUSTOM_MEDIA_TYPE_MULTI").has_value());
    // A null records vector also gives 0.
    EXPECT_EQ(source.GetCustomMediaTypes(nullptr, &storage), 0u);
}

}  // namespace
}  // namespace capsdb::device
