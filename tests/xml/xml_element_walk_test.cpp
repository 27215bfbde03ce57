// XmlDocument::WalkElements: document order, depths, pruning, and name and
// attribute reads that match what the XPath tests "self::name" and "@name"
// match (no namespace).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_document.h"

namespace capsdb {
namespace {

// Wraps the string's bytes in a byte span for CreateFromMemory without copying them; the tests
// treat a null result as a document that did not load.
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
        // The name is read from a Copy() snapshot and the attribute from the view itself, so one
        // walk checks both ways of reading.
        const XmlElement copy = element.Copy();
        std::string line = std::to_string(depth) + WideToUtf8(copy.GetName());
        const XmlAttributeValue k = element.GetAttribute(u"k");
        if (k.HasValue()) line += "=" + WideToUtf8(k.GetValue());
        seen.push_back(line);
        // Returning false refuses the element's subtree: the <b/> inside <skip> never appears, but
        // <skip> itself is recorded.
        return !element.Is(u"skip");
    });
    // Trace: r at depth 0; a with k=1 at 1; its b and c at 2, with the comment and "text" not
    // visited; skip at 1; the second a at 1; its b at 2 and c at 3.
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
        // x:item is in urn:x and the inner item takes urn:y by default, so neither matches; itemx
        // and ite show there is no prefix matching; id reads id='3', not x:id='2'.
        if (element.Is(u"item"))
            matched.push_back(WideToUtf8(element.GetAttribute(u"id").GetValue()));
        return true;
    });
    EXPECT_EQ(matched, std::vector<std::string>{"3"});
}

TEST(XmlElementWalkTest, AnEmptyDocumentVisitsNothing) {
    XmlDocument document;
    bool visited = false;
    // The lambda both sets and returns visited, so any call at all would fail the test.
    document.WalkElements([&](std::size_t, const XmlElementView&) { return visited = true; });
    EXPECT_FALSE(visited);
}

// In-place attribute reads: the text is the one a snapshot of the element
// (XmlElement) holds, for every way an attribute value can be written, and
// each scope finds the attribute its reader finds.
TEST(XmlElementViewTest, AttributeTextIsTheSnapshotTextInEveryForm) {
    struct Case {
        const char* written;  // as it stands between the quotes
        std::u16string read;
    };
    // Covers predefined entities, decimal and hex character references, raw multi-byte UTF-8
    // including a character beyond U+FFFF, referenced tab and newline, and untrimmed spaces.
    const std::vector<Case> cases = {
        {"plain", u"plain"},
        {"", u""},
        {"a&amp;b", u"a&b"},
        {"&lt;&gt;&quot;&apos;", u"<>\"'"},
        {"&#65;&#x263A;", u"A\u263A"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", u"caf\u00E9 \U0001F600"},
        {"&#9;tab&#10;line", u"\ttab\nline"},
        {"  spaced  ", u"  spaced  "},
        {"&amp;", u"&"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        auto document = LoadWalked(std::string("<r k=\"") + c.written + "\"/>");
        ASSERT_NE(document, nullptr);
        std::optional<std::string> text;
        // Assigned inside the callback and read after WalkElements returns, so the snapshot's text
        // is checked apart from the walk.
        XmlElement snapshot;
        document->WalkElements([&](std::size_t, const XmlElementView& element) {
            std::string read;
            // GetAttributeText yields UTF-8, so it is converted back before it is compared with
            // the same expected UTF-16 text.
            if (element.GetAttributeText(u"k", XmlAttributeScope::NoNamespace, read)) text = read;
            snapshot = element.Copy();
            EXPECT_EQ(element.GetAttribute(u"k").GetValue(), c.read);
            return false;
        });
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(Utf8ToWide(*text), c.read);
        EXPECT_EQ(snapshot.GetAttribute(u"k").GetValue(), c.read);
    }
}

TEST(XmlElementViewTest, ScopesFindTheAttributeTheirReaderFinds) {
    auto document = LoadWalked(
        "<r xmlns:x='urn:x'><e x:k='ns' k='plain'/><f k='plain' x:k='ns'/><g x:k='only'/>"
        "<h kk='other' k2='other'/></r>");
    ASSERT_NE(document, nullptr);
    struct Case {
        XmlAttributeScope scope;
        std::vector<std::string> read;  // per child element; "-" when absent
    };
    // For <e>, NoNamespace reads k='plain' even though x:k comes first; <g> holds only x:k and <h>
    // holds only other names, so neither has k.
    const std::vector<Case> cases = {
        // "@k" reads only the attribute in no namespace.
        {XmlAttributeScope::NoNamespace, {"plain", "plain", "-", "-"}},
        // A snapshot keeps the first attribute of the local name.
        {XmlAttributeScope::AnyNamespace, {"ns", "plain", "only", "-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.scope));
        std::vector<std::string> read;
        std::vector<std::string> snapshots;
        document->WalkElements([&](std::size_t depth, const XmlElementView& element) {
            // The root has no k; returning true lets the walk reach its four children.
            if (depth == 0) return true;
            // The sentinel shows whether a failed read writes to its output: an untouched string
            // gives "-", anything else "changed", which no case expects.
            std::string text = "unchanged";
            const bool present = element.GetAttributeText(u"k", c.scope, text);
            read.push_back(present ? text : text == "unchanged" ? "-" : "changed");
            const XmlAttributeValue copied = element.Copy().GetAttribute(u"k");
            snapshots.push_back(copied.HasValue() ? WideToUtf8(copied.GetValue()) : "-");
            return false;
        });
        EXPECT_EQ(read, c.read);
        // Only AnyNamespace must agree with the snapshot; under NoNamespace <e> reads "plain"
        // while the snapshot holds "ns".
        if (c.scope == XmlAttributeScope::AnyNamespace) {
            EXPECT_EQ(read, snapshots);
        }
    }
}

}  // namespace
}  // namespace capsdb
