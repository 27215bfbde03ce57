/*
 * Tests which XML roots PsdDocument::Create accepts, and the reads and edits done on an accepted
 * document. Each test builds a document from inline XML or a fixture, then checks the result
 * through the document itself or through PsdStore helpers. One test runs a chain of edits on a
 * single target document: a merge, a failed merge, an append and two replaces, the second of which
 * fails. Only its final contents are checked.
 */
#include "capsdb/psd/psd_document.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/psd/psd_store.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

using test::TextBytes;

std::unique_ptr<PsdDocument> Load(std::string_view xml) {
    return PsdDocument::Create(TextBytes(xml));
}

// A psd root is accepted only with a version of exactly 1.0, 1.1 or 1.2 and a model element as a
// direct child. Root names are case-sensitive, while an innerpsd root needs neither a version nor
// children.
TEST(PsdDocumentTest, AcceptsModelAndInnerDataRootsOnly) {
    struct Case {
        const char* label;
        std::string xml;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"psd 1.0 with a model", R"(<psd version="1.0"><model id="a"/></psd>)", true},
        {"psd 1.1 with a model", R"(<psd version="1.1"><model id="a"/></psd>)", true},
        {"psd 1.2 with a model after text and a comment",
         R"(<psd version="1.2"> text <!-- c --><model id="a"/></psd>)", true},
        {"psd 1.3", R"(<psd version="1.3"><model id="a"/></psd>)", false},
        {"psd version with a blank", R"(<psd version="1.0 "><model id="a"/></psd>)", false},
        {"psd version 1", R"(<psd version="1"><model id="a"/></psd>)", false},
        {"psd without version", R"(<psd><model id="a"/></psd>)", false},
        {"psd 1.0 without model", R"(<psd version="1.0"><item name="a"/></psd>)", false},
        {"psd 1.0 with a nested model only",
         R"(<psd version="1.0"><group><model id="a"/></group></psd>)", false},
        {"psd 1.0 with a model attribute only", R"(<psd version="1.0" model="a"/>)", false},
        {"PSD in capitals", R"(<PSD version="1.0"><model id="a"/></PSD>)", false},
        {"innerpsd with a version", R"(<innerpsd version="7.5"><item name="a"/></innerpsd>)", true},
        {"innerpsd without anything", R"(<innerpsd/>)", true},
        {"other root", R"(<extcapspsd version="1.0"><replace/></extcapspsd>)", false},
        {"not XML", "model id=a", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto document = Load(c.xml);
        EXPECT_EQ(document != nullptr, c.accepted);
        if (document) {
            // An accepted document must still expose its parsed XML tree.
            EXPECT_NE(document->GetXmlDocument(), nullptr);
        }
    }
}

TEST(PsdDocumentTest, RootCheckLeavesTheCursorOnTheRoot) {
    // The model here sits between other children, so finding it must still leave the root as the
    // current element.
    const auto document = Load(R"(<psd version="1.0"><x/><model id="a"/><y/></psd>)");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetXmlDocument()->GetName(), u"psd");
}

TEST(PsdDocumentTest, ReleaseVersion) {
    struct Case {
        const char* label;
        std::string xml;
        std::u16string version;
    };
    // An empty release_version is returned as empty. Only a missing attribute falls back to "1.0",
    // and the attribute is ignored on an innerpsd root.
    const std::vector<Case> cases = {
        {"given", R"(<psd version="1.0" release_version="4.10.2"><model id="a"/></psd>)",
         u"4.10.2"},
        {"empty", R"(<psd version="1.0" release_version=""><model id="a"/></psd>)", u""},
        {"absent", R"(<psd version="1.0"><model id="a"/></psd>)", u"1.0"},
        {"inner data", R"(<innerpsd release_version="9.9"/>)", u"1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto document = Load(c.xml);
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(PsdStore::GetReleaseVersion(document.get()), c.version);
    }
    // A null document also gets the default "1.0" rather than failing.
    EXPECT_EQ(PsdStore::GetReleaseVersion(nullptr), u"1.0");
}

TEST(PsdDocumentTest, CloneIdsInDocumentOrder) {
    // The id with an apostrophe and the query-like id in the table below must be matched as
    // literal text. The stray clonemodel outside any model must not be collected.
    const auto document = Load(R"(<psd version="1.0">
        <model id="m1"><clonemodel id="c1"/><item name="x"/><clonemodel/><clonemodel id="c3"/></model>
        <model id="m2"><clonemodel id="d1"/></model>
        <model id="it's"><clonemodel id="q1"/></model>
        <model id="m1"><clonemodel id="c4"/></model>
        <clonemodel id="stray"/>
      </psd>)");
    ASSERT_NE(document, nullptr);

    struct Case {
        std::u16string model;
        std::vector<std::u16string> clones;
    };
    const std::vector<Case> cases = {
        // Two model elements of one id: the clones of both, in document order.
        {u"m1", {u"c1", u"", u"c3", u"c4"}},
        {u"m2", {u"d1"}},
        {u"it's", {u"q1"}},
        {u"M1", {}},
        {u"", {}},
        {u"m1' or '1'='1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.model));
        EXPECT_EQ(PsdStore::CollectCloneIds(*document, c.model), c.clones);
    }
}

TEST(PsdDocumentTest, StandardFixturesLoad) {
    for (const char* fixture :
         {"psd/main_models.xml", "psd/innerdata.xml", "psd/extension_models.xml"}) {
        SCOPED_TRACE(fixture);
        EXPECT_NE(PsdDocument::Create(TextBytes(test::ReadFixture(fixture))), nullptr);
    }
    // The replace-rule document is not a PSD document of either kind.
    EXPECT_EQ(PsdDocument::Create(TextBytes(test::ReadFixture("psd/extcapsdata.xml"))), nullptr);
}

TEST(PsdDocumentTest, ForwardsCopyOperations) {
    auto target = Load(R"(<psd version="1.0"><model id="a"><item name="x" a="1"/></model></psd>)");
    ASSERT_NE(target, nullptr);
    const std::string patch =
        R"(<pluginpsd version="1.0"><merge><item name="x" b="2"><pickone name="p"/></item>)"
        R"(<item name="y"/></merge></pluginpsd>)";
    const auto patchDocument = XmlDocument::CreateFromMemory(TextBytes(patch));
    ASSERT_NE(patchDocument, nullptr);

    // Merging adds b="2" and the pickone child into the target's item x, which keeps its own
    // a="1".
    EXPECT_TRUE(target->Merge(u"/psd/model/item[@name='x']", u"/pluginpsd/merge/item[@name='x']",
                              *patchDocument, u"name"));
    // The merge fails, rather than adding anything, when the target path selects no element.
    EXPECT_FALSE(target->Merge(u"/psd/model/item[@name='none']",
                               u"/pluginpsd/merge/item[@name='x']", *patchDocument, u"name"));
    EXPECT_TRUE(target->Append(u"/psd/model", u"/pluginpsd/merge/item[@name='y']", *patchDocument));
    // Replace swaps the appended y for a copy of the merged patch x, so two items named x remain.
    EXPECT_TRUE(target->Replace(u"/psd/model/item[@name='y']", u"/pluginpsd/merge/item[@name='x']",
                                *patchDocument));
    EXPECT_FALSE(target->Replace(u"/psd/model/item[@name='none']",
                                 u"/pluginpsd/merge/item[@name='x']", *patchDocument));

    const auto items = SelectXmlElements(*target, u"/psd/model/item");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].GetAttribute(u"a").GetValue(), u"1");
    EXPECT_EQ(items[0].GetAttribute(u"b").GetValue(), u"2");
    EXPECT_EQ(items[1].GetAttribute(u"name").GetValue(), u"x");
    // The second item came whole from the patch, so it lacks the target's attribute a.
    EXPECT_FALSE(items[1].GetAttribute(u"a").HasValue());
    // One pickone came from the merge into the first item, and the other came with the replacing
    // copy.
    EXPECT_EQ(SelectXmlElements(*target, u"/psd/model/item[@name='x']/pickone").size(), 2u);
}

}  // namespace
}  // namespace capsdb
