/*
 * Turns item descriptions, static descriptions and data item records into tagged, singly linked
 * records whose texts are copied with DuplicateForHost, and frees them again. NewNode zeroes each
 * record and writes its tag, so an unfilled pointer is null when a free function meets it. The
 * list builders link each record before filling it, so a throw frees the partial list; most
 * builders rethrow, while BuildItemNode turns any throw into a null answer. ReleaseResultList
 * picks the free function from the head record's tag, and the item free functions pick the type
 * data to free from the record's own type name text. Conditions on items whose names carry the
 * generated mark are dropped from option rules before they are built.
 */
#include "capsdb/api/result_list_builder.h"

#include "capsdb/common/item_keys.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "capsdb/api/item_node_block.h"
#include "capsdb/common/host_block.h"
#include "capsdb/model/range_item.h"
#include "capsdb/model/string_item.h"

namespace capsdb {
namespace {

using keys::kTypePickOne;
using keys::kTypeRange;
using keys::kTypeString;
using keys::kTypeTable;
// Searched for anywhere in an item name, not only at its start.
constexpr std::u16string_view kGeneratedItemMark = u"geneinneritem_";

// A new record with every byte zero, padding included, and its tag written.
template <class Node>
Node* NewNode(std::uint32_t tag) {
    Node* node = new Node;
    // Zeroing after construction makes every pointer field null, so a free function called on a
    // half-filled record deletes only what was set.
    std::memset(static_cast<void*>(node), 0, sizeof(Node));
    // ReleaseResultList reads the tag from the record's first bytes, so each record's tag must lie
    // at its start.
    node->tag = tag;
    return node;
}

std::uint32_t Flag(bool value) { return value ? 1u : 0u; }

// Builds one record per source element. Each record is linked before it is
// filled, so a failure while filling frees it with the rest of the list.
template <class Node, class Range, class Fill, class FreeList>
Node* BuildList(std::uint32_t tag, const Range& sources, Fill fill, FreeList freeList) {
    Node* head = nullptr;
    // tail always points at the next pointer to set, so records stay in source order without
    // walking the list.
    Node** tail = &head;
    try {
        for (const auto& source : sources) {
            Node* node = NewNode<Node>(tag);
            *tail = node;
            tail = &node->next;
            fill(*node, source);
        }
    } catch (...) {
        freeList(head);
        throw;
    }
    return head;
}

// Frees every record of a list after freeing what each one owns.
template <class Node, class FreeFields>
void FreeChain(Node* head, FreeFields freeFields) {
    while (head != nullptr) {
        // next is read before the record is deleted, because the record's memory is gone
        // afterwards.
        Node* next = head->next;
        freeFields(*head);
        delete head;
        head = next;
    }
}

// The record's type name as the release reads it: the text up to its NUL.
std::u16string_view RecordText(const char16_t* text) {
    // A null type name gives the empty view, which matches no type name, so no type data is freed
    // for it.
    return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

// The type data of the info as the kind that its type name stands for. Type
// data of another kind counts as none.
template <class T>
const T& RequireTypeData(const ItemInfo& info) {
    // Missing type data is reported by throwing bad_alloc; BuildItemNode catches it and answers
    // null, the other builders let it pass on.
    const T* data = info.TypeDataAs<T>();
    if (data == nullptr) {
        throw std::bad_alloc();
    }
    return *data;
}

}  // namespace

// ---- Builders ---------------------------------------------------------------

ItemNode* BuildItemNode(const std::shared_ptr<ItemInfo>& info) {
    if (!info) {
        return nullptr;
    }
    // node starts null so that a failed allocation leaves FreeItemNode with nothing to free.
    ItemNode* node = nullptr;
    try {
        node = NewNode<ItemNode>(CDB_TAG_ITEM);
        node->name = DuplicateForHost(info->name);
        node->secondText = DuplicateForHost(info->secondText);
        node->currentValue = DuplicateForHost(info->currentValue);
        node->savedValue = DuplicateForHost(info->savedValue);
        node->ruleActive = Flag(info->ruleActive);
        node->valueFixed = Flag(info->valueFixed);
        node->hidden = Flag(info->hidden);
        node->typeName = DuplicateForHost(info->typeName);
        node->entryCount = info->entryCount;
        node->readOnly = Flag(info->readOnlyMark);
        // The rules are built before the type data; a throw in either reaches the catch below with
        // all fields set so far.
        node->constraints = BuildConstraintList(info->rules);

        // The release chooses the type data by the record's type name; the
        // builder chooses it by the info's whole type name. A name that the
        // copy cut at a NUL unit therefore never gets type data here.
        const std::u16string& typeName = info->typeName;
        if (typeName == kTypePickOne) {
            node->typeData = BuildPickOneOptionList(*info);
        } else if (typeName == kTypeRange) {
            node->typeData = BuildRangeFormatNode(*info);
        } else if (typeName == kTypeString) {
            node->typeData = BuildStringFormatNode(*info);
        } else if (typeName == kTypeTable) {
            node->typeData = BuildTableFormatNode(*info);
        }
        return node;
    } catch (...) {
        // The partially built record is freed through the same path as a finished one, which its
        // zeroed fields make possible.
        FreeItemNode(node);
        return nullptr;
    }
}

bool IsGeneratedItemName(std::u16string_view name) {
    return name.find(kGeneratedItemMark) != std::u16string_view::npos;
}

// Null rules are dropped; each copy carries only the held flag and the conditions that do not name
// generated items, sharing the condition objects with the source.
ConstraintInfoList FilterGeneratedConditions(const ConstraintInfoList& constraints) {
    ConstraintInfoList filtered;
    filtered.reserve(constraints.size());
    for (const auto& constraint : constraints) {
        if (!constraint) {
            continue;
        }
        auto copy = std::make_shared<ConstraintInfo>();
        copy->held = constraint->held;
        for (const auto& condition : constraint->conditions) {
            if (condition && !IsGeneratedItemName(condition->itemName)) {
                copy->conditions.push_back(condition);
            }
        }
        filtered.push_back(std::move(copy));
    }
    return filtered;
}

PickOneOptionNode* BuildPickOneOptionList(const ItemInfo& info) {
    const EntryInfoList& list = RequireTypeData<EntryInfoList>(info);
    PickOneOptionNode* head = nullptr;
    PickOneOptionNode** tail = &head;
    try {
        for (const auto& entry : list.entries) {
            if (!entry) {
                continue;
            }
            // The filtering is applied to each entry's own rules before they are copied into the
            // option record.
            ConstraintInfoList filtered = FilterGeneratedConditions(entry->constraints);
            // An entry barred only by rules on generated inner items is not
            // offered at all, rather than offered as unavailable.
            const bool ruleWithoutConditions =
                std::any_of(filtered.begin(), filtered.end(),
                            [](const auto& constraint) { return constraint->conditions.empty(); });
            // Example: an unavailable entry whose one rule has only conditions on generated items
            // filters to a rule with no conditions and is skipped; an available entry is always
            // kept.
            if (entry->unavailable && ruleWithoutConditions) {
                continue;
            }
            PickOneOptionNode* node = NewNode<PickOneOptionNode>(CDB_TAG_PICK);
            *tail = node;
            tail = &node->next;
            node->entryName = DuplicateForHost(entry->entryName);
            node->displayText = DuplicateForHost(entry->displayText);
            node->unavailable = Flag(entry->unavailable);
            node->lockedOut = Flag(entry->locked);
            node->thirdFlag = Flag(entry->thirdFlag);
            node->dataValues = BuildDataValueList(entry->dataValueTexts);
            node->constraints = BuildConstraintList(filtered);
        }
    } catch (...) {
        // The partial option list is freed before rethrowing, so BuildItemNode only has to free
        // what is already linked to its record.
        FreePickOneOptionList(head);
        throw;
    }
    return head;
}

ConstraintNode* BuildConstraintList(const ConstraintInfoList& constraints) {
    // Null rules are collected out first so BuildList creates a record only for each present one.
    std::vector<const ConstraintInfo*> present;
    present.reserve(constraints.size());
    for (const auto& constraint : constraints) {
        if (constraint) {
            present.push_back(constraint.get());
        }
    }
    return BuildList<ConstraintNode>(
        CDB_TAG_CSRL, present,
        [](ConstraintNode& node, const ConstraintInfo* constraint) {
            node.held = Flag(constraint->held);
            node.conditions = BuildConditionList(constraint->conditions);
            // An empty text leaves fixedValue null instead of copying an empty string.
            if (!constraint->text.empty()) {
                node.fixedValue = DuplicateForHost(constraint->text);
            }
        },
        FreeConstraintList);
}

ConditionNode* BuildConditionList(const std::vector<std::shared_ptr<ConditionInfo>>& conditions) {
    std::vector<const ConditionInfo*> present;
    present.reserve(conditions.size());
    for (const auto& condition : conditions) {
        if (condition) {
            present.push_back(condition.get());
        }
    }
    return BuildList<ConditionNode>(
        CDB_TAG_CNDL, present,
        [](ConditionNode& node, const ConditionInfo* condition) {
            node.itemName = DuplicateForHost(condition->itemName);
            node.value = DuplicateForHost(condition->value);
            node.operatorText = DuplicateForHost(condition->op);
        },
        FreeConditionList);
}

DataValueNode* BuildDataValueList(const std::vector<std::u16string>& texts) {
    return BuildList<DataValueNode>(
        CDB_TAG_DTVL, texts,
        [](DataValueNode& node, const std::u16string& text) { node.text = DuplicateForHost(text); },
        FreeDataValueList);
}

StringFormatNode* BuildStringFormatNode(const ItemInfo& info) {
    const StringLimitInfo& limit = RequireTypeData<StringLimitInfo>(info);
    // The type data is required before allocating, so missing data throws with nothing yet to
    // free.
    StringFormatNode* node = NewNode<StringFormatNode>(CDB_TAG_STRN);
    node->minimum = limit.minimum;
    node->maximum = limit.maximum;
    node->reserved = limit.reserved;
    node->required = limit.required;
    node->asPossible = limit.asPossible;
    try {
        // Only the copy can throw after allocation; the numeric fields need no cleanup, so
        // deleting the record suffices.
        node->charType = DuplicateForHost(limit.chartype);
    } catch (...) {
        delete node;
        throw;
    }
    return node;
}

RangeFormatNode* BuildRangeFormatNode(const ItemInfo& info) {
    const RangeInfo& range = RequireTypeData<RangeInfo>(info);
    // No text is copied, so nothing after the allocation can throw and no cleanup is needed.
    RangeFormatNode* node = NewNode<RangeFormatNode>(CDB_TAG_RANG);
    node->minimum = range.minimum;
    node->maximum = range.maximum;
    node->step = range.step;
    node->magnification = range.magnification;
    return node;
}

TableFormatNode* BuildTableFormatNode(const ItemInfo& info) {
    // A table item reports its limit in the string limit record, the column
    // names already joined as one record in the chartype text.
    const StringLimitInfo& limit = RequireTypeData<StringLimitInfo>(info);
    TableFormatNode* node = NewNode<TableFormatNode>(CDB_TAG_TABL);
    node->minimum = limit.minimum;
    node->maximum = limit.maximum;
    // The table record takes the limit's reserved value as its flag.
    node->flag = limit.reserved;
    try {
        node->columnNames = DuplicateForHost(limit.chartype);
    } catch (...) {
        delete node;
        throw;
    }
    return node;
}

NameNode* BuildNameList(const std::vector<std::u16string>& names) {
    return BuildList<NameNode>(
        CDB_TAG_NAME, names,
        [](NameNode& node, const std::u16string& name) { node.text = DuplicateForHost(name); },
        FreeNameList);
}

ItemStaticInfoNode* BuildItemStaticInfoNode(const StaticInfo& info) {
    ItemStaticInfoNode* node = NewNode<ItemStaticInfoNode>(CDB_TAG_ITIN);
    try {
        node->name = DuplicateForHost(info.name);
        node->displayName = DuplicateForHost(info.displayName);
        node->dataInfo = BuildDataInfoList(info);
        node->typeName = DuplicateForHost(info.typeName);
        // Entries are built only for a pick-one type with an entry list present;
        // FreeItemStaticInfoNode frees them under the same type name test.
        if (info.typeName == kTypePickOne && info.entries) {
            node->entries = BuildPickOneEntryInfoList(*info.entries);
        }
    } catch (...) {
        // Everything filled so far is freed by the normal free function, which the zeroed fields
        // make valid at any stage.
        FreeItemStaticInfoNode(node);
        throw;
    }
    return node;
}

DataInfoNode* BuildDataInfoList(const StaticInfo& info) {
    return BuildList<DataInfoNode>(
        CDB_TAG_DTIN, info.dataInfo,
        [](DataInfoNode& node, const DataInfoEntry& entry) {
            node.offset = entry.offset;
            node.size = entry.size;
            node.typeText = DuplicateForHost(entry.type);
        },
        FreeDataInfoList);
}

PickOneEntryInfoNode* BuildPickOneEntryInfoList(const EntryStaticInfoList& entries) {
    std::vector<const EntryStaticInfo*> present;
    present.reserve(entries.size());
    for (const auto& entry : entries) {
        if (entry) {
            present.push_back(entry.get());
        }
    }
    return BuildList<PickOneEntryInfoNode>(
        CDB_TAG_POEI, present,
        [](PickOneEntryInfoNode& node, const EntryStaticInfo* entry) {
            node.entryName = DuplicateForHost(entry->entryName);
            node.displayText = DuplicateForHost(entry->displayText);
            node.dataValues = BuildDataValueList(entry->dataValueTexts);
        },
        FreePickOneEntryInfoList);
}

DataItemNode* BuildDataItemList(const std::vector<DataItemRecord>& items) {
    return BuildList<DataItemNode>(
        CDB_TAG_DTIT, items,
        [](DataItemNode& node, const DataItemRecord& item) {
            node.number = item.number;
            node.size = item.size;
            node.typeText = DuplicateForHost(item.type);
            node.value = DuplicateForHost(item.value);
        },
        FreeDataItemList);
}

// ---- Release ----------------------------------------------------------------

void ReleaseResultList(void* head) {
    if (head == nullptr) {
        return;
    }
    std::uint32_t tag = 0;
    // The tag is copied out byte-wise so it can be read before the record's kind is known.
    std::memcpy(&tag, head, sizeof(tag));
    switch (tag) {
        case CDB_TAG_NAME:
            FreeNameList(static_cast<NameNode*>(head));
            break;
        case CDB_TAG_ITEM:
            FreeItemNode(static_cast<ItemNode*>(head));
            break;
        case CDB_TAG_ITIN:
            FreeItemStaticInfoNode(static_cast<ItemStaticInfoNode*>(head));
            break;
        case CDB_TAG_DTIT:
            FreeDataItemList(static_cast<DataItemNode*>(head));
            break;
        // Any other tag, rule, condition and option lists included, is ignored and nothing is
        // freed.
        default:
            break;
    }
}

void FreeNameList(NameNode* head) {
    FreeChain(head, [](NameNode& node) { delete[] node.text; });
}

void FreeItemNode(ItemNode* node) {
    if (node == nullptr) {
        return;
    }
    // Records from an item block are freed as a whole by FreeItemNodeBlock instead of field by
    // field.
    if (IsItemNodeBlock(*node)) {
        FreeItemNodeBlock(node);
        return;
    }
    // The type data is freed by kind before the type name text itself is deleted below, since the
    // choice reads that text.
    const std::u16string_view typeName = RecordText(node->typeName);
    if (typeName == kTypePickOne) {
        FreePickOneOptionList(static_cast<PickOneOptionNode*>(node->typeData));
    } else if (typeName == kTypeRange) {
        delete static_cast<RangeFormatNode*>(node->typeData);
    } else if (typeName == kTypeString) {
        auto* format = static_cast<StringFormatNode*>(node->typeData);
        if (format != nullptr) {
            delete[] format->charType;
            delete format;
        }
    } else if (typeName == kTypeTable) {
        auto* format = static_cast<TableFormatNode*>(node->typeData);
        if (format != nullptr) {
            delete[] format->columnNames;
            delete format;
        }
    }
    delete[] node->name;
    delete[] node->secondText;
    delete[] node->currentValue;
    delete[] node->savedValue;
    delete[] node->typeName;
    // The rule list, with its conditions, is freed last before the record itself.
    FreeConstraintList(node->constraints);
    delete node;
}

void FreeItemStaticInfoNode(ItemStaticInfoNode* node) {
    if (node == nullptr) {
        return;
    }
    delete[] node->name;
    delete[] node->displayName;
    FreeDataInfoList(node->dataInfo);
    // The entries are freed only under the pick-one type name, matching the condition they were
    // built under.
    if (RecordText(node->typeName) == kTypePickOne) {
        FreePickOneEntryInfoList(node->entries);
    }
    delete[] node->typeName;
    delete node;
}

void FreeDataItemList(DataItemNode* head) {
    FreeChain(head, [](DataItemNode& node) {
        delete[] node.typeText;
        delete[] node.value;
    });
}

void FreeConstraintList(ConstraintNode* head) {
    FreeChain(head, [](ConstraintNode& node) {
        FreeConditionList(node.conditions);
        delete[] node.fixedValue;
    });
}

void FreeConditionList(ConditionNode* head) {
    FreeChain(head, [](ConditionNode& node) {
        delete[] node.itemName;
        delete[] node.value;
        delete[] node.operatorText;
    });
}

void FreePickOneOptionList(PickOneOptionNode* head) {
    FreeChain(head, [](PickOneOptionNode& node) {
        delete[] node.entryName;
        delete[] node.displayText;
        FreeDataValueList(node.dataValues);
        FreeConstraintList(node.constraints);
    });
}

void FreeDataValueList(DataValueNode* head) {
    FreeChain(head, [](DataValueNode& node) { delete[] node.text; });
}

void FreeDataInfoList(DataInfoNode* head) {
    FreeChain(head, [](DataInfoNode& node) { delete[] node.typeText; });
}

void FreePickOneEntryInfoList(PickOneEntryInfoNode* head) {
    FreeChain(head, [](PickOneEntryInfoNode& node) {
        delete[] node.entryName;
        delete[] node.displayText;
        FreeDataValueList(node.dataValues);
    });
}

}  // namespace capsdb
