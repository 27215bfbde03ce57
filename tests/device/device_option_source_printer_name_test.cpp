// The device option source when neither the bidi port nor the device
// connection of the communication library opens, and the print queue's name
// is all that reaches the printer, through the vendor's device library.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capsdb/device/comm_library.h"
#include "capsdb/device/device_option_source.h"
#include "capsdb/host/host_storage.h"
#include "tests/support/fake_host.h"
#include "tests/support/printer_name_library_test.h"
#include "tests/support/test_comm_library/comm_ledger_checks.h"
#include "tests/support/test_comm_library/comm_library_folder.h"

namespace capsdb::device {
namespace {

using test::DeviceRecordBuilder;
using test::kPrinterNameQueue;

// Every test here starts with the bidi port refused and the device connection failing, which
// leaves only the printer-name path open to Open.
class DeviceOptionSourcePrinterNameTest : public test::PrinterNameLibraryTest {
protected:
    void SetUp() override {
        PrinterNameLibraryTest::SetUp();
        // A comm library of its own is loaded on top of the printer-name library set up by the
        // base class.
        comm_ = test::MakeCommLibrary();
        ASSERT_TRUE(comm_->Load(test::CommLibraryFolder::Handle()));
        // The bidi port and the device connection both fail (status 2).
        test::Script().answers["KelvoOpenPort2ExW"] = 0;
        test::Script().answers["QDDevConnectInfo"] = 5;
    }
    // The source goes before the comm library it was opened over, and then the ledger must hold
    // nothing outstanding.
    void DropObjects() override {
        source_.reset();
        comm_.reset();
        test::ExpectLedgerSettled();
    }
    // A new source is built on each call, so loop cases never reuse the state of an earlier Open.
    std::uint32_t Open() {
        source_ = std::make_unique<DeviceOptionSource>();
        return source_->Open(comm_.get(), kPrinterNameQueue);
    }

    test::CommLibraryFolder commFolder_;
    std::unique_ptr<CommLibrary> comm_;
    std::unique_ptr<DeviceOptionSource> source_;
};

TEST_F(DeviceOptionSourcePrinterNameTest, OpensThroughTheDeviceLibraryAndAnswersThroughIt) {
    // Option code 11, a memory record naming "Model 4500" with 512 << 20 bytes, and a colorant
    // record with value 4 at 0x40 feed the getters checked below.
    auto* codes = records_.Block(0x68);
    DeviceRecordBuilder::Put<const void*>(codes, 0x30, records_.List({records_.Value(11u)}));
    Device().infoRecords[kCategoryOptionCodes] = codes;
    Device().infoRecords[kCategoryMemory] = MemoryRecord("Model 4500", 512u << 20);
    Device().infoRecords[kCategoryColorants] = Record(0x40, records_.Value(4u));

    // Open adds exactly one load of the device library, and everything loaded earlier has been
    // freed. Freeing the source frees that last image, bringing frees to loads + 1.
    const int loads = Device().loads;
    ASSERT_EQ(Open(), kSourceDone);
    // One device for the provider and one for the probe, over one image of
    // the library that stays loaded while either holds it.
    EXPECT_EQ(Device().Count("QDDevOpen"), 2u);
    EXPECT_EQ(Device().loads, loads + 1);
    EXPECT_EQ(Device().frees, loads);
    std::u16string key;
    std::vector<std::uint32_t> installed;
    ASSERT_TRUE(source_->GetInstalledOptions(&key, &installed));
    EXPECT_EQ(key, u"option");
    EXPECT_EQ(installed, std::vector<std::uint32_t>{11});
    std::u16string memory;
    EXPECT_TRUE(source_->GetMemorySize(&memory));
    EXPECT_EQ(memory, u"512mb");
    // The refreshed name matches the model name held in the memory record.
    EXPECT_EQ(source_->RefreshModelName(u"Model 4500"), kSourceDone);
    EXPECT_EQ(source_->GetModelName(), u"Model 4500");
    std::u16string colour, paper;
    ASSERT_TRUE(source_->GetColorAndMaxPaper(&colour, &paper));
    EXPECT_EQ(colour, u"color");
    EXPECT_EQ(paper, u"a3");
    source_.reset();
    EXPECT_EQ(Device().frees, loads + 1);
}

TEST_F(DeviceOptionSourcePrinterNameTest, CustomMediaTypesThroughItLeaveTheHostValuesAlone) {
    ASSERT_EQ(Open(), kSourceDone);
    test::FakeHost host;
    host.SetValue(u"CDB_CUSTOM_MEDIA_TYPE", {1, 0});
    const HostCallbacks callbacks = host.Callbacks();
    const HostStorage storage(&callbacks);
    std::vector<WideCustomMediaRecord> records;
    // On this path the getter reports 0 and writes neither host value; the existing bytes {1, 0}
    // stay.
    EXPECT_EQ(source_->GetCustomMediaTypes(&records, &storage), 0u);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(host.Value(u"CDB_CUSTOM_MEDIA_TYPE"), (test::Bytes{1, 0}));
    EXPECT_FALSE(host.Value(u"CDB_CUSTOM_MEDIA_TYPE_MULTI").has_value());
}

TEST_F(DeviceOptionSourcePrinterNameTest, AModelReadFailureIsNoAnswer) {
    ASSERT_EQ(Open(), kSourceDone);
    // Answer 5 on the info call makes the model refresh fail, and the colour and paper pair fails
    // with it.
    Device().answers["QDDevGetInfo"] = 5;
    EXPECT_EQ(source_->RefreshModelName(u""), kSourceFailed);
    std::u16string colour = u"unset", paper = u"unset";
    EXPECT_FALSE(source_->GetColorAndMaxPaper(&colour, &paper));
}

TEST_F(DeviceOptionSourcePrinterNameTest, OutcomesFollowTheStatusOfTheLastStepTried) {
    struct Case {
        const char* what;
        std::int32_t addressAnswer;
        std::vector<std::int64_t> connectAnswers;  // provider's device, then the probe's
        std::uint32_t status;
        std::size_t devicesOpened;
    };
    // The device-address answer 50 stops the path before any device is opened. Otherwise the first
    // connect answer goes to the provider's device and the second to the probe's, where 1053 and
    // 1223 ask to retry and 5 fails.
    const Case cases[] = {
        {"provider asks to retry", 0, {1053}, kSourceRetryLater, 1},
        {"provider fails", 0, {5}, kSourceFailed, 1},
        {"printer without a device address", 50, {}, kSourceFailed, 0},
        {"probe asks to retry", 0, {0, 1223}, kSourceRetryLater, 2},
        {"probe fails", 0, {0, 5}, kSourceFailed, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the calls lets each case count only its own opens and closes.
        Device().calls.clear();
        library_->SetAddress("192.0.2.9", c.addressAnswer);
        // nextAnswers queues one answer per QDDevConnectInfo call, in the order the calls are
        // made.
        Device().nextAnswers["QDDevConnectInfo"] = {c.connectAnswers.begin(),
                                                    c.connectAnswers.end()};
        EXPECT_EQ(Open(), c.status);
        EXPECT_EQ(Device().Count("QDDevOpen"), c.devicesOpened);
        // Nothing of the failed path stays open, and the source has no back end.
        EXPECT_EQ(Device().Count("QDDevClose"), c.devicesOpened);
        std::u16string key;
        std::vector<std::uint32_t> codes;
        EXPECT_FALSE(source_->GetInstalledOptions(&key, &codes));
    }
}

TEST_F(DeviceOptionSourcePrinterNameTest, ARetryOfAnEarlierPathStillCounts) {
    // The device connection asks to retry; the printer-name path fails.
    test::Script().answers["QDDevConnectInfo"] = 1223;
    // Answer 5 makes the printer-name path fail, yet the earlier retry from the device connection
    // still decides the status.
    library_->SetAddress("192.0.2.9", 5);
    EXPECT_EQ(Open(), kSourceRetryLater);
}

}  // namespace
}  // namespace capsdb::device
