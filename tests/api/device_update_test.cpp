// Device updates of a database object against the scripted printer: the
// test communication library lies beside the pretend module, so the update
// reaches the printer the script describes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capsdb/api/caps_db_object.h"
#include "capsdb/api/exported_functions.h"
#include "capsdb/common/creation_budget.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/device/bidi_info_provider.h"
#include "capsdb/device/default_snmp_community.h"
#include "capsdb/device/device_info_records.h"
#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "tests/support/fake_host.h"
#include "tests/support/device_record_builder.h"
#include "tests/support/fake_plugin_host.h"
#include "tests/support/installed_module.h"
#include "tests/support/psd_package_builder.h"
#include "tests/support/scripted_device_library.h"
#include "tests/support/test_comm_library/comm_ledger_checks.h"
#include "tests/support/test_comm_library/scripted_printer.h"

namespace capsdb {
namespace {

namespace fs = std::filesystem;
using test::BidiIntegers;
using test::BidiTexts;
using test::Ledger;
using test::Script;
using test::ServiceFunction;

constexpr char16_t kDriver[] = u"Office Driver";
constexpr char16_t kQueue[] = u"Office Queue";
constexpr char16_t kAlpha[] = u"Device Alpha";
constexpr char16_t kBeta[] = u"Device Beta";
constexpr char16_t kGeneric[] = u"Generic Model";

std::u16string ValueOf(const CapsDBObject& object, const std::u16string& name) {
    CapsItem* item = object.GetModel() ? object.GetModel()->FindItem(name) : nullptr;
    return item ? item->GetCurrentValue() : u"<absent>";
}

class DeviceUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module_.Ready());
        ASSERT_TRUE(test::WithDeviceModels(test::MainPackage())
                        .WriteTo(module_.ModuleFolder().Path() / "capsdb64.psz"));
        host_.SetHostText(ServiceFunction::kDriverName, std::u16string(kDriver));
        host_.SetHostText(ServiceFunction::kPrinterName, std::u16string(kQueue));
        // One plug-in, told of every device update that applied answers.
        plugins_.AddPlugin(u"counter");
        test::ResetScriptedPrinter();
        // A printer whose bidi port opens, of the model "Device Alpha", with
        // the option of code 5, 256 MB, Adobe PostScript, one custom media
        // type and the trays of code 13 ("tray3" and "tray3lct").
        Script().portState = 3;
        Script().modelName = kAlpha;
        Script().bidiItems[device::kBidiInstalledOptions] = BidiIntegers({5});
        Script().bidiItems[device::kBidiMemory] = BidiIntegers({256 * 1024});
        Script().bidiItems[device::kBidiLanguageCodes] = BidiIntegers({5, 2, 20});
        Script().bidiItems[device::kBidiCustomMediaTexts] = BidiTexts({"Letterhead"});
        Script().bidiItems[device::kBidiCustomMediaCodes] = BidiIntegers({100});
        Script().bidiItems[device::kBidiCustomMediaBaseCodes] = BidiIntegers({1});
        Script().bidiItems[device::kBidiCustomMediaCharsets] = BidiIntegers({106});
        Script().bidiItems[device::kBidiTrayCodes] = BidiIntegers({13});
        Script().bidiItems[device::kBidiTrayPaperCodes] = BidiIntegers({9});
    }

    void TearDown() override {
        SetDefaultSnmpCommunityForTesting(std::nullopt);
        test::ExpectLedgerSettled();
    }

    // Puts the test communication library beside the module.
    void InstallLibrary() {
        fs::copy_file(fs::path(CAPSDB_TEST_COMM_DIR) / "full" / "capsdbcb.so",
                      module_.ModuleFolder().Path() / "capsdbcb.so",
                      fs::copy_options::overwrite_existing);
    }

    std::unique_ptr<CapsDBObject> Create(const std::u16string& modelName) {
        callbacks_ = host_.Callbacks();
        table_ = host_.ServiceTable();
        const HostStorage storage(&callbacks_);
        const HostServices services(&table_, u"tester", {});
        auto object = std::make_unique<CapsDBObject>();
        if (!object->Open(modelName, storage, services, u"tester", false, 0, plugins_.Host()))
            return nullptr;
        return object;
    }

    // How often the communication library was loaded since the test began.
    int Loads() const { return Ledger().loads - loadsAtStart_; }

    std::size_t Notifications() const {
        return plugins_.CallsOf(test::PluginFunction::kNotifyPlugin).size();
    }

    test::InstalledModule module_{kDriver};
    test::FakeHost host_;
    test::FakePluginHost plugins_;
    HostCallbacks callbacks_{};
    HostServiceTable table_{};
    int loadsAtStart_ = Ledger().loads;
};

// ---- Without a device ----------------------------------------------------------------

TEST_F(DeviceUpdateTest, WithoutALibraryAutoKeepsTheModelAndAsksNothing) {
    auto object = Create(kBeta);
    ASSERT_NE(object, nullptr);
    CapsModel* model = object->GetModel();
    for (const bool query : {false, true}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(object->DoUpdateNow(query), 0);
        EXPECT_EQ(object->GetModelName(), kBeta);
        EXPECT_EQ(object->GetModel(), model);
    }
    EXPECT_EQ(Loads(), 0);
}

TEST_F(DeviceUpdateTest, WithoutQueryingASelectionOfAnotherModelSwitches) {
    InstallLibrary();
    auto object = Create(kAlpha);
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->SetItemValue(u"modelselection", kBeta, 0));
    EXPECT_EQ(object->DoUpdateNow(false), 1);
    EXPECT_EQ(object->GetModelName(), kBeta);
    EXPECT_EQ(ValueOf(*object, u"modelselection"), kBeta);
    // Nothing came from the device, although it was there.
    EXPECT_EQ(Loads(), 0);
    EXPECT_EQ(ValueOf(*object, u"finisher"), u"none");
    EXPECT_EQ(Notifications(), 0u);
    EXPECT_TRUE(object->IsFinalized());
}

// ---- With the device ------------------------------------------------------------------

TEST_F(DeviceUpdateTest, TheDevicesOwnModelTakesItsAnswersWithoutASwitch) {
    InstallLibrary();
    SetDefaultSnmpCommunityForTesting(u"orchard");
    auto object = Create(kAlpha);
    ASSERT_NE(object, nullptr);
    CapsModel* model = object->GetModel();
    EXPECT_EQ(object->DoUpdateNow(true), 0);
    EXPECT_EQ(object->GetModel(), model);
    EXPECT_EQ(object->GetModelName(), kAlpha);
    EXPECT_EQ(ValueOf(*object, u"finisher"), u"installed");
    EXPECT_EQ(ValueOf(*object, u"memory"), u"256mb");
    EXPECT_EQ(ValueOf(*object, u"postscript_type"), u"adobepostscript");
    EXPECT_EQ(ValueOf(*object, u"custommediatype_info"), u"Letterhead\n33\n\n\n\n");
    EXPECT_EQ(object->GetModel()->FindItem(u"cover_mediatype")->GetBaseEntryName(u"+custom1"),
              u"plain");
    EXPECT_EQ(Notifications(), 1u);
    EXPECT_EQ(Loads(), 1);
    // The queue's name went to the library, with the default community
    // (nothing else names one for this queue).
    const test::CommCall* open = Ledger().Last("KelvoOpenPort2ExW");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->texts, (std::vector<std::string>{"Office Queue", "orchard"}));
}

// The exported function asks the device for any non-zero argument.
TEST_F(DeviceUpdateTest, TheExportedFunctionForwardsItsQuestion) {
    InstallLibrary();
    struct Case {
        int query;
        const char16_t* finisher;
        int loads;
    };
    for (const Case& c :
         {Case{0, u"none", 0}, Case{7, u"installed", 1}, Case{-1, u"installed", 2}}) {
        SCOPED_TRACE(c.query);
        auto object = Create(kAlpha);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(exported::DoUpdateNow(object.get(), c.query), 0);
        EXPECT_EQ(ValueOf(*object, u"finisher"), c.finisher);
        EXPECT_EQ(Loads(), c.loads);
    }
    EXPECT_EQ(exported::DoUpdateNow(nullptr, 1), 0);
    EXPECT_EQ(Loads(), 2);
}

TEST_F(DeviceUpdateTest, AutoSwitchesToTheDevicesModelAndCarriesTheSettings) {
    InstallLibrary();
    auto object = Create(kBeta);
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->SetItemValue(u"withencryption", u"on", 0));
    ASSERT_TRUE(object->SetItemValue(u"displaylanguage", u"de", 0));
    EXPECT_EQ(object->DoUpdateNow(true), 1);
    EXPECT_EQ(object->GetModelName(), kAlpha);
    EXPECT_EQ(ValueOf(*object, u"currentmodel"), kAlpha);
    EXPECT_EQ(ValueOf(*object, u"modelselection"), u"auto");
    EXPECT_EQ(ValueOf(*object, u"withencryption"), u"on");
    EXPECT_EQ(ValueOf(*object, u"displaylanguage"), u"de");
    // The device's answers reached the new model, and were saved with it.
    EXPECT_EQ(ValueOf(*object, u"finisher"), u"installed");
    EXPECT_EQ(object->GetModel()->FindItem(u"finisher")->GetSavedValue(), u"installed");
    EXPECT_EQ(object->GetModel()->FindItem(u"withencryption")->GetSavedValue(), u"on");
    EXPECT_EQ(Notifications(), 1u);
    EXPECT_TRUE(object->IsFinalized());
}

TEST_F(DeviceUpdateTest, ASelectionOtherThanTheDevicesModelSwitchesWithoutAnswers) {
    InstallLibrary();
    auto object = Create(kAlpha);
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->SetItemValue(u"modelselection", kBeta, 0));
    EXPECT_EQ(object->DoUpdateNow(true), 1);
    EXPECT_EQ(object->GetModelName(), kBeta);
    EXPECT_EQ(ValueOf(*object, u"finisher"), u"none");
    EXPECT_EQ(Notifications(), 0u);
    // The device was asked for its model all the same.
    EXPECT_EQ(Loads(), 1);
}

TEST_F(DeviceUpdateTest, AnUnknownDeviceModelFallsBackToTheGenericModel) {
    InstallLibrary();
    Script().modelName = u"Mystery 9000";
    auto object = Create(kAlpha);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->DoUpdateNow(true), 2);
    EXPECT_EQ(object->GetModelName(), kGeneric);
    // The generic answers: the trays the device reports.
    EXPECT_EQ(ValueOf(*object, u"geneinneritem_inputtray_tray3lct"), u"on");
    EXPECT_EQ(ValueOf(*object, u"geneinneritem_inputtray_tray1"), u"off");
    // The support features' device information: of the two reported trays
    // the model offers "tray3lct", with the paper the device reports in it;
    // its other tray has nothing.
    EXPECT_EQ(ValueOf(*object, u"papersettings_list"), u"tray1:unspecified;tray3lct:a4;");
    EXPECT_EQ(Notifications(), 1u);

    // Already on the generic model: nothing is built again, the generic
    // answers are applied again.
    CapsModel* model = object->GetModel();
    Script().bidiItems[device::kBidiTrayCodes] = BidiIntegers({});
    EXPECT_EQ(object->DoUpdateNow(true), 2);
    EXPECT_EQ(object->GetModel(), model);
    EXPECT_EQ(ValueOf(*object, u"geneinneritem_inputtray_tray3lct"), u"off");
    EXPECT_EQ(Notifications(), 2u);
}

TEST_F(DeviceUpdateTest, SelectingTheGenericModelOnTheGenericModelLoadsNothing) {
    InstallLibrary();
    auto object = Create(kGeneric);
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->SetItemValue(u"modelselection", kGeneric, 0));
    host_.ClearCalls();
    CapsModel* model = object->GetModel();
    EXPECT_EQ(object->DoUpdateNow(false), 2);
    EXPECT_EQ(object->GetModel(), model);
    EXPECT_EQ(ValueOf(*object, u"geneinneritem_inputtray_tray3lct"), u"off");
    EXPECT_EQ(object->DoUpdateNow(true), 2);
    EXPECT_EQ(object->GetModel(), model);
    EXPECT_EQ(ValueOf(*object, u"geneinneritem_inputtray_tray3lct"), u"on");
}

TEST_F(DeviceUpdateTest, AnUnknownModelWithoutAGenericModelKeepsTheObject) {
    // The standard package holds no generic model.
    ASSERT_TRUE(test::MainPackage().WriteTo(module_.ModuleFolder().Path() / "capsdb64.psz"));
    InstallLibrary();
    Script().modelName = u"Mystery 9000";
    auto object = Create(u"Sample P10");
    ASSERT_NE(object, nullptr);
    CapsModel* model = object->GetModel();
    EXPECT_EQ(object->DoUpdateNow(true), 2);
    EXPECT_EQ(object->GetModel(), model);
    EXPECT_EQ(object->GetModelName(), u"Sample P10");
    EXPECT_EQ(Notifications(), 0u);
}

// A device whose library loads but that the source cannot open: one that
// asks for a later try (5) and one that cannot be reached at all (6). The
// update goes on with the selection alone.
TEST_F(DeviceUpdateTest, ADeviceThatCannotAnswerLeavesTheSelectionAlone) {
    struct Case {
        const char* label;
        std::uint32_t portState;
    };
    for (const Case& c : {Case{"retry later", 7}, Case{"unreachable", 0}}) {
        SCOPED_TRACE(c.label);
        InstallLibrary();
        test::ResetScriptedPrinter();
        Script().portState = c.portState;
        Script().answers["KelvoOpenPort2ExW"] = c.portState == 0 ? 0 : 1;
        Script().answers["QDDevConnectInfo"] = 5;
        auto object = Create(kBeta);
        ASSERT_NE(object, nullptr);
        const int loads = Loads();
        EXPECT_EQ(object->DoUpdateNow(true), 0);
        EXPECT_EQ(object->GetModelName(), kBeta);
        EXPECT_EQ(Loads(), loads + 1);
        EXPECT_EQ(Notifications(), 0u);

        ASSERT_TRUE(object->SetItemValue(u"modelselection", kAlpha, 0));
        EXPECT_EQ(object->DoUpdateNow(true), 1);
        EXPECT_EQ(object->GetModelName(), kAlpha);
        EXPECT_EQ(ValueOf(*object, u"finisher"), u"none");
        EXPECT_EQ(Notifications(), 0u);
    }
}

// The source opens on the queue-name path (the vendor's device library),
// but the device's model cannot be read: the device side is dropped, so the
// generic model, although selected, gets no answers. With a readable model
// the same update applies them.
class UnreadableModelTest : public DeviceUpdateTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UnreadableModelTest, ADeviceWhoseModelCannotBeReadIsDropped) {
    const bool modelReadable = GetParam();
    InstallLibrary();
    // Neither way through the communication library opens.
    Script().answers["KelvoOpenPort2ExW"] = 0;
    Script().answers["QDDevConnectInfo"] = 5;
    test::ScriptedDeviceLibrary vendor(module_.ModuleFolder().Path());
    ASSERT_TRUE(vendor.IsReady());
    vendor.SetAddress("192.0.2.9", 0);
    test::DeviceRecordBuilder records;
    if (modelReadable) {
        auto* memory = records.Block(0x18);
        test::DeviceRecordBuilder::Put(memory, 0x00, records.Text("Device Alpha"));
        auto* record = records.Block(0x68);
        test::DeviceRecordBuilder::Put<const void*>(record, 0x00, memory);
        vendor.State().infoRecords[device::kCategoryMemory] = record;
    }
    auto object = Create(kGeneric);
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->SetItemValue(u"modelselection", kGeneric, 0));
    EXPECT_EQ(object->DoUpdateNow(true), 2);
    EXPECT_EQ(object->GetModelName(), kGeneric);
    EXPECT_EQ(Notifications(), modelReadable ? 1u : 0u);
    EXPECT_GT(vendor.State().Count("QDDevOpen"), 0u);
    // The update loaded the device library and freed it when it ended.
    EXPECT_GT(vendor.State().loads, 0);
    EXPECT_EQ(vendor.State().frees, vendor.State().loads);
    object.reset();
    EXPECT_TRUE(vendor.State().outstanding.empty()) << test::DescribeDeviceLedger(vendor.State());
}

INSTANTIATE_TEST_SUITE_P(ModelRead, UnreadableModelTest, ::testing::Bool());

// ---- Carried settings --------------------------------------------------------------------

TEST_F(DeviceUpdateTest, CarriedValuesTheNewModelRefusesLeaveItsOwn) {
    struct Case {
        const char16_t* from;
        const char16_t* to;
        const char16_t* language;
        const char16_t* expected;
    };
    const Case cases[] = {
        {kAlpha, kBeta, u"fr", u"en"},
        {kAlpha, kBeta, u"de", u"de"},
        {kBeta, kGeneric, u"de", u"en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(std::u16string(c.from) + u" -> " + c.to + u": " + c.language));
        auto object = Create(c.from);
        ASSERT_NE(object, nullptr);
        ASSERT_TRUE(object->SetItemValue(u"displaylanguage", c.language, 0));
        ASSERT_TRUE(object->SetItemValue(u"modelselection", c.to, 0));
        EXPECT_EQ(object->DoUpdateNow(false), std::u16string(c.to) == kGeneric ? 2 : 1);
        EXPECT_EQ(object->GetModelName(), c.to);
        EXPECT_EQ(ValueOf(*object, u"displaylanguage"), c.expected);
    }
}

// "enable_papercount" comes before "withencryption" by name: on the new
// model its value "on", offered only while encryption is on, is refused
// because encryption is still off there when it is set.
TEST_F(DeviceUpdateTest, CarriedValuesAreSetInNameOrder) {
    auto object = Create(kBeta);
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->SetItemValue(u"withencryption", u"on", 0));
    ASSERT_TRUE(object->SetItemValue(u"enable_papercount", u"on", 0));
    ASSERT_TRUE(object->SetItemValue(u"modelselection", kAlpha, 0));
    EXPECT_EQ(object->DoUpdateNow(false), 1);
    EXPECT_EQ(ValueOf(*object, u"withencryption"), u"on");
    EXPECT_EQ(ValueOf(*object, u"enable_papercount"), u"off");
}

// On "Device Alpha" a rule fixes "encryptmode" to "strong" while encryption
// is on. The carried "withencryption" makes the rule hold: the switched
// model is revalidated before it is read or saved, with or without the
// device's answers.
TEST_F(DeviceUpdateTest, CarriedValuesAreRevalidatedBeforeTheModelIsSaved) {
    InstallLibrary();
    struct Case {
        const char* label;
        const char16_t* selection;
        bool query;
    };
    for (const Case& c : {Case{"selected", kAlpha, false}, Case{"the device's", u"auto", true}}) {
        SCOPED_TRACE(c.label);
        auto object = Create(kBeta);
        ASSERT_NE(object, nullptr);
        ASSERT_TRUE(object->SetItemValue(u"withencryption", u"on", 0));
        ASSERT_TRUE(object->SetItemValue(u"modelselection", c.selection, 0));
        EXPECT_EQ(object->DoUpdateNow(c.query), 1);
        ASSERT_EQ(object->GetModelName(), kAlpha);
        EXPECT_TRUE(object->IsFinalized());
        CapsItem* mode = object->GetModel()->FindItem(u"encryptmode");
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->GetCurrentValue(), u"strong");
        EXPECT_TRUE(mode->IsValueFixed());
        EXPECT_EQ(mode->GetSavedValue(), u"strong");
    }
}

TEST_F(DeviceUpdateTest, SwitchModelNeedsBothModels) {
    auto object = Create(kAlpha);
    ASSERT_NE(object, nullptr);
    CapsModel* model = object->GetModel();
    EXPECT_FALSE(object->SwitchModel(nullptr, kBeta, {u"ext.so"}, u"auto"));
    EXPECT_EQ(object->GetModel(), model);
    EXPECT_EQ(object->GetModelName(), kAlpha);
    EXPECT_TRUE(object->GetExtensionDllNames().empty());

    CapsDBObject empty;
    EXPECT_FALSE(empty.SwitchModel(std::make_unique<CapsModel>(), kBeta, {}, u"auto"));
    EXPECT_EQ(empty.GetModel(), nullptr);
    EXPECT_TRUE(empty.GetModelName().empty());
}

// ---- Custom media types reach the next object ------------------------------------------

TEST_F(DeviceUpdateTest, CustomMediaTypesOfAnUpdateReachTheNextObject) {
    InstallLibrary();
    auto first = Create(kAlpha);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->DoUpdateNow(true), 0);
    const auto stored = host_.Value(u"CDB_CUSTOM_MEDIA_TYPE");
    ASSERT_TRUE(stored.has_value());
    ASSERT_TRUE(host_.Value(u"CDB_CUSTOM_MEDIA_TYPE_MULTI").has_value());

    // The next object reads them back at creation, without any device.
    fs::remove(module_.ModuleFolder().Path() / "capsdbcb.so");
    auto next = Create(kAlpha);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(ValueOf(*next, u"custommediatype_info"), u"Letterhead\n33\n\n\n\n");
    EXPECT_EQ(next->GetModel()->FindItem(u"cover_mediatype")->GetBaseEntryName(u"+custom1"),
              u"plain");
    EXPECT_EQ(Loads(), 1);
}

// ---- Inside a call that has a creation budget -------------------------------------------
//
// A creation or a rebuild of the model that runs inside a call that already
// has a creation budget charges that budget and opens no allowance of its
// own: one outer call cannot spend several allowances.

// The default allowance without any nodes: no document can be parsed from it.
CreationBudget::Allowance WithoutNodes() {
    CreationBudget::Allowance allowance = CreationBudget::DefaultAllowance();
    allowance.nodes = 0;
    return allowance;
}

TEST_F(DeviceUpdateTest, ACreationInsideABudgetSpendsThatBudget) {
    {
        CreationBudget outer(WithoutNodes());
        CreationBudgetScope scope(outer);
        // A fresh allowance would build the model; the outer one cannot.
        EXPECT_EQ(Create(kAlpha), nullptr);
        EXPECT_GT(outer.Refusals(), 0u);
        EXPECT_EQ(CreationBudget::Current(), &outer);
    }
    CreationBudget outer;
    {
        CreationBudgetScope scope(outer);
        EXPECT_NE(Create(kAlpha), nullptr);
        EXPECT_EQ(CreationBudget::Current(), &outer);
    }
    EXPECT_LT(outer.Left(CreationBudget::Kind::Inflated),
              CreationBudget::DefaultAllowance().inflated);
    EXPECT_EQ(outer.Refusals(), 0u);
    // Alone, a creation makes its own budget and leaves none installed.
    EXPECT_NE(Create(kAlpha), nullptr);
    EXPECT_EQ(CreationBudget::Current(), nullptr);
}

TEST_F(DeviceUpdateTest, ARebuildInsideABudgetSpendsThatBudget) {
    auto object = Create(kAlpha);
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->SetItemValue(u"modelselection", kBeta, 0));
    {
        // The model the selection names cannot be built from the outer
        // budget (nor can the generic model): the object keeps its model.
        CreationBudget outer(WithoutNodes());
        CreationBudgetScope scope(outer);
        object->DoUpdateNow(false);
        EXPECT_EQ(object->GetModelName(), kAlpha);
        EXPECT_GT(outer.Refusals(), 0u);
        EXPECT_EQ(CreationBudget::Current(), &outer);
    }
    CreationBudget outer;
    {
        CreationBudgetScope scope(outer);
        EXPECT_EQ(object->DoUpdateNow(false), 1);
    }
    EXPECT_EQ(object->GetModelName(), kBeta);
    EXPECT_LT(outer.Left(CreationBudget::Kind::Nodes), CreationBudget::DefaultAllowance().nodes);
}

}  // namespace
}  // namespace capsdb
