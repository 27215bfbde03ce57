// Revalidation of synthetic models: a walk over 2,000 items (of a kind that
// every walk revalidates) with 5 rules of 3 conditions each, and one set with
// the walk after it on pick-one items shaped like the large benchmark
// model's, beside a walk that runs every item.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_item.h"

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

// Pick-one items shaped like the large benchmark model's: 12 entries, every
// fourth with a rule, and 4 item rules of one or two conditions on nearby
// items, which hold only once those items leave their first entry.
constexpr int kEntriesPerItem = 12;
std::u16string PickOneName(int index) { return Wide("item" + std::to_string(index)); }
std::u16string EntryName(int index) { return Wide("e" + std::to_string(index % kEntriesPerItem)); }

std::unique_ptr<ConstraintRule> PickOneRule(CapsModel* model, int items,
                                            std::vector<std::pair<int, int>> reads,
                                            XmlAttributeValue fixValue) {
    ConditionList conditions;
    for (const auto& [item, value] : reads) {
        conditions.push_back(std::make_unique<ConstraintCondition>(model, PickOneName(item % items),
                                                                   u"==", EntryName(value)));
    }
    return std::make_unique<ConstraintRule>(model, nullptr, std::move(fixValue),
                                            XmlAttributeValue(), std::move(conditions));
}

std::unique_ptr<CapsModel> BuildPickOneModel(int items) {
    auto model = std::make_unique<CapsModel>();
    CapsModel* raw = model.get();
    for (int i = 0; i < items; ++i) {
        PickOneEntryList entries;
        for (int e = 0; e < kEntriesPerItem; ++e) {
            RuleList entryRules;
            if (e % 4 == 1) {
                entryRules.push_back(PickOneRule(raw, items, {{i + e, e + 1}}, {}));
            }
            entries.push_back(std::make_unique<PickOneEntry>(
                EntryName(e), std::vector<std::int32_t>{}, std::vector<std::int32_t>{},
                std::vector<std::u16string>{}, std::vector<OptionAttribute>{}, EntryDataValueList{},
                std::move(entryRules)));
        }
        RuleList rules;
        for (int r = 0; r < 4; ++r) {
            std::vector<std::pair<int, int>> reads{{i + r + 1, r + 1}};
            if (r % 2) reads.emplace_back(i + 7, r + 2);
            rules.push_back(PickOneRule(raw, items, reads, XmlAttributeValue(u"e0")));
        }
        model->AddItem(std::make_unique<PickOneItem>(PickOneName(i), u"feature", u"e0", false,
                                                     100 + i, std::vector<DataInfoEntry>{},
                                                     std::move(rules), std::move(entries)));
    }
    return model;
}

// One accepted set and the walk after it, as a value change from the host
// makes; beside it, the same walk running every item (what a walk cost
// before unchanged items were passed over).
void BM_RevalidateAfterOneSet(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    auto model = BuildPickOneModel(items);
    for (int walk = 0; walk < 3; ++walk) model->RevalidateAll();
    // An item in the middle that other items' rules read, set between two
    // of its entries that it takes.
    CapsItem* item = nullptr;
    std::vector<std::u16string> values;
    for (int i = items / 2; i < items && values.size() < 2; ++i) {
        item = model->FindItem(PickOneName(i));
        values.clear();
        for (int e = 0; e < kEntriesPerItem && values.size() < 2; ++e) {
            if (item->SetCurrentValue(EntryName(e), 0)) values.push_back(EntryName(e));
        }
        model->RevalidateAll();
    }
    if (values.size() < 2) {
        state.SkipWithError("no item takes two values");
        return;
    }
    std::size_t next = 0;
    for (auto _ : state) {
        if (!item->SetCurrentValue(values[next], 0)) {
            state.SkipWithError("a set was refused");
            break;
        }
        next ^= 1;
        model->RevalidateAll();
    }
    const std::vector<CapsItem*> all = model->GetItems();
    const auto start = std::chrono::steady_clock::now();
    constexpr int kFullWalks = 20;
    for (int walk = 0; walk < kFullWalks; ++walk) {
        for (CapsItem* each : all) each->Revalidate();
    }
    const std::chrono::duration<double, std::micro> full = std::chrono::steady_clock::now() - start;
    state.counters["full_walk_us"] = full.count() / kFullWalks;
}
BENCHMARK(BM_RevalidateAfterOneSet)->Arg(260)->Unit(benchmark::kMicrosecond);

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
