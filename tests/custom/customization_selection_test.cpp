// CustomizationFile answers the selections that the customization steps
// build from its index, and any other expression through libxml2: both give
// the same elements in the same order, also for names that hold quotes or
// XPath syntax.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/custom/customization_file.h"
#include "capsdb/xml/xml_selection.h"

namespace capsdb {
namespace {

namespace cz = customization;
using namespace std::string_view_literals;

// Names that an XPath predicate could misread if they were not one string
// literal; the last one is in no element of the document.
const std::vector<std::u16string> kNames = {
    u"N",
    u"it's",
    u"say \"hi\"",
    u"both ' and \" quotes",
    u"a]b",
    u"[x",
    u"a/b",
    u"a|b",
    u"x or y",
    u"' or '1'='1",
    u"\" or \"1\"=\"1",
    u" spaced  name ",
    u"",
    u"concat('a', 'b')",
    u"\u65e5\u672c",
    u"absent",
};

std::string Escaped(std::u16string_view text) {
    std::string escaped;
    for (char c : WideToUtf8(text)) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&apos;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// A document whose every element has a distinct k attribute. Each name but
// the last names featurelock items, modifyitem items and their pickone
// children, and popups; the elements around them are those that a path
// must not select: attributes and elements in a namespace, elements of
// the same name at other places, elements without the attribute.
std::string Document() {
    int next = 0;
    const auto k = [&next] { return " k='" + std::to_string(next++) + "'"; };
    std::string locks = "<featurelock" + k() + ">";
    std::string modified = "<modifyitem" + k() + ">";
    std::string popups;
    for (std::size_t i = 0; i + 1 < kNames.size(); ++i) {
        const std::string name = "\"" + Escaped(kNames[i]) + "\"";
        const std::string other = "\"" + Escaped(kNames[(i + 1) % (kNames.size() - 1)]) + "\"";
        locks += "<item" + k() + " name=" + name + "><pickone" + k() + " name=" + name +
                 "/><pickone" + k() + "/><group" + k() + "><pickone" + k() + "/></group><pickone" +
                 k() + " x:name=" + other + "/></item>";
        locks += "<item" + k() + " x:name=" + name + "><pickone" + k() + "/></item>";
        locks += "<x:item" + k() + " name=" + name + "><pickone" + k() + "/></x:item>";
        modified += "<item" + k() + " name=" + name + "><string" + k() + "/><string" + k() +
                    "/><pickone" + k() + " name=" + name + "><datavalue" + k() + "/><group" + k() +
                    "><datavalue" + k() + "><datavalue" + k() + "/></datavalue><x:datavalue" + k() +
                    "/></group>" + "<pickone" + k() + " name=" + name + "><datavalue" + k() +
                    "/></pickone></pickone><pickone" + k() + " name=" + other + "><datavalue" +
                    k() + "/></pickone><pickone" + k() + "><datavalue" + k() +
                    "/></pickone><x:datavalue" + k() + "/></item>";
        modified += "<item" + k() + " x:name=" + name + "><string" + k() + "/><pickone" + k() +
                    " x:name=" + name + "><datavalue" + k() + "/></pickone></item>";
        modified += "<item" + k() + " name=" + other + "><pickone" + k() + " x:name=" + name +
                    "><datavalue" + k() + "/></pickone><pickone" + k() + " name=" + name +
                    "><datavalue" + k() + "/></pickone><string" + k() + "/></item>";
        popups += "<popupbeforeprint" + k() + " type=" + name + "><item" + k() + " name='a'/>" +
                  "<other" + k() + "/><item" + k() + "/></popupbeforeprint>";
        popups += "<popupbeforeprint" + k() + " x:type=" + name + "><item" + k() +
                  "/></popupbeforeprint>";
    }
    locks += "<item" + k() + "><pickone" + k() + "/></item></featurelock>";
    modified += "<item" + k() + "><string" + k() + "/></item></modifyitem>";
    return "<qmt xmlns:x='urn:x'" + k() + "><customer" + k() + "/><updatewithbidi" + k() + "/>" +
           locks + modified + popups + "<featurelock" + k() + "><item" + k() + " name='N'>" +
           "<pickone" + k() + " name='N'/></item></featurelock>" + "<modifyitem" + k() + "><item" +
           k() + " name='N'><pickone" + k() + " name='N'><datavalue" + k() + "/></pickone><string" +
           k() + "/></item></modifyitem>" + "<devicesettings" + k() + "><item" + k() +
           "/></devicesettings><customer" + k() + "/><other" + k() + "><featurelock" + k() +
           "><item" + k() + " name='N'/></featurelock></other></qmt>";
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// "name#k" of each element.
std::string Keys(const std::vector<CustomizationElement>& elements) {
    std::string keys;
    for (const CustomizationElement& element : elements)
        keys += WideToUtf8(element.GetName()) + "#" +
                WideToUtf8(element.GetAttribute(u"k").GetValue()) + " ";
    return keys;
}
std::string Keys(const std::vector<XmlElement>& elements) {
    std::string keys;
    for (const XmlElement& element : elements)
        keys += WideToUtf8(element.GetName()) + "#" +
                WideToUtf8(element.GetAttribute(u"k").GetValue()) + " ";
    return keys;
}

std::u16string Predicate(std::u16string_view attribute, std::u16string_view value) {
    return BuildXPathPredicate(attribute, value, cz::kEqual);
}

class CustomizationSelectionTest : public ::testing::Test {
protected:
    // The index answers the path, with what libxml2 selects. Answers the
    // number of elements.
    std::size_t ExpectIndexAnswers(const std::u16string& xpath) {
        SCOPED_TRACE(WideToUtf8(xpath));
        const auto fromIndex = file_->SelectFromIndex(xpath);
        EXPECT_TRUE(fromIndex.has_value());
        if (!fromIndex) return 0;
        const std::string expected = Keys(SelectXmlElements(*file_, xpath));
        EXPECT_EQ(Keys(*fromIndex), expected);
        EXPECT_EQ(Keys(file_->Select(xpath)), expected);
        return fromIndex->size();
    }

    std::unique_ptr<CustomizationFile> file_ = OpenCustomizationFile(Bytes(Document()));
};

TEST_F(CustomizationSelectionTest, TheIndexAnswersTheStepsPathsAsLibxml2Does) {
    ASSERT_NE(file_, nullptr);
    const std::u16string locked = CustomizationPath({cz::kFeatureLock, cz::kItem});
    const std::u16string modified = CustomizationPath({cz::kModifyItem, cz::kItem});
    const std::u16string popups = CustomizationPath({cz::kPopupBeforePrint});
    std::size_t selected = 0;
    for (const std::u16string& path :
         {locked, modified, popups, CustomizationPath({cz::kCustomer}),
          CustomizationPath({cz::kUpdateWithBidi}), CustomizationPath({cz::kDeviceSettings})}) {
        selected += ExpectIndexAnswers(path);
    }
    for (const std::u16string& name : kNames) {
        SCOPED_TRACE(WideToUtf8(name));
        const std::u16string lockedItems = locked + Predicate(cz::kName, name);
        selected += ExpectIndexAnswers(lockedItems);
        selected += ExpectIndexAnswers(lockedItems + u"/pickone");
        const std::u16string modifiedItems = modified + Predicate(cz::kName, name);
        selected += ExpectIndexAnswers(modifiedItems);
        selected += ExpectIndexAnswers(modifiedItems + u"/string");
        selected += ExpectIndexAnswers(modifiedItems + u"/pickone");
        for (const std::u16string& entry : kNames) {
            const std::u16string entries =
                modifiedItems + u"/pickone" + Predicate(cz::kName, entry);
            selected += ExpectIndexAnswers(entries);
            selected += ExpectIndexAnswers(entries + u"//datavalue");
        }
        const std::u16string popupsOfType = popups + Predicate(cz::kType, name);
        selected += ExpectIndexAnswers(popupsOfType);
        selected += ExpectIndexAnswers(popupsOfType + u"/item");
        EXPECT_EQ(Keys(file_->SelectPopupItems(name)),
                  Keys(SelectXmlElements(*file_, popupsOfType + u"/item")));
    }
    // Literals in the other forms of XPath are read as XPath reads them.
    for (const std::u16string& xpath : {
             locked + u"[@name=\"N\"]/pickone",
             locked + u"[@name=concat('N', '')]/pickone",
             locked + u"[@name=concat(\"it\", \"'\", 's')]",
             locked + u"[@name=concat('a', ']', \"b\")]",
             // Read token by token, as XPath reads it: blanks between
             // tokens change nothing.
             locked + u"[ @name = 'N' ]",
             locked + u"[@name=concat('N','')]",
         }) {
        selected += ExpectIndexAnswers(xpath);
    }
    // The comparisons were of selections that hold elements.
    EXPECT_GT(selected, 400u);
}

TEST_F(CustomizationSelectionTest, OtherExpressionsAreLeftToLibxml2) {
    ASSERT_NE(file_, nullptr);
    for (const std::u16string xpath : {
             u"/qmt/featurelock/item[1]",
             u"/qmt/featurelock/item[@name='N' or @name='a]b']",
             u"/qmt/featurelock/item[@name='N']/pickone[@name='N']",
             u"/qmt/featurelock/item[@name=\"N\"]/pickone/..",
             u"/qmt/featurelock/item[@name='N'] | /qmt/customer",
             u"/qmt/featurelock/items",
             u"/qmt//item[@name='N']",
             u"//featurelock/item[@name='N']",
             u"/qmt/featurelock/item[@name=concat('N')]",
             u"/qmt/modifyitem/item[@name='N']/pickone[@name='N']/datavalue",
             u"/qmt/modifyitem/item[@name='N']/string[1]",
             u"/qmt/popupbeforeprint[@type='N']/item[@name='a']",
             u"/qmt/devicesettings/item",
             u"/qmt/featurelock/item[@name='N'",
             u"/qmt/featurelock/item[@name='N]",
             u"/qmt/customer[2]",
             u"/other/featurelock/item",
             u"qmt/featurelock/item",
             // Paths that begin as a path of the index and do not end as one.
             u"/qmt/modifyitem/item[@name='N']/pickone[@name='N']//",
             u"/qmt/modifyitem/item[@name='N']/pickone[@name='N']/",
             u"/qmt/modifyitem/item[@name='N']/pickone[@name='N']//datavalu",
             u"/qmt/modifyitem/item[@name='N']/pickone[@name='N']//datavalues",
             u"/qmt/modifyitem/item[@name='N']/pickone[@name='N']//datavalue/",
             u"/qmt/modifyitem/item[@name='N']/pickone[@name='N']//*",
             u"/qmt/modifyitem/item[@name='N']/pickone//datavalue",
             u"/qmt/modifyitem/item[@name='N']//",
             u"/qmt/modifyitem/item[@name='N']/strings",
             u"/qmt/modifyitem/item//",
             u"/qmt/featurelock/item[@name='N']//",
             u"/qmt/featurelock/item[@name='N']/pickone/",
             u"/qmt/popupbeforeprint[@type='N']/",
             u"/qmt/popupbeforeprint[@type='N']/items",
             u"/qmt/customer/",
             u"/qmt/customers",
             u"/qmt/",
         }) {
        SCOPED_TRACE(WideToUtf8(xpath));
        EXPECT_FALSE(file_->SelectFromIndex(xpath).has_value());
        EXPECT_EQ(Keys(file_->Select(xpath)), Keys(SelectXmlElements(*file_, xpath)));
    }
    // libxml2 refuses an expression that ends in "//", so it selects nothing,
    // though the path before it selects elements.
    const std::u16string entries = u"/qmt/modifyitem/item[@name='N']/pickone[@name='N']";
    ASSERT_FALSE(file_->Select(entries).empty());
    ASSERT_FALSE(file_->Select(entries + u"//datavalue").empty());
    for (const std::u16string& xpath : {entries + u"//", entries + u"/"}) {
        SCOPED_TRACE(WideToUtf8(xpath));
        EXPECT_TRUE(file_->Select(xpath).empty());
    }
    // A literal that U+0000 would cut short, or that holds a lone surrogate,
    // is left to libxml2 as well.
    for (const std::u16string& name : {std::u16string(u"N\0'] | /qmt/customer | /x['"sv),
                                       std::u16string(u"N\xD800"), std::u16string(u"\xDC00N")}) {
        const std::u16string xpath =
            CustomizationPath({cz::kFeatureLock, cz::kItem}) + Predicate(cz::kName, name);
        EXPECT_FALSE(file_->SelectFromIndex(xpath).has_value());
        EXPECT_EQ(Keys(file_->Select(xpath)), Keys(SelectXmlElements(*file_, xpath)));
    }
    // A document with another root selects nothing, from the index as well.
    const auto other =
        OpenCustomizationFile(Bytes("<root><featurelock><item name='N'/>"
                                    "</featurelock></root>"));
    ASSERT_NE(other, nullptr);
    const auto none = other->SelectFromIndex(u"/qmt/featurelock/item[@name='N']");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

// The index reads a path as the path reader reads it: the same steps
// written otherwise (the literal first, the axes written out, "." steps,
// "//" as descendant-or-self::node()) are answered from the index with
// what libxml2 selects; a predicate or a literal in parentheses is not a
// form of the index's paths.
TEST_F(CustomizationSelectionTest, TheIndexAnswersItsPathsHoweverTheyAreSpelled) {
    ASSERT_NE(file_, nullptr);
    std::size_t selected = 0;
    for (const std::u16string xpath : {
             u"/qmt/featurelock/item['N' = @name]/pickone",
             u"/qmt/child::featurelock/child::item[attribute::name=\"N\"]",
             u"/qmt/./modifyitem/item[@name='N']/pickone[@name='N']"
             u"/descendant-or-self::node()/child::datavalue",
             u"/qmt/modifyitem/item[concat('it', \"'s\") = @name]/string",
             u"/ qmt / popupbeforeprint [ @type = 'N' ] / item",
             u"/qmt/./customer",
         }) {
        selected += ExpectIndexAnswers(xpath);
    }
    EXPECT_GT(selected, 10u);
    for (const std::u16string xpath : {
             u"/qmt/featurelock/item[(@name='N')]",
             u"/qmt/featurelock/item[@name=('N')]",
             u"(/qmt/featurelock/item)",
             u"/qmt/featurelock/item[@name='N'][@name='N']",
             u"/qmt/modifyitem/item[@name='N']/pickone[@name='N']"
             u"/descendant::datavalue",
         }) {
        SCOPED_TRACE(WideToUtf8(xpath));
        EXPECT_FALSE(file_->SelectFromIndex(xpath).has_value());
        const std::string expected = Keys(SelectXmlElements(*file_, xpath));
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(Keys(file_->Select(xpath)), expected);
    }
}

}  // namespace
}  // namespace capsdb
