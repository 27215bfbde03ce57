/*
 * Checks SnmpSession over the test comm library, whose Script() sets answers, numbers and texts
 * and whose Ledger() records each call. The fixture opens the library from its folder in SetUp and
 * creates one session lazily with a fixed address and text. In TearDown it drops the session
 * before checking that nothing is left outstanding and no fault was logged. The tests cover
 * creation's argument and entry-point checks, the value count SnmpValueCount derives for get and
 * get-bulk requests, and how number and text requests size, fill, cut or leave their output.
 */
#include "capsdb/device/snmp_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capsdb/platform/library_loader.h"
#include "tests/support/test_comm_library/comm_library_folder.h"
#include "tests/support/test_comm_library/scripted_printer.h"

namespace capsdb {
namespace {

using test::Ledger;
using test::Script;

// An OID list (stream buffers are neither copied nor moved).
std::unique_ptr<StringList> OidList(std::initializer_list<const char*> texts) {
    auto list = std::make_unique<StringList>();
    // Appended in the given order, which is the order the library receives them.
    for (const char* text : texts) list->Append(StreamString(text));
    return list;
}

class SnmpSessionTest : public ::testing::Test {
protected:
    // Opens the test library from the folder; every session in the test uses this one loaded
    // library.
    void SetUp() override {
        ASSERT_TRUE(library_.Open(folder_.Path().u16string() + u"/capsdbcb.so"));
    }
    void TearDown() override {
        // The session goes first, so its close happens before the ledger is checked for leftovers
        // and faults.
        session_.reset();
        EXPECT_TRUE(Ledger().outstanding.empty());
        EXPECT_TRUE(Ledger().faults.empty());
    }
    SnmpSession& Session() {
        if (session_ == nullptr) session_ = SnmpSession::Create(&library_, "10.0.0.5", "gravel");
        return *session_;
    }
    // The value count the last request asked the library for.
    static std::uint64_t ValuesAsked(const char* entry) { return Ledger().Last(entry)->numbers[3]; }

    // Supplies the folder holding the test build of capsdbcb.so.
    test::CommLibraryFolder folder_;
    platform::LoadedLibrary library_;
    // Declared after library_, so it is destroyed first and never outlives the library it calls
    // into.
    std::unique_ptr<SnmpSession> session_;
};

TEST_F(SnmpSessionTest, CreateNeedsEveryArgumentAndTheLibrarysConsent) {
    // A null library, address or text gives no session, without calling the library.
    EXPECT_EQ(SnmpSession::Create(nullptr, "a", "c"), nullptr);
    EXPECT_EQ(SnmpSession::Create(&library_, nullptr, "c"), nullptr);
    EXPECT_EQ(SnmpSession::Create(&library_, "a", nullptr), nullptr);
    EXPECT_EQ(Ledger().Count("KSnmpCreateSession"), 0u);

    // The library's answer 0 refuses the session, and a refused session is never closed.
    Script().answers["KSnmpCreateSession"] = 0;
    EXPECT_EQ(SnmpSession::Create(&library_, "a", "c"), nullptr);
    EXPECT_EQ(Ledger().Count("KSnmpCloseSession"), 0u);

    Script().answers.erase("KSnmpCreateSession");
    auto session = SnmpSession::Create(&library_, "10.0.0.5", "gravel");
    ASSERT_NE(session, nullptr);
    // The address and the text reach the library in that order.
    EXPECT_EQ(Ledger().Last("KSnmpCreateSession")->texts,
              (std::vector<std::string>{"10.0.0.5", "gravel"}));
    session.reset();
    EXPECT_EQ(Ledger().Count("KSnmpCloseSession"), 1u);
}

TEST(SnmpSessionEntryPoints, MissingSessionFunctionGivesNoSession) {
    // A build lacking the SNMP request functions: Create gives up before asking for a session.
    test::CommLibraryFolder folder("without_snmp_requests");
    platform::LoadedLibrary library;
    ASSERT_TRUE(library.Open(folder.Path().u16string() + u"/capsdbcb.so"));
    EXPECT_EQ(SnmpSession::Create(&library, "10.0.0.5", "gravel"), nullptr);
    EXPECT_EQ(Ledger().Count("KSnmpCreateSession"), 0u);
}

TEST(SnmpValueCount, GetBulkMultipliesTheRepeatersAndOtherRequestsDoNot) {
    struct Case {
        std::uint32_t pdu, oids, nonRepeaters, maxRepetitions, expected;
    };
    // Get-bulk counts the non-repeaters plus the remaining OIDs times maxRepetitions: 1 + 1 × 10 =
    // 11, 0 + 3 × 4 = 12 and 2 + 0 × 10 = 2. More non-repeaters than OIDs gives 0. Other requests
    // count one value per OID whatever the other numbers are.
    const Case cases[] = {
        {kSnmpGetBulkRequest, 2, 1, 10, 11},
        {kSnmpGetBulkRequest, 3, 0, 4, 12},
        {kSnmpGetBulkRequest, 1, 2, 10, 0},
        {kSnmpGetBulkRequest, 2, 2, 10, 2},
        {kSnmpGetRequest, 3, 7, 10, 3},
        {kSnmpGetRequest, 0, 0, 0, 0},
        {kSnmpGetBulkRequest, 2, 0, UINT32_MAX, 0},  // more values than can be held
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SnmpValueCount(c.pdu, c.oids, c.nonRepeaters, c.maxRepetitions), c.expected)
            << c.pdu << " " << c.oids << " " << c.nonRepeaters << " " << c.maxRepetitions;
    }
}

TEST_F(SnmpSessionTest, NumberRequestsAskForTheValueCountAndFillTheBuffer) {
    // Three scripted numbers for three OIDs; a get request asks for one value per OID, so 4 and 9
    // play no part.
    Script().snmpNumbers = {5, 6, 7};
    WordStream words;
    const auto three = OidList({".1.1", ".1.2", ".1.3"});
    ASSERT_TRUE(Session().RequestIntegers(kSnmpGetRequest, *three, &words, 4, 9));
    EXPECT_EQ(ValuesAsked("KSnmpRequestdwValue"), 3u);
    EXPECT_EQ(Ledger().Last("KSnmpRequestdwValue")->texts,
              (std::vector<std::string>{".1.1", ".1.2", ".1.3"}));
    ASSERT_EQ(words.Length(), 3u);
    EXPECT_EQ(words[2], 7u);

    // Only two numbers are scripted, but the bulk request asks for 11 = 1 + 1 × 10, so the rest
    // stay zero.
    Script().snmpNumbers = {1, std::uint64_t{1} << 40};
    LongWordStream longs;
    ASSERT_TRUE(
        Session().RequestLongIntegers(kSnmpGetBulkRequest, *OidList({".1", ".2"}), &longs, 1, 10));
    EXPECT_EQ(ValuesAsked("KSnmpRequestqwValue"), 11u);
    // The numbers run: request type, OID count, 8, value count, non-repeaters, repetitions.
    EXPECT_EQ(Ledger().Last("KSnmpRequestqwValue")->numbers,
              (std::vector<std::uint64_t>{kSnmpGetBulkRequest, 2, 8, 11, 1, 10}));
    ASSERT_EQ(longs.Length(), 11u);
    // A value above 32 bits survives in the long-integer path.
    EXPECT_EQ(longs[1], std::uint64_t{1} << 40);
    EXPECT_EQ(longs[10], 0u);
}

TEST_F(SnmpSessionTest, FailedNumberRequestLeavesZerosAndImpossibleOnesAskNothing) {
    WordStream words;
    // After the failed request the stream holds exactly the two values asked for, both zero, and
    // not this earlier 99.
    words.Append(99);
    Script().snmpNumbers = {5, 6};
    Script().answers["KSnmpRequestdwValue"] = 0;
    EXPECT_FALSE(Session().RequestIntegers(kSnmpGetRequest, *OidList({".1", ".2"}), &words, 0, 0));
    ASSERT_EQ(words.Length(), 2u);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);

    // Each request below is impossible: a bulk request whose 2 non-repeaters exceed its 1 OID
    // counts 0 values, the list is empty, or the output is null. None of them reaches the library.
    const std::size_t calls = Ledger().calls.size();
    LongWordStream untouched;
    untouched.Append(42);
    EXPECT_FALSE(
        Session().RequestLongIntegers(kSnmpGetBulkRequest, *OidList({".1"}), &untouched, 2, 10));
    EXPECT_FALSE(Session().RequestLongIntegers(kSnmpGetRequest, StringList(), &untouched, 0, 0));
    EXPECT_FALSE(Session().RequestIntegers(kSnmpGetRequest, *OidList({".1"}), nullptr, 0, 0));
    EXPECT_EQ(Ledger().calls.size(), calls);
    ASSERT_EQ(untouched.Length(), 1u);
    EXPECT_EQ(untouched[0], 42u);
}

TEST_F(SnmpSessionTest, TextRequestsAppendOneTextPerValueWithinItsBuffer) {
    // Texts of length 2, of length 8 and longer, against an 8-byte buffer per value.
    Script().snmpTexts = {"ok", "exactly8", "a longer answer than fits"};
    StringList results;
    // Texts are appended after what the list already holds, unlike number requests, which replace
    // their buffer.
    results.Append(StreamString("earlier"));
    ASSERT_TRUE(
        Session().RequestStrings(kSnmpGetRequest, *OidList({".1", ".2", ".3"}), &results, 8, 0, 0));
    // The buffer size 8 goes to the library as the third number, and three values are asked for
    // three OIDs.
    EXPECT_EQ(Ledger().Last("KSnmpRequestszValue")->numbers,
              (std::vector<std::uint64_t>{kSnmpGetRequest, 3, 8, 3, 0, 0}));
    ASSERT_EQ(results.Length(), 4u);
    EXPECT_EQ(results[0].Text(), "earlier");
    EXPECT_EQ(results[1].Text(), "ok");
    EXPECT_EQ(results[2].Text(), "exactly8");  // fills the buffer, no terminator
    // A text longer than the buffer is cut to its first 8 bytes.
    EXPECT_EQ(results[3].Text(), "a longer");

    // A refused request, a null list or no OIDs each fail and append nothing.
    Script().answers["KSnmpRequestszValue"] = 0;
    EXPECT_FALSE(Session().RequestStrings(kSnmpGetRequest, *OidList({".1"}), &results, 8, 0, 0));
    EXPECT_FALSE(Session().RequestStrings(kSnmpGetRequest, *OidList({".1"}), nullptr, 8, 0, 0));
    EXPECT_FALSE(Session().RequestStrings(kSnmpGetRequest, StringList(), &results, 8, 0, 0));
    EXPECT_EQ(results.Length(), 4u);
}

}  // namespace
}  // namespace capsdb
