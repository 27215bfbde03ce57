#include "capsdb/model/conversion_chain_filter.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/item_keys.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/chain_run_scope.h"
#include "capsdb/model/range_item.h"

namespace capsdb {
namespace {

// Smallest complete stored step: two empty strings and a condition count.
constexpr std::uint32_t kMinStepBytes = 2 * 6 + 4;

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

void ReadStringField(BinaryArchive& archive, std::u16string& field) {
    if (archive.HasMoreThan(4)) {
        archive.ReadString(field);
    }
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// A decimal integer at the start of the text: leading blanks, an optional
// sign, digits up to the first other character; 0 without digits; values
// beyond the signed 32-bit range saturate at its limits.
std::int32_t ReadSaturatedNumber(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Magnitude up to one past the largest that any sign allows; further
    // digits cannot bring it back.
    constexpr std::int64_t kCap = static_cast<std::int64_t>(kInt32Max) + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - u'0');
        if (magnitude > kCap) {
            magnitude = kCap;
        }
    }
    // A value may be long: what was read of it is counted.
    ChainRunScope::ChargeRead(i);
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > kInt32Max) {
        return kInt32Max;
    }
    if (value < kInt32Min) {
        return kInt32Min;
    }
    return static_cast<std::int32_t>(value);
}

// Rounds half away from zero and saturates at the signed 32-bit limits.
std::int32_t RoundToInt32(double x) {
    const double rounded = x >= 0.0 ? x + 0.5 : x - 0.5;
    if (!(rounded < 2147483648.0)) {
        return kInt32Max;
    }
    if (!(rounded > -2147483649.0)) {
        return kInt32Min;
    }
    return static_cast<std::int32_t>(rounded);  // truncates toward zero
}

std::u16string DecimalText(std::int32_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// What every conversion reads of a value, as the shortest text that reads
// the same: the number at its start. The steps convert it in place of the
// value, which then moves on to the wrapped item without a copy.
std::u16string ConvertedNumber(std::u16string_view value) {
    return DecimalText(ReadSaturatedNumber(value));
}

bool AllHold(const ConditionList& conditions) {
    for (const auto& condition : conditions) {
        if (!condition->Evaluate()) {
            return false;
        }
    }
    return true;
}

}  // namespace

// ---- ConversionStep -----------------------------------------------------------------

ConversionStep::ConversionStep(std::u16string target, std::u16string type, ConditionList conditions)
    : target_(std::move(target)), type_(std::move(type)), conditions_(std::move(conditions)) {}

ConversionStep::~ConversionStep() = default;

bool ConversionStep::Serialize(BinaryArchive& archive) {
    archive.WriteString(target_);
    archive.WriteString(type_);
    WriteFilterConditions(archive, conditions_);
    return true;
}

// ---- Conversions --------------------------------------------------------------------

std::u16string ConvertUnits(std::u16string_view type, std::u16string_view value) {
    try {
        const double n = static_cast<double>(ReadSaturatedNumber(value));
        double x = 0.0;
        // Each product and quotient is taken in turn from left to right, in
        // double precision, so the rounding of every intermediate holds.
        if (type == u"inchtomm_round") {
            x = n * 254.0 / 100.0;
        } else if (type == u"mmtoinch_round") {
            x = n * 100.0 / 254.0;
        } else if (type == u"mmtopoint_round") {
            x = n * 72.0 * 10.0 / 254.0;
        } else if (type == u"inchtopoint_round") {
            x = n * 72.0 * 10.0 / 100.0;
        } else if (type == u"pointtomm_round") {
            x = n * 25.4 * 10.0 / 720.0;
        } else if (type == u"pointtoinch_round") {
            x = n * 100.0 / 720.0;
        } else {
            return {};
        }
        return DecimalText(RoundToInt32(x));
    } catch (...) {
        return {};
    }
}

std::u16string ConvertUnits(const ConversionStep& step, const std::u16string& value) {
    return ConvertUnits(step.GetType(), value);
}

std::u16string ClampToRange(const std::u16string& text, CapsItem* target) {
    std::u16string answer;
    try {
        answer = text;
        if (target == nullptr) {
            return answer;
        }
        std::shared_ptr<ItemInfo> info = target->GetItemInfo();
        if (!info || info->typeName != keys::kTypeRange) {
            return answer;
        }
        const RangeInfo* range = info->TypeDataAs<RangeInfo>();
        if (range == nullptr) {
            return answer;
        }
        const std::int32_t e = ReadSaturatedNumber(text);
        if (range->minimum > e) {
            answer = DecimalText(range->minimum);
        }
        if (range->maximum < e) {
            answer = DecimalText(range->maximum);
        }
    } catch (...) {
    }
    return answer;
}

bool ApplyConversionStep(ConversionStep& step, CapsModel* model, const std::u16string& value,
                         bool* syncedReport, std::int32_t mode, std::int32_t force) {
    if (!AllHold(step.GetConditions())) {
        return false;
    }
    CapsItem* target = model ? model->FindItem(step.GetTarget()) : nullptr;
    if (target == nullptr) {
        // Nothing to convert into: the step counts as one that reached no
        // target still accepting conversions.
        if (syncedReport != nullptr) {
            *syncedReport = false;
        }
        return false;
    }
    bool answer = false;
    if (target->IsConversionSynced()) {
        CapsItem* base = target->GetBaseItem();
        if (base != nullptr) {
            if (mode == kConvertCurrentValue) {
                answer =
                    base->SetCurrentValue(ClampToRange(ConvertUnits(step, value), base), force);
            } else if (mode == kConvertDefaultValue) {
                answer = base->SetDefaultValue(ClampToRange(ConvertUnits(step, value), base));
            } else {
                answer = true;
            }
        }
    }
    if (syncedReport != nullptr) {
        *syncedReport = target->IsConversionSynced();
    }
    return answer;
}

// ---- ConversionChainFilter --------------------------------------------------------------

ConversionChainFilter::ConversionChainFilter(std::u16string name, CapsItem* wrapped,
                                             CapsModel* model, ConversionStepList steps)
    : ItemFilter(std::move(name), wrapped, model), steps_(std::move(steps)) {}

ConversionChainFilter::~ConversionChainFilter() = default;

bool ConversionChainFilter::SetCurrentValue(std::u16string value, std::int32_t force) {
    return SetThroughFilters(std::move(value), force);
}

void ConversionChainFilter::BeforeSet(SetLayer& layer, const std::u16string& value, std::int32_t) {
    if (!steps_.empty()) layer.number = ConvertedNumber(value);
}

bool ConversionChainFilter::AfterSet(SetLayer& layer, bool result, std::int32_t force) {
    if (result) Convert(layer.number, force);
    return result;
}

// The conversions after a set that the wrapped item accepted (made here,
// out of the frame that each level of filters keeps).
void ConversionChainFilter::Convert(const std::u16string& number, std::int32_t force) {
    if (force == 1) {
        synced_ = false;
    }
    bool allUnsynced = true;
    for (const auto& step : steps_) {
        bool reportedSynced = true;
        (void)ApplyConversionStep(*step, model_, number, &reportedSynced, kConvertCurrentValue,
                                  force);
        if (reportedSynced) {
            allUnsynced = false;
        }
    }
    if (!allUnsynced) {
        return;
    }
    // No partner takes converted values any more: both sides accept them
    // again from now on.
    synced_ = true;
    for (const auto& step : steps_) {
        CapsItem* target = model_ ? model_->FindItem(step->GetTarget()) : nullptr;
        if (target != nullptr && !target->IsConversionSynced()) {
            target->MarkConversionSynced();
        }
    }
}

bool ConversionChainFilter::SetDefaultValue(std::u16string value) {
    const std::u16string number = steps_.empty() ? std::u16string() : ConvertedNumber(value);
    const bool result = wrapped_->SetDefaultValue(std::move(value));
    if (result) {
        for (const auto& step : steps_) {
            bool reportedSynced = true;
            (void)ApplyConversionStep(*step, model_, number, &reportedSynced, kConvertDefaultValue,
                                      0);
        }
    }
    return result;
}

bool ConversionChainFilter::Revalidate() {
    synced_ = true;
    return wrapped_->Revalidate();
}

bool ConversionChainFilter::IsConversionSynced() { return synced_; }

bool ConversionChainFilter::MarkConversionSynced() {
    synced_ = true;
    return true;
}

bool ConversionChainFilter::Serialize(BinaryArchive& archive) {
    archive.WriteString(kConversionChainFilterTag);
    CapsItem::Serialize(archive);
    archive.WriteInt32(static_cast<std::int32_t>(steps_.size()));
    for (const auto& step : steps_) {
        step->Serialize(archive);
    }
    return true;
}

// ---- Creator and readers ---------------------------------------------------------------

std::unique_ptr<ConversionChainFilter> CreateConversionChainFilter(std::u16string name,
                                                                   CapsItem* wrapped,
                                                                   CapsModel* model,
                                                                   ConversionStepList& steps) {
    if (wrapped == nullptr || model == nullptr) {
        return nullptr;
    }
    return std::make_unique<ConversionChainFilter>(std::move(name), wrapped, model,
                                                   std::move(steps));
}

std::unique_ptr<ConversionStep> ReadConversionStep(BinaryArchive& archive, CapsModel* model) {
    std::u16string target;
    std::u16string type;
    ReadStringField(archive, target);
    ReadStringField(archive, type);
    ConditionList conditions = ReadFilterConditions(archive, model);
    return std::make_unique<ConversionStep>(std::move(target), std::move(type),
                                            std::move(conditions));
}

std::unique_ptr<ConversionChainFilter> ReadConversionChainFilter(
    BinaryArchive& archive, CapsModel* model, const LoginNameSource* loginNames) {
    std::unique_ptr<ConversionChainFilter> filter(new ConversionChainFilter());
    CapsItem* wrapped = ReadFilterOwnPart(archive, *filter, model, loginNames);
    const std::int32_t count = ReadRecordCount(archive);
    filter->steps_.reserve(BoundedReserve(archive, count, kMinStepBytes));
    for (std::int32_t i = 0; i < count && ContinueCountedRead(archive, i, kMinStepBytes); ++i) {
        filter->steps_.push_back(ReadConversionStep(archive, model));
    }
    if (wrapped == nullptr) {
        return nullptr;
    }
    filter->model_ = model;
    filter->synced_ = true;
    filter->SetInnerItem(wrapped);
    return filter;
}

}  // namespace capsdb
