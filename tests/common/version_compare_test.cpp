/*
 * Tests CompareDottedVersions, whose expected answers show it reading each text as '.'-separated
 * unsigned 32-bit numbers. For the first text against the second it answers kVersionHigher,
 * kVersionLower, kVersionsEqual or kVersionsNotComparable.
 */
#include "capsdb/common/version_compare.h"

#include <gtest/gtest.h>

#include <string>

namespace capsdb {
namespace {

// One comparison: the two texts, the expected answer, and a reason that SCOPED_TRACE prints when
// the case fails.
struct VersionCase {
    std::u16string first;
    std::u16string second;
    std::int32_t expected;
    const char* why;
};

TEST(CompareDottedVersionsTest, ComparesPartByPartFromTheLeft) {
    // Parts are read as numbers up to 4294967295, so 10 beats 9 and 02 equals 2. A single trailing
    // point adds no part, so "1." has one part, like "1".
    const VersionCase cases[] = {
        {u"1.2.10", u"1.2.9", kVersionHigher, "numbers, not texts, are compared"},
        {u"10", u"9", kVersionHigher, "one part, numeric order"},
        {u"1", u"2", kVersionLower, "one part, lower"},
        {u"1.2.3", u"1.3.0", kVersionLower, "the first differing pair decides"},
        {u"1.02", u"1.2", kVersionsEqual, "leading zeros do not count"},
        {u"1.2.3", u"1.2.3", kVersionsEqual, "same text"},
        {u"", u"", kVersionsEqual, "no parts on either side"},
        {u"1.", u"1", kVersionsEqual, "a trailing point adds no part"},
        {u"4294967295", u"4294967294", kVersionHigher, "the whole unsigned 32-bit range"},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CompareDottedVersions(c.first, c.second), c.expected);
    }
}

TEST(CompareDottedVersionsTest, DifferentPartCountsCannotBeCompared) {
    // The texts need equal part counts even when the extra part is 0, and "1.2." counts two parts,
    // not three.
    const VersionCase cases[] = {
        {u"1.2", u"1.2.0", kVersionsNotComparable, "two parts against three"},
        {u"", u"1", kVersionsNotComparable, "no parts against one"},
        {u"1.2.", u"1.2.0", kVersionsNotComparable, "the trailing point is dropped, not read as 0"},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CompareDottedVersions(c.first, c.second), c.expected);
    }
}

TEST(CompareDottedVersionsTest, APartThatIsNoNumberStopsTheComparisonOnlyBeforeTheDecision) {
    // Parts are compared left to right and the first unequal pair decides, so "2.x" against "1.y"
    // answers higher without x or y mattering. A part that is not plain ASCII digits within 32
    // bits makes the texts not comparable if it is met before any pair differs.
    const VersionCase cases[] = {
        {u"2.x", u"1.y", kVersionHigher, "parts after the deciding pair are not read"},
        {u"1.1.x", u"1.2.3", kVersionLower, "decided at the second pair"},
        {u"x.1", u"x.2", kVersionsNotComparable, "letters in the first pair"},
        {u"1.2.x", u"1.2.3", kVersionsNotComparable, "letters at the deciding position"},
        {u"1.2.3", u"1.2.y", kVersionsNotComparable, "letters in the second text"},
        {u"1..2", u"1..2", kVersionsNotComparable, "an empty middle part"},
        {u".", u".", kVersionsNotComparable, "one empty part each"},
        {u" 1", u"1", kVersionsNotComparable, "a leading blank"},
        {u"1 ", u"1", kVersionsNotComparable, "a trailing blank"},
        {u"4294967296", u"1", kVersionsNotComparable, "beyond 32 bits"},
        {u"\uFF11", u"1", kVersionsNotComparable, "a full-width digit is no ASCII digit"},
        {std::u16string(u"1\0", 2), u"1", kVersionsNotComparable, "an embedded NUL"},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CompareDottedVersions(c.first, c.second), c.expected);
    }
}

}  // namespace
}  // namespace capsdb
