/*
 * Checks AddBuiltInFeatures and the feature creators it uses against a CapsModel fed by a FakeHost
 * and the test spooler. The fixture turns the fake host into a service table, HostServices and
 * HostStorage, names the print queue, and clears spooler state around every test. Add() then
 * passes the fixture's model, services and storage, with kModel as the current model. The tests
 * cover the rows added to every model and their order, rows that depend on items already present,
 * and answers read from the host. They also cover model selection lists, the extra features of
 * driver type 2, display language parsing and its ceilings, the deferred printer address, and
 * passive features that ignore setters.
 */
#include "capsdb/custom/built_in_features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/custom/passive_feature.h"
#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/feature_lock.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/platform/print_spooler.h"
#include "tests/support/fake_host.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

using test::ServiceFunction;

constexpr char16_t kQueue[] = u"Office Printer";
constexpr char16_t kPort[] = u"IP_10.0.0.1";
constexpr char16_t kModel[] = u"Model B";

// Converts to UTF-8 so SCOPED_TRACE and failure messages show the names readably.
std::string Narrow(std::u16string_view text) { return WideToUtf8(text); }

// Packs the value least significant byte first, the byte form in which these tests store
// DriverType and UserSettingRepository; for example 2 becomes {2, 0, 0, 0}.
test::Bytes Dword(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Keeps the model's own order, so comparing these lists also checks ordering.
std::vector<std::u16string> Names(const std::vector<CapsItem*>& items) {
    std::vector<std::u16string> names;
    for (CapsItem* item : items) names.push_back(item->GetName());
    return names;
}

// Pairs each pick-one entry with its first data value; a null item or one that is not a
// PickOneItem gives an empty list, so a wrong item shows as a mismatch rather than a crash.
std::vector<std::pair<std::u16string, std::u16string>> EntriesWithData(CapsItem* item) {
    std::vector<std::pair<std::u16string, std::u16string>> entries;
    auto* pickOne = dynamic_cast<PickOneItem*>(item);
    if (pickOne == nullptr) return entries;
    for (PickOneEntry* entry : pickOne->GetEntries()) {
        entries.emplace_back(entry->GetName(), entry->GetDataValue(0));
    }
    return entries;
}

// Entry names only, in list order.
std::vector<std::u16string> EntryNames(CapsItem* item) {
    std::vector<std::u16string> names;
    for (const auto& [name, data] : EntriesWithData(item)) names.push_back(name);
    return names;
}

class BuiltInFeatures : public testing::Test {
protected:
    // The name answered for kPrinterName must equal kQueue, because SetPrinterAddress registers
    // the spooler queue under that same name.
    BuiltInFeatures() { host_.SetHostText(ServiceFunction::kPrinterName, kQueue); }
    // The spooler test state is global, so it is cleared before and after each test to keep one
    // test's queue and port from reaching another.
    void SetUp() override { platform::ResetSpoolerForTesting(); }
    void TearDown() override { platform::ResetSpoolerForTesting(); }

    // The printer's queue, whose port monitor answers `address`.
    static void SetPrinterAddress(std::u16string_view address) {
        // Both records are set: the queue names kPort, and the record stored under kPort carries
        // the address with "public" beside it.
        platform::SetPrintQueueForTesting(kQueue, kPort, std::nullopt);
        platform::SetPortForTesting(u"", kPort, platform::MakePortConfigRecord(address, u"public"),
                                    std::nullopt);
    }

    void SetDriverType(std::uint32_t type) {
        // Stored as a four-byte little-endian value; only type 2 adds the user features checked
        // below.
        host_.SetValue(u"common_scope::DriverType", Dword(type));
    }

    // The defaults list only kModel with empty version maps, which leaves the core and ext
    // selection lists out; AddBuiltInFeatures appends to whatever the model already holds.
    bool Add(std::set<std::u16string> modelIds = {kModel}, ModelVersionMap main = {},
             ModelVersionMap extension = {}) {
        return AddBuiltInFeatures(model_.get(), &services_, &storage_, kModel, modelIds, main,
                                  extension);
    }

    // Null when the model has no item of that name.
    CapsItem* Item(std::u16string_view name) { return model_->FindItem(name); }

    // A fresh model for the next case, since Add appends to the items already present.
    void ResetModel() { model_ = std::make_unique<CapsModel>(); }

    // Members are built in declaration order and later ones point into earlier ones: table_ comes
    // from host_, services_ holds &table_, storage_ holds &callbacks_; moving a member above the
    // one it uses would read it before it is constructed.
    test::FakeHost host_;
    HostServiceTable table_ = host_.ServiceTable();
    HostServices services_{&table_, u"tester", ValueAccessFunctions{}};
    HostCallbacks callbacks_ = host_.Callbacks();
    HostStorage storage_{&callbacks_};
    std::unique_ptr<CapsModel> model_ = std::make_unique<CapsModel>();
};

// Either null argument must fail before touching the host: no items are added and no service call
// is recorded.
TEST_F(BuiltInFeatures, NullModelOrServicesAddNothing) {
    EXPECT_FALSE(AddBuiltInFeatures(nullptr, &services_, &storage_, kModel, {kModel}, {}, {}));
    EXPECT_FALSE(AddBuiltInFeatures(model_.get(), nullptr, &storage_, kModel, {kModel}, {}, {}));
    EXPECT_EQ(model_->ItemCount(), 0u);
    EXPECT_TRUE(host_.ServiceCalls().empty());
}

TEST_F(BuiltInFeatures, PlainModelGetsTheUnconditionalRowsInOrder) {
    ASSERT_TRUE(Add());
    // In priority order; items of equal priority keep the order they were
    // added in.
    EXPECT_EQ(Names(model_->GetItems()),
              (std::vector<std::u16string>{
                  u"os_architecture", u"custommediatype_info", u"colorspec", u"os_spoolformat",
                  u"os_directprinting", u"usersetting_repository", u"currentmodel",
                  u"modelselection", u"wdpportname", u"btn_webdevicepage"}));
    // Expected state of each unconditional row, looked up by name, so the order of this table does
    // not matter.
    struct Row {
        std::u16string name, type, category, value;
        bool hidden;
        std::int32_t priority;
    };
    // Priorities give the order checked above: os_architecture at -1 comes first, the seven rows
    // at 0 keep their insertion order, then wdpportname at 300 and btn_webdevicepage at 800.
    const std::vector<Row> rows = {
        {u"custommediatype_info", u"attribute", u"attribute", u"", true, 0},
        {u"colorspec", u"attribute", u"attribute", u"color", true, 0},
        {u"wdpportname", u"string", u"feature", u"", false, 300},
        {u"btn_webdevicepage", u"string", u"feature", u"", false, 800},
        {u"os_spoolformat", u"feature", u"feature", u"raw", true, 0},
        {u"os_directprinting", u"feature", u"feature", u"off", true, 0},
        {u"usersetting_repository", u"attribute", u"attribute", u"currentuser", true, 0},
        {u"currentmodel", u"string", u"feature", kModel, false, 0},
        {u"modelselection", u"pickone", u"feature", u"auto", false, 0},
        {u"os_architecture", u"pickone", u"feature", u"x64", false, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Narrow(row.name));
        CapsItem* item = Item(row.name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetTypeName(), row.type);
        EXPECT_EQ(item->GetCategory(), row.category);
        EXPECT_EQ(item->GetCurrentValue(), row.value);
        EXPECT_EQ(item->IsHidden(), row.hidden);
        EXPECT_EQ(item->GetPriority(), row.priority);
    }
    // The architecture list offers only the build's own architecture, so these expectations hold
    // for an x64 build.
    EXPECT_EQ(EntryNames(Item(u"os_architecture")), std::vector<std::u16string>{u"x64"});
    EXPECT_EQ(GetBuildArchitecture(), "x64");
    auto* currentModel = dynamic_cast<StringItem*>(Item(u"currentmodel"));
    ASSERT_NE(currentModel, nullptr);
    // currentmodel carries exactly one limit: at most 260 units, with character type nocheck.
    ASSERT_EQ(currentModel->GetLimits().size(), 1u);
    const StringLimitInfo limit = currentModel->GetLimits()[0]->GetLimitInfo();
    EXPECT_EQ(limit.maximum, 260);
    EXPECT_EQ(limit.chartype, u"nocheck");
}

// Items already in the model keep their places ahead of the added priority-0 rows, and the three
// keys present bring four more rows, placed among those rows.
TEST_F(BuiltInFeatures, TableRowsFollowTheirKeys) {
    test::PickOneSpec trays;
    trays.name = u"papersettings_inputtray";
    trays.rawDefault = u"tray1";
    trays.entries = test::Named({u"tray1", u"tray2"});
    model_->AddItem(test::MakePickOneItem(model_.get(), trays));
    model_->AddItem(std::make_unique<StorageItem>(u"chapterpages", u"feature", u"off"));
    model_->AddItem(std::make_unique<StorageItem>(u"custompapersize_maxentries", u"feature", u"2"));
    ASSERT_TRUE(Add());
    const auto names = Names(model_->GetItems());
    // Index 0 is os_architecture at priority -1, so the check starts at 1 and covers the next 14
    // names.
    const std::vector<std::u16string> head(names.begin() + 1, names.begin() + 15);
    EXPECT_EQ(head, (std::vector<std::u16string>{
                        u"papersettings_inputtray", u"chapterpages", u"custompapersize_maxentries",
                        u"papersettings_list", u"custommediatype_info", u"colorspec",
                        u"os_spoolformat", u"os_directprinting", u"usersetting_repository",
                        u"chapterpages_setting", u"chapterpages_combination",
                        u"custompapersize_setting", u"currentmodel", u"modelselection"}));
}

TEST_F(BuiltInFeatures, HostEnvironmentRows) {
    struct Case {
        int spoolAnswer;
        int directAnswer;
        std::optional<std::uint32_t> repository;
        std::u16string spool, direct, where;
    };
    // Spool answer 0 gives raw and 1 gives emf; the direct-printing answer reads the other way, 1
    // giving off and 0 on; UserSettingRepository 1 gives localfile, while a missing value, 0 or 2
    // give currentuser.
    const std::vector<Case> cases = {
        {0, 1, std::nullopt, u"raw", u"off", u"currentuser"},
        {1, 0, 1u, u"emf", u"on", u"localfile"},
        {1, 1, 2u, u"emf", u"off", u"currentuser"},
        {0, 0, 0u, u"raw", u"on", u"currentuser"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.spool + u"/" + c.direct + u"/" + c.where));
        // Each case starts from an empty model so its rows are built from this case's host
        // answers.
        ResetModel();
        host_.SetNumber(ServiceFunction::kSpoolFormat, c.spoolAnswer);
        host_.SetNumber(ServiceFunction::kDirectPrinting, c.directAnswer);
        if (c.repository) {
            host_.SetValue(u"UserSettingRepository", Dword(*c.repository));
        } else {
            // Removed rather than left over from the previous case, so the missing-value default
            // is what gets checked.
            host_.RemoveValue(u"UserSettingRepository");
        }
        ASSERT_TRUE(Add());
        EXPECT_EQ(Item(u"os_spoolformat")->GetCurrentValue(), c.spool);
        EXPECT_EQ(Item(u"os_directprinting")->GetCurrentValue(), c.direct);
        EXPECT_EQ(Item(u"usersetting_repository")->GetCurrentValue(), c.where);
    }
}

TEST_F(BuiltInFeatures, ModelSelectionListsAndTheirDataTexts) {
    using Entries = std::vector<std::pair<std::u16string, std::u16string>>;
    ASSERT_TRUE(Add({kModel}));
    // With one model the list is auto then the model, with data 0 and 1, and empty version maps
    // add neither core_modelselection nor ext_modelselection.
    EXPECT_EQ(EntriesWithData(Item(u"modelselection")), (Entries{{u"auto", u"0"}, {kModel, u"1"}}));
    EXPECT_EQ(Item(u"core_modelselection"), nullptr);
    EXPECT_EQ(Item(u"ext_modelselection"), nullptr);

    ResetModel();
    ASSERT_TRUE(Add({u"Alpha", u"Generic Model", u"Zeta"}, {{u"Zeta", u"2.0"}, {u"Alpha", u"1.5"}},
                    {{u"Generic Model", u"0.9"}}));
    CapsItem* selection = Item(u"modelselection");
    // Data texts number the models in the set's sorted order (Alpha 1, Generic Model 2, Zeta 3)
    // with auto as 0, while the list itself moves Generic Model up to follow auto.
    EXPECT_EQ(
        EntriesWithData(selection),
        (Entries{{u"auto", u"0"}, {u"Generic Model", u"2"}, {u"Alpha", u"1"}, {u"Zeta", u"3"}}));
    ASSERT_EQ(selection->GetDataInfoList().size(), 1u);
    EXPECT_EQ(selection->GetDataInfoList()[0].type, u"str");
    EXPECT_TRUE(selection->ResetValue());
    // The core list comes from the main version map in name order, with each version as its data,
    // and its first name is the current value; the ext list does the same with the extension map.
    EXPECT_EQ(EntriesWithData(Item(u"core_modelselection")),
              (Entries{{u"Alpha", u"1.5"}, {u"Zeta", u"2.0"}}));
    EXPECT_EQ(Item(u"core_modelselection")->GetCurrentValue(), u"Alpha");
    EXPECT_EQ(EntriesWithData(Item(u"ext_modelselection")), (Entries{{u"Generic Model", u"0.9"}}));
    EXPECT_EQ(Item(u"ext_modelselection")->GetCurrentValue(), u"Generic Model");
    // "Generic Model" moves up only in the list with "auto".
    EXPECT_EQ(EntryNames(CreateModelSelectionFeature(
                             u"x", {{u"Alpha", u""}, {u"Generic Model", u""}}, u"Alpha", false)
                             .get()),
              (std::vector<std::u16string>{u"Alpha", u"Generic Model"}));
}

TEST_F(BuiltInFeatures, DriverTypeTwoAddsTheUserFeaturesThatAreMissing) {
    const std::vector<std::u16string> userFeatures = {
        u"userdomainname_type",       u"userdomainname",
        u"processname_support",       u"headerfootersupport",
        u"unregisteredpreset_hidden", u"displaylanguage"};
    // A missing type and types 0, 1 and 3 all leave the user features out.
    for (std::optional<std::uint32_t> type : {std::optional<std::uint32_t>{}, {0u}, {1u}, {3u}}) {
        ResetModel();
        if (type) SetDriverType(*type);
        ASSERT_TRUE(Add());
        for (const auto& name : userFeatures) EXPECT_EQ(Item(name), nullptr) << Narrow(name);
    }

    ResetModel();
    SetDriverType(2);
    // An item already named userdomainname is kept as it is, the same object listed once, instead
    // of being replaced.
    auto own = std::make_unique<StorageItem>(u"userdomainname", u"feature", u"corp");
    CapsItem* ownItem = own.get();
    model_->AddItem(std::move(own));
    ASSERT_TRUE(Add());
    EXPECT_EQ(Item(u"userdomainname"), ownItem);
    const auto names = Names(model_->GetItems());
    EXPECT_EQ(std::count(names.begin(), names.end(), u"userdomainname"), 1);
    // 1 own item, the 10 unconditional rows, and 5 user features: the six names less
    // userdomainname, which was already present.
    EXPECT_EQ(model_->ItemCount(), 1u + 10u + 5u);
    for (const auto& name : userFeatures) {
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << Narrow(name);
    }
    EXPECT_EQ(EntryNames(Item(u"userdomainname_type")),
              (std::vector<std::u16string>{u"auto", u"userdefined"}));
    EXPECT_EQ(Item(u"userdomainname_type")->GetPriority(), 610);
    EXPECT_EQ(Item(u"processname_support")->GetCurrentValue(), u"on");
    EXPECT_EQ(Item(u"headerfootersupport")->GetCurrentValue(), u"on");
    CapsItem* preset = Item(u"unregisteredpreset_hidden");
    EXPECT_EQ(EntryNames(preset), (std::vector<std::u16string>{u"on", u"off"}));
    EXPECT_TRUE(preset->IsHidden());
    EXPECT_EQ(preset->GetPriority(), 200);
}

TEST_F(BuiltInFeatures, UserDomainNameFollowsItsTypeAndLimit) {
    SetDriverType(2);
    ASSERT_TRUE(Add());
    auto* domain = dynamic_cast<StringItem*>(Item(u"userdomainname"));
    ASSERT_NE(domain, nullptr);
    EXPECT_EQ(domain->GetPriority(), 620);
    ASSERT_EQ(domain->GetLimits().size(), 1u);
    const StringLimitInfo limit = domain->GetLimits()[0]->GetLimitInfo();
    EXPECT_EQ(limit.maximum, 211);
    EXPECT_EQ(limit.chartype, u"alphanumeric;0x2d,0x2e");
    ASSERT_EQ(domain->GetRules().size(), 1u);
    EXPECT_EQ(domain->GetRules()[0]->GetFixValueAttribute().GetValue(), u"@domainname");

    // IsRuleActive reflects the last EvaluateConstraints, so each change of the type is followed
    // by an evaluation: auto keeps the fixed-value rule active, userdefined turns it off.
    domain->EvaluateConstraints();
    EXPECT_TRUE(domain->IsRuleActive());
    ASSERT_TRUE(Item(u"userdomainname_type")->SetCurrentValue(u"userdefined", 0));
    domain->EvaluateConstraints();
    EXPECT_FALSE(domain->IsRuleActive());
    // The limit's character set takes the hyphen and dots of the first value and refuses the
    // underscore of the second.
    EXPECT_TRUE(domain->SetCurrentValue(u"sales-dept.example", 0));
    EXPECT_FALSE(domain->SetCurrentValue(u"sales_dept", 0));
}

TEST_F(BuiltInFeatures, DisplayLanguagesComeFromTheHostList) {
    struct Case {
        std::optional<std::u16string> list;
        std::vector<std::u16string> entries;
    };
    // Pieces are split at commas, empty ones dropped, letters lowered and spaces kept, then sorted
    // after the leading system entry. For example, "FR,de,,En, it" gives " it", "de", "en", "fr",
    // since a space sorts first. A listed "System" is not merged with the built-in entry, and an
    // empty or missing list gives system alone.
    const std::vector<Case> cases = {
        {u"FR,de,,En, it", {u"system", u" it", u"de", u"en", u"fr"}},
        {u",ja,", {u"system", u"ja"}},
        {u"System,de", {u"system", u"de", u"system"}},
        {u"", {u"system"}},
        {std::nullopt, {u"system"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.list.value_or(u"(null)")));
        host_.SetListText(kModel, c.list);
        auto item = CreateDisplayLanguageFeature(&services_, kModel);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(EntryNames(item.get()), c.entries);
        // Every list defaults to system at priority 100.
        EXPECT_EQ(item->GetCurrentValue(), u"system");
        EXPECT_EQ(item->GetPriority(), 100);
    }
    // Without services no item is made.
    EXPECT_EQ(CreateDisplayLanguageFeature(nullptr, kModel), nullptr);
}

// Language lists at and over the ceilings: the names past them are left out.
TEST_F(BuiltInFeatures, DisplayLanguagesStopAtTheCeilings) {
    // Each name is "l" plus six digits followed by a comma, eight units per name.
    auto names = [](std::size_t count) {
        std::u16string list;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string name = "l" + std::to_string(100000 + i);
            list.append(name.begin(), name.end());
            list += u',';
        }
        return list;
    };
    const std::size_t units = kMaxLanguageListUnits;
    // The filler plus ",bcd" is exactly kMaxLanguageListUnits long, so bcd ends on the unit
    // ceiling, while "bcde" runs one unit past it.
    const std::u16string filler(units - 4, u'a');
    struct Case {
        const char* label;
        std::u16string list;
        std::size_t languages;
        std::optional<std::u16string> last;  // the piece that ends the list
        bool lastKept;
    } cases[] = {
        {"names at the ceiling", names(kMaxDisplayLanguages), kMaxDisplayLanguages,
         u"l" + Utf8ToWide(std::to_string(100000 + kMaxDisplayLanguages - 1)), true},
        {"one name over the ceiling", names(kMaxDisplayLanguages + 1), kMaxDisplayLanguages,
         u"l" + Utf8ToWide(std::to_string(100000 + kMaxDisplayLanguages)), false},
        {"a name ending at the unit ceiling", filler + u",bcd", 2, u"bcd", true},
        {"a name ending at the unit ceiling, more after it", filler + u",bcd,x", 2, u"bcd", true},
        {"a name running past the unit ceiling", filler + u",bcde", 1, u"bcde", false},
        {"one name running past the unit ceiling", std::u16string(units + 1, u'a'), 0, std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        host_.SetListText(kModel, c.list);
        auto item = CreateDisplayLanguageFeature(&services_, kModel);
        ASSERT_NE(item, nullptr);
        const std::vector<std::u16string> entries = EntryNames(item.get());
        // The extra entry is the leading system entry.
        EXPECT_EQ(entries.size(), c.languages + 1);
        if (c.last) {
            EXPECT_EQ(std::find(entries.begin(), entries.end(), *c.last) != entries.end(),
                      c.lastKept);
        }
    }
}

TEST_F(BuiltInFeatures, AddressIsResolvedOnceAndLosesItsZone) {
    struct Case {
        std::u16string portAddress, value;
    };
    // Only the part after the last '%' is cut: "a%b%c" keeps "a%b".
    const std::vector<Case> cases = {
        {u"192.168.0.20", u"192.168.0.20"},
        {u"fe80::1%eth0", u"fe80::1"},
        {u"a%b%c", u"a%b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.portAddress));
        SetPrinterAddress(c.portAddress);
        // Cleared first so the count below covers only this feature's lookups.
        host_.ClearServiceCalls();
        PrinterAddressFeature address(services_);
        // Construction does no lookup; the first read resolves the address, and the later reads
        // through GetCurrentValue and GetItemInfo reuse it, so there is a single kPrinterName
        // call.
        EXPECT_TRUE(address.IsResolutionPending());
        EXPECT_EQ(address.GetEffectiveCurrentValue(), c.value);
        EXPECT_EQ(address.GetCurrentValue(), c.value);
        EXPECT_EQ(address.GetItemInfo()->currentValue, c.value);
        EXPECT_EQ(host_.ServiceCallsOf(ServiceFunction::kPrinterName).size(), 1u);
    }
}

TEST_F(BuiltInFeatures, ButtonIsMarkedWhileTheAddressIsEmpty) {
    // The spooler is reset on each pass, so an address set in one pass cannot reach a case with an
    // empty address.
    for (const std::u16string address : {u"", u"10.1.2.3"}) {
        SCOPED_TRACE(Narrow(address));
        ResetModel();
        platform::ResetSpoolerForTesting();
        if (!address.empty()) SetPrinterAddress(address);
        host_.ClearServiceCalls();
        ASSERT_TRUE(Add());
        // Adding the features asks the host for no printer name; the lookup waits for a read.
        EXPECT_TRUE(host_.ServiceCallsOf(ServiceFunction::kPrinterName).empty());
        CapsItem* button = Item(u"btn_webdevicepage");
        // A revalidation does not evaluate the button's rule.
        EXPECT_TRUE(button->Revalidate());
        EXPECT_TRUE(host_.ServiceCallsOf(ServiceFunction::kPrinterName).empty());
        // Two reads give the same info, so what the first read works out is kept unchanged.
        for (int read = 0; read < 2; ++read) {
            auto info = button->GetItemInfo();
            EXPECT_EQ(info->ruleActive, address.empty());
            EXPECT_EQ(info->currentValue, u"");
            EXPECT_TRUE(info->typeName.empty());
            EXPECT_TRUE(info->rules.empty());
        }
        // After the button reads and this read, the host has been asked for the printer name
        // exactly once.
        EXPECT_EQ(Item(u"wdpportname")->GetCurrentValue(), address);
        EXPECT_EQ(host_.ServiceCallsOf(ServiceFunction::kPrinterName).size(), 1u);
    }
}

TEST_F(BuiltInFeatures, PassiveFeaturesIgnoreSettersAndKeepOfferedLocks) {
    SetPrinterAddress(u"10.1.2.3");
    ASSERT_TRUE(Add());
    for (const char16_t* name : {u"wdpportname", u"btn_webdevicepage"}) {
        SCOPED_TRACE(Narrow(name));
        auto* feature = dynamic_cast<PassiveFeature*>(Item(name));
        ASSERT_NE(feature, nullptr);
        // Every setter below reports success but leaves this value unchanged.
        const std::u16string before = feature->GetCurrentValue();
        EXPECT_TRUE(feature->SetCurrentValue(u"other", 1));
        EXPECT_TRUE(feature->ForceCurrentValue(u"other"));
        EXPECT_TRUE(feature->SetDefaultValue(u"other"));
        EXPECT_TRUE(feature->ResetValue());
        EXPECT_TRUE(feature->Revalidate());
        EXPECT_EQ(feature->GetCurrentValue(), before);
        EXPECT_FALSE(feature->IsHidden());
        EXPECT_TRUE(feature->GetDataItemList().empty());
        EXPECT_EQ(feature->GetDataValue(3), u"");

        // Locks are accepted and counted as offered, yet none becomes the active lock, and
        // filtering leaves the fixed value and the allowed list as given.
        EXPECT_TRUE(feature->AttachLock(
            std::make_unique<FeatureLock>(true, u"other", std::vector<std::u16string>{u"more"})));
        EXPECT_TRUE(feature->AttachLock(
            std::make_unique<FeatureLock>(false, u"", std::vector<std::u16string>{})));
        EXPECT_EQ(feature->OfferedLockCount(), 2u);
        EXPECT_EQ(feature->GetLock(), nullptr);
        std::u16string fixed = u"other";
        std::vector<std::u16string> allowed = {u"more"};
        EXPECT_TRUE(feature->FilterLockValues(fixed, allowed));
        EXPECT_EQ(fixed, u"other");
        EXPECT_EQ(allowed, std::vector<std::u16string>{u"more"});
        // The lock applier leaves an item that only calls itself a string.
        FeatureLock lock(true, u"other", {u"more"});
        EXPECT_FALSE(lock.ApplyToItem(feature));
        EXPECT_FALSE(lock.SetItemValue(feature, u"other", 1));
        EXPECT_EQ(feature->GetCurrentValue(), before);
    }
}

// The built-in list holds four model names in a fixed order.
TEST(BuiltInModelListTest, FourModelsInOrder) {
    const auto& models = BuiltInModelList();
    EXPECT_EQ(
        std::vector<std::u16string_view>(models.begin(), models.end()),
        (std::vector<std::u16string_view>{u"VX 3301AB", u"VX 3302AB", u"VX 3301CD", u"VX 3302CD"}));
}

}  // namespace
}  // namespace capsdb
