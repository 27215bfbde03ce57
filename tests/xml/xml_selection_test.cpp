#include "capsdb/xml/xml_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capsdb/common/text_conversions.h"

namespace capsdb {
namespace {

// A document class of the kind that owns one parsed document.
class TestDocument : public XmlDocumentHolder {
public:
    explicit TestDocument(std::string_view text) {
        auto document = std::make_unique<XmlDocument>();
        if (document->LoadFromMemory(std::vector<std::uint8_t>(text.begin(), text.end()))) {
            document_ = std::move(document);
        }
    }
};

std::string Describe(const std::vector<XmlElement>& elements) {
    std::string joined;
    for (const XmlElement& element : elements) {
        if (!joined.empty()) joined += ' ';
        joined += WideToUtf8(element.GetName());
        const XmlAttributeValue id = element.GetAttribute(u"id");
        if (id.HasValue()) joined += "#" + WideToUtf8(id.GetValue());
    }
    return joined;
}

TEST(SelectXmlElements, SelectsFromTheHoldersDocumentAndNeverRaises) {
    const TestDocument holder(
        "<psd><model id='m1'><clonemodel id='c1'/><clonemodel id='c2'/></model>"
        "<model id='m2'/></psd>");
    ASSERT_NE(holder.GetXmlDocument(), nullptr);
    struct Case {
        std::u16string xpath;
        const char* expected;
    };
    const Case cases[] = {
        {u"/psd/model", "model#m1 model#m2"},
        {u"/psd/model[@id= 'm1']/clonemodel", "clonemodel#c1 clonemodel#c2"},
        {u"/psd/model[2]", "model#m2"},
        {u"/psd/model[3]", ""},
        {u"psd/model", ""},
        {u"/psd/model/@id", ""},
        {u"/psd/model[@id=']", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.xpath));
        EXPECT_EQ(Describe(SelectXmlElements(holder, c.xpath)), c.expected);
    }
}

TEST(SelectXmlElements, AHolderWithoutADocumentSelectsNothing) {
    const TestDocument broken("<psd>");
    EXPECT_EQ(broken.GetXmlDocument(), nullptr);
    EXPECT_TRUE(SelectXmlElements(broken, u"/psd").empty());
}

}  // namespace
}  // namespace capsdb
