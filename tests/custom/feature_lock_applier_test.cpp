#include "capsdb/custom/feature_lock_applier.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/custom/application_locking.h"
#include "capsdb/custom/customization_file.h"
#include "capsdb/model/feature_lock.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/item_records.h"
#include "capsdb/platform/os_version.h"
#include "tests/support/customization_model.h"

namespace capsdb {
namespace {

using test::CustomizationFixture;
using test::ValueOf;

class FeatureLockApplierTest : public ::testing::Test {
protected:
    void SetUp() override { platform::ResetOsVersionForTesting(); }
    void TearDown() override { platform::ResetOsVersionForTesting(); }

    HostServices Services(int hostMode) { return host_.Make(hostMode); }

    const FeatureLock* LockOf(std::u16string_view name) {
        CapsItem* item = model_->FindItem(name);
        return item != nullptr ? item->GetLock() : nullptr;
    }

    bool Apply(std::string_view fixture, const HostServices* services,
               const std::u16string& loginName = u"alice") {
        return applier_.ApplyCustomizationLocks(model_.get(), CustomizationFixture(fixture),
                                                loginName, services);
    }

    test::HostModeServices host_;
    std::unique_ptr<CapsModel> model_ = test::MakeCustomizationModel();
    FeatureLockApplier applier_{u""};
};

TEST_F(FeatureLockApplierTest, FixedAndAllowedValuesBecomeLocksOnTheItems) {
    const HostServices services = Services(0);
    EXPECT_TRUE(Apply("featurelock_values.xml", &services));

    // Only pickone children: narrowed to the entries in entry order; a4 is
    // not allowed, the empty fixed value names no entry, letter is taken.
    const FeatureLock* paper = LockOf(u"papersize");
    ASSERT_NE(paper, nullptr);
    EXPECT_FALSE(paper->HasFixedValue());
    EXPECT_EQ(paper->GetAllowedValues(), (std::vector<std::u16string>{u"letter", u"a3"}));
    EXPECT_EQ(ValueOf(*model_, u"papersize"), u"letter");
    EXPECT_FALSE(model_->FindItem(u"papersize")->SetCurrentValue(u"a4", 0));
    EXPECT_TRUE(model_->FindItem(u"papersize")->SetCurrentValue(u"a3", 0));

    // The snapshot bars every entry that is neither allowed nor current.
    const auto info = model_->FindItem(u"papersize")->GetItemInfo();
    std::vector<std::u16string> barred;
    for (const auto& entry : info->TypeDataAs<EntryInfoList>()->entries) {
        if (entry->locked) barred.push_back(entry->entryName);
    }
    EXPECT_EQ(barred, (std::vector<std::u16string>{u"a4", u"legal"}));

    // A fixed value with allowed values: the fixed value alone remains.
    const FeatureLock* duplex = LockOf(u"duplex");
    ASSERT_NE(duplex, nullptr);
    EXPECT_TRUE(duplex->HasFixedValue());
    EXPECT_EQ(duplex->GetFixedValue(), u"shortedgetoporleft");
    EXPECT_TRUE(duplex->GetAllowedValues().empty());
    EXPECT_EQ(ValueOf(*model_, u"duplex"), u"shortedgetoporleft");

    // Nothing the item offers: no lock.
    EXPECT_EQ(LockOf(u"colorbw"), nullptr);

    // A string item is forced to its fixed value and marked read-only.
    ASSERT_NE(LockOf(u"jobname"), nullptr);
    EXPECT_EQ(ValueOf(*model_, u"jobname"), u"Quarterly");
    EXPECT_TRUE(model_->FindItem(u"jobname")->GetItemInfo()->readOnlyMark);
    EXPECT_FALSE(model_->FindItem(u"jobname")->SetCurrentValue(u"Other", 0));
}

TEST_F(FeatureLockApplierTest, LoginNameMacroTakesTheLoginNameOtherMacrosTheEmptyText) {
    EXPECT_TRUE(Apply("featurelock_loginname.xml", nullptr, u"bob"));
    EXPECT_EQ(applier_.GetLoginName(), u"bob");
    ASSERT_NE(LockOf(u"username"), nullptr);
    EXPECT_EQ(LockOf(u"username")->GetFixedValue(), u"bob");
    EXPECT_EQ(ValueOf(*model_, u"username"), u"bob");
    // "@loginname" anywhere in the text: the whole value is the login name.
    EXPECT_EQ(ValueOf(*model_, u"jobname"), u"bob");
    ASSERT_NE(LockOf(u"documentname"), nullptr);
    EXPECT_EQ(LockOf(u"documentname")->GetFixedValue(), u"");
    EXPECT_TRUE(LockOf(u"documentname")->HasFixedValue());
}

TEST_F(FeatureLockApplierTest, ExceptApplicationLocksOnlyWhileApplicationLockingHolds) {
    struct Case {
        const char* label;
        bool withServices;
        int hostMode;
        std::optional<platform::OsVersion> version;
        bool colorLocked;
    } cases[] = {
        {"host mode 0", true, 0, platform::OsVersion{10, 0}, true},
        {"version 5.1", true, 0, platform::OsVersion{5, 1}, true},
        {"version 6.0", true, 0, platform::OsVersion{6, 0}, true},
        {"version query fails", true, 0, std::nullopt, true},
        {"version 5.0", true, 0, platform::OsVersion{5, 0}, false},
        {"host mode 1", true, 1, platform::OsVersion{10, 0}, false},
        {"host mode 2", true, 2, platform::OsVersion{10, 0}, false},
        {"no host services", false, 0, platform::OsVersion{10, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        platform::SetOsVersionForTesting(c.version);
        model_ = test::MakeCustomizationModel();
        const HostServices services = Services(c.hostMode);
        EXPECT_EQ(ApplicationLockingHolds(c.withServices ? &services : nullptr), c.colorLocked);
        EXPECT_TRUE(Apply("featurelock_except.xml", c.withServices ? &services : nullptr));
        EXPECT_EQ(LockOf(u"colorbw") != nullptr, c.colorLocked);
        EXPECT_EQ(ValueOf(*model_, u"colorbw"), c.colorLocked ? u"blackandwhite" : u"color");
        // Any other except text locks always.
        EXPECT_EQ(ValueOf(*model_, u"duplex"), u"longedgeleftortop");
        EXPECT_EQ(ValueOf(*model_, u"papersize"), u"a3");
    }
    platform::ResetOsVersionForTesting();
    EXPECT_FALSE(IsWindows2000());
}

TEST_F(FeatureLockApplierTest, ItemsThatCannotBeLockedAreSkipped) {
    EXPECT_TRUE(Apply("featurelock_wrong_kinds.xml", nullptr));
    for (const char16_t* name : {u"resolution", u"devicenote", u"jobname"}) {
        SCOPED_TRACE(WideToUtf8(name));
        EXPECT_EQ(LockOf(name), nullptr);
    }
    EXPECT_EQ(ValueOf(*model_, u"resolution"), u"600");
    EXPECT_EQ(ValueOf(*model_, u"jobname"), u"");
    EXPECT_EQ(ValueOf(*model_, u"duplex"), u"longedgeleftortop");
}

TEST_F(FeatureLockApplierTest, NamesWithQuotesSelectOnlyTheirOwnAllowedValues) {
    EXPECT_TRUE(Apply("featurelock_quotes.xml", nullptr));
    struct Case {
        std::u16string name;
        std::u16string allowed;
    } cases[] = {
        {u"tray", u"upper"},
        {u"tray' or '1'='1", u"lower"},
        {u"o'clock \"tray\"", u"manual"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.name));
        ASSERT_NE(LockOf(c.name), nullptr);
        EXPECT_EQ(LockOf(c.name)->GetAllowedValues(), std::vector<std::u16string>{c.allowed});
        EXPECT_EQ(ValueOf(*model_, c.name), c.allowed);
    }
}

TEST_F(FeatureLockApplierTest, DocumentsWithoutLockItemsAnswerFalse) {
    const char* fixtures[] = {"other_root.xml", "malformed.xml"};
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        EXPECT_FALSE(Apply(fixture, nullptr, u"carol"));
        EXPECT_EQ(LockOf(u"duplex"), nullptr);
        EXPECT_EQ(ValueOf(*model_, u"duplex"), u"off");
        // The login name is kept even when the document does not load.
        EXPECT_EQ(applier_.ExpandLoginName(u"@loginname"), u"carol");
    }
    EXPECT_FALSE(applier_.ApplyCustomizationLocks(nullptr, CustomizationFixture("full.xml"),
                                                  u"dave", nullptr));
    EXPECT_EQ(applier_.GetLoginName(), u"carol");

    // A document declaring an entity is refused whole: neither the entity's
    // item nor the document's own is applied.
    EXPECT_FALSE(Apply("external_entity.xml", nullptr));
    EXPECT_EQ(LockOf(u"duplex"), nullptr);
    EXPECT_EQ(LockOf(u"jobname"), nullptr);
}

TEST_F(FeatureLockApplierTest, PolicyLocksReplaceLocksAndDefaultsRemoveThem) {
    EXPECT_TRUE(Apply("full.xml", nullptr));
    ASSERT_NE(LockOf(u"duplex"), nullptr);
    EXPECT_EQ(ValueOf(*model_, u"duplex"), u"longedgeleftortop");

    // A value the item cannot take locks nothing and keeps the old lock.
    EXPECT_FALSE(applier_.LockItem(u"duplex", u"booklet", model_.get()));
    EXPECT_EQ(LockOf(u"duplex")->GetFixedValue(), u"longedgeleftortop");

    EXPECT_TRUE(applier_.LockItem(u"duplex", u"shortedgetoporleft", model_.get()));
    EXPECT_EQ(LockOf(u"duplex")->GetFixedValue(), u"shortedgetoporleft");
    EXPECT_EQ(ValueOf(*model_, u"duplex"), u"shortedgetoporleft");
    EXPECT_FALSE(model_->FindItem(u"duplex")->SetCurrentValue(u"off", 0));

    EXPECT_TRUE(applier_.SetPolicyDefault(u"duplex", u"longedgeleftortop", model_.get()));
    EXPECT_EQ(LockOf(u"duplex"), nullptr);
    EXPECT_EQ(model_->FindItem(u"duplex")->GetDefaultValue(), u"longedgeleftortop");
    EXPECT_TRUE(model_->FindItem(u"duplex")->SetCurrentValue(u"off", 0));

    // Refused defaults still lift the lock.
    EXPECT_FALSE(applier_.SetPolicyDefault(u"papersize", u"tabloid", model_.get()));
    EXPECT_EQ(LockOf(u"papersize"), nullptr);

    for (const char16_t* name : {u"staple", u""}) {
        EXPECT_FALSE(applier_.LockItem(name, u"on", model_.get()));
        EXPECT_FALSE(applier_.SetPolicyDefault(name, u"on", model_.get()));
    }
    EXPECT_FALSE(applier_.LockItem(u"duplex", u"off", nullptr));
    EXPECT_FALSE(applier_.SetPolicyDefault(u"duplex", u"off", nullptr));
}

std::vector<std::uint8_t> Text(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// /qmt/featurelock/item followed by the predicate on the name.
std::u16string LockedItemPath(std::u16string_view name) {
    return CustomizationPath({u"featurelock", u"item"}) + BuildXPathPredicate(u"name", name, u"=");
}

TEST_F(FeatureLockApplierTest, ReadAllowedValuesReadsEveryItemOfTheNameInDocumentOrder) {
    const auto file = OpenCustomizationFile(
        Text("<qmt><featurelock>"
             "<item name='papersize'><pickone name='a3'/><pickone/><pickone name=''/></item>"
             "<item name='duplex'><pickone name='off'/></item>"
             "<item name='papersize' fixvalue='a4'><group><pickone name='nested'/></group>"
             "<pickone name='letter'/></item>"
             "<item><pickone name='unnamed item'/></item>"
             "</featurelock><modifyitem><item name='papersize'><pickone name='modified'/>"
             "</item></modifyitem><featurelock>"
             "<item name='papersize'><pickone name='legal'/><pickone name='a3'/></item>"
             "<item name=\"o'clock &quot;tray&quot;\"><pickone name='manual'/></item>"
             "<item name='tray'><pickone name='upper'/></item>"
             "</featurelock></qmt>"));
    ASSERT_NE(file, nullptr);
    using Values = std::vector<std::u16string>;
    // A pickone element without a name gives the empty text; values repeat
    // as often as the elements give them.
    EXPECT_EQ(applier_.ReadAllowedValues(*file, LockedItemPath(u"papersize")),
              (Values{u"a3", u"", u"", u"letter", u"legal", u"a3"}));
    EXPECT_EQ(applier_.ReadAllowedValues(*file, LockedItemPath(u"o'clock \"tray\"")),
              Values{u"manual"});
    EXPECT_EQ(applier_.ReadAllowedValues(*file, LockedItemPath(u"tray")), Values{u"upper"});
    EXPECT_EQ(applier_.ReadAllowedValues(*file, LockedItemPath(u"tray' or '1'='1")), Values{});
    EXPECT_EQ(applier_.ReadAllowedValues(*file, LockedItemPath(u"")), Values{});
    // Any other XPath is read through libxml2.
    EXPECT_EQ(applier_.ReadAllowedValues(*file, u"/qmt/featurelock[2]/item[1]"),
              (Values{u"legal", u"a3"}));
    EXPECT_EQ(applier_.ReadAllowedValues(*file, u"/qmt/featurelock/item[not(@name)]"),
              Values{u"unnamed item"});
}

TEST_F(FeatureLockApplierTest, LockFromElementLocksWithTheElementsFixedValueAndTheNamesValues) {
    const auto file = OpenCustomizationFile(
        Text("<qmt><featurelock>"
             "<item name='papersize' fixvalue='tabloid'><pickone name='letter'/></item>"
             "<item name='papersize'><pickone name='a3'/><pickone name='zzz'/></item>"
             "<item name='duplex' fixvalue='shortedgetoporleft'/>"
             "<item name='staple' fixvalue='on'/>"
             "</featurelock></qmt>"));
    ASSERT_NE(file, nullptr);
    const std::vector<CustomizationElement> items =
        file->Select(CustomizationPath({u"featurelock", u"item"}));
    ASSERT_EQ(items.size(), 4u);

    // The first element's fixed value names no entry; the allowed values of
    // every element of the name that name entries remain, in entry order.
    applier_.LockFromElement(*file, u"papersize", items[0], LockedItemPath(u"papersize"),
                             model_.get());
    ASSERT_NE(LockOf(u"papersize"), nullptr);
    EXPECT_TRUE(LockOf(u"papersize")->HasFixedValue());
    EXPECT_EQ(LockOf(u"papersize")->GetAllowedValues(),
              (std::vector<std::u16string>{u"letter", u"a3"}));
    EXPECT_EQ(ValueOf(*model_, u"papersize"), u"letter");
    // The item keeps its lock.
    applier_.LockFromElement(*file, u"papersize", items[1], LockedItemPath(u"papersize"),
                             model_.get());
    EXPECT_TRUE(LockOf(u"papersize")->HasFixedValue());

    // The element gives the fixed value; the item path, the allowed values
    // (here those of another name, which the item does not offer).
    applier_.LockFromElement(*file, u"duplex", items[2], LockedItemPath(u"papersize"),
                             model_.get());
    ASSERT_NE(LockOf(u"duplex"), nullptr);
    EXPECT_EQ(LockOf(u"duplex")->GetFixedValue(), u"shortedgetoporleft");
    EXPECT_TRUE(LockOf(u"duplex")->GetAllowedValues().empty());
    EXPECT_EQ(ValueOf(*model_, u"duplex"), u"shortedgetoporleft");

    // An item the model lacks, a value the item does not offer, a null
    // model: nothing changes, no item is added and every item keeps its
    // value and its lock.
    ASSERT_EQ(model_->FindItem(u"staple"), nullptr);
    const auto state = [this] {
        std::vector<std::tuple<std::u16string, std::u16string, const FeatureLock*>> items;
        for (CapsItem* item : model_->GetItems())
            items.emplace_back(item->GetName(), item->GetCurrentValue(), item->GetLock());
        return items;
    };
    const auto before = state();
    struct Case {
        const char16_t* item;
        CapsModel* model;
    } cases[] = {{u"staple", model_.get()}, {u"colorbw", model_.get()}, {u"tonersaving", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.item));
        applier_.LockFromElement(*file, c.item, items[3], LockedItemPath(c.item), c.model);
        EXPECT_EQ(LockOf(c.item), nullptr);
        EXPECT_EQ(state(), before);
    }
    EXPECT_EQ(model_->FindItem(u"staple"), nullptr);
}

// The login name is given at construction, so a policy lock with
// "@loginname" pins the login name also in a pass without a customization
// document.
TEST_F(FeatureLockApplierTest, PolicyLoginNameLockWithoutACustomizationDocument) {
    FeatureLockApplier applier(u"erin");
    EXPECT_TRUE(applier.LockItem(u"username", u"@loginname", model_.get()));
    EXPECT_EQ(ValueOf(*model_, u"username"), u"erin");
    EXPECT_EQ(LockOf(u"username")->GetFixedValue(), u"erin");
    EXPECT_TRUE(applier.LockItem(u"jobname", u"@other", model_.get()));
    EXPECT_EQ(LockOf(u"jobname")->GetFixedValue(), u"");
}

}  // namespace
}  // namespace capsdb
