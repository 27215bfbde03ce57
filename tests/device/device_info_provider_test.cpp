/*
 * Tests the device information provider against a scripted communication library. Each test fills
 * Script() with answers and raw records built by DeviceRecordBuilder, calls one getter through the
 * fixture, and checks both the converted result and the calls the Ledger recorded. Records are
 * plain memory blocks whose fields sit at fixed byte offsets, so the offsets used here must match
 * the ones the provider reads. Provider() builds the provider lazily, once per test, and then
 * clears the ledger, so ledger checks see only a getter's own calls. The cases cover trays, option
 * codes, flagged names, memory size, function records and custom media types, and how refused
 * calls and zero-filled records read.
 */
#include "capsdb/device/device_info_provider.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/device/custom_media_code_page.h"
#include "tests/support/ansi_code_page_test.h"
#include "tests/support/device_record_builder.h"
#include "tests/support/test_comm_library/comm_ledger_checks.h"
#include "tests/support/test_comm_library/comm_library_folder.h"
#include "tests/support/test_comm_library/loaded_comm_library_test.h"

namespace capsdb::device {
namespace {

using test::DeviceRecordBuilder;
using test::Ledger;
using test::Script;

class DeviceInfoProviderTest : public test::LoadedCommLibraryTest {
protected:
    // Drops the provider made by Provider(), so a later Provider() call would create a new one
    // over the library.
    void ReleaseUsers() override { provider_.reset(); }
    // The provider over the open device; the calls made so far are forgotten.
    DeviceInfoProvider& Provider() {
        if (provider_ == nullptr) {
            // The status starts at 9, a value Create is not expected to report here, so the check
            // below proves Create wrote it.
            std::uint32_t status = 9;
            provider_ = DeviceInfoProvider::Create(library_.get(), &status);
            EXPECT_EQ(status, kDeviceDone);
            // Clearing the calls made during creation lets Ledger().Last, Count and calls.at index
            // only the getter's calls. For example, calls.at(1) in the memory test is the getter's
            // second QDDevGetCategory.
            Ledger().calls.clear();
        }
        return *provider_;
    }
    // An information record with one pointer field set.
    void* Record(std::size_t offset, const void* field) {
        // A 0x68-byte block fits the furthest pointer field the tests set: offset 0x60 plus an
        // 8-byte pointer ends at 0x68.
        auto* record = records_.Block(0x68);
        DeviceRecordBuilder::Put<const void*>(record, offset, field);
        return record;
    }
    // Lays out one tray element: name pointer at 0x00, length at 0x20, width at 0x24, media bits
    // at 0x60 and flags at 0x7C. The last 4-byte field ends exactly at the block size of 0x80.
    const void* Tray(const std::string& name, std::uint32_t length, std::uint32_t width,
                     std::uint32_t mediaBits, std::uint32_t flags) {
        auto* tray = records_.Block(0x80);
        DeviceRecordBuilder::Put(tray, 0x00, records_.Text(name));
        DeviceRecordBuilder::Put(tray, 0x20, length);
        DeviceRecordBuilder::Put(tray, 0x24, width);
        DeviceRecordBuilder::Put(tray, 0x60, mediaBits);
        DeviceRecordBuilder::Put(tray, 0x7C, flags);
        return tray;
    }
    // Lays out one media-type element: text pointer at 0x00, charset at 0x08, base at 0x18, bits
    // at 0x1C and an optional bitmap pointer at 0x28, which ends at 0x30.
    const void* MediaElement(const std::string& text, std::int32_t charset, std::int32_t base,
                             std::uint32_t bits, const std::vector<std::uint8_t>& bitmap2 = {}) {
        auto* element = records_.Block(0x30);
        DeviceRecordBuilder::Put(element, 0x00, records_.Text(text));
        DeviceRecordBuilder::Put(element, 0x08, charset);
        DeviceRecordBuilder::Put(element, 0x18, base);
        DeviceRecordBuilder::Put(element, 0x1C, bits);
        // The bitmap pointer is written only when bytes are given, so the field otherwise stays
        // zero. The elements the custom-media tests expect as custom carry both bits 0x1000000 and
        // a bitmap.
        if (!bitmap2.empty()) {
            DeviceRecordBuilder::Put<const void*>(element, 0x28, records_.Bitmap(bitmap2));
        }
        return element;
    }

    DeviceRecordBuilder records_;
    std::unique_ptr<DeviceInfoProvider> provider_;
};

// ---- Creation --------------------------------------------------------------------

TEST(DeviceInfoProviderCreate, NullLibraryGivesStatusTwo) {
    std::uint32_t status = 0;
    // Create rejects a null library, returns no provider and still writes kDeviceFailed to the
    // status.
    EXPECT_EQ(DeviceInfoProvider::Create(nullptr, &status), nullptr);
    EXPECT_EQ(status, kDeviceFailed);
}

TEST_F(DeviceInfoProviderTest, CreationAnswersTheConnectionsStatus) {
    struct Case {
        std::int64_t connectAnswer;
        std::uint32_t status;
    };
    // Maps each QDDevConnectInfo answer to Create's status. 0 gives status 0, 1053 and 1223 both
    // give 1, and 5 gives 2. A provider exists only when the status is 0.
    for (const Case& c : {Case{0, 0}, Case{1053, 1}, Case{1223, 1}, Case{5, 2}}) {
        SCOPED_TRACE(c.connectAnswer);
        // Each case loads a library of its own, so every scripted answer meets a fresh connection.
        auto library = test::MakeCommLibrary();
        ASSERT_TRUE(library->Load(test::CommLibraryFolder::Handle()));
        Script().answers["QDDevConnectInfo"] = c.connectAnswer;
        std::uint32_t status = 9;
        const auto provider = DeviceInfoProvider::Create(library.get(), &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(provider != nullptr, c.status == 0);
    }
}

TEST_F(DeviceInfoProviderTest, DeviceAddressIsReadUpToItsZero) {
    Script().address = "198.51.100.4";
    std::u16string address;
    // The scripted address is read up to its terminating zero and widened. A null output pointer
    // makes the call return false.
    EXPECT_TRUE(Provider().GetDeviceAddress(&address));
    EXPECT_EQ(address, u"198.51.100.4");
    EXPECT_FALSE(Provider().GetDeviceAddress(nullptr));
}

// ---- Information records -----------------------------------------------------------

TEST_F(DeviceInfoProviderTest, TraysGiveOneEntryPerKeyWithPaperMediaAndFlag) {
    // Two trays give three entries, because "Tray 3 (LCT)" yields both the keys tray3 and
    // tray3lct, while the null element between the trays is skipped. In entry 0, zero length and
    // width give custompapersize, media bits 0x1 give plain, and flags 0x101 give true.
    Script().infoRecords[kCategoryTrays] =
        Record(0x08, records_.List({Tray("Tray 3 (LCT)", 0, 0, 0x1, 0x101), nullptr,
                                    Tray("Tray 1", 297, 210, 0, 0)}));
    std::vector<DeviceTrayEntry> entries;
    ASSERT_TRUE(Provider().GetTrays(&entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (DeviceTrayEntry{u"tray3", u"custompapersize", u"", u"plain", true}));
    EXPECT_EQ(entries[1].trayKey, u"tray3lct");
    EXPECT_EQ(entries[2].trayKey, u"tray1");
    EXPECT_FALSE(entries[2].flag);
    // The third number of the last QDDevGetInfo call is the level the provider asks for.
    EXPECT_EQ(Ledger().Last("QDDevGetInfo")->numbers.at(2), kRecordLevel);
}

// Both categories get the same record. Option codes come from the list at 0x30 and generic-model
// codes from the list at 0x38, so each getter must read its own offset.
TEST_F(DeviceInfoProviderTest, OptionCodeListsAreReadAtTheirOwnOffsets) {
    auto* record = records_.Block(0x68);
    DeviceRecordBuilder::Put<const void*>(
        record, 0x30, records_.List({records_.Value(7u), nullptr, records_.Value(9u)}));
    DeviceRecordBuilder::Put<const void*>(record, 0x38, records_.List({records_.Value(40u)}));
    Script().infoRecords[kCategoryOptionCodes] = record;
    Script().infoRecords[kCategoryGenericModelOptionCodes] = record;
    std::vector<std::uint32_t> codes{1};
    ASSERT_TRUE(Provider().GetOptionCodes(&codes));
    // The codes are appended to what the vector already holds ({1}), and the null list element is
    // skipped, giving {1, 7, 9}.
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{1, 7, 9}));
    std::vector<std::uint32_t> generic;
    ASSERT_TRUE(Provider().GetGenericModelOptionCodes(&generic));
    EXPECT_EQ(generic, std::vector<std::uint32_t>{40});
    // A null output vector is refused with false.
    EXPECT_FALSE(Provider().GetOptionCodes(nullptr));
}

TEST_F(DeviceInfoProviderTest, EnabledNamesAreThoseFlaggedOne) {
    // Builds a 0x18-byte element: a name pointer at 0x00 and a 4-byte flag at 0x10.
    auto flagged = [&](const std::string& name, std::uint32_t flag) {
        auto* element = records_.Block(0x18);
        DeviceRecordBuilder::Put(element, 0x00, records_.Text(name));
        DeviceRecordBuilder::Put(element, 0x10, flag);
        return static_cast<const void*>(element);
    };
    Script().infoRecords[kCategoryNamedFlags] = Record(
        0x58, records_.List({flagged("staple", 1), flagged("punch", 2), flagged("fold", 1)}, 0x10));
    // Only flags equal to 1 count, so punch, flagged 2, is left out and the order of the list is
    // kept.
    EXPECT_EQ(Provider().GetEnabledNames(), (TextList{u"staple", u"fold"}));
}

TEST_F(DeviceInfoProviderTest, MemorySizeFromTheMemoryOrTheGeometryRecord) {
    auto* memory = records_.Block(0x18);
    DeviceRecordBuilder::Put<std::uint32_t>(memory, 0x10, 256u << 20);
    // While the category call is refused, the getter tries twice. The second call asks for
    // kCategoryMemory, which the checks below confirm.
    Script().answers["QDDevGetCategory"] = 1053;  // 0x4001 refused, then 1 as well
    std::u16string name = u"kept";
    EXPECT_FALSE(Provider().GetMemorySize(&name));
    // A refused read empties the name instead of leaving "kept".
    EXPECT_EQ(name, u"");
    EXPECT_EQ(Ledger().Count("QDDevGetCategory"), 2u);
    EXPECT_EQ(Ledger().calls.at(1).numbers.at(1), kCategoryMemory);

    Script().answers.erase("QDDevGetCategory");
    Script().categoryWord = kCategoryMemory;
    Script().infoRecords[kCategoryMemory] = Record(0x00, memory);
    ASSERT_TRUE(Provider().GetMemorySize(&name));
    // The memory block holds 256 << 20 bytes at 0x10, which reads as 256 megabytes.
    EXPECT_EQ(name, u"256mb");

    auto* geometry = records_.Block(0x10);
    DeviceRecordBuilder::Put<std::uint32_t>(geometry, 0x04, 1048576);
    DeviceRecordBuilder::Put<std::uint32_t>(geometry, 0x08, 512);
    Script().categoryWord = kCategoryMemory | kCategoryMemoryGeometry;
    // When the category word has the geometry bit, the size comes from the record at 0x60. The
    // size there is 1048576 (at 0x04) times 512 (at 0x08), which is 2^29 bytes, or 512 megabytes.
    Script().infoRecords[kCategoryMemory | kCategoryMemoryGeometry] = Record(0x60, geometry);
    ASSERT_TRUE(Provider().GetMemorySize(&name));
    EXPECT_EQ(name, u"512mb");
}

TEST(DeviceInfoRecords, MemoryBeyondThirtyTwoBitsOfMegabytesSaturates) {
    // (2^32 - 1)^2 bytes shifted down by 20 bits is about 2^44 megabytes, which exceeds 32 bits,
    // so the result saturates at 0xFFFFFFFF. By contrast, 3 << 20 bytes gives exactly 3.
    EXPECT_EQ(MemoryMegabytes(std::uint64_t{0xFFFFFFFF} * 0xFFFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(MemoryMegabytes(std::uint64_t{3} << 20), 3u);
}

TEST_F(DeviceInfoProviderTest, CountsBeyondTheCapReadOnlyTheCap) {
    // The count claims far more elements than the array holds; only 1024 are
    // read, so the array needs to hold no more.
    std::vector<const void*> elements(kMaxDeviceRecordCount, records_.Value(5u));
    // The array holds exactly kMaxDeviceRecordCount elements, while the count field claims
    // 0xFFFFFFF0. Reading past the cap would run off the array.
    Script().infoRecords[kCategoryOptionCodes] =
        Record(0x30, records_.List(elements, 0, 0xFFFFFFF0u));
    std::vector<std::uint32_t> codes;
    ASSERT_TRUE(Provider().GetOptionCodes(&codes));
    EXPECT_EQ(codes.size(), kMaxDeviceRecordCount);
}

TEST_F(DeviceInfoProviderTest, AbsentFieldsAndNullRecordsReadAsEmpty) {
    // The library's own zero-filled records: no list, no memory record.
    std::vector<DeviceTrayEntry> entries;
    std::vector<std::uint32_t> codes;
    std::u16string name = u"kept";
    std::array<std::u16string, 4> texts;
    CopyControlInfo copy{true, u"m", u"t"};
    // With no lists in the records, the list getters succeed with empty output. The memory, flag,
    // four-text and copy-control getters fail and leave their outputs as given.
    EXPECT_TRUE(Provider().GetTrays(&entries));
    EXPECT_TRUE(Provider().GetOptionCodes(&codes));
    EXPECT_TRUE(Provider().GetEnabledNames().empty());
    EXPECT_FALSE(Provider().GetMemorySize(&name));
    EXPECT_FALSE(Provider().QueryFunctionFlag());
    EXPECT_FALSE(Provider().GetFourValues(&texts));
    EXPECT_FALSE(Provider().GetCopyControl(&copy));
    EXPECT_TRUE(Provider().GetGenericFunctionTypes().empty());
    EXPECT_TRUE(entries.empty() && codes.empty());
    EXPECT_EQ(name, u"kept");
    EXPECT_EQ(copy, (CopyControlInfo{true, u"m", u"t"}));
}

// ---- Refusals ------------------------------------------------------------------------

TEST_F(DeviceInfoProviderTest, ARefusedCallGivesTheFailureValueAndHoldsNothing) {
    // Every refusal answer is tried on each of the four library entry points in turn, against
    // every getter.
    for (const char* entry :
         {"QDDevGetCategory", "QDDevGetInfo", "QDDevGetFuncCategory", "QDDevGetFuncInfo"}) {
        for (const std::int64_t answer : {1053, 1223, 12, 1237, 5}) {
            SCOPED_TRACE(std::string(entry) + " " + std::to_string(answer));
            Script().answers[entry] = answer;
            std::vector<DeviceTrayEntry> entries;
            std::vector<std::uint32_t> codes;
            std::array<std::u16string, 4> texts{u"a", u"b", u"c", u"d"};
            CopyControlInfo copy;
            // Only a refused category or info call makes the information getters fail. A refused
            // function call leaves them succeeding, with empty output.
            const bool info =
                entry == std::string("QDDevGetCategory") || entry == std::string("QDDevGetInfo");
            EXPECT_EQ(Provider().GetTrays(&entries), !info);
            EXPECT_EQ(Provider().GetOptionCodes(&codes), !info);
            EXPECT_EQ(Provider().GetGenericModelOptionCodes(&codes), !info);
            EXPECT_TRUE(Provider().GetEnabledNames().empty());
            EXPECT_FALSE(Provider().QueryFunctionFlag());
            EXPECT_FALSE(Provider().GetFourValues(&texts));
            EXPECT_FALSE(Provider().GetCopyControl(&copy));
            EXPECT_TRUE(Provider().GetGenericFunctionTypes().empty());
            EXPECT_EQ(texts[0], u"a");
            // Exactly one ledger entry stays outstanding after all the getters, so a refused call
            // leaves nothing further open. DescribeLedger prints the ledger if the check fails.
            EXPECT_TRUE(Ledger().outstanding.size() == 1) << test::DescribeLedger(Ledger());
            // Removing the answer restores the default, so the next entry point is tested on its
            // own.
            Script().answers.erase(entry);
        }
    }
}

TEST_F(DeviceInfoProviderTest, RefusedMediaTypeListGivesZero) {
    Script().answers["QDDevGetMediaTypeList"] = 2;
    std::vector<CustomMediaRecord> records;
    // The return value is 0 when the list call is refused, and records gets nothing.
    EXPECT_EQ(Provider().GetCustomMediaTypes(&records), 0u);
    EXPECT_TRUE(records.empty());
}

// ---- Function records ----------------------------------------------------------------

TEST_F(DeviceInfoProviderTest, FunctionFlagIsTrueUnlessTheValueIsOne) {
    // The value at 0x08 of the record at 0x48 decides the flag: 0 and 2 give true and only 1 gives
    // false.
    for (const std::uint32_t value : {0u, 1u, 2u}) {
        auto* flag = records_.Block(0x10);
        DeviceRecordBuilder::Put(flag, 0x08, value);
        Script().functionRecords[kFunctionFlag] = Record(0x48, flag);
        EXPECT_EQ(Provider().QueryFunctionFlag(), value != 1) << value;
        // The fourth number of the function-info call is the level asked for.
        EXPECT_EQ(Ledger().Last("QDDevGetFuncInfo")->numbers.at(3), kFunctionFlagLevel);
    }
}

TEST_F(DeviceInfoProviderTest, FourTextsNeedFourElements) {
    auto element = [&](const char* text) {
        auto* block = records_.Block(0x20);
        if (text != nullptr) DeviceRecordBuilder::Put(block, 0x18, records_.Text(text));
        return static_cast<const void*>(block);
    };
    std::array<std::u16string, 4> texts{u"a", u"b", u"c", u"d"};
    // A list with only three elements makes the getter fail and leaves every slot untouched.
    Script().functionRecords[kFunctionFourTexts] =
        Record(0x40, records_.List({element("1"), element("2"), element("3")}));
    EXPECT_FALSE(Provider().GetFourValues(&texts));
    EXPECT_EQ(texts[0], u"a");
    // The first four elements fill the four slots in order, and the fifth ("x") is ignored. The
    // null element and the element without text leave slots 1 and 2 at "b" and "c".
    Script().functionRecords[kFunctionFourTexts] = Record(
        0x40,
        records_.List({element("10"), nullptr, element(nullptr), element("40"), element("x")}));
    ASSERT_TRUE(Provider().GetFourValues(&texts));
    EXPECT_EQ(texts, (std::array<std::u16string, 4>{u"10", u"b", u"c", u"40"}));
}

TEST_F(DeviceInfoProviderTest, CopyControlAndGenericFunctionTypes) {
    auto* copy = records_.Block(0x0C);
    // The three ints 1, 2, 1 at offsets 0, 4 and 8 read as enabled, partialoverride and copyguard.
    DeviceRecordBuilder::Put<std::int32_t>(copy, 0x00, 1);
    DeviceRecordBuilder::Put<std::int32_t>(copy, 0x04, 2);
    DeviceRecordBuilder::Put<std::int32_t>(copy, 0x08, 1);
    Script().functionRecords[kFunctionCopyControl] = Record(0x50, copy);
    CopyControlInfo info;
    ASSERT_TRUE(Provider().GetCopyControl(&info));
    EXPECT_EQ(info, (CopyControlInfo{true, u"partialoverride", u"copyguard"}));

    Script().functionRecords[kFunctionGenericTypes] =
        Record(0x58, records_.List({records_.Value<std::int32_t>(-5), nullptr, records_.Value(0)}));
    const TextList types = Provider().GetGenericFunctionTypes();
    EXPECT_EQ(types.size(), 2u);
}

// ---- Custom media types ---------------------------------------------------------------

TEST_F(DeviceInfoProviderTest, CustomMediaTypesNameTheirBase) {
    // Only the second element carries the custom bits and a bitmap, so exactly one record results,
    // named +custom1. Its code page index is the lookup of its charset, 106, and its base 1 gives
    // the base name plain.
    Script().mediaTypeList = records_.List(
        {MediaElement("Plain", 3, 0, 0x1), MediaElement("Heavy own", 106, 1, 0x1000000, {1})});
    std::vector<CustomMediaRecord> records;
    // The return value is 1 for a list that was read, not the number of records. The next test
    // gets 1 with no records at all.
    ASSERT_EQ(Provider().GetCustomMediaTypes(&records), 1u);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].entryName, "+custom1");
    EXPECT_EQ(records[0].displayText, "Heavy own");
    EXPECT_EQ(records[0].baseMediaType, "plain");
    EXPECT_EQ(records[0].codePageIndex, LookupCodePageIndex(106));
}

TEST_F(DeviceInfoProviderTest, CustomMediaTypesWithoutCustomOrWithABaseOutsideTheList) {
    Script().mediaTypeList = records_.List({MediaElement("Plain", 3, 0, 0x1)});
    std::vector<CustomMediaRecord> records;
    EXPECT_EQ(Provider().GetCustomMediaTypes(&records), 1u);
    EXPECT_TRUE(records.empty());
    // The null element is skipped. Base 7 finds no name, so the base stays empty while the record
    // itself is still produced.
    Script().mediaTypeList = records_.List({MediaElement("Own", 3, 7, 0x1000000, {1}), nullptr});
    EXPECT_EQ(Provider().GetCustomMediaTypes(&records), 1u);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].baseMediaType, "");
}

}  // namespace
}  // namespace capsdb::device
