/*
 * Checks the hidden support features that building a model from a PSD document adds. Each test
 * builds a model from inline XML through the fixture, renders items as compact text with Describe
 * and DescribeRules, and compares the strings. supportduplex, supportcollate and supportstaple are
 * derived from the items duplex, enablecollate and staple. Each is off-only when its source offers
 * no entry but "off"; otherwise it is on, and the source's option-only "off" constraints are
 * carried in front of a final unconditional fix=on rule. RulesByXPath recomputes the carried rules
 * straight from the document so the path texts' selection can be compared, and the store test
 * checks that the features survive the host cache and a precompiled export.
 */
#include "capsdb/psd/psd_support_features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_selection.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/psd/model_build.h"
#include "capsdb/psd/precompiled_export.h"
#include "capsdb/psd/psd_conditions.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_store.h"
#include "capsdb/common/xpath_literal.h"
#include "tests/support/fake_host.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

// Converts UTF-16 item text to UTF-8 so results compare against narrow literals and print readably
// in failure messages.
std::string U8(std::u16string_view text) { return WideToUtf8(text); }

// "fix=<value>: item op value; ...|..." for the rules, in order.
std::string DescribeRules(const RuleList& rules) {
    std::string text;
    // An empty rule list gives an empty string; a rule without conditions ends right after its
    // colon, as in "fix=on:".
    for (const auto& rule : rules) {
        if (!text.empty()) text += "|";
        const auto& fix = rule->GetFixValueAttribute();
        // A rule without a fix value shows "-" in its place.
        text += "fix=" + (fix.HasValue() ? U8(fix.GetValue()) : "-");
        if (rule->GetHiddenAttribute().HasValue()) text += " hidden";
        text += ":";
        for (const auto& condition : rule->GetConditions()) {
            text += " " + U8(condition->GetItemName()) + " " + U8(condition->GetOperator()) + " " +
                    U8(condition->GetRightHandSide()) + ";";
        }
    }
    return text;
}

// Kind, category, hidden flag, priority, value, entries and rules of an item;
// "absent" when the model has none of that name.
std::string Describe(CapsModel& model, std::u16string_view name) {
    // FindItem gives null for an unknown name, which is turned into "absent" instead of being
    // dereferenced.
    CapsItem* item = model.FindItem(name);
    if (item == nullptr) return "absent";
    std::string text = U8(item->GetTypeName()) + " " + U8(item->GetCategory()) +
                       (item->IsHiddenAsLoaded() ? " hidden" : "") +
                       " prio=" + std::to_string(item->GetPriority()) +
                       " value=" + U8(item->GetCurrentValue());
    // Only pick-one items list entries. The check below requires every entry to have no rules of
    // its own, so constraints must show up as rules of the item.
    if (auto* pickOne = dynamic_cast<PickOneItem*>(item)) {
        text += " entries=";
        bool first = true;
        for (PickOneEntry* entry : pickOne->GetEntries()) {
            text += (first ? "" : ",") + U8(entry->GetName());
            first = false;
            EXPECT_TRUE(entry->GetRules().empty()) << U8(name);
        }
    }
    return text + " rules=" + DescribeRules(item->GetRules());
}

// An option item (category "option") and a feature item to refer to.
constexpr char kOptions[] =
    "<item name=\"finisher\" category=\"option\" type=\"pickone\" default=\"none\">"
    "<pickone name=\"none\"/><pickone name=\"installed\"/></item>"
    "<item name=\"tray3\" category=\"option\" type=\"pickone\" default=\"none\">"
    "<pickone name=\"none\"/><pickone name=\"installed\"/></item>"
    "<item name=\"media\" category=\"feature\" type=\"pickone\" default=\"plain\">"
    "<pickone name=\"plain\"/><pickone name=\"thick\"/></item>";

// A "duplex" item with the entries "off" and "longedge" and the given
// constraint elements.
std::string Duplex(std::string_view constraints) {
    return "<item name=\"duplex\" category=\"feature\" type=\"pickone\" default=\"off\">" +
           std::string(constraints) + "<pickone name=\"off\"/><pickone name=\"longedge\"/></item>";
}

// A support feature with nothing to support: the single entry off, value off and no rules, so it
// can never turn on.
constexpr char kOffOnly[] = "prio=200 value=off entries=off rules=";
// A support feature that always holds: entries on and off, value on and one unconditional rule
// fixing it on, at priority 200 like kOffOnly.
constexpr char kOnAlways[] = "prio=200 value=on entries=on,off rules=fix=on:";

class PsdSupportFeaturesTest : public ::testing::Test {
protected:
    // Wraps the items in a psd element holding one model of id "M" and builds that model.
    std::unique_ptr<CapsModel> Build(std::string_view items) {
        return BuildFrom(
            u"M", "<psd version=\"1.0\"><model id=\"M\">" + std::string(items) + "</model></psd>");
    }

    // The model `modelId` of the model document `xml`, without inner data.
    std::unique_ptr<CapsModel> BuildFrom(std::u16string_view modelId, const std::string& xml) {
        auto document = PsdDocument::Create(test::TextBytes(xml));
        auto inner = PsdDocument::Create(test::TextBytes("<innerpsd/>"));
        // A parse failure is reported with the XML and yields null, which callers catch with
        // ASSERT_NE.
        EXPECT_TRUE(document && inner) << xml;
        if (!document || !inner) return nullptr;
        // The document stays alive in documents_ for the fixture's lifetime; documents_.back() is
        // the one just built from, which the XPath test reads again.
        documents_.push_back(std::move(document));
        return CapsModel::BuildFromPsd(std::u16string(modelId), *documents_.back(), *inner,
                                       &services_, false, nullptr);
    }

    HostServices services_{u"tester"};
    // The model documents built from, kept for tests that read them again.
    std::vector<std::unique_ptr<PsdDocument>> documents_;
};

// Even an empty model gains six items; withencryption is not among them because the added platform
// type is 1.
TEST_F(PsdSupportFeaturesTest, EveryLoadedModelGainsTheHiddenFeatures) {
    auto model = Build("");
    ASSERT_NE(model, nullptr);
    std::vector<std::string> names;
    for (CapsItem* item : model->GetItems()) names.push_back(U8(item->GetName()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"controllerplatformtype", "enablecollate", "psdversion",
                                        "supportcollate", "supportduplex", "supportstaple"}));
    // Without a document item, enablecollate is added hidden with the single entry printer and
    // priority -1.
    EXPECT_EQ(Describe(*model, u"enablecollate"),
              "pickone feature hidden prio=-1 value=printer entries=printer rules=");
    // controllerplatformtype is added with the value 1 when the document has none.
    EXPECT_EQ(Describe(*model, u"controllerplatformtype"),
              "attribute attribute hidden prio=0 value=1 rules=");
    EXPECT_EQ(Describe(*model, u"withencryption"), "absent");
    EXPECT_EQ(Describe(*model, u"supportduplex"),
              std::string("pickone feature hidden ") + kOffOnly);
    // Collation is assumed when the document has no "enablecollate".
    EXPECT_EQ(Describe(*model, u"supportcollate"),
              std::string("pickone feature hidden ") + kOnAlways);
    EXPECT_EQ(Describe(*model, u"supportstaple"),
              std::string("pickone feature hidden ") + kOffOnly);
}

TEST_F(PsdSupportFeaturesTest, SupportFeatureFollowsTheSourceEntriesAndOptionConstraints) {
    // Prefix of a carried result: an on/off feature whose first rule fixes off. Each case appends
    // that rule's conditions and then the trailing unconditional rule.
    const std::string carried = "prio=200 value=on entries=on,off rules=fix=off: ";
    struct Case {
        const char* what;
        std::string items;
        std::string supportDuplex;  // after "pickone feature hidden "
    };
    // A constraint is carried only if its fixvalue is exactly "off" and every condition has an
    // expression with a blank whose first word names an option item. kOptions makes finisher and
    // tray3 options and media a feature. Any entry not named "off", even one without a name, makes
    // the feature supportable.
    const Case cases[] = {
        {"no duplex item", "", kOffOnly},
        {"duplex with only off",
         "<item name=\"duplex\" category=\"feature\" type=\"pickone\" default=\"off\">"
         "<pickone name=\"off\"/><constraint fixvalue=\"off\"/></item>",
         kOffOnly},
        {"an entry of another name", Duplex(""), kOnAlways},
        {"an entry without a name counts",
         "<item name=\"duplex\" category=\"x\"><pickone/><pickone name=\"off\"/></item>",
         kOnAlways},
        {"conditions on options only are carried",
         Duplex("<constraint fixvalue=\"off\"><condition expression=\"finisher == none\"/>"
                "<condition expression=\"tray3 != installed\"/></constraint>"),
         carried + "finisher == none; tray3 != installed;|fix=on:"},
        {"one condition on a feature leaves the constraint out",
         Duplex("<constraint fixvalue=\"off\"><condition expression=\"finisher == none\"/>"
                "<condition expression=\"media == thick\"/></constraint>"),
         kOnAlways},
        {"a constraint without conditions always holds", Duplex("<constraint fixvalue=\"off\"/>"),
         "prio=200 value=on entries=on,off rules=fix=off:|fix=on:"},
        {"fixvalue differing in case, other or absent",
         Duplex("<constraint fixvalue=\"Off\"><condition expression=\"finisher == none\"/>"
                "</constraint><constraint fixvalue=\"on\"/><constraint/>"),
         kOnAlways},
        {"condition without expression, without a blank, naming nothing",
         Duplex("<constraint fixvalue=\"off\"><condition/></constraint>"
                "<constraint fixvalue=\"off\"><condition expression=\"finisher\"/></constraint>"
                "<constraint fixvalue=\"off\"><condition expression=\"nothing == x\"/>"
                "</constraint>"),
         kOnAlways},
        {"only carried constraints, numbered among all",
         Duplex("<constraint fixvalue=\"off\"><condition expression=\"media == thick\"/>"
                "</constraint><constraint fixvalue=\"off\">"
                "<condition expression=\"tray3 == none\"/></constraint>"),
         carried + "tray3 == none;|fix=on:"},
        // The option test looks at the first word only; the rule then keeps
        // the conditions that read as conditions.
        {"an option condition without a value",
         Duplex("<constraint fixvalue=\"off\"><condition expression=\"finisher ==\"/>"
                "<condition expression=\"tray3 == none\"/></constraint>"),
         carried + "tray3 == none;|fix=on:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // kOptions always comes first, so the names in the conditions resolve to option or feature
        // items.
        auto model = Build(kOptions + c.items);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(Describe(*model, u"supportduplex"), "pickone feature hidden " + c.supportDuplex);
        // The other two do not read the duplex item.
        EXPECT_EQ(Describe(*model, u"supportstaple"),
                  std::string("pickone feature hidden ") + kOffOnly);
        EXPECT_EQ(Describe(*model, u"supportcollate"),
                  std::string("pickone feature hidden ") + kOnAlways);
    }
}

// The first element of a referenced name decides whether it is an option.
TEST_F(PsdSupportFeaturesTest, TheFirstElementOfAReferencedNameGivesItsCategory) {
    // There are two kit items of differing category, and only the first element of that name
    // counts. With the option first, the constraint is carried, giving two rules; otherwise only
    // fix=on remains.
    for (const bool optionFirst : {true, false}) {
        SCOPED_TRACE(optionFirst);
        const std::string option = "<item name=\"kit\" category=\"option\"/>";
        const std::string feature = "<item name=\"kit\" category=\"feature\"/>";
        auto model =
            Build((optionFirst ? option + feature : feature + option) +
                  Duplex("<constraint fixvalue=\"off\"><condition expression=\"kit == none\"/>"
                         "</constraint>"));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->FindItem(u"supportduplex")->GetRules().size(), optionFirst ? 2u : 1u);
    }
}

// RevalidateAll applies the rules in order. While finisher is none, the carried rule fixes off.
// Once finisher is installed, no carried condition holds and the final rule fixes on.
TEST_F(PsdSupportFeaturesTest, CarriedConstraintsTurnTheFeatureOffWhileTheyHold) {
    auto model = Build(kOptions + Duplex("<constraint fixvalue=\"off\">"
                                         "<condition expression=\"finisher == none\"/>"
                                         "</constraint>"));
    ASSERT_NE(model, nullptr);
    CapsItem* support = model->FindItem(u"supportduplex");
    // The built value is on, as Describe shows before any revalidation, so the value is read only
    // after RevalidateAll has applied the rules.
    model->RevalidateAll();
    EXPECT_EQ(support->GetCurrentValue(), u"off");
    ASSERT_TRUE(model->FindItem(u"finisher")->SetCurrentValue(u"installed", 1));
    model->RevalidateAll();
    EXPECT_EQ(support->GetCurrentValue(), u"on");

    // A carried constraint without conditions keeps it off whatever is
    // installed.
    auto always = Build(kOptions + Duplex("<constraint fixvalue=\"off\"/>"));
    ASSERT_NE(always, nullptr);
    ASSERT_TRUE(always->FindItem(u"finisher")->SetCurrentValue(u"installed", 1));
    always->RevalidateAll();
    EXPECT_EQ(always->FindItem(u"supportduplex")->GetCurrentValue(), u"off");
}

// A document's own enablecollate stays as it is and also becomes the source that supportcollate is
// derived from.
TEST_F(PsdSupportFeaturesTest, CollationIsAssumedOnlyWithoutEnableCollate) {
    const std::string withCollate =
        "<item name=\"enablecollate\" category=\"feature\" type=\"pickone\" default=\"on\">"
        "<constraint fixvalue=\"off\"><condition expression=\"finisher == none\"/></constraint>"
        "<pickone name=\"on\"/><pickone name=\"off\"/></item>";
    auto model = Build(kOptions + withCollate);
    ASSERT_NE(model, nullptr);
    // The document's item stays; its option constraint is carried over.
    EXPECT_EQ(Describe(*model, u"enablecollate"),
              "pickone feature prio=-1 value=on entries=on,off rules=fix=off: finisher == "
              "none;");
    EXPECT_EQ(Describe(*model, u"supportcollate"),
              "pickone feature hidden prio=200 value=on entries=on,off rules=fix=off: finisher == "
              "none;|fix=on:");

    // An enablecollate offering only off makes supportcollate off-only, just as for duplex.
    const std::string offOnly =
        "<item name=\"enablecollate\" category=\"feature\" type=\"pickone\" default=\"off\">"
        "<pickone name=\"off\"/></item>";
    auto unsupported = Build(offOnly);
    ASSERT_NE(unsupported, nullptr);
    EXPECT_EQ(Describe(*unsupported, u"supportcollate"),
              std::string("pickone feature hidden ") + kOffOnly);
}

// withencryption is added only when controllerplatformtype's value is exactly "2". The value "1",
// a missing item (added as 1) and "2 " with a trailing blank all leave it absent. A document's own
// withencryption is kept as an attribute instead of the added pick-one.
TEST_F(PsdSupportFeaturesTest, EncryptionFollowsAControllerPlatformTypeOfTwo) {
    struct Case {
        const char* what;
        std::string items;
        std::string platform;
        std::string encryption;
    };
    // Left open, so each case closes the default attribute with its own value.
    const std::string platformItem =
        "<item name=\"controllerplatformtype\" category=\"attribute\" default=\"";
    const Case cases[] = {
        {"no platform type", "", "attribute attribute hidden prio=0 value=1 rules=", "absent"},
        {"type 2", platformItem + "2\"/>", "attribute attribute hidden prio=0 value=2 rules=",
         "pickone feature hidden prio=-1 value=on entries=on rules="},
        {"type 1", platformItem + "1\"/>",
         "attribute attribute hidden prio=0 value=1 rules=", "absent"},
        {"type 2 with a longer text", platformItem + "2 \"/>",
         "attribute attribute hidden prio=0 value=2  rules=", "absent"},
        {"type 2 and the document's own encryption item",
         platformItem + "2\"/><item name=\"withencryption\" category=\"attribute\" "
                        "default=\"off\"/>",
         "attribute attribute hidden prio=0 value=2 rules=",
         "attribute attribute hidden prio=0 value=off rules="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = Build(c.items);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(Describe(*model, u"controllerplatformtype"), c.platform);
        EXPECT_EQ(Describe(*model, u"withencryption"), c.encryption);
    }
}

// A document item bearing a support feature's name is kept unchanged and not duplicated, even
// though a staple item exists to derive it from.
TEST_F(PsdSupportFeaturesTest, ItemsTheDocumentDefinesAreKept) {
    const std::string own =
        "<item name=\"supportstaple\" category=\"feature\" type=\"pickone\" default=\"yes\" "
        "priority=\"5\"><pickone name=\"yes\"/><pickone name=\"no\"/></item>"
        "<item name=\"staple\" category=\"feature\" type=\"pickone\" default=\"on\">"
        "<pickone name=\"on\"/></item>";
    auto model = Build(own);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(Describe(*model, u"supportstaple"),
              "pickone feature prio=5 value=yes entries=yes,no rules=");
    std::size_t count = 0;
    // Counts by name over every item, since FindItem alone would show only one.
    for (CapsItem* item : model->GetItems()) count += item->GetName() == u"supportstaple";
    EXPECT_EQ(count, 1u);
}

// What the support features' XPath texts select, read literally from the
// document: the rules of the support feature for `source`.
std::string RulesByXPath(const PsdDocument& document, std::u16string_view modelId,
                         std::u16string_view source, CapsModel& model) {
    // The id predicate keeps other models' items out. Only direct item children of the model
    // match, so items inside a group are not selected.
    const std::u16string itemPath = u"/psd/model[@id= " + XPathLiteral(modelId) + u"]/item";
    const std::u16string sourcePath = itemPath + u"[@name=" + XPathLiteral(source) + u"]";
    RuleList rules;
    std::size_t n = 0;
    // Constraints are counted over every item element of the source name. Yet nth selects the nth
    // constraint child of each such element, so conditions at equal positions are merged, and
    // positions past an element's count select nothing.
    for (const XmlElement& constraint : SelectXmlElements(document, sourcePath + u"/constraint")) {
        ++n;
        const std::u16string nth =
            sourcePath + u"/constraint[" + Utf8ToWide(std::to_string(n)) + u"]";
        const XmlAttributeValue fix = constraint.GetAttribute(u"fixvalue");
        // Only a fixvalue of exactly "off" is carried; a differing case, another value or no
        // attribute drops the constraint.
        if (!fix.HasValue() || fix.GetValue() != u"off") continue;
        bool options = true;
        for (const XmlElement& condition : SelectXmlElements(document, nth + u"/condition")) {
            const XmlAttributeValue expression = condition.GetAttribute(u"expression");
            const std::u16string text = expression.GetValue();
            // The word before the first blank is the referenced item. A condition without an
            // expression or without a blank disqualifies the whole constraint.
            const std::size_t blank = text.find(u' ');
            if (!expression.HasValue() || blank == std::u16string::npos) {
                options = false;
                break;
            }
            const auto referenced = SelectXmlElements(
                document, itemPath + u"[@name=" + XPathLiteral(text.substr(0, blank)) + u"]");
            // The first item element of that name in the model decides; no such item, or any
            // category but option, drops the constraint.
            if (referenced.empty() ||
                referenced.front().GetAttribute(u"category").GetValue() != u"option") {
                options = false;
                break;
            }
        }
        // The conditions are then read with ReadPsdConditions from the same nth path, so they are
        // merged across elements exactly as the selection above.
        if (!options) continue;
        ConditionList conditions;
        ReadPsdConditions(conditions, document, nth, &model);
        // Carried rules fix the value off and have no hidden attribute.
        rules.push_back(std::make_unique<ConstraintRule>(&model, nullptr, XmlAttributeValue(u"off"),
                                                         XmlAttributeValue(),
                                                         std::move(conditions)));
    }
    return DescribeRules(rules);
}

// Item elements that share a name, other models, names with quotes, and
// lookalike elements outside the model's items: the rules are those that
// the XPath texts give.
TEST_F(PsdSupportFeaturesTest, RulesAreThoseThePathTextsSelect) {
    // A model id with a single quote and an item name with both quote kinds check that the path
    // texts quote their literals correctly.
    const std::u16string modelId = u"M'1";
    const std::string xml =
        "<psd version=\"1.0\">"
        "<model id=\"other\"><item name=\"duplex\"><pickone name=\"on\"/>"
        "<constraint fixvalue=\"off\"><condition expression=\"opt == 1\"/></constraint></item>"
        "<item name=\"feat\" category=\"option\"/></model>"
        "<model id=\"M'1\">"
        "<item name=\"duplex\"><pickone name=\"on\"/>"
        "<constraint fixvalue=\"off\"><condition expression=\"opt == 1\"/></constraint>"
        "<constraint fixvalue=\"off\"><condition expression=\"o&quot;p't == 2\"/></constraint>"
        "<constraint fixvalue=\"off\"><condition expression=\"feat == 3\"/></constraint>"
        "<group><constraint fixvalue=\"off\"/></group></item>"
        "<item name=\"opt\" category=\"option\"/>"
        "<item name=\"o&quot;p't\" category=\"option\"/>"
        "<item name=\"feat\" category=\"feature\"/>"
        "<item name=\"duplex\">"
        "<constraint fixvalue=\"off\"><condition expression=\"opt == 4\"/>"
        "<condition expression=\"o&quot;p't == 5\"/></constraint>"
        "<constraint fixvalue=\"off\"><condition expression=\"feat == 6\"/></constraint>"
        "</item>"
        "<group><item name=\"duplex\"><constraint fixvalue=\"off\"/></item></group>"
        "</model></psd>";
    auto model = BuildFrom(modelId, xml);
    ASSERT_NE(model, nullptr);
    const PsdDocument& document = *documents_.back();

    // An empty model serves as the owner of the reference conditions, since DescribeRules reads
    // only their text.
    CapsModel reference;
    const std::string expected = RulesByXPath(document, modelId, u"duplex", reference);
    // Five constraints, numbered over both elements: the first is read with
    // the first of the other element; the second with the second of the
    // other, which tests a feature; the third tests a feature; the fourth
    // and fifth are read at positions that no element has, so they select
    // no condition and hold always.
    EXPECT_EQ(expected, "fix=off: opt == 1; opt == 4; o\"p't == 5;|fix=off:|fix=off:");
    // The built feature holds exactly the XPath-derived rules, followed by the unconditional
    // fix=on.
    EXPECT_EQ(DescribeRules(model->FindItem(u"supportduplex")->GetRules()), expected + "|fix=on:");
}

// The support features are part of the model that is stored: a model read
// back from the host cache or from a precompiled member has them, rules
// included.
TEST(PsdSupportFeaturesStoreTest, StoredModelsCarryTheSupportFeatures) {
    // "Sample P10" with an installable finisher that staples, on a
    // controller of platform type 2.
    std::string document = test::ReadFixture("psd/main_models.xml");
    // The extra items are inserted just before the fixture's duplex item, so they land in the
    // model element that holds it.
    const std::size_t at = document.find("<item name=\"duplex\"");
    ASSERT_NE(at, std::string::npos);
    document.insert(at,
                    "<item name=\"finisher\" category=\"option\" type=\"pickone\" "
                    "default=\"none\"><pickone name=\"none\"/><pickone name=\"on\"/></item>"
                    "<item name=\"staple\" category=\"feature\" type=\"pickone\" "
                    "default=\"off\"><constraint fixvalue=\"off\">"
                    "<condition expression=\"finisher == none\"/></constraint>"
                    "<pickone name=\"off\"/><pickone name=\"topleft\"/></item>"
                    "<item name=\"controllerplatformtype\" category=\"attribute\" "
                    "default=\"2\"/>");
    test::PsdPackageBuilder main = test::MainPackage();
    main.AddText(test::kMainModelsMember, document).AddCheckFor(test::kMainModelsMember);

    test::ScratchFolder folder;
    ASSERT_TRUE(main.WriteTo(folder.Path() / "capsdb.psz"));
    test::FakeHost host;
    const HostCallbacks callbacks = host.Callbacks();
    HostServices services{u"tester"};
    auto store =
        PsdStore::Create(&services, HostStorage(&callbacks), folder.File("capsdb.psz"), u"");
    ASSERT_NE(store, nullptr);

    const char16_t* const features[] = {u"enablecollate",  u"controllerplatformtype",
                                        u"withencryption", u"supportduplex",
                                        u"supportcollate", u"supportstaple"};
    auto describeAll = [&](CapsModel& model) {
        std::vector<std::string> described;
        for (const char16_t* name : features) described.push_back(Describe(model, name));
        return described;
    };

    // The freshly built model gives the expected descriptions of all six features; the cached and
    // precompiled loads must match every one of them.
    auto built = BuildModel(*store, u"Sample P10");
    ASSERT_NE(built, nullptr);
    const std::vector<std::string> expected = describeAll(*built);
    // Platform type 2 adds withencryption, and the staple item's option constraint is carried into
    // supportstaple.
    EXPECT_EQ(expected[2], "pickone feature hidden prio=-1 value=on entries=on rules=");
    EXPECT_EQ(expected[5],
              "pickone feature hidden prio=200 value=on entries=on,off rules=fix=off: finisher == "
              "none;|fix=on:");

    ModelIdentity identity;
    // The cache is read through the same store that built the model.
    auto cached = LoadFromCache(*store, u"Sample P10", identity);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(describeAll(*cached), expected);

    // A store on the exported package reads the model from its compiled
    // member.
    ASSERT_TRUE(ExportPrecompiled(*store, folder.File("out.psz"), false));
    // The first store is released before a second store, given a default HostStorage, opens the
    // exported package; LoadPrecompiled then reads the model from its compiled member.
    store.reset();
    auto compiled = PsdStore::Create(&services, HostStorage(), folder.File("out.psz"), u"");
    ASSERT_NE(compiled, nullptr);
    auto precompiled = LoadPrecompiled(*compiled, u"Sample P10", identity);
    ASSERT_NE(precompiled, nullptr);
    EXPECT_EQ(describeAll(*precompiled), expected);
}

}  // namespace
}  // namespace capsdb
