// Changes a tree at random as an edit does (appended copies, attributes set,
// replacements, nested ones within a subtree already taken out, commits that
// free what was taken out, changes the index is not told of and Clear), the
// index told of each, and checks every list it hands out against a walk of
// the tree, Below against a filter of that walk, and Compare and Sort
// against the walk's order.
#include <fuzzer/FuzzedDataProvider.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "capsdb/xml/xml_tree_index.h"
#include "tests/support/xml_trees.h"

namespace {

using capsdb::XmlTreeIndex;
using capsdb::XPathWork;
using Node = xmlNode*;

// Aborts on a failed condition so the fuzzer records the input as a crash.
void Check(bool condition) {
    if (!condition) std::abort();
}

std::vector<Node> Order(xmlDoc* tree) { return capsdb::test::DocumentOrder(tree); }

std::vector<Node> Elements(xmlDoc* tree) { return capsdb::test::TreeElements(tree); }

// Finds an attribute by local name only when it has no namespace prefix, so "q:n" never counts as
// "n"; its full content, with null read as empty, is compared with value.
bool HasValue(Node element, const std::string& attribute, const std::string& value) {
    for (xmlAttr* a = element->properties; a != nullptr; a = a->next) {
        if ((a->ns != nullptr && a->ns->prefix != nullptr) ||
            attribute != reinterpret_cast<const char*>(a->name))
            continue;
        xmlChar* text = xmlNodeGetContent(reinterpret_cast<Node>(a));
        const bool match = value == (text != nullptr ? reinterpret_cast<const char*>(text) : "");
        xmlFree(text);
        if (match) return true;
    }
    return false;
}

// Tests whether top is a strict ancestor: the walk starts at the parent, so a node is never below
// itself.
bool IsBelow(Node node, Node top) {
    for (Node up = node->parent; up != nullptr; up = up->parent)
        if (up == top) return true;
    return false;
}

// "p:a" uses the prefix the root binds, giving a namespaced element that a search for "a" must not
// return.
const char* const kNames[] = {"a", "b", "item", "p:a"};
const char* const kAttributes[] = {"n", "t", "q:n"};

// A document of the fuzzed shape: elements of a few names (one in a
// namespace), attributes of a few values (one in a namespace, some with an
// entity reference), text, comments and processing instructions.
std::string Document(FuzzedDataProvider& input) {
    // The internal subset declares entity e and the root binds both prefixes, so "&e;", "p:a" and
    // "q:n" all parse.
    std::string text = "<!DOCTYPE r [<!ENTITY e '1'>]><r xmlns:p='urn:p' xmlns:q='urn:q'>";
    std::vector<std::string> open;
    for (int i = 0, n = input.ConsumeIntegralInRange(0, 60); i < n; ++i) {
        // Cases 0 and 1 both open an element, so opening is twice as likely as each other step.
        switch (input.ConsumeIntegralInRange(0, 5)) {
            case 0:
            case 1: {
                const std::string name = kNames[input.ConsumeIntegralInRange(0, 3)];
                text += "<" + name;
                for (const char* attribute : kAttributes) {
                    if (input.ConsumeBool()) {
                        // Value 3 is written as the entity reference, while 0 to 2 are written as
                        // digits.
                        const int value = input.ConsumeIntegralInRange(0, 3);
                        text += std::string(" ") + attribute + "='" +
                                (value == 3 ? "&e;" : std::to_string(value)) + "'";
                    }
                }
                text += ">";
                open.push_back(name);
                break;
            }
            case 2:
                // A close with nothing open does nothing, which keeps the text well formed.
                if (!open.empty()) {
                    text += "</" + open.back() + ">";
                    open.pop_back();
                }
                break;
            case 3:
                text += "t";
                break;
            case 4:
                text += "<!--c-->";
                break;
            default:
                text += "<?pi x?>";
                break;
        }
    }
    // Elements still open are closed innermost first before the root is closed.
    while (!open.empty()) {
        text += "</" + open.back() + ">";
        open.pop_back();
    }
    return text + "</r>";
}

void CheckIndex(XmlTreeIndex& index, xmlDoc* tree, FuzzedDataProvider& input) {
    // A cap of 2^60 keeps the checks from running out of work.
    XPathWork work(std::size_t(1) << 60);
    const std::vector<Node> order = Order(tree);
    const std::vector<Node> all = Elements(tree);
    std::span<const Node> list = index.AllElements(work);
    // AllElements must match the walk exactly, in members and order.
    Check(std::vector<Node>(list.begin(), list.end()) == all);
    for (const char* name : {"a", "b", "item", "r"}) {
        std::vector<Node> want;
        for (Node node : all)
            if (node->ns == nullptr &&
                std::string(name) == reinterpret_cast<const char*>(node->name))
                want.push_back(node);
        std::span<const Node> got = index.ElementsNamed(name, work);
        Check(std::vector<Node>(got.begin(), got.end()) == want);
        const Node top = order[input.ConsumeIntegralInRange<std::size_t>(0, order.size() - 1)];
        std::vector<Node> below;
        for (Node node : want)
            if (IsBelow(node, top)) below.push_back(node);
        // Below must keep exactly those named elements that lie strictly under top, in their
        // original order.
        std::span<const Node> gotBelow = index.Below(got, top, work);
        Check(std::vector<Node>(gotBelow.begin(), gotBelow.end()) == below);
    }
    for (const char* attribute : {"n", "t"}) {
        // "9" is never written by Document or by the attribute change, so its lists must be empty.
        for (const char* value : {"0", "1", "2", "9"}) {
            std::vector<Node> want;
            for (Node node : all)
                if (HasValue(node, attribute, value)) want.push_back(node);
            std::span<const Node> got = index.ElementsWithAttribute(attribute, value, work);
            Check(std::vector<Node>(got.begin(), got.end()) == want);
        }
    }
    std::vector<Node> some;
    for (int k = 0; k < 20 && input.remaining_bytes() > 0; ++k) {
        const std::size_t i = input.ConsumeIntegralInRange<std::size_t>(0, order.size() - 1);
        const std::size_t j = input.ConsumeIntegralInRange<std::size_t>(0, order.size() - 1);
        const int got = index.Compare(order[i], order[j], work);
        // Only the sign of Compare is checked: negative when the first node comes earlier in the
        // walk, zero for the same node, positive when later.
        Check((got > 0) - (got < 0) == (i < j ? -1 : i > j ? 1 : 0));
        some.push_back(order[i]);
        some.push_back(order[j]);
    }
    std::vector<Node> want = some;
    // The expected order is each node's position in the walk, found by linear search.
    std::sort(want.begin(), want.end(), [&](Node a, Node b) {
        return std::find(order.begin(), order.end(), a) < std::find(order.begin(), order.end(), b);
    });
    // some holds pairs and often repeats nodes, so Sort must both order and drop duplicates.
    want.erase(std::unique(want.begin(), want.end()), want.end());
    index.Sort(some, work);
    Check(some == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string text = Document(input);
    xmlDoc* tree = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (tree == nullptr) return 0;
    // removed lives outside the index's scope, so the nodes it holds outlive the index.
    std::vector<Node> removed;
    {
        XmlTreeIndex index(tree);
        while (input.remaining_bytes() > 0) {
            std::vector<Node> elements = Elements(tree);
            // Copies can double the tree, so rounds stop above 400 elements.
            if (elements.size() > 400) break;
            Node element =
                elements[input.ConsumeIntegralInRange<std::size_t>(0, elements.size() - 1)];
            Node other =
                elements[input.ConsumeIntegralInRange<std::size_t>(0, elements.size() - 1)];
            // The work cap is either effectively unlimited or small enough, 0 to 200000, that a
            // call can throw XPathWorkExceeded partway through.
            XPathWork work(input.ConsumeBool()
                               ? std::size_t(1) << 60
                               : input.ConsumeIntegralInRange<std::size_t>(0, 200000));
            try {
                switch (input.ConsumeIntegralInRange(0, 7)) {
                    case 0: {
                        Node added = xmlAddChild(element, xmlDocCopyNode(other, tree, 1));
                        index.Appended(element, added, work);
                        break;
                    }
                    case 1: {
                        const char* value = input.ConsumeBool() ? "1" : "2";
                        const char* name = input.ConsumeBool() ? "n" : "t";
                        // xmlSetProp's returned attribute node goes straight to the index, whether
                        // it was newly made or overwritten.
                        index.AttributeSet(
                            element, xmlSetProp(element, BAD_CAST name, BAD_CAST value), work);
                        break;
                    }
                    case 2: {
                        // The root element's parent is the document node, so the root is never
                        // replaced.
                        if (element->parent == reinterpret_cast<Node>(tree)) break;
                        Node copy = xmlDocCopyNode(other, tree, 1);
                        // The replaced element keeps its children, which are now outside the tree.
                        xmlReplaceNode(element, copy);
                        removed.push_back(element);
                        index.Replaced(element, copy, work);
                        // Nested destinations: one below the node taken out.
                        std::vector<Node> inside;
                        capsdb::test::WalkNodes(element->children, inside);
                        // After Replaced, no node of the detached subtree may count as in the
                        // tree.
                        for (Node node : inside) Check(!index.InTree(node));
                        for (Node node : inside) {
                            // At most one nested replacement is made, on an element chosen at
                            // random inside the detached subtree, and the index is told of it like
                            // any other.
                            if (node->type != XML_ELEMENT_NODE || input.ConsumeBool()) continue;
                            Node inner = xmlDocCopyNode(node, tree, 1);
                            xmlReplaceNode(node, inner);
                            removed.push_back(node);
                            index.Replaced(node, inner, work);
                            break;
                        }
                        break;
                    }
                    case 3:
                        // Both an outer removed node and a node replaced inside it are unlinked
                        // from each other, so each is freed once here.
                        for (Node node : removed) xmlFreeNode(node);
                        removed.clear();
                        break;
                    case 4:
                        // The tree is changed without telling the index; Clear must drop whatever
                        // it held so the next checks rebuild from the tree as it is now.
                        if (element->parent != reinterpret_cast<Node>(tree)) {
                            xmlUnlinkNode(element);
                            xmlFreeNode(element);
                        }
                        index.Clear();
                        break;
                    default:
                        // Cases 5 to 7 run a full check, three of the eight choices.
                        CheckIndex(index, tree, input);
                        break;
                }
            } catch (const capsdb::XPathWorkExceeded&) {
                // The exception is accepted only when the counted units really exceed the cap.
                Check(work.Units() > work.Cap());
            }
        }
        // The final check still runs when input is exhausted, since FuzzedDataProvider then
        // returns the low end of each range.
        CheckIndex(index, tree, input);
    }
    // The index was destroyed at the end of the block, so the taken-out nodes are freed only after
    // nothing refers to them through it.
    for (Node node : removed) xmlFreeNode(node);
    xmlFreeDoc(tree);
    return 0;
}
