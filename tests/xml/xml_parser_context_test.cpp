// The parser context that every parse shares: no internal subset is read by
// any route, the parse stops at its first error, and the text is read where
// it lies.
#include "capsdb/xml/xml_parser_context.h"

#include <gtest/gtest.h>
#include <libxml/dict.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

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
#include "capsdb/xml/xml_library_messages.h"
#include "capsdb/xml/xml_lock.h"
#include "capsdb/xml/xml_parser_input.h"

namespace capsdb {
namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                         text.size());
}

// A document whose public identifier's literal ends, for the parser, before
// the character that closes it for a reader that looks only for the matching
// quote; the parser then reads the system literal and an internal subset that
// gives `attributes` defaults to every <item/>.
std::string PublicIdentifierSubset(std::string_view publicLiteral, std::size_t attributes,
                                   std::size_t items) {
    std::string text = "<!DOCTYPE qmt PUBLIC " + std::string(publicLiteral) + " [<!ATTLIST item";
    for (std::size_t i = 0; i < attributes; ++i)
        text += " subset" + std::to_string(i) + " CDATA ''";
    text += ">]><qmt>";
    for (std::size_t i = 0; i < items; ++i) text += "<item/>";
    return text + "</qmt>";
}

const std::string kQuoteInPublicId = PublicIdentifierSubset("'x\"'>\"", 20, 4);
const std::string kTabInPublicId = PublicIdentifierSubset("\"x\t'\">'", 20, 4);

// What one parse through a context showed: the elements that reached the
// callbacks, the errors the library raised, and how many of the names that
// only an internal subset holds reached the parser (counted whether or not
// an error was raised).
struct Observed {
    bool parsed = false;
    int elements = 0;
    int errors = 0;
    int subsetNamesRead = 0;
    bool readInPlace = true;  // every element was read from the given memory
};

// The names "subset0", "subset1", ... of the attributes that the internal
// subsets of these tests declare.
constexpr int kSubsetNames = 20;

struct Observer {
    xmlStructuredErrorFunc recordError = nullptr;
    xmlParserCtxt* context = nullptr;
    const char* begin = nullptr;
    const char* end = nullptr;
    Observed seen;

    static Observer& Of(void* context) {
        return *static_cast<Observer*>(XmlParserContext::UserData(context));
    }
    // The library calls this before it reads anything of the document.
    static void StartDocument(void* context) {
        Of(context).context = static_cast<xmlParserCtxt*>(context);
    }
    static void Start(void* context, const xmlChar*, const xmlChar*, const xmlChar*, int,
                      const xmlChar**, int, int, const xmlChar**) {
        Observer& self = Of(context);
        ++self.seen.elements;
        const auto* at =
            reinterpret_cast<const char*>(static_cast<xmlParserCtxt*>(context)->input->cur);
        if (at < self.begin || at > self.end) self.seen.readInPlace = false;
    }
    // Counts the error and hands it on to the context's own handler.
    static void Error(void* context, xmlErrorPtr error) {
        Observer& self = Of(context);
        ++self.seen.errors;
        self.context = static_cast<xmlParserCtxt*>(context);
        self.recordError(context, error);
    }
};

// Parses through the context, which keeps nothing but counts. `text` is
// where the context reads the document.
Observed ObserveThrough(XmlParserContext& context, std::string_view text) {
    EXPECT_TRUE(context.Ready());
    if (!context.Ready()) return {};
    Observer observer;
    observer.begin = text.data();
    observer.end = observer.begin + text.size();
    xmlSAXHandler& handler = context.Handler();
    observer.recordError = handler.serror;
    handler.serror = &Observer::Error;
    handler.startDocument = &Observer::StartDocument;
    handler.startElementNs = &Observer::Start;
    handler.endElementNs = nullptr;
    handler.characters = nullptr;
    handler.reference = nullptr;
    context.SetUserData(&observer);
    observer.seen.parsed = context.Parse();
    EXPECT_NE(observer.context, nullptr);
    if (observer.context != nullptr) {
        for (int i = 0; i < kSubsetNames; ++i) {
            const std::string name = "subset" + std::to_string(i);
            if (xmlDictExists(observer.context->dict, BAD_CAST name.c_str(), -1) != nullptr)
                ++observer.seen.subsetNamesRead;
        }
    }
    xmlResetLastError();
    return observer.seen;
}

// The bytes prepared as every load prepares them, then parsed.
Observed Observe(std::span<const std::uint8_t> bytes) {
    XmlLock lock;
    XmlLibraryMessagesOff quiet;
    XmlParserInput input;
    EXPECT_TRUE(input.Prepare(bytes));
    XmlParserContext context(input, XmlParserContext::Target::Elements);
    return ObserveThrough(context, input.Text());
}

// The UTF-8 text parsed as it is, without the checks made before a parse:
// what the context does on its own.
Observed ObserveUnchecked(std::string_view text) {
    XmlLock lock;
    XmlLibraryMessagesOff quiet;
    XmlParserContext context(text, XmlParserContext::Target::Elements);
    return ObserveThrough(context, text);
}

// A file holding the text, removed afterwards.
class ScratchFile {
public:
    explicit ScratchFile(std::string_view text)
        : path_(std::filesystem::temp_directory_path() /
                ("xml_parser_context_test_" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".xml")) {
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    std::u16string Path() const { return Utf8ToWide(path_.string()); }

private:
    std::filesystem::path path_;
};

// The subset names that a parse by the library alone (its own context over
// the text, no handler of ours) reads.
int SubsetNamesReadByTheLibraryAlone(const std::string& text) {
    XmlLock lock;
    XmlLibraryMessagesOff quiet;
    xmlParserCtxt* context = xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size()));
    if (context == nullptr) return -1;
    xmlCtxtUseOptions(context, kXmlParseOptions);
    xmlParseDocument(context);
    int read = 0;
    for (int i = 0; i < kSubsetNames; ++i) {
        const std::string name = "subset" + std::to_string(i);
        if (xmlDictExists(context->dict, BAD_CAST name.c_str(), -1) != nullptr) ++read;
    }
    if (context->myDoc != nullptr) xmlFreeDoc(context->myDoc);
    xmlFreeParserCtxt(context);
    xmlResetLastError();
    return read;
}

// An internal subset that gives `attributes` defaults to every <item/>, with
// what comes before it in the document type declaration.
std::string SubsetAfter(std::string_view declaration, std::size_t attributes = kSubsetNames) {
    std::string text = std::string(declaration) + "[<!ATTLIST item";
    for (std::size_t i = 0; i < attributes; ++i)
        text += " subset" + std::to_string(i) + " CDATA ''";
    return text + ">]><qmt><item/><item/></qmt>";
}

TEST(XmlParserContextTest, NoInternalSubsetIsReadByAnyRoute) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        // No error comes before these subsets: only the document type
        // handler keeps the parser from them.
        {"a subset after the name", SubsetAfter("<!DOCTYPE qmt ")},
        {"a subset after a system identifier", SubsetAfter("<!DOCTYPE qmt SYSTEM 'q.dtd'")},
        {"a subset right after the declaration's end", SubsetAfter("<!DOCTYPE qmt>")},
        {"a subset after the declaration's end and blanks", SubsetAfter("<!DOCTYPE qmt> \n")},
        // An error comes first, and the handler is not called: the parse
        // ends where the error was raised, before the subset.
        {"a subset where the system literal should be", SubsetAfter("<!DOCTYPE qmt SYSTEM")},
        {"a subset where the public literal should be", SubsetAfter("<!DOCTYPE qmt PUBLIC ")},
        {"a quote ends the public identifier for the parser", kQuoteInPublicId},
        {"a tab ends the public identifier for the parser", kTabInPublicId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(XmlDocument::CreateFromMemory(Bytes(c.text)), nullptr);
        EXPECT_EQ(XmlDocument::CreateReadOnlyFromMemory(Bytes(c.text)), nullptr);
        XmlElementStore store;
        EXPECT_EQ(store.Parse(Bytes(c.text)), XmlElementStore::ParseResult::Malformed);
        EXPECT_TRUE(store.Elements().empty());
        const ScratchFile file(c.text);
        XmlDocument fromFile;
        EXPECT_FALSE(fromFile.LoadFromFile(file.Path()));
        EXPECT_TRUE(fromFile.IsNotElement());

        const Observed seen = ObserveUnchecked(c.text);
        EXPECT_FALSE(seen.parsed);
        EXPECT_EQ(seen.elements, 0);
        EXPECT_EQ(seen.subsetNamesRead, 0);
    }
    // The count sees a subset that the library reads when nothing stops it.
    EXPECT_EQ(SubsetNamesReadByTheLibraryAlone(SubsetAfter("<!DOCTYPE qmt>")), kSubsetNames);
}

TEST(XmlParserContextTest, StopsAtTheFirstErrorAndOnlyThere) {
    struct Case {
        const char* what;
        std::string text;
        bool parsed;
        int elements;  // that reached the callbacks
        int errors;    // that the library raised; a stopped parse may raise
                       // one more on its way out of the value it was in
    };
    const Case cases[] = {
        // Behind an external DTD an undeclared entity is no fatal error: the
        // library would go on with its callbacks live.
        {"undeclared entity behind a system identifier",
         "<!DOCTYPE r SYSTEM 'r.dtd'><r><a/>&e;<b/>&f;<c/></r>", false, 2, 1},
        {"undeclared entity in a value behind a public identifier",
         "<!DOCTYPE r PUBLIC 'p' 'r.dtd'><r><a v='&e;'/><b v='&f;'/></r>", false, 1, 2},
        // A fatal error silences the callbacks, but the library would raise
        // an error for every later fault.
        {"undeclared entities without a declaration", "<r>&e;<a/>&f;&g;</r>", false, 1, 1},
        {"mismatched tags, then more faults", "<r><a></b><c></d>&e;</r>", false, 2, 1},
        {"a document type declaration that does not end", "<!DOCTYPE r SYSTEM 'r.dtd' x><r/>",
         false, 0, 0},
        // Namespace errors and warnings leave the document as it was.
        {"prefix bound to no namespace", "<r><p:a/><b/></r>", true, 3, 1},
        {"unknown 1.x version", "<?xml version='1.1'?><r><a/></r>", true, 2, 1},
        {"ordinary references behind a system identifier",
         "<!DOCTYPE r SYSTEM 'r.dtd'><r a='&amp;&#65;'>&lt;&#x42;<a/></r>", true, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Observed seen = ObserveUnchecked(c.text);
        EXPECT_EQ(seen.parsed, c.parsed);
        EXPECT_EQ(seen.elements, c.elements);
        EXPECT_EQ(seen.errors, c.errors);
        // The tree and the store refuse exactly the documents stopped here.
        EXPECT_EQ(XmlDocument::CreateFromMemory(Bytes(c.text)) != nullptr, c.parsed);
        XmlElementStore store;
        EXPECT_EQ(store.Parse(Bytes(c.text)) == XmlElementStore::ParseResult::Stored, c.parsed);
    }
}

// A tree keeps the document type declaration as the library's own handler
// makes it: a DTD node with the name and the identifiers, and nothing else.
TEST(XmlParserContextTest, ATreeKeepsTheDocumentTypeDeclaration) {
    struct Case {
        std::string text;
        const char* name;  // null: no DTD node
        const char* publicId;
        const char* systemId;
    };
    const Case cases[] = {
        {"<!DOCTYPE r PUBLIC '-//Q//DTD R//EN' 'r.dtd'><r/>", "r", "-//Q//DTD R//EN", "r.dtd"},
        {"<!DOCTYPE r SYSTEM 'r.dtd' ><r/>", "r", nullptr, "r.dtd"},
        {"<!DOCTYPE r><r/>", "r", nullptr, nullptr},
        {"<r/>", nullptr, nullptr, nullptr},
    };
    const auto text = [](const xmlChar* value) {
        return value == nullptr ? std::string("-")
                                : std::string(reinterpret_cast<const char*>(value));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        XmlLock lock;
        XmlLibraryMessagesOff quiet;
        XmlParserInput input;
        ASSERT_TRUE(input.Prepare(Bytes(c.text)));
        XmlParserContext context(input, XmlParserContext::Target::Tree);
        ASSERT_TRUE(context.Parse());
        xmlDoc* tree = context.TakeTree();
        ASSERT_NE(tree, nullptr);
        const xmlDtd* dtd = tree->intSubset;
        EXPECT_EQ(dtd != nullptr, c.name != nullptr);
        if (dtd != nullptr) {
            EXPECT_EQ(text(dtd->name), c.name);
            EXPECT_EQ(text(dtd->ExternalID), c.publicId == nullptr ? "-" : c.publicId);
            EXPECT_EQ(text(dtd->SystemID), c.systemId == nullptr ? "-" : c.systemId);
            EXPECT_EQ(dtd->children, nullptr);
        }
        xmlFreeDoc(tree);
    }
}

TEST(XmlParserContextTest, ReadsAConvertedTextWhereTheInputKeepsIt) {
    const std::string utf8 = "<r><a/><b/></r>";
    std::string utf16 = "\xFF\xFE";
    for (char c : utf8) utf16 += std::string{c, '\0'};
    struct Case {
        const char* what;
        std::string bytes;
        bool inPlace;
    };
    const Case cases[] = {
        {"a converted text", utf16, true},
        {"UTF-8 bytes, copied once", utf8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Observed seen = Observe(Bytes(c.bytes));
        EXPECT_TRUE(seen.parsed);
        EXPECT_EQ(seen.elements, 3);
        EXPECT_EQ(seen.readInPlace, c.inPlace);
    }
}

}  // namespace
}  // namespace capsdb
