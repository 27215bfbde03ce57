#include "capsdb/psd/psd_element_index.h"

#include <algorithm>
#include <initializer_list>

#include "capsdb/common/text_conversions.h"

#include "capsdb/psd/psd_keywords.h"

namespace capsdb {

namespace {

const std::vector<const PsdNode*>& NoNodes() {
    static const std::vector<const PsdNode*> empty;
    return empty;
}

const PsdNodeGroup& NoGroup() {
    static const PsdNodeGroup empty;
    return empty;
}

// UTF-16 form of a document text. Most texts of the documents are ASCII,
// which widens unit by unit without decoding.
std::u16string WidenText(const std::string& text) {
    for (char byte : text) {
        if (static_cast<unsigned char>(byte) >= 0x80) return Utf8ToWide(text);
    }
    return std::u16string(text.begin(), text.end());
}

}  // namespace

// ---- Element trees --------------------------------------------------------------

XmlAttributeValue PsdElement::GetAttribute(std::u16string_view name) const {
    std::string text;
    if (!GetAttributeText(name, text)) return {};
    return XmlAttributeValue(WidenText(text));
}

std::u16string PsdElement::GetText(std::u16string_view name) const {
    std::string text;
    if (!GetAttributeText(name, text)) return {};
    return WidenText(text);
}

bool PsdElement::AttributeEquals(std::u16string_view name, std::u16string_view value) const {
    std::string text;
    if (!GetAttributeText(name, text)) return false;
    // Keywords are ASCII; any other value is compared as UTF-16.
    for (char16_t unit : value) {
        if (unit >= 0x80) return Utf8ToWide(text) == value;
    }
    return text.size() == value.size() &&
           std::equal(value.begin(), value.end(), text.begin(), [](char16_t unit, char byte) {
               return unit == static_cast<unsigned char>(byte);
           });
}

const std::vector<const PsdNode*>& PsdNode::Children(std::u16string_view name) const {
    for (const auto& [childName, list] : children) {
        if (childName == name) return list;
    }
    return NoNodes();
}

const std::vector<const PsdNode*>& PsdNode::EntriesNamed(std::u16string_view name) const {
    const auto found = entriesByName.find(name);
    return found == entriesByName.end() ? NoNodes() : found->second;
}

PsdItemPath ModelItemPath(std::u16string_view modelId) {
    return PsdItemPath{psd::kPsd, true, std::u16string(modelId)};
}

PsdItemPath InnerItemPath() { return PsdItemPath{psd::kInnerPsd, false, {}}; }

PsdNode& PsdItemIndex::AddNode(const XmlElementView& element) {
    return nodes_.emplace_back(element);
}

void PsdItemIndex::AddChild(PsdNode& parent, std::u16string_view name, const PsdNode& child) {
    for (auto& [childName, list] : parent.children) {
        if (childName == name) {
            list.push_back(&child);
            return;
        }
    }
    parent.children.emplace_back(name, std::vector<const PsdNode*>{&child});
}

namespace {

// The first of `kinds` that the element is; empty when none.
std::u16string_view KindOf(const XmlElementView& element,
                           std::initializer_list<std::u16string_view> kinds) {
    for (std::u16string_view kind : kinds) {
        if (element.Is(kind)) return kind;
    }
    return {};
}

}  // namespace

void PsdItemIndex::Build(const XmlDocumentHolder& holder, const PsdItemPath& path) {
    const XmlDocument* document = holder.GetXmlDocument();
    // An id with a NUL cannot be written in the documents.
    if (document == nullptr || path.modelId.find(u'\0') != std::u16string::npos) return;
    const std::size_t itemDepth = path.byModel ? 2 : 1;
    // The open element at each depth below the item: its child (an entry,
    // string limit or rule), and that child's rule.
    PsdNode* item = nullptr;
    PsdNode* owner = nullptr;
    std::u16string_view ownerKind;
    PsdNode* rule = nullptr;
    std::vector<PsdNode*> items;
    const auto visit = [&](std::size_t depth, const XmlElementView& element) -> bool {
        if (depth == 0) return element.Is(path.root);
        if (depth < itemDepth) {
            if (!element.Is(psd::kModel)) return false;
            const XmlAttributeValue id = element.GetAttribute(psd::kId);
            return id.HasValue() && id.GetValue() == path.modelId;
        }
        if (depth == itemDepth) {
            if (!element.Is(psd::kItem)) return false;
            item = &AddNode(element);
            items.push_back(item);
            return true;
        }
        if (depth == itemDepth + 1) {
            ownerKind = KindOf(element, {psd::kPickOne, psd::kConstraint, psd::kDataInfo,
                                         psd::kRange, psd::kString});
            if (ownerKind.empty()) return false;
            owner = &AddNode(element);
            AddChild(*item, ownerKind, *owner);
            return ownerKind == psd::kPickOne || ownerKind == psd::kString ||
                   ownerKind == psd::kConstraint;
        }
        if (depth == itemDepth + 2) {
            if (ownerKind == psd::kConstraint) {
                if (element.Is(psd::kCondition))
                    AddChild(*owner, psd::kCondition, AddNode(element));
                return false;
            }
            const std::u16string_view kind =
                ownerKind == psd::kPickOne
                    ? KindOf(element, {psd::kConstraint, psd::kDataValue, psd::kOption,
                                       psd::kLocalOption, psd::kPlgFunc, psd::kOptionAttribute})
                    : KindOf(element, {psd::kConstraint});
            if (kind.empty()) return false;
            rule = &AddNode(element);
            AddChild(*owner, kind, *rule);
            return kind == psd::kConstraint;
        }
        if (depth == itemDepth + 3 && element.Is(psd::kCondition))
            AddChild(*rule, psd::kCondition, AddNode(element));
        return false;
    };
    try {
        document->WalkElements(visit);
    } catch (...) {
        // What was read stands, as with a selection.
    }

    // Lookups by name. Only a present "name" attribute matches a name.
    for (PsdNode* item : items) {
        items_.push_back(item);
        const XmlAttributeValue name = item->element.GetAttribute(psd::kName);
        if (name.HasValue()) itemsByName_[name.GetValue()].push_back(item);
        for (const PsdNode* entry : item->Children(psd::kPickOne)) {
            const XmlAttributeValue entryName = entry->element.GetAttribute(psd::kName);
            if (entryName.HasValue()) item->entriesByName[entryName.GetValue()].push_back(entry);
        }
    }
}

const PsdNodeGroup& PsdItemIndex::ItemsNamed(std::u16string_view name) const {
    const auto found = itemsByName_.find(name);
    return found == itemsByName_.end() ? NoGroup() : found->second;
}

PsdNodeGroup ChildrenOf(const PsdNodeGroup& owners, std::u16string_view childName) {
    PsdNodeGroup children;
    for (const PsdNode* owner : owners) {
        const auto& list = owner->Children(childName);
        children.insert(children.end(), list.begin(), list.end());
    }
    return children;
}

PsdNodeGroup NthChildOf(const PsdNodeGroup& owners, std::u16string_view childName,
                        std::size_t position) {
    PsdNodeGroup children;
    if (position == 0) return children;
    for (const PsdNode* owner : owners) {
        const auto& list = owner->Children(childName);
        if (position <= list.size()) children.push_back(list[position - 1]);
    }
    return children;
}

}  // namespace capsdb
