#pragma once
// ConversionChainFilter: keeps items that hold one measure in different units
// (inch, millimetre and point units of the model) in step. After the wrapped
// item accepts a new current or default value, the number is converted into
// every partner item that a conversion step names, clamped to the partner's
// range. The synced flag keeps two partners that are set by force between
// two revalidations from overwriting each other.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/model/constraint_rule.h"
#include "capsdb/model/item_filter.h"

namespace capsdb {

class BinaryArchive;
class CapsModel;
class LoginNameSource;

// One conversion into a partner item, made when the conditions hold.
class ConversionStep {
public:
    ConversionStep(std::u16string target, std::u16string type, ConditionList conditions);
    ConversionStep(const ConversionStep&) = delete;
    ConversionStep& operator=(const ConversionStep&) = delete;
    virtual ~ConversionStep();

    // Target, type, condition count, conditions.
    virtual bool Serialize(BinaryArchive& archive);

    const std::u16string& GetTarget() const { return target_; }
    const std::u16string& GetType() const { return type_; }
    const ConditionList& GetConditions() const { return conditions_; }

private:
    friend std::unique_ptr<ConversionStep> ReadConversionStep(BinaryArchive& archive,
                                                              CapsModel* model);

    std::u16string target_;
    std::u16string type_;
    ConditionList conditions_;
};

using ConversionStepList = std::vector<std::unique_ptr<ConversionStep>>;

class ConversionChainFilter : public ItemFilter {
public:
    // Synced from the start.
    ConversionChainFilter(std::u16string name, CapsItem* wrapped, CapsModel* model,
                          ConversionStepList steps);
    ~ConversionChainFilter() override;

    // Refused while the filter is read-only. After the wrapped item accepted
    // the value, a forced set (force 1) leaves the filter unsynced, and the
    // value is converted into every step's target that accepts conversions.
    // When no step reached a target that still accepts them (or there are no
    // steps), the filter and every unsynced target become synced.
    bool SetCurrentValue(std::u16string value, std::int32_t force) override;
    // After the wrapped item accepted the default value, converts it into the
    // targets' default values. The read-only flag is not consulted.
    bool SetDefaultValue(std::u16string value) override;
    // Becomes synced, then revalidates the wrapped item.
    bool Revalidate() override;
    bool IsConversionSynced() override;
    bool MarkConversionSynced() override;
    // Tag, own part, step count, steps (the synced flag is not written).
    bool Serialize(BinaryArchive& archive) override;

    const ConversionStepList& GetSteps() const { return steps_; }

protected:
    void BeforeSet(SetLayer& layer, const std::u16string& value, std::int32_t force) override;
    bool AfterSet(SetLayer& layer, bool result, std::int32_t force) override;

private:
    void Convert(const std::u16string& number, std::int32_t force);
    friend std::unique_ptr<ConversionChainFilter> ReadConversionChainFilter(
        BinaryArchive& archive, CapsModel* model, const LoginNameSource* loginNames);
    ConversionChainFilter() = default;

    ConversionStepList steps_;
    bool synced_ = true;
};

// Mode of ApplyConversionStep.
inline constexpr std::int32_t kConvertCurrentValue = 0;
inline constexpr std::int32_t kConvertDefaultValue = 1;

// A new filter holding the steps, synced; null when the wrapped item or the
// model is null (the steps then stay with the caller untouched). The wrapped
// item is taken over as by the ItemFilter constructor.
std::unique_ptr<ConversionChainFilter> CreateConversionChainFilter(std::u16string name,
                                                                   CapsItem* wrapped,
                                                                   CapsModel* model,
                                                                   ConversionStepList& steps);

// Converts `value` into the step's target when the conditions hold and the
// target accepts conversions: the converted, clamped value goes to the
// target's innermost item, past its filters, as its current value (mode 0,
// with `force`) or its default value (mode 1); any other mode sets nothing
// and answers true. False when a condition does not hold, the target is
// missing or does not accept conversions, or the set is refused.
// `syncedReport`, when given, receives the target's synced state after the
// set whenever the conditions held; for a missing target it receives false,
// so that the step counts as one that reached no synced target.
bool ApplyConversionStep(ConversionStep& step, CapsModel* model, const std::u16string& value,
                         bool* syncedReport, std::int32_t mode, std::int32_t force);

// The value, read as a decimal integer (leading white space, an optional
// sign, digits up to the first other character; 0 without digits;
// saturated at the signed 32-bit limits), converted by the step's type and
// rounded half away from zero, as decimal text (saturated at the 32-bit
// limits). Empty for an unknown type.
std::u16string ConvertUnits(const ConversionStep& step, const std::u16string& value);
std::u16string ConvertUnits(std::u16string_view type, std::u16string_view value);

// For a target whose type name is "range": the minimum when the number is
// below it, else the maximum when it is above it, as decimal text; the text
// itself otherwise and for any other kind.
std::u16string ClampToRange(const std::u16string& text, CapsItem* target);

// The cached form's readers, as ReadCorrectionFilter and ReadCorrectionEntry.
std::unique_ptr<ConversionChainFilter> ReadConversionChainFilter(BinaryArchive& archive,
                                                                 CapsModel* model,
                                                                 const LoginNameSource* loginNames);
std::unique_ptr<ConversionStep> ReadConversionStep(BinaryArchive& archive, CapsModel* model);

}  // namespace capsdb
