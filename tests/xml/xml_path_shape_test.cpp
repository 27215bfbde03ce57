/*
 * Tests XmlPathShape, which reads only absolute paths of named element steps, each after "/" or
 * "//", with predicates that are either one attribute equal to a literal or a whole-number
 * position, and lets a caller consume those steps in order. Describe writes a shape back as
 * compact text, so the first two tests can check which texts get a shape and how they are read.
 * The third test drives the stepping calls one after another on a single shape. The last test has
 * TestTree evaluate the read steps and compares the result with the document's own selection for
 * the same path text.
 */
#include "capsdb/xml/xml_path_shape.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_document.h"

namespace capsdb {
namespace {

using namespace std::string_view_literals;

// The steps as text: "/" or "//", the name, then each predicate as
// [@attribute=value] or [N] ("max" for SIZE_MAX).
std::string Describe(const XmlPathShape& shape) {
    std::string text;
    for (const XmlPathStep& step : shape.steps()) {
        // A step after "//" writes "//" in place of "/", so "/a//b" describes as "/a//b", and "/",
        // which has no steps, describes as the empty string.
        text += step.afterDescendants ? "//" : "/";
        text += WideToUtf8(step.name);
        for (const XmlPathPredicate& predicate : step.predicates) {
            // Any predicate that is not AttributeEquals is written as a position.
            if (predicate.kind == XmlPathPredicate::Kind::AttributeEquals) {
                text += "[@";
                text += WideToUtf8(predicate.attribute);
                text += '=';
                text += WideToUtf8(predicate.value);
                text += ']';
            } else if (predicate.position == std::numeric_limits<std::size_t>::max()) {
                text += "[max]";
            } else {
                text += '[';
                text += std::to_string(predicate.position);
                text += ']';
            }
        }
    }
    return text;
}

TEST(XmlPathShape, ReadsElementStepsWithAttributeAndPositionPredicates) {
    const struct {
        std::u16string text;
        const char* steps;
    } cases[] = {
        {u"/a", "/a"},
        {u"/", ""},
        {u"/a/b/c", "/a/b/c"},
        // Read as the one reader reads it: blanks between tokens, the axis
        // written out, "." (the step itself) dropped.
        {u" / a / b ", "/a/b"},
        {u"/a/child::b", "/a/b"},
        {u"/a/./b", "/a/b"},
        {u"/a/b[@n='x']", "/a/b[@n=x]"},
        {u"/a/b[ @n = \"x y\" ]", "/a/b[@n=x y]"},
        {u"/a/b['x'=@n]", "/a/b[@n=x]"},
        {u"/a/b[attribute::n='x']", "/a/b[@n=x]"},
        {u"/a/b[@n='']", "/a/b[@n=]"},
        {u"/a/b[@n='a]b/c | d']", "/a/b[@n=a]b/c | d]"},
        {u"/a/b[@n=concat('it', \"'\", 's')]", "/a/b[@n=it's]"},
        {u"/a/b[@n=concat('', '')]", "/a/b[@n=]"},
        {u"/a/b[@n='tab\there']", "/a/b[@n=tab\there]"},
        {u"/a/b[@n='\u65e5\U0001F600']", "/a/b[@n=\xe6\x97\xa5\xf0\x9f\x98\x80]"},
        {u"/a/b[2]", "/a/b[2]"},
        {u"/a/b [ 12 ] / c", "/a/b[12]/c"},
        {u"/a/b[18446744073709551615]", "/a/b[max]"},
        {u"/a/b[99999999999999999999999]", "/a/b[max]"},
        // Predicates in the order they filter.
        {u"/a/b[@n='x'][2]", "/a/b[@n=x][2]"},
        {u"/a/b[2][@n='x'][@m='y']", "/a/b[2][@n=x][@m=y]"},
        {u"/a//b", "/a//b"},
        {u"//b[1]", "//b[1]"},
        {u"/a/descendant-or-self::node()/b", "/a//b"},
    };
    // Quoted values are compared after decoding: concat('it', "'", 's') must describe as it's, and
    // non-ASCII text is compared as UTF-8 bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.text));
        const std::optional<XmlPathShape> shape = XmlPathShape::Read(c.text);
        ASSERT_TRUE(shape.has_value());
        EXPECT_EQ(Describe(*shape), c.steps);
    }
}

TEST(XmlPathShape, LeavesEveryOtherTextWithoutAShape) {
    const std::u16string texts[] = {
        // Not an absolute location path.
        u"a/b",
        u"b[@n='x']",
        u"(/a/b)",
        u"(/a/b)[1]",
        u"/a/b | /a/c",
        u"'x'",
        u"",
        // Other steps.
        u"/a/*",
        u"/a/node()",
        u"/a/text()",
        u"/a/@n",
        u"/a/..",
        u"/a/self::b",
        u"/a/descendant::b",
        u"/a/xml:b",
        u"/a/p:b",
        u"/a//.",
        u"/a//descendant-or-self::node()/b",
        // Other predicates.
        u"/a/b[@*='x']",
        u"/a/b[@xml:lang='en']",
        u"/a/b[@n!='x']",
        u"/a/b[@n=1]",
        u"/a/b[@n=@m]",
        u"/a/b[@n='x' and @m='y']",
        u"/a/b[@n='x' or @n='y']",
        u"/a/b[(@n='x')]",
        u"/a/b[@n=('x')]",
        u"/a/b[(@n)='x']",
        u"/a/b[@n=concat('x')]",
        u"/a/b[@n=concat('x', @m)]",
        u"/a/b[@n=concat('x', concat('y', 'z'))]",
        u"/a/b[@n=string('x')]",
        u"/a/b[@n[1]='x']",
        u"/a/b[c='x']",
        u"/a/b[c]",
        u"/a/b[@n]",
        u"/a/b[$v]",
        u"/a/b[@n=$v]",
        u"/a/b[last()]",
        u"/a/b[position()=1]",
        // Positions that are not whole numbers from 1, or are written
        // otherwise than as one.
        u"/a/b[0]",
        u"/a/b[1.5]",
        u"/a/b[-1]",
        u"/a/b[01]",
        u"/a/b[1.0]",
        u"/a/b[1.]",
        u"/a/b[1e0]",
        u"/a/b[(1)]",
        u"/a/b[1+1]",
        // Text that is not read as a path.
        u"/a/",
        u"/a//",
        u"/a[@n='x",
        u"/a[@n='x]",
        u"/a[@n='x']]",
        u"/a/b[@n='x\u0001y']",
        std::u16string(u"/a/b[@n='x\0']"sv),
        u"/a/b[@n='x\xD800']",
        u"/a/b[@n='\xDC00x']",
    };
    // Every text here, including values with a control character, a NUL, or a lone surrogate, must
    // give no shape at all, not a partial one.
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(WideToUtf8(text));
        EXPECT_FALSE(XmlPathShape::Read(text).has_value());
    }
}

TEST(XmlPathShape, StepsOverWhatTheHolderAsksForOnly) {
    std::optional<XmlPathShape> shape = XmlPathShape::Read(u"/a/b/c[@n='x']/d[3]//e");
    ASSERT_TRUE(shape.has_value());
    // A run of names is stepped over whole or not at all.
    EXPECT_FALSE(shape->SkipSteps({u"a", u"x"}));
    EXPECT_FALSE(shape->SkipSteps({u"a", u"b", u"c"}));
    // The failed calls above left the shape where it was, so this run still matches from the first
    // step and leaves the shape at c.
    EXPECT_TRUE(shape->SkipSteps({u"a", u"b"}));
    std::u16string value = u"before";
    std::size_t position = 7;
    // c: its one predicate is of that attribute, not a position.
    EXPECT_FALSE(shape->SkipPositionedStep(u"c", position));
    EXPECT_FALSE(shape->SkipKeyedStep(u"c", u"m", value));
    EXPECT_FALSE(shape->SkipKeyedStep(u"C", u"n", value));
    EXPECT_EQ(value, u"before");
    EXPECT_EQ(position, 7u);
    // Only a match on the step name and the attribute writes the value; the failed calls above
    // left value and position as they were.
    EXPECT_TRUE(shape->SkipKeyedStep(u"c", u"n", value));
    EXPECT_EQ(value, u"x");
    // d carries a position predicate, so a bare-name skip refuses it and the keyed skip does too.
    EXPECT_FALSE(shape->SkipSteps({u"d"}));
    EXPECT_FALSE(shape->SkipKeyedStep(u"d", u"n", value));
    EXPECT_TRUE(shape->SkipPositionedStep(u"d", position));
    EXPECT_EQ(position, 3u);
    // e stands after "//".
    EXPECT_FALSE(shape->SkipSteps({u"e"}));
    EXPECT_FALSE(shape->AtEnd());
    // Only SkipDescendantStep takes a step that follows "//"; it consumes e, and nothing is left
    // after it.
    EXPECT_TRUE(shape->SkipDescendantStep(u"e"));
    EXPECT_TRUE(shape->AtEnd());
    EXPECT_FALSE(shape->SkipSteps({u"e"}));
    EXPECT_FALSE(shape->SkipDescendantStep(u"e"));

    // One predicate more than asked for is no match.
    shape = XmlPathShape::Read(u"/a[@n='x'][1]//b[1]");
    ASSERT_TRUE(shape.has_value());
    // a has two predicates, and each call here accepts at most one, so the shape stays at a for
    // all three.
    EXPECT_FALSE(shape->SkipKeyedStep(u"a", u"n", value));
    EXPECT_FALSE(shape->SkipPositionedStep(u"a", position));
    EXPECT_FALSE(shape->SkipSteps({u"a"}));
    shape = XmlPathShape::Read(u"/a//b[1]");
    ASSERT_TRUE(shape.has_value());
    EXPECT_TRUE(shape->SkipSteps({u"a"}));
    // b follows "//" and also has a predicate, so neither the bare descendant skip nor the
    // positioned skip takes it.
    EXPECT_FALSE(shape->SkipDescendantStep(u"b"));
    EXPECT_FALSE(shape->SkipPositionedStep(u"b", position));
}

// A plain reading of the steps over a small tree: children by name (after
// "//" below every element at any depth), each predicate filtering the
// children of one parent in turn, the whole in document order.
class TestTree {
public:
    // Builds a flat list of nodes in document order, with index 0 as the document node. open holds
    // the indices of the ancestors of the element being walked.
    explicit TestTree(const std::string& text) {
        document_ = XmlDocument::CreateFromMemory(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                          text.size()));
        if (!document_) return;
        std::vector<std::size_t> open = {0};
        nodes_.push_back(Node{});  // the document node
        document_->WalkElements([&](std::size_t depth, const XmlElementView& element) {
            // Trimming open to depth + 1 entries drops the elements closed since, so back() is the
            // parent. With depths counted from 0, the root gives {0} and hangs under the document
            // node.
            open.resize(depth + 1);
            const std::size_t index = nodes_.size();
            nodes_.push_back(Node{element.Copy(), {}});
            nodes_[open.back()].children.push_back(index);
            open.push_back(index);
            return true;
        });
    }

    const XmlDocument* document() const { return document_.get(); }

    // The ids of what the steps select.
    std::string Select(const XmlPathShape& shape) const {
        // Evaluation starts from the document node alone, so the first step picks among the root's
        // siblings: "/b" selects nothing here.
        std::set<std::size_t> context = {0};
        for (const XmlPathStep& step : shape.steps()) {
            std::set<std::size_t> parents;
            for (std::size_t node : context) {
                // For "//", each context node and every node below it becomes a parent whose
                // children are matched.
                if (step.afterDescendants) {
                    AddSubtree(node, parents);
                } else {
                    parents.insert(node);
                }
            }
            std::set<std::size_t> selected;
            // Name matching and predicates run separately for each parent, so positions count
            // among one parent's children. std::set keeps indices ascending, and that is document
            // order because nodes were pushed in preorder.
            for (std::size_t parent : parents) {
                std::vector<std::size_t> children;
                for (std::size_t child : nodes_[parent].children)
                    if (nodes_[child].element.GetName() == step.name) children.push_back(child);
                for (const XmlPathPredicate& predicate : step.predicates)
                    children = Filter(children, predicate);
                selected.insert(children.begin(), children.end());
            }
            context = std::move(selected);
        }
        std::string ids;
        for (std::size_t node : context) {
            if (!ids.empty()) ids += ' ';
            ids += WideToUtf8(nodes_[node].element.GetAttribute(u"id").GetValue());
        }
        return ids;
    }

private:
    struct Node {
        XmlElement element;
        std::vector<std::size_t> children;
    };

    void AddSubtree(std::size_t node, std::set<std::size_t>& into) const {
        into.insert(node);
        for (std::size_t child : nodes_[node].children) AddSubtree(child, into);
    }

    std::vector<std::size_t> Filter(const std::vector<std::size_t>& nodes,
                                    const XmlPathPredicate& predicate) const {
        if (predicate.kind == XmlPathPredicate::Kind::Position) {
            // Positions count from 1; a position past the count, such as [9] among five children
            // or SIZE_MAX, selects nothing.
            if (predicate.position > nodes.size()) return {};
            return {nodes[predicate.position - 1]};
        }
        std::vector<std::size_t> kept;
        for (std::size_t node : nodes) {
            // An element without the attribute is dropped even when the wanted value is empty.
            const XmlAttributeValue value = nodes_[node].element.GetAttribute(predicate.attribute);
            if (value.HasValue() && value.GetValue() == predicate.value) kept.push_back(node);
        }
        return kept;
    }

    std::unique_ptr<XmlDocument> document_;
    std::vector<Node> nodes_;  // in document order
};

// Joins id attributes with single spaces in the order given, the same format TestTree::Select
// produces, so the two strings can be compared directly.
std::string Ids(const std::vector<XmlElement>& elements) {
    std::string ids;
    for (const XmlElement& element : elements) {
        if (!ids.empty()) ids += ' ';
        ids += WideToUtf8(element.GetAttribute(u"id").GetValue());
    }
    return ids;
}

// What the steps say is what libxml2 selects with the path: a position
// counts among the children of one parent that the predicates before it
// kept, "//" reaches every depth, and the answer is in document order.
TEST(XmlPathShape, TheStepsSelectWhatLibxml2SelectsWithThePath) {
    // b nested in b and b under d make "//" and per-parent positions differ from a flat count.
    const TestTree tree(R"(<a id="a">
  <b id="b1" n="x"><c id="c1"/><b id="b1b" n="x"><c id="c1b"/></b></b>
  <b id="b2" n="y"><c id="c2"/><c id="c3" n="x"/></b>
  <b id="b3" n="x"><c id="c4"/><c id="c5"/></b>
  <d id="d1"><b id="b4" n="x"><c id="c6"/></b><b id="b5"/></d>
  <b id="b6" n="it's"/>
</a>)");
    ASSERT_NE(tree.document(), nullptr);
    // Predicate order matters. Among a's b children, n='x' keeps b1 and b3, and [2] then gives b3.
    // Taken the other way, [2] gives b2, whose n is y, so "/a/b[2][@n='x']" selects nothing.
    const std::u16string paths[] = {
        u"/a",
        u"/b",
        u"/a/b",
        u"/a/b[@n='x']",
        u"/a/b['x' = @n]/c",
        u"/a/b[@n='x'][2]",
        u"/a/b[2][@n='x']",
        u"/a/b[2]",
        u"/a/b[9]",
        u"/a/b[99999999999999999999999]/c",
        u"/a/b/c[2]",
        u"/a/b[@n='z']",
        u"/a/b[@n=concat('it', \"'\", 's')]",
        u" / a / b [ 3 ] / c ",
        u"/a/./b/child::c",
        u"/a/b[attribute::n='y']/c[@n='x']",
        u"/a//b",
        u"/a//b[1]",
        u"/a//b[@n='x'][1]/c",
        u"//b[@n='x']//c",
        u"//c[2]",
        u"/a/descendant-or-self::node()/b[2]",
    };
    std::size_t selected = 0;
    // For example, "//c[2]" counts within each parent: b2 gives c3 and b3 gives c5, while every
    // other parent has only one c, so the answer is "c3 c5".
    for (const std::u16string& path : paths) {
        SCOPED_TRACE(WideToUtf8(path));
        const std::optional<XmlPathShape> shape = XmlPathShape::Read(path);
        ASSERT_TRUE(shape.has_value());
        const std::string libxml2 = Ids(tree.document()->SelectElements(path));
        EXPECT_EQ(tree.Select(*shape), libxml2);
        // Counts the paths that select something, so the comparison cannot pass just because both
        // sides return nothing.
        selected += libxml2.empty() ? 0 : 1;
    }
    // Most of the paths select something.
    EXPECT_GE(selected, 17u);
}

}  // namespace
}  // namespace capsdb
