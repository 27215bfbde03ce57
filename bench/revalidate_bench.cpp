// Revalidation of a whole synthetic model: 2,000 items with 5 rules of 3
// conditions each, the shape of a large printer model after every accepted
// value change.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"

namespace capsdb {
namespace {

constexpr int kRulesPerItem = 5;
constexpr int kConditionsPerRule = 3;

class BenchItem : public CapsItem {
public:
    using CapsItem::CapsItem;
    bool SetCurrentValue(std::u16string value, std::int32_t) override {
        currentValue_ = std::move(value);
        return true;
    }
    std::u16string GetTypeName() override { return u"bench"; }
    std::u16string GetDataValue(std::int32_t) override { return currentValue_; }
};

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string ItemName(int index) { return Wide("papersettings_item_" + std::to_string(index)); }

std::u16string Value(int index) { return Wide("v" + std::to_string(index % 5)); }

// Conditions look at other items: one on one of a few much-referenced items
// (as printer models constrain most features by duplex, paper size, media
// type and the like) that always holds ("!=" a value no item takes), one on
// an item anywhere in the model that holds for about a fifth of the items,
// and one on an item the model lacks ("is" "nothing"). So most rules are
// evaluated to their end and some fix a value.
constexpr int kHubItems = 50;
std::unique_ptr<CapsModel> BuildModel(int kItems) {
    auto model = std::make_unique<CapsModel>();
    CapsModel* raw = model.get();
    for (int i = 0; i < kItems; ++i) {
        RuleList rules;
        for (int r = 0; r < kRulesPerItem; ++r) {
            ConditionList conditions;
            conditions.push_back(std::make_unique<ConstraintCondition>(
                raw, ItemName((i * 7 + r) % kHubItems), u"!=", u"none"));
            conditions.push_back(std::make_unique<ConstraintCondition>(
                raw, ItemName((i * 13 + r + 1) % kItems), u"==", Value(r)));
            conditions.push_back(std::make_unique<ConstraintCondition>(
                raw, Wide("absent_" + std::to_string(r)), u"is", u"nothing"));
            rules.push_back(std::make_unique<ConstraintRule>(
                raw, nullptr, XmlAttributeValue(Value(i + r)),
                r == 4 ? XmlAttributeValue(u"yes") : XmlAttributeValue(), std::move(conditions)));
        }
        model->AddItem(
            new BenchItem(ItemName(i), u"feature", Value(i), false, i % 97, {}, std::move(rules)));
    }
    return model;
}

void BM_RevalidateAll(benchmark::State& state) {
    const int kItems = static_cast<int>(state.range(0));
    auto model = BuildModel(kItems);
    model->RevalidateAll();  // sort once, as the first revalidation does
    for (auto _ : state) {
        model->RevalidateAll();
    }
    const double conditions = static_cast<double>(kItems) * kRulesPerItem * kConditionsPerRule;
    // Time per item and per declared condition of one full revalidation.
    state.counters["item"] = benchmark::Counter(
        kItems, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["condition"] = benchmark::Counter(
        conditions, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RevalidateAll)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_FindItem(benchmark::State& state) {
    auto model = BuildModel(2000);
    const std::u16string name = ItemName(1000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(model->FindItem(name));
    }
}
BENCHMARK(BM_FindItem);

}  // namespace
}  // namespace capsdb
