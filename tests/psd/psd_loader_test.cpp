/*
 * Tests the PSD loader at three levels. The first is the text helpers that increment decimal text,
 * read saturating numbers and cut condition expressions. The second is the PsdLoader readers that
 * take entry parts, rules and conditions from whatever an XPath selects. The third is whole builds
 * by CapsModel::BuildFromPsd from a model document and an inner data document. The fixture's Build
 * makes every model twice, once from a tree-backed document and once from a read-only one, and
 * compares their archived bytes, so each build test also checks that both document forms give the
 * same model; the free helpers turn rules, entries, data values and data info into strings so that
 * whole lists compare at once.
 */
#include "capsdb/psd/psd_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/common/number_text.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_selection.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/model_archive.h"
#include "capsdb/model/range_item.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/model/string_item.h"
#include "capsdb/psd/psd_conditions.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/inner_data_filter.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

std::string U8(std::u16string_view text) { return WideToUtf8(text); }

// This uses EXPECT_NE rather than ASSERT_NE because a fatal assertion cannot sit in a function
// that returns a value: a failed parse is recorded together with its text, and the null is handed
// back for the caller's own check.
std::unique_ptr<PsdDocument> Document(std::string_view xml) {
    auto document = PsdDocument::Create(test::TextBytes(xml));
    EXPECT_NE(document, nullptr) << xml;
    return document;
}

// A model document with one model "M" holding `items`.
std::string ModelXml(std::string_view items) {
    // The items text goes in as it is, so callers escape any quotes in names themselves; the id
    // "M" is the fixture's default model id.
    return "<psd version=\"1.0\"><model id=\"M\">" + std::string(items) + "</model></psd>";
}

// "fix=<value or ->, hidden=<value or ->: item op value; ..." per rule.
std::vector<std::string> DescribeRules(const RuleList& rules) {
    std::vector<std::string> described;
    for (const auto& rule : rules) {
        const auto& fix = rule->GetFixValueAttribute();
        const auto& hidden = rule->GetHiddenAttribute();
        // An absent attribute prints as "-" and a present but empty one as nothing, so "fix=-" and
        // "fix=" tell the two apart; each condition prints as "name op rhs;", as in "fix=b
        // hidden=no: x == 1; z != 2;".
        std::string text = "fix=" + (fix.HasValue() ? U8(fix.GetValue()) : "-") +
                           " hidden=" + (hidden.HasValue() ? U8(hidden.GetValue()) : "-") + ":";
        for (const auto& condition : rule->GetConditions()) {
            text += " " + U8(condition->GetItemName()) + " " + U8(condition->GetOperator()) + " " +
                    U8(condition->GetRightHandSide()) + ";";
        }
        described.push_back(text);
    }
    return described;
}

std::vector<std::string> EntryNames(PickOneItem& item) {
    std::vector<std::string> names;
    for (PickOneEntry* entry : item.GetEntries()) names.push_back(U8(entry->GetName()));
    return names;
}

// "id=text" per data value.
std::vector<std::string> DataValues(PickOneEntry& entry) {
    std::vector<std::string> values;
    for (const auto& value : entry.GetDataValues()) {
        values.push_back(std::to_string(value->GetId()) + "=" + U8(value->GetText()));
    }
    return values;
}

std::vector<std::string> DataInfo(CapsItem& item) {
    std::vector<std::string> described;
    // Each entry prints as "id,offset,type,size", as in "0,-1,char,1" for the data info that an
    // item gets by default.
    for (const DataInfoEntry& entry : item.GetDataInfoList()) {
        described.push_back(std::to_string(entry.id) + "," + std::to_string(entry.offset) + "," +
                            U8(entry.type) + "," + std::to_string(entry.size));
    }
    return described;
}

// Fixture for full builds. Its services_ object is handed to every build and turns up as the
// login-name source of the rules that are read.
class PsdLoaderTest : public ::testing::Test {
protected:
    // Builds model "M" (or `modelId`) from the two documents.
    std::unique_ptr<CapsModel> Build(std::string_view modelXml,
                                     std::string_view innerXml = "<innerpsd/>",
                                     const SpecFilterMap* filter = nullptr,
                                     std::u16string modelId = u"M") {
        auto model = Document(modelXml);
        auto inner = Document(innerXml);
        // A document that fails to parse has already been reported by Document, so the build is
        // skipped and null is returned.
        if (!model || !inner) return nullptr;
        auto built = CapsModel::BuildFromPsd(modelId, *model, *inner, &services_, false, filter);
        // The same documents read without a tree make the same model.
        auto readOnlyModel = PsdDocument::CreateReadOnly(test::TextBytes(modelXml));
        auto readOnlyInner = PsdDocument::CreateReadOnly(test::TextBytes(innerXml));
        EXPECT_TRUE(readOnlyModel && readOnlyInner);
        if (readOnlyModel && readOnlyInner) {
            auto other = CapsModel::BuildFromPsd(modelId, *readOnlyModel, *readOnlyInner,
                                                 &services_, false, filter);
            // When both builds give null, both archives are unwritten ones and compare equal, so
            // inputs that yield no model pass this check as well.
            EXPECT_EQ(ArchiveBytes(other.get()), ArchiveBytes(built.get()));
        }
        return built;
    }

    // The compiled form of a model; empty for none.
    static std::vector<std::uint8_t> ArchiveBytes(CapsModel* model) {
        BinaryArchive archive;
        if (model != nullptr) WriteModelArchive(*model, &archive);
        return archive.Data();
    }

    std::unique_ptr<CapsModel> BuildFixtures(const SpecFilterMap* filter = nullptr) {
        // Both fixture files are read from the test data, and the id "Office 500" selects the
        // model that the fixture tests expect to find items in.
        return Build(test::ReadFixture("loader/office_model.xml"),
                     test::ReadFixture("loader/office_innerdata.xml"), filter, u"Office 500");
    }

    template <class Item>
    static Item* Find(CapsModel& model, std::u16string_view name) {
        // Both checks are EXPECTs, so a missing item and an item of another kind are each reported
        // by name, and null comes back for the caller's ASSERT_NE to stop on.
        CapsItem* item = model.FindItem(name);
        EXPECT_NE(item, nullptr) << U8(name);
        auto* typed = dynamic_cast<Item*>(item);
        EXPECT_TRUE(item == nullptr || typed != nullptr) << U8(name) << " has another kind";
        return typed;
    }

    HostServices services_{u"tester"};
};

// ---- Number texts and expressions ----------------------------------------------

TEST(PsdLoaderTextTest, IncrementDecimalString) {
    // Only an optional sign followed by digits counts, with no blanks and no trailing text.
    // Leading zeros vanish ("007" gives "8"), and "-1" gives "0". The input must fit in 32 bits
    // but the result need not: "2147483647" gives "2147483648", while "2147483648" itself gives
    // the empty text.
    const struct {
        std::u16string text;
        std::u16string expected;
    } cases[] = {
        {u"1", u"2"},
        {u"9", u"10"},
        {u"41", u"42"},
        {u"-1", u"0"},
        {u"+7", u"8"},
        {u"007", u"8"},
        {u"x", u""},
        {u"", u""},
        {u" 1", u""},
        {u"1 ", u""},
        {u"1a", u""},
        {u"-", u""},
        {u"2147483647", u"2147483648"},
        {u"2147483648", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.text));
        EXPECT_EQ(IncrementDecimalString(c.text), c.expected);
    }
}

// Leading blanks, tabs and newlines are skipped, one sign is read, and digits run until the first
// non-digit. So "12abc" is 12, "- 5" is 0, and "0x10" stops at the x. A value past either 32-bit
// bound reads as that bound, and a long run of leading zeros still gives 42.
TEST(PsdLoaderTextTest, NumbersReadLikeTheWideToLongConversionWith32BitSaturation) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    const struct {
        std::u16string text;
        std::int32_t expected;
    } cases[] = {
        {u"", 0},
        {u"abc", 0},
        {u"12abc", 12},
        {u"  -5", -5},
        {u"\t\n+7", 7},
        {u"- 5", 0},
        {u"0x10", 0},
        {u"2147483647", kMax},
        {u"2147483648", kMax},
        {u"99999999999", kMax},
        {u"-2147483648", kMin},
        {u"-99999999999999999999999", kMin},
        {u"00000000000000000000042", 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.text));
        EXPECT_EQ(ParsePsdNumber(c.text), c.expected);
    }
}

TEST(PsdLoaderTextTest, ConditionExpressionsAreCutAtSingleSpaces) {
    using Pieces = std::optional<ConditionExpression>;
    // The expression is cut at its first two single spaces into item, operator and right-hand
    // side, and anything after a third space is dropped. So "a  == b" has an empty operator and
    // "==" as its right side, "a == " keeps an empty right side, and "a ==", with only one space,
    // gives no pieces; tabs are not separators.
    const struct {
        std::u16string expression;
        Pieces expected;
    } cases[] = {
        {u"duplex == off", ConditionExpression{u"duplex", u"==", u"off"}},
        {u"a == b c", ConditionExpression{u"a", u"==", u"b"}},
        {u"a  == b", ConditionExpression{u"a", u"", u"=="}},
        {u"a == ", ConditionExpression{u"a", u"==", u""}},
        {u"@all_mediatype != +x", ConditionExpression{u"@all_mediatype", u"!=", u"+x"}},
        {u"a\t==\tb", std::nullopt},
        {u"a ==", std::nullopt},
        {u"a", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.expression));
        EXPECT_EQ(SplitConditionExpression(c.expression), c.expected);
    }
}

TEST(PsdLoaderTextTest, ConditionsAreReadFromTheirElementsAndSelections) {
    auto document = Document(
        "<psd version=\"1.0\"><model id=\"M\"><item name=\"x\"><constraint>"
        "<condition expression=\"a == b\"/><condition/><condition expression=\"c ==\"/>"
        "<condition expression=\"d any e\"/></constraint></item></model></psd>");
    ASSERT_NE(document, nullptr);
    CapsModel model;
    ConditionList conditions;
    // Only two of the four condition elements yield conditions: one has no expression, and "c =="
    // has a single space. The operator is not checked against any list, so "any" is kept.
    ReadPsdConditions(conditions, *document, u"/psd/model/item/constraint", &model);
    ASSERT_EQ(conditions.size(), 2u);
    EXPECT_EQ(conditions[0]->GetItemName(), u"a");
    EXPECT_EQ(conditions[0]->GetModel(), &model);
    EXPECT_EQ(conditions[1]->GetOperator(), u"any");
    EXPECT_EQ(conditions[1]->GetRightHandSide(), u"e");

    // A path that selects nothing, or cannot be evaluated, adds nothing.
    ReadPsdConditions(conditions, *document, u"/psd/model/item[", &model);
    ReadPsdConditions(conditions, *document, u"/nothing", &model);
    // ReadPsdConditions appends to the list it is given, so a size still at 2 shows that neither
    // the unparsable path nor the empty selection added anything.
    EXPECT_EQ(conditions.size(), 2u);
}

// ---- Reading by path ---------------------------------------------------------------

// "name=value" per option attribute.
std::vector<std::string> Attributes(const std::vector<OptionAttribute>& attributes) {
    std::vector<std::string> described;
    for (const auto& [name, value] : attributes) described.push_back(U8(name) + "=" + U8(value));
    return described;
}

std::vector<std::string> Texts(const std::vector<std::u16string>& texts) {
    std::vector<std::string> converted;
    for (const std::u16string& text : texts) converted.push_back(U8(text));
    return converted;
}

// "id=text" per data value.
std::vector<std::string> DataValues(const EntryDataValueList& values) {
    std::vector<std::string> described;
    for (const auto& value : values)
        described.push_back(std::to_string(value->GetId()) + "=" + U8(value->GetText()));
    return described;
}

// {items path}[@name=...]/pickone[@name=...], as the loader writes it.
std::u16string EntryPath(std::u16string_view itemsPath, std::u16string_view item,
                         std::u16string_view entry) {
    std::u16string path(itemsPath);
    // The predicates come from AppendNamePredicate, so any quoting of the names is the loader's
    // own.
    AppendNamePredicate(path, item);
    path += u"/pickone";
    AppendNamePredicate(path, entry);
    return path;
}

TEST(PsdLoaderPathTest, EntryPartsAreTheChildrenOfWhatTheEntryPathSelects) {
    // Two item elements named "i", each with an entry "a": the entry path
    // selects both entry elements, and each list holds the children of both
    // in document order. Absent attributes read as 0 and the empty text.
    const std::string xml = ModelXml(R"(
        <item name="i" type="pickone" default="a">
          <pickone name="a">
            <localoption id="7"/><option id="3"/><plgfunc id="f1"/><localoption/>
            <optionattribute name="n1" value="v1"/><datavalue id="2" value="x"/>
            <plgfunc/><optionattribute value="v2"/><option id=" 12abc"/>
          </pickone>
          <pickone name="b"><localoption id="99"/></pickone>
        </item>
        <item name="i" type="pickone" default="a">
          <pickone name="a"><localoption id="-4"/><plgfunc id="f2"/><datavalue/></pickone>
        </item>)");
    auto document = Document(xml);
    ASSERT_NE(document, nullptr);
    PsdLoader loader(nullptr, nullptr);
    const std::u16string path = EntryPath(ModelItemsPath(u"M"), u"i", u"a");
    EXPECT_EQ(path, u"/psd/model[@id= 'M']/item[@name='i']/pickone[@name='a']");

    // Local option codes come in document order across both selected entries: 7, then 0 for the
    // element without an id, then -4 from the second item; the 99 of entry "b" is not selected.
    EXPECT_EQ(loader.ReadLocalOptionCodes(*document, path), (std::vector<std::int32_t>{7, 0, -4}));
    // The id " 12abc" reads as 12 by the same number rule as ParsePsdNumber.
    EXPECT_EQ(loader.ReadOptionCodes(*document, path), (std::vector<std::int32_t>{3, 12}));
    EXPECT_EQ(Texts(loader.ReadPlgFuncs(*document, path)),
              (std::vector<std::string>{"f1", "", "f2"}));
    // An option attribute without a name keeps its value under an empty name, giving "=v2"; the
    // datavalue with no attributes gives "0=".
    EXPECT_EQ(Attributes(loader.ReadOptionAttributes(*document, path)),
              (std::vector<std::string>{"n1=v1", "=v2"}));
    EXPECT_EQ(DataValues(loader.ReadDataValues(*document, path)),
              (std::vector<std::string>{"2=x", "0="}));

    // The path is any XPath: the first item element alone.
    const std::u16string first = u"/psd/model/item[1]/pickone[@name='a']";
    // XPath positions count from 1, so item[1] is the first item element only, and the -4 of the
    // second is gone.
    EXPECT_EQ(loader.ReadLocalOptionCodes(*document, first), (std::vector<std::int32_t>{7, 0}));

    // A path that selects nothing or cannot be evaluated gives empty lists.
    for (const std::u16string& bad : {EntryPath(ModelItemsPath(u"M"), u"i", u"c"),
                                      std::u16string(u"/psd/model[@id="), std::u16string()}) {
        // The three bad paths are an entry name that matches nothing, an unterminated predicate,
        // and the empty path.
        SCOPED_TRACE(U8(bad));
        EXPECT_TRUE(loader.ReadLocalOptionCodes(*document, bad).empty());
        EXPECT_TRUE(loader.ReadOptionCodes(*document, bad).empty());
        EXPECT_TRUE(loader.ReadPlgFuncs(*document, bad).empty());
        EXPECT_TRUE(loader.ReadOptionAttributes(*document, bad).empty());
        EXPECT_TRUE(loader.ReadDataValues(*document, bad).empty());
    }

    // A read-only document has no tree for XPath: outside a build nothing is
    // selected in it.
    auto readOnly = PsdDocument::CreateReadOnly(test::TextBytes(xml));
    ASSERT_NE(readOnly, nullptr);
    EXPECT_TRUE(loader.ReadLocalOptionCodes(*readOnly, path).empty());
}

TEST(PsdLoaderPathTest, RulesAndConditionsAreReadFromTheirPaths) {
    // Two item elements named "i": the n-th rule has the attributes of the
    // n-th constraint of all of them and the conditions of each of those.
    const std::string xml = ModelXml(R"(
        <item name="i" type="string">
          <constraint fixvalue="a"><condition expression="x == 1"/><condition/>
            <condition expression="y =="/><condition expression="z != 2 3"/></constraint>
          <constraint hidden="yes"/>
        </item>
        <item name="i" type="string">
          <constraint fixvalue="b"><condition expression="w == 4"/></constraint>
        </item>)");
    auto document = Document(xml);
    ASSERT_NE(document, nullptr);
    PsdLoader loader(nullptr, nullptr);
    CapsModel model;
    std::u16string item(ModelItemsPath(u"M"));
    AppendNamePredicate(item, u"i");

    // constraint[1] applies per item element, so it selects the first constraint of each "i". The
    // first gives x == 1 and z != 2: the condition without attributes and "y ==" are dropped, and
    // "3" is cut off. The second gives w == 4.
    const ConditionList conditions =
        loader.ReadConditions(*document, item + u"/constraint[1]", model);
    ASSERT_EQ(conditions.size(), 3u);
    EXPECT_EQ(conditions[0]->GetItemName(), u"x");
    EXPECT_EQ(conditions[0]->GetModel(), &model);
    EXPECT_EQ(conditions[1]->GetItemName(), u"z");
    EXPECT_EQ(conditions[1]->GetRightHandSide(), u"2");
    EXPECT_EQ(conditions[2]->GetItemName(), u"w");
    // The second constraint exists only in the first item and has no conditions; the unterminated
    // path also gives an empty list.
    EXPECT_TRUE(loader.ReadConditions(*document, item + u"/constraint[2]", model).empty());
    EXPECT_TRUE(loader.ReadConditions(*document, item + u"/constraint[", model).empty());

    // One rule per element of {item path}/constraint, with that element's
    // attributes and the conditions of {item path}/constraint[n]: the third
    // element (the first of the second item element) has no third
    // constraint to take conditions from.
    EXPECT_EQ(DescribeRules(loader.ReadConstraints(*document, item, model)),
              (std::vector<std::string>{
                  "fix=a hidden=-: x == 1; z != 2; w == 4;",
                  "fix=- hidden=yes:",
                  "fix=b hidden=-:",
              }));
    EXPECT_TRUE(loader.ReadConstraints(*document, u"/psd/model/item[@name='j']", model).empty());

    // The same as the model that the loader builds from the document.
    HostServices services(u"tester");
    // A fresh build of the same document must give the rules that ReadConstraints reads.
    // DescribeRules prints no model, so the scratch model used above does not matter.
    auto built = CapsModel::BuildFromPsd(u"M", *document, *Document("<innerpsd/>"), &services,
                                         false, nullptr);
    ASSERT_NE(built, nullptr);
    CapsItem* first = built->FindItem(u"i");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(DescribeRules(first->GetRules()),
              DescribeRules(loader.ReadConstraints(*document, item, model)));
}

TEST(PsdLoaderPathTest, DefaultsAndPrioritiesAreReadFromTheItemElement) {
    auto document = XmlDocument::CreateFromMemory(test::TextBytes(
        R"(<r><item default="@measure:mm,inch" priority="12abc"/><item default="" priority=""/>
           <item/></r>)"));
    ASSERT_NE(document, nullptr);
    PsdLoader loader(nullptr, nullptr);
    std::vector<std::string> defaults;
    std::vector<std::int32_t> priorities;
    document->WalkElements([&](std::size_t depth, const XmlElementView& view) {
        // Depth 0 is the root element r; it returns true so that its three item children are
        // visited.
        if (depth == 0) return true;
        defaults.push_back(U8(loader.ReadDefault(PsdElement(view))));
        // An absent priority reads as -1, while a present one is read as a number, so the empty
        // text gives 0 and "12abc" gives 12.
        priorities.push_back(loader.ReadPriority(PsdElement(view)));
        return false;
    });
    // The default is the raw text, macros unexpanded.
    EXPECT_EQ(defaults, (std::vector<std::string>{"@measure:mm,inch", "", ""}));
    EXPECT_EQ(priorities, (std::vector<std::int32_t>{12, 0, -1}));
}

TEST(PsdLoaderPathTest, PathsTheLoaderBuildsSelectWhatItsElementTreeGives) {
    // Names holding quotes and XPath syntax: the loader puts them into its
    // paths as literals, so the XPath answer for each path equals what the
    // build read from its element tree, entry by entry.
    const std::u16string modelId = u"O'Neil \"1\"]/x[";
    // Each pair holds a name twice: as escaped XML attribute text, and as the UTF-16 text the
    // document yields after unescaping.
    const std::vector<std::pair<std::string, std::u16string>> names = {
        {"it's", u"it's"},
        {"say &quot;x&quot;", u"say \"x\""},
        {"both'&quot;", u"both'\""},
        {"a]/pickone[@name='b", u"a]/pickone[@name='b"},
        {"x' or '1'='1", u"x' or '1'='1"},
        {"concat(&quot;a&quot;, 'b')", u"concat(\"a\", 'b')"},
    };
    std::string items;
    int number = 0;
    // Every item gets a data info, a constraint conditioned on the item's name, a default entry
    // "plain", and one entry per name. The running number makes each entry's codes, plugin id and
    // condition distinct, so a path that selected the wrong entry would show other values.
    for (const auto& [item, unused] : names) {
        items += "<item name=\"" + item +
                 "\" type=\"pickone\" default=\"plain\">"
                 "<datainfo id=\"1\" offset=\"0\" type=\"char\" size=\"1\"/>"
                 "<constraint fixvalue=\"plain\"><condition expression=\"other == " +
                 item + "\"/></constraint><pickone name=\"plain\"/>";
        for (const auto& [entry, unused2] : names) {
            const std::string n = std::to_string(++number);
            items += "<pickone name=\"" + entry + "\"><localoption id=\"" + n +
                     "\"/><option id=\"-" + n + "\"/><plgfunc id=\"p" + n +
                     "\"/><optionattribute name=\"" + entry + "\" value=\"" + n +
                     "\"/><datavalue id=\"1\" value=\"" + entry + "\"/><constraint fixvalue=\"" +
                     entry + "\"><condition expression=\"" + item + " == " + n +
                     "\"/></constraint></pickone>";
        }
        items += "</item>";
    }
    const std::string xml =
        "<psd version=\"1.0\"><model id=\"O'Neil &quot;1&quot;]/x[\">" + items + "</model></psd>";
    auto document = Document(xml);
    ASSERT_NE(document, nullptr);
    HostServices services(u"tester");
    auto model = CapsModel::BuildFromPsd(modelId, *document, *Document("<innerpsd/>"), &services,
                                         false, nullptr);
    ASSERT_NE(model, nullptr);

    PsdLoader loader(&services, nullptr);
    CapsModel scratch;
    // The id holds quotes, a bracket and a slash, so the answers below come out only if
    // ModelItemsPath and AppendNamePredicate keep all of these as literals.
    const std::u16string itemsPath = ModelItemsPath(modelId);
    for (const auto& [unused, item] : names) {
        SCOPED_TRACE(U8(item));
        auto* pickOne = dynamic_cast<PickOneItem*>(model->FindItem(item));
        ASSERT_NE(pickOne, nullptr);
        std::u16string itemPath(itemsPath);
        AppendNamePredicate(itemPath, item);
        EXPECT_EQ(DescribeRules(pickOne->GetRules()),
                  DescribeRules(loader.ReadConstraints(*document, itemPath, scratch)));
        // The six named entries plus "plain" are all there; none is dropped or merged, though one
        // entry name contains "]/pickone[@name='b".
        ASSERT_EQ(pickOne->GetEntries().size(), names.size() + 1);
        for (PickOneEntry* entry : pickOne->GetEntries()) {
            SCOPED_TRACE(U8(entry->GetName()));
            const std::u16string path = EntryPath(itemsPath, item, entry->GetName());
            const bool plain = entry->GetName() == u"plain";
            // Only "plain" lacks local option codes, so for a named entry the comparisons below
            // cannot pass on two empty lists.
            EXPECT_EQ(entry->GetLocalOptionCodes().empty(), plain);
            EXPECT_EQ(entry->GetLocalOptionCodes(), loader.ReadLocalOptionCodes(*document, path));
            EXPECT_EQ(entry->GetOptionCodes(), loader.ReadOptionCodes(*document, path));
            EXPECT_EQ(entry->GetPluginFunctionIds(), loader.ReadPlgFuncs(*document, path));
            EXPECT_EQ(entry->GetOptionAttributes(), loader.ReadOptionAttributes(*document, path));
            EXPECT_EQ(DataValues(entry->GetDataValues()),
                      DataValues(loader.ReadDataValues(*document, path)));
            EXPECT_EQ(DescribeRules(entry->GetRules()),
                      DescribeRules(loader.ReadConstraints(*document, path, scratch)));
            // Each named entry has exactly its one constraint as a rule, and "plain" has none.
            EXPECT_EQ(entry->GetRules().size(), plain ? 0u : 1u);
        }
    }
}

// ---- Items --------------------------------------------------------------------------

TEST_F(PsdLoaderTest, ItemElementsGiveItemsOfTheirTypeOrNone) {
    const struct {
        const char* item;  // the item element
        const char* type;  // expected type name, or "" for no item
        bool hidden;
        std::int32_t priority;
    } cases[] = {
        {R"(<item name="i" category="feature" type="pickone" default="a"><pickone name="a"/></item>)",
         "pickone", false, -1},
        // Without a default, or with one that names no entry, there is no item.
        {R"(<item name="i" category="feature" type="pickone"><pickone name="a"/></item>)", "",
         false, 0},
        {R"(<item name="i" category="feature" type="pickone" default="b"><pickone name="a"/></item>)",
         "", false, 0},
        {R"(<item name="i" category="feature" type="PickOne" default="a"><pickone name="a"/></item>)",
         "", false, 0},
        {R"(<item name="i" category="feature" type="table" default="a"/>)", "", false, 0},
        {R"(<item name="i" category="feature" default="a"/>)", "", false, 0},
        {R"(<item name="i" type="range" default="1"><range min="0" max="2"/></item>)", "range",
         false, -1},
        {R"(<item name="i" type="range" default="1"/>)", "", false, 0},
        {R"(<item name="i" type="string" default="x"/>)", "string", false, -1},
        {R"(<item name="i" type="stringlimit" default="x" hidden="yes" priority="3"/>)", "string",
         true, 3},
        // Attribute items are hidden storage items of priority 0, whatever
        // their type, hidden flag and priority say.
        {R"(<item name="i" category="attribute" type="pickone" hidden="no" priority="7" default="v"/>)",
         "attribute", true, 0},
        // Flags are "yes" exactly; priorities read as numbers.
        {R"(<item name="i" type="string" hidden="Yes" priority=""/>)", "string", false, 0},
        {R"(<item name="i" type="string" hidden="true" priority="12abc"/>)", "string", false, 12},
        {R"(<item name="i" type="string" hidden=" yes" priority="99999999999"/>)", "string", false,
         std::numeric_limits<std::int32_t>::max()},
        {R"(<item name="i" type="string" hidden="yes" priority="-4"/>)", "string", true, -4},
    };
    // Each case builds its own model whose item is named "i"; the model must still be built when
    // that item is left out.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        auto model = Build(ModelXml(c.item));
        ASSERT_NE(model, nullptr);
        CapsItem* item = model->FindItem(u"i");
        if (std::string_view(c.type).empty()) {
            EXPECT_EQ(item, nullptr);
            continue;
        }
        ASSERT_NE(item, nullptr);
        // An element of type "stringlimit" yields an item whose type name is "string", and an
        // attribute item reports "attribute" whatever its type attribute says.
        EXPECT_EQ(U8(item->GetTypeName()), c.type);
        EXPECT_EQ(item->IsHidden(), c.hidden);
        // An absent priority reads as -1, and "99999999999" saturates to the 32-bit maximum, as in
        // ParsePsdNumber.
        EXPECT_EQ(item->GetPriority(), c.priority);
    }
}

TEST_F(PsdLoaderTest, PickOneDefaultsMayBeMacrosThatMustNameAnEntry) {
    // "@measure:mm,inch" expands to "mm" or "inch" by the user's locale; the item is
    // made only when the expansion names one of its entries.
    auto both = Build(ModelXml(
        R"(<item name="unit" type="pickone" default="@measure:mm,inch"><pickone name="inch"/><pickone name="mm"/></item>)"));
    ASSERT_NE(both, nullptr);
    auto* unit = Find<PickOneItem>(*both, u"unit");
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(unit->GetCurrentEntry(), nullptr);
    // The check does not fix which entry is expected, only that the current entry is the expanded
    // default, so it holds under either locale.
    EXPECT_EQ(unit->GetCurrentEntry()->GetName(), unit->GetDefaultValue());

    auto neither = Build(ModelXml(
        R"(<item name="unit" type="pickone" default="@measure:mm,inch"><pickone name="cm"/></item>)"));
    ASSERT_NE(neither, nullptr);
    // Neither "mm" nor "inch" names the entry "cm", so the item is left out while the model itself
    // is still built.
    EXPECT_EQ(neither->FindItem(u"unit"), nullptr);
}

TEST_F(PsdLoaderTest, FixtureModelItemsAreReadWithTheirParts) {
    auto model = BuildFixtures();
    ASSERT_NE(model, nullptr);

    auto* version = Find<StorageItem>(*model, u"psdversion");
    ASSERT_NE(version, nullptr);
    // The version item is a hidden storage item of category attribute, and its value is the root's
    // version text.
    EXPECT_EQ(version->GetCurrentValue(), u"1.2");
    EXPECT_EQ(version->GetCategory(), u"attribute");
    EXPECT_TRUE(version->IsHidden());

    auto* copies = Find<RangeItem>(*model, u"copies");
    ASSERT_NE(copies, nullptr);
    // Only the first range element counts.
    EXPECT_EQ(copies->GetMinimum(), 1);
    EXPECT_EQ(copies->GetMaximum(), 999);
    EXPECT_EQ(copies->GetStep(), 1);
    EXPECT_EQ(copies->GetMagnification(), 1);

    auto* jobName = Find<StringItem>(*model, u"jobname");
    ASSERT_NE(jobName, nullptr);
    ASSERT_EQ(jobName->GetLimits().size(), 2u);
    // These fields come from the fixture's first string limit element, whose rule belongs to the
    // limit rather than to the item.
    StringLimitInfo first = jobName->GetLimits()[0]->GetLimitInfo();
    EXPECT_EQ(first.minimum, 0);
    EXPECT_EQ(first.maximum, 31);
    EXPECT_EQ(first.chartype, u"nocheck");
    EXPECT_EQ(first.required, 1);
    EXPECT_EQ(first.asPossible, 0);
    EXPECT_EQ(first.reserved, 0);
    EXPECT_EQ(DescribeRules(jobName->GetLimits()[0]->GetRules()),
              std::vector<std::string>{"fix=- hidden=yes: copies != 1;"});
    StringLimitInfo second = jobName->GetLimits()[1]->GetLimitInfo();
    EXPECT_EQ(second.chartype, u"alphanumeric");
    EXPECT_EQ(second.minimum, 1);
    EXPECT_TRUE(jobName->GetLimits()[1]->GetRules().empty());
    // The limits' rules are not the item's.
    EXPECT_TRUE(jobName->GetRules().empty());

    auto* lowerTray = Find<PickOneItem>(*model, u"lowertray");
    ASSERT_NE(lowerTray, nullptr);
    EXPECT_EQ(lowerTray->GetKind(), u"device");
    PickOneEntry* tray2 = lowerTray->FindEntry(u"tray2");
    ASSERT_NE(tray2, nullptr);
    // Option codes keep document order, and the option attribute pairs keep theirs too, with
    // traycount before feeder.
    EXPECT_EQ(tray2->GetOptionCodes(), (std::vector<std::int32_t>{12, 13}));
    EXPECT_EQ(tray2->GetLocalOptionCodes(), std::vector<std::int32_t>{4});
    EXPECT_EQ(tray2->GetPluginFunctionIds(), std::vector<std::u16string>{u"trayfn"});
    EXPECT_EQ(tray2->GetOptionAttributes(),
              (std::vector<OptionAttribute>{{u"traycount", u"2"}, {u"feeder", u"large"}}));
    EXPECT_EQ(tray2->GetDisplayText(), u"");
}

TEST_F(PsdLoaderTest, RulesKeepTheirAttributesAndNumberingFollowsTheElements) {
    auto model = Build(ModelXml(R"(
        <item name="i" type="pickone" default="a">
          <constraint/>
          <constraint fixvalue="b" hidden="no">
            <condition expression="x == 1"/><condition/><condition expression="y !="/>
            <condition expression="z != 2 trailing"/>
          </constraint>
          <constraint fixvalue="" hidden="yes"><condition expression="@paperlocale == a4"/></constraint>
          <pickone name="a"/>
          <pickone name="b"><constraint><condition expression="w == 3"/></constraint></pickone>
        </item>)"));
    ASSERT_NE(model, nullptr);
    auto* item = Find<PickOneItem>(*model, u"i");
    ASSERT_NE(item, nullptr);
    // Rules follow the constraint elements one to one, the empty first one included. An absent
    // fixvalue or hidden prints "-", and the present empty fixvalue prints nothing. Conditions
    // that do not split, such as "y !=", are dropped, and "z != 2 trailing" keeps only "2".
    EXPECT_EQ(DescribeRules(item->GetRules()), (std::vector<std::string>{
                                                   "fix=- hidden=-:",
                                                   "fix=b hidden=no: x == 1; z != 2;",
                                                   "fix= hidden=yes: @paperlocale == a4;",
                                               }));
    // A rule without conditions always holds.
    EXPECT_TRUE(item->GetRules()[0]->Evaluate());
    EXPECT_EQ(item->GetRules()[1]->GetModel(), model.get());
    // Each rule holds the model it was built into, and it holds the fixture's HostServices as its
    // source of login names.
    EXPECT_EQ(item->GetRules()[1]->GetLoginNames(), &services_);
    // A constraint inside an entry becomes a rule of that entry, not of the item.
    EXPECT_EQ(DescribeRules(item->FindEntry(u"b")->GetRules()),
              std::vector<std::string>{"fix=- hidden=-: w == 3;"});
}

TEST_F(PsdLoaderTest, ItemElementsSharingANameEachCollectTheChildrenOfAll) {
    // The n-th rule takes the attributes of the n-th constraint element and
    // the conditions of the n-th constraint of each element of the name.
    auto model = Build(ModelXml(R"(
        <item name="d" type="pickone" default="a" priority="1">
          <datainfo id="1" offset="0" type="char" size="1"/>
          <constraint fixvalue="c1"><condition expression="x == 1"/></constraint>
          <pickone name="a"><datavalue id="1" value="first"/></pickone>
        </item>
        <item name="other" type="string"/>
        <item name="d" type="pickone" default="b" priority="2">
          <constraint fixvalue="c2"><condition expression="y == 2"/></constraint>
          <constraint fixvalue="c3"><condition expression="z == 3"/></constraint>
          <pickone name="b"/>
          <pickone name="a"><datavalue id="1" value="second"/><option id="5"/></pickone>
        </item>)"));
    ASSERT_NE(model, nullptr);
    std::vector<PickOneItem*> items;
    // FindItem gives only one item per name, so both "d" items are gathered from the full item
    // list.
    for (CapsItem* item : model->GetItems()) {
        if (item->GetName() == u"d") items.push_back(dynamic_cast<PickOneItem*>(item));
    }
    ASSERT_EQ(items.size(), 2u);
    for (PickOneItem* item : items) {
        SCOPED_TRACE(item->GetPriority());
        ASSERT_NE(item, nullptr);
        // Both items read the same rules. The constraint elements in document order are c1, c2 and
        // c3; rule n takes the n-th one's attributes and the conditions of constraint[n] in every
        // "d". So rule 1 gets x == 1 and y == 2, rule 2 gets z == 3, and rule 3 finds no third
        // constraint anywhere.
        EXPECT_EQ(DescribeRules(item->GetRules()), (std::vector<std::string>{
                                                       "fix=c1 hidden=-: x == 1; y == 2;",
                                                       "fix=c2 hidden=-: z == 3;",
                                                       "fix=c3 hidden=-:",
                                                   }));
        // Entries come from both elements in document order: the first "a", then "b" and the
        // second "a", so "a" appears twice.
        EXPECT_EQ(EntryNames(*item), (std::vector<std::string>{"a", "b", "a"}));
        // Each "a" entry has the children of both "a" elements.
        for (PickOneEntry* entry : item->GetEntries()) {
            if (entry->GetName() != u"a") continue;
            EXPECT_EQ(DataValues(*entry), (std::vector<std::string>{"1=first", "1=second"}));
            EXPECT_EQ(entry->GetOptionCodes(), std::vector<std::int32_t>{5});
        }
        // Only the first element has a data info, and it is listed once. Because the item has data
        // info, the "a" values keep their id 1 and are not replaced by positions.
        EXPECT_EQ(DataInfo(*item), std::vector<std::string>{"1,0,char,1"});
    }
    // The name lookup finds the first.
    EXPECT_EQ(model->FindItem(u"d")->GetPriority(), 1);
}

TEST_F(PsdLoaderTest, NamesWithApostrophesAndQuotesAreReadSafely) {
    // Names never take part in a path, and the model id is quoted: such
    // names get their children like any other.
    const std::string items = R"(
        <item name="it's" type="pickone" default="o'k"><pickone name="o'k"><datavalue id="0" value="1"/></pickone></item>
        <item name="say &quot;x&quot;" type="range" default="1"><range min="0" max="5"/></item>
        <item name="both'&quot;" type="string"><string min="1" max="2"/></item>)";
    const std::string xml =
        "<psd version=\"1.0\"><model id=\"O'Neil &quot;1&quot;\">" + items + "</model></psd>";
    // The model id given to the build is the element's id after unescaping; only then is the
    // model's content found.
    auto model = Build(xml, "<innerpsd/>", nullptr, u"O'Neil \"1\"");
    ASSERT_NE(model, nullptr);
    auto* pickOne = Find<PickOneItem>(*model, u"it's");
    ASSERT_NE(pickOne, nullptr);
    EXPECT_EQ(EntryNames(*pickOne), std::vector<std::string>{"o'k"});
    EXPECT_NE(Find<RangeItem>(*model, u"say \"x\""), nullptr);
    auto* limited = Find<StringItem>(*model, u"both'\"");
    ASSERT_NE(limited, nullptr);
    // The string element becomes the item's single limit.
    EXPECT_EQ(limited->GetLimits().size(), 1u);
}

TEST_F(PsdLoaderTest, AModelIdThatMatchesNoModelGivesOnlyTheOtherSources) {
    auto model = Build(ModelXml(R"(<item name="i" type="string"/>)"),
                       test::ReadFixture("loader/office_innerdata.xml"), nullptr, u"Unknown");
    ASSERT_NE(model, nullptr);
    std::vector<std::string> names;
    // No model element has the id "Unknown", so the item "i" is absent; what remains comes from
    // the inner data and the items that every build adds.
    for (CapsItem* item : model->GetItems()) names.push_back(U8(item->GetName()));
    // In priority order, with the support features that every loaded model
    // gains.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "enablecollate", "psdversion", "controllerplatformtype", "sleepmode",
                         "supportduplex", "supportcollate", "supportstaple"}));
}

// ---- Entries ------------------------------------------------------------------------

TEST_F(PsdLoaderTest, MediaTypeCustomEntriesAreLinkedToPlainAndTakeTheCustomText) {
    const struct {
        const char* feature;  // the custommediatype_feature item, if any
        const char* itemName;
        const char* plain;  // the name of the first entry
        const char* customText;
        bool linked;
    } cases[] = {
        {R"(<item name="custommediatype_feature" category="attribute" default="0"/>)",
         "paper_mediatype", "plain", "0", true},
        {R"(<item name="custommediatype_feature" category="attribute"/>)", "paper_mediatype",
         "plain", "", true},
        {"", "paper_mediatype", "plain", "1", true},
        // Without a "plain" entry there is no base entry.
        {R"(<item name="custommediatype_feature" category="attribute" default="0"/>)",
         "paper_mediatype", "Plain", "0", false},
        // Without "_mediatype" in the item name nothing is linked or set: the
        // entries keep the custom text they start with.
        {R"(<item name="custommediatype_feature" category="attribute" default="0"/>)", "mediatype",
         "plain", "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.itemName) + " / " + c.plain + " / " + c.feature);
        // Every case builds one item whose default is its first, named entry, followed by two "+"
        // entries and a custom paper size entry; the feature item, when given, comes before it.
        const std::string item = std::string(c.feature) + "<item name=\"" + c.itemName +
                                 "\" type=\"pickone\" default=\"" + c.plain +
                                 "\"><pickone name=\"" + c.plain +
                                 "\"/><pickone name=\"+custom1\"/><pickone name=\"+custom2\"/>"
                                 "<pickone name=\"a_custompapersize\"/></item>";
        auto model = Build(ModelXml(item));
        ASSERT_NE(model, nullptr);
        auto* mediaType = Find<PickOneItem>(*model, Utf8ToWide(c.itemName));
        ASSERT_NE(mediaType, nullptr);
        PickOneEntry* plain = mediaType->FindEntry(Utf8ToWide(c.plain));
        ASSERT_NE(plain, nullptr);
        // The first entry stays a plain PickOneEntry, while the "+" entries become custom ones.
        EXPECT_EQ(dynamic_cast<CustomPickOneEntry*>(plain), nullptr);
        for (const char16_t* name : {u"+custom1", u"+custom2"}) {
            auto* custom = dynamic_cast<CustomPickOneEntry*>(mediaType->FindEntry(name));
            ASSERT_NE(custom, nullptr);
            // The custom text is the feature item's default. It is empty when that item has no
            // default, and it is "1" when there is no feature item or when the item name is just
            // "mediatype".
            EXPECT_EQ(U8(custom->GetCustomText()), c.customText);
            // In these cases linking needs both the item name "paper_mediatype" and an entry named
            // exactly "plain"; "Plain" does not match.
            EXPECT_EQ(custom->GetBaseEntry(), c.linked ? plain : nullptr);
        }
        // A custom paper size entry is custom but never linked here.
        auto* paperSize =
            dynamic_cast<CustomPickOneEntry*>(mediaType->FindEntry(u"a_custompapersize"));
        ASSERT_NE(paperSize, nullptr);
        EXPECT_EQ(paperSize->GetBaseEntry(), nullptr);
        EXPECT_EQ(paperSize->GetCustomText(), u"1");
    }
}

TEST_F(PsdLoaderTest, SpecFilterKeepsOnlyTheListedEntriesOfItsItems) {
    // The filter's inner data lists "a4" and "letter" for "size", and no entries for "tray".
    SpecFilterMap filter;
    ASSERT_TRUE(filter.LoadFromInnerData(test::TextBytes(R"(<innerpsd>
        <item name="size"><pickone name="a4"/><pickone name="letter"/></item>
        <item name="tray"/></innerpsd>)")));
    const std::string items = R"(
        <item name="size" type="pickone" default="a4">
          <pickone name="a3"/><pickone name="a4"/><pickone name="A4"/><pickone name="letter"/>
        </item>
        <item name="tray" type="pickone" default="t1"><pickone name="t1"/><pickone name="t2"/></item>
        <item name="other" type="pickone" default="x"><pickone name="x"/><pickone name="y"/></item>
        <item name="size2" type="pickone" default="a3"><pickone name="a3"/></item>)";
    const struct {
        const SpecFilterMap* filter;
        std::vector<std::string> size;
        std::vector<std::string> tray;
        std::vector<std::string> other;
    } cases[] = {
        {&filter, {"a4", "letter"}, {"t1", "t2"}, {"x", "y"}},
        {nullptr, {"a3", "a4", "A4", "letter"}, {"t1", "t2"}, {"x", "y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter != nullptr ? "filtered" : "unfiltered");
        auto model = Build(ModelXml(items), "<innerpsd/>", c.filter);
        ASSERT_NE(model, nullptr);
        // When filtered, "size" keeps only the listed names, matched by case, so "a3" and "A4" go.
        // "tray", listed without entries, and "other", not listed at all, keep all their entries.
        EXPECT_EQ(EntryNames(*Find<PickOneItem>(*model, u"size")), c.size);
        EXPECT_EQ(EntryNames(*Find<PickOneItem>(*model, u"tray")), c.tray);
        EXPECT_EQ(EntryNames(*Find<PickOneItem>(*model, u"other")), c.other);
    }
    // A default that the filter removed leaves the item out.
    auto model = Build(
        ModelXml(
            R"(<item name="size" type="pickone" default="a3"><pickone name="a3"/><pickone name="a4"/></item>)"),
        "<innerpsd/>", &filter);
    ASSERT_NE(model, nullptr);
    // The filter removes "a3", which is the default, so the item is left out, just as when a
    // default names no entry.
    EXPECT_EQ(model->FindItem(u"size"), nullptr);
}

TEST_F(PsdLoaderTest, EntriesWithoutANameAreLeftOut) {
    auto model = Build(ModelXml(R"(
        <item name="i" type="pickone" default="a">
          <pickone><datavalue id="0" value="x"/></pickone><pickone name=""/><pickone name="a"/>
        </item>)"));
    ASSERT_NE(model, nullptr);
    // An entry with no name attribute and an entry with an empty name are both dropped, and the
    // nameless entry's data value goes with it.
    EXPECT_EQ(EntryNames(*Find<PickOneItem>(*model, u"i")), std::vector<std::string>{"a"});
}

// ---- Inner data, default data info ---------------------------------------------

TEST_F(PsdLoaderTest, InnerItemsCompleteModelItemsOrAddItems) {
    auto model = BuildFixtures();
    ASSERT_NE(model, nullptr);

    // "papersize" had no priority, data info or data values on its first
    // entry: it takes the inner data's, a present priority attribute absent
    // reading as 0.
    auto* paperSize = Find<PickOneItem>(*model, u"papersize");
    ASSERT_NE(paperSize, nullptr);
    EXPECT_EQ(paperSize->GetPriority(), 0);
    EXPECT_EQ(DataInfo(*paperSize), std::vector<std::string>{"7,0,char,8"});
    // The path of "a4" selects both "a4" elements at once; "a5" keeps the
    // model's values; "letter" names no entry.
    EXPECT_EQ(DataValues(*paperSize->FindEntry(u"a4")),
              (std::vector<std::string>{"7=a4 from the inner data", "8=second a4"}));
    EXPECT_EQ(DataValues(*paperSize->FindEntry(u"a5")),
              std::vector<std::string>{"7=a5 from the model"});
    EXPECT_TRUE(DataValues(*paperSize->FindEntry(u"a6_custompapersize")).empty());
    EXPECT_EQ(paperSize->FindEntry(u"letter"), nullptr);

    // An item with priority and data info keeps them.
    auto* mediaType = Find<PickOneItem>(*model, u"paper_mediatype");
    ASSERT_NE(mediaType, nullptr);
    EXPECT_EQ(mediaType->GetPriority(), 20);
    EXPECT_EQ(DataInfo(*mediaType), std::vector<std::string>{"1,4,short,2"});

    // An inner item marked "inneritem" is a further item; its custom
    // entries keep the text they start with.
    auto* sleepMode = Find<PickOneItem>(*model, u"sleepmode");
    ASSERT_NE(sleepMode, nullptr);
    EXPECT_EQ(sleepMode->GetPriority(), 70);
    auto* custom = dynamic_cast<CustomPickOneEntry*>(sleepMode->FindEntry(u"+15"));
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->GetCustomText(), u"1");
    EXPECT_EQ(model->FindItem(u"notinmodel"), nullptr);
}

TEST_F(PsdLoaderTest, InnerItemsCompleteOnlyWhatIsMissing) {
    const std::string modelXml = ModelXml(R"(
        <item name="a" type="pickone" default="x" priority="5"><pickone name="x"/><pickone name="y"/></item>
        <item name="b" type="pickone" default="x"><pickone name="x"/></item>
        <item name="c" type="range" default="1"><range min="0" max="2"/></item>)");
    const std::string innerXml = R"(<innerpsd>
        <item name="a" priority="9"><datainfo id="2" offset="1" type="long" size="4"/>
          <pickone name="y"><datavalue id="2" value="yy"/></pickone></item>
        <item name="b"/>
        <item name="c" priority="8"><datainfo id="3" offset="0" type="short" size="2"/></item>
        <item name="new" inneritem="yes" type="string" priority="1"/>
        <item name="new" priority="4"><datainfo id="4" offset="0" type="char" size="1"/></item>
    </innerpsd>)";
    auto model = Build(modelXml, innerXml);
    ASSERT_NE(model, nullptr);
    CapsItem* a = model->FindItem(u"a");
    ASSERT_NE(a, nullptr);
    // The item's own priority 5 wins over the inner 9, while its missing data info is taken from
    // the inner item.
    EXPECT_EQ(a->GetPriority(), 5);
    EXPECT_EQ(DataInfo(*a), std::vector<std::string>{"2,1,long,4"});
    auto* aPickOne = dynamic_cast<PickOneItem*>(a);
    ASSERT_NE(aPickOne, nullptr);
    // With data info now present, "x" gets no positional value, and "y" keeps the one from the
    // inner entry.
    EXPECT_TRUE(DataValues(*aPickOne->FindEntry(u"x")).empty());
    EXPECT_EQ(DataValues(*aPickOne->FindEntry(u"y")), std::vector<std::string>{"2=yy"});

    // No priority and no data info in the inner item: priority 0, and the
    // default data info with positional values.
    auto* b = Find<PickOneItem>(*model, u"b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetPriority(), 0);
    // The inner item has nothing to complete from, so the priority reads 0 and the default data
    // info applies; the entry then gets its position as "0=0".
    EXPECT_EQ(DataInfo(*b), std::vector<std::string>{"0,-1,char,1"});
    EXPECT_EQ(DataValues(*b->FindEntry(u"x")), std::vector<std::string>{"0=0"});

    CapsItem* c = model->FindItem(u"c");
    ASSERT_NE(c, nullptr);
    // A range item is completed too: it has no priority of its own, so it takes 8 and the inner
    // data info.
    EXPECT_EQ(c->GetPriority(), 8);
    EXPECT_EQ(DataInfo(*c), std::vector<std::string>{"3,0,short,2"});

    // A completing item also completes an item that an earlier inner item
    // added; its data info is that of both elements of the name.
    CapsItem* added = model->FindItem(u"new");
    ASSERT_NE(added, nullptr);
    // The priority stays the 1 of the element that added the item; the data info comes from the
    // second "new" element, the only one that has any.
    EXPECT_EQ(added->GetPriority(), 1);
    EXPECT_EQ(DataInfo(*added), std::vector<std::string>{"4,0,char,1"});
}

TEST_F(PsdLoaderTest, PickOneItemsWithoutDataInfoGetPositionalDataValues) {
    auto model = BuildFixtures();
    ASSERT_NE(model, nullptr);
    // Positional values use id 0 and the entry's index as text, so the first entry gets "0=0" and
    // the second "0=1".
    const struct {
        const char16_t* item;
        std::vector<std::vector<std::string>> values;
    } cases[] = {
        {u"lowertray", {{"0=0"}, {"0=1"}}},
        {u"sleepmode", {{"0=0"}, {"0=1"}}},
        // Items with data info keep their entries' values.
        {u"paper_mediatype", {{"1=0"}, {"1=1"}, {"1=10"}, {"1=11"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.item));
        auto* item = Find<PickOneItem>(*model, c.item);
        ASSERT_NE(item, nullptr);
        std::vector<std::vector<std::string>> values;
        for (PickOneEntry* entry : item->GetEntries()) values.push_back(DataValues(*entry));
        EXPECT_EQ(values, c.values);
    }
    EXPECT_EQ(DataInfo(*model->FindItem(u"lowertray")), std::vector<std::string>{"0,-1,char,1"});

    // Values that the document gave are replaced by the positions.
    auto replaced = Build(ModelXml(R"(<item name="i" type="pickone" default="a">
        <pickone name="a"><datavalue id="3" value="x"/></pickone><pickone name="b"/></item>)"));
    ASSERT_NE(replaced, nullptr);
    auto* item = Find<PickOneItem>(*replaced, u"i");
    // The document's "3=x" is replaced, id and text, by the first position.
    EXPECT_EQ(DataValues(*item->FindEntry(u"a")), std::vector<std::string>{"0=0"});
    EXPECT_EQ(DataValues(*item->FindEntry(u"b")), std::vector<std::string>{"0=1"});
}

// ---- Option features ------------------------------------------------------------

TEST_F(PsdLoaderTest, OptionAttributesBecomeHiddenFeaturesThatFollowTheOptions) {
    auto model = BuildFixtures();
    ASSERT_NE(model, nullptr);

    // Added last, in ascending name order.
    const std::vector<CapsItem*> items = model->GetItems();
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[items.size() - 2]->GetName(), u"feeder");
    EXPECT_EQ(items.back()->GetName(), u"traycount");

    auto* trayCount = Find<PickOneItem>(*model, u"traycount");
    ASSERT_NE(trayCount, nullptr);
    EXPECT_EQ(trayCount->GetCategory(), u"feature");
    EXPECT_TRUE(trayCount->IsHidden());
    // Each option feature is a hidden pickone of category feature, with priority 600 and a data
    // info of type short.
    EXPECT_EQ(trayCount->GetPriority(), 600);
    EXPECT_EQ(DataInfo(*trayCount), std::vector<std::string>{"0,-1,short,1"});
    // Entry "0" comes first, then one entry per distinct attribute value in the fixture. "0" has
    // no data value, and the others take positions counted without it: "2" is 0 and "3" is 1.
    EXPECT_EQ(EntryNames(*trayCount), (std::vector<std::string>{"0", "2", "3"}));
    std::vector<std::vector<std::string>> values;
    for (PickOneEntry* entry : trayCount->GetEntries()) values.push_back(DataValues(*entry));
    EXPECT_EQ(values, (std::vector<std::vector<std::string>>{{}, {"0=0"}, {"0=1"}}));
    // One rule per option value fixes the feature when its option's entry is chosen; the last rule
    // has no conditions and fixes "0" otherwise.
    EXPECT_EQ(DescribeRules(trayCount->GetRules()), (std::vector<std::string>{
                                                        "fix=2 hidden=-: lowertray == tray2;",
                                                        "fix=3 hidden=-: finisher == booklet;",
                                                        "fix=0 hidden=-:",
                                                    }));
    EXPECT_EQ(EntryNames(*Find<PickOneItem>(*model, u"feeder")),
              (std::vector<std::string>{"0", "large"}));

    // The feature's value follows the options; the first holding rule wins.
    model->RevalidateAll();
    EXPECT_EQ(trayCount->GetCurrentValue(), u"0");
    CapsItem* lowerTray = model->FindItem(u"lowertray");
    CapsItem* finisher = model->FindItem(u"finisher");
    // With only the finisher at "booklet", the second rule is the first one that holds, giving
    // "3".
    ASSERT_TRUE(finisher->SetCurrentValue(u"booklet", 1));
    model->RevalidateAll();
    EXPECT_EQ(trayCount->GetCurrentValue(), u"3");
    ASSERT_TRUE(lowerTray->SetCurrentValue(u"tray2", 1));
    model->RevalidateAll();
    // Now both the first and the second rules hold, and the first wins, giving "2".
    EXPECT_EQ(trayCount->GetCurrentValue(), u"2");
}

TEST_F(PsdLoaderTest, OnlyPickOneItemsOfCategoryOptionFeedOptionFeatures) {
    auto model = Build(ModelXml(R"(
        <item name="f" category="feature" type="pickone" default="a">
          <pickone name="a"><optionattribute name="fromfeature" value="1"/></pickone></item>
        <item name="o" category="option" type="pickone" default="a"><pickone name="a"/></item>
        <item name="s" category="option" type="string"/>)"));
    ASSERT_NE(model, nullptr);
    // "f" carries an option attribute but has category feature, and neither "o" (which has no
    // attributes) nor the string item "s" yields one, so no option feature is added at the end.
    std::vector<std::string> names;
    for (CapsItem* item : model->GetItems()) names.push_back(U8(item->GetName()));
    // Items without priority (-1) come before "psdversion" (0); the support
    // features that every loaded model gains are among them.
    EXPECT_EQ(names, (std::vector<std::string>{"f", "o", "s", "enablecollate", "psdversion",
                                               "controllerplatformtype", "supportduplex",
                                               "supportcollate", "supportstaple"}));
}

// ---- Hostile documents ----------------------------------------------------------

TEST_F(PsdLoaderTest, RepeatedNamesThatWouldMultiplyTheModelGiveNoModel) {
    // 3000 elements of one name, each with an entry: every copy of the item
    // would take all 3000 entries. The build stops instead of making millions
    // of objects.
    std::string items;
    // 3000 copies each taking 3000 entries would come to 9,000,000 entries.
    for (int i = 0; i < 3000; ++i) {
        items += "<item name=\"x\" type=\"pickone\" default=\"a\"><pickone name=\"a\"/></item>";
    }
    const auto start = std::chrono::steady_clock::now();
    // Build runs both the tree-backed build and the read-only one, so both must give null, and the
    // time bound covers both.
    EXPECT_EQ(Build(ModelXml(items)), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    // A few repetitions are within bounds.
    std::string few;
    for (int i = 0; i < 3; ++i)
        few += "<item name=\"x\" type=\"pickone\" default=\"a\"><pickone name=\"a\"/></item>";
    auto model = Build(ModelXml(few));
    ASSERT_NE(model, nullptr);
    // "psdversion", three "x" and the five support features.
    EXPECT_EQ(model->ItemCount(), 9u);
}

TEST_F(PsdLoaderTest, ManyDistinctItemsAreReadInProportionalTime) {
    std::string items;
    for (int i = 0; i < 10000; ++i) {
        const std::string name = "i" + std::to_string(i);
        // Each item has its own name, a priority equal to its number, a rule conditioned on itself
        // and two entries, so no name repeats and nothing multiplies.
        items += "<item name=\"" + name + "\" type=\"pickone\" default=\"a\" priority=\"" +
                 std::to_string(i) + "\"><constraint fixvalue=\"a\"><condition expression=\"" +
                 name + " == b\"/></constraint><pickone name=\"a\"/><pickone name=\"b\"/></item>";
    }
    const auto start = std::chrono::steady_clock::now();
    auto model = Build(ModelXml(items));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->ItemCount(), 10006u);  // with "psdversion" and the support features
    // The bound covers both builds that Build runs.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace capsdb
