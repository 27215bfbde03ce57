/*
 * Tests how ModelCustomizer reads the popupbeforeprint elements of a customization document into a
 * model. It adds an on/off switch per known popup type and a one-time attribute per popup. For
 * each asked item it adds a display mode and a store flag, taken from the customizer's table of
 * popup item records. The fixture builds a customization model with the popup items, applies
 * either a named fixture document or inline XML with a fixed login name, and reads the results
 * back through the popup_<key>_display and popup_<key>_store names. Other tests check how showing
 * a popup and its featurelock text decide whether locks are lifted and asked items stay required,
 * and how ApplyPopupItems and the single-value setters behave when called directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/custom/customization_file.h"
#include "capsdb/custom/feature_lock_applier.h"
#include "capsdb/custom/model_customizer.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/item_filter.h"
#include "capsdb/model/string_item.h"
#include "tests/support/customization_model.h"

namespace capsdb {
namespace {

using test::CustomizationFixture;
using test::ValueOf;

// The seven item keys of the job-type popup, in the order its records take in the popup item
// table.
const std::vector<std::u16string> kJobTypeKeys = {u"userid",
                                                  u"password",
                                                  u"documentserver_password",
                                                  u"filename",
                                                  u"documentserver_filename",
                                                  u"username",
                                                  u"documentserver_folderpassword"};

// The raw bytes of an inline document, for the overloads that take the document's text instead of
// a fixture name.
std::vector<std::uint8_t> Text(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

class PopupSettingsTest : public ::testing::Test {
protected:
    // model_ is set by its member initializer before this body runs, so the popup items can be
    // added here.
    PopupSettingsTest() { test::AddPopupItems(*model_); }

    bool Apply(std::string_view fixture, bool popupFlag) {
        // Every apply passes the same login name, which the userid and username checks below
        // expect back as a value.
        return customizer_.ApplyPopupSettings(model_.get(), CustomizationFixture(fixture), u"alice",
                                              popupFlag);
    }
    bool ApplyText(std::string_view text, bool popupFlag) {
        return customizer_.ApplyPopupSettings(model_.get(), Text(text), u"alice", popupFlag);
    }

    std::u16string Display(std::u16string_view key) {
        return ValueOf(*model_, u"popup_" + std::u16string(key) + u"_display");
    }
    std::u16string Store(std::u16string_view key) {
        return ValueOf(*model_, u"popup_" + std::u16string(key) + u"_store");
    }
    // Only whether a lock is attached is checked, not what the lock allows.
    bool Locked(std::u16string_view name) { return model_->FindItem(name)->GetLock() != nullptr; }
    bool Required(std::u16string_view name) {
        // The cast holds only for string items; the required flag is read from the item's first
        // limit.
        auto* item = static_cast<StringItem*>(model_->FindItem(name));
        return item->GetLimits().front()->GetLimitInfo().required != 0;
    }
    // Locks the items that popups may lift.
    void LockPopupItems() {
        FeatureLockApplier applier(u"alice");
        for (const char16_t* name :
             {u"usercode", u"usercode_type", u"userid", u"loginusername", u"loginusername_type",
              u"loginpassword", u"loginpassword_type"}) {
            // The _type items are locked to "userdefined" and the rest to "locked", so a lifted
            // lock shows as the value moving away from these.
            const std::u16string value =
                std::u16string(name).ends_with(u"_type") ? u"userdefined" : u"locked";
            // A failed ASSERT here returns only from this helper, and the calling test goes on.
            ASSERT_TRUE(applier.LockItem(name, value, model_.get())) << WideToUtf8(name);
        }
    }

    std::unique_ptr<CapsModel> model_ = test::MakeCustomizationModel();
    ModelCustomizer customizer_;
};

TEST_F(PopupSettingsTest, TheSwitchTableIsOrderedBySwitchName) {
    customizer_.BuildPopupItemTable();
    customizer_.BuildPopupItemTable();  // a second fill keeps the lists
    std::vector<std::string> switches;
    // Each row lists, per record, the item key, the display default, the store default and whether
    // the item's lock may be lifted; the expectation requires the table to be walked in
    // switch-name order.
    for (const auto& [name, records] : customizer_.GetPopupItemTable()) {
        std::string row = WideToUtf8(name) + ":";
        for (const PopupItemRecord& record : records) {
            row += " " + WideToUtf8(record.itemKey) + "/" + WideToUtf8(record.displayDefault) +
                   "/" + WideToUtf8(record.storeDefault) + "/" + WideToUtf8(record.lockable);
        }
        switches.push_back(row);
    }
    // Only the single-sign-on records store by default, and its password record is the one item
    // whose lock may not be lifted.
    EXPECT_EQ(switches, (std::vector<std::string>{
                            "popup_authentications: loginusername/default/no/yes "
                            "loginpassword/default/no/yes userdomainname/default/no/yes",
                            "popup_billingcode: billingcode/default/no/yes",
                            "popup_jobtype: userid/default/no/yes password/default/no/yes "
                            "documentserver_password/default/no/yes filename/default/no/yes "
                            "documentserver_filename/default/no/yes username/default/no/yes "
                            "documentserver_folderpassword/default/no/yes",
                            "popup_singlesignon: loginusername/default/yes/yes "
                            "loginpassword/default/yes/no",
                            "popup_usercode: usercode/default/no/yes",
                        }));
}

TEST_F(PopupSettingsTest, WithoutPopupElementsOnlyTheSwitchesExist) {
    const std::size_t before = model_->ItemCount();
    // A document without popupbeforeprint elements makes the apply return false, yet the five
    // switches are still added, each off and in the attribute category, with no per-item
    // attributes.
    EXPECT_FALSE(Apply("featurelock_values.xml", true));
    EXPECT_EQ(model_->ItemCount(), before + 5);
    for (const char16_t* name : {u"popup_authentications", u"popup_billingcode", u"popup_jobtype",
                                 u"popup_singlesignon", u"popup_usercode"}) {
        EXPECT_EQ(ValueOf(*model_, name), u"off");
        EXPECT_EQ(model_->FindItem(name)->GetCategory(), u"attribute");
    }
    EXPECT_EQ(model_->FindItem(u"popup_userid_display"), nullptr);

    // A malformed document and a null model also give false.
    EXPECT_FALSE(Apply("malformed.xml", true));
    EXPECT_FALSE(customizer_.ApplyPopupSettings(nullptr, CustomizationFixture("popup_sso.xml"),
                                                u"alice", true));
}

TEST_F(PopupSettingsTest, JobTypePopupSetsItsItemsDisplayAndStore) {
    // The job-type switch goes on with a one-time value of "no", while the other switches stay
    // off.
    EXPECT_TRUE(Apply("popup_jobtype.xml", true));
    EXPECT_EQ(ValueOf(*model_, u"popup_jobtype"), u"on");
    EXPECT_EQ(ValueOf(*model_, u"popup_jobtype_onetime"), u"no");
    EXPECT_EQ(ValueOf(*model_, u"popup_usercode"), u"off");
    // password and its document-server form: blank, stored.
    for (const char16_t* key : {u"password", u"documentserver_password"}) {
        EXPECT_EQ(Display(key), u"blank");
        EXPECT_EQ(Store(key), u"yes");
    }
    // userid is prefilled with the login name.
    EXPECT_EQ(Display(u"userid"), u"loginname");
    // Asking for the login name also writes it into the userid item itself.
    EXPECT_EQ(ValueOf(*model_, u"userid"), u"alice");
    // Values outside the allowed sets are ignored.
    for (const char16_t* key :
         {u"filename", u"documentserver_filename", u"username", u"documentserver_folderpassword"}) {
        SCOPED_TRACE(WideToUtf8(key));
        EXPECT_EQ(Display(key), u"default");
        EXPECT_EQ(Store(key), u"no");
    }
    // The customizer keeps the login name it was given.
    EXPECT_EQ(customizer_.GetLoginName(), u"alice");
}

TEST_F(PopupSettingsTest, OneTimePopupsShowDefaultsAndStoreEverything) {
    // With the one-time value "yes", every job-type record shows its default and is stored,
    // whatever the document's items say.
    EXPECT_TRUE(Apply("popup_jobtype_onetime.xml", true));
    EXPECT_EQ(ValueOf(*model_, u"popup_jobtype_onetime"), u"yes");
    for (const std::u16string& key : kJobTypeKeys) {
        SCOPED_TRACE(WideToUtf8(key));
        EXPECT_EQ(Display(key), u"default");
        EXPECT_EQ(Store(key), u"yes");
    }
}

TEST_F(PopupSettingsTest, RefusedLoginNameAndMissingItemsFallBackToDefault) {
    // userid is made read-only so that writing the login name into it fails. Its display then
    // falls back to "default" and its value stays empty, while username, which accepts the name,
    // keeps "loginname".
    model_->FindItem(u"userid")->SetReadOnly();
    EXPECT_TRUE(
        ApplyText("<qmt><popupbeforeprint type='jobtype'>"
                  "<item name='userid' defaultstring='loginname'/>"
                  "<item name='username' defaultstring='loginname'/></popupbeforeprint></qmt>",
                  true));
    EXPECT_EQ(Display(u"userid"), u"default");
    EXPECT_EQ(ValueOf(*model_, u"userid"), u"");
    EXPECT_EQ(Display(u"username"), u"loginname");
    EXPECT_EQ(ValueOf(*model_, u"username"), u"alice");

    // A record whose item the model lacks shows "default".
    model_ = test::MakeCustomizationModel();
    EXPECT_TRUE(
        ApplyText("<qmt><popupbeforeprint type='billingcode'>"
                  "<item name='billingcode' defaultstring='blank'/></popupbeforeprint></qmt>",
                  true));
    EXPECT_EQ(Display(u"billingcode"), u"default");
}

TEST_F(PopupSettingsTest, AuthenticationTakesThePlaceOfSingleSignOn) {
    LockPopupItems();
    EXPECT_TRUE(Apply("popup_authentication_sso.xml", false));
    EXPECT_EQ(ValueOf(*model_, u"popup_authentications"), u"on");
    EXPECT_EQ(ValueOf(*model_, u"popup_singlesignon"), u"off");
    // The popup that was not switched on gets no one-time attribute.
    EXPECT_EQ(model_->FindItem(u"popup_singlesignon_onetime"), nullptr);
    EXPECT_EQ(ValueOf(*model_, u"popup_authentications_onetime"), u"yes");
    EXPECT_EQ(Display(u"userdomainname"), u"default");  // one-time: default
    EXPECT_EQ(Store(u"loginusername"), u"yes");
    // Without the popup flag no lock is lifted, and the asked items of both
    // popups are no longer required.
    EXPECT_TRUE(Locked(u"loginusername"));
    EXPECT_TRUE(Locked(u"loginpassword"));
    for (const char16_t* name : {u"loginusername", u"loginpassword", u"userdomainname"}) {
        EXPECT_FALSE(Required(name));
    }
    // usercode is not asked by either popup, so its required flag is left as it was.
    EXPECT_TRUE(Required(u"usercode"));
}

TEST_F(PopupSettingsTest, SingleSignOnLiftsOnlyItsLockableItems) {
    LockPopupItems();
    // loginusername's record is lockable, so its lock and its _type item's lock are lifted and
    // both return to their defaults, empty and "auto". loginpassword's record is not lockable, so
    // both of its locks stay.
    EXPECT_TRUE(Apply("popup_sso.xml", true));
    EXPECT_EQ(ValueOf(*model_, u"popup_singlesignon"), u"on");
    EXPECT_EQ(Store(u"loginusername"), u"yes");
    EXPECT_EQ(Store(u"loginpassword"), u"yes");
    EXPECT_FALSE(Locked(u"loginusername"));
    EXPECT_FALSE(Locked(u"loginusername_type"));
    EXPECT_EQ(ValueOf(*model_, u"loginusername"), u"");
    EXPECT_EQ(ValueOf(*model_, u"loginusername_type"), u"auto");
    EXPECT_EQ(ValueOf(*model_, u"loginpassword_type"), u"userdefined");
    EXPECT_TRUE(model_->FindItem(u"loginusername_type")->SetCurrentValue(u"auto", 0));
    // loginpassword_type is still held at "userdefined", so the set to "auto" is refused.
    EXPECT_FALSE(model_->FindItem(u"loginpassword_type")->SetCurrentValue(u"auto", 0));
    EXPECT_TRUE(Locked(u"loginpassword"));
    EXPECT_TRUE(Locked(u"loginpassword_type"));
    // usercode is not an item of the single-sign-on popup, so its lock stays.
    EXPECT_TRUE(Locked(u"usercode"));
    // With the popup flag the items stay required.
    EXPECT_TRUE(Required(u"loginusername"));
}

// The featurelock attribute of a shown popup: "disable" or nothing lifts
// the locks, "enable" and any other text keep them; a popup that is not
// shown lifts nothing.
TEST_F(PopupSettingsTest, FeatureLockTextDecidesWhetherLocksAreLifted) {
    struct Case {
        const char* attribute;
        bool popupFlag;
        bool lifted;
    } cases[] = {
        {"", true, true},
        {" featurelock=''", true, true},
        {" featurelock='disable'", true, true},
        {" featurelock='enable'", true, false},
        {" featurelock='Disable'", true, false},
        {" featurelock='no'", true, false},
        {"", false, false},
        {" featurelock='disable'", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + (c.popupFlag ? " shown" : " not shown"));
        // Each case starts from a fresh model with popup items and locks, so no case sees locks
        // lifted by an earlier one; the attribute text is compared case-sensitively, so 'Disable'
        // keeps the locks.
        model_ = test::MakeCustomizationModel();
        test::AddPopupItems(*model_);
        LockPopupItems();
        EXPECT_TRUE(ApplyText(
            std::string("<qmt><popupbeforeprint type='usercode'") + c.attribute + "/></qmt>",
            c.popupFlag));
        EXPECT_EQ(ValueOf(*model_, u"popup_usercode"), u"on");
        EXPECT_EQ(!Locked(u"usercode"), c.lifted);
        EXPECT_EQ(!Locked(u"usercode_type"), c.lifted);
        EXPECT_EQ(ValueOf(*model_, u"usercode"), c.lifted ? u"" : u"locked");
        // The lock of usercode_type allows only "userdefined", not the
        // default "auto": a lifted lock still gives the item its default.
        EXPECT_EQ(ValueOf(*model_, u"usercode_type"), c.lifted ? u"auto" : u"userdefined");
        // userid is a job-type item, so the usercode popup never touches its lock.
        EXPECT_TRUE(Locked(u"userid"));
    }
}

// An earlier popup's decision does not carry over to a later one whose
// featurelock text is unknown.
TEST_F(PopupSettingsTest, UnknownFeatureLockTextAfterALiftingPopupKeepsLocks) {
    LockPopupItems();
    EXPECT_TRUE(
        ApplyText("<qmt><popupbeforeprint type='jobtype' featurelock='disable'/>"
                  "<popupbeforeprint type='usercode' featurelock='keep'/></qmt>",
                  true));
    // The job-type popup's 'disable' lifts userid's lock; the usercode popup's unknown 'keep'
    // keeps usercode's.
    EXPECT_FALSE(Locked(u"userid"));
    EXPECT_TRUE(Locked(u"usercode"));
}

// Lifting a lock gives the item its default, also when the lock left the
// default out and when a filter stands in the item's place; an item without
// a lock keeps its value.
TEST_F(PopupSettingsTest, RemovingALockGivesTheDefaultBack) {
    FeatureLockApplier applier(u"alice");
    // colorbw is set with force 1 and never locked, so removing its lock must leave this value in
    // place.
    ASSERT_TRUE(model_->FindItem(u"colorbw")->SetCurrentValue(u"blackandwhite", 1));
    ASSERT_TRUE(applier.LockItem(u"papersize", u"a3", model_.get()));
    CapsItem* duplex = model_->FindItem(u"duplex");
    // The duplex item is replaced by a filter that wraps it, and the lock is then applied by name,
    // which now finds the filter.
    model_->ReplaceItem(
        std::make_unique<CorrectionFilter>(u"duplex", duplex, model_.get(), CorrectionList{}));
    ASSERT_NE(model_->FindItem(u"duplex"), duplex);
    ASSERT_TRUE(applier.LockItem(u"duplex", u"shortedgetoporleft", model_.get()));
    ASSERT_EQ(ValueOf(*model_, u"papersize"), u"a3");
    ASSERT_EQ(ValueOf(*model_, u"duplex"), u"shortedgetoporleft");

    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"colorbw", u"blackandwhite"}, {u"papersize", u"a4"}, {u"duplex", u"off"}};
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(WideToUtf8(name));
        EXPECT_TRUE(customizer_.RemoveItemLock(model_.get(), name));
        EXPECT_EQ(ValueOf(*model_, name), value);
        // The lock is checked on the base item, which for duplex is the wrapped item, so lifting
        // through the filter must reach it.
        EXPECT_EQ(model_->FindItem(name)->GetBaseItem()->GetLock(), nullptr);
    }
}

TEST_F(PopupSettingsTest, UnknownTypesAddOnlyTheirOneTimeAttribute) {
    const std::size_t before = model_->ItemCount();
    EXPECT_TRUE(Apply("popup_unknown_type.xml", true));
    // A popup type outside the table gets no switch but still gets its one-time attribute.
    EXPECT_EQ(model_->FindItem(u"popup_fax"), nullptr);
    EXPECT_EQ(ValueOf(*model_, u"popup_fax_onetime"), u"yes");
    EXPECT_EQ(ValueOf(*model_, u"popup_usercode"), u"on");
    // The fax items set the usercode attributes that the usercode popup
    // added; faxnumber has none.
    EXPECT_EQ(Display(u"usercode"), u"blank");
    EXPECT_EQ(Store(u"usercode"), u"yes");
    EXPECT_EQ(model_->FindItem(u"popup_faxnumber_display"), nullptr);
    // Five switches, two one-time attributes, usercode's display and store.
    EXPECT_EQ(model_->ItemCount(), before + 5 + 2 + 2);
}

// Called on its own, outside the main step, ApplyPopupItems reads the item
// children of every popup of the type.
TEST_F(PopupSettingsTest, ApplyPopupItemsReadsTheItemsOfEveryPopupOfTheType) {
    // Two job-type popups surround a usercode popup; the second job-type popup sets password's
    // store to "no" after the first set it to "yes".
    const auto file = OpenCustomizationFile(
        Text("<qmt><popupbeforeprint type='jobtype'>"
             "<item name='password' defaultstring='blank' store='yes'/>"
             "<item name='userid' defaultstring='bogus'/></popupbeforeprint>"
             "<popupbeforeprint type='usercode'><item name='username' defaultstring='blank'/>"
             "</popupbeforeprint><popupbeforeprint type='jobtype'>"
             "<item name='filename' store='yes'/><item name='password' store='no'/>"
             "</popupbeforeprint></qmt>"));
    ASSERT_NE(file, nullptr);
    // The records and their display and store attributes must exist before ApplyPopupItems can set
    // them.
    customizer_.BuildPopupItemTable();
    customizer_.AddPopupItemAttributesFor(u"popup_jobtype", model_.get());
    EXPECT_TRUE(customizer_.ApplyPopupItems(*file, model_.get(), u"jobtype", u"no"));
    EXPECT_EQ(Display(u"password"), u"blank");
    EXPECT_EQ(Display(u"documentserver_password"), u"blank");
    // The later popup's store value wins, and each document-server item follows its plain
    // counterpart: password for documentserver_password, filename for documentserver_filename.
    EXPECT_EQ(Store(u"password"), u"no");
    EXPECT_EQ(Store(u"documentserver_password"), u"no");
    EXPECT_EQ(Store(u"filename"), u"yes");
    EXPECT_EQ(Store(u"documentserver_filename"), u"yes");
    // userid's 'bogus' mode is ignored, and username sits only under the usercode popup, so both
    // keep "default".
    EXPECT_EQ(Display(u"userid"), u"default");
    EXPECT_EQ(Display(u"username"), u"default");

    // One time: every item of the type shows its default and is stored.
    EXPECT_TRUE(customizer_.ApplyPopupItems(*file, model_.get(), u"jobtype", u"yes"));
    for (const std::u16string& key : kJobTypeKeys) {
        SCOPED_TRACE(WideToUtf8(key));
        EXPECT_EQ(Display(key), u"default");
        EXPECT_EQ(Store(key), u"yes");
    }
    // A null model gives false.
    EXPECT_FALSE(customizer_.ApplyPopupItems(*file, nullptr, u"jobtype", u"no"));
}

// Called while the main step runs (here from a setter the step calls, at
// the second of two popups of a type), ApplyPopupItems still reads every
// setting from the document, as it does on its own.
TEST_F(PopupSettingsTest, ApplyPopupItemsDuringTheStepReadsTheDocument) {
    class Customizer : public ModelCustomizer {
    public:
        // While the main apply sets the second job-type popup's one-time value, the override runs
        // ApplyPopupItems on a separate side model, then lets the base setter go on.
        bool SetYesNoValue(const std::u16string& value, CapsModel* model,
                           const std::u16string& itemName) override {
            if (itemName == u"popup_jobtype_onetime" && ++jobTypePopups == 2) {
                AddPopupItemAttributesFor(u"popup_jobtype", side.get());
                ApplyPopupItems(*document, side.get(), u"jobtype", u"no");
            }
            return ModelCustomizer::SetYesNoValue(value, model, itemName);
        }
        const CustomizationFile* document = nullptr;
        std::unique_ptr<CapsModel> side = test::MakeCustomizationModel();
        int jobTypePopups = 0;
    } customizer;
    test::AddPopupItems(*customizer.side);
    const auto file = OpenCustomizationFile(
        Text("<qmt><popupbeforeprint type='jobtype'>"
             "<item name='password' defaultstring='blank' store='yes'/></popupbeforeprint>"
             "<popupbeforeprint type='jobtype'><item name='filename' store='yes'/>"
             "</popupbeforeprint></qmt>"));
    ASSERT_NE(file, nullptr);
    customizer.document = file.get();
    EXPECT_TRUE(customizer.ApplyPopupSettings(model_.get(), file.get(), u"alice", true));
    // The override saw both job-type popups, so the side run happened during the step.
    ASSERT_EQ(customizer.jobTypePopups, 2);
    CapsModel& side = *customizer.side;
    // password takes "blank" and "yes" from the first popup, filename only its store flag from the
    // second, and userid nothing; the same holds on both models.
    for (const auto& [key, display, store] : {
             std::tuple{u"password", u"blank", u"yes"},
             std::tuple{u"documentserver_password", u"blank", u"yes"},
             std::tuple{u"filename", u"default", u"yes"},
             std::tuple{u"userid", u"default", u"no"},
         }) {
        SCOPED_TRACE(WideToUtf8(key));
        EXPECT_EQ(ValueOf(side, u"popup_" + std::u16string(key) + u"_display"), display);
        EXPECT_EQ(ValueOf(side, u"popup_" + std::u16string(key) + u"_store"), store);
        // The step itself set the same on its model.
        EXPECT_EQ(Display(key), display);
        EXPECT_EQ(Store(key), store);
    }
}

TEST_F(PopupSettingsTest, SettersAcceptOnlyTheirValuesOnExistingItems) {
    customizer_.BuildPopupItemTable();
    // Creates the usercode record's display and store attributes, with defaults "default" and
    // "no".
    customizer_.AddPopupItemAttributes(model_.get(), u"usercode", u"default", u"no");
    struct Case {
        std::u16string value;
        bool yesNo;
        bool display;
    } cases[] = {
        {u"yes", true, false},       {u"no", true, false},    {u"default", false, true},
        {u"loginname", false, true}, {u"blank", false, true}, {u"Yes", false, false},
        {u"", false, false},
    };
    // The store setter accepts only exactly "yes" or "no", and the display setter only "default",
    // "loginname" or "blank". A differently cased or empty value is refused, as are a missing item
    // and a null model.
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.value));
        EXPECT_EQ(customizer_.SetYesNoValue(c.value, model_.get(), u"popup_usercode_store"),
                  c.yesNo);
        EXPECT_EQ(customizer_.SetDisplayMode(c.value, model_.get(), u"popup_usercode_display"),
                  c.display);
        EXPECT_FALSE(customizer_.SetYesNoValue(c.value, model_.get(), u"popup_missing_store"));
        EXPECT_FALSE(customizer_.SetDisplayMode(c.value, nullptr, u"popup_usercode_display"));
    }
    // The last accepted values remain: "no" for store, from the second case, and "blank" for
    // display, from the fifth.
    EXPECT_EQ(Store(u"usercode"), u"no");
    EXPECT_EQ(Display(u"usercode"), u"blank");
    EXPECT_FALSE(customizer_.RemoveItemLock(model_.get(), u"missing"));
    EXPECT_FALSE(customizer_.RemoveItemLock(nullptr, u"usercode"));
    // Removing the lock of an existing item that holds none still returns true.
    EXPECT_TRUE(customizer_.RemoveItemLock(model_.get(), u"usercode"));
}

}  // namespace
}  // namespace capsdb
