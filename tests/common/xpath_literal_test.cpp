#include "capsdb/common/xpath_literal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_document.h"

namespace capsdb {
namespace {

TEST(XPathLiteralTest, QuotesEachKindOfName) {
    struct Case {
        std::u16string name;
        std::u16string literal;
    };
    const std::vector<Case> cases = {
        {u"Sample P10", u"'Sample P10'"},
        {u"", u"''"},
        {u"say \"hi\"", u"'say \"hi\"'"},
        {u"it's", u"\"it's\""},
        {u"'", u"\"'\""},
        {u"a'b\"c", u"concat('a', \"'\", 'b\"c')"},
        {u"'\"", u"concat(\"'\", '\"')"},
        {u"\"''x", u"concat('\"', \"'\", \"'\", 'x')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.name));
        EXPECT_EQ(XPathLiteral(c.name), c.literal);
    }
}

// The literal selects exactly the element whose attribute holds the name,
// and nothing else, whatever quotes the name holds.
TEST(XPathLiteralTest, SelectsExactlyTheNamedElement) {
    const std::string xml =
        "<psd>"
        "<model id=\"plain\"/>"
        "<model id=\"it's\"/>"
        "<model id='say \"hi\"'/>"
        "<model id='a&apos;b\"c'/>"
        "<model id=\"&apos;&quot;\"/>"
        "<model id=\"x' or '1'='1\"/>"
        "<model id=\"\"/>"
        "</psd>";
    const std::vector<std::uint8_t> bytes(xml.begin(), xml.end());
    const std::unique_ptr<XmlDocument> document = XmlDocument::CreateFromMemory(bytes);
    ASSERT_NE(document, nullptr);

    const std::vector<std::u16string> names = {
        u"plain", u"it's", u"say \"hi\"", u"a'b\"c", u"'\"", u"x' or '1'='1", u""};
    for (const std::u16string& name : names) {
        SCOPED_TRACE(WideToUtf8(name));
        const auto selected =
            document->SelectElements(u"/psd/model[@id=" + XPathLiteral(name) + u"]");
        ASSERT_EQ(selected.size(), 1u);
        EXPECT_EQ(selected[0].GetAttribute(u"id").GetValue(), name);
    }
    // A name that matches no element selects nothing, even when it tries to
    // close the literal and add a condition of its own.
    EXPECT_TRUE(
        document->SelectElements(u"/psd/model[@id=" + XPathLiteral(u"x' or '1'='1' or 'y") + u"]")
            .empty());
}

}  // namespace
}  // namespace capsdb
