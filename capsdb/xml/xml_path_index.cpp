#include "capsdb/xml/xml_path_index.h"

#include <libxml/tree.h>

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_document.h"
#include "capsdb/xml/xml_selection.h"

namespace capsdb {

namespace {

// ---- Reading ---------------------------------------------------------------

std::optional<XmlIndexedPath> ReadAbsolute(XPathReader& reader, bool withinTest);

// "@A" "=" literal, "C/@A" "=" literal, or (outside a path within a test)
// "@A" "=" an absolute path that ends with "/@B"; blanks around "=".
bool ReadTest(XPathReader& reader, XmlIndexedTest& test, bool withinTest) {
    if (!reader.Skip(u"@")) {
        if (!reader.ReadName(test.child) || !reader.Skip(u"/@")) return false;
    }
    if (!reader.ReadName(test.attribute)) return false;
    reader.SkipBlanks();
    if (!reader.Skip(u"=")) return false;
    reader.SkipBlanks();
    if (test.child.empty() && !withinTest && reader.StartsWith(u"/")) {
        std::optional<XmlIndexedPath> path = ReadAbsolute(reader, true);
        if (!path) return false;
        test.valuesFrom = std::make_shared<const XmlIndexedPath>(std::move(*path));
        return true;
    }
    std::u16string value;
    if (!reader.ReadLiteral(value)) return false;
    test.value = WideToUtf8(value);
    return true;
}

// "[N]", "[last()]", or "[" tests joined by " and " "]", blanks allowed
// inside the brackets (and needed around "and").
bool ReadPredicate(XPathReader& reader, XmlIndexedPredicate& predicate, bool withinTest) {
    if (reader.SkipPosition(predicate.position)) return true;
    if (reader.Skip(u"[last()]")) {
        predicate.last = true;
        return true;
    }
    if (!reader.Skip(u"[")) return false;
    reader.SkipBlanks();
    while (true) {
        if (!ReadTest(reader, predicate.tests.emplace_back(), withinTest)) return false;
        const bool blank = reader.SkipBlanks();
        if (reader.Skip(u"]")) return true;
        if (!blank || !reader.Skip(u"and") || !reader.SkipBlanks()) return false;
    }
}

// Takes the step's first test of an attribute of its own, before any
// position, as the key of its index: the tests before the first position
// are filters, which may be applied in any order. A test that takes its
// values from a path is answered only as the key.
bool ChooseKey(XmlIndexedStep& step) {
    for (auto predicate = step.predicates.begin();
         predicate != step.predicates.end() && !predicate->IsPosition(); ++predicate) {
        auto& tests = predicate->tests;
        const auto key = std::find_if(tests.begin(), tests.end(), [](const XmlIndexedTest& test) {
            return test.child.empty();
        });
        if (key == tests.end()) continue;
        step.attribute = std::move(key->attribute);
        step.value = std::move(key->value);
        step.valuesFrom = std::move(key->valuesFrom);
        tests.erase(key);
        if (tests.empty()) step.predicates.erase(predicate);
        break;
    }
    for (const XmlIndexedPredicate& predicate : step.predicates) {
        for (const XmlIndexedTest& test : predicate.tests) {
            if (test.valuesFrom) return false;
        }
    }
    return true;
}

// "//" step or "/" step ("/" step)*; within a test, followed by "/@" name.
std::optional<XmlIndexedPath> ReadAbsolute(XPathReader& reader, bool withinTest) {
    XmlIndexedPath path;
    path.descendant = reader.Skip(u"//");
    if (!path.descendant && !reader.Skip(u"/")) return std::nullopt;
    while (true) {
        XmlIndexedStep& step = path.steps.emplace_back();
        if (!reader.ReadName(step.element)) return std::nullopt;
        while (reader.StartsWith(u"[")) {
            if (!ReadPredicate(reader, step.predicates.emplace_back(), withinTest))
                return std::nullopt;
        }
        if (!ChooseKey(step)) return std::nullopt;
        if (withinTest && reader.Skip(u"/@")) {
            if (!reader.ReadName(path.lastAttribute)) return std::nullopt;
            return path;
        }
        if (path.descendant || reader.StartsWith(u"/@")) break;
        // A destination's last step may follow "//" after child steps.
        if (!withinTest && reader.Skip(u"//")) {
            XmlIndexedStep& last = path.steps.emplace_back();
            last.descendant = true;
            if (!reader.ReadName(last.element)) return std::nullopt;
            while (reader.StartsWith(u"[")) {
                if (!ReadPredicate(reader, last.predicates.emplace_back(), withinTest))
                    return std::nullopt;
            }
            if (!ChooseKey(last)) return std::nullopt;
            break;
        }
        if (!reader.Skip(u"/")) break;
    }
    if (withinTest) return std::nullopt;
    return path;
}

// ---- The tree ----------------------------------------------------------------

// Whether `node` is an element of the step's name, in no namespace (what the
// name test matches).
bool HasName(const xmlNode* node, std::u16string_view element) {
    return node != nullptr && node->type == XML_ELEMENT_NODE && XmlElementView(node).Is(element);
}

// The text of the element's attribute in no namespace (what "@name" reads).
bool AttributeText(const xmlNode* node, std::u16string_view attribute, std::string& scratch,
                   std::string_view& text) {
    return XmlElementView(node).ViewAttributeText(attribute, XmlAttributeScope::NoNamespace,
                                                  scratch, text);
}

// Visits `top` and every element below it in document order until `visit`
// answers false; false then.
template <class Visit>
bool WalkElementTree(xmlNode* top, const Visit& visit) {
    xmlNode* node = top;
    while (node != nullptr) {
        if (node->type == XML_ELEMENT_NODE) {
            if (!visit(node)) return false;
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
        }
        while (node != top && node->next == nullptr) node = node->parent;
        if (node == top) break;
        node = node->next;
    }
    return true;
}

bool IsWithin(const xmlNode* node, const xmlNode* top) {
    for (; node != nullptr; node = node->parent) {
        if (node == top) return true;
    }
    return false;
}

}  // namespace

std::optional<XmlIndexedPath> ReadIndexedPath(std::u16string_view xpath) {
    XPathReader reader(xpath);
    if (!reader.Skip(u"(")) {
        std::optional<XmlIndexedPath> path = ReadAbsolute(reader, false);
        if (!path || !reader.AtEnd()) return std::nullopt;
        return path;
    }
    std::optional<XmlIndexedPath> path = ReadAbsolute(reader, false);
    if (!path || !reader.Skip(u")")) return std::nullopt;
    while (reader.StartsWith(u"[")) {
        if (!ReadPredicate(reader, path->whole.emplace_back(), true)) return std::nullopt;
    }
    if (!reader.AtEnd()) return std::nullopt;
    return path;
}

// ---- Answers -------------------------------------------------------------------

// The work of one selection against its cap: each unit is taken before the
// work it stands for is done.
class XmlPathIndex::Work {
public:
    Work(std::size_t cap, std::size_t& work) : cap_(cap), work_(work) {}
    bool Take(std::size_t units) {
        work_ = units > std::numeric_limits<std::size_t>::max() - work_
                    ? std::numeric_limits<std::size_t>::max()
                    : work_ + units;
        return work_ <= cap_;
    }

private:
    std::size_t cap_;
    std::size_t& work_;
};

namespace {

using Node = XmlPathIndex::Node;

// The longest list a change looks through to take a node out of it or to
// put another in its place; a change to a longer one drops its index. Real
// lists hold the few elements of one name and text.
constexpr std::size_t kMaxListScanned = 256;

// Whether `a` comes before `b` (another node of the same tree) in document
// order, each node it steps to taken as a unit of `work`; nullopt when that
// passes its cap. The two are lifted to the children of their nearest
// common ancestor, and those siblings are stepped along side by side until
// one meets the other or the end of the siblings: a cost of their depth and
// of the nearer of the two distances, which for a node filed by a change
// (appended last) is short.
template <class Work>
std::optional<bool> Precedes(const xmlNode* a, const xmlNode* b, Work& work) {
    std::size_t depthA = 0;
    std::size_t depthB = 0;
    for (const xmlNode* node = a; node->parent != nullptr; node = node->parent) ++depthA;
    for (const xmlNode* node = b; node->parent != nullptr; node = node->parent) ++depthB;
    if (!work.Take(depthA + depthB)) return std::nullopt;
    while (depthA > depthB) {
        a = a->parent;
        --depthA;
        if (a == b) return false;  // b is an ancestor of a
    }
    while (depthB > depthA) {
        b = b->parent;
        --depthB;
        if (b == a) return true;
    }
    while (a->parent != b->parent) {
        a = a->parent;
        b = b->parent;
    }
    const xmlNode* fromA = a;
    const xmlNode* fromB = b;
    while (true) {
        if (!work.Take(1)) return std::nullopt;
        fromA = fromA->next;
        fromB = fromB->next;
        if (fromA == b) return true;
        if (fromB == a) return false;
        if (fromA == nullptr) return false;
        if (fromB == nullptr) return true;
    }
}

// Puts the nodes a change filed after the ordered ones each in its place
// among them: the last ordered node is looked at first (a node appended
// last comes after it), then the place is searched for.
template <class Nodes, class Work>
bool Order(Nodes& list, Work& work) {
    auto& nodes = list.nodes;
    while (list.ordered < nodes.size()) {
        const Node node = nodes[list.ordered];
        std::size_t low = 0;
        std::size_t high = list.ordered;
        if (high > 0) {
            const std::optional<bool> after = Precedes(nodes[high - 1], node, work);
            if (!after) return false;
            if (*after)
                low = high;
            else
                --high;
        }
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            const std::optional<bool> before = Precedes(nodes[middle], node, work);
            if (!before) return false;
            if (*before)
                low = middle + 1;
            else
                high = middle;
        }
        std::rotate(nodes.begin() + static_cast<std::ptrdiff_t>(low),
                    nodes.begin() + static_cast<std::ptrdiff_t>(list.ordered),
                    nodes.begin() + static_cast<std::ptrdiff_t>(list.ordered) + 1);
        ++list.ordered;
    }
    return true;
}

// Files `node` in `elements` when it has the name, under its attribute's
// text when there is an attribute to key by: in order when `inOrder` (it
// comes after every node filed) and the list is, else after the ordered
// ones.
template <class Elements>
void File(Elements& elements, xmlNode* node, std::u16string_view element,
          std::u16string_view attribute, bool inOrder) {
    if (!HasName(node, element)) return;
    auto* list = &elements.all;
    if (!attribute.empty()) {
        std::string scratch;
        std::string_view text;
        if (!AttributeText(node, attribute, scratch, text)) return;
        list = &elements.byValue[std::string(text)];
    }
    const bool ordered = list->ordered == list->nodes.size();
    list->nodes.push_back(node);
    if (inOrder && ordered) list->ordered = list->nodes.size();
}

// Takes the nodes of `gone` out of the list.
template <class Nodes>
void Remove(Nodes& list, const std::unordered_set<const xmlNode*>& gone) {
    std::size_t kept = 0;
    std::size_t ordered = list.ordered;
    for (std::size_t i = 0; i < list.nodes.size(); ++i) {
        if (gone.contains(list.nodes[i])) {
            if (i < list.ordered) --ordered;
            continue;
        }
        list.nodes[kept++] = list.nodes[i];
    }
    list.nodes.resize(kept);
    list.ordered = ordered;
}

// Whether every test holds for `node`, each attribute and child looked at
// taken as work.
template <class Work>
std::optional<bool> Holds(const xmlNode* node, const std::vector<XmlIndexedTest>& tests,
                          Work& work) {
    std::string scratch;
    std::string_view text;
    for (const XmlIndexedTest& test : tests) {
        if (!work.Take(1)) return std::nullopt;
        bool holds = false;
        if (test.child.empty()) {
            holds = AttributeText(node, test.attribute, scratch, text) && text == test.value;
        } else {
            for (const xmlNode* child = node->children; child != nullptr && !holds;
                 child = child->next) {
                if (!work.Take(1)) return std::nullopt;
                holds = HasName(child, test.child) &&
                        AttributeText(child, test.attribute, scratch, text) && text == test.value;
            }
        }
        if (!holds) return false;
    }
    return true;
}

// Applies the predicates in their order to `nodes` (in document order). A
// position counts among the nodes of one parent when `byParent` (the nodes
// of a step), else among all of them (a path's whole answer).
template <class Work>
bool ApplyPredicates(std::vector<Node>& nodes, const std::vector<XmlIndexedPredicate>& predicates,
                     bool byParent, Work& work) {
    for (const XmlIndexedPredicate& predicate : predicates) {
        if (nodes.empty()) return true;
        if (!predicate.IsPosition()) {
            std::vector<Node> kept;
            for (Node node : nodes) {
                const std::optional<bool> holds = Holds(node, predicate.tests, work);
                if (!holds) return false;
                if (*holds) kept.push_back(node);
            }
            nodes = std::move(kept);
            continue;
        }
        if (!work.Take(2 * nodes.size())) return false;
        std::vector<Node> kept;
        if (!byParent) {
            if (predicate.last)
                kept.push_back(nodes.back());
            else if (predicate.position <= nodes.size())
                kept.push_back(nodes[predicate.position - 1]);
        } else {
            std::unordered_map<const xmlNode*, std::size_t> total;
            if (predicate.last) {
                for (Node node : nodes) ++total[node->parent];
            }
            std::unordered_map<const xmlNode*, std::size_t> seen;
            for (Node node : nodes) {
                const std::size_t at = ++seen[node->parent];
                if (at == (predicate.last ? total[node->parent] : predicate.position))
                    kept.push_back(node);
            }
        }
        nodes = std::move(kept);
    }
    return true;
}

}  // namespace

bool XmlPathIndex::Candidates(Elements& elements, const XmlIndexedStep& step,
                              const std::vector<std::string>* values, std::vector<Node>& out,
                              Work& work) {
    out.clear();
    if (step.attribute.empty()) {
        if (!Order(elements.all, work)) return false;
        out = elements.all.nodes;
        return true;
    }
    if (values == nullptr) {
        const auto found = elements.byValue.find(step.value);
        if (found == elements.byValue.end()) return true;
        if (!Order(found->second, work)) return false;
        out = found->second.nodes;
        return true;
    }
    // The nodes of several values, each list in order, put in order together.
    Nodes merged;
    for (const std::string& value : *values) {
        const auto found = elements.byValue.find(value);
        if (found == elements.byValue.end()) continue;
        if (!Order(found->second, work)) return false;
        merged.nodes.insert(merged.nodes.end(), found->second.nodes.begin(),
                            found->second.nodes.end());
        if (merged.ordered == 0) merged.ordered = merged.nodes.size();
    }
    if (!Order(merged, work)) return false;
    out = std::move(merged.nodes);
    return true;
}

XmlPathIndex::Elements* XmlPathIndex::Children(Node parent, const XmlIndexedStep& step,
                                               Work& work) {
    ChildKey key{parent, step.element, step.attribute};
    if (const auto found = children_.find(key); found != children_.end()) return &found->second;
    Elements elements;
    for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
        if (!work.Take(1)) return nullptr;
        File(elements, child, step.element, step.attribute, true);
    }
    return &children_.emplace(std::move(key), std::move(elements)).first->second;
}

XmlPathIndex::Elements* XmlPathIndex::Descendants(xmlDoc* tree, const XmlIndexedStep& step,
                                                  Work& work) {
    TreeKey key{step.element, step.attribute};
    if (const auto found = tree_.find(key); found != tree_.end()) return &found->second;
    Elements elements;
    for (xmlNode* top = tree->children; top != nullptr; top = top->next) {
        if (top->type != XML_ELEMENT_NODE) continue;
        const bool walked = WalkElementTree(top, [&](xmlNode* node) {
            if (!work.Take(1)) return false;
            File(elements, node, step.element, step.attribute, true);
            return true;
        });
        if (!walked) return nullptr;
    }
    if (tree_.size() >= kMaxTreeIndexes) tree_.clear();
    return &tree_.emplace(std::move(key), std::move(elements)).first->second;
}

std::optional<std::vector<XmlPathIndex::Node>> XmlPathIndex::Evaluate(xmlDoc* tree,
                                                                      const XmlIndexedPath& path,
                                                                      Work& work) {
    // The texts a key takes from a path within its test, each once.
    std::vector<std::string> values;
    const auto valuesOf = [&](const XmlIndexedStep& step) -> const std::vector<std::string>* {
        values.clear();
        std::optional<std::vector<Node>> from = Evaluate(tree, *step.valuesFrom, work);
        if (!from || !work.Take(from->size())) return nullptr;
        std::string scratch;
        std::string_view text;
        for (Node node : *from) {
            if (AttributeText(node, step.valuesFrom->lastAttribute, scratch, text))
                values.emplace_back(text);
        }
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        return &values;
    };

    std::vector<Node> selected;
    const XmlIndexedStep& first = path.steps.front();
    const std::vector<std::string>* keys = nullptr;
    if (first.valuesFrom && (keys = valuesOf(first)) == nullptr) return std::nullopt;
    if (path.descendant) {
        Elements* elements = Descendants(tree, first, work);
        if (elements == nullptr || !Candidates(*elements, first, keys, selected, work) ||
            !work.Take(selected.size()) || !ApplyPredicates(selected, first.predicates, true, work))
            return std::nullopt;
    } else {
        // The first step tests the document node's element child, the root.
        std::string scratch;
        std::string_view text;
        for (xmlNode* top = tree->children; top != nullptr; top = top->next) {
            if (!HasName(top, first.element)) continue;
            if (!first.attribute.empty()) {
                if (!AttributeText(top, first.attribute, scratch, text)) continue;
                if (keys == nullptr ? text != first.value
                                    : !std::binary_search(keys->begin(), keys->end(), text))
                    continue;
            }
            selected.push_back(top);
        }
        if (!work.Take(1) || !ApplyPredicates(selected, first.predicates, false, work))
            return std::nullopt;
    }
    // Each later step takes the children of the nodes before it. They lie
    // one level deeper, in subtrees of their own, so that the children
    // taken parent by parent are in document order.
    for (std::size_t i = 1; i < path.steps.size() && !selected.empty(); ++i) {
        const XmlIndexedStep& step = path.steps[i];
        keys = nullptr;
        if (step.valuesFrom && (keys = valuesOf(step)) == nullptr) return std::nullopt;
        std::vector<Node> next;
        std::vector<Node> answer;
        if (step.descendant) {
            // The nodes before lie at one depth, in subtrees of their own:
            // an element of the step's name below them lies below exactly
            // one, once, and the index gives them in document order.
            Elements* elements = Descendants(tree, step, work);
            if (elements == nullptr || !Candidates(*elements, step, keys, answer, work) ||
                !work.Take(selected.size() + answer.size()))
                return std::nullopt;
            const std::unordered_set<const xmlNode*> contexts(selected.begin(), selected.end());
            for (Node node : answer) {
                for (const xmlNode* above = node->parent; above != nullptr; above = above->parent) {
                    if (!work.Take(1)) return std::nullopt;
                    if (contexts.contains(above)) {
                        next.push_back(node);
                        break;
                    }
                }
            }
            if (!ApplyPredicates(next, step.predicates, true, work)) return std::nullopt;
            selected = std::move(next);
            continue;
        }
        for (Node parent : selected) {
            Elements* elements = Children(parent, step, work);
            if (elements == nullptr || !Candidates(*elements, step, keys, answer, work) ||
                !work.Take(1 + answer.size()) ||
                !ApplyPredicates(answer, step.predicates, false, work))
                return std::nullopt;
            next.insert(next.end(), answer.begin(), answer.end());
        }
        selected = std::move(next);
    }
    if (!ApplyPredicates(selected, path.whole, false, work)) return std::nullopt;
    return selected;
}

std::optional<std::vector<XmlPathIndex::Node>> XmlPathIndex::Select(xmlDoc* tree,
                                                                    const XmlIndexedPath& path,
                                                                    std::size_t pathLength,
                                                                    std::size_t cap,
                                                                    std::size_t& work) {
    work = 0;
    Work counted(cap, work);
    if (!counted.Take(pathLength) || tree == nullptr || path.steps.empty()) return std::nullopt;
    return Evaluate(tree, path, counted);
}

// ---- Changes ---------------------------------------------------------------------

void XmlPathIndex::Appended(Node parent, Node added) {
    if (added == nullptr || added->type != XML_ELEMENT_NODE) return;
    // The last child of its parent comes after every child before it.
    for (auto entry = children_.lower_bound(ChildKey{parent, {}, {}});
         entry != children_.end() && std::get<0>(entry->first) == parent; ++entry) {
        File(entry->second, added, std::get<1>(entry->first), std::get<2>(entry->first), true);
    }
    // Its elements lie after the parent's other descendants and before what
    // follows the parent: they are filed after the ordered nodes, to be put
    // in order when an answer takes them.
    for (auto& entry : tree_) {
        WalkElementTree(added, [&](xmlNode* node) {
            File(entry.second, node, entry.first.first, entry.first.second, false);
            return true;
        });
    }
}

void XmlPathIndex::AttributeSet(Node element, std::string_view name) {
    if (element == nullptr) return;
    const std::u16string attribute = Utf8ToWide(name);
    // The element's text of that attribute may have changed, and where it
    // was filed is not known: an index that keys elements of its name by
    // that attribute is made again when a path next asks for it.
    std::erase_if(children_, [&](const auto& entry) {
        return std::get<0>(entry.first) == element->parent &&
               std::get<2>(entry.first) == attribute && HasName(element, std::get<1>(entry.first));
    });
    std::erase_if(tree_, [&](const auto& entry) {
        return entry.first.second == attribute && HasName(element, entry.first.first);
    });
}

namespace {

// The list of `elements` that holds `node` when it is filed: its attribute's
// text (or none) in `text`; false when it is not filed.
bool FiledUnder(const xmlNode* node, std::u16string_view element, std::u16string_view attribute,
                std::string& text) {
    if (!HasName(node, element)) return false;
    if (attribute.empty()) return true;
    std::string scratch;
    std::string_view view;
    if (!AttributeText(node, attribute, scratch, view)) return false;
    text.assign(view);
    return true;
}

// Takes the nodes of the subtree of `removed` out of `elements`, and files
// those of the subtree of `copy`, which took its place. When both tops are
// filed in one list, the copy takes the removed node's place in it. False,
// with `elements` to be dropped, where a list to look through is longer
// than kMaxListScanned.
template <class Elements>
bool Exchange(Elements& elements, xmlNode* removed, xmlNode* copy, std::u16string_view element,
              std::u16string_view attribute) {
    std::string removedText;
    std::string copyText;
    const bool removedFiled = FiledUnder(removed, element, attribute, removedText);
    const bool copyFiled = FiledUnder(copy, element, attribute, copyText);
    const auto listOf = [&](const std::string& text) -> auto& {
        return attribute.empty() ? elements.all : elements.byValue[text];
    };
    const bool inPlace = removedFiled && copyFiled && removedText == copyText;
    if (inPlace) {
        auto& list = listOf(removedText);
        if (list.nodes.size() > kMaxListScanned) return false;
        for (Node& node : list.nodes) {
            if (node == removed) node = copy;
        }
    }
    // The other nodes of the removed subtree, by the list that holds them.
    std::unordered_map<std::string, std::unordered_set<const xmlNode*>> gone;
    WalkElementTree(removed, [&](xmlNode* node) {
        std::string text;
        if ((node != removed || !inPlace) && FiledUnder(node, element, attribute, text))
            gone[text].insert(node);
        return true;
    });
    for (const auto& [text, nodes] : gone) {
        auto& list = listOf(text);
        if (list.nodes.size() > kMaxListScanned) return false;
        Remove(list, nodes);
    }
    if (!attribute.empty()) {
        std::erase_if(elements.byValue,
                      [](const auto& entry) { return entry.second.nodes.empty(); });
    }
    WalkElementTree(copy, [&](xmlNode* node) {
        if (node != copy || !inPlace) File(elements, node, element, attribute, false);
        return true;
    });
    return true;
}

}  // namespace

void XmlPathIndex::Replaced(Node parent, Node removed, Node copy) {
    // The indexes of nodes that left the tree with the removed one.
    std::erase_if(children_,
                  [&](const auto& entry) { return IsWithin(std::get<0>(entry.first), removed); });
    // The parent's children: only the removed one and its copy change.
    // A list longer than kMaxListScanned is not looked through: its index
    // is made again when a path next asks for it.
    for (auto entry = children_.lower_bound(ChildKey{parent, {}, {}});
         entry != children_.end() && std::get<0>(entry->first) == parent;) {
        const std::u16string& element = std::get<1>(entry->first);
        const std::u16string& attribute = std::get<2>(entry->first);
        std::string removedText;
        std::string copyText;
        const bool removedFiled = FiledUnder(removed, element, attribute, removedText);
        const bool copyFiled = FiledUnder(copy, element, attribute, copyText);
        if (removedFiled) {
            auto& list = attribute.empty() ? entry->second.all : entry->second.byValue[removedText];
            if (list.nodes.size() > kMaxListScanned) {
                entry = children_.erase(entry);
                continue;
            }
            if (copyFiled && removedText == copyText) {
                // The copy takes the removed node's place in its list.
                for (Node& node : list.nodes) {
                    if (node == removed) node = copy;
                }
                ++entry;
                continue;
            }
            Remove(list, {removed});
            if (!attribute.empty() && list.nodes.empty()) entry->second.byValue.erase(removedText);
        }
        if (copyFiled) File(entry->second, copy, element, attribute, false);
        ++entry;
    }
    for (auto entry = tree_.begin(); entry != tree_.end();) {
        if (Exchange(entry->second, removed, copy, entry->first.first, entry->first.second)) {
            ++entry;
        } else {
            entry = tree_.erase(entry);
        }
    }
}

void XmlPathIndex::Clear() {
    children_.clear();
    tree_.clear();
}

}  // namespace capsdb
