/*
 * Checks three helpers of path selection over a holder's document. SelectXmlElements gives
 * elements only, and an empty list when the path selects nothing or fails. LastStepSeparator finds
 * the "/" before a path's last step, skipping literals, predicates and parentheses.
 * ReadsOnlyItsOwnChildren tells whether a last step uses nothing outside its candidate. Results
 * are compared as strings built by Describe. The separator cases are also run against a document,
 * where the parent path must select what "(path)/.." selects.
 */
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
    // Only a document that loads is moved into the holder's document_. When LoadFromMemory fails
    // the holder keeps none, which AHolderWithoutADocumentSelectsNothing reads back as a null
    // GetXmlDocument.
    explicit TestDocument(std::string_view text) {
        auto document = std::make_unique<XmlDocument>();
        if (document->LoadFromMemory(std::vector<std::uint8_t>(text.begin(), text.end()))) {
            document_ = std::move(document);
        }
    }
};

// Joins the names with single spaces, each followed by "#" and its id where the element has one.
// An empty selection gives "", and the first case gives "model#m1 model#m2".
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
    // An out-of-range position, a relative path, an attribute selection and an unclosed literal
    // each expect "". Each must give an empty list rather than throw, since an exception would
    // fail the test.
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
    // The root is never closed, so loading fails and the holder has no document to select from.
    const TestDocument broken("<psd>");
    EXPECT_EQ(broken.GetXmlDocument(), nullptr);
    EXPECT_TRUE(SelectXmlElements(broken, u"/psd").empty());
}

// The parent path of a path's last step: the text before its last "/"
// outside literals, predicates and parentheses.
TEST(LastStepSeparator, SeparatesStepsOutsidePredicatesAndLiterals) {
    // An empty parent means the separator is the first character, as in "/psd". A null parent
    // means LastStepSeparator must return npos.
    const struct {
        const char16_t* path;
        const char* parent;  // null: no separator
    } cases[] = {
        {u"/psd/model/item", "/psd/model"},
        {u"/psd", ""},
        {u"noslash", nullptr},
        {u"/psd/model/item[@name='a/b']", "/psd/model"},
        {u"/psd/model/item[@name=\"a/b\"]", "/psd/model"},
        {u"/psd/model/item[@name=concat('a/', \"/b\")]", "/psd/model"},
        {u"/psd/model[@id='x/y']/item[pickone/x]", "/psd/model[@id='x/y']"},
        {u"/psd/model[item[a/b]/c]/item", "/psd/model[item[a/b]/c]"},
        {u"(/psd/model)[1]/item", "(/psd/model)[1]"},
        {u"/psd/model[count(/psd/model/item) > 1]", "/psd"},
        {u"item[a/b]", nullptr},
        {u"item[@name='a/b']", nullptr},
        // Of "//", the second "/".
        {u"/psd//item", "/psd/"},
        // Not closed: the literal runs to the end, the predicate stays open.
        {u"/psd/model/item[@name='a/b", "/psd/model"},
        {u"/psd/model/item[a/b", "/psd/model"},
        // A closing bracket without its opening one closes nothing.
        {u"/psd]/item", "/psd]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        const std::u16string_view path(c.path);
        const std::size_t separator = LastStepSeparator(path);
        if (c.parent == nullptr) {
            EXPECT_EQ(separator, std::u16string_view::npos);
            continue;
        }
        // The separator must be a "/", and the text before it must be the expected parent path.
        ASSERT_NE(separator, std::u16string_view::npos);
        EXPECT_EQ(path[separator], u'/');
        EXPECT_EQ(WideToUtf8(path.substr(0, separator)), c.parent);
    }

    // Where the path is well formed, its parent path selects the parents of
    // what it selects.
    const TestDocument document(
        R"(<psd><model id="x/y"><item name="a/b"><pickone><x/></pickone></item><item name="c"/>)"
        R"(</model><model id="z"><item name="a/b"/></model></psd>)");
    const char16_t* paths[] = {
        u"/psd/model/item[@name='a/b']",
        u"/psd/model[@id='x/y']/item[pickone/x]",
        u"/psd/model[item[pickone/x]]/item",
        u"(/psd/model)[2]/item",
        u"/psd/*[@id=concat('x', '/y')]/item[@name='c']",
    };
    for (const char16_t* path : paths) {
        SCOPED_TRACE(WideToUtf8(path));
        const std::u16string_view text(path);
        const std::size_t separator = LastStepSeparator(text);
        ASSERT_NE(separator, std::u16string_view::npos);
        const std::u16string parentPath(text.substr(0, separator));
        // The parentheses make "/.." apply to the whole selection, not to a trailing predicate or
        // bracketed expression. For "(/psd/model)[2]/item", the parent path "(/psd/model)[2]" and
        // the "/.." form both give "model#z".
        const std::string parents =
            Describe(SelectXmlElements(document, u"(" + std::u16string(text) + u")/.."));
        // A non-empty parent set keeps the comparison below from passing on two empty lists.
        EXPECT_FALSE(parents.empty());
        EXPECT_EQ(Describe(SelectXmlElements(document, parentPath)), parents);
    }
}

// A last step that reads only the candidate's own attributes and subtree,
// which other parts of the document cannot change the answer of.
TEST(ReadsOnlyItsOwnChildren, TellsStepsThatReadNothingOutsideTheCandidate) {
    // True only for a name or "*" whose predicates use the candidate's attributes, its text, its
    // position, functions of these, or single child steps such as count(pickone). Each of these
    // gives false: a two-step path inside a predicate, a prefixed name or attribute, an explicit
    // axis, a variable, id(), an absolute path, "..", a union, trailing text, or an unclosed
    // bracket or literal. Slashes, "::" or "id(" inside a literal do not count.
    const struct {
        const char16_t* step;
        bool own;
    } cases[] = {
        {u"item", true},
        {u"*", true},
        {u"item[@name='x']", true},
        {u"item[@name = \"x\"][1]", true},
        {u"item [@name='x']", true},
        {u"item[pickone[@name='a4']/@name]", false},
        {u"item[pickone/@name='a4']", false},
        {u"item[@name='a/b//c::d..e$f']", true},
        {u"item[last()][string-length(@name) > 2 and . != 'x']", true},
        {u"item[contains(@name, 'id(')]", true},
        {u"item[count(pickone) = 2]", true},
        {u"item[.='x'][@*]", true},
        // Reads outside the candidate, or is no plain child step.
        {u"item[@name=/psd/model/item/@name]", false},
        {u"item[//x]", false},
        {u"item[preceding::item]", false},
        {u"item[../x]", false},
        {u"item[$v]", false},
        {u"item[id('x')]", false},
        {u"item[id ('x')]", false},
        {u"item[@xml:lang='en']", false},
        {u"p:item", false},
        {u"child::item", false},
        {u"@name", false},
        {u"text()", false},
        {u"node()[1]", false},
        {u"..", false},
        {u".", false},
        {u"1", false},
        {u"item/pickone", false},
        {u"item[@name='x']x", false},
        {u"item|x", false},
        {u"item[@name='x'", false},
        {u"item[@name='x]", false},
        {u"item]", false},
        {u"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.step));
        EXPECT_EQ(ReadsOnlyItsOwnChildren(c.step), c.own);
    }
}

}  // namespace
}  // namespace capsdb
