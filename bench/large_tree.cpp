/*
 * Builds the tree benchmarks' document text and parses it once into a libxml2 tree kept for the
 * process, and prepares an XmlTreeIndex for benchmarks: its elements in a fixed shuffled order, or
 * its map of "name" built.
 */
#include "bench/large_tree.h"

#include <libxml/parser.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>

namespace capsdb::bench {

namespace {

struct TreeFree {
    void operator()(xmlDoc* tree) const { xmlFreeDoc(tree); }
};

}  // namespace

std::string LargeTreeText() {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psd version=\"1.2\">\n<model id=\"m\">\n";
    for (int i = 0; i < kLargeTreeItems; ++i) {
        const std::string n = std::to_string(i);
        xml += "<item name=\"printer_item_" + n + "\" type=\"pickone\" default=\"entry_0\">\n";
        for (int e = 0; e < 4; ++e) {
            const std::string v = std::to_string(e);
            xml += " <pickone name=\"entry_" + v + "\"><datavalue value=\"" +
                   std::to_string(e * 3 + i % 7) + "\"/></pickone>\n";
        }
        xml += "</item>\n";
    }
    return xml + "</model>\n</psd>\n";
}

xmlDoc* LargeTree() {
    // A function-local static: parsed on the first call only and freed by TreeFree at exit;
    // XML_PARSE_HUGE lifts libxml2's size limits, and a failed parse leaves the pointer null.
    static const std::unique_ptr<xmlDoc, TreeFree> tree = [] {
        const std::string text = LargeTreeText();
        return std::unique_ptr<xmlDoc, TreeFree>(xmlReadMemory(
            text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_HUGE));
    }();
    return tree.get();
}

std::vector<xmlNode*> ShuffledElements(XmlTreeIndex& index) {
    // An effectively unbounded budget of 2^60 units.
    XPathWork made(std::size_t(1) << 60);
    const std::span<xmlNode* const> all = index.AllElements(made);
    std::vector<xmlNode*> shuffled(all.begin(), all.end());
    // A fixed seed gives the same order on each run with the same standard library.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(1));
    return shuffled;
}

void IndexNames(XmlTreeIndex& index) {
    XPathWork made(std::size_t(1) << 60);
    // The lookup's result is discarded; it is asked for only so that the index builds its map of
    // "name".
    index.ElementsWithAttribute("name", "x", made);
}

}  // namespace capsdb::bench
