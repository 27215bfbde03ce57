// Destination paths answered from the indexes of an edited tree: which paths
// the index reads, and that every answer is what libxml2 gives, also after
// the edit's appends, attributes set and replacements changed what the
// indexes hold.
#include "capsdb/xml/xml_path_index.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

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

struct TreeFree {
    void operator()(xmlDoc* tree) const { xmlFreeDoc(tree); }
};
using Tree = std::unique_ptr<xmlDoc, TreeFree>;

Tree Parse(std::string_view text) {
    return Tree(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0));
}

// The nodes libxml2 selects with `xpath` in `tree`, in its order.
std::vector<xmlNode*> Libxml2Selects(xmlDoc* tree, std::u16string_view xpath) {
    std::vector<xmlNode*> nodes;
    xmlXPathContext* context = xmlXPathNewContext(tree);
    const std::string text = WideToUtf8(xpath);
    xmlXPathObject* result =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(text.c_str()), context);
    if (result != nullptr && result->type == XPATH_NODESET && result->nodesetval != nullptr) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
            nodes.push_back(result->nodesetval->nodeTab[i]);
    }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return nodes;
}

TEST(XmlPathIndex, ReadsTheShapesOfDestinationsAndLeavesOthersToLibxml2) {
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
        {u"/psd/model[1]/item", true, 3},
        {u"/psd/model[@id='m'][@a='b']", true, 2},
        {u"/psd/model/item[@name='x' and @type='pickone']", true, 3},
        {u"/psd/model/item[@name='x'\tand\n@type='pickone']", true, 3},
        {u"//item[@name='x'][1]", true, 1},
        {u"//item[@name='x'][last()]", true, 1},
        {u"/psd/model/item[@name='x'][pickone/@name='e']", true, 3},
        {u"/psd/model[pickone/@name='m']", true, 2},
        {u"/psd/model/item[pickone/@name='e' and @name='x'][2]", true, 3},
        {u"(/psd/model/item[@name='x'])[last()]", true, 3},
        {u"(//item[@name='x'])[1][@type='t']", true, 1},
        {u"/psd/model/item[@name=/psd/model[@id='M100']/item[@name='x']/@name]", true, 3},
        {u"//item[@name=//item[@name='x']/@type]", true, 1},
        // Left to libxml2.
        {u"/", false, 0},
        {u"//item[@name='x']/pickone", false, 0},
        {u"/psd//item", true, 2},
        {u"/psd/model//item[@name='x'][1]", true, 3},
        {u"/psd/model[@id='m']//item[@name='x' and @type='t'][last()]", true, 3},
        {u"(/psd/model//item[@name='x'])[last()]", true, 3},
        {u"/psd/model//item/pickone", false, 0},
        {u"/psd/model//item//pickone", false, 0},
        {u"//item//pickone", false, 0},
        {u"/psd/model///item", false, 0},
        {u"/psd/model/item[@name=/psd//item/@name]", false, 0},
        {u"/psd/*/item", false, 0},
        {u"/psd/x:model", false, 0},
        {u"/psd/model[@id!='m']", false, 0},
        {u"/psd/model[@id=1]", false, 0},
        {u"/psd/model[@id='m' or @id='n']", false, 0},
        {u"/psd/model[@id='m'and @a='b']", false, 0},
        {u"/psd/model[@id='m' andpickone/@name='b']", false, 0},
        {u"/psd/model[@id='m]", false, 0},
        {u"/psd/model[@id='a\x11" u"b']", false, 0},
        {u"/psd/model[@id='a\tb\r\n']", true, 2},
        {u"/psd/ model", false, 0},
        {u"/psd/child::model", false, 0},
        {u"psd/model", false, 0},
        {u"/psd/model/", false, 0},
        {u"/psd/model[@id='m']/..", false, 0},
        {u"/psd/model[ 1 ]", false, 0},
        {u"/psd/model[last()-1]", false, 0},
        {u"/psd/model[position()=1]", false, 0},
        {u"(/psd/model)", true, 2},
        {u"(/psd/model", false, 0},
        {u"(/psd/model)[1]/item", false, 0},
        {u"/psd/model/item[@name=/psd/model/item]", false, 0},
        {u"/psd/model/item[@name=/psd/model/item/@name/x]", false, 0},
        {u"/psd/model/item[@name=/psd/model/item[@name=/psd/item/@name]/@name]", false, 0},
        {u"/psd/model/item[@type='t'][@name=/psd/model/item/@name]", false, 0},
        {u"/psd/model/item[1][@name=/psd/model/item/@name]", false, 0},
        {u"/psd/model/item[pickone/@name=/psd/model/item/@name]", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        const std::optional<XmlIndexedPath> path = ReadIndexedPath(c.path);
        ASSERT_EQ(path.has_value(), c.indexed);
        if (path) {
            EXPECT_EQ(path->steps.size(), c.steps);
        }
    }
    const std::optional<XmlIndexedPath> read =
        ReadIndexedPath(u"/psd/model[@id= concat('a', \"'\", 'b')]/item");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->descendant);
    EXPECT_EQ(read->steps[1].element, u"model");
    EXPECT_EQ(read->steps[1].attribute, u"id");
    EXPECT_EQ(read->steps[1].value, "a'b");
    EXPECT_TRUE(read->steps[2].attribute.empty());
    // The key is the first test of an attribute of the step's own, before
    // any position; the other predicates stay in their order.
    const std::optional<XmlIndexedPath> keyed =
        ReadIndexedPath(u"//item[pickone/@name='e' and @type='t'][@name='x'][1][@a='b']");
    ASSERT_TRUE(keyed);
    const XmlIndexedStep& step = keyed->steps.front();
    EXPECT_EQ(step.attribute, u"type");
    EXPECT_EQ(step.value, "t");
    ASSERT_EQ(step.predicates.size(), 4u);
    EXPECT_EQ(step.predicates[0].tests.front().child, u"pickone");
    EXPECT_EQ(step.predicates[1].tests.front().attribute, u"name");
    EXPECT_EQ(step.predicates[2].position, 1u);
    EXPECT_EQ(step.predicates[3].tests.front().attribute, u"a");
    const std::optional<XmlIndexedPath> inner =
        ReadIndexedPath(u"/psd/model/item[@name=/psd/model[@id='M']/item[@name='x']/@type]");
    ASSERT_TRUE(inner);
    ASSERT_TRUE(inner->steps[2].valuesFrom);
    EXPECT_EQ(inner->steps[2].valuesFrom->steps.size(), 3u);
    EXPECT_EQ(inner->steps[2].valuesFrom->lastAttribute, u"type");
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
    constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);
    // All operations in one edit; then each in an edit of its own, the
    // indexes kept from one edit to the next, and every third edit rolled
    // back (its operation not made on the plain copy).
    for (const bool editEach : {false, true}) {
        SCOPED_TRACE(editEach);
        auto edited = Load(document);
        auto plain = Load(document);
        ASSERT_TRUE(edited && plain);
        if (!editEach) edited->BeginEdit(kNoLimit, kNoLimit);
        for (std::size_t i = 0; i < std::size(operations); ++i) {
            SCOPED_TRACE(i);
            if (editEach) edited->BeginEdit(kNoLimit, kNoLimit);
            operations[i](*edited);
            ASSERT_FALSE(edited->IsEditOverLimit());
            if (editEach && i % 3 == 2) {
                edited->RollBackEdit();
                ASSERT_EQ(edited->ToXmlText(), plain->ToXmlText());
                continue;
            }
            if (editEach) edited->CommitEdit();
            operations[i](*plain);
            ASSERT_EQ(edited->ToXmlText(), plain->ToXmlText());
        }
        edited->CommitEdit();
        EXPECT_EQ(edited->ToXmlText(), plain->ToXmlText());
    }
}

// The index's answer to every shape it reads, node for node and in the same
// order, is libxml2's, while the tree is changed as an edit changes it (the
// index told of each change): items appended after the existing items of an
// early model (they come before those of later models in document order),
// under an item (so that one parent holds several items of a name), a model
// appended; attributes set on items, new and changed; items and models
// replaced. Every path is answered after each change, so that the indexes
// are made first and then kept up to date, never made again.
TEST(XmlPathIndex, EveryShapeAnswersLibxml2sNodesInOrderThroughChanges) {
    const Tree tree = Parse(
        R"(<psd version="1.0"><model id="m"><item name="a" type="pickone"><pickone name="e"/></item>)"
        R"(<item name="b" type="bool"><item name="a" type="pickone"/></item><item/>)"
        R"(<x:item xmlns:x="urn:x" name="a"/><item xmlns:p="urn:p" p:name="a"/><item name="a&amp;b"/>)"
        R"(<item name="a" type="x"><pickone name="f"/><pickone name="e"/></item></model>)"
        R"(<model id="n"><item name="a" type="pickone"><pickone name="e"/></item><item name="c"/></model>)"
        R"(<model/><model id="m"><item name="a"/><item name="b"/></model><other><item name="a"/></other></psd>)");
    const Tree source = Parse(
        R"(<s><item name="a" type="pickone"><pickone name="e"/></item><item name="a"/>)"
        R"(<model id="n"><item name="a" type="pickone"/><item name="c"/></model><pickone name="e"/>)"
        R"(<item name="z"/><item name="b"><item name="a" type="pickone"/><pickone name="e"/></item>)"
        R"(<model id="q"><item name="a"/><item name="c" type="pickone"/></model></s>)");
    ASSERT_TRUE(tree && source);
    const std::u16string paths[] = {
        u"//item[@name='a']",
        u"//item",
        u"//item[@name='a'][1]",
        u"//item[@name='a'][last()]",
        u"//item[@name='a'][2]",
        u"//item[@name='a' and @type='pickone']",
        u"//item[@type='pickone'][@name='a']",
        u"//item[@name='a'][pickone/@name='e']",
        u"//item[pickone/@name='e']",
        u"//item[1]",
        u"(//item[@name='a'])[last()]",
        u"(//item[@name='a'])[2]",
        u"(/psd/model/item[@name='a'])[last()]",
        u"(/psd/model/item[@name='a'])[1][@type='pickone']",
        u"/psd/model/item[@name='a'][1]",
        u"/psd/model/item[@name='a'][last()]",
        u"/psd/model[@id='m']/item[@name='a' and @type='pickone']",
        u"/psd/model/item[@name='a'][pickone/@name='e']",
        u"/psd/model/item[@name='a' and pickone/@name='e'][last()]",
        u"/psd/model/item[1][@name='a']",
        u"/psd/model[last()]/item",
        u"/psd/model[2]/item[@name='a']",
        u"/psd/model/item[@name='b']/item[@name='a'][2]",
        u"/psd/model/item[@name=/psd/model[@id='n']/item[@name='c']/@name]",
        u"/psd/model/item[@name=//item[@type='pickone']/@name]",
        u"/psd/model/item[@name=/psd/model/item/@name]",
        u"/psd/model/item[@type=/psd/model[@id='m']/item/@type][last()]",
        u"//item[@name=/psd/model[@id='n']/item/@name]",
        u"/psd[@version='1.0']/model[@id='m'][2]/item",
        u"//model[@id='m']",
        u"//pickone[@name='e']",
        u"/psd/model/item/pickone[@name='e'][1]",
        u"/psd/model//item[@name='a']",
        u"/psd/model//item[@name='a'][1]",
        u"/psd/model//item[@name='a'][last()]",
        u"/psd/model[@id='m']//item",
        u"(/psd//item[@name='a'])[last()]",
        u"/psd/model/item//pickone[@name='e']",
        u"/psd//model[@id='m']",
    };
    XmlPathIndex index;
    const auto compare = [&] {
        for (const std::u16string& path : paths) {
            SCOPED_TRACE(WideToUtf8(path));
            const std::optional<XmlIndexedPath> read = ReadIndexedPath(path);
            ASSERT_TRUE(read);
            std::size_t work = 0;
            const auto answer = index.Select(tree.get(), *read, path.size(), SIZE_MAX, work);
            ASSERT_TRUE(answer);
            EXPECT_EQ(*answer, Libxml2Selects(tree.get(), path));
            EXPECT_GE(work, path.size() + answer->size());
        }
    };
    const auto only = [&](std::u16string_view xpath) {
        const std::vector<xmlNode*> nodes = Libxml2Selects(tree.get(), xpath);
        EXPECT_EQ(nodes.size(), 1u) << WideToUtf8(xpath);
        return nodes.empty() ? nullptr : nodes.front();
    };
    const auto from = [&](std::u16string_view xpath) {
        const std::vector<xmlNode*> nodes = Libxml2Selects(source.get(), xpath);
        return nodes.empty() ? nullptr : nodes.front();
    };
    const auto append = [&](xmlNode* parent, xmlNode* node) {
        xmlNode* copy = xmlDocCopyNode(node, tree.get(), 1);
        ASSERT_EQ(xmlAddChild(parent, copy), copy);
        index.Appended(parent, copy);
    };
    const auto set = [&](xmlNode* element, const char* name, const char* value) {
        xmlSetProp(element, reinterpret_cast<const xmlChar*>(name),
                   reinterpret_cast<const xmlChar*>(value));
        index.AttributeSet(element, name);
    };
    // Removed nodes are freed with the tree's dictionary, before the tree.
    struct Removed {
        std::vector<xmlNode*> nodes;
        ~Removed() {
            for (xmlNode* node : nodes) xmlFreeNode(node);
        }
    } removed;
    const auto replace = [&](xmlNode* dest, xmlNode* node) {
        xmlNode* copy = xmlDocCopyNode(node, tree.get(), 1);
        xmlNode* parent = dest->parent;
        ASSERT_EQ(xmlReplaceNode(dest, copy), dest);
        index.Replaced(parent, dest, copy);
        removed.nodes.push_back(dest);
    };
    const std::function<void()> changes[] = {
        [&] { append(only(u"/psd/model[1]"), from(u"/s/item[1]")); },
        [&] { append(only(u"/psd/model[1]/item[@name='b']"), from(u"/s/item[2]")); },
        [&] { append(only(u"/psd"), from(u"/s/model[@id='n']")); },
        [&] { append(only(u"/psd/model[1]/item[1]"), from(u"/s/pickone")); },
        [&] { append(only(u"/psd/model[2]"), from(u"/s/item[1]")); },
        [&] { set(only(u"/psd/model[1]/item[3]"), "name", "a"); },
        [&] { set(only(u"/psd/model[4]/item[@name='a']"), "type", "pickone"); },
        [&] { set(only(u"/psd/model[2]/item[@name='c']"), "name", "a"); },
        [&] { set(only(u"/psd/model[1]/item[@name='a'][1]"), "name", "c"); },
        [&] { replace(only(u"/psd/model[2]/item[@name='a'][1]"), from(u"/s/item[@name='z']")); },
        [&] { replace(only(u"/psd/model[1]/item[@name='b']"), from(u"/s/item[@name='b']")); },
        [&] { replace(only(u"/psd/model[2]/item[last()]"), from(u"/s/item[2]")); },
        [&] { replace(only(u"/psd/model[@id='n'][1]"), from(u"/s/model[@id='q']")); },
        [&] { append(only(u"/psd/model[1]"), from(u"/s/item[@name='b']")); },
    };
    compare();
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        changes[i]();
        compare();
    }
}

// A replacement in a list longer than a change looks through (300 items of
// one name) drops that index instead, and the next answer, made again, is
// still libxml2's; so after an attribute set on an element of the indexed
// name and attribute.
TEST(XmlPathIndex, ChangesToLongListsDropTheirIndexesAndAnswersStayLibxml2s) {
    std::string text = "<psd><model>";
    for (int i = 0; i < 300; ++i) text += "<item name=\"a\" n=\"" + std::to_string(i) + "\"/>";
    text += "</model></psd>";
    const Tree tree = Parse(text);
    const Tree source = Parse(R"(<s><item name="a" n="new"/><item name="b"/></s>)");
    ASSERT_TRUE(tree && source);
    const std::u16string paths[] = {u"//item[@name='a']", u"//item", u"/psd/model/item[@name='a']",
                                    u"/psd/model/item[@name='a'][last()]",
                                    u"//item[@name='b']"};
    XmlPathIndex index;
    const auto compare = [&] {
        for (const std::u16string& path : paths) {
            SCOPED_TRACE(WideToUtf8(path));
            std::size_t work = 0;
            const auto answer =
                index.Select(tree.get(), *ReadIndexedPath(path), path.size(), SIZE_MAX, work);
            ASSERT_TRUE(answer);
            EXPECT_EQ(*answer, Libxml2Selects(tree.get(), path));
        }
    };
    std::vector<xmlNode*> removed;
    const auto replace = [&](std::u16string_view dest, std::u16string_view from) {
        xmlNode* node = Libxml2Selects(tree.get(), dest).front();
        xmlNode* copy = xmlDocCopyNode(Libxml2Selects(source.get(), from).front(), tree.get(), 1);
        xmlNode* parent = node->parent;
        xmlReplaceNode(node, copy);
        index.Replaced(parent, node, copy);
        removed.push_back(node);
    };
    compare();
    replace(u"/psd/model/item[100]", u"/s/item[1]");
    compare();
    replace(u"/psd/model/item[200]", u"/s/item[2]");
    compare();
    xmlNode* item = Libxml2Selects(tree.get(), u"/psd/model/item[5]").front();
    xmlSetProp(item, reinterpret_cast<const xmlChar*>("name"),
               reinterpret_cast<const xmlChar*>("b"));
    index.AttributeSet(item, "name");
    compare();
    for (xmlNode* node : removed) xmlFreeNode(node);
}

}  // namespace
}  // namespace capsdb
