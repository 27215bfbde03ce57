// Documents with a fatal error somewhere in their text: each does not load,
// by any route, in UTF-8 and in UTF-16, however far into the text the error
// lies. The parser goes on reading the text after raising an error (a name
// from where it began, say), so the error must not move the text under it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_document.h"
#include "capsdb/xml/xml_element_store.h"

namespace capsdb {
namespace {

// UTF-8 of characters that XML does not allow anywhere, but that decode.
const std::string kNonCharFFFF = "\xEF\xBF\xBF";
const std::string kNonCharFFFE = "\xEF\xBF\xBE";

struct Fault {
    const char* what;
    std::string prolog;  // before the root element and the comment
    std::string body;    // inside the root element, after the comment
};

// One document for each kind of fatal error the parser raises, by where it
// lies in the text.
std::vector<Fault> Faults() {
    return {
        // Names.
        {"U+FFFF in an element name", "", "<eeee" + kNonCharFFFF + "/>"},
        {"U+FFFE in an attribute name", "", "<e aaaa" + kNonCharFFFE + "='1'/>"},
        {"U+FFFF in an end tag's name", "", "<e></e" + kNonCharFFFF + ">"},
        {"a name that starts with a digit", "", "<1e/>"},
        {"an end tag of another name", "", "<e></f>"},
        // Attributes.
        {"U+FFFF in an attribute value", "", "<e a='1" + kNonCharFFFF + "'/>"},
        {"an attribute without a value", "", "<e a/>"},
        {"an attribute given twice", "", "<e a='1' a='2'/>"},
        {"a < in an attribute value", "", "<e a='<'/>"},
        {"an attribute value that does not end", "", "<e a='1/>"},
        // References.
        {"an undeclared entity", "", "&undeclared;"},
        {"an undeclared entity in a value", "", "<e a='&undeclared;'/>"},
        {"a character reference to no character", "", "&#0;"},
        {"a character reference to U+FFFF", "", "&#xFFFF;"},
        {"a reference without a name", "", "&;"},
        {"a reference that does not end", "", "&amp"},
        // Comments.
        {"U+FFFF in a comment", "", "<!--" + kNonCharFFFF + "-->"},
        {"two hyphens in a comment", "", "<!-- a -- b -->"},
        {"a comment that does not end", "", "<!-- a"},
        // CDATA sections.
        {"U+FFFF in a CDATA section", "", "<![CDATA[" + kNonCharFFFF + "]]>"},
        {"a CDATA section that does not end", "", "<![CDATA[ a"},
        {"the end of a CDATA section in text", "", "a ]]> b"},
        // Text and processing instructions.
        {"U+FFFE in text", "", "a" + kNonCharFFFE + "b"},
        {"U+FFFF in a processing instruction", "", "<?pi " + kNonCharFFFF + "?>"},
        // The prolog.
        {"U+FFFF in a comment of the prolog", "<!--" + kNonCharFFFF + "-->", ""},
        {"text in the prolog", "text", ""},
        {"an XML declaration after the start", "<!-- a --><?xml version='1.0'?>", ""},
        {"U+FFFF in a processing instruction of the prolog", "<?pi " + kNonCharFFFF + "?>", ""},
    };
}

// The document: the prolog, a comment of `commentBytes` bytes, then the body
// inside the root element.
std::string Document(const Fault& fault, std::size_t commentBytes) {
    std::string text = fault.prolog + "<r><!--";
    text.append(commentBytes, 'c');
    return text + "-->" + fault.body + "</r>";
}

// The same text in UTF-16LE with a byte-order mark.
std::string Utf16(std::string_view utf8) {
    const std::u16string wide = Utf8ToWide(utf8);
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : wide) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                         text.size());
}

// Expects that no route loads the bytes: tree, read-only, store and file.
void ExpectNoRouteLoads(std::string_view bytes) {
    EXPECT_EQ(XmlDocument::CreateFromMemory(Bytes(bytes)), nullptr);
    EXPECT_EQ(XmlDocument::CreateReadOnlyFromMemory(Bytes(bytes)), nullptr);
    XmlElementStore store;
    EXPECT_EQ(store.Parse(Bytes(bytes)), XmlElementStore::ParseResult::Malformed);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("xml_fatal_error_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         ".xml");
    std::ofstream(path, std::ios::binary) << bytes;
    XmlDocument fromFile;
    EXPECT_FALSE(fromFile.LoadFromFile(Utf8ToWide(path.string())));
    std::filesystem::remove(path);
}

TEST(XmlFatalErrorTest, NoDocumentWithAFatalErrorLoadsByAnyRoute) {
    for (const Fault& fault : Faults()) {
        SCOPED_TRACE(fault.what);
        const std::string utf8 = Document(fault, 1000);
        {
            SCOPED_TRACE("UTF-8");
            ExpectNoRouteLoads(utf8);
        }
        {
            SCOPED_TRACE("UTF-16");
            ExpectNoRouteLoads(Utf16(utf8));
        }
    }
    // The same documents without their faults load.
    for (const std::string& good : {Document({"", "", "<e a='1'/>"}, 1000),
                                    Utf16(Document({"", "", "<e a='1'/>"}, 1000))}) {
        EXPECT_NE(XmlDocument::CreateFromMemory(Bytes(good)), nullptr);
        XmlElementStore store;
        EXPECT_EQ(store.Parse(Bytes(good)), XmlElementStore::ParseResult::Stored);
    }
}

// A name's fault far into a long text: the parser reads the name from where
// it began, megabytes after the start of its input.
TEST(XmlFatalErrorTest, AFaultyNameFarIntoTheTextDoesNotLoad) {
    const Fault faults[] = {
        {"U+FFFF in an element name", "", "<eeee" + kNonCharFFFF + "/>"},
        {"U+FFFE in an attribute name", "", "<e aaaa" + kNonCharFFFE + "='1'/>"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        const std::string utf8 = Document(fault, 1500 * 1024);
        EXPECT_EQ(XmlDocument::CreateFromMemory(Bytes(utf8)), nullptr);
        EXPECT_EQ(XmlDocument::CreateFromMemory(Bytes(Utf16(utf8))), nullptr);
        XmlElementStore store;
        EXPECT_EQ(store.Parse(Bytes(utf8)), XmlElementStore::ParseResult::Malformed);
    }
}

}  // namespace
}  // namespace capsdb
