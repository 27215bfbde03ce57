// A device update as a host drives it: a copy of the built module is loaded
// from a folder that holds the packages of the device models and the test
// communication library, so CDB_DoUpdateNow reaches the scripted printer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "capsdb/capsdb.h"
#include "capsdb/device/bidi_info_provider.h"
#include "tests/support/fake_host.h"
#include "tests/support/psd_package_builder.h"
#include "tests/support/test_comm_library/comm_ledger_checks.h"
#include "tests/support/test_comm_library/scripted_printer.h"

namespace {

namespace fs = std::filesystem;
using capsdb::test::BidiIntegers;
using capsdb::test::ScratchFolder;
using capsdb::test::Script;
using capsdb::test::ServiceFunction;

struct UpdateApi {
    decltype(&CDB_CreateObject) CreateObject = nullptr;
    decltype(&CDB_ReleaseObject) ReleaseObject = nullptr;
    decltype(&CDB_DoUpdateNow) DoUpdateNow = nullptr;
    decltype(&CDB_GetModelName) GetModelName = nullptr;
    decltype(&CDB_GetItemCurrentValue) GetItemCurrentValue = nullptr;
    decltype(&CDB_SetItemCurrentValue) SetItemCurrentValue = nullptr;
    decltype(&CDB_ReleaseStream) ReleaseStream = nullptr;
};

// The module copy with the device models' package and, when asked, the
// communication library beside it.
class DeviceUpdateModule {
public:
    explicit DeviceUpdateModule(bool withLibrary) {
        const fs::path modulePath = folder_.Path() / "capsdb64.so";
        fs::copy_file(CAPSDB_MODULE_PATH, modulePath);
        if (withLibrary) {
            fs::copy_file(fs::path(CAPSDB_TEST_COMM_DIR) / "full" / "capsdbcb.so",
                          folder_.Path() / "capsdbcb.so");
        }
        if (!capsdb::test::WithDeviceModels(capsdb::test::MainPackage())
                 .WriteTo(folder_.Path() / "capsdb64.psz"))
            return;
        handle_ = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            ADD_FAILURE() << ::dlerror();
            return;
        }
        Resolve(api_.CreateObject, "CDB_CreateObject");
        Resolve(api_.ReleaseObject, "CDB_ReleaseObject");
        Resolve(api_.DoUpdateNow, "CDB_DoUpdateNow");
        Resolve(api_.GetModelName, "CDB_GetModelName");
        Resolve(api_.GetItemCurrentValue, "CDB_GetItemCurrentValue");
        Resolve(api_.SetItemCurrentValue, "CDB_SetItemCurrentValue");
        Resolve(api_.ReleaseStream, "CDB_ReleaseStream");
    }
    ~DeviceUpdateModule() {
        if (handle_ != nullptr) ::dlclose(handle_);
    }
    DeviceUpdateModule(const DeviceUpdateModule&) = delete;
    DeviceUpdateModule& operator=(const DeviceUpdateModule&) = delete;

    bool Ready() const { return ready_; }
    const UpdateApi& Api() const { return api_; }

private:
    template <typename Function>
    void Resolve(Function& function, const char* name) {
        function = reinterpret_cast<Function>(::dlsym(handle_, name));
        if (function == nullptr) {
            ADD_FAILURE() << "missing " << name;
            ready_ = false;
        }
    }

    ScratchFolder folder_;
    void* handle_ = nullptr;
    UpdateApi api_;
    bool ready_ = true;
};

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

    capsdb::test::FakeHost host_;
    HostCallbacks callbacks_{};
    HostServiceTable services_{};
};

// With the library the device's model is taken and its options applied;
// without it the object keeps its model.
TEST_P(DeviceUpdateSessionTest, AutoFollowsTheDeviceWhenItCanBeReached) {
    const bool withLibrary = GetParam();
    {
        DeviceUpdateModule module(withLibrary);
        ASSERT_TRUE(module.Ready());
        const UpdateApi& api = module.Api();
        CapsDBObject* object =
            api.CreateObject(u"Device Beta", &callbacks_, &services_, u"user1", 0, 0, nullptr);
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(api.SetItemCurrentValue(object, u"withencryption", u"on", 0), 1);

        EXPECT_EQ(api.DoUpdateNow(object, 0), 0);
        EXPECT_EQ(Take(api, api.GetModelName(object)), u"Device Beta");

        EXPECT_EQ(api.DoUpdateNow(object, 1), withLibrary ? 1 : 0);
        EXPECT_EQ(Take(api, api.GetModelName(object)),
                  withLibrary ? u"Device Alpha" : u"Device Beta");
        EXPECT_EQ(Take(api, api.GetItemCurrentValue(object, u"finisher")),
                  withLibrary ? u"installed" : u"none");
        EXPECT_EQ(Take(api, api.GetItemCurrentValue(object, u"withencryption")), u"on");
        EXPECT_EQ(api.DoUpdateNow(nullptr, 1), 0);
        api.ReleaseObject(object);
    }
    EXPECT_EQ(capsdb::test::Ledger().Count("KelvoOpenPort2ExW"), withLibrary ? 1u : 0u);
    capsdb::test::ExpectLedgerSettled();
}

INSTANTIATE_TEST_SUITE_P(Library, DeviceUpdateSessionTest, ::testing::Bool());

}  // namespace
