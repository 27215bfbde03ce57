/*
 * Tests each ModelCustomizer step on its own, using shared fixtures and inline documents: the
 * customer id, device settings chosen by driver name with the read-only switch, item modifications
 * to string limits and pickone data values, the lower-level read and modify operations given an
 * XPath, data value id parsing, and updatewithbidi features. Each test starts from the model that
 * MakeCustomizationModel builds, and checks results through item values, hidden and read-only
 * flags, limits and entry data values. A step answers false when it is given a null model or a
 * document without its element, and the steps tested with malformed.xml answer false for it too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/custom/customization_file.h"
#include "capsdb/custom/model_customizer.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/string_item.h"
#include "tests/support/customization_model.h"

namespace capsdb {
namespace {

using test::CustomizationFixture;
using test::ValueOf;

// The driver name passed to ApplyDeviceSettings. devicesettings.xml also holds elements for other
// drivers and for another letter case of this name, and those change nothing.
constexpr char16_t kDriver[] = u"Office Color 4500";

// Copies the characters of the literal byte for byte, with no encoding conversion, so inline
// documents hold only ASCII.
std::vector<std::uint8_t> Text(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Each test gets its own fixture object, and so a fresh model and customizer. Loops that need a
// clean start also replace model_ by hand.
class CustomizationStepsTest : public ::testing::Test {
protected:
    // Returns null for a name the model lacks. DataValues checks for that; the other callers do
    // not.
    CapsItem* Item(std::u16string_view name) { return model_->FindItem(name); }

    // "id=text" for each data value of the entry.
    std::vector<std::string> DataValues(std::u16string_view itemName,
                                        const std::u16string& entryName) {
        std::vector<std::string> values;
        // dynamic_cast makes a missing item, or one that is not a pickone, show as "<no entry>"
        // instead of crashing.
        auto* item = dynamic_cast<PickOneItem*>(Item(itemName));
        PickOneEntry* entry = item != nullptr ? item->FindEntry(entryName) : nullptr;
        if (entry == nullptr) return {"<no entry>"};
        for (const auto& value : entry->GetDataValues()) {
            // The id goes through uint32_t before printing, so the largest id prints as
            // 4294967295, as the id test expects.
            values.push_back(std::to_string(static_cast<std::uint32_t>(value->GetId())) + "=" +
                             WideToUtf8(value->GetText()));
        }
        return values;
    }

    StringLimitInfo FirstLimit(std::u16string_view name) {
        // The static_cast and front() assume the item is a string item with at least one limit.
        return static_cast<StringItem*>(Item(name))->GetLimits().front()->GetLimitInfo();
    }

    std::unique_ptr<CapsModel> model_ = test::MakeCustomizationModel();
    ModelCustomizer customizer_;
};

TEST_F(CustomizationStepsTest, CustomerIdComesFromTheFirstCustomerElement) {
    struct Case {
        const char* fixture;
        bool added;
        std::u16string value;
    } cases[] = {
        {"customer.xml", true, u"C-20481"},
        {"customer_without_id.xml", true, u""},
        {"full.xml", true, u"C-20481"},
        {"customer_macro.xml", true, u"@refitem"},  // a value, not a macro
        {"featurelock_values.xml", false, u"<missing>"},
        {"other_root.xml", false, u"<missing>"},
        {"malformed.xml", false, u"<missing>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // A fresh model for each case stops a customerid item left by an earlier case from
        // satisfying a later one.
        model_ = test::MakeCustomizationModel();
        EXPECT_EQ(customizer_.AddCustomerId(model_.get(), CustomizationFixture(c.fixture)),
                  c.added);
        // When nothing is added, ValueOf gives "<missing>", so those cases also show that no
        // customerid item exists.
        EXPECT_EQ(ValueOf(*model_, u"customerid"), c.value);
        if (c.added) {
            EXPECT_EQ(Item(u"customerid")->GetCategory(), u"feature");
        }
    }
    // A null model answers false even with a fixture that does hold a customer element.
    EXPECT_FALSE(customizer_.AddCustomerId(nullptr, CustomizationFixture("customer.xml")));
}

TEST_F(CustomizationStepsTest, DeviceSettingsApplyForEveryDriverOrTheNamedOne) {
    // Hiding colorbw first lets the test see hidden="No" in the fixture show it again.
    Item(u"colorbw")->SetHidden(true);
    EXPECT_TRUE(customizer_.ApplyDeviceSettings(
        model_.get(), CustomizationFixture("devicesettings.xml"), kDriver, false));
    // A value that is taken sets both the default and the current value.
    EXPECT_EQ(Item(u"papersize")->GetDefaultValue(), u"letter");
    EXPECT_EQ(ValueOf(*model_, u"papersize"), u"letter");
    // A refused value sets no default; the hidden flag still applies.
    EXPECT_EQ(Item(u"duplex")->GetDefaultValue(), u"off");
    EXPECT_TRUE(Item(u"duplex")->IsHidden());
    EXPECT_EQ(ValueOf(*model_, u"colorbw"), u"blackandwhite");
    EXPECT_FALSE(Item(u"colorbw")->IsHidden());  // hidden="No" shows it
    EXPECT_TRUE(Item(u"resolution")->IsHidden());
    EXPECT_EQ(ValueOf(*model_, u"resolution"), u"600");
    // Other drivers, another letter case, "Yes" and an element without a
    // drivername attribute change nothing.
    EXPECT_EQ(ValueOf(*model_, u"jobtype"), u"normal");
    EXPECT_EQ(ValueOf(*model_, u"tonersaving"), u"off");
    EXPECT_EQ(ValueOf(*model_, u"economycolormode"), u"off");
    // Not read-only outside host mode 2.
    EXPECT_FALSE(Item(u"papersize")->IsReadOnly());
    // The item is not read-only, so a later change to its value still goes through.
    EXPECT_TRUE(Item(u"papersize")->SetCurrentValue(u"a3", 0));
}

TEST_F(CustomizationStepsTest, ReadOnlyFollowsOnlyDefaultsTheItemTook) {
    EXPECT_TRUE(customizer_.ApplyDeviceSettings(
        model_.get(), CustomizationFixture("devicesettings.xml"), kDriver, true));
    EXPECT_TRUE(Item(u"papersize")->IsReadOnly());
    // With the switch on, the read-only item refuses a value it would otherwise take.
    EXPECT_FALSE(Item(u"papersize")->SetCurrentValue(u"a3", 0));
    EXPECT_TRUE(Item(u"colorbw")->IsReadOnly());
    EXPECT_FALSE(Item(u"duplex")->IsReadOnly());      // its value was refused
    EXPECT_FALSE(Item(u"resolution")->IsReadOnly());  // no value attribute
}

TEST_F(CustomizationStepsTest, DeviceSettingsThatDoNotApplyAnswerFalse) {
    // An element without drivername applies and answers true, but sets
    // nothing.
    EXPECT_TRUE(customizer_.ApplyDeviceSettings(
        model_.get(), CustomizationFixture("devicesettings_nodriver.xml"), kDriver, false));
    // papersize keeps a4, the value the model was built with.
    EXPECT_EQ(ValueOf(*model_, u"papersize"), u"a4");

    // Only elements for other drivers, or with an unknown independent text.
    EXPECT_FALSE(customizer_.ApplyDeviceSettings(
        model_.get(),
        Text("<qmt><devicesettings independent='no' drivername='Other Driver'>"
             "<item name='papersize' value='a3'/></devicesettings>"
             "<devicesettings independent='YES' drivername=''>"
             "<item name='papersize' value='a3'/></devicesettings></qmt>"),
        kDriver, false));
    EXPECT_EQ(ValueOf(*model_, u"papersize"), u"a4");
    // customer.xml has no devicesettings element.
    EXPECT_FALSE(customizer_.ApplyDeviceSettings(model_.get(), CustomizationFixture("customer.xml"),
                                                 kDriver, false));
    EXPECT_FALSE(customizer_.ApplyDeviceSettings(
        model_.get(), CustomizationFixture("malformed.xml"), kDriver, false));
    EXPECT_FALSE(customizer_.ApplyDeviceSettings(
        nullptr, CustomizationFixture("devicesettings.xml"), kDriver, false));

    // independent="no" without a drivername matches an empty driver name,
    // but its items are selected only with the attribute present.
    EXPECT_TRUE(customizer_.ApplyDeviceSettings(
        model_.get(),
        Text("<qmt><devicesettings independent='no'><item name='papersize' value='a3'/>"
             "</devicesettings></qmt>"),
        u"", false));
    EXPECT_EQ(ValueOf(*model_, u"papersize"), u"a4");
}

TEST_F(CustomizationStepsTest, ItemModificationsChangeStringLimitsAndEntryDataValues) {
    EXPECT_TRUE(
        customizer_.ApplyItemModifications(model_.get(), CustomizationFixture("modifyitem.xml")));
    EXPECT_EQ(FirstLimit(u"jobname"), StringLimitInfo(2, 31, u"printableascii", 0, 1, 0));
    EXPECT_EQ(FirstLimit(u"username"), StringLimitInfo(0, 64, u"nocheck", 0, 0, 1));

    // a3 gets the two values from the fixture, while legal keeps the value the model built, 1 with
    // its own name.
    EXPECT_EQ(DataValues(u"papersize", u"a3"), (std::vector<std::string>{"1=A3", "2=297x420"}));
    EXPECT_EQ(DataValues(u"papersize", u"letter"), std::vector<std::string>{"1=LETTER"});
    EXPECT_EQ(DataValues(u"papersize", u"legal"), std::vector<std::string>{"1=legal"});
    EXPECT_EQ(DataValues(u"papersize", u"a4"), std::vector<std::string>{"5=A4"});
    // The modifications leave resolution's current value as it was.
    EXPECT_EQ(ValueOf(*model_, u"resolution"), u"600");

    // customer.xml holds no modifyitem element, so the step answers false.
    EXPECT_FALSE(
        customizer_.ApplyItemModifications(model_.get(), CustomizationFixture("customer.xml")));
    EXPECT_FALSE(
        customizer_.ApplyItemModifications(model_.get(), CustomizationFixture("malformed.xml")));
    EXPECT_FALSE(
        customizer_.ApplyItemModifications(nullptr, CustomizationFixture("modifyitem.xml")));
}

// /qmt/modifyitem/item followed by the predicate on the name.
std::u16string ModifiedItemPath(std::u16string_view name) {
    // BuildXPathPredicate turns the name into one literal, so names holding quotes, such as the
    // o'clock "tray" item, still select their own elements.
    return CustomizationPath({u"modifyitem", u"item"}) + BuildXPathPredicate(u"name", name, u"=");
}

TEST_F(CustomizationStepsTest, ModificationOperationsReadTheElementsAtTheItemPath) {
    const auto file = OpenCustomizationFile(
        Text("<qmt><modifyitem>"
             "<item name='papersize'><pickone name='a3'><datavalue id='3' value='first'/>"
             "<group><datavalue id='4' value='deep'/></group><datavalue value='no id'/>"
             "</pickone><pickone name='legal'><datavalue id='x' value='bad'/></pickone></item>"
             "<item name=\"o'clock &quot;tray&quot;\"><pickone name='manual'>"
             "<datavalue id='9' value='M'/></pickone><pickone name='lower'>"
             "<datavalue id='8' value='L'/></pickone></item>"
             "<item name='tray'><pickone name='manual'><datavalue id='7' value='T'/></pickone>"
             "</item>"
             "<item name='jobname'><pickone name='x'/></item>"
             "<item name='papersize'><pickone name='a3'><datavalue id='5' value='second'/>"
             "</pickone><pickone name='legal'><datavalue id='2' value='good'/></pickone></item>"
             "<item name='jobname'><string max='8'/><string max='2'/></item>"
             "<item name='jobname'><string min='3'/></item>"
             "</modifyitem></qmt>"));
    ASSERT_NE(file, nullptr);
    const auto texts = [](const EntryDataValueList& values) {
        std::vector<std::string> texts;
        for (const auto& value : values)
            texts.push_back(std::to_string(value->GetId()) + "=" + WideToUtf8(value->GetText()));
        return texts;
    };
    using Texts = std::vector<std::string>;

    // Every pickone element of the name inside every item of the name, each
    // datavalue at any depth, in document order; those without an id or a
    // value are skipped, and one bad id gives nothing.
    const std::u16string papersize = ModifiedItemPath(u"papersize");
    const auto entryPath = [](const std::u16string& itemPath, std::u16string_view entry) {
        return itemPath + u"/pickone" + BuildXPathPredicate(u"name", entry, u"=");
    };
    // Worked: the first papersize element gives 3 and 4 (the one in the group), and its datavalue
    // without an id is skipped. The second papersize element adds 5.
    EXPECT_EQ(texts(customizer_.ReadDataValues(*file, entryPath(papersize, u"a3"))),
              (Texts{"3=first", "4=deep", "5=second"}));
    // The bad id x in the first legal element also voids the valid id 2 in the second.
    EXPECT_EQ(texts(customizer_.ReadDataValues(*file, entryPath(papersize, u"legal"))), Texts{});
    EXPECT_EQ(texts(customizer_.ReadDataValues(*file, entryPath(papersize, u"letter"))), Texts{});
    // Any other XPath is read through libxml2.
    EXPECT_EQ(texts(customizer_.ReadDataValues(*file, u"/qmt/modifyitem/item[1]/pickone[1]")),
              (Texts{"3=first", "4=deep"}));

    // The first string child of the items of the name.
    auto* jobname = static_cast<StringItem*>(Item(u"jobname"));
    // The first jobname element holds only a pickone, so max 8 comes from the next one. Its max 2
    // sibling and min 3 from the third element are not read.
    customizer_.ModifyStringLimits(*file, ModifiedItemPath(u"jobname"), jobname);
    EXPECT_EQ(FirstLimit(u"jobname"), StringLimitInfo(0, 8, u"nocheck", 0, 0, 0));
    // The papersize items have no string child, so jobname's limits stay as they were.
    customizer_.ModifyStringLimits(*file, ModifiedItemPath(u"papersize"), jobname);
    EXPECT_EQ(FirstLimit(u"jobname"), StringLimitInfo(0, 8, u"nocheck", 0, 0, 0));

    // The entries named by the pickone elements at the path, and only those.
    auto* quoted = dynamic_cast<PickOneItem*>(Item(u"o'clock \"tray\""));
    // The path carries both kinds of quote in one literal. upper, which no element names, keeps
    // its own value 1=upper.
    customizer_.ModifyPickOneDataValues(*file, ModifiedItemPath(u"o'clock \"tray\""), quoted);
    EXPECT_EQ(DataValues(u"o'clock \"tray\"", u"manual"), Texts{"9=M"});
    EXPECT_EQ(DataValues(u"o'clock \"tray\"", u"lower"), Texts{"8=L"});
    EXPECT_EQ(DataValues(u"o'clock \"tray\"", u"upper"), Texts{"1=upper"});
    // The tray item is untouched, though it has an entry with the same name.
    EXPECT_EQ(DataValues(u"tray", u"manual"), Texts{"1=manual"});

    // The item by its key, modified from every element at the path.
    const std::vector<CustomizationElement> items =
        file->Select(CustomizationPath({u"modifyitem", u"item"}));
    // Seven item elements, in document order, so items[0], items[2] and items[6] are the first
    // papersize, the tray and the last jobname elements.
    ASSERT_EQ(items.size(), 7u);
    // The path covers both papersize elements, so a3 collects all three values, while legal keeps
    // its own value because of the bad id.
    customizer_.ModifyItemFromElement(*file, u"papersize", items[0], papersize, model_.get());
    EXPECT_EQ(DataValues(u"papersize", u"a3"), (Texts{"3=first", "4=deep", "5=second"}));
    EXPECT_EQ(DataValues(u"papersize", u"legal"), Texts{"1=legal"});
    customizer_.ModifyItemFromElement(*file, u"tray", items[2], ModifiedItemPath(u"tray"),
                                      model_.get());
    EXPECT_EQ(DataValues(u"tray", u"manual"), Texts{"7=T"});
    // Neither a null model nor the key staple used with the jobname path changes jobname's limits.
    customizer_.ModifyItemFromElement(*file, u"jobname", items[6], ModifiedItemPath(u"jobname"),
                                      nullptr);
    customizer_.ModifyItemFromElement(*file, u"staple", items[6], ModifiedItemPath(u"jobname"),
                                      model_.get());
    EXPECT_EQ(FirstLimit(u"jobname"), StringLimitInfo(0, 8, u"nocheck", 0, 0, 0));
}

TEST_F(CustomizationStepsTest, DataValueIdsMustBeUnsignedDecimalNumbers) {
    // The trailing comments below give each entry's id text in the fixture. Every refused id
    // leaves the entry with the model's own value, 1 with the entry's name.
    EXPECT_TRUE(customizer_.ApplyItemModifications(model_.get(),
                                                   CustomizationFixture("datavalue_ids.xml")));
    struct Case {
        std::u16string item;
        std::u16string entry;
        std::vector<std::string> values;
    } cases[] = {
        {u"jobtype", u"normal", {"1=normal"}},                  // ""
        {u"jobtype", u"sampleprint", {"1=sampleprint"}},        // " 1"
        {u"jobtype", u"lockedprint", {"1=lockedprint"}},        // "1a"
        {u"jobtype", u"storeandprint", {"1=storeandprint"}},    // "4294967296"
        {u"jobtype", u"documentserver", {"1=documentserver"}},  // "-1"
        {u"papersize", u"a4", {"4294967295=max"}},
        {u"papersize", u"letter", {"7=seven"}},
        {u"papersize", u"a3", {"1=a3"}},        // "+1"
        {u"papersize", u"legal", {"1=legal"}},  // "1 "
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.entry));
        EXPECT_EQ(DataValues(c.item, c.entry), c.values);
    }
}

// Only plain ASCII digits are read, leading zeros included; a sign, blanks, a full-width digit or
// a value over 4294967295 gives no id.
TEST(ReadDataValueId, AcceptsOnlyDecimalDigitsWithin32Bits) {
    struct Case {
        std::u16string text;
        std::optional<std::uint32_t> id;
    } cases[] = {
        {u"0", 0u},
        {u"42", 42u},
        {u"007", 7u},
        {u"4294967295", 4294967295u},
        {u"", std::nullopt},
        {u" 1", std::nullopt},
        {u"1 ", std::nullopt},
        {u"1a", std::nullopt},
        {u"-1", std::nullopt},
        {u"+1", std::nullopt},
        {u"4294967296", std::nullopt},
        {u"99999999999999999999999", std::nullopt},
        {u"\uFF11", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.text));
        EXPECT_EQ(ReadDataValueId(c.text), c.id);
    }
}

TEST_F(CustomizationStepsTest, UpdateWithBidiAddsOneFeaturePerCompleteElement) {
    EXPECT_TRUE(customizer_.AddUpdateWithBidiFeatures(model_.get(),
                                                      CustomizationFixture("updatewithbidi.xml")));
    // The devprop element's value is used as given, and the new feature's category is feature.
    EXPECT_EQ(ValueOf(*model_, u"updatewithbidi_devprop"), u"on");
    EXPECT_EQ(Item(u"updatewithbidi_devprop")->GetCategory(), u"feature");
    EXPECT_EQ(ValueOf(*model_, u"updatewithbidi_open"), u"off");
    // Elements missing part of what a feature needs add no item, including the one that would be
    // named with an empty suffix.
    for (const char16_t* name :
         {u"updatewithbidi_startup", u"updatewithbidi_", u"updatewithbidi_print"}) {
        EXPECT_EQ(Item(name), nullptr);
    }
    // A document without a complete updatewithbidi element answers false.
    EXPECT_FALSE(customizer_.AddUpdateWithBidiFeatures(
        model_.get(), CustomizationFixture("updatewithbidi_none.xml")));
    EXPECT_FALSE(
        customizer_.AddUpdateWithBidiFeatures(nullptr, CustomizationFixture("updatewithbidi.xml")));

    // A value that looks like a macro is kept as it is.
    model_ = test::MakeCustomizationModel();
    EXPECT_TRUE(customizer_.AddUpdateWithBidiFeatures(model_.get(),
                                                      CustomizationFixture("customer_macro.xml")));
    // The value is stored as written, @loginname, and is not replaced by the user name.
    EXPECT_EQ(ValueOf(*model_, u"updatewithbidi_devprop"), u"@loginname");
}

}  // namespace
}  // namespace capsdb
