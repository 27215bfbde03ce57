// Sets through as many filters as the action passes may put around an item,
// and chain steps nested as deep as they may go, on threads of the stack
// the module runs on: each ends with the values it gives on a large stack.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/model/caps_model.h"
#include "capsdb/model/conversion_chain_filter.h"
#include "capsdb/model/item_filter.h"
#include "capsdb/platform/stack_mark.h"
#include "tests/support/model_builders.h"
#include "tests/support/nested_paths.h"
#include "tests/support/stack_thread.h"

namespace capsdb {
namespace {

// The most filters of one kind around one item (kMaxActionFiltersPerItem,
// which this folder does not see).
constexpr int kMostFiltersOfAKind = 256;
constexpr int kItems = 12;

// What a set may take beyond the budget: the frames below the last check.
constexpr std::size_t kBeyondBudget = platform::kStackFrameScale * 16 * 1024;

std::u16string ItemName(int i) { return u"item" + std::u16string(1, static_cast<char16_t>(u'a' + i)); }

// A ring of switches, each wrapped `filters` times in a correction filter,
// a conversion filter (of no steps) and a chain filter (setting the
// next switch of the ring "on" when it is set "on"): a set of the first one
// nests chain steps as deep as they may go, each through every filter of
// its item.
std::unique_ptr<CapsModel> FilteredRing(int filters) {
    auto model = std::make_unique<CapsModel>();
    for (int i = 0; i < kItems; ++i) test::AddSwitch(*model, ItemName(i));
    for (int i = 0; i < kItems; ++i) {
        const std::u16string name = ItemName(i);
        const std::u16string next = ItemName((i + 1) % kItems);
        for (int k = 0; k < filters; ++k) {
            // (Its condition never holds: every walk passes through it.)
            ConditionList never;
            never.push_back(std::make_unique<ConstraintCondition>(model.get(), u"nosuchitem", u"==", u"x"));
            CorrectionList corrections;
            corrections.push_back(
                std::make_unique<CorrectionEntry>(model.get(), XmlAttributeValue(u"on"), std::move(never)));
            model->ReplaceItem(CreateCorrectionFilter(name, model->FindItem(name), model.get(), corrections));
            ConversionStepList steps;
            model->ReplaceItem(CreateConversionChainFilter(name, model->FindItem(name), model.get(), steps));
            ChainEntryList entries;
            entries.push_back(std::make_unique<ChainEntry>(u"on", next, u"on", ConditionList{}));
            model->ReplaceItem(CreateChainFilter(name, model->FindItem(name), model.get(), entries));
        }
    }
    return model;
}

struct SetOutcome {
    bool accepted = false;
    std::u16string values;  // each switch's value, joined by " "
    std::size_t stack = 0;
};

// The first switch of FilteredRing(filters) set "on" on a thread of `bytes`
// of stack.
SetOutcome SetFirst(std::size_t bytes, int filters) {
    SetOutcome outcome;
    outcome.stack = test::RunOnStack(bytes, [&] {
        auto model = FilteredRing(filters);
        outcome.accepted = model->FindItem(ItemName(0))->SetCurrentValue(u"on", 0);
        for (int i = 0; i < kItems; ++i) outcome.values += model->FindItem(ItemName(i))->GetCurrentValue() + u" ";
    });
    return outcome;
}

// One filter of each kind, as real documents give, and the most the
// action passes may put around an item (768 in all): each is set, chain
// steps nested as deep as they may go, as on any stack.
TEST(ItemFilterStack, SetsThroughTheMostFiltersEndOnTheModulesStack) {
    for (const int filters : {1, kMostFiltersOfAKind}) {
        SCOPED_TRACE(filters);
        const SetOutcome large = SetFirst(platform::kStackFrameScale * 8 * 1024 * 1024, filters);
        std::printf("%3d filters of each kind: stack %zu bytes, %s\n", filters, large.stack,
                    large.accepted ? "set" : "refused");
        EXPECT_LE(large.stack, platform::kStackBudget + kBeyondBudget);
        EXPECT_TRUE(large.accepted);
        // The first switch and those the nested chain steps reached.
        const std::u16string reached = test::Repeat(u"on ", ChainFilter::kMaxNestedChainSteps + 1);
        EXPECT_EQ(large.values.substr(0, reached.size()), reached);
        for (const std::size_t bytes : {test::kModuleThreadStack, 2 * test::kModuleThreadStack}) {
            const SetOutcome small = SetFirst(bytes, filters);
            EXPECT_EQ(small.accepted, large.accepted);
            EXPECT_EQ(small.values, large.values);
        }
    }
}

}  // namespace
}  // namespace capsdb
