#pragma once
// The largest model document within the ceilings that the path evaluator's
// and the tree index's benchmarks measure their work on: 12,000 items near
// 4 MB, parsed once per process.
#include <libxml/tree.h>

#include <string>

namespace capsdb::bench {

inline constexpr int kLargeTreeItems = 12000;

// The document's text.
std::string LargeTreeText();
// Its tree, parsed once and kept for the process.
xmlDoc* LargeTree();

}  // namespace capsdb::bench
