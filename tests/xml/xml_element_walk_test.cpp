// XmlDocument::WalkElements: document order, depths, pruning, and name and
// attribute reads that match what the XPath tests "self::name" and "@name"
// match (no namespace).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_document.h"

namespace capsdb {
namespace {

std::unique_ptr<XmlDocument> LoadWalked(std::string_view text) {
    return XmlDocument::CreateFromMemory(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(XmlElementWalkTest, VisitsInDocumentOrderAndSkipsRefusedSubtrees) {
    auto document = LoadWalked(
        "<r><!-- c --><a k='1'><b/>text<c/></a><skip><b/></skip><a k='2'><b><c/></b></a></r>");
    ASSERT_NE(document, nullptr);
    std::vector<std::string> seen;
    document->WalkElements([&](std::size_t depth, const XmlElementView& element) {
        const XmlElement copy = element.Copy();
        std::string line = std::to_string(depth) + WideToUtf8(copy.GetName());
        const XmlAttributeValue k = element.GetAttribute(u"k");
        if (k.HasValue()) line += "=" + WideToUtf8(k.GetValue());
        seen.push_back(line);
        return !element.Is(u"skip");
    });
    const std::vector<std::string> expected = {"0r",    "1a=1", "2b", "2c",
                                               "1skip", "1a=2", "2b", "3c"};
    EXPECT_EQ(seen, expected);
}

TEST(XmlElementWalkTest, NamesAndAttributesInANamespaceDoNotMatch) {
    auto document = LoadWalked(
        "<r xmlns:x='urn:x'><x:item x:id='1'/><item x:id='2' id='3'/>"
        "<n xmlns='urn:y'><item/></n><itemx/><ite/></r>");
    ASSERT_NE(document, nullptr);
    std::vector<std::string> matched;
    document->WalkElements([&](std::size_t, const XmlElementView& element) {
        if (element.Is(u"item"))
            matched.push_back(WideToUtf8(element.GetAttribute(u"id").GetValue()));
        return true;
    });
    EXPECT_EQ(matched, std::vector<std::string>{"3"});
}

TEST(XmlElementWalkTest, AnEmptyDocumentVisitsNothing) {
    XmlDocument document;
    bool visited = false;
    document.WalkElements([&](std::size_t, const XmlElementView&) { return visited = true; });
    EXPECT_FALSE(visited);
}

}  // namespace
}  // namespace capsdb
