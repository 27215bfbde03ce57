// Destination paths answered from the indexes of an edited tree: which paths
// the index reads, and that every answer is what libxml2 gives, also after
// the edit's appends, attributes set and replacements changed what the
// indexes hold.
#include "capsdb/xml/xml_path_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_document.h"

namespace capsdb {
namespace {

std::unique_ptr<XmlDocument> Load(std::string_view text) {
    return XmlDocument::CreateFromMemory(std::vector<std::uint8_t>(text.begin(), text.end()));
}

TEST(XmlPathIndex, ReadsChildStepsWithAttributeTestsAndOneDescendantStep) {
    const struct {
        const char16_t* path;
        bool indexed;
        std::size_t steps;
    } cases[] = {
        {u"/psd/model[@id='Sample P10']/item[@name='duplex']", true, 3},
        {u"/psd/model[@id= 'm']/item[@name=\"x\"]", true, 3},
        {u"/psd/model[ @id = concat('a', \"'\", 'b') ]/item", true, 3},
        {u"/innerpsd/item[@name='x']", true, 2},
        {u"/psd/model/item[@name='a']/pickone[@name='b']", true, 4},
        {u"/psd", true, 1},
        {u"//item[@name='x']", true, 1},
        {u"//item", true, 1},
        // Left to libxml2.
        {u"/", false, 0},
        {u"//item[@name='x']/pickone", false, 0},
        {u"/psd//item", false, 0},
        {u"/psd/model[1]/item", false, 0},
        {u"/psd/*/item", false, 0},
        {u"/psd/x:model", false, 0},
        {u"/psd/model[@id='m'][@a='b']", false, 0},
        {u"/psd/model[@id!='m']", false, 0},
        {u"/psd/model[@id=1]", false, 0},
        {u"/psd/model[@id='m' or @id='n']", false, 0},
        {u"/psd/model[pickone/@name='m']", false, 0},
        {u"/psd/model[@id='m]", false, 0},
        {u"/psd/ model", false, 0},
        {u"/psd/child::model", false, 0},
        {u"psd/model", false, 0},
        {u"/psd/model/", false, 0},
        {u"/psd/model[@id='m']/..", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        const std::optional<XmlIndexedPath> path = ReadIndexedPath(c.path);
        ASSERT_EQ(path.has_value(), c.indexed);
        if (path) EXPECT_EQ(path->steps.size(), c.steps);
    }
    const std::optional<XmlIndexedPath> read =
        ReadIndexedPath(u"/psd/model[@id= concat('a', \"'\", 'b')]/item");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->descendant);
    EXPECT_EQ(read->steps[1].element, u"model");
    EXPECT_EQ(read->steps[1].attribute, u"id");
    EXPECT_EQ(read->steps[1].value, "a'b");
    EXPECT_TRUE(read->steps[2].attribute.empty());
}

// The same operations on two copies of a document: one inside an edit,
// whose destinations the indexes answer, one outside, whose destinations
// libxml2 selects. After each operation both read the same. The document
// holds what a name test or an attribute test must not take (elements and
// attributes in namespaces, unnamed items, items elsewhere, a model given
// twice, entity references in values), and the operations change what the
// indexes hold: children appended (models, items), names set on unnamed
// items, items and models replaced.
TEST(XmlPathIndex, AnswersAreLibxml2sWhileTheEditChangesTheTree) {
    const std::string document =
        R"(<psd version="1.0"><model id="m"><item name="a"/><item name="b"><item name="a"/></item>)"
        R"(<item/><x:item xmlns:x="urn:x" name="a"/><item xmlns:p="urn:p" p:name="a"/>)"
        R"(<item name="a&amp;b"/><item name="it's"/><item name="a" k="2"/></model>)"
        R"(<model id="n"><item name="a"/></model><model/><model id="m"><item name="a"/></model>)"
        R"(<other><item name="a"/></other></psd>)";
    auto source = Load(
        R"(<s><hit/><model><item name="a" new="1"/><item name="c"/></model>)"
        R"(<named name="a"/><renamed name="zz"/><item name="a" replaced="1"><item name="a"/></item>)"
        R"(<psd><model id="m"><item name="a" appended="1"/></model></psd>)"
        R"(<model id="m"><item name="a" whole="1"/></model><model id="q"/></s>)");
    ASSERT_NE(source, nullptr);
    const std::u16string paths[] = {
        u"/psd/model[@id='m']/item[@name='a']",
        u"/psd/model/item[@name='a']",
        u"//item[@name='a']",
        u"//item",
        u"/psd/model[@id='m']/item",
        u"/psd/model[@id = \"m\"]/item[ @name = 'a&b' ]",
        u"/psd/model/item[@name=concat('it', \"'\", 's')]",
        u"/psd/other/item[@name='a']",
        u"/psd/model[@id='m']/item[@name='b']/item[@name='a']",
        u"/psd/model[@id='n']",
        u"/nope/model",
        u"//model[@id='m']",
    };
    // Marks every destination of each path with a copy of "hit"; every
    // round marks some.
    const auto markAll = [&](XmlDocument& target) {
        const std::size_t before = target.SelectElements(u"//hit").size();
        for (const std::u16string& path : paths) target.AppendSelected(path, u"/s/hit", *source);
        EXPECT_GT(target.SelectElements(u"//hit").size(), before);
    };
    const std::function<void(XmlDocument&)> operations[] = {
        markAll,
        // An item merged, another appended under the first model m.
        [&](XmlDocument& t) { t.MergeSelected(u"/psd/model[@id='m']", u"/s/model", *source, u"name"); },
        markAll,
        // The unnamed item takes the name "a", between other items of it.
        [&](XmlDocument& t) { t.MergeSelected(u"/psd/model[1]/item[3]", u"/s/named", *source, u"name"); },
        markAll,
        // An item of another name, and one of the same name, put in place.
        [&](XmlDocument& t) { t.ReplaceSelected(u"/psd/model[@id='n']/item[@name='a']", u"/s/renamed", *source); },
        [&](XmlDocument& t) { t.ReplaceSelected(u"/psd/model[@id='m']/item[@name='b']", u"/s/item", *source); },
        markAll,
        // A model appended to the root; a model replaced by one of another id.
        [&](XmlDocument& t) { t.MergeSelected(u"/psd", u"/s/psd", *source, u"name"); },
        [&](XmlDocument& t) { t.ReplaceSelected(u"/psd/model[@id='n']", u"/s/model[@id='m']", *source); },
        markAll,
        [&](XmlDocument& t) { t.ReplaceSelected(u"/psd/model[@id='m']", u"/s/model[@id='q']", *source); },
        markAll,
    };
    auto edited = Load(document);
    auto plain = Load(document);
    ASSERT_TRUE(edited && plain);
    constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);
    edited->BeginEdit(kNoLimit, kNoLimit);
    for (std::size_t i = 0; i < std::size(operations); ++i) {
        SCOPED_TRACE(i);
        operations[i](*edited);
        operations[i](*plain);
        ASSERT_FALSE(edited->IsEditOverLimit());
        ASSERT_EQ(edited->ToXmlText(), plain->ToXmlText());
    }
    edited->CommitEdit();
    EXPECT_EQ(edited->ToXmlText(), plain->ToXmlText());
}

}  // namespace
}  // namespace capsdb
