// Documents that name the same item, entry, driver or popup type more than
// once: every step gives the result of taking the elements one by one in
// document order, each reading all the elements that share its name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/custom/feature_lock_applier.h"
#include "capsdb/custom/model_customizer.h"
#include "capsdb/custom/passive_feature.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/feature_lock.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/string_item.h"
#include "tests/support/customization_model.h"

namespace capsdb {
namespace {

using test::ValueOf;

// Copies each character of the literal into the byte buffer that the customization steps read, one
// byte per character with no encoding conversion, so the documents below hold only ASCII.
std::vector<std::uint8_t> Text(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// "fixed|allowed,allowed" of an item's lock, "-" without one.
std::string LockText(CapsModel& model, std::u16string_view name) {
    // FindItem's result is dereferenced without a check, so every name passed here must be an item
    // of the model.
    const FeatureLock* lock = model.FindItem(name)->GetLock();
    if (lock == nullptr) return "-";
    std::string text = lock->HasFixedValue() ? WideToUtf8(lock->GetFixedValue()) : "<none>";
    text += "|";
    // Every allowed value is followed by a comma, the last one included, so a lock with no allowed
    // values ends at the bar, as in "blackandwhite|".
    for (const std::u16string& value : lock->GetAllowedValues()) text += WideToUtf8(value) + ",";
    return text;
}

TEST(CustomizationRepeats, FeatureLocksTakeTheFirstLockThatHoldsAndEveryValueOfTheName) {
    const auto document = Text(
        "<qmt><featurelock>"
        // Locks with the values of every element of the name; its own fixed
        // value is not an entry and is dropped.
        "<item name='papersize' fixvalue='tabloid'><pickone name='zzz'/></item>"
        // No value survives: no lock, the next element of the name tries
        // again.
        "<item name='tonersaving' fixvalue='zzz'/>"
        // Skipped without application locking, but its values count for
        // the other duplex element.
        "<item name='duplex' except='application'><pickone name='shortedgetoporleft'/></item>"
        "<item name='papersize'><pickone name='a3'/><pickone name='letter'/></item>"
        "<item name='duplex'><pickone name='off'/></item>"
        // Already locked: kept.
        "<item name='papersize' fixvalue='legal'><pickone name='a4'/></item>"
        "<item name='tonersaving' fixvalue='on'/>"
        "<item name='colorbw' fixvalue='blackandwhite'/>"
        "<item name='colorbw' fixvalue='color'/>"
        "<item name='missing' fixvalue='x'/>"
        // A string item refuses a value over its limits, and then locks with
        // a value it takes, keeping every allowed value of the name.
        "<item name='jobname' fixvalue='a value longer than sixteen'><pickone name='p1'/></item>"
        "<item name='jobname' fixvalue='a value longer than sixteen'/>"
        "<item name='jobname' fixvalue='short'><pickone name='p2'/></item>"
        // A feature that takes every lock offered and applies none.
        "<item name='btn_test' fixvalue='a'><pickone name='x'/></item>"
        "<item name='btn_test' fixvalue='b'/><item name='btn_test'/>"
        "</featurelock></qmt>");
    // The shared model has no btn_test item, so this test adds it before locking.
    auto model = test::MakeCustomizationModel();
    // The final check reads this feature back as a PassiveFeature and counts the locks it was
    // offered; it records each offer and applies none.
    model->AddItem(std::make_unique<ButtonFeature>(u"btn_test", RuleList{}));
    FeatureLockApplier applier(u"alice");
    // The result is true even though the element named missing matches no item and several
    // elements lock nothing.
    EXPECT_TRUE(applier.ApplyCustomizationLocks(model.get(), document, u"alice", nullptr));
    // The allowed values come out as a4, letter, a3, not in the order the elements name them. The
    // fixed part is present but empty: tabloid was dropped, and legal in the later element came
    // after the item was already locked.
    EXPECT_EQ(LockText(*model, u"papersize"), "|a4,letter,a3,");
    // a4 is among the allowed values, so the current value stays a4.
    EXPECT_EQ(ValueOf(*model, u"papersize"), u"a4");
    EXPECT_EQ(LockText(*model, u"duplex"), "<none>|off,shortedgetoporleft,");
    // The first colorbw element locks the item, so the second element's color is never used. No
    // colorbw element has pickone children, so the lock has no allowed values.
    EXPECT_EQ(LockText(*model, u"colorbw"), "blackandwhite|");
    EXPECT_EQ(ValueOf(*model, u"colorbw"), u"blackandwhite");
    // The first tonersaving element's zzz is refused and leaves no lock, so the second element
    // gets its turn and both locks the item and sets its value to on.
    EXPECT_EQ(LockText(*model, u"tonersaving"), "on|");
    EXPECT_EQ(ValueOf(*model, u"tonersaving"), u"on");
    // No element names economycolormode, so it has no lock.
    EXPECT_EQ(LockText(*model, u"economycolormode"), "-");
    // The long fixvalue is refused twice. short, from the third element, is taken, and the allowed
    // values p1 and p2 are gathered from the first and third jobname elements.
    EXPECT_EQ(LockText(*model, u"jobname"), "short|p1,p2,");
    EXPECT_EQ(ValueOf(*model, u"jobname"), u"short");
    // Three offers: one for each btn_test element, including the one that has no fixvalue.
    EXPECT_EQ(dynamic_cast<PassiveFeature*>(model->FindItem(u"btn_test"))->OfferedLockCount(), 3u);
}

TEST(CustomizationRepeats, ItemModificationsReadEveryElementOfTheNameAndEntry) {
    const auto document = Text(
        "<qmt><modifyitem>"
        "<item name='jobname'><pickone name='x'/></item>"
        "<item name='papersize'><pickone name='a3'><datavalue id='7' value='first'/></pickone>"
        "<pickone name='letter'><datavalue id='1' value='L'/></pickone></item>"
        "<item name='jobname'><string max='8' required='yes'/><string max='4'/></item>"
        "<item name='papersize'><pickone name='a3'><group><datavalue id='8' value='second'/>"
        "</group></pickone><pickone name='legal'><datavalue id='x' value='bad'/></pickone>"
        "<pickone name='legal'><datavalue id='3' value='ok'/></pickone></item>"
        "<item name='jobname'><string min='2'/></item>"
        "</modifyitem></qmt>");
    // Each test builds its own model, so modifications made in one test cannot reach another.
    auto model = test::MakeCustomizationModel();
    ModelCustomizer customizer;
    EXPECT_TRUE(customizer.ApplyItemModifications(model.get(), document));

    // The first string element found under any jobname element decides the limits: max 8 and
    // required yes, from the second jobname element. Its sibling with max 4 and the later min 2
    // are never read, so the minimum stays 0.
    const StringLimitInfo limit =
        static_cast<StringItem*>(model->FindItem(u"jobname"))->GetLimits().front()->GetLimitInfo();
    EXPECT_EQ(limit.minimum, 0);
    EXPECT_EQ(limit.maximum, 8);
    EXPECT_EQ(limit.required, 1);

    auto* papersize = dynamic_cast<PickOneItem*>(model->FindItem(u"papersize"));
    // FindEntry's result is dereferenced without a check, so every entry passed here must exist.
    // Each value prints as "id=text;".
    const auto values = [&](const char16_t* entry) {
        std::string text;
        for (const auto& value : papersize->FindEntry(entry)->GetDataValues()) {
            text += std::to_string(value->GetId()) + "=" + WideToUtf8(value->GetText()) + ";";
        }
        return text;
    };
    // a3 takes values from both papersize elements in document order, including id 8, which sits
    // inside a group.
    EXPECT_EQ(values(u"a3"), "7=first;8=second;");
    EXPECT_EQ(values(u"letter"), "1=L;");
    // Both legal pickone elements are read together, so the valid id 3 in the second one is lost
    // as well. The entry keeps the model's own value, 1 with the entry's name.
    EXPECT_EQ(values(u"legal"), "1=legal;");  // one bad id drops the entry's values
    // No element names a4, so it shows the value the model built: id 1 with the entry name as its
    // text.
    EXPECT_EQ(values(u"a4"), "1=a4;");
}

TEST(CustomizationRepeats, DeviceSettingsOfOneDriverApplyTogetherAndTheLastWriteWins) {
    const auto document = Text(
        "<qmt>"
        "<devicesettings independent='yes' drivername='A'>"
        "<item name='papersize' value='letter'/></devicesettings>"
        "<devicesettings independent='yes' drivername='B'>"
        "<item name='papersize' value='a3' hidden='yes'/>"
        "<item name='duplex' value='longedgeleftortop'/><item name='colorbw' "
        "value='blackandwhite'/>"
        "</devicesettings>"
        "<devicesettings independent='yes' drivername='A'>"
        "<item name='duplex' value='off' hidden='no'/><item name='tonersaving' value='nonsense'/>"
        "</devicesettings>"
        "<devicesettings independent='no' drivername='Other'>"
        "<item name='tonersaving' value='on'/></devicesettings>"
        "<devicesettings independent='yes'><item name='economycolormode' value='on'/>"
        "</devicesettings>"
        "<devicesettings independent='yes' drivername='B'/>"
        "</qmt>");
    // A fresh model for each pass means the read-only pass starts from the same values as the
    // first pass.
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly);
        auto model = test::MakeCustomizationModel();
        ModelCustomizer customizer;
        // Worked order: the driver named A appears first, so both A elements apply together
        // (papersize letter, duplex off, nonsense refused). B's elements apply next and overwrite
        // with a3 and longedgeleftortop. In plain document order, duplex would end as off.
        EXPECT_TRUE(customizer.ApplyDeviceSettings(model.get(), document, u"Driver", readOnly));
        EXPECT_EQ(ValueOf(*model, u"papersize"), u"a3");
        // B set hidden='yes' on papersize. The hidden='no' on duplex came from A, which applied
        // before B, and B set no hidden flag on duplex, so duplex stays shown.
        EXPECT_TRUE(model->FindItem(u"papersize")->IsHidden());
        EXPECT_EQ(ValueOf(*model, u"duplex"), u"longedgeleftortop");
        EXPECT_FALSE(model->FindItem(u"duplex")->IsHidden());
        EXPECT_EQ(ValueOf(*model, u"colorbw"), u"blackandwhite");
        // A's nonsense is refused. The independent='no' element for Other does not apply under
        // this driver name, and the element without a drivername sets nothing, so tonersaving and
        // economycolormode keep off.
        EXPECT_EQ(ValueOf(*model, u"tonersaving"), u"off");
        EXPECT_EQ(ValueOf(*model, u"economycolormode"), u"off");
        for (const char16_t* name : {u"papersize", u"duplex", u"colorbw"}) {
            // Only items whose value a settings element took follow the read-only switch.
            // tonersaving's value was refused, so it never becomes read-only.
            EXPECT_EQ(model->FindItem(name)->IsReadOnly(), readOnly) << WideToUtf8(name);
        }
        EXPECT_FALSE(model->FindItem(u"tonersaving")->IsReadOnly());
    }
}

TEST(CustomizationRepeats, PopupsOfOneTypeEachApplyEveryItemOfTheType) {
    const auto document = Text(
        "<qmt>"
        "<popupbeforeprint type='jobtype' onetime='yes'>"
        "<item name='userid' defaultstring='loginname' store='yes'/>"
        "<item name='usercode' defaultstring='blank'/></popupbeforeprint>"
        "<popupbeforeprint type='usercode' featurelock='enable'>"
        "<item name='usercode' defaultstring='loginname' store='no'/>"
        "<item name='extra' defaultstring='blank'/></popupbeforeprint>"
        "<popupbeforeprint type='jobtype' onetime='no'>"
        "<item name='password' defaultstring='blank' store='yes'/>"
        "<item name='userid' store='no'/></popupbeforeprint>"
        "<popupbeforeprint type='usercode' onetime='maybe'/>"
        "<popupbeforeprint type='other'><item name='usercode' store='yes'/></popupbeforeprint>"
        "</qmt>");
    // Each popup adds its attributes again (the first item of a name stays
    // the one found); the last popup of a type decides its one-time switch,
    // and items named by several types take the value the last of them set.
    const std::string kExpected =
        "usercode=alice;userid=alice;popup_authentications=off;popup_billingcode=off;"
        "popup_jobtype=on;popup_singlesignon=off;popup_usercode=on;"
        "popup_jobtype_onetime=no;popup_userid_display=loginname;popup_userid_store=no;"
        "popup_password_display=blank;popup_password_store=yes;"
        "popup_documentserver_password_display=blank;"
        "popup_documentserver_password_store=yes;popup_filename_display=default;"
        "popup_filename_store=yes;popup_documentserver_filename_display=default;"
        "popup_documentserver_filename_store=yes;popup_username_display=default;"
        "popup_username_store=yes;popup_documentserver_folderpassword_display=default;"
        "popup_documentserver_folderpassword_store=yes;popup_usercode_onetime=no;"
        "popup_usercode_display=loginname;popup_usercode_store=yes;"
        "(dup popup_jobtype_onetime)(dup popup_userid_display)(dup popup_userid_store)(dup "
        "popup_password_display)(dup popup_password_store)(dup "
        "popup_documentserver_password_display)(dup popup_documentserver_password_store)(dup "
        "popup_filename_display)(dup popup_filename_store)(dup "
        "popup_documentserver_filename_display)(dup popup_documentserver_filename_store)(dup "
        "popup_username_display)(dup popup_username_store)(dup "
        "popup_documentserver_folderpassword_display)(dup "
        "popup_documentserver_folderpassword_store)(dup popup_usercode_onetime)(dup "
        "popup_usercode_display)(dup popup_usercode_store)popup_other_onetime=no;";
    // The popup flag does not change the result for this document; both passes compare against the
    // same state.
    for (const bool popupFlag : {false, true}) {
        SCOPED_TRACE(popupFlag);
        auto model = test::MakeCustomizationModel();
        // AddPopupItems adds the popup_ items that the settings fill in; the items the shared
        // model builds do not include them.
        test::AddPopupItems(*model);
        ModelCustomizer customizer;
        // The user name fills every loginname default, which is why usercode and userid read
        // alice.
        EXPECT_TRUE(customizer.ApplyPopupSettings(model.get(), document, u"alice", popupFlag));
        std::string state;
        // Items are walked in priority order. An item that FindItem does not return for its own
        // name is a repeat added by a later popup, so it is written as "(dup name)" without a
        // value.
        for (CapsItem* item : model->GetItemsInPriorityOrder()) {
            const std::u16string& name = item->GetName();
            if (model->FindItem(name) != item) {
                state += "(dup " + WideToUtf8(name) + ")";
                continue;
            }
            // Only the popup_ items and the two user items are shown, so other items of the shared
            // model do not affect the expected text.
            if (!name.starts_with(u"popup_") && name != u"usercode" && name != u"userid") continue;
            state += WideToUtf8(name) + "=" + WideToUtf8(item->GetCurrentValue()) + ";";
        }
        EXPECT_EQ(state, kExpected);
    }
}

}  // namespace
}  // namespace capsdb
