// A device update as a host drives it: a copy of the built module is loaded
// from a folder that holds the packages of the device models and the test
// communication library, so CDB_DoUpdateNow reaches the scripted printer.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "capsdb/capsdb.h"
#include "capsdb/device/bidi_info_provider.h"
#include "tests/support/fake_host.h"
#include "tests/support/loaded_module_copy.h"
#include "tests/support/psd_package_builder.h"
#include "tests/support/test_comm_library/comm_ledger_checks.h"
#include "tests/support/test_comm_library/scripted_printer.h"

namespace {

using capsdb::test::BidiIntegers;
using capsdb::test::Script;
using capsdb::test::ServiceFunction;

using UpdateApi = capsdb::test::ModuleApi;

class DeviceUpdateSessionTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        capsdb::test::ResetScriptedPrinter();
        Script().portState = 3;
        Script().modelName = u"Device Alpha";
        Script().bidiItems[capsdb::device::kBidiInstalledOptions] = BidiIntegers({5});
        host_.SetHostText(ServiceFunction::kPrinterName, u"Office Queue");
        callbacks_ = host_.Callbacks();
        services_ = host_.ServiceTable();
    }

    std::optional<std::u16string> Take(const UpdateApi& api, char16_t* text) {
        if (text == nullptr) return std::nullopt;
        std::u16string copy(text);
        api.ReleaseStream(text);
        return copy;
    }

    // Runs `session` on an object of "Device Beta" with encryption on, in a
    // copy of the module that has the communication library beside it when
    // the parameter says so; then releases the object and the module and
    // checks that the library's ledger is settled.
    void RunWithEncryptingObject(
        const std::function<void(const UpdateApi&, CapsDBObject*)>& session) {
        {
            capsdb::test::LoadedModuleCopy module(
                capsdb::test::WithDeviceModels(capsdb::test::MainPackage()), GetParam());
            ASSERT_TRUE(module.Ready());
            const UpdateApi& api = module.Functions();
            CapsDBObject* object =
                api.CreateObject(u"Device Beta", &callbacks_, &services_, u"user1", 0, 0, nullptr);
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(api.SetItemCurrentValue(object, u"withencryption", u"on", 0), 1);
            session(api, object);
            api.ReleaseObject(object);
        }
        capsdb::test::ExpectLedgerSettled();
    }

    capsdb::test::FakeHost host_;
    HostCallbacks callbacks_{};
    HostServiceTable services_{};
};

// With the library the device's model is taken and its options applied;
// without it the object keeps its model.
TEST_P(DeviceUpdateSessionTest, AutoFollowsTheDeviceWhenItCanBeReached) {
    const bool withLibrary = GetParam();
    RunWithEncryptingObject([&](const UpdateApi& api, CapsDBObject* object) {
        EXPECT_EQ(api.DoUpdateNow(object, 0), 0);
        EXPECT_EQ(Take(api, api.GetModelName(object)), u"Device Beta");

        EXPECT_EQ(api.DoUpdateNow(object, 1), withLibrary ? 1 : 0);
        EXPECT_EQ(Take(api, api.GetModelName(object)),
                  withLibrary ? u"Device Alpha" : u"Device Beta");
        EXPECT_EQ(Take(api, api.GetItemCurrentValue(object, u"finisher")),
                  withLibrary ? u"installed" : u"none");
        EXPECT_EQ(Take(api, api.GetItemCurrentValue(object, u"withencryption")), u"on");
        EXPECT_EQ(api.DoUpdateNow(nullptr, 1), 0);
    });
    EXPECT_EQ(capsdb::test::Ledger().Count("KelvoOpenPort2ExW"), withLibrary ? 1u : 0u);
}

// A setting carried to the model the user selected takes part in that
// model's rules at once: on "Device Alpha" "encryptmode" is fixed to
// "strong" while encryption is on. The device, when it can be asked,
// reports the same model, so its answers are applied too.
TEST_P(DeviceUpdateSessionTest, ASelectedModelAppliesItsRulesToTheCarriedSettings) {
    const bool withLibrary = GetParam();
    RunWithEncryptingObject([&](const UpdateApi& api, CapsDBObject* object) {
        ASSERT_EQ(api.SetItemCurrentValue(object, u"modelselection", u"Device Alpha", 0), 1);
        EXPECT_EQ(api.DoUpdateNow(object, withLibrary ? 1 : 0), 1);
        EXPECT_EQ(Take(api, api.GetModelName(object)), u"Device Alpha");
        EXPECT_EQ(Take(api, api.GetItemCurrentValue(object, u"finisher")),
                  withLibrary ? u"installed" : u"none");
        ItemNode* item = api.GetItem(object, u"encryptmode");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(std::u16string(item->currentValue), u"strong");
        EXPECT_EQ(std::u16string(item->savedValue), u"strong");
        EXPECT_EQ(item->valueFixed, 1u);
        api.ReleaseList(item);
    });
}

INSTANTIATE_TEST_SUITE_P(Library, DeviceUpdateSessionTest, ::testing::Bool());

}  // namespace
