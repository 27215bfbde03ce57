/*
 * Tests that XML input is checked before libxml2 parses it, and that every way of loading makes
 * the same decision. CountXmlMarkup makes a full pass that counts start tags, the widest tag's
 * attributes and namespace declarations, and notes an internal DTD subset. CheckXmlMarkup is a
 * second pass whose decision must match it. XmlParserInput::Prepare decodes the bytes to text and
 * refuses text over the ceilings. XmlDocument::CreateFromMemory, CreateReadOnlyFromMemory and
 * LoadFromFile must refuse exactly what these checks refuse, and documents that load must read as
 * libxml2 itself reads them.
 */
#include "capsdb/xml/xml_parser_input.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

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

// Copies each char as one byte with no conversion, so a literal written in UTF-8 reaches Prepare
// and the loaders as UTF-8 bytes.
std::vector<std::uint8_t> Bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A start tag of `count` attributes named a0, a1, ...
std::string TagWithAttributes(std::string_view name, std::size_t count,
                              std::string_view value = "") {
    std::string tag = "<" + std::string(name);
    for (std::size_t i = 0; i < count; ++i)
        tag += " a" + std::to_string(i) + "='" + std::string(value) + "'";
    // The tag is left open so callers can close it with "/>" or leave it unterminated. For
    // example, ("d", 2, "1") gives "<d a0='1' a1='1'".
    return tag;
}

// ---- Counting ----------------------------------------------------------------

TEST(XmlMarkupCount, CountsWhatTheParserReads) {
    // Runs of '=' and the k=v text below sit outside any tag or inside comments and values, and
    // must add no attributes to the count.
    const std::string equals(300, '=');
    std::string pairs;
    for (int i = 0; i < 300; ++i) pairs += "k" + std::to_string(i) + "=v;";
    // A closed tag of 200 attributes, hidden behind quotes, comments or errors, to show that
    // hiding it does not keep it from being counted.
    const std::string wide = TagWithAttributes("d", 200, "1") + "/>";
    // startTags is the number of start tags; mostAttributes is the largest attribute count in any
    // one of them.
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
        // The parser reads a document type declaration in the prolog only.
        {"a subset inside a comment", "<r><!--<!DOCTYPE r [ ]>--></r>", 1, 0, false},
    };
    // For "<r a='1<x b=\"2\" c=\"3\"/>", the value of a ends at the '<', so r counts no attribute
    // and x counts two: two start tags, and at most two attributes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const XmlMarkupCounts counts = CountXmlMarkup(c.text);
        EXPECT_EQ(counts.internalSubset, c.internalSubset);
        // A document with an internal subset fails the check whatever its counts are (see the
        // prolog test), so its other counts are not compared.
        if (c.internalSubset) continue;
        EXPECT_EQ(counts.startTags, c.startTags);
        EXPECT_EQ(counts.mostAttributes, c.mostAttributes);
    }
}

// The root plus 100 children makes 101 start tags in all.
TEST(XmlMarkupCount, StopsAtTheFirstLimitPassed) {
    std::string text = "<r>";
    for (int i = 0; i < 100; ++i) text += "<c/>";
    text += "</r>";
    XmlMarkupLimits limits;
    limits.maxStartTags = 10;
    const XmlMarkupCounts counts = CountXmlMarkup(text, limits);
    // Counting stops at 11, the first count past the limit of 10, rather than going on to the full
    // 101.
    EXPECT_EQ(counts.startTags, 11u);
    EXPECT_FALSE(IsWithinXmlLimits(counts, limits));
    // A limit of exactly the total, 101, counts the whole document and passes.
    limits.maxStartTags = 101;
    EXPECT_TRUE(IsWithinXmlLimits(CountXmlMarkup(text, limits), limits));
    // The layer's own attribute ceiling holds whatever a caller asks for.
    limits.maxAttributes = 100000;
    const std::string wide = TagWithAttributes("r", kMaxXmlAttributesPerElement + 1) + "/>";
    EXPECT_FALSE(IsWithinXmlLimits(CountXmlMarkup(wide, limits), limits));
}

// The decision of both passes, which must agree.
bool Within(std::string_view text, const XmlMarkupLimits& limits = {}) {
    const bool full = IsWithinXmlLimits(CountXmlMarkup(text, limits), limits);
    // Only the decision is compared; CheckXmlMarkup's counts may differ from the full pass as long
    // as both land on the same side of the limits.
    EXPECT_EQ(IsWithinXmlLimits(CheckXmlMarkup(text, limits), limits), full);
    return full;
}

// ---- The prolog ------------------------------------------------------------------

// A document type declaration is read in the prolog only, by the grammar:
// an ordinary one passes, one with an internal subset does not, and nor
// does one that the grammar cannot read, since the parser may then take a
// "[" for the start of a subset.
TEST(XmlPrologCheck, ReadsTheDocumentTypeDeclarationByTheGrammar) {
    // Each failing case ends in this real internal subset, so every place where the grammar breaks
    // down has a subset right behind it.
    const std::string subset = "[<!ATTLIST r a CDATA 'v'>]><r/>";
    // A thousand "<!DOCTYPE " openings inside a comment of the content, about 10000 bytes in all;
    // they must not count as declarations.
    std::string manyInComments = "<r><!--";
    for (int i = 0; i < 1000; ++i) manyInComments += "<!DOCTYPE ";
    manyInComments += "--></r>";
    struct Case {
        const char* what;
        std::string text;
        bool passes;
    } cases[] = {
        {"no declaration", "<?xml version='1.0'?><r/>", true},
        {"SYSTEM", "<!DOCTYPE r SYSTEM 'r.dtd'><r/>", true},
        {"PUBLIC", "<!DOCTYPE r PUBLIC \"-//Owner//DTD R 1.0//EN\" \"http://x/r.dtd\"><r/>", true},
        {"PUBLIC with every public-id character",
         "<!DOCTYPE r PUBLIC \"a Z0-'()+,./:=?;!*#@$_%\r\n\" 'r.dtd'><r/>", true},
        {"no external id", "<!DOCTYPE r><r/>", true},
        {"a standalone declaration right after the encoding",
         "<?xml version='1.0' encoding='UTF-8'standalone='no'?><!DOCTYPE r><r/>", true},
        {"blanks everywhere", "\n<!DOCTYPE\tr\r\n SYSTEM \n\"r.dtd\"\t>\n<r/>", true},
        {"after a declaration, comments and instructions",
         "<?xml version=\"1.1\" encoding='UTF-8' standalone='yes' ?>\n<!-- a - b -->"
         "<?style href='s'?><?p?>\n<!DOCTYPE r SYSTEM 'r.dtd'><!-- after --><r/>",
         true},
        {"a name that is not ASCII", "<!DOCTYPE \xC3\xA9l\xC3\xA9ment><r/>", true},
        {"'<', '>' and '[' inside a system literal", "<!DOCTYPE r SYSTEM 'a<[>'><r/>", true},
        {"declarations in a comment of the content", manyInComments, true},
        {"a subset in a comment of the prolog", "<!-- <!DOCTYPE r [ ]> --><r/>", true},
        {"a subset after the root", "<r/><!DOCTYPE r [<!ATTLIST r a CDATA 'v'>]>", true},
        {"an internal subset", "<!DOCTYPE r " + subset, false},
        {"a subset after SYSTEM", "<!DOCTYPE r SYSTEM 'r.dtd' " + subset, false},
        {"a subset right after the end", "<!DOCTYPE r>" + subset, false},
        // The parser ends a public id at its first character that is no
        // public-id character and reads the system literal from there.
        {"a public id with the other quote", "<!DOCTYPE r PUBLIC 'x\"'>\" " + subset, false},
        {"a public id with a tab", "<!DOCTYPE r PUBLIC \"x\t'\">' " + subset, false},
        {"a public id without a system literal", "<!DOCTYPE r PUBLIC 'p'><r/>", false},
        {"SYSTEM without a literal", "<!DOCTYPE r SYSTEM><r/>", false},
        {"SYSTEM without a blank", "<!DOCTYPE r SYSTEM'r.dtd'><r/>", false},
        {"no name", "<!DOCTYPE 'r'><r/>", false},
        {"an unterminated literal", "<!DOCTYPE r SYSTEM 'r.dtd><r/>", false},
        {"a control character in a literal", "<!DOCTYPE r SYSTEM \"\x01[<!ATTLIST r>]>", false},
        {"U+FFFE in a literal", "<!DOCTYPE r SYSTEM \"\xEF\xBF\xBE[<!ATTLIST r>]>", false},
        {"bad UTF-8 in a literal", "<!DOCTYPE r SYSTEM \"\xC3[<!ATTLIST r>]>", false},
        {"a stray character", "<!DOCTYPE r x[<!ATTLIST r a CDATA ''>]>", false},
        {"a literal the parser gives up on",
         "<!DOCTYPE r SYSTEM '" + std::string(60000, 'a') + "[<!ATTLIST r>]'><r/>", false},
        {"'--' in a comment before it", "<!-- a -- b --><!DOCTYPE r><r/>", false},
        {"an unterminated comment", "<!-- <!DOCTYPE r [ ]><r/>", false},
        {"an instruction named xml", "<?XML version='1.0'?><!DOCTYPE r><r/>", false},
        {"an instruction without a target", "<? x?><!DOCTYPE r><r/>", false},
        {"a declaration that ends at '>'", "<?xml version='1.0' x='><!DOCTYPE r " + subset + "'?>",
         false},
        {"a declaration without a version", "<?xml encoding='UTF-8'?><r/>", false},
        {"a declaration of version 2.0", "<?xml version='2.0'?><r/>", false},
        {"a declaration of version 1", "<?xml version='1'?><r/>", false},
        {"a declaration of an empty version", "<?xml version=''?><r/>", false},
        {"a bad standalone value", "<?xml version='1.0' standalone='maybe'?><r/>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Within(c.text), c.passes);
        // A custom maxStartTags of 100 must not change what the prolog check decides.
        XmlMarkupLimits customization;
        customization.maxStartTags = 100;
        EXPECT_EQ(Within(c.text, customization), c.passes);
        // Prepare must reach the same decision as the two counting passes.
        XmlParserInput input;
        EXPECT_EQ(input.Prepare(Bytes(c.text)), c.passes);
    }
    // What passes is well-formed as far as the prolog goes: the parser, as
    // the module runs it, reads the same documents without an error there.
    for (const Case& c : cases) {
        // Failing cases are skipped, and so are texts over 5000 bytes, such as the
        // 1000-declaration comment, to keep the library runs short.
        if (!c.passes || c.text.size() > 5000) continue;
        SCOPED_TRACE(c.what);
        // NONET keeps the library off the network, NOERROR and NOWARNING silence its reports, and
        // IGNORE_ENC makes it ignore the declared encoding.
        xmlDoc* tree = xmlReadMemory(c.text.data(), static_cast<int>(c.text.size()), "", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                         XML_PARSE_IGNORE_ENC);
        const bool wellFormed = tree != nullptr;
        xmlFreeDoc(tree);
        // A subset after the root passes the check, because only the prolog is read for
        // declarations. The library, however, rejects it as not well-formed, so it is the one
        // passing case expected to give no tree.
        EXPECT_EQ(wellFormed, std::string_view(c.what) != "a subset after the root");
    }
}

// ---- Namespace declarations -------------------------------------------------------

// Nested scopes, each element declaring prefixes, then prefixed names: the
// declarations are counted over the whole document, in every encoding.
TEST(XmlParserInputTest, NamespaceDeclarationsHaveACeiling) {
    // Builds nested elements, each declaring up to perElement prefixes, until `declarations` are
    // made. An innermost element then uses p0 and adds a default declaration, so the total is
    // declarations + 1. For example, nested(3, 1) opens three <e>, each declaring one prefix, then
    // adds xmlns='d', giving 4.
    const auto nested = [](std::size_t declarations, std::size_t perElement) {
        std::string text;
        std::size_t depth = 0;
        // depth counts the elements opened here, so that the same number of </e> can close them
        // below.
        for (std::size_t made = 0; made < declarations; ++depth) {
            text += "<e";
            for (std::size_t i = 0; i < perElement && made < declarations; ++i, ++made)
                text += " xmlns:p" + std::to_string(made) + "='u'";
            text += ">";
        }
        text += "<e><p0:x p0:a='1'/><x xmlns='d'/></e>";
        for (std::size_t i = 0; i < depth; ++i) text += "</e>";
        return "<r>" + text + "</r>";
    };
    // Short tags, many to a block of sixteen characters.
    std::string shortTags = "<r>";
    // The '<=' makes kMaxXmlNamespaceDeclarations + 1 tags, each holding one default declaration.
    for (std::size_t i = 0; i <= kMaxXmlNamespaceDeclarations; ++i) shortTags += "<a xmlns='b'/>";
    shortTags += "</r>";
    struct Case {
        const char* what;
        std::string body;
        std::size_t declarations;
    } cases[] = {
        {"none", "<r><x/></r>", 0},
        {"a few", nested(3, 1), 4},
        {"at the ceiling", nested(kMaxXmlNamespaceDeclarations - 1, 8),
         kMaxXmlNamespaceDeclarations},
        {"one over, nested", nested(kMaxXmlNamespaceDeclarations, 16),
         kMaxXmlNamespaceDeclarations + 1},
        {"one over, in one tag", nested(kMaxXmlNamespaceDeclarations, 1000),
         kMaxXmlNamespaceDeclarations + 1},
        {"one over, in short tags", shortTags, kMaxXmlNamespaceDeclarations + 1},
        {"names that only start like a declaration", "<r xmlnsx='1' xmlns-a='2' a:xmlns='3'/>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A document loads only when its total is at or under the ceiling. Exactly at the ceiling
        // loads; one over is refused, however the declarations are spread across tags.
        const bool loads = c.declarations <= kMaxXmlNamespaceDeclarations;
        EXPECT_EQ(CountXmlMarkup(c.body).namespaceDeclarations, c.declarations);
        EXPECT_EQ(Within(c.body), loads);
        // The plain UTF-8 bytes come first, followed by the same body in every tested encoding.
        // Both in-memory loaders must then agree with the count.
        std::vector<test::EncodedDocument> documents = {{"plain", Bytes(c.body)}};
        for (auto& encoded : test::EncodeInEveryTestedEncoding(c.body))
            documents.push_back(std::move(encoded));
        for (const auto& document : documents) {
            SCOPED_TRACE(document.encoding);
            EXPECT_EQ(XmlDocument::CreateFromMemory(document.bytes) != nullptr, loads);
            EXPECT_EQ(XmlDocument::CreateReadOnlyFromMemory(document.bytes) != nullptr, loads);
        }
    }
}

// ---- Decoding ----------------------------------------------------------------

// The same document in every encoding reads as the same text and the same
// counts; over the attribute ceiling or with an internal subset it is
// refused in each of them.
TEST(XmlParserInputTest, EveryEncodingIsJudgedOnItsDecodedText) {
    // Holds '=' and ';' inside a value, an entity in v, and a comment of '='. It has two start
    // tags, and r has the most attributes, with two.
    const std::string ordinary = "<r name='caf\xC3\xA9 =;=' v=\"&lt;\"><!-- ==== --><c a='1'/></r>";
    for (const auto& document : test::EncodeInEveryTestedEncoding(ordinary)) {
        SCOPED_TRACE(document.encoding);
        XmlParserInput input;
        ASSERT_TRUE(input.Prepare(document.bytes));
        // Only UTF-8 input is passed through as it is; every other encoding is converted.
        EXPECT_EQ(input.Converted(), std::string_view(document.encoding) != "UTF-8");
        const std::string_view text = input.Text();
        // In every encoding, Text() opens with a written-out declaration and ends with the body
        // unchanged, so the counts below run on the decoded form.
        ASSERT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\""));
        EXPECT_TRUE(text.ends_with(ordinary));
        const XmlMarkupCounts counts = CountXmlMarkup(text);
        EXPECT_EQ(counts.startTags, 2u);
        EXPECT_EQ(counts.mostAttributes, 2u);

        auto tree = XmlDocument::CreateFromMemory(document.bytes);
        ASSERT_NE(tree, nullptr);
        // Values come back decoded from whatever encoding the bytes were in.
        EXPECT_EQ(tree->GetAttribute(u"name").GetValue(), u"caf\u00e9 =;=");
        auto readOnly = XmlDocument::CreateReadOnlyFromMemory(document.bytes);
        ASSERT_NE(readOnly, nullptr);
        // The entity &lt; is expanded, so v reads as "<".
        EXPECT_EQ(readOnly->GetAttribute(u"v").GetValue(), u"<");
    }
    const std::string overCeiling = TagWithAttributes("c", kMaxXmlAttributesPerElement + 1) + "/>";
    // Prepare and both loaders must each refuse the bytes.
    const auto refused = [](const std::vector<std::uint8_t>& bytes) {
        XmlParserInput input;
        EXPECT_FALSE(input.Prepare(bytes));
        EXPECT_EQ(XmlDocument::CreateFromMemory(bytes), nullptr);
        EXPECT_EQ(XmlDocument::CreateReadOnlyFromMemory(bytes), nullptr);
    };
    // Two bodies that must fail in every encoding: one with a tag one over the attribute ceiling,
    // and one with an internal subset.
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
        // The bytes carry a mark and no declaration, so the refusal must come from the decoded
        // text.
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
    // The NUL case builds its string with an explicit length of 12, so the embedded '\0' is kept
    // instead of ending the literal.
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
        // ASSERT stops the case when loading goes against the expectation, so the document is
        // dereferenced below only when it exists.
        ASSERT_EQ(document != nullptr, c.loads);
        if (c.loads) {
            EXPECT_EQ(document->GetAttribute(u"v").GetValue(), c.value);
        }
        // The read-only loader must reach the same decision, although its value is not checked.
        EXPECT_EQ(XmlDocument::CreateReadOnlyFromMemory(c.bytes) != nullptr, c.loads);
    }
}

// What libxml2 itself makes of the bytes, reading their declaration as it
// does: whether they load, and the root's attribute v.
struct LibraryReading {
    // Stays false unless the library returns a tree that has a root element.
    bool loads = false;
    // Left empty when the root has no attribute v.
    std::u16string value;
};

LibraryReading ReadByTheLibrary(const std::vector<std::uint8_t>& bytes) {
    LibraryReading reading;
    // Unlike the prolog test, this call passes no XML_PARSE_IGNORE_ENC, so the library decodes by
    // the bytes' own declaration and mark.
    xmlDoc* tree = xmlReadMemory(reinterpret_cast<const char*>(bytes.data()),
                                 static_cast<int>(bytes.size()), "", nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (tree == nullptr) return reading;
    xmlNode* root = xmlDocGetRootElement(tree);
    if (root != nullptr) {
        reading.loads = true;
        // xmlGetProp returns a copy allocated by the library. It is converted to UTF-16, then
        // released with xmlFree.
        xmlChar* value = xmlGetProp(root, BAD_CAST "v");
        if (value != nullptr)
            reading.value = Utf8ToWide(reinterpret_cast<const char*>(value));
        xmlFree(value);
    }
    // The tree is freed on every path that creates one; a null tree returned earlier.
    xmlFreeDoc(tree);
    return reading;
}

// Ordinary documents in the encodings that real ones use load as the
// library reads them; so do UTF-16 and UCS-4 documents whose declaration
// names their own family, however the library spells it. A name of another
// encoding than the byte order is refused.
TEST(XmlParserInputTest, OrdinaryEncodingsAndFamilyLabelsLoadAsTheLibraryReadsThem) {
    // '%' marks where the label goes. A null label removes the declaration altogether, for the
    // undeclared UCS-4BE case.
    const std::string declared = "<?xml version='1.0' encoding='%'?>";
    const auto document = [&](const char* label, std::string_view body, const char* charset,
                              std::string_view bom = {}) {
        std::string text = declared;
        if (label == nullptr) {
            text.clear();
        } else {
            text.replace(text.find('%'), 1, label);
        }
        // The declaration is encoded together with the body in `charset`, so a label can name a
        // different encoding from the one the bytes are in.
        return test::EncodeText(text + std::string(body), charset, bom);
    };
    // Each body starts its value the way the check near the end of the loop expects: body and
    // latin start one way, japanese another, and the windows-1252 case a third.
    const std::string body = "<r v='caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC'/>";
    const std::string japanese = "<r v='\xE6\x97\xA5\xE6\x9C\xAC'/>";
    const std::string latin = "<r v='caf\xC3\xA9 \xC2\xB5'/>";
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool loads;
    } cases[] = {
        {"Shift_JIS", document("Shift_JIS", japanese, "SHIFT_JIS"), true},
        {"EUC-JP", document("EUC-JP", japanese, "EUC-JP"), true},
        {"ISO-2022-JP", document("ISO-2022-JP", japanese, "ISO-2022-JP"), true},
        {"GB18030", document("GB18030", body, "GB18030"), true},
        {"windows-1252", document("windows-1252", "<r v='\xE2\x82\xAC \xC3\xA9'/>", "CP1252"),
         true},
        {"ISO-8859-1", document("ISO-8859-1", latin, "ISO-8859-1"), true},
        {"UTF-16LE with a mark", document("UTF-16", body, "UTF-16LE", "\xFF\xFE"), true},
        {"UTF-16BE with a mark", document("UTF-16", body, "UTF-16BE", "\xFE\xFF"), true},
        {"UTF-16LE without a mark", document("UTF-16", body, "UTF-16LE"), true},
        {"UTF-16BE without a mark", document("UTF-16", body, "UTF-16BE"), true},
        {"UTF-8 with a mark", document("UTF-8", body, "UTF-8", "\xEF\xBB\xBF"), true},
        {"UCS-4BE without a declaration", document(nullptr, body, "UCS-4BE"), true},
        {"UCS-4BE labelled UCS-4", document("UCS-4", body, "UCS-4BE"), true},
        {"UCS-4BE labelled ISO-10646-UCS-4", document("ISO-10646-UCS-4", body, "UCS-4BE"), true},
        {"UCS-4BE labelled ucs4", document("ucs4", body, "UCS-4BE"), true},
        {"UTF-16LE labelled UCS-2", document("UCS-2", body, "UTF-16LE", "\xFF\xFE"), true},
        {"UTF-16LE labelled ISO-10646-UCS-2", document("ISO-10646-UCS-2", body, "UTF-16LE"), true},
        // The library keeps its byte order for any UTF-16 label.
        {"UCS-4BE labelled UTF-16", document("UTF-16", body, "UCS-4BE"), true},
        {"UCS-4BE labelled ISO-8859-1", document("ISO-8859-1", latin, "UCS-4BE"), false},
        {"UTF-16LE labelled UCS-4", document("UCS-4", body, "UTF-16LE", "\xFF\xFE"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The library's reading is taken for every case but compared only where the case is
        // expected to load.
        const LibraryReading library = ReadByTheLibrary(c.bytes);
        auto tree = XmlDocument::CreateFromMemory(c.bytes);
        ASSERT_EQ(tree != nullptr, c.loads);
        EXPECT_EQ(XmlDocument::CreateReadOnlyFromMemory(c.bytes) != nullptr, c.loads);
        // Refused cases stop here; the library's own reading of them is not checked.
        if (!c.loads) continue;
        EXPECT_TRUE(library.loads);
        const std::u16string value = tree->GetAttribute(u"v").GetValue();
        // A loaded document must give the root's v exactly as libxml2 itself decodes it.
        EXPECT_EQ(value, library.value);
        // Guards against a value that both readings get wrong in the same way: it must start as
        // one of the three known texts.
        EXPECT_TRUE(value.starts_with(u"caf\u00e9") || value.starts_with(u"\u20ac") ||
                    value == u"\u65e5\u672c");
    }
}

// Decoding stops once its output passes the ceiling on the text: one TSCII
// byte decodes to twelve bytes of UTF-8. The decoded text of any encoding
// counts against that ceiling, not the bytes given.
TEST(XmlParserInputTest, DecodedTextHasACeiling) {
    const std::string head = "<?xml version='1.0' encoding='TSCII'?><r v='";
    // tscii(n) puts n filler bytes into v. The test expects each of them to decode to twelve bytes
    // of UTF-8.
    const auto tscii = [&](std::size_t bytes) {
        std::vector<std::uint8_t> document = Bytes(head);
        document.insert(document.end(), bytes, 0x82);
        for (char c : std::string_view("'/>")) document.push_back(static_cast<std::uint8_t>(c));
        return document;
    };
    XmlParserInput input;
    ASSERT_TRUE(input.Prepare(tscii(10)));
    // Ten filler bytes become 10 × 12 = 120 bytes of text between the head and the closing "'/>".
    EXPECT_EQ(input.Text().size(), head.size() + 10 * 12 + 3);
    // kMaxXmlTextBytes / 12 + 1 filler bytes decode to (kMaxXmlTextBytes / 12 + 1) × 12 bytes,
    // which is more than kMaxXmlTextBytes even though the input itself is far smaller.
    EXPECT_FALSE(input.Prepare(tscii(kMaxXmlTextBytes / 12 + 1)));
    EXPECT_EQ(XmlDocument::CreateReadOnlyFromMemory(tscii(kMaxXmlTextBytes / 12 + 1)), nullptr);

    // A comment pads the document to `size` bytes of UTF-8.
    const auto padded = [](std::size_t size) {
        const std::string open = "<r><!--", close = "--></r>";
        return open + std::string(size - open.size() - close.size(), 'x') + close;
    };
    const std::string atCeiling = padded(kMaxXmlTextBytes);
    const std::string overCeiling = padded(kMaxXmlTextBytes + 1);
    // Text of exactly kMaxXmlTextBytes passes; one byte more is refused.
    EXPECT_TRUE(input.Prepare(Bytes(atCeiling)));
    EXPECT_NE(XmlDocument::CreateReadOnlyFromMemory(Bytes(atCeiling)), nullptr);
    EXPECT_FALSE(input.Prepare(Bytes(overCeiling)));
    EXPECT_EQ(XmlDocument::CreateReadOnlyFromMemory(Bytes(overCeiling)), nullptr);
    // With a byte-order mark, which the text does not hold.
    EXPECT_TRUE(input.Prepare(Bytes("\xEF\xBB\xBF" + atCeiling)));
    // UTF-16 of the same text: twice the bytes, the same decision.
    EXPECT_TRUE(input.Prepare(test::EncodeText(atCeiling, "UTF-16LE", "\xFF\xFE")));
    EXPECT_TRUE(input.Converted());
    EXPECT_EQ(input.Text().size(), kMaxXmlTextBytes);
    EXPECT_FALSE(input.Prepare(test::EncodeText(overCeiling, "UTF-16LE", "\xFF\xFE")));
}

// Each attribute that the parser reads takes at least five characters of
// its tag: the narrowest tags (the shortest distinct names, empty values)
// at and one over the attribute ceiling decide as the ceiling says.
TEST(XmlParserInputTest, TheNarrowestTagsAtTheAttributeCeiling) {
    std::vector<std::string> names;
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    // One-letter names come first, then two-letter ones, so the tag stays as short as distinct
    // names allow. The 53 letters give 53 + 53 × 53 = 2862 names, which bounds count.
    for (char c : letters) names.emplace_back(1, c);
    for (char c : letters)
        for (char d : letters) names.push_back(std::string{c, d});
    const auto narrowest = [&](std::size_t count) {
        std::string tag = "<r";
        // Each attribute adds " x=''", five characters for a one-letter name and six for a
        // two-letter one.
        for (std::size_t i = 0; i < count; ++i) tag += " " + names[i] + "=''";
        return tag + "/>";
    };
    for (const std::size_t count : {kMaxXmlAttributesPerElement, kMaxXmlAttributesPerElement + 1}) {
        SCOPED_TRACE(count);
        const std::string tag = narrowest(count);
        const bool loads = count <= kMaxXmlAttributesPerElement;
        EXPECT_EQ(XmlDocument::CreateFromMemory(Bytes(tag)) != nullptr, loads);
        EXPECT_EQ(XmlDocument::CreateReadOnlyFromMemory(Bytes(tag)) != nullptr, loads);
        EXPECT_EQ(Within(tag), loads);
        // The same tag as a child with a sibling must decide the same way as it does as the root.
        EXPECT_EQ(Within("<a>" + tag + "<b/></a>"), loads);
    }
}

// ---- Hostile documents ---------------------------------------------------------

// Documents that made the parser's work grow with the square of their size
// (attribute defaults of an internal subset given to every element; one
// start tag of very many attributes) are refused before they are parsed, by
// every way of loading, in every encoding, and quickly.
TEST(XmlParserInputTest, HostileDocumentsAreRefusedWithinBounds) {
    // 20000 attribute defaults for item, followed by 200 item elements that would each receive all
    // of them.
    std::string defaults = "<!DOCTYPE r [<!ATTLIST item";
    for (int i = 0; i < 20000; ++i) defaults += " a" + std::to_string(i) + " CDATA ''";
    defaults += ">]><r>";
    for (int i = 0; i < 200; ++i) defaults += "<item/>";
    defaults += "</r>";
    // The same after an error that keeps the parser from telling anyone
    // about the declaration (a bad standalone value).
    const std::string afterError = "<?xml version='1.0' standalone='maybe'?>" + defaults;
    // A single root tag of 100000 attributes, far past kMaxXmlAttributesPerElement.
    const std::string wideRoot = TagWithAttributes("r", 100000) + "/>";

    // The folder name includes the gtest random seed, so runs with different seeds do not share a
    // folder.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("xml_parser_input_test_" +
         std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    // Pointers avoid copying bodies that run to hundreds of kilobytes.
    for (const std::string* body :
         std::initializer_list<const std::string*>{&defaults, &afterError, &wideRoot}) {
        std::vector<test::EncodedDocument> documents = {{"plain", Bytes(*body)}};
        for (auto& encoded : test::EncodeInEveryTestedEncoding(*body))
            documents.push_back(std::move(encoded));
        for (const auto& document : documents) {
            SCOPED_TRACE(std::string(document.encoding) + " " + body->substr(0, 40));
            // The clock covers the two in-memory loads, the file write and the file load together.
            const auto started = std::chrono::steady_clock::now();
            EXPECT_EQ(XmlDocument::CreateFromMemory(document.bytes), nullptr);
            EXPECT_EQ(XmlDocument::CreateReadOnlyFromMemory(document.bytes), nullptr);
            const auto file = folder / "hostile.xml";
            // Each document replaces the last in the same file. The temporary stream is closed at
            // the end of the statement, so the bytes are on disk before LoadFromFile reads them.
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(document.bytes.data()),
                       static_cast<std::streamsize>(document.bytes.size()));
            XmlDocument fromFile;
            // LoadFromFile takes a wide path, so the path is converted from its UTF-8 string.
            EXPECT_FALSE(fromFile.LoadFromFile(Utf8ToWide(file.string())));
            // A backstop only: unchecked, each of these takes seconds in an
            // optimised build and far longer under the sanitizers.
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        }
    }
    // The error_code overload keeps a failed cleanup from throwing and failing the test after its
    // checks have run.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace capsdb
