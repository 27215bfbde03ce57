// Answers destination paths from the indexes of a tree while fuzzed changes
// (appended copies, attributes set, replacements) change it, the index told
// of each as an edit tells it, and checks every answer against libxml2's
// node-set, node for node and in its order.
#include <fuzzer/FuzzedDataProvider.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_path_index.h"

namespace {

// Evaluates the path with libxml2 over the whole document and hands back the node-set's members in
// the order libxml2 lists them; evaluated reports whether a node-set came back at all.
std::vector<xmlNode*> Libxml2Selects(xmlDoc* tree, const std::string& xpath, bool& evaluated) {
    std::vector<xmlNode*> nodes;
    xmlXPathContext* context = xmlXPathNewContext(tree);
    xmlXPathObject* result =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
    // A failed evaluation (null result) or a result of another type, such as a number or string,
    // leaves evaluated false, and check counts that as a mismatch.
    evaluated = result != nullptr && result->type == XPATH_NODESET;
    // An empty node-set may come with no nodeset value, so the empty vector then stands for it.
    if (evaluated && result->nodesetval != nullptr) {
        // Order is kept as nodeTab gives it, because check compares the index's answer position by
        // position, not as a set.
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
            nodes.push_back(result->nodesetval->nodeTab[i]);
    }
    // The copied pointers point into the tree, not into the result, so they stay usable after the
    // result and context are freed.
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return nodes;
}

// The tree's elements in document order.
void Elements(xmlNode* node, std::vector<xmlNode*>& out) {
    // Visits each element before its children and its children before its next sibling, which
    // yields document order; recursion depth equals the tree's element depth.
    for (; node != nullptr; node = node->next) {
        // A non-element node is skipped together with anything under it.
        if (node->type != XML_ELEMENT_NODE) continue;
        out.push_back(node);
        Elements(node->children, out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The XML text takes up to 4096 bytes; what follows drives the fuzzed paths and the changes.
    const std::string text = input.ConsumeRandomLengthString(4096);
    // NONET keeps the parser off the network and the two NO flags silence its reports; input that
    // does not parse ends the run with 0.
    xmlDoc* tree = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (tree == nullptr) return 0;

    // The fixed paths use only the attributes n and m and the values '1' and '2', the same ones
    // the attribute change writes, so changes shift their answers.
    static const char16_t* const kPaths[] = {
        u"//a[@n='1']",
        u"//a",
        u"//a[@n='1'][1]",
        u"//a[@n='1'][last()]",
        u"//a[@n='1'][2]",
        u"//a[@n='1' and @m='2']",
        u"//a[@m='2'][@n='1'][last()]",
        u"//a[@n='1'][b/@n='1']",
        u"//a[b/@n='1'][1]",
        u"(//a[@n='1'])[last()]",
        u"(//a)[2][@n='1']",
        u"/r/a[@n='1']",
        u"/r/a[@n='1'][1]",
        u"/r/a[@n='1'][last()]",
        u"/r/a[@n='1' and @m='2']",
        u"/r/a[@n='1'][b/@n='1']",
        u"(/r/a/b[@n='1'])[last()]",
        u"/r/a[last()]/b",
        u"/r/a/a[@n='1'][2]",
        u"/r/a[@n=/r/a[@m='2']/@n]",
        u"/r/a[@n=//b/@n][last()]",
        u"//a[@n=/r/a[1]/@m]",
        u"//b[@n='1']",
        u"/r/a//a[@n='1']",
        u"/r/a//b[@n='1'][1]",
        u"/r//a[@n='1'][last()]",
        u"(/r/a//b)[last()]",
    };
    std::vector<std::u16string> paths(std::begin(kPaths), std::end(kPaths));
    // Two more paths are cut from the input; any the index cannot read is skipped in check.
    for (int i = 0; i < 2; ++i) paths.push_back(capsdb::Utf8ToWide(input.ConsumeRandomLengthString(96)));

    capsdb::XmlPathIndex index;
    // Replaced nodes are freed only after the last check, so none is freed while the index is
    // still in use.
    std::vector<xmlNode*> removed;
    const auto check = [&] {
        for (const std::u16string& path : paths) {
            const std::optional<capsdb::XmlIndexedPath> read = capsdb::ReadIndexedPath(path);
            if (!read) continue;
            std::size_t work = 0;
            const auto answer = index.Select(tree, *read, path.size(), SIZE_MAX, work);
            bool evaluated = false;
            const std::vector<xmlNode*> expected =
                Libxml2Selects(tree, capsdb::WideToUtf8(path), evaluated);
            // A path the index reads is one libxml2 evaluates to a node-set,
            // and the index answers it with the same nodes.
            if (!answer || !evaluated || *answer != expected) std::abort();
        }
    };
    // The first check runs on the freshly parsed tree, before the index has been told of anything.
    check();
    for (int change = 0; change < 12 && input.remaining_bytes() > 0; ++change) {
        std::vector<xmlNode*> elements;
        // The element list is rebuilt each round because the previous change reshaped the tree.
        Elements(tree->children, elements);
        // Appending a copy can double the tree; copying the root into itself turns 1000 elements
        // into 2000, so the cap keeps rounds bounded.
        if (elements.empty() || elements.size() > 2000) break;
        const auto pick = [&] {
            // Each call consumes input, so the destination and the copied element are picked
            // separately and may be the same.
            return elements[input.ConsumeIntegralInRange<std::size_t>(0, elements.size() - 1)];
        };
        xmlNode* dest = pick();
        switch (input.ConsumeIntegralInRange<int>(0, 2)) {
            case 0: {
                // The copy is made before it is linked, so copying dest or one of its ancestors
                // into dest adds a finished subtree and not a cycle.
                xmlNode* copy = xmlDocCopyNode(pick(), tree, 1);
                if (copy == nullptr) break;
                // Only when xmlAddChild returns the copy itself is the index told; any other
                // return frees the copy and leaves the index untouched.
                if (xmlAddChild(dest, copy) != copy) {
                    xmlFreeNode(copy);
                    break;
                }
                index.Appended(dest, copy);
                break;
            }
            case 1: {
                const char* name = input.ConsumeBool() ? "n" : "m";
                const std::string value = input.ConsumeBool() ? "1" : "2";
                xmlSetProp(dest, reinterpret_cast<const xmlChar*>(name),
                           reinterpret_cast<const xmlChar*>(value.c_str()));
                index.AttributeSet(dest, name);
                break;
            }
            default: {
                // The root element, whose parent is the document node, is never replaced.
                if (dest->parent == nullptr || dest->parent->type != XML_ELEMENT_NODE) break;
                xmlNode* copy = xmlDocCopyNode(pick(), tree, 1);
                if (copy == nullptr) break;
                // The parent is saved first because xmlReplaceNode unlinks dest, after which dest
                // no longer points to it.
                xmlNode* parent = dest->parent;
                if (xmlReplaceNode(dest, copy) == nullptr) {
                    xmlFreeNode(copy);
                    break;
                }
                index.Replaced(parent, dest, copy);
                // dest is now unlinked but not freed; it stays in removed until the end.
                removed.push_back(dest);
                break;
            }
        }
        check();
    }
    // The removed nodes are unlinked, so freeing them here and the document next frees nothing
    // twice.
    for (xmlNode* node : removed) xmlFreeNode(node);
    xmlFreeDoc(tree);
    return 0;
}
