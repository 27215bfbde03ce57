#pragma once
// Builders of small test models: rules from (item, operator, value)
// conditions, pick-one entries and items from plain descriptions, switch
// items that other items' rules can test, and archives ready for reading.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/constraint_rule.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/storage_item.h"

namespace capsdb {
class LoginNameSource;
}

namespace capsdb::test {

struct ConditionSpec {
    std::u16string item{};
    std::u16string op{};
    std::u16string rhs{};
};

// A rule: all conditions must hold (none: it always holds).
struct RuleSpec {
    std::vector<ConditionSpec> conditions{};
    std::optional<std::u16string> fixValue{};
    std::optional<std::u16string> hidden{};
};

// A rule that holds while item `item` has the value `value`.
RuleSpec WhenItemIs(std::u16string item, std::u16string value,
                    std::optional<std::u16string> fixValue = std::nullopt);
// A rule that always holds (no conditions).
RuleSpec Always(std::optional<std::u16string> fixValue = std::nullopt);

std::unique_ptr<ConstraintRule> MakeRule(CapsModel* model, const RuleSpec& spec,
                                         const LoginNameSource* loginNames = nullptr);
RuleList MakeRules(CapsModel* model, const std::vector<RuleSpec>& specs,
                   const LoginNameSource* loginNames = nullptr);

struct EntrySpec {
    std::u16string name{};
    // A CustomPickOneEntry instead of a plain entry.
    bool custom = false;
    std::vector<RuleSpec> rules{};
    std::vector<std::pair<std::int32_t, std::u16string>> dataValues{};
    std::vector<std::int32_t> optionCodes{};
    std::vector<std::int32_t> localOptionCodes{};
    std::vector<std::u16string> pluginFunctionIds{};
    std::vector<OptionAttribute> optionAttributes{};
    std::u16string displayText{};
};

std::unique_ptr<PickOneEntry> MakeEntry(CapsModel* model, const EntrySpec& spec);
PickOneEntryList MakeEntries(CapsModel* model, const std::vector<EntrySpec>& specs);
// Plain entries with just these names.
std::vector<EntrySpec> Named(const std::vector<std::u16string>& names);

struct PickOneSpec {
    std::u16string name{};
    std::u16string category = u"feature";
    std::u16string rawDefault{};
    bool hidden = false;
    std::int32_t priority = 0;
    std::vector<DataInfoEntry> dataInfo{};
    std::vector<RuleSpec> rules{};
    std::vector<EntrySpec> entries{};
    // Builds a PickOneNoResetItem (hidden and priority are then not used).
    bool noReset = false;
};

// Rules and entry rules are built against `model` (where their conditions
// look items up); the item is not added to it.
std::unique_ptr<PickOneItem> MakePickOneItem(CapsModel* model, const PickOneSpec& spec,
                                             const LoginNameSource* loginNames = nullptr);

// Adds a pick-one item with the entries "on" and "off", at `value`, that
// rules can test with WhenItemIs(name, u"on"). Returns the item (owned by
// the model).
PickOneItem* AddSwitch(CapsModel& model, const std::u16string& name, bool on = false);
// Sets a switch made by AddSwitch.
void SetSwitch(CapsModel& model, const std::u16string& name, bool on);

// A model with one storage item "switch" ("off" at first) that rules can
// test: a rule made by WhileOn holds or not as the test sets the switch.
class SwitchModel {
public:
    SwitchModel();
    void Set(bool on);
    CapsModel* Model() { return &model_; }

    // A rule that holds while the switch is on.
    std::unique_ptr<ConstraintRule> WhileOn(std::optional<std::u16string> fixValue = std::nullopt,
                                            const LoginNameSource* services = nullptr);
    // One WhileOn rule when guarded, none otherwise.
    RuleList Guard(bool guarded);

private:
    CapsModel model_;
    StorageItem* switch_ = nullptr;
};

// An archive whose read limit covers `bytes` (packed and loaded as a stored
// value would be).
BinaryArchive ReadableArchive(const std::vector<std::uint8_t>& bytes);

}  // namespace capsdb::test
