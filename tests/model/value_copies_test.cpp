// Long values are read where they are and passed on by moving them: no
// filter level, chain entry or condition makes a copy of one. The test
// counts the large blocks that the process allocates, so it replaces the
// allocating operators of this test executable with counting ones.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "capsdb/model/caps_model.h"
#include "capsdb/model/constraint_rule.h"
#include "capsdb/model/conversion_chain_filter.h"
#include "capsdb/model/item_filter.h"
#include "capsdb/model/storage_item.h"
#include "tests/support/replaced_allocation.h"

namespace {

// A block at least this large holds a good part of a value of 1 Mi units
// (2 MiB); nothing else that the tests below do allocates one.
constexpr std::size_t kLargeBlock = std::size_t{1} << 20;

std::atomic<bool> gCounting{false};
std::atomic<long> gLargeBlocks{0};

}  // namespace

void* capsdb::test::ReplacedAllocate(std::size_t size) {
    if (size >= kLargeBlock && gCounting.load(std::memory_order_relaxed)) {
        gLargeBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

void capsdb::test::ReplacedRelease(void* block) noexcept { std::free(block); }

namespace capsdb {
namespace {

// The large blocks allocated while it is alive.
class LargeBlockCount {
public:
    LargeBlockCount() {
        gLargeBlocks = 0;
        gCounting = true;
    }
    ~LargeBlockCount() { gCounting = false; }
    long Blocks() const { return gLargeBlocks.load(); }
};

constexpr std::size_t kLongUnits = std::size_t{1} << 20;

// An item "s" inside `levels` filters: chain filters whose entry's trigger
// the values below never equal, and conversion chain filters whose step
// converts into an item the model does not hold, by turns.
CapsItem* WrapInFilters(CapsModel& model, int levels) {
    model.AddItem(std::make_unique<StorageItem>(u"s", u"feature", u"none"));
    for (int level = 0; level < levels; ++level) {
        if (level % 2 == 0) {
            ChainEntryList entries;
            entries.push_back(
                std::make_unique<ChainEntry>(u"never", u"s", u"none", ConditionList()));
            model.ReplaceItem(CreateChainFilter(u"s", model.FindItem(u"s"), &model, entries));
        } else {
            ConversionStepList steps;
            steps.push_back(
                std::make_unique<ConversionStep>(u"absent", u"inchtomm_round", ConditionList()));
            model.ReplaceItem(
                CreateConversionChainFilter(u"s", model.FindItem(u"s"), &model, steps));
        }
    }
    return model.FindItem(u"s");
}

// A value of 1 Mi units set through 256 filters, each level of which
// revalidates the model, reaches the item without a copy: a set passed the
// value allocates no large block, and a set given a value to copy
// allocates the one copy the item keeps, as with no filter at all.
TEST(ValueCopies, ASetThroughNestedFiltersCopiesTheValueAtMostOnce) {
    for (const int levels : {0, 1, 256}) {
        SCOPED_TRACE(levels);
        CapsModel model;
        CapsItem* outer = WrapInFilters(model, levels);
        std::u16string value(kLongUnits, u'a');
        const std::u16string kept(kLongUnits, u'b');
        {
            LargeBlockCount count;
            ASSERT_TRUE(outer->SetCurrentValue(std::move(value), 0));
            EXPECT_EQ(count.Blocks(), 0);
        }
        EXPECT_EQ(outer->GetCurrentValue().size(), kLongUnits);
        {
            LargeBlockCount count;
            ASSERT_TRUE(outer->SetCurrentValue(kept, 0));
            EXPECT_EQ(count.Blocks(), 1);
        }
        EXPECT_EQ(outer->GetCurrentValue(), kept);
    }
}

// Conditions compare the values they read in place: over items of 1 Mi
// units, no evaluation of any form copies a value (what the model keeps
// for the chapter-pages trays is made at the first evaluation only).
TEST(ValueCopies, ConditionsReadLongValuesInPlace) {
    CapsModel model;
    const std::u16string big(kLongUnits, u'v');
    std::u16string trays;
    while (trays.size() < kLongUnits) trays += u"1:a:v;";
    model.AddItem(std::make_unique<StorageItem>(u"big", u"attribute", big));
    model.AddItem(std::make_unique<StorageItem>(u"twin", u"attribute", big));
    model.AddItem(std::make_unique<StorageItem>(u"small", u"attribute", u"s"));
    model.AddItem(std::make_unique<StorageItem>(u"chapterpages_setting", u"attribute", trays));
    const struct {
        const char16_t* item;
        const char16_t* rhs;
        bool holds;
    } cases[] = {
        {u"big", u"x", false},
        {u"big", u"@x", false},
        {u"@refitem:big", u"x", false},
        {u"@chapterpages_inputtray", u"v", true},
        {u"@chapterpages_inputtray", u"x", false},
        {u"@chapterpages_inputtray", u"@refitem:big", false},
        {u"twin", u"@refitem:big", true},
        {u"small", u"@refitem:big", false},
        {u"@refitem:twin", u"@refitem:big", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.item, c.item + std::char_traits<char16_t>::length(c.item)));
        ConstraintCondition condition(&model, c.item, u"==", c.rhs);
        (void)condition.Evaluate();
        LargeBlockCount count;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(condition.Evaluate(), c.holds);
        EXPECT_EQ(count.Blocks(), 0);
    }
}

}  // namespace
}  // namespace capsdb
