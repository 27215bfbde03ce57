#pragma once
// The largest model document within the ceilings that the path evaluator's
// and the tree index's benchmarks measure their work on: 12,000 items near
// 4 MB, parsed once per process.
#include <libxml/tree.h>

#include <string>
#include <vector>

#include "capsdb/xml/xml_tree_index.h"

namespace capsdb::bench {

inline constexpr int kLargeTreeItems = 12000;

// The document's text.
std::string LargeTreeText();
// Its tree, parsed once and kept for the process.
xmlDoc* LargeTree();

// Every element `index` holds, in an order shuffled the same way in every
// run (a sort's dearest input).
std::vector<xmlNode*> ShuffledElements(XmlTreeIndex& index);
// `index` with the map of the attribute "name" made, the values of every
// item and entry filed.
void IndexNames(XmlTreeIndex& index);

}  // namespace capsdb::bench
