/*
 * Builds libxml2 reference answers for the path-evaluator tests: a parsed tree, its nodes in
 * document order from a plain recursive walk, and the node-set libxml2's own XPath evaluator gives
 * for an expression. Attributes are listed right after their element and before its children, and
 * DocumentOrder puts the document node first.
 */
#include "tests/support/xml_trees.h"

#include <libxml/xpath.h>

#include <string>

#include "capsdb/common/text_conversions.h"

namespace capsdb::test {

void WalkNodes(xmlNode* node, std::vector<xmlNode*>& out) {
    for (; node != nullptr; node = node->next) {
        out.push_back(node);
        if (node->type != XML_ELEMENT_NODE) continue;
        for (xmlAttr* attribute = node->properties; attribute != nullptr;
             attribute = attribute->next)
            out.push_back(reinterpret_cast<xmlNode*>(attribute));
        // Only elements reach this recursion, so an entity reference's children are never walked.
        WalkNodes(node->children, out);
    }
}

Tree ParseTree(std::string_view text) {
    return Tree(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0));
}

std::vector<xmlNode*> DocumentOrder(xmlDoc* tree) {
    std::vector<xmlNode*> out{reinterpret_cast<xmlNode*>(tree)};
    WalkNodes(tree->children, out);
    return out;
}

std::vector<xmlNode*> TreeElements(xmlDoc* tree) {
    std::vector<xmlNode*> out;
    for (xmlNode* node : DocumentOrder(tree))
        if (node->type == XML_ELEMENT_NODE) out.push_back(node);
    return out;
}

namespace {
void Quiet(void*, const char*, ...) {}
}  // namespace

std::optional<std::vector<xmlNode*>> Libxml2Selects(xmlDoc* tree, std::u16string_view xpath) {
    // The handler is set before evaluation so that libxml2's error messages print nothing; it is
    // not restored afterwards.
    xmlSetGenericErrorFunc(nullptr, Quiet);
    xmlXPathContext* context = xmlXPathNewContext(tree);
    const std::string text = WideToUtf8(xpath);
    xmlXPathObject* result =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(text.c_str()), context);
    std::optional<std::vector<xmlNode*>> nodes;
    // A node-set answer, even an empty one, gives a vector; a failed evaluation or any other
    // result type stays nullopt.
    if (result != nullptr && result->type == XPATH_NODESET) {
        nodes.emplace();
        if (result->nodesetval != nullptr)
            for (int i = 0; i < result->nodesetval->nodeNr; ++i)
                nodes->push_back(result->nodesetval->nodeTab[i]);
    }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return nodes;
}

}  // namespace capsdb::test
