// Within an object creation, every parse pays for its decoded text and for
// every node it builds from the creation's budget, so that no number of
// documents multiplies the ceilings of one document.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "capsdb/common/creation_budget.h"
#include "capsdb/xml/xml_document.h"
#include "capsdb/xml/xml_element_store.h"

namespace capsdb {
namespace {

using Kind = CreationBudget::Kind;

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                         text.size());
}

CreationBudget Budget(std::size_t text, std::size_t nodes) {
    CreationBudget::Allowance allowance;
    allowance.text = text;
    allowance.nodes = nodes;
    return CreationBudget(allowance);
}

bool LoadsAsTree(std::string_view text) { return XmlDocument::CreateFromMemory(Bytes(text)) != nullptr; }

bool LoadsAsStore(std::string_view text) {
    XmlElementStore store;
    return store.Parse(Bytes(text)) == XmlElementStore::ParseResult::Stored;
}

struct Shape {
    const char* what;
    std::string text;
    std::size_t treeNodes;   // what a tree of it costs
    std::size_t storeNodes;  // what a store of it costs: elements and attributes
};

// Each element costs one node, each attribute two, each namespace
// declaration one, and each text, CDATA section, comment and processing
// instruction one.
const Shape kShapes[] = {
    {"elements", "<r><a/><b/></r>", 3, 3},
    {"attributes", "<r a='1' b='2'><c d='3'/></r>", 8, 8},
    {"text, comment, processing instruction and CDATA",
     "<r>t<!--c--><?p d?><![CDATA[x]]></r>", 5, 1},
    {"namespace declarations", "<r xmlns='urn:a' xmlns:p='urn:b'><p:a/></r>", 4, 4},
    {"the densest shape", "<r><x/>a<x/>a<x/>a</r>", 7, 4},
};

TEST(XmlParseBudgetTest, EachNodeIsChargedAndOneMoreThanTheBudgetEndsTheParse) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.what);
        for (const bool tree : {true, false}) {
            SCOPED_TRACE(tree ? "tree" : "store");
            const std::size_t nodes = tree ? shape.treeNodes : shape.storeNodes;
            const auto loads = [&](std::size_t allowance) {
                CreationBudget budget = Budget(shape.text.size(), allowance);
                CreationBudgetScope scope(budget);
                const bool loaded = tree ? LoadsAsTree(shape.text) : LoadsAsStore(shape.text);
                // A document that loads paid exactly for its nodes and text.
                if (loaded) {
                    EXPECT_EQ(budget.Left(Kind::Nodes), 0u);
                    EXPECT_EQ(budget.Left(Kind::Text), 0u);
                }
                return loaded;
            };
            EXPECT_TRUE(loads(nodes));
            EXPECT_FALSE(loads(nodes - 1));
        }
    }
}

TEST(XmlParseBudgetTest, ATextTheBudgetCannotPayForIsNotParsed) {
    const std::string text = "<r><a/></r>";
    for (const bool tree : {true, false}) {
        SCOPED_TRACE(tree ? "tree" : "store");
        CreationBudget budget = Budget(text.size() - 1, 100);
        {
            CreationBudgetScope scope(budget);
            EXPECT_FALSE(tree ? LoadsAsTree(text) : LoadsAsStore(text));
        }
        // Nothing was parsed: no node was paid for.
        EXPECT_EQ(budget.Left(Kind::Nodes), 100u);
    }
}

// Documents that each fit their own ceilings share one budget: once it is
// spent, the next document does not load, whatever its size; outside a
// creation they all load.
TEST(XmlParseBudgetTest, DocumentsShareTheBudgetOfTheCreation) {
    std::string text = "<r>";
    for (int i = 0; i < 100; ++i) text += "<x/>a";
    text += "</r>";
    const std::size_t nodes = 201;
    CreationBudget budget = Budget(10 * text.size(), 3 * nodes);
    {
        CreationBudgetScope scope(budget);
        EXPECT_TRUE(LoadsAsTree(text));
        EXPECT_TRUE(LoadsAsTree(text));
        EXPECT_TRUE(LoadsAsTree(text));
        EXPECT_FALSE(LoadsAsTree(text));
        EXPECT_FALSE(LoadsAsTree("<r/>"));
        EXPECT_FALSE(LoadsAsStore("<r/>"));
    }
    EXPECT_TRUE(LoadsAsTree(text));
    EXPECT_TRUE(LoadsAsStore(text));
}

}  // namespace
}  // namespace capsdb
