/*
 * Tests how custom media-type text is read into wide records, and how those records are linked
 * into a caps model. Each record is four lines: base, entry name, display text and a signed 32-bit
 * index. Damaged input drops or stops records, and text over the size or count ceiling gives no
 * record at all. Linking marks the matching custom entries of the media-type pick-one items and
 * rewrites the storage item that lists the records.
 */
#include "capsdb/device/custom_media_types.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/storage_item.h"
#include "tests/support/model_builders.h"

namespace capsdb::device {
namespace {

using Records = std::vector<WideCustomMediaRecord>;

TEST(CustomMediaTypeTextTest, ReadsWholeRecordsAndStopsAtDamage) {
    struct Case {
        const char* label;
        std::u16string text;
        Records records;
    };
    // A record with an empty entry name is skipped, but reading goes on. An index that is not a
    // number, overflows 32 bits or is only a sign stops the reading, so no later record is kept. A
    // final index line without a line feed still counts, a leading space before the index is
    // accepted, and carriage returns stay in the text fields.
    const Case cases[] = {
        {"two records",
         u"plain\n+custom1\nPaper A\n2\n\n+custom2\nPaper B\n0\n",
         {{u"+custom1", u"Paper A", u"plain", 2}, {u"+custom2", u"Paper B", u"", 0}}},
        {"empty entry name dropped, later records kept",
         u"plain\n\nLost\n1\nthick\n+custom2\nKept\n-3\n",
         {{u"+custom2", u"Kept", u"thick", -3}}},
        {"last record without a final line feed",
         u"plain\n+custom1\nPaper A\n7",
         {{u"+custom1", u"Paper A", u"plain", 7}}},
        {"carriage returns stay in the lines",
         u"plain\r\n+custom1\r\nPaper A\r\n 4\r\n",
         {{u"+custom1\r", u"Paper A\r", u"plain\r", 4}}},
        {"empty text", u"", {}},
        {"record cut short after its display text",
         u"plain\n+custom1\nPaper A\n1\nplain\n+custom2\nPaper B",
         {{u"+custom1", u"Paper A", u"plain", 1}}},
        {"record cut short after its base",
         u"plain\n+custom1\nPaper A\n1\nplain\n",
         {{u"+custom1", u"Paper A", u"plain", 1}}},
        {"index that is not a number",
         u"plain\n+custom1\nPaper A\n1\nplain\n+custom2\nPaper B\nx\nplain\n+custom3\nC\n3\n",
         {{u"+custom1", u"Paper A", u"plain", 1}}},
        {"index beyond 32 bits",
         u"plain\n+custom1\nPaper A\n99999999999\nplain\n+custom2\nB\n3\n",
         {}},
        {"smallest index", u"p\n+c\nD\n-2147483648\n", {{u"+c", u"D", u"p", -2147483648}}},
        {"sign without digits", u"p\n+c\nD\n-\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ReadCustomMediaTypeText(c.text), c.records);
    }
}

// `count` records of entry names "+1", "+2", ...; the last record's display
// text is padded so that the text is `units` long (when given).
std::u16string RecordsText(std::size_t count, std::size_t units = 0) {
    std::u16string text;
    for (std::size_t i = 1; i <= count; ++i) {
        const std::string number = std::to_string(i);
        text += u"plain\n+";
        text.append(number.begin(), number.end());
        text += u"\nPaper";
        // The padding leaves room for the "\n1\n" appended next. For count 1, the text is
        // "plain\n+1\nPaper", which is 14 units, so a units value of 30 adds 30-14-3=13 'x' to
        // give exactly 30.
        if (i == count && units > text.size() + 3) text.append(units - text.size() - 3, u'x');
        text += u"\n1\n";
    }
    return text;
}

// Going over either ceiling rejects the whole text rather than cutting it short. Only records that
// are kept count towards the record ceiling.
TEST(CustomMediaTypeTextTest, TextsOverTheCeilingsGiveNoRecord) {
    const std::size_t units = kMaxCustomMediaTypeTextUnits;
    const std::size_t records = kMaxCustomMediaTypeRecords;
    struct Case {
        const char* label;
        std::u16string text;
        std::size_t records;
    } cases[] = {
        {"one record at the size ceiling", RecordsText(1, units), 1},
        {"one record one unit over the size ceiling", RecordsText(1, units + 1), 0},
        {"records at the count ceiling", RecordsText(records), records},
        {"one record over the count ceiling", RecordsText(records + 1), 0},
        {"dropped records are not counted", RecordsText(records) + u"plain\n\nX\n1\n", records},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Records read = ReadCustomMediaTypeText(c.text);
        ASSERT_EQ(read.size(), c.records);
        // Checking the last entry name shows that the kept records are the first ones, in order.
        if (!read.empty())
            EXPECT_EQ(read.back().entryName, u"+" + Utf8ToWide(std::to_string(c.records)));
    }
    // This confirms that the helper really builds text exactly at the size ceiling, so the first
    // case tests the boundary.
    EXPECT_EQ(RecordsText(1, units).size(), units);
}

// Builds a pick-one item spec with four entries, of which the "+custom" ones are built as custom
// entries.
test::PickOneSpec MediaSpec(std::u16string name) {
    return {.name = std::move(name),
            .rawDefault = u"plain",
            .entries = {{.name = u"plain"},
                        {.name = u"thick"},
                        {.name = u"+custom1", .custom = true},
                        {.name = u"+custom2", .custom = true}}};
}

CustomPickOneEntry* CustomEntry(CapsModel& model, const std::u16string& item,
                                const std::u16string& entry) {
    // Returns null if the item is not a pick-one item or the entry is not a custom entry. The
    // tests dereference the "+custom2" result directly, relying on MediaSpec making it custom.
    auto* pickOne = dynamic_cast<PickOneItem*>(model.FindItem(item));
    return pickOne ? dynamic_cast<CustomPickOneEntry*>(pickOne->FindEntry(entry)) : nullptr;
}

class LinkCustomMediaTypesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only two of these three names contain "_mediatype". The storage item starts as "old" so
        // the tests can see whether linking overwrote it.
        for (const char16_t* name : {u"papersettings_mediatype", u"cover_mediatype", u"media"})
            model_.AddItem(test::MakePickOneItem(&model_, MediaSpec(name)));
        model_.AddItem(
            std::make_unique<StorageItem>(u"custommediatype_info", u"attribute", u"old"));
    }
    CapsModel model_;
};

TEST_F(LinkCustomMediaTypesTest, LinksEveryRecordIntoEveryMediaTypeItem) {
    // An earlier link of "+custom2" is cleared first.
    CustomEntry(model_, u"cover_mediatype", u"+custom2")->SetCustomMark(true);
    LinkCustomMediaTypes(&model_, {{u"+custom1", u"Paper A", u"thick", 2}});

    // For each record, the info value holds its display text and its index, each followed by a
    // line feed, then an empty line. Two more line feeds follow the last record. The entry name
    // and the base do not appear, so "thick" is missing here.
    EXPECT_EQ(model_.FindItem(u"custommediatype_info")->GetCurrentValue(), u"Paper A\n2\n\n\n\n");
    for (const char16_t* item : {u"papersettings_mediatype", u"cover_mediatype"}) {
        SCOPED_TRACE(WideToUtf8(item));
        CustomPickOneEntry* linked = CustomEntry(model_, item, u"+custom1");
        ASSERT_NE(linked, nullptr);
        EXPECT_TRUE(linked->GetCustomMark());
        EXPECT_EQ(linked->GetDisplayText(), u"Paper A");
        // "+custom2" has no record in this call, so its earlier mark is cleared.
        EXPECT_FALSE(CustomEntry(model_, item, u"+custom2")->GetCustomMark());
    }
    // An item whose name lacks "_mediatype" is left alone.
    EXPECT_FALSE(CustomEntry(model_, u"media", u"+custom1")->GetCustomMark());
}

TEST_F(LinkCustomMediaTypesTest, ListsEveryRecordInTheInfoItem) {
    LinkCustomMediaTypes(&model_, {{u"+custom1", u"A", u"plain", 2}, {u"+custom2", u"B", u"", 0}});
    EXPECT_EQ(model_.FindItem(u"custommediatype_info")->GetCurrentValue(), u"A\n2\n\nB\n0\n\n\n\n");
}

TEST_F(LinkCustomMediaTypesTest, NoRecordsTouchNothing) {
    CustomEntry(model_, u"cover_mediatype", u"+custom2")->SetCustomMark(true);
    // An empty record list or a null model changes nothing. The info item keeps "old" and no
    // earlier mark is cleared.
    LinkCustomMediaTypes(&model_, {});
    LinkCustomMediaTypes(nullptr, {{u"+custom1", u"A", u"plain", 2}});
    EXPECT_EQ(model_.FindItem(u"custommediatype_info")->GetCurrentValue(), u"old");
    EXPECT_TRUE(CustomEntry(model_, u"cover_mediatype", u"+custom2")->GetCustomMark());
}

}  // namespace
}  // namespace capsdb::device
