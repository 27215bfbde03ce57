#include "capsdb/xml/xml_parser_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_document.h"
#include "capsdb/xml/xml_element_store.h"
#include "tests/support/text_encoding.h"

namespace capsdb {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A start tag of `count` attributes named a0, a1, ...
std::string TagWithAttributes(std::string_view name, std::size_t count,
                              std::string_view value = "") {
    std::string tag = "<" + std::string(name);
    for (std::size_t i = 0; i < count; ++i)
        tag += " a" + std::to_string(i) + "='" + std::string(value) + "'";
    return tag;
}

// ---- Counting ----------------------------------------------------------------

TEST(XmlMarkupCount, CountsWhatTheParserReads) {
    const std::string equals(300, '=');
    std::string pairs;
    for (int i = 0; i < 300; ++i) pairs += "k" + std::to_string(i) + "=v;";
    const std::string wide = TagWithAttributes("d", 200, "1") + "/>";
    struct Case {
        const char* what;
        std::string text;
        std::size_t startTags;
        std::size_t mostAttributes;
        bool internalSubset;
    } cases[] = {
        {"elements and attributes", "<r a='1' b=\"2\"><c x='y'/><c/></r>", 3, 2, false},
        {"end tags, comments, declarations and instructions are no elements",
         "<?xml version='1.0'?><!-- <x a='1'> --><?pi a='1' b='2'?><r><![CDATA[<y b='2'>]]></r>", 1,
         1, false},
        {"a comment banner of '='", "<r><!--" + equals + "--></r>", 1, 0, false},
        {"text of k=v pairs", "<r>" + pairs + "</r>", 1, 0, false},
        {"an attribute value of '='", "<r q='" + equals + pairs + "'/>", 1, 1, false},
        {"a CDATA section with '<' and '='",
         "<r><![CDATA[if (a<b) x=1; <c d=e>" + equals + "]]></r>", 1, 0, false},
        {"a processing instruction", "<?pi " + pairs + "?><r/>", 1, 0, false},
        {"blanks around '='", "<r a = '1'\n\tb\r\n=\"2\" />", 1, 2, false},
        // Whatever a '<' stands in, a start tag that the parser could read
        // from it is counted: quotes, comments and errors hide none.
        {"a stray quote before a wide tag", "<r b'c>" + wide + "</r>", 2, 200, false},
        {"a wide tag inside a comment", "<r><!--" + wide + "--></r>", 1, 200, false},
        {"a wide tag inside an unterminated value", "<r b='" + wide, 2, 200, false},
        {"a value ends at '<'", "<r a='1<x b=\"2\" c=\"3\"/>", 2, 2, false},
        {"no attribute after a missing '='", "<r a b='1' c='2'/>", 1, 0, false},
        {"attributes need blanks between them", "<r a='1'b='2' c='3'/>", 1, 1, false},
        {"no element name", "< a='1'/><!x a='1'/>", 0, 0, false},
        {"an external DTD", "<!DOCTYPE r SYSTEM 'r.dtd'><r/>", 1, 0, false},
        {"an external DTD with '>' in its literal", "<!DOCTYPE r SYSTEM 'a>b'><r/>", 1, 0, false},
        {"an external DTD with '<' in its literal", "<!DOCTYPE r SYSTEM '<a b=\"1\">'><r/>", 1, 1,
         false},
        {"an internal subset", "<!DOCTYPE r [<!ATTLIST r a CDATA ''>]><r/>", 0, 0, true},
        {"an internal subset after an external DTD",
         "<!DOCTYPE r PUBLIC 'p' 'r.dtd' [<!ATTLIST r a CDATA ''>]><r/>", 0, 0, true},
        {"a subset right after the declaration's end", "<!DOCTYPE r>[<!ATTLIST r a CDATA ''>]<r/>",
         0, 0, true},
        {"a subset after a character the parser skips", "<!DOCTYPE r x[<!ATTLIST r a CDATA ''>]>",
         0, 0, true},
        {"a subset after a literal the parser cuts", "<!DOCTYPE r SYSTEM \"\x01[<!ATTLIST r>]>", 0,
         0, true},
        {"a subset inside a comment", "<r><!--<!DOCTYPE r [ ]>--></r>", 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const XmlMarkupCounts counts = CountXmlMarkup(c.text);
        EXPECT_EQ(counts.internalSubset, c.internalSubset);
        if (c.internalSubset) continue;
        EXPECT_EQ(counts.startTags, c.startTags);
        EXPECT_EQ(counts.mostAttributes, c.mostAttributes);
    }
}

TEST(XmlMarkupCount, StopsAtTheFirstLimitPassed) {
    std::string text = "<r>";
    for (int i = 0; i < 100; ++i) text += "<c/>";
    text += "</r>";
    XmlMarkupLimits limits;
    limits.maxStartTags = 10;
    const XmlMarkupCounts counts = CountXmlMarkup(text, limits);
    EXPECT_EQ(counts.startTags, 11u);
    EXPECT_FALSE(IsWithinXmlLimits(counts, limits));
    limits.maxStartTags = 101;
    EXPECT_TRUE(IsWithinXmlLimits(CountXmlMarkup(text, limits), limits));
    // The layer's own attribute ceiling holds whatever a caller asks for.
    limits.maxAttributes = 100000;
    const std::string wide = TagWithAttributes("r", kMaxXmlAttributesPerElement + 1) + "/>";
    EXPECT_FALSE(IsWithinXmlLimits(CountXmlMarkup(wide, limits), limits));
}

// ---- Decoding ----------------------------------------------------------------

// The same document in every encoding reads as the same text and the same
// counts; over the attribute ceiling or with an internal subset it is
// refused in each of them.
TEST(XmlParserInputTest, EveryEncodingIsJudgedOnItsDecodedText) {
    const std::string ordinary = "<r name='caf\xC3\xA9 =;=' v=\"&lt;\"><!-- ==== --><c a='1'/></r>";
    for (const auto& document : test::EncodeInEveryTestedEncoding(ordinary)) {
        SCOPED_TRACE(document.encoding);
        XmlParserInput input;
        ASSERT_TRUE(input.Prepare(document.bytes));
        EXPECT_EQ(input.Converted(), std::string_view(document.encoding) != "UTF-8");
        const std::string_view text = input.Text();
        ASSERT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\""));
        EXPECT_TRUE(text.ends_with(ordinary));
        const XmlMarkupCounts counts = CountXmlMarkup(text);
        EXPECT_EQ(counts.startTags, 2u);
        EXPECT_EQ(counts.mostAttributes, 2u);

        auto tree = XmlDocument::CreateFromMemory(document.bytes);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->GetAttribute(u"name").GetValue(), u"caf\u00e9 =;=");
        auto readOnly = XmlDocument::CreateReadOnlyFromMemory(document.bytes);
        ASSERT_NE(readOnly, nullptr);
        EXPECT_EQ(readOnly->GetAttribute(u"v").GetValue(), u"<");
    }
    const std::string overCeiling = TagWithAttributes("c", kMaxXmlAttributesPerElement + 1) + "/>";
    const auto refused = [](const std::vector<std::uint8_t>& bytes) {
        XmlParserInput input;
        EXPECT_FALSE(input.Prepare(bytes));
        EXPECT_EQ(XmlDocument::CreateFromMemory(bytes), nullptr);
        EXPECT_EQ(XmlDocument::CreateReadOnlyFromMemory(bytes), nullptr);
    };
    for (const std::string& body : {"<r>" + overCeiling + "</r>",
                                    std::string("<!DOCTYPE r [<!ATTLIST r a CDATA ''>]><r/>")}) {
        for (const auto& document : test::EncodeInEveryTestedEncoding(body)) {
            SCOPED_TRACE(std::string(document.encoding) + " " + body.substr(0, 30));
            refused(document.bytes);
        }
    }
    // U+013C, whose low byte in UTF-16 is '<', before the wide tag.
    for (const auto& [encoding, bom] :
         {std::pair("UTF-16LE", "\xFF\xFE"), std::pair("UTF-16BE", "\xFE\xFF")}) {
        SCOPED_TRACE(encoding);
        refused(test::EncodeText("<r>\xC4\xBC" + overCeiling + "</r>", encoding, bom));
    }
    // At the ceiling, each loads.
    const std::string atCeiling = TagWithAttributes("r", kMaxXmlAttributesPerElement) + "/>";
    for (const auto& document : test::EncodeInEveryTestedEncoding(atCeiling)) {
        SCOPED_TRACE(document.encoding);
        EXPECT_NE(XmlDocument::CreateFromMemory(document.bytes), nullptr);
        EXPECT_NE(XmlDocument::CreateReadOnlyFromMemory(document.bytes), nullptr);
    }
}

TEST(XmlParserInputTest, DeclarationsAndByteOrdersDecideTheDecoding) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool loads;
        std::u16string value;  // of the root's attribute v
    } cases[] = {
        {"no declaration", Bytes("<r v='\xC3\xA9'/>"), true, u"\u00e9"},
        {"a UTF-8 byte-order mark", Bytes("\xEF\xBB\xBF<r v='x'/>"), true, u"x"},
        {"ISO-8859-1", Bytes("<?xml version='1.0' encoding='ISO-8859-1'?><r v='\xE9'/>"), true,
         u"\u00e9"},
        {"a lower-case UTF-8 label", Bytes("<?xml version='1.0' encoding='utf-8'?><r v='y'/>"),
         true, u"y"},
        {"UTF-16 without a mark",
         test::EncodeText("<?xml version='1.0' encoding='UTF-16'?><r v='z'/>", "UTF-16LE"), true,
         u"z"},
        {"UTF-16LE named as such",
         test::EncodeText("<?xml version='1.0' encoding='UTF-16LE'?><r v='w'/>", "UTF-16LE",
                          "\xFF\xFE"),
         true, u"w"},
        {"an unknown encoding", Bytes("<?xml version='1.0' encoding='no-such-code'?><r/>"), false,
         u""},
        {"a UTF-16 label on 8-bit text", Bytes("<?xml version='1.0' encoding='UTF-16'?><r/>"),
         false, u""},
        {"a byte the declared encoding lacks",
         Bytes("<?xml version='1.0' encoding='US-ASCII'?><r v='\xE9'/>"), false, u""},
        {"a declaration against the byte order",
         test::EncodeText("<?xml version='1.0' encoding='ISO-8859-1'?><r/>", "UTF-16LE",
                          "\xFF\xFE"),
         false, u""},
        {"a NUL character", Bytes(std::string("<r v='a\0b'/>", 12)), false, u""},
        {"empty", {}, false, u""},
        {"only a byte-order mark", Bytes("\xEF\xBB\xBF"), false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto document = XmlDocument::CreateFromMemory(c.bytes);
        ASSERT_EQ(document != nullptr, c.loads);
        if (c.loads) {
            EXPECT_EQ(document->GetAttribute(u"v").GetValue(), c.value);
        }
        EXPECT_EQ(XmlDocument::CreateReadOnlyFromMemory(c.bytes) != nullptr, c.loads);
    }
}

// ---- Hostile documents ---------------------------------------------------------

// Documents that made the parser's work grow with the square of their size
// (attribute defaults of an internal subset given to every element; one
// start tag of very many attributes) are refused before they are parsed, by
// every way of loading, in every encoding, and quickly.
TEST(XmlParserInputTest, HostileDocumentsAreRefusedWithinBounds) {
    std::string defaults = "<!DOCTYPE r [<!ATTLIST item";
    for (int i = 0; i < 20000; ++i) defaults += " a" + std::to_string(i) + " CDATA ''";
    defaults += ">]><r>";
    for (int i = 0; i < 200; ++i) defaults += "<item/>";
    defaults += "</r>";
    // The same after an error that keeps the parser from telling anyone
    // about the declaration (a bad standalone value).
    const std::string afterError = "<?xml version='1.0' standalone='maybe'?>" + defaults;
    const std::string wideRoot = TagWithAttributes("r", 100000) + "/>";

    std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("xml_parser_input_test_" +
         std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    for (const std::string* body :
         std::initializer_list<const std::string*>{&defaults, &afterError, &wideRoot}) {
        std::vector<test::EncodedDocument> documents = {{"plain", Bytes(*body)}};
        for (auto& encoded : test::EncodeInEveryTestedEncoding(*body))
            documents.push_back(std::move(encoded));
        for (const auto& document : documents) {
            SCOPED_TRACE(std::string(document.encoding) + " " + body->substr(0, 40));
            const auto started = std::chrono::steady_clock::now();
            EXPECT_EQ(XmlDocument::CreateFromMemory(document.bytes), nullptr);
            EXPECT_EQ(XmlDocument::CreateReadOnlyFromMemory(document.bytes), nullptr);
            const auto file = folder / "hostile.xml";
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(document.bytes.data()),
                       static_cast<std::streamsize>(document.bytes.size()));
            XmlDocument fromFile;
            EXPECT_FALSE(fromFile.LoadFromFile(Utf8ToWide(file.string())));
            // A backstop only: unchecked, each of these takes seconds in an
            // optimised build and far longer under the sanitizers.
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace capsdb
