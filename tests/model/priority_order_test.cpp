// The order in which a model revalidates its items: ascending priority, equal
// priorities in the order the items were added. A list that comes in order
// with items added at its end (a model read from an archive, then completed)
// is only partly sorted; the order must still be that of a stable sort of the
// whole list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "capsdb/model/caps_model.h"
#include "tests/support/stub_item.h"

namespace capsdb {
namespace {

std::u16string NameOf(std::size_t index) {
    const std::string name = "item" + std::to_string(index);
    return std::u16string(name.begin(), name.end());
}

// The names in the order of a stable sort by priority.
std::vector<std::u16string> StablySorted(const std::vector<std::int32_t>& priorities) {
    std::vector<std::size_t> order(priorities.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return priorities[a] < priorities[b]; });
    std::vector<std::u16string> names;
    for (const std::size_t index : order) names.push_back(NameOf(index));
    return names;
}

std::vector<std::u16string> NamesOf(const std::vector<CapsItem*>& items) {
    std::vector<std::u16string> names;
    for (CapsItem* item : items) names.push_back(item->GetName());
    return names;
}

// A large list as a read model has it: a long ordered run, then items added
// with priorities below, inside and above it.
std::vector<std::int32_t> ReadAndCompleted() {
    std::vector<std::int32_t> priorities;
    for (int i = 0; i < 270; ++i) priorities.push_back(i / 10);
    for (int i = 0; i < 40; ++i) priorities.push_back((i * 7) % 13 - 3);
    return priorities;
}

TEST(PriorityOrderTest, AnyListEndsInTheOrderOfAStableSort) {
    struct Case {
        const char* label;
        std::vector<std::int32_t> priorities;
    };
    const Case cases[] = {
        {"one item", {7}},
        {"in order", {1, 2, 2, 3}},
        {"all equal", {3, 3, 3, 3}},
        {"falling", {5, 4, 3, 2, 1}},
        {"ordered run, then lower and equal ones", {0, 1, 1, 2, 5, 1, 0, 2, 5, -1}},
        {"ordered run, then equal to its last", {1, 2, 2, 2, 2}},
        {"run of one", {9, 1, 9, 0}},
        {"ordered tail after a short run", {4, 1, 2, 3, 4, 5}},
        {"read and completed", ReadAndCompleted()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CapsModel model;
        for (std::size_t i = 0; i < c.priorities.size(); ++i) {
            auto item = std::make_unique<test::StubItem>(NameOf(i), u"v");
            item->SetPriority(c.priorities[i]);
            model.AddItem(std::move(item));
        }
        model.RevalidateAll();
        EXPECT_TRUE(model.IsSorted());
        EXPECT_EQ(NamesOf(model.GetItems()), StablySorted(c.priorities));

        // Items added to a sorted list are sorted in at the next walk.
        std::vector<std::int32_t> more = c.priorities;
        for (const std::int32_t priority : {c.priorities.front(), std::int32_t{-5}}) {
            auto item = std::make_unique<test::StubItem>(NameOf(more.size()), u"v");
            item->SetPriority(priority);
            model.AddItem(std::move(item));
            more.push_back(priority);
        }
        model.RevalidateAll();
        EXPECT_EQ(NamesOf(model.GetItems()), StablySorted(more));
    }
}

}  // namespace
}  // namespace capsdb
