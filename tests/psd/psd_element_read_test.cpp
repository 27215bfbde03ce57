// Reads of PSD elements in place (PsdElement) against the readings of a
// snapshot of the same element, and the two reads of the model document
// that look only at its root and the root's "model" children: the model id
// with its clone ids, and the "psdversion" attribute item. The lookups of the
// element tree that answer without a search against those that search.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/psd/psd_assembly.h"
#include "capsdb/psd/psd_conditions.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_element_index.h"
#include "capsdb/psd/psd_loader.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

std::string U8(std::u16string_view text) { return WideToUtf8(text); }

TEST(PsdElementReadTest, NumbersFlagsAndTextsReadAsFromASnapshot) {
    struct Case {
        const char* written;  // the attribute "v" between its quotes
        std::int32_t number;
        bool flag;
        std::u16string text;
    };
    const std::vector<Case> cases = {
        {"42", 42, false, u"42"},
        {" -17abc", -17, false, u" -17abc"},
        {"+8", 8, false, u"+8"},
        {"&#9;&#10;12", 12, false, u"\t\n12"},
        {"99999999999", 2147483647, false, u"99999999999"},
        {"-99999999999", -2147483647 - 1, false, u"-99999999999"},
        {"", 0, false, u""},
        {"abc", 0, false, u"abc"},
        // Digits of another script are no digits.
        {"\xD9\xA1\xD9\xA2", 0, false, u"\u0661\u0662"},
        {"3\xC2\xA0"
         "4",
         3, false, u"3\u00A04"},
        {"yes", 0, true, u"yes"},
        {"Yes", 0, false, u"Yes"},
        {"yes ", 0, false, u"yes "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        auto document = XmlDocument::CreateFromMemory(
            test::TextBytes(std::string("<r v=\"") + c.written + "\"/>"));
        ASSERT_NE(document, nullptr);
        int visited = 0;
        document->WalkElements([&](std::size_t, const XmlElementView& view) {
            ++visited;
            const PsdElement element(view);
            const XmlElement snapshot = view.Copy();
            EXPECT_EQ(ReadPsdNumber(element, u"v"), c.number);
            EXPECT_EQ(ReadPsdNumber(element, u"v"), ReadPsdNumber(snapshot, u"v"));
            EXPECT_EQ(ReadPsdFlag(element, u"v"), c.flag);
            EXPECT_EQ(ReadPsdFlag(element, u"v"), ReadPsdFlag(snapshot, u"v"));
            EXPECT_EQ(ReadPsdText(element, u"v"), c.text);
            EXPECT_EQ(element.AttributeEquals(u"v", c.text), true);
            EXPECT_EQ(element.AttributeEquals(u"v", c.text + u"x"), false);
            // An absent attribute reads as nothing, never as an empty value.
            EXPECT_FALSE(element.GetAttribute(u"w").HasValue());
            EXPECT_FALSE(element.AttributeEquals(u"w", u""));
            EXPECT_EQ(ReadPsdNumber(element, u"w"), 0);
            return false;
        });
        EXPECT_EQ(visited, 1);
    }
}

TEST(PsdElementReadTest, ModelIdsResolveFromTheRootsModelChildren) {
    const auto document = PsdDocument::Create(test::TextBytes(R"(<psd version="1.0"
            xmlns:x="urn:x">
        <model id="m1"><clonemodel id="c1"/><item name="i"><clonemodel id="deep"/></item>
          <clonemodel/><clonemodel id="c3"/></model>
        <model id="m2"><clonemodel id="d1"/><clonemodel id="c3"/></model>
        <model id="m1"><clonemodel id="c4"/></model>
        <model><clonemodel id="anon"/></model>
        <model x:id="nsid"/>
        <x:model id="inns"><clonemodel id="nsclone"/></x:model>
        <clonemodel id="stray"/>
        <other><model id="nested"/></other>
      </psd>)"));
    ASSERT_NE(document, nullptr);
    struct Case {
        std::u16string requested;
        bool found;
        ModelIdentity identity;
    };
    const std::vector<Case> cases = {
        // Two elements of one id: the clones of both, in document order.
        {u"m1", true, {u"m1", {u"c1", u"", u"c3", u"c4"}}},
        {u"c4", true, {u"m1", {u"c1", u"", u"c3", u"c4"}}},
        // The first model element that names the clone wins.
        {u"c3", true, {u"m1", {u"c1", u"", u"c3", u"c4"}}},
        {u"d1", true, {u"m2", {u"d1", u"c3"}}},
        // A model without an id has no clones; the empty name finds the
        // first clone element without an id.
        {u"anon", false, {}},
        {u"", true, {u"m1", {u"c1", u"", u"c3", u"c4"}}},
        // An id in a namespace reads as the element's id, as before.
        {u"nsid", true, {u"nsid", {}}},
        // Neither a model in a namespace nor elements elsewhere count.
        {u"inns", false, {}},
        {u"nsclone", false, {}},
        {u"deep", false, {}},
        {u"stray", false, {}},
        {u"nested", false, {}},
        {u"M1", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.requested));
        ModelIdentity identity;
        EXPECT_EQ(ResolveModelId(*document, c.requested, identity), c.found);
        if (c.found) {
            EXPECT_EQ(identity, c.identity);
        }
    }
}

TEST(PsdElementReadTest, VersionItemComesFromAPsdRootInNoNamespace) {
    struct Case {
        const char* xml;
        bool added;
        std::u16string version;
    };
    const std::vector<Case> cases = {
        {R"(<psd version="1.2"><model id="a"/></psd>)", true, u"1.2"},
        {R"(<psd xmlns:x="urn:x" x:version="1.0" version="1.2"><model id="a"/></psd>)", true,
         u"1.0"},
        {R"(<x:psd xmlns:x="urn:x" version="1.1"><model id="a"/></x:psd>)", false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const auto document = PsdDocument::Create(test::TextBytes(c.xml));
        ASSERT_NE(document, nullptr);
        PsdLoader loader(nullptr, nullptr);
        CapsModel model;
        EXPECT_EQ(loader.ReadPsdVersion(*document, model), c.added);
        auto* item = dynamic_cast<StorageItem*>(model.FindItem(u"psdversion"));
        EXPECT_EQ(item != nullptr, c.added);
        if (item != nullptr) {
            EXPECT_EQ(item->GetCurrentValue(), c.version);
        }
    }
}

TEST(PsdElementReadTest, ConditionsReadInPlaceAsFromASnapshot) {
    // The expression is cut in the document's UTF-8 text: the pieces are
    // those of the UTF-16 text, whatever characters they hold.
    const std::vector<std::string> expressions = {
        "a == b",
        "a == b c",
        "a  == b",
        "a ==",
        "a",
        "",
        " == ",
        "gr\xC3\xB6\xC3\x9F"
        "e != \xE2\x82\xAC\xF0\x9F\x98\x80 rest",
        "\xE3\x80\x80 \xC2\xA0 x",  // other blanks are no separators
        "a&#9;== b",
        "a&#32;== b",
    };
    for (const bool readOnly : {false, true}) {
        for (const std::string& expression : expressions) {
            SCOPED_TRACE(expression + (readOnly ? " (read-only)" : ""));
            const std::string xml = "<r><condition expression=\"" + expression +
                                    "\"/><condition/><condition x:expression=\"" + expression +
                                    " z\" xmlns:x=\"urn:x\"/></r>";
            const auto document = readOnly
                                      ? XmlDocument::CreateReadOnlyFromMemory(test::TextBytes(xml))
                                      : XmlDocument::CreateFromMemory(test::TextBytes(xml));
            ASSERT_NE(document, nullptr);
            CapsModel model;
            int visited = 0;
            document->WalkElements([&](std::size_t depth, const XmlElementView& view) {
                if (depth == 0) return true;
                ++visited;
                const auto inPlace = ReadPsdCondition(PsdElement(view), &model);
                const auto snapshot = ReadPsdCondition(view.Copy(), &model);
                EXPECT_EQ(inPlace == nullptr, snapshot == nullptr);
                if (inPlace != nullptr && snapshot != nullptr) {
                    EXPECT_EQ(inPlace->GetItemName(), snapshot->GetItemName());
                    EXPECT_EQ(inPlace->GetOperator(), snapshot->GetOperator());
                    EXPECT_EQ(inPlace->GetRightHandSide(), snapshot->GetRightHandSide());
                    EXPECT_EQ(inPlace->GetModel(), &model);
                }
                return false;
            });
            EXPECT_EQ(visited, 3);
        }
    }
}

TEST(PsdElementReadTest, LookupsWithoutASearchAnswerAsTheSearches) {
    // Items and entries sharing names, without a name, with an empty name,
    // with a name in a namespace only, and with names outside ASCII.
    const auto document = PsdDocument::Create(test::TextBytes(R"(<psd version="1.0"
            xmlns:x="urn:x"><model id="m">
        <item name="a"><pickone name="p"/><pickone name="q"/><pickone name="p"/><pickone/>
          <pickone name=""/><pickone x:name="p"/><pickone name="&#xE9;"/></item>
        <item><pickone name="p"/></item>
        <item name=""><pickone name=""/><pickone/></item>
        <item name="b"><pickone name="&#xE9;"/><pickone name="e&#x301;"/></item>
        <item name="a"><pickone name="q"/><pickone name="r"/></item>
        <item x:name="a"><pickone name="p"/></item>
        <item name="&#xE9;"/>
      </model></psd>)"));
    ASSERT_NE(document, nullptr);
    PsdItemIndex index;
    index.Build(*document, ModelItemPath(u"m"));
    ASSERT_EQ(index.Items().size(), 7u);
    const auto list = [](PsdNodeList nodes) {
        return std::vector<const PsdNode*>(nodes.begin(), nodes.end());
    };
    for (std::size_t i = 0; i < index.Items().size(); ++i) {
        const PsdNode& item = *index.Items()[i];
        SCOPED_TRACE(i);
        const std::u16string name = ReadPsdText(item.element, u"name");
        EXPECT_EQ(&index.ItemsNamedLike(i), &index.ItemsNamed(name));
        // The item alone, and all items of its name.
        const PsdNode* const alone[] = {&item};
        for (const PsdNodeList owners : {PsdNodeList(alone), PsdNodeList(index.ItemsNamed(name))}) {
            for (const PsdNode* entry : ChildrenOf(owners, u"pickone")) {
                const std::u16string entryName = ReadPsdText(entry->element, u"name");
                SCOPED_TRACE(U8(entryName));
                EXPECT_EQ(list(EntriesNamedIn(owners, *entry, entryName)),
                          list(EntriesNamedIn(owners, entryName)));
            }
        }
    }
    // The first item named "a" has three "p" entries of its own: a name in
    // a namespace reads as the name, as a snapshot of the element reads it.
    const PsdNode* const first[] = {index.Items()[0]};
    const PsdNodeSelection p = ChildrenOf(first, u"pickone");
    EXPECT_EQ(list(EntriesNamedIn(first, *p[0], u"p")),
              (std::vector<const PsdNode*>{p[0], p[2], p[5]}));
    EXPECT_EQ(list(p[0]->EntriesSharingName()), list(p[5]->EntriesSharingName()));
    // Without a name attribute, or for an item, nothing shares a name.
    EXPECT_TRUE(p[3]->EntriesSharingName().empty());
    EXPECT_EQ(p[4]->EntriesSharingName().size(), 1u);
    EXPECT_TRUE(index.Items()[0]->EntriesSharingName().empty());
    EXPECT_TRUE(p[0]->IsChildOf(index.Items()[0]));
    EXPECT_FALSE(p[0]->IsChildOf(index.Items()[4]));
    EXPECT_FALSE(index.Items()[1]->IsChildOf(index.Items()[0]));
}

}  // namespace
}  // namespace capsdb
