/*
 * Tests DeviceLinkProxy, which forwards calls to a loaded CommLibrary and converts the library's
 * answers into standard containers and status values. SetUp names the printer and community, loads
 * the library and creates one proxy over it. TearDown destroys the proxy and then the library, and
 * requires the ledger to hold no outstanding calls or faults and equal loads and frees. The tests
 * check how bidi answers, device addresses, model text and SNMP results are converted, which
 * status each unopened channel reports, and that null containers are turned away before the
 * library is asked. They also check that destroying a proxy leaves the library's channels open for
 * another proxy.
 */
#include "capsdb/device/device_link_proxy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_comm_library/comm_library_folder.h"
#include "tests/support/test_comm_library/scripted_printer.h"

namespace capsdb {
namespace {

using test::Ledger;
using test::Script;

class DeviceLinkProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = std::make_unique<CommLibrary>();
        // Printer name and community are assigned before Load, while the library is not yet
        // loaded.
        library_->PrinterName().Assign("Office Printer");
        library_->Community().Assign("gravel");
        ASSERT_TRUE(library_->Load(test::CommLibraryFolder::Handle()));
        proxy_ = DeviceLinkProxy::Create(library_.get());
        ASSERT_NE(proxy_, nullptr);
    }
    void TearDown() override {
        // The proxy goes before the library it was created over, and only then is the ledger
        // checked for leftovers.
        proxy_.reset();
        library_.reset();
        EXPECT_TRUE(Ledger().outstanding.empty());
        EXPECT_TRUE(Ledger().faults.empty());
        EXPECT_EQ(Ledger().loads, Ledger().frees);
    }
    // Opens the bidi port and then a request under kBidiRequestKey. Both must answer kDeviceDone,
    // and the bidi getters take the context this returns.
    void* OpenContext() {
        void* context = nullptr;
        EXPECT_EQ(proxy_->OpenBidiPort(nullptr), kDeviceDone);
        EXPECT_EQ(proxy_->OpenBidiRequest(&context, kBidiRequestKey), kDeviceDone);
        return context;
    }

    test::CommLibraryFolder folder_;
    std::unique_ptr<CommLibrary> library_;
    std::unique_ptr<DeviceLinkProxy> proxy_;
};

TEST(DeviceLinkProxyCreate, NullLibraryGivesNoProxy) {
    EXPECT_EQ(DeviceLinkProxy::Create(nullptr), nullptr);
}

TEST_F(DeviceLinkProxyTest, DeviceAddressAppendsEveryByteWhateverTheStatus) {
    std::vector<std::uint8_t> bytes = {0xEE};
    // 1025 bytes are appended after the existing 0xEE, giving 1026. The bytes from index 1 read as
    // a zero-terminated text.
    ASSERT_EQ(proxy_->GetDeviceAddress(&bytes), kDeviceDone);
    ASSERT_EQ(bytes.size(), 1026u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 1)), "192.0.2.7");

    Script().answers["QDGetWinPrnAddr"] = 2;
    std::vector<std::uint8_t> failed;
    // A refused address read still appends its 1025 bytes but reports kDeviceNoAddress, while a
    // null vector gives kDeviceFailed.
    EXPECT_EQ(proxy_->GetDeviceAddress(&failed), kDeviceNoAddress);
    EXPECT_EQ(failed.size(), 1025u);
    EXPECT_EQ(proxy_->GetDeviceAddress(nullptr), kDeviceFailed);
}

TEST_F(DeviceLinkProxyTest, NullContainersAnswerTwoWithoutAskingTheLibrary) {
    void* context = OpenContext();
    // Comparing the call count before and after proves the null checks come before any library
    // call.
    const std::size_t calls = Ledger().calls.size();
    EXPECT_EQ(proxy_->GetBidiData(context, 1, nullptr), kDeviceFailed);
    EXPECT_EQ(proxy_->GetBidiIntegers(context, 1, nullptr), kDeviceFailed);
    EXPECT_EQ(proxy_->GetBidiStrings(context, 1, nullptr), kDeviceFailed);
    EXPECT_EQ(proxy_->GetBidiString(context, 1, nullptr), kDeviceFailed);
    EXPECT_EQ(proxy_->GetModelText(nullptr), kDeviceFailed);
    EXPECT_EQ(Ledger().calls.size(), calls);
}

TEST_F(DeviceLinkProxyTest, BidiAnswersBecomeStandardContainers) {
    void* context = OpenContext();
    // The eight bytes read as the 4-byte little-endian words 7 and 9. The text item splits at its
    // zeros into "ab" and "c", and the data item keeps its inner zero.
    Script().bidiItems[1] = test::BidiItem{{7, 0, 0, 0, 9, 0, 0, 0}, 4, 2, std::nullopt};
    Script().bidiItems[2] = test::BidiItem{{'a', 'b', 0, 'c', 0}, 1, 2, std::nullopt};
    Script().bidiItems[3] = test::BidiItem{{0xAA, 0, 0xBB}, 1, 3, std::nullopt};

    std::vector<std::uint32_t> words = {1};
    EXPECT_EQ(proxy_->GetBidiIntegers(context, 1, &words), kDeviceDone);
    // Words are appended after the existing 1, just as the strings are appended after "first".
    EXPECT_EQ(words, (std::vector<std::uint32_t>{1, 7, 9}));

    std::vector<std::string> texts = {"first"};
    EXPECT_EQ(proxy_->GetBidiStrings(context, 2, &texts), kDeviceDone);
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "ab", "c"}));

    std::string text = "replaced";
    EXPECT_EQ(proxy_->GetBidiString(context, 2, &text), kDeviceDone);
    // The single-string getter replaces the text with the first string only.
    EXPECT_EQ(text, "ab");

    std::vector<std::uint8_t> data;
    EXPECT_EQ(proxy_->GetBidiData(context, 3, &data), kDeviceDone);
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0xAA, 0, 0xBB}));

    std::string model;
    EXPECT_EQ(proxy_->GetModelText(&model), kDeviceDone);
    EXPECT_EQ(model, "Scripted Model");
}

TEST_F(DeviceLinkProxyTest, ClosedChannelsAnswerTheirStatusThroughTheProxy) {
    std::vector<std::uint32_t> words;
    std::string model = "kept";
    std::uint32_t word = 0;
    // With nothing opened, each channel reports its own status: kDeviceBidiNotOpen for bidi calls,
    // kDeviceNotOpen for device calls and kDeviceMibNotOpen for MIB calls.
    EXPECT_EQ(proxy_->GetBidiIntegers(nullptr, 1, &words), kDeviceBidiNotOpen);
    EXPECT_EQ(proxy_->GetModelText(&model), kDeviceBidiNotOpen);
    EXPECT_EQ(model, "");  // the empty scratch text is assigned
    EXPECT_EQ(proxy_->GetCategory(0, &word), kDeviceNotOpen);
    EXPECT_EQ(proxy_->GetMibValueCount(10, 5), std::uint32_t{kDeviceMibNotOpen});
    EXPECT_FALSE(proxy_->StartMibCommunication(".1.3.6.1.2.1.1.5.0"));

    StringList oids;
    oids.Append(StreamString(".1.3"));
    WordStream results;
    // An SNMP request with no session returns false and appends nothing.
    EXPECT_FALSE(proxy_->RequestSnmpIntegers(kSnmpGetRequest, oids, &results, 0, 0));
    EXPECT_EQ(results.Length(), 0u);
}

TEST_F(DeviceLinkProxyTest, ForwardsToTheLibraryAndLeavesItsChannelsOpen) {
    Script().mibTexts[".1.3.6.1.2.1.1.5.0"] = {"office-printer"};
    Script().snmpNumbers = {3};
    ASSERT_EQ(proxy_->OpenDevice(), kDeviceDone);
    ASSERT_EQ(proxy_->OpenMib(), kDeviceDone);
    ASSERT_EQ(proxy_->OpenSnmpSession(), kDeviceDone);

    void* record = nullptr;
    // A record obtained with GetInfo is handed back through FreeInfo with the same level, 4, so
    // the ledger settles in TearDown.
    ASSERT_EQ(proxy_->GetInfo(2, 0, 4, 0, &record), kDeviceDone);
    proxy_->FreeInfo(record, 4);

    StringList oids;
    oids.Append(StreamString(".1.3"));
    WordStream words;
    EXPECT_TRUE(proxy_->RequestSnmpIntegers(kSnmpGetRequest, oids, &words, 0, 0));
    ASSERT_EQ(words.Length(), 1u);
    EXPECT_EQ(words[0], 3u);
    Script().snmpTexts = {"text"};
    StringList texts;
    EXPECT_TRUE(proxy_->RequestSnmpStrings(kSnmpGetRequest, oids, &texts, 16, 0, 0));
    ASSERT_EQ(texts.Length(), 1u);
    EXPECT_EQ(texts[0].Text(), "text");

    // A second proxy over the same library finds the channels still open.
    proxy_.reset();
    auto other = DeviceLinkProxy::Create(library_.get());
    std::uint32_t word = 2;
    EXPECT_EQ(other->GetCategory(0, &word), kDeviceDone);
    // No close or unload was recorded and only one QDDevOpenEx happened, so the second proxy
    // reused the device channel that the first proxy opened.
    EXPECT_EQ(Ledger().Count("QDDevClose"), 0u);
    EXPECT_EQ(Ledger().Count("MIBUnloadModule"), 0u);
    EXPECT_EQ(Ledger().Count("QDDevOpenEx"), 1u);
}

}  // namespace
}  // namespace capsdb
