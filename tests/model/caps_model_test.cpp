#include "capsdb/model/caps_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

#include "capsdb/model/caps_item.h"
#include "capsdb/model/chain_run_scope.h"
#include "capsdb/model/storage_item.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

using Log = std::vector<std::u16string>;

// An item that writes its label into a log when it is revalidated and when
// it is destroyed, and may run an action from inside its revalidation.
class LogItem : public CapsItem {
public:
    LogItem(std::u16string name, std::int32_t priority, Log* revalidated, Log* destroyed = nullptr,
            std::u16string label = {})
        : CapsItem(std::move(name), u"feature", u"", false, priority, {}, {}),
          label_(label.empty() ? GetName() : label),
          revalidated_(revalidated),
          destroyed_(destroyed) {}
    ~LogItem() override {
        if (destroyed_) {
            destroyed_->push_back(label_);
        }
    }

    bool Revalidate() override {
        revalidated_->push_back(label_);
        if (action) {
            auto run = std::move(action);
            action = nullptr;
            run();
        }
        return CapsItem::Revalidate();
    }
    bool SetCurrentValue(std::u16string value, std::int32_t) override {
        currentValue_ = std::move(value);
        return true;
    }
    std::u16string GetTypeName() override { return u"testkind"; }
    std::u16string GetDataValue(std::int32_t) override { return {}; }

    std::function<void()> action;

private:
    std::u16string label_;
    Log* revalidated_;
    Log* destroyed_;
};

// A filter: takes the wrapped item's place, reports its name and priority,
// and owns it.
class TestFilter : public CapsItem {
public:
    TestFilter(CapsItem* wrapped, Log* revalidated)
        : CapsItem(wrapped->GetName(), u"", u"", true, 0, {}, {}),
          wrapped_(wrapped),
          revalidated_(revalidated) {}
    CapsItem* GetInnerItem() override { return wrapped_.get(); }
    CapsItem* GetBaseItem() override { return wrapped_->GetBaseItem(); }
    std::int32_t GetPriority() override { return wrapped_->GetPriority(); }
    bool Revalidate() override {
        revalidated_->push_back(u"filter");
        return wrapped_->Revalidate();
    }
    bool SetCurrentValue(std::u16string value, std::int32_t force) override {
        return wrapped_->SetCurrentValue(std::move(value), force);
    }
    std::u16string GetTypeName() override { return wrapped_->GetTypeName(); }
    std::u16string GetDataValue(std::int32_t id) override { return wrapped_->GetDataValue(id); }

private:
    std::unique_ptr<CapsItem> wrapped_;
    Log* revalidated_;
};

class CapsModelTest : public ::testing::Test {
protected:
    LogItem* Add(std::u16string name, std::int32_t priority, std::u16string label = {}) {
        auto* item =
            new LogItem(std::move(name), priority, &revalidated, &destroyed, std::move(label));
        model->AddItem(item);
        return item;
    }
    Log Order() {
        Log names;
        for (CapsItem* item : model->GetItems()) {
            names.push_back(item->GetName());
        }
        return names;
    }

    Log revalidated;
    Log destroyed;
    std::unique_ptr<CapsModel> model = std::make_unique<CapsModel>();
};

TEST_F(CapsModelTest, EmptyModelSortsAndDoesNothing) {
    EXPECT_FALSE(model->IsSorted());
    EXPECT_FALSE(model->IsModified());
    model->RevalidateAll();
    EXPECT_TRUE(model->IsSorted());
    EXPECT_TRUE(revalidated.empty());
    EXPECT_TRUE(model->GetItems().empty());
}

TEST_F(CapsModelTest, RevalidatesInAscendingPriorityKeepingEqualPrioritiesInOrder) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::u16string, std::int32_t>> items;
        Log expected;
    } cases[] = {
        {"distinct priorities",
         {{u"five", 5}, {u"none", -1}, {u"three", 3}},
         {u"none", u"three", u"five"}},
        {"equal priorities keep insertion order",
         {{u"b1", 2}, {u"a", 1}, {u"b2", 2}, {u"c", -1}, {u"b3", 2}, {u"z", 0}},
         {u"c", u"z", u"a", u"b1", u"b2", u"b3"}},
        {"negative priorities compare as numbers",
         {{u"m1", -1}, {u"m7", -7}, {u"p", 0}},
         {u"m7", u"m1", u"p"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        model = std::make_unique<CapsModel>();
        revalidated.clear();
        for (const auto& [name, priority] : c.items) {
            Add(name, priority);
        }
        model->RevalidateAll();
        EXPECT_EQ(revalidated, c.expected);
        EXPECT_EQ(Order(), c.expected);
    }
}

TEST_F(CapsModelTest, AddingClearsTheSortedFlagAndTheNextWalkSortsAgain) {
    Add(u"b", 2);
    Add(u"a1", 1);
    model->RevalidateAll();
    EXPECT_TRUE(model->IsSorted());

    Add(u"a2", 1);
    Add(u"first", 0);
    EXPECT_FALSE(model->IsSorted());
    revalidated.clear();
    model->RevalidateAll();
    EXPECT_TRUE(model->IsSorted());
    EXPECT_EQ(revalidated, (Log{u"first", u"a1", u"a2", u"b"}));

    // A priority change alone does not clear the flag: no re-sort.
    model->FindItem(u"first")->SetPriority(9);
    EXPECT_TRUE(model->IsSorted());
    EXPECT_EQ(Order(), (Log{u"first", u"a1", u"a2", u"b"}));
}

TEST_F(CapsModelTest, LookupIsByExactNameAndTheFirstDuplicateWins) {
    LogItem* first = Add(u"duplex", 3, u"first");
    LogItem* second = Add(u"duplex", 1, u"second");
    model->AddItem(static_cast<CapsItem*>(nullptr));
    model->AddItem(std::unique_ptr<CapsItem>());

    EXPECT_EQ(model->ItemCount(), 2u);
    EXPECT_EQ(model->FindItem(u"duplex"), first);
    EXPECT_EQ(model->FindItem(u"Duplex"), nullptr);
    EXPECT_EQ(model->FindItem(u"duplex "), nullptr);
    EXPECT_EQ(model->FindItem(u""), nullptr);

    model->RevalidateAll();
    EXPECT_EQ(revalidated, (Log{u"second", u"first"}));
    EXPECT_EQ(model->FindItem(u"duplex"), first);
    (void)second;

    model.reset();
    EXPECT_EQ(destroyed, (Log{u"second", u"first"}));  // list order, all of them
}

TEST_F(CapsModelTest, ReplaceItemPutsTheFilterInTheWrappedItemsPlace) {
    Add(u"a", 1);
    LogItem* b = Add(u"b", 2);
    Add(u"c", 3);
    model->RevalidateAll();
    ASSERT_TRUE(model->IsSorted());

    auto* filter = new TestFilter(b, &revalidated);
    model->ReplaceItem(filter);
    EXPECT_TRUE(model->IsSorted());
    EXPECT_EQ(model->ItemCount(), 3u);
    EXPECT_EQ(model->FindItem(u"b"), filter);
    EXPECT_EQ(model->GetItems()[1], filter);

    revalidated.clear();
    model->RevalidateAll();
    EXPECT_EQ(revalidated, (Log{u"a", u"filter", u"b", u"c"}));

    // The model deletes the filter, which deletes the item it wraps.
    model.reset();
    EXPECT_EQ(destroyed.size(), 3u);
    EXPECT_NE(std::find(destroyed.begin(), destroyed.end(), u"b"), destroyed.end());
}

TEST_F(CapsModelTest, ReplaceItemAddsAFilterItCannotPlace) {
    Add(u"a", 1);
    model->RevalidateAll();

    // Name not in the model.
    Log outside;
    auto* stray = new LogItem(u"x", 0, &outside);
    model->ReplaceItem(new TestFilter(stray, &revalidated));
    EXPECT_FALSE(model->IsSorted());
    EXPECT_EQ(model->ItemCount(), 2u);
    EXPECT_EQ(model->FindItem(u"x")->GetInnerItem(), stray);

    // Name in the model, wrapped item not in the list: added, and the map
    // keeps the item it had.
    CapsItem* a = model->FindItem(u"a");
    model->ReplaceItem(new TestFilter(new LogItem(u"a", 0, &outside), &revalidated));
    EXPECT_EQ(model->ItemCount(), 3u);
    EXPECT_EQ(model->FindItem(u"a"), a);

    model->ReplaceItem(static_cast<CapsItem*>(nullptr));
    EXPECT_EQ(model->ItemCount(), 3u);
}

TEST_F(CapsModelTest, AnExceptionEndsTheWalkAndPassesOn) {
    Add(u"one", 1);
    LogItem* two = Add(u"two", 2);
    Add(u"three", 3);
    two->action = [] { throw std::runtime_error("item failed"); };

    EXPECT_THROW(model->RevalidateAll(), std::runtime_error);
    EXPECT_EQ(revalidated, (Log{u"one", u"two"}));
    EXPECT_TRUE(model->IsSorted());

    // The model stays usable: a later addition is sorted in by the next walk.
    Add(u"zero", 0);
    revalidated.clear();
    model->RevalidateAll();
    EXPECT_EQ(revalidated, (Log{u"zero", u"one", u"two", u"three"}));
}

TEST_F(CapsModelTest, NestedWalksAreSafeAndDoNotReorderTheRunningWalk) {
    Add(u"b", 2);
    LogItem* a = Add(u"a", 1);
    Add(u"c", 3);
    // Item "a" adds an item with the lowest priority and revalidates the
    // whole model from inside its own revalidation, as a chained set does.
    a->action = [this] {
        for (int i = 0; i < 64; ++i) {  // enough to make the list grow
            Add(u"late" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)), -10);
        }
        EXPECT_EQ(Order().front(), u"a");  // no sort while a walk runs
        model->RevalidateAll();
    };

    model->RevalidateAll();
    // Outer walk: a (which runs the inner walk over the list as it then
    // stands), then b and c in their sorted places.
    ASSERT_GE(revalidated.size(), 3u);
    EXPECT_EQ(revalidated.front(), u"a");
    EXPECT_EQ(revalidated[1], u"a");
    EXPECT_EQ(revalidated[2], u"b");
    EXPECT_EQ(revalidated.back(), u"c");
    EXPECT_FALSE(model->IsSorted());

    revalidated.clear();
    model->RevalidateAll();
    EXPECT_TRUE(model->IsSorted());
    EXPECT_EQ(revalidated.size(), 67u);
    EXPECT_EQ(revalidated.front(), u"lateA");
    EXPECT_EQ(revalidated[64], u"a");
}

TEST_F(CapsModelTest, CachedLookupsFollowAdditionsAndReplacements) {
    ItemLookupCache cache;
    EXPECT_EQ(model->FindItem(u"b", cache), nullptr);
    LogItem* b = Add(u"b", 1);
    EXPECT_EQ(model->FindItem(u"b", cache), b);

    // A duplicate leaves the map as it was; the answer stays.
    Add(u"b", 2);
    EXPECT_EQ(model->FindItem(u"b", cache), b);

    auto* filter = new TestFilter(b, &revalidated);
    model->ReplaceItem(filter);
    EXPECT_EQ(model->FindItem(u"b", cache), filter);

    // A cache filled from another model is not taken for this one.
    CapsModel other;
    ItemLookupCache foreign;
    EXPECT_EQ(other.FindItem(u"b", foreign), nullptr);
    EXPECT_EQ(model->FindItem(u"b", foreign), filter);
}

TEST_F(CapsModelTest, ModifiedFlagIsCarried) {
    model->SetModified(true);
    EXPECT_TRUE(model->IsModified());
    Add(u"a", 0);
    EXPECT_TRUE(model->IsModified());
}


// A model of 4 items of 1,000 rules on the trays of a chapter-pages setting
// of `records` records, all of tray "t" but the last, of `last`.
std::unique_ptr<CapsModel> TrayRulesModel(int records, const std::u16string& last) {
    auto model = std::make_unique<CapsModel>();
    std::u16string setting;
    for (int r = 1; r < records; ++r) setting += u"1:a:t;";
    setting += u"2:a:" + last + u";";
    model->AddItem(std::make_unique<StorageItem>(u"chapterpages_setting", u"attribute", setting));
    for (int i = 0; i < 4; ++i) {
        test::PickOneSpec spec{.name = u"t" + std::u16string(1, u'0' + i),
                               .rawDefault = u"on",
                               .priority = 10 + i,
                               .entries = test::Named({u"on", u"off"})};
        spec.rules.assign(1000, test::RuleSpec{.conditions = {{u"@chapterpages_inputtray",
                                                               u"==", u"x"}},
                                                .fixValue = u"off"});
        model->AddItem(test::MakePickOneItem(model.get(), spec));
    }
    return model;
}

// A walk over rules on the chapter-pages trays costs what their text costs,
// whatever the number of records: over 500,000 records a walk after the
// first (which makes the trays once) spends what a walk over two records
// spends, and settles the same values.
TEST(CapsModelWalk, RulesOnTheTraysCostTheirTextWhateverTheRecords) {
    for (const char16_t* last : {u"x", u"y"}) {
        SCOPED_TRACE(last[0] == u'x' ? "the rules hold" : "no rule holds");
        const std::unique_ptr<CapsModel> twin = TrayRulesModel(2, last);
        const std::unique_ptr<CapsModel> model = TrayRulesModel(500000, last);
        std::uint64_t spent[2] = {};
        std::uint64_t firstSpent[2] = {};
        CapsModel* models[] = {twin.get(), model.get()};
        for (int m = 0; m < 2; ++m) {
            {
                const ChainRunScope run;
                models[m]->RevalidateAll();
                firstSpent[m] = ChainRunScope::Spent();
            }
            const ChainRunScope run;
            models[m]->RevalidateAll();
            spent[m] = ChainRunScope::Spent();
        }
        EXPECT_EQ(spent[1], spent[0]);
        // Making the trays is counted once, by the value read and the
        // records made.
        EXPECT_GE(firstSpent[1], firstSpent[0] + 500000);
        for (const char16_t* name : {u"t0", u"t1", u"t2", u"t3"}) {
            EXPECT_EQ(model->FindItem(name)->GetCurrentValue(),
                      twin->FindItem(name)->GetCurrentValue());
            EXPECT_EQ(model->FindItem(name)->GetCurrentValue(), last[0] == u'x' ? u"off" : u"on");
        }
    }
}

}  // namespace
}  // namespace capsdb
