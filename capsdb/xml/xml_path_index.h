#pragma once
// Destination paths of the common shapes answered from indexes of a tree
// instead of a walk of the document for each path: the paths that patches
// and replace rules name their destinations with.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace capsdb {

struct XmlIndexedPath;

// One test of a predicate, each name plain ASCII in no namespace:
//   @A='v'          the element's attribute A holds the text v;
//   C/@A='v'        a child element C of it has the attribute A of text v;
//   @A=path/@B      the attribute A holds the text of attribute B of one of
//                   the elements an indexed absolute path selects.
struct XmlIndexedTest {
    std::u16string child;      // C; empty for the element's own attribute
    std::u16string attribute;  // A
    std::string value;         // v, UTF-8, as the tree holds attribute texts
    std::shared_ptr<const XmlIndexedPath> valuesFrom;  // the path, when not a literal
};

// A predicate: tests that must all hold (joined by "and"), or a position
// among the nodes the step has kept so far ("[2]"; "[last()]").
struct XmlIndexedPredicate {
    std::vector<XmlIndexedTest> tests;
    std::size_t position = 0;  // 1-based; 0 with `last`, or for tests
    bool last = false;
    bool IsPosition() const { return position != 0 || last; }
};

// One step of an indexed path: an element name, the attribute test that
// keys the index (none when `attribute` is empty; `value`, or every text
// `valuesFrom` gives), and the step's other predicates in their order.
struct XmlIndexedStep {
    std::u16string element;
    std::u16string attribute;
    std::string value;  // UTF-8, as the tree holds attribute texts
    std::shared_ptr<const XmlIndexedPath> valuesFrom;
    std::vector<XmlIndexedPredicate> predicates;
    // Taken after "//" from the nodes of the child steps before it: the
    // elements of its name below them at any depth.
    bool descendant = false;
};

// A path the index answers:
//   /E1[P]/E2[P]/...   child steps from the root element,
//   /E1[P]/...//E[P]   the same, and a last step after "//" (a destination),
//   //E[P]             one descendant step, and
//   (path)[P]          either of them, with predicates over its whole answer,
// where each step takes any number of predicates: an "and" of tests
// (XmlIndexedTest), a position ("[1]") or "[last()]". The index keys each
// step by an attribute test of its own that comes before any position. Names
// are plain ASCII names (XPathReader::ReadName), blanks are allowed inside a
// predicate around "=" and "and" (which needs them), and a literal is one of
// the forms XPathReader::ReadLiteral reads. Nullopt for any other path.
struct XmlIndexedPath {
    bool descendant = false;
    std::vector<XmlIndexedStep> steps;
    // The predicates after "(path)", over the whole answer in document order.
    std::vector<XmlIndexedPredicate> whole;
    // The attribute a path within a test ends with ("/@name"); empty for a
    // destination.
    std::u16string lastAttribute;
};
std::optional<XmlIndexedPath> ReadIndexedPath(std::u16string_view xpath);

// The indexes of one tree through its edits. Each answer holds exactly the
// element nodes that libxml2's evaluation of the path selects, in document
// order. The indexes are made as paths ask for them (the children of one
// element by name and attribute text, or every element of the tree by name
// and attribute text) and kept right by the edit's changes, which it is told
// of. An append or a replacement files the nodes it brings at the end of
// their lists, and the next answer that takes such a list puts them in
// document order first, its work counted; an attribute set drops the
// indexes that key elements of its element's name by it, to be made again
// when a path next asks for them.
class XmlPathIndex {
public:
    using Node = ::_xmlNode*;

    // The nodes `path` selects in `tree`, and the work it took: each node an
    // index made had to look at, each node a predicate or an ordering looked
    // at, each node answered, and the path's length. Nullopt, with `work`
    // above `cap`, when the work would pass `cap`: what was being made is
    // not kept.
    std::optional<std::vector<Node>> Select(::_xmlDoc* tree, const XmlIndexedPath& path,
                                            std::size_t pathLength, std::size_t cap,
                                            std::size_t& work);

    // The changes of the tree: `added` appended as the last child of
    // `parent`; an attribute of local name `name` set on `element`; `removed`
    // (a child of `parent`) replaced by `copy`.
    void Appended(Node parent, Node added);
    void AttributeSet(Node element, std::string_view name);
    void Replaced(Node parent, Node removed, Node copy);
    // Drops every index (a change it is not told of the details of).
    void Clear();

    // Whole-tree indexes kept at most: each change looks through what it
    // brings once for each.
    static constexpr std::size_t kMaxTreeIndexes = 8;

private:
    // Nodes in document order, the first `ordered` of them; the others were
    // filed by changes, after them, in an order of their own.
    struct Nodes {
        std::vector<Node> nodes;
        std::size_t ordered = 0;
    };
    // The elements of a name, all of them and by their attribute's text.
    struct Elements {
        Nodes all;
        std::unordered_map<std::string, Nodes> byValue;
    };
    // The children of a parent by element name and attribute name (empty:
    // every child of the name).
    using ChildKey = std::tuple<Node, std::u16string, std::u16string>;
    // Every element of the tree by element name and attribute name.
    using TreeKey = std::pair<std::u16string, std::u16string>;

    class Work;
    std::optional<std::vector<Node>> Evaluate(::_xmlDoc* tree, const XmlIndexedPath& path,
                                              Work& work);
    bool Candidates(Elements& elements, const XmlIndexedStep& step,
                    const std::vector<std::string>* values, std::vector<Node>& out, Work& work);
    Elements* Children(Node parent, const XmlIndexedStep& step, Work& work);
    Elements* Descendants(::_xmlDoc* tree, const XmlIndexedStep& step, Work& work);

    std::map<ChildKey, Elements> children_;
    std::map<TreeKey, Elements> tree_;
};

}  // namespace capsdb
