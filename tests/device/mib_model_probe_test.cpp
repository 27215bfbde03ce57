/*
 * Tests MibModelProbe, which answers the same model questions by reading MIB objects through a
 * loaded comm library. Script() sets the texts and numbers returned for each OID and the answers
 * of library entries, and Ledger() records each entry-point call. SetUp scripts a system name,
 * creates the probe from the fixture's library and clears the ledger, so a test sees only its own
 * query's calls. Each read starts an exchange with MIBSetupCommunication, whose third text is the
 * OID, which lets OidsRead report which objects were read and in what order. Failed reads fall
 * back to defaults: an empty name, "monochrome", "a4" or false.
 */
#include "capsdb/device/mib_model_probe.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capsdb/platform/code_page.h"
#include "tests/support/ansi_code_page_test.h"
#include "tests/support/test_comm_library/comm_ledger_checks.h"
#include "tests/support/test_comm_library/comm_library_folder.h"
#include "tests/support/test_comm_library/loaded_comm_library_test.h"

namespace capsdb::device {
namespace {

using test::Ledger;
using test::Script;

class MibModelProbeTest : public test::LoadedCommLibraryTest {
protected:
    void SetUp() override {
        LoadedCommLibraryTest::SetUp();
        // If the base SetUp failed fatally there is no usable library, so the probe is not
        // created.
        if (HasFatalFailure()) return;
        Script().mibTexts[kMibSysName] = {"office-printer"};
        std::uint32_t status = 9;
        probe_ = MibModelProbe::Create(library_.get(), &status);
        ASSERT_NE(probe_, nullptr);
        EXPECT_EQ(status, kDeviceDone);
        Ledger().calls.clear();
    }
    // Lets the base fixture drop the probe when it releases the library's users.
    void ReleaseUsers() override { probe_.reset(); }
    // The OIDs of the exchanges started, in order.
    static std::vector<std::string> OidsRead() {
        std::vector<std::string> oids;
        for (const auto& call : Ledger().calls) {
            // at(2) throws if a setup call was recorded with fewer than three texts, instead of
            // reading past them.
            if (call.entry == "MIBSetupCommunication") oids.push_back(call.texts.at(2));
        }
        return oids;
    }

    std::unique_ptr<MibModelProbe> probe_;
};

TEST(MibModelProbeCreate, ProbeWithoutAChannelGivesTheSessionsStatus) {
    test::CommLibraryFolder folder;
    auto library = test::MakeCommLibrary();
    // This test builds its own library instead of using the fixture's. Address answer 1 makes
    // Create report kDeviceNoAddress, and a null library makes it report kDeviceFailed.
    ASSERT_TRUE(library->Load(test::CommLibraryFolder::Handle()));
    Script().answers["QDGetWinPrnAddr"] = 1;
    std::uint32_t status = 9;
    EXPECT_EQ(MibModelProbe::Create(library.get(), &status), nullptr);
    EXPECT_EQ(status, kDeviceNoAddress);
    EXPECT_EQ(MibModelProbe::Create(nullptr, &status), nullptr);
    EXPECT_EQ(status, kDeviceFailed);
    library.reset();
    // Once the library is gone, the ledger must show everything it opened as closed.
    test::ExpectLedgerSettled();
}

TEST_F(MibModelProbeTest, ModelNameIsSysNameInTheThreadCodePage) {
    // The scripted name is narrow bytes. The expected text shows they are converted through the
    // thread's ANSI code page, here 1252.
    platform::SetThreadAnsiCodePage(1252);
    Script().mibTexts[kMibSysName] = {"Caf\xE9 printer"};
    std::uint32_t status = 9;
    EXPECT_EQ(probe_->GetModelName(&status), u"Caf\u00e9 printer");
    EXPECT_EQ(status, kDeviceDone);

    // Unlike the library probe, this probe writes kDeviceDone on success, and a refused OID gives
    // an empty name with kDeviceFailed.
    Script().mibRefusedOids = {kMibSysName};
    EXPECT_EQ(probe_->GetModelName(&status), u"");
    EXPECT_EQ(status, kDeviceFailed);
}

TEST_F(MibModelProbeTest, ColorTypeIsColorForFourColorantsOnly) {
    const std::pair<std::optional<std::uint32_t>, std::u16string> cases[] = {
        {4, u"color"}, {3, u"monochrome"}, {1, u"monochrome"}, {std::nullopt, u"monochrome"}};
    for (const auto& [colorants, color] : cases) {
        // Missing cases are labelled 0xFFFF in the trace, which keeps them apart from the counted
        // cases.
        SCOPED_TRACE(colorants.value_or(0xFFFF));
        Script().mibNumbers.erase(kMibMarkerProcessColorants);
        if (colorants) Script().mibNumbers[kMibMarkerProcessColorants] = *colorants;
        std::uint32_t status = 9;
        EXPECT_EQ(probe_->GetColorType(&status), color);
        EXPECT_EQ(status, colorants ? kDeviceDone : kDeviceFailed);
    }
}

TEST_F(MibModelProbeTest, MaxPaperSizeIsA3WhenThePathTakesA3EitherWayRound) {
    struct Case {
        std::optional<std::uint32_t> unit, feed, crossFeed;
        const char16_t* paper;
        std::uint32_t status;
        std::size_t reads;
    };
    // One dimension must reach 297000 and the other 420000, in either order: 297000 by 420000 is
    // "a3", while 296999 by 420000 is "a4". Another unit still has its sizes judged but reports
    // kDeviceFailed. The first unreadable object ends the reads, which the read counts 1, 2 and 3
    // show.
    const Case cases[] = {
        {4, 297000, 420000, u"a3", kDeviceDone, 3},
        {4, 296999, 420000, u"a4", kDeviceDone, 3},
        {4, 420000, 297000, u"a3", kDeviceDone, 3},
        {4, 420000, 296999, u"a4", kDeviceDone, 3},
        {4, 0xFFFFFFFF, 0xFFFFFFFF, u"a3", kDeviceDone, 3},
        // Another unit is reported, and the sizes are still judged.
        {3, 420000, 420000, u"a3", kDeviceFailed, 3},
        // An unreadable object ends the reads.
        {std::nullopt, 420000, 420000, u"a4", kDeviceFailed, 1},
        {4, std::nullopt, 420000, u"a4", kDeviceFailed, 2},
        {4, 420000, std::nullopt, u"a4", kDeviceFailed, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.unit.value_or(0) << " " << c.feed.value_or(0) << " "
                                        << c.crossFeed.value_or(0));
        // Clearing per case makes OidsRead show only this case's exchanges.
        Ledger().calls.clear();
        auto& numbers = Script().mibNumbers;
        numbers.clear();
        if (c.unit) numbers[kMibMediaPathSizeUnit] = *c.unit;
        if (c.feed) numbers[kMibMediaPathMaxFeed] = *c.feed;
        if (c.crossFeed) numbers[kMibMediaPathMaxCrossFeed] = *c.crossFeed;
        std::uint32_t status = 9;
        EXPECT_EQ(probe_->GetMaxPaperSize(&status), c.paper);
        EXPECT_EQ(status, c.status);
        const std::vector<std::string> order = {kMibMediaPathSizeUnit, kMibMediaPathMaxFeed,
                                                kMibMediaPathMaxCrossFeed};
        EXPECT_EQ(OidsRead(), std::vector<std::string>(order.begin(), order.begin() + c.reads));
    }
}

TEST_F(MibModelProbeTest, MakerDeviceNeedsTheMakersObjectAndItsExactObjectId) {
    struct Case {
        std::optional<std::string> objectId;
        bool makerObject;
        bool maker;
        std::uint32_t status;
    };
    const std::string id = kMakerSysObjectId;
    // Only the exact object ID counts: a changed last character or an extra ".1" fails. A missing
    // maker object gives false with kDeviceFailed, while a missing object ID gives false with
    // kDeviceDone.
    const Case cases[] = {
        {id, true, true, kDeviceDone},
        {id, false, false, kDeviceFailed},
        {id.substr(0, id.size() - 1) + "2", true, false, kDeviceDone},
        {id + ".1", true, false, kDeviceDone},
        {std::nullopt, true, false, kDeviceDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objectId.value_or("(none)"));
        Script().mibTexts.erase(kMibSysObjectId);
        Script().mibTexts.erase(kMibMakerObject);
        if (c.objectId) Script().mibTexts[kMibSysObjectId] = {*c.objectId};
        if (c.makerObject) Script().mibTexts[kMibMakerObject] = {"anything"};
        std::uint32_t status = 9;
        EXPECT_EQ(probe_->IsMakerDevice(&status), c.maker);
        EXPECT_EQ(status, c.status);
    }
    // The ledger is not cleared between cases, so these entries come from the first case: the
    // object ID is read before the maker object.
    EXPECT_EQ(OidsRead().front(), kMibSysObjectId);
    EXPECT_EQ(OidsRead().at(1), kMibMakerObject);
}

// The interpreter list: PCL XL support and the PostScript interpreter.
TEST_F(MibModelProbeTest, InterpreterListGivesPclXlAndThePostScriptType) {
    struct Case {
        std::vector<std::string> interpreters;
        bool pclXl;
        const char16_t* postScript;
    };
    // PCL XL support takes the exact string anywhere in the list. The PostScript type comes from
    // the first known interpreter, and a list with none leaves the type untouched.
    const Case cases[] = {
        {{"PCL XL Emulation"}, true, u"kept"},
        {{"PCL XL Emulation ", "pcl xl emulation"}, false, u"kept"},
        {{"PCL 6", "PS 3 Emulation", "Adobe PostScript 3"}, false, u"emulationpostscript"},
        {{"Adobe PostScript 3", "PS 3 Emulation", "PCL XL Emulation"}, true, u"adobepostscript"},
        {{"Adobe PostScript 3 "}, false, u"kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interpreters.front());
        Script().mibTexts[kMibInterpreterDescription] = c.interpreters;
        std::uint32_t status = 9;
        EXPECT_EQ(probe_->SupportsPclXl(&status), c.pclXl);
        EXPECT_EQ(status, kDeviceDone);
        std::u16string type = u"kept";
        EXPECT_TRUE(probe_->GetPostScriptType(&type));
        EXPECT_EQ(type, c.postScript);
    }
}

TEST_F(MibModelProbeTest, InterpreterListWithoutValuesAnswersFalse) {
    // An empty value list makes both queries false, leaves the type untouched, accepts a null type
    // pointer, and requests no value at all.
    Script().mibTexts[kMibInterpreterDescription] = {};
    std::uint32_t status = 9;
    EXPECT_FALSE(probe_->SupportsPclXl(&status));
    EXPECT_EQ(status, kDeviceFailed);
    std::u16string type = u"kept";
    EXPECT_FALSE(probe_->GetPostScriptType(&type));
    EXPECT_EQ(type, u"kept");
    EXPECT_FALSE(probe_->GetPostScriptType(nullptr));
    EXPECT_EQ(Ledger().Count("MIBRequestValueEX"), 0u);
}

// A MIB exchange that does not start fails every query with its default
// answer.
TEST_F(MibModelProbeTest, ExchangesThatDoNotStartGiveTheDefaultAnswers) {
    Script().mibNumbers[kMibMarkerProcessColorants] = 4;
    Script().mibTexts[kMibInterpreterDescription] = {"PCL XL Emulation"};
    // A setup answer of 0 makes every query fall back to its default, even though colorants and
    // interpreters are scripted.
    Script().answers["MIBSetupCommunication"] = 0;
    std::uint32_t status = 9;
    EXPECT_EQ(probe_->GetModelName(&status), u"");
    EXPECT_EQ(status, kDeviceFailed);
    status = 9;
    EXPECT_FALSE(probe_->SupportsPclXl(&status));
    EXPECT_EQ(status, kDeviceFailed);
    status = 9;
    EXPECT_FALSE(probe_->IsMakerDevice(&status));
    EXPECT_EQ(status, kDeviceFailed);
    status = 9;
    EXPECT_EQ(probe_->GetColorType(&status), u"monochrome");
    EXPECT_EQ(status, kDeviceFailed);
    status = 9;
    EXPECT_EQ(probe_->GetMaxPaperSize(&status), u"a4");
    EXPECT_EQ(status, kDeviceFailed);
    // Each setup call is matched by an end call, even though every setup here answered 0.
    EXPECT_EQ(Ledger().Count("MIBSetupCommunication"), Ledger().Count("MIBEndCommunication"));
}

}  // namespace
}  // namespace capsdb::device
