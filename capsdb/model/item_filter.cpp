#include "capsdb/model/item_filter.h"

#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/chain_run_scope.h"
#include "capsdb/model/conversion_chain_filter.h"
#include "capsdb/model/value_macros.h"
#include "capsdb/platform/stack_mark.h"

namespace capsdb {
namespace {

// Smallest complete stored condition: five empty strings.
constexpr std::uint32_t kMinConditionBytes = 5 * 6;
// Smallest complete stored records: the present byte, an empty string and a
// condition count; three empty strings and a count.
constexpr std::uint32_t kMinCorrectionBytes = 1 + 6 + 4;
constexpr std::uint32_t kMinChainEntryBytes = 3 * 6 + 4;

void ReadStringField(BinaryArchive& archive, std::u16string& field) {
    if (archive.HasMoreThan(4)) {
        archive.ReadString(field);
    }
}

// Sets a flag for the life of the guard.
class FlagGuard {
public:
    explicit FlagGuard(bool& flag) : flag_(flag), previous_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = previous_; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag_;
    bool previous_;
};

// Counts nested steps for the life of the guard.
class DepthGuard {
public:
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& depth_;
};

// A model is used by one thread at a time, so what runs nested inside a
// filter's own step is counted per thread.
//
// Corrections being applied right now: a correction that sets its item
// through a chain filter revalidates the model, which comes back to
// correction filters; those then only revalidate their items.
thread_local bool tCorrectionsRunning = false;
// Chain steps (whole-model revalidation plus chain entries) nested inside
// one another.
thread_local int tChainStepDepth = 0;

bool AllHold(const ConditionList& conditions) {
    for (const auto& condition : conditions) {
        if (!condition->Evaluate()) {
            return false;
        }
    }
    return true;
}

// Reads a record count when four bytes remain, and the records while the
// count and the data allow (see ContinueCountedRead).
template <class Record, class Reader>
void ReadRecords(BinaryArchive& archive, std::vector<std::unique_ptr<Record>>& records,
                 std::uint32_t minRecordBytes, Reader read) {
    const std::int32_t count = ReadRecordCount(archive);
    records.reserve(BoundedReserve(archive, count, minRecordBytes));
    for (std::int32_t i = 0; i < count && ContinueCountedRead(archive, i, minRecordBytes); ++i) {
        records.push_back(read());
    }
}

}  // namespace

// ---- ItemFilter ------------------------------------------------------------------

ItemFilter::ItemFilter() = default;

ItemFilter::ItemFilter(std::u16string name, CapsItem* wrapped, CapsModel* model)
    : CapsItem(std::move(name), std::u16string(), std::u16string(), true, 0, {}, {}),
      wrapped_(wrapped),
      model_(model) {}

ItemFilter::~ItemFilter() = default;

CapsItem* ItemFilter::GetBaseItem() { return wrapped_ ? wrapped_->GetBaseItem() : nullptr; }
CapsItem* ItemFilter::GetInnerItem() { return wrapped_.get(); }

bool ItemFilter::SetThroughFilters(std::u16string value, std::int32_t force) {
    // The run a chain filter joins or starts lasts from that filter's
    // BeforeSet to its AfterSet (the outermost chain filter's run holds the
    // ones inside it).
    std::optional<ChainRunScope> run;
    std::size_t runLayer = 0;
    std::vector<SetLayer> layers;
    CapsItem* item = this;
    bool refused = false;
    while (item != nullptr && (typeid(*item) == typeid(CorrectionFilter) || typeid(*item) == typeid(ChainFilter) ||
                               typeid(*item) == typeid(ConversionChainFilter))) {
        auto* filter = static_cast<ItemFilter*>(item);
        if (filter->IsReadOnly()) {
            refused = true;
            break;
        }
        if (!run && typeid(*item) == typeid(ChainFilter)) {
            run.emplace();
            runLayer = layers.size();
        }
        layers.push_back(SetLayer{filter, nullptr, {}});
        filter->BeforeSet(layers.back(), value, force);
        item = filter->wrapped_.get();
    }
    bool result = false;
    if (!refused) {
        // Chain steps nest sets through filters, and filters of other kinds
        // may wrap items: a set that would go deeper than the thread's stack
        // budget (below the module's entry, or else the outermost filter) is
        // refused.
        const platform::StackMark stack;
        result = !stack.Limit().Passed() && item->SetCurrentValue(std::move(value), force);
    }
    for (std::size_t i = layers.size(); i-- > 0;) {
        result = layers[i].filter->AfterSet(layers[i], result, force);
        if (run && i == runLayer) run.reset();
    }
    return result;
}

void ItemFilter::BeforeSet(SetLayer&, const std::u16string&, std::int32_t) {}
bool ItemFilter::AfterSet(SetLayer&, bool result, std::int32_t) { return result; }

bool ItemFilter::SetCurrentValue(std::u16string value, std::int32_t force) {
    return SetThroughFilters(std::move(value), force);
}

void ItemFilter::SetReadOnly() { readOnly_ = true; }
bool ItemFilter::IsConversionSynced() { return true; }
bool ItemFilter::MarkConversionSynced() { return false; }
bool ItemFilter::Serialize(BinaryArchive& archive) { return CapsItem::Serialize(archive); }

void ItemFilter::SetInnerItem(CapsItem* item) {
    (void)wrapped_.release();
    wrapped_.reset(item);
}

const std::u16string& ItemFilter::GetOwnName() { return name_; }

const std::u16string& ItemFilter::GetName() { return wrapped_->GetName(); }
const std::u16string& ItemFilter::GetCategory() { return wrapped_->GetCategory(); }
std::u16string ItemFilter::GetDisplayName() { return wrapped_->GetDisplayName(); }
std::u16string ItemFilter::GetValueDisplayName(const std::u16string& value) {
    return wrapped_->GetValueDisplayName(value);
}
std::int32_t ItemFilter::GetReservedNumber() { return wrapped_->GetReservedNumber(); }
std::int32_t ItemFilter::GetPriority() { return wrapped_->GetPriority(); }
const std::u16string& ItemFilter::GetCurrentValue() { return wrapped_->GetCurrentValue(); }
std::u16string ItemFilter::GetEffectiveCurrentValue() {
    return wrapped_->GetEffectiveCurrentValue();
}
bool ItemFilter::EffectiveValueEquals(std::u16string_view value) {
    return wrapped_->EffectiveValueEquals(value);
}
const std::u16string* ItemFilter::HeldEffectiveValue() { return wrapped_->HeldEffectiveValue(); }
std::vector<DataItemRecord> ItemFilter::GetDataItemList() { return wrapped_->GetDataItemList(); }
std::shared_ptr<ItemInfo> ItemFilter::GetItemInfo() { return wrapped_->GetItemInfo(); }
std::shared_ptr<ItemInfo> ItemFilter::GetFullItemInfo() { return wrapped_->GetFullItemInfo(); }
bool ItemFilter::Revalidate() { return wrapped_->Revalidate(); }
bool ItemFilter::EvaluateConstraints() { return wrapped_->EvaluateConstraints(); }
bool ItemFilter::SetDefaultValue(std::u16string value) {
    return wrapped_->SetDefaultValue(std::move(value));
}
bool ItemFilter::SetHidden(bool hidden) { return wrapped_->SetHidden(hidden); }
bool ItemFilter::ResetValue() { return wrapped_->ResetValue(); }
StaticInfo& ItemFilter::GetStaticInfo(StaticInfo& out) { return wrapped_->GetStaticInfo(out); }
void ItemFilter::ApplyDeviceCodes(const std::u16string& source,
                                  const std::vector<std::int32_t>& codes) {
    wrapped_->ApplyDeviceCodes(source, codes);
}
void ItemFilter::ApplyPluginOptions(std::vector<std::u16string> texts) {
    wrapped_->ApplyPluginOptions(std::move(texts));
}
bool ItemFilter::LinkCustomEntry(const std::u16string& entryName,
                                 const std::u16string& baseEntryName,
                                 const std::u16string& displayText) {
    return wrapped_->LinkCustomEntry(entryName, baseEntryName, displayText);
}
bool ItemFilter::AttachLock(std::unique_ptr<FeatureLock>&& lock) {
    return wrapped_->AttachLock(std::move(lock));
}
bool ItemFilter::FilterLockValues(std::u16string& fixedValue,
                                  std::vector<std::u16string>& allowedValues) {
    return wrapped_->FilterLockValues(fixedValue, allowedValues);
}
std::u16string ItemFilter::GetTypeName() { return wrapped_->GetTypeName(); }
bool ItemFilter::ForceCurrentValue(std::u16string value) {
    return wrapped_->ForceCurrentValue(std::move(value));
}
std::u16string ItemFilter::GetBaseEntryName(const std::u16string& value) {
    return wrapped_->GetBaseEntryName(value);
}
bool ItemFilter::ApplyFixedValue(ConstraintRule& rule) { return wrapped_->ApplyFixedValue(rule); }
bool ItemFilter::IsHidden() { return wrapped_->IsHidden(); }
bool ItemFilter::HasDataInfo() { return wrapped_->HasDataInfo(); }
DataInfoList& ItemFilter::SetDataInfoList(const std::vector<DataInfoEntry>& entries) {
    return wrapped_->SetDataInfoList(entries);
}
bool ItemFilter::HasPriority() { return wrapped_->HasPriority(); }
void ItemFilter::SetPriority(std::int32_t priority) { wrapped_->SetPriority(priority); }
bool ItemFilter::HasEntryData() { return wrapped_->HasEntryData(); }
bool ItemFilter::IsValidValue(const std::u16string& value) { return wrapped_->IsValidValue(value); }
bool ItemFilter::SetRequired(bool required) { return wrapped_->SetRequired(required); }
void ItemFilter::RemoveLock() { wrapped_->RemoveLock(); }
bool ItemFilter::IsExternalValue() { return wrapped_->IsExternalValue(); }
std::u16string ItemFilter::GetKind() { return wrapped_->GetKind(); }
void ItemFilter::SaveCurrentValue() { wrapped_->SaveCurrentValue(); }
std::unique_ptr<EntryStaticInfoList> ItemFilter::GetEntryInfoList() {
    return wrapped_->GetEntryInfoList();
}
std::u16string ItemFilter::GetDataValue(std::int32_t dataId) {
    return wrapped_->GetDataValue(dataId);
}

// ---- Records -------------------------------------------------------------------

CorrectionEntry::CorrectionEntry(CapsModel* model, XmlAttributeValue value,
                                 ConditionList conditions)
    : value_(std::move(value)), conditions_(std::move(conditions)), model_(model) {}

CorrectionEntry::~CorrectionEntry() = default;

bool CorrectionEntry::Holds() { return AllHold(conditions_) && value_.HasValue(); }

std::u16string CorrectionEntry::GetValue() {
    SharedTextList values = ExpandValueMacro(model_, value_.GetValue(), nullptr);
    if (!values || values->empty()) {
        return {};
    }
    return values->front();
}

bool CorrectionEntry::Serialize(BinaryArchive& archive) {
    archive.WriteByte(value_.HasValue() ? 1 : 0);
    archive.WriteString(value_.GetValue());
    WriteFilterConditions(archive, conditions_);
    return true;
}

ChainEntry::ChainEntry(std::u16string trigger, std::u16string target,
                       std::u16string valueExpression, ConditionList conditions)
    : trigger_(std::move(trigger)),
      target_(std::move(target)),
      valueExpression_(std::move(valueExpression)),
      conditions_(std::move(conditions)) {}

ChainEntry::~ChainEntry() = default;

bool ChainEntry::Serialize(BinaryArchive& archive) {
    archive.WriteString(trigger_);
    archive.WriteString(target_);
    archive.WriteString(valueExpression_);
    WriteFilterConditions(archive, conditions_);
    return true;
}

bool ApplyChainEntry(ChainEntry& entry, CapsModel* model, std::u16string_view newValue) {
    if (!ChainRunScope::CountedEquals(newValue, entry.GetTrigger())) {
        return false;
    }
    if (!AllHold(entry.GetConditions())) {
        return false;
    }
    SharedTextList values = ExpandValueMacro(model, entry.GetValueExpression(), nullptr);
    if (!values || values->empty()) {
        return false;
    }
    CapsItem* target = model ? model->FindItem(entry.GetTarget()) : nullptr;
    if (target == nullptr) {
        return false;
    }
    return target->SetCurrentValue(values->front(), 0);
}

ItemFilter::OwnCall::OwnCall() noexcept
    : correctionsRunning_(tCorrectionsRunning, false), chainStepDepth_(tChainStepDepth, 0) {}

// ---- CorrectionFilter -------------------------------------------------------------

CorrectionFilter::CorrectionFilter(std::u16string name, CapsItem* wrapped, CapsModel* model,
                                   CorrectionList corrections)
    : ItemFilter(std::move(name), wrapped, model), corrections_(std::move(corrections)) {}

CorrectionFilter::~CorrectionFilter() = default;

bool CorrectionFilter::Revalidate() {
    if (!tCorrectionsRunning) {
        FlagGuard running(tCorrectionsRunning);
        for (const auto& correction : corrections_) {
            if (correction->Holds()) {
                (void)wrapped_->SetCurrentValue(correction->GetValue(), 0);
            }
        }
    }
    return wrapped_->Revalidate();
}

bool CorrectionFilter::Serialize(BinaryArchive& archive) {
    archive.WriteString(kCorrectionFilterTag);
    CapsItem::Serialize(archive);
    archive.WriteInt32(static_cast<std::int32_t>(corrections_.size()));
    for (const auto& correction : corrections_) {
        correction->Serialize(archive);
    }
    return true;
}

// ---- ChainFilter -------------------------------------------------------------------

ChainFilter::ChainFilter(std::u16string name, CapsItem* wrapped, CapsModel* model,
                         ChainEntryList entries)
    : ItemFilter(std::move(name), wrapped, model), entries_(std::move(entries)) {}

ChainFilter::~ChainFilter() = default;

bool ChainFilter::SetCurrentValue(std::u16string value, std::int32_t force) {
    return SetThroughFilters(std::move(value), force);
}

// A set not made inside a run (a call of the exported interface, or an
// outer set or walk) starts one (SetThroughFilters); the wrapped item (which
// may be a chain filter too) and every step below share it. The entries
// that the value starts are those whose trigger equals it: found before the
// value moves on to the wrapped item, so that no level of filters keeps a
// copy of it. Their trigger then stands for the value.
void ChainFilter::BeforeSet(SetLayer& layer, const std::u16string& value, std::int32_t force) {
    ChainRunScope::ChargeWork(1);
    if (force != 0) return;
    for (const auto& entry : entries_) {
        if (ChainRunScope::CountedEquals(value, entry->GetTrigger())) {
            layer.trigger = &entry->GetTrigger();
            return;
        }
    }
}

bool ChainFilter::AfterSet(SetLayer& layer, bool result, std::int32_t force) {
    if (result && force == 0) Step(layer.trigger);
    return result;
}

// The chain step after a normal set that the wrapped item accepted (made
// here, out of the frame that each level of filters keeps).
void ChainFilter::Step(const std::u16string* trigger) {
    // A set that comes back here from this filter's own revalidation or
    // entries (a cycle of chains, or a correction on this item), one made
    // too deep inside other chain steps, or one after the run's allowance or
    // steps are spent stays a plain set.
    if (chaining_ || tChainStepDepth >= kMaxNestedChainSteps || model_ == nullptr ||
        !ChainRunScope::StartStep()) {
        return;
    }
    FlagGuard chaining(chaining_);
    DepthGuard depth(tChainStepDepth);
    model_->RevalidateAll();
    for (const auto& entry : entries_) {
        // One step's entries may be many, each a set that evaluates its
        // target's rules: once the run's allowance is spent, the step
        // applies no more of them.
        if (ChainRunScope::AllowanceSpent()) {
            break;
        }
        // An entry whose trigger differs from the value is not applied.
        if (trigger != nullptr) {
            (void)ApplyChainEntry(*entry, model_, *trigger);
        }
    }
}

bool ChainFilter::Serialize(BinaryArchive& archive) {
    archive.WriteString(kChainFilterTag);
    CapsItem::Serialize(archive);
    archive.WriteInt32(static_cast<std::int32_t>(entries_.size()));
    for (const auto& entry : entries_) {
        entry->Serialize(archive);
    }
    return true;
}

// ---- Creators ----------------------------------------------------------------------

std::unique_ptr<CorrectionFilter> CreateCorrectionFilter(std::u16string name, CapsItem* wrapped,
                                                         CapsModel* model,
                                                         CorrectionList& corrections) {
    if (wrapped == nullptr || model == nullptr) {
        return nullptr;
    }
    return std::make_unique<CorrectionFilter>(std::move(name), wrapped, model,
                                              std::move(corrections));
}

std::unique_ptr<ChainFilter> CreateChainFilter(std::u16string name, CapsItem* wrapped,
                                               CapsModel* model, ChainEntryList& entries) {
    if (wrapped == nullptr || model == nullptr) {
        return nullptr;
    }
    return std::make_unique<ChainFilter>(std::move(name), wrapped, model, std::move(entries));
}

// ---- Cached form --------------------------------------------------------------------

ConditionList ReadFilterConditions(BinaryArchive& archive, CapsModel* model) {
    ConditionList conditions;
    const std::int32_t count = ReadRecordCount(archive);
    conditions.reserve(BoundedReserve(archive, count, kMinConditionBytes));
    for (std::int32_t i = 0; i < count && ContinueCountedRead(archive, i, kMinConditionBytes);
         ++i) {
        conditions.push_back(ReadConstraintCondition(archive, model));
    }
    return conditions;
}

void WriteFilterConditions(BinaryArchive& archive, const ConditionList& conditions) {
    archive.WriteInt32(static_cast<std::int32_t>(conditions.size()));
    for (const auto& condition : conditions) {
        condition->Serialize(archive);
    }
}

std::unique_ptr<CorrectionEntry> ReadCorrectionEntry(BinaryArchive& archive, CapsModel* model) {
    // A missing present byte reads as absent: such a correction never holds.
    std::uint8_t present = 0;
    archive.ReadByte(present);
    std::u16string text;
    ReadStringField(archive, text);
    XmlAttributeValue value =
        present == 1 ? XmlAttributeValue(std::move(text)) : XmlAttributeValue();
    ConditionList conditions = ReadFilterConditions(archive, model);
    return std::make_unique<CorrectionEntry>(model, std::move(value), std::move(conditions));
}

std::unique_ptr<ChainEntry> ReadChainEntry(BinaryArchive& archive, CapsModel* model) {
    std::u16string trigger;
    std::u16string target;
    std::u16string valueExpression;
    ReadStringField(archive, trigger);
    ReadStringField(archive, target);
    ReadStringField(archive, valueExpression);
    ConditionList conditions = ReadFilterConditions(archive, model);
    return std::make_unique<ChainEntry>(std::move(trigger), std::move(target),
                                        std::move(valueExpression), std::move(conditions));
}

CapsItem* ReadFilterOwnPart(BinaryArchive& archive, ItemFilter& filter, CapsModel* model,
                            const LoginNameSource* loginNames) {
    ReadCapsItemBase(archive, filter, model, loginNames);
    return model ? model->FindItem(filter.GetOwnName()) : nullptr;
}

std::int32_t ReadRecordCount(BinaryArchive& archive) {
    std::int32_t count = 0;
    if (archive.Remaining() < 4 || !archive.ReadInt32(count) || count < 0) {
        return 0;
    }
    return count;
}

std::unique_ptr<CorrectionFilter> ReadCorrectionFilter(BinaryArchive& archive, CapsModel* model,
                                                       const LoginNameSource* loginNames) {
    std::unique_ptr<CorrectionFilter> filter(new CorrectionFilter());
    CapsItem* wrapped = ReadFilterOwnPart(archive, *filter, model, loginNames);
    ReadRecords(archive, filter->corrections_, kMinCorrectionBytes,
                [&] { return ReadCorrectionEntry(archive, model); });
    if (wrapped == nullptr) {
        return nullptr;
    }
    filter->model_ = model;
    filter->SetInnerItem(wrapped);
    return filter;
}

std::unique_ptr<ChainFilter> ReadChainFilter(BinaryArchive& archive, CapsModel* model,
                                             const LoginNameSource* loginNames) {
    std::unique_ptr<ChainFilter> filter(new ChainFilter());
    CapsItem* wrapped = ReadFilterOwnPart(archive, *filter, model, loginNames);
    ReadRecords(archive, filter->entries_, kMinChainEntryBytes,
                [&] { return ReadChainEntry(archive, model); });
    if (wrapped == nullptr) {
        return nullptr;
    }
    filter->model_ = model;
    filter->SetInnerItem(wrapped);
    return filter;
}

}  // namespace capsdb
