#pragma once
// libxml2 trees for the tests of the path evaluator and its index: a tree
// parsed from text, and its nodes as a plain walk finds them, the answer the
// evaluator's order and indexes are checked against.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace capsdb::test {

struct TreeFree {
    void operator()(xmlDoc* tree) const { xmlFreeDoc(tree); }
};
using Tree = std::unique_ptr<xmlDoc, TreeFree>;

// The tree of the text, parsed with no options; null when it does not parse.
Tree ParseTree(std::string_view text);

// `first` and the siblings after it, each with its subtree, in document
// order as DocumentOrder walks them.
void WalkNodes(xmlNode* first, std::vector<xmlNode*>& out);
// Every node of the tree in document order: the document, then each node
// before its attributes (in their list order), before its children; entity
// references are not entered, as XPath does not enter them.
std::vector<xmlNode*> DocumentOrder(xmlDoc* tree);
// The tree's elements in document order.
std::vector<xmlNode*> TreeElements(xmlDoc* tree);

// libxml2's answer to the XPath with no context node: the node-set, or
// nullopt where its evaluation fails or gives another type. Its error
// messages are not printed.
std::optional<std::vector<xmlNode*>> Libxml2Selects(xmlDoc* tree, std::u16string_view xpath);

}  // namespace capsdb::test
