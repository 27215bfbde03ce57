/*
 * Builds a read-only index over the item elements of one PSD document and answers child and name
 * lookups from it without walking the XML again. Build walks the document once. Its visit lambda
 * keeps only elements on the item → owner → rule → condition paths and appends each to chunked
 * node storage with its parent position and kind number. GroupChildren then orders the non-item
 * nodes by parent and kind, and Build lists the items, maps them by name and lets IndexEntries
 * sort each item's named pickone children. PsdNode lookups return spans into these arrays, and the
 * free selection functions join those spans across several owners; every lookup needs a finished
 * Build.
 */
#include "capsdb/psd/psd_element_index.h"

#include <algorithm>
#include <iterator>

#include "capsdb/common/text_conversions.h"

#include "capsdb/psd/psd_keywords.h"

namespace capsdb {

namespace {

// The group ItemsNamed returns for a name no item has, so callers always receive a reference; the
// static lives for the whole program.
const PsdNodeGroup& NoGroup() {
    static const PsdNodeGroup empty;
    return empty;
}

}  // namespace

// Any byte of 0x80 or more sends the whole text through Utf8ToWide; otherwise each byte becomes
// one UTF-16 unit, so "abc" becomes u"abc" without decoding.
std::u16string WidenText(std::string_view text) {
    for (char byte : text) {
        if (static_cast<unsigned char>(byte) >= 0x80) return Utf8ToWide(text);
    }
    return std::u16string(text.begin(), text.end());
}

// ---- Element trees --------------------------------------------------------------

XmlAttributeValue PsdElement::GetAttribute(std::u16string_view name) const {
    std::string scratch;
    std::string_view text;
    // An absent attribute yields a default-constructed XmlAttributeValue.
    if (!ViewAttributeText(name, scratch, text)) return {};
    return XmlAttributeValue(WidenText(text));
}

std::u16string PsdElement::GetText(std::u16string_view name) const {
    std::string scratch;
    std::string_view text;
    if (!ViewAttributeText(name, scratch, text)) return {};
    return WidenText(text);
}

bool PsdElement::AttributeEquals(std::u16string_view name, std::u16string_view value) const {
    std::string scratch;
    std::string_view text;
    if (!ViewAttributeText(name, scratch, text)) return false;
    // Keywords are ASCII; any other value is compared as UTF-16.
    for (char16_t unit : value) {
        // With an ASCII value, an attribute byte of 0x80 or more can never equal a unit below
        // 0x80, so comparing byte by unit gives the same answer as decoding.
        if (unit >= 0x80) return Utf8ToWide(text) == value;
    }
    return text.size() == value.size() &&
           std::equal(value.begin(), value.end(), text.begin(), [](char16_t unit, char byte) {
               return unit == static_cast<unsigned char>(byte);
           });
}

namespace {

// The element names the index keeps, by position.
constexpr std::u16string_view kKinds[] = {
    psd::kItem,   psd::kPickOne,     psd::kConstraint, psd::kDataInfo,
    psd::kRange,  psd::kString,      psd::kCondition,  psd::kDataValue,
    psd::kOption, psd::kLocalOption, psd::kPlgFunc,    psd::kOptionAttribute,
};
constexpr std::size_t kKindCount = std::size(kKinds);
// Outside the kind positions 0 through 11, so it never collides with a real kind.
constexpr std::uint8_t kNoKind = 0xFF;

// A linear search, constexpr so that the kind constants below are fixed at compile time.
constexpr std::uint8_t KindNumber(std::u16string_view name) {
    for (std::size_t i = 0; i < kKindCount; ++i) {
        if (kKinds[i] == name) return static_cast<std::uint8_t>(i);
    }
    return kNoKind;
}

constexpr std::uint8_t kItemKind = KindNumber(psd::kItem);
constexpr std::uint8_t kPickOneKind = KindNumber(psd::kPickOne);
constexpr std::uint8_t kConstraintKind = KindNumber(psd::kConstraint);
constexpr std::uint8_t kStringKind = KindNumber(psd::kString);
constexpr std::uint8_t kConditionKind = KindNumber(psd::kCondition);

// The first of `kinds` that the element is (as XmlElementView::Is tells);
// kNoKind when none. The keywords are ASCII.
template <std::size_t N>
std::uint8_t KindOf(const XmlElementView& element, const std::uint8_t (&kinds)[N]) {
    // Compares the element's PlainName bytes with each keyword unit by unit, in the order `kinds`
    // lists them.
    const std::string_view name = element.PlainName();
    for (std::uint8_t kind : kinds) {
        const std::u16string_view keyword = kKinds[kind];
        if (name.size() == keyword.size() &&
            std::equal(keyword.begin(), keyword.end(), name.begin(), [](char16_t unit, char byte) {
                return unit == static_cast<unsigned char>(byte);
            }))
            return kind;
    }
    return kNoKind;
}

}  // namespace

PsdNodeList PsdNode::Children(std::u16string_view name) const {
    if (index_ == nullptr) return {};
    // A node has at most one group per kind, so this loop is short; the result is a span into
    // children_ that stays valid while the index lives.
    for (std::uint32_t i = firstGroup_; i < firstGroup_ + groupCount_; ++i) {
        const PsdItemIndex::Group& group = index_->groups_[i];
        const std::u16string_view kind = kKinds[group.kind];
        // Callers pass the keyword constants themselves, mostly.
        if ((kind.data() == name.data() && kind.size() == name.size()) || kind == name)
            return PsdNodeList(index_->children_.data() + group.begin, group.end - group.begin);
    }
    return {};
}

PsdNodeList PsdNode::EntriesNamed(std::u16string_view name) const {
    // Only items carry an entry table. entryNames_[firstEntry_, firstEntry_ + entryCount_) is
    // sorted by byte order, which is the order string_view comparison gives under std::sort.
    if (index_ == nullptr || kind_ != kItemKind || entryCount_ == 0) return {};
    // The names are valid UTF-8 (the parser refuses anything else), so they
    // equal `name` exactly when their bytes equal its UTF-8 form, which for
    // an ASCII name is its units.
    const auto begin = index_->entryNames_.begin() + firstEntry_;
    const auto end = begin + entryCount_;
    const bool ascii =
        std::all_of(name.begin(), name.end(), [](char16_t unit) { return unit < 0x80; });
    const std::string converted = ascii ? std::string() : WideToUtf8(name);
    const auto compare = [&](std::string_view key) {
        if (!ascii) return key.compare(converted);
        const std::size_t common = std::min(key.size(), name.size());
        for (std::size_t i = 0; i < common; ++i) {
            const auto byte = static_cast<unsigned char>(key[i]);
            // Three-way compare of UTF-8 bytes against ASCII units; for example key "ab" against
            // name u"b" stops at 'a' < 'b' and gives -1.
            if (byte != name[i]) return byte < name[i] ? -1 : 1;
        }
        // A key that is a proper prefix sorts first: "ab" against u"abc" gives -1, which matches
        // string_view::compare and so the order the table was sorted in.
        return key.size() == name.size() ? 0 : (key.size() < name.size() ? -1 : 1);
    };
    // low is the first key not less than `name`, and high ends the run of equal keys; offset maps
    // low into entryNodes_, which runs parallel to entryNames_.
    const auto low =
        std::partition_point(begin, end, [&](std::string_view key) { return compare(key) < 0; });
    const auto high =
        std::partition_point(low, end, [&](std::string_view key) { return compare(key) == 0; });
    const auto offset = static_cast<std::size_t>(low - index_->entryNames_.begin());
    return PsdNodeList(index_->entryNodes_.data() + offset, static_cast<std::size_t>(high - low));
}

PsdNodeList PsdNode::EntriesSharingName() const {
    // IndexEntries set a named pickone's firstEntry_ and entryCount_ to its run of equal names; an
    // unnamed pickone keeps a count of 0 and gets an empty list.
    if (index_ == nullptr || kind_ != kPickOneKind || entryCount_ == 0) return {};
    return PsdNodeList(index_->entryNodes_.data() + firstEntry_, entryCount_);
}

bool PsdNode::IsChildOf(const PsdNode* owner) const {
    // Items store parent_ 0, which would point at the first node, so the kind check excludes them.
    return index_ != nullptr && kind_ != kItemKind && &index_->Node(parent_) == owner;
}

PsdItemPath ModelItemPath(std::u16string_view modelId) {
    return PsdItemPath{psd::kPsd, true, std::u16string(modelId)};
}

PsdItemPath InnerItemPath() { return PsdItemPath{psd::kInnerPsd, false, {}}; }

PsdNode& PsdItemIndex::AddNode(const XmlElementView& element, std::uint32_t parent,
                               std::uint8_t kind) {
    // A new chunk starts each time the count reaches a multiple of kChunkSize. Reserving it up
    // front keeps emplace_back from reallocating it, so pointers held in children_, items_ and the
    // groups stay valid as nodes are added.
    if (nodeCount_ % kChunkSize == 0) nodes_.emplace_back().reserve(kChunkSize);
    PsdNode& node = nodes_.back().emplace_back(element);
    ++nodeCount_;
    node.index_ = this;
    node.parent_ = parent;
    node.kind_ = kind;
    return node;
}

void PsdItemIndex::Build(const XmlDocumentHolder& holder, const PsdItemPath& path) {
    const XmlDocument* document = holder.GetXmlDocument();
    // An id with a NUL cannot be written in the documents.
    if (document == nullptr || path.modelId.find(u'\0') != std::u16string::npos) return;
    // Items sit at depth 2 under /psd/model, or at depth 1 under /innerpsd.
    const std::size_t itemDepth = path.byModel ? 2 : 1;
    // The open element at each depth below the item (positions in nodes_):
    // the item, its child (an entry, string limit or rule) and that child's
    // rule.
    std::uint32_t item = 0;
    // Positions of the open item, owner and rule; ownerKind steers which children are accepted at
    // the next depth.
    std::uint32_t owner = 0;
    std::uint8_t ownerKind = kNoKind;
    std::uint32_t rule = 0;
    const auto add = [&](const XmlElementView& element, std::uint32_t parent, std::uint8_t kind) {
        const auto position = static_cast<std::uint32_t>(nodeCount_);
        AddNode(element, parent, kind);
        return position;
    };
    // The result tells WalkElements whether to go into the element's children, so only the listed
    // paths are read.
    const auto visit = [&](std::size_t depth, const XmlElementView& element) -> bool {
        if (depth == 0) return element.Is(path.root);
        if (depth < itemDepth) {
            if (!element.Is(psd::kModel)) return false;
            const XmlAttributeValue id = element.GetAttribute(psd::kId);
            return id.HasValue() && id.GetValue() == path.modelId;
        }
        if (depth == itemDepth) {
            static constexpr std::uint8_t kItems[] = {kItemKind};
            if (KindOf(element, kItems) == kNoKind) return false;
            // Items are stored with parent 0; their kind marks them, not the parent.
            item = add(element, 0, kItemKind);
            return true;
        }
        if (depth == itemDepth + 1) {
            static constexpr std::uint8_t kOwners[] = {kPickOneKind, kConstraintKind,
                                                       KindNumber(psd::kDataInfo),
                                                       KindNumber(psd::kRange), kStringKind};
            ownerKind = KindOf(element, kOwners);
            if (ownerKind == kNoKind) return false;
            owner = add(element, item, ownerKind);
            // datainfo and range owners are kept, but their children are not walked.
            return ownerKind == kPickOneKind || ownerKind == kStringKind ||
                   ownerKind == kConstraintKind;
        }
        if (depth == itemDepth + 2) {
            // A constraint directly under an item accepts only condition children.
            if (ownerKind == kConstraintKind) {
                static constexpr std::uint8_t kConditions[] = {kConditionKind};
                if (KindOf(element, kConditions) != kNoKind) add(element, owner, kConditionKind);
                return false;
            }
            static constexpr std::uint8_t kEntryChildren[] = {
                kConstraintKind,           KindNumber(psd::kDataValue),
                KindNumber(psd::kOption),  KindNumber(psd::kLocalOption),
                KindNumber(psd::kPlgFunc), KindNumber(psd::kOptionAttribute)};
            static constexpr std::uint8_t kLimitChildren[] = {kConstraintKind};
            // pickone owners accept six kinds of children, while string owners accept only
            // constraint.
            const std::uint8_t kind = ownerKind == kPickOneKind ? KindOf(element, kEntryChildren)
                                                                : KindOf(element, kLimitChildren);
            if (kind == kNoKind) return false;
            rule = add(element, owner, kind);
            // Only a constraint rule is descended into, for its conditions.
            return kind == kConstraintKind;
        }
        static constexpr std::uint8_t kConditions[] = {kConditionKind};
        // Conditions at depth itemDepth + 3 hang under the current rule, which is a constraint.
        if (depth == itemDepth + 3 && KindOf(element, kConditions) != kNoKind)
            add(element, rule, kConditionKind);
        return false;
    };
    try {
        // Each model subtree is walked as if the root sat above it, hence depth + 1; the root
        // check is skipped, but the id check at depth 1 still applies.
        if (path.byModel && path.modelElements != nullptr) {
            // Each model element stands where the walk from the root meets it.
            for (const XmlElementView& model : *path.modelElements) {
                model.WalkElements([&](std::size_t depth, const XmlElementView& element) {
                    return visit(depth + 1, element);
                });
            }
        } else {
            document->WalkElements(visit);
        }
    } catch (...) {
        // What was read stands, as with a selection.
    }

    // Needs every node read first, because it sorts all of them.
    GroupChildren();
    // Lookups by name. Only a present "name" attribute matches a name.
    for (std::size_t i = 0; i < nodeCount_; ++i) {
        PsdNode& node = Node(i);
        if (node.kind_ != kItemKind) continue;
        items_.push_back(&node);
        const XmlAttributeValue name = node.element.GetAttribute(psd::kName);
        PsdNodeGroup* group = nullptr;
        if (name.HasValue()) {
            // std::map nodes never move, so the group pointer saved in itemGroups_ stays valid as
            // more names are inserted.
            group = &itemsByName_[name.GetValue()];
            group->push_back(&node);
        }
        itemGroups_.push_back(group);
        // Runs after GroupChildren because it reads the item's pickone group through Children.
        IndexEntries(node);
    }
    // An item without a name reads its name as the empty text.
    const PsdNodeGroup* unnamed = &ItemsNamed(u"");
    for (const PsdNodeGroup*& group : itemGroups_) {
        if (group == nullptr) group = unnamed;
    }
}

void PsdItemIndex::GroupChildren() {
    // A stable counting sort of every node but the items, by element name and
    // then by parent, keeps document order within each group.
    const std::size_t count = nodeCount_;
    // Counts per kind are stored one slot ahead and then summed into start positions. For example,
    // two pickone nodes (kind 1) and one constraint (kind 2) give starts 0, 0, 2, 3, … .
    std::vector<std::uint32_t> kindStart(kKindCount + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const PsdNode& node = Node(i);
        if (node.kind_ != kItemKind) ++kindStart[node.kind_ + 1];
    }
    for (std::size_t kind = 0; kind < kKindCount; ++kind) kindStart[kind + 1] += kindStart[kind];
    std::vector<std::uint32_t> byKind(kindStart[kKindCount]);
    for (std::size_t i = 0; i < count; ++i) {
        const PsdNode& node = Node(i);
        if (node.kind_ != kItemKind)
            byKind[kindStart[node.kind_]++] = static_cast<std::uint32_t>(i);
    }

    // A second stable counting sort, by parent, over the kind-ordered list, so each parent's
    // children run by kind and then in document order.
    std::vector<std::uint32_t> parentStart(count + 1, 0);
    for (std::uint32_t i : byKind) ++parentStart[Node(i).parent_ + 1];
    for (std::size_t i = 0; i < count; ++i) parentStart[i + 1] += parentStart[i];
    children_.resize(byKind.size());
    {
        // Insertion cursors, one per parent, copied from the start positions so that parentStart
        // keeps the run bounds.
        std::vector<std::uint32_t> next(parentStart.begin(), parentStart.end() - 1);
        for (std::uint32_t i : byKind) {
            PsdNode& node = Node(i);
            children_[next[node.parent_]++] = &node;
        }
    }

    // Every node gets a group list, even an empty one, so Children can rely on firstGroup_ and
    // groupCount_.
    for (std::size_t i = 0; i < count; ++i) {
        PsdNode& node = Node(i);
        node.firstGroup_ = static_cast<std::uint32_t>(groups_.size());
        for (std::uint32_t child = parentStart[i]; child < parentStart[i + 1]; ++child) {
            const std::uint8_t kind = children_[child]->kind_;
            // A new group starts at each change of kind within the parent's run, and the sort
            // leaves each kind contiguous.
            if (child == parentStart[i] || groups_.back().kind != kind)
                groups_.push_back(Group{kind, child, child});
            groups_.back().end = child + 1;
        }
        node.groupCount_ = static_cast<std::uint32_t>(groups_.size()) - node.firstGroup_;
    }
}

void PsdItemIndex::IndexEntries(PsdNode& item) {
    const PsdNodeList entries = item.Children(psd::kPickOne);
    // Names with the entries' positions among the item's children, so that
    // equal names keep document order.
    std::vector<std::pair<std::string_view, std::uint32_t>> named;
    named.reserve(entries.size());
    std::string scratch;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string_view text;
        if (!entries[i]->element.ViewAttributeText(psd::kName, scratch, text)) continue;
        // When the text was copied into scratch, it is moved to ownedNames_, whose deque elements
        // stay put on emplace_back, so the view outlives the next reuse of scratch.
        if (text.data() == scratch.data()) text = ownedNames_.emplace_back(scratch);
        named.emplace_back(text, static_cast<std::uint32_t>(i));
    }
    // Pairs sort by name bytes and then by position, so entries with equal names stay in document
    // order.
    std::sort(named.begin(), named.end());
    item.firstEntry_ = static_cast<std::uint32_t>(entryNames_.size());
    item.entryCount_ = static_cast<std::uint32_t>(named.size());
    for (const auto& [name, position] : named) {
        entryNames_.push_back(name);
        entryNodes_.push_back(entries[position]);
    }
    // Each named entry's run of equal names. The nodes are this index's own.
    for (std::size_t begin = 0, end = 0; begin < named.size(); begin = end) {
        ++end;
        while (end < named.size() && named[end].first == named[begin].first) ++end;
        for (std::size_t i = begin; i < end; ++i) {
            // The entries are nodes of this index's own nodes_, so writing through them is
            // allowed.
            auto* entry = const_cast<PsdNode*>(entries[named[i].second]);
            entry->firstEntry_ = item.firstEntry_ + static_cast<std::uint32_t>(begin);
            entry->entryCount_ = static_cast<std::uint32_t>(end - begin);
        }
    }
}

const PsdNodeGroup& PsdItemIndex::ItemsNamedLike(std::size_t position) const {
    // `position` indexes itemGroups_, which runs parallel to items_.
    return *itemGroups_[position];
}

const PsdNodeGroup& PsdItemIndex::ItemsNamed(std::u16string_view name) const {
    // std::less<> allows a lookup by u16string_view without building a key string.
    const auto found = itemsByName_.find(name);
    return found == itemsByName_.end() ? NoGroup() : found->second;
}

PsdNodeSelection ChildrenOf(PsdNodeList owners, std::u16string_view childName) {
    // One owner needs no copy: the selection views the owner's span.
    if (owners.size() == 1) return PsdNodeSelection(owners.front()->Children(childName));
    PsdNodeGroup children;
    for (const PsdNode* owner : owners) {
        const PsdNodeList list = owner->Children(childName);
        children.insert(children.end(), list.begin(), list.end());
    }
    return PsdNodeSelection(std::move(children));
}

PsdNodeSelection NthChildOf(PsdNodeList owners, std::u16string_view childName,
                            std::size_t position) {
    // Positions count from 1, so 0 selects nothing.
    if (position == 0) return PsdNodeSelection(PsdNodeList());
    if (owners.size() == 1) {
        const PsdNodeList list = owners.front()->Children(childName);
        // With position 2 and three children, subspan(1, 1) is the second child.
        return PsdNodeSelection(position <= list.size() ? list.subspan(position - 1, 1)
                                                        : PsdNodeList());
    }
    PsdNodeGroup children;
    for (const PsdNode* owner : owners) {
        const PsdNodeList list = owner->Children(childName);
        if (position <= list.size()) children.push_back(list[position - 1]);
    }
    return PsdNodeSelection(std::move(children));
}

PsdNodeSelection EntriesNamedIn(PsdNodeList owners, const PsdNode& entry,
                                std::u16string_view name) {
    // The stored run is used only when `entry` belongs to the sole owner; an unnamed entry gives
    // an empty run and falls back to searching by `name`.
    if (owners.size() == 1 && entry.IsChildOf(owners.front())) {
        const PsdNodeList same = entry.EntriesSharingName();
        if (!same.empty()) return PsdNodeSelection(same);
    }
    return EntriesNamedIn(owners, name);
}

PsdNodeSelection EntriesNamedIn(PsdNodeList owners, std::u16string_view name) {
    if (owners.size() == 1) return PsdNodeSelection(owners.front()->EntriesNamed(name));
    PsdNodeGroup entries;
    for (const PsdNode* owner : owners) {
        const PsdNodeList named = owner->EntriesNamed(name);
        entries.insert(entries.end(), named.begin(), named.end());
    }
    return PsdNodeSelection(std::move(entries));
}

}  // namespace capsdb
