#include "capsdb/common/creation_budget.h"

#include <algorithm>
#include <cstdint>
#include <optional>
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

// Work that stops where the budget runs out takes what it did; reaching
// what was left is a refusal, stopping short of it is not.
TEST(CreationBudgetTest, WorkStoppedAtWhatIsLeftIsRefused) {
    CreationBudget::TakeUpToCurrent(Kind::Selection, 5);  // no budget: nothing happens
    CreationBudget::Allowance allowance;
    allowance.selection = 10;
    CreationBudget budget(allowance);
    CreationBudgetScope scope(budget);
    CreationBudget::TakeUpToCurrent(Kind::Selection, 9);
    EXPECT_EQ(budget.Left(Kind::Selection), 1u);
    EXPECT_EQ(budget.Refusals(), 0u);
    CreationBudget::TakeUpToCurrent(Kind::Selection, 1);
    EXPECT_EQ(budget.Left(Kind::Selection), 0u);
    EXPECT_EQ(budget.Refusals(), 1u);
    CreationBudget::TakeUpToCurrent(Kind::Selection, 0);  // nothing left to start with
    EXPECT_EQ(budget.Refusals(), 2u);
}

// The extension scan's allowance is its own: what it spends leaves the
// creation's untouched, it is a fixed part of the creation's allowance (not
// of what is left), and its refusals are the creation's.
TEST(CreationBudgetTest, TheExtensionScanSpendsAnAllowanceOfItsOwn) {
    CreationBudget::Allowance allowance;
    allowance.nodes = 10;
    allowance.inflated = 7;
    CreationBudget budget(allowance);
    EXPECT_TRUE(budget.Charge(Kind::Nodes, 8));

    CreationBudget& scan = budget.ExtensionScan();
    ASSERT_NE(&scan, &budget);
    EXPECT_EQ(scan.Left(Kind::Nodes), 5u);  // half of the allowance, not of what is left
    EXPECT_EQ(scan.Left(Kind::Inflated), 3u);
    {
        CreationBudgetScope scope(scan);
        EXPECT_TRUE(CreationBudget::ChargeCurrent(Kind::Nodes, 5));
        EXPECT_FALSE(CreationBudget::ChargeCurrent(Kind::Nodes, 1));
        EXPECT_EQ(CreationBudget::RefusalsCurrent(), 1u);
    }
    EXPECT_EQ(budget.Left(Kind::Nodes), 2u);
    EXPECT_EQ(budget.Refusals(), 1u);
    EXPECT_TRUE(budget.Charge(Kind::Nodes, 2));
    EXPECT_FALSE(budget.Charge(Kind::Nodes, 1));
    EXPECT_EQ(budget.Refusals(), 2u);
    EXPECT_EQ(scan.Refusals(), 1u);
    // A scan has no scan of its own.
    EXPECT_EQ(&scan.ExtensionScan(), &scan);

    // Of the default allowance, a fixed half.
    CreationBudget whole;
    EXPECT_EQ(whole.ExtensionScan().Left(Kind::Text), CreationBudget::DefaultAllowance().text / 2);
    // Or as given.
    CreationBudget::Allowance scanAllowance;
    scanAllowance.text = 3;
    CreationBudget given(allowance, scanAllowance);
    EXPECT_EQ(given.ExtensionScan().Left(Kind::Text), 3u);
    EXPECT_EQ(given.ExtensionScan().Left(Kind::Nodes), 0u);
}

// A root makes and installs a whole default budget only when none is
// installed, and puts back none after; inside an installed budget it charges
// that one, scan allowance included, and makes none.
TEST(CreationBudgetTest, ARootJoinsTheInstalledBudgetAndMakesOneOnlyAlone) {
    ASSERT_EQ(CreationBudget::Current(), nullptr);
    {
        CreationBudgetRoot root;
        EXPECT_TRUE(root.Owns());
        EXPECT_EQ(CreationBudget::Current(), &root.Budget());
        const CreationBudget::Allowance whole = CreationBudget::DefaultAllowance();
        EXPECT_EQ(root.Budget().Left(Kind::Nodes), whole.nodes);
        EXPECT_EQ(root.Budget().Left(Kind::Inflated), whole.inflated);
        EXPECT_EQ(root.Budget().Left(Kind::Merge), whole.merge);
        EXPECT_TRUE(CreationBudget::ChargeCurrent(Kind::Nodes, 1));
        EXPECT_EQ(root.Budget().Left(Kind::Nodes), whole.nodes - 1);
    }
    EXPECT_EQ(CreationBudget::Current(), nullptr);

    CreationBudget::Allowance small;
    small.nodes = 5;
    CreationBudget outer(small);
    CreationBudgetScope outerScope(outer);
    {
        CreationBudgetRoot nested;
        EXPECT_FALSE(nested.Owns());
        EXPECT_EQ(&nested.Budget(), &outer);
        EXPECT_EQ(CreationBudget::Current(), &outer);
        EXPECT_TRUE(CreationBudget::ChargeCurrent(Kind::Nodes, 4));
        {
            CreationBudgetRoot deeper;
            EXPECT_EQ(&deeper.Budget(), &outer);
            EXPECT_FALSE(CreationBudget::ChargeCurrent(Kind::Nodes, 2));
        }
        EXPECT_EQ(CreationBudget::Current(), &outer);
    }
    EXPECT_EQ(CreationBudget::Current(), &outer);
    EXPECT_EQ(outer.Left(Kind::Nodes), 1u);
    EXPECT_EQ(outer.Refusals(), 1u);
}

std::size_t Of(const CreationBudget::Allowance& allowance, Kind kind) {
    switch (kind) {
        case Kind::Text: return allowance.text;
        case Kind::Nodes: return allowance.nodes;
        case Kind::Inflated: return allowance.inflated;
        case Kind::Selection: return allowance.selection;
        case Kind::Growth: return allowance.growth;
        case Kind::GrowthText: return allowance.growthText;
        case Kind::Merge: return allowance.merge;
        case Kind::kCount: break;
    }
    return 0;
}

constexpr Kind kKinds[] = {Kind::Text,   Kind::Nodes,      Kind::Inflated, Kind::Selection,
                           Kind::Growth, Kind::GrowthText, Kind::Merge};

// A whole package's allowance is a creation's plus a share that grows in
// proportion to the package's bytes on disk, in every kind, up to the
// largest size; extending a budget adds a share to what is left.
TEST(CreationBudgetTest, APackagesShareGrowsWithItsBytes) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    const CreationBudget::Allowance creation = CreationBudget::DefaultAllowance();
    const CreationBudget::Allowance none = CreationBudget::PackageShare(0);
    const CreationBudget::Allowance one = CreationBudget::PackageShare(1000);
    const CreationBudget::Allowance three = CreationBudget::PackageShare(3000);
    const CreationBudget::Allowance whole = CreationBudget::PackageAllowance(3000);
    const CreationBudget::Allowance huge = CreationBudget::PackageAllowance(~std::uint64_t{0});
    for (const Kind kind : kKinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_EQ(Of(none, kind), 0u);
        EXPECT_GT(Of(one, kind), 0u);
        EXPECT_EQ(Of(three, kind), 3 * Of(one, kind));
        EXPECT_EQ(Of(whole, kind), Of(creation, kind) + Of(three, kind));
        EXPECT_EQ(Of(huge, kind), kMax);
    }
    // Real packages deflate their documents about 10:1: their share of
    // text and of inflated bytes is far above what they hold.
    EXPECT_GE(one.text, 30 * 1000u);
    EXPECT_GE(one.inflated, 30 * 1000u);

    CreationBudget budget;
    ASSERT_TRUE(budget.Charge(Kind::Nodes, creation.nodes));
    budget.Extend(one);
    for (const Kind kind : kKinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_EQ(budget.Left(kind), kind == Kind::Nodes ? Of(one, kind)
                                                         : Of(creation, kind) + Of(one, kind));
    }
    const CreationBudget::Allowance before = budget.LeftAllowance();
    budget.Extend(huge);
    for (const Kind kind : kKinds) EXPECT_EQ(budget.Left(kind), kMax);
    // What the share leaves is taken back; what was spent stays spent.
    ASSERT_TRUE(budget.Charge(Kind::Text, 10));
    budget.KeepAtMost(before);
    for (const Kind kind : kKinds) EXPECT_EQ(budget.Left(kind), Of(before, kind));
    ASSERT_TRUE(budget.Charge(Kind::Text, before.text));
    budget.KeepAtMost(before);
    EXPECT_EQ(budget.Left(Kind::Text), 0u);
}

// A share pays for its own piece of work first and is taken back after it;
// a limit refuses the work beyond it and gives back what it withheld. What
// either work spent stays spent.
TEST(CreationBudgetTest, SharesAndLimitsLastForOnePieceOfWork) {
    CreationBudget budget;
    const std::size_t text = budget.Left(Kind::Text);
    const std::size_t nodes = budget.Left(Kind::Nodes);
    CreationBudget::Allowance share;
    share.text = 100;
    {
        const CreationBudgetShare given(budget, share);
        EXPECT_EQ(budget.Left(Kind::Text), text + 100);
        ASSERT_TRUE(budget.Charge(Kind::Text, 60));
    }
    EXPECT_EQ(budget.Left(Kind::Text), text);
    {
        const CreationBudgetShare given(budget, share);
        ASSERT_TRUE(budget.Charge(Kind::Text, 150));
    }
    EXPECT_EQ(budget.Left(Kind::Text), text - 50);

    CreationBudget::Allowance most = budget.LeftAllowance();
    most.nodes = 10;
    {
        const CreationBudgetLimit limited(budget, most);
        EXPECT_EQ(budget.Left(Kind::Nodes), 10u);
        EXPECT_EQ(budget.Left(Kind::Text), text - 50);
        EXPECT_TRUE(budget.Charge(Kind::Nodes, 4));
        EXPECT_FALSE(budget.Charge(Kind::Nodes, 7));
    }
    EXPECT_EQ(budget.Left(Kind::Nodes), nodes - 4);
    EXPECT_EQ(budget.Refusals(), 1u);
}

// A root made with an allowance of the caller's makes its budget from it
// when none is installed, and joins the installed one otherwise.
TEST(CreationBudgetTest, ARootMadeWithAnAllowanceUsesItOnlyAlone) {
    CreationBudget::Allowance own = CreationBudget::PackageAllowance(5000);
    {
        CreationBudgetRoot root(own);
        ASSERT_TRUE(root.Owns());
        EXPECT_EQ(CreationBudget::Current(), &root.Budget());
        EXPECT_EQ(root.Budget().Left(Kind::Text), own.text);
        EXPECT_EQ(root.Budget().Left(Kind::Merge), own.merge);
    }
    CreationBudget installed;
    const CreationBudgetScope scope(installed);
    CreationBudgetRoot root(own);
    EXPECT_FALSE(root.Owns());
    EXPECT_EQ(&root.Budget(), &installed);
}


// Each model's build within a call on whole packages has the selection
// allowance the call's budget was made with (at most a creation's), taken
// from none of the call's: it is as it was once the build ends, what it took
// is counted as taken, and a refusal in it is the call's.
TEST(CreationBudgetTest, AModelsBuildHasASelectionAllowanceOfItsOwn) {
    const std::size_t creation = CreationBudget::DefaultAllowance().selection;
    for (const std::size_t made : {std::size_t{1000}, creation, 3 * creation}) {
        SCOPED_TRACE(made);
        CreationBudget::Allowance allowance = CreationBudget::DefaultAllowance();
        allowance.selection = made;
        CreationBudget budget(allowance);
        ASSERT_TRUE(budget.Charge(Kind::Selection, 400));
        for (int build = 0; build < 3; ++build) {
            const CreationBudgetOwnSelection own(budget);
            EXPECT_EQ(budget.Left(Kind::Selection), std::min(made, creation));
            EXPECT_TRUE(budget.Charge(Kind::Selection, 600));
            EXPECT_FALSE(budget.Charge(Kind::Selection, std::min(made, creation)));
        }
        EXPECT_EQ(budget.Left(Kind::Selection), made - 400);
        EXPECT_EQ(budget.Taken(Kind::Selection), 400u + 3 * 600u);
        EXPECT_EQ(budget.Refusals(), 3u);
        EXPECT_FALSE(budget.Exhausted());
    }
}

// A shared total that ran out is told apart from a refused charge: it stays
// marked for the rest of the budget's life, counts as a refusal, and is
// marked on the calling thread's budget only.
TEST(CreationBudgetTest, ASharedTotalRunOutStaysMarked) {
    CreationBudget budget;
    EXPECT_FALSE(budget.Exhausted());
    EXPECT_FALSE(CreationBudget::ExhaustedCurrent());
    CreationBudget::ExhaustCurrent();  // none installed: nothing happens
    {
        const CreationBudgetScope scope(budget);
        EXPECT_FALSE(budget.Charge(Kind::Selection, budget.Left(Kind::Selection) + 1));
        EXPECT_FALSE(CreationBudget::ExhaustedCurrent());
        CreationBudget::ExhaustCurrent();
        EXPECT_TRUE(CreationBudget::ExhaustedCurrent());
        EXPECT_TRUE(budget.Charge(Kind::Selection, 1));
        EXPECT_TRUE(CreationBudget::ExhaustedCurrent());
    }
    EXPECT_TRUE(budget.Exhausted());
    EXPECT_EQ(budget.Refusals(), 2u);
    EXPECT_FALSE(CreationBudget::ExhaustedCurrent());
    EXPECT_FALSE(CreationBudget().Exhausted());
}

}  // namespace
}  // namespace capsdb
