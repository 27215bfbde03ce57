#pragma once
// Destination paths of the common shapes answered from indexes of a tree
// instead of a walk of the document for each path: the paths that patches
// and replace rules name their destinations with.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace capsdb {

// One step of an indexed path: an element name, and an attribute that the
// element must hold with a given text (none when `attribute` is empty).
struct XmlIndexedStep {
    std::u16string element;
    std::u16string attribute;
    std::string value;  // UTF-8, as the tree holds attribute texts
};

// A path the index answers:
//   /E1[@A1='v1']/E2[@A2='v2']/...   child steps from the root element, and
//   //E[@A='v']                      one descendant step,
// each predicate optional. Names are plain ASCII names (XPathReader::ReadName),
// blanks are allowed inside a predicate around "=", and a literal is one of
// the forms XPathReader::ReadLiteral reads. Nullopt for any other path.
struct XmlIndexedPath {
    bool descendant = false;
    std::vector<XmlIndexedStep> steps;
};
std::optional<XmlIndexedPath> ReadIndexedPath(std::u16string_view xpath);

// The indexes of one tree while it is edited. Each answer holds exactly the
// element nodes that libxml2's evaluation of the path selects, in document
// order. The indexes are made as paths ask for them (the children of one
// element by name and attribute text, or every element of the tree by name
// and attribute text) and kept right by the edit's changes, which it is told
// of.
class XmlPathIndex {
public:
    using Node = ::_xmlNode*;

    // The nodes `path` selects in `tree`, and the work it took: each node an
    // index made had to look at, each node answered, and the path's length.
    // Nullopt, with `work` above `cap`, when the work would pass `cap`: what
    // was being made is not kept.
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

private:
    // The elements of a name, all of them and by their attribute's text.
    struct Elements {
        std::vector<Node> all;
        std::unordered_map<std::string, std::vector<Node>> byValue;
    };
    // The children of a parent by element name and attribute name (empty:
    // every child of the name).
    using ChildKey = std::tuple<Node, std::u16string, std::u16string>;
    // Every element of the tree by element name and attribute name.
    using TreeKey = std::pair<std::u16string, std::u16string>;

    const std::vector<Node>& Answer(const Elements& elements, const XmlIndexedStep& step) const;
    const Elements* Children(Node parent, const XmlIndexedStep& step, std::size_t cap,
                             std::size_t& work);
    const Elements* Descendants(::_xmlDoc* tree, const XmlIndexedStep& step, std::size_t cap,
                                std::size_t& work);

    std::map<ChildKey, Elements> children_;
    std::map<TreeKey, Elements> tree_;
};

}  // namespace capsdb
