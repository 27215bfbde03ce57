#include "capsdb/psd/inner_data_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/xpath_literal.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/xml/xml_selection.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

using test::ArchiveBytes;
using test::ReadFixture;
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

// The lists as XPath selections give them, one selection per item: the
// items of /innerpsd/item[not(@inneritem)] with a name, each taking the
// named elements of /innerpsd/item[@name= L]/pickone.
Items ByItemSelections(std::string_view xml) {
    const auto document = PsdDocument::Create(TextBytes(xml));
    Items items;
    if (!document) return items;
    for (const XmlElement& item :
         SelectXmlElements(*document, u"/innerpsd/item[not(@inneritem)]")) {
        const XmlAttributeValue name = item.GetAttribute(u"name");
        if (!name.HasValue()) continue;
        const std::u16string path =
            u"/innerpsd/item[@name= " + XPathLiteral(name.GetValue()) + u"]/pickone";
        for (const XmlElement& pickOne : SelectXmlElements(*document, path)) {
            const XmlAttributeValue entry = pickOne.GetAttribute(u"name");
            if (entry.HasValue()) items[name.GetValue()].push_back(entry.GetValue());
        }
    }
    return items;
}

// The walk over the inner data gives the lists of one selection per item,
// in the same order, for names with quotes, XPath syntax, non-ASCII text and
// namespaces, same-named items with and without "inneritem", and items,
// pick-one elements and roots that the paths do not select.
TEST(SpecFilterTest, InnerDataGivesTheListsOfOneSelectionPerItem) {
    const std::string documents[] = {
        R"(<innerpsd xmlns:p="urn:p">
          <item name="a"><pickone name="x"/><pickone p:name="pn"/><pickone name="y"/></item>
          <item name="a" inneritem=""><pickone name="z"/><p:pickone name="pz"/></item>
          <item p:name="a"><pickone name="fromprefixed"/></item>
          <item p:name="b" name="c"><pickone name="bc"/></item>
          <item name="c" p:inneritem="yes"><pickone name="c2"/></item>
          <item name="b"><pickone name="b1"/><pickone p:name="b2" name="b3"/></item>
          <p:item name="a"><pickone name="wrongitem"/></p:item>
          <item name="it's"><pickone name="q1"/></item>
          <item name='say "A3"'><pickone name="q2"/></item>
          <item name="both ' and &quot;"><pickone name="q3"/></item>
          <item name="a']/pickone | /innerpsd/item[@name='b"><pickone name="q4"/></item>
          <item name="Gr&#246;&#223;e &#x6F22;&#x5B57;"><pickone name="&#x6F22;"/></item>
          <item name=""><pickone name="empty"/></item>
          <item name="d"><other><pickone name="deeper"/></other><pickone name="d1"/></item>
          <item name="d"/>
          <item name="d"><pickone name="d2"/></item>
          <item name="e" inneritem="yes"><pickone name="e1"/></item>
          <item name="e" inneritem="yes"><pickone name="e2"/></item>
          <other name="a"><pickone name="notanitem"/></other>
        </innerpsd>)",
        R"(<psd version="1.0"><model id="m"/><item name="a"><pickone name="x"/></item></psd>)",
        R"(<p:innerpsd xmlns:p="urn:p"><item name="a"><pickone name="x"/></item></p:innerpsd>)",
        ReadFixture("psd/innerdata.xml"),
        ReadFixture("loader/office_innerdata.xml"),
        ReadFixture("../../examples/sample/innerdata.psd"),
    };
    for (const std::string& xml : documents) {
        SCOPED_TRACE(xml.substr(0, 120));
        SpecFilterMap filter;
        ASSERT_TRUE(filter.LoadFromInnerData(TextBytes(xml)));
        const Items expected = ByItemSelections(xml);
        EXPECT_EQ(filter.Items(), expected);
        // The stored form, byte for byte.
        ArchiveBytes stored;
        stored.Int32(static_cast<std::int32_t>(expected.size()));
        for (const auto& [name, names] : expected) {
            stored.Text(name).Int32(static_cast<std::int32_t>(names.size()));
            for (const std::u16string& entry : names) stored.Text(entry);
        }
        Bytes packed;
        ASSERT_TRUE(filter.Serialize(packed));
        BinaryArchive unpacked;
        ASSERT_TRUE(unpacked.LoadPacked(packed));
        EXPECT_EQ(unpacked.Data(), stored.Data());
    }
    // The first document gives lists, not only empty answers.
    SpecFilterMap first;
    ASSERT_TRUE(first.LoadFromInnerData(TextBytes(documents[0])));
    // "a" unmarked and "a" in a namespace take the same list each.
    EXPECT_EQ(first.Lookup(u"a"), (std::vector<std::u16string>{u"x", u"pn", u"y", u"z", u"x",
                                                               u"pn", u"y", u"z"}));
    EXPECT_EQ(first.Lookup(u"d"),
              (std::vector<std::u16string>{u"d1", u"d2", u"d1", u"d2", u"d1", u"d2"}));
    EXPECT_EQ(first.Items().size(), 10u);
}

// Same-named items without "inneritem" each take the names of all of them:
// lists whose stored form would pass the ceiling on a stored filter fail to
// load, as an unusable inner data does; those at the ceiling load.
TEST(SpecFilterTest, InnerDataWhoseListsWouldNotReadBackFails) {
    // n items named "a", each with one pick-one of a name of 1,000 units:
    // n * n names of 2,006 bytes each, beside the count (4), the item's name
    // (8) and its count (4).
    const std::string entry(1000, 'x');
    const auto sameNamed = [&entry](int n) {
        std::string xml = "<innerpsd>";
        for (int i = 0; i < n; ++i) xml += "<item name='a'><pickone name='" + entry + "'/></item>";
        return xml + "</innerpsd>";
    };
    const auto rawLength = [](std::size_t n) { return 4 + 8 + 4 + n * n * 2006; };
    std::size_t within = 1;
    while (rawLength(within + 1) <= SpecFilterMap::kMaxRawLength) ++within;
    for (const std::size_t n : {within, within + 1}) {
        SCOPED_TRACE(n);
        SpecFilterMap filter;
        const bool loaded = filter.LoadFromInnerData(TextBytes(sameNamed(static_cast<int>(n))));
        EXPECT_EQ(loaded, n == within);
        if (loaded) {
            EXPECT_EQ(filter.Lookup(u"a").size(), n * n);
            Bytes packed;
            ASSERT_TRUE(filter.Serialize(packed));
            SpecFilterMap readBack;
            EXPECT_TRUE(readBack.LoadPacked(packed));
            EXPECT_EQ(readBack.Items(), filter.Items());
        } else {
            EXPECT_TRUE(filter.Items().empty());
        }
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
