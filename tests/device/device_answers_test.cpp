/*
 * Tests the device answer records. Default records are empty. Tray entries are appended once for
 * each tray key found by a lookup. Custom media records are widened by decoding their display text
 * with the code page of their index.
 */
#include "capsdb/device/device_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "capsdb/device/custom_media_code_page.h"
#include "capsdb/device/media_type_tables.h"
#include "capsdb/device/tray_tables.h"
#include "capsdb/platform/code_page.h"

#include "tests/support/ansi_code_page_test.h"

namespace capsdb::device {
namespace {

using DeviceAnswersTest = test::AnsiCodePageTest;

TEST_F(DeviceAnswersTest, RecordsStartEmpty) {
    // Every text field starts empty, every flag starts false and the index starts at 0.
    EXPECT_EQ(DeviceTrayEntry{}, (DeviceTrayEntry{u"", u"", u"", u"", false}));
    EXPECT_EQ(CopyControlInfo{}, (CopyControlInfo{false, u"", u""}));
    EXPECT_EQ(CustomMediaRecord{}, (CustomMediaRecord{"", "", "", 0}));
    EXPECT_EQ(WideCustomMediaRecord{}, (WideCustomMediaRecord{u"", u"", u"", 0}));
}

TEST_F(DeviceAnswersTest, ATrayWithTwoKeysGivesTwoEntriesInKeyOrder) {
    std::vector<DeviceTrayEntry> entries = {{u"tray1", u"a4", u"sef", u"plain", false}};
    // Tray code 13 gives two keys, and each key gets its own entry with the same paper size,
    // orientation, media type and flag. Entries already in the vector stay at the front.
    const auto keys = LookupTrayKeysByCode(13);
    AppendDeviceTrayEntries(keys, {"letter", "lef"}, LookupMediaTypeByCode(102), true, entries);

    const std::vector<DeviceTrayEntry> expected = {
        {u"tray1", u"a4", u"sef", u"plain", false},  // what the caller put there stays
        {u"tray3", u"letter", u"lef", u"+custom3", true},
        {u"tray3lct", u"letter", u"lef", u"+custom3", true},
    };
    EXPECT_EQ(entries, expected);
}

TEST_F(DeviceAnswersTest, AnUnknownTrayGivesNoEntry) {
    std::vector<DeviceTrayEntry> entries;
    // A tray name that is not known gives no keys, so nothing is appended whatever paper is given.
    AppendDeviceTrayEntries(LookupTrayKeysByName("Tray 99"), {"a4", "sef"}, "plain", true, entries);
    EXPECT_TRUE(entries.empty());

    // Nothing known of the loaded paper leaves its fields empty.
    AppendDeviceTrayEntries(LookupTrayKeysByName("Tray 2"), {}, "", false, entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (DeviceTrayEntry{u"tray2", u"", u"", u"", false}));
}

TEST_F(DeviceAnswersTest, WideCustomMediaRecordDecodesTheTextByItsCharacterSet) {
    const struct {
        CustomMediaRecord record;
        WideCustomMediaRecord expected;
    } cases[] = {
        {{"+custom1", "\xE5\x8E\x9A\xE7\xB4\x99", "thick", LookupCodePageIndex(106)},
         {u"+custom1", u"\u539A\u7D19", u"thick", 33}},
        {{"+custom2", "\x8C\xFA\x8E\x86", "thick", LookupCodePageIndex(2024)},
         {u"+custom2", u"\u539A\u7D19", u"thick", 1}},
        {{"+custom200", "Caf\xE9", "plain", LookupCodePageIndex(2252)},
         {u"+custom200", u"Caf\u00E9", u"plain", 2}},
        {{"", "", "", 0}, {u"", u"", u"", 0}},
    };
    // Only the display text is decoded by the index. The entry name and the base are converted as
    // they are, and an all-empty record stays empty.
    for (const auto& c : cases) {
        EXPECT_EQ(WidenCustomMediaRecord(c.record), c.expected) << c.record.entryName;
    }
}

TEST_F(DeviceAnswersTest, UnlistedCharacterSetDecodesWithTheThreadCodePage) {
    // Character set 3 is unlisted, so its index is 0 and decoding follows the thread code page.
    // The same bytes give the Japanese text under 932 and four separate characters under 1252.
    const CustomMediaRecord record{"+custom5", "\x8C\xFA\x8E\x86", "plain", LookupCodePageIndex(3)};
    ASSERT_EQ(record.codePageIndex, 0);

    platform::SetThreadAnsiCodePage(932);
    EXPECT_EQ(WidenCustomMediaRecord(record),
              (WideCustomMediaRecord{u"+custom5", u"\u539A\u7D19", u"plain", 0}));

    platform::SetThreadAnsiCodePage(1252);
    EXPECT_EQ(WidenCustomMediaRecord(record).displayText, u"\u0152\u00FA\u017D\u2020");
}

}  // namespace
}  // namespace capsdb::device
