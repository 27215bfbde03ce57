/*
 * Checks PrinterNameInfoProvider and the bare QdxLibrary wrapper against a device library whose
 * Device() ledger records each entry called with its text and numbers, the answers it was scripted
 * to give, and its loads and frees. The fixture builds a provider lazily over kPrinterNameQueue or
 * opens a bare wrapper, and clears the ledger after either, so each test sees only its own calls.
 * DropObjects releases both, closing the wrapper's device explicitly. The tests cover how opening
 * maps each step's answer to a status, and the fixed arguments and status mapping of the category
 * and information calls. They also cover how records laid out with records_ are read into trays,
 * codes, names, a flag and a memory size, and which queries never reach the library.
 */
#include "capsdb/device/printer_name_info_provider.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capsdb/device/comm_library.h"
#include "capsdb/device/qdx_library.h"
#include "capsdb/platform/code_page.h"
#include "tests/support/printer_name_library_test.h"

namespace capsdb::device {
namespace {

using test::DeviceRecordBuilder;
using test::kPrinterNameQueue;

// Adds a lazily built provider and a bare opened wrapper to the base fixture; Device(), library_,
// records_, Record and module_ come from that base.
class PrinterNameInfoProviderTest : public test::PrinterNameLibraryTest {
protected:
    // Drops the provider first, then closes and drops the bare wrapper; a null qdx_, when
    // OpenLibrary was never called, is skipped.
    void DropObjects() override {
        provider_.reset();
        // The wrapper alone does not close its device when it goes.
        if (qdx_ != nullptr) qdx_->Close();
        qdx_.reset();
    }
    // The provider over the open device; the calls made so far are forgotten.
    PrinterNameInfoProvider& Provider() {
        if (provider_ == nullptr) {
            // Seeded so that the check below reflects what Create writes rather than an
            // uninitialised value.
            std::uint32_t status = 9;
            provider_ = PrinterNameInfoProvider::Create(kPrinterNameQueue, &status);
            EXPECT_EQ(status, kDeviceDone);
            Device().calls.clear();
        }
        return *provider_;
    }
    // A bare wrapper of the library with its device open.
    QdxLibrary& OpenLibrary() {
        // Kept in qdx_ so DropObjects closes the device even when the test does not.
        qdx_ = QdxLibrary::Create();
        EXPECT_NE(qdx_, nullptr);
        // "Office Printer" is the same narrow name the provider passes for kPrinterNameQueue, as
        // the address tests check.
        EXPECT_EQ(qdx_->Open("Office Printer"), kDeviceDone);
        Device().calls.clear();
        return *qdx_;
    }

    // A function record whose flag record holds value.
    void* FlagRecord(std::uint32_t value) {
        // The value goes at offset 0x08 of a new 0x10-byte block, which Record then attaches under
        // 0x48.
        auto* flag = records_.Block(0x10);
        DeviceRecordBuilder::Put(flag, 0x08, value);
        return Record(0x48, flag);
    }

    // Made on first use by Provider(), so a test that changes the script before calling Provider()
    // shapes the opening calls themselves.
    std::unique_ptr<PrinterNameInfoProvider> provider_;
    // Set only by OpenLibrary and null otherwise, which DropObjects allows for.
    std::unique_ptr<QdxLibrary> qdx_;
};

// ---- Opening the printer --------------------------------------------------------

TEST_F(PrinterNameInfoProviderTest, OpeningAnswersTheStatusOfEachStep) {
    // Each case scripts the answers of the three opening calls (address lookup, open, connect),
    // together with the status and the close they must lead to.
    struct Case {
        std::int32_t addressAnswer;
        std::int64_t openAnswer;
        std::int64_t connectAnswer;
        std::uint32_t status;
        // Whether the device was opened, and so has to be closed again.
        bool opened;
    };
    // A nonzero address answer stops before open: 50 gives kDeviceNoAddress and 5 gives
    // kDeviceFailed. A nonzero open answer fails with nothing to close. A nonzero connect answer
    // fails or asks for a retry, yet the device is already open and must be closed.
    const Case cases[] = {
        {0, 0, 0, kDeviceDone, true},          {50, 0, 0, kDeviceNoAddress, false},
        {5, 0, 0, kDeviceFailed, false},       {0, 31, 0, kDeviceFailed, false},
        {0, 0, 1053, kDeviceRetryLater, true}, {0, 0, 1223, kDeviceRetryLater, true},
        {0, 0, 12, kDeviceFailed, true},       {0, 0, 1237, kDeviceFailed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.addressAnswer << " " << c.openAnswer << " " << c.connectAnswer);
        // Cleared per case so the close count below covers only this case's provider.
        Device().calls.clear();
        library_->SetAddress("192.0.2.9", c.addressAnswer);
        Device().answers["QDDevOpen"] = c.openAnswer;
        Device().answers["QDDevConnectInfo"] = c.connectAnswer;
        // Before each Create, frees equals loads, because every earlier case ended with its
        // library freed; the frees checks below rely on this.
        const int loads = Device().loads;
        std::uint32_t status = 9;
        auto provider = PrinterNameInfoProvider::Create(kPrinterNameQueue, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(provider != nullptr, c.status == kDeviceDone);
        // A failed open frees the library at once; an open provider holds it.
        EXPECT_EQ(Device().loads, loads + 1);
        EXPECT_EQ(Device().frees, provider != nullptr ? loads : loads + 1);
        provider.reset();
        // For a failed connect the provider is already null, so the one close counted here was
        // made inside Create before it returned.
        EXPECT_EQ(Device().Count("QDDevClose"), c.opened ? 1u : 0u);
        // Must be empty whether Create failed or the provider was reset.
        EXPECT_TRUE(Device().outstanding.empty()) << test::DescribeDeviceLedger(Device());
        EXPECT_EQ(Device().frees, loads + 1);
    }
}

TEST_F(PrinterNameInfoProviderTest, OpeningPassesTheNarrowNameAndTheAddressFound) {
    // The process code page decides how the wide name is narrowed; 1252 gives the one-byte text
    // the address lookup is expected to carry.
    platform::SetProcessAnsiCodePage(1252);
    library_->SetAddress("printer-\xE9.example", 0);
    std::uint32_t status = 9;
    auto provider = PrinterNameInfoProvider::Create(u"Caf\u00E9", &status);
    ASSERT_NE(provider, nullptr);
    const auto& calls = Device().calls;
    // Opening makes exactly these three calls in this order: the address lookup, the open on the
    // address found, then connect.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].entry, "QDGetWinPrnAddr");
    EXPECT_EQ(calls[0].text, "Caf\xE9");
    // The lookup is told the buffer size kQdxAddressBufferSize, and its other numbers are fixed
    // zeros.
    EXPECT_EQ(calls[0].numbers, (std::vector<std::uint64_t>{0, kQdxAddressBufferSize, 0}));
    EXPECT_EQ(calls[1].entry, "QDDevOpen");
    // The open gets the address text exactly as the lookup returned it.
    EXPECT_EQ(calls[1].text, "printer-\xE9.example");
    EXPECT_EQ(calls[1].numbers, (std::vector<std::uint64_t>{0xFFFFFFFF, 0}));
    EXPECT_EQ(calls[2].entry, "QDDevConnectInfo");
    EXPECT_EQ(calls[2].numbers, (std::vector<std::uint64_t>{0, 0, 0}));
}

TEST_F(PrinterNameInfoProviderTest, AnAddressFillingTheWholeBufferStaysInsideIt) {
    // The library writes all 1024 bytes it is allowed and no terminator.
    library_->SetAddress(std::string(1500, '7'), 0);
    // Creating first clears the ledger, so the lookup found below is the one GetDeviceAddress
    // makes itself, not the one from opening.
    Provider();
    std::u16string address;
    ASSERT_TRUE(Provider().GetDeviceAddress(&address));
    // All kQdxAddressBufferSize bytes become characters, and none of the 476 further bytes the
    // script holds (1500 − 1024).
    EXPECT_EQ(address, std::u16string(kQdxAddressBufferSize, u'7'));
    EXPECT_EQ(Device().Last("QDGetWinPrnAddr")->text, "Office Printer");
}

// No fixture here: each case loads from its own scratch module folder, and in the first case
// nothing is copied into it.
TEST(PrinterNameInfoProviderLibrary, AMissingOrIncompleteLibraryGivesStatusTwo) {
    struct Case {
        const char* name;
        std::optional<test::DeviceLibraryBuild> build;
    };
    const Case cases[] = {
        {"no library", std::nullopt},
        {"no entry points", test::DeviceLibraryBuild::kWithoutEntryPoints},
        {"no function category", test::DeviceLibraryBuild::kWithoutFunctionCategory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchModule module;
        if (c.build.has_value()) {
            ASSERT_TRUE(test::CopyDeviceLibrary(*c.build, module.Folder()));
        }
        std::uint32_t status = 9;
        EXPECT_EQ(PrinterNameInfoProvider::Create(kPrinterNameQueue, &status), nullptr);
        // kDeviceFailed is the status two of the test's name.
        EXPECT_EQ(status, kDeviceFailed);
        // The bare wrapper refuses the same builds as the provider does.
        EXPECT_EQ(QdxLibrary::Create(), nullptr);
    }
}

TEST(PrinterNameInfoProviderLibrary, ALibraryLackingAnEntryPointIsNeverCalledAndIsFreed) {
    test::ScratchModule module;
    // The script is reset before the copy so the ledger holds only what this Create does.
    test::ResetDeviceScript();
    ASSERT_TRUE(test::CopyDeviceLibrary(test::DeviceLibraryBuild::kWithoutFunctionCategory,
                                        module.Folder()));
    // A reference, so the counts read below are the ones left after Create.
    const test::DeviceLibraryState& state = test::DeviceScript();
    const int loads = state.loads;
    std::uint32_t status = 9;
    EXPECT_EQ(PrinterNameInfoProvider::Create(kPrinterNameQueue, &status), nullptr);
    // No entry is called at all, not even the address lookup, so the missing function category is
    // found before anything reaches the device.
    EXPECT_TRUE(state.calls.empty());
    EXPECT_EQ(state.loads, loads + 1);
    // Every load is matched by a free once Create has returned null.
    EXPECT_EQ(state.frees, state.loads);
}

// ---- The library's calls and statuses --------------------------------------------

TEST_F(PrinterNameInfoProviderTest, CallsMapTheLibrarysAnswersToStatuses) {
    // One scripted answer is given to all four entries; category calls and information calls then
    // map it differently.
    struct Case {
        std::int64_t answer;
        std::uint32_t category;  // status of the category calls
        std::uint32_t info;      // status of the information calls
    };
    // 0 gives 0 for both kinds of call, and 1053 or 1223 give 1 for both. 12 and 1237 give 2 for
    // category calls but 1 for information calls. 5 and -1 give 2 for both.
    const Case cases[] = {
        {0, 0, 0}, {1053, 1, 1}, {1223, 1, 1}, {12, 2, 1}, {1237, 2, 1}, {5, 2, 2}, {-1, 2, 2},
    };
    // The library is opened once; only the scripted answers change between cases.
    QdxLibrary& library = OpenLibrary();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        for (const char* entry :
             {"QDDevGetCategory", "QDDevGetInfo", "QDDevGetFuncCategory", "QDDevGetFuncInfo"}) {
            Device().answers[entry] = c.answer;
        }
        std::uint32_t word = 2;
        EXPECT_EQ(library.GetCategory(0, &word), c.category);
        EXPECT_EQ(library.GetFunctionCategory(0, &word), c.category);
        void* record = nullptr;
        EXPECT_EQ(library.GetInfo(2, 0, 4, 0, &record), c.info);
        // A record is freed only when one came back, and at the same level, 4, it was asked for
        // at.
        if (record != nullptr) library.FreeInfo(record, 4);
        record = nullptr;
        EXPECT_EQ(library.GetFunctionInfo(4, 0, 3, 0, &record), c.info);
        if (record != nullptr) library.FreeFunctionInfo(record, 3);
    }
}

TEST_F(PrinterNameInfoProviderTest, CallsPassTheLibrarysFixedArguments) {
    QdxLibrary& library = OpenLibrary();
    // The category word the scripted device hands back.
    Device().categoryWord = 0x6;
    std::uint32_t word = 2;
    // The kinds, flags and options given are not the library's to see.
    ASSERT_EQ(library.GetCategory(7, &word), kDeviceDone);
    EXPECT_EQ(word, 0x6u);
    void* record = nullptr;
    // The returned word is passed straight on as the information call's category.
    ASSERT_EQ(library.GetInfo(word, 7, 4, 7, &record), kDeviceDone);
    library.FreeInfo(record, 4);
    ASSERT_EQ(library.GetFunctionCategory(7, &word), kDeviceDone);
    ASSERT_EQ(library.GetFunctionInfo(0x400, 7, 1, 7, &record), kDeviceDone);
    library.FreeFunctionInfo(record, 1);
    const auto& calls = Device().calls;
    ASSERT_EQ(calls.size(), 6u);
    // In each category call the word's incoming value comes last (2 here, 6 in calls[3]); the 7s
    // given never appear and zeros take their place.
    EXPECT_EQ(calls[0].numbers, (std::vector<std::uint64_t>{0, 0, 2}));
    EXPECT_EQ(calls[1].numbers, (std::vector<std::uint64_t>{6, 0, 4, 0, 0}));
    // Frees carry the level the record was asked at: 4 here, 1 in calls[5].
    EXPECT_EQ(calls[2].numbers, (std::vector<std::uint64_t>{4, 0}));
    EXPECT_EQ(calls[3].numbers, (std::vector<std::uint64_t>{1, 0, 0, 6}));
    EXPECT_EQ(calls[4].numbers, (std::vector<std::uint64_t>{1, 0x400, 0, 1, 0, 0}));
    EXPECT_EQ(calls[5].numbers, (std::vector<std::uint64_t>{1, 1, 0}));
}

TEST_F(PrinterNameInfoProviderTest, WithoutAnOpenDeviceNothingIsCalled) {
    // Created but never opened: every call must fail with kDeviceFailed before reaching the
    // library.
    auto library = QdxLibrary::Create();
    ASSERT_NE(library, nullptr);
    std::uint32_t word = 2;
    void* record = nullptr;
    EXPECT_EQ(library->GetCategory(0, &word), kDeviceFailed);
    EXPECT_EQ(library->GetInfo(2, 0, 4, 0, &record), kDeviceFailed);
    EXPECT_EQ(library->GetFunctionCategory(0, &word), kDeviceFailed);
    EXPECT_EQ(library->GetFunctionInfo(4, 0, 3, 0, &record), kDeviceFailed);
    // Closing an unopened wrapper makes no call either, as the empty ledger shows.
    library->Close();
    EXPECT_TRUE(Device().calls.empty());
}

// ---- Device address -----------------------------------------------------------------

TEST_F(PrinterNameInfoProviderTest, DeviceAddressIsAskedForTheStoredName) {
    // Answer 0 together with this address makes the lookup succeed.
    library_->SetAddress("198.51.100.4", 0);
    std::u16string address;
    ASSERT_TRUE(Provider().GetDeviceAddress(&address));
    EXPECT_EQ(address, u"198.51.100.4");
    EXPECT_EQ(Device().Last("QDGetWinPrnAddr")->text, "Office Printer");
    // A null output is refused.
    EXPECT_FALSE(Provider().GetDeviceAddress(nullptr));

    // Answer 50, the one that made opening give kDeviceNoAddress, now makes the query fail.
    library_->SetAddress("10.0.0.1", 50);
    address = u"kept";
    EXPECT_FALSE(Provider().GetDeviceAddress(&address));
    EXPECT_EQ(address, u"kept");
}

// ---- Information records -------------------------------------------------------------

TEST_F(PrinterNameInfoProviderTest, TraysAreReadInThisLibrarysLayout) {
    // Four list slots, one of them null. The null slot yields no entry, while the tray whose name
    // has a bracketed part yields two, "tray3" and "tray3lct", so four entries come out.
    Device().infoRecords[kCategoryTrays] =
        Record(0x08, records_.List({Tray("Tray 3 (LCT)", 0, 0, 0x1, 0x101), nullptr,
                                    Tray("Tray 1", 297, 210, 1u << 23, 0, {0x00, 0x10}),
                                    Tray("Bypass Tray", 0xFFFFFFFF, 210, 1u << 12, 1)}));
    std::vector<DeviceTrayEntry> entries;
    ASSERT_TRUE(Provider().GetTrays(&entries));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], (DeviceTrayEntry{u"tray3", u"custompapersize", u"", u"plain", true}));
    EXPECT_EQ(entries[1], (DeviceTrayEntry{u"tray3lct", u"custompapersize", u"", u"plain", true}));
    EXPECT_EQ(entries[2].trayKey, u"tray1");
    // The media type follows the tray's fourth number: 0x1 gives plain, 1u << 23 gives envelope
    // and 1u << 12 gives thick.
    EXPECT_EQ(entries[2].mediaType, u"envelope");
    // The flag follows the fifth number: 0 gives false, while 1 and 0x101 give true.
    EXPECT_FALSE(entries[2].flag);
    EXPECT_EQ(entries[3].mediaType, u"thick");
    EXPECT_TRUE(entries[3].flag);
    const auto* info = Device().Last("QDDevGetInfo");
    ASSERT_NE(info, nullptr);
    // The trays are asked for by category kCategoryTrays at level kRecordLevel.
    EXPECT_EQ(info->numbers.at(0), kCategoryTrays);
    EXPECT_EQ(info->numbers.at(2), kRecordLevel);
    // A null output is refused.
    EXPECT_FALSE(Provider().GetTrays(nullptr));
}

TEST_F(PrinterNameInfoProviderTest, OptionCodesNamesAndFlagComeThroughThisLibrary) {
    // One 0x68 block serves both option categories: the list at 0x30 holds the option codes and
    // the list at 0x38 the generic model codes.
    auto* record = records_.Block(0x68);
    DeviceRecordBuilder::Put<const void*>(
        record, 0x30, records_.List({records_.Value(7u), nullptr, records_.Value(9u)}));
    DeviceRecordBuilder::Put<const void*>(record, 0x38, records_.List({records_.Value(40u)}));
    Device().infoRecords[kCategoryOptionCodes] = record;
    Device().infoRecords[kCategoryGenericModelOptionCodes] = record;
    // Each named element keeps its text at 0x00 and its flag at 0x10 of a 0x18-byte block.
    auto flagged = [&](const std::string& name, std::uint32_t flag) {
        auto* element = records_.Block(0x18);
        DeviceRecordBuilder::Put(element, 0x00, records_.Text(name));
        DeviceRecordBuilder::Put(element, 0x10, flag);
        return static_cast<const void*>(element);
    };
    Device().infoRecords[kCategoryNamedFlags] =
        Record(0x58, records_.List({flagged("staple", 1), flagged("punch", 0)}, 0x10));

    // Starts with 1 to show that codes are appended rather than replacing what is there; the null
    // slot between 7 and 9 is skipped.
    std::vector<std::uint32_t> codes{1};
    ASSERT_TRUE(Provider().GetOptionCodes(&codes));
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{1, 7, 9}));
    std::vector<std::uint32_t> generic;
    ASSERT_TRUE(Provider().GetGenericModelOptionCodes(&generic));
    EXPECT_EQ(generic, std::vector<std::uint32_t>{40});
    // Only names whose flag is nonzero come back, so "punch", with 0, is left out.
    EXPECT_EQ(Provider().GetEnabledNames(), TextList{u"staple"});
    // Each of the three queries makes one information call and frees its record.
    EXPECT_EQ(Device().Count("QDDevGetInfo"), 3u);
    EXPECT_EQ(Device().Count("QDDevFreeInfo"), 3u);
}

TEST_F(PrinterNameInfoProviderTest, FunctionFlagIsReadAtLevelOne) {
    struct Case {
        std::optional<std::uint32_t> value;
        bool flag;
    };
    // Values 0 and 2 give true and 1 gives false; a zero-filled record without a flag record gives
    // false.
    for (const Case& c :
         {Case{1, false}, Case{0, true}, Case{2, true}, Case{std::nullopt, false}}) {
        SCOPED_TRACE(c.value.value_or(99));
        // The same provider is kept; only the scripted record changes per case.
        Device().functionRecords[kFunctionFlag] =
            c.value.has_value() ? FlagRecord(*c.value) : records_.Block(0x68);
        EXPECT_EQ(Provider().QueryFunctionFlag(), c.flag);
        // Asked at level kFunctionFlagLevel, the fourth number of the call.
        EXPECT_EQ(Device().Last("QDDevGetFuncInfo")->numbers.at(3), kFunctionFlagLevel);
    }
}

TEST_F(PrinterNameInfoProviderTest, MemoryIsAskedWithCategoryOneOnly) {
    // A size of 256u << 20 comes back as "256mb".
    Device().infoRecords[kCategoryMemory] = MemoryRecord("Model 4500", 256u << 20);
    std::u16string name;
    ASSERT_TRUE(Provider().GetMemorySize(&name));
    EXPECT_EQ(name, u"256mb");
    // The memory query asks for the category kCategoryMemory.
    EXPECT_EQ(Device().Last("QDDevGetCategory")->numbers.at(2), kCategoryMemory);

    // A refused information call leaves the name alone.
    Device().answers["QDDevGetInfo"] = 5;
    EXPECT_FALSE(Provider().GetMemorySize(&name));
    EXPECT_EQ(name, u"256mb");

    // A refused category empties it, and no other category is tried.
    Device().calls.clear();
    // The information answer 5 is still scripted, but the category call fails first.
    Device().answers["QDDevGetCategory"] = 1053;
    EXPECT_FALSE(Provider().GetMemorySize(&name));
    EXPECT_EQ(name, u"");
    EXPECT_EQ(Device().Count("QDDevGetCategory"), 1u);
    // A null output is refused.
    EXPECT_FALSE(Provider().GetMemorySize(nullptr));
}

TEST_F(PrinterNameInfoProviderTest, RefusedCallsGiveEachQuerysFailureValue) {
    Device().infoRecords[kCategoryOptionCodes] = Record(0x30, records_.List({records_.Value(7u)}));
    // Each pass refuses one entry with answer 2; assigning answers replaces the whole map, so the
    // other entries succeed again.
    for (const char* refused : {"QDDevGetCategory", "QDDevGetInfo"}) {
        SCOPED_TRACE(refused);
        Device().answers = {{refused, 2}};
        std::vector<std::uint32_t> codes;
        // The option-code record does hold a value, so the false result comes from the refusal
        // alone.
        EXPECT_FALSE(Provider().GetOptionCodes(&codes));
        EXPECT_FALSE(Provider().GetGenericModelOptionCodes(&codes));
        // Neither failed query appended anything to codes.
        EXPECT_TRUE(codes.empty());
        std::vector<DeviceTrayEntry> entries;
        EXPECT_FALSE(Provider().GetTrays(&entries));
        EXPECT_TRUE(Provider().GetEnabledNames().empty());
        // Nothing was obtained, so nothing is freed.
        EXPECT_EQ(Device().Count("QDDevFreeInfo"), 0u);
    }
    for (const char* refused : {"QDDevGetFuncCategory", "QDDevGetFuncInfo"}) {
        SCOPED_TRACE(refused);
        Device().answers = {{refused, 2}};
        // A flag value of 0 would otherwise give true, so false here comes from the refusal.
        Device().functionRecords[kFunctionFlag] = FlagRecord(0);
        EXPECT_FALSE(Provider().QueryFunctionFlag());
        EXPECT_EQ(Device().Count("QDDevFreeFuncInfo"), 0u);
    }
}

TEST_F(PrinterNameInfoProviderTest, RecordsWithoutTheirFieldsOrWithHugeCountsReadSafely) {
    // The library's own zero-filled records: no lists, no memory record.
    std::vector<DeviceTrayEntry> entries;
    // An empty tray list still counts as success, while a missing memory record is a failure that
    // leaves the name as it was.
    EXPECT_TRUE(Provider().GetTrays(&entries));
    EXPECT_TRUE(entries.empty());
    std::u16string name = u"kept";
    EXPECT_FALSE(Provider().GetMemorySize(&name));
    EXPECT_EQ(name, u"kept");
    EXPECT_TRUE(Provider().GetEnabledNames().empty());

    // A count far beyond what the array holds reads only the capped 1024.
    std::vector<const void*> elements(kMaxDeviceRecordCount, records_.Value(5u));
    // The record claims 0xFFFFFFF0 elements while only kMaxDeviceRecordCount are laid out.
    Device().infoRecords[kCategoryOptionCodes] =
        Record(0x30, records_.List(elements, 0, 0xFFFFFFF0u));
    std::vector<std::uint32_t> codes;
    ASSERT_TRUE(Provider().GetOptionCodes(&codes));
    EXPECT_EQ(codes.size(), kMaxDeviceRecordCount);
}

// ---- What this library does not offer ------------------------------------------------

TEST_F(PrinterNameInfoProviderTest, UnofferedAnswersAreNotAvailableWithoutAnyCall) {
    // Created first so the opening calls are cleared and the check below covers only the queries.
    Provider();
    std::vector<CustomMediaRecord> media{CustomMediaRecord{"+custom1", "kept", "", 0}};
    // 0: not available, so that a device update keeps the host's stored types.
    EXPECT_EQ(Provider().GetCustomMediaTypes(&media), 0u);
    // The host's list is left as it was.
    EXPECT_EQ(media.size(), 1u);
    std::array<std::u16string, 4> four{u"a", u"b", u"c", u"d"};
    EXPECT_FALSE(Provider().GetFourValues(&four));
    EXPECT_EQ(four, (std::array<std::u16string, 4>{u"a", u"b", u"c", u"d"}));
    CopyControlInfo copy;
    copy.mode = u"kept";
    EXPECT_FALSE(Provider().GetCopyControl(&copy));
    EXPECT_EQ(copy.mode, u"kept");
    EXPECT_TRUE(Provider().GetGenericFunctionTypes().empty());
    // None of these queries reached the library.
    EXPECT_TRUE(Device().calls.empty());
}

TEST_F(PrinterNameInfoProviderTest, ALoadedLibraryKeepsWorkingWhenItsFileIsReplaced) {
    // The wrapper keeps the copy it loaded, so copying another build over the file afterwards does
    // not affect it.
    QdxLibrary& library = OpenLibrary();
    // Another build under the same name, while this one is loaded.
    ASSERT_TRUE(
        test::CopyDeviceLibrary(test::DeviceLibraryBuild::kWithoutEntryPoints, module_.Folder()));
    std::uint32_t word = 0;
    EXPECT_EQ(library.GetCategory(0, &word), kDeviceDone);
    // The call is served by the loaded build, which has the entry points the replacement lacks.
    EXPECT_EQ(Device().Count("QDDevGetCategory"), 1u);
}

TEST_F(PrinterNameInfoProviderTest, EveryProviderOpensAndClosesItsOwnDevice) {
    std::uint32_t status = 9;
    // Two providers over the same queue each open a device of their own.
    auto first = PrinterNameInfoProvider::Create(kPrinterNameQueue, &status);
    auto second = PrinterNameInfoProvider::Create(kPrinterNameQueue, &status);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Device().Count("QDDevOpen"), 2u);
    first.reset();
    // Dropping the first closes only its own device.
    EXPECT_EQ(Device().Count("QDDevClose"), 1u);
    // The second still reaches its device after the first let go of its own.
    std::vector<std::uint32_t> codes;
    EXPECT_TRUE(second->GetOptionCodes(&codes));
    second.reset();
    // The second closes its device on its own reset.
    EXPECT_EQ(Device().Count("QDDevClose"), 2u);
}

}  // namespace
}  // namespace capsdb::device
