// The tree index under the path evaluator: document order without walking
// the tree, and the element lists by name and by attribute value, checked
// against plain walks of the tree through random sequences of the changes an
// edit makes (appended copies, attributes set, replacements with nested
// destinations, rolled-back edits), and the counted work of its upkeep.
#include "capsdb/xml/xml_tree_index.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/xml_trees.h"

namespace capsdb {
namespace {

using test::DocumentOrder;
using test::Tree;
using Node = xmlNode*;
// A cap of 2^60 units that no test here comes near, so XPathWorkExceeded is thrown only where a
// test sets a small cap.
constexpr std::size_t kPlenty = std::size_t(1) << 60;

// A failed parse is recorded as a test failure but the tree is still returned, so the caller goes
// on with a null tree.
Tree Parse(std::string_view text) {
    Tree tree = test::ParseTree(text);
    EXPECT_NE(tree, nullptr);
    return tree;
}

std::vector<Node> Elements(xmlDoc* tree) { return test::TreeElements(tree); }

// Only elements in no namespace match, so the prefixed p:s of kEveryKind is left out of "s", as
// the index must leave it out.
std::vector<Node> Named(xmlDoc* tree, const std::string& name) {
    std::vector<Node> out;
    for (Node node : Elements(tree))
        if (node->ns == nullptr && name == reinterpret_cast<const char*>(node->name))
            out.push_back(node);
    return out;
}

// What "@attribute = 'value'" selects, read through libxml2's own value.
std::vector<Node> WithAttribute(xmlDoc* tree, const std::string& attribute,
                                const std::string& value) {
    std::vector<Node> out;
    for (Node node : Elements(tree)) {
        for (xmlAttr* a = node->properties; a != nullptr; a = a->next) {
            // Attributes with a namespace prefix are skipped, which is why p:c='2' in kEveryKind
            // gives no match for "c".
            if ((a->ns != nullptr && a->ns->prefix != nullptr) ||
                attribute != reinterpret_cast<const char*>(a->name))
                continue;
            // xmlNodeGetContent returns an allocated copy of the value with entity references
            // replaced, so b='x&e;y' reads "xenty". A null result is compared as the empty value.
            xmlChar* text = xmlNodeGetContent(reinterpret_cast<Node>(a));
            const bool match =
                value == (text != nullptr ? reinterpret_cast<const char*>(text) : "");
            xmlFree(text);
            if (match) {
                out.push_back(node);
                // One matching attribute is enough, so the element is listed once.
                break;
            }
        }
    }
    return out;
}

// Copies a span the index hands out so it can be compared with the vectors the walks build.
std::vector<Node> Vec(std::span<const Node> span) { return {span.begin(), span.end()}; }

// The climb starts at the parent, so a node is never below itself, and Below(list, top) must leave
// top out.
bool IsBelow(Node node, Node top) {
    for (Node up = node->parent; up != nullptr; up = up->parent)
        if (up == top) return true;
    return false;
}

// Compare of every pair against the walk's positions.
void ExpectOrderOfEveryPair(XmlTreeIndex& index, xmlDoc* tree) {
    const std::vector<Node> order = DocumentOrder(tree);
    XPathWork work(kPlenty);
    for (std::size_t i = 0; i < order.size(); ++i) {
        for (std::size_t j = 0; j < order.size(); ++j) {
            // Only the sign of Compare is checked, so any negative or any positive value agrees.
            // Every ordered pair is compared, a node with itself included, which is quadratic in
            // the node count.
            const int got = index.Compare(order[i], order[j], work);
            const int want = i < j ? -1 : i > j ? 1 : 0;
            ASSERT_EQ((got > 0) - (got < 0), want) << "nodes " << i << " and " << j;
        }
    }
}

// Holds many node kinds libxml2 makes from a file: a DTD with an entity, processing instructions
// and comments outside the root, a namespaced attribute, an entity in an attribute value, text,
// CDATA, an entity reference in content, and a prefixed element.
constexpr char kEveryKind[] =
    "<?xml version='1.0'?>\n"
    "<!DOCTYPE r [<!ENTITY e 'ent'>]>\n"
    "<?first pi?><!--before-->"
    "<r xmlns:p='urn:p' a='1' b='x&e;y' p:c='2'>text<![CDATA[cd]]>"
    "<s n='1'><t/><!--c--><?pi x?>&e;<u n='2' m='3'>in</u></s>tail"
    "<p:s n='1'><s n='2'/></p:s><s/></r><!--after-->";

TEST(XmlTreeIndex, OrdersEveryNodeKindAsTheDocumentDoes) {
    Tree tree = Parse(kEveryKind);
    XmlTreeIndex index(tree.get());
    ExpectOrderOfEveryPair(index, tree.get());

    // Appended and replaced nodes take their place in the order.
    XPathWork work(kPlenty);
    // A deep copy of the first s is appended last under the root, and the index is told after the
    // tree holds it.
    Node root = xmlDocGetRootElement(tree.get());
    Node s = Named(tree.get(), "s").front();
    Node added = xmlAddChild(root, xmlDocCopyNode(s, tree.get(), 1));
    index.Appended(root, added, work);
    // The root's third child is the first s, after the text and the CDATA section. The assertion
    // confirms this before the node is replaced by a copy of itself.
    Node copy = xmlDocCopyNode(root->children->next->next, tree.get(), 1);  // the first s
    Node removed = root->children->next->next;
    ASSERT_EQ(removed, s);
    xmlReplaceNode(removed, copy);
    // The index is told of the replacement while the old node still exists. The node is freed only
    // after that, as a committed edit does.
    index.Replaced(removed, copy, work);
    xmlFreeNode(removed);
    ExpectOrderOfEveryPair(index, tree.get());
}

TEST(XmlTreeIndex, SortsIntoDocumentOrderWithoutDuplicatesInNLogNComparisons) {
    std::string text = "<r>";
    for (int i = 0; i < 200; ++i) text += "<i n='" + std::to_string(i) + "'><a/>t<b x='1'/></i>";
    text += "</r>";
    Tree tree = Parse(text);
    XmlTreeIndex index(tree.get());
    const std::vector<Node> order = DocumentOrder(tree.get());
    // Two hundred items, each an element with an attribute, two child elements and a text, are
    // shuffled with a hundred duplicates. Sort must drop the duplicates and leave exactly the
    // walk's order.
    std::vector<Node> nodes = order;
    nodes.insert(nodes.end(), order.begin(), order.begin() + 100);  // duplicates
    // Fixed seeds keep the shuffles, and so the unit counts, the same on every run.
    std::shuffle(nodes.begin(), nodes.end(), std::mt19937(7));
    XPathWork work(kPlenty);
    index.Sort(nodes, work);
    EXPECT_EQ(nodes, order);

    // A second sort reads ordinals already made: each comparison costs the
    // climb to the common ancestor (depth at most 4 here) and two ordinals.
    std::shuffle(nodes.begin(), nodes.end(), std::mt19937(8));
    XPathWork again(kPlenty);
    index.Sort(nodes, again);
    EXPECT_EQ(nodes, order);
    const double n = static_cast<double>(nodes.size());
    // Eighteen charges per comparison, in the weight of the kind at index 2, from the two climbs
    // to the common ancestor and the two ordinals. The upper bound allows three times n log2 n
    // such comparisons. The lower bound shows the second sort is still charged more than one unit
    // per node.
    const double perComparison = (4 * 2 + 4 * 2 + 2) * kXPathWorkWeights[2];
    EXPECT_LT(static_cast<double>(again.Units()), 3 * n * std::log2(n) * perComparison);
    EXPECT_GT(again.Units(), n);
}

TEST(XmlTreeIndex, ListsAnswerAsAWalkOfTheTree) {
    Tree tree = Parse(kEveryKind);
    XmlTreeIndex index(tree.get());
    XPathWork work(kPlenty);
    // AllElements and ElementsNamed must equal the walks element for element, in the same order.
    EXPECT_EQ(Vec(index.AllElements(work)), Elements(tree.get()));
    EXPECT_EQ(Vec(index.ElementsNamed("s", work)), Named(tree.get(), "s"));
    EXPECT_EQ(index.ElementsNamed("s", work).size(), 3u);  // p:s is in a namespace
    EXPECT_TRUE(index.ElementsNamed("none", work).empty());
    // n='1' is on s and p:s, which counts because only the element is prefixed. n='2' is on u and
    // the inner s. c is prefixed so it never matches, and m only has the value 3.
    const struct {
        const char* attribute;
        const char* value;
        std::size_t count;
    } cases[] = {
        {"n", "1", 2}, {"n", "2", 2}, {"b", "xenty", 1},
        {"a", "1", 1}, {"c", "2", 0}, {"m", "4", 0},
    };
    for (const auto& c : cases) {
        const std::vector<Node> want = WithAttribute(tree.get(), c.attribute, c.value);
        EXPECT_EQ(want.size(), c.count) << c.attribute << "=" << c.value;
        EXPECT_EQ(Vec(index.ElementsWithAttribute(c.attribute, c.value, work)), want)
            << c.attribute << "=" << c.value;
    }
    const std::vector<Node> all = Elements(tree.get());
    std::span<const Node> list = index.AllElements(work);
    // For every element as top, Below must keep exactly the list's elements strictly under it, in
    // list order. For a leaf that is an empty list.
    for (Node top : all) {
        std::vector<Node> want;
        for (Node node : all)
            if (IsBelow(node, top)) want.push_back(node);
        EXPECT_EQ(Vec(index.Below(list, top, work)), want);
    }
}

// Random edits of a tree, each told to the index, with the index's answers
// checked against walks between them.
class RandomEdits {
public:
    // The tree starts as one model of twelve items under psd, and the index is built from it
    // before any edit.
    explicit RandomEdits(unsigned seed) : random_(seed) {
        std::string text = "<psd><model id='m'>";
        for (int i = 0; i < 12; ++i) text += Item(i);
        text += "</model></psd>";
        tree_ = Parse(text);
        index_ = std::make_unique<XmlTreeIndex>(tree_.get());
    }
    // The index is destroyed first, then every node taken out but not committed is freed. tree_
    // frees the rest when the members are destroyed.
    ~RandomEdits() {
        index_.reset();
        for (Node node : removed_) xmlFreeNode(node);
    }

    // Picks an element, then an edit: an appended copy (2 in 9), an attribute set (2 in 9), a
    // replacement (1 in 9) or a commit (1 in 9). In a quarter of another 1 in 9 it makes an untold
    // change followed by Clear; otherwise it does nothing. Each edit changes the tree first and
    // then tells the index.
    void Step() {
        XPathWork work(kPlenty);
        const std::vector<Node> elements = Elements(tree_.get());
        Node element = elements[Pick(elements.size())];
        switch (Pick(9)) {
            case 0:
            case 1: {  // an appended copy of some element
                // The copy is made before it is linked, so copying an ancestor of element, or
                // element itself, cannot copy the copy.
                Node copy = xmlDocCopyNode(elements[Pick(elements.size())], tree_.get(), 1);
                Node added = xmlAddChild(element, copy);
                index_->Appended(element, added, work);
                break;
            }
            case 2:
            case 3: {  // an attribute set
                const std::string value = std::to_string(Pick(4));
                // Values 0 to 3 over two names. xmlSetProp gives back the attribute whether it was
                // added or changed, and that attribute is what the index is told of.
                xmlAttr* attribute = xmlSetProp(element, BAD_CAST(Pick(2) ? "name" : "type"),
                                                BAD_CAST value.c_str());
                index_->AttributeSet(element, attribute, work);
                break;
            }
            case 4: {  // a replacement, then one nested in the subtree taken out
                // The root psd has the document as its parent and is never replaced. Elements
                // therefore always has at least one entry for Pick.
                if (element->parent == reinterpret_cast<Node>(tree_.get())) break;
                Node copy = xmlDocCopyNode(elements[Pick(elements.size())], tree_.get(), 1);
                xmlReplaceNode(element, copy);
                index_->Replaced(element, copy, work);
                // The old element is kept in removed_ instead of freed, as an uncommitted edit
                // holds what it took out. The asserts then require the index to treat none of that
                // subtree as in the tree, and the copy as in it.
                removed_.push_back(element);
                std::vector<Node> inside;
                test::WalkNodes(element->children, inside);
                for (Node node : inside) ASSERT_FALSE(index_->InTree(node));
                ASSERT_FALSE(index_->InTree(element));
                ASSERT_TRUE(index_->InTree(copy));
                for (Node node : inside) {
                    if (node->type != XML_ELEMENT_NODE) continue;
                    // A destination within the subtree already taken out: an
                    // edit skips it; the index files nothing told of it.
                    Node inner = xmlDocCopyNode(node, tree_.get(), 1);
                    xmlReplaceNode(node, inner);
                    index_->Replaced(node, inner, work);
                    // Only the first element inside is replaced. node is now unlinked and is freed
                    // on its own at the commit, while inner goes with element.
                    removed_.push_back(node);
                    break;
                }
                break;
            }
            case 5:  // the edit committed: what it took out is freed
                Commit();
                break;
            case 6:
                if (Pick(4) == 0) {
                    // A change the index is not told of, then Clear.
                    Node last = xmlGetLastChild(xmlDocGetRootElement(tree_.get()));
                    if (last != nullptr) {
                        xmlUnlinkNode(last);
                        xmlFreeNode(last);
                    }
                    // After Clear, no list may still hold the freed node; the walks in Check would
                    // catch any list that does. When the root has no children, only Clear runs.
                    index_->Clear();
                }
                break;
            default:
                break;
        }
    }

    void Commit() {
        for (Node node : removed_) xmlFreeNode(node);
        removed_.clear();
    }

    // Compares every list the index hands out with a walk: all elements, six names with "none"
    // among them, Below under a random top, name and type for values 0 to 4, and fifty random
    // pairs of Compare. Its calls to Pick also move the random sequence that later steps draw
    // from.
    void Check() {
        XPathWork work(kPlenty);
        xmlDoc* tree = tree_.get();
        const std::vector<Node> all = Elements(tree);
        ASSERT_EQ(Vec(index_->AllElements(work)), all);
        for (const char* name : {"item", "pickone", "entry", "model", "psd", "none"}) {
            std::span<const Node> list = index_->ElementsNamed(name, work);
            ASSERT_EQ(Vec(list), Named(tree, name)) << name;
            Node top = all[Pick(all.size())];
            std::vector<Node> below;
            for (Node node : list)
                if (IsBelow(node, top)) below.push_back(node);
            ASSERT_EQ(Vec(index_->Below(list, top, work)), below) << name;
        }
        for (const char* attribute : {"name", "type"}) {
            for (int v = 0; v < 5; ++v) {
                const std::string value = std::to_string(v);
                ASSERT_EQ(Vec(index_->ElementsWithAttribute(attribute, value, work)),
                          WithAttribute(tree, attribute, value))
                    << attribute << "=" << value;
            }
        }
        const std::vector<Node> order = DocumentOrder(tree);
        for (int k = 0; k < 50; ++k) {
            const std::size_t i = Pick(order.size()), j = Pick(order.size());
            const int got = index_->Compare(order[i], order[j], work);
            ASSERT_EQ((got > 0) - (got < 0), i < j ? -1 : i > j ? 1 : 0);
        }
    }

    // Uniform over 0 to n - 1. n must be nonzero, since n - 1 would wrap at zero.
    std::size_t Pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }

private:
    // name is i mod 5 and type is i mod 3, and the pick-one and entries carry the same attributes.
    // Each value therefore lists elements at several depths.
    static std::string Item(int i) {
        const std::string n = std::to_string(i % 5);
        return "<item name='" + n + "' type='" + std::to_string(i % 3) + "'><pickone name='" + n +
               "'><entry name='1'/>t<entry type='2'/></pickone></item>";
    }

    std::mt19937 random_;
    Tree tree_;
    std::unique_ptr<XmlTreeIndex> index_;
    std::vector<Node> removed_;
};

TEST(XmlTreeIndex, EveryListStaysAWalkOfTheTreeThroughRandomEdits) {
    // Forty seeds of sixty steps each, with a check after about one step in three and one more at
    // the end of each seed.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        RandomEdits edits(seed);
        for (int step = 0; step < 60; ++step) {
            edits.Step();
            if (edits.Pick(3) == 0) edits.Check();
            // An ASSERT in Step or Check returns only from that function. The fatal failure is
            // therefore looked for here, to stop and name the seed and step.
            if (::testing::Test::HasFatalFailure()) {
                ADD_FAILURE() << "seed " << seed << " step " << step;
                return;
            }
        }
        edits.Check();
    }
}

TEST(XmlTreeIndex, NestedReplacementLeavesNothingFreedReachable) {
    Tree tree = Parse("<r><c><c/></c><b name='keep'/></r>");
    XmlTreeIndex index(tree.get());
    XPathWork work(kPlenty);
    ASSERT_EQ(index.ElementsNamed("b", work).size(), 1u);
    ASSERT_EQ(index.ElementsNamed("c", work).size(), 2u);
    ASSERT_EQ(index.ElementsWithAttribute("name", "keep", work).size(), 1u);

    // outer is the first c and inner is the c inside it. The lists were built above, so the index
    // has already filed inner.
    Node outer = xmlDocGetRootElement(tree.get())->children;
    Node inner = outer->children;
    Tree patch = Parse("<c><b name='inner'/></c>");
    // The patch is parsed into a document of its own, and its root is copied into tree before it
    // replaces outer.
    Node copy = xmlDocCopyNode(xmlDocGetRootElement(patch.get()), tree.get(), 1);
    xmlReplaceNode(outer, copy);
    index.Replaced(outer, copy, work);
    EXPECT_FALSE(index.InTree(inner));
    EXPECT_TRUE(index.InTree(copy->children));
    xmlFreeNode(outer);  // the commit

    // After the free, the b list must hold keep and the new inner b, and the c list only the copy.
    // inner must be in none of them.
    EXPECT_EQ(Vec(index.ElementsNamed("b", work)), Named(tree.get(), "b"));
    EXPECT_EQ(Vec(index.ElementsNamed("c", work)), std::vector<Node>{copy});
    EXPECT_EQ(Vec(index.ElementsWithAttribute("name", "inner", work)),
              std::vector<Node>{copy->children});
    EXPECT_EQ(Vec(index.AllElements(work)), Elements(tree.get()));
}

TEST(XmlTreeIndex, AnElementFiledAfterAFreedLastEntryTakesItsPlaceInOrder) {
    // The list's last entry is taken out and freed before the list is next
    // handed out; an element then filed in the middle of the document must
    // be placed by the order of the nodes in the tree, never by the freed one.
    Tree tree = Parse("<r><a/><b/><a/><a/></r>");
    XmlTreeIndex index(tree.get());
    XPathWork work(kPlenty);
    ASSERT_EQ(index.ElementsNamed("a", work).size(), 3u);
    Node root = xmlDocGetRootElement(tree.get());
    Node last = xmlGetLastChild(root);
    Node copy = xmlNewDocNode(tree.get(), nullptr, BAD_CAST "c", nullptr);
    xmlReplaceNode(last, copy);
    index.Replaced(last, copy, work);
    xmlFreeNode(last);
    Node b = root->children->next;
    // The new a under b falls between the first a and the remaining one in document order, so it
    // belongs in the middle of the list.
    Node added = xmlAddChild(b, xmlNewDocNode(tree.get(), nullptr, BAD_CAST "a", nullptr));
    index.Appended(b, added, work);
    EXPECT_EQ(Vec(index.ElementsNamed("a", work)), Named(tree.get(), "a"));
    EXPECT_EQ(Vec(index.AllElements(work)), Elements(tree.get()));
}

// A model of `items` items, each with a pick-one and two entries.
std::string Model(int items) {
    std::string text = "<psd><model id='m'>";
    for (int i = 0; i < items; ++i) {
        const std::string n = std::to_string(100000 + i);  // one length: the same text work
        // Attribute k(i mod 50) is set to 1, so each of fifty attribute names matches items / 50
        // elements. No element is named after them, so the name lists made below are empty.
        text += "<item name='i" + n + "' type='pickone' k" + std::to_string(i % 50) +
                "='1'><pickone name='p" + n +
                "'><entry name='e'/><entry name='f'/></pickone></item>";
    }
    return text + "</model></psd>";
}

TEST(XmlTreeIndex, UpkeepCostsTheChangeWhateverTheIndexHolds) {
    // The units of each change, after lists of 50 names and 50 attribute
    // maps were made, on a small and a large model: the same.
    std::vector<std::size_t> units[2];
    int size = 0;
    for (int items : {100, 5000}) {
        Tree tree = Parse(Model(items));
        XmlTreeIndex index(tree.get());
        XPathWork make(kPlenty);
        for (int k = 0; k < 50; ++k) {
            const std::string name = "k" + std::to_string(k);
            ASSERT_EQ(Vec(index.ElementsWithAttribute(name, "1", make)),
                      WithAttribute(tree.get(), name, "1"));
            ASSERT_TRUE(index.ElementsNamed(name, make).empty());
        }
        // The map for name is made too, so each change must also update a map holding one value
        // per item.
        ASSERT_FALSE(index.ElementsWithAttribute("name", "i100007", make).empty());
        Node model = xmlDocGetRootElement(tree.get())->children;
        // item is the last item. The three changes append a copy of it, rename it, and replace the
        // first item with another copy.
        Node item = xmlGetLastChild(model);
        auto record = [&](auto change) {
            XPathWork work(kPlenty);
            change(work);
            // size is 0 for the small model and 1 for the large one, so units holds the three
            // changes' costs for each model.
            units[size].push_back(work.Units());
        };
        record([&](XPathWork& work) {
            Node added = xmlAddChild(model, xmlDocCopyNode(item, tree.get(), 1));
            index.Appended(model, added, work);
        });
        record([&](XPathWork& work) {
            index.AttributeSet(item, xmlSetProp(item, BAD_CAST "name", BAD_CAST "renamed"), work);
        });
        record([&](XPathWork& work) {
            Node first = model->children;
            Node copy = xmlDocCopyNode(item, tree.get(), 1);
            xmlReplaceNode(first, copy);
            index.Replaced(first, copy, work);
            xmlFreeNode(first);
        });
        // And they are right.
        XPathWork check(kPlenty);
        EXPECT_EQ(Vec(index.ElementsWithAttribute("name", "renamed", check)),
                  WithAttribute(tree.get(), "name", "renamed"));
        EXPECT_EQ(Vec(index.ElementsNamed("item", check)), Named(tree.get(), "item"));
        EXPECT_EQ(Vec(index.ElementsWithAttribute("k49", "1", check)),
                  WithAttribute(tree.get(), "k49", "1"));
        ++size;
    }
    // Equal counts on 100 and 5000 items mean upkeep depends on the change alone, not on how much
    // the lists and maps hold.
    EXPECT_EQ(units[0], units[1]);
    const std::size_t dearest =
        *std::max_element(std::begin(kXPathWorkWeights), std::end(kXPathWorkWeights));
    for (std::size_t u : units[1]) EXPECT_LT(u, 64 * dearest);  // an item of four elements
}

TEST(XmlTreeIndex, ManyNamesAreIndexedInOneWalkWithoutACliff) {
    std::string text = "<r>";
    for (int i = 0; i < 2000; ++i)
        text += "<n" + std::to_string(i % 50) + " a='" + std::to_string(i % 7) + "'/>";
    text += "</r>";
    Tree tree = Parse(text);
    // Two thousand elements under r cycle through fifty names, 40 elements each, with seven values
    // of a.
    XmlTreeIndex index(tree.get());
    XPathWork first(kPlenty);
    for (int k = 0; k < 50; ++k) {
        const std::string name = "n" + std::to_string(k);
        ASSERT_EQ(Vec(index.ElementsNamed(name, first)), Named(tree.get(), name));
    }
    EXPECT_EQ(first.Taken(XPathWork::Kind::Node), 2001u);  // one walk for all 50
    // Asked again, cycling over every name: read, never made again.
    XPathWork again(kPlenty);
    for (int round = 0; round < 10; ++round)
        for (int k = 0; k < 50; ++k)
            ASSERT_EQ(index.ElementsNamed("n" + std::to_string(k), again).size(), 40u);
    EXPECT_EQ(again.Taken(XPathWork::Kind::Node), 0u);
    EXPECT_EQ(again.Taken(XPathWork::Kind::Entry), 0u);
}

TEST(XmlTreeIndex, WhatARefusedBuildMadeIsNotKept) {
    Tree tree = Parse(Model(300));
    XmlTreeIndex index(tree.get());
    // node is the weight at index 0 in whole units, used to scale the caps.
    const std::size_t node = static_cast<std::size_t>(kXPathWorkWeights[0]);
    for (std::size_t cap : {std::size_t(10), 100 * node, 1000 * node}) {
        XPathWork small(cap);
        // The item list of a model of 1202 elements is refused at each cap, and the thrown build
        // must leave nothing behind.
        EXPECT_THROW(index.ElementsNamed("item", small), XPathWorkExceeded);
        EXPECT_GT(small.Units(), cap);
        XPathWork tight(cap);
        EXPECT_THROW(index.ElementsWithAttribute("name", "i3", tight), XPathWorkExceeded);
    }
    XPathWork work(kPlenty);
    // With enough units the list comes out whole, so nothing from the refused builds was kept.
    EXPECT_EQ(Vec(index.ElementsNamed("item", work)), Named(tree.get(), "item"));
    XPathWork small(30 * kXPathWorkWeights[0]);
    // The attribute map for type is refused on its own, with the item list already made, and is
    // then made in full.
    EXPECT_THROW(index.ElementsWithAttribute("type", "pickone", small), XPathWorkExceeded);
    EXPECT_EQ(Vec(index.ElementsWithAttribute("type", "pickone", work)),
              WithAttribute(tree.get(), "type", "pickone"));

    // Upkeep refused part way drops the index; it is made again right.
    Node model = xmlDocGetRootElement(tree.get())->children;
    // The deep copy of model is made before it is linked, so it adds 1201 elements under model.
    // Its upkeep, under a cap of 20 times index 0's weight, throws part way.
    Node added = xmlAddChild(model, xmlDocCopyNode(model, tree.get(), 1));
    XPathWork refused(20 * kXPathWorkWeights[0]);
    EXPECT_THROW(index.Appended(model, added, refused), XPathWorkExceeded);
    // The index dropped what the refused upkeep left, so both lists are built again from the tree
    // and match the walk.
    EXPECT_EQ(Vec(index.ElementsNamed("item", work)), Named(tree.get(), "item"));
    EXPECT_EQ(Vec(index.ElementsWithAttribute("type", "pickone", work)),
              WithAttribute(tree.get(), "type", "pickone"));
}


}  // namespace
}  // namespace capsdb
