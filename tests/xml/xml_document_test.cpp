/*
 * Tests XmlDocument from end to end: which buffers and files load, that loads and selections print
 * nothing to standard error, how the cursor walks, what SelectElements returns, and how the
 * append, replace and merge edits copy subtrees between documents or within one. The edit tests
 * include edits that remove nodes the cursor, later destinations or the source still point at.
 * Small helpers turn a selection into a blank-joined string of names or attribute values, so each
 * expectation is one string comparison. ScratchFolder gives the file tests their own directory.
 * The last tests cover path resolvers and loads on four threads at once.
 */
#include "capsdb/xml/xml_document.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_element_store.h"
#include "tests/support/standard_error_capture.h"

namespace capsdb {
namespace {

// Copies the text byte for byte, so a string literal can carry any encoding's bytes, a byte-order
// mark or bytes that are not valid UTF-8.
std::vector<std::uint8_t> Bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Returns null on any failed load; each test asserts non-null before using the document, as every
// later call dereferences it.
std::unique_ptr<XmlDocument> Load(std::string_view text) {
    return XmlDocument::CreateFromMemory(Bytes(text));
}

// Names of the selected elements, joined with blanks, for compact checks.
std::string Names(const std::vector<XmlElement>& elements) {
    // An empty selection gives an empty string, so the cases that expect nothing compare with "".
    std::string joined;
    for (const XmlElement& element : elements) {
        if (!joined.empty()) joined += ' ';
        joined += WideToUtf8(element.GetName());
    }
    return joined;
}

// The given attribute of each selected element ("-" when absent), joined.
std::string Attributes(const std::vector<XmlElement>& elements, std::u16string_view name) {
    std::string joined;
    for (const XmlElement& element : elements) {
        if (!joined.empty()) joined += ' ';
        const XmlAttributeValue value = element.GetAttribute(name);
        // An absent attribute prints "-" and an empty one prints nothing, so the joined text tells
        // a missing attribute from an empty one.
        joined += value.HasValue() ? WideToUtf8(value.GetValue()) : "-";
    }
    return joined;
}

// A scratch folder for the tests that need files, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder() {
        // The run's random seed and the test's name make up the folder name, so each test of a run
        // writes to a folder of its own; create_directories also accepts a folder that is already
        // there.
        path_ = std::filesystem::temp_directory_path() /
                ("xml_document_test_" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        // The error_code overload reports a failure instead of throwing, which a destructor must
        // not do; a folder that cannot be removed is left behind.
        std::filesystem::remove_all(path_, ignored);
    }
    std::string Write(const std::string& name, std::string_view content) const {
        const auto file = path_ / name;
        // The stream is a temporary, so the file is flushed and closed before the path is
        // returned; binary mode writes the bytes unchanged.
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }

private:
    std::filesystem::path path_;
};

// ---- Loading ---------------------------------------------------------------

TEST(XmlDocumentLoad, AcceptsWellFormedDocumentsWithARootElementOnly) {
    struct Case {
        const char* label;
        std::string bytes;
        const char* root;  // null: the load must fail
    };
    const std::string bom = "\xEF\xBB\xBF";
    // Each case names its root element, or null when both load paths must fail; the
    // byte-order-mark cases check that a full UTF-8 mark is skipped, while a partial mark, or a
    // mark with nothing after it, is not a document.
    const Case cases[] = {
        {"plain", "<psd a='1'/>", "psd"},
        {"declaration", "<?xml version='1.0' encoding='UTF-8'?><psd/>", "psd"},
        {"byte-order mark skipped", bom + "<?xml version='1.0'?><psd/>", "psd"},
        {"comment before the root", "<!-- lead --><?pi x?><root/>", "root"},
        {"empty buffer", "", nullptr},
        {"byte-order mark only", bom, nullptr},
        {"one byte", "<", nullptr},
        {"two bytes", "<a", nullptr},
        {"two bytes of a byte-order mark", "\xEF\xBB", nullptr},
        {"only a comment", "<?xml version='1.0'?><!-- nothing -->", nullptr},
        {"only a processing instruction", "<?xml version='1.0'?><?target data?>", nullptr},
        {"unclosed element", "<a><b></a>", nullptr},
        {"two roots", "<a/><b/>", nullptr},
        {"invalid UTF-8", "<a v='\xC3\x28'/>", nullptr},
        {"text only", "just text", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto document = Load(c.bytes);
        if (c.root == nullptr) {
            EXPECT_EQ(document, nullptr);
            // Each failing case is checked again through LoadFromMemory on a fresh document, so
            // the factory and the member load refuse the same bytes.
            XmlDocument empty;
            EXPECT_FALSE(empty.LoadFromMemory(Bytes(c.bytes)));
            continue;
        }
        ASSERT_NE(document, nullptr);
        EXPECT_FALSE(document->IsNotElement());
        // A loaded document puts the cursor on its root element.
        EXPECT_EQ(WideToUtf8(document->GetName()), c.root);
    }
}

TEST(XmlDocumentLoad, DeclaredEncodingIsHonouredAndTextComesBackAsUtf16) {
    // The declared ISO-8859-1 decides how the single byte 0xE9 is read; it must come back as the
    // one UTF-16 unit U+00E9.
    auto latin1 = Load("<?xml version='1.0' encoding='ISO-8859-1'?><r a='caf\xE9'/>");
    ASSERT_NE(latin1, nullptr);
    EXPECT_EQ(latin1->GetAttribute(u"a").GetValue(), u"caf\u00E9");

    auto utf8 = Load("<r\xC3\xA9 a='\xF0\x9F\x98\x80'/>");
    ASSERT_NE(utf8, nullptr);
    EXPECT_EQ(utf8->GetName(), u"r\u00E9");
    // A four-byte UTF-8 sequence must come back as two UTF-16 units, a surrogate pair.
    EXPECT_EQ(utf8->GetAttribute(u"a").GetValue(), u"\xD83D\xDE00");
}

TEST(XmlDocumentLoad, AFailedLoadKeepsAnEarlierDocument) {
    XmlDocument document;
    ASSERT_TRUE(document.LoadFromMemory(Bytes("<first/>")));
    // The failed load must leave the first document in place, cursor included.
    EXPECT_FALSE(document.LoadFromMemory(Bytes("<broken")));
    EXPECT_EQ(document.GetName(), u"first");
}

TEST(XmlDocumentLoad, AnUnloadedDocumentAnswersEmptyEverywhere) {
    XmlDocument document;
    // A loaded document serves as the other side of every edit, so each failure below comes from
    // `document` having nothing loaded.
    auto other = Load("<r><c/></r>");
    ASSERT_NE(other, nullptr);
    document.MoveToRoot();
    EXPECT_TRUE(document.IsNotElement());
    EXPECT_EQ(document.GetName(), u"");
    EXPECT_FALSE(document.MoveToFirstChild());
    EXPECT_FALSE(document.MoveToNextSibling());
    EXPECT_FALSE(document.GetAttribute(u"a").HasValue());
    EXPECT_TRUE(document.SelectElements(u"/r").empty());
    // Every edit that needs a cursor node or a destination in the unloaded document fails.
    EXPECT_FALSE(document.AppendCopyOf(*other));
    EXPECT_FALSE(document.ReplaceWithCopyOf(*other));
    EXPECT_FALSE(document.ReplaceSelected(u"/r", u"/r", *other));
    EXPECT_FALSE(document.MergeSelected(u"/r", u"/r", *other, u"name"));
    // Nothing to append into: nothing happens, which is no failure.
    EXPECT_TRUE(document.AppendSelected(u"/r", u"/r/c", *other));
    // And the other way round: the loaded document is left unchanged.
    EXPECT_FALSE(other->ReplaceSelected(u"/r/c", u"/x", document));
    // The replace whose source side is the unloaded document must leave other's elements as they
    // were.
    EXPECT_EQ(Names(other->SelectElements(u"//*")), "r c");
}

TEST(XmlDocumentLoad, FromFile) {
    ScratchFolder folder;
    const std::string good = folder.Write("good.xml", "\xEF\xBB\xBF<psd version='2'/>");
    const std::string bad = folder.Write("bad.xml", "<psd>");
    const std::string commentOnly = folder.Write("comment.xml", "<!-- x -->");

    XmlDocument document;
    ASSERT_TRUE(document.LoadFromFile(Utf8ToWide(good)));
    EXPECT_EQ(document.GetName(), u"psd");
    EXPECT_EQ(document.GetAttribute(u"version").GetValue(), u"2");

    // Four failing paths: a malformed file, a file holding only a comment, a name that was never
    // written (the unused file's path plus ".missing"), and an empty path.
    for (const std::string& path :
         {bad, commentOnly, folder.Write("unused", "") + ".missing", std::string()}) {
        SCOPED_TRACE(path);
        XmlDocument failing;
        EXPECT_FALSE(failing.LoadFromFile(Utf8ToWide(path)));
        // A failed file load leaves the fresh document unloaded, with no element under the cursor.
        EXPECT_TRUE(failing.IsNotElement());
    }
}

// Documents are untrusted: no external entity or DTD is fetched, so nothing
// outside the bytes given can enter the tree.
TEST(XmlDocumentLoad, LoadsNoExternalEntitiesOrDtds) {
    ScratchFolder folder;
    // Were the entity fetched, this file's secret element would enter the tree; the test only
    // needs the file to exist.
    const std::string secret = folder.Write("secret.xml", "<secret value='leaked'/>");
    const std::string dtd =
        folder.Write("defaults.dtd", "<!ELEMENT r ANY><!ATTLIST r injected CDATA 'from-dtd'>");

    // A document declaring an entity is refused as a whole.
    EXPECT_EQ(Load("<!DOCTYPE r [<!ENTITY ext SYSTEM 'file://" + secret + "'>]><r>&ext;</r>"),
              nullptr);

    // A DOCTYPE that names an external DTD but has no internal subset still loads; the DTD's
    // default attribute must not appear, which shows the DTD was not read.
    auto external = Load("<!DOCTYPE r SYSTEM 'file://" + dtd + "'><r/>");
    ASSERT_NE(external, nullptr);
    EXPECT_FALSE(external->GetAttribute(u"injected").HasValue());
    // Both readers are checked: the cursor's GetAttribute and the record that a selection copies.
    EXPECT_EQ(Attributes(external->SelectElements(u"/r"), u"injected"), "-");
}

// Entity references in attribute values are inlined when the value is read,
// beyond the library's expansion guard: a small document could build values
// of any size. The module's documents declare no entities, so a document
// whose internal subset declares one is refused.
TEST(XmlDocumentLoad, DocumentsDeclaringEntitiesAreRefused) {
    // A 2 KB entity referenced 2,000 times in one attribute: a 4 MB value
    // from an 8 KB document.
    const std::string wide(2048, 'x');
    std::string references;
    for (int i = 0; i < 2000; ++i) references += "&e;";
    // The cases are an entity used in an attribute, one declared but unused, the 2 KB entity
    // referenced 2,000 times, a parameter entity, and an entity holding markup used as element
    // content.
    const std::string cases[] = {
        "<!DOCTYPE r [<!ENTITY e 'abc'>]><r a='x&e;y'/>",
        "<!DOCTYPE r [<!ENTITY e 'abc'>]><r/>",
        "<!DOCTYPE r [<!ENTITY e '" + wide + "'>]><r a='" + references + "'/>",
        "<!DOCTYPE r [<!ENTITY % p 'abc'>]><r/>",
        "<!DOCTYPE r [<!ELEMENT r ANY><!ENTITY e '<c/>'>]><r>&e;</r>",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_EQ(Load(text), nullptr);
        // Each text is also written to a file, so LoadFromFile must refuse it as the memory load
        // does; a new folder is made and removed in each round.
        ScratchFolder folder;
        XmlDocument fromFile;
        EXPECT_FALSE(fromFile.LoadFromFile(Utf8ToWide(folder.Write("entity.xml", text))));
    }

    // Declarations of other kinds are refused too: no internal subset is
    // read. The predefined and character references are read as before.
    EXPECT_EQ(Load("<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r a CDATA #IMPLIED>]><r a='x'/>"),
              nullptr);
    // A DOCTYPE without an internal subset is accepted, and &amp;, &#65; and &lt; still read as &,
    // A and <.
    auto plain = Load("<!DOCTYPE r><r a='x&amp;&#65;&lt;y'/>");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetAttribute(u"a").GetValue(), u"x&A<y");

    // Ten levels of ten references each: 10^10 characters if expanded.
    std::string doctype = "<!DOCTYPE r [<!ENTITY e0 'xxxxxxxxxx'>";
    // Each e_i is ten references to e_(i-1) and e0 is ten characters, so e1 expands to 100
    // characters and e9 to 10 × 10^9 = 10^10.
    for (int i = 1; i <= 9; ++i) {
        const std::string previous = "&e" + std::to_string(i - 1) + ";";
        std::string body;
        for (int k = 0; k < 10; ++k) body += previous;
        doctype += "<!ENTITY e" + std::to_string(i) + " '" + body + "'>";
    }
    doctype += "]>";
    // Both documents must be refused within 20 seconds together, whether e9 sits in an attribute
    // or in element content.
    const auto started = std::chrono::steady_clock::now();
    for (const std::string& root : {std::string("<r a='&e9;'/>"), std::string("<r>&e9;</r>")}) {
        SCOPED_TRACE(root);
        EXPECT_EQ(Load(doctype + root), nullptr);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

// ---- Library messages ------------------------------------------------------
// The library's parsers, XPath evaluator, character conversion and I/O layer
// print to the host's standard error unless told not to; the module writes
// nothing there, and the answers stay what they were.

struct QuietLoadCase {
    const char* what;
    std::string text;
    bool loads;
};

TEST(XmlDocumentMessages, LoadsAndSelectionsWriteNothingToStandardError) {
    // Each case states whether its bytes load; the tree load, the read-only load and the element
    // store must all agree with it while printing nothing.
    const std::vector<QuietLoadCase> cases = {
        {"not well-formed", "<a><b></a>", false},
        {"a damaged customization document",
         "<?xml version=\"1.0\"?>\n<customize><featurelock><item name=\"secret&quot; value=",
         false},
        {"bytes the declared encoding cannot convert",
         "<?xml version=\"1.0\" encoding=\"SHIFT_JIS\"?><a b=\"\x81\xff\x81\"/>", false},
        {"an unknown encoding", "<?xml version=\"1.0\" encoding=\"no-such-code\"?><a/>", false},
        {"an undeclared entity", "<!DOCTYPE a SYSTEM \"http://example.invalid/a.dtd\"><a>&e;</a>",
         false},
        {"a namespace warning", "<a xmlns=\"relative\"><b/></a>", true},
    };
    // Each expression is malformed, uses an unknown function, prefix or variable, or gives a
    // function too many arguments, so every one must select nothing.
    const std::vector<std::u16string> expressions = {
        u"/a[", u"//b[unknown(1)]", u"//b[1 = foo:bar()]", u"$x", u"/a[p:b]", u"string-length(1,2)",
    };
    ScratchFolder folder;
    const std::string malformedFile = folder.Write("malformed.xml", "<a><b></a>");
    const std::u16string folderPath =
        Utf8ToWide(std::filesystem::path(malformedFile).parent_path().string());

    // Capturing starts before the first load, so every message from the loads, selections and file
    // reads lands in the capture; Active() confirms that standard error was redirected.
    test::StandardErrorCapture capture;
    ASSERT_TRUE(capture.Active());
    // Mismatches are gathered here and checked only after Stop, so that no expectation runs while
    // standard error is being captured.
    std::vector<std::string> wrong;
    for (const QuietLoadCase& c : cases) {
        const auto bytes = Bytes(c.text);
        if ((XmlDocument::CreateFromMemory(bytes) != nullptr) != c.loads)
            wrong.push_back(std::string("tree load: ") + c.what);
        if ((XmlDocument::CreateReadOnlyFromMemory(bytes) != nullptr) != c.loads)
            wrong.push_back(std::string("read-only load: ") + c.what);
        XmlElementStore store;
        // For the element store, any result other than Malformed counts as a load.
        if ((store.Parse(bytes) != XmlElementStore::ParseResult::Malformed) != c.loads)
            wrong.push_back(std::string("element store: ") + c.what);
    }
    XmlDocument fromFile;
    if (fromFile.LoadFromFile(Utf8ToWide(malformedFile))) wrong.push_back("malformed file loads");
    XmlDocument fromFolder;
    // A folder's path must fail to load, and quietly.
    if (fromFolder.LoadFromFile(folderPath)) wrong.push_back("a folder loads");
    const auto document = Load("<a><b/></a>");
    for (const std::u16string& expression : expressions) {
        if (!document->SelectElements(expression).empty())
            wrong.push_back("selects with " + WideToUtf8(expression));
    }
    // A plain path still selects after the failed expressions, so the failures left the evaluator
    // usable.
    const bool selectsAfter = document->SelectElements(u"/a/b").size() == 1;
    const std::string written = capture.Stop();

    EXPECT_EQ(written, "");
    EXPECT_EQ(wrong, std::vector<std::string>{});
    EXPECT_TRUE(selectsAfter);
}

// ---- Cursor ----------------------------------------------------------------

TEST(XmlDocumentCursor, WalksNodesOfEveryKindAndStaysPutWhenAMoveFails) {
    // There is a comment and text inside the root and a comment after it, so the cursor meets
    // every kind of node.
    auto document =
        Load("<root a='1'><!--note-->text<child name='x' empty=''/><other/></root><!--after-->");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetName(), u"root");
    EXPECT_EQ(document->GetAttribute(u"a").GetValue(), u"1");
    ASSERT_TRUE(document->MoveToNextSibling());  // the comment after the root
    EXPECT_TRUE(document->IsNotElement());
    document->MoveToRoot();

    ASSERT_TRUE(document->MoveToFirstChild());  // the comment
    EXPECT_TRUE(document->IsNotElement());
    // A node that is not an element answers an empty name and no attributes.
    EXPECT_EQ(document->GetName(), u"");
    EXPECT_FALSE(document->GetAttribute(u"a").HasValue());
    ASSERT_TRUE(document->MoveToNextSibling());  // the text
    EXPECT_TRUE(document->IsNotElement());
    ASSERT_TRUE(document->MoveToNextSibling());
    EXPECT_EQ(document->GetName(), u"child");
    const XmlAttributeValue empty = document->GetAttribute(u"empty");
    EXPECT_TRUE(empty.HasValue());
    EXPECT_EQ(empty.GetValue(), u"");
    const XmlAttributeValue missing = document->GetAttribute(u"missing");
    EXPECT_FALSE(missing.HasValue());
    // A missing attribute also reads as an empty value; only HasValue tells it from the empty one
    // above.
    EXPECT_EQ(missing.GetValue(), u"");
    // A failed move leaves the cursor where it was, so the name is still child.
    EXPECT_FALSE(document->MoveToFirstChild());
    EXPECT_EQ(document->GetName(), u"child");
    ASSERT_TRUE(document->MoveToNextSibling());
    EXPECT_EQ(document->GetName(), u"other");
    EXPECT_FALSE(document->MoveToNextSibling());
    EXPECT_FALSE(document->MoveToFirstChild());
    EXPECT_EQ(document->GetName(), u"other");

    document->MoveToRoot();
    EXPECT_EQ(document->GetName(), u"root");
}

TEST(XmlDocumentCursor, AttributeNamesWithANulUnitReadNothing) {
    auto document = Load("<r a='1'/>");
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->GetAttribute(u"a").HasValue());
    // With an explicit length of 3 the name holds a NUL and must not match "a" by stopping there;
    // a lone surrogate, which has no UTF-8 form, matches nothing.
    EXPECT_FALSE(document->GetAttribute(std::u16string(u"a\0b", 3)).HasValue());
    EXPECT_FALSE(document->GetAttribute(u"\xD800").HasValue());
}

// ---- Selection -------------------------------------------------------------

constexpr std::string_view kSelectionDocument =
    "<psd version='1.0'>"
    "<item name='a' kind='pick'><opt name='p'/><opt name='q'/></item>"
    "<!-- between -->"
    "<item name='b' text='x&amp;y' uni='\xC3\xA9'><opt name='r'/></item>"
    "</psd>";

TEST(XmlDocumentSelect, AbsolutePathsSelectElementsInDocumentOrder) {
    auto document = Load(kSelectionDocument);
    ASSERT_NE(document, nullptr);
    struct Case {
        std::u16string xpath;
        const char* names;
        const char* nameAttributes;
    };
    // Each case gives the expected element names and name attributes, "-" marking an element
    // without one; any expression that is not an absolute path to elements answers an empty list.
    const Case cases[] = {
        {u"/psd", "psd", "-"},
        {u"/psd/item", "item item", "a b"},
        {u"//opt", "opt opt opt", "p q r"},
        {u"/psd/item[@name='b']/opt", "opt", "r"},
        {u"/psd/item[2]", "item", "b"},
        {u"/psd/item/opt | /psd", "psd opt opt opt", "- p q r"},
        {u"/psd/item[not(@kind)]", "item", "b"},
        {u"/psd/*", "item item", "a b"},
        {u"/psd/node()", "item item", "a b"},  // the comment is skipped
        {u"/psd/nosuch", "", ""},
        // Relative paths have no context node to start from.
        {u"item/name", "", ""},
        {u"psd", "", ""},
        {u".", "", ""},
        // Attributes, text and values that are not node-sets give nothing.
        {u"/psd/@version", "", ""},
        {u"/psd/item/text()", "", ""},
        {u"count(/psd)", "", ""},
        {u"string(/psd/@version)", "", ""},
        {u"true()", "", ""},
        // Expressions that cannot be evaluated give nothing either.
        {u"/psd[", "", ""},
        {u"", "", ""},
        {u"///", "", ""},
        {u"nosuchfunction(/psd)", "", ""},
        {u"/psd/item[@name='a'", "", ""},
        {std::u16string(u"/psd\0/item", 10), "", ""},
        {u"/psd/\xD800", "", ""},
    };
    // /psd/node() also matches the comment between the items, yet only elements come back; the
    // path holding a NUL is ten units long, so its part after the NUL is not dropped.
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.xpath));
        const auto elements = document->SelectElements(c.xpath);
        EXPECT_EQ(Names(elements), c.names);
        EXPECT_EQ(Attributes(elements, u"name"), c.nameAttributes);
    }
}

TEST(XmlDocumentSelect, RecordsCarryEveryAttributeAndOutliveTheDocument) {
    std::vector<XmlElement> elements;
    {
        auto document = Load(kSelectionDocument);
        ASSERT_NE(document, nullptr);
        // The records are copies: they stay readable after the document is destroyed at the end of
        // the block.
        elements = document->SelectElements(u"/psd/item[@name='b']");
        // Selection leaves the cursor where it was.
        EXPECT_EQ(document->GetName(), u"psd");
    }
    ASSERT_EQ(elements.size(), 1u);
    const XmlElement& item = elements[0];
    EXPECT_EQ(item.GetName(), u"item");
    EXPECT_EQ(item.GetAttribute(u"name").GetValue(), u"b");
    EXPECT_EQ(item.GetAttribute(u"text").GetValue(), u"x&y");  // entities inlined
    EXPECT_EQ(item.GetAttribute(u"uni").GetValue(), u"\u00E9");
    EXPECT_FALSE(item.GetAttribute(u"kind").HasValue());
    EXPECT_FALSE(item.GetAttribute(u"Name").HasValue());  // exact comparison
}

TEST(XmlDocumentSelect, EmptyAttributeIsPresentAndTheFirstOfTwoSameNamesWins) {
    // p:a and a share the local name a; the earlier of the two in the start tag answers, and an
    // empty value still counts as present.
    auto document = Load("<r><e xmlns:p='urn:p' p:a='first' a='second' b=''/></r>");
    ASSERT_NE(document, nullptr);
    const auto elements = document->SelectElements(u"/r/e");
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].GetAttribute(u"a").GetValue(), u"first");
    EXPECT_TRUE(elements[0].GetAttribute(u"b").HasValue());
    EXPECT_EQ(elements[0].GetAttribute(u"b").GetValue(), u"");

    // A record built by hand behaves alike: AddAttribute keeps duplicates, the first one added
    // answers, and an empty name is a usable key.
    XmlElement record(u"x");
    record.AddAttribute(u"k", u"1");
    record.AddAttribute(u"k", u"2");
    record.AddAttribute(u"", u"blank");
    EXPECT_EQ(record.GetAttribute(u"k").GetValue(), u"1");
    EXPECT_EQ(record.GetAttribute(u"").GetValue(), u"blank");
}

// ---- Append ----------------------------------------------------------------

TEST(XmlDocumentAppend, AppendSelectedCopiesEverySourceIntoEveryDestination) {
    auto target = Load("<psd><model id='1'/><model id='2'><keep/></model></psd>");
    ASSERT_NE(target, nullptr);
    {
        auto patch = Load("<patch><item name='x'><opt name='o'/></item><item name='y'/></patch>");
        ASSERT_NE(patch, nullptr);
        // Every selected source is copied into every selected destination: two items into each of
        // two models.
        EXPECT_TRUE(target->AppendSelected(u"/psd/model", u"/patch/item", *patch));
    }  // the copies belong to the target and outlive the patch
    EXPECT_EQ(Names(target->SelectElements(u"/psd/model[1]/*")), "item item");
    EXPECT_EQ(Names(target->SelectElements(u"/psd/model[2]/*")), "keep item item");
    // Four items in document order: x and y in the first model, then x and y in the second.
    EXPECT_EQ(Attributes(target->SelectElements(u"//item"), u"name"), "x y x y");
    // The copies are deep: each item x brings its opt child along.
    EXPECT_EQ(Attributes(target->SelectElements(u"//item/opt"), u"name"), "o o");
}

TEST(XmlDocumentAppend, EmptySelectionsChangeNothingAndSucceed) {
    auto target = Load("<psd><model/></psd>");
    auto patch = Load("<patch><item/></patch>");
    ASSERT_NE(target, nullptr);
    ASSERT_NE(patch, nullptr);
    // An empty destination, an empty source and a malformed destination path all return true with
    // nothing changed, unlike replace and merge below, which fail on an empty selection.
    EXPECT_TRUE(target->AppendSelected(u"/psd/nosuch", u"/patch/item", *patch));
    EXPECT_TRUE(target->AppendSelected(u"/psd/model", u"/patch/nosuch", *patch));
    EXPECT_TRUE(target->AppendSelected(u"/psd[", u"/patch/item", *patch));
    EXPECT_EQ(Names(target->SelectElements(u"//*")), "psd model");
}

TEST(XmlDocumentAppend, WithinOneDocumentEachCopyIsTakenWhenItIsMade) {
    auto document = Load("<psd><item name='a'/><item name='b'/></psd>");
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->AppendSelected(u"/psd/item", u"/psd/item", *document));
    // a receives copies of a and b; b then receives a copy of the grown a (three
    // items) and a copy of itself as grown by then (four items).
    EXPECT_EQ(Attributes(document->SelectElements(u"/psd/item[1]/item"), u"name"), "a b");
    EXPECT_EQ(Attributes(document->SelectElements(u"/psd/item[2]/item"), u"name"), "a b");
    EXPECT_EQ(Attributes(document->SelectElements(u"/psd/item[2]/item[1]/item"), u"name"), "a b");
    // The count: the first item holds a and b, 3 items; the second holds the 3-item copy of a and
    // the 4-item copy of itself, 1 + 3 + 4 = 8 items; 3 + 8 = 11.
    EXPECT_EQ(document->SelectElements(u"//item").size(), 11u);
}

TEST(XmlDocumentAppend, AppendCopyOfTakesTheOtherCursorNodeOfAnyKind) {
    auto target = Load("<psd><model/></psd>");
    auto source = Load("<src><item name='n'/>tail</src>");
    ASSERT_NE(target, nullptr);
    ASSERT_NE(source, nullptr);
    // The source's cursor picks what is copied: first the item element, then the text after it.
    ASSERT_TRUE(source->MoveToFirstChild());
    EXPECT_TRUE(target->AppendCopyOf(*source));  // onto the root element
    ASSERT_TRUE(source->MoveToNextSibling());    // the text "tail"
    EXPECT_TRUE(target->AppendCopyOf(*source));
    EXPECT_EQ(Names(target->SelectElements(u"/psd/*")), "model item");
    // The cursor stays on the root; its last child is the copied text.
    EXPECT_EQ(target->GetName(), u"psd");
    ASSERT_TRUE(target->MoveToFirstChild());
    ASSERT_TRUE(target->MoveToNextSibling());
    // The third child of psd, after model and item: the copied text.
    ASSERT_TRUE(target->MoveToNextSibling());
    EXPECT_TRUE(target->IsNotElement());
    // A text node takes no children.
    EXPECT_FALSE(target->AppendCopyOf(*source));
    EXPECT_FALSE(target->MoveToFirstChild());
}

// ---- Replace ---------------------------------------------------------------

TEST(XmlDocumentReplace, EachDestinationTakesACopyOfTheFirstSourceOnly) {
    auto target = Load("<psd><model><a/><b/><a/></model></psd>");
    auto patch = Load("<patch><x n='1'/><x n='2'/></patch>");
    ASSERT_NE(target, nullptr);
    ASSERT_NE(patch, nullptr);
    // Each a becomes a copy of the first x (n='1'); the second x is never used, and b between them
    // keeps its place.
    EXPECT_TRUE(target->ReplaceSelected(u"/psd/model/a", u"/patch/x", *patch));
    EXPECT_EQ(Names(target->SelectElements(u"/psd/model/*")), "x b x");
    EXPECT_EQ(Attributes(target->SelectElements(u"/psd/model/x"), u"n"), "1 1");
    // Replacing copies from the source, which keeps both of its x elements.
    EXPECT_EQ(patch->SelectElements(u"/patch/x").size(), 2u);
}

TEST(XmlDocumentReplace, EmptySelectionsReplaceNothingAndFail) {
    auto target = Load("<psd><a/></psd>");
    auto patch = Load("<patch><x/></patch>");
    ASSERT_NE(target, nullptr);
    ASSERT_NE(patch, nullptr);
    EXPECT_FALSE(target->ReplaceSelected(u"/psd/nosuch", u"/patch/x", *patch));
    EXPECT_FALSE(target->ReplaceSelected(u"/psd/a", u"/patch/nosuch", *patch));
    // A source path that selects only an attribute counts as empty, so this replace fails as well.
    EXPECT_FALSE(target->ReplaceSelected(u"/psd/a", u"/patch/@x", *patch));
    // None of the three failed replaces changed the target.
    EXPECT_EQ(Names(target->SelectElements(u"//*")), "psd a");
}

// Replacing nested selections takes out nodes that later destinations, the
// source nodes and the cursor still refer to; all of them must stay usable.
TEST(XmlDocumentReplace, NestedSelectionsAndTheCursorNeverReachFreedNodes) {
    auto document =
        Load("<psd><item name='outer'><item name='inner'><leaf/></item></item><src v='s'/></psd>");
    ASSERT_NE(document, nullptr);
    // Put the cursor deep inside what is about to be removed.
    ASSERT_TRUE(document->MoveToFirstChild());
    ASSERT_TRUE(document->MoveToFirstChild());
    ASSERT_TRUE(document->MoveToFirstChild());
    // The cursor is now on leaf, inside both items that //item selects.
    ASSERT_EQ(document->GetName(), u"leaf");

    // //item selects outer, then inner; replacing outer takes inner out with it, and inner's
    // replacement must not reach anything freed. The result is the copy of src in outer's place,
    // then src itself.
    EXPECT_TRUE(document->ReplaceSelected(u"//item", u"/psd/src", *document));
    EXPECT_EQ(Names(document->SelectElements(u"/psd/*")), "src src");
    EXPECT_TRUE(document->SelectElements(u"//item").empty());
    // The cursor still names the removed leaf and can still walk.
    EXPECT_EQ(document->GetName(), u"leaf");
    EXPECT_FALSE(document->MoveToNextSibling());
    EXPECT_FALSE(document->MoveToFirstChild());

    // A cursor on a node that a replacement took out of the tree has no parent
    // left to replace it in.
    document->MoveToRoot();
    ASSERT_TRUE(document->MoveToFirstChild());
    ASSERT_EQ(document->GetName(), u"src");
    // The cursor is on src[1], which this replace takes out; the cursor keeps naming the removed
    // node.
    EXPECT_TRUE(document->ReplaceSelected(u"/psd/src[1]", u"/psd/src[2]", *document));
    EXPECT_EQ(document->GetName(), u"src");
    // ReplaceWithCopyOf needs a parent for the cursor's node, and the removed src has none, so it
    // fails and the tree stays as it was.
    EXPECT_FALSE(document->ReplaceWithCopyOf(*document));
    document->MoveToRoot();
    EXPECT_EQ(Names(document->SelectElements(u"/psd/*")), "src src");

    // The source's own nodes may be replaced while they are being copied.
    auto self = Load("<r><a><b k='1'/></a><a><b k='2'/></a></r>");
    ASSERT_NE(self, nullptr);
    // The first source, b with k='1', lies inside the first a, which the first replacement
    // removes; the second a still receives a copy of that same b, so both k read 1.
    EXPECT_TRUE(self->ReplaceSelected(u"/r/a", u"/r/a/b", *self));
    EXPECT_EQ(Names(self->SelectElements(u"/r/*")), "b b");
    EXPECT_EQ(Attributes(self->SelectElements(u"/r/b"), u"k"), "1 1");
}

// An edit that replaces nested destinations ("//c" where one c holds the
// other) takes the inner one out with its parent; XPath's answer makes the
// inner one's replacement go into the subtree already taken out, which is
// freed when the edit is committed. Nothing of that subtree may stay
// reachable: the next edit's merge into "//b" must find the two b elements
// of the tree (the copy's and "keep") and nothing freed.
TEST(XmlDocumentReplace, NestedDestinationsOfAnEditLeaveNothingFreedForTheNextEdit) {
    // The largest size_t, passed as both limits of BeginEdit in each edit below.
    constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);
    auto document = Load("<r><c><c/></c><b name='keep'/></r>");
    auto patch = Load("<p><b name='keep' first='1'/><c><b name='inner'/></c><b second='2'/></p>");
    ASSERT_NE(document, nullptr);
    ASSERT_NE(patch, nullptr);

    document->BeginEdit(kNoLimit, kNoLimit);
    // The document's one b, keep, matches /p/b[1] by its name and gains first='1'.
    EXPECT_TRUE(document->MergeSelected(u"//b", u"/p/b[1]", *patch, u"name"));
    // //c selects the outer c and the inner one it holds; each is replaced by a copy of /p/c,
    // which carries a b named inner.
    EXPECT_TRUE(document->ReplaceSelected(u"//c", u"/p/c", *patch));
    EXPECT_FALSE(document->IsEditOverLimit());
    document->CommitEdit();
    // Only the outer replacement stays in the tree: r, the copied c, its b named inner, then keep.
    EXPECT_EQ(Names(document->SelectElements(u"//*")), "r c b b");
    EXPECT_EQ(Attributes(document->SelectElements(u"//b"), u"name"), "inner keep");
    EXPECT_EQ(Attributes(document->SelectElements(u"//b"), u"first"), "- 1");

    document->BeginEdit(kNoLimit, kNoLimit);
    // /p/b[2] has no name attribute; merged into both b elements of the tree, it gives each of
    // them second='2'.
    EXPECT_TRUE(document->MergeSelected(u"//b", u"/p/b[2]", *patch, u"name"));
    EXPECT_FALSE(document->IsEditOverLimit());
    document->CommitEdit();
    EXPECT_EQ(Names(document->SelectElements(u"//*")), "r c b b");
    EXPECT_EQ(Attributes(document->SelectElements(u"//b"), u"second"), "2 2");
    // The serialized text holds no c directly inside a c, so the inner replacement is not in the
    // tree.
    EXPECT_EQ(document->ToXmlText().find("<c><c"), std::string::npos);
}

TEST(XmlDocumentReplace, ReplaceWithCopyOfPutsTheCursorOnTheCopy) {
    auto target = Load("<psd><a/><b/></psd>");
    auto source = Load("<src><x k='1'><y/></x></src>");
    ASSERT_NE(target, nullptr);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->MoveToFirstChild());
    ASSERT_TRUE(target->MoveToFirstChild());  // on a

    // The copy takes a's place with its attributes and children, and the cursor moves onto it.
    EXPECT_TRUE(target->ReplaceWithCopyOf(*source));
    EXPECT_EQ(target->GetName(), u"x");
    EXPECT_EQ(target->GetAttribute(u"k").GetValue(), u"1");
    ASSERT_TRUE(target->MoveToNextSibling());
    EXPECT_EQ(target->GetName(), u"b");
    EXPECT_EQ(Names(target->SelectElements(u"//*")), "psd x y b");

    // The root element itself can be replaced; the document then has the copy
    // as its root.
    target->MoveToRoot();
    // The cursor is on psd, the root element; the copy of x becomes the document's root.
    EXPECT_TRUE(target->ReplaceWithCopyOf(*source));
    target->MoveToRoot();
    EXPECT_EQ(target->GetName(), u"x");
    EXPECT_EQ(Names(target->SelectElements(u"//*")), "x y");
}

// ---- Merge -----------------------------------------------------------------

TEST(XmlDocumentMerge, KeepsDestinationValuesMatchesNamedChildrenAndAppendsTheRest) {
    auto target = Load("<psd><item name='x' a='2' b='3'><opt name='q' v='old'/></item></psd>");
    auto patch = Load(
        "<patch><item name='x' a='1' c='4'><opt name='p'/><opt name='q' v='new' w='5'>"
        "<sub name='s'/></opt></item></patch>");
    ASSERT_NE(target, nullptr);
    ASSERT_NE(patch, nullptr);
    // The destination keeps a='2' and b='3', gains c='4' from the source, and its opt q is matched
    // by name.
    EXPECT_TRUE(target->MergeSelected(u"/psd/item", u"/patch/item", *patch, u"name"));

    const auto items = target->SelectElements(u"/psd/item");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].GetAttribute(u"a").GetValue(), u"2");
    EXPECT_EQ(items[0].GetAttribute(u"b").GetValue(), u"3");
    EXPECT_EQ(items[0].GetAttribute(u"c").GetValue(), u"4");
    const auto options = target->SelectElements(u"/psd/item/opt");
    // q was matched and stays first; p had no match and is appended after it.
    EXPECT_EQ(Attributes(options, u"name"), "q p");
    // The matched opt keeps its own v and gains w; the appended p has neither.
    EXPECT_EQ(Attributes(options, u"v"), "old -");
    EXPECT_EQ(Attributes(options, u"w"), "5 -");
    // sub, a child of the matched source opt, is appended into the destination's q.
    EXPECT_EQ(Attributes(target->SelectElements(u"/psd/item/opt/sub"), u"name"), "s");
}

TEST(XmlDocumentMerge, EmptySelectionsMergeNothingAndFail) {
    auto target = Load("<psd><item name='x'/></psd>");
    auto patch = Load("<patch><item name='x' a='1'><opt name='p'/></item></patch>");
    ASSERT_NE(target, nullptr);
    ASSERT_NE(patch, nullptr);
    // Merge, like replace, fails when either selection is empty or a path does not evaluate, and
    // it changes nothing then.
    EXPECT_FALSE(target->MergeSelected(u"/psd/item", u"/patch/nosuch", *patch, u"name"));
    EXPECT_FALSE(target->MergeSelected(u"/psd/nosuch", u"/patch/item", *patch, u"name"));
    EXPECT_FALSE(target->MergeSelected(u"/psd/item", u"/patch/item[", *patch, u"name"));
    const auto items = target->SelectElements(u"//*");
    EXPECT_EQ(Names(items), "psd item");
    EXPECT_EQ(Attributes(items, u"a"), "- -");
}

TEST(XmlDocumentMerge, RepeatedMergesAppendUnnamedChildrenEveryTime) {
    auto target = Load("<psd><item name='x'><opt name='q'/></item></psd>");
    auto patch = Load(
        "<patch><item name='x'><v id='1'/><v id='1'/><opt name='q'><w/></opt>"
        "<opt name='new'/></item></patch>");
    ASSERT_NE(target, nullptr);
    ASSERT_NE(patch, nullptr);
    for (std::size_t round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(target->MergeSelected(u"/psd/item", u"/patch/item", *patch, u"name"));
        // v has no name attribute, so both v are appended in every round: 2, 4 and 6 after rounds
        // 1 to 3.
        EXPECT_EQ(target->SelectElements(u"/psd/item/v").size(), 2 * round);
        // The matched child merges recursively: its unnamed child is appended too.
        EXPECT_EQ(target->SelectElements(u"/psd/item/opt[@name='q']/w").size(), round);
        // The first round appends the unmatched "new"; later rounds find it.
        EXPECT_EQ(target->SelectElements(u"/psd/item/opt[@name='new']").size(), 1u);
    }
}

TEST(XmlDocumentMerge, DestinationIsIndexedByTheKeySourceByName) {
    // The destination's two opt share the id p, while the source's opt are matched by their name
    // attribute.
    auto target = Load("<psd><item name='x'><opt id='p' a='1'/><opt id='p' a='2'/></item></psd>");
    auto patch = Load(
        "<patch><item name='x'><opt name='p' extra='e'/><opt name='z'/><opt name='z'/></item>"
        "</patch>");
    ASSERT_NE(target, nullptr);
    ASSERT_NE(patch, nullptr);
    EXPECT_TRUE(target->MergeSelected(u"/psd/item", u"/patch/item", *patch, u"id"));
    const auto options = target->SelectElements(u"/psd/item/opt");
    // "p" merged into the first destination child with id p; the two unmatched
    // "z" are both appended (appended copies do not enter the index).
    EXPECT_EQ(Attributes(options, u"id"), "p p - -");
    EXPECT_EQ(Attributes(options, u"extra"), "e - - -");
    // The first opt with id p gains name p and extra from the source; the second one is left
    // untouched.
    EXPECT_EQ(Attributes(options, u"name"), "p - z z");
}

TEST(XmlDocumentMerge, SourceTextAndCommentsAreAppendedToo) {
    auto target = Load("<psd><item name='x'>a</item></psd>");
    auto patch = Load("<patch><item name='x'>b<!--c--></item></patch>");
    ASSERT_NE(target, nullptr);
    ASSERT_NE(patch, nullptr);
    EXPECT_TRUE(target->MergeSelected(u"/psd/item", u"/patch/item", *patch, u"name"));
    ASSERT_TRUE(target->MoveToFirstChild());
    ASSERT_TRUE(target->MoveToFirstChild());  // the joined text "ab"
    EXPECT_TRUE(target->IsNotElement());
    ASSERT_TRUE(target->MoveToNextSibling());  // the comment
    EXPECT_TRUE(target->IsNotElement());
    // The comment is the last child, after the joined text.
    EXPECT_FALSE(target->MoveToNextSibling());
}

TEST(XmlDocumentMerge, MergingADocumentIntoItselfTerminates) {
    auto document = Load("<psd><item name='x'><opt name='p'/>t<v/></item><item name='y'/></psd>");
    ASSERT_NE(document, nullptr);
    // Merging psd into itself matches each item with itself by name, while the unnamed v and the
    // text are appended again; both calls must return.
    EXPECT_TRUE(document->MergeSelected(u"/psd", u"/psd", *document, u"name"));
    EXPECT_TRUE(document->MergeSelected(u"//item", u"//item", *document, u"name"));
    // Items match by their names, so no item is added.
    EXPECT_EQ(document->SelectElements(u"/psd/item").size(), 2u);
    EXPECT_FALSE(document->SelectElements(u"//v").empty());
}

// ---- Path resolvers ----------------------------------------------------------

// The element views of a document's walk, in document order.
std::vector<XmlElementView> WalkViews(const XmlDocument& document) {
    std::vector<XmlElementView> views;
    document.WalkElements([&](std::size_t, const XmlElementView& view) {
        views.push_back(view);
        return true;
    });
    return views;
}

// A source's resolver answers the paths it knows in place of libxml2 for the
// copy operations of another document; paths it declines, answers that are
// not elements of its own tree, copies within one document and a cleared
// resolver all go through libxml2.
TEST(XmlDocumentResolver, CopiesTakeWhatTheResolverAnswersAndLibxml2TheRest) {
    auto source = Load("<src><a name='k' n='a'/><b name='k' n='b'/></src>");
    auto foreign = Load("<other n='foreign'/>");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(foreign, nullptr);
    const std::vector<XmlElementView> own = WalkViews(*source);  // src, a, b
    const std::vector<XmlElementView> stranger = WalkViews(*foreign);
    // The resolver captures own and stranger by reference; both vectors live to the end of the
    // test, past every copy below.
    source->SetPathResolver([&](std::u16string_view path)
                                -> std::optional<std::vector<XmlElementView>> {
        // "/src/a" selects a through libxml2; the resolver answers b instead.
        if (path == u"/src/a") return std::vector<XmlElementView>{own[2]};
        // An empty answer selects nothing; nullopt, below, declines the path and leaves it to
        // libxml2.
        if (path == u"/src/none") return std::vector<XmlElementView>{};
        // An element of the foreign document, which the copies must not take.
        if (path == u"/src/stranger") return std::vector<XmlElementView>{stranger[0]};
        return std::nullopt;
    });
    // For replace the copy takes old's place, and for merge old gains the source's attributes, so
    // in every case n shows which element was copied; an answer from another document copies
    // nothing and still succeeds.
    const struct {
        const char* label;
        std::function<bool(XmlDocument& target)> copy;
        bool result;
        std::string copied;  // the "n" of the target's copied element, "-" for none
    } cases[] = {
        {"append, answered", [&](XmlDocument& t) { return t.AppendSelected(u"/t", u"/src/a", *source); },
         true, "b"},
        {"append, answered with nothing",
         [&](XmlDocument& t) { return t.AppendSelected(u"/t", u"/src/none", *source); }, true, "-"},
        {"append, declined", [&](XmlDocument& t) { return t.AppendSelected(u"/t", u"/src/*[1]", *source); },
         true, "a"},
        {"append, answered with another document's element",
         [&](XmlDocument& t) { return t.AppendSelected(u"/t", u"/src/stranger", *source); }, true, "-"},
        {"replace, answered",
         [&](XmlDocument& t) { return t.ReplaceSelected(u"/t/old", u"/src/a", *source); }, true, "b"},
        {"replace, answered with nothing",
         [&](XmlDocument& t) { return t.ReplaceSelected(u"/t/old", u"/src/none", *source); }, false,
         "-"},
        {"merge, answered",
         [&](XmlDocument& t) { return t.MergeSelected(u"/t/old", u"/src/a", *source, u"name"); }, true,
         "b"},
        {"merge, declined",
         [&](XmlDocument& t) { return t.MergeSelected(u"/t/old", u"/src/b", *source, u"name"); }, true,
         "b"},
    };
    // Each case starts from a fresh target whose old child has no n, so a child with n came from
    // the source: "b" is the resolver's answer, "a" is libxml2's.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto target = Load("<t><old/></t>");
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(c.copy(*target), c.result);
        // A case expecting "-" expects no child with n, which joins to an empty string.
        EXPECT_EQ(Attributes(target->SelectElements(u"/t/*[@n]"), u"n"), c.copied == "-" ? "" : c.copied);
    }

    // Within the source itself the resolver is not asked.
    EXPECT_TRUE(source->AppendSelected(u"/src/b", u"/src/a", *source));
    // Copying within the source ignores the resolver, so /src/a gives a itself.
    EXPECT_EQ(Attributes(source->SelectElements(u"/src/b/*"), u"n"), "a");

    // Cleared, libxml2 answers the path.
    source->SetPathResolver(nullptr);
    auto target = Load("<t/>");
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->AppendSelected(u"/t", u"/src/a", *source));
    // With the resolver cleared, /src/a again gives a.
    EXPECT_EQ(Attributes(target->SelectElements(u"/t/*"), u"n"), "a");
}

// ---- Threads ---------------------------------------------------------------

TEST(XmlDocumentThreads, DocumentsLoadAndReleaseConcurrently) {
    std::vector<std::thread> threads;
    // Each thread counts into its own slot, and the threads are joined before the counts are read,
    // so no lock is needed.
    std::vector<int> matches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &matches] {
            for (int i = 0; i < 200; ++i) {
                const std::string text =
                    "<psd><item name='" + std::to_string(t) + "_" + std::to_string(i) + "'/></psd>";
                // A valid and a malformed load per round; a round counts only when the valid one
                // loads, the malformed one fails and the item carries the round's own name.
                auto document = Load(text);
                auto broken = Load("<psd>");
                if (!document || broken) continue;
                const auto items = document->SelectElements(u"/psd/item");
                if (items.size() == 1 &&
                    items[0].GetAttribute(u"name").GetValue() ==
                        Utf8ToWide(std::to_string(t) + "_" + std::to_string(i))) {
                    ++matches[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // 200 per thread means that no round of that thread went wrong.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(matches[t], 200) << "thread " << t;
}

}  // namespace
}  // namespace capsdb
