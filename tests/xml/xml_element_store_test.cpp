// Read-only documents (XmlDocument::CreateReadOnlyFromMemory) against the
// tree of the same bytes: the same documents load, and every walk, name,
// attribute and cursor read answers the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_document.h"
#include "capsdb/xml/xml_element_store.h"
#include "tests/support/xml_read_dump.h"

namespace capsdb {
namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                         text.size());
}

// `depth` elements, each inside the one before.
std::string Nested(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "<e>";
    for (std::size_t i = 0; i < depth; ++i) text += "</e>";
    return text;
}

struct StoreCase {
    const char* what;
    std::string text;
    bool loads;
};

TEST(XmlElementStoreTest, ReadsAsTheTreeOfTheSameBytesReads) {
    const std::string bom = "\xEF\xBB\xBF";
    const StoreCase cases[] = {
        {"plain", "<r a='1' b=\"2\"><c/>text<d e=''><f/></d><!-- c --><?pi x?><g/></r>", true},
        {"namespaces",
         "<r xmlns:x='urn:x'><x:item x:id='1' id='2'/><item xmlns='urn:y' id='3'/>"
         "<n xmlns='urn:y'><item xmlns='' id='4'/></n><i xml:lang='en' lang='de'/></r>",
         true},
        {"unbound prefixes", "<r><p:item p:id='1' id='2'/></r>", true},
        {"references", "<r v='a&amp;b&#38;c&#38;#60;d&lt;&gt;&quot;&apos;&#x41;&#66;&#x10FFFF;'/>",
         true},
        {"white space in values", "<r v=' a\tb\nc\r\nd  ' w='&#9;&#10;'/>", true},
        {"non-ASCII", "<r n\xC3\xA9='\xC3\xA9t\xC3\xA9'><\xC3\xA9l/></r>", true},
        {"declared encoding",
         "<?xml version='1.0' encoding='ISO-8859-1'?><r v='\xE9t\xE9'><\xE9/></r>", true},
        {"byte-order mark", bom + "<r a='1'/>", true},
        {"repeated names", "<r a='1' x:a='2' xmlns:x='urn:x'><a/><a/></r>", true},
        {"nested", "<a><b><c><d><e/></d></c><c/></b><b/></a>", true},
        {"too deep", Nested(300), false},
        // An internal subset does not load at all (its attribute defaults
        // cost the parser far more than the document's length).
        {"attribute defaults",
         "<!DOCTYPE psd [<!ATTLIST psd version CDATA '1.0'>]><psd><model/></psd>", false},
        {"document type only", "<!DOCTYPE r><r a='1'/>", true},
        // A document type declaration without an internal subset reads as
        // the same document without it.
        {"system identifier",
         "<!DOCTYPE r SYSTEM 'r.dtd'><r a='x&amp;&#65;&lt;y'><c b='&quot;'/></r>", true},
        {"public identifier",
         "<!DOCTYPE r PUBLIC '-//Q//DTD R 1.0//EN' \"r.dtd\">\n<r a='&#x41;&#38;'>&amp;<c/></r>",
         true},
        {"blanks before the end", "<!DOCTYPE r PUBLIC 'p' 'r.dtd' \n\t><r/>", true},
        {"empty internal subset", "<!DOCTYPE r SYSTEM 'r.dtd' []><r/>", false},
        {"internal subset after a public identifier", "<!DOCTYPE r PUBLIC 'p' 'r.dtd'[]><r/>",
         false},
        {"undeclared entity behind a system identifier", "<!DOCTYPE r SYSTEM 'r.dtd'><r>&e;</r>",
         false},
        {"declared entity", "<!DOCTYPE r [<!ENTITY e 'x'>]><r a='&e;'/>", false},
        {"undeclared entity", "<r a='&e;'/>", false},
        {"unclosed", "<r><a></r>", false},
        {"two roots", "<r/><s/>", false},
        {"duplicate attribute", "<r a='1' a='2'/>", false},
        {"no root", "<?xml version='1.0'?><!-- c -->", false},
        {"text only", "text", false},
        {"empty", "", false},
        {"mark only", bom, false},
        {"raw ampersand", "<r a='a&b'/>", false},
        {"NUL after the root", std::string("<r a='1'/>\0", 11), true},
        {"NUL in a value", std::string("<r a='1\0'/>", 11), false},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto tree = XmlDocument::CreateFromMemory(Bytes(c.text));
        const auto readOnly = XmlDocument::CreateReadOnlyFromMemory(Bytes(c.text));
        EXPECT_EQ(tree != nullptr, c.loads);
        ASSERT_EQ(readOnly != nullptr, tree != nullptr);
        if (!tree) continue;
        EXPECT_FALSE(readOnly->HasTree());
        EXPECT_EQ(test::DumpReads(*readOnly), test::DumpReads(*tree));
    }
}

// The dump itself shows what is compared: a few reads spelled out.
TEST(XmlElementStoreTest, ValuesAreDecodedAndNamesKeepUnboundPrefixes) {
    const auto document = XmlDocument::CreateReadOnlyFromMemory(
        Bytes("<r xmlns:x='urn:x' v='a&amp;b&#38;#60;c' x:v='n'><x:item/><p:item p:k='1'/></r>"));
    ASSERT_NE(document, nullptr);
    ASSERT_FALSE(document->HasTree());
    std::vector<std::string> seen;
    document->WalkElements([&](std::size_t depth, const XmlElementView& element) {
        std::string text;
        std::string line = std::to_string(depth) + WideToUtf8(element.Copy().GetName());
        if (element.Is(element.Copy().GetName())) line += " plain";
        if (element.GetAttributeText(u"v", XmlAttributeScope::NoNamespace, text))
            line += " v=" + text;
        if (element.GetAttributeText(u"k", XmlAttributeScope::AnyNamespace, text))
            line += " k=" + text;
        seen.push_back(line);
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"0r plain v=a&b&#60;c", "1item", "1p:item plain"}));
}

// `count` sibling elements with a few attributes, for documents of a chosen
// size.
std::string Wide(std::size_t count, std::string_view name) {
    std::string text = "<r>";
    for (std::size_t i = 0; i < count; ++i) {
        text += "<" + std::string(name) + " id='" + std::to_string(i) + "' v='" +
                std::string(i % 7, 'x') + "'><c k='" + std::to_string(i * 3) + "'/></" +
                std::string(name) + ">";
    }
    return text + "</r>";
}

// The arrays of a store that went serve the next parse: whatever they held
// before must not show through, whether the next document is smaller,
// larger, fails, or is read while another store is alive.
TEST(XmlElementStoreTest, ReusedArraysHoldOnlyTheNewDocument) {
    const std::string large = Wide(2000, "big");
    const std::string small = "<s a='1'><t b='2'/></s>";
    const std::string medium = Wide(300, "mid");
    const std::string steps[] = {large, small, "<r><a></r>", medium, large, small};
    std::unique_ptr<XmlDocument> previous;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        auto readOnly = XmlDocument::CreateReadOnlyFromMemory(Bytes(steps[i]));
        const auto tree = XmlDocument::CreateFromMemory(Bytes(steps[i]));
        ASSERT_EQ(readOnly != nullptr, tree != nullptr);
        if (!tree) continue;
        EXPECT_EQ(test::DumpReads(*readOnly), test::DumpReads(*tree));
        // Every other document stays alive over the next parse.
        if (i % 2 == 0) {
            previous = std::move(readOnly);
        } else if (previous) {
            const auto previousTree = XmlDocument::CreateFromMemory(Bytes(steps[i - 1]));
            ASSERT_NE(previousTree, nullptr);
            EXPECT_EQ(test::DumpReads(*previous), test::DumpReads(*previousTree));
            previous.reset();
        }
    }
}

TEST(XmlElementStoreTest, ArraysAreKeptForTheNextParseWithinTheLimit) {
    const std::string document = Wide(500, "e");
    XmlDocument::CreateReadOnlyFromMemory(Bytes(document)).reset();
    const std::size_t kept = XmlElementStore::RetainedBytes();
    EXPECT_GT(kept, document.size());
    // The next parse of the same size takes them instead of new memory, and
    // gives them back when it goes.
    auto again = XmlDocument::CreateReadOnlyFromMemory(Bytes(document));
    ASSERT_NE(again, nullptr);
    EXPECT_LE(XmlElementStore::RetainedBytes(), kept - document.size());
    again.reset();
    EXPECT_EQ(XmlElementStore::RetainedBytes(), kept);

    // Arrays too large for the limit, and many stores at once, keep no more.
    const std::string huge = Wide(40000, "h");
    ASSERT_GT(huge.size() * 3, XmlElementStore::kRetainedLimit);
    std::vector<std::unique_ptr<XmlDocument>> many;
    for (int i = 0; i < 8; ++i)
        many.push_back(XmlDocument::CreateReadOnlyFromMemory(Bytes(document)));
    many.push_back(XmlDocument::CreateReadOnlyFromMemory(Bytes(huge)));
    for (const auto& one : many) ASSERT_NE(one, nullptr);
    many.clear();
    EXPECT_LE(XmlElementStore::RetainedBytes(), XmlElementStore::kRetainedLimit);
    EXPECT_GE(XmlElementStore::RetainedBytes(), kept);
}

TEST(XmlElementStoreTest, CursorMovesOverElementsOnly) {
    const auto document =
        XmlDocument::CreateReadOnlyFromMemory(Bytes("<r>t<a v='1'>u<b/></a><!-- c --><c/>v</r>"));
    ASSERT_NE(document, nullptr);
    document->MoveToRoot();
    EXPECT_EQ(document->GetName(), u"r");
    ASSERT_TRUE(document->MoveToFirstChild());
    EXPECT_EQ(document->GetName(), u"a");
    EXPECT_EQ(document->GetAttribute(u"v").GetValue(), u"1");
    ASSERT_TRUE(document->MoveToNextSibling());
    EXPECT_EQ(document->GetName(), u"c");
    EXPECT_FALSE(document->MoveToFirstChild());
    EXPECT_FALSE(document->MoveToNextSibling());
    EXPECT_EQ(document->GetName(), u"c");
    // A read-only document selects and changes nothing.
    EXPECT_TRUE(document->SelectElements(u"/r").empty());
    const auto other = XmlDocument::CreateFromMemory(Bytes("<s/>"));
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(document->MergeSelected(u"/r", u"/s", *other, u"name"));
    EXPECT_FALSE(document->ReplaceSelected(u"/r", u"/s", *other));
}

}  // namespace
}  // namespace capsdb
