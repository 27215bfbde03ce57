#include "capsdb/psd/inner_data_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

using test::ArchiveBytes;
using test::Bytes;
using test::TextBytes;
using Items = SpecFilterMap::ItemMap;

SpecFilterMap FromInnerData(std::string_view xml) {
    SpecFilterMap filter;
    EXPECT_TRUE(filter.LoadFromInnerData(TextBytes(xml)));
    return filter;
}

TEST(SpecFilterTest, InnerDataListsThePickOneNamesOfUnmarkedItems) {
    const SpecFilterMap filter = FromInnerData(R"(<innerpsd>
        <item name="a"><pickone name="x"/><pickone name="y"/><datainfo id="1"/><pickone name="x"/></item>
        <item name="b" inneritem="no"><pickone name="m1"/></item>
        <item name="b"><pickone name="z"/></item>
        <item name="c"><pickone/><pickone value="v"/></item>
        <item name="d"><pickone name="p"/></item>
        <item name="d"><pickone name="q"/></item>
        <item name="e"/>
        <item inneritem="yes" name="f"><pickone name="own"/></item>
        <item><pickone name="nameless"/></item>
        <item name="it's"><pickone name="quoted"/></item>
        <item name="w&quot;x'y"><pickone name="both"/></item>
      </innerpsd>)");
    const Items expected = {
        {u"a", {u"x", u"y", u"x"}},
        // The marked "b" adds nothing itself, but the unmarked one takes the
        // entries of every item of its name.
        {u"b", {u"m1", u"z"}},
        // Two unmarked items of one name both take the entries of both.
        {u"d", {u"p", u"q", u"p", u"q"}},
        // Names holding quotes are selected like any other name.
        {u"it's", {u"quoted"}},
        {u"w\"x'y", {u"both"}},
    };
    EXPECT_EQ(filter.Items(), expected);

    EXPECT_EQ(filter.Lookup(u"a"), (std::vector<std::u16string>{u"x", u"y", u"x"}));
    for (const char16_t* absent : {u"c", u"e", u"f", u"A", u""}) {
        EXPECT_TRUE(filter.Lookup(absent).empty());
    }
}

TEST(SpecFilterTest, InnerDataThatIsNotUsableFailsAndKeepsTheMap) {
    SpecFilterMap filter =
        FromInnerData(R"(<innerpsd><item name="a"><pickone name="x"/></item></innerpsd>)");
    const Items before = filter.Items();
    for (const std::string& bad :
         {std::string(), std::string("<innerpsd>"), std::string("not xml"),
          std::string(R"(<psd version="1.0"><item name="a"/></psd>)"),
          std::string(R"(<other><item name="a"><pickone name="y"/></item></other>)")}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(filter.LoadFromInnerData(TextBytes(bad)));
        EXPECT_EQ(filter.Items(), before);
    }
    // A model document passes the document check but holds no inner items.
    EXPECT_TRUE(filter.LoadFromInnerData(TextBytes(R"(<psd version="1.0"><model id="m"/></psd>)")));
    EXPECT_TRUE(filter.Items().empty());
}

TEST(SpecFilterTest, SerializesTheExactLayoutInNameOrder) {
    const SpecFilterMap filter = FromInnerData(R"(<innerpsd>
        <item name="b"><pickone name="z"/></item>
        <item name="a"><pickone name="x"/><pickone name="y"/><pickone name="x"/></item>
      </innerpsd>)");
    Bytes packed;
    ASSERT_TRUE(filter.Serialize(packed));

    const Bytes expected = {
        0x02, 0x00, 0x00, 0x00,                       // item count
        0x04, 0x00, 0x00, 0x00, 'a',  0,    0,    0,  // item name
        0x03, 0x00, 0x00, 0x00,                       // entry-name count
        0x04, 0x00, 0x00, 0x00, 'x',  0,    0,    0,  // entry names
        0x04, 0x00, 0x00, 0x00, 'y',  0,    0,    0,    0x04, 0x00, 0x00, 0x00,
        'x',  0,    0,    0,    0x04, 0x00, 0x00, 0x00, 'b',  0,    0,    0,
        0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 'z',  0,    0,    0,
    };
    ASSERT_GT(packed.size(), 4u);
    EXPECT_EQ(packed[0] | packed[1] << 8 | packed[2] << 16 | packed[3] << 24,
              static_cast<int>(expected.size()));
    BinaryArchive unpacked;
    ASSERT_TRUE(unpacked.LoadPacked(packed));
    EXPECT_EQ(unpacked.Data(), expected);

    SpecFilterMap readBack;
    ASSERT_TRUE(readBack.LoadPacked(packed));
    EXPECT_EQ(readBack.Items(), filter.Items());
}

TEST(SpecFilterTest, EmptyMapSerializesAndReadsBackEmpty) {
    Bytes packed;
    EXPECT_TRUE(SpecFilterMap().Serialize(packed));
    EXPECT_FALSE(packed.empty());
    BinaryArchive unpacked;
    ASSERT_TRUE(unpacked.LoadPacked(packed));
    EXPECT_EQ(unpacked.Data(), (Bytes{0, 0, 0, 0}));

    SpecFilterMap filter =
        FromInnerData(R"(<innerpsd><item name="a"><pickone name="x"/></item></innerpsd>)");
    EXPECT_TRUE(filter.LoadPacked(packed));
    EXPECT_TRUE(filter.Items().empty());
}

TEST(SpecFilterTest, ReadsStoredFiltersWhateverTheirCountsSay) {
    struct Case {
        const char* label;
        Bytes raw;
        Items items;
    };
    const std::vector<Case> cases = {
        {"plain",
         test::SpecFilterBytes({{u"a", {u"x", u"y"}}, {u"b", {u"z"}}}).Data(),
         {{u"a", {u"x", u"y"}}, {u"b", {u"z"}}}},
        {"repeated item keeps its first list",
         test::SpecFilterBytes({{u"a", {u"x"}}, {u"a", {u"y"}}}).Data(),
         {{u"a", {u"x"}}}},
        {"item without names is left out",
         test::SpecFilterBytes({{u"a", {}}, {u"b", {u"z"}}}).Data(),
         {{u"b", {u"z"}}}},
        {"negative name count is left out",
         ArchiveBytes().Int32(2).Text(u"a").Int32(-3).Text(u"b").Int32(1).Text(u"z").Data(),
         {{u"b", {u"z"}}}},
        {"item count 0", ArchiveBytes().Int32(0).Text(u"a").Int32(1).Text(u"x").Data(), {}},
        {"negative item count", ArchiveBytes().Int32(-1).Text(u"a").Int32(1).Text(u"x").Data(), {}},
        {"no bytes after the count", ArchiveBytes().Int32(5).Data(), {}},
        {"item count above the items",
         ArchiveBytes().Int32(0x7FFFFFFF).Text(u"a").Int32(1).Text(u"x").Data(),
         {{u"a", {u"x"}}}},
        // Names past the end read as empty; reading stops at the first.
        {"name count above the names",
         ArchiveBytes().Int32(1).Text(u"a").Int32(0x7FFFFFFF).Text(u"x").Data(),
         {{u"a", {u"x", u""}}}},
        {"name whose count runs past the end",
         ArchiveBytes().Int32(1).Text(u"a").Int32(2).Int32(400).Text(u"y").Data(),
         {{u"a", {u"", u"y"}}}},
        {"item name cut short", ArchiveBytes().Int32(1).Raw({6, 0, 0}).Data(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SpecFilterMap filter;
        ASSERT_TRUE(filter.LoadPacked(test::Pack(c.raw)));
        EXPECT_EQ(filter.Items(), c.items);
    }
}

TEST(SpecFilterTest, DamagedStoredFilterFailsAndKeepsTheMap) {
    SpecFilterMap filter;
    ASSERT_TRUE(filter.LoadPacked(test::PackedSpecFilter({{u"a", {u"x"}}})));
    Bytes cut = test::PackedSpecFilter({{u"b", {u"y"}}});
    cut.resize(cut.size() - 3);
    for (const Bytes& bad : {Bytes{}, Bytes{1, 0, 0, 0}, Bytes{9, 0, 0, 0, 1, 2, 3}, cut}) {
        EXPECT_FALSE(filter.LoadPacked(bad));
        EXPECT_EQ(filter.Items(), (Items{{u"a", {u"x"}}}));
    }
}

}  // namespace
}  // namespace capsdb
