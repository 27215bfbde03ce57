#include "capsdb/api/item_node_block.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "capsdb/api/result_list_builder.h"
#include "capsdb/common/host_block.h"
#include "capsdb/common/item_keys.h"
#include "capsdb/common/record_codec.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/constraint_rule.h"
#include "capsdb/model/conversion_chain_filter.h"
#include "capsdb/model/feature_lock.h"
#include "capsdb/model/item_filter.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/range_item.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/model/string_item.h"
#include "capsdb/model/table_item.h"

namespace capsdb {
namespace {

using keys::kTypePickOne;
using keys::kTypeRange;
using keys::kTypeString;
using keys::kTypeTable;

// The second text of every block. A record built record by record points to
// a copy of its own, so the address tells the two forms apart.
constexpr char16_t kBlockSecondText[1] = {u'\0'};

constexpr std::size_t Padded(std::size_t bytes) { return (bytes + 7) & ~std::size_t{7}; }

constexpr std::size_t kLargestRecord =
    std::max({sizeof(ItemNode), sizeof(PickOneOptionNode), sizeof(ConstraintNode),
              sizeof(ConditionNode), sizeof(DataValueNode), sizeof(RangeFormatNode),
              sizeof(StringFormatNode), sizeof(TableFormatNode)});

std::uint32_t Flag(bool value) { return value ? 1u : 0u; }

// ---- The two passes ---------------------------------------------------------
//
// The emitters below run over the source with a MeasurePass, which counts,
// then with nothing changing in between with a FillPass over the block; the
// measuring is left out when the sizes of the item's last block are known
// and still hold the record. Both hand out records and texts in the order
// asked for. An emitter writes the fields of the records it is handed but
// never reads them, so the measuring pass can hand out one scratch record
// for all.

class MeasurePass {
public:
    // Fields whose values do not change the sizes are worked out only when
    // filling.
    static constexpr bool kFills = false;

    template <class Node>
    Node* Record(std::uint32_t) {
        recordBytes_ += Padded(sizeof(Node));
        return reinterpret_cast<Node*>(scratch_);
    }
    char16_t* Text(std::u16string_view text) {
        textUnits_ += text.size() + 1;
        return nullptr;
    }
    std::size_t RecordBytes() const { return recordBytes_; }
    std::size_t TextUnits() const { return textUnits_; }

private:
    alignas(16) unsigned char scratch_[kLargestRecord];
    std::size_t recordBytes_ = 0;
    std::size_t textUnits_ = 0;
};

// Places records from the start of the block (already zeroed, padding
// included) and texts after them. Never writes outside the sizes it is
// given: a record that needs more only marks the pass as not fitted.
class FillPass {
public:
    static constexpr bool kFills = true;

    FillPass(unsigned char* block, std::size_t recordBytes, std::size_t textUnits)
        : block_(block),
          firstText_(reinterpret_cast<char16_t*>(block + recordBytes)),
          nextRecord_(block),
          recordEnd_(block + recordBytes),
          nextText_(reinterpret_cast<char16_t*>(block + recordBytes)),
          textEnd_(nextText_ + textUnits) {}

    template <class Node>
    Node* Record(std::uint32_t tag) {
        constexpr std::size_t bytes = Padded(sizeof(Node));
        if (static_cast<std::size_t>(recordEnd_ - nextRecord_) < bytes) {
            overrun_ = true;
            return reinterpret_cast<Node*>(scratch_);
        }
        auto* node = reinterpret_cast<Node*>(nextRecord_);
        nextRecord_ += bytes;
        node->tag = tag;
        return node;
    }

    char16_t* Text(std::u16string_view text) {
        if (static_cast<std::size_t>(textEnd_ - nextText_) <= text.size()) {
            overrun_ = true;
            return nullptr;
        }
        char16_t* copy = nextText_;
        if (!text.empty()) std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
        copy[text.size()] = u'\0';
        nextText_ += text.size() + 1;
        return copy;
    }

    // Every record and text found room.
    bool Fitted() const { return !overrun_; }
    std::size_t RecordBytesUsed() const { return static_cast<std::size_t>(nextRecord_ - block_); }
    std::size_t TextUnitsUsed() const { return static_cast<std::size_t>(nextText_ - firstText_); }

private:
    unsigned char* block_;
    char16_t* firstText_;
    unsigned char* nextRecord_;
    unsigned char* recordEnd_;
    char16_t* nextText_;
    char16_t* textEnd_;
    bool overrun_ = false;
    alignas(16) unsigned char scratch_[kLargestRecord];
};

// Fills one block with room for `recordBytes` of records and `textUnits`
// units of text. Null, with nothing left allocated, when the block cannot be
// allocated or the record does not fit; `used` gets the sizes it took.
template <class Emit>
ItemNode* FillBlock(const Emit& emit, std::size_t recordBytes, std::size_t textUnits,
                    ItemNodeSizes::Sizes& used) {
    auto* block =
        static_cast<unsigned char*>(AllocateHostBlock(recordBytes + textUnits * sizeof(char16_t)));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, recordBytes);
    FillPass fill(block, recordBytes, textUnits);
    ItemNode* node = nullptr;
    try {
        node = emit(fill);
    } catch (...) {
        ReleaseHostBlock(block);
        throw;
    }
    if (!fill.Fitted() || static_cast<void*>(node) != block) {
        ReleaseHostBlock(block);
        return nullptr;
    }
    used.recordBytes = fill.RecordBytesUsed();
    used.textUnits = fill.TextUnitsUsed();
    // Room a smaller record left after its texts holds no stale bytes.
    std::memset(block + recordBytes + used.textUnits * sizeof(char16_t), 0,
                (textUnits - used.textUnits) * sizeof(char16_t));
    return node;
}

// Runs `emit` (a generic callable taking a pass and answering the ITEM
// record, which it must ask for first) to fill one block: with the sizes
// last used for the item (`known`, null when none are kept) when the record
// fits in them, else after measuring it with a first run. Null when the block
// cannot be allocated.
template <class Emit>
ItemNode* BuildInOneBlock(ItemNodeSizes::Sizes* known, const Emit& emit) {
    ItemNodeSizes::Sizes used;
    if (known != nullptr && known->recordBytes != 0) {
        if (ItemNode* node = FillBlock(emit, known->recordBytes, known->textUnits, used)) {
            *known = used;
            return node;
        }
    }
    MeasurePass measure;
    emit(measure);
    ItemNode* node = FillBlock(emit, measure.RecordBytes(), measure.TextUnits(), used);
    if (node != nullptr && known != nullptr) *known = used;
    return node;
}

// ---- Emitters -----------------------------------------------------------------

// Appends records to a list through the last record's next pointer.
template <class Node>
class ListTail {
public:
    explicit ListTail(Node*& head) : tail_(&head) { head = nullptr; }
    void Append(Node* node) {
        *tail_ = node;
        tail_ = &node->next;
    }

private:
    Node** tail_;
};

// The texts of one ITEM record that do not come from its lists.
struct ItemHead {
    std::u16string_view name;
    std::u16string_view currentValue;
    std::u16string_view savedValue;
    std::u16string_view typeName;
    bool ruleActive = false;
    bool valueFixed = false;
    bool hidden = false;
    bool readOnly = false;
    std::int32_t entryCount = 0;
};

template <class Pass>
ItemNode* EmitHead(Pass& pass, const ItemHead& head) {
    ItemNode* node = pass.template Record<ItemNode>(CDB_TAG_ITEM);
    node->name = pass.Text(head.name);
    node->secondText = const_cast<char16_t*>(kBlockSecondText);
    node->currentValue = pass.Text(head.currentValue);
    node->savedValue = pass.Text(head.savedValue);
    node->ruleActive = Flag(head.ruleActive);
    node->valueFixed = Flag(head.valueFixed);
    node->hidden = Flag(head.hidden);
    node->typeName = pass.Text(head.typeName);
    node->entryCount = head.entryCount;
    node->readOnly = Flag(head.readOnly);
    return node;
}

template <class Pass, class Values, class TextOf>
DataValueNode* EmitDataValues(Pass& pass, const Values& values, const TextOf& textOf) {
    DataValueNode* head;
    ListTail<DataValueNode> list(head);
    for (const auto& value : values) {
        DataValueNode* node = pass.template Record<DataValueNode>(CDB_TAG_DTVL);
        list.Append(node);
        node->text = pass.Text(textOf(value));
    }
    return head;
}

template <class Pass>
RangeFormatNode* EmitRange(Pass& pass, std::int32_t minimum, std::int32_t maximum,
                           std::int32_t step, std::int32_t magnification) {
    RangeFormatNode* node = pass.template Record<RangeFormatNode>(CDB_TAG_RANG);
    node->minimum = minimum;
    node->maximum = maximum;
    node->step = step;
    node->magnification = magnification;
    return node;
}

template <class Pass>
StringFormatNode* EmitStringFormat(Pass& pass, const StringLimitInfo& limit) {
    StringFormatNode* node = pass.template Record<StringFormatNode>(CDB_TAG_STRN);
    node->minimum = limit.minimum;
    node->maximum = limit.maximum;
    node->charType = pass.Text(limit.chartype);
    node->reserved = limit.reserved;
    node->required = limit.required;
    node->asPossible = limit.asPossible;
    return node;
}

// A table item's limit carries the column names, already joined as one
// record, as its chartype text.
template <class Pass>
TableFormatNode* EmitTableFormat(Pass& pass, const StringLimitInfo& limit) {
    TableFormatNode* node = pass.template Record<TableFormatNode>(CDB_TAG_TABL);
    node->columnNames = pass.Text(limit.chartype);
    node->minimum = limit.minimum;
    node->maximum = limit.maximum;
    node->flag = limit.reserved;
    return node;
}

// What the item's feature lock bars, as FeatureLock::MarkItemInfo marks it:
// every entry that is neither the fixed value, an allowed value nor the
// current value. No lock bars nothing.
struct EntryLock {
    const FeatureLock* lock = nullptr;
    std::u16string_view currentValue;

    bool Bars(std::u16string_view name) const {
        if (lock == nullptr) return false;
        const std::vector<std::u16string>& allowed = lock->GetAllowedValues();
        return !(name == lock->GetFixedValue() || name == currentValue ||
                 std::find(allowed.begin(), allowed.end(), name) != allowed.end());
    }
};

// ---- From the live model: rules that held, as their held snapshots show them

// A held rule's conditions with what each matched (for a condition on an "@"
// list, the item and value that matched).
template <class Pass, class Rule>
ConditionNode* EmitMatchedConditions(Pass& pass, const Rule& rule, bool dropGenerated) {
    ConditionNode* head;
    ListTail<ConditionNode> list(head);
    for (const auto& condition : rule.GetConditions()) {
        const std::u16string& name = condition->GetMatchedName();
        if (dropGenerated && IsGeneratedItemName(name)) continue;
        ConditionNode* node = pass.template Record<ConditionNode>(CDB_TAG_CNDL);
        list.Append(node);
        node->itemName = pass.Text(name);
        node->value = pass.Text(condition->GetMatchedValue());
        node->operatorText = pass.Text(condition->GetOperator());
    }
    return head;
}

// One CSRL record per rule that held at its last evaluation, in order; held
// snapshots carry no fixvalue text.
template <class Pass, class Rules>
ConstraintNode* EmitHeldRules(Pass& pass, const Rules& rules, bool dropGenerated) {
    ConstraintNode* head;
    ListTail<ConstraintNode> list(head);
    for (const auto& rule : rules) {
        if (!rule->GetLastResult()) continue;
        ConstraintNode* node = pass.template Record<ConstraintNode>(CDB_TAG_CSRL);
        list.Append(node);
        node->held = 1;
        node->conditions = EmitMatchedConditions(pass, *rule, dropGenerated);
    }
    return head;
}

template <class Rule>
bool TestsAnOrdinaryItem(const Rule& rule) {
    for (const auto& condition : rule.GetConditions()) {
        if (!IsGeneratedItemName(condition->GetMatchedName())) return true;
    }
    return false;
}

// A plain entry, read as PickOneEntry::GetHeldInfo would show it. The entry
// is exactly a PickOneEntry, so its own getters are called directly.
template <class Pass>
void EmitEntry(Pass& pass, PickOneEntry& entry, const EntryLock& lock,
               ListTail<PickOneOptionNode>& list) {
    bool unavailable = false;
    for (const auto& rule : entry.GetRules()) {
        if (!rule->GetLastResult()) continue;
        unavailable = true;
        // An entry barred by a rule that tests only generated inner items is
        // not offered at all, rather than offered as unavailable.
        if (!TestsAnOrdinaryItem(*rule)) return;
    }
    PickOneOptionNode* node = pass.template Record<PickOneOptionNode>(CDB_TAG_PICK);
    list.Append(node);
    const std::u16string& name = entry.PickOneEntry::GetName();
    node->entryName = pass.Text(name);
    node->displayText = pass.Text(entry.PickOneEntry::GetDisplayText());
    if constexpr (Pass::kFills) {
        node->unavailable = Flag(unavailable);
        node->lockedOut = Flag(lock.lock != nullptr && lock.Bars(name));
    }
    node->dataValues =
        EmitDataValues(pass, entry.GetDataValues(),
                       [](const auto& value) -> const std::u16string& { return value->GetText(); });
    if (unavailable) node->constraints = EmitHeldRules(pass, entry.GetRules(), true);
}

// ---- From snapshots ---------------------------------------------------------------

template <class Pass>
ConditionNode* EmitConditionInfos(Pass& pass,
                                  const std::vector<std::shared_ptr<ConditionInfo>>& conditions,
                                  bool dropGenerated) {
    ConditionNode* head;
    ListTail<ConditionNode> list(head);
    for (const auto& condition : conditions) {
        if (!condition || (dropGenerated && IsGeneratedItemName(condition->itemName))) continue;
        ConditionNode* node = pass.template Record<ConditionNode>(CDB_TAG_CNDL);
        list.Append(node);
        node->itemName = pass.Text(condition->itemName);
        node->value = pass.Text(condition->value);
        node->operatorText = pass.Text(condition->op);
    }
    return head;
}

// The rules of an item (with their fixvalue texts) or, filtered as
// FilterGeneratedConditions filters them, of an entry (without).
template <class Pass>
ConstraintNode* EmitConstraintInfos(Pass& pass, const ConstraintInfoList& constraints,
                                    bool ofEntry) {
    ConstraintNode* head;
    ListTail<ConstraintNode> list(head);
    for (const auto& constraint : constraints) {
        if (!constraint) continue;
        ConstraintNode* node = pass.template Record<ConstraintNode>(CDB_TAG_CSRL);
        list.Append(node);
        node->held = Flag(constraint->held);
        node->conditions = EmitConditionInfos(pass, constraint->conditions, ofEntry);
        if (!ofEntry && !constraint->text.empty()) node->fixedValue = pass.Text(constraint->text);
    }
    return head;
}

bool KeepsAnOrdinaryCondition(const ConstraintInfo& constraint) {
    return std::any_of(constraint.conditions.begin(), constraint.conditions.end(),
                       [](const auto& condition) {
                           return condition && !IsGeneratedItemName(condition->itemName);
                       });
}

// An entry from its info. Its lockedOut flag is the lock's answer when the
// item has a lock, else the info's own.
template <class Pass>
void EmitEntryInfo(Pass& pass, const EntryInfo& entry, const EntryLock& lock,
                   ListTail<PickOneOptionNode>& list) {
    if (entry.unavailable &&
        std::any_of(entry.constraints.begin(), entry.constraints.end(), [](const auto& constraint) {
            return constraint && !KeepsAnOrdinaryCondition(*constraint);
        })) {
        return;
    }
    PickOneOptionNode* node = pass.template Record<PickOneOptionNode>(CDB_TAG_PICK);
    list.Append(node);
    node->entryName = pass.Text(entry.entryName);
    node->displayText = pass.Text(entry.displayText);
    node->unavailable = Flag(entry.unavailable);
    node->lockedOut = Flag(lock.lock != nullptr ? lock.Bars(entry.entryName) : entry.locked);
    node->thirdFlag = Flag(entry.thirdFlag);
    node->dataValues =
        EmitDataValues(pass, entry.dataValueTexts,
                       [](const std::u16string& text) -> const std::u16string& { return text; });
    node->constraints = EmitConstraintInfos(pass, entry.constraints, true);
}

// ---- Item kinds -------------------------------------------------------------------

// The common part of an item as CapsItem fills its info.
ItemHead HeadOf(CapsItem& item, std::u16string_view typeName) {
    ItemHead head;
    head.name = item.GetName();
    head.currentValue = item.GetCurrentValue();
    const std::u16string& saved = item.GetSavedValue();
    head.savedValue = saved.empty() ? item.GetDefaultValue() : saved;
    head.ruleActive = item.IsRuleActive();
    head.valueFixed = item.IsValueFixed();
    head.hidden = item.IsHidden();
    head.typeName = typeName;
    return head;
}

// The sizes kept for the item being built, or null.
using Known = ItemNodeSizes::Sizes*;

// An item with its rules that held and the type data `typeData` emits.
template <class EmitTypeData>
ItemNode* BuildCommonItem(CapsItem& item, Known known, const ItemHead& head,
                          const EmitTypeData& typeData) {
    return BuildInOneBlock(known, [&](auto& pass) {
        ItemNode* node = EmitHead(pass, head);
        node->constraints = EmitHeldRules(pass, item.GetRules(), false);
        node->typeData = typeData(pass);
        return node;
    });
}

bool IsPlainEntry(const PickOneEntry& entry) { return typeid(entry) == typeid(PickOneEntry); }

ItemNode* BuildPickOneItem(PickOneItem& item, Known known) {
    item.RefreshHeldResults();
    const auto& entries = item.GetEntryList();
    // Entries of other kinds (custom media types and paper sizes) show
    // themselves through their held info; asked once, before both passes.
    std::vector<std::shared_ptr<EntryInfo>> otherInfos;
    for (const auto& entry : entries) {
        if (!IsPlainEntry(*entry)) otherInfos.push_back(entry->GetHeldInfo());
    }
    ItemHead head = HeadOf(item, kTypePickOne);
    head.entryCount = static_cast<std::int32_t>(entries.size());
    const EntryLock lock{item.GetLock(), head.currentValue};
    return BuildCommonItem(item, known, head, [&](auto& pass) {
        PickOneOptionNode* picks;
        ListTail<PickOneOptionNode> list(picks);
        std::size_t other = 0;
        for (const auto& entry : entries) {
            if (IsPlainEntry(*entry)) {
                EmitEntry(pass, *entry, lock, list);
            } else if (const std::shared_ptr<EntryInfo>& info = otherInfos[other++]) {
                EmitEntryInfo(pass, *info, lock, list);
            }
        }
        return static_cast<void*>(picks);
    });
}

// The limit the item reports: the first whose rules do not hold (each is
// evaluated until one is found).
template <class Limits>
const typename Limits::value_type* FirstFreeLimit(const Limits& limits) {
    for (const auto& limit : limits) {
        if (!limit->AnyRuleHolds()) return &limit;
    }
    return nullptr;
}

ItemNode* BuildStringItem(StringItem& item, Known known) {
    const auto* free = FirstFreeLimit(item.GetLimits());
    if (free == nullptr) return nullptr;
    StringLimitInfo limit;
    (*free)->GetLimitInfo(limit);
    ItemHead head = HeadOf(item, kTypeString);
    head.readOnly = item.GetLock() != nullptr;
    return BuildCommonItem(item, known, head, [&](auto& pass) {
        return static_cast<void*>(EmitStringFormat(pass, limit));
    });
}

ItemNode* BuildTableItem(TableItem& item, Known known) {
    const auto* free = FirstFreeLimit(item.GetLimits());
    if (free == nullptr) return nullptr;
    StringLimitInfo limit = (*free)->GetLimitInfo();
    limit.chartype = JoinRecord(item.GetColumnNames());
    return BuildCommonItem(item, known, HeadOf(item, kTypeTable), [&](auto& pass) {
        return static_cast<void*>(EmitTableFormat(pass, limit));
    });
}

ItemNode* BuildRangeItem(RangeItem& item, Known known) {
    return BuildCommonItem(item, known, HeadOf(item, kTypeRange), [&](auto& pass) {
        return static_cast<void*>(EmitRange(pass, item.GetMinimum(), item.GetMaximum(),
                                            item.GetStep(), item.GetMagnification()));
    });
}

bool NamesTypeData(std::u16string_view typeName) {
    return typeName == kTypePickOne || typeName == kTypeRange || typeName == kTypeString ||
           typeName == kTypeTable;
}

// A storage item reports its category as its type name; a category that is
// one of the type names with type data asks for data it does not have.
ItemNode* BuildStorageItem(StorageItem& item, Known known) {
    const std::u16string& category = item.GetCategory();
    if (NamesTypeData(category)) return nullptr;
    return BuildCommonItem(item, known, HeadOf(item, category),
                           [](auto&) -> void* { return nullptr; });
}

// The action filters answer their wrapped item's info.
bool IsPlainFilter(const std::type_info& type) {
    return type == typeid(ItemFilter) || type == typeid(CorrectionFilter) ||
           type == typeid(ChainFilter) || type == typeid(ConversionChainFilter);
}

}  // namespace

ItemNode* BuildItemNodeFromItem(CapsItem& item, ItemNodeSizes* sizes) {
    CapsItem* base = &item;
    while (IsPlainFilter(typeid(*base))) {
        CapsItem* inner = base->GetInnerItem();
        if (inner == nullptr || inner == base) break;
        base = inner;
    }
    // Only these exact kinds: a kind derived from them may make its info in
    // its own way.
    const std::type_info& type = typeid(*base);
    const bool pickOne = type == typeid(PickOneItem) || type == typeid(PickOneNoResetItem);
    if (!pickOne && type != typeid(RangeItem) && type != typeid(StringItem) &&
        type != typeid(TableItem) && type != typeid(StorageItem)) {
        return BuildItemNodeBlock(base->GetItemInfo());
    }
    Known known = nullptr;
    if (sizes != nullptr) {
        try {
            known = &sizes->For(*base);
        } catch (const std::bad_alloc&) {
            // Measured, as without sizes.
        }
    }
    if (pickOne) return BuildPickOneItem(static_cast<PickOneItem&>(*base), known);
    if (type == typeid(RangeItem)) return BuildRangeItem(static_cast<RangeItem&>(*base), known);
    if (type == typeid(StringItem)) return BuildStringItem(static_cast<StringItem&>(*base), known);
    if (type == typeid(TableItem)) return BuildTableItem(static_cast<TableItem&>(*base), known);
    return BuildStorageItem(static_cast<StorageItem&>(*base), known);
}

ItemNodeSizes::Sizes& ItemNodeSizes::For(const CapsItem& item) { return sizes_[&item]; }

ItemNode* BuildItemNodeBlock(const std::shared_ptr<ItemInfo>& info) {
    if (!info) return nullptr;
    // The block's second text is the module's own empty text.
    if (!info->secondText.empty()) return BuildItemNode(info);
    const std::u16string& typeName = info->typeName;
    const EntryInfoList* entries = nullptr;
    const RangeInfo* range = nullptr;
    const StringLimitInfo* limit = nullptr;
    if (typeName == kTypePickOne) {
        if ((entries = info->TypeDataAs<EntryInfoList>()) == nullptr) return nullptr;
    } else if (typeName == kTypeRange) {
        if ((range = info->TypeDataAs<RangeInfo>()) == nullptr) return nullptr;
    } else if (typeName == kTypeString || typeName == kTypeTable) {
        if ((limit = info->TypeDataAs<StringLimitInfo>()) == nullptr) return nullptr;
    }
    ItemHead head;
    head.name = info->name;
    head.currentValue = info->currentValue;
    head.savedValue = info->savedValue;
    head.typeName = typeName;
    head.ruleActive = info->ruleActive;
    head.valueFixed = info->valueFixed;
    head.hidden = info->hidden;
    head.readOnly = info->readOnlyMark;
    head.entryCount = info->entryCount;
    const bool table = typeName == kTypeTable;
    return BuildInOneBlock(nullptr, [&](auto& pass) {
        ItemNode* node = EmitHead(pass, head);
        node->constraints = EmitConstraintInfos(pass, info->rules, false);
        if (entries != nullptr) {
            PickOneOptionNode* picks;
            ListTail<PickOneOptionNode> list(picks);
            for (const auto& entry : entries->entries) {
                if (entry) EmitEntryInfo(pass, *entry, EntryLock{}, list);
            }
            node->typeData = picks;
        } else if (range != nullptr) {
            node->typeData =
                EmitRange(pass, range->minimum, range->maximum, range->step, range->magnification);
        } else if (limit != nullptr) {
            node->typeData = table ? static_cast<void*>(EmitTableFormat(pass, *limit))
                                   : static_cast<void*>(EmitStringFormat(pass, *limit));
        }
        return node;
    });
}

bool IsItemNodeBlock(const ItemNode& node) { return node.secondText == kBlockSecondText; }

void FreeItemNodeBlock(ItemNode* node) { ReleaseHostBlock(node); }

}  // namespace capsdb
