// The count of path work: each kind weighed in sixteenths of a unit, the
// cap and the units in whole units, and the own cap that the upkeep of the
// indexes does not count towards.
#include "capsdb/xml/xml_path_work.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace capsdb {
namespace {

using Kind = XPathWork::Kind;
constexpr std::size_t kKinds = static_cast<std::size_t>(Kind::kCount);
constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();

std::size_t SubWeight(Kind kind) {
    return static_cast<std::size_t>(kXPathWorkWeights[static_cast<std::size_t>(kind)] * XPathWork::kSubUnits);
}

TEST(XPathWork, EveryWeightIsAWholeNonzeroNumberOfSixteenths) {
    for (double weight : kXPathWorkWeights) {
        const double sixteenths = weight * XPathWork::kSubUnits;
        EXPECT_GE(sixteenths, 1.0) << weight;
        EXPECT_EQ(sixteenths, std::floor(sixteenths)) << weight;
    }
}

TEST(XPathWork, EachKindIsCountedInSixteenthsAndAStartedUnitCountsWhole) {
    for (std::size_t k = 0; k < kKinds; ++k) {
        const Kind kind = static_cast<Kind>(k);
        for (std::size_t count : {std::size_t(1), std::size_t(3), std::size_t(17), std::size_t(1000)}) {
            XPathWork work(kMax / 2);
            work.Take(kind, count);
            work.Take(kind);
            const std::size_t sub = (count + 1) * SubWeight(kind);
            EXPECT_EQ(work.SubUnits(), sub) << k;
            EXPECT_EQ(work.Units(), sub / 16 + (sub % 16 != 0 ? 1 : 0)) << k;
            EXPECT_EQ(work.Taken(kind), count + 1) << k;
        }
    }
    // Kinds cheaper than a unit add up: sixteen charges of one sixteenth
    // would be one unit, not sixteen.
    XPathWork work(100);
    const std::size_t copy = SubWeight(Kind::TextCopy);
    work.Take(Kind::TextCopy, 16);
    EXPECT_EQ(work.Units(), copy);
    work.Take(Kind::Text, 2);
    EXPECT_EQ(work.SubUnits(), 16 * copy + 2 * SubWeight(Kind::Text));
}

TEST(XPathWork, TheCapIsInWholeUnitsAndPassedByThrowing) {
    // A cap of one unit holds sixteen sixteenths and no more.
    const std::size_t copy = SubWeight(Kind::TextCopy);
    ASSERT_LT(copy, 16u) << "a kind cheaper than a unit";
    XPathWork work(1);
    const std::size_t fits = 16 / copy;
    work.Take(Kind::TextCopy, fits);
    EXPECT_LE(work.SubUnits(), 16u);
    EXPECT_EQ(work.Units(), 1u);
    EXPECT_THROW(work.Take(Kind::TextCopy, 16 - fits * copy + 1), XPathWorkExceeded);
    EXPECT_GT(work.Units(), work.Cap());

    XPathWork ten(10);
    ten.Take(Kind::Text, 10);
    EXPECT_EQ(ten.Units(), 10u);
    EXPECT_THROW(ten.Take(Kind::Text), XPathWorkExceeded);
    EXPECT_EQ(ten.Units(), 11u);

    // Counts too large to count saturate and pass any cap, the largest too.
    for (std::size_t cap : {std::size_t(1) << 60, kMax / 16, kMax}) {
        XPathWork huge(cap);
        EXPECT_THROW(huge.Take(Kind::Node, kMax), XPathWorkExceeded) << cap;
        XPathWork many(cap);
        many.Take(Kind::TextCopy, kMax / 64);
        EXPECT_THROW(many.Take(Kind::TextCopy, kMax / 2), XPathWorkExceeded) << cap;
    }
}

// Work inside an upkeep scope counts towards the cap only: the own cap
// stops the rest, whatever upkeep was taken before or between, and says it
// did; the cap stops the whole, upkeep included.
TEST(XPathWork, UpkeepCountsTowardsTheCapNotTheOwnCap) {
    const std::size_t text = SubWeight(Kind::Text);  // one unit
    ASSERT_EQ(text, XPathWork::kSubUnits);
    {
        XPathWork work(1000, 100);
        {
            const XPathWork::UpkeepScope upkeep(work);
            work.Take(Kind::Text, 600);
            const XPathWork::UpkeepScope nested(work);
            work.Take(Kind::Text, 200);
        }
        work.Take(Kind::Text, 100);  // own work up to the own cap
        EXPECT_EQ(work.Units(), 900u);
        EXPECT_EQ(work.UpkeepUnits(), 800u);
        EXPECT_THROW(work.Take(Kind::Text), XPathWorkExceeded);
        EXPECT_TRUE(work.OwnCapPassed());
    }
    {
        XPathWork work(1000, 100);
        work.Take(Kind::Text, 50);
        {
            const XPathWork::UpkeepScope upkeep(work);
            work.Take(Kind::Text, 900);
            EXPECT_THROW(work.Take(Kind::Text, 51), XPathWorkExceeded);
        }
        EXPECT_FALSE(work.OwnCapPassed());
        EXPECT_EQ(work.UpkeepUnits(), 951u);
    }
    {
        // Upkeep counted as the evaluation's own: the own cap stops it.
        XPathWork work(1000, 100);
        work.CountUpkeepAsOwn();
        const XPathWork::UpkeepScope upkeep(work);
        work.Take(Kind::Text, 100);
        EXPECT_THROW(work.Take(Kind::Text), XPathWorkExceeded);
        EXPECT_TRUE(work.OwnCapPassed());
        EXPECT_EQ(work.UpkeepUnits(), 0u);
    }
    {
        // One cap: the own cap is the cap.
        XPathWork work(10);
        work.Take(Kind::Text, 10);
        EXPECT_THROW(work.Take(Kind::Text), XPathWorkExceeded);
        EXPECT_FALSE(work.OwnCapPassed());
    }
}

}  // namespace
}  // namespace capsdb
