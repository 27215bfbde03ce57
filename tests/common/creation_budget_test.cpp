#include "capsdb/common/creation_budget.h"

#include <limits>

#include <gtest/gtest.h>

namespace capsdb {
namespace {

using Kind = CreationBudget::Kind;

TEST(CreationBudgetTest, ChargesWithinWhatIsLeftAndRefusesMoreWithoutTakingIt) {
    CreationBudget::Allowance allowance;
    allowance.text = 10;
    allowance.nodes = 3;
    CreationBudget budget(allowance);
    EXPECT_TRUE(budget.Charge(Kind::Text, 4));
    EXPECT_EQ(budget.Left(Kind::Text), 6u);
    EXPECT_FALSE(budget.Charge(Kind::Text, 7));
    EXPECT_EQ(budget.Left(Kind::Text), 6u);  // a refused charge takes nothing
    EXPECT_TRUE(budget.Charge(Kind::Text, 6));
    EXPECT_FALSE(budget.Charge(Kind::Text, 1));
    // The kinds are separate.
    EXPECT_EQ(budget.Left(Kind::Nodes), 3u);
    EXPECT_FALSE(budget.Charge(Kind::Growth, 1));
}

TEST(CreationBudgetTest, TheInnermostInstalledBudgetIsChargedAndNoneOutsideAScope) {
    EXPECT_EQ(CreationBudget::Current(), nullptr);
    EXPECT_TRUE(CreationBudget::ChargeCurrent(Kind::Nodes, std::numeric_limits<std::size_t>::max()));
    EXPECT_EQ(CreationBudget::LeftCurrent(Kind::Nodes), std::numeric_limits<std::size_t>::max());

    CreationBudget::Allowance small;
    small.nodes = 5;
    CreationBudget outer(small);
    {
        CreationBudgetScope outerScope(outer);
        EXPECT_TRUE(CreationBudget::ChargeCurrent(Kind::Nodes, 2));
        CreationBudget inner(small);
        {
            CreationBudgetScope innerScope(inner);
            EXPECT_EQ(CreationBudget::Current(), &inner);
            EXPECT_TRUE(CreationBudget::ChargeCurrent(Kind::Nodes, 5));
            EXPECT_FALSE(CreationBudget::ChargeCurrent(Kind::Nodes, 1));
        }
        EXPECT_EQ(CreationBudget::Current(), &outer);
        EXPECT_EQ(CreationBudget::LeftCurrent(Kind::Nodes), 3u);
    }
    EXPECT_EQ(CreationBudget::Current(), nullptr);
}

}  // namespace
}  // namespace capsdb

namespace capsdb {
namespace {

TEST(CreationBudgetTest, AShareSpendsAtMostItsPartAndSettlesWhatItSpent) {
    CreationBudget::Allowance allowance;
    allowance.nodes = 10;
    CreationBudget budget(allowance);
    CreationBudget share = budget.Share(2);
    EXPECT_EQ(share.Left(Kind::Nodes), 5u);
    EXPECT_TRUE(share.Charge(Kind::Nodes, 4));
    EXPECT_FALSE(share.Charge(Kind::Nodes, 2));
    budget.Settle(share);
    EXPECT_EQ(budget.Left(Kind::Nodes), 6u);
    EXPECT_EQ(budget.Refusals(), 1u);
    // Settled once: settling again takes nothing more.
    budget.Settle(share);
    EXPECT_EQ(budget.Left(Kind::Nodes), 6u);
    EXPECT_EQ(budget.Refusals(), 1u);
}

}  // namespace
}  // namespace capsdb
