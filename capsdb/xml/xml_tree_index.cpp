#include "capsdb/xml/xml_tree_index.h"

#include <libxml/tree.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

namespace capsdb {

namespace {

using Node = XmlTreeIndex::Node;
using Kind = XPathWork::Kind;

constexpr std::uint32_t kNoRecord = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kNoOrdinal = std::numeric_limits<std::uint64_t>::max();

// What a node's record holds: the node while it is in the tree (nullptr once
// Replaced took it out), and its position among its siblings (the attribute
// list for an attribute) when known.
struct Record {
    Node node;
    std::uint64_t ordinal;
};

// Names and values as hash keys, looked up without making a string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};
struct TextEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};
template <typename Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, TextEqual>;

std::string_view NameOf(const xmlChar* name) {
    return name == nullptr ? std::string_view()
                           : std::string_view(reinterpret_cast<const char*>(name));
}

// The attributes the XPath "@name" test reads: in no namespace, or in one
// without a prefix.
bool PlainAttribute(const xmlAttr* attribute) {
    return attribute->ns == nullptr || attribute->ns->prefix == nullptr;
}

// One list of elements in document order: `nodes` is what a request hands
// out; `records` and `stamps` run beside it. Entries after `sorted` were
// filed by changes and are not yet in order; when `stale`, some entries may
// be of nodes taken out of the tree (or, in an attribute-value list, filed
// under a value the element no longer has): those are dropped, without
// reading the node, before the list is handed out.
struct ElementList {
    std::vector<Node> nodes;
    std::vector<std::uint32_t> records;
    std::vector<std::uint32_t> stamps;  // attribute-value lists only
    std::size_t sorted = 0;
    bool stale = false;

    void Add(Node node, std::uint32_t record, std::uint32_t stamp, bool stamped) {
        nodes.push_back(node);
        records.push_back(record);
        if (stamped) stamps.push_back(stamp);
    }
};

// The elements with an attribute of one name, by the attribute's value.
// An element's filing is current while its stamp (in `filed`, by record) is
// the one its entries carry; AttributeSet gives it a new stamp and files it
// again, so the old entries are dropped when their list is next handed out.
struct AttributeMap {
    struct Filing {
        std::uint32_t stamp;
        ElementList* where;  // a list the element is filed in
    };
    // The lists stay where they are made (the map's nodes never move), so
    // that a filing can point at one.
    TextMap<ElementList> byValue;
    std::unordered_map<std::uint32_t, Filing> filed;                    // by record
    std::unordered_map<std::uint32_t, std::vector<ElementList*>> more;  // the rare other lists
    std::uint32_t nextStamp = 0;

    bool Current(std::uint32_t record, std::uint32_t stamp) const {
        auto found = filed.find(record);
        return found != filed.end() && found->second.stamp == stamp;
    }
};

}  // namespace

struct XmlTreeIndex::State {
    xmlDoc* tree;
    std::vector<Record> records;
    // A bit for each record whose node was dropped (its `node` null): what
    // Tidy asks of each entry of a list, read from a few kilobytes instead
    // of from records that lie far apart.
    std::vector<std::uint64_t> dropped;

    bool built = false;
    ElementList all;
    TextMap<ElementList> byName;
    // The name lists by the pointer of a name in the tree's dictionary,
    // which lives as long as the tree.
    std::unordered_map<const xmlChar*, ElementList*> byDictName;
    TextMap<std::unique_ptr<AttributeMap>> attributes;

    explicit State(xmlDoc* t) : tree(t) {}

    // ---- Records ----

    void DropRecord(std::uint32_t record) {
        records[record].node = nullptr;
        const std::size_t word = record / 64;
        if (word >= dropped.size()) dropped.resize(word + 1, 0);
        dropped[word] |= std::uint64_t{1} << (record % 64);
    }
    bool Dropped(std::uint32_t record) const {
        const std::size_t word = record / 64;
        return word < dropped.size() && (dropped[word] >> (record % 64) & 1) != 0;
    }

    std::uint32_t RecordOf(Node node) const {
        const auto value = reinterpret_cast<std::uintptr_t>(node->_private);
        if (value == 0 || value > records.size() || records[value - 1].node != node)
            return kNoRecord;
        return static_cast<std::uint32_t>(value - 1);
    }

    std::uint32_t SetRecord(Node node, std::uint64_t ordinal) {
        std::uint32_t record = RecordOf(node);
        if (record == kNoRecord) {
            records.push_back({node, ordinal});
            record = static_cast<std::uint32_t>(records.size() - 1);
            node->_private = reinterpret_cast<void*>(static_cast<std::uintptr_t>(record) + 1);
        } else if (ordinal != kNoOrdinal) {
            records[record].ordinal = ordinal;
        }
        return record;
    }

    // ---- Order ----

    std::uint64_t Ordinal(Node node, XPathWork& work) {
        work.Take(Kind::OrderStep);
        const std::uint32_t record = RecordOf(node);
        if (record != kNoRecord && records[record].ordinal != kNoOrdinal)
            return records[record].ordinal;
        // Numbers the whole sibling list, which keeps every sibling's
        // ordinal its position: upkeep, owed by whatever left the list
        // unnumbered (the tree as parsed, a change, the index dropped).
        const XPathWork::UpkeepScope upkeep(work);
        Node first = node->type == XML_ATTRIBUTE_NODE
                         ? reinterpret_cast<Node>(node->parent->properties)
                         : node->parent->children;
        std::uint64_t position = 0, mine = kNoOrdinal;
        for (Node sibling = first; sibling != nullptr; sibling = sibling->next, ++position) {
            work.Take(Kind::OrderStep);
            SetRecord(sibling, position);
            if (sibling == node) mine = position;
        }
        return mine;
    }

    int Compare(Node a, Node b, XPathWork& work) {
        if (a == b) return 0;
        // A namespace node has no parent to climb: namespace nodes come after
        // every other node, among themselves in the order of their addresses
        // (a strict order, which a sort needs; no path selects them here).
        const bool namespaceA = a->type == XML_NAMESPACE_DECL,
                   namespaceB = b->type == XML_NAMESPACE_DECL;
        if (namespaceA || namespaceB) {
            if (namespaceA != namespaceB) return namespaceA ? 1 : -1;
            return a < b ? -1 : 1;
        }
        std::size_t depthA = 0, depthB = 0;
        for (Node n = a; n->parent != nullptr; n = n->parent) ++depthA;
        for (Node n = b; n->parent != nullptr; n = n->parent) ++depthB;
        work.Take(Kind::OrderStep, depthA + depthB);
        Node x = a, y = b;
        for (; depthA > depthB; --depthA) x = x->parent;
        if (x == b) return 1;
        for (; depthB > depthA; --depthB) y = y->parent;
        if (y == a) return -1;
        while (x->parent != y->parent) {
            x = x->parent;
            y = y->parent;
        }
        work.Take(Kind::OrderStep, 2 * depthA);
        if (x->parent == nullptr) return x < y ? -1 : 1;  // two trees
        const bool attributeX = x->type == XML_ATTRIBUTE_NODE,
                   attributeY = y->type == XML_ATTRIBUTE_NODE;
        if (attributeX != attributeY) return attributeX ? -1 : 1;
        const std::uint64_t ordinalX = Ordinal(x, work), ordinalY = Ordinal(y, work);
        if (ordinalX != ordinalY) return ordinalX < ordinalY ? -1 : 1;
        return x < y ? -1 : 1;
    }

    bool Before(Node a, Node b, XPathWork& work) { return Compare(a, b, work) < 0; }

    // ---- Lists ----

    ElementList* NameList(const xmlChar* name, XPathWork& work, bool create,
                          TextMap<ElementList>& names,
                          std::unordered_map<const xmlChar*, ElementList*>& dictNames) {
        work.Take(Kind::Entry);
        if (auto found = dictNames.find(name); found != dictNames.end()) return found->second;
        const std::string_view text = NameOf(name);
        work.Take(Kind::Text, text.size());
        auto found = names.find(text);
        ElementList* list = nullptr;
        if (found != names.end()) {
            list = &found->second;
        } else {
            if (!create) return nullptr;
            list = &names.try_emplace(std::string(text)).first->second;
        }
        if (tree->dict != nullptr && xmlDictOwns(tree->dict, name) == 1)
            dictNames.emplace(name, list);
        return list;
    }

    AttributeMap* MapOf(const xmlChar* name, XPathWork& work) {
        const std::string_view text = NameOf(name);
        work.Take(Kind::Text, text.size());
        auto found = attributes.find(text);
        return found == attributes.end() ? nullptr : found->second.get();
    }

    // The string value of an attribute, as XPath reads it.
    static std::string ValueOf(xmlAttr* attribute, XPathWork& work) {
        std::string value;
        Node child = attribute->children;
        if (child == nullptr) {
        } else if (child->next == nullptr && child->type == XML_TEXT_NODE) {
            if (child->content != nullptr) value = reinterpret_cast<const char*>(child->content);
        } else {
            xmlChar* content = xmlNodeGetContent(reinterpret_cast<Node>(attribute));
            if (content != nullptr) value = reinterpret_cast<const char*>(content);
            xmlFree(content);
        }
        work.Take(Kind::Text, value.size() + 1);
        return value;
    }

    // Files `element` (record `record`) in `map` under each value of its
    // attributes of the map's name, with a new stamp.
    void FileByAttribute(AttributeMap& map, std::string_view name, Node element,
                         std::uint32_t record, XPathWork& work) {
        ElementList* first = nullptr;
        std::vector<ElementList*> others;
        std::uint32_t stamp = 0;
        for (xmlAttr* attribute = element->properties; attribute != nullptr;
             attribute = attribute->next) {
            work.Take(Kind::Node);
            if (!PlainAttribute(attribute) || NameOf(attribute->name) != name) continue;
            const std::string value = ValueOf(attribute, work);
            work.Take(Kind::Value);  // the value hashed, the element filed under it
            auto found = map.byValue.find(value);
            if (found == map.byValue.end()) found = map.byValue.try_emplace(value).first;
            ElementList* list = &found->second;
            if (list == first || std::find(others.begin(), others.end(), list) != others.end())
                continue;
            if (stamp == 0) stamp = ++map.nextStamp;
            list->Add(element, record, stamp, true);
            if (first == nullptr)
                first = list;
            else
                others.push_back(list);
        }
        if (first == nullptr)
            map.filed.erase(record);
        else
            map.filed[record] = {stamp, first};
        if (others.empty())
            map.more.erase(record);
        else
            map.more[record] = std::move(others);
    }

    // Marks the lists `record` is filed in within `map` as holding a stale
    // entry.
    static void Unfile(AttributeMap& map, std::uint32_t record) {
        auto found = map.filed.find(record);
        if (found == map.filed.end()) return;
        found->second.where->stale = true;
        map.filed.erase(found);
        if (auto more = map.more.find(record); more != map.more.end()) {
            for (ElementList* list : more->second) list->stale = true;
            map.more.erase(more);
        }
    }

    // What Tidy works in, kept from one call to the next: a document edited
    // many times has a list tidied after each edit that touches it, and
    // buffers made for each call would cost more than the tidying.
    struct TidyEntry {
        Node node;
        std::uint32_t record;
        std::uint32_t stamp;
    };
    std::vector<TidyEntry> tidyEntries;
    std::vector<TidyEntry> tidyMerged;
    std::vector<std::size_t> tidyPlaces;

    // Drops dead entries and merges those filed since into document order;
    // `map` for an attribute-value list. Made aside and written over the
    // list only when done (the list holds at least as many entries). Each
    // entry read costs whether its record is dropped, and in an
    // attribute-value list its filing besides, looked up in a map as large
    // as the document: taken as three entries, and twenty-four with the
    // filing; each entry kept is copied (one).
    static constexpr std::size_t kTidiedEntry = 3, kTidiedFiledEntry = 24;
    void Tidy(ElementList& list, const AttributeMap* map, XPathWork& work) {
        if (!list.stale && list.sorted == list.nodes.size()) return;
        // Upkeep that the changes since the list was last tidied left owing.
        const XPathWork::UpkeepScope upkeep(work);
        const bool stamped = map != nullptr;
        std::vector<TidyEntry>& entries = tidyEntries;
        entries.clear();
        entries.reserve(list.nodes.size());
        std::size_t sorted = 0;
        work.Take(Kind::Entry, list.nodes.size() * (stamped ? kTidiedFiledEntry : kTidiedEntry));
        for (std::size_t i = 0; i < list.nodes.size(); ++i) {
            const std::uint32_t record = list.records[i];
            if (Dropped(record)) continue;
            const std::uint32_t stamp = stamped ? list.stamps[i] : 0;
            if (stamped && !map->Current(record, stamp)) continue;
            entries.push_back({list.nodes[i], record, stamp});
            if (i < list.sorted) sorted = entries.size();
        }
        auto before = [&](const TidyEntry& a, const TidyEntry& b) {
            return Before(a.node, b.node, work);
        };
        if (sorted < entries.size()) {
            const auto middle = entries.begin() + static_cast<std::ptrdiff_t>(sorted);
            std::sort(middle, entries.end(), before);
            const std::size_t tail = entries.size() - sorted;
            if (tail * std::bit_width(sorted) >= sorted) {
                std::inplace_merge(entries.begin(), middle, entries.end(), before);
            } else {
                // A few entries among many: each placed by binary search, in
                // one pass that the copy below pays for anyway.
                std::vector<std::size_t>& places = tidyPlaces;
                places.clear();
                places.reserve(tail);
                auto from = entries.begin();
                for (auto entry = middle; entry != entries.end(); ++entry) {
                    from = std::upper_bound(from, middle, *entry, before);
                    places.push_back(static_cast<std::size_t>(from - entries.begin()));
                }
                std::vector<TidyEntry>& merged = tidyMerged;
                merged.clear();
                merged.reserve(entries.size());
                std::size_t next = 0;
                for (std::size_t i = 0; i < tail; ++i) {
                    for (; next < places[i]; ++next) merged.push_back(entries[next]);
                    merged.push_back(entries[sorted + i]);
                }
                for (; next < sorted; ++next) merged.push_back(entries[next]);
                entries.swap(merged);
            }
        }
        work.Take(Kind::Entry, entries.size());
        std::size_t kept = 0;
        for (const TidyEntry& entry : entries) {
            if (kept != 0 && list.nodes[kept - 1] == entry.node) continue;
            list.nodes[kept] = entry.node;
            list.records[kept] = entry.record;
            if (stamped) list.stamps[kept] = entry.stamp;
            ++kept;
        }
        list.nodes.resize(kept);
        list.records.resize(kept);
        if (stamped) list.stamps.resize(kept);
        list.sorted = kept;
        list.stale = false;
    }

    // ---- Making the indexes ----

    // Every element in one walk: the list of all, and a list per name.
    void Build(XPathWork& work) {
        if (built) return;
        // The index made (again): upkeep, owed by the tree as parsed or by
        // whatever dropped the index.
        const XPathWork::UpkeepScope upkeep(work);
        ElementList everyElement;
        TextMap<ElementList> names;
        std::unordered_map<const xmlChar*, ElementList*> dictNames;
        FileSubtreeInto(reinterpret_cast<Node>(tree), false, work, everyElement, names, dictNames);
        // Filed in document order.
        everyElement.sorted = everyElement.nodes.size();
        for (auto& [name, list] : names) list.sorted = list.nodes.size();
        all = std::move(everyElement);
        byName = std::move(names);
        byDictName = std::move(dictNames);
        built = true;
    }

    // Files the elements of the subtree of `top` (`top` itself when
    // `withTop`) into the given lists, giving each node met its position.
    // `touched`, when given, gets each name list filed in with its length
    // before.
    void FileSubtreeInto(Node top, bool withTop, XPathWork& work, ElementList& everyElement,
                         TextMap<ElementList>& names,
                         std::unordered_map<const xmlChar*, ElementList*>& dictNames,
                         std::unordered_map<ElementList*, std::size_t>* touched = nullptr) {
        // The lists of the names last met, by the pointer of a name in the
        // dictionary, in front of the maps.
        struct Recent {
            const xmlChar* name = nullptr;
            ElementList* list = nullptr;
        } recent[16];
        // Nodes and entries are taken in batches of a few dozen: a refused
        // walk stops within a batch of where the cap fell.
        constexpr std::size_t kBatch = 64;
        std::size_t nodes = 0, entries = 0;
        auto take = [&] {
            work.Take(Kind::Node, nodes);
            work.Take(Kind::Entry, entries);
            nodes = entries = 0;
        };
        auto file = [&](Node element, std::uint32_t record) {
            everyElement.Add(element, record, 0, false);
            if (element->ns != nullptr) return;
            Recent& slot = recent[(reinterpret_cast<std::uintptr_t>(element->name) >> 3) & 15];
            ElementList* list = slot.list;
            if (slot.name != element->name) {
                list = NameList(element->name, work, true, names, dictNames);
                if (dictNames.count(element->name) != 0) slot = {element->name, list};
            } else {
                ++entries;
            }
            if (touched != nullptr) touched->emplace(list, list->nodes.size());
            list->Add(element, record, 0, false);
        };
        if (withTop) {
            work.Take(Kind::Node);
            file(top, SetRecord(top, kNoOrdinal));
        }
        std::vector<std::pair<Node, std::uint64_t>> stack;
        Node node = top->children;
        std::uint64_t position = 0;
        for (;;) {
            if (node == nullptr) {
                if (stack.empty()) break;
                std::tie(node, position) = stack.back();
                stack.pop_back();
                node = node->next;
                ++position;
                continue;
            }
            if (++nodes == kBatch) take();
            if (node->type == XML_ELEMENT_NODE) {
                file(node, SetRecord(node, position));
                if (node->children != nullptr) {
                    stack.emplace_back(node, position);
                    node = node->children;
                    position = 0;
                    continue;
                }
            }
            node = node->next;
            ++position;
        }
        take();
    }

    AttributeMap& AttributeMapOf(std::string_view name, XPathWork& work) {
        work.Take(Kind::Text, name.size());
        if (auto found = attributes.find(name); found != attributes.end()) return *found->second;
        Build(work);
        Tidy(all, nullptr, work);
        auto map = std::make_unique<AttributeMap>();
        for (std::size_t i = 0; i < all.nodes.size(); ++i) {
            work.Take(Kind::Entry);
            const Node element = all.nodes[i];
            for (xmlAttr* attribute = element->properties; attribute != nullptr;
                 attribute = attribute->next) {
                work.Take(Kind::Node);
                if (PlainAttribute(attribute) && NameOf(attribute->name) == name) {
                    FileByAttribute(*map, name, element, all.records[i], work);
                    break;
                }
            }
        }
        // Filed in document order.
        for (auto& [value, list] : map->byValue) list.sorted = list.nodes.size();
        return *attributes.emplace(std::string(name), std::move(map)).first->second;
    }

    // ---- Upkeep ----

    // Files the elements of a subtree new in the tree (`top` included) in
    // every list and map that exists.
    void FileNew(Node top, XPathWork& work) {
        if (!built) return;
        const std::size_t from = all.nodes.size();
        std::unordered_map<ElementList*, std::size_t> touched{{&all, from}};
        FileSubtreeInto(top, true, work, all, byName, byDictName, &touched);
        // The subtree's elements were filed in document order, one after
        // another: when they all come after a list's last element (an
        // append at the end of the document, the usual one), the list stays
        // in order.
        // (Not past entries taken out of the tree and not yet dropped: those
        // nodes may be freed.)
        for (auto [list, before] : touched) {
            if (list->stale || list->sorted != before) continue;
            // The list's last entry, seldom in cache, against the first filed.
            if (before != 0) work.Take(Kind::Node, 2);
            if (before == 0 || Before(list->nodes[before - 1], list->nodes[before], work))
                list->sorted = list->nodes.size();
        }
        if (attributes.empty()) return;
        for (std::size_t i = from; i < all.nodes.size(); ++i) {
            const Node element = all.nodes[i];
            for (xmlAttr* attribute = element->properties; attribute != nullptr;
                 attribute = attribute->next) {
                work.Take(Kind::Node);
                if (!PlainAttribute(attribute)) continue;
                AttributeMap* map = MapOf(attribute->name, work);
                if (map != nullptr && map->filed.count(all.records[i]) == 0)
                    FileByAttribute(*map, NameOf(attribute->name), element, all.records[i], work);
            }
        }
    }

    // Drops the nodes of a subtree taken out of the tree from every record
    // and marks the lists that hold them.
    void Drop(Node top, XPathWork& work) {
        Node node = top;
        for (;;) {
            work.Take(Kind::Node);
            // Its attributes, read from the node in hand: an entry each.
            for (xmlAttr* attribute = node->type == XML_ELEMENT_NODE ? node->properties : nullptr;
                 attribute != nullptr; attribute = attribute->next) {
                work.Take(Kind::Entry);
                const Node attributeNode = reinterpret_cast<Node>(attribute);
                const std::uint32_t record = RecordOf(attributeNode);
                if (record != kNoRecord) DropRecord(record);
                attributeNode->_private = nullptr;
            }
            const std::uint32_t record = RecordOf(node);
            if (record != kNoRecord) {
                if (node->type == XML_ELEMENT_NODE && built) {
                    all.stale = true;
                    if (node->ns == nullptr) {
                        if (ElementList* list =
                                NameList(node->name, work, false, byName, byDictName))
                            list->stale = true;
                    }
                    for (xmlAttr* attribute = node->properties; attribute != nullptr;
                         attribute = attribute->next) {
                        if (!PlainAttribute(attribute)) continue;
                        if (AttributeMap* map = MapOf(attribute->name, work)) Unfile(*map, record);
                    }
                }
                DropRecord(record);
            }
            node->_private = nullptr;
            // The next node of the subtree in document order.
            if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
                node = node->children;
                continue;
            }
            while (node != top && node->next == nullptr) node = node->parent;
            if (node == top) break;
            node = node->next;
        }
    }

    bool InTree(Node node) const {
        while (node->parent != nullptr) node = node->parent;
        return node == reinterpret_cast<Node>(tree);
    }

    // The same, each parent climbed counted.
    bool InTree(Node node, XPathWork& work) const {
        std::size_t depth = 0;
        for (; node->parent != nullptr; node = node->parent) ++depth;
        work.Take(Kind::OrderStep, depth + 1);
        return node == reinterpret_cast<Node>(tree);
    }
};

XmlTreeIndex::XmlTreeIndex(xmlDoc* tree) : state_(std::make_unique<State>(tree)) {}
XmlTreeIndex::~XmlTreeIndex() = default;

int XmlTreeIndex::Compare(Node a, Node b, XPathWork& work) { return state_->Compare(a, b, work); }

void XmlTreeIndex::Sort(std::vector<Node>& nodes, XPathWork& work) {
    std::sort(nodes.begin(), nodes.end(),
              [&](Node a, Node b) { return state_->Before(a, b, work); });
    work.Take(Kind::Entry, nodes.size());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
}

std::span<const XmlTreeIndex::Node> XmlTreeIndex::ElementsNamed(std::string_view name,
                                                                XPathWork& work) {
    state_->Build(work);
    work.Take(Kind::Text, name.size());
    auto found = state_->byName.find(name);
    if (found == state_->byName.end()) return {};
    state_->Tidy(found->second, nullptr, work);
    return found->second.nodes;
}

std::span<const XmlTreeIndex::Node> XmlTreeIndex::AllElements(XPathWork& work) {
    state_->Build(work);
    state_->Tidy(state_->all, nullptr, work);
    return state_->all.nodes;
}

std::span<const XmlTreeIndex::Node> XmlTreeIndex::ElementsWithAttribute(std::string_view attribute,
                                                                        std::string_view value,
                                                                        XPathWork& work) {
    AttributeMap& map = state_->AttributeMapOf(attribute, work);
    work.Take(Kind::Text, value.size());
    auto found = map.byValue.find(value);
    if (found == map.byValue.end()) return {};
    state_->Tidy(found->second, &map, work);
    return found->second.nodes;
}

std::span<const XmlTreeIndex::Node> XmlTreeIndex::Below(std::span<const Node> list, Node top,
                                                        XPathWork& work) {
    auto begin = std::partition_point(
        list.begin(), list.end(), [&](Node node) { return state_->Compare(node, top, work) <= 0; });
    auto below = [&](Node node) {
        for (Node up = node->parent; up != nullptr; up = up->parent) {
            work.Take(Kind::OrderStep);
            if (up == top) return true;
        }
        return false;
    };
    auto end = std::partition_point(begin, list.end(), below);
    return list.subspan(static_cast<std::size_t>(begin - list.begin()),
                        static_cast<std::size_t>(end - begin));
}

// Upkeep refused part way leaves lists that hold part of the change: they
// are dropped, and made again when next asked for.
template <typename Change>
void XmlTreeIndex::Upkeep(Change&& change) {
    try {
        change();
    } catch (...) {
        Clear();
        throw;
    }
}

void XmlTreeIndex::Appended(Node parent, Node added, XPathWork& work) {
    Upkeep([&] { AppendedUpkeep(parent, added, work); });
}

void XmlTreeIndex::AttributeSet(Node element, xmlAttr* attribute, XPathWork& work) {
    Upkeep([&] { AttributeSetUpkeep(element, attribute, work); });
}

void XmlTreeIndex::Replaced(Node removed, Node copy, XPathWork& work) {
    Upkeep([&] { ReplacedUpkeep(removed, copy, work); });
}

void XmlTreeIndex::AppendedUpkeep(Node parent, Node added, XPathWork& work) {
    work.Take(Kind::OrderStep);
    if (added->parent != parent || !state_->InTree(parent, work)) return;
    std::uint64_t ordinal = kNoOrdinal;
    if (added->next == nullptr) {
        if (added->prev == nullptr) {
            ordinal = 0;
        } else if (const std::uint32_t previous = state_->RecordOf(added->prev);
                   previous != kNoRecord) {
            const std::uint64_t before = state_->records[previous].ordinal;
            if (before != kNoOrdinal && before + 1 != kNoOrdinal) ordinal = before + 1;
        }
    }
    const std::uint32_t record = state_->SetRecord(added, ordinal);
    if (ordinal == kNoOrdinal) state_->records[record].ordinal = kNoOrdinal;
    if (added->type == XML_ELEMENT_NODE) state_->FileNew(added, work);
}

void XmlTreeIndex::AttributeSetUpkeep(Node element, xmlAttr* attribute, XPathWork& work) {
    work.Take(Kind::Entry);
    if (!state_->built || !PlainAttribute(attribute) || !state_->InTree(element, work)) return;
    AttributeMap* map = state_->MapOf(attribute->name, work);
    if (map == nullptr) return;
    const std::uint32_t record = state_->RecordOf(element);
    if (record == kNoRecord) return;  // not filed: an element the tree does not hold
    // Besides the value filed: the element's filing looked up, dropped and
    // set again, and its other filings looked up and dropped, five members
    // of maps as large as the document, seldom in cache.
    work.Take(Kind::Value, 5);
    State::Unfile(*map, record);
    state_->FileByAttribute(*map, NameOf(attribute->name), element, record, work);
}

void XmlTreeIndex::ReplacedUpkeep(Node removed, Node copy, XPathWork& work) {
    std::uint64_t ordinal = kNoOrdinal;
    if (const std::uint32_t record = state_->RecordOf(removed); record != kNoRecord)
        ordinal = state_->records[record].ordinal;
    state_->Drop(removed, work);
    if (copy == nullptr || !state_->InTree(copy, work)) return;
    const std::uint32_t record = state_->SetRecord(copy, ordinal);
    state_->records[record].ordinal = ordinal;
    if (copy->type == XML_ELEMENT_NODE) state_->FileNew(copy, work);
}

void XmlTreeIndex::Clear() {
    xmlDoc* tree = state_->tree;
    state_ = std::make_unique<State>(tree);
}

bool XmlTreeIndex::InTree(Node node) const { return state_->InTree(node); }

}  // namespace capsdb
