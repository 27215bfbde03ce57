#include "capsdb/xml/xml_path_index.h"

#include <libxml/tree.h>

#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_document.h"
#include "capsdb/xml/xml_selection.h"

namespace capsdb {

namespace {

// "[" "@" name "=" literal "]", blanks allowed around "=" and inside the
// brackets.
bool ReadPredicate(XPathReader& reader, XmlIndexedStep& step) {
    if (!reader.Skip(u"[")) return true;
    reader.SkipBlanks();
    std::u16string value;
    if (!reader.Skip(u"@") || !reader.ReadName(step.attribute)) return false;
    reader.SkipBlanks();
    if (!reader.Skip(u"=")) return false;
    reader.SkipBlanks();
    if (!reader.ReadLiteral(value)) return false;
    reader.SkipBlanks();
    if (!reader.Skip(u"]")) return false;
    step.value = WideToUtf8(value);
    return true;
}

// Whether `node` is an element of the step's name, in no namespace (what the
// name test matches), whose attribute holds the step's text; `text` gives
// the attribute's text when it has one.
bool HasName(const xmlNode* node, std::u16string_view element) {
    return node != nullptr && node->type == XML_ELEMENT_NODE && XmlElementView(node).Is(element);
}

bool AttributeText(const xmlNode* node, std::u16string_view attribute, std::string& scratch,
                   std::string_view& text) {
    return XmlElementView(node).ViewAttributeText(attribute, XmlAttributeScope::NoNamespace,
                                                  scratch, text);
}

bool Matches(const xmlNode* node, const XmlIndexedStep& step) {
    if (!HasName(node, step.element)) return false;
    if (step.attribute.empty()) return true;
    std::string scratch;
    std::string_view text;
    return AttributeText(node, step.attribute, scratch, text) && text == step.value;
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

// Whether the subtree of `top` holds an element of that name.
bool HoldsElement(xmlNode* top, std::u16string_view element) {
    return !WalkElementTree(top, [&](xmlNode* node) { return !HasName(node, element); });
}

bool IsWithin(const xmlNode* node, const xmlNode* top) {
    for (; node != nullptr; node = node->parent) {
        if (node == top) return true;
    }
    return false;
}

}  // namespace

std::optional<XmlIndexedPath> ReadIndexedPath(std::u16string_view xpath) {
    XmlIndexedPath path;
    XPathReader reader(xpath);
    path.descendant = reader.Skip(u"//");
    if (!path.descendant && !reader.Skip(u"/")) return std::nullopt;
    do {
        XmlIndexedStep& step = path.steps.emplace_back();
        if (!reader.ReadName(step.element) || !ReadPredicate(reader, step)) return std::nullopt;
    } while (!path.descendant && reader.Skip(u"/"));
    if (!reader.AtEnd()) return std::nullopt;
    return path;
}

const std::vector<XmlPathIndex::Node>& XmlPathIndex::Answer(const Elements& elements,
                                                            const XmlIndexedStep& step) const {
    static const std::vector<Node> kNone;
    if (step.attribute.empty()) return elements.all;
    const auto found = elements.byValue.find(step.value);
    return found == elements.byValue.end() ? kNone : found->second;
}

namespace {

// Files `node` in `elements` when it has the name, under its attribute's
// text when there is an attribute to key by.
template <class Elements>
void File(Elements& elements, xmlNode* node, std::u16string_view element,
          std::u16string_view attribute) {
    if (!HasName(node, element)) return;
    if (attribute.empty()) {
        elements.all.push_back(node);
        return;
    }
    std::string scratch;
    std::string_view text;
    if (AttributeText(node, attribute, scratch, text))
        elements.byValue[std::string(text)].push_back(node);
}

}  // namespace

const XmlPathIndex::Elements* XmlPathIndex::Children(Node parent, const XmlIndexedStep& step,
                                                     std::size_t cap, std::size_t& work) {
    ChildKey key{parent, step.element, step.attribute};
    if (const auto found = children_.find(key); found != children_.end()) return &found->second;
    Elements elements;
    for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
        if (++work > cap) return nullptr;
        File(elements, child, step.element, step.attribute);
    }
    return &children_.emplace(std::move(key), std::move(elements)).first->second;
}

const XmlPathIndex::Elements* XmlPathIndex::Descendants(xmlDoc* tree, const XmlIndexedStep& step,
                                                        std::size_t cap, std::size_t& work) {
    TreeKey key{step.element, step.attribute};
    if (const auto found = tree_.find(key); found != tree_.end()) return &found->second;
    Elements elements;
    for (xmlNode* top = tree->children; top != nullptr; top = top->next) {
        if (top->type != XML_ELEMENT_NODE) continue;
        const bool walked = WalkElementTree(top, [&](xmlNode* node) {
            if (++work > cap) return false;
            File(elements, node, step.element, step.attribute);
            return true;
        });
        if (!walked) return nullptr;
    }
    return &tree_.emplace(std::move(key), std::move(elements)).first->second;
}

std::optional<std::vector<XmlPathIndex::Node>> XmlPathIndex::Select(xmlDoc* tree,
                                                                     const XmlIndexedPath& path,
                                                                     std::size_t pathLength,
                                                                     std::size_t cap,
                                                                     std::size_t& work) {
    work = pathLength;
    std::vector<Node> selected;
    if (tree == nullptr || path.steps.empty() || work > cap) return std::nullopt;
    if (path.descendant) {
        const Elements* elements = Descendants(tree, path.steps.front(), cap, work);
        if (elements == nullptr) return std::nullopt;
        selected = Answer(*elements, path.steps.front());
        work += selected.size();
        if (work > cap) return std::nullopt;
        return selected;
    }
    // The first step tests the document node's element child, the root.
    for (xmlNode* top = tree->children; top != nullptr; top = top->next) {
        if (top->type == XML_ELEMENT_NODE && Matches(top, path.steps.front()))
            selected.push_back(top);
    }
    ++work;
    // Each later step takes the children of the nodes before it. They lie
    // one level deeper, in subtrees of their own, so that the children
    // taken parent by parent are in document order.
    for (std::size_t i = 1; i < path.steps.size() && !selected.empty(); ++i) {
        std::vector<Node> next;
        for (Node parent : selected) {
            const Elements* elements = Children(parent, path.steps[i], cap, work);
            if (elements == nullptr) return std::nullopt;
            const std::vector<Node>& answer = Answer(*elements, path.steps[i]);
            next.insert(next.end(), answer.begin(), answer.end());
            work += 1 + answer.size();
            if (work > cap) return std::nullopt;
        }
        selected = std::move(next);
    }
    return selected;
}

void XmlPathIndex::Appended(Node parent, Node added) {
    if (added == nullptr || added->type != XML_ELEMENT_NODE) return;
    for (auto entry = children_.lower_bound(ChildKey{parent, {}, {}});
         entry != children_.end() && std::get<0>(entry->first) == parent; ++entry) {
        File(entry->second, added, std::get<1>(entry->first), std::get<2>(entry->first));
    }
    // Where the copy's elements fall among the tree's is not looked for:
    // an index of every element of a name it holds is made again.
    std::erase_if(tree_, [&](const auto& entry) { return HoldsElement(added, entry.first.first); });
}

void XmlPathIndex::AttributeSet(Node element, std::string_view name) {
    const std::u16string attribute = Utf8ToWide(name);
    std::erase_if(children_, [&](const auto& entry) {
        return std::get<0>(entry.first) == element->parent && std::get<2>(entry.first) == attribute;
    });
    std::erase_if(tree_, [&](const auto& entry) { return entry.first.second == attribute; });
}

void XmlPathIndex::Replaced(Node parent, Node removed, Node copy) {
    for (auto entry = children_.lower_bound(ChildKey{parent, {}, {}});
         entry != children_.end() && std::get<0>(entry->first) == parent;) {
        const std::u16string& element = std::get<1>(entry->first);
        const std::u16string& attribute = std::get<2>(entry->first);
        // Where each was filed, if anywhere.
        const auto filed = [&](xmlNode* node, std::string& text) {
            if (!HasName(node, element)) return false;
            if (attribute.empty()) return true;
            std::string scratch;
            std::string_view view;
            if (!AttributeText(node, attribute, scratch, view)) return false;
            text.assign(view);
            return true;
        };
        std::string removedText;
        std::string copyText;
        const bool wasFiled = filed(removed, removedText);
        const bool isFiled = filed(copy, copyText);
        if (!wasFiled && !isFiled) {
            ++entry;
            continue;
        }
        if (wasFiled && isFiled && removedText == copyText) {
            // The copy takes the removed node's place in its list.
            std::vector<Node>& list =
                attribute.empty() ? entry->second.all : entry->second.byValue[removedText];
            for (Node& node : list) {
                if (node == removed) node = copy;
            }
            ++entry;
            continue;
        }
        entry = children_.erase(entry);
    }
    // The indexes of nodes that left the tree with the removed one.
    std::erase_if(children_, [&](const auto& entry) {
        return IsWithin(std::get<0>(entry.first), removed);
    });
    std::erase_if(tree_, [&](const auto& entry) {
        return HoldsElement(removed, entry.first.first) || HoldsElement(copy, entry.first.first);
    });
}

void XmlPathIndex::Clear() {
    children_.clear();
    tree_.clear();
}

}  // namespace capsdb
