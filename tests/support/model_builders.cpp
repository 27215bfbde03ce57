/*
 * Turns plain spec structs into model objects for tests. Builders call one another downward: item
 * to entries and rules, entry to rules, rule to conditions. Each passes the same model along, so
 * the conditions refer to it. SwitchModel keeps its own model with one storage item and hands out
 * rules conditioned on that item.
 */
#include "tests/support/model_builders.h"

#include <gtest/gtest.h>

namespace capsdb::test {
namespace {

// A missing text becomes a default-made XmlAttributeValue rather than one made from an empty
// string.
XmlAttributeValue Attribute(const std::optional<std::u16string>& text) {
    return text ? XmlAttributeValue(*text) : XmlAttributeValue();
}

constexpr char16_t kOn[] = u"on";
constexpr char16_t kOff[] = u"off";

}  // namespace

RuleSpec WhenItemIs(std::u16string item, std::u16string value,
                    std::optional<std::u16string> fixValue) {
    RuleSpec spec;
    // A single equality condition. For example, WhenItemIs(u"mode", u"fast") holds item mode,
    // operator ==, right side fast.
    spec.conditions.push_back({std::move(item), u"==", std::move(value)});
    spec.fixValue = std::move(fixValue);
    return spec;
}

RuleSpec Always(std::optional<std::u16string> fixValue) {
    RuleSpec spec;
    spec.fixValue = std::move(fixValue);
    return spec;
}

std::unique_ptr<ConstraintRule> MakeRule(CapsModel* model, const RuleSpec& spec,
                                         const LoginNameSource* loginNames) {
    ConditionList conditions;
    for (const auto& condition : spec.conditions) {
        conditions.push_back(std::make_unique<ConstraintCondition>(model, condition.item,
                                                                   condition.op, condition.rhs));
    }
    // Conditions are built in spec order, and the rule takes ownership of them.
    return std::make_unique<ConstraintRule>(model, loginNames, Attribute(spec.fixValue),
                                            Attribute(spec.hidden), std::move(conditions));
}

RuleList MakeRules(CapsModel* model, const std::vector<RuleSpec>& specs,
                   const LoginNameSource* loginNames) {
    RuleList rules;
    for (const auto& spec : specs) {
        rules.push_back(MakeRule(model, spec, loginNames));
    }
    return rules;
}

std::unique_ptr<PickOneEntry> MakeEntry(CapsModel* model, const EntrySpec& spec) {
    EntryDataValueList dataValues;
    for (const auto& [id, text] : spec.dataValues) {
        dataValues.push_back(std::make_unique<EntryDataValue>(id, text));
    }
    std::unique_ptr<PickOneEntry> entry;
    if (spec.custom) {
        entry = std::make_unique<CustomPickOneEntry>(
            spec.name, spec.optionCodes, spec.localOptionCodes, spec.pluginFunctionIds,
            spec.optionAttributes, std::move(dataValues), MakeRules(model, spec.rules));
    } else {
        entry = std::make_unique<PickOneEntry>(spec.name, spec.optionCodes, spec.localOptionCodes,
                                               spec.pluginFunctionIds, spec.optionAttributes,
                                               std::move(dataValues), MakeRules(model, spec.rules));
    }
    // The display text is set only when given, so an empty displayText leaves whatever the entry
    // holds by default.
    if (!spec.displayText.empty()) {
        EntryInfo info;
        info.displayText = spec.displayText;
        entry->SetDisplayTextFromInfo(info);
    }
    return entry;
}

PickOneEntryList MakeEntries(CapsModel* model, const std::vector<EntrySpec>& specs) {
    PickOneEntryList entries;
    for (const auto& spec : specs) {
        entries.push_back(MakeEntry(model, spec));
    }
    return entries;
}

std::vector<EntrySpec> Named(const std::vector<std::u16string>& names) {
    std::vector<EntrySpec> specs;
    for (const auto& name : names) {
        // Each name becomes a spec with every other field at its default.
        specs.push_back(EntrySpec{.name = name});
    }
    return specs;
}

std::unique_ptr<PickOneItem> MakePickOneItem(CapsModel* model, const PickOneSpec& spec,
                                             const LoginNameSource* loginNames) {
    // This variant takes no hidden or priority arguments, so those spec fields are ignored here.
    if (spec.noReset) {
        return std::make_unique<PickOneNoResetItem>(
            spec.name, spec.category, spec.rawDefault, spec.dataInfo,
            MakeRules(model, spec.rules, loginNames), MakeEntries(model, spec.entries));
    }
    return std::make_unique<PickOneItem>(
        spec.name, spec.category, spec.rawDefault, spec.hidden, spec.priority, spec.dataInfo,
        MakeRules(model, spec.rules, loginNames), MakeEntries(model, spec.entries));
}

PickOneItem* AddSwitch(CapsModel& model, const std::u16string& name, bool on) {
    auto item = MakePickOneItem(
        &model,
        PickOneSpec{.name = name, .rawDefault = on ? kOn : kOff, .entries = Named({kOn, kOff})});
    PickOneItem* raw = item.get();
    // The raw pointer is taken before ownership moves into the model.
    model.AddItem(std::move(item));
    return raw;
}

void SetSwitch(CapsModel& model, const std::u16string& name, bool on) {
    CapsItem* item = model.FindItem(name);
    // An ASSERT failure returns only from this helper, so a caller that must stop has to check
    // HasFatalFailure itself.
    ASSERT_NE(item, nullptr) << "no switch item";
    ASSERT_TRUE(item->ForceCurrentValue(on ? kOn : kOff));
}

BinaryArchive ReadableArchive(const std::vector<std::uint8_t>& bytes) {
    BinaryArchive archive;
    // An empty byte vector gives a default-made archive without packing. Otherwise the bytes are
    // packed and loaded, and a failure at either step is recorded as non-fatal while the archive
    // is still returned.
    if (!bytes.empty()) {
        std::vector<std::uint8_t> packed;
        EXPECT_TRUE(PackBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &packed));
        EXPECT_TRUE(archive.LoadPacked(packed));
    }
    return archive;
}

SwitchModel::SwitchModel() {
    // The storage item "switch" starts at "off".
    auto item = std::make_unique<StorageItem>(u"switch", u"feature", u"off");
    switch_ = item.get();
    model_.AddItem(std::move(item));
}

void SwitchModel::Set(bool on) { switch_->SetCurrentValue(on ? u"on" : u"off", 0); }

std::unique_ptr<ConstraintRule> SwitchModel::WhileOn(std::optional<std::u16string> fixValue,
                                                     const LoginNameSource* services) {
    return MakeRule(&model_, WhenItemIs(u"switch", u"on", std::move(fixValue)), services);
}

// When guarded, this gives one rule that applies while the switch is on, built with WhileOn's
// default arguments; when not guarded, it gives an empty list.
RuleList SwitchModel::Guard(bool guarded) {
    RuleList rules;
    if (guarded) {
        rules.push_back(WhileOn());
    }
    return rules;
}

}  // namespace capsdb::test
