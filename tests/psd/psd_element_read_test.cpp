// Reads of PSD elements in place (PsdElement) against the readings of a
// snapshot of the same element, and the two reads of the model document
// that look only at its root and the root's "model" children: the model id
// with its clone ids, and the "psdversion" attribute item.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/psd/psd_assembly.h"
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
        {"3\xC2\xA0" "4", 3, false, u"3\u00A04"},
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

}  // namespace
}  // namespace capsdb
