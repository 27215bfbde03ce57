/*
 * Tests LibraryModelProbe, which answers model questions through the device communication library
 * that the PrinterNameLibraryTest fixture provides. The fixture records every library call and
 * serves scripted answers and info records. The probe is created lazily on the first Probe() call,
 * and the calls made while opening are then cleared, so Last and Count see only the query under
 * test. Each test feeds memory, colorant or interpreter records, or refuses chosen entry points,
 * and checks both the answer and whether the status out-parameter was written. A successful query
 * leaves the status as it was, while most refusals set kDeviceFailed.
 */
#include "capsdb/device/library_model_probe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capsdb/device/comm_library.h"
#include "tests/support/printer_name_library_test.h"

namespace capsdb::device {
namespace {

using test::DeviceRecordBuilder;
using test::kPrinterNameQueue;

class LibraryModelProbeTest : public test::PrinterNameLibraryTest {
protected:
    // Resetting the probe here lets the base fixture drop it along with its own objects, and the
    // next Probe() call then creates a fresh one.
    void DropObjects() override { probe_.reset(); }
    // The probe over the open device; the calls made so far are forgotten.
    LibraryModelProbe& Probe() {
        if (probe_ == nullptr) {
            // The status starts at a value Create must overwrite, so the check proves that Create
            // itself wrote kDeviceDone.
            std::uint32_t status = 9;
            probe_ = LibraryModelProbe::Create(kPrinterNameQueue, &status);
            EXPECT_EQ(status, kDeviceDone);
            // Without this clear, the calls made while opening would be counted by Last and Count
            // in every test.
            Device().calls.clear();
        }
        return *probe_;
    }
    // Builds the colorant info record that holds the given count. Tests store it under
    // kCategoryColorants.
    void* Colorants(std::uint32_t count) { return Record(0x40, records_.Value(count)); }

    std::unique_ptr<LibraryModelProbe> probe_;
};

TEST_F(LibraryModelProbeTest, CreationAnswersTheOpeningStatus) {
    struct Case {
        std::int32_t addressAnswer;
        std::int64_t connectAnswer;
        std::uint32_t status;
    };
    // The address answer alone separates kDeviceNoAddress (answer 50) from kDeviceFailed (answer
    // 3). Create therefore has to tell these answers apart rather than treat every nonzero answer
    // as one failure.
    for (const Case& c : {Case{0, 0, kDeviceDone}, Case{50, 0, kDeviceNoAddress},
                          Case{0, 1223, kDeviceRetryLater}, Case{3, 0, kDeviceFailed}}) {
        SCOPED_TRACE(c.status);
        library_->SetAddress("192.0.2.9", c.addressAnswer);
        Device().answers["QDDevConnectInfo"] = c.connectAnswer;
        std::uint32_t status = 9;
        const auto probe = LibraryModelProbe::Create(kPrinterNameQueue, &status);
        EXPECT_EQ(status, c.status);
        // A probe object comes back only when the status is kDeviceDone.
        EXPECT_EQ(probe != nullptr, c.status == kDeviceDone);
    }
}

// Without the fixture no library is set up, so Create returns null and reports kDeviceFailed.
TEST(LibraryModelProbeLibrary, NoLibraryGivesStatusTwo) {
    test::ScratchModule module;
    std::uint32_t status = 9;
    EXPECT_EQ(LibraryModelProbe::Create(kPrinterNameQueue, &status), nullptr);
    EXPECT_EQ(status, kDeviceFailed);
}

TEST_F(LibraryModelProbeTest, ModelNameIsTheMemoryRecordsText) {
    Device().infoRecords[kCategoryMemory] = MemoryRecord("Model 4500", 0);
    std::uint32_t status = 7;
    EXPECT_EQ(Probe().GetModelName(&status), u"Model 4500");
    // An answer leaves the status as it was.
    EXPECT_EQ(status, 7u);
    const auto* category = Device().Last("QDDevGetCategory");
    ASSERT_NE(category, nullptr);
    // The category request must name the memory category as its third number. The info record must
    // be freed exactly once after its text is read.
    EXPECT_EQ(category->numbers.at(2), kCategoryMemory);
    EXPECT_EQ(Device().Count("QDDevFreeInfo"), 1u);
}

TEST_F(LibraryModelProbeTest, ModelNameWithoutAnAnswerHasStatusTwo) {
    struct Case {
        const char* refused;
        bool memoryRecord;
    };
    for (const Case& c :
         {Case{"QDDevGetCategory", true}, Case{"QDDevGetInfo", true}, Case{"", false}}) {
        SCOPED_TRACE(c.refused);
        // Assigning the whole map replaces the answers left by the previous case, so each case
        // refuses only its own entry.
        Device().answers = {{c.refused, 2}};
        Device().infoRecords[kCategoryMemory] =
            c.memoryRecord ? MemoryRecord("Model 4500", 0) : records_.Block(0x68);
        std::uint32_t status = 0;
        EXPECT_EQ(Probe().GetModelName(&status), u"");
        EXPECT_EQ(status, kDeviceFailed);
    }
}

TEST_F(LibraryModelProbeTest, ColourFollowsTheColorantCount) {
    struct Case {
        std::uint32_t colorants;
        const char16_t* type;
    };
    for (const Case& c :
         {Case{4, u"color"}, Case{3, u"monochrome"}, Case{5, u"color"}, Case{0, u"monochrome"}}) {
        SCOPED_TRACE(c.colorants);
        Device().infoRecords[kCategoryColorants] = Colorants(c.colorants);
        std::uint32_t status = 7;
        EXPECT_EQ(Probe().GetColorType(&status), c.type);
        EXPECT_EQ(status, 7u);
        EXPECT_EQ(Device().Last("QDDevGetInfo")->numbers.at(0), kCategoryColorants);
    }
}

TEST_F(LibraryModelProbeTest, ColourWithoutAnAnswerIsMonochromeWithStatusTwo) {
    struct Case {
        const char* refused;
        bool colorantRecord;
    };
    for (const Case& c :
         {Case{"QDDevGetCategory", true}, Case{"QDDevGetInfo", true}, Case{"", false}}) {
        SCOPED_TRACE(c.refused);
        // A refusal or an empty record falls back to "monochrome" and sets kDeviceFailed, in the
        // same way the model-name query falls back to an empty name.
        Device().answers = {{c.refused, 1223}};
        Device().infoRecords[kCategoryColorants] =
            c.colorantRecord ? Colorants(4) : records_.Block(0x68);
        std::uint32_t status = 0;
        EXPECT_EQ(Probe().GetColorType(&status), u"monochrome");
        EXPECT_EQ(status, kDeviceFailed);
    }
}

TEST_F(LibraryModelProbeTest, PostScriptTypeIsTheFirstKnownInterpreter) {
    struct Case {
        std::vector<std::string> interpreters;
        const char16_t* type;
    };
    // The first interpreter in the list whose description is known decides the type. In the second
    // case "PCL 6" is skipped and "Adobe PostScript 3" wins over the later emulation. Matching is
    // exact: a trailing space or an empty list leaves the type untouched, yet the call still
    // returns true.
    const Case cases[] = {
        {{"PS 3 Emulation", "Adobe PostScript 3"}, u"emulationpostscript"},
        {{"PCL 6", "Adobe PostScript 3", "PS 3 Emulation"}, u"adobepostscript"},
        {{"PCL XL Emulation"}, u"kept"},
        {{"Adobe PostScript 3 "}, u"kept"},
        {{}, u"kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.interpreters));
        Device().functionRecords[kFunctionInterpreters] = Interpreters(c.interpreters);
        std::u16string type = u"kept";
        EXPECT_TRUE(Probe().GetPostScriptType(&type));
        EXPECT_EQ(type, c.type);
        // The function-info request must ask for kFunctionInterpreters as its second number and
        // kInterpreterLevel as its fourth. The free call must pass the same level back as its
        // second number.
        const auto* info = Device().Last("QDDevGetFuncInfo");
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->numbers.at(1), kFunctionInterpreters);
        EXPECT_EQ(info->numbers.at(3), kInterpreterLevel);
        EXPECT_EQ(Device().Last("QDDevFreeFuncInfo")->numbers.at(1), kInterpreterLevel);
    }
}

TEST_F(LibraryModelProbeTest, PclXlOnlyForTheExactDescription) {
    struct Case {
        std::vector<std::string> interpreters;
        bool pclXl;
    };
    // "PCL XL Emulation" counts anywhere in the list, but only as the whole, case-sensitive
    // string. A trailing space, a missing letter or lower case all fail.
    const Case cases[] = {
        {{"PCL XL Emulation"}, true},   {{"PS 3 Emulation", "PCL XL Emulation"}, true},
        {{"PCL XL Emulation "}, false}, {{"PCL XL Emulatio"}, false},
        {{"pcl xl emulation"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.interpreters));
        Device().functionRecords[kFunctionInterpreters] = Interpreters(c.interpreters);
        std::uint32_t status = 7;
        EXPECT_EQ(Probe().SupportsPclXl(&status), c.pclXl);
        EXPECT_EQ(status, 7u);
    }
}

TEST_F(LibraryModelProbeTest, RefusedInterpreterCallsGiveFalse) {
    Device().functionRecords[kFunctionInterpreters] =
        Interpreters({"PCL XL Emulation", "Adobe PostScript 3"});
    // Both refusals make both queries answer false, leave the type untouched and free nothing.
    // Only the category refusal writes kDeviceFailed into the status.
    struct Case {
        const char* refused;
        // SupportsPclXl's status: only a refused category sets it.
        std::uint32_t status;
    };
    for (const Case& c :
         {Case{"QDDevGetFuncCategory", kDeviceFailed}, Case{"QDDevGetFuncInfo", 7}}) {
        SCOPED_TRACE(c.refused);
        Device().answers = {{c.refused, 5}};
        std::uint32_t status = 7;
        EXPECT_FALSE(Probe().SupportsPclXl(&status));
        EXPECT_EQ(status, c.status);
        std::u16string type = u"kept";
        EXPECT_FALSE(Probe().GetPostScriptType(&type));
        EXPECT_EQ(type, u"kept");
        EXPECT_EQ(Device().Count("QDDevFreeFuncInfo"), 0u);
    }
}

TEST_F(LibraryModelProbeTest, MakerAndPaperAreFixedAnswersWithoutAnyCall) {
    // The first call creates the probe and clears the opening calls, so the final check sees only
    // what the two fixed queries did. They must write kDeviceDone and make no library call at all.
    Probe();
    std::uint32_t status = 7;
    EXPECT_TRUE(Probe().IsMakerDevice(&status));
    EXPECT_EQ(status, kDeviceDone);
    status = 7;
    EXPECT_EQ(Probe().GetMaxPaperSize(&status), u"a3");
    EXPECT_EQ(status, kDeviceDone);
    EXPECT_TRUE(Device().calls.empty());
}

}  // namespace
}  // namespace capsdb::device
