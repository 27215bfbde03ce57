/*
 * Tests that expand macro texts against a CapsModel through ExpandValueMacro and ExpandListMacro,
 * with the platform's measurement system, country code, user name, computer name and account
 * lookup set through testing hooks. The fixture keeps one model. Set changes an existing item's
 * current value or adds a StubItem, and the Value and List helpers dereference the returned list.
 * TearDown puts the locale and system hooks back after each test, so a failing query set in one
 * test does not carry into the next. Separate tests cover MakeStringList and the custom paper size
 * predicates.
 */
#include "capsdb/model/value_macros.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "capsdb/host/host_services.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/platform/locale.h"
#include "capsdb/platform/system.h"

#include "tests/support/hex_text.h"
#include "tests/support/stub_item.h"

namespace capsdb {
namespace {

using TestItem = test::StubItem;

// Narrows each UTF-16 unit to one char. It is used only to label traces for the ASCII texts in
// these tests.
std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

class ValueMacrosTest : public ::testing::Test {
protected:
    // Runs after every test, including tests that leave a query set to fail, so each test starts
    // from the default locale and system answers.
    void TearDown() override {
        platform::ResetLocaleSettings();
        platform::ResetSystemForTesting();
    }
    // An item that already exists is changed in place, passing 1 as the second argument, so
    // repeated calls never add a second item of the same name.
    void Set(const std::u16string& name, const std::u16string& value) {
        if (CapsItem* item = model.FindItem(name)) {
            item->SetCurrentValue(value, 1);
        } else {
            model.AddItem(new TestItem(name, value));
        }
    }
    // Dereferences without a null check, so every case here relies on ExpandValueMacro returning a
    // list, even for unknown macros or failed queries.
    TextList Value(std::u16string_view text, const HostServices* services = nullptr) {
        return *ExpandValueMacro(&model, text, services);
    }
    TextList List(std::u16string_view text) { return *ExpandListMacro(&model, text); }

    CapsModel model;
};

TEST_F(ValueMacrosTest, PlainTextsAndUnknownMacrosStandForThemselves) {
    // A macro name counts only at the very start of the text. A prefix such as 'x' or a leading
    // space leaves the text as a one-element list of itself, and so do the empty text and a bare
    // '@'. This holds with a model, without one, and for list expansion.
    for (const char16_t* text :
         {u"a4", u"", u"@nosuchmacro", u"x@refitem:a", u"@", u" @measure:a,b"}) {
        SCOPED_TRACE(Narrow(text));
        EXPECT_EQ(Value(text), TextList{text});
        EXPECT_EQ(*ExpandValueMacro(nullptr, text, nullptr), TextList{text});
        EXPECT_EQ(List(text), TextList{text});
    }
}

// Item lookup uses the exact, case-sensitive name. A missing item or a null model gives an empty
// list rather than the text itself.
TEST_F(ValueMacrosTest, RefItem) {
    Set(u"papersize", u"a4");
    Set(u"@refitem", u"self");
    EXPECT_EQ(Value(u"@refitem:papersize"), TextList{u"a4"});
    EXPECT_EQ(Value(u"@refitem:Papersize"), TextList{});
    EXPECT_EQ(Value(u"@refitem:nosuchitem"), TextList{});
    EXPECT_EQ(Value(u"@refitem"), TextList{u"self"});  // no ":": the whole text names the item
    EXPECT_EQ(*ExpandValueMacro(nullptr, u"@refitem:papersize", nullptr), TextList{});
    // The first name in the fixed order decides.
    EXPECT_EQ(Value(u"@measure@refitem:papersize"), TextList{u"a4"});
}

// The part after ':' is split at the first ','. Metric takes the left part and US takes all the
// rest, so 'mm,inch,point' gives 'inch,point'. With no ':' the left part is empty, and with no ','
// the right part is empty.
TEST_F(ValueMacrosTest, MeasureFollowsTheUsersMeasurementSystem) {
    struct Case {
        const char16_t* text;
        TextList metric;
        TextList us;
    } cases[] = {
        {u"@measure:mm,inch", {u"mm"}, {u"inch"}},
        {u"@measure:mm,", {u"mm"}, {u""}},
        {u"@measure:,inch", {u""}, {u"inch"}},
        {u"@measure:mm,inch,point", {u"mm"}, {u"inch,point"}},
        // Malformed forms: no ",", no ":", neither.
        {u"@measure:mm", {u"mm"}, {u""}},
        {u"@measure,inch", {u""}, {u"inch"}},
        {u"@measure", {u""}, {u""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        platform::SetUserMeasurementSystem(platform::MeasurementSystem::Metric);
        EXPECT_EQ(Value(c.text), c.metric);
        EXPECT_EQ(List(c.text), c.metric);
        platform::SetUserMeasurementSystem(platform::MeasurementSystem::UnitedStates);
        EXPECT_EQ(Value(c.text), c.us);
        EXPECT_EQ(List(c.text), c.us);
        // A failed query empties both expansions. The next iteration's SetUserMeasurementSystem
        // call must clear this failure, or the metric checks of later cases would fail too.
        platform::SetUserMeasurementSystemFails(true);
        EXPECT_EQ(Value(c.text), TextList{});
        EXPECT_EQ(List(c.text), TextList{});
    }
}

// Each country code gives one of two paper answers and one of four punch answers. @punchlocale
// does not need a model. A failed country query gives the same answers as the a4/europe rows.
TEST_F(ValueMacrosTest, PaperAndPunchLocaleFollowTheSystemCountry) {
    struct Case {
        std::optional<std::uint32_t> country;  // nullopt: the query fails
        const char16_t* paper;
        const char16_t* punch;
    } cases[] = {
        {1, u"letter", u"northamerica"},
        {2, u"letter", u"northamerica"},
        {52, u"letter", u"northamerica"},
        {59, u"letter", u"northamerica"},
        {599, u"letter", u"northamerica"},
        {55, u"a4", u"europe"},
        {49, u"a4", u"europe"},
        {600, u"a4", u"europe"},
        {46, u"a4", u"northeurope"},
        {45, u"a4", u"northeurope"},
        {299, u"a4", u"northeurope"},
        {358, u"a4", u"northeurope"},
        {81, u"a4", u"japan"},
        {std::nullopt, u"a4", u"europe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.country ? static_cast<int>(*c.country) : -1);
        if (c.country) {
            platform::SetSystemCountryCode(*c.country);
        } else {
            // Nothing inside the loop clears this flag, so the failing case has to stay last in
            // the table.
            platform::SetSystemCountryCodeFails(true);
        }
        EXPECT_EQ(Value(u"@paperlocale:a4,letter"), TextList{c.paper});
        EXPECT_EQ(List(u"@paperlocale:a4,letter"), TextList{c.paper});
        EXPECT_EQ(Value(u"@punchlocale"), TextList{c.punch});
        EXPECT_EQ(*ExpandValueMacro(nullptr, u"@punchlocale", nullptr), TextList{c.punch});
    }
}

// The result is the login name from HostServices, followed by the text after ':', or by 'unknown'
// when there is no ':'. Without services the list is empty, and a null model makes no difference.
TEST_F(ValueMacrosTest, LoginNameNeedsTheHostServices) {
    HostServices services(u"user1");
    EXPECT_EQ(Value(u"@loginname", &services), (TextList{u"user1", u"unknown"}));
    EXPECT_EQ(Value(u"@loginname:guest", &services), (TextList{u"user1", u"guest"}));
    EXPECT_EQ(Value(u"@loginname:", &services), (TextList{u"user1", u""}));
    EXPECT_EQ(Value(u"@loginname"), TextList{});
    EXPECT_EQ(*ExpandValueMacro(nullptr, u"@loginname", &services),
              (TextList{u"user1", u"unknown"}));
}

// The domain is whatever the account lookup returns for the current user name. An account the
// lookup does not know gives one empty string, not an empty list.
TEST_F(ValueMacrosTest, DomainNameAsksTheSystem) {
    platform::SetUserNameForTesting(u"user1");
    platform::SetComputerNameForTesting(u"host");
    platform::SetAccountLookupForTesting([](std::u16string_view, std::u16string_view account) {
        return account == u"user1" ? std::optional<std::u16string>(u"corp") : std::nullopt;
    });
    EXPECT_EQ(Value(u"@domainname"), TextList{u"corp"});
    platform::SetUserNameForTesting(u"stranger");
    EXPECT_EQ(Value(u"@domainname"), TextList{u""});
}

// The setting holds entries that end in ';'. Each entry gives the text from its second ':' to the
// ';', unchanged, so 'a:b' and backslashes pass through. An entry with fewer than two ':' gives an
// empty name. The last entry counts even without a ';', and an empty setting gives no entries.
TEST_F(ValueMacrosTest, ChapterPageTrays) {
    struct Case {
        const char16_t* setting;
        TextList trays;
    } cases[] = {
        {u"1-3:on:tray1;4-5:on:tray2;", {u"tray1", u"tray2"}},
        {u"1-3:on:;", {u""}},
        {u"1:on:a:b;", {u"a:b"}},
        {u"1:on:tr\\cay;", {u"tr\\cay"}},  // escapes stay as stored
        {u"", {}},
        // Malformed: too few ":" and no final ";".
        {u"1-3;2:x", {u"", u""}},
        {u"1-3:on:tray1;4:on:tray2", {u"tray1", u"tray2"}},
        {u";", {u""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.setting));
        Set(u"chapterpages_setting", c.setting);
        EXPECT_EQ(Value(u"@chapterpages_inputtray"), c.trays);
    }
    // A null model, or a model without chapterpages_setting, gives an empty list rather than one
    // empty name.
    EXPECT_EQ(*ExpandValueMacro(nullptr, u"@chapterpages_inputtray", nullptr), TextList{});
    CapsModel empty;
    EXPECT_EQ(*ExpandValueMacro(&empty, u"@chapterpages_inputtray", nullptr), TextList{});
}

// With papersize set to 'a4', '+custom1' yields 'plain' while a plain 'a3' comes back as given.
// When the named item is missing, the result is one empty string.
TEST_F(ValueMacrosTest, BasePickOneElement) {
    Set(u"papersize", u"a4");
    EXPECT_EQ(Value(u"@base_pickoneelement:papersize,+custom1"), TextList{u"plain"});
    EXPECT_EQ(Value(u"@base_pickoneelement:papersize,a3"), TextList{u"a3"});
    EXPECT_EQ(Value(u"@base_pickoneelement:mediatype,+custom1"), TextList{u""});
    EXPECT_EQ(*ExpandValueMacro(nullptr, u"@base_pickoneelement:papersize,+custom1", nullptr),
              TextList{});
    // Malformed forms give one element and read nothing out of bounds.
    EXPECT_EQ(Value(u"@base_pickoneelement:papersize"), TextList{u""});
    EXPECT_EQ(Value(u"@base_pickoneelement"), TextList{u""});
    EXPECT_EQ(Value(u"@base_pickoneelement:"), TextList{u""});
}

// A value that already names a custom size variant, the plain custom size or a synchro cut size
// passes through. Any other value, including an empty value or a missing item, becomes
// 'custompapersize'.
TEST_F(ValueMacrosTest, CustomPaperSizeOfDocumentAndPrintSize) {
    struct Case {
        const char16_t* value;  // nullptr: no such item
        const char16_t* expected;
    } cases[] = {
        {u"custompapersize_2", u"custompapersize_2"},
        {u"custompapersize", u"custompapersize"},
        {u"synchrocut_a", u"synchrocut_a"},
        {u"a4", u"custompapersize"},
        {u"", u"custompapersize"},
        {nullptr, u"custompapersize"},
    };
    for (const std::u16string item : {u"documentsize", u"printsize"}) {
        const std::u16string macro = u"@" + item + u"_custompapersize";
        for (const auto& c : cases) {
            SCOPED_TRACE(Narrow(macro) + " " + (c.value ? Narrow(c.value) : "(none)"));
            // A fresh model for each case keeps an item added by one case out of the next.
            CapsModel local;
            if (c.value) {
                local.AddItem(new TestItem(item, c.value));
            }
            EXPECT_EQ(*ExpandValueMacro(&local, macro, nullptr), TextList{c.expected});
        }
        EXPECT_EQ(*ExpandValueMacro(nullptr, macro, nullptr), TextList{});
    }
    // Each macro reads its own item.
    Set(u"documentsize", u"custompapersize_1");
    Set(u"printsize", u"a4");
    EXPECT_EQ(Value(u"@documentsize_custompapersize"), TextList{u"custompapersize_1"});
    EXPECT_EQ(Value(u"@printsize_custompapersize"), TextList{u"custompapersize"});
}

// A list starts as standardpages alone. Once any tracked switch is on, it becomes the transparency
// entry plus one entry for each switched-on item, in a fixed order. The chapter pages entry is
// itself a macro name. The document body lists ignore the front cover and chapter pages switches.
TEST_F(ValueMacrosTest, TrayAndMediaTypeListMacros) {
    struct Case {
        const char* label;
        std::vector<std::u16string> on;
        const char16_t* macro;
        TextList names;
    } cases[] = {
        {"nothing on", {}, u"@all_inputtray", {u"standardpages_inputtray"}},
        {"slip sheets and back cover",
         {u"slipsheet", u"backcover"},
         u"@all_inputtray",
         {u"transparency_inputtray", u"slipsheet_inputtray", u"backcover_inputtray"}},
        {"everything on",
         {u"slipsheet", u"frontcover", u"backcover", u"chapterpages"},
         u"@all_mediatype",
         {u"transparency_mediatype", u"slipsheet_mediatype", u"frontcover_mediatype",
          u"backcover_mediatype", u"@chapterpages_mediatype"}},
        {"covers do not touch the document body",
         {u"frontcover", u"chapterpages"},
         u"@documentbody_inputtray",
         {u"standardpages_inputtray"}},
        {"document body with slip sheets",
         {u"slipsheet"},
         u"@documentbody_mediatype",
         {u"transparency_mediatype", u"slipsheet_mediatype"}},
        {"document body without", {}, u"@documentbody_mediatype", {u"standardpages_mediatype"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Every switch is turned off first, so switches turned on by earlier cases do not leak
        // into this one.
        for (const char16_t* name : {u"slipsheet", u"frontcover", u"backcover", u"chapterpages"}) {
            Set(name, u"off");
        }
        for (const auto& name : c.on) {
            Set(name, u"on");
        }
        EXPECT_EQ(List(c.macro), c.names);
        // List macros are not value macros.
        EXPECT_EQ(Value(c.macro), TextList{c.macro});
    }
    // Only the exact value "on" counts.
    Set(u"slipsheet", u"On");
    EXPECT_EQ(List(u"@documentbody_inputtray"), TextList{u"standardpages_inputtray"});
    // Without a model, every switch reads as off.
    EXPECT_EQ(*ExpandListMacro(nullptr, u"@all_inputtray"), TextList{u"standardpages_inputtray"});
}

// MakeStringList wraps the given list. A null pointer throws runtime_error with the text 'Bad
// Allocation', and ADD_FAILURE marks the test failed if nothing is thrown.
TEST(MakeStringList, OwnsTheListAndRefusesNull) {
    auto list = MakeStringList(new TextList{u"a", u"b"});
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->size(), 2u);
    try {
        MakeStringList(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Bad Allocation");
    }
}

TEST(PaperSizeVocabularyTest, CustomPaperSizePredicates) {
    struct Case {
        const char16_t* text;
        bool variant;
        bool containsCustom;
        bool synchroCut;
    };
    // All three predicates are case-sensitive and return false for null. A variant needs text
    // before or after 'custompapersize', while ContainsCustomPaperSize also accepts the bare word.
    // The synchro cut check finds its word anywhere in the text.
    const Case cases[] = {
        {nullptr, false, false, false},
        {u"custompapersize", false, true, false},
        {u"custompapersize_1", true, true, false},
        {u"custompapersize3", true, true, false},
        {u"x_custompapersize", true, true, false},
        {u"CustomPaperSize1", false, false, false},
        {u"a4", false, false, false},
        {u"", false, false, false},
        {u"synchrocut", false, false, true},
        {u"a4_synchrocut_2", false, false, true},
        {u"custompapersize_synchrocut", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? std::string("null")
                                       : test::Hex(std::u16string_view(c.text)));
        EXPECT_EQ(IsCustomPaperSizeVariant(c.text), c.variant);
        EXPECT_EQ(ContainsCustomPaperSize(c.text), c.containsCustom);
        EXPECT_EQ(ContainsSynchroCut(c.text), c.synchroCut);
    }
}

}  // namespace
}  // namespace capsdb
