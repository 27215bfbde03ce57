/*
 * Tests MibSession, which opens a channel to a device through a scripted comm library and reads
 * integer, string and string-column MIB values over it. The fixture loads the library, scripts a
 * sysName so that Create succeeds, then clears the ledger so each test sees only the calls its own
 * reads make. TearDown drops the session before the library it points into, then checks the
 * ledger. The tests check that each read is framed by one setup call and one end call, that failed
 * reads leave their outputs as they were, and that value buffers and value counts stay within
 * their limits.
 */
#include "capsdb/device/mib_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capsdb/device/mib_model_probe.h"
#include "tests/support/test_comm_library/comm_ledger_checks.h"
#include "tests/support/test_comm_library/comm_library_folder.h"

namespace capsdb::device {
namespace {

using test::Ledger;
using test::Script;

// An OID scripted with a list of text values and read as a column.
constexpr const char* kColumn = ".1.3.6.1.2.1.43.15.1.1.5.1";
// An OID scripted with a single integer.
constexpr const char* kNumber = ".1.3.6.1.2.1.43.10.2.1.6.1.1";

// The MIB entry points called, leaving out the exchange that opened the
// channel.
std::vector<std::string> MibCalls() {
    std::vector<std::string> names;
    for (const auto& call : Ledger().calls) {
        // rfind with position 0 only looks for the prefix at the very start, so this keeps entries
        // that begin with "MIB", plus the count call, which has no such prefix.
        if (call.entry.rfind("MIB", 0) == 0 || call.entry == "GetValueNum") {
            names.push_back(call.entry);
        }
    }
    return names;
}

class MibSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = test::MakeCommLibrary();
        ASSERT_TRUE(library_->Load(test::CommLibraryFolder::Handle()));
        // Create reads sysName while opening the channel and fails without a readable one, as the
        // "sysName unreadable" case below shows.
        Script().mibTexts[kMibSysName] = {"office-printer"};
        // Preset to a value Create would not leave behind on its own, so the check below proves
        // that Create wrote the status.
        std::uint32_t status = 9;
        session_ = MibSession::Create(library_.get(), &status);
        ASSERT_NE(session_, nullptr);
        EXPECT_EQ(status, kDeviceDone);
        // Create's own opening exchange is cleared here, so every count in the tests starts from
        // zero.
        Ledger().calls.clear();
    }
    void TearDown() override {
        // The session goes first because it holds the raw library pointer taken with get().
        session_.reset();
        library_.reset();
        test::ExpectLedgerSettled();
    }

    test::CommLibraryFolder folder_;
    std::unique_ptr<CommLibrary> library_;
    std::unique_ptr<MibSession> session_;
};

TEST(MibSessionCreate, ChannelThatDoesNotOpenGivesItsStatus) {
    struct Case {
        const char* what;
        const char* entry;
        std::int64_t answer;
        bool sysName;
        std::uint32_t status;
    };
    // Each case scripts one entry's answer, or nothing when entry is empty, and says whether
    // sysName is readable: QDGetWinPrnAddr answering 5 gives kDeviceNoAddress, and MIBLoadModule
    // answering 0 gives kDeviceFailed.
    const Case cases[] = {
        {"no address", "QDGetWinPrnAddr", 5, true, kDeviceNoAddress},
        {"module refused", "MIBLoadModule", 0, true, kDeviceFailed},
        {"sysName unreadable", "", 0, false, kDeviceFailed},
        {"open", "", 0, true, kDeviceDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder and library, torn down and checked at the end of its
        // iteration, as the fixture does for single tests.
        test::CommLibraryFolder folder;
        auto library = test::MakeCommLibrary();
        ASSERT_TRUE(library->Load(test::CommLibraryFolder::Handle()));
        if (*c.entry != '\0') Script().answers[c.entry] = c.answer;
        if (c.sysName) Script().mibTexts[kMibSysName] = {"office-printer"};
        std::uint32_t status = 9;
        auto session = MibSession::Create(library.get(), &status);
        EXPECT_EQ(status, c.status);
        // A session comes back exactly when the status is kDeviceDone.
        EXPECT_EQ(session != nullptr, c.status == kDeviceDone);
        session.reset();
        library.reset();
        test::ExpectLedgerSettled();
    }
    std::uint32_t status = 9;
    // A null library gives no session and still writes kDeviceFailed to the status.
    EXPECT_EQ(MibSession::Create(nullptr, &status), nullptr);
    EXPECT_EQ(status, kDeviceFailed);
}

// Every read is one exchange: start for the OID, one request, end whatever
// happened.
TEST_F(MibSessionTest, EveryReadIsFramedByOneExchange) {
    Script().mibNumbers[kNumber] = 7;
    Script().mibTexts[kColumn] = {"one", "two"};
    std::uint32_t number = 0;
    ASSERT_TRUE(ReadMibInteger(*session_, kNumber, &number));
    EXPECT_EQ(number, 7u);
    std::string text;
    ASSERT_TRUE(ReadMibString(*session_, kColumn, &text));
    EXPECT_EQ(text, "one");
    // ReadMibStrings appends to what the vector already holds instead of replacing it.
    std::vector<std::string> texts = {"earlier"};
    ASSERT_TRUE(ReadMibStrings(*session_, kColumn, &texts));
    EXPECT_EQ(texts, (std::vector<std::string>{"earlier", "one", "two"}));

    // Three reads make four exchanges: the column read counts its values with GetValueNum in one
    // exchange, then fetches them with MIBRequestValueEX in another.
    EXPECT_EQ(MibCalls(),
              (std::vector<std::string>{
                  "MIBSetupCommunication", "MIBRequestdwValue", "MIBEndCommunication",
                  "MIBSetupCommunication", "MIBRequestValue", "MIBEndCommunication",
                  "MIBSetupCommunication", "GetValueNum", "MIBEndCommunication",
                  "MIBSetupCommunication", "MIBRequestValueEX", "MIBEndCommunication"}));
    const auto* setup = Ledger().Last("MIBSetupCommunication");
    // The last setup, for the column values, is passed the address and community the session found
    // when it opened, then the OID.
    EXPECT_EQ(setup->texts, (std::vector<std::string>{"192.0.2.7", "gravel", kColumn}));
    // ReadMibStrings passes fixed arguments to the count call, unlike GetValueCount further down,
    // which forwards its own.
    EXPECT_EQ(Ledger().Last("GetValueNum")->numbers, (std::vector<std::uint64_t>{10, 5}));
    // The values call gets the per-value buffer size, 256, the same as kMibValueBytes in the
    // capped-count test, and the count 2 that GetValueNum reported for the two scripted texts.
    EXPECT_EQ(Ledger().Last("MIBRequestValueEX")->numbers, (std::vector<std::uint64_t>{256, 2}));
    // The single-string request also gets the 256-byte buffer size as its second argument.
    EXPECT_EQ(Ledger().Last("MIBRequestValue")->numbers, (std::vector<std::uint64_t>{160, 256}));
}

TEST_F(MibSessionTest, ReadsThatFailLeaveTheOutputAndStillEndTheExchange) {
    Script().mibTexts[kColumn] = {"one"};
    Script().mibNumbers[kNumber] = 7;
    // A refused OID makes the exchange for it fail to start.
    Script().mibRefusedOids = {kColumn, kNumber};
    const auto expectReadsFail = [&] {
        std::uint32_t number = 3;
        EXPECT_FALSE(ReadMibInteger(*session_, kNumber, &number));
        std::string text = "kept";
        EXPECT_FALSE(ReadMibString(*session_, kColumn, &text));
        std::vector<std::string> texts;
        EXPECT_FALSE(ReadMibStrings(*session_, kColumn, &texts));
        // On failure every output keeps the value it held before the read.
        EXPECT_EQ(number, 3u);
        EXPECT_EQ(text, "kept");
        EXPECT_TRUE(texts.empty());
    };
    expectReadsFail();
    // One exchange per read: with the count refused, the column read never reaches its values
    // exchange, and each exchange is still ended.
    EXPECT_EQ(Ledger().Count("MIBSetupCommunication"), 3u);
    EXPECT_EQ(Ledger().Count("MIBEndCommunication"), 3u);

    // The exchange starts but the request fails.
    Script().mibRefusedOids.clear();
    // A request entry answering 0 counts as failure even though the exchange started.
    Script().answers["MIBRequestdwValue"] = 0;
    Script().answers["MIBRequestValue"] = 0;
    Script().answers["MIBRequestValueEX"] = 0;
    expectReadsFail();
    // The column read is two exchanges: its count, then its values.
    EXPECT_EQ(Ledger().Count("MIBSetupCommunication"), 7u);
    EXPECT_EQ(Ledger().Count("MIBEndCommunication"), 7u);
}

TEST_F(MibSessionTest, ColumnWithoutValuesIsNotRequested) {
    std::vector<std::string> texts;
    // Nothing is scripted for the column, so the count is 0, no values are requested and the read
    // fails.
    EXPECT_FALSE(ReadMibStrings(*session_, kColumn, &texts));
    EXPECT_EQ(Ledger().Count("MIBRequestValueEX"), 0u);
    // A null output fails as well.
    EXPECT_FALSE(ReadMibStrings(*session_, kColumn, nullptr));
}

// A value that fills its whole buffer comes without a terminator: it is read
// up to the buffer's end and no further.
TEST_F(MibSessionTest, ValuesThatFillTheBufferEndAtItsEnd) {
    const std::string full(kMibValueBytes, 'x');
    // "tail" lies past the end of the first value's buffer, so it must not show up in that value.
    Script().mibTexts[kColumn] = {full + "tail", "b"};
    std::string text;
    ASSERT_TRUE(ReadMibString(*session_, kColumn, &text));
    EXPECT_EQ(text, full);
    std::vector<std::string> texts;
    ASSERT_TRUE(ReadMibStrings(*session_, kColumn, &texts));
    EXPECT_EQ(texts, (std::vector<std::string>{full, "b"}));
}

// The device's value count sizes the buffers: a count past the cap asks for
// the cap's number of values only.
TEST_F(MibSessionTest, ValueCountIsCappedBeforeBuffersAreMade) {
    Script().mibTexts[kColumn] = {"one", "two"};
    // The device reports the largest 32-bit count; it is cut to kMaxMibValues before any buffer is
    // made.
    Script().answers["GetValueNum"] = 0xFFFFFFFF;
    std::vector<std::string> texts;
    ASSERT_TRUE(ReadMibStrings(*session_, kColumn, &texts));
    EXPECT_EQ(Ledger().Last("MIBRequestValueEX")->numbers,
              (std::vector<std::uint64_t>{kMibValueBytes, kMaxMibValues}));
    // kMaxMibValues values come back; those past the two scripted ones are empty, which this check
    // relies on the cap being above 2.
    ASSERT_EQ(texts.size(), kMaxMibValues);
    EXPECT_EQ(texts[0], "one");
    EXPECT_EQ(texts[1], "two");
    EXPECT_EQ(texts[2], "");
}

TEST_F(MibSessionTest, ValueCountAndValuesTakeTheLinkTheyAreGiven) {
    Script().mibTexts[kColumn] = {"one", "two", "three"};
    // GetValueCount forwards its last two arguments straight to GetValueNum and returns the count
    // it reports.
    EXPECT_EQ(session_->GetValueCount(session_->Link(), kColumn, 3, 4), 3u);
    EXPECT_EQ(Ledger().Last("GetValueNum")->numbers, (std::vector<std::uint64_t>{3, 4}));
    std::vector<char> first(kMibValueBytes), second(kMibValueBytes);
    std::vector<char*> buffers = {first.data(), second.data()};
    // GetValueAt fills only as many buffers as it is given: two buffers for three scripted values
    // hold the first two.
    ASSERT_TRUE(session_->GetValueAt(session_->Link(), kColumn, &buffers));
    EXPECT_EQ(std::string(first.data()), "one");
    EXPECT_EQ(std::string(second.data()), "two");
    // Without a buffer list it fails.
    EXPECT_FALSE(session_->GetValueAt(session_->Link(), kColumn, nullptr));

    Script().mibRefusedOids = {kColumn};
    // With the OID refused the count is 0 and the values read fails, yet every started exchange is
    // still ended.
    EXPECT_EQ(session_->GetValueCount(session_->Link(), kColumn, 3, 4), 0u);
    EXPECT_FALSE(session_->GetValueAt(session_->Link(), kColumn, &buffers));
    EXPECT_EQ(Ledger().Count("MIBSetupCommunication"), Ledger().Count("MIBEndCommunication"));
}

}  // namespace
}  // namespace capsdb::device
