/*
 * Checks ChangeStringLimitField, which changes the one field of a string limit that a key names,
 * parsing the given text, and returns false for keys it does not handle, such as "reserved" or a
 * differently cased "Max". For min and max it reads a leading signed integer after spaces: a text
 * without digits gives 0, and a value past 32 bits leaves the field unchanged. chartype is copied
 * verbatim, and required becomes 0 for any text but exactly "yes".
 */
#include "capsdb/custom/string_limit_field.h"

#include <gtest/gtest.h>

#include "capsdb/common/text_conversions.h"
#include "capsdb/model/string_item.h"

namespace capsdb {
namespace {

TEST(ChangeStringLimitField, ChangesTheFieldTheKeyNames) {
    const StringLimitInfo start(4, 20, u"numeric", 1, 1, 0);
    struct Case {
        std::u16string key;
        std::u16string text;
        bool named;
        StringLimitInfo expected;
    } cases[] = {
        {u"min", u"7", true, {7, 20, u"numeric", 1, 1, 0}},
        {u"min", u"  -12abc", true, {-12, 20, u"numeric", 1, 1, 0}},
        {u"min", u"+3", true, {3, 20, u"numeric", 1, 1, 0}},
        {u"min", u"abc", true, {0, 20, u"numeric", 1, 1, 0}},
        {u"min", u"", true, {0, 20, u"numeric", 1, 1, 0}},
        {u"min", u"2147483648", true, start},
        {u"min", u"-2147483649", true, start},
        {u"max", u"2147483647", true, {4, 2147483647, u"numeric", 1, 1, 0}},
        {u"max", u"-2147483648", true, {4, -2147483647 - 1, u"numeric", 1, 1, 0}},
        {u"max", u"99999999999999999999", true, start},
        {u"chartype", u"alphabet;0x20", true, {4, 20, u"alphabet;0x20", 1, 1, 0}},
        {u"chartype", u"", true, {4, 20, u"", 1, 1, 0}},
        {u"required", u"no", true, {4, 20, u"numeric", 1, 0, 0}},
        {u"required", u"YES", true, {4, 20, u"numeric", 1, 0, 0}},
        {u"required", u"yes", true, start},
        {u"aspossible", u"yes", true, {4, 20, u"numeric", 1, 1, 1}},
        {u"aspossible", u"yes ", true, start},
        {u"Max", u"5", false, start},
        {u"reserved", u"yes", false, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.key) + "=" + WideToUtf8(c.text));
        // info is a fresh copy of start for every case, so an unchanged field shows start's value;
        // aspossible becomes 1 for exactly "yes" and stays 0 for "yes ".
        StringLimitInfo info = start;
        EXPECT_EQ(ChangeStringLimitField(info, c.key, c.text), c.named);
        EXPECT_EQ(info, c.expected);
    }
}

}  // namespace
}  // namespace capsdb
