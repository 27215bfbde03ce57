#include "tests/support/xml_trees.h"

namespace capsdb::test {

void WalkNodes(xmlNode* node, std::vector<xmlNode*>& out) {
    for (; node != nullptr; node = node->next) {
        out.push_back(node);
        if (node->type != XML_ELEMENT_NODE) continue;
        for (xmlAttr* attribute = node->properties; attribute != nullptr;
             attribute = attribute->next)
            out.push_back(reinterpret_cast<xmlNode*>(attribute));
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

}  // namespace capsdb::test
